#pragma once
// A small online score service on 127.0.0.1, for tests and demonstrations.
//
// It answers GET <path> with all 24 score tables (16,848 bytes: per table a
// 2-byte row count and 25 rows of 28 bytes, big-endian). A request may carry
// "?data=" and 64 lower-case hex digits: a 32-byte block enciphered with
// AES-128 in ECB mode under the shared key, holding "1.0200", the player's
// name (15 bytes, zero-padded), the car, the lap time in whole seconds and
// 1/2^32 fractions, and the table index. The server deciphers and checks every
// field; an accepted time enters its table (best time per name, fastest first,
// at most 25 rows), a refused one gets "400 Bad Request".
//
// It can be told to misbehave, so that clients can be tested against wrong
// lengths, bad row counts, chunked and redirected replies, connections closed
// early and replies that never end.
#include "ohs_protocol.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scoreserver {

// The wire format is the library's (ohs_protocol.h).
using Key = engine::ScoreKey;

inline constexpr int kTables = engine::kScoreTables;
inline constexpr int kRows = engine::kScoreRows;
inline constexpr std::size_t kReplyBytes = engine::kScoreReplyBytes;

struct Row {
    std::string name; // at most 15 bytes
    int car = 0;      // 0..255
    uint32_t seconds = 0;
    uint32_t fraction = 0; // 1/2^32 s
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t year = 0;
};

using Tables = std::array<std::vector<Row>, kTables>;

// A deciphered, checked request block.
using Submission = engine::ScoreRequest;

enum class Behaviour {
    Normal,           // 200 and the tables
    ShortReply,       // the tables less their last byte
    LongReply,        // the tables and one byte more
    RowCount26,       // table 5 claims 26 rows
    Chunked,          // the tables in uneven chunks
    Redirect,         // once: 302 to the bare path with a short body; then Normal
    NotFound,         // 404, with the tables as its body
    CloseBeforeReply, // the connection closed once the request is read
    CloseMidReply,    // the headers and half the tables, then closed
    ResetMidReply,    // the headers and half the tables, then reset
    Status299,        // 299 and the tables
    Status300,        // 300 and the tables, with no Location
    Oversize,         // a body of 1 MiB
    EndlessSlow,      // the headers, then a byte every 20 ms until the client leaves
    Hold,             // waits for release(), then answers as Normal
};

// One request as the server saw it.
struct Request {
    std::size_t number = 0; // requests are numbered from 0 in the order they were read
    std::string target;     // as sent, e.g. "/corvan/ohs/?data=…"
    bool hasData = false;   // carried "?data="
    std::optional<Submission> submission;
    std::string problem;   // why it was refused; empty when accepted
    bool answered = false; // the whole answer was sent
    bool ended = false;    // the connection is over
};

// A request as read from its head, checked against the server's path and key.
struct ParsedRequest {
    Request request;
    bool notFound = false; // refused for its path
};

// The request that `head` (up to and with its blank line) asks for: its target
// when its first line is "GET <target> <version>", and why it is refused when
// it is.
ParsedRequest parseRequest(std::string_view head, const std::string& servedPath, const Key& key);

// The server's log line for a request just read: its target (what the client
// sent, escaped for a terminal) and what became of it.
std::string describe(const Request& request);

// The block behind `hex` (64 lower-case hex digits) deciphered with `key` and
// checked; nothing, with the reason in `problem`, when anything is wrong.
std::optional<Submission> decodeSubmission(std::string_view hex, const Key& key, std::string& problem);

// The 16,848-byte reply for `tables` (rows past 25 are left out).
std::vector<uint8_t> encodeTables(const Tables& tables);

// `table` with `s` entered: a name keeps its best time; fastest first; 25 rows.
void enterTime(std::vector<Row>& table, const Submission& s, uint8_t month, uint8_t day, uint16_t year);

// The longest request head taken, its blank line included; a longer one is
// answered "431 Request Header Fields Too Large".
inline constexpr std::size_t kMaxRequestHead = 8192;

class ScoreServer {
  public:
    // Told of each request once it is read, and again when its connection has
    // ended (`ended` set, `answered` told): one call at a time, from the
    // connection's thread, which must not call back into the server. The
    // server keeps nothing of a request once its connection has ended.
    using RequestObserver = std::function<void(const Request&)>;

    struct Options {
        Key key{};
        std::string path = "/corvan/ohs/";
        uint16_t port = 0; // 0 picks a free port
        RequestObserver observer;
        // Connections served at once; one past them is closed at once.
        std::size_t maxConnections = 64;
        // The whole request head must come within this, however it trickles.
        std::chrono::milliseconds headDeadline{10000};
        // After an accept that failed for want of descriptors or memory, the
        // pause before accepting again.
        std::chrono::milliseconds acceptPause{100};
    };

    explicit ScoreServer(Options options);
    ~ScoreServer();
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    // Listens on 127.0.0.1; false when the port cannot be bound.
    bool start();
    // Ends every connection and waits for their threads.
    void stop();

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string baseUrl() const;

    void setBehaviour(Behaviour behaviour);
    // Lets held replies go (Behaviour::Hold).
    void release();

    Tables tables() const;
    void setTables(const Tables& tables);

    // Accepts that failed for want of descriptors or memory, and connections
    // closed at once past `maxConnections`, so far.
    std::size_t acceptsFailed() const;
    std::size_t connectionsTurnedAway() const;

  private:
    struct Connection {
        std::thread thread;
        int fd = -1; // -1 once the connection's thread has closed it
        bool done = false;
    };

    void acceptLoop();
    void serve(Connection* connection);
    // Answers an accepted request as the behaviour says; whether the whole
    // answer was sent.
    bool answerAccepted(int fd, Behaviour behaviour);
    // The headers, then a byte every 20 ms until the client leaves or
    // the server stops.
    void dripUntilStopped(int fd);
    // Numbers a request just read and tells the observer.
    void report(Request& request);
    // Tells the observer that the connection of `request` has ended.
    void reportEnd(Request& request, bool answered);
    Behaviour takeBehaviour();

    const Options options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_; // everything below
    std::condition_variable released_;
    bool stopping_ = false;
    bool releasedFlag_ = false;
    Behaviour behaviour_ = Behaviour::Normal;
    Tables tables_;
    std::list<Connection> connections_;
    std::size_t acceptsFailed_ = 0;
    std::size_t turnedAway_ = 0;

    std::mutex reportMutex_; // one observer call at a time, in number order
    std::size_t nextNumber_ = 0;
};

} // namespace scoreserver
