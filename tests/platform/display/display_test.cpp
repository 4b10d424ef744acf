// The display stand-in: configured modes, the focused window and the record
// of synthetic input.
#include "display.h"

#include <gtest/gtest.h>

namespace {

class DisplayTest : public ::testing::Test {
  protected:
    void TearDown() override { display_standin::Reset(); }
};

} // namespace

TEST_F(DisplayTest, ListsTheConfiguredModesOfTheCurrentDevice)
{
    // With two modes configured, index 1 picks the second and index 2 is one past the end, so it
    // fails.
    display_standin::SetModes({{320, 200, 8, 70}, {640, 480, 32, 60}});
    DEVMODEW m;
    m.dmSize = sizeof(DEVMODEW);
    ASSERT_EQ(EnumDisplaySettingsW(nullptr, 1, &m), 1);
    EXPECT_EQ(m.dmPelsWidth, 640u);
    EXPECT_EQ(m.dmPelsHeight, 480u);
    EXPECT_EQ(m.dmBitsPerPel, 32u);
    EXPECT_EQ(m.dmDisplayFrequency, 60u);
    EXPECT_EQ(EnumDisplaySettingsW(nullptr, 2, &m), 0);
    EXPECT_EQ(m.dmPelsWidth, 640u); // a failed call leaves the record alone
    EXPECT_EQ(EnumDisplaySettingsW(L"other", 0, &m), 0);
    EXPECT_EQ(EnumDisplaySettingsW(nullptr, 0, nullptr), 0);
    DEVMODEW unsized;
    EXPECT_EQ(EnumDisplaySettingsW(nullptr, 0, &unsized), 0);

    display_standin::Reset();
    EXPECT_EQ(EnumDisplaySettingsW(nullptr, 0, &m), 1);
    EXPECT_EQ(m.dmPelsWidth, display_standin::DefaultModes()[0].width);
}

TEST_F(DisplayTest, FocusAndInputAreRecorded)
{
    EXPECT_EQ(GetFocus(), nullptr);
    // Any non-null value does as a window handle here; the test only compares it.
    HWND w = reinterpret_cast<HWND>(uintptr_t{0x1234});
    display_standin::SetFocus(w);
    EXPECT_EQ(GetFocus(), w);

    display_standin::SetMessageExtraInfo(99);
    EXPECT_EQ(GetMessageExtraInfo(), 99);
    INPUT in[2];
    in[1].mi.dx = 5;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    // A size of 3 does not match sizeof(INPUT), so the call returns 0 and records nothing.
    EXPECT_EQ(SendInput(1, in, 3), 0u);
    display_standin::SetSendInputFails(true);
    EXPECT_EQ(SendInput(1, in, sizeof(INPUT)), 0u);
    // Only the first call's two inputs were kept; neither the size mismatch nor the forced failure
    // added any.
    const auto sent = display_standin::SentInputs();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].mi.dx, 5);
}

TEST_F(DisplayTest, OnlyTheLatestInputsAreKept)
{
    // A host sends one every frame for as long as it runs.
    const std::size_t extra = 10;
    INPUT in;
    // Each dx holds its send index, so after limit + 10 sends the oldest ten are gone and the
    // front holds dx = 10.
    for (std::size_t i = 0; i < display_standin::kSentInputLimit + extra; ++i) {
        in.mi.dx = static_cast<LONG>(i);
        ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
    }
    const auto sent = display_standin::SentInputs();
    ASSERT_EQ(sent.size(), display_standin::kSentInputLimit);
    EXPECT_EQ(sent.front().mi.dx, static_cast<LONG>(extra));
    EXPECT_EQ(sent.back().mi.dx, static_cast<LONG>(display_standin::kSentInputLimit + extra - 1));

    // A batch larger than the record keeps its tail.
    std::vector<INPUT> batch(display_standin::kSentInputLimit + 1);
    batch.back().mi.dx = -7;
    // The call still reports the whole batch as sent, though only its last kSentInputLimit entries
    // stay in the record.
    EXPECT_EQ(SendInput(static_cast<UINT>(batch.size()), batch.data(), sizeof(INPUT)), batch.size());
    ASSERT_EQ(display_standin::SentInputs().size(), display_standin::kSentInputLimit);
    EXPECT_EQ(display_standin::SentInputs().back().mi.dx, -7);
}
