/*
 * Passes frames from one writer thread to one consumer thread through a fixed set of slots. The
 * writer takes a slot with BeginSlot (BeginWrite or CommitLease), fills it or stores a lease, and
 * commits it into m_Queue; WaitAndConsume pops the oldest, marks it being read, calls the consumer
 * outside the lock and frees it. A flush serial, captured when a write begins and bumped by each
 * flush, tells a commit whether its frame predates a seek. Leases are gathered into a local vector
 * under the lock and released only after the lock is let go, so a release callback never runs
 * while the mutex is held.
 */
#include "io/dshow/elements/frame_handoff.h"

#include <algorithm>
#include <new>

namespace DShowMgr {

// Fewer than 3 slots are raised to 3, so one slot can be written, one read and one queued at the
// same time.
CFrameHandoff::CFrameHandoff(std::size_t nSlots) : m_Slots(std::max<std::size_t>(nSlots, 3)) {}

// Runs without the lock: no writer or consumer may still be using the hand-off.
CFrameHandoff::~CFrameHandoff() {
  std::vector<TFrameLease> released;
  for (TSlot& slot : m_Slots) TakeLease(slot, released);
  Release(released);
}

// Clearing the lease after moving it out makes sure each lease is released only once.
void CFrameHandoff::TakeLease(TSlot& slot, std::vector<TFrameLease>& released) {
  if (slot.lease.pRelease) released.push_back(slot.lease);
  slot.lease = TFrameLease{};
}

void CFrameHandoff::Release(const std::vector<TFrameLease>& released) {
  for (const TFrameLease& lease : released) lease.pRelease(lease.pHandle);
}

bool CFrameHandoff::Configure(std::size_t nFrameBytes) {
  std::vector<TFrameLease> released;
  // Declared before the lock guard, so the leases are released after the lock is let go, on the
  // bad_alloc path as well.
  struct TReleaseAfter {
    std::vector<TFrameLease>& leases;
    ~TReleaseAfter() { Release(leases); }
  } releaseAfter{released};
  std::lock_guard lock(m_Lock);
  for (TSlot& slot : m_Slots) TakeLease(slot, released);
  m_Queue.clear();
  m_nWriting = SIZE_MAX;
  m_nWritingSerial = m_nFlushSerial = 0;
  m_bFlushing = false;
  m_bStreamFlushing = false;
  m_bMarkNext = false;
  m_nFloor = -1;
  m_bStopped = false;
  m_nPublished = m_nDelivered = m_nDropped = m_nOverwritten = 0;
  try {
    for (TSlot& slot : m_Slots) {
      slot.data.assign(nFrameBytes, 0);
      slot.nBytes = 0;
      slot.eState = SLOT_FREE;
    }
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector gives back the slots' memory, not just their sizes.
    for (TSlot& slot : m_Slots) std::vector<std::uint8_t>().swap(slot.data);
    m_nFrameBytes = 0;
    m_bConfigured = false;
    return false;
  }
  m_nFrameBytes = nFrameBytes;
  m_bConfigured = true;
  return true;
}

void CFrameHandoff::SetWriterPolicy(TWriterPolicy ePolicy, std::chrono::milliseconds grace) {
  std::lock_guard lock(m_Lock);
  m_ePolicy = ePolicy;
  // A negative grace is treated as none.
  m_WriterGrace = std::max(grace, std::chrono::milliseconds(0));
}

void CFrameHandoff::SetWriterGrace(std::chrono::milliseconds grace) {
  SetWriterPolicy(WRITER_DROPS_OLDEST, grace);
}

std::uint8_t* CFrameHandoff::BeginWrite() {
  const std::size_t index = BeginSlot();
  if (index == SIZE_MAX) return nullptr;
  // BeginSlot has already claimed the slot, so it must be given back before answering null.
  if (m_nFrameBytes == 0) {
    AbortWrite();  // slots for leases only: nothing to write into
    return nullptr;
  }
  return m_Slots[index].data.data();
}

std::size_t CFrameHandoff::BeginSlot() {
  std::vector<TFrameLease> released;
  struct TReleaseAfter {
    std::vector<TFrameLease>& leases;
    ~TReleaseAfter() { Release(leases); }
  } releaseAfter{released};  // declared before the lock: runs after it is let go
  std::unique_lock lock(m_Lock);
  // A second BeginWrite before the first is committed or aborted is refused.
  if (m_bStopped || FlushingLocked() || !m_bConfigured || m_nWriting != SIZE_MAX) return SIZE_MAX;
  const auto freeSlot = [this] {
    for (std::size_t i = 0; i < m_Slots.size(); ++i)
      if (m_Slots[i].eState == SLOT_FREE) return i;
    return std::size_t{SIZE_MAX};
  };
  // A flush in the wait below bumps m_nFlushSerial, which both ends the wait and marks this write
  // stale.
  const std::uint64_t serial = m_nFlushSerial;
  std::size_t index = freeSlot();
  if (index == SIZE_MAX && m_ePolicy == WRITER_WAITS) {
    // A file's frame waits for the consumer, however long it takes. This
    // cannot deadlock: every slot that is taken is either queued, and the
    // consumer takes it, or being read, and the consumer's call returns; a
    // consumer that stops taking frames (its owner stops the session or
    // seeks) ends this wait through Stop or BeginFlush, which never wait for
    // the writer. The owner must not wait on the writer's thread while it
    // holds back the consumer.
    m_bWriterWaiting = true;
    m_Room.wait(lock, [&] {
      // The predicate stores the free slot it finds into index, so no second search is needed
      // after the wait.
      return m_bStopped || FlushingLocked() || m_nFlushSerial != serial || (index = freeSlot()) != SIZE_MAX;
    });
    m_bWriterWaiting = false;
    if (m_bStopped || FlushingLocked() || m_nFlushSerial != serial) return SIZE_MAX;  // the frame is stale
  } else if (index == SIZE_MAX && m_WriterGrace.count() > 0) {
    m_bWriterWaiting = true;
    m_Room.wait_for(lock, m_WriterGrace, [&] {
      return m_bStopped || FlushingLocked() || m_nFlushSerial != serial || (index = freeSlot()) != SIZE_MAX;
    });
    m_bWriterWaiting = false;
    if (m_bStopped || FlushingLocked() || m_nFlushSerial != serial) return SIZE_MAX;
  }
  if (index == SIZE_MAX) {
    // Every other slot is queued or being read: the oldest queued frame
    // makes room. With one writer and one reader there always is one.
    if (m_Queue.empty()) return SIZE_MAX;
    // The slot leaves the queue, so the consumer can no longer take it; its lease is released
    // after the lock.
    index = m_Queue.front();
    m_Queue.pop_front();
    TakeLease(m_Slots[index], released);
    ++m_nDropped;
    ++m_nOverwritten;
  }
  m_Slots[index].eState = SLOT_WRITING;
  m_nWriting = index;
  // Compared in QueueWritten with the serial at commit time.
  m_nWritingSerial = serial;
  return index;
}

void CFrameHandoff::CommitWrite(std::size_t nBytes, double dTime, std::int64_t nFrameNumber) {
  CommitSlot(nullptr, nBytes, dTime, nFrameNumber);
}

bool CFrameHandoff::CommitLease(const TFrameLease& lease, double dTime, std::int64_t nFrameNumber) {
  if (!lease.pRelease) return false;
  // No slot or no data: the lease is still released, exactly once, here.
  if (!lease.pData || BeginSlot() == SIZE_MAX) {
    lease.pRelease(lease.pHandle);
    return false;
  }
  // BeginSlot let go of the lock; a flush in between is caught in QueueWritten through the serial.
  return CommitSlot(&lease, lease.nBytes, dTime, nFrameNumber);
}

bool CFrameHandoff::CommitSlot(const TFrameLease* pLease, std::size_t nBytes, double dTime,
                               std::int64_t nFrameNumber) {
  std::vector<TFrameLease> released;
  bool bQueued = false;
  {
    std::lock_guard lock(m_Lock);
    // No write is open (it was aborted or never begun): a lease is just released.
    if (m_nWriting == SIZE_MAX) {
      if (pLease) released.push_back(*pLease);
    } else {
      bQueued = QueueWritten(pLease, nBytes, dTime, nFrameNumber, released);
    }
  }
  Release(released);
  // Notified after the lock is let go, so the woken consumer does not block on it at once.
  if (bQueued) m_Ready.notify_one();
  return bQueued;
}

bool CFrameHandoff::QueueWritten(const TFrameLease* pLease, std::size_t nBytes, double dTime,
                                 std::int64_t nFrameNumber, std::vector<TFrameLease>& released) {
  TSlot& slot = m_Slots[m_nWriting];
  m_nWriting = SIZE_MAX;
  if (pLease) {
    slot.lease = *pLease;
    slot.nBytes = nBytes;
  } else {
    // A copied frame cannot claim more bytes than its slot holds; a lease's size is taken as
    // given.
    slot.nBytes = std::min(nBytes, m_nFrameBytes);
  }
  slot.dTime = dTime;
  slot.nFrameNumber = nFrameNumber;
  // Counted even when dropped below, so Published minus Dropped is what reaches the queue.
  ++m_nPublished;
  if (m_bStopped || FlushingLocked() || m_nWritingSerial != m_nFlushSerial) {
    // Begun before a flush or a stop: a frame from before the seek.
    slot.eState = SLOT_FREE;
    TakeLease(slot, released);
    ++m_nDropped;
    return false;
  }
  // E.g. after EndFlush(100), frames 98 and 99 are dropped and 100 is queued, marked as a
  // discontinuity.
  if (m_nFloor >= 0 && nFrameNumber < m_nFloor) {
    // Before the frame the last seek went to: never handed on.
    slot.eState = SLOT_FREE;
    TakeLease(slot, released);
    ++m_nDropped;
    return false;
  }
  // The floor is lifted by the first frame that passes it, so later lower numbers go through.
  m_nFloor = -1;
  slot.eState = SLOT_READY;
  slot.bDiscontinuity = m_bMarkNext;
  m_bMarkNext = false;
  // The slot's index, from its position in m_Slots.
  m_Queue.push_back(static_cast<std::size_t>(&slot - m_Slots.data()));
  return true;
}

void CFrameHandoff::AbortWrite() {
  std::lock_guard lock(m_Lock);
  if (m_nWriting == SIZE_MAX) return;
  // No lease to release: a slot holds one only once it is committed.
  m_Slots[m_nWriting].eState = SLOT_FREE;
  m_nWriting = SIZE_MAX;
}

CFrameHandoff::TWaitResult CFrameHandoff::WaitAndConsume(
    std::chrono::milliseconds timeout, const std::function<void(const THandoffFrame&)>& consume) {
  std::size_t index;
  {
    std::unique_lock lock(m_Lock);
    // A stop wins over queued frames; Stop also empties the queue.
    if (!m_Ready.wait_for(lock, timeout, [this] { return m_bStopped || !m_Queue.empty(); }))
      return WAIT_TIMEOUT;
    if (m_bStopped) return WAIT_STOPPED;
    index = m_Queue.front();
    m_Queue.pop_front();
    // A slot being read is neither queued nor free, so the writer cannot overwrite or reuse it
    // during the call.
    m_Slots[index].eState = SLOT_READING;
    ++m_nDelivered;
    ++m_nReading;
  }
  const TSlot& slot = m_Slots[index];
  THandoffFrame frame;
  // The frame is built outside the lock; the slot cannot change while it is marked as being read.
  frame.bLeased = slot.lease.pRelease != nullptr;
  frame.pData = frame.bLeased ? slot.lease.pData : slot.data.data();
  frame.nBytes = slot.nBytes;
  frame.dTime = slot.dTime;
  frame.nFrameNumber = slot.nFrameNumber;
  frame.bDiscontinuity = slot.bDiscontinuity;
  frame.pPicture = frame.bLeased ? slot.lease.pPicture : nullptr;
  // An empty function still frees the frame, which then counts as delivered.
  if (consume) consume(frame);
  std::vector<TFrameLease> released;
  {
    std::lock_guard lock(m_Lock);
    m_Slots[index].eState = SLOT_FREE;
    TakeLease(m_Slots[index], released);
    --m_nReading;
  }
  Release(released);
  // The drain waiters and a writer waiting for room are woken alike.
  m_Drained.notify_all();
  m_Room.notify_all();
  return WAIT_FRAME;
}

bool CFrameHandoff::WaitDrained(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_Lock);
  // A stop counts as drained, so no wait outlasts Stop.
  return m_Drained.wait_for(lock, timeout,
                            [this] { return m_bStopped || (m_Queue.empty() && m_nReading == 0); });
}

