// Every wait of the lobby and the race ends: a player who leaves or gives up
// while the others load is not waited for, a refusal does not leave a
// player's stale ready flag to be asked again, a connection that stays silent
// or reads slowly holds up nobody else, and a peer whose clock stays behind
// or that leaves a ping unanswered is named and its connection ended.
#include "net_lobby_player.h"
#include "net_lockstep.h"

#include <algorithm>
#include <future>

using namespace engine;
using namespace nettest;

namespace {

class LobbyEnds : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.host(0));
        ASSERT_EQ(a.join(h.session.port(), 1), 0);
        ASSERT_EQ(b.join(h.session.port(), 2), 0);
        ASSERT_TRUE(settle(all(), [&] {
            for (LobbyPlayer* p : all()) {
                const auto l = p->list();
                if (l.size() != 3 || l[1].name != "Abe" || l[2].name != "Bea")
                    return false;
            }
            return true;
        }));
    }

    std::vector<LobbyPlayer*> all() { return {&h, &a, &b}; }

    // Everyone accepted the start, and each cleared its flags.
    void accepted()
    {
        for (LobbyPlayer* p : all())
            api::tcpClientSetReady(p->e, 1);
        ASSERT_TRUE(settle(all(), [&] {
            const auto l = h.list();
            return l[1].ready && l[2].ready;
        }));
        api::tcpStartGame(h.e);
        // Every accept heard everywhere, before the flags are cleared.
        ASSERT_TRUE(settle(all(), [&] {
            return api::tcpStartReadyAll(h.e) == 1 && api::tcpStartReadyAll(a.e) == 1 &&
                   api::tcpStartReadyAll(b.e) == 1;
        }));
        for (LobbyPlayer* p : all())
            api::tcpStartReadyReset(p->e);
    }

    bool started(LobbyPlayer& p) { return p.world.flags.started != 0; }

    LobbyPlayer h{"Hana"}, a{"Abe"}, b{"Bea"};
};

} // namespace

TEST_F(LobbyEnds, APlayerWhoLeavesWhileTheOthersAreReadyIsNotWaitedFor)
{
    accepted();
    api::tcpGameReady(h.e);
    api::tcpGameReady(b.e);
    // Both hear each other: only Abe is missing.
    ASSERT_TRUE(
        settle({&h, &b}, [&] { return h.lobby.record(2).startReady && b.lobby.record(0).startReady; }));
    EXPECT_FALSE(started(h));
    EXPECT_FALSE(started(b));
    api::tcpClose(a.e);
    ASSERT_TRUE(settle({&h, &b}, [&] { return started(h) && started(b); }));
    EXPECT_NE(h.session.frameCounter(), -1);
}

TEST_F(LobbyEnds, APlayerWhoGivesUpWhileLoadingCountsAsReady)
{
    accepted();
    ASSERT_EQ(api::tcpGameGiveUp(a.e), 1);
    ASSERT_TRUE(settle(all(), [&] { return h.lobby.phase(1) == PeerPhase::Done; }));
    api::tcpGameReady(h.e);
    api::tcpGameReady(b.e);
    ASSERT_TRUE(settle({&h, &b}, [&] { return started(h) && started(b); }));
    // The one who gave up is out of the race, not holding it.
    EXPECT_EQ(h.lobby.phase(2), PeerPhase::Racing);
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Done);
    // Each race frame moves the host's clock on by one.
    const int before = h.session.frameCounter();
    h.lobby.raceExchange();
    EXPECT_EQ(h.session.frameCounter(), before + 1);
}

TEST_F(LobbyEnds, AGiveUpArrivingLastStartsTheOthers)
{
    accepted();
    api::tcpGameReady(h.e);
    api::tcpGameReady(b.e);
    ASSERT_TRUE(
        settle({&h, &b}, [&] { return h.lobby.record(2).startReady && b.lobby.record(0).startReady; }));
    api::tcpGameGiveUp(a.e);
    ASSERT_TRUE(settle({&h, &b}, [&] { return started(h) && started(b); }));
}

