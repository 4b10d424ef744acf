// Reads arbitrary bytes as a key-bindings file, writes the bindings out and
// reads them back: the second reading must write the same text as the first.
#include "PInputBindings.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The damaged line the reading names lies inside the text.
    auto bindings = std::make_unique<InputBindings>();
    const int32_t damaged = bindings->ReadActions(reinterpret_cast<const char*>(data), size);
    if (damaged < 0 || static_cast<size_t>(damaged) > size + 1)
        std::abort();
    const std::string first = FormatActions(*bindings);

    // The file has no way to carry two things: comment marks inside a field
    // (the line reader drops such lines) and an action key of one blank (trimmed
    // away with the line's white space). Everything else must come back as
    // written.
    for (const char* mark : {"//", "/*", "*/"}) {
        if (first.find(mark) != std::string::npos)
            return 0;
    }
    for (const std::string& key : bindings->ActionList()) {
        if (key == " ")
            return 0;
    }
    // What was written is bindings only: read back, no line is left out.
    auto again = std::make_unique<InputBindings>();
    if (again->ReadActions(first.data(), first.size()) != 0 || FormatActions(*again) != first)
        std::abort();

    if (!bindings->ActionList().empty()) {
        const KeyBinding& b = bindings->Action(bindings->ActionList().front());
        bindings->SetAction(b.nameText, "Space");
        const std::string changed = FormatActions(*bindings);
        again->ReadActions(changed.data(), changed.size());
        if (FormatActions(*again) != changed)
            std::abort();
    }
    return 0;
}
