// The decoders' network role beside its peers in one run:
//
//  * Idle tick step: one poll of a connected server role and of a connected
//    client role (nothing to receive, records 2..5 not connected, no helper
//    pulses), beside one recv on an empty non-blocking socket. Each
//    iteration times 1000 of each; counters ns_per_step, recv_ns and
//    vs_recv.
//  * Server session to its first frame: a server decoder's session from its
//    second accepted peer (the test connects its two peers once it listens;
//    the time counts from the second connect's completion) to the first
//    frame shown, beside the same session without a network role, timed
//    from Start to the first frame. Both play the 1920 x 1080 raw YUV clip
//    with the default tick and pacing periods (33 ms) and no first-picture
//    delay; counters first_frame_ms, plain_ms, vs_plain and
//    plain_plus_period_ms (the goal's bound: 1.1 x plain + one tick period).
//
// The load average of the machine is printed beside the figures.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/raw_yuv_clip.h"
#include "bench/run_beside.h"
#include "document/engine/network_role.h"
#include "document/engine/zarn.h"
#include "document/video_port.h"
#include "io/read_stream.h"
#include "platform/message_sink.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listener on a free port of 127.0.0.1 (its queue completes connects
// without an accept).
int Listener(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) std::abort();
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// Two free ports (a listener may bind them again at once).
std::array<std::uint16_t, 2> FreePorts() {
  std::array<std::uint16_t, 2> ports{};
  const int a = Listener(&ports[0]);
  const int b = Listener(&ports[1]);
  ::close(a);
  ::close(b);
  return ports;
}

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) std::abort();
  return fd;
}

// An owner with the document's readers and ports and no UI, running the
// network role when the session asks for it; it notes when the first frame
// of a session was shown.
class TRoleOwner : public Zarn::IEngineOwner {
 public:
  TRoleOwner() {
    m_Ports.ResetAll();
    for (int ch = 0; ch < 4; ++ch) {
      m_Reader[ch] = std::make_unique<ReadStream::CReadStream>(ch);
      m_Adapter[ch] = std::make_unique<Zarn::CReadStreamChannel>(m_Reader[ch].get());
    }
    m_Config.nVideoOutDelay = 0;
  }
  void GetSessionConfig(Zarn::TSessionConfig& config) override { config = m_Config; }
  Zarn::IChannelReader* ChannelReader(int channel) override { return m_Adapter[channel].get(); }
  void PostEngineUpdate() override {}
  void PostTimeTick() override {}
  void PostChannelSlider(int) override {}
  void PostSessionEnded() override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      ++m_nEnded;
    }
    m_Changed.notify_all();
  }
  void FrameShown(int, std::int32_t) override {
    if (m_bFirstShown.load(std::memory_order_relaxed)) return;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_FirstShown = TClock::now();
      m_bFirstShown.store(true);
    }
    m_Changed.notify_all();
  }
  // The plain session's owner has no role (the tick polls it all the same).
  bool StartNetworkRole(const Zarn::TSessionConfig& config) override {
    return m_pRole && m_pRole->Start(config);
  }
  void PollNetworkRole(bool stopping) override {
    if (m_pRole) m_pRole->Poll(stopping);
  }
  void StopNetworkRole() override {
    if (m_pRole) m_pRole->Stop();
  }

  // The moment the session's first frame was shown.
  TClock::time_point WaitForFirstFrame() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_bFirstShown.load(); });
    return m_FirstShown;
  }
  void WaitForEnd(const Zarn::CZarn& engine) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (engine.IsRunning()) m_Changed.wait_for(lock, std::chrono::milliseconds(100));
  }
  void NewSession() { m_bFirstShown.store(false); }

  Zarn::TSessionConfig m_Config;
  VideoPortHub::CVideoPortHub m_Ports;
  Zarn::CNetworkRole* m_pRole = nullptr;

 private:
  std::unique_ptr<ReadStream::CReadStream> m_Reader[4];
  std::unique_ptr<Zarn::CReadStreamChannel> m_Adapter[4];
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::atomic<bool> m_bFirstShown{false};
  TClock::time_point m_FirstShown;
  int m_nEnded = 0;
};

const bench_support::TRawYuvClip& Clip() {
  static const bench_support::TRawYuvClip clip("tovrin-network-role-bench-");
  return clip;
}

