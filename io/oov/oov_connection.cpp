#include "io/oov/oov_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace OOVConnection {

void EndConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader, const char* role,
                   int error) {
  if (reader.Kept() > 0) {
    const std::uint32_t length = reader.KeptLength();
    platform::LogLine("Data received are too small: Received=%d  !=  Length=%d",
                      static_cast<int>(reader.Kept()),
                      static_cast<int>(length != 0 ? length : OOVMessages::kMessageMinLength));
  }
  if (error == 0)
    platform::LogLine("OOV %s: the peer closed the message connection", role);
  else
    platform::LogLine("OOV %s: the message connection failed: %s", role, std::strerror(error));
  socket.Close();
  reader.Reset();
}

bool SendWhole(OOVSocket::COOVSocket& socket, const std::uint8_t* data, std::size_t size, const char* role,
               std::chrono::milliseconds bound) {
  const int fd = socket.Handle();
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
    error = n == 0 ? EPIPE : errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) break;
    const int left = OOVSocket::MillisecondsLeft(deadline);
    if (left <= 0) {
      error = ETIMEDOUT;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) {
      error = errno;
      break;
    }
    error = 0;
  }
  if (sent == size) return true;
  ::shutdown(fd, SHUT_RDWR);
  platform::LogLine("OOV %s: a message could not be sent (%s); the connection is closed", role,
                    std::strerror(error));
  return false;
}

}  // namespace OOVConnection
