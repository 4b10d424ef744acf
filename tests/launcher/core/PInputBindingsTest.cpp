/*
 * Exercises the key-name table and the action bindings read from text whose lines hold four
 * semicolon-separated fields: action, caption, key and numeric flag. Reading fills an action list
 * in line order, a per-action map reached through FindAction, a scan-code table and a numeric-code
 * table. The tables hold the action's id in nameText, while FindAction's entries hold its caption.
 * Files load through the process's GameFiles, with damaged lines left out and named once per file
 * through FileRefusals. SetAction, FormatActions, SaveActions and UpdateActions change the
 * bindings and write them back, and a reload must give the same text.
 */
#include "PInputBindings.h"
#include "PFileRefusals.h"
#include "PKeyNames.h"
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PResourceTestUtil.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <regex>

namespace {

// The defined scan codes, in the form the key table is documented in.
const char* const kDefinedKeys =
    R"k(01 "Esc", 02 "1", 03 "2", 04 "3", 05 "4", 06 "5", 07 "6", 08 "7", 09 "8", 0A "9", 0B "0", 0C "-", )k"
    R"k(0D "=", 0E "Backspace", 0F "Tab", 10 "Q", 11 "W", 12 "E", 13 "R", 14 "T", 15 "Y", 16 "U", 17 "I", )k"
    R"k(18 "O", 19 "P", 1A "[", 1B "]", 1C "Enter", 1D "LCtrl", 1E "A", 1F "S", 20 "D", 21 "F", 22 "G", )k"
    R"k(23 "H", 24 "J", 25 "K", 26 "L", 27 ";", 28 "'", 29 "`", 2A "LShift", 2B "\", 2C "Z", 2D "X", )k"
    R"k(2E "C", 2F "V", 30 "B", 31 "N", 32 "M", 33 ",", 34 ".", 35 "/", 36 "RShift", 37 "*", 38 "LAlt", )k"
    R"k(39 "Space", 3A "CapsLock", 3B "F1", 3C "F2", 3D "F3", 3E "F4", 3F "F5", 40 "F6", 41 "F7", 42 "F8", )k"
    R"k(43 "F9", 44 "F10", 45 "NumLock", 46 "ScrollLock", 47 "NumPad 7", 48 "NumPad 8", 49 "NumPad 9", )k"
    R"k(4A "NumPad -", 4B "NumPad 4", 4C "NumPad 5", 4D "NumPad 6", 4E "NumPad +", 4F "NumPad 1", )k"
    R"k(50 "NumPad 2", 51 "NumPad 3", 52 "NumPad 0", 53 "NumPad .", 57 "F11", 58 "F12", 64 "F13", 65 "F14", )k"
    R"k(66 "F15", 70 "Kana", 79 "Convert", 7B "NoConvert", 7D "Yen", 8D "Numpad =", 90 "CircumFlex", )k"
    R"k(91 "@", 92 ":", 93 "_", 94 "Kanji", 95 "Stop", 96 "Ax", 97 "Unlabeled", 9C "NumPad Enter", )k"
    R"k(9D "RCtrl", B3 "Numpad ,", B5 "Numpad /", B7 "SysRq", B8 "RAlt", C5 "Pause", C7 "Home", C8 "Up", )k"
    R"k(C9 "PgUp", CB "Left", CD "Right", CF "End", D0 "Down", D1 "PgDn", D2 "Ins", D3 "Del")k";

TEST(KeyNameTableTest, HoldsTheDefinedNamesAndUndefinedKeyElsewhere)
{
    // Every code below kCount starts as "undefined key" and the entries of kDefinedKeys overwrite
    // theirs, so any code the table leaves out must give that name.
    std::string expected[KeyNameTable::kCount];
    for (auto& e : expected)
        e = "undefined key";
    // Matches one entry: two upper-case hex digits, a space, then the shortest quoted name
    // followed by a comma and space or by the end. For example, 0C "-" gives code 12 and name "-",
    // and 2B "\" keeps its backslash because the raw string has no escapes.
    const std::regex entry(R"re(([0-9A-F]{2}) "(.*?)"(?:, |$))re");
    int defined = 0;
    const std::string all = kDefinedKeys;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), entry); it != std::sregex_iterator(); ++it) {
        // Base 16 turns the captured digits into the index, so "3A" fills slot 58.
        expected[std::stoi((*it)[1].str(), nullptr, 16)] = (*it)[2].str();
        ++defined;
    }
    // Guards the parse itself: a name that broke the pattern would drop an entry, and the count
    // would fall short.
    ASSERT_EQ(defined, 118);

    int named = 0;
    for (int code = 0; code < KeyNameTable::kCount; ++code) {
        EXPECT_EQ(KeyNameTable::Name(code), expected[code]) << std::hex << code;
        // Adds 1 for each code whose name differs from kUndefined, so gaps inside the table, code
        // 0 among them, are not counted.
        named += KeyNameTable::Name(code) != KeyNameTable::kUndefined;
    }
    EXPECT_EQ(named, 118);
    EXPECT_EQ(KeyNameTable::Name(0), "undefined key");
    // Past the table's last code and below zero, Name gives an empty string rather than the name
    // used for gaps inside the table.
    EXPECT_EQ(KeyNameTable::Name(0xD4), "");
    EXPECT_EQ(KeyNameTable::Name(-1), "");

    // Find compares whole names exactly. The table spells the slash key "Numpad /" with a
    // lower-case p, so "NumPad /" fails, and the undefined-key name finds code 0.
    EXPECT_EQ(KeyNameTable::Find("Space"), 0x39);
    EXPECT_EQ(KeyNameTable::Find("space"), -1); // case-sensitive
    EXPECT_EQ(KeyNameTable::Find("undefined key"), 0);
    EXPECT_EQ(KeyNameTable::Find("Numpad /"), 0xB5);
    EXPECT_EQ(KeyNameTable::Find("NumPad /"), -1);
}

