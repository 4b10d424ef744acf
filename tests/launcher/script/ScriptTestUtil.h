#pragma once
// A scratch game folder and a process state with the engine's core, the game
// data, the key bindings and a fresh Lua state, made and filed as the game
// makes them, and helpers that run Lua text and read the manifest of script
// functions.
#include "PGameData.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PInputBindings.h"
#include "PLauncherContext.h"
#include "PPackRegistry.h"
#include "PProcessState.h"
#include "PScriptState.h"
#include "built_path.h"
#include "win_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct ManifestRow {
    std::string table; // T1, T2 or T3
    int position = 0;
    std::string name;
    std::vector<std::string> arguments; // kinds: s! s n n! b b? n* o *
    int results = 0;                    // most results; -1 for one per piece
    bool level = false;
    bool Strict() const
    {
        for (const std::string& kind : arguments)
            if (kind.size() == 2 && kind[1] == '!')
                return true;
        return false;
    }
};

inline std::vector<std::string> SplitAt(const std::string& text, char delimiter)
{
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, delimiter))
        out.push_back(piece);
    return out;
}

inline std::vector<ManifestRow> LoadManifest()
{
    std::ifstream in(testsupport::BesideThisProgram(SCRIPT_TEST_SOURCE_DIR) + "/script_api.tsv");
    std::vector<ManifestRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string> f = SplitAt(line, '\t');
        if (f.size() != 6)
            continue;
        ManifestRow row;
        row.table = f[0];
        row.position = std::atoi(f[1].c_str());
        row.name = f[2];
        if (f[3] != "-")
            row.arguments = SplitAt(f[3], ',');
        row.results = f[4] == "var" ? -1 : std::atoi(f[4].c_str());
        row.level = f[5] == "level";
        rows.push_back(row);
    }
    return rows;
}

// Every value on the Lua stack as a number, bottom first.
inline std::vector<double> StackNumbers(lua_State* L)
{
    std::vector<double> out;
    for (int i = 1; i <= lua_gettop(L); ++i)
        out.push_back(lua_tonumber(L, i));
    return out;
}

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        MakeFolder();
        state_ = std::make_unique<ProcessState>();
        process_ = state_.get();
        ProvideCore(*state_, state_->Context());
        ProvideGameData(*state_, StatePart::kGameData, state_->Context(), state_->Context(),
                        std::make_unique<GameData>(ProcessContext().files));
        OpenScripts();
    }

    // The process state goes (the script state first), then the folder.
    void TearDown() override
    {
        process_ = nullptr;
        state_.reset();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The scratch game folder, as the host root.
    void MakeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pd-script-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        SetHostRoot(ProcessContext().files, root_);
    }
    // The key bindings (unless the state has them) and a fresh script state,
    // on a process state made already (by SetUp, or by a fixture's world).
    void OpenScripts()
    {
        if (!Context().inputBindings)
            State().Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                            &LauncherContext::inputBindings);
        // Closed at the state's turn for it, or by a test before; an open one
        // closes before the next opens.
        if (scripts_)
            scripts_.reset();
        else
            State().AtEnd(StatePart::kScriptState, [this] { scripts_.reset(); });
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
    }

    // The process state the fixture runs on (its own, or its world's), and
    // where its parts are filed.
    ProcessState& State() { return *process_; }
    LauncherContext& Context() { return process_->Context(); }

    void WriteFile(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path p = root_ + "/" + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // Runs a chunk in protected mode; its results stay on the stack. The
    // chunk's error message, or "" when it ran.
    std::string Run(const std::string& code)
    {
        lua_settop(L, 0);
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const char* m = lua_tostring(L, -1);
            std::string message = m ? m : "(error)";
            lua_settop(L, 0);
            return message.empty() ? "(empty error)" : message;
        }
        return "";
    }

    // The single string result of an expression.
    std::string Text(const std::string& expression)
    {
        const std::string error = Run("return " + expression);
        if (!error.empty())
            return "error: " + error;
        return lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "(not a string)";
    }

    double Number(const std::string& expression)
    {
        EXPECT_EQ(Run("return " + expression), "");
        return lua_tonumber(L, 1);
    }

    // A global as text, "(nil)" when it is none.
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string out = s ? s : "(nil)";
        lua_pop(L, 1);
        return out;
    }

    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
    std::string root_;
    std::unique_ptr<ProcessState> state_;
    ProcessState* process_ = nullptr;
};
