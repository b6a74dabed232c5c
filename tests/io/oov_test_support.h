#pragma once
// Shared by the OOV tests: the test peer process, message bytes, a fake
// owner of the client role, and bounded waits.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/oov/oov_messages.h"
#include "io/oov/oov_owner.h"
#include "platform/byte_order.h"
#include "platform/log.h"
#include "platform/message_sink.h"

extern char** environ;

namespace oov_test {

using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Every wait of these tests ends on its event or after this bound.
inline constexpr std::chrono::milliseconds kWaitBound{10000};

// The message boxes and the log lines of a test, every repeated log line
// kept (the log's repeat interval is long while it lasts).
struct TKeptTexts {
  TKeptTexts() {
    platform::SetLogRepeatInterval(std::chrono::hours(1));
    platform::ClearLogRepeats();
  }
  ~TKeptTexts() {
    platform::SetLogRepeatInterval(std::chrono::seconds(1));
    platform::ClearLogRepeats();
  }
  TKeptTexts(const TKeptTexts&) = delete;
  TKeptTexts& operator=(const TKeptTexts&) = delete;
  platform::TRecordingMessageSink boxes;
  platform::TScopedMessageSink scopedBoxes{&boxes};
  platform::TRecordingLogSink log;
  platform::TScopedLogSink scopedLog{&log};
};

// Texts that no peer may turn into a message box, and the log kept.
class TQuietPeersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(m_boxes.Texts().empty()) << "a peer opened a message box: " << m_boxes.Texts().front();
  }

  TKeptTexts m_texts;
  platform::TRecordingMessageSink& m_boxes = m_texts.boxes;
  platform::TRecordingLogSink& m_log = m_texts.log;
};

// A message with the given header words; `length` bytes in all, the payload
// filled with a pattern that depends on the ProcId and the position.
inline TBytes Message(std::uint32_t type, std::uint32_t procId, std::uint32_t length = 28,
                      std::uint32_t magic = OOVMessages::OOV_MESSAGE_MAGIC) {
  TBytes m(length < 16 ? 16 : length, 0);
  platform::StoreLE32(m.data(), magic);
  platform::StoreLE32(m.data() + 4, length);
  platform::StoreLE32(m.data() + 8, type);
  platform::StoreLE32(m.data() + 12, procId);
  for (std::size_t i = 16; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 7 + procId + 1);
  m.resize(length < 16 ? 16 : length);
  return m;
}

inline TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string Hex(const TBytes& bytes) {
  std::string s;
  char h[3];
  for (auto b : bytes) {
    std::snprintf(h, sizeof h, "%02x", b);
    s += h;
  }
  return s;
}

inline TBytes FromHex(const std::string& hex) {
  TBytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Repeats `step` until `done` holds or the bound passes; true when done.
inline bool PollUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    step();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(200);
  }
}

// The test peer: a separate process started with posix_spawn and ended by
// its process id. Its standard output is read line by line.
class TPeerProcess {
 public:
  explicit TPeerProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> all{OOV_TEST_PEER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, OOV_TEST_PEER_PATH, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_fd = fds[0];
  }
  ~TPeerProcess() {
    End();
    if (m_fd != -1) ::close(m_fd);
  }
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  bool Started() const { return m_pid > 0 && m_fd != -1; }
  pid_t Pid() const { return m_pid; }

  // Ends the peer (by its process id) and reaps it.
  void End() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
  }

  // The first line that begins with `prefix` (among the lines read so far,
  // else reading more), without the prefix; nothing after the bound or once
  // the peer's output ended.
  std::optional<std::string> WaitForLine(const std::string& prefix,
                                         std::chrono::milliseconds bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (const auto& line : m_lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
      if (!ReadMore(deadline)) return std::nullopt;
    }
  }

  // Waits until the peer printed at least `n` received bytes in all; returns
  // all it received so far.
  TBytes WaitForReceived(std::size_t n, std::chrono::milliseconds bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      TBytes all = Received();
      if (all.size() >= n) return all;
      if (!ReadMore(deadline)) return all;
    }
  }

  TBytes Received() const {
    TBytes all;
    for (const auto& l : m_lines)
      if (l.rfind("RECV ", 0) == 0) {
        TBytes b = FromHex(l.substr(5));
        all.insert(all.end(), b.begin(), b.end());
      }
    return all;
  }

  // Reads what the peer printed within `bound` (no wait for anything else).
  void Drain(std::chrono::milliseconds bound) { ReadMore(std::chrono::steady_clock::now() + bound); }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point deadline) {
    if (m_fd == -1 || m_eof) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
      m_eof = true;
      return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t at;
    while ((at = m_partial.find('\n')) != std::string::npos) {
      m_lines.push_back(m_partial.substr(0, at));
      m_partial.erase(0, at + 1);
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  bool m_eof = false;
  std::string m_partial;
  std::vector<std::string> m_lines;
};

// Records what the client role asks of its owner.
class TFakeOwner : public OOVOwner::IOOVOwner {
 public:
  bool DeleteClientTempFiles(std::int32_t nIndex, const std::string& sFirst,
                             const std::string& sSecond) override {
    std::lock_guard lock(m_mutex);
    deletions.push_back({nIndex, sFirst, sSecond});
    return nIndex != failIndex.load();
  }
  void RequestSessionStop() override { ++stopRequests; }

  struct TDeletion {
    std::int32_t nIndex;
    std::string sFirst, sSecond;
  };
  std::vector<TDeletion> Deletions() {
    std::lock_guard lock(m_mutex);
    return deletions;
  }

  // The record whose deletion fails (-1: none).
  std::atomic<int> failIndex{-1};
  std::atomic<int> stopRequests{0};

 private:
  std::mutex m_mutex;
  std::vector<TDeletion> deletions;
};

}  // namespace oov_test
