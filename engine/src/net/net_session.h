#pragma once
// The TCP session: a player hosts a session of up to six players (the host is
// slot 0, joined players take slots 1 to 5) or joins one. The session is a
// star: joined players talk only to the host, which relays what they send.
//
// Every connection is a NetPeer with a receive thread, a keep-alive thread and
// a write thread; the host also runs an accept thread while it listens, which
// greets every new connection at once. Data that arrives is
// queued and taken by the game thread (`networkUpdate`).
//
// Locks, all alive as long as the session object:
//   peer list    the peer list and the slot table
//   listen       the listening socket and the accept thread, and the client
//                list change of a joined slot together with its join event
//   client list  the client list, and what the lobby keeps beside it
//   receive queue the queue only; always taken alone
//   outbox       one per peer; the units queued for its write thread
// They are taken in this order on both sides: peer list, listen, client list,
// a peer's outbox. A thread may take again a lock it holds. No thread writes
// to a socket while it holds any of them: each peer's write thread does.
//
// Ident: both sides of a new connection exchange the ident text (the host
// sends it, the joining player echoes it). Any program that echoes what it
// receives passes; the ident tells games apart, it proves nothing.
#include "net_protocol.h"
#include "net_units.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

class Engine;

struct NetSettings {
    // How long the host waits for a new connection to echo the ident, and
    // how many it greets at once: past them the oldest that has echoed
    // nothing gives way to the newest.
    std::chrono::milliseconds acceptHandshake{6000};
    std::size_t mostGreetings = 256;
    // How long a joining player waits for the host's ident.
    std::chrono::milliseconds joinHandshake{3000};
    // Pause after each ping of the keep-alive thread; then it waits for the
    // reply, which wakes it, looking at the ping limits every
    // `pingLookInterval` meanwhile.
    std::chrono::milliseconds keepAliveInterval{1000};
    std::chrono::milliseconds pingLookInterval{1000};
    // Units to a peer are queued and written by a thread of its own: a unit
    // not written within `sendTimeout` of its first byte, or `maxSendLag` of
    // being queued, or more than `maxUnsentBytes` waiting, drops the
    // connection and names it. A peer that reads slowly or not at all holds up
    // nobody else.
    std::chrono::milliseconds sendTimeout{5000};
    std::chrono::milliseconds maxSendLag{30000};
    std::size_t maxUnsentBytes = 4 * 1024 * 1024;
    std::size_t maxPayload = kNetMaxPayload;
    // Frames per second the lock-step clock expects of the peers.
    int framesPerSecond = 30;
    // What the units of one peer may hold waiting for the game thread. A host
    // drops a player past either; a joined player discards what the host
    // relays from a player past them.
    std::size_t maxQueuedUnits = 16384;
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
    // How long a host waits for a joined player to give its name, and to do
    // what its phase waits for (net_protocol.h) before it drops the player.
    std::chrono::milliseconds nameLimit{10000};
    std::chrono::milliseconds answerLimit{60000};
    // While the lock-step clock runs: a peer that leaves a ping unanswered
    // this long is named and its connection ended (on a joined side, the
    // host's); a player the host's lock-step keeps waiting for, each wait
    // running out its limit, this long is named and dropped by the host.
    std::chrono::milliseconds pingLimit{20000};
    std::chrono::milliseconds behindLimit{10000};
    // The times a player held the lock-step back add up over this window.
    std::chrono::milliseconds behindWindow{60000};
    // Outside the race a joined player pings its host once nothing has come
    // from it this long; unanswered past `pingLimit`, the host is named and
    // left as in the race.
    std::chrono::milliseconds hostQuietLimit{5000};
    // The clock of the lock-step and of those limits, in ms, and the pause
    // between two looks of a polling wait; none: the monotonic clock and a
    // sleep. Tests put in a clock of their own.
    std::function<int64_t()> clock;
    std::function<void(std::chrono::milliseconds)> pause;
    // Where the lines naming refused units and dropped peers go (standard
    // error when none). Called from the session's threads.
    std::function<void(const std::string&)> report;
};

// One queued data unit: the slot it came from, its payload and the message
// the receiver of the events read in it when it admitted it.
struct NetUnit {
    int slot = -1;
    std::vector<uint8_t> bytes;
    ReadMessage message;
};

