// Handles that a script keeps after their objects went: every call through
// one gives what it gives for a nil handle, also when a new object of the same
// kind has taken the old one's address; and the live objects do not pile up
// over many loads of a level.
#include "NSound.h"
#include "PInterface.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "WorldScriptTest.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <new>

namespace {

class HandleLifetime : public WorldScriptTest {
  protected:
    // What a call gives, one "type value" per result; the error when it failed.
    std::string Results(const std::string& code)
    {
        const std::string error = Run(code);
        if (!error.empty())
            return "error: " + error;
        std::string out;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            char number[64];
            switch (lua_type(L, i)) {
            case LUA_TNUMBER:
                std::snprintf(number, sizeof number, "%.9g", lua_tonumber(L, i));
                out += std::string("number ") + number;
                break;
            case LUA_TBOOLEAN:
                out += lua_toboolean(L, i) ? "true" : "false";
                break;
            case LUA_TSTRING:
                out += std::string("string ") + lua_tostring(L, i);
                break;
            case LUA_TLIGHTUSERDATA:
                out += ArgObjectBase(L, i) ? "object" : "nil object";
                break;
            default:
                out += lua_typename(L, lua_type(L, i));
            }
            out += "; ";
        }
        lua_settop(L, 0);
        return out;
    }

    // The call with its handles as kept, and with the null handle (and its
    // text "0") in their place.
    std::pair<std::string, std::string> KeptAndNull(const std::string& call)
    {
        return {Results("return " + call),
                Results("local null = StringToPointer('0') "
                        "local car, object, task, text = null, null, null, '0' return " +
                        call)};
    }
};

// The kinds a level owns: its car, its scenery and its race task, and the
// car's handle as text.
TEST_F(HandleLifetime, HandlesKeptAcrossDeleteLevelNameNothing)
{
    ASSERT_EQ(Run("InitLevel('level1', false) StartLevel()"), "");
    CPLevel* level = CurrentLevel(Context());
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->GetPlayerCar().IsValid());
    ASSERT_FALSE(level->GetObjects().empty());
    ASSERT_TRUE(level->Race().GetRaceUpdater().IsValid());
    const CPObject* kept[] = {level->GetPlayerCar().Get(), level->GetObjects().front().Get(),
                              level->Race().GetRaceUpdater().Get()};
    const uint64_t handles[] = {kept[0]->GetHandle(), kept[1]->GetHandle(), kept[2]->GetHandle()};
    Keep("car", kept[0]);
    Keep("object", kept[1]);
    Keep("task", kept[2]);
    ASSERT_EQ(Run("text = PointerToString(car)"), "");
    struct Call {
        const char* code;
        bool reads; // its results tell a live object from none
    };
    const Call calls[] = {
        {"GetObjectSpeed(car)", false},
        {"GetPlayerName(car)", true},
        {"GetPosition(car)", true},
        {"GetHelthBarCoord(car)", false},
        {"GetPlayerSpeedAI(car)", true},
        {"GetPosition(object)", true},
        {"GetBBoxInfo(object)", true},
        {"GetChildObject(car, 'w0')", true},
        {"GetPosition(StringToPointer(text))", true},
        {"GetObjectSpeed(StringToPointer(text))", false},
    };
    for (const Call& call : calls) {
        const auto [live, none] = KeptAndNull(call.code);
        if (call.reads) {
            EXPECT_NE(live, none) << call.code << " reads the live object";
        }
    }

    ASSERT_EQ(Run("StopLevel() DeleteLevel()"), "");
    world->RunFrame(); // the kernel lets go of the ended tasks
    DeletePendingObjects(ProcessContext().objects, Context().kernel);
    for (uint64_t handle : handles)
        ASSERT_EQ(ObjectRegistry::Find(ProcessContext().objects, handle), nullptr)
            << "deleted with the level";
    // The next level's objects may well take the old addresses.
    ASSERT_EQ(Run("InitLevel('level1', false) StartLevel()"), "");
    world->RunFrame();
    ASSERT_EQ(Run("return PointerToString(car) == text"), "");
    EXPECT_TRUE(lua_toboolean(L, 1)) << "the text of a handle stays what it was";

    for (const Call& call : calls) {
        const auto [stale, none] = KeptAndNull(call.code);
        EXPECT_EQ(stale, none) << call.code;
    }
    ASSERT_EQ(Run("AddRef(car) AddRef(object) AddRef(task) Release(car) SetCollision(object, false) "
                  "ActivateObject(object) DeactivateObject(object) SetVisible(object, false)"),
              "");
}

