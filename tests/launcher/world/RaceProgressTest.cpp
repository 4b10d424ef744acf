// Laps, places and round timers on a small square ring built in code, with
// cars placed by hand on its nodes.
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PSpline.h"
#include "running_level.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::WorldHarness;

// A closed path record of straight segments through the corners.
std::vector<uint8_t> RingBytes(const std::vector<Vector3>& corners)
{
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const std::string name = "c_path";
    const int32_t length = static_cast<int32_t>(name.size()), closed = 1;
    const int32_t count = static_cast<int32_t>(corners.size());
    put(&length, 4);
    put(name.data(), name.size());
    put(&closed, 4);
    put(&count, 4);
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vector3 a = corners[i], b = corners[(i + 1) % corners.size()], d = b - a;
        for (const Vector3& v : std::array<Vector3, 4>{a, b, a + d * (1.0f / 3), a + d * (2.0f / 3)})
            put(&v, 12);
    }
    return out;
}

class RaceProgress : public ::testing::Test {
  protected:
    void SetUp() override
    {
        UseRing(210);
        player_ = Car("democar", 0);
        level_->SetPlayerCar(player_);
        level_->SetFollowedCar(player_);
        level_->InitRaceProgress();
        n_ = static_cast<int32_t>(level_->Race().GetPathNodes().size());
        ASSERT_GT(n_, 60);
        // The start line across the track at the first node's centre.
        level_->SetStartPoint(Node(0));
        level_->SetStartLineDirection({0, 1, 0});
        level_->InitRaceProgress();
        data_.roundsNumber = 3;
        data_.roundTimes.clear();
    }

    // A square ring of the given side from the origin as the track path.
    void UseRing(float side)
    {
        auto spline = std::make_unique<CPSpline>(ProcessContext().objects);
        const std::vector<uint8_t> bytes =
            RingBytes({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}});
        CPResourceFile file(ProcessContext().files, "path", false);
        file.SetData(bytes.data(), bytes.size());
        ASSERT_TRUE(spline->Read(file, ProcessContext(), ProcessContext()));
        level_->SetPath(level_->Own(std::move(spline)));
    }
    CPPlayer* Car(const std::string& model, int32_t flags)
    {
        auto car = std::make_unique<CPPlayer>(world_.Context());
        car->SetName(model);
        car->sideFlags = flags;
        CPPlayer* raw = level_->Own(std::move(car));
        raw->GetPositionRef() = Node(0);
        return raw;
    }
    Vector3 Node(int32_t i) const
    {
        const std::vector<CPLine*>& nodes = level_->Race().GetPathNodes();
        return nodes.empty() ? Vector3(0, 0, 0) : nodes[static_cast<size_t>((i % n_ + n_) % n_)]->centre;
    }
    // Moves the car to the node and runs one frame of lap tracking.
    void Step(CPPlayer* car, int32_t node, Vector3 offset = {0, 0, 0})
    {
        car->GetPositionRef() = Node(node) + offset;
        level_->UpdateLaps();
    }
    // One node at a time from `from` round to the start node.
    void DriveLap(CPPlayer* car, int32_t from = 0)
    {
        for (int32_t i = from + 1; i <= n_; ++i)
            Step(car, i);
    }
    std::vector<std::string> Messages() { return world_.Received("game_interface"); }

    WorldHarness world_;
    std::unique_ptr<CPLevel> level_ = MakeRunningLevel<CPLevel>(world_.Context());
    GameData& data_ = *world_.Context().gameData;
    CPPlayer* player_ = nullptr;
    int32_t n_ = 0;
};