// What the lobby and the race do with the session's events. The session calls
// them from the threads noted; every method has a default that does nothing.
class NetEvents {
  public:
    virtual ~NetEvents() = default;
    // Game thread, at the start of `host` and `join`, before any check.
    virtual void hostStarting(int car) {}
    virtual void joinStarting(int car) {}
    // Game thread, after a successful join and on a join while joined: false
    // when sending the own client information failed.
    virtual bool joinDone() { return true; }
    // Game thread, at the start of `close`.
    virtual void closing() {}
    // A slot joined: on the host's accept thread or a joined player's receive
    // thread, with the peer-list, listen and client-list locks held.
    virtual void slotJoined(int slot) {}
    // A slot left: on a receive thread; a removal of a peer holds the
    // peer-list lock.
    virtual void slotLeft(int slot) {}
    // Receive thread, holding no lock: a data unit from `slot` (on a joined
    // side the slot it came from) before it is relayed or queued; the message
    // read in it goes with it to `message` or `carState`, nothing refuses it.
    // `address` is the unit's address word on the hosting side (0 everyone, 1
    // the host, 2 to 6 a slot + 1, anything else nobody), 0 on a joined side.
    // By default every unit is taken as it reads (only units from the host,
    // slot 0, name the slot of a client info).
    virtual std::optional<ReadMessage> admit(int slot, std::span<const uint8_t> payload, uint32_t address)
    {
        return readMessage(payload, slot == 0);
    }
    // The name of the player in `slot` for the lines that name it, fit for a
    // terminal; "" when it has none.
    virtual std::string peerName(int slot) { return {}; }
    // Game thread (`networkUpdate`): an admitted message that reads, a car
    // state apart (and only when not in the menu).
    virtual void message(int slot, const ReadMessage& m) {}
    virtual void carState(int slot, const CarStateMessage& m) {}
};

// The pace of the lock-step clock: frames per ms, and the counter value at
// clock time 0. A rate below 0 means not yet synchronised.
struct NetPace {
    double rate = -1;
    double offset = 0;
};

// Timing values of one connection, for the lock-step clock.
struct NetPeerTiming {
    int slot = -1;
    int halfRoundTrip = 0;
    int64_t pingSentAt = -1;
    int peerFrameCounter = 0;
    int64_t counterTime = 0;
};

class NetSession {
  public:
    static constexpr int kNoSession = -2;
    static constexpr int kJoined = -1;
    static constexpr int kHosting = 6; // also the number of slots
    static constexpr int kSlots = 6;
    static constexpr int kDefaultPort = 56789;

    NetSession();
    explicit NetSession(Engine&);
    ~NetSession();
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // Read when a session opens; change them only while none is open.
    NetSettings settings;
    // The settings of the open session (of the last one while none is).
    const NetSettings& active() const { return active_; }

    // The receiver of the session's events; it must stay alive while a
    // session is open (tear down before letting it go). Null for none.
    void setEvents(NetEvents* events) { events_.store(events); }
    // Sets the receiver only when none is set; true when it did. `detachEvents`
    // clears the receiver only when it is `events`.
    bool attachEvents(NetEvents* events)
    {
        NetEvents* none = nullptr;
        return events_.compare_exchange_strong(none, events);
    }
    void detachEvents(NetEvents* events) { events_.compare_exchange_strong(events, nullptr); }

    // ---- opening and closing
    void setIdent(std::string_view ident);
    // Hosts on `port` (0 picks a free port, a negative port reuses the last
    // one); while hosting only reopens the listener. False on failure.
    bool host(int port, int car);
    // 0 joined, 1 failure, 2 handshake refused.
    int join(int port, std::string_view address, int car);
    // Tears the session down; returns once every thread of it has ended.
    void close();
    // A joined session whose connection to the host is still open.
    bool isConnected() const;

    int mode() const { return mode_.load(); }
    // 0 when hosting; when joined the slot the host assigned (-1 until then and
    // once the connection is gone); -1 with no session.
    int ownSlot() const;
    // The session port: the last one given, or the one picked for port 0.
    int port() const { return port_.load(); }
    bool listening() const { return listenOpen_.load(); }
    bool openListener(int port);
    void closeListener();
    void teardown();
    // The slots of the players present, in order of joining (slot 0 first).
    std::vector<int> clientList() const;
    std::recursive_mutex& clientListLock() { return clientListLock_; }
    // The client list itself; hold `clientListLock()` while using it.
    std::vector<int>& clientListLocked() { return clientList_; }
    // Live connections.
    int peerCount() const { return peerCount_.load(); }
    // Hosting: ends the connection of the player in `slot` (its receive
    // thread removes it); false when the slot holds none.
    bool dropSlot(int slot);
    // Hosting: ends the connection of the player in `slot` once what is
    // queued for it has been written (within the send limit), then reads
    // what it still sends until it closes, for at most the send limit, so
    // that the last unit reaches it.
    bool finishSlot(int slot);
    // A line naming the player in `slot` and what happened ("slot 2 (Eve):
    // what"), to the session's report.
    void report(int slot, std::string_view what) const;
    // A whole line to where the reports go.
    void reportLine(const std::string& line) const;

    // The session's clock (settings) in ms, and its pause.
    int64_t now() const;
    void pause(std::chrono::milliseconds ms) const;

