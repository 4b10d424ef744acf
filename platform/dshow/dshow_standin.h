#pragma once
// What tests and the runner see of the DirectShow stand-in: the virtual
// clock, the live filter graphs (music and film), a log of the calls and
// failures on request.
#include "dshow_api.h"
#include "machine_slot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

class MixHook;

inline constexpr std::size_t kLogLimit = 4096;

// One machine of the stand-in: its virtual clock, its live graphs, its log,
// the failures asked of it and the mix listening to it. A graph, a stream or
// a surface lives on the machine that was current on its thread when it was
// made (Use), and stays there; a thread that made none current reaches the
// process's own. Two games in one process each play on their own machine.
// A Machine is a handle: copies reach the same machine, which lasts while
// a handle or an object made on it does. Its log holds one line per call,
// "Name(args)=result" (results in hex), and only the latest kLogLimit lines:
// the music and film tasks poll every frame. FailNext fails with E_FAIL.
struct MachineImpl;
class Machine : public MachineHandle<MachineImpl> {
  public:
    // What the machine holds; opaque.
    using Impl = MachineImpl;

    Machine() = default;

    // Moves the virtual clock on by ms: running graphs move on and, at their
    // end, stay there and signal completion once.
    void Advance(uint32_t ms);
    uint64_t Now() const;

    // Live graphs in creation order.
    std::vector<GraphState> Graphs() const;
    std::optional<GraphState> Graph(const IGraphBuilder* graph) const;

    // Null: no hook. Graphs already open are told at once.
    void SetMixHook(MixHook* hook);

    // Clears the log and the failures and sets the clock back to 0.
    void Reset();

    // The machine this thread's calls reach.
    static Machine Current();

  private:
    explicit Machine(std::shared_ptr<Impl> impl) : MachineHandle(std::move(impl)) {}
};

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

// The same, on the machine this thread's calls reach.
void Advance(uint32_t ms);
uint64_t Now();
std::vector<GraphState> Graphs();
std::optional<GraphState> Graph(const IGraphBuilder* graph);
std::vector<std::string> Log();
void ClearLog();
size_t CountLog(std::string_view prefix);
void FailNext(std::string_view function, int times = 1);
void SetMixHook(MixHook* hook);
void Reset();

} // namespace dshow_standin

extern template class MachineHandle<dshow_standin::MachineImpl>;
