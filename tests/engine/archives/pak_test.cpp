// Pak archives: the byte layout, the cipher, the structural check, listing and
// extraction of damaged or hostile archives, and building from files.
#include "byte_io.h"
#include "files.h"
#include "pak_api.h"
#include "pak_archive.h"
#include "pak_fixtures.h"
#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>

using namespace engine;
using namespace enginetest;

namespace {

// The fixture archives as hex text; kGolden is what building "a" = "xyz" and "bc" = "hello" under
// the password "k1!" must produce.
const char* const kGolden = kGoldenArchive;
const char* const kGoldenPlain = kGoldenPlainArchive;

// Each test gets its own temporary folder and an engine rooted there, so the relative paths given
// to the api calls and to put/get name the same files.
class PakTest : public ::testing::Test {
  protected:
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};

    void put(const std::string& rel, const std::vector<uint8_t>& bytes)
    {
        writeFile(dir.path() / rel, bytes);
    }
    std::vector<uint8_t> get(const std::string& rel) { return readFile(dir.path() / rel); }
    bool exists(const std::string& rel) { return fs::exists(dir.path() / rel); }
};

} // namespace

TEST_F(PakTest, BuildsTheHandWrittenArchiveAndReadsItBackEveryWay)
{
    put("src/a", bytesOf("xyz"));
    put("src/bc", bytesOf("hello"));
    api::xorCryptPassword(e, "k1!");
    api::xorEncryptAdd(e, "src\\a"); // backslashes are folder separators too
    api::xorEncryptAdd(e, "src/bc");
    api::xorEncryptStart(e, "out.pak");
    // The build must match the hand-written bytes exactly, and a successful start empties the
    // build list.
    ASSERT_EQ(get("out.pak"), hexBytes(kGolden));
    EXPECT_TRUE(e.state<PakState>().buildList.empty());

    EXPECT_EQ(api::xorCryptSize(e, "out.pak"), 2);
    EXPECT_EQ(api::xorCryptCheck(e, "out.pak"), 1);
    EXPECT_EQ(api::xorCryptFileName(e, "out.pak", 0), "a");
    EXPECT_EQ(api::xorCryptFileName(e, "out.pak", 1), "bc");
    EXPECT_EQ(api::xorCryptFileSize(e, "out.pak", 0), 3);
    EXPECT_EQ(api::xorCryptFileSize(e, "out.pak", 1), 5);

    for (const char* folder : {"one", "by-name", "range", "all"})
        fs::create_directory(dir.path() / folder);
    // xorDecryptFile returns the name of the entry it wrote; only that one entry lands in "one",
    // as the listing below confirms.
    EXPECT_EQ(api::xorDecryptFile(e, "out.pak", 1, "one"), "bc");
    // xorDecryptFileName returns the index of the matching entry, or -1 when no name matches byte
    // for byte.
    EXPECT_EQ(api::xorDecryptFileName(e, "out.pak", "bc", "by-name"), 1);
    EXPECT_EQ(api::xorDecryptFileName(e, "out.pak", "BC", "by-name"), -1); // case matters
    // The range is inclusive: 0 to 1 writes both entries.
    api::xorDecryptRange(e, "out.pak", 0, 1, "range");
    api::xorDecryptAll(e, "out.pak", "all");
    for (const char* folder : {"range", "all"}) {
        EXPECT_EQ(get(std::string(folder) + "/a"), bytesOf("xyz")) << folder;
        EXPECT_EQ(get(std::string(folder) + "/bc"), bytesOf("hello")) << folder;
    }
    EXPECT_EQ(listTree(dir.path() / "one"), std::vector<std::string>{"bc"});
    EXPECT_EQ(get("one/bc"), bytesOf("hello"));
    EXPECT_EQ(get("by-name/bc"), bytesOf("hello"));

    EXPECT_EQ(loadPakEntry(e, "out.pak", 0), bytesOf("xyz"));
    EXPECT_EQ(loadPakEntry(e, "out.pak", 1), bytesOf("hello"));
    // Index 2 equals the count, so nothing is loaded.
    EXPECT_FALSE(loadPakEntry(e, "out.pak", 2));
}

