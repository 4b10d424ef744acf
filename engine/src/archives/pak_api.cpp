/*
 * Implements the archive exports over the PakState held in the Engine: the cipher password, the
 * paths queued for the next archive, and the last archive opened. Building works in two steps.
 * xorEncryptAdd and xorEncryptDir fill buildList, then xorEncryptStart writes every queued file
 * with the current password and empties the list. The listing and extraction exports go through
 * openArchive, which reuses the held PakFile while its file is unchanged, so stepping through
 * entries one call at a time does not reparse the offset table. loadPakEntry instead opens the
 * archive afresh and deciphers a single entry in memory.
 */
#include "pak_api.h"

#include "conventions.h"
#include "files.h"
#include "pak_archive.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace engine {

namespace {

// The index of the listing exports: 0 and below read entry 0.
std::optional<uint32_t> listingIndex(double k)
{
    // When toInt gives nothing, the caller returns its empty result without reading any entry.
    const auto i = toInt(k);
    if (!i)
        return std::nullopt;
    return static_cast<uint32_t>(std::max(*i, 0));
}

// collectDirectory: appends the regular files of `folder` (resolved as `dir`)
// to `out`, names in byte order, recursing into subfolders when asked. Folders
// reached through symbolic links are not entered, so a link loop cannot recurse
// forever.
void collectDirectory(const std::filesystem::path& dir, const std::string& folder, bool recursive,
                      std::vector<std::string>& out)
{
    std::error_code ec;
    // Errors arrive through ec instead of as exceptions, so a folder that cannot be opened simply
    // adds nothing.
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return;
    std::vector<std::filesystem::directory_entry> entries;
    // An error while stepping ends the listing early but keeps the entries already gathered.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name == "." || name == "..")
            continue;
        entries.push_back(*it);
    }
    // Sorting makes the result independent of the order the directory yields. Because std::string
    // compares by char value, "Z.txt" comes before "a.txt".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    for (const auto& entry : entries) {
        // The queued path is built from the folder name as given, not from dir, so it stays in the
        // caller's terms.
        const std::string path = folder + "/" + entry.path().filename().string();
        // symlink_status does not follow links, so a link to a folder is not treated as a
        // directory here. status below does follow links, so a link to a regular file is still
        // collected.
        if (entry.symlink_status(ec).type() == std::filesystem::file_type::directory) {
            if (recursive)
                collectDirectory(entry.path(), path, true, out);
        } else if (entry.status(ec).type() == std::filesystem::file_type::regular) {
            out.push_back(path);
        }
    }
}

// The archive at `archive`: the one held from the last export that read it
// while its file is unchanged, else opened anew; nothing when it cannot be
// opened. The caller keeps it for as long as it reads.
std::shared_ptr<const PakFile> openArchive(Engine& e, std::string_view archive)
{
    auto& held = e.state<PakState>().lastArchive;
    const std::string path = e.path(archive);
    // Reopens when nothing is held, when the held archive belongs to another path, or when its
    // file's identity changed. If opening fails, held becomes empty and the next call tries again.
    if (!held || held->path() != path || !held->unchanged())
        held = PakFile::open(path);
    // The returned shared pointer keeps the archive alive even if a later call replaces
    // lastArchive.
    return held;
}

} // namespace

std::optional<std::vector<uint8_t>> loadPakEntry(Engine& e, std::string_view archive, uint32_t k,
                                                 uint64_t maxBytes)
{
    auto file = InputFile::open(e.path(archive));
    if (!file)
        return std::nullopt;
    // locatePakEntry refuses entries with no content, so an empty entry also gives nothing here.
    auto entry = locatePakEntry(*file, k);
    // The size is checked before the buffer is allocated, so an oversized entry allocates and
    // reads nothing.
    if (!entry || entry->contentSize > maxBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(entry->contentSize));
    if (!file->readAt(entry->contentOffset, bytes.data(), bytes.size()))
        return std::nullopt;
    // Deciphers from content position 0, which is the same start copyCiphered uses when it
    // extracts an entry.
    e.state<PakState>().password.xorWithPassword(bytes.data(), bytes.size(), 0);
    return bytes;
}

