#include "PGameRunner.h"

#include "NSound.h"
#include "PAITask.h"
#include "PAVIPlayer.h"
#include "PClock.h"
#include "PCommand.h"
#include "PConfig.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFont.h"
#include "PFramePass.h"
#include "PFrameView.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PInputBindings.h"
#include "PInterface.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PMusic.h"
#include "PObjectGroups.h"
#include "PPackRegistry.h"
#include "PParticleRegistry.h"
#include "PPhysicWorld.h"
#include "PPixelColour.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRacePicture.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PScriptCoverage.h"
#include "PScriptHost.h"
#include "PScriptState.h"
#include "PShopFile.h"
#include "PSoundManager.h"
#include "PSpline.h"
#include "PTextFile.h"
#include "PTexture.h"
#include "PVideoTextureD3D.h"
#include "d3d9.h"
#include "dshow_standin.h"
#include "dsound_api.h"
#include "dsound_standin.h"
#include "ne_bullet.h"
#include "win_shell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A script object whose frames are timed.
class TimedScript : public CPScriptObject {
  public:
    TimedScript(const StartScript& s, lua_State* L, std::chrono::nanoseconds* total)
        : CPScriptObject(s.name, s.categories, s.chunk, GetCommandManager(), L), total_(total)
    {
    }
    void Update() override
    {
        const auto from = SteadyClock::now();
        CPScriptObject::Update();
        *total_ += SteadyClock::now() - from;
    }

  private:
    std::chrono::nanoseconds* total_;
};

// The physics world, timed.
class TimedPhysicWorld : public CPPhysicWorld {
  public:
    TimedPhysicWorld(PhysicsKit kit, std::chrono::nanoseconds* total)
        : CPPhysicWorld(std::move(kit)), total_(total)
    {
    }
    void Update() override
    {
        const auto from = SteadyClock::now();
        CPPhysicWorld::Update();
        *total_ += SteadyClock::now() - from;
    }

  private:
    std::chrono::nanoseconds* total_;
};

// The display texts of data\interface\texts.txt ("KEY,"text"" lines) into
// the game data, whose texts are the program's text table.
void LoadTexts(GameData& data)
{
    CPResourceFile file("Data\\Interface\\texts.txt", false);
    if (file.Load() < 0 || RefuseZeroByte("Data\\Interface\\texts.txt", file.GetData(), file.GetSize()))
        return;
    CPTextFile text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    std::string line;
    while (text.GetLine(line)) {
        const std::vector<std::string> fields = SplitTokens(line, ",", true);
        if (fields.size() >= 2 && !fields[0].empty())
            data.texts[fields[0]] = fields[1];
        else // the other lines still give their texts
            RefuseFileAtLine("Data\\Interface\\texts.txt", "a line that is not KEY,\"text\"",
                             static_cast<size_t>(std::max<int32_t>(text.GetLineNumber(), 0)));
    }
}

// Lua's print, kept for the run's output: the arguments through tostring,
// separated by tabs. The lines go out once their frame is counted, so that
// they carry its numbers.
int PrintToOutput(lua_State* L)
{
    auto* lines = static_cast<std::vector<std::string>*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (!text)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            line += '\t';
        line.append(text, length);
        lua_pop(L, 1);
    }
    lines->push_back(std::move(line));
    return 0;
}

// A level whose race the scripts have let go.
bool RaceRuns()
{
    const GameData* data = GetGameData();
    return GetCurrentLevel() && data && data->levelStarted;
}

uint32_t MillisOfFrame(int64_t frame)
{
    // Whole milliseconds of the virtual time, from a start far from zero.
    return static_cast<uint32_t>(10000 + frame * 1000 / 60);
}

std::string FormatNumber(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f", static_cast<double>(v));
    return buffer;
}

// Writes the text to a temporary file beside path and renames it over path.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            file.close();
            std::remove(temporary.c_str());
            *error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

// What the start-up made that the frames use. The process state owns it all
// and takes it down, in its one order, when the engine goes.
struct GameRunner::Engine {
    ProcessState state;
    IDirect3DDevice9* device = nullptr;
    CPSoundManager* sounds = nullptr;
    CPFrameLoop* loop = nullptr;
    std::vector<TimedScript*> scripts;
    lua_State* L = nullptr;
};

// The cars' ground positions per frame of the race, for the picture, and
// the places the race handed out.
struct GameRunner::Trail : RaceTrails {
    std::string placeText;
};

