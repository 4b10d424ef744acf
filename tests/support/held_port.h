#pragma once
// A TCP port that this process keeps bound, without listening, for as long as
// the holder lives. Tests that run side by side each get their own: the
// kernel hands a bound port to no other socket, neither to a bind to port 0
// nor as the local port of a connection, so a port asked for and then closed
// (free for anyone until the program under test takes it) is never needed.
//
// - kNobody: a connection to the port is refused, and no socket of any
//   process can bind it. For "no host listens there".
// - kForAHost: the holder sets SO_REUSEADDR, so a host that sets it too (as
//   the engine's listener does) binds and listens on the port; any other
//   bind fails. For a host program started with this port.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class HeldPort {
  public:
    enum Use { kNobody, kForAHost };

    explicit HeldPort(Use use = kNobody)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        if (use == kForAHost) {
            const int on = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        // The wildcard address: it clashes with a bind to any address.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~HeldPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    // 0 when no port could be had.
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace testsupport
