#pragma once
// The subcommands of engine_host. Each registers itself from its own file:
//
//     static const CommandRegistration registration{"pak", "archives: ...", runPak};
#include "engine_api.h"

#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;
using CommandFn = int (*)(EngineApi& engine, const CommandArgs& args);

struct Command {
    const char* name;
    const char* usage; // the lines of help, after "engine_host <name>"
    CommandFn run;
};

struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, CommandFn run);
};

const std::vector<Command>& registeredCommands();

// Exit codes of the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Hands the archive password to the library: from the file named by
// --password-file when given, else from the environment variable
// PD_PAK_PASSWORD, else the empty password. The password is never printed.
// Removes the option from `args`; false when the file cannot be read.
// `none` tells whether no password, or the empty one, was given.
bool passArchivePassword(EngineApi& engine, CommandArgs& args, bool& none);
bool passArchivePassword(EngineApi& engine, CommandArgs& args);
