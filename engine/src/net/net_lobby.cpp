/*
 * Runs the lobby on top of the network session: a record for each slot (name, car, readiness, race
 * result), the chat queue, the chosen track and the final list of racers. The session calls in
 * through the attached events (slots joining and leaving, admitted messages, car states), and
 * scripts call in through NetLobbyViews and the public methods. A start goes in order: the host's
 * startGame sends the request, each player answers, each sends game ready, and startWhenAllReady
 * starts lock-step once every listed player is game ready or gave up. Records, track, final lists
 * and admission are used under the session's client-list lock, and most sends happen after it is
 * released.
 */
#include "net_lobby.h"

#include "conventions.h"
#include "net_lockstep.h"
#include "profile_store.h"
#include "race_times.h"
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

// A script index is a double; toIndex accepts it only when it names an element below `count`, and
// anything else throws out of range.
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
    // The first character must be a digit, which refuses a sign or leading space that strtol would
    // skip.
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be the number: "60x", "0" and "1001" all give none.
    if (*end != '\0' || v < 1 || v > 1000)
        return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

NetLobby::NetLobby(Engine& e)
    : e_(e), session_(e.state<NetSession>()), admission_(session_), exchange_(e.state<RaceWorld>(), session_)
{
    if (const auto rate = frameRateSetting())
        session_.settings.framesPerSecond = *rate;
    // From here on the session delivers joins, leaves and messages to this lobby.
    session_.attachEvents(this);
    // An engine teardown ends any race, so lock-step is stopped and the records are reset before
    // the engine goes away.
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

// ---------------------------------------------------------------- script views

NetLobbyViews::Snapshot NetLobbyViews::snapshotLocked()
{
    // ownLocked runs first, so a joined player's own record has been filled from the template
    // before the records go into the snapshot.
    lobby_.ownLocked();
    return Snapshot{lobby_.session_.clientListLocked(), lobby_.records_, lobby_.session_.ownSlot()};
}

void NetLobbyViews::clientListLock()
{
    // The lock is held only while the snapshot is taken; the per-index calls that follow read that
    // one view until clientListUnlock drops it.
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    snapshot_ = snapshotLocked();
}

void NetLobbyViews::clientListUnlock()
{
    snapshot_.reset();
}

int NetLobbyViews::clientListSize()
{
    if (snapshot_)
        return static_cast<int>(snapshot_->slots.size());
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return static_cast<int>(lobby_.session_.clientListLocked().size());
}

std::string NetLobbyViews::clientListName(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    // Without a snapshot taken by clientListLock, a fresh one is built for this call alone. The
    // index is checked against the list, and the slot found there indexes the records.
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].name;
}

int NetLobbyViews::clientListCar(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].car;
}

bool NetLobbyViews::clientListReady(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.records[view.slots[indexOrThrow(i, view.slots.size())]].ready;
}

bool NetLobbyViews::clientListMe(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    const Snapshot& view = snapshot_ ? *snapshot_ : snapshotLocked();
    return view.slots[indexOrThrow(i, view.slots.size())] == view.ownSlot;
}

int NetLobbyViews::trackGet(double i)
{
    // The index is checked against 4 before the lock is taken, so a bad index throws without
    // locking.
    const std::size_t index = indexOrThrow(i, 4);
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.track_[index];
}

int NetLobbyViews::finalSlot(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.finalClients_[indexOrThrow(i, lobby_.finalClients_.size())];
}

int NetLobbyViews::finalClientsNumb()
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return static_cast<int>(lobby_.finalClients_.size());
}

bool NetLobbyViews::finalClientsMe(double i)
{
    // finalSlot takes the lock itself; only the comparison with the own slot is made outside it.
    return finalSlot(i) == lobby_.session_.ownSlot();
}

int NetLobbyViews::finalClientsCar(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.finalCars_[indexOrThrow(i, lobby_.finalCars_.size())];
}

std::string NetLobbyViews::finalClientsName(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.records_[static_cast<std::size_t>(finalSlot(i))].name;
}

int NetLobbyViews::finalClientsStat(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    const int slot = finalSlot(i);
    const auto& list = lobby_.session_.clientListLocked();
    // A racer from the final list who is no longer in the client list reports kLeft, not its last
    // race status.
    if (std::find(list.begin(), list.end(), slot) == list.end())
        return kLeft;
    return lobby_.records_[static_cast<std::size_t>(slot)].raceStatus;
}