void CFrameHandoff::Stop() {
  std::vector<TFrameLease> released;
  {
    std::lock_guard lock(m_Lock);
    m_bStopped = true;
    // A slot being written stays so; its commit sees m_bStopped and drops it.
    for (std::size_t index : m_Queue) {
      m_Slots[index].eState = SLOT_FREE;
      TakeLease(m_Slots[index], released);
    }
    m_nDropped += m_Queue.size();
    m_Queue.clear();
  }
  Release(released);
  m_Ready.notify_all();
  m_Drained.notify_all();
  m_Room.notify_all();
}

bool CFrameHandoff::IsWriterWaiting() const {
  std::lock_guard lock(m_Lock);
  return m_bWriterWaiting;
}

bool CFrameHandoff::IsIdle() const {
  std::lock_guard lock(m_Lock);
  return m_Queue.empty() && m_nReading == 0;
}

bool CFrameHandoff::IsStopped() const {
  std::lock_guard lock(m_Lock);
  return m_bStopped;
}

void CFrameHandoff::BeginFlushLocked(std::vector<TFrameLease>& released) {
  // Bumping the serial makes a write begun before now stale at commit and ends a writer's wait for
  // room.
  ++m_nFlushSerial;
  for (std::size_t index : m_Queue) {
    m_Slots[index].eState = SLOT_FREE;
    TakeLease(m_Slots[index], released);
  }
  m_nDropped += m_Queue.size();
  m_Queue.clear();
}

