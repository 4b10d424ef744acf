/*
 * The fixture's SetUp files each service into a ProcessState in dependency order, and the helpers
 * build cars, plain objects, track paths and silent sounds on top of it. The `launches` and
 * `particles` vectors are passed by pointer to every recording template and particle kind, so each
 * launch or emission from any part of the scene lands in the test's own vectors. Scripts, the
 * world, groups, registry and renderer are owned by `state_`, and the fixture keeps raw pointers
 * to them. TearDown drops the fixture's own holdings (level, paths, cars, objects) before
 * `state_`, whose end callbacks then release the devices and sounds.
 */
#pragma once
// A small race scene for the car tests: the core's dispatcher with recording
// script objects, the game data, the physics world on the recording kit,
// object groups whose templates log every launch, recorded particles and
// silent named sounds on the sound stand-in, and a renderer on the headless
// device. Cars are built on the fake kit with rear flares and weapons.
#include "NSound.h"
#include "PCar.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObjectGroups.h"
#include "PParticleDesc.h"
#include "PParticleRegistry.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PScriptObject.h"
#include "PSoundManager.h"
#include "PSpline.h"
#include "d3d9.h"
#include "dsound_standin.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player_test {

// A launch of an object group, as the group's template saw it.
struct Launched {
    std::string group;
    Vector3 position;
    Vector3 direction;
    float value = 0;
    CPObject* owner = nullptr;
};

// An object-group template whose clones all share the group name and log pointer, so every launch
// from a group ends up in the same vector.
class RecordingShot : public SpawnableObject {
  public:
    RecordingShot(std::string group, std::vector<Launched>* log)
        : SpawnableObject(ProcessContext().objects, "shot"), group_(std::move(group)), log_(log)
    {
    }
    // The clone gets the same `log_` pointer, not a copy of the log, so launches of clones are
    // recorded alongside the template's.
    std::unique_ptr<SpawnableObject> Clone() override
    {
        return std::make_unique<RecordingShot>(group_, log_);
    }
    // The trailing int32_t argument is ignored; only position, direction, value and owner are
    // recorded.
    void Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef owner,
                int32_t) override
    {
        log_->push_back({group_, position, direction, value, owner.Get()});
    }

  private:
    std::string group_;
    std::vector<Launched>* log_;
};

// A mono 8-bit PCM wave of n samples.
inline std::vector<uint8_t> Wave(uint32_t n = 64)
{
    // The header fields are written little-endian by `put32` and `put16`, and `put` copies exactly
    // four characters with no terminator.
    std::vector<uint8_t> out;
    auto put = [&out](const char* s) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(s[i]));
    };
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&out](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put("RIFF");
    // The RIFF size counts everything after its own eight bytes: "WAVE" (4), the fmt chunk header
    // and body (8 + 16), the data chunk header (8) and n samples, so the default n = 64 gives 100.
    put32(4 + 8 + 16 + 8 + n);
    put("WAVE");
    put("fmt ");
    put32(16);
    // Format tag 1 (PCM) and one channel, then a 22050 Hz rate, a byte rate of 22050 (one byte per
    // sample, one channel), block align 1 and 8 bits per sample.
    put16(1);
    put16(1);
    put32(22050);
    put32(22050);
    put16(1);
    put16(8);
    put("data");
    put32(n);
    // 128 is the midpoint of unsigned 8-bit PCM, so every sample is silence.
    out.resize(out.size() + n, uint8_t{128});
    return out;
}

// An emission as a particle kind received it.
struct Particle {
    std::string name;
    Vector3 position, velocity, acceleration;
    float size, parameter, lifeTime;
    uint8_t flag1, flag2;
    ParticleCallback callback;
    CPObject* owner;
};

// A particle kind that keeps nothing and logs every emission.
class RecordingKind : public ParticleKind {
  public:
    RecordingKind(std::string name, std::vector<Particle>* log)
        : ParticleKind(ProcessContext(), ProcessContext()), name_(std::move(name)), log_(log)
    {
    }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "RecordingKind"; }
    void AddEmission(ParticleEmission& e) override
    {
        log_->push_back({name_, e.position, e.velocity, e.acceleration, e.size, e.parameter, e.lifeTime,
                         e.flag1, e.flag2, e.callback, e.owner.Get()});
    }
    // Nothing is held, so there is nothing to reset; the shared log is left for the test to clear.
    void Reset() override {}

  private:
    std::string name_;
    std::vector<Particle>* log_;
};

