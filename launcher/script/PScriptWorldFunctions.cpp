#include "PScriptWorldFunctions.h"
#include "PScriptPlayerFunctions.h"

#include "PCamera.h"
#include "PChaseCamera.h"
#include "PCommand.h"
#include "PEnemyData.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PObjectGroups.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PRayQuery.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "PScriptArgs.h"
#include "PScriptState.h"
#include "PShot.h"
#include "PSpline.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace script {
namespace {

// How near a path node's centre must be to count as "at" a point.
constexpr float kNodeRadius = 20.0f;
// The side of the square around the followed car on whose edge enemies
// appear; spawns land about half of it away, inside the ring the sources use.
constexpr float kEnemyPlacementSize = 70.0f;
// Enemy sources count as near between these distances, both excluded.
constexpr float kSourceNear = 25.0f;
constexpr float kSourceFar = 40.0f;
// The bolt a script starts: target group, speed, strength, half-width,
// texture, effect, material kind, hit group, sound.
const std::vector<std::string> kLightningParameters = {
    "enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "lightning.wav,3d"};

Vector3 ArgVector(lua_State* L, int first)
{
    return {ArgFloat(L, first), ArgFloat(L, first + 1), ArgFloat(L, first + 2)};
}

void PushVector(lua_State* L, const Vector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}

CPPlayer* FollowedCar(CPLevel* level)
{
    return level ? level->GetFollowedCar() : nullptr;
}

CPPerspectiveCamera* MainView(CPLevel* level)
{
    CPRef<CPCamera> camera = level ? level->GetCamera() : CPRef<CPCamera>();
    return camera ? camera->GetMainView().GetAs<CPPerspectiveCamera>() : nullptr;
}

// The nodes of the path's ring, counted from its first node.
int32_t RingSize(const CPSpline& path)
{
    const CPLine* first = path.GetFirstNode();
    if (!first)
        return 0;
    int32_t n = 1;
    for (const CPLine* node = first->next; node && node != first; node = node->next)
        ++n;
    return n;
}

// Steps along the next links (forward) or the previous ones; a ring is walked
// at most once round.
CPLine* Walk(CPLine* node, int64_t steps, bool forward, int32_t ringSize)
{
    if (ringSize > 0)
        steps %= ringSize;
    for (int64_t i = 0; i < steps && node; ++i)
        node = forward ? node->next : node->prev;
    return node;
}

void Spawn(lua_State* L, const std::string& group, const Vector3& position, const Vector3& direction)
{
    if (CPObjectGroups* groups = ScriptContext(L).objectGroups)
        groups->Spawn(group, position, direction, -1.0f, {}, 0);
}

// The first entry whose bounds hold the roll; empty when none does.
std::string PickWeighted(const WeightedList& list, int32_t roll)
{
    for (const WeightedName& entry : list)
        if (entry.lower <= roll && roll < entry.upper)
            return entry.name;
    return {};
}

// The sources of that name and side strictly between 25 and 40 units (in 3D)
// from the point, in list order.
std::vector<const SourceInfo*> NearSources(const GameData* data, const std::string& name, bool side,
                                           const Vector3& point)
{
    std::vector<const SourceInfo*> found;
    if (!data)
        return found;
    const auto it = data->sources.find(name);
    if (it == data->sources.end())
        return found;
    for (const SourceInfo& source : it->second) {
        const Vector3 d = source.position - point;
        const float squared = Vec3Dot(d, d);
        if (source.side == side && squared > kSourceNear * kSourceNear && squared < kSourceFar * kSourceFar)
            found.push_back(&source);
    }
    return found;
}

} // namespace

// ----- objects and transforms -----

int SetPosition(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1)) {
        object->SetPosition(ArgVector(L, 2));
        object->UpdateTransform();
    }
    return 0;
}

int GetPosition(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    if (!object)
        return ReturnTop(L, 3);
    PushVector(L, object->GetPositionRef());
    return 3;
}

// The x rotation first, then y, then z.
int SetRotation(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    if (!object)
        return 0;
    D3DXMATRIX x, y, z, xy, m;
    D3DXMatrixRotationX(&x, ArgFloat(L, 2));
    D3DXMatrixRotationY(&y, ArgFloat(L, 3));
    D3DXMatrixRotationZ(&z, ArgFloat(L, 4));
    D3DXMatrixMultiply(&xy, &x, &y);
    D3DXMatrixMultiply(&m, &xy, &z);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    object->SetRotation(q);
    object->UpdateTransform();
    return 0;
}

