// Traffic cars: spawning in the ring round the camera, removal far from the
// followed car, steering from node to node and braking for cars ahead.
#include "race_fixture.h"
#include "traffic.h"

#include <algorithm>
#include <cmath>

using namespace engine;
using namespace racetest;

namespace {

// The followed car and the camera at (3000, 3000); traffic cars are vans,
// model 1, 60 long and 24 wide.
struct TrafficScene {
    TrafficScene()
    {
        CarModel van = testModel();
        van.name = "van";
        van.length = 60;
        van.width = 24;
        f.w.carModels.push_back(van);
        f.w.trafficModels = {1};
        f.car(3000, 3000);
        f.w.camera.x = f.w.camera.y = 3000;
    }

    // A node with one link to a node 200 further along +y.
    TrafficNode& linkedNode(double x, double y)
    {
        TrafficNode& n = addTrafficNode(f.w, x, y);
        n.links.push_back(&addTrafficNode(f.w, x, y + 200));
        return n;
    }

    // A traffic car at (x, y) facing +x, driving to `target`.
    RaceCar& traffic(double x, double y, TrafficNode* target = nullptr)
    {
        RaceCar& car = constructCar(f.w, x, y, 0, f.w.carModels[1]);
        car.modelIndex = 1;
        auto record = std::make_unique<TrafficCar>();
        record->car = &car;
        record->target = target;
        f.w.trafficCars.push_back(std::move(record));
        return car;
    }

    void spawnFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
            spawnTraffic(f.e);
    }

    RaceFixture f;
};

} // namespace