// Yields nullptr when the referenced object is not a CPGameObject.
inline CPGameObject* AsObject(const CPObjectRef& ref)
{
    return dynamic_cast<CPGameObject*>(ref.Get());
}

class PlayerScene : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The steps below run in order because later parts are built from members of the context
        // that earlier steps filled in.
        state_ = std::make_unique<ProcessState>();
        LauncherContext& context = state_->Context();
        ProvideCore(*state_, state_->Context());
        // A fixed 1/60 s frame, engine clock 100 and random seed 7 make timers and random draws
        // repeat from run to run.
        ProcessContext().clocks.frameTime = 1.0f / 60.0f;
        ProcessContext().clocks.engineClock = 100.0;
        LauncherSrand(ProcessContext().random, 7);
        // The order fixes the indices that `Received` uses: 0 game_interface, 1 gamemenu, 2 main,
        // 3 jeep.
        for (const char* name : {"game_interface", "gamemenu", "main", "jeep"}) {
            scripts_.push_back(
                state_->Keep(StatePart::kScriptObjects,
                             std::make_unique<ScriptObject>(ProcessContext().objects, name,
                                                            std::vector<std::string>{}, context.commands)));
            scripts_.back()->Begin();
        }
        ProvideGameData(*state_, StatePart::kGameData, state_->Context(), state_->Context(),
                        std::make_unique<GameData>(ProcessContext().files))
            ->levelStarted = 1;

        world_ = state_->Provide(StatePart::kPhysics,
                                 std::make_unique<CPPhysicWorld>(ProcessContext(), ne_fake::Kit()),
                                 &LauncherContext::physicWorld);
        ASSERT_TRUE(world_->CreateSimulator());
        world_->GetHooks().terrain = &context.terrain;
        groups_ = state_->Provide(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>(),
                                  &LauncherContext::objectGroups);
        // Each listed group gets a recording template, so any weapon or spark launch through these
        // groups is appended to `launches`.
        for (const char* g : {"sparks4", "sparks4red", "sparks4_remont", "sparks4_gloom", "trasser11",
                              "trasser12", "trasser13", "srocket1", "rocket1", "gauss1", "plazma", "sparks"})
            groups_->AddToGroup(g, std::make_unique<RecordingShot>(g, &launches));
        PParticleRegistry* registry =
            state_->Provide(StatePart::kParticles, std::make_unique<PParticleRegistry>(context, context),
                            FileParticleRegistry);
        for (const char* kind : {"smoke3car", "iskra3blue", "wall", "gilze", "firethrower"})
            registry->RegisterType(kind, std::make_unique<RecordingKind>(kind, &particles));

        IDirect3DDevice9* device = nullptr;
        // ASSERT in SetUp returns early on failure; the device's release is only registered once
        // creation succeeded.
        ASSERT_EQ(d3d_standin::CreateDevice(d3dConfig_, &device), D3D_OK);
        state_->AtEnd(StatePart::kDevice, [device] { device->Release(); });
        state_->Provide(StatePart::kRenderer, std::make_unique<PRender>(context, context, device),
                        FileRender);
        ProvideResourceManagers(*state_, state_->Context(), state_->Context());
        level = std::make_unique<CPLevel>(context);
        level->MakeCurrent();
        level->Race().SetRaceStarted(true);
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound_, nullptr), DS_OK);
        state_->AtEnd(StatePart::kSoundDevice, [sound = sound_] { sound->Release(); });
        state_->AtEnd(StatePart::kSounds, [&media = state_->Context()] { DeleteLeftoverSounds(media); });
        // A test may put another manager in its place.
        sounds_ = std::make_unique<CPSoundManager>(context, context, sound_);
        // The manager's context slot is cleared only if it still points at `sounds_`, so a manager
        // a test installed in its place is left alone.
        state_->AtEnd(StatePart::kSoundManager, [this, &context] {
            if (context.sounds == sounds_.get())
                context.sounds = nullptr;
            sounds_.reset();
        });
        context.sounds = sounds_.get();
    }

    void TearDown() override
    {
        Context().playerServices = nullptr;
        // What holds references goes before what they point at.
        Context().gameData->bonuses.clear();
        // The level holds a pointer to the current path, so it goes before `paths_`; the cars were
        // added to the physics world inside `state_`, so they go before `state_`.
        level.reset();
        paths_.clear();
        cars_.clear();
        objects_.clear();
        state_.reset();
    }

    // Where the scene's parts are filed.
    LauncherContext& Context() { return state_->Context(); }
    const LauncherContext& Context() const { return state_->Context(); }

    // Files silent sounds under their names in the sound manager.
    void AddSounds(std::initializer_list<const char*> names)
    {
        // Each name gets a 64-sample silent wave resource under "Data\Sounds\<name>" of type
        // "WAVE", and all the names are filed with the manager in one call as plain sounds.
        std::vector<ListedSound> list;
        for (const char* name : names) {
            const std::vector<uint8_t> wave = Wave();
            dsound_standin::AddResource(std::string("Data\\Sounds\\") + name, "WAVE", wave);
            list.push_back({name, CNSound::kPlain});
        }
        sounds_->FileListedSounds(list);
    }

    // Looks the sound up in `sounds_` itself, not in `context.sounds`, so a replacement manager a
    // test installs is not consulted.
    CNSound* Sound(const char* name) { return sounds_->GetSound(name).GetAs<CNSound>(); }

    // A plain game object, kept by the scene.
    CPGameObject* Object(const std::string& name, const Vector3& at = {}, const Vector3& half = {1, 1, 1},
                         CPGameObject* parent = nullptr)
    {
        auto o = std::make_unique<CPGameObject>(ProcessContext().objects, name);
        o->SetBoundingBox(CPBoundingBox({}, half));
        o->SetPosition(at);
        // The child is attached before `UpdateTransform`, so the transform is computed with the
        // parent already in place.
        if (parent)
            parent->AddChild(o.get());
        o->UpdateTransform();
        objects_.push_back(std::move(o));
        return objects_.back().get();
    }

    // A car of 2 x 4 x 1 at the position with a body of the given mass on the
    // fake kit, its rear flares and a CPCar.
    CPPlayer* Car(const Vector3& at = {0, 0, 1}, float mass = 100.0f, bool withCar = true,
                  bool sounds = false)
    {
        auto car = std::make_unique<CPPlayer>(Context());
        car->SetBoundingBox(CPBoundingBox({}, {1, 2, 0.5f}));
        car->GetPositionRef() = at;
        // The flares are owned by `objects_` but are children of the car, which is why `cars_` is
        // cleared before `objects_`.
        for (const char* flare : {"lflarerear", "rflarerear"}) {
            auto f = std::make_unique<CPGameObject>(ProcessContext().objects, flare);
            car->AddChild(f.get());
            objects_.push_back(std::move(f));
        }
        // With `withCar` false the car gets no physic data and no CPCar, so `GetCar()` stays
        // nullptr and `Body` must not be used on it.
        if (withCar) {
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, car.get());
            data->SetBoxInertia(2, 1, 4, mass);
            data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, mass);
            car->SetPhysicData(std::move(data));
            world_->AddObject(car.get(), true, 1);
            world_->CreateCar(car.get(), sounds);
            car->GetPhysicData()->GetGroundList().count = 1;
        }
        car->UpdateTransform();
        cars_.push_back(std::move(car));
        return cars_.back().get();
    }

    // The cast holds only for cars built by `Car` with a body, whose rigid body comes from
    // `ne_fake::Kit()`.
    static ne_fake::FakeRigidBody* Body(CPPlayer* car)
    {
        return static_cast<ne_fake::FakeRigidBody*>(car->GetPhysicData()->GetRigidBody());
    }

    // The commands a script object received, oldest first, as
    // "command params,params".
    std::vector<std::string> Received(size_t script) const
    {
        std::vector<std::string> out;
        ScriptObject& s = *scripts_[script];
        // `SetNextCommand` consumes the queue, so a second call returns only commands received
        // since the first; e.g. command "bonus_points2" with params time, drift, 1.200000 becomes
        // "bonus_points2 time,drift,1.200000".
        while (s.SetNextCommand()) {
            std::string line = s.GetCurrentCommand()->command;
            for (size_t i = 0; i < s.GetCurrentCommand()->params.size(); ++i)
                line += (i ? "," : " ") + s.GetCurrentCommand()->params[i];
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> Interface() const { return Received(0); }
    std::vector<std::string> Menu() const { return Received(1); }
    std::vector<std::string> Main() const { return Received(2); }
    std::vector<std::string> Jeep() const { return Received(3); }

    size_t CountParticles(const std::string& name) const
    {
        size_t n = 0;
        // The comparison adds 1 for each emission of that kind and 0 otherwise.
        for (const Particle& p : particles)
            n += p.name == name;
        return n;
    }

    // A straight track from (0, 0, 0) to (length, 0, 0) as the level's path.
    CPSpline* StraightTrack(float length = 200.0f)
    {
        // The path measures its length to 0.9 of the segment.
        return StraightPath(Vector3(0, 0, 0), Vector3(length / 0.9000001f, 0, 0));
    }

    // A straight path from a to b as the level's track path.
    CPSpline* StraightPath(const Vector3& a, const Vector3& b) { return Polyline({a, b}); }

    // An open path of straight segments through the points as the track.
    CPSpline* Polyline(const std::vector<Vector3>& points)
    {
        // The bytes follow the layout `CPSpline::Read` is given here: an int32 name length, the
        // name without terminator, an int32 closed flag (0), an int32 segment count, then four
        // Vector3 per segment, all in host byte order.
        std::vector<uint8_t> bytes;
        auto put = [&bytes](const void* p, size_t n) {
            const auto* c = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), c, c + n);
        };
        const std::string name = "c_path";
        const int32_t length = static_cast<int32_t>(name.size()), closed = 0;
        const int32_t count = static_cast<int32_t>(points.size()) - 1;
        put(&length, 4);
        put(name.data(), name.size());
        put(&closed, 4);
        put(&count, 4);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const Vector3 a = points[i], b = points[i + 1];
            // Start, end, then control points at 1/3 and 2/3 of the chord keep each cubic segment
            // straight; e.g. (0,0,0) to (3,0,0) puts the controls at (1,0,0) and (2,0,0).
            const Vector3 segment[] = {a, b, a + (b - a) * (1.0f / 3), a + (b - a) * (2.0f / 3)};
            put(segment, sizeof segment);
        }
        CPResourceFile file(ProcessContext().files, "path", false);
        file.SetData(bytes.data(), bytes.size());
        auto path = std::make_unique<CPSpline>(ProcessContext().objects);
        // EXPECT rather than ASSERT, so a failed read is reported but the path is still set and
        // kept.
        EXPECT_TRUE(path->Read(file, ProcessContext(), ProcessContext()));
        level->SetPath(path.get());
        // The path is owned here while the level only points at it; TearDown resets the level
        // before clearing `paths_`.
        paths_.push_back(std::move(path));
        return paths_.back().get();
    }

    // Shared by pointer with every RecordingShot and its clones; tests clear it themselves between
    // cases.
    std::vector<Launched> launches;
    std::vector<Particle> particles;
    std::unique_ptr<CPLevel> level;
    std::vector<std::unique_ptr<CPSpline>> paths_;

    std::unique_ptr<ProcessState> state_;
    CPPhysicWorld* world_ = nullptr;
    CPObjectGroups* groups_ = nullptr;
    std::unique_ptr<CPSoundManager> sounds_;
    // Raw pointers into script objects owned by `state_`, in the fixed order set up in SetUp.
    std::vector<ScriptObject*> scripts_;
    // Cars go before the objects they hold as children.
    std::vector<std::unique_ptr<CPGameObject>> objects_;
    std::vector<std::unique_ptr<CPPlayer>> cars_;
    d3d_standin::DeviceConfig d3dConfig_;
    // Released by the sound-device end callback that `state_` runs at teardown.
    IDirectSound* sound_ = nullptr;
};

} // namespace player_test
