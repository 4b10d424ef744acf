/*
 * Keeps each state's enemy table as a record of its core parts, empty at first use.
 */
#include "PEnemyData.h"

#include "PCoreParts.h"

namespace {
struct EnemyDataTableRecord {
    std::unordered_map<std::string, EnemyData> value;
};
} // namespace
std::unordered_map<std::string, EnemyData>& EnemyDataTable(CoreParts& core)
{
    return core.Record<EnemyDataTableRecord>().value;
}
