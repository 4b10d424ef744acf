/*
 * Tests the resource layer: the byte scrambler, the little-endian reader on CPResourceFile, and
 * loading a path from loose files under a GameFiles root or from its registered pack archives. It
 * also covers pack-directory parsing and refusal, PackRegistry and PackWriter, wildcard matching
 * and CPFileFinder. Paths match without regard to case and with either separator; a loose file
 * wins over a pack, and an earlier pack wins over a later one. Pack entries are stored scrambled
 * and come back plain even with the flag clear. Refusals go to the GameFiles the reader was handed
 * and give the byte where a directory went wrong.
 */
#include "PResourceFile.h"
#include "PFileRefusals.h"
#include "PGameFiles.h"
#include "PLauncherContext.h"
#include "PResourceScrambler.h"
#include "PResourceTestUtil.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Fixed, varying data: byte i is i*7+3 kept to 8 bits, so i=0 gives 3 and i=37 gives 262-256=6.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Takes its argument by value, so the caller's plain copy is left as it was.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> v)
{
    ResourceScrambler::Scramble(v);
    return v;
}

std::string Text(const CPResourceFile& f)
{
    return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetSize());
}

// ---- scrambler -------------------------------------------------------------

// Files scrambled by other tools must read back: a fixed sample with its
// plain text, long enough for both the 64-byte steps and the byte tail.
TEST(ResourceScramblerTest, AFixedScrambledSampleGivesItsPlainText)
{
    const std::string plain = "A race of five laps on the northern track, with two cars and a truck.";
    const char* const hex =
        "75638781780e7cc22d72767034c158a85c14f8436e3ecc4ca2d113a22f6fffd20e0538c55a373bc363c3"
        "1f32b4b26d8c0cb45dc48c33eff76c8919ccf9add3378cca0f2023";
    std::vector<uint8_t> scrambled;
    // Two hex digits make one byte; the loop stops before a lone trailing digit.
    for (const char* h = hex; h[0] && h[1]; h += 2)
        scrambled.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
    // A mismatch here would point at the sample text, before the scrambler is involved.
    ASSERT_EQ(scrambled.size(), plain.size());
    std::vector<uint8_t> v = scrambled;
    ResourceScrambler::Unscramble(v);
    EXPECT_EQ(std::string(v.begin(), v.end()), plain);
    // Scrambling the result must give back the sample, which ties both directions to it.
    ResourceScrambler::Scramble(v);
    EXPECT_EQ(v, scrambled);
}

TEST(ResourceScramblerTest, UnscrambleUndoesScrambleForAnyLength)
{
    // Lengths sit either side of 16, 64 and the 1933-byte table, plus 0 and 1, so each tail and
    // wrap boundary is crossed.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 1933u, 1934u, 5000u}) {
        const std::vector<uint8_t> plain = Pattern(n);
        std::vector<uint8_t> v = plain;
        ResourceScrambler::Scramble(v);
        // A change from the input is required only beyond 16 bytes.
        if (n > 16) {
            EXPECT_NE(v, plain) << n;
        }
        ResourceScrambler::Unscramble(v);
        EXPECT_EQ(v, plain) << n;
    }
}

TEST(ResourceScramblerTest, TableRepeatsEvery1933Bytes)
{
    // Scrambling zeros shows the table byte paired with each position.
    std::vector<uint8_t> one(ResourceScrambler::kTableLength, 0);
    ResourceScrambler::Scramble(one);
    std::vector<uint8_t> many(5000, 0);
    ResourceScrambler::Scramble(many);
    // Equal bytes at 1933 and 0 tie kTableLength to 1933, and the loop then checks every position
    // against the one-table run.
    EXPECT_EQ(many[1933], many[0]);
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(many[i], one[i % ResourceScrambler::kTableLength]) << i;
    // Byte i is paired with the same table byte whatever the array's length.
    std::vector<uint8_t> odd(37, 0);
    ResourceScrambler::Scramble(odd);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), one.begin()));
}

