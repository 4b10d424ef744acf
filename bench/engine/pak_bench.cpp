// Pak archive throughput: extracting and building a 100 MB archive against
// copying the same bytes with a plain read/write loop, and the cipher alone.
// The limit should be memory and disk bandwidth, not the cipher.
#include "engine.h"
#include "pak_api.h"
#include "pak_archive.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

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
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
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
