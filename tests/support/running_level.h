#pragma once
// A level made and filed as the running level of `context`, as the script
// function that makes a level files it.
#include "PLauncherContext.h"

#include <memory>

template <class Level> std::unique_ptr<Level> MakeRunningLevel(LauncherContext& context)
{
    auto level = std::make_unique<Level>(context);
    level->MakeCurrent();
    return level;
}