namespace api {

double xorCryptPassword(Engine& e, std::string_view password)
{
    e.state<PakState>().password.setPassword(password);
    return 0;
}

double xorEncryptAdd(Engine& e, std::string_view path)
{
    // Paths are stored normalised but not deduplicated, so a path added twice is queued twice.
    e.state<PakState>().buildList.push_back(normalisePath(path));
    return 0;
}

double xorEncryptDir(Engine& e, std::string_view folder, double recursive)
{
    const std::string normal = normalisePath(folder);
    // The folder is resolved through e.path for the listing, while each collected name keeps the
    // normalised folder as its prefix.
    collectDirectory(e.path(normal), normal, toFlag(recursive), e.state<PakState>().buildList);
    return 0;
}

double xorEncryptClear(Engine& e)
{
    e.state<PakState>().buildList.clear();
    return 0;
}

double xorEncryptStart(Engine& e, std::string_view archive)
{
    auto& pak = e.state<PakState>();
    std::vector<PakSourceFile> files;
    files.reserve(pak.buildList.size());
    // Each entry is named after the last component of its path. Two files with the same name in
    // different folders therefore get the same entry name.
    for (const auto& p : pak.buildList)
        files.push_back({e.path(p), pakEntryName(p)});
    // The list is cleared before writing, whatever writePakArchive returns, so a failed build must
    // be queued again; the export returns 0 either way.
    pak.buildList.clear();
    writePakArchive(files, e.path(archive), pak.password);
    return 0;
}

double xorCryptSize(Engine& e, std::string_view archive)
{
    const auto pak = openArchive(e, archive);
    if (!pak)
        return 0;
    // An archive whose count cannot be read reports 0 entries, the same as one that cannot be
    // opened.
    return pak->reader().count().value_or(0);
}

std::string xorCryptFileName(Engine& e, std::string_view archive, double k)
{
    const auto index = listingIndex(k);
    const auto pak = openArchive(e, archive);
    if (!index || !pak)
        return {};
    // PakFile::entry remembers the last entry it read, so asking for the name and then the size of
    // the same k parses that entry once.
    auto entry = pak->entry(*index);
    return entry ? entry->name : std::string();
}

double xorCryptFileSize(Engine& e, std::string_view archive, double k)
{
    const auto index = listingIndex(k);
    const auto pak = openArchive(e, archive);
    if (!index || !pak)
        return 0;
    auto entry = pak->entry(*index);
    return entry ? static_cast<double>(entry->contentSize) : 0;
}

double xorCryptCheck(Engine& e, std::string_view archive)
{
    const auto pak = openArchive(e, archive);
    // An archive that cannot be opened counts as failing the check.
    return fromFlag(pak && pak->reader().check());
}

std::string xorDecryptFile(Engine& e, std::string_view archive, double k, std::string_view folder)
{
    const auto index = listingIndex(k);
    const auto pak = openArchive(e, archive);
    if (!index || !pak)
        return {};
    auto entry = pak->entry(*index);
    // Gives the entry's name only when extraction succeeded. An unsafe name or a failed write
    // gives an empty string.
    if (!entry || !extractPakEntry(pak->file(), *entry, e.path(folder), e.state<PakState>().password))
        return {};
    return entry->name;
}

double xorDecryptFileName(Engine& e, std::string_view archive, std::string_view name, std::string_view folder)
{
    const auto pak = openArchive(e, archive);
    if (!pak)
        return -1;
    // find stops at the first damaged entry, so a name stored after it is not found. On a match it
    // yields the index together with the entry.
    auto found = pak->reader().find(name);
    if (!found || !extractPakEntry(pak->file(), found->second, e.path(folder), e.state<PakState>().password))
        return -1;
    return found->first;
}

namespace {

// Writes entries first..last, or nothing at all when one of them is damaged
// or has a name that would leave the folder.
void extractRange(Engine& e, const PakFile& pak, uint32_t first, uint32_t last, std::string_view folder)
{
    std::vector<PakEntry> entries;
    // Every entry in the range is read and its name checked before any file is written, so one bad
    // entry leaves the folder untouched.
    for (uint32_t k = first; k <= last; ++k) {
        auto entry = pak.reader().entry(k);
        if (!entry || !isSafeFileName(entry->name))
            return;
        entries.push_back(std::move(*entry));
    }
    const std::string out = e.path(folder);
    for (const auto& entry : entries)
        extractPakEntry(pak.file(), entry, out, e.state<PakState>().password);
}

} // namespace

double xorDecryptRange(Engine& e, std::string_view archive, double first, double last,
                       std::string_view folder)
{
    const auto a = toInt(first);
    const auto b = toInt(last);
    // A negative first, or a first after last, returns at once. first 2 and last 5 cover four
    // entries.
    if (!a || !b || *a < 0 || *a > *b)
        return 0;
    const auto pak = openArchive(e, archive);
    if (!pak)
        return 0;
    const auto n = pak->reader().count().value_or(0);
    // last must be below the entry count: with 5 entries, last 4 is accepted, while last 5 returns
    // 0 without writing.
    if (static_cast<uint32_t>(*b) >= n)
        return 0;
    extractRange(e, *pak, static_cast<uint32_t>(*a), static_cast<uint32_t>(*b), folder);
    return 0;
}

double xorDecryptAll(Engine& e, std::string_view archive, std::string_view folder)
{
    const auto pak = openArchive(e, archive);
    if (!pak)
        return 0;
    const auto n = pak->reader().count().value_or(0);
    // An empty or unreadable archive extracts nothing. n - 1 is only formed when n > 0, so it
    // cannot wrap.
    if (n > 0)
        extractRange(e, *pak, 0, n - 1, folder);
    return 0;
}

} // namespace api
} // namespace engine