void CFrameHandoff::BeginFlush() {
  std::vector<TFrameLease> released;
  {
    std::lock_guard lock(m_Lock);
    m_bFlushing = true;
    // A floor from the last seek does not outlast the next one.
    m_nFloor = -1;
    BeginFlushLocked(released);
  }
  Release(released);
  m_Drained.notify_all();
  m_Room.notify_all();
}

void CFrameHandoff::BeginStreamFlush() {
  std::vector<TFrameLease> released;
  {
    std::lock_guard lock(m_Lock);
    // Leaves the floor and the discontinuity mark as they are: the graph's flush marks no frame.
    m_bStreamFlushing = true;
    BeginFlushLocked(released);
  }
  Release(released);
  m_Drained.notify_all();
  m_Room.notify_all();
}

void CFrameHandoff::EndStreamFlush() {
  std::lock_guard lock(m_Lock);
  m_bStreamFlushing = false;
}

void CFrameHandoff::EndFlush(std::int64_t nFloor) {
  std::lock_guard lock(m_Lock);
  m_bFlushing = false;
  // The mark waits for the next queued frame, whatever its number.
  m_bMarkNext = true;
  m_nFloor = nFloor;
}

bool CFrameHandoff::IsFlushing() const {
  std::lock_guard lock(m_Lock);
  return FlushingLocked();
}

void CFrameHandoff::Flush() {
  BeginFlush();
  // Without a floor, so nothing is dropped by frame number.
  EndFlush();
}

// Each counter is read under the lock, so it is never seen half-updated.
std::uint64_t CFrameHandoff::Published() const {
  std::lock_guard lock(m_Lock);
  return m_nPublished;
}
std::uint64_t CFrameHandoff::Delivered() const {
  std::lock_guard lock(m_Lock);
  return m_nDelivered;
}
std::uint64_t CFrameHandoff::Dropped() const {
  std::lock_guard lock(m_Lock);
  return m_nDropped;
}
std::uint64_t CFrameHandoff::Overwritten() const {
  std::lock_guard lock(m_Lock);
  return m_nOverwritten;
}

}  // namespace DShowMgr
