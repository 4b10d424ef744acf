// A benchmark program is one process: the engine's parts it reaches are
// those of one process state, made as the program starts and taken down as
// it ends. A benchmark that makes its own state works in that one meanwhile.
#include "PProcessState.h"

namespace {
ProcessState g_process;
} // namespace
