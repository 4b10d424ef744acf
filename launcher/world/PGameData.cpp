#include "PGameData.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFileWriter.h"
#include "PResourceFile.h"
#include "PStringUtil.h"
#include "PTextFile.h"
#include "PTextTable.h"
#include "PWorldParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// A text file read whole, unscrambled; false when it cannot be read, and
// when it holds a zero byte (the file is then named).
bool ReadWhole(GameFiles& files, const std::string& path, std::string& text)
{
    CPResourceFile file(files, path, false);
    if (file.Load() != PD_S_OK || RefuseZeroByte(files, path, file.GetData(), file.GetSize()))
        return false;
    text.assign(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    return true;
}

std::vector<std::string> LogicalLines(const std::string& text, std::vector<int32_t>* numbers = nullptr)
{
    std::vector<std::string> lines;
    CPTextFile reader(text.data(), text.size());
    std::string line;
    while (reader.GetLine(line)) {
        lines.push_back(line);
        if (numbers)
            numbers->push_back(reader.GetLineNumber());
    }
    return lines;
}

// Whether atof reads a finite number from the start of the text (what
// follows the number is ignored, as atof ignores it).
bool StartsWithNumber(const std::string& text)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value);
}

// "line N" of a logical line, or of the last one when the file ends first.
size_t LineOf(const std::vector<int32_t>& numbers, size_t index)
{
    if (numbers.empty())
        return 0;
    return static_cast<size_t>(std::max<int32_t>(numbers[std::min(index, numbers.size() - 1)], 0));
}

std::vector<std::string> Tokens(const std::string& line)
{
    return SplitTokens(line, " ");
}

const std::string& TokenAt(const std::vector<std::string>& tokens, size_t k)
{
    static const std::string kEmpty;
    return k < tokens.size() ? tokens[k] : kEmpty;
}

// Why the tokens of a mission line are damaged, or null: the value and
// the three counts must begin with a number (or be empty), the value must
// be finite as a float and the counts and the bonus chance must fit int32.
const char* MissionLineDamage(const std::vector<std::string>& t)
{
    for (size_t j = 0; j < std::min<size_t>(4, t.size()); ++j)
        if (!t[j].empty() && !StartsWithNumber(t[j]))
            return "a mission value or count that is not a number";
    for (size_t j : {1, 2, 3, 5})
        if (!ParsedIntFits(TokenAt(t, j)))
            return "a mission count or bonus chance beyond the whole-number range";
    return nullptr;
}

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

} // namespace

WeightedList ParseWeightedList(const std::string& token)
{
    WeightedList list;
    int32_t sum = 0;
    CPTokenizer entries(token, ";", false);
    std::string entry;
    while (entries.NextToken(entry)) {
        CPTokenizer parts(entry, ",", false);
        WeightedName w;
        std::string count;
        parts.NextToken(w.name);
        parts.NextToken(count);
        w.lower = sum;
        // A negative count would overlap the entries before it: it counts
        // as 0, so that the entries still cover [0, total) in order.
        sum = SaturatingAdd(sum, std::max(0, ParseInt(count)));
        w.upper = sum;
        list.push_back(std::move(w));
    }
    return list;
}

bool IsFaster(const ScoreRecord& a, const ScoreRecord& b)
{
    if (a.minutes != b.minutes)
        return a.minutes < b.minutes;
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds;
    return a.hundredths < b.hundredths;
}

void Catalogue::Add(const std::string& name, const ItemRecord& item)
{
    items[name] = item;
    order.emplace_back(name, item);
}

const ItemRecord* Catalogue::Find(const std::string& name) const
{
    const auto it = items.find(name);
    return it == items.end() ? nullptr : &it->second;
}

void Catalogue::Clear()
{
    items.clear();
    order.clear();
}

GameData::GameData(GameFiles& files)
    : scoreTables(kLevels), roundTimes(kRoundTimes, 0.0f), levelTimes(kLevels), files_(&files)
{
}

