// The questions and requests the level answers for the race step, the cars,
// the weapons and the script functions: ray tests, the sphere query, traffic
// release, what the script functions change (the lens flare, the shown
// marker, the track angle cursor); and the geometry transform of an object
// tree.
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

namespace {

CPGameObject* AsObject(const CPObjectRef& ref)
{
    return ref.GetAs<CPGameObject>();
}

bool TreeMode()
{
    return g_EngineSettings.QuadtreeEnabled == 0;
}

} // namespace

bool CPLevelScene::CrossObjects(RayQuery& ray, bool withPlayer)
{
    const Vector3 O = ray.origin;
    const Vector3 D = ray.direction;
    const float h = ray.length / 2;
    bool hit = false;
    if (TreeMode() && levelTree)
        hit = levelTree->IntersectRay(ray);

    if (CPGameObject* player = AsObject(playerCar)) {
        // Only X and Y count: is the player car within 10 units of the
        // segment's box and of its line?
        const Vector3 M = O + D * h;
        const Vector3 d = player->GetPositionRef() - M;
        const bool near = std::fabs(d.x) <= std::fabs(D.x) * h + 10 &&
                          std::fabs(d.y) <= std::fabs(D.y) * h + 10 &&
                          std::fabs(d.x * D.y - d.y * D.x) <= (std::fabs(D.x) + std::fabs(D.y)) * 10;
        if (near) {
            if (withPlayer && player->IntersectRay(ray))
                hit = true;
            for (const CPRef<CPGameObject>& object : objects)
                if (CPGameObject* o = AsObject(object); o && o->IntersectRay(ray))
                    hit = true;
        }
    }
    ray.endPoint = O + D * ray.length;
    return hit;
}

bool CPLevelScene::CrossPlayerRay(RayQuery& ray)
{
    return CrossObjects(ray, false);
}

bool CPLevelScene::CrossRay(RayQuery& ray)
{
    return CrossObjects(ray, true);
}

bool CPLevelScene::CrossCars(RayQuery& ray)
{
    for (const CPRef<CPPlayer>& car : opponents)
        if (CPGameObject* o = AsObject(car); o && o->IntersectRay(ray))
            return true;
    return followedCar && followedCar->IntersectRay(ray);
}

void CPLevelScene::CollectObjectsNear(const Vector3& centre, float radius, std::vector<CPObjectRef>& out)
{
    if (TreeMode() && levelTree)
        levelTree->CollectInSphere(centre, radius, out);
    CPGameObject* player = AsObject(playerCar);
    if (!player)
        return;
    if (player->GetPartBounds().IntersectsSphere(centre, radius))
        out.emplace_back(player);
    const Vector3& p = player->GetPositionRef();
    if (std::fabs(p.x - centre.x) < radius + 10 && std::fabs(p.y - centre.y) < radius + 10)
        for (const CPRef<CPGameObject>& object : objects)
            if (CPGameObject* o = AsObject(object); o && o->GetPartBounds().IntersectsSphere(centre, radius))
                out.emplace_back(o);
}

void CPLevel::ReleaseTraffic()
{
    if (CPAITask* ai = GetAITask())
        ai->trafficActive = ai->transportCount != 0;
    trafficActive = true;
    for (size_t i = kRacingOpponents; i < opponents.size(); ++i) {
        CPGameObject* car = AsObject(opponents[i]);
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
    const CPObject* replaced = lensFlare.Get();
    CPLensFlare* flare = Own(std::make_unique<CPLensFlare>());
    lensFlare = flare;
    Discard(replaced);
    flareSource = source;
    return flare;
}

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
    if (auto* display = checkpointDisplay.GetAs<CheckpointPointer>())
        display->SetTarget(currentMarker.Get());
}

float CPLevel::TrackAngleAt(const Vector3& position, float radius, bool fromCurrentNode)
{
    CPSpline* path = trackPath.Get();
    if (!splineAngleCursor || fromCurrentNode)
        splineAngleCursor = path->GetCurrentNode();
    return path->FindNodeAngle(position, radius, 0, splineAngleCursor);
}

void TransformObjectTree(CPObjectRef object, const D3DXMATRIX& matrix)
{
    CPGameObject* o = AsObject(object);
    if (!o)
        return;
    if (o->GetRenderType() == kRenderMesh) {
        if (auto* mesh = dynamic_cast<CPRenderObject*>(o->GetRenderObject()))
            mesh->TransformVertices(matrix);
        // The linked instances' meshes too, whatever their render type.
        const auto& instances = o->GetInstances();
        for (size_t i = 1; i < instances.size(); ++i)
            if (CPGameObject* instance = AsObject(instances[i].object))
                if (auto* mesh = dynamic_cast<CPRenderObject*>(instance->GetRenderObject()))
                    mesh->TransformVertices(matrix);
    }
    for (const CPObjectRef& child : o->GetChildren())
        TransformObjectTree(child, matrix);
}
