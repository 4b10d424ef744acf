// The lobby against raw peers that speak the wire format byte for byte: what a
// newcomer hears from the host, and messages that are cut short, unterminated,
// out of range or sent by a player who may not send them.
#include "net_lobby_player.h"

#include <future>

using namespace engine;
using namespace nettest;
using enginetest::hexBytes;

namespace {

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LobbyWire, ANewcomerHearsTheHostThenItsWelcomeAndBadMessagesChangeNothing)
{
    LobbyPlayer h("Hana");
    ASSERT_TRUE(h.host(1));
    WirePeer p;
    ASSERT_TRUE(p.connect(h.session.port()));
    ASSERT_TRUE(p.handshake(kLobbyIdent));
    // The host's record (car 1, not ready) and the track never chosen, then
    // the welcome.
    EXPECT_EQ(p.readUnits(5),
              (std::vector<WireUnit>{data(0, hexBytes("00 0000 00000002") + bytes("Hana") + hexBytes("00")),
                                     data(0, hexBytes("02 00000000")), control(9, 1), control(11, 0),
                                     control(11, 1)}));

    // Its own record: a new car, so the host confirms again, not ready.
    ASSERT_TRUE(p.sendData(0, hexBytes("00 00000006") + bytes("Raw") + hexBytes("00")));
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.record(1).name == "Raw"; }));
    EXPECT_EQ(h.lobby.record(1).car, 3);
    EXPECT_EQ(p.readUnit(),
              std::optional(data(0, hexBytes("00 0000 00000002") + bytes("Hana") + hexBytes("00"))));

    const char* bad[] = {
        "00 00000008 4a6f",                     // a name without its zero
        "00 0000",                              // no room for the word
        "02 01 02",                             // a short track selection
        "03",                                   // a start message without its code
        "03 00 0000 0001",                      // a start request from a player
        "03 07",                                // no such start code
        "07 0000000000000000",                  // a short finished message
        "07 000000000000f87f 0000000000000000", // a race time that is no number
        "07 0000000000000000 000000000000f0bf", // a best lap of -1
        "07 000000000000f07f 0000000000000000", // an infinite race time
    };
    for (const char* hex : bad)
        ASSERT_TRUE(p.sendData(0, hexBytes(hex))) << hex;
    ASSERT_TRUE(p.sendData(0, hexBytes("01") + bytes("end") + hexBytes("00")));
    ASSERT_TRUE(settle({&h}, [&] { return api::tcpChatReceive(h.e) == "Raw: end"; }));

    const LobbyClient raw = h.lobby.record(1);
    EXPECT_EQ(raw.name, "Raw");
    EXPECT_EQ(raw.car, 3);
    EXPECT_EQ(raw.raceStatus, 0);
    EXPECT_EQ(raw.raceTime, 0);
    EXPECT_EQ(h.lobby.track(), (TrackSelection{0, 0, 0, 0}));
    EXPECT_EQ(api::tcpTrackNew(h.e), 0);
    EXPECT_EQ(api::tcpFinalClientsNumb(h.e), 0);
    // The host answered none of them.
    ASSERT_TRUE(h.session.sendData(-1, bytes("mark")));
    EXPECT_EQ(p.readUnit(), std::optional(data(0, bytes("mark"))));

    // A finished message as the host counted the laps counts once the
    // player races.
    buildLoop(h.world, 1);
    ASSERT_TRUE(p.sendData(0, encodeFinished({0.5, 0.25})));
    api::tcpStartGame(h.e);
    for (const auto& m : {encodeStartAnswer(kStartAccept), std::vector<uint8_t>{kMessageGameReady}})
        ASSERT_TRUE(p.sendData(0, m));
    // The player's game ready alone, before the host's, starts nothing.
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.phase(1) == PeerPhase::Ready; }));
    EXPECT_EQ(h.session.frameCounter(), -1);
    // The host's game ready completes the set.
    api::tcpGameReady(h.e);
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.phase(1) == PeerPhase::Racing; }));
    for (int k = 0; k < 134; ++k)
        h.session.advanceFrameCounter();
    for (int k = 0; k < 14; ++k)
        ASSERT_TRUE(p.sendData(0, encodeCarState(loopState(121 + k, -5 + 30 * k))));
    ASSERT_TRUE(p.sendData(0, encodeFinished({0.5, 0.45})));
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.record(1).raceStatus == kFinished; }));
    EXPECT_EQ(h.lobby.record(1).raceTime, 0.5);
    EXPECT_EQ(h.lobby.record(1).bestLap, 0.45);
}

