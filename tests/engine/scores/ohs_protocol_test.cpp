// The score protocol: the request block and its cipher, the reply reader, the
// player's position and the date text.
#include "ohs_fixtures.h"
#include "ohs_protocol.h"
#include "test_support.h"

#include <cmath>
#include <tuple>

using namespace engine;
using enginetest::hexBytes;

namespace {

std::vector<uint8_t> sampleReply()
{
    return scoreserver::encodeTables(ohstest::sampleTables(""));
}

void putName(std::vector<uint8_t>& reply, int table, int row, std::string_view name)
{
    uint8_t* p = reply.data() + table * kScoreTableBytes + 2 + row * kScoreRowBytes;
    std::fill(p, p + kScoreNameBytes, 0);
    std::copy(name.begin(), name.end(), p);
}

} // namespace

TEST(ScoreCipher, MatchesTheStandardVectorInBothHalves)
{
    ScoreKey key;
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(i);
    RequestBlock block;
    const auto plain = hexBytes("00112233445566778899aabbccddeeff");
    std::copy(plain.begin(), plain.end(), block.begin());
    std::copy(plain.begin(), plain.end(), block.begin() + 16);

    const auto enciphered = encipherRequestBlock(block, key);
    ASSERT_TRUE(enciphered);
    // Each half on its own: equal halves give equal cipher text.
    EXPECT_EQ(hexText(*enciphered), "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(ScoreRequestBlock, Fields)
{
    struct Case {
        ScoreSubmission in;
        const char* hex;
    } cases[] = {
        // 83.25 s: whole seconds 83 and a quarter as 2^30.
        {{"Ann", 3, 83.25, 7}, "312e3032303041 6e6e000000000000000000000000 03 00000053 40000000 0007"},
        // Exactly 15 bytes fill the field with no terminator; longer names are cut.
        {{"ABCDEFGHIJKLMNO", 0, 1, 0},
         "312e303230304142434445464748494a4b4c4d4e4f 00 00000001 00000000 0000"},
        {{"ABCDEFGHIJKLMNOPQR", 0, 1, 0},
         "312e303230304142434445464748494a4b4c4d4e4f 00 00000001 00000000 0000"},
        // The car's low byte; the fraction rounded to the nearest 1/2^32 and
        // kept to its low 32 bits.
        {{"x", 300, 0.5, 23}, "312e3032303078 0000000000000000000000000000 2c 00000000 80000000 0017"},
        {{"x", 1, 2 - 1e-12, 1}, "312e3032303078 0000000000000000000000000000 01 00000001 00000000 0001"},
        // Times from 0 up to below 2^32; anything else is no time.
        {{"x", 1, 4294967295.5, 1}, "312e3032303078 0000000000000000000000000000 01 ffffffff 80000000 0001"},
        {{"x", 1, 4294967296.0, 1}, "312e3032303078 0000000000000000000000000000 01 00000000 00000000 0001"},
        {{"x", 1, 5e9, 1}, "312e3032303078 0000000000000000000000000000 01 00000000 00000000 0001"},
        {{"x", 1, -0.5, 1}, "312e3032303078 0000000000000000000000000000 01 00000000 00000000 0001"},
    };
    for (const auto& c : cases) {
        const RequestBlock block = buildRequestBlock(c.in);
        EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), hexBytes(c.hex)) << c.in.name;
    }
}

// The service reads back what the client writes: every field at its bounds,
// the name up to its first zero byte.
TEST(ScoreRequestBlock, ReadsBackWhatItWrites)
{
    const struct {
        const char* hex;
        const char* name;
        int car;
        uint32_t seconds, fraction;
        int table;
    } cases[] = {
        {"312e3032303041 6e6e000000000000000000000000 03 00000053 40000000 0007", "Ann", 3, 83, 0x40000000,
         7},
        // 15 bytes fill the field; the largest of every number.
        {"312e303230304142434445464748494a4b4c4d4e4f ff ffffffff ffffffff ffff", "ABCDEFGHIJKLMNO", 255,
         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF},
        {"312e3032303078 0000000000000000000000000000 00 00000000 00000001 0000", "x", 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = hexBytes(c.hex);
        RequestBlock block{};
        ASSERT_EQ(bytes.size(), block.size());
        std::copy(bytes.begin(), bytes.end(), block.begin());
        std::string problem;
        const auto r = parseRequestBlock(block, problem);
        ASSERT_TRUE(r) << c.hex << ": " << problem;
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->car, c.car);
        EXPECT_EQ(r->seconds, c.seconds);
        EXPECT_EQ(r->fraction, c.fraction);
        EXPECT_EQ(r->table, c.table);
        EXPECT_EQ(problem, "");
    }
    std::string problem;
    const auto r = parseRequestBlock(buildRequestBlock({"Bo", 2, 61.5, 23}), problem);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::tie(r->name, r->car, r->seconds, r->fraction, r->table),
              std::make_tuple(std::string("Bo"), 2, 61u, 0x80000000u, 23));
}

