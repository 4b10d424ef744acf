#include "gate_follow.h"

#include "race_math.h"
#include "race_times.h"

#include <cmath>

namespace engine {

namespace {

PathNode* firstOf(const std::vector<PathNode*>& links)
{
    return links.empty() ? nullptr : links.front();
}

} // namespace

GateStep followGates(const PathNode* startNode, int32_t trackLaps, LapCounter& c, Vec2 centre, Vec2 velocity,
                     double now)
{
    GateStep step;
    if (PathNode* gate = c.nextNode; gate && hasPassed(*gate, centre)) {
        if (gate == startNode) {
            // Right after the start the count only goes from -1 to 0; a lap
            // is timed when every gate of it was passed (the times keep up
            // with the count then).
            if (static_cast<int64_t>(c.lapTimes.size()) == c.lapCount) {
                double lap = now - c.lapStartTime;
                c.lapStartTime = now;
                // The part of the last frame's motion beyond the line is not
                // part of the lap.
                const double moved = cross(velocity, gate->direction);
                if (std::fabs(moved) > kTiny) {
                    const double a = cross(centre - gate->end1, gate->direction) / moved;
                    if (a >= 0 && a <= 1) {
                        lap -= a / kFramesPerSecond;
                        c.lapStartTime = now - a / kFramesPerSecond;
                    }
                }
                step.lapTimed = true;
                step.lap = lap;
                if (c.bestLap == -1 || lap < c.lapTimes[static_cast<std::size_t>(c.bestLap)]) {
                    c.bestLap = static_cast<int32_t>(c.lapTimes.size());
                    step.newBest = true;
                }
                c.lapTimes.push_back(lap);
                if (c.lapCount + 1 == trackLaps) {
                    c.racing = 0;
                    c.finished = 1;
                    step.finished = true;
                }
            }
            c.lapCount += 1;
        }
        c.previousNode = gate;
        if (PathNode* next = firstOf(gate->next))
            c.nextNode = next;
    }

    double behind = 0;
    if (PathNode* p = c.previousNode) {
        behind = isTiny(p->normal) ? 0 : dot(centre - p->midpoint, p->normal);
        if (behind < 0) {
            if (p == startNode)
                c.lapCount -= 1;
            c.nextNode = p;
            if (PathNode* before = firstOf(p->previous))
                c.previousNode = before;
        }
    }
    c.progress = behind + (c.previousNode ? c.previousNode->distance : 0);
    return step;
}

} // namespace engine
