// The library's frame: instances, the export conventions, the text buffer, the
// guard at the boundary, and the lifecycle exports.
#include "conventions.h"
#include "crt_time.h"
#include "display.h"
#include "export_guard.h"
#include "lifecycle_api.h"
#include "pak_api.h"
#include "profile_store.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

using namespace engine;

TEST(Conventions, IndicesTruncateTowardZeroAndStayInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::size_t count;
        std::optional<std::size_t> index;
    };
    // toIndex truncates toward zero and then checks the result against the count. With a count of
    // 1, -0.99 becomes 0, which is valid, while 1.0 is out of range.
    const Case cases[] = {
        {0, 3, 0},
        {2.9, 3, 2},
        {-0.5, 3, 0},
        {-0.99, 1, 0},
        {1.0, 1, std::nullopt},
        {-1, 3, std::nullopt},
        {3, 3, std::nullopt},
        {nan, 3, std::nullopt},
        {inf, 3, std::nullopt},
        {-inf, 3, std::nullopt},
        {2147483647.5, std::size_t(1) << 32, 2147483647},
        {2147483648.0, std::size_t(1) << 32, std::nullopt},
        {-2147483649.0, 3, std::nullopt},
        {1e300, 3, std::nullopt},
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toIndex(c.value, c.count), c.index) << c.value << " of " << c.count;
    // The fraction is truncated toward zero, so -2147483648.9 becomes INT_MIN and does not
    // overflow.
    EXPECT_EQ(toInt(-2147483648.9), -2147483648);
    // Any nonzero value is true, even a small negative one. -0.0 compares equal to zero, so it is
    // false.
    EXPECT_TRUE(toFlag(-0.1));
    EXPECT_FALSE(toFlag(0.0));
    EXPECT_FALSE(toFlag(-0.0));
}

TEST(StringResult, EachTextReplacesTheLast)
{
    StringResult r;
    const char* first = r.set("first text");
    const char* second = r.set("second");
    EXPECT_NE(first, second);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(first)); // the first buffer is gone
#endif
    EXPECT_STREQ(second, "second");
    EXPECT_EQ(r.get(), second);

    const char* empty = r.set("");
    EXPECT_EQ(empty[0], '\0');
    // The view is 10 bytes long and contains a NUL, so the stored text reads as a C string only up
    // to that NUL.
    EXPECT_STREQ(r.set(std::string_view("up to\0here", 10)), "up to");
}

TEST(ExportGuard, NothingThrownCrossesTheBoundary)
{
    // Every kind of exception is turned into a 0 result, including a thrown int that is not
    // derived from std::exception. A normal return value passes through unchanged.
    EXPECT_EQ(guardNumber("n", []() -> double { throw std::out_of_range("invalid vector<T> subscript"); }),
              0);
    EXPECT_EQ(guardNumber("n", []() -> double { throw std::bad_alloc(); }), 0);
    EXPECT_EQ(guardNumber("n", []() -> double { throw 42; }), 0);
    EXPECT_EQ(guardNumber("n", [] { return 7.5; }), 7.5);
    // When text code throws, guardText returns empty text rather than a null pointer.
    EXPECT_STREQ(guardText("t", []() -> const char* { throw std::runtime_error("x"); }), "");
}

TEST(Engine, InstancesAreIndependent)
{
    Engine a;
    Engine b;
    api::xorCryptPassword(a, "secret");
    api::iniSetName(a, "alice");
    api::iniSet(a, "k", "v");
    api::xorEncryptAdd(a, "file");
    EXPECT_EQ(b.state<PakState>().password.length(), 0u);
    EXPECT_EQ(api::iniGetName(b), "default");
    EXPECT_EQ(api::iniGet(b, "k"), "");
    EXPECT_TRUE(b.state<PakState>().buildList.empty());
    a.random.Seed(1);
    b.random.Seed(2);
    // Seeds 1 and 2 give different first draws, which shows that each engine has its own
    // generator.
    EXPECT_NE(a.random.Next(), b.random.Next());
}

namespace {

// The destruct steps below capture nothing, so they reach the test's event list through this
// pointer. The pointer is set only while that test runs.
std::vector<std::string>* gEvents = nullptr;

struct First {
    explicit First(Engine& e)
    {
        e.addDestructStep(kDestructSounds, [] { gEvents->push_back("first: sounds"); });
    }
    ~First() { gEvents->push_back("~First"); }
};

struct Second {
    explicit Second(Engine& e)
    {
        // Second asks for First before registering its own steps. First is therefore created first
        // and, as the expected events show, freed last.
        e.state<First>(); // an area may build on another
        e.addDestructStep(kDestructRaceRecords, [] { gEvents->push_back("second: records"); });
        e.addDestructStep(kDestructNetworkRace, [] { gEvents->push_back("second: network"); });
    }
    ~Second() { gEvents->push_back("~Second"); }
};

struct Plain {
    int value = 5;
};

} // namespace

