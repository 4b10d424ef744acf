/*
 * Converts profile pairs to file bytes and back, and backs the ini calls on the engine's
 * ProfileStore: iniRead parses a whole file and merges it into the map, iniSet and iniGet work on
 * the map, and iniWrite serialises the map over the file. Both directions run one cipher position
 * through all keys and values, so they must advance it alike. A file that is there but fails to
 * load is remembered, and iniWrite keeps it under another name before writing over it.
 */
#include "profile_store.h"

#include "byte_io.h"
#include "files.h"
#include "pak_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

constexpr std::size_t kMaxField = 0xFFFF;

std::string profilePath(const ProfileStore& store)
{
    return "profile/" + store.name + ".pro";
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the file at `path` as "<path>.damaged" (then "<path>.damaged-2" and on
// while a name is taken by another file): a second name for the same file
// where the file system has them, a copy elsewhere. `kept` is the name, empty
// when nothing was there to keep.
bool keepDamagedFile(const std::string& path, std::string& kept)
{
    kept.clear();
    struct stat st {};
    // A missing file is nothing to keep: success with kept empty; any other stat failure is an
    // error.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    for (int n = 1; n <= 99; ++n) {
        kept = path + ".damaged" + (n > 1 ? "-" + std::to_string(n) : std::string());
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        struct stat other {};
        // The name is taken: if it is this very file (same device and inode), an earlier call kept
        // it; otherwise the next number is tried.
        if (errno == EEXIST) {
            if (::stat(kept.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                return true; // kept already
            continue;
        }
        // Only the errors of a file system that refuses the link lead to a copy; any other error
        // fails.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return false;
        // A copy must not land on a name some entry already holds, even a dangling link, hence
        // lstat.
        if (::lstat(kept.c_str(), &other) == 0)
            continue;
        auto bytes = readWholeFile(path, kMaxWholeReadBytes);
        auto out = AtomicFile::create(kept, AtomicFile::Target::NameOnly);
        return bytes && out && out->write(bytes->data(), bytes->size()) && out->commit(true);
    }
    errno = EEXIST;
    return false;
}

} // namespace

std::optional<ProfilePairs> parseProfile(std::span<const uint8_t> bytes, const PakCipher& cipher)
{
    ByteReader in(bytes);
    // Bytes after the last pair are not looked at.
    const uint32_t count = in.readBigEndian(2);
    ProfilePairs pairs;
    uint64_t position = 0;
    auto text = [&]() {
        const uint32_t n = in.readBigEndian(2);
        auto span = in.take(n);
        std::string s(span.begin(), span.end());
        // The position runs on across keys and values: for key "ab" and value "xyz", the key uses
        // password positions 0 and 1, the value 2 to 4, and the next key starts at 5.
        cipher.xorWithPassword(reinterpret_cast<uint8_t*>(s.data()), s.size(), position);
        position += s.size();
        return s;
    };
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        std::string key = text();
        std::string value = text();
        pairs.emplace_back(std::move(key), std::move(value));
    }
    if (!in.ok())
        return std::nullopt;
    return pairs;
}

std::optional<std::vector<uint8_t>> serialiseProfile(const std::map<std::string, std::string>& pairs,
                                                     const PakCipher& cipher)
{
    // Up to 65535 pairs fit the 2-byte count.
    if (pairs.size() > kMaxField)
        return std::nullopt;
    std::vector<uint8_t> out;
    writeBigEndian(out, static_cast<uint32_t>(pairs.size()), 2);
    uint64_t position = 0;
    auto text = [&](const std::string& s) {
        writeBigEndian(out, static_cast<uint32_t>(s.size()), 2);
        const std::size_t at = out.size();
        out.insert(out.end(), s.begin(), s.end());
        cipher.xorWithPassword(out.data() + at, s.size(), position);
        position += s.size();
    };
    // Pairs go out in map order, so the file lists them in key order.
    for (const auto& [key, value] : pairs) {
        if (key.size() > kMaxField || value.size() > kMaxField)
            return std::nullopt;
        text(key);
        text(value);
    }
    return out;
}

bool isValidProfileName(std::string_view name)
{
    // The empty name is allowed: "profile/.pro" stays in the folder.
    return name.empty() || isSafeFileName(name);
}

namespace api {

double iniSetName(Engine& e, std::string_view name)
{
    // A name that would leave the folder is ignored and the old name stays.
    if (isValidProfileName(name))
        e.state<ProfileStore>().name = name;
    return 0;
}

std::string iniGetName(Engine& e)
{
    return e.state<ProfileStore>().name;
}

double iniRead(Engine& e)
{
    auto& store = e.state<ProfileStore>();
    const std::string path = e.path(profilePath(store));
    auto bytes = readWholeFile(path, kMaxWholeReadBytes);
    // The whole file is parsed before anything is merged: a damaged file
    // changes nothing.
    auto pairs = bytes ? parseProfile(*bytes, e.state<PakState>().password) : std::nullopt;
    // Only a regular file that fails to read or parse is marked damaged; a missing file is just an
    // empty profile.
    if (!pairs) {
        if (isRegularFile(path))
            store.damagedFile = path;
        return 0;
    }
    // A good read clears the mark only for its own path; the name may have changed since the mark
    // was set.
    if (store.damagedFile == path)
        store.damagedFile.clear();
    // Values from the file replace in-memory values of the same key, keys only in memory stay, and
    // a key repeated in the file ends with its last value.
    for (auto& [key, value] : *pairs)
        store.pairs[std::move(key)] = std::move(value);
    return 0;
}

double iniWrite(Engine& e)
{
    auto& store = e.state<ProfileStore>();
    if (!isValidProfileName(store.name))
        return 0;
    auto bytes = serialiseProfile(store.pairs, e.state<PakState>().password);
    if (!bytes)
        return 0;
    ::mkdir(e.path("profile").c_str(), 0777);
    const std::string path = e.path(profilePath(store));
    if (!store.damagedFile.empty() && store.damagedFile == path) {
        std::string kept;
        // On failure the mark stays, so the next write again tries to keep the file before writing
        // over it.
        if (!keepDamagedFile(path, kept)) {
            std::fprintf(
                stderr,
                "engine: the profile %s did not load and cannot be kept aside (%s); it is not written\n",
                path.c_str(), std::strerror(errno));
            return -1;
        }
        // kept is empty when the file was gone by then.
        if (!kept.empty())
            std::fprintf(stderr, "engine: the profile %s did not load; it is kept as %s\n", path.c_str(),
                         kept.c_str());
        store.damagedFile.clear();
    }
    auto out = AtomicFile::create(path, AtomicFile::Target::FollowLinks);
    if (out && out->write(bytes->data(), bytes->size()) && out->commit(true))
        return 0;
    std::fprintf(stderr, "engine: cannot write the profile %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
}

double iniClose(Engine& e)
{
    e.state<ProfileStore>().pairs.clear();
    return 0;
}

double iniSet(Engine& e, std::string_view key, std::string_view value)
{
    // What the file's 2-byte fields cannot hold is refused here, so that a
    // later write never has to drop the whole profile.
    auto& pairs = e.state<ProfileStore>().pairs;
    if (key.size() > kMaxField || value.size() > kMaxField)
        return 0;
    auto it = pairs.find(std::string(key));
    if (it != pairs.end())
        it->second = value;
    else if (pairs.size() < kMaxField)
        pairs.emplace(key, value);
    return 0;
}

std::string iniGet(Engine& e, std::string_view key)
{
    const auto& pairs = e.state<ProfileStore>().pairs;
    auto it = pairs.find(std::string(key));
    // A missing key and an empty value both give the empty string.
    return it == pairs.end() ? std::string() : it->second;
}

} // namespace api
} // namespace engine
