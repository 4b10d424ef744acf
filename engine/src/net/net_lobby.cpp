#include "net_lobby.h"

#include "conventions.h"
#include "laps.h"
#include "net_lockstep.h"
#include "profile_store.h"
#include "race_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

bool validSlot(int s)
{
    return s >= 0 && s < NetSession::kSlots;
}

std::size_t indexOrThrow(double i, std::size_t count)
{
    const auto index = toIndex(i, count);
    if (!index)
        throwOutOfRange();
    return *index;
}

// Frames per second of the lock-step clock from the setting PD_NET_FRAME_RATE
// (1 to 1000); none when it is not set or not such a number. Races between
// test programs run faster with it; the race's own times count frames.
std::optional<int> frameRateSetting()
{
    const char* text = std::getenv("PD_NET_FRAME_RATE");
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 1 || v > 1000)
        return std::nullopt;
    return static_cast<int>(v);
}

// A name from the network fit for a terminal: printable ASCII stays, every
// other byte becomes \xNN.
std::string printable(std::string_view text)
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

} // namespace

NetLobby::NetLobby(Engine& e) : e_(e), session_(e.state<NetSession>())
{
    if (const auto rate = frameRateSetting())
        session_.settings.framesPerSecond = *rate;
    session_.attachEvents(this);
    e.addDestructStep(kDestructNetworkRace, [this] { endRace(); });
}

NetLobby::~NetLobby()
{
    // No session thread may call in once the lobby is gone.
    session_.teardown();
    session_.detachEvents(this);
}

NetSession& netSession(Engine& e)
{
    return netLobby(e).session();
}

NetLobby& netLobby(Engine& e)
{
    return e.state<NetLobby>();
}

void netRaceExchange(Engine& e)
{
    netLobby(e).raceExchange();
}

// ---------------------------------------------------------------- client list

NetLobby::Snapshot NetLobby::snapshotLocked()
{
    ownLocked();
    return Snapshot{session_.clientListLocked(), records_, session_.ownSlot()};
}

void NetLobby::clientListLock()
{
    Lock lock(session_.clientListLock());
    snapshot_ = snapshotLocked();
}

void NetLobby::clientListUnlock()
{
    snapshot_.reset();
}

int NetLobby::clientListSize()
{
    if (snapshot_)
        return static_cast<int>(snapshot_->slots.size());
    Lock lock(session_.clientListLock());
    return static_cast<int>(session_.clientListLocked().size());
}

std::string NetLobby::clientListName(double i)
{
    Lock lock(session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].name;
}

int NetLobby::clientListCar(double i)
{
    Lock lock(session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].car;
}

bool NetLobby::clientListReady(double i)
{
    Lock lock(session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].ready;
}

bool NetLobby::clientListMe(double i)
{
    Lock lock(session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.slots[indexOrThrow(i, view.slots.size())] == view.ownSlot;
}

// ---------------------------------------------------------------- own record

LobbyClient* NetLobby::ownLocked()
{
    const int own = session_.ownSlot();
    if (own == -1)
        return nullptr;
    LobbyClient& r = records_[static_cast<std::size_t>(own)];
    // A joined player learns its slot a moment before it hears itself
    // announced; the record starts from the template either way.
    if (session_.mode() == NetSession::kJoined && filledSlot_ != own) {
        r = template_;
        filledSlot_ = own;
    }
    return &r;
}

std::optional<std::vector<uint8_t>> NetLobby::ownInfoLocked()
{
    const LobbyClient* own = ownLocked();
    if (!own)
        return std::nullopt;
    const LobbyClient& r = *own;
    // The host always describes slot 0; a player describes itself.
    const auto described = session_.mode() == NetSession::kHosting ? std::optional<int>(0) : std::nullopt;
    return encodeClientInfo(described, r.car, r.ready, r.name);
}

bool NetLobby::sendOwnInfo()
{
    std::optional<std::vector<uint8_t>> info;
    {
        Lock lock(session_.clientListLock());
        info = ownInfoLocked();
    }
    return !info || session_.sendData(-1, *info);
}

bool NetLobby::clientGetReady()
{
    Lock lock(session_.clientListLock());
    const LobbyClient* own = ownLocked();
    return own && own->ready;
}

void NetLobby::clientSetCar(int car)
{
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        if (!own)
            return;
        own->car = car;
    }
    sendOwnInfo();
}

void NetLobby::clientSetReady(bool ready)
{
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        if (!own)
            return;
        own->ready = ready;
    }
    sendOwnInfo();
}

