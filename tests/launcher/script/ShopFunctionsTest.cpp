/*
 * Tests the shop functions scripts call: item info, sale lists, name checks, the set-up and driven
 * car, money and automatic fitting. The fixture fills each game-data catalogue with items, a text
 * table covering most of them and six presets, and adds a script object named gamemenu to the
 * kernel. Functions that change money queue commands on that object, which MenuCommands drains.
 * Results and Names turn Lua results into one line of text, so each case compares a single string.
 */
#include "PCommand.h"
#include "PKernel.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "ScriptTestUtil.h"

#include <memory>

namespace {

// Builds an item whose description text id is its text id plus _D, with one number per layout
// letter: a float for 'f' and an integer for any other letter.
ItemRecord Item(const std::string& text, int32_t cost, int32_t level, const char* layout = "")
{
    ItemRecord r;
    r.textId = text;
    r.secondTextId = text + "_D";
    r.cost = cost;
    r.level = level;
    for (const char* k = layout; *k; ++k) {
        ItemNumber n;
        n.isFloat = *k == 'f';
        r.numbers.push_back(n);
    }
    return r;
}

// A shop of a few items per catalogue, with display texts for most of them,
// and six presets whose costs are those of one weapon each.
class ShopFunctions : public ScriptTest {
  protected:
    // Preset i fits weapon p<i>, whose cost is kPresetCosts[i], so that cost is the preset's
    // price; level 99 keeps these weapons out of the sale lists, which reach level 15 at most
    // here.
    static constexpr int32_t kPresetCosts[6] = {50, 400, 90, 150, 300, 350};

    void SetUp() override
    {
        ScriptTest::SetUp();
        GameData& d = Data();
        ItemRecord gun = Item("TXT_GUN", 100, 1);
        // Each number is {isFloat, integer, float}; the info functions show the integer or the
        // float according to the flag, giving 2, 0.5, 3, 12.5 and so on.
        gun.numbers = {{false, 2, 0},    {true, 0, 0.5f}, {false, 3, 0},   {true, 0, 12.5f},
                       {true, 0, 0.25f}, {false, 30, 0},  {true, 0, 4.5f}, {true, 0, 1.5f}};
        d.weapons.Add("gun", gun);
        d.weapons.Add("rocket", Item("TXT_ROCKET", 300, 2, ItemLayout::kWeapon));
        d.weapons.Add("laser", Item("TXT_LASER", 500, 1, ItemLayout::kWeapon));
        // Plasma at level 15 and beam at 16 sit on either side of the raised shop level.
        d.weapons.Add("plasma", Item("TXT_PLASMA", 900, 15, ItemLayout::kWeapon));
        d.weapons.Add("beam", Item("TXT_BEAM", 999, 16, ItemLayout::kWeapon));
        for (int i = 0; i < 6; ++i)
            d.weapons.Add("p" + std::to_string(i), Item("", kPresetCosts[i], 99, ItemLayout::kWeapon));
        ItemRecord mine = Item("TXT_MINE", 40, 1);
        mine.numbers = {{false, 1, 0},   {true, 0, 2.5f}, {true, 0, 3.5f}, {false, 4, 0},
                        {true, 0, 5.5f}, {true, 0, 6.5f}, {true, 0, 7.5f}};
        d.mines.Add("mine1", mine);
        d.mines.Add("mine2", Item("TXT_MINE2", 60, 1, ItemLayout::kMine));
        d.superWeapons.Add("nuke", Item("TXT_NUKE", 200, 1));
        d.superWeapons.Add("emp", Item("TXT_EMP", 250, 3));
        ItemRecord spike = Item("TXT_SPIKE", 70, 1);
        spike.numbers = {{true, 0, 0.75f}};
        d.bumpers.Add("spike", spike);
        d.bumpers.Add("ram", Item("TXT_RAM", 80, 1, ItemLayout::kPart));
        d.equipment.Add("nitro", Item("TXT_NITRO", 30, 1, ItemLayout::kPart));
        d.equipment.Add("shield", Item("TXT_SHIELD", 35, 1, ItemLayout::kPart));
        d.equipment.Add("radar", Item("TXT_RADAR", 45, 2, ItemLayout::kPart));
        d.armour.Add("light", Item("TXT_LIGHT", 20, 1, ItemLayout::kPart));
        d.armour.Add("heavy", Item("TXT_HEAVY", 90, 1, ItemLayout::kPart));
        ItemRecord v6 = Item("TXT_V6", 150, 1);
        v6.numbers = {{true, 0, 1}, {true, 0, 2}, {true, 0, 3}, {true, 0, 0.4f}, {true, 0, 0.6f}};
        d.engines.Add("v6", v6);
        d.engines.Add("v8", Item("TXT_V8", 250, 1, ItemLayout::kEngine));
        // Radar, heavy and the mine descriptions have no text, so their info shows empty texts;
        // TXT_ONLY is a text that belongs to no item.
        d.texts = {{"TXT_GUN", "Gun"},
                   {"TXT_GUN_D", "A small gun"},
                   {"TXT_MINE", "Mine"},
                   {"TXT_NUKE", "Nuke"},
                   {"TXT_SPIKE", "Spike"},
                   {"TXT_V6", "V6"},
                   {"TXT_V6_D", "Six cylinders"},
                   {"TXT_ONLY", "Text"}};
        for (int i = 0; i < 6; ++i) {
            CarInfo preset;
            preset.weapon[0] = "p" + std::to_string(i);
            d.carPresets.push_back(preset);
        }
        menu = std::make_unique<ScriptObject>(ProcessContext().objects, "gamemenu",
                                              std::vector<std::string>{}, Context().commands);
        // Added to the kernel as a task; MenuCommands reads the commands queued on it.
        ASSERT_TRUE(Context().kernel->AddTask(menu.get()));
    }
    void TearDown() override
    {
        // The menu is destroyed only after the base teardown has reset the process state it was
        // added to.
        ScriptTest::TearDown();
        menu.reset();
    }
    GameData& Data() { return *Context().gameData; }