TEST_F(PakTest, EmptyPasswordStoresPlainContents)
{
    put("a", bytesOf("xyz"));
    put("bc", bytesOf("hello"));
    api::xorEncryptAdd(e, "a");
    api::xorEncryptAdd(e, "bc");
    api::xorEncryptStart(e, "plain.pak");
    EXPECT_EQ(get("plain.pak"), hexBytes(kGoldenPlain));
    // Reading an enciphered archive with the empty password gives the stored bytes.
    put("golden.pak", hexBytes(kGolden));
    // With no password the loader returns entry 0's bytes exactly as stored, which are the
    // enciphered ones, not "xyz".
    EXPECT_EQ(loadPakEntry(e, "golden.pak", 0), hexBytes("13485b"));
}

TEST_F(PakTest, OneEntryArchiveHasNoOffsetTable)
{
    put("dir/name.txt", bytesOf("contents"));
    api::xorEncryptAdd(e, "dir/name.txt");
    api::xorEncryptStart(e, "one.pak");
    const auto bytes = get("one.pak");
    // Count (2), one name length (2), the name "name.txt" (8) and the contents (8): no offset is
    // stored for a single entry, and only the last part of the path is kept as the name.
    EXPECT_EQ(bytes.size(), 2u + 2 + 8 + 8);
    EXPECT_EQ(bytes, archiveOf({{"name.txt", "contents"}}));
}

TEST(PakCipher, MatchesTheBytewiseDefinitionAtEveryPositionAndLength)
{
    // Password lengths include 4097 and starts include 123456789, so both the password position
    // and the start wrap many times; every byte is at or above 0x80, so each is negative where
    // char is signed.
    for (std::size_t p : {1u, 3u, 4u, 7u, 4097u}) {
        std::string password;
        for (std::size_t i = 0; i < p; ++i)
            password.push_back(static_cast<char>(0x80 + (i * 37) % 127));
        PakCipher cipher;
        cipher.setPassword(password);
        for (uint64_t start : {0ull, 1ull, 5ull, 4095ull, 123456789ull}) {
            std::vector<uint8_t> data(10000);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<uint8_t>(i * 13);
            auto expected = data;
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] ^= static_cast<uint8_t>(password[(start + i) % p]);
            cipher.xorWithPassword(data.data(), data.size(), start);
            ASSERT_EQ(data, expected) << "password length " << p << " start " << start;
        }
    }
}

TEST(PakCheck, AcceptsAndRejectsByStructure)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // The layout, from these cases: a 2-byte count, one 4-byte offset per entry after the first,
    // counted from the end of that table, then each entry as a 2-byte name length, the name and
    // the contents. In the golden-like cases the table ends at 6 and entry 1 starts at 6 + 6 = 12.
    const Case cases[] = {
        {"golden", hexBytes(kGolden), true},
        {"no entries", hexBytes("0000"), true},
        // Bytes that no entry accounts for.
        {"no entries, one byte more", hexBytes("0000 00"), false},
        {"1,000 zero bytes", std::vector<uint8_t>(1000), false},
        {"one byte", hexBytes("00"), false},
        {"empty file", {}, false},
        {"offset table cut short", hexBytes("0003 00000006"), false},
        {"offsets not increasing by 3", hexBytes("0002 00000002 0000 0000 00"), false},
        {"name runs past the next entry", hexBytes("0002 00000006 0005 61 78797a 0002 6263"), false},
        {"last name runs past the end", hexBytes("0002 00000006 0001 61 78797a 0009 6263"), false},
        {"offset past the end", hexBytes("0002 00001000 0001 61 78797a"), false},
        {"offset near 2^32 does not wrap", hexBytes("0002 fffffffe 0001 61 78797a 0002 6263"), false},
        {"name length cut short", hexBytes("0001 00"), false},
        {"empty last entry", archiveOf({{"a", "x"}, {"b", ""}}), true},
    };
    for (const auto& c : cases) {
        // Every case is checked from memory, with no file involved.
        MemorySource src(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(PakReader(src).check(), c.ok) << c.what;
    }
}

