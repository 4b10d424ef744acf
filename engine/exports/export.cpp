/*
 * Supplies the single Engine shared by every export as a function-local static.
 */
#include "export.h"

namespace engine {

Engine& exportedEngine()
{
    static Engine instance;
    return instance;
}

} // namespace engine
