#pragma once
// The score server on loopback, an Engine whose score client talks to it, and
// small helpers to build tables and wait for transfers.
#include "engine.h"
#include "ohs_client.h"
#include "scoreserver.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ohstest {

// The key the tests share with their server: the one of the cipher's standard
// test vector, unlike the built-in key.
inline constexpr scoreserver::Key kTestKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

inline engine::ScoreKey engineKey(const scoreserver::Key& key)
{
    engine::ScoreKey k;
    std::copy(key.begin(), key.end(), k.begin());
    return k;
}

// Polls `done` every few milliseconds; the limit only guards against a test
// that would otherwise hang, and leaves room for a loaded machine.
template <class F> bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    return testsupport::WaitUntil(done, limit);
}

inline scoreserver::Row row(std::string name, int car, uint32_t seconds, uint32_t fraction,
                            uint16_t year = 2010, uint8_t month = 3, uint8_t day = 7)
{
    return {std::move(name), car, seconds, fraction, month, day, year};
}

// Tables with a few rows in tables 0, 7 and 23, marked by `tag` so that two
// sets differ everywhere.
inline scoreserver::Tables sampleTables(const std::string& tag)
{
    scoreserver::Tables t;
    t[0] = {row(tag + "first", 1, 60, 0), row(tag + "second", 2, 61, 0x80000000u)};
    t[7] = {row(tag + "a", 3, 83, 0x40000000u), row(tag + "b", 4, 90, 0), row(tag + "c", 5, 95, 0)};
    t[23] = {row(tag + "last", 255, 3600, 1, 2099, 12, 31)};
    return t;
}

// The score server with a record of its requests, kept by the test: the
// server itself keeps nothing of a request once it is answered.
class RecordingServer {
  public:
    explicit RecordingServer(const scoreserver::Key& key, uint16_t port = 0)
        : log_(std::make_shared<Log>()), server_(options(key, port, log_))
    {
    }

    bool start() { return server_.start(); }
    void stop() { server_.stop(); }
    uint16_t port() const { return server_.port(); }
    std::string baseUrl() const { return server_.baseUrl(); }
    void setBehaviour(scoreserver::Behaviour b) { server_.setBehaviour(b); }
    void release() { server_.release(); }
    scoreserver::Tables tables() const { return server_.tables(); }
    void setTables(const scoreserver::Tables& t) { server_.setTables(t); }

    // Every request so far, by its number, as last reported.
    std::vector<scoreserver::Request> requests() const
    {
        std::lock_guard lock(log_->mutex);
        return log_->requests;
    }

  private:
    struct Log {
        mutable std::mutex mutex;
        std::vector<scoreserver::Request> requests;
    };

    static scoreserver::ScoreServer::Options options(const scoreserver::Key& key, uint16_t port,
                                                     std::shared_ptr<Log> log)
    {
        scoreserver::ScoreServer::Options o;
        o.key = key;
        o.port = port;
        o.observer = [log](const scoreserver::Request& r) {
            std::lock_guard lock(log->mutex);
            if (r.number >= log->requests.size())
                log->requests.resize(r.number + 1);
            log->requests[r.number] = r;
        };
        return o;
    }

    std::shared_ptr<Log> log_;
    scoreserver::ScoreServer server_;
};

class ScoreServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        auto& client = e.state<engine::ScoreClient>();
        client.settings.baseUrl = server.baseUrl();
        client.settings.key = engineKey(kTestKey);
        client.settings.keyUsable = true;
    }

    engine::ScoreClient& client() { return e.state<engine::ScoreClient>(); }

    // Starts an update and waits for its end; reads the tables while it runs,
    // as a game would. Returns the final status.
    int updateAndWait()
    {
        if (engine::api::ohsUpdateTable(e) != 1)
            return -1;
        int status = 0;
        EXPECT_TRUE(waitUntil([&] {
            engine::api::ohsTableGetName(e, 7, 0);
            engine::api::ohsGetPosition(e);
            status = static_cast<int>(engine::api::ohsUpdateGetStat(e));
            return status == 1 || status == 2;
        }));
        return status;
    }

    RecordingServer server{kTestKey};
    engine::Engine e;
};

} // namespace ohstest
