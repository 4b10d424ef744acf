/*
 * Tests the save-related script functions against saves built byte by byte: SaveGame, LoadGame,
 * GetSaves, DeleteSave, NewPlayer and the profile and player names. It also covers InitPlayer,
 * ClearGameData, the key-binding functions and the local clock. Bytes writes little-endian fields,
 * and HandWrittenSave composes a complete save in the layout SaveGame is expected to write. The
 * fixture replaces the script clock with its own "now" field, so a save written by the code
 * compares byte for byte with one built here. Slots are data/saves/save0.sav to save5.sav. The
 * tests cover slot choice, profile resets, damaged files, names other than the six slots,
 * whole-file replacement, and links or non-save files sitting in slot places.
 */
#include "PFileRefusals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPlayer.h"
#include "PScriptArgs.h"
#include "PScriptSaveFunctions.h"
#include "ScriptTestUtil.h"
#include "replace_file_cases.h"

#include <cstring>

namespace {

// Little-endian bytes written by hand, as another program would write a save.
struct Bytes {
    // The bytes appended so far. Each method returns *this so fields chain in file order.
    std::string s;
    Bytes& U16(uint16_t v)
    {
        // Low byte first: 0x1234 is appended as 0x34, then 0x12.
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
        return *this;
    }
    Bytes& I32(int32_t v)
    {
        // The value is cast to unsigned before shifting, so a negative value gives plain
        // two's-complement bytes. -250 (0xFFFFFF06) becomes 06 FF FF FF.
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& F32(float f)
    {
        int32_t v;
        // memcpy copies the float's bit pattern into an int without a conversion, so I32 writes
        // the IEEE bytes.
        std::memcpy(&v, &f, 4);
        return I32(v);
    }
    Bytes& Text(const std::string& t)
    {
        // A 32-bit length prefix followed by the raw characters, with no terminator: "Ann" takes 4
        // + 3 bytes.
        I32(static_cast<int32_t>(t.size()));
        s += t;
        return *this;
    }
    Bytes& Time(std::initializer_list<uint16_t> fields)
    {
        // The fields are written in the order given, so callers must list them as the file holds
        // them.
        for (uint16_t f : fields)
            U16(f);
        return *this;
    }
};

// A save with two records of note: level 1 with a best time and no ghost,
// level 3 with two samples; the others empty.
std::string HandWrittenSave(const std::string& profile, std::initializer_list<uint16_t> time)
{
    Bytes b;
    // Header: profile text, player text, eight 16-bit time fields, races passed (7) and points
    // (-250). Ten level records follow.
    b.Text(profile).Text("Ann").Time(time).I32(7).I32(-250);
    for (int level = 1; level <= 10; ++level) {
        if (level == 1) {
            // A record is the best time, an int (read back as reserved), and a sample count. Car
            // model text and samples follow only when the count is nonzero, so level 1 ends after
            // its zero count.
            b.F32(61.5f).I32(4).I32(0);
        } else if (level == 3) {
            b.F32(90.25f).I32(9).I32(2).Text("buggy");
            // Two samples of eight floats each, k × 0.5 for k = 0..15. The second sample therefore
            // holds 4, 4.5, up to 7.5.
            for (int k = 0; k < 16; ++k)
                b.F32(static_cast<float>(k) * 0.5f);
        } else {
            b.F32(0).I32(4).I32(0);
        }
    }
    return b.s;
}

// The same eight values the fixture's clock returns, in the file's field order. A save written at
// "now" therefore equals HandWrittenSave(..., kNoon).
const std::initializer_list<uint16_t> kNoon = {2026, 12, 1, 14, 12, 0, 0, 5};

class SaveFunctions : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        now = {2026, 12, 1, 14, 12, 0, 0, 5};
        // The source captures this and returns the current "now" at each call, so changing a field
        // of now mid-test changes the next stamp.
        scripts_->SetLocalTimeSource([this] { return now; });
    }
    GameData& Data() { return *Context().gameData; }
    // An absolute path under root_. WriteFile below takes the same location relative to the root.
    std::string Path(int slot) const { return root_ + "/data/saves/save" + std::to_string(slot) + ".sav"; }
    std::string Slot(int slot) const { return replacetest::Slurp(Path(slot)); }
    bool Exists(int slot) const { return std::filesystem::exists(Path(slot)); }
    void PutSlot(int slot, const std::string& bytes) const
    {
        WriteFile("data/saves/save" + std::to_string(slot) + ".sav", bytes);
    }
    // The six names GetSaves shows, joined by "|".
    std::string Saves()
    {
        const std::string error = Run("local n, t = GetSaves() return n .. ':' .. table.concat(t, '|')");
        // On a script error the error text is returned instead, so a failure shows up in the
        // string comparison.
        return error.empty() ? lua_tostring(L, 1) : error;
    }
    // Game data as a profile "Ann" of "Anna" would hold it after a race.
    void FillProgress()
    {
        Data().profileName = "Anna";
        Data().playerName = "Ann";
        Data().racesPassed = 7;
        Data().points = -250;
        // Every record starts as time 0, reserved 4, no car model and no samples, matching
        // HandWrittenSave's empty records.
        for (LevelTimeRecord& r : Data().levelTimes)
            r = {0.0f, 4, "", {}};
        Data().levelTimes[0].bestTime = 61.5f;
        // Level 1 has no samples, so this model is never written. The byte comparison with
        // HandWrittenSave depends on it being left out.
        Data().levelTimes[0].carModel = "kept only in memory";
        LevelTimeRecord& third = Data().levelTimes[2];
        third = {90.25f, 9, "buggy", {}};
        // Sixteen floats matching the k × 0.5 series in HandWrittenSave's level 3 record.
        third.ghost.push_back({0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f});
        third.ghost.push_back({4, 4.5f, 5, 5.5f, 6, 6.5f, 7, 7.5f});
    }
    SaveTime now;
};

