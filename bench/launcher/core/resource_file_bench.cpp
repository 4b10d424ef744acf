// Loading a 10 MB pack entry (open, seek, one read, unscramble) against a
// plain fread of a 10 MB file into a fresh buffer, both from the page cache.
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PPackRegistry.h"
#include "PPackWriter.h"
#include "PResourceFile.h"
#include "bench_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// 10 << 20 is 10,485,760 bytes.
constexpr size_t kSize = 10u << 20;

// Builds the data once: the same bytes as a plain file and as the single entry of a pack, then
// points the host root at the folder and registers the pack; any failure aborts, since both
// benchmarks would then measure nothing.
struct Fixture {
    Fixture()
    {
        root = MakeBenchFolder();
        std::vector<uint8_t> bytes(kSize);
        for (size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<uint8_t>(i * 31);
        Write(root + "/plain.bin", bytes);
        PackWriter writer;
        writer.Add("big.bin", bytes);
        std::vector<uint8_t> archive;
        writer.Build(archive);
        Write(root + "/big.pak", archive);
        SetHostRoot(ProcessContext().files, root);
        // Clearing first leaves big.pak as the only registered pack.
        PackRegistry::Clear(ProcessContext().files);
        if (PackRegistry::Register(ProcessContext().files, "big.pak") != PD_S_OK)
            std::abort();
    }
    // Undoes the constructor's steps: unregisters packs, clears the host root and deletes the
    // folder, with remove_all's error ignored through ec.
    ~Fixture()
    {
        PackRegistry::Clear(ProcessContext().files);
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
    }
    std::string root;
};

// The function-local static builds the fixture on first use only, so both benchmarks share one
// folder and one registered pack.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_LoadPackEntry(benchmark::State& state)
{
    Data();
    for (auto _ : state) {
        // The name differs in case from the entry added as big.bin; the run is marked failed
        // unless the lookup finds it and returns all 10,485,760 bytes.
        CPResourceFile file(ProcessContext().files, "Big.bin", false);
        if (file.Load() != PD_S_OK || file.GetSize() != kSize)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_PlainFread(benchmark::State& state)
{
    const std::string path = Data().root + "/plain.bin";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        // The buffer is left uninitialised, so the timing does not include filling 10 MB before
        // the read.
        auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kSize);
        if (!f || std::fread(buffer.get(), 1, kSize, f) != kSize)
            state.SkipWithError("fread failed");
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

} // namespace

BENCHMARK(BM_LoadPackEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);
