// The automatic full-screen mode's transitions, without a window: arming and
// disarming with F11, the entries at the seventh and then every sixteenth
// tick, leaving at the tick after input, and what blocks an entry.

#include <gtest/gtest.h>

#include <vector>

#include "shell/full_screen_idle.h"

using namespace FullScreenIdle;

namespace {

// Fake host that records what the machine asks of it: ToggleFullScreen flips fullScreen and counts
// calls, and StartTimer succeeds or fails as timerStarts says.
struct TFakeHost : IHost {
  bool fullScreen = false;
  bool timerStarts = true;
  bool timer = false;
  bool streaming = false;
  bool popup = false;
  bool customizing = false;
  // Stays -1 until SetShowMenu is called, then 1 or 0, so a test can tell "never set" from
  // "hidden".
  int showMenu = -1;
  int toggles = 0;
  bool IsFullScreen() const override { return fullScreen; }
  void ToggleFullScreen() override {
    fullScreen = !fullScreen;
    ++toggles;
  }
  bool StartTimer(int periodMs) override {
    // The machine must ask for a 700 ms period; any other value fails the running test.
    EXPECT_EQ(periodMs, 700);
    timer = timerStarts;
    return timerStarts;
  }
  void StopTimer() override { timer = false; }
  bool IsStreaming() override { return streaming; }
  bool IsPopupMenuOpen() override { return popup; }
  bool IsCustomizing() override { return customizing; }
  void SetShowMenu(bool show) override { showMenu = show ? 1 : 0; }
};

// Pairs a fake host with a machine. host is declared first, so it is built before idle is
// constructed with it.
struct TMachine {
  TFakeHost host;
  CIdleMachine idle{host};
  // The ticks (1-based) at which full screen was entered, over `ticks`.
  std::vector<int> Entries(int ticks) {
    std::vector<int> at;
    // Ticks are numbered from 1 on each call, and only a false-to-true change counts, so ticks
    // that stay in or leave full screen add nothing.
    for (int t = 1; t <= ticks; ++t) {
      const bool before = host.fullScreen;
      idle.OnTick();
      if (!before && host.fullScreen) at.push_back(t);
    }
    return at;
  }
  void Arm() {
    // The automatic switch is set before F11 so that the command arms the timer instead of
    // toggling full screen.
    idle.Switches()[SW_AUTOMATIC] = 1;
    idle.FullScreenCommand();
  }
};

}  // namespace

TEST(FullScreenIdle, StartsWithTheInitialSwitchesAndNoTick) {
  TMachine m;
  EXPECT_EQ(m.idle.Switches(), (TSwitches{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}));
  EXPECT_FALSE(m.idle.TimerRunning());
  // -1 is the count while unarmed; disarming returns it there too.
  EXPECT_EQ(m.idle.IdleCount(), -1);
}

TEST(FullScreenIdle, F11WithoutTheAutomaticModeTogglesFullScreen) {
  TMachine m;
  m.idle.FullScreenCommand();
  EXPECT_TRUE(m.host.fullScreen);
  EXPECT_FALSE(m.host.timer);
  m.idle.FullScreenCommand();
  EXPECT_FALSE(m.host.fullScreen);
  EXPECT_EQ(m.host.toggles, 2);
}

TEST(FullScreenIdle, F11ArmsAndDisarmsAndDisarmingInFullScreenLeavesIt) {
  TMachine m;
  m.Arm();
  EXPECT_TRUE(m.host.timer);
  EXPECT_EQ(m.idle.IdleCount(), kArmedCount);
  EXPECT_FALSE(m.host.fullScreen);  // not at once
  m.idle.FullScreenCommand();
  EXPECT_FALSE(m.host.timer);
  EXPECT_EQ(m.idle.IdleCount(), -1);
  EXPECT_EQ(m.host.toggles, 0);
  // Armed again, entered by the tick, then F11 disarms and leaves.
  m.idle.FullScreenCommand();
  // Arming starts the count at kArmedCount, from which the seventh tick enters.
  ASSERT_EQ(m.Entries(7), std::vector<int>{7});
  m.idle.FullScreenCommand();
  EXPECT_FALSE(m.host.timer);
  EXPECT_FALSE(m.host.fullScreen);
  // Ticks of a stopped timer change nothing.
  EXPECT_TRUE(m.Entries(40).empty());
}

