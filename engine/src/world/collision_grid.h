#pragma once
// CollisionGrid: a sparse grid of square cells, 128 units a side, holding the
// track's walls and posts near each cell. Cell (i, j) covers x from 128·i to
// 128·(i + 1) and y from 128·j to 128·(j + 1). The cells are the leaves of a
// tree whose nodes cover 8 × 8 children each; the root grows by a factor of 8
// as cells further out are created. Only cells with non-negative coordinates
// exist, and only cells of positions inside the track files' coordinate range
// (below 2^24 units) are ever made.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

struct CollisionPoint;
struct CollisionSegment;

class CollisionGrid {
  public:
    static constexpr double kCellSize = 128;
    // Half a cell diagonal: a wall is listed in every cell whose centre lies
    // at most this far from the wall's line.
    static constexpr double kSegmentReach = 90.50966784;
    // Coordinates at or beyond this magnitude are never turned into cells.
    static constexpr double kCoordinateLimit = 16777216.0;
    // What a track's walls may file in the grid: this many cell entries per
    // wall on average, and never more than kMaxEntries in all. A wall across
    // the whole coordinate range passes about 131,000 cells, so a few
    // kilobytes of walls could otherwise take gigabytes.
    static constexpr uint64_t kEntriesPerWall = 64;
    static constexpr uint64_t kMaxEntries = 2'000'000;

    struct Cell {
        std::vector<CollisionPoint*> points;
        std::vector<CollisionSegment*> segments;
    };

    // The cell (i, j), created with the nodes on its way when absent; none
    // for a negative coordinate.
    Cell* cell(int i, int j);
    // The cell (i, j) when it exists.
    const Cell* find(int i, int j) const;

    // Enters a point into the cell that holds it, a segment into every cell
    // its line passes near (also a little beyond its ends).
    void insert(CollisionPoint& point);
    void insert(CollisionSegment& segment);

    // The cell entries `insert(segment)` would file, counted without making a
    // cell; the count stops at `limit` + 1.
    static uint64_t entriesOf(const CollisionSegment& segment, uint64_t limit);

    // Calls f(cell) for every existing cell of the square with corners
    // (x0, y0) and (x1, y1), x-cells outer, y-cells inner. Cell ranges are
    // trunc(coordinate) / 128, rounded toward zero, as cars compute them.
    template <class F> void forEachCell(double x0, double y0, double x1, double y1, F&& f) const;

    // Size of the root in cells (a power of 8); 0 while the grid is empty.
    int rootSize() const { return rootSize_; }
    std::size_t cellCount() const { return cells_; }

    void clear();

    // The cell coordinate of a position: trunc(v / 128); none when `v` is not
    // a finite number inside the coordinate limit.
    static std::optional<int> cellOf(double v);

  private:
    struct Node {
        explicit Node(int s) : size(s) {}
        int size;
        std::unique_ptr<std::array<std::unique_ptr<Node>, 64>> children; // when size > 1
        Cell cell;                                                       // when size == 1
    };

    struct Found {
        int i, j;
        const Cell* cell;
    };

    // Cell range [lo, hi] of a coordinate span, clamped to the root; false
    // when nothing of it lies inside.
    bool cellRange(double a, double b, int& lo, int& hi) const;
    // Calls f(i, j) for every cell (i, j) a segment is listed in, column by
    // column, until f returns false.
    template <class F> static void forEachNearCell(const CollisionSegment& s, F&& f);
    void collect(const Node& node, int ox, int oy, int i0, int i1, int j0, int j1) const;

    std::unique_ptr<Node> root_;
    int rootSize_ = 0;
    std::size_t cells_ = 0;
    mutable std::vector<Found> scratch_;
};

template <class F> void CollisionGrid::forEachCell(double x0, double y0, double x1, double y1, F&& f) const
{
    int i0, i1, j0, j1;
    if (!root_ || !cellRange(x0, x1, i0, i1) || !cellRange(y0, y1, j0, j1))
        return;
    // A car's square covers a few cells: look them up one by one. A very
    // large square walks the tree instead, so that its cost follows the cells
    // that exist rather than the area.
    const long long area = static_cast<long long>(i1 - i0 + 1) * (j1 - j0 + 1);
    if (area <= 256) {
        for (int i = i0; i <= i1; ++i) {
            for (int j = j0; j <= j1; ++j) {
                if (const Cell* c = find(i, j))
                    f(*c);
            }
        }
        return;
    }
    scratch_.clear();
    collect(*root_, 0, 0, i0, i1, j0, j1);
    std::sort(scratch_.begin(), scratch_.end(),
              [](const Found& a, const Found& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    // The callback never changes the grid, so the list stays valid.
    for (const auto& c : scratch_)
        f(*c.cell);
}

} // namespace engine
