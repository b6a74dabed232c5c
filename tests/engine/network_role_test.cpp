// Server and client decoders: two engines of one process find each other on
// 127.0.0.1, play, stop each other and start again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>

#include "document/engine/network_role.h"
#include "engine_fixture.h"
#include "io/oov/oov_messages.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;

class TRoleOwner : public TTestOwner {
 public:
  bool StartNetworkRole(const Zarn::TSessionConfig& config) override {
    m_nRoleStarts.fetch_add(1);
    return m_pRole->Start(config);
  }
  void PollNetworkRole(bool stopping) override {
    m_pRole->Poll(stopping);
    if (stopping) m_nStoppingPolls.fetch_add(1);
  }
  std::atomic<int> m_nStoppingPolls{0};
  void StopNetworkRole() override { m_pRole->Stop(); }
  Zarn::CNetworkRole* m_pRole = nullptr;
  std::atomic<int> m_nRoleStarts{0};
};

// One decoder: its owner, engine, role and a raw YUV channel.
struct TDecoder {
  TDecoder() { owner.m_pRole = &role; }
  ~TDecoder() {
    engine.StopPlaying();
    if (!WaitFor([&] { return !engine.IsRunning(); }, 10s)) {
      ADD_FAILURE() << "a decoder's session did not end within 10 s of its stop";
      if (reader) reader->ForceStop();
    }
    engine.Shutdown();
  }
  TRoleOwner owner;
  Zarn::CZarn engine{&owner, &owner.m_Ports};
  Zarn::CNetworkRole role{&engine};
  std::unique_ptr<TFileReader> reader;
};

// The number of open descriptors of this process.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A TCP socket bound to 127.0.0.1 on a free port, listening with `backlog`
// (negative: bound, not listening).
int BoundSocket(std::uint16_t port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog >= 0 && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Two free ports of 127.0.0.1 (listeners may bind them again at once).
std::array<std::uint16_t, 2> FreePortPair() {
  const int a = BoundSocket(0, -1);
  const int b = BoundSocket(0, -1);
  const std::array<std::uint16_t, 2> ports = {PortOf(a), PortOf(b)};
  ::close(a);
  ::close(b);
  return ports;
}

// A connect to 127.0.0.1:port that gives up after `limit`; the socket or -1.
int ConnectTo(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (errno == EINPROGRESS && ::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
    return fd;
  ::close(fd);
  return -1;
}

class NetworkRoleTest : public ::testing::Test {
 protected:
  NetworkRoleTest() {
    static std::atomic<int> counter{0};
    m_Dir = std::filesystem::temp_directory_path() /
            ("tovrin-decoders-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(m_Dir);
    m_Ports = FreePortPair();
    Setup(server, true, 40);
    Setup(client, false, 40);
  }
  ~NetworkRoleTest() override {
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  // A decoder playing a raw YUV clip of `frames` frames on channel 1.
  void Setup(TDecoder& decoder, bool isServer, int frames, bool holdAtEnd = true) {
    const std::filesystem::path path = m_Dir / (std::string(isServer ? "server" : "client") + ".yuv");
    WriteRawYuv(path, frames);
    Zarn::TSessionConfig& config = decoder.owner.m_Config;
    for (int ch = 0; ch < 4; ++ch) config.source[ch] = ZarnTypes::TMediaSource{};
    config.source[0] = YuvSource(path);
    config.bSocketServClient = true;
    config.bClientProcess[0] = true;
    config.bIsServerDecoder = isServer;
    config.bIsClientDecoder = !isServer;
    config.sIPAddressServer = "127.0.0.1";
    config.nServerPort[0] = m_Ports[0];
    config.nServerPort[1] = m_Ports[1];
    // By default the source stays open after its last frame, like a live
    // one, so that a session lasts until it is stopped.
    decoder.reader = std::make_unique<TFileReader>(path, false, holdAtEnd);
    decoder.owner.m_pReader[0] = decoder.reader.get();
  }
  static bool Plays(TDecoder& decoder) { return decoder.reader->m_nDelivered.load() > 0; }

  std::filesystem::path m_Dir;
  std::array<std::uint16_t, 2> m_Ports{};
  TDecoder server;
  TDecoder client;
};

TEST_F(NetworkRoleTest, ClientRetriesUntilTheServerListensThenBothPlay) {
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return client.role.ConnectRounds() >= 3; }));
  EXPECT_FALSE(client.role.Connected());
  EXPECT_EQ(client.reader->m_nRuns.load(), 0) << "the client played before its server was there";
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
  EXPECT_TRUE(WaitFor([&] { return Plays(server) && Plays(client); }));
  EXPECT_TRUE(WaitFor([&] { return !server.owner.ShownFrames(0).empty(); }));
}

TEST_F(NetworkRoleTest, ServerWaitsForBothPortsThenPlays) {
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  // A peer on the message port only: the server keeps waiting for the
  // second port.
  const int first = ConnectTo(m_Ports[0], 1000ms);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->PeerSocket(0).IsOpen(); }));
  EXPECT_FALSE(server.role.Connected());
  EXPECT_EQ(server.reader->m_nRuns.load(), 0) << "the server played with one port served";
  const int second = ConnectTo(m_Ports[1], 1000ms);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(WaitFor([&] { return Plays(server) && !server.owner.ShownFrames(0).empty(); }));
  EXPECT_TRUE(server.role.Connected());
  ::close(first);
  ::close(second);
}