// When StartTimer returns false, F11 falls back to a plain toggle and clears the automatic switch.
TEST(FullScreenIdle, ATimerThatCannotStartTurnsTheAutomaticModeOffAndToggles) {
  TMachine m;
  m.host.timerStarts = false;
  m.Arm();
  EXPECT_FALSE(m.idle.On(SW_AUTOMATIC));
  EXPECT_TRUE(m.host.fullScreen);
}

TEST(FullScreenIdle, EntersAtTheSeventhTickThenEverySixteenthAfterEachLeave) {
  TMachine m;
  m.Arm();
  ASSERT_EQ(m.Entries(7), std::vector<int>{7});
  // Input in full screen: left at the next tick, the count starts at 0.
  m.idle.OnActivity();
  EXPECT_TRUE(m.host.fullScreen);
  m.idle.OnTick();
  EXPECT_FALSE(m.host.fullScreen);
  EXPECT_EQ(m.idle.IdleCount(), 0);
  // From a count of 0, sixteen ticks pass before the next entry.
  EXPECT_EQ(m.Entries(20), std::vector<int>{16});
}

TEST(FullScreenIdle, InputOutsideFullScreenDoesNotRestartTheCount) {
  TMachine m;
  m.Arm();
  // Three ticks with input outside full screen: the activity is dropped and the count keeps
  // running.
  for (int t = 0; t < 3; ++t) {
    m.idle.OnActivity();
    m.idle.OnTick();
  }
  EXPECT_FALSE(m.idle.ActivitySeen());
  // 3 ticks plus 4 gives the seventh tick since arming.
  EXPECT_EQ(m.Entries(4), std::vector<int>{4});  // the seventh tick in all
}

