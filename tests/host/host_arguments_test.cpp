// engine_host refuses what it cannot use at once, naming the option or
// setting, the value given and what it takes.
#include "built_path.h"
#include "program_run.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exitCode;
    std::string said; // a part of the output
};

void runCases(const std::vector<ArgumentCase>& cases)
{
    const testsupport::ScratchFolder dir("host-arguments");
    for (const auto& c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH));
        const auto run = testsupport::RunProgram(testsupport::BesideThisProgram(ENGINE_HOST_PATH), c.args,
                                                 env, dir.Path(), dir.OutputFile());
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        for (const auto& e : c.env)
            line += "[" + e + "] ";
        EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << line << "\n" << run.output;
    }
}

// A bad name stops the command after every other check has passed: it shows
// that the value before it was taken.
const std::string kBadNameSaid = "--name ../x: not a name for a file";

} // namespace

TEST(HostArguments, NetworkOptionsAtTheirBounds)
{
    runCases({
        {{"net-host", "--players", "9"}, {}, 2, "net-host: --players 9: not a whole number from 2 to 6"},
        {{"net-host", "--players", "1"}, {}, 2, "net-host: --players 1: not a whole number from 2 to 6"},
        {{"net-host", "--players", "6", "--name", "../x"}, {}, 2, kBadNameSaid},
        {{"net-host", "--port", "99999"},
         {},
         2,
         "net-host: --port 99999: not a whole number from 1 to 65535"},
        {{"net-join", "--port", "0"}, {}, 2, "net-join: --port 0: not a whole number from 1 to 65535"},
        {{"net-join", "--port", "65536"}, {}, 2, "--port 65536: not a whole number from 1 to 65535"},
        {{"net-join", "--port", "65535", "--name", "../x"}, {}, 2, kBadNameSaid},
        {{"net-join", "--address", "notanip"},
         {},
         2,
         "net-join: --address notanip: not an IPv4 address such as 127.0.0.1"},
        {{"net-join", "--address", "256.0.0.1"}, {}, 2, "--address 256.0.0.1: not an IPv4 address"},
        {{"net-join", "--address", "10.0.0.1", "--name", "../x"}, {}, 2, kBadNameSaid},
        {{"net-host", "--track", "madrid"}, {}, 2, "--track madrid: not one of the tracks paris, london"},
        {{"net-join", "--players", "3"}, {}, 2, "net-join: unknown option --players"},
        {{"net-join", "--car"}, {}, 2, "net-join: --car lacks its value"},
        {{"net-host", "--name", "../x"},
         {"PD_NET_FRAME_RATE=fast"},
         2,
         "net-host: PD_NET_FRAME_RATE=fast: not a whole number from 1 to 1000"},
        {{"net-join"}, {"PD_NET_FRAME_RATE=0"}, 2, "PD_NET_FRAME_RATE=0: not a whole number from 1 to 1000"},
        {{"net-join"}, {"PD_NET_FRAME_RATE=1001"}, 2, "PD_NET_FRAME_RATE=1001: not a whole number"},
        {{"net-join"}, {"PD_NET_FRAME_RATE=+30"}, 2, "PD_NET_FRAME_RATE=+30: not a whole number"},
        {{"net-join", "--name", "../x"}, {"PD_NET_FRAME_RATE=1000"}, 2, kBadNameSaid},
        {{"net-join", "--name", "../x"}, {"PD_NET_FRAME_RATE=1"}, 2, kBadNameSaid},
    });
}

// The player's name names its profile's file: a name that is not one file
// name in the profile folder is refused, on either side of a game. (Were one
// let through, the game would give up within a second: no player joins, no
// host answers.)
TEST(HostArguments, TheNameIsOneFileName)
{
    std::vector<ArgumentCase> cases;
    for (const char* name : {"a\\b", "\\", "a/b", ".", ".."}) {
        cases.push_back({{"net-host", "--timeout", "1", "--name", name}, {}, 2, ": not a name for a file"});
        cases.push_back(
            {{"net-join", "--timeout", "1", "--address", "127.0.0.1", "--port", "9", "--name", name},
             {},
             2,
             ": not a name for a file"});
    }
    runCases(cases);
}

// The library's seed comes from PD_ENGINE_SEED for every command: a value it
// cannot use is refused before anything runs.
TEST(HostArguments, TheEngineSeedAtItsBounds)
{
    const std::string refused = "not a whole number from 0 to 4294967295";
    runCases({
        {{"pak"}, {"PD_ENGINE_SEED=4294967296"}, 2, "engine_host: PD_ENGINE_SEED=4294967296: " + refused},
        {{"pak"}, {"PD_ENGINE_SEED=-1"}, 2, "PD_ENGINE_SEED=-1: " + refused},
        {{"pak"}, {"PD_ENGINE_SEED=seven"}, 2, "PD_ENGINE_SEED=seven: " + refused},
        {{"pak"}, {"PD_ENGINE_SEED= 7"}, 2, "PD_ENGINE_SEED= 7: " + refused},
        {{"pak"}, {"PD_ENGINE_SEED=4294967295"}, 2, "pak: pak takes build, check, list or extract"},
        {{"pak"}, {"PD_ENGINE_SEED=0"}, 2, "pak: pak takes build, check, list or extract"},
        {{"pak"}, {"PD_ENGINE_SEED="}, 2, "pak: pak takes build, check, list or extract"},
    });
}
