#pragma once
// A bounded little-endian cursor over mesh-file bytes, for measuring and
// checking the layout of a file before anything is built from it.
#include <cstddef>
#include <cstdint>
#include <cstring>

class CPResourceFile;

class MeshBytes {
  public:
    MeshBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* Data() const { return data_; }
    size_t Position() const { return pos_; }
    size_t Left() const { return size_ - pos_; }

    bool Skip(size_t n)
    {
        if (n > Left())
            return false;
        pos_ += n;
        return true;
    }
    bool Int(int32_t& out)
    {
        if (Left() < 4)
            return false;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | data_[pos_ + static_cast<size_t>(i)];
        out = static_cast<int32_t>(v);
        pos_ += 4;
        return true;
    }
    bool Float(float& out)
    {
        int32_t bits = 0;
        if (!Int(bits))
            return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // A count of items of at least itemSize bytes each: not negative, and
    // no more items than the bytes after it could hold.
    bool Count(int32_t& out, size_t itemSize)
    {
        return Int(out) && out >= 0 && static_cast<size_t>(out) <= Left() / itemSize;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Moves the reader n bytes on (to its end when fewer are left).
void SkipBytes(CPResourceFile& reader, size_t n);

// The checks of a mesh file's contents beyond its layout. Each reads what is
// at the cursor; on failure the cursor stands where the fault begins and
// *fault (when given) says what it is, or stays null when a count runs past
// the bytes.
//
// A vertex count and the vertices, an index count and the indices: every
// vertex position and normal finite, every index one of those vertices.
bool CheckGeometry(MeshBytes& in, const char** fault);
// A vertex animation: its frame count and time, then each frame's geometry.
bool CheckFrames(MeshBytes& in, const char** fault);
// n floats, every one finite.
bool CheckFinite(MeshBytes& in, size_t n, const char* what, const char** fault);
