// engine_host scores: fetches the online score tables, submitting the best lap
// a race left waiting, and prints them with the player's position.
#include "scores_command.h"

#include "commands.h"
#include "terminal_text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

const char* const kUsage =
    "  scores [--name NAME] [--table T] [--timeout SECONDS]\n"
    "      Updates the tables of the online score service and prints them, with the\n"
    "      player's position and any time that was waiting to be submitted.\n"
    "      --name NAME           The player's name, as the service shows it.\n"
    "      --table T             Prints only table T (0 to 23); else every table with rows.\n"
    "      --timeout SECONDS     Gives up when the service has not answered (30).\n"
    "      The service's address comes from PD_SCORE_URL, its key (32 hex digits) from the\n"
    "      file named by PD_SCORE_KEY_FILE; both have built-in defaults.";

// Prints the reason with a pointer to the help and gives the usage exit code, which each caller
// returns at once.
int usageError(const std::string& why)
{
    std::fprintf(stderr, "scores: %s (engine_host scores --help lists them)\n", why.c_str());
    return kExitUsage;
}

// Accepts a number from 0 up to but not including 1e9 with nothing after it. strtod must consume
// the whole text, and the negated range test also turns away NaN and infinity. Empty text is
// refused before end is read.
std::optional<double> parseNumber(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= 0 && v < 1e9))
        return std::nullopt;
    return v;
}

// Prints one table's rows numbered from 1, reading each field through its own export with the
// table and row passed as doubles; the name goes through escaped.
void printTable(EngineApi& engine, int table)
{
    const double t = table;
    const int rows = static_cast<int>(engine.number("ohsTableGetRows", t));
    std::printf("table %d: %d rows\n", table, rows);
    for (int r = 0; r < rows; ++r) {
        const double row = r;
        const std::string name = engine.text("ohsTableGetName", t, row);
        const double car = engine.number("ohsTableGetCar", t, row);
        const std::string time = engine.text("ohsTableGetTime", t, row);
        const std::string date = engine.text("ohsTableGetDate", t, row);
        std::printf("  %2d. %-15s  car %3.0f  %s  %s\n", r + 1, host::escaped(name).c_str(), car,
                    time.c_str(), date.c_str());
    }
}

int runScores(EngineApi& engine, const CommandArgs& args)
{
    ScoreUpdateOptions options;
    // Options come in pairs, and a later one overrides an earlier one. An unknown option is
    // reported before a missing value, so "--x" alone reads as unknown.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option != "--name" && option != "--table" && option != "--timeout")
            return usageError("unknown option " + option);
        if (i + 1 >= args.size())
            return usageError(option + " lacks its value");
        const std::string& value = args[++i];
        if (option == "--name") {
            options.name = value;
        } else if (option == "--table") {
            const auto t = parseNumber(value);
            // parseNumber already excludes negatives, so this leaves whole numbers 0 to 23: "7"
            // and "7.0" pass, "7.5" and "24" do not.
            if (!t || *t >= 24 || *t != static_cast<int>(*t))
                return usageError("--table " + value + ": not a table from 0 to 23");
            options.table = static_cast<int>(*t);
        } else {
            const auto s = parseNumber(value);
            if (!s)
                return usageError("--timeout " + value + ": not a number of seconds from 0");
            options.timeoutSeconds = *s;
        }
    }
    // The address is checked before the library's score exports are initialised, so a bad one
    // stops the command without touching them.
    if (const auto problem = scoreAddressProblem()) {
        std::fprintf(stderr, "scores: %s\n", problem->c_str());
        return kExitUsage;
    }
    engine.number("ohsInit");
    return updateAndPrintScores(engine, options);
}

const CommandRegistration registration{"scores", kUsage, runScores};

} // namespace

std::optional<std::string> scoreAddressProblem()
{
    const char* url = std::getenv("PD_SCORE_URL");
    // Unset or empty means the built-in default, which is taken as usable.
    if (!url || !*url)
        return std::nullopt;
    const std::string_view text = url;
    constexpr std::string_view kScheme = "http://";
    const bool http = text.size() > kScheme.size() &&
                      std::equal(kScheme.begin(), kScheme.end(), text.begin(), [](char a, char b) {
                          return a == std::tolower(static_cast<unsigned char>(b));
                      });
    if (http)
        return std::nullopt;
    return "PD_SCORE_URL=" + host::escaped(text) + ": not an address of the score service (http://HOST/PATH)";
}

int updateAndPrintScores(EngineApi& engine, const ScoreUpdateOptions& options)
{
    engine.number("ohsSetName", options.name.c_str());
    // Read before the update, which submits it, so the time that was waiting can still be reported
    // afterwards.
    const std::string waiting = engine.text("ohsGetTime");
    if (engine.number("ohsUpdateTable") != 1) {
        std::fprintf(stderr,
                     "scores: the update could not start (check PD_SCORE_URL and PD_SCORE_KEY_FILE)\n");
        return kExitFailed;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeoutSeconds);
    double status = 0;
    // Statuses 0 and 3 keep the loop polling every 20 ms, 1 means the tables arrived, and anything
    // else is reported as a failure. With a timeout of 0, the first pending answer aborts at once.
    while ((status = engine.number("ohsUpdateGetStat")) == 0 || status == 3) {
        if (std::chrono::steady_clock::now() >= deadline) {
            engine.number("ohsUpdateAbort");
            std::fprintf(stderr, "scores: no answer within %g s\n", options.timeoutSeconds);
            return kExitFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != 1) {
        std::fprintf(stderr, "scores: no tables received (the library's line above says why)\n");
        return kExitFailed;
    }
    if (!waiting.empty())
        std::printf("submitted %s\n", waiting.c_str());
    // Where the player's name stands, in every table that holds it (the
    // library's own position only knows the table of a race just run).
    std::string position;
    // Collects exact matches of the name in all 24 tables, joined as "1 in table 0, 4 in table 7".
    // The loop is skipped when no name is given.
    for (int t = 0; t < 24 && !options.name.empty(); ++t) {
        const int rows = static_cast<int>(engine.number("ohsTableGetRows", static_cast<double>(t)));
        for (int r = 0; r < rows; ++r)
            if (engine.text("ohsTableGetName", static_cast<double>(t), static_cast<double>(r)) ==
                options.name)
                position +=
                    (position.empty() ? "" : ", ") + std::to_string(r + 1) + " in table " + std::to_string(t);
    }
    if (position.empty())
        position =
            options.name.empty() ? "none (no --name given)" : "none (" + options.name + " is in no table)";
    std::printf("position: %s\n", position.c_str());
    // With --table only that table is printed, even when it is empty; otherwise each table with at
    // least one row is printed.
    for (int t = 0; t < 24; ++t) {
        if (options.table ? *options.table == t
                          : engine.number("ohsTableGetRows", static_cast<double>(t)) > 0)
            printTable(engine, t);
    }
    return kExitOk;
}
