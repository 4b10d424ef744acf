/*
 * Tests WorldEnemyController by driving it through its owner's animation callbacks and damage
 * reports, and by calling its methods directly. The fixture fills every group the enemy can launch
 * into with a Recorder template, so each shot, effect or gib is logged by group name instead of
 * spawned. A DamageTaken controller in the followed car's slot catches the blows it is dealt, and
 * an Animations drawable on the owner keeps each animation request. Tests set controller fields,
 * fire an animation end or report, or deal damage, then check these logs, the command queues of
 * the "gamemenu" and "level_script" scripts, and the game data's money and kills.
 */
#include "PCommand.h"
#include "PEnemy.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObjectGroups.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PScriptObject.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One logged launch: the cloned template's group name, the launch point and direction, the value
// passed, and only whether a valid owner reference came with it.
struct EnemyLaunch {
    std::string group;
    Vector3 at, direction;
    float value;
    bool owner;
};

// A group template that records every launch of its clones.
class Recorder : public SpawnableObject {
  public:
    // log is shared by the template and all its clones, so it must outlive every one of them.
    Recorder(const std::string& group, std::vector<EnemyLaunch>* log)
        : SpawnableObject(ProcessContext().objects, group), log_(log)
    {
    }
    // A clone keeps the template's name and log, so a launch by any clone lands in the same list
    // under the group's name.
    std::unique_ptr<SpawnableObject> Clone() override { return std::make_unique<Recorder>(GetName(), log_); }
    void Launch(const Vector3& at, const Vector3& direction, float value, CPObjectRef owner, int32_t) override
    {
        // The trailing int32_t argument is dropped and the owner is reduced to its validity.
        log_->push_back({GetName(), at, direction, value, owner.IsValid()});
    }

  private:
    std::vector<EnemyLaunch>* log_;
};

// Stands in the followed car's enemy slot to catch the damage it is dealt.
struct DamageTaken : EnemyController {
    DamageTaken() : EnemyController(ProcessContext().settings) {}
    void OnAnimationStopped() override {}
    void OnEnemyAttack() override {}
    void OnEnemyDeath(const Vector3& at, const Vector3& direction, float amount, bool noEffects,
                      bool oilOnly) override
    {
        // noEffects and oilOnly fold into one flag; the tests read only the amount, the point and
        // the direction of each hit.
        hits.push_back({at, direction, amount, noEffects || oilOnly});
    }
    struct Hit {
        Vector3 at, direction;
        float amount;
        bool flags;
    };
    std::vector<Hit> hits;
};

// An animated drawable that keeps the requests it is handed.
class Animations : public CPObject, public GameDrawable {
  public:
    Animations() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "Animations"; }
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override { return nullptr; }
    void SetOwner(CPGameObject*) override {}
    // The second argument is dropped; requests are kept in call order so tests can index them.
    void SetAnimation(const AnimationRequest& request, bool) override { requests.push_back(request); }
    std::vector<AnimationRequest> requests;
};

