/*
 * Turns the bands a scanner sends into a picture, and a picture into a 32-bit frame.
 * CScanAssembler takes frames in order: BeginFrame checks a frame's parameters, Append adds its
 * bytes, and EndFrame closes it. A gray or RGB page is one frame; a separate-colour page is three
 * frames of equal size, red, green and blue in any order. PageComplete and Percent report where
 * the page stands, and TakePicture moves the finished page into a TScanPicture with unpadded rows
 * and clears the frames. ScanPictureToFrame then copies such a picture, bottom row first, into
 * four bytes per pixel.
 */
#include "io/scanner_picture.h"

#include "io/scanner_backend.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Scanner {

using namespace ZarnTypes;

// `index` counts samples along the row, so at depth 1 it is a bit number, most significant bit
// first. For example, x=10 with one channel reads byte 1 at shift 5. Any depth other than 1 or 8
// is read as two bytes in host order.
std::uint32_t TScanPicture::Sample(std::int32_t x, std::int32_t y, std::int32_t channel) const {
  const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(nStride);
  const std::size_t index =
      static_cast<std::size_t>(x) * static_cast<std::size_t>(nChannels) + static_cast<std::size_t>(channel);
  switch (nDepth) {
    case 1: return (row[index / 8] >> (7 - index % 8)) & 1u;
    case 8: return row[index];
    default: {
      std::uint16_t value = 0;
      std::memcpy(&value, row + 2 * index, 2);
      return value;
    }
  }
}

TPixelFormat TScanPicture::PixelFormat() const {
  // One channel at depth 16 also maps to PF_DIB_8; three channels map to PF_DIB_48 only at depth
  // 16.
  if (nChannels == 1) return nDepth == 1 ? PF_DIB_1 : PF_DIB_8;
  return nDepth == 16 ? PF_DIB_48 : PF_RGB24;
}

