/*
 * Maintains the sparse cell tree of CollisionGrid. cell creates a cell and the nodes above it,
 * growing the root when needed; find looks cells up without creating any; the insert methods file
 * points and walls into cells. forEachNearCell chooses a wall's cells for both insert and
 * entriesOf, so the count from entriesOf matches what insert would file. cellRange and collect
 * serve forEachCell, and collect fills the shared scratch_ list.
 */
#include "collision_grid.h"

#include "race_world.h"

namespace engine {

namespace {

// The largest cell coordinate: positions inside the coordinate limit, plus the
// one cell of margin around walls.
constexpr int kMaxCell = static_cast<int>(CollisionGrid::kCoordinateLimit / CollisionGrid::kCellSize);

} // namespace

std::optional<int> CollisionGrid::cellOf(double v)
{
    // False for NaN as well.
    if (!(std::fabs(v) < kCoordinateLimit))
        return std::nullopt;
    // The cast truncates toward zero: 300 gives 2, and -50 gives 0, so small negative positions
    // land in cell 0.
    return static_cast<int>(v / kCellSize);
}

CollisionGrid::Cell* CollisionGrid::cell(int i, int j)
{
    if (i < 0 || j < 0 || i > kMaxCell || j > kMaxCell)
        return nullptr;
    if (!root_) {
        int s = 1;
        // The root starts as the smallest power of 8 above both coordinates; for example, i = 100
        // gives 512.
        while (s <= i || s <= j)
            s *= 8;
        root_ = std::make_unique<Node>(s);
        rootSize_ = s;
        // A root of size 1 is itself a leaf, so it counts as a cell.
        if (s == 1)
            ++cells_;
    }
    while (i >= rootSize_ || j >= rootSize_) {
        auto wider = std::make_unique<Node>(rootSize_ * 8);
        wider->children = std::make_unique<std::array<std::unique_ptr<Node>, 64>>();
        (*wider->children)[0] = std::move(root_);
        root_ = std::move(wider);
        rootSize_ *= 8;
    }
    Node* node = root_.get();
    while (node->size > 1) {
        const int h = node->size / 8;
        if (!node->children)
            node->children = std::make_unique<std::array<std::unique_ptr<Node>, 64>>();
        // Children are indexed row-major over 8 × 8. At size 512 (h = 64), cell (100, 5) takes
        // child 8 and continues as (36, 5) at size 64.
        auto& child = (*node->children)[(i / h) * 8 + j / h];
        if (!child) {
            child = std::make_unique<Node>(h);
            if (h == 1)
                ++cells_;
        }
        node = child.get();
        i %= h;
        j %= h;
    }
    return &node->cell;
}

const CollisionGrid::Cell* CollisionGrid::find(int i, int j) const
{
    if (!root_ || i < 0 || j < 0 || i >= rootSize_ || j >= rootSize_)
        return nullptr;
    const Node* node = root_.get();
    while (node->size > 1) {
        const int h = node->size / 8;
        if (!node->children)
            return nullptr;
        node = (*node->children)[(i / h) * 8 + j / h].get();
        if (!node)
            return nullptr;
        i %= h;
        j %= h;
    }
    return &node->cell;
}

void CollisionGrid::insert(CollisionPoint& point)
{
    const auto i = cellOf(point.p.x);
    const auto j = cellOf(point.p.y);
    if (!i || !j)
        return;
    if (Cell* c = cell(*i, *j))
        c->points.push_back(&point);
}

template <class F> void CollisionGrid::forEachNearCell(const CollisionSegment& s, F&& f)
{
    const auto ia = cellOf(s.p1.x), ib = cellOf(s.p2.x);
    const auto ja = cellOf(s.p1.y), jb = cellOf(s.p2.y);
    if (!ia || !ib || !ja || !jb)
        return;
    const int iLo = std::min(*ia, *ib) - 1, iHi = std::max(*ia, *ib) + 1;
    const int jLo = std::min(*ja, *jb) - 1, jHi = std::max(*ja, *jb) + 1;
    const Vec2 n = s.normal;
    auto near = [&](int i, int j) {
        const Vec2 centre{kCellSize * (i + 0.5), kCellSize * (j + 0.5)};
        // The offset of the cell centre along the wall's normal, measured from p1, is compared
        // with kSegmentReach.
        return std::fabs(dot(centre - s.p1, n)) <= kSegmentReach;
    };
    for (int i = std::max(iLo, 0); i <= iHi; ++i) {
        // The cells of this column near the line form one run of rows: only
        // that run (widened by a row each way) is tested, so a long wall costs
        // the cells it is listed in rather than its bounding box.
        int from = jLo, to = jHi;
        if (std::fabs(n.y) > 1e-9) {
            const double fx = (kCellSize * (i + 0.5) - s.p1.x) * n.x;
            // Solving dot(centre − p1, n) = 0 for y at this column's centre x gives where the line
            // crosses the column, as a fractional row index. halfRun is the number of rows on each
            // side whose centres stay within reach.
            const double centreRow = (s.p1.y - fx / n.y) / kCellSize - 0.5;
            const double halfRun = kSegmentReach / (kCellSize * std::fabs(n.y));
            const double lo = std::floor(centreRow - halfRun) - 1;
            const double hi = std::ceil(centreRow + halfRun) + 1;
            // A run lying entirely outside [jLo, jHi] leaves from above to, so that column tests
            // nothing.
            if (lo > jLo)
                from = lo > jHi ? jHi + 1 : static_cast<int>(lo);
            if (hi < jHi)
                to = hi < jLo ? jLo - 1 : static_cast<int>(hi);
        }
        for (int j = std::max(from, 0); j <= to; ++j) {
            if (near(i, j) && !f(i, j))
                return;
        }
    }
}

void CollisionGrid::insert(CollisionSegment& s)
{
    forEachNearCell(s, [&](int i, int j) {
        if (Cell* c = cell(i, j))
            c->segments.push_back(&s);
        return true;
    });
}

uint64_t CollisionGrid::entriesOf(const CollisionSegment& s, uint64_t limit)
{
    uint64_t n = 0;
    forEachNearCell(s, [&](int i, int j) {
        // Cells past the limit of cell coordinates are never made.
        if (i <= kMaxCell && j <= kMaxCell)
            ++n;
        // Returning false once n passes limit ends the walk, so the result is at most limit + 1.
        return n <= limit;
    });
    return n;
}

bool CollisionGrid::cellRange(double a, double b, int& lo, int& hi) const
{
    // trunc(coordinate) / 128 with the integer division's rounding toward
    // zero, kept in doubles until the range is clamped to the root.
    const double l = std::trunc(std::trunc(a) / kCellSize);
    const double h = std::trunc(std::trunc(b) / kCellSize);
    // The negated test also rejects NaN bounds. For example, a = −200 and b = 300 with a root of
    // 512 give l = −1 and h = 2, clamped to lo 0 and hi 2.
    if (!(l <= h) || h < 0 || l > rootSize_ - 1)
        return false;
    lo = l < 0 ? 0 : static_cast<int>(l);
    hi = h > rootSize_ - 1 ? rootSize_ - 1 : static_cast<int>(h);
    return true;
}

void CollisionGrid::collect(const Node& node, int ox, int oy, int i0, int i1, int j0, int j1) const
{
    if (node.size == 1) {
        scratch_.push_back({ox, oy, &node.cell});
        return;
    }
    if (!node.children)
        return;
    const int h = node.size / 8;
    for (int a = 0; a < 8; ++a) {
        const int x = ox + a * h;
        // Children whose span [x, x + h − 1] misses the range are skipped, so only existing nodes
        // overlapping it are visited.
        if (x > i1 || x + h - 1 < i0)
            continue;
        for (int b = 0; b < 8; ++b) {
            const int y = oy + b * h;
            if (y > j1 || y + h - 1 < j0)
                continue;
            if (const Node* child = (*node.children)[a * 8 + b].get())
                collect(*child, x, y, i0, i1, j0, j1);
        }
    }
}

void CollisionGrid::clear()
{
    root_.reset();
    rootSize_ = 0;
    cells_ = 0;
    scratch_.clear();
    // shrink_to_fit releases the memory a large forEachCell left in scratch_. With root_ reset,
    // find and forEachCell return at once.
    scratch_.shrink_to_fit();
}

} // namespace engine
