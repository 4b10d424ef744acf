// The scripts family: the game's start list and the Lua scripts that make the
// demo a game (the menus, a race of the demo level against the computer
// drivers, records and a save), a start list that continues from the save,
// and the key bindings they rebind.
#include "gamedata.h"

#include <string>

namespace gamedata {

namespace {

// Turns a text into a file's contents, one byte per character and no terminator added, so each
// file holds exactly the string's characters; an empty text gives an empty file. Every entry
// Scripts returns goes through here.
std::vector<uint8_t> Bytes(const std::string& text)
{
    // The braces choose the iterator-range constructor, because string iterators do not convert to
    // bytes; each char is converted to uint8_t as it is copied.
    return {text.begin(), text.end()};
}

// Each of main, gamemenu, game_interface, jeep and continue loads this with dofile, so it must
// stay free of side effects beyond defining globals. Say prints whole-valued numbers with %d and
// others with two decimals: Say("lap", 2.0, 1.5) prints "lap 2 1.50". Wait empties the command
// queue each frame, runs each, then yields, so a caller must run as a coroutine. It returns as
// soon as want accepts, leaving later commands of that frame queued. After limit frames it returns
// nil. Clock fills missing parts with 0: Clock(1, 5, nil) gives "1:05.00".
const char* const kCommon = R"lua(-- Helpers the demo scripts share.

-- Prints its arguments on one line: whole numbers as such, others with two
-- decimals, so that a run prints the same text every time.
function Say(...)
    local parts = {}
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "number" then
            if v == math.floor(v) then
                parts[i] = string.format("%d", v)
            else
                parts[i] = string.format("%.2f", v)
            end
        elseif type(v) == "string" or type(v) == "boolean" or v == nil then
            parts[i] = tostring(v)
        else
            parts[i] = type(v)
        end
    end
    print(table.concat(parts, " "))
end

-- The next command of the script object: its name and parameters, or nil.
function NextCommand(self)
    if not SetNextCommand(self) then
        return nil
    end
    return GetCurrentCommand(self), { GetCurrentParams(self) }
end

-- Waits a frame at a time, at most limit frames, for a command that want
-- accepts; the others go to handler, and each runs once a frame (the screens
-- the script shows are drawn by it). The accepted command's parameters, or
-- nil when the wait ran out.
function Wait(self, limit, want, handler, each)
    for frame = 1, limit do
        local command, params = NextCommand(self)
        while command do
            if want(command, params) then
                return params
            end
            if handler then
                handler(command, params)
            end
            command, params = NextCommand(self)
        end
        if each then
            each()
        end
        coroutine.yield()
    end
    return nil
end

function Is(name)
    return function(command)
        return command == name
    end
end

-- A time split (minutes, seconds, hundredths) as m:ss.cc.
function Clock(m, s, c)
    return string.format("%d:%02d.%02d", m or 0, s or 0, c or 0)
end
)lua";

// The main menu: music, a film behind it, the profile name typed into the
// edit box, the start button, a key rebound; after the race the save, a
// profile change and the save read back.
const char* const kMain = R"lua(local self = ...
dofile("Data\\Scripts\\common.lua")
dofile("Data\\Scripts\\sweep.lua")

Say("main: start")
ClearGameData()
NewPlayer("democar")
Sweep()
PlayMusic("menu.wav")
PlayVideo("intro.avi", true)
local menu = CreateInterface("menu", 1)
LockButton(menu, "back") -- the backdrop under the buttons takes no mouse
SetCursor(menu, "cursor")
SetEditBoxText(menu, "player", "")
ActivateInterface(menu)
local function DrawMenu()
    UpdateInterface(menu)
end

local function OnMenu(command, params)
    if command == "key_down" then
        EditBoxProcessKey(menu, "player", tonumber(params[1]) or 0)
    elseif command == "button" then
        Say("main: button", params[1])
    end
end
local pressed = Wait(self, 600, function(command, params)
    return command == "button" and params[1] == "start"
end, OnMenu, DrawMenu)
if pressed then
    Say("main: button start")
end

local profile = GetEditBoxText(menu, "player")
if profile == nil or profile == "" then
    profile = "DEMO"
end
SetProfileName(profile)
Say("main: profile", profile)
SetAction("Fire", "F", false)
UpdateActions()
Say("main: Fire is now F")
DeactivateInterface(menu)
StopVideo() -- the film is the menu's background: it rests while the menu is away

-- The shop's screen comes up in this frame, as the menu's goes.
SendCommandByName("gamemenu", "open", profile)
Wait(self, 60 * 600, Is("race_done"))
-- Back to the menu, as the race HUD goes.
ActivateInterface(menu)
PlayVideo("intro.avi", true)
SendCommandByName("game_interface", "race_end", "")
Wait(self, 600, Is("hud_done"), nil, DrawMenu)
Say("main: points", GetPoints())

SaveGame()
local count, saves = GetSaves()
local slot = -1
if type(saves) == "table" then
    for i = 1, 6 do
        if saves[i] == profile then
            slot = i - 1
        end
    end
end
Say("main: saved in slot", slot)
SetProfileName("NOBODY")
Say("main: profile changed to", GetProfileName())
LoadGame(string.format("save%d.sav", math.max(slot, 0)))
Say("main: loaded profile", GetProfileName(), "points", GetPoints())

DeleteSave("save5.sav")
StopScript(nil)
StopVideo()
StopPlayingMusic()
Say("main: done")
DrawMenu()
KillAllTasks()
)lua";

