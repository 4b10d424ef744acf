#include "PFrameView.h"

#include "PAnimatedObject.h"
#include "PCloud.h"
#include "PDrawable.h"
#include "PGameObject.h"
#include "PLevel.h"
#include "PObjectTree.h"
#include "PParticleRegistry.h"
#include "PPlayer.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PSkyBody.h"
#include "PSkyscape.h"
#include "PSprite.h"
#include "PVector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

namespace {

using d3d_standin::Call;
using d3d_standin::CallRecord;
using d3d_standin::ClearArgs;
using d3d_standin::DrawIndexedPrimitiveArgs;
using d3d_standin::DrawPrimitiveArgs;
using d3d_standin::DrawPrimitiveUPArgs;
using d3d_standin::SetFVFArgs;
using d3d_standin::SetTransformArgs;

// Each kind's name in the report, and its class and fill colour in the picture,
// in the order of DrawKind.
struct KindStyle {
    const char* name;
    const char* cssClass;
    const char* colour;
};
constexpr KindStyle kKinds[] = {
    {"sky", "sky", "#9cc3ee"},
    {"ground and road", "ground", "#b59a6a"},
    {"scenery", "scenery", "#4f9a63"},
    {"cars", "cars", "#d62728"},
    {"car shadows", "shadows", "#404040"},
    {"particles and sprites", "particles", "#e377c2"},
    {"lines", "lines", "#17becf"},
    {"fade", "fade", "#111111"},
    {"blur", "blur", "#bcbd22"},
    {"interface", "interface", "#7b3fb8"},
    {"other", "other", "#a0522d"},
};
static_assert(std::size(kKinds) == kDrawKinds, "every draw kind has a name, a class and a colour");

const KindStyle& StyleOf(DrawKind kind)
{
    return kKinds[static_cast<size_t>(kind)];
}

const CPGameObject* OwnerOf(const PRenderable* r)
{
    return r ? r->GetOwner() : nullptr;
}

bool Contains(const std::vector<const CPGameObject*>& list, const CPGameObject* o)
{
    return o && std::find(list.begin(), list.end(), o) != list.end();
}

// One of 64 bits for an object: a set of objects as the bits of its members
// tells most objects outside it in one test.
uint64_t BitOf(const void* o)
{
    return uint64_t{1} << ((reinterpret_cast<uintptr_t>(o) * 0x9E3779B97F4A7C15u) >> 58);
}

// The two matrices hold the same bits.
bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A listed draw's place in a set of 256 bits by its buffer, first index and
// triangle count: a draw whose place the listed ones do not set is none of
// them (a frame lists some forty, so most others are told in one test).
uint32_t MeshDrawPlace(const void* buffer, uint32_t startIndex, uint32_t primitives)
{
    const uint64_t w = reinterpret_cast<uintptr_t>(buffer) + (uint64_t{startIndex} << 20 ^ primitives);
    return static_cast<uint32_t>((w * 0x9E3779B97F4A7C15u) >> 56);
}

bool MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    if (SameBits(a, b))
        return true;
    // Every element, counting those apart with no early way out: the loop
    // then compares a row at once.
    int apart = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float x = a.m[r][c], y = b.m[r][c];
            apart += !(std::fabs(x - y) <= 1e-4f * (1.0f + std::fabs(y)));
        }
    return apart == 0;
}

// Where a vertex format keeps the position's size and the diffuse colour.
uint32_t PositionSize(DWORD fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        return 16;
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
        return 12;
    }
}

// Where a vertex format keeps a field: the position first, then the normal,
// the point size, the diffuse and the specular colour; 0 for the field past
// them all (the first texture coordinates).
uint32_t OffsetOf(DWORD fvf, DWORD field)
{
    const std::pair<DWORD, uint32_t> fields[] = {
        {D3DFVF_NORMAL, 12}, {D3DFVF_PSIZE, 4}, {D3DFVF_DIFFUSE, 4}, {D3DFVF_SPECULAR, 4}};
    uint32_t offset = PositionSize(fvf);
    for (const auto& [f, size] : fields) {
        if (f == field)
            break;
        if (fvf & f)
            offset += size;
    }
    return offset;
}

int DiffuseOffset(DWORD fvf)
{
    return fvf & D3DFVF_DIFFUSE ? static_cast<int>(OffsetOf(fvf, D3DFVF_DIFFUSE)) : -1;
}

bool ScreenSpace(DWORD fvf)
{
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
}

// The vertex count a draw of n primitives of the type reads.
uint32_t IndexCount(uint32_t type, uint32_t primitives)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return 2 * primitives;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * primitives;
    default:
        return primitives + 2;
    }
}

