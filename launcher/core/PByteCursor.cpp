/*
 * Implements the cursor's reads on Bytes and Skip, the only reads that check bounds and advance;
 * U16, Int and Float build on Bytes, and Count, String and FiniteFloats then check the value read.
 * Halt keeps only the first stop, and Explain can add a missing reason afterwards.
 */
#include "PByteCursor.h"

#include <cmath>
#include <cstring>

bool ByteCursor::Halt(ByteStop stop, const char* why)
{
    // A Halt on a cursor that has already stopped changes neither the kind of stop nor the reason.
    if (Ok()) {
        stop_ = stop;
        reason_ = why;
    }
    return false;
}

bool ByteCursor::RefuseAt(size_t at, const char* why)
{
    // The position only moves back, to where the refused value began. FiniteFloats passes the
    // offset before the 4-byte float, so a cursor at 12 returns to 8.
    if (Ok() && at <= pos_)
        pos_ = at;
    return Halt(ByteStop::kBadValue, why);
}

bool ByteCursor::Explain(const char* what)
{
    if (!Ok() && !reason_)
        reason_ = what;
    return false;
}

bool ByteCursor::Skip(size_t n)
{
    if (!Ok())
        return false;
    if (n > Left())
        return Halt(ByteStop::kTruncated, nullptr);
    pos_ += n;
    return true;
}

bool ByteCursor::Bytes(void* out, size_t n)
{
    if (!Ok())
        return false;
    if (n > Left())
        return Halt(ByteStop::kTruncated, nullptr);
    if (n)
        std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool ByteCursor::U16(uint16_t& out)
{
    uint8_t b[2];
    if (!Bytes(b, sizeof b))
        return false;
    // Bytes 0x34 then 0x12 give 0x1234.
    out = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ByteCursor::Int(int32_t& out)
{
    uint8_t b[4];
    if (!Bytes(b, sizeof b))
        return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool ByteCursor::Float(float& out)
{
    int32_t bits = 0;
    if (!Int(bits))
        return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool ByteCursor::FiniteFloats(float* out, size_t n, const char* why)
{
    for (size_t i = 0; i < n; ++i) {
        const size_t at = pos_;
        if (!Float(out[i]))
            return false;
        if (!std::isfinite(out[i]))
            return RefuseAt(at, why);
    }
    return Ok();
}

bool ByteCursor::Count(int32_t& out, size_t itemSize)
{
    if (!Int(out))
        return false;
    if (out < 0)
        return Halt(ByteStop::kBadValue, nullptr);
    // Dividing Left() instead of multiplying the count cannot overflow. With 10 bytes left and
    // itemSize 4, a count of 2 passes and 3 stops the cursor.
    if (static_cast<size_t>(out) > Left() / itemSize)
        return Halt(ByteStop::kTruncated, nullptr);
    return true;
}

bool ByteCursor::String(std::string& out)
{
    int32_t length = 0;
    if (!Int(length))
        return false;
    if (length < 0)
        return Halt(ByteStop::kBadValue, nullptr);
    const size_t n = static_cast<size_t>(length);
    if (n > Left())
        return Halt(ByteStop::kTruncated, nullptr);
    const char* text = reinterpret_cast<const char*>(data_ + pos_);
    // Over "ab\0cd" with length 5, the text is "ab" and all 5 bytes are consumed.
    out.assign(text, strnlen(text, n));
    pos_ += n;
    return true;
}
