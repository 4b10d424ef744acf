// Runs the built launcher program itself, on its default headless back end,
// with the scripted user given in its environment. A stand-in game and a
// stand-in address opener leave marker files behind.
#include "ShellTestSupport.h"
#include "built_path.h"
#include "wait_until.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding a game/ program and a bin/ folder. The launcher
// runs with that folder as its working directory and bin/ first on PATH, so its starts of the game
// and of xdg-open reach the scripts written here.
class LauncherProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The pid plus a per-process counter keeps folder names apart across tests in one process
        // and across processes running at once: pid 4242 gives pd_launcher_4242_0, then
        // pd_launcher_4242_1.
        static int counter = 0;
        dir = fs::temp_directory_path() /
              ("pd_launcher_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "bin");
        // The game script writes its argument count into game-started in its working directory, so
        // "0\n" means it got no arguments. The opener writes each argument on its own line into
        // opened.
        WriteProgram(dir / "game/pebbledrivers.exe", "#!/bin/sh\nprintf '%s\\n' \"$#\" > game-started\n");
        WriteProgram(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > opened\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    static void WriteProgram(const fs::path& p, const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // permissions change; owner_all lets the owner run the script.
        std::ofstream(p) << text;
        fs::permissions(p, fs::perms::owner_all);
    }

    // The scripted user's actions, or none (nullopt) for no PD_SCRIPTED_USER;
    // the portal of PD_PORTAL, or none for the built-in one.
    int Run(const std::optional<std::string>& script, std::vector<std::string> args = {},
            const std::optional<std::string>& portal = std::nullopt)
    {
        // Every inherited variable is kept except PATH, PD_SCRIPTED_USER and PD_PORTAL, so the
        // test process's own settings never reach the launcher; rfind(x, 0) == 0 is a prefix test.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("PATH=", 0) != 0 && v.rfind("PD_SCRIPTED_USER=", 0) != 0 &&
                v.rfind("PD_PORTAL=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin");
        if (portal)
            env.push_back("PD_PORTAL=" + *portal);
        if (script)
            env.push_back("PD_SCRIPTED_USER=" + *script);
        // envp and argv point into the strings of env and args, so those vectors must not change
        // until posix_spawn has returned.
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);

        std::string program = testsupport::BesideThisProgram(LAUNCHER_BINARY);
        // The program's path is also its argv[0].
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child starts in dir, so its relative paths such as game/pebbledrivers.exe and
        // config.cfg, and the markers of both scripts, resolve inside it.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        // Standard error and output go to files beside dir, truncated at each run and removed once
        // read.
        const fs::path errorsFile = dir.parent_path() / (dir.filename().string() + ".stderr");
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const fs::path outputFile = dir.parent_path() / (dir.filename().string() + ".stdout");
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn gives -1000 minus the error number, e.g. error 2 gives -1002, which
        // neither an exit status (0 to 255) nor the -1 of a signalled end can equal.
        if (rc != 0)
            return -1000 - rc;
        // waitpid blocks until the launcher exits, so both files are complete when read.
        int status = 0;
        ::waitpid(pid, &status, 0);
        errors.clear();
        ReadWholeFile(errorsFile, errors);
        fs::remove(errorsFile);
        output.clear();
        ReadWholeFile(outputFile, output);
        fs::remove(outputFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The launcher does not wait for what it started: give it time to write.
    std::string Marker(const char* name) const
    {
        std::string text;
        if (!testsupport::WaitUntil([&] { return ReadWholeFile(dir / name, text) && !text.empty(); },
                                    std::chrono::seconds(10), std::chrono::milliseconds(10)))
            return "<none>";
        return text;
    }

    fs::path dir;
    std::string errors; // what the last run wrote on standard error
    std::string output; // and on standard output
};

// The statistics page under the built-in portal, as the opener script writes it, newline included.
const std::string kStats = "https://portal.pebbledrivers.example/stats/pebbledrivers.html\n";

TEST_F(LauncherProgram, StartGameStartsTheGameProgram)
{
    EXPECT_EQ(Run("click 1000"), 0);
    EXPECT_EQ(Marker("game-started"), "0\n") << "started with no arguments";
    EXPECT_FALSE(fs::exists(dir / "opened"));
    // Starting the game alone writes no configuration.
    EXPECT_FALSE(fs::exists(dir / "config.cfg"));
    EXPECT_EQ(errors, "");
}

TEST_F(LauncherProgram, AGameThatCannotStartIsReportedOnStandardError)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string said;
    };
    // The cases run in order on one folder: the first makes the game unrunnable, the second
    // removes it, and each run still exits 0.
    const Case cases[] = {
        {"not executable",
         [](const fs::path& game) { fs::permissions(game, fs::perms::owner_read | fs::perms::owner_write); },
         "launcher: cannot start game/pebbledrivers.exe: not allowed to run it\n"},
        {"missing", [](const fs::path& game) { fs::remove(game); },
         "launcher: cannot start game/pebbledrivers.exe: no such file in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(dir / "game/pebbledrivers.exe");
        EXPECT_EQ(Run("click 1000"), 0);
        // Only a prefix is compared, because the "missing" message goes on to name the folder
        // searched.
        EXPECT_EQ(errors.substr(0, c.said.size()), c.said);
        EXPECT_FALSE(fs::exists(dir / "opened"));
    }
    // errors holds the last run, the "missing" case, whose message names the temporary folder.
    EXPECT_NE(errors.find(dir.string()), std::string::npos) << errors;
}

TEST_F(LauncherProgram, ExitClosingOrNoUserOpenTheStatisticsPage)
{
    // What the scripted user could not do is said.
    const std::string ranOut = "PD_SCRIPTED_USER: no action left for window 101: it fails\n";
    // An empty script leaves no action, so the window fails at once; an unset variable adds its
    // own line first; a misspelt action is reported and leaves the script empty too.
    const struct {
        std::optional<std::string> script;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"click 1002", {}, ""},
        {"", {}, ranOut},
        {std::nullopt, {}, "PD_SCRIPTED_USER: not set, so nobody acts in the windows\n" + ranOut},
        {"clik 1000",
         {},
         "PD_SCRIPTED_USER: action 1: unknown action \"clik\" (the actions are click ID, command ID, check "
         "ID STATE "
         "and close)\n" +
             ranOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.value_or("(not set)"));
        // Removing opened first makes Marker wait for this run's file and not the last one's.
        fs::remove(dir / "opened");
        EXPECT_EQ(Run(c.script, c.args), 0);
        EXPECT_EQ(Marker("opened"), kStats);
        EXPECT_FALSE(fs::exists(dir / "game-started"));
        EXPECT_EQ(errors, c.said);
    }
}