// Holds each kind of line the reader must handle: a comment, a blank line, a bare \n ending, a key
// that is not a key name, numeric keys above 127 or with a sign, a repeated action, and quoted
// fields holding semicolons or doubled quotes.
const char* const kActions = "// controls\r\n"
                             "fire;Fire;Space;false\r\n"
                             "look;Look;3;true\r\n"
                             "\r\n"
                             "jump;Jump;space;false\n"
                             "big;Big;255;true\r\n"
                             "plus;Plus;+7;true\r\n"
                             "fire;Fire again;Enter;false\r\n"
                             "semi;\"Semi;colon\";\";\";false\r\n"
                             "say;\"He said \"\"hi\"\"\";A;false\r\n";

// One action's expected state as FindAction reports it; set is expected true for every listed
// action, so it has no field.
struct Expect {
    const char* action;
    int code;
    const char* keyText;
    const char* nameText;
    bool numeric;
};

// ASSERT_NE returns from this helper only, so a missing action skips the rest of the list while
// the test carries on.
void ExpectActions(const InputBindings& b, std::initializer_list<Expect> list)
{
    for (const Expect& e : list) {
        const KeyBinding* k = b.FindAction(e.action);
        ASSERT_NE(k, nullptr) << e.action;
        EXPECT_EQ(k->code, e.code) << e.action;
        EXPECT_EQ(k->keyText, e.keyText) << e.action;
        EXPECT_EQ(k->nameText, e.nameText) << e.action;
        EXPECT_TRUE(k->set) << e.action;
        EXPECT_EQ(k->numeric, e.numeric) << e.action;
    }
}

