#pragma once
// The OOV roles' records: one connection record per peer index (64 on the
// client, 64 on the server) and the 49 process slots, one per ProcID. Each
// record holds a ring of received messages (capacity 10) and a ring of
// decoded-picture announcements, "VSDPB" (capacity 2). The fields keep the
// order of the original records; those without a known meaning carry
// neutral names.
//
// The records are public so that the peer processes of the decoding set-up
// (and tests) can drive them: nothing in the program marks a record connected
// or sets its state. Flags shared between the tick thread and such processes
// are atomics. The rings are guarded by their role's locks and are touched
// only through the role's operations.

#include <atomic>
#include <cstdint>
#include <string>

#include "io/oov/oov_messages.h"
#include "media/ring_queue.h"
#include "platform/sync.h"

namespace OOVRecords {

inline constexpr std::int32_t kConnectionCount = 64;
inline constexpr std::int32_t kProcessSlotCount = 49;
inline constexpr std::int32_t kMessageRingCapacity = 10;
inline constexpr std::int32_t kVsdpbRingCapacity = 2;
// A client record's state once its session stopped.
inline constexpr std::int32_t kStateStopped = 10;

// One decoded-picture announcement.
struct TVsdpbEntry {
  std::uint64_t nValue = 0;
  std::int32_t nTag = 0;
};

using TVsdpbRing = Collections::CRingQueueArray<TVsdpbEntry>;
using TMessageRing = Collections::CRingQueueArray<OOVMessages::TOovMessageSlot>;

// Empties a VSDPB ring with capacity 2; its first two entries read -1.
void ResetVsdpbRing(TVsdpbRing& ring);
// Empties a message ring with capacity 10 and zeroes its slots. False when
// the ring's memory cannot be had.
bool ResetMessageRing(TMessageRing& ring);
// Appends a received message (`length` bytes, the rest of its slot zeroed)
// in place; false, with nothing changed, when the ring is full. The caller
// holds the ring's lock.
inline bool QueueMessage(TMessageRing& ring, const std::uint8_t* message, std::uint32_t length) {
  if (ring.IsFull() || !ring.HasStorage()) return false;
  ring.SlotAt(ring.GetWriteIndex())->Assign(message, length);
  ring.Advance(1);
  return true;
}

// The message-ring calls of both roles, each under the role's message lock:
// push refuses when full, pop drops the head, peek copies it, count.
inline bool PushLocked(platform::TCriticalSection& lock, TMessageRing& ring,
                       const OOVMessages::TOovMessageSlot& message) {
  platform::TLockGuard guard(lock);
  if (ring.IsFull()) return false;
  return ring.Push(message);
}
inline bool PopLocked(platform::TCriticalSection& lock, TMessageRing& ring) {
  platform::TLockGuard guard(lock);
  if (ring.IsEmpty()) return false;
  ring.Release(1);
  return true;
}
inline bool PeekLocked(platform::TCriticalSection& lock, TMessageRing& ring,
                       OOVMessages::TOovMessageSlot& message) {
  platform::TLockGuard guard(lock);
  const OOVMessages::TOovMessageSlot* head = ring.Peek(0);
  if (!head) return false;
  message = *head;
  return true;
}
inline std::int32_t CountLocked(platform::TCriticalSection& lock, TMessageRing& ring) {
  platform::TLockGuard guard(lock);
  return ring.GetCount();
}

struct TOovClientRecord {
  std::atomic<bool> bConnected{false};
  std::int32_t nLink = 0;
  // [1] and [2] are the folders whose "*.tm*" and "*.yu*" files a session
  // start deletes.
  std::string sNames[9];
  std::int32_t nValueA = 0;
  std::int32_t nValueB = 0;
  std::atomic<std::int32_t> nState{0};
  std::int32_t nValues[5] = {};
  std::atomic<bool> bFinish{false};  // the set-up's processes' own: the roles neither set nor read it
  bool bFlagA = false;
  bool bFlagB = false;
  std::atomic<bool> bRestart{false};  // set by a STOP message
  TVsdpbRing vsdpb;
  std::int32_t nTailA = -1;
  std::int32_t nTailB = 0;
  std::int32_t nTailC = 0;
  std::int32_t nTailD = 0;
  std::int32_t nTailE = -1;
  std::int32_t nTailF = 0;
  std::int32_t nTailG = -1;
  std::uint8_t reserved[16] = {};
  TMessageRing messages;

  // Back to the values above: strings empty, rings empty. False when the
  // message ring cannot be set up.
  bool Reset();
};

struct TOovServerRecord {
  std::atomic<bool> bConnected{false};
  std::int32_t nLink = 0;
  std::string sNames[9];
  // Tested by the tick thread: 1, 5 and 7.
  std::atomic<std::int32_t> nState{0};
  std::int32_t nValueA = 0;
  std::int32_t nValues[5] = {};
  std::atomic<bool> bFinish{false};  // the set-up's processes' own: the roles neither set nor read it
  TVsdpbRing vsdpb;
  std::int32_t nTailA = -1;
  std::int32_t nTailB = 0;
  std::int32_t nTailC = 0;
  TMessageRing messages;

  bool Reset();
};

struct TOovProcessSlot {
  std::atomic<bool> bActive{false};
  std::atomic<bool> bRunning{false};  // the process thread's reader runs
  std::atomic<bool> bStop{false};     // handed to readers and recorders as their stop flag
  std::atomic<std::int32_t> nStopWord{0};
  std::atomic<bool> bStarted{false};  // the process thread was started
  std::atomic<bool> bStartedB{false};
  std::atomic<bool> bEnd{false};  // handed as the end flag
  std::int32_t nValue = 0;
  std::atomic<std::int32_t> nStartCount{0};  // 1 once the process thread is started
  TVsdpbRing vsdpb;
  std::int32_t nTailA = -1;
  std::int32_t nTailB = 0;
  std::int32_t nTailC = 0;
  std::int32_t nTailD = 0;
  std::string sName;
  // The process's event: pulsed, never set.
  platform::TPulseEvent event;

  void Reset();
};

}  // namespace OOVRecords
