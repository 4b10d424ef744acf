#pragma once
// Whether the other end of a loopback TCP connection has read everything this
// end sent: this end's bytes are all acknowledged (SIOCOUTQ), and the kernel
// holds none of them unread for the other end (its receive queue in
// /proc/net/tcp). A test waits for it to send the next piece only once the
// reader has taken the last one.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace testsupport {

// The bytes the kernel holds unread for the loopback connection whose local
// port is `local` and remote port `remote`; none while it is not listed.
inline std::optional<long> UnreadBytes(int local, int remote)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        unsigned localPort = 0, remotePort = 0;
        unsigned long sendQueue = 0, receiveQueue = 0;
        if (std::sscanf(line.c_str(), " %*d: %*8x:%x %*8x:%x %*x %lx:%lx", &localPort, &remotePort,
                        &sendQueue, &receiveQueue) == 4 &&
            static_cast<int>(localPort) == local && static_cast<int>(remotePort) == remote)
            return static_cast<long>(receiveQueue);
    }
    return std::nullopt;
}

// The other end of the connected socket `fd` has read all this end sent.
inline bool ReadByPeer(int fd)
{
    int unacknowledged = -1;
    sockaddr_in own{}, peer{};
    socklen_t ownLength = sizeof own, peerLength = sizeof peer;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    return UnreadBytes(ntohs(peer.sin_port), ntohs(own.sin_port)) == 0L;
}

} // namespace testsupport