TEST(InputBindingsTest, ReadsEveryKindOfLine)
{
    auto b = std::make_unique<InputBindings>();
    // A return of 0 means no line was damaged; otherwise ReadActions gives the number of the first
    // damaged line.
    EXPECT_EQ(b->ReadActions(kActions, std::strlen(kActions)), 0);

    // ActionList keeps every binding line in file order, repeats included, while ActionCount
    // counts distinct actions: 8 lines, 7 actions.
    EXPECT_EQ(b->ActionList(),
              (std::vector<std::string>{"fire", "look", "jump", "big", "plus", "fire", "semi", "say"}));
    EXPECT_EQ(b->ActionCount(), 7u);
    // The key text is kept as written ("+7", "space") even where the code taken from it differs.
    ExpectActions(*b, {
                          {"fire", 0x1C, "Enter", "Fire again", false}, // the later line wins
                          {"look", 3, "3", "Look", true},
                          {"jump", 0, "space", "Jump", false}, // not a key name: code 0
                          {"big", 255, "255", "Big", true},
                          {"plus", 7, "+7", "Plus", true},
                          {"semi", 0x27, ";", "Semi;colon", false},
                          {"say", 0x1E, "A", "He said \"hi\"", false},
                      });

    // The Space entry still names fire, although fire's later line moved it to Enter, so reading
    // does not clear an entry that an earlier line filled.
    const KeyBinding& space = b->ScanCodeBinding(0x39);
    EXPECT_EQ(space.code, 0x39);
    EXPECT_EQ(space.keyText, "Space");
    EXPECT_EQ(space.nameText, "fire");
    EXPECT_TRUE(space.set);
    EXPECT_FALSE(space.numeric);
    EXPECT_EQ(b->ScanCodeBinding(0).nameText, "jump"); // an unnamed key lands on code 0

    // Numeric entries carry the code but no key text. Only codes 3 and 7 fill this table, because
    // 255 lies past its end.
    const KeyBinding& three = b->NumericBinding(3);
    EXPECT_EQ(three.code, 3);
    EXPECT_EQ(three.keyText, "");
    EXPECT_EQ(three.nameText, "look");
    EXPECT_TRUE(three.numeric);
    EXPECT_EQ(b->NumericBinding(7).nameText, "plus");
    for (int code = 0; code < InputBindings::kNumericCodes; ++code) {
        if (code != 3 && code != 7) {
            EXPECT_FALSE(b->NumericBinding(code).set) << code;
        }
    }
    // A code past either table gives an entry whose set is false, not a failure.
    EXPECT_FALSE(b->ScanCodeBinding(256).set);
    EXPECT_FALSE(b->NumericBinding(128).set);
}

using ActionsFileTest = DataFolderTest;

TEST_F(ActionsFileTest, ReloadResetsScanCodesButKeepsNumericCodes)
{
    // First.cfg finds first.cfg, so file names match without regard to case. The second load
    // empties and refills the action list and the scan-code table, but numeric entry 5 survives
    // it.
    auto b = std::make_unique<InputBindings>();
    WriteFile("first.cfg", "look;Look;5;true\r\nfire;Fire;Space;false\r\n");
    WriteFile("second.cfg", "jump;Jump;Up;false\r\n");
    ASSERT_EQ(b->LoadActions(ProcessContext().files, "First.cfg"), 0);
    ASSERT_EQ(b->LoadActions(ProcessContext().files, "second.cfg"), 0);
    EXPECT_TRUE(b->NumericBinding(5).set);
    EXPECT_FALSE(b->ScanCodeBinding(0x39).set);
    EXPECT_TRUE(b->ScanCodeBinding(0xC8).set);
    EXPECT_EQ(b->ActionList(), std::vector<std::string>{"jump"});
    EXPECT_EQ(b->FindAction("fire"), nullptr);

    // A failed load returns PD_E_FAIL and keeps the bindings of the previous load.
    EXPECT_EQ(b->LoadActions(ProcessContext().files, "missing.cfg"), PD_E_FAIL);
    EXPECT_EQ(b->ActionList(), std::vector<std::string>{"jump"});
}

