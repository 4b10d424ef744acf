// The library exports exactly the functions of its export table, and nothing
// else.
#include "built_path.h"
#include "test_support.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// The full export table, by family.
const char* const kExportTable[] = {
    // lifecycle
    "randInit",
    "refreshMouse",
    "getFocused",
    "destruct",
    "step",
    "restart",
    "updateSounds",
    // race state
    "getCarNumb",
    "getCarX",
    "getCarY",
    "getCarRot",
    "getCarLength",
    "getCarWidth",
    "getCarModel",
    "getModelName",
    "getModelSpeed",
    "getModelAccel",
    "getModelGrip",
    "getModelRatio",
    "getCarTracePop",
    "getCameraX",
    "getCameraY",
    "getCameraZ",
    "getCarSpeed",
    "getCarSpeedRel",
    "getCounterNumb",
    "getCounterPosition",
    "getCounterRound",
    "getCounterModel",
    "getCounterWrongWay",
    "getStarted",
    "getNewLap",
    "getFinished",
    "getNewRecord",
    "getRecord",
    "getLastLap",
    "getCarFinished",
    "getCarPosition",
    "getCarStart",
    "getTime",
    "getBestTime",
    "getLastTime",
    "getRoundTimePlayer",
    "setStarted",
    "getCountDown",
    "getMapRatio",
    "getMapLength",
    "getMapStartX",
    "getMapStartY",
    "getMapStartDir",
    "getMapCarX",
    "getMapCarY",
    "setCarTurn",
    "setCarAccel",
    // track and map loading
    "setTempDir",
    "setTrackName",
    "setTrackLaps",
    "setCarFollow",
    "getCarFollow",
    "setCarPosition",
    "loadRaceTrack",
    "loadMap",
    // car model table
    "loadModel",
    // pak archives
    "xorCryptPassword",
    "xorEncryptAdd",
    "xorEncryptDir",
    "xorEncryptClear",
    "xorEncryptStart",
    "xorCryptSize",
    "xorCryptFileName",
    "xorCryptFileSize",
    "xorDecryptFile",
    "xorDecryptFileName",
    "xorDecryptRange",
    "xorDecryptAll",
    "xorCryptCheck",
    // profile
    "iniSetName",
    "iniGetName",
    "iniRead",
    "iniWrite",
    "iniClose",
    "iniSet",
    "iniGet",
    // music
    "musicLoadMenu",
    "musicSetVolume",
    "musicStep",
    "musicClear",
    "musicGetInterpreter",
    "musicGetTitle",
    // audio and sound effects
    "audioInit",
    "audioFree",
    "soundAdd",
    "soundClear",
    "soundPlay",
    "soundSetVolume",
    // screen modes
    "scrresInit",
    "scrresRetrieveNext",
    "scrresGetWidth",
    "scrresGetHeight",
    "scrresGetDepth",
    "scrresGetFreq",
    // TCP session
    "tcpSetIdent",
    "tcpHost",
    "tcpJoin",
    "tcpClose",
    "tcpIsConnected",
    // TCP receive queue
    "tcpMenuUpdate",
    // lobby and results
    "tcpClientListLock",
    "tcpClientListUnlock",
    "tcpClientListSize",
    "tcpClientListName",
    "tcpClientListCar",
    "tcpClientListReady",
    "tcpClientListMe",
    "tcpClientGetReady",
    "tcpClientSetCar",
    "tcpClientSetReady",
    "tcpChatSend",
    "tcpChatReceive",
    "tcpTrackNew",
    "tcpTrackGet",
    "tcpTrackSet",
    "tcpStartGame",
    "tcpStartReady",
    "tcpStartReadyAll",
    "tcpStartReadyReset",
    "tcpFinalClientsNumb",
    "tcpFinalClientsMe",
    "tcpFinalClientsCar",
    "tcpFinalClientsName",
    "tcpFinalClientsStat",
    "tcpFinalClientsPosition",
    "tcpFinalClientsCompTime",
    "tcpFinalClientsBestLap",
    "tcpGameEndedContinue",
    "tcpGameEnded",
    "tcpGameReady",
    "tcpGameGiveUp",
    // online high scores
    "ohsInit",
    "ohsSetName",
    "ohsGetTime",
    "ohsGetRecord",
    "ohsGetPosition",
    "ohsTableGetName",
    "ohsTableGetCar",
    "ohsTableGetTime",
    "ohsTableGetDate",
    "ohsTableGetRows",
    "ohsTableGetMaxRows",
    "ohsUpdateTable",
    "ohsUpdateGetStat",
    "ohsUpdateAbort",
    "ohsUpdateReset",
};