TEST_F(LobbyEnds, ARefusalMarksOnlyTheRefuserNotReady)
{
    for (LobbyPlayer* p : {&h, &a})
        api::tcpClientSetReady(p->e, 1);
    ASSERT_TRUE(settle(all(), [&] { return h.list()[1].ready; }));
    // Bea is not ready: she refuses, Abe accepts.
    api::tcpStartGame(h.e);
    ASSERT_TRUE(
        settle(all(), [&] { return api::tcpStartReady(h.e) == 0 && h.lobby.phase(2) == PeerPhase::Lobby; }));
    for (LobbyPlayer* p : all()) {
        const auto l = p->list();
        EXPECT_TRUE(l[1].ready) << p->ownSlot();
        EXPECT_FALSE(l[2].ready) << p->ownSlot();
    }
}

// Eve, a player on the wire, says she is ready and refuses the start all the
// same: her ready flag is cleared for everyone, or the host would ask her
// again at once and be refused again.
TEST(LobbyRefusal, ARefuserShownReadyIsNotReadyAfterItsRefusal)
{
    LobbyPlayer h("Hana"), a("Abe");
    ASSERT_TRUE(h.host(0));
    ASSERT_EQ(a.join(h.session.port(), 1), 0);
    WirePeer eve;
    ASSERT_TRUE(eve.connect(h.session.port()));
    ASSERT_TRUE(eve.handshake(kLobbyIdent));
    ASSERT_TRUE(eve.sendData(0, encodeClientInfo(std::nullopt, 0, true, "Eve")));
    const auto readyEverywhere = [&](std::size_t entry) {
        for (LobbyPlayer* p : {&h, &a}) {
            const auto l = p->list();
            if (l.size() != 3 || !l[entry].ready)
                return false;
        }
        return true;
    };
    // A track or another's car clears the own flag as it arrives: set again.
    ASSERT_TRUE(settle({&h, &a}, [&] {
        for (LobbyPlayer* p : {&h, &a})
            if (api::tcpClientGetReady(p->e) != 1)
                api::tcpClientSetReady(p->e, 1);
        return readyEverywhere(0) && readyEverywhere(1) && readyEverywhere(2);
    }));
    api::tcpStartGame(h.e);
    const auto request = encodeStartRequest(std::vector<int>{0, 1, 2});
    for (;;) {
        const auto u = eve.readUnit();
        ASSERT_TRUE(u);
        if (u->payload.size() >= 2 && u->payload[0] == request[0] && u->payload[1] == request[1])
            break;
    }
    ASSERT_TRUE(eve.sendData(0, encodeStartAnswer(kStartRefuse)));
    ASSERT_TRUE(eve.sendData(0, encodeChat("no")));
    std::vector<std::string> heard[2];
    ASSERT_TRUE(settle({&h, &a}, [&] {
        int both = 0;
        for (int k = 0; k < 2; ++k) {
            LobbyPlayer& p = k == 0 ? h : a;
            for (std::string l; !(l = api::tcpChatReceive(p.e)).empty();)
                heard[k].push_back(l);
            both += std::find(heard[k].begin(), heard[k].end(), "Eve: no") != heard[k].end();
        }
        return both == 2;
    }));
    for (LobbyPlayer* p : {&h, &a}) {
        const auto l = p->list();
        ASSERT_EQ(l.size(), 3u);
        EXPECT_TRUE(l[1].ready) << p->ownSlot();
        EXPECT_FALSE(l[2].ready) << p->ownSlot();
    }
    EXPECT_EQ(h.lobby.phase(2), PeerPhase::Lobby);
}

// Three connections that never echo the ident stay open while a player joins:
// it is greeted at once, not after their handshakes run out.
TEST(LobbyDoor, SilentConnectionsDoNotDelayAJoin)
{
    NetSettings s = fastSettings();
    s.acceptHandshake = 10min;
    LobbyPlayer h("Hana", s), a("Abe");
    ASSERT_TRUE(h.host(0));
    std::vector<WirePeer> silent(3);
    for (WirePeer& w : silent) {
        ASSERT_TRUE(w.connect(h.session.port()));
        ASSERT_TRUE(w.read(std::string_view(kLobbyIdent).size()));
    }
    // The joiner waits 3 s for the greeting: it comes.
    ASSERT_EQ(a.join(h.session.port(), 0), 0);
    ASSERT_TRUE(settle({&h, &a}, [&] { return h.list().size() == 2 && h.list()[1].name == "Abe"; }));
    EXPECT_EQ(h.session.peerCount(), 1);
}

