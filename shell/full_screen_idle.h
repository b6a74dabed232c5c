#pragma once
// The switches of full-screen mode and its automatic entry: F11, the options
// dialog and a repeating 700 ms tick decide when full screen is entered or
// left. Plain logic without widgets; the main frame is its host.

#include <array>
#include <cstdint>
#include <functional>

namespace FullScreenIdle {

// The twelve switches in the order of the options dialog and the exchange.
enum TSwitch : int {
  SW_ENABLE = 0,
  SW_AUTOMATIC = 1,
  SW_ONLY_WHEN_PLAYING = 2,
  SW_HIDE_MENU = 3,
  SW_HIDE_MDI_TABS = 4,
  SW_HIDE_BAR = 5,
  SW_HIDE_RIGHT_COLUMN = 6,
  SW_HIDE_BOTTOM_ROW = 7,
  SW_HIDE_CONTROLLER = 8,
  SW_FIT_VIEW = 9,
  SW_HIDE_CURSOR = 10,
  SW_ONLY_FOR_AUTO = 11,
};
inline constexpr int kSwitchCount = 12;
using TSwitches = std::array<std::uint8_t, kSwitchCount>;
// Every start of the program begins with these.
inline constexpr TSwitches kInitialSwitches{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0};

inline constexpr int kTimerId = 2010;
inline constexpr int kTimerPeriodMs = 700;
// The idle tick count after arming, and where full screen is entered.
inline constexpr std::int32_t kArmedCount = 9;
inline constexpr std::int32_t kEnterCount = 15;

// What the machine needs from the window it runs.
class IHost {
 public:
  virtual ~IHost() = default;
  virtual bool IsFullScreen() const = 0;
  // Enters full screen when out of it, else leaves it.
  virtual void ToggleFullScreen() = 0;
  // False when the tick could not be started.
  virtual bool StartTimer(int periodMs) = 0;
  virtual void StopTimer() = 0;
  // Whether the active document streams.
  virtual bool IsStreaming() = 0;
  // A popup menu is open, or the toolbar customisation runs: no entry then.
  virtual bool IsPopupMenuOpen() = 0;
  virtual bool IsCustomizing() = 0;
  // Whether full screen shows the main menu.
  virtual void SetShowMenu(bool show) = 0;
};

// How the options dialog ended.
struct TDialogResult {
  bool accepted = false;
  bool changed = false;  // any of switches 1..11 changed
};

class CIdleMachine {
 public:
  explicit CIdleMachine(IHost& host) : m_host(host) {}

  TSwitches& Switches() { return m_switches; }
  const TSwitches& Switches() const { return m_switches; }
  bool On(TSwitch s) const { return m_switches[s] != 0; }

  bool TimerRunning() const { return m_timerRunning; }
  std::int32_t IdleCount() const { return m_idleCount; }
  bool ActivitySeen() const { return m_activitySeen; }

  // F11: arms or disarms the automatic mode (disarming in full screen also
  // leaves it), or toggles full screen without it.
  void FullScreenCommand();
  // Input was seen (the posted activity notice).
  void OnActivity();
  // One tick of the timer.
  void OnTick();
  // Ctrl+F11: the dialog runs in `runDialog`, which reads and writes the
  // switches through the frame's exchange.
  void OptionsCommand(const std::function<TDialogResult()>& runDialog);
  // The window goes: the tick stops.
  void Stop();

 private:
  IHost& m_host;
  TSwitches m_switches = kInitialSwitches;
  bool m_timerRunning = false;
  std::int32_t m_idleCount = -1;
  bool m_activitySeen = false;
};

}  // namespace FullScreenIdle
