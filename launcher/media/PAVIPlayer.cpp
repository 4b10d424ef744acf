/*
 * Plays a film from "Data\Video" through a DirectShow multimedia stream whose video decodes into a
 * DirectDraw surface, then copies each frame into a texture the player owns. Play stores the sound
 * choice, rebuilds DirectDraw and the stream through Restart, and then PlayFile runs four steps:
 * open the video, make the frame surface and sample, fit the texture, and take the graph's
 * controls. It leaves the stream stopped. Update, run as the task's step, starts the stream and
 * copies each new frame. Every failure is reported to the media's list with the player's source
 * name and its own code, and the method then returns 0.
 */
#include "PAVIPlayer.h"

#include "NSound.h"
#include "PCoreParts.h"
#include "PDXError.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PMediaParts.h"
#include "PMusic.h"
#include "PRelease.h"
#include "PSoundManager.h"
#include "dshow_api.h"
#include "dshow_standin.h"

namespace {

constexpr const char* kFilmSource = "Render\\PAVIPlayer";
constexpr const char* kSource1 = "Render\\PAVIPlayer1";

} // namespace

// The renderer's entry is cleared only when there is a texture and a filer. The texture is then
// released either way.
void CPAVIPlayer::DropTexture()
{
    if (texture_ && textures_.filer)
        textures_.filer(TextureEntry(), nullptr);
    texture_.reset();
}

CPAVIPlayer::CPAVIPlayer(CoreParts& core, MediaParts& media, VideoTextureHooks textures)
    : CPTask(core.objects), settings_(core.settings), media_(media), files_(core.files),
      textures_(std::move(textures))
{
}

CPAVIPlayer::~CPAVIPlayer()
{
    // Inside this base destructor, TextureEntry resolves to the base's "video", so CPAVIPlayer1's
    // own destructor must drop its texture first for its "video1" entry to be cleared.
    DropTexture();
    ReleaseStream();
}

// Each step needs the object the previous one made. After a failure, whatever was already created
// stays in the members until the next ReleaseStream.
HRESULT CPAVIPlayer::InitStreams(bool withAudio, const char* source)
{
    HRESULT hr = DirectDrawCreate(nullptr, &ddraw_, nullptr);
    if (FAILED(hr)) {
        ReportMediaDXError(media_, source, 60, hr);
        return 0;
    }
    // The engine window is the device's; the stand-in takes none.
    if (FAILED(hr = ddraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
        ReportMediaDXError(media_, source, 64, hr);
        return 0;
    }
    if (FAILED(hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream_)))) {
        ReportMediaDXError(media_, source, 68, hr);
        return 0;
    }
    if (FAILED(hr = stream_->Initialize(STREAMTYPE_READ, 0, nullptr))) {
        ReportMediaDXError(media_, source, 72, hr);
        return 0;
    }
    if (withAudio) {
        if (FAILED(hr = stream_->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER,
                                                nullptr))) {
            ReportMediaDXError(media_, source, 77, hr);
            return 0;
        }
        // This is set only when the audio stream was actually added, so HasAudioStream reports
        // false for silent films.
        audioStream_ = true;
    }
    if (FAILED(hr = stream_->AddMediaStream(ddraw_, &MSPID_PrimaryVideo, 0, nullptr))) {
        ReportMediaDXError(media_, source, 82, hr);
        return 0;
    }
    return S_OK;
}

HRESULT CPAVIPlayer::Init()
{
    // The no-sound flag is read as it stands when Init runs, which is why Play sets it before
    // Restart.
    return InitStreams(!noSound_, kFilmSource);
}

// The pieces taken from the stream are let go before the stream, and the surface and DirectDraw go
// last. Clearing running_ makes the next Update set the stream running again.
void CPAVIPlayer::ReleaseStream()
{
    ReleaseAndClear(audio_);
    ReleaseAndClear(control_);
    ReleaseAndClear(position_);
    ReleaseAndClear(sample_);
    ReleaseAndClear(ddStream_);
    ReleaseAndClear(video_);
    ReleaseAndClear(stream_);
    ReleaseAndClear(surface_);
    ReleaseAndClear(ddraw_);
    audioStream_ = false;
    running_ = false;
}

HRESULT CPAVIPlayer::Restart()
{
    ReleaseStream();
    return Init();
}

