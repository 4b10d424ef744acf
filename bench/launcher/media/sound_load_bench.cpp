// Loading every demo sound into its buffer (open, walk the chunks, create,
// fill) against a plain fread of the same files, both from the page cache.
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PSoundManager.h"
#include "bench_folder.h"
#include "gamedata.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Writes every sound from gamedata::Sounds into a fresh folder, records their paths and total
// size, points the host root there and creates a DirectSound device; any failure aborts.
struct Fixture {
    Fixture()
    {
        root = MakeBenchFolder();
        const auto files = gamedata::Sounds();
        if (!gamedata::WriteFiles(root, files, nullptr))
            std::abort();
        for (const auto& f : files) {
            paths.push_back(root + "/" + f.path);
            // This total is the byte count both benchmarks report per iteration.
            bytes += f.bytes.size();
        }
        SetHostRoot(ProcessContext().files, root);
        if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK)
            std::abort();
    }
    // Releases the device, clears the host root and deletes the folder, with remove_all's error
    // ignored through ec.
    ~Fixture()
    {
        device->Release();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The fixture's own engine: it outlives the program's, whose end comes
    // first.
    ProcessState state;
    std::string root;
    std::vector<std::string> paths;
    size_t bytes = 0;
    // Created in the constructor and released in the destructor.
    IDirectSound* device = nullptr;
};

// The function-local static builds the fixture on first use only, shared by both benchmarks.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_LoadDemoSounds(benchmark::State& state)
{
    // The cache is created once, outside the timed loop, and reused by every iteration.
    CPSoundCache cache(Data().state.Context(), Data().state.Context(), Data().device);
    for (auto _ : state) {
        for (const auto& entry : gamedata::DemoSounds()) {
            // Get yields the raw object, or null when the load fails.
            CPObject* sound = cache.Load(entry.name, entry.mode, false).Get();
            if (!sound)
                state.SkipWithError("load failed");
            delete sound; // Release never deletes
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().bytes));
}

void BM_FreadDemoSounds(benchmark::State& state)
{
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        for (const std::string& path : Data().paths) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (!f)
                state.SkipWithError("open failed");
            // The size comes from seeking to the end; buffer is reused across files and
            // iterations, so resize only allocates when a file is larger than its capacity.
            std::fseek(f, 0, SEEK_END);
            buffer.resize(static_cast<size_t>(std::ftell(f)));
            std::fseek(f, 0, SEEK_SET);
            if (std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size())
                state.SkipWithError("read failed");
            std::fclose(f);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().bytes));
}

} // namespace

BENCHMARK(BM_LoadDemoSounds);
BENCHMARK(BM_FreadDemoSounds);
