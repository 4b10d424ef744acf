// Reads arbitrary bytes as the shop's catalogues: a refused file names its
// line (none for a text of no section) and leaves the catalogues as they were; a file read whole holds only
// items with their catalogue's count of numbers, and presets of their items.
#include "PGameFiles.h"
#include "PShopFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameFiles files;
    GameData game{files};
    ItemRecord earlier;
    earlier.cost = 7;
    game.weapons.Add("earlier", earlier);
    game.carPresets.resize(1);
    TextStop stop;
    if (!ParseShopFile(reinterpret_cast<const char*>(data), size, game, stop)) {
        // Only a text of no section is refused whole, at no line.
        if (stop.whole || (stop.line == 0) != (stop.why.rfind("no section", 0) == 0) || stop.why.empty() ||
            !game.weapons.Find("earlier") || game.weapons.order.size() != 1 || game.carPresets.size() != 1)
            std::abort();
        return 0;
    }
    const std::pair<const Catalogue*, const char*> catalogues[] = {
        {&game.weapons, ItemLayout::kWeapon},
        {&game.mines, ItemLayout::kMine},
        {&game.superWeapons, ItemLayout::kSuperWeapon},
        {&game.bumpers, ItemLayout::kPart},
        {&game.equipment, ItemLayout::kPart},
        {&game.armour, ItemLayout::kPart},
        {&game.engines, ItemLayout::kEngine}};
    for (const auto& [catalogue, layout] : catalogues)
        for (const auto& [name, item] : catalogue->order)
            if (name.empty() || item.numbers.size() != std::strlen(layout))
                std::abort();
    // Every item a preset names is in the catalogues.
    for (const CarInfo& car : game.carPresets)
        for (const std::string* name : {&car.weapon[0], &car.engine, &car.mine, &car.superWeapon})
            if (!name->empty() && !game.weapons.Find(*name) && !game.engines.Find(*name) &&
                !game.mines.Find(*name) && !game.superWeapons.Find(*name))
                std::abort();
    return 0;
}