// An enemy at the origin and the followed car 2.5 units along +y (its box
// from 1.5, within the melee reach of 2), with the
// groups, dispatcher, game data and a level around them.
class EnemyTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        LauncherContext& context = state_->Context();
        ProvideCore(*state_, state_->Context());
        gamemenu_ = std::make_unique<ScriptObject>(ProcessContext().objects, "gamemenu",
                                                   std::vector<std::string>{}, context.commands);
        levelScript_ = std::make_unique<ScriptObject>(ProcessContext().objects, "level_script",
                                                      std::vector<std::string>{"level"}, context.commands);
        // Both scripts are begun here so Received can later drain the commands the enemy sends
        // them.
        gamemenu_->Begin();
        levelScript_->Begin();
        // Every group name the enemy's weapons, blood, oil and gibs use gets a template, so no
        // launch goes to an unfilled group.
        for (const char* group : {"trasser21", "trasser22", "trasser23", "plazma_shot2", "srocket2",
                                  "rocket_exp2", "blood1", "oil1", "gib1", "gib2"})
            groups_->AddToGroup(group, std::make_unique<Recorder>(group, &launches_));
        // Game data is provided so kills, money and the reward paid on a kill can be read back.
        ProvideGameData(*state_, StatePart::kGameData, state_->Context(), state_->Context(),
                        std::make_unique<GameData>(ProcessContext().files));

        car_.SetBoundingBox(CPBoundingBox({0, 0, 1}, {1, 1, 1}));
        car_.GetPartBoxes().push_back(CPBoundingBox({0, 0, 1}, {1, 1, 1}));
        car_.SetPosition({0, 2.5f, 0});
        car_.UpdateTransform();
        // Blows that reach the car are handed to taken_ through this slot.
        car_.SetEnemyController(&taken_);
        level_ = std::make_unique<CPLevel>(context);
        // The level becomes current with car_ as both the player car and the followed car that the
        // enemy aims at and strikes.
        level_->MakeCurrent();
        level_->SetPlayerCar(&car_);
        level_->SetFollowedCar(&car_);

        auto drawable = std::make_unique<Animations>();
        // The pointer is taken before the move; owner_ owns the drawable from here on.
        animations_ = drawable.get();
        owner_.SetRenderObject(std::move(drawable), kRenderAnimated);
        enemy_.owner = &owner_;
        enemy_.name = "spider";
        enemy_.health = 10.0f;
        enemy_.reward = 25;
        // Key 1 maps to state 11, entered after fire_out ends; key 4 maps to state 44, entered on
        // death and on an explosive enemy's blast.
        enemy_.stateTable = {{1, 11}, {4, 44}};
        // Each melee entry holds its report frame, the blow point's offset from the enemy, the
        // push direction, the push strength and the damage; melee[1] yields the impulse 0,80,0 at
        // 0,2,0 and 5 damage in the blow test.
        enemy_.melee[0] = {7, {0, 2, 0}, {0, 1, 0}, 50.0f, 3.0f};
        enemy_.melee[1] = {9, {0, 2, 0}, {0, 1, 0}, 80.0f, 5.0f};
        // The fire entry holds its report frame (4) and the muzzle offset in the rest pose.
        enemy_.fire = {4, {0, 0, 1}};
        owner_.SetEnemyController(&enemy_);
    }
    // Resetting the level and then the scripts here ends them before the car, owner and enemy,
    // which would otherwise be destroyed first in reverse declaration order.
    void TearDown() override
    {
        level_.reset();
        gamemenu_.reset();
        levelScript_.reset();
    }

    // Drains the queue, so a later call sees only commands sent after this one; each command is
    // rendered as its name, a space, then its parameters joined by commas, e.g. "enemy_death
    // spider,1.00,2.00,0.00".
    std::vector<std::string> Received(ScriptObject& script)
    {
        std::vector<std::string> out;
        while (script.SetNextCommand()) {
            const ScriptObjectCommand* c = script.GetCurrentCommand();
            std::string line = c->command;
            for (size_t i = 0; i < c->params.size(); ++i)
                line += (i ? "," : " ") + c->params[i];
            out.push_back(line);
        }
        return out;
    }
    // Group names of all launches so far, in launch order.
    std::vector<std::string> Groups() const
    {
        std::vector<std::string> out;
        for (const EnemyLaunch& l : launches_)
            out.push_back(l.group);
        return out;
    }
    // The owner's animation reaches its report key.
    void Report(const std::string& animation)
    {
        // The owner passes the report on to enemy_, set as its controller in SetUp, which acts on
        // the current animation's name.
        enemy_.animation.name = animation;
        owner_.OnAnimationReport();
    }

    // Made first: the car and the enemy are made in its context and go
    // before it.
    std::unique_ptr<ProcessState> state_ = std::make_unique<ProcessState>();
    std::unique_ptr<ScriptObject> gamemenu_, levelScript_;
    std::vector<EnemyLaunch> launches_;
    // Provided in its initializer so the groups exist before SetUp fills them; state_ owns them
    // and groups_ only points at them.
    CPObjectGroups* groups_ = state_->Provide(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>(),
                                              &LauncherContext::objectGroups);
    // Declared before car_, so it is destroyed after the car that holds a pointer to it.
    DamageTaken taken_;
    CPPlayer car_{state_->Context()};
    CPGameObject owner_{ProcessContext().objects, "spider"};
    // Set in SetUp to the drawable that owner_ owns.
    Animations* animations_ = nullptr;
    WorldEnemyController enemy_{state_->Context()};
    std::unique_ptr<CPLevel> level_;
};

