/*
 * Tests whole-file replacement through ReplaceFileContents and ReplacementFile, each test in a
 * fresh temporary folder that SetUp makes and TearDown deletes. The tests run the shared
 * safe-replace cases and check that a failed write into a missing folder leaves nothing behind.
 * They also check that NameOnly replaces a symbolic link itself, not its target. Lastly they check
 * that a killed or uncommitted writer leaves the old bytes alone, and that the next replacement
 * removes temporaries named for processes that are gone.
 */
#include "crt_files.h"
#include "replace_file_cases.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

using namespace replacetest;

class ReplacementFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer;
        // dir_ then holds the created name.
        std::string pattern = (fs::temp_directory_path() / "pd-crt-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir_, ec);
    }
    std::string At(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(ReplacementFileTest, ReplacesAsAnOpenForWritingWould)
{
    const std::string target = At("config.cfg");
    ExpectSafeReplace(target, [&] { return ReplaceFileContents(target, "new bytes", 9); });

    // Cleared first so the check sees only the errno this failing call sets.
    errno = 0;
    EXPECT_FALSE(ReplaceFileContents(At("missing/config.cfg"), "x", 1));
    EXPECT_EQ(errno, ENOENT);
    // ExpectSafeReplace ends with the folder empty, so an empty listing here means the failed call
    // created nothing.
    EXPECT_TRUE(Listing(dir_).empty());
}

TEST_F(ReplacementFileTest, NameOnlyReplacesALinkWithoutFollowingIt)
{
    Put(At("outside"), "keep", 0644);
    fs::create_symlink(At("outside"), At("entry"));
    auto file = ReplacementFile::Create(At("entry"), ReplacementFile::Target::NameOnly);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("data", 4));
    ASSERT_TRUE(file->Commit(false));
    EXPECT_FALSE(fs::is_symlink(At("entry")));
    EXPECT_EQ(Slurp(At("entry")), "data");
    EXPECT_EQ(Slurp(At("outside")), "keep");
}

TEST_F(ReplacementFileTest, AWriterKilledOrAbandonedLeavesNothingBehind)
{
    Put(At("save.bin"), "old", 0644);
    // The child writes 1 MiB and then kills itself, so no destructor, commit or cleanup runs;
    // _Exit keeps the child from running the test framework's exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto file = ReplacementFile::Create(At("save.bin"), ReplacementFile::Target::FollowLinks);
        const std::vector<char> bytes(1 << 20, 'x');
        if (!file || !file->Write(bytes.data(), bytes.size()))
            std::_Exit(1);
        ::raise(SIGKILL);
        std::_Exit(2);
    }
    int status = 0;
    // Exit codes 1 and 2 would mean the write failed or the kill did not happen; only death by
    // SIGKILL passes.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"save.bin"});
    EXPECT_EQ(Slurp(At("save.bin")), "old");

    {
        // The writer is dropped at the closing brace without Commit, and the old bytes must
        // survive.
        auto file = ReplacementFile::Create(At("save.bin"), ReplacementFile::Target::FollowLinks);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Write("new", 3));
    }
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"save.bin"});
    EXPECT_EQ(Slurp(At("save.bin")), "old");
}

// A writer killed between naming its temporary file and the rename leaves
// that file; the next replacement of any file of the folder removes those of
// the writers' naming whose process is gone, whatever their target, and
// nothing else.
TEST_F(ReplacementFileTest, TheNextReplacementRemovesTemporariesOfWritersThatDied)
{
    // A process that is gone: a child, waited for.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::_Exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The reaped child's pid is taken to name a process that no longer runs.
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());

    Put(At("save2.sav"), "old", 0644);
    // Each name has the writer's form: a dot, a target name, ".tmp", a pid, a dash and a number.
    const std::vector<std::string> removed = {".save2.sav.tmp" + dead + "-0", ".save2.sav.tmp" + dead + "-17",
                                              ".save3.sav.tmp" + dead + "-0", // another slot's
                                              ".a.tmp" + dead + "-0", ".save.tmp.sav.tmp" + dead + "-2"};
    const std::vector<std::string> kept = {
        ".save2.sav.tmp" + self + "-3",   // this process: a writer of ours may be at work
        ".save2.sav.tmp" + parent + "-0", // a process that still runs
        ".tmp" + dead + "-0",             // no target's name
        "..tmp" + dead + "-0",            // nor this one
        ".save2.sav.tmp" + dead,          // not of the writer's naming
        ".save2.sav.tmp" + dead + "-",
        ".save2.sav.tmp-0",
        ".save2.sav.tmp" + dead + "-1x",
        "save2.sav.tmp" + dead + "-0",
        ".save2.sav.tmpx" + dead + "-0",
    };
    for (const auto& name : removed)
        Put(At(name), "half a save", 0644);
    for (const auto& name : kept)
        Put(At(name), "someone's", 0644);

    // Replacing save2.sav is what starts the sweep of the folder.
    ASSERT_TRUE(ReplaceFileContents(At("save2.sav"), "new", 3));
    EXPECT_EQ(Slurp(At("save2.sav")), "new");
    // Only the target and every kept name should remain.
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("save2.sav");
    EXPECT_EQ(Listing(dir_), expected);
}

} // namespace
