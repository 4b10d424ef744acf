#pragma once
// A headless world for tests of the game world: the engine's globals (kernel,
// dispatcher, settings, game data, the AI task, the physics world on the
// recording kit or on Bullet, a renderer on the headless device with its
// resource managers, a sound manager on the sound stand-in), recording script
// objects ("game_interface", "gamemenu", "jeep", and the categories "main" and
// "level"), a stepped millisecond clock, and the demo levels generated into a
// fresh folder, loaded as the script function InitLevel loads them.
//
// The harness owns the process state: it is made fresh with the harness and
// taken down, in its one order, when the harness goes; a test adds to it
// (a script state, fonts) and leaves the taking down to it.
//
// Descriptions come from a stand-in loader that records every request (name
// and group) and builds small objects in code for the files that exist: cars
// (a body with physics, wheels w0..w3 and the XML description of the file),
// a flat road, the ground and props with one part box. The harness files its
// level hooks and the cars' services in the context; a test may replace
// them through `hooks` and `services`.
#include "NSound.h"
#include "PAITask.h"
#include "PClock.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PResourceManagers.h"
#include "PScriptObject.h"
#include "PSoundManager.h"
#include "d3d9.h"
#include "dsound_api.h"
#include "dsound_standin.h"
#include "gamedata.h"
#include "ne_bullet.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A drawable that only remembers the animation requests it was given.
class RecordingAnimated : public CPObject, public GameDrawable {
  public:
    RecordingAnimated() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "RecordingAnimated"; }
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override
    {
        return std::make_unique<RecordingAnimated>();
    }
    void SetOwner(CPGameObject*) override {}
    void SetAnimation(const AnimationRequest& request, bool restart) override
    {
        requests.emplace_back(request, restart);
    }
    std::vector<std::pair<AnimationRequest, bool>> requests;
};

// A world sound that counts its plays.
class CountingSound : public WorldSound {
  public:
    bool IsPlaying() const override { return false; }
    void Play(int32_t, int32_t) override { ++plays; }
    void Reset() override {}
    void Stop() override {}
    void SetFrequencyScale(float) override {}
    int plays = 0;
};

class WorldHarness {
  public:
    enum class Kit { Fake, Bullet };

    struct DescriptionLoad {
        std::string name;
        int32_t group;
    };

    // Where descriptions come from: the stand-in, or the description loader
    // over the demo data's meshes.
    enum class Descriptions { StandIn, Real };

