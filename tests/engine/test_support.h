/*
 * Gives the engine tests a scratch folder removed with its owner, file reads and writes in byte
 * vectors, a lenient hex parser for fixtures, and a handle on the built engine library. TempDir
 * and EngineLibrary each own one resource and cannot be copied, so the folder is removed and the
 * library closed once, when the owner leaves scope. Each call into the library looks its export up
 * by name again.
 */
#pragma once
// Small helpers shared by the engine tests: a scratch folder, whole-file
// reads and writes, hex fixtures, and the built library loaded as a host
// loads it.
#include "built_path.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir()
    {
        // mkdtemp replaces the trailing six X's in place with a unique name and creates the
        // folder, so the template must be a writable buffer ending in them.
        std::string tmpl = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // Only joins the name onto the folder path, so `dir / "a.bin"` names a file inside it; nothing
    // is created.
    std::string operator/(std::string_view rel) const { return (path_ / rel).string(); }

  private:
    fs::path path_;
};

inline std::vector<uint8_t> bytesOf(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// "00 02 61" → {0x00, 0x02, 0x61}; blanks are ignored.
inline std::vector<uint8_t> hexBytes(std::string_view hex)
{
    std::vector<uint8_t> out;
    // Holds the first digit of a pair until its partner comes, -1 when none is pending; an odd
    // last digit is dropped, so "12 3" gives {0x12}.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    // Missing parent folders are made first; trunc discards any earlier contents.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const fs::path& p, std::string_view text)
{
    writeFile(p, bytesOf(text));
}

inline std::vector<uint8_t> readFile(const fs::path& p)
{
    // Opening at the end lets tellg give the size; a file that cannot be opened reads as empty.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Every path under `root`, relative to it, sorted.
inline std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> out;
    // Folders are listed as well as files; a missing root makes the iterator throw.
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// libengine.so, loaded with dlopen; exports are called by name.
class EngineLibrary {
  public:
    EngineLibrary()
    {
        // RTLD_NOW resolves every symbol at load, so an unresolved reference fails here rather
        // than at the first call.
        handle_ = dlopen(testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(dlerror());
    }
    ~EngineLibrary() { dlclose(handle_); }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    void* symbol(const char* name) const { return dlsym(handle_, name); }

    template <class R, class... A> R call(const char* name, A... args) const
    {
        // The pointer type comes from the deduced argument types, so arguments must match the
        // export's parameters exactly; a literal 1 passed where it takes a double is passed as an
        // int.
        auto* fn = reinterpret_cast<R (*)(A...)>(symbol(name));
        if (!fn)
            throw std::runtime_error(std::string("missing export ") + name);
        return fn(args...);
    }
    template <class... A> double number(const char* name, A... args) const
    {
        return call<double>(name, args...);
    }
    // The text result, copied before the next call.
    template <class... A> std::string text(const char* name, A... args) const
    {
        return call<const char*>(name, args...);
    }

  private:
    void* handle_ = nullptr;
};

} // namespace enginetest
