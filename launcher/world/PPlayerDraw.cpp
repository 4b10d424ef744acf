// The car's drop shadow and its drawing, with the screen fade that covers a
// reset of the followed car.
#include "PCamera.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PCoreParts.h"
#include "PFootprint.h"
#include "PKernel.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PPlayerInternal.h"
#include "PPlayerLevel.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"
#include "PResourceManagers.h"

namespace {

// A squared distance, compared with the squared eye distance so no root is taken: 10000 is 100
// units.
constexpr float kShadowDistanceSq = 10000.0f;
// The fade-out runs for 0.1 s: Draw sets the fade to 10 × (0.1 − t), which goes from 1 to 0. At t
// = 0.05 the fade is 0.5.
constexpr float kFadeOutTime = 0.1f;
constexpr float kFadeInTime = 0.4f;
constexpr int32_t kShadowGroup = 120;

} // namespace

void CPPlayer::CreateShadow()
{
    dead = false;
    deathReported = false;
    if (const PlayerServices* services = Services().world.playerServices;
        services && services->loadDescription) {
        // The services' loader wins when it is filed, and its caller keeps that object, so the car
        // adopts nothing here.
        shadow = services->loadDescription("shadow.rdf", kShadowGroup);
    } else {
        // The car keeps the shadow the description loader made.
        PRdfLoader* models = Services().render.models;
        std::unique_ptr<CPGameObject> made = models ? models->Load("shadow.rdf", kShadowGroup) : nullptr;
        // The raw reference is taken before ownership moves, because `made` is empty after the
        // move.
        shadow = made.get();
        Adopt(std::move(made));
    }
    CPGameObject* object = player_detail::AsObject(shadow);
    // When no shadow could be loaded, set-up stops here and Draw skips the shadow, since it checks
    // shadow.IsValid.
    if (!object)
        return;
    auto* mesh = dynamic_cast<CPRenderObject*>(object->GetRenderObject());
    const CPCar* car = GetCar();
    // The shadow texture is applied only when both a mesh and a car simulation exist. Otherwise
    // the loaded material stays.
    if (mesh && car)
        if (PMaterialManager* materials = Services().render.materials)
            mesh->SetMaterial(materials->GetMaterial(kShadowGroup, "shadow.fx", {car->shadowTexture}));
    object->SetPhysicData(nullptr);
    object->SetVisible(true);
    object->SetScriptObject({});
    object->SetPassMark(true);
    // The drop shadow is drawn again by the planar shadow pass.
    object->SetShadowCaster(true);
    // The shadow is not static, because Draw reprojects its footprint under the car on each frame
    // it is near.
    if (auto* renderable = dynamic_cast<PRenderable*>(object->GetRenderObject()))
        renderable->SetStatic(false);
}

void CPPlayer::Draw(PRenderQueue* queue, CPCamera* camera)
{
    // Without a camera, or without a perspective main view, nothing is queued, but the fade below
    // still runs for the followed car.
    const CPPerspectiveCamera* view = camera ? camera->GetMainView().GetAs<CPPerspectiveCamera>() : nullptr;
    const PAxisBox& box = GetBounds();
    if (view && view->IsBoxVisible(box.minimum, box.maximum)) {
        if (queue)
            queue->AddObjectTree(this);
        const Vector3 d = view->eye - GetPositionRef();
        if (Vec3Dot(d, d) < kShadowDistanceSq && shadow.IsValid()) {
            ProjectFootprint(shadow, &GetWorldMatrix(), GetPhysicData(), Services().core.terrain);
            if (queue)
                queue->AddObjectTree(shadow);
        }
    }

    // Only the level's followed car drives the screen fade.
    if (player_level::FollowedCar(Services()) != this)
        return;
    PRender* render = Services().render.render;
    auto fade = [render](float value) {
        if (render)
            render->SetFade(value);
    };
    // The fade-in is tested before the fade-out, so the fade-out's last frame only arms it and the
    // fade-in starts next frame from a zeroed timer. The whole covering fade lasts 0.5 s.
    if (fadeIn) {
        fadeTimer += Services().core.clocks.frameTime;
        fade(2.5f * fadeTimer);
        if (fadeTimer >= kFadeInTime) {
            fadeIn = false;
            fadeOut = false;
            fade(1.0f);
        }
    }
    if (fadeOut) {
        fadeTimer += Services().core.clocks.frameTime;
        fade(10.0f * (kFadeOutTime - fadeTimer));
        if (fadeTimer >= kFadeOutTime) {
            fadeOut = false;
            fadeIn = true;
            fade(0.0f);
            fadeTimer = 0.0f;
        }
    }
}
