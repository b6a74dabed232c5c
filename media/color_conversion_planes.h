#pragma once
// A decoder's own picture into RGB rows in one pass: the planes at the
// strides the decoder gave them, the rows written wherever the caller wants
// them (bottom-up DIB rows with a negative stride), with the row kernels of
// the colour conversion and its coefficient tables (matrix-range codes 1..6,
// as GetYuvMatrixRangeCode gives them).
//
// Chroma by the picture's siting, as ConvertYuvToRgb takes the raw layout of
// the same sampling, siting, matrix and range, to the bit (the same tables,
// kernels and rules): samples cosited with the even pixels give the odd
// pixel of a pair the mean of its neighbours, centred samples are shared by
// both pixels of a pair, 4:4:4 pictures give every pixel its own; for 4:2:0
// both rows of a row pair take the same chroma row. So the same bytes give
// the same picture whether they come from a raw file or a decoder.
//
// Nothing is read outside the picture's samples nor written outside the
// first width x bytes-per-pixel bytes of each output row. The tables are
// read-only: conversions may run in several threads at once.

#include <cstddef>
#include <cstdint>

#include "media/color_kernels.h"

namespace ImageColorConversion {

// How the chroma samples of a picture lie.
enum class TChromaPlanes : std::int32_t {
  Separate = 0,            // a Cb plane and a Cr plane (I420, YV12, Y42B, Y444)
  Interleaved = 1,         // one plane of Cb, Cr pairs (NV12); pCr unused
  InterleavedCrFirst = 2,  // one plane of Cr, Cb pairs (NV21); pCr unused
  // Packed 4:2:2 in the luma plane: Y0 Cb Y1 Cr groups of two pixels (YUY2),
  // pCb and pCr unused. Both pixels of a group take its chroma, as a raw
  // YUY2 frame's do (the siting is not read).
  PackedYuy2 = 3,
};

// Where the chroma samples of a subsampled picture lie across a row (what
// GStreamer's chroma-site tells of the horizontal).
enum class TChromaSiting : std::int32_t {
  CositedEven = 0,  // with the even luma columns: H.264, MPEG-2, and a stream that names none ("CosEven")
  Centred = 1,      // between the two columns of a pair: JPEG and MPEG-1 ("Center")
  CositedOdd = 2,   // with the odd luma columns ("CosOdd")
};

struct TDecodedPicture {
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  // Chroma subsampling: 1 halves the columns (4:2:2, 4:2:0) or the rows
  // (4:2:0) of the chroma planes; 0 keeps them.
  std::int32_t nChromaShiftX = 1;
  std::int32_t nChromaShiftY = 1;
  TChromaPlanes eChroma = TChromaPlanes::Separate;
  const std::uint8_t* pY = nullptr;   // the packed plane for YUY2
  const std::uint8_t* pCb = nullptr;  // the interleaved plane for NV12 and NV21
  const std::uint8_t* pCr = nullptr;
  std::ptrdiff_t nYStride = 0;
  std::ptrdiff_t nCbStride = 0;
  std::ptrdiff_t nCrStride = 0;
  std::int32_t nMatrixRangeCode = 0;                   // 1..6
  TChromaSiting eSiting = TChromaSiting::CositedEven;  // not read for 4:4:4
};

// The sampling-siting code (1..7, GetYuvSubsamplingSiting's) of the raw
// layout that holds a picture's chroma as the picture does; 0 for shifts
// or a siting IsConvertibleDecodedPicture refuses.
std::int32_t DecodedPictureSitingCode(const TDecodedPicture& picture);

// Whether a picture can be converted: sizes > 0, every plane present with
// a stride that holds its row, shifts of 0 or 1 (never rows without
// columns; for YUY2 1 and 0), a matrix-range code 1..6, a known siting.
bool IsConvertibleDecodedPicture(const TDecodedPicture& picture);

// Converts the top nRows rows of the picture (at most its height) into
// nBytesPerPixel (3: blue, green, red; 4: blue, green, red, 0) pixels per
// row: picture row r goes to pOut + r x nOutStride, so a negative stride with
// pOut at the last row of a bottom-up frame turns the rows over on the way.
// False, with nothing written, for a picture IsConvertibleDecodedPicture
// refuses, a null output, another pixel size, nRows < 0, or a stride shorter
// than a row.
bool ConvertDecodedPicture(const TDecodedPicture& picture, std::uint8_t* pOut, std::ptrdiff_t nOutStride,
                           std::int32_t nBytesPerPixel, std::int32_t nRows,
                           detail::TKernelChoice choice = {});

}  // namespace ImageColorConversion