    // Every command the game menu received, oldest first, as "name(p|p)".
    std::string MenuCommands()
    {
        std::string all;
        // Each SetNextCommand consumes one queued command, so a later call returns only commands
        // queued since.
        while (menu->SetNextCommand()) {
            const ScriptObjectCommand* c = menu->GetCurrentCommand();
            std::string params;
            for (const std::string& p : c->params)
                params += (params.empty() ? "" : "|") + p;
            all += c->command + "(" + params + ")";
        }
        return all;
    }
    // The results of a call, joined by ",".
    std::string Results(const std::string& call)
    {
        // A table constructor keeps every result; tostring shows floats widened to double, as 0.4f
        // gives 0.40000000596046.
        const std::string error =
            Run("local r = {" + call +
                "} local s = #r .. ':' "
                "for i = 1, #r do s = s .. (i > 1 and ',' or '') .. tostring(r[i]) end return s");
        return error.empty() ? lua_tostring(L, 1) : error;
    }
    // A name list as "count:name,name".
    std::string Names(const std::string& function)
    {
        // Expects the function to return a count and a table of names.
        const std::string error =
            Run("local n, t = " + function + "() return n .. ':' .. table.concat(t, ',')");
        return error.empty() ? lua_tostring(L, 1) : error;
    }

    std::unique_ptr<ScriptObject> menu;
};

TEST_F(ShopFunctions, ItemsShowTheirRecordWithDisplayTexts)
{
    // An info row is the name text, the cost, the item's numbers, the description text and the
    // level: gun's 12 values are 2 texts, cost, 8 numbers and level.
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"GetWeaponInfo('gun')", "12:Gun,100,2,0.5,3,12.5,0.25,30,4.5,1.5,A small gun,1"},
        {"GetMineInfo('mine1')", "11:Mine,40,1,2.5,3.5,4,5.5,6.5,7.5,,1"},
        {"GetSuperWeaponInfo('nuke')", "4:Nuke,200,,1"},
        {"GetBumperInfo('spike')", "5:Spike,70,0.75,,1"},
        {"GetEquipmentInfo('radar')", "5:,45,0,,2"}, // texts the table lacks are empty
        {"GetArmorInfo('heavy')", "5:,90,0,,1"},
        {"GetEngineInfo('v6')", "9:V6,150,1,2,3,0.40000000596046,0.60000002384186,Six cylinders,1"},
        // An item of another catalogue, an unknown one, or no name: nothing.
        {"GetWeaponInfo('nuke')", "0:"},
        {"GetEngineInfo('v12')", "0:"},
        {"GetArmorInfo()", "0:"},
        {"GetMineInfo({})", "0:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Results(c.call), c.expected) << c.call;
}

TEST_F(ShopFunctions, ListsHoldWhatIsOnSaleAtTheShopLevel)
{
    // Gun, nitro, spike, v6, light, nuke and mine1 are fitted, so each list leaves out its fitted
    // item.
    ASSERT_EQ(Run("SetCarInfo('gun', '', '', 'nitro', '', 'spike', 'v6', 'light', 'nuke', 2, 'mine1')"), "");
    const struct {
        const char* function;
        const char* mission1;
        const char* hard; // the difficulty flag lifts the level to 15
    } cases[] = {
        {"GetWeaponNames", "1:laser", "3:rocket,laser,plasma"},
        {"GetMineNames", "1:mine2", "1:mine2"},
        {"GetSuperWeaponNames", "1:nuke", "2:nuke,emp"}, // fitted, still on sale below 3
        {"GetBumperNames", "1:ram", "1:ram"},
        {"GetEquipmentNames", "1:shield", "2:shield,radar"},
        {"GetArmorNames", "1:heavy", "1:heavy"},
        {"GetEngineNames", "1:v8", "1:v8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // With the flag clear only level-1 items are listed; with it set, level 15 admits rocket,
        // laser and plasma but not beam at 16.
        Data().difficultyFlag = 0;
        EXPECT_EQ(Names(c.function), c.mission1);
        Data().difficultyFlag = 1;
        EXPECT_EQ(Names(c.function), c.hard);
    }
    // All three weapon slots are excluded; three super weapons end the sale.
    Data().difficultyFlag = 1;
    // With three super weapons fitted that list empties, and with all three weapon slots filled
    // only rocket remains for sale.
    ASSERT_EQ(Run("SetCarInfo('gun', 'plasma', 'laser', '', '', '', '', '', 'nuke', 3, '')"), "");
    EXPECT_EQ(Names("GetWeaponNames"), "1:rocket");
    EXPECT_EQ(Names("GetSuperWeaponNames"), "0:");
    ASSERT_EQ(Run("local n, t = GetWeaponNames(1, 2, 3) return n .. ':' .. table.concat(t, ',')"), "");
    EXPECT_STREQ(lua_tostring(L, 1), "1:rocket"); // extra arguments change nothing
}

TEST_F(ShopFunctions, OnlyCatalogueNamesAreValid)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"gun", true},      {"mine2", true},     {"emp", true}, {"ram", true},
                 {"radar", true},    {"heavy", true},     {"v8", true},  {"GUN", false},
                 {"TXT_GUN", false}, {"TXT_ONLY", false}, {"", false}};
    // The name goes through a global so that the empty text reaches the function as a string.
    for (const auto& c : cases) {
        lua_pushstring(L, c.name);
        lua_setglobal(L, "name");
        // Only catalogue keys match, with case: text ids are not names, even one that has a text.
        EXPECT_EQ(Results("IsValidGameDataName(name)"), c.valid ? "1:true" : "1:false") << c.name;
    }
    EXPECT_EQ(Results("IsValidGameDataName()"), "1:false");
}