TEST_F(SaveFunctions, AHandWrittenSaveIsWhatSaveGameWritesAndLoadsBack)
{
    FillProgress();
    ASSERT_EQ(Run("SaveGame()"), ""); // the saves folder is made on the way
    // Byte-for-byte equality pins down field order, widths, the time stamp and the omission of
    // sample-less car models.
    EXPECT_EQ(Slot(0), HandWrittenSave("Anna", kNoon));
    EXPECT_EQ(Data().saveSlot, 0);

    // Another profile's state; loading takes the file's values back.
    ASSERT_EQ(Run("SetProfileName('Bob') SetPlayerName('Bo') SetNumRacesPassed(1)"), "");
    // Clearing the samples shows that loading restores them from the file rather than keeping what
    // memory held.
    Data().levelTimes[2].ghost.clear();
    PutSlot(4, HandWrittenSave("Anna", kNoon));
    ASSERT_EQ(Run("LoadGame('save4.sav')"), "");
    EXPECT_EQ(Data().profileName, "Anna");
    EXPECT_EQ(Data().playerName, "Ann");
    EXPECT_EQ(Data().racesPassed, 7);
    EXPECT_EQ(Data().points, -250);
    EXPECT_EQ(Data().saveSlot, 4);
    EXPECT_EQ(Data().levelTimes[0].bestTime, 61.5f);
    const LevelTimeRecord& third = Data().levelTimes[2];
    EXPECT_EQ(third.bestTime, 90.25f);
    EXPECT_EQ(third.reserved, 9);
    EXPECT_EQ(third.carModel, "buggy");
    ASSERT_EQ(third.ghost.size(), 2u);
    // In the second sample qw is the seventh float (7.0) and time the eighth (7.5).
    EXPECT_EQ(third.ghost[1].qw, 7.0f);
    EXPECT_EQ(third.ghost[1].time, 7.5f);
    EXPECT_EQ(Text("GetProfileName()"), "Anna");
    EXPECT_EQ(Text("GetPlayerName()"), "Ann");

    // The loaded slot is the one written next.
    now.second = 30;
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Slot(4), HandWrittenSave("Anna", {2026, 12, 1, 14, 12, 0, 30, 5}));
    EXPECT_EQ(Slot(0), HandWrittenSave("Anna", kNoon));
}

