// The hosting side against raw peers that speak the wire format byte for byte:
// the handshake, the welcome, the relay, the receive state machine, pings and
// peers that misbehave.
#include "net_player.h"

#include "socket_queue.h"

#include <fstream>

using namespace engine;
using namespace nettest;

namespace {

class HostWire : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host.host()); }

    // A raw peer that passes the handshake and reads its welcome.
    WirePeer joined(int expectSlot)
    {
        WirePeer p;
        EXPECT_TRUE(p.connect(host.session.port()));
        EXPECT_TRUE(p.handshake("pd-test"));
        auto own = p.readUnit();
        EXPECT_TRUE(own && *own == control(9, expectSlot));
        // slot joined for the host, then for every peer including this one
        for (;;) {
            auto u = p.readUnit();
            if (!u || *u == control(11, expectSlot))
                break;
        }
        return p;
    }

    // The host sends a marker to everyone; the next unit each peer reads must
    // be that marker, which shows it received nothing in between.
    void expectOnlyMarkerNext(std::initializer_list<WirePeer*> peers, const std::string& tag)
    {
        ASSERT_TRUE(host.session.sendData(-1, bytes(tag)));
        for (WirePeer* p : peers)
            EXPECT_EQ(p->readUnit(), std::optional(data(0, bytes(tag)))) << tag;
    }

    std::optional<NetUnit> queued()
    {
        std::optional<NetUnit> u;
        eventually([&] { return (u = host.session.popUnit()).has_value(); });
        return u;
    }

    Player host;
};

} // namespace

TEST_F(HostWire, WelcomeArrivesInItsExactByteOrder)
{
    WirePeer a;
    ASSERT_TRUE(a.connect(host.session.port()));
    ASSERT_EQ(a.read(7), std::optional(bytes("pd-test")));
    ASSERT_TRUE(a.sendRaw(bytes("pd-test")));
    EXPECT_EQ(a.read(24),
              std::optional(enginetest::hexBytes("00000009 00000001  0000000b 00000000  0000000b 00000001")));

    WirePeer b;
    ASSERT_TRUE(b.connect(host.session.port()));
    ASSERT_TRUE(b.handshake("pd-test"));
    EXPECT_EQ(b.readUnits(4), (std::vector{control(9, 2), control(11, 0), control(11, 1), control(11, 2)}));
    EXPECT_EQ(a.readUnit(), std::optional(control(11, 2)));
    EXPECT_EQ(host.session.clientList(), (std::vector{0, 1, 2}));
    EXPECT_TRUE(host.events.has("joined 1") && host.events.has("joined 2"));
}

TEST_F(HostWire, PlayersJoiningAtOnceHearOfEachOtherOnce)
{
    for (int round = 0; round < 5; ++round) {
        WirePeer a, b;
        ASSERT_TRUE(a.connect(host.session.port()));
        ASSERT_TRUE(b.connect(host.session.port()));
        ASSERT_TRUE(a.handshake("pd-test"));
        ASSERT_TRUE(b.handshake("pd-test"));
        // Each reads its own slot, slot 0, then slots 1 and 2 once each.
        for (WirePeer* p : {&a, &b}) {
            auto units = p->readUnits(4);
            ASSERT_EQ(units.size(), 4u);
            EXPECT_EQ(units[0].word, 9u);
            std::vector<uint32_t> joined;
            for (std::size_t i = 1; i < units.size(); ++i)
                joined.push_back(units[i].word == 11 ? units[i].operand : 99);
            std::sort(joined.begin(), joined.end());
            EXPECT_EQ(joined, (std::vector<uint32_t>{0, 1, 2}));
            EXPECT_TRUE(p->quietFor(20ms));
        }
        a.close();
        b.close();
        ASSERT_TRUE(eventually([&] { return host.session.peerCount() == 0; }));
    }
}

TEST_F(HostWire, UnitsSentByTheJoinEventPrecedeTheWelcome)
{
    // What the lobby sends a new player from the join event (everyone's
    // record, the track) reaches it before its own slot.
    struct Greeter : NetEvents {
        NetSession* session = nullptr;
        void slotJoined(int slot) override
        {
            session->sendData(slot, bytes("hello " + std::to_string(slot)));
        }
    } greeter;
    greeter.session = &host.session;
    host.session.setEvents(&greeter);

    WirePeer a;
    ASSERT_TRUE(a.connect(host.session.port()));
    ASSERT_TRUE(a.handshake("pd-test"));
    EXPECT_EQ(a.readUnits(4),
              (std::vector{data(0, bytes("hello 1")), control(9, 1), control(11, 0), control(11, 1)}));
    host.session.teardown();
}

