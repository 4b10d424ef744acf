#pragma once
#include <vector>

class CPFontManager;
class CPInterface;

// The interface's parts: the fonts.
struct InterfaceParts {
    CPFontManager* fonts = nullptr;
    // Every live screen (and lens flare) of the state, in construction order:
    // screens enter as they are made and leave as they go.
    std::vector<CPInterface*> screens;
};