// The primitive type and count of any of the three draws.
struct Shape {
    uint32_t type = 0;
    uint32_t primitives = 0;
};
Shape ShapeOf(const CallRecord& r)
{
    switch (r.call) {
    case Call::DrawIndexedPrimitive: {
        const auto draw = DrawIndexedPrimitiveArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    case Call::DrawPrimitive: {
        const auto draw = DrawPrimitiveArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    case Call::DrawPrimitiveUP: {
        const auto draw = DrawPrimitiveUPArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    default:
        return {};
    }
}

// Bytes of one captured vertex of a draw and how many whole vertices it
// captured.
struct Layout {
    uint32_t stride = 0, count = 0;
};
Layout VertexLayout(const CallRecord& r)
{
    uint32_t stride = 0, n = 0;
    if (r.call == Call::DrawIndexedPrimitive) {
        n = DrawIndexedPrimitiveArgs::Of(r).vertexCount;
    } else if (r.call == Call::DrawPrimitive) {
        const auto draw = DrawPrimitiveArgs::Of(r);
        n = IndexCount(draw.type, draw.primitiveCount);
    } else if (r.call == Call::DrawPrimitiveUP) {
        stride = DrawPrimitiveUPArgs::Of(r).stride;
    }
    if (n != 0)
        stride = r.data_size / n;
    if (stride == 0)
        return {};
    // As many as the draw names where its bytes are that many whole
    // vertices (no second division).
    return {stride, uint64_t{stride} * n == r.data_size ? n : r.data_size / stride};
}

// Index i of captured index bytes of the width (2 or 4).
uint32_t IndexAt(const uint8_t* bytes, uint32_t width, size_t i)
{
    if (width == 4) {
        uint32_t v = 0;
        std::memcpy(&v, bytes + 4 * i, 4);
        return v;
    }
    uint16_t v16 = 0;
    std::memcpy(&v16, bytes + 2 * i, 2);
    return v16;
}

// A draw's primitives as runs of vertex numbers (into its captured vertices):
// triangles as three, lines as two.
struct Primitives {
    uint32_t type = 0;
    std::vector<uint32_t> vertices;
    size_t Size() const { return type == D3DPT_LINELIST || type == D3DPT_LINESTRIP ? 2 : 3; }
};

Primitives ReadPrimitives(const d3d_standin::Recorder& record, const CallRecord& r, uint32_t vertexCount)
{
    Primitives out;
    const auto [type, primitives] = ShapeOf(r);
    std::vector<uint32_t> order;
    if (r.call == Call::DrawIndexedPrimitive) {
        const uint32_t n = IndexCount(type, primitives);
        const auto indices = d3d_standin::IndexCopy::Of(r);
        if (n == 0 || indices.size == 0)
            return out;
        const uint32_t width = indices.size / n;
        const uint8_t* bytes = record.Data(indices.offset);
        // Indices count from the buffer's start, the captured vertices from
        // the lowest index the draw reaches.
        const uint32_t firstCaptured = DrawIndexedPrimitiveArgs::Of(r).minIndex;
        order.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            order.push_back(IndexAt(bytes, width, i) - firstCaptured);
    } else {
        const uint32_t n = IndexCount(type, primitives);
        for (uint32_t i = 0; i < n; ++i)
            order.push_back(i);
    }
    out.type = type;
    auto add = [&](std::initializer_list<uint32_t> vs) {
        for (uint32_t v : vs)
            if (v >= vertexCount)
                return;
        out.vertices.insert(out.vertices.end(), vs);
    };
    const size_t n = order.size();
    switch (type) {
    case D3DPT_LINELIST:
        for (size_t i = 0; i + 1 < n; i += 2)
            add({order[i], order[i + 1]});
        break;
    case D3DPT_LINESTRIP:
        for (size_t i = 0; i + 1 < n; ++i)
            add({order[i], order[i + 1]});
        break;
    case D3DPT_TRIANGLELIST:
        for (size_t i = 0; i + 2 < n; i += 3)
            add({order[i], order[i + 1], order[i + 2]});
        break;
    case D3DPT_TRIANGLESTRIP:
        for (size_t i = 0; i + 2 < n; ++i)
            add({order[i], order[i + 1], order[i + 2]});
        break;
    case D3DPT_TRIANGLEFAN:
        for (size_t i = 1; i + 1 < n; ++i)
            add({order[0], order[i], order[i + 1]});
        break;
    default:
        break;
    }
    return out;
}

struct Box {
    D3DXVECTOR3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void Grow(const D3DXVECTOR3& p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    bool Empty() const { return lo.x > hi.x; }
};

// The drawn vertices lie where the drawable's own vertices lie when placed
// by its owner's world matrix: the same box, within 0.05 units and 0.05% of
// its size (the rounding of geometry written in world space), so that even
// the ground plane a few units off is not in place.
bool SameBox(const Box& drawn, const Box& expected)
{
    if (drawn.Empty() || expected.Empty())
        return false;
    const D3DXVECTOR3 size = expected.hi - expected.lo;
    const float tolerance = 0.05f + 0.0005f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    const D3DXVECTOR3 a = drawn.lo - expected.lo, b = drawn.hi - expected.hi;
    return std::fabs(a.x) <= tolerance && std::fabs(a.y) <= tolerance && std::fabs(a.z) <= tolerance &&
           std::fabs(b.x) <= tolerance && std::fabs(b.y) <= tolerance && std::fabs(b.z) <= tolerance;
}

D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertices + size_t{i} * stride, sizeof p);
    return p;
}

// The drawables of the object's tree that a frame shows: those of its
// visible objects, down to the first hidden one.
void AddTreeParts(const CPGameObject& o, std::vector<const PRenderable*>* parts)
{
    if (!o.IsVisible())
        return;
    const int32_t type = o.GetRenderType();
    if (type == kRenderMesh || type == kRenderAnimated || type == kRenderSprite)
        if (const PRenderable* r = o.GetRenderable())
            parts->push_back(r);
    for (const CPObjectRef& child : o.GetChildren())
        if (const auto* c = child.GetAs<CPGameObject>())
            AddTreeParts(*c, parts);
}

bool ClearsWholeTarget(const CallRecord& r)
{
    const auto clear = ClearArgs::Of(r);
    return r.call == Call::Clear && SUCCEEDED(r.result) && clear.rectCount == 0 &&
           (clear.flags & D3DCLEAR_TARGET) != 0;
}

} // namespace

void FrameCast::AddCar(const CPGameObject* car, const CPGameObject* shadow)
{
    if (!car || Contains(cars, car))
        return;
    cars.push_back(car);
    carShadows.push_back(shadow);
    const size_t at = carParts.size();
    const PartsFound found{car, ObjectTreeVersion()};
    partsFound.push_back(found);
    if (at >= keptParts.size()) {
        // Room for a body, its wheels and a few more.
        carParts.emplace_back().reserve(8);
    } else {
        carParts.push_back(std::move(keptParts[at]));
        if (at < keptFound.size() && keptFound[at] == found)
            return;
        carParts.back().clear();
    }
    AddTreeParts(*car, &carParts.back());
}

const char* DrawKindName(DrawKind kind)
{
    const auto k = static_cast<size_t>(kind);
    return k < kDrawKinds ? kKinds[k].name : "?";
}

namespace {

// Empties all of the cast but its cars, their shadows and their parts.
void ClearAllButCars(FrameCast& cast)
{
    cast.groundAndRoad.clear(), cast.skyBuffers.clear();
    cast.followed = nullptr;
    cast.interfaceCamera = PFramePass::kScreenCamera;
    cast.hasShadowMatrix = false;
}

// Each car of the level with its drop shadow object, in the cast's order:
// the player, the opponents and the ghost (null where there is none).
template <class Visit> void ForEachCar(const CPLevel& level, Visit&& visit)
{
    auto player = [&](const CPPlayer* car) {
        if (car)
            visit(car, car->shadow.GetAs<CPGameObject>());
    };
    player(level.GetPlayerCar().Get());
    for (const CPRef<CPPlayer>& car : level.GetOpponents())
        player(car.Get());
    visit(level.GetGhostCar().Get(), nullptr);
}

// The cast holds the level's cars already, each with its shadow and the
// parts found for it at the trees' present version: adding them anew would
// give the same lists.
bool HoldsCarsOf(const FrameCast& cast, const CPLevel* level)
{
    const size_t count = cast.cars.size();
    if (cast.carShadows.size() != count || cast.carParts.size() != count || cast.partsFound.size() != count)
        return false;
    if (!level)
        return count == 0;
    const uint64_t version = ObjectTreeVersion();
    size_t n = 0;
    bool same = true;
    ForEachCar(*level, [&](const CPGameObject* car, const CPGameObject* shadow) {
        if (!car || !same)
            return;
        same = n < count && cast.cars[n] == car && cast.carShadows[n] == shadow &&
               cast.partsFound[n] == FrameCast::PartsFound{car, version};
        ++n;
    });
    return same && n == count;
}

} // namespace

void FrameCast::Clear()
{
    ClearAllButCars(*this);
    // The part lists with what they were found for; the lists kept before
    // give their room to the next ones.
    std::swap(keptParts, carParts);
    std::swap(keptFound, partsFound);
    cars.clear(), carShadows.clear();
    carParts.clear(), partsFound.clear();
}

void CurrentFrameCast(FrameCast* into)
{
    CurrentFrameCast(into, GetCurrentLevel());
}

void CurrentFrameCast(FrameCast* into, CPLevel* level)
{
    FrameCast& cast = *into;
    // The cars stay as they are while the level's are those the cast holds.
    if (HoldsCarsOf(cast, level)) {
        ClearAllButCars(cast);
    } else {
        cast.Clear();
        if (level) {
            const size_t cars = level->GetOpponents().size() + 2;
            cast.cars.reserve(cars), cast.carShadows.reserve(cars), cast.carParts.reserve(cars);
            ForEachCar(*level, [&](const CPGameObject* car, const CPGameObject* shadow) {
                cast.AddCar(car, shadow);
            });
        }
    }
    if (level) {
        cast.followed = level->GetFollowedCar();
        for (const CPGameObject* o :
             {level->GetGroundPlane().Get(), level->GetRoadMesh().Get(), level->GetLevelMesh().Get()})
            if (o)
                cast.groundAndRoad.push_back(o);
    }
    if (PRender* render = GetRender()) {
        if (Skyscape* sky = render->GetSky()) {
            cast.skyBuffers.push_back(sky->vertexBuffer);
            for (const SkyBody* body : sky->bodies)
                if (body)
                    cast.skyBuffers.push_back(body->vertexBuffer);
            cast.skyBuffers.push_back(sky->clouds.vertexBuffer);
        }
        const auto shadow = render->cameras.find(PFramePass::kShadowCamera);
        if (shadow != render->cameras.end() && shadow->second.usesFixedMatrix) {
            cast.hasShadowMatrix = true;
            cast.shadowMatrix = shadow->second.fixedMatrix;
        }
    }
}

void FrameView::SetWorld(const CallRecord& r)
{
    if (r.data_size >= sizeof world_)
        std::memcpy(&world_, in_.record->Data(r.data_offset), sizeof world_);
    else
        world_ = D3DXMATRIX{};
}

[[gnu::always_inline]] inline void FrameView::Follow(const CallRecord& r, uint32_t at)
{
    switch (r.call) {
    case Call::Present:
        Settle(SUCCEEDED(r.result));
        break;
    case Call::Clear:
        if (ClearsWholeTarget(r))
            Settle(false);
        break;
    case Call::DrawIndexedPrimitive:
    case Call::DrawPrimitive:
    case Call::DrawPrimitiveUP:
        ++drawCalls_;
        if (SUCCEEDED(r.result) && r.data_size != 0)
            ReadDraw(r, at);
        break;
    // The device state through the frame, carried over from the last one.
    case Call::SetTransform:
        if (SUCCEEDED(r.result)) {
            if (const uint32_t state = SetTransformArgs::Of(r).state; state == D3DTS_WORLD)
                SetWorld(r), worldAt_ = at;
            else if (state == D3DTS_VIEW)
                viewAt_ = at;
            else if (state == D3DTS_PROJECTION)
                projectionAt_ = at;
        }
        break;
    case Call::SetViewport:
        if (SUCCEEDED(r.result))
            viewportAt_ = at;
        break;
    case Call::SetFVF:
        if (SUCCEEDED(r.result))
            fvf_ = SetFVFArgs::Of(r).fvf;
        break;
    default:
        break;
    }
}

void FrameView::Read(const d3d_standin::Recorder& record, const std::vector<PFramePass::Drawn>& drawn,
                     const std::vector<PFramePass::MeshDraw>& meshDraws, const FrameCast& cast, bool picture)
{
    ++reads_;
    draws_.clear();
    pieces_.clear();
    drawsByKind_.fill(0);
    shownByKind_.fill(0);
    followedDrawn_ = otherDrawn_ = false;
    followedCar_ = cast.followed;
    // The state the frame starts with, for the draws made before the frame
    // sets their state.
    startWorld_ = world_, startView_ = view_, startProjection_ = projection_;
    startViewport_ = viewport_;
    worldAt_ = viewAt_ = projectionAt_ = viewportAt_ = kFrameStart;

    NameEntries(drawn, cast);
    in_ = {&record, &drawn, &meshDraws, &cast, 0, picture};
    meshDrawBits_.fill(0);
    for (const PFramePass::MeshDraw& md : meshDraws) {
        const uint32_t place = MeshDrawPlace(md.vertexBuffer, md.startIndex, md.primitives);
        meshDrawBits_[place >> 6] |= uint64_t{1} << (place & 63);
    }
    // The draws read wait for what comes next: a Present shows them when it
    // succeeds, and a clear of the whole target before one wipes them.
    pendingKinds_.fill(0);
    pendingEntries_.clear();
    const std::vector<CallRecord>& calls = record.Calls();
    if ((record.ListedKinds() & kFollowedCalls) == kFollowedCalls) {
        // The record lists every call of the kinds followed: the others
        // are passed by unseen.
        for (const uint32_t at : record.Listed())
            Follow(calls[at], at);
    } else {
        for (uint32_t at = 0; at < calls.size(); ++at)
            if (kFollowedCalls >> static_cast<unsigned>(calls[at].call) & 1)
                Follow(calls[at], at);
    }
    Settle(false);
    in_ = {};
    // What the next frame starts with.
    view_ = StateAt(record, viewAt_, startView_);
    projection_ = StateAt(record, projectionAt_, startProjection_);
    viewport_ = StateAt(record, viewportAt_, startViewport_);
    MarkCarsDrawn(cast);
    // Boxes of meshes no longer drawn go.
    constexpr uint64_t kKeepReads = 64;
    if (reads_ % kKeepReads == 0)
        DropOldMemos(kKeepReads);
}

void FrameView::DropOldMemos(uint64_t keepReads)
{
    size_t kept = 0;
    for (size_t m = 0; m < memoTags_.size(); ++m) {
        if (memoTags_[m].read + keepReads <= reads_)
            continue;
        if (kept != m) {
            memoTags_[kept] = memoTags_[m];
            memos_[kept] = memos_[m];
            memoRests_[kept] = memoRests_[m];
        }
        ++kept;
    }
    if (kept == memoTags_.size())
        return;
    memoTags_.resize(kept), memos_.resize(kept), memoRests_.resize(kept);
    IndexMemos(memoBits_);
}

void FrameView::Settle(bool presented)
{
    // The draws read since the last settling count for their kinds, and as
    // shown when a Present put them on the screen; so do the entries they
    // carried whole and in place.
    // Nothing read since (every draw read counts for a kind): nothing to
    // settle.
    if (std::all_of(pendingKinds_.begin(), pendingKinds_.end(), [](uint32_t n) { return n == 0; }))
        return;
    for (size_t k = 0; k < kDrawKinds; ++k)
        drawsByKind_[k] += pendingKinds_[k];
    if (presented) {
        for (size_t k = 0; k < kDrawKinds; ++k)
            shownByKind_[k] += pendingKinds_[k];
        for (const uint32_t e : pendingEntries_)
            entries_[e].reachedIn = reads_;
    }
    pendingKinds_.fill(0);
    pendingEntries_.clear();
}

void FrameView::NameEntries(const std::vector<PFramePass::Drawn>& drawn, const FrameCast& cast)
{
    // What each drawn entry is: its kind and car. Names found for the last
    // frame hold while nothing they were found from has changed; while only
    // the list changed, an entry with the drawable and camera of one of the
    // last frame is named as that one was (and the roles found from the
    // cast hold too).
    const bool sameWorld = WorldHolds(cast);
    if (sameWorld && DrawnHolds(drawn))
        return;
    if (!sameWorld)
        rolesHeld_ = false;
    std::swap(entries_, lastEntries_);
    entries_.assign(drawn.size(), Entry{});
    size_t next = 0; // where the last frame's list is looked at first
    for (size_t i = 0; i < drawn.size(); ++i) {
        const size_t last = sameWorld ? FindLastEntry(drawn[i], next) : naming_.drawn.size();
        if (last < naming_.drawn.size()) {
            entries_[i] = lastEntries_[last];
            next = last + 1;
            continue;
        }
        if (!rolesHeld_)
            FindRoles(cast), rolesHeld_ = true;
        NameEntry(drawn[i], cast, &entries_[i]);
    }
    KeepNaming(drawn, cast);
    IndexCars(cast, sameWorld);
}

size_t FrameView::FindLastEntry(const PFramePass::Drawn& d, size_t from) const
{
    // Lists of frames one after the other differ by a few entries come or
    // gone: a short look from where the last match left off finds most.
    constexpr size_t kLook = 8;
    const std::vector<std::pair<const PRenderable*, int>>& last = naming_.drawn;
    for (size_t k = from; k < last.size() && k < from + kLook; ++k)
        if (last[k].first == d.renderable && last[k].second == d.camera)
            return k;
    return last.size();
}

void FrameView::FindRoles(const FrameCast& cast)
{
    // What each object the cast names is, and those objects as bits, to
    // pass the others by.
    roles_.clear();
    namedBits_ = 0;
    auto roleOf = [&](const CPGameObject* o) -> Role& {
        namedBits_ |= BitOf(o);
        for (Role& role : roles_)
            if (role.object == o)
                return role;
        return roles_.emplace_back(Role{o});
    };
    for (size_t c = 0; c < cast.cars.size(); ++c) {
        if (cast.cars[c])
            roleOf(cast.cars[c]).car = cast.cars[c];
        if (c < cast.carShadows.size() && cast.carShadows[c]) {
            Role& role = roleOf(cast.carShadows[c]);
            role.shadowOf = cast.cars[c], role.shadow = true;
        }
    }
    for (const CPGameObject* o : cast.groundAndRoad)
        if (o)
            roleOf(o).ground = true;
}

void FrameView::NameEntry(const PFramePass::Drawn& d, const FrameCast& cast, Entry* entry)
{
    constexpr int kShadowPass = PFramePass::kShadowCamera + PFramePass::kShadowDrawn;
    const PRenderable* r = d.renderable;
    Entry& e = *entry;
    e.renderable = r;
    e.shadowPass = d.camera == kShadowPass;
    e.owner = OwnerOf(r);
    const CPGameObject* shadowOf = nullptr;
    bool ground = false, road = false;
    // Up the owner's chain: the topmost car and shadow it is part of.
    for (const CPGameObject* o = e.owner; o; o = o->GetParentObject()) {
        if (namedBits_ & BitOf(o))
            for (const Role& role : roles_)
                if (role.object == o) {
                    e.car = role.car ? role.car : e.car;
                    shadowOf = role.shadow ? role.shadowOf : shadowOf;
                    ground |= role.ground;
                    break;
                }
        road |= o->GetName().starts_with("road");
    }
    if (d.camera == cast.interfaceCamera)
        e.kind = DrawKind::Interface;
    else if (r && (r->GetKind() == PRenderable::Kind::Particles || r->GetKind() == PRenderable::Kind::Sprite))
        e.kind = DrawKind::ParticlesAndSprites;
    else if (shadowOf)
        e.kind = DrawKind::CarShadows, e.car = shadowOf, e.footprint = true;
    else if (e.car)
        e.kind = e.shadowPass ? DrawKind::CarShadows : DrawKind::Cars;
    else if (ground || road)
        e.kind = DrawKind::GroundAndRoad;
    else if (e.owner)
        e.kind = DrawKind::Scenery;
    // A mesh of the world is checked against where its owner stands.
    if (e.kind != DrawKind::Interface && e.kind != DrawKind::ParticlesAndSprites && e.owner)
        e.mesh = r ? r->ToMesh() : nullptr;
}

bool FrameView::WorldHolds(const FrameCast& cast) const
{
    const NamingKey& key = naming_;
    return key.treeVersion == ObjectTreeVersion() && key.interfaceCamera == cast.interfaceCamera &&
           key.cars == cast.cars && key.carShadows == cast.carShadows &&
           key.groundAndRoad == cast.groundAndRoad && key.carParts == cast.carParts;
}

bool FrameView::DrawnHolds(const std::vector<PFramePass::Drawn>& drawn) const
{
    const std::vector<std::pair<const PRenderable*, int>>& last = naming_.drawn;
    if (last.size() != drawn.size())
        return false;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (last[i].first != drawn[i].renderable || last[i].second != drawn[i].camera)
            return false;
    return true;
}

void FrameView::KeepNaming(const std::vector<PFramePass::Drawn>& drawn, const FrameCast& cast)
{
    NamingKey& key = naming_;
    key.treeVersion = ObjectTreeVersion();
    key.drawn.resize(drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        key.drawn[i] = {drawn[i].renderable, drawn[i].camera};
    key.cars = cast.cars, key.carShadows = cast.carShadows, key.groundAndRoad = cast.groundAndRoad;
    key.interfaceCamera = cast.interfaceCamera;
    key.carParts = cast.carParts;
}

namespace {

// Items gathered by group: the items of group g are items[from[g],
// from[g + 1]), in the order given.
void GroupBy(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, size_t groups,
             std::vector<uint32_t>* from, std::vector<uint32_t>* items)
{
    from->assign(groups + 1, 0);
    for (const auto& [group, item] : pairs)
        ++(*from)[group + 1];
    for (size_t g = 0; g < groups; ++g)
        (*from)[g + 1] += (*from)[g];
    items->resize(pairs.size());
    for (const auto& [group, item] : pairs)
        (*items)[(*from)[group]++] = item;
    // Each start moved on to the next group's: back by one group.
    for (size_t g = groups; g > 0; --g)
        (*from)[g] = (*from)[g - 1];
    (*from)[0] = 0;
}

} // namespace

void FrameView::IndexCars(const FrameCast& cast, bool sameParts)
{
    // A car's own entries are those named for it; a part of its tree is
    // shown by any entry of the main pass that carries the part's drawable.
    // Every part of every car has a slot, found by its drawable (the slots
    // stay while the cast's part lists do).
    const size_t cars = cast.cars.size();
    auto byDrawable = [](const std::pair<const PRenderable*, uint32_t>& a, const PRenderable* b) {
        return std::less<const PRenderable*>{}(a.first, b);
    };
    if (!sameParts) {
        partSlots_.clear();
        partBits_ = 0;
        carPartsFrom_.assign(1, 0);
        for (size_t c = 0; c < cars; ++c) {
            if (c < cast.carParts.size())
                for (const PRenderable* part : cast.carParts[c]) {
                    partSlots_.emplace_back(part, static_cast<uint32_t>(partSlots_.size()));
                    partBits_ |= BitOf(part);
                }
            carPartsFrom_.push_back(static_cast<uint32_t>(partSlots_.size()));
        }
        // By drawable (pointers ordered as std::less orders them).
        std::sort(partSlots_.begin(), partSlots_.end(), [](const auto& a, const auto& b) {
            return std::less<const PRenderable*>{}(a.first, b.first);
        });
    }
    std::vector<std::pair<uint32_t, uint32_t>>& carOf = carMatches_;
    std::vector<std::pair<uint32_t, uint32_t>>& slotOf = partMatches_;
    carOf.clear(), slotOf.clear();
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.kind == DrawKind::Cars)
            for (uint32_t c = 0; c < cars; ++c)
                if (cast.cars[c] == e.car)
                    carOf.emplace_back(c, i);
        if (e.shadowPass || !(partBits_ & BitOf(e.renderable)))
            continue;
        for (auto s = std::lower_bound(partSlots_.begin(), partSlots_.end(), e.renderable, byDrawable);
             s != partSlots_.end() && s->first == e.renderable; ++s)
            slotOf.emplace_back(s->second, i);
    }
    GroupBy(carOf, cars, &carFrom_, &carEntries_);
    GroupBy(slotOf, partSlots_.size(), &partFrom_, &partEntries_);
}

