#include "PFrameCast.h"
#include "PLauncherContext.h"

#include "PGameObject.h"
#include "PLevel.h"
#include "PObjectTree.h"
#include "PPlayer.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PSkyBody.h"
#include "PSkyscape.h"

#include <algorithm>
#include <utility>

namespace {

bool Contains(const std::vector<const CPGameObject*>& list, const CPGameObject* o)
{
    return o && std::find(list.begin(), list.end(), o) != list.end();
}

// The drawables of the object's tree that a frame shows: those of its
// visible objects, down to the first hidden one.
void AddTreeParts(const CPGameObject& o, std::vector<const PRenderable*>* parts)
{
    if (!o.IsVisible())
        return;
    const int32_t type = o.GetRenderType();
    if (type == kRenderMesh || type == kRenderAnimated || type == kRenderSprite)
        if (const PRenderable* r = AsRenderable(o.GetRenderable()))
            parts->push_back(r);
    for (const CPObjectRef& child : o.GetChildren())
        if (const auto* c = child.GetAs<CPGameObject>())
            AddTreeParts(*c, parts);
}

} // namespace

void FrameCast::AddCar(const CPGameObject* car, const CPGameObject* shadow)
{
    if (!car || Contains(cars, car))
        return;
    cars.push_back(car);
    carShadows.push_back(shadow);
    const size_t at = carParts.size();
    if (at >= keptParts.size()) {
        // Room for a body, its wheels and a few more.
        carParts.emplace_back().reserve(8);
    } else {
        carParts.push_back(std::move(keptParts[at]));
        carParts.back().clear();
    }
    AddTreeParts(*car, &carParts.back());
}

namespace {

// Empties all of the cast but its cars, their shadows and their parts.
void ClearAllButCars(FrameCast& cast)
{
    cast.groundAndRoad.clear(), cast.skyBuffers.clear();
    cast.followed = nullptr;
    cast.interfaceCamera = FrameDrawPass::kScreenCamera;
    cast.hasShadowMatrix = false;
}

// Each car of the level with its drop shadow object, in the cast's order:
// the player, the opponents and the ghost (null where there is none).
template <class Visit> void ForEachCar(const CPLevel& level, Visit&& visit)
{
    auto player = [&](const CPPlayer* car) {
        if (car)
            visit(car, car->shadow.GetAs<CPGameObject>());
    };
    player(level.GetPlayerCar().Get());
    for (const CPRef<CPPlayer>& car : level.GetOpponents())
        player(car.Get());
    visit(level.GetGhostCar().Get(), nullptr);
}

} // namespace

void FrameCast::Clear()
{
    ClearAllButCars(*this);
    // The part lists give their room to the next ones.
    std::swap(keptParts, carParts);
    cars.clear(), carShadows.clear(), carParts.clear();
}

void CurrentFrameCast(FrameCast* into, const LauncherContext& context)
{
    CurrentFrameCast(into, context, CurrentLevel(context));
}

void CurrentFrameCast(FrameCast* into, const LauncherContext& context, CPLevel* level)
{
    FrameCast& cast = *into;
    cast.Clear();
    cast.treeVersion = ObjectTreeVersion(context.objects);
    if (level) {
        const size_t cars = level->GetOpponents().size() + 2;
        cast.cars.reserve(cars), cast.carShadows.reserve(cars), cast.carParts.reserve(cars);
        ForEachCar(*level,
                   [&](const CPGameObject* car, const CPGameObject* shadow) { cast.AddCar(car, shadow); });
        cast.followed = level->GetFollowedCar();
        for (const CPGameObject* o :
             {level->GetGroundPlane().Get(), level->GetRoadMesh().Get(), level->GetLevelMesh().Get()})
            if (o)
                cast.groundAndRoad.push_back(o);
    }
    if (PRender* render = context.render) {
        if (Skyscape* sky = render->GetSky()) {
            cast.skyBuffers.push_back(sky->vertexBuffer);
            for (const SkyBody* body : sky->bodies)
                if (body)
                    cast.skyBuffers.push_back(body->vertexBuffer);
            cast.skyBuffers.push_back(sky->clouds.vertexBuffer);
        }
        const auto shadow = render->cameras.find(FrameDrawPass::kShadowCamera);
        if (shadow != render->cameras.end() && shadow->second.usesFixedMatrix) {
            cast.hasShadowMatrix = true;
            cast.shadowMatrix = shadow->second.fixedMatrix;
        }
    }
}
