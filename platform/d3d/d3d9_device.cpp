#include "d3d9.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

namespace d3d_standin {

namespace {

// Live object counts indexed by Kind. Object's constructor adds one. One is taken away either when
// Release drops the last reference or when an object is destroyed with references left, and never
// both for the same object.
std::atomic<int> g_live[static_cast<size_t>(Kind::Count)];

// Display names in Call order: CallName indexes this array by the enum's value, so each new Call
// needs its name inserted at the matching position.
constexpr const char* kCallNames[] = {"TestCooperativeLevel",
                                      "Reset",
                                      "Present",
                                      "BeginScene",
                                      "EndScene",
                                      "Clear",
                                      "SetTransform",
                                      "SetViewport",
                                      "SetMaterial",
                                      "SetLight",
                                      "LightEnable",
                                      "SetRenderState",
                                      "SetTextureStageState",
                                      "SetSamplerState",
                                      "SetTexture",
                                      "SetFVF",
                                      "SetStreamSource",
                                      "SetIndices",
                                      "DrawPrimitive",
                                      "DrawIndexedPrimitive",
                                      "DrawPrimitiveUP",
                                      "CreateVertexBuffer",
                                      "CreateIndexBuffer",
                                      "CreateTexture",
                                      "CreateCubeTexture",
                                      "IDirect3DVertexBuffer9::Lock",
                                      "IDirect3DVertexBuffer9::Unlock",
                                      "IDirect3DIndexBuffer9::Lock",
                                      "IDirect3DIndexBuffer9::Unlock",
                                      "LockRect",
                                      "UnlockRect",
                                      "SetLOD",
                                      "Release",
                                      "D3DXCreateTextureFromFileInMemoryEx",
                                      "D3DXCreateCubeTextureFromFileInMemoryEx",
                                      "D3DXCreateEffect",
                                      "ID3DXEffect::SetTechnique",
                                      "ID3DXEffect::SetValue",
                                      "ID3DXEffect::SetTexture",
                                      "ID3DXEffect::Begin",
                                      "ID3DXEffect::BeginPass",
                                      "ID3DXEffect::EndPass",
                                      "ID3DXEffect::End",
                                      "ID3DXEffect::CommitChanges",
                                      "ID3DXEffect::OnLostDevice",
                                      "ID3DXEffect::OnResetDevice",
                                      "GetBackBuffer",
                                      "GetSurfaceLevel",
                                      "StretchRect"};
// A count that differs from Call::Count fails the build, but two names in swapped order still
// compile.
static_assert(std::size(kCallNames) == static_cast<size_t>(Call::Count));

// Storage handed out by a discarding lock is filled with this, so that a
// caller relying on the old contents sees garbage.
constexpr uint8_t kPoison = 0xCD;
// Largest buffer the device makes; beyond it creation reports no memory.
constexpr UINT kMaxBufferBytes = 256u << 20;

// Formats an error text with printf rules into a 256-byte buffer, so longer output is cut at 255
// characters. Arguments must match the format, such as %u for UINT and %zu for size_t, as the
// callers below do.
std::string Text(const char* fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Gives the IEEE bit pattern of a float for the DWORD slots of float-valued render states. For
// example 1.0f becomes 0x3F800000, and GetRenderState hands that back unchanged.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

} // namespace

int LiveCount(Kind kind)
{
    return g_live[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}

// Adds the per-kind counts one at a time, so while objects change on other threads the sum is not
// a single consistent snapshot.
int LiveTotal()
{
    int total = 0;
    for (auto& n : g_live)
        total += n.load(std::memory_order_relaxed);
    return total;
}

// Out-of-range values, Call::Count itself included, give "?" rather than reading past the table.
const char* CallName(Call call)
{
    const auto i = static_cast<size_t>(call);
    return i < std::size(kCallNames) ? kCallNames[i] : "?";
}

namespace {

// Odd 64-bit multiplier shared by Lane, Finish and the Digest seed. Because it is odd, multiplying
// by it is a bijection on 64-bit words, so a lane loses no state.
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

// memcpy reads eight bytes at any alignment without breaking aliasing rules. The word takes the
// host's byte order, so the same bytes digest differently on hosts of the other endianness.
uint64_t Word(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// One mixing step: the word is xored in, then multiplied, then rotated by 29, so the high product
// bits feed the low bits of the next step.
uint64_t Lane(uint64_t h, uint64_t w)
{
    return std::rotl((h ^ w) * kMul, 29);
}

// Final avalanche: two xor-shifts around a multiply spread each input bit over the whole result.
uint64_t Finish(uint64_t h)
{
    h ^= h >> 31;
    h *= kMul;
    return h ^ (h >> 29);
}

} // namespace

uint64_t Digest(const void* data, size_t size)
{
    // Four independent multiply-rotate lanes over 32-byte steps, then the
    // remaining words and bytes in the first lane.
    const auto* p = static_cast<const uint8_t*>(data);
    // The seed depends on size, so inputs that differ only by trailing zero bytes still differ.
    // {1,2,3} and {1,2,3,0} leave the same tail word but start from 3*kMul and 4*kMul. Lanes 1 to
    // 3 are seeded apart from lane 0 so that equal words do not give equal lanes.
    uint64_t h0 = size * kMul, h1 = h0 ^ 1, h2 = h0 ^ 2, h3 = h0 ^ 3;
    while (size >= 32) {
        h0 = Lane(h0, Word(p));
        h1 = Lane(h1, Word(p + 8));
        h2 = Lane(h2, Word(p + 16));
        h3 = Lane(h3, Word(p + 24));
        p += 32;
        size -= 32;
    }
    // All words left after the 32-byte steps go into lane 0. A 56-byte input takes one four-lane
    // step, then three words here.
    while (size >= 8) {
        h0 = Lane(h0, Word(p));
        p += 8;
        size -= 8;
    }
    // For a 43-byte input, 32 bytes go through the lanes, 8 through the loop above, and the last 3
    // land in the low bytes of tail with the rest zero. tail is mixed even when it is empty, so
    // lane 0 always takes one more step.
    uint64_t tail = 0;
    if (size)
        std::memcpy(&tail, p, size);
    h0 = Lane(h0, tail);
    // Each lane is rotated by a different amount before the xor, so inputs that only move words
    // between lanes do not collide trivially.
    return Finish(h0 ^ std::rotl(h1, 17) ^ std::rotl(h2, 34) ^ std::rotl(h3, 51));
}

// Combines a draw's vertex and index digests. The index digest is multiplied and rotated first, so
// neither swapped arguments nor equal inputs cancel in the xor.
uint64_t DrawDigest(uint64_t vertex_digest, uint64_t index_digest)
{
    return Finish(vertex_digest ^ std::rotl(index_digest * kMul, 23));
}

// --- Recorder --------------------------------------------------------------

const CallRecord* Recorder::FrameBegin(size_t n) const
{
    // frame_starts_ holds the call index at which each frame after the first begins. Frame n runs
    // from frame_starts_[n-1], or from 0 when n is 0, to FrameEnd(n). With boundaries {5, 9} and
    // 12 calls, frame 0 is [0,5), frame 1 is [5,9), frame 2 is [9,12) and still open, and frame 3
    // or later is the empty range at the end.
    const size_t first = n == 0 ? 0 : (n <= frame_starts_.size() ? frame_starts_[n - 1] : calls_.size());
    return calls_.data() + first;
}

const CallRecord* Recorder::FrameEnd(size_t n) const
{
    // A frame before the last boundary ends where the next frame starts. The newest frame, and any
    // n beyond it, ends at the current call count.
    const size_t end = n < frame_starts_.size() ? frame_starts_[n] : calls_.size();
    return calls_.data() + end;
}

// Empties the calls, listings, copied bytes and holds. Bumping log_number_ makes every store treat
// its first_held_/last_held_ chain as belonging to an old log, so Hold and CopyHeld never follow
// indices into the emptied held_. Errors and arranged failures stay as they are.
void Recorder::ClearLog()
{
    calls_.clear();
    listed_.clear();
    data_.clear();
    held_.clear();
    ++log_number_;
    frame_starts_.clear();
}

// kinds is a bit mask with bit k set for Call value k. listed_ is rebuilt from the whole log as
// indices into calls_, in call order; a mask with the DrawPrimitive and DrawIndexedPrimitive bits
// lists the position of every draw of those two kinds.
void Recorder::ListCalls(uint64_t kinds)
{
    listed_kinds_ = kinds;
    listed_.clear();
    for (size_t i = 0; i < calls_.size(); ++i)
        if (kinds >> static_cast<unsigned>(calls_[i].call) & 1)
            listed_.push_back(static_cast<uint32_t>(i));
}

// Records that a draw read bytes [from, to) of store without copying them. The entries of one
// store form a singly linked list through held_, joined by next, running from store.first_held_ to
// store.last_held_ in the order of the Hold calls. The result is the new index with kHeldBit set,
// which marks a record's data_offset as a hold rather than an offset into data_.
uint32_t Recorder::Hold(D3DBufferStore& store, const uint8_t* bytes, size_t from, size_t to)
{
    const auto at = static_cast<uint32_t>(held_.size());
    // A chain made under an earlier log number points into a cleared held_, so the store starts a
    // new chain instead of linking onto the old one.
    if (store.held_in_log_ == log_number_)
        held_[store.last_held_].next = at;
    else
        store.first_held_ = at;
    store.held_in_log_ = log_number_;
    store.last_held_ = at;
    // The entry starts uncopied and last in its chain, and it notes the store's generation at the
    // time of the draw.
    held_.push_back({&store, bytes, from, to, kNotCopied, kNoHold, store.Generation()});
    return kHeldBit | at;
}

// Called before bytes [from, to) of store change. Each hold of this log that overlaps them and is
// not yet copied gets its whole range appended to data_, and a hold is copied at most once. Ranges
// are half-open, so a change to [20,30) leaves a hold of [10,20) alone.
void Recorder::CopyHeld(const D3DBufferStore& store, size_t from, size_t to)
{
    // Only the store's own holds, in the order they were made.
    if (store.held_in_log_ != log_number_)
        return;
    for (uint32_t i = store.first_held_; i != kNoHold; i = held_[i].next) {
        Held& h = held_[i];
        if (h.copy == kNotCopied && h.from < to && from < h.to)
            h.copy = Append(h.bytes, h.to - h.from);
    }
}

// The new capacity is the largest of need, twice the old capacity, and 4096. With 4096 bytes and
// need 5000 it becomes 8192; with 8192 and need 20000 it becomes 20000. Only the size_ bytes in
// use are copied, the rest stays uninitialised, and pointers into the old block are invalid
// afterwards.
void Recorder::Bytes::Grow(size_t need)
{
    const size_t capacity = std::max({need, capacity_ * 2, size_t{4096}});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_ != 0)
        std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

void Recorder::Reserve(size_t records, size_t bytes)
{
    calls_.reserve(records);
    data_.reserve(bytes);
}

// Arranges for one call kind to fail with hr, keyed by nth. Each kind holds one arrangement, so a
// second FailCall for the same kind replaces the first.
void Recorder::FailCall(Call call, unsigned nth, HRESULT hr)
{
    failures_[static_cast<size_t>(call)] = {nth, hr};
}

void Recorder::ClearFailures()
{
    failures_.fill({});
}

// State 1 means lost and not yet reported. The next TestCooperativeLevel returns D3DERR_DEVICELOST
// and moves to state 2, which only a successful Reset ends. Present fails with D3DERR_DEVICELOST
// in both states.
void Recorder::LoseDevice()
{
    lost_state_ = 1;
}

void Recorder::Error(Call call, std::string text)
{
    errors_.push_back({call, std::move(text)});
}

// *device is set to null before the size checks, so any failure with a valid out pointer leaves it
// null. A zero screen size or maximum texture size is refused because viewports, back-buffer
// descriptions and texture creation are measured against them.
HRESULT CreateDevice(const DeviceConfig& config, IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (config.ScreenWidth == 0 || config.ScreenHeight == 0 || config.MaxTextureSize == 0)
        return D3DERR_INVALIDCALL;
    *device = new IDirect3DDevice9(config);
    return D3D_OK;
}

// --- Object ----------------------------------------------------------------

Object::Object(Kind kind) : kind_(kind)
{
    g_live[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

Object::~Object()
{
    // refs_ is zero only after Release has already taken the object off the count. The count is
    // therefore lowered here only for objects destroyed while still referenced.
    if (refs_ != 0)
        g_live[static_cast<size_t>(kind_)].fetch_sub(1, std::memory_order_relaxed);
}

// A released object is not revived. The misuse is reported through its keeper when the keeper is
// another object, and 0 comes back without the count changing.
ULONG Object::AddRef()
{
    if (refs_ == 0) {
        if (auto* keeper = Keeper(); keeper && keeper != this)
            keeper->Standin().Error(Call::Release, "AddRef on a released object");
        return 0;
    }
    return ++refs_;
}

// On the last reference, the kind's live count drops and Drop frees the object's contents. The
// emptied object is then either deleted or handed to its keeper as a shell. While the shell is
// kept, later calls on the pointer find refs_ at zero and are reported.
ULONG Object::Release()
{
    if (refs_ == 0) {
        if (auto* keeper = Keeper(); keeper && keeper != this)
            keeper->Standin().Error(Call::Release, "Release of a released object");
        return 0;
    }
    if (--refs_ != 0)
        return refs_;
    g_live[static_cast<size_t>(kind_)].fetch_sub(1, std::memory_order_relaxed);
    Drop();
    IDirect3DDevice9* keeper = Keeper();
    // An object with no keeper, or the device acting as its own keeper, is deleted outright.
    if (!keeper || keeper == static_cast<Object*>(this)) {
        delete this;
        return 0;
    }
    // The device keeps the released shell; dropping the device reference
    // this object held may end the device, and the shell with it.
    keeper->Keep(std::unique_ptr<Object>(this));
    // Keep must come first. This Release may end the device and take shells_ with it, after which
    // this object is gone, so 0 is returned without reading any member.
    keeper->Release();
    return 0;
}

} // namespace d3d_standin

using d3d_standin::Call;
using d3d_standin::Kind;
using d3d_standin::Text;

// Size in bytes of the position part of a vertex: three floats for XYZ, four for XYZRHW, XYZW and
// XYZB1, then four more bytes per extra blend weight, up to 32 for XYZB5. 0 marks an unknown
// position type, which D3DFvfLayout refuses.
UINT D3DFvfPositionSize(DWORD fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        return 12;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
    case D3DFVF_XYZB1:
        return 16;
    case D3DFVF_XYZB2:
        return 20;
    case D3DFVF_XYZB3:
        return 24;
    case D3DFVF_XYZB4:
        return 28;
    case D3DFVF_XYZB5:
        return 32;
    default:
        return 0;
    }
}

// Lays the parts out in a fixed order: position, normal, point size, diffuse, specular, then each
// texture set, each starting where the last ended. For XYZ | NORMAL | DIFFUSE | TEX1 with a
// two-float set, position is at 0 (12 bytes), normal at 12, diffuse at 24, tex[0] at 28, and size
// is 36.
D3DFvfParts D3DFvfLayout(DWORD fvf)
{
    D3DFvfParts l;
    l.position = D3DFvfPositionSize(fvf);
    l.rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // A bad position type or more than eight texture sets returns D3DFvfParts{} instead of a
    // layout.
    if (l.position == 0 || sets > 8)
        return D3DFvfParts{};
    int at = static_cast<int>(l.position);
    // Adds a part only when its bit is set, writing its offset to *where and moving at past it; an
    // absent part keeps its default offset.
    auto part = [&](DWORD bit, int bytes, int* where) {
        if (fvf & bit)
            *where = at, at += bytes;
    };
    part(D3DFVF_NORMAL, 12, &l.normal);
    part(D3DFVF_PSIZE, 4, &l.pointSize);
    part(D3DFVF_DIFFUSE, 4, &l.diffuse);
    part(D3DFVF_SPECULAR, 4, &l.specular);
    l.texCount = static_cast<int>(sets);
    for (int i = 0; i < l.texCount; ++i) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr int kFloats[4] = {2, 3, 4, 1};
        // When bits 16 and 17 of set 0 hold 1, the set has three floats, 12 bytes; a field value
        // of 0 means two floats.
        l.texFloats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = at;
        at += 4 * l.texFloats[i];
    }
    l.size = static_cast<UINT>(at);
    return l;
}

// SetFVF treats a nonzero format whose size comes out as 0 as invalid.
UINT D3DFvfVertexSize(DWORD fvf)
{
    return D3DFvfLayout(fvf).size;
}

// --- Resources -------------------------------------------------------------

void D3DRangeMemo::Grow()
{
    // A table already at 8192 slots is emptied instead of doubled, which caps its memory at the
    // cost of recomputing digests. Otherwise the table doubles, starting at 64 slots, and only
    // entries of the current generation move over, so stale entries are dropped.
    constexpr size_t kMaxEntries = 4096;
    if (table_.size() >= 2 * kMaxEntries) {
        Clear();
        return;
    }
    // Double the table and re-file the live entries.
    std::vector<Entry> old(table_.empty() ? 64 : table_.size() * 2);
    old.swap(table_);
    const uint32_t live = generation_;
    // The new table starts again at generation 1 with no slots in use.
    generation_ = 1;
    used_ = 0;
    for (const auto& e : old)
        if (e.generation == live) {
            bool fresh;
            Entry* n = Find(e.key, &fresh);
            n->digest = e.digest;
            n->low = e.low;
            n->high = e.high;
        }
}

// Clearing is O(1): bumping generation_ makes every stored entry stale at once. The entries are
// wiped only when the counter wraps to 0, so no old entry can carry a generation the counter
// reaches again.
void D3DRangeMemo::Clear()
{
    used_ = 0;
    if (++generation_ == 0) {
        std::fill(table_.begin(), table_.end(), Entry{});
        generation_ = 1;
    }
}

// Each resource holds one device reference from here. Object::Release returns that reference after
// the shell is kept. Default-pool resources are counted so that Reset can refuse while any is
// alive.
IDirect3DResource9::IDirect3DResource9(Kind kind, IDirect3DDevice9* device, DWORD usage, D3DPOOL pool)
    : Object(kind), device_(device), usage_(usage), pool_(pool)
{
    device_->AddRef();
    if (pool_ == D3DPOOL_DEFAULT)
        device_->DefaultPoolChange(1);
}

IDirect3DResource9::~IDirect3DResource9() = default;

// Undoes the constructor's default-pool count when the last reference goes.
void IDirect3DResource9::Drop()
{
    if (pool_ == D3DPOOL_DEFAULT)
        device_->DefaultPoolChange(-1);
}

// The caller gets a new device reference and must Release it.
HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

// Reports use of a released resource under the given call and returns true, so the caller fails at
// once.
bool IDirect3DResource9::UsedAfterRelease(Call call)
{
    if (!Released())
        return false;
    device_->Standin().Error(call, "a released object was used");
    return true;
}

// Checks run in order, and the first that fails wins: an arranged failure (hr from ShouldFail, no
// error text), a missing out pointer, a lock already held, DISCARD on a buffer without DYNAMIC, a
// range past the end, then NOOVERWRITE over bytes a draw of this frame read. A size of 0 means up
// to the end of the buffer.
HRESULT D3DBufferStore::Lock(IDirect3DDevice9* device, Call call, UINT offset, UINT size, void** data,
                             DWORD flags, DWORD usage, const void* self)
{
    auto& rec = device->Standin();
    HRESULT hr = D3D_OK;
    const UINT length = static_cast<UINT>(bytes.size());
    std::string error;
    if (rec.ShouldFail(call, &hr)) {
    } else if (!data) {
        error = "no pointer for the locked bytes";
    } else if (locked) {
        error = "the buffer is already locked";
    } else if ((flags & D3DLOCK_DISCARD) && !(usage & D3DUSAGE_DYNAMIC)) {
        error = "D3DLOCK_DISCARD on a buffer without D3DUSAGE_DYNAMIC";
    } else if (offset >= length || size > length - offset) {
        error = Text("lock of %u bytes at %u past the end of a %u-byte buffer", size, offset, length);
    } else if ((flags & D3DLOCK_NOOVERWRITE) && !(flags & D3DLOCK_DISCARD)) {
        // NOOVERWRITE together with DISCARD counts as a discard and is not checked here. Suppose a
        // draw this frame read [0,64): a NOOVERWRITE lock of 16 bytes at 32 ends at 48, overlaps
        // that range, and is reported as bytes 32 to 47 against 0 to 63.
        const size_t end = size == 0 ? length : size_t{offset} + size;
        if (const auto* read = DrawnOver(rec.PresentCount(), offset, end))
            error =
                Text("D3DLOCK_NOOVERWRITE of bytes %u to %zu, which a draw of this frame read (%zu to %zu)",
                     offset, end - 1, read->first, read->second - 1);
    }
    if (!error.empty()) {
        rec.Error(call, std::move(error));
        hr = D3DERR_INVALIDCALL;
    }
    // Failed locks are logged too, with offset, size and flags, before the out pointer is touched.
    auto& r = rec.Log(call, hr, self);
    r.a = offset;
    r.b = size;
    r.c = flags;
    if (FAILED(hr)) {
        if (data)
            *data = nullptr;
        return hr;
    }
    // r.d is the length actually locked: offset 40 with size 0 in a 100-byte buffer locks 60
    // bytes.
    r.d = size == 0 ? length - offset : size;
    // A discarded buffer's bytes are undefined: they hold the poison where
    // they lie (fresh storage per discard costs a whole buffer's page faults
    // a frame) once somebody looks at them.
    // What draws of the log hold of the bytes the caller may change is
    // copied first: all of them for a discard.
    if (flags & D3DLOCK_DISCARD) {
        Changing(rec, 0, bytes.size());
        discarded_ = true;
        // After the discard's copy, the pending poison ranges and this frame's drawn ranges start
        // over. A later NOOVERWRITE lock in the same frame is therefore checked only against draws
        // made after the discard.
        settled_.clear();
        drawn_.clear();
    } else if (!(flags & D3DLOCK_READONLY)) {
        // A writable lock first copies the holds that overlap the locked range; a read-only lock
        // copies nothing.
        Changing(rec, offset, size_t{offset} + r.d);
    }
    if (!(flags & D3DLOCK_READONLY)) {
        // Any writable lock forgets the memoised digests and index bounds and takes a new
        // generation, because the caller may change the bytes. Read-only locks keep both.
        memo.Clear();
        generation_ = NextGeneration();
    }
    locked = true;
    ++lock_count;
    // Settle poisons the newly exposed part of a discarded buffer, and returns at once when no
    // discard is pending.
    Settle(offset, offset + r.d);
    *data = bytes.data() + offset;
    return hr;
}

// Ranges belong to one frame, numbered by the present count, and the first call of a new frame
// forgets the old ranges even when its own range is empty. A new range merges into the first
// stored range it overlaps or touches, so [0,10) then [10,20) become [0,20); otherwise it is
// appended.
void D3DBufferStore::AddDrawn(uint64_t frame, size_t from, size_t to)
{
    if (frame != drawn_frame_) {
        drawn_frame_ = frame;
        drawn_.clear();
    }
    if (from >= to)
        return;
    for (auto& range : drawn_)
        if (range.first <= to && from <= range.second) {
            range = {std::min(range.first, from), std::max(range.second, to)};
            return;
        }
    drawn_.emplace_back(from, to);
}

// Ranges from another frame never conflict. Overlap here is strict, so a range that only touches a
// drawn one is free: after a draw of [0,64), bytes from 64 on can be locked with NOOVERWRITE.
const std::pair<size_t, size_t>* D3DBufferStore::DrawnOver(uint64_t frame, size_t from, size_t to) const
{
    if (frame != drawn_frame_)
        return nullptr;
    for (const auto& range : drawn_)
        if (range.first < to && from < range.second)
            return &range;
    return nullptr;
}

// A single counter for the whole process, starting at 1, so the generations handed out are
// distinct across all stores.
uint64_t D3DBufferStore::NextGeneration()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// A discard does not poison the whole buffer at once. Each later lock poisons only the part of
// [from, to) not poisoned since the discard, and settled_ keeps those poisoned ranges sorted and
// disjoint. With settled {[0,16),[32,48)} and a lock of [10,40), the first range merges without a
// fill, bytes 16 to 31 are poisoned, the second range merges, and the list becomes {[0,48)}.
void D3DBufferStore::Settle(size_t from, size_t to)
{
    if (!discarded_ || from >= to)
        return;
    // Poisoning changes the bytes, so the contents get a new generation.
    generation_ = NextGeneration();
    // The settled ranges before [from, to) that do not touch it stay; those
    // that overlap or touch it merge with it, the gaps between them poisoned.
    size_t i = 0;
    // Skips the ranges that end before from. A range ending exactly at from touches the new range
    // and joins the merge.
    while (i < settled_.size() && settled_[i].second < from)
        ++i;
    size_t at = from, lo = from, hi = to, j = i;
    // Each range starting at or before to overlaps or touches [from, to). The gap before it is
    // poisoned, and lo and hi widen to cover it.
    for (; j < settled_.size() && settled_[j].first <= to; ++j) {
        const auto [first, end] = settled_[j];
        if (first > at)
            std::fill(bytes.begin() + static_cast<ptrdiff_t>(at),
                      bytes.begin() + static_cast<ptrdiff_t>(first), d3d_standin::kPoison);
        at = std::max(at, end);
        lo = std::min(lo, first);
        hi = std::max(hi, end);
    }
    if (at < to)
        std::fill(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(to),
                  d3d_standin::kPoison);
    // The merged ranges [i, j) are replaced by their union at the same place, which keeps the list
    // sorted.
    settled_.erase(settled_.begin() + static_cast<ptrdiff_t>(i),
                   settled_.begin() + static_cast<ptrdiff_t>(j));
    settled_.insert(settled_.begin() + static_cast<ptrdiff_t>(i), {lo, hi});
    // Every byte poisoned once: nothing is pending any more.
    if (lo == 0 && hi == bytes.size()) {
        discarded_ = false;
        settled_.clear();
    }
}

// An arranged failure leaves the buffer locked, and unlocking a buffer that is not locked is an
// error. The generation does not change here because the lock already gave the contents a new one.
HRESULT D3DBufferStore::Unlock(IDirect3DDevice9* device, Call call, const void* self)
{
    auto& rec = device->Standin();
    HRESULT hr = D3D_OK;
    if (!rec.ShouldFail(call, &hr) && !locked) {
        rec.Error(call, "unlock of a buffer that is not locked");
        hr = D3DERR_INVALIDCALL;
    }
    rec.Log(call, hr, self);
    if (SUCCEEDED(hr))
        locked = false;
    return hr;
}

// The store's bytes start zeroed at the requested length.
IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                                               D3DPOOL pool)
    : IDirect3DResource9(Kind::VertexBuffer, device, usage, pool), length_(length), fvf_(fvf)
{
    store_.bytes.resize(length);
}

// Holds over any of the buffer's bytes are copied into the log before the store is emptied, so
// logged draws keep their vertices after the buffer is gone. Resetting the store also drops its
// lock state and its memo.
void IDirect3DVertexBuffer9::Drop()
{
    IDirect3DResource9::Drop();
    store_.Changing(device_->Standin(), 0, store_.bytes.size());
    store_ = {};
}

// A released buffer fails before the store is reached, with the out pointer set to null.
HRESULT IDirect3DVertexBuffer9::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    if (UsedAfterRelease(Call::LockVertexBuffer)) {
        if (ppbData)
            *ppbData = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return store_.Lock(device_, Call::LockVertexBuffer, OffsetToLock, SizeToLock, ppbData, Flags, usage_,
                       this);
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    if (UsedAfterRelease(Call::UnlockVertexBuffer))
        return D3DERR_INVALIDCALL;
    return store_.Unlock(device_, Call::UnlockVertexBuffer, this);
}

// Use of a released buffer is reported under the lock call's name.
HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc || UsedAfterRelease(Call::LockVertexBuffer))
        return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_UNKNOWN;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = length_;
    desc->FVF = fvf_;
    return D3D_OK;
}

