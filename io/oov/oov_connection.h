#pragma once
// What the client and server roles share about their message connection:
// the receive step (drain what is waiting, within a bound, through the
// message reader) and the send of one whole message.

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

// Reports the end of a message connection: the peer closed it (with what
// was left of an unfinished message) or the receive failed. Logs, closes the
// socket and forgets the kept bytes.
void EndConnection(OOVSocket::COOVSocket& socket, OOVMessages::COOVMessageReader& reader, const char* role,
                   int error);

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
      platform::TLockGuard lock(ringLock);
      reader.Commit(static_cast<std::size_t>(n), deliver);
      total += static_cast<std::size_t>(n);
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

}  // namespace OOVConnection
