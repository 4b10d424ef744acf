// A flood is named once per player: a guest that takes the slot of one
// dropped for flooding, and floods in turn, is named too. The host's game
// thread takes nothing meanwhile, so the first guest's units still wait when
// the second one comes.
#include "net_lobby_player.h"

using namespace engine;
using namespace nettest;

namespace {

TEST(FloodNamedPerPlayer, TheNextGuestInTheSlotIsNamedForItsOwnFlood)
{
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.maxQueuedUnits = 4;
    s.maxQueuedBytes = 1 << 20;
    LobbyPlayer h("Hana", s);
    ASSERT_TRUE(h.host(0));
    for (const std::string name : {"Eve", "Fay"}) {
        SCOPED_TRACE(name);
        WirePeer guest;
        ASSERT_TRUE(guest.connect(h.session.port()));
        ASSERT_TRUE(guest.handshake(kLobbyIdent));
        ASSERT_EQ(guest.readUnits(5).size(), 5u); // the welcome
        // Its record and three chats fill the four units; the fifth is one
        // too many.
        ASSERT_TRUE(guest.sendData(0, encodeClientInfo(std::nullopt, 0, false, name)));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(guest.sendData(0, encodeChat("x")));
        EXPECT_TRUE(guest.closedByPeer());
        EXPECT_EQ(log.count("slot 1 (" + name + "): dropped: more than 4 units waiting for the game"), 1);
        // The slot is free again before the next guest comes.
        ASSERT_TRUE(eventually([&] { return h.session.peerCount() == 0; }));
    }
    EXPECT_EQ(log.lines().size(), 2u);
}

} // namespace

// Connections that never echo the ident fill the greeting table: the oldest
// give way to new ones, so a player behind them joins, and the flood is named
// once.
TEST(GreetingFlood, APlayerBehindIdleConnectionsJoinsAndTheFloodIsNamedOnce)
{
    ReportLog log;
    NetSettings s = log.install(fastSettings());
    s.mostGreetings = 8;
    LobbyPlayer h("Hana", s);
    ASSERT_TRUE(h.host(0));
    std::vector<std::unique_ptr<WirePeer>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<WirePeer>());
        ASSERT_TRUE(idle.back()->connect(h.session.port()));
    }
    LobbyPlayer a("Abe");
    EXPECT_EQ(a.join(h.session.port(), 1), 0);
    EXPECT_EQ(log.count("more than 8 connections have not echoed the ident: the oldest give way to new ones"),
              1);
    EXPECT_EQ(log.lines().size(), 1u);
}
