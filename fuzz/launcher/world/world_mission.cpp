// Reads arbitrary bytes as a mission description, with a level that places
// two sources. Every weighted list must cover [0, total) without gaps, and
// every source must sit at a place the level gave.
#include "PGameData.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

void CheckList(const WeightedList& list)
{
    int32_t next = 0;
    for (const WeightedName& w : list) {
        if (w.lower != next || w.upper < w.lower)
            std::abort();
        next = w.upper;
    }
}

const std::string& Root()
{
    return ScratchFolder({"data/levels"});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetHostRoot(ProcessContext().files, Root());
    {
        std::ofstream out(Root() + "/data/levels/fuzz", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const SourceMap level = {{"src_a", Vector3(1, 2, 3)}, {"src_b", Vector3(-4, 5, 6)}};
    GameData game{ProcessContext().files};
    game.LoadMissionInfo("fuzz", &level);
    for (const MissionInfo& m : game.missions) {
        CheckList(m.enemies);
        CheckList(m.bonuses);
    }
    for (const auto& [group, list] : game.sources) {
        for (const SourceInfo& s : list) {
            CheckList(s.names);
            if (!(s.position == level.at("src_a") || s.position == level.at("src_b")))
                std::abort();
        }
    }
    SetHostRoot(ProcessContext().files, "");
    return 0;
}
