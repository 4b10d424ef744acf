/*
 * Turns each lobby and race message into its payload bytes and back. Encoders build a vector that
 * opens with the type byte and append the fields in order. Decoders run a ByteReader over the
 * payload, check the type byte with opens and read each field, returning nothing on the first
 * failed read or out-of-range value. Words use the reader's and writer's big-endian calls, floats
 * and doubles use the little-endian helpers below, and text uses the zero-terminated helpers.
 */
#include "net_messages.h"

#include "byte_io.h"
#include "race_times.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {

namespace {

// Slots run from 0 to 5: any slot number read from a payload at or above this is refused.
constexpr int kSlots = 6;

// Appends the low n bytes of bits, least significant first: n is 4 for a float's bits and 8 for a
// double's.
void appendLittle(std::vector<uint8_t>& out, uint64_t bits, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// The next `n` bytes (up to 8), least significant first; 0 and a failed
// reader when fewer remain.
uint64_t readLittle(ByteReader& in, std::size_t n)
{
    uint64_t v = 0;
    const auto b = in.take(n);
    // Builds the value from the last byte taken down to the first, so b[0] ends up lowest: the
    // bytes 01 02 read as 0x0201.
    for (std::size_t i = b.size(); i > 0; --i)
        v = (v << 8) | b[i - 1];
    return v;
}

float readFloat(ByteReader& in)
{
    return std::bit_cast<float>(static_cast<uint32_t>(readLittle(in, 4)));
}

double readDouble(ByteReader& in)
{
    return std::bit_cast<double>(readLittle(in, 8));
}

// The rest of the message up to its terminating zero; nothing without one.
std::optional<std::string> readText(ByteReader& in)
{
    // Takes everything left, so any bytes after the first zero are consumed and dropped; the
    // string stops just before that zero.
    const auto rest = in.take(in.remaining());
    const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (!in.ok() || end == rest.end())
        return std::nullopt;
    return std::string(rest.begin(), end);
}

// The type byte is `type`. An empty message reads as type 0 here, but leaves
// the reader failed: so does every read after it.
bool opens(ByteReader& in, NetMessageType type)
{
    return in.readBigEndian(1) == type;
}

// The text up to its first zero, then a zero.
void appendText(std::vector<uint8_t>& out, std::string_view text)
{
    // Cut at the first zero so the reader stops where the writer did: "ab\0cd" goes out as a, b,
    // 0.
    text = text.substr(0, text.find('\0'));
    const std::size_t at = out.size();
    // resize fills the new bytes with zero, so once the text is copied in, the last byte is
    // already the terminator.
    out.resize(at + text.size() + 1);
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

std::vector<uint8_t> encodeClientInfo(std::optional<int> describedSlot, int car, bool ready,
                                      std::string_view name)
{
    std::vector<uint8_t> out{kMessageClientInfo};
    // Only the host's copy carries the two-byte slot, and decodeClientInfo reads it only when told
    // fromHost, so both sides must agree on who sent the message.
    if (describedSlot)
        writeBigEndian(out, static_cast<uint32_t>(*describedSlot), 2);
    // Car and ready share one word: car 3 with ready set gives 7, which decodeClientInfo splits
    // back into 7 / 2 = 3 and 7 & 1 = 1.
    writeBigEndian(out, static_cast<uint32_t>(car) * 2 + (ready ? 1 : 0), 4);
    // A name ends at its first zero, as it would in the game.
    appendText(out, name);
    return out;
}

std::vector<uint8_t> encodeChat(std::string_view text)
{
    std::vector<uint8_t> out{kMessageChat};
    appendText(out, text);
    return out;
}

std::vector<uint8_t> encodeTrack(const TrackSelection& track)
{
    std::vector<uint8_t> out{kMessageTrack};
    for (int8_t b : track)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> encodeStartRequest(std::span<const int> slots)
{
    // A request is 3, 0, then two bytes per slot, so its body has an even length; decodeStart
    // checks for that.
    std::vector<uint8_t> out{kMessageStart, kStartRequest};
    for (int s : slots)
        writeBigEndian(out, static_cast<uint32_t>(s), 2);
    return out;
}

std::vector<uint8_t> encodeStartAnswer(StartCode code)
{
    return {kMessageStart, code};
}

std::vector<uint8_t> encodeFinished(const FinishedMessage& m)
{
    std::vector<uint8_t> out{kMessageFinished};
    // The doubles go out little-endian, unlike the words: 1 + 8 + 8 = 17 bytes, which is
    // kFinishedSize.
    appendLittle(out, std::bit_cast<uint64_t>(m.raceTime), 8);
    appendLittle(out, std::bit_cast<uint64_t>(m.bestLap), 8);
    return out;
}

std::vector<uint8_t> encodeCarState(const CarStateMessage& m)
{
    std::vector<uint8_t> out{kMessageCarState};
    // The stamp is a big-endian word and the six floats are little-endian: 1 + 4 + 6 * 4 = 29
    // bytes, which is kCarStateSize.
    writeBigEndian(out, m.stamp, 4);
    for (float f : {m.x, m.y, m.heading, m.vx, m.vy, m.rotation})
        appendLittle(out, std::bit_cast<uint32_t>(f), 4);
    return out;
}

std::optional<ClientInfoMessage> decodeClientInfo(std::span<const uint8_t> payload, bool fromHost)
{
    ByteReader in(payload);
    if (!opens(in, kMessageClientInfo))
        return std::nullopt;
    ClientInfoMessage m;
    if (fromHost) {
        // The slot is a u16 and can name up to 65535, so every value from kSlots up has to be
        // refused.
        m.slot = static_cast<int>(in.readBigEndian(2));
        if (!in.ok() || m.slot >= kSlots)
            return std::nullopt;
    }
    const uint32_t word = in.readBigEndian(4);
    if (!in.ok())
        return std::nullopt;
    auto name = readText(in);
    if (!name)
        return std::nullopt;
    m.ready = (word & 1) != 0;
    m.car = static_cast<int>(word / 2);
    m.name = std::move(*name);
    return m;
}

std::optional<std::string> decodeChat(std::span<const uint8_t> payload)
{
    ByteReader in(payload);
    if (!opens(in, kMessageChat))
        return std::nullopt;
    return readText(in);
}

std::optional<TrackSelection> decodeTrack(std::span<const uint8_t> payload)
{
    ByteReader in(payload);
    if (!opens(in, kMessageTrack))
        return std::nullopt;
    const auto b = in.take(4);
    if (!in.ok())
        return std::nullopt;
    TrackSelection t;
    // Each byte is taken back as signed, so 0xff reads as -1; any bytes after the fourth are
    // ignored.
    std::transform(b.begin(), b.end(), t.begin(), [](uint8_t v) { return static_cast<int8_t>(v); });
    return t;
}

std::optional<StartMessage> decodeStart(std::span<const uint8_t> payload)
{
    ByteReader in(payload);
    if (!opens(in, kMessageStart))
        return std::nullopt;
    StartMessage m;
    m.code = static_cast<int>(in.readBigEndian(1));
    // Codes above refuse are refused. Accept and refuse carry nothing more, and any bytes after
    // their code go unread.
    if (!in.ok() || m.code > kStartRefuse)
        return std::nullopt;
    if (m.code != kStartRequest)
        return m;
    // Checked before the loop so that each two-byte read below has its bytes and cannot fail the
    // reader.
    if (in.remaining() % 2 != 0)
        return std::nullopt;
    while (in.remaining() > 0) {
        const int s = static_cast<int>(in.readBigEndian(2));
        // Slots are read unsigned and are never negative, so only the upper bound needs a check.
        if (s >= kSlots)
            return std::nullopt;
        m.slots.push_back(s);
    }
    return m;
}

std::optional<FinishedMessage> decodeFinished(std::span<const uint8_t> payload)
{
    ByteReader in(payload);
    if (!opens(in, kMessageFinished))
        return std::nullopt;
    FinishedMessage m;
    m.raceTime = readDouble(in);
    m.bestLap = readDouble(in);
    // A time the time text cannot show would be shown as no time at all.
    const auto valid = [](double t) { return std::isfinite(t) && t >= 0 && t < kTimeTextLimit; };
    // Both reads run before this one check: a short payload leaves the reader failed and is
    // refused here, whatever bits the doubles got.
    if (!in.ok() || !valid(m.raceTime) || !valid(m.bestLap))
        return std::nullopt;
    return m;
}

std::optional<CarStateMessage> decodeCarState(std::span<const uint8_t> payload)
{
    ByteReader in(payload);
    if (!opens(in, kMessageCarState))
        return std::nullopt;
    CarStateMessage m;
    m.stamp = in.readBigEndian(4);
    // A short stamp is caught by the first check in this loop. Each float is checked as it is
    // read, so the first infinite or NaN value refuses the whole state.
    for (float* field : {&m.x, &m.y, &m.heading, &m.vx, &m.vy, &m.rotation}) {
        *field = readFloat(in);
        if (!in.ok() || !std::isfinite(*field))
            return std::nullopt;
    }
    return m;
}

} // namespace engine
