#include "PLauncherContext.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PSpline.h"
#include "RenderTestSupport.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A path record as the level file stores it.
class PathBytes {
  public:
    PathBytes(const std::string& name, bool closed) : name_(name), closed_(closed) {}

    // A straight segment from a to b, its control points at the thirds.
    PathBytes& Straight(Vector3 a, Vector3 b)
    {
        const Vector3 d = b - a;
        segments_.push_back({a, b, a + d * (1.0f / 3), a + d * (2.0f / 3)});
        return *this;
    }
    PathBytes& Raw(Vector3 p0, Vector3 p3, Vector3 c1, Vector3 c2)
    {
        segments_.push_back({p0, p3, c1, c2});
        return *this;
    }
    std::vector<uint8_t> Bytes(int32_t count = -1) const
    {
        std::vector<uint8_t> out;
        auto put = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        const int32_t length = static_cast<int32_t>(name_.size());
        put(&length, 4);
        put(name_.data(), name_.size());
        const int32_t closed = closed_ ? 1 : 0;
        put(&closed, 4);
        const int32_t n = count >= 0 ? count : static_cast<int32_t>(segments_.size());
        put(&n, 4);
        for (const auto& s : segments_)
            for (const Vector3& v : s)
                put(&v, 12);
        return out;
    }

  private:
    std::string name_;
    bool closed_;
    std::vector<std::array<Vector3, 4>> segments_;
};

bool ReadPath(CPSpline& spline, const std::vector<uint8_t>& bytes, PMaterialManager* materials = nullptr)
{
    CPResourceFile file(ProcessContext().files, "path", false);
    file.SetData(bytes.data(), bytes.size());
    return spline.Read(file, ProcessContext(), ProcessContext(), materials);
}

size_t Completed(const CPSpline& spline)
{
    size_t n = 0;
    for (const auto& node : spline.GetNodes())
        n += node->next != nullptr;
    return n;
}

// A straight run whose measured length is `length`: the measure is the
// chord to the last sample, 0.9 of the way along.
float RunFor(float length)
{
    return length / 0.9000001f;
}

} // namespace

TEST(Spline, NodesEvery10Point5ClosedIntoARing)
{
    const float run = RunFor(100);
    CPSpline closed(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(closed, PathBytes("c_path", true).Straight({0, 0, 0}, {run, 0, 0}).Bytes()));
    EXPECT_EQ(closed.GetName(), "c_path");
    EXPECT_EQ(closed.GetObjectName(), "CPSpline");
    EXPECT_EQ(closed.GetTypeName(), "CPSpline");
    EXPECT_NEAR(closed.GetTotalLength(), 100.0f, 1e-3f);
    EXPECT_EQ(Completed(closed), 10u);
    ASSERT_GE(closed.GetNodes().size(), 10u);
    const CPLine* tenth = closed.GetNodes()[9].get();
    EXPECT_NEAR(tenth->B.x, run * 0.05f, 1e-3f) << "the tenth node's B is the point at distance 5";
    EXPECT_EQ(closed.GetFirstNode()->prev, tenth);
    EXPECT_EQ(tenth->next, closed.GetFirstNode());
    EXPECT_EQ(closed.GetCurrentNode(), closed.GetFirstNode());
    CPRenderObject* mesh = closed.GetLineMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 30) << "A, B, B per node";
    EXPECT_EQ(mesh->GetIndexList()[29], 29);
    EXPECT_EQ(mesh->GetVertexList()[1].x, closed.GetNodes()[0]->B.x);
    EXPECT_EQ(mesh->GetVertexList()[4].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(mesh->GetSourceVertexList().size(), 30u) << "the second list a copy";

    CPSpline open(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(open, PathBytes("left", false).Straight({0, 0, 0}, {run, 0, 0}).Bytes()));
    EXPECT_EQ(Completed(open), 9u) << "the step at 94.5 runs past the end";
    EXPECT_EQ(open.GetNodes().size(), 10u) << "the last node allocated stays unlinked";
}

