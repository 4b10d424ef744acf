#pragma once
// Script functions of the race HUD: equipment and weapon icons, life, mines,
// ammunition, time, overheating, kills, score, the places panel and the
// health bar of a car on screen.
#include <lua.hpp>

#include <unordered_map>

class CPInterface;
namespace script {
class HudElements;
}

// The HUD's fixed elements of each screen a script state's HUD was drawn on,
// looked up once instead of every frame (ScriptState::Hud). The screen owns
// its entry, which leaves the index as the screen goes; the index going first
// lets go of the entries still there.
struct HudIndex {
    HudIndex() = default;
    ~HudIndex();
    HudIndex(const HudIndex&) = delete;
    HudIndex& operator=(const HudIndex&) = delete;

    std::unordered_map<const CPInterface*, script::HudElements*> entries;
    // The last one used: the HUD asks for the same screen twice a frame.
    script::HudElements* recent = nullptr;
};

namespace script {

int InitGameInterface(lua_State* L);
int UpdateGameInterface(lua_State* L);
int UpdateTime(lua_State* L);
int UpdateScore(lua_State* L);
int SetPlayersPanel(lua_State* L);
int GetHelthBarCoord(lua_State* L);

} // namespace script
