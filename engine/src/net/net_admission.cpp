#include "net_admission.h"

#include "gate_follow.h"
#include "race_times.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace engine {

namespace {

bool validSlot(int s)
{
    return s >= 0 && s < NetSession::kSlots;
}

// A car state's stamp is its sender's network frame + 1. Each player's race
// frames start when its countdown has run: a state stamped s shows the car
// where the sender's lap pass of race frame s - kCountdownFrames finds it.
constexpr int64_t kCountdownFrames = kCountdownStart - kCountdownRacing;

// How far a finished report may stand from the host's count, in seconds: two
// frames. The frame of each crossing is the sender's own; where in that frame
// the line was crossed is worked out from the position and velocity the state
// carries, while the sender's lap pass uses its velocity after that frame's
// controls (up to a frame apart); and a joined player's clock may start a
// frame before its race, when the host's start overtakes its last game ready.
// Rounding to hundredths is within that.
constexpr double kFinishSlack = 2.0 / kFramesPerSecond + 0.001;

// How many seconds of frames a player's car state may run ahead of the
// host's clock: the lock-step lets each machine reach, a second ahead, where
// it expects the slowest one, give or take a round trip.
constexpr int64_t kLeadSeconds = 2;

// A copy of the gates of `from`, linked among themselves; `start` becomes the
// copy's start gate.
std::vector<std::unique_ptr<PathNode>> copyGates(const std::vector<std::unique_ptr<PathNode>>& from,
                                                 const PathNode* start, PathNode*& copiedStart)
{
    std::vector<std::unique_ptr<PathNode>> out;
    std::unordered_map<const PathNode*, PathNode*> copyOf;
    for (const auto& n : from) {
        out.push_back(std::make_unique<PathNode>(*n));
        copyOf[n.get()] = out.back().get();
    }
    const auto relink = [&](std::vector<PathNode*>& links) {
        std::erase_if(links, [&](PathNode* l) { return !copyOf.contains(l); });
        for (PathNode*& l : links)
            l = copyOf[l];
    };
    for (auto& n : out) {
        relink(n->next);
        relink(n->previous);
    }
    const auto it = copyOf.find(start);
    copiedStart = it == copyOf.end() ? nullptr : it->second;
    return out;
}

} // namespace

std::string nameKey(std::string_view name)
{
    // NFKC_Casefold: compatibility normalisation, case folding, and the
    // default-ignorable code points (the format characters among them)
    // removed, as ICU defines it. Text that is not UTF-8 prints byte by byte:
    // its bytes are its key.
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&error);
    std::vector<UChar> wide(name.size() + 1);
    int32_t wideLength = 0;
    if (U_SUCCESS(error))
        u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, name.data(),
                      static_cast<int32_t>(name.size()), &error);
    if (U_FAILURE(error))
        return std::string(name);
    const int32_t foldedLength = unorm2_normalize(fold, wide.data(), wideLength, nullptr, 0, &error);
    error = U_ZERO_ERROR;
    std::vector<UChar> folded(static_cast<std::size_t>(foldedLength) + 1);
    unorm2_normalize(fold, wide.data(), wideLength, folded.data(), static_cast<int32_t>(folded.size()),
                     &error);
    int32_t keyLength = 0;
    if (U_SUCCESS(error))
        u_strToUTF8(nullptr, 0, &keyLength, folded.data(), foldedLength, &error);
    error = U_ZERO_ERROR;
    std::string key(static_cast<std::size_t>(keyLength), '\0');
    u_strToUTF8(key.data(), keyLength + 1, nullptr, folded.data(), foldedLength, &error);
    return U_SUCCESS(error) ? key : std::string(name);
}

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
            if (to == PeerPhase::Racing) {
                p.laps = LapCounter{};
                resetCounter(startGate_, p.laps);
                p.lastStamp = 0;
            }
        }
    }
}

void NetAdmission::raceOn(const RaceWorld& world)
{
    for (PeerState& p : peers_)
        p.laps = LapCounter{}; // nothing points into the old copy
    gates_ = copyGates(world.pathNodes, world.startNode, startGate_);
    laps_ = world.trackLaps;
}

void NetAdmission::hostReady()
{
    if (hostReadyAt_ == -1)
        hostReadyAt_ = session_.now();
}

void NetAdmission::endRace()
{
    hostReadyAt_ = -1;
}

int64_t NetAdmission::hostFrame() const
{
    const int counter = session_.frameCounter();
    if (counter >= 0)
        return counter;
    return lastCounter_ + (session_.now() - lastCounterAt_) * session_.active().framesPerSecond / 1000;
}

