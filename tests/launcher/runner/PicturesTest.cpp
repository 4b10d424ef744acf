#include "PPixelColour.h"
#include "PRacePicture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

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

// A race of known trails far from the origin: every point of the picture
// inside it, the racing cars keyed by their places and the traffic without
// one, each trail drawn with the player's on top and thinnest.
TEST(RacePicture, KeysEveryTrailInsideThePicture)
{
    RaceTrails t;
    t.track = {{1000, 500}, {1700, 500}, {1700, 900}, {1000, 900}};
    t.gates = {{1350, 500}, {1750, 950}}; // one beyond the track
    t.cars["player"] = {{1000, 500}, {1690, 510}};
    t.cars["car1"] = {{1000, 500}, {1650, 520}};
    t.cars["car2"] = {{1000, 500}, {1700, 890}};
    t.cars["car6"] = {{1200, 900}, {1100, 880}}; // traffic
    t.cars["car7"] = {{1300, 900}, {1250, 880}};
    t.order = {"car2", "player", "car1"};
    t.handedOut = 1;
    const std::string svg = RacePictureSvg(t);

    std::smatch size;
    ASSERT_TRUE(
        std::regex_search(svg, size, std::regex("<svg [^>]*width=\"([0-9.]+)\" height=\"([0-9.]+)\"")));
    const float width = std::stof(size[1]), height = std::stof(size[2]);
    EXPECT_EQ(width, 790.0f);
    const std::regex points("points=\"([^\"]*)\""), point("(-?[0-9.]+),(-?[0-9.]+)");
    size_t lines = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), points); it != std::sregex_iterator(); ++it) {
        ++lines;
        const std::string list = (*it)[1];
        for (auto p = std::sregex_iterator(list.begin(), list.end(), point); p != std::sregex_iterator();
             ++p) {
            const float x = std::stof((*p)[1]), y = std::stof((*p)[2]);
            EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << (*p)[0];
        }
    }
    EXPECT_EQ(lines, 1u + 5u) << "the track and every car's trail";
    const std::regex circle("cx=\"(-?[0-9.]+)\" cy=\"(-?[0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it) {
        const float x = std::stof((*it)[1]), y = std::stof((*it)[2]);
        EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << (*it)[0];
    }

    for (const char* key :
         {">1st* car2<", ">2nd player (the player's car)<", ">3rd car1<", ">traffic car6<", ">traffic car7<"})
        EXPECT_NE(svg.find(key), std::string::npos) << key << "\n" << svg;
    // The trails painted lowest first: the key's last car at the bottom and
    // widest, the player's last and thinnest.
    std::vector<std::pair<std::string, float>> painted;
    const std::regex trail(
        "<g data-car=\"(\\w+)\"><polyline fill=\"none\" stroke=\"#\\w+\" stroke-width=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), trail); it != std::sregex_iterator(); ++it)
        painted.emplace_back((*it)[1], std::stof((*it)[2]));
    EXPECT_EQ(painted,
              (std::vector<std::pair<std::string, float>>{
                  {"car7", 7.5f}, {"car6", 6.0f}, {"car1", 4.5f}, {"car2", 3.0f}, {"player", 1.5f}}));
}

// The cars the race placed lead in their places; the others follow by the
// distance they drove, the farthest first, equals in the order given.
TEST(RacePicture, OrderPutsTheUnplacedByDistanceDriven)
{
    EXPECT_EQ(RaceOrder({"car3"}, {{10, "car1"}, {30, "car2"}, {10, "car4"}, {-1, "player"}}),
              (std::vector<std::string>{"car3", "car2", "car1", "car4", "player"}));
    EXPECT_EQ(RaceOrder({}, {{-5, "car1"}, {0, "car2"}}), (std::vector<std::string>{"car2", "car1"}));
    EXPECT_EQ(RaceOrder({"player", "car1"}, {}), (std::vector<std::string>{"player", "car1"}));
}
