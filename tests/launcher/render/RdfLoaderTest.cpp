// Object descriptions and the mesh files they name, built into game-object
// trees over the demo data and small mesh files written by the tests.
#include "PAnimatedObject.h"
#include "PEffect.h"
#include "PFileRefusals.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPartAnimation.h"
#include "PParticleSystem.h"
#include "PPhysicData.h"
#include "PRdfLoader.h"
#include "PScriptObject.h"
#include "PSprite.h"
#include "PStageModifier.h"
#include "RenderTestSupport.h"
#include "gamedata.h"
#include "non_files.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using gamedata::MeshLayout;
using gamedata::MeshNode;

// Gives null when FindChild finds nothing of that name; tests use that null to check that the
// loader dropped a light, sprite or particle system. The search reaches below direct children:
// Child(root, "flag") in the material test finds a node that hangs under base.
CPGameObject* Child(CPGameObject* o, const std::string& name)
{
    return o->FindChild(name).GetAs<CPGameObject>();
}

// A child that must be there: a missing one fails the test and stands in as
// an empty object, so that the checks after it fail instead of crashing.
CPGameObject* Present(CPGameObject* o, const std::string& name)
{
    // A null parent, such as the result of an earlier failed lookup, also falls through to the
    // failure, so Present calls can be chained.
    if (CPGameObject* child = o ? Child(o, name) : nullptr)
        return child;
    ADD_FAILURE() << "no child " << name;
    // Made once, on the first miss, and handed out for every later miss, in later tests too; it is
    // never freed, so a pointer to it stays valid whatever a fixture tears down.
    static auto* absent = new CPGameObject(ProcessContext().objects, "absent");
    return absent;
}

// The colour of the sprite a child draws; 0 (and a failure) without one.
uint32_t SpriteColour(CPGameObject* o, const std::string& name)
{
    // dynamic_cast gives null both when the child draws something other than a sprite and when it
    // has no render object at all, so both cases reach the failure below.
    if (const auto* sprite = dynamic_cast<CPSprite*>(Present(o, name)->GetRenderObject()))
        return sprite->colour;
    ADD_FAILURE() << name << " draws no sprite";
    return 0;
}

CPMaterial* MaterialOf(CPGameObject* o)
{
    // Gives null for objects whose render object is not a PRenderable, so a caller gets a null
    // material instead of a crash.
    auto* r = dynamic_cast<PRenderable*>(o->GetRenderObject());
    return r ? r->GetMaterial().GetAs<CPMaterial>() : nullptr;
}

std::vector<std::string> TextureNames(const CPMaterial* m)
{
    std::vector<std::string> out;
    // Empty for a null material or one without a texture block. Otherwise the names come in the
    // block's own order, which is how texturefile1 and texturefile3 come out as a two-entry list,
    // with no gap for slot 2, in the pane check.
    if (auto* block = m ? m->textureBlock.GetAs<CPTextureBlock>() : nullptr)
        for (const CPTexture* t : block->Textures())
            out.push_back(t->name);
    return out;
}

std::string EffectName(const CPMaterial* m)
{
    // Both tests come before the call, so a null material or a material without an effect is never
    // dereferenced; such a material yields an empty name.
    return m && m->GetEffect() ? m->GetEffect()->GetName() : "";
}

// Builds the smallest node the readers accept: one vertex at (x, y, z) and one triangle whose
// three indices all name vertex 0, so the index range checks pass. The p3d test relies on the lone
// vertex to place the node's own box at exactly (1, 2, 3).
MeshNode Vertex(const std::string& name, float x, float y, float z)
{
    MeshNode n;
    n.name = name;
    gamedata::MeshVertexRecord v;
    v.x = x, v.y = y, v.z = z;
    // A fixed diffuse value, so the p3d test can see the loader's vertexColour replace it in both
    // vertex lists.
    v.diffuse = 0xDEADBEEF;
    n.vertices = {v};
    n.indices = {0, 0, 0};
    return n;
}

// Every test starts with the generated effect and texture files under root_. Mesh and description
// files are written by each test, or the whole demo set through Demo(). Trees from Load live in
// trees_ until TearDown.
class RdfLoaderTest : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ProvideCore(*state_, state_->Context());
        std::string error;
        // A fatal failure here ends SetUp and gtest then skips the test body, so no test runs
        // without its effects or textures.
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Effects(), &error)) << error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Textures(), &error)) << error;
    }
    void TearDown() override
    {
        // The trees are released here, before the base fixture's TearDown. As a member, trees_
        // would otherwise be destroyed only after that, when the fixture object itself goes.
        trees_.clear();
        RenderTest::TearDown();
    }

    // One loader serves every Load in a test. Settings put on it (vertexColour) and values it
    // leaves behind (currentMeshName, shadowTexturesOn) carry over from one load to the next.
    PRdfLoader& Loader() { return *Context().models; }

    // Mesh files and description files share data/meshes, which is where a description's mesh
    // value is looked up in these tests.
    void Mesh(const std::string& name, MeshLayout layout, const std::vector<MeshNode>& roots)
    {
        WriteFile("data/meshes/" + name, gamedata::MakeMeshFile(layout, roots));
    }
    void Rdf(const std::string& name, const std::string& text) { WriteFile("data/meshes/" + name, text); }
    // Adds the generated demo meshes and animations, which include the wrong.rdf replacement and
    // door.anm. Tests that never call it see only the files they write themselves.
    void Demo()
    {
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Meshes(), &error)) << error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Animations(), &error)) << error;
    }

    // Loads and keeps the tree until the test ends.
    CPGameObject* Load(const std::string& name, int32_t option = 0)
    {
        // A failed load is kept as a null entry too, and back().get() then returns that null,
        // which the tests compare against.
        trees_.push_back(Loader().Load(name, option));
        return trees_.back().get();
    }

    std::vector<std::unique_ptr<CPGameObject>> trees_;
};

TEST_F(RdfLoaderTest, TheSpecChoosesTheMeshReaderByItsLastThreeLetters)
{
    // The same bytes read as a p3d node and as a plain node give different trees.
    Mesh("tree.p3d", MeshLayout::kP3d, {Vertex("Trunk", 1, 2, 3)});
    Mesh("tree.obj", MeshLayout::kPlain, {Vertex("Trunk", 1, 2, 3)});
    // The description names Tree.P3D, but the file was written as tree.p3d, so both the file
    // lookup and the choice of reader ignore letter case.
    Rdf("p3d.rdf", "mesh=Tree.P3D\n");
    Rdf("plain.rdf", "mesh=tree.obj\n");
    CPGameObject* p3d = Load("p3d.rdf");
    CPGameObject* plain = Load("plain.rdf");
    ASSERT_TRUE(p3d && plain);
    // Node names are lowered: the file's Trunk becomes trunk in both trees.
    EXPECT_EQ(p3d->GetName(), "trunk");
    EXPECT_EQ(plain->GetName(), "trunk");
    // Only the p3d reader produces physics data; it takes it from the body shape record that each
    // p3d node carries.
    EXPECT_NE(p3d->GetPhysicData(), nullptr);
    EXPECT_EQ(plain->GetPhysicData(), nullptr);
    // The tree remembers the description it came from, not its mesh file.
    EXPECT_EQ(p3d->GetSourceName(), "p3d.rdf");
    // currentMeshName holds the mesh of the most recent load, which is plain.rdf's, spelled as its
    // description wrote it.
    EXPECT_EQ(Loader().currentMeshName, "tree.obj");
}

