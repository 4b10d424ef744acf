/*
 * Checks the options dialog (105), which opens over the start window (101) through a command to
 * its hidden button. Each opening loads the settings into the application's working values,
 * commands on boxes update those values, and OK commits them into the settings and writes
 * config.cfg, while Cancel and closing leave both alone. Bloom's box enables or disables the
 * Motion Blur box. Inspect actions capture check states, enabled flags and working values at set
 * points in the queue, to be checked once RunLauncher returns.
 */
#include "PLauncherContext.h"
#include "ShellTestSupport.h"

#include <vector>

namespace {

class Options : public ShellTest {
  protected:
    // The options dialog through the back door: its button is hidden.
    static UserAction OpenOptions() { return UserAction::Command(kOptionsButton); }

    std::string Config() const
    {
        std::string text;
        // "<no file>" makes an absent file visible in a failure message, where an empty string
        // would not be.
        return ReadWholeFile(ConfigPath(), text) ? text : "<no file>";
    }

    // The application's working values, as the start window sees them once
    // the options dialog has ended.
    static UserAction Keep(OptionsWorkingValues& out)
    {
        // out is captured by reference, so the caller's variable must outlive RunLauncher, when
        // the action runs.
        return UserAction::Inspect([&out](HWND d) { out = StartWindowApp(d)->Options(); });
    }

