// The joining side against a host of our own that speaks the wire format byte
// for byte: the handshake, what the host announces, the queue before and after
// the own slot is known, addresses of sent units, pings and the lock-step
// controls, and the loss of the host.
#include "net_messages.h"
#include "net_player.h"

#include <future>

using namespace engine;
using namespace nettest;

namespace {

class JoinWire : public ::testing::Test {
  protected:
    // Joins the fake host; the connection is `link` once the handshake passed.
    void joinHost()
    {
        auto result = std::async(std::launch::async, [&] { return player.join(fake.port()); });
        link = fake.accept();
        ASSERT_TRUE(link.sendRaw(bytes("pd-test")));
        ASSERT_EQ(link.read(7), std::optional(bytes("pd-test")));
        ASSERT_EQ(result.get(), 0);
    }

    FakeHost fake;
    Player player;
    WirePeer link;
};

} // namespace

TEST_F(JoinWire, HandshakeOutcomes)
{
    NetSettings s = fastSettings();
    s.joinHandshake = 200ms;
    struct Case {
        const char* name;
        std::vector<uint8_t> hostSends;
        int result;
    };
    const Case cases[] = {
        {"the ident", bytes("pd-test"), 0},
        {"another ident", bytes("pd-tesX"), 2},
        {"part of it, then silence", bytes("pd-"), 2},
        {"silence", {}, 2},
    };
    for (const auto& c : cases) {
        Player p("pd-test", s);
        auto result = std::async(std::launch::async, [&] { return p.join(fake.port()); });
        WirePeer hostSide = fake.accept();
        if (!c.hostSends.empty()) {
            ASSERT_TRUE(hostSide.sendRaw(c.hostSends));
        }
        // The player echoes its ident whatever it heard.
        EXPECT_EQ(hostSide.read(7), std::optional(bytes("pd-test"))) << c.name;
        EXPECT_EQ(result.get(), c.result) << c.name;
        EXPECT_EQ(p.session.mode(), c.result == 0 ? NetSession::kJoined : NetSession::kNoSession) << c.name;
        EXPECT_EQ(api::tcpIsConnected(p.e), c.result == 0 ? 1 : 0) << c.name;
    }
}

TEST_F(JoinWire, UnitsWaitForTheOwnSlotAndBadSlotsAreIgnored)
{
    joinHost();
    // Units before the welcome stay queued until the host assigns the slot.
    ASSERT_TRUE(link.sendData(0, encodeChat("hi")));
    // Slots outside 0..5, and a unit from no real slot, are ignored.
    ASSERT_TRUE(
        link.sendRaw(enginetest::hexBytes("00000009 00000006  0000000b 00000063  0000000d ffffffff")));
    ASSERT_TRUE(link.sendData(7, bytes("\x01no")));
    ASSERT_TRUE(link.sendControl(1)); // answered in order: everything before is handled
    EXPECT_EQ(link.readUnit(), std::optional(control(3, 0xffffffff)));
    EXPECT_EQ(player.session.ownSlot(), -1);
    EXPECT_EQ(api::tcpMenuUpdate(player.e), 0);
    EXPECT_TRUE(player.session.clientList().empty());

    ASSERT_TRUE(link.sendRaw(
        enginetest::hexBytes("00000009 00000002  0000000b 00000000  0000000b 00000001  0000000b 00000002")));
    ASSERT_TRUE(eventually([&] { return player.session.clientList() == std::vector{0, 1, 2}; }));
    EXPECT_EQ(player.session.ownSlot(), 2);
    EXPECT_EQ(api::tcpMenuUpdate(player.e), 1);
    EXPECT_EQ(player.events.lines(),
              (std::vector<std::string>{"joined 0", "joined 1", "joined 2", "message 0 hi"}));

    ASSERT_TRUE(link.sendControl(13, 1));
    EXPECT_TRUE(eventually([&] { return player.events.has("left 1"); }));
    EXPECT_EQ(player.session.clientList(), (std::vector{0, 2}));
}

