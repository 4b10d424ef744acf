#include "PTextTable.h"

#include "PProcessState.h"

namespace {
PTextTable* g_textTable = nullptr;
// The table belongs to whoever set it (the game data, a test).
const StateReset kTextTableReset(StatePart::kGameData, [] { g_textTable = nullptr; });
} // namespace

PTextTable* GetTextTable()
{
    return g_textTable;
}
void SetTextTable(PTextTable* table)
{
    g_textTable = table;
}