TEST_F(RdfLoaderTest, SpritesLightsAndParticlesAttachByTheirParentField)
{
    MeshNode base = Vertex("Base", 0, 0, 0);
    base.children = {Vertex("Lamp", 0, 0, 3)};
    Mesh("lamp.p3d", MeshLayout::kP3d, {base});
    // Keys are matched without regard to case (Sprite=). Section headers name nodes by their
    // lowered names, so [glow] gives the sprite called Glow its effect.
    Rdf("lamp.rdf", "mesh=lamp.p3d\n"
                    "effectfile=holey.fx\n" // before any section: ignored
                    "Sprite=Glow,1,2,3,0.5,,1,1,1,1\n"
                    "sprite=halo,0,0,0,2,lamp,0.2,0.4,0.6,\n"
                    "sprite=stray,0,0,0,1,nowhere,1,0,0,1\n"
                    "light=bulb,lamp,0,0,0,1,1,0.5,0.25,0.1,20\n"
                    "light=lost,nowhere,0,0,0,0,1,1,1,0,5\n"
                    "light=orphan,,0,0,0,0,1,1,1,0,5\n"
                    "light=top,base,0,0,0,0,1,1,1,0,5\n"
                    "psystem=rain,base,0,0,5,0.1,drop\n"
                    "psystem=snow2,base,0,0,5,0.2,flake,flake2\n"
                    "psystem=mist,lamp,0,0,0,1,fog\n"
                    "psystem=deep,nowhere,0,0,0,1,fog\n"
                    "lod=null,100\n"
                    "[glow]\neffectfile=holey.fx\n");
    // The same description is loaded once with weather off and once with it on. Each load builds a
    // separate tree, and only snow2 depends on the setting.
    for (int weather : {0, 1}) {
        SCOPED_TRACE(weather);
        ProcessContext().settings.WeatherEnabled = weather;
        CPGameObject* root = Load("lamp.rdf");
        ASSERT_NE(root, nullptr);
        CPGameObject* lamp = Child(root, "lamp");
        ASSERT_NE(lamp, nullptr);
        EXPECT_NE(EffectName(MaterialOf(lamp)), "holey.fx");

        CPGameObject* glow = Child(root, "glow");
        ASSERT_NE(glow, nullptr);
        // An empty parent field puts the sprite directly under the root.
        EXPECT_EQ(glow->GetParentObject(), root);
        EXPECT_EQ(glow->GetRenderType(), kRenderSprite);
        auto* sprite = dynamic_cast<CPSprite*>(glow->GetRenderObject());
        ASSERT_NE(sprite, nullptr);
        // After the name come the position 1, 2, 3 and the size 0.5; the colour 1, 1, 1, 1 reads
        // back as opaque white.
        EXPECT_FLOAT_EQ(sprite->size, 0.5f);
        EXPECT_EQ(sprite->colour, 0xFFFFFFFFu);
        EXPECT_EQ(glow->GetPositionRef(), D3DXVECTOR3(1, 2, 3));
        // Sprites stay out of the pass mark and cast no shadow.
        EXPECT_FALSE(glow->GetPassMark());
        EXPECT_FALSE(glow->GetShadow());
        EXPECT_EQ(EffectName(MaterialOf(glow)), "holey.fx");
        // An empty alpha keeps the sprite white; an unknown parent gives the root.
        EXPECT_EQ(Present(root, "halo")->GetParentObject(), lamp);
        EXPECT_EQ(SpriteColour(root, "halo"), 0xFFFFFFFFu);
        EXPECT_EQ(Present(root, "stray")->GetParentObject(), root);

        // Lights: an unknown or empty parent drops the light.
        CPGameObject* bulb = Child(root, "bulb");
        ASSERT_NE(bulb, nullptr);
        EXPECT_EQ(bulb->GetParentObject(), lamp);
        auto* light = dynamic_cast<CPLight*>(bulb->GetRenderObject());
        ASSERT_NE(light, nullptr);
        const D3DLIGHT9& r = light->record;
        // The remaining light fields land in the device light record, checked one part at a time:
        // a point light, diffuse green 0.5, ambient blue 0.25, specular alpha 0, linear
        // attenuation 0.1 and range 20.
        EXPECT_EQ(r.Type, D3DLIGHT_POINT);
        EXPECT_FLOAT_EQ(r.Diffuse.g, 0.5f);
        EXPECT_FLOAT_EQ(r.Ambient.b, 0.25f);
        EXPECT_FLOAT_EQ(r.Specular.a, 0.0f);
        EXPECT_FLOAT_EQ(r.Attenuation1, 0.1f);
        EXPECT_FLOAT_EQ(r.Range, 20.0f);
        EXPECT_EQ(Child(root, "lost"), nullptr);
        EXPECT_EQ(Child(root, "orphan"), nullptr);
        // top names base, which is the root node's own lowered name, so it attaches to the root
        // and is not dropped.
        EXPECT_EQ(Present(root, "top")->GetParentObject(), root);

        // Particle systems: only direct children of the root are parents;
        // snow needs the weather.
        auto* rain = dynamic_cast<CPParticleSystem*>(Present(root, "rain")->GetRenderObject());
        ASSERT_NE(rain, nullptr);
        // The particle system knows the object that holds it.
        EXPECT_EQ(rain->GetOwner(), Child(root, "rain"));
        // The trailing fields are type names, one for rain and two for snow2; the field before
        // them, 0.1, is the emission interval.
        EXPECT_EQ(rain->GetTypeNames(), std::vector<std::string>{"drop"});
        EXPECT_FLOAT_EQ(rain->GetInterval(), 0.1f);
        EXPECT_EQ(Present(root, "rain")->GetParentObject(), root);
        // Particle system objects cast no shadow.
        EXPECT_FALSE(Present(root, "rain")->GetShadow());
        CPGameObject* snow = Child(root, "snow2");
        // snow2 exists only when WeatherEnabled is 1; the other systems appear in both passes.
        EXPECT_EQ(snow != nullptr, weather == 1);
        if (snow) {
            auto* flakes = dynamic_cast<CPParticleSystem*>(snow->GetRenderObject());
            ASSERT_NE(flakes, nullptr);
            EXPECT_EQ(flakes->GetTypeNames(), (std::vector<std::string>{"flake", "flake2"}));
        }
        // lamp is a direct child of the root node, so it may hold mist. deep names no node and is
        // dropped.
        EXPECT_EQ(Present(root, "mist")->GetParentObject(), lamp);
        EXPECT_EQ(Child(root, "deep"), nullptr);

        // The root's own entry, then one without an object.
        ASSERT_EQ(root->GetInstances().size(), 2u);
        EXPECT_EQ(root->GetInstances()[0].object.Get(), root);
        EXPECT_FALSE(root->GetInstances()[1].object.IsValid());
        EXPECT_EQ(root->GetInstances()[1].distance, 100);
    }
}

TEST_F(RdfLoaderTest, AMissingDescriptionIsReplacedOnce)
{
    Mesh("wrong.msh", MeshLayout::kPlain, {Vertex("Wrong", 0, 0, 0)});
    Mesh("nothing.p3d", MeshLayout::kP3d, {});
    // A few bytes that the p3d reader cannot read as a whole mesh.
    WriteFile("data/meshes/bad.p3d", std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 9});
    Rdf("meshless.rdf", "mesh=gone.p3d\nsprite=glow,0,0,0,1,,1,1,1,1\n");
    Rdf("broken.rdf", "mesh=bad.p3d\n");
    // When neither missing.rdf nor wrong.rdf is there, the load gives null: the replacement is not
    // looked for again when it is missing itself.
    EXPECT_EQ(Load("missing.rdf"), nullptr); // no wrong.rdf yet
    Rdf("wrong.rdf", "mesh=wrong.msh\n");
    // A missing name, a relative path through .. and an absolute path each end with the tree built
    // from wrong.rdf.
    for (const char* name : {"missing.rdf", "../meshes/wrong.rdf", "/etc/passwd"}) {
        CPGameObject* o = Load(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->GetName(), "wrong") << name;
    }
    // A missing or damaged mesh file builds nothing.
    EXPECT_EQ(Load("meshless.rdf"), nullptr);
    EXPECT_EQ(Load("broken.rdf"), nullptr);
    // No node at all: an empty group named after the description.
    Rdf("none.rdf", "mesh=nothing.p3d\n");
    CPGameObject* none = Load("none.rdf");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetName(), "none.rdf");
    EXPECT_EQ(none->GetRenderType(), kRenderNone);
    EXPECT_TRUE(none->GetChildren().empty());
}

TEST_F(RdfLoaderTest, LowerDetailVersionsEndAtACycleOrEightLevels)
{
    Mesh("box.msh", MeshLayout::kPlain, {Vertex("Box", 0, 0, 0)});
    Rdf("wrong.rdf", "mesh=box.msh\n");
    // a names b, and b names a again as A.rdf, so the cycle is found regardless of letter case.
    Rdf("a.rdf", "mesh=box.msh\nlod=b.rdf,10\n");
    Rdf("b.rdf", "mesh=box.msh\nlod=A.rdf,20\n");
    // Each level names the next one twice: 2^12 loads if nothing stopped it.
    Rdf("self.rdf", "mesh=box.msh\nlod=self.rdf,50\nlod=self.rdf,60\n");
    // d1 to d12 form a chain twelve levels long, longer than the eight levels the loader builds.
    for (int i = 1; i <= 12; ++i)
        Rdf("d" + std::to_string(i) + ".rdf", "mesh=box.msh\nlod=d" + std::to_string(i + 1) + ".rdf,1\n");
    struct {
        const char* name;
        int depth;
    } cases[] = {{"self.rdf", 1}, {"a.rdf", 2}, {"d1.rdf", 8}};
    for (const auto& c : cases) {
        // Follows the first lower-detail entry of each level; an entry with no object ends the
        // walk, so depth counts the trees built. For a.rdf, a and b are built and b's entry for
        // A.rdf stays empty, giving 2; d1.rdf stops after d8, giving 8.
        int depth = 0;
        for (CPGameObject* o = Load(c.name); o; ++depth) {
            // Every level that is built still carries its lod entry, empty or not, so the walk
            // never reads past the list.
            ASSERT_GE(o->GetInstances().size(), 2u) << c.name;
            o = o->GetInstances()[1].object.GetAs<CPGameObject>();
        }
        EXPECT_EQ(depth, c.depth) << c.name;
    }
}

