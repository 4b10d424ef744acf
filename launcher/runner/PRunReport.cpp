/*
 * Collects a run's report from per-frame calls and prints it at the end. The runner may call
 * FollowRace once, then for each frame BeforePass, ReadDevice and WatchFrame, and finally Close.
 * ReadDevice counts race frames and keeps the device reading of one chosen frame. WatchFrame
 * counts music frames, reports the film's first picture once and, once the race is followed,
 * samples the Trail for the picture from above and the closing place, order and tally lines. Close
 * writes the pictures, then the summary lines, with device errors grouped by SayOnce and the
 * script coverage lines when asked.
 */
#include "PRunReport.h"
#include "PPictureFile.h"

#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFramePass.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPhysicWorld.h"
#include "PPixelColour.h"
#include "PPlayer.h"
#include "PRender.h"
#include "PResourceManagers.h"
#include "PScriptCoverage.h"
#include "PScriptHost.h"
#include "PSpline.h"
#include "PStartList.h"
#include "PTexture.h"
#include "d3d9.h"
#include "dshow_standin.h"
#include "win_shell.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A script object whose frames are timed.
class TimedScript : public CPScriptObject {
  public:
    TimedScript(ObjectRecords& records, const StartScript& s, CPCommandDispatcher* dispatcher, lua_State* L,
                std::chrono::nanoseconds* total)
        : CPScriptObject(records, s.name, s.categories, s.chunk, dispatcher, L), total_(total)
    {
    }
    // The elapsed wall time of the base update is added to *total, which must outlive the object;
    // TimeFrame subtracts this from the kernel step's time so that kernelRest excludes it.
    void Update() override
    {
        const auto from = SteadyClock::now();
        CPScriptObject::Update();
        *total_ += SteadyClock::now() - from;
    }

  private:
    std::chrono::nanoseconds* total_;
};

// The physics world, timed.
class TimedPhysicWorld : public CPPhysicWorld {
  public:
    TimedPhysicWorld(const WorldServices& services, PhysicsKit kit, std::chrono::nanoseconds* total)
        : CPPhysicWorld(services, std::move(kit)), total_(total)
    {
    }
    // Same timing as the script object: the physics step's wall time goes to *total, which
    // TimeFrame takes out of kernelRest.
    void Update() override
    {
        const auto from = SteadyClock::now();
        CPPhysicWorld::Update();
        *total_ += SteadyClock::now() - from;
    }

  private:
    std::chrono::nanoseconds* total_;
};

// A level whose race the scripts have let go: the level given (the
// running one) of the context.
bool RaceRuns(const LauncherContext& context, const CPLevel* level)
{
    const GameData* data = context.gameData;
    // A race runs only when there is a level, the context has game data, and that data marks the
    // level started.
    return level && data && data->levelStarted;
}
bool RaceRuns(const LauncherContext& context)
{
    return RaceRuns(context, CurrentLevel(context));
}

} // namespace

std::unique_ptr<CPScriptObject> MakeTimedScript(ObjectRecords& records, const StartScript& script,
                                                CPCommandDispatcher* dispatcher, lua_State* L,
                                                std::chrono::nanoseconds* total)
{
    // Handed back as the base type, so the caller cannot tell it apart from an untimed script
    // object.
    return std::make_unique<TimedScript>(records, script, dispatcher, L, total);
}

std::unique_ptr<CPPhysicWorld> MakeTimedPhysicWorld(const WorldServices& services, PhysicsKit kit,
                                                    std::chrono::nanoseconds* total)
{
    return std::make_unique<TimedPhysicWorld>(services, std::move(kit), total);
}

// The cars' ground positions per frame of the race, for the picture, and
// the places the race handed out.
struct RunReport::Trail : RaceTrails {
    std::string placeText;
    // The gates and boosts of the race's cars, and each car's place in it
    // by the name the report gives the car.
    RaceTally tally;
    std::map<std::string, size_t, std::less<>> tallyCar;