int NetLobbyViews::finalClientsPosition(double place)
{
    const auto wanted = toInt(place);
    if (!wanted)
        return 0;
    // Gives the position in the final list of the racer at place `wanted`, and 0 when none is. For
    // example, with final slots {0, 2, 3} and slot 3's counter at place 1, asking for place 1
    // gives 2.
    const std::vector<int> slots = lobby_.finalClients();
    const int own = lobby_.session_.ownSlot();
    const RaceWorld& world = lobby_.e_.state<RaceWorld>();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const LapCounter* c = world.remoteCars[static_cast<std::size_t>(slots[i])];
        // The own car, and any slot without a remote counter, is read from the followed counter.
        if (slots[i] == own || !c)
            c = world.followedCounter;
        if (c && c->place == *wanted)
            return static_cast<int>(i);
    }
    return 0;
}

double NetLobbyViews::finalClientsRaceTime(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.records_[static_cast<std::size_t>(finalSlot(i))].raceTime;
}

double NetLobbyViews::finalClientsBestLap(double i)
{
    NetLobby::Lock lock(lobby_.session_.clientListLock());
    return lobby_.records_[static_cast<std::size_t>(finalSlot(i))].bestLap;
}

// ---------------------------------------------------------------- own record

LobbyClient* NetLobby::ownLocked()
{
    const int own = session_.ownSlot();
    // Own slot -1 means there is no own record yet, and each caller then does nothing.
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
    // The info is built under the lock and sent after it is released. With no own record nothing
    // is sent, and that counts as success.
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
        // The record changes first, then the new car goes out to everyone through sendOwnInfo.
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
    // Only the text before the first NUL is sent, so "hi\0x" goes out as "hi".
    text = text.substr(0, text.find('\0'));
    const bool sent = session_.sendData(-1, encodeChat(text));
    std::optional<std::string> name;
    {
        Lock lock(session_.clientListLock());
        if (const LobbyClient* own = ownLocked())
            name = own->name;
    }
    // The own line joins the local chat only once an own record exists, but the message is sent
    // either way.
    if (name)
        chat_.push_back(*name + ": " + std::string(text));
    return sent;
}

std::string NetLobby::chatReceive()
{
    // Lines come out oldest first; an empty queue gives "".
    if (chat_.empty())
        return {};
    std::string line = std::move(chat_.front());
    chat_.pop_front();
    return line;
}

bool NetLobby::trackNew()
{
    // Reading clears the flag that onTrack sets, so each received track reports true once.
    return std::exchange(trackNew_, false);
}