// The world box: centre, minimum, maximum.
int GetBBoxInfo(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    if (!object)
        return ReturnTop(L, 9);
    luaL_checkstack(L, 9, nullptr);
    const PAxisBox& box = object->GetBounds();
    PushVector(L, box.centre);
    PushVector(L, box.minimum);
    PushVector(L, box.maximum);
    return 9;
}

int GetObjectSpeed(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    const CPPhysicData* physics = object ? object->GetPhysicData() : nullptr;
    const neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    float speed = 0.0f;
    if (body) {
        const neV3 v = body->GetVelocity();
        const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
        if (squared >= 0.000001f)
            speed = std::sqrt(squared);
    }
    lua_pushnumber(L, speed);
    return 1;
}

int IsRigid(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    const CPPhysicData* physics = object ? object->GetPhysicData() : nullptr;
    lua_pushboolean(L, physics && physics->GetRigidBody());
    return 1;
}

// Whether the chase camera's scene view sees the object's hierarchy box.
int CheckVisible(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    const CPPerspectiveCamera* view = object ? MainView(CurrentLevel(ScriptContext(L))) : nullptr;
    bool visible = false;
    if (view) {
        const PAxisBox& box = object->GetPartBounds();
        visible = view->IsBoxVisible(box.minimum, box.maximum);
    }
    lua_pushboolean(L, visible);
    return 1;
}

int SetObjectVisible(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1))
        object->SetVisible(lua_toboolean(L, 2) != 0);
    return 0;
}

int FindObject(lua_State* L)
{
    const std::string name = ArgStrictString(L, 2);
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    PushObject(L, object ? object->FindChild(name).Get() : nullptr);
    return 1;
}

// A copy of the object tree that belongs to the script: no parent, not
// active, in no level list, holding the one reference the script releases.
int Clone(lua_State* L)
{
    CPGameObject* source = ArgObject<CPGameObject>(L, 1);
    if (!source)
        return 0;
    auto copy = std::make_unique<CPGameObject>(ScriptContext(L).objects, source->GetName());
    copy->CopyFrom(CPObjectRef(source));
    copy->AddRef();
    PushObject(L, KeepScriptObject(L, std::move(copy)));
    return 1;
}

int StartAnimation(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    AnimationRequest request;
    if (!object || !ArgString(L, 2, request.name))
        return 0;
    request.speed = 1.0f;
    request.playCount = ArgInt(L, 3);
    request.listener = ArgObjectBase(L, 4);
    request.reportFrame = -1;
    request.startOffset = 0.0f;
    object->SetAnimation(request, false);
    return 0;
}

// ----- shots, explosions and lightning -----

// Fires the group from a point given in the owner's frame; nothing while the
// level's weapons are blocked.
int Shot(lua_State* L)
{
    const std::string group = ArgStrictString(L, 1);
    CPGameObject* owner = ArgObject<CPGameObject>(L, 2);
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!owner || !level)
        return 0;
    const Vector3 local = ArgVector(L, 3);
    Vector3 world;
    D3DXVec3TransformCoord(&world, &local, &owner->GetWorldMatrix());
    if (level->AreWeaponsBlocked())
        return 0;
    Spawn(L, group, world, {0.0f, 0.0f, 0.0f});
    return 0;
}

int Explosion(lua_State* L)
{
    std::string group;
    if (ArgString(L, 1, group))
        Spawn(L, group, ArgVector(L, 2), {0.0f, 0.0f, 0.0f});
    return 0;
}

int DirectionalExplosion(lua_State* L)
{
    std::string group;
    if (ArgString(L, 1, group))
        Spawn(L, group, ArgVector(L, 2), ArgVector(L, 5));
    return 0;
}

// Spends one super weapon of the driven car: "super" bursts at the followed
// car along its forward vector (at the origin without one).
int SmartBomb(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data || data->drivenCar.superWeaponCount <= 0)
        return 0;
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 direction(0.0f, 0.0f, 0.0f);
    if (CPPlayer* car = FollowedCar(CurrentLevel(ScriptContext(L)))) {
        position = car->GetPositionRef();
        direction = Forward(*car);
    }
    Spawn(L, "super", position, direction);
    --data->drivenCar.superWeaponCount;
    if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
        dispatcher->SendCommandByName("gamemenu", "update_game_interface", "");
    return 0;
}

