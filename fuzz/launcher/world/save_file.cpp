// Reads arbitrary bytes as a save file. What parses must write back to bytes
// that read again to the same save, and a damaged file must leave the
// earlier save untouched and stop the cursor within its bytes.
#include "PSaveFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SaveFile save;
    save.profileName = "kept";
    ByteCursor in(data, size);
    if (!ReadSaveFile(in, save)) {
        if (save.profileName != "kept" || !save.playerName.empty())
            std::abort();
        if (in.Ok() || in.Position() > size)
            std::abort(); // a damaged file says where the check stopped
        return 0;
    }
    const std::vector<uint8_t> written = WriteSaveFile(save);
    if (written.size() > size)
        std::abort(); // a save never grows when written again
    SaveFile again;
    if (!ReadSaveFile(written, again) || WriteSaveFile(again) != written)
        std::abort();
    return 0;
}