// IndicesReady reads the index width from format_.
IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(Kind::IndexBuffer, device, usage, pool), length_(length), format_(format)
{
    store_.bytes.resize(length);
}

void IDirect3DIndexBuffer9::Drop()
{
    IDirect3DResource9::Drop();
    store_.Changing(device_->Standin(), 0, store_.bytes.size());
    store_ = {};
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    if (UsedAfterRelease(Call::LockIndexBuffer)) {
        if (ppbData)
            *ppbData = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return store_.Lock(device_, Call::LockIndexBuffer, OffsetToLock, SizeToLock, ppbData, Flags, usage_,
                       this);
}

HRESULT IDirect3DIndexBuffer9::Unlock()
{
    if (UsedAfterRelease(Call::UnlockIndexBuffer))
        return D3DERR_INVALIDCALL;
    return store_.Unlock(device_, Call::UnlockIndexBuffer, this);
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc || UsedAfterRelease(Call::LockIndexBuffer))
        return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = length_;
    return D3D_OK;
}

// --- Textures --------------------------------------------------------------

namespace {

// DXT1 to DXT5 store 4 x 4 pixel blocks. LockLevel measures their pitch in blocks and requires
// block-aligned rectangles.
bool IsBlockFormat(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// Bytes per pixel, or per 4 x 4 block of a compressed format; 0 when the
// device makes no texture of the format.
UINT FormatBytes(D3DFORMAT f)
{
    // A 64 x 64 DXT1 level is 16 x 16 blocks of 8 bytes, 2048 bytes in all; the same level in
    // A8R8G8B8 takes 16384 bytes. CreateTexture refuses any format that gives 0.
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    case D3DFMT_DXT1:
        return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 16;
    default:
        return 0;
    }
}

// Counts the levels of a full mip chain: one, plus the halvings of the longer side down to 1. 256
// x 64 gives 9, 5 x 3 gives 3 (5, 2, 1), and 1 x 1 gives 1.
UINT FullChain(UINT w, UINT h)
{
    UINT levels = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1)
        ++levels;
    return levels;
}

} // namespace

