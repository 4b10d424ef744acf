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