TEST_F(ShopFunctions, TheDrivenCarChangesOnlyOnCommit)
{
    // SetCarInfo fills only the set-up car, truncating the count from 2.9 to 2; the driven car,
    // read by GetRealCarInfo, stays empty until CommitCarSettings copies the set-up over.
    ASSERT_EQ(Run("SetCarInfo('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 2.9, 'j')"), "");
    EXPECT_EQ(Results("GetCarInfo()"), "11:a,b,c,d,e,f,g,h,i,2,j");
    EXPECT_EQ(Results("GetRealCarInfo()"), "11:,,,,,,,,,0,");
    ASSERT_EQ(Run("CommitCarSettings()"), "");
    EXPECT_EQ(Results("GetRealCarInfo()"), "11:a,b,c,d,e,f,g,h,i,2,j");
    // Short of arguments, or not texts: empty slots and a count of 0.
    ASSERT_EQ(Run("SetCarInfo('x', {}, 5)"), "");
    // The number 5 converts to its text, so slot three reads 5.
    EXPECT_EQ(Results("GetCarInfo()"), "11:x,,5,,,,,,,0,");
    // -3.7 truncates toward zero to -3, while the driven car keeps the committed values.
    ASSERT_EQ(Run("SetCarInfo('', '', '', '', '', '', '', '', '', -3.7)"), "");
    EXPECT_EQ(Data().setupCar.superWeaponCount, -3);
    EXPECT_EQ(Results("GetRealCarInfo()"), "11:a,b,c,d,e,f,g,h,i,2,j");
}

