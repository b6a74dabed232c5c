#pragma once
// A diagnostic log for events that outside input can trigger (a network peer,
// a file being copied): one line per event on standard error, which the
// console window shows. Unlike a message box it never waits for anyone and
// never reaches the user's screen as a dialog.
//
// Lines are rate-limited per text: a text (its format, before the values are
// put in) is written at most once per interval (one second); the repeats in
// between are counted and the next line of that text says how many there were.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  // One finished line, without its newline. May be called from any thread.
  virtual void Write(const std::string& line) = 0;
};

// Installs the process-wide log sink (nullptr restores standard error) and
// returns the previous one.
ILogSink* SetLogSink(ILogSink* sink);

// Logs printf-style; `format` is also the key of the rate limit.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The interval of the rate limit (one second by default); returns the old one.
std::chrono::milliseconds SetLogRepeatInterval(std::chrono::milliseconds interval);
// Forgets which texts were written and the repeats counted.
void ClearLogRepeats();

// Keeps every line; thread-safe.
class TRecordingLogSink : public ILogSink {
 public:
  void Write(const std::string& line) override;
  std::vector<std::string> Lines() const;
  // Lines that begin with `prefix`.
  int Count(const std::string& prefix) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Installs a log sink for the lifetime of the object.
class TScopedLogSink {
 public:
  explicit TScopedLogSink(ILogSink* sink) : m_previous(SetLogSink(sink)) {}
  ~TScopedLogSink() { SetLogSink(m_previous); }
  TScopedLogSink(const TScopedLogSink&) = delete;
  TScopedLogSink& operator=(const TScopedLogSink&) = delete;

 private:
  ILogSink* m_previous;
};

}  // namespace platform
