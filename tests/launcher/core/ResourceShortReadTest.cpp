// A read that runs past the end of a resource partway through it gives the
// bytes left from where the reader stands, then zeros.
#include "PLauncherContext.h"
#include "PResourceFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ResourceShortRead, TheTailFromTheReadersPlaceThenZeros)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
    for (size_t first = 1; first < bytes.size(); ++first) {
        SCOPED_TRACE(first);
        CPResourceFile r(ProcessContext().files, "mem", false);
        r.SetData(bytes.data(), bytes.size());
        std::vector<uint8_t> head(first);
        r.Read(head.data(), head.size());
        ASSERT_FALSE(r.Overrun());
        std::vector<uint8_t> out(bytes.size(), 0xAA);
        r.Read(out.data(), out.size());
        EXPECT_TRUE(r.Overrun());
        std::vector<uint8_t> expected(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
        expected.resize(bytes.size(), 0);
        EXPECT_EQ(out, expected);
    }
}

} // namespace