TEST_F(RdfLoaderTest, AVersionNamedManyTimesIsBuiltOnce)
{
    // f1 names f2 three times, f2 names f3 three times, ...: 3^6 builds of
    // f7 if each line loaded its file again.
    Mesh("box.msh", MeshLayout::kPlain, {Vertex("Box", 0, 0, 0)});
    // f1 to f6 each name the next file three times, spelled F2.rdf and so on; f7 names nothing.
    for (int i = 1; i <= 7; ++i) {
        std::string text = "mesh=box.msh\n";
        if (i < 7)
            for (int distance : {10, 20, 30})
                text += "lod=F" + std::to_string(i + 1) + ".rdf," + std::to_string(distance) + "\n";
        Rdf("f" + std::to_string(i) + ".rdf", text);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round); // a second load builds its own versions again
        // built collects distinct objects, so a pointer pushed three times is walked once.
        std::set<CPGameObject*> built;
        size_t withVersions = 0;
        std::vector<CPGameObject*> at{Load("f1.rdf")};
        while (!at.empty()) {
            CPGameObject* o = at.back();
            at.pop_back();
            ASSERT_NE(o, nullptr);
            if (!built.insert(o).second)
                continue;
            const auto& instances = o->GetInstances();
            // A level with versions holds itself plus three entries; f7 holds only itself.
            ASSERT_TRUE(instances.size() == 1 || instances.size() == 4) << instances.size();
            withVersions += instances.size() == 4 ? 1 : 0;
            for (size_t i = 1; i < instances.size(); ++i) {
                // All three entries of a level point to one object, so each next file was built
                // once per load.
                EXPECT_EQ(instances[i].object.Get(), instances[1].object.Get()) << "one version";
                at.push_back(instances[i].object.GetAs<CPGameObject>());
            }
        }
        // Seven distinct trees, one per file, and six of them with versions.
        EXPECT_EQ(built.size(), 7u);
        EXPECT_EQ(withVersions, 6u);
    }
}