void GameData::LoadMissionInfo(const std::string& name, const SourceMap* levelSources)
{
    missions.clear();
    std::string text;
    if (!ReadWhole(*files_, "Data\\Levels\\" + name, text))
        return;
    std::vector<int32_t> numbers;
    const std::vector<std::string> lines = LogicalLines(text, &numbers);
    // A mission line begins with its value and three whole numbers (those
    // it leaves out, or leaves empty, read as 0); a file with one that is
    // text other than a number, or a number its field cannot hold, is
    // refused and gives no missions.
    std::vector<MissionInfo> read;
    size_t k = 0;
    for (; k < lines.size() && lines[k] != "sources"; ++k) {
        const std::vector<std::string> t = Tokens(lines[k]);
        if (const char* why = MissionLineDamage(t)) {
            RefuseFileAtLine(*files_, "Data\\Levels\\" + name, why, LineOf(numbers, k));
            return;
        }
        MissionInfo m;
        m.value = ParseFloat(TokenAt(t, 0));
        m.a = ParseInt(TokenAt(t, 1));
        m.b = ParseInt(TokenAt(t, 2));
        m.c = ParseInt(TokenAt(t, 3));
        m.enemies = ParseWeightedList(TokenAt(t, 4));
        m.bonusChance = ParseInt(TokenAt(t, 5));
        m.bonuses = ParseWeightedList(TokenAt(t, 6));
        read.push_back(std::move(m));
    }
    // A source value is a float: one it cannot hold refuses the file as a
    // damaged mission line does.
    std::unordered_map<std::string, std::vector<SourceInfo>> placed;
    for (++k; k < lines.size(); ++k) {
        const std::vector<std::string> t = Tokens(lines[k]);
        if (!ParsedFloatFits(TokenAt(t, 3))) {
            RefuseFileAtLine(*files_, "Data\\Levels\\" + name, "a source value beyond the float range",
                             LineOf(numbers, k));
            return;
        }
        // A source the level does not place has no position: skipped.
        if (!levelSources)
            continue;
        const auto at = levelSources->find(TokenAt(t, 0));
        if (at == levelSources->end())
            continue;
        SourceInfo s;
        s.position = at->second;
        s.side = TokenAt(t, 2) != "0";
        s.value = ParseFloat(TokenAt(t, 3));
        s.names = ParseWeightedList(TokenAt(t, 4));
        placed[TokenAt(t, 1)].push_back(std::move(s));
    }
    missions = std::move(read);
    sources = std::move(placed);
}

void GameData::InitPlayer()
{
    CarInfo info;
    std::string text;
    if (ReadWhole(*files_, "DATA\\player.dat", text)) {
        // Lines the file leaves out read as empty; a file of none is damage
        // (the set-up is then the empty one, as without the file).
        std::vector<int32_t> numbers;
        const std::vector<std::string> lines = LogicalLines(text, &numbers);
        if (lines.empty())
            RefuseFile(*files_, "DATA\\player.dat", "no lines: a car set-up has eleven");
        auto slot = [&](size_t line) -> std::string {
            const std::string& s = TokenAt(lines, line - 1);
            return s == "none" ? std::string() : s;
        };
        info.weapon[0] = slot(1);
        info.weapon[1] = slot(2);
        info.weapon[2] = slot(3);
        info.mine = slot(4);
        info.armour = slot(5);
        info.bumper = slot(6);
        info.engine = slot(7);
        info.superWeapon = slot(8);
        info.superWeaponCount = ParseInt(TokenAt(lines, 8));
        info.equipment[0] = slot(10);
        info.equipment[1] = slot(11);
        // A name the shop's catalogues do not hold is no item of the game: its
        // slot stays empty, and the file is named at the first such line.
        struct Filed {
            size_t line;
            std::string* slot;
            const Catalogue* catalogue;
            const char* why;
        };
        const Filed filed[] = {
            {1, &info.weapon[0], &weapons, "a weapon the shop does not have"},
            {2, &info.weapon[1], &weapons, "a weapon the shop does not have"},
            {3, &info.weapon[2], &weapons, "a weapon the shop does not have"},
            {4, &info.mine, &mines, "a mine the shop does not have"},
            {5, &info.armour, &armour, "armour the shop does not have"},
            {6, &info.bumper, &bumpers, "a bumper the shop does not have"},
            {7, &info.engine, &engines, "an engine the shop does not have"},
            {8, &info.superWeapon, &superWeapons, "a super weapon the shop does not have"},
            {10, &info.equipment[0], &equipment, "equipment the shop does not have"},
            {11, &info.equipment[1], &equipment, "equipment the shop does not have"},
        };
        for (const Filed& f : filed) {
            if (f.slot->empty() || f.catalogue->Find(*f.slot))
                continue;
            RefuseFileAtLine(*files_, "DATA\\player.dat", f.why, LineOf(numbers, f.line - 1));
            f.slot->clear();
        }
    }
    SetCarInfo(info);
    CommitCarSettings();
}

void GameData::SetDifficult(int32_t difficulty)
{
    if (difficulty != 0 && difficultyFlag) {
        factor0 = bonusFactor = damageFactor = timeFactor = 1.0f;
        return;
    }
    std::string text;
    if (!ReadWhole(*files_, "DATA\\coeff.dat", text))
        return;
    std::vector<int32_t> numbers;
    const std::vector<std::string> lines = LogicalLines(text, &numbers);
    // A missing line reads as 0; a line that is no number is damage, and
    // the file keeps the factors as one that cannot be read does.
    for (size_t i = 0; i < std::min<size_t>(4, lines.size()); ++i)
        if (!StartsWithNumber(lines[i])) {
            RefuseFileAtLine(*files_, "DATA\\coeff.dat", "a factor that is not a finite number",
                             LineOf(numbers, i));
            return;
        }
    factor0 = ParseFloat(TokenAt(lines, 0));
    damageFactor = ParseFloat(TokenAt(lines, 1));
    bonusFactor = ParseFloat(TokenAt(lines, 2));
    timeFactor = ParseFloat(TokenAt(lines, 3));
}

