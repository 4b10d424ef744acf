/*
 * Draws chosen race frames through an OpenGL painter attached to the device, to save one frame as
 * a picture and to count each car's pixels against what the frame's record says was drawn.
 * BeforePass attaches the painter before a frame and AfterFrame takes it off afterwards, so the
 * two calls must come in pairs. CarIds maps a painted vertex to a car number, and Count adds up
 * the pixels per number. A frame that is not counted right away is kept in latest_, and CountLast
 * counts it once the race ends or Close runs. Close then writes the picture and the per-frame
 * report.
 */
#include "PFramePixels.h"
#include "PPictureFile.h"

#include "PEngineSettings.h"
#include "PFileRefusals.h"

#include <algorithm>
#include <cstdio>

// Each drawn vertex range whose renderable is one of a car's parts gets that car's index plus one,
// so that 0 is left for no car. Only the first car listing the renderable is used.
CarIds::CarIds(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast)
{
    for (const FrameDrawPass::Drawn& d : drawn) {
        if (!d.vertexBuffer || d.vertexCount == 0)
            continue;
        for (size_t c = 0; c < cast.carParts.size() && c < cast.cars.size(); ++c) {
            const auto& parts = cast.carParts[c];
            if (std::find(parts.begin(), parts.end(), d.renderable) != parts.end()) {
                ranges_.push_back({d.vertexBuffer, d.firstVertex, d.firstVertex + d.vertexCount,
                                   static_cast<uint32_t>(c + 1)});
                break;
            }
        }
    }
}

// Returns the id of the first range in the same buffer that holds the vertex's absolute position.
// For example, a vertex 5 of a draw starting at 100 falls in a range [100, 140). Draws with no
// buffer, or outside every range, give 0.
uint32_t CarIds::operator()(const raster::KeptDraw& draw, uint32_t vertex)
{
    if (!draw.buffer)
        return 0;
    const uint32_t at = draw.firstVertex + vertex;
    for (const Range& r : ranges_)
        if (r.buffer == draw.buffer && at >= r.from && at < r.to)
            return r.id;
    return 0;
}

FramePixels::FramePixels(PixelOptions options) : options_(std::move(options)) {}

FramePixels::~FramePixels() = default;

void FramePixels::BeforePass(GameFiles& files, IDirect3DDevice9& device, int64_t raceFrame,
                             const EngineSettings& settings)
{
    // A painter someone else attached draws the frame instead.
    if (device.GetPainter() && device.GetPainter() != painter_.get())
        return;
    // This runs before a new painter is attached, so the painter still holds the previous frame's
    // draws when they are counted.
    if (raceFrame == 0 && latest_)
        CountLast(files); // the race is over: the frame before was its last
    // Race frames are taken down (cheaply) while counting, else only the
    // picture's and the one before; only the wanted ones are drawn.
    const bool take =
        raceFrame > 0 && (Counting() || raceFrame == options_.pngFrame || raceFrame + 1 == options_.pngFrame);
    // A failed open leaves error_ set, so no later frame tries again.
    if (take && !painter_ && error_.empty()) {
        painter_ = raster::OpenPainter(settings.ScreenWidth, settings.ScreenHeight, &error_);
        if (!painter_)
            std::fprintf(stderr, "game_runner: no OpenGL, so no pictures and no pixel checks: %s\n",
                         error_.c_str());
    }
    attached_ = take && painter_;
    device.SetPainter(attached_ ? painter_.get() : nullptr);
}

void FramePixels::AfterFrame(GameFiles& files, IDirect3DDevice9& device, int64_t raceFrame,
                             const FrameView& view, const FrameDrawPass& pass, const FrameCast& cast)
{
    if (!attached_)
        return;
    // The painter is detached before anything is read back, so no later device call paints into
    // it.
    device.SetPainter(nullptr);
    attached_ = false;
    PixelCount verdicts;
    verdicts.raceFrame = raceFrame;
    verdicts.followedDrawn = view.DrewFollowedCar();
    verdicts.otherDrawn = view.DrewOtherCar();
    const bool picture = raceFrame == options_.pngFrame;
    const bool counted = Counted(raceFrame);
    if (picture || counted) {
        // A count alone needs the frame's draws, not its picture.
        if (picture)
            painter_->Paint(false);
        else
            painter_->PaintForCount();
        RefuseFailedShaders(files);
        if (picture) {
            picture_ = painter_->Presented();
            pictureTaken_ = true;
        }
        if (counted) {
            // Built from the pass's drawn list, so ids match the vertex ranges the painter kept
            // for this frame.
            CarIds ids(pass, cast);
            counts_.push_back(Count(verdicts, ids, cast.cars.size(), cast));
        }
        latest_.reset();
        return;
    }
    if (!Counting())
        return;
    // Kept rather than counted, so a frame that turns out to be the race's last can still be
    // counted by CountLast.
    latest_ = std::make_unique<Latest>(Latest{verdicts, CarIds(pass, cast), cast.cars, cast.followed});
}

