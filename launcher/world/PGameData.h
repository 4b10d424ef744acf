#pragma once
// The game data: everything about the player and the campaign that outlives a
// level (profile, progress, car set-ups, shop catalogues, texts, missions,
// difficulty, scores), and the counters the race and the scripts share.
#include "PObject.h"
#include "PTextTable.h"
#include "PVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct GameFiles;

// One entry of a weighted list: values v with lower <= v < upper pick it.
struct WeightedName {
    std::string name;
    int32_t lower = 0;
    int32_t upper = 0;
};
using WeightedList = std::vector<WeightedName>;
// "name,count;name,count;..." with running sums as bounds (saturating).
WeightedList ParseWeightedList(const std::string& token);

struct MissionInfo {
    float value = 0;
    int32_t a = 0, b = 0, c = 0;
    WeightedList enemies;
    int32_t bonusChance = 0;
    WeightedList bonuses;
};

struct SourceInfo {
    Vector3 position;
    bool side = false;
    float value = 0;
    WeightedList names;
};

struct ScoreRecord {
    std::string name;
    int32_t minutes = 0, seconds = 0, hundredths = 0;
};
// Minutes, then seconds, then hundredths: a smaller time ranks first.
bool IsFaster(const ScoreRecord& a, const ScoreRecord& b);

// A car configuration: eleven slots; an empty text is an empty slot.
struct CarInfo {
    std::string weapon[3];
    std::string equipment[2];
    std::string bumper;
    std::string engine;
    std::string armour;
    std::string superWeapon;
    int32_t superWeaponCount = 0;
    std::string mine;
    bool operator==(const CarInfo&) const = default;
};

// A shop item. The numbers between the cost and the second text id are the
// shop's and the weapons' own; the catalogue's layout gives their kinds.
struct ItemNumber {
    bool isFloat = false;
    int32_t i = 0;
    float f = 0;
    float AsFloat() const { return isFloat ? f : static_cast<float>(i); }
    int32_t AsInt() const { return isFloat ? static_cast<int32_t>(f) : i; }
};
struct ItemRecord {
    std::string textId;
    int32_t cost = 0;
    std::vector<ItemNumber> numbers;
    std::string secondTextId;
    int32_t level = 0;
};

// Kinds of the numbers of each catalogue's records, in order: 'i' int32,
// 'f' float.
namespace ItemLayout {
inline constexpr const char* kWeapon = "ififfiff";
inline constexpr const char* kMine = "iffifff";
inline constexpr const char* kSuperWeapon = "";
inline constexpr const char* kPart = "f"; // bumper, equipment, armour
inline constexpr const char* kEngine = "fffff";
} // namespace ItemLayout

// Items by name, and the (name, record) entries in load order.
struct Catalogue {
    std::unordered_map<std::string, ItemRecord> items;
    std::vector<std::pair<std::string, ItemRecord>> order;
    void Add(const std::string& name, const ItemRecord& item);
    const ItemRecord* Find(const std::string& name) const;
    void Clear();
};

struct OpponentProgress {
    int32_t round = 1;
    std::vector<float> roundTimers = std::vector<float>(20, 0.0f);
    int32_t progress = -1;
};

struct GhostSample {
    float x = 0, y = 0, z = 0, qx = 0, qy = 0, qz = 0, qw = 0, time = 0;
};

struct LevelTimeRecord {
    float bestTime = 0;
    int32_t reserved = 0;
    std::string carModel;
    std::vector<GhostSample> ghost;
};

struct BonusEntry {
    CPObjectRef object;
    int32_t kind = 0;
};

// A level's enemy source positions by name.
using SourceMap = std::unordered_map<std::string, Vector3>;

// The game data is the game's table of display texts too (TextTable).
class GameData : public TextTable {
  public:
    static constexpr int32_t kLevels = 10;
    static constexpr int32_t kRoundTimes = 20;

    // Reads and writes its files in the game's files, and names there what
    // it refuses.
    explicit GameData(GameFiles& files);