// Against a byte-at-a-time computation of its definition: the table is 1933
// bytes of the generator state = state * 1103515245 + 12345 (mod 2^32) from
// 0x5EB1D3A7, each byte state >> 23 (low 8 bits); byte i gains (Scramble) or
// loses (Unscramble) table byte i mod 1933. The lengths run over several
// table wraps and end both on and off the 64-byte steps.
TEST(ResourceScramblerTest, MatchesAByteAtATimeComputation)
{
    std::vector<uint8_t> table(ResourceScrambler::kTableLength);
    uint32_t state = 0x5EB1D3A7u;
    for (uint8_t& b : table) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    for (size_t n : {1u, 63u, 64u, 1932u, 1933u, 1934u, 3 * 1933u + 65u, 20000u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> plain(n);
        // A second generator seeded with the length gives each length different plain bytes, each
        // taken from its state's top 8 bits.
        uint32_t noise = static_cast<uint32_t>(n);
        for (uint8_t& b : plain) {
            noise = noise * 69069u + 1u;
            b = static_cast<uint8_t>(noise >> 24);
        }
        std::vector<uint8_t> expected(n);
        for (size_t i = 0; i < n; ++i)
            expected[i] = static_cast<uint8_t>(plain[i] + table[i % table.size()]);
        std::vector<uint8_t> v = plain;
        ResourceScrambler::Scramble(v);
        ASSERT_EQ(v, expected);
        for (size_t i = 0; i < n; ++i)
            expected[i] = static_cast<uint8_t>(plain[i] - table[i % table.size()]);
        v = plain;
        ResourceScrambler::Unscramble(v);
        ASSERT_EQ(v, expected);
    }
}

// ---- readers -----------------------------------------------------------------

TEST(ResourceReaderTest, ReadsLittleEndianValuesAndStrings)
{
    // Read little-endian, 0x78 0x56 0x34 0x12 give 0x12345678, and four 0xFF give -1.
    std::vector<uint8_t> b = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    const float f = 1.5f;
    uint8_t fb[4];
    // The float goes in as its in-memory bytes, so ReadFloat must read that same layout.
    std::memcpy(fb, &f, 4);
    b.insert(b.end(), fb, fb + 4);
    // Each string is a 4-byte length, then that many bytes. Length 3 covers 'a', 0 and 'b', so
    // ReadString ends the text at the zero yet moves 7 bytes. Length 2 gives "hi", leaving XY for
    // Read.
    const std::vector<uint8_t> s = {3, 0, 0, 0, 'a', 0, 'b', 2, 0, 0, 0, 'h', 'i', 'X', 'Y'};
    b.insert(b.end(), s.begin(), s.end());

    // A reader over bytes handed in by SetData, with no file behind it.
    CPResourceFile r(ProcessContext().files, "mem", false);
    r.SetData(b.data(), b.size());
    EXPECT_EQ(r.ReadInt(), 0x12345678);
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    const size_t before = r.GetPosition();
    EXPECT_EQ(r.ReadString(), "a"); // ends at the zero byte, yet moves past all 3
    EXPECT_EQ(r.GetPosition(), before + 7);
    EXPECT_EQ(r.ReadString(), "hi");
    char two[2];
    // Read returns 0 when every requested byte was there.
    EXPECT_EQ(r.Read(two, 2), 0);
    EXPECT_EQ(std::string(two, 2), "XY");
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.GetPosition(), r.GetSize());
}

TEST(ResourceReaderTest, ReadsPastTheEndGiveZerosAndMarkOverrun)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int op; // 0 Read(8), 1 ReadInt, 2 ReadFloat, 3 ReadString
        std::string text;
    };
    // Every case runs out of data. A string length of -1, one near INT32_MAX, and 9 bytes over 2
    // all give empty text.
    const Case cases[] = {
        {"Read past end", {1, 2, 3}, 0, ""},
        {"ReadInt short", {1, 2}, 1, ""},
        {"ReadFloat on empty", {}, 2, ""},
        {"string length header short", {5, 0}, 3, ""},
        {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 3, ""},
        {"string longer than data", {9, 0, 0, 0, 'a', 'b'}, 3, ""},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPResourceFile r(ProcessContext().files, "mem", false);
        r.SetData(c.bytes.data(), c.bytes.size());
        switch (c.op) {
        case 0: {
            uint8_t out[8];
            // Filling with 0xAA first means any byte Read left unwritten would fail the zero check
            // below.
            std::memset(out, 0xAA, sizeof out);
            r.Read(out, sizeof out);
            EXPECT_EQ(std::memcmp(out, c.bytes.data(), c.bytes.size()), 0);
            for (size_t i = c.bytes.size(); i < sizeof out; ++i)
                EXPECT_EQ(out[i], 0);
            break;
        }
        case 1:
            // The bytes 1 and 2, with the missing upper bytes read as zero, give 0x0201; an empty
            // buffer gives 0.
            EXPECT_EQ(r.ReadInt(), c.bytes.size() == 2 ? 0x0201 : 0);
            break;
        case 2:
            EXPECT_EQ(r.ReadFloat(), 0.0f);
            break;
        case 3:
            EXPECT_EQ(r.ReadString(), c.text);
            break;
        }
        // Each case ends overrun with the position held at the size, and later reads give 0
        // without moving.
        EXPECT_TRUE(r.Overrun());
        EXPECT_EQ(r.GetPosition(), r.GetSize());
        EXPECT_EQ(r.ReadInt(), 0); // stays at the end
    }
}