// A bolt that belongs to the script: it flies and is drawn only while the
// script steps it with UpdateTrasser.
int StartLighting(lua_State* L)
{
    std::string name;
    if (!ArgString(L, 1, name))
        return 0;
    auto bolt = std::make_unique<CPLightning>(ScriptContext(L));
    bolt->SetName(name);
    bolt->SetParameters(kLightningParameters);
    bolt->Launch(ArgVector(L, 2), ArgVector(L, 5), 10.0f, {}, 0);
    bolt->AddRef();
    PushObject(L, KeepScriptObject(L, std::move(bolt)));
    return 1;
}

// One step of a bolt: its status (1 flying, 0 struck, -1 spent) and the car it
// struck. A flying bolt is queued for this frame's drawing.
int UpdateTrasser(lua_State* L)
{
    CPLightning* bolt = ArgObject<CPLightning>(L, 1);
    if (!bolt) {
        lua_pushnumber(L, -1);
        return 1;
    }
    CPObjectRef hit;
    const int32_t status = bolt->Step(hit);
    if (status == 1) {
        PRender* render = ScriptContext(L).render;
        if (PRenderQueue* queue = render ? render->RenderQueue() : nullptr)
            queue->AddObjectTree(CPObjectRef(bolt));
    }
    lua_pushnumber(L, status);
    if (!hit.IsValid())
        return 1;
    PushObject(L, hit.Get());
    return 2;
}

int DrawLine(lua_State* L)
{
    const Vector3 from = ArgVector(L, 1);
    const Vector3 to = ArgVector(L, 4);
    if (PRender* render = ScriptContext(L).render)
        render->DrawLine(0xFFFF0000, &from, &to);
    return 0;
}

// ----- rays and contacts -----

// A free ray gives true and the offset itself (its length kept); a blocked
// one false and the unit direction.
int CrossPlayerRay(lua_State* L)
{
    const Vector3 origin = ArgVector(L, 1);
    const Vector3 offset = ArgVector(L, 4);
    RayQuery ray;
    ray.origin = origin;
    ray.length = D3DXVec3Length(&offset);
    // A zero offset has no direction: it stays zero rather than 0/0.
    D3DXVec3Normalize(&ray.direction, &offset);
    const Vector3 unit = ray.direction;
    CPLevel* level = CurrentLevel(ScriptContext(L));
    const bool clear = level && !level->CrossPlayerRay(ray);
    lua_pushboolean(L, clear);
    PushVector(L, clear ? unit * ray.length : unit);
    return 4;
}

// The pick ray through a screen point (0..1, y downwards) from the chase
// camera's eye: whether it hit, the script object of what it hit, and where
// the line meets the ground plane z = 0.
int CrossInterfaceRay(lua_State* L)
{
    const float sx = ArgFloat(L, 1);
    const float sy = ArgFloat(L, 2);
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPPerspectiveCamera* view = MainView(level);
    if (!view) {
        lua_pushboolean(L, false);
        PushObject(L, nullptr);
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 0);
        return 5;
    }
    const D3DXVECTOR4 clip(2.0f * sx - 1.0f, 1.0f - 2.0f * sy, 1.0f, 1.0f);
    D3DXVECTOR4 far;
    D3DXVec4Transform(&far, &clip, &view->inverseViewProjection);
    const Vector3 eye = view->GetEyeRef();
    const Vector3 towards(far.x / far.w - eye.x, far.y / far.w - eye.y, far.z / far.w - eye.z);
    RayQuery ray;
    ray.origin = eye;
    D3DXVec3Normalize(&ray.direction, &towards);
    ray.length = 100000.0f;
    const bool hit = level->CrossRay(ray);
    const Vector3& d = ray.direction;
    CPObject* owner = nullptr;
    if (hit) {
        if (const auto* object = ray.hitOwner.GetAs<CPGameObject>())
            owner = object->GetScriptObject().Get();
    }
    lua_pushboolean(L, hit);
    PushObject(L, owner);
    lua_pushnumber(L, eye.x - d.x * eye.z / d.z);
    lua_pushnumber(L, eye.y - d.y * eye.z / d.z);
    lua_pushnumber(L, 0);
    return 5;
}