TEST_F(RaceProgress, NearestNodeDeltaAndPlaces)
{
    // Nearest node: the later of two at the same distance; nothing beyond
    // sqrt(100000).
    const Vector3 between = (Node(3) + Node(4)) * 0.5f;
    EXPECT_EQ(level_->NearestPathNode(between.x, between.y), 4);
    EXPECT_EQ(level_->NearestPathNode(Node(7).x + 0.1f, Node(7).y), 7);
    EXPECT_EQ(level_->NearestPathNode(105, -420), -1);

    struct DeltaCase {
        int32_t now, before, delta;
    };
    for (const DeltaCase& c : std::vector<DeltaCase>{{5, 3, 2},
                                                     {3, 5, -2},
                                                     {1, n_ - 2, 2},
                                                     {n_ - 2, 1, -2},
                                                     {0, n_ - 1, 0},
                                                     {20, 0, 20 - (n_ - 1)},
                                                     // A jump of 15 nodes either way is taken for a pass over
                                                     // the ring's seam; 14 is a move.
                                                     {15, 0, 15 - (n_ - 1)},
                                                     {0, 15, (n_ - 1) - 15},
                                                     {14, 0, 14},
                                                     {0, 14, -14}})
        EXPECT_EQ(level_->PathNodeDelta(c.now, c.before), c.delta) << c.now << " from " << c.before;

    constexpr int32_t kPlayer = CPLevel::kPlayerPlaceId;
    struct PlaceCase {
        std::array<int32_t, 3> before;
        int32_t id;
        std::array<int32_t, 3> after;
    };
    for (const PlaceCase& c : std::vector<PlaceCase>{
             {{-1, -1, -1}, kPlayer, {kPlayer, -1, -1}},
             {{kPlayer, -1, -1}, 2, {kPlayer, 2, -1}},
             {{kPlayer, -1, -1}, kPlayer, {kPlayer, -1, -1}}, // a car holds one slot only
             {{-1, 3, -1}, 3, {-1, 3, -1}},
             {{kPlayer, 2, 0}, 4, {kPlayer, 2, 0}}, // no free slot
         }) {
        level_->Race().SetPlaces(c.before);
        level_->AssignPlace(c.id);
        EXPECT_EQ((std::array<int32_t, 3>{level_->Race().GetPlaces()[0], level_->Race().GetPlaces()[1],
                                          level_->Race().GetPlaces()[2]}),
                  c.after)
            << c.id;
    }

    level_->Race().SetPathNodes({});
    EXPECT_EQ(level_->NearestPathNode(0, 0), -1);
}

TEST_F(RaceProgress, StartingAgainBuildsTheSameRingAndReversedWalksBack)
{
    const std::vector<CPLine*> once = level_->Race().GetPathNodes();
    level_->InitRaceProgress();
    EXPECT_EQ(level_->Race().GetPathNodes(), once);
    EXPECT_EQ(level_->Race().GetStartNode(), 0);

    level_->SetReversed(true);
    level_->InitRaceProgress();
    ASSERT_EQ(level_->Race().GetPathNodes().size(), once.size());
    EXPECT_EQ(level_->Race().GetPathNodes()[0], once[0]);
    EXPECT_EQ(level_->Race().GetPathNodes()[1], once.back());
}

// The race meets the gates in the order of their nearest nodes round the
// ring from the start, the other way round when reversed.
TEST_F(RaceProgress, TheGatesInTheOrderTheRaceMeetsThem)
{
    const auto gate = [this](const Vector3& at) {
        auto object = std::make_unique<CPGameObject>(ProcessContext().objects, "gate");
        object->SetPosition(at);
        object->UpdateTransform();
        return CheckpointGate{level_->Own(std::move(object)), 10.0f};
    };
    // Listed: on the far side, on the first side, on the last side.
    level_->SetGates({gate({210, 100, 0}), gate({100, 0, 0}), gate({0, 100, 0})});
    level_->SetOpponents({Car("tvr", 0), Car("tvr", 0)});
    level_->InitRaceProgress();
    const RaceTally& tally = level_->GetTally();
    EXPECT_EQ(tally.GateOrder(), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(tally.Cars(), 3u) << "the player and the two opponents";
    level_->SetReversed(true);
    level_->InitRaceProgress();
    EXPECT_EQ(level_->GetTally().GateOrder(), (std::vector<int32_t>{2, 0, 1}));
}

TEST_F(RaceProgress, ThreeRoundRace)
{
    DriveLap(player_);
    EXPECT_EQ(data_.currentRound, 2);
    EXPECT_EQ(data_.playerProgress, n_ - 1);
    EXPECT_EQ(level_->Race().GetPlayerLapProgress(), 0);
    // The closed round keeps its entry, the new one is appended at 0.
    EXPECT_EQ(data_.roundTimes, (std::vector<float>{0.0f, 0.0f}));
    DriveLap(player_);
    EXPECT_EQ(data_.currentRound, 3);
    EXPECT_EQ(level_->Race().GetPlaces()[0], -1);
    DriveLap(player_);
    EXPECT_EQ(data_.currentRound, 4);
    EXPECT_EQ(data_.playerProgress, 3 * (n_ - 1));
    EXPECT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"show_message krug_proiden!", "show_message posledniy_krug!"}));
}