TEST_F(RdfLoaderTest, P3dNodesTakeTheirBoxesPlacementAndShapesFromTheFile)
{
    MeshNode body = Vertex("Wheel_FL", 1, 2, 3);
    // Placement comes from the record: a position of 5 on x, and a stored rotation (0.5, 0, 0,
    // 0.5) that reads back below with x negated.
    body.position[0] = 5;
    body.rotation[0] = 0.5f, body.rotation[3] = 0.5f;
    // The body record's sizes 1, 2, 3 become the physics inertia sizes checked below.
    body.physics = gamedata::ShapeRecord{0, 1, 2, 3, {}, {0, 0, 0, 1}, 0, 40};
    // Sizes 2, 4, 6: the part box comes out with half extents (1, 3, 2), the last two sizes
    // trading places. Both it and the physics shape sit 2 up in z, half of the second size.
    gamedata::ShapeRecord box{0, 2, 4, 6, {0, 0, 0}, {0, 0, 0.6f, 0.8f}, 0, 10};
    // A cylinder stored with rotation (0, 0, 1, 0), which reads back with z negated as (0, 0, -1,
    // 0).
    gamedata::ShapeRecord cylinder{1, 0, 3, 0, {1, 1, 1}, {0, 0, 1, 0}, 0.5f, 5};
    // Kind 9 is neither box nor cylinder and yields no shape.
    gamedata::ShapeRecord other{9, 1, 1, 1, {}, {0, 0, 0, 1}, 0, 1};
    body.shapes = {box, cylinder, other};
    MeshNode dummy;
    dummy.name = "Dummy";
    dummy.position[0] = 100;
    body.children = {dummy};
    Mesh("car.p3d", MeshLayout::kP3d, {body});
    Rdf("car.rdf", "mesh=car.p3d\n");
    // Overrides the diffuse of every loaded vertex, replacing the value Vertex() wrote.
    Loader().vertexColour = 0xFF102030;

    CPGameObject* root = Load("car.rdf");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "wheel_fl");
    EXPECT_EQ(root->FindChild("dummy").GetAs<CPGameObject>()->GetName(), "dummy");
    EXPECT_EQ(root->GetPositionRef(), D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(root->GetRotationRef(), D3DXQUATERNION(-0.5f, 0, 0, 0.5f));

    // One vertex: a box of no size at it, raised to the least half extent.
    EXPECT_EQ(root->GetOwnBox().GetCentre(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(root->GetOwnBox().GetHalfExtents(), D3DXVECTOR3(0.001f, 0.001f, 0.001f));
    auto* mesh = dynamic_cast<CPRenderObject*>(root->GetRenderObject());
    ASSERT_EQ(mesh->GetVertexList().size(), 1u);
    EXPECT_EQ(mesh->GetVertexList()[0].diffuse, 0xFF102030u);
    EXPECT_EQ(mesh->GetSourceVertexList()[0].diffuse, 0xFF102030u);

    // The box shape becomes a physics box and a part box; the cylinder a
    // physics cylinder; the unknown kind nothing.
    const CPPhysicData* physics = root->GetPhysicData();
    ASSERT_NE(physics, nullptr);
    EXPECT_FLOAT_EQ(physics->GetSettings().inertiaSize[1], 2.0f);
    ASSERT_EQ(physics->GetShapes().size(), 2u);
    EXPECT_EQ(physics->GetShapes()[0].position, D3DXVECTOR3(0, 0, 2));
    EXPECT_EQ(physics->GetShapes()[0].rotation, D3DXQUATERNION(0, 0, 0.6f, 0.8f)); // as stored
    EXPECT_EQ(physics->GetShapes()[1].kind, PhysicShape::kCylinder);
    EXPECT_EQ(physics->GetShapes()[1].rotation, D3DXQUATERNION(0, 0, -1, 0));
    ASSERT_EQ(root->GetPartBoxes().size(), 1u);
    EXPECT_EQ(root->GetPartBoxes()[0].GetHalfExtents(), D3DXVECTOR3(1, 3, 2));
    // The part box turns the other way: by (0, 0, -0.6, 0.8), then moves up.
    const D3DXMATRIX& part = root->GetPartBoxes()[0].GetLocalMatrix();
    // A turn about z by (0, 0, -0.6, 0.8): the cosine of the angle is 0.8^2 - 0.6^2 = 0.28 and the
    // sine is 2 * 0.8 * -0.6 = -0.96. In the row-vector D3DX layout, _12 holds the sine and _21
    // its negative.
    EXPECT_NEAR(part._11, 0.28f, 1e-6f);
    EXPECT_NEAR(part._12, -0.96f, 1e-6f);
    EXPECT_NEAR(part._21, 0.96f, 1e-6f);
    EXPECT_FLOAT_EQ(part._41, 0.0f);
    // _43 holds the move of 2 up, while the x move stays 0.
    EXPECT_FLOAT_EQ(part._43, 2.0f);

    // The dummy has no vertices: a point, which leaves the root's bounds near
    // its own geometry.
    CPGameObject* d = Child(root, "dummy");
    // The dummy's box is a point at its local origin, even though the node is placed 100 along x.
    EXPECT_EQ(d->GetOwnBox().GetCentre(), D3DXVECTOR3(0, 0, 0));
    EXPECT_LT(root->GetBounds().maximum.x, 1000.0f);
    EXPECT_GT(root->GetBounds().minimum.x, -1000.0f);
}

TEST_F(RdfLoaderTest, PlainNodesKeepTheirBoxRecordsAsPartBoxes)
{
    MeshNode n = Vertex("Rock", 7, 7, 7);
    // One box record: its first three values become the part box centre and its last three the
    // half extents.
    n.boxes = {{1, 2, 3, 4, 5, 6}};
    n.children = {Vertex("Pebble", 0, 0, 0)};
    Mesh("rock.msh", MeshLayout::kPlain, {n, Vertex("Moss", 0, 0, 0)});
    Rdf("rock.rdf", "mesh=rock.msh\n");
    CPGameObject* root = Load("rock.rdf");
    ASSERT_NE(root, nullptr);
    // Two nodes: a group named after the description holds them.
    EXPECT_EQ(root->GetName(), "rock.rdf");
    ASSERT_EQ(root->GetChildren().size(), 2u);
    CPGameObject* rock = Child(root, "rock");
    ASSERT_EQ(rock->GetPartBoxes().size(), 1u);
    EXPECT_EQ(rock->GetPartBoxes()[0].GetCentre(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(rock->GetPartBoxes()[0].GetHalfExtents(), D3DXVECTOR3(4, 5, 6));
    // Unlike in the p3d reader, the plain node's own box stays centred at the origin, though its
    // vertex is at (7, 7, 7).
    EXPECT_EQ(rock->GetOwnBox().GetCentre(), D3DXVECTOR3(0, 0, 0));
    // Plain nodes carry no physics data.
    EXPECT_EQ(rock->GetPhysicData(), nullptr);
    // Children are built under their own node: pebble hangs under rock.
    EXPECT_NE(Child(rock, "pebble"), nullptr);
}

TEST_F(RdfLoaderTest, DamagedMeshFilesBuildNothing)
{
    MeshNode node = Vertex("N", 0, 0, 0);
    node.indices = {0, 0, 0};
    const std::vector<uint8_t> good = gamedata::MakeMeshFile(MeshLayout::kP3d, {node});
    // Copies the good file and writes a 4-byte int over it at the given offset, so each case has
    // exactly one change.
    auto withInt = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // Offset of the node's vertex count: the file's two ints, the node's int, its 260-byte name,
    // then the p3d placement (28) and body shape (52), so 8 + 4 + 260 + 28 + 52 = 352.
    const size_t vertexCount = 8 + 4 + 260 + 28 + 52;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"negative vertex count", withInt(vertexCount, -1)},
        {"vertex count past the end", withInt(vertexCount, 1000000)},
        {"huge node count", withInt(4, 0x7FFFFFFF)},
        {"children past the end", withInt(good.size() - 4, 3)},
    };
    Rdf("n.rdf", "mesh=n.p3d\n");
    // Each damaged variant must fail as a whole. The second of the file's two leading ints is the
    // node count, and the last int of the only node is its child count, which is how the last two
    // cases reach them.
    for (const Case& c : cases) {
        WriteFile("data/meshes/n.p3d", c.bytes);
        EXPECT_EQ(Load("n.rdf"), nullptr) << c.what;
    }
    // The undamaged bytes load, so each failure above comes from its one change.
    WriteFile("data/meshes/n.p3d", good);
    EXPECT_NE(Load("n.rdf"), nullptr);

    // Nesting: 64 levels load, 65 are refused.
    for (int levels : {64, 65}) {
        // Builds the chain from the innermost node outwards, so the top node is n1 and the deepest
        // is n<levels>.
        MeshNode chain = Vertex("n" + std::to_string(levels), 0, 0, 0);
        for (int i = 1; i < levels; ++i) {
            MeshNode parent = Vertex("n" + std::to_string(levels - i), 0, 0, 0);
            parent.children = {chain};
            chain = parent;
        }
        Mesh("chain.msh", MeshLayout::kPlain, {chain});
        Rdf("chain.rdf", "mesh=chain.msh\n");
        EXPECT_EQ(Load("chain.rdf") != nullptr, levels == 64) << levels;
    }
}

// A mesh whose numbers would reach the device unusable is refused whole and
// named at the number: an index past its node's vertices, a position or
// normal, a placement or a shape that is not finite, in each layout and in
// the frames of an animated mesh.
TEST_F(RdfLoaderTest, MeshesWithUnusableGeometryAreNamedAtTheFault)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    MeshNode flat;
    flat.name = "n";
    // Three zeroed vertices, one triangle over them and one shape record, so every damage below
    // has a value to spoil.
    flat.vertices.resize(3);
    flat.indices = {0, 1, 2};
    flat.shapes.resize(1);
    MeshNode animated;
    animated.name = "n";
    // Two frames, each a box of 8 vertices and 36 indices, the size that kBoxFrame measures.
    animated.animation.frames = {gamedata::BoxGeometry(0, 0, 0, 1, 1, 1),
                                 gamedata::BoxGeometry(1, 0, 0, 1, 1, 1)};
    // Bytes before a node's vertex count: the file's two ints, then the node's
    // int and name, and in a p3d node its placement and body shape.
    constexpr size_t kPlainVertices = 8 + 4 + 260;
    // A p3d node adds its 28-byte placement and 52-byte body shape before the vertex count: 272 +
    // 80 = 352.
    constexpr size_t kP3dVertices = kPlainVertices + 28 + 52;
    // An animated node's first frame: name, placement, two shapes, the frame
    // count and time; a box frame is 8 vertices and 36 indices.
    constexpr size_t kFirstFrame = 8 + 260 + 28 + 52 + 52 + 8;
    // Vertex count, 8 vertices of 48 bytes, index count and 36 two-byte indices: 4 + 384 + 4 + 72
    // = 464 bytes.
    constexpr size_t kBoxFrame = 4 + 8 * 48 + 4 + 36 * 2;
    struct Case {
        const char* what;
        MeshLayout layout;
        std::function<void(MeshNode&)> damage;
        const char* reason; // null: the file loads
        // The offset the refusal must name, where the faulty number starts. For example, the third
        // index of a plain node sits at 272 + 4 + 144 + 4 + 4 = 428.
        size_t byte = 0;
    };
    // Each damage changes one value in a copy of flat or animated. The offsets follow 48-byte
    // vertices, whose normal z is at byte 20, and 2-byte indices.
    const Case cases[] = {
        {"every index names a vertex", MeshLayout::kPlain, [](MeshNode&) {}, nullptr},
        {"an index one past the last vertex", MeshLayout::kPlain, [](MeshNode& n) { n.indices[2] = 3; },
         "damaged mesh file: an index past the last vertex", kPlainVertices + 4 + 3 * 48 + 4 + 2 * 2},
        {"a position that is no number", MeshLayout::kPlain, [&](MeshNode& n) { n.vertices[1].x = nan; },
         "damaged mesh file: a vertex position or normal that is not a finite number",
         kPlainVertices + 4 + 48},
        {"an infinite normal", MeshLayout::kPlain, [&](MeshNode& n) { n.vertices[2].nz = inf; },
         "damaged mesh file: a vertex position or normal that is not a finite number",
         kPlainVertices + 4 + 2 * 48 + 20},
        {"texture coordinates are not checked", MeshLayout::kPlain,
         [&](MeshNode& n) { n.vertices[0].u1 = nan; }, nullptr},
        {"a p3d index past the vertices", MeshLayout::kP3d, [](MeshNode& n) { n.indices[0] = 7; },
         "damaged p3d mesh file: an index past the last vertex", kP3dVertices + 4 + 3 * 48 + 4},
        {"a placement that is no number", MeshLayout::kP3d, [&](MeshNode& n) { n.rotation[3] = nan; },
         "damaged p3d mesh file: a placement or shape that is not a finite number", kPlainVertices + 12 + 12},
        {"an infinite body shape", MeshLayout::kP3d, [&](MeshNode& n) { n.physics.height = -inf; },
         "damaged p3d mesh file: a placement or shape that is not a finite number", kPlainVertices + 28 + 8},
        {"an infinite shape mass", MeshLayout::kP3d, [&](MeshNode& n) { n.shapes[0].mass = inf; },
         "damaged p3d mesh file: a placement or shape that is not a finite number",
         kP3dVertices + 4 + 3 * 48 + 4 + 3 * 2 + 4 + 4 + 11 * 4},
        {"a frame index past its vertices", MeshLayout::kAnimated,
         [](MeshNode& n) { n.animation.frames[0].indices[0] = 8; },
         "damaged animated mesh file: an index past the last vertex", kFirstFrame + 4 + 8 * 48 + 4},
        {"a second frame's position no number", MeshLayout::kAnimated,
         [&](MeshNode& n) { n.animation.frames[1].vertices[0].y = nan; },
         "damaged animated mesh file: a vertex position or normal that is not a finite number",
         kFirstFrame + kBoxFrame + 4 + 4},
        {"an infinite box shape", MeshLayout::kAnimated, [&](MeshNode& n) { n.box.sizeY = inf; },
         "damaged animated mesh file: a placement or shape that is not a finite number",
         8 + 260 + 28 + 52 + 12},
    };
    // One description per layout: .msh for the plain reader, .p3d for the p3d reader, and an anim
    // entry for the animated reader.
    Rdf("m.rdf", "mesh=m.msh\n");
    Rdf("m3.rdf", "mesh=m.p3d\n");
    Rdf("ma.rdf", "mesh=anim;walk,m.amsh\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refusals gather in the context across loads, so each case starts with none.
        ClearFileRefusals(ProcessContext().files);
        MeshNode node = c.layout == MeshLayout::kAnimated ? animated : flat;
        c.damage(node);
        const char* file = c.layout == MeshLayout::kPlain ? "m.msh"
                           : c.layout == MeshLayout::kP3d ? "m.p3d"
                                                          : "m.amsh";
        Mesh(file, c.layout, {node});
        CPGameObject* tree = Load(c.layout == MeshLayout::kPlain ? "m.rdf"
                                  : c.layout == MeshLayout::kP3d ? "m3.rdf"
                                                                 : "ma.rdf");
        // A case that loads must also leave no refusal at all.
        if (!c.reason) {
            EXPECT_NE(tree, nullptr);
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
            continue;
        }
        EXPECT_EQ(tree, nullptr);
        ASSERT_FALSE(FileRefusals(ProcessContext().files).empty());
        // The refusal names the file with backslashes under Data\Meshes, then the reason, then the
        // byte where the bad value begins.
        EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
                  std::string("Data\\Meshes\\") + file + ": " + c.reason + " (byte " +
                      std::to_string(c.byte) + ")");
    }
}

