#pragma once
// The picture the program makes of a raw YCbCr file's frame: the bytes of
// one frame (the planes one after the other, rows without padding, as the
// file holds them) converted by the file's layout, as the raw reader does.
// What a picture of the same bytes from another source must equal.

#include <cstdint>
#include <vector>

#include "media/frame_buffer.h"

namespace tovrin_test_media {

struct TRawPicture {
  std::vector<std::uint8_t> rows;  // bottom-up, nStride bytes apart
  std::int32_t nStride = 0;
};

// The frame in the planar YCbCr pixel format eLayout (a file format's
// layout: its file format - 2), as RGB pixels of eRgb (PF_RGB24 or
// PF_RGB32) in rows aligned to 4 bytes. Empty rows when the bytes are not
// one frame of that layout and size, or the conversion refuses them.
TRawPicture RawFilePicture(const std::vector<std::uint8_t>& frame, ZarnTypes::TPixelFormat eLayout,
                           std::int32_t nWidth, std::int32_t nHeight, ZarnTypes::TPixelFormat eRgb);

}  // namespace tovrin_test_media
