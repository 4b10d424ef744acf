// What a car touches on the bonus list: the contact test with its boxes and
// divisors, the rule table, bonuses with and without their sounds, the gloom
// portal and the four hazards.
#include "PlayerScene.h"

#include <algorithm>
#include <cmath>

using namespace player_test;

namespace {

const char* const kSounds[] = {"chik",        "bonus_fast", "bonus_slow",
                               "bonus_minus", "bonus_plus", "enter_sumrak"};

class ContactsTest : public PlayerScene {
  protected:
    void SetUp() override
    {
        PlayerScene::SetUp();
        for (const char* name : kSounds)
            AddSounds({name});
    }

    // An object on the bonus list with a child of the given name (none when
    // empty), a box of half size 1 around its position.
    CPGameObject* Listed(const std::string& name, const std::string& child, const Vector3& at = {0.5f, 0, 0})
    {
        CPGameObject* o = Object(name, at);
        if (!child.empty())
            Object(child, {}, {1, 1, 1}, o);
        o->UpdateTransform();
        Context().gameData->bonuses.push_back({o, 0});
        return o;
    }

    size_t ListSize() const { return Context().gameData->bonuses.size(); }

    std::vector<std::string> Impulses() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : ne_fake::Made().back()->log)
            if (entry.find("ApplyImpulse") != std::string::npos ||
                entry.find("SetAngularMomentum") != std::string::npos)
                out.push_back(entry.substr(entry.find(' ') + 1));
        return out;
    }

    void ClearLog() const { ne_fake::Made().back()->log.clear(); }

    size_t Sparks(const std::string& group) const
    {
        return std::count_if(launches.begin(), launches.end(),
                             [&](const Launched& l) { return l.group == group; });
    }
};

} // namespace

TEST_F(ContactsTest, NothingIsTakenBeforeTheRaceStarts)
{
    level->Race().SetRaceStarted(false);
    CPPlayer* car = Car({0, 0, 0});
    Listed("bonus_remont", "");
    car->damage = 50;
    car->HandleContacts();
    EXPECT_EQ(ListSize(), 1u);
    EXPECT_FLOAT_EQ(car->damage, 50.0f);
}

// The contact: (car half + object half) / divisor reaches the distance of
// the centres on every axis; a face exactly at that distance touches.
TEST_F(ContactsTest, BoxesAndDivisorsDecideTheContact)
{
    struct Case {
        const char* name;
        const char* child; // besides the plus bonus's "glow4"
        Vector3 at;
        bool taken;
    } cases[] = {
        {"bonus", "", {0.6f, 0, 0}, true}, // (1 + 1) / 3.3 = 0.606
        {"bonus", "", {0.62f, 0, 0}, false},
        {"bonus", "", {0, 0.9f, 0}, true}, // (2 + 1) / 3.3 = 0.909
        {"bonus", "", {0, 0.92f, 0}, false},
        {"bonus", "", {0, 0, 0.45f}, true}, // (0.5 + 1) / 3.3 = 0.4545
        {"bonus", "", {0, 0, 0.46f}, false},
        {"fake", "", {2.0f, 0, 0}, true}, // divisor 1: exactly touching
        {"fake", "", {2.01f, 0, 0}, false},
        {"fake", "", {0, 0, 1.5f}, true},
        {"fake", "", {0, 0, 1.51f}, false},
        {"fake", "", {0, 3.0f, 0}, true},
        {"fake", "", {0, 3.01f, 0}, false},
        {"light", "", {1.0f, 0, 0}, true}, // divisor 2
        {"light", "", {1.1f, 0, 0}, false},
        {"empty", "v_bii", {2.4f, 0, 0}, true}, // the whirl's box, divisor 0.8: beyond the boxes
        {"empty", "", {0, 0, 0}, false},        // no whirl: no box to test
        {"halo", "", {1.3f, 0, 0}, true},       // (1 + 1/3) / 1
        {"halo", "", {1.4f, 0, 0}, false},
        {"ball", "sphera", {1.3f, 0, 0}, true}, // the sphere reaches 3.5 across
        // The reaches along y: each box's own y half.
        {"empty", "v_bii", {0, 3.7f, 0}, true}, // (2 + 1) / 0.8 = 3.75
        {"empty", "v_bii", {0, 3.8f, 0}, false},
        {"halo", "", {0, 2.3f, 0}, true}, // (2 + 1/3) / 1
        {"halo", "", {0, 2.4f, 0}, false},
        {"ball", "sphera", {0, 1.6f, 0}, true}, // (2 + 3.5) / 3.3 = 1.667
        {"ball", "sphera", {0, 1.7f, 0}, false},
    };
    Context().gameData->maxAbilityCount = 100;
    for (const Case& c : cases) {
        CPPlayer* car = Car({0, 0, 0});
        CPGameObject* o = Listed(c.name, "glow4", c.at);
        if (*c.child)
            Object(c.child, {}, {1, 1, 1}, o)->UpdateTransform();
        o->SetPosition(c.at);
        o->UpdateTransform();
        car->HandleContacts();
        EXPECT_EQ(ListSize(), c.taken ? 0u : 1u) << c.name << " " << c.at.x << "," << c.at.y << "," << c.at.z;
        EXPECT_EQ(car->abilityCount, c.taken ? 1 : 0) << c.name;
        Context().gameData->bonuses.clear();
    }
}

