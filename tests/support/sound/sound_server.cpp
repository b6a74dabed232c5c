/*
 * Makes a private sound server and records what it plays. StartServer brings up the shared private
 * PipeWire, then pipewire-pulse, waits for its socket, creates the null output with pw-cli, and
 * waits until DShowMgr lists it; the outcome is cached, so each later call returns the first
 * result. CMonitorRecorder forks pw-record into a pipe, and a reader thread turns its samples into
 * RMS stretches stamped on arrival. The query methods scan those stretches under m_Lock, so Start
 * must come first.
 */
#include "tests/support/sound/sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "io/dshow/sound_output.h"
#include "tests/support/pipewire/pipewire_fixture.h"

namespace TestSound {

namespace {

using namespace std::chrono_literals;

// Runs a program to its end (bounded); its exit status, -1 when it could not
// run or did not end in time.
int RunToEnd(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  pid_t pid = TestPipeWire::Spawn(args);
  if (pid <= 0) return -1;
  // Polls every 5 ms; a program still running at the limit is ended and counts as a failure.
  const auto end = TClock::now() + limit;
  while (TClock::now() < end) {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // A program ended by a signal also gives -1.
    if (reaped == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(5ms);
  }
  TestPipeWire::End(pid);
  return -1;
}

// PipeWire's PulseAudio server, ended by its id when the program ends.
struct TPulseServer {
  pid_t nPid = -1;
  ~TPulseServer() { TestPipeWire::End(nPid); }
};

}  // namespace

std::string StartServer() {
  // The lambda runs once per process; a failure is kept and returned on every later call, with no
  // retry.
  static const std::string error = [] {
    TestPipeWire::CPrivatePipeWire& server = TestPipeWire::Shared();
    if (!server.Error().empty()) return server.Error();
    // Static so its destructor ends pipewire-pulse when the program ends.
    static TPulseServer pulse;
    pulse.nPid = TestPipeWire::Spawn({"pipewire-pulse"});
    if (pulse.nPid <= 0) return std::string("pipewire-pulse could not be started");
    const std::string socket = server.Folder() + "/pulse/native";
    for (const auto end = TClock::now() + 10s; !std::filesystem::exists(socket);) {
      // Also stops as soon as pipewire-pulse has exited, since the socket would then never appear.
      if (TClock::now() > end || waitpid(pulse.nPid, nullptr, WNOHANG) == pulse.nPid)
        return std::string(
            "pipewire-pulse did not open its socket (is the package pipewire-pulse installed?)");
      std::this_thread::sleep_for(10ms);
    }
    const std::string props = std::string("{ factory.name=support.null-audio-sink node.name=") +
                              kNullSinkName +
                              " media.class=Audio/Sink object.linger=true audio.position=[FL FR] }";
    if (RunToEnd({"pw-cli", "create-node", "adapter", props}, 10s) != 0)
      return std::string("pw-cli could not make the null sound output");
    // The session manager takes it as the default output: the program's
    // own choice then finds a sound output.
    const auto end = TClock::now() + 10s;
    while (TClock::now() < end) {
      // An empty string means the server is ready.
      if (DShowMgr::PipeWireSoundOutput()) return std::string();
      std::this_thread::sleep_for(100ms);
    }
    return std::string("the private PipeWire did not list its null sound output within 10 s");
  }();
  return error;
}

CMonitorRecorder::~CMonitorRecorder() {
  TestPipeWire::End(m_nPid);
  // Joined only after End: killing pw-record closes the pipe's last write end, so read returns 0
  // and ReadLoop returns.
  if (m_Reader.joinable()) m_Reader.join();
  if (m_nPipe >= 0) close(m_nPipe);
}

bool CMonitorRecorder::Start(std::string* pError) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *pError = "no pipe for the recorder";
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    *pError = "the recorder could not be started";
    return false;
  }
  if (pid == 0) {
    // Ends the child with SIGTERM if the test program dies; the getppid check covers a parent that
    // died before prctl took effect.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execlp("pw-record", "pw-record", "--target", kNullSinkName, "-P", "{ stream.capture.sink=true }",
           "--rate", "16000", "--channels", "1", "--format", "s16", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops its write end so the reader sees end of file once pw-record ends.
  close(fds[1]);
  m_nPid = pid;
  m_nPipe = fds[0];
  m_Reader = std::thread([this] { ReadLoop(); });
  return true;
}

void CMonitorRecorder::ReadLoop() {
  // Stretches of about 20 ms, each stamped when its last byte came.
  constexpr std::size_t kStretch = 320;
  std::vector<std::int16_t> samples;
  std::uint8_t buffer[4096];
  // A sample's two bytes may arrive in different reads, so the low byte and the parity carry over
  // between reads; the bytes 0x34 then 0x12 give 0x1234.
  bool bOdd = false;
  std::uint8_t low = 0;
  for (;;) {
    const ssize_t n = read(m_nPipe, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto now = TClock::now();
    for (ssize_t i = 0; i < n; ++i) {
      if (!bOdd) {
        low = buffer[i];
      } else {
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low) |
                                                    static_cast<std::uint16_t>(buffer[i] << 8)));
      }
      bOdd = !bOdd;
    }
    // 320 samples at 16 kHz are 20 ms. Every stretch completed by this read gets the same stamp,
    // and leftover samples wait for the next read.
    while (samples.size() >= kStretch) {
      double sum = 0.0;
      // Root mean square; for example, 320 samples of ±1000 give 1000.
      for (std::size_t i = 0; i < kStretch; ++i) sum += static_cast<double>(samples[i]) * samples[i];
      samples.erase(samples.begin(), samples.begin() + kStretch);
      std::lock_guard lock(m_Lock);
      m_Stretches.push_back({now, std::sqrt(sum / kStretch)});
    }
  }
}

bool CMonitorRecorder::SoundBetween(TClock::time_point from, TClock::time_point to, double dThreshold) const {
  std::lock_guard lock(m_Lock);
  for (const TStretch& s : m_Stretches)
    if (s.at > from && s.at <= to && s.dRms > dThreshold) return true;
  return false;
}

bool CMonitorRecorder::WaitSound(TClock::time_point from, TClock::time_point to, double dThreshold) const {
  for (;;) {
    if (SoundBetween(from, to, dThreshold)) return true;
    // After `to` there is one last look, so a stretch stamped just before the deadline still
    // counts.
    if (TClock::now() > to) return SoundBetween(from, to, dThreshold);
    std::this_thread::sleep_for(10ms);
  }
}

double CMonitorRecorder::Loudest() const {
  std::lock_guard lock(m_Lock);
  double loudest = 0.0;
  // Gives 0 when nothing has been recorded.
  for (const TStretch& s : m_Stretches) loudest = std::max(loudest, s.dRms);
  return loudest;
}

}  // namespace TestSound