// Pushes the dark-side cars within the radius (in the ground plane) back
// against their motion: the followed car, then the first five opponents.
int CheckIntersection(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const float x = ArgFloat(L, 1);
    const float y = ArgFloat(L, 2);
    const float r = ArgFloat(L, 4);
    std::vector<CPPlayer*> cars{level->GetFollowedCar()};
    for (size_t i = 0; i < level->GetOpponents().size() && i < static_cast<size_t>(CPLevel::kRacingOpponents);
         ++i)
        cars.push_back(level->GetOpponents()[i].Get());
    for (CPPlayer* car : cars) {
        if (!car || !car->GetCar() || !(car->GetSideFlags() & CPPlayer::kDarkSide))
            continue;
        const Vector3& p = car->GetPositionRef();
        if (r * r < (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y))
            continue;
        const Vector4 v4 = car->GetVelocity();
        const Vector3 v(v4.x, v4.y, v4.z);
        const float length = D3DXVec3Length(&v);
        Vector3 u(0.0f, 0.0f, 0.0f);
        if (Vec3Dot(v, v) >= 0.000001f && length != 0.0f)
            u = v / length;
        car->ApplyImpulse(p, u * -72.0f);
    }
    return 0;
}

// ----- the track path -----

// The followed car's yaw and the path's heading at the car, found from a
// cursor kept on the level between calls (true as argument: from the path's
// current node again).
int GetPlayerSplineAngle(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPPlayer* car = FollowedCar(level);
    if (!car || !level->GetPath())
        return 0;
    float a = level->TrackAngleAt(car->GetPositionRef(), kNodeRadius, lua_toboolean(L, 1) != 0);
    if (!std::isfinite(a))
        a = 0.0f;
    if (std::fabs(a) > 1000.0f)
        a = std::fmod(a, kTwoPi);
    while (a > kTwoPi)
        a -= kTwoPi;
    while (a < 0.0f)
        a += kTwoPi;
    lua_pushnumber(L, level->GetFollowedYaw());
    lua_pushnumber(L, a);
    return 2;
}

int GetSplineLineCount(lua_State* L)
{
    lua_pushnumber(L, 1.0);
    return 1;
}

// The centre of the node that many steps on from the first node (the first
// node itself for 0 or below).
int GetSplineLinePoint(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    const CPSpline* path = level ? level->GetPath().Get() : nullptr;
    CPLine* first = path ? path->GetFirstNode() : nullptr;
    if (!first)
        return 0;
    const int32_t index = ArgInt(L, 1);
    const CPLine* node = index > 0 ? Walk(first, index, true, RingSize(*path)) : first;
    if (!node)
        return 0;
    PushVector(L, node->centre);
    return 3;
}

// The first node after the path's first node whose centre lies within 20 of
// (x, y), moved k nodes back (k > 0) or -k on (k < 0): its centre, 0.5 and the
// path's heading there less a quarter turn. Nothing when no node is near.
int GetClosestLineCenter(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPSpline* path = level ? level->GetPath().Get() : nullptr;
    CPLine* first = path ? path->GetFirstNode() : nullptr;
    if (!first)
        return 0;
    const float x = ArgFloat(L, 1);
    const float y = ArgFloat(L, 2);
    const int32_t k = ArgInt(L, 4);
    CPLine* node = first->next;
    while (node && node != first) {
        const float dx = node->centre.x - x;
        const float dy = node->centre.y - y;
        if (dx * dx + dy * dy < kNodeRadius * kNodeRadius)
            break;
        node = node->next;
    }
    if (!node || node == first)
        return 0;
    const int64_t steps = k < 0 ? -static_cast<int64_t>(k) : k;
    node = Walk(node, steps, k < 0, RingSize(*path));
    if (!node)
        return 0;
    const Vector3 centre = node->centre;
    float radius = kNodeRadius;
    CPLine* cursor = node;
    const float h = path->FindNodeAngle(centre, radius, 0, cursor);
    lua_pushnumber(L, centre.x);
    lua_pushnumber(L, centre.y);
    lua_pushnumber(L, 0.5);
    lua_pushnumber(L, h - kHalfPi);
    return 4;
}

// ----- enemies -----

// The record of the name; an empty record for a name not entered (a lookup
// enters nothing).
int GetEnemyData(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    static const EnemyData kNone{};
    const auto& table = EnemyDataTable(ScriptContext(L));
    const auto found = table.find(name);
    const EnemyData& record = found == table.end() ? kNone : found->second;
    luaL_checkstack(L, 5, nullptr);
    lua_pushnumber(L, record.first);
    PushString(L, record.secondText);
    lua_pushnumber(L, record.second);
    PushString(L, record.firstText);
    PushString(L, record.thirdText);
    return 5;
}

int AddEnemy(lua_State*)
{
    return 0;
}

