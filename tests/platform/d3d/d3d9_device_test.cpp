/*
 * Exercises the Direct3D 9 device made by d3d_standin::CreateDevice through gtest: buffer and
 * texture locks, resource creation limits, draw validation, the call log with its captured copies
 * and digests, state round trips, injected failures, object lifetimes, device loss and back-buffer
 * copies. Every test runs on DeviceTest. Its SetUp notes the live-object total and creates the
 * device. Its TearDown releases the device and requires the total to be back where it began, so a
 * test must release everything it creates. A broken rule shows up twice: as the HRESULT of the
 * call and as text in Standin().Errors(), which Errors() joins for substring checks. Recorded
 * calls are split into frames at each Present and decoded per call by the Args::Of readers.
 */
#include "d3d9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using d3d_standin::Call;
using d3d_standin::Kind;

namespace {

constexpr DWORD kMeshFvf = 0x2D2; // position, normal, diffuse, specular, two uv sets
// Must equal the vertex size of kMeshFvf: StatesRoundTripAsRawWords asserts D3DFvfVertexSize gives
// 48 for it, and a draw whose stream stride differs from the format's size is refused (see
// StrideDiffersFromFormat).
constexpr UINT kMeshStride = 48;

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Taken before the device exists, so TearDown's comparison also covers the device itself
        // and every buffer, texture and surface the test made.
        live_before_ = d3d_standin::LiveTotal();
        ASSERT_EQ(d3d_standin::CreateDevice(config_, &dev_), D3D_OK);
    }
    void TearDown() override
    {
        if (dev_) {
            // The device must drop to zero here; a test that holds an extra device reference fails
            // this check.
            EXPECT_EQ(dev_->Release(), 0u);
        }
        // A leaked object from the test body leaves the total above live_before_ and fails here,
        // after the test's own checks.
        EXPECT_EQ(d3d_standin::LiveTotal(), live_before_);
    }
    std::string Errors() const
    {
        // Each recorded error becomes "CallName: text" on its own line; an empty result means the
        // device recorded no error since the last ClearErrors.
        std::string all;
        for (const auto& e : dev_->Standin().Errors())
            all += std::string(d3d_standin::CallName(e.call)) + ": " + e.text + "\n";
        return all;
    }
    // A managed mesh of n vertices and the indices given.
    void MakeMesh(UINT vertices, const std::vector<uint16_t>& indices)
    {
        // A failed ASSERT inside this void helper returns from the helper only, so the calling
        // test keeps running with whatever was created.
        ASSERT_EQ(dev_->CreateVertexBuffer(vertices * kMeshStride, D3DUSAGE_WRITEONLY, kMeshFvf,
                                           D3DPOOL_MANAGED, &vb_, nullptr),
                  D3D_OK);
        ASSERT_EQ(dev_->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), D3DUSAGE_WRITEONLY,
                                          D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib_, nullptr),
                  D3D_OK);
        void* p = nullptr;
        ASSERT_EQ(vb_->Lock(0, 0, &p, 0), D3D_OK);
        // Byte i holds the low eight bits of i, so each byte is distinguishable. For 3 vertices
        // (144 bytes), byte 5 reads 5, which InjectedFailureChangesNothing relies on.
        for (UINT i = 0; i < vertices * kMeshStride; ++i)
            static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(i);
        vb_->Unlock();
        ASSERT_EQ(ib_->Lock(0, 0, &p, 0), D3D_OK);
        // Two bytes per index to match D3DFMT_INDEX16; six indices make the 12-byte buffer the
        // draw error texts quote.
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib_->Unlock();
        // Binds format, stream 0 with the 48-byte stride, and the index buffer, so a test can draw
        // straight away.
        dev_->SetFVF(kMeshFvf);
        dev_->SetStreamSource(0, vb_, 0, kMeshStride);
        dev_->SetIndices(ib_);
    }
    // Tests call this themselves before TearDown; nulling the members keeps a second call from
    // releasing twice.
    void ReleaseMesh()
    {
        if (vb_)
            vb_->Release();
        if (ib_)
            ib_->Release();
        vb_ = nullptr;
        ib_ = nullptr;
    }

    // Left default-constructed; GetDeviceCaps is checked against its MaxAnisotropy, MaxTextureSize
    // and ShaderModel.
    d3d_standin::DeviceConfig config_;
    IDirect3DDevice9* dev_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    int live_before_ = 0;
};

// --- Locks -----------------------------------------------------------------

struct LockCase {
    const char* name;
    D3DPOOL pool;
    DWORD usage;
    DWORD flags;
    UINT offset;
    UINT size;
    // The HRESULT Lock must return for this row.
    HRESULT result;
    long pointer_offset; // -1: null pointer
    const char* error;   // part of the recorded error, "" for none
};

// Joins the fixture with a LockCase parameter so each row gets a fresh device and the leak check.
class LockTable : public DeviceTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTable, VertexBufferLock)
{
    const LockCase& c = GetParam();
    // Ten 48-byte vertices. Offset 432 plus 48 ends exactly at 480; 432 plus 49 is one byte past.
    // Offset 480 with size 0 leaves nothing to lock. 48 plus 0xFFFFFFF0 wraps in 32 bits to 32,
    // which is under 480, so the bound check must not rely on the wrapped sum.
    constexpr UINT kLength = 480;
    ASSERT_EQ(dev_->CreateVertexBuffer(kLength, c.usage, kMeshFvf, c.pool, &vb_, nullptr), D3D_OK);
    // A successful lock must hand back a pointer into this same storage at the requested offset,
    // so the address is taken before locking.
    const uint8_t* base = vb_->Bytes().data();
    // Seeded non-null so a failing Lock that left the pointer alone would fail the null check.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(vb_->Lock(c.offset, c.size, &p, c.flags), c.result);
    // A refused lock must also leave the buffer unlocked; a granted one is unlocked here so
    // ReleaseMesh meets an unlocked buffer.
    if (c.pointer_offset < 0) {
        EXPECT_EQ(p, nullptr);
        EXPECT_FALSE(vb_->Locked());
    } else {
        EXPECT_EQ(static_cast<uint8_t*>(p), base + c.pointer_offset);
        EXPECT_EQ(vb_->Unlock(), D3D_OK);
    }
    // Rows with no expected text require that no error at all was recorded.
    if (*c.error) {
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
    } else {
        EXPECT_EQ(Errors(), "");
    }
    ReleaseMesh();
}