// Each texture gets a process-wide serial, registered with the device here and removed in Dropped.
// Levels are stored face-major at face * levels + level, each halving width and height with a
// floor of 1, and their bytes stay empty until a lock. A 16-edge cube with 5 levels has 30
// entries, and face 2 level 3 is entry 13, at 2 x 2.
IDirect3DBaseTexture9::IDirect3DBaseTexture9(Kind kind, D3DRESOURCETYPE type, IDirect3DDevice9* device,
                                             UINT width, UINT height, UINT levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool, UINT faces)
    : IDirect3DResource9(kind, device, usage, pool), type_(type), width_(width), height_(height),
      levels_(levels), format_(format)
{
    static std::atomic<uint64_t> made{0};
    serial_ = ++made;
    device_->TextureMade(serial_);
    level_.resize(size_t{faces} * levels);
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < levels; ++l) {
            auto& lv = level_[size_t{f} * levels + l];
            lv.width = std::max(1u, width >> l);
            lv.height = std::max(1u, height >> l);
        }
}

// Dropped marks the stages that still bind this texture so later draws report it, and then the
// level bytes and source_ are freed.
void IDirect3DBaseTexture9::Drop()
{
    IDirect3DResource9::Drop();
    device_->Dropped(this);
    level_ = {};
    source_.reset();
}

