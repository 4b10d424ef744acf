// engine_host net-host and net-join: a networked race between programs, each
// with its own data folder (its working folder, temporary folder and profile).
// The players meet in the lobby, chat, choose car and track, get ready, start,
// race three laps in lock-step with autopiloted cars and print the results,
// which come out the same for everyone.
//
// Around the library's start handshake the host and the players keep to this
// order, so that no game-ready message meets a reset of the start flags: a
// player that accepted the start clears its flags at once and loads only once
// the host has shown itself ready, which the host does after clearing its own.
#include "commands.h"
#include "demo_drive.h"
#include "race_results.h"
#include "terminal_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace host;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kHostUsage =
    "  net-host [--data DIR] [--name NAME] [--car 0-2] [--port N] [--players 2-6]\n"
    "           [--track NAME|0-3] [--variant 0-2] [--reversed] [--laps N] [--chat TEXT]\n"
    "           [--ident TEXT] [--max-frames N] [--timeout SECONDS] [--password-file FILE]\n"
    "      Hosts a networked race on the demo data: waits in the lobby for the players,\n"
    "      chooses the track, starts when everyone is ready, races its autopiloted car\n"
    "      and prints the results.\n"
    "      --data DIR            Its working folder, with its own temporary folder and\n"
    "                            profile (demo-data); the demo data is generated there\n"
    "                            when it is missing.\n"
    "      --name NAME           The player's name and profile (host).\n"
    "      --car 0-2             The car model raced (0).\n"
    "      --port N              The TCP port listened on (56789).\n"
    "      --players 2-6         Players, the host among them, the race waits for (2).\n"
    "      --track NAME|0-3      paris, london, rome or berlin, or its number (paris).\n"
    "      --variant 0-2         The track's variant (0).\n"
    "      --reversed            Drives the track the other way round.\n"
    "      --laps N              Laps of the race, 1 to 99 (3).\n"
    "      --chat TEXT           What it says in the lobby (hello from NAME).\n"
    "      --ident TEXT          The text a joining program must echo (the demo's own).\n"
    "      --max-frames N        Ends the race after N frames (18000): players still\n"
    "                            racing are listed as not finished.\n"
    "      --timeout SECONDS     Gives up after SECONDS in all (600).\n"
    "      --password-file FILE  The archives' password, else PD_PAK_PASSWORD.";
const char* const kJoinUsage =
    "  net-join [--data DIR] [--name NAME] [--car 0-2] [--port N] [--address IP]\n"
    "           [--chat TEXT] [--ident TEXT] [--max-frames N] [--timeout SECONDS]\n"
    "           [--password-file FILE]\n"
    "      Joins a hosted race: chats, gets ready once the host has chosen the track,\n"
    "      races its autopiloted car and prints the results.\n"
    "      --data DIR            Its own working folder, as for net-host (demo-data).\n"
    "      --name NAME           The player's name and profile (player).\n"
    "      --car 0-2             The car model raced (0).\n"
    "      --address IP          The host's address (127.0.0.1).\n"
    "      --port N              The host's TCP port (56789).\n"
    "      --chat TEXT           What it says in the lobby (hi from NAME).\n"
    "      --ident TEXT          The host's ident text, echoed back (the demo's own).\n"
    "      --max-frames N        Ends an unfinished race after N frames (18000).\n"
    "      --timeout SECONDS     Gives up after SECONDS in all (600).\n"
    "      --password-file FILE  The archives' password, else PD_PAK_PASSWORD.\n"
    "      The lock-step clock runs PD_NET_FRAME_RATE frames a second when that is set\n"
    "      (30 otherwise); race times count frames.";

