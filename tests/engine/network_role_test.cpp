// Server and client decoders: two engines of one process find each other on
// 127.0.0.1, play, stop each other and start again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/engine/network_role.h"
#include "engine_fixture.h"
#include "io/oov/oov_messages.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "tests/io/oov_test_support.h"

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
    const int poll = m_nPolls.fetch_add(1) + 1;
    OOVClient::COOVClient* client = m_pRole->Client();
    if (client && m_nClientClosedAtPoll.load() == 0 && !client->MessageSocket().IsOpen() &&
        !client->SecondSocket().IsOpen())
      m_nClientClosedAtPoll.store(poll);
  }
  std::atomic<int> m_nStoppingPolls{0};
  std::atomic<int> m_nPolls{0};
  // The first poll after which the client role had no connection open (0:
  // none yet).
  std::atomic<int> m_nClientClosedAtPoll{0};
  void StopNetworkRole() override {
    // A user's Stop that comes while the session ends on a peer's STOP.
    if (Zarn::CZarn* engine = m_pStopAtRoleEnd.exchange(nullptr)) engine->StopPlaying();
    m_pRole->Stop();
  }
  Zarn::CNetworkRole* m_pRole = nullptr;
  std::atomic<Zarn::CZarn*> m_pStopAtRoleEnd{nullptr};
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

// Two free ports of 127.0.0.1, held for the test: each stays bound (with
// SO_REUSEADDR, not listening) so that neither another program's bind nor a
// connect handed a port by the system can take it, while the decoders and the
// test's own listeners, which set SO_REUSEADDR too, bind it at will.
class TPortPair {
 public:
  TPortPair() : m_Holders{BoundSocket(0, -1), BoundSocket(0, -1)} {}
  ~TPortPair() {
    for (const int fd : m_Holders)
      if (fd >= 0) ::close(fd);
  }
  TPortPair(const TPortPair&) = delete;
  TPortPair& operator=(const TPortPair&) = delete;
  std::array<std::uint16_t, 2> Ports() const { return {PortOf(m_Holders[0]), PortOf(m_Holders[1])}; }

 private:
  std::array<int, 2> m_Holders;
};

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
    m_Ports = m_PortHold.Ports();
    SetUpDecoder(server, true, 40);
    SetUpDecoder(client, false, 40);
  }
  ~NetworkRoleTest() override {
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  // A decoder playing a raw YUV clip of `frames` frames on channel 1.
  void SetUpDecoder(TDecoder& decoder, bool isServer, int frames, bool holdAtEnd = true) {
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
  // The client is pointed at the two ports a listening test peer printed.
  void PointClientAt(oov_test::TPeerProcess& peer) {
    ASSERT_TRUE(peer.Started());
    const auto ports = peer.WaitForLine("PORTS ");
    ASSERT_TRUE(ports);
    int first = 0;
    int second = 0;
    ASSERT_EQ(std::sscanf(ports->c_str(), "%d %d", &first, &second), 2);
    client.owner.m_Config.nServerPort[0] = static_cast<std::uint16_t>(first);
    client.owner.m_Config.nServerPort[1] = static_cast<std::uint16_t>(second);
  }

  std::filesystem::path m_Dir;
  TPortPair m_PortHold;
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

// A client told to stop waits for the next server. A server that goes away
// while that client connects (its ports took the connects, then reset them
// unserved) is not the next one: the client waits once more and plays with
// the server that comes after.
TEST_F(NetworkRoleTest, AClientWaitingForTheNextServerWaitsOnWhenOneGoesBeforeServingIt) {
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected() && Plays(client); }));
  server.role.Server()->Record(2).bConnected.store(true);
  client.role.Client()->Record(2).bConnected.store(true);
  server.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return client.owner.m_nRoleStarts.load() == 2; }));
  // A server on its way out: its ports take the connects and never serve.
  std::array<int, 2> going = {BoundSocket(m_Ports[0], 4), BoundSocket(m_Ports[1], 4)};
  ASSERT_GE(going[0], 0);
  ASSERT_GE(going[1], 0);
  ASSERT_TRUE(WaitFor([&] { return client.role.Connected(); }));
  // Closed with the connects still queued: each is reset.
  for (const int fd : going) ::close(fd);
  ASSERT_TRUE(WaitFor([&] { return client.owner.m_nRoleStarts.load() == 3; }))
      << "the client's session ended for good";
  ASSERT_TRUE(server.engine.StartPlaying());
  EXPECT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
  EXPECT_TRUE(WaitFor([&] { return Plays(server) && Plays(client); }));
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
  SetUpDecoder(client, false, kFrames, false);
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
  SetUpDecoder(client, false, 2000);
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected() && Plays(client); }));
  server.role.Server()->Record(2).bConnected.store(true);
  // The client's records, held by this thread across the repeat.
  OOVClient::COOVClient& records = *client.role.Client();
  records.Record(2).bConnected.store(true);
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
  // A client that reached the old server's ports while they closed has
  // waited for the next server once more.
  EXPECT_TRUE(WaitFor([&] { return client.reader->m_nRuns.load() >= 2 && Plays(server); }))
      << client.reader->m_nRuns.load() << " " << client.engine.IsRunning() << " "
      << client.owner.m_nRoleStarts.load();
  // The repeated session's records start afresh: the STOP's restart flag
  // does not carry into the next session's end.
  EXPECT_FALSE(records.Record(2).bConnected.load());
  EXPECT_FALSE(records.Record(2).bRestart.load());
}