TEST(Spline, AShortLoopWrapsItsDistancesByRemainder)
{
    // One node: A at the start, B at 10.5 around a loop of 4, that is 2.5 in.
    const float run = RunFor(4);
    CPSpline loop(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(loop, PathBytes("c_path", true).Straight({0, 0, 0}, {run, 0, 0}).Bytes()));
    ASSERT_EQ(Completed(loop), 1u);
    EXPECT_NEAR(loop.GetFirstNode()->B.x, run * 2.5f / 4, 1e-4f);

    // Just above the floor the loop is still read, with one node.
    CPSpline tiny(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(tiny, PathBytes("c_path", true).Straight({0, 0, 0}, {RunFor(0.02f), 0, 0}).Bytes()));
    EXPECT_EQ(Completed(tiny), 1u);
}

// A zero-length segment has no point of its own, at the start, in the
// middle or at the end of the path: every node is finite and the first one
// starts where the path does.
TEST(Spline, ZeroLengthSegmentsAreSkipped)
{
    const float run = RunFor(50);
    const Vector3 o(0, 0, 0), e(run, 0, 0);
    for (int at : {0, 1, 2}) {
        PathBytes bytes("c_path", true);
        const Vector3 stops[] = {o, e, o};
        for (int i = 0; i < 2; ++i) {
            if (i == at)
                bytes.Straight(stops[i], stops[i]);
            bytes.Straight(stops[i], stops[i + 1]);
        }
        if (at == 2)
            bytes.Straight(o, o);
        CPSpline spline(ProcessContext().objects);
        ASSERT_TRUE(ReadPath(spline, bytes.Bytes())) << at;
        for (const auto& node : spline.GetNodes()) {
            if (node->next) {
                EXPECT_TRUE(std::isfinite(node->A.x) && std::isfinite(node->B.x) &&
                            std::isfinite(node->heading))
                    << at;
            }
        }
        EXPECT_EQ(spline.GetFirstNode()->A, o) << at;
        EXPECT_EQ(spline.GetFirstNode()->prev->next, spline.GetFirstNode()) << at;
    }
}

// A node that ends a whole number of laps past the start of a closed path
// ends at the path's end point, which need not be its start: a loop of 5.25
// from the origin to (run, 0) has one node, from the start to the end.
TEST(Spline, WholeLapsOfAClosedPathEndAtItsEnd)
{
    float run = RunFor(5.25f);
    CPSpline loop(ProcessContext().objects);
    bool exact = false;
    for (int step = 0; step < 256 && !exact; ++step) {
        ASSERT_TRUE(ReadPath(loop, PathBytes("c_path", true).Straight({0, 0, 0}, {run, 0, 0}).Bytes()));
        exact = loop.GetTotalLength() * 2.0f == CPSpline::kNodeSpacing;
        if (!exact)
            run = std::nextafter(run, loop.GetTotalLength() * 2.0f < CPSpline::kNodeSpacing ? 1e9f : 0.0f);
    }
    ASSERT_TRUE(exact) << "no run measures exactly half a node";
    ASSERT_EQ(Completed(loop), 1u);
    EXPECT_EQ(loop.GetFirstNode()->A, Vector3(0, 0, 0));
    EXPECT_NEAR(loop.GetFirstNode()->B.x, run, 1e-5f);
    EXPECT_NEAR(loop.GetFirstNode()->B.y, 0.0f, 1e-6f);
}