// ---------------------------------------------------------------- chat and track

bool NetLobby::chatSend(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    const bool sent = session_.sendData(-1, encodeChat(text));
    std::optional<std::string> name;
    {
        Lock lock(session_.clientListLock());
        if (const LobbyClient* own = ownLocked())
            name = own->name;
    }
    if (name)
        chat_.push_back(*name + ": " + std::string(text));
    return sent;
}

std::string NetLobby::chatReceive()
{
    if (chat_.empty())
        return {};
    std::string line = std::move(chat_.front());
    chat_.pop_front();
    return line;
}

bool NetLobby::trackNew()
{
    return std::exchange(trackNew_, false);
}

int NetLobby::trackGet(double i)
{
    const std::size_t index = indexOrThrow(i, 4);
    Lock lock(session_.clientListLock());
    return track_[index];
}

void NetLobby::trackSet(const TrackSelection& track)
{
    {
        Lock lock(session_.clientListLock());
        if (track == track_)
            return;
        track_ = track;
    }
    session_.sendData(-1, encodeTrack(track));
}

TrackSelection NetLobby::track()
{
    Lock lock(session_.clientListLock());
    return track_;
}

// ---------------------------------------------------------------- start

void NetLobby::startGame()
{
    if (session_.mode() != NetSession::kHosting)
        return;
    // Players who connect from now on are refused.
    session_.closeListener();
    std::vector<uint8_t> request;
    {
        Lock lock(session_.clientListLock());
        records_[0].startReady = true;
        fixFinalClientsLocked(session_.clientListLocked());
        request = encodeStartRequest(finalClients_);
        movePlayersLocked({PeerPhase::Lobby, PeerPhase::Asked, PeerPhase::Accepted, PeerPhase::Ready,
                           PeerPhase::Racing, PeerPhase::Done},
                          PeerPhase::Asked);
    }
    session_.sendData(-1, request);
}

bool NetLobby::startReady()
{
    Lock lock(session_.clientListLock());
    const LobbyClient* own = ownLocked();
    return own && own->startReady;
}

bool NetLobby::startReadyAll()
{
    Lock lock(session_.clientListLock());
    return allStartReadyLocked();
}

bool NetLobby::allStartReadyLocked()
{
    if (!ownLocked())
        return false;
    const auto& list = session_.clientListLocked();
    return std::all_of(list.begin(), list.end(), [&](int s) {
        const LobbyClient& r = records_[static_cast<std::size_t>(s)];
        return r.startReady || r.raceStatus == kGaveUp;
    });
}

void NetLobby::startReadyReset()
{
    Lock lock(session_.clientListLock());
    for (auto& r : records_) {
        r.startReady = false;
        r.ready = false;
    }
}

// ---------------------------------------------------------------- results

std::vector<int> NetLobby::finalClients()
{
    Lock lock(session_.clientListLock());
    return finalClients_;
}

int NetLobby::finalSlot(double i)
{
    Lock lock(session_.clientListLock());
    return finalClients_[indexOrThrow(i, finalClients_.size())];
}

int NetLobby::finalClientsNumb()
{
    Lock lock(session_.clientListLock());
    return static_cast<int>(finalClients_.size());
}

bool NetLobby::finalClientsMe(double i)
{
    return finalSlot(i) == session_.ownSlot();
}

int NetLobby::finalClientsCar(double i)
{
    Lock lock(session_.clientListLock());
    return finalCars_[indexOrThrow(i, finalCars_.size())];
}

void NetLobby::fixFinalClientsLocked(std::vector<int> slots)
{
    finalClients_ = std::move(slots);
    finalCars_.clear();
    for (int slot : finalClients_)
        finalCars_.push_back(validSlot(slot) ? records_[static_cast<std::size_t>(slot)].car : 0);
}

std::string NetLobby::finalClientsName(double i)
{
    Lock lock(session_.clientListLock());
    return records_[static_cast<std::size_t>(finalSlot(i))].name;
}

int NetLobby::finalClientsStat(double i)
{
    Lock lock(session_.clientListLock());
    const int slot = finalSlot(i);
    const auto& list = session_.clientListLocked();
    if (std::find(list.begin(), list.end(), slot) == list.end())
        return kLeft;
    return records_[static_cast<std::size_t>(slot)].raceStatus;
}

