// Sounds, music and films, cameras, effects, light, lens flare, texture sizes
// and tuning, called from Lua on a demo level of the headless world.
#include "NSound.h"
#include "PAVIPlayer.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "PMusic.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"
#include "dshow_standin.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using testsupport::WorldHarness;

// A car sound that remembers the volume it was given.
class VolumeSound : public testsupport::CountingSound {
  public:
    // Stores the volume the car gives its engine sound, so a test can read back what a camera
    // preset asked for.
    void SetVolume(float v) override { volume = v; }
    // Starts at -1, a value no preset sets, so a volume never given stays visible.
    float volume = -1.0f;
};

// Each test gets its own headless world with the sound, music, film, interface and image files
// written into it, the fixture's three players plugged into the context, and a new Lua state whose
// functions reach them through that context.
class MediaCamera : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Runs before any file is written or player used, so playback state kept across tests
        // starts empty.
        dshow_standin::Reset();
        std::vector<gamedata::File> files;
        // Gathers the files of all five families into one list so a single WriteFiles call lays
        // them out under the world's folder; each family() vector is a temporary, so its files are
        // moved out without a copy.
        for (auto family : {gamedata::Sounds, gamedata::Music, gamedata::Films, gamedata::Interface,
                            gamedata::ImageFormats})
            for (gamedata::File& f : family())
                files.push_back(std::move(f));
        std::string error;
        // A failed write ends the setup here, with the error text as the message.
        ASSERT_TRUE(gamedata::WriteFiles(world.Folder().string(), files, &error)) << error;
        // The script functions find the players only through these context pointers; TearDown sets
        // them back to null.
        Context().music = &music;
        Context().video = &video;
        Context().video1 = &video1;
        scripts_.reset();
        // The state is built after the pointers are set, and L borrows its Lua state for Run,
        // Numbers and Bool.
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // The script state goes first, while the context still points at the players.
        scripts_.reset();
        Context().music = nullptr;
        Context().video = nullptr;
        Context().video1 = nullptr;
    }

    // Runs a chunk; its results stay on the stack. The error, or "".
    std::string Run(const std::string& code)
    {
        // Clears what an earlier call left, so a chunk's results always start at index 1.
        lua_settop(L, 0);
        // Compile errors and runtime errors both leave their message on top; LUA_MULTRET keeps
        // every result a chunk returns.
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // lua_tostring gives null when the error value is neither string nor number, as with
            // error({}), and "(error)" is reported then.
            const char* m = lua_tostring(L, -1);
            const std::string message = m ? m : "(error)";
            // The stack is emptied on failure too, so a caller reading results finds none.
            lua_settop(L, 0);
            return message;
        }
        return "";
    }
    // The numeric results of a call.
    std::vector<double> Numbers(const std::string& call)
    {
        // The prefix "return" keeps the call's values on the stack; a failing call is recorded but
        // the test goes on.
        EXPECT_EQ(Run("return " + call), "") << call;
        return StackNumbers(L);
    }
    bool Bool(const std::string& call)
    {
        EXPECT_EQ(Run("return " + call), "") << call;
        // No result or nil at index 1 reads as false.
        return lua_toboolean(L, 1) != 0;
    }

    LauncherContext& Context() { return world.State().Context(); }

    CPLevel& Level()
    {
        // Loads level1 on the harness; tests call this only after their checks that need no level.
        CPLevel* level = world.InitLevel("level1");
        EXPECT_TRUE(world.loaded);
        return *level;
    }

    // Declared before the world, so the kernel lets them go before they go.
    CPMusic music{ProcessContext(), ProcessContext()};
    CPAVIPlayer video{ProcessContext(), ProcessContext()};
    CPAVIPlayer1 video1{ProcessContext(), ProcessContext()};
    WorldHarness world;
    std::unique_ptr<ScriptState> scripts_;
    // Null until SetUp; owned by scripts_, not by the fixture.
    lua_State* L = nullptr;
};

// Looks a sound up by name and reads its buffer's recorded state; an unknown name records a
// failure and gives a default state instead.
dsound_standin::BufferState BufferOf(LauncherContext& context, const std::string& name)
{
    CNSound* sound = context.sounds->GetSound(name).GetAs<CNSound>();
    EXPECT_NE(sound, nullptr) << name;
    return sound ? dsound_standin::Buffer(sound->GetBuffer()).value() : dsound_standin::BufferState{};
}

