#pragma once
// What tests and the runner see of the DirectShow stand-in: the virtual
// clock, the live filter graphs (music and film), a log of the calls and
// failures on request.
#include "dshow_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dshow_standin {

struct GraphState {
    const IGraphBuilder* graph = nullptr;
    std::string file;  // the host path rendered or opened
    bool film = false; // the graph of a multimedia stream
    bool rendered = false;
    bool running = false;
    bool hasAudio = false; // answers for IBasicAudio
    LONG volume = 0;
    uint64_t positionUs = 0;
    uint64_t durationUs = 0;
    uint32_t runs = 0;    // successful Run calls
    uint32_t updates = 0; // frames a stream sample brought in
};

// Moves the virtual clock on by ms: running graphs move on and, at their end,
// stay there and signal completion once.
void Advance(uint32_t ms);
uint64_t Now();

// Live graphs in creation order.
std::vector<GraphState> Graphs();
std::optional<GraphState> Graph(const IGraphBuilder* graph);

// One line per call: "Name(args)=result" (results in hex). Only the latest
// kLogLimit lines are kept: the music and film tasks poll every frame.
inline constexpr std::size_t kLogLimit = 4096;
std::vector<std::string> Log();
void ClearLog();
size_t CountLog(std::string_view prefix);

// The next `times` calls of the named function fail with E_FAIL.
void FailNext(std::string_view function, int times = 1);

// What a mix behind the stand-in is told. Without a hook (the default) the
// stand-in only keeps its record.
struct MixView {
    const IGraphBuilder* graph = nullptr;
    bool film = false;
    bool running = false;
    bool hasAudio = false;
    LONG volume = 0; // hundredths of a decibel
    uint64_t positionUs = 0;
    uint64_t durationUs = 0;
    uint32_t seeks = 0; // put_CurrentPosition calls so far
};
class MixHook {
  public:
    virtual ~MixHook() = default;
    // A graph rendered a file (music: path is the host file) or opened a film
    // (its audio stream's bytes and format, empty without one).
    virtual void Opened(const MixView& view, const std::string& path, std::span<const uint8_t> filmAudio,
                        const WAVEFORMATEX* filmFormat) = 0;
    // Run, pause, stop, volume or position.
    virtual void Changed(const MixView& view) = 0;
    virtual void Gone(const IGraphBuilder* graph) = 0;
};
// Null: no hook. Graphs already open are told at once.
void SetMixHook(MixHook* hook);

// Clears the log and the failures and sets the clock back to 0.
void Reset();

} // namespace dshow_standin
