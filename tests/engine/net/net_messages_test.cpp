// The lobby and race messages byte for byte, and the readers against payloads
// that are short, unterminated, name bad slots or carry numbers that are not
// finite.
#include "laps.h"
#include "net_messages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace engine;
using enginetest::hexBytes;

// Each case sets an encoder's output against hex read by hexBytes; the spaces in the hex only
// separate the fields. In client info the word is car * 2 + ready, so car 3 ready gives 7 and car
// 2 not ready gives 4.
TEST(NetMessages, EncodingsAreByteExact)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> encoded;
        const char* hex;
    };
    CarStateMessage car;
    car.stamp = 0x01020304;
    car.x = 1.0f;
    car.y = -2.0f;
    car.heading = 0.5f;
    car.vx = 0.25f;
    car.vy = 0;
    car.rotation = -0.125f;
    // These slots go into the start request as two-byte big-endian values after its 00 code: 0000
    // 0002 0005.
    const int finals[] = {0, 2, 5};
    const Case cases[] = {
        {"host's client info names the slot", encodeClientInfo(1, 3, true, "Abe"),
         "00 0001 00000007 416265 00"},
        {"a player's describes itself", encodeClientInfo(std::nullopt, 2, false, "Bo"),
         "00 00000004 426f 00"},
        {"a name ends at its first zero",
         encodeClientInfo(std::nullopt, 0, false, std::string_view("A\0B", 3)), "00 00000000 41 00"},
        {"chat", encodeChat("hi"), "01 6869 00"},
        {"track", encodeTrack({1, -1, 127, -128}), "02 01 ff 7f 80"},
        {"start request", encodeStartRequest(finals), "03 00 0000 0002 0005"},
        {"accept", encodeStartAnswer(kStartAccept), "03 01"},
        {"refuse", encodeStartAnswer(kStartRefuse), "03 02"},
        {"finished: little-endian doubles", encodeFinished({1.5, 0.25}),
         "07 000000000000f83f 000000000000d03f"},
        {"car state: big-endian stamp, little-endian floats", encodeCarState(car),
         "05 01020304 0000803f 000000c0 0000003f 0000803e 00000000 000000be"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.encoded, hexBytes(c.hex)) << c.name;
    // The car state above is 1 type byte + 4 stamp bytes + 6 floats of 4 bytes, so this holds only
    // if kCarStateSize is 29.
    EXPECT_EQ(encodeCarState(car).size(), kCarStateSize);
    EXPECT_EQ(encodeFinished({}).size(), kFinishedSize);
}

