#pragma once
// TCP over IPv4 on BSD sockets, as the session uses it. Sends never raise
// SIGPIPE; a socket is shut down before it is closed so that a thread blocked
// on it wakes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace engine::net {

// A new TCP socket, or -1.
int openStream();

// Sets the send timeout (and with it the connect timeout) and turns off the
// coalescing of small writes: every unit goes out as soon as it is written.
void configureStream(int fd, std::chrono::milliseconds sendTimeout);

// Binds `fd` to any local address at `port` (0 picks a free port) and listens.
bool listenOn(int fd, int port);

// The local port `fd` is bound to; 0 when unknown.
int localPort(int fd);

// Connects to a dotted IPv4 address; a host name fails.
bool connectTo(int fd, std::string_view address, int port);

// Sends every byte of the pieces, in order; false on the first failure
// (including a send that timed out).
bool sendAll(int fd, std::span<const std::span<const uint8_t>> pieces);
bool sendAll(int fd, std::span<const uint8_t> bytes);

// How a send with a deadline ended.
enum class SendResult { Sent, Failed, Late };

// Sends every byte of `bytes` by `deadline`, never blocking past it: Late
// when it has not gone by then, Failed when the connection failed or
// `cancelled` says so (it is asked every few ms while the peer reads nothing).
SendResult sendBy(int fd, std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& cancelled = {});

// Waits up to `timeout` for exactly the bytes of `expected`, reading no byte
// beyond them; an empty `expected` matches at once. Fails when other bytes
// arrive, the other side closes, the time runs out or `cancelled` says so.
bool awaitBytes(int fd, std::span<const uint8_t> expected, std::chrono::milliseconds timeout,
                const std::function<bool()>& cancelled = {});

// shutdown() both ways; the descriptor stays valid until close().
void shutdownStream(int fd);
// shutdown() of the sending side: the peer reads to the end, then sees it.
void halfCloseStream(int fd);
void closeStream(int fd);

} // namespace engine::net