[[gnu::always_inline]] inline bool FrameView::MeshReached(const CallRecord& r, const PFramePass::Drawn& entry,
                                                          uint32_t stride, uint32_t pieceFirst, size_t e)
{
    const Entry& en = entries_[e];
    // The memo the entry at this place of the list had last time is most
    // often the one.
    const uint32_t hint = e < memoHints_.size() ? memoHints_[e] : kNoMemo;
    const uint32_t m = hint < memoTags_.size() && memoTags_[hint].mesh == en.mesh ? hint : MemoOf(en.mesh, e);
    memoTags_[m].read = reads_;
    const auto vertices = in_.record->IdentityOf(r.data_offset),
               indices = in_.record->IdentityOf(d3d_standin::IndexCopy::Of(r).offset);
    // Bytes copied into the log have no identity to compare: read them.
    if (!vertices.held || !indices.held)
        return CheckMesh(r, entry, stride, pieceFirst, e, MemoIndex{m}, nullptr);
    const ReachKey key{en.mesh->GeometryVersion(),
                       vertices.generation,
                       vertices.from,
                       vertices.to,
                       indices.generation,
                       indices.from,
                       indices.to,
                       en.owner,
                       {r.a, r.b, r.c, r.d, r.e, r.f},
                       entry.firstVertex,
                       entry.firstIndex,
                       entry.vertexCount,
                       (en.shadowPass ? 1u : 0u) | (in_.cast->hasShadowMatrix ? 2u : 0u)};
    const Verdict& kept = memos_[m].verdicts[en.shadowPass];
    if (kept.known && std::memcmp(&kept.key, &key, sizeof key) == 0) {
        const Placing& placing = memoRests_[m].placings[en.shadowPass];
        // Drawn by the owner's own matrix in the main pass then and now: the
        // place is the same whatever the matrices are. Else the same
        // matrices place it the same.
        const D3DXMATRIX& ownerWorld = en.owner->GetWorldMatrix();
        if (kept.near && !en.shadowPass
                ? SameBits(world_, ownerWorld)
                : SameBits(placing.deviceWorld, world_) && SameBits(placing.ownerWorld, ownerWorld) &&
                      (!(key.pass & 2u) || !en.shadowPass ||
                       SameBits(placing.shadow, in_.cast->shadowMatrix)))
            return kept.reached;
    }
    return CheckMesh(r, entry, stride, pieceFirst, e, MemoIndex{m}, &key);
}

