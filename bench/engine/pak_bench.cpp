// Pak archive throughput: extracting and building a 100 MB archive against
// copying the same bytes with a plain read/write loop, and the cipher alone.
// The limit should be memory and disk bandwidth, not the cipher.
// Listing an archive of 65,535 entries through the exports, entry by entry,
// against reading that archive once: the held table keeps listing linear, a
// few times the single pass (the check that the file is unchanged costs a
// system call per export).
#include "engine.h"
#include "pak_api.h"
#include "pak_archive.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytes = 100 * 1024 * 1024;
const char* const kPassword = "a password of 29 characters!!";

// A scratch folder holding data/payload.bin (100 MB) and game.pak built from
// it, made once and removed at exit.
struct Fixture {
    Fixture()
    {
        std::string tmpl = (fs::temp_directory_path() / "pak-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "out");
        std::vector<uint64_t> block(1 << 17);
        std::mt19937_64 rng(1);
        std::ofstream out(dir / "data/payload.bin", std::ios::binary);
        for (std::size_t written = 0; written < kBytes; written += block.size() * 8) {
            for (auto& w : block)
                w = rng();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
        out.close();
        engine::Engine e{engine::EngineOptions{dir}};
        engine::api::xorCryptPassword(e, kPassword);
        engine::api::xorEncryptAdd(e, "data/payload.bin");
        engine::api::xorEncryptStart(e, "game.pak");
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_ExtractArchive(benchmark::State& state)
{
    Fixture& f = fixture();
    engine::Engine e{engine::EngineOptions{f.dir}};
    engine::api::xorCryptPassword(e, kPassword);
    for (auto _ : state)
        engine::api::xorDecryptAll(e, "game.pak", "out");
    if (fs::file_size(f.dir / "out/payload.bin") != kBytes)
        state.SkipWithError("extraction failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildArchive(benchmark::State& state)
{
    Fixture& f = fixture();
    engine::Engine e{engine::EngineOptions{f.dir}};
    engine::api::xorCryptPassword(e, kPassword);
    for (auto _ : state) {
        engine::api::xorEncryptAdd(e, "data/payload.bin");
        engine::api::xorEncryptStart(e, "out/built.pak");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BuildArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied with a plain read/write loop of 64 KiB.
void BM_PlainCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string from = (f.dir / "game.pak").string();
    const std::string to = (f.dir / "out/copy.bin").string();
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        int in = ::open(from.c_str(), O_RDONLY);
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
                state.SkipWithError("write failed");
        }
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cipher alone over a 64 KiB chunk, against a byte-at-a-time loop.
void BM_Cipher(benchmark::State& state)
{
    engine::PakCipher cipher;
    cipher.setPassword(kPassword);
    std::vector<uint8_t> chunk(65536, 0x5a);
    uint64_t position = 0;
    for (auto _ : state) {
        cipher.xorWithPassword(chunk.data(), chunk.size(), position);
        position += chunk.size();
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_Cipher);

void BM_CipherBytewise(benchmark::State& state)
{
    const std::string password = kPassword;
    std::vector<uint8_t> chunk(65536, 0x5a);
    uint64_t position = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] ^= static_cast<uint8_t>(password[(position + i) % password.size()]);
        position += chunk.size();
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_CipherBytewise);

} // namespace

namespace {

// An archive of the most entries the format holds, names "e00000" onward and
// one byte of contents each, built once in a scratch folder.
constexpr uint32_t kManyEntries = 65535;

struct ManyFixture {
    ManyFixture()
    {
        std::string tmpl = (fs::temp_directory_path() / "pak-list-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        std::ofstream(dir / "one.bin", std::ios::binary) << 'x';
        std::vector<engine::PakSourceFile> files;
        for (uint32_t k = 0; k < kManyEntries; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "e%05u", k);
            files.push_back({(dir / "one.bin").string(), name});
        }
        engine::PakCipher cipher;
        cipher.setPassword(kPassword);
        if (!engine::writePakArchive(files, (dir / "many.pak").string(), cipher))
            std::abort();
    }
    ~ManyFixture()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

ManyFixture& manyFixture()
{
    static ManyFixture f;
    return f;
}

// Listing through the exports as a host does: the count, then the name and
// the size of every entry.
void BM_ListArchive(benchmark::State& state)
{
    ManyFixture& f = manyFixture();
    engine::Engine e{engine::EngineOptions{f.dir}};
    uint64_t total = 0;
    for (auto _ : state) {
        const auto n = static_cast<uint32_t>(engine::api::xorCryptSize(e, "many.pak"));
        for (uint32_t k = 0; k < n; ++k) {
            total += engine::api::xorCryptFileName(e, "many.pak", k).size();
            total += static_cast<uint64_t>(engine::api::xorCryptFileSize(e, "many.pak", k));
        }
    }
    if (total != static_cast<uint64_t>(state.iterations()) * kManyEntries * 7)
        state.SkipWithError("listing failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyEntries));
}
BENCHMARK(BM_ListArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the archive read once, as a listing must at least read it:
// opened once, its table and then every entry's name and size.
void BM_ReadArchiveOnce(benchmark::State& state)
{
    ManyFixture& f = manyFixture();
    const std::string path = (f.dir / "many.pak").string();
    uint64_t total = 0;
    for (auto _ : state) {
        const auto file = engine::InputFile::open(path);
        if (!file)
            state.SkipWithError("open failed");
        const engine::PakReader reader(*file);
        const uint32_t n = reader.count().value_or(0);
        for (uint32_t k = 0; k < n; ++k) {
            const auto entry = reader.entry(k);
            total += entry ? entry->name.size() + entry->contentSize : 0;
        }
    }
    if (total != static_cast<uint64_t>(state.iterations()) * kManyEntries * 7)
        state.SkipWithError("reading failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyEntries));
}
BENCHMARK(BM_ReadArchiveOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
