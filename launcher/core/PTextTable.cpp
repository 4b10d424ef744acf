#include "PTextTable.h"

namespace {
PTextTable* g_textTable = nullptr;
}

PTextTable* GetTextTable()
{
    return g_textTable;
}
void SetTextTable(PTextTable* table)
{
    g_textTable = table;
}