// The user's Stop ends a client's session for good, also when it comes
// while the session ends on the server's STOP, which alone would repeat it.
TEST_F(NetworkRoleTest, AUsersStopDuringAPeersStopEndsTheClientForGood) {
  SetUpDecoder(client, false, 2000);
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected() && Plays(client); }));
  server.role.Server()->Record(2).bConnected.store(true);
  client.role.Client()->Record(2).bConnected.store(true);
  client.owner.m_pStopAtRoleEnd.store(&client.engine);
  server.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
  EXPECT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
  EXPECT_EQ(client.owner.m_pStopAtRoleEnd.load(), nullptr);
  EXPECT_EQ(client.owner.m_nRoleStarts.load(), 1);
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

// ---------------------------------------------------------------------------
// The peer process as the other side of a decoder

// The 28-byte message of the type and record as the wire carries it.
oov_test::TBytes ShortMessage(std::uint32_t type, std::uint32_t index) {
  const auto m = OOVMessages::MakeShortMessage(type, index);
  return oov_test::TBytes(m.begin(), m.end());
}

TEST_F(NetworkRoleTest, PeerProcessReceivesAStopForEachConnectedRecordAtTheServersEnd) {
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  oov_test::TPeerProcess peer({"connect", std::to_string(m_Ports[0]), std::to_string(m_Ports[1])});
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(peer.WaitForLine("READY"));
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected(); }));
  // Records 2 and 3 serve peers; 4 and 5 do not.
  server.role.Server()->Record(2).bConnected.store(true);
  server.role.Server()->Record(3).bConnected.store(true);
  EXPECT_TRUE(peer.Received().empty()) << "the server sent before its session ended";
  server.engine.StopPlaying();
  // The server closes the connection once it said goodbye: everything the
  // peer received came before.
  ASSERT_TRUE(peer.WaitForLine("EOF")) << "the server did not close the peer's connection";
  EXPECT_EQ(oov_test::Hex(peer.Received()),
            oov_test::Hex(oov_test::Join(
                {ShortMessage(OOVMessages::OOV_MSG_STOP, 2), ShortMessage(OOVMessages::OOV_MSG_STOP, 3)})));
  EXPECT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
}