bool GameData::SaveScore() const
{
    CPFileWriter writer(*files_, "Data\\scores.dat", true);
    for (size_t t = 0; t < scoreTables.size(); ++t) {
        for (const ScoreRecord& r : scoreTables[t]) {
            writer.WriteInt(static_cast<int32_t>(t));
            writer.WriteString(r.name);
            writer.WriteInt(r.minutes);
            writer.WriteInt(r.seconds);
            writer.WriteInt(r.hundredths);
        }
    }
    return writer.Save() == PD_S_OK;
}

bool GameData::CheckPlayerRecords(int32_t levelNumber, const ScoreRecord& candidate)
{
    if (levelNumber < 1 || levelNumber > static_cast<int32_t>(scoreTables.size()))
        return false;
    std::vector<ScoreRecord>& table = scoreTables[static_cast<size_t>(levelNumber - 1)];
    if (table.size() <= 6) {
        table.push_back(candidate);
        return true;
    }
    std::sort(table.begin(), table.end(), IsFaster);
    const auto slower = std::find_if(table.begin(), table.end(),
                                     [&](const ScoreRecord& r) { return IsFaster(candidate, r); });
    if (slower == table.end())
        return false;
    table.insert(slower, candidate);
    table.erase(table.begin() + 7);
    return true;
}

float GameData::SumItemValues(const CarInfo& info) const
{
    float sum = 0;
    auto cost = [](const Catalogue& catalogue, const std::string& name) -> float {
        if (name.empty())
            return 0.0f;
        const ItemRecord* item = catalogue.Find(name);
        return item ? static_cast<float>(item->cost) : 0.0f;
    };
    for (const std::string& w : info.weapon)
        sum += cost(weapons, w);
    for (const std::string& e : info.equipment)
        sum += cost(equipment, e);
    sum += cost(armour, info.armour);
    sum += cost(bumpers, info.bumper);
    sum += cost(engines, info.engine);
    sum += cost(mines, info.mine);
    sum += cost(superWeapons, info.superWeapon) * static_cast<float>(info.superWeaponCount);
    return sum;
}

void GameData::Clear()
{
    currentRound = 1;
    roundTimes.assign(kRoundTimes, 0.0f);
    playerProgress = -1;
    opponentPositions.clear();
    opponentRounds.clear();
    bonuses.clear(); // each entry releases its object
}

void GameData::SetLapTime(float time)
{
    if (currentRound < 1)
        return;
    const size_t n = static_cast<size_t>(currentRound);
    if (roundTimes.size() >= n)
        roundTimes[n - 1] = time;
    else
        roundTimes.push_back(time);
}

float& GameData::LapEntry(int32_t round)
{
    if (roundTimes.size() < static_cast<size_t>(round))
        roundTimes.resize(static_cast<size_t>(round), 0.0f);
    return roundTimes[static_cast<size_t>(round) - 1];
}

void GameData::RunLap(float seconds)
{
    if (currentRound >= 1)
        LapEntry(currentRound) += seconds;
}

void GameData::CloseLap(float alreadyRun)
{
    currentRound += 1;
    if (currentRound < 1)
        return;
    LapEntry(currentRound) = 0.0f;
    if (currentRound >= 2) {
        LapEntry(currentRound - 1) -= alreadyRun;
        LapEntry(currentRound) = alreadyRun;
    }
}

void GameData::ExtendClosedLap(float intoFrame)
{
    if (currentRound < 2)
        return;
    LapEntry(currentRound - 1) += LapEntry(currentRound) + intoFrame;
    LapEntry(currentRound) = -intoFrame;
}

float GameData::LastClosedLap() const
{
    const int32_t closed = currentRound - 1;
    if (closed < 1 || static_cast<size_t>(closed) > roundTimes.size())
        return 0.0f;
    return roundTimes[static_cast<size_t>(closed) - 1];
}

float GameData::FastestLap(int32_t rounds) const
{
    const size_t count = std::min(roundTimes.size(), static_cast<size_t>(std::max(rounds, 0)));
    float fastest = 0.0f;
    for (size_t i = 0; i < count; ++i)
        if (roundTimes[i] > 0.0f && (fastest == 0.0f || roundTimes[i] < fastest))
            fastest = roundTimes[i];
    return fastest;
}

void FileGameData(CoreParts& core, WorldParts& world, GameData* data)
{
    GameData* filed = world.gameData;
    world.gameData = data;
    if (data)
        core.texts = data;
    else if (filed && core.texts == filed)
        core.texts = nullptr;
}
