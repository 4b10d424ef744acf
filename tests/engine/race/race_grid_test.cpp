// The collision grid: cells, the growth of its root, where walls and posts
// are listed, and the cells a car's square visits.
#include "race_fixture.h"

#include <limits>
#include <set>
#include <utility>

using namespace engine;
using namespace racetest;

namespace {

using CellSet = std::set<std::pair<int, int>>;

// The cells that list `s`, found by looking at every cell of a generous box.
CellSet cellsListing(const CollisionGrid& grid, const CollisionSegment* s, int lo, int hi)
{
    CellSet out;
    for (int i = lo; i <= hi; ++i) {
        for (int j = lo; j <= hi; ++j) {
            const auto* c = grid.find(i, j);
            if (c && std::find(c->segments.begin(), c->segments.end(), s) != c->segments.end())
                out.insert({i, j});
        }
    }
    return out;
}

// The cells the distance rule gives, by testing every cell of the segment's
// box of end cells widened by one.
CellSet ruleCells(Vec2 a, Vec2 b)
{
    const Vec2 d = b - a;
    const Vec2 n = Vec2{d.y, -d.x} / length(d);
    const int ia = static_cast<int>(a.x / 128), ib = static_cast<int>(b.x / 128);
    const int ja = static_cast<int>(a.y / 128), jb = static_cast<int>(b.y / 128);
    CellSet out;
    for (int i = std::min(ia, ib) - 1; i <= std::max(ia, ib) + 1; ++i) {
        for (int j = std::min(ja, jb) - 1; j <= std::max(ja, jb) + 1; ++j) {
            const Vec2 centre{128 * (i + 0.5), 128 * (j + 0.5)};
            if (i >= 0 && j >= 0 && std::fabs(dot(centre - a, n)) <= 90.50966784)
                out.insert({i, j});
        }
    }
    return out;
}

} // namespace

TEST(CollisionGrid, RootGrowsByEightAsFartherCellsAppear)
{
    CollisionGrid g;
    EXPECT_EQ(g.rootSize(), 0);
    EXPECT_EQ(g.find(0, 0), nullptr);
    CollisionGrid::Cell* first = g.cell(9, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g.rootSize(), 64);
    EXPECT_EQ(g.cell(70, 0) != nullptr, true);
    EXPECT_EQ(g.rootSize(), 512);
    // The old root hangs under the new one: its cells are still the same.
    EXPECT_EQ(g.find(9, 3), first);
    EXPECT_EQ(g.cell(9, 3), first);
    EXPECT_EQ(g.find(9, 4), nullptr);
    EXPECT_EQ(g.cellCount(), 2u);

    const struct {
        int i, j, root;
    } firsts[] = {{0, 0, 1}, {1, 0, 8}, {7, 7, 8}, {8, 0, 64}, {0, 63, 64}, {64, 0, 512}};
    for (const auto& c : firsts) {
        CollisionGrid one;
        one.cell(c.i, c.j);
        EXPECT_EQ(one.rootSize(), c.root) << c.i << "," << c.j;
        EXPECT_NE(one.find(c.i, c.j), nullptr);
    }
}

TEST(CollisionGrid, NoNegativeCells)
{
    CollisionGrid g;
    EXPECT_EQ(g.cell(-1, 0), nullptr);
    EXPECT_EQ(g.cell(3, -5), nullptr);
    EXPECT_EQ(g.rootSize(), 0);
    g.cell(2, 2);
    EXPECT_EQ(g.find(-1, 2), nullptr);
    EXPECT_EQ(g.find(2, -1), nullptr);
}

