#pragma once
// The lobby around a networked race and its results: who is there, which car
// each player drives, who is ready, the chat, the chosen track, the start of
// the race for everybody, who has finished or given up, and the final
// results. It is the receiver of the session's events, and runs the network
// part of each race frame (`raceExchange`). What the host admits from each
// player is `NetAdmission`'s; the race's side of a frame is
// `NetRaceExchange`'s; what scripts read by index is `NetLobbyViews`'s; the
// lobby holds the records between them.
//
// Six records, one per slot, the client list (the session's) and the
// final-clients list are guarded by the session's client-list lock. The game
// thread changes them under that lock alone and sends only after releasing
// it; the session's threads change them from the join and leave events,
// inside the locks those already hold. The chat queue belongs to the game
// thread.
//
// Where this differs from the plain protocol:
//   - a player's own "game ready" also completes the set on its own machine,
//     so the last player to be ready starts too; a player who gave up counts
//     as ready, and once the own game ready is out a departure or a give-up
//     checks the set again, so that nobody waits for one who will not come;
//   - a start refusal also clears the ready flag of the player who refused;
//   - `clientListLock` takes a copy of the list and its records that the
//     getters read until `clientListUnlock`, rather than holding a lock the
//     network threads need; an unlock without a lock does nothing;
//   - messages are read within their length, a start request is honoured
//     only from the host, and finished times must be finite, not negative and
//     within what a time text shows;
//   - the host admits from each player only what its phase allows
//     (net_protocol.h), names what it refuses, and drops a player that stays
//     silent where its phase waits for it; a slot is clean when a new player
//     takes it;
//   - the lock-step wait is bounded per frame (`waitLimit`).
#include "engine.h"
#include "net_admission.h"
#include "net_lockstep.h"
#include "net_messages.h"
#include "net_protocol.h"
#include "net_race.h"
#include "net_session.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct LobbyClient {
    std::string name;
    int car = 0;
    bool ready = false;
    bool startReady = false; // accepted the start; later: race loaded
    // Its game ready came: the race starts once everyone's has. Kept apart
    // from the start flags, which a player clears after accepting, so that a
    // game ready that comes before that neither completes the accepts nor
    // gets lost.
    bool gameReady = false;
    int raceStatus = 0;  // 0 racing, 1 finished, 2 gave up
    double raceTime = 0; // seconds
    double bestLap = 0;  // seconds
};

enum RaceStatus : int {
    kRacing = 0,
    kFinished = 1,
    kGaveUp = 2,
    kLeft = 3, // reported for a final client no longer in the client list
};

class NetLobby;

// The lobby as scripts read it, by indices that come as numbers: the client
// list (a copy of it while locked), the track bytes and the final clients. A
// bad index is the out-of-range error.
class NetLobbyViews {
  public:
    explicit NetLobbyViews(NetLobby& lobby) : lobby_(lobby) {}

    // ---- the client list (a copy of it while locked)
    void clientListLock();
    void clientListUnlock();
    int clientListSize();
    // Entry i of the client list.
    std::string clientListName(double i);
    int clientListCar(double i);
    bool clientListReady(double i);
    bool clientListMe(double i);

    int trackGet(double i);

    // ---- results
    int finalClientsNumb();
    bool finalClientsMe(double i);
    int finalClientsCar(double i);
    std::string finalClientsName(double i);
    int finalClientsStat(double i);
    int finalClientsPosition(double place);
    double finalClientsRaceTime(double i);
    double finalClientsBestLap(double i);

  private:
    struct Snapshot {
        std::vector<int> slots;
        std::array<LobbyClient, NetSession::kSlots> records;
        int ownSlot = -1;
    };
    // Client-list lock held.
    Snapshot snapshotLocked();
    int finalSlot(double i);

    NetLobby& lobby_;
    // Game thread only.
    std::optional<Snapshot> snapshot_;
};

class NetLobby final : public NetEvents {
  public:
    explicit NetLobby(Engine& e);
    ~NetLobby() override;
    NetLobby(const NetLobby&) = delete;
    NetLobby& operator=(const NetLobby&) = delete;