void NetLobby::trackSet(const TrackSelection& track)
{
    {
        Lock lock(session_.clientListLock());
        // Setting the same selection again sends nothing.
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
        // The host's own record counts as having accepted its own start.
        records_[0].startReady = true;
        // The racers and their cars are fixed now, from the players present when the start was
        // asked.
        fixFinalClientsLocked(session_.clientListLocked());
        request = encodeStartRequest(finalClients_);
        // Every player taking part in the session is put back to Asked, so admission now waits for
        // its answer to this request; absent slots stay absent.
        admission_.move({PeerPhase::Lobby, PeerPhase::Asked, PeerPhase::Accepted, PeerPhase::Ready,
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
    return allLocked(&LobbyClient::startReady);
}

bool NetLobby::allLocked(bool LobbyClient::*flag)
{
    // With no own record, the answer is false, not the vacuous true that all_of gives for an empty
    // list.
    if (!ownLocked())
        return false;
    const auto& list = session_.clientListLocked();
    return std::all_of(list.begin(), list.end(), [&](int s) {
        const LobbyClient& r = records_[static_cast<std::size_t>(s)];
        // A player who gave up is not waited for.
        return r.*flag || r.raceStatus == kGaveUp;
    });
}

void NetLobby::startReadyReset()
{
    Lock lock(session_.clientListLock());
    // Both flags are cleared for every record, the own one included, so each player must confirm
    // again.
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

void NetLobby::fixFinalClientsLocked(std::vector<int> slots)
{
    finalClients_ = std::move(slots);
    finalCars_.clear();
    for (int slot : finalClients_)
        finalCars_.push_back(validSlot(slot) ? records_[static_cast<std::size_t>(slot)].car : 0);
}

void NetLobby::startWhenAllReady()
{
    {
        Lock lock(session_.clientListLock());
        // This runs after every game ready, give-up and departure, and it returns while any listed
        // player is still loading.
        if (!allLocked(&LobbyClient::gameReady))
            return;
        awaitingStart_ = false;
        // The flags are cleared at once, so a later call cannot start the same race a second time.
        for (auto& r : records_)
            r.startReady = r.gameReady = false;
        // Admission follows each car along this race's gates, and only Ready players become
        // Racing.
        admission_.raceOn(e_.state<RaceWorld>());
        admission_.move({PeerPhase::Ready}, PeerPhase::Racing);
    }
    // The race flag and lock-step start once the lock has been released.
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
        own->startReady = own->gameReady = true;
        // Admission begins waiting for each accepted player's own game ready from this point.
        admission_.hostReady();
    }
    // This is set before the send, so a give-up or a departure seen meanwhile rechecks the start.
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
    // The give-up is reported as done even if the send fails.
    session_.sendData(-1, std::vector<uint8_t>{kMessageGiveUp});
    return true;
}

bool NetLobby::gameEnded()
{
    {
        Lock lock(session_.clientListLock());
        const LobbyClient* own = ownLocked();
        // A player who gave up leaves the race at once, whatever the others are doing.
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
        // The race goes on while more than one listed player still races. With 4 listed and 2
        // done, 2 + 1 < 4 keeps waiting; at 3 done it ends. With fewer than two listed, it ends at
        // once.
        if (count >= 2 && done + 1 < count)
            return false;
    }
    // A frame counter of -1 is taken to mean lock-step is not running, so the stop goes out only
    // once.
    if (session_.mode() == NetSession::kHosting && session_.frameCounter() != -1) {
        session_.stopLockStep();
        session_.broadcastControl(kControlStop);
    }
    return true;
}

void NetLobby::endRace()
{
    // The remote car counters are dropped before the records, outside the lock.
    e_.state<RaceWorld>().remoteCars = {};
    {
        Lock lock(session_.clientListLock());
        for (auto& r : records_) {
            r.raceStatus = kRacing;
            r.raceTime = 0;
            r.bestLap = 0;
            r.startReady = r.gameReady = false;
        }
        finalClients_.clear();
        finalCars_.clear();
        awaitingStart_ = false;
        admission_.endRace();
        // Players still in any race phase go back to Lobby; Absent slots stay as they are.
        admission_.move(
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
    // The record is returned by value; an invalid slot gives a default record.
    return validSlot(slot) ? records_[static_cast<std::size_t>(slot)] : LobbyClient{};
}

// ---------------------------------------------------------------- race frames

void NetLobby::raceExchange()
{
    if (session_.mode() == NetSession::kNoSession)
        return;
    // The own state goes out before the network is read, and the wait then gives the other cars up
    // to waitLimit to arrive.
    sendOwnState();
    update(false);
    exchange_.wait(waitLimit);
}

int NetLobby::update(bool menu)
{
    // Silent players are dropped before new units are taken in.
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
    return admission_.phase(slot);
}

std::optional<ReadMessage> NetLobby::admit(int slot, std::span<const uint8_t> payload, uint32_t address)
{
    if (!validSlot(slot))
        return std::nullopt;
    const bool hosting = session_.mode() == NetSession::kHosting;
    // Read once, here: the handlers take what is read.
    ReadMessage m = readMessage(payload, !hosting && slot == 0);
    if (!hosting) {
        // The host checked what it relays; what only the host sends must
        // come from it.
        const bool host = slot == 0;
        // A joined player passes anything whose kind the sender may send, and reports and drops
        // the rest.
        if ((host ? hostMessages() : anyGuestMessages()) & bit(m.kind))
            return m;
        session_.report(slot,
                        m.kind == MessageKind::Malformed ? std::string("refused a message that does not read")
                        : host ? std::string("refused ") + describe(m.kind) + ": the host does not send it"
                               : std::string("refused ") + describe(m.kind) + ": only the host sends it");
        return std::nullopt;
    }
    NetAdmission::Verdict v;
    {
        Lock lock(session_.clientListLock());
        // The host's name is read from record 0, so nobody else can take it.
        v = admission_.judge(slot, m, address, records_[0].name);
    }
    // A refusal may be silent: one already named for the player is not admitted, but nothing is
    // reported.
    if (!v.refusal.empty())
        session_.report(slot, v.refusal);
    if (v.tellAndDrop) {
        // The refused newcomer hears why in a chat line before its slot is finished.
        session_.sendData(slot, encodeChat(v.refusal));
        session_.finishSlot(slot);
    }
    if (!v.admitted)
        return std::nullopt;
    return m;
}

std::string NetLobby::peerName(int slot)
{
    if (!validSlot(slot))
        return {};
    Lock lock(session_.clientListLock());
    const std::string& admitted = admission_.name(slot);
    // Before its name is admitted, a slot falls back to the name in its record; either way, the
    // result is made printable.
    return printableName(admitted.empty() ? records_[static_cast<std::size_t>(slot)].name : admitted);
}

void NetLobby::dropSilent()
{
    if (session_.mode() != NetSession::kHosting)
        return;
    std::vector<std::pair<int, std::string>> drops;
    {
        // Admission marks each player absent under the lock; the report and the drop happen after
        // the lock is released.
        Lock lock(session_.clientListLock());
        drops = admission_.takeSilent();
    }
    for (const auto& [slot, why] : drops) {
        session_.report(slot, why);
        session_.dropSlot(slot);
    }
}

void NetLobby::sendOwnState()
{
    // The car state goes out on every exchange, whether or not the own car has finished.
    exchange_.sendCarState();
    // The finished report goes out once: it changes the own status.
    const auto m = exchange_.finish();
    if (!m)
        return;
    {
        Lock lock(session_.clientListLock());
        LobbyClient* own = ownLocked();
        // Only a player still racing records a finish, so a player who gave up sends no finish
        // report.
        if (!own || own->raceStatus != kRacing)
            return;
        own->raceTime = m->raceTime;
        own->bestLap = m->bestLap;
        own->raceStatus = kFinished;
    }
    session_.sendData(-1, encodeFinished(*m));
}

// ---------------------------------------------------------------- session events

void NetLobby::hostStarting(int car)
{
    // The profile name is read before the lock is taken.
    const std::string name = e_.state<ProfileStore>().name;
    Lock lock(session_.clientListLock());
    LobbyClient& r = records_[0];
    r.name = name;
    r.car = car;
    // The host starts unconfirmed in its own lobby.
    r.ready = false;
}

void NetLobby::joinStarting(int car)
{
    const std::string name = e_.state<ProfileStore>().name;
    Lock lock(session_.clientListLock());
    template_ = LobbyClient{};
    template_.name = name;
    template_.car = car;
    // Only outside a session is filledSlot_ reset, so that the next own slot is filled from this
    // template.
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
    // Cleared before the lock is taken, so no later update starts a race for a closed session.
    awaitingStart_ = false;
    Lock lock(session_.clientListLock());
    for (auto& r : records_)
        r.startReady = r.gameReady = false;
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
        admission_.joined(slot);
        // The newcomer hears of everyone present and of the chosen track.
        for (int c : session_.clientListLocked()) {
            if (c == slot)
                continue;
            const LobbyClient& r = records_[static_cast<std::size_t>(c)];
            // These sends are made while the lock is held.
            session_.sendData(slot, encodeClientInfo(c, r.car, r.ready, r.name));
        }
        session_.sendData(slot, encodeTrack(track_));
    } else if (slot == session_.ownSlot()) {
        ownLocked();
    } else {
        // A joined player also keeps admission for this slot reset to absent.
        admission_.left(slot);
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
        // Name and race status are kept, so the final results can still show the player who left.
        records_[static_cast<std::size_t>(slot)].car = 0;
        records_[static_cast<std::size_t>(slot)].ready = false;
        admission_.left(slot);
    }
    // update reads this flag and reruns the start check if a start is awaited.
    recheckStart_.store(true);
}

void NetLobby::message(int slot, const ReadMessage& m)
{
    if (!validSlot(slot))
        return;
    switch (m.kind) {
    case MessageKind::ClientInfo:
        onClientInfo(slot, m.as<ClientInfoMessage>());
        break;
    case MessageKind::Chat:
        onChat(slot, m.as<std::string>());
        break;
    case MessageKind::Track:
        onTrack(m.as<TrackSelection>());
        break;
    case MessageKind::StartRequest:
    case MessageKind::StartAccept:
    case MessageKind::StartRefuse:
        onStart(slot, m.as<StartMessage>());
        break;
    case MessageKind::GameReady:
        onGameReady(slot);
        break;
    case MessageKind::GiveUp:
        onGiveUp(slot);
        break;
    case MessageKind::Finished:
        onFinished(slot, m.as<FinishedMessage>());
        break;
    case MessageKind::CarState: // the race's (`carState`)
    // Car states come through carState, and malformed units are dropped here without a word.
    case MessageKind::Malformed:
        break;
    }
}

void NetLobby::carState(int slot, const CarStateMessage& m)
{
    exchange_.applyCarState(slot, m);
}

void NetLobby::onClientInfo(int from, const ClientInfoMessage& m)
{
    // Only the host names the slot it describes; anyone else describes itself.
    const int described = from == 0 ? m.slot : from;
    if (!validSlot(described))
        return;
    std::optional<std::vector<uint8_t>> info;
    {
        Lock lock(session_.clientListLock());
        LobbyClient& r = records_[static_cast<std::size_t>(described)];
        // The comparison is made before the record is overwritten. For example, if slot 2 changes
        // from car 3 to car 5, the own ready is cleared and the own info goes out again.
        const bool carChanged = r.car != m.car;
        r.name = m.name;
        r.car = m.car;
        r.ready = m.ready;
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

void NetLobby::onChat(int from, const std::string& text)
{
    std::string name;
    {
        Lock lock(session_.clientListLock());
        // The name comes from the sender's record as it stands when the line arrives.
        name = records_[static_cast<std::size_t>(from)].name;
    }
    chat_.push_back(name + ": " + text);
}

void NetLobby::onTrack(const TrackSelection& track)
{
    {
        Lock lock(session_.clientListLock());
        track_ = track;
        // A new track takes back the own confirmation, and sendOwnInfo then announces it.
        if (LobbyClient* own = ownLocked())
            own->ready = false;
    }
    trackNew_ = true;
    sendOwnInfo();
}

void NetLobby::onStart(int from, const StartMessage& m)
{
    switch (m.code) {
    case kStartRequest: {
        // Only the host starts a game.
        if (from != 0)
            return;
        bool accept = false;
        {
            Lock lock(session_.clientListLock());
            LobbyClient* own = ownLocked();
            // Only a ready player accepts; a player who accepts marks the host and itself as
            // having accepted, and takes its racers from the request.
            if (own && own->ready) {
                records_[0].startReady = true;
                own->startReady = true;
                fixFinalClientsLocked(m.slots);
                accept = true;
            }
        }
        // An answer goes out whether the request is accepted or refused.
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
            // One refusal cancels the whole start for every record.
            for (auto& r : records_)
                r.startReady = r.gameReady = false;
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

void NetLobby::onGiveUp(int from)
{
    {
        Lock lock(session_.clientListLock());
        records_[static_cast<std::size_t>(from)].raceStatus = kGaveUp;
    }
    // Nobody waits for it to load any more.
    if (awaitingStart_)
        startWhenAllReady();
}

void NetLobby::onFinished(int from, const FinishedMessage& m)
{
    Lock lock(session_.clientListLock());
    LobbyClient& r = records_[static_cast<std::size_t>(from)];
    // The finish is recorded whatever the sender's status was before.
    r.raceTime = m.raceTime;
    r.raceStatus = kFinished;
    r.bestLap = m.bestLap;
}

void NetLobby::onGameReady(int from)
{
    {
        Lock lock(session_.clientListLock());
        LobbyClient& r = records_[static_cast<std::size_t>(from)];
        // Game ready also counts as having accepted the start, then the start is checked again.
        r.startReady = r.gameReady = true;
    }
    startWhenAllReady();
}

} // namespace engine