// The shop: money, the car (its model name is the player name the level
// loads), one purchase, the settings committed; then the race.
const char* const kGameMenu = R"lua(local self = ...
dofile("Data\\Scripts\\common.lua")

local function OnMoney(command, params)
    if command == "change_money" or command == "set_money" then
        Say("gamemenu:", command, params[1])
    end
end
local params = Wait(self, 60 * 600, Is("open"), OnMoney)
Say("gamemenu: shop for", params and params[1])
local shop = CreateInterface("shop", 2)
LockButton(shop, "back")
ActivateInterface(shop)
UpdateInterface(shop)
SetMoney(1000)
SetPlayerName("democar")

local count, names = GetWeaponNames()
local item = "mgun"
if type(names) == "table" and names[1] then
    item = names[1]
end
local info = { GetWeaponInfo(item) }
local price = tonumber(info[2]) or 0
local car = { GetCarInfo() }
car[2] = item
for i = 1, 11 do
    if car[i] == nil then
        car[i] = (i == 10) and 0 or "none"
    end
end
SetCarInfo(car[1], car[2], car[3], car[4], car[5], car[6], car[7], car[8], car[9], car[10], car[11])
SetMoney((GetMoney() or 1000) - price)
Say("gamemenu: bought", item, "for", price, "money left", GetMoney())
CommitCarSettings()
Wait(self, 1, Is("none"), OnMoney)
DeactivateInterface(shop)
SendCommandByName("jeep", "race", "level1")
)lua";

// The race HUD, updated every frame of the race.
const char* const kGameInterface = R"lua(local self = ...
dofile("Data\\Scripts\\common.lua")

-- What the race's message keys say; the key is what the race sends.
local meanings = {
    ["krug_proiden!"] = "lap done",
    ["posledniy_krug!"] = "last lap",
    ["finish!"] = "finished",
    ["lost!"] = "race lost",
    ["proigrish!"] = "car wrecked, race lost",
    ["uron_x2!"] = "double damage",
    ["remont!"] = "repaired",
    ["uskorenie!"] = "speed-up",
    ["zamedlenie!"] = "slow-down",
    ["sposobnost-1!"] = "ability -1",
    ["sposobnost+1!"] = "ability +1",
}