    // ---- units
    // Sends a data unit to everyone (-1) or to one slot. Every connection a
    // send fails on is dropped; false when any send failed.
    bool sendData(int target, std::span<const uint8_t> payload);
    // Hosting: one control word to every peer; false when any send failed.
    bool broadcastControl(uint32_t word);
    std::optional<NetUnit> popUnit();
    // Takes every queued unit on the game thread and hands it on: -1 when a
    // joined session lost its host, 0 while the own slot is unknown, else the
    // number of units taken. Car states are dropped in the menu.
    int networkUpdate(bool menu);

    // ---- lock-step clock
    int frameCounter() const { return frameCounter_.load(); }
    // One frame on, unless the clock is stopped (-1), even by a stop that
    // arrives meanwhile.
    void advanceFrameCounter()
    {
        int c = frameCounter_.load();
        while (c != -1 && !frameCounter_.compare_exchange_weak(c, c + 1)) {
        }
    }
    NetPace pace() const;
    // Starts the clock at frame 0 unless it runs; the host tells every peer.
    bool startLockStep();
    void resetLockStep();
    void stopLockStep();
    std::vector<NetPeerTiming> peerTimings() const;
    // After each lock-step wait, on the host's game thread, with the time the
    // wait began when it ran out its limit (none when the pace let the clock
    // on): names the player whose counter set the pace as the one the
    // lock-step waits for, and drops it once the times it held the clock
    // within `behindWindow` add up past `behindLimit`. A player is behind
    // until the counter it reports reaches the host's frame where it held the
    // clock; a reply without a counter leaves it where it was. Does nothing
    // on a joined side.
    void watchLockStep(std::optional<int64_t> heldFrom);

  private:
    struct Peer;
    using Lock = std::lock_guard<std::recursive_mutex>;

    void setUp();
    void createPeerLocked(int fd);
    void removePeer(Peer* p);
    void shut(Peer& p);
    // Ends the connection once the units queued for it are written.
    void finish(Peer& p);
    // A line naming the peer: its slot when hosting, "the host" when joined.
    void reportPeer(const Peer& p, std::string_view what) const;
    bool sendTo(Peer& p, std::span<const uint8_t> header, std::span<const uint8_t> payload = {});
    bool sendControlTo(Peer& p, uint32_t word, uint32_t operand);
    bool sendControlTo(Peer& p, uint32_t word);
    void slotJoined(int slot);
    void slotLeft(int slot);
    // False, queueing nothing, when the units of `slot` waiting would pass a
    // limit of the settings.
    bool pushUnit(int slot, std::vector<uint8_t> bytes, ReadMessage message);
    // Whether a unit of `size` bytes from `slot` fits the limits.
    bool queueHasRoomLocked(int slot, std::size_t size) const;
    // A unit of `slot` that does not fit: the host drops the player, a joined
    // player discards the unit, each naming it once per flood.
    void overflow(Peer& p, int slot);
    // Discards the units of an earlier player in `slot`.
    void purgeUnits(int slot);
    void clockSync();
    void reapFinishedLocked();

    void acceptLoop(int listenFd);
    void receiveLoop(Peer* p);
    void keepAliveLoop(Peer* p);
    void writeLoop(Peer* p);
    // Accepting side of a new connection's handshake; false when refused.
    void admitConnection(int fd);
    bool sendWelcome(Peer& p); // peer-list lock held
    void hostItem(Peer& p, NetItem& item);
    void joinedItem(Peer& p, NetItem& item);
    void answerPing(Peer& p);
    void pingReply(Peer& p, uint32_t counter);
    void relay(Peer& from, uint32_t address, std::span<const uint8_t> payload);

    std::atomic<NetEvents*> events_{nullptr};
    NetEvents* events() const { return events_.load(); }

    std::atomic<int> mode_{kNoSession};
    std::atomic<int> port_{kDefaultPort};
    std::atomic<int> joinedSlot_{-1};
    std::atomic<bool> stopping_{false};
    NetSettings active_; // settings of the open session

    mutable std::mutex identMutex_;
    std::string ident_;

    mutable std::recursive_mutex peerListLock_;
    std::condition_variable_any peersChanged_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::array<Peer*, kSlots> slots_{};
    std::atomic<int> peerCount_{0};
    std::vector<std::thread> finished_; // receive threads that removed their peer

    mutable std::recursive_mutex listenLock_;
    int listenFd_ = -1;
    std::atomic<bool> listenOpen_{false};
    std::thread acceptThread_;

    mutable std::recursive_mutex clientListLock_;
    std::vector<int> clientList_;

    mutable std::mutex queueLock_;
    std::deque<NetUnit> queue_;
    // Per slot: units and payload bytes waiting, and whether the flood that
    // filled them has been named.
    std::array<std::size_t, kSlots> queuedUnits_{};
    std::array<std::size_t, kSlots> queuedBytes_{};
    std::array<bool, kSlots> overflowNamed_{};

    std::atomic<int> frameCounter_{-1};
    mutable std::mutex paceLock_;
    NetPace pace_;
    // The slot of the peer whose counter set the pace last; -1 for none.
    std::atomic<int> pacer_{-1};
};

} // namespace engine