TEST_F(EnemyTest, SetAnimationAsksTheOwnerOnceUnlessRestarted)
{
    // A repeat of the running animation is not forwarded unless the third argument is set; the
    // second argument picks one play (count 1, report frame kept) over a loop (count 0, report
    // frame -1).
    enemy_.SetAnimation("melee1", true, false, 7);
    enemy_.SetAnimation("melee1", true, false, 7);
    enemy_.SetAnimation("walk", false, false, 3);
    enemy_.SetAnimation("walk", false, true, 3);
    ASSERT_EQ(animations_->requests.size(), 3u);
    const AnimationRequest& once = animations_->requests[0];
    EXPECT_EQ(once.name, "melee1");
    EXPECT_EQ(once.speed, 1.0f);
    EXPECT_EQ(once.playCount, 1);
    EXPECT_EQ(once.reportFrame, 7);
    EXPECT_FALSE(once.listener.IsValid());
    const AnimationRequest& looped = animations_->requests[1];
    EXPECT_EQ(looped.playCount, 0);
    EXPECT_EQ(looped.reportFrame, -1);
    EXPECT_EQ(enemy_.animation.name, "walk");
}

// fire_in -> fire (asked again at each end while firing) -> fire_out ->
// state 1; death animations switch the owner's collision off.
TEST_F(EnemyTest, AnimationEndsChainTheAttackSequence)
{
    int told = 0;
    enemy_.listener = [&] { ++told; };
    // pending is set to show that ending fire_in clears it.
    enemy_.pending = true;
    enemy_.animation.name = "fire_in";
    // fire_in ending starts fire with the fire entry's report frame 4 and sets firing to 1, but
    // does not yet call the listener.
    owner_.OnAnimationStopped();
    EXPECT_EQ(enemy_.animation.name, "fire");
    EXPECT_EQ(enemy_.animation.reportFrame, 4);
    EXPECT_EQ(enemy_.firing, 1);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(enemy_.pending);

    // While firing, the end of fire asks for fire again (the second request, after the one from
    // fire_in) and calls the listener once.
    owner_.OnAnimationStopped();
    EXPECT_EQ(animations_->requests.size(), 2u) << "fire asked again";
    EXPECT_EQ(told, 1);

    // A nonzero clock shows that entering state 11 through stateTable[1] resets it to 0; firing
    // also drops to 0.
    enemy_.stateClock = 90;
    enemy_.animation.name = "fire_out";
    owner_.OnAnimationStopped();
    EXPECT_EQ(enemy_.state, 11);
    EXPECT_EQ(enemy_.stateClock, 0u);
    EXPECT_EQ(enemy_.firing, 0);
    // A state key the table does not hold gives 0 and is not entered.
    enemy_.stateTable.erase(1);
    owner_.OnAnimationStopped();
    EXPECT_EQ(enemy_.state, 0);
    EXPECT_EQ(enemy_.stateTable.count(1), 0u);
    enemy_.stateTable[1] = 11;

    // firing is now 0, so this fire end neither asks for fire again nor calls the listener.
    enemy_.animation.name = "fire";
    owner_.OnAnimationStopped();
    EXPECT_EQ(told, 1) << "not firing: the loop ends";

    // A death animation's end turns the owner's collision off and zeroes deathClear from 5.
    enemy_.deathClear = 5;
    enemy_.animation.name = "death2";
    owner_.OnAnimationStopped();
    EXPECT_FALSE(owner_.GetCollision());
    EXPECT_EQ(enemy_.deathClear, 0);
}