TEST_F(NetworkRoleTest, PeerProcessStartsANewSessionOnAConnectedClientRecord) {
  // The peer plays the server: it listens, and sends START_SESSION for
  // record 2 as soon as the client is connected. The client keeps it in the
  // record's ring until the record is connected.
  oov_test::TPeerProcess peer(
      {"listen", "send:" + oov_test::Hex(ShortMessage(OOVMessages::OOV_MSG_START_SESSION, 2))});
  ASSERT_NO_FATAL_FAILURE(PointClientAt(peer));
  // The record's folders: temporary files go, others stay.
  const std::filesystem::path tm = m_Dir / "tm";
  const std::filesystem::path yu = m_Dir / "yu";
  std::filesystem::create_directories(tm);
  std::filesystem::create_directories(yu);
  for (const auto& file : {tm / "a.tmp", tm / "keep.txt", yu / "b.yuv", yu / "keep.txt"})
    std::fclose(std::fopen(file.c_str(), "wb"));

  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(peer.WaitForLine("SENT 1"));
  ASSERT_TRUE(WaitFor([&] { return client.role.Connected(); }));
  OOVClient::COOVClient& role = *client.role.Client();
  // Received into the record's ring, and kept there while the record is not
  // connected.
  ASSERT_TRUE(WaitFor([&] { return role.MessageCount(2) == 1; }));
  EXPECT_TRUE(std::filesystem::exists(tm / "a.tmp"));
  {
    platform::TLockGuard lock(role.MessageLock());
    role.Record(2).sNames[1] = tm.string();
    role.Record(2).sNames[2] = yu.string();
  }
  role.Record(2).bConnected.store(true);
  // SESSION_STARTED for record 2 on the wire, after the files went.
  const oov_test::TBytes answer = peer.WaitForReceived(28);
  EXPECT_EQ(oov_test::Hex(answer), oov_test::Hex(ShortMessage(OOVMessages::OOV_MSG_SESSION_STARTED, 2)));
  EXPECT_FALSE(std::filesystem::exists(tm / "a.tmp"));
  EXPECT_FALSE(std::filesystem::exists(yu / "b.yuv"));
  EXPECT_TRUE(std::filesystem::exists(tm / "keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(yu / "keep.txt"));
  EXPECT_EQ(role.MessageCount(2), 0);
  EXPECT_TRUE(client.engine.IsRunning());
  // The client's end closes the connection.
  client.engine.StopPlaying();
  EXPECT_TRUE(peer.WaitForLine("EOF"));
}

// ---------------------------------------------------------------------------
// Helper pulses

// Counts the pulses of one process event on a thread of its own that waits
// on it, as a helper process does. A pulse reaches only a thread that waits
// at that moment; this one is between two waits for a few instructions only.
class TPulseCounter {
 public:
  explicit TPulseCounter(platform::TPulseEvent& event) : m_Event(event) {
    m_Thread = std::thread([this] {
      while (!m_bDone.load())
        if (m_Event.Wait(20ms) == platform::WaitResult::Signalled) m_nPulses.fetch_add(1);
    });
  }
  ~TPulseCounter() {
    m_bDone.store(true);
    m_Thread.join();
  }
  TPulseCounter(const TPulseCounter&) = delete;
  TPulseCounter& operator=(const TPulseCounter&) = delete;
  int Count() const { return m_nPulses.load(); }

 private:
  platform::TPulseEvent& m_Event;
  std::atomic<bool> m_bDone{false};
  std::atomic<int> m_nPulses{0};
  std::thread m_Thread;
};

// The process flags of one helper slot.
struct TSlotState {
  const char* name;
  bool active, running, stop, started, startedB;
  bool pulsed;  // the tick resumes the helper
};

constexpr TSlotState kSlotStates[] = {
    {"inactive, not running", false, false, false, false, false, false},
    {"active, not running", true, false, false, false, false, true},
    {"running, told to stop", true, true, true, true, true, true},
    {"running, started, second start pending", true, true, false, true, false, true},
    {"running, both starts done", true, true, false, true, true, false},
    {"running, never started", true, true, false, false, false, false},
};

void SetSlot(OOVRecords::TOovProcessSlot& slot, const TSlotState& state) {
  slot.bRunning.store(state.running);
  slot.bStop.store(state.stop);
  slot.bStarted.store(state.started);
  slot.bStartedB.store(state.startedB);
  slot.bActive.store(state.active);
}

class HelperPulseTest : public NetworkRoleTest {
 protected:
  // Starts the decoder's session with its peers (sockets of the test) and
  // waits until it plays.
  void StartConnected(TDecoder& decoder, bool isServer, bool decoderH264) {
    decoder.owner.m_Config.bDecoderH264 = decoderH264;
    // No component fills the decoder layer: the pacing thread shows nothing.
    decoder.owner.m_Config.nVideoOutDelay = 60000;
    if (!isServer) {
      // Listeners that never accept: the kernel completes the client's
      // connections.
      m_Listeners[0] = BoundSocket(m_Ports[0], 4);
      m_Listeners[1] = BoundSocket(m_Ports[1], 4);
      ASSERT_GE(m_Listeners[0], 0);
      ASSERT_GE(m_Listeners[1], 0);
    }
    // A decoder may play again: its reader's runs tell this session's.
    const int runs = decoder.reader->m_nRuns.load();
    ASSERT_TRUE(decoder.engine.StartPlaying());
    if (isServer) {
      ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
      m_Peers[0] = ConnectTo(m_Ports[0], 1000ms);
      m_Peers[1] = ConnectTo(m_Ports[1], 1000ms);
      ASSERT_GE(m_Peers[0], 0);
      ASSERT_GE(m_Peers[1], 0);
    }
    ASSERT_TRUE(WaitFor([&] { return decoder.role.Connected() && decoder.reader->m_nRuns.load() > runs; }));
    ASSERT_TRUE(WaitFor([&] { return Plays(decoder) && decoder.engine.m_bProcessStarted.load(); }));
  }
  void TearDown() override { CloseTestSockets(); }
  void CloseTestSockets() {
    for (int* fds : {m_Listeners, m_Peers})
      for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
          ::close(fds[i]);
          fds[i] = -1;
        }
  }
  // Waits until `count` polls ran wholly after this call.
  static bool PollsPass(TDecoder& decoder, int count) {
    const int start = decoder.owner.m_nPolls.load();
    return WaitFor([&] { return decoder.owner.m_nPolls.load() >= start + 1 + count; });
  }
  // Puts `state` into helper slot `index` (the other helper slots inactive)
  // and counts the pulses of the process events 2..9 over a few ticks (and
  // until the helper's event had two when it is `resumed`); answers the
  // counts by event.
  static std::map<int, int> PulsesWith(TDecoder& decoder, int index, const TSlotState& state, bool resumed) {
    OOVMaster::COOVMaster& master = decoder.role.Master();
    for (int i = Zarn::CNetworkRole::kFirstPeer; i <= Zarn::CNetworkRole::kLastPeer; ++i)
      master.Slot(i).bActive.store(false);
    SetSlot(master.Slot(index), state);
    std::map<int, int> counts;
    // Ticks that read the slot before it changed are over.
    if (!PollsPass(decoder, 1)) return counts;
    {
      std::vector<std::unique_ptr<TPulseCounter>> counters;
      for (int e = 2; e <= 9; ++e) counters.push_back(std::make_unique<TPulseCounter>(master.Event(e)));
      const bool waiting = WaitFor([&] {
        for (int e = 2; e <= 9; ++e)
          if (master.Event(e).WaiterCount() == 0) return false;
        return true;
      });
      EXPECT_TRUE(waiting);
      // Enough ticks for a pulse of each; a helper that is to be resumed
      // has seen at least two.
      EXPECT_TRUE(PollsPass(decoder, 5));
      if (resumed) {
        EXPECT_TRUE(WaitFor([&] { return counters[index + 4 - 2]->Count() >= 2; }));
      }
      for (int e = 2; e <= 9; ++e) counts[e] = counters[e - 2]->Count();
    }
    return counts;
  }

  int m_Listeners[2] = {-1, -1};
  int m_Peers[2] = {-1, -1};
};

TEST_F(HelperPulseTest, EachTickResumesTheHelpersThatWaitForIt) {
  for (const bool isServer : {true, false}) {
    SCOPED_TRACE(isServer ? "server" : "client");
    TDecoder& decoder = isServer ? server : client;
    StartConnected(decoder, isServer, true);
    if (HasFatalFailure()) return;
    int row = 0;
    for (const TSlotState& state : kSlotStates) {
      // Each state in another helper slot: slot i resumes event i + 4.
      const int index = Zarn::CNetworkRole::kFirstPeer + row++ % 4;
      SCOPED_TRACE(std::string(state.name) + " in slot " + std::to_string(index));
      const std::map<int, int> counts = PulsesWith(decoder, index, state, state.pulsed);
      for (int e = 2; e <= 9; ++e) {
        if (e == index + 4 && state.pulsed)
          EXPECT_GE(counts.at(e), 2) << "event " << e;
        else
          EXPECT_EQ(counts.at(e), 0) << "event " << e;
      }
    }
    decoder.engine.StopPlaying();
    ASSERT_TRUE(WaitFor([&] { return !decoder.engine.IsRunning(); }));
    CloseTestSockets();
  }
}

TEST_F(HelperPulseTest, WithoutTheDecoderLayerNoHelperIsResumed) {
  StartConnected(server, true, false);
  if (HasFatalFailure()) return;
  for (const TSlotState& state : kSlotStates) {
    if (!state.pulsed) continue;
    SCOPED_TRACE(state.name);
    const std::map<int, int> counts = PulsesWith(server, 2, state, false);
    for (int e = 2; e <= 9; ++e) EXPECT_EQ(counts.at(e), 0) << "event " << e;
  }
}

// ---------------------------------------------------------------------------
// The server's records the tick resumes

struct TRecordState {
  const char* name;
  bool connected;
  std::int32_t state;
  bool queued;  // a message waits in the record's ring
  bool pulsed;
};

constexpr TRecordState kRecordStates[] = {
    {"state 1", true, 1, false, true},
    {"state 7", true, 7, false, true},
    {"state 5 with a message", true, 5, true, true},
    {"state 5 without", true, 5, false, false},
    {"state 0", true, 0, false, false},
    {"state 10", true, 10, true, false},
    {"state 1, not connected", false, 1, false, false},
};

TEST_F(HelperPulseTest, TheServersTickResumesTheRecordsWaitingForIt) {
  StartConnected(server, true, false);
  if (HasFatalFailure()) return;
  OOVServer::COOVServer& role = *server.role.Server();
  OOVMaster::COOVMaster& master = server.role.Master();
  int row = 0;
  for (const TRecordState& state : kRecordStates) {
    const int index = Zarn::CNetworkRole::kFirstPeer + row++ % 4;
    SCOPED_TRACE(std::string(state.name) + " in record " + std::to_string(index));
    for (int i = Zarn::CNetworkRole::kFirstPeer; i <= Zarn::CNetworkRole::kLastPeer; ++i) {
      role.Record(i).bConnected.store(false);
      while (role.PopMessage(i)) {
      }
    }
    OOVRecords::TOovServerRecord& record = role.Record(index);
    record.nState.store(state.state);
    if (state.queued) {
      OOVMessages::TOovMessageSlot slot;
      const auto m = OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_SESSION_STARTED, index);
      slot.Assign(m.data(), static_cast<std::uint32_t>(m.size()));
      ASSERT_TRUE(role.PushMessage(index, slot));
    }
    record.bConnected.store(state.connected);
    ASSERT_TRUE(PollsPass(server, 1));
    std::map<int, int> counts;
    {
      std::vector<std::unique_ptr<TPulseCounter>> counters;
      for (int e = 2; e <= 9; ++e) counters.push_back(std::make_unique<TPulseCounter>(master.Event(e)));
      ASSERT_TRUE(WaitFor([&] {
        for (int e = 2; e <= 9; ++e)
          if (master.Event(e).WaiterCount() == 0) return false;
        return true;
      }));
      EXPECT_TRUE(PollsPass(server, 5));
      if (state.pulsed) {
        EXPECT_TRUE(WaitFor([&] { return counters[index - 2]->Count() >= 2; }));
      }
      for (int e = 2; e <= 9; ++e) counts[e] = counters[e - 2]->Count();
    }
    for (int e = 2; e <= 9; ++e) {
      if (e == index && state.pulsed)
        EXPECT_GE(counts.at(e), 2) << "event " << e;
      else
        EXPECT_EQ(counts.at(e), 0) << "event " << e;
    }
  }
  for (int i = Zarn::CNetworkRole::kFirstPeer; i <= Zarn::CNetworkRole::kLastPeer; ++i)
    role.Record(i).bConnected.store(false);
}

