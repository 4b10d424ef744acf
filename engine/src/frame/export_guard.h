#pragma once
// The guard around every export: nothing thrown inside crosses the C
// boundary; a failure is reported on the error stream and answers 0 or "".
#include <cstdio>
#include <exception>

namespace engine {

inline void reportExportFailure(const char* name, const char* what) noexcept
{
    std::fprintf(stderr, "engine: %s failed: %s\n", name, what);
}

template <class F> double guardNumber(const char* name, F&& body) noexcept
{
    try {
        return static_cast<double>(body());
    } catch (const std::exception& ex) {
        reportExportFailure(name, ex.what());
    } catch (...) {
        reportExportFailure(name, "unknown error");
    }
    return 0;
}

// `body` returns the address of the text (a StringResult buffer).
template <class F> const char* guardText(const char* name, F&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& ex) {
        reportExportFailure(name, ex.what());
    } catch (...) {
        reportExportFailure(name, "unknown error");
    }
    return "";
}

} // namespace engine
