#include "net_session.h"

#include "crt_time.h"
#include "net_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <limits>
#include <system_error>
#include <utility>

namespace engine {

namespace {

// The frame counter a peer whose clock is stopped sends: -1 as a word.
constexpr uint32_t kStoppedCounter = 0xffffffffu;

bool validSlot(uint32_t s)
{
    return s < static_cast<uint32_t>(NetSession::kSlots);
}

std::span<const uint8_t> identBytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

struct NetSession::Peer {
    using Clock = std::chrono::steady_clock;
    Peer(int socket, int64_t now) : fd(socket), counterTime(now), heardAt(now) {}

    // Owned by the peer: shut down by whoever ends the connection, closed only
    // by the removal, once no other thread can be using it.
    const int fd;
    std::atomic<bool> open{true};
    std::thread receiveThread;
    std::thread keepAliveThread;
    std::atomic<int> halfRoundTrip{0};
    std::atomic<int64_t> pingSentAt{-1};
    std::atomic<int> peerFrameCounter{0};
    std::atomic<int64_t> counterTime;
    std::atomic<int> slot{-1};
    // A ping reply came since the clock started.
    std::atomic<bool> counterHeard{false};
    // Session clock: when its last bytes arrived.
    std::atomic<int64_t> heardAt;
    // Game thread (`watchLockStep`; `resetLockStep` clears them), under the
    // peer list's lock: since when it holds the lock-step back (-1 while it
    // does not), and the host's frame it held it at.
    int64_t behindSince = -1;
    int behindAt = 0;
    // Game thread: the times it held the lock-step back before, each as
    // (when it caught up, how long), within `behindWindow`.
    std::deque<std::pair<int64_t, int64_t>> behindBefore;

    // What waits to be written, oldest first, and when each unit was queued;
    // the write thread takes it. `finishing`: end once it is written;
    // `lingering`: then say so and read what the peer still sends until it
    // closes (or the send limit passes), so that closing with its bytes
    // unread does not reset the connection and lose what was written last.
    struct Outgoing {
        std::vector<uint8_t> bytes;
        Clock::time_point queued;
    };
    std::mutex outLock;
    std::condition_variable outReady;
    std::deque<Outgoing> outbox;
    std::size_t unsent = 0;
    bool finishing = false;
    bool lingering = false;
    std::thread writeThread;
    void wakeWriter()
    {
        {
            std::lock_guard lock(outLock);
        }
        outReady.notify_all();
    }