TEST_F(SaveFunctions, ARecordWithoutSamplesKeepsTheGhostInMemory)
{
    // The file's profile name matches the one in memory, so no reset happens. Level 1's file
    // record has no samples, so the in-memory car model and ghost stay while the best time comes
    // from the file.
    PutSlot(1, HandWrittenSave("Anna", kNoon));
    Data().profileName = "Anna";
    Data().currentMission = 5;
    Data().levelTimes[0].carModel = "jeep";
    Data().levelTimes[0].ghost = {GhostSample{}};
    ASSERT_EQ(Run("LoadGame('save1.sav')"), "");
    EXPECT_EQ(Data().currentMission, 5); // the same profile: no reset
    EXPECT_EQ(Data().levelTimes[0].carModel, "jeep");
    EXPECT_EQ(Data().levelTimes[0].ghost.size(), 1u);
    EXPECT_EQ(Data().levelTimes[0].bestTime, 61.5f);
}

TEST_F(SaveFunctions, AnotherProfileStartsOver)
{
    // The profile in memory differs from the file's, so loading resets progress first. The mission
    // returns to 1, record 6 takes the file's 0 and 4 and loses its car model, but its ghost is
    // kept.
    Data().profileName = "Bob";
    Data().currentMission = 6;
    Data().points = 90;
    Data().levelTimes[5] = {33.0f, 1, "tank", {GhostSample{}}};
    PutSlot(2, HandWrittenSave("Anna", kNoon));
    ASSERT_EQ(Run("LoadGame('save2.sav')"), "");
    EXPECT_EQ(Data().currentMission, 1); // not stored in the file
    EXPECT_EQ(Data().points, -250);
    EXPECT_EQ(Data().levelTimes[5].bestTime, 0.0f); // the file's record 6 holds 0 and 4
    EXPECT_EQ(Data().levelTimes[5].reserved, 4);
    EXPECT_EQ(Data().levelTimes[5].carModel, "");
    EXPECT_EQ(Data().levelTimes[5].ghost.size(), 1u); // ghosts survive the reset

    // The same reset by name, and none for the same name.
    Data().currentMission = 3;
    Data().saveSlot = 2;
    // The same name as the current profile leaves the mission and slot untouched.
    ASSERT_EQ(Run("SetProfileName('Anna')"), "");
    EXPECT_EQ(Data().currentMission, 3);
    Data().levelTimes[5] = {33.0f, 9, "tank", {}};
    // A new name resets the mission to 1, the slot to -1 and points to 0, and sets record 6 back
    // to 0, 4 and no car model.
    ASSERT_EQ(Run("SetProfileName('Cy')"), "");
    EXPECT_EQ(Data().currentMission, 1);
    EXPECT_EQ(Data().saveSlot, -1);
    EXPECT_EQ(Data().points, 0);
    EXPECT_EQ(Data().levelTimes[5].bestTime, 0.0f);
    EXPECT_EQ(Data().levelTimes[5].reserved, 4);
    EXPECT_EQ(Data().levelTimes[5].carModel, "");
}

TEST_F(SaveFunctions, SlotsAreTakenFirstFreeThenTheSameAgain)
{
    // GetSaves always returns 6 and six names; a missing file shows as an empty name.
    EXPECT_EQ(Saves(), "6:|||||"); // no folder, no files
    // The first call takes slot 0 and records it in saveSlot, so the second writes slot 0 again
    // rather than slot 1.
    ASSERT_EQ(Run("SaveGame() SaveGame()"), "");
    EXPECT_TRUE(Exists(0));
    EXPECT_FALSE(Exists(1));
    EXPECT_EQ(Data().saveSlot, 0);

    // Slots 0 to 2 used, 3 emptied: a fresh progress goes to 3.
    for (int slot : {1, 2, 3})
        PutSlot(slot, HandWrittenSave("P" + std::to_string(slot), kNoon));
    // DeleteSave empties the file instead of removing it, and an empty file counts as free.
    ASSERT_EQ(Run("DeleteSave('save3.sav')"), "");
    EXPECT_TRUE(Exists(3));
    EXPECT_EQ(Slot(3), "");
    Data().profileName = "New";
    Data().saveSlot = -1;
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Data().saveSlot, 3);
    // Slot 0 shows an empty name because it was saved before any profile name was set.
    EXPECT_EQ(Saves(), "6:|P1|P2|New||");
}

