#pragma once
// The record a media source hands its owner with each frame: the frame's
// layout and where its rows or planes are, owned by the sender and valid
// only during the call.

#include <cstdint>

#include "media/color_conversion_planes.h"
#include "media/dib.h"
#include "media/frame_buffer.h"
#include "media/yuv_frame.h"

namespace ZarnTypes {

// The data of the owner callback's frame notice and of the channel reader's direct frame
// callback. Owned by the sender and valid only during the call.
struct TMediaFrameNotice {
  TPixelFormat ePixelFormat = TPixelFormat{0};  // layout of the data
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  std::int32_t nChromaWidth = 0;  // Cb and Cr planes of a planar frame
  std::int32_t nChromaHeight = 0;
  const std::uint8_t* pRgbData = nullptr;  // packed RGB or DIB rows, bottom-up
  std::int32_t nRgbSize = 0;
  // Not 0: pRgbData holds the rows top-down, this many bytes apart, in the
  // memory a media graph decoded them into (only for an owner that asked
  // for them, TSourceParams::bTopDownRows).
  std::int32_t nTopDownStride = 0;
  // Bytes of a pixel in those top-down rows; 0: as many as the header's
  // depth. 4 for a 24-bit frame whose rows come as 32-bit pixels (blue,
  // green, red, unused): the owner keeps the first three bytes of each.
  std::int32_t nTopDownPixelBytes = 0;
  // Not null: the frame is the decoder's own picture (planes at their own
  // strides, its matrix and range), not RGB at all: the owner converts it
  // into its rows of the header's depth with ConvertDecodedPicture, in the
  // one pass the frame takes (only for an owner that asked for the graph's
  // own rows, TSourceParams::bTopDownRows; pRgbData is null then).
  const ImageColorConversion::TDecodedPicture* pDecodedPicture = nullptr;
  const std::uint8_t* pColourTable = nullptr;  // logical palette of a 1-, 4- or 8-bit frame
  std::int32_t nColourTableSize = 0;           // 4 + 4 x entries
  const std::uint8_t* pY = nullptr;            // luma plane; for packed YUY2 the YUY2 data
  const std::uint8_t* pCb = nullptr;
  const std::uint8_t* pCr = nullptr;
  std::int32_t nYSize = 0;
  std::int32_t nCbSize = 0;
  std::int32_t nCrSize = 0;
  std::int32_t nYuy2Size = 0;
  const Dib::TBitmapInfoHeader* pHeader = nullptr;  // describes an RGB frame; the engine needs it
  TFrameBuffer* pFrameRecord = nullptr;             // layout of the RGB data
  TYuvFrameBuffer* pPlanarRecord = nullptr;         // layout of the planar data
  double dTime = 0.0;                               // sample start time in seconds
  std::int64_t nFrameNumber = 0;                    // capture graph: frames handed over so far; 0 otherwise
  // A file played by the media graph: nFrameNumber is the frame's index in
  // its file (0 = the first frame), whatever was sought or dropped before.
  bool bFileIndex = false;
  // The first frame after a seek: frames of the channel cached before it
  // and not shown yet are stale. The engine drops every frame that arrives
  // after a flush of the channel (CZarn::FlushChannel) until one with this
  // flag comes.
  bool bDiscontinuity = false;
};

}  // namespace ZarnTypes
