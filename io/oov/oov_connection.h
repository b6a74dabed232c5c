#pragma once
// What the client and server roles share about their connections: the
// receive step of the message connection (drain what is waiting, within a
// bound, through the message reader), the watch over the second connection
// (which carries nothing the roles read), the send of one whole message, and
// the goodbye that closes a connection without losing what either side sent
// last.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "io/oov/oov_messages.h"
#include "io/oov/oov_records.h"
#include "io/oov/oov_socket.h"
#include "platform/log.h"
#include "platform/sync.h"

namespace OOVConnection {

// How long a send may wait for the socket to take the rest of a message.
inline constexpr std::chrono::milliseconds kSendBound{1000};

// How long the goodbye waits for the peer's end of a connection.
inline constexpr std::chrono::milliseconds kGoodbyeBound{1000};

// Reports the end of a message connection: the peer left (with what was left
// of an unfinished message) or the receive failed. Logs, closes the socket
// and forgets the kept bytes.
void EndConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader, const char* role,
                   int error);

// A message connection whose peer sends no messages (the reader refused its
// stream): logged once, closed, the reader reset.
void RefuseConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader,
                      const char* role);

// One receive step: non-blocking receives until nothing is waiting or
// COOVMessageReader::kChunkBytes were taken, every whole message handed to
// `deliver(const std::uint8_t*, std::uint32_t)` with `ringLock` held (taken
// once per receive, not once per message). Returns the bytes taken.
template <class F>
std::size_t ReceiveStep(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader,
                        const char* role, platform::TCriticalSection& ringLock, F&& deliver) {
  std::size_t total = 0;
  const std::size_t budget = OOVMessages::COOVMessageReader::kChunkBytes;
  while (total < budget && socket.IsOpen()) {
    const int n = socket.Receive(reader.ReceiveSpace(), static_cast<int>(budget - total), MSG_DONTWAIT);
    if (n > 0) {
      {
        platform::TLockGuard lock(ringLock);
        reader.Commit(static_cast<std::size_t>(n), deliver);
      }
      total += static_cast<std::size_t>(n);
      if (reader.Rejected()) {
        RefuseConnection(socket, reader, role);
        break;
      }
      continue;
    }
    if (n == 0) {
      EndConnection(socket, reader, role, 0);
      break;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    EndConnection(socket, reader, role, error);
    break;
  }
  return total;
}

// A receive step that queues every message into the ring `ringOf(ProcId)`
// returns (the reader delivers valid messages only, so the ProcId indexes a
// record). A message that finds its ring full is dropped; a step that
// dropped any logs it once. Returns whether a message was queued and adds
// the drops to `dropped`.
template <class RingOf>
bool ReceiveIntoRings(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader, const char* role,
                      platform::TCriticalSection& ringLock, std::atomic<std::uint64_t>& dropped,
                      RingOf&& ringOf) {
  bool queued = false;
  std::uint64_t drops = 0;
  std::int32_t firstFull = -1;
  ReceiveStep(socket, reader, role, ringLock, [&](const std::uint8_t* m, std::uint32_t n) {
    const auto procId = static_cast<std::int32_t>(platform::LoadLE32(m + OOVMessages::kOffProcId));
    if (OOVRecords::QueueMessage(ringOf(procId), m, n)) {
      queued = true;
    } else {
      if (drops++ == 0) firstFull = procId;
    }
  });
  if (drops > 0) {
    dropped += drops;
    platform::LogLine("Message buffer of Client ProcId = %d is full", firstFull);
  }
  return queued;
}

// Sends the whole message or nothing more: a short send waits (poll) for
// the socket to take the rest, up to `bound`. On failure the connection is
// shut down (its framing would be lost) and the event logged; the receive
// step then closes the socket. True when every byte went out.
bool SendWhole(OOVSocket::COOVSocket& socket, const std::uint8_t* data, std::size_t size, const char* role,
               std::chrono::milliseconds bound = kSendBound);

// The second connection, once a tick: what the peer sent there is read and
// let go (bounded per call) through `reader`, the connection's own; a peer
// whose bytes form no message past the reader's allowance is refused as on
// the message connection (logged, closed). When the peer has left, or the
// connection failed, it is logged and the socket closed. True when it ended
// now.
bool WatchSecondConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader,
                           const char* role);

// Ends both connections of a role: each side's writing is shut down (the
// peer reads what was sent, then the end), then what the peers still send
// is read until each has closed its side too or `bound` passed, and the
// sockets are closed. The message connection's bytes go through the
// receive step `receive` (so its last messages are queued); the second's
// are let go. Closing only then never resets a connection whose peer's last
// bytes were still unread, which would throw away what it had not read yet.
template <class Receive>
void Goodbye(OOVSocket::COOVSocket& message, OOVSocket::COOVSocket& second, Receive&& receive,
             std::chrono::milliseconds bound = kGoodbyeBound);

// Shuts down this side's writing; false when the socket is closed.
bool ShutdownWriting(OOVSocket::COOVSocket& socket);
// Reads and lets go what waits on the socket; true once the peer's end was
// read (or the connection failed).
bool DrainToEnd(OOVSocket::COOVSocket& socket);
// Waits until one of the sockets has something to read or `deadline`.
void WaitReadable(OOVSocket::COOVSocket& a, OOVSocket::COOVSocket& b,
                  std::chrono::steady_clock::time_point deadline);

template <class Receive>
void Goodbye(OOVSocket::COOVSocket& message, OOVSocket::COOVSocket& second, Receive&& receive,
             std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool messageOpen = ShutdownWriting(message);
  bool secondOpen = ShutdownWriting(second);
  for (;;) {
    if (messageOpen) {
      // The receive step closes the socket once the peer's end is read.
      receive();
      messageOpen = message.IsOpen();
    }
    if (secondOpen && DrainToEnd(second)) {
      second.Close();
      secondOpen = false;
    }
    if ((!messageOpen && !secondOpen) || std::chrono::steady_clock::now() >= deadline) break;
    WaitReadable(message, second, deadline);
  }
  message.Close();
  second.Close();
}

}  // namespace OOVConnection
