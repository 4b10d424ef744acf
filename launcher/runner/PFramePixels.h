#pragma once
// The frames a run draws for real: the device gets a painter (Mesa's
// software renderer behind the device stand-in) for the race frames whose
// picture or pixel counts are wanted, and for the frame before each (whose
// picture the motion blur lays over the next). Race frame N's picture goes
// to a PNG file; on the sampled race frames an object-id pass counts each
// car's visible pixels, and the transcript sets them beside what the record
// says was drawn.
#include "PEngineSettings.h"
#include "PFramePass.h"
#include "PFrameView.h"
#include "raster_open.h"

#include <cstdint>
class CPGameObject;
struct GameFiles;
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct PixelOptions {
    // Race frame pngFrame (from 1) is written to pngPath when set.
    std::string pngPath;
    int64_t pngFrame = 0;
    // Race frames whose car pixels are counted; every race frame with
    // everyFrame. The last race frame is counted whenever either is set.
    std::set<int64_t> countFrames;
    bool everyFrame = false;
};

// One counted race frame: the record's verdicts and the visible pixels.
struct PixelCount {
    int64_t raceFrame = 0;
    bool followedDrawn = false, otherDrawn = false; // what the record says reached the screen
    uint64_t followedPixels = 0, otherPixels = 0;
    bool Agrees() const { return followedDrawn == (followedPixels > 0) && otherDrawn == (otherPixels > 0); }
};

// The id each vertex of a kept draw gets: 1 + the index of the car of the
// cast whose drawable it belongs to, 0 for none. Found from the frame
// pass's list of its mesh draws (in order, by stream and vertex range).
class CarIds {
  public:
    CarIds(const FrameDrawPass& pass, const FrameCast& cast) : CarIds(pass.LastFrame(), cast) {}
    CarIds(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast);
    uint32_t operator()(const raster::KeptDraw& draw, uint32_t vertex);

  private:
    struct Range {
        const void* buffer;
        uint32_t from, to, id;
    };
    std::vector<Range> ranges_;
};

class FramePixels {
  public:
    explicit FramePixels(PixelOptions options);
    ~FramePixels();
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;

    bool Wanted() const { return !options_.pngPath.empty() || Counting(); }
    bool Counting() const { return options_.everyFrame || !options_.countFrames.empty(); }
    // The painter was needed and could not be made: OpenGL is missing.
    bool NoOpenGl() const { return !painter_ && !error_.empty(); }

    // Before the frame pass of a frame: raceFrame is the race frame it will
    // be (from 1), 0 when it is not a race frame. Attaches the painter when
    // the frame (or the next) is wanted, detaches it otherwise; the painter is
    // made the size of the settings' screen.
    void BeforePass(GameFiles& files, IDirect3DDevice9& device, int64_t raceFrame,
                    const EngineSettings& settings);
    // After the frame was read into the view: the picture and the counts of
    // a wanted race frame.
    // The effects whose shaders could not run are named in the game's files.
    void AfterFrame(GameFiles& files, IDirect3DDevice9& device, int64_t raceFrame, const FrameView& view,
                    const FrameDrawPass& pass, const FrameCast& cast);
    // The picture's file and the counting lines; false when the picture was
    // asked for and could not be written (said on stderr).
    bool Close(GameFiles& files, std::FILE* out, int64_t raceFrames);

    const std::vector<PixelCount>& Counts() const { return counts_; }
    const raster::Picture& LastPicture() const { return picture_; }

  private:
    bool Counted(int64_t raceFrame) const
    {
        return options_.everyFrame || options_.countFrames.count(raceFrame) != 0;
    }
    // Paints the frames the painter holds and counts the latest race frame's
    // car pixels.
    PixelCount Count(const PixelCount& verdicts, CarIds& ids, size_t cars, const FrameCast& cast);
    void CountLast(GameFiles& files);
    void RefuseFailedShaders(GameFiles& files);

    PixelOptions options_;
    std::unique_ptr<raster::Canvas> painter_;
    std::string error_;
    bool attached_ = false;
    size_t shaderFailuresSeen_ = 0;
    raster::Picture picture_; // race frame pngFrame's
    bool pictureTaken_ = false;
    std::vector<PixelCount> counts_;
    // The last race frame is not known before the race is over: each race
    // frame is taken down, and the latest one's verdicts and car ids kept,
    // until the next frame shows whether it was the last.
    struct Latest {
        PixelCount verdicts;
        CarIds ids;
        std::vector<const CPGameObject*> cars;
        const CPGameObject* followed = nullptr;
    };
    std::unique_ptr<Latest> latest_;
};
