#include "net_admission.h"

#include "race_times.h"

#include <algorithm>
#include <cstdio>

namespace engine {

namespace {

bool validSlot(int s)
{
    return s >= 0 && s < NetSession::kSlots;
}

} // namespace

std::string printableName(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

void NetAdmission::joined(int slot)
{
    if (!validSlot(slot))
        return;
    const int64_t now = session_.now();
    PeerState& p = peers_[static_cast<std::size_t>(slot)];
    p = PeerState{};
    p.phase = PeerPhase::Greeting;
    p.since = p.heard = now;
}

void NetAdmission::left(int slot)
{
    if (validSlot(slot))
        peers_[static_cast<std::size_t>(slot)] = PeerState{};
}

PeerPhase NetAdmission::phase(int slot) const
{
    return validSlot(slot) ? peers_[static_cast<std::size_t>(slot)].phase : PeerPhase::Absent;
}

const std::string& NetAdmission::name(int slot) const
{
    static const std::string none;
    return validSlot(slot) ? peers_[static_cast<std::size_t>(slot)].name : none;
}

void NetAdmission::move(std::initializer_list<PeerPhase> from, PeerPhase to)
{
    const int64_t now = session_.now();
    for (PeerState& p : peers_) {
        if (std::find(from.begin(), from.end(), p.phase) != from.end() && p.phase != to) {
            p.phase = to;
            p.since = now;
            p.heard = now;
            if (to == PeerPhase::Racing)
                p.raceFrames = p.hostFrames = 0;
        }
    }
}

std::string NetAdmission::refusal(int slot, const PeerState& p, const ReadMessage& m, uint32_t address,
                                  const std::string& hostName) const
{
    const MessageKind kind = m.kind;
    if (kind == MessageKind::Malformed)
        return "refused a message of type " + std::to_string(m.type) + " that does not read";
    if (!(anyGuestMessages() & bit(kind)))
        return std::string("refused ") + describe(kind) + ": only the host sends it";
    if (!(guestMessages(p.phase) & bit(kind)))
        return std::string("refused ") + describe(kind) + ": not while " + describe(p.phase);
    // What moves a player reaches every player, or nobody.
    if (address != 0) {
        const std::string to = address == 1 ? std::string("the host")
                               : address <= static_cast<uint32_t>(NetSession::kSlots)
                                   ? "slot " + std::to_string(address - 1)
                                   : "nobody (address " + std::to_string(address) + ")";
        return std::string("refused ") + describe(kind) + " addressed to " + to +
               " only: it goes to everyone";
    }
    if (kind == MessageKind::Finished) {
        // A time the race has not run yet is no finish: the race frames seen
        // for the player must cover it, give or take a second. They are its
        // car states while racing, and never more than the frames the
        // host's clock has run since the start: states sent before the
        // start, or many at once, cover no time.
        // Once the host's clock has stopped, the frames it had run by the
        // player's last state stand for it.
        const int counter = session_.frameCounter();
        const int frames = std::min(p.raceFrames, counter >= 0 ? counter : p.hostFrames);
        const double time = m.as<FinishedMessage>().raceTime;
        if (time * kFramesPerSecond > static_cast<double>(frames + kFramesPerSecond)) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "refused a finished report: a time of %.2f s after %d frames of the race", time,
                          frames);
            return line;
        }
        return {};
    }
    if (kind != MessageKind::ClientInfo)
        return {};
    const std::string& name = m.as<ClientInfoMessage>().name;
    const char* why = nullptr;
    if (name.empty())
        why = "it is empty";
    else if (name.find(": ") != std::string::npos)
        why = "chat lines could not tell it apart (it holds \": \")";
    else if (name == hostName)
        why = "the host has it";
    for (std::size_t s = 1; !why && s < peers_.size(); ++s) {
        if (static_cast<int>(s) != slot && peers_[s].phase != PeerPhase::Absent && peers_[s].name == name)
            why = "another player has it";
    }
    return why ? "refused the name \"" + printableName(name) + "\": " + why : std::string();
}

NetAdmission::Verdict NetAdmission::judge(int slot, const ReadMessage& m, uint32_t address,
                                          const std::string& hostName)
{
    Verdict v;
    if (!validSlot(slot))
        return v;
    PeerState& p = peers_[static_cast<std::size_t>(slot)];
    if (p.phase == PeerPhase::Absent)
        return v; // on its way out
    std::string why = refusal(slot, p, m, address, hostName);
    if (why.empty()) {
        // Only what it may send shows a player is still there.
        const int64_t now = session_.now();
        p.heard = now;
        // A player sends its car state once a race frame.
        if (m.kind == MessageKind::CarState && p.phase == PeerPhase::Racing) {
            ++p.raceFrames;
            p.hostFrames = std::max(session_.frameCounter(), p.hostFrames);
        }
        if (m.kind == MessageKind::ClientInfo)
            p.name = m.as<ClientInfoMessage>().name;
        if (m.kind == MessageKind::StartRefuse)
            move({PeerPhase::Asked, PeerPhase::Accepted}, PeerPhase::Lobby);
        const PeerPhase next = phaseAfter(p.phase, m.kind);
        if (next != p.phase) {
            p.phase = next;
            p.since = now;
        }
        v.admitted = true;
        return v;
    }
    // A newcomer whose name is refused is told why and goes: it has no other
    // name to offer.
    v.tellAndDrop = m.kind == MessageKind::ClientInfo && p.phase == PeerPhase::Greeting;
    if (v.tellAndDrop)
        p.phase = PeerPhase::Absent;
    // Each kind is named once per player: a flood of them is not.
    if (v.tellAndDrop || !(p.named & bit(m.kind)))
        v.refusal = std::move(why);
    p.named |= bit(m.kind);
    return v;
}

std::vector<std::pair<int, std::string>> NetAdmission::takeSilent()
{
    const NetSettings& settings = session_.active();
    const int64_t now = session_.now();
    std::vector<std::pair<int, std::string>> drops;
    for (std::size_t s = 1; s < peers_.size(); ++s) {
        PeerState& p = peers_[s];
        int64_t from = p.since;
        std::chrono::milliseconds limit = settings.answerLimit;
        const char* what = nullptr;
        switch (p.phase) {
        case PeerPhase::Greeting:
            limit = settings.nameLimit;
            what = "no name";
            break;
        case PeerPhase::Asked:
            what = "no answer to the start request";
            break;
        case PeerPhase::Accepted:
            what = "no game ready";
            break;
        case PeerPhase::Racing:
            from = p.heard;
            what = "nothing while racing";
            break;
        default:
            continue;
        }
        if (now - from <= limit.count())
            continue;
        drops.emplace_back(static_cast<int>(s),
                           std::string("dropped: ") + what + " for " + std::to_string(limit.count()) + " ms");
        p.phase = PeerPhase::Absent;
    }
    return drops;
}

} // namespace engine
