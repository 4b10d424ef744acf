// The race picture's key and the dots its trails end in: each key line one
// row below the one before, and each dot wider than its trail.
#include "PRacePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

RaceTrails FourCars()
{
    RaceTrails t;
    t.track = {{0, 0}, {400, 0}, {400, 300}, {0, 300}};
    t.cars["player"] = {{0, 0}, {390, 10}};
    t.cars["car1"] = {{0, 0}, {350, 20}};
    t.cars["car2"] = {{0, 0}, {300, 290}};
    t.cars["car6"] = {{200, 300}, {100, 280}}; // traffic
    t.order = {"car2", "player", "car1"};
    return t;
}

TEST(RacePictureKey, EveryLineOfTheKeyIsOneRowBelowTheLastAndInsideThePicture)
{
    const std::string svg = RacePictureSvg(FourCars());
    std::smatch size;
    ASSERT_TRUE(std::regex_search(svg, size, std::regex("<svg [^>]*height=\"([0-9.]+)\"")));
    const float height = std::stof(size[1]);
    // The key's lines are the texts at x 10 and 40: two lines of words, the
    // track's line, the places' heading, then one line per car.
    std::vector<float> rows;
    const std::regex text("<text x=\"(10|40)\" y=\"([0-9.-]+)\">");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
        rows.push_back(std::stof((*it)[2]));
    ASSERT_EQ(rows.size(), 4u + 4u);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_FLOAT_EQ(rows[i] - rows[i - 1], 18.0f) << i;
    EXPECT_LE(rows.back(), height);
}

TEST(RacePictureKey, EachTrailEndsInADotHalfItsWidthAndMoreAcross)
{
    const std::string svg = RacePictureSvg(FourCars());
    const std::regex car(
        "<g data-car=\"(\\w+)\"><polyline [^>]*stroke-width=\"([0-9.]+)\"[^>]*/>\\s*<circle r=\"([0-9.]+)\"");
    size_t cars = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), car); it != std::sregex_iterator(); ++it) {
        ++cars;
        const float width = std::stof((*it)[2]), radius = std::stof((*it)[3]);
        // Written to one decimal.
        EXPECT_NEAR(radius, std::max(3.0f, width / 2 + 1.5f), 0.051f) << (*it)[1];
    }
    EXPECT_EQ(cars, 4u);
}

// What the key names shows in the picture: the gates painted over every
// trail, and each car's key line as wide as its trail, however wide.
TEST(RacePictureKey, TheGatesLieOverTheTrailsAndTheKeyLinesAreTheTrailsWidths)
{
    RaceTrails t = FourCars();
    t.gates = {{200, 0}, {400, 150}};
    for (int k = 3; k <= 5; ++k)
        t.order.push_back("car" + std::to_string(k)), t.cars["car" + std::to_string(k)] = {{0, 0}, {10, 10}};
    const std::string svg = RacePictureSvg(t);
    const size_t lastTrail = svg.rfind("<g data-car=");
    size_t gates = 0;
    for (size_t at = svg.find("<circle r=\"4\" fill=\"#2a7\""); at != std::string::npos;
         at = svg.find("<circle r=\"4\" fill=\"#2a7\"", at + 1)) {
        EXPECT_GT(at, lastTrail) << "a gate under a trail";
        ++gates;
    }
    EXPECT_EQ(gates, 2u + 1u) << "the two gates and the key's";
    // The key's gate stands in its row, level with the track's sample.
    std::smatch track, gate;
    ASSERT_TRUE(std::regex_search(svg, track,
                                  std::regex("d=\"M10 ([0-9.]+)h24\"/><text x=\"40\" y=\"[0-9.]+\">track<")));
    ASSERT_TRUE(std::regex_search(svg, gate, std::regex("cx=\"130\" cy=\"([0-9.]+)\"/><text x=\"140\"")));
    EXPECT_EQ(track[1], gate[1]);

    std::map<std::string, std::string> trails, keys;
    const std::regex trail("<g data-car=\"(\\w+)\"><polyline [^>]*stroke-width=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), trail); it != std::sregex_iterator(); ++it)
        trails[(*it)[1]] = (*it)[2];
    const std::regex key(
        "<path stroke=\"#\\w+\" stroke-width=\"([0-9.]+)\" d=\"[^\"]*\"/><text [^>]*>\\w+\\*? "
        "(\\w+)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), key); it != std::sregex_iterator(); ++it)
        keys[(*it)[2]] = (*it)[1];
    EXPECT_EQ(trails.size(), 7u);
    EXPECT_EQ(keys, trails);
    EXPECT_EQ(trails["car6"], "10.5") << "wider than the old cap of 8";
}

// Each car's trail in a colour of its own, the player's black, and the key's
// line for the car in the same colour; eight opponents still differ.
TEST(RacePictureKey, EachCarHasAColourOfItsOwnInTheTrailAndTheKey)
{
    for (const size_t opponents : {3u, 8u}) {
        SCOPED_TRACE(opponents);
        RaceTrails t;
        t.track = {{0, 0}, {400, 0}, {400, 300}, {0, 300}};
        t.cars["player"] = {{0, 0}, {390, 10}};
        t.order = {"player"};
        for (size_t k = 1; k <= opponents; ++k) {
            const std::string name = "car" + std::to_string(k);
            t.cars[name] = {{0, 0}, {10.0f * static_cast<float>(k), 20}};
            t.order.push_back(name);
        }
        const std::string svg = RacePictureSvg(t);
        std::map<std::string, std::string> trail;
        const std::regex car("<g data-car=\"(\\w+)\"><polyline [^>]*stroke=\"(#[0-9a-f]+)\"");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), car); it != std::sregex_iterator(); ++it)
            trail[(*it)[1]] = (*it)[2];
        ASSERT_EQ(trail.size(), opponents + 1);
        EXPECT_EQ(trail["player"], "#000");
        std::set<std::string> colours;
        for (const auto& [name, colour] : trail)
            colours.insert(colour);
        EXPECT_EQ(colours.size(), trail.size()) << "two cars share a colour";
        const std::regex key("<path stroke=\"(#[0-9a-f]+)\"[^>]*/><text x=\"40\" [^>]*>"
                             "(?:1st|2nd|3rd|[0-9]+th|traffic)\\*? (\\w+)");
        size_t keyed = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), key); it != std::sregex_iterator();
             ++it) {
            ++keyed;
            EXPECT_EQ((*it)[1], trail[(*it)[2]]) << (*it)[2];
        }
        EXPECT_EQ(keyed, opponents + 1);
    }
}

} // namespace
