#pragma once
// One frame as the device received it, read back from the device stand-in's
// record (with draw capture on): every draw named by the kind of what it
// drew, the cars whose own geometry reached the device where the car
// stands, and the picture of the frame as the main view saw it, drawn from
// the recorded vertices and transforms.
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
#include "PFramePass.h"
#include "PMeshVertex.h"
#include "d3d9.h"
#include "d3dx9.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class CPGameObject;
class CPLevel;
class CPRenderObject;
class PRenderable;

enum class DrawKind : uint8_t {
    Sky,
    GroundAndRoad,
    Scenery,
    Cars,
    CarShadows,
    ParticlesAndSprites,
    Lines,
    Fade,
    Blur,
    Interface,
    Other, // a draw none of the above accounts for
    Count
};
constexpr size_t kDrawKinds = static_cast<size_t>(DrawKind::Count);
// "sky", "ground and road", ...
const char* DrawKindName(DrawKind kind);

// What the world holds, to name what a drawable belongs to.
struct FrameCast {
    std::vector<const CPGameObject*> cars; // every car of the race
    const CPGameObject* followed = nullptr;
    // Each car's drop shadow object, beside cars (null where a car has none).
    std::vector<const CPGameObject*> carShadows;
    // The ground plane, the road and the level mesh; placed scenery whose
    // object is named "road..." is road too.
    std::vector<const CPGameObject*> groundAndRoad;
    // Vertex buffers of the sky's drawables.
    std::vector<const void*> skyBuffers;
    int interfaceCamera = PFramePass::kScreenCamera;
    // The flattening matrix of the shadow pass (world × it), when set.
    bool hasShadowMatrix = false;
    D3DXMATRIX shadowMatrix;
    // Beside cars: what each car's object tree holds in the scene (the
    // meshes, animated meshes and sprites of its visible objects).
    std::vector<std::vector<const PRenderable*>> carParts;
    // Beside carParts: the car each list was found for, and the object
    // trees' version then.
    struct PartsFound {
        const CPGameObject* car = nullptr;
        uint64_t treeVersion = 0;
        bool operator==(const PartsFound&) const = default;
    };
    std::vector<PartsFound> partsFound;

    // What Clear left of the part lists, in the same places. A car added
    // again in its place while the trees' version has not moved takes its
    // list back instead of walking its tree; another takes the room.
    std::vector<std::vector<const PRenderable*>> keptParts;
    std::vector<PartsFound> keptFound;

    // Adds a car of the race, its drop shadow object (null for none) and
    // its parts.
    void AddCar(const CPGameObject* car, const CPGameObject* shadow);
    // Empties the cast as a new one is (the lists keep their room, and the
    // part lists are kept for the cars added next).
    void Clear();
};

