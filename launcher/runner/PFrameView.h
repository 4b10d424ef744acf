#pragma once
// One frame as the device received it, read back from the device stand-in's
// record (with draw capture on): every draw named by the kind of what it
// drew and the cars whose own geometry reached the device where the car
// stands, from what the world holds (FrameCast), with the verdicts on the
// world's meshes kept from frame to frame (MeshVerdicts); and the outline of
// the frame as the main view saw it (FrameOutline).
//
// What a draw belongs to comes from the frame pass's list of its own draw
// calls, each found in the record by its stream and arguments, with the
// drawables it carried and where their vertices lie in it. A drawable of the
// world counts only where its captured vertices, through the world matrix
// the device had, lie where its owner places its own vertices. Draws the
// frame pass did not make are the sky's (by their buffers), lines, the fade
// and the blur (screen-space quads), or other. A mesh of the world counts
// only where the device received every one of its own triangles, and a
// frame shows only the draws a Present that succeeded put on the screen.
#include "PFrameCast.h"
#include "PFrameDraws.h"
#include "PFrameOutline.h"
#include "PFramePass.h"
#include "PMeshVerdicts.h"
#include "d3d9.h"
#include "d3dx9.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class CPGameObject;
class CPRenderObject;
class PRenderable;

class FrameView {
  public:
    // The kinds of call a Read follows (a set of Call bits, as the record
    // lists them): a record that lists them lets Read pass the others by.
    static constexpr uint64_t kFollowedCalls = [] {
        using d3d_standin::Call;
        uint64_t bits = 0;
        for (const Call c : {Call::Present, Call::Clear, Call::DrawIndexedPrimitive, Call::DrawPrimitive,
                             Call::DrawPrimitiveUP, Call::SetTransform, Call::SetViewport, Call::SetFVF})
            bits |= uint64_t{1} << static_cast<unsigned>(c);
        return bits;
    }();

    // Reads the calls the record holds (one frame's, the log cleared before
    // it) with what the frame pass says it drew and the draw calls it made
    // (LastFrame, LastFrameMeshDraws). The record must stay unchanged until
    // the last Svg call for this frame. Without `picture`, what the picture
    // would be drawn from is not kept: Svg shows none of the frame's draws.
    void Read(const d3d_standin::Recorder& record, const std::vector<FrameDrawPass::Drawn>& drawn,
              const std::vector<FrameDrawPass::MeshDraw>& meshDraws, const FrameCast& cast,
              bool picture = true);

    // Device draws per kind; a draw that holds several kinds counts for each
    // that reached the device in it (a mesh of the world where its owner
    // places it, all its triangles), one with none of them as other.
    const std::array<uint32_t, kDrawKinds>& DrawsByKind() const { return drawsByKind_; }
    // Every part of the followed car (another car), and every mesh the frame
    // pass listed for it, reached the device where the car is, and was
    // presented.
    bool DrewFollowedCar() const { return followedDrawn_; }
    bool DrewOtherCar() const { return otherDrawn_; }
    // A draw of the kind reached the device and was presented.
    bool DrewScenery() const { return shownByKind_[static_cast<size_t>(DrawKind::Scenery)] > 0; }
    bool DrewInterface() const { return shownByKind_[static_cast<size_t>(DrawKind::Interface)] > 0; }
    // Draw calls (failed ones too) in every record read so far.
    uint64_t DrawCalls() const { return drawCalls_; }
    // Meshes of the world whose verdicts are kept: those drawn lately (a
    // mesh no Read drew for 64 reads is forgotten at the latest 64 reads on).
    size_t KeptMeshes() const { return verdicts_.Size(); }

