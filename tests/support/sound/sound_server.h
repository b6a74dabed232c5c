#pragma once
// A sound server for tests: the test program's private PipeWire
// (tests/support/pipewire) with its PulseAudio server (pipewire-pulse) and
// a null sound output of its own, and a
// recorder of what that output plays (pw-record on its monitor, read as it
// comes, each stretch stamped with the moment it arrived).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSound {

using TClock = std::chrono::steady_clock;

// The output's node name.
inline constexpr const char* kNullSinkName = "TovrinTestOutput";

// Starts the private PipeWire (once per test program) and its null output;
// empty when it runs, else why it cannot.
std::string StartServer();

// Records the null output's monitor (16 kHz, one channel, 16-bit) while it
// lives.
class CMonitorRecorder {
 public:
  CMonitorRecorder() = default;
  CMonitorRecorder(const CMonitorRecorder&) = delete;
  CMonitorRecorder& operator=(const CMonitorRecorder&) = delete;
  ~CMonitorRecorder();
  // False with the reason when the recorder does not start.
  bool Start(std::string* pError);
  // Whether sound (a stretch of RMS above the threshold) arrived between
  // the two moments.
  bool SoundBetween(TClock::time_point from, TClock::time_point to, double dThreshold = 500.0) const;
  // Waits (bounded by `to`) until sound arrived after `from`; whether it did.
  bool WaitSound(TClock::time_point from, TClock::time_point to, double dThreshold = 500.0) const;
  // The loudest stretch of any (RMS).
  double Loudest() const;

 private:
  struct TStretch {
    TClock::time_point at;
    double dRms;
  };
  void ReadLoop();
  pid_t m_nPid = -1;
  int m_nPipe = -1;
  std::thread m_Reader;
  mutable std::mutex m_Lock;
  std::vector<TStretch> m_Stretches;
};

}  // namespace TestSound
