/*
 * Decides when the main window enters and leaves full screen. F11 either toggles it or, with the
 * automatic switch on, arms a 700 ms tick. Idle ticks count up to the entry point, and input seen
 * in an automatic full screen leaves it at the next tick. The timer flag, the idle count (-1 when
 * disarmed) and the activity flag are the shared state; the options dialog disarms the machine
 * first and re-arms or toggles afterwards.
 */
#include "shell/full_screen_idle.h"

namespace FullScreenIdle {

void CIdleMachine::FullScreenCommand() {
  if (On(SW_AUTOMATIC) && !m_timerRunning) {
    // Armed at 9, the count reaches 15 after six idle ticks, and the seventh tick enters full
    // screen, about 4.9 s after arming. If the timer cannot start, the automatic switch is turned
    // off and F11 toggles instead.
    if (m_host.StartTimer(kTimerPeriodMs)) {
      m_timerRunning = true;
      m_idleCount = kArmedCount;
      m_activitySeen = false;
      return;
    }
    m_switches[SW_AUTOMATIC] = 0;  // no tick: plain toggling
  } else if (On(SW_AUTOMATIC)) {
    m_host.StopTimer();
    m_timerRunning = false;
    m_idleCount = -1;
    m_activitySeen = false;
    if (!m_host.IsFullScreen()) return;
  }
  m_host.ToggleFullScreen();
}

void CIdleMachine::OnActivity() {
  if (On(SW_AUTOMATIC) && m_timerRunning && m_host.IsFullScreen() && !m_activitySeen) m_activitySeen = true;
}

void CIdleMachine::OnTick() {
  if (!m_timerRunning) return;
  if (m_activitySeen) {
    if (On(SW_AUTOMATIC) && m_host.IsFullScreen()) {
      // A count of 0 means re-entry needs 16 idle ticks, about 11.2 s.
      m_idleCount = 0;
      m_host.ToggleFullScreen();
    }
    m_activitySeen = false;
    return;
  }
  if (m_idleCount < 0) return;
  if (m_idleCount < kEnterCount) {
    ++m_idleCount;
    return;
  }
  // The count restarts even when a condition below blocks entry.
  m_idleCount = 0;
  m_activitySeen = false;
  if ((!On(SW_ONLY_WHEN_PLAYING) || m_host.IsStreaming()) && !m_host.IsFullScreen() &&
      !m_host.IsPopupMenuOpen() && !m_host.IsCustomizing())
    m_host.ToggleFullScreen();
}

void CIdleMachine::OptionsCommand(const std::function<TDialogResult()>& runDialog) {
  const bool wasAutomatic = On(SW_AUTOMATIC);
  m_switches[SW_ENABLE] = (m_host.IsFullScreen() || (wasAutomatic && m_timerRunning)) ? 1 : 0;
  // Disarm (and leave an automatic full screen) while the dialog is open.
  if (wasAutomatic && m_timerRunning) FullScreenCommand();
  TDialogResult result = runDialog ? runDialog() : TDialogResult{};
  if (!result.accepted) {
    if (!wasAutomatic) return;
    m_switches[SW_AUTOMATIC] = 1;
    result.changed = false;
  }
  const bool enable = On(SW_ENABLE);
  const bool showMenu = !On(SW_HIDE_MENU);
  if (On(SW_AUTOMATIC)) {
    // The menu flag keeps its value in the automatic mode.
    if (enable) FullScreenCommand();
    return;
  }
  if (!m_host.IsFullScreen()) {
    m_host.SetShowMenu(showMenu);
    if (enable) FullScreenCommand();
  } else if (!enable) {
    m_host.SetShowMenu(showMenu);
    FullScreenCommand();
  } else if (result.changed) {
    // Leaving and entering again makes the new menu setting apply to the full screen.
    FullScreenCommand();
    m_host.SetShowMenu(showMenu);
    FullScreenCommand();
  } else {
    m_host.SetShowMenu(showMenu);
  }
}

void CIdleMachine::Stop() {
  if (m_timerRunning) m_host.StopTimer();
  m_timerRunning = false;
  m_idleCount = -1;
  m_activitySeen = false;
}

}  // namespace FullScreenIdle
