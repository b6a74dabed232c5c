#pragma once
// The OOV network roles' sockets: thin wrappers over POSIX IPv4 TCP sockets.
//
//   COOVSocket        a socket handle (-1 when closed); also what an
//                     accepted connection becomes.
//   COOVSocketServer  a listening socket that creates and binds itself.
//   COOVSocketClient  the socket a client decoder connects with.
//
// Every call is one direct, synchronous socket call whose result is returned
// as it comes; failures are results (false or -1) with errno left as the call
// set it. The wrappers keep no buffers. Sockets are made close-on-exec;
// accepted sockets are non-blocking; every send passes MSG_NOSIGNAL, so a
// peer that has gone gives EPIPE instead of ending the process.
//
// A socket object is used by one thread at a time, except that its role may
// send on it from another thread under the role's send lock while the
// receiving thread reads; the handle is atomic for that.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace OOVSocket {

// Looks a host name up (IPv4); 0 on success with the address in network
// order. The default uses getaddrinfo and takes the first address.
using TResolver = int (*)(const char* host, in_addr* address);
int DefaultResolver(const char* host, in_addr* address);
// Installs the process-wide resolver (null restores the default); returns
// the previous one.
TResolver SetResolver(TResolver resolver);

// Milliseconds left until `deadline` for poll(): 0 once it has passed, at
// most 1000000 (a poll bound that fits an int however far the deadline).
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

class COOVSocket {
 public:
  COOVSocket() = default;
  virtual ~COOVSocket();
  COOVSocket(const COOVSocket&) = delete;
  COOVSocket& operator=(const COOVSocket&) = delete;

  // socket(AF_INET, type | SOCK_CLOEXEC, 0) into the handle. On failure the
  // handle is closed and errno kept.
  virtual bool Socket(int type = SOCK_STREAM);
  // Takes a waiting connection of this listening socket into `target` (a
  // target still holding a socket is closed first) as a non-blocking socket.
  // False, with the target -1, when none is waiting or on error.
  virtual bool Accept(COOVSocket& target, sockaddr* address = nullptr, socklen_t* length = nullptr);
  // Closes the handle when open; the handle is -1 at once. Harmless twice.
  virtual void Close();
  virtual int Receive(void* buffer, int length, int flags = 0);
  virtual int Send(const void* data, int length, int flags = 0);
  // connect(); on a non-blocking socket whose connection is in progress,
  // waits up to `timeout` for the result and reads SO_ERROR (ETIMEDOUT when
  // the bound passed). True once connected to a peer: a socket that met
  // itself (a local port with no listener, from the range the system hands
  // out as this side's port) fails with ECONNREFUSED, as it would have
  // without the coincidence, and leaves the port to its server.
  virtual bool Connect(const sockaddr* address, socklen_t length,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
  // A dotted IPv4 address (the classic parser: "127.1" is 127.0.0.1) is used
  // as it is; any other host is looked up by the resolver (a failed lookup
  // sets EINVAL). Then Connect to the address and port.
  bool ConnectToHost(const std::string& host, std::uint16_t port,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

  bool SetNonBlocking(bool on);
  int Handle() const { return m_hSocket.load(std::memory_order_acquire); }
  bool IsOpen() const { return Handle() != -1; }
  // The local port of a bound socket, 0 when it has none.
  std::uint16_t LocalPort() const;

 protected:
  // Closes the handle keeping errno.
  void CloseKeepError();
  std::atomic<int> m_hSocket{-1};
};

}  // namespace OOVSocket

namespace OOVSocketServer {

class COOVSocketServer : public OOVSocket::COOVSocket {
 public:
  // A socket of `type`, SO_REUSEADDR set, bound to the address (null: any
  // interface) and port (0: a free port). A failed bind closes the handle
  // keeping errno.
  virtual bool Create(std::uint16_t port, int type = SOCK_STREAM, const char* address = nullptr);
  // bind(); an address that is not dotted IPv4 sets EINVAL and fails.
  bool Bind(std::uint16_t port, const char* address);
  // Create, listen (backlog 5) and switch to non-blocking; each failure
  // closes the handle and shows its message (these come from the local
  // configuration, never from a peer).
  bool StartListening(const char* address, std::uint16_t port);
};

}  // namespace OOVSocketServer

namespace OOVSocketClient {

class COOVSocketClient : public OOVSocket::COOVSocket {};

}  // namespace OOVSocketClient
