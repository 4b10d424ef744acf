// The sound stand-in: what CreateSoundBuffer accepts, buffers over real
// memory on the virtual clock, lost buffers, failures on request, and the
// multimedia file input over memory blocks and files.
#include "dsound_standin.h"

#include <gtest/gtest.h>

#include <span>
#include <tuple>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Block align and byte rate are derived from the other fields: Pcm(2, 16) gives 4 bytes a block
// and, at the default 22050 Hz, 88200 bytes a second.
WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate = 22050, WORD tag = WAVE_FORMAT_PCM)
{
    WAVEFORMATEX f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

class DsoundTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dsound_standin::Reset();
        ASSERT_EQ(DirectSoundCreate(nullptr, &device_, nullptr), DS_OK);
    }
    void TearDown() override
    {
        // Buffers are released before the device that made them.
        for (IDirectSoundBuffer* b : made_)
            b->Release();
        device_->Release();
    }
    // Fills a description from its arguments and creates a buffer on device_; size defaults to the
    // proper description size so a case can pass a different one and expect a refusal.
    HRESULT Create(DWORD bytes, DWORD flags, WAVEFORMATEX format, IDirectSoundBuffer** out = nullptr,
                   DWORD size = kDsBufferDescSize)
    {
        DSBUFFERDESC desc;
        desc.dwSize = size;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        const HRESULT hr = device_->CreateSoundBuffer(&desc, &buffer, nullptr);
        // Any pointer that comes back is recorded, whatever hr says, so TearDown releases it.
        if (buffer)
            made_.push_back(buffer);
        // out is optional: cases that only check the result pass nullptr.
        if (out)
            *out = buffer;
        return hr;
    }

    // Made in SetUp and released last in TearDown.
    IDirectSound* device_ = nullptr;
    // Every buffer Create got back, owned by the fixture until TearDown.
    std::vector<IDirectSoundBuffer*> made_;
};

} // namespace

TEST_F(DsoundTest, CreateSoundBufferAcceptsOnlyWhatTheDeviceCanHold)
{
    struct Case {
        const char* label;
        DWORD bytes;
        DWORD flags;
        WAVEFORMATEX format;
        DWORD descSize;
        HRESULT result;
    };
    const Case cases[] = {
        {"8-bit mono", 4, 0xA0, Pcm(1, 8), kDsBufferDescSize, DS_OK},
        {"16-bit stereo", 1000, 0xA0, Pcm(2, 16), kDsBufferDescSize, DS_OK},
        {"16-bit mono 3D", 1000, 0xB0, Pcm(1, 16), kDsBufferDescSize, DS_OK},
        {"3 bytes", 3, 0xA0, Pcm(1, 8), kDsBufferDescSize, DSERR_INVALIDPARAM},
        {"above the largest size", 0x10000000, 0xA0, Pcm(1, 8), kDsBufferDescSize, DSERR_INVALIDPARAM},
        {"3D on two channels", 1000, 0xB0, Pcm(2, 16), kDsBufferDescSize, DSERR_INVALIDPARAM},
        {"24-bit", 999, 0xA0, Pcm(1, 24), kDsBufferDescSize, DSERR_BADFORMAT},
        {"float", 1000, 0xA0, Pcm(1, 32, 22050, 3), kDsBufferDescSize, DSERR_BADFORMAT},
        {"rate below 100 Hz", 1000, 0xA0, Pcm(1, 16, 50), kDsBufferDescSize, DSERR_BADFORMAT},
        {"description of another size", 1000, 0xA0, Pcm(1, 16), 40, DSERR_INVALIDPARAM},
    };
    // The label is streamed into each failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(Create(c.bytes, c.flags, c.format, nullptr, c.descSize), c.result) << c.label;
    EXPECT_EQ(dsound_standin::Buffers().size(), 3u);
}

