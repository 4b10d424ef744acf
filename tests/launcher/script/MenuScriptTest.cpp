// A game script drives the demo menu: it builds the screen, and the person at
// the screen clicks and types through the interface's input entry; the script
// hears "button" and the keys in its command queue and answers them: it buys
// in the shop, saves under the typed name and loads the save again.
#include "PFont.h"
#include "PInputBindings.h"
#include "PInterface.h"
#include "PKernel.h"
#include "PScriptArgs.h"
#include "PScriptHost.h"
#include "ScriptTestUtil.h"
#include "gamedata.h"

#include <memory>
#include <stdexcept>

namespace {

const char* const kMenuScript = R"(
local me = ...
SetProfileName('demo')
menu = CreateInterface('menu', 0)
LockButton(menu, 'back') -- the backdrop under the buttons takes no mouse
ActivateInterface(menu)
SetCursor(menu, 'cursor')
heard = ''
while true do
    while SetNextCommand(me) do
        local command, param = GetCurrentCommand(me), GetCurrentParams(me)
        if command == 'button' then
            heard = heard .. param .. ';'
            if param == 'shop' then
                -- the gauss gun for the second weapon slot
                if GetMoney() >= 300 then
                    local car = {GetCarInfo()}
                    car[2] = 'gauss'
                    SetCarInfo(unpack(car))
                    CommitCarSettings()
                    SetMoney(GetMoney() - 300)
                end
            elseif param == 'options' then
                SetPlayerName(GetEditBoxText(menu, 'player'))
                SaveGame()
                SetWindowVisible(menu, 'hint', true)
                UpdateInterfaceBuffers(menu)
            elseif param == 'start' then
                local count, saves = GetSaves()
                for slot = 1, count do
                    if saves[slot] ~= '' then
                        LoadGame('save' .. (slot - 1) .. '.sav')
                        break
                    end
                end
                SetText(menu, 'caption', GetPlayerName())
            elseif param == 'exit' then
                return
            end
        elseif command == 'key_down' then
            EditBoxProcessKey(menu, 'player', tonumber(param))
        end
    end
    coroutine.yield()
end
)";

class MenuScript : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Interface(), &error)) << error;
        for (const auto& [key, text] : gamedata::InterfaceTexts())
            Context().gameData->texts[key] = text;
        State().Provide(StatePart::kFonts, std::make_unique<CPFontManager>(Context(), Context()),
                        &LauncherContext::fonts);
        ASSERT_TRUE(Context().fonts->LoadFont("small"));
        ASSERT_TRUE(Context().fonts->LoadFont("big"));
        WriteFile("data/scripts/menu.lua", kMenuScript);
        script_ = std::make_unique<CPScriptObject>(ProcessContext().objects, "main_menu",
                                                   std::vector<std::string>{"interface"},
                                                   "Data\\Scripts\\menu.lua", Context().commands, L);
        ASSERT_TRUE(Context().kernel->AddTask(script_.get()));
    }
    void TearDown() override
    {
        if (script_->IsRunning())
            script_->SetDead();
        Context().kernel->RunFrame(); // the kernel lets go of the ended script
        scripts_.reset();             // the screens the script made tell their script object they go
        script_.reset();
        ScriptTest::TearDown();
    }
    CPInterface& Menu()
    {
        lua_getglobal(L, "menu");
        auto* screen = dynamic_cast<CPInterface*>(ArgObjectBase(L, -1));
        lua_pop(L, 1);
        // A reference cannot be returned to nothing: the test ends here, as
        // a failure, instead of reading through a null pointer.
        if (!screen)
            throw std::runtime_error("the script made no menu screen");
        return *screen;
    }
    // A click in the middle of a button, as the input side hands it over.
    void Click(const std::string& button)
    {
        const CPWindow* window = Menu().FindWindow(button);
        ASSERT_NE(window, nullptr) << button;
        const float x = window->position.x + 20.0f;
        const float y = window->position.y + 10.0f;
        InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseMove, x, y});
        InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseDown, x, y, 0});
        InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseUp, x, y, 0});
    }
    void Type(std::initializer_list<int> keys)
    {
        for (int key : keys)
            InterfaceInput(Context(), Context(), {InterfaceInputEvent::kKeyDown, 0, 0, 0, key});
    }
    std::string Heard()
    {
        lua_getglobal(L, "heard");
        const char* s = lua_tostring(L, -1);
        std::string out = s ? s : "(nil)";
        lua_pop(L, 1);
        return out;
    }

    std::unique_ptr<CPScriptObject> script_;
};

TEST_F(MenuScript, ClicksAndKeysDriveTheScriptThatBuiltTheMenu)
{
    Context().kernel->RunFrame();
    ASSERT_TRUE(script_->IsRunning()) << (Context().scriptLog.empty() ? "" : Context().scriptLog.back());
    CPInterface& menu = Menu();
    EXPECT_TRUE(menu.active);
    EXPECT_EQ(menu.GetScriptObject().Get(), script_.get());
    EXPECT_EQ(menu.cursorName, "cursor");
    EXPECT_EQ(menu.FindText("caption")->text, "MAIN MENU");
    GameData& data = *Context().gameData;

    // The box holds "PLAYER" of at most 12 characters.
    Type({'r', 'e', 'd', 8, ' ', '2', 0xA8, '!'});
    Context().kernel->RunFrame();
    EXPECT_EQ(menu.editBoxTable.at("player")->typedText, "PLAYERRE 2");
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return GetEditBoxText(menu, 'player'), EditBoxTextLength(menu, 'player')"),
              0);
    EXPECT_STREQ(lua_tostring(L, 1), "PLAYERRE 2");
    EXPECT_EQ(lua_tonumber(L, 2), 10);

    // Buying.
    data.money = 1000;
    Click("shop");
    Context().kernel->RunFrame();
    EXPECT_EQ(Heard(), "shop;");
    EXPECT_EQ(data.drivenCar.weapon[1], "gauss");
    EXPECT_EQ(data.money, 700.0f);

    // Saving under the typed name.
    data.racesPassed = 3;
    Click("options");
    Context().kernel->RunFrame();
    EXPECT_EQ(Heard(), "shop;options;");
    EXPECT_TRUE(menu.FindWindow("hint")->visible);
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/data/saves/save0.sav"));

    // Loading it back.
    data.playerName = "SOMEONE";
    data.racesPassed = 0;
    Click("start");
    Context().kernel->RunFrame();
    EXPECT_EQ(Heard(), "shop;options;start;");
    EXPECT_EQ(data.playerName, "PLAYERRE 2");
    EXPECT_EQ(data.racesPassed, 3);
    EXPECT_EQ(menu.FindText("caption")->text, "PLAYERRE 2");

    Click("exit");
    Context().kernel->RunFrame();
    EXPECT_EQ(Heard(), "shop;options;start;exit;");
    EXPECT_FALSE(script_->IsRunning()) << "the script returned";
}

} // namespace
