/*
 * A path record's segments are read from a byte cursor. Build measures each segment, refuses paths
 * that are too short or would need too many nodes, and hands off to BuildNodes. BuildNodes samples
 * the path every kNodeSpacing through PathPoint, turning each step into a CPLine with its line
 * equation, heading, box and centre, plus line-mesh vertices, and links the nodes into a ring.
 * SnapNodesToTerrain lifts the nodes onto the ground. FindNodeAngle walks the ring both ways from
 * a cursor to the nearest node.
 */
#include "PSpline.h"

#include "PGlobals.h"
#include "PPhysicWorld.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"

#include <algorithm>
#include <cmath>

namespace {

float Distance2DSquared(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The last sample of the length measure: t = 0.1, 0.2, ... accumulated in
// single precision while t + 0.1 does not exceed 1.
float LastLengthSample()
{
    float t = 0.1f;
    while (t + 0.1f <= 1.0f)
        t += 0.1f;
    return t;
}

} // namespace

Vector3 BezierSegment::Evaluate(float t) const
{
    const float u = 1.0f - t;
    return p0 * (u * u * u) + c1 * (3.0f * t * u * u) + c2 * (3.0f * t * t * u) + p3 * (t * t * t);
}

void BezierSegment::PointAtDistance(float s, Vector3& point, Vector3& step) const
{
    // Distance maps linearly onto t, so a bent segment is not walked at an even pace. The step is
    // the chord to t + 0.1, which past t = 0.9 reaches beyond p3 on the extended curve.
    const float t = s / length;
    point = Evaluate(t);
    step = Evaluate(t + 0.1f) - point;
}

float BezierSegment::MeasureLength() const
{
    static const float kLast = LastLengthSample();
    // This single sample makes a segment's length the straight distance from p0 to a point near
    // its end, not the length along the curve. A segment that comes back to its start therefore
    // measures about 0.
    const Vector3 d = Evaluate(kLast) - p0;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

bool IsWithinSquare(const Vector3& position, float r, const Vector3& point)
{
    return position.x + r >= point.x && position.x - r <= point.x && position.y + r >= point.y &&
           position.y - r <= point.y;
}

Vector3 CPSpline::PathPoint(float d, Vector3& previous) const
{
    // previous is both input and output: on an open path past the end it comes back unchanged, so
    // the caller must pass in the point it last received.
    if (!closed_ && d > totalLength_)
        return previous; // past the end of an open path: the last point again
    // Around the loop as often as needed, by remainder: a short loop must not
    // take as many steps as it fits into d. A whole number of laps past the
    // start gives the end of the path, as subtracting whole laps does.
    if (d > totalLength_) {
        const float rest = std::fmod(d, totalLength_);
        // Example: with a total of 30, d 75 gives 15, and d 60 leaves a remainder of 0 and so
        // gives 30.
        d = rest > 0.0f ? rest : totalLength_;
    }
    const BezierSegment* last = nullptr;
    Vector3 step;
    for (const BezierSegment& segment : segments_) {
        if (segment.length <= 0.0f)
            continue; // a zero-length segment has no point of its own
        last = &segment;
        // A d exactly on a boundary takes the earlier segment's end. With lengths 10, 0 and 5 and
        // d 12, the first segment leaves 2, the empty one is skipped, and the third gives t = 0.4.
        if (d <= segment.length) {
            segment.PointAtDistance(d, previous, step);
            return previous;
        }
        d -= segment.length;
    }
    // Rounding left d a hair beyond the last segment: its end.
    if (last)
        last->PointAtDistance(last->length, previous, step);
    return previous;
}

namespace {

// A node's line from A to B: its equation, heading and box.
void SetNodeLine(CPLine& node, const Vector3& A, const Vector3& B)
{
    node.A = A;
    node.B = B;
    const float dx = B.x - A.x, dy = B.y - A.y;
    const float L = std::sqrt(dx * dx + dy * dy);
    // (a, b) is the unit normal (dy, -dx)/L, and c puts A on the line, so a x + b y + c is the
    // signed distance from the line. BuildNodes never calls this when A and B share x and y, which
    // would make L 0.
    node.a = dy / L;
    node.b = -dx / L;
    node.c = (dx * A.y - dy * A.x) / L;
    float heading = std::acos(std::clamp(dx / L, -1.0f, 1.0f));
    // A dy of 0 also takes the negative branch; pi is added afterwards. A (0,0) to B (0,5) gives
    // acos(0) = pi/2, kept positive, for a heading of 3pi/2.
    if (!(dy / L > 0))
        heading = -heading;
    node.heading = heading + 3.14159265358979f;
    node.boxMin[0] = std::min(A.x, B.x);
    node.boxMin[1] = std::min(A.y, B.y);
    node.boxMax[0] = std::max(A.x, B.x);
    node.boxMax[1] = std::max(A.y, B.y);
    node.centre =
        Vector3((node.boxMin[0] + node.boxMax[0]) * 0.5f, (node.boxMin[1] + node.boxMax[1]) * 0.5f, 0.0f);
}

} // namespace

bool ReadPathRecord(ByteCursor& in, PathRecord& out)
{
    constexpr const char* kUnfinite = "a path point that is not a finite number";
    PathRecord record;
    int32_t closed = 0;
    int32_t count = 0;
    // Twelve floats per segment is the element size handed to Count along with the count.
    if (!in.String(record.name) || !in.Int(closed) || !in.Count(count, 12 * sizeof(float)))
        return false;
    record.closed = closed != 0;
    record.segments.resize(static_cast<size_t>(count));
    for (BezierSegment& s : record.segments) {
        // In the file the two end points come before the two controls.
        for (Vector3* v : {&s.p0, &s.p3, &s.c1, &s.c2}) {
            float xyz[3];
            if (!in.FiniteFloats(xyz, 3, kUnfinite))
                return false;
            *v = Vector3(xyz[0], xyz[1], xyz[2]);
        }
    }
    out = std::move(record);
    return true;
}

bool CPSpline::Read(CPResourceFile& file, CoreParts& core, const RenderParts& render,
                    PMaterialManager* materials)
{
    PathRecord record;
    return ReadPathRecord(file.Cursor(), record) && Build(record, core, render, materials);
}

bool CPSpline::Build(const PathRecord& record, CoreParts& core, const RenderParts& render,
                     PMaterialManager* materials)
{
    if (record.segments.empty())
        return false;
    std::vector<BezierSegment> segments = record.segments;
    float total = 0;
    for (BezierSegment& s : segments) {
        s.length = s.MeasureLength();
        total += s.length;
    }
    if (!std::isfinite(total) || !(total >= kMinLength) ||
        total / kNodeSpacing > static_cast<float>(kMaxNodes))
        return false;

    segments_ = std::move(segments);
    closed_ = record.closed;
    totalLength_ = total;
    name_ = record.name;
    auto mesh = std::make_unique<CPRenderObject>(core, render, this);
    if (!BuildNodes(*mesh)) {
        // Nothing to link a ring through: the path is refused.
        segments_.clear();
        nodes_.clear();
        totalLength_ = 0;
        closed_ = false;
        return false;
    }
    if (materials)
        mesh->SetMaterial(materials->GetMaterial(10, "test.fx", {"error.tga"}));
    mesh->GetSourceVertexList() = mesh->GetVertexList();
    SetRenderObject(std::move(mesh), kRenderMesh);
    return true;
}

// A node every kNodeSpacing along the path (none where the path stands
// still in the plane), linked into a ring, with the line mesh that shows
// them; false when no node could be made or there would be too many.
bool CPSpline::BuildNodes(CPRenderObject& mesh)
{
    nodes_.clear();
    firstNode_ = currentNode_ = nullptr;
    std::vector<MeshVertex>& lineVertices = mesh.GetVertexList();
    std::vector<uint16_t>& lineIndices = mesh.GetIndexList();

    // A fresh node always waits at the back. It is completed only when a step yields a distinct A
    // and B, so the last node built stays unlinked.
    nodes_.push_back(std::make_unique<CPLine>());
    CPLine* node = nodes_.back().get();
    CPLine* lastCompleted = nullptr;
    Vector3 previous;
    if (totalLength_ > 0) {
        // On an open path the last step overruns the end. A total of 30 gives d = 0, 10.5 and 21,
        // and PathPoint(31.5) returns the point at 21 again, so A equals B and no node is made. A
        // closed path wraps that B to 1.5.
        for (float d = 0; d < totalLength_; d += kNodeSpacing) {
            const Vector3 A = PathPoint(d, previous);
            const Vector3 B = PathPoint(d + kNodeSpacing, previous);
            node->A = A;
            node->B = B;
            if (A.x == B.x && A.y == B.y)
                continue;
            for (const Vector3* p : {&A, &B, &B}) {
                MeshVertex v;
                v.x = p->x, v.y = p->y, v.z = p->z;
                v.diffuse = 0xFFFFFFFF;
                lineIndices.push_back(static_cast<uint16_t>(lineVertices.size()));
                lineVertices.push_back(v);
            }
            SetNodeLine(*node, A, B);
            if (!firstNode_)
                firstNode_ = node;
            lastCompleted = node;
            // Once the count is above kMaxNodes, firstNode_ is cleared, so the path is refused
            // rather than cut short.
            if (static_cast<int32_t>(nodes_.size()) > kMaxNodes) {
                firstNode_ = nullptr;
                break;
            }
            nodes_.push_back(std::make_unique<CPLine>());
            CPLine* following = nodes_.back().get();
            node->next = following;
            following->prev = node;
            node = following;
        }
    }
    if (!firstNode_)
        return false;
    // The last completed node links back to the first, which closes the ring even for an open
    // path. A single node links to itself.
    firstNode_->prev = lastCompleted;
    lastCompleted->next = firstNode_;
    currentNode_ = firstNode_;
    return true;
}

void CPSpline::SnapNodesToTerrain(const CPPhysicWorld* world)
{
    if (!world)
        return;
    for (const auto& node : nodes_) {
        for (Vector3* p : {&node->centre, &node->A, &node->B})
            p->z = world->GetTerrainHeight(Vector3(p->x, p->y, 0.0f));
    }
}

bool CPSpline::CheckNodeDistance(const Vector3& position, const CPLine* node, float& best)
{
    const float q = Distance2DSquared(position, node->centre);
    if (q < best) {
        best = q;
        return true;
    }
    return false;
}

CPRenderObject* CPSpline::GetLineMesh() const
{
    return dynamic_cast<CPRenderObject*>(GetRenderObject());
}

float CPSpline::FindNodeAngle(const Vector3& position, float& radius, int32_t countBack, CPLine*& cursor,
                              int32_t)
{
    if (!cursor)
        return 0.0f;
    enum class Walk { Out, In, Done };
    CPLine* q = cursor;
    currentNode_ = q;
    CPLine* f = q->next;
    CPLine* b = q->prev;
    const float r = radius;
    // best holds squared distances but starts at 100 times the radius, so a radius of 4 admits
    // centres within 20 units.
    float best = r * 100.0f;
    CPLine* result = q;

    // A walker is Out until it meets a node with an end in the square, In while nodes keep an end
    // in it, and Done at the first node that has none. The cursor's A sets the back walker's start
    // state and its B the forward walker's.
    Walk back = IsWithinSquare(position, r, q->A) ? Walk::In : Walk::Out;
    Walk forward = IsWithinSquare(position, r, q->B) ? Walk::In : Walk::Out;
    if (back == Walk::In || forward == Walk::In)
        best = std::min(best, Distance2DSquared(position, q->centre));

    // The walkers stop when both are Done or when they meet, so each visits at most about half the
    // ring. A walker that stays Out the whole way finds nothing.
    while (f && b && !(back == Walk::Done && forward == Walk::Done) && f != b) {
        if (back == Walk::Out && (IsWithinSquare(position, r, b->A) || IsWithinSquare(position, r, b->B)))
            back = Walk::In;
        if (back == Walk::In) {
            if (IsWithinSquare(position, r, b->B) || IsWithinSquare(position, r, b->A)) {
                if (CheckNodeDistance(position, b, best))
                    result = b;
            } else {
                back = Walk::Done;
            }
        }
        if (forward == Walk::Out && (IsWithinSquare(position, r, f->A) || IsWithinSquare(position, r, f->B)))
            forward = Walk::In;
        if (forward == Walk::In) {
            if (IsWithinSquare(position, r, f->B) || IsWithinSquare(position, r, f->A)) {
                if (CheckNodeDistance(position, f, best))
                    result = f;
            } else {
                forward = Walk::Done;
            }
        }
        f = f->next;
        b = b->prev;
    }

    currentNode_ = result;
    cursor = result;
    CPLine* node = result;
    for (int32_t k = 0; k < countBack && node->prev; ++k)
        node = node->prev;
    const Vector3& A = node->A;
    const Vector3& B = node->B;
    const float length = std::sqrt(Distance2DSquared(A, B));
    // This equals the node's a x + b y + c. A (0,0), B (0,5) and position (2,1) give (0*1 + 5*2 -
    // 0)/5 = 2.
    radius = ((A.x - B.x) * position.y + (B.y - A.y) * position.x - (A.x * B.y - B.x * A.y)) / length;
    return node->heading;
}