// `frame.pBuffer` points into `bytes`, so `bytes` must outlive the frame and must not be resized
// while the frame is used. For example, width 100 and height 50 give stride 400 and size 20000.
bool ScanPictureToFrame(const TScanPicture& picture, std::vector<std::uint8_t>& bytes, TFrameBuffer& frame) {
  if (picture.nWidth <= 0 || picture.nHeight <= 0) return false;
  const std::int64_t stride = std::int64_t{picture.nWidth} * 4;
  const std::int64_t size = stride * picture.nHeight;
  if (size > kMaxFrameBufferBytes || size > std::numeric_limits<std::int32_t>::max()) return false;
  const std::int64_t rowBytes = (std::int64_t{picture.nWidth} * picture.nChannels * picture.nDepth + 7) / 8;
  // Rejects a picture whose stride or byte count cannot hold the rows the loop below reads.
  if (picture.nStride < rowBytes ||
      static_cast<std::int64_t>(picture.bytes.size()) < picture.nStride * picture.nHeight)
    return false;
  try {
    bytes.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int width = picture.nWidth;
  for (std::int32_t y = 0; y < picture.nHeight; ++y) {
    const std::uint8_t* in = picture.bytes.data() + static_cast<std::size_t>(y) * picture.nStride;
    // Output rows run bottom-up: input row 0 becomes the last row.
    std::uint8_t* out = bytes.data() + static_cast<std::size_t>(picture.nHeight - 1 - y) * stride;
    if (picture.nChannels == 1) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t v;
        if (picture.nDepth == 1)
          v = ((in[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        else if (picture.nDepth == 8)
          v = in[x];
        else
          v = static_cast<std::uint8_t>(picture.Sample(x, y, 0) >> 8);
        // The fourth byte of each pixel stays 0 from the assign above.
        out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
      }
    } else if (picture.nDepth == 8) {
      for (int x = 0; x < width; ++x) {
        // Input is R,G,B; output is B,G,R.
        out[4 * x + 0] = in[3 * x + 2];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 0];
      }
    } else {
      // Channel c=0 (red) lands at byte 2, so the order matches the 8-bit case.
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          out[4 * x + 2 - c] = static_cast<std::uint8_t>(picture.Sample(x, y, c) >> 8);
    }
  }
  // Assigning an empty TFrameBuffer first leaves every field not set below at its default. A row
  // alignment of 4 holds because the stride is always a multiple of 4.
  frame = TFrameBuffer{};
  frame.ePixelFormat = PF_RGB32;
  frame.nBitsPerPixel = 32;
  frame.nWidth = picture.nWidth;
  frame.nHeight = picture.nHeight;
  frame.nStride = static_cast<std::int32_t>(stride);
  frame.nPaddedHeight = picture.nHeight;
  frame.nSize = static_cast<std::int32_t>(size);
  frame.nRowAlignment = 4;
  frame.nHeightAlignment = 1;
  frame.pBuffer = bytes.data();
  return true;
}

namespace {

bool IsSeparateColour(SANE_Frame format) {
  return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

// Room for `bytes` of a frame. A large frame asks for huge pages: a page of
// tens of megabytes otherwise costs a page fault every 4 KiB while its
// bands are copied in, more than the copying itself.
void Reserve(std::vector<std::uint8_t>& data, std::size_t bytes) {
  // The madvise range is shrunk to whole 4 KiB pages inside the buffer. For example, a buffer
  // starting at 0x1010 is advised from 0x2000. Only buffers of at least 8 MiB get the advice.
  data.reserve(bytes);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (data.capacity() < 4 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (begin + data.capacity()) & ~(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint
#endif
}

}  // namespace

bool CScanAssembler::Fail(const std::string& reason) {
  m_strReason = reason;
  return false;
}

void CScanAssembler::Reset() {
  m_Frames.clear();
  m_nWidth = 0;
  m_nDepth = 0;
  m_bLastFrame = false;
  m_strReason.clear();
}

// `lines` of -1 means the height is known only when the frame ends; 0 or anything below -1 is
// refused.
bool CScanAssembler::BeginFrame(const SANE_Parameters& p) {
  const int format = SaneNumber(p.format);
  if (format < SANE_FRAME_GRAY || format > SANE_FRAME_BLUE)
    return Fail("unknown frame format " + std::to_string(format));
  if (p.depth != 1 && p.depth != 8 && p.depth != 16)
    return Fail("unsupported depth " + std::to_string(p.depth));
  if (p.depth == 1 && p.format != SANE_FRAME_GRAY) return Fail("colour at depth 1");
  if (p.pixels_per_line <= 0) return Fail("width " + std::to_string(p.pixels_per_line));
  if (p.lines == 0 || p.lines < -1) return Fail("height " + std::to_string(p.lines));
  const std::int64_t channels = p.format == SANE_FRAME_RGB ? 3 : 1;
  // Bytes a row needs, rounded up. For example, 10 gray pixels at depth 1 need 2 bytes, and 10 RGB
  // pixels at depth 8 need 30.
  const std::int64_t needed = (std::int64_t{p.pixels_per_line} * channels * p.depth + 7) / 8;
  if (p.bytes_per_line < needed)
    return Fail("a row of " + std::to_string(p.bytes_per_line) + " bytes cannot hold " +
                std::to_string(p.pixels_per_line) + " pixels");
  const std::int64_t planes = IsSeparateColour(p.format) ? 3 : 1;
  // Each row (of every plane) against the cap divided by the rows: the
  // products of a device's sizes can pass 64 bits.
  const std::int64_t rows = p.lines > 0 ? p.lines : 1;
  // The width times 4 is checked as well, because ScanPictureToFrame later needs 4 bytes per
  // pixel.
  if (std::int64_t{p.bytes_per_line} * planes > m_nMaxBytes / rows ||
      std::int64_t{p.pixels_per_line} * 4 > m_nMaxBytes / rows)
    return Fail("picture too large");
  // A further frame is taken only for separate colour: the previous frame has ended, there are
  // fewer than three frames, the colour is new, and the sizes equal those of the first frame.
  if (!m_Frames.empty()) {
    const TFrame& first = m_Frames.front();
    if (!IsSeparateColour(first.format) || !IsSeparateColour(p.format))
      return Fail("a further frame after a whole picture");
    if (!m_Frames.back().ended || m_Frames.size() >= 3) return Fail("too many frames");
    for (const TFrame& f : m_Frames)
      if (f.format == p.format) return Fail("a colour sent twice");
    if (p.pixels_per_line != m_nWidth || p.depth != m_nDepth || p.bytes_per_line != first.bytesPerLine ||
        p.lines != first.announced)
      return Fail("the colour frames differ in size");
  }
  TFrame frame;
  frame.format = p.format;
  frame.bytesPerLine = p.bytes_per_line;
  frame.lines = p.lines;
  frame.announced = p.lines;
  try {
    // Room is reserved up front only when the height is announced; otherwise Append grows the
    // buffer.
    if (p.lines > 0) Reserve(frame.data, static_cast<std::size_t>(std::int64_t{p.bytes_per_line} * p.lines));
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  m_nWidth = p.pixels_per_line;
  m_nDepth = p.depth;
  // Kept from the device's parameters and not reset by TakePicture.
  m_bLastFrame = p.last_frame != SANE_FALSE;
  m_Frames.push_back(std::move(frame));
  return true;
}

bool CScanAssembler::Append(const std::uint8_t* data, std::size_t length) {
  if (m_Frames.empty() || m_Frames.back().ended) return Fail("data outside a frame");
  TFrame& frame = m_Frames.back();
  // With a known height, the total may not pass the announced size. With an unknown height, it is
  // held under the cap by counting rows rounded up, both as raw bytes and as a later
  // 4-byte-per-pixel frame.
  const std::int64_t size = static_cast<std::int64_t>(frame.data.size()) + static_cast<std::int64_t>(length);
  if (frame.lines > 0) {
    if (size > frame.bytesPerLine * frame.lines) return Fail("more data than the frame announced");
  } else {
    const std::int64_t rows = (size + frame.bytesPerLine - 1) / frame.bytesPerLine;
    const std::int64_t planes = IsSeparateColour(frame.format) ? 3 : 1;
    if (size * planes > m_nMaxBytes || rows * m_nWidth * 4 > m_nMaxBytes ||
        rows > std::numeric_limits<std::int32_t>::max())
      return Fail("picture too large");
  }
  try {
    if (frame.data.capacity() - frame.data.size() < length) {
      // A page whose height is found at the end grows by halves, up to the
      // cap (the checks above keep what it holds below it).
      const std::size_t grown =
          std::max(frame.data.capacity() + frame.data.capacity() / 2, std::size_t{1} << 20);
      Reserve(frame.data,
              std::max(std::min(grown, static_cast<std::size_t>(m_nMaxBytes)), frame.data.size() + length));
    }
    frame.data.insert(frame.data.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  return true;
}

bool CScanAssembler::EndFrame() {
  if (m_Frames.empty() || m_Frames.back().ended) return Fail("no frame to end");
  TFrame& frame = m_Frames.back();
  const std::int64_t size = static_cast<std::int64_t>(frame.data.size());
  // A frame with a known height must end exactly full; anything less is a cut transfer.
  if (frame.lines > 0) {
    if (size != frame.bytesPerLine * frame.lines)
      return Fail("transfer cut: " + std::to_string(size) + " of " +
                  std::to_string(frame.bytesPerLine * frame.lines) + " bytes");
  } else {
    if (size == 0 || size % frame.bytesPerLine != 0)
      return Fail("transfer ended inside a row: " + std::to_string(size) + " bytes");
    // The height is derived here. For example, 6000 bytes at 300 bytes per line give 20 lines.
    // Later colour frames must match the first frame's lines.
    frame.lines = size / frame.bytesPerLine;
    if (m_Frames.size() > 1 && frame.lines != m_Frames.front().lines)
      return Fail("the colour frames differ in height");
  }
  frame.ended = true;
  return true;
}

bool CScanAssembler::PageComplete() const {
  if (m_Frames.empty() || !m_Frames.back().ended) return false;
  // Separate colour needs all three frames ended; any other format is done once its single frame
  // has ended.
  return IsSeparateColour(m_Frames.front().format) ? m_Frames.size() == 3 : true;
}

int CScanAssembler::Percent() const {
  if (m_Frames.empty()) return 0;
  const TFrame& first = m_Frames.front();
  const TFrame& last = m_Frames.back();
  // Returns -1 while an open frame's height is unknown.
  if (last.lines < 0 && !last.ended) return -1;
  const std::int64_t planes = IsSeparateColour(first.format) ? 3 : 1;
  // The height comes from the last frame once it is known, else from the first. For example, three
  // planes of 100 bytes by 50 lines give a total of 15000; red complete plus half of green gives
  // 7500, which is 50 percent.
  const std::int64_t total = first.bytesPerLine * (last.lines > 0 ? last.lines : first.lines) * planes;
  std::int64_t done = 0;
  for (const TFrame& f : m_Frames) done += static_cast<std::int64_t>(f.data.size());
  if (total <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
}

bool CScanAssembler::TakePicture(TScanPicture& picture) {
  if (!PageComplete()) return Fail("the page is not complete");
  const TFrame& first = m_Frames.front();
  const bool separate = IsSeparateColour(first.format);
  picture = TScanPicture{};
  picture.nWidth = m_nWidth;
  picture.nHeight = static_cast<std::int32_t>(first.lines);
  picture.nChannels = (separate || first.format == SANE_FRAME_RGB) ? 3 : 1;
  picture.nDepth = m_nDepth;
  // The picture's stride is the unpadded row; the frames' bytesPerLine may be larger.
  picture.nStride = (std::int64_t{picture.nWidth} * picture.nChannels * picture.nDepth + 7) / 8;
  // With one frame and no padding, the data is moved rather than copied, so no second buffer of
  // the page's size is needed.
  if (!separate && first.bytesPerLine == picture.nStride) {
    // Rows without padding: the frame's data is the picture.
    picture.bytes = std::move(m_Frames.front().data);
    m_Frames.clear();
    return true;
  }
  try {
    picture.bytes.resize(static_cast<std::size_t>(picture.nStride * picture.nHeight));
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  if (!separate) {
    for (std::int32_t y = 0; y < picture.nHeight; ++y)
      std::memcpy(picture.bytes.data() + static_cast<std::size_t>(y * picture.nStride),
                  first.data.data() + static_cast<std::size_t>(y * first.bytesPerLine),
                  static_cast<std::size_t>(picture.nStride));
  } else {
    // Each colour plane's samples are spread into every third sample slot of the output row.
    const std::size_t sampleBytes = m_nDepth == 16 ? 2 : 1;
    for (const TFrame& f : m_Frames) {
      const std::size_t c = f.format == SANE_FRAME_RED ? 0 : f.format == SANE_FRAME_GREEN ? 1 : 2;
      for (std::int32_t y = 0; y < picture.nHeight; ++y) {
        const std::uint8_t* in = f.data.data() + static_cast<std::size_t>(y * f.bytesPerLine);
        std::uint8_t* out = picture.bytes.data() + static_cast<std::size_t>(y * picture.nStride);
        for (std::int32_t x = 0; x < picture.nWidth; ++x)
          std::memcpy(out + (static_cast<std::size_t>(x) * 3 + c) * sampleBytes,
                      in + static_cast<std::size_t>(x) * sampleBytes, sampleBytes);
      }
    }
  }
  // Only the frames are cleared here; the width, depth and last-frame flag stay until Reset or the
  // next BeginFrame.
  m_Frames.clear();
  return true;
}

}  // namespace Scanner