TEST_F(DsoundTest, LockGivesTheBuffersMemoryAndWrapsPastTheEnd)
{
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(8, 0xA0, Pcm(1, 8), &b), DS_OK);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // Locking 4 bytes at offset 6 of an 8-byte buffer: bytes 6 and 7 fit before the end, and the
    // other 2 wrap to the start through the second pointer.
    ASSERT_EQ(b->Lock(6, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 2u);
    EXPECT_EQ(n2, 2u);
    static_cast<uint8_t*>(p1)[0] = 0x11;
    // The wrapped part begins at byte 0, so p2[1] is byte 1 of the buffer.
    static_cast<uint8_t*>(p2)[1] = 0x22;
    b->Unlock(p1, n1, p2, n2);
    // After Unlock the two writes show at offsets 6 and 1 of the buffer's bytes.
    const auto bytes = dsound_standin::Buffer(b)->bytes;
    EXPECT_EQ(bytes[6], 0x11);
    EXPECT_EQ(bytes[1], 0x22);
    // Wrapping is allowed, yet an offset equal to the size, or a length above the size, is
    // refused.
    EXPECT_EQ(b->Lock(8, 1, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 9, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DsoundTest, PlayingMovesOnTheVirtualClock)
{
    IDirectSoundBuffer* b = nullptr;
    // 1000 samples a second of 2-byte mono samples is 2000 bytes a second, so the 2000-byte buffer
    // lasts one second.
    ASSERT_EQ(Create(2000, 0xA0, Pcm(1, 16, 1000), &b), DS_OK); // one second
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // 400 ms at 2000 bytes a second moves the play position 800 bytes.
    dsound_standin::Advance(400);
    EXPECT_EQ(dsound_standin::Buffer(b)->position, 800u);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // Another 600 ms reaches the 2000-byte end exactly.
    dsound_standin::Advance(600);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u); // a one-shot buffer stops at its end

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 1300 ms is 2600 bytes; looping wraps at 2000 and leaves the position at 600.
    dsound_standin::Advance(1300);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(dsound_standin::Buffer(b)->position, 600u);
}

TEST_F(DsoundTest, FrequencyAndVolumeStayInTheirRanges)
{
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(100, 0xA0, Pcm(1, 16), &b), DS_OK);
    // Frequencies from 100 to 200000 Hz are accepted, both ends included; one past either end is
    // refused.
    const std::pair<DWORD, HRESULT> frequencies[] = {
        {100, DS_OK}, {200000, DS_OK}, {99, DSERR_INVALIDPARAM}, {200001, DSERR_INVALIDPARAM}};
    for (auto [hz, result] : frequencies)
        EXPECT_EQ(b->SetFrequency(hz), result) << hz;
    // Volume runs from -10000 to 0, both ends included.
    const std::pair<LONG, HRESULT> volumes[] = {
        {0, DS_OK}, {-10000, DS_OK}, {1, DSERR_INVALIDPARAM}, {-10001, DSERR_INVALIDPARAM}};
    for (auto [v, result] : volumes)
        EXPECT_EQ(b->SetVolume(v), result) << v;

    IDirectSoundBuffer* fixed = nullptr;
    // With flags 0 the buffer has no controls: setting the volume is unavailable and no 3D buffer
    // interface is offered.
    ASSERT_EQ(Create(100, 0, Pcm(1, 16), &fixed), DS_OK);
    EXPECT_EQ(fixed->SetVolume(0), DSERR_CONTROLUNAVAIL);
    void* three = nullptr;
    EXPECT_EQ(fixed->QueryInterface(IID_IDirectSound3DBuffer, &three), E_NOINTERFACE);
}

TEST_F(DsoundTest, LostBuffersFailUntilRestoredAndCanBeKeptLost)
{
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(Create(100, 0xA0, Pcm(1, 8), &b), DS_OK);
    // While lost, status shows only the lost bit, and both Lock and Play fail until Restore
    // succeeds.
    dsound_standin::LoseBuffer(b);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->Lock(0, 100, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);

    // With the second argument true the buffer stays lost: Restore keeps failing on repeated calls
    // and the flag stays set.
    dsound_standin::LoseBuffer(b, true);
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    EXPECT_TRUE(dsound_standin::Buffer(b)->lost);
}