int NetLobby::finalClientsPosition(double place)
{
    const auto wanted = toInt(place);
    if (!wanted)
        return 0;
    const std::vector<int> slots = finalClients();
    const int own = session_.ownSlot();
    const RaceWorld& world = e_.state<RaceWorld>();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const LapCounter* c = world.remoteCars[static_cast<std::size_t>(slots[i])];
        if (slots[i] == own || !c)
            c = world.followedCounter;
        if (c && c->place == *wanted)
            return static_cast<int>(i);
    }
    return 0;
}

double NetLobby::finalClientsRaceTime(double i)
{
    Lock lock(session_.clientListLock());
    return records_[static_cast<std::size_t>(finalSlot(i))].raceTime;
}

double NetLobby::finalClientsBestLap(double i)
{
    Lock lock(session_.clientListLock());
    return records_[static_cast<std::size_t>(finalSlot(i))].bestLap;
}

void NetLobby::startWhenAllReady()
{
    {
        Lock lock(session_.clientListLock());
        if (!allStartReadyLocked())
            return;
        awaitingStart_ = false;
        for (auto& r : records_)
            r.startReady = false;
        movePlayersLocked({PeerPhase::Ready}, PeerPhase::Racing);
    }
    e_.state<RaceWorld>().flags.started = 1;
    session_.startLockStep();
}

bool NetLobby::gameReady()
{
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        if (!own)
            return false;
        own->startReady = true;
    }
    awaitingStart_ = true;
    const bool sent = session_.sendData(-1, std::vector<uint8_t>{kMessageGameReady});
    // The own message completes the set here as it does everywhere else.
    startWhenAllReady();
    return sent;
}

bool NetLobby::gameGiveUp()
{
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        if (!own)
            return false;
        own->raceStatus = kGaveUp;
    }
    session_.sendData(-1, std::vector<uint8_t>{kMessageGiveUp});
    return true;
}

bool NetLobby::gameEnded()
{
    {
        Lock lock(session_.clientListLock());
        const LobbyClient* own = ownLocked();
        if (own && own->raceStatus == kGaveUp)
            return true;
    }
    return gameEndedContinue();
}

bool NetLobby::gameEndedContinue()
{
    {
        Lock lock(session_.clientListLock());
        const auto& list = session_.clientListLocked();
        const auto count = static_cast<std::ptrdiff_t>(list.size());
        const auto done = std::count_if(list.begin(), list.end(), [&](int s) {
            return records_[static_cast<std::size_t>(s)].raceStatus != kRacing;
        });
        if (count >= 2 && done + 1 < count)
            return false;
    }
    if (session_.mode() == NetSession::kHosting && session_.frameCounter() != -1) {
        session_.stopLockStep();
        session_.broadcastControl(kControlStop);
    }
    return true;
}

void NetLobby::endRace()
{
    e_.state<RaceWorld>().remoteCars = {};
    {
        Lock lock(session_.clientListLock());
        for (auto& r : records_) {
            r.raceStatus = kRacing;
            r.raceTime = 0;
            r.bestLap = 0;
            r.startReady = false;
        }
        finalClients_.clear();
        finalCars_.clear();
        awaitingStart_ = false;
        movePlayersLocked(
            {PeerPhase::Asked, PeerPhase::Accepted, PeerPhase::Ready, PeerPhase::Racing, PeerPhase::Done},
            PeerPhase::Lobby);
    }
    if (session_.mode() == NetSession::kHosting && session_.frameCounter() != -1) {
        session_.stopLockStep();
        session_.broadcastControl(kControlStop);
    }
}

LobbyClient NetLobby::record(int slot)
{
    Lock lock(session_.clientListLock());
    return validSlot(slot) ? records_[static_cast<std::size_t>(slot)] : LobbyClient{};
}

// ---------------------------------------------------------------- race frames

void NetLobby::raceExchange()
{
    if (session_.mode() == NetSession::kNoSession)
        return;
    sendOwnState();
    update(false);
    lockStepWait(session_, waitLimit);
}

int NetLobby::update(bool menu)
{
    dropSilent();
    const int taken = session_.networkUpdate(menu);
    // Someone left: the others may be all that was waited for.
    if (recheckStart_.exchange(false) && awaitingStart_)
        startWhenAllReady();
    return taken;
}

// ---------------------------------------------------------------- who may send what

PeerPhase NetLobby::phase(int slot)
{
    Lock lock(session_.clientListLock());
    return validSlot(slot) ? peers_[static_cast<std::size_t>(slot)].phase : PeerPhase::Absent;
}

