#include "io/oov/oov_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/message_sink.h"

namespace OOVSocket {
namespace {

std::atomic<TResolver> g_resolver{nullptr};

// Whether a connected socket's two ends are one address and port: a
// connect to a local port nobody listens on can be given that very port as
// its own and meet itself.
bool ConnectedToItself(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localSize = sizeof local;
  socklen_t peerSize = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
    return false;
  return localSize == peerSize && std::memcmp(&local, &peer, localSize) == 0;
}

// The end of a connect that went through: refused when it met itself. Its
// close then resets the connection instead of keeping the port in
// TIME-WAIT, where the server that comes for it could not bind it.
bool ConnectedToAPeer(int fd) {
  if (!ConnectedToItself(fd)) return true;
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  errno = ECONNREFUSED;
  return false;
}

}  // namespace

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

int DefaultResolver(const char* host, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || !found) {
    if (found) freeaddrinfo(found);
    return rc != 0 ? rc : EAI_NONAME;
  }
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 0;
}

TResolver SetResolver(TResolver resolver) { return g_resolver.exchange(resolver); }

COOVSocket::~COOVSocket() { Close(); }

void COOVSocket::CloseKeepError() {
  const int saved = errno;
  Close();
  errno = saved;
}

bool COOVSocket::Socket(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd == -1) {
    CloseKeepError();
    return false;
  }
  const int old = m_hSocket.exchange(fd);
  if (old != -1) ::close(old);
  return true;
}

bool COOVSocket::Accept(COOVSocket& target, sockaddr* address, socklen_t* length) {
  target.Close();
  const int fd = ::accept4(Handle(), address, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd == -1) return false;
  target.m_hSocket.store(fd, std::memory_order_release);
  return true;
}

void COOVSocket::Close() {
  const int fd = m_hSocket.exchange(-1);
  if (fd != -1) ::close(fd);
}

int COOVSocket::Receive(void* buffer, int length, int flags) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::recv(Handle(), buffer, static_cast<std::size_t>(length), flags));
}

int COOVSocket::Send(const void* data, int length, int flags) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::send(Handle(), data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL));
}

bool COOVSocket::Connect(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout) {
  const int fd = Handle();
  if (::connect(fd, address, length) == 0) return ConnectedToAPeer(fd);
  if (errno != EINPROGRESS) return false;
  // A non-blocking connect: wait for its result, within the bound.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) break;
    if (n == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  if (error != 0) {
    errno = error;
    return false;
  }
  return ConnectedToAPeer(fd);
}

bool COOVSocket::ConnectToHost(const std::string& host, std::uint16_t port,
                               std::chrono::milliseconds timeout) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_aton(host.c_str(), &to.sin_addr) == 0) {
    TResolver resolve = g_resolver.load();
    if (!resolve) resolve = DefaultResolver;
    if (host.empty() || resolve(host.c_str(), &to.sin_addr) != 0) {
      errno = EINVAL;
      return false;
    }
  }
  return Connect(reinterpret_cast<const sockaddr*>(&to), sizeof to, timeout);
}

bool COOVSocket::SetNonBlocking(bool on) {
  const int fd = Handle();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

std::uint16_t COOVSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(Handle(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace OOVSocket

namespace OOVSocketServer {

bool COOVSocketServer::Bind(std::uint16_t port, const char* address) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  if (address) {
    if (::inet_aton(address, &at.sin_addr) == 0) {
      errno = EINVAL;
      return false;
    }
  } else {
    at.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  return ::bind(Handle(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

bool COOVSocketServer::Create(std::uint16_t port, int type, const char* address) {
  if (!Socket(type)) return false;
  // A server restarted right after it closed a connection binds its port
  // again only when the old and the new listener both set this.
  const int on = 1;
  if (::setsockopt(Handle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || !Bind(port, address)) {
    CloseKeepError();
    return false;
  }
  return true;
}

bool COOVSocketServer::StartListening(const char* address, std::uint16_t port) {
  // Made on a socket of its own and shown in the handle only once it
  // listens: a peer that connects as soon as the port shows is never
  // refused (between the bind and the listen it would be).
  COOVSocketServer made;
  char text[128];
  if (!made.Create(port, SOCK_STREAM, address)) {
    CloseKeepError();
    std::snprintf(text, sizeof text, "Can not start socket for server port=%d", port);
    platform::ShowMessage(text);
    return false;
  }
  if (::listen(made.Handle(), 5) != 0) {
    made.CloseKeepError();
    CloseKeepError();
    std::snprintf(text, sizeof text, "Server socket can not start listening port=%d", port);
    platform::ShowMessage(text);
    return false;
  }
  if (!made.SetNonBlocking(true)) {
    made.CloseKeepError();
    CloseKeepError();
    platform::ShowMessage("Can not set non-blocking state of server message socket.");
    return false;
  }
  const int old = m_hSocket.exchange(made.m_hSocket.exchange(-1), std::memory_order_acq_rel);
  if (old != -1) ::close(old);
  return true;
}

}  // namespace OOVSocketServer
