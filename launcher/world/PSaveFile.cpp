/*
 * Writes a save as bytes with the low byte first: two length-prefixed texts, eight 16-bit time
 * fields and two int32 values, then for each level a float best time, an int32, the ghost's sample
 * count and, only for a nonempty ghost, the car model text and 32 bytes per sample. Reading walks
 * the bytes twice. The first pass only checks that every length and count fits, and only once it
 * passes does a second pass, over a copy of the cursor taken at the start, fill the output. A save
 * that fails the check leaves the output as it was.
 */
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
        // Low byte first whatever the host: 0x1234 is written 34 12.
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
        // The float's bits go out as a 32-bit integer, so the value comes back bit for bit.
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

// A text: an int32 length and that many bytes, zero bytes and all. A negative
// length, or one past the end, is damage. With `s` null only passed over.
bool Text(ByteCursor& in, std::string* s)
{
    int32_t length = 0;
    if (!in.Count(length, 1))
        return false;
    const size_t n = static_cast<size_t>(length);
    if (!s)
        return in.Skip(n);
    s->resize(n);
    return in.Bytes(s->data(), n);
}

// Eight 4-byte floats per ghost sample.
constexpr size_t kSampleBytes = 32;

} // namespace

bool IsEarlier(const SaveTime& a, const SaveTime& b)
{
    // Compared field by field from the year down; dayOfWeek is not compared.
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.milliseconds) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.milliseconds);
}

std::vector<uint8_t> WriteSaveFile(const SaveFile& save)
{
    // Only a reserve: 4 and 4 for the text lengths, 16 for the eight time fields, 8 for two
    // int32s, and for each level 12, plus, with a ghost, 4 for the model length, the model and 32
    // per sample.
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
        // The count is written even when 0; the model text follows only a nonempty ghost, as Parse
        // expects.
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
bool Parse(ByteCursor& in, SaveFile* out)
{
    // In the check pass the numbers land in scratch, so out is not written.
    SaveFile scratch;
    SaveFile& save = out ? *out : scratch;
    SaveTime& t = save.time;
    if (!Text(in, out ? &save.profileName : nullptr) || !Text(in, out ? &save.playerName : nullptr))
        return false;
    for (uint16_t* v :
         {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds})
        if (!in.U16(*v))
            return false;
    if (!in.Int(save.racesPassed) || !in.Int(save.points))
        return false;
    for (LevelTimeRecord& record : save.levels) {
        int32_t count;
        if (!in.Float(record.bestTime) || !in.Int(record.reserved) || !in.Int(count))
            return false;
        // Cleared before the count test, so a level without a ghost drops any ghost out held
        // before.
        if (out) {
            record.carModel.clear();
            record.ghost.clear();
        }
        if (count <= 0)
            continue;
        if (!Text(in, out ? &record.carModel : nullptr))
            return false;
        if (!out) {
            if (!in.Skip(static_cast<size_t>(count) * kSampleBytes))
                return false;
            continue;
        }
        record.ghost.resize(static_cast<size_t>(count));
        for (GhostSample& s : record.ghost)
            for (float* f : {&s.x, &s.y, &s.z, &s.qx, &s.qy, &s.qz, &s.qw, &s.time})
                in.Float(*f); // the count was checked against the bytes left
    }
    return true;
}

} // namespace

bool ReadSaveFile(ByteCursor& in, SaveFile& out)
{
    // Copied before the check so the fill pass starts from the same position; on success, in ends
    // past the save.
    ByteCursor fill = in;
    if (!Parse(in, nullptr))
        return false;
    // The check passed, so this pass is not tested again.
    Parse(fill, &out);
    return true;
}

bool ReadSaveFile(std::span<const uint8_t> bytes, SaveFile& out)
{
    ByteCursor in(bytes.data(), bytes.size());
    return ReadSaveFile(in, out);
}