void NetLobby::movePlayersLocked(std::initializer_list<PeerPhase> from, PeerPhase to)
{
    const int64_t now = session_.now();
    for (PeerState& p : peers_) {
        if (std::find(from.begin(), from.end(), p.phase) != from.end() && p.phase != to) {
            p.phase = to;
            p.since = now;
            p.heard = now;
        }
    }
}

std::string NetLobby::refusalLocked(int slot, MessageKind kind, std::span<const uint8_t> payload,
                                    uint32_t address)
{
    const PeerState& p = peers_[static_cast<std::size_t>(slot)];
    if (kind == MessageKind::Malformed)
        return "refused a message of type " + std::to_string(payload.empty() ? -1 : payload[0]) +
               " that does not read";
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
        // for the player (its car states) must cover it, give or take a
        // second.
        const double time = decodeFinished(payload)->raceTime;
        const double covered = static_cast<double>(p.raceFrames + kFramesPerSecond);
        if (time * kFramesPerSecond > covered) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "refused a finished report: a time of %.2f s after %d frames of the race", time,
                          p.raceFrames);
            return line;
        }
        return {};
    }
    if (kind != MessageKind::ClientInfo)
        return {};
    const std::string name = decodeClientInfo(payload, false)->name;
    const char* why = nullptr;
    if (name.empty())
        why = "it is empty";
    else if (name.find(": ") != std::string::npos)
        why = "chat lines could not tell it apart (it holds \": \")";
    else if (name == records_[0].name)
        why = "the host has it";
    for (std::size_t s = 1; !why && s < peers_.size(); ++s) {
        if (static_cast<int>(s) != slot && peers_[s].phase != PeerPhase::Absent && peers_[s].name == name)
            why = "another player has it";
    }
    return why ? "refused the name \"" + printable(name) + "\": " + why : std::string();
}

bool NetLobby::admit(int slot, std::span<const uint8_t> payload, uint32_t address)
{
    if (!validSlot(slot))
        return false;
    const bool hosting = session_.mode() == NetSession::kHosting;
    const MessageKind kind = messageKind(payload, !hosting && slot == 0);
    std::string refusal;
    bool nameRefused = false;
    {
        Lock lock(session_.clientListLock());
        PeerState& p = peers_[static_cast<std::size_t>(slot)];
        if (!hosting) {
            // The host checked what it relays; what only the host sends must
            // come from it.
            const bool host = slot == 0;
            if ((host ? hostMessages() : anyGuestMessages()) & bit(kind))
                return true;
            refusal = kind == MessageKind::Malformed ? std::string("refused a message that does not read")
                      : host ? std::string("refused ") + describe(kind) + ": the host does not send it"
                             : std::string("refused ") + describe(kind) + ": only the host sends it";
        } else {
            if (p.phase == PeerPhase::Absent)
                return false; // on its way out
            refusal = refusalLocked(slot, kind, payload, address);
            if (refusal.empty()) {
                // Only what it may send shows a player is still there.
                const int64_t now = session_.now();
                p.heard = now;
                // A player sends its car state once a race frame.
                if (kind == MessageKind::CarState && p.phase != PeerPhase::Done)
                    ++p.raceFrames;
                if (kind == MessageKind::ClientInfo)
                    p.name = decodeClientInfo(payload, false)->name;
                if (kind == MessageKind::StartRefuse)
                    movePlayersLocked({PeerPhase::Asked, PeerPhase::Accepted}, PeerPhase::Lobby);
                const PeerPhase next = phaseAfter(p.phase, kind);
                if (next != p.phase) {
                    p.phase = next;
                    p.since = now;
                }
                return true;
            }
            // A newcomer whose name is refused is told why and goes: it has
            // no other name to offer.
            nameRefused = kind == MessageKind::ClientInfo && p.phase == PeerPhase::Greeting;
            if (nameRefused)
                p.phase = PeerPhase::Absent;
        }
        // Each kind is named once per player: a flood of them is not.
        if (!nameRefused && (p.named & bit(kind)))
            return false;
        p.named |= bit(kind);
    }
    session_.report(slot, refusal);
    if (nameRefused) {
        session_.sendData(slot, encodeChat(refusal));
        session_.finishSlot(slot);
    }
    return false;
}

std::string NetLobby::peerName(int slot)
{
    if (!validSlot(slot))
        return {};
    Lock lock(session_.clientListLock());
    const auto s = static_cast<std::size_t>(slot);
    return printable(peers_[s].name.empty() ? records_[s].name : peers_[s].name);
}