local function OnMessage(command, params)
    if command == "show_message" then
        local key = params[1]
        Say("hud: message", key, "(" .. (meanings[key] or "no meaning known") .. ")")
        -- A chime for each lap closed.
        if key == "krug_proiden!" or key == "posledniy_krug!" or key == "finish!" then
            PlaySpecialSound("checkpoint.wav")
        end
    elseif command == "place" then
        -- The race driver prints the results: it hears the place from here.
        Say("hud: place", params[1])
        SendCommandByName("jeep", "place", params[1])
    end
end
Wait(self, 60 * 600, Is("race_start"), OnMessage)
local hud = CreateInterface("hud", 3)
InitGameInterface(hud)
ActivateInterface(hud)
local frames = 0
local done = false
while not done do
    local command, params = NextCommand(self)
    while command do
        if command == "race_end" then
            done = true
        else
            OnMessage(command, params)
        end
        command, params = NextCommand(self)
    end
    if not done then
        UpdateGameInterface(hud)
        UpdateTime(hud)
        UpdateScore(hud, GetScore())
        UpdateInterface(hud)
        frames = frames + 1
        coroutine.yield()
    end
end
DeactivateInterface(hud)
Say("hud: updated", frames, "frames")
SendCommandByName("main_menu", "hud_done", "")
)lua";

// The race: the level and its mission, three laps driven by an autopilot of
// its own against the computer drivers, the results and the records.
const char* const kJeep = R"lua(local self = ...
dofile("Data\\Scripts\\common.lua")
dofile("Data\\Scripts\\sweep.lua")

local laps = 3
local params = Wait(self, 60 * 600, Is("race"))
local levelName = (params and params[1]) or "level1"
-- The cars past the five racers drive as traffic: left alone they would
-- stand on the road.
SetLevelTransportCount(2)
InitLevel(levelName, false, false)
LoadMissionInfo("mission1")
SetNumRounds(laps)
StartLevel()
-- The chase camera's field of view, in degrees.
SetFOV(60)
SendCommandByName("game_interface", "race_start", "")
Say("jeep: race on", levelName, "laps", GetRoundsNumber())

-- Steers for the track node four steps ahead of the car (a positive
-- steering turns right).
local function Drive(car)
    local x, y = GetPlayerPosition()
    local fx, fy = GetPlayerDirection()
    local cx, cy = GetClosestLineCenter(x or 0, y or 0, 0, -4)
    local steer = 0
    if x and fx and cx then
        local tx, ty = cx - x, cy - y
        local length = math.sqrt(tx * tx + ty * ty)
        if length > 0.001 then
            steer = (fy * tx - fx * ty) / length * 3
        end
    end
    SetCarParams(car, 1, math.max(-1, math.min(1, steer)))
    -- The nitro kept for the straights of the last lap.
    PlayerNitro((GetCurrentRound() or 0) >= laps and math.abs(steer) < 0.1 and 1 or 0)
end

Say("jeep: driving the", GetActiveCar())
-- The player's own car: the car of its side nearest to where it stands.
local px, py, pz = GetPlayerPosition()
local _, _, _, car = GetNearestDawnPatrolPlayer(px or 0, py or 0, pz or 0, false)
if car == nil then
    _, _, _, car = GetNearestDuskPatrolPlayer(px or 0, py or 0, pz or 0)
end
for count = 3, 1, -1 do
    Say("jeep:", count)
    for frame = 1, 60 do
        coroutine.yield()
    end
end
-- The race clock runs from the start signal: the lap times count from here.
SetLevelStarted(true)
SetUpdateTime(true)
Say("jeep: go")
-- The race's own music, and the chime of the first lap's start.
PlayMusic("race.ogg")
PlaySpecialSound("checkpoint.wav")
Drive(car)
Say("jeep: round", GetCurrentRound())
local reason = "no race"
local place = "none"
local over = false
-- The race's news this frame: the place the car finished in, and the end.
local function Listen()
    local command, params = NextCommand(self)
    while command do
        if command == "game_over" then
            over = true
        elseif command == "place" then
            place = params[1]
        end
        command, params = NextCommand(self)
    end
