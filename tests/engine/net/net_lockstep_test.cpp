// Lock-step of a networked race: where a received car state puts the local
// copy of the sender's car, and the wait before each frame against a host of
// our own that sets the pace with its ping replies.
#include "net_lobby.h"
#include "net_lockstep.h"
#include "net_player.h"
#include "race_fixture.h"

#include <future>
#include <numbers>

using namespace engine;
using namespace nettest;

namespace {

// The local copy at (0, 0) facing +x; the own clock at frame 10.
class CarStateFixture : public ::testing::Test, public racetest::RaceFixture {
  protected:
    CarStateFixture() : copy(car(0, 0, 0)) {}

    static CarStateMessage state(float x, float y, float heading, float vx, float vy, float w,
                                 uint32_t stamp = 7)
    {
        CarStateMessage m;
        m.stamp = stamp; // sent at frame 6: four frames ago
        m.x = x;
        m.y = y;
        m.heading = heading;
        m.vx = vx;
        m.vy = vy;
        m.rotation = w;
        return m;
    }

    static constexpr int kNow = 10;
    RaceCar& copy;
};

} // namespace

TEST_F(CarStateFixture, TheSentStateDescribesTheFollowedCar)
{
    copy.velocity.fill(Vec2{2, -1});
    const CarStateMessage m = carStateOf(copy, 41);
    EXPECT_EQ(m.stamp, 42u);
    EXPECT_NEAR(m.x, 0, 1e-4);
    EXPECT_NEAR(m.heading, 0, 1e-6); // facing +x
    EXPECT_EQ(m.vx, 2);
    EXPECT_EQ(m.vy, -1);
    EXPECT_NEAR(m.rotation, 0, 1e-9);
    EXPECT_EQ(carStateOf(copy, -1).stamp, 0u); // the clock stopped
}

TEST_F(CarStateFixture, CorrectionsFollowTheSendersPath)
{
    const float pi = 3.14159265f;
    const float quarterTurnIn4 = pi / 8; // a quarter turn over the four frames
    const float r = 1 / quarterTurnIn4;  // radius of a speed-1 car's circle
    struct Case {
        const char* name;
        CarStateMessage m;
        float vx, vy, rotation;
    };
    const Case cases[] = {
        {"straight on for four frames", state(0, 0, 0, 2, 0, 0), 4, 0, 0},
        {"turning too slowly to count", state(0, 0, 0, 2, 0, 0.00005f), 4, 0, 0.0001f},
        {"standing: stays where it was sent, turning", state(6, 8, 0, 0, 0, 0.1f), 3, 4, 0.2f},
        {"round a quarter of its circle", state(0, 0, 0, 1, 0, quarterTurnIn4), r / 2, r / 2, pi / 4},
        {"far off: the correction is at most 40", state(600, 800, 0, 0, 0, 0), 24, 32, 0},
        {"heading error wrapped to the short way", state(0, 0, 3 * pi / 2, 0, 0, 0), 0, 0, -pi / 4},
    };
    for (const auto& c : cases) {
        const auto got = carCorrection(c.m, kNow, copy);
        ASSERT_TRUE(got) << c.name;
        EXPECT_NEAR(got->vx, c.vx, 1e-3) << c.name;
        EXPECT_NEAR(got->vy, c.vy, 1e-3) << c.name;
        EXPECT_NEAR(got->rotation, c.rotation, 1e-3) << c.name;
    }
}

TEST_F(CarStateFixture, StatesThatCannotBePlacedAreIgnored)
{
    EXPECT_FALSE(carCorrection(state(1, 1, 0, 0, 0, 0, 0), kNow, copy)) << "sent with the clock stopped";
    EXPECT_FALSE(carCorrection(state(1, 1, 0, 0, 0, 0), -1, copy)) << "own clock stopped";
    EXPECT_FALSE(carCorrection(state(3e38f, 0, 0, 3e38f, 0, 0), kNow, copy)) << "beyond float range";
    // A heading far beyond a turn is brought back at once.
    const auto far = carCorrection(state(0, 0, 1e30f, 0, 0, 0), kNow, copy);
    ASSERT_TRUE(far);
    EXPECT_LE(std::fabs(far->rotation), 3.1416f / 2);
}

TEST_F(CarStateFixture, ACopyFacingTheOtherWayTurnsRoundWithoutSpinning)
{
    // A late burst of states all telling the copy it faces the other way, as
    // a loaded machine receives them: each turns it at most an eighth of a
    // turn, and its corners stay within a correction's reach.
    w.remoteCars[2] = w.counters[0].get();
    const auto behind = state(0, 0, 3.1f, 0, 0, 0);
    const auto got = carCorrection(behind, kNow, copy);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->rotation, 3.14159265f / 4, 1e-6);
    for (int k = 0; k < 50; ++k)
        applyCarState(w, kNow, 2, behind);
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(copy.cornerSpeed(k), 40) << "corner " << k;
}

TEST_F(CarStateFixture, AppliedStatesBlendIntoTheCopyOfTheSlotsCar)
{
    w.remoteCars[2] = w.counters[0].get();
    const auto straight = state(0, 0, 0, 2, 0, 0);
    auto nan = straight;
    nan.x = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [slot, m, name] : {std::tuple{1, straight, "a slot without a car"},
                                        {2, nan, "a value that is no number"},
                                        {6, straight, "the first slot past the six"},
                                        {-1, straight, "a slot below the first"}}) {
        applyCarState(w, kNow, slot, m);
        for (const Vec2& v : copy.velocity)
            EXPECT_EQ(v.x, 0) << name;
    }
    // The last of the six slots has a car too.
    w.remoteCars[5] = w.remoteCars[2];
    applyCarState(w, kNow, 5, straight);
    // A fifth of the way towards closing half the distance of (8, 0).
    EXPECT_NEAR(copy.centreVelocity().x, 0.8, 1e-6);
    EXPECT_NEAR(copy.centreVelocity().y, 0, 1e-6);
}