TEST(FullScreenIdle, AnEntryAttemptThatIsBlockedRestartsTheCount) {
  struct TCase {
    const char* name;
    bool onlyWhenPlaying, streaming, popup, customizing, enters;
  };
  const TCase cases[] = {
      {"nothing blocks", false, false, false, false, true},
      {"only when playing, nothing streams", true, false, false, false, false},
      {"only when playing, streaming", true, true, false, false, true},
      {"a popup menu is open", false, false, true, false, false},
      {"the customisation runs", false, false, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMachine m;
    m.idle.Switches()[SW_ONLY_WHEN_PLAYING] = c.onlyWhenPlaying;
    m.host.streaming = c.streaming;
    m.host.popup = c.popup;
    m.host.customizing = c.customizing;
    m.Arm();
    // 55 ticks: if an attempt is blocked, it restarts the count, so the attempts fall at ticks 7,
    // 23, 39 and 55 and all fail.
    const std::vector<int> entries = m.Entries(7 + 16 * 3);
    if (c.enters)
      EXPECT_EQ(entries, std::vector<int>{7});
    else
      EXPECT_TRUE(entries.empty());
    // A blocked attempt keeps the timer running.
    EXPECT_TRUE(m.host.timer);
    // The count never passes kEnterCount, so blocked attempts restart it instead of letting it
    // grow.
    EXPECT_LT(m.idle.IdleCount(), kEnterCount + 1);
  }
  // Blocked for a while, then free: the next sixteenth tick enters.
  TMachine m;
  m.host.popup = true;
  m.Arm();
  EXPECT_TRUE(m.Entries(7).empty());
  m.host.popup = false;
  // The attempt at tick 7 failed and restarted the count, so the next entry is 16 ticks later.
  EXPECT_EQ(m.Entries(16), std::vector<int>{16});
}

TEST(FullScreenIdle, TheOptionsCommandDisarmsWhileTheDialogRunsAndCancelReArmsFromNine) {
  TMachine m;
  m.Arm();
  ASSERT_EQ(m.Entries(7), std::vector<int>{7});
  // Five more ticks in full screen, so the dialog opens with the count already moved on.
  for (int t = 0; t < 5; ++t) m.idle.OnTick();
  bool sawDuringDialog = false;
  m.idle.OptionsCommand([&] {
    // Switch 0 tells the dialog the mode is on; the tick stands still and
    // full screen has been left.
    EXPECT_TRUE(m.idle.On(SW_ENABLE));
    EXPECT_FALSE(m.host.timer);
    EXPECT_FALSE(m.host.fullScreen);
    // Writes from a dialog that returns not-accepted are discarded, so the automatic switch stays
    // on afterwards.
    m.idle.Switches()[SW_AUTOMATIC] = 0;  // a dialog that cancels writes nothing; this one is ignored
    sawDuringDialog = true;
    return TDialogResult{false, false};
  });
  EXPECT_TRUE(sawDuringDialog);
  EXPECT_TRUE(m.idle.On(SW_AUTOMATIC));
  EXPECT_TRUE(m.host.timer);
  // Cancel re-arms from the same starting count as F11, so the entry again comes at the seventh
  // tick.
  EXPECT_EQ(m.idle.IdleCount(), kArmedCount);
  EXPECT_EQ(m.Entries(7), std::vector<int>{7});
}

TEST(FullScreenIdle, TheOptionsCommandsFourCasesWithoutTheAutomaticMode) {
  struct TCase {
    const char* name;
    bool fullScreen, accepted, enable, changed, hideMenu;
    bool fullScreenAfter;
    int togglesAfter, showMenu;
  };
  // togglesAfter counts ToggleFullScreen calls; showMenu -1 means SetShowMenu was never called.
  const TCase cases[] = {
      {"out, enable on: enters", false, true, true, false, false, true, 1, 1},
      {"out, enable off: stays out", false, true, false, true, true, false, 0, 0},
      {"in, enable off: leaves", true, true, false, false, true, false, 1, 0},
      {"in, enable on, changed: leaves and enters again", true, true, true, true, false, true, 2, 1},
      {"in, enable on, unchanged: only the menu flag", true, true, true, false, false, true, 0, 1},
      {"cancel with the automatic mode off: nothing", true, false, false, true, false, true, 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMachine m;
    m.host.fullScreen = c.fullScreen;
    m.idle.OptionsCommand([&] {
      // Before the dialog runs, SW_ENABLE is loaded with the current full-screen state.
      EXPECT_EQ(m.idle.On(SW_ENABLE), c.fullScreen);
      if (c.accepted) {
        m.idle.Switches()[SW_ENABLE] = c.enable;
        m.idle.Switches()[SW_HIDE_MENU] = c.hideMenu;
      }
      return TDialogResult{c.accepted, c.changed};
    });
    EXPECT_EQ(m.host.fullScreen, c.fullScreenAfter);
    EXPECT_EQ(m.host.toggles, c.togglesAfter);
    EXPECT_EQ(m.host.showMenu, c.showMenu);
    // With the automatic switch off, no case starts the timer.
    EXPECT_FALSE(m.host.timer);
  }
}

TEST(FullScreenIdle, TheOptionsCommandArmsTheAutomaticModeOnlyWhenEnabled) {
  for (const bool enable : {false, true}) {
    SCOPED_TRACE(enable);
    TMachine m;
    m.idle.OptionsCommand([&] {
      m.idle.Switches()[SW_AUTOMATIC] = 1;
      m.idle.Switches()[SW_ENABLE] = enable;
      m.idle.Switches()[SW_HIDE_MENU] = 0;
      return TDialogResult{true, true};
    });
    EXPECT_EQ(m.host.timer, enable);
    // Only an enabled automatic mode arms; otherwise the count stays at the unarmed -1.
    EXPECT_EQ(m.idle.IdleCount(), enable ? kArmedCount : -1);
    EXPECT_FALSE(m.host.fullScreen);
    // While the automatic mode is on, accepting the dialog does not call SetShowMenu, even with
    // SW_HIDE_MENU written as 0.
    EXPECT_EQ(m.host.showMenu, -1);  // the automatic mode keeps the menu flag
  }
}
