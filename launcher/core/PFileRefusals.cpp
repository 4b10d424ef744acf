/*
 * Records, once per file, what the game's readers refused and which files they looked for and did
 * not find, keeping both in the `GameFiles` state handed to each call. Every refusal entry point
 * wraps its place (a line, a byte or nothing) as text and passes through `Refuse`. `Refuse` keys
 * the path lower-cased, so a second refusal of the same file in any letter case is dropped. It
 * escapes control characters in the stored name and prints the entry to standard error as it is
 * added. The missing list is kept the same way, and clearing the refusals clears it too.
 */
#include "PFileRefusals.h"

#include "PGameFiles.h"
#include "PHostPath.h"
#include "PStringUtil.h"

#include "crt_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

// Control characters of a name from a file or script are shown escaped.
std::string Printable(const std::string& text)
{
    // Each control byte becomes four visible characters: a tab (0x09) is written as \x09, and DEL
    // (0x7F) as \x7F. Bytes 0x80 and above pass through unchanged.
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            // Eight bytes hold the backslash, the x, two hex digits and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

void Refuse(GameFiles& files, const std::string& path, const std::string& reason, std::string where)
{
    // The lower-cased key makes "Data\A.TXT" and "data\a.txt" one file, while the listed name
    // keeps the case it was first given.
    std::string key = path;
    ToLower(key);
    // When the key is already present, the first reason and place stay and this refusal is neither
    // listed nor printed.
    if (!files.refusedPaths.insert(key).second)
        return;
    files.refusals.push_back({Printable(path), reason, std::move(where)});
    // The message is built from the stored entry, so standard error and the report list word it
    // the same way.
    std::fprintf(stderr, "refused file %s\n", DescribeRefusal(files.refusals.back()).c_str());
}

} // namespace

void RefuseFile(GameFiles& files, const std::string& path, const std::string& reason)
{
    Refuse(files, path, reason, {});
}

void RefuseFileAtLine(GameFiles& files, const std::string& path, const std::string& reason, size_t line)
{
    // A line of 0 leaves the place empty, which names the whole file.
    Refuse(files, path, reason, line > 0 ? "line " + std::to_string(line) : std::string());
}

void RefuseFileAt(GameFiles& files, const std::string& path, const std::string& reason, size_t byteOffset)
{
    Refuse(files, path, reason, "byte " + std::to_string(byteOffset));
}

void RefuseFileWhereStopped(GameFiles& files, const std::string& path, const std::string& kind,
                            const ByteCursor& in)
{
    // With no reader reason only the kind is listed. With both, kind K and reason R give "K: R".
    // An empty kind leaves the reason alone.
    if (!in.Reason())
        RefuseFileAt(files, path, kind, in.Position());
    else
        RefuseFileAt(files, path, kind.empty() ? std::string(in.Reason()) : kind + ": " + in.Reason(),
                     in.Position());
}

void RefuseFileWhereStopped(GameFiles& files, const std::string& path, const TextStop& stop)
{
    // A negative line is clamped to 0, so it is listed as the whole file.
    if (!stop.whole)
        RefuseFileAtLine(files, path, stop.why, static_cast<size_t>(std::max<int32_t>(stop.line, 0)));
}

void RefuseFileIfPresent(GameFiles& files, const std::string& path, const std::string& reason)
{
    const std::string host = HostPath(files, path);
    // Only paths that `NamesAFile` accepts are checked. When something there cannot be read, its
    // description replaces the caller's reason.
    if (const std::string why = NamesAFile(path) ? WhyNotReadable(host) : std::string(); !why.empty()) {
        Refuse(files, path, why, {});
        return;
    }
    // The error-code overload makes a failed check count as "not a regular file" instead of
    // throwing. A missing path is therefore never named.
    std::error_code ec;
    if (std::filesystem::is_regular_file(host, ec))
        Refuse(files, path, reason, {});
}

bool RefuseIfNotReadable(GameFiles& files, const std::string& path)
{
    if (!NamesAFile(path))
        return false;
    const std::string why = WhyNotReadable(HostPath(files, path));
    if (why.empty())
        return false;
    Refuse(files, path, why, {});
    return true;
}

bool RefuseZeroByte(GameFiles& files, const std::string& path, const void* data, size_t size)
{
    // A null buffer or a size of 0 is never refused. For the bytes "ab\0c" the zero is found at
    // offset 2, so the place is "byte 2".
    const void* zero = data && size ? std::memchr(data, 0, size) : nullptr;
    if (!zero)
        return false;
    RefuseFileAt(files, path, "a zero byte, which a text file does not hold",
                 static_cast<size_t>(static_cast<const char*>(zero) - static_cast<const char*>(data)));
    return true;
}

bool IsFileRefused(const GameFiles& files, const std::string& path)
{
    std::string key = path;
    ToLower(key);
    // Lower-cased exactly as `Refuse` keys it, so any letter case of a refused path matches.
    return files.refusedPaths.count(key) != 0;
}

const std::vector<FileRefusal>& FileRefusals(const GameFiles& files)
{
    return files.refusals;
}

void ClearFileRefusals(GameFiles& files)
{
    files.refusals.clear();
    files.refusedPaths.clear();
    // The missing-file list is emptied along with the refusals.
    ClearMissingFiles(files);
}

void NoteMissingFile(GameFiles& files, const std::string& path)
{
    std::error_code ec;
    // `symlink_status` does not follow links, so even a link to nothing counts as present and is
    // not noted as missing.
    if (std::filesystem::exists(std::filesystem::symlink_status(HostPath(files, path), ec)))
        return;
    std::string key = path;
    ToLower(key);
    // The first spelling of a path is the one listed, escaped like a refused name. Later looks in
    // any case add nothing.
    if (files.missingPaths.insert(key).second)
        files.missing.push_back(Printable(path));
}

const std::vector<std::string>& MissingFiles(const GameFiles& files)
{
    return files.missing;
}

void ClearMissingFiles(GameFiles& files)
{
    files.missing.clear();
    files.missingPaths.clear();
}

std::string DescribeRefusal(const FileRefusal& refusal)
{
    std::string text = refusal.path + ": " + refusal.reason;
    // An empty place gives just "path: reason", with no parentheses.
    if (!refusal.where.empty())
        text += " (" + refusal.where + ")";
    return text;
}
