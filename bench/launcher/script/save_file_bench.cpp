// A save of ten level records of 2,000 ghost samples each: encoded, written,
// read back and decoded, against fwrite and fread of the same bytes. A third
// run goes through SaveGame and LoadGame, whose writer replaces the file
// through a flushed temporary file; the last two give the encoding and the
// decoding alone.
#include "PGameData.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PSaveFile.h"
#include "PScriptArgs.h"
#include "PScriptSaveFunctions.h"
#include "PScriptState.h"
#include "bench_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A single Fixture, built on first use through Data(), serves all five benchmarks. It fills a
// SaveFile, keeps that save's encoded bytes for the byte counters and the in-memory decode, points
// the host root at a fresh bench folder, and provides game data and a script state inside a
// ProcessState. The plain run and the encoded run go through WriteFile and ReadFile. WriteFile
// aborts on a failed open or short write and ReadFile on a failed open or short read, so a failed
// I/O can never pass as a timing. SaveGame and LoadGame reach the game data through the script
// state's context, so the fixture copies the level records into it first.
constexpr size_t kSamples = 2000;

struct Fixture {
    Fixture()
    {
        root = MakeBenchFolder();
        save.profileName = "Anna";
        save.playerName = "Ann";
        for (size_t level = 0; level < SaveFile::kLevels; ++level) {
            LevelTimeRecord& r = save.levels[level];
            // Each level gets its own best time (level 3 gets 63.0), so the records are not
            // identical.
            r.bestTime = 60.0f + static_cast<float>(level);
            r.reserved = 4;
            r.carModel = "buggy";
            r.ghost.resize(kSamples);
            // Sample values follow i: sample 120 holds 120, 60 and 2 in its first, second and last
            // fields.
            for (size_t i = 0; i < kSamples; ++i)
                r.ghost[i] = {float(i), float(i) * 0.5f, 1, 0, 0, 0.7f, 0.7f, float(i) / 60.0f};
        }
        // Encoded once here; every benchmark counts this size in SetBytesProcessed, and the
        // in-memory decode reads these bytes.
        bytes = WriteSaveFile(save);
        // File access now resolves under the bench folder, and the destructor resets it before
        // removing the folder.
        SetHostRoot(ProcessContext().files, root);
        data = ProvideGameData(*process, StatePart::kGameData, process->Context(), process->Context(),
                               std::make_unique<GameData>(ProcessContext().files));
        for (size_t level = 0; level < SaveFile::kLevels; ++level)
            data->levelTimes[level] = save.levels[level];
        // The save functions find the game data in the state's context.
        scripts = std::make_unique<ScriptState>(process->Context());
        // A fixed local time source means SaveGame's result does not depend on the wall clock.
        scripts->SetLocalTimeSource([] { return SaveTime{2026, 12, 1, 14, 12, 0, 0, 5}; });
        L = scripts->State();
    }
    ~Fixture()
    {
        // The folder is removed only after both states are gone, and the error_code overload keeps
        // a failed removal from throwing out of the destructor.
        scripts.reset();
        process.reset();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Made first, so that it goes after the script state.
    std::unique_ptr<ProcessState> process = std::make_unique<ProcessState>();
    std::string root;
    SaveFile save;
    std::vector<uint8_t> bytes;
    // The GameData was moved into ProvideGameData along with the process state, so this pointer
    // does not own it.
    GameData* data = nullptr;
    std::unique_ptr<ScriptState> scripts;
    lua_State* L = nullptr;
};

// A function-local static builds the fixture on the first benchmark that runs and keeps it until
// the program exits.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        std::abort();
    std::fseek(f, 0, SEEK_END);
    // ftell's result sizes the buffer; an empty file gives an empty vector and a zero-byte fread,
    // which still matches.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    return bytes;
}

void BM_PlainBytesWrittenAndRead(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string path = f.root + "/plain.bin";
    for (auto _ : state) {
        WriteFile(path, f.bytes);
        benchmark::DoNotOptimize(ReadFile(path));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_PlainBytesWrittenAndRead);

void BM_SaveEncodedWrittenReadDecoded(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string path = f.root + "/save.bin";
    // One SaveFile is reused for every decode, so each iteration overwrites the previous result.
    SaveFile back;
    for (auto _ : state) {
        // Unlike the plain run, which writes the fixture's prepared bytes, this run encodes inside
        // the timed loop.
        WriteFile(path, WriteSaveFile(f.save));
        if (!ReadSaveFile(ReadFile(path), back))
            std::abort();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_SaveEncodedWrittenReadDecoded);

void BM_SaveGameThenLoadGame(benchmark::State& state)
{
    Fixture& f = Data();
    // The slot is set once, before timing; LoadGame is handed the name save0.sav on the Lua stack.
    f.data->saveSlot = 0;
    for (auto _ : state) {
        // Clearing the stack each iteration keeps values left by the previous calls from piling up
        // or being read as arguments.
        lua_settop(f.L, 0);
        script::SaveGame(f.L);
        lua_pushstring(f.L, "save0.sav");
        script::LoadGame(f.L);
        // If a load left the last level's ghost short, the run aborts rather than report a fast
        // time.
        if (f.data->levelTimes[9].ghost.size() != kSamples)
            std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_SaveGameThenLoadGame);

} // namespace

namespace {

void BM_SaveEncodedInMemory(benchmark::State& state)
{
    Fixture& f = Data();
    // The returned vector is built each time, so its allocation is part of what is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteSaveFile(f.save));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_SaveEncodedInMemory);

void BM_SaveDecodedInMemory(benchmark::State& state)
{
    Fixture& f = Data();
    SaveFile back;
    for (auto _ : state) {
        // Decodes the fixture's prepared bytes, with no file involved.
        if (!ReadSaveFile(f.bytes, back))
            std::abort();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_SaveDecodedInMemory);

} // namespace