constexpr const char* kTrackNames[] = {"paris", "london", "rome", "berlin"};
constexpr int kRacingModels = 3;
constexpr int kNetworkDriver = 3;
// The race status of a final client still racing, and of one who left the
// session.
constexpr int kRacing = 0;
constexpr int kLeft = 3;
// The longest name the library takes, in bytes: the host's copy of a record
// (type, slot, car and ready, the name, its end) fits its 64 KiB unit.
constexpr std::size_t kMostNameBytes = 64 * 1024 - 8;
// What a player says once it has printed the results.
constexpr const char* kBye = "gg";
// Tries of a join whose greeting does not come in time: a host that is
// starting, or loaded, may answer late.
constexpr int kJoinTries = 4;
// How a host that refuses a newcomer's name says why, in its chat.
constexpr std::string_view kNameRefused = "refused the name ";

struct Options {
    bool hosting = false;
    fs::path data = "demo-data";
    std::string name;
    int car = 0;
    int port = 56789;
    std::string address = "127.0.0.1";
    int players = 2;
    int track = 0;
    int variant = 0;
    bool reversed = false;
    int laps = 3;
    std::string chat;
    std::string ident = "pebble-drivers-demo";
    long maxFrames = 30L * 60 * 10;
    int timeout = 600; // seconds
    std::optional<std::string> passwordFile;
};

// The options, or nothing with why in `why`.
std::optional<Options> parseOptions(bool hosting, const CommandArgs& args, std::string& why)
{
    Options o;
    o.hosting = hosting;
    o.name = hosting ? "host" : "player";
    auto fail = [&](std::string text) {
        why = std::move(text);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (hosting && a == "--reversed") {
            o.reversed = true;
            continue;
        }
        if (i + 1 >= args.size())
            return fail(a.rfind("--", 0) == 0 ? a + " lacks its value" : "unknown option " + a);
        const std::string& v = args[++i];
        // What a refused value should have been.
        std::string range;
        auto number = [&](long lo, long hi, auto& into) {
            const auto n = parseWhole(v, lo, hi);
            if (n)
                into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
            range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return n.has_value();
        };
        bool ok = true;
        if (a == "--data")
            o.data = v;
        else if (a == "--name")
            o.name = v;
        else if (a == "--car")
            ok = number(0, kRacingModels - 1, o.car);
        else if (a == "--port")
            ok = number(1, 65535, o.port);
        else if (a == "--chat")
            o.chat = v;
        else if (a == "--ident")
            o.ident = v;
        else if (a == "--max-frames")
            ok = number(1, 10000000, o.maxFrames);
        else if (a == "--timeout")
            ok = number(1, 86400, o.timeout);
        else if (a == "--password-file")
            o.passwordFile = v;
        else if (!hosting && a == "--address") {
            in_addr address{};
            ok = ::inet_pton(AF_INET, v.c_str(), &address) == 1;
            o.address = v;
            range = "an IPv4 address such as 127.0.0.1";
        } else if (hosting && a == "--players")
            ok = number(2, 6, o.players);
        else if (hosting && a == "--variant")
            ok = number(0, 2, o.variant);
        else if (hosting && a == "--laps")
            ok = number(1, 99, o.laps);
        else if (hosting && a == "--track") {
            const auto* named = std::find(std::begin(kTrackNames), std::end(kTrackNames), v);
            if (named != std::end(kTrackNames))
                o.track = static_cast<int>(named - std::begin(kTrackNames));
            else
                ok = number(0, 3, o.track);
            range = "one of the tracks paris, london, rome and berlin, or its number 0 to 3";
        } else
            return fail("unknown option " + a);
        if (!ok)
            return fail(a + " " + escaped(v) + ": not " + range);
    }
    // The lock-step clock's rate is read by the library, which takes only
    // what it can use.
    if (const char* rate = std::getenv("PD_NET_FRAME_RATE");
        rate && *rate && (*rate < '0' || *rate > '9' || !parseWhole(rate, 1, 1000)))
        return fail(std::string("PD_NET_FRAME_RATE=") + escaped(rate) +
                    ": not a whole number from 1 to 1000");
    // The profile name names a file in "profile/".
    if (o.name.empty() || o.name.find_first_of("/\\") != std::string::npos || o.name == "." || o.name == "..")
        return fail("--name " + escaped(o.name) +
                    ": not a name for a file (no \"/\" or \"\\\", not \".\" or \"..\")");
    // The lobby's rules for every player's name, the host's too.
    if (printsAsNothing(o.name))
        return fail("--name " + escaped(o.name) + ": it prints as nothing");
    if (o.name.find(": ") != std::string::npos)
        return fail("--name " + escaped(o.name) + ": chat lines could not tell it apart (it holds \": \")");
    if (o.name.size() > kMostNameBytes)
        return fail("--name of " + std::to_string(o.name.size()) + " bytes: a name has at most " +
                    std::to_string(kMostNameBytes));
    if (o.chat.empty())
        o.chat = (hosting ? "hello from " : "hi from ") + o.name;
    return o;
}

