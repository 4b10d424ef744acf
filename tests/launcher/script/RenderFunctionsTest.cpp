#include "PRender.h"
#include "ScriptTestUtil.h"
#include "d3d9.h"

namespace {

class RenderFunctions : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(d3d_standin::CreateDevice({}, &device), D3D_OK);
        render = CreateRender(device);
    }
    void TearDown() override
    {
        DestroyRender();
        device->Release();
        ScriptTest::TearDown();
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
    const Case cases[] = {{"0.5", 127.5f}, {"2", 255.0f}, {"-1", 0.0f}, {"0/0", 0.0f}, {"'1'", 255.0f}, {"{}", 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ASSERT_EQ(Run(std::string("SetFade(") + c.argument + ")"), "");
        EXPECT_EQ(render->fade, c.fade);
    }
}

} // namespace