TEST_F(SaveFunctions, NewPlayerWritesSlotZeroAndKeepsTheCurrentSlot)
{
    PutSlot(0, HandWrittenSave("Old", kNoon));
    Data().profileName = "Anna";
    Data().saveSlot = 3;
    // NewPlayer writes slot 0 with the current profile and the new player name. It leaves saveSlot
    // at 3 and creates no file there.
    ASSERT_EQ(Run("NewPlayer('Zed')"), "");
    EXPECT_EQ(Data().playerName, "Zed");
    EXPECT_EQ(Data().saveSlot, 3);
    SaveFile save;
    const std::string bytes = Slot(0);
    ASSERT_TRUE(ReadSaveFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, save));
    EXPECT_EQ(save.profileName, "Anna");
    EXPECT_EQ(save.playerName, "Zed");
    EXPECT_FALSE(Exists(3));
}

TEST_F(SaveFunctions, WithSixSavesTheOldestIsOverwritten)
{
    struct Case {
        const char* what;
        std::vector<SaveTime> times; // slots 0 to 5
        int expected;
    };
    const SaveTime base{2026, 6, 1, 10, 12, 0, 0, 0};
    // Every field is set except dayOfWeek, which stays at base's value, so only the calendar and
    // clock fields differ between slots.
    auto at = [&](uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms = 0) {
        SaveTime t = base;
        t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.milliseconds = ms;
        return t;
    };
    const SaveTime late = at(2027, 1, 1, 0, 0, 0);
    const std::vector<Case> cases = {
        // A later second an hour earlier is still the older save.
        {"09:59:59 against 10:04:50",
         {at(2026, 6, 1, 10, 4, 50), late, at(2026, 6, 1, 9, 59, 59), late, late, late},
         2},
        {"31 Dec against 1 Jan",
         {at(2026, 1, 1, 0, 0, 1), at(2025, 12, 31, 23, 59, 59), late, late, late, late},
         1},
        {"milliseconds decide",
         {late, at(2026, 1, 1, 0, 0, 0, 9), late, at(2026, 1, 1, 0, 0, 0, 8), late, late},
         3},
        {"equal times go to the lower slot", {late, late, late, base, late, base}, 3},
        {"all equal", {late, late, late, late, late, late}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int slot = 0; slot < 6; ++slot) {
            const SaveTime& t = c.times[static_cast<size_t>(slot)];
            PutSlot(slot,
                    HandWrittenSave("P" + std::to_string(slot), {t.year, t.month, t.dayOfWeek, t.day, t.hour,
                                                                 t.minute, t.second, t.milliseconds}));
        }
        // With no current slot and all six files valid saves, SaveGame must overwrite the oldest
        // one.
        Data().saveSlot = -1;
        Data().profileName = "Newest";
        ASSERT_EQ(Run("SaveGame()"), "");
        EXPECT_EQ(Data().saveSlot, c.expected);
        // The expected listing is P0..P5 with only the chosen slot renamed "Newest".
        std::string expected = "6:";
        for (int slot = 0; slot < 6; ++slot)
            expected +=
                (slot ? "|" : "") + (slot == c.expected ? std::string("Newest") : "P" + std::to_string(slot));
        EXPECT_EQ(Saves(), expected);
    }
}

TEST_F(SaveFunctions, ADamagedFileChangesNothingAndShowsEmpty)
{
    const std::string whole = HandWrittenSave("Anna", kNoon);
    // The player name's length −1, and a sample count of 10^9 in level 3.
    std::string negative = whole;
    // The profile "Anna" takes 4 length bytes + 4 characters, so the player name's length field
    // starts at byte 8. FF FF FF FF reads as -1.
    const size_t playerLength = 4 + 4;
    negative.replace(playerLength, 4, std::string(4, '\xFF'));
    std::string huge = whole;
    // The offset adds up as 8 (profile) + 7 ("Ann") + 16 (time) + 8 (races, points) + 24 (two
    // 12-byte empty records) + 8 (level 3's time and reserved) = 71. The assert confirms the count
    // 2 sits there.
    const size_t level3Count = 4 + 4 + 4 + 3 + 16 + 8 + 2 * 12 + 8;
    ASSERT_EQ(huge.substr(level3Count, 4), std::string("\x02\0\0\0", 4));
    huge.replace(level3Count, 4, Bytes().I32(1000000000).s);

    std::vector<std::pair<std::string, std::string>> damaged = {{"length -1", negative},
                                                                {"10^9 samples", huge}};
    // Every prefix from 1 byte up to one byte short of the whole file.
    for (size_t cut = 1; cut < whole.size(); ++cut)
        damaged.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});

    Data().profileName = "Bob";
    Data().currentMission = 6;
    Data().playerName = "Bo";
    Data().levelTimes[2].carModel = "tank";
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        PutSlot(5, bytes);
        ASSERT_EQ(Run("LoadGame('save5.sav')"), "");
        EXPECT_EQ(Data().profileName, "Bob");
        EXPECT_EQ(Data().currentMission, 6);
        EXPECT_EQ(Data().playerName, "Bo");
        EXPECT_EQ(Data().saveSlot, -1);
        EXPECT_EQ(Data().levelTimes[2].carModel, "tank");
        // A file that fails to read shows as an empty slot in GetSaves as well.
        EXPECT_EQ(Saves(), "6:|||||");
    }
    // Bytes after the last record are not damage.
    PutSlot(5, whole + "tail");
    // Extra bytes after the tenth record still read as a save, so slot 5 shows Anna.
    EXPECT_EQ(Saves(), "6:|||||Anna");
}

