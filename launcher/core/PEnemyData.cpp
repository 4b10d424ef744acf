#include "PEnemyData.h"

std::unordered_map<std::string, EnemyData> EnemyDataTable;