    // The picture: the outline of the frame read last (see FrameOutline).
    std::string Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight,
                    const std::string& caption = {}) const
    {
        return outline_.Svg(record, screenWidth, screenHeight, caption);
    }

  private:
    static D3DXMATRIX Identity()
    {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }

    // A drawable of the frame pass's list.
    struct Entry {
        const CPGameObject* car = nullptr;
        const CPGameObject* owner = nullptr;
        const CPRenderObject* mesh = nullptr; // checked against its owner's place
        const PRenderable* renderable = nullptr;
        // The Read in which a draw that carried it whole and in place
        // reached the device and was presented (0 for none): it reached in
        // this frame when that is the Read under way.
        uint64_t reachedIn = 0;
        DrawKind kind = DrawKind::Other;
        bool shadowPass = false;
        bool footprint = false; // a car's drop shadow
    };
    static constexpr uint32_t kFrameStart = FrameOutline::kFrameStart;

    // The steps of Read: name what each drawn entry is, follow the device
    // state, read each draw into pieces of a kind, count it once the frame
    // shows it or not, then tell which cars arrived whole.
    void NameEntries(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast);
    // Follows call `at` of the record: the device state it sets, the draw
    // it makes, the frame it shows or wipes.
    void Follow(const d3d_standin::CallRecord& r, uint32_t at);
    // The world matrix a SetTransform call kept (zero where it kept none).
    void SetWorld(const d3d_standin::CallRecord& r);
    // The draw the call made: a piece for each entry it carried (the whole
    // draw for one the frame pass did not list), and its kinds.
    void ReadDraw(const d3d_standin::CallRecord& r, size_t call);
    // The frame pass's listed draw the call is, from the next one not yet
    // found on; none when it lists no such draw.
    const FrameDrawPass::MeshDraw* FindMeshDraw(const d3d_standin::CallRecord& r);
    // The kind of a draw the frame pass did not list.
    DrawKind UnlistedKind(const d3d_standin::CallRecord& r, uint32_t stride, uint32_t count) const;
    // Marks the cars every listed mesh and every part of which reached the
    // device in place and was presented.
    void MarkCarsDrawn(const FrameCast& cast);
    // Settles whether the draws read since the last Present or clear of the
    // whole target were shown, counts them by kind, and marks the entries a
    // shown draw carried whole and in place as reached.
    void Settle(bool presented);

    // Where the entry's owner (and the shadow pass's flattening) puts the
    // mesh, and whether the device's world matrix was that one.
    struct Placement {
        D3DXMATRIX world;
        bool near = false;
    };
    // The piece's captured vertices (pieceCount from pieceFirst) through
    // the draw's world matrix lie where the placement puts the mesh's own
    // vertices.
    bool InPlace(const d3d_standin::CallRecord& r, uint32_t stride, uint32_t pieceFirst, uint32_t pieceCount,
                 size_t entry, const Placement& placement);
    // Whether the piece of a listed draw reached the device whole and in
    // place: the verdict kept for the mesh while its key holds, else found
    // and kept.
    bool MeshReached(const d3d_standin::CallRecord& r, const FrameDrawPass::Drawn& entry, uint32_t stride,
                     uint32_t pieceFirst, size_t e);
    // Reads whether it did, and keeps the verdict with its key (none for
    // bytes without an identity).
    bool CheckMesh(const d3d_standin::CallRecord& r, const FrameDrawPass::Drawn& entry, uint32_t stride,
                   uint32_t pieceFirst, size_t e, MeshVerdicts::Memo memo, const MeshVerdicts::ReachKey* key);
    // The draw gave the device every triangle of the drawable: as many
    // indices as it has, from where its own start, within those the draw
    // read; for a mesh, its own indices moved to where its vertices lie.
    static bool AllTriangles(const d3d_standin::Recorder& record, const d3d_standin::CallRecord& r,
                             const FrameDrawPass::Drawn& entry, const CPRenderObject* mesh);

    // What the Read under way reads (empty between reads), and the next of
    // the listed draws to look for.
    struct Reading {
        const d3d_standin::Recorder* record = nullptr;
        const std::vector<FrameDrawPass::Drawn>* drawn = nullptr;
        const std::vector<FrameDrawPass::MeshDraw>* meshDraws = nullptr;
        const FrameCast* cast = nullptr;
        size_t nextMeshDraw = 0;
        bool picture = true; // the draws and pieces kept for Svg
    };
    Reading in_;
    FrameOutline outline_;
    MeshVerdicts verdicts_;
    std::vector<Entry> entries_;
    // What an object the cast names is: a car, the shadow of one, ground.
    struct Role {
        const CPGameObject* object = nullptr;
        const CPGameObject* car = nullptr;
        const CPGameObject* shadowOf = nullptr;
        bool shadow = false; // shadowOf is set
        bool ground = false;
    };
    std::vector<Role> roles_;
    // Per car of the cast (MarkCarsDrawn): drawn whole.
    struct CarState {
        bool whole = false;
    };
    std::vector<CarState> carState_;

    // What naming the entries read, kept beside what it found: the object
    // trees' version, each drawn entry's drawable and camera, and the cast's
    // cars, shadows, ground and road, interface camera and car parts. While
    // all of it is the same, so are the entries' names and the car index.
    struct NamingKey {
        uint64_t treeVersion = 0; // 0: nothing named yet
        std::vector<std::pair<const PRenderable*, int>> drawn;
        std::vector<const CPGameObject*> cars, carShadows, groundAndRoad;
        int interfaceCamera = 0;
        std::vector<std::vector<const PRenderable*>> carParts;
    };
    // The trees and the cast are as the last names were found with; the
    // drawn list is the same, drawable for drawable and camera for camera.
    bool WorldHolds(const FrameCast& cast) const;
    bool DrawnHolds(const std::vector<FrameDrawPass::Drawn>& drawn) const;
    // The entry of the last frame's list with the drawable and camera of d,
    // looked for a short way from `from`; naming_.drawn.size() for none.
    size_t FindLastEntry(const FrameDrawPass::Drawn& d, size_t from) const;
    // What each object the cast names is (roles_, namedBits_).
    void FindRoles(const FrameCast& cast);
    // Names the entry of d from the roles.
    void NameEntry(const FrameDrawPass::Drawn& d, const FrameCast& cast, Entry* entry);
    void KeepNaming(const std::vector<FrameDrawPass::Drawn>& drawn, const FrameCast& cast);
    // Finds, for each car of the cast, its entries and the main pass entries
    // of each of its parts, for MarkCarsDrawn; the parts' slots are kept
    // when the cast's part lists are those they were found from.
    void IndexCars(const FrameCast& cast, bool sameParts);
    NamingKey naming_;
    std::vector<Entry> lastEntries_; // the last frame's, while this one's are named
    uint64_t namedBits_ = 0;         // the objects of roles_, as bits (see BitOf)
    bool rolesHeld_ = false;         // roles_ are those of the cast the names were found with
    // The car index. Car c's entries are carEntries_[carFrom_[c],
    // carFrom_[c + 1]). Each part of each car, in order, has a slot: car c's
    // are the slots [carPartsFrom_[c], carPartsFrom_[c + 1]), and slot p's
    // entries are partEntries_[partFrom_[p], partFrom_[p + 1]).
    std::vector<uint32_t> carEntries_, carFrom_, carPartsFrom_, partEntries_, partFrom_;
    // Room for IndexCars: each part's drawable and slot, and the (car or
    // slot, entry) pairs found.
    std::vector<std::pair<const PRenderable*, uint32_t>> partSlots_;
    uint64_t partBits_ = 0; // the drawables of partSlots_, as bits
    std::vector<std::pair<uint32_t, uint32_t>> carMatches_, partMatches_;
    uint64_t reads_ = 0;
    uint64_t drawCalls_ = 0; // draw calls of every record read
    // The device state the frame's calls change, carried from frame to
    // frame (a frame starts with what the last one left; the others than the
    // world matrix are brought up to date at the end of a Read), and the
    // calls of the record that set them (kFrameStart for the state the frame
    // started with, kept in the start* copies).
    D3DXMATRIX world_ = Identity(), view_ = Identity(), projection_ = Identity();
    D3DVIEWPORT9 viewport_{};
    uint32_t worldAt_ = kFrameStart, viewAt_ = kFrameStart, projectionAt_ = kFrameStart,
             viewportAt_ = kFrameStart;
    D3DXMATRIX startWorld_ = Identity(), startView_ = Identity(), startProjection_ = Identity();
    D3DVIEWPORT9 startViewport_{};
    DWORD fvf_ = 0;
    std::array<uint32_t, kDrawKinds> drawsByKind_{};
    std::array<uint32_t, kDrawKinds> shownByKind_{}; // of those, presented
    std::array<uint64_t, 4> meshDrawBits_{};         // the listed draws' places (see MeshDrawPlace)
    // The draws read since the last settling, by kind, and the entries
    // they carried whole and in place.
    std::array<uint32_t, kDrawKinds> pendingKinds_{};
    std::vector<uint32_t> pendingEntries_;
    bool followedDrawn_ = false;
    bool otherDrawn_ = false;
};

// What the race frames showed, frame by frame, and the report's lines of it.
struct RaceFrameCounts {
    int64_t frames = 0;
    int64_t followedCar = 0, otherCar = 0, scenery = 0; // frames that drew them
    std::array<uint64_t, kDrawKinds> draws{};

    void Add(const FrameView& view);
    // "race frames drawing the followed car: A of B", then another car and
    // scenery.
    void PrintFrames(std::FILE* out) const;
    // "draws by kind: sky N, ...", other only when there was such a draw.
    void PrintDrawsByKind(std::FILE* out) const;
};
