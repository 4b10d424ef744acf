// Particle entries of generated object descriptions, run by the kernel with
// the engine's particle kinds and templates.
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PParticleRegistry.h"
#include "PParticleSystem.h"
#include "PRdfLoader.h"
#include "RenderTestSupport.h"
#include "gamedata.h"

#include <cmath>

namespace {

class ParticleDescriptions : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ProvideCore(*state_, state_->Context());
        std::string error;
        for (const auto& family : {gamedata::Effects(), gamedata::Textures(), gamedata::Meshes()})
            ASSERT_TRUE(gamedata::WriteFiles(root_, family, &error)) << error;
        registry = ProvideParticles();
        RegisterEngineParticles(*registry, Context().materials);
        ASSERT_TRUE(Context().kernel->AddTask(CPObjectRef(registry->GetUpdateTask())));
    }
    void TearDown() override
    {
        trees.clear();
        RenderTest::TearDown();
    }

    CPGameObject* Load(const std::string& name)
    {
        trees.push_back(Context().models->Load(name, 20));
        return trees.back().get();
    }
    // Frames of dt seconds through the kernel.
    void Run(int frames, float dt)
    {
        for (int i = 0; i < frames; ++i) {
            ProcessContext().clocks.frameTime = dt;
            Context().kernel->RunFrame();
        }
    }
    std::vector<LiveParticle>& Live(const std::string& kind)
    {
        return static_cast<GenericParticleKind*>(registry->GetType(kind))->GetParticles();
    }

    PParticleRegistry* registry = nullptr;
    std::vector<std::unique_ptr<CPGameObject>> trees;
};

TEST_F(ParticleDescriptions, EntriesEmitTheirTemplatesAtTheirPlace)
{
    WriteFile("data/meshes/torch.rdf", "mesh=props.p3d\n"
                                       "psystem=smoke,,0,0,0,0.5,smoke\n"
                                       "psystem=still,base,0,0,1,,fire\n"
                                       "psystem=torch,base,0,0,2,0.25,fire,smoke\n");
    CPGameObject* root = Load("torch.rdf");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetName(), "base");

    // An empty parent field finds no object: the entry is dropped, and the
    // lookup files nothing in the root's child map.
    EXPECT_EQ(root->FindChild("smoke").Get(), nullptr);
    EXPECT_EQ(root->GetChildMapSize(), root->GetChildren().size());
    ASSERT_NE(root->FindChild("still").Get(), nullptr);
    ASSERT_NE(root->FindChild("torch").Get(), nullptr);

    root->SetPosition({0, 0, 0}); // placed, as a level places what it loads
    root->UpdateTransform();
    root->Activate(Context(), 100);
    Run(2, 0.3f);
    // The torch emits once in each frame: fire at its place, and the smoke
    // its chain carries beside it; the entry with an empty interval emits
    // nothing.
    ASSERT_EQ(Live("fire").size(), 2u);
    ASSERT_EQ(Live("smoke").size(), 2u);
    // Both start within their spread of the torch at height 2, and rise.
    for (const char* kind : {"fire", "smoke"})
        for (const LiveParticle& p : Live(kind)) {
            EXPECT_LT(std::fabs(p.position.x), 2.0f) << kind;
            EXPECT_GT(p.position.z, 1.8f) << kind;
            EXPECT_LT(p.position.z, 4.0f) << kind;
        }
    root->Deactivate();
}

TEST_F(ParticleDescriptions, TheDemoPropsRain)
{
    CPGameObject* props = Load("props.rdf");
    ASSERT_NE(props, nullptr);
    auto* rain = props->FindChild("rain").GetAs<CPGameObject>();
    ASSERT_NE(rain, nullptr);
    auto* system = dynamic_cast<CPParticleSystem*>(rain->GetRenderObject());
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetTemplates().size(), 1u);
    EXPECT_EQ(system->GetTemplates()[0].typeName, "drop");

    props->SetPosition({100, 0, 0});
    props->UpdateTransform();
    props->Activate(Context(), 100);
    Run(1, 0.25f);
    ASSERT_EQ(Live("drop").size(), 2u) << "0.25 s at an interval of 0.1";
    const ParticleTemplate& t = system->GetTemplates()[0];
    for (const LiveParticle& p : Live("drop")) {
        EXPECT_LE(std::fabs(p.position.x - 100.0f), t.spread.x + 1.0f) << "around the entry's world place";
        EXPECT_LT(p.velocity.z, 0.0f) << "falling";
    }
    props->Deactivate();
}

} // namespace
