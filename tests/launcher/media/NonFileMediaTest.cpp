// A sound, the music or a film whose name holds something that is not a
// readable file: named by what it is, at once, and nothing played.
#include "MediaFixture.h"
#include "PAVIPlayer.h"
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PMusic.h"
#include "non_files.h"

using namespace media_test;

namespace {

class NonFileMedia : public MediaTest {};

TEST_F(NonFileMedia, SoundsMusicAndFilmsNameEachKindWithoutWaiting)
{
    for (const auto& c : testsupport::NonFileCases()) {
        SCOPED_TRACE(c.name);
        MakeNonFile(c.kind, root_ / "data/sounds/click.wav");
        MakeNonFile(c.kind, root_ / "data/music/menu.wav");
        MakeNonFile(c.kind, root_ / "data/video/intro.avi");
        for (const char* folder : {"data/sounds", "data/music", "data/video"})
            testsupport::OpenFoldersToOthers(root_ / folder, root_.parent_path());
        // A built-in wave of the same name does not stand in for it either.
        dsound_standin::AddResource("Data\\Sounds\\click.wav", "WAVE",
                                    Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", Ramp(8)}}));
        const std::string got = testsupport::AsUnprivileged([this] {
            ClearFileRefusals(ProcessContext().files);
            std::string text;
            CNSound sound(ProcessContext(), ProcessContext(), device_, "Data\\Sounds\\click.wav",
                          CNSound::kPlain);
            text += sound.IsReady() ? "sound ready;" : "";
            CPMusic music(ProcessContext(), ProcessContext());
            text += music.Play("menu.wav", false) != 0 || music.IsPlaying() ? "music playing;" : "";
            CPAVIPlayer film(ProcessContext(), ProcessContext());
            film.Play("intro.avi", false);
            text += film.GetTexture() ? "film playing;" : "";
            for (const FileRefusal& r : FileRefusals(ProcessContext().files))
                text += DescribeRefusal(r) + ";";
            return text;
        });
        EXPECT_EQ(got, std::string("Data\\Sounds\\click.wav: ") + c.why + ";Data\\Music\\menu.wav: " + c.why +
                           ";Data\\Video\\intro.avi: " + c.why + ";");
    }
}

} // namespace