// An arranged failure is logged and returns 0 without changing lod_. Only managed textures take
// the new value, clamped to the last level, so SetLOD(9) on a 5-level texture sets 4. Every other
// case returns the previous value and logs the requested one.
DWORD IDirect3DBaseTexture9::SetLOD(DWORD LODNew)
{
    if (UsedAfterRelease(Call::SetLOD))
        return 0;
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    if (rec.ShouldFail(Call::SetLOD, &hr)) {
        rec.Log(Call::SetLOD, hr, this).a = LODNew;
        return 0;
    }
    const DWORD old = lod_;
    // Only managed textures have a level of detail to set.
    if (pool_ == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(LODNew, levels_ - 1);
    rec.Log(Call::SetLOD, D3D_OK, this).a = LODNew;
    return old;
}

// Gives null for a level out of range or never locked. width and height are written only when
// bytes exist.
const uint8_t* IDirect3DBaseTexture9::LevelBytes(UINT face, UINT level, UINT* width, UINT* height) const
{
    const size_t at = size_t{face} * levels_ + level;
    if (level >= levels_ || at >= level_.size() || level_[at].bytes.empty())
        return nullptr;
    *width = level_[at].width;
    *height = level_[at].height;
    return level_[at].bytes.data();
}

// Reads the face-0 entry of the level; the constructor gives every face of a level the same size.
HRESULT IDirect3DBaseTexture9::LevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (UsedAfterRelease(Call::LockRect) || !desc || level >= levels_)
        return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Width = level_[level].width;
    desc->Height = level_[level].height;
    return D3D_OK;
}

// Checks run in order, and the first failing one is reported: an arranged failure, a missing out
// record, a level out of range, a level already locked, a default-pool texture without DYNAMIC,
// DISCARD without DYNAMIC, a rectangle that is empty or outside the level, and for compressed
// formats a left or top edge that is not a multiple of 4. The face must be valid; the cube wrapper
// checks it.
HRESULT IDirect3DBaseTexture9::LockLevel(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                         DWORD flags)
{
    if (UsedAfterRelease(Call::LockRect))
        return D3DERR_INVALIDCALL;
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    std::string error;
    LevelStore* lv = level < levels_ ? &level_[size_t{face} * levels_ + level] : nullptr;
    const bool block = IsBlockFormat(format_);
    if (rec.ShouldFail(Call::LockRect, &hr)) {
    } else if (!locked) {
        error = "no record for the locked rectangle";
    } else if (!lv) {
        error = Text("lock of level %u of a texture with %u levels", level, levels_);
    } else if (lv->locked) {
        error = Text("level %u is already locked", level);
    } else if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) {
        error = "lock of a default-pool texture without D3DUSAGE_DYNAMIC";
    } else if ((flags & D3DLOCK_DISCARD) && !(usage_ & D3DUSAGE_DYNAMIC)) {
        error = "D3DLOCK_DISCARD on a texture without D3DUSAGE_DYNAMIC";
    } else if (rect &&
               (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                static_cast<UINT>(rect->right) > lv->width || static_cast<UINT>(rect->bottom) > lv->height)) {
        error = Text("rectangle (%d,%d)-(%d,%d) outside a %ux%u level", static_cast<int>(rect->left),
                     static_cast<int>(rect->top), static_cast<int>(rect->right),
                     static_cast<int>(rect->bottom), lv->width, lv->height);
    } else if (rect && block && ((rect->left | rect->top) & 3)) {
        error = "rectangle of a compressed level not on a 4-pixel block";
    }
    if (!error.empty()) {
        rec.Error(Call::LockRect, std::move(error));
        hr = D3DERR_INVALIDCALL;
    }
    // Failed locks are logged too, with face, level and flags.
    auto& r = rec.Log(Call::LockRect, hr, this);
    r.a = face;
    r.b = level;
    r.c = flags;
    if (FAILED(hr)) {
        if (locked)
            *locked = {};
        return hr;
    }
    const UINT unit = FormatBytes(format_);
    // Compressed levels count 4 x 4 blocks, rounding up, with at least one. A 10 x 6 DXT5 level is
    // 3 x 2 blocks, so its pitch is 3 * 16 = 48 bytes and it holds 96 bytes.
    const UINT across = block ? std::max(1u, (lv->width + 3) / 4) : lv->width;
    const UINT down = block ? std::max(1u, (lv->height + 3) / 4) : lv->height;
    const size_t pitch = size_t{across} * unit;
    // Storage appears zeroed on the first lock. Every DISCARD lock replaces it with fresh poisoned
    // storage, so the earlier contents are gone.
    if (lv->bytes.empty() || (flags & D3DLOCK_DISCARD))
        std::vector<uint8_t>(pitch * down, (flags & D3DLOCK_DISCARD) ? d3d_standin::kPoison : 0)
            .swap(lv->bytes);
    size_t start = 0;
    // With a rectangle, the pointer starts at its corner: left 8, top 4 in that DXT5 level is
    // block column 2, row 1, offset 48 + 32 = 80.
    if (rect) {
        const size_t x = block ? rect->left / 4 : rect->left;
        const size_t y = block ? rect->top / 4 : rect->top;
        start = y * pitch + x * unit;
    }
    // Only this level's flag marks the lock, so other levels and faces can be locked at the same
    // time.
    lv->locked = true;
    locked->Pitch = static_cast<INT_PTR>(pitch);
    locked->pBits = lv->bytes.data() + start;
    return hr;
}

// Each successful unlock counts one more change in changes_. An arranged failure leaves the level
// locked.
HRESULT IDirect3DBaseTexture9::UnlockLevel(UINT face, UINT level)
{
    if (UsedAfterRelease(Call::UnlockRect))
        return D3DERR_INVALIDCALL;
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    LevelStore* lv = level < levels_ ? &level_[size_t{face} * levels_ + level] : nullptr;
    if (!rec.ShouldFail(Call::UnlockRect, &hr) && (!lv || !lv->locked)) {
        rec.Error(Call::UnlockRect, Text("unlock of level %u, which is not locked", level));
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec.Log(Call::UnlockRect, hr, this);
    r.a = face;
    r.b = level;
    if (SUCCEEDED(hr)) {
        lv->locked = false;
        ++changes_;
    }
    return hr;
}

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(Kind::Texture, D3DRTYPE_TEXTURE, device, width, height, levels, usage, format,
                            pool, 1)
{
}

// Surfaces are made on first request and kept by the texture, so every call for a level returns
// the same object. The AddRef on that surface goes through to the texture, and the caller releases
// it through the surface.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel)
{
    if (UsedAfterRelease(Call::GetSurfaceLevel))
        return D3DERR_INVALIDCALL;
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    if (!rec.ShouldFail(Call::GetSurfaceLevel, &hr) && (!ppSurfaceLevel || Level >= levels_)) {
        rec.Error(Call::GetSurfaceLevel, Text("surface level %u of %u", Level, levels_));
        hr = D3DERR_INVALIDCALL;
    }
    rec.Log(Call::GetSurfaceLevel, hr, this).a = Level;
    if (FAILED(hr))
        return hr;
    if (surfaces_.size() < levels_)
        surfaces_.resize(levels_);
    if (!surfaces_[Level])
        surfaces_[Level] = std::make_unique<IDirect3DSurface9>(device_, this, Level);
    surfaces_[Level]->AddRef();
    *ppSurfaceLevel = surfaces_[Level].get();
    return hr;
}

// --- Surfaces --------------------------------------------------------------

bool IDirect3DSurface9::Released() const
{
    // The back buffer has no texture and is never treated as released here. A texture level is
    // released together with its texture.
    return texture_ && texture_->Released();
}

// The back buffer always counts as a render target; a texture level counts only when its texture
// was made with D3DUSAGE_RENDERTARGET.
bool IDirect3DSurface9::IsRenderTarget() const
{
    return !texture_ || (texture_->GetUsage() & D3DUSAGE_RENDERTARGET) != 0;
}

// held_ counts the references taken through this surface. The counted reference itself lives on
// the texture, or on the device for the back buffer, and that count is what comes back.
ULONG IDirect3DSurface9::AddRef()
{
    if (Released()) {
        device_->Standin().Error(Call::Release, "AddRef on a surface of a released texture");
        return 0;
    }
    ++held_;
    return texture_ ? texture_->AddRef() : device_->AddRef();
}

ULONG IDirect3DSurface9::Release()
{
    // A Release beyond the references taken through the surface is refused, so the surface cannot
    // drop container references it never added.
    if (held_ == 0 || Released()) {
        device_->Standin().Error(Call::Release, "Release of a surface not held");
        return 0;
    }
    --held_;
    // The container may go with this reference, and the surface with it.
    return texture_ ? texture_->Release() : device_->Release();
}

// A texture level describes itself through its texture. The back buffer reports X8R8G8B8 at the
// current screen size, which Reset can change.
HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc || Released())
        return D3DERR_INVALIDCALL;
    if (texture_)
        return texture_->GetLevelDesc(level_, pDesc);
    *pDesc = {};
    pDesc->Format = D3DFMT_X8R8G8B8;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = D3DUSAGE_RENDERTARGET;
    pDesc->Pool = D3DPOOL_DEFAULT;
    pDesc->Width = device_->Config().ScreenWidth;
    pDesc->Height = device_->Config().ScreenHeight;
    return D3D_OK;
}