    // The report's name of opponent slot k, "car<k + 1>": made once for the
    // slots a race has, as every frame names them again.
    const std::string& OpponentName(size_t k)
    {
        while (names.size() <= k)
            names.push_back("car" + std::to_string(names.size() + 1));
        return names[k];
    }
    // The report's name of a place id: the player's, its opponent slot's, or
    // "-" for a place not handed out.
    const std::string& NameOf(int32_t id)
    {
        static const std::string player = "player", none = "-";
        // The player's id is checked before the sign test, so it is named "player" whatever its
        // value.
        if (id == CPLevel::kPlayerPlaceId)
            return player;
        return id < 0 ? none : OpponentName(static_cast<size_t>(id));
    }
    // The trail of the player's car (slot 0) or of opponent slot n - 1.
    TrailPoints& PointsOf(size_t slot)
    {
        if (slot >= points.size())
            points.resize(slot + 1, nullptr);
        if (!points[slot])
            points[slot] = &cars[slot == 0 ? NameOf(CPLevel::kPlayerPlaceId) : OpponentName(slot - 1)];
        return *points[slot];
    }

  private:
    std::vector<std::string> names;
    std::vector<TrailPoints*> points; // into cars, whose entries stay put
};

std::string SayOnce(const std::vector<std::string>& lines)
{
    // Pointers into `lines` keep each distinct line in the order it first came; `index` maps its
    // text to its slot. For {"a", "b", "a"} the output is "a (2 times)\nb\n".
    std::vector<std::pair<const std::string*, size_t>> said;
    std::map<std::string_view, size_t> index;
    for (const std::string& line : lines) {
        const auto [it, fresh] = index.emplace(line, said.size());
        if (fresh)
            said.emplace_back(&line, 0);
        ++said[it->second].second;
    }
    std::string out;
    for (const auto& [line, count] : said)
        out += *line + (count > 1 ? " (" + std::to_string(count) + " times)" : std::string()) + "\n";
    return out;
}

std::string MissingFileLines(const std::vector<std::string>& missing, bool names)
{
    std::string out = "missing files: " + std::to_string(missing.size());
    // With nothing missing the single line "missing files: 0" is returned, with no hint of the
    // option.
    if (missing.empty())
        return out + "\n";
    if (!names)
        return out + " (--missing-files names them)\n";
    out += "\n";
    for (const std::string& path : missing)
        out += "  " + path + "\n";
    return out;
}

RunReport::RunReport(std::FILE* out, std::string svgPath, std::string viewSvgPath, int64_t viewFrame,
                     bool coverage, bool neverCalledNames, bool missingNames, PixelOptions pixels)
    : out_(out), svgPath_(std::move(svgPath)), viewSvgPath_(std::move(viewSvgPath)), viewFrame_(viewFrame),
      coverage_(coverage), neverCalledNames_(neverCalledNames), missingNames_(missingNames),
      view_(std::make_unique<FrameView>()), pixels_(std::move(pixels))
{
}

void RunReport::BeforePass(LauncherContext& context, IDirect3DDevice9& device)
{
    // When the pixels are not wanted no device is kept, so ReadDevice never calls AfterFrame.
    if (!pixels_.Wanted())
        return;
    paintedDevice_ = &device;
    // The number this frame would have as a race frame (raceFrames_ is incremented later, in
    // ReadDevice), or 0 when no race runs.
    pixels_.BeforePass(context.files, device, RaceRuns(context) ? raceFrames_ + 1 : 0, context.settings);
}

RunReport::~RunReport() = default;

void RunReport::FollowRace()
{
    trail_ = std::make_unique<Trail>();
}

bool RunReport::ReadDevice(LauncherContext& context, d3d_standin::Recorder& rec, int64_t frame)
{
    const auto from = SteadyClock::now();
    const int64_t raceFramesBefore = raceFrames_;
    // What reached the device, named after the draws the frame pass made.
    const FrameDrawPass& pass = *context.render->FramePass();
    CPLevel* const level = CurrentLevel(context);
    CurrentFrameCast(&cast_, context, level);
    // The frame's draws are kept only for the frame whose picture is asked for.
    const bool picture = !viewSvgPath_.empty() && RaceRuns(context, level) && raceFrames_ + 1 == viewFrame_;
    view_->Read(rec, pass.LastFrame(), pass.LastFrameMeshDraws(), cast_, picture);
    interfaceFrames_ += view_->DrewInterface();
    if (RaceRuns(context, level)) {
        ++raceFrames_;
        // Zero stands for no race frame seen yet.
        if (firstRaceFrame_ == 0)
            firstRaceFrame_ = frame;
        lastRaceFrame_ = frame;
        raceCounts_.Add(*view_);
        if (paintedDevice_)
            pixels_.AfterFrame(context.files, *paintedDevice_, raceFrames_, *view_, pass, cast_);
        // Compared after the increment, so this is the frame that `picture` asked to keep draws
        // for.
        if (raceFrames_ == viewFrame_ && !viewSvgPath_.empty())
            viewSvg_ = view_->Svg(rec, context.settings.ScreenWidth, context.settings.ScreenHeight,
                                  "race frame " + std::to_string(raceFrames_) + " (frame " +
                                      std::to_string(frame) + " of the run)");
    }
    // The record is cleared each frame, so the next frame's reading holds only its own calls.
    rec.ClearLog();
    split_.deviceRecord += SteadyClock::now() - from;
    // True only when this call counted a race frame.
    return raceFrames_ != raceFramesBefore;
}