// A damaged line names the file with its line and is left out: the bindings
// written back from the file are its good lines, and the next reading of the
// written file names nothing.
TEST_F(ActionsFileTest, ADamagedLineIsNamedAndLeftOut)
{
    auto b = std::make_unique<InputBindings>();
    WriteFile("actions.cfg", "fire;Fire;Space;false\r\n// note\r\nthis line is damaged\r\n"
                             "zoom;Zoom;Up;false;kept?\r\nlook;Look;Down;false\r\n");
    // The comment line is skipped without a refusal. The third line has one field and the fourth
    // has five, so both are left out.
    ASSERT_EQ(b->LoadActions(ProcessContext().files, "Actions.cfg"), 0);
    EXPECT_TRUE(b->ScanCodeBinding(0x39).set);
    EXPECT_TRUE(b->ScanCodeBinding(0xD0).set);
    EXPECT_FALSE(b->ScanCodeBinding(0xC8).set);
    EXPECT_EQ(b->ActionList(), (std::vector<std::string>{"fire", "look"}));
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u); // the file, once, with each line left out
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Actions.cfg: 2 lines that are not key bindings (four fields, a numeric key from 0 to 255), "
              "left out: lines 3 and 4 (line 3)");

    // UpdateActions rewrites the file from memory, so the comment line disappears along with the
    // damaged ones.
    ASSERT_EQ(UpdateActions(ProcessContext().files, *b), PD_S_OK);
    EXPECT_EQ(ReadText("actions.cfg"), "fire;Fire;Space;false\r\nlook;Look;Down;false\r\n");
    EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 1u);

    // One line left out is named with its line; three, each of them.
    for (const auto& [text, named] : std::vector<std::pair<std::string, std::string>>{
             {"fire;Fire;Space;false\r\nbad\r\n", "one.cfg: a line that is not a key binding (four fields, a "
                                                  "numeric key from 0 to 255) (line 2)"},
             {"a\r\nfire;Fire;Space;false\r\nb\r\nc;C;D;E;F\r\n",
              "three.cfg: 3 lines that are not key bindings (four fields, a numeric key from 0 to 255), left "
              "out: lines 1, 3 and 4 (line 1)"}}) {
        // The file name is the expected message up to its first colon, such as one.cfg, so each
        // case loads the file its message names.
        const std::string file = named.substr(0, named.find(':'));
        ClearFileRefusals(ProcessContext().files);
        WriteFile(file, text);
        ASSERT_EQ(b->LoadActions(ProcessContext().files, file), 0);
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u) << file;
        EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]), named);
    }
}

// Which lines are bindings: exactly four fields, and a numeric binding with a
// key code of 0 to 255 (the width of a key code); the numeric-code table holds
// codes 0 to 127. A line that is taken is written back as it means.
TEST_F(ActionsFileTest, LinesThatAreBindings)
{
    // A trailing semicolon makes a fifth, empty field, while a quoted "false;" is one field. A
    // numeric key must be a decimal number, so "up", an empty key, "1-2" and "-1" fail while "-0"
    // reads as 0. Codes 128 and 255 are taken but lie past the numeric table; 256 and above are
    // refused.
    const struct {
        const char* line;
        bool taken;
        int numericEntry; // the numeric-code table entry it fills, -1 for none
    } cases[] = {
        {"look;Look", false, -1},
        {"look;Look;Up", false, -1},
        {"look;Look;Up;false;extra", false, -1},
        {"look;Look;Up;false;", false, -1},
        {"look;Look;Up;\"false;\"", true, -1},
        {"look;Look;up;true", false, -1},
        {"look;Look;;true", false, -1},
        {"look;Look;1-2;true", false, -1},
        {"look;Look;-1;true", false, -1},
        {"look;Look;-0;true", true, 0},
        {"look;Look;Up;false", true, -1},
        {"look;Look;0;true", true, 0},
        {"look;Look;127;true", true, 127},
        {"look;Look;128;true", true, -1},
        {"look;Look;255;true", true, -1},
        {"look;Look;256;true", false, -1},
        {"look;Look;99999999999;true", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets cleared refusals, its own file and a fresh InputBindings, so the counts
        // below reflect only this line.
        ClearFileRefusals(ProcessContext().files);
        WriteFile("one.cfg", std::string(c.line) + "\r\n");
        auto b = std::make_unique<InputBindings>();
        ASSERT_EQ(b->LoadActions(ProcessContext().files, "one.cfg"), 0);
        EXPECT_EQ(FileRefusals(ProcessContext().files).size(), c.taken ? 0u : 1u);
        EXPECT_EQ(b->ActionList().size(), c.taken ? 1u : 0u);
        // Only the case's own entry may be set, so a refused line, or a code above 127, leaves the
        // whole numeric table empty.
        for (int code = 0; code < InputBindings::kNumericCodes; ++code)
            EXPECT_EQ(b->NumericBinding(code).set, code == c.numericEntry) << code;
        if (!c.taken)
            continue;
        // Read back from what it writes, the binding is the same.
        const std::string written = FormatActions(*b);
        auto again = std::make_unique<InputBindings>();
        EXPECT_EQ(again->ReadActions(written.data(), written.size()), 0) << written;
        // Writing may change a field's text (elsewhere "+7" comes out as 7), but what it writes
        // must read back to the same text.
        EXPECT_EQ(FormatActions(*again), written);
        const KeyBinding* look = again->FindAction("look");
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->code, b->FindAction("look")->code);
    }
}