TEST_F(SaveFunctions, OnlyTheSixSaveNamesAreTaken)
{
    WriteFile("config.cfg", "keep");
    WriteFile("data/saves/save9.sav", HandWrittenSave("Nine", kNoon));
    WriteFile("data/saves/save6.sav", HandWrittenSave("Six", kNoon));
    WriteFile("data/saves/save1xsav", HandWrittenSave("Odd", kNoon));
    WriteFile("data/saves/save", HandWrittenSave("Bare", kNoon));
    WriteFile("data/x", HandWrittenSave("Up", kNoon));
    // Only the exact names save0.sav to save5.sav are slots. Other case, suffixes, a leading
    // slash, climbing paths, save6 and save9 are neither deleted nor loaded.
    for (const char* name :
         {"../x", "save", "save9.sav", "..\\..\\config.cfg", "../../config.cfg", "SAVE1.SAV", "save1.sav.bak",
          "save-1.sav", "/save1.sav", "save6.sav", "save1xsav"}) {
        SCOPED_TRACE(name);
        lua_pushstring(L, name);
        lua_setglobal(L, "name");
        ASSERT_EQ(Run("DeleteSave(name) LoadGame(name)"), "");
        EXPECT_EQ(Data().profileName, "");
        EXPECT_EQ(Data().saveSlot, -1);
    }
    EXPECT_EQ(replacetest::Slurp(root_ + "/config.cfg"), "keep");
    EXPECT_EQ(replacetest::Slurp(root_ + "/data/saves/save9.sav"), HandWrittenSave("Nine", kNoon));
    EXPECT_EQ(replacetest::Slurp(root_ + "/data/saves/save6.sav"), HandWrittenSave("Six", kNoon));
    EXPECT_EQ(replacetest::Slurp(root_ + "/data/saves/save1xsav"), HandWrittenSave("Odd", kNoon));
    EXPECT_EQ(replacetest::Slurp(root_ + "/data/x"), HandWrittenSave("Up", kNoon));
    EXPECT_FALSE(Exists(1));
    // A name that is no text at all does nothing either.
    ASSERT_EQ(Run("DeleteSave() LoadGame({}) NewPlayer() SetPlayerName(nil) SetProfileName({})"), "");
    EXPECT_FALSE(Exists(0));
    EXPECT_EQ(Data().playerName, "");
}

TEST_F(SaveFunctions, SavesReplaceTheirFileWhole)
{
    FillProgress();
    Data().saveSlot = 0;
    std::filesystem::create_directories(root_ + "/data/saves");
    const std::string expected = HandWrittenSave("Anna", kNoon);
    // The callback runs SaveGame and reports success only when slot 0 is a regular file holding
    // exactly the expected bytes; the last argument is a different save's bytes.
    replacetest::ExpectSafeReplace(
        Path(0),
        [&] {
            EXPECT_EQ(Run("SaveGame()"), "");
            return !std::filesystem::is_directory(Path(0)) && Slot(0) == expected;
        },
        HandWrittenSave("Older", kNoon));
}