// Stop while the client is in its connect rounds, or while the server waits
// for its peers: the session ends and every socket it opened is closed.
TEST_F(NetworkRoleTest, StopWhileWaitingForThePeerClosesEverySocket) {
  for (const bool isServer : {false, true}) {
    SCOPED_TRACE(isServer ? "server" : "client");
    TDecoder& decoder = isServer ? server : client;
    // The client finds a listener on its message port only, so that one of
    // its sockets is connected when the stop comes.
    const int half = isServer ? -1 : BoundSocket(m_Ports[0], 4);
    if (!isServer) {
      ASSERT_GE(half, 0);
    }
    const int before = OpenDescriptors();
    ASSERT_TRUE(decoder.engine.StartPlaying());
    if (isServer) {
      ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
    } else {
      ASSERT_TRUE(WaitFor([&] { return client.role.ConnectRounds() >= 2; }));
    }
    decoder.engine.StopPlaying();
    ASSERT_TRUE(WaitFor([&] { return !decoder.engine.IsRunning(); }));
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(decoder.reader->m_nRuns.load(), 0);
    if (half >= 0) ::close(half);
  }
}

TEST_F(NetworkRoleTest, ServerWithAFullBacklogDoesNotHoldTheClientsStop) {
  // A listener that never accepts, its backlog filled until a connect no
  // longer completes.
  const int listener = BoundSocket(m_Ports[0], 0);
  ASSERT_GE(listener, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 16; ++i) {
    const int fd = ConnectTo(m_Ports[0], 200ms);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  ASSERT_FALSE(fillers.empty());
  ASSERT_LT(fillers.size(), 16u) << "the backlog never filled";
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return client.role.ConnectRounds() >= 1; }));
  client.engine.StopPlaying();
  EXPECT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }, 5s));
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(NetworkRoleTest, StopOnAConnectedClientDoesNotReadItsClipToTheEnd) {
  constexpr int kFrames = 2000;
  Setup(client, false, kFrames, false);
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return Plays(client); }));
  const int atStop = client.reader->m_nDelivered.load();
  client.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
  ASSERT_LT(atStop, kFrames);
  EXPECT_LT(client.reader->m_nDelivered.load(), kFrames);
}

TEST_F(NetworkRoleTest, ServerSendsStopToEachConnectedPeerRecordAtTheEnd) {
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  const int message = ConnectTo(m_Ports[0], 1000ms);
  const int second = ConnectTo(m_Ports[1], 1000ms);
  ASSERT_GE(message, 0);
  ASSERT_GE(second, 0);
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected(); }));
  server.role.Server()->Record(2).bConnected.store(true);
  server.role.Server()->Record(3).bConnected.store(true);
  server.engine.StopPlaying();
  // Two STOP messages, then the end of the stream.
  std::vector<std::uint8_t> received;
  for (;;) {
    pollfd p{message, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the server neither sent nor closed";
    std::uint8_t buffer[256];
    const ssize_t n = ::recv(message, buffer, sizeof buffer, 0);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    received.insert(received.end(), buffer, buffer + n);
  }
  std::vector<std::uint8_t> expected;
  for (std::uint32_t index : {2u, 3u}) {
    for (std::uint32_t word : {0xCCCCCCCCu, 28u, 10u, index, 0u, 0u, 0u})
      for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
  }
  EXPECT_EQ(received, expected);
  ::close(message);
  ::close(second);
}

TEST_F(NetworkRoleTest, ClientToldToStopStartsAgainAndPlaysWithTheNextServerSession) {
  Setup(client, false, 2000);
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected() && Plays(client); }));
  server.role.Server()->Record(2).bConnected.store(true);
  client.role.Client()->Record(2).bConnected.store(true);
  server.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
  // The client's session ended on the STOP and started again: it connects
  // anew.
  ASSERT_TRUE(WaitFor([&] { return client.owner.m_nRoleStarts.load() == 2; }));
  EXPECT_TRUE(client.engine.IsRunning());
  const int before = client.reader->m_nRuns.load();
  EXPECT_EQ(before, 1);
  ASSERT_TRUE(server.engine.StartPlaying());
  EXPECT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
  EXPECT_TRUE(WaitFor([&] { return client.reader->m_nRuns.load() == 2 && Plays(server); }))
      << client.reader->m_nRuns.load() << " " << client.engine.IsRunning() << " "
      << client.owner.m_nRoleStarts.load();
}

