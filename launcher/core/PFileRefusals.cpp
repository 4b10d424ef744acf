#include "PFileRefusals.h"

#include "PStringUtil.h"

#include <cstdio>
#include <set>

namespace {

struct Refusals {
    std::vector<FileRefusal> list;
    std::set<std::string> named; // lower-cased paths
};

Refusals& R()
{
    static Refusals refusals;
    return refusals;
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

} // namespace

void RefuseFile(const std::string& path, const std::string& reason, const std::string& where)
{
    std::string key = path;
    ToLower(key);
    if (!R().named.insert(key).second)
        return;
    R().list.push_back({Printable(path), reason, where});
    std::fprintf(stderr, "refused file %s\n", DescribeRefusal(R().list.back()).c_str());
}

void RefuseFileAt(const std::string& path, const std::string& reason, size_t byteOffset)
{
    RefuseFile(path, reason, "byte " + std::to_string(byteOffset));
}

void RefuseFileWithError(const std::string& path, const std::string& error)
{
    const size_t colon = error.find(": ");
    if (error.rfind("line ", 0) == 0 && colon != std::string::npos)
        RefuseFile(path, error.substr(colon + 2), error.substr(0, colon));
    else
        RefuseFile(path, error);
}

const std::vector<FileRefusal>& FileRefusals()
{
    return R().list;
}

void ClearFileRefusals()
{
    R().list.clear();
    R().named.clear();
}

std::string DescribeRefusal(const FileRefusal& refusal)
{
    std::string text = refusal.path + ": " + refusal.reason;
    if (!refusal.where.empty())
        text += " (" + refusal.where + ")";
    return text;
}