// A slot that cannot be written (here a folder in its place) is named in the
// script log; the other slots and the folder stay as they were.
TEST_F(SaveFunctions, AnUnwritableSlotIsNamedAndTheOthersKept)
{
    const std::string other = HandWrittenSave("Anna", kNoon);
    // Each of these calls writes slot 0 and meets a folder there. The listing of exactly two names
    // shows no other file is left behind.
    for (const char* call : {"SaveGame()", "NewPlayer('Cy')", "DeleteSave('save0.sav')"}) {
        SCOPED_TRACE(call);
        std::filesystem::remove_all(root_ + "/data/saves");
        std::filesystem::create_directories(Path(0));
        PutSlot(1, other);
        FillProgress();
        Context().scriptLog.clear();
        ASSERT_EQ(Run(call), "");
        // The log names the slot as DATA\Saves\save0.sav, in that spelling, whatever the file is
        // called on disk.
        EXPECT_EQ(Context().scriptLog, std::vector<std::string>{"could not write DATA\\Saves\\save0.sav"});
        EXPECT_TRUE(std::filesystem::is_directory(Path(0)));
        EXPECT_EQ(Slot(1), other);
        EXPECT_EQ(replacetest::Listing(root_ + "/data/saves"),
                  (std::set<std::string>{"save0.sav", "save1.sav"}));
    }
    Context().scriptLog.clear();
}

// A slot that is a symbolic link to a file outside the game folder is not a
// save slot: it is never chosen, written through or emptied, and its file is
// never read as a save. A link that stays inside the game folder is written
// through and stays a link.
TEST_F(SaveFunctions, ALinkOutOfTheGameFolderIsNeverWrittenThrough)
{
    // mkdtemp replaces the six X characters in place with a unique directory name and creates it.
    std::string pattern = (std::filesystem::temp_directory_path() / "pd-outside-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string outside = pattern;
    const std::string precious = "someone's notes, not a save";
    const std::string foreignSave = HandWrittenSave("Away", kNoon);
    {
        std::ofstream(outside + "/notes.txt", std::ios::binary) << precious;
        std::ofstream(outside + "/away.sav", std::ios::binary) << foreignSave;
    }
    PutSlot(0, HandWrittenSave("P0", kNoon));
    PutSlot(1, HandWrittenSave("P1", kNoon));
    std::filesystem::create_symlink(outside + "/notes.txt", Path(2));
    std::filesystem::create_symlink(outside + "/away.sav", Path(3));
    // Relative, through the game folder and out again.
    std::filesystem::create_symlink(
        "../../../" + std::filesystem::path(outside).filename().string() + "/notes.txt", Path(4));
    WriteFile("data/saves/real5.sav", HandWrittenSave("Real", kNoon));
    // A relative target resolves beside the link, so slot 5 points to real5.sav inside the saves
    // folder.
    std::filesystem::create_symlink("real5.sav", Path(5));
    // Refusals are cleared so the list checked later holds only the links this test touches.
    ClearFileRefusals(ProcessContext().files);

    // Links leading outside show as empty, even slot 3 whose target is a valid save. Slot 5 reads
    // through its link.
    EXPECT_EQ(Saves(), "6:P0|P1||||Real");
    ASSERT_EQ(Run("LoadGame('save3.sav')"), "");
    EXPECT_EQ(Data().saveSlot, -1);
    EXPECT_EQ(Data().profileName, "");

    // Every slot taken: the oldest save is one of the slots inside.
    Data().profileName = "New";
    Context().scriptLog.clear();
    // All stamps are equal, so the lowest eligible slot, 0, wins. The outside links are skipped
    // without a log line.
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Context().scriptLog, std::vector<std::string>{});
    EXPECT_EQ(Data().saveSlot, 0);

    // Aimed at the links: refused and named.
    for (const char* call :
         {"DeleteSave('save2.sav')", "DeleteSave('save3.sav')", "DeleteSave('save4.sav')"}) {
        SCOPED_TRACE(call);
        Context().scriptLog.clear();
        ASSERT_EQ(Run(call), "");
        ASSERT_EQ(Context().scriptLog.size(), 1u);
        EXPECT_NE(Context().scriptLog[0].find("a link to a file outside the game folder"), std::string::npos)
            << Context().scriptLog[0];
    }
    // Forcing the current slot to 3 aims SaveGame at an outside link. The write is refused, and
    // the reason follows the slot name in the log.
    Data().saveSlot = 3;
    Context().scriptLog.clear();
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Context().scriptLog,
              std::vector<std::string>{"could not write DATA\\Saves\\save3.sav: a link to a "
                                       "file outside the game folder"});
    EXPECT_EQ(replacetest::Slurp(outside + "/notes.txt"), precious);
    EXPECT_EQ(replacetest::Slurp(outside + "/away.sav"), foreignSave);
    for (int slot : {2, 3, 4, 5})
        EXPECT_TRUE(std::filesystem::is_symlink(Path(slot))) << slot;
    std::vector<std::string> named;
    for (const FileRefusal& r : FileRefusals(ProcessContext().files))
        named.push_back(r.path);
    // Each outside link is recorded once, in slot order, even though listing, loading, deleting
    // and saving all met it.
    EXPECT_EQ(named, (std::vector<std::string>{"DATA\\Saves\\save2.sav", "DATA\\Saves\\save3.sav",
                                               "DATA\\Saves\\save4.sav"}));

    // The link inside the game folder is a slot like the others.
    Data().saveSlot = 5;
    Context().scriptLog.clear();
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Context().scriptLog, std::vector<std::string>{});
    EXPECT_EQ(Saves(), "6:New|P1||||New");
    EXPECT_TRUE(std::filesystem::is_symlink(Path(5)));
    Context().scriptLog.clear();
    ClearFileRefusals(ProcessContext().files);
    std::filesystem::remove_all(outside);
}

