// A fuzz program is one process: the engine's parts its inputs reach are
// those of one process state, made as the program starts.
#include "PProcessState.h"

namespace {
// Never taken down: the stand-ins' records of static storage may go before it
// would, and the process's end frees everything.
const ProcessState& g_process = *new ProcessState;
} // namespace