TEST_F(EnemyTest, MeleeEndsPickTheNextMeleeAtRandom)
{
    struct Case {
        int32_t count;
        bool sawSecond;
    } cases[] = {{1, false}, {2, true}, {0, false}};
    for (const Case& c : cases) {
        enemy_.meleeCount = c.count;
        bool second = false;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            LauncherSrand(ProcessContext().random, seed);
            // Alternating which melee just ended shows the pick does not depend on it.
            enemy_.animation.name = seed % 2 ? "melee1" : "melee2";
            owner_.OnAnimationStopped();
            EXPECT_EQ(enemy_.animation.name, enemy_.meleeName);
            // The picked melee starts with its own entry's report frame: 7 for melee1, 9 for
            // melee2.
            EXPECT_EQ(enemy_.animation.reportFrame, enemy_.meleeName == "melee1" ? 7 : 9);
            second = second || enemy_.meleeName == "melee2";
        }
        EXPECT_EQ(second, c.sawSecond) << "melee count " << c.count;
    }
}

TEST_F(EnemyTest, AMeleeBlowInReachHurtsAndPushesTheFollowedCar)
{
    // The fake simulator logs each call made on its bodies as a line of text.
    ne_fake::FakeSimulator simulator(neSimulatorSizeInfo(), {0, 0, -9.8f, 0});
    auto physics = std::make_unique<CPPhysicData>(ProcessContext().objects, &car_);
    physics->SetRigidBody(simulator.CreateRigidBody());
    car_.SetPhysicData(std::move(physics));
    // Entries from creating the body are cleared so only the blow's entries are compared.
    simulator.log.clear();
    // melee2 uses melee[1]: the blow point (0,2,0) is reach 2 from the enemy at the origin and
    // lies in the car's box, which starts at y 1.5.
    Report("melee2");
    // Push strength 80 along the push direction, at the blow point.
    EXPECT_EQ(simulator.log, (std::vector<std::string>{"rigid0 ApplyImpulse 0,80,0 at 0,2,0"}));
    ASSERT_EQ(taken_.hits.size(), 1u);
    EXPECT_EQ(taken_.hits[0].amount, 5.0f);
    EXPECT_EQ(taken_.hits[0].at, D3DXVECTOR3(0, 2, 0)) << "the blow point: reach from the enemy";
    EXPECT_EQ(taken_.hits[0].direction, D3DXVECTOR3(0, 2, 0));

    // Out of reach: the ray stops short of the car.
    simulator.log.clear();
    // At y 30 the car's box starts near 29, far past the blow point at y 2, so the melee1 report
    // deals nothing.
    car_.SetPosition({0, 30, 0});
    car_.UpdateTransform();
    Report("melee1");
    EXPECT_EQ(taken_.hits.size(), 1u);
    for (const std::string& entry : simulator.log)
        EXPECT_EQ(entry.find("ApplyImpulse"), std::string::npos) << entry;
    // The car keeps no body from the simulator, which goes out of scope when this test ends while
    // the car lives on in the fixture.
    car_.GetPhysicData()->SetRigidBody(nullptr);
    Report("walk");
    // None of the melee reports, nor the walk report, launched anything.
    EXPECT_TRUE(launches_.empty());
}

