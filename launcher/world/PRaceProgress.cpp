// Laps and places_: every frame each car's nearest node of the track path is
// found and the change added to its progress; a lap closes when a car comes
// back to the start node after covering almost the whole ring.
#include "PCommand.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLevelScene.h"
#include "PPlayer.h"
#include "PRaceState.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kFarthestSquared = 100000.0f;
constexpr int32_t kWrap = 15;
constexpr int32_t kPlayerWindow = 20;
constexpr int32_t kOpponentWindow = 50;
constexpr float kStartLineTolerance = 2.0f;
constexpr int32_t kStartResetBelow = 70;
// How far beside the posts a car may pass and still cross the line.
constexpr float kLineMargin = 5.0f;

void ShowLapMessage(CPCommandDispatcher* commands, const char* text)
{
    if (commands)
        commands->SendCommandByName("game_interface", "show_message", text);
}

// The distance of the car from the start line, measured along the track.
float StartLineDistance(const Vector3& startPoint, const Vector3& direction, const Vector3& position)
{
    const Vector3 v = startPoint - position;
    const float length = std::sqrt(Vec3Dot(direction, direction));
    const Vector3 u = length > 0 ? direction * (1.0f / length) : Vector3(0, 0, 0);
    const Vector3 c(-v.y * u.z, v.x * u.z, v.y * u.x - v.x * u.y);
    return std::sqrt(Vec3Dot(c, c));
}

// The start line as the cars cross it: its middle, the unit direction of the
// race across it, and its half width between the posts; empty when the
// level has no start line.
struct FinishLine {
    Vector3 middle;
    float forwardX = 0, forwardY = 0;
    float halfWidth = 0;
    bool known = false;

    FinishLine(const Vector3& startPoint, const Vector3& direction, bool reversed) : middle(startPoint)
    {
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        if (!(length > 0.0f))
            return;
        // The line runs from the right post to the left one: the race crosses
        // it turning that direction a quarter to the right.
        const float sign = reversed ? -1.0f : 1.0f;
        forwardX = sign * direction.y / length;
        forwardY = -sign * direction.x / length;
        halfWidth = 0.5f * length;
        known = true;
    }
    // Along the race from the line: negative before it.
    float Along(const Vector3& at) const
    {
        return (at.x - middle.x) * forwardX + (at.y - middle.y) * forwardY;
    }
    // Between the posts, measured along the line.
    bool Between(const Vector3& at) const
    {
        const float across = (at.x - middle.x) * -forwardY + (at.y - middle.y) * forwardX;
        return std::fabs(across) <= halfWidth + kLineMargin;
    }
};

// A car that crossed the line this frame on the end of its last lap: its
// place id and how far through the frame it crossed.
struct Finisher {
    int32_t id;
    float when;
};

} // namespace

