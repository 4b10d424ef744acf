// How the library writes files the player owns (the profile, built archives)
// and files named by an archive: permissions, links, read-only files and
// folders, and a damaged profile kept aside before it is written over.
#include "pak_api.h"
#include "pak_archive.h"
#include "pak_fixtures.h"
#include "profile_store.h"
#include "replace_file_cases.h"
#include "test_support.h"

using namespace engine;
using namespace enginetest;

namespace {

class PlayerFilesTest : public ::testing::Test {
  protected:
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};

    std::string at(const std::string& rel) const { return (dir.path() / rel).string(); }
};

} // namespace

TEST_F(PlayerFilesTest, ProfileWritesAsAnOpenForWritingWould)
{
    fs::create_directory(dir.path() / "profile");
    api::xorCryptPassword(e, "pw");
    api::iniSet(e, "best", "01:23.45");
    testing::internal::CaptureStderr();
    replacetest::ExpectSafeReplace(at("profile/default.pro"), [&] { return api::iniWrite(e) == 0; });
    testing::internal::GetCapturedStderr();

    // A missing data folder is a failure too ("profile/" is made only inside it).
    Engine lost{EngineOptions{dir.path() / "missing"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(api::iniWrite(lost), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write the profile"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST_F(PlayerFilesTest, AProfilePathThatIsAFolderIsAReportedFailure)
{
    fs::create_directories(dir.path() / "profile/default.pro");
    api::iniSet(e, "best", "1");
    api::iniRead(e);
    testing::internal::CaptureStderr();
    EXPECT_EQ(api::iniWrite(e), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("profile/default.pro"), std::string::npos) << said;
    EXPECT_NE(said.find("Is a directory"), std::string::npos) << said;
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"profile", "profile/default.pro"}));
}

TEST_F(PlayerFilesTest, ADamagedProfileIsKeptAsideBeforeItIsWrittenOver)
{
    api::xorCryptPassword(e, "pw");
    for (int i = 0; i < 8; ++i)
        api::iniSet(e, "best" + std::to_string(i), "0" + std::to_string(i) + ":00.00");
    ASSERT_EQ(api::iniWrite(e), 0);
    auto whole = readFile(dir.path() / "profile/default.pro");
    const std::vector<uint8_t> damaged(whole.begin(), whole.end() - 3);
    writeFile(dir.path() / "profile/default.pro", damaged);

    // The next session: the damaged file loads nothing, a new record is set
    // and written; the old records stay recoverable beside the profile.
    Engine next{EngineOptions{dir.path()}};
    api::xorCryptPassword(next, "pw");
    api::iniRead(next);
    EXPECT_EQ(api::iniGet(next, "best0"), "");
    api::iniSet(next, "best9", "09:00.00");
    testing::internal::CaptureStderr();
    ASSERT_EQ(api::iniWrite(next), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kept as " + at("profile/default.pro.damaged")), std::string::npos) << said;
    EXPECT_EQ(readFile(dir.path() / "profile/default.pro.damaged"), damaged);
    ASSERT_EQ(api::iniWrite(next), 0); // kept once, not again
    EXPECT_EQ(listTree(dir.path()),
              (std::vector<std::string>{"profile", "profile/default.pro", "profile/default.pro.damaged"}));
    Engine check{EngineOptions{dir.path()}};
    api::xorCryptPassword(check, "pw");
    api::iniRead(check);
    EXPECT_EQ(api::iniGet(check, "best9"), "09:00.00");

    // Damaged again later: the first kept file is not replaced.
    writeFile(dir.path() / "profile/default.pro", std::vector<uint8_t>{0});
    api::iniRead(check);
    testing::internal::CaptureStderr();
    ASSERT_EQ(api::iniWrite(check), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(dir.path() / "profile/default.pro.damaged"), damaged);
    EXPECT_EQ(readFile(dir.path() / "profile/default.pro.damaged-2"), std::vector<uint8_t>{0});

    // A profile that loads, or another name, keeps nothing.
    api::iniRead(check);
    api::iniSetName(check, "other");
    ASSERT_EQ(api::iniWrite(check), 0);
    api::iniSetName(check, "default");
    ASSERT_EQ(api::iniWrite(check), 0);
    EXPECT_EQ(listTree(dir.path() / "profile"),
              (std::vector<std::string>{"default.pro", "default.pro.damaged", "default.pro.damaged-2",
                                        "other.pro"}));
}

// The damaged mark belongs to the profile that failed to read, and only
// until it reads fine again: a mended file is not moved aside, and reading
// another profile leaves the mark where it is.
TEST_F(PlayerFilesTest, TheDamagedMarkFollowsTheLastReadOfItsOwnProfile)
{
    api::xorCryptPassword(e, "pw");
    api::iniSet(e, "best", "01:00.00");
    ASSERT_EQ(api::iniWrite(e), 0);
    api::iniSetName(e, "other");
    ASSERT_EQ(api::iniWrite(e), 0);
    const auto good = readFile(dir.path() / "profile/default.pro");
    const std::vector<uint8_t> broken{0};

    // Damaged when read, mended and read again before the write.
    api::iniSetName(e, "default");
    writeFile(dir.path() / "profile/default.pro", broken);
    api::iniRead(e);
    writeFile(dir.path() / "profile/default.pro", good);
    api::iniRead(e);
    testing::internal::CaptureStderr();
    ASSERT_EQ(api::iniWrite(e), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listTree(dir.path() / "profile"), (std::vector<std::string>{"default.pro", "other.pro"}));

    // Damaged when read, then another profile read fine: still kept aside.
    writeFile(dir.path() / "profile/default.pro", broken);
    api::iniRead(e);
    api::iniSetName(e, "other");
    api::iniRead(e);
    api::iniSetName(e, "default");
    testing::internal::CaptureStderr();
    ASSERT_EQ(api::iniWrite(e), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listTree(dir.path() / "profile"),
              (std::vector<std::string>{"default.pro", "default.pro.damaged", "other.pro"}));
    EXPECT_EQ(readFile(dir.path() / "profile/default.pro.damaged"), broken);
}

TEST_F(PlayerFilesTest, ArchiveBuildWritesAsAnOpenForWritingWould)
{
    writeFile(dir.path() / "src/a.txt", "contents");
    fs::create_directory(dir.path() / "out");
    PakCipher cipher;
    cipher.setPassword("pw");
    const std::vector<PakSourceFile> files = {{at("src/a.txt"), "a.txt"}};
    replacetest::ExpectSafeReplace(at("out/x.pak"),
                                   [&] { return writePakArchive(files, at("out/x.pak"), cipher); });
    EXPECT_FALSE(writePakArchive(files, at("missing/x.pak"), cipher));
}

TEST_F(PlayerFilesTest, ExtractionReplacesALinkAtAnEntrysNameWithoutFollowingIt)
{
    writeFile(dir.path() / "x.pak", archiveOf({{"a", "entry"}}));
    writeFile(dir.path() / "outside", "keep");
    fs::create_directory(dir.path() / "out");
    fs::create_symlink(dir.path() / "outside", dir.path() / "out/a");
    EXPECT_EQ(api::xorDecryptFile(e, "x.pak", 0, "out"), "a");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "out/a"));
    EXPECT_EQ(readFile(dir.path() / "out/a"), bytesOf("entry"));
    EXPECT_EQ(readFile(dir.path() / "outside"), bytesOf("keep"));
}