// ---------------------------------------------------------------------------
// The peers' connections: the address listened on, a peer that leaves or
// sends no messages, and the goodbye

using TTexts = oov_test::TKeptTexts;

// A connect to address:port that gives up after `limit`; the socket or -1.
int ConnectToAddress(const char* host, std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_aton(host, &address.sin_addr);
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

TEST_F(NetworkRoleTest, TheServerListensOnlyOnTheAddressItIsGiven) {
  struct TCase {
    const char* address;
    bool listens;
  };
  for (const TCase& c : {TCase{"", false}, TCase{"server.example", false}, TCase{"127.0.0.1", true}}) {
    SCOPED_TRACE(std::string("address \"") + c.address + "\"");
    TTexts texts;
    server.owner.m_Config.sIPAddressServer = c.address;
    ASSERT_TRUE(server.engine.StartPlaying());
    if (!c.listens) {
      // The session does not start: nothing listens, on any address.
      ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
      EXPECT_EQ(texts.boxes.Texts(), (std::vector<std::string>{
                                         "Can not start socket for server port=" + std::to_string(m_Ports[0]),
                                         "Can not open OOV Socket for Server..."}));
      EXPECT_EQ(server.reader->m_nRuns.load(), 0);
      for (const std::uint16_t port : m_Ports) {
        const int fd = ConnectToAddress("127.0.0.1", port, 1000ms);
        EXPECT_LT(fd, 0) << "something listens on port " << port;
        if (fd >= 0) ::close(fd);
      }
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
    for (int i = 0; i < 2; ++i) {
      sockaddr_in bound{};
      socklen_t length = sizeof bound;
      ASSERT_EQ(::getsockname(server.role.Server()->ListenSocket(i).Handle(),
                              reinterpret_cast<sockaddr*>(&bound), &length),
                0);
      EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
      // Another address of this machine finds nobody there.
      const int other = ConnectToAddress("127.0.0.2", m_Ports[i], 1000ms);
      EXPECT_LT(other, 0) << "port " << m_Ports[i] << " answers on 127.0.0.2";
      if (other >= 0) ::close(other);
    }
    EXPECT_TRUE(texts.boxes.Texts().empty());
    server.engine.StopPlaying();
    ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
  }
}

TEST_F(HelperPulseTest, AClientsCloseOfEitherPortIsSeenByTheServerWithinATick) {
  for (const int port : {0, 1}) {
    SCOPED_TRACE("port " + std::to_string(port));
    TTexts texts;
    StartConnected(server, true, false);
    if (HasFatalFailure()) return;
    OOVServer::COOVServer& role = *server.role.Server();
    ::close(m_Peers[port]);
    m_Peers[port] = -1;
    ASSERT_TRUE(PollsPass(server, 2));
    EXPECT_FALSE(role.PeerSocket(port).IsOpen()) << "the server's side was left half open";
    EXPECT_TRUE(role.PeerSocket(1 - port).IsOpen());
    EXPECT_EQ(texts.log.Count(port == 0 ? "OOV server: the peer left the message connection"
                                        : "OOV server: the peer left the second connection"),
              1);
    // The session goes on, and the port serves the next peer.
    EXPECT_TRUE(server.engine.IsRunning());
    m_Peers[port] = ConnectTo(m_Ports[port], 1000ms);
    ASSERT_GE(m_Peers[port], 0);
    EXPECT_TRUE(WaitFor([&] { return role.PeerSocket(port).IsOpen(); }));
    server.engine.StopPlaying();
    ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
    CloseTestSockets();
  }
}

TEST_F(HelperPulseTest, AServersCloseOfEitherPortIsSeenByTheClientWithinATick) {
  struct TCase {
    int port;
    bool recordConnected;  // the session then runs again, to wait for the server
  };
  for (const TCase& c : {TCase{0, false}, TCase{1, false}, TCase{1, true}}) {
    SCOPED_TRACE("port " + std::to_string(c.port) + (c.recordConnected ? ", record 2 connected" : ""));
    TTexts texts;
    client.owner.m_nRoleStarts.store(0);
    StartConnected(client, false, false);
    if (HasFatalFailure()) return;
    if (c.recordConnected) client.role.Client()->Record(2).bConnected.store(true);
    // The server's side of the connection: taken from the listener's queue
    // and closed.
    const int accepted[2] = {::accept4(m_Listeners[0], nullptr, nullptr, SOCK_CLOEXEC),
                             ::accept4(m_Listeners[1], nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(accepted[0], 0);
    ASSERT_GE(accepted[1], 0);
    client.owner.m_nClientClosedAtPoll.store(0);
    const int closedAt = client.owner.m_nPolls.load();
    ::close(accepted[c.port]);
    ASSERT_TRUE(WaitFor([&] { return client.owner.m_nClientClosedAtPoll.load() != 0; }));
    EXPECT_LE(client.owner.m_nClientClosedAtPoll.load() - closedAt, 2) << "seen only after more than a tick";
    EXPECT_EQ(texts.log.Count("OOV client: the server left"), 1);
    if (c.recordConnected) {
      // Like a STOP for the record: the session ends and starts again.
      EXPECT_TRUE(WaitFor([&] { return client.owner.m_nRoleStarts.load() == 2; }));
      EXPECT_TRUE(client.engine.IsRunning());
      client.engine.StopPlaying();
    }
    EXPECT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
    EXPECT_EQ(client.owner.m_nRoleStarts.load(), c.recordConnected ? 2 : 1);
    // Both of the client's connections were closed: the server's side of the
    // other reads its end.
    char byte;
    pollfd p{accepted[1 - c.port], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(::recv(accepted[1 - c.port], &byte, 1, MSG_DONTWAIT), 0);
    ::close(accepted[1 - c.port]);
    CloseTestSockets();
  }
}

TEST_F(NetworkRoleTest, StoppingTheClientLeavesTheServerServingTheNextOne) {
  TTexts texts;
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected() && Plays(client); }));
  OOVServer::COOVServer& role = *server.role.Server();
  client.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
  // Both of the server's sides closed, none half open; its session goes on.
  EXPECT_TRUE(WaitFor([&] { return !role.PeerSocket(0).IsOpen() && !role.PeerSocket(1).IsOpen(); }));
  EXPECT_TRUE(server.engine.IsRunning());
  EXPECT_EQ(texts.log.Count("OOV server: the peer left the message connection"), 1);
  EXPECT_EQ(texts.log.Count("OOV server: the peer left the second connection"), 1);
  // The client's next session is served.
  ASSERT_TRUE(client.engine.StartPlaying());
  EXPECT_TRUE(WaitFor([&] { return client.role.Connected() && role.PeerSocket(0).IsOpen(); }));
  client.role.Client()->Record(2).bConnected.store(true);
  SendToClient(server, OOVMessages::OOV_MSG_START_SESSION, 2);
  EXPECT_TRUE(WaitFor([&] { return role.MessageCount(2) == 1; })) << "the next client is not served";
}

// A thread that sends a megabyte of bytes that form no message to the
// socket until it is sent or the socket is closed.
std::thread SendGarbage(int socket) {
  return std::thread([socket] {
    std::vector<std::uint8_t> garbage(1 << 20);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 31 + 5);
    std::size_t sent = 0;
    while (sent < garbage.size()) {
      pollfd p{socket, POLLOUT, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      const ssize_t n = ::send(socket, garbage.data() + sent, garbage.size() - sent, MSG_NOSIGNAL);
      if (n <= 0 && errno != EAGAIN) break;
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  });
}

TEST_F(NetworkRoleTest, AFirstConnectionSendingGarbageIsClosedAndTheRealClientServed) {
  TTexts texts;
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  const int junk = ConnectTo(m_Ports[0], 1000ms);
  ASSERT_GE(junk, 0);
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->PeerSocket(0).IsOpen(); }));
  // The garbage goes while the real client connects behind it.
  std::thread sender = SendGarbage(junk);
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
  sender.join();
  // The garbage's connection was closed, and the client's took its place.
  pollfd p{junk, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the connection sending garbage is still served";
  client.role.Client()->Record(2).bConnected.store(true);
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->PeerSocket(0).IsOpen(); }));
  SendToClient(server, OOVMessages::OOV_MSG_START_SESSION, 2);
  EXPECT_TRUE(WaitFor([&] { return server.role.Server()->MessageCount(2) == 1; }));
  EXPECT_EQ(texts.log.Count("OOV server: the peer sent "), 1);
  EXPECT_TRUE(texts.boxes.Texts().empty());
  ::close(junk);
}