namespace {

// A player joined to a host of our own, which sets the pace of its clock. The
// player's session runs on a clock of the test's: a wait counts its pauses
// instead of sleeping, and no time passes unless a pause or the test moves it.
class LockStepWire : public ::testing::Test {
  protected:
    // Frames the player runs before the first ping reply: ahead of the frames
    // the host reaches in the second the clock looks ahead.
    static constexpr int kAhead = 60;

    void SetUp() override
    {
        auto result = std::async(std::launch::async, [&] { return player.join(fake.port()); });
        link = fake.accept();
        ASSERT_TRUE(link.sendRaw(bytes("pd-test")));
        ASSERT_EQ(link.read(7), std::optional(bytes("pd-test")));
        ASSERT_EQ(result.get(), 0);
        ASSERT_TRUE(link.sendControl(9, 1));
        ASSERT_TRUE(eventually([&] { return player.session.ownSlot() == 1; }));
    }

    void start()
    {
        ASSERT_TRUE(link.sendControl(5));
        ASSERT_TRUE(eventually([&] { return player.session.frameCounter() == 0; }));
    }

    // Answers the player's next ping with the host's frame counter.
    void answerPing(uint32_t counter)
    {
        ASSERT_EQ(link.readUnit(), std::optional(control(1)));
        ASSERT_TRUE(link.sendControl(3, counter));
    }

    // How long one wait held the player, in ms of its clock.
    int64_t heldBy(std::chrono::milliseconds limit)
    {
        clock.takePaused();
        lockStepWait(player.session, limit);
        return clock.takePaused();
    }

    FakeHost fake;
    FakeClock clock;
    Player player{"pd-test", clock.install(fastSettings())};
    WirePeer link;
};

} // namespace

TEST_F(LockStepWire, AheadOfTheHostThePlayerWaitsForTheNextReplyAtMostTheLimit)
{
    start();
    // Before the first ping reply, each wait holds to its limit: nobody runs
    // free before it knows the pace.
    for (int i = 0; i < kAhead; ++i)
        EXPECT_EQ(heldBy(2ms), 2);
    EXPECT_EQ(player.session.frameCounter(), kAhead);

    // The host is at frame 0: in a second it will be at 30, and the player
    // is at kAhead. It holds until the next synchronisation, or the limit.
    answerPing(0);
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate == 0; }));
    EXPECT_EQ(heldBy(150ms), 150);
    EXPECT_EQ(player.session.frameCounter(), kAhead + 1);

    // The host is far ahead: no waiting.
    answerPing(kAhead + 1000);
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate > 0.5; }));
    EXPECT_EQ(heldBy(5s), 0);
    EXPECT_EQ(player.session.frameCounter(), kAhead + 2);
}

TEST_F(LockStepWire, APlayerPacedToTheHostWaitsUntilTheHostsFrameIsDue)
{
    start();
    // The host will be at frame 30 + 30 one second from now: the player, at
    // frame 0, advances a frame every 1000 / 60 ms of its clock (rounded up
    // to the 1 ms pauses).
    answerPing(30);
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate > 0; }));
    EXPECT_EQ(heldBy(5s), 0); // frame 0 is due now
    EXPECT_EQ(heldBy(5s), 17);
    EXPECT_EQ(heldBy(5s), 17);
    EXPECT_EQ(player.session.frameCounter(), 3);
}

TEST_F(LockStepWire, AStopMakesTheNextWaitReturnAtOnce)
{
    start();
    for (int i = 0; i < kAhead; ++i)
        lockStepWait(player.session, 1ms);
    answerPing(0); // the player is ahead of the host now
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate == 0; }));

    ASSERT_TRUE(link.sendControl(7));
    ASSERT_TRUE(eventually([&] { return player.session.frameCounter() == -1; }));
    EXPECT_EQ(heldBy(5s), 0);
    EXPECT_EQ(player.session.frameCounter(), -1); // a stopped clock stays stopped
}

TEST_F(LockStepWire, WithEveryPeerGoneNobodyWaits)
{
    start();
    for (int i = 0; i < kAhead; ++i)
        lockStepWait(player.session, 1ms);
    answerPing(0);
    ASSERT_TRUE(eventually([&] { return player.session.pace().rate == 0; }));
    link.close();
    ASSERT_TRUE(eventually([&] { return player.session.peerCount() == 0; }));
    EXPECT_EQ(heldBy(5s), 0);
    EXPECT_EQ(player.session.frameCounter(), kAhead + 1);
}

TEST(LockStepSettings, TheClockRateSettingIsTakenWhenItIsAWholeNumberInRange)
{
    struct Case {
        const char* value;
        int rate;
    };
    const Case cases[] = {{"300", 300}, {"1", 1},    {"1000", 1000}, {"0", 30},  {"1001", 30},
                          {"-5", 30},   {"12x", 30}, {"", 30},       {" 60", 30}};
    for (const auto& c : cases) {
        ::setenv("PD_NET_FRAME_RATE", c.value, 1);
        Engine e;
        EXPECT_EQ(netLobby(e).session().settings.framesPerSecond, c.rate) << '"' << c.value << '"';
    }
    ::unsetenv("PD_NET_FRAME_RATE");
    Engine e;
    EXPECT_EQ(netLobby(e).session().settings.framesPerSecond, 30);
}
