#include "PTextTable.h"

#include "PLauncherContext.h"
#include "PProcessState.h"

namespace {
// The table belongs to whoever set it (the game data, a test).
const StateReset kTextTableReset(StatePart::kGameData, [] { ProcessContext().textTable = nullptr; });
} // namespace

PTextTable* GetTextTable()
{
    return ProcessContext().textTable;
}
void SetTextTable(PTextTable* table)
{
    ProcessContext().textTable = table;
}