void FrameView::ReadDraw(const CallRecord& r, size_t call)
{
    const auto [stride, count] = VertexLayout(r);
    const auto firstPiece = static_cast<uint32_t>(pieces_.size());
    // A draw counts for each kind that reached the device in it; one that
    // carried nothing that did is another kind of draw. A drawable reached
    // the screen in a shown draw that carried it whole and in place. Both
    // wait for what comes next (Settle).
    uint32_t kinds = 0;
    if (const PFramePass::MeshDraw* md = FindMeshDraw(r)) {
        // A piece for each entry the listed draw carried, where the captured
        // vertices start in the buffer (the draw's record names the vertex
        // buffer it read).
        const std::vector<PFramePass::Drawn>& drawn = *in_.drawn;
        const int64_t captured = int64_t{md->baseVertex} + md->minVertex;
        const size_t last = std::min<size_t>(size_t{md->firstDrawn} + md->drawnCount, drawn.size());
        for (size_t e = md->firstDrawn; e < last; ++e) {
            const PFramePass::Drawn& entry = drawn[e];
            const Entry& named = entries_[e];
            const int64_t first = int64_t{entry.firstVertex} - captured;
            uint32_t pieceFirst = 0, pieceCount = 0;
            bool reached = false;
            if (entry.vertexBuffer == r.object && first >= 0 && first + entry.vertexCount <= count) {
                pieceFirst = static_cast<uint32_t>(first), pieceCount = entry.vertexCount;
                reached = named.mesh ? MeshReached(r, entry, stride, pieceFirst, e)
                                     : AllTriangles(*in_.record, r, entry, nullptr);
            }
            if (in_.picture)
                pieces_.push_back({named.kind, reached && named.kind == DrawKind::Cars ? named.car : nullptr,
                                   pieceFirst, pieceCount, reached, named.footprint,
                                   static_cast<uint32_t>(e)});
            if (reached) {
                kinds |= 1u << static_cast<size_t>(named.kind);
                pendingEntries_.push_back(static_cast<uint32_t>(e));
            }
        }
    } else {
        const DrawKind kind = UnlistedKind(r, stride, count);
        if (in_.picture)
            pieces_.push_back({kind, nullptr, 0, count, true, false, UINT32_MAX});
        kinds = 1u << static_cast<size_t>(kind);
    }
    if (in_.picture)
        draws_.push_back({call, worldAt_, viewAt_, projectionAt_, viewportAt_, fvf_, stride, firstPiece,
                          static_cast<uint32_t>(pieces_.size()) - firstPiece});
    if (kinds == 0)
        kinds = 1u << static_cast<size_t>(DrawKind::Other);
    for (; kinds; kinds &= kinds - 1)
        ++pendingKinds_[static_cast<size_t>(std::countr_zero(kinds))];
}

