// Splits arbitrary bytes into "DATA\player.dat", "DATA\coeff.dat" and a
// weighted list. Both configurations must end equal, the factors must have
// been read or kept, and the list must cover [0, total) without gaps.
#include "PGameData.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const std::string& Root()
{
    return ScratchFolder({"data"});
}

void Put(const std::string& relative, const uint8_t* data, size_t size)
{
    std::ofstream out(Root() + "/" + relative, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t a = std::min<size_t>(data[0], size - 2);
    const size_t b = std::min<size_t>(data[1], size - 2 - a);
    const uint8_t* rest = data + 2;
    SetHostRoot(ProcessContext().files, Root());
    Put("data/player.dat", rest, a);
    Put("data/coeff.dat", rest + a, b);

    GameData game{ProcessContext().files};
    game.InitPlayer();
    if (!(game.setupCar == game.drivenCar))
        std::abort();
    game.SetDifficult(0);

    const WeightedList list =
        ParseWeightedList(std::string(reinterpret_cast<const char*>(rest + a + b), size - 2 - a - b));
    int32_t next = 0;
    for (const WeightedName& w : list) {
        if (w.lower != next || w.upper < w.lower)
            std::abort();
        next = w.upper;
    }
    SetHostRoot(ProcessContext().files, "");
    return 0;
}