void RunReport::WatchFrame(const LauncherContext& context, int64_t frame)
{
    WatchMedia(context, frame);
    if (trail_)
        SampleRace(context);
}

// Frames with music playing (a piece that reached its end and was not started
// over is silent, though its graph still runs), and the first frame of the
// film in the texture the screens draw it from.
void RunReport::WatchMedia(const LauncherContext& context, int64_t frame)
{
    for (const dshow_standin::GraphState& g : dshow_standin::Graphs())
        if (!g.film && g.running && g.positionUs < g.durationUs) {
            ++musicFrames_;
            break;
        }
    // The film's first picture is reported once; after that only music is counted.
    if (videoSeen_ || !context.textures)
        return;
    auto& textures = context.textures->Textures();
    const auto it = textures.find("video");
    if (it == textures.end() || !it->second || !it->second->texture)
        return;
    IDirect3DTexture9* texture = it->second->texture;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT rect{};
    if (FAILED(texture->GetLevelDesc(0, &desc)) ||
        FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)))
        return;
    uint32_t pixel = 0;
    // The top-left pixel is read as 16 bits for R5G6B5 and as 32 bits for every other format.
    if (desc.Format == D3DFMT_R5G6B5) {
        uint16_t p16 = 0;
        std::memcpy(&p16, rect.pBits, sizeof p16);
        pixel = p16;
    } else {
        std::memcpy(&pixel, rect.pBits, sizeof pixel);
    }
    texture->UnlockRect(0);
    // An all-zero pixel is taken as the film not yet drawn; the texture is read again on the next
    // frame.
    if (pixel == 0)
        return;
    videoSeen_ = true;
    // The colour as a person reads it, each channel widened to 8 bits; the
    // texture's own value beside it.
    const PixelColour c = ColourOfPixel(pixel, desc.Format == D3DFMT_R5G6B5);
    // The raw value is printed with 4 hex digits for R5G6B5 and 8 otherwise, beside the colour
    // widened to 8 bits a channel.
    std::fprintf(
        out_,
        "video %lld: the film plays in the \"video\" texture, top left pixel #%02x%02x%02x (%s 0x%0*x)\n",
        static_cast<long long>(frame), c.r, c.g, c.b, desc.Format == D3DFMT_R5G6B5 ? "R5G6B5" : "X8R8G8B8",
        desc.Format == D3DFMT_R5G6B5 ? 4 : 8, pixel);
}

