// The level's scene beside its loading: what it owns and deletes, the level
// number of a name, a car's heading, the chase camera's presets, the ray and
// sphere queries over what it holds, and the geometry transform of an object
// tree.
#include "PAITask.h"
#include "PChaseCamera.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PPlayer.h"
#include "PRayQuery.h"
#include "PRender.h"
#include "PRenderObject.h"

#include <algorithm>
#include <cmath>

namespace {

CPGameObject* AsObject(const CPObjectRef& ref)
{
    // Every caller below checks the result for null before using it.
    return ref.GetAs<CPGameObject>();
}

bool TreeMode(const EngineSettings& settings)
{
    // The ray and sphere queries consult the level tree only in this mode. With the quadtree on,
    // they see only the player car and the objects list.
    return settings.QuadtreeEnabled == 0;
}

} // namespace

void LevelSceneFields::OwnedObjects::Delete(std::unique_ptr<CPObject> object) const
{
    CPKernel* kernel = core ? core->kernel : nullptr;
    auto* task = dynamic_cast<CPTask*>(object.get());
    // A task the kernel still lists is ended and handed to the pending list rather than deleted,
    // so the kernel keeps no pointer to freed memory. Anything else is deleted when the unique_ptr
    // leaves scope.
    if (task && kernel && kernel->Contains(task)) {
        task->End();
        ObjectRegistry::AddPendingObject(object.release());
    }
}

LevelSceneFields::OwnedObjects::~OwnedObjects()
{
    // Objects are taken from the back of the vector, so the newest is deleted first.
    while (!objects.empty()) {
        std::unique_ptr<CPObject> object = std::move(objects.back());
        objects.pop_back();
        Delete(std::move(object));
    }
}

bool LevelScene::Discard(const CPObject* object)
{
    auto& made = owned_.objects;
    const auto it = std::find_if(made.begin(), made.end(),
                                 [object](const std::unique_ptr<CPObject>& o) { return o.get() == object; });
    // A null pointer or an object the level did not make returns false and is left untouched.
    if (!object || it == made.end())
        return false;
    std::unique_ptr<CPObject> taken = std::move(*it);
    // The entry is erased before deletion, so the vector never holds a moved-from empty pointer.
    made.erase(it);
    owned_.Delete(std::move(taken));
    return true;
}

int32_t LevelScene::LevelNumberOf(const std::string& levelName)
{
    // Only "level1" to "level10" match. Names such as "level01" or "level11" give 0.
    for (int32_t n = 1; n <= 10; ++n)
        if (levelName == "level" + std::to_string(n))
            return n;
    return 0;
}

float LevelScene::CarHeading(const D3DXQUATERNION& rotation)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    const D3DXVECTOR3 forward(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    // The result is the angle between the turned forward vector and +X; the x value is clamped so
    // that acos never sees a value outside [-1, 1]. The sign comes from y. For example, the
    // identity rotation turns (0, -1, 0) to itself, giving acos(0) = π/2 and then, since y < 0,
    // -π/2.
    const float heading = std::acos(std::fmin(1.0f, std::fmax(-1.0f, turned.x)));
    return turned.y < 0.0f ? -heading : heading;
}

void LevelScene::SetCameraMode(int32_t mode)
{
    // The preset is stored even when out of range, but then nothing else changes.
    cameraPreset = mode;
    if (mode < 0 || mode > 2)
        return;
    followedCar = playerCar.Get();
    // Mode 2 takes preset 0's height, distance, divisors and angle, because only mode 1 selects
    // preset 1.
    const bool second = mode == 1;
    activeHeight = second ? preset1Height : preset0Height;
    activeDistance = second ? preset1Distance : preset0Distance;
    activeAngleDivisor = second ? preset1AngleDivisor : preset0AngleDivisor;
    activeDistanceDivisor = second ? preset1DistanceDivisor : preset0DistanceDivisor;
    activeAngle = second ? preset1Angle : preset0Angle;
    if (CPCamera* camera = chaseCamera.Get())
        camera->inCarView = mode == 2 ? 1 : 0;
    // The renderer recomputes the grid only while motion blur is switched on.
    if (PRender* render = Services().render.render)
        render->UpdateBlurGrid(mode == 0 ? preset0Blur : mode == 1 ? preset1Blur : preset2Blur);
    CPPlayer* player = playerCar.Get();
    if (mode != 2 && player)
        if (CPCamera* camera = chaseCamera.Get())
            camera->SetHeading(CarHeading(player->GetRotationRef()));
    if (player) {
        static constexpr float kVolume[3] = {0.3f, 0.35f, 0.4f};
        // For example, a sound volume of 0.8 in mode 2 gives 0.8 × 0.4 = 0.32.
        player->SetCarSoundVolume(Services().core.settings.SoundVolume * kVolume[mode]);
    }
}

