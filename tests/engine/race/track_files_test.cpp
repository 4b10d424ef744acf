// The readers of the track files and the driver profiles: whole files or
// nothing, gate indices inside the file, the number formats.
#include "byte_io.h"
#include "demodata.h"
#include "test_support.h"
#include "track_files.h"

#include <cmath>
#include <functional>

using namespace enginetest;

namespace {

// A small track: two walls, a post, three gates in a loop (start gate 1, a
// gate without links would be allowed), start records both ways, and a
// traffic loop of two nodes.
demodata::TrackLayout smallLayout()
{
    demodata::TrackLayout t;
    t.walls = {{{{100, 100}, {900, 100}}}, {{{100, 300}, {900, 300}}}};
    t.posts = {{500, 310}};
    t.forward = {{0, {200, 200}, 0}, {1, {150, 200}, 0}};
    t.reversed = {{0, {800, 200}, 3.14159265}};
    t.gates = {{{{300, 100}, {300, 300}}}, {{{500, 300}, {500, 100}}}, {{{700, 100}, {700, 300}}}};
    t.startGate = 1;
    t.links = {{1}, {2}, {0}};
    t.trafficNodes = {{300, 150}, {700, 150}};
    t.trafficLinks = {{1}, {0}};
    return t;
}

} // namespace

TEST(TrackFiles, WholeFilesParseAndEveryShorterPrefixIsRefused)
{
    const auto t = smallLayout();
    const auto profiles = demodata::encodeAiProfiles(demodata::demoProfiles());
    struct Reader {
        const char* name;
        std::vector<uint8_t> bytes;
        std::function<bool(std::span<const uint8_t>)> parses;
    };
    const Reader readers[] = {
        {".col", demodata::encodeCol(t), [](auto b) { return engine::parseColFile(b).has_value(); }},
        {".ai", demodata::encodeAi(t), [](auto b) { return engine::parseAiFile(b).has_value(); }},
        {".trf", demodata::encodeTrf(t), [](auto b) { return engine::parseTrafficFile(b).has_value(); }},
        {"ai.pro", profiles, [](auto b) { return engine::parseAiProfiles(b).has_value(); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.parses(r.bytes));
        for (std::size_t n = 0; n < r.bytes.size(); ++n)
            EXPECT_FALSE(r.parses(std::span(r.bytes).first(n))) << n << " bytes";
    }
}

TEST(TrackFiles, WhatTheFilesHold)
{
    const auto t = smallLayout();
    const auto col = engine::parseColFile(demodata::encodeCol(t));
    ASSERT_TRUE(col);
    ASSERT_EQ(col->walls.size(), 2u);
    EXPECT_EQ(col->walls[1], (std::array<uint32_t, 4>{100, 300, 900, 300}));
    ASSERT_EQ(col->posts.size(), 1u);
    EXPECT_EQ(col->posts[0], (std::array<uint32_t, 2>{500, 310}));

    const auto ai = engine::parseAiFile(demodata::encodeAi(t));
    ASSERT_TRUE(ai);
    ASSERT_EQ(ai->forwardStarts.size(), 2u);
    EXPECT_EQ(ai->forwardStarts[1].slot, 1);
    EXPECT_EQ(ai->forwardStarts[1].x, 150u);
    ASSERT_EQ(ai->reversedStarts.size(), 1u);
    ASSERT_EQ(ai->gates.size(), 3u);
    EXPECT_EQ(ai->gates[1], (std::array<uint32_t, 4>{500, 300, 500, 100}));
    EXPECT_EQ(ai->startGate, 1);
    EXPECT_EQ(ai->links, (std::vector<std::vector<uint16_t>>{{1}, {2}, {0}}));

    const auto trf = engine::parseTrafficFile(demodata::encodeTrf(t));
    ASSERT_TRUE(trf);
    EXPECT_EQ(trf->nodes.size(), 2u);
    EXPECT_EQ(trf->links, (std::vector<std::vector<uint16_t>>{{1}, {0}}));
}

TEST(TrackFiles, CountsSkipZeroWidthBytesAndTakeUpToFourBytes)
{
    // .col counts: no walls written as "00 01 00" (a skipped zero, then
    // width 1), posts as a 2-byte count of 1.
    const auto col = engine::parseColFile(hexBytes("00 01 00  02 00 01  000064 0000c8"));
    ASSERT_TRUE(col);
    EXPECT_TRUE(col->walls.empty());
    ASSERT_EQ(col->posts.size(), 1u);
    EXPECT_EQ(col->posts[0], (std::array<uint32_t, 2>{100, 200}));
    // A width above 4 is no count.
    EXPECT_FALSE(engine::parseColFile(hexBytes("05 00 00 00 00 00  01 00")));
}

TEST(TrackFiles, GateIndicesMustNameGatesOfTheFile)
{
    auto t = smallLayout();
    EXPECT_TRUE(engine::parseAiFile(demodata::encodeAi(t)));
    // A gate without links is allowed; the drivers keep such a gate.
    t.links[2] = {};
    EXPECT_TRUE(engine::parseAiFile(demodata::encodeAi(t)));
    for (auto change : std::vector<std::function<void(demodata::TrackLayout&)>>{
             [](auto& l) { l.startGate = 3; },
             [](auto& l) { l.links[0] = {3}; },
             [](auto& l) {
                 l.links[1] = {0, 65535};
             },
         }) {
        auto broken = smallLayout();
        change(broken);
        EXPECT_FALSE(engine::parseAiFile(demodata::encodeAi(broken)));
    }
}

TEST(TrackFiles, ProfileValuesAreFixedPointExceptTheTwoDistances)
{
    // One profile: values 1..16 stored as k * 65536 + 32768 (k + 0.5), but 13
    // and 14 stored as 65536 - 400 and 65536 + 400; then a negative value 1.
    std::vector<uint8_t> bytes;
    engine::writeBigEndian(bytes, 2, 2);
    for (int k = 1; k <= 16; ++k) {
        const int32_t v = k == 13 ? 65136 : k == 14 ? 65936 : k * 65536 + 32768;
        engine::writeBigEndian(bytes, static_cast<uint32_t>(v), 4);
    }
    engine::writeBigEndian(bytes, static_cast<uint32_t>(-98304), 4); // -1.5
    for (int k = 2; k <= 16; ++k)
        engine::writeBigEndian(bytes, 0, 4);
    const auto profiles = engine::parseAiProfiles(bytes);
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 2u);
    const auto& v = (*profiles)[0].values;
    for (int k = 1; k <= 16; ++k) {
        const double expected = k == 13 ? -400 : k == 14 ? 400 : k + 0.5;
        EXPECT_EQ(v[static_cast<std::size_t>(k - 1)], expected) << "value " << k;
    }
    EXPECT_EQ((*profiles)[1].values[0], -1.5);
    EXPECT_EQ((*profiles)[1].values[12], -65536);
}

TEST(TrackFiles, StartHeadingFromHundredthsOfADegree)
{
    struct Case {
        uint16_t angle;
        double heading;
    } cases[] = {{0, engine::kPi},
                 {18000, 0},
                 {9000, engine::kPi / 2},
                 {27000, -engine::kPi / 2},
                 {4500, 0.75 * engine::kPi}};
    for (const auto& c : cases) {
        engine::StartRecord r;
        r.angle = c.angle;
        EXPECT_DOUBLE_EQ(r.heading(), c.heading) << c.angle;
    }
}