// A guest whose socket takes nothing more: units to it queue, the others'
// traffic goes on, and once a unit has waited past the send limit it is named
// and dropped.
TEST(LobbyDoor, AGuestThatStopsReadingHoldsUpNobodyAndIsNamed)
{
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.sendTimeout = 300ms;
    s.maxUnsentBytes = 64 * 1024 * 1024;
    LobbyPlayer h("Hana", s), a("Abe");
    ASSERT_TRUE(h.host(0));
    WirePeer stalled;
    ASSERT_TRUE(stalled.connect(h.session.port(), 4096));
    ASSERT_TRUE(stalled.handshake(kLobbyIdent));
    ASSERT_TRUE(stalled.sendData(0, encodeClientInfo(std::nullopt, 0, false, "Slo")));
    ASSERT_EQ(a.join(h.session.port(), 0), 0);
    ASSERT_TRUE(settle({&h, &a}, [&] { return h.list().size() == 3; }));
    // The host says a lot; Abe chats back after each line.
    const std::string big(60000, 'x');
    int heard = 0;
    for (int i = 0; i < 60; ++i) {
        api::tcpChatSend(h.e, big); // fails once Slo is gone
        ASSERT_EQ(api::tcpChatSend(a.e, "line " + std::to_string(i)), 1);
    }
    // Megabytes to Abe: a sanitizer build on a loaded machine takes its time.
    ASSERT_TRUE(settle(
        {&h, &a},
        [&] {
            for (std::string l; !(l = api::tcpChatReceive(h.e)).empty();)
                heard += l.rfind("Abe: line ", 0) == 0;
            return heard == 60 &&
                   log.count(
                       "slot 1 (Slo): dropped: a unit took more than 300 ms to send: it reads too slowly") ==
                       1;
        },
        5min))
        << heard << " lines heard; reported: " << testing::PrintToString(log.lines());
    EXPECT_TRUE(stalled.closedByPeer());
    ASSERT_TRUE(settle({&h, &a}, [&] { return h.list().size() == 2; }));
}

TEST(LobbyDoor, AGuestPastTheUnsentBytesBoundIsNamedAtOnce)
{
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.sendTimeout = 10min;
    s.maxUnsentBytes = 200000;
    LobbyPlayer h("Hana", s);
    ASSERT_TRUE(h.host(0));
    WirePeer stalled;
    ASSERT_TRUE(stalled.connect(h.session.port(), 4096));
    ASSERT_TRUE(stalled.handshake(kLobbyIdent));
    const std::string big(60000, 'x');
    ASSERT_TRUE(eventually([&] {
        api::tcpChatSend(h.e, big);
        return log.count("dropped: more than 200000 bytes waiting to be sent to it: it reads too slowly") ==
               1;
    }));
    EXPECT_TRUE(stalled.closedByPeer());
}

// ---------------------------------------------------------------- lock-step