// Every bonus: sparks and sound at the bonus, its effect, the user's message,
// the list message for every car, and the entry taken.
TEST_F(ContactsTest, BonusesActSendAndAreTaken)
{
    struct Case {
        const char* name;
        const char* child;
        const char* sparks;
        const char* message;
        const char* entry;
    } cases[] = {
        {"bonus_remont", "", "sparks4_remont", "show_message remont!", "update_bonus_list repair"},
        {"bonus", "glow3", "sparks4", "show_message uskorenie!", "update_bonus_list axel"},
        {"bonus", "glow2", "sparks4red", "show_message zamedlenie!", "update_bonus_list brake"},
        {"bonus", "glow6", "sparks4red", "show_message sposobnost-1!", "update_bonus_list minus"},
        {"bonus", "glow4", "sparks4", "show_message sposobnost+1!", "update_bonus_list plus"},
    };
    Context().gameData->maxAbilityCount = 3;
    for (const Case& c : cases) {
        for (int32_t side : {9, 0}) {
            launches.clear();
            CPPlayer* car = Car({0, 0, 0});
            car->SetSide(side);
            car->damage = 30;
            car->abilityCount = 1;
            car->SetDriveInput(0.8f, 0.2f);
            Listed(c.name, c.child, {0.5f, 0.5f, 0});
            car->HandleContacts();
            EXPECT_EQ(ListSize(), 0u) << c.entry;
            ASSERT_EQ(Sparks(c.sparks), 1u) << c.entry;
            EXPECT_EQ(launches[0].position, Vector3(0.5f, 0.5f, 0));
            EXPECT_EQ(launches[0].direction, Vector3(0, 0, 1));
            EXPECT_FLOAT_EQ(launches[0].value, -1.0f);
            EXPECT_EQ(Main(), std::vector<std::string>{c.entry});
            std::vector<std::string> shown;
            for (const std::string& line : Interface())
                if (line.rfind("show_message", 0) == 0)
                    shown.push_back(line);
            EXPECT_EQ(shown, side ? std::vector<std::string>{c.message} : std::vector<std::string>{})
                << c.entry;
        }
    }
    CPPlayer* car = cars_.back().get();
    EXPECT_TRUE(Sound("bonus_plus")->IsPlaying());
    EXPECT_EQ(car->abilityCount, 2);
}

TEST_F(ContactsTest, BonusEffects)
{
    for (const auto& [before, after] : {std::pair{50.0f, 30.0f}, std::pair{10.0f, 0.0f}}) {
        CPPlayer* repaired = Car({0, 0, 0});
        repaired->damage = before;
        Listed("bonus_remont", "");
        repaired->HandleContacts();
        EXPECT_FLOAT_EQ(repaired->damage, after) << "repair 20, not below 0";
    }

    CPPlayer* fast = Car({0, 0, 0});
    fast->SetDriveInput(0.8f, 0.2f);
    Listed("bonus", "glow3");
    fast->HandleContacts();
    EXPECT_TRUE(fast->throttleBlocked);
    EXPECT_FLOAT_EQ(fast->throttleInput, 0.0f);
    EXPECT_FLOAT_EQ(fast->steeringInput, 0.2f);
    EXPECT_TRUE(fast->overrideOn);
    EXPECT_FLOAT_EQ(fast->overrideTimer, 2.0f);

    CPPlayer* slow = Car({0, 0, 0});
    player_test::AsObject(slow->GetChild("lflarerear"))->SetVisible(false);
    Listed("bonus", "glow2");
    slow->HandleContacts();
    EXPECT_TRUE(slow->braking);
    EXPECT_FLOAT_EQ(slow->brakingTimer, 0.0f);
    EXPECT_TRUE(slow->GetCar()->brake);
    EXPECT_FALSE(player_test::AsObject(slow->GetChild("rflarerear"))->IsVisible());
}

