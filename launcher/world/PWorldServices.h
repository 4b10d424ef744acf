#pragma once
// What the game world is handed: the core's values and objects (the
// settings, the clocks, the kernel, the command dispatcher, the running
// level), the renderer's parts (the render queue, the particles, the
// description loader), the world's own parts (the physics, the game data,
// the computer drivers), the media's (the sounds) and the interface's (the
// screens, which a level's lens flare joins). An object of the world keeps a
// copy from its construction and reads its parts through it; a part filed
// later (the game data, the physics world) is seen as it is filed.
#include "PCoreParts.h"
#include "PInterfaceParts.h"
#include "PMediaParts.h"
#include "PRenderParts.h"
#include "PWorldParts.h"

struct WorldServices {
    WorldServices(CoreParts& core_, RenderParts& render_, WorldParts& world_, MediaParts& media_,
                  InterfaceParts& ui_)
        : core(core_), render(render_), world(world_), media(media_), ui(ui_)
    {
    }

    const EngineSettings& Settings() const { return core.settings; }
    const EngineClocks& Clocks() const { return core.clocks; }

    CoreParts& core;
    RenderParts& render;
    WorldParts& world;
    MediaParts& media;
    InterfaceParts& ui;
};