GameRunner::GameRunner(RunnerOptions options, std::FILE* out)
    : options_(std::move(options)), out_(out), view_(std::make_unique<FrameView>())
{
}

GameRunner::~GameRunner() = default;

bool GameRunner::Start(std::string* error)
{
    // A fresh process state; the millisecond clock follows the frame count.
    engine_ = std::make_unique<Engine>();
    SetLauncherClock([this] { return MillisOfFrame(frame_); });
    // The start list first: a bad line stops the run before anything exists.
    if (!LoadStartList(options_.startList, list_, error))
        return false;
    if (list_.scripts.empty()) {
        RefuseFile(options_.startList, "names no script object to start");
        *error =
            options_.startList + " names no script object to start (a [scripts] line name,categories,chunk)";
        return false;
    }

    CPFontManager* fonts = nullptr;
    if (!CreateCore(error) || !CreateDeviceAndRenderer(&fonts, error) || !LoadPacksAndFonts(*fonts, error) ||
        !CreateSound(error))
        return false;
    CreateMediaPlayers();
    CreateWorld();
    if (!StartScripts(error))
        return false;
    StartGlobalTimer();
    // The race is followed for the report's places, and for the picture.
    trail_ = std::make_unique<Trail>();
    return true;
}

bool GameRunner::CreateCore(std::string* error)
{
    Engine& e = *engine_;
    // The settings store, the core, the key bindings, groups, data.
    CreateEngineConfig();
    CreateCoreGlobals();
    e.loop = e.state.Keep(StatePart::kFrameLoop, std::make_unique<CPFrameLoop>(*GetKernel(), [this] {
                              return uint64_t(MillisOfFrame(frame_));
                          }));
    CreateInputBindings()->LoadActions("Actions.cfg");
    SetObjectGroups(e.state.Keep(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>()));
    GameData* data = CreateGameData();
    LoadTexts(*data);
    if (!LoadShopFile("Data\\shop.txt", *data, error))
        return false;
    data->InitPlayer();
    data->SetDifficult();
    data->scoreTables.assign(GameData::kLevels, {});
    return true;
}

bool GameRunner::CreateDeviceAndRenderer(CPFontManager** fonts, std::string* error)
{
    Engine& e = *engine_;
    // The device and the renderer with its managers, particles and fonts.
    d3d_standin::DeviceConfig config;
    config.ScreenWidth = static_cast<UINT>(g_EngineSettings.ScreenWidth);
    config.ScreenHeight = static_cast<UINT>(g_EngineSettings.ScreenHeight);
    // Draws keep what they read: the report names what reached the device.
    config.CaptureDraws = true;
    if (d3d_standin::CreateDevice(config, &e.device) != D3D_OK) {
        *error = "cannot create the Direct3D device";
        return false;
    }
    e.state.AtEnd(StatePart::kDevice, [device = e.device] { device->Release(); });
    CreateRender(e.device);
    CreateResourceManagers();
    GetRender()->SetDefaultStates();
    // The screen starts at full brightness.
    GetRender()->SetFade(1.0f);
    PParticleRegistry* particles = CreateParticleRegistry();
    RegisterEngineParticles(*particles);
    GetKernel()->AddTask(particles->GetUpdateTask());
    *fonts = CreateFontManager();
    return true;
}

bool GameRunner::LoadPacksAndFonts(CPFontManager& fonts, std::string* error)
{
    // Packs in order, then the fonts they may hold.
    for (const std::string& pack : list_.packs)
        if (PackRegistry::Register(pack) < 0) {
            *error = "cannot register the pack " + pack;
            return false;
        }
    for (const std::string& font : list_.fonts)
        if (!fonts.LoadFont(font)) {
            *error = "cannot load the font " + font;
            return false;
        }

    return true;
}

bool GameRunner::CreateSound(std::string* error)
{
    Engine& e = *engine_;
    // Sound: the listed sounds filed once, the volumes of the settings.
    IDirectSound* device = nullptr;
    if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK) {
        *error = "cannot create the sound device";
        return false;
    }
    e.state.AtEnd(StatePart::kSoundDevice, [device] { device->Release(); });
    e.sounds = e.state.Keep(StatePart::kSoundManager, std::make_unique<CPSoundManager>(device));
    SetSoundManager(e.sounds);
    std::vector<ListedSound> listed;
    for (const StartSound& s : list_.sounds)
        listed.push_back({s.name, s.mode == 1 ? CNSound::k3D : CNSound::kPlain});
    e.sounds->FileListedSounds(listed);
    std::string missing;
    size_t missed = 0;
    for (const ListedSound& s : listed)
        if (!e.sounds->GetCache().Find(s.name).IsValid()) {
            missing += (missed++ ? ", " : "") + s.name;
        }
    if (missed > 0) {
        *error = (missed == 1 ? "cannot load the listed sound " : "cannot load the listed sounds ") + missing;
        return false;
    }

    return true;
}

