#include "PFrameView.h"

#include "PGameObject.h"
#include "PObjectTree.h"
#include "PRenderObject.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

using d3d_standin::Call;
using d3d_standin::CallRecord;
using d3d_standin::DrawIndexedPrimitiveArgs;
using d3d_standin::SetFVFArgs;
using d3d_standin::SetTransformArgs;
using frame_draws::Box;
using frame_draws::PositionAt;
using frame_draws::SameBits;
using frame_draws::SameBox;

const CPGameObject* OwnerOf(const PRenderable* r)
{
    return r ? r->GetOwner() : nullptr;
}

// One of 64 bits for an object: a set of objects as the bits of its members
// tells most objects outside it in one test.
uint64_t BitOf(const void* o)
{
    return uint64_t{1} << ((reinterpret_cast<uintptr_t>(o) * 0x9E3779B97F4A7C15u) >> 58);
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

} // namespace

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
        if (frame_draws::ClearsWholeTarget(r))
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

void FrameView::Read(const d3d_standin::Recorder& record, const std::vector<FrameDrawPass::Drawn>& drawn,
                     const std::vector<FrameDrawPass::MeshDraw>& meshDraws, const FrameCast& cast,
                     bool picture)
{
    ++reads_;
    drawsByKind_.fill(0);
    shownByKind_.fill(0);
    followedDrawn_ = otherDrawn_ = false;
    // The state the frame starts with, for the draws made before the frame
    // sets their state.
    startWorld_ = world_, startView_ = view_, startProjection_ = projection_;
    startViewport_ = viewport_;
    worldAt_ = viewAt_ = projectionAt_ = viewportAt_ = kFrameStart;
    outline_.Begin({startWorld_, startView_, startProjection_, startViewport_}, cast.followed);

    NameEntries(drawn, cast);
    in_ = {&record, &drawn, &meshDraws, &cast, 0, picture};
    meshDrawBits_.fill(0);
    for (const FrameDrawPass::MeshDraw& md : meshDraws) {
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
    view_ = FrameOutline::StateAt(record, viewAt_, startView_);
    projection_ = FrameOutline::StateAt(record, projectionAt_, startProjection_);
    viewport_ = FrameOutline::StateAt(record, viewportAt_, startViewport_);
    MarkCarsDrawn(cast);
    // Boxes of meshes no longer drawn go.
    constexpr uint64_t kKeepReads = 64;
    if (reads_ % kKeepReads == 0)
        verdicts_.DropOld(reads_, kKeepReads);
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

void FrameView::NameEntries(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast)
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

size_t FrameView::FindLastEntry(const FrameDrawPass::Drawn& d, size_t from) const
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

void FrameView::NameEntry(const FrameDrawPass::Drawn& d, const FrameCast& cast, Entry* entry)
{
    constexpr int kShadowPass = FrameDrawPass::kShadowCamera + FrameDrawPass::kShadowDrawn;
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
    return key.treeVersion == cast.treeVersion && key.interfaceCamera == cast.interfaceCamera &&
           key.cars == cast.cars && key.carShadows == cast.carShadows &&
           key.groundAndRoad == cast.groundAndRoad && key.carParts == cast.carParts;
}

bool FrameView::DrawnHolds(const std::vector<FrameDrawPass::Drawn>& drawn) const
{
    const std::vector<std::pair<const PRenderable*, int>>& last = naming_.drawn;
    if (last.size() != drawn.size())
        return false;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (last[i].first != drawn[i].renderable || last[i].second != drawn[i].camera)
            return false;
    return true;
}

void FrameView::KeepNaming(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast)
{
    NamingKey& key = naming_;
    key.treeVersion = cast.treeVersion;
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

[[gnu::always_inline]] inline bool FrameView::MeshReached(const CallRecord& r,
                                                          const FrameDrawPass::Drawn& entry, uint32_t stride,
                                                          uint32_t pieceFirst, size_t e)
{
    const Entry& en = entries_[e];
    const MeshVerdicts::Memo m = verdicts_.Find(en.mesh, e, reads_);
    const auto vertices = in_.record->IdentityOf(r.data_offset),
               indices = in_.record->IdentityOf(d3d_standin::IndexCopy::Of(r).offset);
    // Bytes copied into the log have no identity to compare: read them.
    if (!vertices.held || !indices.held)
        return CheckMesh(r, entry, stride, pieceFirst, e, m, nullptr);
    const MeshVerdicts::ReachKey key{en.mesh->GeometryVersion(),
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
    const bool flattened = en.shadowPass && in_.cast->hasShadowMatrix;
    if (const int kept = verdicts_.Kept(
            m, en.shadowPass, key,
            {world_, en.owner->GetWorldMatrix(), flattened ? &in_.cast->shadowMatrix : nullptr});
        kept >= 0)
        return kept != 0;
    return CheckMesh(r, entry, stride, pieceFirst, e, m, &key);
}

void FrameView::ReadDraw(const CallRecord& r, size_t call)
{
    const auto [stride, count] = frame_draws::VertexLayout(r);
    std::vector<FrameOutline::Piece>& pieces = outline_.pieces;
    const auto firstPiece = static_cast<uint32_t>(pieces.size());
    // A draw counts for each kind that reached the device in it; one that
    // carried nothing that did is another kind of draw. A drawable reached
    // the screen in a shown draw that carried it whole and in place. Both
    // wait for what comes next (Settle).
    uint32_t kinds = 0;
    if (const FrameDrawPass::MeshDraw* md = FindMeshDraw(r)) {
        // A piece for each entry the listed draw carried, where the captured
        // vertices start in the buffer (the draw's record names the vertex
        // buffer it read).
        const std::vector<FrameDrawPass::Drawn>& drawn = *in_.drawn;
        const int64_t captured = int64_t{md->baseVertex} + md->minVertex;
        const size_t last = std::min<size_t>(size_t{md->firstDrawn} + md->drawnCount, drawn.size());
        for (size_t e = md->firstDrawn; e < last; ++e) {
            const FrameDrawPass::Drawn& entry = drawn[e];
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
                pieces.push_back({named.kind, reached && named.kind == DrawKind::Cars ? named.car : nullptr,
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
            pieces.push_back({kind, nullptr, 0, count, true, false, UINT32_MAX});
        kinds = 1u << static_cast<size_t>(kind);
    }
    if (in_.picture)
        outline_.draws.push_back({call, worldAt_, viewAt_, projectionAt_, viewportAt_, fvf_, stride,
                                  firstPiece, static_cast<uint32_t>(pieces.size()) - firstPiece});
    if (kinds == 0)
        kinds = 1u << static_cast<size_t>(DrawKind::Other);
    for (; kinds; kinds &= kinds - 1)
        ++pendingKinds_[static_cast<size_t>(std::countr_zero(kinds))];
}

const FrameDrawPass::MeshDraw* FrameView::FindMeshDraw(const CallRecord& r)
{
    // The frame pass's own call: the next one it lists with this stream and
    // these arguments (most often the very next one). One it lists that
    // never arrived is passed by.
    if (r.call != Call::DrawIndexedPrimitive)
        return nullptr;
    const auto draw = DrawIndexedPrimitiveArgs::Of(r);
    if (draw.type != D3DPT_TRIANGLELIST)
        return nullptr;
    const std::vector<FrameDrawPass::MeshDraw>& meshDraws = *in_.meshDraws;
    auto is = [&](const FrameDrawPass::MeshDraw& md) {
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
    if (const uint32_t type = frame_draws::ShapeOf(r).type; type == D3DPT_LINELIST || type == D3DPT_LINESTRIP)
        return DrawKind::Lines;
    // No vertex the device reads (a primitive type it does not know).
    if (count == 0)
        return DrawKind::Other;
    if (frame_draws::ScreenSpace(fvf_)) {
        // Over the whole screen: the fade is a black quad, the blur grid
        // carries the picture.
        const int diffuse = frame_draws::DiffuseOffset(fvf_);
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
    for (size_t c = 0; c < cars; ++c)
        if (!carState_[c].whole)
            outline_.DropCar(cast.cars[c]);
}

bool FrameView::AllTriangles(const d3d_standin::Recorder& record, const CallRecord& r,
                             const FrameDrawPass::Drawn& entry, const CPRenderObject* mesh)
{
    const auto draw = DrawIndexedPrimitiveArgs::Of(r);
    const uint32_t received =
        d3d_standin::PrimitiveVertices(static_cast<D3DPRIMITIVETYPE>(draw.type), draw.primitiveCount);
    auto* drawable = const_cast<PRenderable*>(entry.renderable);
    const std::vector<uint16_t>* own = mesh ? &mesh->GetIndexList() : nullptr;
    const int64_t count = own ? static_cast<int64_t>(own->size()) : drawable ? drawable->GetIndexCount() : 0;
    const int64_t from = int64_t{entry.firstIndex} - draw.startIndex;
    if (count <= 0 || from < 0 || from + count > received)
        return false;
    if (!own)
        return true;
    const auto indices = d3d_standin::IndexCopy::Of(r);
    // 16- or 32-bit indices, as many as the draw read.
    const uint32_t width = indices.size / received;
    if ((width != 2 && width != 4) || uint64_t{width} * received != indices.size)
        return false;
    const uint8_t* at = record.Data(indices.offset) + static_cast<size_t>(from) * width;
    const int64_t shift = int64_t{entry.firstVertex} - draw.baseVertex;
    if (width == 2 && shift == 0)
        return std::memcmp(at, own->data(), own->size() * sizeof(uint16_t)) == 0;
    for (size_t i = 0; i < own->size(); ++i)
        if (d3d_standin::IndexAt(at, width, static_cast<UINT>(i)) != (*own)[i] + shift)
            return false;
    return true;
}

bool FrameView::CheckMesh(const CallRecord& r, const FrameDrawPass::Drawn& entry, uint32_t stride,
                          uint32_t pieceFirst, size_t e, MeshVerdicts::Memo memo,
                          const MeshVerdicts::ReachKey* key)
{
    const Entry& en = entries_[e];
    const FrameCast& cast = *in_.cast;
    const D3DXMATRIX& ownerWorld = en.owner->GetWorldMatrix();
    // Where the owner puts the mesh (flattened in the shadow pass), and
    // whether the device drew by that very matrix: there the place is told
    // in the mesh's own space, whatever the matrices are.
    const bool flattened = en.shadowPass && cast.hasShadowMatrix;
    const D3DXMATRIX placed = flattened ? ownerWorld * cast.shadowMatrix : ownerWorld;
    const bool near = (!en.shadowPass || flattened) && MatrixNear(world_, placed);
    const bool reached = AllTriangles(*in_.record, r, entry, en.mesh) &&
                         InPlace(r, stride, pieceFirst, entry.vertexCount, e, Placement{placed, near});
    if (key)
        verdicts_.Keep(memo, en.shadowPass, *key,
                       {world_, ownerWorld, flattened ? &cast.shadowMatrix : nullptr}, near, reached);
    return reached;
}

bool FrameView::InPlace(const CallRecord& r, uint32_t stride, uint32_t pieceFirst, uint32_t pieceCount,
                        size_t entry, const Placement& placement)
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
        for (const MeshVertex& v : own)
            expected.Grow({v.x, v.y, v.z});
        // Vertices captured as the mesh holds them lie in its own box.
        const uint8_t* first = vertices + size_t{pieceFirst} * stride;
        if (stride == sizeof(MeshVertex) && pieceCount > 0 && pieceCount == own.size() &&
            std::memcmp(first, own.data(), own.size() * sizeof(MeshVertex)) == 0)
            return SameBox(expected, expected);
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