TEST(Spline, HeadingAndLineEquationAlongTheAxes)
{
    struct Case {
        Vector3 to;
        float heading;
        float a, b;
    } cases[] = {
        {{100, 0, 0}, kPi, 0, -1},
        {{-100, 0, 0}, 0, 0, 1},
        {{0, 100, 0}, 1.5f * kPi, 1, 0},
        {{0, -100, 0}, 0.5f * kPi, -1, 0},
    };
    for (const Case& k : cases) {
        CPSpline spline(ProcessContext().objects);
        ASSERT_TRUE(
            ReadPath(spline, PathBytes("p", false).Straight({5, 5, 0}, Vector3(5, 5, 0) + k.to).Bytes()));
        const CPLine* n = spline.GetFirstNode();
        EXPECT_NEAR(n->heading, k.heading, 1e-5f) << k.to.x << "," << k.to.y;
        EXPECT_NEAR(n->a, k.a, 1e-6f);
        EXPECT_NEAR(n->b, k.b, 1e-6f);
        EXPECT_NEAR(n->a * n->A.x + n->b * n->A.y + n->c, 0.0f, 1e-4f) << "A on the line";
        EXPECT_NEAR(n->a * n->B.x + n->b * n->B.y + n->c, 0.0f, 1e-4f) << "B on the line";
        EXPECT_FLOAT_EQ(n->centre.x, (n->A.x + n->B.x) / 2);
        EXPECT_FLOAT_EQ(n->centre.y, (n->A.y + n->B.y) / 2);
    }
}

TEST(Spline, BadRecordsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto good = PathBytes("p", true).Straight({0, 0, 0}, {100, 0, 0});
    struct Case {
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {PathBytes("p", true).Bytes(), "no segment"},
        {good.Bytes(2), "a count past the data"},
        {good.Bytes(-2 + 0) /* count -2 */, "a negative count"},
        {PathBytes("p", true).Straight({0, 0, 0}, {0, 0, 10}).Bytes(), "no completed node (vertical)"},
        {PathBytes("p", true).Straight({0, 0, 0}, {nan, 0, 0}).Bytes(), "a point that is not a number"},
        {PathBytes("p", true).Straight({0, 0, 0}, {3e6f, 0, 0}).Bytes(), "more than 100,000 nodes"},
        {good.Bytes(), "cut short"},
        {PathBytes("p", true).Straight({0, 0, 0}, {1e-20f, 0, 0}).Bytes(), "a loop of length 1e-20"},
        {PathBytes("p", true).Straight({0, 0, 0}, {RunFor(0.01f), 0, 0}).Bytes(),
         "a loop under a thousandth of a node"},
    };
    cases[6].bytes.pop_back();
    // -2 would read as "use the real count": build it explicitly.
    cases[2].bytes = good.Bytes();
    const int32_t minus2 = -2;
    std::memcpy(cases[2].bytes.data() + 4 + 1 + 4, &minus2, 4);
    for (const Case& k : cases) {
        CPSpline spline(ProcessContext().objects);
        EXPECT_FALSE(ReadPath(spline, k.bytes)) << k.what;
        EXPECT_EQ(spline.GetFirstNode(), nullptr) << k.what;
    }
}

