#pragma once
#include <string>

// The game's table of display texts (key -> text) as the screens read it. The
// game data owns the table and files it in the context (LauncherContext::texts); the interface only looks
// texts up, so it needs nothing else of the game world.
class TextTable {
  public:
    virtual ~TextTable() = default;
    // The text under a key; a missing key is entered with an empty text.
    virtual const std::string& GetText(const std::string& key) = 0;
};
