/*
 * Tests CPFileWriter, which builds up bytes in a buffer (strings with a length prefix,
 * little-endian 32-bit ints, raw bytes) and writes them to the path resolved through the process
 * file context on Save. When asked, it scrambles the bytes on disk while the buffer stays plain.
 * The tests read files back with CPResourceFile, check that an empty writer truncates, and check
 * replacement of an existing file. They also check failures: a missing folder, a folder at the
 * path, and a write cut short by the file size limit. The old file must stay and no stray files
 * may be left.
 */
#include "PFileWriter.h"
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PResourceScrambler.h"
#include "PResourceTestUtil.h"
#include "replace_file_cases.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace {

TEST(FileWriterTest, BuildsLittleEndianRecords)
{
    CPFileWriter w(ProcessContext().files, "x", false);
    EXPECT_EQ(w.WriteString("abc"), 0);
    w.WriteString("");
    w.WriteInt(-2);
    w.Write("\x01\x02", 2);
    // "abc" is a 4-byte length 3 followed by its bytes with no terminator. The empty string is
    // just a length of 0, -2 is FE FF FF FF, and the raw bytes follow unchanged.
    const std::vector<uint8_t> expect = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2};
    EXPECT_EQ(w.GetBuffer(), expect);
}

using FileWriterFileTest = DataFolderTest;

TEST_F(FileWriterFileTest, SavesThroughTheHostPath)
{
    std::filesystem::create_directories(Host("data/saves"));
    CPFileWriter w(ProcessContext().files, "DATA\\Saves\\Save1.sav", false);
    w.WriteString("profile");
    ASSERT_EQ(w.Save(), PD_S_OK);
    // The mixed-case Windows path lands at the lower-case host path.
    EXPECT_EQ(ReadFile("data/saves/save1.sav"), w.GetBuffer());

    CPResourceFile r(ProcessContext().files, "data\\saves\\save1.sav", false);
    ASSERT_EQ(r.Load(), PD_S_OK);
    EXPECT_EQ(r.ReadString(), "profile");
}

TEST_F(FileWriterFileTest, EmptyWriterTruncates)
{
    WriteFile("a.bin", "old");
    CPFileWriter w(ProcessContext().files, "a.bin", false);
    ASSERT_EQ(w.Save(), PD_S_OK);
    EXPECT_TRUE(ReadFile("a.bin").empty());
    CPFileWriter fresh(ProcessContext().files, "b.bin", true);
    // A scrambled writer with nothing in it still creates the file.
    ASSERT_EQ(fresh.Save(), PD_S_OK);
    EXPECT_TRUE(std::filesystem::exists(Host("b.bin")));
}

TEST_F(FileWriterFileTest, ScrambledSaveReadsBackAndSavingTwiceWritesTheSameBytes)
{
    std::vector<uint8_t> plain(4000);
    // Bytes 0 to 255, repeated, so any lost or reordered byte shows.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);
    CPFileWriter w(ProcessContext().files, "s.bin", true);
    w.Write(plain.data(), plain.size());
    ASSERT_EQ(w.Save(), PD_S_OK);
    const std::vector<uint8_t> first = ReadFile("s.bin");
    std::vector<uint8_t> expect = plain;
    ResourceScrambler::Scramble(expect);
    EXPECT_EQ(first, expect);
    EXPECT_EQ(w.GetBuffer(), plain);

    ASSERT_EQ(w.Save(), PD_S_OK);
    // A second save writes the same bytes, and the buffer was not scrambled in place.
    EXPECT_EQ(ReadFile("s.bin"), first);

    CPResourceFile r(ProcessContext().files, "S.bin", true);
    ASSERT_EQ(r.Load(), PD_S_OK);
    EXPECT_EQ(std::vector<uint8_t>(r.GetData(), r.GetData() + r.GetSize()), plain);
}

TEST_F(FileWriterFileTest, SavesAsAnOpenForWritingWould)
{
    std::filesystem::create_directories(Host("data"));
    CPFileWriter w(ProcessContext().files, "Data\\Config.cfg", true);
    w.WriteString("settings");
    replacetest::ExpectSafeReplace(Host("data/config.cfg"), [&] { return w.Save() == PD_S_OK; });
}

TEST_F(FileWriterFileTest, FailuresLeaveTheOldFileAndNoLeftovers)
{
    CPFileWriter missing(ProcessContext().files, "no\\folder\\x.bin", false);
    missing.WriteInt(1);
    EXPECT_EQ(missing.Save(), PD_E_FAIL);
    EXPECT_EQ(missing.GetBuffer().size(), 4u);
    // The error is the system text for the missing folder, and a later successful save clears it.
    EXPECT_EQ(missing.GetError(), "No such file or directory");
    // Once the folder is there, the same writer saves and has no failure to tell.
    std::filesystem::create_directories(Host("no/folder"));
    EXPECT_EQ(missing.Save(), PD_S_OK);
    EXPECT_EQ(missing.GetError(), "");
    std::filesystem::remove_all(Host("no"));

    std::filesystem::create_directories(Host("dir.bin"));
    CPFileWriter onDir(ProcessContext().files, "dir.bin", false);
    EXPECT_EQ(onDir.Save(), PD_E_FAIL);
    EXPECT_TRUE(std::filesystem::is_directory(Host("dir.bin")));

    // A write cut short by the file size limit is a failure, not a success.
    WriteFile("keep.bin", "old save");
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    // Ignoring SIGXFSZ means that going past RLIMIT_FSIZE makes the write fail instead of ending
    // the process. The limit of 16 bytes is well under the 100 bytes written.
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CPFileWriter big(ProcessContext().files, "keep.bin", false);
    const std::vector<uint8_t> bytes(100, 'x');
    big.Write(bytes.data(), bytes.size());
    const int32_t result = big.Save();
    // The limit and the signal handler are restored straight after Save, so they apply to this one
    // write only.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(result, PD_E_FAIL);
    EXPECT_EQ(ReadText("keep.bin"), "old save");

    size_t files = 0;
    // Counts what is in the data folder to check that no temporary or partial file was left
    // behind.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root_))
        ++files;
    EXPECT_EQ(files, 2u); // keep.bin and dir.bin only
}

} // namespace
