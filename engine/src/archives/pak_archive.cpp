/*
 * Reads and writes the pak layout. It starts with a 2-byte entry count and a 4-byte offset for
 * each entry after the first. The entries follow, each a 2-byte name length, the name and its
 * ciphered content. PakReader parses the count and offset table once over a ByteSource and derives
 * each entry's bounds from consecutive offsets. PakFile owns the open file, its reader and a stat
 * identity, so callers can reuse it until the file changes. Extraction and archive writing both
 * stream content through copyCiphered in 64 KiB chunks into an AtomicFile that is committed only
 * after every byte was copied.
 */
#include "pak_archive.h"

#include "byte_io.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sys/stat.h>

namespace engine {

namespace {

// The 2-byte number at `at` of the archive (the entry count, a name length);
// nothing when the archive ends before it.
std::optional<uint32_t> number16At(const ByteSource& archive, uint64_t at)
{
    std::array<uint8_t, 2> bytes{};
    if (!archive.readAt(at, bytes.data(), bytes.size()))
        return std::nullopt;
    return ByteReader(bytes).readBigEndian(2);
}

} // namespace

PakReader::PakReader(const ByteSource& archive) : archive_(archive)
{
    // Without a readable count the reader stays unusable, and entry, find and check all refuse.
    count_ = number16At(archive_, 0);
    if (!count_)
        return;
    const uint32_t n = *count_;
    if (n == 0) {
        tableOk_ = true;
        return;
    }
    // Entry 0 always starts at offset 0, so only n - 1 offsets are stored; 3 entries need 8 bytes,
    // read from byte 2.
    std::vector<uint8_t> table(4 * static_cast<std::size_t>(n - 1));
    if (!archive_.readAt(2, table.data(), table.size()))
        return;
    ByteReader in(table);
    offsets_.resize(n - 1);
    for (uint32_t& o : offsets_)
        o = in.readBigEndian(4);
    // tableOk_ stays false when the table is cut short, and entry then refuses every k.
    tableOk_ = in.ok();
}

uint64_t PakReader::offset(uint32_t k) const
{
    // Offsets count from the end of the table, at byte 4n - 2, which is where entry 0 begins.
    if (k == 0)
        return 0;
    if (k < *count_)
        return offsets_[k - 1];
    // A k equal to the count gives the end of the data, which is the file size minus the header.
    // With 3 entries and a 110-byte file the header is 10 bytes, so the end offset is 100.
    return archive_.size() - (4 * static_cast<uint64_t>(*count_) - 2);
}

bool PakReader::check() const
{
    if (!count_)
        return false;
    const uint64_t n = *count_;
    // An archive of no entries is its count alone: any byte after it is
    // one no entry accounts for.
    if (n == 0)
        return archive_.size() == 2;
    if (!tableOk_)
        return false;
    const uint64_t size = archive_.size();
    const uint64_t d = 4 * n - 2;
    for (uint32_t k = 1; k < n; ++k) {
        // Each offset must lie at least 3 bytes past the previous one, enough for a 2-byte name
        // length and one byte. The entry it starts must also have at least 3 bytes before the end
        // of the file.
        if (size < offset(k) + 4 * n + 1 || offset(k) < offset(k - 1) + 3)
            return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const auto len = number16At(archive_, d + offset(k));
        // Each name, with its 2-byte length, must fit before the next offset; for the last entry,
        // that next offset is the end of the data.
        if (!len || offset(k) + *len + 2 > offset(k + 1))
            return false;
    }
    return true;
}

std::optional<PakEntry> PakReader::entry(uint32_t k) const
{
    if (!count_ || !tableOk_ || k >= *count_)
        return std::nullopt;
    const uint64_t size = archive_.size();
    const uint64_t d = 4 * static_cast<uint64_t>(*count_) - 2;
    const uint64_t o = offset(k);
    const uint64_t e = offset(k + 1);
    // The entry must span at least its 2-byte name length and end inside the file before anything
    // is read.
    if (e < o || e - o < 2 || d + e > size)
        return std::nullopt;
    const auto len = number16At(archive_, d + o);
    // A name longer than the entry's room is refused, so contentSize below cannot underflow.
    if (!len || *len > e - o - 2)
        return std::nullopt;
    const uint64_t l = *len;
    PakEntry out;
    out.name.resize(static_cast<std::size_t>(l));
    if (!archive_.readAt(d + o + 2, out.name.data(), out.name.size()))
        return std::nullopt;
    out.contentOffset = d + o + 2 + l;
    // An entry at offset 20 ending at 50 with a 6-byte name has content starting 8 bytes in and 22
    // bytes long.
    out.contentSize = e - o - 2 - l;
    return out;
}

std::optional<std::pair<uint32_t, PakEntry>> PakReader::find(std::string_view name) const
{
    if (!count_)
        return std::nullopt;
    for (uint32_t k = 0; k < *count_; ++k) {
        // Scans from entry 0 and gives up at the first damaged entry without trying later ones.
        // With duplicate names, the lowest index wins.
        auto e = entry(k);
        if (!e)
            return std::nullopt;
        if (e->name == name)
            return std::make_pair(k, std::move(*e));
    }
    return std::nullopt;
}

// reader_ reads through file_, so file_ must be declared ahead of reader_ in the class for it to
// be initialised first.
PakFile::PakFile(std::string path, InputFile file, Identity identity)
    : path_(std::move(path)), file_(std::move(file)), reader_(file_), identity_(identity)
{
}

namespace {

PakFile::Identity identityFrom(const struct stat& st)
{
    // Device, inode, size and modification time together make the identity; a change to any of
    // them makes unchanged() false.
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace

std::unique_ptr<PakFile> PakFile::open(const std::string& path)
{
    auto file = InputFile::open(path);
    if (!file)
        return nullptr;
    struct stat st {};
    // The identity comes from the open descriptor, so it describes the file actually being read
    // even if the path is replaced meanwhile.
    if (::fstat(file->fd(), &st) != 0)
        return nullptr;
    return std::unique_ptr<PakFile>(new PakFile(path, std::move(*file), identityFrom(st)));
}

bool PakFile::unchanged() const
{
    struct stat st {};
    // Stats the path again, so a file that was replaced or removed reads as changed; a failing
    // stat also counts as changed.
    return ::stat(path_.c_str(), &st) == 0 && identityFrom(st) == identity_;
}

std::optional<PakEntry> PakFile::entry(uint32_t k) const
{
    // A one-entry cache keyed by index: repeating a k returns the saved copy, and failures are
    // never cached.
    if (last_ && last_->first == k)
        return last_->second;
    auto e = reader_.entry(k);
    if (e)
        last_.emplace(k, *e);
    return e;
}

std::optional<PakEntry> locatePakEntry(const ByteSource& archive, uint32_t k)
{
    // A fresh PakReader is built on every call, so the offset table is parsed each time.
    auto e = PakReader(archive).entry(k);
    if (!e || e->contentSize == 0)
        return std::nullopt;
    return e;
}

bool copyCiphered(AtomicFile& out, const ByteSource& input, uint64_t offset, uint64_t count,
                  const PakCipher& cipher)
{
    constexpr uint64_t kChunk = 65536;
    // The buffer holds at most 64 KiB. A count of 0 allocates nothing, writes nothing and returns
    // true.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
    uint64_t done = 0;
    while (done < count) {
        const auto n = static_cast<std::size_t>(std::min(count - done, kChunk));
        if (!input.readAt(offset + done, buffer.data(), n))
            return false;
        // The cipher is given done, the chunk's position within the content, so chunks after the
        // first are not treated as the start of the content.
        cipher.xorWithPassword(buffer.data(), n, done);
        if (!out.write(buffer.data(), n))
            return false;
        done += n;
    }
    return true;
}

bool extractPakEntry(const ByteSource& archive, const PakEntry& entry, std::string_view folder,
                     const PakCipher& cipher)
{
    // A name that isSafeFileName rejects is refused before any file is created.
    if (!isSafeFileName(entry.name))
        return false;
    // An empty folder means the current directory.
    std::string path = folder.empty() ? std::string(".") : std::string(folder);
    path += '/';
    path += entry.name;
    auto out = AtomicFile::create(path);
    if (!out)
        return false;
    // commit runs only after the whole content was copied; after a failed copy the file is not
    // committed.
    return copyCiphered(*out, archive, entry.contentOffset, entry.contentSize, cipher) && out->commit(false);
}

std::string pakEntryName(std::string_view path)
{
    // Both separators count, so "maps\a.trk" and "maps/a.trk" both give "a.trk".
    const auto sep = path.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool writePakArchive(const std::vector<PakSourceFile>& files, const std::string& archive,
                     const PakCipher& cipher)
{
    constexpr uint64_t kMaxField16 = 0xFFFF;
    constexpr uint64_t kMaxField32 = 0xFFFFFFFF;
    const std::size_t n = files.size();
    // The count is a 2-byte field, so more than 65535 files are refused.
    if (n > kMaxField16)
        return false;

    std::vector<uint64_t> sizes(n);
    std::vector<uint8_t> header;
    writeBigEndian(header, static_cast<uint32_t>(n), 2);
    uint64_t running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (files[i].name.size() > kMaxField16)
            return false;
        auto in = InputFile::open(files[i].path);
        if (!in)
            return false;
        // Entry 0 has no stored offset. Offset i is the total size of the entries before it, each
        // counted as content plus name plus 2. Two 10-byte files with 4-byte names give the second
        // entry offset 16.
        if (i > 0) {
            // The running total is checked before being narrowed to 4 bytes, and a total above
            // 0xFFFFFFFF refuses the whole archive.
            if (running > kMaxField32)
                return false;
            writeBigEndian(header, static_cast<uint32_t>(running), 4);
        }
        sizes[i] = in->size();
        running += sizes[i] + files[i].name.size() + 2;
    }

    // Nothing is created until every source has opened and every field fits.
    auto out = AtomicFile::create(archive, AtomicFile::Target::FollowLinks);
    if (!out || !out->write(header.data(), header.size()))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<uint8_t> head;
        writeBigEndian(head, static_cast<uint32_t>(files[i].name.size()), 2);
        head.insert(head.end(), files[i].name.begin(), files[i].name.end());
        if (!out->write(head.data(), head.size()))
            return false;
        // Exactly the size the offsets were computed from; a file that is gone
        // or shrank in between fails.
        auto in = InputFile::open(files[i].path);
        if (!in || !copyCiphered(*out, *in, 0, sizes[i], cipher))
            return false;
    }
    // Commits only after every entry was written; any earlier return leaves the output
    // uncommitted.
    return out->commit(false);
}

} // namespace engine
