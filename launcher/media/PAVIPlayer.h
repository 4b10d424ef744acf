#pragma once
// The two film players: a file of "Data\Video" read as a multimedia stream
// whose frames arrive in a DirectDraw surface and are copied, frame by frame,
// into the top left of a power-of-two texture the player owns.
#include "PKernel.h"
#include "PVideoFrame.h"
#include "win_types.h"

#include <functional>
#include <memory>
#include <string>

// The stream's interfaces (dshow_api.h), declared only: the renderer's code
// that glues the texture in need not see the COM declarations.
using HRESULT = int32_t;
class IDirectDraw;
struct EngineSettings;
struct CoreParts;
struct GameFiles;
struct MediaParts;
class IDirectDrawSurface;
class IAMMultiMediaStream;
class IMediaStream;
class IDirectDrawMediaStream;
class IDirectDrawStreamSample;
class IMediaControl;
class IMediaPosition;
class IBasicAudio;
struct DDSURFACEDESC;

// The player's texture: one level the frame copy locks.
class VideoTexture {
  public:
    virtual ~VideoTexture() = default;
    virtual HRESULT LockRect(VideoTarget* target) = 0;
    virtual HRESULT UnlockRect() = 0;
};

// Makes the players' textures (width, height, format) on the renderer's
// device. Without one, a film plays without a texture.
using VideoTextureMaker = std::function<HRESULT(uint32_t width, uint32_t height, VideoFormat format,
                                                std::unique_ptr<VideoTexture>* out)>;

// Hands a player's texture to the renderer under the texture entry the player
// takes over ("video" for the first player, "video1" for the second); null
// when the player lets its texture go.
using VideoTextureFiler = std::function<void(const std::string& entry, VideoTexture* texture)>;

// How a player makes its texture and hands it to the renderer: a game's
// players on its own device and texture manager.
struct VideoTextureHooks {
    VideoTextureMaker maker;
    VideoTextureFiler filer;
};

class CPAVIPlayer : public CPTask {
  public:
    // The order the script functions give a player when its film starts.
    static constexpr int32_t kTaskOrder = 400;

    // Reads the colour depth and the sound volume of the core's settings,
    // which must outlive it, as a film starts; reports its failures to the
    // media's list.
    CPAVIPlayer(CoreParts& core, MediaParts& media, VideoTextureHooks textures = {});
    // The texture entry the player takes over.
    virtual const char* TextureEntry() const { return "video"; }
    ~CPAVIPlayer() override;

    // Opens "Data\Video\<file>" and readies its frame surface, sample and
    // texture; the stream stays stopped until the task runs. The result of
    // stopping the stream, 0 after a reported failure, E_FAIL without a
    // multimedia stream. noSound leaves the film's audio out.
    HRESULT Play(const std::string& file, bool noSound);
    // DirectDraw and the multimedia stream with its audio (unless the no-sound
    // flag is set) and video streams. 0 after a reported failure.
    virtual HRESULT Init();
    // Releases every stream interface, the frame surface and DirectDraw.
    // (Release itself is the object's reference count.)
    void ReleaseStream();
    HRESULT Restart();

    // Runs the stream, brings in the frame of the stream's time and copies it
    // into the texture; at the end of the film restarts it (loop) or ends.
    void Update() override;
    void End() override;
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(CPAVIPlayer); }
    std::string GetTypeName() const override { return "CPAVIPlayer"; }

    void SetLoop(bool loop) { loop_ = loop; }
    bool GetLoop() const { return loop_; }
    VideoTexture* GetTexture() const { return texture_.get(); }
    uint32_t GetTextureWidth() const { return texWidth_; }
    uint32_t GetTextureHeight() const { return texHeight_; }
    VideoFormat GetTextureFormat() const { return texFormat_; }
    const RECT& GetSourceRect() const { return rect_; }
    IAMMultiMediaStream* GetStream() const { return stream_; }
    IBasicAudio* GetAudio() const { return audio_; }
    bool HasAudioStream() const { return audioStream_; }

  protected:
    HRESULT PlayFile(const std::string& file, const char* source);
    // Lets the texture go, and the renderer's entry with it.
    void DropTexture();
    HRESULT InitStreams(bool withAudio, const char* source);

    bool noSound_ = false;

  private:
    // The steps of PlayFile; false after reporting a failure.
    bool OpenVideo(const std::string& file, const std::u16string& path, const char* source,
                   DDSURFACEDESC& desc);
    bool MakeFrameSample(DDSURFACEDESC& desc, const char* source);
    bool FitTexture(const DDSURFACEDESC& desc, const char* source);
    bool TakeControls(const char* source);

    IDirectDraw* ddraw_ = nullptr;
    IDirectDrawSurface* surface_ = nullptr;
    IAMMultiMediaStream* stream_ = nullptr;
    IMediaStream* video_ = nullptr;
    IDirectDrawMediaStream* ddStream_ = nullptr;
    IDirectDrawStreamSample* sample_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaPosition* position_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    RECT rect_;
    std::unique_ptr<VideoTexture> texture_;
    uint32_t texWidth_ = 0;
    uint32_t texHeight_ = 0;
    int32_t texDepth_ = 0;
    VideoFormat texFormat_ = VideoFormat::X8R8G8B8;
    bool running_ = false; // the byte flag Play clears: the stream runs
    bool loop_ = false;
    bool audioStream_ = false;
    const EngineSettings& settings_;
    MediaParts& media_;
    GameFiles& files_;
    VideoTextureHooks textures_;
};

// The second player: always with sound.
class CPAVIPlayer1 : public CPAVIPlayer {
  public:
    using CPAVIPlayer::CPAVIPlayer;
    HRESULT Play(const std::string& file);
    const char* TextureEntry() const override { return "video1"; }
    ~CPAVIPlayer1() override { DropTexture(); }
    HRESULT Init() override;
    size_t GetObjectSize() const override { return sizeof(CPAVIPlayer1); }
    std::string GetTypeName() const override { return "CPAVIPlayer1"; }
};