TEST_F(RaceProgress, TheLapClosesOnlyNearTheStartLine)
{
    for (int32_t i = 1; i < n_; ++i)
        Step(player_, i);
    Step(player_, 0, {3, 0, 0});
    EXPECT_EQ(level_->NearestPathNode(player_->GetPositionRef().x, player_->GetPositionRef().y), 0);
    EXPECT_EQ(data_.currentRound, 1);
    Step(player_, 0, {1.5f, 0, 0});
    EXPECT_EQ(data_.currentRound, 2);
}

// Each lap's time runs from the race's start, or the moment the car crossed
// the start line, to the moment it crosses it again, though the lap closes
// within 2 units of the line: the car driven along the nodes at a known
// number of frames a lap, slowly enough to stand within 2 units before the
// line for frames, and the line where the lap closes short of it, on it and
// past it.
TEST_F(RaceProgress, EachLapTakesTheFramesBetweenItsCrossingsOfTheLine)
{
    ProcessContext().clocks.frameTime = 1.0f / 60.0f;
    // The distance along the ring of node centres at each node, from the
    // first.
    std::vector<double> at(static_cast<size_t>(n_) + 1, 0.0);
    for (size_t i = 1; i < at.size(); ++i) {
        const Vector3 d = Node(static_cast<int32_t>(i)) - Node(static_cast<int32_t>(i) - 1);
        at[i] = at[i - 1] + std::sqrt(Vec3Dot(d, d));
    }
    const double ring = at.back();
    auto place = [&](double s) {
        s = std::fmod(s, ring);
        size_t i = 0;
        while (at[i + 1] < s)
            ++i;
        const auto t = static_cast<float>((s - at[i]) / (at[i + 1] - at[i]));
        const auto node = static_cast<int32_t>(i);
        return Node(node) + (Node(node + 1) - Node(node)) * t;
    };
    const int32_t frames[3] = {1500, 1000, 2000};
    // The start node is node 1, which the car is nearest from half-way
    // between it and node 0 on (5.8 units): the lap closes within 2 units
    // before a line 3 units past the node or on it, and 1.2 units past a
    // line 7 units short of it.
    for (const double offset : {3.0, 0.0, -7.0}) {
        SCOPED_TRACE(offset);
        const double line = at[1] + offset;
        // Where the car is in each frame: half a frame's way past the line
        // at the start, so that each crossing falls inside a frame, the
        // first of the next lap.
        std::vector<double> along;
        for (int32_t lap = 0; lap < 3; ++lap)
            for (int32_t f = 0; f < frames[lap]; ++f)
                along.push_back(line + ring * (lap + (f + 0.5) / frames[lap]));
        along.push_back(line + ring * (3 + 0.5 / frames[2]));
        for (int32_t f = 1; f < 10; ++f) // on to where a line past the node closes the lap
            along.push_back(line + ring * 3 + f * ring / frames[2]);

        player_->GetPositionRef() = place(along[0]);
        data_.currentRound = 1;
        data_.roundTimes.clear();
        level_->Race().SetPlaces({-1, -1, -1});
        level_->SetStartPoint(place(line));
        level_->InitRaceProgress();
        level_->Race().SetStartNode(1);
        level_->Race().SetRaceStarted(true);
        for (size_t f = 0; f < along.size(); ++f)
            Step(player_, 0, place(along[f]) - Node(0));
        ASSERT_EQ(data_.currentRound, 4);
        EXPECT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
        ASSERT_GE(data_.roundTimes.size(), 4u);
        for (size_t lap = 0; lap < 3; ++lap)
            EXPECT_NEAR(data_.roundTimes[lap], frames[lap] / 60.0, 0.5 / 60) << "lap " << lap + 1;
        // The car reached the line half-way through its frame.
        EXPECT_NEAR(data_.roundTimes[3], 9.5 / 60.0, 0.1 / 60) << "the time since the last crossing";
    }
}