void GameRunner::CreateMediaPlayers()
{
    Engine& e = *engine_;
    // Music (its task added once) and the two film players.
    CPMusic* music = e.state.Keep(StatePart::kMusic, std::make_unique<CPMusic>());
    SetMusicPlayer(music);
    GetKernel()->AddTask(music);
    e.sounds->SetSoundVolume(g_EngineSettings.SoundVolume);
    e.sounds->SetMusicVolume(g_EngineSettings.MusicVolume);
    SetVideoTextureMaker(DeviceVideoTextureMaker(e.device));
    SetVideoTextureFiler(TextureManagerFiler());
    SetVideoPlayer(e.state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer>()));
    SetVideoPlayer1(e.state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer1>()));
}

void GameRunner::CreateWorld()
{
    Engine& e = *engine_;
    // The world: computer drivers, physics on Bullet, the level's hooks.
    SetAITask(e.state.Keep(StatePart::kAI, std::make_unique<CPAITask>()));
    CPPhysicWorld* physics = e.state.Keep(
        StatePart::kPhysics, std::make_unique<TimedPhysicWorld>(ne_bullet::Kit(), &split_.physics));
    SetPhysicWorld(physics);
    physics->GetHooks().followedCar = []() -> CPGameObject* {
        CPLevel* level = GetCurrentLevel();
        return level ? level->GetFollowedCar() : nullptr;
    };
    GetPlayerServices().loadDescription = [](const std::string& name, int32_t group) -> CPObjectRef {
        CPLevel* level = GetCurrentLevel();
        return level ? level->LoadFor(name, group) : CPObjectRef();
    };
}

bool GameRunner::StartScripts(std::string* error)
{
    Engine& e = *engine_;
    // The scripts: one state, every function counted, the listed objects.
    e.L = CreateScriptState();
    if (!e.L) {
        *error = "cannot create the Lua state";
        return false;
    }
    RegisterCountedFunctions(e.L);
    lua_pushlightuserdata(e.L, &prints_);
    lua_pushcclosure(e.L, PrintToOutput, 1);
    lua_setglobal(e.L, "print");
    for (const StartScript& s : list_.scripts) {
        TimedScript* script =
            e.state.Keep(StatePart::kScriptObjects, std::make_unique<TimedScript>(s, e.L, &split_.scripts));
        if (!script->HasCoroutine()) {
            *error = "cannot start the script " + s.name + " from " + s.chunk;
            return false;
        }
        e.scripts.push_back(script);
    }
    for (TimedScript* script : e.scripts)
        GetKernel()->AddTask(script);
    return true;
}

void GameRunner::ApplyInput()
{
    while (nextInput_ < list_.input.size() && list_.input[nextInput_].frame <= frame_) {
        const StartInput& in = list_.input[nextInput_++];
        InterfaceInputEvent event;
        switch (in.kind) {
        case StartInput::kMove:
            mouseX_ = in.x, mouseY_ = in.y;
            event.kind = InterfaceInputEvent::kMouseMove;
            std::fprintf(out_, "input %lld: move %s,%s\n", static_cast<long long>(frame_),
                         FormatNumber(in.x).c_str(), FormatNumber(in.y).c_str());
            break;
        case StartInput::kPress:
        case StartInput::kRelease:
            event.kind = in.kind == StartInput::kPress ? InterfaceInputEvent::kMouseDown
                                                       : InterfaceInputEvent::kMouseUp;
            event.button = in.value;
            std::fprintf(out_, "input %lld: %s %d\n", static_cast<long long>(frame_),
                         in.kind == StartInput::kPress ? "press" : "release", in.value);
            break;
        case StartInput::kKey:
            event.kind = InterfaceInputEvent::kKeyDown;
            event.key = in.value;
            std::fprintf(out_, "input %lld: key %d\n", static_cast<long long>(frame_), in.value);
            break;
        }
        event.x = mouseX_, event.y = mouseY_;
        InterfaceInput(event);
    }
}