class NetGame {
  public:
    NetGame(EngineApi& engine, const Options& o)
        : e_(engine), o_(o), deadline_(Clock::now() + std::chrono::seconds(o.timeout))
    {
    }

    int run();

  private:
    bool late() const { return Clock::now() > deadline_; }
    bool prepare();
    bool connect();
    bool lobby();
    bool loadRace();
    bool race();
    void printResults();
    void farewell();
    // Hosting: every other player still present said goodbye.
    bool everyoneSaidBye();

    // One menu update; false when the host is gone.
    bool menu();
    void readChat();
    // Reads the client list (a consistent copy of it) and prints it when it
    // changed.
    void readLobby();
    // Says hello once the track is chosen, and again whenever someone new is
    // present, who did not hear the earlier greeting.
    void greet();
    // Every other player present has chatted.
    bool everyoneChatted() const;
    // Every other player present is ready.
    bool othersReady() const;
    // Joined: the session to the host is gone.
    bool hostLeft() const { return !o_.hosting && e_.number("tcpIsConnected") != 1; }
    // Joined: says the host left, and why when it said so.
    void sayHostLeft(const char* when);

    struct Entry {
        std::string name;
        int car = 0;
        bool ready = false;
        bool me = false;
    };

    EngineApi& e_;
    const Options& o_;
    Clock::time_point deadline_;
    std::vector<Entry> lobby_; // the client list as last read
    std::string lobbyLine_;
    std::set<std::string> heard_;   // players whose chat has arrived
    std::set<std::string> greeted_; // players present when this one last said hello
    std::set<std::string> saidBye_; // players who have their results
    std::string refusal_;           // why the host refused this player, as it said
    bool saidHello_ = false;
    int track_ = 0, variant_ = 0, laps_ = 0;
    bool reversed_ = false;
    std::vector<std::string> finalNames_;
    // The cars they race with; a player who leaves has its car cleared.
    std::vector<int> finalCars_;
};

bool NetGame::menu()
{
    const double taken = e_.number("tcpMenuUpdate");
    readChat();
    return taken >= 0;
}

void NetGame::readChat()
{
    for (std::string line; !(line = e_.text("tcpChatReceive")).empty();) {
        std::printf("chat: %s\n", escaped(line).c_str());
        const auto colon = line.find(": ");
        const std::string who = line.substr(0, colon);
        if (who == o_.name)
            continue;
        if (!o_.hosting && colon != std::string::npos &&
            line.compare(colon + 2, kNameRefused.size(), kNameRefused) == 0) {
            // The host is first in the list.
            e_.number("tcpClientListLock");
            if (e_.number("tcpClientListSize") > 0 && e_.text("tcpClientListName", 0.0) == who)
                refusal_ = line.substr(colon + 2);
            e_.number("tcpClientListUnlock");
        }
        heard_.insert(who);
        if (colon != std::string::npos && line.substr(colon + 2) == kBye)
            saidBye_.insert(who);
    }
}

