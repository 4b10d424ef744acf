// The download worker: its growing buffer, and transfers against the score
// server on loopback.
#include "http_download.h"
#include "ohs_fixtures.h"

#include <chrono>
#include <numeric>

using namespace engine;
using ohstest::waitUntil;
using scoreserver::Behaviour;

// Every chunking of the 16848-byte body ends at capacity 32768, the smallest power of two that
// holds 16848 bytes plus the trailing zero. Growth from the empty buffer's capacity of 1 therefore
// depends only on the final length, not on how the bytes arrived.
TEST(MemoryBuffer, GrowsByDoublingAndKeepsAZeroAfterTheBytes)
{
    std::vector<uint8_t> body(16848);
    // A uint8_t counter wraps from 255 to 0, so the body holds zero bytes at 255, 511 and so on.
    // This is why the content is compared through bytes() and not read up to the first zero.
    std::iota(body.begin(), body.end(), uint8_t{1});
    // Chunks of 1 and 16848 divide the body evenly. Chunks of 7 leave a final append of 6 bytes,
    // and chunks of 1000 leave one of 848.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{16848}}) {
        MemoryBuffer buffer;
        for (std::size_t at = 0; at < body.size(); at += chunk)
            ASSERT_TRUE(buffer.append(body.data() + at, std::min(chunk, body.size() - at)));
        EXPECT_EQ(buffer.capacity(), 32768u) << chunk;
        // Index 16848 is one past the last body byte, so this reads the terminator the buffer
        // keeps after its contents.
        EXPECT_EQ(buffer.data()[16848], 0) << chunk;
        EXPECT_TRUE(std::equal(body.begin(), body.end(), buffer.bytes().begin(), buffer.bytes().end()))
            << chunk;
    }

    // Appending nothing to a fresh buffer succeeds and leaves only the one-byte allocation that
    // holds the terminator.
    MemoryBuffer empty;
    EXPECT_TRUE(empty.append(nullptr, 0));
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.capacity(), 1u);
    EXPECT_EQ(empty.data()[0], 0);
}

// The cap bounds the byte count, not the byte count plus the terminator. After kMaxBytes - 1
// bytes, a 2-byte append is refused and leaves the length and the zero unchanged. A 1-byte append
// still fits, reaching exactly kMaxBytes.
TEST(MemoryBuffer, RefusesToGrowPastItsCap)
{
    MemoryBuffer buffer;
    const std::vector<uint8_t> block(MemoryBuffer::kMaxBytes - 1, 'a');
    ASSERT_TRUE(buffer.append(block.data(), block.size()));
    const uint8_t two[] = {'b', 'c'};
    EXPECT_FALSE(buffer.append(two, 2));
    EXPECT_EQ(buffer.length(), block.size());
    EXPECT_EQ(buffer.data()[block.size()], 0);
    EXPECT_TRUE(buffer.append(two, 1));
    EXPECT_EQ(buffer.length(), MemoryBuffer::kMaxBytes);
}

namespace {

class HttpDownloadTest : public ::testing::Test {
  protected:
    // Every test needs the loopback server listening before any download is created.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // A download whose completion records what it was handed and answers `accept`.
    std::unique_ptr<HttpDownload> start(const std::string& url, bool accept = true)
    {
        // The completion's return value decides the final status. A transfer that succeeded still
        // ends kFailed when accept is false.
        return HttpDownload::create(url, [this, accept](bool ok, std::span<const uint8_t> body) {
            calls += 1;
            transferOk = ok;
            bodySize = body.size();
            return ok && accept;
        });
    }

    // Polls until the worker reaches one of its two end states. If waitUntil gives up, it records
    // a failure and returns the last status seen.
    static int finalStatus(const HttpDownload& d)
    {
        int status = 0;
        EXPECT_TRUE(waitUntil([&] {
            status = d.status();
            return status == HttpDownload::kFinished || status == HttpDownload::kFailed;
        }));
        return status;
    }