    struct Boxes {
        UINT motionBlur, bloom, lensFlare, smoke;
        bool motionBlurEnabled;
    };
    UserAction Look(Boxes& out)
    {
        // Captures this (for win) as well as out, both by reference, with the same lifetime rule
        // as Keep.
        return UserAction::Inspect([&](HWND d) {
            out = {IsDlgButtonChecked(d, kMotionBlurBox), IsDlgButtonChecked(d, kBloomBox),
                   IsDlgButtonChecked(d, kLensFlareBox), IsDlgButtonChecked(d, kSmokeBox),
                   win.Control(d, kMotionBlurBox)->enabled};
        });
    }
};

TEST_F(Options, OpensWithTheSettingsShownAndOkKeepsAndSavesThem)
{
    Boxes b{};
    std::string caption;
    RECT where;
    win.Queue({OpenOptions(), Look(b), UserAction::Inspect([&](HWND d) {
                   caption = win.Find(d)->text;
                   GetWindowRect(d, &where);
               }),
               UserAction::Click(1), UserAction::Click(kStartGameButton)});
    RunLauncher();
    EXPECT_EQ(b.motionBlur, BST_CHECKED);
    EXPECT_EQ(b.bloom, BST_CHECKED);
    EXPECT_TRUE(b.motionBlurEnabled);
    EXPECT_EQ(b.lensFlare, BST_CHECKED) << "the hidden boxes show their settings too";
    EXPECT_EQ(b.smoke, BST_CHECKED);
    EXPECT_EQ(caption, "Options");
    // The dialog is 279x130: on a 1024x768 screen, (1024 - 279) / 2 = 372 and (768 - 130) / 2 =
    // 319.
    EXPECT_EQ(where, (RECT{372, 319, 651, 449})) << "centred like the start window";
    EXPECT_EQ(state_->Context().settings.BloomEnabled, 1);
    EXPECT_EQ(state_->Context().settings.MotionBlurEnabled, 1);
    // ExpectedConfig takes bloom, motion blur and fullscreen in that order, as the settings
    // checked beside each call show.
    EXPECT_EQ(Config(), ExpectedConfig(1, 1, 0));
    EXPECT_TRUE(PlatformLog().Contains("InitCommonControls"));
    EXPECT_TRUE(PlatformLog().Contains("DialogBoxParamA 105 owner=101"));
    EXPECT_TRUE(PlatformLog().Contains("DialogBoxParamA 105 -> 1"));
    EXPECT_EQ(Opened(), GamePath()) << "the start window stayed open after the options";
}

TEST_F(Options, BloomOffDisablesMotionBlurKeepingItsCheckAndOkSavesBoth)
{
    Boxes b{};
    // Once Bloom is unchecked the Motion Blur box is disabled, so the click on it is refused and
    // its check stays; OK then saves bloom 0 and motion blur 1.
    win.Queue({OpenOptions(), UserAction::Click(kBloomBox), Look(b), UserAction::Click(kMotionBlurBox),
               UserAction::Click(1), UserAction::Click(kExitButton)});
    RunLauncher();
    EXPECT_EQ(b.bloom, BST_UNCHECKED);
    EXPECT_EQ(b.motionBlur, BST_CHECKED);
    EXPECT_FALSE(b.motionBlurEnabled);
    EXPECT_EQ(win.RefusedClicks(), 1) << "a disabled box cannot be clicked";
    EXPECT_EQ(state_->Context().settings.BloomEnabled, 0);
    EXPECT_EQ(state_->Context().settings.MotionBlurEnabled, 1);
    EXPECT_EQ(Config(), ExpectedConfig(0, 1, 0));
    EXPECT_EQ(Opened(), StatsAddress());
}

TEST_F(Options, BloomOnAgainEnablesMotionBlur)
{
    // With Bloom off at opening, Motion Blur starts disabled; checking Bloom enables it, so the
    // following click unchecks Motion Blur and OK saves motion blur 0.
    state_->Context().settings.BloomEnabled = 0;
    Boxes before{}, after{};
    win.Queue({OpenOptions(), Look(before), UserAction::Click(kBloomBox), Look(after),
               UserAction::Click(kMotionBlurBox), UserAction::Click(1), UserAction::Close()});
    RunLauncher();
    EXPECT_EQ(before.bloom, BST_UNCHECKED);
    EXPECT_FALSE(before.motionBlurEnabled);
    EXPECT_TRUE(after.motionBlurEnabled);
    EXPECT_EQ(state_->Context().settings.BloomEnabled, 1);
    EXPECT_EQ(state_->Context().settings.MotionBlurEnabled, 0);
    EXPECT_EQ(Config(), ExpectedConfig(1, 0, 0));
}

TEST_F(Options, CancelAndClosingCommitNothingAndWriteNothing)
{
    struct Case {
        UserAction end;
        const char* result;
    };
    // Cancel (control 2) ends the dialog with 2; a close ends it with 1002.
    const Case cases[] = {{UserAction::Click(2), "DialogBoxParamA 105 -> 2"},
                          {UserAction::Close(), "DialogBoxParamA 105 -> 1002"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        PlatformLog().Clear();
        OptionsWorkingValues kept;
        // The two clicks uncheck both boxes in the working values only; the dialog then ends
        // without OK, and the start window is inspected afterwards.
        win.Queue({OpenOptions(), UserAction::Click(kMotionBlurBox), UserAction::Click(kBloomBox), c.end,
                   Keep(kept), UserAction::Click(kExitButton)});
        RunLauncher();
        EXPECT_TRUE(PlatformLog().Contains(c.result));
        EXPECT_EQ(state_->Context().settings.BloomEnabled, 1);
        EXPECT_EQ(state_->Context().settings.MotionBlurEnabled, 1);
        EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
        // The working values keep the clicks until the next opening.
        EXPECT_EQ(kept.bloom, 0);
        EXPECT_EQ(kept.motionBlur, 0);
    }

    // The next opening reloads both from the settings.
    Boxes b{};
    // OptionsOf(d) reads the working values while the reopened dialog is up, after the reload.
    win.Queue({OpenOptions(), Look(b), UserAction::Inspect([&](HWND d) {
                   EXPECT_EQ(OptionsOf(d)->bloom, 1);
                   EXPECT_EQ(OptionsOf(d)->motionBlur, 1);
               }),
               UserAction::Click(2), UserAction::Close()});
    RunLauncher();
    EXPECT_EQ(b.bloom, BST_CHECKED);
    EXPECT_EQ(b.motionBlur, BST_CHECKED);
}

TEST_F(Options, BoxesReadOnlyCheckedOrUncheckedIntoTheirWorkingValues)
{
    OptionsWorkingValues kept;
    // Motion Blur is clicked to 0, then set indeterminate and commanded, which keeps 0. Lens Flare
    // is commanded while checked (1), Smoke unchecked then commanded (0), box 1011 reads 0 and the
    // unknown command 4242 does nothing.
    win.Queue({OpenOptions(), UserAction::Click(kMotionBlurBox),
               UserAction::SetCheck(kMotionBlurBox, BST_INDETERMINATE), UserAction::Command(kMotionBlurBox),
               // The hidden boxes, reached through the back door, only record.
               UserAction::Command(kLensFlareBox), UserAction::SetCheck(kSmokeBox, BST_UNCHECKED),
               UserAction::Command(kSmokeBox), UserAction::Command(1011), UserAction::Command(4242),
               UserAction::Click(1), Keep(kept), UserAction::Close()});
    RunLauncher();
    EXPECT_EQ(state_->Context().settings.MotionBlurEnabled, 0)
        << "an indeterminate box leaves the value as it was";
    EXPECT_EQ(kept.lensFlare, 1);
    EXPECT_EQ(kept.smoke, 0);
    EXPECT_EQ(kept.box1011, 0);
    // OK commits only Bloom and Motion Blur: Smoke's setting also stays 1 though its working value
    // is 0.
    EXPECT_EQ(state_->Context().settings.LensFlareEnabled, 1) << "never committed";
    EXPECT_EQ(state_->Context().settings.SmokeEnabled, 1);
    EXPECT_EQ(Config(), ExpectedConfig(1, 0, 0));
}

TEST_F(Options, AHiddenBoxRecordsItsOwnCheckAndNoNeighbours)
{
    // Smoke opens checked; box 1011 is not in the dialog, so it reads unchecked.
    OptionsWorkingValues kept;
    // Cancel here still leaves the recorded values for Keep to read.
    win.Queue({OpenOptions(), UserAction::Command(kSmokeBox), UserAction::Command(1011), UserAction::Click(2),
               Keep(kept), UserAction::Close()});
    RunLauncher();
    EXPECT_EQ(kept.smoke, 1);
    EXPECT_EQ(kept.box1011, 0);
}

// The hidden boxes 1016 to 1018 are not in the dialog: each reads unchecked
// into its own working value, whatever it held.
TEST_F(Options, BoxesMissingFromTheDialogReadUncheckedIntoTheirOwnValues)
{
    // Before opening, all four working values are set to 1 in the start window. The options dialog
    // is then opened, one box is commanded and the dialog is cancelled, so only that box's value
    // changes.
    for (const int box : {1011, 1016, 1017, 1018}) {
        SCOPED_TRACE(box);
        OptionsWorkingValues kept;
        const auto held = [](OptionsWorkingValues& w) {
            return std::vector<int32_t*>{&w.box1011, &w.box1016, &w.box1017, &w.box1018};
        };
        win.Queue({UserAction::Inspect([&](HWND d) {
                       for (int32_t* value : held(StartWindowApp(d)->Options()))
                           *value = 1;
                   }),
                   OpenOptions(), UserAction::Command(box), UserAction::Click(2), Keep(kept),
                   UserAction::Close()});
        RunLauncher();
        const std::vector<int32_t*> values = held(kept);
        // Box 1011 maps to index 0 and box 1016 to 1018 to index box - 1015, e.g. 1017 gives 2;
        // that value reads 0 and the other three keep 1.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(*values[i], (i == static_cast<size_t>(box == 1011 ? 0 : box - 1015)) ? 0 : 1) << i;
    }
}

TEST_F(Options, AnIndeterminateBoxKeepsTheSettingItHad)
{
    struct Case {
        int box;
        int32_t before;
    };
    const Case cases[] = {{kMotionBlurBox, 0}, {kMotionBlurBox, 1}, {kBloomBox, 0}, {kBloomBox, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box << " from " << c.before);
        // The box under test starts at before and the other one at 1, so only the indeterminate
        // command could change the result.
        state_->Context().settings.BloomEnabled = c.box == kBloomBox ? c.before : 1;
        state_->Context().settings.MotionBlurEnabled = c.box == kMotionBlurBox ? c.before : 1;
        Boxes b{};
        win.Queue({OpenOptions(), UserAction::SetCheck(c.box, BST_INDETERMINATE), UserAction::Command(c.box),
                   Look(b), UserAction::Click(1), UserAction::Close()});
        RunLauncher();
        EXPECT_EQ(c.box == kBloomBox ? state_->Context().settings.BloomEnabled
                                     : state_->Context().settings.MotionBlurEnabled,
                  c.before);
        EXPECT_EQ(b.motionBlurEnabled, state_->Context().settings.BloomEnabled == 1)
            << "Motion Blur's state follows Bloom's";
    }
}

TEST_F(Options, StartModeButtonsSetTheModeSaveAndStartTheGame)
{
    struct Case {
        int button;
        int fullscreen;
    };
    // LaunchFullscreen starts at the other mode so a change shows. The hidden button, reached by
    // command, ends the start window with its own id, saves the mode and opens the game.
    for (const Case c : {Case{kFullscreenButton, 1}, Case{kWindowedButton, 0}}) {
        SCOPED_TRACE(c.button);
        state_->Context().settings.LaunchFullscreen = 1 - c.fullscreen;
        PlatformLog().Clear();
        ClearShellRequests();
        win.Queue(UserAction::Command(c.button));
        RunLauncher();
        // The queue still held nothing more to need: the one command ended the window.
        EXPECT_FALSE(win.RanOutOfActions()) << "the button ended the window";
        EXPECT_EQ(state_->Context().settings.LaunchFullscreen, c.fullscreen);
        EXPECT_EQ(Config(), ExpectedConfig(1, 1, c.fullscreen));
        EXPECT_TRUE(PlatformLog().Contains("DialogBoxParamA 101 -> " + std::to_string(c.button)));
        ASSERT_EQ(ShellRequests().size(), 1u);
        EXPECT_EQ(Opened(), GamePath());
    }
}

} // namespace