HRESULT CPAVIPlayer::Play(const std::string& file, bool noSound)
{
    // This must be set before Restart, because Init reads it.
    noSound_ = noSound;
    Restart();
    Restart(); // once more after taking the renderer's device, as the engine does
    return PlayFile(file, kFilmSource);
}

HRESULT CPAVIPlayer::PlayFile(const std::string& file, const char* source)
{
    std::u16string path;
    // A name that fails the data-file check, or has no wide path, is refused before the stream is
    // touched.
    if (!IsDataFileName(file) || !ToWidePath(files_, "Data\\Video\\" + file, path)) {
        ReportMediaDXError(media_, source, 120, E_INVALIDARG);
        return 0;
    }
    // The stream is null only when Init could not create it. A stream that failed later in Init is
    // still present here.
    if (!stream_)
        return E_FAIL;
    // Each step reports its own failure; the play then ends without one.
    DDSURFACEDESC desc;
    // The steps short-circuit, so a later step runs only after the earlier ones succeed. Objects
    // made before a failure are kept, but Update checks for them.
    if (!OpenVideo(file, path, source, desc) || !MakeFrameSample(desc, source) || !FitTexture(desc, source) ||
        !TakeControls(source))
        return 0;
    // The stream stays stopped with running_ false, so the first Update is what starts the film.
    const HRESULT hr = stream_->SetState(STREAMSTATE_STOP);
    running_ = false;
    return hr;
}

// The film opened, its video stream taken as a surface stream, and the format
// of its frames.
bool CPAVIPlayer::OpenVideo(const std::string& file, const std::u16string& path, const char* source,
                            DDSURFACEDESC& desc)
{
    HRESULT hr = stream_->OpenFile(path.c_str(), 0);
    if (FAILED(hr)) {
        ReportMediaDXError(media_, source, 128, hr);
        // A file the stream cannot open is also refused by the game's files, with the reason given
        // here.
        RefuseFileIfPresent(files_, "Data\\Video\\" + file,
                            "not an uncompressed RIFF AVI film the player takes");
        return false;
    }
    if (FAILED(hr = stream_->GetMediaStream(MSPID_PrimaryVideo, &video_))) {
        ReportMediaDXError(media_, source, 132, hr);
        return false;
    }
    if (FAILED(
            hr = video_->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&ddStream_)))) {
        ReportMediaDXError(media_, source, 136, hr);
        return false;
    }
    // DirectDraw requires dwSize to be filled in before GetFormat writes the description.
    desc.dwSize = kDdSurfaceDescSize;
    if (FAILED(hr = ddStream_->GetFormat(&desc, nullptr, nullptr, nullptr))) {
        ReportMediaDXError(media_, source, 142, hr);
        return false;
    }
    return true;
}