namespace {

// A hosting session with these settings and a guest on the wire past its
// handshake and the host's welcome.
void HostWithGuest(NetSession& host, const NetSettings& settings, WirePeer& guest)
{
    host.settings = settings;
    host.setIdent("pd-test");
    ASSERT_TRUE(host.host(0, 0));
    ASSERT_TRUE(guest.connect(host.port()));
    ASSERT_TRUE(guest.handshake("pd-test"));
    ASSERT_EQ(guest.readUnits(3).size(), 3u); // the welcome
}

// A hosting session at 300 frames a second and a guest on the wire whose
// pings the test answers, on the test's clock. The host's frames are waited
// for with the limit of a race, 2 s.
// A race started: the guest reads the start and the first ping, in either
// order.
void Started(NetSession& host, WirePeer& guest)
{
    ASSERT_TRUE(host.startLockStep());
    std::vector<WireUnit> first = guest.readUnits(2);
    std::sort(first.begin(), first.end(),
              [](const WireUnit& x, const WireUnit& y) { return x.word < y.word; });
    ASSERT_EQ(first, (std::vector{control(kControlPing), control(kControlStart)}));
}

class LockStepBehind : public ::testing::Test {
  protected:
    void SetUp() override
    {
        NetSettings s = log.install(clock.install(fastSettings()));
        s.framesPerSecond = 300;
        s.pingLimit = 24h; // the clock runs in big steps here
        ASSERT_NO_FATAL_FAILURE(HostWithGuest(host, s, guest));
        ASSERT_NO_FATAL_FAILURE(Started(host, guest));
    }

    // The ping outstanding answered with `frame`; the next ping, which comes
    // only once the reply was taken, read.
    void answerPing(uint32_t frame)
    {
        ASSERT_TRUE(guest.sendControl(kControlPingReply, frame));
        ASSERT_EQ(guest.readUnit(), std::optional(control(kControlPing)));
    }
    void answerKeepingUp() { answerPing(static_cast<uint32_t>(host.frameCounter())); }

    // One frame's wait: whether it ran out its limit.
    bool wait(std::chrono::milliseconds limit = 2000ms)
    {
        const int64_t from = clock.now();
        lockStepWait(host, limit);
        return clock.now() - from == limit.count();
    }
    // Frames on the pace for `d`: none of the waits runs out.
    void onPace(std::chrono::milliseconds d)
    {
        const int64_t end = clock.now() + d.count();
        while (clock.now() < end)
            ASSERT_FALSE(wait()) << host.frameCounter();
    }
    // Answered with 0: the host runs on until its waits run out, naming the
    // guest after the first that does and not before.
    void heldAtFrameZero(uint32_t reply = 0)
    {
        const int before = log.count(kWaits);
        answerPing(reply);
        onPace(2s);
        answerPing(reply);
        heldFrom = clock.now();
        bool ranOut = false;
        for (int i = 0; i < 2 && !ranOut; ++i) {
            ASSERT_EQ(log.count(kWaits), before);
            if ((ranOut = wait()))
                heldFrom = clock.now() - 2000;
        }
        ASSERT_TRUE(ranOut);
        ASSERT_EQ(log.count(kWaits), before + 1);
    }

    // Answered with `reply` from the start: named, then dropped past the
    // limit, not before.
    void heldUntilDropped(uint32_t reply);

    static constexpr const char* kWaits = "engine: net: slot 1: the lock-step waits for it (its frame 0, ";
    static constexpr const char* kDropped =
        "engine: net: slot 1: dropped: the lock-step waited for it for 10000 ms (its frame 0, the host's ";

    int64_t heldFrom = 0;
    FakeClock clock;
    ReportLog log;
    NetSession host;
    WirePeer guest;
};

} // namespace

// Stuck at frame 0, the guest is named once the first wait runs out, stays
// behind while the host's reckoning of its counter lets the host on for a
// while, and is dropped once it has held the host past the limit, not before.
TEST_F(LockStepBehind, APeerStuckAtFrameZeroIsNamedThenDroppedPastTheLimit)
{
    heldUntilDropped(0);
}

void LockStepBehind::heldUntilDropped(uint32_t reply)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero(reply));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_GE(host.frameCounter(), 600); // two seconds at the full rate first
    // Two waits unanswered: a reply then comes 4 s after its ping, which
    // makes the host reckon the guest a second ahead of it.
    EXPECT_TRUE(wait());
    answerPing(reply);
    ASSERT_NO_FATAL_FAILURE(onPace(1s));
    answerPing(reply);
    EXPECT_TRUE(wait());
    answerPing(reply);
    EXPECT_TRUE(wait());
    answerPing(reply);
    EXPECT_TRUE(wait(std::chrono::milliseconds(heldFrom + 10000 - clock.now())));
    EXPECT_EQ(log.count("dropped"), 0);
    EXPECT_TRUE(wait(1ms));
    EXPECT_EQ(log.count(kWaits), 1);
    EXPECT_EQ(log.count(kDropped), 1);
    EXPECT_TRUE(guest.closedByPeer());
}

