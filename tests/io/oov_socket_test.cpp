// The OOV sockets on 127.0.0.1: listening, connecting by name and number,
// closing, accepting, sending to a peer that has gone, re-binding a port
// after a server-side close, and a bounded non-blocking connect.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "io/oov/oov_socket.h"
#include "oov_test_support.h"
#include "platform/message_sink.h"

namespace {

using OOVSocket::COOVSocket;
using OOVSocketClient::COOVSocketClient;
using OOVSocketServer::COOVSocketServer;

bool IsNonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
bool IsValidFd(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A listener on a free port of 127.0.0.1.
struct TListener {
  COOVSocketServer socket;
  std::uint16_t port = 0;
  TListener() {
    if (socket.StartListening("127.0.0.1", 0)) port = socket.LocalPort();
  }
};

TEST(OovSocketTest, StartListeningRefusesAddressesThatAreNotDottedAndShowsItsText) {
  struct TCase {
    const char* address;
    bool listens;
  };
  for (const TCase& c : {TCase{"localhost", false}, TCase{"127.0.0.1.1", false}, TCase{"127.0.0.1", true},
                         TCase{"127.1", true}}) {
    SCOPED_TRACE(c.address);
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scoped(&sink);
    COOVSocketServer server;
    const bool listens = server.StartListening(c.address, 0);
    EXPECT_EQ(listens, c.listens);
    if (c.listens) {
      EXPECT_TRUE(server.IsOpen());
      EXPECT_TRUE(IsNonBlocking(server.Handle()));
      EXPECT_TRUE(sink.Texts().empty());
    } else {
      EXPECT_EQ(server.Handle(), -1);
      EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not start socket for server port=0"});
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

std::atomic<int> g_lookups{0};

// Counts lookups; knows "localhost" only (no test reaches another address).
int CountingResolver(const char* host, in_addr* address) {
  ++g_lookups;
  if (std::string(host) != "localhost") return EAI_NONAME;
  return OOVSocket::DefaultResolver(host, address);
}

TEST(OovSocketTest, ConnectToHostLooksUpNamesButNeverNumbers) {
  TListener listener;
  ASSERT_NE(listener.port, 0);
  const OOVSocket::TResolver previous = OOVSocket::SetResolver(CountingResolver);
  struct TCase {
    const char* host;
    bool connects;
    int lookups;
  };
  for (const TCase& c : {TCase{"127.0.0.1", true, 0}, TCase{"127.1", true, 0}, TCase{"localhost", true, 1},
                         TCase{"no-such-host", false, 1}}) {
    SCOPED_TRACE(c.host);
    g_lookups = 0;
    COOVSocketClient client;
    ASSERT_TRUE(client.Socket());
    const bool connected = client.ConnectToHost(c.host, listener.port);
    const int error = errno;
    EXPECT_EQ(connected, c.connects);
    EXPECT_EQ(g_lookups.load(), c.lookups);
    if (!c.connects) {
      EXPECT_EQ(error, EINVAL);
    }
    COOVSocket accepted;
    if (c.connects) {
      // The connection reached our listener.
      EXPECT_TRUE(
          oov_test::PollUntil([&] { return accepted.IsOpen(); }, [&] { listener.socket.Accept(accepted); }));
    }
  }
  OOVSocket::SetResolver(previous);
}

TEST(OovSocketTest, CloseTwiceLeavesAFileThatReusedTheNumberOpen) {
  COOVSocket socket;
  ASSERT_TRUE(socket.Socket());
  const int number = socket.Handle();
  socket.Close();
  EXPECT_EQ(socket.Handle(), -1);
  // The lowest free number is the one just closed: a new file takes it.
  const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(reused, number);
  socket.Close();
  EXPECT_TRUE(IsValidFd(reused));
  ::close(reused);
}

TEST(OovSocketTest, AcceptWithNothingPendingFailsAndClosesTheTarget) {
  TListener listener;
  ASSERT_NE(listener.port, 0);
  COOVSocket target;
  ASSERT_TRUE(target.Socket());
  const int old = target.Handle();
  EXPECT_FALSE(listener.socket.Accept(target));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(target.Handle(), -1);
  EXPECT_FALSE(IsValidFd(old));
}

TEST(OovSocketTest, AnAcceptedSocketIsNonBlockingAndCloseOnExec) {
  TListener listener;
  ASSERT_NE(listener.port, 0);
  COOVSocketClient client;
  ASSERT_TRUE(client.Socket());
  ASSERT_TRUE(client.ConnectToHost("127.0.0.1", listener.port));
  COOVSocket accepted;
  ASSERT_TRUE(
      oov_test::PollUntil([&] { return accepted.IsOpen(); }, [&] { listener.socket.Accept(accepted); }));
  EXPECT_TRUE(IsNonBlocking(accepted.Handle()));
  EXPECT_NE(::fcntl(accepted.Handle(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(OovSocketTest, SendsToAPeerThatHasGoneFailWithoutEndingTheProcess) {
  TListener listener;
  ASSERT_NE(listener.port, 0);
  COOVSocketClient client;
  ASSERT_TRUE(client.Socket());
  ASSERT_TRUE(client.ConnectToHost("127.0.0.1", listener.port));
  COOVSocket accepted;
  ASSERT_TRUE(
      oov_test::PollUntil([&] { return accepted.IsOpen(); }, [&] { listener.socket.Accept(accepted); }));
  accepted.Close();
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(client.Send(data, 4), 4);  // the first still goes out
  // The peer answers with a reset; wait for it to arrive.
  pollfd p{client.Handle(), POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, static_cast<int>(oov_test::kWaitBound.count())), 0);
  EXPECT_EQ(client.Send(data, 4), -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
}

TEST(OovSocketTest, AListenerRecreatedRightAfterAServerSideCloseBindsTheSamePort) {
  std::uint16_t port = 0;
  {
    TListener listener;
    ASSERT_NE(listener.port, 0);
    port = listener.port;
    COOVSocketClient client;
    ASSERT_TRUE(client.Socket());
    ASSERT_TRUE(client.ConnectToHost("127.0.0.1", port));
    COOVSocket accepted;
    ASSERT_TRUE(
        oov_test::PollUntil([&] { return accepted.IsOpen(); }, [&] { listener.socket.Accept(accepted); }));
    accepted.Close();  // the server side closes first: its end waits in TIME-WAIT
    char byte;
    ASSERT_TRUE(oov_test::PollUntil([&] { return client.Receive(&byte, 1) == 0; }, [] {}));
    client.Close();
  }
  COOVSocketServer again;
  EXPECT_TRUE(again.StartListening("127.0.0.1", port)) << std::strerror(errno);
}

TEST(OovSocketTest, ANonBlockingConnectToAFullBacklogReturnsWithinItsBound) {
  COOVSocketServer server;
  ASSERT_TRUE(server.Create(0, SOCK_STREAM, "127.0.0.1"));
  ASSERT_EQ(::listen(server.Handle(), 0), 0);  // never accepted
  const std::uint16_t port = server.LocalPort();
  COOVSocketClient first;
  ASSERT_TRUE(first.Socket());
  ASSERT_TRUE(first.SetNonBlocking(true));
  ASSERT_TRUE(first.ConnectToHost("127.0.0.1", port, std::chrono::milliseconds(2000)));
  COOVSocketClient second;
  ASSERT_TRUE(second.Socket());
  ASSERT_TRUE(second.SetNonBlocking(true));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.ConnectToHost("127.0.0.1", port, std::chrono::milliseconds(100)));
  EXPECT_EQ(errno, ETIMEDOUT);
  // Far below the two minutes of a blocking connect's retries.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A client retrying a local port nobody listens on can be handed that port as
// its own end and meet itself; that is no connection, and the port stays free
// for the server that comes later.
TEST(OovSocketTest, AConnectThatMeetsItselfIsRefusedAndLeavesThePortToItsServer) {
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    COOVSocketClient client;
    ASSERT_TRUE(client.Socket());
    ASSERT_TRUE(client.SetNonBlocking(nonBlocking));
    // The end the system would have picked by chance, picked here on purpose.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(client.Handle(), reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const std::uint16_t port = client.LocalPort();
    ASSERT_NE(port, 0);
    errno = 0;
    EXPECT_FALSE(client.ConnectToHost("127.0.0.1", port, std::chrono::milliseconds(2000)));
    EXPECT_EQ(errno, ECONNREFUSED) << std::strerror(errno);
    client.Close();
    COOVSocketServer server;
    ASSERT_TRUE(server.StartListening("127.0.0.1", port)) << std::strerror(errno);
    COOVSocketClient later;
    ASSERT_TRUE(later.Socket());
    EXPECT_TRUE(later.ConnectToHost("127.0.0.1", port)) << std::strerror(errno);
  }
}

// A connect to a loopback port nobody listens on is refused at once, not
// taken for a connection and not waited out: the caller sees ECONNREFUSED,
// blocking or not, and a long bound is not used up.
TEST(OovSocketTest, AConnectToAClosedLoopbackPortFailsWithConnectionRefused) {
  // A port held bound without a listener: nothing can listen there meanwhile.
  COOVSocketServer holder;
  ASSERT_TRUE(holder.Create(0, SOCK_STREAM, "127.0.0.1"));
  const std::uint16_t port = holder.LocalPort();
  ASSERT_NE(port, 0);
  for (const bool nonBlocking : {true, false}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    COOVSocketClient client;
    ASSERT_TRUE(client.Socket());
    ASSERT_TRUE(client.SetNonBlocking(nonBlocking));
    errno = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ConnectToHost("127.0.0.1", port, std::chrono::milliseconds(60000)));
    EXPECT_EQ(errno, ECONNREFUSED) << std::strerror(errno);
    // The refusal is the answer, not the bound's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    EXPECT_NE(::getpeername(client.Handle(), reinterpret_cast<sockaddr*>(&peer), &size), 0);
  }
}

}  // namespace
