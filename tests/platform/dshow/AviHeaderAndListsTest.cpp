// The AVI reader's main header must hold all 56 bytes of its fields (it may
// hold more), the picture's sides may reach the limit but not pass it, and in
// the movie list only "rec " lists are opened: a list of another kind there
// is passed over with what it holds.
#include "avi_reader.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using dshow_standin::ParseAvi;

namespace {

using Bytes = std::vector<uint8_t>;

size_t At(const Bytes& b, const char* tag)
{
    return static_cast<size_t>(std::search(b.begin(), b.end(), tag, tag + 4) - b.begin());
}

uint32_t Get32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

TEST(AviHeader, TheMainHeaderNeedsAll56BytesAndMayHoldMore)
{
    const Bytes good = gamedata::MakeAvi({4, 4, 24, 2, 40000, false});
    const size_t avih = At(good, "avih");
    ASSERT_EQ(Get32(good, avih + 4), 56u);
    EXPECT_TRUE(ParseAvi(good));
    // One byte short: the last one becomes the pad byte, and every chunk
    // after stays where it was.
    Bytes shorter = good;
    Put32(shorter, avih + 4, 55);
    EXPECT_FALSE(ParseAvi(shorter));
    // Two bytes more, the lists around it grown to match.
    Bytes longer = good;
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(avih + 8 + 56), 2, 0);
    Put32(longer, avih + 4, 58);
    const size_t hdrl = At(longer, "hdrl");
    Put32(longer, hdrl - 4, Get32(longer, hdrl - 4) + 2);
    Put32(longer, 4, Get32(longer, 4) + 2);
    EXPECT_TRUE(ParseAvi(longer));
}

TEST(AviHeader, SidesUpToTheLimitAreTaken)
{
    constexpr uint32_t kMax = dshow_standin::kAviMaxSide;
    const struct {
        uint32_t width, height;
        bool taken;
    } cases[] = {{kMax, 1, true}, {1, kMax, true}, {kMax + 1, 1, false}, {1, kMax + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(ParseAvi(gamedata::MakeAvi({c.width, c.height, 24, 1, 40000, false})).has_value(), c.taken);
    }
}

TEST(AviMovieList, AListOtherThanRecIsPassedOverWithWhatItHolds)
{
    const Bytes good = gamedata::MakeAvi({4, 4, 24, 2, 40000, false});
    ASSERT_TRUE(ParseAvi(good));
    const size_t frame = At(good, "00db");
    const Bytes frameChunk(good.begin() + static_cast<std::ptrdiff_t>(frame),
                           good.begin() + static_cast<std::ptrdiff_t>(frame + 8 + Get32(good, frame + 4)));
    for (const char* type : {"rec ", "junk"}) {
        SCOPED_TRACE(type);
        // A list holding one more frame, first in the movie list.
        Bytes list = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
        Put32(list, 4, static_cast<uint32_t>(4 + frameChunk.size()));
        list.insert(list.end(), type, type + 4);
        list.insert(list.end(), frameChunk.begin(), frameChunk.end());
        Bytes bytes = good;
        const size_t movi = At(bytes, "movi");
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(movi + 4), list.begin(), list.end());
        const uint32_t grown = static_cast<uint32_t>(list.size());
        Put32(bytes, movi - 4, Get32(bytes, movi - 4) + grown);
        Put32(bytes, 4, Get32(bytes, 4) + grown);
        // Counted with the extra frame, the film holds it only when the list
        // is a "rec " list; counted without, only when it is not.
        Bytes counted = bytes;
        Put32(counted, At(counted, "avih") + 8 + 16, 3);
        const bool rec = std::string(type) == "rec ";
        EXPECT_EQ(ParseAvi(counted).has_value(), rec);
        EXPECT_EQ(ParseAvi(bytes).has_value(), !rec);
    }
}

} // namespace