    explicit WorldHarness(Kit kit = Kit::Fake, Descriptions descriptions = Descriptions::StandIn)
    {
        static std::atomic<int> serial{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("pd_world_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        std::filesystem::remove_all(folder_);
        std::string error;
        std::vector<gamedata::File> files = gamedata::Levels();
        for (auto family : {gamedata::LevelFixtures, gamedata::Meshes, gamedata::Animations,
                            gamedata::Effects, gamedata::Textures})
            for (gamedata::File& f : family())
                files.push_back(std::move(f));
        if (!gamedata::WriteFiles(folder_.string(), files, &error))
            ADD_FAILURE() << error;
        SetHostRoot(ProcessContext().files, folder_.string());

        state_ = std::make_unique<ProcessState>();
        LauncherContext& context = state_->Context();
        ProvideCore(*state_, state_->Context());
        ProcessContext().clocks.frameTime = 1.0f / 30.0f;
        SetLauncherClock(context, [this] { return millis; });
        for (const auto& [name, category] :
             std::vector<std::pair<std::string, std::string>>{{"game_interface", ""},
                                                              {"gamemenu", ""},
                                                              {"jeep", ""},
                                                              {"main", "main"},
                                                              {"level", "level"}}) {
            std::vector<std::string> categories;
            if (!category.empty())
                categories.push_back(category);
            ScriptObject* script =
                state_->Keep(StatePart::kScriptObjects,
                             std::make_unique<ScriptObject>(ProcessContext().objects,
                                                            category.empty() ? name : name + "_script",
                                                            categories, context.commands));
            script->Begin();
            scripts_.emplace_back(name, script);
        }
        ProvideGameData(*state_, StatePart::kGameData, state_->Context(), state_->Context(),
                        std::make_unique<GameData>(ProcessContext().files))
            ->playerName = "democar";

        ai_ = state_->Provide(StatePart::kAI, std::make_unique<CPAITask>(context), &LauncherContext::aiTask);
        world_ = state_->Provide(
            StatePart::kPhysics,
            std::make_unique<CPPhysicWorld>(context, kit == Kit::Bullet ? ne_bullet::Kit() : ne_fake::Kit()),
            &LauncherContext::physicWorld);
        world_->GetHooks().terrain = &context.terrain;
        // As start-up wires them: the followed car of the current level, and
        // a counting "slam".
        world_->GetHooks().followedCar = [&context]() -> CPGameObject* {
            CPLevel* level = CurrentLevel(context);
            return level ? level->GetFollowedCar() : nullptr;
        };
        world_->GetHooks().findSound = [this](const std::string& name) -> WorldSound* {
            return name == "slam" ? &slam : nullptr;
        };

        IDirect3DDevice9* device = nullptr;
        if (d3d_standin::CreateDevice(d3dConfig_, &device) == D3D_OK) {
            state_->AtEnd(StatePart::kDevice, [device] { device->Release(); });
            state_->Provide(StatePart::kRenderer, std::make_unique<PRender>(context, context, device),
                            FileRender);
            ProvideResourceManagers(*state_, state_->Context(), state_->Context());
        }
        IDirectSound* sound = nullptr;
        if (DirectSoundCreate(nullptr, &sound, nullptr) == DS_OK) {
            state_->AtEnd(StatePart::kSoundDevice, [sound] { sound->Release(); });
            state_->AtEnd(StatePart::kSounds, [&context] { DeleteLeftoverSounds(context); });
            state_->Provide(StatePart::kSoundManager,
                            std::make_unique<CPSoundManager>(context, context, sound),
                            &LauncherContext::sounds);
        }

        const bool real = descriptions == Descriptions::Real;
        hooks = DefaultLevelHooks(context);
        hooks.loadDescription = [this, real, &context](const std::string& name, int32_t group) {
            loads.push_back({name, group});
            return real ? context.models->Load(name, group) : StandInDescription(name);
        };
        context.levelHooks = &hooks;
        state_->AtEnd(StatePart::kLevelHooks, [&context, this] {
            if (context.levelHooks == &hooks)
                context.levelHooks = nullptr;
        });
        // As start-up wires it: a car's shadow belongs to the current level.
        services.loadDescription = [&context](const std::string& name, int32_t group) -> CPObjectRef {
            CPLevel* level = CurrentLevel(context);
            return level ? level->LoadFor(name, group) : CPObjectRef();
        };
        context.playerServices = &services;
    }

    ~WorldHarness()
    {
        DeleteLevel();
        state_.reset();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    WorldHarness(const WorldHarness&) = delete;
    WorldHarness& operator=(const WorldHarness&) = delete;

    // As the script function InitLevel: a new level, loaded.
    CPLevel* InitLevel(const std::string& name, bool single = false, bool time = false)
    {
        levels_.push_back(std::make_unique<CPLevel>(state_->Context()));
        levels_.back()->MakeCurrent();
        loaded = levels_.back()->Load(name, single, time);
        return levels_.back().get();
    }
    // As DeleteLevel: every level made goes, newest first.
    void DeleteLevel()
    {
        while (!levels_.empty())
            levels_.pop_back();
    }

    // One frame of the kernel with the engine's clocks advanced.
    void RunFrame(float dt = 1.0f / 30.0f)
    {
        ProcessContext().clocks.frameTime = dt;
        ProcessContext().clocks.engineClock += dt;
        ++ProcessContext().clocks.frameCounter;
        millis += static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        state_->Context().kernel->RunFrame();
    }

    // The commands a recording script object received, oldest first, as
    // "command param,param".
    std::vector<std::string> Received(const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& [n, script] : scripts_) {
            if (n != name)
                continue;
            while (script->SetNextCommand()) {
                const ScriptObjectCommand* c = script->GetCurrentCommand();
                std::string line = c->command;
                for (size_t i = 0; i < c->params.size(); ++i)
                    line += (i ? "," : " ") + c->params[i];
                out.push_back(line);
            }
        }
        return out;
    }

    // The requests for a description of that name.
    std::vector<int32_t> GroupsOf(const std::string& name) const
    {
        std::vector<int32_t> groups;
        for (const DescriptionLoad& l : loads)
            if (l.name == name)
                groups.push_back(l.group);
        return groups;
    }

    const std::filesystem::path& Folder() const { return folder_; }
    CPPhysicWorld& World() { return *world_; }
    CPAITask& AI() { return *ai_; }
    ProcessState& State() { return *state_; }
    LauncherContext& Context() { return state_->Context(); }
    const LauncherContext& Context() const { return state_->Context(); }

    uint32_t millis = 5000; // the stepped millisecond clock
    CountingSound slam;
    bool loaded = false;
    std::vector<DescriptionLoad> loads;
    // Filed in the context while the harness lives.
    LevelHooks hooks;
    PlayerServices services;

  private:
    // The text of a description file, empty when there is none.
    std::string DescriptionText(const std::string& name) const
    {
        std::ifstream in(folder_ / "data" / "meshes" / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<CPGameObject> StandInDescription(const std::string& name) const
    {
        if (!std::filesystem::is_regular_file(folder_ / "data" / "meshes" / name))
            return nullptr;
        const std::string text = DescriptionText(name);
        std::string xml;
        if (const size_t at = text.find("description = "); at != std::string::npos)
            xml = text.substr(at + 14, text.find('\n', at) - at - 14);

        const std::string base = name.substr(0, name.size() - 4);
        auto object = std::make_unique<CPGameObject>(ProcessContext().objects, base);
        if (!xml.empty()) {
            // A car: a body with physics and the four wheels.
            object->SetBoundingBox(CPBoundingBox({0, 0, 0.5f}, {0.9f, 2.0f, 0.5f}));
            object->GetPartBoxes().push_back(CPBoundingBox({0, 0, 0.5f}, {0.9f, 2.0f, 0.5f}));
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, object.get());
            data->SetBoxInertia(1.8f, 1.0f, 4.0f, 40.0f); // the demo suspension carries about 40
            data->AddBox({0, 0, 0.6f}, {0, 0, 0, 1}, 1.8f, 1.0f, 4.0f, 1.0f);
            object->SetPhysicData(std::move(data));
            object->SetRenderObject(
                std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), object.get()),
                kRenderMesh);
            const float wheels[4][2] = {{-0.9f, -1.4f}, {0.9f, -1.4f}, {-0.9f, 1.4f}, {0.9f, 1.4f}};
            for (int w = 0; w < 4; ++w) {
                auto wheel =
                    std::make_unique<CPGameObject>(ProcessContext().objects, "w" + std::to_string(w));
                wheel->SetPosition({wheels[w][0], wheels[w][1], 0.35f});
                object->AddChild(wheel.get());
                object->Adopt(std::move(wheel));
            }
            object->SetDescriptionName(xml);
            object->LoadDescription(ProcessContext().files);
        } else if (base == "windmill") {
            // An animated object with physics: it gets the idle animation.
            object->SetRenderObject(std::make_unique<RecordingAnimated>(), kRenderAnimated);
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, object.get());
            data->SetBoxInertia(1, 1, 1, -1.0f);
            object->SetPhysicData(std::move(data));
        } else {
            PRender* render = state_->Context().render;
            auto mesh =
                std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), object.get(), render);
            if (base.rfind("road_phys", 0) == 0) {
                // A flat road of 1000 x 1000 at height 0.
                for (const auto& [x, y] :
                     {std::pair{-500.0f, -500.0f}, {500.0f, -500.0f}, {500.0f, 500.0f}, {-500.0f, 500.0f}}) {
                    MeshVertex v;
                    v.x = x, v.y = y;
                    mesh->GetVertexList().push_back(v);
                }
                mesh->GetIndexList() = {0, 1, 2, 0, 2, 3};
            } else if (base == "land" && render) {
                // Static, as a material block makes it, with the buffers of
                // its own mesh cached.
                mesh->GetVertexList().assign(3, MeshVertex{});
                mesh->GetIndexList() = {0, 1, 2};
                mesh->SetStatic(true);
                mesh->SetStaticBufferName("land.msh");
                mesh->SetStaticBuffers(render->GetStaticBuffers("land.msh", mesh->GetVertexList().data(),
                                                                mesh->GetIndexList().data(), 3, 3));
            } else {
                object->SetBoundingBox(CPBoundingBox({0, 0, 1}, {1, 1, 1}));
                object->GetPartBoxes().push_back(CPBoundingBox({0, 0, 1}, {1, 1, 1}));
            }
            object->SetRenderObject(std::move(mesh), kRenderMesh);
        }
        return object;
    }

    std::filesystem::path folder_;
    std::unique_ptr<ProcessState> state_;
    std::vector<std::pair<std::string, ScriptObject*>> scripts_;
    CPAITask* ai_ = nullptr;
    CPPhysicWorld* world_ = nullptr;
    std::vector<std::unique_ptr<CPLevel>> levels_;
    d3d_standin::DeviceConfig d3dConfig_;
};

} // namespace testsupport
