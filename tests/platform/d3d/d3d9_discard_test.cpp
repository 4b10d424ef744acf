// What a caller sees of a dynamic buffer after a discarding lock: every byte
// not written since holds the poison, wherever it is looked at (a later
// lock of another range, a draw, the stand-in's view), however the locks
// before cut the buffer up.
#include "dynamic_buffer_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class DiscardTest : public DynamicBufferTest {
  protected:
    static constexpr uint8_t kPoison = 0xCD;
    void SetUp() override
    {
        DynamicBufferTest::SetUp();
        model_.assign(kLength, 0);
    }

    // Locks [offset, offset + size) (size 0: to the end), checks that the
    // caller sees what the model holds there, writes value over
    // [offset + from, offset + to) of it and unlocks.
    void LockAndWrite(UINT offset, UINT size, DWORD flags, UINT from, UINT to, uint8_t value)
    {
        if (flags & D3DLOCK_DISCARD)
            model_.assign(kLength, kPoison);
        void* p = nullptr;
        ASSERT_EQ(vb_->Lock(offset, size, &p, flags), D3D_OK);
        const UINT n = size == 0 ? kLength - offset : size;
        const auto* bytes = static_cast<const uint8_t*>(p);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n),
                  std::vector<uint8_t>(model_.begin() + offset, model_.begin() + offset + n))
            << "lock of " << n << " bytes at " << offset;
        if (!(flags & D3DLOCK_READONLY)) {
            std::memset(static_cast<uint8_t*>(p) + from, value, to - from);
            std::memset(model_.data() + offset + from, value, to - from);
        }
        ASSERT_EQ(vb_->Unlock(), D3D_OK);
    }
    // Draws vertices [first, first + count) as points; the draw's copy of
    // them must be what the model holds.
    void DrawAndCompare(UINT first, UINT count)
    {
        auto& rec = dev_->Standin();
        ASSERT_EQ(dev_->DrawPrimitive(D3DPT_POINTLIST, first, count), D3D_OK);
        const d3d_standin::CallRecord& r = rec.Calls().back();
        ASSERT_EQ(r.data_size, count * kStride);
        const uint8_t* bytes = rec.Data(r.data_offset);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + r.data_size),
                  std::vector<uint8_t>(model_.begin() + first * kStride,
                                       model_.begin() + (first + count) * kStride))
            << "draw of " << count << " vertices from " << first;
    }

    D3DBufferBytes model_;
};

TEST_F(DiscardTest, BytesNotWrittenSinceADiscardHoldThePoisonWhereverTheyAreRead)
{
    LockAndWrite(0, 0, 0, 0, kLength, 0x11);
    // A discard of the first 96 bytes: the rest of the buffer is undefined
    // too.
    LockAndWrite(0, 96, D3DLOCK_DISCARD, 0, 32, 0x22);
    LockAndWrite(192, 96, D3DLOCK_NOOVERWRITE, 0, 48, 0x33);
    // A lock that spans written, poisoned and untouched ranges.
    LockAndWrite(16, 400, D3DLOCK_READONLY, 0, 0, 0);
    // Ranges that touch one another, then one that ends where another
    // starts.
    LockAndWrite(480, 48, D3DLOCK_NOOVERWRITE, 0, 48, 0x44);
    LockAndWrite(528, 48, D3DLOCK_NOOVERWRITE, 0, 24, 0x55);
    LockAndWrite(432, 48, D3DLOCK_NOOVERWRITE, 8, 40, 0x66);
    DrawAndCompare(30, 30);
    DrawAndCompare(0, kVertices);
    EXPECT_EQ(vb_->Bytes(), model_);
    // After a second discard the bytes of the first are gone as well.
    LockAndWrite(600, 0, D3DLOCK_DISCARD, 0, 12, 0x77);
    DrawAndCompare(0, kVertices);
    EXPECT_EQ(vb_->Bytes(), model_);
    EXPECT_TRUE(dev_->Standin().Errors().empty());
}

TEST_F(DiscardTest, SeededLocksAndDrawsSeeWhatWasWritten)
{
    // Locks of every kind at vertex-aligned and odd offsets, writes of parts
    // of them and draws of ranges, checked against what was written.
    std::mt19937 random(7);
    const auto below = [&](uint32_t n) { return static_cast<UINT>(random() % n); };
    for (int step = 0; step < 400; ++step) {
        const UINT kind = below(10);
        if (kind < 7) {
            constexpr DWORD kFlags[] = {0, D3DLOCK_NOOVERWRITE, D3DLOCK_READONLY, D3DLOCK_DISCARD};
            const DWORD flags = kFlags[kind % 4];
            const UINT offset = below(kLength);
            const UINT size = below(4) == 0 ? 0 : 1 + below(kLength - offset);
            const UINT n = size == 0 ? kLength - offset : size;
            const UINT from = below(n);
            const UINT to = from + below(n - from + 1);
            if (flags == D3DLOCK_NOOVERWRITE)
                NextFrame();
            LockAndWrite(offset, size, flags, from, to, static_cast<uint8_t>(step));
        } else {
            const UINT first = below(kVertices);
            DrawAndCompare(first, 1 + below(kVertices - first));
        }
        if (HasFailure())
            FAIL() << "at step " << step;
    }
    EXPECT_EQ(vb_->Bytes(), model_);
}

TEST_F(DiscardTest, AnIndexedDrawReadsPoisonedIndicesAsTheyAre)
{
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &ib, nullptr),
              D3D_OK);
    dev_->SetIndices(ib);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0, 24);
    ib->Unlock();
    // Three indices written after the discard; the next three never were.
    ASSERT_EQ(ib->Lock(0, 6, &p, D3DLOCK_DISCARD), D3D_OK);
    const uint16_t written[3] = {0, 1, 2};
    std::memcpy(p, written, sizeof written);
    ib->Unlock();
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->Standin().Errors().size(), 1u);
    EXPECT_NE(dev_->Standin().Errors()[0].text.find("index 52685 (at 3)"), std::string::npos)
        << dev_->Standin().Errors()[0].text;
    EXPECT_EQ(ib->Bytes()[6], kPoison);
    EXPECT_EQ(ib->Bytes()[23], kPoison);
    dev_->SetIndices(nullptr);
    ib->Release();
}

} // namespace