// ---- loose files and packs -----------------------------------------------------

using ResourceFileTest = DataFolderTest;

TEST_F(ResourceFileTest, LooseFilesLoadPlainOrUnscrambled)
{
    const std::vector<uint8_t> plain = Pattern(3000);
    WriteFile("data/meshes/plain.bin", plain);
    WriteFile("data/meshes/secret.bin", Scrambled(plain));

    // The mixed-case backslash path finds data/meshes/plain.bin on the host, and GetPath reports
    // it lower-cased with backslashes.
    CPResourceFile a(ProcessContext().files, "Data\\Meshes\\Plain.bin", false);
    ASSERT_EQ(a.Load(), PD_S_OK);
    EXPECT_EQ(std::vector<uint8_t>(a.GetData(), a.GetData() + a.GetSize()), plain);
    EXPECT_EQ(a.GetPath(), "data\\meshes\\plain.bin");

    // With the flag set the loose file is unscrambled; with it clear, as above, the file loads as
    // it is.
    CPResourceFile b(ProcessContext().files, "DATA\\MESHES\\SECRET.BIN", true);
    ASSERT_EQ(b.Load(), PD_S_OK);
    EXPECT_EQ(std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize()), plain);
}

TEST_F(ResourceFileTest, EmptyMissingAndDirectory)
{
    // An empty file loads successfully with size 0, unlike a missing file or a folder, which fail
    // and also leave size 0.
    WriteFile("data/empty.txt", std::string());
    CPResourceFile empty(ProcessContext().files, "Data\\Empty.txt", false);
    EXPECT_EQ(empty.Load(), PD_S_OK);
    EXPECT_EQ(empty.GetSize(), 0u);

    CPResourceFile missing(ProcessContext().files, "Data\\Nothing.txt", false);
    EXPECT_EQ(missing.Load(), PD_E_FAIL);
    EXPECT_EQ(missing.GetSize(), 0u);

    std::filesystem::create_directories(Host("data/levels"));
    CPResourceFile dir(ProcessContext().files, "Data\\Levels", false);
    EXPECT_EQ(dir.Load(), PD_E_FAIL);
    EXPECT_EQ(dir.GetSize(), 0u);
}

TEST_F(ResourceFileTest, DirectoryFallsThroughToThePack)
{
    // A folder stands where the loose file would be, so the lookup moves on to the pack and also
    // records a refusal for the folder.
    std::filesystem::create_directories(Host("data/textures/sky.dds"));
    MakePack("a.pak", {{"data\\textures\\sky.dds", "from pack"}});
    CPResourceFile f(ProcessContext().files, "Data\\Textures\\Sky.dds", false);
    ASSERT_EQ(f.Load(), PD_S_OK);
    EXPECT_EQ(Text(f), "from pack");
    // The folder in its place is named all the same.
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Data\\Textures\\Sky.dds: a directory, not a file");
}

// A reader reads the game's files it is handed, not the current state's: under
// their folder, from their packs, and names what it refuses there.
TEST_F(ResourceFileTest, AReaderTakesTheGameFilesItIsHanded)
{
    WriteFile("data/loose.txt", "loose");
    std::filesystem::create_directories(Host("data/folder.txt"));
    MakePack("a.pak", {{"data\\packed.txt", "packed"}});
    // other shares the fixture's host root but has no packs of its own, so it sees loose files,
    // and sees packed ones only after its registry gets the entry.
    GameFiles other;
    other.hostRoot = root_;
    CPResourceFile packed(other, "Data\\Packed.txt", false);
    EXPECT_EQ(packed.Load(), PD_E_FAIL) << "the current state's packs are not its own";
    // Copies the entry registered on the process's files into other's registry.
    PackRegistry::Add(other, PackRegistry::Entries(ProcessContext().files).at(0));
    ASSERT_EQ(packed.Load(), PD_S_OK);
    EXPECT_EQ(Text(packed), "packed");

    CPResourceFile folder(other, "Data\\Folder.txt", false);
    EXPECT_EQ(folder.Load(), PD_E_FAIL);
    ASSERT_EQ(FileRefusals(other).size(), 1u);
    EXPECT_EQ(FileRefusals(other)[0].path, "Data\\Folder.txt");
    // The refusal for the folder goes to other, so the process's list stays empty.
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());

    GameFiles elsewhere;
    // A root without the file: the loose lookup fails there, while other finds the same path.
    elsewhere.hostRoot = root_ + "/none";
    CPResourceFile loose(elsewhere, "Data\\Loose.txt", false);
    EXPECT_EQ(loose.Load(), PD_E_FAIL);
    CPResourceFile here(other, "Data\\Loose.txt", false);
    ASSERT_EQ(here.Load(), PD_S_OK);
    EXPECT_EQ(Text(here), "loose");
}

