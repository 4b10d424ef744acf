#include "PEnemyData.h"
#include "PProcessState.h"

std::unordered_map<std::string, EnemyData> EnemyDataTable;

namespace {
const StateReset kEnemyDataReset(StatePart::kEnemyData, [] { EnemyDataTable.clear(); });
} // namespace