// The second port gets the message port's bound: a peer that took it first
// and sends bytes that form no message is closed, logged once, and the real
// client's second connection, waiting behind it, is served; the client plays.
TEST_F(NetworkRoleTest, AJunkPeerOnTheSecondPortIsClosedAtTheBoundAndTheRealClientPlays) {
  TTexts texts;
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  const int junk = ConnectTo(m_Ports[1], 1000ms);
  ASSERT_GE(junk, 0);
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->PeerSocket(1).IsOpen(); }));
  std::thread sender = SendGarbage(junk);
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected() && client.role.Connected(); }));
  sender.join();
  pollfd p{junk, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the junk peer still holds the second port";
  ASSERT_TRUE(WaitFor([&] { return server.role.Server()->PeerSocket(1).IsOpen(); }))
      << "the client's second connection was not served";
  EXPECT_EQ(texts.log.Count("OOV server: the peer sent "), 1);
  EXPECT_TRUE(WaitFor([&] { return Plays(client) && Plays(server); }));
  EXPECT_TRUE(client.engine.IsRunning());
  // The second connection served is the client's: its end is the client's.
  client.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
  EXPECT_TRUE(
      WaitFor([&] { return texts.log.Count("OOV server: the peer left the second connection") == 1; }));
  EXPECT_TRUE(texts.boxes.Texts().empty());
  ::close(junk);
}