TEST_F(ResourceFileTest, PackLookupOrder)
{
    MakePack("first.pak", {{"data\\a.txt", "first a"}, {"data\\b.txt", "first b"}});
    MakePack("second.pak", {{"data\\a.txt", "second a"}, {"data\\c.txt", "second c"}});
    WriteFile("data/b.txt", "loose b");

    struct Case {
        const char* path;
        bool scrambledFlag;
        const char* expect;
    };
    const Case cases[] = {
        {"data\\a.txt", false, "first a"},  // earlier pack wins, unscrambled though the flag is clear
        {"DATA\\A.TXT", true, "first a"},   // mixed case finds the lower-case key
        {"Data/A.txt", false, "first a"},   // either separator
        {"data\\b.txt", false, "loose b"},  // loose shadows the pack
        {"data\\c.txt", false, "second c"}, // later pack when the earlier lacks it
    };
    for (const Case& c : cases) {
        CPResourceFile f(ProcessContext().files, c.path, c.scrambledFlag);
        ASSERT_EQ(f.Load(), PD_S_OK) << c.path;
        EXPECT_EQ(Text(f), c.expect) << c.path;
    }
    CPResourceFile none(ProcessContext().files, "data\\d.txt", false);
    EXPECT_EQ(none.Load(), PD_E_FAIL);
}

TEST_F(ResourceFileTest, UnreadableArchiveIsSkippedAndShortEntryFails)
{
    // Both packs are found without any Register call here; gone.pak is deleted afterwards and is
    // passed over rather than failing the lookup.
    MakePack("gone.pak", {{"x.txt", "gone"}});
    MakePack("kept.pak", {{"x.txt", "kept"}, {"y.txt", "0123456789"}});
    std::filesystem::remove(Host("gone.pak"));
    CPResourceFile x(ProcessContext().files, "X.txt", false);
    ASSERT_EQ(x.Load(), PD_S_OK);
    EXPECT_EQ(Text(x), "kept");

    // The archive was cut after registration: the entry no longer fits.
    std::filesystem::resize_file(Host("kept.pak"), std::filesystem::file_size(Host("kept.pak")) - 3);
    CPResourceFile y(ProcessContext().files, "y.txt", false);
    // The load fails rather than returning a short entry, and the size stays 0.
    EXPECT_EQ(y.Load(), PD_E_FAIL);
    EXPECT_EQ(y.GetSize(), 0u);
}

TEST_F(ResourceFileTest, LargeEntryComesBackWhole)
{
    // 200000 bytes span over 103 repeats of the 1933-byte table, and a second entry follows in the
    // same archive.
    const std::vector<uint8_t> big = Pattern(200000);
    PackWriter writer;
    ASSERT_TRUE(writer.Add("big.bin", big));
    ASSERT_TRUE(writer.Add("a.bin", Bytes("first")));
    std::vector<uint8_t> archive;
    ASSERT_TRUE(writer.Build(archive));
    WriteFile("big.pak", archive);
    ASSERT_EQ(PackRegistry::Register(ProcessContext().files, "big.pak"), PD_S_OK);
    CPResourceFile f(ProcessContext().files, "big.bin", false);
    ASSERT_EQ(f.Load(), PD_S_OK);
    EXPECT_EQ(std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetSize()), big);
}

// ---- pack directory --------------------------------------------------------------

std::vector<uint8_t> Archive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Builds an in-memory archive from text entries for the directory tests.
    PackWriter writer;
    for (const auto& [k, v] : entries)
        writer.Add(k, Bytes(v));
    std::vector<uint8_t> out;
    writer.Build(out);
    return out;
}