TEST_F(DsoundTest, FailuresOnRequestAreCountedAndLogged)
{
    // The next two CreateSoundBuffer calls fail with DSERR_GENERIC; the third goes through.
    dsound_standin::FailNext("CreateSoundBuffer", 2);
    EXPECT_EQ(Create(100, 0xA0, Pcm(1, 8)), DSERR_GENERIC);
    EXPECT_EQ(Create(100, 0xA0, Pcm(1, 8)), DSERR_GENERIC);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(Create(100, 0xA0, Pcm(1, 8), &b), DS_OK);
    // Without a count only the next call fails.
    dsound_standin::FailNext("Play");
    EXPECT_EQ(b->Play(0, 7, 1), DSERR_GENERIC);
    EXPECT_EQ(b->Play(0, 7, 1), DS_OK);
    const auto log = dsound_standin::Log();
    // All three attempts are logged, the failed ones included, each with its byte count and flags.
    EXPECT_EQ(dsound_standin::CountLog("CreateSoundBuffer(100,A0)="), 3u);
    // Each line ends with the result as eight hex digits; the successful Play is the newest line.
    EXPECT_EQ(log.back(), "Play(7,1)=00000000");

    // Only the latest lines stay: a sound played every frame of a long run.
    for (DWORD i = 0; i < dsound_standin::kLogLimit + 3; ++i)
        b->SetCurrentPosition(i % 50);
    const auto latest = dsound_standin::Log();
    // The log never grows past kLogLimit lines, however many calls are made.
    ASSERT_EQ(latest.size(), dsound_standin::kLogLimit);
    // kLogLimit + 3 calls pushed the first three out, so the oldest kept line is call 3, logged
    // with 3 % 50.
    EXPECT_EQ(latest.front(), "SetCurrentPosition(" + std::to_string((3 + 0u) % 50) + ")=00000000");
    // The newest line is the last call, i = kLogLimit + 2.
    EXPECT_EQ(latest.back(),
              "SetCurrentPosition(" + std::to_string((dsound_standin::kLogLimit + 2) % 50) + ")=00000000");
    // The Play lines were pushed out by the later calls, so none remain.
    EXPECT_EQ(dsound_standin::CountLog("Play("), 0u);
}

