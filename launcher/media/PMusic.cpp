/*
 * Plays one music file through a DirectShow filter graph and holds the graph's control, event,
 * position and audio interfaces side by side. Play drops any earlier graph, then builds and runs a
 * new one, reporting each failing step to the media's list. Update, run as a task, drains the
 * graph's events to loop or stop at the end of the file. End and the destructor release
 * everything. The volume is kept even without a graph.
 */
#include "PMusic.h"

#include "NSound.h"
#include "PCoreParts.h"
#include "PDXError.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PHostPath.h"
#include "PMediaParts.h"
#include "PRelease.h"
#include "PSoundManager.h"
#include "dshow_api.h"

#include <filesystem>

namespace {

constexpr const char* kMusicSource = "Sound\\PMusic";
constexpr int kMaxPath = 260;

} // namespace

bool ToWidePath(const GameFiles& files, const std::string& enginePath, std::u16string& out)
{
    const std::string host = HostPath(files, enginePath);
    WCHAR wide[kMaxPath];
    // With a length of -1 the count includes the terminator. A host path of 259 single-byte
    // characters fills the buffer exactly; a longer one makes the call return 0.
    const int n = MultiByteToWideChar(CP_ACP, 0, host.c_str(), -1, wide, kMaxPath);
    if (n <= 0 || n > kMaxPath)
        return false;
    out.assign(wide, static_cast<size_t>(n - 1));
    return true;
}

CPMusic::CPMusic(CoreParts& core, MediaParts& media)
    : CPTask(core.objects), volume_(core.settings.MusicVolume), media_(media), files_(core.files)
{
}

CPMusic::~CPMusic()
{
    ReleaseGraph();
}

// The queried interfaces are released before the graph, and the graph is aborted before its own
// release.
void CPMusic::ReleaseGraph()
{
    ReleaseAndClear(audio_);
    ReleaseAndClear(control_);
    ReleaseAndClear(events_);
    ReleaseAndClear(position_);
    if (graph_)
        graph_->Abort();
    ReleaseAndClear(graph_);
}

HRESULT CPMusic::Play(const std::string& name, bool loop)
{
    // Any earlier graph is dropped first, so repeated calls never hold two graphs. The name is
    // stored even when the check below then refuses it.
    ReleaseGraph();
    playing_ = 0;
    name_ = name;
    std::u16string path;
    if (!IsDataFileName(name) || !ToWidePath(files_, "Data\\Music\\" + name, path)) {
        ReportMediaDXError(media_, kMusicSource, 40, E_INVALIDARG);
        return 0;
    }
    loop_ = loop;

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph_));
    // On each failure from here on, the interfaces already obtained stay held until the next Play,
    // End or the destructor releases them.
    if (FAILED(hr)) {
        ReportMediaDXError(media_, kMusicSource, 47, hr);
        return 0;
    }
    if (FAILED(hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)))) {
        ReportMediaDXError(media_, kMusicSource, 50, hr);
        return 0;
    }
    if (FAILED(hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)))) {
        ReportMediaDXError(media_, kMusicSource, 53, hr);
        return 0;
    }
    if (FAILED(hr = graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position_)))) {
        ReportMediaDXError(media_, kMusicSource, 56, hr);
        return 0;
    }
    if (FAILED(hr = graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_)))) {
        ReportMediaDXError(media_, kMusicSource, 59, hr);
        return 0;
    }
    const HRESULT rendered = graph_->RenderFile(path.c_str(), nullptr);
    if (FAILED(rendered)) {
        ReportMediaDXError(media_, kMusicSource, 62, rendered);
        RefuseFileIfPresent(files_, "Data\\Music\\" + name,
                            "not a sound file the music player takes: WAV, FLAC, Ogg Vorbis or MP3");
        NoteMissingFile(files_, "Data\\Music\\" + name);
        return 0;
    }
    // playing_ is set before SetVolume, which now finds audio_ and applies the stored volume.
    playing_ = 1;
    SetVolume(volume_);
    if (FAILED(hr = control_->Run())) {
        ReportMediaDXError(media_, kMusicSource, 66, hr);
        playing_ = 0;
        return 0;
    }
    // A success code other than S_OK from the rendering is passed on to the caller.
    return rendered;
}

void CPMusic::SetVolume(float v)
{
    volume_ = v;
    // Without a graph the value is only stored; the next Play applies it.
    if (!audio_)
        return;
    const HRESULT hr = audio_->put_Volume(VolumeToAttenuation(v));
    if (FAILED(hr))
        ReportMediaDXError(media_, kMusicSource, 80, hr);
}

void CPMusic::Update()
{
    if (!events_ || !control_)
        return;
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // A zero timeout drains only the events already queued, so the task never waits. Each event's
    // parameters are freed before the event is judged.
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events_->FreeEventParams(code, p1, p2);
        if (code != EC_COMPLETE)
            continue;
        if (loop_ && position_) {
            position_->put_CurrentPosition(0);
            control_->Run();
        } else {
            control_->Stop();
        }
    }
}

void CPMusic::End()
{
    CPTask::End();
    if (control_)
        control_->Stop();
    ReleaseGraph();
    playing_ = 0;
}