void NetAdmission::follow(PeerState& p, const CarStateMessage& m)
{
    // A state of a stopped clock, or one followed already, moves nothing; nor
    // does one of the countdown, when cars stand still.
    if (m.stamp == 0 || m.stamp <= p.lastStamp)
        return;
    p.lastStamp = m.stamp;
    const int64_t frame = static_cast<int64_t>(m.stamp) - kCountdownFrames;
    if (frame < 0)
        return;
    followGates(startGate_, laps_, p.laps, Vec2{m.x, m.y}, Vec2{m.vx, m.vy},
                static_cast<double>(frame) / kFramesPerSecond);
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
    // What moves a player reaches every player, or nobody. A chat line moves
    // nobody: it may go to one player, and the host reads it too.
    const bool onePlayer = address >= 1 && address <= static_cast<uint32_t>(NetSession::kSlots);
    if (address != 0 && !(kind == MessageKind::Chat && onePlayer)) {
        const std::string to = address == 1 ? std::string("the host")
                               : address <= static_cast<uint32_t>(NetSession::kSlots)
                                   ? "slot " + std::to_string(address - 1)
                                   : "nobody (address " + std::to_string(address) + ")";
        return std::string("refused ") + describe(kind) + " addressed to " + to +
               " only: it goes to everyone";
    }
    if (kind == MessageKind::CarState && p.phase == PeerPhase::Racing) {
        // A state from further on than the lock-step lets anyone run.
        const uint32_t stamp = m.as<CarStateMessage>().stamp;
        const int64_t host = hostFrame();
        if (static_cast<int64_t>(stamp) - 1 > host + kLeadSeconds * session_.active().framesPerSecond)
            return "refused a car state of its frame " + std::to_string(static_cast<int64_t>(stamp) - 1) +
                   ": the host's clock is at " + std::to_string(host);
        return {};
    }
    if (kind == MessageKind::Finished) {
        // Taken only as the host counted the laps of its car: the race's
        // laps done, the time of the last crossing, the best lap among them.
        const auto& f = m.as<FinishedMessage>();
        const LapCounter& c = p.laps;
        char line[200];
        if (!c.finished || c.lapTimes.empty() || c.bestLap < 0) {
            std::snprintf(line, sizeof line, "refused a finished report: its car has done %zu of %d laps",
                          c.lapTimes.size(), laps_);
            return line;
        }
        const double best = c.lapTimes[static_cast<std::size_t>(c.bestLap)];
        if (std::fabs(f.raceTime - c.lapStartTime) > kFinishSlack) {
            std::snprintf(line, sizeof line,
                          "refused a finished report: a time of %.2f s, where its car finished in %.2f s",
                          f.raceTime, c.lapStartTime);
            return line;
        }
        if (std::fabs(f.bestLap - best) > kFinishSlack) {
            std::snprintf(line, sizeof line,
                          "refused a finished report: a best lap of %.2f s, where its best lap took %.2f s",
                          f.bestLap, best);
            return line;
        }
        return {};
    }
    if (kind != MessageKind::ClientInfo)
        return {};
    const std::string& name = m.as<ClientInfoMessage>().name;
    const std::string key = nameKey(name);
    const char* why = nullptr;
    if (name.empty())
        why = "it is empty";
    else if (key.empty())
        why = "it prints as nothing";
    else if (name.size() > kMostNameBytes)
        why = "it does not fit the host's copy of a record";
    else if (name.find(": ") != std::string::npos)
        why = "chat lines could not tell it apart (it holds \": \")";
    else if (key == nameKey(hostName))
        why = "the host has it";
    for (std::size_t s = 1; !why && s < peers_.size(); ++s) {
        if (static_cast<int>(s) != slot && peers_[s].phase != PeerPhase::Absent && !peers_[s].name.empty() &&
            nameKey(peers_[s].name) == key)
            why = "another player has it";
    }
    // A long name is shown by its beginning: the line must fit a chat line.
    constexpr std::size_t kShown = 64;
    const std::string shown =
        printableName(std::string_view(name).substr(0, kShown)) + (name.size() > kShown ? "..." : "");
    return why ? "refused the name \"" + shown + "\": " + why : std::string();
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
        // Only what it may send shows a player is still there; while racing,
        // only what the race takes (a chat line is no racing).
        const int64_t now = session_.now();
        if (!(p.phase == PeerPhase::Racing && m.kind == MessageKind::Chat))
            p.heard = now;
        if (const int counter = session_.frameCounter(); counter >= 0) {
            lastCounter_ = counter;
            lastCounterAt_ = now;
        }
        if (m.kind == MessageKind::CarState && p.phase == PeerPhase::Racing)
            follow(p, m.as<CarStateMessage>());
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
            // It can send its game ready once the host has shown its own.
            if (hostReadyAt_ == -1)
                continue;
            from = std::max(from, hostReadyAt_);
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