const PFramePass::MeshDraw* FrameView::FindMeshDraw(const CallRecord& r)
{
    // The frame pass's own call: the next one it lists with this stream and
    // these arguments (most often the very next one). One it lists that
    // never arrived is passed by.
    if (r.call != Call::DrawIndexedPrimitive)
        return nullptr;
    const auto draw = DrawIndexedPrimitiveArgs::Of(r);
    if (draw.type != D3DPT_TRIANGLELIST)
        return nullptr;
    const std::vector<PFramePass::MeshDraw>& meshDraws = *in_.meshDraws;
    auto is = [&](const PFramePass::MeshDraw& md) {
        return md.vertexBuffer == r.object && md.baseVertex == draw.baseVertex &&
               md.minVertex == draw.minIndex && md.vertexCount == draw.vertexCount &&
               md.startIndex == draw.startIndex && md.primitives == draw.primitiveCount;
    };
    size_t m = in_.nextMeshDraw;
    if (m < meshDraws.size() && is(meshDraws[m])) {
        in_.nextMeshDraw = m + 1;
        return &meshDraws[m];
    }
    if (const uint32_t place = MeshDrawPlace(r.object, draw.startIndex, draw.primitiveCount);
        !(meshDrawBits_[place >> 6] >> (place & 63) & 1))
        return nullptr;
    for (++m; m < meshDraws.size(); ++m)
        if (is(meshDraws[m])) {
            in_.nextMeshDraw = m + 1;
            return &meshDraws[m];
        }
    return nullptr;
}

DrawKind FrameView::UnlistedKind(const CallRecord& r, uint32_t stride, uint32_t count) const
{
    const d3d_standin::Recorder& record = *in_.record;
    const FrameCast& cast = *in_.cast;
    if (const uint32_t type = ShapeOf(r).type; type == D3DPT_LINELIST || type == D3DPT_LINESTRIP)
        return DrawKind::Lines;
    if (ScreenSpace(fvf_)) {
        // Over the whole screen: the fade is a black quad, the blur grid
        // carries the picture.
        const int diffuse = DiffuseOffset(fvf_);
        bool black = diffuse >= 0;
        for (uint32_t v = 0; black && v < count; ++v) {
            D3DCOLOR c = 0;
            std::memcpy(&c, record.Data(r.data_offset) + size_t{v} * stride + diffuse, sizeof c);
            black = (c & 0x00FFFFFFu) == 0;
        }
        return black ? DrawKind::Fade : DrawKind::Blur;
    }
    if (r.call != Call::DrawPrimitiveUP && r.object &&
        std::find(cast.skyBuffers.begin(), cast.skyBuffers.end(), r.object) != cast.skyBuffers.end())
        return DrawKind::Sky;
    return DrawKind::Other;
}

void FrameView::MarkCarsDrawn(const FrameCast& cast)
{
    // A car is drawn when all of it reached the device where the car
    // stands: wheels without the body are no car, nor a body without wheels.
    // Every entry named for it reached, and every part its object tree holds
    // in the scene (not only what the frame pass listed) was shown by an
    // entry of the main pass.
    const size_t cars = cast.cars.size();
    const Entry* const entries = entries_.data();
    const uint64_t now = reads_;
    auto reached = [entries, now](uint32_t i) { return entries[i].reachedIn == now; };
    auto all = [&](const std::vector<uint32_t>& list, uint32_t from, uint32_t to) {
        return std::all_of(list.data() + from, list.data() + to, reached);
    };
    auto any = [&](const std::vector<uint32_t>& list, uint32_t from, uint32_t to) {
        return std::any_of(list.data() + from, list.data() + to, reached);
    };
    carState_.assign(cars, CarState{});
    bool broken = false; // a car listed but not drawn whole
    for (size_t c = 0; c < cars; ++c) {
        const bool listed = carFrom_[c] < carFrom_[c + 1];
        bool whole = listed && all(carEntries_, carFrom_[c], carFrom_[c + 1]);
        for (uint32_t p = carPartsFrom_[c]; whole && p < carPartsFrom_[c + 1]; ++p)
            whole = any(partEntries_, partFrom_[p], partFrom_[p + 1]);
        carState_[c].whole = whole;
        broken |= listed && !whole;
        if (whole)
            (cast.cars[c] == cast.followed ? followedDrawn_ : otherDrawn_) = true;
    }
    // The pieces of a car that did not arrive whole are not outlined as
    // that car (only a listed car has pieces).
    if (!broken)
        return;
    for (Piece& piece : pieces_)
        if (piece.car)
            for (size_t c = 0; c < cars; ++c)
                if (cast.cars[c] == piece.car && !carState_[c].whole) {
                    piece.car = nullptr;
                    break;
                }
}

bool FrameView::AllTriangles(const d3d_standin::Recorder& record, const CallRecord& r,
                             const PFramePass::Drawn& entry, const CPRenderObject* mesh)
{
    const auto draw = DrawIndexedPrimitiveArgs::Of(r);
    const uint32_t received = IndexCount(draw.type, draw.primitiveCount);
    auto* drawable = const_cast<PRenderable*>(entry.renderable);
    const std::vector<uint16_t>* own = mesh ? &mesh->GetIndexList() : nullptr;
    const int64_t count = own ? static_cast<int64_t>(own->size()) : drawable ? drawable->GetIndexCount() : 0;
    const int64_t from = int64_t{entry.firstIndex} - draw.startIndex;
    if (count <= 0 || from < 0 || from + count > received)
        return false;
    if (!own)
        return true;
    const auto indices = d3d_standin::IndexCopy::Of(r);
    if (indices.size == 0)
        return false;
    const uint32_t width = indices.size / received;
    const uint8_t* at = record.Data(indices.offset) + static_cast<size_t>(from) * width;
    const int64_t shift = int64_t{entry.firstVertex} - draw.baseVertex;
    if (width == 2 && shift == 0)
        return std::memcmp(at, own->data(), own->size() * sizeof(uint16_t)) == 0;
    for (size_t i = 0; i < own->size(); ++i)
        if (IndexAt(at, width, i) != (*own)[i] + shift)
            return false;
    return true;
}