TEST(Spline, FindNodeAngle)
{
    // A square ring of four 100-unit sides, driven anticlockwise.
    const float s = RunFor(100);
    CPSpline spline(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(spline, PathBytes("c_path", true)
                                     .Straight({0, 0, 0}, {s, 0, 0})
                                     .Straight({s, 0, 0}, {s, s, 0})
                                     .Straight({s, s, 0}, {0, s, 0})
                                     .Straight({0, s, 0}, {0, 0, 0})
                                     .Bytes()));
    const auto& nodes = spline.GetNodes();
    ASSERT_GE(nodes.size(), 11u);
    const CPLine* target = nodes[4].get();

    // From the first node, a position on node 4's centre finds node 4.
    CPLine* cursor = spline.GetFirstNode();
    float radius = 20;
    const Vector3 on = target->centre;
    float heading = spline.FindNodeAngle(on, radius, 0, cursor);
    EXPECT_EQ(cursor, target);
    EXPECT_EQ(spline.GetCurrentNode(), target);
    EXPECT_FLOAT_EQ(heading, target->heading);
    EXPECT_NEAR(radius, 0.0f, 1e-3f);

    // The side distance changes sign across the line.
    float left = 20, right = 20;
    spline.FindNodeAngle(on + Vector3(0, 2, 0), left, 0, cursor);
    spline.FindNodeAngle(on - Vector3(0, 2, 0), right, 0, cursor);
    EXPECT_NEAR(std::fabs(left), 2.0f, 1e-3f);
    EXPECT_NEAR(left, -right, 1e-3f);

    // Count 2 answers for the node two places back; the cursor keeps the find.
    cursor = spline.GetFirstNode();
    float r2 = 20;
    heading = spline.FindNodeAngle(nodes[10]->centre, r2, 2, cursor);
    EXPECT_EQ(cursor, nodes[10].get());
    EXPECT_FLOAT_EQ(heading, nodes[8]->heading);
    const CPLine* back = nodes[8].get();
    const Vector3 p = nodes[10]->centre;
    const float expected = ((back->A.x - back->B.x) * p.y + (back->B.y - back->A.y) * p.x -
                            (back->A.x * back->B.y - back->B.x * back->A.y)) /
                           std::hypot(back->B.x - back->A.x, back->B.y - back->A.y);
    EXPECT_NEAR(r2, expected, 1e-3f);

    // The nearest centre must come closer than 100 x radius (squared
    // distances against the plain radius): at a node's start its centre lies
    // 5.83 away (34.0 squared), found with radius 0.35, not with 0.33.
    ASSERT_NEAR(std::hypot(nodes[4]->A.x - nodes[4]->centre.x, nodes[4]->A.y - nodes[4]->centre.y), 5.833f,
                1e-3f);
    for (const auto& [r, found] : {std::pair{0.35f, true}, std::pair{0.33f, false}}) {
        cursor = spline.GetFirstNode();
        float reach = r;
        spline.FindNodeAngle(nodes[4]->A, reach, 0, cursor);
        EXPECT_EQ(cursor != spline.GetFirstNode(), found) << r;
    }

    // Far from everything: the start node answers.
    cursor = nodes[3].get();
    float far = 5;
    heading = spline.FindNodeAngle(Vector3(5000, 5000, 0), far, 0, cursor);
    EXPECT_EQ(cursor, nodes[3].get());
    EXPECT_FLOAT_EQ(heading, nodes[3]->heading);

    // No cursor: nothing happens.
    CPLine* none = nullptr;
    float unchanged = 7;
    EXPECT_EQ(spline.FindNodeAngle(on, unchanged, 0, none), 0.0f);
    EXPECT_EQ(unchanged, 7.0f);
    EXPECT_EQ(none, nullptr);
}

TEST(Spline, WithinSquareAndNodeDistance)
{
    EXPECT_TRUE(IsWithinSquare({0, 0, 0}, 2, {2, -2, 50}));
    EXPECT_FALSE(IsWithinSquare({0, 0, 0}, 2, {2.01f, 0, 0}));
    CPLine node;
    node.centre = Vector3(3, 4, 9);
    float best = 30;
    EXPECT_TRUE(CPSpline::CheckNodeDistance({0, 0, 0}, &node, best));
    EXPECT_FLOAT_EQ(best, 25.0f) << "2D, squared";
    EXPECT_FALSE(CPSpline::CheckNodeDistance({0, 0, 0}, &node, best)) << "equal is not better";
}

class SplineMesh : public RenderTest {};

TEST_F(SplineMesh, TheLineMeshDrawsWithItsOwnMaterial)
{
    CPSpline spline(ProcessContext().objects);
    ASSERT_TRUE(ReadPath(spline, PathBytes("c_path", true).Straight({0, 0, 0}, {RunFor(100), 0, 0}).Bytes(),
                         state_->Context().materials));
    ASSERT_NE(spline.GetLineMesh(), nullptr);
    const CPObjectRef material = spline.GetLineMesh()->GetMaterial();
    ASSERT_TRUE(material.IsValid());
    EXPECT_EQ(material, state_->Context().materials->GetMaterial(10, "test.fx", {"error.tga"}))
        << "one material, shared";
}