TEST(PakReader, DamagedEntriesAreMissingNotNegative)
{
    // Entry 1 starts 2 bytes after entry 0, whose name alone needs 3: entry
    // 0's computed length would be -1.
    auto bytes = hexBytes("0002 00000002 0001 61 78797a 0002 6263");
    MemorySource src(bytes.data(), bytes.size());
    PakReader reader(src);
    EXPECT_FALSE(reader.entry(0));
    // The index-based reader and the loaders' locator must both reject the entry.
    EXPECT_FALSE(locatePakEntry(src, 0));
    // An offset past the end of the file.
    auto past = hexBytes("0002 00000020 0001 61 78797a");
    MemorySource src2(past.data(), past.size());
    EXPECT_FALSE(PakReader(src2).entry(0));
    EXPECT_FALSE(PakReader(src2).entry(1));
    EXPECT_FALSE(PakReader(src2).entry(2));
    // An empty entry lists with size 0 but counts as missing for the loaders.
    auto empty = archiveOf({{"a", ""}});
    MemorySource src3(empty.data(), empty.size());
    ASSERT_TRUE(PakReader(src3).entry(0));
    EXPECT_EQ(PakReader(src3).entry(0)->contentSize, 0u);
    // The loaders treat an empty entry as missing, while the listing still shows it.
    EXPECT_FALSE(locatePakEntry(src3, 0));
}

namespace {

// The bytes of an archive, of which those in [from, to) cannot be read, as
// when a disk fails or the file is cut short after it was opened.
class UnreadableSpan final : public ByteSource {
  public:
    // Holds only a reference to the bytes, so the vector must outlive this source.
    UnreadableSpan(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t to)
        : bytes_(bytes), from_(from), to_(to)
    {
    }
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, void* buffer, std::size_t n) const override
    {
        // Any read that overlaps [from, to) even by one byte fails as a whole; all others are
        // served from the bytes as a MemorySource would serve them.
        if (offset < to_ && offset + n > from_)
            return false;
        return MemorySource(bytes_.data(), bytes_.size()).readAt(offset, buffer, n);
    }

  private:
    const std::vector<uint8_t>& bytes_;
    uint64_t from_, to_;
};

} // namespace

// Damage is found entry by entry: the entries around a damaged one, and those
// before the archive ends early, stay readable.
TEST(PakReader, DamageCostsOnlyTheEntriesItTouches)
{
    // Entry 1's name (5 bytes) runs past the start of entry 2.
    const auto overlong = hexBytes("0003 00000004 00000008 0001 61 78 0005 62 79 0001 63 7a");
    MemorySource src(overlong.data(), overlong.size());
    const PakReader reader(src);
    ASSERT_TRUE(reader.entry(0));
    EXPECT_EQ(reader.entry(0)->name, "a");
    EXPECT_FALSE(reader.entry(1));
    ASSERT_TRUE(reader.entry(2));
    EXPECT_EQ(reader.entry(2)->name, "c");
    EXPECT_EQ(reader.entry(2)->contentSize, 1u);

    // Ten entries by the count, and the file ends after the first.
    auto cut = hexBytes("000a");
    // Offsets 4, 8, ..., 36 give each entry 4 bytes, but only entry 0's four bytes follow the
    // table.
    for (uint32_t k = 1; k < 10; ++k)
        writeBigEndian(cut, 4 * k, 4);
    const auto first = hexBytes("0001 61 78");
    cut.insert(cut.end(), first.begin(), first.end());
    MemorySource cutSrc(cut.data(), cut.size());
    const PakReader cutReader(cutSrc);
    EXPECT_EQ(cutReader.count(), 10u);
    ASSERT_TRUE(cutReader.entry(0));
    // The table is 2 + 9 × 4 = 38 bytes, and entry 0's name length (2) and name (1) come before
    // its contents.
    EXPECT_EQ(cutReader.entry(0)->contentOffset, 38u + 3);
    EXPECT_FALSE(cutReader.entry(1));
    // The count comes from the header even though nine entries are missing, yet the archive as a
    // whole fails the check.
    EXPECT_FALSE(cutReader.check());

    // A name length that cannot be read is damage, not an empty name.
    const auto three = archiveOf({{"a", "x"}, {"b", "y"}, {"c", "z"}});
    // Three entries give a table of 2 + 4 + 4 = 10 bytes, and entry 0 ("a", "x") takes 4, so entry
    // 1's name length sits at 14 and 15.
    const uint64_t lengthOf1 = 10 + 4; // after the table, behind entry 0
    const UnreadableSpan unreadable(three, lengthOf1, lengthOf1 + 2);
    const PakReader unreadableReader(unreadable);
    EXPECT_TRUE(unreadableReader.entry(0));
    EXPECT_FALSE(unreadableReader.entry(1));
    EXPECT_TRUE(unreadableReader.entry(2));
    EXPECT_FALSE(unreadableReader.check());
    MemorySource whole(three.data(), three.size());
    EXPECT_TRUE(PakReader(whole).check());
}

