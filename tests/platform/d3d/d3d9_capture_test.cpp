// A draw's capture (draw capture on) is what the draw read, whatever
// happens to its buffers afterwards while the log is kept: writes to the
// range, discards, writes elsewhere, the buffer's release.
#include "dynamic_buffer_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

class CaptureTest : public DynamicBufferTest {
  protected:
    void SetUp() override
    {
        DynamicBufferTest::SetUp();
        Write(0, kLength, 0, 0x10);
    }

    // Fills [offset, offset + size) of the vertex buffer with a pattern
    // starting at seed, through a lock with the flags.
    void Write(UINT offset, UINT size, DWORD flags, uint8_t seed)
    {
        void* p = nullptr;
        ASSERT_EQ(vb_->Lock(offset, size, &p, flags), D3D_OK);
        for (UINT i = 0; i < size; ++i)
            static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(seed + i);
        ASSERT_EQ(vb_->Unlock(), D3D_OK);
    }
    // Draws vertices [first, first + count) as points and keeps what the
    // buffer held there, to compare the capture with later.
    void Draw(UINT first, UINT count)
    {
        ASSERT_EQ(dev_->DrawPrimitive(D3DPT_POINTLIST, first, count), D3D_OK);
        const auto& bytes = vb_->Bytes();
        drawn_.push_back(
            {Rec().Calls().size() - 1, std::vector<uint8_t>(bytes.begin() + first * kStride,
                                                            bytes.begin() + (first + count) * kStride)});
    }
    void ExpectCapturesAsDrawn()
    {
        for (const auto& [call, bytes] : drawn_) {
            const d3d_standin::CallRecord& r = Rec().Calls()[call];
            ASSERT_EQ(r.data_size, bytes.size());
            const uint8_t* got = Rec().Data(r.data_offset);
            EXPECT_EQ(std::vector<uint8_t>(got, got + r.data_size), bytes)
                << "the draw logged as call " << call;
        }
    }

    std::vector<std::pair<size_t, std::vector<uint8_t>>> drawn_;
};

