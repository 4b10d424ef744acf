// game_runner on a small game whose display texts or shop list is no text:
// the file is named, and a shop list that is no shop stops the run.
#include "built_path.h"
#include "non_files.h"
#include "program_run.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace damaged_text_files {

namespace fs = std::filesystem;

class DamagedTextFilesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Write("data/start.txt", "[scripts]\nok,,data\\scripts\\ok.lua\n");
        Write("data/scripts/ok.lua", "print('ok ran')\n");
    }
    void Write(const std::string& relative, const std::string& text) const { folder_.Write(relative, text); }
    testsupport::ProgramRun Run() const
    {
        return testsupport::RunProgram(testsupport::BesideThisProgram(GAME_RUNNER_PATH),
                                       {"--root", root_.string()}, {}, {}, folder_.OutputFile());
    }

    testsupport::ScratchFolder folder_{"pd-damaged-texts"};
    const fs::path root_ = folder_.Path();
};

TEST_F(DamagedTextFilesTest, TextsOrAShopListThatAreNoTextAreNamed)
{
    const struct {
        const char* file;
        std::string text;
        const char* named;
        int exitCode;
    } cases[] = {
        {"data/interface/texts.txt", std::string(32, '\0'),
         "Data\\Interface\\texts.txt: a zero byte, which a text file does not hold (byte 0)", 0},
        {"data/interface/texts.txt", "A,\"a\"\nB,\"b" + std::string(1, '\0') + "\"\n",
         "Data\\Interface\\texts.txt: a zero byte, which a text file does not hold (byte 10)", 0},
        {"data/shop.txt", std::string(32, '\0'),
         "Data\\shop.txt: a zero byte, which a text file does not hold (byte 0)", 1},
        {"data/shop.txt", "", "Data\\shop.txt: no section: a shop lists its catalogues", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (": " + std::to_string(c.text.size()) + " bytes"));
        std::error_code ec;
        fs::remove(root_ / "data/interface/texts.txt", ec);
        fs::remove(root_ / "data/shop.txt", ec);
        Write(c.file, c.text);
        const testsupport::ProgramRun run = Run();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("ok ran") != std::string::npos, c.exitCode == 0) << run.output;
    }
}

// Something at the name of the texts or the shop list that is not a readable
// file is named by what it is, never taken for a missing file; a shop list so
// refused stops the run as a damaged one does. (Root reads a file of no
// permissions, so that kind is left to the reader's own tests there.)
TEST_F(DamagedTextFilesTest, TextsOrAShopListThatAreNoFileAreNamed)
{
    for (const auto& c : testsupport::NonFileCases()) {
        if (c.kind == testsupport::NonFile::kUnreadable && ::geteuid() == 0)
            continue;
        for (const auto& [file, named, exitCode] :
             {std::tuple{"data/interface/texts.txt", "Data\\Interface\\texts.txt", 0},
              std::tuple{"data/shop.txt", "Data\\shop.txt", 1}}) {
            SCOPED_TRACE(std::string(file) + ": " + c.name);
            std::error_code ec;
            fs::remove_all(root_ / "data/interface/texts.txt", ec);
            fs::remove_all(root_ / "data/shop.txt", ec);
            testsupport::MakeNonFile(c.kind, root_ / file);
            const testsupport::ProgramRun run = Run();
            EXPECT_EQ(run.exitCode, exitCode) << run.output;
            EXPECT_NE(run.output.find(std::string(named) + ": " + c.why), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("ok ran") != std::string::npos, exitCode == 0) << run.output;
        }
    }
}

} // namespace damaged_text_files
