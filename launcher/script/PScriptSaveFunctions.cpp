// Script functions of the six save slots in "DATA\Saves\", the profile and
// player names a save belongs to, and the key bindings.
#include "PScriptSaveFunctions.h"
#include "PFileRefusals.h"

#include "PFileWriter.h"
#include "PGameData.h"
#include "PHostPath.h"
#include "PInputBindings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPlayer.h"
#include "PResourceFile.h"
#include "PScriptArgs.h"
#include "PScriptPaths.h"
#include "PScriptState.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

constexpr int kSlots = 6;
constexpr const char* kSaveFolder = "DATA\\Saves\\";

} // namespace

SaveTime SystemLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    SaveTime t;
    t.year = static_cast<uint16_t>(local.tm_year + 1900);
    t.month = static_cast<uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    t.day = static_cast<uint16_t>(local.tm_mday);
    t.hour = static_cast<uint16_t>(local.tm_hour);
    t.minute = static_cast<uint16_t>(local.tm_min);
    t.second = static_cast<uint16_t>(local.tm_sec);
    t.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return t;
}

SaveTime LocalTime(lua_State* L)
{
    const ScriptState* owner = ScriptOwner(L);
    return owner && owner->LocalTimeSource() ? owner->LocalTimeSource()() : SystemLocalTime();
}

namespace {

std::string SlotName(int slot)
{
    return "save" + std::to_string(slot) + ".sav";
}

// True when the host path is a symbolic link, or a chain of them, that ends
// outside the game folder (or whose end cannot be told).
bool LinksOutOfGameFolder(const LauncherContext& context, const std::string& hostPath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at = hostPath;
    int hops = 0;
    while (fs::is_symlink(fs::symlink_status(at, ec))) {
        if (++hops > 40)
            return true;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec)
            return true;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    if (hops == 0)
        return false;
    std::error_code rootError;
    const fs::path root = fs::weakly_canonical(
        context.files.hostRoot.empty() ? fs::path(".") : fs::path(context.files.hostRoot), rootError);
    const fs::path end = fs::weakly_canonical(at, ec);
    if (ec || rootError)
        return true;
    return std::mismatch(root.begin(), root.end(), end.begin(), end.end()).first != root.end();
}

// What a slot file holds.
enum class SlotHolds {
    Free,     // no file, an empty one, or one that cannot be read
    Save,     // a save
    NotASave, // a file that does not read as a save, or a link out of the game folder
};

// Reads a slot file into `save`. A file that is not a save is named as
// refused and, when `why` is given, described there.
SlotHolds ReadSlotFile(LauncherContext& context, const std::string& name, SaveFile& save,
                       std::string* why = nullptr)
{
    const std::string path = kSaveFolder + name;
    if (LinksOutOfGameFolder(context, HostPath(context.files, path))) {
        const char* const reason = "a link to a file outside the game folder";
        RefuseFile(context.files, path, reason);
        if (why)
            *why = reason;
        return SlotHolds::NotASave;
    }
    CPResourceFile file(context.files, path, false);
    if (file.Load() != PD_S_OK || file.GetSize() == 0)
        return SlotHolds::Free;
    ByteCursor in(file.GetData(), file.GetSize());
    if (ReadSaveFile(in, save))
        return SlotHolds::Save;
    RefuseFileWhereStopped(context.files, path, "damaged save: a length or count runs past the file", in);
    if (why)
        *why = "the file there is not a save";
    return SlotHolds::NotASave;
}

// Replaces a slot file (through a temporary file and a rename; the folder is
// made when missing). A file there that is not a save is left as it is; that
// and a failed write, which keeps the old file, are named in the script log;
// the script function still returns as usual.
bool WriteSlotFile(LauncherContext& context, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = kSaveFolder + name;
    SaveFile there;
    std::string why;
    if (ReadSlotFile(context, name, there, &why) == SlotHolds::NotASave) {
        ScriptLog(context, "could not write " + path + ": " + why);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(HostPath(context.files, kSaveFolder), ec);
    CPFileWriter writer(context.files, path, false);
    if (!bytes.empty())
        writer.Write(bytes.data(), bytes.size());
    if (writer.Save() == PD_S_OK)
        return true;
    ScriptLog(context, "could not write " + writer.GetPath());
    return false;
}

bool WriteSlot(lua_State* L, const GameData& data, int slot)
{
    SaveFile save;
    save.profileName = data.profileName;
    save.playerName = data.playerName;
    save.time = LocalTime(L);
    save.racesPassed = data.racesPassed;
    save.points = data.points;
    for (size_t i = 0; i < SaveFile::kLevels && i < data.levelTimes.size(); ++i)
        save.levels[i] = data.levelTimes[i];
    return WriteSlotFile(ScriptContext(L), SlotName(slot), WriteSaveFile(save));
}

// A new profile starts without a slot, at mission 1, without points or best
// times. The ghosts stay.
void ResetProfile(GameData& data)
{
    data.saveSlot = -1;
    data.currentMission = 1;
    data.points = 0;
    for (LevelTimeRecord& record : data.levelTimes) {
        record.bestTime = 0.0f;
        record.reserved = 4;
        record.carModel.clear();
    }
}

// The slot SaveGame writes: the current one; else the first free one (no
// file or an empty one); else the one holding the save made longest ago, the
// lower slot on equal times. A slot holding something that is not a save is
// never chosen; -1 when every slot does.
int ChooseSlot(LauncherContext& context, const GameData& data)
{
    if (data.saveSlot >= 0 && data.saveSlot < kSlots)
        return data.saveSlot;
    int oldest = -1;
    SaveTime oldestTime;
    for (int slot = 0; slot < kSlots; ++slot) {
        SaveFile save;
        const SlotHolds held = ReadSlotFile(context, SlotName(slot), save);
        if (held == SlotHolds::Free)
            return slot;
        if (held == SlotHolds::Save && (oldest < 0 || IsEarlier(save.time, oldestTime))) {
            oldest = slot;
            oldestTime = save.time;
        }
    }
    return oldest;
}

} // namespace

int SaveSlotOfName(const std::string& name)
{
    if (name.size() != 9 || name.compare(0, 4, "save") != 0 || name.compare(5, 4, ".sav") != 0)
        return -1;
    const char digit = name[4];
    return digit >= '0' && digit < '0' + kSlots ? digit - '0' : -1;
}

namespace script {

int SaveGame(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    const int slot = ChooseSlot(ScriptContext(L), *data);
    if (slot < 0) {
        ScriptLog(ScriptContext(L), "could not save: every slot holds a file that is not a save");
        return 0;
    }
    data->saveSlot = slot;
    WriteSlot(L, *data, slot);
    return 0;
}

// Applies a save only when the whole file parsed: a damaged file changes
// nothing, like a missing one.
int LoadGame(lua_State* L)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (!ArgString(L, 1, name) || !data)
        return 0;
    const int slot = SaveSlotOfName(name);
    SaveFile save;
    if (slot < 0 || ReadSlotFile(ScriptContext(L), name, save) != SlotHolds::Save)
        return 0;
    if (save.profileName != data->profileName)
        ResetProfile(*data);
    data->profileName = save.profileName;
    data->saveSlot = slot;
    data->playerName = save.playerName;
    data->racesPassed = save.racesPassed;
    data->points = save.points;
    for (size_t i = 0; i < SaveFile::kLevels && i < data->levelTimes.size(); ++i) {
        LevelTimeRecord& record = data->levelTimes[i];
        LevelTimeRecord& read = save.levels[i];
        record.bestTime = read.bestTime;
        record.reserved = read.reserved;
        if (read.ghost.empty())
            continue; // the car model and the ghost in memory stay
        record.carModel = std::move(read.carModel);
        record.ghost = std::move(read.ghost);
    }
    return 0;
}

int GetSaves(lua_State* L)
{
    lua_pushnumber(L, kSlots);
    lua_newtable(L);
    for (int slot = 0; slot < kSlots; ++slot) {
        SaveFile save;
        if (ReadSlotFile(ScriptContext(L), SlotName(slot), save) == SlotHolds::Save)
            PushString(L, save.profileName);
        else
            lua_pushstring(L, "");
        lua_rawseti(L, -2, slot + 1);
    }
    return 2;
}

int DeleteSave(lua_State* L)
{
    std::string name;
    if (ArgString(L, 1, name) && SaveSlotOfName(name) >= 0)
        WriteSlotFile(ScriptContext(L), name, {});
    return 0;
}

// Always writes slot 0 and leaves the current slot as it is.
int NewPlayer(lua_State* L)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (!ArgString(L, 1, name) || !data)
        return 0;
    data->playerName = name;
    WriteSlot(L, *data, 0);
    return 0;
}