// Six square faces, with face values 0 to 5 indexing level_ face-major.
IDirect3DCubeTexture9::IDirect3DCubeTexture9(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(Kind::CubeTexture, D3DRTYPE_CUBETEXTURE, device, edge, edge, levels, usage,
                            format, pool, 6)
{
}

// A face past D3DCUBEMAP_FACE_NEGATIVE_Z is reported and fails without a log record, before
// LockLevel's own checks run.
HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                        const RECT* pRect, DWORD Flags)
{
    if (FaceType > D3DCUBEMAP_FACE_NEGATIVE_Z) {
        device_->Standin().Error(Call::LockRect, "no such cube face");
        return D3DERR_INVALIDCALL;
    }
    return LockLevel(FaceType, Level, pLockedRect, pRect, Flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level)
{
    if (FaceType > D3DCUBEMAP_FACE_NEGATIVE_Z) {
        device_->Standin().Error(Call::UnlockRect, "no such cube face");
        return D3DERR_INVALIDCALL;
    }
    return UnlockLevel(FaceType, Level);
}

// --- Device ----------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(const d3d_standin::DeviceConfig& config)
    : Object(Kind::Device), config_(config)
{
    // CaptureDraws decides how draws are logged: as holds on the buffer bytes when set, as digests
    // otherwise.
    rec_.capture_ = config.CaptureDraws;
    DefaultStates();
}

IDirect3DDevice9::~IDirect3DDevice9() = default;

void IDirect3DDevice9::Drop() {}

void IDirect3DDevice9::Keep(std::unique_ptr<d3d_standin::Object> shell)
{
    // Shells are small, but a long session releases many objects: the
    // oldest go first.
    shells_.push_back(std::move(shell));
    if (shells_.size() > kKeptShells)
        shells_.pop_front();
}

// Restores the state a new device starts with. Every render, stage and sampler state is zero apart
// from those set below, the transforms are identity, there are no lights and a zero material, the
// viewport covers the whole screen, and nothing is bound. The constructor and each successful
// Reset call it.
void IDirect3DDevice9::DefaultStates()
{
    render_.fill(0);
    render_[D3DRS_ZENABLE] = D3DZB_TRUE;
    render_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    render_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    render_[D3DRS_ZWRITEENABLE] = TRUE;
    render_[D3DRS_LASTPIXEL] = TRUE;
    render_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    render_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    render_[D3DRS_CULLMODE] = D3DCULL_CCW;
    render_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    render_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Float-valued states hold the float's bits.
    render_[D3DRS_FOGEND] = d3d_standin::Bits(1.0f);
    render_[D3DRS_FOGDENSITY] = d3d_standin::Bits(1.0f);
    render_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    render_[D3DRS_CLIPPING] = TRUE;
    render_[D3DRS_LIGHTING] = TRUE;
    render_[D3DRS_COLORVERTEX] = TRUE;
    render_[D3DRS_LOCALVIEWER] = TRUE;
    render_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    render_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    render_[D3DRS_POINTSIZE] = d3d_standin::Bits(1.0f);
    render_[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    render_[D3DRS_COLORWRITEENABLE] = 0xF;
    render_[D3DRS_BLENDOP] = 1;
    for (size_t s = 0; s < kStages; ++s) {
        auto& st = stage_[s];
        st.fill(0);
        // Stage 0 modulates the texture by the current colour and takes its alpha from the
        // texture. Every later stage starts disabled, and each stage reads the coordinate set of
        // its own number.
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    }
    for (auto& sm : sampler_) {
        sm.fill(0);
        sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
    }
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    transform_.fill(identity);
    lights_.clear();
    material_ = {};
    viewport_ = {0, 0, config_.ScreenWidth, config_.ScreenHeight, 0.0f, 1.0f};
    fvf_ = 0;
    fvf_size_ = 0;
    stream_ = nullptr;
    stream_offset_ = stream_stride_ = 0;
    indices_ = nullptr;
    textures_.fill(nullptr);
    // The released-texture mask is cleared along with the bindings it refers to.
    released_textures_ = 0;
    in_scene_ = false;
}

// An arranged failure overrides the lost state without advancing it. Otherwise state 1 reports
// D3DERR_DEVICELOST once and becomes 2, and state 2 reports D3DERR_DEVICENOTRESET until a Reset
// succeeds.
HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::TestCooperativeLevel, &hr)) {
        if (rec_.lost_state_ == 1) {
            hr = D3DERR_DEVICELOST;
            rec_.lost_state_ = 2;
        } else if (rec_.lost_state_ == 2) {
            hr = D3DERR_DEVICENOTRESET;
        }
    }
    rec_.Log(Call::TestCooperativeLevel, hr);
    return hr;
}

// Refused when there are no parameters, while any default-pool resource is alive, or while the
// back buffer is held. The last two refusals also leave the device waiting for a reset, even if it
// was not lost.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* pp)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::Reset, &hr)) {
        if (!pp) {
            rec_.Error(Call::Reset, "Reset without presentation parameters");
            hr = D3DERR_INVALIDCALL;
        } else if (default_pool_live_ > 0) {
            rec_.Error(Call::Reset, Text("Reset with %d default-pool resources alive", default_pool_live_));
            hr = D3DERR_INVALIDCALL;
            // A failed reset leaves the device waiting for one that works.
            rec_.lost_state_ = 2;
        } else if (back_buffer_ && back_buffer_->Held() > 0) {
            rec_.Error(Call::Reset, "Reset while the back buffer is held");
            hr = D3DERR_INVALIDCALL;
            rec_.lost_state_ = 2;
        }
    }
    // The record is logged before pp is read, so a failure never touches pp.
    auto& r = rec_.Log(Call::Reset, hr);
    if (FAILED(hr))
        return hr;
    // A zero back-buffer width or height keeps the current screen size.
    if (pp->BackBufferWidth && pp->BackBufferHeight) {
        config_.ScreenWidth = pp->BackBufferWidth;
        config_.ScreenHeight = pp->BackBufferHeight;
    }
    // The record gets the screen size in force after the reset.
    r.a = config_.ScreenWidth;
    r.b = config_.ScreenHeight;
    // All state returns to its defaults, so the stream, indices, textures and lights must be set
    // again.
    DefaultStates();
    rec_.lost_state_ = 0;
    return hr;
}

// An open scene is an error, and a lost device fails with D3DERR_DEVICELOST and no error text. The
// log's frame ends whether or not the call succeeds, and only a successful call reaches the
// painter.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::Present, &hr)) {
        if (in_scene_) {
            rec_.Error(Call::Present, "Present between BeginScene and EndScene");
            hr = D3DERR_INVALIDCALL;
        } else if (rec_.lost_state_ != 0) {
            hr = D3DERR_DEVICELOST;
        }
    }
    rec_.Log(Call::Present, hr);
    rec_.EndFrame();
    if (painter_ && SUCCEEDED(hr))
        painter_->Present(*this);
    return hr;
}

// Not logged. The caps are fixed apart from texture size, anisotropy and shader model, which come
// from the config.
HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = {};
    caps->MaxTextureWidth = caps->MaxTextureHeight = config_.MaxTextureSize;
    caps->MaxAnisotropy = config_.MaxAnisotropy;
    caps->MaxActiveLights = 8;
    caps->MaxStreams = 1;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->VertexShaderVersion = D3DVS_VERSION(config_.ShaderModel, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(config_.ShaderModel, 0);
    return D3D_OK;
}

// Only swap chain 0, back buffer 0, mono exists. The surface is made on first request and kept by
// the device, and its references are counted on the device.
HRESULT IDirect3DDevice9::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                        IDirect3DSurface9** ppBackBuffer)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::GetBackBuffer, &hr) &&
        (!ppBackBuffer || iSwapChain != 0 || iBackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO)) {
        rec_.Error(Call::GetBackBuffer, Text("back buffer %u of swap chain %u", iBackBuffer, iSwapChain));
        hr = D3DERR_INVALIDCALL;
    }
    if (!back_buffer_)
        back_buffer_ = std::make_unique<IDirect3DSurface9>(this, nullptr, 0);
    // Only a successful call names the surface in its record.
    rec_.Log(Call::GetBackBuffer, hr, SUCCEEDED(hr) ? back_buffer_.get() : nullptr);
    if (FAILED(hr))
        return hr;
    back_buffer_->AddRef();
    *ppBackBuffer = back_buffer_.get();
    return hr;
}

// Checks run in order: both surfaces given and live, distinct, both render targets, both in the
// default pool (the back buffer counts as such), rectangles inside their surfaces, and a filter of
// none, point or linear. The first failure is reported.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                      const RECT* dstRect, D3DTEXTUREFILTERTYPE Filter)
{
    HRESULT hr = D3D_OK;
    // A null rectangle means the whole surface. Otherwise the rectangle must be non-empty and lie
    // inside the size the surface describes.
    auto fits = [](IDirect3DSurface9* surface, const RECT* rect) {
        D3DSURFACE_DESC desc;
        if (FAILED(surface->GetDesc(&desc)))
            return false;
        return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
                         rect->top < rect->bottom && static_cast<UINT>(rect->right) <= desc.Width &&
                         static_cast<UINT>(rect->bottom) <= desc.Height);
    };
    auto inDefaultPool = [](IDirect3DSurface9* surface) {
        return !surface->Texture() || surface->Texture()->GetPool() == D3DPOOL_DEFAULT;
    };
    if (!rec_.ShouldFail(Call::StretchRect, &hr)) {
        const char* error = nullptr;
        if (!src || !dst)
            error = "copy without a source or a destination";
        else if (src->Released() || dst->Released())
            error = "a released object was used (surface)";
        else if (src == dst)
            error = "copy of a surface onto itself";
        else if (!src->IsRenderTarget() || !dst->IsRenderTarget())
            error = "copy between surfaces that are not render targets";
        else if (!inDefaultPool(src) || !inDefaultPool(dst))
            error = "copy outside the default pool";
        else if (!fits(src, srcRect) || !fits(dst, dstRect))
            error = "rectangle outside its surface";
        else if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR)
            error = "copy filter";
        if (error) {
            rec_.Error(Call::StretchRect, error);
            hr = D3DERR_INVALIDCALL;
        }
    }
    // The destination is the record's object, and the source goes in arg.
    auto& r = rec_.Log(Call::StretchRect, hr, dst);
    r.arg = src;
    r.a = Filter;
    if (painter_ && SUCCEEDED(hr))
        painter_->Copy(*this, src, srcRect, dst, dstRect, Filter);
    // Only texture destinations are marked changed; the back buffer has no texture.
    if (SUCCEEDED(hr) && dst->Texture())
        dst->Texture()->Changed();
    return hr;
}

