// The picture the program makes of a raw YCbCr file's frame.
#include "tests/support/media/raw_picture.h"

#include <algorithm>

#include "media/color_conversion.h"
#include "media/yuv_frame.h"

namespace tovrin_test_media {

using namespace ZarnTypes;

// Copies the file frame into an unpadded YCbCr buffer, spreads it into that buffer's layout, then
// converts it to RGB; a failure at any step leaves rows empty and nStride 0.
TRawPicture RawFilePicture(const std::vector<std::uint8_t>& frame, TPixelFormat eLayout, std::int32_t nWidth,
                           std::int32_t nHeight, TPixelFormat eRgb) {
  TRawPicture picture;
  TYuvFrameBuffer yuv;
  yuv.ePixelFormat = eLayout;
  yuv.nWidth = nWidth;
  yuv.nHeight = nHeight;
  // Alignment 1 keeps the buffer's rows unpadded, like the file's.
  yuv.nWidthAlignment = 1;
  yuv.nHeightAlignment = 1;
  if (!AllocYuvFrame(&yuv)) return picture;
  TFrameBuffer rgb;
  rgb.ePixelFormat = eRgb;
  rgb.nWidth = nWidth;
  rgb.nHeight = nHeight;
  rgb.nRowAlignment = 4;
  rgb.nHeightAlignment = 1;
  // The size check guards the copy below, which writes frame.size() bytes into pBuffer.
  if (static_cast<std::int64_t>(frame.size()) == YuvFileFrameBytes(yuv) && AllocFrameBuffer(&rgb)) {
    std::copy(frame.begin(), frame.end(), yuv.pBuffer);
    if (SpreadYuvFileFrame(yuv, yuv.pBuffer) && ConvertYuvToRgb(yuv, rgb)) {
      picture.rows.assign(rgb.pBuffer, rgb.pBuffer + rgb.nSize);
      picture.nStride = rgb.nStride;
    }
    // Freed whether or not the conversion succeeded, since rows holds its own copy.
    FreeFrameBuffer(&rgb);
  }
  FreeYuvFrame(&yuv);
  return picture;
}

}  // namespace tovrin_test_media