// The painter is asked for cars + 1 buckets, one per id, with bucket 0 for no car. Car k's pixels
// sit in bucket k + 1. For example, with two cars and the followed one at index 1, bucket 1 goes
// to other pixels and bucket 2 to followed ones.
PixelCount FramePixels::Count(const PixelCount& verdicts, CarIds& ids, size_t cars, const FrameCast& cast)
{
    PixelCount c = verdicts;
    const std::vector<uint64_t> pixels =
        painter_->CountIds([&ids](const raster::KeptDraw& d, uint32_t v) { return ids(d, v); }, cars + 1);
    for (size_t car = 0; car < cars; ++car) {
        if (cast.cars[car] == cast.followed)
            c.followedPixels += pixels[car + 1];
        else
            c.otherPixels += pixels[car + 1];
    }
    return c;
}

void FramePixels::CountLast(GameFiles& files)
{
    if (!latest_)
        return;
    painter_->PaintForCount();
    RefuseFailedShaders(files);
    FrameCast cast;
    cast.cars = latest_->cars;
    cast.followed = latest_->followed;
    counts_.push_back(Count(latest_->verdicts, latest_->ids, latest_->cars.size(), cast));
    latest_.reset();
}

// The effects whose shaders could not be run are refused files, at the
// failure's line, each file once.
void FramePixels::RefuseFailedShaders(GameFiles& files)
{
    // shaderFailuresSeen_ carries over between calls, so each failure the painter reports is
    // handled exactly once.
    const std::vector<d3d_standin::ShaderFailure>& failed = painter_->ShaderFailures();
    for (; shaderFailuresSeen_ < failed.size(); ++shaderFailuresSeen_) {
        const d3d_standin::ShaderFailure& f = failed[shaderFailuresSeen_];
        // Only the reason's first line is kept, with its trailing spaces removed. Effects whose
        // names begin with '#' are never refused.
        std::string reason = f.reason.substr(0, f.reason.find('\n'));
        while (!reason.empty() && reason.back() == ' ')
            reason.pop_back();
        if (!f.effect.starts_with("#"))
            RefuseFileAtLine(files, f.effect, reason, static_cast<size_t>(f.line));
    }
}

bool FramePixels::Close(GameFiles& files, std::FILE* out, int64_t raceFrames)
{
    // The race may end without a frame 0 arriving, so the kept last frame is counted here first.
    CountLast(files);
    bool written = true;
    if (!options_.pngPath.empty()) {
        // Running without OpenGL is reported apart from the frame never being reached. Both mean
        // no picture was taken.
        if (!pictureTaken_ && NoOpenGl()) {
            std::fprintf(stderr, "game_runner: no OpenGL to draw race frame %lld as pixels: %s not written\n",
                         static_cast<long long>(options_.pngFrame), options_.pngPath.c_str());
            written = false;
        } else if (!pictureTaken_) {
            std::fprintf(stderr, "game_runner: no race frame %lld to draw as pixels (the run had %lld)%s%s\n",
                         static_cast<long long>(options_.pngFrame), static_cast<long long>(raceFrames),
                         error_.empty() ? "" : ": ", error_.c_str());
            written = false;
        } else if (const std::string png = raster::EncodePng(picture_);
                   png.empty() || !WritePictureFile(options_.pngPath, png)) {
            if (png.empty())
                std::fprintf(stderr, "game_runner: cannot write %s: the picture could not be encoded\n",
                             options_.pngPath.c_str());
            written = false;
        } else {
            std::fprintf(out, "picture: %s (race frame %lld as the device drew it, %dx%d)\n",
                         options_.pngPath.c_str(), static_cast<long long>(options_.pngFrame), picture_.width,
                         picture_.height);
        }
    }
    if (!Counting())
        return written;
    // Without a painter no frame was counted, so the checks fail even if the picture part
    // succeeded.
    if (NoOpenGl()) {
        std::fprintf(out, "car pixel checks: not run: no OpenGL (%s)\n", error_.c_str());
        return false;
    }
    size_t disagreements = 0;
    for (const PixelCount& c : counts_) {
        std::fprintf(
            out, "car pixels, race frame %lld: followed car %s, %llu pixels; other cars %s, %llu pixels\n",
            static_cast<long long>(c.raceFrame), c.followedDrawn ? "drawn" : "not drawn",
            static_cast<unsigned long long>(c.followedPixels), c.otherDrawn ? "drawn" : "not drawn",
            static_cast<unsigned long long>(c.otherPixels));
        // A disagreement is when the record's drawn flag differs from whether any pixels were
        // seen.
        if (c.followedDrawn != (c.followedPixels > 0))
            std::fprintf(out,
                         "  disagreement at race frame %lld: the record says the followed car was %s, %s\n",
                         static_cast<long long>(c.raceFrame), c.followedDrawn ? "drawn" : "not drawn",
                         c.followedPixels > 0 ? "yet pixels of it are seen" : "yet no pixel of it is seen");
        if (c.otherDrawn != (c.otherPixels > 0))
            std::fprintf(out, "  disagreement at race frame %lld: the record says another car was %s, %s\n",
                         static_cast<long long>(c.raceFrame), c.otherDrawn ? "drawn" : "not drawn",
                         c.otherPixels > 0 ? "yet pixels of one are seen" : "yet no pixel of one is seen");
        // Disagreements are only reported here and do not change the value returned.
        disagreements += c.Agrees() ? 0 : 1;
    }
    std::fprintf(out, "car pixel checks: %zu race frames, %zu with a disagreement\n", counts_.size(),
                 disagreements);
    return written;
}