TEST_F(EnemyTest, AnExplosiveEnemyBlowsUpAtItsFirstMeleeOneWhateverTheReach)
{
    enemy_.weaponKind = "explosion";
    car_.SetPosition({0, 30, 0});
    car_.UpdateTransform();
    // The blast point is the owner's position (1,2,0) plus melee1's offset (0,2,0), i.e. (1,4,0).
    owner_.SetPosition({1, 2, 0});
    Report("melee1");
    ASSERT_EQ(Groups(), (std::vector<std::string>{"rocket_exp2"}));
    EXPECT_EQ(launches_[0].at, D3DXVECTOR3(1, 4, 0));
    // The blast carries value -1 and no owner, and the enemy enters state 44 through stateTable[4]
    // without dealing a blow.
    EXPECT_EQ(launches_[0].value, -1.0f);
    EXPECT_FALSE(launches_[0].owner);
    EXPECT_EQ(enemy_.state, 44);
    EXPECT_TRUE(taken_.hits.empty());
    Report("melee1");
    // Over both melee1 reports the level script got a single enemy_death, carrying the owner's
    // position (1,2,0).
    EXPECT_EQ(Received(*levelScript_), (std::vector<std::string>{"enemy_death spider,1.00,2.00,0.00"}));

    // Its melee2 is an ordinary blow.
    car_.SetPosition({1, 4.5f, 0});
    car_.UpdateTransform();
    Report("melee2");
    EXPECT_EQ(taken_.hits.size(), 1u);
}

// Every third rocket is a big one or a plasma shot by the draw's parity; the
// others are plasma shots.
TEST_F(EnemyTest, RocketsComeInThrees)
{
    enemy_.weaponKind = "rocket";
    bool big = false, small = false;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        launches_.clear();
        enemy_.rocketCounter = 0;
        LauncherSrand(ProcessContext().random, seed);
        // A replay seeded the same yields the draw the third shot takes; taking its first draw
        // checks that the first two shots draw nothing.
        CrtRandom replay(seed);
        for (int i = 0; i < 4; ++i)
            Report("fire");
        // An even draw gives a big rocket, an odd one a plasma shot, as the first two and the
        // fourth shots always are.
        const char* third = replay.Next() % 2 == 0 ? "srocket2" : "plazma_shot2";
        (std::string(third) == "srocket2" ? big : small) = true;
        EXPECT_EQ(Groups(),
                  (std::vector<std::string>{"plazma_shot2", "plazma_shot2", third, "plazma_shot2"}));
        // After four shots the counter reads 1, one into the next group of three.
        EXPECT_EQ(enemy_.rocketCounter, 1);
    }
    EXPECT_TRUE(big && small) << "both parities drawn";
}

// Shots leave the muzzle (turned with the enemy's facing) towards the car's
// centre raised by 0.3; spread guns lean off that line by at most their
// spread.
TEST_F(EnemyTest, ShotsLeaveTheTurnedMuzzleTowardsTheCar)
{
    // Turning the rest pose's +y onto -x sends the muzzle offset (0,2,1) to (-2,0,1), which is the
    // enemy at the origin plus the turned offset.
    enemy_.frame.SetZAxis(-1, 0, 0); // facing -x; the rest pose faces +y
    enemy_.fire.muzzleOffset = {0, 2, 1};
    car_.SetPosition({-10, 0, 0});
    struct Case {
        const char* weapon;
        const char* group;
        size_t shots;
        float spread;
    } cases[] = {{"plasma", "plazma_shot2", 1, 0},  {"mgun", "trasser21", 1, 0},
                 {"lgun", "trasser21", 1, 0},       {"hmgun", "trasser22", 1, 0.1f},
                 {"shotgun", "trasser23", 8, 0.4f}, {"axe", "", 0, 0}};
    const Vector3 muzzle(-2, 0, 1);
    // The aim runs from the muzzle to the car's position raised by 0.3 in z.
    Vector3 aim = Vector3(-10, 0, 0.3f) - muzzle;
    D3DXVec3Normalize(&aim, &aim);
    for (const Case& c : cases) {
        launches_.clear();
        enemy_.weaponKind = c.weapon;
        Report("fire");
        ASSERT_EQ(launches_.size(), c.shots) << c.weapon;
        for (const EnemyLaunch& l : launches_) {
            EXPECT_EQ(l.group, c.group);
            EXPECT_NEAR(l.at.x, muzzle.x, 1e-5f);
            EXPECT_NEAR(l.at.y, muzzle.y, 1e-5f);
            EXPECT_NEAR(l.at.z, muzzle.z, 1e-5f);
            // The dot product is clamped to 1 so acos stays in its domain when rounding lifts it
            // past 1.
            const float off = std::acos(std::min(1.0f, Vec3Dot(l.direction, aim)));
            EXPECT_LE(off, c.spread + 1e-3f) << c.weapon;
            EXPECT_NEAR(D3DXVec3Length(&l.direction), 1.0f, 1e-4f);
        }
    }
}