namespace {

// Like avi_bytes::Chunk, but claim can write a size other than the body's, 0xFFFFFFFF meaning the
// real size; padding follows the real body length, never the claim.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> body, uint32_t claim = 0xFFFFFFFF)
{
    std::vector<uint8_t> out(id, id + 4);
    const uint32_t size = claim == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : claim;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// Joins the parts in the order given.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Describes the vector's bytes as a memory I/O block of its full size and opens it for reading.
HMMIO OpenMemory(std::vector<uint8_t>& bytes)
{
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(bytes.data());
    info.cchBuffer = static_cast<LONG>(bytes.size());
    return mmioOpen(nullptr, &info, MMIO_READ);
}

} // namespace

TEST(MultimediaFileInput, DescendFindsChunksPastOddSizedOnes)
{
    // The LIST body has 3 bytes, so a pad byte follows it: reaching data means stepping 12 bytes,
    // not 11. The whole file is 46 bytes.
    auto bytes = Chunk("RIFF", Cat({{'W', 'A', 'V', 'E'},
                                    Chunk("LIST", {'a', 'b', 'c'}),
                                    Chunk("data", {1, 2, 3, 4}),
                                    Chunk("tail", {9})}));
    HMMIO f = OpenMemory(bytes);
    ASSERT_NE(f, nullptr);
    MMCKINFO riff;
    ASSERT_EQ(mmioDescend(f, &riff, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    // The RIFF data begins after its 8-byte id and size.
    EXPECT_EQ(riff.dwDataOffset, 8u);
    MMCKINFO data;
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The search starts after the type, at offset 12; it steps over the 12-byte LIST and finds
    // data at 24, with its bytes at 32.
    ASSERT_EQ(mmioDescend(f, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize, 4u);
    char out[8] = {};
    // Eight bytes from offset 32 are the 4 data bytes and then the tail chunk's id, so out[3] is
    // the last data byte, 4.
    EXPECT_EQ(mmioRead(f, out, 8), 8); // reads on past the chunk: the caller clamps
    EXPECT_EQ(out[3], 4);
    MMCKINFO none;
    none.ckid = mmioFOURCC('n', 'o', 'n', 'e');
    // Back to just after the type, offset 12, so the search covers every child.
    ASSERT_NE(mmioSeek(f, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET_MMIO), -1);
    EXPECT_EQ(mmioDescend(f, &none, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // A negative position, and a position past the end, are refused with -1.
    EXPECT_EQ(mmioSeek(f, -1, SEEK_SET_MMIO), -1);
    EXPECT_EQ(mmioSeek(f, 1, SEEK_END_MMIO), -1);
    // Seeking 0 from the end returns the length, 46 here.
    EXPECT_EQ(mmioSeek(f, 0, SEEK_END_MMIO), static_cast<LONG>(bytes.size()));
    mmioClose(f, 0);
}

TEST(MultimediaFileInput, ChunksThatOverrunTheirParentAreNotFound)
{
    // The LIST claims more than the RIFF holds, so "data" behind it is out of reach.
    auto bytes =
        Chunk("RIFF", Cat({{'W', 'A', 'V', 'E'}, Chunk("LIST", {1, 2}, 0x7FFFFFF0), Chunk("data", {1, 2})}));
    HMMIO f = OpenMemory(bytes);
    MMCKINFO riff;
    ASSERT_EQ(mmioDescend(f, &riff, nullptr, 0), MMSYSERR_NOERROR);
    MMCKINFO data;
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The search stops at the LIST, whose claimed size runs past the RIFF's end.
    EXPECT_EQ(mmioDescend(f, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    mmioClose(f, 0);
}

TEST(MultimediaFileInput, FilesOpenOnlyWhenRegular)
{
    // The process id keeps the directory apart from other runs of the test.
    const auto dir = std::filesystem::temp_directory_path() / ("pd_dsound_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("abcdef", f);
    std::fclose(f);

    HMMIO h = mmioOpen(file.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    char out[16] = {};
    // After seeking 2 into the six bytes, 4 are left, so a 16-byte read returns 4.
    EXPECT_EQ(mmioSeek(h, 2, SEEK_SET_MMIO), 2);
    EXPECT_EQ(mmioRead(h, out, 16), 4);
    EXPECT_STREQ(out, "cdef");
    mmioClose(h, 0);
    // A directory and a missing path both give no handle.
    EXPECT_EQ(mmioOpen(dir.c_str(), nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpen((dir / "none").c_str(), nullptr, MMIO_READ), nullptr);
    // A failure on request refuses even a regular file that would otherwise open.
    dsound_standin::FailNext("mmioOpen");
    EXPECT_EQ(mmioOpen(file.c_str(), nullptr, MMIO_READ), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(Resources, OnlyFiledBlobsAreFound)
{
    dsound_standin::Reset();
    EXPECT_EQ(FindResourceA(nullptr, "boom.wav", "WAVE"), nullptr);
    const uint8_t blob[] = {1, 2, 3};
    // The blob is filed under both name and type; a lookup must match both, so type "WAV" misses.
    dsound_standin::AddResource("boom.wav", "WAVE", blob);
    HRSRC r = FindResourceA(nullptr, "boom.wav", "WAVE");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), 3u);
    // LoadResource and then LockResource give the blob's bytes: index 2 holds 3.
    EXPECT_EQ(static_cast<uint8_t*>(LockResource(LoadResource(nullptr, r)))[2], 3);
    EXPECT_EQ(FindResourceA(nullptr, "boom.wav", "WAV"), nullptr);
    // Reset drops filed resources as well.
    dsound_standin::Reset();
    EXPECT_EQ(FindResourceA(nullptr, "boom.wav", "WAVE"), nullptr);
}

// The primary buffer holds no wave: it is made only without a size and a
// format, and with 3D control it answers for the listener, which starts at
// the origin facing +z with +y up and tells a mix hook what it is set to.
TEST(DsoundListener, ThePrimaryBufferGivesTheListener)
{
    dsound_standin::Reset();
    IDirectSound* device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    WAVEFORMATEX format;
    DSBUFFERDESC desc;
    desc.dwSize = kDsBufferDescSize;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    desc.dwBufferBytes = 4;
    // With a byte count the primary is refused; then with a format; then, with neither, it is
    // made.
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DSERR_INVALIDPARAM);
    desc.dwBufferBytes = 0;
    desc.lpwfxFormat = &format;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DSERR_INVALIDPARAM);
    desc.lpwfxFormat = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    // Play on the primary is an invalid call.
    EXPECT_EQ(primary->Play(0, 0, 0), DSERR_INVALIDCALL);

    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    DS3DLISTENER l;
    // The size field is filled in before GetAllParameters reads into the structure.
    l.dwSize = kDs3dListenerSize;
    ASSERT_EQ(listener->GetAllParameters(&l), DS_OK);
    EXPECT_EQ(std::make_tuple(l.vPosition.x, l.vPosition.y, l.vPosition.z),
              std::make_tuple(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(std::make_tuple(l.vOrientFront.x, l.vOrientFront.y, l.vOrientFront.z),
              std::make_tuple(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(std::make_tuple(l.vOrientTop.x, l.vOrientTop.y, l.vOrientTop.z),
              std::make_tuple(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(l.flRolloffFactor, 1.0f);

    // Records the size of each Filled call and the x position of each listener report; the other
    // callbacks do nothing here.
    struct Hook : dsound_standin::MixHook {
        void Filled(const dsound_standin::MixView&, std::span<const uint8_t> bytes) override
        {
            filled.push_back(bytes.size());
        }
        void Changed(const dsound_standin::MixView&) override {}
        void Gone(const IDirectSoundBuffer*) override {}
        void ListenerChanged(const DS3DLISTENER& l) override { heard.push_back(l.vPosition.x); }
        std::vector<float> heard;
        std::vector<size_t> filled;
    } hook;
    // A buffer made before the hook is told at once, with its bytes.
    WAVEFORMATEX pcm;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 1;
    pcm.nSamplesPerSec = 8000;
    pcm.wBitsPerSample = 8;
    pcm.nBlockAlign = 1;
    pcm.nAvgBytesPerSec = 8000;
    DSBUFFERDESC plain;
    plain.dwSize = kDsBufferDescSize;
    plain.dwFlags = DSBCAPS_CTRLVOLUME;
    plain.dwBufferBytes = 40;
    plain.lpwfxFormat = &pcm;
    IDirectSoundBuffer* early = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&plain, &early, nullptr), DS_OK);
    // Setting the hook reports the listener at x 0 and fills the 40-byte buffer made earlier.
    dsound_standin::SetMixHook(&hook);
    l.vPosition = {5, 0, 0};
    ASSERT_EQ(listener->SetAllParameters(&l, DS3D_IMMEDIATE), DS_OK);
    l.flDistanceFactor = 0; // refused: nothing changes
    // A zero distance factor is refused, so no second change reaches the hook.
    EXPECT_EQ(listener->SetAllParameters(&l, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    dsound_standin::SetMixHook(nullptr);
    EXPECT_EQ(hook.heard, (std::vector<float>{0.0f, 5.0f})); // told at once, then of the change
    EXPECT_EQ(hook.filled, (std::vector<size_t>{40}));
    early->Release();
    EXPECT_EQ(dsound_standin::Listener().vPosition.x, 5.0f);

    // Without 3D control there is no listener.
    listener->Release();
    primary->Release();
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
              E_NOINTERFACE);
    primary->Release();
    device->Release();
}

// Two games in one process play on two machines: a device made on a machine
// makes its buffers there, whose clock alone moves them; its listener, its
// failures and the files opened on it stay its own after the scope ends.
TEST(DsoundMachines, EachMachineKeepsItsOwnBuffersClockListenerAndFailures)
{
    dsound_standin::Machine machines[2];
    IDirectSound* devices[2] = {};
    IDirectSoundBuffer* buffers[2] = {};
    HMMIO files[2] = {};
    char block[4] = {};
    for (int i = 0; i < 2; ++i) {
        // While use lives, machines[i] is current, so the device, its buffer and the memory file
        // are made on that machine.
        const dsound_standin::Machine::Use use(machines[i]);
        ASSERT_EQ(DirectSoundCreate(nullptr, &devices[i], nullptr), DS_OK);
        DSBUFFERDESC desc;
        desc.dwSize = kDsBufferDescSize;
        desc.dwFlags = 0xA0;
        desc.dwBufferBytes = 2000;
        WAVEFORMATEX format = Pcm(1, 16, 1000);
        desc.lpwfxFormat = &format;
        ASSERT_EQ(devices[i]->CreateSoundBuffer(&desc, &buffers[i], nullptr), DS_OK);
        ASSERT_EQ(buffers[i]->Play(0, 0, 0), DS_OK);
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = block;
        info.cchBuffer = sizeof block;
        files[i] = mmioOpen(nullptr, &info, MMIO_READ);
        ASSERT_TRUE(files[i]);
    }
    EXPECT_TRUE(dsound_standin::Buffers().empty()); // the process's own machine made none
    // Each clock moves only its own buffer: 400 ms is 800 bytes on machine 0, 100 ms is 200 bytes
    // on machine 1.
    machines[0].Advance(400);
    machines[1].Advance(100);
    EXPECT_EQ(machines[0].Buffer(buffers[0])->position, 800u);
    EXPECT_EQ(machines[1].Buffer(buffers[1])->position, 200u);
    // A machine knows no buffer made on another.
    EXPECT_FALSE(machines[0].Buffer(buffers[1]));

    // Failures armed on machine 1 hit only calls on its own objects, with no Use in scope.
    machines[1].FailNext("Stop");
    machines[1].FailNext("mmioRead");
    EXPECT_EQ(buffers[0]->Stop(), DS_OK);
    EXPECT_EQ(buffers[1]->Stop(), DSERR_GENERIC);
    EXPECT_EQ(mmioRead(files[0], block, 2), 2);
    // The failed read returns -1.
    EXPECT_EQ(mmioRead(files[1], block, 2), -1);

    {
        // Machine 1 is made current again so the primary and its listener are made there.
        const dsound_standin::Machine::Use use(machines[1]);
        IDirectSoundBuffer* primary = nullptr;
        DSBUFFERDESC desc;
        desc.dwSize = kDsBufferDescSize;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(devices[1]->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
        IDirectSound3DListener* listener = nullptr;
        ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
                  S_OK);
        // Starting from the machine's current listener changes only the position.
        DS3DLISTENER moved = machines[1].Listener();
        moved.vPosition = {5, 0, 0};
        ASSERT_EQ(listener->SetAllParameters(&moved, DS3D_IMMEDIATE), DS_OK);
        listener->Release();
        primary->Release();
    }
    EXPECT_EQ(machines[1].Listener().vPosition.x, 5.0f);
    EXPECT_EQ(machines[0].Listener().vPosition.x, 0.0f);

    // Each file, buffer and device is released in turn, while no Use is in scope.
    for (int i = 0; i < 2; ++i) {
        mmioClose(files[i], 0);
        buffers[i]->Release();
        devices[i]->Release();
    }
    // Releasing the buffer takes it off its machine's list.
    EXPECT_TRUE(machines[0].Buffers().empty());
}
