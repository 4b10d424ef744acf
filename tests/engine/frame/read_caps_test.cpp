// Readers that take a file in whole: the profile, the car and driver tables
// and the track files. Each accepts its real file followed by zeros up to the
// read cap and refuses it one byte longer, without reading it.
#include "car_models.h"
#include "demodata.h"
#include "files.h"
#include "pak_api.h"
#include "profile_store.h"
#include "race_world.h"
#include "test_support.h"
#include "track_loading.h"

#include <functional>

using namespace enginetest;
using engine::Engine;
namespace api = engine::api;

namespace {

constexpr char kCapsPassword[] = "caps";

// Zeros after the bytes up to `size`; the file stays sparse on disk.
void growTo(const fs::path& file, uint64_t size)
{
    fs::resize_file(file, size);
}

struct CapCase {
    const char* what;
    // Writes the data with the file under test grown to `size`.
    std::function<void(const fs::path& root, uint64_t size)> write;
    // True when the reader took the file.
    std::function<bool(Engine&)> read;
};

void writeRaceData(const fs::path& root, std::vector<uint8_t> col)
{
    writeFile(root / "game/car.pro", demodata::encodeCarTable(demodata::demoCars()));
    writeFile(root / "game/ai.pro", demodata::encodeAiProfiles(demodata::demoProfiles()));
    auto tv = demodata::buildTrackVariant(0, 0);
    if (!col.empty())
        tv.col = std::move(col);
    ASSERT_TRUE(
        demodata::writeArchive(root / "game/paris.pak", demodata::trackEntries(0, {tv}), kCapsPassword));
}

bool loadsRace(Engine& e)
{
    api::loadModel(e);
    api::setTrackName(e, 0, 0, 0, 5);
    for (int k = 0; k < demodata::kStartSlots; ++k)
        api::setCarPosition(e, k % 3, k % 3);
    return api::loadRaceTrack(e) == 1;
}

} // namespace

TEST(ReadCaps, FilesPastTheCapAreRefusedWithoutBeingRead)
{
    const CapCase cases[] = {
        {"profile",
         [](const fs::path& root, uint64_t size) {
             Engine writer{engine::EngineOptions{root}};
             api::xorCryptPassword(writer, kCapsPassword);
             api::iniSetName(writer, "p");
             api::iniSet(writer, "bestparis0", "01:02.03");
             api::iniWrite(writer);
             growTo(root / "profile/p.pro", size);
         },
         [](Engine& e) {
             api::iniSetName(e, "p");
             api::iniRead(e);
             return api::iniGet(e, "bestparis0") == "01:02.03";
         }},
        {"car table",
         [](const fs::path& root, uint64_t size) {
             writeFile(root / "game/car.pro", demodata::encodeCarTable(demodata::demoCars()));
             growTo(root / "game/car.pro", size);
         },
         [](Engine& e) {
             api::loadModel(e);
             return e.state<engine::RaceWorld>().carModels.size() == demodata::demoCars().size();
         }},
        {"driver table",
         [](const fs::path& root, uint64_t size) {
             writeRaceData(root, {});
             growTo(root / "game/ai.pro", size);
         },
         loadsRace},
        {"track file in its archive",
         [](const fs::path& root, uint64_t size) {
             auto col = demodata::buildTrackVariant(0, 0).col;
             col.resize(static_cast<std::size_t>(size));
             writeRaceData(root, col);
         },
         loadsRace},
    };
    for (const auto& c : cases) {
        for (const uint64_t extra : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (extra ? ", one byte past the cap" : ", at the cap"));
            TempDir dir;
            c.write(dir.path(), engine::kMaxWholeReadBytes + extra);
            Engine e{engine::EngineOptions{dir.path()}};
            api::xorCryptPassword(e, kCapsPassword);
            EXPECT_EQ(c.read(e), extra == 0);
        }
    }
}