end
if IsRaceStarted() then
    reason = "time"
    for frame = 1, 60 * 240 do
        Listen()
        if over then
            reason = "game_over"
            break
        end
        if (GetCurrentRound() or 0) > laps then
            reason = "laps"
            break
        end
        Drive(car)
        coroutine.yield()
    end
    -- Past the line the level hands out the place and ends the race a few
    -- frames later; a car behind the first three hears no place.
    for frame = 1, 120 do
        if over and place ~= "none" then
            break
        end
        Drive(car)
        coroutine.yield()
        Listen()
    end
end
Say("jeep: race ended by", reason)
Say("jeep: game_over")

-- The laps the car closed and the best of them: the round a lost race ended
-- in is a part of a lap, and past the line the level already clocks the
-- next round; neither is a lap time.
local count, times = UpdateRoundsTime()
local closed = math.max(0, math.min((GetCurrentRound() or 1) - 1, laps))
local best
if type(times) == "table" then
    for i = 1, closed do
        local m, s, c = times[4 * i - 3], times[4 * i - 2], times[4 * i - 1]
        Say("jeep: lap", i, Clock(m, s, c))
        if best == nil or (m * 60 + s) * 100 + c < (best[1] * 60 + best[2]) * 100 + best[3] then
            best = { m, s, c }
        end
    end
end
GetTimeBest()
Say("jeep: laps closed", closed, "of", laps)
Say("jeep: best lap", best and Clock(unpack(best)) or "none")
Say("jeep: place", place)
Say("jeep: record", CheckPlayerRecords(1))
SaveScore()
Say("jeep: records", type(GetRecords(1)))
SetPoints((GetPoints() or 0) + 100)
Say("jeep: points", GetPoints())

LevelSweep()
StopLevel()
DeleteLevel()
SendCommandByName("main_menu", "race_done", "")
)lua";

// A second run: the profile and points of the save come back.
const char* const kContinue = R"lua(local self = ...
dofile("Data\\Scripts\\common.lua")

local count, saves = GetSaves()
local loaded = false
if type(saves) == "table" then
    for i = 1, 6 do
        if not loaded and saves[i] and saves[i] ~= "" then
            LoadGame(string.format("save%d.sav", i - 1))
            loaded = true
        end
    end
end
if not loaded then
    -- A failed run, not an empty profile: there is nothing to continue.
    error("no save to continue from: data\\saves holds none (play the game once in this folder first)", 0)
end
Say("continue: loaded profile", GetProfileName(), "points", GetPoints())
KillAllTasks()
)lua";

// The shop's catalogues: name,text,cost,numbers,text,level.
const char* const kShop = R"(// the demo shop
[weapons]
// shots: per shot, spread, burst, damage, range, per load, per second, heat
mgun,TXT_MGUN,100,1,0.05,1,4.0,120.0,200,8.0,0.02,TXT_MGUN_INFO,0
rocket,TXT_ROCKET,350,1,0.0,1,40.0,200.0,12,1.0,0.2,TXT_ROCKET_INFO,0
plasma,TXT_PLASMA,600,2,0.1,1,15.0,150.0,60,3.0,0.1,TXT_PLASMA_INFO,0
[mines]
// per drop, radius, delay, count, damage, life, trigger
mine,TXT_MINE,150,1,4.0,0.5,5,30.0,60.0,2.0,TXT_MINE_INFO,0
[superweapons]
smartbomb,TXT_SMARTBOMB,800,TXT_SMARTBOMB_INFO,0
[bumpers]
ram,TXT_RAM,200,1.5,TXT_RAM_INFO,0
[equipment]
repair,TXT_REPAIR,250,1.0,TXT_REPAIR_INFO,0
nitro,TXT_NITRO,300,1.0,TXT_NITRO_INFO,0
[armour]
steel,TXT_STEEL,300,1.2,TXT_STEEL_INFO,0
titan,TXT_TITAN,700,1.6,TXT_TITAN_INFO,0
[engines]
// power, top speed, grip, brake, mass
engine1,TXT_ENGINE1,400,1.1,1.05,1.0,1.0,1.0,TXT_ENGINE1_INFO,0
engine2,TXT_ENGINE2,900,1.3,1.15,1.0,1.0,1.0,TXT_ENGINE2_INFO,0
[presets]
// three a campaign step: weapons, equipment, bumper, engine, armour, super weapon and its count, mine
mgun,,,,,,,,,0,
mgun,,,repair,,,,steel,,0,
rocket,mgun,,repair,,ram,engine1,steel,,0,mine
rocket,mgun,,repair,nitro,ram,engine1,steel,,0,mine
plasma,rocket,mgun,repair,nitro,ram,engine2,steel,,0,mine
plasma,rocket,mgun,repair,nitro,ram,engine2,titan,smartbomb,1,mine
)";

