#include "PEnemyData.h"

#include "PLauncherContext.h"
#include "PProcessState.h"

namespace {
struct EnemyDataTableRecord {
    std::unordered_map<std::string, EnemyData> value;
};
} // namespace
std::unordered_map<std::string, EnemyData>& EnemyDataTable()
{
    return ProcessContext().Record<EnemyDataTableRecord>().value;
}
