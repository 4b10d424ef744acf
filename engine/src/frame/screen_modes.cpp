/*
 * Walks the display modes through one heap DEVMODEW. scrresInit creates and rewinds it,
 * scrresRetrieveNext fills it with the next mode, and the getters read it. Each getter answers 0
 * before the first scrresInit.
 */
#include "screen_modes.h"

namespace engine::api {

double scrresInit(Engine& e)
{
    auto& modes = e.state<ScreenModes>();
    modes.index = 0;
    // A second init keeps the existing record and only rewinds the index.
    if (!modes.record) {
        modes.record = std::make_unique<DEVMODEW>();
        modes.record->dmSize = sizeof(DEVMODEW);
        modes.record->dmDriverExtra = 0;
    }
    return 1;
}

double scrresRetrieveNext(Engine& e)
{
    // Before the first scrresInit there is no record to fill.
    auto& modes = e.state<ScreenModes>();
    if (!modes.record)
        return 0;
    // A null device name means the current display device.
    const BOOL ok = EnumDisplaySettingsW(nullptr, modes.index, modes.record.get());
    ++modes.index;
    // Once the modes run out the index goes back to 0, so the next call starts again at the first
    // mode.
    if (!ok) {
        modes.index = 0;
        return 0;
    }
    return 1;
}

namespace {

template <class Field> double field(Engine& e, Field f)
{
    const auto& record = e.state<ScreenModes>().record;
    return record ? static_cast<double>(f(*record)) : 0;
}

} // namespace

double scrresGetWidth(Engine& e)
{
    return field(e, [](const DEVMODEW& m) { return m.dmPelsWidth; });
}

double scrresGetHeight(Engine& e)
{
    return field(e, [](const DEVMODEW& m) { return m.dmPelsHeight; });
}

double scrresGetDepth(Engine& e)
{
    return field(e, [](const DEVMODEW& m) { return m.dmBitsPerPel; });
}

double scrresGetFreq(Engine& e)
{
    return field(e, [](const DEVMODEW& m) { return m.dmDisplayFrequency; });
}

} // namespace engine::api
