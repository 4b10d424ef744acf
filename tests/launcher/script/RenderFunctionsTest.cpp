#include "PEffect.h"
#include "PGameObject.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"
#include "PResourceManagers.h"
#include "PScriptArgs.h"
#include "ScriptTestUtil.h"
#include "d3d9.h"
#include "gamedata.h"

#include <array>
#include <vector>

namespace {

class RenderFunctions : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(d3d_standin::CreateDevice({}, &device), D3D_OK);
        // The lambda captures the device pointer by value, so releasing it at the state's end does
        // not read the fixture's member.
        State().AtEnd(StatePart::kDevice, [device = device] { device->Release(); });
        // The scripts' objects go first, then the renderer, its managers
        // and the device, as the state ends.
        render = State().Provide(StatePart::kRenderer,
                                 std::make_unique<PRender>(Context(), Context(), device), FileRender);
        ProvideResourceManagers(State(), State().Context(), State().Context());
    }
    IDirect3DDevice9* device = nullptr;
    PRender* render = nullptr;
};

TEST_F(RenderFunctions, SetFadeIsClampedAndScaledByTheRenderer)
{
    struct Case {
        const char* argument;
        float fade;
    };
    // The expected fade is the argument clamped to 0..1 times 255: 0.5 gives 127.5, 2 gives 255
    // and -1 gives 0. NaN from 0/0 and a table both give 0, and the string '1' converts to 1,
    // giving 255.
    const Case cases[] = {{"0.5", 127.5f}, {"2", 255.0f},   {"-1", 0.0f},
                          {"0/0", 0.0f},   {"'1'", 255.0f}, {"{}", 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ASSERT_EQ(Run(std::string("SetFade(") + c.argument + ")"), "");
        EXPECT_EQ(render->fade, c.fade);
    }
}

// The loading screen is drawn and shown at once, its strip as long as the
// whole percent.
TEST_F(RenderFunctions, InitWarningShowsTheLoadingScreenWithTheTruncatedProgress)
{
    struct Case {
        const char* argument;
        float percent;
    };
    // The percent is truncated: 37.9 gives 37, '80.5' is converted to 80.5 and then cut to 80, and
    // -0.5 and nil both give 0.
    const Case cases[] = {{"37.9", 37}, {"'80.5'", 80}, {"-0.5", 0}, {"nil", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        d3d_standin::Recorder& log = device->Standin();
        log.ClearLog();
        // The stack must be empty afterwards: "return InitWarning(...)" shows the call pushes no
        // results.
        ASSERT_EQ(Run(std::string("return InitWarning(") + c.argument + ")"), "");
        EXPECT_EQ(lua_gettop(L), 0);
        std::vector<d3d_standin::CallRecord> strips;
        for (const auto& r : log.Calls())
            if (r.call == d3d_standin::Call::DrawPrimitiveUP)
                strips.push_back(r);
        ASSERT_EQ(strips.size(), 2u) << "the picture, then the strip";
        // The second draw is the progress strip. Its first vertex has x = percent × 10.24 (37
        // gives 378.88) and u = the percent itself.
        const auto bar = log.DataAs<std::array<ScreenVertex, 4>>(strips[1]);
        EXPECT_EQ(bar[0].x, c.percent * 10.24f);
        EXPECT_EQ(bar[0].u, c.percent);
        EXPECT_EQ(log.FrameCount(), 1u) << "shown at once";
    }
}

// A description becomes an object tree the script holds by handle; its
// materials take the group number on their type. Queuing it files its
// visible meshes for the frame.
TEST_F(RenderFunctions, ALoadedDescriptionIsHeldByTheScriptAndQueuedWhenDrawn)
{
    std::string error;
    for (auto family : {gamedata::Meshes(), gamedata::Effects(), gamedata::Textures()})
        ASSERT_TRUE(gamedata::WriteFiles(root_, family, &error)) << error;

    // The second argument 20.7 is the group number. It reaches the materials as type 20, its
    // integer part.
    ASSERT_EQ(Run("box = LoadRenderObject('box.rdf', 20.7) return box"), "");
    auto* box = dynamic_cast<CPGameObject*>(ArgObjectBase(L, 1));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), "box");
    // Exactly one AddRef since the last release: the script's handle is the only new reference.
    EXPECT_EQ(box->AddRefsSinceRelease(), 1);
    std::vector<int32_t> types;
    std::vector<CPObjectRef> subtree;
    box->CollectSubtree(subtree);
    for (const CPObjectRef& node : subtree) {
        auto* mesh = dynamic_cast<CPRenderObject*>(node.GetAs<CPGameObject>()->GetRenderObject());
        if (auto* material = mesh ? mesh->GetMaterial().GetAs<CPMaterial>() : nullptr)
            types.push_back(material->type);
    }
    EXPECT_EQ(types, std::vector<int32_t>{20});

    // A missing description falls back to the stand-in.
    ASSERT_EQ(Run("return LoadRenderObject('none.rdf', 0)"), "");
    auto* wrong = dynamic_cast<CPGameObject*>(ArgObjectBase(L, 1));
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->GetName(), "wrong");

    // A missing group number or a table in place of the name raises a script error.
    EXPECT_NE(Run("LoadRenderObject('box.rdf')"), "");
    EXPECT_NE(Run("LoadRenderObject({}, 1)"), "");

    render->BeginFrame();
    // nil and a number are skipped without raising. Only box is queued, giving one frame block.
    ASSERT_EQ(Run("DrawDynamicObject(box) DrawDynamicObject(nil) DrawDynamicObject(1)"), "");
    EXPECT_EQ(render->RenderQueue()->GetFrameBlocks().size(), 1u);
}

} // namespace