// Sends a 28-byte message of the type to the client from the server's
// message socket.
void SendToClient(TDecoder& server, std::uint32_t type, std::uint32_t index) {
  OOVServer::COOVServer& role = *server.role.Server();
  const auto message = OOVMessages::MakeShortMessage(type, index);
  platform::TLockGuard lock(role.SendLock());
  ASSERT_EQ(role.PeerSocket(0).Send(message.data(), static_cast<int>(message.size())), 28);
}

class ConnectedDecodersTest : public NetworkRoleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.engine.StartPlaying());
    ASSERT_TRUE(client.engine.StartPlaying());
    ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
    // Both sessions are past their start steps (which reset the job counts).
    ASSERT_TRUE(WaitFor([&] { return Plays(server) && Plays(client); }));
  }
};

TEST_F(ConnectedDecodersTest, MessagesForRecordsNotConnectedAreNeverHandled) {
  // Records 2 and 3 each have a folder with a temporary file; only record 2
  // is connected.
  OOVClient::COOVClient& role = *client.role.Client();
  std::filesystem::path files[2];
  for (int index : {2, 3}) {
    const std::filesystem::path folder = m_Dir / ("record" + std::to_string(index));
    std::filesystem::create_directories(folder);
    files[index - 2] = folder / "a.tmp";
    std::fclose(std::fopen(files[index - 2].c_str(), "wb"));
    platform::TLockGuard lock(role.MessageLock());
    role.Record(index).sNames[1] = folder.string();
  }
  role.Record(2).bConnected.store(true);
  SendToClient(server, OOVMessages::OOV_MSG_START_SESSION, 3);
  SendToClient(server, OOVMessages::OOV_MSG_START_SESSION, 2);
  // Record 2's answer comes back after record 3's message was received.
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->MessageCount(2) == 1; }));
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_TRUE(std::filesystem::exists(files[1]));
  EXPECT_EQ(role.MessageCount(3), 1);
  EXPECT_EQ(server.role.Server()->MessageCount(3), 0);
}

TEST_F(ConnectedDecodersTest, StartSessionDeletesTheRecordsTemporaryFilesAndAnswers) {
  const std::filesystem::path first = m_Dir / "tm";
  const std::filesystem::path second = m_Dir / "yu";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  for (const auto& file : {first / "a.tmp", first / "keep.txt", second / "b.yuv", second / "keep.txt"})
    std::fclose(std::fopen(file.c_str(), "wb"));
  OOVClient::COOVClient& role = *client.role.Client();
  {
    // The tick thread reads the folders under this lock's hand-over.
    platform::TLockGuard lock(role.MessageLock());
    role.Record(2).sNames[1] = first.string();
    role.Record(2).sNames[2] = second.string();
  }
  role.Record(2).bConnected.store(true);
  SendToClient(server, OOVMessages::OOV_MSG_START_SESSION, 2);
  // SESSION_STARTED comes back to the server's ring of record 2.
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->MessageCount(2) == 1; }));
  OOVMessages::TOovMessageSlot answer;
  ASSERT_TRUE(server.role.Server()->PeekMessage(2, answer));
  EXPECT_EQ(answer.Type(), OOVMessages::OOV_MSG_SESSION_STARTED);
  EXPECT_FALSE(std::filesystem::exists(first / "a.tmp"));
  EXPECT_FALSE(std::filesystem::exists(second / "b.yuv"));
  EXPECT_TRUE(std::filesystem::exists(first / "keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(second / "keep.txt"));
  EXPECT_TRUE(client.engine.IsRunning());
}

TEST_F(ConnectedDecodersTest, OutstandingJobsHoldBothSessionsEndsUntilReleased) {
  server.engine.m_nServerJobCount.store(1);
  client.engine.m_nClientJobCount.store(1);
  server.engine.StopPlaying();
  client.engine.StopPlaying();
  // Two ticks of each side have seen the stop: each passed its end check
  // once with its job outstanding.
  ASSERT_TRUE(WaitFor([&] {
    return server.owner.m_nStoppingPolls.load() >= 2 && client.owner.m_nStoppingPolls.load() >= 2;
  }));
  EXPECT_TRUE(server.engine.IsRunning());
  EXPECT_TRUE(client.engine.IsRunning());
  server.engine.m_nServerJobCount.store(0);
  client.engine.m_nClientJobCount.store(0);
  EXPECT_TRUE(WaitFor([&] { return !server.engine.IsRunning() && !client.engine.IsRunning(); }));
}

}  // namespace
}  // namespace engine_test