// A file in a slot that does not read as a save is not free: it is named,
// skipped by SaveGame and never overwritten or emptied; with no slot left
// SaveGame says so.
TEST_F(SaveFunctions, AFileThatIsNotASaveIsNeverOverwritten)
{
    const std::string notes = "my notes, not a save";
    PutSlot(0, notes);
    // An empty file is a free slot. SaveGame takes slot 1, and slot 0, holding notes, is recorded
    // as refused once.
    PutSlot(1, "");
    Data().profileName = "New";
    Context().scriptLog.clear();
    ClearFileRefusals(ProcessContext().files);
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Data().saveSlot, 1);
    EXPECT_EQ(Slot(0), notes);
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_EQ(FileRefusals(ProcessContext().files)[0].path, "DATA\\Saves\\save0.sav");

    for (const char* call : {"NewPlayer('Cy')", "DeleteSave('save0.sav')"}) {
        SCOPED_TRACE(call);
        Context().scriptLog.clear();
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(
            Context().scriptLog,
            std::vector<std::string>{"could not write DATA\\Saves\\save0.sav: the file there is not a save"});
        EXPECT_EQ(Slot(0), notes);
    }

    // Slot 0 not a save, the others saves: the oldest save, slot 3.
    for (int slot = 1; slot < 6; ++slot)
        PutSlot(slot, HandWrittenSave(
                          "P" + std::to_string(slot),
                          slot == 3 ? kNoon : std::initializer_list<uint16_t>{2027, 1, 5, 1, 0, 0, 0, 0}));
    Data().saveSlot = -1;
    Context().scriptLog.clear();
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Context().scriptLog, std::vector<std::string>{});
    EXPECT_EQ(Data().saveSlot, 3);
    EXPECT_EQ(Slot(0), notes);

    // No slot left.
    for (int slot = 1; slot < 6; ++slot)
        PutSlot(slot, notes);
    Data().saveSlot = -1;
    Context().scriptLog.clear();
    ASSERT_EQ(Run("SaveGame()"), "");
    EXPECT_EQ(Context().scriptLog,
              std::vector<std::string>{"could not save: every slot holds a file that is not a save"});
    EXPECT_EQ(Data().saveSlot, -1);
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(Slot(slot), notes) << slot;
    Context().scriptLog.clear();
    ClearFileRefusals(ProcessContext().files);
}

TEST_F(SaveFunctions, TheCarNameAndThePlayerName)
{
    Data().playerName = "Ann";
    CPPlayer car{Context()};
    car.SetName("jeep");
    // The car is pushed as a script object so GetPlayerName can take it as an argument.
    PushObject(L, &car);
    lua_setglobal(L, "car");
    // With a car argument the car's own name is returned; with nil, an empty string; with no
    // argument, the game data's player name.
    EXPECT_EQ(Text("GetPlayerName(car)"), "jeep");
    EXPECT_EQ(Text("GetPlayerName(nil)"), "");
    EXPECT_EQ(Text("GetPlayerName()"), "Ann");
}