// A surface of the frame's format and the sample that decodes into it.
bool CPAVIPlayer::MakeFrameSample(DDSURFACEDESC& desc, const char* source)
{
    // A surface and sample left from an earlier film are let go before new ones are made.
    ReleaseAndClear(surface_);
    HRESULT hr = ddraw_->CreateSurface(&desc, &surface_, nullptr);
    if (FAILED(hr)) {
        ReportMediaDXError(media_, source, 148, hr);
        return false;
    }
    // This holds the frame's width and height, which Update uses as the size of each copy.
    rect_ = {0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
    ReleaseAndClear(sample_);
    if (FAILED(hr = ddStream_->CreateSample(surface_, nullptr, 0, &sample_))) {
        ReportMediaDXError(media_, source, 154, hr);
        return false;
    }
    return true;
}

// The texture the frames are copied into: powers of two around the frame, in
// the colour depth of the settings; one that already fits is kept.
bool CPAVIPlayer::FitTexture(const DDSURFACEDESC& desc, const char* source)
{
    const int32_t depth = settings_.ColourDepth;
    const uint32_t width = NextPowerOfTwo(desc.dwWidth);
    const uint32_t height = NextPowerOfTwo(desc.dwHeight);
    // An existing texture is kept only when the depth and both sizes all match.
    if (texture_ && depth == texDepth_ && width == texWidth_ && height == texHeight_)
        return true;
    DropTexture();
    // The sizes are zeroed first so that a maker failure leaves them at 0.
    texWidth_ = texHeight_ = 0;
    // A depth of 32 gives X8R8G8B8, and any other depth, such as 16 or 24, gives R5G6B5.
    const VideoFormat format = depth == 32 ? VideoFormat::X8R8G8B8 : VideoFormat::R5G6B5;
    // Without a maker the step still succeeds and records the sizes. Update then copies nothing,
    // because there is no texture.
    if (textures_.maker) {
        if (const HRESULT hr = textures_.maker(width, height, format, &texture_); FAILED(hr)) {
            texture_.reset();
            ReportMediaDXError(media_, source, 168, hr);
            return false;
        }
        if (texture_ && textures_.filer)
            textures_.filer(TextureEntry(), texture_.get());
    }
    texWidth_ = width;
    texHeight_ = height;
    texDepth_ = depth;
    texFormat_ = format;
    return true;
}

// The filter graph's control, position and (unless silent) audio at the
// volume of the settings.
bool CPAVIPlayer::TakeControls(const char* source)
{
    IGraphBuilder* graph = nullptr;
    HRESULT hr = stream_->GetFilterGraph(&graph);
    if (FAILED(hr)) {
        ReportMediaDXError(media_, source, 178, hr);
        return false;
    }
    hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    // Each query runs only if the previous one succeeded, and all of them share one reported code.
    // The graph is released on every path once it has been obtained.
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position_));
    if (SUCCEEDED(hr) && !noSound_) {
        hr = graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_));
        if (SUCCEEDED(hr))
            hr = audio_->put_Volume(VolumeToAttenuation(settings_.SoundVolume));
    }
    graph->Release();
    if (FAILED(hr)) {
        ReportMediaDXError(media_, source, 190, hr);
        return false;
    }
    return true;
}

void CPAVIPlayer::Update()
{
    // A player whose Play failed has no sample and does nothing.
    if (!sample_ || !stream_ || !surface_)
        return;
    // The stream starts on the first Update after Play. If starting fails, the next Update tries
    // again.
    if (!running_) {
        if (FAILED(stream_->SetState(STREAMSTATE_RUN)))
            return;
        running_ = true;
    }
    HRESULT hr = sample_->Update(0, nullptr, nullptr, 0);
    if (hr == MS_S_ENDOFSTREAM) {
        // Looping needs the position interface to rewind, so without it the film ends even when
        // loop_ is set.
        if (!loop_ || !position_) {
            End();
            return;
        }
        // The stream is stopped, rewound to 0 and run again, and the first frame is then fetched
        // so that this Update still copies a frame.
        stream_->SetState(STREAMSTATE_STOP);
        position_->put_CurrentPosition(0);
        stream_->SetState(STREAMSTATE_RUN);
        hr = sample_->Update(0, nullptr, nullptr, 0);
    }
    // Only an S_OK update, meaning a fresh frame, is copied. Any other status leaves the texture
    // as it was.
    if (hr != S_OK || !texture_)
        return;

    DDSURFACEDESC frame;
    frame.dwSize = kDdSurfaceDescSize;
    if (FAILED(surface_->Lock(nullptr, &frame, DDLOCK_WAIT, nullptr)))
        return;
    VideoTarget target;
    // The surface is locked before the texture and unlocked after it, so a texture lock failure
    // still unlocks the surface.
    if (SUCCEEDED(texture_->LockRect(&target))) {
        // The copy covers the frame's width and height, written from the texture's top left.
        CopyVideoFrame(static_cast<const uint8_t*>(frame.lpSurface), static_cast<size_t>(frame.lPitch),
                       static_cast<uint32_t>(rect_.right), static_cast<uint32_t>(rect_.bottom), target);
        texture_->UnlockRect();
    }
    surface_->Unlock(frame.lpSurface);
}

void CPAVIPlayer::End()
{
    CPTask::End();
    // The stream is stopped only if Update had started it.
    if (stream_ && running_)
        stream_->SetState(STREAMSTATE_STOP);
    running_ = false;
}

HRESULT CPAVIPlayer1::Init()
{
    // The second player always adds the audio stream, whatever noSound_ holds.
    return InitStreams(true, kSource1);
}

HRESULT CPAVIPlayer1::Play(const std::string& file)
{
    // Play clears the flag so that the second player's film always keeps its sound.
    noSound_ = false;
    Restart();
    Restart();
    return PlayFile(file, kSource1);
}
