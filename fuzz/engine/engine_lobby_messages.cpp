// The readers of lobby and race messages on arbitrary payloads. The first byte
// picks the reader (and, for client info, whether the host sent it); the rest
// is the payload after its type byte. Whatever a reader accepts must keep its
// rules and read back the same once written again.
#include "net_messages.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace engine;

// Aborts the process on a failed check, so that the fuzzer keeps the input as a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Compares bit patterns rather than values: `==` would call 0.0 and -0.0 equal and a NaN unequal
// to itself, while here only an exact round trip passes.
bool sameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool sameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Seven readers from one byte, and both 0 and 1 read client info, differing only in
    // `fromHost`; a first byte of 8 gives 8 % 7 = 1, client info from the host.
    const int reader = data[0] % 7;
    static constexpr uint8_t kTypes[] = {kMessageClientInfo, kMessageClientInfo, kMessageChat,
                                         kMessageTrack,      kMessageStart,      kMessageFinished,
                                         kMessageCarState};
    // The decoders take the whole message, type byte included, so the chosen type is put in front
    // of the rest of the input.
    std::vector<uint8_t> payload{kTypes[reader]};
    payload.insert(payload.end(), data + 1, data + size);

    switch (reader) {
    case 0:
    case 1: {
        const bool fromHost = reader == 1;
        const auto m = decodeClientInfo(payload, fromHost);
        if (!m)
            break;
        // A host message must carry a slot from 0 to 5; one from a client must decode with slot
        // -1.
        check(fromHost ? (m->slot >= 0 && m->slot < 6) : m->slot == -1);
        check(m->car >= 0 && m->name.find('\0') == std::string::npos);
        // The slot is passed only for a host message, and `nullopt` otherwise, matching the -1 the
        // client form decodes to.
        const auto again =
            decodeClientInfo(encodeClientInfo(fromHost ? std::optional<int>(m->slot) : std::nullopt, m->car,
                                              m->ready, m->name),
                             fromHost);
        check(again && again->slot == m->slot && again->car == m->car && again->ready == m->ready &&
              again->name == m->name);
        break;
    }
    case 2: {
        const auto text = decodeChat(payload);
        if (text) {
            check(text->find('\0') == std::string::npos);
            // Compares two optionals, so this passes only if the second decode also succeeds with
            // the same text.
            check(decodeChat(encodeChat(*text)) == text);
        }
        break;
    }
    case 3: {
        const auto t = decodeTrack(payload);
        if (t)
            check(decodeTrack(encodeTrack(*t)) == t);
        break;
    }
    case 4: {
        const auto m = decodeStart(payload);
        if (!m)
            break;
        // The code must be 0, 1 or 2; a start request carries slots, which must each lie from 0 to
        // 5.
        check(m->code >= 0 && m->code <= 2);
        for (int s : m->slots)
            check(s >= 0 && s < 6);
        const auto again =
            decodeStart(m->code == kStartRequest ? encodeStartRequest(m->slots)
                                                 : encodeStartAnswer(static_cast<StartCode>(m->code)));
        check(again && again->code == m->code && again->slots == m->slots);
        break;
    }
    case 5: {
        const auto m = decodeFinished(payload);
        if (!m)
            break;
        // Both times must be finite and not negative before the bitwise round trip is checked.
        check(std::isfinite(m->raceTime) && m->raceTime >= 0 && std::isfinite(m->bestLap) && m->bestLap >= 0);
        const auto again = decodeFinished(encodeFinished(*m));
        check(again && sameBits(again->raceTime, m->raceTime) && sameBits(again->bestLap, m->bestLap));
        break;
    }
    default: {
        const auto m = decodeCarState(payload);
        if (!m)
            break;
        // All six floats must be finite; the stamp is compared with `==` and the floats bit for
        // bit.
        const float f[] = {m->x, m->y, m->heading, m->vx, m->vy, m->rotation};
        for (float v : f)
            check(std::isfinite(v));
        const auto again = decodeCarState(encodeCarState(*m));
        check(again && again->stamp == m->stamp && sameBits(again->x, m->x) && sameBits(again->y, m->y) &&
              sameBits(again->heading, m->heading) && sameBits(again->vx, m->vx) &&
              sameBits(again->vy, m->vy) && sameBits(again->rotation, m->rotation));
        break;
    }
    }
    return 0;
}
