// 32-bit RGB frames and the conversion of bitmap sections to them.

#include "media/rgb32_frame.h"

#include <cstring>

namespace ZarnTypes {

namespace {

// Position of the lowest set bit and the largest value of a colour mask.
void MaskShape(std::uint32_t mask, int& shift, std::uint32_t& max) {
  shift = 0;
  max = 0;
  // A zero mask has no set bit, so the loop below would never stop; returning here leaves max at
  // 0, which makes MaskedSample give 0 for that channel.
  if (mask == 0) return;
  while (((mask >> shift) & 1u) == 0) ++shift;
  // For the 5-5-5 red mask 0x7C00, the loop stops at shift 10 and max is 0x1F, that is 31.
  max = mask >> shift;
}

std::uint8_t MaskedSample(std::uint32_t value, std::uint32_t mask, int shift, std::uint32_t max) {
  if (max == 0) return 0;
  const std::uint32_t v = (value & mask) >> shift;
  // Scales the field to 0..255 with rounding: with max 31, a value of 16 gives (4080 + 15) / 31 =
  // 132, and 31 gives 255.
  return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
}

}  // namespace

// The frame points into bytes without owning them, so the vector must outlive the frame and must
// not reallocate. Rows are width*4 bytes with no padding.
TFrameBuffer Rgb32Frame(std::vector<std::uint8_t>& bytes, int width, int height) {
  TFrameBuffer frame;
  frame.ePixelFormat = PF_RGB32;
  frame.nBitsPerPixel = 32;
  frame.nWidth = width;
  frame.nHeight = height;
  frame.nStride = width * 4;
  frame.nPaddedHeight = height;
  frame.nSize = width * height * 4;
  frame.nRowAlignment = 4;
  frame.nHeightAlignment = 1;
  frame.pBuffer = bytes.data();
  return frame;
}

// Maps a bitmap bit count to a pixel format; a count with no case, such as 2, gives 0.
TPixelFormat BmpFramePixelFormat(int bitCount) {
  switch (bitCount) {
    case 1: return TPixelFormat{22};
    case 4: return TPixelFormat{24};
    case 8: return TPixelFormat{25};
    case 16: return TPixelFormat{26};
    case 24: return TPixelFormat{27};
    case 32: return TPixelFormat{28};
    case 48: return TPixelFormat{29};
    default: return TPixelFormat{0};
  }
}

bool SectionToRgb32(const Dib::TDibSection& section, std::vector<std::uint8_t>& out) {
  const int width = section.Width();
  const int height = section.Height();
  const int bits = section.BitCount();
  if (width <= 0 || height <= 0) return false;
  if (section.bits.size() < section.Stride() * static_cast<std::size_t>(height)) return false;
  // out is zero-filled, so the fourth byte of each pixel stays 0.
  out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  const bool bitFields = section.header.biCompression == 3;
  std::uint32_t masks[3] = {section.masks[0], section.masks[1], section.masks[2]};
  // 16-bit pixels without bitfields, or with all masks zero, use the 5-5-5 masks.
  if (bits == 16 && (!bitFields || (masks[0] | masks[1] | masks[2]) == 0)) {
    masks[0] = Dib::kMask555Red;
    masks[1] = Dib::kMask555Green;
    masks[2] = Dib::kMask555Blue;
  }
  int shift[3] = {};
  std::uint32_t max[3] = {};
  for (int i = 0; i < 3; ++i) MaskShape(masks[i], shift[i], max[i]);
  // 32-bit pixels without usable masks take the byte path below, which reads blue, green and red
  // from the first three bytes.
  const bool maskedWords = bits == 16 || (bits == 32 && bitFields && (masks[0] | masks[1] | masks[2]) != 0);

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = section.RowFromTop(y);
    // Row y from the top lands at row height-1-y, so out holds the picture bottom row first.
    std::uint8_t* dst =
        out.data() + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) * 4;
    for (int x = 0; x < width; ++x, dst += 4) {
      std::uint8_t b = 0, g = 0, r = 0;
      if (bits <= 8) {
        // Any other count up to 8 returns false at the very first pixel, leaving out all zeros.
        if (bits != 1 && bits != 4 && bits != 8) return false;
        const int perByte = 8 / bits;
        const std::uint8_t byte = src[x / perByte];
        // The leftmost pixel sits in the high bits: with 4 bits, x = 3 reads byte 1 at shift 0,
        // which is its low nibble.
        const int shiftBits = (perByte - 1 - x % perByte) * bits;
        const std::size_t index = (byte >> shiftBits) & ((1u << bits) - 1u);
        if (index < section.colorTable.size()) {
          b = section.colorTable[index].rgbBlue;
          g = section.colorTable[index].rgbGreen;
          r = section.colorTable[index].rgbRed;
        }
      } else if (maskedWords) {
        std::uint32_t v = 0;
        if (bits == 16) {
          // The two bytes form a little-endian word.
          v = static_cast<std::uint32_t>(src[2 * x]) | (static_cast<std::uint32_t>(src[2 * x + 1]) << 8);
        } else {
          std::memcpy(&v, src + 4 * x, 4);
        }
        r = MaskedSample(v, masks[0], shift[0], max[0]);
        g = MaskedSample(v, masks[1], shift[1], max[1]);
        b = MaskedSample(v, masks[2], shift[2], max[2]);
      } else if (bits == 24 || bits == 32) {
        const std::uint8_t* p = src + static_cast<std::size_t>(x) * (bits / 8);
        b = p[0];
        g = p[1];
        r = p[2];
      } else if (bits == 48) {
        // Three 16-bit samples, blue first; the high byte of each.
        const std::uint8_t* p = src + static_cast<std::size_t>(x) * 6;
        b = p[1];
        g = p[3];
        r = p[5];
      } else {
        return false;
      }
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
    }
  }
  return true;
}

}  // namespace ZarnTypes