TEST_F(PakTest, IndicesAreTruncatedAndCheckedAgainstTheCount)
{
    put("x.pak", archiveOf({{"e0", "0"}, {"e1", "11"}, {"e2", "222"}}));
    fs::create_directory(dir.path() / "out");
    fs::create_directory(dir.path() / "range");
    struct Case {
        double k;
        const char* name; // "" when the index selects nothing
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are truncated and every negative index here, even -3, selects e0, while NaN, the
    // infinities, the count 3 and 2^32 select nothing rather than wrapping.
    const Case cases[] = {
        {0, "e0"}, {2.9, "e2"}, {-0.5, "e0"}, {-3, "e0"}, {1.999, "e1"},      {3, ""},
        {1e9, ""}, {nan, ""},   {inf, ""},    {-inf, ""}, {4294967296.0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api::xorCryptFileName(e, "x.pak", c.k), c.name) << c.k;
        // Entry "eN" holds N + 1 characters, so its size is its digit plus 1, and 0 when nothing
        // is selected.
        EXPECT_EQ(api::xorCryptFileSize(e, "x.pak", c.k), c.name[0] ? c.name[1] - '0' + 1 : 0) << c.k;
        EXPECT_EQ(api::xorDecryptFile(e, "x.pak", c.k, "out"), c.name) << c.k;
    }
    EXPECT_EQ(listTree(dir.path() / "out"), (std::vector<std::string>{"e0", "e1", "e2"}));

    // Ranges: first > last, a last past the count, or a negative first write nothing.
    for (auto [first, last] : {std::pair{2.0, 1.0}, {0.0, 3.0}, {-1.0, 1.0}, {nan, 1.0}, {0.0, inf}}) {
        api::xorDecryptRange(e, "x.pak", first, last, "range");
        EXPECT_TRUE(listTree(dir.path() / "range").empty()) << first << ".." << last;
    }
    // 1.5 and 2.5 truncate to the inclusive range 1..2.
    api::xorDecryptRange(e, "x.pak", 1.5, 2.5, "range");
    EXPECT_EQ(listTree(dir.path() / "range"), (std::vector<std::string>{"e1", "e2"}));
}

TEST_F(PakTest, ListingHoldsTheArchiveWhileItsFileIsUnchanged)
{
    // Two archives of the same size: entry names "a"/"bc" and "x"/"yz".
    put("src/a", bytesOf("xyz"));
    put("src/bc", bytesOf("hello"));
    api::xorEncryptAdd(e, "src/a");
    api::xorEncryptAdd(e, "src/bc");
    api::xorEncryptStart(e, "first.pak");
    put("src/x", bytesOf("xyz"));
    put("src/yz", bytesOf("hello"));
    api::xorEncryptAdd(e, "src/x");
    api::xorEncryptAdd(e, "src/yz");
    api::xorEncryptStart(e, "second.pak");
    const auto second = get("second.pak");

    // Listing entry by entry reads the table once: one held archive serves
    // every call while nothing changes.
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 0), "a");
    // The held archive is compared by identity below: an unchanged value shows no call read the
    // file again.
    const auto held = e.state<PakState>().lastArchive;
    ASSERT_TRUE(held);
    EXPECT_EQ(api::xorCryptFileSize(e, "first.pak", 0), 3);
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 1), "bc");
    EXPECT_EQ(api::xorCryptSize(e, "first.pak"), 2);
    EXPECT_EQ(e.state<PakState>().lastArchive, held);

    // Any change of the file at the path is noticed: replaced by another
    // file, rewritten in place with a new modification time, removed.
    const auto stamp = fs::last_write_time(dir.path() / "first.pak");
    fs::copy_file(dir.path() / "second.pak", dir.path() / "copy.pak");
    // The copy gets the original's time and, like it, the same size, so only the file's identity
    // differs when it replaces first.pak.
    fs::last_write_time(dir.path() / "copy.pak", stamp);
    fs::rename(dir.path() / "copy.pak", dir.path() / "first.pak");
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 1), "yz");
    EXPECT_NE(e.state<PakState>().lastArchive, held);

    // Rewritten in place, the file keeps its identity and size; only the modification time a
    // second later shows the change.
    put("first.pak", hexBytes(kGolden)); // same inode and size
    fs::last_write_time(dir.path() / "first.pak", stamp + std::chrono::seconds(1));
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 1), "bc");
    EXPECT_EQ(api::xorCryptFileSize(e, "first.pak", 1), 5);

    // Asking about another path and then back must give first.pak's current contents again.
    EXPECT_EQ(api::xorCryptFileName(e, "second.pak", 0), "x"); // another path
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 0), "a");
    fs::remove(dir.path() / "first.pak");
    EXPECT_EQ(api::xorCryptFileName(e, "first.pak", 0), "");
    EXPECT_EQ(api::xorCryptSize(e, "first.pak"), 0);
    // Once the file is gone the held archive is dropped as well.
    EXPECT_FALSE(e.state<PakState>().lastArchive);
    // Listing never alters the archives it reads.
    EXPECT_EQ(get("second.pak"), second);
}