TEST(TrafficSpawn, StrictlyInsideTheRingRoundTheCamera)
{
    const struct {
        double distance;
        bool spawns;
    } cases[] = {{500, false},   {699.9, false}, {700, false},   {700.1, true},
                 {1999.9, true}, {2000, false},  {2000.1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        TrafficScene s;
        TrafficNode& n = s.linkedNode(3000 + c.distance, 3000);
        n.links[0]->p.y += 3000; // the node it leads to lies outside the ring
        s.spawnFrames(10);
        ASSERT_EQ(s.f.w.trafficCars.size(), c.spawns ? 1u : 0u);
        if (!c.spawns)
            continue;
        // Appended after the racing cars, on the node, facing its target.
        ASSERT_EQ(s.f.w.cars.size(), 2u);
        const RaceCar& car = *s.f.w.cars[1];
        EXPECT_EQ(s.f.w.trafficCars[0]->car, &car);
        EXPECT_EQ(s.f.w.trafficCars[0]->target, n.links[0]);
        EXPECT_EQ(s.f.w.trafficCars[0]->active, 1);
        EXPECT_NEAR(car.centre().x, n.p.x, 1e-6);
        EXPECT_NEAR(car.centre().y, n.p.y, 1e-6);
        EXPECT_NEAR(car.heading.x, 0, 1e-6);
        EXPECT_NEAR(car.heading.y, 1, 1e-6);
        EXPECT_EQ(car.modelIndex, 1u);
        EXPECT_EQ(car.length, 60);
    }
}

TEST(TrafficSpawn, UpToTheLimitOnFreeLinkedNodes)
{
    enum Setup { kGood, kNoLinks, kNoModels, kNoNodes, kCarOnNode, kCarNearNode, kCarNearNodeLongFollowed };
    const struct {
        const char* what;
        Setup setup;
        int limit;
        std::size_t cars;
    } cases[] = {
        {"eight good nodes, limit 3", kGood, 3, 3},
        {"limit 0", kGood, 0, 0},
        {"nodes without links", kNoLinks, 5, 0},
        {"no traffic models", kNoModels, 5, 0},
        {"no nodes", kNoNodes, 5, 0},
        {"a car on the node", kCarOnNode, 5, 0},
        {"a car 50 off the node", kCarNearNode, 5, 1},
        {"a car 50 off the node, the followed car long", kCarNearNodeLongFollowed, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficScene s;
        s.f.w.trafficLimit = c.limit;
        const int nodes = c.setup == kGood ? 8 : c.setup == kNoNodes ? 0 : 1;
        for (int i = 0; i < nodes; ++i) {
            // Round the camera at 1000, far enough apart for every car.
            const double a = i * kTwoPi / 8;
            TrafficNode& n = addTrafficNode(s.f.w, 3000 + 1000 * std::cos(a), 3000 + 1000 * std::sin(a));
            if (c.setup != kNoLinks)
                n.links.push_back(&n); // heading nowhere in particular
        }
        if (c.setup == kNoModels)
            s.f.w.trafficModels.clear();
        if (c.setup == kCarOnNode)
            s.f.car(4000, 3000);
        if (c.setup == kCarNearNode || c.setup == kCarNearNodeLongFollowed)
            s.f.car(4050, 3000);
        if (c.setup == kCarNearNodeLongFollowed)
            s.f.w.cars[0]->model.length = 100;
        const std::size_t before = s.f.w.cars.size();
        for (int frame = 0; frame < 20; ++frame) {
            spawnTraffic(s.f.e);
            ASSERT_LE(s.f.w.trafficCars.size(), static_cast<std::size_t>(std::max(c.limit, 0)));
        }
        EXPECT_EQ(s.f.w.trafficCars.size(), c.cars);
        EXPECT_EQ(s.f.w.cars.size(), before + c.cars);
    }
}

TEST(TrafficRemove, BeyondTwoThousandFromTheFollowedCar)
{
    TrafficScene s;
    const RaceCar& near = s.traffic(3100, 3000);
    s.traffic(5000.1, 3000);
    const RaceCar& edge = s.traffic(3000, 4999.9);
    s.traffic(3000, 6000);
    // The camera plays no part in removal.
    s.f.w.camera.x = s.f.w.camera.y = 100000;
    removeFarTraffic(s.f.w);
    ASSERT_EQ(s.f.w.trafficCars.size(), 2u);
    EXPECT_EQ(s.f.w.trafficCars[0]->car, &near);
    EXPECT_EQ(s.f.w.trafficCars[1]->car, &edge);
    // The car list closes up behind the followed car.
    ASSERT_EQ(s.f.w.cars.size(), 3u);
    EXPECT_EQ(s.f.w.cars[1].get(), &near);
    EXPECT_EQ(s.f.w.cars[2].get(), &edge);

    removeAllTraffic(s.f.w);
    EXPECT_TRUE(s.f.w.trafficCars.empty());
    EXPECT_EQ(s.f.w.cars.size(), 1u);
}

TEST(TrafficStep, SpawnThenRemoveThenSteer)
{
    // One traffic car wanted and one on the road, far beyond the followed car
    // and arriving at its target; a free node waits in the spawn ring. The
    // frame spawns nothing (the one wanted is there), then removes the far
    // car, then has nothing left to steer: no car and no random number drawn.
    // Removing first would spawn a new car; steering before removing would
    // draw the far car's next target.
    TrafficScene s;
    s.f.w.trafficLimit = 1;
    s.linkedNode(4000, 3000);
    TrafficNode& target = s.linkedNode(5900, 3000); // behind the car
    s.traffic(6000, 3000, &target);
    const uint32_t random = s.f.e.random.State();
    trafficStep(s.f.e);
    EXPECT_TRUE(s.f.w.trafficCars.empty());
    EXPECT_EQ(s.f.w.cars.size(), 1u);
    EXPECT_EQ(s.f.e.random.State(), random);
}

TEST(TrafficSteer, TowardsTheTargetAtACruiseSpeed)
{
    // The traffic car at (1000, 1000) facing +x; positive steering turns
    // towards -y.
    const struct {
        const char* what;
        Vec2 target;
        double speed;
        double steering, throttle;
    } cases[] = {
        {"straight ahead, at rest", {1100, 1000}, 0, 0, 1},
        {"straight ahead, near cruise speed", {1100, 1000}, 4.5, 0, 0.5},
        {"straight ahead, too fast", {1100, 1000}, 7, 0, -1},
        {"off to the steering side: clamped, slower", {1100, 950}, 2, 1, 0.5},
        {"a little the other way", {1100, 1020}, 3.5, -0.4, 0.5},
        {"sharply off: the minimum speed", {1100, 800}, 1.5, 1, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficScene s;
        TrafficNode& target = addTrafficNode(s.f.w, c.target.x, c.target.y);
        RaceCar& car = s.traffic(1000, 1000, &target);
        car.velocity.fill({c.speed, 0});
        steerTraffic(s.f.e);
        EXPECT_NEAR(car.steering, c.steering, 1e-6);
        EXPECT_NEAR(car.throttle, c.throttle, 1e-6);
        EXPECT_EQ(s.f.w.trafficCars[0]->target, &target);
    }
}

TEST(TrafficSteer, ArrivingPicksTheNextNodeAndKeepsLastFramesControls)
{
    const struct {
        const char* what;
        Vec2 target;
        bool linked;
    } cases[] = {
        {"31 ahead", {1031, 1000}, true},
        {"behind", {900, 1000}, true},
        {"31 ahead, no links: kept", {1031, 1000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficScene s;
        TrafficNode& target = addTrafficNode(s.f.w, c.target.x, c.target.y);
        TrafficNode& next = addTrafficNode(s.f.w, 1500, 1000);
        if (c.linked)
            target.links.push_back(&next);
        RaceCar& car = s.traffic(1000, 1000, &target);
        car.steering = 0.3;
        car.throttle = 0.7;
        steerTraffic(s.f.e);
        EXPECT_EQ(s.f.w.trafficCars[0]->target, c.linked ? &next : &target);
        EXPECT_EQ(car.steering, 0.3);
        EXPECT_EQ(car.throttle, 0.7);
    }
}

TEST(TrafficSteer, BrakesForCarsAheadInItsWidthBand)
{
    // The traffic car (24 wide) at (1000, 1000) facing +x, cruising to a
    // node far ahead; the other car is 20 wide, so the band is 22 each side.
    const struct {
        const char* what;
        double ahead, side;
        double speed;
        bool followed; // the other car is the followed car
        double throttle;
    } cases[] = {
        {"100 ahead, moving", 100, 0, 3, false, -1},
        {"100 ahead, standing", 100, 0, 0, false, 0},
        {"159 ahead", 159, 0, 3, false, -1},
        {"161 ahead", 161, 0, 3, false, 1},
        {"behind", -100, 0, 3, false, 1},
        {"inside the band", 100, 21.9, 3, false, -1},
        {"outside the band", 100, 22.1, 3, false, 1},
        {"the followed car ahead", 100, -10, 3, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficScene s;
        TrafficNode& target = addTrafficNode(s.f.w, 3000, 1000);
        RaceCar& car = s.traffic(1000, 1000, &target);
        car.velocity.fill({c.speed, 0});
        if (c.followed)
            RaceFixture::moveTo(*s.f.w.cars[0], 1000 + c.ahead, 1000 + c.side, 0);
        else
            s.f.car(1000 + c.ahead, 1000 + c.side);
        steerTraffic(s.f.e);
        EXPECT_NEAR(car.throttle, c.throttle, 1e-6);
    }
}

TEST(TrafficSteer, FollowsItsNodesRoundALoop)
{
    // Sixteen nodes on a circle of radius 400 round the followed car, which
    // the camera watches: too close for new traffic, too close for removal.
    TrafficScene s;
    const Vec2 centre{1300, 1300};
    RaceFixture::moveTo(*s.f.w.cars[0], centre.x, centre.y, 0);
    s.f.w.camera.x = centre.x;
    s.f.w.camera.y = centre.y;
    constexpr int kNodes = 16;
    TrafficNode* nodes[kNodes];
    for (int i = 0; i < kNodes; ++i) {
        const double a = i * kTwoPi / kNodes;
        nodes[i] = &addTrafficNode(s.f.w, centre.x + 400 * std::cos(a), centre.y + 400 * std::sin(a));
    }
    for (int i = 0; i < kNodes; ++i)
        nodes[i]->links.push_back(nodes[(i + 1) % kNodes]);
    RaceCar& car = s.traffic(nodes[0]->p.x, nodes[0]->p.y, nodes[1]);
    placeCar(car, nodes[0]->p.x, nodes[0]->p.y, kHalfPi);

    std::vector<TrafficNode*> visited{nodes[1]};
    double farthest = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        trafficStep(s.f.e);
        physicsFrame(s.f.w);
        ASSERT_EQ(s.f.w.trafficCars.size(), 1u);
        TrafficNode* target = s.f.w.trafficCars[0]->target;
        if (target != visited.back())
            visited.push_back(target);
        farthest = std::max(farthest, std::fabs(length(car.centre() - centre) - 400));
    }
    // Twice round, node after node.
    ASSERT_GE(visited.size(), 2u * kNodes);
    for (std::size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], nodes[(i + 1) % kNodes]) << i;
    EXPECT_LT(farthest, 40);
}
