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
        std::string pattern = (fs::temp_directory_path() / "pd-crt-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string At(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(ReplacementFileTest, ReplacesAsAnOpenForWritingWould)
{
    const std::string target = At("config.cfg");
    ExpectSafeReplace(target, [&] { return ReplaceFileContents(target, "new bytes", 9); });

    errno = 0;
    EXPECT_FALSE(ReplaceFileContents(At("missing/config.cfg"), "x", 1));
    EXPECT_EQ(errno, ENOENT);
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
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"save.bin"});
    EXPECT_EQ(Slurp(At("save.bin")), "old");

    {
        auto file = ReplacementFile::Create(At("save.bin"), ReplacementFile::Target::FollowLinks);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Write("new", 3));
    }
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"save.bin"});
    EXPECT_EQ(Slurp(At("save.bin")), "old");
}

} // namespace
