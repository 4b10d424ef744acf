/*
 * Implements the out-of-line parts of MeshVerdicts: keeping a verdict, dropping old memos, and
 * finding or making a mesh's memo through an open table probed linearly. A memo is one index
 * shared by tags_, verdicts_ and placings_. DropOld compacts those lists, so memo numbers shift
 * and the table is rebuilt; stale hints are harmless because Find checks the hint's mesh before
 * trusting it.
 */
#include "PMeshVerdicts.h"

#include <algorithm>

void MeshVerdicts::Keep(Memo memo, bool shadowPass, const ReachKey& key, const Matrices& with, bool near,
                        bool reached)
{
    const auto m = static_cast<uint32_t>(memo);
    Verdict& kept = verdicts_[m][shadowPass];
    Placing& placing = placings_[m][shadowPass];
    kept.key = key;
    kept.near = near;
    placing.deviceWorld = with.deviceWorld, placing.ownerWorld = with.ownerWorld;
    // Without a shadow matrix the old one stays, but Kept compares it only when the current draw
    // has one.
    if (with.shadow)
        placing.shadow = *with.shadow;
    kept.known = true, kept.reached = reached;
}

void MeshVerdicts::DropOld(uint64_t now, uint64_t keepReads)
{
    size_t kept = 0;
    for (size_t m = 0; m < tags_.size(); ++m) {
        // A memo survives while read + keepReads > now: read 10 with keepReads 5 is kept at now 14
        // and dropped at 15.
        if (tags_[m].read + keepReads <= now)
            continue;
        if (kept != m) {
            tags_[kept] = tags_[m];
            verdicts_[kept] = verdicts_[m];
            placings_[kept] = placings_[m];
        }
        ++kept;
    }
    if (kept == tags_.size())
        return;
    tags_.resize(kept), verdicts_.resize(kept), placings_.resize(kept);
    // The surviving memos moved down, so the table's slots must point at their new places.
    Index(bits_);
}

uint32_t MeshVerdicts::MemoOf(const CPRenderObject* mesh, size_t entry)
{
    if (entry >= hints_.size())
        hints_.resize(entry + 1, kNoMemo);
    uint32_t& hint = hints_[entry];
    // Keeps the table over twice the memos, counting the one about to be added; the first call
    // (bits_ 0, empty table) makes 64 slots.
    if (table_.size() < 2 * (tags_.size() + 1))
        Index(std::max(bits_ + 1, 6u));
    const size_t mask = table_.size() - 1;
    // The loop always ends, since the table's size leaves free slots.
    for (size_t i = SlotOf(mesh, bits_);; i = (i + 1) & mask) {
        Slot& slot = table_[i];
        if (slot.mesh == mesh)
            return hint = slot.memo;
        if (!slot.mesh) {
            hint = slot.memo = static_cast<uint32_t>(tags_.size());
            slot.mesh = mesh;
            tags_.push_back({mesh, 0});
            verdicts_.emplace_back();
            placings_.emplace_back();
            return hint;
        }
    }
}

size_t MeshVerdicts::SlotOf(const CPRenderObject* mesh, unsigned bits)
{
    // Multiplies by a golden-ratio constant and keeps the product's top `bits` bits.
    return (reinterpret_cast<uintptr_t>(mesh) * 0x9E3779B97F4A7C15u) >> (64 - bits);
}

void MeshVerdicts::Index(unsigned bits)
{
    bits_ = bits;
    table_.assign(size_t{1} << bits, Slot{});
    const size_t mask = table_.size() - 1;
    for (size_t m = 0; m < tags_.size(); ++m) {
        size_t i = SlotOf(tags_[m].mesh, bits);
        while (table_[i].mesh)
            i = (i + 1) & mask;
        table_[i] = {tags_[m].mesh, static_cast<uint32_t>(m)};
    }
}