// Sweep is called by main.lua before the menu comes up, and LevelSweep by jeep.lua after the race
// but before StopLevel and DeleteLevel, while a level is still loaded. Sweep resets values the
// race later sets for itself: FOV 50 before the race's 60, transport count 0 before its 2, the
// level-started and update-time flags false before the start signal sets them true. It must
// therefore keep running ahead of the race. SetFade(1) leaves the screen lit for what follows.
const char* const kSweep =
    R"lua(-- Every function the game's flow does not need, once, with harmless arguments.
function Sweep()
    ChangeGameCamera()
    GetPlayerName(nil)
    PlayerNitro(0)
    SetTemp(GetTemp())
    SetFOV(50)
    GetPlayerSpeed()
    SetMotionBlur(0)
    SetCamera(false)
    SetKills(0)
    GetAICount()
    InitPlayer()
    GetEnemyData("demo")
    CrossPlayerRay(0, 0, 0, 0, 0, 0)
    SetActions(false)
    PlaySpecialSound3D("demo", 0, 0, 0, false, false)
    PlaySpecialSound("click.wav")
    UpdateInterface(nil)
    SetDefaultCamera()
    SetCameraPos(0, 0, 0)
    SetCameraZAngle(0)
    SetWeaponPos(0, 0, 0, nil)
    CrossInterfaceRay(0, 0)
    GetMineInfo("demo")
    GetSuperWeaponInfo("demo")
    GetBumperInfo("demo")
    GetEquipmentInfo("demo")
    GetArmorInfo("demo")
    GetEngineInfo("demo")
    GetMineNames()
    GetSuperWeaponNames()
    GetBumperNames()
    GetEquipmentNames()
    GetArmorNames()
    GetEngineNames()
    SetWindowVisible(nil, "demo", false)
    SetWindowPosition(nil, "demo", 0, 0)
    GetWindowPosition(nil, "demo")
    SetText(nil, "demo", "demo")
    SetTextString(nil, "demo", "demo")
    SaveLog("demo")
    IsValidGameDataName("demo")
    AddEnemy("demo", 0)
    GetCheckPointInfo(0)
    GetCheckPointsCount()
    UpdateInterfaceBuffers(nil)
    SetBonus(0, 0, 0)
    SmartBomb()
    SetWindowPositionShop(nil, "demo", 0, 0)
    StopSounds()
    PlayMusicNoLoop("menu.wav")
    GetSoundVolume()
    SetSoundVolume(GetSoundVolume())
    GetMusicVolume()
    SetMusicVolume(GetMusicVolume())
    GetMouse()
    SetMouse(GetMouse())
    GetBrightness()
    SetBrightness()
    GetMusicName()
    GetActionNames()
    SetCursor(nil, "demo")
    SetAssignKey()
    GetCurrentMission()
    SetCurrentMission(1)
    AutoSetting()
    GetCurrentResolution()
    DumpAIInfo()
    SetDifficulty(0)
    GetDifficult()
    ActivateAbilities()
    SetPlayersPanel()
    IMenuRight()
    IMenuLeft()
    SetEditBoxText(nil, "demo", "demo")
    EditBoxTextLength(nil, "demo")
    GetTime()
    CreateArrow()
    DrawArrow()
    GetAIPositions()
    SaveActions()
    LoadActions("demo")
    SetPosition(nil, 0, 0, 0)
    GetPosition(nil)
    SetRotation(nil, 0, 0, 0)
    GetBBoxInfo(nil)
    Explosion("demo", 0, 0, 0)
    CheckVisible(nil)
    SetFont(nil, "demo", "demo", "demo")
    SetFontString(nil, "demo", "demo", "demo")
    DeselectCurrentButton(nil)
    GetCameraPositions()
    GetCameraZAngle()
    IsPlayerMoveForward()
    GetLight()
    SetLight(0)
    SilentActivateInterface(nil)
    UpdateSoundPosition("demo", 0, 0, 0)
    GetSplineLineCount()
    AddBonus(nil, 0)
    EraseBonus(nil)
    GetBonusList()
    DirectionalExplosion("demo", 0, 0, 0, 0, 0, 0)
    StartLighting("demo", 0, 0, 0, 0, 0, 0)
    UpdateTrasser(nil)
    DrawLine(0, 0, 0, 0, 0, 0)
    GetPlayerMass(nil)
    SetAbilitiesCount(0)
    CheckIntersection(0, 0, 0, 0)
    GetNearestDawnPatrolPlayer(0, 0, 0, false)
    GetNearestDuskPatrolPlayer(0, 0, 0)
    ApplyImpulse(nil, 0, 0, 0)
    GetBonusesCount()
    ClearBonuses()
    SetPlayerType(false)
    GetNumRacesPassed()
    SetNumRacesPassed(0)
    GetCurrentRace()
    SetCurrentRace(0)
    GetRoundTime()
    SetWindowSize(nil, "demo", 0, 0)
    GetPlayerDamage()
    GetAIDamage("demo")
    SetMaxAbilityCount(0)
    GetPlayerMana()
    SetPlayerMana(0)
    Clone(nil)
    IsPlayerDead("demo")
    GetHelthBarCoord(nil)
    SetLensFlare(0, 0, 0)
    GetFullTime()
    Pup()
    Pdown()
    Pleft()
    Pright()
    GetObjectSpeed(nil)
    StopSpecialSound("click.wav")
    IsSpecialSoundPlaying("click.wav")
    IsWeather()
    IsLightLeft()
    IsDarkLeft()
    GetTemp()
    SetLevelTransportCount(0)
    IsDead()
    IsInGloom(nil)
    IsDamageMsg()
    GetPlayerSlide()
    InitWarning(0)
    IsLevelStarted()
    GetTimeBest()
    GetTextPosition(nil, "demo")
    SetTextPosition(nil, "demo", 0, 0)
    IsFileExists("Data\\Levels\\mission1")
    GetTextureSize("menu.tga")
    GoURL("demo")
    GetTimeAttack()
    GoURLlink("demo")
    SetRadialBlur(0)
    SetCameraPlayer(false)
    SetBrake(nil, false)
    AddScore(0)
    GetScore()
    IsInTable(0)
    SetScoreLine("demo", 0, 0)
    GetScoreLine(0)
    Jump(nil, 0, 0, 0)
    EngineState(nil, false)
    GetCursor(nil)
    PlayVideoNoSound("demo", false)
    UpdateScore(nil, 0)
    UpdateTime(nil)
    DamagePlayer(nil, 0)
    SetShot(nil, false)
    SetMineShot(nil, false)
    IsRigid(nil)
    StartAnimation(nil, "demo", 0, nil)
    FindObject(nil, "demo")
    SetCurrentWeapon(nil, "demo")
    SetPrevWeapon(nil)
    SetNextWeapon(nil)
    GetRealCarInfo()
    SetDifficult(false)
    GetDifficulty()
    SetObjectVisible(nil, false)
    ActivateAbilitiesAI(nil)
    GetPlayerSpeedAI(nil)
    PlayerNitroAI(nil, 0, 0)
    SetAbilitiesCountAI(nil, 0)
    GetPlayerDirectionAI(nil)
    SetLightCoeff(1)
    GetCameraPlayer()
    Spawn(nil)
    GetFov1()
    GetFov2()
    GetDeltaTime()
    AddRef(nil)
    DumpObjects()
    Release(nil)
    SendCommandByObject(nil, "demo", "demo")
    SendCommandByCategory("demo", "demo", "demo")
    PointerToString(nil)
    StringToPointer("demo")
    SetPTransformation(nil, 0, 0, 0, 0, 0, 0)
    CheckString("demo")
    GetChildObject(nil, "demo")
    SetVisible(nil, false)
    SetCollision(nil, false)
    SplitString("demo", "demo")
    LoadRenderObject("wrong.rdf", 0)
    DrawDynamicObject(nil)
    SetAnimation(nil, "demo", 0, 0, 0, nil)
    GetParentObject(nil)
    ActivateObject(nil, 0)
    DeactivateObject(nil)
    LockButton(nil, "demo")
    UnlockButton(nil, "demo")
    ToInt(0)
    ClearGlobalTimer()
    StopGlobalTimer()
    StartGlobalTimer()
    ClearTimer()
    ClearLevelTimers()
    SetRoundTime(0)
    SetTimeBonus(nil)
    SetUpdateTime(false)
    SetLevelStarted(false)
    SetFade(1) -- full brightness: 0 is a black screen
    KillPlayer(nil)
    ThrowPlayer(nil)
    LockPlayers(false)
    LockPlayer(false)
    StopPlayerCar()
    PlayVideo1("logo.avi")
    StopVideo1()
