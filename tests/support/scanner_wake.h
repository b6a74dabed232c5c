#pragma once
// Scanner interfaces without windows (tests, fuzzing, benchmarks): the
// wakes the acquirer gives, counted, and waited for on the waiting thread;
// the device search run as the device list runs it.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "io/scanner_acquirer.h"

namespace tovrin_test {

class TScannerWakes {
 public:
  // Any thread.
  void Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_wakes;
    m_cv.notify_all();
  }
  // Waits for a wake (all wakes so far are taken at once).
  void WaitForWake() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_wakes > 0; });
    m_wakes = 0;
  }
  // The same, bounded: false when no wake came before the bound passed.
  bool WaitForWake(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool woken = m_cv.wait_for(lock, bound, [&] { return m_wakes > 0; });
    m_wakes = 0;
    return woken;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_wakes = 0;
};

// Starts the device search and waits through the interface until it is
// done, as the device list does while it shows.
inline void SearchDevices(Scanner::CWiaAcquirer& acquirer, Scanner::IScannerUi& ui) {
  acquirer.StartDeviceSearch();
  ui.WaitUntil([&] { return acquirer.DeviceSearchDone(); });
}

}  // namespace tovrin_test
