#pragma once
// The record of calls a stand-in keeps, in call order, one line a call. Only
// the latest `limit` lines are kept, oldest first: a game polls some calls
// every frame, and a long run must not grow the record without end.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class CallLog;

// Adds "call=XXXXXXXX" (the result in eight hex digits) and gives the result back.
template <class Code> Code LogResult(CallLog& log, std::string call, Code result);

class CallLog {
  public:
    static constexpr std::size_t kDefaultLimit = 65536;

    explicit CallLog(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    void Add(std::string entry);
    void Clear() { entries_.clear(); }
    const std::deque<std::string>& Entries() const { return entries_; }
    std::vector<std::string> Lines() const { return {entries_.begin(), entries_.end()}; }
    std::size_t Limit() const { return limit_; }

    // The entries that start with one of the prefixes, in order.
    std::vector<std::string> Matching(std::initializer_list<std::string_view> prefixes) const;
    std::size_t CountPrefix(std::string_view prefix) const;
    bool Contains(std::string_view entry) const;

    // Called with every new entry as it is added (null to stop).
    void SetObserver(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

  private:
    std::size_t limit_;
    std::deque<std::string> entries_;
    std::function<void(const std::string&)> observer_;
};

std::string WithResult(std::string call, uint32_t result);

template <class Code> Code LogResult(CallLog& log, std::string call, Code result)
{
    log.Add(WithResult(std::move(call), static_cast<uint32_t>(result)));
    return result;
}