    ohstest::RecordingServer server{ohstest::kTestKey};
    // Written by the worker before it publishes its status.
    int calls = 0;
    bool transferOk = false;
    std::size_t bodySize = 0;
};

} // namespace

// Both rounds receive the full reply body; only the completion's answer differs. The count of 2
// shows each download called its completion once.
TEST_F(HttpDownloadTest, TheCompletionDecidesTheStatus)
{
    for (bool accept : {true, false}) {
        auto d = start(server.baseUrl(), accept);
        ASSERT_TRUE(d);
        EXPECT_EQ(finalStatus(*d), accept ? HttpDownload::kFinished : HttpDownload::kFailed);
        EXPECT_TRUE(transferOk);
        EXPECT_EQ(bodySize, scoreserver::kReplyBytes);
    }
    EXPECT_EQ(calls, 2);
}

// Each of these URLs still yields an object, but it fails without the recording server logging any
// request.
TEST_F(HttpDownloadTest, OnlyPlainHttpIsFetched)
{
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url :
         {"ftp://" + authority + "/corvan/ohs/", "https://" + authority + "/corvan/ohs/",
          std::string("file:///etc/hostname")}) {
        auto d = start(url);
        ASSERT_TRUE(d) << url;
        EXPECT_EQ(finalStatus(*d), HttpDownload::kFailed) << url;
        EXPECT_FALSE(transferOk) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

// Only the 299 case succeeds, and its failure text is empty. The others report the server's status
// code.
TEST_F(HttpDownloadTest, OnlyA2xxStatusIsASuccess)
{
    // The last status of the range, the first past it, a 404 carrying the
    // tables, and a redirect, which is not followed.
    const struct {
        Behaviour behaviour;
        bool ok;
        const char* failure;
    } cases[] = {
        {Behaviour::Status299, true, ""},
        {Behaviour::Status300, false, "refused with status 300"},
        {Behaviour::NotFound, false, "refused with status 404"},
        {Behaviour::Redirect, false, "refused with status 302"},
    };
    for (const auto& c : cases) {
        server.setBehaviour(c.behaviour);
        auto d = start(server.baseUrl());
        ASSERT_TRUE(d);
        EXPECT_EQ(finalStatus(*d), c.ok ? HttpDownload::kFinished : HttpDownload::kFailed) << c.failure;
        EXPECT_EQ(transferOk, c.ok) << c.failure;
        EXPECT_EQ(d->failure(), c.failure);
    }
}

// The completion is told the transfer failed, so no partial body is offered as a success.
TEST_F(HttpDownloadTest, ABodyPastTheCapFailsTheTransfer)
{
    server.setBehaviour(Behaviour::Oversize);
    auto d = start(server.baseUrl());
    ASSERT_TRUE(d);
    EXPECT_EQ(finalStatus(*d), HttpDownload::kFailed);
    EXPECT_FALSE(transferOk);
}

// A stop after the end leaves the outcome alone and does not call the completion a second time.
TEST_F(HttpDownloadTest, StoppingAFinishedTransferKeepsItsStatus)
{
    auto d = start(server.baseUrl());
    ASSERT_TRUE(d);
    ASSERT_EQ(finalStatus(*d), HttpDownload::kFinished);
    d->stop();
    EXPECT_EQ(d->status(), HttpDownload::kFinished);
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpDownloadTest, StoppingASlowTransferAbortsIt)
{
    server.setBehaviour(Behaviour::EndlessSlow);
    auto d = start(server.baseUrl());
    ASSERT_TRUE(d);
    // Waiting until the server holds the request makes sure stop() interrupts a transfer that is
    // under way, not one still connecting.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(d->status(), HttpDownload::kRunning);

    const auto before = std::chrono::steady_clock::now();
    d->stop();
    // Because the server never finishes the reply, a return within two seconds shows stop() aborts
    // rather than waiting for the body.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(d->status(), HttpDownload::kFailed);
    EXPECT_FALSE(transferOk);
    EXPECT_EQ(calls, 1);
}
