#pragma once
// A path record of the level file: the on-file form of a level's path.
#include "PByteCursor.h"
#include "PVector.h"

#include <string>
#include <vector>

struct BezierSegment {
    Vector3 p0; // start point
    Vector3 c1; // control point leaving the start
    Vector3 c2; // control point entering the end
    Vector3 p3; // end point
    float length = 0;

    // (1-t)^3 P0 + 3t(1-t)^2 C1 + 3t^2(1-t) C2 + t^3 P3.
    Vector3 Evaluate(float t) const;
    // The point at distance s (t = s / length) and the step to t + 0.1.
    void PointAtDistance(float s, Vector3& point, Vector3& step) const;
    // The path's length measure: the chord from the start to the last of the
    // samples t = 0.1, 0.2, ... that stays below 1, |B(0.9) - P0|.
    float MeasureLength() const;
};

// Name, closed flag (any nonzero int32), segment count S, then S segments of
// twelve floats: start point, end point, control point leaving the start,
// control point entering the end.
struct PathRecord {
    std::string name;
    bool closed = false;
    std::vector<BezierSegment> segments; // lengths not yet measured
};

// One path record at the cursor. False, with the cursor stopped and `out` as
// it was, for a record that runs past the bytes, a negative segment count or
// a point that is not finite. A record of no segment reads: it is a path
// without a node, which the spline refuses (CPSpline::Build).
bool ReadPathRecord(ByteCursor& in, PathRecord& out);
