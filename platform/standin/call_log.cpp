/*
 * Keeps a bounded record of calls. Add drops the oldest line once the limit is reached and passes
 * each new line to the observer. The queries walk the lines oldest first.
 */
#include "call_log.h"

#include <algorithm>
#include <cstdio>

void CallLog::Add(std::string entry)
{
    // A limit of zero keeps nothing and never calls the observer.
    if (limit_ == 0)
        return;
    if (entries_.size() >= limit_)
        entries_.pop_front();
    entries_.push_back(std::move(entry));
    if (observer_)
        observer_(entries_.back());
}

std::vector<std::string> CallLog::Matching(std::initializer_list<std::string_view> prefixes) const
{
    std::vector<std::string> out;
    for (const std::string& e : entries_) {
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](std::string_view p) { return std::string_view(e).starts_with(p); }))
            out.push_back(e);
    }
    return out;
}

std::size_t CallLog::CountPrefix(std::string_view prefix) const
{
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [&](const std::string& e) { return e.starts_with(prefix); }));
}

bool CallLog::Contains(std::string_view entry) const
{
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

std::string WithResult(std::string call, uint32_t result)
{
    char text[16];
    // Writes "=" and eight uppercase hex digits, so a result of 5 gives "=00000005". The ten
    // characters and the terminator fit in the buffer.
    std::snprintf(text, sizeof text, "=%08X", static_cast<unsigned>(result));
    return call + text;
}
