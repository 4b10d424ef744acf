// The bounded cursor of the binary readers: each read takes its whole field
// or stops the cursor where the fault begins, and a stopped cursor reads
// nothing more.
#include "PByteCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutInt(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

void PutFloat(Bytes& b, float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    PutInt(b, bits);
}

TEST(ByteCursor, ReadsLittleEndianFieldsAndStringsInOrder)
{
    Bytes b;
    PutInt(b, 0x12345678);
    PutInt(b, -2);
    PutFloat(b, 1.5f);
    PutInt(b, 3);
    b.insert(b.end(), {'a', 0, 'b'}); // the text ends at the zero byte
    PutInt(b, 0);                     // an empty string
    b.insert(b.end(), {0x34, 0x92});  // a uint16
    b.insert(b.end(), {7, 8});

    ByteCursor in(b.data(), b.size());
    int32_t i = 0, j = 0;
    float f = 0;
    std::string s = "x", e = "x";
    uint16_t u = 0;
    uint8_t two[2] = {};
    EXPECT_TRUE(in.Int(i) && in.Int(j) && in.Float(f) && in.String(s) && in.String(e) && in.U16(u) &&
                in.Bytes(two, 2));
    EXPECT_EQ(i, 0x12345678);
    EXPECT_EQ(j, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(s, "a");
    EXPECT_EQ(e, "");
    EXPECT_EQ(u, 0x9234);
    EXPECT_EQ(two[1], 8);
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Position(), b.size());
    EXPECT_EQ(in.Left(), 0u);
    // Zero bytes may still be taken at the end; one more may not.
    EXPECT_TRUE(in.Skip(0));
    EXPECT_FALSE(in.Skip(1));
    EXPECT_EQ(in.Stop(), ByteStop::kTruncated);
}

// Where and why each kind of fault stops the cursor, and that nothing is read
// after it.
TEST(ByteCursor, StopsWhereTheFaultBeginsAndReadsNothingMore)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Bytes bytes;
        bool (*read)(ByteCursor&);
        ByteStop stop;
        size_t at;
        const char* reason;
    };
    auto bytes = [](std::initializer_list<int32_t> ints) {
        Bytes b;
        for (int32_t v : ints)
            PutInt(b, v);
        return b;
    };
    Bytes floats;
    PutFloat(floats, 1.0f);
    PutFloat(floats, nan);
    const Case cases[] = {
        {"an int of three bytes",
         {1, 2, 3},
         [](ByteCursor& c) {
             int32_t v;
             return c.Int(v);
         },
         ByteStop::kTruncated,
         0,
         nullptr},
        {"a uint16 of one byte",
         {1},
         [](ByteCursor& c) {
             uint16_t v;
             return c.U16(v);
         },
         ByteStop::kTruncated,
         0,
         nullptr},
        {"a count that fills the bytes exactly", bytes({2, 0, 0}),
         [](ByteCursor& c) {
             int32_t n;
             return c.Count(n, 4) && c.Skip(8);
         },
         ByteStop::kOk, 12, nullptr},
        {"a count of one item more", bytes({3, 0, 0}),
         [](ByteCursor& c) {
             int32_t n;
             return c.Count(n, 4);
         },
         ByteStop::kTruncated, 4, nullptr},
        {"a negative count", bytes({-1, 0}),
         [](ByteCursor& c) {
             int32_t n;
             return c.Count(n, 1);
         },
         ByteStop::kBadValue, 4, nullptr},
        {"a string as long as the bytes", bytes({4, 0}),
         [](ByteCursor& c) {
             std::string s;
             return c.String(s);
         },
         ByteStop::kOk, 8, nullptr},
        {"a string one byte longer", bytes({5, 0}),
         [](ByteCursor& c) {
             std::string s;
             return c.String(s);
         },
         ByteStop::kTruncated, 4, nullptr},
        {"a negative string length", bytes({-4, 0}),
         [](ByteCursor& c) {
             std::string s;
             return c.String(s);
         },
         ByteStop::kBadValue, 4, nullptr},
        {"a float that is not finite", floats,
         [](ByteCursor& c) {
             float f[2];
             return c.FiniteFloats(f, 2, "not a number");
         },
         ByteStop::kBadValue, 4, "not a number"},
        {"a value refused after it was read", bytes({9, 0}),
         [](ByteCursor& c) {
             int32_t v;
             return c.Int(v) && c.RefuseAt(0, "too big");
         },
         ByteStop::kBadValue, 0, "too big"},
        // A reader says what it was reading when a field ran past the bytes,
        // never in place of a reason given, and never on a cursor still going.
        {"a short string explained by its reader", bytes({5, 0}),
         [](ByteCursor& c) {
             std::string s;
             return c.String(s) || c.Explain("the name");
         },
         ByteStop::kTruncated, 4, "the name"},
        {"a reason kept over the reader's", floats,
         [](ByteCursor& c) {
             float f[2];
             return c.FiniteFloats(f, 2, "not a number") || c.Explain("the place");
         },
         ByteStop::kBadValue, 4, "not a number"},
        {"nothing to explain", bytes({1, 2}),
         [](ByteCursor& c) {
             int32_t v;
             return c.Int(v) && !c.Explain("the count");
         },
         ByteStop::kOk, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.read(in), c.stop == ByteStop::kOk);
        EXPECT_EQ(in.Stop(), c.stop);
        EXPECT_EQ(in.Position(), c.at);
        EXPECT_STREQ(in.Reason() ? in.Reason() : "", c.reason ? c.reason : "");
        if (c.stop == ByteStop::kOk)
            continue;
        // Stopped: every read fails and the cursor stays at the fault, with
        // the first reason.
        int32_t v = 0;
        EXPECT_FALSE(in.Skip(0));
        EXPECT_FALSE(in.Int(v));
        EXPECT_FALSE(in.Refuse("later"));
        EXPECT_EQ(in.Position(), c.at);
        EXPECT_EQ(in.Stop(), c.stop);
        EXPECT_STREQ(in.Reason() ? in.Reason() : "", c.reason ? c.reason : "");
    }
}

TEST(ByteCursor, StartsAtAPositionWithinItsBytes)
{
    const Bytes b = {1, 0, 0, 0, 2, 0, 0, 0};
    int32_t v = 0;
    ByteCursor inside(b.data(), b.size(), 4);
    EXPECT_TRUE(inside.Int(v));
    EXPECT_EQ(v, 2);
    ByteCursor past(b.data(), b.size(), 9);
    EXPECT_EQ(past.Position(), b.size());
    EXPECT_FALSE(past.Int(v));
}

} // namespace
