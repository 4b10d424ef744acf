#pragma once
// The C boundary of libengine.so. Every export takes and returns doubles and
// NUL-terminated strings, forwards to the one Engine of the library, and lets
// nothing thrown inside cross the boundary: a failure answers 0 or "".
#include "engine.h"

#include <exception>
#include <string>
#include <string_view>

#define ENGINE_API extern "C" __attribute__((visibility("default")))

namespace engine {

// The instance behind the exports, alive from the first call until the library
// is unloaded.
Engine& exportedEngine();

// Writes one line naming the export and what went wrong to the error stream.
void reportExportFailure(const char* name, const char* what) noexcept;

// A string argument; a null pointer reads as the empty text.
inline std::string_view arg(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

template <class F>
double numberExport(const char* name, F&& body) noexcept
{
    try {
        return static_cast<double>(body(exportedEngine()));
    } catch (const std::exception& ex) {
        reportExportFailure(name, ex.what());
    } catch (...) {
        reportExportFailure(name, "unknown error");
    }
    return 0;
}

// `body` returns the text; it is handed back through the StringResult buffer.
template <class F>
const char* textExport(const char* name, F&& body) noexcept
{
    try {
        Engine& e = exportedEngine();
        const std::string text = body(e);
        return e.text.set(text);
    } catch (const std::exception& ex) {
        reportExportFailure(name, ex.what());
    } catch (...) {
        reportExportFailure(name, "unknown error");
    }
    return "";
}

} // namespace engine
