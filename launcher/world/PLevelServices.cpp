// The requests the level answers for the race step and the script
// functions: traffic release, what the script functions change (the lens
// flare, the shown marker, the track angle cursor).
#include "PAITask.h"
#include "PCheckpointPointer.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PLensFlare.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PRayQuery.h"
#include "PRenderObject.h"
#include "PSpline.h"

#include <cmath>

// Switches traffic on. The AI task's own traffic flag is set only when its transport count is
// nonzero. Each traffic slot, from kRacingOpponents to the end, is made collidable and visible,
// has its force, torque, velocity and angular momentum zeroed, is put at height 3 with its x and y
// kept, and only then has its body activated, so it starts at rest from the new place.
void CPLevel::ReleaseTraffic()
{
    if (CPAITask* ai = Services().world.aiTask)
        ai->trafficActive = ai->transportCount != 0;
    trafficActive = true;
    for (size_t i = kRacingOpponents; i < opponents.size(); ++i) {
        CPGameObject* car = opponents[i].Get();
        if (!car)
            continue;
        car->SetCollision(true);
        car->SetVisible(true);
        neRigidBody* body = car->GetPhysicData() ? car->GetPhysicData()->GetRigidBody() : nullptr;
        if (body) {
            const neV3 zero{0, 0, 0, 0};
            body->SetForce(zero);
            body->SetTorque(zero);
            body->SetVelocity(zero);
            body->SetAngularMomentum(zero);
        }
        const Vector3 p = car->GetPositionRef();
        car->SetPosition(Vector3(p.x, p.y, 3.0f)); // the linked instances and the body too
        car->UpdateTransform();
        if (body)
            body->Active(true);
    }
}

CPLensFlare* CPLevel::ReplaceLensFlare(const Vector3& source)
{
    // The old flare is taken before the new one is filed. Discard runs only after lensFlare points
    // at the replacement, so the level's reference is already off the old object when it is
    // deleted. For a null or unowned old flare, Discard does nothing.
    const CPObject* replaced = lensFlare.Get();
    CPLensFlare* flare =
        Own(std::make_unique<CPLensFlare>(Services().core, Services().render, Services().ui));
    lensFlare = flare;
    Discard(replaced);
    flareSource = source;
    return flare;
}

// Shows the marker that nextMarker points at and makes it current, leaving nextMarker where it is.
// Past the last marker it clears currentMarker and answers false.
bool CPLevel::ShowNextMarker()
{
    if (nextMarker == markers.end()) {
        currentMarker.Reset();
        return false;
    }
    currentMarker = nextMarker->object.Get();
    if (CPGameObject* marker = currentMarker.Get())
        marker->SetVisible(true);
    return true;
}

void CPLevel::AimCheckpointDisplay()
{
    // Acts only when the display object is a CheckpointPointer. The target may be null once the
    // markers are passed.
    if (auto* display = checkpointDisplay.GetAs<CheckpointPointer>())
        display->SetTarget(currentMarker.Get());
}

// trackPath must be loaded, as it is used unchecked. The search cursor restarts from the path's
// current node when it is unset or when the caller asks. Otherwise FindNodeAngle searches on from
// where the last call left it.
float CPLevel::TrackAngleAt(const Vector3& position, float radius, bool fromCurrentNode)
{
    CPSpline* path = trackPath.Get();
    if (!splineAngleCursor || fromCurrentNode)
        splineAngleCursor = path->GetCurrentNode();
    return path->FindNodeAngle(position, radius, 0, splineAngleCursor);
}