// An ability bonus that cannot change the count still sparks, sounds, tells
// the list and is taken, but asks for no redraw.
TEST_F(ContactsTest, AbilitiesStopAtZeroAndTheMaximum)
{
    Context().gameData->maxAbilityCount = 2;
    struct Case {
        const char* child;
        int32_t before, after;
        bool redraw;
    } cases[] = {
        {"glow4", 1, 2, true}, {"glow4", 2, 2, false}, {"glow6", 1, 0, true}, {"glow6", 0, 0, false}};
    for (const Case& c : cases) {
        launches.clear();
        CPPlayer* car = Car({0, 0, 0});
        car->abilityCount = c.before;
        Listed("bonus", c.child);
        car->HandleContacts();
        EXPECT_EQ(car->abilityCount, c.after);
        EXPECT_EQ(ListSize(), 0u);
        EXPECT_EQ(launches.size(), 1u);
        EXPECT_EQ(Main().size(), 1u);
        const std::vector<std::string> sent = Interface();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "redraw_abilities"), c.redraw ? 1 : 0)
            << c.child << c.before;
    }
}

// Without its sound a repair, fast or slow bonus does nothing (and the slow
// one tells the user nothing), but it still sparks, tells the list and goes.
TEST_F(ContactsTest, AMissingSoundDropsTheEffectButNotTheTaking)
{
    sounds_.reset();
    for (CNSound* s : std::vector<CNSound*>(Context().liveSounds.begin(), Context().liveSounds.end()))
        delete s;
    sounds_ = std::make_unique<CPSoundManager>(Context(), Context(), sound_);
    Context().sounds = sounds_.get();
    struct Case {
        const char* name;
        const char* child;
        size_t userMessages;
    } cases[] = {{"bonus_remont", "", 1}, {"bonus", "glow3", 1}, {"bonus", "glow2", 0}};
    for (const Case& c : cases) {
        launches.clear();
        CPPlayer* car = Car({0, 0, 0});
        car->SetSide(9);
        car->damage = 50;
        car->SetDriveInput(0.8f, 0);
        Listed(c.name, c.child);
        car->HandleContacts();
        EXPECT_FLOAT_EQ(car->damage, 50.0f);
        EXPECT_FALSE(car->throttleBlocked);
        EXPECT_FALSE(car->overrideOn);
        EXPECT_FALSE(car->braking);
        EXPECT_FALSE(car->GetCar()->brake);
        EXPECT_EQ(launches.size(), 1u) << c.child;
        EXPECT_EQ(Main().size(), 1u);
        EXPECT_EQ(Interface().size(), c.userMessages) << c.child;
        EXPECT_EQ(ListSize(), 0u);
    }
}