void NetGame::readLobby()
{
    // The list may change between calls: read it from the copy the lock
    // takes, and only the entries it holds.
    std::vector<Entry> entries;
    e_.number("tcpClientListLock");
    const int n = static_cast<int>(e_.number("tcpClientListSize"));
    for (int i = 0; i < n; ++i) {
        const double k = i;
        entries.push_back({e_.text("tcpClientListName", k),
                           static_cast<int>(e_.number("tcpClientListCar", k)),
                           e_.number("tcpClientListReady", k) == 1, e_.number("tcpClientListMe", k) == 1});
    }
    e_.number("tcpClientListUnlock");
    lobby_ = std::move(entries);
    std::string line;
    for (const Entry& c : lobby_) {
        // A player whose name has not come yet is shown as such.
        line += (line.empty() ? "" : ", ") +
                (c.name.empty() ? std::string("(no name yet)") : escaped(c.name)) + " (car " +
                std::to_string(c.car) + (c.ready ? ", ready" : "") + (c.me ? ", me" : "") + ")";
    }
    if (line != lobbyLine_) {
        std::printf("lobby: %s\n", line.c_str());
        lobbyLine_ = line;
    }
}

void NetGame::greet()
{
    bool someoneNew = false;
    std::set<std::string> present;
    for (const Entry& c : lobby_) {
        // A player whose name has not arrived yet is greeted once it has.
        if (!c.me && c.name.empty())
            return;
        if (!c.me) {
            present.insert(c.name);
            someoneNew = someoneNew || !greeted_.count(c.name);
        }
    }
    if (saidHello_ && !someoneNew)
        return;
    e_.number("tcpChatSend", o_.chat.c_str());
    saidHello_ = true;
    greeted_.insert(present.begin(), present.end());
}

bool NetGame::everyoneChatted() const
{
    // A player shown ready has said what it had to say before: a line it sent
    // to someone else alone cannot hold this lobby.
    return std::all_of(lobby_.begin(), lobby_.end(),
                       [&](const Entry& c) { return c.me || c.ready || heard_.count(c.name); });
}

bool NetGame::othersReady() const
{
    return std::all_of(lobby_.begin(), lobby_.end(), [](const Entry& c) { return c.me || c.ready; });
}

bool NetGame::prepare()
{
    std::error_code ec;
    if (!fs::is_regular_file(o_.data / "game" / "car.pro", ec) &&
        !generateDemoData(o_.data, o_.passwordFile)) {
        std::fprintf(stderr, "net: the demo data could not be generated in %s\n", o_.data.c_str());
        return false;
    }
    // The library reads "game/", writes "profile/" and its temporary folder
    // under the current folder: this player's own.
    fs::current_path(o_.data, ec);
    if (ec) {
        std::fprintf(stderr, "net: cannot enter %s\n", o_.data.c_str());
        return false;
    }
    e_.number("audioInit");
    e_.number("setTempDir", "tmp");
    CommandArgs passwordArgs;
    if (o_.passwordFile)
        passwordArgs = {"--password-file", *o_.passwordFile};
    if (!passArchivePassword(e_, passwordArgs)) {
        std::fprintf(stderr, "net: cannot read the password file\n");
        return false;
    }
    e_.number("loadModel");
    if (e_.text("getModelName", static_cast<double>(kRacingModels - 1)).empty()) {
        std::fprintf(stderr, "net: game/car.pro holds fewer than %d car models\n", kRacingModels);
        return false;
    }
    e_.number("iniSetName", o_.name.c_str());
    e_.number("iniRead");
    e_.number("tcpSetIdent", o_.ident.c_str());
    return true;
}