// A role of either kind, connected to peers of the benchmark.
struct TConnectedRole {
  explicit TConnectedRole(bool server) {
    owner.m_pRole = &role;
    Zarn::TSessionConfig config;
    config.bSocketServClient = true;
    config.bClientProcess[0] = true;
    config.bIsServerDecoder = server;
    config.bIsClientDecoder = !server;
    config.sIPAddressServer = "127.0.0.1";
    config.nCtrlPeriod = 1;
    if (server) {
      const auto ports = FreePorts();
      config.nServerPort[0] = ports[0];
      config.nServerPort[1] = ports[1];
      bool started = false;
      std::thread accepting([&] { started = role.Start(config); });
      while (!role.Server() || role.Server()->ListenPort(1) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      peers[0] = ConnectTo(ports[0]);
      peers[1] = ConnectTo(ports[1]);
      accepting.join();
      if (!started) std::abort();
    } else {
      peers[0] = Listener(&config.nServerPort[0]);
      peers[1] = Listener(&config.nServerPort[1]);
      if (!role.Start(config)) std::abort();  // one round: a second
    }
    if (!role.Connected()) std::abort();
  }
  ~TConnectedRole() {
    ::close(peers[0]);
    ::close(peers[1]);
  }
  TRoleOwner owner;
  Zarn::CZarn engine{&owner, &owner.m_Ports};
  Zarn::CNetworkRole role{&engine};
  int peers[2] = {-1, -1};
};

constexpr int kStepsPerIteration = 1000;

void IdleStep(benchmark::State& state, bool server) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  TConnectedRole connected(server);
  // The peer: an empty non-blocking socket of a loopback connection, as
  // the role's message socket is.
  std::uint16_t port = 0;
  const int listener = Listener(&port);
  int pair[2];
  pair[1] = ConnectTo(port);
  pair[0] = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  ::close(listener);
  if (pair[0] < 0) std::abort();
  std::uint8_t buffer[4096];
  bench_support::RunBeside(
      state,
      [&] {
        for (int i = 0; i < kStepsPerIteration; ++i) connected.role.Poll(false);
        return true;
      },
      [&] {
        for (int i = 0; i < kStepsPerIteration; ++i)
          benchmark::DoNotOptimize(::recv(pair[0], buffer, sizeof buffer, 0));
      },
      "recv", "the role refused");
  ::close(pair[0]);
  ::close(pair[1]);
  // Per step rather than per iteration.
  state.counters["ns_per_step"] = state.counters["ms_per_frame"] * 1e6 / kStepsPerIteration;
  state.counters["recv_ns"] = state.counters["recv_ms"] * 1e6 / kStepsPerIteration;
  state.counters.erase("ms_per_frame");
  state.counters.erase("recv_ms");
  state.SetLabel("load " + LoadAverage());
}

void BM_IdleTickStepServer(benchmark::State& state) { IdleStep(state, true); }
void BM_IdleTickStepClient(benchmark::State& state) { IdleStep(state, false); }
BENCHMARK(BM_IdleTickStepServer)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_IdleTickStepClient)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// A server decoder's session from its second peer to the first frame.
double ServerSessionMs(TRoleOwner& owner, Zarn::CZarn& engine, Zarn::CNetworkRole& role) {
  owner.NewSession();
  if (!engine.StartPlaying()) std::abort();
  while (!role.Server() || role.Server()->ListenPort(1) == 0 || !engine.IsRunning())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const int first = ConnectTo(owner.m_Config.nServerPort[0]);
  const int second = ConnectTo(owner.m_Config.nServerPort[1]);
  const auto t0 = TClock::now();
  const auto t1 = owner.WaitForFirstFrame();
  engine.StopPlaying();
  owner.WaitForEnd(engine);
  ::close(first);
  ::close(second);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The same session without a network role, from Start.
double PlainSessionMs(TRoleOwner& owner, Zarn::CZarn& engine) {
  owner.NewSession();
  const auto t0 = TClock::now();
  if (!engine.StartPlaying()) std::abort();
  const auto t1 = owner.WaitForFirstFrame();
  engine.StopPlaying();
  owner.WaitForEnd(engine);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_ServerSessionToFirstFrame(benchmark::State& state) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  TRoleOwner serverOwner;
  Zarn::CZarn serverEngine(&serverOwner, &serverOwner.m_Ports);
  Zarn::CNetworkRole role(&serverEngine);
  serverOwner.m_pRole = &role;
  TRoleOwner plainOwner;
  Zarn::CZarn plainEngine(&plainOwner, &plainOwner.m_Ports);
  for (TRoleOwner* owner : {&serverOwner, &plainOwner}) owner->m_Config.source[0] = Clip().Source();
  Zarn::TSessionConfig& config = serverOwner.m_Config;
  config.bSocketServClient = true;
  config.bClientProcess[0] = true;
  config.bIsServerDecoder = true;
  config.sIPAddressServer = "127.0.0.1";
  const auto ports = FreePorts();
  config.nServerPort[0] = ports[0];
  config.nServerPort[1] = ports[1];
  double oursMs = 0;
  double plainMs = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    double mine = 0;
    if (n % 2 == 0) {
      plainMs += PlainSessionMs(plainOwner, plainEngine);
      mine = ServerSessionMs(serverOwner, serverEngine, role);
    } else {
      mine = ServerSessionMs(serverOwner, serverEngine, role);
      plainMs += PlainSessionMs(plainOwner, plainEngine);
    }
    oursMs += mine;
    state.SetIterationTime(mine * 1e-3);
    ++n;
  }
  serverEngine.Shutdown();
  plainEngine.Shutdown();
  if (n == 0) return;
  const double ours = oursMs / static_cast<double>(n);
  const double plain = plainMs / static_cast<double>(n);
  state.counters["first_frame_ms"] = ours;
  state.counters["plain_ms"] = plain;
  state.counters["vs_plain"] = ours / plain;
  state.counters["plain_plus_period_ms"] = 1.1 * plain + config.nCtrlPeriod;
  state.SetLabel("load " + LoadAverage());
}
BENCHMARK(BM_ServerSessionToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