    // Wakes the keep-alive thread: on closing, on a ping reply, on a start.
    std::mutex wakeLock;
    std::condition_variable wake;
    void poke()
    {
        {
            std::lock_guard lock(wakeLock);
        }
        wake.notify_all();
    }
};

NetSession::NetSession() = default;

NetSession::NetSession(Engine&) {}

NetSession::~NetSession()
{
    teardown();
}

// ---------------------------------------------------------------- opening

void NetSession::setIdent(std::string_view ident)
{
    std::lock_guard lock(identMutex_);
    ident_.assign(ident);
}

void NetSession::setUp()
{
    active_ = settings;
    frameCounter_.store(-1);
}

bool NetSession::host(int port, int car)
{
    if (auto* ev = events())
        ev->hostStarting(car);
    const int m = mode_.load();
    if (m == kJoined)
        return false;
    if (m == kNoSession) {
        setUp();
        {
            Lock peers(peerListLock_);
            slots_ = {};
        }
        mode_.store(kHosting);
        Lock listen(listenLock_);
        Lock clients(clientListLock_);
        clientList_.push_back(0);
    }
    return openListener(port);
}

int NetSession::join(int port, std::string_view address, int car)
{
    NetEvents* ev = events();
    if (ev)
        ev->joinStarting(car);
    const int m = mode_.load();
    if (m == kJoined)
        return ev && !ev->joinDone() ? 1 : 0;
    if (m == kHosting)
        return 1;
    setUp();
    if (port < 0 || port > 65535)
        return 1;
    port_.store(port);

    const int fd = net::openStream();
    if (fd < 0)
        return 1;
    net::configureStream(fd, active_.sendTimeout);
    if (!net::connectTo(fd, address, port)) {
        net::closeStream(fd);
        return 1;
    }
    std::string ident;
    {
        std::lock_guard lock(identMutex_);
        ident = ident_;
    }
    const bool heard = net::awaitBytes(fd, identBytes(ident), active_.joinHandshake);
    net::sendAll(fd, identBytes(ident));
    if (!heard) {
        net::closeStream(fd);
        return 2;
    }
    mode_.store(kJoined);
    {
        Lock peers(peerListLock_);
        createPeerLocked(fd);
    }
    if (ev && !ev->joinDone())
        return 1;
    return 0;
}

void NetSession::close()
{
    if (auto* ev = events())
        ev->closing();
    teardown();
}

bool NetSession::isConnected() const
{
    return mode_.load() == kJoined && peerCount_.load() > 0;
}

int NetSession::ownSlot() const
{
    switch (mode_.load()) {
    case kHosting:
        return 0;
    case kJoined:
        return joinedSlot_.load();
    default:
        return -1;
    }
}

std::vector<int> NetSession::clientList() const
{
    Lock lock(clientListLock_);
    return clientList_;
}

bool NetSession::openListener(int port)
{
    {
        Lock lock(listenLock_);
        if (listenOpen_.load())
            return true;
    }
    // An accept thread that ended on its own still has to be joined.
    closeListener();
    if (port >= 0)
        port_.store(port);
    const int fd = net::openStream();
    if (fd < 0)
        return false;
    if (!net::listenOn(fd, port_.load())) {
        net::closeStream(fd);
        return false;
    }
    port_.store(net::localPort(fd));
    Lock lock(listenLock_);
    listenFd_ = fd;
    listenOpen_.store(true);
    try {
        acceptThread_ = std::thread([this, fd] { acceptLoop(fd); });
    } catch (const std::system_error&) {
        listenOpen_.store(false);
        listenFd_ = -1;
        net::closeStream(fd);
        return false;
    }
    return true;
}

void NetSession::closeListener()
{
    std::thread accepting;
    int fd = -1;
    {
        Lock lock(listenLock_);
        if (listenOpen_.exchange(false))
            net::shutdownStream(listenFd_);
        accepting = std::move(acceptThread_);
        fd = std::exchange(listenFd_, -1);
    }
    // The accept thread takes the listen lock while it admits a player: wait
    // for it outside.
    if (accepting.joinable())
        accepting.join();
    net::closeStream(fd);
}

void NetSession::teardown()
{
    if (mode_.load() == kNoSession)
        return;
    stopping_.store(true);
    closeListener();
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(peerListLock_);
        // What is queued still goes out (within the send limit).
        for (auto& p : peers_)
            finish(*p);
        // Every receive thread removes its own peer.
        peersChanged_.wait(lock, [&] { return peers_.empty(); });
        ended = std::move(finished_);
        finished_.clear();
        slots_ = {};
    }
    for (auto& t : ended)
        t.join();
    {
        Lock lock(clientListLock_);
        clientList_.clear();
    }
    {
        std::lock_guard lock(queueLock_);
        queue_.clear();
        queuedUnits_ = {};
        queuedBytes_ = {};
        overflowNamed_ = {};
    }
    joinedSlot_.store(-1);
    mode_.store(kNoSession);
    stopping_.store(false);
}

// ---------------------------------------------------------------- peers

void NetSession::createPeerLocked(int fd)
{
    reapFinishedLocked();
    auto owned = std::make_unique<Peer>(fd, now());
    Peer* p = owned.get();
    int slot = -1;
    if (mode_.load() == kHosting) {
        for (int s = 1; s < kSlots; ++s) {
            if (!slots_[s]) {
                slot = s;
                slots_[s] = p;
                break;
            }
        }
    }
    p->slot.store(slot);
    if (slot != -1)
        slotJoined(slot);
    peers_.push_back(std::move(owned));
    peerCount_.store(static_cast<int>(peers_.size()));
    // The welcome goes out while the peer-list lock is still held, so that two
    // players joining at once each hear of the other exactly once.
    if (mode_.load() == kHosting && !sendWelcome(*p))
        shut(*p); // its receive thread removes it
    try {
        p->receiveThread = std::thread([this, p] { receiveLoop(p); });
    } catch (const std::system_error&) {
        removePeer(p);
        return;
    }
    try {
        p->keepAliveThread = std::thread([this, p] { keepAliveLoop(p); });
        p->writeThread = std::thread([this, p] { writeLoop(p); });
    } catch (const std::system_error&) {
        shut(*p); // the receive thread removes it
    }
}

void NetSession::reapFinishedLocked()
{
    // A thread lands here as the last thing it does under the peer-list lock;
    // what it does after takes no lock, so joining it here cannot wait on us.
    for (auto& t : finished_)
        t.join();
    finished_.clear();
}

void NetSession::shut(Peer& p)
{
    if (p.open.exchange(false))
        net::shutdownStream(p.fd);
    p.poke();
    p.wakeWriter();
}

void NetSession::finish(Peer& p)
{
    {
        std::lock_guard lock(p.outLock);
        p.finishing = true;
    }
    p.outReady.notify_all();
}

void NetSession::reportPeer(const Peer& p, std::string_view what) const
{
    if (mode_.load() == kHosting) {
        report(p.slot.load(), std::string("dropped: ") + std::string(what));
        return;
    }
    const std::string line = "engine: net: the host: leaving it: " + std::string(what);
    if (active_.report)
        active_.report(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void NetSession::removePeer(Peer* p)
{
    std::unique_ptr<Peer> owned;
    {
        Lock lock(peerListLock_);
        shut(*p);
        if (p->keepAliveThread.joinable())
            p->keepAliveThread.join();
        if (p->writeThread.joinable())
            p->writeThread.join();
        net::closeStream(p->fd);
        const int slot = p->slot.load();
        const bool hosting = mode_.load() == kHosting;
        if (slot != -1) {
            if (hosting && slots_[slot] == p)
                slots_[slot] = nullptr;
            slotLeft(slot);
        }
        auto it = std::find_if(peers_.begin(), peers_.end(), [&](const auto& q) { return q.get() == p; });
        if (it != peers_.end()) {
            owned = std::move(*it);
            peers_.erase(it);
        }
        peerCount_.store(static_cast<int>(peers_.size()));
        if (!hosting)
            joinedSlot_.store(-1);
        if (hosting && slot != -1) {
            for (auto& q : peers_)
                sendControlTo(*q, kControlSlotLeft, static_cast<uint32_t>(slot));
        }
        if (p->receiveThread.joinable())
            finished_.push_back(std::move(p->receiveThread));
        peersChanged_.notify_all();
    }
}

void NetSession::slotJoined(int slot)
{
    Lock peers(peerListLock_);
    Lock listen(listenLock_);
    if (slot != 0 && mode_.load() == kHosting && !listenOpen_.load()) {
        // The game has started: a player accepted just before is refused.
        if (Peer* p = slots_[slot])
            shut(*p);
        return;
    }
    // Units an earlier player in the slot sent are not the newcomer's. (No
    // unit of the newcomer can be queued yet: the host starts reading it after
    // this, and announces it to the others before it relays anything of it.)
    if (slot != 0)
        purgeUnits(slot);
    Lock clients(clientListLock_);
    clientList_.push_back(slot);
    if (auto* ev = events())
        ev->slotJoined(slot);
}

void NetSession::slotLeft(int slot)
{
    {
        Lock clients(clientListLock_);
        auto it = std::find(clientList_.begin(), clientList_.end(), slot);
        if (it != clientList_.end())
            clientList_.erase(it);
    }
    if (auto* ev = events())
        ev->slotLeft(slot);
}

// ---------------------------------------------------------------- sending

bool NetSession::sendTo(Peer& p, std::span<const uint8_t> header, std::span<const uint8_t> payload)
{
    Peer::Outgoing unit;
    unit.bytes.reserve(header.size() + payload.size());
    unit.bytes.insert(unit.bytes.end(), header.begin(), header.end());
    unit.bytes.insert(unit.bytes.end(), payload.begin(), payload.end());
    const std::size_t size = unit.bytes.size();
    {
        std::lock_guard lock(p.outLock);
        if (!p.open.load() || p.finishing)
            return false;
        if (size <= active_.maxUnsentBytes - std::min(p.unsent, active_.maxUnsentBytes)) {
            unit.queued = Peer::Clock::now();
            p.unsent += size;
            p.outbox.push_back(std::move(unit));
            p.outReady.notify_all();
            return true;
        }
    }
    // It reads far slower than the game sends: over.
    if (p.open.load())
        reportPeer(p, "more than " + std::to_string(active_.maxUnsentBytes) +
                          " bytes waiting to be sent to it: it reads too slowly");
    shut(p);
    return false;
}

void NetSession::writeLoop(Peer* p)
{
    for (;;) {
        Peer::Outgoing unit;
        {
            std::unique_lock lock(p->outLock);
            p->outReady.wait(lock, [&] { return !p->open.load() || !p->outbox.empty() || p->finishing; });
            if (!p->open.load())
                return;
            if (p->outbox.empty()) {
                // Finishing, and everything went out.
                if (p->lingering) {
                    net::halfCloseStream(p->fd);
                    p->outReady.wait_for(lock, active_.sendTimeout, [&] { return !p->open.load(); });
                }
                lock.unlock();
                shut(*p);
                return;
            }
            unit = std::move(p->outbox.front());
            p->outbox.pop_front();
        }
        // A unit cut short leaves the stream out of step; one that takes or
        // waits past its limit means the peer reads too slowly. Either way it
        // is over.
        const auto lagLimit = unit.queued + active_.maxSendLag;
        const auto sendLimit = Peer::Clock::now() + active_.sendTimeout;
        const auto sent =
            net::sendBy(p->fd, unit.bytes, std::min(lagLimit, sendLimit), [p] { return !p->open.load(); });
        if (sent == net::SendResult::Late && p->open.load()) {
            reportPeer(*p, sendLimit <= lagLimit
                               ? "a unit took more than " + std::to_string(active_.sendTimeout.count()) +
                                     " ms to send: it reads too slowly"
                               : "units waited more than " + std::to_string(active_.maxSendLag.count()) +
                                     " ms to be sent: it reads too slowly");
        }
        if (sent != net::SendResult::Sent) {
            shut(*p);
            return;
        }
        std::lock_guard lock(p->outLock);
        p->unsent -= unit.bytes.size();
    }
}

bool NetSession::sendControlTo(Peer& p, uint32_t word, uint32_t operand)
{
    const auto bytes = wordPair(word, operand);
    return sendTo(p, bytes);
}

bool NetSession::sendControlTo(Peer& p, uint32_t word)
{
    const auto bytes = wordPair(word, 0);
    return sendTo(p, std::span<const uint8_t>(bytes).first(4));
}

bool NetSession::sendData(int target, std::span<const uint8_t> payload)
{
    if (payload.size() > active_.maxPayload)
        return false;
    const auto length2 = static_cast<uint32_t>(payload.size() * 2);
    Lock lock(peerListLock_);
    switch (mode_.load()) {
    case kHosting: {
        const auto header = wordPair(length2, 0);
        if (target == -1) {
            // A failing peer is dropped; the others still get the unit.
            bool all = true;
            for (auto& p : peers_)
                all = sendTo(*p, header, payload) && all;
            return all;
        }
        if (target < 0 || target >= kSlots || !slots_[target])
            return true;
        return sendTo(*slots_[target], header, payload);
    }
    case kJoined: {
        if (peers_.empty())
            return true;
        const auto header = wordPair(length2, static_cast<uint32_t>(target + 1));
        return sendTo(*peers_.front(), header, payload);
    }
    default:
        return true;
    }
}

bool NetSession::broadcastControl(uint32_t word)
{
    Lock lock(peerListLock_);
    bool all = true;
    for (auto& p : peers_)
        all = sendControlTo(*p, word) && all;
    return all;
}

// ---------------------------------------------------------------- queue

bool NetSession::queueHasRoomLocked(int slot, std::size_t size) const
{
    const auto s = static_cast<std::size_t>(slot);
    return queuedUnits_[s] < active_.maxQueuedUnits && size <= active_.maxQueuedBytes - queuedBytes_[s];
}

bool NetSession::pushUnit(int slot, std::vector<uint8_t> bytes, ReadMessage message)
{
    std::lock_guard lock(queueLock_);
    const auto s = static_cast<std::size_t>(slot);
    if (!queueHasRoomLocked(slot, bytes.size()))
        return false;
    ++queuedUnits_[s];
    queuedBytes_[s] += bytes.size();
    queue_.push_back(NetUnit{slot, std::move(bytes), std::move(message)});
    return true;
}

std::optional<NetUnit> NetSession::popUnit()
{
    std::lock_guard lock(queueLock_);
    if (queue_.empty())
        return std::nullopt;
    NetUnit unit = std::move(queue_.front());
    queue_.pop_front();
    const auto s = static_cast<std::size_t>(unit.slot);
    --queuedUnits_[s];
    queuedBytes_[s] -= unit.bytes.size();
    // Drained: a later flood is named again.
    if (queuedUnits_[s] == 0)
        overflowNamed_[s] = false;
    return unit;
}

void NetSession::purgeUnits(int slot)
{
    std::lock_guard lock(queueLock_);
    std::erase_if(queue_, [&](const NetUnit& u) { return u.slot == slot; });
    const auto s = static_cast<std::size_t>(slot);
    queuedUnits_[s] = 0;
    queuedBytes_[s] = 0;
    overflowNamed_[s] = false;
}

void NetSession::overflow(Peer& p, int slot)
{
    bool named = false;
    bool units = false;
    {
        std::lock_guard lock(queueLock_);
        const auto s = static_cast<std::size_t>(slot);
        named = std::exchange(overflowNamed_[s], true);
        units = queuedUnits_[s] >= active_.maxQueuedUnits;
    }
    const bool hosting = mode_.load() == kHosting;
    if (!named) {
        const std::string limit = units ? std::to_string(active_.maxQueuedUnits) + " units"
                                        : std::to_string(active_.maxQueuedBytes) + " bytes of units";
        report(slot, std::string(hosting ? "dropped" : "units discarded") + ": more than " + limit +
                         " waiting for the game");
    }
    if (hosting)
        shut(p);
}

bool NetSession::dropSlot(int slot)
{
    Lock lock(peerListLock_);
    if (mode_.load() != kHosting || slot <= 0 || slot >= kSlots || !slots_[slot])
        return false;
    shut(*slots_[slot]);
    return true;
}

bool NetSession::finishSlot(int slot)
{
    Lock lock(peerListLock_);
    if (mode_.load() != kHosting || slot <= 0 || slot >= kSlots || !slots_[slot])
        return false;
    {
        std::lock_guard out(slots_[slot]->outLock);
        slots_[slot]->lingering = true;
    }
    finish(*slots_[slot]);
    return true;
}

void NetSession::report(int slot, std::string_view what) const
{
    std::string name;
    if (auto* ev = events())
        name = ev->peerName(slot);
    std::string line = "engine: net: slot " + std::to_string(slot);
    if (!name.empty())
        line += " (" + name + ")";
    line += ": ";
    line += what;
    reportLine(line);
}

void NetSession::reportLine(const std::string& line) const
{
    if (active_.report)
        active_.report(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

int64_t NetSession::now() const
{
    return active_.clock ? active_.clock() : static_cast<int64_t>(MonotonicMillis());
}

void NetSession::pause(std::chrono::milliseconds ms) const
{
    if (active_.pause)
        active_.pause(ms);
    else
        std::this_thread::sleep_for(ms);
}

int NetSession::networkUpdate(bool menu)
{
    // What the host said before it left is still handed on, once.
    const bool hostGone = mode_.load() == kJoined && peerCount_.load() == 0;
    if (!hostGone && ownSlot() == -1)
        return 0;
    int taken = 0;
    while (auto unit = popUnit()) {
        ++taken;
        NetEvents* ev = events();
        const ReadMessage& m = unit->message;
        if (!ev || m.kind == MessageKind::Malformed)
            continue;
        if (m.kind == MessageKind::CarState) {
            if (!menu)
                ev->carState(unit->slot, m.as<CarStateMessage>());
        } else {
            ev->message(unit->slot, m);
        }
    }
    return hostGone ? -1 : taken;
}

// ---------------------------------------------------------------- threads

void NetSession::acceptLoop(int listenFd)
{
    // Every new connection is greeted on its own: one that stays silent holds
    // up nobody else. The thread waits on the listener and on every greeting
    // under way at once.
    using Clock = std::chrono::steady_clock;
    struct Greeting {
        int fd;
        std::string ident;
        std::size_t have;
        Clock::time_point deadline;
    };
    std::vector<Greeting> greetings;
    bool floodNamed = false;
    std::vector<pollfd> polled;
    for (;;) {
        if (!listenOpen_.load() || stopping_.load())
            break;
        // Every slot taken: the next connection waits in the backlog.
        const bool room = peerCount_.load() < kSlots - 1;
        polled.assign(1, pollfd{room ? listenFd : -1, POLLIN, 0});
        for (const Greeting& g : greetings)
            polled.push_back(pollfd{g.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 10) < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        std::vector<Greeting> waiting;
        for (std::size_t i = 0; i < greetings.size(); ++i) {
            Greeting& g = greetings[i];
            bool failed = false;
            if (polled[i + 1].revents != 0) {
                // No byte beyond the ident is read: what follows is the peer's.
                std::array<uint8_t, 256> got;
                const std::size_t want = std::min(got.size(), g.ident.size() - g.have);
                const ssize_t n = ::recv(g.fd, got.data(), want, MSG_DONTWAIT);
                if (n > 0) {
                    failed =
                        !std::equal(got.begin(), got.begin() + n, g.ident.begin() + std::ptrdiff_t(g.have));
                    g.have += static_cast<std::size_t>(n);
                } else {
                    failed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                }
            }
            if (!failed && g.have == g.ident.size())
                admitConnection(g.fd);
            else if (failed || now >= g.deadline)
                net::closeStream(g.fd);
            else
                waiting.push_back(std::move(g));
        }
        greetings = std::move(waiting);
        if (polled[0].revents == 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            Lock lock(listenLock_);
            if (listenOpen_.exchange(false))
                net::shutdownStream(listenFd);
            break;
        }
        if (greetings.size() >= std::max<std::size_t>(active_.mostGreetings, 1)) {
            // The table is full: the oldest connection that has echoed
            // nothing gives way (the oldest of all when each has begun).
            auto oldest = std::find_if(greetings.begin(), greetings.end(),
                                       [](const Greeting& w) { return w.have == 0; });
            if (oldest == greetings.end())
                oldest = greetings.begin();
            net::closeStream(oldest->fd);
            greetings.erase(oldest);
            if (!std::exchange(floodNamed, true))
                reportLine("engine: net: more than " + std::to_string(active_.mostGreetings) +
                           " connections have not echoed the ident: the oldest give way to new ones");
        }
        net::configureStream(fd, active_.sendTimeout);
        Greeting g{fd, {}, 0, Clock::now() + active_.acceptHandshake};
        {
            std::lock_guard lock(identMutex_);
            g.ident = ident_;
        }
        if (!net::sendAll(fd, identBytes(g.ident)))
            net::closeStream(fd);
        else if (g.ident.empty())
            admitConnection(fd);
        else
            greetings.push_back(std::move(g));
    }
    for (const Greeting& g : greetings)
        net::closeStream(g.fd);
}

void NetSession::admitConnection(int fd)
{
    Lock lock(peerListLock_);
    // Slots filled while it was greeted: no room for it.
    if (peerCount_.load() >= kSlots - 1) {
        net::closeStream(fd);
        return;
    }
    createPeerLocked(fd);
}

void NetSession::receiveLoop(Peer* p)
{
    const bool hosting = mode_.load() == kHosting;
    UnitAssembler assembler(active_.maxPayload);
    std::array<uint8_t, 4096> buffer;
    while (p->open.load()) {
        const ssize_t n = ::recv(p->fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p->heardAt.store(now());
        std::span<const uint8_t> in(buffer.data(), static_cast<std::size_t>(n));
        while (!in.empty() && p->open.load()) {
            auto item = assembler.next(in);
            if (!item)
                break;
            if (item->kind == NetItem::Kind::TooLong) {
                report(p->slot.load(), "dropped: a unit of " + std::to_string(item->word / 2) +
                                           " bytes, more than the " + std::to_string(active_.maxPayload) +
                                           " a unit may hold");
                shut(*p);
                break;
            }
            if (hosting)
                hostItem(*p, *item);
            else
                joinedItem(*p, *item);
        }
    }
    removePeer(p);
}

bool NetSession::sendWelcome(Peer& p)
{
    const auto slot = static_cast<uint32_t>(p.slot.load());
    if (!sendControlTo(p, kControlOwnSlot, slot) || !sendControlTo(p, kControlSlotJoined, 0))
        return false;
    for (auto& q : peers_) {
        if (!sendControlTo(p, kControlSlotJoined, static_cast<uint32_t>(q->slot.load())))
            return false;
        // A failure here drops that other peer, not the new one.
        if (q.get() != &p)
            sendControlTo(*q, kControlSlotJoined, slot);
    }
    return true;
}

void NetSession::hostItem(Peer& p, NetItem& item)
{
    if (item.kind == NetItem::Kind::Data) {
        const int slot = p.slot.load();
        if (slot == -1)
            return; // a connection refused a slot
        // Only this thread queues units of this slot: room found here stays.
        bool room = false;
        {
            std::lock_guard lock(queueLock_);
            room = queueHasRoomLocked(slot, item.payload.size());
        }
        if (!room) {
            overflow(p, slot);
            return;
        }
        ReadMessage read;
        if (NetEvents* ev = events()) {
            auto admitted = ev->admit(slot, item.payload, item.operand);
            if (!admitted)
                return;
            read = std::move(*admitted);
        }
        relay(p, item.operand, item.payload);
        pushUnit(slot, std::move(item.payload), std::move(read));
        return;
    }
    // Start, stop and the slot announcements come only from a host: from a
    // joined player they are ignored.
    if (item.word == kControlPing)
        answerPing(p);
    else if (item.word == kControlPingReply)
        pingReply(p, item.operand);
}

void NetSession::joinedItem(Peer& p, NetItem& item)
{
    if (item.kind == NetItem::Kind::Data) {
        // The address is the slot the unit came from.
        if (!validSlot(item.operand))
            return;
        const int slot = static_cast<int>(item.operand);
        ReadMessage read;
        if (NetEvents* ev = events()) {
            auto admitted = ev->admit(slot, item.payload, 0);
            if (!admitted)
                return;
            read = std::move(*admitted);
        }
        if (!pushUnit(slot, std::move(item.payload), std::move(read)))
            overflow(p, slot);
        return;
    }
    switch (item.word) {
    case kControlPing:
        answerPing(p);
        break;
    case kControlPingReply:
        pingReply(p, item.operand);
        break;
    case kControlStart:
        startLockStep();
        break;
    case kControlStop:
        stopLockStep();
        break;
    case kControlOwnSlot:
        if (validSlot(item.operand)) {
            p.slot.store(static_cast<int>(item.operand));
            joinedSlot_.store(static_cast<int>(item.operand));
        }
        break;
    case kControlSlotJoined:
        if (validSlot(item.operand))
            slotJoined(static_cast<int>(item.operand));
        break;
    case kControlSlotLeft:
        if (validSlot(item.operand))
            slotLeft(static_cast<int>(item.operand));
        break;
    default:
        break;
    }
}

void NetSession::relay(Peer& from, uint32_t address, std::span<const uint8_t> payload)
{
    const auto header =
        wordPair(static_cast<uint32_t>(payload.size() * 2), static_cast<uint32_t>(from.slot.load()));
    Lock lock(peerListLock_);
    if (address == 0) {
        for (auto& q : peers_) {
            if (q.get() != &from)
                sendTo(*q, header, payload);
        }
    } else if (address >= 2 && address <= static_cast<uint32_t>(kSlots)) {
        // Address 1 names the host, which takes the unit from its queue.
        if (Peer* q = slots_[address - 1])
            sendTo(*q, header, payload);
    }
}

void NetSession::answerPing(Peer& p)
{
    sendControlTo(p, kControlPingReply, static_cast<uint32_t>(frameCounter_.load()));
}

void NetSession::keepAliveLoop(Peer* p)
{
    for (;;) {
        if (!p->open.load())
            return;
        // Ping while a networked game runs, never with a ping outstanding;
        // one left unanswered past the limit ends the link. Outside the race
        // a joined player pings its host once it has been quiet past
        // `hostQuietLimit`, so that a host that stopped is left there too.
        const int64_t sent = p->pingSentAt.load();
        const bool running = frameCounter_.load() != -1;
        const bool joined = mode_.load() == kJoined;
        if (sent == -1 &&
            (running || (joined && now() - p->heardAt.load() > active_.hostQuietLimit.count()))) {
            p->pingSentAt.store(now());
            if (!sendControlTo(*p, kControlPing))
                return;
        } else if (sent != -1 && (running || joined) && now() - sent > active_.pingLimit.count()) {
            reportPeer(*p, "no answer to a ping for " + std::to_string(active_.pingLimit.count()) + " ms");
            shut(*p);
            return;
        }
        std::unique_lock lock(p->wakeLock);
        if (p->wake.wait_for(lock, active_.keepAliveInterval, [&] { return !p->open.load(); }))
            return;
        // Then until a ping is due (a reply or the start wakes it), looking
        // at the outstanding one now and then.
        p->wake.wait_for(lock, active_.pingLookInterval, [&] {
            return !p->open.load() || (p->pingSentAt.load() == -1 && frameCounter_.load() != -1);
        });
    }
}

// ---------------------------------------------------------------- lock-step clock

void NetSession::pingReply(Peer& p, uint32_t counter)
{
    const int64_t sent = p.pingSentAt.load();
    if (sent == -1)
        return; // a reply to no ping
    // With a clock stopped on either side (a ping of the lobby) the reply
    // shows the peer is there, and no more.
    // While the host's clock runs, a player's reply without a counter holds
    // the lock-step as one whose counter stands still: where it last was.
    const bool running = frameCounter_.load() != -1;
    if (counter == kStoppedCounter && running && mode_.load() == kHosting)
        counter = p.counterHeard.load() ? static_cast<uint32_t>(p.peerFrameCounter.load()) : 0;
    if (counter != kStoppedCounter && running) {
        const int64_t half = (now() - sent) / 2;
        p.halfRoundTrip.store(static_cast<int>(half));
        p.peerFrameCounter.store(static_cast<int>(counter));
        p.counterTime.store(sent + half);
        p.counterHeard.store(true);
        clockSync();
    }
    p.pingSentAt.store(-1);
    p.poke();
}

void NetSession::clockSync()
{
    const int64_t now = this->now();
    int64_t best = -1;
    {
        Lock lock(peerListLock_);
        bool any = false;
        int pacer = -1;
        for (auto& q : peers_) {
            // The peer's counter one second from now.
            const int64_t elapsed = now + 1000 - q->counterTime.load();
            const int64_t e = q->peerFrameCounter.load() + elapsed * active_.framesPerSecond / 1000;
            if (!any || e < best) {
                best = e;
                pacer = q->slot.load();
            }
            any = true;
        }
        pacer_.store(pacer);
    }
    const double counter = frameCounter_.load();
    NetPace pace;
    pace.rate = (static_cast<double>(best) - counter) / 1000.0;
    if (pace.rate >= 0) {
        pace.offset = counter - pace.rate * static_cast<double>(now);
    } else {
        pace.rate = 0;
        pace.offset = 0;
    }
    std::lock_guard lock(paceLock_);
    pace_ = pace;
}

NetPace NetSession::pace() const
{
    std::lock_guard lock(paceLock_);
    return pace_;
}

// Forgets the last race's pace and pings; runs while the clock is stopped, so
// that no keep-alive thread has sent the new race's first ping yet.
void NetSession::resetLockStep()
{
    {
        std::lock_guard lock(paceLock_);
        pace_ = NetPace{};
    }
    Lock lock(peerListLock_);
    for (auto& p : peers_) {
        p->halfRoundTrip.store(0);
        p->pingSentAt.store(-1);
        p->counterHeard.store(false);
        // A guest that held the last race back starts this one afresh (its
        // first reply may come before the first frame's wait looks at it).
        p->behindSince = -1;
        p->behindBefore.clear();
    }
}

bool NetSession::startLockStep()
{
    if (frameCounter_.load() != -1)
        return false;
    resetLockStep();
    int expected = -1;
    if (!frameCounter_.compare_exchange_strong(expected, 0))
        return false;
    // The clock runs: each keep-alive thread sends its first ping now.
    {
        Lock lock(peerListLock_);
        for (auto& p : peers_)
            p->poke();
    }
    if (mode_.load() == kHosting)
        return broadcastControl(kControlStart);
    return true;
}

void NetSession::stopLockStep()
{
    frameCounter_.store(-1);
}

std::vector<NetPeerTiming> NetSession::peerTimings() const
{
    Lock lock(peerListLock_);
    std::vector<NetPeerTiming> out;
    for (auto& p : peers_) {
        out.push_back({p->slot.load(), p->halfRoundTrip.load(), p->pingSentAt.load(),
                       p->peerFrameCounter.load(), p->counterTime.load()});
    }
    return out;
}

void NetSession::watchLockStep(std::optional<int64_t> heldFrom)
{
    // The host watches its players; a joined player's clock follows the
    // host's, whose silence the ping limit covers.
    const int counter = frameCounter_.load();
    if (counter == -1 || mode_.load() != kHosting)
        return;
    const int64_t t = now();
    const int pacer = pacer_.load();
    Lock lock(peerListLock_);
    for (auto& q : peers_) {
        Peer& p = *q;
        if (!p.open.load() || !p.counterHeard.load())
            continue; // nothing to go by (a new race cleared its behind state)
        // Behind until its own word puts it where it held the host: what the
        // host makes of its counter between two replies runs ahead of it and
        // lets the host on now and then, a counter that stands still or not.
        const int theirs = p.peerFrameCounter.load();
        if (p.behindSince != -1 && theirs >= p.behindAt) {
            p.behindBefore.emplace_back(t, t - p.behindSince);
            p.behindSince = -1;
        }
        // The time it held the host adds up over the window: catching up now
        // and then does not start the count afresh.
        while (!p.behindBefore.empty() && t - p.behindBefore.front().first > active_.behindWindow.count())
            p.behindBefore.pop_front();
        if (!heldFrom || p.slot.load() != pacer)
            continue;
        const std::string where =
            "its frame " + std::to_string(theirs) + ", the host's " + std::to_string(counter);
        if (p.behindSince == -1) {
            p.behindSince = *heldFrom;
            p.behindAt = counter;
            report(p.slot.load(), "the lock-step waits for it (" + where + ")");
        }
        int64_t held = t - p.behindSince;
        for (const auto& before : p.behindBefore)
            held += before.second;
        if (held > active_.behindLimit.count()) {
            reportPeer(p, "the lock-step waited for it for " + std::to_string(active_.behindLimit.count()) +
                              " ms (" + where + ")");
            shut(p);
        }
    }
}

} // namespace engine
