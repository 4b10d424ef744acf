#pragma once
// The lobby and race messages carried as data-unit payloads. The first byte
// is the message type:
//
//   0 client info   from the host: 0, u16 slot, u32 car * 2 + ready, name, 0
//                   from a player: 0, u32 car * 2 + ready, name, 0 (its own)
//   1 chat          1, text, 0
//   2 track         2, four signed bytes
//   3 start         request 3, 0, u16 slot per final client; accept 3, 1;
//                   refuse 3, 2
//   4 game ready    4
//   5 car state     5, u32 frame counter + 1, six floats (29 bytes)
//   6 give up       6
//   7 finished      7, race time, best lap (doubles)
//
// Words are big-endian; the floats of the car state and the doubles of the
// finished message are little-endian.
//
// The readers take a payload as it came off the network: they check every
// length against what is there, and a message that is short, lacks its
// terminating zero, names a slot outside 0 to 5 or carries a value that is not
// a finite number is refused whole.
#include "net_units.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum NetMessageType : uint8_t {
    kMessageClientInfo = 0,
    kMessageChat = 1,
    kMessageTrack = 2,
    kMessageStart = 3,
    kMessageGameReady = 4,
    kMessageCarState = 5,
    kMessageGiveUp = 6,
    kMessageFinished = 7,
};

enum StartCode : uint8_t {
    kStartRequest = 0,
    kStartAccept = 1,
    kStartRefuse = 2,
};

inline constexpr std::size_t kCarStateSize = 29;
inline constexpr std::size_t kFinishedSize = 17;

using TrackSelection = std::array<int8_t, 4>;

struct ClientInfoMessage {
    int slot = -1; // the slot described; only the host's messages name one
    int car = 0;
    bool ready = false;
    std::string name;
};

struct StartMessage {
    int code = 0;
    std::vector<int> slots; // a request's final clients
};

struct FinishedMessage {
    double raceTime = 0;
    double bestLap = 0;
};

struct CarStateMessage {
    uint32_t stamp = 0; // the sender's frame counter + 1; 0 while its clock was stopped
    float x = 0;
    float y = 0;
    float heading = 0; // radians
    float vx = 0;
    float vy = 0;
    float rotation = 0; // radians per frame
};

// The longest name a player may take, in bytes: the host's copy of a record
// (type, slot, car and ready, the name, its end) fits a unit.
inline constexpr std::size_t kMostNameBytes = kNetMaxPayload - 8;

// `describedSlot` is given by the host, which names the slot; a player's
// message describes itself.
std::vector<uint8_t> encodeClientInfo(std::optional<int> describedSlot, int car, bool ready,
                                      std::string_view name);
std::vector<uint8_t> encodeChat(std::string_view text);
std::vector<uint8_t> encodeTrack(const TrackSelection& track);
std::vector<uint8_t> encodeStartRequest(std::span<const int> slots);
std::vector<uint8_t> encodeStartAnswer(StartCode code);
std::vector<uint8_t> encodeFinished(const FinishedMessage& m);
std::vector<uint8_t> encodeCarState(const CarStateMessage& m);

// `fromHost`: the message came from slot 0 and names the slot it describes.
std::optional<ClientInfoMessage> decodeClientInfo(std::span<const uint8_t> payload, bool fromHost);
std::optional<std::string> decodeChat(std::span<const uint8_t> payload);
std::optional<TrackSelection> decodeTrack(std::span<const uint8_t> payload);
// Codes other than 0, 1 and 2 are refused.
std::optional<StartMessage> decodeStart(std::span<const uint8_t> payload);
// Times must be finite, not negative and below kTimeTextLimit (race_times.h).
std::optional<FinishedMessage> decodeFinished(std::span<const uint8_t> payload);
std::optional<CarStateMessage> decodeCarState(std::span<const uint8_t> payload);

} // namespace engine
