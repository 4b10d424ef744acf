// The wave file reader over arbitrary bytes, read from memory as a resource:
// it opens them or refuses them, and an open file never gives more data
// than its "data" chunk claims nor a format larger than its fmt chunk, and
// claims no more data than a few times the file's size.
#include "NSound.h"
#include "PLauncherContext.h"
#include "dsound_standin.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dsound_standin::Reset();
    dsound_standin::AddResource("fuzz.wav", "WAVE", {data, size});
    CPWaveFile wave;
    if (FAILED(wave.Open(ProcessContext().files, "fuzz.wav", nullptr, CPWaveFile::kRead)))
        return 0;
    const WAVEFORMATEX* format = wave.GetFormat();
    if (!format || sizeof(WAVEFORMATEX) + format->cbSize > size)
        std::abort();
    // Short data is padded, within proportion to the file.
    if (uint64_t{wave.GetSize()} > uint64_t{CPWaveFile::kMaxClaimPerFileByte} * size)
        std::abort();
    std::vector<BYTE> out(4096);
    uint64_t total = 0;
    for (uint64_t pass = 0; pass < 2; ++pass) {
        DWORD read = 0;
        do {
            if (FAILED(wave.Read(out.data(), static_cast<DWORD>(out.size()), &read)))
                std::abort();
            total += read;
        } while (read > 0);
        if (total > uint64_t{wave.GetSize()} * (pass + 1) || total > size * (pass + 1))
            std::abort();
        wave.ResetFile();
    }
    return 0;
}
