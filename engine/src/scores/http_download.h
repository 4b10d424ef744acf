#pragma once
// One HTTP GET on a worker thread of its own, with libcurl's easy interface.
// The body is collected in memory and handed to a completion function on the
// worker; the game thread polls the status and ends the transfer by stopping
// or destroying the object, which never leaves the worker running.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace engine {

// The response body: a heap block that grows by doubling and always holds a
// zero byte after the bytes in use. It refuses to grow past `kMaxBytes`.
class MemoryBuffer {
  public:
    // The largest body accepted; the only valid score reply is 16,848 bytes.
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    MemoryBuffer();
    // Appends `n` bytes; false (and nothing changed) when the block cannot
    // grow or the body would pass kMaxBytes. Zero bytes always succeed.
    bool append(const void* bytes, std::size_t n);
    // Back to no bytes, keeping the block.
    void clear();

    std::span<const uint8_t> bytes() const { return {data_.get(), length_}; }
    const uint8_t* data() const { return data_.get(); }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return capacity_; }

  private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
};

class HttpDownload {
  public:
    enum Status : int {
        kRunning = 0,
        kFinished = 1, // finished and accepted by the completion function
        kFailed = 2,   // failed, aborted or rejected
        kAborting = 3, // an abort was asked for and the worker has not ended yet
    };

    // Runs on the worker once the transfer has ended: `ok` tells whether it
    // succeeded with a 2xx status, `body` is what arrived. Its result decides between kFinished
    // and kFailed.
    using Completion = std::function<bool(bool ok, std::span<const uint8_t> body)>;

    // Starts a GET of `url` (plain HTTP only, redirects not followed); nothing
    // when the transfer cannot be set up or its thread cannot start.
    static std::unique_ptr<HttpDownload> create(const std::string& url, Completion completion);

    // Aborts a running transfer and waits for the worker.
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    int status() const;

    // Why the transfer failed, once it has ended: "no answer (...)", "an
    // incomplete reply (...)", "a reply larger than 65536 bytes", "refused
    // with status N" or "aborted". Empty while it runs and when it succeeded,
    // whatever the completion then decided.
    std::string failure() const;

    // Asks a running transfer to abort (a finished status stays) and waits for
    // the worker to end. libcurl notices the abort at its next progress call.
    void stop();

  private:
    struct Curl;
    struct Callbacks; // libcurl's write and progress functions
    HttpDownload();
    void run();

    std::unique_ptr<Curl> curl_;
    MemoryBuffer response_; // the worker's until it has ended
    Completion completion_;
    mutable std::mutex lock_; // guards status_
    int status_ = kRunning;
    std::string failure_; // guarded by lock_
    std::thread worker_;
};

// libcurl's process-wide set-up; later calls do nothing.
void httpGlobalInit();

} // namespace engine