// A joined player learns its slot before it hears itself announced: a record
// it sends in between is its own, not an empty one.
TEST(LobbyWire, AJoinedPlayerKnowsItsRecordBeforeItIsAnnounced)
{
    FakeHost fake;
    LobbyPlayer a("Abe");
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 2); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_EQ(link.read(8), std::optional(bytes(kLobbyIdent)));
    ASSERT_EQ(result.get(), 0);
    const auto abe = data(0, hexBytes("00 00000004") + bytes("Abe") + hexBytes("00"));
    EXPECT_EQ(link.readUnit(), std::optional(abe));

    // The host's record (a car the player has not seen) and the own slot, but
    // no announcement yet: the player confirms with its own record.
    ASSERT_TRUE(link.sendData(0, hexBytes("00 0000 00000002") + bytes("Hana") + hexBytes("00")));
    ASSERT_TRUE(link.sendControl(9, 1));
    ASSERT_TRUE(settle({&a}, [&] { return a.lobby.record(0).name == "Hana"; }));
    EXPECT_EQ(link.readUnit(), std::optional(abe));
    for (auto [w, op] : {std::pair{11u, 0u}, {11u, 1u}})
        ASSERT_TRUE(link.sendControl(w, op));
    ASSERT_TRUE(settle({&a}, [&] { return a.list().size() == 2; }));
    EXPECT_EQ(a.list()[1], (LobbyPlayer::Entry{"Abe", 2, false, true}));
}

TEST(LobbyWire, AJoinedPlayerAnswersOnlyTheHostsStartRequest)
{
    FakeHost fake;
    LobbyPlayer a("Abe");
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 2); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_EQ(link.read(8), std::optional(bytes(kLobbyIdent)));
    ASSERT_EQ(result.get(), 0);
    // Its record goes out before it knows its slot.
    EXPECT_EQ(link.readUnit(),
              std::optional(data(0, hexBytes("00 00000004") + bytes("Abe") + hexBytes("00"))));

    for (auto [w, op] : {std::pair{9u, 1u}, {11u, 0u}, {11u, 1u}, {11u, 2u}})
        ASSERT_TRUE(link.sendControl(w, op));
    ASSERT_TRUE(settle({&a}, [&] { return a.list().size() == 3; }));
    EXPECT_EQ(a.list()[1].name, "Abe");
    api::tcpClientSetReady(a.e, 1);
    EXPECT_EQ(link.readUnit(),
              std::optional(data(0, hexBytes("00 00000005") + bytes("Abe") + hexBytes("00"))));

    // A start request relayed from slot 2 is not the host's: no answer. The
    // host's own is accepted.
    ASSERT_TRUE(link.sendData(2, hexBytes("03 00 0000 0002")));
    ASSERT_TRUE(link.sendData(0, hexBytes("03 00 0000 0001 0002")));
    ASSERT_TRUE(settle({&a}, [&] { return api::tcpFinalClientsNumb(a.e) == 3; }));
    EXPECT_EQ(link.readUnit(), std::optional(data(0, hexBytes("03 01"))));
    EXPECT_TRUE(link.quietFor(50ms));
    EXPECT_EQ(a.lobby.finalClients(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(api::tcpStartReady(a.e), 1);

    // The host describing a slot out of range is not heard either.
    ASSERT_TRUE(link.sendData(0, hexBytes("00 0009 00000002") + bytes("Ghost") + hexBytes("00")));
    ASSERT_TRUE(link.sendData(0, hexBytes("01") + bytes("after") + hexBytes("00")));
    ASSERT_TRUE(settle({&a}, [&] { return api::tcpChatReceive(a.e) == ": after"; }));
    EXPECT_TRUE(link.quietFor(50ms));
    api::tcpClose(a.e);
}

// The welcome announces the players present after their records came: those
// records stay. A player announced after the welcome is new in its slot and
// starts clean.
TEST(LobbyWire, TheWelcomeKeepsTheRecordsOfThosePresent)
{
    FakeHost fake;
    LobbyPlayer a("Abe");
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 0); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_TRUE(link.read(std::string_view(kLobbyIdent).size()));
    ASSERT_EQ(result.get(), 0);
    ASSERT_TRUE(link.sendControl(kControlOwnSlot, 2));
    ASSERT_TRUE(link.sendData(0, encodeClientInfo(1, 4, true, "Bo")));
    ASSERT_TRUE(settle({&a}, [&] { return a.lobby.record(1).name == "Bo"; }));
    for (uint32_t s : {0u, 1u, 2u})
        ASSERT_TRUE(link.sendControl(kControlSlotJoined, s));
    ASSERT_TRUE(settle({&a}, [&] { return a.session.clientList() == std::vector{0, 1, 2}; }));
    EXPECT_EQ(a.lobby.record(1).name, "Bo");
    EXPECT_EQ(a.lobby.record(1).car, 4);
    EXPECT_TRUE(a.lobby.record(1).ready);
    // Bo leaves, Cy takes slot 1: nothing of Bo's is Cy's.
    ASSERT_TRUE(link.sendControl(kControlSlotLeft, 1));
    ASSERT_TRUE(link.sendControl(kControlSlotJoined, 1));
    ASSERT_TRUE(settle({&a}, [&] { return a.session.clientList() == std::vector{0, 2, 1}; }));
    EXPECT_EQ(a.lobby.record(1).name, "");
    EXPECT_FALSE(a.lobby.record(1).ready);
}
