/*
 * Returns each record kind to its initial values. The two connection records also rebuild their
 * message ring and report whether its memory could be had. A process slot rebuilds only its VSDPB
 * ring, and its event is left as it is.
 */
#include "io/oov/oov_records.h"

namespace OOVRecords {

void ResetVsdpbRing(TVsdpbRing& ring) {
  ring.Allocate(kVsdpbRingCapacity);
  // Zeroes slots 0 through kVsdpbRingCapacity, then marks slots 0 and 1 with an all-bits-set value
  // and tag -1.
  for (std::int32_t i = 0; i <= kVsdpbRingCapacity; ++i) *ring.SlotAt(i) = TVsdpbEntry{};
  for (std::int32_t i = 0; i < 2; ++i) *ring.SlotAt(i) = TVsdpbEntry{~std::uint64_t{0}, -1};
}

bool ResetMessageRing(TMessageRing& ring) {
  if (!ring.Allocate(kMessageRingCapacity)) return false;
  for (std::int32_t i = 0; i <= kMessageRingCapacity; ++i) ring.SlotAt(i)->Clear();
  return true;
}

bool TOovClientRecord::Reset() {
  bConnected = false;
  nLink = 0;
  for (auto& s : sNames) s.clear();
  nValueA = nValueB = 0;
  nState = 0;
  for (auto& v : nValues) v = 0;
  bFinish = false;
  bFlagA = bFlagB = false;
  bRestart = false;
  ResetVsdpbRing(vsdpb);
  nTailA = -1;
  nTailB = nTailC = nTailD = 0;
  nTailE = -1;
  nTailF = 0;
  nTailG = -1;
  for (auto& b : reserved) b = 0;
  // Every other field is reset first, so a false return still leaves the record disconnected with
  // an empty VSDPB ring.
  return ResetMessageRing(messages);
}

bool TOovServerRecord::Reset() {
  bConnected = false;
  nLink = 0;
  for (auto& s : sNames) s.clear();
  nState = 0;
  nValueA = 0;
  for (auto& v : nValues) v = 0;
  bFinish = false;
  ResetVsdpbRing(vsdpb);
  nTailA = -1;
  nTailB = nTailC = 0;
  return ResetMessageRing(messages);
}

void TOovProcessSlot::Reset() {
  bActive = false;
  bRunning = false;
  bStop = false;
  nStopWord = 0;
  bStarted = false;
  bStartedB = false;
  bEnd = false;
  nValue = 0;
  nStartCount = 0;
  ResetVsdpbRing(vsdpb);
  nTailA = -1;
  nTailB = nTailC = nTailD = 0;
  sName.clear();
}

}  // namespace OOVRecords
