#pragma once
// Loopback servers of the address tests: the platform's HTTP and FTP
// servers run as child processes (started on a free port, ended by their
// process ids), and a small gopher responder runs in the test's process.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace url_test {

// A server process whose port is read from what it prints at start-up.
class TServerProcess {
 public:
  // `pattern` finds the port (its first group) in the output; waits at most
  // 20 s for it.
  TServerProcess(const std::vector<std::string>& argv, const std::string& pattern) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_Pid = ::fork();
    if (m_Pid == 0) {
      // The server ends with the test's process, also when that one is
      // killed or aborts before it could end the server itself.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      // Nothing else of the test's: its connections close when it closes them.
      ::closefrom(3);
      ::execve(args[0], args.data(), environ);
      ::_exit(127);
    }
    ::close(fds[1]);
    m_Out = fds[0];
    if (m_Pid <= 0) return;
    const std::regex re(pattern);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_Out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(m_Out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      std::smatch m;
      if (std::regex_search(text, m, re)) {
        m_nPort = std::stoi(m[1].str());
        break;
      }
    }
    m_Output = text;
    // What it logs from now on is read at once, so that it never waits on a
    // full pipe, and kept.
    m_Drain = std::thread([this] {
      char buf[4096];
      ssize_t n = 0;
      while ((n = ::read(m_Out, buf, sizeof buf)) > 0) {
        std::lock_guard lock(m_LogMutex);
        m_Log.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  ~TServerProcess() {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGCONT);
      ::kill(m_Pid, SIGTERM);
      int status = 0;
      ::waitpid(m_Pid, &status, 0);
    }
    if (m_Drain.joinable()) m_Drain.join();
    if (m_Out >= 0) ::close(m_Out);
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  int Port() const { return m_nPort; }
  pid_t Pid() const { return m_Pid; }
  const std::string& Output() const { return m_Output; }
  // What it has logged since it started.
  std::string Log() const {
    std::lock_guard lock(m_LogMutex);
    return m_Log;
  }

 private:
  pid_t m_Pid = -1;
  int m_Out = -1;
  int m_nPort = 0;
  std::string m_Output;
  mutable std::mutex m_LogMutex;
  std::string m_Log;
  std::thread m_Drain;
};

inline TServerProcess* StartHttpServer(const std::filesystem::path& folder) {
  return new TServerProcess({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                             "--directory", folder.string()},
                            "Serving HTTP on 127\\.0\\.0\\.1 port ([0-9]+)");
}

// Anonymous, or with one user and password when `user` is given.
inline TServerProcess* StartFtpServer(const std::filesystem::path& folder, const std::string& user = {},
                                      const std::string& password = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-u", "-m", "pyftpdlib", "-i",
                                   "127.0.0.1",        "-p", "0",  "-d",        folder.string()};
  if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
  return new TServerProcess(argv, "starting FTP server on 127\\.0\\.0\\.1:([0-9]+)");
}

// A loopback port nothing listens on (bound for a moment and let go).
inline int RefusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// An HTTP server that sends byte ranges ("Accept-Ranges: bytes", 206
// answers), which the platform's plain one does not, and sends the
// addresses under /to-file/ on to a file: address: a script written into
// `scriptFolder` and run by the platform's python.
inline TServerProcess* StartRangeHttpServer(const std::filesystem::path& folder,
                                            const std::filesystem::path& scriptFolder) {
  const std::filesystem::path script = scriptFolder / "range_server.py";
  tovrin_test::WriteAll(script, std::string(R"PY(import functools, http.server, re, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        # /to-file/<name>: sent on to a file: address of this computer.
        if self.path.startswith('/to-file/'):
            self.send_response(302)
            self.send_header('Location', 'file:///etc/hostname')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        try:
            with open(self.translate_path(self.path), 'rb') as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        start, end = 0, len(data) - 1
        m = re.match(r'bytes=(\d+)-(\d*)$', self.headers.get('Range') or '')
        if m:
            start = int(m.group(1))
            if m.group(2):
                end = min(end, int(m.group(2)))
            if start >= len(data):
                self.send_response(416)
                self.send_header('Content-Range', 'bytes */%d' % len(data))
                self.end_headers()
                return
            self.send_response(206)
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, len(data)))
        else:
            self.send_response(200)
        self.send_header('Accept-Ranges', 'bytes')
        self.send_header('Content-Length', str(end - start + 1))
        self.end_headers()
        try:
            self.wfile.write(data[start:end + 1])
        except (BrokenPipeError, ConnectionResetError):
            pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
server.serve_forever()
)PY"));
  return new TServerProcess({"/usr/bin/python3", "-u", script.string(), folder.string()},
                            "Serving HTTP on 127\\.0\\.0\\.1 port ([0-9]+)");
}