// Codes 127 and 128, loaded: the last entry of the numeric-code table, and
// the first code past it, which fills the action alone.
TEST(InputBindingsTest, NumericCodesAtTheEndOfTheTable)
{
    auto b = std::make_unique<InputBindings>();
    // The lines sit at the table's last entry, one past it, and on a named key, so the format
    // below also shows that file order is kept.
    const std::string text = "last;Last;127;true\r\npast;Past;128;true\r\nfire;Fire;Space;false\r\n";
    ASSERT_EQ(b->ReadActions(text.data(), text.size()), 0);
    EXPECT_EQ(b->NumericBinding(127).nameText, "last");
    EXPECT_FALSE(b->NumericBinding(128).set);
    ExpectActions(*b, {
                          {"last", 127, "127", "Last", true},
                          {"past", 128, "128", "Past", true},
                          {"fire", 0x39, "Space", "Fire", false},
                      });
    EXPECT_EQ(b->ActionCount(), 3u);
    EXPECT_EQ(FormatActions(*b), "last;Last;127;true\r\npast;Past;128;true\r\nfire;Fire;Space;false\r\n");
}

// One pass both reads and names: with two damaged lines, the first, and
// both when asked.
TEST(InputBindingsTest, ReadingNamesTheFirstOfTwoDamagedLines)
{
    auto b = std::make_unique<InputBindings>();
    const std::string text = "// head\r\nfire;Fire;Space;false\r\n\r\nbad;Bad;x;true\r\nworse\r\n";
    std::vector<int32_t> leftOut = {99};
    // The return counts the comment and blank lines, so the first bad line is the fourth. The
    // vector's old 99 is replaced by every line left out: 4 and 5.
    EXPECT_EQ(b->ReadActions(text.data(), text.size(), &leftOut), 4);
    EXPECT_EQ(leftOut, (std::vector<int32_t>{4, 5})) << "every line left out";
    EXPECT_EQ(b->ActionList(), std::vector<std::string>{"fire"});
}

TEST(InputBindingsTest, SetActionMovesTheKey)
{
    auto b = std::make_unique<InputBindings>();
    const std::string text = "fire;Fire;Space;false\r\n"
                             "jump;Jump;Enter;false\r\n"
                             "look;Look;7;true\r\n"
                             "also;Also;Space;false\r\n";
    b->ReadActions(text.data(), text.size());

    // SetAction looks the action up by its caption, "Jump", not by its id.
    b->SetAction("Jump", "Space"); // held by fire (and also): only the first loses it
    ExpectActions(*b, {
                          {"fire", 0, "undefined key", "Fire", false},
                          {"jump", 0x39, "Space", "Jump", false},
                          {"also", 0x39, "Space", "Also", false},
                      });

    b->SetAction("Look", "Q"); // a numeric action bound to a key name is no longer numeric
    ExpectActions(*b, {{"look", 0x10, "Q", "Look", false}});

    b->SetAction("Fire", "Nope"); // not a key name: nothing to give
    ExpectActions(*b, {{"fire", 0, "undefined key", "Fire", false}});
    b->SetAction("Nobody", "Enter"); // unknown caption: the holder still loses the key
    ExpectActions(*b, {{"jump", 0x39, "Space", "Jump", false}});

    EXPECT_EQ(b->ScanCodeBinding(0x39).nameText, "also"); // the tables are not touched
    EXPECT_TRUE(b->NumericBinding(7).set);
}

