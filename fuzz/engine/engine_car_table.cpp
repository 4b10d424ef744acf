// Car model tables from arbitrary bytes: complete models only, in file order.
#include "car_models.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace engine;
    const CarTable table = parseCarTable({data, size});
    // The declared model count is the big-endian 16-bit number in the first two bytes; bytes 0x01
    // 0x02 declare 258.
    const uint32_t declared = size >= 2 ? (uint32_t(data[0]) << 8 | data[1]) : 0;
    // A table may stop short of the declared count but never exceed it, and a complete one matches
    // it.
    if (table.models.size() > declared || (table.complete && table.models.size() != declared))
        std::abort();
    Engine e;
    auto& world = e.state<RaceWorld>();
    for (const auto& m : table.models)
        addCarModel(world, m);
    for (const auto& m : world.carModels) {
        if (!std::isfinite(m.turnAngle) || !std::isfinite(m.topSpeedDrive) || m.engineSound > 0xFFFF)
            std::abort();
    }
    return 0;
}