// Fills the cast anew with that of the running level and renderer; empty
// lists without them. The level may be given when the caller has it at hand
// (it must be the running one).
void CurrentFrameCast(FrameCast* cast);
void CurrentFrameCast(FrameCast* cast, CPLevel* level);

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
    void Read(const d3d_standin::Recorder& record, const std::vector<PFramePass::Drawn>& drawn,
              const std::vector<PFramePass::MeshDraw>& meshDraws, const FrameCast& cast, bool picture = true);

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
    size_t KeptMeshes() const { return memoTags_.size(); }

    // The picture: every draw's triangles projected to the screen rectangle
    // and outlined in its kind's colour, the interface on top, and a legend.
    // Car pieces are marked data-car="followed" or "other"; the legend's
    // last row tells the followed car's outline and carries the caption
    // (what frame this is).
    std::string Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight,
                    const std::string& caption = {}) const;

  private:
    static D3DXMATRIX Identity()
    {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }

    // A run of a draw's vertices that belongs to one drawable (or the whole
    // draw).
    struct Piece {
        DrawKind kind = DrawKind::Other;
        const CPGameObject* car = nullptr; // the car drawn whole it belongs to
        uint32_t firstVertex = 0;          // within the draw's captured vertices
        uint32_t vertexCount = 0;
        bool reached = true; // arrived, in place for a mesh of the world
        // A car's drop shadow: ground under the car that its shadow texture
        // darkens only inside the texture's square.
        bool footprint = false;
        uint32_t entry = UINT32_MAX; // the drawn entry it carries (none for a draw not listed)
    };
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
    // Where a draw's device state comes from: the record of the call that
    // set it, or the state the frame started with.
    static constexpr uint32_t kFrameStart = UINT32_MAX;
    struct Draw {
        size_t call = 0; // index into the record's calls
        uint32_t worldAt = kFrameStart, viewAt = kFrameStart, projectionAt = kFrameStart,
                 viewportAt = kFrameStart;
        DWORD fvf = 0;
        uint32_t stride = 0;
        // Its pieces: pieces_[firstPiece, firstPiece + pieceCount).
        uint32_t firstPiece = 0, pieceCount = 0;
    };
    // Everything whether a mesh's piece of a draw reached the device in
    // place depends on: its geometry's version, where the draw's vertices
    // and indices lie (their capture's generation, unique to its store, and
    // range; the captured sizes are the ranges' and the vertex stride
    // follows from them), the draw's arguments and where the piece's
    // vertices and indices lie in its buffers (its place among the captured
    // vertices follows), its owner and pass, and the matrices that place it.
    // While all of it is equal, so is the verdict; and when the device drew
    // by the owner's own matrix then and now, the matrices themselves do not
    // matter. Plain words without padding, compared as bytes (matrices by
    // their bits).
    struct ReachKey {
        uint64_t geometry;
        uint64_t vertexGeneration, vertexFrom, vertexTo;
        uint64_t indexGeneration, indexFrom, indexTo;
        const CPGameObject* owner;
        std::array<uint32_t, 6> args;
        uint32_t firstVertex, firstIndex, vertexCount;
        uint32_t pass; // 1 for the shadow pass, 2 more when its matrix is set
    };
    static_assert(std::has_unique_object_representations_v<ReachKey>, "a reach key compares as bytes");
    // The matrices a verdict was made with, compared by their bits (the
    // shadow pass's flattening only where it was used).
    struct Placing {
        D3DXMATRIX deviceWorld, ownerWorld, shadow;
    };
    // The last verdict of a draw of a mesh in one pass, with the key it was
    // made on: what every draw of the mesh compares first, in two cache
    // lines of its own (the matrices it was made with are kept apart).
    struct alignas(64) Verdict {
        bool known = false, reached = false;
        bool near = false; // the device's world matrix was the owner's
        ReachKey key;
    };
    static_assert(sizeof(Verdict) == 128, "a verdict fills two cache lines");
    // What is kept of a mesh from frame to frame, in three places with the
    // same index: the mesh and the last Read that used it; its verdicts in
    // the main and the shadow pass; and the rest, read only when a verdict
    // is made or its matrices compared: the box of the mesh's own vertices
    // for the geometry version it was found from, and each verdict's
    // matrices.
    // The place of a memo in the three lists (a type of its own, never taken
    // for an entry's place).
    enum class MemoIndex : uint32_t {};
    struct MemoTag {
        const CPRenderObject* mesh = nullptr;
        uint64_t read = 0;
    };
    struct MeshMemo {
        std::array<Verdict, 2> verdicts{}; // the main pass, the shadow pass
    };
    struct MemoRest {
        uint64_t boxVersion = 0;
        D3DXVECTOR3 lo, hi;
        // Vertices drawn as the mesh holds them are in place: the box is not
        // empty and has a size.
        bool inPlaceAsHeld = false;
        std::array<Placing, 2> placings{};
    };

    struct Path;

    // The state a draw had: set by call `at` of the record, or the frame's
    // start.
    template <class T> static T StateAt(const d3d_standin::Recorder& record, uint32_t at, const T& start)
    {
        return at == kFrameStart ? start : record.DataAs<T>(record.Calls()[at]);
    }

    // The steps of Read: name what each drawn entry is, follow the device
    // state, read each draw into pieces of a kind, count it once the frame
    // shows it or not, then tell which cars arrived whole.
    void NameEntries(const std::vector<PFramePass::Drawn>& drawn, const FrameCast& cast);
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
    const PFramePass::MeshDraw* FindMeshDraw(const d3d_standin::CallRecord& r);
    // The kind of a draw the frame pass did not list.
    DrawKind UnlistedKind(const d3d_standin::CallRecord& r, uint32_t stride, uint32_t count) const;
    // Marks the cars every listed mesh and every part of which reached the
    // device in place and was presented.
    void MarkCarsDrawn(const FrameCast& cast);
    // Settles whether the draws read since the last Present or clear of the
    // whole target were shown, counts them by kind, and marks the entries a
    // shown draw carried whole and in place as reached.
    void Settle(bool presented);

    // The draw's primitives on the screen, added to the paths of its pieces.
    void Outline(const d3d_standin::Recorder& record, const Draw& draw, float width, float height,
                 std::vector<Path>* paths) const;
    // The piece that holds the vertex; pieces_.size() for none.
    size_t PieceOf(const Draw& draw, uint32_t vertex) const;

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
                 size_t entry, MemoRest& memo, const Placement& placement);
    // The box of the mesh's own vertices in its memo (kept from an earlier
    // frame while they are unchanged).
    static void OwnBoxOf(MemoRest& memo, const CPRenderObject* mesh);
    // Whether the piece of a listed draw reached the device whole and in
    // place: the verdict kept for the mesh while its key holds, else found
    // and kept.
    bool MeshReached(const d3d_standin::CallRecord& r, const PFramePass::Drawn& entry, uint32_t stride,
                     uint32_t pieceFirst, size_t e);
    // Reads whether it did, and keeps the verdict with its key (none for
    // bytes without an identity).
    bool CheckMesh(const d3d_standin::CallRecord& r, const PFramePass::Drawn& entry, uint32_t stride,
                   uint32_t pieceFirst, size_t e, MemoIndex memo, const ReachKey* key);
    // The draw gave the device every triangle of the drawable: as many
    // indices as it has, from where its own start, within those the draw
    // read; for a mesh, its own indices moved to where its vertices lie.
    static bool AllTriangles(const d3d_standin::Recorder& record, const d3d_standin::CallRecord& r,
                             const PFramePass::Drawn& entry, const CPRenderObject* mesh);

    // What the Read under way reads (empty between reads), and the next of
    // the listed draws to look for.
    struct Reading {
        const d3d_standin::Recorder* record = nullptr;
        const std::vector<PFramePass::Drawn>* drawn = nullptr;
        const std::vector<PFramePass::MeshDraw>* meshDraws = nullptr;
        const FrameCast* cast = nullptr;
        size_t nextMeshDraw = 0;
        bool picture = true; // the draws and pieces kept for Svg
    };
    Reading in_;
    std::vector<Draw> draws_;
    std::vector<Piece> pieces_;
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
    bool DrawnHolds(const std::vector<PFramePass::Drawn>& drawn) const;
    // The entry of the last frame's list with the drawable and camera of d,
    // looked for a short way from `from`; naming_.drawn.size() for none.
    size_t FindLastEntry(const PFramePass::Drawn& d, size_t from) const;
    // What each object the cast names is (roles_, namedBits_).
    void FindRoles(const FrameCast& cast);
    // Names the entry of d from the roles.
    void NameEntry(const PFramePass::Drawn& d, const FrameCast& cast, Entry* entry);
    void KeepNaming(const std::vector<PFramePass::Drawn>& drawn, const FrameCast& cast);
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
    // The memo of each mesh drawn lately, found through an open table of
    // the meshes and their memos' places in memos_ (a free slot has no
    // mesh), twice as large as memos_ at least.
    static constexpr uint32_t kNoMemo = UINT32_MAX;
    struct MemoSlot {
        const CPRenderObject* mesh = nullptr;
        uint32_t memo = kNoMemo;
    };
    // The memo of the mesh the drawn entry at that place of the list
    // holds, made where there is none; kept as that place's hint.
    uint32_t MemoOf(const CPRenderObject* mesh, size_t entry);
    static size_t SlotOf(const CPRenderObject* mesh, unsigned bits);
    // Makes the table anew for memos_, of 2^bits slots.
    void IndexMemos(unsigned bits);
    // Per place of the drawn list, the memo found there last (an index into
    // memos_, checked before use).
    std::vector<uint32_t> memoHints_;
    std::vector<MemoTag> memoTags_;
    std::vector<MeshMemo> memos_;
    std::vector<MemoRest> memoRests_;
    // Drops the memos of meshes no Read used lately.
    void DropOldMemos(uint64_t keepReads);
    std::vector<MemoSlot> memoTable_;
    unsigned memoBits_ = 0;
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
    const CPGameObject* followedCar_ = nullptr;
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
