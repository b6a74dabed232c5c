#pragma once

// A number stamped into a camera's frames by the capture benchmarks, so
// that the receiving side knows each frame exactly: bit i is a block of
// black or white at the top left of the picture, block i from the left
// (YUY2: luma 16 or 235 with neutral chroma; 32-bit pixels: 0 or 255).

#include <cstddef>
#include <cstdint>
#include <functional>

namespace FrameStamp {

// The stamp's value: bits 0..63 in `low`, 64..127 in `high`.
struct TValue {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

struct TLayout {
  int nBits = 32;
  int nBlockWidth = 16;  // pixels of one bit
  int nBlockHeight = 8;
};

inline bool Bit(const TValue& value, int i) {
  return i < 64 ? (value.low >> i) & 1u : (value.high >> (i - 64)) & 1u;
}

// Writes the stamp into a frame of top-down rows `stride` bytes apart.
inline void Write(std::uint8_t* frame, std::size_t stride, bool bYuy2, const TLayout& layout,
                  const TValue& value) {
  const int pixelBytes = bYuy2 ? 2 : 4;
  for (int i = 0; i < layout.nBits; ++i) {
    const bool bit = Bit(value, i);
    for (int y = 0; y < layout.nBlockHeight; ++y) {
      std::uint8_t* p =
          frame + static_cast<std::size_t>(y) * stride +
          static_cast<std::size_t>(i) * static_cast<std::size_t>(layout.nBlockWidth) * pixelBytes;
      for (int x = 0; x < layout.nBlockWidth; ++x, p += pixelBytes) {
        if (bYuy2) {
          p[0] = bit ? 235 : 16;
          p[1] = 128;
        } else {
          p[0] = p[1] = p[2] = bit ? 255 : 0;
          p[3] = 255;
        }
      }
    }
  }
}

// Brightness of the picture at a point: 0..255.
using TLumaAt = std::function<int(int x, int y)>;

// Reads the stamp back from the centre of each block.
inline TValue Read(const TLumaAt& luma, const TLayout& layout) {
  TValue value;
  for (int i = 0; i < layout.nBits; ++i) {
    if (luma(i * layout.nBlockWidth + layout.nBlockWidth / 2, layout.nBlockHeight / 2) <= 128) continue;
    if (i < 64)
      value.low |= std::uint64_t{1} << i;
    else
      value.high |= std::uint64_t{1} << (i - 64);
  }
  return value;
}

}  // namespace FrameStamp
