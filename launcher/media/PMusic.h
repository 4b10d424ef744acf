#pragma once
// The music player: one file of "Data\Music" through a filter graph, its
// volume on the curve of the sound effects. Play starts it at once; the
// task, once in the kernel, loops or stops the music at its end.
#include "PKernel.h"

#include <cstdint>
#include <string>

// The graph's interfaces (dshow_api.h), declared only: code that includes
// this header need not see the COM declarations.
using HRESULT = int32_t;
class IGraphBuilder;
class IMediaControl;
class IMediaEvent;
class IMediaPosition;
class IBasicAudio;
struct CoreParts;
struct GameFiles;
struct MediaParts;

class CPMusic : public CPTask {
  public:
    // Starts at the music volume of the core's settings; reports its
    // failures to the media's list.
    CPMusic(CoreParts& core, MediaParts& media);
    ~CPMusic() override;

    // Releases the previous graph and renders and runs "Data\Music\<name>".
    // The rendering's result (0 or above), 0 after a reported failure.
    HRESULT Play(const std::string& name, bool loop);
    // Releases the graph's interfaces, aborts the graph and releases it.
    // (Release itself is the object's reference count, as for every engine
    // object.)
    void ReleaseGraph();
    void SetVolume(float v);

    // At the end of the file: back to the start with the loop flag, else stop.
    void Update() override;
    // Stops the music and releases the graph.
    void End() override;
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(CPMusic); }
    std::string GetTypeName() const override { return "CPMusic"; }

    const std::string& GetName() const { return name_; }
    int IsPlaying() const { return playing_; }
    bool GetLoop() const { return loop_; }
    float GetVolume() const { return volume_; }
    IGraphBuilder* GetGraph() const { return graph_; }
    IBasicAudio* GetAudio() const { return audio_; }

  private:
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEvent* events_ = nullptr;
    IMediaPosition* position_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    bool loop_ = false;
    std::string name_;
    int playing_ = 0;
    float volume_;
    MediaParts& media_;
    GameFiles& files_;
};

// An engine path of the game's files as the wide text DirectShow takes (host path, at most 260
// units with the terminator); false when it does not fit.
bool ToWidePath(const GameFiles& files, const std::string& enginePath, std::u16string& out);