// Where an enemy appears: next to a target point (given when the third
// argument is text), else ahead of the moving followed car or on the edge of
// the square around it. Whether the point lies inside the level, and the
// point.
int GetPositionForEnemy(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const float bx = level->GetWidth() * 0.5f - 20.0f;
    const float by = level->GetDepth() * 0.5f - 20.0f;
    const auto inside = [bx, by](float px, float py) {
        return -bx <= px && px <= bx && -by <= py && py <= by;
    };

    std::string target;
    float px = 0.0f;
    float py = 0.0f;
    bool found = false;
    if (ArgString(L, 3, target)) {
        px = ArgFloat(L, 4) + 2.0f;
        py = ArgFloat(L, 5) + 2.0f;
        found = inside(px, py);
    } else {
        CPPlayer* car = FollowedCar(level);
        if (!car)
            return 0;
        const float s = kEnemyPlacementSize;
        const float h = s * 0.5f;
        const int span = static_cast<int>(s);
        const int spread = static_cast<int>(s * 0.25f);
        const Vector3& f = car->GetPositionRef();
        for (int attempt = 0; attempt < 2 && !found; ++attempt) {
            float dx = 0.0f;
            float dy = 0.0f;
            if (level->GetFollowedCarSpeed() > 2.0f && LauncherRand(ScriptContext(L).random) % 5 > 0) {
                const int v = LauncherRand(ScriptContext(L).random) % spread;
                const Vector3 local(static_cast<float>(v) - s * 0.125f, -s * 0.5f, 0.0f);
                D3DXMATRIX rotation;
                D3DXMatrixRotationQuaternion(&rotation, &car->GetRotationRef());
                Vector3 o;
                D3DXVec3TransformCoord(&o, &local, &rotation);
                D3DXVec3Normalize(&o, &o);
                o *= s * 0.5f;
                dx = o.x;
                dy = o.y;
            } else if (LauncherRand(ScriptContext(L).random) % 2 == 1) {
                dx = static_cast<float>(LauncherRand(ScriptContext(L).random) % span) - h;
                dy = LauncherRand(ScriptContext(L).random) % 2 == 1 ? -h : h;
            } else {
                dy = static_cast<float>(LauncherRand(ScriptContext(L).random) % span) - h;
                dx = LauncherRand(ScriptContext(L).random) % 2 == 1 ? -h : h;
            }
            px = f.x + dx;
            py = f.y + dy;
            found = inside(px, py);
        }
    }
    lua_pushboolean(L, found);
    lua_pushnumber(L, px);
    lua_pushnumber(L, py);
    return 3;
}

// The type and place of an enemy from the named sources near the followed car
// (the first argument is both the checkpoint number and the source name);
// without one near, the checkpoint's own enemy types at the car.
int GetEnemyType(lua_State* L)
{
    const double checkpoint = lua_tonumber(L, 1);
    std::string name;
    ArgString(L, 1, name);
    const bool side = lua_toboolean(L, 2) != 0;
    CPPlayer* car = FollowedCar(CurrentLevel(ScriptContext(L)));
    if (!car)
        return 0;
    const Vector3 at = car->GetPositionRef();
    const std::vector<const SourceInfo*> candidates = NearSources(ScriptContext(L).gameData, name, side, at);
    std::string type;
    bool found = false;
    Vector3 place = at;
    if (!candidates.empty()) {
        const int u = LauncherRand(ScriptContext(L).random);
        const int v = LauncherRand(ScriptContext(L).random);
        const SourceInfo& source = *candidates[static_cast<size_t>(u) % candidates.size()];
        type = PickWeighted(source.names, v % 100);
        found = true;
        place = source.position;
    } else {
        const int32_t index = TruncateSaturated(checkpoint - 1.0);
        const GameData* data = ScriptContext(L).gameData;
        if (data && index >= 0 && static_cast<size_t>(index) < data->missions.size())
            type = PickWeighted(data->missions[static_cast<size_t>(index)].enemies,
                                LauncherRand(ScriptContext(L).random) % 100);
    }
    PushString(L, type);
    lua_pushboolean(L, found);
    lua_pushnumber(L, place.x);
    lua_pushnumber(L, place.y);
    return 4;
}

int IsEnemySourceNear(lua_State* L)
{
    const bool side = lua_toboolean(L, 1) != 0;
    std::string name;
    CPPlayer* car = FollowedCar(CurrentLevel(ScriptContext(L)));
    if (!ArgString(L, 2, name) || !car)
        return 0;
    lua_pushboolean(L, !NearSources(ScriptContext(L).gameData, name, side, car->GetPositionRef()).empty());
    return 1;
}

} // namespace script