TEST_F(CaptureTest, ADrawKeepsWhatItReadThroughLaterLocksAndTheRelease)
{
    Draw(0, 8);
    // Over the drawn range, beside it, touching it, and a read-only look.
    Write(0, 48, 0, 0x20);
    Draw(0, 8);
    Write(96, 96, D3DLOCK_NOOVERWRITE, 0x30);
    NextFrame(); // a lock that does not overwrite may cover only the frame before's draws
    Write(84, 24, D3DLOCK_NOOVERWRITE, 0x40);
    void* p = nullptr;
    ASSERT_EQ(vb_->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    vb_->Unlock();
    Draw(4, 20);
    // A discard of a range the draws did not read still ends what they read.
    Write(600, 24, D3DLOCK_DISCARD, 0x50);
    Draw(0, kVertices);
    ExpectCapturesAsDrawn();
    vb_->Release();
    vb_ = nullptr;
    ExpectCapturesAsDrawn();
    EXPECT_TRUE(Rec().Errors().empty());
}

TEST_F(CaptureTest, SeededLocksAndDrawsKeepEveryCapture)
{
    std::mt19937 random(11);
    const auto below = [&](uint32_t n) { return static_cast<UINT>(random() % n); };
    for (int step = 0; step < 300; ++step) {
        if (below(2) == 0) {
            constexpr DWORD kFlags[] = {0, D3DLOCK_NOOVERWRITE, D3DLOCK_DISCARD};
            const UINT offset = below(kLength);
            const DWORD flags = kFlags[below(3)];
            if (flags == D3DLOCK_NOOVERWRITE)
                NextFrame();
            Write(offset, 1 + below(kLength - offset), flags, static_cast<uint8_t>(step));
        } else {
            const UINT first = below(kVertices);
            Draw(first, 1 + below(kVertices - first));
        }
        if (step % 50 == 49) {
            ExpectCapturesAsDrawn();
            if (HasFailure())
                FAIL() << "at step " << step;
        }
    }
    // A new log starts empty; its draws are kept as well.
    Rec().ClearLog();
    drawn_.clear();
    Draw(0, 4);
    Write(0, kLength, 0, 0x60);
    ExpectCapturesAsDrawn();
}

// A lock that promises not to overwrite may not cover vertices or indices a
// draw of this frame read: refused as a validation error, up to the byte.
// Beside them, in the next frame, after a discard, or without the promise it
// is taken.
TEST_F(CaptureTest, ANoOverwriteLockOverWhatThisFrameDrewIsRefused)
{
    Draw(4, 4); // bytes 48 to 95
    const struct {
        const char* label;
        UINT offset, size;
        bool taken;
    } cases[] = {
        {"ending where the draw's bytes start", 0, 48, true},
        {"starting after its last byte", 96, 12, true},
        {"over its first byte", 40, 9, false},
        {"over its last byte", 95, 1, false},
        {"to the end of the buffer", 90, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t errors = Rec().Errors().size();
        void* p = nullptr;
        const HRESULT hr = vb_->Lock(c.offset, c.size, &p, D3DLOCK_NOOVERWRITE);
        EXPECT_EQ(SUCCEEDED(hr), c.taken);
        EXPECT_EQ(Rec().Errors().size(), errors + (c.taken ? 0 : 1));
        if (SUCCEEDED(hr))
            vb_->Unlock();
    }
    ASSERT_FALSE(Rec().Errors().empty());
    EXPECT_NE(Rec().Errors().back().text.find("D3DLOCK_NOOVERWRITE of bytes 90 to 767, which a draw of this "
                                              "frame read (48 to 95)"),
              std::string::npos)
        << Rec().Errors().back().text;
    Rec().ClearErrors();
    Write(40, 16, 0, 0x20); // without the promise
    Write(0, 48, D3DLOCK_DISCARD, 0x21);
    Write(48, 48, D3DLOCK_NOOVERWRITE, 0x22); // the discard ended what the frame read
    Draw(0, 8);
    NextFrame();
    Write(0, 96, D3DLOCK_NOOVERWRITE, 0x23);
    ExpectCapturesAsDrawn();
    EXPECT_TRUE(Rec().Errors().empty());

    // The indices an indexed draw read, the same way.
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &ib, nullptr),
              D3D_OK);
    dev_->SetIndices(ib);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 1), D3D_OK); // bytes 6 to 11
    void* p = nullptr;
    for (const auto& [offset, taken] :
         {std::pair{5u, true}, std::pair{6u, false}, std::pair{11u, false}, std::pair{12u, true}}) {
        SCOPED_TRACE(offset);
        const HRESULT hr = ib->Lock(offset, 1, &p, D3DLOCK_NOOVERWRITE);
        EXPECT_EQ(SUCCEEDED(hr), taken);
        if (SUCCEEDED(hr))
            ib->Unlock();
    }
    EXPECT_EQ(Rec().Errors().size(), 2u);
    dev_->SetIndices(nullptr);
    ib->Release();
}