    NetSession& session() { return session_; }

    // Longest a frame waits for the lock-step clock.
    std::chrono::milliseconds waitLimit{2000};

    NetLobbyViews& views() { return views_; }

    // ---- the own record
    bool clientGetReady();
    void clientSetCar(int car);
    void clientSetReady(bool ready);

    // ---- chat and track
    bool chatSend(std::string_view text);
    std::string chatReceive();
    bool trackNew();
    void trackSet(const TrackSelection& track);

    // ---- start
    void startGame();
    bool startReady();
    bool startReadyAll();
    void startReadyReset();

    // ---- results
    // The slots taking part in the race, in start order.
    std::vector<int> finalClients();

    bool gameReady();
    bool gameGiveUp();
    bool gameEnded();
    bool gameEndedContinue();

    // Ends the race's network records (run by `destruct`); the session stays.
    void endRace();

    // The network part of a race frame, while a session is open: the own car
    // state and finished report, the received units, the lock-step wait.
    void raceExchange();
    // The network update of the menu (false) or a race frame: drops the
    // players silent past their limit, then hands on the received units
    // (`NetSession::networkUpdate`).
    int update(bool menu);

    // The phase the host keeps for the player in `slot` (tests and tools).
    PeerPhase phase(int slot);

    // A copy of record `slot` (tests and tools).
    LobbyClient record(int slot);
    TrackSelection track();

    // ---- session events
    void hostStarting(int car) override;
    void joinStarting(int car) override;
    bool joinDone() override;
    void closing() override;
    void slotJoined(int slot) override;
    void slotLeft(int slot) override;
    void message(int slot, const ReadMessage& m) override;
    void carState(int slot, const CarStateMessage& m) override;
    std::optional<ReadMessage> admit(int slot, std::span<const uint8_t> payload,
                                     uint32_t address = 0) override;
    std::string peerName(int slot) override;

  private:
    friend class NetLobbyViews;
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The own record, nothing while the own slot is unknown; on a joined
    // side filled from the template first. Client-list lock held.
    LobbyClient* ownLocked();
    // The own record's client info, encoded; nothing while the own slot is
    // unknown.
    std::optional<std::vector<uint8_t>> ownInfoLocked();
    bool sendOwnInfo();
    // The own slot is known and every slot of the client list has `flag` set
    // or gave up. Client-list lock held.
    bool allLocked(bool LobbyClient::*flag);
    // When everyone's game ready is in, the own among them, the race starts
    // here.
    void startWhenAllReady();
    void sendOwnState();
    // Fixes the final clients (under the client-list lock) with their cars.
    void fixFinalClientsLocked(std::vector<int> slots);

    void dropSilent();

    void onClientInfo(int from, const ClientInfoMessage& m);
    void onChat(int from, const std::string& text);
    void onTrack(const TrackSelection& track);
    void onStart(int from, const StartMessage& m);
    void onGameReady(int from);
    void onGiveUp(int from);
    void onFinished(int from, const FinishedMessage& m);

    Engine& e_;
    NetSession& session_;

    // Under the client-list lock.
    std::array<LobbyClient, NetSession::kSlots> records_;
    LobbyClient template_;
    int filledSlot_ = -1; // the own slot the template was copied to
    std::vector<int> finalClients_;
    // Each final client's car as it stood when the start was fixed: a player
    // who leaves later keeps the car everyone raced with.
    std::vector<int> finalCars_;
    TrackSelection track_{};
    NetAdmission admission_; // hosting: what each joined player may send
    NetRaceExchange exchange_;

    NetLobbyViews views_{*this};

    // Game thread only.
    std::deque<std::string> chat_;
    bool trackNew_ = false;
    // The own game ready went out and the race has not started.
    bool awaitingStart_ = false;
    // Set by a departure (any thread): the game thread checks the start again.
    std::atomic<bool> recheckStart_{false};
};

// The session of `e` with its lobby attached as the receiver of its events.
NetSession& netSession(Engine& e);
NetLobby& netLobby(Engine& e);

} // namespace engine