uint32_t FrameView::MemoOf(const CPRenderObject* mesh, size_t entry)
{
    if (entry >= memoHints_.size())
        memoHints_.resize(entry + 1, kNoMemo);
    uint32_t& hint = memoHints_[entry];
    if (memoTable_.size() < 2 * (memoTags_.size() + 1))
        IndexMemos(std::max(memoBits_ + 1, 6u));
    const size_t mask = memoTable_.size() - 1;
    for (size_t i = SlotOf(mesh, memoBits_);; i = (i + 1) & mask) {
        MemoSlot& slot = memoTable_[i];
        if (slot.mesh == mesh)
            return hint = slot.memo;
        if (!slot.mesh) {
            hint = slot.memo = static_cast<uint32_t>(memoTags_.size());
            slot.mesh = mesh;
            memoTags_.push_back({mesh, 0});
            memos_.emplace_back();
            memoRests_.emplace_back();
            return hint;
        }
    }
}

size_t FrameView::SlotOf(const CPRenderObject* mesh, unsigned bits)
{
    return (reinterpret_cast<uintptr_t>(mesh) * 0x9E3779B97F4A7C15u) >> (64 - bits);
}

void FrameView::IndexMemos(unsigned bits)
{
    memoBits_ = bits;
    memoTable_.assign(size_t{1} << bits, MemoSlot{});
    const size_t mask = memoTable_.size() - 1;
    for (size_t m = 0; m < memoTags_.size(); ++m) {
        size_t i = SlotOf(memoTags_[m].mesh, bits);
        while (memoTable_[i].mesh)
            i = (i + 1) & mask;
        memoTable_[i] = {memoTags_[m].mesh, static_cast<uint32_t>(m)};
    }
}

void FrameView::OwnBoxOf(MemoRest& memo, const CPRenderObject* mesh)
{
    if (memo.boxVersion == mesh->GeometryVersion())
        return;
    memo.boxVersion = mesh->GeometryVersion();
    Box box;
    for (const MeshVertex& v : mesh->GetVertexList())
        box.Grow({v.x, v.y, v.z});
    memo.lo = box.lo, memo.hi = box.hi;
    memo.inPlaceAsHeld = SameBox(box, box);
}

bool FrameView::CheckMesh(const CallRecord& r, const PFramePass::Drawn& entry, uint32_t stride,
                          uint32_t pieceFirst, size_t e, MemoIndex at, const ReachKey* key)
{
    const auto memo = static_cast<uint32_t>(at);
    const Entry& en = entries_[e];
    const FrameCast& cast = *in_.cast;
    const D3DXMATRIX& ownerWorld = en.owner->GetWorldMatrix();
    // Where the owner puts the mesh (flattened in the shadow pass), and
    // whether the device drew by that very matrix: there the place is told
    // in the mesh's own space, whatever the matrices are.
    const bool flattened = en.shadowPass && cast.hasShadowMatrix;
    const D3DXMATRIX placed = flattened ? ownerWorld * cast.shadowMatrix : ownerWorld;
    const bool near = (!en.shadowPass || flattened) && MatrixNear(world_, placed);
    const bool reached =
        AllTriangles(*in_.record, r, entry, en.mesh) &&
        InPlace(r, stride, pieceFirst, entry.vertexCount, e, memoRests_[memo], Placement{placed, near});
    if (!key)
        return reached;
    Verdict& kept = memos_[memo].verdicts[en.shadowPass];
    Placing& placing = memoRests_[memo].placings[en.shadowPass];
    kept.key = *key;
    kept.near = near;
    placing.deviceWorld = world_, placing.ownerWorld = ownerWorld;
    if (flattened)
        placing.shadow = cast.shadowMatrix;
    kept.known = true, kept.reached = reached;
    return reached;
}

bool FrameView::InPlace(const CallRecord& r, uint32_t stride, uint32_t pieceFirst, uint32_t pieceCount,
                        size_t entry, MemoRest& memo, const Placement& placement)
{
    const d3d_standin::Recorder& record = *in_.record;
    const FrameCast& cast = *in_.cast;
    const Entry& e = entries_[entry];
    // The shadow pass flattens what it draws: without its matrix there is no
    // place to compare with.
    if (e.shadowPass && !cast.hasShadowMatrix)
        return false;
    const uint8_t* vertices = record.Data(r.data_offset);
    const std::vector<MeshVertex>& own = e.mesh->GetVertexList();
    Box expected, box;
    if (placement.near) {
        // Drawn by the owner's own matrix (a cached mesh): the same box in
        // the mesh's own space is the same place.
        OwnBoxOf(memo, e.mesh);
        expected.lo = memo.lo, expected.hi = memo.hi;
        // Vertices captured as the mesh holds them lie in its own box.
        const uint8_t* first = vertices + size_t{pieceFirst} * stride;
        if (stride == sizeof(MeshVertex) && pieceCount > 0 && pieceCount == own.size() &&
            std::memcmp(first, own.data(), own.size() * sizeof(MeshVertex)) == 0)
            return memo.inPlaceAsHeld;
        for (uint32_t v = pieceFirst; v < pieceFirst + pieceCount; ++v)
            box.Grow(PositionAt(vertices, stride, v));
        return SameBox(box, expected);
    }
    for (const MeshVertex& v : own)
        expected.Grow(TransformPoint({v.x, v.y, v.z}, placement.world));
    for (uint32_t v = pieceFirst; v < pieceFirst + pieceCount; ++v)
        box.Grow(TransformPoint(PositionAt(vertices, stride, v), world_));
    return SameBox(box, expected);
}

namespace {

// A corner of a polygon on its way to the screen: its place in clip space
// (screen pixels with w = 1 for vertices given in screen space) and the
// texture coordinates it carries.
struct Corner {
    D3DXVECTOR4 c;
    float u = 0, v = 0;
};

Corner Between(const Corner& a, const Corner& b, float t)
{
    return {a.c + (b.c - a.c) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// The part of a convex polygon on the inner side (f >= 0) of a plane.
template <class Inside> std::vector<Corner> ClipPolygon(const std::vector<Corner>& in, Inside f)
{
    std::vector<Corner> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % in.size()];
        const float fa = f(a), fb = f(b);
        if (fa >= 0)
            out.push_back(a);
        if ((fa >= 0) != (fb >= 0))
            out.push_back(Between(a, b, fa / (fa - fb)));
    }
    return out;
}

// The part of a line on the inner side of a plane; false when none is.
template <class Inside> bool ClipSegment(Corner& a, Corner& b, Inside f)
{
    const float fa = f(a), fb = f(b);
    if (fa < 0 && fb < 0)
        return false;
    if (fa < 0)
        a = Between(a, b, fa / (fa - fb));
    else if (fb < 0)
        b = Between(b, a, fb / (fb - fa));
    return true;
}

// Clips a line (two corners) or a polygon by each plane in turn; false when
// nothing is left.
template <class Plane, size_t N> bool ClipBy(std::vector<Corner>& polygon, const std::array<Plane, N>& planes)
{
    for (const Plane& plane : planes) {
        if (polygon.size() == 2) {
            if (!ClipSegment(polygon[0], polygon[1], plane))
                return false;
        } else {
            polygon = ClipPolygon(polygon, plane);
            if (polygon.size() < 3)
                return false;
        }
    }
    return true;
}

using Plane = float (*)(const Corner&);

// What the device keeps of a clip-space point: in front of the eye, between
// the near and far planes and inside the viewport's sides.
constexpr float kMinW = 1e-5f;
constexpr std::array<Plane, 7> kViewPlanes = {
    [](const Corner& p) { return p.c.w - kMinW; }, [](const Corner& p) { return p.c.z; },
    [](const Corner& p) { return p.c.w - p.c.z; }, [](const Corner& p) { return p.c.w + p.c.x; },
    [](const Corner& p) { return p.c.w - p.c.x; }, [](const Corner& p) { return p.c.w + p.c.y; },
    [](const Corner& p) { return p.c.w - p.c.y; },
};
// Where a drop shadow's texture lies on the ground it is drawn over: the
// texture's square, outside which the footprint leaves the ground as it is.
constexpr std::array<Plane, 4> kTextureSquare = {
    [](const Corner& p) { return p.u; },
    [](const Corner& p) { return 1.0f - p.u; },
    [](const Corner& p) { return p.v; },
    [](const Corner& p) { return 1.0f - p.v; },
};

// Text for the picture, its markup characters escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Where a clip-space point of a draw lands on the screen: through the draw's
// viewport (the whole screen where it has none), or as it is for vertices
// given in screen space.
struct ScreenMap {
    bool screen = false;
    float x = 0, y = 0, width = 0, height = 0;

