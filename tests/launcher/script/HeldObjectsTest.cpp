// What the engine keeps of an object a script handed it (the bonus list, an
// animation's listener, the frame being queued, the level's lens flare) lets
// go of it when it goes: nothing reads it afterwards, a later call finds it
// empty, and nothing piles up.
#include "PAnimatedObject.h"
#include "PFramePass.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "PScriptArgs.h"
#include "WorldScriptTest.h"

#include <memory>
#include <string>

namespace {

class HeldObjects : public WorldScriptTest {
  protected:
    // A started level with its player car kept by the script as "car".
    CPLevel* StartWithCar()
    {
        EXPECT_EQ(Run("InitLevel('level1', false) StartLevel()"), "");
        CPLevel* level = CurrentLevel(Context());
        if (!level || !level->GetPlayerCar().IsValid()) {
            ADD_FAILURE() << "no level with a player car";
            return nullptr;
        }
        Keep("car", level->GetPlayerCar().Get());
        return level;
    }

    // The level stopped and deleted, and the tasks it ended let go of.
    void EndLevel()
    {
        ASSERT_EQ(Run("StopLevel() DeleteLevel()"), "");
        world->RunFrame();
        DeletePendingObjects(ProcessContext().objects, Context().kernel);
    }
};

// A car added as a bonus and deleted with its level leaves an entry with no
// object (the kind kept); an object the script loaded leaves the list when
// the script state closes, before the game data goes.
TEST_F(HeldObjects, TheBonusListLetsGoOfObjectsThatWent)
{
    ASSERT_NE(StartWithCar(), nullptr);
    ASSERT_EQ(Run("AddBonus(car, 3)"), "");
    EndLevel();
    ASSERT_EQ(Run("local list = GetBonusList() return #list, list[1][1], list[1][2], GetBonusesCount()"), "");
    ASSERT_EQ(lua_gettop(L), 4);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_EQ(lua_touserdata(L, 2), nullptr) << "the car's handle went with it";
    EXPECT_EQ(lua_tonumber(L, 3), 3);
    EXPECT_EQ(lua_tonumber(L, 4), 1);
    ASSERT_EQ(Run("EraseBonus(nil) return GetBonusesCount()"), "");
    EXPECT_EQ(lua_tonumber(L, 1), 0) << "the empty entry is the one a nil handle names";

    ASSERT_EQ(Run("box = LoadRenderObject('box.rdf', 0) AddBonus(box, 1) return box"), "");
    ASSERT_NE(lua_touserdata(L, 1), nullptr) << "the box loads";
    ASSERT_EQ(Context().gameData->bonuses.size(), 1u);
    EXPECT_TRUE(Context().gameData->bonuses[0].object.IsValid());
    scripts_.reset(); // the box goes with the script state
    EXPECT_FALSE(Context().gameData->bonuses[0].object.IsValid());
    // The game data goes at the fixture's end, releasing nothing that went.
}

// A walker told to report to the car keeps playing after the car went with
// its level: drawn frame after frame, it reports to nobody, and its listener
// is empty.
TEST_F(HeldObjects, AnAnimationsListenerIsEmptiedWhenItGoes)
{
    ASSERT_NE(StartWithCar(), nullptr);
    ASSERT_EQ(Run("walker = LoadRenderObject('walker.rdf', 0) SetAnimation(walker, 'walk', 1, 1, 0, car) "
                  "return walker"),
              "");
    auto* walker = dynamic_cast<CPGameObject*>(ArgObjectBase(L, 1));
    ASSERT_NE(walker, nullptr);
    auto* animated = dynamic_cast<CPAnimatedObject*>(walker->GetRenderObject());
    ASSERT_NE(animated, nullptr);
    ASSERT_TRUE(animated->GetListener().IsValid());
    EndLevel();
    EXPECT_FALSE(animated->GetListener().IsValid());
    for (int frame = 0; frame < 90; ++frame) {
        ASSERT_EQ(Run("DrawDynamicObject(walker)"), "");
        world->RunFrame();
        Context().render->RenderFrame(1.0f / 30.0f);
    }
}

// A level deleted in the frame that queued its meshes takes them out of the
// frame: the frame that follows draws none of them.
TEST_F(HeldObjects, TheFrameDropsTheMeshesOfALevelThatWent)
{
    ASSERT_NE(StartWithCar(), nullptr);
    world->RunFrame(); // the race step queues the level
    PRenderQueue* queue = Context().render->RenderQueue();
    size_t queued = 0;
    for (const auto& [material, block] : queue->GetFrameBlocks())
        queued += block->GetObjects().size();
    ASSERT_GT(queued, 0u);

    ASSERT_EQ(Run("DeleteLevel()"), "");
    ASSERT_EQ(CurrentLevel(Context()), nullptr);
    for (const auto& [material, block] : queue->GetFrameBlocks()) {
        EXPECT_TRUE(block->GetObjects().empty());
        EXPECT_EQ(block->vertexCount, 0u);
        EXPECT_EQ(block->indexCount, 0u);
    }
    EXPECT_TRUE(Context().render->RenderFrame(1.0f / 30.0f));
    EXPECT_TRUE(Context().render->FramePass()->LastFrame().empty());
}

// Moving the flare every frame keeps one flare: the live objects stay as
// many as after the first calls, and the race goes on drawing it.
TEST_F(HeldObjects, RepeatedLensFlaresReplaceOneAnother)
{
    CPLevel* level = StartWithCar();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(Run("SetLensFlare(1, 2, 3)"), "");
    world->RunFrame();
    const CPObject* first = level->GetLensFlare().Get();
    ASSERT_NE(first, nullptr);
    const uint64_t firstHandle = first->GetHandle();
    const size_t live = ObjectRegistry::LiveCount(ProcessContext().objects);
    for (int call = 0; call < 200; ++call) {
        ASSERT_EQ(Run("SetLensFlare(1, 2, " + std::to_string(call) + ")"), "");
        world->RunFrame();
    }
    EXPECT_EQ(ObjectRegistry::LiveCount(ProcessContext().objects), live);
    EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, firstHandle), nullptr) << "the first flare went";
    ASSERT_NE(level->GetLensFlare().Get(), nullptr);
    EXPECT_EQ(level->GetFlareSource().z, 1990.0f);
}

} // namespace