// The lap windows and the first round's start reset, one frame at the start
// node with the counters set by hand: the player closes from N - 20 on, an
// opponent from N - 50 on; at the start the player's race-wide counter falls
// back to 0 while its lap counter is below 70, an opponent's while the
// race-wide counter itself is.
TEST_F(RaceProgress, LapWindowsAndTheStartReset)
{
    // A ring long enough for both windows to lie above the reset.
    UseRing(420);
    level_->InitRaceProgress();
    n_ = static_cast<int32_t>(level_->Race().GetPathNodes().size());
    ASSERT_GT(n_ - 50, 71);
    CPPlayer* rival = Car("tvr", 0);
    level_->AddOpponent(rival);
    struct Case {
        bool opponent;
        int32_t lapProgress, raceProgress;
        bool closes;
        int32_t raceAfter;
    };
    const Case cases[] = {
        {false, n_ - 20, 33, true, n_ - 1},
        {false, n_ - 21, 33, false, 33},
        {false, 69, 33, false, 0},
        {false, 70, 33, false, 33},
        {true, n_ - 50, 33, true, n_ - 1},
        {true, n_ - 51, 100, false, 100},
        {true, 0, 69, false, 0},
        {true, 0, 70, false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opponent ? "opponent " : "player ") + std::to_string(c.lapProgress) + " " +
                     std::to_string(c.raceProgress));
        level_->InitRaceProgress();
        data_.currentRound = 1;
        data_.opponentRounds["tvr0"] = {};
        data_.opponentRounds["tvr0"].round = 1;
        (c.opponent ? data_.opponentRounds["tvr0"].progress : data_.playerProgress) = c.raceProgress;
        if (c.opponent)
            level_->Race().SetOpponentLapProgress(0, c.lapProgress);
        else
            level_->Race().SetPlayerLapProgress(c.lapProgress);
        Step(c.opponent ? rival : player_, 0);
        EXPECT_EQ(c.opponent ? data_.opponentRounds["tvr0"].round : data_.currentRound, c.closes ? 2 : 1);
        EXPECT_EQ(c.opponent ? data_.opponentRounds["tvr0"].progress : data_.playerProgress, c.raceAfter);
        EXPECT_EQ(c.opponent ? level_->Race().GetOpponentLapProgress()[0]
                             : level_->Race().GetPlayerLapProgress(),
                  c.closes ? 0 : c.lapProgress);
    }
}

TEST_F(RaceProgress, ReversingOverTheStart)
{
    // The ring counts N - 1 steps a lap, so five nodes back is four.
    ASSERT_EQ(data_.playerProgress, -1);
    Step(player_, -5);
    EXPECT_EQ(data_.playerProgress, -5);
    Step(player_, 0);
    EXPECT_EQ(data_.playerProgress, 0) << "first round: back to 0 at the start, not -1";

    DriveLap(player_);
    ASSERT_EQ(data_.currentRound, 2);
    const int32_t after = data_.playerProgress;
    Step(player_, -5);
    EXPECT_EQ(data_.playerProgress, after - 4) << "second round: the move back subtracts";
    Step(player_, 0);
    EXPECT_EQ(data_.playerProgress, after);
    EXPECT_EQ(data_.currentRound, 2);
}