TEST_F(HostWire, RelayReachesEveryoneOneSlotTheHostOrNobodyAndIsAlwaysQueued)
{
    WirePeer a = joined(1), b = joined(2), c = joined(3);
    b.readUnit(); // slot 3 joined
    a.readUnits(2);

    struct Case {
        uint32_t address;
        bool toB, toC;
    };
    const Case cases[] = {
        {0, true, true},   // everyone but the sender
        {1, false, false}, // slot 0: the host only
        {3, true, false},  // slot 2
        {4, false, true},  // slot 3
        {6, false, false}, // slot 5, empty
        {7, false, false}, // no such slot
        {0xffffffff, false, false},
    };
    for (const auto& c2 : cases) {
        const std::string text = "to " + std::to_string(c2.address);
        ASSERT_TRUE(a.sendData(c2.address, bytes(text)));
        const auto u = queued();
        ASSERT_TRUE(u);
        EXPECT_EQ(u->slot, 1);
        EXPECT_EQ(std::string(u->bytes.begin(), u->bytes.end()), text);
        if (c2.toB) {
            EXPECT_EQ(b.readUnit(), std::optional(data(1, bytes(text))));
        }
        if (c2.toC) {
            EXPECT_EQ(c.readUnit(), std::optional(data(1, bytes(text))));
        }
        expectOnlyMarkerNext({&a, &b, &c}, "after " + text);
    }
    // The host's own units carry origin 0; to one slot they reach only it.
    ASSERT_TRUE(host.session.sendData(2, bytes("for b")));
    EXPECT_EQ(b.readUnit(), std::optional(data(0, bytes("for b"))));
    expectOnlyMarkerNext({&a, &b, &c}, "end");
}

TEST_F(HostWire, SplitUnitsAndUnknownControlWordsKeepTheStreamInStep)
{
    WirePeer a = joined(1), b = joined(2);
    a.readUnit();
    // A header split 1 + 3, the address apart, the payload byte by byte.
    const auto unit = enginetest::hexBytes("00000008 00000000 01 68 69 00");
    const std::size_t cuts[] = {1, 4, 8, 9, 10, 11, 12};
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        ASSERT_TRUE(a.sendRaw(std::vector<uint8_t>(unit.begin() + at, unit.begin() + cut)));
        at = cut;
        std::this_thread::sleep_for(2ms); // so that the pieces arrive apart
    }
    EXPECT_EQ(b.readUnit(), std::optional(data(1, enginetest::hexBytes("01 68 69 00"))));
    // Odd words above 13 are consumed alone.
    ASSERT_TRUE(a.sendRaw(enginetest::hexBytes("0000000f 00000011 7fffffff 00000002 00000000 41")));
    EXPECT_EQ(b.readUnit(), std::optional(data(1, bytes("A"))));
    // An empty data unit is consumed, never queued or relayed.
    ASSERT_TRUE(a.sendRaw(enginetest::hexBytes("00000000 00000000  00000002 00000000 42")));
    EXPECT_EQ(b.readUnit(), std::optional(data(1, bytes("B"))));
    std::vector<std::string> got;
    eventually([&] {
        while (auto u = host.session.popUnit())
            got.emplace_back(u->bytes.begin(), u->bytes.end());
        return got.size() >= 3;
    });
    EXPECT_EQ(got, (std::vector<std::string>{std::string("\x01hi\0", 4), "A", "B"}));
}

TEST_F(HostWire, PingsAreAnsweredWithTheFrameCounterAndRepliesTimeTheLink)
{
    WirePeer a = joined(1);
    // No game runs: the reply carries -1.
    ASSERT_TRUE(a.sendControl(1));
    EXPECT_EQ(a.read(8), std::optional(enginetest::hexBytes("00000003 ffffffff")));
    // A reply to no ping is ignored.
    ASSERT_TRUE(a.sendControl(3, 50));
    ASSERT_TRUE(a.sendControl(1));
    EXPECT_EQ(a.readUnit(), std::optional(control(3, 0xffffffff)));
    EXPECT_EQ(host.session.peerTimings()[0].peerFrameCounter, 0);

    // Once the clock starts the host pings; the reply is timed and paces the clock.
    ASSERT_TRUE(host.session.startLockStep());
    auto startAndPing = a.readUnits(2);
    std::sort(startAndPing.begin(), startAndPing.end(), [](auto& x, auto& y) { return x.word < y.word; });
    EXPECT_EQ(startAndPing, (std::vector{control(1), control(5)}));
    ASSERT_TRUE(a.sendControl(3, 7));
    EXPECT_TRUE(eventually(
        [&] { return host.session.peerTimings()[0].peerFrameCounter == 7 && host.session.pace().rate > 0; }));
    // The next ping follows after the interval, once the last one is answered.
    EXPECT_EQ(a.readUnit(), std::optional(control(1)));
}

