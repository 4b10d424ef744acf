// A host and its players against guests that break the rules, over 127.0.0.1:
// what a guest may not send is neither taken nor relayed, and a guest that is
// silent, floods the host, sends a unit too long or takes a name already
// there is dropped or refused and named. Each test holds whatever order the
// units of the players arrive in.
#include "net_lobby_player.h"

#include <future>

using namespace engine;
using namespace nettest;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes guestInfo(const std::string& name)
{
    return encodeClientInfo(std::nullopt, 0, false, name);
}

// A raw guest past the handshake, its welcome read: `units` units, the
// host's records and track among them.
WirePeer rawGuest(int port, int units)
{
    WirePeer p;
    EXPECT_TRUE(p.connect(port));
    EXPECT_TRUE(p.handshake(kLobbyIdent));
    EXPECT_EQ(p.readUnits(units).size(), static_cast<std::size_t>(units));
    return p;
}

// The chat line `line` has reached `p`, after whatever was sent before it.
bool heardLine(LobbyPlayer& p, const std::string& line, const std::vector<LobbyPlayer*>& pump)
{
    std::vector<std::string> seen;
    return settle(pump, [&] {
        for (std::string l; !(l = api::tcpChatReceive(p.e)).empty();)
            seen.push_back(l);
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    });
}

} // namespace

TEST(GuestWire, WhatOnlyTheHostSendsOrNotInItsPhaseIsNeitherTakenNorRelayed)
{
    ReportLog log;
    LobbyPlayer h("Hana", log.install(fastSettings())), a("Abe");
    ASSERT_TRUE(h.host(0));
    ASSERT_EQ(a.join(h.session.port(), 1), 0);
    ASSERT_TRUE(settle({&h, &a}, [&] { return a.list().size() == 2 && api::tcpTrackNew(a.e) == 1; }));
    // Eve: two records, the track, her slot and three announcements.
    WirePeer eve = rawGuest(h.session.port(), 7);
    ASSERT_TRUE(eve.sendData(0, guestInfo("Eve")));
    const char* forged[] = {
        "02 09000003",                          // a track that names none
        "07 0000000000001440 0000000000001440", // finished in 5 s
        "06",                                   // gave up
        "03 02",                                // a start refusal nobody asked for
        "04",                                   // game ready
        "05 00000001 00000000 00000000 00000000 00000000 00000000 00000000",
    };
    for (const char* hex : forged)
        ASSERT_TRUE(eve.sendData(0, enginetest::hexBytes(hex))) << hex;
    ASSERT_TRUE(eve.sendData(0, encodeChat("end")));
    ASSERT_TRUE(heardLine(h, "Eve: end", {&h, &a}));
    ASSERT_TRUE(heardLine(a, "Eve: end", {&h, &a}));

    for (LobbyPlayer* p : {&h, &a}) {
        EXPECT_EQ(p->lobby.track(), (TrackSelection{0, 0, 0, 0})) << p->ownSlot();
        const LobbyClient eveRecord = p->lobby.record(2);
        EXPECT_EQ(eveRecord.name, "Eve");
        EXPECT_EQ(eveRecord.raceStatus, kRacing);
        EXPECT_EQ(eveRecord.raceTime, 0);
    }
    EXPECT_EQ(api::tcpTrackNew(a.e), 0);
    EXPECT_TRUE(h.session.listening());
    for (const char* line : {"slot 2 (Eve): refused a track selection: only the host sends it",
                             "slot 2 (Eve): refused a finished report: not while in the lobby",
                             "slot 2 (Eve): refused a give-up: not while in the lobby",
                             "slot 2 (Eve): refused a start refusal: not while in the lobby",
                             "slot 2 (Eve): refused game ready: not while in the lobby",
                             "slot 2 (Eve): refused a car state: not while in the lobby"})
        EXPECT_EQ(log.count(line), 1) << line;

    // Eve leaves; the next guest takes her slot clean.
    eve.close();
    ASSERT_TRUE(settle({&h, &a}, [&] { return a.list().size() == 2; }));
    WirePeer jo = rawGuest(h.session.port(), 7);
    ASSERT_TRUE(settle({&h, &a}, [&] { return h.list().size() == 3 && a.list().size() == 3; }));
    for (LobbyPlayer* p : {&h, &a}) {
        EXPECT_EQ(p->lobby.record(2).name, "") << p->ownSlot();
        EXPECT_EQ(p->lobby.record(2).raceStatus, kRacing) << p->ownSlot();
    }
}