// Writes v at offset at, lowest byte first: -1 writes FF FF FF FF, and 1000 writes E8 03 00 00.
void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Reads a whole archive's directory; `stopped` receives the cursor.
bool ReadDirectory(const std::vector<uint8_t>& b, PackEntry& e, ByteCursor* stopped = nullptr)
{
    // The archive's length is passed as the total size that directory and entries are checked
    // against. The cursor is copied out so a test can see where it stopped and why.
    ByteCursor in(b.data(), b.size());
    const bool read = ReadPackDirectory(in, static_cast<int64_t>(b.size()), e);
    if (stopped)
        *stopped = in;
    return read;
}

TEST(PackDirectoryTest, ReadsWhatTheWriterBuilds)
{
    const std::vector<uint8_t> a = Archive({{"Data/Levels/One.lvl", "level"}, {"b", ""}});
    PackEntry e;
    ByteCursor in;
    ASSERT_TRUE(ReadDirectory(a, e, &in));
    EXPECT_TRUE(in.Ok());
    ASSERT_EQ(e.locations.size(), 2u);
    // The empty entry "b" starts exactly where the directory ends.
    EXPECT_EQ(in.Position(), static_cast<size_t>(e.Find("b")->offset))
        << "the cursor stops after the directory";
    // Keys are normalized on reading, so "Data/Levels/One.lvl" is found as data\levels\one.lvl.
    const PackLocation* one = e.Find("data\\levels\\one.lvl");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->size, 5);
    // Entry bytes sit scrambled in the archive; unscrambling the 5 bytes at this entry's offset
    // gives the stored text.
    std::vector<uint8_t> bytes(a.begin() + one->offset, a.begin() + one->offset + one->size);
    ResourceScrambler::Unscramble(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "level");
    ASSERT_NE(e.Find("b"), nullptr);
    EXPECT_EQ(e.Find("b")->size, 0);
}

// Each refusal stops the cursor where the bad field or record begins, with
// why, and leaves the entry as it was.
TEST(PackDirectoryTest, MalformedDirectoriesAreRefusedWhereAndWhy)
{
    // One entry "ab": header 12, record at 12: len(4) "ab" offset(4) size(4).
    const std::vector<uint8_t> good = Archive({{"ab", "xyz"}});
    // In this archive the magic is at 0, the entry count at 4 and the directory size at 8. The key
    // length is at 12, the key at 16 to 17, the entry offset at 18 and the entry size at 22. Data
    // fills 26 to 28, 29 bytes in all.
    ASSERT_EQ(good.size(), 12u + 14u + 3u);
    const char* const magic = "no \"PPK1\" at its start";
    const char* const count = "more entries than its directory can hold";
    const char* const dirSize = "a directory size that is negative or runs past the end of the file";
    const char* const past = "a record that runs past the end of the directory";
    const char* const keyLength = "a key length out of range";
    const char* const outside = "an entry that lies outside the archive";
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
        size_t cut; // bytes kept, 0 = all
        size_t stop;
        const char* why;
    };
    // A directory size of 18 ends at 12+18=30, one past the 29-byte file. Size 13 stops inside the
    // 14-byte record, and 15 leaves a byte after it. Size 4 at offset 26 ends at 30, and offset
    // 0x7FFFFFFF plus 3 overflows int32. A bad offset and a bad size both stop at 18, where the
    // pair begins.
    const Case cases[] = {
        {"bad magic", 0, 0x314B5051, 0, 0, magic},
        {"negative count", 4, -1, 0, 4, "a negative entry count"},
        {"count beyond directory", 4, 2, 0, 4, count},
        {"huge count", 4, 0x7FFFFFFF, 0, 4, count},
        {"negative directory size", 8, -5, 0, 8, dirSize},
        {"directory beyond data", 8, 1000, 0, 8, dirSize},
        {"directory one byte beyond data", 8, 18, 0, 8, dirSize},
        {"directory shorter than its record", 8, 13, 0, 12, past},
        {"directory longer than its records", 8, 15, 0, 26, "bytes in the directory after its last record"},
        {"zero key length", 12, 0, 0, 12, keyLength},
        {"negative key length", 12, -2, 0, 12, keyLength},
        {"key longer than the longest", 12, static_cast<int32_t>(kMaxPackKeyLength) + 1, 0, 12, keyLength},
        {"key longer than directory", 12, 100, 0, 12, past},
        {"negative offset", 18, -1, 0, 18, outside},
        {"negative size", 22, -1, 0, 18, outside},
        {"entry one byte past the end", 22, 4, 0, 18, outside},
        {"offset overflow", 18, 0x7FFFFFFF, 0, 18, outside},
        {"truncated header", 0, 0x314B5050, 11, 0, "the file ends inside its 12-byte header"},
        {"truncated directory", 0, 0x314B5050, 20, 8, dirSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        PutInt(b, c.at, c.value);
        if (c.cut)
            b.resize(c.cut);
        PackEntry e;
        e.locations["keep"] = {1, 2};
        ByteCursor in;
        EXPECT_FALSE(ReadDirectory(b, e, &in));
        ASSERT_EQ(e.locations.size(), 1u);
        EXPECT_NE(e.Find("keep"), nullptr);
        EXPECT_FALSE(in.Ok());
        EXPECT_EQ(in.Position(), c.stop);
        EXPECT_STREQ(in.Reason() ? in.Reason() : "", c.why);
    }
    std::vector<uint8_t> nul = good;
    // Zeroing the key's second byte, at 17, is refused at 16, where the key starts.
    nul[17] = 0; // "a\0"
    PackEntry e;
    ByteCursor in;
    EXPECT_FALSE(ReadDirectory(nul, e, &in));
    EXPECT_EQ(in.Position(), 16u);
    EXPECT_STREQ(in.Reason(), "a key with a zero byte");
}

