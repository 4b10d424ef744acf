#pragma once
// What tests and the runner see of the sound stand-in: the virtual clock,
// every live buffer with its state, a log of the calls, failures on request
// and the switch that keeps a buffer lost.
#include "dsound_api.h"
#include "machine_slot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dsound_standin {

struct BufferState {
    const IDirectSoundBuffer* buffer = nullptr;
    DWORD flags = 0;
    GUID algorithm{};
    WAVEFORMATEX format;
    DWORD size = 0;
    DWORD frequency = 0;
    LONG volume = 0;
    LONG pan = 0;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    DWORD position = 0;    // play cursor in bytes
    DWORD priority = 0;    // of the latest Play
    uint32_t plays = 0;    // successful Play calls
    uint32_t restores = 0; // Restore calls
    bool has3d = false;
    DS3DBUFFER params; // as last set
    std::vector<uint8_t> bytes;
};

class MixHook;

// One line per call: "Name(arg,arg,...)=result" (results in hex). Only the
// latest kLogLimit lines are kept: a car tunes its sound every frame.
inline constexpr std::size_t kLogLimit = 1024;

// One machine of the stand-in: its virtual clock, its live buffers and
// listener, its log, the failures asked of it, its resources and the mix
// listening to it. A device, its buffers and an open file live on the
// machine that was current on their thread when they were made (Use), and
// stay there; a thread that made none current reaches the process's own. Two
// games in one process each play on their own machine. A Machine is a
// handle: copies reach the same machine, which lasts while a handle or an
// object made on it does. FailNext fails DirectSound calls with
// DSERR_GENERIC, the file input with null or an error.
struct MachineImpl;
class Machine : public MachineHandle<MachineImpl> {
  public:
    // What the machine holds; opaque.
    using Impl = MachineImpl;

    Machine() = default;

    // Moves the virtual clock on by ms: playing buffers move on at their
    // frequency; one-shot buffers stop at their end, looping ones wrap.
    void Advance(uint32_t ms);
    uint64_t Now() const;

    // Live buffers in creation order; nullopt for a buffer that is gone.
    std::vector<BufferState> Buffers() const;
    std::optional<BufferState> Buffer(const IDirectSoundBuffer* buffer) const;

    // The device loses the buffer: its status gets the lost bit, its memory
    // is scrambled and Lock and Play fail until Restore. With keep on,
    // Restore keeps failing with DSERR_BUFFERLOST.
    void LoseBuffer(IDirectSoundBuffer* buffer, bool keepLost = false);

    // A blob that FindResourceA finds under (name, type), for tests of the
    // in-memory path.
    void AddResource(std::string name, std::string type, std::span<const uint8_t> bytes);

    // The 3D mode that new 3D buffers start in: DS3DMODE_NORMAL, as with
    // DirectSound, unless a test sets another to see code set the mode
    // itself.
    void SetInitial3DMode(DWORD mode);

    // The listener as last set (its defaults until then: at the origin,
    // front +z, top +y, factors 1).
    DS3DLISTENER Listener() const;

    // Null: no hook. The hook is told of every live buffer at once (Filled,
    // then Changed) and of the listener.
    void SetMixHook(MixHook* hook);

    // Clears the log, the failures and the resources, sets the clock back to
    // 0 and new buffers' 3D mode back to DS3DMODE_NORMAL. Live buffers stay
    // (their owners release them).
    void Reset();

    // The machine this thread's calls reach.
    static Machine Current();

  private:
    explicit Machine(std::shared_ptr<Impl> impl) : MachineHandle(std::move(impl)) {}
};

// What a mix behind the stand-in is told. Without a hook (the default) the
// stand-in only keeps its record. Calls come on the caller's thread, after
// the stand-in's own state changed.
struct MixView {
    const IDirectSoundBuffer* buffer = nullptr;
    const WAVEFORMATEX* format = nullptr;
    DWORD frequency = 0;
    LONG volume = 0;
    LONG pan = 0;
    bool playing = false;
    bool looping = false;
    DWORD position = 0; // play cursor in bytes
    uint32_t seeks = 0; // SetCurrentPosition calls so far
    bool has3d = false;
    const DS3DBUFFER* params = nullptr;
};
class MixHook {
  public:
    virtual ~MixHook() = default;
    // The buffer's bytes were written (Unlock) or scrambled (lost).
    virtual void Filled(const MixView& view, std::span<const uint8_t> bytes) = 0;
    // Volume, pan, frequency, 3D parameters, play, stop, the cursor set, or
    // the buffer's end reached.
    virtual void Changed(const MixView& view) = 0;
    virtual void Gone(const IDirectSoundBuffer* buffer) = 0;
    virtual void ListenerChanged(const DS3DLISTENER& listener) = 0;
};
// The same, on the machine this thread's calls reach.
void Advance(uint32_t ms);
uint64_t Now();
std::vector<BufferState> Buffers();
std::optional<BufferState> Buffer(const IDirectSoundBuffer* buffer);
void LoseBuffer(IDirectSoundBuffer* buffer, bool keepLost = false);
std::vector<std::string> Log();
void ClearLog();
size_t CountLog(std::string_view prefix);
void FailNext(std::string_view function, int times = 1);
void AddResource(std::string name, std::string type, std::span<const uint8_t> bytes);
void SetInitial3DMode(DWORD mode);
DS3DLISTENER Listener();
void SetMixHook(MixHook* hook);
void Reset();

} // namespace dsound_standin

extern template class MachineHandle<dsound_standin::MachineImpl>;
