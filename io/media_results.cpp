/*
 * Turns the reader's stored record into the 56-byte block the stream format record keeps, and
 * reads 32-bit fields back out of such a block. ResultBlock starts from zeros and dispatches on
 * the record's kind. JPEG, JPEG 2000, PNG and grab records are copied byte for byte from offset 0.
 * GIF and TIFF records write each present field into its numbered slot and leave the other slots
 * at zero.
 */
#include "io/media_results.h"

#include <cstring>

namespace ZarnTypes {

namespace {

// Field n takes bytes n*4 to n*4+3. For example, TIFF compression (field 5) lands in bytes 20..23.
// memcpy places the value without needing the bytes to be aligned.
void PutField(TMediaResultBlock& block, std::size_t nField, std::int32_t value) {
  std::memcpy(block.data() + nField * sizeof value, &value, sizeof value);
}

// An absent value leaves its slot untouched, so it stays at the zero that ResultBlock started
// with.
void PutField(TMediaResultBlock& block, std::size_t nField, const std::optional<std::int32_t>& value) {
  if (value) PutField(block, nField, *value);
}

// The records whose fields lie in the block as they lie in memory.
template <class TRecord>
void PutRecord(TMediaResultBlock& block, const TRecord& record) {
  // Rejects at compile time any record that could not be copied as raw bytes or would overrun the
  // block. For example, the grab record (3 doubles, 24 bytes) fits.
  static_assert(std::is_trivially_copyable_v<TRecord> && sizeof(TRecord) <= kMediaResultBlockSize);
  std::memcpy(block.data(), &record, sizeof record);
}

// No record stored: the block stays all zeros.
void PutRecord(TMediaResultBlock&, const std::monostate&) {}

void PutRecord(TMediaResultBlock& block, const GifMgr::TGifReadResults& record) {
  PutField(block, GifMgr::kResultImageCount, record.nImageCount);
  PutField(block, GifMgr::kResultGlobalBitsPerPixel, record.nGlobalBitsPerPixel);
}

void PutRecord(TMediaResultBlock& block, const TiffMgr::TTiffReadResults& record) {
  PutField(block, TiffMgr::kResultColorCode, record.nColorCode);
  PutField(block, TiffMgr::kResultSamplesPerPixel, record.nSamplesPerPixel);
  PutField(block, TiffMgr::kResultBitsPerSample, record.nBitsPerSample);
  PutField(block, TiffMgr::kResultCompression, record.nCompression);
}

}  // namespace

TMediaResultBlock ResultBlock(const TMediaResults& results) {
  TMediaResultBlock block{};
  std::visit([&block](const auto& record) { PutRecord(block, record); }, results.Record());
  return block;
}

std::int32_t ResultBlockField(const TMediaResultBlock& block, std::size_t nField) {
  // 56 / 4 gives 14 fields (0..13). Index 14 or more reads as 0, the same as an unset field.
  if (nField >= kMediaResultBlockSize / sizeof(std::int32_t)) return 0;
  std::int32_t value = 0;
  std::memcpy(&value, block.data() + nField * sizeof value, sizeof value);
  return value;
}

DShowMgr::TGrabResults GrabResultsOf(const TMediaResults& results) {
  if (const auto* p = results.Get<DShowMgr::TGrabResults>()) return *p;
  // Every member is zero, including the frame index, whose default is -1. This matches the zero
  // block that a read without a grab produces.
  return DShowMgr::TGrabResults{0.0, 0.0, 0.0};
}

}  // namespace ZarnTypes