TEST_F(SaveFunctions, GameDataResetsAndThePlayerFile)
{
    // The file's lines name a weapon, two "none" entries and a mine. The weapon and mine are
    // registered first so those names resolve.
    WriteFile("data/player.dat", "gun\nnone\nnone\nmine1\n");
    Data().weapons.Add("gun", {});
    Data().mines.Add("mine1", {});
    Data().currentRound = 4;
    Data().playerProgress = 30;
    ASSERT_EQ(Run("InitPlayer() ClearGameData()"), "");
    EXPECT_EQ(Data().drivenCar.weapon[0], "gun");
    EXPECT_EQ(Data().drivenCar.mine, "mine1");
    // After both calls the setup car equals the driven car, the round is back to 1 and progress is
    // -1.
    EXPECT_EQ(Data().setupCar, Data().drivenCar);
    EXPECT_EQ(Data().currentRound, 1);
    EXPECT_EQ(Data().playerProgress, -1);
}

TEST_F(SaveFunctions, KeyBindingsFromScripts)
{
    // Each line holds an action name, caption, key text and flag separated by semicolons, with
    // CRLF endings. 'Actions.cfg' matches actions.cfg despite the case.
    WriteFile("actions.cfg", "up;Forward;UP;false\r\nfire;Fire;57;true\r\n");
    WriteFile("data/other.cfg", "left;Left;LEFT;false\r\n");
    WriteFile("outside.cfg", "x;X;A;false\r\n");
    ASSERT_EQ(Run("LoadActions('Actions.cfg')"), "");
    InputBindings& bindings = *Context().inputBindings;
    ASSERT_EQ(bindings.ActionList().size(), 2u);
    // Names that leave the game folder are refused; a missing file changes nothing.
    ASSERT_EQ(Run("LoadActions('../outside.cfg') LoadActions('/etc/passwd') LoadActions('missing.cfg') "
                  "LoadActions()"),
              "");
    EXPECT_EQ(bindings.ActionList().size(), 2u);

    // The count is that of the map, which may hold actions the list lacks.
    bindings.Action("extra").keyText = "X";
    ASSERT_EQ(Run("local n, keys, captions = GetActionNames() "
                  "return n, table.concat(keys, ','), table.concat(captions, ',')"),
              "");
    EXPECT_EQ(lua_tonumber(L, 1), 3);
    EXPECT_STREQ(lua_tostring(L, 2), "UP,57");
    EXPECT_STREQ(lua_tostring(L, 3), "Forward,Fire");

    // Loading another file replaces the action list rather than adding to it.
    ASSERT_EQ(Run("LoadActions('Data\\\\Other.cfg')"), "");
    EXPECT_EQ(bindings.ActionList(), std::vector<std::string>{"left"});

    ProcessContext().clocks.frameTime = 0.5f;
    // After these calls key assignment and actions are on and the frame time is 0. SetActions with
    // no argument then turns actions off.
    ASSERT_EQ(Run("SetAssignKey() SetActions(true)"), "");
    EXPECT_TRUE(bindings.AssignKey());
    EXPECT_TRUE(bindings.ActionsEnabled());
    EXPECT_EQ(ProcessContext().clocks.frameTime, 0.0f);
    ASSERT_EQ(Run("SetActions()"), "");
    EXPECT_FALSE(bindings.ActionsEnabled());
}

// A state's saves are stamped by its owner's clock; a state nobody owns
// reads the system clock.
TEST_F(SaveFunctions, EachStateStampsItsSavesByItsOwnersClock)
{
    now.year = 1999;
    // A state created here has the context but not the fixture's clock source, so it reads the
    // system clock. L follows the fixture's source, whose year was just set.
    lua_State* bare = luaL_newstate();
    ASSERT_NE(bare, nullptr);
    SetScriptContext(bare, Context());
    EXPECT_EQ(LocalTime(L).year, 1999);
    EXPECT_GE(LocalTime(bare).year, 2024);
    lua_close(bare);
}

TEST(LocalTime, TheSystemClockGivesAPlausibleLocalTime)
{
    const SaveTime t = SystemLocalTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    // Fields are range-checked only: day of week 0..6, month 1..12, hour up to 23, milliseconds up
    // to 999.
    EXPECT_LE(t.dayOfWeek, 6); // Sunday is 0
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.milliseconds, 999);
}

} // namespace
