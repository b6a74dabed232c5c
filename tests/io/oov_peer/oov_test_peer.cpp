// A peer process of the OOV control connection for the tests: it connects
// to (or listens on) two ports of 127.0.0.1, plays a script of sends and
// pauses on the first connection, and prints what it receives there.
//
//   oov_test_peer connect <port1> <port2> <step>...
//   oov_test_peer listen <step>...        (prints "PORTS <p1> <p2>" first)
//
// Steps: send:<hex bytes>   pause:<milliseconds>   close (both connections)
//        await:<n> (until n bytes were received in all, or the end came)
//
// Output, one line each, flushed at once: "READY" once both connections
// are up, "RECV <hex>" for every receive, "SENT <n>" after the n-th send
// step, "DONE" after the script, "EOF" when the other side closed, "RESET
// <reason>" when the connection was reset or failed instead.
// Without a close step the peer stays until the other side closes or the
// test ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_out;
// What the first connection received, for the await step.
std::mutex g_received;
std::condition_variable g_receivedChanged;
std::size_t g_nReceived = 0;
bool g_bEnded = false;

void Say(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "oov_test_peer: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind");
  if (listen(fd, 2) != 0) Fail("listen");
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
  return fd;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

void SendAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("send");
    }
    sent += static_cast<std::size_t>(n);
  }
}

void Received(std::size_t n, bool ended) {
  {
    std::lock_guard lock(g_received);
    g_nReceived += n;
    g_bEnded = g_bEnded || ended;
  }
  g_receivedChanged.notify_all();
}

void PrintReceived(int fd) {
  unsigned char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Say(std::string("RESET ") + std::strerror(errno));
      Received(0, true);
      return;
    }
    if (n == 0) break;
    std::string line = "RECV ";
    char hex[3];
    for (ssize_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", buffer[i]);
      line += hex;
    }
    Say(line);
    Received(static_cast<std::size_t>(n), false);
  }
  Say("EOF");
  Received(0, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  int fds[2] = {-1, -1};
  int next = 2;
  if (mode == "connect") {
    if (argc < 4) return 2;
    fds[0] = Connect(std::atoi(argv[2]));
    fds[1] = Connect(std::atoi(argv[3]));
    next = 4;
  } else if (mode == "listen") {
    const int l0 = Listen();
    const int l1 = Listen();
    Say("PORTS " + std::to_string(PortOf(l0)) + " " + std::to_string(PortOf(l1)));
    fds[0] = accept4(l0, nullptr, nullptr, SOCK_CLOEXEC);
    fds[1] = accept4(l1, nullptr, nullptr, SOCK_CLOEXEC);
    if (fds[0] < 0 || fds[1] < 0) Fail("accept");
    close(l0);
    close(l1);
  } else {
    return 2;
  }
  Say("READY");
  std::thread reader(PrintReceived, fds[0]);
  int sends = 0;
  for (int i = next; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.rfind("send:", 0) == 0) {
      SendAll(fds[0], FromHex(step.substr(5)));
      Say("SENT " + std::to_string(++sends));
    } else if (step.rfind("await:", 0) == 0) {
      const auto want = static_cast<std::size_t>(std::atol(step.c_str() + 6));
      std::unique_lock lock(g_received);
      g_receivedChanged.wait(lock, [&] { return g_nReceived >= want || g_bEnded; });
    } else if (step.rfind("pause:", 0) == 0) {
      usleep(static_cast<useconds_t>(std::atoi(step.c_str() + 6)) * 1000);
    } else if (step == "close") {
      Say("DONE");
      shutdown(fds[0], SHUT_RDWR);
      close(fds[1]);
      reader.join();
      close(fds[0]);
      return 0;
    } else {
      std::fprintf(stderr, "oov_test_peer: unknown step %s\n", step.c_str());
      return 2;
    }
  }
  Say("DONE");
  reader.join();
  close(fds[0]);
  close(fds[1]);
  return 0;
}
