#pragma once
// The 49 process slots (index = ProcID), each with its VSDPB ring and its
// process event, and the one lock that guards the slots' rings.

#include <cstdint>

#include "io/oov/oov_records.h"
#include "platform/sync.h"

namespace OOVMaster {

class COOVMaster {
 public:
  COOVMaster();
  virtual ~COOVMaster() = default;
  COOVMaster(const COOVMaster&) = delete;
  COOVMaster& operator=(const COOVMaster&) = delete;

  // Resets slot nIndex (0..48); false for another index.
  bool ResetConnection(std::int32_t nIndex);
  void ResetAllConnections();

  // The slot's VSDPB ring, under the lock.
  bool PushVsdpb(std::int32_t nIndex, std::uint64_t nValue, std::int32_t nTag);
  bool PopVsdpb(std::int32_t nIndex, OOVRecords::TVsdpbEntry& entry);
  std::int32_t VsdpbCount(std::int32_t nIndex);

  OOVRecords::TOovProcessSlot& Slot(std::int32_t nIndex) { return m_Slots[nIndex]; }
  platform::TPulseEvent& Event(std::int32_t nIndex) { return m_Slots[nIndex].event; }
  platform::TCriticalSection& Lock() { return m_Lock; }

 private:
  static bool ValidIndex(std::int32_t nIndex) {
    return nIndex >= 0 && nIndex < OOVRecords::kProcessSlotCount;
  }

  OOVRecords::TOovProcessSlot m_Slots[OOVRecords::kProcessSlotCount];
  platform::TCriticalSection m_Lock;
};

}  // namespace OOVMaster
