// The unit assembler: what a byte stream turns into, however it is cut up.
#include "net_units.h"
#include "test_support.h"

#include <string>

using namespace std::string_literals;

using namespace engine;
using enginetest::hexBytes;

namespace {

// Each assembled item, with its payload copied into a std::string so the expected tables can be
// written as literals and compared field by field.
struct Out {
    NetItem::Kind kind;
    uint32_t word;
    uint32_t operand;
    std::string payload;
};

// Every item of `stream`, fed in pieces of `piece` bytes (0: all at once).
std::vector<Out> assemble(const std::vector<uint8_t>& stream, std::size_t piece,
                          std::size_t limit = kNetMaxPayload)
{
    // One assembler serves the whole stream, so a unit cut across two pieces must be finished from
    // state it kept between calls to next.
    UnitAssembler a(limit);
    std::vector<Out> out;
    std::size_t at = 0;
    while (at < stream.size()) {
        // A piece of 0 takes the whole remainder in one go; otherwise the last piece is whatever
        // is left, e.g. 11 bytes in pieces of 3 are fed as 3, 3, 3 and 2.
        const std::size_t n = piece ? std::min(piece, stream.size() - at) : stream.size() - at;
        // The span is handed to next by name, and the check below expects next to have consumed
        // it.
        std::span<const uint8_t> in(stream.data() + at, n);
        // A piece can complete no item, one, or several, so next is called until it returns
        // nothing.
        while (auto item = a.next(in))
            out.push_back({item->kind, item->word, item->operand,
                           std::string(item->payload.begin(), item->payload.end())});
        // Nothing is left behind in the piece unless the assembler gave up.
        EXPECT_TRUE(in.empty() || a.failed());
        // The position moves on by the whole piece even when the assembler has failed, so a failed
        // stream still ends the loop.
        at += n;
    }
    return out;
}

// Out has no operator==, so the lists are compared by size and then field by field.
bool same(const std::vector<Out>& a, const std::vector<Out>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].word != b[i].word || a[i].operand != b[i].operand ||
            a[i].payload != b[i].payload)
            return false;
    }
    return true;
}

// One-letter aliases keep the expected item tables in the cases below short.
constexpr auto C = NetItem::Kind::Control;
constexpr auto D = NetItem::Kind::Data;
constexpr auto T = NetItem::Kind::TooLong;

} // namespace

TEST(NetUnits, StreamsAssembleTheSameHoweverTheyAreCut)
{
    struct Case {
        const char* name;
        const char* hex;
        std::vector<Out> items;
    };
    // Each case gives a stream as hex words and the items it must produce, in order.
    const Case cases[] = {
        {"ping, start and stop stand alone",
         "00000001 00000005 00000007",
         {{C, 1, 0, ""}, {C, 5, 0, ""}, {C, 7, 0, ""}}},
        {"operands of reply, own slot, joined, left",
         "00000003 ffffffff 00000009 00000002 0000000b 00000000 0000000d 00000004",
         {{C, 3, 0xffffffff, ""}, {C, 9, 2, ""}, {C, 11, 0, ""}, {C, 13, 4, ""}}},
        {"chat from a joined player to everyone",
         "00000008 00000000 01686900",
         {{D, 8, 0, "\x01hi"s + '\0'}}},
        {"unknown odd words are skipped in step",
         "0000000f 00000011 ffffffff 00000002 00000003 41",
         {{C, 15, 0, ""}, {C, 17, 0, ""}, {C, 0xffffffff, 0, ""}, {D, 2, 3, "A"}}},
        {"an empty data unit is consumed, never returned",
         "00000000 00000005 00000002 00000001 42",
         {{D, 2, 1, "B"}}},
    };
    for (const auto& c : cases) {
        const auto stream = hexBytes(c.hex);
        // Words are 4 bytes, so pieces of 1, 3 and 5 put cuts inside words and inside payloads,
        // while 0 feeds the whole stream at once.
        for (std::size_t piece : {0, 1, 3, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_TRUE(same(assemble(stream, piece), c.items));
        }
    }
}

// The two header words arrive in pieces of 1, 3 and 4 bytes, and the payload arrives one byte at a
// time.
TEST(NetUnits, HeaderSplitOneAndThreeAndPayloadByteByByte)
{
    UnitAssembler a;
    const auto stream = hexBytes("00000006 00000002 616263");
    std::span<const uint8_t> first(stream.data(), 1);
    EXPECT_FALSE(a.next(first));
    std::span<const uint8_t> rest3(stream.data() + 1, 3);
    EXPECT_FALSE(a.next(rest3));
    std::span<const uint8_t> address(stream.data() + 4, 4);
    EXPECT_FALSE(a.next(address));
    std::optional<NetItem> item;
    for (std::size_t i = 8; i < stream.size(); ++i) {
        std::span<const uint8_t> one(stream.data() + i, 1);
        item = a.next(one);
        // The stream is 4 + 4 + 3 = 11 bytes, so only the call with the byte at index 10 may
        // return the item.
        EXPECT_EQ(item.has_value(), i + 1 == stream.size());
    }
    ASSERT_TRUE(item);
    // The second header word comes back as the operand.
    EXPECT_EQ(item->operand, 2u);
    EXPECT_EQ(std::string(item->payload.begin(), item->payload.end()), "abc");
}

TEST(NetUnits, PayloadLongerThanTheLimitStopsTheStream)
{
    // 64 KiB is accepted; one byte more, or a length near 2^31, is not, and the
    // assembler takes nothing after it.
    auto stream = hexBytes("00020000 00000000");
    // The 65536 payload bytes follow the 8-byte header.
    stream.resize(stream.size() + 65536, 0x01);
    auto items = assemble(stream, 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].payload.size(), 65536u);

    // Each of these headers yields a single TooLong item, and the word after it is never returned.
    for (const char* hex : {"00020002 00000000 00000001", "fffffffe 00000000 00000001"}) {
        items = assemble(hexBytes(hex), 0);
        ASSERT_EQ(items.size(), 1u) << hex;
        EXPECT_EQ(items[0].kind, T);
    }
    // The limit is a constructor argument, so a limit of 4 turns this small payload into TooLong
    // as well.
    EXPECT_EQ(assemble(hexBytes("0000000a 00000000 00000001"), 0, 4)[0].kind, T);
}