// A nested BeginScene fails and leaves the scene open.
HRESULT IDirect3DDevice9::BeginScene()
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::BeginScene, &hr) && in_scene_) {
        rec_.Error(Call::BeginScene, "BeginScene inside a scene");
        hr = D3DERR_INVALIDCALL;
    }
    rec_.Log(Call::BeginScene, hr);
    if (SUCCEEDED(hr))
        in_scene_ = true;
    return hr;
}

HRESULT IDirect3DDevice9::EndScene()
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::EndScene, &hr) && !in_scene_) {
        rec_.Error(Call::EndScene, "EndScene without BeginScene");
        hr = D3DERR_INVALIDCALL;
    }
    rec_.Log(Call::EndScene, hr);
    if (SUCCEEDED(hr))
        in_scene_ = false;
    return hr;
}

// Count and pRects must be given together, Flags must be nonzero with no bits beyond target, depth
// and stencil, and Z must lie in 0..1. The record is built from the arguments whether or not the
// call succeeds, and only the painter receives the rectangles themselves.
HRESULT IDirect3DDevice9::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                DWORD Stencil)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::Clear, &hr)) {
        if ((Count != 0) != (pRects != nullptr)) {
            rec_.Error(Call::Clear, "rectangle count and rectangles disagree");
            hr = D3DERR_INVALIDCALL;
        } else if (Flags == 0 || (Flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
            rec_.Error(Call::Clear, Text("clear flags 0x%X", Flags));
            hr = D3DERR_INVALIDCALL;
        } else if (Z < 0.0f || Z > 1.0f) {
            rec_.Error(Call::Clear, "depth outside 0..1");
            hr = D3DERR_INVALIDCALL;
        }
    }
    d3d_standin::ClearArgs{Count, Flags, Color, Z, Stencil}.Into(rec_.Log(Call::Clear, hr));
    if (painter_ && SUCCEEDED(hr))
        painter_->Clear(*this, Count, pRects, Flags, Color, Z);
    return hr;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    // TransformSlot maps the state to a slot in transform_; a negative slot means the device keeps
    // no such transform.
    const int slot = d3d_standin::TransformSlot(State);
    if (slot < 0 || !pMatrix)
        return D3DERR_INVALIDCALL;
    *pMatrix = transform_[static_cast<size_t>(slot)];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp)
{
    HRESULT hr = D3D_OK;
    // Each start is tested against the screen before the subtraction, so the subtraction cannot
    // wrap: on an 800-wide screen, X 700 with Width 200 fails because 200 > 100. The depth test is
    // negated as a whole, so a NaN MinZ or MaxZ also fails.
    if (!rec_.ShouldFail(Call::SetViewport, &hr) &&
        (!vp || vp->Width == 0 || vp->Height == 0 || vp->X > config_.ScreenWidth ||
         vp->Width > config_.ScreenWidth - vp->X || vp->Y > config_.ScreenHeight ||
         vp->Height > config_.ScreenHeight - vp->Y ||
         !(vp->MinZ >= 0.0f && vp->MinZ <= vp->MaxZ && vp->MaxZ <= 1.0f))) {
        rec_.Error(Call::SetViewport, "viewport outside the back buffer");
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::SetViewport, hr);
    if (FAILED(hr))
        return hr;
    // The viewport is copied into the log's bytes, and the record notes its offset and size.
    r.data_offset = rec_.Append(vp, sizeof *vp);
    rec_.calls_.back().data_size = sizeof *vp;
    viewport_ = *vp;
    return hr;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp)
{
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = viewport_;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* m)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::SetMaterial, &hr) && !m) {
        rec_.Error(Call::SetMaterial, "no material");
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::SetMaterial, hr);
    if (FAILED(hr))
        return hr;
    r.data_offset = rec_.Append(m, sizeof *m);
    rec_.calls_.back().data_size = sizeof *m;
    material_ = *m;
    return hr;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* m)
{
    if (!m)
        return D3DERR_INVALIDCALL;
    *m = material_;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD Index, const D3DLIGHT9* l)
{
    HRESULT hr = D3D_OK;
    // Index must be below kMaxLights, and the type must be point, spot or directional.
    if (!rec_.ShouldFail(Call::SetLight, &hr) &&
        (Index >= kMaxLights || !l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL)) {
        rec_.Error(Call::SetLight, Text("light %u", Index));
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::SetLight, hr);
    r.a = Index;
    if (FAILED(hr))
        return hr;
    r.data_offset = rec_.Append(l, sizeof *l);
    rec_.calls_.back().data_size = sizeof *l;
    // lights_ grows to Index + 1 entries on demand.
    if (lights_.size() <= Index)
        lights_.resize(Index + 1);
    lights_[Index].light = *l;
    lights_[Index].set = true;
    return hr;
}

// Only a light filled in through SetLight or LightEnable can be read.
HRESULT IDirect3DDevice9::GetLight(DWORD Index, D3DLIGHT9* l)
{
    if (!l || Index >= lights_.size() || !lights_[Index].set)
        return D3DERR_INVALIDCALL;
    *l = lights_[Index].light;
    return D3D_OK;
}

// Enabling or disabling an unset light first fills in the default light, so GetLight then succeeds
// for it.
HRESULT IDirect3DDevice9::LightEnable(DWORD Index, BOOL Enable)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::LightEnable, &hr) && Index >= kMaxLights) {
        rec_.Error(Call::LightEnable, Text("light %u", Index));
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::LightEnable, hr);
    r.a = Index;
    r.b = static_cast<uint32_t>(Enable);
    if (FAILED(hr))
        return hr;
    if (lights_.size() <= Index)
        lights_.resize(Index + 1);
    auto& slot = lights_[Index];
    if (!slot.set) {
        // Enabling a light never set gives the default one: white, from
        // the front.
        slot.light = {};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    // Any nonzero BOOL counts as enabled.
    slot.enabled = Enable != FALSE;
    return hr;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    if (!pEnable || Index >= lights_.size() || !lights_[Index].set)
        return D3DERR_INVALIDCALL;
    *pEnable = lights_[Index].enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    if (!pValue || State >= kRenderStates)
        return D3DERR_INVALIDCALL;
    *pValue = render_[State];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    HRESULT hr = D3D_OK;
    // State type 0 cannot be set, though GetTextureStageState reads it.
    if (!rec_.ShouldFail(Call::SetTextureStageState, &hr) &&
        (Stage >= kStages || Type >= kStageStates || Type == 0)) {
        rec_.Error(Call::SetTextureStageState, Text("stage %u state %u", Stage, Type));
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::SetTextureStageState, hr);
    r.a = Stage;
    r.b = Type;
    r.c = Value;
    if (SUCCEEDED(hr))
        stage_[Stage][Type] = Value;
    return hr;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    if (!pValue || Stage >= kStages || Type >= kStageStates)
        return D3DERR_INVALIDCALL;
    *pValue = stage_[Stage][Type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    HRESULT hr = D3D_OK;
    // As with stage states, type 0 cannot be set.
    if (!rec_.ShouldFail(Call::SetSamplerState, &hr) &&
        (Sampler >= kSamplers || Type >= kSamplerStates || Type == 0)) {
        rec_.Error(Call::SetSamplerState, Text("sampler %u state %u", Sampler, Type));
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(Call::SetSamplerState, hr);
    r.a = Sampler;
    r.b = Type;
    r.c = Value;
    if (SUCCEEDED(hr))
        sampler_[Sampler][Type] = Value;
    return hr;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    if (!pValue || Sampler >= kSamplers || Type >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    *pValue = sampler_[Sampler][Type];
    return D3D_OK;
}

// The caller gets a reference on a bound texture and must Release it; an empty stage gives null.
HRESULT IDirect3DDevice9::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    if (!ppTexture || Stage >= kSamplers)
        return D3DERR_INVALIDCALL;
    *ppTexture = textures_[Stage];
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

// Format 0 is accepted and clears the format, which DrawChecks then refuses. Any other format must
// have a valid layout, and its vertex size is kept for the stride checks of draws.
HRESULT IDirect3DDevice9::SetFVF(DWORD FVF)
{
    HRESULT hr = D3D_OK;
    const UINT size = D3DFvfVertexSize(FVF);
    if (!rec_.ShouldFail(Call::SetFVF, &hr) && FVF != 0 && size == 0) {
        rec_.Error(Call::SetFVF, Text("vertex format 0x%X", FVF));
        hr = D3DERR_INVALIDCALL;
    }
    d3d_standin::SetFVFArgs{FVF}.Into(rec_.Log(Call::SetFVF, hr));
    if (SUCCEEDED(hr)) {
        fvf_ = FVF;
        fvf_size_ = size;
    }
    return hr;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* pFVF)
{
    if (!pFVF)
        return D3DERR_INVALIDCALL;
    *pFVF = fvf_;
    return D3D_OK;
}

// The device has only stream 0. A null buffer unbinds the stream, a released buffer is refused,
// and no reference is added here.
HRESULT IDirect3DDevice9::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* vb, UINT Offset,
                                          UINT Stride)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::SetStreamSource, &hr)) {
        if (StreamNumber != 0) {
            rec_.Error(Call::SetStreamSource, Text("stream %u (the device has one)", StreamNumber));
            hr = D3DERR_INVALIDCALL;
        } else if (vb && vb->Released()) {
            rec_.Error(Call::SetStreamSource, "a released object was used");
            hr = D3DERR_INVALIDCALL;
        }
    }
    d3d_standin::SetStreamSourceArgs{StreamNumber, Offset, Stride}.Into(
        rec_.Log(Call::SetStreamSource, hr, vb));
    if (SUCCEEDED(hr)) {
        stream_ = vb;
        stream_offset_ = Offset;
        stream_stride_ = Stride;
    }
    return hr;
}

// All three out pointers are required, and the caller gets a reference on a bound buffer.
HRESULT IDirect3DDevice9::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                          UINT* pOffsetInBytes, UINT* pStride)
{
    if (StreamNumber != 0 || !ppStreamData || !pOffsetInBytes || !pStride)
        return D3DERR_INVALIDCALL;
    *ppStreamData = stream_;
    if (stream_)
        stream_->AddRef();
    *pOffsetInBytes = stream_offset_;
    *pStride = stream_stride_;
    return D3D_OK;
}

