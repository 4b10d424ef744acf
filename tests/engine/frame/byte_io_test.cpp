// Big-endian numbers as the library's files store them.
#include "byte_io.h"
#include "test_support.h"

using namespace engine;
using enginetest::hexBytes;

TEST(ByteReader, ReadsBigEndianAndSizedNumbers)
{
    struct Case {
        const char* hex;
        int width; // 1..4 for readBigEndian, 0 for readSizedNumber(0)
        uint32_t value;
        bool ok;
    };
    const Case cases[] = {
        {"01 2c", 2, 300, true},
        {"80 00 00 01", 4, 0x80000001u, true},
        {"12 34 56", 3, 0x123456, true},
        {"12 34", 3, 0, false},
        {"02 01 2c", 0, 300, true},         // a width byte, then that many bytes
        {"00 00 01 05", 0, 5, true},        // zero bytes before the width are skipped
        {"05 01 02 03 04 05", 0, 0, false}, // widths above 4 fail
        {"00 00", 0, 0, false},
        {"03 01", 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto bytes = hexBytes(c.hex);
        ByteReader in(bytes);
        const uint32_t v = c.width ? in.readBigEndian(c.width) : in.readSizedNumber(0);
        EXPECT_EQ(in.ok(), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.hex;
        }
    }
    const auto negative = hexBytes("ff ff ff 00");
    ByteReader in(negative);
    EXPECT_EQ(in.readSigned32(), -256);
    // A failed reader stays failed and yields nothing more.
    EXPECT_EQ(in.readBigEndian(1), 0u);
    EXPECT_FALSE(in.ok());
    EXPECT_TRUE(in.take(0).empty());

    std::vector<uint8_t> out;
    writeBigEndian(out, 0x12345678, 3);
    writeBigEndian(out, 0xFFFF, 2);
    EXPECT_EQ(out, hexBytes("34 56 78 ff ff"));
}