// The name lambda turns each row's name into the test's suffix, so a failure names the broken
// rule.
INSTANTIATE_TEST_SUITE_P(
    Rules, LockTable,
    ::testing::Values(
        LockCase{"WholeBufferWithSizeZero", D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY, 0, 0, 0, D3D_OK, 0, ""},
        LockCase{"OffsetWithSizeZeroRunsToTheEnd", D3DPOOL_MANAGED, 0, 0, 96, 0, D3D_OK, 96, ""},
        LockCase{"ExactTail", D3DPOOL_MANAGED, 0, D3DLOCK_NOSYSLOCK, 432, 48, D3D_OK, 432, ""},
        LockCase{"DiscardOnDynamicDefault", D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                 D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, 0, 0, D3D_OK, 0, ""},
        LockCase{"DiscardWithoutDynamic", D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY,
                 D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, 0, 0, D3DERR_INVALIDCALL, -1,
                 "without D3DUSAGE_DYNAMIC"},
        LockCase{"OneBytePastTheEnd", D3DPOOL_MANAGED, 0, 0, 432, 49, D3DERR_INVALIDCALL, -1, "past the end"},
        LockCase{"OffsetAtTheEnd", D3DPOOL_MANAGED, 0, 0, 480, 0, D3DERR_INVALIDCALL, -1, "past the end"},
        LockCase{"SizeWrapsAround", D3DPOOL_MANAGED, 0, 0, 48, 0xFFFFFFF0u, D3DERR_INVALIDCALL, -1,
                 "past the end"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceTest, NewBuffersReadZeroEverywhere)
{
    // A buffer made where a released one was written reads zero too: whole,
    // by range, through a read-only lock and in a draw's capture.
    constexpr UINT kVertices = 3000;
    // Round 0 checks fresh storage; round 1 checks buffers created after the previous round's were
    // filled with 0xAB and 0xCD and released.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(dev_->CreateVertexBuffer(kVertices * kMeshStride, D3DUSAGE_WRITEONLY, kMeshFvf,
                                           D3DPOOL_MANAGED, &vb_, nullptr),
                  D3D_OK);
        ASSERT_EQ(
            dev_->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib_, nullptr),
            D3D_OK);
        const auto& bytes = vb_->Bytes();
        // 3000 vertices of 48 bytes give 144000 bytes.
        ASSERT_EQ(bytes.size(), kVertices * kMeshStride);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << round;
        EXPECT_TRUE(std::all_of(ib_->Bytes().begin(), ib_->Bytes().end(), [](uint8_t b) { return b == 0; }));
        // Checks the 100 bytes starting at offset 100.
        const uint8_t* range = vb_->Read(100, 200);
        EXPECT_TRUE(std::all_of(range, range + 100, [](uint8_t b) { return b == 0; }));
        void* p = nullptr;
        // A read-only lock of the second vertex (offset 48, size 48).
        ASSERT_EQ(vb_->Lock(kMeshStride, kMeshStride, &p, D3DLOCK_READONLY), D3D_OK);
        const auto* locked = static_cast<const uint8_t*>(p);
        EXPECT_TRUE(std::all_of(locked, locked + kMeshStride, [](uint8_t b) { return b == 0; }));
        vb_->Unlock();

        // With capture on, the draw record keeps a copy of the vertex bytes it read; that copy
        // must read zero too.
        dev_->Standin().SetCapture(true);
        dev_->SetFVF(kMeshFvf);
        dev_->SetStreamSource(0, vb_, 0, kMeshStride);
        dev_->SetIndices(ib_);
        dev_->BeginScene();
        // The 12-byte index buffer holds six zero indices, so both triangles name vertex 0, inside
        // the declared range 0 to 3.
        ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);
        const auto& rec = dev_->Standin();
        const d3d_standin::CallRecord* draw = nullptr;
        // Present has just closed a frame, so FrameCount() - 1 is that frame; the last matching
        // draw record in it is kept.
        for (auto* r = rec.FrameBegin(rec.FrameCount() - 1); r != rec.FrameEnd(rec.FrameCount() - 1); ++r)
            if (r->call == Call::DrawIndexedPrimitive)
                draw = r;
        ASSERT_NE(draw, nullptr);
        // Captured bytes cover the declared vertex range: 4 vertices times 48 is 192.
        ASSERT_EQ(draw->data_size, 4 * kMeshStride);
        const uint8_t* captured = rec.Data(draw->data_offset);
        EXPECT_TRUE(std::all_of(captured, captured + draw->data_size, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(Errors(), "");

        // Every byte written before the release, for the next round's buffers.
        ASSERT_EQ(vb_->Lock(0, 0, &p, 0), D3D_OK);
        std::memset(p, 0xAB, kVertices * kMeshStride);
        vb_->Unlock();
        ASSERT_EQ(ib_->Lock(0, 0, &p, 0), D3D_OK);
        std::memset(p, 0xCD, 12);
        ib_->Unlock();
        ReleaseMesh();
    }
}
// The second Lock is refused and nulls its pointer, while the first lock stays in force; after one
// Unlock, a second Unlock is refused. Both refusals leave their text in Errors().
TEST_F(DeviceTest, LockingALockedBufferIsRefusedAndTheFirstLockStays)
{
    MakeMesh(3, {0, 1, 2});
    void* first = nullptr;
    void* second = reinterpret_cast<void*>(1);
    ASSERT_EQ(vb_->Lock(0, 0, &first, 0), D3D_OK);
    EXPECT_EQ(vb_->Lock(0, 0, &second, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(vb_->Locked());
    EXPECT_EQ(vb_->Unlock(), D3D_OK);
    EXPECT_EQ(vb_->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_NE(Errors().find("already locked"), std::string::npos);
    EXPECT_NE(Errors().find("not locked"), std::string::npos);
    ReleaseMesh();
}

TEST_F(DeviceTest, DiscardLockHandsOutPoisonedStorage)
{
    // Discard needs dynamic usage, which the default pool permits here.
    ASSERT_EQ(dev_->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &ib_, nullptr),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(ib_->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0x11, 64);
    ib_->Unlock();
    // A discard lock does not show the 0x11 written before; every one of the 64 bytes reads 0xCD.
    ASSERT_EQ(ib_->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 64),
              std::vector<uint8_t>(64, 0xCD));
    ib_->Unlock();
    // Without discard the contents stay.
    ASSERT_EQ(ib_->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    // The 0xCD left by the discard is still there, so only a discard replaces the contents.
    EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0xCD);
    ib_->Unlock();
    EXPECT_EQ(Errors(), "");
    ReleaseMesh();
}

TEST_F(DeviceTest, TextureLockRectGivesPitchAndRectangle)
{
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        INT_PTR pitch;
    };
    // Pitch is bytes per row: 512 pixels at 4 bytes give 2048, 512 at 2 bytes give 1024. For DXT1,
    // 64 pixels make 16 blocks of 8 bytes, 128 bytes per row of 4 by 4 blocks.
    for (const Case c : {Case{D3DFMT_X8R8G8B8, 512, 256, 2048}, Case{D3DFMT_R5G6B5, 512, 512, 1024},
                         Case{D3DFMT_DXT1, 64, 64, 128}}) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev_->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_EQ(desc.Format, c.format);
        D3DLOCKED_RECT whole, part;
        ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
        EXPECT_EQ(whole.Pitch, c.pitch);
        // A DXT1 level of height 64 has 64 / 4 = 16 block rows; the other formats have one row per
        // pixel row.
        std::memset(whole.pBits, 0x5A,
                    static_cast<size_t>(whole.Pitch) * (c.format == D3DFMT_DXT1 ? 16 : c.height));
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        const RECT r{8, 4, 16, 12};
        ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
        // Rectangle {8, 4, 16, 12} starts at column 8, row 4. DXT1: block row 1 and block column 2
        // give 128 + 16 = 144. X8R8G8B8: 4 * 2048 + 8 * 4 = 8224. R5G6B5: 4 * 1024 + 8 * 2 = 4112.
        const INT_PTR offset =
            c.format == D3DFMT_DXT1 ? 1 * c.pitch + 2 * 8 : 4 * c.pitch + 8 * (c.pitch / c.width);
        EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), offset);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        t->Release();
    }
    EXPECT_EQ(Errors(), "");
}