// The kinds a script holds beyond the level: a screen, a sound and a script
// object (a task), each deleted and a new one made in the very same place.
TEST_F(HandleLifetime, AHandleNeverReachesANewObjectAtTheOldAddress)
{
    struct Kind {
        const char* name;
        size_t size;
        size_t align;
        std::function<CPObject*(void*)> make;
        std::function<void(CPObject*)> destroy;
        std::vector<std::string> calls;
    };
    auto kind = [](const char* name, auto make, std::vector<std::string> calls) {
        using T = std::remove_pointer_t<decltype(make(nullptr))>;
        return Kind{name,
                    sizeof(T),
                    alignof(T),
                    [make](void* place) -> CPObject* { return make(place); },
                    [](CPObject* object) { static_cast<T*>(object)->~T(); },
                    std::move(calls)};
    };
    const Kind kinds[] = {
        kind(
            "screen",
            [this](void* at) { return at ? new (at) CPInterface(Context(), Context(), Context()) : nullptr; },
            {"GetCursor(h)", "EditBoxTextLength(h)", "SetActions(h, {})"}),
        kind("sound",
             [this](void* at) {
                 return at ? new (at) CNSound(Context(), Context(), nullptr, "none.wav", CNSound::kPlain)
                           : nullptr;
             },
             {"PointerToString(StringToPointer(PointerToString(h))) == PointerToString(h)"}),
        kind("script",
             [this](void* at) {
                 return at ? new (at) ScriptObject(Context().objects, "kept", {"kept"}, Context().commands)
                           : nullptr;
             },
             {"SendCommandByName('kept', 'hello') return SetNextCommand(h), GetCurrentCommand(h)"}),
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        void* place = ::operator new (k.size, std::align_val_t{k.align});
        CPObject* first = k.make(place);
        Keep("h", first);
        k.destroy(first);
        CPObject* second = k.make(place);
        ASSERT_EQ(static_cast<void*>(second), place);
        for (const std::string& call : k.calls) {
            const std::string code = call.find("return") == std::string::npos ? "return " + call : call;
            EXPECT_EQ(Results(code), Results("local h = nil " + code)) << call;
        }
        ASSERT_EQ(Run("AddRef(h) AddRef(h) ActivateInterface(h) StopScript(h)"), "");
        EXPECT_EQ(second->AddRefsSinceRelease(), 0) << "the new object was not reached";
        if (auto* script = dynamic_cast<ScriptObject*>(second)) {
            EXPECT_FALSE(script->IsDead());
        }
        k.destroy(second);
        ::operator delete (place, std::align_val_t{k.align});
    }
}

// Loading and deleting a level over and over leaves as many live objects as
// one load does.
TEST_F(HandleLifetime, LiveObjectsStayFlatOverManyLoads)
{
    auto cycle = [&] {
        ASSERT_EQ(Run("InitLevel('level1', false) StartLevel() StopLevel() DeleteLevel()"), "");
        world->RunFrame();
        DeletePendingObjects(ProcessContext().objects, Context().kernel);
    };
    for (int i = 0; i < 3; ++i)
        cycle();
    const size_t settled = ObjectRegistry::LiveCount(ProcessContext().objects);
    for (int i = 0; i < 50; ++i)
        cycle();
    EXPECT_EQ(ObjectRegistry::LiveCount(ProcessContext().objects), settled);
}

} // namespace
