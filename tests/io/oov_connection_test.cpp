// The OOV connections below the roles' messages: the time left of a bounded
// wait, a server's ports shown only once they listen, a send that cannot
// finish, a reconnect after a half-received message, the refusal of a peer
// that sends no messages, and the watch over the second connection.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/oov/oov_client.h"
#include "io/oov/oov_connection.h"
#include "io/oov/oov_server.h"
#include "oov_test_support.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

using namespace oov_test;
using OOVMessages::COOVMessageReader;

// A plain TCP socket of the test.
class TRawSocket {
 public:
  TRawSocket() = default;
  explicit TRawSocket(int fd) : m_fd(fd) {}
  ~TRawSocket() { Close(); }
  TRawSocket(const TRawSocket&) = delete;
  TRawSocket& operator=(const TRawSocket&) = delete;
  TRawSocket(TRawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  int Fd() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // A connection to 127.0.0.1:port (blocking).
  static TRawSocket ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return TRawSocket();
    }
    return TRawSocket(fd);
  }
  // A listener on a free port of 127.0.0.1.
  static TRawSocket Listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return TRawSocket();
    }
    return TRawSocket(fd);
  }
  std::uint16_t Port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  TRawSocket Accept() const {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kWaitBound.count())) != 1) return TRawSocket();
    return TRawSocket(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  bool SendAll(const TBytes& bytes) const {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the end of the stream (true) or until the bound passed, a
  // reset or an error (false).
  bool ReadsToEnd(std::chrono::milliseconds bound = kWaitBound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::uint8_t buffer[4096];
    for (;;) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, OOVSocket::MillisecondsLeft(deadline)) != 1) return false;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }

 private:
  int m_fd = -1;
};

class OovConnectionTest : public oov_test::TQuietPeersTest {};

// A bounded wait that asks for 0 ms before its deadline passed would poll
// once without waiting and end early: a time-out reported too soon.
TEST(OovWaitTest, MillisecondsLeftIsZeroOnlyOnceTheDeadlinePassed) {
  int early = 0;
  for (int i = 0; i < 200; ++i) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(300 + 3 * i);
    const int left = OOVSocket::MillisecondsLeft(deadline);
    const auto after = std::chrono::steady_clock::now();
    if (left == 0 && after < deadline) ++early;
    EXPECT_LE(left, 1);
  }
  EXPECT_EQ(early, 0) << "0 ms left was answered before the deadline";
  EXPECT_EQ(OOVSocket::MillisecondsLeft(std::chrono::steady_clock::now() - std::chrono::seconds(1)), 0);
  EXPECT_EQ(OOVSocket::MillisecondsLeft(std::chrono::steady_clock::now() + std::chrono::hours(24)), 1000000);
}