// A guest that answers every ping without a counter never gives the
// lock-step one: it holds the host as one stuck at frame 0, and is named and
// dropped the same way.
TEST_F(LockStepBehind, APeerWhoseRepliesHoldNoCounterIsNamedThenDropped)
{
    heldUntilDropped(0xffffffffu);
}

// A guest that lags, catches up for a moment and lags again: the times it
// held the host add up, and past the limit within the window it is dropped.
TEST_F(LockStepBehind, TheTimesAPeerHeldTheHostAddUp)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    int rounds = 0;
    for (; rounds < 10 && log.count("dropped") == 0; ++rounds) {
        answerPing(static_cast<uint32_t>(host.frameCounter() - 1));
        ASSERT_NO_FATAL_FAILURE(onPace(1s));
        answerPing(0);
        EXPECT_TRUE(wait());
    }
    EXPECT_EQ(log.count(kDropped), 1);
    EXPECT_GE(log.count(kWaits), 3);
    EXPECT_LE(rounds, 6);
    EXPECT_TRUE(guest.closedByPeer());
}

TEST_F(LockStepBehind, APeerThatKeepsUpIsNeverNamed)
{
    for (int i = 0; i < 8; ++i) {
        answerKeepingUp();
        ASSERT_NO_FATAL_FAILURE(onPace(2s));
    }
    EXPECT_GE(host.frameCounter(), 8 * 600);
    EXPECT_EQ(log.lines().size(), 0u);
}

// A guest is behind until the frame it reports reaches the host's frame where
// it held the host: one short, holding the host again does not name it again;
// there, it is named again, and only once it holds the host again.
TEST_F(LockStepBehind, APeerThatCatchesUpIsNamedAgainOnlyWhenItHoldsTheHostAgain)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    answerPing(static_cast<uint32_t>(host.frameCounter() - 1));
    ASSERT_NO_FATAL_FAILURE(onPace(1s));
    answerPing(0);
    EXPECT_EQ(log.count(kWaits), 1);
    EXPECT_TRUE(wait());
    EXPECT_EQ(log.count(kWaits), 2);
    EXPECT_EQ(log.count("dropped"), 0);
}

TEST_F(LockStepBehind, APeerOneFrameShortOfWhereItHeldTheHostStaysBehind)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    answerPing(static_cast<uint32_t>(host.frameCounter() - 2));
    ASSERT_NO_FATAL_FAILURE(onPace(1s));
    answerPing(0);
    EXPECT_TRUE(wait());
    EXPECT_EQ(log.count(kWaits), 1);
    // Still held since the first wait that ran out.
    EXPECT_TRUE(wait(std::chrono::milliseconds(heldFrom + 10001 - clock.now())));
    EXPECT_EQ(log.count(kDropped), 1);
}

namespace {

// The host and two or three guests on the wire, at 300 frames a second on the
// test's clock: one guest answers its pings with frame 0, the others with the
// host's frame. The host runs at the pace of the slowest and names it alone.
class LockStepPace : public ::testing::TestWithParam<std::pair<int, int>> {
  protected:
    void SetUp() override
    {
        NetSettings s = log.install(clock.install(fastSettings()));
        s.framesPerSecond = 300;
        s.pingLimit = 24h;
        host.settings = s;
        host.setIdent("pd-test");
        ASSERT_TRUE(host.host(0, 0));
        guests.resize(static_cast<std::size_t>(GetParam().first));
        for (std::size_t k = 0; k < guests.size(); ++k) {
            ASSERT_TRUE(guests[k].connect(host.port()));
            ASSERT_TRUE(guests[k].handshake("pd-test"));
            ASSERT_TRUE(eventually([&] { return host.peerCount() == static_cast<int>(k) + 1; }));
        }
        ASSERT_TRUE(host.startLockStep());
        for (WirePeer& g : guests)
            ASSERT_TRUE(nextPing(g));
    }
    // Skips the welcome, the others' arrivals and the start up to a ping.
    static bool nextPing(WirePeer& g)
    {
        for (;;) {
            const auto u = g.readUnit();
            if (!u)
                return false;
            if (*u == control(kControlPing))
                return true;
        }
    }
    // Every guest answers the ping outstanding, the slow one with `slowFrame`;
    // the next pings are read.
    void answerAll(uint32_t slowFrame)
    {
        for (std::size_t k = 0; k < guests.size(); ++k) {
            const bool slow = static_cast<int>(k) + 1 == GetParam().second;
            ASSERT_TRUE(guests[k].sendControl(kControlPingReply,
                                              slow ? slowFrame : static_cast<uint32_t>(host.frameCounter())));
            ASSERT_TRUE(nextPing(guests[k]));
        }
    }
    bool wait()
    {
        const int64_t from = clock.now();
        lockStepWait(host, 2000ms);
        return clock.now() - from == 2000;
    }

