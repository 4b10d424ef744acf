#include "PPixelColour.h"
#include "PRacePicture.h"

#include <gtest/gtest.h>

// Each channel is widened so that its full value reads as 255 and its half
// as the matching 8-bit level, the 6-bit green included.
TEST(PixelColour, WidensEachChannelToEightBits)
{
    struct Case {
        uint32_t pixel;
        bool r5g6b5;
        PixelColour colour;
    };
    const Case cases[] = {
        {0xFFFF, true, {255, 255, 255}},   {0x07E0, true, {0, 255, 0}}, // green alone, at its top
        {0x0400, true, {0, 129, 0}},                                    // green 32 of 63
        {0x0020, true, {0, 4, 0}},                                      // green 1 of 63
        {0xF800, true, {255, 0, 0}},       {0x001F, true, {0, 0, 255}},
        {0x8410, true, {131, 129, 131}},   {0x00123456, false, {0x12, 0x34, 0x56}},
        {0xFF0000FF, false, {0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        const PixelColour got = ColourOfPixel(c.pixel, c.r5g6b5);
        EXPECT_EQ(got.r, c.colour.r);
        EXPECT_EQ(got.g, c.colour.g);
        EXPECT_EQ(got.b, c.colour.b);
    }
}

// The race picture spans the track wherever it lies, and is never narrower
// than its key.
TEST(RacePicture, WidthSpansTheTrackWhereverItLies)
{
    struct Case {
        float minX, maxX, width;
    };
    const Case cases[] = {
        {-200.0f, 200.0f, 620.0f},    {-400.0f, 400.0f, 840.0f},  {1000.0f, 1700.0f, 740.0f},
        {-1700.0f, -1000.0f, 740.0f}, {5000.0f, 5010.0f, 620.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minX);
        EXPECT_EQ(RacePictureWidth(c.minX, c.maxX, 20.0f), c.width);
    }
}
