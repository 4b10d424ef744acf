// The profile store: file layout and cipher positions, key order, merging,
// damaged files, names that would leave the folder, and atomic writes.
#include "pak_api.h"
#include "profile_store.h"
#include "test_support.h"

using namespace engine;
using namespace enginetest;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};

    std::vector<uint8_t> file(const std::string& name = "default")
    {
        return readFile(dir.path() / "profile" / (name + ".pro"));
    }
    void putFile(const std::vector<uint8_t>& bytes, const std::string& name = "default")
    {
        writeFile(dir.path() / "profile" / (name + ".pro"), bytes);
    }
};

} // namespace

TEST_F(ProfileTest, OneCipherPositionRunsAcrossKeysAndValues)
{
    // Password of 4: key "ab" takes password bytes 0,1, value "cde" 2,3,0, the
    // next key "fg" starts at byte 1, value "h" at byte 3.
    api::xorCryptPassword(e, "WXYZ");
    api::iniSet(e, "fg", "h");
    api::iniSet(e, "ab", "cde");
    api::iniWrite(e);
    const auto expected = hexBytes("0002  0002 363a  0003 3a3e32  0002 3e3e  0001 32");
    ASSERT_EQ(file(), expected);

    Engine other{EngineOptions{dir.path()}};
    api::xorCryptPassword(other, "WXYZ");
    api::iniRead(other);
    EXPECT_EQ(api::iniGet(other, "ab"), "cde");
    EXPECT_EQ(api::iniGet(other, "fg"), "h");
    EXPECT_EQ(api::iniGet(other, "none"), "");
    EXPECT_EQ(other.state<ProfileStore>().pairs.size(), 2u); // iniGet adds nothing
}

TEST_F(ProfileTest, KeysAreWrittenInUnsignedByteOrder)
{
    for (const char* key : {"b", "\xe9t\xe9", "ab", "B", "a"})
        api::iniSet(e, key, "");
    api::iniWrite(e);
    // Empty password: plain bytes; a prefix comes before its extensions and
    // 0xE9 after every ASCII letter.
    EXPECT_EQ(file(),
              hexBytes("0005 0001 42 0000  0001 61 0000  0002 6162 0000  0001 62 0000  0003 e974e9 0000"));
}

TEST_F(ProfileTest, ReadMergesTheFileOverTheMap)
{
    api::iniSet(e, "shared", "file value");
    api::iniSet(e, "file only", "1");
    api::iniWrite(e);
    api::iniClose(e);
    api::iniSet(e, "shared", "memory value");
    api::iniSet(e, "memory only", "2");
    api::iniRead(e);
    EXPECT_EQ(api::iniGet(e, "shared"), "file value");
    EXPECT_EQ(api::iniGet(e, "file only"), "1");
    EXPECT_EQ(api::iniGet(e, "memory only"), "2");

    // A missing file changes nothing.
    api::iniSetName(e, "nobody");
    api::iniRead(e);
    EXPECT_EQ(e.state<ProfileStore>().pairs.size(), 3u);

    // Closing empties the map; writing it gives two zero bytes.
    api::iniSetName(e, "empty");
    api::iniClose(e);
    api::iniWrite(e);
    EXPECT_EQ(file("empty"), hexBytes("0000"));
}

TEST_F(ProfileTest, ADamagedFileChangesNothing)
{
    api::xorCryptPassword(e, "pw");
    api::iniSet(e, "key", "value");
    api::iniSet(e, "other", "x");
    api::iniWrite(e);
    const auto whole = file();
    api::iniClose(e);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        putFile(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        api::iniSet(e, "key", "kept");
        api::iniRead(e);
        EXPECT_EQ(api::iniGet(e, "key"), "kept") << "cut at " << cut;
        EXPECT_EQ(api::iniGet(e, "other"), "") << "cut at " << cut;
    }
}

TEST_F(ProfileTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    api::iniSet(e, "k", "v");
    for (const char* name : {"../escape", "a/b", "a\\b", ".", "..", "/abs"}) {
        api::iniSetName(e, name);
        EXPECT_EQ(api::iniGetName(e), "default") << name;
    }
    api::iniSetName(e, "player one");
    EXPECT_EQ(api::iniGetName(e), "player one");
    api::iniWrite(e); // creates "profile/" on the way
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"profile", "profile/player one.pro"}));
}

TEST_F(ProfileTest, WhatTheFieldsCannotHoldIsRefusedAndTheOldFileStays)
{
    api::iniSet(e, std::string(65536, 'k'), "v");
    api::iniSet(e, "k", std::string(65536, 'v'));
    EXPECT_TRUE(e.state<ProfileStore>().pairs.empty());
    api::iniSet(e, std::string(65535, 'k'), std::string(65535, 'v'));
    EXPECT_EQ(e.state<ProfileStore>().pairs.size(), 1u);
    api::iniClose(e);

    // A file of 65535 pairs merged into a map holding one more key: the map
    // cannot be written, and the file on disk stays as it was.
    std::vector<uint8_t> big = {0xFF, 0xFF};
    for (uint32_t i = 0; i < 65535; ++i) {
        const uint8_t key[] = {0, 3, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i), 0, 0};
        big.insert(big.end(), std::begin(key), std::end(key));
    }
    putFile(big);
    api::iniSet(e, "extra", "1");
    api::iniRead(e);
    EXPECT_EQ(e.state<ProfileStore>().pairs.size(), 65536u);
    api::iniWrite(e);
    EXPECT_EQ(file(), big);
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"profile", "profile/default.pro"}));
}
