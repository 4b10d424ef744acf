/*
 * Tests ParseStartList through the same kind of helper. A good text fills packs, fonts, sounds
 * with a mode, scripts with categories and a chunk, and input events. Input events come out
 * ordered by frame, and lines of the same frame keep their listed order. A bad line fails the
 * parse, names its line, and leaves the StartList untouched. An empty text, or a section with
 * nothing under it, parses and lists nothing.
 */
#include "PStartList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Parse(const std::string& text, StartList& out, std::string* error)
{
    TextStop stop;
    const bool read = ParseStartList(text.data(), text.size(), out, stop);
    EXPECT_EQ(read, stop.whole);
    if (!read && error)
        *error = "line " + std::to_string(stop.line) + ": " + stop.why;
    return read;
}

TEST(StartListTest, ReadsEverySection)
{
    // "[Packs]" is accepted as well as lowercase headers, and a space after the comma in " 1" is
    // allowed. The middle script field is split on spaces into categories, and an empty middle
    // field gives no categories.
    const std::string text = "// the demo\n"
                             "[Packs]\ndata\\extra.pak\n"
                             "[fonts]\nsmall\n\nbig\n"
                             "[sounds]\nclick.wav,0\nengine.wav, 1\n"
                             "[scripts]\nmain_menu,main interface,Data\\Scripts\\main.lua\njeep,,jeep.lua\n"
                             "[input]\n30,key,65\n10,move,320.5,-2\n30,press\n31,release,1\n";
    StartList list;
    std::string error;
    ASSERT_TRUE(Parse(text, list, &error)) << error;
    EXPECT_EQ(list.packs, std::vector<std::string>{"data\\extra.pak"});
    EXPECT_EQ(list.fonts, (std::vector<std::string>{"small", "big"}));
    ASSERT_EQ(list.sounds.size(), 2u);
    EXPECT_EQ(list.sounds[1].name, "engine.wav");
    EXPECT_EQ(list.sounds[1].mode, 1);
    ASSERT_EQ(list.scripts.size(), 2u);
    EXPECT_EQ(list.scripts[0].categories, (std::vector<std::string>{"main", "interface"}));
    EXPECT_EQ(list.scripts[0].chunk, "Data\\Scripts\\main.lua");
    EXPECT_TRUE(list.scripts[1].categories.empty());
    // In frame order, lines of one frame as listed.
    ASSERT_EQ(list.input.size(), 4u);
    // The frame-10 move comes first even though it is listed after the frame-30 key.
    EXPECT_EQ(list.input[0].kind, StartInput::kMove);
    EXPECT_FLOAT_EQ(list.input[0].x, 320.5f);
    EXPECT_FLOAT_EQ(list.input[0].y, -2.0f);
    EXPECT_EQ(list.input[1].kind, StartInput::kKey);
    EXPECT_EQ(list.input[1].value, 65);
    EXPECT_EQ(list.input[2].kind, StartInput::kPress);
    // A press written with no value reads as 0.
    EXPECT_EQ(list.input[2].value, 0);
    EXPECT_EQ(list.input[3].kind, StartInput::kRelease);
    EXPECT_EQ(list.input[3].value, 1);
}

TEST(StartListTest, ABadLineIsNamedAndChangesNothing)
{
    struct Case {
        const char* text;
        const char* line; // what the message begins with
    };
    // Refused: parent, absolute and drive paths in packs, a folder in a font name, a missing sound
    // mode, a mode of 2 or one with trailing text, and a script without a chunk. A repeated or
    // empty script name is refused. So are a negative frame, key 256, a move lacking y or with nan
    // or 1e30, press 3, an unknown kind and an oversized frame. The lines of a block comment still
    // count.
    const Case cases[] = {
        {"small\n", "line 1:"},
        {"[fonts]\nsmall\n[music]\n", "line 3: unknown section"},
        {"[packs]\n\n..\\outside.pak\n", "line 3:"},
        {"[packs]\n/etc/passwd\n", "line 2:"},
        {"[packs]\nc:\\game.pak\n", "line 2:"},
        {"[fonts]\ndata\\small\n", "line 2:"},
        {"[sounds]\nclick.wav\n", "line 2:"},
        {"[sounds]\nclick.wav,2\n", "line 2:"},
        {"[sounds]\nclick.wav,1x\n", "line 2:"},
        {"[scripts]\nmain,main\n", "line 2:"},
        {"[scripts]\nmain,,a.lua\nmain,,b.lua\n", "line 3: the script main is listed twice"},
        {"[scripts]\n,,a.lua\n", "line 2:"},
        {"[input]\n-1,key,65\n", "line 2:"},
        {"[input]\n5,key,256\n", "line 2:"},
        {"[input]\n5,move,1\n", "line 2:"},
        {"[input]\n5,move,nan,1\n", "line 2:"},
        {"[input]\n5,move,1e30,1\n", "line 2:"},
        {"[input]\n5,press,3\n", "line 2:"},
        {"[input]\n5,jump\n", "line 2:"},
        {"[input]\n99999999999,key,1\n", "line 2:"},
        {"/* a\ncomment */\n[input]\n5,key\n", "line 4:"},
    };
    for (const Case& c : cases) {
        StartList list;
        // A planted font that must survive each failed parse.
        list.fonts = {"kept"};
        std::string error;
        EXPECT_FALSE(Parse(c.text, list, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " gave " << error;
        EXPECT_EQ(list.fonts, std::vector<std::string>{"kept"}) << c.text;
    }
}

TEST(StartListTest, AnEmptyListStartsNothing)
{
    StartList list;
    std::string error;
    // Unlike a shop file, an empty start list is accepted.
    ASSERT_TRUE(Parse("", list, &error));
    ASSERT_TRUE(Parse("// nothing\n[scripts]\n", list, &error));
    EXPECT_TRUE(list.scripts.empty());
}

} // namespace
