/*
 * Fetches the online score tables and, when a waiting time is set, submits it. ScoreClient takes
 * its base URL and key from the environment; `update` builds the request and starts an
 * HttpDownload whose completion parses the reply on the worker and publishes tables and position
 * under `publishedLock_`, which the readers also take. The api functions read and write the
 * Engine's ScoreClient and RaceWorld state; they poll status and report a failure at most once per
 * update.
 */
#include "ohs_client.h"

#include "conventions.h"
#include "files.h"
#include "race_times.h"
#include "race_world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {

ScoreKey ScoreSettings::builtInScoreKey()
{
    return {'p', 'd', '-', 's', 'c', 'o', 'r', 'e', '-', 'k', 'e', 'y', '-', 'v', '0', '1'};
}

ScoreSettings scoreSettingsFromEnvironment()
{
    ScoreSettings settings;
    // An empty variable counts as unset, so the default base URL stays.
    if (const char* url = std::getenv("PD_SCORE_URL"); url && *url)
        settings.baseUrl = url;
    // A key file that cannot be read or parsed clears `keyUsable`: table fetches still work, but
    // any request carrying a time is refused.
    if (const char* file = std::getenv("PD_SCORE_KEY_FILE"); file && *file) {
        std::optional<ScoreKey> key;
        if (auto bytes = readWholeFile(file, kMaxWholeReadBytes))
            key =
                parseScoreKey(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (key) {
            settings.key = *key;
        } else {
            settings.keyUsable = false;
            std::fprintf(
                stderr,
                "engine: the score key file %s does not hold a key of 32 hex digits; no time is submitted\n",
                file);
        }
    }
    return settings;
}

ScoreClient::ScoreClient() : settings(scoreSettingsFromEnvironment()) {}

ScoreClient::~ScoreClient()
{
    // The download, whose completion uses `this`, is ended and joined before the client's other
    // members are destroyed.
    download_.reset();
}

std::optional<std::string> ScoreClient::requestUrl() const
{
    std::string url = settings.baseUrl;
    // A waiting time of −1 means no time to submit, so only the tables are asked for and no key is
    // needed.
    if (waitingTime == -1)
        return url;
    if (!settings.keyUsable)
        return std::nullopt;
    const auto block = buildRequestBlock({playerName, carModel, waitingTime, tableIndex});
    const auto enciphered = encipherRequestBlock(block, settings.key);
    if (!enciphered)
        return std::nullopt;
    return url + "?data=" + hexText(*enciphered);
}

bool ScoreClient::update()
{
    // The previous worker is joined first, so its completion cannot write a rejection after the
    // clear below.
    download_.reset();
    failureReported_ = false;
    {
        std::lock_guard lock(publishedLock_);
        rejection_.clear();
    }
    const auto url = requestUrl();
    if (!url)
        return false;
    // The table and the name are those of the request, whatever the game
    // changes while the transfer runs.
    download_ = HttpDownload::create(
        *url, [this, table = tableIndex, player = playerName](bool ok, std::span<const uint8_t> body) {
            return complete(ok, body, table, player);
        });
    // False when no URL can be built or the transfer cannot start; `updateStatus` then reports
    // kFailed.
    return download_ != nullptr;
}

void ScoreClient::abortUpdate()
{
    download_.reset();
}

int ScoreClient::updateStatus() const
{
    // No download counts as failed.
    return download_ ? download_->status() : HttpDownload::kFailed;
}

std::string ScoreClient::failure() const
{
    // Only a failed download has a reason: the transfer's own reason comes first, and otherwise
    // the completion's rejection.
    if (!download_ || download_->status() != HttpDownload::kFailed)
        return {};
    std::string why = download_->failure();
    if (why.empty()) {
        std::lock_guard lock(publishedLock_);
        why = rejection_;
    }
    return why;
}

void ScoreClient::reportFailure()
{
    // The flag is reset by `update`, so each update prints at most once.
    if (failureReported_)
        return;
    const std::string why = failure();
    if (why.empty())
        return;
    failureReported_ = true;
    // An abort counts as reported but is not printed.
    if (why != "aborted")
        std::fprintf(stderr, "engine: the score update failed: %s\n", why.c_str());
}

bool ScoreClient::complete(bool ok, std::span<const uint8_t> body, int table, const std::string& player)
{
    if (!ok)
        return false;
    auto parsed = parseScoreReply(body);
    if (!parsed) {
        std::lock_guard lock(publishedLock_);
        // The message depends on the size: a reply of exactly kScoreReplyBytes that still fails to
        // parse is described as having an oversized table.
        rejection_ = body.size() == kScoreReplyBytes
                         ? "a reply that is not the score tables (a table of more than " +
                               std::to_string(kScoreRows) + " rows)"
                         : "a reply that is not the score tables (" + std::to_string(body.size()) +
                               " bytes, not " + std::to_string(kScoreReplyBytes) + ")";
        return false;
    }
    // The position is computed from the request's table and name before the lock is taken.
    const int position = scorePosition(*parsed, table, player);
    std::lock_guard lock(publishedLock_);
    tables_ = *parsed;
    position_ = position;
    return true;
}

ScoreTables ScoreClient::tables() const
{
    std::lock_guard lock(publishedLock_);
    return tables_;
}

ScoreRow ScoreClient::row(std::size_t table, std::size_t row) const
{
    std::lock_guard lock(publishedLock_);
    // `at` throws on an index out of range; the api getters check through `cellAt` first.
    return tables_.rows.at(table).at(row);
}

int ScoreClient::rowCount(std::size_t table) const
{
    std::lock_guard lock(publishedLock_);
    return tables_.counts.at(table);
}

int ScoreClient::position() const
{
    std::lock_guard lock(publishedLock_);
    return position_;
}

void ohsSetWaitingTime(Engine& e, double seconds)
{
    // Anything else, NaN included, is ignored and the previous value kept. Example: 4294967296 is
    // ignored, while 4294967295.5 is stored.
    if (seconds == -1 || (seconds >= 0 && seconds < kTwoTo32))
        e.state<ScoreClient>().waitingTime = seconds;
}

void ohsSetRecordBeaten(Engine& e)
{
    e.state<RaceWorld>().flags.recordBeaten = 1;
}

void ohsSetRace(Engine& e, int carModel, int tableIndex)
{
    auto& c = e.state<ScoreClient>();
    // A new race clears any pending time, so the next update only fetches tables.
    c.waitingTime = -1;
    c.carModel = carModel;
    c.tableIndex = tableIndex;
}

namespace api {

namespace {

struct Cell {
    std::size_t table;
    std::size_t row;
};

std::optional<Cell> cellAt(double table, double row)
{
    // Either index out of range gives no cell, and the getters then return empty text or 0.
    const auto t = toIndex(table, kScoreTables);
    const auto r = toIndex(row, kScoreRows);
    if (!t || !r)
        return std::nullopt;
    return Cell{*t, *r};
}

} // namespace

double ohsInit(Engine& e)
{
    httpGlobalInit();
    auto& c = e.state<ScoreClient>();
    c.waitingTime = -1;
    c.tableIndex = kNoScoreTable;
    return 0;
}

double ohsSetName(Engine& e, std::string_view name)
{
    e.state<ScoreClient>().playerName = std::string(name);
    return 0;
}

std::string ohsGetTime(Engine& e)
{
    const double t = e.state<ScoreClient>().waitingTime;
    // A negative time, meaning none, gives empty text.
    return t < 0 ? std::string() : hundredthsText(t);
}

double ohsGetRecord(Engine& e)
{
    return fromFlag(e.state<RaceWorld>().flags.recordBeaten != 0);
}

double ohsGetPosition(Engine& e)
{
    return e.state<ScoreClient>().position();
}

std::string ohsTableGetName(Engine& e, double table, double row)
{
    const auto cell = cellAt(table, row);
    return cell ? std::string(e.state<ScoreClient>().row(cell->table, cell->row).nameText()) : std::string();
}

double ohsTableGetCar(Engine& e, double table, double row)
{
    const auto cell = cellAt(table, row);
    return cell ? e.state<ScoreClient>().row(cell->table, cell->row).car : 0;
}

std::string ohsTableGetTime(Engine& e, double table, double row)
{
    const auto cell = cellAt(table, row);
    return cell ? hundredthsText(e.state<ScoreClient>().row(cell->table, cell->row).time) : std::string();
}

std::string ohsTableGetDate(Engine& e, double table, double row)
{
    const auto cell = cellAt(table, row);
    return cell ? scoreDateText(e.state<ScoreClient>().row(cell->table, cell->row)) : std::string();
}

double ohsTableGetRows(Engine& e, double table)
{
    const auto t = toIndex(table, kScoreTables);
    return t ? e.state<ScoreClient>().rowCount(*t) : 0;
}

double ohsTableGetMaxRows(Engine&)
{
    return kScoreRows;
}

double ohsUpdateTable(Engine& e)
{
    return fromFlag(e.state<ScoreClient>().update());
}

double ohsUpdateGetStat(Engine& e)
{
    auto& client = e.state<ScoreClient>();
    const int status = client.updateStatus();
    // Polling a failed status prints its reason, once per update.
    if (status == HttpDownload::kFailed)
        client.reportFailure();
    return status;
}

double ohsUpdateAbort(Engine& e)
{
    e.state<ScoreClient>().abortUpdate();
    return 0;
}

double ohsUpdateReset(Engine& e)
{
    auto& c = e.state<ScoreClient>();
    // This resets the request like `ohsInit`, without touching the current download.
    c.waitingTime = -1;
    c.tableIndex = kNoScoreTable;
    return 0;
}

} // namespace api
} // namespace engine
