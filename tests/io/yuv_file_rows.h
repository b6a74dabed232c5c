#pragma once
// What a raw YUV file must hold for a picture: the picture converted to a
// YUV layout by the scalar conversion, then its planes' picture rows one
// after the other (no padding; chroma of odd sizes rounded up). Shared by
// the reader's and the recorders' tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/color_conversion.h"
#include "media/dib.h"
#include "media/file_types.h"
#include "media/frame_buffer.h"
#include "media/yuv_frame.h"

namespace yuv_file_test {

inline ZarnTypes::TYuvLayout Layout(std::int32_t format) {
  ZarnTypes::TYuvLayout parts;
  EXPECT_TRUE(ZarnTypes::DecomposeYuvFileFormat(format, parts)) << format;
  return parts;
}

// The picture rows of a layout's chroma planes: halves rounded up.
inline int ChromaColumns(int w, std::int32_t format) {
  return Layout(format).layout == ZarnTypes::YUV_LAYOUT_444 ? w : (w + 1) / 2;
}
inline int ChromaRows(int h, std::int32_t format) {
  return Layout(format).layout >= ZarnTypes::YUV_LAYOUT_420_COSITED_EVEN ? (h + 1) / 2 : h;
}

// The file bytes of a bottom-up 32-bit picture of w x h in a layout.
inline std::vector<std::uint8_t> YuvFileRows(Dib::TDibSection& picture, int w, int h, std::int32_t format) {
  ZarnTypes::TFrameBuffer source;
  source.ePixelFormat = ZarnTypes::PF_RGB32;
  source.nWidth = w;
  source.nHeight = h;
  source.nRowAlignment = 4;
  source.nHeightAlignment = 1;
  source.pBuffer = picture.bits.data();
  EXPECT_TRUE(ZarnTypes::LayoutFrameBuffer(&source));
  ZarnTypes::TYuvFrameBuffer yuv;
  yuv.ePixelFormat = ZarnTypes::FileFormatToPixelFormat(format);
  yuv.nWidth = w;
  yuv.nHeight = h;
  yuv.nWidthAlignment = 2;
  yuv.nHeightAlignment = 2;
  EXPECT_TRUE(ZarnTypes::AllocYuvFrame(&yuv));
  std::memset(yuv.pBuffer, 0, static_cast<std::size_t>(yuv.nTotalSize));
  EXPECT_TRUE(ZarnTypes::ConvertRgbToYuv(source, yuv));
  std::vector<std::uint8_t> bytes;
  const int cw = ChromaColumns(w, format), ch = ChromaRows(h, format);
  const int chromaStride =
      Layout(format).layout == ZarnTypes::YUV_LAYOUT_444 ? yuv.nAlignedWidth : yuv.nAlignedWidth / 2;
  for (int y = 0; y < h; ++y)
    bytes.insert(bytes.end(), yuv.pBuffer + y * yuv.nAlignedWidth, yuv.pBuffer + y * yuv.nAlignedWidth + w);
  for (const std::uint8_t* plane : {yuv.pCb, yuv.pCr})
    for (int y = 0; y < ch; ++y)
      bytes.insert(bytes.end(), plane + y * chromaStride, plane + y * chromaStride + cw);
  ZarnTypes::FreeYuvFrame(&yuv);
  return bytes;
}

}  // namespace yuv_file_test