// A directory with its fields at their limits reads: the longest key, an
// entry that ends at the archive's last byte, one that starts at its first.
TEST(PackDirectoryTest, FieldsAtTheirLimitsRead)
{
    const std::string longest(kMaxPackKeyLength, 'k');
    const std::vector<uint8_t> a = Archive({{longest, "xyz"}});
    PackEntry e;
    ASSERT_TRUE(ReadDirectory(a, e));
    ASSERT_NE(e.Find(longest), nullptr);
    // The longest key's data ends exactly at the archive's size, and that still counts as inside.
    EXPECT_EQ(e.Find(longest)->offset + e.Find(longest)->size, static_cast<int32_t>(a.size()));

    std::vector<uint8_t> front = Archive({{"ab", "xyz"}});
    PutInt(front, 18, 0); // "ab" is the archive's first three bytes
    ASSERT_TRUE(ReadDirectory(front, e));
    // An offset of 0 overlaps the header, yet the entry is accepted.
    EXPECT_EQ(e.Find("ab")->offset, 0);
}

// A record with an empty key is refused even where the records' sizes add
// up; the same directory with a one-letter key reads.
TEST(PackDirectoryTest, AnEmptyKeyIsRefused)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty key" : "key \"c\"");
        // The directory size is the two records' bytes: 14 for "ab", plus 4+0+8=12 for the empty
        // key or 13 with "c", giving 26 or 27.
        const uint8_t dirSize = empty ? 26 : 27;
        std::vector<uint8_t> b = {'P', 'P', 'K', '1', 2, 0, 0, 0, dirSize, 0, 0, 0};
        const uint8_t first[] = {2, 0, 0, 0, 'a', 'b', 40, 0, 0, 0, 1, 0, 0, 0};
        b.insert(b.end(), first, first + sizeof first);
        const uint8_t length[] = {static_cast<uint8_t>(empty ? 0 : 1), 0, 0, 0};
        b.insert(b.end(), length, length + sizeof length);
        if (!empty)
            b.push_back('c');
        const uint8_t where[] = {40, 0, 0, 0, 1, 0, 0, 0};
        b.insert(b.end(), where, where + sizeof where);
        // Padding to 41 bytes lets offset 40 with size 1 fit.
        b.resize(41, 0);
        PackEntry e;
        e.locations["keep"] = {1, 2};
        EXPECT_EQ(ReadDirectory(b, e), !empty);
        EXPECT_EQ(e.locations.size(), empty ? 1u : 2u);
    }
}