TEST_F(RdfLoaderTest, MaterialSectionsDressTheNodes)
{
    MeshNode base = Vertex("Base", 0, 0, 0);
    base.children = {Vertex("Pane", 0, 0, 1), Vertex("Flag", 0, 0, 2), Vertex("Lit", 0, 0, 3),
                     Vertex("Star", 0, 0, 4)};
    Mesh("set.msh", MeshLayout::kPlain, {base, Vertex("Pane", 5, 5, 5)});
    // Sections are keyed by lowered node names. base sets effect, texture, type, shadow, param,
    // collision, flame type and visibility; flag, lit and star try first textures without a dot or
    // with a star.
    Rdf("set.rdf", "mesh=set.msh\n"
                   "[base]\neffectfile=simple.fx\ntexturefile1=stone.tga\ntype=3\nshadow=0\nparam=Heavy\n"
                   "collision=0\nflametype=2\nvisible=0\n"
                   "[pane]\neffectfile=holey.fx\ntexturefile1=load.tga\ntexturefile3=grass.tga\n"
                   "[flag]\ntexturefile1=stone\nvertexeffect=fade 0.5;flick 2,0,255;bogus 1;fade x\n"
                   "[lit]\ntexturefile1=stone*\n"
                   "[star]\ntexturefile1=*.tga\n");
    // Option 20 is added to each section's type: base's type=3 gives 23, and a section without a
    // type gives 20.
    CPGameObject* root = Load("set.rdf", 20);
    ASSERT_NE(root, nullptr);
    CPGameObject* b = Child(root, "base");

    CPMaterial* m = MaterialOf(b);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 23);
    EXPECT_EQ(EffectName(m), "simple.fx");
    EXPECT_EQ(TextureNames(m), std::vector<std::string>{"stone.tga"});
    // The shadow material comes before the section's own shadow key.
    EXPECT_FALSE(b->GetShadow());
    EXPECT_EQ(b->GetShadowMaterial(), render_->GetShadowMaterial());
    EXPECT_FALSE(b->IsVisible());
    EXPECT_FALSE(b->GetCollision());
    // Values are lowered too: Heavy reads back as heavy.
    EXPECT_EQ(b->GetParam(), "heavy");
    EXPECT_EQ(b->GetFlameType(), 2);
    // stone_fire.tga exists as a loose file.
    auto* fire = b->GetMaterial().GetAs<CPMaterial>();
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->type, 20);
    EXPECT_EQ(EffectName(fire), "holey.fx");
    EXPECT_EQ(TextureNames(fire), std::vector<std::string>{"stone_fire.tga"});

    // holey.fx: a shadow material of its own with the same textures.
    CPGameObject* pane = Child(b, "pane");
    // Because pane uses holey.fx, it gets a shadow material of its own, with type 16 and
    // holey_shadow.fx, while base keeps the renderer's shared one.
    auto* shadow = pane->GetShadowMaterial().GetAs<CPMaterial>();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->type, 16);
    EXPECT_EQ(EffectName(shadow), "holey_shadow.fx");
    EXPECT_EQ(TextureNames(shadow), (std::vector<std::string>{"load.tga", "grass.tga"}));
    EXPECT_EQ(TextureNames(MaterialOf(pane)), TextureNames(shadow));
    EXPECT_EQ(MaterialOf(pane)->type, 20);
    // pane, whose first texture is load.tga, gets no fire material.
    EXPECT_FALSE(pane->GetMaterial().IsValid());

    // A first texture without a dot looks for the same fire texture; the
    // vertex effects that parse are added in order and keep it dynamic.
    CPGameObject* flag = Child(root, "flag");
    EXPECT_EQ(TextureNames(flag->GetMaterial().GetAs<CPMaterial>()),
              std::vector<std::string>{"stone_fire.tga"});
    auto* flagMesh = dynamic_cast<CPRenderObject*>(flag->GetRenderObject());
    // Of "fade 0.5;flick 2,0,255;bogus 1;fade x" only the first two parse: the unknown name and
    // the value that is not a number are both left out.
    ASSERT_EQ(flagMesh->GetVertexEffects().size(), 2u);
    EXPECT_NE(dynamic_cast<CPFade*>(flagMesh->GetVertexEffects()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CPFlicker*>(flagMesh->GetVertexEffects()[1].get()), nullptr);
    // Vertex effects keep the mesh off the static buffers and out of the pass mark.
    EXPECT_FALSE(flagMesh->IsStatic());
    EXPECT_FALSE(flag->GetPassMark());

    // Wildcards in data name only themselves: "stone*" has no "stone*_fire.tga".
    EXPECT_FALSE(Child(root, "lit")->GetMaterial().IsValid());
    EXPECT_FALSE(Child(root, "star")->GetMaterial().IsValid());

    // Meshes without vertex effects draw from buffers cached under the mesh
    // file and node name: the two panes share theirs.
    auto* paneMesh = dynamic_cast<CPRenderObject*>(pane->GetRenderObject());
    // The root is the set.rdf group, since the file has two top nodes; its second child is the
    // top-level Pane.
    CPGameObject* otherPane = root->GetChildren()[1].GetAs<CPGameObject>();
    auto* otherMesh = dynamic_cast<CPRenderObject*>(otherPane->GetRenderObject());
    EXPECT_NE(otherPane, pane);
    EXPECT_TRUE(paneMesh->IsStatic());
    // The cache key is the mesh file name followed directly by the node name: set.msh plus pane.
    EXPECT_EQ(paneMesh->GetStaticBufferName(), "set.mshpane");
    EXPECT_NE(paneMesh->GetStaticBuffers(), nullptr);
    EXPECT_EQ(paneMesh->GetStaticBuffers(), otherMesh->GetStaticBuffers());
    // One cache entry serves both panes.
    EXPECT_EQ(render_->staticBuffers.count("set.mshpane"), 1u);
}

// A fire texture's name that holds something other than a readable file is
// named by what it is, and no fire material is made of it.
TEST_F(RdfLoaderTest, AFireTextureThatIsNoFileIsNamed)
{
    Mesh("set.msh", MeshLayout::kPlain, {Vertex("Base", 0, 0, 0), Vertex("Pane", 5, 5, 5)});
    Rdf("set.rdf", "mesh=set.msh\n[base]\neffectfile=simple.fx\ntexturefile1=stone.tga\n");
    // A named pipe stands where the fire texture would be found.
    testsupport::MakeNonFile(testsupport::NonFile::kFifo, root_ + "/data/textures/stone_fire.tga");
    ClearFileRefusals(ProcessContext().files);
    CPGameObject* root = Load("set.rdf", 20);
    ASSERT_NE(root, nullptr);
    CPGameObject* base = Child(root, "base");
    ASSERT_NE(base, nullptr);
    // No fire material is made and exactly one refusal names the pipe, yet the base node itself
    // still loads.
    EXPECT_FALSE(base->GetMaterial().IsValid());
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Data\\Textures\\stone_fire.tga: a named pipe, not a file");
}

