/*
 * Reads a payload once into its kind and content, and decides from one table of phases which kinds
 * a joined player may send. The same table gives the phase an admitted message moves the player
 * to. readMessage dispatches on the type byte to the decoders of net_messages and records what
 * they return. guestMessages, anyGuestMessages and hostMessages answer as bit masks built with
 * bit(), phaseAfter moves a player along, and describe supplies the words for refusal lines.
 */
#include "net_protocol.h"

#include <array>

namespace engine {

namespace {

// A phase's text for refusal lines, and the mask of the kinds it admits, one bit per MessageKind.
struct PhaseRow {
    PeerPhase phase;
    const char* text;
    uint32_t messages;
};

// What a racing player may send; the host's mask reuses it. Chat 2, car state 128, give up 256 and
// finished 512 make 898.
constexpr uint32_t kRaceMessages = bit(MessageKind::Chat) | bit(MessageKind::CarState) |
                                   bit(MessageKind::GiveUp) | bit(MessageKind::Finished);

// The table of the header, row by row.
constexpr std::array<PhaseRow, 8> kPhases{{
    {PeerPhase::Absent, "not present", 0},
    {PeerPhase::Greeting, "before giving its name", bit(MessageKind::ClientInfo)},
    {PeerPhase::Lobby, "in the lobby", bit(MessageKind::ClientInfo) | bit(MessageKind::Chat)},
    {PeerPhase::Asked, "asked to start",
     bit(MessageKind::ClientInfo) | bit(MessageKind::Chat) | bit(MessageKind::StartAccept) |
         bit(MessageKind::StartRefuse)},
    {PeerPhase::Accepted, "loading the race",
     bit(MessageKind::ClientInfo) | bit(MessageKind::Chat) | bit(MessageKind::GameReady) |
         bit(MessageKind::GiveUp)},
    {PeerPhase::Ready, "ready to race",
     bit(MessageKind::Chat) | bit(MessageKind::CarState) | bit(MessageKind::GiveUp)},
    {PeerPhase::Racing, "racing", kRaceMessages},
    {PeerPhase::Done, "done racing", bit(MessageKind::Chat) | bit(MessageKind::CarState)},
}};

// row() indexes the table by the phase's number, so a row out of place would answer for the wrong
// phase; the static_assert stops the build if one is.
constexpr bool rowsInPhaseOrder()
{
    for (std::size_t i = 0; i < kPhases.size(); ++i) {
        if (static_cast<std::size_t>(kPhases[i].phase) != i)
            return false;
    }
    return true;
}
static_assert(rowsInPhaseOrder(), "each phase's row stands at the phase's number");

const PhaseRow& row(PeerPhase phase)
{
    const auto i = static_cast<std::size_t>(phase);
    // A value outside the enum falls back to the Absent row: no messages, and the text "not
    // present".
    return kPhases[i < kPhases.size() ? i : 0];
}

} // namespace

namespace {

// `m` of `kind`, carrying `decoded`, when it read.
template <class T> void carry(ReadMessage& m, MessageKind kind, std::optional<T> decoded)
{
    // A message that does not read keeps the kind Malformed, though its type byte is already set.
    if (!decoded)
        return;
    m.kind = kind;
    m.content = std::move(*decoded);
}

MessageKind startKind(int code)
{
    // decodeStart refuses codes above 2, so anything other than a request or an accept here is a
    // refusal.
    return code == kStartRequest  ? MessageKind::StartRequest
           : code == kStartAccept ? MessageKind::StartAccept
                                  : MessageKind::StartRefuse;
}

} // namespace

ReadMessage readMessage(std::span<const uint8_t> payload, bool fromHost)
{
    ReadMessage m;
    // An empty payload stays Malformed with type -1.
    if (payload.empty())
        return m;
    m.type = payload[0];
    switch (payload[0]) {
    case kMessageClientInfo:
        carry(m, MessageKind::ClientInfo, decodeClientInfo(payload, fromHost));
        break;
    case kMessageChat:
        carry(m, MessageKind::Chat, decodeChat(payload));
        break;
    case kMessageTrack:
        carry(m, MessageKind::Track, decodeTrack(payload));
        break;
    case kMessageStart:
        // The kind depends on the decoded code, so the start message is decoded first and carried
        // afterwards.
        if (auto start = decodeStart(payload))
            carry(m, startKind(start->code), std::move(start));
        break;
    case kMessageGameReady:
        // Game ready and give up carry nothing: only the type byte is looked at.
        m.kind = MessageKind::GameReady;
        break;
    case kMessageCarState:
        carry(m, MessageKind::CarState, decodeCarState(payload));
        break;
    case kMessageGiveUp:
        m.kind = MessageKind::GiveUp;
        break;
    case kMessageFinished:
        carry(m, MessageKind::Finished, decodeFinished(payload));
        break;
    // An unknown type keeps its type byte but reads as Malformed.
    default:
        break;
    }
    return m;
}

MessageKind messageKind(std::span<const uint8_t> payload, bool fromHost)
{
    return readMessage(payload, fromHost).kind;
}

uint32_t guestMessages(PeerPhase phase)
{
    return row(phase).messages;
}

uint32_t anyGuestMessages()
{
    // ORs every row together: the kinds a player may send in some phase, which leaves out track
    // and start request.
    uint32_t all = 0;
    for (const PhaseRow& r : kPhases)
        all |= r.messages;
    return all;
}

uint32_t hostMessages()
{
    // Every kind except the two start answers: the host asks for a start and never answers one.
    return bit(MessageKind::ClientInfo) | bit(MessageKind::Chat) | bit(MessageKind::Track) |
           bit(MessageKind::StartRequest) | bit(MessageKind::GameReady) | kRaceMessages;
}

PeerPhase phaseAfter(PeerPhase phase, MessageKind kind)
{
    switch (kind) {
    case MessageKind::ClientInfo:
        // Client info moves only a greeting player on, to the lobby; in later phases it leaves the
        // phase unchanged.
        return phase == PeerPhase::Greeting ? PeerPhase::Lobby : phase;
    case MessageKind::StartAccept:
        return PeerPhase::Accepted;
    case MessageKind::StartRefuse:
        // A refusal sends the player back to the lobby, whatever phase it was in.
        return PeerPhase::Lobby;
    case MessageKind::GameReady:
        return PeerPhase::Ready;
    case MessageKind::GiveUp:
    case MessageKind::Finished:
        return PeerPhase::Done;
    default:
        return phase;
    }
}

const char* describe(MessageKind kind)
{
    static constexpr const char* kTexts[kMessageKinds] = {
        "client info",
        "a chat line",
        "a track selection",
        "a start request",
        "a start accept",
        "a start refusal",
        "game ready",
        "a car state",
        "a give-up",
        "a finished report",
        "a message that does not read",
    };
    const auto i = static_cast<std::size_t>(kind);
    // kTexts holds one text per kind with Malformed last, so an out-of-range value reads as a
    // message that does not read.
    return i < std::size(kTexts) ? kTexts[i] : kTexts[kMessageKinds - 1];
}

const char* describe(PeerPhase phase)
{
    return row(phase).text;
}

} // namespace engine
