#pragma once
// The frame view's verdicts on the meshes of the world, kept from frame to
// frame: whether a mesh's piece of a draw reached the device whole and in
// place, with everything the verdict was made from, so that a draw of the
// mesh that repeats all of it takes the verdict instead of reading its
// vertices again.
#include "d3dx9.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

class CPGameObject;
class CPRenderObject;

class MeshVerdicts {
  public:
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
    // The matrices a verdict is made with: the device's world matrix, the
    // owner's, and the shadow pass's flattening where it was used (null
    // elsewhere).
    struct Matrices {
        const D3DXMATRIX& deviceWorld;
        const D3DXMATRIX& ownerWorld;
        const D3DXMATRIX* shadow = nullptr;
    };
    // The place of a mesh's memo (a type of its own, never taken for an
    // entry's place).
    enum class Memo : uint32_t {};

    // The memo of the mesh that the drawn entry at that place of the list
    // holds, made where there is none, and used by read `read`.
    [[gnu::always_inline]] Memo Find(const CPRenderObject* mesh, size_t entry, uint64_t read)
    {
        // The memo the entry at this place of the list had last time is
        // most often the one.
        const uint32_t hint = entry < hints_.size() ? hints_[entry] : kNoMemo;
        const uint32_t m = hint < tags_.size() && tags_[hint].mesh == mesh ? hint : MemoOf(mesh, entry);
        tags_[m].read = read;
        return Memo{m};
    }
    // The verdict kept for the memo's mesh in the pass, made on the same key
    // with the same matrices (only the device's world matrix, that it is the
    // owner's, for a verdict of the main pass made by the owner's matrix);
    // -1 for none.
    [[gnu::always_inline]] int Kept(Memo memo, bool shadowPass, const ReachKey& key,
                                    const Matrices& now) const
    {
        const auto m = static_cast<uint32_t>(memo);
        const Verdict& kept = verdicts_[m][shadowPass];
        if (!kept.known || std::memcmp(&kept.key, &key, sizeof key) != 0)
            return -1;
        const Placing& placing = placings_[m][shadowPass];
        const bool same = kept.near && !shadowPass
                              ? SameBits(now.deviceWorld, now.ownerWorld)
                              : SameBits(placing.deviceWorld, now.deviceWorld) &&
                                    SameBits(placing.ownerWorld, now.ownerWorld) &&
                                    (!now.shadow || SameBits(placing.shadow, *now.shadow));
        return same ? kept.reached : -1;
    }
    // Keeps the verdict made on the key with the matrices (near: the
    // device's world matrix was the owner's).
    void Keep(Memo memo, bool shadowPass, const ReachKey& key, const Matrices& with, bool near, bool reached);
    // Drops the memos of meshes no read used in the last keepReads reads
    // before `now`.
    void DropOld(uint64_t now, uint64_t keepReads);
    // Meshes with a memo.
    size_t Size() const { return tags_.size(); }

  private:
    static bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    // The last verdict of a draw of a mesh in one pass, with the key it was
    // made on: what every draw of the mesh compares first, in two cache
    // lines of its own (the matrices it was made with are kept apart).
    struct alignas(64) Verdict {
        bool known = false, reached = false;
        bool near = false; // the device's world matrix was the owner's
        ReachKey key;
    };
    static_assert(sizeof(Verdict) == 128, "a verdict fills two cache lines");
    struct Placing {
        D3DXMATRIX deviceWorld, ownerWorld, shadow;
    };
    // What is kept of a mesh, in lists with the same index: the mesh and
    // the last read that used it; its verdicts in the main and the shadow
    // pass; and the matrices of each, read only when a verdict is made or
    // its matrices compared.
    struct Tag {
        const CPRenderObject* mesh = nullptr;
        uint64_t read = 0;
    };
    static constexpr uint32_t kNoMemo = UINT32_MAX;
    // The memo of the mesh (made where there is none), kept as the hint of
    // the entry's place.
    uint32_t MemoOf(const CPRenderObject* mesh, size_t entry);
    static size_t SlotOf(const CPRenderObject* mesh, unsigned bits);
    // Makes the table anew for the memos, of 2^bits slots.
    void Index(unsigned bits);

    std::vector<uint32_t> hints_; // per place of the drawn list, the memo found there last
    std::vector<Tag> tags_;
    std::vector<std::array<Verdict, 2>> verdicts_; // the main pass, the shadow pass
    std::vector<std::array<Placing, 2>> placings_;
    // The memos found through an open table of the meshes and their memos'
    // places (a free slot has no mesh), twice as large as the memos at
    // least.
    struct Slot {
        const CPRenderObject* mesh = nullptr;
        uint32_t memo = kNoMemo;
    };
    std::vector<Slot> table_;
    unsigned bits_ = 0;
};
