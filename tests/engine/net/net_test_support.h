#pragma once
// Helpers of the session tests: waiting on a condition, a raw peer that speaks
// the wire format byte for byte, a listener that plays the host against a
// joining player, and session settings short enough for tests.
#include "net_session.h"
#include "test_support.h"
#include "wait_until.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` passes. Every limit of these
// helpers only guards against a test that would never end: a loaded machine
// may hold a thread back for seconds.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s)
{
    return testsupport::WaitUntil(condition, limit, 1ms);
}

// A session clock that moves only when a test moves it, or by the pauses of a
// polling wait, which it counts instead of sleeping.
class FakeClock {
  public:
    // Settings whose clock and pause are this one's.
    engine::NetSettings install(engine::NetSettings s)
    {
        s.clock = [this] { return ms_.load(); };
        s.pause = [this](std::chrono::milliseconds d) {
            ms_ += d.count();
            paused_ += d.count();
        };
        return s;
    }
    void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
    int64_t now() const { return ms_.load(); }
    // The pauses since the last call, in ms.
    int64_t takePaused() { return paused_.exchange(0); }

  private:
    std::atomic<int64_t> ms_{1000000};
    std::atomic<int64_t> paused_{0};
};

// The lines a session reports, kept for a test to read.
class ReportLog {
  public:
    engine::NetSettings install(engine::NetSettings s)
    {
        s.report = [this](const std::string& line) {
            std::lock_guard lock(m_);
            lines_.push_back(line);
        };
        return s;
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_);
        return lines_;
    }
    // How many lines hold `text`.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& l : lines())
            n += l.find(text) != std::string::npos;
        return n;
    }

  private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

inline engine::NetSettings fastSettings()
{
    engine::NetSettings s;
    // Long enough for a loaded machine: the tests of these limits set their own.
    s.acceptHandshake = 30s;
    s.joinHandshake = 30s;
    s.keepAliveInterval = 20ms;
    s.pingLookInterval = 20ms;
    s.sendTimeout = 2s;
    return s;
}

// Threads of this process. A sanitizer may start a thread of its own with the
// first thread the program creates: start one before taking a baseline.
inline int threadCount()
{
    static const bool warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warm;
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.')
                ++n;
        }
        closedir(d);
    }
    return n;
}

inline std::vector<uint8_t> bytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

// A unit as a peer reads it off the wire.
struct WireUnit {
    uint32_t word = 0;
    uint32_t operand = 0; // control operand or data address
    std::vector<uint8_t> payload;
    bool operator==(const WireUnit&) const = default;
};

inline WireUnit control(uint32_t w, uint32_t op = 0)
{
    return {w, op, {}};
}

inline WireUnit data(uint32_t address, std::vector<uint8_t> payload)
{
    return {static_cast<uint32_t>(payload.size() * 2), address, std::move(payload)};
}

inline void PrintTo(const WireUnit& u, std::ostream* os)
{
    *os << "{W " << u.word << ", " << u.operand << ", " << u.payload.size() << " bytes}";
}

// One end of a TCP connection, written and read byte for byte.
class WirePeer {
  public:
    explicit WirePeer(int fd = -1) : fd_(fd)
    {
        if (fd_ >= 0)
            setTimeouts();
    }
    ~WirePeer() { close(); }
    WirePeer(WirePeer&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    WirePeer& operator=(WirePeer&& o) noexcept
    {
        close();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }

    // `receiveBuffer` (bytes) shrinks the socket's receive buffer first.
    bool connect(int port, int receiveBuffer = 0)
    {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setTimeouts();
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    void setReceiveTimeout(std::chrono::milliseconds t)
    {
        timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>(t.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    // Exactly n bytes; nothing when the stream ends or times out first.
    std::optional<std::vector<uint8_t>> read(std::size_t n)
    {
        std::vector<uint8_t> out(n);
        std::size_t have = 0;
        while (have < n) {
            const ssize_t r = ::recv(fd_, out.data() + have, n - have, 0);
            if (r <= 0)
                return std::nullopt;
            have += static_cast<std::size_t>(r);
        }
        return out;
    }
    std::optional<uint32_t> readWord()
    {
        auto b = read(4);
        if (!b)
            return std::nullopt;
        return (uint32_t((*b)[0]) << 24) | (uint32_t((*b)[1]) << 16) | (uint32_t((*b)[2]) << 8) | (*b)[3];
    }
    std::optional<WireUnit> readUnit()
    {
        WireUnit u;
        auto w = readWord();
        if (!w)
            return std::nullopt;
        u.word = *w;
        const bool operand = u.word == 3 || u.word == 9 || u.word == 11 || u.word == 13;
        if ((u.word & 1) && !operand)
            return u;
        auto op = readWord();
        if (!op)
            return std::nullopt;
        u.operand = *op;
        if (u.word & 1)
            return u;
        auto p = read(u.word / 2);
        if (!p)
            return std::nullopt;
        u.payload = std::move(*p);
        return u;
    }
    std::vector<WireUnit> readUnits(int n)
    {
        std::vector<WireUnit> out;
        for (int i = 0; i < n; ++i) {
            auto u = readUnit();
            if (!u)
                break;
            out.push_back(std::move(*u));
        }
        return out;
    }
    // True when the other side closed (or reset) the connection within the
    // receive timeout; bytes before the end are skipped.
    bool closedByPeer()
    {
        uint8_t b[256];
        for (;;) {
            const ssize_t r = ::recv(fd_, b, sizeof b, 0);
            if (r == 0 || (r < 0 && errno == ECONNRESET))
                return true;
            if (r < 0)
                return false;
        }
    }
    // True when nothing arrives within `t`.
    bool quietFor(std::chrono::milliseconds t)
    {
        setReceiveTimeout(t);
        uint8_t b;
        const ssize_t r = ::recv(fd_, &b, 1, MSG_PEEK);
        setReceiveTimeout(30s);
        return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    bool sendRaw(const std::vector<uint8_t>& b)
    {
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    static std::vector<uint8_t> word(uint32_t w)
    {
        return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    }
    bool sendControl(uint32_t w) { return sendRaw(word(w)); }
    bool sendControl(uint32_t w, uint32_t op)
    {
        auto b = word(w);
        auto o = word(op);
        b.insert(b.end(), o.begin(), o.end());
        return sendRaw(b);
    }
    bool sendData(uint32_t address, const std::vector<uint8_t>& payload)
    {
        auto b = word(static_cast<uint32_t>(payload.size() * 2));
        auto a = word(address);
        b.insert(b.end(), a.begin(), a.end());
        b.insert(b.end(), payload.begin(), payload.end());
        return sendRaw(b);
    }
    // The joining side of the handshake: the ident arrives, is echoed back.
    bool handshake(std::string_view ident)
    {
        auto got = read(ident.size());
        if (!got || std::string(got->begin(), got->end()) != ident)
            return false;
        return sendRaw(bytes(ident));
    }

  private:
    void setTimeouts()
    {
        setReceiveTimeout(30s);
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    int fd_ = -1;
};

// A listener on 127.0.0.1 that plays the host against a joining player.
class FakeHost {
  public:
    FakeHost()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~FakeHost() { ::close(fd_); }
    int port() const { return port_; }
    WirePeer accept() { return WirePeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace nettest