TEST_F(HostWire, ConnectionsWithoutTheIdentAreRefusedAndAcceptingGoesOn)
{
    NetSettings s = fastSettings();
    s.acceptHandshake = 200ms;
    Player strict("pd-test", s);
    ASSERT_TRUE(strict.host());
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {{"wrong echo", bytes("pd-tesx")}, {"silence", {}}, {"half an echo", bytes("pd-")}};
    for (const auto& c : cases) {
        WirePeer p;
        ASSERT_TRUE(p.connect(strict.session.port()));
        ASSERT_EQ(p.read(7), std::optional(bytes("pd-test"))) << c.name;
        if (!c.answer.empty()) {
            ASSERT_TRUE(p.sendRaw(c.answer));
        }
        EXPECT_TRUE(p.closedByPeer()) << c.name;
    }
    EXPECT_EQ(strict.session.peerCount(), 0);
    WirePeer good;
    ASSERT_TRUE(good.connect(strict.session.port()));
    ASSERT_TRUE(good.handshake("pd-test"));
    EXPECT_EQ(good.readUnit(), std::optional(control(9, 1)));
}

// An echo that the host reads in two pieces is the ident all the same: each
// piece is compared where it stands in the ident.
TEST_F(HostWire, AnIdentEchoedInTwoPiecesIsTaken)
{
    WirePeer p;
    ASSERT_TRUE(p.connect(host.session.port()));
    ASSERT_EQ(p.read(7), std::optional(bytes("pd-test")));
    ASSERT_TRUE(p.sendRaw(bytes("pd-")));
    // The host has read the first piece before the second comes.
    ASSERT_TRUE(eventually([&] { return testsupport::ReadByPeer(p.fd()); }));
    ASSERT_TRUE(p.sendRaw(bytes("test")));
    EXPECT_EQ(p.readUnit(), std::optional(control(9, 1)));
    EXPECT_EQ(host.session.peerCount(), 1);
}

TEST_F(HostWire, AConnectionAfterTheStartIsHandshakenThenDropped)
{
    WirePeer a = joined(1);
    WirePeer late;
    ASSERT_TRUE(late.connect(host.session.port()));
    ASSERT_TRUE(late.read(7));
    // The game starts while the late player is in its handshake.
    std::thread start([&] { host.session.closeListener(); });
    ASSERT_TRUE(eventually([&] { return !host.session.listening(); }));
    ASSERT_TRUE(late.sendRaw(bytes("pd-test")));
    EXPECT_FALSE(late.readUnit()); // no welcome: the connection ends
    start.join();
    EXPECT_EQ(host.session.clientList(), (std::vector{0, 1}));
    // Listening again, the slot is free for the next player once the late
    // one's connection, if it had one, is gone. Of the late one the others
    // heard at most that slot 2 left (when its greeting was done before the
    // listener closed).
    ASSERT_TRUE(eventually([&] { return host.session.peerCount() == 1; }));
    ASSERT_TRUE(host.session.openListener(-1));
    WirePeer next = joined(2);
    auto u = a.readUnit();
    if (u == control(13, 2))
        u = a.readUnit();
    EXPECT_EQ(u, std::optional(control(11, 2)));
}

TEST_F(HostWire, AnOversizedUnitDropsOnlyItsSender)
{
    WirePeer a = joined(1), b = joined(2);
    a.readUnit();
    ASSERT_TRUE(a.sendRaw(enginetest::hexBytes("fffffffe 00000000 00 00 00 00")));
    EXPECT_TRUE(a.closedByPeer());
    EXPECT_EQ(b.readUnit(), std::optional(control(13, 1)));
    // The host and the other player carry on; the slot is reused.
    ASSERT_TRUE(b.sendData(0, bytes("still here")));
    EXPECT_EQ(queued()->slot, 2);
    WirePeer c = joined(1);
    EXPECT_EQ(b.readUnit(), std::optional(control(11, 1)));
    EXPECT_EQ(host.session.clientList(), (std::vector{0, 2, 1}));
}