TEST(PackDirectoryTest, RepeatedKeyKeepsItsFirstLocation)
{
    // Two records for "ab" written by hand: offsets 40 and 41.
    std::vector<uint8_t> b = {'P', 'P', 'K', '1', 2, 0, 0, 0, 28, 0, 0, 0};
    // Both 14-byte records, 28 together, spell "Ab", which Find reaches as "ab".
    for (int32_t off : {40, 41}) {
        const uint8_t rec[] = {2, 0, 0, 0, 'A', 'b', static_cast<uint8_t>(off), 0, 0, 0, 1, 0, 0, 0};
        b.insert(b.end(), rec, rec + sizeof rec);
    }
    // Padding to 42 bytes keeps the second record's byte at 41 inside the file.
    b.resize(42, 0);
    PackEntry e;
    ASSERT_TRUE(ReadDirectory(b, e));
    ASSERT_NE(e.Find("ab"), nullptr);
    EXPECT_EQ(e.Find("ab")->offset, 40);
}

// A bad archive registers nothing and is named once with where and why; a
// missing one is left to the caller.
TEST_F(ResourceFileTest, RegisterRefusesBadArchivesWhereAndWhy)
{
    // Dropping the last byte puts the 4-byte entry past the end. With the one-letter key, its
    // offset field sits at 17, the byte the refusal names.
    std::vector<uint8_t> cut = Archive({{"a", "1234"}});
    cut.resize(cut.size() - 1);
    WriteFile("cut.pak", cut);
    WriteFile("junk.pak", "not an archive at all");
    // Four bytes of a 12-byte header.
    WriteFile("short.pak", "PPK1");
    std::vector<uint8_t> longKey = Archive({{"a", "1234"}});
    PutInt(longKey, 12, 5); // a key of 5 bytes in a directory of 13
    WriteFile("longkey.pak", longKey);
    std::filesystem::create_directories(Host("dir.pak"));
    // Six failures but five refusals, since the missing file adds none; the refusals follow the
    // order of the calls.
    for (const char* path : {"cut.pak", "junk.pak", "short.pak", "longkey.pak", "dir.pak", "missing.pak"})
        EXPECT_EQ(PackRegistry::Register(ProcessContext().files, path), PD_E_FAIL) << path;
    EXPECT_TRUE(PackRegistry::Entries(ProcessContext().files).empty());
    std::vector<std::string> named;
    for (const FileRefusal& r : FileRefusals(ProcessContext().files))
        named.push_back(DescribeRefusal(r));
    ASSERT_EQ(named.size(), 5u);
    EXPECT_EQ(named[0], "cut.pak: damaged pack archive: an entry that lies outside the archive (byte 17)");
    EXPECT_EQ(named[1], "junk.pak: damaged pack archive: no \"PPK1\" at its start (byte 0)");
    EXPECT_EQ(named[2], "short.pak: damaged pack archive: the file ends inside its 12-byte header (byte 0)");
    EXPECT_EQ(
        named[3],
        "longkey.pak: damaged pack archive: a record that runs past the end of the directory (byte 12)");
    EXPECT_EQ(named[4].rfind("dir.pak: ", 0), 0u) << named[4];

    MakePack("packs/good.pak", {{"a", "1"}}, false);
    // An upper-case backslash path finds packs/good.pak, and the success adds no refusal.
    EXPECT_EQ(PackRegistry::Register(ProcessContext().files, "PACKS\\GOOD.PAK"), PD_S_OK);
    ASSERT_EQ(PackRegistry::Entries(ProcessContext().files).size(), 1u);
    EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 5u);
}

// A directory size that runs 1 to 12 bytes past the end of the file (the
// header's own length) is refused as such at its field, as one further past
// is, when the archive is registered from its file; one that ends at the
// file's end is read on.
TEST_F(ResourceFileTest, RegisterRefusesADirectoryPastTheFilesEndAtItsSize)
{
    const std::vector<uint8_t> good = Archive({{"ab", "xyz"}});
    ASSERT_EQ(good.size(), 29u);
    const std::string past =
        "damaged pack archive: a directory size that is negative or runs past the end of the "
        "file (byte 8)";
    // Size 17 ends at 12+17=29, the file's end, so reading goes on and finds data bytes after the
    // record at 26. Sizes 18, 29 and 30 run 1, 12 and 13 bytes past the end, and all are refused
    // at byte 8.
    const struct {
        int32_t size;
        std::string why;
    } cases[] = {{17, "damaged pack archive: bytes in the directory after its last record (byte 26)"},
                 {18, past},
                 {24, past},
                 {29, past},
                 {30, past}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        PutInt(b, 8, c.size);
        const std::string path = "dir" + std::to_string(c.size) + ".pak";
        WriteFile(path, b);
        EXPECT_EQ(PackRegistry::Register(ProcessContext().files, path), PD_E_FAIL) << path;
        ASSERT_FALSE(FileRefusals(ProcessContext().files).empty());
        EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files).back()), path + ": " + c.why);
    }
    // None of the five archives was registered.
    EXPECT_TRUE(PackRegistry::Entries(ProcessContext().files).empty());
}

