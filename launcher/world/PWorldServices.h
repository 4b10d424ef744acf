#pragma once
// What the game world is handed: the core's values and objects (the
// settings, the clocks, the kernel, the command dispatcher, the running
// level), the renderer's parts (the render queue, the particles, the
// description loader), the world's own parts (the physics, the game data,
// the computer drivers) and the media's (the sounds). An object of the world
// keeps a copy from its construction and reads its parts through it; a part
// filed later (the game data, the physics world) is seen as it is filed.
#include "PLauncherContext.h"

#include <concepts>

struct WorldServices {
    WorldServices(CoreParts& core_, RenderParts& render_, WorldParts& world_, MediaParts& media_)
        : core(core_), render(render_), world(world_), media(media_)
    {
    }
    // Anything that holds all four (the launcher's context) is taken as it is.
    template <class Parts>
    requires std::derived_from<Parts, CoreParts> && std::derived_from<Parts, RenderParts> &&
        std::derived_from<Parts, WorldParts> && std::derived_from<Parts, MediaParts>
        WorldServices(Parts& parts) // NOLINT(google-explicit-constructor): a context is a world's services
        : core(parts), render(parts), world(parts), media(parts)
    {
    }

    const EngineSettings& Settings() const { return core.settings; }
    const EngineClocks& Clocks() const { return core.clocks; }

    CoreParts& core;
    RenderParts& render;
    WorldParts& world;
    MediaParts& media;
};
