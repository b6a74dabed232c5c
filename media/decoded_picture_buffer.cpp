/*
 * Stores decoded video frames for each channel in fixed-size slots cut from one memory block per
 * channel, and groups the slots into scenes queued in a ring. SetChannelFormats turns each
 * channel's format, width and height into a frame size, and AllocateBuffers then sizes the scene
 * and frame rings and the slot memory under a memory limit. A producer opens a scene to reserve a
 * run of slots, waiting on the channel's freeSpace condition until the frame ring has room. It
 * then fills the slots one by one through BeginSlot, a copy and EndSlot. FlushChannel raises a
 * per-channel generation so that copies begun before it are dropped, and AdmitFrame turns frames
 * away until a discontinuity arrives.
 */
#include "media/decoded_picture_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "media/color_conversion_planes.h"
#include "media/color_kernels.h"
#include "media/dib.h"
#include "media/frame_notice.h"
#include "platform/message_sink.h"

namespace OOVDecodedPictureBuffer {

using namespace ZarnTypes;

namespace {

// Copies n bytes into memory the copier will not read again soon (a slot
// read when its frame is shown): whole 64-byte runs are written past the
// caches, so the slot's old lines are not read first. The caller fences
// (detail::FenceStreamedRows) before the bytes are handed on.
void CopyPastCaches(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__x86_64__)
  // Lead bytes until `to` is 16-byte aligned, because the streaming store needs an aligned target
  // while the loads need not be aligned. For example, an address ending in 0x09 gives (16 - 9) &
  // 15 = 7 plain bytes, and an aligned address gives 0. The lead is capped at n.
  std::size_t i = std::min<std::size_t>((16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15, n);
  std::memcpy(to, from, i);
  // Each pass moves 64 bytes as four aligned 16-byte streaming stores. The loop stops when fewer
  // than 64 bytes are left.
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
  }
  // The tail under 64 bytes is copied normally. For example, with n = 200 and a 7-byte lead, the
  // passes start at 7, 71 and 135, which leaves i = 199 and a 1-byte tail.
  std::memcpy(to + i, from + i, n - i);
#else
  // Other targets make a plain cached copy.
  std::memcpy(to, from, n);
#endif
}

// Packs a decoder's 8-bit picture, cut to width x height, into the slot at
// pSlot (room bytes): the luma rows, then the chroma rows (one interleaved
// plane, or Cb then Cr), each plane's rows back to back. `kept` then
// describes the packed planes. False, with `kept` unset, when the picture
// cannot be converted or does not fit.
bool KeepDecodedPicture(const ImageColorConversion::TDecodedPicture& picture, std::int32_t width,
                        std::int32_t height, std::uint8_t* pSlot, std::int64_t room,
                        ImageColorConversion::TDecodedPicture& kept) {
  using ImageColorConversion::TChromaPlanes;
  // Works on a copy, so the caller's picture keeps its own size. Its width and height are clipped
  // to the channel's.
  ImageColorConversion::TDecodedPicture p = picture;
  p.nWidth = std::min(p.nWidth, width);
  p.nHeight = std::min(p.nHeight, height);
  // Fails before writing any byte when there is no slot or the clipped picture cannot be
  // converted.
  if (!pSlot || !ImageColorConversion::IsConvertibleDecodedPicture(p)) return false;
  const bool interleaved = p.eChroma != TChromaPlanes::Separate;
  // Any nonzero shift halves the chroma size and rounds up, so a width of 721 gives 361 chroma
  // columns. The 64-bit arithmetic keeps the +1 from overflowing.
  const std::int64_t columns = p.nChromaShiftX ? (std::int64_t{p.nWidth} + 1) / 2 : p.nWidth;
  const std::int64_t rows = p.nChromaShiftY ? (std::int64_t{p.nHeight} + 1) / 2 : p.nHeight;
  const std::int64_t lumaBytes = std::int64_t{p.nWidth} * p.nHeight;
  // An interleaved plane holds two samples per chroma column, so its row is twice as wide.
  const std::int64_t chromaRow = interleaved ? 2 * columns : columns;
  const std::int64_t chromaBytes = chromaRow * rows;
  // Worked example for 720x480 with both shifts set. The luma is 345600 bytes. Interleaved chroma
  // is 720 x 240 = 172800, and two separate planes are 2 x 360 x 240 = 172800. Either way the
  // total of 518400 bytes must fit in room.
  if (lumaBytes + (interleaved ? 1 : 2) * chromaBytes > room) return false;
  // Copies count rows of rowBytes each, reading at the source stride and writing back to back. Any
  // padding past rowBytes in a source row is left behind.
  const auto pack = [](const std::uint8_t* from, std::ptrdiff_t stride, std::uint8_t* to,
                       std::int64_t rowBytes, std::int64_t count) {
    for (std::int64_t r = 0; r < count; ++r)
      CopyPastCaches(to + r * rowBytes, from + r * stride, static_cast<std::size_t>(rowBytes));
  };
  pack(p.pY, p.nYStride, pSlot, p.nWidth, p.nHeight);
  pack(p.pCb, p.nCbStride, pSlot + lumaBytes, chromaRow, rows);
  // Only separate planes have a Cr plane, and it follows Cb.
  if (!interleaved) pack(p.pCr, p.nCrStride, pSlot + lumaBytes + chromaBytes, chromaRow, rows);
  // Makes the streamed stores visible before the packed planes are described to anyone who reads
  // the slot.
  ImageColorConversion::detail::FenceStreamedRows();
  // `kept` keeps the picture's other fields, such as chroma layout and shifts. Its plane pointers
  // now point into the slot, with tight strides, and Cr is null with stride 0 when the chroma is
  // interleaved.
  kept = p;
  kept.pY = pSlot;
  kept.nYStride = p.nWidth;
  kept.pCb = pSlot + lumaBytes;
  kept.nCbStride = static_cast<std::ptrdiff_t>(chromaRow);
  kept.pCr = interleaved ? nullptr : pSlot + lumaBytes + chromaBytes;
  kept.nCrStride = interleaved ? 0 : static_cast<std::ptrdiff_t>(chromaRow);
  return true;
}

// A frame's stream time in 100-ns units; -1 when the notice carries none.
std::int64_t StreamTimeOf(const TMediaFrameNotice& notice) {
  // Converts seconds to 100-ns units, so 1.5 s gives 15,000,000. The test !(t >= 0.0) rejects both
  // negative values and NaN, and the 9.2e18 cap keeps the rounded value inside int64.
  const double t = notice.dTime * 1e7;
  if (!(t >= 0.0) || t > 9.2e18) return -1;
  return static_cast<std::int64_t>(std::llround(t));
}

// Reads a 4-byte little-endian signed value byte by byte, so the result does not depend on the
// host's byte order or on alignment.
std::int32_t ReadWordLe(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// Formats one int into a 128-byte buffer. snprintf cuts off anything longer. The pattern comes
// from OpenScene's callers.
std::string Format(const char* pattern, int value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// These ranges of format codes are the ones SetChannelFormats lays out with LayoutFrameBuffer.
// IsYuv gives the ranges it lays out with LayoutYuvFrame, and every other code is refused.
bool IsPackedOrDib(std::int32_t f) { return (f >= 18 && f <= 20) || f == 22 || (f >= 24 && f <= 29); }
bool IsYuv(std::int32_t f) { return (f >= 42 && f <= 47) || (f >= 51 && f <= 92) || f == 94; }

// Bytes to copy: what the source holds, at most what is left of the slot.
std::int64_t Bounded(std::int64_t wanted, std::int64_t room) {
  // A nonpositive wanted size or room gives 0, so an offset at or past the end of the slot copies
  // nothing.
  if (wanted <= 0 || room <= 0) return 0;
  return std::min(wanted, room);
}

// Returns the 64-bit product, so two large int32 values cannot overflow. The result is 0 when
// either factor is not positive.
std::int64_t Product(std::int32_t a, std::int32_t b) {
  return a > 0 && b > 0 ? static_cast<std::int64_t>(a) * b : 0;
}

}  // namespace

// Per-channel defaults that hold until SetChannelFormats runs: a 720x480 picture whose frame size,
// 345600, equals its luma plane, with the half and quarter planes derived from it.
COOVDecodedPictureBuffer::COOVDecodedPictureBuffer() {
  for (int ch = 0; ch < kDpbChannels; ++ch) {
    m_ePixelFormat[ch] = TPixelFormat{5};
    m_nWidth[ch] = 720;
    m_nHeight[ch] = 480;
    m_nFrameSize[ch] = 345600;
    m_nPlaneSize[ch] = 720 * 480;
    m_nHalfPlane[ch] = 720 * 480 / 2;
    m_nQuarterPlane[ch] = 720 * 480 / 4;
    m_nSceneValue[ch] = 30;
  }
}

// Returns every channel's slot memory and the layer's memory.
COOVDecodedPictureBuffer::~COOVDecodedPictureBuffer() { FreeBuffers(); }

// A nonzero nMappedBytes means the block came from mmap and must be unmapped with that same
// length. A zero value means it came from new[].
void TFrameMemoryDeleter::operator()(std::uint8_t* p) const {
  if (!p) return;
  if (nMappedBytes != 0)
    munmap(p, nMappedBytes);
  else
    delete[] p;
}

// Blocks of at least 8 MiB are mapped anonymously and rounded up to a whole number of 2 MiB units,
// so 10 MiB + 1 byte maps 12 MiB. If the mapping fails, the code falls back to new[].
std::unique_ptr<std::uint8_t, TFrameMemoryDeleter> COOVDecodedPictureBuffer::AllocateFrameMemory(
    std::uint64_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;
  // The upper bound keeps the round-up from overflowing size_t.
  if (bytes >= 4 * kHugePage && bytes <= SIZE_MAX - kHugePage) {
    const std::size_t mapped = static_cast<std::size_t>((bytes + kHugePage - 1) / kHugePage * kHugePage);
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      madvise(p, mapped, MADV_HUGEPAGE);  // a hint; refused where huge pages are off
      return std::unique_ptr<std::uint8_t, TFrameMemoryDeleter>(static_cast<std::uint8_t*>(p),
                                                                TFrameMemoryDeleter{mapped});
    }
  }
#endif
  // Under the sanitizers (which watch new[] blocks) and for small blocks.
  if (bytes > SIZE_MAX) return {nullptr, TFrameMemoryDeleter{0}};
  // nothrow new returns null on failure instead of throwing, and the deleter with 0 then uses
  // delete[].
  return std::unique_ptr<std::uint8_t, TFrameMemoryDeleter>(new (std::nothrow) std::uint8_t[bytes],
                                                            TFrameMemoryDeleter{0});
}

// Reads the layer width and height as little-endian words at byte offsets 52 and 56, which needs a
// header of at least 60 bytes. A shorter or null header gives a width and height of 0, so every
// size below becomes 0.
bool COOVDecodedPictureBuffer::SetLayerFrameSize(const std::uint8_t* pHeader, std::size_t nHeaderSize) {
  const bool present = pHeader && nHeaderSize >= 60;
  m_nLayerWidth = present ? ReadWordLe(pHeader + 52) : 0;
  m_nLayerHeight = present ? ReadWordLe(pHeader + 56) : 0;
  const std::int64_t area = Product(m_nLayerWidth, m_nLayerHeight);
  // Selectors 1, 2 and 3 scale the area by 3, 4 and 6, and any other selector gives 0. The result
  // is capped at INT32_MAX. For 1920x1080 (area 2,073,600), selector 1 gives 6,220,800.
  auto sized = [area](std::int32_t selector) -> std::int32_t {
    const std::int64_t factor = selector == 1 ? 3 : selector == 2 ? 4 : selector == 3 ? 6 : 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(area * factor, INT32_MAX));
  };
  m_nLayerSize[0] = sized(m_nLayerSizeSelector[0]);
  m_nLayerSize[1] = sized(m_nLayerSizeSelector[1]);
  // The area is capped at INT32_MAX / 2 so that doubling it still fits in an int32.
  const std::int32_t area32 = static_cast<std::int32_t>(std::min<std::int64_t>(area, INT32_MAX / 2));
  // Selector 4 sets only the doubled size. Selector 5 sets the area, half and quarter planes and
  // their 1.5x total; for 1920x1080 that is 2,073,600, 1,036,800, 518,400 and 3,110,400. Any other
  // selector leaves sizes 2 to 5 unchanged.
  if (m_nLayerFormatSelector == 4) {
    m_nLayerSize[2] = area32 * 2;
  } else if (m_nLayerFormatSelector == 5) {
    m_nLayerSize[3] = area32;
    m_nLayerSize[4] = area32 / 2;
    m_nLayerSize[5] = area32 / 4;
    m_nLayerSize[2] = static_cast<std::int32_t>(area * 3 / 2 > INT32_MAX ? INT32_MAX : area * 3 / 2);
  }
  return true;
}