TEST(PackWriterTest, RefusesBadOrRepeatedKeys)
{
    PackWriter w;
    // Keys are compared after case and separator are normalized, so data\x.txt repeats Data/X.txt.
    // Empty keys, keys with a zero byte and keys over kMaxPackKeyLength are refused as well,
    // leaving one entry.
    EXPECT_TRUE(w.Add("Data/X.txt", {}));
    EXPECT_FALSE(w.Add("data\\x.txt", {})); // same key
    EXPECT_FALSE(w.Add("", {}));
    EXPECT_FALSE(w.Add(std::string("a\0b", 3), {}));
    EXPECT_FALSE(w.Add(std::string(kMaxPackKeyLength + 1, 'k'), {}));
    EXPECT_EQ(w.Count(), 1u);
}

TEST_F(ResourceFileTest, PackWriterTakesAFolder)
{
    WriteFile("src/data/descriptions/car.xml", "<car/>");
    WriteFile("src/data/levels/one.lvl", "lvl");
    std::filesystem::create_directories(Host("src/data/empty"));
    PackWriter w;
    std::string error;
    // AddFolder keys each file by its path under the folder, as the later lookup of
    // Data\Descriptions\Car.xml shows; the empty directory adds nothing, leaving 2 entries.
    ASSERT_TRUE(w.AddFolder(Host("src"), &error)) << error;
    EXPECT_EQ(w.Count(), 2u);
    std::vector<uint8_t> archive;
    ASSERT_TRUE(w.Build(archive));
    WriteFile("out.pak", archive);
    ASSERT_EQ(PackRegistry::Register(ProcessContext().files, "out.pak"), PD_S_OK);
    CPResourceFile f(ProcessContext().files, "Data\\Descriptions\\Car.xml", false);
    ASSERT_EQ(f.Load(), PD_S_OK);
    EXPECT_EQ(Text(f), "<car/>");

    PackWriter clash;
    WriteFile("clash/A.txt", "1");
    WriteFile("clash/a.txt", "2");
    // A.txt and a.txt normalize to the same key, so the folder is refused with an error message; a
    // folder that does not exist fails as well.
    EXPECT_FALSE(clash.AddFolder(Host("clash"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PackWriter().AddFolder(Host("nowhere"), &error));
}

// ---- file finder ---------------------------------------------------------------------

TEST(WildcardTest, MatchesStarAndQuestionMark)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A pattern must cover the whole name: * matches any run including none, ? matches exactly one
    // character, and brackets are literal characters, not sets.
    const Case cases[] = {
        {"*", "", true},
        {"*", "abc", true},
        {"a*", "abc", true},
        {"*c", "abc", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.dds", "sky.dds", true},
        {"*.dds", "sky.dds.bak", false},
        {"s*y*.d?s", "sunny.dds", true},
        {"abc", "abd", false},
        {"", "", true},
        {"", "a", false},
        {"a**b", "ab", true},
        {"[a].x", "[a].x", true},
        {"[a].x", "a.x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(ResourceFileTest, FileFinderFindsTheFirstRegularFile)
{
    WriteFile("data/textures/grass_b.dds", "b");
    WriteFile("data/textures/grass_a.dds", "a");
    // A folder whose name matches the pattern is created too, and FindFirst must skip it.
    std::filesystem::create_directories(Host("data/textures/grass_0.dds"));

    CPFileFinder f(ProcessContext().files, "Data\\Textures\\GRASS*.dds");
    // The pattern's case is ignored, and grass_a.dds is found although it was written after
    // grass_b.dds and the folder grass_0.dds also matches.
    ASSERT_EQ(f.FindFirst(), PD_S_OK);
    EXPECT_EQ(f.GetFileName(), "grass_a.dds");

    CPFileFinder none(ProcessContext().files, "Data\\Textures\\rock*.dds");
    EXPECT_EQ(none.FindFirst(), PD_E_FAIL);
    // A failed search reports an empty name, and a folder that does not exist fails the same way.
    EXPECT_EQ(none.GetFileName(), "");
    CPFileFinder noFolder(ProcessContext().files, "Data\\Nowhere\\*");
    EXPECT_EQ(noFolder.FindFirst(), PD_E_FAIL);
}

} // namespace