void RunReport::SampleRace(const LauncherContext& context)
{
    CPLevel* level = CurrentLevel(context);
    if (!RaceRuns(context))
        return;
    Trail& t = *trail_;
    // The track and gates are taken from the first race frame sampled, once each list has points.
    if (t.track.empty())
        for (const CPLine* node : level->GetPathNodes())
            t.track.emplace_back(node->A.x, node->A.y);
    if (t.gates.empty())
        for (const CheckpointGate& g : level->GetGates())
            if (const CPGameObject* o = g.object.Get())
                t.gates.emplace_back(o->GetWorldMatrix()._41, o->GetWorldMatrix()._42);
    auto sample = [&t](size_t slot, const CPGameObject* car) {
        if (car)
            t.PointsOf(slot).emplace_back(car->GetWorldMatrix()._41, car->GetWorldMatrix()._42);
    };
    // Slot 0 is the player's car and opponent i is slot i + 1, so opponent 0's trail is keyed
    // "car1"; a car without an object adds no point that frame.
    sample(0, level->GetPlayerCar().Get());
    for (size_t i = 0; i < level->GetOpponents().size(); ++i)
        sample(i + 1, level->GetOpponents()[i].Get());
    // Rebuilt every frame, so at Close it holds the places of the last race frame sampled.
    t.placeText.clear();
    for (int32_t p : level->GetPlaces()) {
        if (!t.placeText.empty())
            t.placeText += ' ';
        t.placeText += t.NameOf(p);
    }
    t.tally = level->GetTally();
    if (t.tallyCar.empty())
        for (size_t car = 0; car < t.tally.Cars(); ++car)
            t.tallyCar.emplace(car == 0 ? std::string("player") : "car" + std::to_string(car), car);

    // Every racing car in race order: the placed ones by their places, then
    // the others by the nodes of the ring they covered, laps included.
    std::vector<std::string> placedNames;
    placedNames.reserve(level->GetPlaces().size());
    for (int32_t p : level->GetPlaces())
        if (p != -1)
            placedNames.push_back(t.NameOf(p));
    // Only places other than -1 count as handed out; handedOut tells the picture's key how many of
    // the order's names lead with a place.
    t.handedOut = placedNames.size();
    // A car is placed when its id is among the level's places; for an opponent that id is its slot
    // index k.
    const auto placed = [&](int32_t id) {
        return std::find(std::begin(level->GetPlaces()), std::end(level->GetPlaces()), id) !=
               std::end(level->GetPlaces());
    };
    std::vector<std::pair<int32_t, std::string>> rest; // progress, name
    if (const GameData* data = context.gameData) {
        rest.reserve(CPLevel::kRacingOpponents + 1);
        // The unplaced player joins by the progress the game data holds for it.
        if (level->GetPlayerCar().Get() && !placed(CPLevel::kPlayerPlaceId))
            rest.emplace_back(data->playerProgress, t.NameOf(CPLevel::kPlayerPlaceId));
        std::string key;
        for (int32_t k = 0;
             k < CPLevel::kRacingOpponents && static_cast<size_t>(k) < level->GetOpponents().size(); ++k) {
            const CPPlayer* car = level->GetOpponents()[static_cast<size_t>(k)].Get();
            if (!car)
                continue;
            // An opponent's rounds are keyed by its car model name followed by its slot: model "M"
            // in slot 2 looks up "M2". Opponents without an entry, or already placed, stay out of
            // the order.
            key.assign(car->carModelName).append(std::to_string(k));
            const auto found = data->opponentRounds.find(key);
            if (found != data->opponentRounds.end() && !placed(k))
                rest.emplace_back(found->second.progress, t.OpponentName(static_cast<size_t>(k)));
        }
    }
    // RaceOrder puts the placed names first in their places, then the rest by progress, farthest
    // first.
    t.order = RaceOrder(std::move(placedNames), std::move(rest));
}

// The gates each car of the race order passed, then the boosts each took.
std::string RunReport::TallyLines(const Trail& t)
{
    const RaceTally& tally = t.tally;
    std::string gates = "race gates passed (" + std::to_string(tally.Gates()) + " a lap):";
    std::string boosts;
    bool first = true;
    for (const std::string& name : t.order) {
        const auto car = t.tallyCar.find(name);
        // A name without a tally car adds nothing to either line.
        if (car == t.tallyCar.end())
            continue;
        // The gate line grows as "race gates passed (N a lap): player 12, car1 10", one entry per
        // car of the race order.
        gates += (first ? " " : ", ") + name + " " + std::to_string(tally.GatesPassed(car->second));
        first = false;
        const std::vector<int32_t> taken = tally.BoostsTaken(car->second);
        std::string which;
        // taken[a] counts boost arrow a, named by ArrowNames()[a]; arrows not taken are left out,
        // and a car that took none reads "none".
        for (size_t a = 0; a < taken.size(); ++a)
            if (taken[a] > 0)
                which += (which.empty() ? "" : ", ") + tally.ArrowNames()[a] + " " +
                         (taken[a] == 1 ? std::string("once") : std::to_string(taken[a]) + " times");
        boosts +=
            "race boosts taken by " + name + ": " + (which.empty() ? std::string("none") : which) + "\n";
    }
    // A level without arrows has no boost to take.
    if (tally.ArrowNames().empty())
        boosts = "race boosts taken: none (the level has no boost arrows)\n";
    // The gate line comes first, then one boost line per car, or the single no-arrows line.
    return gates + "\n" + boosts;
}