end

-- The same for the functions that work on a running level, after the race.
function LevelSweep()
    PlayerApplyImpulse(0, 0, 0, 0, 0, 0)
    Shot("demo", nil, 0, 0, 0, 0, 0, 0)
    GetPositionForEnemy("demo", 0, "demo", 0, 0)
    GetEnemyType(0, false)
    IsEnemySourceNear(false, "demo")
    ChangeCheckpointPosition(0, 0)
    GetLevelSize()
    GetPlayerSplineAngle(false)
    GetSplineLinePoint(0)
    IsPlayerMovingBackwards()
    GetNitro()
    IsNitro()
    GetCheckpointTime()
    IsSingleMode()
    IsTimeMode()
    GetBestTimeAttack()
    PlayerShot()
    ShowCheckPoint()
    SetLevelTime(0)
    SetPlaceToFinish(1)
    SetReversed(false)
end
)lua";

// The shop of a game that races the given demo level.
std::string GameMenuFor(const std::string& level)
{
    // Starts from a copy of the level1 shop script, so both shops stay identical apart from the
    // level they send.
    std::string script = kGameMenu;
    // This must match the last line of kGameMenu character for character. If that line changes and
    // the text is not found, the script comes back unchanged and still races level1.
    const std::string race = "SendCommandByName(\"jeep\", \"race\", \"level1\")";
    // Only the first occurrence is replaced. For example, GameMenuFor("level2") turns the line
    // into SendCommandByName("jeep", "race", "level2").
    if (const size_t at = script.find(race); at != std::string::npos)
        script.replace(at, race.size(), "SendCommandByName(\"jeep\", \"race\", \"" + level + "\")");
    // The result is written as gamemenu2.lua, and data/level2.txt names it through StartList's
    // gameMenu argument.
    return script;
}