TEST_F(EnemyTest, OilOnlyDamageSparesAllButMachinesYetMarksTheHit)
{
    for (const char* blood : {"blood1", "oil1"}) {
        // Oil-only damage is dealt to each blood kind: blood1 keeps its health, oil1 loses the 4
        // and gets one effect, and both are marked as hit.
        enemy_.bloodKind = blood;
        enemy_.health = 10.0f;
        enemy_.hit = false;
        launches_.clear();
        enemy_.OnEnemyDeath({1, 1, 1}, {0, 1, 0}, 4.0f, false, true);
        EXPECT_TRUE(enemy_.hit);
        const bool machine = std::string(blood) == "oil1";
        EXPECT_EQ(enemy_.health, machine ? 6.0f : 10.0f) << blood;
        EXPECT_EQ(launches_.size(), machine ? 1u : 0u) << blood;
    }
    ASSERT_EQ(launches_.size(), 1u);
    // The effect direction is the hit direction reversed and scaled by the amount: (0,1,0) by 4
    // gives (0,-4,0).
    EXPECT_EQ(launches_[0].direction, D3DXVECTOR3(0, -4, 0)) << "against the hit, times the amount";

    // A damage-proof enemy ignores even a 40-point hit: health stays at 6 and hit stays false.
    enemy_.damageProof = true;
    enemy_.hit = false;
    enemy_.OnEnemyDeath({1, 1, 1}, {0, 1, 0}, 40.0f, true, false);
    EXPECT_FALSE(enemy_.hit);
    EXPECT_EQ(enemy_.health, 6.0f);
}

TEST_F(EnemyTest, AnEnemyKilledTwicePaysOnce)
{
    state_->Context().gameData->money = 100.0f;
    enemy_.bloodKind = "oil1";
    owner_.SetPosition({4, 5, 6});
    // 12 damage on 10 health kills it through the owner's report, paying the reward: 100 + 25
    // gives 125.
    owner_.ReportDamage({0, 0, 0}, {1, 0, 0}, 12.0f, true, false); // through the owner
    EXPECT_TRUE(enemy_.dead);
    EXPECT_EQ(enemy_.state, 44);
    EXPECT_EQ(state_->Context().gameData->money, 125.0f);
    EXPECT_EQ(state_->Context().gameData->kills, 1);
    // The money message shows the new total with two decimals; the death message gives the enemy's
    // name and the owner's position.
    EXPECT_EQ(Received(*gamemenu_), (std::vector<std::string>{"change_money 125.00"}));
    EXPECT_EQ(Received(*levelScript_), (std::vector<std::string>{"enemy_death spider,4.00,5.00,6.00"}));

    enemy_.state = 0;
    // A second death enters state 44 again but pays nothing, counts no kill and sends no commands.
    enemy_.OnEnemyDeath({0, 0, 0}, {1, 0, 0}, 12.0f, true, false);
    EXPECT_EQ(enemy_.state, 44);
    EXPECT_EQ(state_->Context().gameData->money, 125.0f);
    EXPECT_EQ(state_->Context().gameData->kills, 1);
    EXPECT_TRUE(Received(*gamemenu_).empty());
    EXPECT_TRUE(Received(*levelScript_).empty());
    EXPECT_TRUE(launches_.empty()) << "no effects asked for";
}

