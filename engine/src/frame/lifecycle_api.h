#pragma once
// Library lifecycle exports: seeding, the end of a race, the cursor refresh and
// the focus query.
#include "engine.h"

namespace engine::api {

double randInit(Engine& e);
double destruct(Engine& e);
double refreshMouse(Engine& e);
double getFocused(Engine& e, double window);

} // namespace engine::api