TEST_F(PakTest, MissingArchivesAnswerNothing)
{
    EXPECT_EQ(api::xorCryptSize(e, "none.pak"), 0);
    EXPECT_EQ(api::xorCryptCheck(e, "none.pak"), 0);
    EXPECT_EQ(api::xorCryptFileName(e, "none.pak", 0), "");
    EXPECT_EQ(api::xorCryptFileSize(e, "none.pak", 0), 0);
    EXPECT_EQ(api::xorDecryptFile(e, "none.pak", 0, "out"), "");
    EXPECT_EQ(api::xorDecryptFileName(e, "none.pak", "a", "out"), -1);
    EXPECT_FALSE(loadPakEntry(e, "none.pak", 0));
    // A folder with an archive's name still answers 0.
    fs::create_directory(dir.path() / "folder.pak");
    EXPECT_EQ(api::xorCryptSize(e, "folder.pak"), 0); // a folder is no archive
}

TEST_F(PakTest, StoredNamesNeverLeaveTheFolder)
{
    // Empty, dot, parent, nested, backslashed, NUL-bearing and absolute names; "out/sub" is
    // created so that "sub/x" has a folder to land in.
    const std::string hostile[] = {"",    ".", "..", "../escape", "sub/x", "sub\\x", std::string("a\0b", 3),
                                   "/abs"};
    for (const auto& name : hostile) {
        SCOPED_TRACE(::testing::PrintToString(name));
        put("h.pak", archiveOf({{"ok", "fine"}, {name, "evil"}}));
        fs::create_directories(dir.path() / "out/sub");
        EXPECT_EQ(api::xorDecryptFile(e, "h.pak", 1, "out"), "");
        EXPECT_EQ(api::xorDecryptFileName(e, "h.pak", name, "out"), -1);
        // A batch holding one unsafe name writes none of its entries.
        api::xorDecryptAll(e, "h.pak", "out");
        api::xorDecryptRange(e, "h.pak", 0, 1, "out");
        // Nothing was written, neither inside "out" nor, for names such as "../escape", next to
        // it.
        EXPECT_EQ(listTree(dir.path() / "out"), std::vector<std::string>{"sub"});
        EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"h.pak", "out", "out/sub"}));
        // The safe entry alone still extracts.
        EXPECT_EQ(api::xorDecryptFile(e, "h.pak", 0, "out"), "ok");
        fs::remove_all(dir.path() / "out");
    }
}

TEST_F(PakTest, ExtractionReplacesFilesWholeAndTheEmptyFolderIsTheCurrentOne)
{
    put("x.pak", archiveOf({{"a", "new"}, {"b", ""}}));
    // The old file is longer than the new contents, so a write that only overwrote its start would
    // leave bytes behind.
    put("out/a", bytesOf("old and longer"));
    api::xorDecryptAll(e, "x.pak", "out");
    EXPECT_EQ(get("out/a"), bytesOf("new"));
    EXPECT_TRUE(exists("out/b"));
    // The empty entry becomes an empty file here, although the loaders count it as missing.
    EXPECT_TRUE(get("out/b").empty());

    // "" names the current folder, never the root of the file system.
    Engine plain;
    const auto cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(api::xorDecryptFile(plain, "x.pak", 0, ""), "a");
    fs::current_path(cwd);
    EXPECT_EQ(get("a"), bytesOf("new"));
}