// A bleeding enemy with gibs bursts into 5 to 9 of them, each direction
// turned on from the one before; a machine leaves none.
TEST_F(EnemyTest, DeathBurstsIntoGibsOnlyForBlood)
{
    enemy_.gibs = true;
    // Gibs start at the owner's position raised by gibHeight: (2,0,0) gives (2,0,1.5).
    enemy_.gibHeight = 1.5f;
    owner_.SetPosition({2, 0, 0});
    int fewest = 10, most = 0;
    // Thirty seeds are enough to draw both ends of the 5 to 9 range.
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        enemy_.dead = false;
        enemy_.health = 1.0f;
        enemy_.bloodKind = "blood1";
        owner_.SetVisible(true);
        launches_.clear();
        LauncherSrand(ProcessContext().random, seed);
        enemy_.OnEnemyDeath({0, 0, 0}, {1, 0, 0}, 2.0f, true, false);
        // Bursting into gibs hides the owner.
        EXPECT_FALSE(owner_.IsVisible());
        int gibs = 0;
        for (const EnemyLaunch& l : launches_) {
            ASSERT_TRUE(l.group == "gib1" || l.group == "gib2") << l.group;
            EXPECT_EQ(l.at, D3DXVECTOR3(2, 0, 1.5f));
            ++gibs;
        }
        fewest = std::min(fewest, gibs);
        most = std::max(most, gibs);
        ASSERT_GE(gibs, 5);
        ASSERT_LE(gibs, 9);
        if (gibs >= 2) {
            // Only the first two directions are compared, as a check that each gib turns on from
            // the last.
            EXPECT_NE(launches_[0].direction, launches_[1].direction);
        }
    }
    EXPECT_EQ(fewest, 5);
    EXPECT_EQ(most, 9);

    enemy_.dead = false;
    enemy_.health = 1.0f;
    enemy_.bloodKind = "oil1";
    owner_.SetVisible(true);
    launches_.clear();
    // A machine (oil1) launches no gibs and stays visible even though gibs is set.
    enemy_.OnEnemyDeath({0, 0, 0}, {1, 0, 0}, 2.0f, true, false);
    EXPECT_TRUE(launches_.empty());
    EXPECT_TRUE(owner_.IsVisible());
}

TEST_F(EnemyTest, FacingTurnsRestPoseOffsets)
{
    struct Case {
        Vector3 facing, offset, want;
    } cases[] = {
        {{0, 0, 1}, {1, 2, 3}, {1, 2, 3}},    // no horizontal facing: no turn
        {{0, 5, 0}, {1, 2, 3}, {1, 2, 3}},    // the rest pose
        {{-1, 0, 0}, {0, 2, 1}, {-2, 0, 1}},  // a quarter turn left
        {{1, 0, 0.5f}, {0, 2, 1}, {2, 0, 1}}, // a quarter turn right
        {{1, 0, 0}, {1, 0, 0}, {0, -1, 0}},   // perpendicular facings turn too
        {{0, -1, 0}, {1, 2, 0}, {-1, -2, 0}}, // about face
    };
    for (const Case& c : cases) {
        enemy_.frame.SetZAxis(c.facing.x, c.facing.y, c.facing.z);
        // Only the facing's x and y count, whatever its length: (0,5,0) is the rest pose,
        // (1,0,0.5) turns like (1,0,0), and facing -x maps the offset's +y part onto -x, sending
        // (0,2,1) to (-2,0,1).
        const Vector3 got = enemy_.TurnToFacing(c.offset);
        EXPECT_NEAR(got.x, c.want.x, 1e-5f) << c.facing.x << "," << c.facing.y;
        EXPECT_NEAR(got.y, c.want.y, 1e-5f) << c.facing.x << "," << c.facing.y;
        EXPECT_NEAR(got.z, c.want.z, 1e-5f) << c.facing.x << "," << c.facing.y;
    }
}

} // namespace
