// Sessions between instances of the library on 127.0.0.1: joining up to six
// players, the rules of the session exports, and closing with threads busy.
#include "net_player.h"

#include <cmath>
#include <memory>

using namespace engine;
using namespace nettest;

TEST(NetSession, SixPlayersJoinLowestSlotFirstSeventhWaitsAndLeftSlotsAreReused)
{
    const int threadsBefore = threadCount();
    {
        Player host;
        ASSERT_TRUE(host.host());
        const int port = host.session.port();
        ASSERT_GT(port, 0);

        std::vector<std::unique_ptr<Player>> players;
        for (int i = 1; i <= 5; ++i) {
            players.push_back(std::make_unique<Player>());
            ASSERT_EQ(players.back()->joinAndWait(port), i);
            EXPECT_EQ(api::tcpIsConnected(players.back()->e), 1);
        }
        const std::vector<int> everyone{0, 1, 2, 3, 4, 5};
        EXPECT_EQ(host.session.clientList(), everyone);
        for (auto& p : players)
            EXPECT_TRUE(eventually([&] { return p->session.clientList() == everyone; }));

        // A seventh connection is not accepted while every slot is taken.
        WirePeer seventh;
        ASSERT_TRUE(seventh.connect(port));
        EXPECT_TRUE(seventh.quietFor(150ms));

        // The player in slot 3 leaves: everyone is told, the waiting
        // connection is accepted and takes slot 3 again.
        api::tcpClose(players[2]->e);
        EXPECT_EQ(players[2]->session.mode(), NetSession::kNoSession);
        const std::vector<int> without3{0, 1, 2, 4, 5};
        EXPECT_TRUE(eventually([&] { return host.session.clientList() == without3; }));
        for (int i : {0, 1, 3, 4}) {
            EXPECT_TRUE(eventually([&] { return players[i]->session.clientList() == without3; })) << i;
            EXPECT_TRUE(eventually([&] { return players[i]->events.has("left 3"); }));
        }
        ASSERT_TRUE(seventh.handshake("pd-test"));
        EXPECT_EQ(seventh.readUnits(7),
                  (std::vector<WireUnit>{control(9, 3), control(11, 0), control(11, 1), control(11, 2),
                                         control(11, 4), control(11, 5), control(11, 3)}));
        const std::vector<int> back{0, 1, 2, 4, 5, 3};
        EXPECT_TRUE(eventually([&] { return host.session.clientList() == back; }));
        EXPECT_TRUE(eventually([&] { return players[0]->session.clientList() == back; }));

        for (auto& p : players)
            api::tcpClose(p->e);
        api::tcpClose(host.e);
        EXPECT_EQ(host.session.mode(), NetSession::kNoSession);
        EXPECT_TRUE(host.session.clientList().empty());
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(NetSession, ExportsFollowTheSessionMode)
{
    NetSettings impatient = fastSettings();
    impatient.joinHandshake = 300ms;
    Player host, player, other("pd-test", impatient);
    // No session: nothing connected, nothing to take, closing is harmless.
    EXPECT_EQ(api::tcpIsConnected(player.e), 0);
    EXPECT_EQ(api::tcpMenuUpdate(player.e), 0);
    EXPECT_EQ(api::tcpClose(player.e), 0);

    ASSERT_TRUE(host.host());
    const int port = host.session.port();
    EXPECT_EQ(api::tcpIsConnected(host.e), 0);
    EXPECT_EQ(api::tcpJoin(host.e, port, "127.0.0.1", 0), 1);
    EXPECT_EQ(api::tcpHost(host.e, -1, 0), 1); // only reopens: still listening on the same port
    EXPECT_EQ(host.session.port(), port);
    EXPECT_EQ(api::tcpHost(host.e, std::nan(""), 0), 0);

    ASSERT_EQ(player.joinAndWait(port), 1);
    EXPECT_EQ(api::tcpHost(player.e, 0, 0), 0);
    EXPECT_EQ(api::tcpJoin(player.e, port, "127.0.0.1", 0), 0);
    EXPECT_EQ(player.session.mode(), NetSession::kJoined);

    // Failed joins leave no session behind.
    struct Case {
        const char* address;
        int port;
        const char* ident;
        int result;
    };
    const Case cases[] = {
        {"localhost", port, "pd-test", 1},      // a host name, not a dotted address
        {"127.0.0.1", 0, "pd-test", 1},         // nobody listens
        {"127.0.0.1", 70000, "pd-test", 1},     // no such port
        {"127.0.0.1", port, "another game", 2}, // the host's ident is not ours
    };
    for (const auto& c : cases) {
        api::tcpSetIdent(other.e, c.ident);
        EXPECT_EQ(api::tcpJoin(other.e, c.port, c.address, 0), c.result) << c.address << " " << c.port;
        EXPECT_EQ(other.session.mode(), NetSession::kNoSession);
    }
    api::tcpClose(host.e);
}

TEST(NetSession, EmptyIdentJoinsWithoutAHandshakeByte)
{
    Player host(""), player("");
    ASSERT_TRUE(host.host());
    EXPECT_EQ(player.joinAndWait(host.session.port()), 1);
}

TEST(NetSession, CloseDuringHandshakesAndTrafficReturnsPromptlyWithEveryThreadJoined)
{
    const int threadsBefore = threadCount();
    {
        NetSettings slow = fastSettings();
        // A close that waited for the silent connection's handshake would not
        // return before the test is timed out.
        slow.acceptHandshake = 10min;
        Player host("pd-test", slow);
        ASSERT_TRUE(host.host());
        const int port = host.session.port();
        Player a, b;
        ASSERT_EQ(a.joinAndWait(port), 1);
        ASSERT_EQ(b.joinAndWait(port), 2);

        // Pings run once the clock starts; every player sends all the time.
        ASSERT_TRUE(host.session.startLockStep());
        ASSERT_TRUE(
            eventually([&] { return a.session.frameCounter() == 0 && b.session.frameCounter() == 0; }));
        std::atomic<bool> stop{false};
        const std::vector<uint8_t> payload(512, 0x01);
        std::vector<std::thread> senders;
        for (Player* p : {&host, &a, &b}) {
            senders.emplace_back([&, p] {
                while (!stop.load()) {
                    p->session.sendData(-1, payload);
                    p->session.networkUpdate(true);
                }
            });
        }
        WirePeer silent;
        ASSERT_TRUE(silent.connect(port));
        ASSERT_TRUE(silent.read(7)); // the ident; never echoed

        api::tcpClose(host.e);
        EXPECT_TRUE(silent.closedByPeer());
        EXPECT_TRUE(eventually([&] { return !a.session.isConnected() && !b.session.isConnected(); }));
        EXPECT_EQ(a.session.networkUpdate(true), -1);
        stop.store(true);
        for (auto& t : senders)
            t.join();
        api::tcpClose(a.e);
        api::tcpClose(b.e);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}