// Not the library's: the controls of the audio stand-in linked into it.
const char* const kAudioStandInControls[] = {
    "audioStandInRecord",
    "audioStandInRecordWhy",
    "audioStandInAdvance",
    "audioStandInRecordEnd",
};

// The global symbols the shared object defines, from its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    const auto file = enginetest::readFile(path);
    // The whole shared object is read into memory, and every later field is copied out through
    // `at`, which throws as soon as a requested range would run past the end of the file. A
    // truncated or malformed file therefore fails the test with an exception instead of reading
    // beyond the buffer.
    auto at = [&](std::size_t off, std::size_t n) {
        // The test is split so that `off + n` is never computed and cannot wrap around. When off
        // equals the size and n is 1, the remaining length is 0, so 1 > 0 throws.
        if (off > file.size() || n > file.size() - off)
            throw std::runtime_error("ELF file too short");
        return file.data() + off;
    };
    Elf64_Ehdr eh;
    // The header is copied out with memcpy rather than cast in place, because a byte buffer gives
    // no alignment guarantee for Elf64_Ehdr.
    std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
    // Only 64-bit files are accepted, because every structure parsed below uses the Elf64 layout.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::set<std::string> names;
    // Section headers are stepped by e_shentsize as read from the file, not by sizeof(Elf64_Shdr).
    // The index is widened to size_t before multiplying so the offset cannot wrap in 32 bits.
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, at(eh.e_shoff + std::size_t(i) * eh.e_shentsize, sizeof sh), sizeof sh);
        // Only dynamic symbol sections are read. Names that appear only in a static symbol table
        // are not visible to the loader, and they are not counted here.
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strtab;
        // The sh_link of a dynamic symbol section gives the index of the string table that holds
        // its names.
        std::memcpy(&strtab, at(eh.e_shoff + std::size_t(sh.sh_link) * eh.e_shentsize, sizeof strtab),
                    sizeof strtab);
        // Symbols are read as whole Elf64_Sym records, and any trailing partial record is ignored.
        // Entry 0 is the null symbol, and the SHN_UNDEF check below drops it.
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(sh.sh_offset + off, sizeof sym), sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports rather than definitions, and local symbols are not
            // exported. Weak definitions still count, alongside global ones.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            // A name is the NUL-terminated string that starts st_name bytes into the linked string
            // table.
            names.insert(reinterpret_cast<const char*>(at(strtab.sh_offset + sym.st_name, 1)));
        }
    }
    // The result is a set, so a name defined in more than one dynamic table appears once, and the
    // tests below can look names up directly.
    return names;
}

} // namespace

TEST(ExportTable, HoldsEveryNameOnce)
{
    // Turning the array into a set drops duplicates. Both sizes being 153 therefore shows that no
    // name is listed twice.
    const std::set<std::string> table(std::begin(kExportTable), std::end(kExportTable));
    EXPECT_EQ(table.size(), 153u);
    EXPECT_EQ(std::size(kExportTable), 153u);
}

TEST(ExportTable, LibraryExportsExactlyTheTableNames)
{
    std::set<std::string> expected(std::begin(kExportTable), std::end(kExportTable));
    // The audio controls are exported by the library as well. Without them in the expected set,
    // each one would be reported as exported but not expected.
    expected.insert(std::begin(kAudioStandInControls), std::end(kAudioStandInControls));
    const auto exported = definedDynamicSymbols(testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH));
    // The comparison runs both ways. Each missing export and each unexpected export is reported
    // under its own name, instead of failing once on unequal sets.
    for (const auto& name : expected)
        EXPECT_TRUE(exported.count(name)) << "export missing: " << name;
    for (const auto& name : exported)
        EXPECT_TRUE(expected.count(name)) << "exported but not expected: " << name;
}

TEST(ExportTable, ExportsResolveThroughTheLoader)
{
    enginetest::EngineLibrary lib;
    // Only the table's names are resolved through the loader at run time. The audio controls are
    // covered only by the symbol-table comparison above.
    for (const auto& name : kExportTable)
        EXPECT_NE(lib.symbol(name), nullptr) << name;
}