bool GameRunner::Frame()
{
    Engine& e = *engine_;
    ApplyInput();

    // The virtual clocks move on by the frame's whole milliseconds.
    const uint32_t ms = MillisOfFrame(frame_ + 1) - MillisOfFrame(frame_);
    ++frame_;
    dsound_standin::Advance(ms);
    dshow_standin::Advance(ms);

    PRender* render = GetRender();
    render->BeginFrame();
    const auto scripts = split_.scripts, physics = split_.physics;
    const auto kernelFrom = SteadyClock::now();
    // What a script lets go of in the frame leaves the frame's queue as it
    // goes, so nothing gone is drawn.
    e.loop->StepFixed(kFrameSeconds);
    const auto kernelTime = SteadyClock::now() - kernelFrom;
    split_.kernelRest += kernelTime - (split_.scripts - scripts) - (split_.physics - physics);
    const auto passFrom = SteadyClock::now();
    render->RenderFrame(kFrameSeconds);
    split_.framePass += SteadyClock::now() - passFrom;
    ++split_.frames;

    const auto recordFrom = SteadyClock::now();
    const int64_t raceFramesBefore = raceFrames_;
    CountFrame();
    split_.deviceRecord += SteadyClock::now() - recordFrom;
    PrintScriptLines(raceFrames_ != raceFramesBefore);
    WatchMedia();
    if (trail_)
        SampleRace();

    // Shell requests and script errors as they come.
    const std::vector<ShellRequest>& shell = ShellRequests();
    for (; shellSeen_ < shell.size(); ++shellSeen_)
        std::fprintf(out_, "shell %lld: %s %s\n", static_cast<long long>(frame_),
                     shell[shellSeen_].verb.c_str(), shell[shellSeen_].file.c_str());
    const std::vector<std::string>& log = ScriptLogLines();
    for (; scriptErrorsSeen_ < log.size(); ++scriptErrorsSeen_)
        std::fprintf(out_, "script error %lld: %s\n", static_cast<long long>(frame_),
                     log[scriptErrorsSeen_].c_str());
    PrintRefusals();

    for (const TimedScript* script : e.scripts)
        if (script->IsRunning() && !script->IsDead())
            return true;
    return false;
}

void GameRunner::PrintScriptLines(bool raceFrame)
{
    for (const std::string& line : prints_)
        if (raceFrame)
            std::fprintf(out_, "script %lld, race frame %lld: %s\n", static_cast<long long>(frame_),
                         static_cast<long long>(raceFrames_), line.c_str());
        else
            std::fprintf(out_, "script %lld: %s\n", static_cast<long long>(frame_), line.c_str());
    prints_.clear();
}

void GameRunner::PrintRefusals()
{
    const std::vector<FileRefusal>& refused = FileRefusals();
    for (; refusalsSeen_ < refused.size(); ++refusalsSeen_)
        std::fprintf(out_, "refused file %lld: %s\n", static_cast<long long>(frame_),
                     DescribeRefusal(refused[refusalsSeen_]).c_str());
}

void GameRunner::CountFrame()
{
    d3d_standin::Recorder& rec = engine_->device->Standin();
    for (const d3d_standin::CallRecord& r : rec.Calls())
        if (r.call == d3d_standin::Call::DrawPrimitive || r.call == d3d_standin::Call::DrawIndexedPrimitive ||
            r.call == d3d_standin::Call::DrawPrimitiveUP)
            ++drawCalls_;

    // What reached the device, named after the draws the frame pass made.
    const PFramePass& pass = *GetRender()->FramePass();
    view_->Read(rec, pass.LastFrame(), pass.LastFrameMeshDraws(), CurrentFrameCast());
    interfaceFrames_ += view_->DrewInterface();
    if (RaceRuns()) {
        ++raceFrames_;
        if (firstRaceFrame_ == 0)
            firstRaceFrame_ = frame_;
        lastRaceFrame_ = frame_;
        raceCounts_.Add(*view_);
        if (raceFrames_ == options_.viewFrame && !options_.viewSvgPath.empty())
            viewSvg_ = view_->Svg(rec, g_EngineSettings.ScreenWidth, g_EngineSettings.ScreenHeight,
                                  "race frame " + std::to_string(raceFrames_) + " (frame " +
                                      std::to_string(frame_) + " of the run)");
    }
    rec.ClearLog();
}