TEST_F(RdfLoaderTest, ShadowTexturesSwapInWhenBothFilesExist)
{
    MeshNode base = Vertex("Hull", 0, 0, 0);
    base.children = {Vertex("Deck", 0, 0, 1)};
    Mesh("ship.msh", MeshLayout::kPlain, {base});
    // The shadow folder holds a texture for each node, but only simple_sh.fx is written, so only
    // hull finds both files.
    WriteFile("data/textures/shadows/hull_s.tga", gamedata::MakeImage("tga", 4, 4));
    WriteFile("data/textures/shadows/deck_s.tga", gamedata::MakeImage("tga", 4, 4));
    WriteFile("data/effects/simple_sh.fx", ReadText("data/effects/simple.fx"));
    // shadowtextures gives the folder, the texture suffix and the effect suffix: hull with
    // simple.fx looks for shadows\hull_s.tga and simple_sh.fx.
    Rdf("ship.rdf", "mesh=ship.msh\nshadowtextures=shadows,_s.tga,_sh.fx\n"
                    "[hull]\neffectfile=simple.fx\ntexturefile1=stone.tga\n"
                    "[deck]\neffectfile=holey.fx\ntexturefile1=stone.tga\n");
    CPGameObject* root = Load("ship.rdf");
    ASSERT_NE(root, nullptr);
    CPMaterial* hull = MaterialOf(root);
    EXPECT_EQ(EffectName(hull), "simple_sh.fx");
    // The shadow texture is added after the section's own texture, as a path with a backslash.
    EXPECT_EQ(TextureNames(hull), (std::vector<std::string>{"stone.tga", "shadows\\hull_s.tga"}));
    // holey_sh.fx does not exist: the deck keeps its own look.
    CPMaterial* deck = MaterialOf(Child(root, "deck"));
    EXPECT_EQ(EffectName(deck), "holey.fx");
    EXPECT_EQ(TextureNames(deck), std::vector<std::string>{"stone.tga"});
    // The loader's shadow-texture switch reads 0 again once the load returns.
    EXPECT_EQ(Loader().shadowTexturesOn, 0);
}

// Only the keys that are wrong are named: an empty number counts as absent,
// and a refused vertex effect leaves the node as it was. An animated node
// with an effect that parses draws apart from the static pass.
TEST_F(RdfLoaderTest, OnlyWrongMaterialKeysAreNamed)
{
    Mesh("quiet.msh", MeshLayout::kPlain, {Vertex("Quiet", 0, 0, 0)});
    // type= and shadow= with no value count as absent and are not named; only the unknown vertex
    // effect is.
    Rdf("quiet.rdf", "mesh=quiet.msh\n[quiet]\ntype=\nshadow=\nvertexeffect=bogus 1\n");
    MeshNode hips;
    hips.name = "Hips";
    hips.animation.frames.push_back(gamedata::BoxGeometry(0, 0, 0, 1, 1, 1));
    Mesh("wave.amsh", MeshLayout::kAnimated, {hips});
    Rdf("wave.rdf", "mesh=anim;wave,wave.amsh\n[hips]\nvertexeffect=fade 0.5\n");

    ClearFileRefusals(ProcessContext().files);
    CPGameObject* quiet = Load("quiet.rdf");
    ASSERT_NE(quiet, nullptr);
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_NE(DescribeRefusal(FileRefusals(ProcessContext().files)[0]).find("vertex effect \"bogus 1\""),
              std::string::npos);
    // The refused effect leaves quiet as a plain node that keeps its pass mark.
    EXPECT_TRUE(quiet->GetPassMark());

    ClearFileRefusals(ProcessContext().files);
    CPGameObject* wave = Load("wave.rdf");
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
    // An animated node whose effect parses leaves the pass mark.
    EXPECT_FALSE(wave->GetPassMark());
}

TEST_F(RdfLoaderTest, TheScriptKeyFindsTheNamedScriptObject)
{
    // The script object named doorman exists before the load, and the gate's script key must
    // resolve to this very object.
    ScriptObject script(ProcessContext().objects, "doorman", {}, Context().commands);
    Mesh("gate.msh", MeshLayout::kPlain, {Vertex("Gate", 0, 0, 0)});
    Rdf("gate.rdf", "mesh=gate.msh\n[gate]\nscript=doorman\n");
    CPGameObject* gate = Load("gate.rdf");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetScriptObject().Get(), &script);
    // A node with a script leaves the pass mark.
    EXPECT_FALSE(gate->GetPassMark());
}

TEST_F(RdfLoaderTest, LaterAnimatedFilesAddTheirAnimationsToTheFirstTree)
{
    // Frame k is a unit box moved k along x, and each file gets its own frame count, so the frames
    // show which file an animation came from.
    auto node = [](const std::string& name, int frames) {
        MeshNode n;
        n.name = name;
        for (int k = 0; k < frames; ++k)
            n.animation.frames.push_back(gamedata::BoxGeometry(static_cast<float>(k), 0, 0, 1, 1, 1));
        return n;
    };
    MeshNode first = node("Hips", 3);
    first.children = {node("Legs", 3)};
    MeshNode other = node("Hips", 2);
    other.children = {node("Arms", 2), node("Legs", 2)};
    MeshNode same = node("Hips", 4);
    same.children = {node("Legs", 4)};
    Mesh("a.amsh", MeshLayout::kAnimated, {first});
    Mesh("b.amsh", MeshLayout::kAnimated, {other});
    Mesh("c.amsh", MeshLayout::kAnimated, {same});
    // walk from a.amsh builds the tree. gone names a missing file and adds nothing. wave and run
    // add their animations to the tree that a.amsh built.
    Rdf("walker.rdf", "mesh=anim;walk,a.amsh;gone,missing.amsh;wave,b.amsh;run,c.amsh\n"
                      "sprite=eye,0,0,2,0.1,hips\n"
                      "sprite=toe,0,0,0,0.1,legs,1,0,0,1\n"
                      "sprite=lost,0,0,0,0.1,tail\n");
    CPGameObject* hips = Load("walker.rdf");
    ASSERT_NE(hips, nullptr);
    CPGameObject* legs = Child(hips, "legs");
    ASSERT_NE(legs, nullptr);
    auto names = [](CPGameObject* o) {
        std::vector<std::string> out;
        const auto* animated = dynamic_cast<CPAnimatedObject*>(o->GetRenderObject());
        if (!animated) {
            ADD_FAILURE() << o->GetName() << " is not animated";
            return out;
        }
        // Animation names come from the description, not from the files; they are sorted only for
        // the comparison.
        for (const auto& [name, a] : animated->GetAnimations())
            out.push_back(name);
        std::sort(out.begin(), out.end());
        return out;
    };
    // b.amsh names an arm the tree lacks: its legs are not read.
    EXPECT_EQ(names(hips), (std::vector<std::string>{"run", "walk", "wave"}));
    ASSERT_EQ(names(legs), (std::vector<std::string>{"run", "walk"}));
    auto* run = dynamic_cast<CPAnimatedObject*>(legs->GetRenderObject())
                    ->GetAnimations()
                    .at("run")
                    .GetAs<CPAnimation>();
    ASSERT_NE(run, nullptr);
    // run has the four frames of c.amsh, and its name joins the node name and the file with &.
    EXPECT_EQ(run->GetFrameCount(), 4);
    EXPECT_EQ(run->GetName(), "legs&c.amsh");
    // The context remembers the last animation file read.
    EXPECT_EQ(ProcessContext().animationFile, "c.amsh");
    // Sprites of an animated description: a parent that is not found drops
    // the sprite; the six fields carry no colour.
    EXPECT_EQ(Present(hips, "eye")->GetParentObject(), hips);
    EXPECT_EQ(Present(hips, "toe")->GetParentObject(), legs);
    EXPECT_FALSE(Present(hips, "eye")->GetPassMark());
    EXPECT_FALSE(Present(hips, "toe")->GetPassMark());
    EXPECT_EQ(SpriteColour(hips, "toe"), 0xFFFFFFFFu);
    EXPECT_EQ(Child(hips, "lost"), nullptr);
    // No lod lines, so only the root's own entry.
    ASSERT_EQ(hips->GetInstances().size(), 1u);
    // The mass-0 physics blocks give no physics record.
    EXPECT_EQ(hips->GetPhysicData(), nullptr);
}

