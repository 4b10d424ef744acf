/*
 * Downloads one HTTP body on a worker thread. `create` configures a libcurl handle and starts
 * `run`, which performs the transfer into a MemoryBuffer, classifies the outcome, calls the
 * completion, and finally publishes status and failure text under `lock_`. The game thread reads
 * `status` and `failure`; `stop` sets kAborting, which the progress callback reports to libcurl,
 * and joins the worker.
 */
#include "http_download.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace engine {

// The one-byte block holds the trailing zero, so `data()` is valid and terminated even before
// anything is appended.
MemoryBuffer::MemoryBuffer() : data_(new uint8_t[1]{0}), capacity_(1) {}

bool MemoryBuffer::append(const void* bytes, std::size_t n)
{
    if (n == 0)
        return true;
    // Written as a subtraction so that `length_ + n` cannot overflow; `length_` never exceeds
    // kMaxBytes.
    if (n > kMaxBytes - length_)
        return false;
    // It grows at `>=` because one byte past the data is kept for the zero. Example: with capacity
    // 1, length 0 and n = 5, the capacity doubles 2, 4, 8 and stops at 8.
    if (length_ + n >= capacity_) {
        std::size_t grown = capacity_;
        while (length_ + n >= grown)
            grown *= 2;
        // On allocation failure it returns false with the old block and length untouched.
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[grown]);
        if (!block)
            return false;
        std::memcpy(block.get(), data_.get(), length_);
        data_ = std::move(block);
        capacity_ = grown;
    }
    std::memcpy(data_.get() + length_, bytes, n);
    length_ += n;
    data_[length_] = 0;
    return true;
}

void MemoryBuffer::clear()
{
    length_ = 0;
    data_[0] = 0;
}

struct HttpDownload::Curl {
    CURL* handle = nullptr;
    ~Curl()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

struct HttpDownload::Callbacks {
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* object)
    {
        auto* self = static_cast<HttpDownload*>(object);
        // An overflowing size × count returns 0, which fails the transfer.
        if (count != 0 && size > std::numeric_limits<std::size_t>::max() / count)
            return 0;
        const std::size_t n = size * count;
        // Anything short of n makes libcurl fail the transfer.
        return self->response_.append(data, n) ? n : 0;
    }

    static int progress(void* object, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<HttpDownload*>(object);
        std::lock_guard lock(self->lock_);
        // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which `run` reports
        // as "aborted".
        return self->status_ == kAborting ? 1 : 0;
    }
};

HttpDownload::HttpDownload() : curl_(std::make_unique<Curl>()) {}

std::unique_ptr<HttpDownload> HttpDownload::create(const std::string& url, Completion completion)
{
    std::unique_ptr<HttpDownload> d(new (std::nothrow) HttpDownload());
    if (!d)
        return nullptr;
    // The handle is stored in `Curl` at once, so any early return below frees it through the
    // destructor. The worker is not yet started, so `stop` has nothing to join.
    CURL* h = d->curl_->handle = curl_easy_init();
    if (!h)
        return nullptr;
    HttpDownload* self = d.get();
    const bool set = curl_easy_setopt(h, CURLOPT_HEADER, 0L) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Callbacks::write) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_WRITEDATA, self) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_XFERINFODATA, self) == CURLE_OK &&
                     // The transfer runs off the main thread: no signals for time-outs.
                     curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    if (!set)
        return nullptr;
    // This is set before the thread starts, because `run` reads it.
    d->completion_ = std::move(completion);
    try {
        // If the thread cannot start, the object is dropped; its worker is not joinable, so the
        // destructor does not wait.
        d->worker_ = std::thread(&HttpDownload::run, self);
    } catch (const std::system_error&) {
        return nullptr;
    }
    return d;
}

HttpDownload::~HttpDownload()
{
    stop();
}

int HttpDownload::status() const
{
    std::lock_guard lock(lock_);
    return status_;
}

std::string HttpDownload::failure() const
{
    std::lock_guard lock(lock_);
    return failure_;
}

void HttpDownload::stop()
{
    // This covers both a transfer that never started and a second call after the join.
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(lock_);
        if (status_ != kFinished && status_ != kFailed)
            status_ = kAborting;
    }
    // The join happens outside the lock, because both the progress callback and the end of `run`
    // take it.
    worker_.join();
}

void HttpDownload::run()
{
    // A transfer succeeds only with a 2xx status: an error page, whatever
    // its length, is no answer.
    long code = 0;
    const CURLcode result = curl_easy_perform(curl_->handle);
    std::string failure;
    // The checks run in order: libcurl errors first, then the status code. A 404 with a full body,
    // for example, ends as "refused with status 404".
    if (result == CURLE_ABORTED_BY_CALLBACK)
        failure = "aborted";
    else if (result == CURLE_WRITE_ERROR) // the body refused by MemoryBuffer::append
        failure = "a reply larger than " + std::to_string(MemoryBuffer::kMaxBytes) + " bytes";
    else if (result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR)
        failure = std::string("an incomplete reply (") + curl_easy_strerror(result) + ")";
    else if (result != CURLE_OK)
        failure = std::string("no answer (") + curl_easy_strerror(result) + ")";
    else if (curl_easy_getinfo(curl_->handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        failure = "no answer (no status)";
    else if (code < 200 || code > 299)
        failure = "refused with status " + std::to_string(code);
    const bool ok = failure.empty();
    bool accepted = false;
    try {
        // The completion runs before the status leaves kRunning or kAborting, and without the
        // lock. It sees the body even when `ok` is false; an exception or a missing completion
        // counts as a rejection.
        accepted = completion_ && completion_(ok, response_.bytes());
    } catch (const std::exception&) {
        accepted = false;
    }
    // A failed body is dropped only after the completion has seen it.
    if (!ok)
        response_.clear();
    std::lock_guard lock(lock_);
    failure_ = std::move(failure);
    // The status is set last, so a kAborting that arrived too late becomes kFinished or kFailed.
    status_ = accepted ? kFinished : kFailed;
}

void httpGlobalInit()
{
    static std::once_flag once;
    // This stays thread-safe and runs once per process, whichever Engine calls first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace engine
