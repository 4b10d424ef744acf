/*
 * Loads the demo's menu, shop and HUD screens and a lens flare from generated game data. It checks
 * that they carry the blocks, names, materials and geometry the rest of the game relies on. The
 * fixture writes the interface files into its scratch root and copies the interface texts into its
 * text table. It also loads the small and big fonts before any test loads a screen.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "gamedata.h"

#include <string>

namespace {

class DemoScreensTest : public InterfaceTest {
  protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Interface(), &error)) << error;
        for (const auto& [key, text] : gamedata::InterfaceTexts())
            texts_.texts[key] = text;
        ASSERT_TRUE(Context().fonts->LoadFont("small"));
        ASSERT_TRUE(Context().fonts->LoadFont("big"));
    }
    CPInterface& Load(const std::string& name)
    {
        // Each screen is kept in screens_ so the returned reference stays valid for the whole
        // test; growing the vector moves only the owning pointers, not the screens.
        auto screen = std::make_unique<CPInterface>(Context(), Context(), Context());
        screen->Load(name, 0);
        screens_.push_back(std::move(screen));
        return *screens_.back();
    }
    static int TextureWidth(CPMaterial* material)
    {
        // Gives 0 when there is no material, when GetAs yields no texture block, or when the block
        // holds no textures; otherwise it gives the width of the first texture.
        auto* block = material ? material->textureBlock.GetAs<CPTextureBlock>() : nullptr;
        return block && block->GetCount() > 0 ? block->GetTexture(0)->width : 0;
    }
};

TEST_F(DemoScreensTest, MenuHoldsEveryKindOfBlock)
{
    CPInterface& menu = Load("menu");
    EXPECT_EQ(menu.GetScriptObject().Get(), receiver_.get());
    EXPECT_EQ(EffectOf(MaterialOf(menu.renderObject)), "interface2.fx");
    EXPECT_EQ(TextureWidth(MaterialOf(menu.renderObject)), 256);
    EXPECT_TRUE(menu.lightOn);
    EXPECT_NE(menu.cursorObject, nullptr);
    EXPECT_EQ(menu.buttonList.size(), 4u);
    EXPECT_FALSE(menu.FindWindow("hint")->visible);
    EXPECT_EQ(menu.editBoxTable.count("player"), 1u);
    ASSERT_NE(menu.FindText("caption"), nullptr);
    // Four vertices for each character of "MAIN MENU", the space included: 4 x 9 = 36.
    EXPECT_EQ(MeshOf(menu.FindText("caption")->textObject)->GetVertexList().size(), 4u * 9); // "MAIN MENU"
    EXPECT_EQ(TextureWidth(MaterialOf(MeshOf(menu.FindText("caption")->textObject))), 512);
    EXPECT_FALSE(menu.renderObject->GetVertexList().empty());
}

TEST_F(DemoScreensTest, ShopAndHudCarryTheNamesTheirScriptsUse)
{
    CPInterface& shop = Load("shop");
    for (const char* name : {"buy", "sell", "back_to_menu", "item1", "item6"})
        EXPECT_NE(shop.FindWindow(name), nullptr) << name;
    for (const char* name : {"money", "item_name", "item_price"})
        EXPECT_NE(shop.FindText(name), nullptr) << name;

    CPInterface& hud = Load("hud");
    // The HUD must hold every window its script names. These are the fixed list, each weapon with
    // and without the _off suffix, each equipment with and without a trailing 2, the slot, super,
    // nosuper and engine windows 1 to 3, bullet1 to bullet17 and overheat1 to overheat12.
    std::vector<std::string> windows = {"contact",    "emcontact", "timer",  "nocontact",    "emnocontact",
                                        "cassette",   "no_mina",   "mines",  "krest",        "steel",
                                        "steelfibre", "titan",     "energy", "noequipment1", "noequipment2",
                                        "bullet",     "rocket",    "plazma", "shotgun"};
    for (const char* w : {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun", "rlauncher",
                          "ssrlauncher", "plasma", "firethrower", "autoshotgun"}) {
        windows.push_back(w);
        windows.push_back(std::string(w) + "_off");
    }
    for (const char* e : {"analyzer", "repair", "laser", "bullets", "firerate", "damage", "regeneration"}) {
        windows.push_back(e);
        windows.push_back(std::string(e) + "2");
    }
    for (int i = 1; i <= 3; ++i)
        for (const char* prefix : {"slot", "super", "nosuper", "engine"})
            windows.push_back(prefix + std::to_string(i));
    for (int i = 1; i <= 17; ++i)
        windows.push_back("bullet" + std::to_string(i));
    for (int i = 1; i <= 12; ++i)
        windows.push_back("overheat" + std::to_string(i));
    for (const std::string& w : windows)
        EXPECT_NE(hud.FindWindow(w), nullptr) << w;
    for (const char* t : {"life", "mines", "score", "time", "kills"})
        EXPECT_NE(hud.FindText(t), nullptr) << t;
    EXPECT_EQ(hud.cursorTable.count("cursor"), 1u);
}

TEST_F(DemoScreensTest, FlareLoadsItsElementsAndTexture)
{
    CPLensFlare flare(Context(), Context(), Context());
    flare.Load("lensflare2", 198);
    ASSERT_EQ(flare.elements.size(), 6u);
    EXPECT_EQ(flare.elements[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(flare.elements[5].axisPosition, -20);
    EXPECT_EQ(TextureWidth(MaterialOf(flare.renderObject)), 512);
    flare.SetSourceVisible(true);
    flare.SetSourcePosition(100, 80);
    flare.Update();
    // Six elements at four vertices each give 24 once a visible source has been placed and Update
    // has run.
    EXPECT_EQ(flare.renderObject->GetVertexList().size(), 24u);
}

} // namespace
