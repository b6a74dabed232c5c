/*
 * Loopback servers for FTP tests. TFtpServer runs a Python FTP server (pyftpdlib) as a child
 * process, reads its port from the first line the child prints, and counts retrievals from the log
 * the child appends to. TSilentServer accepts connections but never answers. ClosedPort gives a
 * port that had no listener when it was picked. Each keeps its port in m_nPort, which is set only
 * on success.
 */
#include "tests/engine/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace ftp_test {

namespace {

// The server: a user with read rights on the root, failed logins answered at
// once (the stock server waits 3 s), an optional throttle, the port told on
// standard output and every retrieval noted in the log.
constexpr const char* kScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
import logging
logging.basicConfig(level=logging.CRITICAL)
root, user, password, limit, log = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
class Handler(FTPHandler):
    def ftp_RETR(self, file):
        with open(log, "a") as f:
            f.write("RETR\n")
        return FTPHandler.ftp_RETR(self, file)
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0.001
if limit > 0:
    class Throttled(ThrottledDTPHandler):
        pass
    Throttled.ac_out_buffer_size = 1024
    Throttled.write_limit = limit
    Handler.dtp_handler = Throttled
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Reads one byte at a time, so nothing after the newline is consumed. The timeout applies to each
// byte, and it returns false on a timeout, an error or end of file.
bool ReadLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

TFtpServer::TFtpServer(const std::filesystem::path& root, int writeLimit) {
  // The log lies beside the root and is removed first, so Retrievals counts from zero.
  m_Log = root.string() + ".retrievals";
  std::remove(m_Log.c_str());
  int fds[2];
  // Without a pipe no child is started.
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end and its errors go to /dev/null. The
  // child closes the read end it does not use.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string limit = std::to_string(writeLimit);
  const std::string rootText = root.string();
  const std::string logText = m_Log.string();
  // posix_spawn takes non-const strings; every string named here lives until the call returns.
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"),
                             const_cast<char*>("-c"),
                             const_cast<char*>(kScript),
                             const_cast<char*>(rootText.c_str()),
                             const_cast<char*>(kUser),
                             const_cast<char*>(kPassword),
                             const_cast<char*>(limit.c_str()),
                             const_cast<char*>(logText.c_str()),
                             nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  m_nPid = pid;
  std::string line;
  // Python and the package load in well under a second; a busy machine gets 20.
  if (pid > 0 && ReadLine(fds[0], line, 20000) && line.rfind("PORT ", 0) == 0)
    m_nPort = std::atoi(line.c_str() + 5);
  ::close(fds[0]);
}

// SIGKILL, then waitpid reaps the child; setting m_nPid to -1 makes a later call, such as the
// destructor's, do nothing.
void TFtpServer::Kill() {
  if (m_nPid <= 0) return;
  ::kill(m_nPid, SIGKILL);
  ::waitpid(m_nPid, nullptr, 0);
  m_nPid = -1;
}

TFtpServer::~TFtpServer() {
  Kill();
  std::remove(m_Log.c_str());
}

// The handler appends one "RETR" line for each retrieval command; a missing log counts 0.
int TFtpServer::Retrievals() const {
  std::ifstream in(m_Log);
  int count = 0;
  std::string line;
  while (std::getline(in, line))
    if (line == "RETR") ++count;
  return count;
}

// Binds loopback port 0 and listens with a backlog of 8 but never accepts. The kernel completes
// connections, yet no greeting ever comes. On any failure m_nPort is left unassigned.
TSilentServer::TSilentServer() {
  m_nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_nSocket < 0 || ::bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_nSocket, 8) != 0 ||
      ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  m_nPort = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
  if (m_nSocket >= 0) ::close(m_nSocket);
}

// The kernel picks a free port; the socket never listens and is closed. Nothing in this process
// listens there, so a connection attempt is refused unless another program takes the port in the
// meantime. Returns 0 when no port was obtained.
int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

}  // namespace ftp_test

#if defined(__SANITIZE_ADDRESS__) && defined(TOVRIN_CURL_ASAN_SUPP)
// The address sanitizer's reports from string functions libcurl calls (see
// the suppression file) are left out; every other option comes from the
// environment.
extern "C" const char* __asan_default_options() { return "suppressions=" TOVRIN_CURL_ASAN_SUPP; }
#endif
