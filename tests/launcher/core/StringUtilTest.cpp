/*
 * Checks the string helpers, the mapping of backslash paths onto the host file system, and the
 * decimal text form of pointers. The path tests change the host root held in the process context's
 * files state. They set it back to empty before they end, so each test after them starts with
 * paths that map relative to the working directory.
 */
#include "PHandle.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PStringUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

#include <unistd.h>

TEST(StringUtil, SpaceAndTrim)
{
    // Only tab, line feed, carriage return and space count as space, checked over every byte
    // value; vertical tab and form feed do not, which is why Trim keeps them in the fifth case.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(IsSpace(static_cast<unsigned char>(c)), c == 9 || c == 10 || c == 13 || c == 32) << c;

    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\t a b \r\n", "a b"},
        {"   ", ""},
        {"", ""},
        {"x", "x"},
        {"\v x \f", "\v x \f"},
        {" \tkeep inner  space ", "keep inner  space"},
    };
    for (auto c : cases)
        EXPECT_EQ(Trim(c.in), c.out);
}

TEST(StringUtil, NumberChecks)
{
    struct Case {
        const char* text;
        bool number, integer;
    };
    // IsNumber and IsInteger look at which characters appear, not at their order: "--", "1.2.3"
    // and the empty string pass, while an exponent or a leading space fails; in these cases a dot
    // is what makes IsInteger refuse.
    const Case cases[] = {
        {"-12.5", true, false}, {"1e5", false, false}, {"", true, true},     {"--", true, true},
        {"1.2.3", true, false}, {"-7", true, true},    {"7.0", true, false}, {" 7", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
        EXPECT_EQ(IsInteger(c.text), c.integer) << c.text;
    }
}

TEST(StringUtil, CaseIsAsciiOnly)
{
    std::string s = "Data\\Levels\\T\xC4wn.LVL";
    EXPECT_EQ(ToLower(s), "data\\levels\\t\xC4wn.lvl");
    EXPECT_EQ(ToUpper(s), "DATA\\LEVELS\\T\xC4WN.LVL");
}

TEST(StringUtil, ClampedArcFunctions)
{
    // The argument is clamped to [-1, 1] before the arc function, so a value just above 1 gives
    // exactly 0 rather than NaN.
    EXPECT_EQ(SafeAcos(1.0000001f), 0.0f);
    EXPECT_FLOAT_EQ(SafeAsin(-2.0f), -std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(SafeAcos(-5.0f), std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(SafeAcos(0.5f), std::acos(0.5f));
}

TEST(HostPathTest, MapsBackslashesAndCase)
{
    SetHostRoot(ProcessContext().files, "");
    // Backslashes become slashes and the whole path is lowercased; an empty root leaves the result
    // relative, and a set root is joined to it with a slash.
    EXPECT_EQ(HostPath(ProcessContext().files, "Data\\Levels\\Town.LVL"), "data/levels/town.lvl");
    EXPECT_EQ(HostPath(ProcessContext().files, "config.cfg"), "config.cfg");
    SetHostRoot(ProcessContext().files, "/tmp/Root");
    EXPECT_EQ(HostPath(ProcessContext().files, "DATA\\Saves\\save1.sav"), "/tmp/Root/data/saves/save1.sav");
    SetHostRoot(ProcessContext().files, "");
}

TEST(HostPathTest, OnlyRegularFilesOpenForReading)
{
    namespace fs = std::filesystem;
    // The folder name carries the process id so separate processes do not share it; it is wiped
    // first in case an earlier run left it behind.
    const fs::path root = fs::temp_directory_path() / ("pd_hostpath_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data" / "sub");
    std::ofstream(root / "data" / "file.txt") << "x";
    SetHostRoot(ProcessContext().files, root.string());

    EXPECT_TRUE(IsRegularFile(HostPath(ProcessContext().files, "DATA\\File.TXT")));
    EXPECT_FALSE(IsRegularFile(HostPath(ProcessContext().files, "Data\\Sub")));
    FILE* f = OpenHostFile(ProcessContext().files, "Data\\FILE.txt", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(OpenHostFile(ProcessContext().files, "Data\\Sub", "rb"), nullptr);
    EXPECT_EQ(OpenHostFile(ProcessContext().files, "Data\\missing.txt", "rb"), nullptr);

    SetHostRoot(ProcessContext().files, "");
    fs::remove_all(root);
}

TEST(HandleText, RoundTripsFullWidthAddresses)
{
    auto heap = std::make_unique<int>(7);
    const void* p = heap.get();
    EXPECT_EQ(StringToPointer(PointerToString(p)), p);

    // An address above 2^32 survives the text.
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x7ffd12345678});
    EXPECT_EQ(PointerToString(high), "140724908873336");
    EXPECT_EQ(StringToPointer("140724908873336"), high);
    EXPECT_EQ(PointerToString(nullptr), "0");
}

TEST(HandleText, ParsesLikeTheRuntime)
{
    struct Case {
        const char* text;
        uintptr_t value;
    };
    // Leading white space and a plus sign are skipped and parsing stops at the first non-digit; a
    // minus sign, no digits, or a value too large for uintptr_t gives 0 rather than wrapping or
    // saturating, while the largest 64-bit value still parses.
    const Case cases[] = {
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"+42", 42},
        {"42xyz", 42},
        {"-42", 0},
        {"\t\n 17", 17},
        {"99999999999999999999999", 0},
        {"18446744073709551615", UINTPTR_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(StringToPointer(c.text)), c.value) << c.text;
}
