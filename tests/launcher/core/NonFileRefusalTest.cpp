#include "PFileRefusals.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "RefusalFolderTest.h"
#include "non_files.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class NonFileRefusal : public RefusalFolderTest {};

// The readers of the game's files through the resource reader (levels, shop
// list, screens, texts, saves, key bindings) and through the host-file open
// (textures, pack archives) name what stands at the path when it is not a
// readable regular file, with what it is, at once; nothing is read.
TEST_F(NonFileRefusal, EachKindIsNamedByBothDoorsWithoutWaiting)
{
    for (const auto& c : testsupport::NonFileCases()) {
        SCOPED_TRACE(c.name);
        ClearFileRefusals(ProcessContext().files);
        MakeNonFile(c.kind, Host("data/levels/level1.lvl"));
        MakeNonFile(c.kind, Host("data/textures/road.dds"));
        testsupport::OpenFoldersToOthers(Host("data/levels"), Host(""));
        testsupport::OpenFoldersToOthers(Host("data/textures"), Host(""));
        const std::string got = testsupport::AsUnprivileged([] {
            CPResourceFile level(ProcessContext().files, "Data\\Levels\\level1.lvl", false);
            const bool loaded = level.Load() == PD_S_OK || level.GetSize() != 0;
            std::unique_ptr<FILE, FileCloser> texture(
                OpenHostFile(ProcessContext().files, "Data\\Textures\\road.dds", "rb"));
            std::string text = loaded || texture ? "read" : "";
            for (const FileRefusal& r : FileRefusals(ProcessContext().files))
                text += DescribeRefusal(r) + ";";
            return text;
        });
        EXPECT_EQ(got, std::string("Data\\Levels\\level1.lvl: ") + c.why +
                           ";Data\\Textures\\road.dds: " + c.why + ";");
    }
}

// A missing file is no refusal: its caller says it is missing. Nor is the
// folder of a path that ends in a separator (an empty file name).
TEST_F(NonFileRefusal, AMissingFileOrAFolderPathIsNotNamed)
{
    std::filesystem::create_directories(Host("data/textures"));
    CPResourceFile folder(ProcessContext().files, "Data\\Textures\\", false);
    EXPECT_EQ(folder.Load(), PD_E_FAIL);
    EXPECT_EQ(OpenHostFile(ProcessContext().files, "Data/Textures/", "rb"), nullptr);
    EXPECT_FALSE(RefuseIfNotReadable(ProcessContext().files, "Data\\Textures\\"));
    RefuseFileIfPresent(ProcessContext().files, "Data\\Textures\\", "damaged");
    EXPECT_EQ(OpenHostFile(ProcessContext().files, "", "rb"), nullptr);

    CPResourceFile level(ProcessContext().files, "Data\\Levels\\level9.lvl", false);
    EXPECT_EQ(level.Load(), PD_E_FAIL);
    EXPECT_EQ(OpenHostFile(ProcessContext().files, "Data\\Textures\\none.dds", "rb"), nullptr);
    RefuseFileIfPresent(ProcessContext().files, "Data\\Levels\\level9.lvl", "damaged");
    EXPECT_FALSE(RefuseIfNotReadable(ProcessContext().files, "Data\\Levels\\level9.lvl"));
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
}

// Callers that name a file they could not use (the music, the films) name a
// non-file by what it is, a regular file by their reason.
TEST_F(NonFileRefusal, RefuseIfPresentNamesWhatANonFileIs)
{
    MakeNonFile(testsupport::NonFile::kFifo, Host("data/music/menu.wav"));
    WriteFile("data/music/race.wav", "not a wave");
    RefuseFileIfPresent(ProcessContext().files, "Data\\Music\\menu.wav", "not a PCM wave");
    RefuseFileIfPresent(ProcessContext().files, "Data\\Music\\race.wav", "not a PCM wave");
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 2u);
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Data\\Music\\menu.wav: a named pipe, not a file");
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[1]),
              "Data\\Music\\race.wav: not a PCM wave");
    EXPECT_FALSE(RefuseIfNotReadable(ProcessContext().files, "Data\\Music\\race.wav"));
}

// A file looked for and not found is named once, under its first spelling,
// until the lists are emptied; something at the path (a file, a folder) is
// not missing, whatever the reader made of it.
TEST_F(NonFileRefusal, AMissingFileIsNamedOnceAndAPresentOneNever)
{
    WriteFile("data/textures/there.tga", "x");
    std::filesystem::create_directories(Host("data/effects/folder.fx"));
    NoteMissingFile(ProcessContext().files, "Data\\Textures\\Gone.tga");
    NoteMissingFile(ProcessContext().files, "Data\\Textures\\there.tga");
    NoteMissingFile(ProcessContext().files, "DATA\\TEXTURES\\GONE.TGA");
    NoteMissingFile(ProcessContext().files, "Data\\Effects\\folder.fx");
    NoteMissingFile(ProcessContext().files, "Data\\Sounds\\gone.wav");
    EXPECT_EQ(MissingFiles(ProcessContext().files),
              (std::vector<std::string>{"Data\\Textures\\Gone.tga", "Data\\Sounds\\gone.wav"}));
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty()) << "missing is not refused";
    ClearFileRefusals(ProcessContext().files);
    EXPECT_TRUE(MissingFiles(ProcessContext().files).empty());
    NoteMissingFile(ProcessContext().files, "data\\textures\\gone.tga");
    EXPECT_EQ(MissingFiles(ProcessContext().files), std::vector<std::string>{"data\\textures\\gone.tga"});
}

} // namespace
