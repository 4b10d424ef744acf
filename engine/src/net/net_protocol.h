#pragma once
// Who may send which lobby or race message, and when. The lobby and the race
// are one state machine per joined player, kept by the host: the phase of a
// player decides what the host takes from it. Anything else is refused (not
// applied, not relayed) and the player named; a player that stays silent in a
// phase that waits for it is dropped and named.
//
//   phase     how a player gets there                 a player may send      the host waits at most
//   greeting  its connection passed the ident         client info with a     nameLimit for the name
//                                                     name nobody present
//                                                     has
//   lobby     its name; a refused start; the end of   client info, chat      -
//             a race
//   asked     the host's start request                client info, chat,     answerLimit for the answer
//                                                     start accept, start
//                                                     refusal
//   accepted  its start accept                        client info (to be     answerLimit for game ready
//                                                     ready for a new
//                                                     request), chat, game
//                                                     ready, give up
//   ready     its game ready                          chat, car state, give  -  (others may still load)
//                                                     up
//   racing    the start of the host's clock           chat, car state, give  answerLimit of silence
//                                                     up, finished
//   done      its finished report or give-up          chat, car state        -
//
// A start refusal sends every player asked or accepted back to the lobby. A
// player's name is refused when it is empty, holds ": " (chat lines are the
// name, ": " and the text) or is the name of another player present; a player
// whose first name is refused is told why in a chat line of the host and
// dropped. A finished report is taken only with a race time the race frames
// the host has seen for that player (its car states, one a frame) cover. What a player sends goes to
// everyone: a unit addressed to the host or one slot only is refused.
//
// The host (slot 0) may send client info, chat, a track selection, a start
// request, game ready, car state, give up and finished in any phase; it never
// answers a start. A joined player takes from slot 0 what the host may send,
// and from another slot (relayed by the host, which checked it) what a player
// may send in some phase.
#include "net_messages.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace engine {

enum class PeerPhase : uint8_t { Absent, Greeting, Lobby, Asked, Accepted, Ready, Racing, Done };

enum class MessageKind : uint8_t {
    ClientInfo,
    Chat,
    Track,
    StartRequest,
    StartAccept,
    StartRefuse,
    GameReady,
    CarState,
    GiveUp,
    Finished,
    Malformed, // an unknown type, or a message that does not read
};

inline constexpr int kMessageKinds = static_cast<int>(MessageKind::Malformed) + 1;

constexpr uint32_t bit(MessageKind k)
{
    return 1u << static_cast<unsigned>(k);
}

// A payload as it came off the network, read once: its kind, its type byte
// (-1 for an empty payload) and what it carries, which the admission and the
// handlers after it take from here. A chat line carries its text; game ready,
// a give-up and what does not read carry nothing.
struct ReadMessage {
    MessageKind kind = MessageKind::Malformed;
    int type = -1;
    std::variant<std::monostate, ClientInfoMessage, std::string, TrackSelection, StartMessage,
                 CarStateMessage, FinishedMessage>
        content;

    // What a message of the kind that carries a `T` carries.
    template <class T> const T& as() const { return std::get<T>(content); }
};

// `fromHost`: it came from slot 0, whose client info names the slot it
// describes.
ReadMessage readMessage(std::span<const uint8_t> payload, bool fromHost);
MessageKind messageKind(std::span<const uint8_t> payload, bool fromHost);

// What a joined player may send in `phase` (the table above).
uint32_t guestMessages(PeerPhase phase);
// What a joined player may send in some phase, and what the host may send.
uint32_t anyGuestMessages();
uint32_t hostMessages();

// The phase a player moves to when the host admits its message of `kind`.
PeerPhase phaseAfter(PeerPhase phase, MessageKind kind);

// For the lines that name a refusal: "a track selection", "in the lobby".
const char* describe(MessageKind kind);
const char* describe(PeerPhase phase);

} // namespace engine
