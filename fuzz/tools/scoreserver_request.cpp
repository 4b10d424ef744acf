// Request heads from arbitrary bytes, read as the score server reads them. A
// request is refused or accepted with a reason to match; an accepted
// submission names a table that exists, a name of 1 to 15 bytes and a time;
// the log line holds no control byte, whatever the client sent.
#include "scoreserver.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const scoreserver::Key kKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string head(reinterpret_cast<const char*>(data), size);
    const auto parsed = scoreserver::parseRequest(head, "/corvan/ohs/", kKey);
    const scoreserver::Request& r = parsed.request;
    if (parsed.notFound && r.problem.empty())
        std::abort();
    if (r.submission) {
        const auto& s = *r.submission;
        if (!r.problem.empty() || s.table < 0 || s.table >= scoreserver::kTables || s.name.empty() ||
            s.name.size() > 15 || s.name.find('\0') != std::string::npos ||
            (s.seconds == 0 && s.fraction == 0) || s.car < 0 || s.car > 255)
            std::abort();
    }
    if (r.target.size() > head.size())
        std::abort();
    for (const char c : scoreserver::describe(r)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f)
            std::abort();
    }
    return 0;
}