bool RunReport::WritePicture(const std::string& path, const std::string& svg, const std::string& what)
{
    // Nothing goes to the output when the file is not written, so no picture line names a file
    // that is not there.
    if (!WritePictureFile(path, svg))
        return false;
    std::fprintf(out_, "picture: %s (%s)\n", path.c_str(), what.c_str());
    return true;
}

bool RunReport::WritePictures()
{
    bool written = true;
    if (!svgPath_.empty()) {
        // A run that raced no frame has no race to draw.
        if (!trail_ || raceFrames_ == 0) {
            std::fprintf(stderr, "game_runner: no race to draw from above (the run had no race frame)\n");
            written = false;
        } else {
            // WritePicture stands left of &&, so it runs even when an earlier picture failed.
            written = WritePicture(svgPath_, RacePictureSvg(*trail_), "the race from above") && written;
        }
    }
    if (!viewSvgPath_.empty()) {
        // viewSvg_ stays empty when the run never reached race frame viewFrame_; the message gives
        // the number it did reach.
        if (viewSvg_.empty()) {
            std::fprintf(stderr, "game_runner: no race frame %lld to draw (the run had %lld)\n",
                         static_cast<long long>(viewFrame_), static_cast<long long>(raceFrames_));
            written = false;
        } else {
            written = WritePicture(viewSvgPath_, viewSvg_,
                                   "race frame " + std::to_string(viewFrame_) + " as the main view saw it") &&
                      written;
        }
    }
    return written;
}

bool RunReport::Close(GameFiles& files, int64_t frames, const d3d_standin::Recorder& rec,
                      const std::vector<FunctionCalls>& calls)
{
    // The pictures first, so that the summary closes the transcript.
    bool written = WritePictures();
    // Called before the &&, so the pixel files close even when a picture failed.
    written = pixels_.Close(files, out_, raceFrames_) && written;

    std::fprintf(out_, "frames: %lld\n", static_cast<long long>(frames));
    const auto race = static_cast<long long>(raceFrames_);
    if (raceFrames_ == 0)
        std::fprintf(out_, "race frames: none\n");
    else
        std::fprintf(out_, "race frames: %lld (race frame 1 is frame %lld, race frame %lld is frame %lld)\n",
                     race, static_cast<long long>(firstRaceFrame_), race,
                     static_cast<long long>(lastRaceFrame_));
    std::fprintf(out_, "draw calls: %llu\n", static_cast<unsigned long long>(view_->DrawCalls()));
    std::fprintf(out_, "frames drawing the interface: %lld\n", static_cast<long long>(interfaceFrames_));
    // The race frame counts come before the places so the race lines read together; the draws by
    // kind follow them.
    raceCounts_.PrintFrames(out_);
    // Placed text stays empty when no race frame was sampled, and then the place, order and tally
    // lines are left out.
    if (trail_ && !trail_->placeText.empty()) {
        std::fprintf(out_, "race places: %s\n", trail_->placeText.c_str());
        std::string order;
        for (const std::string& name : trail_->order)
            order += (order.empty() ? "" : " ") + name;
        std::fprintf(out_, "race order: %s\n", order.c_str());
        std::fputs(TallyLines(*trail_).c_str(), out_);
    }
    raceCounts_.PrintDrawsByKind(out_);
    std::fprintf(out_, "frames with music: %lld\n", static_cast<long long>(musicFrames_));
    // The count covers every error, repeats included, while the lines below give each distinct
    // text once with its count.
    std::fprintf(out_, "device validation errors: %zu\n", rec.Errors().size());
    std::vector<std::string> errors;
    for (const d3d_standin::ValidationError& v : rec.Errors())
        errors.push_back("  " + std::string(d3d_standin::CallName(v.call)) + ": " + v.text);
    std::fputs(SayOnce(errors).c_str(), out_);
    std::fprintf(out_, "shell requests: %zu\n", ShellRequests().size());
    std::fprintf(out_, "refused files: %zu\n", FileRefusals(files).size());
    std::fputs(MissingFileLines(MissingFiles(files), missingNames_).c_str(), out_);
    if (coverage_)
        std::fputs(CoverageLines(calls, neverCalledNames_).c_str(), out_);
    // Flushed so the full summary is out before the caller goes on.
    std::fflush(out_);
    return written;
}