bool NetGame::connect()
{
    if (o_.hosting) {
        if (e_.number("tcpHost", static_cast<double>(o_.port), static_cast<double>(o_.car)) != 1) {
            std::fprintf(stderr, "net-host: cannot listen on port %d\n", o_.port);
            return false;
        }
        std::printf("hosting on port %d, waiting for %d players\n", o_.port, o_.players);
        return true;
    }
    // The host may not be listening yet. A join whose greeting does not come
    // within the library's wait (about 3 s) met a host busy admitting another
    // connection, which takes up to 6 s: it is tried again a few times. A
    // greeting that came and differs, or a connection closed at once, is
    // another game.
    for (int silent = 0;;) {
        const auto began = Clock::now();
        const double r = e_.number("tcpJoin", static_cast<double>(o_.port), o_.address.c_str(),
                                   static_cast<double>(o_.car));
        if (r == 0)
            break;
        if (r == 2 && Clock::now() - began >= std::chrono::seconds(2)) {
            if (++silent < kJoinTries && !late()) {
                std::fprintf(stderr, "net-join: no greeting from the host at %s:%d in time; trying again\n",
                             o_.address.c_str(), o_.port);
                continue;
            }
            std::fprintf(stderr, "net-join: no greeting from the host at %s:%d in time, %d tries\n",
                         o_.address.c_str(), o_.port, silent);
            return false;
        }
        if (r == 2 || late()) {
            std::fprintf(stderr, "net-join: %s at %s:%d\n",
                         r == 2 ? "the host does not speak this game" : "no host", o_.address.c_str(),
                         o_.port);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("joined %s:%d\n", o_.address.c_str(), o_.port);
    return true;
}

void NetGame::sayHostLeft(const char* when)
{
    if (refusal_.empty())
        std::fprintf(stderr, "net-join: the host left%s\n", when);
    else
        std::fprintf(stderr, "net-join: the host left%s: it %s\n", when, escaped(refusal_).c_str());
}

bool NetGame::lobby()
{
    bool trackChosen = false, startAsked = false, accepted = false;
    while (!late()) {
        if (!menu()) {
            sayHostLeft("");
            return false;
        }
        readLobby();
        const int present = static_cast<int>(lobby_.size());
        if (o_.hosting) {
            if (!trackChosen && present >= o_.players) {
                // The four bytes of the selection: track, variant, direction, laps.
                e_.number("tcpTrackSet", double(o_.track), double(o_.variant), o_.reversed ? 1.0 : 0.0,
                          double(o_.laps));
                track_ = o_.track, variant_ = o_.variant, reversed_ = o_.reversed, laps_ = o_.laps;
                std::printf("track: %s, variant %d, %s, %d laps\n", kTrackNames[track_], variant_,
                            reversed_ ? "reversed" : "forward", laps_);
                trackChosen = true;
            }
            if (trackChosen)
                greet();
            if (startAsked && e_.number("tcpStartReady") == 0) {
                std::printf("the start was refused; the lobby is open again\n");
                startAsked = false;
            }
            if (!startAsked && present >= o_.players && othersReady() && everyoneChatted()) {
                e_.number("tcpStartGame");
                startAsked = true;
            }
            if (startAsked && e_.number("tcpStartReadyAll") == 1) {
                // Clear the handshake's flags before anyone's game-ready
                // message can arrive, then show the players it is done.
                e_.number("tcpStartReadyReset");
                e_.number("tcpClientSetReady", 1.0);
                accepted = true;
            }
        } else {
            if (e_.number("tcpTrackNew") == 1 && e_.number("tcpTrackGet", 3.0) >= 1) {
                track_ = static_cast<int>(e_.number("tcpTrackGet", 0.0));
                variant_ = static_cast<int>(e_.number("tcpTrackGet", 1.0));
                reversed_ = e_.number("tcpTrackGet", 2.0) != 0;
                laps_ = static_cast<int>(e_.number("tcpTrackGet", 3.0));
                trackChosen = track_ >= 0 && track_ < 4 && variant_ >= 0 && variant_ <= 2;
                if (trackChosen)
                    std::printf("track: %s, variant %d, %s, %d laps\n", kTrackNames[track_], variant_,
                                reversed_ ? "reversed" : "forward", laps_);
            }
            if (trackChosen)
                greet();
            if (e_.number("tcpStartReady") == 1 && e_.number("tcpFinalClientsNumb") > 0) {
                // Accepted (again, when another player refused the last
                // request): the flags go at once; the host shows when to
                // load. The reset clears the own ready flag: set again, it
                // keeps this player ready for a request that may follow.
                e_.number("tcpStartReadyReset");
                e_.number("tcpClientSetReady", 1.0);
                startAsked = true;
            }
            if (startAsked) {
                // The host, first in the list, shows it has cleared its flags.
                accepted = !lobby_.empty() && lobby_.front().ready;
            } else if (trackChosen && everyoneChatted() && e_.number("tcpClientGetReady") == 0) {
                e_.number("tcpClientSetReady", 1.0);
            }
        }
        if (accepted) {
            readLobby();
            std::printf("start accepted by everyone\n");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr, "net: the lobby did not start within %d seconds\n", o_.timeout);
    return false;
}

bool NetGame::loadRace()
{
    const int n = static_cast<int>(e_.number("tcpFinalClientsNumb"));
    int own = -1;
    for (int k = 0; k < n; ++k) {
        finalNames_.push_back(e_.text("tcpFinalClientsName", double(k)));
        finalCars_.push_back(static_cast<int>(e_.number("tcpFinalClientsCar", double(k))));
        if (e_.number("tcpFinalClientsMe", double(k)) == 1)
            own = k;
    }
    if (own < 0)
        return false;
    e_.number("setTrackName", double(track_), double(variant_), reversed_ ? 1.0 : 0.0, 0.0);
    e_.number("setTrackLaps", double(laps_));
    e_.number("setCarFollow", double(own));
    for (int k = 0; k < n; ++k) {
        const int car = std::clamp(finalCars_[static_cast<std::size_t>(k)], 0, kRacingModels - 1);
        e_.number("setCarPosition", double(car), k == own ? 0.0 : double(kNetworkDriver));
    }
    if (e_.number("loadRaceTrack") != 1) {
        std::fprintf(stderr, "net: the track %s was refused (damaged, or another password)\n",
                     kTrackNames[track_]);
        return false;
    }
    std::printf("race loaded: %d cars, mine is car %d\n", static_cast<int>(e_.number("getCarNumb")),
                static_cast<int>(e_.number("getCarFollow")));
    return true;
}

bool NetGame::race()
{
    const auto line = readCentreline(
        fs::path("demo") / (std::string(kTrackNames[track_]) + "-v" + std::to_string(variant_) + ".path"),
        reversed_);
    if (!line) {
        std::fprintf(stderr, "net: the centreline of the track is missing or damaged\n");
        return false;
    }
    Autopilot driver(*line);
    const double topSpeed = e_.number("getModelSpeed", double(o_.car));
    e_.number("tcpGameReady");
    bool started = false, finished = false, gaveUp = false;
    long frames = 0;
    int lap = 0;
    while (!late()) {
        e_.number("step");
        e_.number("updateSounds");
        readChat();
        // Without the host the clock runs unpaced and nobody reports: over.
        if (hostLeft()) {
            sayHostLeft(" during the race");
            return false;
        }
        if (!started) {
            started = e_.number("getStarted") == 1;
            if (started)
                std::printf("race started\n");
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ++frames;
        const double f = e_.number("getCarFollow");
        const auto c = driver.drive({e_.number("getCarX", f), e_.number("getCarY", f)},
                                    forwardFromRotation(e_.number("getCarRot", f)),
                                    e_.number("getCarSpeed") / 10, topSpeed);
        e_.number("setCarTurn", c.steering);
        e_.number("setCarAccel", c.throttle);
        while (e_.number("getCarTracePop") != -1) {
        }
        if (e_.number("getNewLap") == 60 && !finished)
            std::printf("lap %d: %s\n", ++lap, e_.text("getLastTime", -1.0).c_str());
        if (!finished && e_.number("getFinished") == 1) {
            finished = true;
            std::printf("finished: %s\n", e_.text("getTime", -1.0).c_str());
        }
        if (!finished && !gaveUp && frames > o_.maxFrames) {
            e_.number("tcpGameGiveUp");
            gaveUp = true;
            std::printf("gave up after %ld frames\n", frames);
        }
        // Past its frames the race ends for the host: those still racing are
        // listed as not finished, and nobody holds it longer.
        if (o_.hosting && frames > o_.maxFrames) {
            std::printf("race ended after %ld frames\n", frames);
            return true;
        }
        // Done once every player's result is in.
        bool all = true;
        for (std::size_t k = 0; all && k < finalNames_.size(); ++k)
            all = e_.number("tcpFinalClientsStat", double(k)) != 0;
        if (all) {
            e_.number("tcpGameEndedContinue");
            return true;
        }
    }
    std::fprintf(stderr, "net: the race did not end within %d seconds\n", o_.timeout);
    return false;
}

void NetGame::printResults()
{
    static const char* const kStatus[] = {"not finished", "finished", "gave up", "left"};
    static_assert(kLeft == 3);
    // Numbered by place: the finishers by their times, then the others with
    // what became of them, and no time they did not race.
    std::printf("results:\n");
    std::vector<FinalResult> results;
    std::vector<int> stats;
    for (std::size_t k = 0; k < finalNames_.size(); ++k) {
        const double i = static_cast<double>(k);
        stats.push_back(std::clamp(static_cast<int>(e_.number("tcpFinalClientsStat", i)), 0, 3));
        results.push_back({stats.back() == 1, e_.text("tcpFinalClientsCompTime", i)});
    }
    int place = 0;
    for (const std::size_t k : resultOrder(results)) {
        const std::string name = escaped(finalNames_[k]);
        if (results[k].finished)
            std::printf("  %d. %-12s car %d  finished  %s  best lap %s\n", ++place, name.c_str(),
                        finalCars_[k], results[k].time.c_str(),
                        e_.text("tcpFinalClientsBestLap", static_cast<double>(k)).c_str());
        else
            std::printf("   - %-12s car %d  %s\n", name.c_str(), finalCars_[k], kStatus[stats[k]]);
    }
    const auto winner = fastestFinisher(results);
    std::printf("winner: %s\n",
                winner ? (escaped(finalNames_[*winner]) + " in " + results[*winner].time).c_str() : "nobody");
    std::fflush(stdout);
}

// Everyone stays until everyone has the results: the players say so, the
// host leaves once it has heard all those still present, the players once the
// host is gone.
void NetGame::farewell()
{
    e_.number("tcpChatSend", kBye);
    const auto until = std::min(deadline_, Clock::now() + std::chrono::seconds(30));
    while (Clock::now() < until) {
        const bool connected = menu();
        if (o_.hosting ? everyoneSaidBye() : !connected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool NetGame::everyoneSaidBye()
{
    for (std::size_t k = 0; k < finalNames_.size(); ++k) {
        const double i = static_cast<double>(k);
        // One still racing (the host's race ended at its frames) says
        // nothing before it finishes: not waited for.
        const double stat = e_.number("tcpFinalClientsStat", i);
        if (e_.number("tcpFinalClientsMe", i) != 1 && stat != kLeft && stat != kRacing &&
            !saidBye_.count(finalNames_[k]))
            return false;
    }
    return true;
}

int NetGame::run()
{
    if (!prepare() || !connect())
        return kExitFailed;
    int result = kExitFailed;
    if (lobby() && loadRace() && race()) {
        // Everyone still there finished: judged before anyone leaves. A
        // player who left is no failure of this race.
        result = kExitOk;
        for (std::size_t k = 0; k < finalNames_.size(); ++k) {
            const double stat = e_.number("tcpFinalClientsStat", double(k));
            if (stat != 1 && stat != kLeft)
                result = kExitFailed;
        }
        printResults();
        farewell();
    }
    e_.number("destruct");
    e_.number("tcpClose");
    return result;
}

int runNet(bool hosting, EngineApi& engine, const CommandArgs& args)
{
    std::string why;
    const auto o = parseOptions(hosting, args, why);
    if (!o) {
        const char* command = hosting ? "net-host" : "net-join";
        std::fprintf(stderr, "%s: %s (engine_host %s --help lists them)\n", command, why.c_str(), command);
        return kExitUsage;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    NetGame game(engine, *o);
    return game.run();
}

int runNetHost(EngineApi& engine, const CommandArgs& args)
{
    return runNet(true, engine, args);
}

int runNetJoin(EngineApi& engine, const CommandArgs& args)
{
    return runNet(false, engine, args);
}

const CommandRegistration hostRegistration{"net-host", kHostUsage, runNetHost};
const CommandRegistration joinRegistration{"net-join", kJoinUsage, runNetJoin};

} // namespace
