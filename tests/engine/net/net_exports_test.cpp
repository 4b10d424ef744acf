// The session exports of the built library, called as a host game calls them:
// the library joins a session hosted in this process and leaves it again.
#include "net_player.h"

#include <cmath>

using namespace engine;
using namespace nettest;

TEST(NetExports, TheLibraryJoinsAndLeavesASession)
{
    enginetest::EngineLibrary lib;
    Player host("pd-export");
    ASSERT_TRUE(host.host());
    const double port = host.session.port();

    EXPECT_EQ(lib.number("tcpIsConnected"), 0);
    EXPECT_EQ(lib.number("tcpMenuUpdate"), 0);
    EXPECT_EQ(lib.number("tcpSetIdent", "pd-export"), 0);
    EXPECT_EQ(lib.number("tcpJoin", port, "127.0.0.1", 2.0), 0);
    EXPECT_EQ(lib.number("tcpIsConnected"), 1);
    ASSERT_TRUE(eventually([&] { return host.session.clientList() == std::vector{0, 1}; }));
    EXPECT_EQ(lib.number("tcpHost", 0.0, 0.0), 0); // joined: cannot host
    EXPECT_EQ(lib.number("tcpClose"), 0);
    EXPECT_EQ(lib.number("tcpIsConnected"), 0);
    EXPECT_TRUE(eventually([&] { return host.session.clientList() == std::vector{0}; }));

    EXPECT_EQ(lib.number("tcpJoin", std::nan(""), "127.0.0.1", 0.0), 1);
    EXPECT_EQ(lib.number("tcpJoin", port, static_cast<const char*>(nullptr), 0.0), 1);
    EXPECT_EQ(lib.number("tcpHost", std::nan(""), 0.0), 0);
}
