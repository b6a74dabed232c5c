// A bound for a wait that must hold on a machine loaded far past its cores:
// it runs out on the lack of progress, not on the wall clock. Progress is
// processor time used by this process and its children (a child the work
// waits for, such as a helper program, counts while it runs).
//
// The bound runs out when
// - less than a tenth of a second of processor time was used over `idle`
//   (everything waits on something that does not come: a lock, a lost
//   wake-up; threads that only poll use less than that), or
// - `budget` of processor time was used since the wait began without the
//   event (a spin, or work that goes round without reaching its goal), or
// - `ceiling` of wall time passed (a last stop, far above both).
// A starved process that makes progress, however slowly, is waited for.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// Processor time used by the process, the children it has waited for and
// the children still running, in clock ticks of the system.
inline long long ProcessTreeTicks() {
  const auto statTicks = [](const std::string& path, bool bWaitedChildren) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return 0LL;
    // The fields after the name in parentheses (which may hold blanks).
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0LL;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long ticks = 0;
    // Fields 3.. of the line: utime is the 14th, stime, cutime, cstime next.
    for (int n = 3; n <= 17 && rest >> field; ++n)
      if (n == 14 || n == 15 || (bWaitedChildren && (n == 16 || n == 17))) ticks += std::stoll(field);
    return ticks;
  };
  long long ticks = statTicks("/proc/self/stat", true);
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
      std::string pid;
      while (children >> pid) ticks += statTicks("/proc/" + pid + "/stat", false);
    }
    closedir(tasks);
  }
  return ticks;
}

class CProgressBound {
 public:
  CProgressBound(std::chrono::milliseconds idle, std::chrono::milliseconds budget,
                 std::chrono::milliseconds ceiling)
      : m_Idle(idle), m_Budget(budget), m_Ceiling(ceiling) {
    m_nTicksPerSecond = sysconf(_SC_CLK_TCK);
    if (m_nTicksPerSecond <= 0) m_nTicksPerSecond = 100;
    m_nStartTicks = m_nWindowTicks = ProcessTreeTicks();
    m_Start = m_Window = std::chrono::steady_clock::now();
  }

  // Samples the processor time; true once the bound has run out (and stays
  // so), with the reason in Why().
  bool Expired() {
    if (!m_Why.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    const long long nTicks = ProcessTreeTicks();
    const auto used = std::chrono::milliseconds((nTicks - m_nStartTicks) * 1000 / m_nTicksPerSecond);
    char text[160];
    bool bIdle = false;
    if (now - m_Window >= m_Idle) {
      // A window of `idle` ends: it had progress when a tenth of a second
      // of processor time went into it.
      bIdle = (nTicks - m_nWindowTicks) * 10 < m_nTicksPerSecond;
      m_Window = now;
      m_nWindowTicks = nTicks;
    }
    if (bIdle) {
      std::snprintf(text, sizeof text, "less than 100 ms of processor time used in %lld ms",
                    static_cast<long long>(m_Idle.count()));
      m_Why = text;
    } else if (used >= m_Budget) {
      std::snprintf(text, sizeof text, "%lld ms of processor time used without the event",
                    static_cast<long long>(used.count()));
      m_Why = text;
    } else if (now - m_Start >= m_Ceiling) {
      std::snprintf(text, sizeof text, "%lld ms of wall time passed",
                    static_cast<long long>(m_Ceiling.count()));
      m_Why = text;
    }
    return !m_Why.empty();
  }

  const std::string& Why() const { return m_Why; }
  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_Start);
  }

 private:
  std::chrono::milliseconds m_Idle;
  std::chrono::milliseconds m_Budget;
  std::chrono::milliseconds m_Ceiling;
  long m_nTicksPerSecond = 100;
  long long m_nStartTicks = 0;
  long long m_nWindowTicks = 0;
  std::chrono::steady_clock::time_point m_Start;
  std::chrono::steady_clock::time_point m_Window;
  std::string m_Why;
};

}  // namespace test_support