    FakeClock clock;
    ReportLog log;
    NetSession host;
    std::vector<WirePeer> guests;
};

} // namespace

TEST_P(LockStepPace, TheSlowestGuestSetsThePaceAndIsTheOneNamed)
{
    const std::string slow = "engine: net: slot " + std::to_string(GetParam().second) +
                             ": the lock-step waits for it (its frame 0, the host's ";
    ASSERT_NO_FATAL_FAILURE(answerAll(0));
    // Two seconds on the pace the host reckons from the first replies, then
    // the slow guest's word that it is still at frame 0: the host waits for
    // it, however far ahead the others are, and names it alone.
    const int64_t end = clock.now() + 2000;
    while (clock.now() < end)
        ASSERT_FALSE(wait()) << host.frameCounter();
    ASSERT_NO_FATAL_FAILURE(answerAll(0));
    const bool ranOut = wait() || wait();
    EXPECT_TRUE(ranOut) << host.frameCounter();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count(slow), 1) << (log.lines().empty() ? "" : log.lines().front());
}

// (guests, the slow one's slot)
INSTANTIATE_TEST_SUITE_P(TwoAndThreeGuests, LockStepPace,
                         ::testing::Values(std::pair{2, 1}, std::pair{2, 2}, std::pair{3, 2}));

namespace {

// A hosting session on the test's clock and a guest on the wire that answers
// its pings by hand. The keep-alive thread does not pause after a ping and
// looks at an outstanding one only when woken: the next ping comes only if
// the reply wakes it.
class PingReplies : public ::testing::Test {
  protected:
    void SetUp() override
    {
        NetSettings s = clock.install(fastSettings());
        s.keepAliveInterval = 0ms;
        s.pingLookInterval = 24h;
        s.pingLimit = 24h;
        ASSERT_NO_FATAL_FAILURE(HostWithGuest(host, s, guest));
    }

    NetPeerTiming timing() { return host.peerTimings().at(0); }
    bool pinged()
    {
        const auto u = guest.readUnit();
        return u && *u == control(kControlPing);
    }

    FakeClock clock;
    NetSession host;
    WirePeer guest;
};

} // namespace