TEST_F(HostWire, ControlUnitsOnlyAHostMaySendAreIgnoredFromAPlayer)
{
    WirePeer a = joined(1), b = joined(2);
    a.readUnit();
    // own slot, slot joined (a real slot and slot 99), slot left, start, stop
    ASSERT_TRUE(a.sendRaw(enginetest::hexBytes(
        "00000009 00000004  0000000b 00000003  0000000b 00000063  0000000d 00000002  00000005  00000007")));
    ASSERT_TRUE(a.sendData(0, bytes("after")));
    EXPECT_EQ(b.readUnit(), std::optional(data(1, bytes("after")))); // still slot 1, stream in step
    EXPECT_EQ(queued()->slot, 1);
    EXPECT_EQ(host.session.clientList(), (std::vector{0, 1, 2}));
    EXPECT_EQ(host.session.frameCounter(), -1);
    EXPECT_FALSE(host.events.has("left 2"));
    expectOnlyMarkerNext({&a, &b}, "nothing else");
}

TEST_F(HostWire, APlayerLeavingMidUnitIsAnnouncedAndItsSlotReused)
{
    WirePeer a = joined(1), b = joined(2);
    a.readUnit();
    ASSERT_TRUE(a.sendRaw(enginetest::hexBytes("00000014 00000000 01 02 03")));
    a.close();
    EXPECT_EQ(b.readUnit(), std::optional(control(13, 1)));
    EXPECT_TRUE(eventually([&] { return host.session.clientList() == std::vector{0, 2}; }));
    EXPECT_FALSE(host.session.popUnit());
    WirePeer c = joined(1);
    EXPECT_EQ(b.readUnit(), std::optional(control(11, 1)));
}

TEST_F(HostWire, APlayerThatStopsReadingIsDroppedAndTheOthersGetEverything)
{
    NetSettings s = fastSettings();
    s.sendTimeout = 300ms;
    Player strict("pd-test", s);
    ASSERT_TRUE(strict.host());
    const int port = strict.session.port();

    // The stuck player takes slot 1 and never reads again.
    WirePeer stuck;
    ASSERT_TRUE(stuck.connect(port, 4096));
    ASSERT_TRUE(stuck.handshake("pd-test"));
    WirePeer reader;
    ASSERT_TRUE(reader.connect(port));
    ASSERT_TRUE(reader.handshake("pd-test"));
    ASSERT_EQ(reader.readUnits(4).size(), 4u);

    // The reader takes everything on a thread of its own.
    std::atomic<int> received{0};
    std::atomic<bool> sawLeft{false};
    std::atomic<bool> inOrder{true};
    std::thread readLoop([&] {
        while (auto u = reader.readUnit()) {
            if (*u == control(13, 1)) {
                sawLeft = true;
            } else if (u->word % 2 == 0) {
                if (u->payload[0] == 'E')
                    return;
                const int n = (u->payload[0] << 16) | (u->payload[1] << 8) | u->payload[2];
                if (n != received.load())
                    inOrder = false;
                ++received;
            }
        }
    });

    // The game thread broadcasts until the stuck player is gone. That comes
    // once the path to it is full, which holds at most the host's send buffer
    // and the stuck player's receive buffer, each no larger than the kernel
    // lets it grow: more units than twice those hold, and it should be gone.
    std::vector<uint8_t> unit(16 * 1024, 0x01);
    const auto kernelLimit = [](const char* file) {
        std::ifstream in(file);
        std::size_t least = 0, initial = 0, most = 0;
        return in >> least >> initial >> most ? most : std::size_t{64} << 20;
    };
    const std::size_t bound =
        2 * (kernelLimit("/proc/sys/net/ipv4/tcp_wmem") + kernelLimit("/proc/sys/net/ipv4/tcp_rmem")) /
            unit.size() +
        64;
    int sent = 0;
    while (strict.session.peerCount() > 1 && static_cast<std::size_t>(sent) < bound) {
        // Units are queued, never waited for: the reader is kept within 64
        // of them (1 MiB), far below what the host lets wait for a player,
        // however loaded the machine.
        if (!eventually([&] { return received.load() >= sent - 64; }))
            break;
        unit[0] = uint8_t(sent >> 16);
        unit[1] = uint8_t(sent >> 8);
        unit[2] = uint8_t(sent);
        strict.session.sendData(-1, unit); // false once the stuck one is gone
        ++sent;
    }
    EXPECT_EQ(strict.session.peerCount(), 1);
    ASSERT_TRUE(strict.session.sendData(-1, bytes("End.")));
    readLoop.join();
    EXPECT_EQ(received.load(), sent);
    EXPECT_TRUE(inOrder.load());
    EXPECT_TRUE(sawLeft.load());
}