TEST_F(RdfLoaderTest, ALaterFileMatchesChildrenOfOneNameInTheirOrder)
{
    // Two arms of one name, each with a hand of its own: the later file is
    // the same tree and must reach every node, the second arm's claw too.
    auto node = [](const std::string& name) {
        MeshNode n;
        n.name = name;
        n.animation.frames.push_back(gamedata::BoxGeometry(0, 0, 0, 1, 1, 1));
        return n;
    };
    MeshNode left = node("Arm"), right = node("Arm");
    left.children = {node("Hand")};
    right.children = {node("Claw")};
    MeshNode body = node("Body");
    body.children = {left, right};
    Mesh("crab.amsh", MeshLayout::kAnimated, {body});
    // The same file is read twice, as walk and as wave; the second read must match each Arm to the
    // Arm in the same place among its namesakes.
    Rdf("crab.rdf", "mesh=anim;walk,crab.amsh;wave,crab.amsh\n");
    CPGameObject* root = Load("crab.rdf");
    ASSERT_NE(root, nullptr);
    std::vector<CPObjectRef> all;
    // Body, two arms, a hand and a claw make five objects; CollectSubtree counts the root as well.
    root->CollectSubtree(all);
    ASSERT_EQ(all.size(), 5u);
    for (const CPObjectRef& ref : all) {
        auto* o = ref.GetAs<CPGameObject>();
        const auto* animated = dynamic_cast<CPAnimatedObject*>(o->GetRenderObject());
        ASSERT_NE(animated, nullptr) << o->GetName();
        EXPECT_EQ(animated->GetAnimations().count("wave"), 1u) << o->GetName();
    }
}

// A later file with a node the first does not have is refused at the byte
// after that node's name, wherever the node lies: at the top, as a third of
// a name the first file has twice, under a namesake.
TEST_F(RdfLoaderTest, ANodeTheFirstAnimationFileLacksIsNamedByItsByte)
{
    auto node = [](const std::string& name, std::vector<MeshNode> children = {}) {
        MeshNode n;
        n.name = name;
        n.animation.frames.push_back(gamedata::BoxGeometry(0, 0, 0, 1, 1, 1));
        n.children = std::move(children);
        return n;
    };
    // The first file: a body with two arms, the second holding a claw.
    const MeshNode body = node("Body", {node("Arm"), node("Arm", {node("Claw")})});
    Mesh("crab.amsh", MeshLayout::kAnimated, {body});
    const struct {
        const char* what;
        MeshNode later;
        const char* stranger; // the name the refusal stops at
    } cases[] = {
        {"a node at the top", node("Body", {node("Arm"), node("Tail")}), "Tail"},
        {"a third namesake", node("Body", {node("Arm"), node("Arm"), node("Arm")}), "Arm"},
        {"under the second namesake", node("Body", {node("Arm"), node("Arm", {node("Hook")})}), "Hook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFileRefusals(ProcessContext().files);
        const std::vector<uint8_t> bytes = gamedata::MakeMeshFile(MeshLayout::kAnimated, {c.later});
        WriteFile("data/meshes/later.amsh", bytes);
        Rdf("crab.rdf", "mesh=anim;walk,crab.amsh;wave,later.amsh\n");
        // The stranger's name: the last record of that name in the file.
        const std::string name(c.stranger);
        // find_end gives the last occurrence of the name's bytes; adding the 260-byte name field
        // gives the byte just after that record's name.
        const auto at = std::find_end(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(at, bytes.end());
        const auto byte = static_cast<size_t>(at - bytes.begin()) + 260;
        // The tree still loads from the first file, and only the later file's node leads to the
        // single refusal.
        ASSERT_NE(Load("crab.rdf"), nullptr);
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
                  "Data\\Meshes\\later.amsh: a node that the first animation file does not have (byte " +
                      std::to_string(byte) + ")");
    }
}

// The demo levels' gates and boost arrows, as their generated files load:
// each part box stands on the ground with its full height, so that a car
// driving through stands inside it.
TEST_F(RdfLoaderTest, TheDemoGatesAndArrowsStandOnTheGroundWithTheirHeight)
{
    std::string error;
    // Writes the generated level files, which hold the gate and arrow descriptions.
    ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Levels(), &error)) << error;
    const struct {
        const char* name;
        float hx, hy, hz;
    } props[] = {{"checkpoint", 10, 1, 4},
                 {"checkpoint_a", 10, 1, 4},
                 // The arrows lie flat; their boxes reach a car's centre.
                 {"arrow_blue", 3, 3, 1},
                 {"arrow_blue_b", 3, 3, 1}};
    for (const auto& p : props) {
        SCOPED_TRACE(p.name);
        CPGameObject* prop = Load(std::string(p.name) + ".rdf");
        ASSERT_NE(prop, nullptr);
        prop->UpdateTransform();
        const PAxisBox& box = prop->GetPartBounds();
        // The box spans z from 0 to twice its half height, for example 0 to 8 for a checkpoint, so
        // the point at 4 is inside and one just above 8 is not.
        EXPECT_NEAR(box.minimum.x, -p.hx, 1e-4f);
        EXPECT_NEAR(box.minimum.y, -p.hy, 1e-4f);
        EXPECT_NEAR(box.minimum.z, 0, 1e-4f);
        EXPECT_NEAR(box.maximum.x, p.hx, 1e-4f);
        EXPECT_NEAR(box.maximum.y, p.hy, 1e-4f);
        EXPECT_NEAR(box.maximum.z, 2 * p.hz, 1e-4f);
        EXPECT_TRUE(box.Contains(D3DXVECTOR3(0, 0, p.hz)));
        EXPECT_FALSE(box.Contains(D3DXVECTOR3(0, 0, 2 * p.hz + 0.01f)));
    }
}

TEST_F(RdfLoaderTest, EveryObjectOfATracksNameMovesByATrackOfItsOwn)
{
    // door.anm comes from the demo animation set.
    Demo();
    MeshNode base = Vertex("Base", 0, 0, 0);
    // Two nodes share the name Door under base.
    base.children = {Vertex("Door", 1, 0, 0), Vertex("Door", 2, 0, 0)};
    Mesh("gate.msh", MeshLayout::kPlain, {base});
    // The animation key sits in base's section, yet the tracks land on the doors, one track per
    // door object.
    Rdf("gate.rdf", "mesh=gate.msh\n[base]\nanimation=idle,door.anm\n");
    CPGameObject* root = Load("gate.rdf");
    ASSERT_NE(root, nullptr);
    std::vector<CPPartAnimation*> tracks;
    for (const CPObjectRef& ref : root->GetChildren()) {
        auto* door = ref.GetAs<CPGameObject>();
        auto* track = door->GetDefaultAnimation().GetAs<CPPartAnimation>();
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->GetTarget(), door);
        EXPECT_TRUE(track->IsLooping());
        EXPECT_EQ(track->GetKeys().size(), 4u);
        EXPECT_FALSE(door->GetPassMark());
        tracks.push_back(track);
    }
    ASSERT_EQ(tracks.size(), 2u);
    // Each door gets its own track object, not one shared track.
    EXPECT_NE(tracks[0], tracks[1]);
    // The base that holds the section keeps no animation of its own.
    EXPECT_TRUE(root->GetAnimations().empty());
}

TEST_F(RdfLoaderTest, AnActivatedObjectPlaysItsIdleTrackAsATask)
{
    Demo();
    CPGameObject* props = Load("props.rdf");
    ASSERT_NE(props, nullptr);
    CPGameObject* door = Child(props, "door");
    auto* idle = door->GetDefaultAnimation().GetAs<CPPartAnimation>();
    ASSERT_NE(idle, nullptr);
    // Activation hands the idle track to the kernel with the priority given.
    props->Activate(Context(), 300);
    EXPECT_TRUE(Context().kernel->Contains(idle));
    EXPECT_EQ(idle->GetPriority(), 300);
    // A quarter-second frame advances the track once; frameTime goes back to 0 so later frames do
    // not move it further.
    ProcessContext().clocks.frameTime = 0.25f;
    Context().kernel->RunFrame();
    ProcessContext().clocks.frameTime = 0.0f;
    // Halfway from the first key to the second: a quarter turn of half a radian.
    EXPECT_TRUE(door->HasKeyMatrix());
    EXPECT_NEAR(door->GetLocalMatrix()._11, (1.0f + std::cos(0.5f)) / 2, 1e-6f);
    EXPECT_FLOAT_EQ(door->GetLocalMatrix()._41, 1.0f);
}