    ScreenMap(const D3DVIEWPORT9& vp, bool screenSpace, float screenWidth, float screenHeight)
        : screen(screenSpace), x(vp.Width ? static_cast<float>(vp.X) : 0.0f),
          y(vp.Height ? static_cast<float>(vp.Y) : 0.0f),
          width(vp.Width ? static_cast<float>(vp.Width) : screenWidth),
          height(vp.Height ? static_cast<float>(vp.Height) : screenHeight)
    {
    }
    std::pair<float, float> operator()(const D3DXVECTOR4& c) const
    {
        if (screen)
            return {c.x, c.y};
        return {x + (c.x / c.w + 1.0f) * 0.5f * width, y + (1.0f - c.y / c.w) * 0.5f * height};
    }
};

// Where a vertex format keeps the first texture coordinates; -1 for none.
int TextureOffset(DWORD fvf)
{
    return fvf & D3DFVF_TEXCOUNT_MASK ? static_cast<int>(OffsetOf(fvf, 0)) : -1;
}

// A draw's captured vertices as corners: in clip space through the draw's
// transform, screen-space ones as they are.
std::vector<Corner> Corners(const uint8_t* vertices, uint32_t stride, uint32_t count, DWORD fvf,
                            const D3DXMATRIX& transform)
{
    const bool screen = ScreenSpace(fvf);
    const int texture = TextureOffset(fvf);
    std::vector<Corner> corners(count);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* at = vertices + size_t{v} * stride;
        Corner& k = corners[v];
        if (screen) {
            float xyzw[4];
            std::memcpy(xyzw, at, sizeof xyzw);
            k.c = {xyzw[0], xyzw[1], xyzw[2], 1.0f};
        } else {
            const D3DXVECTOR3 p = PositionAt(vertices, stride, v);
            D3DXVec3Transform(&k.c, &p, &transform);
        }
        if (texture >= 0 && static_cast<uint32_t>(texture) + 8 <= stride) {
            std::memcpy(&k.u, at + texture, sizeof k.u);
            std::memcpy(&k.v, at + texture + 4, sizeof k.v);
        }
    }
    return corners;
}

// How light a surface reads: full facing the eye, darker as it turns away,
// in steps of a tenth so that runs of one surface share their colour.
float Shade(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    const D3DXVECTOR3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0f))
        return 1.0f;
    const float facing = std::fabs(n.z) / length;
    return std::round((0.55f + 0.45f * facing) * 10.0f) / 10.0f;
}

// A colour "#rrggbb" scaled by the shade.
std::string Shaded(const char* colour, float shade)
{
    unsigned rgb = 0;
    std::sscanf(colour + 1, "%6x", &rgb);
    char out[8];
    const auto scale = [&](unsigned channel) {
        return static_cast<unsigned>(std::lround(static_cast<float>(channel) * shade));
    };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", scale((rgb >> 16) & 0xFF) & 0xFF,
                  scale((rgb >> 8) & 0xFF) & 0xFF, scale(rgb & 0xFF) & 0xFF);
    return out;
}

constexpr const char* kFollowedColour = "#ff8c00";

// The order the picture paints in: the sky, the ground and road, the car
// shadows on it, then the solid world far to near, lines, the screen-space
// quads and the interface, each in draw order but the solid world.
enum Layer : int {
    kSkyLayer,
    kGroundLayer,
    kShadowLayer,
    kSolidLayer,
    kLineLayer,
    kScreenLayer,
    kInterfaceLayer
};

Layer LayerOf(DrawKind kind, bool screen)
{
    switch (kind) {
    case DrawKind::Sky:
        return kSkyLayer;
    case DrawKind::GroundAndRoad:
        return kGroundLayer;
    case DrawKind::CarShadows:
        return kShadowLayer;
    case DrawKind::Lines:
        return kLineLayer;
    case DrawKind::Fade:
    case DrawKind::Blur:
        return kScreenLayer;
    case DrawKind::Interface:
        return kInterfaceLayer;
    default:
        return screen ? kScreenLayer : kSolidLayer;
    }
}

// The polygon's corners on the screen; empty when it is too small to see.
std::vector<std::pair<float, float>> OnScreen(const std::vector<Corner>& polygon, const ScreenMap& map)
{
    std::vector<std::pair<float, float>> points;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Corner& k : polygon) {
        const auto [x, y] = map(k.c);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        points.emplace_back(x, y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (points.size() < 2 || (maxX - minX < 0.05f && maxY - minY < 0.05f))
        points.clear();
    return points;
}

void AppendOutline(std::string& d, const std::vector<std::pair<float, float>>& points, bool closed)
{
    char number[64];
    for (size_t k = 0; k < points.size(); ++k) {
        std::snprintf(number, sizeof number, "%c%.1f %.1f", k ? 'L' : 'M',
                      static_cast<double>(points[k].first), static_cast<double>(points[k].second));
        d += number;
    }
    if (closed)
        d += 'Z';
}

// The picture's head: its size (the screen, then the legend's rows), the
// style of each kind and the screen's frame.
std::string SvgHead(int screenWidth, int screenHeight, int pictureHeight)
{
    char number[64];
    std::string svg;
    std::snprintf(number, sizeof number, "%d", screenWidth);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::string(number) + "\" height=\"";
    std::snprintf(number, sizeof number, "%d", pictureHeight);
    svg += std::string(number) + "\">\n<style>\n";
    svg += "path { stroke-width: 0.5; stroke-linejoin: round; stroke-opacity: 0.6; }\n";
    for (const KindStyle& kind : kKinds)
        svg += std::string(".") + kind.cssClass + " { stroke: " + Shaded(kind.colour, 0.6f) + "; }\n";
    svg += "path.lines { fill: none; stroke: #17becf; stroke-width: 1; stroke-opacity: 1; }\n"
           "path.blur { fill: none; }\n.fade { fill-opacity: 0.3; }\n.shadows { fill-opacity: 0.6; }\n"
           ".interface { fill-opacity: 0.35; }\n"
           ".cars[data-car=\"followed\"] { stroke: #000000; stroke-width: 0.8; }\n"
           "text { font-family: sans-serif; font-size: 12px; }\n</style>\n";
    std::snprintf(number, sizeof number, "%d\" height=\"%d", screenWidth, screenHeight);
    svg += "<clipPath id=\"screen\"><rect width=\"" + std::string(number) + "\"/></clipPath>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<rect width=\"" + std::string(number) + "\" fill=\"#f7f7f2\" stroke=\"#000000\"/>\n";
    return svg;
}

// The legend: a swatch and the name of each kind in rows, then a row that
// tells the followed car and names the frame.
std::string SvgLegend(float width, int top, int kindRows, int rowHeight, const std::string& caption)
{
    char number[96];
    std::string svg;
    const size_t perRow = (kDrawKinds + kindRows - 1) / kindRows;
    const float column = width / static_cast<float>(perRow);
    auto swatch = [&](const char* cssClass, const char* fill, float x, int y) {
        std::snprintf(number, sizeof number,
                      "\" fill=\"%s\" x=\"%.1f\" y=\"%d\" width=\"16\" height=\"10\"/>", fill,
                      static_cast<double>(x), y - 5);
        svg += std::string("<rect class=\"") + cssClass + number;
    };
    for (size_t k = 0; k < kDrawKinds; ++k) {
        const float x = 6.0f + column * static_cast<float>(k % perRow);
        const int y = top + rowHeight * static_cast<int>(k / perRow) + rowHeight / 2;
        swatch(kKinds[k].cssClass, kKinds[k].colour, x, y);
        std::snprintf(number, sizeof number, "<text x=\"%.1f\" y=\"%d\">", static_cast<double>(x + 20),
                      y + 4);
        svg += std::string(number) + kKinds[k].name + "</text>\n";
    }
    const int lastRow = top + rowHeight * kindRows + rowHeight / 2;
    swatch("cars", kFollowedColour, 6.0f, lastRow);
    std::snprintf(number, sizeof number, "<text x=\"26\" y=\"%d\">", lastRow + 4);
    svg += std::string(number) + "the followed car (other cars in the cars' colour)";
    if (!caption.empty())
        svg += "; " + Escaped(caption);
    svg += "</text>\n";
    return svg;
}

} // namespace

