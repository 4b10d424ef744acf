#include "PSaveFile.h"

#include <cstring>
#include <tuple>

namespace {

class Writer {
  public:
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Text(const std::string& s)
    {
        I32(static_cast<int32_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    std::vector<uint8_t> out;
};

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t Left() const { return bytes_.size() - at_; }
    bool U16(uint16_t& v)
    {
        if (Left() < 2)
            return false;
        v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        v = uint32_t{bytes_[at_]} | uint32_t{bytes_[at_ + 1]} << 8 | uint32_t{bytes_[at_ + 2]} << 16 |
            uint32_t{bytes_[at_ + 3]} << 24;
        at_ += 4;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    void Skip(size_t n) { at_ += n; }
    // A negative length, or one past the end, is damage.
    bool Text(std::string& s)
    {
        int32_t n;
        if (!I32(n) || n < 0 || static_cast<size_t>(n) > Left())
            return false;
        s.assign(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<size_t>(n));
        at_ += static_cast<size_t>(n);
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

constexpr size_t kSampleBytes = 32;

} // namespace

bool IsEarlier(const SaveTime& a, const SaveTime& b)
{
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.milliseconds) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.milliseconds);
}

std::vector<uint8_t> WriteSaveFile(const SaveFile& save)
{
    size_t size = 4 + save.profileName.size() + 4 + save.playerName.size() + 16 + 8;
    for (const LevelTimeRecord& record : save.levels)
        size +=
            12 + (record.ghost.empty() ? 0 : 4 + record.carModel.size() + record.ghost.size() * kSampleBytes);
    Writer w;
    w.out.reserve(size);
    w.Text(save.profileName);
    w.Text(save.playerName);
    for (uint16_t v : {save.time.year, save.time.month, save.time.dayOfWeek, save.time.day, save.time.hour,
                       save.time.minute, save.time.second, save.time.milliseconds})
        w.U16(v);
    w.I32(save.racesPassed);
    w.I32(save.points);
    for (const LevelTimeRecord& record : save.levels) {
        w.F32(record.bestTime);
        w.I32(record.reserved);
        w.I32(static_cast<int32_t>(record.ghost.size()));
        if (record.ghost.empty())
            continue;
        w.Text(record.carModel);
        for (const GhostSample& s : record.ghost)
            for (float f : {s.x, s.y, s.z, s.qx, s.qy, s.qz, s.qw, s.time})
                w.F32(f);
    }
    return std::move(w.out);
}

namespace {

// Walks a save: with `out` null only to check that every length and count
// fits the bytes left, otherwise (after a check passed) to fill `out`, whose
// strings and ghosts keep their storage for the new values.
bool Parse(std::span<const uint8_t> bytes, SaveFile* out, size_t* stoppedAt = nullptr)
{
    Reader r(bytes);
    auto fail = [&] {
        if (stoppedAt)
            *stoppedAt = bytes.size() - r.Left();
        return false;
    };
    SaveFile scratch;
    SaveFile& save = out ? *out : scratch;
    std::string skipped;
    SaveTime& t = save.time;
    if (!r.Text(out ? save.profileName : skipped) || !r.Text(out ? save.playerName : skipped))
        return fail();
    for (uint16_t* v :
         {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds})
        if (!r.U16(*v))
            return fail();
    if (!r.I32(save.racesPassed) || !r.I32(save.points))
        return fail();
    for (LevelTimeRecord& record : save.levels) {
        int32_t count;
        if (!r.F32(record.bestTime) || !r.I32(record.reserved) || !r.I32(count))
            return fail();
        if (out) {
            record.carModel.clear();
            record.ghost.clear();
        }
        if (count <= 0)
            continue;
        if (!r.Text(out ? record.carModel : skipped) || static_cast<size_t>(count) > r.Left() / kSampleBytes)
            return fail();
        if (!out) {
            r.Skip(static_cast<size_t>(count) * kSampleBytes);
            continue;
        }
        record.ghost.resize(static_cast<size_t>(count));
        for (GhostSample& s : record.ghost)
            for (float* f : {&s.x, &s.y, &s.z, &s.qx, &s.qy, &s.qz, &s.qw, &s.time})
                r.F32(*f); // the count was checked against the bytes left
    }
    return true;
}

} // namespace

bool ReadSaveFile(std::span<const uint8_t> bytes, SaveFile& out, size_t* stoppedAt)
{
    return Parse(bytes, nullptr, stoppedAt) && Parse(bytes, &out);
}
