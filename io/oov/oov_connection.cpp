/*
 * Socket steps shared by the OOV roles. These include ending or refusing a connection with a log
 * line and a reader reset, and watching the second connection within a per-call byte budget. The
 * others drain a socket, shut down writing, wait until either of two sockets is readable, and send
 * a whole buffer without blocking within a time bound. Everything reads and sends with
 * MSG_DONTWAIT; waiting happens only in poll, with bounded timeouts.
 */
#include "io/oov/oov_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace OOVConnection {

void EndConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader, const char* role,
                   int error) {
  // Kept bytes at the end form a cut-off message. When its length field has not arrived yet,
  // KeptLength is 0 and the minimum message length is reported instead.
  if (reader.Kept() > 0) {
    const std::uint32_t length = reader.KeptLength();
    platform::LogLine("Data received are too small: Received=%d  !=  Length=%d",
                      static_cast<int>(reader.Kept()),
                      static_cast<int>(length != 0 ? length : OOVMessages::kMessageMinLength));
  }
  // error 0 means the peer closed in an orderly way; any other value is the errno that ended the
  // connection.
  if (error == 0)
    platform::LogLine("OOV %s: the peer left the message connection", role);
  else
    platform::LogLine("OOV %s: the message connection failed: %s", role, std::strerror(error));
  socket.Close();
  reader.Reset();
}

void RefuseConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader,
                      const char* role) {
  platform::LogLine("OOV %s: the peer sent %llu bytes that form no message; the connection is closed", role,
                    static_cast<unsigned long long>(reader.JunkRun()));
  socket.Close();
  reader.Reset();
}

bool WatchSecondConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader,
                           const char* role) {
  if (!socket.IsOpen()) return false;
  // At most one reader chunk is taken per call, so a busy peer cannot hold the tick thread.
  const std::size_t budget = OOVMessages::COOVMessageReader::kChunkBytes;
  std::size_t taken = 0;
  int error = 0;
  bool ended = false;
  while (taken < budget) {
    const int n = socket.Receive(reader.ReceiveSpace(), static_cast<int>(budget - taken), MSG_DONTWAIT);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      // Nothing on this connection is for the roles: whole messages are let
      // go, but a peer whose bytes form none gets the message port's bound.
      reader.Commit(static_cast<std::size_t>(n), [](const std::uint8_t*, std::uint32_t) {});
      if (reader.Rejected()) {
        RefuseConnection(socket, reader, role);
        return true;
      }
      continue;
    }
    // A receive of 0 bytes is the peer's orderly close.
    if (n == 0) {
      ended = true;
      break;
    }
    if (errno == EINTR) continue;
    // EAGAIN or EWOULDBLOCK only means nothing more waits. Any other errno ends the connection and
    // is kept for the log.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      ended = true;
    }
    break;
  }
  // With the budget used up, the end may still be queued behind data. poll with a zero timeout
  // checks POLLRDHUP or a hang-up without reading.
  if (!ended && taken >= budget) {
    // More than a step's worth waits: the peer's end may be behind it.
    pollfd p{socket.Handle(), POLLRDHUP, 0};
    ended = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  if (!ended) return false;
  // What the peer sent before it left is read, so that the close does not
  // reset the connection (its end is behind those bytes: this ends).
  if (error == 0)
    while (!DrainToEnd(socket)) {
    }
  if (error == 0)
    platform::LogLine("OOV %s: the peer left the second connection", role);
  else
    platform::LogLine("OOV %s: the second connection failed: %s", role, std::strerror(error));
  // Close and reset together, so a later connection starts with an empty reader.
  socket.Close();
  reader.Reset();
  return true;
}

// SHUT_WR sends the end while reading stays open. A closed socket returns false, and the result of
// shutdown is not checked.
bool ShutdownWriting(OOVSocket::COOVSocket& socket) {
  if (!socket.IsOpen()) return false;
  ::shutdown(socket.Handle(), SHUT_WR);
  return true;
}

// True when the peer's end (a receive of 0) or a hard error was reached. False when nothing waits
// yet or a chunk's worth was discarded.
bool DrainToEnd(OOVSocket::COOVSocket& socket) {
  std::uint8_t buffer[4096];
  std::size_t taken = 0;
  while (taken < OOVMessages::COOVMessageReader::kChunkBytes) {
    const int n = socket.Receive(buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
  return false;  // more to read: the next round
}

void WaitReadable(OOVSocket::COOVSocket& a, OOVSocket::COOVSocket& b,
                  std::chrono::steady_clock::time_point deadline) {
  // Each socket waits only for readability, and the return value is not used: the call just sleeps
  // until data arrives or the deadline passes.
  pollfd p[2] = {{a.Handle(), POLLIN, 0}, {b.Handle(), POLLIN, 0}};  // -1 is left out by poll
  ::poll(p, 2, OOVSocket::MillisecondsLeft(deadline));
}

bool SendWhole(OOVSocket::COOVSocket& socket, const std::uint8_t* data, std::size_t size, const char* role,
               std::chrono::milliseconds bound) {
  const int fd = socket.Handle();
  // A closed socket fails at once, without a log line.
  if (fd == -1) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::size_t sent = 0;
  int error = 0;
  while (sent < size) {
    const int n = socket.Send(data + sent, static_cast<int>(size - sent), MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A send of 0 bytes is treated as EPIPE.
    error = n == 0 ? EPIPE : errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) break;
    const int left = OOVSocket::MillisecondsLeft(deadline);
    // When the bound has run out, the send fails with ETIMEDOUT.
    if (left <= 0) {
      error = ETIMEDOUT;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    // Waits for writability for at most the time left. EINTR loops back to the send.
    if (::poll(&p, 1, left) < 0 && errno != EINTR) {
      error = errno;
      break;
    }
    // error is cleared, so the log shows only the failure that ended the loop.
    error = 0;
  }
  if (sent == size) return true;
  ::shutdown(fd, SHUT_RDWR);
  // Both directions were shut down before this line, so the peer and this side's receive step both
  // see the connection end. The handle stays open for its owner to close.
  platform::LogLine("OOV %s: a message could not be sent (%s); the connection is closed", role,
                    std::strerror(error));
  return false;
}

}  // namespace OOVConnection