// Only the host's client info carries a two-byte slot after the type, so fromHost picks the
// layout. A player's has no slot and reads back as -1. The expected fields of invalid cases are
// never compared.
TEST(NetMessages, ClientInfoIsReadWithinItsLength)
{
    struct Case {
        const char* name;
        const char* hex;
        bool fromHost;
        bool valid;
        int slot, car;
        bool ready;
        std::string text;
    };
    // The car word splits as in the encoder: 0000000b is 11, so car 5 and ready; ffffffff gives
    // car 0x7fffffff and ready. Slot 4 is accepted and slot 6 is refused.
    const Case cases[] = {
        {"from the host", "00 0004 0000000b 4a6f 00", true, true, 4, 5, true, "Jo"},
        {"from a player", "00 00000006 4a6f 00", false, true, -1, 3, false, "Jo"},
        {"empty name", "00 00000002 00", false, true, -1, 1, false, ""},
        {"bytes after the zero are ignored", "00 00000002 41 00 4242", false, true, -1, 1, false, "A"},
        {"the largest car", "00 ffffffff 41 00", false, true, -1, 0x7fffffff, true, "A"},
        {"name without its zero", "00 00000002 4a6f", false, false, 0, 0, false, ""},
        {"no name at all", "00 00000002", false, false, 0, 0, false, ""},
        {"short word", "00 000000", false, false, 0, 0, false, ""},
        {"host's without the slot", "00 00", true, false, 0, 0, false, ""},
        {"host's slot out of range", "00 0006 00000002 41 00", true, false, 0, 0, false, ""},
        {"another type", "01 00000002 41 00", false, false, 0, 0, false, ""},
        {"empty", "", false, false, 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        const auto bytes = hexBytes(c.hex);
        const auto m = decodeClientInfo(bytes, c.fromHost);
        // This is an ASSERT, not an EXPECT, so a wrong result stops the loop before m is
        // dereferenced when it is empty.
        ASSERT_EQ(m.has_value(), c.valid) << c.name;
        if (!m)
            continue;
        EXPECT_EQ(m->slot, c.slot) << c.name;
        EXPECT_EQ(m->car, c.car) << c.name;
        EXPECT_EQ(m->ready, c.ready) << c.name;
        EXPECT_EQ(m->name, c.text) << c.name;
    }
}

// Only whether a decoder returns a value is checked: a message without its terminating zero, with
// too few bytes, with an unknown start code or with a bad slot yields nothing at all.
TEST(NetMessages, ShortOrMalformedMessagesAreRefusedWhole)
{
    struct Case {
        const char* name;
        const char* hex;
        bool valid;
    };
    const Case chats[] = {{"chat", "01 68 69 00", true},
                          {"empty chat", "01 00", true},
                          {"chat without its zero", "01 68 69", false},
                          {"type alone", "01", false}};
    for (const auto& c : chats)
        EXPECT_EQ(decodeChat(hexBytes(c.hex)).has_value(), c.valid) << c.name;

    const Case tracks[] = {{"track", "02 01 02 03 04", true},
                           {"three bytes", "02 01 02 03", false},
                           {"type alone", "02", false}};
    for (const auto& c : tracks)
        EXPECT_EQ(decodeTrack(hexBytes(c.hex)).has_value(), c.valid) << c.name;
    // Track bytes read back as signed values, so ff is -1 and 80 is -128.
    EXPECT_EQ(decodeTrack(hexBytes("02 ff 80 7f 00")), (TrackSelection{-1, -128, 127, 0}));

    const Case starts[] = {
        {"request", "03 00 0000 0001", true},
        {"request of nobody", "03 00", true},
        {"accept", "03 01", true},
        {"refuse", "03 02", true},
        {"type alone", "03", false},
        {"unknown code", "03 03", false},
        {"half a slot", "03 00 0000 00", false},
        {"slot out of range", "03 00 0000 0006", false},
    };
    for (const auto& c : starts)
        EXPECT_EQ(decodeStart(hexBytes(c.hex)).has_value(), c.valid) << c.name;
    // The slots come back in the order they were sent, not sorted.
    EXPECT_EQ(decodeStart(hexBytes("03 00 0000 0003 0001"))->slots, (std::vector<int>{0, 3, 1}));
}

// Each pair goes through encodeFinished and decodeFinished, so only the reader's checks decide the
// result.
TEST(NetMessages, FinishedTimesMustBeTimesATimeTextShows)
{
    const auto finished = [](double time, double lap) { return decodeFinished(encodeFinished({time, lap})); };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto ok = finished(83.25, 26.5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->raceTime, 83.25);
    EXPECT_EQ(ok->bestLap, 26.5);
    EXPECT_TRUE(finished(0, 0));
    // The longest time a time text shows, and the first it shows as none.
    const double longest = std::nextafter(kTimeTextLimit, 0.0);
    // The largest double below the limit still passes in both fields.
    EXPECT_TRUE(finished(longest, longest));
    EXPECT_EQ(hundredthsText(longest).substr(0, 4), "1666");
    // A negative, NaN or infinite value, or one at or beyond kTimeTextLimit, is refused in either
    // field.
    for (auto [t, l] : {std::pair{-1.0, 2.0},
                        {2.0, -0.5},
                        {nan, 2.0},
                        {2.0, inf},
                        {-inf, 0.0},
                        {kTimeTextLimit, 2.0},
                        {2.0, kTimeTextLimit},
                        {1e308, 2.0}})
        EXPECT_FALSE(finished(t, l)) << t << " " << l;
    // A message one byte short is refused rather than read with a partial double.
    auto cut = encodeFinished({1, 2});
    cut.pop_back();
    EXPECT_FALSE(decodeFinished(cut));
}

TEST(NetMessages, CarStatesWithValuesThatAreNotFiniteAreRefused)
{
    CarStateMessage m;
    m.stamp = 7;
    m.x = 10;
    m.y = 20;
    m.heading = 1;
    m.vx = 2;
    m.vy = 3;
    m.rotation = 0.01f;
    const auto back = decodeCarState(encodeCarState(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stamp, 7u);
    EXPECT_EQ(back->x, 10);
    EXPECT_EQ(back->rotation, 0.01f);

    // The six float fields follow the type byte and the four-byte stamp in the order x, y,
    // heading, vx, vy, rotation.
    for (int field = 0; field < 6; ++field) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            auto bytes = encodeCarState(m);
            // bit_cast takes the float's exact bits, so the NaN or infinity reaches the payload
            // unchanged.
            const auto bits = std::bit_cast<uint32_t>(bad);
            for (int k = 0; k < 4; ++k)
                bytes[5 + 4 * field + k] = static_cast<uint8_t>(bits >> (8 * k));
            EXPECT_FALSE(decodeCarState(bytes)) << "field " << field;
        }
    }
    auto cut = encodeCarState(m);
    cut.pop_back();
    EXPECT_FALSE(decodeCarState(cut));
}