TEST_F(RdfLoaderTest, EveryDemoDescriptionLoadsIntoItsTree)
{
    Demo();
    // Weather is on, so props.rdf builds its snow2.
    ProcessContext().settings.WeatherEnabled = 1;
    auto count = [](CPGameObject* o) {
        std::vector<CPObjectRef> all;
        o->CollectSubtree(all);
        return all.size();
    };

    CPGameObject* box = Load("box.rdf");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), "box");
    EXPECT_EQ(EffectName(MaterialOf(box)), "simple.fx");
    EXPECT_EQ(TextureNames(box->GetMaterial().GetAs<CPMaterial>()),
              std::vector<std::string>{"stone_fire.tga"});
    // A box without vertex effects draws from static buffers.
    EXPECT_TRUE(dynamic_cast<CPRenderObject*>(box->GetRenderObject())->IsStatic());

    CPGameObject* car = Load("car.rdf", 20);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetName(), "body");
    // Ten objects in the car's tree, counting the body itself.
    EXPECT_EQ(count(car), 10u);
    EXPECT_EQ(MaterialOf(car)->type, 21);
    EXPECT_EQ(car->GetPhysicData()->GetShapes().size(), 2u);
    EXPECT_EQ(car->GetPartBoxes().size(), 1u);
    EXPECT_EQ(car->GetLinePoints().size(), 2u);
    EXPECT_EQ(car->GetLineColour(), 0xFF00FF00u);
    for (const char* wheel : {"w0", "w1", "w2", "w3"}) {
        EXPECT_TRUE(Child(car, wheel)->IsVisible()) << wheel;
        // Each wheel has a hidden companion whose name ends in d.
        EXPECT_FALSE(Child(car, std::string(wheel) + "d")->IsVisible()) << wheel;
        EXPECT_EQ(Child(car, wheel)->GetShadowMaterial().GetAs<CPMaterial>()->type, 16) << wheel;
    }
    EXPECT_FALSE(Child(car, "exhaust_dummy")->IsVisible());
    EXPECT_LT(car->GetBounds().maximum.x, 100.0f);

    CPGameObject* shadow = Load("shadow.rdf", 120);
    ASSERT_NE(shadow, nullptr);
    // A flat shadow quad: its zero height is raised to 0.001, like any box with no size.
    EXPECT_EQ(shadow->GetOwnBox().GetHalfExtents(), D3DXVECTOR3(1, 2, 0.001f));
    EXPECT_EQ(EffectName(MaterialOf(shadow)), "shadow.fx");
    EXPECT_FALSE(shadow->GetShadow());

    CPGameObject* props = Load("props.rdf");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->GetName(), "base");
    EXPECT_EQ(Child(props, "glow")->GetParentObject(), Child(props, "lamp"));
    EXPECT_EQ(Child(props, "halo")->GetParentObject(), props);
    EXPECT_EQ(Child(props, "lamplight")->GetRenderType(), kRenderLight);
    for (const char* name : {"rain", "snow2"})
        EXPECT_NE(dynamic_cast<CPParticleSystem*>(Child(props, name)->GetRenderObject()), nullptr) << name;
    // Three entries: the tree itself, box.rdf at distance 50, and an entry with no object.
    ASSERT_EQ(props->GetInstances().size(), 3u);
    EXPECT_EQ(props->GetInstances()[1].object.GetAs<CPGameObject>()->GetName(), "box");
    EXPECT_EQ(props->GetInstances()[1].distance, 50);
    EXPECT_FALSE(props->GetInstances()[2].object.IsValid());
    CPGameObject* lamp = Child(props, "lamp");
    EXPECT_EQ(dynamic_cast<CPRenderObject*>(lamp->GetRenderObject())->GetVertexEffects().size(), 2u);
    CPGameObject* door = Child(props, "door");
    EXPECT_EQ(door->GetAnimations().size(), 2u);
    ASSERT_NE(door->GetDefaultAnimation().GetAs<CPPartAnimation>(), nullptr);
    EXPECT_TRUE(door->GetDefaultAnimation().GetAs<CPPartAnimation>()->IsLooping());
    EXPECT_EQ(door->GetDefaultAnimation().GetAs<CPPartAnimation>()->GetTarget(), door);

    CPGameObject* empty = Load("empty.rdf");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetName(), "empty");
    EXPECT_EQ(empty->GetRenderType(), kRenderNone);
    // One child, marker, which stays in the pass mark; unlike the other trees, this one has no
    // instance entries at all.
    ASSERT_EQ(empty->GetChildren().size(), 1u);
    EXPECT_TRUE(Child(empty, "marker")->GetPassMark());
    EXPECT_TRUE(empty->GetInstances().empty());

    // A description that is not there is replaced by wrong.rdf from the demo set.
    CPGameObject* wrong = Load("no-such.rdf");
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->GetName(), "wrong");

    CPGameObject* self = Load("selflod.rdf");
    ASSERT_NE(self, nullptr);
    // A description that names itself keeps its own entry and one empty one.
    EXPECT_EQ(self->GetInstances().size(), 2u);

    // The levels' windmill plays the sails of windmill.anm.
    Rdf("windmill.rdf", "object = anim;idle,windmill.anm\n");
    CPGameObject* windmill = Load("windmill.rdf");
    ASSERT_NE(windmill, nullptr);
    auto* sails = dynamic_cast<CPAnimatedObject*>(windmill->GetRenderObject());
    ASSERT_NE(sails, nullptr);
    EXPECT_EQ(sails->GetCurrentAnimation()->GetFrameCount(), 4);

    CPGameObject* walker = Load("walker.rdf");
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetName(), "hips");
    EXPECT_EQ(walker->GetSourceName(), "walker.rdf");
    EXPECT_EQ(walker->GetRenderType(), kRenderAnimated);
    // The hips carry physics from the file; the legs have none.
    EXPECT_NE(walker->GetPhysicData(), nullptr);
    CPGameObject* legs = Child(walker, "legs");
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(legs->GetPhysicData(), nullptr);
    EXPECT_EQ(Child(walker, "eye")->GetParentObject(), walker);
    for (CPGameObject* o : {walker, legs}) {
        auto* animated = dynamic_cast<CPAnimatedObject*>(o->GetRenderObject());
        ASSERT_NE(animated, nullptr);
        EXPECT_EQ(animated->GetAnimations().size(), 2u);
        EXPECT_EQ(animated->GetCurrentAnimation(), animated->GetAnimations().at("walk").GetAs<CPAnimation>());
        // Animation names join the node name and the file, here walk.amsh and run.amsh.
        EXPECT_EQ(animated->GetCurrentAnimation()->GetName(), o->GetName() + "&walk.amsh");
        EXPECT_EQ(animated->GetAnimations().at("run").GetAs<CPAnimation>()->GetName(),
                  o->GetName() + "&run.amsh");
        EXPECT_EQ(EffectName(MaterialOf(o)), "simple.fx");
    }
    // The box block sets the hips' own box; the legs take their animation's.
    EXPECT_EQ(walker->GetOwnBox().GetHalfExtents(), D3DXVECTOR3(0.3f, 0.2f, 0.9f));
    EXPECT_EQ(legs->GetOwnBox().GetHalfExtents(), D3DXVECTOR3(0.8f, 0.2f, 0.4f));
}

} // namespace

// A description cut short or written over leaves a line without "=", which
// names it at that line; so does a description line whose file is not
// there. Each is still built from the rest.
TEST_F(RdfLoaderTest, ALineWithoutItsValueOrADescriptionNotThereNamesTheDescription)
{
    Mesh("m.msh", MeshLayout::kPlain, {Vertex("box", 0, 0, 0)});
    // The description key looks in data/descriptions.
    WriteFile("data/descriptions/there.xml", "<car/>\n");
    const struct {
        const char* text;
        const char* named; // null: nothing
    } cases[] = {
        {"object = m.msh\ndescription = there.xml\n", nullptr},
        {"object = m.msh\n[box]\ntype = 0\n", nullptr},
        {"object = m.msh\ndesc", "Data\\Meshes\\d.rdf: a line that is not key = value (line 2)"},
        {"object = m.msh\n[box]\ntype = 0\neffectfi\n[other]\nstray\n",
         "Data\\Meshes\\d.rdf: a line that is not key = value (line 4)"},
        {"object = m.msh\ndescription = the",
         "Data\\Meshes\\d.rdf: the description file the it names is not there "
         "(line 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ClearFileRefusals(ProcessContext().files);
        Rdf("d.rdf", c.text);
        EXPECT_NE(Load("d.rdf"), nullptr);
        if (c.named) {
            ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
            EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]), c.named);
        } else {
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
        }
    }
}
