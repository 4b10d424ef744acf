#include "music_player.h"

#include "music_index.h"
#include "pak_api.h"
#include "pak_archive.h"

#include <algorithm>

namespace engine {
namespace {

constexpr const char* kMusicArchive = "game/music.pak";

// The procedures run on the audio library's stream thread and touch nothing
// but their own track.
void closeProc(void* user)
{
    static_cast<MusicTrack*>(user)->archive.reset();
}

uint64_t lengthProc(void* user)
{
    return static_cast<MusicTrack*>(user)->contentsLength;
}

// Reads up to `length` bytes of the entry from the current position and
// deciphers them at their position within the entry; a read that comes up
// short answers the error value.
uint32_t readProc(void* buffer, uint32_t length, void* user)
{
    auto* t = static_cast<MusicTrack*>(user);
    if (!t->archive)
        return kBassReadError;
    const uint64_t end = t->contentsStart + t->contentsLength;
    const uint64_t remaining = t->position < end ? end - t->position : 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, remaining));
    if (n > 0 && !t->archive->readAt(t->position, buffer, n))
        return kBassReadError;
    t->cipher.xorWithPassword(static_cast<uint8_t*>(buffer), n, t->position - t->contentsStart);
    t->position += n;
    return n;
}

BassBool seekProc(uint64_t offset, void* user)
{
    auto* t = static_cast<MusicTrack*>(user);
    if (!t->archive || offset > t->archive->size() - t->contentsStart)
        return 0;
    t->position = t->contentsStart + offset;
    return 1;
}

constexpr BassFileProcs kProcs{closeProc, lengthProc, readProc, seekProc};

// A track over archive entry k with its stream; nothing when the archive
// cannot be opened, the entry is missing or the audio library refuses it.
std::unique_ptr<MusicTrack> openTrack(Engine& e, uint32_t k)
{
    auto track = std::make_unique<MusicTrack>();
    track->archive = InputFile::open(e.path(kMusicArchive));
    if (!track->archive)
        return nullptr;
    const auto entry = locatePakEntry(*track->archive, k);
    if (!entry)
        return nullptr;
    track->contentsStart = track->position = entry->contentOffset;
    track->contentsLength = entry->contentSize;
    track->cipher = e.state<PakState>().password;
    track->stream = BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &kProcs, track.get());
    if (track->stream == 0)
        return nullptr;
    return track;
}

void freeTracks(MusicPlayer& p)
{
    for (auto& t : p.playlist) {
        // Once the stream is freed no procedure runs or will run: only then
        // does the track go.
        if (t->stream != 0)
            BASS_StreamFree(t->stream);
        t->archive.reset();
    }
    p.playlist.clear();
    p.current = -1;
    p.advance = true;
}

const MusicTrack* currentTrack(Engine& e)
{
    auto& p = e.state<MusicPlayer>();
    if (p.current < 0 || static_cast<std::size_t>(p.current) >= p.playlist.size())
        return nullptr;
    return p.playlist[static_cast<std::size_t>(p.current)].get();
}

} // namespace

MusicPlayer::MusicPlayer(Engine& e)
{
    e.addDestructStep(kDestructMusic, [this] { freeTracks(*this); });
}

MusicPlayer::~MusicPlayer()
{
    freeTracks(*this);
}

const BassFileProcs& musicFileProcs()
{
    return kProcs;
}

int appendMusic(Engine& e, int category)
{
    // The index is read in memory: no plain copy of it is left anywhere.
    const auto bytes = loadPakEntry(e, kMusicArchive, 0, kMaxWholeReadBytes);
    if (!bytes)
        return 0;
    const auto index = parseMusicIndex(*bytes);
    if (!index)
        return 0;
    auto& player = e.state<MusicPlayer>();
    int added = 0;
    for (std::size_t i = 0; i < index->size(); ++i) {
        const MusicIndexTrack& info = (*index)[i];
        if (info.category != category)
            continue;
        auto track = openTrack(e, static_cast<uint32_t>(i + 1));
        if (!track)
            break;
        track->interpreter = info.interpreter;
        track->title = info.title;
        player.playlist.push_back(std::move(track));
        ++added;
    }
    return added;
}

void clearMusic(Engine& e)
{
    freeTracks(e.state<MusicPlayer>());
}

namespace api {

double musicLoadMenu(Engine& e)
{
    return appendMusic(e, 0);
}

double musicSetVolume(Engine& e, double volume)
{
    e.state<MusicPlayer>().volume = volume;
    return 0;
}

double musicStep(Engine& e)
{
    auto& p = e.state<MusicPlayer>();
    const int n = static_cast<int>(p.playlist.size());
    if (n == 0)
        return 0;
    if (p.current < 0)
        p.current = e.random.Next() % n;
    HSTREAM stream = p.playlist[static_cast<std::size_t>(p.current)]->stream;
    if (p.volume == 0) {
        if (BASS_ChannelIsActive(stream) == kBassPlaying) {
            BASS_ChannelPause(stream);
            p.advance = false;
        }
        return 0;
    }
    double answer = 0;
    if (BASS_ChannelIsActive(stream) != kBassPlaying) {
        if (p.advance) {
            // Another track, never the current one.
            if (n < 2) {
                p.current = 0;
            } else {
                const int r = e.random.Next() % (n - 1);
                p.current = r < p.current ? r : r + 1;
            }
            answer = 1;
        } else {
            p.advance = true; // the paused track goes on
        }
        stream = p.playlist[static_cast<std::size_t>(p.current)]->stream;
        BASS_ChannelPlay(stream, 0);
    }
    BASS_ChannelSetAttribute(stream, kBassAttribVolume, static_cast<float>(p.volume));
    return answer;
}

double musicClear(Engine& e)
{
    clearMusic(e);
    return 0;
}

// With no current track (nothing loaded, or before the first step) the
// answer is the empty text.
std::string musicGetInterpreter(Engine& e)
{
    const MusicTrack* t = currentTrack(e);
    return t ? t->interpreter : std::string();
}

std::string musicGetTitle(Engine& e)
{
    const MusicTrack* t = currentTrack(e);
    return t ? t->title : std::string();
}

} // namespace api
} // namespace engine