// Builds a start list as text: empty [packs], two fonts, one "name,mode" line per demo sound, then
// [scripts] with lines of "object,category,path". A continuing list stops after its single script.
// A new game adds the four game scripts and an [input] section of "frame,event,arguments" lines.
// gameMenu picks which shop script the gamemenu object runs; by default it is the level1 shop.
std::string StartList(bool continuing, const std::string& gameMenu = "gamemenu.lua")
{
    // The leading // lines are the list's own comments. [packs] is left empty.
    std::string out = "// The demo game: what the runner loads, the scripts it starts and the\n"
                      "// person at the screen.\n[packs]\n[fonts]\nsmall\nbig\n[sounds]\n";
    // Each sound's mode is written as a decimal integer after a comma.
    for (const SoundEntry& s : DemoSounds())
        out += s.name + "," + std::to_string(s.mode) + "\n";
    // Everything after this header is script lines, up to [input] for a new game.
    out += "[scripts]\n";
    // A continuing run has no typed input: continue.lua loads the first non-empty save slot and
    // ends the tasks. It raises an error when no save exists.
    if (continuing)
        return out + "main_menu,main interface,Data\\Scripts\\continue.lua\n";
    // The object names in the first field are the names the scripts address. main.lua sends to
    // "gamemenu", gamemenu to "jeep", jeep to "game_interface" and "main_menu", and game_interface
    // to "main_menu" and "jeep". Renaming one here means changing those SendCommandByName calls
    // too. game_interface is given an empty category.
    out += "main_menu,main interface,Data\\Scripts\\main.lua\n"
           "gamemenu,interface,Data\\Scripts\\" +
           gameMenu +
           "\n"
           "jeep,level,Data\\Scripts\\jeep.lua\n"
           "game_interface,,Data\\Scripts\\game_interface.lua\n";
    // The mouse somewhere, the profile name typed, then the start button
    // (centred, 200 x 48 at 220, 136 on a 640 x 480 screen) pressed and let
    // go.
    out += "[input]\n10,move,100,100\n";
    // The typed name starts two frames after the mouse move at frame 10. Each character takes one
    // frame, so "RACER" uses frames 12 to 16 and ends before the move at frame 20. main.lua hands
    // each key_down parameter to the profile edit box. If the box ends up empty, it falls back to
    // "DEMO".
    int frame = 12;
    // Each key's argument is the character's code as a decimal integer, for example 82 for R.
    for (const char c : std::string("RACER"))
        out += std::to_string(frame++) + ",key," + std::to_string(static_cast<int>(c)) + "\n";
    // The point 320,160 is the button's centre: 220 + 200 / 2 = 320 across and 136 + 48 / 2 = 160
    // down. The press at frame 22 and the release at frame 24 make the click that main.lua waits
    // for as the "start" button.
    out += "20,move,320,160\n22,press\n24,release\n";
    // A new game's list always ends with the release line, with no trailing section after [input].
    return out;
}

} // namespace

