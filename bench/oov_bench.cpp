// The OOV control connection beside plain sockets on 127.0.0.1, each figure
// printed next to its peer's ("peer_*", "vs_peer" = ours / peer's time):
//   - Throughput: a sender thread writes 28-byte messages and every eighth
//     a 140-byte one, for the records 2..5, as fast as it can; the server role's receive step runs in
//     a loop (without the tick's sleep) and a consumer thread pops every
//     ring. Peer: a plain socket pair that only frames 28-byte messages out
//     of 16 KiB receives. The rings hold 10 messages each, so most of a
//     flood is dropped at full rings (counted, and logged once a second):
//     the figure is the rate the receive step takes messages in.
//   - Latency: START_SESSION to SESSION_STARTED on the wire for a client
//     record whose folders are empty, the receive-and-handle step running in
//     a loop. Peer: a plain 28-byte ping-pong. Medians.
//   - Idle: a receive step with nothing waiting, beside one recv on an empty
//     non-blocking socket.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "io/oov/oov_client.h"
#include "io/oov/oov_server.h"
#include "platform/byte_order.h"

namespace {

using TClock = std::chrono::steady_clock;
using OOVMessages::OOV_MESSAGE_MAGIC;

// Converts a clock duration to nanoseconds as a double, so sums of many runs keep fractions.
double Ns(TClock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Builds a zero-filled message of `length` bytes whose first 16 bytes hold four little-endian
// words: magic, total length, type and procId. The callers pass 28 or 140.
std::vector<std::uint8_t> Message(std::uint32_t type, std::uint32_t procId, std::uint32_t length) {
  std::vector<std::uint8_t> m(length, 0);
  platform::StoreLE32(m.data(), OOV_MESSAGE_MAGIC);
  platform::StoreLE32(m.data() + 4, length);
  platform::StoreLE32(m.data() + 8, type);
  platform::StoreLE32(m.data() + 12, procId);
  return m;
}

// Sends until every byte is out, or stops quietly on an error or zero return. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE.
void SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Returns true only once exactly `size` bytes have arrived; end of stream or an error gives false.
bool RecvAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Returns -1 after closing the socket if connect fails. TCP_NODELAY stops small messages from
// waiting behind earlier unacknowledged ones.
int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Two plain connected sockets on 127.0.0.1.
struct TPlainPair {
  int a = -1;
  int b = -1;
  // Binds to port 0 so the kernel picks a free port, read back with getsockname. The connect
  // completes in the listen queue before accept4 runs. The listener is closed once its single peer
  // is taken.
  TPlainPair() {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof at;
    ::bind(l, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(l, 1);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&at), &n);
    a = ConnectTo(ntohs(at.sin_port));
    b = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    const int on = 1;
    ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::close(l);
  }
  ~TPlainPair() {
    ::close(a);
    ::close(b);
  }
  // False if either the connect or the accept failed, in which case the benchmarks skip.
  bool Ok() const { return a >= 0 && b >= 0; }
};

// A server role with a plain sender connected to both its ports.
struct TServerSide {
  OOVServer::COOVServer server{0, 0};
  int sender = -1;
  int second = -1;
  // If StartListening fails, both sockets stay -1 and Ok reports false. Both connects complete in
  // the listen queues, so AcceptPeers is retried, yielding between tries, for at most five
  // seconds.
  TServerSide() {
    if (!server.StartListening("127.0.0.1")) return;
    sender = ConnectTo(server.ListenPort(0));
    second = ConnectTo(server.ListenPort(1));
    const auto deadline = TClock::now() + std::chrono::seconds(5);
    while (!server.AcceptPeers() && TClock::now() < deadline) std::this_thread::yield();
  }
  ~TServerSide() {
    ::close(sender);
    ::close(second);
  }
  // The setup counts as working only when the server holds an open peer socket on both ports.
  bool Ok() { return server.PeerSocket(0).IsOpen() && server.PeerSocket(1).IsOpen(); }
};

// 40000 messages per run. Ours has 35000 × 28 + 5000 × 140 = 1,680,000 bytes; the peer's has 40000
// × 28 = 1,120,000 bytes.
constexpr std::uint32_t kThroughputMessages = 40000;

void BM_Throughput(benchmark::State& state) {
  TServerSide side;
  TPlainPair pair;
  if (!side.Ok() || !pair.Ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::vector<std::uint8_t> ours;
  for (std::uint32_t i = 0; i < kThroughputMessages; ++i) {
    // i % 4 cycles procId through 2, 3, 4, 5. i % 8 == 7 makes messages 7, 15, 23 … the 140-byte
    // ones, 5000 in all.
    const auto m = Message(OOVMessages::OOV_MSG_CONSUME, 2 + i % 4, i % 8 == 7 ? 140 : 28);
    ours.insert(ours.end(), m.begin(), m.end());
  }
  std::vector<std::uint8_t> plain;
  for (std::uint32_t i = 0; i < kThroughputMessages; ++i) {
    const auto m = Message(OOVMessages::OOV_MSG_CONSUME, 2 + i % 4, 28);
    plain.insert(plain.end(), m.begin(), m.end());
  }
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> popped{0};
  // Spins over rings 2..5 and drains each until PopMessage returns false. It runs across every
  // iteration and stops only after the loop.
  std::thread consumer([&] {
    while (!stop.load(std::memory_order_relaxed))
      for (int r = 2; r <= 5; ++r)
        while (side.server.PopMessage(r)) popped.fetch_add(1, std::memory_order_relaxed);
  });
  double oursNs = 0, peerNs = 0;
  std::int64_t n = 0;
  auto runOurs = [&] {
    // Popped and dropped totals grow across runs, so the target adds this run's 40000 to their
    // current sum. For example, a sum of 40000 after the first run gives a target of 80000. The
    // loop ends once every message of the run was either popped or dropped.
    const std::uint64_t target = popped.load() + side.server.FullRingDrops() + kThroughputMessages;
    const auto start = TClock::now();
    std::thread sender([&] { SendAll(side.sender, ours.data(), ours.size()); });
    while (popped.load(std::memory_order_relaxed) + side.server.FullRingDrops() < target)
      side.server.ReceiveMessages();
    sender.join();
    return TClock::now() - start;
  };
  auto runPeer = [&] {
    const auto start = TClock::now();
    std::thread sender([&] { SendAll(pair.a, plain.data(), plain.size()); });
    // Leftover bytes are always fewer than 28, so one 16 KiB receive after them fits in 16 KiB +
    // 28.
    std::vector<std::uint8_t> buffer(16 * 1024 + 28);
    std::size_t kept = 0;
    std::uint32_t framed = 0;
    while (framed < kThroughputMessages) {
      const ssize_t got = ::recv(pair.b, buffer.data() + kept, 16 * 1024, 0);
      if (got <= 0) break;
      const std::size_t end = kept + static_cast<std::size_t>(got);
      std::size_t p = 0;
      // Frames fixed 28-byte records and counts only those beginning with the magic. A receive
      // error or end of stream leaves the loop early.
      while (end - p >= 28) {
        if (platform::LoadLE32(buffer.data() + p) == OOV_MESSAGE_MAGIC) ++framed;
        p += 28;
      }
      // The partial record at the tail is moved to the front so the next receive completes it.
      kept = end - p;
      std::memmove(buffer.data(), buffer.data() + p, kept);
    }
    sender.join();
    return TClock::now() - start;
  };
  for (auto _ : state) {
    TClock::duration mine;
    // Alternates which side runs first each iteration, so any effect of going first falls evenly
    // on both.
    if (n % 2 == 0) {
      peerNs += Ns(runPeer());
      mine = runOurs();
    } else {
      mine = runOurs();
      peerNs += Ns(runPeer());
    }
    oursNs += Ns(mine);
    // Only our run's time is reported as the iteration time; the peer's goes into the counters
    // alone.
    state.SetIterationTime(std::chrono::duration<double>(mine).count());
    ++n;
  }
  stop = true;
  consumer.join();
  if (n > 0) {
    // Messages times iterations over total seconds. For example, 40000 messages in 20 ms per run
    // gives 2,000,000 per second.
    state.counters["msgs_per_s"] = kThroughputMessages * 1e9 * static_cast<double>(n) / oursNs;
    state.counters["peer_msgs_per_s"] = kThroughputMessages * 1e9 * static_cast<double>(n) / peerNs;
    state.counters["vs_peer"] = oursNs / peerNs;
    // Cumulative over every run of this benchmark, not per run.
    state.counters["dropped_full_ring"] = static_cast<double>(side.server.FullRingDrops());
  }
}
BENCHMARK(BM_Throughput)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Answers every START_SESSION; the folders are empty, nothing to delete.
class TEmptyFolders : public OOVOwner::IOOVOwner {
 public:
  // Reports every deletion as done, so a START_SESSION finds nothing to clean.
  bool DeleteClientTempFiles(std::int32_t, const std::string&, const std::string&) override { return true; }
  void RequestSessionStop() override {}
};

// nth_element places the middle element without a full sort. An even count takes the upper middle:
// {5, 1, 3, 2} gives index 2, value 3. Empty input gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_Latency(benchmark::State& state) {
  // The client role connects to two plain listeners.
  const int l0 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Both listeners bind port 0 and read their chosen ports back. The client's connects complete in
  // the listen queues before the accepts below.
  const int l1 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l0, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::bind(l1, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::listen(l0, 1);
  ::listen(l1, 1);
  socklen_t len = sizeof at;
  ::getsockname(l0, reinterpret_cast<sockaddr*>(&at), &len);
  const std::uint16_t p0 = ntohs(at.sin_port);
  ::getsockname(l1, reinterpret_cast<sockaddr*>(&at), &len);
  const std::uint16_t p1 = ntohs(at.sin_port);
  TEmptyFolders owner;
  OOVClient::COOVClient client(&owner, p0, p1);
  const bool connected = client.ConnectSockets("127.0.0.1");
  const int server = ::accept4(l0, nullptr, nullptr, SOCK_CLOEXEC);
  const int serverSecond = ::accept4(l1, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(l0);
  ::close(l1);
  const int on = 1;
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(client.MessageSocket().Handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  TPlainPair pair;
  if (!connected || server < 0 || !pair.Ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  // Record 2 matches the procId of the START_SESSION sent below.
  client.Record(2).bConnected = true;
  std::atomic<bool> stop{false};
  // Receives and handles in a tight loop with no sleep, so the figure leaves out any tick period.
  std::thread tick([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      client.ReceiveMessages();
      client.HandleMessage(2);
    }
  });
  ::fcntl(pair.b, F_SETFL, O_NONBLOCK);
  // Collects one 28-byte message, overwrites its type word at offset 8 with SESSION_STARTED and
  // sends it back. This mirrors the shape of our answer.
  std::thread echo([&] {
    std::uint8_t m[28];
    std::size_t have = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const ssize_t got = ::recv(pair.b, m + have, sizeof m - have, 0);
      if (got > 0) have += static_cast<std::size_t>(got);
      if (have == sizeof m) {
        platform::StoreLE32(m + 8, OOVMessages::OOV_MSG_SESSION_STARTED);
        SendAll(pair.b, m, sizeof m);
        have = 0;
      }
    }
  });
  const auto start = Message(OOVMessages::OOV_MSG_START_SESSION, 2, 28);
  std::vector<double> ours, peer;
  std::uint8_t answer[28];
  bool ok = true;
  for (auto _ : state) {
    auto t0 = TClock::now();
    SendAll(server, start.data(), start.size());
    // RecvAll runs before `&& ok`, so a failure never skips later round trips. Once false, ok
    // stays false.
    ok = RecvAll(server, answer, sizeof answer) && ok;
    const auto mine = TClock::now() - t0;
    t0 = TClock::now();
    SendAll(pair.a, start.data(), start.size());
    ok = RecvAll(pair.a, answer, sizeof answer) && ok;
    // The peer's round trip is timed in the same iteration, right after ours, so both face the
    // same machine load.
    peer.push_back(Ns(TClock::now() - t0));
    ours.push_back(Ns(mine));
    state.SetIterationTime(std::chrono::duration<double>(mine).count());
  }
  stop = true;
  tick.join();
  echo.join();
  ::close(server);
  ::close(serverSecond);
  // Checked after the loop, so the threads are joined and sockets closed first.
  if (!ok) state.SkipWithError("a round trip failed");
  state.counters["median_us"] = Median(ours) / 1000;
  state.counters["peer_median_us"] = Median(peer) / 1000;
  state.counters["vs_peer"] = Median(ours) / Median(peer);
}
BENCHMARK(BM_Latency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_IdleReceive(benchmark::State& state) {
  TServerSide side;
  TPlainPair pair;
  if (!side.Ok() || !pair.Ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  ::fcntl(pair.b, F_SETFL, O_NONBLOCK);
  constexpr int kBatch = 1000;
  double oursNs = 0, peerNs = 0;
  std::uint8_t byte;
  for (auto _ : state) {
    auto t0 = TClock::now();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(side.server.ReceiveMessages());
    const auto mine = TClock::now() - t0;
    t0 = TClock::now();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(::recv(pair.b, &byte, 1, 0));
    peerNs += Ns(TClock::now() - t0);
    oursNs += Ns(mine);
    state.SetIterationTime(std::chrono::duration<double>(mine).count());
  }
  // Iterations times 1000 calls, so both counters are per single step.
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["ns_per_step"] = oursNs / calls;
  state.counters["peer_ns_per_recv"] = peerNs / calls;
  state.counters["vs_peer"] = oursNs / peerNs;
}
BENCHMARK(BM_IdleReceive)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