TEST_F(PakTest, BuildWritesNothingWhenAListedFileCannotBeRead)
{
    put("a", bytesOf("xyz"));
    put("old.pak", bytesOf("previous archive"));
    fs::create_directory(dir.path() / "folder");
    // Each round first tries to replace old.pak, then to create new.pak with the unreadable file
    // alone; both fail, and the list is emptied even then.
    for (const char* bad : {"missing", "folder"}) {
        api::xorEncryptAdd(e, "a");
        api::xorEncryptAdd(e, bad);
        api::xorEncryptStart(e, "old.pak");
        api::xorEncryptAdd(e, bad);
        api::xorEncryptStart(e, "new.pak");
        EXPECT_EQ(get("old.pak"), bytesOf("previous archive")) << bad;
        EXPECT_FALSE(exists("new.pak")) << bad;
        EXPECT_TRUE(e.state<PakState>().buildList.empty());
    }
    // No temporary file is left behind either.
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"a", "folder", "old.pak"}));
}

TEST_F(PakTest, BuildRefusesWhatTheFieldsCannotHold)
{
    put("a", bytesOf("xyz"));
    const std::string a = dir / "a";
    PakCipher none;
    // More than 65535 entries.
    EXPECT_FALSE(writePakArchive(std::vector<PakSourceFile>(65536, {a, "a"}), dir / "n.pak", none));
    // A name longer than 65535 bytes.
    EXPECT_FALSE(writePakArchive({{a, std::string(65536, 'n')}}, dir / "l.pak", none));
    EXPECT_TRUE(writePakArchive({{a, std::string(65535, 'n')}}, dir / "l.pak", none));
    // An offset that reaches 2^32: a sparse file of 4 GiB as entry 0.
    {
        // A sparse file of 2^32 bytes: entry 1 would start 2^32 + 5 bytes after the table, which 4
        // bytes cannot hold.
        int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 32), 0);
        ::close(fd);
    }
    EXPECT_FALSE(writePakArchive({{dir / "big", "big"}, {a, "a"}}, dir / "o.pak", none));
    // A refused build creates no file at all.
    EXPECT_FALSE(exists("n.pak"));
    EXPECT_FALSE(exists("o.pak"));
}

TEST_F(PakTest, DirectoryListingSkipsDotNamesAndIsInByteOrder)
{
    for (const char* f : {"d/b", "d/a", "d/B", "d/sub/c", "d/sub/deeper/e", "d/.hidden"})
        put(f, bytesOf("x"));
    fs::create_directory_symlink(dir.path() / "d", dir.path() / "d/sub/loop");
    api::xorEncryptDir(e, "d", 0);
    // Without recursion only d's own files are listed, in byte order, so ".hidden" and "B" come
    // before "a".
    EXPECT_EQ(e.state<PakState>().buildList, (std::vector<std::string>{"d/.hidden", "d/B", "d/a", "d/b"}));
    api::xorEncryptClear(e);
    // A trailing backslash is kept as a separator and another '/' is added, giving "d//";
    // subfolder files follow the top-level ones, and the symbolic link back to d is not followed.
    api::xorEncryptDir(e, "d\\", 1);
    EXPECT_EQ(e.state<PakState>().buildList, (std::vector<std::string>{"d//.hidden", "d//B", "d//a", "d//b",
                                                                       "d//sub/c", "d//sub/deeper/e"}));
    api::xorEncryptClear(e);
    api::xorEncryptDir(e, "d/sub", 1);
    // Only the names below the folders are stored, so "sub.pak" holds "c" and "e", and the link to
    // d adds nothing.
    api::xorEncryptStart(e, "sub.pak");
    EXPECT_EQ(api::xorCryptSize(e, "sub.pak"), 2);
    EXPECT_EQ(api::xorCryptFileName(e, "sub.pak", 1), "e");
}
