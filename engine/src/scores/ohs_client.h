#pragma once
// The online score client: after a race it submits the player's new best lap
// (when one waits) and fetches all 24 score tables in one HTTP transfer on the
// download worker. The reply is parsed on the worker into a copy and published
// under a lock, all or nothing; the game thread reads the published tables.
//
// The service's base address and its 16-byte key are settings. They are read
// once, when the client is first used, from the environment:
//   PD_SCORE_URL       the base address (default kDefaultScoreUrl)
//   PD_SCORE_KEY_FILE  a file holding the key as 32 hex digits (default: the
//                      built-in key)
// The key is never logged or shown.
#include "engine.h"
#include "http_download.h"
#include "ohs_protocol.h"
#include "ohs_race.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

inline constexpr char kDefaultScoreUrl[] = "http://scores.pebbledrivers.example/corvan/ohs/";

struct ScoreSettings {
    std::string baseUrl = kDefaultScoreUrl;
    ScoreKey key = builtInScoreKey();
    // False when a key file was named but could not be read as a key; no
    // time is submitted then.
    bool keyUsable = true;

    static ScoreKey builtInScoreKey();
};

// The settings from the environment (above). A message names a key file that
// cannot be used, never the key.
ScoreSettings scoreSettingsFromEnvironment();

class ScoreClient {
  public:
    ScoreClient();
    ~ScoreClient();
    ScoreClient(const ScoreClient&) = delete;
    ScoreClient& operator=(const ScoreClient&) = delete;

    ScoreSettings settings;

    // Game-thread state.
    std::string playerName;
    double waitingTime = -1; // seconds; -1 means none
    int carModel = 0;
    int tableIndex = kNoScoreTable;

    // The URL of the next update: the base address, with "?data=" and the
    // enciphered block when a time waits. Nothing when a time waits but the key
    // is unusable or the cipher fails.
    std::optional<std::string> requestUrl() const;

    // Ends the current download (aborting it and waiting for its worker) and
    // starts a new one; false when none could start.
    bool update();
    void abortUpdate();
    // The current download's status; failed when there is none.
    int updateStatus() const;
    // Why the current download failed: the transfer's failure, or "a reply
    // that is not the score tables (...)"; empty while it runs, when it
    // succeeded and when there is none.
    std::string failure() const;
    // Says once per download, on standard error, why it failed (not when it
    // was aborted). The key never shows.
    void reportFailure();

    // The tables and position as last published.
    ScoreTables tables() const;
    ScoreRow row(std::size_t table, std::size_t row) const;
    int rowCount(std::size_t table) const;
    int position() const;

  private:
    // Parses a finished reply on the worker and publishes it: true when it
    // was accepted. `table` and `player` are those of the request.
    bool complete(bool ok, std::span<const uint8_t> body, int table, const std::string& player);

    mutable std::mutex publishedLock_;
    ScoreTables tables_;
    int position_ = -1;
    std::string rejection_; // why the last reply was refused; guarded by publishedLock_
    bool failureReported_ = false;

    // Last, so that it goes first: its worker writes the tables above.
    std::unique_ptr<HttpDownload> download_;
};

// What the rest of the library hands the score client.

namespace api {

double ohsInit(Engine& e);
double ohsSetName(Engine& e, std::string_view name);
std::string ohsGetTime(Engine& e);
double ohsGetRecord(Engine& e);
double ohsGetPosition(Engine& e);
std::string ohsTableGetName(Engine& e, double table, double row);
double ohsTableGetCar(Engine& e, double table, double row);
std::string ohsTableGetTime(Engine& e, double table, double row);
std::string ohsTableGetDate(Engine& e, double table, double row);
double ohsTableGetRows(Engine& e, double table);
double ohsTableGetMaxRows(Engine& e);
double ohsUpdateTable(Engine& e);
double ohsUpdateGetStat(Engine& e);
double ohsUpdateAbort(Engine& e);
double ohsUpdateReset(Engine& e);

} // namespace api
} // namespace engine