// Gathers the script family's files. The three start lists differ only in their [scripts] and
// [input] sections. actions.cfg is written outside data, and the Lua sources go under
// data/scripts, where the scripts dofile common.lua and sweep.lua from.
std::vector<File> Scripts()
{
    // actions.cfg holds one binding per CRLF-ended line, as four fields split by semicolons. The
    // Fire entry is the one main.lua rebinds to F with SetAction and UpdateActions.
    return {
        {"data/start.txt", Bytes(StartList(false))},
        {"data/shop.txt", Bytes(kShop)},
        {"data/continue.txt", Bytes(StartList(true))},
        // The same game racing the second demo level.
        {"data/level2.txt", Bytes(StartList(false, "gamemenu2.lua"))},
        {"actions.cfg", Bytes("forward;Forward;Up;false\r\nback;Back;Down;false\r\nleft;Left;Left;false\r\n"
                              "right;Right;Right;false\r\nfire;Fire;Space;false\r\nnitro;Nitro;N;false\r\n")},
        {"data/scripts/common.lua", Bytes(kCommon)},
        {"data/scripts/sweep.lua", Bytes(kSweep)},
        {"data/scripts/main.lua", Bytes(kMain)},
        {"data/scripts/gamemenu.lua", Bytes(kGameMenu)},
        {"data/scripts/gamemenu2.lua", Bytes(GameMenuFor("level2"))},
        {"data/scripts/game_interface.lua", Bytes(kGameInterface)},
        {"data/scripts/jeep.lua", Bytes(kJeep)},
        {"data/scripts/continue.lua", Bytes(kContinue)},
    };
}

} // namespace gamedata
