#pragma once
#include <string>
#include <unordered_map>

// What the scripts keep about one kind of enemy.
struct EnemyData {
    float first = 0.0f;
    float second = 0.0f;
    std::string firstText;
    std::string secondText;
    std::string thirdText;
};

struct CoreParts;

// A process state's enemy data by enemy name (exact, case-sensitive). The
// script function GetEnemyData looks names up with insertion: a name not in
// the table is entered with an empty record (numbers 0, texts empty).
std::unordered_map<std::string, EnemyData>& EnemyDataTable(CoreParts& core);
