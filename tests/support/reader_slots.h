#pragma once
// Plays a source through a channel reader whose owner hands out the memory
// of each raw YUV frame (its slot) and takes the frames: the owner has
// static Slot and Frame callbacks of the reader's delivery and stop and end
// flags of its own.

#include <cstdint>

#include "io/read_stream.h"

namespace tovrin_test {

// Plays `source` as channel 1's reader (ProcID 41) from frame `first` (0:
// the source's start); the reader's result.
template <class TOwner>
bool PlayWithSlots(const ReadStream::TReaderSource& source, TOwner& owner, std::int32_t first = 0) {
  ReadStream::CReadStream reader(0);
  reader.SetDescription(source);
  if (first > 0) reader.SetFrameRange(first, 0);
  ReadStream::TReaderDelivery delivery;
  delivery.nProcId = 41;
  delivery.eSenderKind = ZarnTypes::MEDIA_SENDER_BMP;
  delivery.pContext = &owner;
  delivery.pFrameCallback = &TOwner::Frame;
  delivery.pSlotCallback = &TOwner::Slot;
  delivery.pStopFlag = &owner.stop;
  delivery.pEndFlag = &owner.end;
  reader.SetDelivery(delivery);
  return reader.Run();
}

}  // namespace tovrin_test
