// A client decoder in a process of the built program: started with its own
// start file and a picture, it looks for its server on 127.0.0.1 at its two
// ports (the message port first) once a second, connects to both in that
// order once the server listens, and closes both when its session has
// ended. The test plays the server, on two ports the system chose (the
// program is told them through its environment), so that runs of the test
// can go on beside each other and beside a decoder on the usual ports.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_process.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Each wait ends on its event; this only bounds a hang (a sanitizer build
// of the program takes seconds to start).
constexpr std::chrono::milliseconds kBound = 30s;

// Waits until `done` holds, `failed` holds, or the bound passes; true when
// done.
bool WaitUntil(const std::function<bool()>& done, const std::function<bool()>& failed,
               std::chrono::milliseconds bound = kBound) {
  const auto deadline = TClock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (failed() || TClock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// UTF-16LE with its byte-order mark, as the program's start files are.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

void PutBigEndian32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBigEndian32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                       static_cast<uInt>(body.size()))));
}

// A 64 x 16 grey ramp.
bool WritePng(const std::filesystem::path& path) {
  constexpr int w = 64;
  constexpr int h = 16;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.push_back(static_cast<char>(x * 4));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  packed.resize(size);
  std::string header;
  PutBigEndian32(header, w);
  PutBigEndian32(header, h);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  WriteFile(path, png);
  return true;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A socket bound to a port of 127.0.0.1 that the system chose, not yet
// listening (connects to it are refused), and that port; -1 when no socket
// could be had.
int BoundSocket(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_port == 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The inodes of the sockets the process holds open.
std::set<unsigned long> SocketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    unsigned long inode = 0;
    if (!linkError && std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  return inodes;
}

// TCP states of /proc/net/tcp.
constexpr int kEstablished = 1;
constexpr int kSynSent = 2;

// Whether the process has a socket in `state` towards 127.0.0.1:port.
bool HasConnection(pid_t pid, std::uint16_t port, int state) {
  const std::set<unsigned long> inodes = SocketInodes(pid);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, st = 0;
    unsigned long inode = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %*u %*u %lu", &localAddress,
                    &localPort, &remoteAddress, &remotePort, &st, &inode) != 6)
      continue;
    if (remotePort == port && static_cast<int>(st) == state && inodes.count(inode) != 0) return true;
  }
  return false;
}

// Waits for the end of the peer's stream on `fd`: true when recv gives 0.
bool PeerClosed(int fd, std::chrono::milliseconds bound) {
  const auto deadline = TClock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ClientDecoderProcessTest : public ::testing::Test {
 protected:
  ClientDecoderProcessTest() {
    m_Dir = std::filesystem::temp_directory_path() / ("tovrin-client-decoder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir / "home");
  }
  ~ClientDecoderProcessTest() override {
    for (int fd : m_Fds)
      if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  int Keep(int fd) {
    m_Fds.push_back(fd);
    return fd;
  }
  std::filesystem::path m_Dir;
  std::vector<int> m_Fds;
};

TEST_F(ClientDecoderProcessTest, FindsItsServerOnTheSecondRoundAndClosesBothConnectionsAtItsEnd) {
  const std::filesystem::path startFile = m_Dir / "client.ini";
  WriteFile(startFile, Utf16Le("ch_bIsClientDecoder = 1\r\n"
                               "ch_sIPAddressServer = 127.0.0.1\r\n"
                               "ch_bEnableClientProcess_00 = 1\r\n"));
  const std::filesystem::path picture = m_Dir / "still.png";
  ASSERT_TRUE(WritePng(picture));

  // The message port refuses connects until the test listens on it; the
  // second port listens with a queue the test keeps full, so that the
  // client's connect to it stays unanswered until the round gives it up.
  std::uint16_t messagePort = 0;
  std::uint16_t secondPort = 0;
  const int message = Keep(BoundSocket(&messagePort));
  const int second = Keep(BoundSocket(&secondPort));
  ASSERT_GE(message, 0) << "no port for the message connection";
  ASSERT_GE(second, 0) << "no port for the second connection";
  ASSERT_EQ(::listen(second, 0), 0);
  const int filler = Keep(ConnectTo(secondPort));
  ASSERT_GE(filler, 0);

  const std::filesystem::path output = m_Dir / "output.txt";
  test_support::TProgramProcess program(
      TOVRIN_PROGRAM_PATH, {"-i" + startFile.string(), picture.string()}, m_Dir / "home", output,
      {"TOVRIN_DECODER_PORTS=" + std::to_string(messagePort) + "," + std::to_string(secondPort)});
  ASSERT_GT(program.Pid(), 0);
  const pid_t pid = program.Pid();
  const auto exited = [&] { return program.Exited(); };

  // First round: the message port refused, the second port's connect is
  // under way.
  ASSERT_TRUE(WaitUntil([&] { return HasConnection(pid, secondPort, kSynSent); }, exited))
      << "the client never tried the second port\n"
      << ReadText(output);
  EXPECT_FALSE(HasConnection(pid, messagePort, kEstablished));
  ASSERT_EQ(::listen(message, 4), 0);
  // The round gives the connect up: the first round failed.
  ASSERT_TRUE(WaitUntil([&] { return !HasConnection(pid, secondPort, kSynSent); }, exited))
      << "the client's connect did not give up";
  EXPECT_FALSE(HasConnection(pid, messagePort, kEstablished))
      << "the client connected within its first round";
  // The second port's queue is emptied, and takes the next peer.
  const int queued = Keep(::accept4(second, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(queued, 0);
  ASSERT_EQ(::listen(second, 4), 0);

  // The next round connects to both, the message port first.
  int accepted[2] = {-1, -1};
  bool secondBeforeFirst = false;
  const bool both = WaitUntil(
      [&] {
        pollfd p[2] = {{message, POLLIN, 0}, {second, POLLIN, 0}};
        ::poll(p, 2, 0);
        if ((p[1].revents & POLLIN) && accepted[0] < 0 && !(p[0].revents & POLLIN)) secondBeforeFirst = true;
        for (int i = 0; i < 2; ++i)
          if ((p[i].revents & POLLIN) && accepted[i] < 0)
            accepted[i] = Keep(::accept4(i == 0 ? message : second, nullptr, nullptr, SOCK_CLOEXEC));
        return accepted[0] >= 0 && accepted[1] >= 0;
      },
      exited);
  ASSERT_TRUE(both) << "the client did not connect to both ports\n" << ReadText(output);
  EXPECT_FALSE(secondBeforeFirst) << "the client connected to the second port before the message port";

  // A picture's session ends by itself; the client then closes both.
  EXPECT_TRUE(PeerClosed(accepted[0], kBound)) << "the client kept the message connection\n"
                                               << ReadText(output);
  EXPECT_TRUE(PeerClosed(accepted[1], 5s)) << "the client kept the second connection";
  EXPECT_FALSE(program.Exited()) << "the program ended\n" << ReadText(output);
  program.End();
}

}  // namespace
