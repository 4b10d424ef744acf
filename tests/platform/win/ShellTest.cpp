/*
 * Tests the shell layer in three parts. PlanShellOpen turns a verb, file, parameters and folder
 * into an argument vector or an error code. ShellFailureText words a failed request. ShellExecuteA
 * records every request and starts a process only after SetShellSpawning(true). The ShellExecute
 * fixture clears the requests and log, makes a temporary folder named after the process id, and
 * afterwards turns spawning off and removes the folder. Tests that spawn call WaitShellChildren
 * before checking what the children did.
 */
#include "built_path.h"
#include "win_api.h"
#include "win_log.h"
#include "win_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Each case is planned with no working folder. On success an address sets searchPath, so xdg-open
// is looked up, while a program starts by the name given. Parameters reach argv only for programs:
// the https case with "ignored" keeps just the address. The verb is matched without case, and an
// empty verb acts as open.
TEST(ShellPlan, ProgramsGetAnArgumentVectorAndAddressesOnlyTheOpener)
{
    struct Case {
        const char* verb;
        const char* file;
        const char* params;
        INT_PTR error;
        bool searchPath;
        Args argv;
    };
    const Case cases[] = {
        {"open", "game/pebbledrivers.exe", "", 0, false, {"game/pebbledrivers.exe"}},
        {"", "game/pebbledrivers.exe", "", 0, false, {"game/pebbledrivers.exe"}},
        {"OPEN", "a b/c.exe", "", 0, false, {"a b/c.exe"}},
        // Parameters are split into arguments, never read by a shell.
        {"open", "run", "-x \"two words\" ;rm$(id)", 0, false, {"run", "-x", "two words", ";rm$(id)"}},
        {"open",
         "http://portal.example/stats.html",
         "",
         0,
         true,
         {"xdg-open", "http://portal.example/stats.html"}},
        {"open",
         "HTTPS://portal.example/a?b=$(id)&c",
         "ignored",
         0,
         true,
         {"xdg-open", "HTTPS://portal.example/a?b=$(id)&c"}},
        // One letter before a colon is a drive, not a scheme.
        {"open", "C:\\game.exe", "", 0, false, {"C:\\game.exe"}},
        // Only http and https addresses are opened.
        {"open", "file:///etc/passwd", "", SE_ERR_NOASSOC, false, {}},
        {"open", "javascript:alert(1)", "", SE_ERR_NOASSOC, false, {}},
        {"open", "ftp://host/x", "", SE_ERR_NOASSOC, false, {}},
        {"open", "mailto:x@example", "", SE_ERR_NOASSOC, false, {}},
        {"edit", "game/pebbledrivers.exe", "", SE_ERR_NOASSOC, false, {}},
        {"open", "", "", ERROR_FILE_NOT_FOUND, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ShellLaunch plan = PlanShellOpen(c.verb, c.file, c.params, "");
        EXPECT_EQ(plan.error, c.error);
        // argv and searchPath are compared only when the plan succeeded.
        if (c.error == 0) {
            EXPECT_EQ(plan.searchPath, c.searchPath);
            EXPECT_EQ(plan.argv, c.argv);
        }
    }
    EXPECT_EQ(PlanShellOpen("open", "tool", "", "work").directory, "work");
}

TEST(ShellPlan, DocumentsGoToTheOpenerByTheirAbsolutePath)
{
    // Named after the process id, so runs in other processes do not share the folder.
    const fs::path dir = fs::temp_directory_path() / ("pd_shell_doc_" + std::to_string(::getpid()));
    fs::create_directories(dir / "docs");
    const fs::path document = dir / "docs" / "manual.pdf";
    const fs::path program = dir / "tool";
    std::ofstream(document) << "a document";
    std::ofstream(program) << "#!/bin/sh\n";
    // tool gets the owner execute bit. It is started directly, not handed to xdg-open.
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    std::ofstream(dir / "-h") << "a document with a dash";

    const ShellLaunch absolute = PlanShellOpen("open", document.string(), "ignored", "");
    EXPECT_EQ(absolute.error, 0);
    EXPECT_TRUE(absolute.searchPath);
    EXPECT_EQ(absolute.argv, (Args{"xdg-open", document.string()}));
    // A relative name is found in the folder given, and handed on absolute,
    // so that a leading dash is never read as an option.
    EXPECT_EQ(PlanShellOpen("open", "docs/../docs/manual.pdf", "", dir.string()).argv,
              (Args{"xdg-open", document.string()}));
    EXPECT_EQ(PlanShellOpen("open", "-h", "", dir.string()).argv, (Args{"xdg-open", (dir / "-h").string()}));
    // Programs and folders are started as they are; so is a program file
    // that may not run, which then fails to start.
    std::ofstream(dir / "game.exe") << "no execute permission";
    EXPECT_EQ(PlanShellOpen("open", "game.exe", "", dir.string()).argv, (Args{"game.exe"}));
    EXPECT_EQ(PlanShellOpen("open", program.string(), "", "").argv, (Args{program.string()}));
    // A folder is not passed to the opener either. Started with spawning on, it fails with
    // SE_ERR_ACCESSDENIED.
    EXPECT_FALSE(PlanShellOpen("open", (dir / "docs").string(), "", "").searchPath);
    fs::remove_all(dir);
}

// Only verb, file and result are set. A result such as 42 is success and gives empty text. Each
// error code has its own phrase, with "open" for addresses and "start" for programs. A code with
// no phrase, such as 0, is shown by its number.
TEST(ShellFailure, SaysWhatCouldNotStartAndWhy)
{
    struct Case {
        const char* file;
        INT_PTR result;
        const char* text;
    };
    const Case cases[] = {
        {"game/pebbledrivers.exe", 42, ""},
        {"game/pebbledrivers.exe", ERROR_FILE_NOT_FOUND, "cannot start game/pebbledrivers.exe: no such file"},
        {"game/pebbledrivers.exe", SE_ERR_ACCESSDENIED,
         "cannot start game/pebbledrivers.exe: not allowed to run it"},
        {"https://portal.example/s.html", ERROR_FILE_NOT_FOUND,
         "cannot open https://portal.example/s.html: xdg-open not found"},
        {"file:///etc/passwd", SE_ERR_NOASSOC,
         "cannot open file:///etc/passwd: only http and https addresses are opened"},
        {"tool", SE_ERR_OOM, "cannot start tool: out of resources"},
        {"tool", 0, "cannot start tool: error 0"},
    };
    for (const Case& c : cases) {
        ShellRequest r;
        r.verb = "open";
        r.file = c.file;
        r.result = c.result;
        EXPECT_EQ(ShellFailureText(r), c.text);
    }
}

class ShellExecute : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ClearShellRequests();
        PlatformLog().Clear();
        dir = fs::temp_directory_path() / ("pd_shell_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        SetShellSpawning(false);
        fs::remove_all(dir);
    }
    // ShellExecuteA returns a handle-typed value. Above 32 means success, and smaller values are
    // error codes, hence the cast.
    static INT_PTR Open(const std::string& file)
    {
        return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file.c_str(), "", "", SW_SHOWNORMAL));
    }
    fs::path dir;
};

