/*
 * Thin wrappers over BSD socket calls for IPv4 TCP streams: opening, configuring, binding or
 * connecting, then sending and reading. Every send passes MSG_NOSIGNAL, so a closed peer gives an
 * error instead of SIGPIPE, and calls interrupted by a signal (EINTR) are retried rather than
 * reported. sendAll blocks for as long as the socket lets it, while sendBy and awaitBytes poll in
 * slices of at most 10 ms so a deadline or cancellation is noticed. The caller owns each
 * descriptor.
 */
#include "net_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace engine::net {

int openStream()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void configureStream(int fd, std::chrono::milliseconds sendTimeout)
{
    // A zero or negative timeout becomes 1 ms, because an all-zero timeval means no timeout at
    // all; 2500 ms gives tv_sec 2 and tv_usec 500000.
    const auto ms = std::max<long long>(sendTimeout.count(), 1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool listenOn(int fd, int port)
{
    // Checked before the narrowing cast to uint16_t.
    if (port < 0 || port > 65535)
        return false;
    // The listener is reopened on its port while the players it accepted
    // are still connected through that port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // A small backlog: a flood of connections waits in its senders' kernels,
    // not in the host's, while the greeting lets the oldest give way.
    return ::listen(fd, 32) == 0;
}

int localPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    // After listenOn with port 0, this is the port the kernel picked.
    return ntohs(addr.sin_port);
}

bool connectTo(int fd, std::string_view address, int port)
{
    if (port < 0 || port > 65535)
        return false;
    const std::string text(address);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton returns 1 only for a valid dotted address; both 0 and -1 fail here.
    if (::inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1)
        return false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, std::span<const std::span<const uint8_t>> pieces)
{
    // At most four non-empty pieces fit; a fifth makes the call fail before anything is sent, and
    // empty pieces take no slot.
    std::array<iovec, 4> iov{};
    std::size_t count = 0;
    for (auto piece : pieces) {
        if (piece.empty())
            continue;
        if (count == iov.size())
            return false;
        iov[count++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
    }
    std::size_t first = 0;
    while (first < count) {
        msghdr msg{};
        msg.msg_iov = iov.data() + first;
        msg.msg_iovlen = count - first;
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A partial send drops each iovec that went out whole and advances into the first partly
        // sent one: pieces of 8 and 100 bytes with n = 20 leave the second starting 12 bytes in,
        // with 88 to go.
        auto left = static_cast<std::size_t>(n);
        while (first < count && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (first < count) {
            iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

bool sendAll(int fd, std::span<const uint8_t> bytes)
{
    const std::span<const uint8_t> pieces[] = {bytes};
    return sendAll(fd, pieces);
}

SendResult sendBy(int fd, std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& cancelled)
{
    using Clock = std::chrono::steady_clock;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_DONTWAIT keeps each send from blocking whatever the socket's mode, so only the poll
        // below waits.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Only a full send buffer (EAGAIN or EWOULDBLOCK) leads to waiting; a zero return or any
        // other error fails.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return SendResult::Failed;
        if (cancelled && cancelled())
            return SendResult::Failed;
        const auto now = Clock::now();
        // Late can leave part of the bytes already written.
        if (now >= deadline)
            return SendResult::Late;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, POLLOUT, 0};
        // Waits between 1 and 10 ms, so a sub-millisecond remainder still waits instead of
        // spinning; a poll timeout just retries the send.
        const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 1, 10)));
        if (ready < 0 && errno != EINTR)
            return SendResult::Failed;
    }
    return SendResult::Sent;
}

bool awaitBytes(int fd, std::span<const uint8_t> expected, std::chrono::milliseconds timeout,
                const std::function<bool()>& cancelled)
{
    using Clock = std::chrono::steady_clock;
    if (expected.empty())
        return true;
    const auto deadline = Clock::now() + timeout;
    // Sized to exactly the expected length, so recv never takes bytes beyond it.
    std::vector<uint8_t> got(expected.size());
    std::size_t have = 0;
    while (have < got.size()) {
        if (cancelled && cancelled())
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Short polls, so that a cancellation is seen within a few ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 1, 10)));
        if (ready < 0 && errno != EINTR)
            return false;
        // A poll timeout or EINTR goes back to check cancellation and the deadline.
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(fd, got.data() + have, got.size() - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        have += static_cast<std::size_t>(n);
    }
    // Compared only once all bytes are in, so a mismatch is seen only after the full length
    // arrives.
    return std::equal(got.begin(), got.end(), expected.begin());
}

void shutdownStream(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void halfCloseStream(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_WR);
}

void closeStream(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace engine::net
