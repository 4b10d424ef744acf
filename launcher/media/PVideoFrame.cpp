/*
 * Sizes and fills the film texture. NextPowerOfTwo picks a texture side. CopyVideoFrame copies a
 * 32-bit frame row by row into a locked target, either unchanged or narrowed to 16-bit 5-6-5
 * pixels. The narrowing works eight pixels at a time where SSE2 is built in, and one at a time for
 * the rest.
 */
#include "PVideoFrame.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t NextPowerOfTwo(uint32_t n)
{
    uint32_t p = 2;
    // For n = 320 the doubling runs 2, 4, ..., 512 and stops. n = 512 gives 1024, and any n from
    // 0x80000000 up stops at 0x80000000.
    while (p <= n && p < 0x80000000u)
        p <<= 1;
    return p;
}

void CopyVideoFrame(const uint8_t* source, size_t sourcePitch, uint32_t width, uint32_t height,
                    const VideoTarget& target)
{
    if (!source || !target.bits)
        return;
    // Only the overlap of frame and target is copied, and each side steps from row to row by its
    // own pitch.
    const uint32_t w = std::min(width, target.width);
    const uint32_t h = std::min(height, target.height);
    if (target.format == VideoFormat::X8R8G8B8) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(target.bits + target.pitch * y, source + sourcePitch * y, size_t{w} * 4);
        return;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = source + sourcePitch * y;
        uint8_t* d = target.bits + target.pitch * y;
        uint32_t x = 0;
#if defined(__SSE2__)
        // Eight pixels at a time; the 16-bit pack saturates signed, so the
        // values are moved down by 0x8000 before it and back up after.
        const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0),
                      blue = _mm_set1_epi32(0x001F);
        const __m128i bias32 = _mm_set1_epi32(0x8000);
        const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
        auto convert = [&](__m128i p) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), red),
                                                        _mm_and_si128(_mm_srli_epi32(p, 5), green)),
                                           _mm_and_si128(_mm_srli_epi32(p, 3), blue));
            return _mm_sub_epi32(v, bias32);
        };
        // A row of 13 pixels takes one block of eight here and five pixels in the loop below.
        for (; x + 8 <= w; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t{x}));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t{x} + 16));
            const __m128i packed = _mm_add_epi16(_mm_packs_epi32(convert(a), convert(b)), bias16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * size_t{x}), packed);
        }
#endif
        for (; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, s + 4 * size_t{x}, 4);
            // Each colour keeps its top bits: 0x00FF8040 gives red 0xF800, green 0x0400 and blue
            // 0x0008, which combine to 0xFC08.
            const auto pixel =
                static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
            std::memcpy(d + 2 * size_t{x}, &pixel, 2);
        }
    }
}