// Every draw of the frame counts, not only the last, and only the bytes
// the draws read: the gaps between them may be locked; the draws of the
// frame before count no more once the next frame draws.
TEST_F(CaptureTest, ANoOverwriteLockMayCoverTheGapsBetweenThisFramesDraws)
{
    Draw(16, 4); // bytes 192 to 239
    Draw(0, 4);  // 0 to 47
    Draw(32, 4); // 384 to 431
    const struct {
        UINT offset, size;
        bool taken;
    } cases[] = {{48, 144, true}, {240, 144, true}, {47, 1, false}, {192, 1, false}, {431, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        void* p = nullptr;
        const HRESULT hr = vb_->Lock(c.offset, c.size, &p, D3DLOCK_NOOVERWRITE);
        EXPECT_EQ(SUCCEEDED(hr), c.taken);
        if (SUCCEEDED(hr))
            vb_->Unlock();
    }
    EXPECT_EQ(Rec().Errors().size(), 3u);
    Rec().ClearErrors();
    NextFrame();
    Draw(60, 4); // 720 to 767
    Write(0, 48, D3DLOCK_NOOVERWRITE, 0x30);
    EXPECT_TRUE(Rec().Errors().empty());
}

// Draws that meet end to end read one run of bytes, whichever comes first:
// a refused lock names the whole run.
TEST_F(CaptureTest, DrawsThatMeetEndToEndReadOneRun)
{
    for (const bool lowFirst : {false, true}) {
        SCOPED_TRACE(lowFirst ? "the lower draw first" : "the higher draw first");
        NextFrame();
        Draw(lowFirst ? 0 : 4, 4);
        Draw(lowFirst ? 4 : 0, 4); // bytes 0 to 47 and 48 to 95
        Rec().ClearErrors();
        void* p = nullptr;
        EXPECT_EQ(vb_->Lock(40, 16, &p, D3DLOCK_NOOVERWRITE), D3DERR_INVALIDCALL);
        ASSERT_EQ(Rec().Errors().size(), 1u);
        EXPECT_NE(
            Rec().Errors()[0].text.find("D3DLOCK_NOOVERWRITE of bytes 40 to 55, which a draw of this frame "
                                        "read (0 to 95)"),
            std::string::npos)
            << Rec().Errors()[0].text;
        Rec().ClearErrors();
    }
}

// A draw inside what the frame read already changes nothing; one reaching a
// vertex past either end adds that vertex; in the next frame a draw inside
// the old bytes counts alone.
TEST_F(CaptureTest, ANoOverwriteLockSeesEachByteTheFramesDrawsAddedAndNoOlder)
{
    auto expectLocks = [&](std::initializer_list<std::pair<UINT, bool>> bytes) {
        for (const auto& [offset, taken] : bytes) {
            SCOPED_TRACE(offset);
            void* p = nullptr;
            const HRESULT hr = vb_->Lock(offset, 1, &p, D3DLOCK_NOOVERWRITE);
            EXPECT_EQ(SUCCEEDED(hr), taken);
            if (SUCCEEDED(hr))
                vb_->Unlock();
        }
    };
    Draw(4, 4); // bytes 48 to 95
    Draw(4, 4); // the same bytes
    Draw(5, 2); // 60 to 83
    expectLocks({{47, true}, {48, false}, {95, false}, {96, true}});
    Draw(3, 2); // 36 to 59: one vertex before
    Draw(7, 2); // 84 to 107: one vertex after
    expectLocks({{35, true}, {36, false}, {107, false}, {108, true}});
    Rec().ClearErrors();
    NextFrame();
    Draw(5, 2); // 60 to 83, inside what the frame before read
    expectLocks({{59, true}, {60, false}, {83, false}, {84, true}});
    EXPECT_EQ(Rec().Errors().size(), 2u);
}

TEST_F(CaptureTest, AnIndexedDrawKeepsItsIndicesAndVertices)
{
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* p = nullptr;
    const uint16_t first[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, first, sizeof first);
    ib->Unlock();
    dev_->SetIndices(ib);
    const std::vector<uint8_t> vertices(vb_->Bytes().begin() + 2 * kStride,
                                        vb_->Bytes().begin() + 6 * kStride);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3D_OK);
    const d3d_standin::CallRecord r = Rec().Calls().back();
    // New vertices, then both buffers released (the indices as they were
    // drawn: the release alone ends them).
    Write(0, kLength, 0, 0x70);
    dev_->SetIndices(nullptr);
    ib->Release();
    vb_->Release();
    vb_ = nullptr;
    ASSERT_EQ(d3d_standin::IndexCopy::Of(r).size, sizeof first);
    EXPECT_EQ(std::memcmp(Rec().Data(d3d_standin::IndexCopy::Of(r).offset), first, sizeof first), 0);
    ASSERT_EQ(r.data_size, vertices.size());
    EXPECT_EQ(std::vector<uint8_t>(Rec().Data(r.data_offset), Rec().Data(r.data_offset) + r.data_size),
              vertices);
}

} // namespace

namespace {

// A capture's identity tells equal bytes: it stays while the buffer is only
// read, and is gone (or another) once the buffer may have changed.
TEST_F(CaptureTest, ACapturesIdentityHoldsOnlyWhileItsBytesCannotChange)
{
    auto identity = [&] { return Rec().IdentityOf(Rec().Calls().back().data_offset); };
    Draw(0, 8);
    const auto first = identity();
    ASSERT_TRUE(first.held);
    EXPECT_EQ(first.to - first.from, 8 * kStride);
    // Drawn again unchanged, after a read-only look: the same identity.
    void* p = nullptr;
    ASSERT_EQ(vb_->Lock(0, 16, &p, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(vb_->Unlock(), D3D_OK);
    Draw(0, 8);
    EXPECT_EQ(identity(), first);
    // A write elsewhere in the buffer: the same bytes, another generation.
    Write(kLength - 16, 16, 0, 0x40);
    Draw(0, 8);
    const auto rewritten = identity();
    ASSERT_TRUE(rewritten.held);
    EXPECT_NE(rewritten.generation, first.generation);
    // A capture copied into the log has none either.
    Draw(0, 8);
    const uint32_t offset = Rec().Calls().back().data_offset;
    Write(0, 16, 0, 0x50);
    EXPECT_FALSE(Rec().IdentityOf(offset).held);
    ExpectCapturesAsDrawn();
}

} // namespace