// Side flag 4 takes no bonus, so an object that is a bonus and a sphere
// pushes; opponents (no side) take bonuses and no hazard acts on them.
TEST_F(ContactsTest, SidesDecideWhatActs)
{
    struct Case {
        const char* name;
        const char* child;
        int32_t side;
        bool pushed;
        bool locked;
    } cases[] = {
        {"ball", "sphera", 0, false, false},  {"ball", "sphera", 2, true, false},
        {"ball", "sphera", 1, false, false},  {"ball", "sphera", 4, true, false},
        {"whirl", "v_bii", 0, false, false},  {"whirl", "v_bii", 1, true, false},
        {"whirl", "v_bii", 10, false, false}, {"light", "", 0, false, false},
        {"light", "", 10, false, true},       {"light", "", 9, false, false},
        {"halo", "", 0, false, false},        {"halo", "", 9, true, false},
        {"halo", "", 4, true, false},
    };
    for (const Case& c : cases) {
        ClearLog();
        CPPlayer* car = Car({0, 0, 0});
        car->SetSide(c.side);
        car->GetCar()->speed = 20;
        Listed(c.name, c.child, {0.3f, 0.3f, 0});
        car->HandleContacts();
        EXPECT_EQ(!Impulses().empty(), c.pushed) << c.name << " " << c.side;
        EXPECT_EQ(car->locked, c.locked) << c.name << " " << c.side;
        EXPECT_EQ(ListSize(), 1u) << c.name; // hazards stay
        Context().gameData->bonuses.clear();
    }

    // A bonus that is also a sphere: taken by a car that takes bonuses,
    // pushing one that does not.
    for (int32_t side : {2, 4}) {
        ClearLog();
        CPPlayer* car = Car({0, 0, 0});
        car->SetSide(side);
        car->GetCar()->speed = 20;
        CPGameObject* both = Listed("ball", "sphera");
        Object("glow3", {}, {1, 1, 1}, both);
        car->HandleContacts();
        EXPECT_EQ(ListSize(), side == 4 ? 1u : 0u);
        EXPECT_EQ(Impulses().empty(), side == 2);
        Context().gameData->bonuses.clear();
    }
}

TEST_F(ContactsTest, TheSpherePushesTenTimesASecondAtMost)
{
    CPPlayer* car = Car({0, 0, 0}, 50.0f);
    car->SetSide(10);
    car->GetCar()->speed = 10;
    Listed("ball", "sphera", {-1, 0.5f, 0});
    for (int i = 0; i < 11; ++i) {
        ProcessContext().clocks.engineClock += 0.05;
        car->HandleContacts();
    }
    const std::vector<std::string> pushes = Impulses();
    ASSERT_EQ(pushes.size(), 10u);
    // s = 10 * 2.4 * 50 * 0.1 = 120 along (car - sphere) = (1, -0.5), up 2 m.
    EXPECT_EQ(pushes[0], "ApplyImpulse 120,-60,100 at 0,0,0");
    EXPECT_EQ(car->sphereHitCount, 10);
    ClearLog();
    ProcessContext().clocks.engineClock += 1.0;
    car->HandleContacts();
    EXPECT_EQ(Impulses().size(), 1u);
    EXPECT_EQ(car->sphereHitCount, 1);

    // The push is capped at 300 and keeps the burst's first direction.
    ClearLog();
    car->GetCar()->speed = 100;
    car->HandleContacts();
    ASSERT_FALSE(Impulses().empty());
    EXPECT_EQ(Impulses()[0], "ApplyImpulse 300,-150,100 at 0,0,0");
}

// A burst of ten pushes ends a whole second after its last push: a moment
// sooner the sphere still pushes no more.
TEST_F(ContactsTest, TheSpheresBurstEndsOneSecondAfterItsLastPush)
{
    CPPlayer* car = Car({0, 0, 0}, 50.0f);
    car->SetSide(10);
    car->GetCar()->speed = 10;
    Listed("ball", "sphera", {-1, 0.5f, 0});
    for (const auto& [now, pushes] : {std::pair{std::nextafter(201.0, 0.0), 0u}, std::pair{201.0, 1u}}) {
        ClearLog();
        car->sphereHitCount = 10;
        car->lastSphereHitTime = 200.0;
        ProcessContext().clocks.engineClock = now;
        car->HandleContacts();
        EXPECT_EQ(Impulses().size(), pushes) << "at " << now;
    }
}

