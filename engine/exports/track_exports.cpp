// Choosing and loading a track, and the small map of a track.
#include "export.h"
#include "track_loading.h"

using namespace engine;

// Every export here forwards to the api function of the same name through numberExport, passing
// its own name via __func__.
ENGINE_API double setTempDir(const char* folder)
{
    return numberExport(__func__, [&](Engine& e) { return api::setTempDir(e, arg(folder)); });
}

// All four arguments, including the reversed flag and trafficLimit, arrive as doubles and are
// forwarded unconverted.
ENGINE_API double setTrackName(double track, double variant, double reversed, double trafficLimit)
{
    return numberExport(
        __func__, [&](Engine& e) { return api::setTrackName(e, track, variant, reversed, trafficLimit); });
}

ENGINE_API double setTrackLaps(double laps)
{
    return numberExport(__func__, [&](Engine& e) { return api::setTrackLaps(e, laps); });
}

// setCarFollow takes a slot as a double, while getCarFollow below takes nothing beyond the Engine.
ENGINE_API double setCarFollow(double slot)
{
    return numberExport(__func__, [&](Engine& e) { return api::setCarFollow(e, slot); });
}

ENGINE_API double getCarFollow()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarFollow(e); });
}

ENGINE_API double setCarPosition(double model, double driver)
{
    return numberExport(__func__, [&](Engine& e) { return api::setCarPosition(e, model, driver); });
}

// loadRaceTrack and loadMap take no arguments, so any track choice must already be held in the
// Engine.
ENGINE_API double loadRaceTrack()
{
    return numberExport(__func__, [&](Engine& e) { return api::loadRaceTrack(e); });
}

ENGINE_API double loadMap()
{
    return numberExport(__func__, [&](Engine& e) { return api::loadMap(e); });
}
