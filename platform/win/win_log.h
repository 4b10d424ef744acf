#pragma once
// The record of platform calls that the stand-ins keep, in call order, shared
// by the window, shell and OLE layers so one sequence can be checked whole.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CallLog {
  public:
    void Add(std::string entry);
    void Clear();
    const std::vector<std::string>& Entries() const { return entries_; }

    // The entries that start with one of the prefixes, in order.
    std::vector<std::string> Matching(std::initializer_list<std::string_view> prefixes) const;
    bool Contains(std::string_view entry) const;

    // Called with every new entry as it is added (null to stop).
    void SetObserver(std::function<void(const std::string&)> observer);

  private:
    std::vector<std::string> entries_;
    std::function<void(const std::string&)> observer_;
};

CallLog& PlatformLog();
