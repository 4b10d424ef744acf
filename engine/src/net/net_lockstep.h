#pragma once
// Lock-step of a networked race. Every player steps its own car and sends its
// state each frame; the others drive their copy of that car towards where the
// state says it is now. Before each frame a player waits until its network
// frame counter may advance: the session's clock paces it to reach, one second
// ahead, the frame the slowest peer is estimated to reach by then.
#include "net_messages.h"
#include "race_world.h"

#include <chrono>
#include <optional>
#include <span>

namespace engine {

class NetSession;

// Waits until the own frame counter may advance, then advances it: before the
// first synchronisation it waits for it. Returns at once while the clock is
// stopped and when no peer is left; never waits longer than `limit`, so a peer
// whose counter stays behind cannot hold the game up for good. The session
// hears of every wait, and of whether it ran out (`watchLockStep`).
void lockStepWait(NetSession& session, std::chrono::milliseconds limit);

// The state of `car` as it is sent, stamped with the frame counter + 1.
CarStateMessage carStateOf(const RaceCar& car, int frameCounter);

// How a local copy moves to follow a received state: velocity and turn per
// frame to blend into its motion.
struct CarCorrection {
    float vx = 0;
    float vy = 0;
    float rotation = 0;
};

// The correction for `local` from a state sent at the sender's frame
// `m.stamp - 1`, with the own clock at `frameCounter`: the sender's car is
// carried on along its circle (or line) for the frames between, and the copy
// is steered to close half the position and heading error, by at most 40
// units. Nothing for a state sent while the sender's clock was stopped, while
// the own clock is stopped, or when the result is not a finite number.
std::optional<CarCorrection> carCorrection(const CarStateMessage& m, int frameCounter, const RaceCar& local);

// A car state from `slot` applied to the car that slot drives; slots without a
// car and the cases above are ignored.
void applyCarState(RaceWorld& world, int frameCounter, int slot, const CarStateMessage& m);

// The race's side of each networked frame: the followed car's state out, the
// received states onto the copies of the others' cars, the own finish as it
// is reported, and the lock-step wait. The lobby keeps the records around it.
class NetRaceExchange {
  public:
    NetRaceExchange(RaceWorld& world, NetSession& session) : world_(world), session_(session) {}

    // Sends the followed car's state to everyone once the race has started.
    void sendCarState();
    // The own finish as the finished report carries it, once the followed
    // counter has finished and the new-lap timer has run out; nothing before.
    std::optional<FinishedMessage> finish() const;
    void applyCarState(int slot, const CarStateMessage& m);
    void wait(std::chrono::milliseconds limit);

  private:
    RaceWorld& world_;
    NetSession& session_;
};

} // namespace engine
