#include "net_messages.h"

#include "byte_io.h"
#include "race_times.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr int kSlots = 6;

void appendLittle(std::vector<uint8_t>& out, uint64_t bits, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

uint64_t loadLittle(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

float loadFloat(const uint8_t* p)
{
    return std::bit_cast<float>(static_cast<uint32_t>(loadLittle(p, 4)));
}

double loadDouble(const uint8_t* p)
{
    return std::bit_cast<double>(loadLittle(p, 8));
}

// The text from `from` up to its terminating zero; nothing without one.
std::optional<std::string> zeroTerminated(std::span<const uint8_t> payload, std::size_t from)
{
    if (from > payload.size())
        return std::nullopt;
    const auto rest = payload.subspan(from);
    const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (end == rest.end())
        return std::nullopt;
    return std::string(rest.begin(), end);
}

// The text up to its first zero, then a zero.
void appendText(std::vector<uint8_t>& out, std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const std::size_t at = out.size();
    out.resize(at + text.size() + 1);
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

bool startsWith(std::span<const uint8_t> payload, NetMessageType type)
{
    return !payload.empty() && payload[0] == type;
}

} // namespace

std::vector<uint8_t> encodeClientInfo(std::optional<int> describedSlot, int car, bool ready,
                                      std::string_view name)
{
    std::vector<uint8_t> out{kMessageClientInfo};
    if (describedSlot)
        writeBigEndian(out, static_cast<uint32_t>(*describedSlot), 2);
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
    appendLittle(out, std::bit_cast<uint64_t>(m.raceTime), 8);
    appendLittle(out, std::bit_cast<uint64_t>(m.bestLap), 8);
    return out;
}

std::vector<uint8_t> encodeCarState(const CarStateMessage& m)
{
    std::vector<uint8_t> out{kMessageCarState};
    writeBigEndian(out, m.stamp, 4);
    for (float f : {m.x, m.y, m.heading, m.vx, m.vy, m.rotation})
        appendLittle(out, std::bit_cast<uint32_t>(f), 4);
    return out;
}

std::optional<ClientInfoMessage> decodeClientInfo(std::span<const uint8_t> payload, bool fromHost)
{
    if (!startsWith(payload, kMessageClientInfo))
        return std::nullopt;
    std::size_t at = 1;
    ClientInfoMessage m;
    if (fromHost) {
        if (payload.size() < at + 2)
            return std::nullopt;
        m.slot = static_cast<int>(loadBigEndian(&payload[at], 2));
        if (m.slot >= kSlots)
            return std::nullopt;
        at += 2;
    }
    if (payload.size() < at + 4)
        return std::nullopt;
    const uint32_t word = loadBigEndian(&payload[at], 4);
    at += 4;
    auto name = zeroTerminated(payload, at);
    if (!name)
        return std::nullopt;
    m.ready = (word & 1) != 0;
    m.car = static_cast<int>(word / 2);
    m.name = std::move(*name);
    return m;
}

std::optional<std::string> decodeChat(std::span<const uint8_t> payload)
{
    if (!startsWith(payload, kMessageChat))
        return std::nullopt;
    return zeroTerminated(payload, 1);
}

std::optional<TrackSelection> decodeTrack(std::span<const uint8_t> payload)
{
    if (!startsWith(payload, kMessageTrack) || payload.size() < 5)
        return std::nullopt;
    TrackSelection t;
    for (int i = 0; i < 4; ++i)
        t[i] = static_cast<int8_t>(payload[1 + i]);
    return t;
}

std::optional<StartMessage> decodeStart(std::span<const uint8_t> payload)
{
    if (!startsWith(payload, kMessageStart) || payload.size() < 2 || payload[1] > kStartRefuse)
        return std::nullopt;
    StartMessage m;
    m.code = payload[1];
    if (m.code != kStartRequest)
        return m;
    const auto slots = payload.subspan(2);
    if (slots.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < slots.size(); i += 2) {
        const int s = static_cast<int>(loadBigEndian(&slots[i], 2));
        if (s >= kSlots)
            return std::nullopt;
        m.slots.push_back(s);
    }
    return m;
}

std::optional<FinishedMessage> decodeFinished(std::span<const uint8_t> payload)
{
    if (!startsWith(payload, kMessageFinished) || payload.size() < kFinishedSize)
        return std::nullopt;
    FinishedMessage m{loadDouble(&payload[1]), loadDouble(&payload[9])};
    // A time the time text cannot show would be shown as no time at all.
    const auto valid = [](double t) { return std::isfinite(t) && t >= 0 && t < kTimeTextLimit; };
    if (!valid(m.raceTime) || !valid(m.bestLap))
        return std::nullopt;
    return m;
}

std::optional<CarStateMessage> decodeCarState(std::span<const uint8_t> payload)
{
    if (!startsWith(payload, kMessageCarState) || payload.size() < kCarStateSize)
        return std::nullopt;
    CarStateMessage m;
    m.stamp = loadBigEndian(&payload[1], 4);
    float* fields[] = {&m.x, &m.y, &m.heading, &m.vx, &m.vy, &m.rotation};
    for (int i = 0; i < 6; ++i) {
        *fields[i] = loadFloat(&payload[5 + 4 * i]);
        if (!std::isfinite(*fields[i]))
            return std::nullopt;
    }
    return m;
}

} // namespace engine