// A gopher responder on 127.0.0.1: reads the selector line and sends the
// file of that name from its folder (the client sends the selector
// without the address's item type). Modes: whole files; close each connection
// at once; close it once the selector is read, without a byte; send the
// first `stallAfter` bytes and then nothing; or answer nothing at all.
class TGopherServer {
 public:
  enum TMode { SERVE, CLOSE_AT_ONCE, CLOSE_AFTER_REQUEST, STALL, SILENT };
  TGopherServer(std::filesystem::path folder, TMode mode, std::size_t stallAfter = 0)
      : m_Folder(std::move(folder)), m_Mode(mode), m_nStallAfter(stallAfter) {
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_Listen, 16) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_nPort = ntohs(addr.sin_port);
    m_Thread = std::thread([this] { Serve(); });
  }
  ~TGopherServer() {
    m_bQuit = true;
    if (m_Thread.joinable()) m_Thread.join();
    for (int fd : m_Held) ::close(fd);
    if (m_Listen >= 0) ::close(m_Listen);
  }
  TGopherServer(const TGopherServer&) = delete;
  TGopherServer& operator=(const TGopherServer&) = delete;
  int Port() const { return m_nPort; }
  // Connections the clients made so far: those in the listening queue that
  // the server's thread has not taken yet (it may run late on a busy
  // machine) are taken into the count first.
  int Connections() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_AcceptLock);
        if (!Waiting() || std::chrono::steady_clock::now() > end) return m_nConnections.load();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A client has connected: the server's thread took the connection, or
  // it waits in the listening queue.
  bool Connected() const { return m_nConnections.load() > 0 || Waiting(); }
  // Requests read whole (their selector line); a silent server answers none.
  int Requests() const { return m_nRequests.load(); }

 private:
  void Serve() {
    while (!m_bQuit) {
      pollfd p{m_Listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = -1;
      {
        std::lock_guard<std::mutex> lock(m_AcceptLock);
        fd = ::accept4(m_Listen, nullptr, nullptr, 0);
        if (fd >= 0) ++m_nConnections;
      }
      if (fd < 0) continue;
      if (m_Mode == CLOSE_AT_ONCE) {
        ::close(fd);
        continue;
      }
      std::string selector;
      char c = 0;
      while (!m_bQuit && ::recv(fd, &c, 1, 0) == 1 && c != '\n') selector += c;
      ++m_nRequests;
      if (m_Mode == CLOSE_AFTER_REQUEST) {
        ::close(fd);
        continue;
      }
      if (m_Mode == SILENT) {
        m_Held.push_back(fd);
        continue;
      }
      while (!selector.empty() && (selector.back() == '\r')) selector.pop_back();
      std::string name = selector;
      if (!name.empty() && name[0] == '/') name.erase(0, 1);
      std::vector<std::uint8_t> bytes;
      if (std::filesystem::exists(m_Folder / name)) bytes = tovrin_test::ReadAll(m_Folder / name);
      std::size_t count = bytes.size();
      if (m_Mode == STALL) count = std::min(count, m_nStallAfter);
      std::size_t sent = 0;
      while (sent < count && !m_bQuit) {
        const ssize_t n = ::send(fd, bytes.data() + sent, count - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (m_Mode == STALL)
        m_Held.push_back(fd);
      else
        ::close(fd);
    }
  }

  bool Waiting() const {
    pollfd p{m_Listen, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  std::filesystem::path m_Folder;
  TMode m_Mode;
  std::size_t m_nStallAfter;
  mutable std::mutex m_AcceptLock;  // a connection is taken and counted at once
  int m_Listen = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bQuit{false};
  std::atomic<int> m_nConnections{0};
  std::atomic<int> m_nRequests{0};
  std::vector<int> m_Held;  // connections kept open without an answer
  std::thread m_Thread;
};

}  // namespace url_test