// A port the server shows is already listening: a peer that connects as
// soon as the second port shows is never refused (the port is shown from
// the socket's listen on, not from its bind). A watcher connects at the
// first sight of the port while the server starts, round after round.
TEST_F(OovConnectionTest, APortTheServerShowsIsAlreadyListening) {
  constexpr int kRounds = 2000;
  OOVServer::COOVServer server(0, 0);
  std::atomic<int> started{0};  // the round whose listening has begun
  std::atomic<int> looked{0};   // the last round the watcher connected in
  std::atomic<bool> done{false};
  int refused = 0;  // the watcher's, read after the join
  int missed = 0;
  std::thread watcher([&] {
    for (int round = 1; round <= kRounds && !done.load(); ++round) {
      while (started.load() < round && !done.load()) {
      }
      const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
      std::uint16_t port = 0;
      while ((port = server.ListenPort(1)) == 0 && std::chrono::steady_clock::now() < deadline) {
      }
      if (port == 0) {
        ++missed;
      } else if (TRawSocket::ConnectTo(port).Fd() < 0) {
        ++refused;
      }
      looked.store(round);
    }
  });
  for (int round = 1; round <= kRounds; ++round) {
    started.store(round);
    if (!server.StartListening("127.0.0.1")) {
      ADD_FAILURE() << "round " << round << ": the server did not listen";
      break;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (looked.load() < round && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    server.CloseSockets();
    if (looked.load() < round) {
      ADD_FAILURE() << "round " << round << ": the watcher did not connect";
      break;
    }
  }
  done.store(true);
  watcher.join();
  EXPECT_EQ(refused, 0) << "of " << kRounds << " peers that connected at the first sight of the port";
  EXPECT_EQ(missed, 0);
}

// A message that cannot go out whole leaves the connection without its
// framing: it is shut down, so that neither side reads on in the middle of
// a message.
TEST_F(OovConnectionTest, ASendThatCannotFinishShutsTheConnectionDown) {
  const TRawSocket listener = TRawSocket::Listen();
  ASSERT_GE(listener.Fd(), 0);
  OOVSocketClient::COOVSocketClient socket;
  ASSERT_TRUE(socket.Socket());
  const int small = 4096;
  ASSERT_EQ(::setsockopt(socket.Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_TRUE(socket.ConnectToHost("127.0.0.1", listener.Port()));
  const TRawSocket peer = listener.Accept();  // never reads until the end
  ASSERT_GE(peer.Fd(), 0);
  ASSERT_EQ(::setsockopt(peer.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  const auto message = OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_STOP, 2);
  int sent = 0;
  bool failed = false;
  for (; sent < 100000 && !failed; ++sent)
    failed = !OOVConnection::SendWhole(socket, message.data(), message.size(), "server",
                                       std::chrono::milliseconds(20));
  ASSERT_TRUE(failed) << "the buffers never filled";
  EXPECT_EQ(m_log.Count("OOV server: a message could not be sent"), 1);
  // This side reads the end at once; the peer, after what did go out.
  std::uint8_t byte;
  EXPECT_EQ(::recv(socket.Handle(), &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_TRUE(peer.ReadsToEnd()) << "the peer's connection was left open";
}

// A client whose message socket closed in the middle of a message connects
// anew: the new connection's stream starts with its own first byte.
TEST_F(OovConnectionTest, AReconnectedClientReadsTheNewStreamFromItsStart) {
  TRawSocket listeners[2] = {TRawSocket::Listen(), TRawSocket::Listen()};
  ASSERT_GE(listeners[0].Fd(), 0);
  ASSERT_GE(listeners[1].Fd(), 0);
  TFakeOwner owner;
  OOVClient::COOVClient client(&owner, listeners[0].Port(), listeners[1].Port());
  ASSERT_TRUE(client.ConnectSockets("127.0.0.1"));
  TRawSocket first = listeners[0].Accept();
  const TRawSocket second = listeners[1].Accept();
  ASSERT_GE(first.Fd(), 0);
  const TBytes m = Message(OOVMessages::OOV_MSG_CONSUME, 2, 40);
  ASSERT_TRUE(first.SendAll(TBytes(m.begin(), m.begin() + 14)));
  ASSERT_TRUE(PollUntil([&] { return client.KeptBytes() == 14; }, [&] { client.ReceiveMessages(); }));
  // The message socket goes while its message is half read.
  client.MessageSocket().Close();
  ASSERT_TRUE(client.ConnectSockets("127.0.0.1"));
  const TRawSocket again = listeners[0].Accept();
  ASSERT_GE(again.Fd(), 0);
  const TBytes next = Message(OOVMessages::OOV_MSG_CONSUME, 3, 60);
  ASSERT_TRUE(again.SendAll(next));
  ASSERT_TRUE(PollUntil([&] { return client.MessageCount(3) == 1; }, [&] { client.ReceiveMessages(); }));
  OOVMessages::TOovMessageSlot slot;
  ASSERT_TRUE(client.PeekMessage(3, slot));
  EXPECT_EQ(TBytes(slot.bytes.begin(), slot.bytes.begin() + 60), next);
  EXPECT_EQ(client.KeptBytes(), 0u);
  EXPECT_EQ(client.MessageCount(2), 0);
}

// The server's side of the same: a message peer accepted again after its
// connection went mid-message starts a new stream (the second port's
// accept does not stand for it).
TEST_F(OovConnectionTest, AServerReadsTheStreamOfAPeerAcceptedAgainFromItsStart) {
  OOVServer::COOVServer server(0, 0);
  ASSERT_TRUE(server.StartListening("127.0.0.1"));
  const TRawSocket first = TRawSocket::ConnectTo(server.ListenPort(0));
  const TRawSocket second = TRawSocket::ConnectTo(server.ListenPort(1));
  ASSERT_GE(first.Fd(), 0);
  ASSERT_GE(second.Fd(), 0);
  ASSERT_TRUE(PollUntil([&] { return server.PeerSocket(0).IsOpen() && server.PeerSocket(1).IsOpen(); },
                        [&] { server.AcceptPeers(); }));
  const TBytes m = Message(OOVMessages::OOV_MSG_CONSUME, 2, 40);
  ASSERT_TRUE(first.SendAll(TBytes(m.begin(), m.begin() + 14)));
  ASSERT_TRUE(PollUntil([&] { return server.KeptBytes() == 14; }, [&] { server.ReceiveMessages(); }));
  // The message connection goes while its message is half read.
  server.PeerSocket(0).Close();
  const TRawSocket again = TRawSocket::ConnectTo(server.ListenPort(0));
  ASSERT_GE(again.Fd(), 0);
  ASSERT_TRUE(PollUntil([&] { return server.PeerSocket(0).IsOpen(); }, [&] { server.AcceptPeers(); }));
  const TBytes next = Message(OOVMessages::OOV_MSG_CONSUME, 3, 60);
  ASSERT_TRUE(again.SendAll(next));
  ASSERT_TRUE(PollUntil([&] { return server.MessageCount(3) == 1; }, [&] { server.ReceiveMessages(); }));
  OOVMessages::TOovMessageSlot slot;
  ASSERT_TRUE(server.PeekMessage(3, slot));
  EXPECT_EQ(TBytes(slot.bytes.begin(), slot.bytes.begin() + 60), next);
  EXPECT_EQ(server.KeptBytes(), 0u);
  EXPECT_EQ(server.MessageCount(2), 0);
}

// ---------------------------------------------------------------------------
// Bytes that form no message

struct TJunkCase {
  const char* name;
  TBytes stream;  // what the peer sends before a good message
  bool refused;   // the reader refuses the stream
};

TBytes Zeros(std::size_t n) { return TBytes(n, 0); }

TBytes BadProcIds(int count) {
  TBytes out;
  for (int i = 0; i < count; ++i) {
    const TBytes m = Message(OOVMessages::OOV_MSG_CONSUME, 64 + static_cast<std::uint32_t>(i));
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

std::vector<TJunkCase> JunkCases() {
  const std::size_t allowance = COOVMessageReader::kResyncAllowance;
  return {
      {"garbage up to the allowance", Zeros(allowance), false},
      {"garbage one byte past it", Zeros(allowance + 1), true},
      {"messages for no record up to the allowance", BadProcIds(static_cast<int>(allowance / 28)), false},
      {"messages for no record past it", BadProcIds(static_cast<int>(allowance / 28) + 1), true},
      {"garbage between good messages, each time within it",
       Join({Zeros(allowance), Message(OOVMessages::OOV_MSG_CONSUME, 2), Zeros(allowance)}), false},
  };
}

TEST(OovMessageReaderTest, RefusesAStreamOnlyPastTheResynchronisationAllowanceWhereverItIsCut) {
  const TBytes good = Message(OOVMessages::OOV_MSG_CONSUME, 5, 32);
  for (const TJunkCase& c : JunkCases()) {
    SCOPED_TRACE(c.name);
    const TBytes stream = Join({c.stream, good});
    for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      SCOPED_TRACE(piece);
      COOVMessageReader reader;
      std::vector<std::uint32_t> delivered;
      for (std::size_t at = 0; at < stream.size(); at += piece)
        reader.Feed(
            stream.data() + at, std::min(piece, stream.size() - at),
            [&](const std::uint8_t* m, std::uint32_t) { delivered.push_back(platform::LoadLE32(m + 12)); });
      EXPECT_EQ(reader.Rejected(), c.refused);
      // The good message behind is read only when the stream was not refused.
      EXPECT_EQ(!delivered.empty() && delivered.back() == 5, !c.refused);
      EXPECT_LE(reader.Kept(), COOVMessageReader::kMaxKept);
      reader.Reset();
      EXPECT_FALSE(reader.Rejected());
    }
  }
}

// The first connection of the server's message port sends nothing but
// garbage: it is closed, logged once, and the next connection waiting on
// that port is served.
TEST_F(OovConnectionTest, AFirstPeerSendingGarbageIsClosedAndTheNextPeerServed) {
  OOVServer::COOVServer server(0, 0);
  ASSERT_TRUE(server.StartListening("127.0.0.1"));
  const TRawSocket junk = TRawSocket::ConnectTo(server.ListenPort(0));
  ASSERT_GE(junk.Fd(), 0);
  ASSERT_TRUE(PollUntil([&] { return server.PeerSocket(0).IsOpen(); }, [&] { server.AcceptPeers(); }));
  // The real peer waits in the queue of the message port.
  const TRawSocket message = TRawSocket::ConnectTo(server.ListenPort(0));
  const TRawSocket second = TRawSocket::ConnectTo(server.ListenPort(1));
  ASSERT_GE(message.Fd(), 0);
  ASSERT_GE(second.Fd(), 0);
  TBytes garbage(200000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 13 + 1);
  ASSERT_TRUE(junk.SendAll(garbage));
  const TBytes hello = Message(OOVMessages::OOV_MSG_SESSION_STARTED, 2);
  ASSERT_TRUE(message.SendAll(hello));
  // The tick's part: receive, watch, accept.
  ASSERT_TRUE(PollUntil([&] { return server.MessageCount(2) == 1; },
                        [&] {
                          server.ReceiveMessages();
                          server.WatchSecondConnection();
                          server.AcceptPeers();
                        }));
  EXPECT_TRUE(server.PeerSocket(1).IsOpen());
  // The refused peer's connection ended (reset: its garbage was left unread).
  pollfd p{junk.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(kWaitBound.count())), 1) << "the refused peer is still connected";
  std::uint8_t byte;
  EXPECT_LE(::recv(junk.Fd(), &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(m_log.Count("OOV server: the peer sent "), 1);
  EXPECT_EQ(m_log.Lines().size(), 1u);
}

// A peer that sends nothing cannot be told from one that waits for its
// session: it keeps its place.
TEST_F(OovConnectionTest, ASilentPeerKeepsItsPlace) {
  OOVServer::COOVServer server(0, 0);
  ASSERT_TRUE(server.StartListening("127.0.0.1"));
  const TRawSocket message = TRawSocket::ConnectTo(server.ListenPort(0));
  const TRawSocket second = TRawSocket::ConnectTo(server.ListenPort(1));
  ASSERT_TRUE(PollUntil([&] { return server.AcceptPeers(); }, [] {}));
  const int handles[2] = {server.PeerSocket(0).Handle(), server.PeerSocket(1).Handle()};
  for (int i = 0; i < 50; ++i) {
    server.ReceiveMessages();
    EXPECT_FALSE(server.WatchSecondConnection());
    server.AcceptPeers();
  }
  EXPECT_EQ(server.PeerSocket(0).Handle(), handles[0]);
  EXPECT_EQ(server.PeerSocket(1).Handle(), handles[1]);
  EXPECT_TRUE(m_log.Lines().empty());
}

// What a peer sends on the second connection (messages) is let go; its end
// is seen at the next look, also behind bytes nobody read.
TEST_F(OovConnectionTest, TheSecondConnectionsEndIsSeenAtTheNextLook) {
  for (const bool withBytes : {false, true}) {
    SCOPED_TRACE(withBytes ? "after bytes" : "at once");
    m_log.Clear();
    platform::ClearLogRepeats();
    OOVServer::COOVServer server(0, 0);
    ASSERT_TRUE(server.StartListening("127.0.0.1"));
    TRawSocket message = TRawSocket::ConnectTo(server.ListenPort(0));
    TRawSocket second = TRawSocket::ConnectTo(server.ListenPort(1));
    ASSERT_TRUE(PollUntil([&] { return server.AcceptPeers(); }, [] {}));
    if (withBytes) {
      TBytes messages;
      while (messages.size() < 100000) {
        const TBytes m = Message(OOVMessages::OOV_MSG_CONSUME, 3, 140);
        messages.insert(messages.end(), m.begin(), m.end());
      }
      ASSERT_TRUE(second.SendAll(messages));
    }
    EXPECT_FALSE(server.WatchSecondConnection());
    ::shutdown(second.Fd(), SHUT_WR);
    // Once the end has arrived, the next look sees it.
    pollfd p{server.PeerSocket(1).Handle(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(kWaitBound.count())), 1);
    EXPECT_TRUE(server.WatchSecondConnection());
    EXPECT_FALSE(server.PeerSocket(1).IsOpen());
    EXPECT_TRUE(server.PeerSocket(0).IsOpen());
    EXPECT_EQ(m_log.Count("OOV server: the peer left the second connection"), 1);
    EXPECT_TRUE(second.ReadsToEnd()) << "the server's side of the second connection was left open";
  }
}

// A peer that took the second port first and sends bytes that form no
// message there is refused at the message port's bound, with its log line,
// and the peer waiting behind it on the second port is served; bytes within
// the bound keep the connection.
TEST_F(OovConnectionTest, AJunkPeerOnTheSecondPortIsClosedAtTheBoundAndTheNextPeerServed) {
  const std::uint64_t bound = COOVMessageReader::kResyncAllowance;
  struct TCase {
    std::size_t bytes;
    bool refused;
  };
  for (const TCase c : {TCase{bound, false}, TCase{bound + 4, true}, TCase{200000, true}}) {
    SCOPED_TRACE(c.bytes);
    m_log.Clear();
    platform::ClearLogRepeats();
    OOVServer::COOVServer server(0, 0);
    ASSERT_TRUE(server.StartListening("127.0.0.1"));
    const TRawSocket junk = TRawSocket::ConnectTo(server.ListenPort(1));
    ASSERT_GE(junk.Fd(), 0);
    ASSERT_TRUE(PollUntil([&] { return server.PeerSocket(1).IsOpen(); }, [&] { server.AcceptPeers(); }));
    // Whose connection the server's second socket is: the peer's port.
    const auto peerPort = [&] {
      sockaddr_in a{};
      socklen_t n = sizeof a;
      if (::getpeername(server.PeerSocket(1).Handle(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
      return static_cast<int>(ntohs(a.sin_port));
    };
    ASSERT_EQ(peerPort(), junk.Port());
    // The real client: both ports; its second connection waits in the queue.
    const TRawSocket message = TRawSocket::ConnectTo(server.ListenPort(0));
    const TRawSocket second = TRawSocket::ConnectTo(server.ListenPort(1));
    ASSERT_GE(message.Fd(), 0);
    ASSERT_GE(second.Fd(), 0);
    ASSERT_TRUE(PollUntil([&] { return server.PeerSocket(0).IsOpen(); }, [&] { server.AcceptPeers(); }));
    TBytes garbage(c.bytes);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 13 + 1);
    ASSERT_TRUE(junk.SendAll(garbage));
    const auto tick = [&] {
      server.ReceiveMessages();
      server.WatchSecondConnection();
      server.AcceptPeers();
    };
    if (c.refused) {
      ASSERT_TRUE(
          PollUntil([&] { return server.PeerSocket(1).IsOpen() && peerPort() == second.Port(); }, tick))
          << "the junk peer kept the second port";
      pollfd p{junk.Fd(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, static_cast<int>(kWaitBound.count())), 1)
          << "the refused peer is still connected";
      std::uint8_t byte;
      EXPECT_LE(::recv(junk.Fd(), &byte, 1, MSG_DONTWAIT), 0);
      EXPECT_EQ(m_log.Count("OOV server: the peer sent "), 1);
      EXPECT_EQ(m_log.Lines().size(), 1u);
    } else {
      // Every byte read, and the peer still holds the port.
      pollfd p{server.PeerSocket(1).Handle(), POLLIN, 0};
      ASSERT_TRUE(PollUntil([&] { return ::poll(&p, 1, 0) == 0; }, tick));
      for (int i = 0; i < 20; ++i) tick();
      EXPECT_EQ(peerPort(), junk.Port());
      EXPECT_TRUE(m_log.Lines().empty());
    }
    // The message connection is the real client's throughout.
    ASSERT_TRUE(message.SendAll(Message(OOVMessages::OOV_MSG_SESSION_STARTED, 2)));
    EXPECT_TRUE(PollUntil([&] { return server.MessageCount(2) == 1; }, tick));
  }
}

// The client's second socket gets the same bound from its server's side.
TEST_F(OovConnectionTest, AServerSendingJunkOnTheSecondConnectionIsLeftByTheClient) {
  const TRawSocket listenMessage = TRawSocket::Listen();
  const TRawSocket listenSecond = TRawSocket::Listen();
  ASSERT_GE(listenMessage.Fd(), 0);
  ASSERT_GE(listenSecond.Fd(), 0);
  OOVClient::COOVClient client(nullptr, listenMessage.Port(), listenSecond.Port());
  ASSERT_TRUE(client.ConnectSockets("127.0.0.1", std::chrono::milliseconds(1000)));
  const TRawSocket message = listenMessage.Accept();
  const TRawSocket second = listenSecond.Accept();
  ASSERT_GE(second.Fd(), 0);
  ASSERT_TRUE(second.SendAll(TBytes(COOVMessageReader::kResyncAllowance + 4, 0x55)));
  ASSERT_TRUE(
      PollUntil([&] { return !client.SecondSocket().IsOpen(); }, [&] { client.WatchSecondConnection(); }));
  EXPECT_EQ(m_log.Count("OOV client: the peer sent "), 1);
  EXPECT_TRUE(client.MessageSocket().IsOpen());
}

}  // namespace