// Null unbinds the indices, and no reference is added here.
HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* ib)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::SetIndices, &hr) && ib && ib->Released()) {
        rec_.Error(Call::SetIndices, "a released object was used");
        hr = D3DERR_INVALIDCALL;
    }
    rec_.Log(Call::SetIndices, hr, ib);
    if (SUCCEEDED(hr))
        indices_ = ib;
    return hr;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    if (!ppIndexData)
        return D3DERR_INVALIDCALL;
    *ppIndexData = indices_;
    if (indices_)
        indices_->AddRef();
    return D3D_OK;
}

// The checks every draw shares: inside a scene, a known primitive type and
// a count the device takes, a vertex format, and textures not released.
bool IDirect3DDevice9::DrawChecks(Call call, D3DPRIMITIVETYPE type, UINT count, UINT* vertices)
{
    // The scene is checked first, then the primitive count, then the format and the textures. A
    // count above 0xFFFFF gives 0 vertices and is refused, as is any count PrimitiveVertices maps
    // to 0.
    if (!in_scene_) {
        rec_.Error(call, "draw outside BeginScene/EndScene");
        return false;
    }
    *vertices = count <= 0xFFFFF ? d3d_standin::PrimitiveVertices(type, count) : 0;
    if (count == 0 || *vertices == 0) {
        rec_.Error(call, Text("%u primitives of type %u", count, type));
        return false;
    }
    if (fvf_ == 0) {
        rec_.Error(call, "draw without a vertex format");
        return false;
    }
    // released_textures_ holds a bit for each stage whose bound texture was released; Dropped sets
    // these bits.
    if (released_textures_) {
        rec_.Error(call, "a released object was used (bound texture)");
        return false;
    }
    return true;
}

void IDirect3DDevice9::Invalid(Call call, const char* what, DWORD value)
{
    rec_.Error(call, Text("%s %u", what, value));
}

// Sets the bit of each stage that binds the released object, so draws are refused while that bit
// stays set. A texture is also taken off the live set by its serial.
void IDirect3DDevice9::Dropped(const d3d_standin::Object* resource)
{
    for (size_t s = 0; s < kSamplers; ++s)
        if (textures_[s] == resource)
            released_textures_ |= 1u << s;
    if (const auto* texture = dynamic_cast<const IDirect3DBaseTexture9*>(resource))
        live_textures_.erase(texture->Serial());
}

namespace {

// The digest of a vertex range, read once per contents of the buffer.
uint64_t RangeDigest(D3DRangeMemo& memo, const uint8_t* buffer_start, const uint8_t* bytes, size_t size)
{
    // The memo key puts the byte offset in the high 32 bits and the size in the low 32, so offset
    // 96 with size 480 gives (96 << 32) | 480. Both values fit because buffers are capped at
    // kMaxBufferBytes. A fresh entry is digested once, and later draws of the same range reuse it
    // until the memo is cleared.
    const uint64_t key = static_cast<uint64_t>(bytes - buffer_start) << 32 | size;
    bool fresh = false;
    auto* e = memo.Find(key, &fresh);
    if (fresh)
        e->digest = d3d_standin::Digest(bytes, size);
    return e->digest;
}

} // namespace

// Checks that vertex_count vertices from first_vertex can be read from the
// bound stream and gives their bytes.
bool IDirect3DDevice9::StreamReady(Call call, UINT first_vertex, UINT vertex_count, const uint8_t** bytes)
{
    // Refuses a missing, released or locked buffer, a stride other than the format's vertex size,
    // and a range past the end. The end is computed in 64 bits: offset 96, first vertex 10 and 20
    // vertices of 24 bytes end at 96 + 30 * 24 = 816, which must not exceed the length.
    if (!stream_) {
        rec_.Error(call, "draw without a vertex buffer");
        return false;
    }
    if (stream_->Released()) {
        rec_.Error(call, "a released object was used (vertex buffer)");
        return false;
    }
    if (stream_->Locked()) {
        rec_.Error(call, "draw from a locked vertex buffer");
        return false;
    }
    if (stream_stride_ != fvf_size_) {
        rec_.Error(call,
                   Text("stride %u differs from the vertex format's %u bytes", stream_stride_, fvf_size_));
        return false;
    }
    const uint64_t end = stream_offset_ + (uint64_t{first_vertex} + vertex_count) * stream_stride_;
    if (end > stream_->Length()) {
        rec_.Error(call, Text("vertices %u to %u beyond a buffer of %u bytes", first_vertex,
                              first_vertex + vertex_count - 1, stream_->Length()));
        return false;
    }
    const size_t from = stream_offset_ + size_t{first_vertex} * stream_stride_;
    *bytes = stream_->Read(from, static_cast<size_t>(end));
    return true;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT StartVertex, UINT PrimitiveCount)
{
    HRESULT hr = D3D_OK;
    UINT vertices = 0;
    const uint8_t* bytes = nullptr;
    // DrawChecks must pass before StreamReady runs, because StreamReady's range is sized by the
    // vertex count that DrawChecks gives.
    if (!rec_.ShouldFail(Call::DrawPrimitive, &hr) &&
        !(DrawChecks(Call::DrawPrimitive, type, PrimitiveCount, &vertices) &&
          StreamReady(Call::DrawPrimitive, StartVertex, vertices, &bytes)))
        hr = D3DERR_INVALIDCALL;
    auto& r = rec_.Log(Call::DrawPrimitive, hr, stream_);
    d3d_standin::DrawPrimitiveArgs{type, StartVertex, PrimitiveCount}.Into(r);
    if (FAILED(hr))
        return hr;
    // Offset of the vertices inside the buffer, used for the drawn range and for holds.
    const size_t size = size_t{vertices} * stream_stride_;
    const auto from = static_cast<size_t>(bytes - stream_->Origin());
    // Notes the range as read under the current present count, for the store's NOOVERWRITE checks.
    stream_->store_.Drawn(rec_.PresentCount(), from, from + size);
    // With capture on, the record points at the buffer bytes through a hold, which is copied only
    // when a later lock or release would change those bytes. Without capture, only the memoised
    // digest is kept.
    if (rec_.capture_) {
        r.data_offset = rec_.Hold(stream_->store_, bytes, from, from + size);
        r.data_size = static_cast<uint32_t>(size);
    } else {
        r.digest = RangeDigest(stream_->Memo(), stream_->Origin(), bytes, size);
    }
    // The painter's first vertex counts whole strides from the buffer start: offset 96 with stride
    // 24 and StartVertex 10 gives 14.
    if (painter_)
        painter_->Draw(*this,
                       {type, PrimitiveCount, bytes, vertices, stream_stride_, fvf_, nullptr, 0, 0, stream_,
                        static_cast<uint32_t>(stream_offset_ / stream_stride_ + StartVertex)});
    return hr;
}

