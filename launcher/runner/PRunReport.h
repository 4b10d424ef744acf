#pragma once
// What a run of the game shows besides the game itself: what reached the
// device each frame (the frame counts, the followed car, the other cars,
// scenery, the interface), the race's trails and places for the picture
// from above, the picture of one race frame as the main view saw it, the
// media the frames played, and the wall time of each part of the frame.
// The runner feeds it once per frame and asks for its lines at the end.
#include "PFramePixels.h"
#include "PFrameView.h"
#include "PRacePicture.h"
#include "PScriptCoverage.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct ObjectRecords;
struct WorldServices;
class CPCommandDispatcher;
class CPPhysicWorld;
class CPScriptObject;
struct PhysicsKit;
struct LauncherContext;
struct StartScript;
struct lua_State;

// Wall time spent per part of the frame, for the benchmark (never printed in
// the transcript, which must repeat).
struct FrameSplit {
    std::chrono::nanoseconds scripts{0};
    std::chrono::nanoseconds physics{0};
    std::chrono::nanoseconds kernelRest{0}; // the race step and every other task
    std::chrono::nanoseconds framePass{0};
    // The report's reading of what reached the device (not part of the frame).
    std::chrono::nanoseconds deviceRecord{0};
    int64_t frames = 0;
};

// A listed script object and the physics world that add the wall time of
// their frames to *total.
// The script object is filed in the dispatcher.
std::unique_ptr<CPScriptObject> MakeTimedScript(ObjectRecords& records, const StartScript& script,
                                                CPCommandDispatcher* dispatcher, lua_State* L,
                                                std::chrono::nanoseconds* total);
std::unique_ptr<CPPhysicWorld> MakeTimedPhysicWorld(const WorldServices& services, PhysicsKit kit,
                                                    std::chrono::nanoseconds* total);

// Lines said once each, in the order they first came, a repeated one with
// its count: "text (N times)".
std::string SayOnce(const std::vector<std::string>& lines);
// The report's line of files looked for and not found: "missing files: N",
// with `names` followed by each path on a line of its own (indented), else
// when there are some by the option that names them.
std::string MissingFileLines(const std::vector<std::string>& missing, bool names);

class RunReport {
  public:
    // The pictures go to the paths that are set: the race from above to
    // svgPath, race frame viewFrame (counted from 1) to viewSvgPath. With
    // coverage, the closing lines count the script functions called and those
    // never called, and with neverCalledNames name the latter; with
    // missingNames the files looked for and not found are named.
    RunReport(std::FILE* out, std::string svgPath, std::string viewSvgPath, int64_t viewFrame, bool coverage,
              bool neverCalledNames = false, bool missingNames = false, PixelOptions pixels = {});
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // From now on the race is followed, for its places and its picture.
    void FollowRace();

    // The frame's two halves, timed: step runs the kernel's tasks (the
    // script objects and the physics world time themselves; the rest is the
    // race step and every other task), pass the frame pass.
    template <class Step, class Pass> void TimeFrame(Step&& step, Pass&& pass)
    {
        using Clock = std::chrono::steady_clock;
        const auto scripts = split_.scripts, physics = split_.physics;
        const auto stepFrom = Clock::now();
        step();
        const auto stepTime = Clock::now() - stepFrom;
        split_.kernelRest += stepTime - (split_.scripts - scripts) - (split_.physics - physics);
        const auto passFrom = Clock::now();
        pass();
        split_.framePass += Clock::now() - passFrom;
        ++split_.frames;
    }

    // Before the frame pass: the device draws for real when the frame's
    // pixels are wanted. Each of these reads the running level, the game
    // data, the renderer and the textures of the context.
    void BeforePass(LauncherContext& context, IDirect3DDevice9& device);
    // Reads what frame `frame` of the run left in the device's record, and
    // clears it; true when it was a race frame.
    bool ReadDevice(LauncherContext& context, d3d_standin::Recorder& record, int64_t frame);
    // What else the frame showed: music running, the film's first picture in
    // its texture (a line onto the output), the cars' places on the track.
    void WatchFrame(const LauncherContext& context, int64_t frame);

    int64_t RaceFrames() const { return raceFrames_; }
    FrameSplit& Split() { return split_; }
    const FramePixels& Pixels() const { return pixels_; }
    const FrameSplit& Split() const { return split_; }

    // The pictures, then the summary lines of a run of `frames` frames, with
    // the script functions' `calls`; false when a picture could not be
    // written (said on stderr).
    bool Close(GameFiles& files, int64_t frames, const d3d_standin::Recorder& record,
               const std::vector<FunctionCalls>& calls);

  private:
    struct Trail;

    static std::string TallyLines(const Trail& t);
    void WatchMedia(const LauncherContext& context, int64_t frame);
    void SampleRace(const LauncherContext& context);
    // Each picture asked for; false when one could not be written.
    bool WritePictures();
    bool WritePicture(const std::string& path, const std::string& svg, const std::string& what);

    std::FILE* out_;
    std::string svgPath_;
    std::string viewSvgPath_;
    int64_t viewFrame_;
    bool coverage_;
    bool neverCalledNames_;
    bool missingNames_;
    int64_t interfaceFrames_ = 0;
    int64_t raceFrames_ = 0;
    // The frames of the run that were the first and the last race frame.
    int64_t firstRaceFrame_ = 0;
    int64_t lastRaceFrame_ = 0;
    // Race frames whose draws reached the device with the followed car,
    // another car and scenery; the race frames' draws by kind.
    RaceFrameCounts raceCounts_;
    std::unique_ptr<FrameView> view_;
    FrameCast cast_; // this frame's, refilled each frame
    std::string viewSvg_;
    int64_t musicFrames_ = 0;
    bool videoSeen_ = false;
    FrameSplit split_;
    std::unique_ptr<Trail> trail_;
    FramePixels pixels_;
    IDirect3DDevice9* paintedDevice_ = nullptr; // the device of the frame under way, when it draws
};
