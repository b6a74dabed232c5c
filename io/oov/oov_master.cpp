/*
 * Guards the process slots' VSDPB rings with one lock: each call checks the index (0..48) before
 * taking it, so an out-of-range index returns false or 0 without locking, and a ring is touched
 * only while the lock is held.
 */
#include "io/oov/oov_master.h"

namespace OOVMaster {

// Every slot starts reset, so each VSDPB ring has its storage before the first push.
COOVMaster::COOVMaster() { ResetAllConnections(); }

bool COOVMaster::ResetConnection(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return false;
  platform::TLockGuard lock(m_Lock);
  m_Slots[nIndex].Reset();
  return true;
}

void COOVMaster::ResetAllConnections() {
  for (std::int32_t i = 0; i < OOVRecords::kProcessSlotCount; ++i) ResetConnection(i);
}

bool COOVMaster::PushVsdpb(std::int32_t nIndex, std::uint64_t nValue, std::int32_t nTag) {
  if (!ValidIndex(nIndex)) return false;
  platform::TLockGuard lock(m_Lock);
  auto& ring = m_Slots[nIndex].vsdpb;
  if (ring.IsFull()) return false;
  return ring.Push(OOVRecords::TVsdpbEntry{nValue, nTag});
}

bool COOVMaster::PopVsdpb(std::int32_t nIndex, OOVRecords::TVsdpbEntry& entry) {
  if (!ValidIndex(nIndex)) return false;
  platform::TLockGuard lock(m_Lock);
  auto& ring = m_Slots[nIndex].vsdpb;
  const OOVRecords::TVsdpbEntry* head = ring.Peek(0);
  if (!head) return false;
  // The head is copied out before Release, so the entry survives its slot being reused by the next
  // push.
  entry = *head;
  ring.Release(1);
  return true;
}

std::int32_t COOVMaster::VsdpbCount(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return 0;
  platform::TLockGuard lock(m_Lock);
  return m_Slots[nIndex].vsdpb.GetCount();
}

}  // namespace OOVMaster