void NetLobby::dropSilent()
{
    if (session_.mode() != NetSession::kHosting)
        return;
    const NetSettings& settings = session_.active();
    const int64_t now = session_.now();
    std::vector<std::pair<int, std::string>> drops;
    {
        Lock lock(session_.clientListLock());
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
            drops.emplace_back(static_cast<int>(s), std::string("dropped: ") + what + " for " +
                                                        std::to_string(limit.count()) + " ms");
            // What it still sends until its connection ends goes nowhere.
            p.phase = PeerPhase::Absent;
        }
    }
    for (const auto& [slot, why] : drops) {
        session_.report(slot, why);
        session_.dropSlot(slot);
    }
}

void NetLobby::sendOwnState()
{
    RaceWorld& world = e_.state<RaceWorld>();
    if (world.flags.started) {
        if (const auto car = toIndex(world.car_follow, world.cars.size()))
            session_.sendData(-1, encodeCarState(carStateOf(*world.cars[*car], session_.frameCounter())));
    }

    // The finished report goes out once: it changes the own status.
    const LapCounter* c = world.followedCounter;
    if (!c || !c->finished || world.flags.newLapTimer != 0)
        return;
    FinishedMessage m;
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        if (!own || own->raceStatus != kRacing)
            return;
        LobbyClient& r = *own;
        m.raceTime = c->lapStartTime;
        if (c->bestLap >= 0 && static_cast<std::size_t>(c->bestLap) < c->lapTimes.size())
            m.bestLap = c->lapTimes[static_cast<std::size_t>(c->bestLap)];
        r.raceTime = m.raceTime;
        r.bestLap = m.bestLap;
        r.raceStatus = kFinished;
    }
    session_.sendData(-1, encodeFinished(m));
}

// ---------------------------------------------------------------- session events

void NetLobby::hostStarting(int car)
{
    const std::string name = e_.state<ProfileStore>().name;
    Lock lock(session_.clientListLock());
    LobbyClient& r = records_[0];
    r.name = name;
    r.car = car;
    r.ready = false;
}

void NetLobby::joinStarting(int car)
{
    const std::string name = e_.state<ProfileStore>().name;
    Lock lock(session_.clientListLock());
    template_ = LobbyClient{};
    template_.name = name;
    template_.car = car;
    if (session_.mode() == NetSession::kNoSession)
        filledSlot_ = -1;
}

bool NetLobby::joinDone()
{
    // The own slot is not known yet: the template describes the player.
    std::vector<uint8_t> info;
    {
        Lock lock(session_.clientListLock());
        info = encodeClientInfo(std::nullopt, template_.car, template_.ready, template_.name);
    }
    return session_.sendData(-1, info);
}

void NetLobby::closing()
{
    awaitingStart_ = false;
    Lock lock(session_.clientListLock());
    for (auto& r : records_)
        r.startReady = false;
}

void NetLobby::slotJoined(int slot)
{
    // The session holds the peer-list, listen and client-list locks.
    Lock lock(session_.clientListLock());
    if (!validSlot(slot))
        return;
    const auto joined = static_cast<std::size_t>(slot);
    if (session_.mode() == NetSession::kHosting) {
        // A clean slot: nothing of an earlier player in it carries over.
        records_[joined] = LobbyClient{};
        const int64_t now = session_.now();
        peers_[joined] = PeerState{PeerPhase::Greeting, now, now, {}, 0};
        // The newcomer hears of everyone present and of the chosen track.
        for (int c : session_.clientListLocked()) {
            if (c == slot)
                continue;
            const LobbyClient& r = records_[static_cast<std::size_t>(c)];
            session_.sendData(slot, encodeClientInfo(c, r.car, r.ready, r.name));
        }
        session_.sendData(slot, encodeTrack(track_));
    } else if (slot == session_.ownSlot()) {
        ownLocked();
    } else {
        peers_[joined] = PeerState{};
        // Announced after this player was welcomed: a new player takes the
        // slot. (The welcome announces those present, whose records came
        // before it.)
        const auto& list = session_.clientListLocked();
        if (slot != 0 && std::find(list.begin(), list.end(), session_.ownSlot()) != list.end())
            records_[joined] = LobbyClient{};
    }
}

void NetLobby::slotLeft(int slot)
{
    if (!validSlot(slot))
        return;
    {
        Lock lock(session_.clientListLock());
        records_[static_cast<std::size_t>(slot)].car = 0;
        records_[static_cast<std::size_t>(slot)].ready = false;
        peers_[static_cast<std::size_t>(slot)] = PeerState{};
    }
    recheckStart_.store(true);
}

