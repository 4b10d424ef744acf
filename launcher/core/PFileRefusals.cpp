#include "PFileRefusals.h"

#include "PCoreParts.h"
#include "PCurrentParts.h"

#include "PHostPath.h"
#include "PStringUtil.h"

#include "crt_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

struct Refusals {
    std::vector<FileRefusal> list;
    std::set<std::string> named; // lower-cased paths
    std::vector<std::string> missing;
    std::set<std::string> missingNamed; // lower-cased paths
};

// The current process state's refusals.
Refusals& R()
{
    return CurrentCoreParts().Record<Refusals>();
}

// Control characters of a name from a file or script are shown escaped.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

void Refuse(const std::string& path, const std::string& reason, std::string where)
{
    std::string key = path;
    ToLower(key);
    if (!R().named.insert(key).second)
        return;
    R().list.push_back({Printable(path), reason, std::move(where)});
    std::fprintf(stderr, "refused file %s\n", DescribeRefusal(R().list.back()).c_str());
}

} // namespace

void RefuseFile(const std::string& path, const std::string& reason)
{
    Refuse(path, reason, {});
}

void RefuseFileAtLine(const std::string& path, const std::string& reason, size_t line)
{
    Refuse(path, reason, line > 0 ? "line " + std::to_string(line) : std::string());
}

void RefuseFileAt(const std::string& path, const std::string& reason, size_t byteOffset)
{
    Refuse(path, reason, "byte " + std::to_string(byteOffset));
}

void RefuseFileWhereStopped(const std::string& path, const std::string& kind, const ByteCursor& in)
{
    if (!in.Reason())
        RefuseFileAt(path, kind, in.Position());
    else
        RefuseFileAt(path, kind.empty() ? std::string(in.Reason()) : kind + ": " + in.Reason(),
                     in.Position());
}

void RefuseFileWhereStopped(const std::string& path, const TextStop& stop)
{
    if (!stop.whole)
        RefuseFileAtLine(path, stop.why, static_cast<size_t>(std::max<int32_t>(stop.line, 0)));
}

void RefuseFileIfPresent(const std::string& path, const std::string& reason)
{
    const std::string host = HostPath(path);
    if (const std::string why = NamesAFile(path) ? WhyNotReadable(host) : std::string(); !why.empty()) {
        Refuse(path, why, {});
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(host, ec))
        Refuse(path, reason, {});
}

bool RefuseIfNotReadable(const std::string& path)
{
    if (!NamesAFile(path))
        return false;
    const std::string why = WhyNotReadable(HostPath(path));
    if (why.empty())
        return false;
    Refuse(path, why, {});
    return true;
}

bool RefuseZeroByte(const std::string& path, const void* data, size_t size)
{
    const void* zero = data && size ? std::memchr(data, 0, size) : nullptr;
    if (!zero)
        return false;
    RefuseFileAt(path, "a zero byte, which a text file does not hold",
                 static_cast<size_t>(static_cast<const char*>(zero) - static_cast<const char*>(data)));
    return true;
}

bool IsFileRefused(const std::string& path)
{
    std::string key = path;
    ToLower(key);
    return R().named.count(key) != 0;
}

const std::vector<FileRefusal>& FileRefusals()
{
    return R().list;
}

void ClearFileRefusals()
{
    R().list.clear();
    R().named.clear();
    ClearMissingFiles();
}

void NoteMissingFile(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(HostPath(path), ec)))
        return;
    std::string key = path;
    ToLower(key);
    if (R().missingNamed.insert(key).second)
        R().missing.push_back(Printable(path));
}

const std::vector<std::string>& MissingFiles()
{
    return R().missing;
}

void ClearMissingFiles()
{
    R().missing.clear();
    R().missingNamed.clear();
}

std::string DescribeRefusal(const FileRefusal& refusal)
{
    std::string text = refusal.path + ": " + refusal.reason;
    if (!refusal.where.empty())
        text += " (" + refusal.where + ")";
    return text;
}