TEST(GuestWire, WhatAnEarlierPlayerInTheSlotSentIsNotTheNewcomers)
{
    LobbyPlayer h("Hana");
    ASSERT_TRUE(h.host(0));
    // The host's game takes nothing while Eve comes, talks and goes.
    {
        WirePeer eve = rawGuest(h.session.port(), 5);
        ASSERT_TRUE(eve.sendData(0, guestInfo("Eve")));
        ASSERT_TRUE(eve.sendData(0, encodeChat("stale")));
        ASSERT_TRUE(eventually([&] { return h.lobby.phase(1) == PeerPhase::Lobby; }));
    }
    ASSERT_TRUE(eventually([&] { return h.session.clientList() == std::vector{0}; }));
    WirePeer jo = rawGuest(h.session.port(), 5);
    ASSERT_TRUE(jo.sendData(0, guestInfo("Jo")));
    ASSERT_TRUE(jo.sendData(0, encodeChat("fresh")));
    std::vector<std::string> lines;
    ASSERT_TRUE(settle({&h}, [&] {
        for (std::string l; !(l = api::tcpChatReceive(h.e)).empty();)
            lines.push_back(l);
        return !lines.empty();
    }));
    EXPECT_EQ(lines, std::vector<std::string>{"Jo: fresh"});
    EXPECT_EQ(h.lobby.record(1).name, "Jo");
}

TEST(GuestWire, AStartRefusalAfterTheStartNeitherReopensTheDoorNorReachesThePlayers)
{
    ReportLog log;
    LobbyPlayer h("Hana", log.install(fastSettings())), a("Abe");
    ASSERT_TRUE(h.host(0));
    ASSERT_EQ(a.join(h.session.port(), 1), 0);
    WirePeer eve = rawGuest(h.session.port(), 7);
    ASSERT_TRUE(eve.sendData(0, guestInfo("Eve")));
    ASSERT_TRUE(settle({&h, &a}, [&] { return a.ownSlot() == 1; }));
    api::tcpClientSetReady(a.e, 1);
    ASSERT_TRUE(settle(
        {&h, &a}, [&] { return h.list().size() == 3 && h.list()[1].ready && h.list()[2].name == "Eve"; }));

    api::tcpStartGame(h.e);
    ASSERT_TRUE(eve.sendData(0, encodeStartAnswer(kStartAccept)));
    ASSERT_TRUE(settle({&h, &a}, [&] { return api::tcpStartReadyAll(h.e) == 1; }));
    // The start is fixed: the players load the race.
    ASSERT_TRUE(eve.sendData(0, encodeStartAnswer(kStartRefuse)));
    ASSERT_TRUE(eve.sendData(0, encodeChat("end")));
    ASSERT_TRUE(heardLine(h, "Eve: end", {&h, &a}));
    ASSERT_TRUE(heardLine(a, "Eve: end", {&h, &a}));

    EXPECT_FALSE(h.session.listening());
    EXPECT_EQ(api::tcpStartReady(a.e), 1); // a refusal would have cleared it
    EXPECT_EQ(api::tcpStartReadyAll(h.e), 1);
    EXPECT_EQ(log.count("slot 2 (Eve): refused a start refusal: not while loading the race"), 1);
}

TEST(GuestWire, AGuestThatNeverGivesItsNameIsDroppedAndNamed)
{
    FakeClock clock;
    ReportLog log;
    LobbyPlayer h("Hana", log.install(clock.install(fastSettings())));
    ASSERT_TRUE(h.host(0));
    WirePeer silent = rawGuest(h.session.port(), 5);
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.phase(1) == PeerPhase::Greeting; }));
    clock.advance(h.session.active().nameLimit + 1ms);
    ASSERT_TRUE(settle({&h}, [&] { return h.session.clientList() == std::vector{0}; }));
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"engine: net: slot 1: dropped: no name for 10000 ms"});
}

TEST(GuestWire, OfTwoPlayersWithOneNameTheSecondIsToldWhyAndDropped)
{
    FakeClock clock;
    ReportLog log;
    LobbyPlayer h("Hana", log.install(clock.install(fastSettings()))), a("Abe"), b("Abe");
    ASSERT_TRUE(h.host(0));
    ASSERT_EQ(a.join(h.session.port(), 1), 0);
    ASSERT_EQ(b.join(h.session.port(), 2), 0);
    // Whichever name the host read first, the other is refused, told why in
    // the host's chat, and dropped at once: no time passes on the clock.
    const std::string why = "refused the name \"Abe\": another player has it";
    ASSERT_TRUE(settle({&h, &a, &b}, [&] { return log.count(why) == 1; }));
    const int kept = h.lobby.phase(1) == PeerPhase::Lobby ? 1 : 2;
    LobbyPlayer& stays = kept == 1 ? a : b;
    LobbyPlayer& goes = kept == 1 ? b : a;
    std::vector<std::string> told;
    ASSERT_TRUE(settle({&h, &a, &b}, [&] {
        for (std::string l; !(l = api::tcpChatReceive(goes.e)).empty();)
            told.push_back(l);
        return api::tcpIsConnected(goes.e) == 0;
    }));
    EXPECT_EQ(told, std::vector<std::string>{"Hana: " + why});
    // The kept name is admitted as it is read, and taken by the host's game
    // thread when it pumps: wait for both.
    ASSERT_TRUE(settle({&h, &a, &b}, [&] {
        return h.session.clientList() == std::vector{0, kept} && h.list()[1].name == "Abe";
    }));
    EXPECT_EQ(api::tcpIsConnected(stays.e), 1);
    EXPECT_EQ(log.count("no name"), 0);
}