int SetPlayerName(lua_State* L)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (ArgString(L, 1, name) && data)
        data->playerName = name;
    return 0;
}

// Without an argument the player name; with one the model of that car, ""
// for a nil handle.
int GetPlayerName(lua_State* L)
{
    if (lua_gettop(L) == 0) {
        GameData* data = ScriptContext(L).gameData;
        if (!data)
            return 0;
        PushString(L, data->playerName);
        return 1;
    }
    CPPlayer* car = ArgObject<CPPlayer>(L, 1);
    if (!car) {
        lua_pushstring(L, "");
        return 1;
    }
    CPObjectRef hold(car);
    PushString(L, car->carModelName);
    return 1;
}

int SetProfileName(lua_State* L)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (!ArgString(L, 1, name) || !data)
        return 0;
    if (name != data->profileName)
        ResetProfile(*data);
    data->profileName = name;
    return 0;
}

int GetProfileName(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    PushString(L, data->profileName);
    return 1;
}

int InitPlayer(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->InitPlayer();
    return 0;
}

int ClearGameData(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->Clear();
    return 0;
}

int LoadActions(lua_State* L)
{
    std::string name;
    LauncherContext& context = ScriptContext(L);
    InputBindings* bindings = context.inputBindings;
    if (ArgString(L, 1, name) && bindings && IsGameFolderPath(name))
        bindings->LoadActions(context.files, name);
    return 0;
}

// The size of the action map, then the key texts and the captions of the
// action list in its order.
int GetActionNames(lua_State* L)
{
    InputBindings* bindings = ScriptContext(L).inputBindings;
    if (!bindings)
        return 0;
    lua_pushnumber(L, static_cast<lua_Number>(bindings->ActionCount()));
    const std::vector<std::string>& actions = bindings->ActionList();
    lua_newtable(L);
    lua_newtable(L);
    int i = 1;
    for (const std::string& action : actions) {
        const KeyBinding& binding = bindings->Action(action);
        PushString(L, binding.keyText);
        lua_rawseti(L, -3, i);
        PushString(L, binding.nameText);
        lua_rawseti(L, -2, i);
        ++i;
    }
    return 3;
}

int SetAssignKey(lua_State* L)
{
    if (InputBindings* bindings = ScriptContext(L).inputBindings)
        bindings->SetAssignKey(true);
    return 0;
}

int SetActions(lua_State* L)
{
    const bool on = lua_toboolean(L, 1) != 0;
    if (InputBindings* bindings = ScriptContext(L).inputBindings)
        bindings->SetActionsEnabled(on);
    ScriptContext(L).clocks.frameTime = 0.0f;
    return 0;
}

} // namespace script