TEST(Engine, AreasAreCreatedOnceDestructedInOrderAndFreedNewestFirst)
{
    std::vector<std::string> events;
    gEvents = &events;
    {
        Engine e;
        Second& s = e.state<Second>();
        EXPECT_EQ(&e.state<Second>(), &s);
        // An area with no Engine& constructor, such as Plain, is default-constructed, so its value
        // is 5.
        EXPECT_EQ(e.state<Plain>().value, 5);
        e.destruct();
        e.destruct(); // harmless twice, and on an empty world
        // Steps run in the order of their step kinds (records, then sounds, then network), not the
        // order they were registered (sounds first). Each destruct call runs all of them again.
        EXPECT_EQ(events, (std::vector<std::string>{"second: records", "first: sounds", "second: network",
                                                    "second: records", "first: sounds", "second: network"}));
        events.clear();
    }
    // destruct does not free the areas. They are destroyed only when the engine goes away, newest
    // first.
    EXPECT_EQ(events, (std::vector<std::string>{"~Second", "~First"}));
    gEvents = nullptr;
}

TEST(Engine, PathsUseSlashesAndTheRoot)
{
    Engine plain;
    // Backslashes become slashes. The root, when one is given, is put in front of relative paths,
    // and absolute paths are left as they are.
    EXPECT_EQ(plain.path("game\\car.pro"), "game/car.pro");
    Engine rooted{EngineOptions{"/data/root"}};
    EXPECT_EQ(rooted.path("game\\car.pro"), "/data/root/game/car.pro");
    EXPECT_EQ(rooted.path("/abs/x"), "/abs/x");
}

class LifecycleTest : public ::testing::Test {
  protected:
    // Reset clears the focus, the failure flag and the record of sent input that the tests set, so
    // no test inherits another's display settings.
    void TearDown() override { display_standin::Reset(); }
    Engine e;
};

TEST_F(LifecycleTest, FocusIsComparedAsA32BitHandle)
{
    // No window has the focus: that is handle 0, compared like any other.
    EXPECT_EQ(api::getFocused(e, 0), 1);
    EXPECT_EQ(api::getFocused(e, 0.5), 1);
    // Values from both the signed and the unsigned 32-bit range are taken. 2^32 is in neither
    // range, so it matches no handle, not even the unfocused 0.
    EXPECT_EQ(api::getFocused(e, 4294967296.0), 0); // beyond 32 bits names no window
    EXPECT_EQ(api::getFocused(e, 0x2a0b4), 0);
    display_standin::SetFocus(reinterpret_cast<HWND>(uintptr_t{0x2a0b4}));
    struct Case {
        double handle;
        double focused;
    };
    const Case cases[] = {
        {0x2a0b4, 1},
        {0x2a0b4 + 0.75, 1},
        {0x2a0b5, 0},
        {0, 0},
        {-0x2a0b4, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {0x2a0b4 + 4294967296.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api::getFocused(e, c.handle), c.focused) << c.handle;
    display_standin::SetFocus(reinterpret_cast<HWND>(uintptr_t{0xfffffff0}));
    EXPECT_EQ(api::getFocused(e, 4294967280.0), 1);
    // -16 and 4294967280 share the same 32 bits (0xfffffff0). Above, 0x2a0b4 + 2^32 matched
    // nothing instead of wrapping around.
    EXPECT_EQ(api::getFocused(e, -16), 1); // the same 32 bits
}

TEST_F(LifecycleTest, RefreshMouseSendsOneZeroMove)
{
    display_standin::SetMessageExtraInfo(0x5151);
    EXPECT_EQ(api::refreshMouse(e), 0);
    const auto sent = display_standin::SentInputs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, INPUT_MOUSE);
    EXPECT_EQ(sent[0].mi.dx, 0);
    EXPECT_EQ(sent[0].mi.dy, 0);
    EXPECT_EQ(sent[0].mi.dwFlags, MOUSEEVENTF_MOVE);
    EXPECT_EQ(sent[0].mi.time, 0u);
    // The move is zero in both directions, and it carries the current message extra info, 0x5151.
    EXPECT_EQ(sent[0].mi.dwExtraInfo, 0x5151u);
    // A failing send is not the library's failure.
    display_standin::SetSendInputFails(true);
    // The export still returns 0 when sending fails, and nothing is added to the record of sent
    // input.
    EXPECT_EQ(api::refreshMouse(e), 0);
    EXPECT_EQ(display_standin::SentInputs().size(), 1u);

    // Called every frame, the record of sent input stays bounded.
    display_standin::SetSendInputFails(false);
    for (std::size_t i = 0; i < display_standin::kSentInputLimit + 1; ++i)
        api::refreshMouse(e);
    // Sending one more move than the limit leaves the record at exactly the limit.
    EXPECT_EQ(display_standin::SentInputs().size(), display_standin::kSentInputLimit);
}

TEST_F(LifecycleTest, RandInitSeedsFromTheCalendarClock)
{
    const auto before = static_cast<uint32_t>(CalendarSeconds());
    api::randInit(e);
    const auto after = static_cast<uint32_t>(CalendarSeconds());
    // The state is the calendar time in seconds, truncated to 32 bits. Taking readings before and
    // after the call allows for the second changing while it runs.
    EXPECT_GE(e.random.State(), before);
    EXPECT_LE(e.random.State(), after);
}