TEST_F(DeviceTest, TextureLockRules)
{
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    // Levels 0 asks for the full chain: 64x32, 32x16, 16x8, 8x4, 4x2, 2x1, 1x1 is 7 levels, so
    // level 7 is one past the last.
    EXPECT_EQ(managed->GetLevelCount(), 7u);
    ASSERT_EQ(dev_->CreateTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    // Right edge 65 passes the 64-pixel width of level 0 by one.
    const RECT outside{0, 0, 65, 1};
    struct Case {
        IDirect3DTexture9* tex;
        UINT level;
        const RECT* rect;
        DWORD flags;
        const char* error;
    } cases[] = {
        {managed, 7, nullptr, 0, "level 7 of a texture with 7 levels"},
        {managed, 0, &outside, 0, "outside a 64x32 level"},
        {managed, 0, nullptr, D3DLOCK_DISCARD, "without D3DUSAGE_DYNAMIC"},
        {target, 0, nullptr, 0, "default-pool texture"},
    };
    for (const auto& c : cases) {
        // Cleared per case so the find below can only match this case's own error.
        dev_->Standin().ClearErrors();
        // Seeded non-null so a refused LockRect that left pBits alone is caught.
        lr.pBits = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.tex->LockRect(c.level, &lr, c.rect, c.flags), D3DERR_INVALIDCALL) << c.error;
        EXPECT_EQ(lr.pBits, nullptr);
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
    }
    dev_->Standin().ClearErrors();
    ASSERT_EQ(managed->LockRect(6, &lr, nullptr, 0), D3D_OK);
    // Level 6 is 1 pixel wide at 4 bytes per pixel.
    EXPECT_EQ(lr.Pitch, 4); // the 1 x 1 level
    EXPECT_EQ(managed->LockRect(6, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(managed->UnlockRect(6), D3D_OK);
    EXPECT_NE(Errors().find("already locked"), std::string::npos);
    managed->Release();
    target->Release();
}

TEST_F(DeviceTest, ZeroSizedResourcesAreRefused)
{
    // Each output pointer is seeded non-null; every refused creation must null it and create no
    // object.
    IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    IDirect3DIndexBuffer9* ib = reinterpret_cast<IDirect3DIndexBuffer9*>(1);
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
    IDirect3DCubeTexture9* cube = reinterpret_cast<IDirect3DCubeTexture9*>(1);
    const int before = d3d_standin::LiveTotal();
    EXPECT_EQ(dev_->CreateVertexBuffer(0, 0, kMeshFvf, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    // 47 bytes cannot hold one whole 48-byte vertex of kMeshFvf.
    EXPECT_EQ(dev_->CreateVertexBuffer(47, 0, kMeshFvf, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateTexture(0, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // An 8x8 chain has only 4 levels (8, 4, 2, 1), so 5 is too many.
    EXPECT_EQ(dev_->CreateTexture(8, 8, 5, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // Refused with the default config_, whose maximum texture size GetDeviceCaps reports as
    // MaxTextureWidth.
    EXPECT_EQ(dev_->CreateTexture(8192, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateCubeTexture(0, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(ib, nullptr);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(d3d_standin::LiveTotal(), before);
}

// --- Draw validation ---------------------------------------------------------

struct DrawCase {
    const char* name;
    const char* error;
};

// Joins the fixture with a DrawCase; the name picks which rule the body breaks.
class DrawTable : public DeviceTest, public ::testing::WithParamInterface<DrawCase> {};

// Each row breaks one rule of an otherwise good indexed draw of two
// triangles over four vertices.
TEST_P(DrawTable, IndexedDrawBreakingOneRule)
{
    const std::string row = GetParam().name;
    // The good draw: 4 vertices (192 bytes), 6 indices (12 bytes), two triangles using vertices 0
    // to 3 only.
    MakeMesh(4, {0, 1, 2, 2, 1, 3});
    INT base = 0;
    UINT min = 0, count = 4, start = 0, prims = 2;
    bool scene = true;
    // Each row changes one thing. count 5 needs 240 of 192 bytes. Base 1 moves the range to
    // vertices 1 to 4, with 4 missing. start 1 reads indices 1 to 6, 14 bytes of 12. count 3
    // declares 0 to 2 while the index at position 5 is 3.
    if (row == "OutsideScene")
        scene = false;
    else if (row == "VerticesBeyondBuffer")
        count = 5;
    else if (row == "BaseVertexBeyondBuffer")
        base = 1;
    else if (row == "IndicesBeyondBuffer")
        start = 1;
    else if (row == "IndexOutsideDeclaredRange")
        count = 3;
    else if (row == "StrideDiffersFromFormat")
        dev_->SetStreamSource(0, vb_, 0, 44);
    else if (row == "VertexBufferLocked") {
        void* p;
        // The lock stays held through the draw and is undone after the checks below.
        vb_->Lock(0, 0, &p, 0);
    } else if (row == "IndexBufferLocked") {
        void* p;
        ib_->Lock(0, 0, &p, 0);
    } else if (row == "NoPrimitives")
        prims = 0;
    else if (row == "NoIndexBuffer")
        dev_->SetIndices(nullptr);
    else if (row == "ReleasedTextureBound") {
        IDirect3DTexture9* t = nullptr;
        // Binding does not add a reference, so this Release destroys the texture while stage 0
        // still names it.
        dev_->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        dev_->SetTexture(0, t);
        t->Release();
    } else if (row == "ReleasedVertexBuffer") {
        // The stream still names the buffer; vb_ is nulled so ReleaseMesh does not release it
        // again.
        vb_->Release();
        vb_ = nullptr;
    }
    if (scene)
        dev_->BeginScene();
    const HRESULT hr = dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, min, count, start, prims);
    if (scene)
        dev_->EndScene();
    // Only the Good row expects success with no errors; every other row expects INVALIDCALL and
    // its own error text.
    if (row == "Good") {
        EXPECT_EQ(hr, D3D_OK);
        EXPECT_EQ(Errors(), "");
    } else {
        EXPECT_EQ(hr, D3DERR_INVALIDCALL);
        EXPECT_NE(Errors().find(GetParam().error), std::string::npos) << Errors();
    }
    if (row == "VertexBufferLocked")
        vb_->Unlock();
    if (row == "IndexBufferLocked")
        ib_->Unlock();
    ReleaseMesh();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DrawTable,
    ::testing::Values(DrawCase{"Good", ""}, DrawCase{"OutsideScene", "outside BeginScene/EndScene"},
                      DrawCase{"VerticesBeyondBuffer", "beyond a buffer of 192 bytes"},
                      DrawCase{"BaseVertexBeyondBuffer", "vertices 1 to 4 beyond"},
                      DrawCase{"IndicesBeyondBuffer", "indices 1 to 6 beyond a buffer of 12 bytes"},
                      DrawCase{"IndexOutsideDeclaredRange", "index 3 (at 5) outside vertices 0 to 2"},
                      DrawCase{"StrideDiffersFromFormat", "stride 44 differs from the vertex format's 48"},
                      DrawCase{"VertexBufferLocked", "locked vertex buffer"},
                      DrawCase{"IndexBufferLocked", "locked index buffer"},
                      DrawCase{"NoPrimitives", "0 primitives"},
                      DrawCase{"NoIndexBuffer", "without an index buffer"},
                      DrawCase{"ReleasedTextureBound", "released object was used (bound texture)"},
                      DrawCase{"ReleasedVertexBuffer", "released object was used (vertex buffer)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceTest, DrawsRecordRangesAndTheBytesTheyRead)
{
    MakeMesh(4, {0, 1, 2, 2, 1, 3});
    dev_->BeginScene();
    // Uncaptured: the record carries a digest but no copies.
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // From here on draws keep copies of what they read.
    dev_->Standin().SetCapture(true);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    dev_->SetFVF(0x144);
    // Four vertices of 7 floats, 28 bytes each, so sizeof quad is 112; drawn from user memory
    // under FVF 0x144.
    const float quad[4][7] = {
        {0, 0, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 0, 1, 0}, {0, 1, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 0, 1, 1}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3D_OK);
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Errors(), "");

    const auto& rec = dev_->Standin();
    // One Present closes exactly one frame, which holds all three draws.
    ASSERT_EQ(rec.FrameCount(), 1u);
    std::vector<const d3d_standin::CallRecord*> draws;
    for (auto* r = rec.FrameBegin(0); r != rec.FrameEnd(0); ++r)
        if (r->call == Call::DrawIndexedPrimitive || r->call == Call::DrawPrimitiveUP)
            draws.push_back(r);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(d3d_standin::DrawIndexedPrimitiveArgs::Of(*draws[0]).vertexCount, 4u);
    EXPECT_EQ(d3d_standin::DrawIndexedPrimitiveArgs::Of(*draws[0]).primitiveCount, 2u);
    // The captured copy is what was read; its digest is the uncaptured one.
    ASSERT_EQ(draws[1]->data_size, 4 * kMeshStride);
    ASSERT_EQ(d3d_standin::IndexCopy::Of(*draws[1]).size, 12u);
    EXPECT_EQ(std::memcmp(rec.Data(draws[1]->data_offset), vb_->Bytes().data(), 4 * kMeshStride), 0);
    EXPECT_EQ(std::memcmp(rec.Data(d3d_standin::IndexCopy::Of(*draws[1]).offset), ib_->Bytes().data(), 12),
              0);
    // The digest is rebuilt from the captured copies and must equal the one the uncaptured draw
    // stored, so both paths hash the same bytes the same way.
    const uint64_t digest = d3d_standin::DrawDigest(
        d3d_standin::Digest(rec.Data(draws[1]->data_offset), 4 * kMeshStride),
        d3d_standin::Digest(rec.Data(d3d_standin::IndexCopy::Of(*draws[1]).offset), 12));
    EXPECT_EQ(draws[0]->digest, digest);
    // Only a captured indexed draw has an index copy: not the uncaptured
    // one (its digest is in the same place), nor a draw of another call.
    for (const size_t at : {size_t{0}, size_t{2}}) {
        EXPECT_EQ(d3d_standin::IndexCopy::Of(*draws[at]).offset, 0u) << at;
        EXPECT_EQ(d3d_standin::IndexCopy::Of(*draws[at]).size, 0u) << at;
    }
    // A DrawPrimitiveUP record copies the caller's vertex memory, all 112 bytes.
    ASSERT_EQ(draws[2]->data_size, sizeof quad);
    EXPECT_EQ(std::memcmp(rec.Data(draws[2]->data_offset), quad, sizeof quad), 0);
    ReleaseMesh();
}

// A captured draw from 32-bit indices copies all four bytes of each index it
// read, as the readers of the record take them.
TEST_F(DeviceTest, ACapturedDrawCopiesWholeThirtyTwoBitIndices)
{
    MakeMesh(4, {0, 1, 2, 2, 1, 3});
    // Six 4-byte indices, 24 bytes, in an order unlike the 16-bit mesh, so a copy taken from the
    // wrong buffer or at 2 bytes each would not compare equal.
    const uint32_t wide[6] = {3, 1, 2, 2, 1, 0};
    IDirect3DIndexBuffer9* ib32 = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(sizeof wide, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib32,
                                      nullptr),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(ib32->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, wide, sizeof wide);
    ib32->Unlock();
    dev_->SetIndices(ib32);
    dev_->Standin().SetCapture(true);
    dev_->BeginScene();
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Errors(), "");
    const auto& rec = dev_->Standin();
    ASSERT_EQ(rec.FrameCount(), 1u);
    const d3d_standin::CallRecord* draw = nullptr;
    for (auto* r = rec.FrameBegin(0); r != rec.FrameEnd(0); ++r)
        if (r->call == Call::DrawIndexedPrimitive)
            draw = r;
    ASSERT_TRUE(draw);
    ASSERT_EQ(d3d_standin::IndexCopy::Of(*draw).size, sizeof wide);
    EXPECT_EQ(std::memcmp(rec.Data(d3d_standin::IndexCopy::Of(*draw).offset), wide, sizeof wide), 0);
    // Unbinds the 32-bit buffer before it is released.
    dev_->SetIndices(nullptr);
    ib32->Release();
    ReleaseMesh();
}

TEST_F(DeviceTest, RecordsReadBackTheirArgumentsByName)
{
    // Every argument differs from the others, so that one read from the
    // wrong place shows.
    MakeMesh(12, {0, 0, 0, 0, 0, 3, 4, 5, 6, 7, 8, 9, 10});
    D3DMATRIX projection{};
    dev_->SetTransform(D3DTS_PROJECTION, &projection);
    dev_->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
    dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 7);
    dev_->BeginScene();
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 3, 8, 5, 2), D3D_OK);
    // Strip from vertex 2 with 3 primitives uses vertices 2 to 6 of the 12.
    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 3), D3D_OK);
    dev_->SetFVF(0x144);
    const float quad[4][7] = {};
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3D_OK);
    dev_->EndScene();
    // Made after EndScene, so this is the last SetStreamSource record and the one read back, with
    // offset 96.
    dev_->SetStreamSource(0, vb_, 96, kMeshStride);
    EXPECT_EQ(Errors(), "");

    const auto& calls = dev_->Standin().Calls();
    // Returns the latest record of a call, or a default CallRecord when there is none, which the
    // Args readers decode as zeros.
    auto last = [&](Call call) {
        const auto at =
            std::find_if(calls.rbegin(), calls.rend(), [&](const auto& r) { return r.call == call; });
        return at == calls.rend() ? d3d_standin::CallRecord{} : *at;
    };
    const auto indexed = d3d_standin::DrawIndexedPrimitiveArgs::Of(last(Call::DrawIndexedPrimitive));
    // Compared as int64_t because baseVertex is a signed INT.
    EXPECT_EQ(std::vector<int64_t>({indexed.type, indexed.baseVertex, indexed.minIndex, indexed.vertexCount,
                                    indexed.startIndex, indexed.primitiveCount}),
              std::vector<int64_t>({D3DPT_TRIANGLELIST, 1, 3, 8, 5, 2}));
    const auto plain = d3d_standin::DrawPrimitiveArgs::Of(last(Call::DrawPrimitive));
    EXPECT_EQ(std::vector<uint32_t>({plain.type, plain.startVertex, plain.primitiveCount}),
              std::vector<uint32_t>({D3DPT_TRIANGLESTRIP, 2, 3}));
    const auto user = d3d_standin::DrawPrimitiveUPArgs::Of(last(Call::DrawPrimitiveUP));
    EXPECT_EQ(std::vector<uint32_t>({user.type, user.primitiveCount, user.stride}),
              std::vector<uint32_t>({D3DPT_TRIANGLESTRIP, 2, 28}));
    const auto stream = d3d_standin::SetStreamSourceArgs::Of(last(Call::SetStreamSource));
    EXPECT_EQ(std::vector<uint32_t>({stream.stream, stream.offset, stream.stride}),
              std::vector<uint32_t>({0, 96, kMeshStride}));
    EXPECT_EQ(d3d_standin::SetTransformArgs::Of(last(Call::SetTransform)).state,
              static_cast<uint32_t>(D3DTS_PROJECTION));
    EXPECT_EQ(d3d_standin::SetFVFArgs::Of(last(Call::SetFVF)).fvf, 0x144u);
    const auto state = d3d_standin::SetRenderStateArgs::Of(last(Call::SetRenderState));
    EXPECT_EQ(state.state, static_cast<uint32_t>(D3DRS_FOGCOLOR));
    EXPECT_EQ(state.value, 0x123456u);
    const auto clear = d3d_standin::ClearArgs::Of(last(Call::Clear));
    EXPECT_EQ(std::vector<uint32_t>({clear.rectCount, clear.flags, clear.colour, clear.stencil}),
              std::vector<uint32_t>({0, D3DCLEAR_ZBUFFER, 0xFF102030, 7}));
    EXPECT_EQ(clear.z, 0.25f);
    ReleaseMesh();
}

// Every reading of a record of another call is all zeros, whatever the
// record holds.
TEST(DeviceRecords, ARecordOfAnotherCallReadsAsZeros)
{
    d3d_standin::CallRecord other;
    other.call = Call::Present;
    other.a = 1, other.b = 2, other.c = 3, other.d = 4, other.e = 5, other.f = 6;
    auto zeros = [](const auto& args) {
        using Args = std::decay_t<decltype(args)>;
        // Value-initialised Args is the all-zero reading each decoded struct must equal byte for
        // byte.
        const Args none{};
        return std::memcmp(&args, &none, sizeof(Args)) == 0;
    };
    EXPECT_TRUE(zeros(d3d_standin::DrawIndexedPrimitiveArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::DrawPrimitiveArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::DrawPrimitiveUPArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::SetStreamSourceArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::SetTransformArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::SetFVFArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::SetRenderStateArgs::Of(other)));
    EXPECT_TRUE(zeros(d3d_standin::ClearArgs::Of(other)));
}

TEST_F(DeviceTest, DigestFollowsTheBufferContents)
{
    MakeMesh(4, {0, 1, 2, 2, 1, 3});
    // Returns the digest of the second-to-last record, which is the draw, since EndScene was
    // recorded after it.
    auto draw = [&] {
        dev_->BeginScene();
        EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        dev_->EndScene();
        return dev_->Standin().Calls()[dev_->Standin().Calls().size() - 2].digest;
    };
    const uint64_t first = draw();
    // The digest is computed from the bytes at each draw; unchanged contents give the same value.
    EXPECT_EQ(draw(), first);
    void* p = nullptr;
    // A read-only lock changes nothing; a write does.
    vb_->Lock(0, 0, &p, D3DLOCK_READONLY);
    vb_->Unlock();
    EXPECT_EQ(draw(), first);
    // Flips one bit of byte 100, inside vertex 2 (bytes 96 to 143), which the draw reads.
    vb_->Lock(100, 1, &p, 0);
    *static_cast<uint8_t*>(p) ^= 1;
    vb_->Unlock();
    const uint64_t second = draw();
    EXPECT_NE(second, first);
    ib_->Lock(0, 0, &p, 0);
    // Position 5 held 3; 0 still lies in vertices 0 to 3, so the draw succeeds, but the index
    // bytes and the digest change.
    static_cast<uint16_t*>(p)[5] = 0; // still inside the range, other bytes
    ib_->Unlock();
    EXPECT_NE(draw(), second);
    // An index moved outside the declared range is caught after the change.
    ib_->Lock(0, 0, &p, 0);
    // 4 is past the declared range 0 to 3, so the draw is now refused even though it was valid
    // when the buffer was made.
    static_cast<uint16_t*>(p)[5] = 4;
    ib_->Unlock();
    dev_->BeginScene();
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    dev_->EndScene();
    EXPECT_NE(Errors().find("index 4 (at 5) outside vertices 0 to 3"), std::string::npos) << Errors();
    ReleaseMesh();
}

// --- State -------------------------------------------------------------------

TEST_F(DeviceTest, StatesRoundTripAsRawWords)
{
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {D3DRS_FOGSTART, std::bit_cast<DWORD>(50.0f)},
        {D3DRS_FOGEND, std::bit_cast<DWORD>(180.0f)},
        {D3DRS_FOGDENSITY, std::bit_cast<DWORD>(0.0f)},
        {D3DRS_FOGCOLOR, 0xFF336699},
        {D3DRS_AMBIENT, 0xFF7F7F7F},
        {D3DRS_CULLMODE, D3DCULL_NONE},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(dev_->SetRenderState(c.state, c.value), D3D_OK);
        DWORD v = 0;
        ASSERT_EQ(dev_->GetRenderState(c.state, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << c.state;
    }
    DWORD v = 0;
    dev_->GetRenderState(D3DRS_FOGSTART, &v);
    // The word stored for FOGSTART is the bit pattern of the 50.0f set above, returned unchanged.
    EXPECT_EQ(v, 0x42480000u);
    // Pins the numeric value of the enum, so a record decoded by number names the right state.
    EXPECT_EQ(D3DRS_FOGCOLOR, 34u);

    dev_->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev_->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 8);
    dev_->GetTextureStageState(2, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(v, D3DTOP_DISABLE);
    dev_->GetSamplerState(1, D3DSAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 8u);

    D3DMATRIX view{};
    view._11 = 2;
    view._43 = 14.5f;
    dev_->SetTransform(D3DTS_VIEW, &view);
    D3DMATRIX back{};
    dev_->GetTransform(D3DTS_VIEW, &back);
    EXPECT_EQ(std::memcmp(&back, &view, sizeof view), 0);
    // The log keeps its own copy of the matrix.
    const auto& logged = dev_->Standin().Calls().back();
    ASSERT_EQ(logged.call, Call::SetTransform);
    view._11 = 3;
    back = dev_->Standin().DataAs<D3DMATRIX>(logged);
    EXPECT_EQ(back._11, 2.0f);
    EXPECT_EQ(back._43, 14.5f);

    D3DLIGHT9 light;
    light.Type = D3DLIGHT_POINT;
    light.Range = 30;
    dev_->SetLight(3, &light);
    // Light 4 is enabled without SetLight, so it can be turned off yet GetLight for it is not
    // checked; light 5 was never set and is refused.
    dev_->LightEnable(3, TRUE);
    dev_->LightEnable(4, FALSE);
    D3DLIGHT9 got;
    BOOL on = FALSE;
    ASSERT_EQ(dev_->GetLight(3, &got), D3D_OK);
    EXPECT_EQ(got.Range, 30.0f);
    dev_->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    dev_->GetLightEnable(4, &on);
    EXPECT_FALSE(on);
    EXPECT_EQ(dev_->GetLight(5, &got), D3DERR_INVALIDCALL);

    D3DMATERIAL9 mat;
    mat.Power = 10;
    mat.Specular = {0.3f, 0.3f, 0.3f, 1};
    dev_->SetMaterial(&mat);
    D3DMATERIAL9 mat_back;
    dev_->GetMaterial(&mat_back);
    EXPECT_EQ(std::memcmp(&mat, &mat_back, sizeof mat), 0);

    dev_->SetFVF(0x144);
    dev_->GetFVF(&v);
    EXPECT_EQ(v, 0x144u);
    EXPECT_EQ(D3DFvfVertexSize(0x144), 28u);
    // kMeshFvf's size, which kMeshStride must equal.
    EXPECT_EQ(D3DFvfVertexSize(0x2D2), 48u);

    D3DVIEWPORT9 vp{10, 20, 300, 200, 0, 1};
    ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
    D3DVIEWPORT9 vp_back;
    dev_->GetViewport(&vp_back);
    EXPECT_EQ(vp_back, vp);
    // One pixel wider than the 640 by 480 back buffer that GetBackBuffer's surface reports.
    D3DVIEWPORT9 too_wide{0, 0, 641, 480, 0, 1};
    EXPECT_EQ(dev_->SetViewport(&too_wide), D3DERR_INVALIDCALL);

    D3DCAPS9 caps;
    dev_->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.MaxAnisotropy, config_.MaxAnisotropy);
    EXPECT_EQ(caps.MaxTextureWidth, config_.MaxTextureSize);
    EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), config_.ShaderModel);
}

// --- Failure injection -------------------------------------------------------

// The log's copies stay readable as the log grows past any room it had, and
// after the log is dropped a new one starts from nothing.
TEST_F(DeviceTest, LoggedCopiesSurviveTheLogGrowing)
{
    auto& rec = dev_->Standin();
    rec.ClearLog();
    // Each round writes 300 matrices and reads every logged copy back after all are written, so a
    // copy moved or lost as the log grew shows up; round 1 follows a ClearLog.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const size_t first = rec.Calls().size();
        for (int i = 0; i < 300; ++i) { // 300 matrices: several times the first room
            D3DMATRIX m{};
            // _11 carries the index and _44 the round, so each copy identifies where it came from.
            m._11 = static_cast<float>(i);
            m._44 = static_cast<float>(round);
            dev_->SetTransform(D3DTS_WORLD, &m);
        }
        ASSERT_EQ(rec.Calls().size(), first + 300);
        for (int i = 0; i < 300; ++i) {
            // Counted from first, the log's size when the round began, rather than from zero.
            const auto m = rec.DataAs<D3DMATRIX>(rec.Calls()[first + static_cast<size_t>(i)]);
            ASSERT_EQ(m._11, static_cast<float>(i));
            ASSERT_EQ(m._44, static_cast<float>(round));
        }
        rec.ClearLog();
    }
}

TEST_F(DeviceTest, InjectedFailureChangesNothing)
{
    auto& rec = dev_->Standin();
    const int live = d3d_standin::LiveTotal();
    struct Case {
        Call call;
        HRESULT hr;
    } cases[] = {{Call::CreateVertexBuffer, E_OUTOFMEMORY},
                 {Call::CreateIndexBuffer, D3DERR_OUTOFVIDEOMEMORY},
                 {Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY},
                 {Call::CreateCubeTexture, E_FAIL}};
    for (const auto& c : cases) {
        // Arms the next call of this kind to fail with the given HRESULT; the call must return it,
        // null its output and create nothing.
        rec.FailCall(c.call, 1, c.hr);
        void* out = reinterpret_cast<void*>(1);
        HRESULT hr = D3D_OK;
        switch (c.call) {
        case Call::CreateVertexBuffer:
            // FVF 0 with 96 bytes is accepted here; only the injected failure refuses it.
            hr = dev_->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED,
                                          reinterpret_cast<IDirect3DVertexBuffer9**>(&out), nullptr);
            break;
        case Call::CreateIndexBuffer:
            hr = dev_->CreateIndexBuffer(96, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         reinterpret_cast<IDirect3DIndexBuffer9**>(&out), nullptr);
            break;
        case Call::CreateTexture:
            hr = dev_->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                     reinterpret_cast<IDirect3DTexture9**>(&out), nullptr);
            break;
        default:
            hr = dev_->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                         reinterpret_cast<IDirect3DCubeTexture9**>(&out), nullptr);
            break;
        }
        EXPECT_EQ(hr, c.hr) << d3d_standin::CallName(c.call);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(d3d_standin::LiveTotal(), live);
    }

    // The third SetRenderState fails; the first two and the fourth apply.
    rec.FailCall(Call::SetRenderState, 3, E_FAIL);
    DWORD v = 0;
    for (DWORD i = 1; i <= 4; ++i)
        EXPECT_EQ(dev_->SetRenderState(D3DRS_AMBIENT, i), i == 3 ? E_FAIL : D3D_OK);
    dev_->GetRenderState(D3DRS_AMBIENT, &v);
    EXPECT_EQ(v, 4u);
    // A count of 1 fails the very next call, so the value 9 is never applied and 4 stays.
    rec.FailCall(Call::SetRenderState, 1, E_FAIL);
    dev_->SetRenderState(D3DRS_AMBIENT, 9);
    dev_->GetRenderState(D3DRS_AMBIENT, &v);
    EXPECT_EQ(v, 4u);

    // A failed lock leaves the buffer unlocked and its bytes as they were.
    MakeMesh(3, {0, 1, 2});
    // An injected failure is not a broken rule: it leaves no error text, as the empty Errors()
    // below shows.
    rec.FailCall(Call::LockVertexBuffer, 1, D3DERR_INVALIDCALL);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(vb_->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(vb_->Locked());
    // MakeMesh wrote byte 5 as 5; it is still 5 after the failed lock.
    EXPECT_EQ(vb_->Bytes()[5], 5);
    EXPECT_EQ(Errors(), "");
    ReleaseMesh();
}

// --- Objects -----------------------------------------------------------------

TEST_F(DeviceTest, CountsAndReleasedObjects)
{
    const int textures = d3d_standin::LiveCount(Kind::Texture);
    IDirect3DTexture9* t = nullptr;
    dev_->CreateTexture(8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t, nullptr);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), textures + 1);
    EXPECT_EQ(t->AddRef(), 2u);
    EXPECT_EQ(t->Release(), 1u);
    // Binding is weak; reading back adds a reference.
    dev_->SetTexture(0, t);
    EXPECT_EQ(t->RefCount(), 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    dev_->GetTexture(0, &bound);
    EXPECT_EQ(bound, t);
    EXPECT_EQ(t->Release(), 1u);
    // The last reference goes; the live texture count returns to where it started.
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), textures);
    EXPECT_EQ(Errors(), "");
    // Using the released texture is reported, not undefined.
    D3DLOCKED_RECT lr;
    // The lock, the extra Release and the SetTexture on stage 1 each record an error, 3 in all.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(dev_->SetTexture(1, t), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Standin().Errors().size(), 3u);
    // Stage 0 still names the released texture; this unbinds it.
    dev_->SetTexture(0, nullptr);
}