TEST(GuestWire, AUnitTooLongForTheHostDropsItsSenderByName)
{
    ReportLog log;
    LobbyPlayer h("Hana", log.install(fastSettings()));
    ASSERT_TRUE(h.host(0));
    WirePeer eve = rawGuest(h.session.port(), 5);
    ASSERT_TRUE(eve.sendData(0, guestInfo("Eve")));
    ASSERT_TRUE(settle({&h}, [&] { return h.lobby.phase(1) == PeerPhase::Lobby; }));
    ASSERT_TRUE(eve.sendRaw(WirePeer::word(0xfffffffe)));
    EXPECT_TRUE(eve.closedByPeer());
    ASSERT_TRUE(eventually([&] { return !log.lines().empty(); }));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"engine: net: slot 1 (Eve): dropped: a unit of 2147483647 "
                                       "bytes, more than the 65536 a unit may hold"});
}

// The host's game thread takes nothing while the guest floods it: the units
// wait, up to the bound of the guest, which the last unit passes. The relay
// shows which units the host took: it relays a unit only once it has room.
TEST(GuestWire, AGuestFloodingTheHostIsDroppedAtItsBoundAndNamed)
{
    struct Case {
        std::size_t units, bytes;
        std::vector<std::size_t> chats; // text lengths of the chats within the bound
        const char* line;
    };
    // Eve's record takes a unit of 9 bytes; a chat of n characters n + 2.
    const Case cases[] = {
        {4, 1 << 20, {1, 1, 1}, "engine: net: slot 1 (Eve): dropped: more than 4 units waiting for the game"},
        {100,
         100,
         {89},
         "engine: net: slot 1 (Eve): dropped: more than 100 bytes of units waiting for the game"},
    };
    for (const Case& c : cases) {
        ReportLog log;
        NetSettings s = log.install(fastSettings());
        s.maxQueuedUnits = c.units;
        s.maxQueuedBytes = c.bytes;
        LobbyPlayer h("Hana", s);
        ASSERT_TRUE(h.host(0));
        WirePeer eve = rawGuest(h.session.port(), 5);
        WirePeer bo = rawGuest(h.session.port(), 7);
        ASSERT_TRUE(eve.sendData(0, guestInfo("Eve")));
        ASSERT_EQ(bo.readUnit(), std::optional(data(1, guestInfo("Eve"))));
        for (std::size_t n : c.chats) {
            const Bytes chat = encodeChat(std::string(n, 'x'));
            ASSERT_TRUE(eve.sendData(0, chat));
            ASSERT_EQ(bo.readUnit(), std::optional(data(1, chat)));
        }
        ASSERT_TRUE(eve.sendData(0, encodeChat("")));
        EXPECT_EQ(bo.readUnit(), std::optional(control(13, 1)));
        EXPECT_TRUE(eve.closedByPeer());
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        // What came within the bound is the game's.
        int taken = 0;
        ASSERT_TRUE(settle({&h}, [&] {
            for (std::string l; !(l = api::tcpChatReceive(h.e)).empty();)
                ++taken;
            return taken == static_cast<int>(c.chats.size());
        }));
    }
}

TEST(GuestWire, AJoinedPlayerDiscardsAFloodTheHostRelaysAndNamesItOnce)
{
    FakeHost fake;
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.maxQueuedUnits = 2;
    LobbyPlayer a("Abe", s);
    auto result = std::async(std::launch::async, [&] { return a.join(fake.port(), 2); });
    WirePeer link = fake.accept();
    ASSERT_TRUE(link.sendRaw(bytes(kLobbyIdent)));
    ASSERT_EQ(link.read(8), std::optional(bytes(kLobbyIdent)));
    ASSERT_EQ(result.get(), 0);
    // Before the own slot is known the queue is not taken: three chats of slot
    // 3 and a line of the host.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(link.sendData(3, encodeChat("flood")));
    ASSERT_TRUE(link.sendData(0, encodeChat("host")));
    ASSERT_TRUE(eventually([&] { return log.count("slot 3: units discarded: more than 2 units") == 1; }));
    ASSERT_TRUE(link.sendControl(9, 1));
    std::vector<std::string> lines;
    ASSERT_TRUE(settle({&a}, [&] {
        for (std::string l; !(l = api::tcpChatReceive(a.e)).empty();)
            lines.push_back(l);
        return lines.size() == 3;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{": flood", ": flood", ": host"}));
    EXPECT_EQ(log.lines().size(), 1u);
    // Drained, a new flood is named again: once more.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(link.sendData(3, encodeChat("again")));
    ASSERT_TRUE(link.sendData(0, encodeChat("host")));
    ASSERT_TRUE(eventually([&] { return log.count("slot 3: units discarded: more than 2 units") == 2; }));
    EXPECT_EQ(log.lines().size(), 2u);
}