TEST_F(RaceProgress, OpponentsTakeTheFreeSlotsInFinishingOrder)
{
    data_.roundsNumber = 1;
    std::vector<CPPlayer*> cars;
    for (const char* model : {"tvr", "gaz", "uaz", "zil"}) {
        cars.push_back(Car(model, 0));
        level_->AddOpponent(cars.back());
    }
    level_->InitRaceProgress();

    DriveLap(player_);
    ASSERT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
    for (int32_t k : {2, 0, 3, 1})
        DriveLap(cars[static_cast<size_t>(k)]);
    EXPECT_EQ((std::array<int32_t, 3>{level_->Race().GetPlaces()[0], level_->Race().GetPlaces()[1],
                                      level_->Race().GetPlaces()[2]}),
              (std::array<int32_t, 3>{CPLevel::kPlayerPlaceId, 2, 0}));
    for (const auto& [key, round] :
         std::vector<std::pair<std::string, int32_t>>{{"tvr0", 2}, {"gaz1", 2}, {"uaz2", 2}, {"zil3", 2}}) {
        ASSERT_TRUE(data_.opponentRounds.count(key)) << key;
        EXPECT_EQ(data_.opponentRounds[key].round, round) << key;
        EXPECT_EQ(data_.opponentRounds[key].progress, n_ - 1) << key;
    }
    // Only the player's laps send messages.
    EXPECT_TRUE(Messages().empty());
}

// The places follow the order the cars cross the start line at the end of
// their last lap. A rival whose lap closes at the start node 3 units short of
// the line is beaten by the player who crosses it first; two cars over the
// line in one frame are placed in the order their paths cross it.
TEST_F(RaceProgress, PlacesFollowTheOrderOverTheLine)
{
    data_.roundsNumber = 1;
    CPPlayer* rival = Car("tvr", 0);
    level_->AddOpponent(rival);
    // The line across the second node: both cars start 11.67 units behind it.
    level_->SetStartPoint(Node(1));
    level_->InitRaceProgress();
    ASSERT_EQ(level_->Race().GetStartNode(), 1);
    const Vector3 back(-1, 0, 0); // against the race at the line

    for (int32_t i = 1; i <= n_; ++i)
        Step(rival, i);
    Step(rival, 1, back * 3.0f);
    EXPECT_EQ(data_.opponentRounds["tvr0"].round, 2) << "the lap closes at the start node";
    EXPECT_EQ(level_->Race().GetPlaces()[0], -1) << "short of the line";
    for (int32_t i = 1; i <= n_ + 1; ++i)
        Step(player_, i);
    EXPECT_EQ(data_.currentRound, 2);
    EXPECT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
    Step(rival, 1, back * -1.0f);
    EXPECT_EQ((std::array<int32_t, 3>{level_->Race().GetPlaces()[0], level_->Race().GetPlaces()[1],
                                      level_->Race().GetPlaces()[2]}),
              (std::array<int32_t, 3>{CPLevel::kPlayerPlaceId, 0, -1}));
}

// The line reaches 5 units beyond each post (posts 0.5 from the middle): a
// car on its last lap crossing 4.8 beyond a post is placed, one 5.2 beyond
// is not.
TEST_F(RaceProgress, TheLineReachesFiveUnitsBeyondThePosts)
{
    data_.roundsNumber = 1;
    level_->SetStartPoint(Node(1));
    level_->InitRaceProgress();
    ASSERT_EQ(level_->Race().GetStartNode(), 1);
    for (const float across : {5.3f, -5.3f, 5.7f, -5.7f}) {
        SCOPED_TRACE(across);
        level_->InitRaceProgress();
        level_->Race().SetPlaces({-1, -1, -1});
        data_.currentRound = 1;
        for (int32_t i = 1; i <= n_; ++i)
            Step(player_, i);
        Step(player_, 1, {-1, across, 0}); // the lap closes just short of the line
        ASSERT_EQ(data_.currentRound, 2);
        EXPECT_EQ(level_->Race().GetPlaces()[0], -1);
        Step(player_, 1, {1, across, 0});
        EXPECT_EQ(level_->Race().GetPlaces()[0], std::fabs(across) < 5.5f ? CPLevel::kPlayerPlaceId : -1);
    }
}

