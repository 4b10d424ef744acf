#include "net_lockstep.h"

#include "car_motion.h"
#include "net_session.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The race's pi in single precision, as the car states are worked out.
constexpr float kPiF = 3.14159265f;
constexpr float kTwoPiF = 6.2831853f;
constexpr float kTinyF = 0.0001f;
constexpr float kMaxCorrection = 40.0f;
// The most a correction turns the copy in a frame. The turn becomes the
// corners' speeds through its tangent: half a heading error near a half turn
// would spin the copy near a quarter turn a frame, its corners hundreds of
// units a frame, flinging whatever it touches off the track.
constexpr float kMaxTurnCorrection = kPiF / 4;

// `e` brought into [-pi, pi].
float wrapAngle(float e)
{
    // A far-off angle is reduced at once rather than turn by turn.
    if (std::fabs(e) > 64 * kTwoPiF)
        e = std::remainder(e, kTwoPiF);
    while (e > kPiF)
        e -= kTwoPiF;
    while (e < -kPiF)
        e += kTwoPiF;
    return e;
}

float headingOf(const RaceCar& car)
{
    const auto d = static_cast<float>(directionDegrees(car.lengthEdge));
    return kPiF - d * kPiF / 180.0f;
}

} // namespace

void lockStepWait(NetSession& session, std::chrono::milliseconds limit)
{
    if (session.frameCounter() == -1)
        return;
    const int64_t from = session.now();
    const int64_t deadline = from + limit.count();
    std::optional<int64_t> heldFrom; // set when the wait runs out its limit
    for (;;) {
        if (session.peerCount() == 0)
            break;
        const NetPace pace = session.pace();
        const int counter = session.frameCounter();
        if (counter == -1)
            break; // stopped meanwhile
        const int64_t now = session.now();
        // Before the first reply has paced it, the clock holds still: a
        // player running free meanwhile would flood the others with frames.
        if (pace.rate >= 0 &&
            !(static_cast<double>(counter) > static_cast<double>(now) * pace.rate + pace.offset))
            break;
        if (now >= deadline) {
            heldFrom = from;
            break;
        }
        session.pause(std::chrono::milliseconds(1));
    }
    session.watchLockStep(heldFrom);
    session.advanceFrameCounter();
}

CarStateMessage carStateOf(const RaceCar& car, int frameCounter)
{
    const Vec2 c = car.centre();
    const Vec2 v = car.centreVelocity();
    const double heading = kPi - directionDegrees(car.lengthEdge) * kPi / 180.0;
    CarStateMessage m;
    m.stamp = static_cast<uint32_t>(frameCounter) + 1u;
    m.x = static_cast<float>(c.x);
    m.y = static_cast<float>(c.y);
    m.heading = static_cast<float>(heading);
    m.vx = static_cast<float>(v.x);
    m.vy = static_cast<float>(v.y);
    m.rotation = static_cast<float>(rotationRate(car));
    return m;
}

std::optional<CarCorrection> carCorrection(const CarStateMessage& m, int frameCounter, const RaceCar& local)
{
    const auto sent = static_cast<int32_t>(m.stamp - 1u);
    if (sent == -1 || frameCounter == -1)
        return std::nullopt;
    const auto n = static_cast<float>(static_cast<int64_t>(frameCounter) - sent);

    float e = (m.heading + m.rotation * n) - headingOf(local);
    e = wrapAngle(e);

    float px = m.x, py = m.y;
    if (std::fabs(m.rotation) < kTinyF) {
        px = m.x + m.vx * n;
        py = m.y + m.vy * n;
    } else {
        const float s = std::sqrt(m.vx * m.vx + m.vy * m.vy);
        if (s > kTinyF) {
            // Round the circle the car is turning on.
            const float r = s * (kTwoPiF / m.rotation) / kTwoPiF;
            const float cx = m.x - r * m.vy / s;
            const float cy = m.y + r * m.vx / s;
            const float theta = n * s / r;
            const float c = std::cos(theta), sn = std::sin(theta);
            px = cx + c * (m.x - cx) - sn * (m.y - cy);
            py = cy + c * (m.y - cy) + sn * (m.x - cx);
        }
    }

    const Vec2 centre = local.centre();
    float dx = (px - static_cast<float>(centre.x)) * 0.5f;
    float dy = (py - static_cast<float>(centre.y)) * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > kMaxCorrection) {
        dx = dx / d * kMaxCorrection;
        dy = dy / d * kMaxCorrection;
    }
    CarCorrection out{dx, dy, std::clamp(e * 0.5f, -kMaxTurnCorrection, kMaxTurnCorrection)};
    if (!std::isfinite(out.vx) || !std::isfinite(out.vy) || !std::isfinite(out.rotation))
        return std::nullopt;
    return out;
}

void NetRaceExchange::sendCarState()
{
    if (!world_.flags.started || world_.car_follow < 0 ||
        static_cast<std::size_t>(world_.car_follow) >= world_.cars.size())
        return;
    const RaceCar& car = *world_.cars[static_cast<std::size_t>(world_.car_follow)];
    session_.sendData(-1, encodeCarState(carStateOf(car, session_.frameCounter())));
}

std::optional<FinishedMessage> NetRaceExchange::finish() const
{
    const LapCounter* c = world_.followedCounter;
    if (!c || !c->finished || world_.flags.newLapTimer != 0)
        return std::nullopt;
    FinishedMessage m;
    m.raceTime = c->lapStartTime;
    if (c->bestLap >= 0 && static_cast<std::size_t>(c->bestLap) < c->lapTimes.size())
        m.bestLap = c->lapTimes[static_cast<std::size_t>(c->bestLap)];
    return m;
}

void NetRaceExchange::applyCarState(int slot, const CarStateMessage& m)
{
    engine::applyCarState(world_, session_.frameCounter(), slot, m);
}

void NetRaceExchange::wait(std::chrono::milliseconds limit)
{
    lockStepWait(session_, limit);
}

void applyCarState(RaceWorld& world, int frameCounter, int slot, const CarStateMessage& m)
{
    if (slot < 0 || slot >= static_cast<int>(kNetworkSlots))
        return;
    LapCounter* counter = world.remoteCars[static_cast<std::size_t>(slot)];
    if (!counter || !counter->car)
        return;
    const auto c = carCorrection(m, frameCounter, *counter->car);
    if (!c)
        return;
    blendMotion(*counter->car, c->vx, c->vy, c->rotation, 0.2);
}

} // namespace engine