TEST(ScoreRequestBlock, RefusesWhatNoClientWrites)
{
    const struct {
        const char* hex;
        const char* problem;
    } cases[] = {
        // The version's last byte off (a block under another key reads as noise).
        {"312e3032303141 6e6e000000000000000000000000 03 00000053 40000000 0007", "wrong version (or key)"},
        {"322e3032303041 6e6e000000000000000000000000 03 00000053 40000000 0007", "wrong version (or key)"},
        {"312e3032303000 0000000000000000000000000000 03 00000053 40000000 0007", "empty name"},
        // A zero first byte ends the name there, whatever follows.
        {"312e3032303000 4100000000000000000000000000 03 00000053 40000000 0007", "empty name"},
        // A byte other than zero after the name: in the field's last byte, or right
        // after the zero that ends the name.
        {"312e3032303041 6e6e000000000000000000000001 03 00000053 40000000 0007",
         "name not padded with zero bytes"},
        {"312e3032303041 6e6e004100000000000000000000 03 00000053 40000000 0007",
         "name not padded with zero bytes"},
    };
    for (const auto& c : cases) {
        const auto bytes = hexBytes(c.hex);
        RequestBlock block{};
        ASSERT_EQ(bytes.size(), block.size()) << c.hex;
        std::copy(bytes.begin(), bytes.end(), block.begin());
        std::string problem;
        EXPECT_FALSE(parseRequestBlock(block, problem)) << c.hex;
        EXPECT_EQ(problem, c.problem) << c.hex;
    }
}

TEST(ScoreReply, ReadsEveryField)
{
    auto reply = sampleReply();
    // Rows past the count are read too.
    putName(reply, 7, 20, "ghost");
    const auto tables = parseScoreReply(reply);
    ASSERT_TRUE(tables);

    EXPECT_EQ(tables->counts[0], 2);
    EXPECT_EQ(tables->counts[7], 3);
    EXPECT_EQ(tables->counts[1], 0);
    const ScoreRow& a = tables->rows[7][0];
    EXPECT_EQ(a.nameText(), "a");
    EXPECT_EQ(a.car, 3);
    EXPECT_EQ(a.time, 83.25);
    EXPECT_EQ(a.year, 2010);
    EXPECT_EQ(a.month, 3);
    EXPECT_EQ(a.day, 7);
    EXPECT_EQ(tables->rows[0][1].time, 61.5);
    EXPECT_EQ(tables->rows[23][0].car, 255);
    EXPECT_EQ(tables->rows[7][20].nameText(), "ghost");

    // A name of 15 bytes has no terminator in the reply and keeps all 15.
    putName(reply, 0, 0, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(parseScoreReply(reply)->rows[0][0].nameText(), "ABCDEFGHIJKLMNO");
}

TEST(ScoreReply, RefusesWrongLengthsAndRowCounts)
{
    auto reply = sampleReply();
    ASSERT_EQ(reply.size(), 16848u);
    for (std::size_t size : {std::size_t{0}, std::size_t{16847}, std::size_t{16849}}) {
        auto resized = reply;
        resized.resize(size);
        EXPECT_FALSE(parseScoreReply(resized)) << size;
    }
    // A count of 25 is the most a table holds; 26 refuses the whole reply,
    // also when it is the last table.
    const std::tuple<int, int, bool> counts[] = {
        {5, 25, true}, {5, 26, false}, {23, 26, false}, {0, 0xFFFF, false}};
    for (auto [table, count, ok] : counts) {
        auto bad = reply;
        bad[table * kScoreTableBytes] = static_cast<uint8_t>(count >> 8);
        bad[table * kScoreTableBytes + 1] = static_cast<uint8_t>(count);
        EXPECT_EQ(parseScoreReply(bad).has_value(), ok) << table << " " << count;
    }
}

TEST(ScoreReply, PlayerPosition)
{
    auto reply = sampleReply();
    putName(reply, 7, 2, "a");                // a second row of "a": the later one wins
    putName(reply, 7, 24, "ABCDEFGHIJKLMNO"); // past the count
    const auto tables = parseScoreReply(reply);
    ASSERT_TRUE(tables);
    struct Case {
        int table;
        const char* player;
        int position;
    } cases[] = {
        {7, "a", 2},
        {7, "b", 1},
        {7, "nobody", -1},
        {0, "a", -1},  // another table
        {24, "a", -1}, // no table
        {-1, "a", -1},
        {7, "ABCDEFGHIJKLMNO", 24},      // rows past the count take part
        {7, "ABCDEFGHIJKLMNOPQRST", 24}, // a longer name by its first 15 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(scorePosition(*tables, c.table, c.player), c.position) << c.table << " " << c.player;
}

TEST(ScoreTexts, Dates)
{
    ScoreRow r;
    r.year = 2010;
    r.month = 3;
    r.day = 7;
    EXPECT_EQ(scoreDateText(r), "2010-03-07");
    r.year = 12345;
    r.month = 255;
    r.day = 100;
    EXPECT_EQ(scoreDateText(r), "2345-55-00");
}

TEST(ScoreSettings, KeyText)
{
    EXPECT_EQ(parseScoreKey("000102030405060708090a0b0c0d0e0F\n"),
              engine::ScoreKey({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(parseScoreKey(" \t\r\n000102030405060708090a0b0c0d0e0f"),
              engine::ScoreKey({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    for (const char* bad :
         {"", "000102030405060708090a0b0c0d0e", "000102030405060708090a0b0c0d0e0f00",
          "000102030405060708090a0b0c0d0e0g", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"})
        EXPECT_FALSE(parseScoreKey(bad)) << bad;
}