// Only a reply to a host whose clock runs is a clock reading: a stopped
// counter leaves the guest where it was (at 0 before anything), as a counter
// that stands still; once the host's clock stopped, any reply only shows the
// guest is there. Every reply ends the ping and wakes the next one.
TEST_F(PingReplies, OnlyACounterOfARunningClockIsTakenAndEachReplyWakesTheNextPing)
{
    ASSERT_NO_FATAL_FAILURE(Started(host, guest));

    clock.advance(100ms);
    ASSERT_TRUE(guest.sendControl(kControlPingReply, 0xffffffffu));
    ASSERT_TRUE(pinged());
    EXPECT_EQ(timing().peerFrameCounter, 0);
    EXPECT_EQ(timing().halfRoundTrip, 50);
    EXPECT_GE(host.pace().rate, 0);

    clock.advance(100ms);
    ASSERT_TRUE(guest.sendControl(kControlPingReply, 42));
    ASSERT_TRUE(pinged());
    EXPECT_EQ(timing().peerFrameCounter, 42);
    EXPECT_EQ(timing().halfRoundTrip, 50);
    EXPECT_GE(host.pace().rate, 0);

    clock.advance(60ms);
    ASSERT_TRUE(guest.sendControl(kControlPingReply, 0xffffffffu));
    ASSERT_TRUE(pinged());
    EXPECT_EQ(timing().peerFrameCounter, 42);
    EXPECT_EQ(timing().halfRoundTrip, 30);

    // Stopped with a ping out: its reply ends the ping, and counts for nothing.
    host.stopLockStep();
    clock.advance(100ms);
    ASSERT_TRUE(guest.sendControl(kControlPingReply, 7));
    ASSERT_TRUE(eventually([&] { return timing().pingSentAt == -1; }));
    EXPECT_EQ(timing().peerFrameCounter, 42);
    EXPECT_EQ(timing().halfRoundTrip, 30);

    // The next race starts from nothing the last one learnt.
    ASSERT_TRUE(host.startLockStep());
    ASSERT_EQ(guest.readUnits(2).size(), 2u);
    EXPECT_EQ(timing().halfRoundTrip, 0);
    EXPECT_LT(host.pace().rate, 0);
}

// Outside the race the host pings nobody, however long a guest is quiet: only
// a joined player pings a quiet host.
TEST(LockStepSilence, TheHostPingsNoQuietGuestInTheLobby)
{
    FakeClock clock;
    NetSession host;
    WirePeer guest;
    ASSERT_NO_FATAL_FAILURE(HostWithGuest(host, clock.install(fastSettings()), guest));
    clock.advance(host.active().hostQuietLimit + 1ms);
    EXPECT_TRUE(guest.quietFor(100ms));
    EXPECT_EQ(host.peerTimings().at(0).pingSentAt, -1);
    // Its first ping is the race's.
    clock.advance(1s);
    ASSERT_TRUE(host.startLockStep());
    std::vector<WireUnit> first = guest.readUnits(2);
    EXPECT_EQ(std::count(first.begin(), first.end(), control(kControlPing)), 1);
    EXPECT_EQ(host.peerTimings().at(0).pingSentAt, clock.now());
}

// A host that stops answering in the race is named by the joined player, which
// ends the connection once the ping limit passes, not before.
TEST(LockStepSilence, AHostThatLeavesAPingUnansweredIsNamedAndLeft)
{
    FakeClock clock;
    ReportLog log;
    FakeHost fake;
    LobbyPlayer a("Abe", log.install(clock.install(fastSettings())));
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 0); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_TRUE(link.read(std::string_view(kLobbyIdent).size()));
    ASSERT_EQ(result.get(), 0);
    ASSERT_TRUE(link.sendControl(kControlOwnSlot, 1));
    ASSERT_TRUE(link.sendControl(kControlStart));
    // The first ping goes unanswered.
    for (auto u = link.readUnit(); u && u->word != kControlPing; u = link.readUnit()) {
    }
    clock.advance(a.session.active().pingLimit);
    EXPECT_TRUE(link.quietFor(100ms));
    EXPECT_EQ(api::tcpIsConnected(a.e), 1);
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return api::tcpIsConnected(a.e) == 0; }));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"engine: net: the host: leaving it: no answer to a ping for "
                                       "20000 ms"});
}

// A guest that reads, but too slowly for what is sent to it: once units have
// waited past the lag limit it is named and dropped.
TEST(LobbyDoor, AGuestFarBehindWhatIsSentIsNamed)
{
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.maxSendLag = 200ms;
    s.maxUnsentBytes = 256 * 1024 * 1024;
    LobbyPlayer h("Hana", s);
    ASSERT_TRUE(h.host(0));
    WirePeer slow;
    ASSERT_TRUE(slow.connect(h.session.port(), 4096));
    ASSERT_TRUE(slow.handshake(kLobbyIdent));
    // It reads 64 bytes for every chat line the host is asked to send it.
    const std::string big(60000, 'x');
    ASSERT_TRUE(eventually([&] {
        api::tcpChatSend(h.e, big);
        uint8_t b[64];
        (void)::recv(slow.fd(), b, sizeof b, MSG_DONTWAIT);
        return log.count("dropped: units waited more than 200 ms to be sent: it reads too slowly") == 1;
    }));
}