TEST_F(ActionsFileTest, SaveWritesTheExactFileAndReloadGivesTheSameMap)
{
    auto b = std::make_unique<InputBindings>();
    b->ReadActions(kActions, std::strlen(kActions));
    ASSERT_EQ(SaveActions(ProcessContext().files, *b), PD_S_OK);
    // Every list line is written, so both fire lines carry the later binding's values. "+7"
    // becomes its number 7, and fields holding a semicolon or quote are quoted with inner quotes
    // doubled.
    const std::string expected = "fire;Fire again;Enter;false\r\n"
                                 "look;Look;3;true\r\n"
                                 "jump;Jump;space;false\r\n"
                                 "big;Big;255;true\r\n"
                                 "plus;Plus;7;true\r\n"
                                 "fire;Fire again;Enter;false\r\n"
                                 "semi;\"Semi;colon\";\";\";false\r\n"
                                 "say;\"He said \"\"hi\"\"\";A;false\r\n";
    EXPECT_EQ(ReadText("actions.cfg"), expected);

    // The free SetAction takes caption, key name and numeric flag. Binding Look to ";" takes that
    // key from semi, which falls back to code 0.
    SetAction(*b, "Look", ";", true);
    SetAction(*b, "Big", "Space", false);
    const std::string changed = FormatActions(*b);
    // Updating the file leaves the formatted bindings unchanged, and a fresh load of the file
    // gives the same text.
    ASSERT_EQ(UpdateActions(ProcessContext().files, *b), PD_S_OK);
    EXPECT_EQ(FormatActions(*b), changed);
    ExpectActions(*b, {
                          {"look", 0x27, ";", "Look", false},
                          {"semi", 0, "undefined key", "Semi;colon", false},
                          {"big", 0x39, "Space", "Big", false},
                          {"say", 0x1E, "A", "He said \"hi\"", false},
                      });

    auto again = std::make_unique<InputBindings>();
    ASSERT_EQ(again->LoadActions(ProcessContext().files, "Actions.cfg"), PD_S_OK);
    EXPECT_EQ(FormatActions(*again), changed);
}

TEST_F(ActionsFileTest, FailedUpdateKeepsTheBindingsInMemory)
{
    auto b = std::make_unique<InputBindings>();
    WriteFile("actions.cfg", "fire;Fire;Space;false\r\n");
    ASSERT_EQ(b->LoadActions(ProcessContext().files, "Actions.cfg"), PD_S_OK);
    SetAction(*b, "Fire", "Enter", false);
    // The backslash path points into a folder that does not exist, so writing fails, yet the
    // changed binding stays in memory.
    EXPECT_EQ(UpdateActions(ProcessContext().files, *b, "no\\folder\\Actions.cfg"), PD_E_FAIL);
    ExpectActions(*b, {{"fire", 0x1C, "Enter", "Fire", false}});
}

TEST(InputBindingsTest, MousePositionTruncatesTowardZero)
{
    auto b = std::make_unique<InputBindings>();
    int32_t x = 1;
    int32_t y = 1;
    b->GetMousePosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Truncation toward zero: 12.9 gives 12, and -3.7 gives -3 rather than the -4 that floor would
    // give.
    b->SetMousePosition(12.9f, -3.7f);
    b->GetMousePosition(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -3);
    // NaN, and a value far beyond the int32 range, both come back as 0.
    b->SetMousePosition(NAN, 1e20f);
    b->GetMousePosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

} // namespace