// A server whose next session has another second port (the message port
// the same) listens on the new one and no longer on the old.
TEST_F(NetworkRoleTest, AServerSessionWhoseSecondPortAloneChangedListensOnTheNewOne) {
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(
      WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) == m_Ports[1]; }));
  server.engine.StopPlaying();
  ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));

  const TPortPair other;
  const std::uint16_t moved = other.Ports()[1];
  server.owner.m_Config.nServerPort[1] = moved;
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(0) != 0; }));
  EXPECT_EQ(server.role.Server()->ListenPort(0), m_Ports[0]);
  EXPECT_EQ(server.role.Server()->ListenPort(1), moved);
  const int onOld = ConnectTo(m_Ports[1], 1000ms);
  EXPECT_EQ(onOld, -1) << "the old second port still listens";
  if (onOld >= 0) ::close(onOld);
  const int first = ConnectTo(m_Ports[0], 1000ms);
  const int second = ConnectTo(moved, 1000ms);
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  EXPECT_TRUE(WaitFor([&] { return server.role.Connected() && Plays(server); }));
  if (first >= 0) ::close(first);
  if (second >= 0) ::close(second);
}

TEST_F(NetworkRoleTest, TheServerReadsThePeersAnswerToItsStopBeforeClosing) {
  TTexts texts;
  ASSERT_TRUE(server.engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return server.role.Server() && server.role.Server()->ListenPort(1) != 0; }));
  // The peer answers once it has read the STOP.
  oov_test::TPeerProcess peer(
      {"connect", std::to_string(m_Ports[0]), std::to_string(m_Ports[1]), "await:28",
       "send:" + oov_test::Hex(ShortMessage(OOVMessages::OOV_MSG_SESSION_STARTED, 2))});
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(peer.WaitForLine("READY"));
  ASSERT_TRUE(WaitFor([&] { return server.role.Connected(); }));
  OOVServer::COOVServer& role = *server.role.Server();
  role.Record(2).bConnected.store(true);
  server.engine.StopPlaying();
  ASSERT_TRUE(peer.WaitForLine("SENT 1"));
  ASSERT_TRUE(peer.WaitForLine("EOF"));
  ASSERT_TRUE(WaitFor([&] { return !server.engine.IsRunning(); }));
  // The answer was read, and queued, before the sockets closed.
  OOVMessages::TOovMessageSlot answer;
  ASSERT_TRUE(role.PeekMessage(2, answer)) << "the peer's last message was never read";
  EXPECT_EQ(answer.Type(), OOVMessages::OOV_MSG_SESSION_STARTED);
}

