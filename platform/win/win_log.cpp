#include "win_log.h"

#include <algorithm>

void CallLog::Add(std::string entry)
{
    entries_.push_back(std::move(entry));
    if (observer_)
        observer_(entries_.back());
}

void CallLog::Clear()
{
    entries_.clear();
}

std::vector<std::string> CallLog::Matching(std::initializer_list<std::string_view> prefixes) const
{
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        for (std::string_view p : prefixes) {
            if (std::string_view(e).substr(0, p.size()) == p) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

bool CallLog::Contains(std::string_view entry) const
{
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

void CallLog::SetObserver(std::function<void(const std::string&)> observer)
{
    observer_ = std::move(observer);
}

CallLog& PlatformLog()
{
    static CallLog log;
    return log;
}
