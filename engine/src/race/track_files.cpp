/*
 * Decodes the collision, profile, gate and traffic files of a track from bytes already in memory
 * into plain structs, with one ByteReader per file. Each list reader reads a count, then that many
 * elements, keeps only elements read whole and reports whether the reader is still ok. Every
 * parser returns nothing on the first failure, so a caller gets a whole file or none. parseAiFile
 * also checks the start gate and every link against the gate count; traffic links are left
 * unchecked here, since they count from the world's first traffic node.
 */
#include "track_files.h"

#include "byte_io.h"

namespace engine {

namespace {

constexpr int kCoordinate = 3;
constexpr int kIndex = 2;
constexpr int kProfileValues = 16;
constexpr double kFixedOne = 65536.0;

uint32_t readCount(ByteReader& in)
{
    return in.readSizedNumber(0);
}

template <std::size_t N> std::array<uint32_t, N> readCoordinates(ByteReader& in)
{
    std::array<uint32_t, N> c{};
    for (auto& v : c)
        v = in.readBigEndian(kCoordinate);
    return c;
}

template <std::size_t N> bool readCoordinateList(ByteReader& in, std::vector<std::array<uint32_t, N>>& out)
{
    const uint32_t count = readCount(in);
    // The loop also stops once the reader fails, so a large count in a short file ends at the end
    // of the data rather than running count times.
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        auto c = readCoordinates<N>(in);
        // An element cut off by the end of the data is not kept.
        if (in.ok())
            out.push_back(c);
    }
    return in.ok();
}

bool readStartRecords(ByteReader& in, std::vector<StartRecord>& out)
{
    const uint32_t count = readCount(in);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        StartRecord r;
        r.slot = static_cast<uint8_t>(in.readBigEndian(1));
        r.x = in.readBigEndian(kCoordinate);
        r.y = in.readBigEndian(kCoordinate);
        r.angle = static_cast<uint16_t>(in.readBigEndian(kIndex));
        if (in.ok())
            out.push_back(r);
    }
    return in.ok();
}

// `count` indices of 2 bytes each.
bool readIndices(ByteReader& in, uint32_t count, std::vector<uint16_t>& out)
{
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        const auto j = static_cast<uint16_t>(in.readBigEndian(kIndex));
        if (in.ok())
            out.push_back(j);
    }
    return in.ok();
}

} // namespace

double StartRecord::heading() const
{
    // For instance angle 9000 gives (180 − 90) × π / 180 = π/2.
    return (180 - angle / 100.0) * kPi / 180;
}

std::optional<ColFile> parseColFile(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    ColFile f;
    if (!readCoordinateList(in, f.walls) || !readCoordinateList(in, f.posts))
        return std::nullopt;
    return f;
}

std::optional<std::vector<AiProfile>> parseAiProfiles(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    std::vector<AiProfile> profiles;
    // The profile count is a fixed 2-byte number, not a sized count.
    const uint32_t count = in.readBigEndian(2);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        AiProfile p;
        for (int k = 0; k < kProfileValues; ++k) {
            const double v = in.readSigned32();
            // Values 13 and 14 (0-based 12 and 13) are distances offset by
            // 65536; the others are 16.16 fixed point.
            p.values[k] = (k == 12 || k == 13) ? v - kFixedOne : v / kFixedOne;
        }
        if (in.ok())
            profiles.push_back(p);
    }
    if (!in.ok())
        return std::nullopt;
    return profiles;
}

std::optional<AiFile> parseAiFile(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    AiFile f;
    if (!readStartRecords(in, f.forwardStarts) || !readStartRecords(in, f.reversedStarts) ||
        !readCoordinateList(in, f.gates))
        return std::nullopt;
    f.startGate = static_cast<uint16_t>(in.readBigEndian(kIndex));
    // A start gate beyond the gates would make later lookups of ai.gates[startGate] leave the
    // list.
    if (!in.ok() || f.startGate >= f.gates.size())
        return std::nullopt;
    // One link list per gate, read in gate order.
    f.links.resize(f.gates.size());
    for (auto& links : f.links) {
        if (!readIndices(in, readCount(in), links))
            return std::nullopt;
        for (uint16_t j : links) {
            if (j >= f.gates.size())
                return std::nullopt;
        }
    }
    return f;
}

std::optional<TrafficFile> parseTrafficFile(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    TrafficFile f;
    if (!readCoordinateList(in, f.nodes))
        return std::nullopt;
    f.links.resize(f.nodes.size());
    for (auto& links : f.links) {
        // The link count of a traffic node is a single byte, unlike the sized counts of the gate
        // links.
        if (!readIndices(in, in.readBigEndian(1), links))
            return std::nullopt;
    }
    return f;
}

} // namespace engine