// PD_PORTAL names the portal of the pages; what is no http or https address
// is refused, and the built-in portal serves them.
TEST_F(LauncherProgram, ThePortalComesFromTheEnvironmentWhenItIsAWebAddress)
{
    // An http address with or without a trailing slash yields one slash before stats; an ftp one
    // is refused and the built-in portal is used.
    const struct {
        std::string portal;
        std::string opened;
        std::string said;
    } cases[] = {
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/stats/pebbledrivers.html\n", ""},
        {"https://example.test", "https://example.test/stats/pebbledrivers.html\n", ""},
        {"ftp://example.test", kStats,
         "PD_PORTAL: not an http or https address; using the built-in portal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal);
        fs::remove(dir / "opened");
        EXPECT_EQ(Run("click 1002", {}, c.portal), 0);
        EXPECT_EQ(Marker("opened"), c.opened);
        EXPECT_EQ(errors, c.said);
    }
}

TEST_F(LauncherProgram, OptionsAndStartModesSaveTheConfigurationAndStartTheGame)
{
    // Hidden buttons refuse clicks; the back door reaches them.
    EXPECT_EQ(Run("click 1001; click 1004; command 1001; click 1009; click 1; command 1004"), 0);
    EXPECT_EQ(Marker("game-started"), "0\n");
    EXPECT_EQ(
        errors,
        "PD_SCRIPTED_USER: click 1001 refused: the control is hidden (\"command 1001\" sends its command "
        "all the same)\n"
        "PD_SCRIPTED_USER: click 1004 refused: the control is hidden (\"command 1004\" sends its command "
        "all the same)\n");
    std::string config;
    ASSERT_TRUE(ReadWholeFile(dir / "config.cfg", config));
    EXPECT_EQ(config, ExpectedConfig(0, 1, 1));
}

TEST_F(LauncherProgram, HelpExplainsTheSettingsAndStartsNothing)
{
    // With --help the launcher prints its usage on standard output, exits 0 and ignores the
    // script.
    EXPECT_EQ(Run("click 1000", {"--help"}), 0);
    for (const char* said : {"usage: launcher", "--help ", "PD_SCRIPTED_USER ", "click ID", "command ID",
                             "check ID STATE", "close", "PD_PORTAL "})
        EXPECT_NE(output.find(said), std::string::npos) << said << " in\n" << output;
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(fs::exists(dir / "game-started"));
    EXPECT_FALSE(fs::exists(dir / "opened"));
    // Any other argument is refused, and nothing starts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--hlep"}, std::vector<std::string>{"game.exe", "--help"}}) {
        // Exit status 2; the message names the first argument, even when --help follows it.
        EXPECT_EQ(Run("click 1000", args), 2) << args[0];
        EXPECT_EQ(errors.rfind("launcher: " + args[0] + ": not an option (", 0), 0u) << errors;
        EXPECT_FALSE(fs::exists(dir / "game-started"));
        EXPECT_FALSE(fs::exists(dir / "opened"));
    }
}

} // namespace
