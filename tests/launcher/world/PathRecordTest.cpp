// A level's path record is read by one reader for the level file and the
// spline alike: the segment count at its bounds, and where a fault stops it.
#include "PLevelFile.h"
#include "PPathRecord.h"
#include "PSpline.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, const void* p, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
}

// A record "p" of `count` as its segment count and `segments` straight
// 100-unit segments along x in the file's order (start, end, controls).
Bytes Record(int32_t count, int segments)
{
    Bytes b;
    const int32_t length = 1, closed = 0;
    Put(b, &length, 4);
    b.push_back('p');
    Put(b, &closed, 4);
    Put(b, &count, 4);
    for (int s = 0; s < segments; ++s) {
        const float x = 100.0f * static_cast<float>(s);
        const float points[12] = {x, 0, 0, x + 100, 0, 0, x + 33, 0, 0, x + 67, 0, 0};
        Put(b, points, sizeof points);
    }
    return b;
}

constexpr size_t kCountEnd = 4 + 1 + 4 + 4;

TEST(PathRecord, TheSegmentCountAtItsBounds)
{
    const struct {
        const char* what;
        Bytes bytes;
        bool reads;
        bool builds;
        ByteStop stop;
        size_t at;
    } cases[] = {
        {"no segment: reads, and makes no path", Record(0, 0), true, false, ByteStop::kOk, kCountEnd},
        {"one segment", Record(1, 1), true, true, ByteStop::kOk, kCountEnd + 48},
        {"as many segments as the bytes hold", Record(3, 3), true, true, ByteStop::kOk, kCountEnd + 3 * 48},
        {"one segment more than the bytes hold", Record(4, 3), false, false, ByteStop::kTruncated, kCountEnd},
        {"a negative count", Record(-1, 1), false, false, ByteStop::kBadValue, kCountEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor in(c.bytes.data(), c.bytes.size());
        PathRecord record;
        record.name = "before";
        ASSERT_EQ(ReadPathRecord(in, record), c.reads);
        EXPECT_EQ(in.Stop(), c.stop);
        EXPECT_EQ(in.Position(), c.at);
        if (!c.reads) {
            EXPECT_EQ(record.name, "before") << "a record that does not read is left as it was";
            continue;
        }
        EXPECT_EQ(record.name, "p");
        CPSpline spline(ProcessContext().objects);
        EXPECT_EQ(spline.Build(record, ProcessContext(), ProcessContext()), c.builds);
        EXPECT_EQ(spline.GetFirstNode() != nullptr, c.builds);
    }
}

TEST(PathRecord, APointThatIsNotFiniteStopsTheReaderAtIt)
{
    Bytes b = Record(2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const size_t at = kCountEnd + 48 + 4 * 4; // the second segment's end point, its y
    std::memcpy(&b[at], &nan, 4);
    ByteCursor in(b.data(), b.size());
    PathRecord record;
    EXPECT_FALSE(ReadPathRecord(in, record));
    EXPECT_EQ(in.Stop(), ByteStop::kBadValue);
    EXPECT_EQ(in.Position(), at);
    EXPECT_STREQ(in.Reason(), "a path point that is not a finite number");
}

// The file points and the spline's own order: the end point comes second in
// the file and last in the segment.
TEST(PathRecord, SegmentsKeepTheirPointsInTheSplinesOrder)
{
    const Bytes b = Record(1, 1);
    ByteCursor in(b.data(), b.size());
    PathRecord record;
    ASSERT_TRUE(ReadPathRecord(in, record));
    ASSERT_EQ(record.segments.size(), 1u);
    const BezierSegment& s = record.segments[0];
    EXPECT_EQ(s.p0.x, 0.0f);
    EXPECT_EQ(s.c1.x, 33.0f);
    EXPECT_EQ(s.c2.x, 67.0f);
    EXPECT_EQ(s.p3.x, 100.0f);
}

// The level file reads a path of no segment (the level then names it as a
// path without nodes) and refuses a count one past what its bytes hold.
TEST(PathRecord, TheLevelFileReadsItsPathsWithTheSameReader)
{
    gamedata::LevelContent content;
    content.objects.push_back({"cone01"});
    const Bytes head = gamedata::MakeLevel(content); // a path count of 0 last
    for (const int32_t count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        Bytes bytes(head.begin(), head.end() - 4);
        const int32_t paths = 1;
        Put(bytes, &paths, 4);
        const Bytes record = Record(count, 1);
        bytes.insert(bytes.end(), record.begin(), record.end());
        LevelFile file;
        ByteCursor in(bytes.data(), bytes.size());
        EXPECT_EQ(ReadLevelFile(in, file), count <= 1);
        if (count <= 1) {
            ASSERT_EQ(file.paths.size(), 1u);
            EXPECT_EQ(file.paths[0].segments.size(), static_cast<size_t>(count));
            EXPECT_EQ(file.paths[0].offset, head.size());
        } else {
            EXPECT_STREQ(in.Reason(), "its paths");
            EXPECT_EQ(in.Position(), head.size() + kCountEnd);
        }
    }
}

} // namespace