// A reversed race crosses the line the other way: along the previous-node
// links, over a line across the ring's last node.
TEST_F(RaceProgress, AReversedRaceIsPlacedOverTheLine)
{
    data_.roundsNumber = 1;
    level_->SetReversed(true);
    level_->InitRaceProgress();
    // The reversed ring's fourth node runs up the side x = 0; the posts
    // stand either side of it.
    level_->SetStartPoint(Node(3));
    level_->SetStartLineDirection({1, 0, 0});
    level_->InitRaceProgress();
    ASSERT_EQ(level_->Race().GetStartNode(), 3);
    ASSERT_NEAR(Node(3).x, 0.0f, 1e-4f);
    for (int32_t i = 1; i <= n_ + 2; ++i)
        Step(player_, i);
    Step(player_, 3, {0, -1, 0});
    ASSERT_EQ(data_.currentRound, 2);
    EXPECT_EQ(level_->Race().GetPlaces()[0], -1);
    Step(player_, 3, {0, 1, 0});
    EXPECT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
}

// On a ring of more than 100 nodes a crossing ends the last lap from N - 50
// nodes of it on, not from half of it.
TEST_F(RaceProgress, OnALongRingTheLastLapEndsFromNMinus50)
{
    UseRing(420);
    level_->InitRaceProgress();
    n_ = static_cast<int32_t>(level_->Race().GetPathNodes().size());
    ASSERT_GT(n_, 100);
    data_.roundsNumber = 1;
    level_->SetStartPoint(Node(1));
    level_->InitRaceProgress();
    ASSERT_EQ(level_->Race().GetStartNode(), 1);
    for (const int32_t progress : {n_ - 50, n_ - 51, n_ / 2 + 1}) {
        SCOPED_TRACE(progress);
        level_->InitRaceProgress();
        level_->Race().SetPlaces({-1, -1, -1});
        data_.currentRound = 1;
        Step(player_, 1, {-1, 0, 0});
        level_->Race().SetPlayerLapProgress(progress); // short of closing the lap
        Step(player_, 1, {1, 0, 0});
        ASSERT_EQ(data_.currentRound, 1);
        EXPECT_EQ(level_->Race().GetPlaces()[0], progress >= n_ - 50 ? CPLevel::kPlayerPlaceId : -1);
    }
}

// A level without start posts has no line to cross: the lap's close gives
// the place.
TEST_F(RaceProgress, WithoutStartPostsTheLapsCloseGivesThePlace)
{
    data_.roundsNumber = 1;
    level_->SetStartPoint(Node(1));
    level_->SetStartLineDirection({0, 0, 0});
    level_->InitRaceProgress();
    for (int32_t i = 1; i <= n_; ++i)
        Step(player_, i);
    Step(player_, 1, {-3, 0, 0});
    EXPECT_EQ(data_.currentRound, 2);
    EXPECT_EQ(level_->Race().GetPlaces()[0], CPLevel::kPlayerPlaceId);
}

// Without start posts, a car is placed when it closes the race's last lap,
// not the one before: here the third lap of three, the player and an
// opponent in turn.
TEST_F(RaceProgress, WithoutStartPostsThePlaceComesWithTheLastLap)
{
    level_->SetStartLineDirection({0, 0, 0});
    CPPlayer* rival = Car("tvr", 0);
    level_->AddOpponent(rival);
    level_->InitRaceProgress();
    for (int32_t lap = 1; lap <= 3; ++lap) {
        SCOPED_TRACE(lap);
        DriveLap(player_);
        DriveLap(rival);
        EXPECT_EQ(data_.currentRound, lap + 1);
        ASSERT_TRUE(data_.opponentRounds.count("tvr0"));
        EXPECT_EQ(data_.opponentRounds["tvr0"].round, lap + 1);
        const std::array<int32_t, 3> places{level_->Race().GetPlaces()[0], level_->Race().GetPlaces()[1],
                                            level_->Race().GetPlaces()[2]};
        EXPECT_EQ(places, lap < 3 ? (std::array<int32_t, 3>{-1, -1, -1})
                                  : (std::array<int32_t, 3>{CPLevel::kPlayerPlaceId, 0, -1}));
    }
}