TEST_F(ShopFunctions, MoneyIsSentToTheMenuInTwoDecimals)
{
    // Each call queues a change_money command with two decimals; the text 7.126 is read as a
    // number and rounds to 7.13, while the stored money is the float 7.126f.
    ASSERT_EQ(Run("SetMoney(1250) SetMoney(-0.5) SetMoney('7.126')"), "");
    EXPECT_EQ(MenuCommands(), "change_money(1250.00)change_money(-0.50)change_money(7.13)");
    EXPECT_EQ(Number("GetMoney()"), static_cast<double>(7.126f));
}

TEST_F(ShopFunctions, AutoSettingFitsTheBestPresetItCanAfford)
{
    // Presets cost 50, 400, 90, 150, 300, 350.
    const struct {
        const char* what;
        int32_t mission;
        float money;
        const char* fitted;   // weapon 1 before
        const char* expected; // weapon 1 after; "" when nothing changes
        const char* command;
    } cases[] = {
        {"mission 2 tries 5, 4, 3, 2", 2, 100, "", "p2", "change_money(10.00)"},
        {"a 300 set-up is traded in", 2, 0, "rocket", "p4", "change_money(0.00)"},
        {"mission 1 starts at 2", 1, 1000, "", "p2", "change_money(910.00)"},
        {"past the presets starts at the last", 9, 360, "", "p5", "change_money(10.00)"},
        {"nothing affordable", 2, 49, "", "", ""},
        {"mission 0 tries none", 0, 1000, "", "", ""},
    };
    // Mission 2 tries presets 5 down to 2 and fits the first it can afford: with 100, the 350, 300
    // and 150 presets are too dear and p2 at 90 leaves 10. A fitted rocket counts its 300 toward
    // the price, so p4 fits with no money and leaves 0, while p5 at 350 does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Data().currentMission = c.mission;
        Data().money = c.money;
        // The set-up and driven cars start equal, with only weapon 1 fitted.
        Data().setupCar = CarInfo{};
        Data().setupCar.weapon[0] = c.fitted;
        Data().drivenCar = Data().setupCar;
        const CarInfo before = Data().setupCar;
        ASSERT_EQ(Run("AutoSetting()"), "");
        EXPECT_EQ(MenuCommands(), c.command);
        if (*c.expected) {
            // The preset index comes from the digit of the expected name, p2 giving 2.
            EXPECT_EQ(Data().setupCar, Data().carPresets[static_cast<size_t>(c.expected[1] - '0')]);
        } else {
            EXPECT_EQ(Data().setupCar, before);
            EXPECT_EQ(Data().money, c.money);
        }
        // AutoSetting changes only the set-up car; the driven car keeps the fitted weapon.
        EXPECT_EQ(Data().drivenCar.weapon[0], c.fitted);
    }
    // With no presets, nothing is fitted and the money stays.
    Data().carPresets.clear();
    Data().money = 500;
    ASSERT_EQ(Run("AutoSetting()"), "");
    EXPECT_EQ(Data().money, 500);
}

} // namespace
