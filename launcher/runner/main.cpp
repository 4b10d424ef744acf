// game_runner: starts the game engine headless in a game folder, runs the
// scripts of its start list and exits.
//   game_runner [--root DIR] [--start PATH] [--frames N] [--svg FILE] [--view-svg N FILE]
//               [--view-png N FILE] [--pixels sample|every|none] [--never-called]
//               [--missing-files] [--wav FILE]
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PPictureFile.h"
#include "PScriptPaths.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace {

// Printed by Usage to stderr and by Help to stdout.
const char* const kUsage =
    "usage: game_runner [--root DIR] [--start PATH] [--frames N] [--svg FILE] [--view-svg N FILE]\n"
    "                   [--view-png N FILE] [--pixels sample|every|none] [--never-called]\n"
    "                   [--missing-files] [--wav FILE]\n";

// What was wrong with the arguments, then the usage.
int Usage(const std::string& why)
{
    // Exit code 2 marks wrong arguments, as Help's text states.
    std::fprintf(stderr, "game_runner: %s\n%sgame_runner --help explains them\n", why.c_str(), kUsage);
    return 2;
}

int Help()
{
    std::printf("%s", kUsage);
    std::printf("Starts the game engine headless in a game folder, runs the scripts of its start list\n"
                "frame by frame (1/60 s each) and prints the transcript of the run.\n"
                "\n"
                "  --root DIR         The game folder to run in (the current folder by default); saves\n"
                "                     and settings the scripts write land there.\n"
                "  --start PATH       The start list, an engine path inside the game folder\n"
                "                     (data\\start.txt by default); any other path is refused.\n"
                "  --frames N         Stops after N frames when the scripts still run, with exit 2\n"
                "                     (36000 by default: ten minutes).\n"
                "  --svg FILE         Writes the race seen from above to FILE: the track, the gates,\n"
                "                     each car's trail and the places.\n"
                "  --view-svg N FILE  Writes race frame N (counted from 1; the transcript's script lines\n"
                "                     and its \"race frames\" line say which frame is which) to FILE, as\n"
                "                     the main view saw it: its surfaces filled in the colour of\n"
                "                     their kind, painted far to near: an outline of what reached\n"
                "                     the device.\n"
                "  --view-png N FILE  Writes race frame N to FILE as a PNG picture, as the device drew\n"
                "                     it (Mesa's software renderer), at the game's resolution.\n"
                "  --pixels WHICH     Race frames whose cars' visible pixels are counted and set beside\n"
                "                     what the record says was drawn: sample (race frames 1, 2000,\n"
                "                     4000 and the last; the default with --view-png), every, or none\n"
                "                     (the default without a picture).\n"
                "  --never-called     Names the script functions the run never called (the report\n"
                "                     counts them without it).\n"
                "  --missing-files    Names the files the game looked for and did not find (the\n"
                "                     report counts them without it).\n"
                "  --wav FILE         Records the run's sound to FILE (16-bit stereo WAV, 44,100 Hz,\n"
                "                     mixed by OpenAL Soft in step with the frames) and draws it beside\n"
                "                     FILE as <name>-sound.png: its spectrogram over its loudness, a\n"
                "                     line where each lap starts. Exit 1 when OpenAL cannot be opened.\n"
                "  --help             Prints this and exits.\n"
                "\n"
                "Exit 0 when no script runs any more, 1 when the run could not start, a script failed or\n"
                "a picture could not be written, 2 when the scripts still run after --frames frames or\n"
                "the arguments are wrong.\n");
    return 0;
}

// A picture's file from the command line, made absolute; empty (with why)
// when it is no file: empty, or the next option.
std::string PictureFile(const std::string& option, const std::string& file, std::string* why)
{
    // A value beginning with -- is taken as a forgotten file; the message suggests ./ for a file
    // that really has such a name.
    if (file.empty())
        *why = option + ": needs a file, not an empty path";
    else if (file.rfind("--", 0) == 0)
        *why =
            option + ": needs a file, not the option " + file + " (./" + file + " for a file of that name)";
    else
        return std::filesystem::absolute(file).lexically_normal().string();
    return {};
}

// Two pictures named to one file: the later option's why.
std::string SameFile(const RunnerOptions& o)
{
    // Each pair is compared once, earlier against later; empty paths never match, and --wav is not
    // among them.
    const std::pair<const char*, const std::string*> files[] = {
        {"--svg", &o.svgPath}, {"--view-svg", &o.viewSvgPath}, {"--view-png", &o.pixels.pngPath}};
    for (size_t a = 0; a < std::size(files); ++a)
        for (size_t b = a + 1; b < std::size(files); ++b)
            if (!files[a].second->empty() && *files[a].second == *files[b].second)
                return std::string(files[b].first) + " " + *files[b].second + ": the same file as " +
                       files[a].first;
    return {};
}

// A whole positive number.
bool ReadCount(const std::string& text, int32_t* n)
{
    // from_chars takes no leading '+' or blank, so "+5", " 5" and "5x" fail, as do "0" and "-3"
    // through the positive test.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *n);
    return ec == std::errc() && p == text.data() + text.size() && *n > 0;
}

