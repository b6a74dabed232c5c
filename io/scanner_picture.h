#pragma once
// A scanned page: the frames a device sends for it (one gray or RGB frame,
// or a red, a green and a blue frame), assembled band by band at their byte
// offsets, checked, and turned into one picture. A device's sizes are never
// trusted: a frame's row length must hold its pixels, every size is
// computed in 64 bits and bounded by the frame-size cap, and a page counts
// only when every frame brought exactly its rows (whole rows when the
// height is found at the end).

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame_buffer.h"

namespace Scanner {

// One page as the device sent it, rows top-down without padding: 1 (gray)
// or 3 (red, green, blue) samples of 1, 8 or 16 bits per pixel. 16-bit
// samples are in the machine's byte order; at depth 1 a set bit is black,
// the first pixel in the highest bit.
struct TScanPicture {
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  std::int32_t nChannels = 0;
  std::int32_t nDepth = 0;
  std::int64_t nStride = 0;  // bytes per row
  std::vector<std::uint8_t> bytes;

  // Sample `channel` of the pixel at (x, y), as the device gave it.
  std::uint32_t Sample(std::int32_t x, std::int32_t y, std::int32_t channel) const;
  // The pixel format the picture is known by: 22 (black and white), 25
  // (gray, also gray of 16 bits, shown at 8), 27 (colour) or 29 (colour of
  // 16 bits per sample).
  ZarnTypes::TPixelFormat PixelFormat() const;
};

// The picture as a 32-bit frame (blue, green, red, 0; rows bottom-up) for a
// video port; 16-bit samples are shown by their high byte, a set bit at
// depth 1 as black. False for a picture too large to hold.
bool ScanPictureToFrame(const TScanPicture& picture, std::vector<std::uint8_t>& bytes,
                        ZarnTypes::TFrameBuffer& frame);

class CScanAssembler {
 public:
  // Largest frame data accepted (raw bytes of a page, and its 32-bit frame).
  explicit CScanAssembler(std::int64_t maxBytes = ZarnTypes::kMaxFrameBufferBytes) : m_nMaxBytes(maxBytes) {}

  // A new frame of the page starts with its parameters; false (with the
  // reason) for parameters that cannot make a picture or that disagree with
  // the page's earlier frames.
  bool BeginFrame(const SANE_Parameters& parameters);
  // A band of the current frame, appended at the frame's byte offset; false
  // when it goes past the frame's announced size or the cap.
  bool Append(const std::uint8_t* data, std::size_t length);
  // The device ended the current frame: false when the frame is cut.
  bool EndFrame();
  // Every frame of the page is in.
  bool PageComplete() const;
  // Bytes read of the page, in percent; -1 while the height is unknown.
  int Percent() const;
  // The page as a picture; false (with the reason) when it is not complete.
  bool TakePicture(TScanPicture& picture);
  // Forgets the page.
  void Reset();
  const std::string& Reason() const { return m_strReason; }

 private:
  bool Fail(const std::string& reason);
  struct TFrame {
    SANE_Frame format = SANE_FRAME_GRAY;
    std::int64_t bytesPerLine = 0;
    std::int64_t lines = 0;      // -1: unknown until the end
    std::int64_t announced = 0;  // the lines the device announced
    std::vector<std::uint8_t> data;
    bool ended = false;
  };
  std::int64_t m_nMaxBytes;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nDepth = 0;
  bool m_bLastFrame = false;
  std::vector<TFrame> m_Frames;
  std::string m_strReason;
};

}  // namespace Scanner