bool LevelScene::CrossObjects(RayQuery& ray, bool withPlayer)
{
    const Vector3 O = ray.origin;
    const Vector3 D = ray.direction;
    const float h = ray.length / 2;
    bool hit = false;
    if (TreeMode(Services().Settings()) && levelTree)
        hit = levelTree->IntersectRay(ray);

    if (CPGameObject* player = AsObject(playerCar)) {
        // Only X and Y count: is the player car within 10 units of the
        // segment's box and of its line?
        const Vector3 M = O + D * h;
        const Vector3 d = player->GetPositionRef() - M;
        // The first two tests compare the player's offset from the segment's midpoint with the
        // half extent plus 10 on each axis. The third bounds the cross product, the distance from
        // the line scaled by |D|. With D = (1, 0), h = 5 and d = (3, 4): 3 ≤ 15, 4 ≤ 10 and |0 -
        // 4| = 4 ≤ 10, so the player is near.
        const bool near = std::fabs(d.x) <= std::fabs(D.x) * h + 10 &&
                          std::fabs(d.y) <= std::fabs(D.y) * h + 10 &&
                          std::fabs(d.x * D.y - d.y * D.x) <= (std::fabs(D.x) + std::fabs(D.y)) * 10;
        if (near) {
            if (withPlayer && player->IntersectRay(ray))
                hit = true;
            // The listed objects are tested only when the player car is near the segment. Without
            // a player car only the level tree counts.
            for (const CPRef<CPGameObject>& object : objects)
                if (CPGameObject* o = AsObject(object); o && o->IntersectRay(ray))
                    hit = true;
        }
    }
    // The end point is overwritten with the full segment's end, whether or not anything was hit.
    ray.endPoint = O + D * ray.length;
    return hit;
}

bool LevelScene::CrossPlayerRay(RayQuery& ray)
{
    return CrossObjects(ray, false);
}

bool LevelScene::CrossRay(RayQuery& ray)
{
    return CrossObjects(ray, true);
}

bool LevelScene::CrossCars(RayQuery& ray)
{
    // The first car hit returns true. The followed car, which may be null, is tested last.
    for (const CPRef<CPPlayer>& car : opponents)
        if (CPGameObject* o = AsObject(car); o && o->IntersectRay(ray))
            return true;
    return followedCar && followedCar->IntersectRay(ray);
}

void LevelScene::CollectObjectsNear(const Vector3& centre, float radius, std::vector<CPObjectRef>& out)
{
    // Results are appended; out is never cleared here.
    if (TreeMode(Services().Settings()) && levelTree)
        levelTree->CollectInSphere(centre, radius, out);
    CPGameObject* player = AsObject(playerCar);
    if (!player)
        return;
    if (player->GetPartBounds().IntersectsSphere(centre, radius))
        out.emplace_back(player);
    const Vector3& p = player->GetPositionRef();
    // As in CrossObjects, the objects list is searched only when the player stands within radius +
    // 10 of the centre on both X and Y.
    if (std::fabs(p.x - centre.x) < radius + 10 && std::fabs(p.y - centre.y) < radius + 10)
        for (const CPRef<CPGameObject>& object : objects)
            if (CPGameObject* o = AsObject(object); o && o->GetPartBounds().IntersectsSphere(centre, radius))
                out.emplace_back(o);
}

void TransformObjectTree(CPObjectRef object, const D3DXMATRIX& matrix)
{
    CPGameObject* o = AsObject(object);
    if (!o)
        return;
    // Only a mesh-type root has its vertices transformed, but its children are recursed into
    // whatever their type.
    if (o->GetRenderType() == kRenderMesh) {
        if (auto* mesh = dynamic_cast<CPRenderObject*>(o->GetRenderObject()))
            mesh->TransformVertices(matrix);
        // The linked instances' meshes too, whatever their render type.
        const auto& instances = o->GetInstances();
        // The first entry of the instance list is not transformed here.
        for (size_t i = 1; i < instances.size(); ++i)
            if (CPGameObject* instance = AsObject(instances[i].object))
                if (auto* mesh = dynamic_cast<CPRenderObject*>(instance->GetRenderObject()))
                    mesh->TransformVertices(matrix);
    }
    // Each child gets the same matrix, not one composed with its parent's.
    for (const CPObjectRef& child : o->GetChildren())
        TransformObjectTree(child, matrix);
}
