// Pak archives from arbitrary bytes: the check, the listing and every
// extraction. Asserts that an archive passing the check has every entry, and
// that extraction never writes anywhere but plain files inside its folder.
#include "engine.h"
#include "pak_api.h"
#include "pak_archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A folder of this process, removed when it ends.
struct Scratch {
    Scratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "fuzz-pak-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

const fs::path& scratch()
{
    static const Scratch s;
    return s.dir;
}

// Everything in the scratch folder is the archive, the output folder and the
// plain files directly inside it.
void checkNothingEscaped(const fs::path& root)
{
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto rel = fs::relative(e.path(), root);
        const bool archive = rel == "in.pak";
        const bool folder = rel == "out" && e.is_directory();
        const bool extracted = rel.parent_path() == "out" && e.is_regular_file() && !e.is_symlink();
        if (!archive && !folder && !extracted) {
            std::fprintf(stderr, "written outside the folder: %s\n", rel.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace engine;
    MemorySource source(data, size);
    PakReader reader(source);
    const uint32_t n = reader.count().value_or(0);
    const bool passes = reader.check();
    for (uint32_t k = 0; k < n && k < 64; ++k) {
        auto entry = reader.entry(k);
        if (passes && !entry)
            std::abort(); // a checked archive has every entry
        if (entry && entry->contentOffset + entry->contentSize > size)
            std::abort();
        if (entry)
            reader.find(entry->name);
    }

    const fs::path& root = scratch();
    fs::create_directories(root / "out");
    {
        std::ofstream out(root / "in.pak", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Engine e{EngineOptions{root}};
    api::xorCryptPassword(e, "fz");
    api::xorCryptCheck(e, "in.pak");
    api::xorCryptFileName(e, "in.pak", 0);
    api::xorCryptFileSize(e, "in.pak", 1);
    api::xorDecryptFile(e, "in.pak", 0, "out");
    api::xorDecryptFile(e, "in.pak", 1, "out");
    api::xorDecryptFileName(e, "in.pak", api::xorCryptFileName(e, "in.pak", 1), "out");
    api::xorDecryptRange(e, "in.pak", 0, 2, "out");
    if (n <= 64)
        api::xorDecryptAll(e, "in.pak", "out");
    loadPakEntry(e, "in.pak", 0);
    checkNothingEscaped(root);
    std::error_code ec;
    fs::remove_all(root / "out", ec);
    return 0;
}