// Checks what the arguments name, enters the game folder and plays it.
int RunIn(const std::string& root, RunnerOptions& options)
{
    // Argument errors exit 2 first, then an unwritable picture exits 1, both before the folder is
    // checked or entered.
    if (const std::string same = SameFile(options); !same.empty())
        return Usage(same);
    // A picture that cannot be written is found before the run, not after.
    for (const std::string* file : {&options.svgPath, &options.viewSvgPath, &options.pixels.pngPath})
        if (!file->empty() && !PictureFileWritable(*file))
            return 1;
    // A file size limit fails a write (said as such) instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    std::error_code ec;
    // The error code keeps a filesystem error from throwing, and such an error reads as no folder.
    if (!std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "game_runner: no game folder %s\n", root.c_str());
        return 1;
    }
    // Files the scripts write (saves, Actions.cfg, scores) land in the game
    // folder, as they do when the game runs from it.
    std::filesystem::current_path(root, ec);
    if (ec) {
        std::fprintf(stderr, "game_runner: cannot enter %s\n", root.c_str());
        return 1;
    }
    // options.root gets the absolute folder the process is now in, whatever form root was given
    // in.
    options.root = std::filesystem::current_path().string();
    GameRunner runner(options, stdout);
    // Run's result becomes the process's exit code.
    return runner.Run();
}

} // namespace

int main(int argc, char** argv)
{
    // The transcript goes out line by line, so that a run ended from outside
    // leaves every line it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RunnerOptions options;
    // Pixels only when asked: a picture or --pixels.
    const std::set<int64_t> sample = {1, 2000, 4000};
    bool pixelsGiven = false;
    std::string root = ".";
    std::string why;
    // Arguments are read left to right: a repeated option overwrites the earlier value, and the
    // first bad argument ends the run with exit 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help or -h prints help at once, but only when no earlier argument was already refused.
        if (arg == "--help" || arg == "-h")
            return Help();
        if (arg == "--never-called") {
            options.neverCalledNames = true;
            continue;
        }
        if (arg == "--missing-files") {
            options.missingNames = true;
            continue;
        }
        // Every remaining option takes a value, which is the next argument whatever it looks like,
        // so --root --frames names a folder called --frames.
        if (arg != "--root" && arg != "--start" && arg != "--svg" && arg != "--frames" &&
            arg != "--view-svg" && arg != "--view-png" && arg != "--pixels" && arg != "--wav")
            return Usage(arg + ": not an option");
        if (i + 1 >= argc)
            return Usage(arg + ": needs a value");
        const std::string value = argv[++i];
        if (arg == "--root") {
            root = value;
        } else if (arg == "--start") {
            // Only a file of the game folder (or its packs) starts a run.
            if (!IsGameFolderPath(value))
                return Usage("--start " + value +
                             ": not an engine path inside the game folder (no absolute path, drive or ..)");
            options.startList = value;
        } else if (arg == "--wav") {
            // Made absolute now, before RunIn changes folder; unlike the picture paths it is
            // neither normalised nor compared with them.
            options.wavPath = std::filesystem::absolute(value).string();
        } else if (arg == "--svg") {
            if ((options.svgPath = PictureFile(arg, value, &why)).empty())
                return Usage(why);
        } else if (arg == "--frames") {
            int32_t n = 0;
            if (!ReadCount(value, &n))
                return Usage("--frames " + value + ": not a whole number from 1");
            options.frameCap = n;
        } else if (arg == "--view-svg") {
            int32_t n = 0;
            if (!ReadCount(value, &n))
                return Usage("--view-svg " + value + ": not a race frame from 1");
            // --view-svg and --view-png take two values, a race frame and then a file, and their
            // messages carry the frame, as in "--view-svg 5: needs a file".
            if (i + 1 >= argc)
                return Usage("--view-svg " + value + ": needs the picture's file after the frame");
            options.viewFrame = n;
            if ((options.viewSvgPath = PictureFile(arg + " " + value, argv[++i], &why)).empty())
                return Usage(why);
        } else if (arg == "--view-png") {
            int32_t n = 0;
            if (!ReadCount(value, &n))
                return Usage("--view-png " + value + ": not a race frame from 1");
            if (i + 1 >= argc)
                return Usage("--view-png " + value + ": needs the picture's file after the frame");
            options.pixels.pngFrame = n;
            if ((options.pixels.pngPath = PictureFile(arg + " " + value, argv[++i], &why)).empty())
                return Usage(why);
        } else if (arg == "--pixels") {
            pixelsGiven = true;
            // every only sets everyFrame and leaves countFrames as it was; none and sample both
            // clear everyFrame.
            if (value == "every") {
                options.pixels.everyFrame = true;
            } else if (value == "none") {
                options.pixels.countFrames.clear();
                options.pixels.everyFrame = false;
            } else if (value == "sample") {
                options.pixels.countFrames = sample;
                options.pixels.everyFrame = false;
            } else {
                return Usage("--pixels " + value + ": not sample, every or none");
            }
        }
    }
    // Without --pixels, a PNG picture brings the sample frames; with --pixels, its choice stands.
    if (!pixelsGiven && !options.pixels.pngPath.empty())
        options.pixels.countFrames = sample;
    return RunIn(root, options);
}