TEST(CollisionGrid, SegmentsLandInTheCellsTheirLinePassesNear)
{
    const struct {
        const char* what;
        Vec2 a, b;
    } cases[] = {
        {"vertical in column 0", {10, 10}, {10, 500}},
        {"horizontal", {100, 300}, {900, 300}},
        {"diagonal", {50, 60}, {1000, 1100}},
        {"shallow", {0, 700}, {2000, 620}},
        {"steep", {640, 10}, {600, 1500}},
        {"backwards", {900, 900}, {130, 260}},
        {"inside one cell", {300, 300}, {310, 320}},
        {"on cell borders", {128, 128}, {512, 512}},
        {"from negative coordinates", {-300, -50}, {400, 260}},
        {"tiny x change", {700, 20}, {700.000001, 1300}},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        const CollisionSegment* s = f.wall(c.a.x, c.a.y, c.b.x, c.b.y);
        ASSERT_NE(s, nullptr) << c.what;
        const CellSet rule = ruleCells(c.a, c.b);
        EXPECT_EQ(cellsListing(f.w.grid, s, -2, 24), rule) << c.what;
        // Counting the entries makes no cell and gives what the insert filed;
        // a count past its limit stops one above it.
        EXPECT_EQ(CollisionGrid::entriesOf(*s, 1000), rule.size()) << c.what;
        EXPECT_EQ(CollisionGrid::entriesOf(*s, 1), std::min<std::size_t>(rule.size(), 2)) << c.what;
    }

    // The vertical wall at x = 10 lists only column 0: column -1 is never made.
    // A wall without length has no line and is not built.
    RaceFixture f;
    EXPECT_EQ(f.wall(5, 5, 5, 5), nullptr);
    EXPECT_TRUE(f.w.segments.empty());
    const CollisionSegment* s = f.wall(10, 10, 10, 500);
    const CellSet cells = cellsListing(f.w.grid, s, 0, 8);
    EXPECT_EQ(cells, (CellSet{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(f.w.grid.cellCount(), 5u);
}

TEST(CollisionGrid, PostsLandInTheirCell)
{
    RaceFixture f;
    CollisionPoint& p = f.post(300, 129);
    f.post(-5, 100); // coordinates above -128 truncate to cell 0
    f.post(-200, 100);
    const auto* c = f.w.grid.find(2, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->points.size(), 1u);
    EXPECT_EQ(c->points[0], &p);
    ASSERT_NE(f.w.grid.find(0, 0), nullptr);
    EXPECT_EQ(f.w.grid.find(0, 0)->points.size(), 1u);
    EXPECT_EQ(f.w.grid.cellCount(), 2u);
    EXPECT_EQ(f.w.points.size(), 3u);
}

TEST(CollisionGrid, PositionsThatAreNotNumbersOrTooFarMakeNoCells)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    RaceFixture f;
    for (double v : {nan, inf, -inf, 1e300, 16777216.0, -1e12}) {
        f.post(v, 100);
        f.post(100, v);
        f.wall(0, 100, v, 200);
        f.wall(v, v, 300, 300);
    }
    EXPECT_EQ(f.w.grid.cellCount(), 0u);
    EXPECT_EQ(f.w.grid.rootSize(), 0);
    // The far edge of the track files' range still has its cell.
    f.post(16777215, 16777215);
    EXPECT_NE(f.w.grid.find(131071, 131071), nullptr);

    // A car square far away or not a number visits no cell.
    int visited = 0;
    auto count = [&](const CollisionGrid::Cell&) { ++visited; };
    for (double v : {nan, inf, -inf, 1e300, -1e300})
        f.w.grid.forEachCell(v - 30, v - 30, v + 30, v + 30, count);
    f.w.grid.forEachCell(-1e300, -1e300, 1e300, 1e300, count); // the whole grid: one cell
    EXPECT_EQ(visited, 1);

    // A wall along the far edge is counted as the cells it is filed in.
    const CollisionSegment* edge = f.wall(16777215, 16777000, 16777215, 16777215);
    ASSERT_NE(edge, nullptr);
    std::size_t filed = 0;
    f.w.grid.forEachCell(16776000, 16776000, 1e300, 1e300, [&](const CollisionGrid::Cell& c) {
        filed += static_cast<std::size_t>(std::count(c.segments.begin(), c.segments.end(), edge));
    });
    EXPECT_GT(filed, 0u);
    EXPECT_EQ(CollisionGrid::entriesOf(*edge, 1000), filed);
}

TEST(CollisionGrid, CarSquaresVisitCellsColumnByColumn)
{
    RaceFixture f;
    const std::pair<int, int> cells[] = {{5, 9}, {0, 0}, {3, 3}, {5, 1}, {40, 2}, {3, 30}, {2, 7}, {9, 9}};
    for (auto [i, j] : cells)
        f.post(128 * i + 64, 128 * j + 64);
    auto visit = [&](double x0, double y0, double x1, double y1) {
        std::vector<std::pair<int, int>> order;
        f.w.grid.forEachCell(x0, y0, x1, y1, [&](const CollisionGrid::Cell& c) {
            const Vec2 p = c.points.at(0)->p;
            order.emplace_back(static_cast<int>(p.x / 128), static_cast<int>(p.y / 128));
        });
        return order;
    };
    using Order = std::vector<std::pair<int, int>>;
    // A small square looks cells up one by one; a large one walks the tree:
    // both in the same order.
    EXPECT_EQ(visit(300, 100, 1300, 1300), (Order{{2, 7}, {3, 3}, {5, 1}, {5, 9}, {9, 9}}));
    EXPECT_EQ(visit(0, 0, 6000, 4000),
              (Order{{0, 0}, {2, 7}, {3, 3}, {3, 30}, {5, 1}, {5, 9}, {9, 9}, {40, 2}}));
    // Ranges are trunc(coordinate) / 128 toward zero: -100 reaches cell 0.
    EXPECT_EQ(visit(-100, -100, 10, 10), (Order{{0, 0}}));
    EXPECT_EQ(visit(-300, -300, -130, -130), Order{});
}