// In the lobby, before any race clock, a joined player pings a host quiet past
// its limit: a host that answers keeps it, one that stays silent past the ping
// limit is named and left.
TEST(LockStepSilence, AHostSilentInTheLobbyIsPingedThenNamedAndLeft)
{
    FakeClock clock;
    ReportLog log;
    FakeHost fake;
    LobbyPlayer a("Abe", log.install(clock.install(fastSettings())));
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 0); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_TRUE(link.read(std::string_view(kLobbyIdent).size()));
    ASSERT_EQ(result.get(), 0);
    ASSERT_TRUE(link.sendControl(kControlOwnSlot, 1));
    const auto quiet = a.session.active().hostQuietLimit;
    const auto nextPing = [&] {
        for (auto u = link.readUnit(); u; u = link.readUnit())
            if (u->word == kControlPing)
                return true;
        return false;
    };
    // It has heard the host (its slot), and sent its record.
    ASSERT_TRUE(eventually([&] { return a.session.ownSlot() == 1; }));
    const auto info = link.readUnit();
    ASSERT_TRUE(info && info->word % 2 == 0);
    // Quiet up to the limit: no ping.
    clock.advance(quiet);
    EXPECT_TRUE(link.quietFor(100ms));
    // Past it, a ping; the answer of a host whose clock is stopped keeps the
    // player, and the next ping waits for the host to be quiet again.
    clock.advance(1ms);
    ASSERT_TRUE(nextPing());
    ASSERT_TRUE(link.sendControl(kControlPingReply, 0xffffffffu));
    ASSERT_TRUE(eventually([&] { return a.session.peerTimings().at(0).pingSentAt == -1; }));
    clock.advance(a.session.active().pingLimit + 1ms);
    ASSERT_TRUE(nextPing());
    EXPECT_EQ(api::tcpIsConnected(a.e), 1);
    EXPECT_EQ(a.session.frameCounter(), -1);
    // Unanswered past the ping limit, the host is left.
    clock.advance(a.session.active().pingLimit);
    EXPECT_TRUE(link.quietFor(100ms));
    EXPECT_EQ(api::tcpIsConnected(a.e), 1);
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return api::tcpIsConnected(a.e) == 0; }));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"engine: net: the host: leaving it: no answer to a ping for "
                                       "20000 ms"});
}

// A new race starts afresh: a guest that held the host when the last race
// ended, however long ago, is named again once it holds the new race, and
// only the new race's waits count towards dropping it.
TEST_F(LockStepBehind, ANewRaceForgetsThatAPeerHeldTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    host.stopLockStep();
    clock.advance(30s);
    ASSERT_NO_FATAL_FAILURE(Started(host, guest));
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    EXPECT_EQ(log.count(kWaits), 2);
    EXPECT_EQ(log.count("dropped"), 0);
}

// The times a guest held the last race add nothing to the new race's, even
// within the window they would add up in.
TEST_F(LockStepBehind, TheTimesAPeerHeldTheLastRaceAreNotAddedToTheNext)
{
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    for (int round = 0; round < 2; ++round) {
        answerPing(static_cast<uint32_t>(host.frameCounter() - 1));
        ASSERT_NO_FATAL_FAILURE(onPace(1s));
        answerPing(0);
        EXPECT_TRUE(wait());
    }
    // Caught up as the race ends: the next frame's wait takes it in.
    answerPing(static_cast<uint32_t>(host.frameCounter() - 1));
    wait();
    host.stopLockStep();
    ASSERT_NO_FATAL_FAILURE(Started(host, guest));
    ASSERT_NO_FATAL_FAILURE(heldAtFrameZero());
    EXPECT_TRUE(wait(std::chrono::milliseconds(heldFrom + 9000 - clock.now())));
    EXPECT_EQ(log.count("dropped"), 0);
}