// Checks that count indices from startIndex lie in the index buffer and
// each names a vertex of the declared range, and gives their bytes and
// digest.
bool IDirect3DDevice9::IndicesReady(UINT startIndex, UINT count, UINT MinVertexIndex, UINT NumVertices,
                                    const uint8_t** index_bytes, uint64_t* index_digest)
{
    // Refuses indices past the end of the buffer, and indices outside [MinVertexIndex,
    // MinVertexIndex + NumVertices). The index width is 4 bytes for INDEX32 and 2 bytes otherwise.
    constexpr Call kCall = Call::DrawIndexedPrimitive;
    const UINT width = indices_->Format() == D3DFMT_INDEX32 ? 4 : 2;
    const size_t index_size = size_t{count} * width;
    // Computed in 64 bits: 1000 16-bit indices starting at index 500 end at byte 3000.
    if ((uint64_t{startIndex} + count) * width > indices_->Length()) {
        rec_.Error(kCall, Text("indices %u to %u beyond a buffer of %u bytes", startIndex,
                               startIndex + count - 1, indices_->Length()));
        return false;
    }
    const uint8_t* bytes =
        indices_->Read(size_t{startIndex} * width, size_t{startIndex} * width + index_size);
    *index_bytes = bytes;
    // Every index must name a vertex of the range the draw declares. The
    // smallest and largest index of a range are kept with its digest until
    // the indices change.
    bool fresh = false;
    // Keyed on start index and count. The lowest and highest index are kept with the digest until
    // a writable lock clears the memo.
    auto* e = indices_->Memo().Find(uint64_t{startIndex} << 32 | count, &fresh);
    if (fresh) {
        uint32_t lo = ~0u, hi = 0;
        for (UINT i = 0; i < count; ++i) {
            const uint32_t v = d3d_standin::IndexAt(bytes, width, i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        e->low = lo;
        e->high = hi;
        e->digest = d3d_standin::Digest(bytes, index_size);
    }
    *index_digest = e->digest;
    const uint64_t end = uint64_t{MinVertexIndex} + NumVertices;
    // When the cached bounds fit, no index is read again.
    if (e->low >= MinVertexIndex && e->high < end)
        return true;
    // Otherwise the first index out of range is reported. With 16-bit indices {3, 5, 9},
    // MinVertexIndex 3 and NumVertices 6 allow 3 to 8, so the 9 at startIndex + 2 is named.
    for (UINT i = 0; i < count; ++i) {
        const uint32_t v = d3d_standin::IndexAt(bytes, width, i);
        if (v < MinVertexIndex || v >= end) {
            rec_.Error(kCall, Text("index %u (at %u) outside vertices %u to %llu", v, startIndex + i,
                                   MinVertexIndex, static_cast<unsigned long long>(end - 1)));
            break;
        }
    }
    return false;
}

// Runs the shared checks first. It then requires a bound, live and unlocked index buffer, a vertex
// range starting at BaseVertexIndex + MinVertexIndex that is neither negative nor empty, room for
// that range in the stream, and indices inside it.
HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT BaseVertexIndex,
                                               UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                               UINT primCount)
{
    constexpr Call kCall = Call::DrawIndexedPrimitive;
    HRESULT hr = D3D_OK;
    UINT count = 0;
    const uint8_t* vertex_bytes = nullptr;
    const uint8_t* index_bytes = nullptr;
    size_t index_size = 0;
    uint64_t index_digest = 0;
    if (!rec_.ShouldFail(kCall, &hr)) {
        bool ok = DrawChecks(kCall, type, primCount, &count);
        if (ok && !indices_) {
            rec_.Error(kCall, "indexed draw without an index buffer");
            ok = false;
        } else if (ok && indices_->Released()) {
            rec_.Error(kCall, "a released object was used (index buffer)");
            ok = false;
        } else if (ok && indices_->Locked()) {
            rec_.Error(kCall, "draw from a locked index buffer");
            ok = false;
        }
        // Computed in 64 bits so a negative base cannot wrap: base -2 with minimum 5 starts at
        // vertex 3, while base -10 with minimum 5 gives -5 and is refused.
        const int64_t first = int64_t{BaseVertexIndex} + MinVertexIndex;
        if (ok && (first < 0 || NumVertices == 0)) {
            rec_.Error(kCall, Text("vertex range from %lld of %u vertices", static_cast<long long>(first),
                                   NumVertices));
            ok = false;
        }
        ok = ok && StreamReady(kCall, static_cast<UINT>(first), NumVertices, &vertex_bytes);
        if (ok) {
            index_size = size_t{count} * (indices_->Format() == D3DFMT_INDEX32 ? 4 : 2);
            ok = IndicesReady(startIndex, count, MinVertexIndex, NumVertices, &index_bytes, &index_digest);
        }
        if (!ok)
            hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(kCall, hr, stream_);
    d3d_standin::DrawIndexedPrimitiveArgs{type,        BaseVertexIndex, MinVertexIndex,
                                          NumVertices, startIndex,      primCount}
        .Into(r);
    if (FAILED(hr))
        return hr;
    // The drawn and held vertex range covers the whole declared range, not only the vertices the
    // indices name.
    const size_t vertex_size = size_t{NumVertices} * stream_stride_;
    const auto vertex_from = static_cast<size_t>(vertex_bytes - stream_->Origin());
    const auto index_from = static_cast<size_t>(index_bytes - indices_->Origin());
    stream_->store_.Drawn(rec_.PresentCount(), vertex_from, vertex_from + vertex_size);
    // The index bytes are marked as read too, so NOOVERWRITE locks on the index buffer are checked
    // as well.
    indices_->store_.Drawn(rec_.PresentCount(), index_from, index_from + index_size);
    if (rec_.capture_) {
        r.data_offset = rec_.Hold(stream_->store_, vertex_bytes, vertex_from, vertex_from + vertex_size);
        r.data_size = static_cast<uint32_t>(vertex_size);
        d3d_standin::IndexCopy{rec_.Hold(indices_->store_, index_bytes, index_from, index_from + index_size),
                               static_cast<uint32_t>(index_size)}
            .Into(r);
    } else {
        // Without capture, the record carries one digest over the vertex range and the indices.
        r.digest = d3d_standin::DrawDigest(
            RangeDigest(stream_->Memo(), stream_->Origin(), vertex_bytes, vertex_size), index_digest);
    }
    // The first vertex given to the painter is the stream offset in strides plus BaseVertexIndex +
    // MinVertexIndex.
    if (painter_)
        painter_->Draw(
            *this, {type, primCount, vertex_bytes, NumVertices, stream_stride_, fvf_, index_bytes,
                    indices_->Format() == D3DFMT_INDEX32 ? 4u : 2u, MinVertexIndex, stream_,
                    static_cast<uint32_t>(stream_offset_ / stream_stride_ +
                                          static_cast<uint32_t>(BaseVertexIndex + int64_t{MinVertexIndex}))});
    return hr;
}

// No stream is needed, but the stride must equal the format's vertex size.
HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT PrimitiveCount, const void* data,
                                          UINT stride)
{
    constexpr Call kCall = Call::DrawPrimitiveUP;
    HRESULT hr = D3D_OK;
    UINT vertices = 0;
    if (!rec_.ShouldFail(kCall, &hr)) {
        bool ok = DrawChecks(kCall, type, PrimitiveCount, &vertices);
        if (ok && !data) {
            rec_.Error(kCall, "no vertices");
            ok = false;
        } else if (ok && stride != fvf_size_) {
            rec_.Error(kCall, Text("stride %u differs from the vertex format's %u bytes", stride, fvf_size_));
            ok = false;
        }
        if (!ok)
            hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec_.Log(kCall, hr);
    d3d_standin::DrawPrimitiveUPArgs{type, PrimitiveCount, stride}.Into(r);
    if (FAILED(hr))
        return hr;
    // The caller's vertices are gone after the call: keep a copy.
    const size_t size = size_t{vertices} * stride;
    // The copy and its digest are kept whether or not draws are captured.
    r.data_offset = rec_.Append(data, size);
    auto& back = rec_.calls_.back();
    back.data_size = static_cast<uint32_t>(size);
    back.digest = d3d_standin::Digest(data, size);
    if (painter_)
        painter_->Draw(*this, {type, PrimitiveCount, static_cast<const uint8_t*>(data), vertices, stride,
                               fvf_, nullptr, 0, 0, nullptr, 0});
    // The draw leaves the stream unbound, as the runtime does.
    stream_ = nullptr;
    stream_offset_ = stream_stride_ = 0;
    return hr;
}

// Refuses a missing out pointer, a zero length, an invalid FVF, a length shorter than one vertex
// of a given FVF, and pools past SYSTEMMEM; FVF 0 skips the format checks. An FVF of 36-byte
// vertices with Length 24 is refused. Past kMaxBufferBytes the call fails with
// D3DERR_OUTOFVIDEOMEMORY and no error text.
HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                             IDirect3DVertexBuffer9** out, HANDLE*)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(Call::CreateVertexBuffer, &hr)) {
        const UINT vertex = D3DFvfVertexSize(FVF);
        if (!out || Length == 0 || (FVF != 0 && (vertex == 0 || Length < vertex)) ||
            Pool > D3DPOOL_SYSTEMMEM) {
            rec_.Error(Call::CreateVertexBuffer,
                       Text("vertex buffer of %u bytes, format 0x%X, pool %u", Length, FVF, Pool));
            hr = D3DERR_INVALIDCALL;
        } else if (Length > d3d_standin::kMaxBufferBytes) {
            hr = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // The buffer is made only on success, and *out receives it, or null on failure.
    IDirect3DVertexBuffer9* vb =
        SUCCEEDED(hr) ? new IDirect3DVertexBuffer9(this, Length, Usage, FVF, Pool) : nullptr;
    // Failed creations are logged too, with a null object.
    auto& r = rec_.Log(Call::CreateVertexBuffer, hr, vb);
    r.a = Length;
    r.b = Usage;
    r.c = FVF;
    r.d = Pool;
    if (out)
        *out = vb;
    return hr;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DIndexBuffer9** out, HANDLE*)
{
    HRESULT hr = D3D_OK;
    // Only 16- and 32-bit index formats and pools up to SYSTEMMEM are accepted, and the same size
    // limit as for vertex buffers applies.
    if (!rec_.ShouldFail(Call::CreateIndexBuffer, &hr)) {
        if (!out || Length == 0 || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) ||
            Pool > D3DPOOL_SYSTEMMEM) {
            rec_.Error(
                Call::CreateIndexBuffer,
                d3d_standin::Text("index buffer of %u bytes, format %u, pool %u", Length, Format, Pool));
            hr = D3DERR_INVALIDCALL;
        } else if (Length > d3d_standin::kMaxBufferBytes) {
            hr = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    IDirect3DIndexBuffer9* ib =
        SUCCEEDED(hr) ? new IDirect3DIndexBuffer9(this, Length, Usage, Format, Pool) : nullptr;
    auto& r = rec_.Log(Call::CreateIndexBuffer, hr, ib);
    r.a = Length;
    r.b = Usage;
    r.c = Format;
    r.d = Pool;
    if (out)
        *out = ib;
    return hr;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                        D3DPOOL Pool, IDirect3DTexture9** out, HANDLE*)
{
    HRESULT hr = D3D_OK;
    // Levels 0 asks for the full chain, and asking for more levels than the full chain holds is
    // refused, so a 256 x 64 texture accepts 0 to 9.
    const UINT full = FullChain(Width, Height);
    if (!rec_.ShouldFail(Call::CreateTexture, &hr)) {
        // Sizes must fit MaxTextureSize, the format must be one FormatBytes knows, the pool must
        // be at most SCRATCH, and render targets must live in the default pool.
        if (!out || Width == 0 || Height == 0 || Width > config_.MaxTextureSize ||
            Height > config_.MaxTextureSize || Levels > full || FormatBytes(Format) == 0 ||
            Pool > D3DPOOL_SCRATCH || ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT)) {
            rec_.Error(Call::CreateTexture, d3d_standin::Text("texture %ux%u, %u levels, format %u, pool %u",
                                                              Width, Height, Levels, Format, Pool));
            hr = D3DERR_INVALIDCALL;
        }
    }
    IDirect3DTexture9* t =
        SUCCEEDED(hr)
            ? new IDirect3DTexture9(this, Width, Height, Levels == 0 ? full : Levels, Usage, Format, Pool)
            : nullptr;
    auto& r = rec_.Log(Call::CreateTexture, hr, t);
    r.a = Width;
    r.b = Height;
    r.c = Levels;
    r.d = Usage;
    r.e = Format;
    r.f = Pool;
    if (out)
        *out = t;
    return hr;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, IDirect3DCubeTexture9** out, HANDLE*)
{
    HRESULT hr = D3D_OK;
    // Like CreateTexture, but one edge serves for both sides and there is no render-target pool
    // check.
    const UINT full = FullChain(EdgeLength, EdgeLength);
    if (!rec_.ShouldFail(Call::CreateCubeTexture, &hr)) {
        if (!out || EdgeLength == 0 || EdgeLength > config_.MaxTextureSize || Levels > full ||
            FormatBytes(Format) == 0 || Pool > D3DPOOL_SCRATCH) {
            rec_.Error(Call::CreateCubeTexture, d3d_standin::Text("cube texture %u, %u levels, format %u",
                                                                  EdgeLength, Levels, Format));
            hr = D3DERR_INVALIDCALL;
        }
    }
    IDirect3DCubeTexture9* t =
        SUCCEEDED(hr)
            ? new IDirect3DCubeTexture9(this, EdgeLength, Levels == 0 ? full : Levels, Usage, Format, Pool)
            : nullptr;
    auto& r = rec_.Log(Call::CreateCubeTexture, hr, t);
    r.a = EdgeLength;
    r.b = Levels;
    r.c = Usage;
    r.d = Format;
    r.e = Pool;
    if (out)
        *out = t;
    return hr;
}