TEST_F(MediaCamera, SoundsPlayKeepRestartAndStopByName)
{
    // engine.wav is listed as a 3D sound; FileListedSounds returns how many were listed.
    const ListedSound listed[] = {{"engine.wav", CNSound::k3D}};
    ASSERT_EQ(Context().sounds->FileListedSounds(listed), 1u);

    // First play returns true, plays once without looping and places the sound at (1, 2, 3).
    EXPECT_TRUE(Bool("PlaySpecialSound3D('engine.wav', 1, 2, 3)"));
    auto b = BufferOf(Context(), "engine.wav");
    EXPECT_TRUE(b.playing);
    EXPECT_FALSE(b.looping);
    EXPECT_EQ(D3DXVECTOR3(b.params.vPosition), D3DXVECTOR3(1, 2, 3));
    // Moving playback on by 200 ms makes a restart show as position 0, and a kept sound as a
    // nonzero position.
    dsound_standin::Advance(200);
    const DWORD played = BufferOf(Context(), "engine.wav").position;
    ASSERT_GT(played, 0u);

    // Playing and kept: placed, not restarted, false.
    EXPECT_FALSE(Bool("PlaySpecialSound3D('engine.wav', 4, 5, 6, false, true)"));
    b = BufferOf(Context(), "engine.wav");
    EXPECT_EQ(b.position, played);
    EXPECT_EQ(b.plays, 1u);
    EXPECT_EQ(D3DXVECTOR3(b.params.vPosition), D3DXVECTOR3(4, 5, 6));
    // Playing without keep (a non-boolean keep is not given): from the start.
    EXPECT_TRUE(Bool("PlaySpecialSound3D('engine.wav', 0, 0, 0, true, 1)"));
    b = BufferOf(Context(), "engine.wav");
    EXPECT_EQ(b.position, 0u);
    EXPECT_EQ(b.plays, 2u);
    EXPECT_TRUE(b.looping);
    // A name that was never listed still reports true.
    EXPECT_TRUE(Bool("PlaySpecialSound3D('unknown.wav', 0, 0, 0)"));

    // The velocity only when all three components are numbers.
    ASSERT_EQ(Run("UpdateSoundPosition('engine.wav', 7, 8, 9, 1, 2, 3)"), "");
    EXPECT_EQ(D3DXVECTOR3(BufferOf(Context(), "engine.wav").params.vVelocity), D3DXVECTOR3(1, 2, 3));
    // With only two velocity components the velocity falls back to zero, while the position is
    // still set.
    ASSERT_EQ(Run("UpdateSoundPosition('engine.wav', 7, 8, 9, 1, 2)"), "");
    EXPECT_EQ(D3DXVECTOR3(BufferOf(Context(), "engine.wav").params.vVelocity), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(D3DXVECTOR3(BufferOf(Context(), "engine.wav").params.vPosition), D3DXVECTOR3(7, 8, 9));

    // Stopping keeps the place; playing again starts over.
    dsound_standin::Advance(100);
    // StopSpecialSound halts the sound but keeps its position above zero.
    ASSERT_EQ(Run("StopSpecialSound('engine.wav')"), "");
    EXPECT_FALSE(Bool("IsSpecialSoundPlaying('engine.wav')"));
    EXPECT_GT(BufferOf(Context(), "engine.wav").position, 0u);
    ASSERT_EQ(Run("PlaySpecialSound('engine.wav')"), "");
    b = BufferOf(Context(), "engine.wav");
    EXPECT_TRUE(b.playing);
    EXPECT_EQ(b.position, 0u);
    EXPECT_TRUE(Bool("IsSpecialSoundPlaying('engine.wav')"));
    EXPECT_FALSE(Bool("IsSpecialSoundPlaying('unknown.wav')"));

    dsound_standin::Advance(100);
    // Unlike StopSpecialSound, StopSounds also rewinds the buffer to 0.
    ASSERT_EQ(Run("StopSounds()"), "");
    b = BufferOf(Context(), "engine.wav");
    EXPECT_FALSE(b.playing);
    EXPECT_EQ(b.position, 0u);
}

TEST_F(MediaCamera, MusicAndFilmsRunAsTasksAndNamesStayInTheirFolders)
{
    CPKernel& kernel = *Context().kernel;
    // The NoLoop call starts the music as a kernel task with its loop flag off.
    ASSERT_EQ(Run("PlayMusicNoLoop('menu.wav')"), "");
    EXPECT_TRUE(music.IsRunning());
    EXPECT_TRUE(kernel.Contains(&music));
    EXPECT_FALSE(music.GetLoop());
    EXPECT_EQ(music.IsPlaying(), 1);
    ASSERT_EQ(Run("return GetMusicName()"), "");
    EXPECT_STREQ(lua_tostring(L, 1), "menu.wav");

    // Ended and started again before the kernel took it out: listed once.
    const size_t tasks = kernel.GetTaskCount();
    // Stopping and replaying inside one frame must not add the task twice: after the frame the
    // count equals the one taken before the stop.
    ASSERT_EQ(Run("StopPlayingMusic()"), "");
    EXPECT_FALSE(music.IsRunning());
    ASSERT_EQ(Run("PlayMusicNoLoop('menu.wav')"), "");
    world.RunFrame();
    EXPECT_TRUE(music.IsRunning());
    EXPECT_EQ(kernel.GetTaskCount(), tasks);

    // PlayVideo1 is given no loop flag here, yet its player also ends up looping at priority 400.
    ASSERT_EQ(Run("PlayVideo('intro.avi', true) PlayVideo1('logo.avi')"), "");
    for (CPAVIPlayer* player : {&video, static_cast<CPAVIPlayer*>(&video1)}) {
        EXPECT_TRUE(player->IsRunning());
        EXPECT_TRUE(kernel.Contains(player));
        EXPECT_EQ(player->GetPriority(), 400);
        EXPECT_TRUE(player->GetLoop());
        EXPECT_NE(player->GetStream(), nullptr);
    }
    EXPECT_TRUE(video.HasAudioStream());
    // The loop flag is only ever set; no sound leaves the audio out.
    ASSERT_EQ(Run("StopVideo() PlayVideoNoSound('intro.avi', false)"), "");
    EXPECT_TRUE(video.GetLoop());
    EXPECT_FALSE(video.HasAudioStream());
    ASSERT_EQ(Run("StopVideo() StopVideo1() StopVideo()"), "");
    EXPECT_FALSE(video.IsRunning());
    EXPECT_FALSE(video1.IsRunning());

    // Names that leave the game folder play nothing and start no task.
    std::ofstream(world.Folder() / "secret.wav") << "RIFF";
    // Parent steps, absolute paths, a step back into the video folder, a missing name and a table
    // are each refused; the running music keeps its name menu.wav.
    for (const char* call : {"PlayMusicNoLoop('..\\\\..\\\\secret.wav')", "PlayVideo('/etc/passwd')",
                             "PlayVideoNoSound('c:\\\\x.avi')", "PlayVideo1('..\\\\video\\\\logo.avi')",
                             "PlayMusicNoLoop()", "PlayVideo({})"}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(music.GetName(), "menu.wav");
        EXPECT_FALSE(video.IsRunning());
        EXPECT_FALSE(video1.IsRunning());
    }
}

TEST_F(MediaCamera, TheDefaultCameraIsANewViewUnderNineteen)
{
    ASSERT_EQ(Run("SetDefaultCamera()"), "");
    // Camera slot 19 holds the new perspective view, with its view already updated.
    const auto* first = Context().render->cameras.at(19).camera.GetAs<CPPerspectiveCamera>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fieldOfView, 1.2217305f);
    EXPECT_EQ(first->aspect, 1.0f);
    EXPECT_EQ(first->farPlane, 1000.0f);
    EXPECT_EQ(first->target, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(first->up, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(first->viewDirty, 0) << "updated";

    // Each call counts as a change of slot 19, and a perspective camera is still there.
    ASSERT_EQ(Run("SetDefaultCamera()"), "");
    const CameraEntry& entry = Context().render->cameras.at(19);
    EXPECT_EQ(entry.changeCount, 2);
    EXPECT_NE(entry.camera.GetAs<CPPerspectiveCamera>(), nullptr);
}

TEST_F(MediaCamera, ChangeGameCameraCyclesThePresets)
{
    // Without a level the call returns -1.
    EXPECT_EQ(Numbers("ChangeGameCamera()"), std::vector<double>{-1});
    CPLevel& level = Level();
    CPCamera& camera = *level.GetCamera().Get();
    CPCar* car = level.GetPlayerCar()->GetCar();
    ASSERT_NE(car, nullptr);
    auto engine = std::make_shared<VolumeSound>();
    car->engineSound = engine;
    car->sounds = true;
    ProcessContext().settings.SoundVolume = 0.5f;
    // Clearing the followed car shows that every preset change makes the player car followed
    // again.
    level.SetFollowedCar(nullptr);
    // These three values come back as the last three of GetCameraPositions outside the in-car
    // view.
    ASSERT_EQ(Run("SetCameraPos(1, 2, 3)"), "");

    const struct {
        double preset;
        float volume;
        uint8_t inCar;
    } steps[] = {{1, 0.5f * 0.35f, 0}, {2, 0.5f * 0.4f, 1}, {0, 0.5f * 0.3f, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.preset);
        EXPECT_EQ(Numbers("ChangeGameCamera()"), std::vector<double>{step.preset});
        EXPECT_EQ(level.GetCameraPreset(), step.preset);
        EXPECT_EQ(level.GetFollowedCar(), level.GetPlayerCar().Get());
        EXPECT_FLOAT_EQ(engine->volume, step.volume);
        EXPECT_EQ(camera.inCarView, step.inCar);
        if (step.inCar) {
            // The race step places the in-car points; those are reported.
            level.FinishChaseCamera(0.0f);
            const Vector3 p = camera.inCarLookAt;
            // The in-car point must differ from (1, 2, 3) so the check proves the reported values
            // come from inCarLookAt.
            ASSERT_NE(p, Vector3(1, 2, 3));
            const std::vector<double> got = Numbers("GetCameraPositions()");
            ASSERT_EQ(got.size(), 6u);
            EXPECT_EQ(got[3], p.x);
            EXPECT_EQ(got[4], p.y);
            EXPECT_EQ(got[5], p.z);
        } else {
            const std::vector<double> got = Numbers("GetCameraPositions()");
            ASSERT_EQ(got.size(), 6u);
            // Outside the car the first three values are the first view's eye, of which x is
            // checked, and the last three the SetCameraPos values.
            EXPECT_EQ(got[0], camera.GetFirstView()->eye.x);
            EXPECT_EQ((std::vector<double>(got.begin() + 3, got.end())), (std::vector<double>{1, 2, 3}));
        }
    }
}

TEST_F(MediaCamera, FieldOfViewHeadingAndOrbitView)
{
    CPLevel& level = Level();
    CPCamera& camera = *level.GetCamera().Get();
    ASSERT_EQ(camera.currentFov, 0.0f);

    // The first SetFOV sets current and target, turning 60 degrees into 60 * pi / 180, about
    // 1.0471976 radians, in both views and marking their projections dirty.
    ASSERT_EQ(Run("SetFOV(60)"), "");
    EXPECT_EQ(camera.currentFov, 60.0f);
    EXPECT_EQ(camera.targetFov, 60.0f);
    for (CPPerspectiveCamera* view : {camera.GetFirstView(), camera.GetSecondView()}) {
        EXPECT_FLOAT_EQ(view->fieldOfView, 1.0471976f);
        EXPECT_EQ(view->projectionDirty, 1);
        view->projectionDirty = 0;
    }
    // Once a current value exists, a later SetFOV moves only the target and leaves the views
    // untouched.
    ASSERT_EQ(Run("SetFOV(80)"), "");
    EXPECT_EQ(camera.currentFov, 60.0f);
    EXPECT_EQ(camera.targetFov, 80.0f);
    EXPECT_FLOAT_EQ(camera.GetFirstView()->fieldOfView, 1.0471976f);
    EXPECT_EQ(camera.GetFirstView()->projectionDirty, 0);

    level.SetFieldOfView1(55);
    level.SetFieldOfView2(65);
    EXPECT_EQ(Numbers("GetFov1(), GetFov2()"), (std::vector<double>{55, 65}));
    ASSERT_EQ(Run("SetCameraZAngle(0.75)"), "");
    // 0.75 is exact in float and double, so the float expected value equals the returned number.
    EXPECT_EQ(Numbers("GetCameraZAngle()"), std::vector<double>{0.75f});

    // Orbit on: two draws of the generator, once.
    LauncherSrand(ProcessContext().random, 7);
    const int first = LauncherRand(ProcessContext().random), second = LauncherRand(ProcessContext().random),
              third = LauncherRand(ProcessContext().random);
    LauncherSrand(ProcessContext().random, 7);
    // A nonzero switch time shows that turning the orbit on resets it to 0.
    level.SetViewSwitchTime(3);
    ASSERT_EQ(Run("SetCamera(true)"), "");
    EXPECT_EQ(level.GetViewMode(), 1);
    EXPECT_EQ(level.GetViewSwitchTime(), 0.0f);
    EXPECT_EQ(level.GetOrbitDirection(), first % 2 == 0 ? -1.0f : 1.0f);
    EXPECT_EQ(camera.pitch, second % 4 == 0 ? -0.2617994f : -1.5707964f);
    EXPECT_EQ(camera.heading, 0.75f) << "the orbit keeps the heading";
    // A second SetCamera(true) keeps a changed pitch; the next draw equalling the third value
    // proves it drew nothing.
    camera.pitch = 0.5f;
    ASSERT_EQ(Run("SetCamera(true)"), "");
    EXPECT_EQ(camera.pitch, 0.5f);
    EXPECT_EQ(LauncherRand(ProcessContext().random), third) << "the second call draws nothing";
    // Back to the chase: the heading of the followed car.
    level.SetFollowedYaw(-0.25f);
    // Going back to the chase copies the followed car's yaw into the heading.
    ASSERT_EQ(Run("SetCamera(false)"), "");
    EXPECT_EQ(level.GetViewMode(), 0);
    EXPECT_EQ(camera.heading, -0.25f);
}

TEST_F(MediaCamera, EffectsLightAndLensFlare)
{
    PRender& render = *Context().render;
    // Any nonzero motion blur turns the blur flag on, and SetMotionBlur(0) turns it off again.
    ASSERT_EQ(Run("SetMotionBlur(0.6) SetRadialBlur(0.25) SetLightCoeff(1.5)"), "");
    EXPECT_EQ(render.motionBlurOn, 1);
    EXPECT_EQ(render.motionBlurAmount, 0.6f);
    EXPECT_EQ(render.radialBlurAmount, 0.25f);
    EXPECT_EQ(render.lightCoefficient, 1.5f);
    ASSERT_EQ(Run("SetMotionBlur(0)"), "");
    EXPECT_EQ(render.motionBlurOn, 0);
    EXPECT_EQ(render.motionBlurAmount, 0.0f);

    CPLevel& level = Level();
    // Type and range are set beforehand to show SetLight leaves them alone.
    level.GetMainLight().Type = D3DLIGHT_DIRECTIONAL;
    level.GetMainLight().Range = 42;
    std::vector<double> values;
    std::string call = "SetLight(";
    // Values i / 4 run 0.25 to 3.75 and are exact in float and double; the checks below place them
    // as diffuse rgba (0.25 to 1), specular rgba (from 1.25), ambient rgba (from 2.25) and
    // direction xyz (3.25 to 3.75).
    for (int i = 1; i <= 15; ++i) {
        values.push_back(i / 4.0);
        call += (i > 1 ? ", " : "") + std::to_string(i / 4.0);
    }
    ASSERT_EQ(Run(call + ")"), "");
    EXPECT_EQ(Numbers("GetLight()"), values);
    // Diffuse, specular, ambient, direction: the first of each.
    EXPECT_EQ(level.GetMainLight().Diffuse.r, 0.25f);
    EXPECT_EQ(level.GetMainLight().Diffuse.g, 0.5f);
    EXPECT_EQ(level.GetMainLight().Specular.r, 1.25f);
    EXPECT_EQ(level.GetMainLight().Ambient.r, 2.25f);
    EXPECT_EQ(level.GetMainLight().Direction.x, 3.25f);
    EXPECT_EQ(level.GetMainLight().Direction.z, 3.75f);
    EXPECT_EQ(level.GetMainLight().Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(level.GetMainLight().Range, 42.0f);

    ASSERT_EQ(Run("SetLensFlare(1, 2, 3)"), "");
    // The given point is scaled by ten: (1, 2, 3) becomes (10, 20, 30).
    EXPECT_EQ(level.GetFlareSource(), Vector3(10, 20, 30));
    auto* flare = level.GetLensFlare().GetAs<CPLensFlare>();
    ASSERT_NE(flare, nullptr);
    EXPECT_FALSE(flare->elements.empty()) << "lensflare2.int is read";
    EXPECT_EQ(flare->AddRefsSinceRelease(), 2);
    // A second call replaces the flare with a new object and moves the source to (0, 0, -10).
    ASSERT_EQ(Run("SetLensFlare(0, 0, -1)"), "");
    EXPECT_NE(level.GetLensFlare().Get(), flare);
    EXPECT_EQ(level.GetFlareSource(), Vector3(0, 0, -10));
}

TEST_F(MediaCamera, TuningWalksTheTableAndChangesTheFollowedCar)
{
    PRender& render = *Context().render;
    // Pup at index 0 stays at 0, and thirty Pdown calls stop at 18, so the index keeps to 0
    // through 18.
    ASSERT_EQ(Run("Pup()"), "");
    EXPECT_EQ(render.tuningIndex, 0);
    ASSERT_EQ(Run("for i = 1, 30 do Pdown() end"), "");
    EXPECT_EQ(render.tuningIndex, 18);

    // Without a level the keys change nothing.
    ASSERT_EQ(Run("Pleft() Pright()"), "");
    CPLevel& level = Level();
    CPCar& car = *level.GetFollowedCar()->GetCar();
    const struct {
        int index;
        const char* call;
        float CPCar::*parameter;
        float change;
    } rows[] = {
        {8, "Pright()", &CPCar::damping, 10.0f},
        {0, "Pleft()", &CPCar::sensorInset, -0.01f},
        {13, "Pleft() Pleft()", &CPCar::slideValue, -0.1f},
        {18, "Pright()", &CPCar::pitchInertia, 0.05f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        render.tuningIndex = row.index;
        const float before = car.*row.parameter;
        ASSERT_EQ(Run(row.call), "");
        EXPECT_FLOAT_EQ(car.*row.parameter, before + row.change);
    }
    const float damping = car.damping;
    // Indices just outside 0 through 18 leave the car unchanged, as the damping check after the
    // loop shows.
    for (int outside : {-1, 19}) {
        render.tuningIndex = outside;
        ASSERT_EQ(Run("Pright()"), "");
    }
    EXPECT_EQ(car.damping, damping);
}

TEST_F(MediaCamera, TextureSizesOfTheImageFormats)
{
    // A PNG signature followed by other bytes must give a size of 0, 0.
    std::ofstream(world.Folder() / "data" / "textures" / "broken.png") << "\x89PNG\r\n\x1a\nnot really";
    // A valid TGA copied beside the world's folder must still give 0, 0 when reached by a parent
    // step or an absolute path.
    const std::string outside = (world.Folder().parent_path() / "pd_outside.tga").string();
    std::filesystem::copy_file(world.Folder() / "data" / "textures" / "load.tga", outside,
                               std::filesystem::copy_options::overwrite_existing);
    const struct {
        std::string path;
        std::vector<double> size;
    } cases[] = {
        {"Data\\Textures\\load.tga", {32, 8}},
        {"data/textures/sample.png", {40, 24}},
        {"Data\\Textures\\sample.dds", {64, 16}},
        {"Data\\Textures\\missing.tga", {0, 0}},
        {"Data\\Textures\\broken.png", {0, 0}},
        {"..\\" + std::filesystem::path(outside).filename().string(), {0, 0}},
        {outside, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is pushed as a global rather than written into the chunk, so its backslashes
        // reach GetTextureSize as they are.
        lua_pushstring(L, c.path.c_str());
        lua_setglobal(L, "path");
        EXPECT_EQ(Numbers("GetTextureSize(path)"), c.size);
    }
    // The copy sits outside the world's folder, so the test removes it itself.
    std::filesystem::remove(outside);
}

TEST_F(MediaCamera, WithoutALevelTheLevelRowsDoNothingAndReturnNothing)
{
    const char* calls[] = {"GetCameraZAngle()",
                           "GetFov1()",
                           "GetFov2()",
                           "GetLight()",
                           "GetCameraPositions()",
                           "SetFOV(60)",
                           "SetCamera(true)",
                           "SetCameraPos(1, 2, 3)",
                           "SetCameraZAngle(1)",
                           "SetLensFlare(1, 2, 3)",
                           "SetLight(1, 2, 3)",
                           "Pleft()",
                           "Pright()"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Run(std::string("return ") + call), "");
        // With no level, each of these calls returns no values at all, not nil.
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // A level without a followed car: the tuning keys still do nothing.
    CPLevel& level = Level();
    level.SetFollowedCar(nullptr);
    // Index 8 is the damping row, so Pright would change the followed car if there were one.
    Context().render->tuningIndex = 8;
    ASSERT_EQ(Run("Pright()"), "");
}

} // namespace
