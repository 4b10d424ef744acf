// Copying one 640 x 480 film frame into the top left of its 1024 x 512
// texture, in each texture format, against a memcpy of the texture's bytes.
#include "PVideoFrame.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// NextPowerOfTwo turns these into a 1024 x 512 texture.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

std::vector<uint8_t> Frame()
{
    // The source frame always has 4 bytes per pixel: 640 * 480 * 4 = 1,228,800 bytes.
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 13);
    return frame;
}

// X8R8G8B8 takes 4 bytes per pixel; any other format is counted as 2, as R5G6B5 is here.
size_t BytesPerPixel(VideoFormat format)
{
    return format == VideoFormat::X8R8G8B8 ? 4 : 2;
}

void BM_CopyFrame(benchmark::State& state, VideoFormat format)
{
    const auto frame = Frame();
    const uint32_t tw = NextPowerOfTwo(kWidth), th = NextPowerOfTwo(kHeight);
    // The texture is 1024 * 512 * 4 = 2,097,152 bytes in X8R8G8B8 and 1,048,576 in R5G6B5.
    std::vector<uint8_t> texture(size_t{tw} * th * BytesPerPixel(format));
    // The row pitch is the texture width in bytes: 4096 for X8R8G8B8, 2048 for R5G6B5.
    const VideoTarget target{texture.data(), tw * BytesPerPixel(format), format, tw, th};
    for (auto _ : state) {
        // The source pitch is 640 * 4 = 2560 bytes, whichever format the target has.
        CopyVideoFrame(frame.data(), size_t{kWidth} * 4, kWidth, kHeight, target);
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
}

// Copies the whole texture, including the area outside the 640 x 480 frame.
void BM_MemcpyTexture(benchmark::State& state, VideoFormat format)
{
    const uint32_t tw = NextPowerOfTwo(kWidth), th = NextPowerOfTwo(kHeight);
    const std::vector<uint8_t> source(size_t{tw} * th * BytesPerPixel(format), 7);
    std::vector<uint8_t> texture(source.size());
    for (auto _ : state) {
        std::memcpy(texture.data(), source.data(), texture.size());
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// Each benchmark is registered once per texture format, paired by name.
BENCHMARK_CAPTURE(BM_CopyFrame, x8r8g8b8, VideoFormat::X8R8G8B8);
BENCHMARK_CAPTURE(BM_MemcpyTexture, x8r8g8b8, VideoFormat::X8R8G8B8);
BENCHMARK_CAPTURE(BM_CopyFrame, r5g6b5, VideoFormat::R5G6B5);
BENCHMARK_CAPTURE(BM_MemcpyTexture, r5g6b5, VideoFormat::R5G6B5);