// The client's end, mirrored: a server whose message crosses the client's
// end (sent once it read the client's end of the stream) has it read and
// queued before the client's sockets close.
TEST_F(NetworkRoleTest, TheClientReadsTheServersLastMessageBeforeClosing) {
  oov_test::TPeerProcess peer({"listen", "await:1000000",
                               "send:" + oov_test::Hex(ShortMessage(OOVMessages::OOV_MSG_START_SESSION, 2))});
  ASSERT_NO_FATAL_FAILURE(PointClientAt(peer));
  ASSERT_TRUE(client.engine.StartPlaying());
  ASSERT_TRUE(peer.WaitForLine("READY"));
  ASSERT_TRUE(WaitFor([&] { return client.role.Connected(); }));
  OOVClient::COOVClient& role = *client.role.Client();
  client.engine.StopPlaying();
  // The peer read the client's end (not a reset), then sent.
  ASSERT_TRUE(peer.WaitForLine("EOF"));
  ASSERT_TRUE(peer.WaitForLine("SENT 1"));
  ASSERT_TRUE(WaitFor([&] { return !client.engine.IsRunning(); }));
  EXPECT_EQ(role.MessageCount(2), 1) << "the server's last message was never read";
}

// The decoders' ports: the set-up's, unless the environment names two
// others; a value that is not two ports is not taken (and said so).
TEST(SessionPorts, TheEnvironmentNamesOtherPortsOnlyAsTwoValidOnes) {
  struct Case {
    const char* value;  // nullptr: not set
    std::uint16_t message, second;
    bool bSaid;  // the log says the value is not taken
  } cases[] = {
      {nullptr, 50021, 50020, false},
      {"41000,41001", 41000, 41001, false},
      {"1,65535", 1, 65535, false},
      {"", 50021, 50020, true},
      {"41000", 50021, 50020, true},
      {"41000,", 50021, 50020, true},
      {",41001", 50021, 50020, true},
      {"0,41001", 50021, 50020, true},
      {"41000,65536", 50021, 50020, true},
      {"41000,x", 50021, 50020, true},
      {"41000 ,41001", 50021, 50020, true},
      {"-1,41001", 50021, 50020, true},
      {"41000,41001,41002", 50021, 50020, true},
  };
  platform::TRecordingLogSink log;
  platform::ILogSink* previous = platform::SetLogSink(&log);
  const Zarn::TSessionConfig config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    if (c.value)
      setenv("TOVRIN_DECODER_PORTS", c.value, 1);
    else
      unsetenv("TOVRIN_DECODER_PORTS");
    platform::ClearLogRepeats();
    log.Clear();
    std::uint16_t ports[2] = {};
    Zarn::SessionPorts(config, ports);
    EXPECT_EQ(ports[0], c.message);
    EXPECT_EQ(ports[1], c.second);
    EXPECT_EQ(log.Count("TOVRIN_DECODER_PORTS is not two ports"), c.bSaid ? 1 : 0);
  }
  unsetenv("TOVRIN_DECODER_PORTS");
  platform::SetLogSink(previous);
}

}  // namespace
}  // namespace engine_test
