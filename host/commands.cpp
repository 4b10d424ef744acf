/*
 * Keeps the subcommand table that each file's static registration fills in, and hands the archive
 * password to the library. The table is a function-local static, so it exists before any
 * registration in another file runs, whatever order static objects start in.
 */
#include "commands.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::vector<Command>& commands()
{
    static std::vector<Command> list;
    return list;
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFn run)
{
    auto& list = commands();
    list.push_back({name, usage, run});
    // Sorted again after each push, so the table, and the help built from it, stays in name order
    // whatever order the files register in; a repeated name stays twice.
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
}

const std::vector<Command>& registeredCommands()
{
    return commands();
}

bool passArchivePassword(EngineApi& engine, CommandArgs& args)
{
    bool none = false;
    return passArchivePassword(engine, args, none);
}

bool passArchivePassword(EngineApi& engine, CommandArgs& args, bool& none)
{
    std::string password;
    // Only the first "--password-file" is taken; a later one stays in `args`.
    auto it = std::find(args.begin(), args.end(), "--password-file");
    if (it != args.end()) {
        // An option with no value after it fails, with `args` untouched and nothing handed to the
        // library.
        if (std::next(it) == args.end())
            return false;
        std::ifstream in(*std::next(it), std::ios::binary);
        if (!in)
            return false;
        password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // One line break at the end belongs to the file, not to the password.
        if (!password.empty() && password.back() == '\n')
            password.pop_back();
        // Together the two steps drop one "\r\n" or "\n": "pw\n\n" leaves "pw\n".
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        args.erase(it, std::next(it, 2));
    } else if (const char* env = std::getenv("PD_PAK_PASSWORD")) {
        password = env;
    }
    // Handed on even when no source gave a password, as the empty string.
    engine.number("xorCryptPassword", password.c_str());
    none = password.empty();
    return true;
}