void NetLobby::message(int slot, std::span<const uint8_t> payload)
{
    if (!validSlot(slot) || payload.empty())
        return;
    switch (payload[0]) {
    case kMessageClientInfo:
        onClientInfo(slot, payload);
        break;
    case kMessageChat:
        onChat(slot, payload);
        break;
    case kMessageTrack:
        onTrack(payload);
        break;
    case kMessageStart:
        onStart(slot, payload);
        break;
    case kMessageGameReady:
        onGameReady(slot);
        break;
    case kMessageGiveUp: {
        {
            Lock lock(session_.clientListLock());
            records_[static_cast<std::size_t>(slot)].raceStatus = kGaveUp;
        }
        // Nobody waits for it to load any more.
        if (awaitingStart_)
            startWhenAllReady();
        break;
    }
    case kMessageFinished:
        if (const auto m = decodeFinished(payload)) {
            Lock lock(session_.clientListLock());
            LobbyClient& r = records_[static_cast<std::size_t>(slot)];
            r.raceTime = m->raceTime;
            r.raceStatus = kFinished;
            r.bestLap = m->bestLap;
        }
        break;
    default:
        break;
    }
}

void NetLobby::carState(int slot, std::span<const uint8_t> payload)
{
    applyCarState(e_.state<RaceWorld>(), session_.frameCounter(), slot, payload);
}

void NetLobby::onClientInfo(int from, std::span<const uint8_t> payload)
{
    // Only the host names the slot it describes; anyone else describes itself.
    const auto m = decodeClientInfo(payload, from == 0);
    if (!m)
        return;
    const int described = from == 0 ? m->slot : from;
    std::optional<std::vector<uint8_t>> info;
    {
        Lock lock(session_.clientListLock());
        LobbyClient& r = records_[static_cast<std::size_t>(described)];
        const bool carChanged = r.car != m->car;
        r.name = m->name;
        r.car = m->car;
        r.ready = m->ready;
        // After anyone changes car, everyone confirms again.
        if (carChanged) {
            if (LobbyClient* own = ownLocked()) {
                own->ready = false;
                info = ownInfoLocked();
            }
        }
    }
    if (info)
        session_.sendData(-1, *info);
}

void NetLobby::onChat(int from, std::span<const uint8_t> payload)
{
    const auto text = decodeChat(payload);
    if (!text)
        return;
    std::string name;
    {
        Lock lock(session_.clientListLock());
        name = records_[static_cast<std::size_t>(from)].name;
    }
    chat_.push_back(name + ": " + *text);
}

void NetLobby::onTrack(std::span<const uint8_t> payload)
{
    const auto t = decodeTrack(payload);
    if (!t)
        return;
    {
        Lock lock(session_.clientListLock());
        track_ = *t;
        if (LobbyClient* own = ownLocked())
            own->ready = false;
    }
    trackNew_ = true;
    sendOwnInfo();
}

void NetLobby::onStart(int from, std::span<const uint8_t> payload)
{
    const auto m = decodeStart(payload);
    if (!m)
        return;
    switch (m->code) {
    case kStartRequest: {
        // Only the host starts a game.
        if (from != 0)
            return;
        bool accept = false;
        {
            Lock lock(session_.clientListLock());
            LobbyClient* own = ownLocked();
            if (own && own->ready) {
                records_[0].startReady = true;
                own->startReady = true;
                fixFinalClientsLocked(m->slots);
                accept = true;
            }
        }
        session_.sendData(-1, encodeStartAnswer(accept ? kStartAccept : kStartRefuse));
        break;
    }
    case kStartAccept: {
        Lock lock(session_.clientListLock());
        records_[static_cast<std::size_t>(from)].startReady = true;
        break;
    }
    case kStartRefuse: {
        {
            Lock lock(session_.clientListLock());
            for (auto& r : records_)
                r.startReady = false;
            // It was not ready: asked again, it would refuse again.
            records_[static_cast<std::size_t>(from)].ready = false;
        }
        // Players may join again.
        if (session_.mode() == NetSession::kHosting)
            session_.openListener(-1);
        break;
    }
    default:
        break;
    }
}

void NetLobby::onGameReady(int from)
{
    {
        Lock lock(session_.clientListLock());
        records_[static_cast<std::size_t>(from)].startReady = true;
    }
    startWhenAllReady();
}

} // namespace engine
