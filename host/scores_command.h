#pragma once
// Online scores through the library's score exports: one table update (which
// submits the best lap a race left waiting), then the tables and the player's
// position printed. `engine_host scores` runs it alone; a race can run it
// after its finish, in the same process, so that its best lap is submitted.
#include "engine_api.h"

#include <optional>
#include <string>

struct ScoreUpdateOptions {
    std::string name;         // the player's name, as the score service shows it
    std::optional<int> table; // print only this table (0..23); else every table with rows
    double timeoutSeconds = 30;
};

// Why the score service's address (PD_SCORE_URL) cannot be used: the service
// is reached only by plain HTTP. Nothing when it can, or when it is not set.
std::optional<std::string> scoreAddressProblem();

// Exit code: kExitOk when the tables were received and printed.
int updateAndPrintScores(EngineApi& engine, const ScoreUpdateOptions& options);
