#pragma once
// A bounded little-endian cursor over bytes in memory: the one reader of the
// binary files the engine loads. Every read either takes its whole field or
// stops the cursor, and a stopped cursor reads nothing more, so a reader can
// run through a file in one pass and ask once at the end where and why it
// stopped.
#include <cstddef>
#include <cstdint>
#include <string>

// Why a cursor stopped.
enum class ByteStop : uint8_t {
    kOk,        // not stopped
    kTruncated, // a field, or the items a count announces, runs past the bytes
    kBadValue,  // a field holds a value its reader refuses
};

class ByteCursor {
  public:
    ByteCursor() = default;
    ByteCursor(const uint8_t* data, size_t size, size_t position = 0)
        : data_(data), size_(size), pos_(position < size ? position : size)
    {
    }

    bool Ok() const { return stop_ == ByteStop::kOk; }
    ByteStop Stop() const { return stop_; }
    // What the reader that stopped the cursor said was wrong; null when it
    // said nothing (a field or count that runs past the bytes, as a rule).
    const char* Reason() const { return reason_; }
    // Where the next field begins; once stopped, where the fault begins.
    size_t Position() const { return pos_; }
    size_t Left() const { return size_ - pos_; }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }

    bool Skip(size_t n);
    bool Bytes(void* out, size_t n);
    bool U16(uint16_t& out);
    bool Int(int32_t& out);
    bool Float(float& out);
    // n floats, each finite: a value that is not stops the cursor at it, for
    // `why`.
    bool FiniteFloats(float* out, size_t n, const char* why);
    // A count of items of at least itemSize bytes each. A negative count is a
    // bad value, more items than the bytes after it could hold a truncation;
    // either stops the cursor after the count, where the items would begin.
    bool Count(int32_t& out, size_t itemSize);
    // An int32 length, then that many bytes; the text ends at the first zero
    // byte among them. A negative length or one past the bytes stops the
    // cursor after the length.
    bool String(std::string& out);

    // Stops the cursor for a value its reader refuses, where that value
    // begins (at or before the position). Always false.
    bool Refuse(const char* why) { return RefuseAt(pos_, why); }
    bool RefuseAt(size_t at, const char* why);
    // Gives a cursor that stopped without a reason (a field or count that
    // runs past the bytes) the reader's own: what it was reading. Always
    // false.
    bool Explain(const char* what);

  private:
    bool Halt(ByteStop stop, const char* why);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    ByteStop stop_ = ByteStop::kOk;
    const char* reason_ = nullptr;
};
