#pragma once
// The running race's fields: its clocks and time limits, the laps and places
// along the track path's nodes, the checkpoints passed, the gates and boosts
// each car took, and the player car's fixed steps. The level's record
// (PLevelRecord.h) holds them beside the scene's fields.
#include "PGameData.h"
#include "PObject.h"
#include "PRaceTally.h"
#include "PVector.h"

#include <cstdint>
#include <vector>

class CPLine;
class CPTask;

// A counted reference that hands out the type it was made for. The holder may
// be declared where T is incomplete; T must be complete where the object is
// taken out.
template <class T> class CPRef : public CPObjectRef {
  public:
    CPRef() = default;
    CPRef(T* object) : CPObjectRef(object) {} // NOLINT: implicit like CPObjectRef
    CPRef& operator=(T* object)
    {
        CPObjectRef::operator=(object);
        return *this;
    }
    T* Get() const { return static_cast<T*>(CPObjectRef::Get()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return IsValid(); }
};

struct LevelRaceFields {
    // Opponent entries from this index on are traffic (CPLevel's constants).
    static constexpr int32_t kRacingOpponents = 5;
    static constexpr int32_t kProgressSlots = 20;

    float raceClock = 0;
    float lastGhostSampleTime = 0;
    int32_t ghostSampleIndex = 0;
    bool levelFailed = false;
    CPRef<CPTask> raceUpdater;
    float raceTimeLimit = 0;
    bool fireRequest = false;
    CPLine* pathNodeHint = nullptr;
    std::vector<CPLine*> pathNodes;
    std::vector<int32_t> opponentNearestNodes = std::vector<int32_t>(kProgressSlots, 0);
    std::vector<int32_t> opponentLapProgress = std::vector<int32_t>(kProgressSlots, 0);
    bool raceStarted = false;
    int32_t playerNearestNode = 0, playerLapProgress = 0, startNode = 0;
    int32_t places[3] = {-1, -1, -1};
    // Where each racing car stood along the track from the start line at the
    // previous frame (negative before it): the followed car, then the
    // opponent slots.
    float playerLineAlong = 0;
    float opponentLineAlong[kRacingOpponents] = {0, 0, 0, 0, 0};
    // The player's lap times run from crossing to crossing of the start line
    // where it stands, though the lap closes within 2 units of the line on
    // either side: a lap closed short of the line still owes the next one the
    // time up to the crossing; one closed past it takes back the time since.
    bool playerLapOwesTime = false;
    bool playerCrossedToClose = false;
    float playerSinceLine = 0;
    bool raceOver = false;
    float boostSoundCooldown = 0;
    std::vector<GhostSample> ghostSamples;
    bool gameOver = false;
    float pathAngle = 0;
    int32_t placeToFinish = 0;
    // The gates each racing car passed and the boosts it took.
    RaceTally tally;
    float checkpointTimeLeft = 0;
    int32_t lastCheckpointIndex = -1;
    int32_t checkpointsPassed = 0;
    float stepAccumulator = 0;
};