// Frames with music running, and the first frame of the film in the texture
// the screens draw it from.
void GameRunner::WatchMedia()
{
    for (const dshow_standin::GraphState& g : dshow_standin::Graphs())
        if (!g.film && g.running) {
            ++musicFrames_;
            break;
        }
    if (videoSeen_ || !GetTextureManager())
        return;
    auto& textures = GetTextureManager()->Textures();
    const auto it = textures.find("video");
    if (it == textures.end() || !it->second || !it->second->texture)
        return;
    IDirect3DTexture9* texture = it->second->texture;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT rect{};
    if (FAILED(texture->GetLevelDesc(0, &desc)) ||
        FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)))
        return;
    uint32_t pixel = 0;
    if (desc.Format == D3DFMT_R5G6B5) {
        uint16_t p16 = 0;
        std::memcpy(&p16, rect.pBits, sizeof p16);
        pixel = p16;
    } else {
        std::memcpy(&pixel, rect.pBits, sizeof pixel);
    }
    texture->UnlockRect(0);
    if (pixel == 0)
        return;
    videoSeen_ = true;
    // The colour as a person reads it, each channel widened to 8 bits; the
    // texture's own value beside it.
    const PixelColour c = ColourOfPixel(pixel, desc.Format == D3DFMT_R5G6B5);
    std::fprintf(
        out_,
        "video %lld: the film plays in the \"video\" texture, top left pixel #%02x%02x%02x (%s 0x%0*x)\n",
        static_cast<long long>(frame_), c.r, c.g, c.b, desc.Format == D3DFMT_R5G6B5 ? "R5G6B5" : "X8R8G8B8",
        desc.Format == D3DFMT_R5G6B5 ? 4 : 8, pixel);
}

void GameRunner::SampleRace()
{
    CPLevel* level = GetCurrentLevel();
    if (!RaceRuns())
        return;
    Trail& t = *trail_;
    if (t.track.empty())
        for (const CPLine* node : level->GetPathNodes())
            t.track.emplace_back(node->A.x, node->A.y);
    if (t.gates.empty())
        for (const CheckpointGate& g : level->GetGates())
            if (const CPGameObject* o = g.object.Get())
                t.gates.emplace_back(o->GetWorldMatrix()._41, o->GetWorldMatrix()._42);
    auto sample = [&t](const std::string& name, const CPGameObject* car) {
        if (car)
            t.cars[name].emplace_back(car->GetWorldMatrix()._41, car->GetWorldMatrix()._42);
    };
    sample("player", level->GetPlayerCar().Get());
    for (size_t i = 0; i < level->GetOpponents().size(); ++i)
        sample("car" + std::to_string(i + 1), level->GetOpponents()[i].Get());
    std::string places;
    for (int32_t p : level->GetPlaces())
        places += (places.empty() ? "" : " ") + std::string(p == CPLevel::kPlayerPlaceId ? "player"
                                                            : p < 0                      ? "-"
                                                                    : "car" + std::to_string(p + 1));
    t.placeText = places;

    // Every racing car in race order: the placed ones by their places, then
    // the others by the nodes of the ring they covered, laps included.
    const auto name = [](int32_t id) {
        return id == CPLevel::kPlayerPlaceId ? std::string("player") : "car" + std::to_string(id + 1);
    };
    std::vector<std::string> placedNames;
    for (int32_t p : level->GetPlaces())
        if (p != -1)
            placedNames.push_back(name(p));
    t.handedOut = placedNames.size();
    const auto placed = [&](int32_t id) {
        return std::find(std::begin(level->GetPlaces()), std::end(level->GetPlaces()), id) !=
               std::end(level->GetPlaces());
    };
    std::vector<std::pair<int32_t, std::string>> rest; // progress, name
    if (const GameData* data = GetGameData()) {
        if (level->GetPlayerCar().Get() && !placed(CPLevel::kPlayerPlaceId))
            rest.emplace_back(data->playerProgress, name(CPLevel::kPlayerPlaceId));
        for (int32_t k = 0;
             k < CPLevel::kRacingOpponents && static_cast<size_t>(k) < level->GetOpponents().size(); ++k) {
            const CPPlayer* car = level->GetOpponents()[static_cast<size_t>(k)].Get();
            const auto found = car ? data->opponentRounds.find(car->carModelName + std::to_string(k))
                                   : data->opponentRounds.end();
            if (found != data->opponentRounds.end() && !placed(k))
                rest.emplace_back(found->second.progress, name(k));
        }
    }
    t.order = RaceOrder(std::move(placedNames), std::move(rest));
}

