#include "PGameRunner.h"

#include "NSound.h"
#include "PAITask.h"
#include "PAVIPlayer.h"
#include "PClock.h"
#include "PCommand.h"
#include "PConfig.h"
#include "PDXError.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFont.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PInputBindings.h"
#include "PInterface.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PMusic.h"
#include "PObjectGroups.h"
#include "PPackRegistry.h"
#include "PParticleRegistry.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PScriptCoverage.h"
#include "PScriptHost.h"
#include "PScriptState.h"
#include "PShopFile.h"
#include "PSoundManager.h"
#include "PSoundRecording.h"
#include "PTextFile.h"
#include "PVideoTextureD3D.h"
#include "d3d9.h"
#include "dshow_standin.h"
#include "dsound_api.h"
#include "dsound_standin.h"
#include "dxerr9.h"
#include "ne_bullet.h"
#include "win_shell.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The display texts of data\interface\texts.txt ("KEY,"text"" lines) into
// the game data, whose texts are the program's text table.
void LoadTexts(GameFiles& files, GameData& data)
{
    CPResourceFile file(files, "Data\\Interface\\texts.txt", false);
    if (file.Load() < 0 ||
        RefuseZeroByte(files, "Data\\Interface\\texts.txt", file.GetData(), file.GetSize()))
        return;
    CPTextFile text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    std::string line;
    while (text.GetLine(line)) {
        const std::vector<std::string> fields = SplitTokens(line, ",", true);
        if (fields.size() >= 2 && !fields[0].empty())
            data.texts[fields[0]] = fields[1];
        else // the other lines still give their texts
            RefuseFileAtLine(files, "Data\\Interface\\texts.txt", "a line that is not KEY,\"text\"",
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

} // namespace

// What the start-up made that the frames use. The process state owns it all
// and takes it down, in its one order, when the engine goes.
struct GameRunner::Engine {
    // The calls of the script functions; its closures are the Lua state's,
    // which goes with the process state, so it goes after it.
    ScriptCoverage coverage;
    ProcessState state;
    // Where the parts are filed as they are made; what the frames use of them.
    LauncherContext& context = state.Context();
    IDirect3DDevice9* device = nullptr;
    CPSoundManager* sounds = nullptr;
    FrameLoop* loop = nullptr;
    std::vector<CPScriptObject*> scripts;
    lua_State* L = nullptr;
};

// The stand-ins' machines of one runner's game, and the scope in which its
// calls reach them.
struct GameRunner::Machines {
    dshow_standin::Machine films;
    dsound_standin::Machine sounds;

    struct Use {
        explicit Use(const Machines& machines) : films(machines.films), sounds(machines.sounds) {}
        dshow_standin::Machine::Use films;
        dsound_standin::Machine::Use sounds;
    };
};

namespace {
// What the game leaves beside its parts goes with its state: the sounds it
// left (before the sound device), what its scripts opened through the shell,
// and the records of its stand-in machines and device.
void EndLeftoversWithState(ProcessState& state)
{
    state.AtEnd(StatePart::kSounds, [&media = state.Context()] { DeleteLeftoverSounds(media); });
    state.AtEnd(StatePart::kShellRequests, [] {
        ClearShellRequests();
        SetShellSpawning(false);
    });
    state.AtEnd(StatePart::kSoundStandIn, dsound_standin::Reset);
    state.AtEnd(StatePart::kFilmStandIn, dshow_standin::Reset);
    state.AtEnd(StatePart::kDeviceStandIn, d3d_standin::ClearReportLog);
}
} // namespace

GameRunner::GameRunner(RunnerOptions options, std::FILE* out)
    : options_(std::move(options)), out_(out), machines_(std::make_unique<Machines>()),
      report_(out, options_.svgPath, options_.viewSvgPath, options_.viewFrame, options_.coverage,
              options_.neverCalledNames, options_.missingNames, options_.pixels)
{
}

GameRunner::~GameRunner() = default;

LauncherContext& GameRunner::Context()
{
    return engine_->context;
}

std::vector<FunctionCalls> GameRunner::ScriptCalls() const
{
    return engine_->coverage.Calls();
}

const dshow_standin::Machine& GameRunner::Films() const
{
    return machines_->films;
}

bool GameRunner::Start(std::string* error)
{
    // A recording asked for that cannot be made stops the run first.
    if (!options_.wavPath.empty() && !(recording_ = SoundRecording::Open(options_.wavPath, error)))
        return false;
    // A fresh process state; the millisecond clock follows the frame count.
    const Machines::Use machines(*machines_);
    engine_ = std::make_unique<Engine>();
    EndLeftoversWithState(engine_->state);
    if (!options_.root.empty())
        engine_->context.files.hostRoot = options_.root;
    SetLauncherClock(engine_->context, [this] { return MillisOfFrame(frame_); });
    // The start list first: a bad line stops the run before anything exists.
    // A refused file is named by its refusal alone.
    GameFiles& files = engine_->context.files;
    const size_t refusedBefore = FileRefusals(files).size();
    if (!LoadStartList(files, options_.startList, list_, error)) {
        if (FileRefusals(files).size() > refusedBefore)
            error->clear();
        return false;
    }
    if (list_.scripts.empty()) {
        RefuseFile(files, options_.startList,
                   "names no script object to start (a [scripts] line name,categories,chunk)");
        error->clear();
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
    StartGlobalTimer(engine_->context);
    // The race is followed for the report's places, and for the picture.
    report_.FollowRace();
    return true;
}

bool GameRunner::CreateCore(std::string* error)
{
    Engine& e = *engine_;
    // The settings store, the core, the key bindings, groups, data.
    e.state.Provide(StatePart::kConfig, MakeEngineConfig(e.context.settings), &LauncherContext::config);
    ProvideCore(e.state, e.context);
    e.loop = e.state.Keep(StatePart::kFrameLoop,
                          std::make_unique<FrameLoop>(*e.context.kernel, e.context.clocks,
                                                      [this] { return uint64_t(MillisOfFrame(frame_)); }));
    e.state
        .Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                 &LauncherContext::inputBindings)
        ->LoadActions(e.context.files, "Actions.cfg");
    e.state.Provide(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>(),
                    &LauncherContext::objectGroups);
    GameData* data = ProvideGameData(e.state, StatePart::kGameData, e.context, e.context,
                                     std::make_unique<GameData>(e.context.files));
    LoadTexts(e.context.files, *data);
    const size_t refusedBefore = FileRefusals(e.context.files).size();
    if (!LoadShopFile(e.context.files, "Data\\shop.txt", *data, error)) {
        if (FileRefusals(e.context.files).size() > refusedBefore)
            error->clear(); // its refusal names it
        return false;
    }
    data->InitPlayer();
    data->SetDifficult(e.context.settings.Difficulty);
    data->scoreTables.assign(GameData::kLevels, {});
    return true;
}

bool GameRunner::CreateDeviceAndRenderer(CPFontManager** fonts, std::string* error)
{
    Engine& e = *engine_;
    // The device and the renderer with its managers, particles and fonts.
    d3d_standin::DeviceConfig config;
    config.ScreenWidth = static_cast<UINT>(e.context.settings.ScreenWidth);
    config.ScreenHeight = static_cast<UINT>(e.context.settings.ScreenHeight);
    // Draws keep what they read: the report names what reached the device.
    config.CaptureDraws = true;
    // Textures keep their files' images only for a run that paints.
    config.KeepSourceImages = report_.Pixels().Wanted();
    if (d3d_standin::CreateDevice(config, &e.device) != D3D_OK) {
        *error = "cannot create the Direct3D device";
        return false;
    }
    e.state.AtEnd(StatePart::kDevice, [device = e.device] { device->Release(); });
    // The report reads the calls of a few kinds: the record lists them.
    e.device->Standin().ListCalls(FrameView::kFollowedCalls);
    PRender* render = e.state.Provide(StatePart::kRenderer,
                                      std::make_unique<PRender>(e.context, e.context, e.device), FileRender);
    ProvideResourceManagers(e.state, e.context, e.context);
    render->SetDefaultStates();
    // The screen starts at full brightness.
    render->SetFade(1.0f);
    PParticleRegistry* particles =
        e.state.Provide(StatePart::kParticles, std::make_unique<PParticleRegistry>(e.context, e.context),
                        FileParticleRegistry);
    RegisterEngineParticles(*particles, e.context.materials);
    e.context.kernel->AddTask(particles->GetUpdateTask());
    *fonts = e.state.Provide(StatePart::kFonts, std::make_unique<CPFontManager>(e.context, e.context),
                             &LauncherContext::fonts);
    return true;
}

bool GameRunner::LoadPacksAndFonts(CPFontManager& fonts, std::string* error)
{
    // Packs in order, then the fonts they may hold.
    for (const std::string& pack : list_.packs)
        if (PackRegistry::Register(engine_->context.files, pack) < 0) {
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
    if (recording_)
        recording_->Attach(e.context.files, device);
    e.sounds = e.state.Provide(StatePart::kSoundManager,
                               std::make_unique<CPSoundManager>(e.context, e.context, device),
                               &LauncherContext::sounds);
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
    CPMusic* music = e.state.Provide(StatePart::kMusic, std::make_unique<CPMusic>(e.context, e.context),
                                     &LauncherContext::music);
    e.context.kernel->AddTask(music);
    e.sounds->SetSoundVolume(e.context.settings.SoundVolume);
    e.sounds->SetMusicVolume(e.context.settings.MusicVolume, music);
    const VideoTextureHooks textures{DeviceVideoTextureMaker(e.device), TextureManagerFiler(e.context)};
    e.state.Provide(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer>(e.context, e.context, textures),
                    &LauncherContext::video);
    e.state.Provide(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer1>(e.context, e.context, textures),
                    &LauncherContext::video1);
}

void GameRunner::CreateWorld()
{
    Engine& e = *engine_;
    // The world: computer drivers, physics on Bullet, the level's hooks.
    e.state.Provide(StatePart::kAI, std::make_unique<CPAITask>(e.context), &LauncherContext::aiTask);
    CPPhysicWorld* physics = e.state.Provide(
        StatePart::kPhysics, MakeTimedPhysicWorld(e.context, ne_bullet::Kit(), &report_.Split().physics),
        &LauncherContext::physicWorld);
    physics->GetHooks().terrain = &e.context.terrain;
    const LauncherContext& context = e.context;
    physics->GetHooks().followedCar = [&context]() -> CPGameObject* {
        CPLevel* level = CurrentLevel(context);
        return level ? level->GetFollowedCar() : nullptr;
    };
    auto services = std::make_unique<PlayerServices>();
    services->loadDescription = [&context](const std::string& name, int32_t group) -> CPObjectRef {
        CPLevel* level = CurrentLevel(context);
        return level ? level->LoadFor(name, group) : CPObjectRef();
    };
    e.state.Provide(StatePart::kPlayerServices, std::move(services), &LauncherContext::playerServices);
}

bool GameRunner::StartScripts(std::string* error)
{
    Engine& e = *engine_;
    // The scripts: one state, every function counted, the listed objects.
    e.L = e.state.Keep(StatePart::kScriptState, std::make_unique<ScriptState>(e.context))->State();
    if (!e.L) {
        *error = "cannot create the Lua state";
        return false;
    }
    e.coverage.Register(e.L);
    lua_pushlightuserdata(e.L, &prints_);
    lua_pushcclosure(e.L, PrintToOutput, 1);
    lua_setglobal(e.L, "print");
    for (const StartScript& s : list_.scripts) {
        CPScriptObject* script =
            e.state.Keep(StatePart::kScriptObjects, MakeTimedScript(e.context.objects, s, e.context.commands,
                                                                    e.L, &report_.Split().scripts));
        if (!script->HasCoroutine()) {
            *error = "cannot start the script " + s.name + " from " + s.chunk;
            return false;
        }
        e.scripts.push_back(script);
    }
    for (CPScriptObject* script : e.scripts)
        e.context.kernel->AddTask(script);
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
        InterfaceInput(engine_->context, engine_->context, event);
    }
}

bool GameRunner::Frame()
{
    Engine& e = *engine_;
    const ProcessState::Current current(e.state);
    const Machines::Use machines(*machines_);
    ApplyInput();

    // The virtual clocks move on by the frame's whole milliseconds.
    const uint32_t ms = MillisOfFrame(frame_ + 1) - MillisOfFrame(frame_);
    ++frame_;
    machines_->sounds.Advance(ms);
    machines_->films.Advance(ms);

    PRender* render = e.context.render;
    render->BeginFrame();
    // What a script lets go of in the frame leaves the frame's queue as it
    // goes, so nothing gone is drawn.
    report_.TimeFrame([&e] { e.loop->StepFixed(kFrameSeconds); },
                      [this, &e, render] {
                          report_.BeforePass(e.context, *e.device);
                          render->RenderFrame(kFrameSeconds);
                      });

    const bool raceFrame = report_.ReadDevice(e.context, e.device->Standin(), frame_);
    if (recording_)
        recording_->Frame(e.context, raceFrame, kFrameSeconds);
    PrintScriptLines(raceFrame);
    report_.WatchFrame(e.context, frame_);

    // Shell requests and script errors as they come.
    const std::vector<ShellRequest>& shell = ShellRequests();
    for (; shellSeen_ < shell.size(); ++shellSeen_)
        std::fprintf(out_, "shell %lld: %s %s\n", static_cast<long long>(frame_),
                     shell[shellSeen_].verb.c_str(), shell[shellSeen_].file.c_str());
    const std::vector<std::string>& log = e.context.scriptLog;
    for (; scriptErrorsSeen_ < log.size(); ++scriptErrorsSeen_)
        std::fprintf(out_, "script error %lld: %s\n", static_cast<long long>(frame_),
                     log[scriptErrorsSeen_].c_str());
    PrintRefusals();

    for (const CPScriptObject* script : e.scripts)
        if (script->IsRunning() && !script->IsDead())
            return true;
    return false;
}

void GameRunner::PrintScriptLines(bool raceFrame)
{
    for (const std::string& line : prints_)
        if (raceFrame)
            std::fprintf(out_, "script %lld, race frame %lld: %s\n", static_cast<long long>(frame_),
                         static_cast<long long>(report_.RaceFrames()), line.c_str());
        else
            std::fprintf(out_, "script %lld: %s\n", static_cast<long long>(frame_), line.c_str());
    prints_.clear();
}

void GameRunner::PrintRefusals()
{
    // A run stopped before its state was made refused nothing.
    if (!engine_)
        return;
    const std::vector<FileRefusal>& refused = FileRefusals(engine_->context.files);
    for (; refusalsSeen_ < refused.size(); ++refusalsSeen_)
        std::fprintf(out_, "refused file %lld: %s\n", static_cast<long long>(frame_),
                     DescribeRefusal(refused[refusalsSeen_]).c_str());
}

int GameRunner::Report()
{
    const ProcessState::Current current(engine_->state);
    const Machines::Use machines(*machines_);
    PrintScriptLines(false);
    Engine& e = *engine_;
    int code =
        report_.Close(e.context.files, frame_, e.device->Standin(), e.coverage.Calls()) ? kDone : kFailed;
    if (!e.context.scriptLog.empty()) {
        std::fprintf(stderr, "game_runner: %zu script error(s)\n", e.context.scriptLog.size());
        code = kFailed;
    }
    std::string why;
    if (recording_ && !recording_->Close(&why)) {
        std::fprintf(stderr, "game_runner: %s\n", why.c_str());
        code = kFailed;
    }
    return code;
}

bool GameRunner::Begin()
{
    // The state the start-up makes is current only while the runner works
    // in it (Frame, End): another runner's may be made and run between.
    const ProcessState::Current outside;
    const Machines::Use machines(*machines_);
    std::string error;
    const bool started = Start(&error);
    PrintScriptLines(false);
    PrintRefusals();
    if (!started) {
        std::fflush(out_);
        if (!error.empty())
            std::fprintf(stderr, "game_runner: %s\n", error.c_str());
        recording_.reset();
        engine_.reset();
    }
    return started;
}

int GameRunner::End(bool running)
{
    const ProcessState::Current outside;
    const Machines::Use machines(*machines_);
    int code = Report();
    if (running) {
        std::fflush(out_);
        std::fprintf(stderr, "game_runner: the scripts still run after %d frames\n", options_.frameCap);
        // A failure (a script's, a picture's) says more than the cap.
        if (code == kDone)
            code = kFrameCap;
    }
    std::fflush(out_);
    recording_.reset();
    engine_.reset();
    return code;
}

int GameRunner::Run()
{
    if (!Begin())
        return kFailed;
    bool running = true;
    while (running && frame_ < options_.frameCap)
        running = Frame();
    return End(running);
}
