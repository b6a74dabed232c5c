#pragma once
// 32-bit RGB frames: the form in which the document puts a picture into a
// pane. A frame record over rows the caller holds, and the pixels of a
// bitmap section of any depth a .bmp file holds, converted to such rows.

#include <cstdint>
#include <vector>

#include "media/dib.h"
#include "media/frame_buffer.h"

namespace ZarnTypes {

// A frame record over 32-bit bottom-up rows held in `bytes` (width x height
// x 4 bytes, rows 4-byte aligned); it does not own them.
TFrameBuffer Rgb32Frame(std::vector<std::uint8_t>& bytes, int width, int height);

// The frame pixel format of a .bmp file's depth: 1, 4, 8, 16, 24, 32 and
// 48 bits; 0 for a depth the bitmap loader does not take.
TPixelFormat BmpFramePixelFormat(int bitCount);

// The pixels of a section of any depth a .bmp file can hold, as 32-bit
// bottom-up rows (blue, green, red, 0): palette entries for 1, 4 and 8 bits
// (an index past the table gives black), the colour masks for 16 bits
// (5-5-5 when the file gives none) and for 32 bits with bit fields, each
// sample scaled to 0..255, the high byte of each sample for 48 bits. False
// for another depth or a section whose rows are missing.
bool SectionToRgb32(const Dib::TDibSection& section, std::vector<std::uint8_t>& out);

}  // namespace ZarnTypes
