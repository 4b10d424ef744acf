/*
 * Loads sound effects from "Data\Sounds" and keeps two lookups of them: the cache's list of
 * entries, searched by exact name, and the manager's map of named sounds. FileListedSounds is the
 * only path here that fills both; Load alone hands out new sounds without recording them. The
 * volume setters write the engine settings before passing the value on. The position and distance
 * setters consume the caller's reference to the sound.
 */
#include "PSoundManager.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PMediaParts.h"
#include "PMusic.h"

namespace {

// Reads the buffer's parameters into the sound's own copy first, so only the two distances change.
// A failed read leaves the buffer untouched.
void WriteDistances(CNSound* sound, float minimum, float maximum)
{
    IDirectSound3DBuffer* buffer = sound->Get3DBuffer();
    if (!buffer)
        return;
    DS3DBUFFER& params = sound->GetParams();
    params.dwSize = kDs3dBufferSize;
    if (FAILED(buffer->GetAllParameters(&params)))
        return;
    params.flMinDistance = minimum;
    params.flMaxDistance = maximum;
    buffer->SetAllParameters(&params, DS3D_IMMEDIATE);
}

} // namespace

bool IsDataFileName(const std::string& name)
{
    // The ".." test matches anywhere in the name, so "a..wav" is refused too; names with inner
    // slashes such as "sub/x.wav" pass.
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos ||
        name.find('\0') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return true;
}

CPObjectRef CPSoundCache::Find(const std::string& name) const
{
    for (const Entry& e : entries_)
        if (e.name == name)
            return e.sound;
    return {};
}

CPObjectRef CPSoundCache::Load(const std::string& name, int mode, bool reload)
{
    CPObjectRef found = Find(name);
    // A found entry is returned as it is, whatever mode was asked for.
    if (found.IsValid() && !reload)
        return found;
    if (!IsDataFileName(name))
        return {};
    auto* sound = new CNSound(core_, media_, device_, "Data\\Sounds\\" + name, mode);
    // A sound that failed to load is deleted here, so the caller gets only an empty reference.
    if (!sound->IsReady()) {
        delete sound;
        return {};
    }
    if (mode == CNSound::k3D)
        WriteDistances(sound, 1.0f, 1000.0f);
    return CPObjectRef(sound);
}

void CPSoundCache::AddEntry(const std::string& name, const CPObjectRef& sound)
{
    entries_.push_back({name, sound});
}

CPSoundManager::CPSoundManager(CoreParts& core, MediaParts& media, IDirectSound* device)
    : settings_(core.settings), media_(media), cache_(core, media, device)
{
}

CPObjectRef CPSoundManager::GetSound(const std::string& name)
{
    const auto it = named_.find(name);
    return it == named_.end() ? CPObjectRef() : it->second;
}

CPObjectRef CPSoundManager::LoadSound(const std::string& name, int mode, bool reload)
{
    return cache_.Load(name, mode, reload);
}

void CPSoundManager::SetSoundPosition(CNSound* sound, const D3DXVECTOR3& position,
                                      const D3DXVECTOR3& velocity)
{
    if (!sound)
        return;
    if (IDirectSound3DBuffer* buffer = sound->Get3DBuffer()) {
        DS3DBUFFER& params = sound->GetParams();
        params.dwSize = kDs3dBufferSize;
        if (SUCCEEDED(buffer->GetAllParameters(&params))) {
            params.vPosition = position;
            params.vVelocity = velocity;
            buffer->SetAllParameters(&params, DS3D_IMMEDIATE);
        }
    }
    // The release happens whether or not the sound has a 3D buffer; a null sound releases nothing.
    sound->Release();
}

void CPSoundManager::SetSoundDistances(CNSound* sound, float minimum, float maximum)
{
    if (!sound)
        return;
    WriteDistances(sound, minimum, maximum);
    sound->Release();
}

void CPSoundManager::SetSoundVolume(float v)
{
    settings_.SoundVolume = v;
    SetMasterSoundVolume(media_, v);
}

void CPSoundManager::SetMusicVolume(float v, CPMusic* music)
{
    settings_.MusicVolume = v;
    if (music)
        music->SetVolume(v);
}

size_t CPSoundManager::FileListedSounds(std::span<const ListedSound> sounds)
{
    size_t filed = 0;
    for (const ListedSound& listed : sounds) {
        // A name already in the cache is skipped, including one listed twice, so a second listing
        // neither reloads nor counts.
        if (cache_.Find(listed.name).IsValid())
            continue;
        CPObjectRef sound = cache_.Load(listed.name, listed.mode, true);
        if (!sound.IsValid())
            continue;
        cache_.AddEntry(listed.name, sound);
        named_[listed.name] = sound;
        ++filed;
    }
    return filed;
}

void CPSoundManager::StopAll()
{
    for (auto& [name, ref] : named_)
        if (auto* sound = ref.GetAs<CNSound>()) {
            sound->Stop();
            sound->Reset();
        }
    // Live sounds are only stopped, not rewound; null entries are skipped.
    for (CNSound* sound : media_.liveSounds)
        if (sound)
            sound->Stop();
}