// With spawning off, a plan that succeeds still returns more than 32 and starts nothing, while a
// refused address returns its error. Both requests are recorded.
TEST_F(ShellExecute, RecordsEveryRequestAndStartsNothingUnlessAsked)
{
    ASSERT_FALSE(ShellSpawning());
    EXPECT_GT(Open("game/pebbledrivers.exe"), 32);
    EXPECT_EQ(Open("file:///etc/passwd"), SE_ERR_NOASSOC);
    ASSERT_EQ(ShellRequests().size(), 2u);
    const ShellRequest& r = ShellRequests()[0];
    EXPECT_EQ(r.verb, "open");
    EXPECT_EQ(r.file, "game/pebbledrivers.exe");
    EXPECT_EQ(r.parameters, "");
    EXPECT_EQ(r.directory, "");
    EXPECT_EQ(r.show, SW_SHOWNORMAL);
    EXPECT_EQ(PlatformLog().Entries().front(),
              "ShellExecuteA open game/pebbledrivers.exe params=\"\" dir=\"\" show=1");
}

TEST_F(ShellExecute, StartsRealProgramsWithoutAShellAndWithoutWaiting)
{
    SetShellSpawning(true);
    EXPECT_GT(Open("/bin/true"), 32);

    // A name full of shell syntax is a file name like any other: it does not
    // exist, and nothing it spells out runs.
    const fs::path marker = dir / "ran";
    // The whole string, spaces and semicolon included, is one file name. No such file exists, so
    // the call fails and no marker is created.
    EXPECT_EQ(Open("/bin/true; touch " + marker.string()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open((dir / "missing.exe").string()), ERROR_FILE_NOT_FOUND);

    // A folder is no program and no document.
    EXPECT_EQ(Open(dir.string()), SE_ERR_ACCESSDENIED);

    // 0 means every started child ended within the limit. The marker check is meaningful only once
    // nothing started can still run.
    EXPECT_EQ(WaitShellChildren(10000), 0);
    EXPECT_FALSE(fs::exists(marker));
}
TEST_F(ShellExecute, TheStartedProgramInheritsOnlyTheStandardDescriptors)
{
    // Descriptors the program holds without close-on-exec, as a library it
    // uses might: a file and both ends of a pipe.
    const int file = ::open("/dev/null", O_RDONLY);
    int pipeFds[2] = {-1, -1};
    // A descriptor of 3 or above is past the standard three, so it is one the child must not get.
    ASSERT_GE(file, 3);
    ASSERT_EQ(::pipe(pipeFds), 0);

    SetShellSpawning(true);
    // The program built beside this test runs with dir as its working folder, which is where it
    // writes descriptors.
    const INT_PTR started = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", testsupport::BesideThisProgram(STAND_IN_GAME).c_str(), "", dir.c_str(),
                      SW_SHOWNORMAL));
    ::close(file);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ASSERT_GT(started, 32);

    // The file is read only after the child ended, so it is complete.
    ASSERT_EQ(WaitShellChildren(30000), 0) << "the stand-in game did not end";
    std::ifstream in(dir / "descriptors");
    ASSERT_TRUE(in) << "the stand-in game did not run";
    std::string line;
    std::getline(in, line);
    std::istringstream fds(line);
    int fd = -1;
    // Every number the child listed must be 0, 1 or 2.
    while (fds >> fd)
        EXPECT_LE(fd, 2) << "inherited: " << line;
}

} // namespace
