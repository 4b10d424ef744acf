#include "PFileRefusals.h"
#include "PHostPath.h"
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
        ClearFileRefusals();
        MakeNonFile(c.kind, Host("data/levels/level1.lvl"));
        MakeNonFile(c.kind, Host("data/textures/road.dds"));
        testsupport::OpenFoldersToOthers(Host("data/levels"), Host(""));
        testsupport::OpenFoldersToOthers(Host("data/textures"), Host(""));
        const std::string got = testsupport::AsUnprivileged([] {
            CPResourceFile level("Data\\Levels\\level1.lvl", false);
            const bool loaded = level.Load() == PD_S_OK || level.GetSize() != 0;
            std::unique_ptr<FILE, FileCloser> texture(OpenHostFile("Data\\Textures\\road.dds", "rb"));
            std::string text = loaded || texture ? "read" : "";
            for (const FileRefusal& r : FileRefusals())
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
    CPResourceFile folder("Data\\Textures\\", false);
    EXPECT_EQ(folder.Load(), PD_E_FAIL);
    EXPECT_EQ(OpenHostFile("Data/Textures/", "rb"), nullptr);
    EXPECT_FALSE(RefuseIfNotReadable("Data\\Textures\\"));
    RefuseFileIfPresent("Data\\Textures\\", "damaged");
    EXPECT_EQ(OpenHostFile("", "rb"), nullptr);

    CPResourceFile level("Data\\Levels\\level9.lvl", false);
    EXPECT_EQ(level.Load(), PD_E_FAIL);
    EXPECT_EQ(OpenHostFile("Data\\Textures\\none.dds", "rb"), nullptr);
    RefuseFileIfPresent("Data\\Levels\\level9.lvl", "damaged");
    EXPECT_FALSE(RefuseIfNotReadable("Data\\Levels\\level9.lvl"));
    EXPECT_TRUE(FileRefusals().empty());
}

// Callers that name a file they could not use (the music, the films) name a
// non-file by what it is, a regular file by their reason.
TEST_F(NonFileRefusal, RefuseIfPresentNamesWhatANonFileIs)
{
    MakeNonFile(testsupport::NonFile::kFifo, Host("data/music/menu.wav"));
    WriteFile("data/music/race.wav", "not a wave");
    RefuseFileIfPresent("Data\\Music\\menu.wav", "not a PCM wave");
    RefuseFileIfPresent("Data\\Music\\race.wav", "not a PCM wave");
    ASSERT_EQ(FileRefusals().size(), 2u);
    EXPECT_EQ(DescribeRefusal(FileRefusals()[0]), "Data\\Music\\menu.wav: a named pipe, not a file");
    EXPECT_EQ(DescribeRefusal(FileRefusals()[1]), "Data\\Music\\race.wav: not a PCM wave");
    EXPECT_FALSE(RefuseIfNotReadable("Data\\Music\\race.wav"));
}

// A file looked for and not found is named once, under its first spelling,
// until the lists are emptied; something at the path (a file, a folder) is
// not missing, whatever the reader made of it.
TEST_F(NonFileRefusal, AMissingFileIsNamedOnceAndAPresentOneNever)
{
    WriteFile("data/textures/there.tga", "x");
    std::filesystem::create_directories(Host("data/effects/folder.fx"));
    NoteMissingFile("Data\\Textures\\Gone.tga");
    NoteMissingFile("Data\\Textures\\there.tga");
    NoteMissingFile("DATA\\TEXTURES\\GONE.TGA");
    NoteMissingFile("Data\\Effects\\folder.fx");
    NoteMissingFile("Data\\Sounds\\gone.wav");
    EXPECT_EQ(MissingFiles(),
              (std::vector<std::string>{"Data\\Textures\\Gone.tga", "Data\\Sounds\\gone.wav"}));
    EXPECT_TRUE(FileRefusals().empty()) << "missing is not refused";
    ClearFileRefusals();
    EXPECT_TRUE(MissingFiles().empty());
    NoteMissingFile("data\\textures\\gone.tga");
    EXPECT_EQ(MissingFiles(), std::vector<std::string>{"data\\textures\\gone.tga"});
}

} // namespace
