// The exports of the built library, called by name with doubles and strings as
// a host calls them.
#include "pak_fixtures.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstring>
#include <limits>

using namespace enginetest;

namespace {

class ExportsTest : public ::testing::Test {
  protected:
    // After each test, the password, the list of files queued for an archive and the open profile
    // are returned to empty through the same exports a host would call.
    void TearDown() override
    {
        lib.number("xorCryptPassword", "");
        lib.number("xorEncryptClear");
        lib.number("iniClose");
    }
    EngineLibrary lib;
    TempDir dir;
};

} // namespace

TEST_F(ExportsTest, ATextResultStaysValidOnlyUntilTheNext)
{
    lib.number("iniSet", "greeting", "hello there");
    const char* first = lib.call<const char*>("iniGet", "greeting");
    ASSERT_STREQ(first, "hello there");
    const char* second = lib.call<const char*>("iniGetName");
    // Every text export writes into one shared result buffer. The second call's text therefore
    // lives at a new address, and `first` must not be read again.
    EXPECT_NE(first, second);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(first)); // freed by the second result
#endif
    EXPECT_STREQ(second, "default");
    const char* empty = lib.call<const char*>("iniGet", "absent");
    // A missing key still returns a valid pointer, and that pointer points to empty text.
    EXPECT_EQ(empty[0], '\0');
    // A null string argument reads as the empty text.
    EXPECT_EQ(lib.text("iniGet", static_cast<const char*>(nullptr)), "");
}

TEST_F(ExportsTest, GoldenArchiveThroughTheExports)
{
    writeFile(dir.path() / "src/a", "xyz");
    writeFile(dir.path() / "src/bc", "hello");
    const std::string archive = dir / "golden.pak";
    // The output is compared byte for byte with the fixture, so the password and the order in
    // which files are added (a, then bc) both determine the archive's bytes.
    lib.number("xorCryptPassword", kGoldenPassword);
    lib.number("xorEncryptAdd", (dir / "src/a").c_str());
    lib.number("xorEncryptAdd", (dir / "src/bc").c_str());
    lib.number("xorEncryptStart", archive.c_str());
    ASSERT_EQ(readFile(archive), hexBytes(kGoldenArchive));

    EXPECT_EQ(lib.number("xorCryptCheck", archive.c_str()), 1);
    EXPECT_EQ(lib.number("xorCryptSize", archive.c_str()), 2);
    // Indices follow the order in which files were added: index 1 is "bc", and index 0 is "a",
    // whose content "xyz" is 3 bytes long.
    EXPECT_EQ(lib.text("xorCryptFileName", archive.c_str(), 1.0), "bc");
    EXPECT_EQ(lib.number("xorCryptFileSize", archive.c_str(), 0.0), 3);
    const std::string out = dir / "out";
    fs::create_directory(out);
    EXPECT_EQ(lib.text("xorDecryptFile", archive.c_str(), 0.0, out.c_str()), "a");
    EXPECT_EQ(lib.number("xorDecryptFileName", archive.c_str(), "bc", out.c_str()), 1);
    EXPECT_EQ(readFile(dir.path() / "out/a"), bytesOf("xyz"));
    EXPECT_EQ(readFile(dir.path() / "out/bc"), bytesOf("hello"));
    // The output directory is recreated empty before each way of extracting, so each listing shows
    // only what that one call wrote.
    fs::remove_all(out);
    fs::create_directory(out);
    // The range 0 to 1 includes both ends, which is why both entries appear in the listing.
    lib.number("xorDecryptRange", archive.c_str(), 0.0, 1.0, out.c_str());
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"a", "bc"}));
    fs::remove_all(out);
    fs::create_directory(out);
    lib.number("xorDecryptAll", archive.c_str(), out.c_str());
    EXPECT_EQ(readFile(dir.path() / "out/bc"), bytesOf("hello"));
}

TEST_F(ExportsTest, IndicesTruncateTowardZero)
{
    const std::string archive = dir / "three.pak";
    writeFile(archive, archiveOf({{"e0", "0"}, {"e1", "11"}, {"e2", "222"}}));
    // 2.9 truncates to 2 and -0.5 truncates to 0. Index 3 is past the three entries, and NaN names
    // no entry, so both of these return empty text.
    EXPECT_EQ(lib.text("xorCryptFileName", archive.c_str(), 2.9), "e2");
    EXPECT_EQ(lib.text("xorCryptFileName", archive.c_str(), -0.5), "e0");
    EXPECT_EQ(lib.text("xorCryptFileName", archive.c_str(), 3.0), "");
    EXPECT_EQ(lib.text("xorCryptFileName", archive.c_str(), std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(lib.number("xorCryptFileSize", archive.c_str(), 2.9), 3);
    EXPECT_EQ(lib.text("getModelName", 0.0), ""); // no models loaded
}

TEST_F(ExportsTest, ScreenModesOfTheDefaultDevice)
{
    EXPECT_EQ(lib.number("scrresInit"), 1);
    int modes = 0;
    while (lib.number("scrresRetrieveNext") == 1) {
        EXPECT_GT(lib.number("scrresGetWidth"), 0);
        ++modes;
        // This bound stops the test if the enumeration never ends.
        ASSERT_LT(modes, 100);
    }
    EXPECT_GT(modes, 0);
    // Once the last mode has been returned, the next call starts again from the first mode, which
    // is 640 wide.
    EXPECT_EQ(lib.number("scrresRetrieveNext"), 1); // rewound
    EXPECT_EQ(lib.number("scrresGetWidth"), 640);
}

TEST_F(ExportsTest, TheAudioClockMovesByUpToAMinute)
{
    const struct {
        double ms;
        double moved;
    } cases[] = {{0, 1},  {16, 1},      {60000, 1},
                 {-1, 0}, {60000.5, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(lib.number("audioStandInAdvance", c.ms), c.moved) << c.ms;
}
