// The mix of 32 playing sources (mono, looping, each with its own gain, pan
// and pitch changed every frame, as the stand-ins hand them over) for one
// frame of a 60 fps game: 735 frames of 44,100 Hz stereo. "frame_share" is
// the share of the frame's 1/60 s the mix takes: 0.01 (shown as 10m) is 1%.
#include "mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSources = 32;
constexpr size_t kFrameFrames = mixer::kRate / 60;

void MixThirtyTwoSourcesForOneFrame(benchmark::State& state)
{
    std::string why;
    auto mix = mixer::Mixer::Open(&why);
    if (!mix)
        std::abort();
    mixer::Pcm tone{1, 22050, {}};
    for (int i = 0; i < 22050; ++i)
        tone.samples.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * 110 * i / 22050.0)));
    const auto buffer = mix->AddBuffer(tone);
    std::vector<mixer::SourceId> sources;
    for (int i = 0; i < kSources; ++i) {
        const auto s = mix->AddSource();
        mix->SetBuffer(s, buffer);
        mix->SetLooping(s, true);
        mix->Play(s);
        sources.push_back(s);
    }
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kSources; ++i) {
            const double phase = 0.1 * frame + i;
            mix->SetGain(sources[i], 0.5 + 0.4 * std::sin(phase));
            mix->SetPan(sources[i], std::sin(phase * 0.7));
            mix->SetPitch(sources[i], 1.0 + 0.5 * std::sin(phase * 0.3));
        }
        benchmark::DoNotOptimize(mix->Render(kFrameFrames).data());
    }
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MixThirtyTwoSourcesForOneFrame);

} // namespace