int32_t RaceState::NearestPathNode(float x, float y) const
{
    int32_t best = -1;
    float bestDistance = kFarthestSquared;
    for (size_t i = 0; i < pathNodes_.size(); ++i) {
        const float dx = pathNodes_[i]->centre.x - x;
        const float dy = pathNodes_[i]->centre.y - y;
        const float d = dx * dx + dy * dy;
        if (d <= bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

int32_t RaceState::PathNodeDelta(int32_t now, int32_t before) const
{
    const int32_t ring = static_cast<int32_t>(pathNodes_.size()) - 1;
    int32_t d = now - before;
    if (d <= -kWrap)
        d += ring;
    else if (d >= kWrap)
        d -= ring;
    return d;
}

void RaceState::AssignPlace(int32_t id)
{
    int32_t* slot = places_;
    if (slot[0] == -1 && slot[1] != id && slot[2] != id)
        slot[0] = id;
    else if (slot[1] == -1 && slot[0] != id && slot[2] != id)
        slot[1] = id;
    else if (slot[2] == -1 && slot[1] != id && slot[0] != id)
        slot[2] = id;
}

void RaceState::InitProgress(const LevelScene& scene)
{
    playerLapProgress_ = 0;
    // Built afresh: a second start must not lay the ring twice.
    pathNodes_.clear();
    if (scene.GetPath()) {
        CPLine* first = scene.GetPath()->GetFirstNode();
        const size_t most = scene.GetPath()->GetNodes().size();
        for (CPLine* node = first; node && pathNodes_.size() < most;) {
            pathNodes_.push_back(node);
            node = scene.IsReversed() ? node->prev : node->next;
            if (node == first)
                break;
        }
    }
    playerNearestNode_ = scene.GetFollowedCar() ? NearestPathNode(scene.GetFollowedCar()->GetPositionRef().x,
                                                                  scene.GetFollowedCar()->GetPositionRef().y)
                                                : -1;
    startNode_ = NearestPathNode(scene.GetStartPoint().x, scene.GetStartPoint().y);
    std::vector<int32_t> gateNodes;
    for (const CheckpointGate& gate : scene.GetGates()) {
        const CPGameObject* object = gate.object.Get();
        gateNodes.push_back(
            object ? NearestPathNode(object->GetWorldMatrix()._41, object->GetWorldMatrix()._42) : -1);
    }
    tally_.Start(GatesInRaceOrder(gateNodes, startNode_, static_cast<int32_t>(pathNodes_.size())),
                 1 + std::min(scene.GetOpponents().size(), static_cast<size_t>(kRacingOpponents)));
    const FinishLine line(scene.GetStartPoint(), scene.GetStartLineDirection(), scene.IsReversed());
    playerLineAlong_ = scene.GetFollowedCar() ? line.Along(scene.GetFollowedCar()->GetPositionRef()) : 0.0f;
    playerLapOwesTime_ = playerCrossedToClose_ = false;
    playerSinceLine_ = 0;
    for (int32_t slot = 0; slot < kRacingOpponents; ++slot) {
        const CPPlayer* car = static_cast<size_t>(slot) < scene.GetOpponents().size()
                                  ? scene.GetOpponents()[slot].Get()
                                  : nullptr;
        opponentLineAlong_[slot] = car ? line.Along(const_cast<CPPlayer*>(car)->GetPositionRef()) : 0.0f;
    }
    // The first nearest nodes go by packed slot: a car that every hazard
    // acts on (kAllHazards) takes none and the cars after it move up, while
    // the frames count by list slot (UpdatePathProgress), so behind such a
    // car an opponent's first step is measured from its neighbour's node.
    // Both counts are kept as the race rules them; they agree in every race,
    // since only the user's car is given a side and it never carries that
    // flag.
    int32_t packedSlot = 0;
    for (const CPRef<CPPlayer>& ref : scene.GetOpponents()) {
        if (packedSlot >= kRacingOpponents)
            break;
        CPPlayer* car = ref.Get();
        if (!car || (car->GetSideFlags() & CPPlayer::kAllHazards))
            continue;
        opponentNearestNodes_[packedSlot] = NearestPathNode(car->GetPositionRef().x, car->GetPositionRef().y);
        ++packedSlot;
    }
}

void RaceState::UpdateLaps(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands, float dt)
{
    UpdatePathProgress(scene, data, commands, dt);
    if (!raceStarted_ || !data)
        return;
    data->RunLap(dt);
    playerSinceLine_ += dt;
    data->levelTimer += dt;
    for (auto& [key, record] : data->opponentRounds) {
        // The timer is named by the round counter; rounds past the last timer
        // have none.
        if (record.round >= 0 && static_cast<size_t>(record.round) < record.roundTimers.size())
            record.roundTimers[static_cast<size_t>(record.round)] -= dt;
    }
}

void RaceState::AdvancePlayer(const LevelScene& scene, GameData& data, CPCommandDispatcher* commands,
                              const Vector3& position, bool lineKnown)
{
    const int32_t count = static_cast<int32_t>(pathNodes_.size());
    const int32_t n = NearestPathNode(position.x, position.y);
    if (n == -1)
        return;
    if (n != playerNearestNode_) {
        const int32_t d = PathNodeDelta(n, playerNearestNode_);
        playerLapProgress_ += d;
        data.playerProgress += d;
        playerNearestNode_ = n;
    }
    if (playerLapProgress_ >= count - kPlayerWindow && n == startNode_ &&
        StartLineDistance(scene.GetStartPoint(), scene.GetStartLineDirection(), position) <=
            kStartLineTolerance) {
        // Over the line already: the time since is the new lap's.
        const bool overTheLine = lineKnown && playerCrossedToClose_;
        data.CloseLap(overTheLine ? playerSinceLine_ : 0.0f);
        if (lineKnown && !overTheLine && data.currentRound >= 2)
            playerLapOwesTime_ = true; // until the car crosses the line
        playerCrossedToClose_ = false;
        playerLapProgress_ = 0;
        data.playerProgress = (count - 1) * (data.currentRound - 1);
        if (data.roundsNumber < data.currentRound) {
            if (!lineKnown)
                AssignPlace(kPlayerPlaceId);
        } else if (data.roundsNumber == data.currentRound)
            ShowLapMessage(commands, "posledniy_krug!");
        else
            ShowLapMessage(commands, "krug_proiden!");
    }
    // Rolling back over the start before the first lap counts nothing.
    if (n == startNode_ && playerLapProgress_ < kStartResetBelow && data.currentRound == 1)
        data.playerProgress = 0;
}

void RaceState::AdvanceOpponent(const LevelScene& scene, GameData& data, int32_t slot, const std::string& key,
                                const Vector3& position, bool lineKnown)
{
    const int32_t count = static_cast<int32_t>(pathNodes_.size());
    const int32_t n = NearestPathNode(position.x, position.y);
    if (n == -1)
        return;
    if (n != opponentNearestNodes_[slot]) {
        const int32_t d = PathNodeDelta(n, opponentNearestNodes_[slot]);
        data.opponentRounds[key].progress += d;
        opponentLapProgress_[slot] += d;
        opponentNearestNodes_[slot] = n;
    }
    if (n != startNode_)
        return;
    if (opponentLapProgress_[slot] >= count - kOpponentWindow) {
        if (auto found = data.opponentRounds.find(key); found != data.opponentRounds.end()) {
            OpponentProgress& record = found->second;
            record.round += 1;
            record.progress = (count - 1) * (record.round - 1);
            if (record.round > data.roundsNumber && !lineKnown)
                AssignPlace(slot);
        }
        opponentLapProgress_[slot] = 0;
    }
    OpponentProgress& record = data.opponentRounds[key];
    if (record.round == 1 && record.progress < kStartResetBelow)
        record.progress = 0;
}

void RaceState::UpdatePathProgress(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands,
                                   float dt)
{
    // Without a track path there is nothing to measure progress along.
    if (pathNodes_.empty() || !data)
        return;
    const int32_t count = static_cast<int32_t>(pathNodes_.size());
    const FinishLine line(scene.GetStartPoint(), scene.GetStartLineDirection(), scene.IsReversed());
    // A crossing ends the last lap when the car has closed it already, or is
    // on it with most of the ring behind it.
    const int32_t lastStretch = std::max(count - kOpponentWindow, count / 2);
    const auto onLastLap = [&](int32_t round, int32_t lapProgress) {
        return round > data->roundsNumber || (round == data->roundsNumber && lapProgress >= lastStretch);
    };
    std::vector<Finisher> finishers;
    const auto watchLine = [&](const Vector3& position, float& before, int32_t id, bool finishing) {
        const float now = line.Along(position);
        if (line.known && finishing && before < 0.0f && now >= 0.0f && line.Between(position))
            finishers.push_back({id, before / (before - now)});
        before = now;
    };

    if (CPPlayer* car = scene.GetFollowedCar()) {
        const Vector3 position = car->GetPositionRef();
        AdvancePlayer(scene, *data, commands, position, line.known);
        const float along = line.Along(position);
        // A lap closed short of a line the car then passed beside owes none.
        if (playerLapOwesTime_ && playerLapProgress_ >= kPlayerWindow)
            playerLapOwesTime_ = false;
        if (line.known && playerLineAlong_ < 0.0f && along >= 0.0f && line.Between(position)) {
            // Over the line: the time a lap closed short of it ran on is its
            // own; a crossing at the end of a lap not yet closed starts the
            // time the next lap takes back at its close. The frame's time
            // (run once this step is over) splits at the line: the part
            // before it ends the lap, the rest starts the next.
            const float beforeLine = raceStarted_ ? dt * playerLineAlong_ / (playerLineAlong_ - along) : 0.0f;
            if (playerLapOwesTime_)
                data->ExtendClosedLap(beforeLine);
            else if (playerLapProgress_ >= count - kPlayerWindow)
                playerCrossedToClose_ = true;
            playerLapOwesTime_ = false;
            playerSinceLine_ = -beforeLine;
        }
        watchLine(position, playerLineAlong_, kPlayerPlaceId,
                  onLastLap(data->currentRound, playerLapProgress_));
    }
    // Opponents by list slot, their place in the opponent list: it names the
    // progress record, the lap counters and the place id. The user's car,
    // which a demo race lists among the opponents, uses up its slot but is
    // no opponent: its laps are the player's.
    int32_t listSlot = 0;
    for (const CPRef<CPPlayer>& ref : scene.GetOpponents()) {
        if (listSlot >= kRacingOpponents)
            break;
        const int32_t slot = listSlot++;
        CPPlayer* car = ref.Get();
        if (!car || (car->GetSideFlags() & CPPlayer::kUserCar))
            continue;
        const std::string key = car->carModelName + std::to_string(slot);
        const Vector3 position = car->GetPositionRef();
        AdvanceOpponent(scene, *data, slot, key, position, line.known);
        const auto found = data->opponentRounds.find(key);
        watchLine(position, opponentLineAlong_[slot], slot,
                  found != data->opponentRounds.end() &&
                      onLastLap(found->second.round, opponentLapProgress_[slot]));
    }

    // Two cars over the line in one frame: the earlier crossing first.
    std::stable_sort(finishers.begin(), finishers.end(),
                     [](const Finisher& a, const Finisher& b) { return a.when < b.when; });
    for (const Finisher& f : finishers)
        AssignPlace(f.id);
}