TEST_F(JoinWire, SentUnitsAddressTheTargetSlotPlusOne)
{
    joinHost();
    struct Case {
        int target;
        uint32_t address;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{3, 4}}) {
        const auto payload = bytes("\x01t" + std::to_string(c.target));
        ASSERT_TRUE(player.session.sendData(c.target, payload));
        EXPECT_EQ(link.readUnit(), std::optional(data(c.address, payload))) << c.target;
    }
}

TEST_F(JoinWire, CarStatesAreTakenInTheMenuButAppliedOnlyByTheRace)
{
    joinHost();
    ASSERT_TRUE(link.sendControl(9, 1));
    const auto car = std::vector<uint8_t>(29, 0x05);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(link.sendData(0, car));
        ASSERT_TRUE(link.sendData(0, {0x08})); // no such message: ignored
    }
    ASSERT_TRUE(link.sendControl(1));
    ASSERT_EQ(link.readUnit(), std::optional(control(3, 0xffffffff)));
    ASSERT_TRUE(eventually([&] { return player.session.ownSlot() == 1; }));
    // Both updates take what is queued; only the race hands on the car state.
    EXPECT_EQ(player.session.networkUpdate(true), 4);
    ASSERT_TRUE(link.sendData(0, car));
    ASSERT_TRUE(link.sendControl(1));
    ASSERT_EQ(link.readUnit(), std::optional(control(3, 0xffffffff)));
    EXPECT_EQ(player.session.networkUpdate(false), 1);
    EXPECT_EQ(player.events.lines(), (std::vector<std::string>{"car 0 84215045"}));
}

TEST_F(JoinWire, StartTimesThePingsAndStopEndsThem)
{
    joinHost();
    ASSERT_TRUE(link.sendControl(9, 1));
    // Before a start nobody pings; a start begins the clock and the pings.
    ASSERT_TRUE(link.sendControl(5));
    EXPECT_EQ(link.readUnit(), std::optional(control(1)));
    EXPECT_EQ(player.session.frameCounter(), 0);
    EXPECT_LT(player.session.pace().rate, 0); // no waiting until the first reply
    ASSERT_TRUE(link.sendControl(3, 100));
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate > 0; }));
    const auto t = player.session.peerTimings();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].peerFrameCounter, 100);
    EXPECT_EQ(t[0].slot, 1);
    // One second ahead the host is estimated at about frame 130.
    EXPECT_NEAR(player.session.pace().rate, 0.13, 0.01);
    EXPECT_EQ(link.readUnit(), std::optional(control(1)));

    ASSERT_TRUE(link.sendControl(7));
    ASSERT_TRUE(eventually([&] { return player.session.frameCounter() == -1; }));
    ASSERT_TRUE(link.sendControl(3, 100)); // answers the ping outstanding
    // With the clock stopped the pings end: only the answer to our ping comes.
    ASSERT_TRUE(link.sendControl(1));
    auto next = link.readUnit();
    while (next && *next == control(1))
        next = link.readUnit(); // a ping sent before the stop arrived
    EXPECT_EQ(next, std::optional(control(3, 0xffffffff)));
    EXPECT_TRUE(link.quietFor(100ms));
}

TEST_F(JoinWire, LosingTheHostEndsTheConnection)
{
    joinHost();
    ASSERT_TRUE(link.sendControl(9, 3));
    ASSERT_TRUE(eventually([&] { return player.session.ownSlot() == 3; }));
    link.close();
    ASSERT_TRUE(eventually([&] { return !player.session.isConnected(); }));
    EXPECT_EQ(player.session.ownSlot(), -1);
    EXPECT_EQ(api::tcpMenuUpdate(player.e), -1);
    EXPECT_TRUE(eventually([&] { return player.events.has("left 3"); }));
    api::tcpClose(player.e);
    EXPECT_EQ(api::tcpMenuUpdate(player.e), 0);
}