// One polygon (or line) of the picture, with what it is and where it goes
// in the painting order.
struct FrameView::Path {
    DrawKind kind;
    const char* car; // "followed", "other" or none
    int layer;
    float depth;  // from 0 (near plane) to 1 (far plane)
    size_t order; // the order it was drawn in
    std::string fill;
    std::string d;
};

std::string FrameView::Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight,
                           const std::string& caption) const
{
    std::vector<Path> paths;
    for (const Draw& draw : draws_)
        Outline(record, draw, static_cast<float>(screenWidth), static_cast<float>(screenHeight), &paths);
    // The painting order: layer by layer, the solid world far to near, the
    // rest as drawn.
    std::stable_sort(paths.begin(), paths.end(), [](const Path& a, const Path& b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        if (a.layer == kSolidLayer && a.depth != b.depth)
            return a.depth > b.depth;
        return a.order < b.order;
    });

    // The picture, one path for each run of polygons of one look; the legend
    // below it.
    constexpr int kLegendRows = 4, kKindRows = 3, kRowHeight = 18;
    const int legendTop = screenHeight + 6;
    std::string svg = SvgHead(screenWidth, screenHeight, legendTop + kLegendRows * kRowHeight + 6);
    svg += "<g clip-path=\"url(#screen)\">\n";
    for (size_t i = 0; i < paths.size();) {
        const Path& first = paths[i];
        std::string d;
        size_t j = i;
        for (; j < paths.size() && paths[j].kind == first.kind && paths[j].car == first.car &&
               paths[j].fill == first.fill;
             ++j)
            d += paths[j].d;
        svg += std::string("<path class=\"") + StyleOf(first.kind).cssClass + "\"";
        if (first.car)
            svg += std::string(" data-car=\"") + first.car + "\"";
        svg += " fill=\"" + first.fill + "\" d=\"" + d + "\"/>\n";
        i = j;
    }
    svg += "</g>\n";
    svg += SvgLegend(static_cast<float>(screenWidth), legendTop, kKindRows, kRowHeight, caption);
    svg += "</svg>\n";
    return svg;
}

void FrameView::Outline(const d3d_standin::Recorder& record, const Draw& draw, float width, float height,
                        std::vector<Path>* paths) const
{
    const std::vector<CallRecord>& calls = record.Calls();
    if (draw.call >= calls.size() || draw.stride == 0 || draw.pieceCount == 0)
        return;
    const CallRecord& r = calls[draw.call];
    const uint32_t count = r.data_size / draw.stride;
    const Primitives primitives = ReadPrimitives(record, r, count);
    const bool screen = ScreenSpace(draw.fvf);
    const uint8_t* vertices = record.Data(r.data_offset);
    const D3DXMATRIX world = StateAt(record, draw.worldAt, startWorld_);
    const D3DXMATRIX worldView = world * StateAt(record, draw.viewAt, startView_);
    const std::vector<Corner> corners =
        Corners(vertices, draw.stride, count, draw.fvf,
                worldView * StateAt(record, draw.projectionAt, startProjection_));
    const ScreenMap map(StateAt(record, draw.viewportAt, startViewport_), screen, width, height);
    // Screen-space vertices are clipped to the screen's rectangle.
    const std::array<std::function<float(const Corner&)>, 4> screenSides = {
        [](const Corner& p) { return p.c.x; }, [width](const Corner& p) { return width - p.c.x; },
        [](const Corner& p) { return p.c.y; }, [height](const Corner& p) { return height - p.c.y; }};

    const size_t size = primitives.Size();
    for (size_t p = 0; p + size <= primitives.vertices.size(); p += size) {
        // The piece the primitive's first vertex belongs to; a piece that did
        // not reach the device (or none) is drawn as other.
        const size_t at = PieceOf(draw, primitives.vertices[p]);
        const Piece* piece = at < pieces_.size() ? &pieces_[at] : nullptr;
        const bool reached = piece && piece->reached;
        const DrawKind kind = reached ? piece->kind : DrawKind::Other;
        const char* car = reached && kind == DrawKind::Cars && piece->car
                              ? (piece->car == followedCar_ ? "followed" : "other")
                              : nullptr;
        std::vector<Corner> polygon;
        for (size_t k = 0; k < size; ++k)
            polygon.push_back(corners[primitives.vertices[p + k]]);
        if (reached && piece->footprint && size == 3 && !ClipBy(polygon, kTextureSquare))
            continue;
        if (!(screen ? ClipBy(polygon, screenSides) : ClipBy(polygon, kViewPlanes)))
            continue;
        const auto points = OnScreen(polygon, map);
        if (points.empty())
            continue;
        float shade = 1.0f;
        if (!screen && size == 3)
            shade = Shade(
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p]), worldView),
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p + 1]), worldView),
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p + 2]), worldView));
        float depth = 0;
        for (const Corner& k : polygon)
            depth += screen ? k.c.z : k.c.z / k.c.w;
        Path path{kind,
                  car,
                  LayerOf(kind, screen),
                  depth / static_cast<float>(polygon.size()),
                  paths->size(),
                  size == 2 ? std::string("none")
                            : Shaded(car && car[0] == 'f' ? kFollowedColour : StyleOf(kind).colour, shade),
                  {}};
        AppendOutline(path.d, points, size > 2);
        paths->push_back(std::move(path));
    }
}

size_t FrameView::PieceOf(const Draw& draw, uint32_t vertex) const
{
    for (size_t i = draw.firstPiece; i < size_t{draw.firstPiece} + draw.pieceCount; ++i)
        if (vertex >= pieces_[i].firstVertex && vertex - pieces_[i].firstVertex < pieces_[i].vertexCount)
            return i;
    return pieces_.size();
}

void RaceFrameCounts::Add(const FrameView& view)
{
    ++frames;
    followedCar += view.DrewFollowedCar();
    otherCar += view.DrewOtherCar();
    scenery += view.DrewScenery();
    for (size_t k = 0; k < kDrawKinds; ++k)
        draws[k] += view.DrawsByKind()[k];
}

void RaceFrameCounts::PrintFrames(std::FILE* out) const
{
    const auto of = static_cast<long long>(frames);
    std::fprintf(out, "race frames drawing the followed car: %lld of %lld\n",
                 static_cast<long long>(followedCar), of);
    std::fprintf(out, "race frames drawing another car: %lld of %lld\n", static_cast<long long>(otherCar),
                 of);
    std::fprintf(out, "race frames drawing scenery: %lld of %lld\n", static_cast<long long>(scenery), of);
}

void RaceFrameCounts::PrintDrawsByKind(std::FILE* out) const
{
    std::fprintf(out, "draws by kind:");
    for (size_t k = 0; k < kDrawKinds; ++k)
        if (static_cast<DrawKind>(k) != DrawKind::Other || draws[k])
            std::fprintf(out, "%s %s %llu", k ? "," : "", DrawKindName(static_cast<DrawKind>(k)),
                         static_cast<unsigned long long>(draws[k]));
    std::fprintf(out, "\n");
}
