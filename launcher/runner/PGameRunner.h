#pragma once
// The game engine's start-up and frame loop, headless: it makes the engine's
// global managers on the platform stand-ins, reads the start list, starts the
// listed script objects and runs frames of a fixed 1/60 s on virtual clocks
// (so that a run repeats exactly) until no script runs or the frame cap is
// reached. What the run did goes to the output: the scripts' own prints,
// the scripted input, the shell requests (recorded, never carried out), the
// frames and draw calls, and which script functions were called.
#include "PKernel.h"
#include "PRunReport.h"
#include "PStartList.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dshow_standin {
class Machine;
}

class CPFontManager;
class SoundRecording;
struct LauncherContext;

struct RunnerOptions {
    // The game folder: where the engine's relative paths lead (empty: the
    // working folder).
    std::string root;
    std::string startList = "data\\start.txt";
    int32_t frameCap = 60 * 60 * 10;
    std::string svgPath; // a top view of the race, when set
    // The picture of race frame viewFrame (counted from 1) as the main view
    // saw it, when set.
    std::string viewSvgPath;
    int64_t viewFrame = 0;
    // Race frames drawn for real: a picture as a PNG file, the cars' visible
    // pixels beside what the record says was drawn.
    PixelOptions pixels;
    // The run's sound recorded to this WAV file (and its picture beside it),
    // when set.
    std::string wavPath;
    bool coverage = true;          // the functions called and those never called, at the end
    bool neverCalledNames = false; // the names of those never called too
    bool missingNames = false;     // the names of the files looked for and not found
};

class GameRunner {
  public:
    static constexpr float kFrameSeconds = kGameFrameSeconds;
    enum Exit : int { kDone = 0, kFailed = 1, kFrameCap = 2 };

    GameRunner(RunnerOptions options, std::FILE* out);
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Start-up, the frames, the report; the exit code.
    int Run();
    // Run in three: the start-up with what it printed (false when the run
    // cannot begin: Run's kFailed); the frames, one Frame each, up to the
    // frame cap; the report with the exit code, `running` when the scripts
    // still ran at the last frame.
    bool Begin();
    int End(bool running);

    // The pieces of Run. Start makes the engine and starts the scripts; false
    // with *error when the run cannot begin (nothing has run then); *error is
    // empty when a refused file (named as refused) stopped it.
    bool Start(std::string* error);
    // One frame; false once no script object runs.
    bool Frame();
    // The closing report; the exit code of a run that ended by itself.
    int Report();

    int64_t FrameNumber() const { return frame_; }
    const FrameSplit& Split() const { return report_.Split(); }
    // The race frames drawn for real: the picture and the car pixel counts.
    const FramePixels& Pixels() const { return report_.Pixels(); }
    // Where the run's parts are filed, from Start until the runner goes.
    LauncherContext& Context();
    // The calls of each script function so far, from Start to the end.
    std::vector<FunctionCalls> ScriptCalls() const;
    // The film stand-in's machine the game plays its music and films on.
    const dshow_standin::Machine& Films() const;

  private:
    struct Engine;
    struct Machines;

    // The steps of Start, in order; those that can fail say why in *error.
    bool CreateCore(std::string* error);
    bool CreateDeviceAndRenderer(CPFontManager** fonts, std::string* error);
    bool LoadPacksAndFonts(CPFontManager& fonts, std::string* error);
    bool CreateSound(std::string* error);
    void CreateMediaPlayers();
    void CreateWorld();
    bool StartScripts(std::string* error);

    void ApplyInput();
    // The files refused since the last call, onto the transcript.
    void PrintRefusals();
    // The scripts' prints of the frame, with its number and, in a race frame,
    // the race frame's.
    void PrintScriptLines(bool raceFrame);

    RunnerOptions options_;
    std::FILE* out_;
    StartList list_;
    // The stand-ins' machines the game plays on: its own, beside another
    // runner's in the same process.
    std::unique_ptr<Machines> machines_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SoundRecording> recording_;
    size_t nextInput_ = 0;
    int64_t frame_ = 0;
    std::vector<std::string> prints_; // the scripts' prints not yet written
    // What the frames showed, read once per frame.
    RunReport report_;
    size_t shellSeen_ = 0;
    size_t scriptErrorsSeen_ = 0;
    size_t refusalsSeen_ = 0;
    float mouseX_ = 0, mouseY_ = 0;
};