    // Reads "Data\Levels\<name>": the mission lines, then after a "sources"
    // line the enemy sources, whose positions come from the level's source
    // map (lines naming a source the map lacks, or any when there is no
    // level, are skipped). A missing or refused file leaves the records
    // empty and the sources as they were.
    void LoadMissionInfo(const std::string& name, const SourceMap* levelSources);
    // Reads "DATA\player.dat" into the set-up configuration and commits it.
    void InitPlayer();
    // The four difficulty factors from "DATA\coeff.dat"; all 1.0 when the
    // settings' difficulty is not 0 and the difficulty flag is set.
    void SetDifficult(int32_t difficulty);
    // Writes "Data\scores.dat", scrambled; false when the write failed (the
    // old file then stays).
    bool SaveScore() const;
    // Enters a time into the score table of level 1..10.
    bool CheckPlayerRecords(int32_t levelNumber, const ScoreRecord& candidate);
    float SumItemValues(const CarInfo& info) const;
    void CommitCarSettings() { drivenCar = setupCar; }
    void SetCarInfo(const CarInfo& info) { setupCar = info; }
    // Resets the race records: round 1, twenty zero round times, no
    // progress, no opponent records, no bonuses.
    void Clear();
    void ClearLevelTimers() { levelTimer = 0; }
    const std::string& GetPlayerCarModel() const { return playerName; }
    int32_t GetPlayerSide() const { return playerSide; }
    void SetLap(int32_t n) { currentRound = n; }

    // The player's laps. roundTimes holds the time of round r at entry
    // r - 1: the entry of currentRound is the running lap, the entries
    // before it the laps closed. Nothing is written while currentRound is
    // below 1.
    //
    // The running lap's time set: the level loader and the race start clear
    // it so. A list short of the round gets the time appended as one entry,
    // as they always have; the list holds twenty entries from the start, so
    // a race never finds it short.
    void SetLapTime(float time);
    // The running lap grows by a frame's time.
    void RunLap(float seconds);
    // Closes the running lap: the round moves on and its lap starts with
    // the `alreadyRun` seconds taken back from the lap just closed (the car
    // crossed the line that long before the lap closed).
    void CloseLap(float alreadyRun);
    // The running lap's time joins the lap closed last, which closed short
    // of the line and ran on to it, with the `intoFrame` seconds of this
    // frame the car drove before it reached the line; the running lap starts
    // again with those seconds owed, so that the frame's time, once run,
    // leaves it only the part after the line.
    void ExtendClosedLap(float intoFrame = 0.0f);
    // The lap closed last; 0 before the first.
    float LastClosedLap() const;
    // The fastest lap above 0 among rounds 1..rounds that the list holds;
    // 0 when there is none.
    float FastestLap(int32_t rounds) const;
    // The text under a key; a missing key is entered with an empty text.
    const std::string& GetText(const std::string& key) final { return texts[key]; }

    int32_t transportCount = 0;
    std::vector<BonusEntry> bonuses;
    std::vector<std::vector<ScoreRecord>> scoreTables;
    Catalogue weapons, mines, superWeapons, bumpers, equipment, armour, engines;
    CarInfo setupCar;
    CarInfo drivenCar;
    float money = 0;
    std::vector<MissionInfo> missions;
    std::unordered_map<std::string, std::vector<SourceInfo>> sources;
    std::unordered_map<std::string, std::string> texts;
    int32_t currentMission = 1;
    std::vector<CarInfo> carPresets;
    float factor0 = 1.0f;
    float bonusFactor = 1.0f;
    float damageFactor = 1.0f;
    float timeFactor = 1.0f;
    int32_t kills = 0;
    uint8_t difficultyFlag = 0;
    int32_t saveSlot = -1;
    int32_t racesPassed = 0;
    int32_t currentRound = 1;
    std::vector<float> roundTimes;
    int32_t playerProgress = -1;
    std::string playerName;
    std::string profileName;
    std::map<std::string, std::pair<float, float>> opponentPositions;
    std::unordered_map<std::string, OpponentProgress> opponentRounds;
    int32_t roundsNumber = 0;
    int32_t playerSide = 9;
    float roundTime = 0;
    float levelTimer = 0;
    int32_t maxAbilityCount = 0;
    int32_t mana = 0;
    uint8_t levelStarted = 0;
    std::vector<LevelTimeRecord> levelTimes;
    int32_t points = 0;

  private:
    // The entry of a round (from 1), the list grown with zeros up to it.
    float& LapEntry(int32_t round);

    GameFiles* files_;
};

struct CoreParts;
struct WorldParts;

// Files the game data (whose owner keeps it) as the world's game data, and as
// the core's table of display texts; null takes both out again.
void FileGameData(CoreParts& core, WorldParts& world, GameData* data);

// Hands the game data to the owner of a process state (its Keep and AtEnd)
// at its part: filed in the parts now (FileGameData), and taken out again at
// that part's turn at the end, before it goes. The game data.
template <class Owner, class Part>
GameData* ProvideGameData(Owner& owner, Part part, CoreParts& core, WorldParts& world,
                          std::unique_ptr<GameData> data)
{
    GameData* raw = owner.Keep(part, std::move(data));
    FileGameData(core, world, raw);
    // Newest first: this runs before the game data goes.
    owner.AtEnd(part, [&core, &world] { FileGameData(core, world, nullptr); });
    return raw;
}