// Only enabled channels are laid out. The first layout failure or unknown format returns false at
// once, and channels before it keep their new sizes.
bool COOVDecodedPictureBuffer::SetChannelFormats() {
  for (int ch = 0; ch < kDpbChannels; ++ch) {
    if (!m_bChannelEnabled[ch]) continue;
    const std::int32_t f = m_ePixelFormat[ch];
    if (IsPackedOrDib(f)) {
      TFrameBuffer layout{};
      layout.ePixelFormat = TPixelFormat{f};
      layout.nWidth = m_nWidth[ch];
      layout.nHeight = m_nHeight[ch];
      // Codes up to 20 keep rows unpadded; the higher codes pad each row to 4 bytes.
      layout.nRowAlignment = f <= 20 ? 1 : 4;
      layout.nHeightAlignment = 1;
      if (!LayoutFrameBuffer(&layout)) return false;
      m_FrameRecord[ch] = layout;
      // The colour table is counted into the frame size, and CopyFrame writes it into the slot's
      // last bytes, after the pixels.
      m_nColourTableSize[ch] = f == PF_DIB_1 ? 12 : f == PF_DIB_4 ? 68 : f == PF_DIB_8 ? 1028 : 0;
      m_nFrameSize[ch] = layout.nSize + m_nColourTableSize[ch];
    } else if (IsYuv(f)) {
      TYuvFrameBuffer layout{};
      layout.ePixelFormat = TPixelFormat{f};
      layout.nWidth = m_nWidth[ch];
      layout.nHeight = m_nHeight[ch];
      // PF_YUY2 rounds the width to a multiple of 4, and every other planar code to a multiple of
      // 2.
      layout.nWidthAlignment = f == PF_YUY2 ? 4 : 2;
      layout.nHeightAlignment = 2;
      if (!LayoutYuvFrame(&layout)) return false;
      m_YuvFrameRecord[ch] = layout;
      m_nColourTableSize[ch] = 0;
      m_nFrameSize[ch] = layout.nTotalSize;
      // CopyFrame uses the plane and quarter sizes as the Cb and Cr offsets for formats 42 to 47.
      m_nPlaneSize[ch] = layout.nYSize;
      m_nHalfPlane[ch] = layout.nYSize / 2;
      m_nQuarterPlane[ch] = layout.nYSize / 4;
    } else {
      return false;
    }
  }
  return true;
}