TEST_F(ContactsTest, TheHaloActsAtMostFiveTimesASecond)
{
    CPPlayer* car = Car({0, 0, 0});
    car->SetSide(9);
    Listed("halo", "", {0.5f, 0, 0});
    for (int i = 0; i < 60; ++i) {
        ProcessContext().clocks.engineClock += 1.0 / 60;
        car->HandleContacts();
    }
    ASSERT_EQ(CountParticles("wall"), 5u);
    ASSERT_EQ(Impulses().size(), 5u);
    const Particle& wall = particles.front();
    EXPECT_FLOAT_EQ(wall.size, 4.0f);
    EXPECT_FLOAT_EQ(wall.lifeTime, 0.5f);
    EXPECT_NEAR(wall.position.x, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(wall.velocity.z, 0.0f);
    // The push away from the halo's centre, at most 400 long.
    EXPECT_EQ(Impulses()[0], "ApplyImpulse -50,0,0 at 0,0,0");
    Context().gameData->bonuses.clear();
    CPPlayer* near = Car({0, 0, 0});
    near->SetSide(9);
    Context().gameData->bonuses.push_back({Object("halo", {5, 0, 0}, {15, 15, 15}), 0}); // reaches 1 + 15 / 3
    ProcessContext().clocks.engineClock += 1.0;
    near->HandleContacts();
    ASSERT_EQ(Impulses().size(), 6u);
    EXPECT_EQ(Impulses().back(), "ApplyImpulse -400,0,0 at 0,0,0") << "500 cut to 400";
}

TEST_F(ContactsTest, WhirlwindAndLightTrap)
{
    CPPlayer* whirled = Car({0, 0, 0}, 40.0f);
    whirled->SetSide(9);
    Listed("whirl", "v_bii");
    whirled->HandleContacts();
    EXPECT_EQ(Impulses(),
              (std::vector<std::string>{"ApplyImpulse 0,0,60 at 0,0,0", "SetAngularMomentum 0,0,1200"}));
    Context().gameData->bonuses.clear();

    CPPlayer* trapped = Car({0, 0, 0});
    trapped->SetSide(10);
    trapped->SetDriveInput(1.0f, 0.3f);
    Listed("light", "");
    trapped->HandleContacts();
    EXPECT_TRUE(trapped->locked);
    EXPECT_TRUE(trapped->GetCar()->holdBrake);
    EXPECT_FLOAT_EQ(trapped->GetCar()->throttleForce, 0.0f);
    EXPECT_FLOAT_EQ(trapped->GetCar()->steering, 0.3f);
    EXPECT_TRUE(trapped->overrideOn);
    EXPECT_FLOAT_EQ(trapped->overrideTimer, 0.0f);
}

TEST_F(ContactsTest, ThePortalLeadsIntoTheGloom)
{
    CPPlayer* followed = Car({0, 0, 0});
    followed->SetSide(9);
    level->SetFollowedCar(followed);
    Listed("portal", "portal_a");
    followed->HandleContacts();
    EXPECT_TRUE(followed->inGloom);
    EXPECT_TRUE(followed->gloomBlur);
    EXPECT_EQ(Context().render->motionBlurOn, 1);
    EXPECT_FLOAT_EQ(Context().render->motionBlurAmount, 0.3f);
    EXPECT_EQ(Context().render->blurAlpha, 150);
    EXPECT_FALSE(level->IsTrafficActive());
    EXPECT_EQ(Interface(), std::vector<std::string>{"show_message uron_x2!"});
    EXPECT_EQ(Main(), std::vector<std::string>{"update_bonus_list gloom"});
    EXPECT_EQ(Sparks("sparks4_gloom"), 1u);
    EXPECT_EQ(ListSize(), 0u);

    CPPlayer* opponent = Car({50, 0, 0});
    Listed("portal", "portal_a", {50, 0, 0});
    opponent->HandleContacts();
    EXPECT_TRUE(opponent->inGloom);
    EXPECT_FALSE(opponent->IsVisible());
    EXPECT_FALSE(opponent->gloomBlur);
    EXPECT_TRUE(Interface().empty());

    // Flag 4 takes no portal.
    CPPlayer* outsider = Car({100, 0, 0});
    outsider->SetSide(4);
    Listed("portal", "portal_a", {100, 0, 0});
    outsider->HandleContacts();
    EXPECT_FALSE(outsider->inGloom);
    EXPECT_EQ(ListSize(), 1u);
}

// Rows are tried in order: a halo that is also a plus bonus is a bonus; two
// bonuses side by side are both taken in one walk.
TEST_F(ContactsTest, RowsGoInOrderAndTheWalkSkipsNothing)
{
    Context().gameData->maxAbilityCount = 5;
    CPPlayer* car = Car({0, 0, 0});
    car->SetSide(9);
    Listed("halo", "glow4");
    Listed("bonus", "glow4");
    Listed("far", "glow4", {50, 0, 0});
    Listed("bonus", "glow4");
    car->HandleContacts();
    EXPECT_EQ(car->abilityCount, 3);
    ASSERT_EQ(ListSize(), 1u);
    EXPECT_EQ(player_test::AsObject(Context().gameData->bonuses[0].object)->GetName(), "far");
    EXPECT_EQ(Impulses().size(), 0u);
}