TEST_F(RaceProgress, TwoCarsOverTheLineInOneFrame)
{
    data_.roundsNumber = 1;
    CPPlayer* rival = Car("tvr", 0);
    level_->AddOpponent(rival);
    level_->InitRaceProgress();
    for (int32_t i = 1; i < n_; ++i) {
        player_->GetPositionRef() = Node(i);
        Step(rival, i);
    }
    const Vector3 line = level_->GetStartPoint(), ahead(1, 0, 0);
    player_->GetPositionRef() = line - ahead * 9.0f;
    rival->GetPositionRef() = line - ahead * 1.0f;
    level_->UpdateLaps();
    EXPECT_EQ(level_->Race().GetPlaces()[0], -1);
    // The player covers 10 units and crosses at 0.9 of the frame, the rival
    // at 0.1: the rival is first although the player is counted first.
    player_->GetPositionRef() = line + ahead * 1.0f;
    rival->GetPositionRef() = line + ahead * 9.0f;
    level_->UpdateLaps();
    EXPECT_EQ(data_.currentRound, 2);
    EXPECT_EQ((std::array<int32_t, 3>{level_->Race().GetPlaces()[0], level_->Race().GetPlaces()[1],
                                      level_->Race().GetPlaces()[2]}),
              (std::array<int32_t, 3>{0, CPLevel::kPlayerPlaceId, -1}));
}

TEST_F(RaceProgress, StartAndFrameCountSlotsDifferently)
{
    CPPlayer* skipped = Car("bus", 4);
    CPPlayer* racer = Car("tvr", 0);
    CPPlayer* user = Car("jeep", 8);
    skipped->GetPositionRef() = Node(5);
    racer->GetPositionRef() = Node(10);
    for (CPPlayer* car : {skipped, racer, user})
        level_->AddOpponent(car);
    level_->InitRaceProgress();
    // At the start the flag-4 car uses no slot: the racer is slot 0.
    EXPECT_EQ(level_->Race().GetOpponentNearestNodes()[0], 10);
    EXPECT_EQ(level_->Race().GetOpponentNearestNodes()[1], 0);

    // Every frame every car counts a slot; the flag-8 car is passed over.
    racer->GetPositionRef() = Node(11);
    level_->UpdateLaps();
    EXPECT_EQ(level_->Race().GetOpponentNearestNodes()[0], 5);
    EXPECT_EQ(level_->Race().GetOpponentNearestNodes()[1], 11);
    EXPECT_EQ(data_.opponentRounds["bus0"].progress, -1 - 5);
    EXPECT_EQ(data_.opponentRounds["tvr1"].progress, -1 + 11);
    EXPECT_EQ(data_.opponentRounds.count("jeep2"), 0u);
}

TEST_F(RaceProgress, RoundTimersRunWhileTheRaceIsStarted)
{
    ProcessContext().clocks.frameTime = 0.25f;
    data_.opponentRounds["a0"].round = 2;
    data_.opponentRounds["b1"].round = 20; // past the last timer
    data_.opponentRounds["c2"].round = 25;
    level_->UpdateLaps();
    EXPECT_TRUE(data_.roundTimes.empty());
    EXPECT_EQ(data_.levelTimer, 0.0f);

    level_->Race().SetRaceStarted(true);
    level_->UpdateLaps();
    level_->UpdateLaps();
    EXPECT_EQ(data_.roundTimes, (std::vector<float>{0.5f}));
    EXPECT_EQ(data_.levelTimer, 0.5f);
    std::vector<float> timers(20, 0.0f);
    EXPECT_EQ(data_.opponentRounds["b1"].roundTimers, timers);
    EXPECT_EQ(data_.opponentRounds["c2"].roundTimers, timers);
    timers[2] = -0.5f;
    EXPECT_EQ(data_.opponentRounds["a0"].roundTimers, timers);

    data_.currentRound = 3; // two entries short
    level_->UpdateLaps();
    EXPECT_EQ(data_.roundTimes, (std::vector<float>{0.5f, 0.0f, 0.25f}));
}

TEST_F(RaceProgress, NoTrackPathNoLaps)
{
    level_->SetPath(nullptr);
    level_->InitRaceProgress();
    EXPECT_TRUE(level_->Race().GetPathNodes().empty());
    EXPECT_EQ(level_->Race().GetStartNode(), -1);
    for (int32_t i = 0; i < 3; ++i)
        level_->UpdateLaps();
    EXPECT_EQ(data_.currentRound, 1);
    EXPECT_EQ(level_->Race().GetPlaces()[0], -1);
}

} // namespace