// Uses the set limit if there is one, otherwise half of physical memory: 16 GiB of RAM gives 8
// GiB. Falls back to 2 GiB when sysconf cannot report the memory.
std::uint64_t COOVDecodedPictureBuffer::MemoryLimit() const {
  if (m_nMemoryLimit != 0) return m_nMemoryLimit;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 31;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

// Gives the size of the channel's slot block, or 0 for a channel out of range. It reads without
// taking the store's lock.
std::uint64_t COOVDecodedPictureBuffer::ChannelMemoryBytes(int channel) const {
  if (channel < 0 || channel >= kDpbChannels) return 0;
  return m_Channel[channel].memoryBytes;
}

// Both capacities must be positive. The slot memory holds one more frame than the frame capacity.
// Every enabled channel is sized against one shared limit, in channel order.
bool COOVDecodedPictureBuffer::AllocateBuffers() {
  const std::uint64_t limit = MemoryLimit();
  std::uint64_t total = 0;
  bool ok = m_nFrameCapacity > 0 && m_nSceneCapacity > 0;
  // Channels left out of this session give their blocks back first, so that
  // what they held never counts against the others.
  for (int ch = 0; ok && ch < kDpbChannels; ++ch)
    if (!m_bChannelEnabled[ch]) FreeChannel(ch);
  for (int ch = 0; ok && ch < kDpbChannels; ++ch) {
    if (!m_bChannelEnabled[ch]) continue;
    TChannelStore& store = m_Channel[ch];
    std::lock_guard<std::mutex> lock(store.lock);
    // A capacity the memory cannot hold is refused before its queue is
    // sized, so that a cache size far beyond memory costs nothing.
    const std::uint64_t slots = static_cast<std::uint64_t>(m_nFrameCapacity) + 1;
    // A nonpositive frame size becomes 0 and is refused below.
    const std::uint64_t frameSize = m_nFrameSize[ch] > 0 ? static_cast<std::uint64_t>(m_nFrameSize[ch]) : 0;
    const std::uint64_t bytes = frameSize * slots;
    // bytes / slots != frameSize catches a product that wrapped. The total check keeps the
    // channels' sum under the limit. For example, a frame of 518400 bytes with capacity 29 needs
    // 30 slots, or 15,552,000 bytes.
    if (frameSize == 0 || bytes / slots != frameSize || bytes > limit || total + bytes > limit) {
      platform::ShowMessage("Can not allocate memory for frame buffer");
      ok = false;
      break;
    }
    if (!store.scenes.Allocate(m_nSceneCapacity) || !store.frames.Allocate(m_nFrameCapacity)) {
      ok = false;
      break;
    }
    // A block of exactly the same shape is kept and only its slot states are emptied.
    // m_nFrameMemoryAllocations then counts only new blocks.
    const bool keep = store.memory && store.slotState && store.frameBytes == frameSize &&
                      store.slotCount == slots && store.memoryBytes == bytes;
    if (keep) {
      std::fill(store.slotState.get(), store.slotState.get() + slots, SLOT_EMPTY);
    } else {
      // The old block is freed before the new one is allocated, so both are never held at once.
      store.memory.reset();
      store.slotState.reset();
      store.memoryBytes = store.frameBytes = store.slotCount = 0;
      store.memory = AllocateFrameMemory(bytes);
      store.slotState.reset(new (std::nothrow) TSlotState[slots]());
      if (!store.memory || !store.slotState) {
        platform::ShowMessage("Can not allocate memory for frame buffer");
        ok = false;
        break;
      }
      m_nFrameMemoryAllocations.fetch_add(1);
      store.memoryBytes = bytes;
      store.frameBytes = frameSize;
      store.slotCount = slots;
    }
    total += bytes;
    // Each frame entry k gets its own piece of the block at memory + frameSize * k, and every
    // scene entry starts blank.
    for (std::int32_t k = 0; k < store.scenes.GetSize(); ++k) *store.scenes.SlotAt(k) = TVideoSceneBuffer{};
    for (std::int32_t k = 0; k < store.frames.GetSize(); ++k)
      *store.frames.SlotAt(k) =
          TVideoFrame{0, 0, store.memory.get() + frameSize * static_cast<std::uint64_t>(k)};
    std::fill(std::begin(store.currentScene), std::end(store.currentScene), 0);
    std::fill(std::begin(store.hasScene), std::end(store.hasScene), false);
    store.dropping = false;
  }
  // Any failure frees every channel and the layer, not just the channel that failed.
  if (!ok) FreeBuffers();
  return ok;
}

void COOVDecodedPictureBuffer::FreeChannel(int channel) {
  TChannelStore& store = m_Channel[channel];
  std::lock_guard<std::mutex> lock(store.lock);
  store.scenes.Clear();
  store.frames.Clear();
  store.memory.reset();
  store.slotState.reset();
  store.memoryBytes = store.frameBytes = store.slotCount = 0;
  std::fill(std::begin(store.hasScene), std::end(store.hasScene), false);
  store.dropping = false;
}

// Keeps each channel's memory but empties its queues, marks every slot SLOT_EMPTY and clears its
// dropping flag. The generation is not raised.
void COOVDecodedPictureBuffer::EndSession() {
  for (TChannelStore& store : m_Channel) {
    std::lock_guard<std::mutex> lock(store.lock);
    store.scenes.Clear();
    store.frames.Clear();
    if (store.slotState)
      std::fill(store.slotState.get(), store.slotState.get() + store.slotCount, SLOT_EMPTY);
    std::fill(std::begin(store.hasScene), std::end(store.hasScene), false);
    store.dropping = false;
  }
  std::lock_guard<std::mutex> lock(m_Layer.lock);
  m_Layer.scenes.Clear();
  m_Layer.frames.Clear();
}

void COOVDecodedPictureBuffer::FreeBuffers() {
  for (int ch = 0; ch < kDpbChannels; ++ch) FreeChannel(ch);
  std::lock_guard<std::mutex> lock(m_Layer.lock);
  m_Layer.scenes.Clear();
  m_Layer.frames.Clear();
  m_Layer.memory.reset();
  m_Layer.memoryBytes = 0;
}

// Slots outside the frame ring, or in a store with no states, read as SLOT_EMPTY. It reads without
// taking the store's lock.
TSlotState COOVDecodedPictureBuffer::SlotState(int channel, std::int32_t slot) const {
  if (channel < 0 || channel >= kDpbChannels) return SLOT_EMPTY;
  const TChannelStore& store = m_Channel[channel];
  if (!store.slotState || slot < 0 || slot >= store.frames.GetSize()) return SLOT_EMPTY;
  return store.slotState[static_cast<std::size_t>(slot)];
}

// With scenes queued, the cursor is the slot after the newest scene's last stored frame:
// Step(nFirstSlot, nStored). A scene starting at slot 10 with 3 stored frames gives Step(10, 3).
// With no scenes, the cursor is the ring's write index, and it is -1 without storage.
std::int32_t COOVDecodedPictureBuffer::WriteCursor(int channel) const {
  if (channel < 0 || channel >= kDpbChannels) return -1;
  const TChannelStore& store = m_Channel[channel];
  if (!store.frames.HasStorage() || !store.scenes.HasStorage()) return -1;
  if (store.scenes.IsEmpty()) return store.frames.GetWriteIndex();
  const TVideoSceneBuffer* newest = store.scenes.Peek(store.scenes.GetCount() - 1);
  return store.frames.Step(newest->nFirstSlot, newest->nStored);
}

// Walks the whole ring forward from the write cursor, so the first SLOT_STORED slot found is the
// one written longest ago. Returns -1 when none is stored.
std::int32_t COOVDecodedPictureBuffer::OldestStoredSlot(int channel) const {
  const std::int32_t cursor = WriteCursor(channel);
  if (cursor < 0) return -1;
  const TChannelStore& store = m_Channel[channel];
  const std::int32_t size = store.frames.GetSize();
  for (std::int32_t k = 0; k < size; ++k) {
    const std::int32_t slot = store.frames.Step(cursor, k);
    if (SlotState(channel, slot) == SLOT_STORED) return slot;
  }
  return -1;
}

std::uint64_t COOVDecodedPictureBuffer::FlushCount(int channel) const {
  if (channel < 0 || channel >= kDpbChannels) return 0;
  return m_Channel[channel].generation.load();
}

// The generation is raised first, even when there is no storage, so any copy begun under the old
// value is dropped at BeginSlot or EndSlot.
std::int32_t COOVDecodedPictureBuffer::FlushChannel(int channel) {
  if (channel < 0 || channel >= kDpbChannels) return -1;
  TChannelStore& store = m_Channel[channel];
  std::int32_t cursor = -1;
  {
    std::lock_guard<std::mutex> lock(store.lock);
    store.generation.fetch_add(1);
    if (!store.frames.HasStorage() || !store.scenes.HasStorage() || !store.slotState) return -1;
    store.dropping = true;
    // Every scene but the newest is full; each is given up whole and freed.
    // The newest keeps its slots: what it stored is given up, and the
    // frames stored after the seek follow in it.
    while (TVideoSceneBuffer* scene = store.scenes.Peek(0)) {
      scene->nTaken = scene->nStored;
      if (scene->nTaken < scene->nFrames) break;
      // The release is capped at the ring capacity. For example, with scenes at 8/8, 8/8 and 3/8,
      // the first two release 16 frames, and the third stops the loop with nTaken = 3.
      store.frames.Release(std::min(scene->nFrames, store.frames.GetCapacity()));
      store.scenes.Release(1);
    }
    // Slots in SLOT_WRITING are left alone. Their EndSlot sees the old generation and marks them
    // empty itself.
    for (std::int32_t k = 0; k < store.frames.GetSize(); ++k)
      if (store.slotState[static_cast<std::size_t>(k)] == SLOT_STORED)
        store.slotState[static_cast<std::size_t>(k)] = SLOT_EMPTY;
    cursor = WriteCursor(channel);
  }
  // Frames were released, so waiters in OpenScene can check the free space again. The notify
  // happens after the lock is dropped.
  store.freeSpace.notify_all();
  return cursor;
}

// While a flush is dropping frames, only a frame flagged as a discontinuity gets through, and it
// ends the dropping. The generation handed back must be passed to PutAdmittedFrame.
bool COOVDecodedPictureBuffer::AdmitFrame(int channel, bool discontinuity, std::uint64_t* pGeneration) {
  if (channel < 0 || channel >= kDpbChannels) return false;
  TChannelStore& store = m_Channel[channel];
  std::lock_guard<std::mutex> lock(store.lock);
  if (store.dropping) {
    if (!discontinuity) return false;
    store.dropping = false;
  }
  if (pGeneration) *pGeneration = store.generation.load();
  return true;
}

int COOVDecodedPictureBuffer::FreeSpaceWaiters(int channel) const {
  if (channel < 0 || channel >= kDpbChannels) return 0;
  return m_Channel[channel].waiters.load();
}

void COOVDecodedPictureBuffer::SignalFreeSpace(int channel) {
  if (channel < 0 || channel >= kDpbChannels) return;
  m_Channel[channel].freeSpace.notify_all();
}

void COOVDecodedPictureBuffer::RequestStop() {
  m_bStop.store(true);
  // Taking each lock orders the flag before any waiter's next check.
  for (TChannelStore& store : m_Channel) {
    { std::lock_guard<std::mutex> lock(store.lock); }
    store.freeSpace.notify_all();
  }
}

// Until this is called, OpenScene's wait ends at once and returns false.
void COOVDecodedPictureBuffer::ClearStop() { m_bStop.store(false); }

// Reserves `frames` consecutive slots for one producer. When the scene queue is full, the message
// is shown after the lock is released and the call fails without waiting. A request larger than
// the ring's capacity could never be met, so it fails at once.
bool COOVDecodedPictureBuffer::OpenScene(int channel, int procId, std::int32_t sceneNumber,
                                         std::int32_t frames, std::int32_t* pSceneIndex,
                                         const char* fullMessage, int messageValue) {
  if (channel < 0 || channel >= kDpbChannels || procId < 0 || procId >= kDpbProcIds || frames <= 0)
    return false;
  TChannelStore& store = m_Channel[channel];
  std::unique_lock<std::mutex> lock(store.lock);
  if (!store.scenes.HasStorage() || !store.frames.HasStorage()) return false;
  if (store.scenes.GetCount() >= store.scenes.GetCapacity()) {
    lock.unlock();
    platform::ShowMessage(Format(fullMessage, messageValue));
    return false;
  }
  if (frames > store.frames.GetCapacity()) return false;
  store.waiters.fetch_add(1);
  store.freeSpace.wait(lock, [&] {
    return m_bStop.load() || !store.frames.HasStorage() ||
           store.frames.GetCapacity() - store.frames.GetCount() >= frames;
  });
  store.waiters.fetch_sub(1);
  if (m_bStop.load() || !store.frames.HasStorage()) return false;
  // The scene's first slot and its index are the ring write positions taken before the advance and
  // the push.
  const std::int32_t firstSlot = store.frames.GetWriteIndex();
  store.frames.Advance(frames);
  const std::int32_t index = store.scenes.GetWriteIndex();
  TVideoSceneBuffer scene{};
  scene.nProcId = procId;
  scene.nKind = 5;
  scene.nSceneNumber = sceneNumber;
  scene.nLastFrame = frames - 1;
  scene.nFrames = frames;
  scene.nFirstSlot = firstSlot;
  store.scenes.Push(scene);
  // BeginSlot finds the scene through currentScene. A second scene opened by the same procId
  // replaces the first one there.
  store.currentScene[procId] = index;
  store.hasScene[procId] = true;
  if (pSceneIndex) *pSceneIndex = index;
  return true;
}

bool COOVDecodedPictureBuffer::OpenChannelScene(int channel, int procId, std::int32_t sceneNumber,
                                                std::int32_t frames, std::int32_t* pSceneIndex) {
  return OpenScene(channel, procId, sceneNumber, frames, pSceneIndex,
                   "Video scene buffer for channel = %d is full", channel);
}

// Layer 5 uses channel 0 and layer 6 uses channel 1. Any other layer is refused.
bool COOVDecodedPictureBuffer::OpenLayerScene(int procId, int layer, std::int32_t sceneNumber,
                                              std::int32_t frames, std::int32_t* pSceneIndex) {
  if (layer != 5 && layer != 6) return false;
  return OpenScene(layer == 5 ? 0 : 1, procId, sceneNumber, frames, pSceneIndex,
                   "Video scene ring queue buffer for layer = %d is full", layer);
}

// Only a generation mismatch sets *pDropped, so pDropped must be non-null. Every other failure
// returns null and leaves it alone. The slot used is the scene's next one, Step(nFirstSlot,
// nStored). writingGeneration is a single value per channel.
std::uint8_t* COOVDecodedPictureBuffer::BeginSlot(int channel, int procId, std::int32_t* pSlot,
                                                  std::uint64_t generation, bool* pDropped) {
  if (channel < 0 || channel >= kDpbChannels || procId < 0 || procId >= kDpbProcIds) return nullptr;
  TChannelStore& store = m_Channel[channel];
  std::lock_guard<std::mutex> lock(store.lock);
  if (generation != store.generation.load()) {
    *pDropped = true;
    return nullptr;
  }
  if (!store.memory || !store.hasScene[procId]) return nullptr;
  TVideoSceneBuffer* scene = store.scenes.SlotAt(store.currentScene[procId]);
  if (!scene || scene->nProcId != procId || scene->nStored >= scene->nFrames) return nullptr;
  const std::int32_t slot = store.frames.Step(scene->nFirstSlot, scene->nStored);
  TVideoFrame* frame = store.frames.SlotAt(slot);
  if (!frame) return nullptr;
  store.slotState[static_cast<std::size_t>(slot)] = SLOT_WRITING;
  store.writingGeneration = generation;
  *pSlot = slot;
  return frame->pData;
}

// Hands a decoder the next slot's address so it can write its planes in place. This is allowed
// only for formats 51 to 92 whose plane sizes match the channel's record and fit in the frame
// size. It neither reports the slot index nor records a generation.
std::uint8_t* COOVDecodedPictureBuffer::ReserveSlot(int channel, int procId, const TYuvFrameBuffer& layout) {
  if (channel < 0 || channel >= kDpbChannels || procId < 0 || procId >= kDpbProcIds) return nullptr;
  const std::int32_t f = m_ePixelFormat[channel];
  const TYuvFrameBuffer& kept = m_YuvFrameRecord[channel];
  if (f < 51 || f > 92 || layout.nYSize != kept.nYSize || layout.nCbSize != kept.nCbSize ||
      layout.nCrSize != kept.nCrSize || layout.nYSize <= 0 ||
      static_cast<std::int64_t>(kept.nYSize) + kept.nCbSize + kept.nCrSize > m_nFrameSize[channel])
    return nullptr;
  TChannelStore& store = m_Channel[channel];
  std::lock_guard<std::mutex> lock(store.lock);
  if (!store.memory || !store.slotState || !store.hasScene[procId]) return nullptr;
  TVideoSceneBuffer* scene = store.scenes.SlotAt(store.currentScene[procId]);
  if (!scene || scene->nProcId != procId || scene->nStored >= scene->nFrames) return nullptr;
  const std::int32_t slot = store.frames.Step(scene->nFirstSlot, scene->nStored);
  TVideoFrame* frame = store.frames.SlotAt(slot);
  if (!frame) return nullptr;
  // From now on no replay shows the slot's old frame.
  store.slotState[static_cast<std::size_t>(slot)] = SLOT_WRITING;
  return frame->pData;
}

// The generation check uses the value stored by BeginSlot. A match fills in the frame's details,
// copies the picture description by value and marks the slot SLOT_STORED. Raising nStored is what
// moves the scene's next BeginSlot on by one slot.
bool COOVDecodedPictureBuffer::EndSlot(int channel, int procId, std::int32_t slot, std::int32_t frameNumber,
                                       std::int32_t sceneNumber, std::int64_t streamTime,
                                       const ImageColorConversion::TDecodedPicture* picture) {
  TChannelStore& store = m_Channel[channel];
  std::lock_guard<std::mutex> lock(store.lock);
  TVideoFrame* frame = store.frames.SlotAt(slot);
  if (!frame || !store.slotState) return false;
  if (store.writingGeneration != store.generation.load()) {
    // Flushed while it was copied: a frame from before the seek.
    store.slotState[static_cast<std::size_t>(slot)] = SLOT_EMPTY;
    return false;
  }
  frame->nFrameNumber = frameNumber;
  frame->nSceneNumber = sceneNumber;
  frame->nStreamTime = streamTime;
  frame->picture = picture ? *picture : ImageColorConversion::TDecodedPicture{};
  store.slotState[static_cast<std::size_t>(slot)] = SLOT_STORED;
  if (TVideoSceneBuffer* scene = store.scenes.SlotAt(store.currentScene[procId])) ++scene->nStored;
  return true;
}

// Admits the frame, then copies it. True comes only from PUT_STORED, so a dropped frame and a
// failed one look the same here.
bool COOVDecodedPictureBuffer::PutChannelFrame(int channel, int procId, const TMediaFrameNotice& notice,
                                               std::int32_t frameNumber, std::int32_t sceneNumber) {
  std::uint64_t generation = 0;
  if (!AdmitFrame(channel, notice.bDiscontinuity, &generation)) return false;
  return CopyFrame(channel, procId, notice, frameNumber, sceneNumber, generation) == PUT_STORED;
}

// The caller already holds a generation from AdmitFrame. The full result lets it tell a drop from
// a failure.
COOVDecodedPictureBuffer::TPutResult COOVDecodedPictureBuffer::PutAdmittedFrame(
    int channel, int procId, const TMediaFrameNotice& notice, std::int32_t frameNumber,
    std::int32_t sceneNumber, std::uint64_t generation) {
  return CopyFrame(channel, procId, notice, frameNumber, sceneNumber, generation);
}

// Fills the slot from BeginSlot according to the channel's format code, keeps every write inside
// the frame size, then commits the slot through EndSlot.
COOVDecodedPictureBuffer::TPutResult COOVDecodedPictureBuffer::CopyFrame(int channel, int procId,
                                                                         const TMediaFrameNotice& notice,
                                                                         std::int32_t frameNumber,
                                                                         std::int32_t sceneNumber,
                                                                         std::uint64_t generation) {
  std::int32_t slot = 0;
  bool dropped = false;
  std::uint8_t* target = BeginSlot(channel, procId, &slot, generation, &dropped);
  if (!target) return dropped ? PUT_DROPPED : PUT_FAILED;
  const std::int64_t room = m_nFrameSize[channel];
  const std::int32_t f = m_ePixelFormat[channel];
  auto copy = [&](std::int64_t offset, const std::uint8_t* source, std::int64_t wanted) {
    // Every copy is bounded by what remains of the slot past its offset.
    const std::int64_t n = Bounded(wanted, room - offset);
    if (!source || n <= 0) return;
    std::uint8_t* const to = target + offset;
    // A plane read straight into its place (ReserveSlot) is stored as it is.
    if (source == to) return;
    // Any other source inside the slot is moved, never copied over itself.
    const std::less<const std::uint8_t*> before;
    // std::less gives a total order even for unrelated pointers. This test checks whether the
    // source range overlaps the slot.
    if (before(source, target + room) && before(target, source + n))
      std::memmove(to, source, static_cast<std::size_t>(n));
    else
      std::memcpy(to, source, static_cast<std::size_t>(n));
  };
  ImageColorConversion::TDecodedPicture kept{};
  if (((f >= 18 && f <= 20) || (f >= 26 && f <= 29)) && notice.pDecodedPicture &&
      KeepDecodedPicture(*notice.pDecodedPicture, m_nWidth[channel], m_nHeight[channel], target, room,
                         kept)) {
    // A decoder's own picture: its planes packed into the slot as they came
    // (KeepDecodedPicture); the one conversion happens where it is shown.
  } else if (((f >= 18 && f <= 20) || (f >= 26 && f <= 29)) && notice.pDecodedPicture) {
    // A picture that does not fit packed: converted once, straight into the
    // slot's bottom-up rows. No more than the slot's rows and pixels.
    const TFrameBuffer& layout = m_FrameRecord[channel];
    // The converted rows start at the slot's last row and step back by the stride. With a height
    // of 480 and a stride of 2160, the first row goes at target + 479 * 2160 = 1,034,640.
    const std::int32_t slotPixel = layout.nBitsPerPixel / 8;
    ImageColorConversion::TDecodedPicture picture = *notice.pDecodedPicture;
    picture.nWidth = std::min(picture.nWidth, layout.nWidth);
    picture.nHeight = std::min(picture.nHeight, layout.nHeight);
    const bool fits = (slotPixel == 3 || slotPixel == 4) &&
                      layout.nStride >= Product(layout.nWidth, slotPixel) &&
                      Product(layout.nHeight, layout.nStride) <= room;
    const std::ptrdiff_t slotStride = layout.nStride;
    if (fits && picture.nHeight > 0)
      ImageColorConversion::ConvertDecodedPicture(picture, target + (layout.nHeight - 1) * slotStride,
                                                  -slotStride, slotPixel, picture.nHeight);
  } else if (((f >= 18 && f <= 20) || (f >= 26 && f <= 29)) && notice.nTopDownStride > 0) {
    // A media graph's top-down rows: turned over on the way into the slot's
    // bottom-up rows, in the one copy the frame makes (32-bit pixels of a
    // 24-bit slot narrowed in it). Only the rows the notice wholly holds,
    // and no more than the slot's rows and row bytes.
    const TFrameBuffer& layout = m_FrameRecord[channel];
    // For example, a 2880-byte source stride of 4-byte pixels into a 3-byte slot 720 wide with
    // stride 2160 gives min(720, 720, 720) = 720 pixels per row.
    const std::int64_t stride = notice.nTopDownStride;
    const std::int64_t slotPixel = layout.nBitsPerPixel / 8;
    const std::int64_t sourcePixel = notice.nTopDownPixelBytes > 0 ? notice.nTopDownPixelBytes : slotPixel;
    const std::int64_t pixels =
        sourcePixel == slotPixel || (sourcePixel == 4 && slotPixel == 3)
            ? std::min<std::int64_t>(layout.nWidth, std::min<std::int64_t>(stride / sourcePixel,
                                                                           layout.nStride / slotPixel))
            : 0;  // no other widths are turned into each other
    const std::int64_t sourceBytes = pixels * sourcePixel;
    // Counts the rows whose first sourceBytes lie wholly inside nRgbSize. With a stride of 2880,
    // 480 full rows hold 480 rows, while 2880 * 479 + 100 bytes hold only 479.
    const std::int64_t held = notice.pRgbData && pixels > 0 && notice.nRgbSize >= sourceBytes
                                  ? (notice.nRgbSize - sourceBytes) / stride + 1
                                  : 0;
    const bool fits = layout.nStride > 0 && Product(layout.nHeight, layout.nStride) <= room;
    const std::int64_t rows = fits ? std::min<std::int64_t>(held, layout.nHeight) : 0;
    const std::ptrdiff_t slotStride = layout.nStride;
    if (rows > 0)
      Dib::CopyPixelRows(notice.pRgbData, stride, static_cast<int>(sourcePixel),
                         target + (layout.nHeight - 1) * slotStride, -slotStride, static_cast<int>(slotPixel),
                         static_cast<std::size_t>(pixels), static_cast<std::size_t>(rows));
  } else if ((f >= 18 && f <= 20) || (f >= 26 && f <= 29)) {
    // Other frames of these formats are copied as they stand, bounded by the slot.
    copy(0, notice.pRgbData, notice.nRgbSize);
  } else if (f == PF_DIB_1 || f == PF_DIB_4 || f == PF_DIB_8) {
    // The pixels are limited to the space before the colour table, and the table goes into the
    // slot's last `table` bytes.
    const std::int64_t table = m_nColourTableSize[channel];
    copy(0, notice.pRgbData, std::min<std::int64_t>(notice.nRgbSize, room - table));
    copy(room - table, notice.pColourTable, std::min<std::int64_t>(table, notice.nColourTableSize));
  } else if (f >= 42 && f <= 47) {
    // Y goes at offset 0, Cb at the plane size and Cr a quarter plane after it. Each chroma copy
    // is capped at a quarter plane.
    const std::int64_t plane = m_nPlaneSize[channel];
    const std::int64_t quarter = m_nQuarterPlane[channel];
    copy(0, notice.pY, std::min(plane, Product(notice.nWidth, notice.nHeight)));
    const std::int64_t chroma = std::min(quarter, Product(notice.nChromaWidth, notice.nChromaHeight));
    copy(plane, notice.pCb, chroma);
    copy(plane + quarter, notice.pCr, chroma);
  } else if (f >= 51 && f <= 92) {
    // Each plane: the channel's layout, bounded by what the notice says it
    // holds (its sizes, its planar record, or its picture size).
    const TYuvFrameBuffer& layout = m_YuvFrameRecord[channel];
    // A plane's size comes from the notice's explicit size first, then from its planar record. The
    // layout's size is used only when the picture has the channel's dimensions. Otherwise the size
    // is 0 and that plane is not copied.
    const bool sameSize = notice.nWidth == m_nWidth[channel] && notice.nHeight == m_nHeight[channel];
    auto held = [&](std::int32_t explicitSize, std::int32_t recordSize,
                    std::int32_t layoutSize) -> std::int64_t {
      if (explicitSize > 0) return explicitSize;
      if (notice.pPlanarRecord) return recordSize;
      return sameSize ? layoutSize : 0;
    };
    const TYuvFrameBuffer* record = notice.pPlanarRecord;
    const std::int64_t y = std::min<std::int64_t>(
        layout.nYSize, held(notice.nYSize, record ? record->nYSize : 0, layout.nYSize));
    const std::int64_t cb = std::min<std::int64_t>(
        layout.nCbSize, held(notice.nCbSize, record ? record->nCbSize : 0, layout.nCbSize));
    const std::int64_t cr = std::min<std::int64_t>(
        layout.nCrSize, held(notice.nCrSize, record ? record->nCrSize : 0, layout.nCrSize));
    copy(0, notice.pY, y);
    // The offsets follow the channel's layout: Cb after Y, and Cr after Y and Cb.
    copy(layout.nYSize, notice.pCb, cb);
    copy(static_cast<std::int64_t>(layout.nYSize) + layout.nCbSize, notice.pCr, cr);
  } else if (f == PF_YUY2) {
    // PF_YUY2 arrives as one packed buffer through pY.
    copy(0, notice.pY, notice.nYuy2Size);
  }
  // The packed picture is recorded only when KeepDecodedPicture succeeded, which is when kept.pY
  // is set. Once BeginSlot has given a slot, every path ends in PUT_STORED or PUT_DROPPED.
  return EndSlot(channel, procId, slot, frameNumber, sceneNumber, StreamTimeOf(notice),
                 kept.pY ? &kept : nullptr)
             ? PUT_STORED
             : PUT_DROPPED;
}

// Uses the channel's current generation, so a flush before BeginSlot cannot drop the frame there.
// Y, U and V go at offsets 0, plane and plane + quarter, with plain copies. Any failure gives
// false.
bool COOVDecodedPictureBuffer::PutLayerFrame(std::int32_t width, std::int32_t height,
                                             std::int32_t chromaWidth, std::int32_t chromaHeight,
                                             const std::uint8_t* pY, const std::uint8_t* pU,
                                             const std::uint8_t* pV, int procId, int layer,
                                             std::int32_t frameNumber, std::int32_t sceneNumber) {
  if (layer != 5 && layer != 6) return false;
  const int channel = layer == 5 ? 0 : 1;
  std::int32_t slot = 0;
  bool dropped = false;
  std::uint8_t* target = BeginSlot(channel, procId, &slot, m_Channel[channel].generation.load(), &dropped);
  if (!target) return false;
  const std::int64_t room = m_nFrameSize[channel];
  const std::int64_t plane = m_nPlaneSize[channel];
  const std::int64_t quarter = m_nQuarterPlane[channel];
  auto copy = [&](std::int64_t offset, const std::uint8_t* source, std::int64_t wanted) {
    const std::int64_t n = Bounded(wanted, room - offset);
    if (source && n > 0) std::memcpy(target + offset, source, static_cast<std::size_t>(n));
  };
  copy(0, pY, std::min(plane, Product(width, height)));
  const std::int64_t chroma = std::min(quarter, Product(chromaWidth, chromaHeight));
  copy(plane, pU, chroma);
  copy(plane + quarter, pV, chroma);
  return EndSlot(channel, procId, slot, frameNumber, sceneNumber);
}

}  // namespace OOVDecodedPictureBuffer
