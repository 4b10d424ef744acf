#pragma once
// The film frame's way into the video texture: the power-of-two texture
// size and the copy of a frame into the texture's top left in its format.
#include <cstddef>
#include <cstdint>

// The texture formats a film is shown in, numbered as the device numbers them.
enum class VideoFormat : uint32_t { X8R8G8B8 = 22, R5G6B5 = 23 };

// The smallest power of two strictly above n, at least 2.
uint32_t NextPowerOfTwo(uint32_t n);

// A locked texture level: its first byte, the bytes from row to row, its
// format and size in pixels.
struct VideoTarget {
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    VideoFormat format = VideoFormat::X8R8G8B8;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Copies width x height pixels of 32-bit 0x00RRGGBB rows into the target's
// top left, clipped to the target; the rest of the target is left alone.
void CopyVideoFrame(const uint8_t* source, size_t sourcePitch, uint32_t width, uint32_t height,
                    const VideoTarget& target);