// A long session releases far more objects than the device keeps shells of:
// the kept shells stay bounded, and a use of any object released within the
// kept window is still reported.
TEST_F(DeviceTest, ReleasedShellsStayBoundedAndUsesAreStillCaught)
{
    constexpr size_t kReleases = 10000;
    // More releases than kept shells, so the device has to drop old shells.
    static_assert(kReleases > IDirect3DDevice9::kKeptShells);
    const size_t window = IDirect3DDevice9::kKeptShells;
    IDirect3DVertexBuffer9* oldestKept = nullptr;
    IDirect3DVertexBuffer9* lastVb = nullptr;
    IDirect3DIndexBuffer9* lastIb = nullptr;
    IDirect3DTexture9* lastTexture = nullptr;
    for (size_t i = 0; i < kReleases; ++i) {
        switch (i % 3) {
        case 0: {
            IDirect3DVertexBuffer9* vb = nullptr;
            ASSERT_EQ(dev_->CreateVertexBuffer(4 * kMeshStride, 0, kMeshFvf, D3DPOOL_MANAGED, &vb, nullptr),
                      D3D_OK);
            ASSERT_EQ(vb->Release(), 0u);
            // The first vertex buffer among the last window releases; each release keeps a shell,
            // so this one is still kept at the end.
            if (!oldestKept && i >= kReleases - window)
                oldestKept = vb; // among the first shells still kept at the end
            lastVb = vb;
            break;
        }
        case 1: {
            IDirect3DIndexBuffer9* ib = nullptr;
            ASSERT_EQ(dev_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
            ASSERT_EQ(ib->Release(), 0u);
            lastIb = ib;
            break;
        }
        default: {
            IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(dev_->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                      D3D_OK);
            ASSERT_EQ(t->Release(), 0u);
            lastTexture = t;
        }
        }
        // Checked after every release, not just at the end, so the bound holds throughout.
        ASSERT_LE(dev_->KeptShells(), window);
    }
    EXPECT_EQ(dev_->KeptShells(), window);
    EXPECT_EQ(Errors(), "");

    ASSERT_NE(oldestKept, nullptr);
    // Seeded non-null; the refused Lock must null it.
    void* p = &p;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(oldestKept->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(lastVb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(lastIb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(lastTexture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->SetStreamSource(0, lastVb, 0, kMeshStride), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->SetTexture(0, lastTexture), D3DERR_INVALIDCALL);
    const auto& errors = dev_->Standin().Errors();
    // Six uses: four locks, SetStreamSource and SetTexture, each reported as use after release.
    ASSERT_EQ(errors.size(), 6u);
    for (const auto& e : errors)
        EXPECT_NE(e.text.find("a released object was used"), std::string::npos) << e.text;
    EXPECT_EQ(dev_->KeptShells(), window);
}

TEST_F(DeviceTest, SetLodAppliesToManagedTexturesOnly)
{
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* dynamic = nullptr;
    dev_->CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    dev_->CreateTexture(16, 16, 0, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr);
    // SetLOD returns the previous LOD. The managed 16x16 chain has 5 levels, so 9 is clamped to
    // the last, level 4.
    EXPECT_EQ(managed->SetLOD(2), 0u);
    EXPECT_EQ(managed->SetLOD(9), 2u);
    EXPECT_EQ(managed->GetLOD(), 4u); // clamped to the last level
    // A dynamic default-pool texture ignores SetLOD and stays at 0.
    EXPECT_EQ(dynamic->SetLOD(2), 0u);
    EXPECT_EQ(dynamic->GetLOD(), 0u);
    managed->Release();
    dynamic->Release();
}

// --- Lost device ---------------------------------------------------------------

TEST_F(DeviceTest, LostDeviceAndReset)
{
    IDirect3DVertexBuffer9* ring = nullptr;
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(4800, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kMeshFvf, D3DPOOL_DEFAULT,
                                       &ring, nullptr),
              D3D_OK);
    ASSERT_EQ(dev_->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetTexture(0, managed);
    // Only ring counts; the managed texture is not in the default pool.
    EXPECT_EQ(dev_->DefaultPoolResources(), 1);

    EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);
    dev_->Standin().LoseDevice();
    // The first query after LoseDevice reports DEVICELOST; Present reports it as well, and the
    // next query reports DEVICENOTRESET.
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    // Refused while ring is alive, and the error quotes how many default-pool resources remain.
    EXPECT_EQ(dev_->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_NE(Errors().find("Reset with 1 default-pool resources alive"), std::string::npos);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    DWORD v = 1;
    dev_->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, 0u); // the failed reset changed nothing

    ring->Release();
    EXPECT_EQ(dev_->DefaultPoolResources(), 0);
    // With no default-pool resource left, Reset succeeds and the device is usable again.
    ASSERT_EQ(dev_->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);
    dev_->GetRenderState(D3DRS_LIGHTING, &v);
    // Reset restores default render states, clears texture bindings and sizes the viewport to pp's
    // 800 by 600 back buffer.
    EXPECT_EQ(v, 1u); // default states are back
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    dev_->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    D3DVIEWPORT9 vp;
    dev_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 800u);
    EXPECT_EQ(vp.Height, 600u);
    // The managed texture lives on and still locks.
    D3DLOCKED_RECT lr;
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    managed->Release();
}

TEST_F(DeviceTest, SceneBracketsAndFrames)
{
    auto& rec = dev_->Standin();
    // EndScene without BeginScene, a nested BeginScene and Present inside a scene are each
    // refused.
    EXPECT_EQ(dev_->EndScene(), D3DERR_INVALIDCALL);
    dev_->BeginScene();
    EXPECT_EQ(dev_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    dev_->EndScene();
    // The errors and log from the refusals are dropped so the frame checks below start clean.
    rec.ClearErrors();
    rec.ClearLog();
    for (int frame = 0; frame < 3; ++frame) {
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev_->BeginScene();
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(Errors(), "");
    ASSERT_EQ(rec.FrameCount(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        // Each frame holds exactly Clear, BeginScene, EndScene and Present, with Clear first and
        // Present last.
        ASSERT_EQ(rec.FrameEnd(f) - rec.FrameBegin(f), 4);
        EXPECT_EQ(rec.FrameBegin(f)->call, Call::Clear);
        const auto clear = d3d_standin::ClearArgs::Of(*rec.FrameBegin(f));
        EXPECT_EQ(clear.flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        EXPECT_EQ(clear.colour, 0xFF000000u);
        EXPECT_EQ((rec.FrameEnd(f) - 1)->call, Call::Present);
    }
    // Frame 3 has no record yet, so its begin and end are equal.
    EXPECT_EQ(rec.FrameBegin(3), rec.FrameEnd(3)); // nothing open yet
}

} // namespace

namespace {

// The copy of the picture into a render-target texture: the surfaces count
// on their containers, the rules a real device holds the copy to refuse what
// breaks one, and Reset waits until the back buffer is let go.
TEST_F(DeviceTest, BackBufferCopiesIntoARenderTargetTexture)
{
    IDirect3DTexture9 *target = nullptr, *plain = nullptr, *managed = nullptr;
    ASSERT_EQ(dev_->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &target, nullptr),
              D3D_OK);
    ASSERT_EQ(dev_->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    // A render target lives in the default pool only.
    EXPECT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                  &managed, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(managed, nullptr);
    dev_->Standin().ClearErrors();

    IDirect3DSurface9 *back = nullptr, *level = nullptr, *plainLevel = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), D3D_OK);
    EXPECT_EQ(level->Texture(), target);
    EXPECT_EQ(back->Texture(), nullptr);
    // A surface level holds a reference on its texture; the back buffer belongs to no texture.
    EXPECT_EQ(target->RefCount(), 2u); // the surface counts on its texture
    D3DSURFACE_DESC desc;
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);

    dev_->Standin().ClearLog();
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    EXPECT_EQ(dev_->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(dev_->EndScene(), D3D_OK);
    EXPECT_TRUE(dev_->Standin().Errors().empty()) << Errors();
    // After ClearLog, record 0 is BeginScene and record 1 the copy; its object is the destination
    // and its arg the source.
    const auto& copy = dev_->Standin().Calls()[1];
    EXPECT_EQ(copy.call, Call::StretchRect);
    EXPECT_EQ(copy.object, level);
    EXPECT_EQ(copy.arg, back);

    // outside has a right edge of 641, one past the 640-pixel back buffer; empty has equal left
    // and right, so zero width.
    const RECT outside{0, 0, 641, 480}, empty{10, 10, 10, 20};
    struct Case {
        const char* what;
        IDirect3DSurface9 *src, *dst;
        const RECT *srcRect, *dstRect;
        DWORD filter;
    } cases[] = {
        {"no destination", back, nullptr, nullptr, nullptr, D3DTEXF_NONE},
        {"onto itself", back, back, nullptr, nullptr, D3DTEXF_NONE},
        {"into a plain texture", back, plainLevel, nullptr, nullptr, D3DTEXF_NONE},
        {"rectangle past the edge", back, level, &outside, nullptr, D3DTEXF_NONE},
        {"empty rectangle", back, level, nullptr, &empty, D3DTEXF_NONE},
        {"anisotropic filter", back, level, nullptr, nullptr, D3DTEXF_ANISOTROPIC},
    };
    for (const Case& c : cases) {
        dev_->Standin().ClearErrors();
        EXPECT_EQ(dev_->StretchRect(c.src, c.srcRect, c.dst, c.dstRect, c.filter), D3DERR_INVALIDCALL)
            << c.what;
        // Each broken rule records exactly one error.
        EXPECT_EQ(dev_->Standin().Errors().size(), 1u) << c.what;
    }
    dev_->Standin().ClearErrors();

    // Reset waits for the back buffer and the default pool to be let go.
    EXPECT_EQ(plainLevel->Release(), 1u);
    EXPECT_EQ(plain->Release(), 0u);
    EXPECT_EQ(level->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);
    D3DPRESENT_PARAMETERS pp;
    // Refused because back is still held; releasing it lets the next Reset succeed.
    EXPECT_EQ(dev_->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();
    dev_->Standin().ClearErrors();
    EXPECT_EQ(dev_->Reset(&pp), D3D_OK);
    // The surface of a released texture is a use after release.
    EXPECT_EQ(dev_->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(dev_->Standin().Errors().size(), 2u) << Errors();
    dev_->Standin().ClearErrors();
}

// The bounds of the copy's rectangles, the back buffers and the surface
// levels: the last valid one is taken, the first past it refused.
TEST_F(DeviceTest, CopyRectanglesBackBuffersAndLevelsAtTheirBounds)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(640, 480, 2, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *back = nullptr, *level = nullptr, *none = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // One swap chain with one back buffer: index 1 of either is out of range.
    EXPECT_EQ(dev_->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->GetBackBuffer(0, 0, static_cast<D3DBACKBUFFER_TYPE>(1), &none),
              D3DERR_INVALIDCALL); // stereo
    EXPECT_EQ(none, nullptr);
    // Level 1 of a 2-level texture is the last valid one; level 2 is refused, making the fourth
    // error.
    ASSERT_EQ(target->GetSurfaceLevel(1, &level), D3D_OK);
    level->Release();
    EXPECT_EQ(target->GetSurfaceLevel(2, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dev_->Standin().Errors().size(), 4u) << Errors();
    dev_->Standin().ClearErrors();

    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // Right and bottom are exclusive: {639, 479, 640, 480} is the last pixel and fits the 640 by
    // 480 surfaces.
    const RECT whole{0, 0, 640, 480}, corner{639, 479, 640, 480};
    // LINEAR and POINT are accepted where ANISOTROPIC was refused.
    EXPECT_EQ(dev_->StretchRect(back, &whole, level, &whole, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(dev_->StretchRect(back, &corner, level, &corner, D3DTEXF_POINT), D3D_OK);
    EXPECT_TRUE(dev_->Standin().Errors().empty()) << Errors();
    level->Release();
    back->Release();
    EXPECT_EQ(target->Release(), 0u);
}

} // namespace
