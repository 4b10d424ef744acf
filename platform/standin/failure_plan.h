#pragma once
// The failures a test asked a stand-in for: the next `times` calls of a named
// function fail, then it works again.
#include <map>
#include <string>
#include <string_view>

class FailurePlan {
  public:
    // times <= 0 takes back what was asked for the function.
    void FailNext(std::string_view function, int times)
    {
        if (times > 0)
            left_[std::string(function)] = times;
        else if (auto it = left_.find(function); it != left_.end())
            left_.erase(it);
    }

    // Whether this call of the function fails; counts it off.
    bool ShouldFail(std::string_view function)
    {
        auto it = left_.find(function);
        if (it == left_.end())
            return false;
        if (--it->second == 0)
            left_.erase(it);
        return true;
    }

    void Clear() { left_.clear(); }

  private:
    std::map<std::string, int, std::less<>> left_;
};
