/*
 * Formats lines printf-style and hands them to the installed sink, or to standard error when none
 * is installed. A line whose format was last written less than one interval ago is dropped and
 * counted instead. A map keyed by the format string, guarded by one mutex, holds each format's
 * last write time and its count of dropped lines. The sink pointer is atomic and is read outside
 * the lock, so formatting and writing do not hold the mutex.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string_view>

namespace platform {
namespace {

class TStderrLogSink : public ILogSink {
 public:
  void Write(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

struct TRepeat {
  std::chrono::steady_clock::time_point last;
  std::int64_t suppressed = 0;
};

TStderrLogSink g_stderrLogSink;
std::atomic<ILogSink*> g_logSink{nullptr};
std::mutex g_limitMutex;
std::map<std::string, TRepeat, std::less<>> g_repeats;
std::chrono::milliseconds g_interval{1000};

}  // namespace

ILogSink* SetLogSink(ILogSink* sink) { return g_logSink.exchange(sink); }

std::chrono::milliseconds SetLogRepeatInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(g_limitMutex);
  const auto old = g_interval;
  g_interval = interval;
  return old;
}

void ClearLogRepeats() {
  std::lock_guard lock(g_limitMutex);
  g_repeats.clear();
}

void LogLine(const char* format, ...) {
  const auto now = std::chrono::steady_clock::now();
  std::int64_t repeats = 0;
  {
    std::lock_guard lock(g_limitMutex);
    // Found without building a string: a text repeated in a flood costs a
    // lookup, not an allocation.
    auto it = g_repeats.find(std::string_view(format));
    const bool fresh = it == g_repeats.end();
    if (fresh) it = g_repeats.emplace(format, TRepeat{}).first;
    TRepeat& r = it->second;
    // With a 1000 ms interval: a format written at 0 ms and repeated at 200, 500 and 900 ms counts
    // 3 and returns. At 1200 ms it is written with " (3 more since the last such line)", and the
    // count starts again.
    if (!fresh && now - r.last < g_interval) {
      ++r.suppressed;
      return;
    }
    repeats = r.suppressed;
    r.suppressed = 0;
    r.last = now;
  }
  // vsnprintf cuts a longer text to 1023 characters.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = text;
  if (repeats > 0) line += " (" + std::to_string(repeats) + " more since the last such line)";
  ILogSink* sink = g_logSink.load();
  if (!sink) sink = &g_stderrLogSink;
  sink->Write(line);
}

void TRecordingLogSink::Write(const std::string& line) {
  std::lock_guard lock(m_mutex);
  m_lines.push_back(line);
}

std::vector<std::string> TRecordingLogSink::Lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

int TRecordingLogSink::Count(const std::string& prefix) const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& line : m_lines)
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

void TRecordingLogSink::Clear() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
}

}  // namespace platform