bool GameRunner::WriteSvg(std::string* error) const
{
    return WriteWhole(options_.svgPath, RacePictureSvg(*trail_), error);
}

int GameRunner::Report()
{
    int code = kDone;
    PrintScriptLines(false);
    // The pictures first, so that the summary closes the transcript.
    if (trail_ && !options_.svgPath.empty()) {
        std::string error;
        if (!WriteSvg(&error)) {
            std::fprintf(stderr, "game_runner: %s\n", error.c_str());
            code = kFailed;
        } else {
            std::fprintf(out_, "picture: %s (the race from above)\n", options_.svgPath.c_str());
        }
    }
    if (!options_.viewSvgPath.empty()) {
        std::string error;
        if (viewSvg_.empty()) {
            std::fprintf(stderr, "game_runner: no race frame %lld to draw (the run had %lld)\n",
                         static_cast<long long>(options_.viewFrame), static_cast<long long>(raceFrames_));
            code = kFailed;
        } else if (!WriteWhole(options_.viewSvgPath, viewSvg_, &error)) {
            std::fprintf(stderr, "game_runner: %s\n", error.c_str());
            code = kFailed;
        } else {
            std::fprintf(out_, "picture: %s (race frame %lld as the main view saw it)\n",
                         options_.viewSvgPath.c_str(), static_cast<long long>(options_.viewFrame));
        }
    }

    const d3d_standin::Recorder& rec = engine_->device->Standin();
    std::fprintf(out_, "frames: %lld\n", static_cast<long long>(frame_));
    const auto race = static_cast<long long>(raceFrames_);
    if (raceFrames_ == 0)
        std::fprintf(out_, "race frames: none\n");
    else
        std::fprintf(out_, "race frames: %lld (race frame 1 is frame %lld, race frame %lld is frame %lld)\n",
                     race, static_cast<long long>(firstRaceFrame_), race,
                     static_cast<long long>(lastRaceFrame_));
    std::fprintf(out_, "draw calls: %llu\n", static_cast<unsigned long long>(drawCalls_));
    std::fprintf(out_, "frames drawing the interface: %lld\n", static_cast<long long>(interfaceFrames_));
    raceCounts_.PrintFrames(out_);
    if (trail_ && !trail_->placeText.empty()) {
        std::fprintf(out_, "race places: %s\n", trail_->placeText.c_str());
        std::string order;
        for (const std::string& name : trail_->order)
            order += (order.empty() ? "" : " ") + name;
        std::fprintf(out_, "race order: %s\n", order.c_str());
    }
    raceCounts_.PrintDrawsByKind(out_);
    std::fprintf(out_, "frames with music: %lld\n", static_cast<long long>(musicFrames_));
    std::fprintf(out_, "device validation errors: %zu\n", rec.Errors().size());
    for (const d3d_standin::ValidationError& v : rec.Errors())
        std::fprintf(out_, "  %s: %s\n", d3d_standin::CallName(v.call), v.text.c_str());
    std::fprintf(out_, "shell requests: %zu\n", ShellRequests().size());
    std::fprintf(out_, "refused files: %zu\n", FileRefusals().size());
    if (options_.coverage)
        std::fputs(CoverageLines(ScriptFunctionCalls()).c_str(), out_);
    std::fflush(out_);
    if (!ScriptLogLines().empty()) {
        std::fprintf(stderr, "game_runner: %zu script error(s)\n", ScriptLogLines().size());
        code = kFailed;
    }
    return code;
}

int GameRunner::Run()
{
    std::string error;
    const bool started = Start(&error);
    PrintScriptLines(false);
    PrintRefusals();
    if (!started) {
        std::fflush(out_);
        std::fprintf(stderr, "game_runner: %s\n", error.c_str());
        engine_.reset();
        return kFailed;
    }
    bool running = true;
    while (running && frame_ < options_.frameCap)
        running = Frame();
    int code = Report();
    if (running) {
        std::fflush(out_);
        std::fprintf(stderr, "game_runner: the scripts still run after %d frames\n", options_.frameCap);
        code = kFrameCap;
    }
    std::fflush(out_);
    engine_.reset();
    return code;
}
