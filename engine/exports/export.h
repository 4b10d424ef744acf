#pragma once
// The C boundary of libengine.so. Every export takes and returns doubles and
// NUL-terminated strings and forwards to the one Engine of the library, behind
// the guard that keeps anything thrown inside from crossing the boundary.
#include "engine.h"
#include "export_guard.h"

#include <string>
#include <string_view>

#define ENGINE_API extern "C" __attribute__((visibility("default")))

namespace engine {

// The instance behind the exports, alive from the first call until the library
// is unloaded.
Engine& exportedEngine();

// A string argument; a null pointer reads as the empty text.
inline std::string_view arg(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

template <class F> double numberExport(const char* name, F&& body) noexcept
{
    return guardNumber(name, [&] { return body(exportedEngine()); });
}

// `body` returns the text; it is handed back through the StringResult buffer.
template <class F> const char* textExport(const char* name, F&& body) noexcept
{
    return guardText(name, [&] {
        Engine& e = exportedEngine();
        const std::string text = body(e);
        return e.text.set(text);
    });
}

} // namespace engine
