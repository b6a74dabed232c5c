/*
 * Checks a decoder's picture description and converts it to BGR or BGRX rows through the planar
 * and YUY2 converters. ConvertDecodedPicture first runs IsConvertibleDecodedPicture, then sends
 * YUY2 straight to ConvertYuy2Picture and separate Cb and Cr planes to ConvertPlanarPicture in one
 * call. Interleaved chroma is split one chroma row at a time into a per-thread buffer, and the
 * luma rows that share it are converted as a small picture. DecodedPictureSitingCode turns the
 * shifts and siting into the layout code the planar converter reads.
 */
#include "media/color_conversion_planes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/color_conversion.h"

namespace ImageColorConversion {

namespace {

bool ShiftOk(std::int32_t shift) { return shift == 0 || shift == 1; }

bool SitingOk(TChromaSiting siting) {
  return siting == TChromaSiting::CositedEven || siting == TChromaSiting::Centred ||
         siting == TChromaSiting::CositedOdd;
}

std::int32_t ChromaColumns(const TDecodedPicture& p) {
  // Odd sizes round up: width 5 with shift 1 gives 3 chroma columns, and the last one serves a
  // single pixel.
  return p.nChromaShiftX ? (p.nWidth + 1) / 2 : p.nWidth;
}

std::int32_t ChromaRows(const TDecodedPicture& p) {
  return p.nChromaShiftY ? (p.nHeight + 1) / 2 : p.nHeight;
}

// Splits `count` Cb, Cr pairs (or Cr, Cb pairs) into two rows.
void SplitPairs(const std::uint8_t* pairs, bool crFirst, std::int32_t count, std::uint8_t* cb,
                std::uint8_t* cr) {
  const std::int32_t b = crFirst ? 1 : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    cb[i] = pairs[2 * i + b];
    cr[i] = pairs[2 * i + 1 - b];
  }
}

}  // namespace

std::int32_t DecodedPictureSitingCode(const TDecodedPicture& p) {
  if (p.eChroma == TChromaPlanes::PackedYuy2) return 0;
  // A vertical shift larger than the horizontal one (halved rows with full columns) has no layout
  // code, so it gets 0, the same as refused input.
  if (!ShiftOk(p.nChromaShiftX) || !ShiftOk(p.nChromaShiftY) || p.nChromaShiftY > p.nChromaShiftX) return 0;
  if (p.nChromaShiftX == 0) return 1;  // 4:4:4: every pixel has its own samples
  // Codes come in threes: a horizontal shift alone gives 2..4, and both shifts give 5..7. For
  // example, both shifts with centred siting give 5 + 2 = 7.
  const std::int32_t first = p.nChromaShiftY ? 5 : 2;
  switch (p.eSiting) {
    case TChromaSiting::CositedEven: return first;
    case TChromaSiting::CositedOdd: return first + 1;
    case TChromaSiting::Centred: return first + 2;
  }
  return 0;
}

bool IsConvertibleDecodedPicture(const TDecodedPicture& p) {
  if (p.eChroma == TChromaPlanes::PackedYuy2)
    return p.nWidth > 0 && p.nHeight > 0 && p.pY && p.nChromaShiftX == 1 && p.nChromaShiftY == 0 &&
           p.nMatrixRangeCode >= 1 && p.nMatrixRangeCode <= 6 && p.nYStride >= 2 * std::int64_t{p.nWidth};
  if (p.nWidth <= 0 || p.nHeight <= 0 || !p.pY || !p.pCb) return false;
  if (!ShiftOk(p.nChromaShiftX) || !ShiftOk(p.nChromaShiftY)) return false;
  if (p.nChromaShiftY > p.nChromaShiftX) return false;
  if (p.nMatrixRangeCode < 1 || p.nMatrixRangeCode > 6) return false;
  if (!SitingOk(p.eSiting)) return false;
  const bool interleaved = p.eChroma != TChromaPlanes::Separate;
  if (p.eChroma != TChromaPlanes::Separate && p.eChroma != TChromaPlanes::Interleaved &&
      p.eChroma != TChromaPlanes::InterleavedCrFirst)
    return false;
  if (!interleaved && !p.pCr) return false;
  const std::int64_t columns = ChromaColumns(p);
  if (p.nYStride < p.nWidth) return false;
  // Interleaved chroma rows hold a Cb and a Cr byte per column, so they need twice the column
  // count.
  if (interleaved) return p.nCbStride >= 2 * columns;
  return p.nCbStride >= columns && p.nCrStride >= columns;
}

bool ConvertDecodedPicture(const TDecodedPicture& p, std::uint8_t* pOut, std::ptrdiff_t nOutStride,
                           std::int32_t nBytesPerPixel, std::int32_t nRows, detail::TKernelChoice choice) {
  if (!IsConvertibleDecodedPicture(p) || !pOut || nRows < 0) return false;
  if (nBytesPerPixel != 3 && nBytesPerPixel != 4) return false;
  // With at most one row, no second row is ever addressed through the stride, so a short stride is
  // allowed.
  if (std::abs(nOutStride) < std::ptrdiff_t{p.nWidth} * nBytesPerPixel && nRows > 1) return false;
  const std::int32_t rows = std::min(nRows, p.nHeight);
  if (p.eChroma == TChromaPlanes::PackedYuy2)
    return ConvertYuy2Picture(p.pY, p.nYStride, p.nWidth, rows, p.nMatrixRangeCode, pOut, nOutStride,
                              nBytesPerPixel, choice);
  TPlanarPicture planes;
  planes.pY = p.pY;
  planes.nYStride = p.nYStride;
  planes.nChromaColumns = ChromaColumns(p);
  planes.nChromaRows = ChromaRows(p);
  planes.nSiting = DecodedPictureSitingCode(p);
  planes.nMatrixRangeCode = p.nMatrixRangeCode;
  if (p.eChroma == TChromaPlanes::Separate) {
    planes.pCb = p.pCb;
    planes.pCr = p.pCr;
    planes.nCbStride = p.nCbStride;
    planes.nCrStride = p.nCrStride;
    return ConvertPlanarPicture(planes, p.nWidth, rows, pOut, nOutStride, nBytesPerPixel, choice);
  }
  // Interleaved chroma: each chroma row split into two rows of its own, then
  // the luma rows that take it converted as a picture of one chroma row.
  thread_local std::vector<std::uint8_t> split;
  const std::int32_t columns = planes.nChromaColumns;
  // The buffer is per thread, so conversions running at once never share it. It only grows, and
  // narrower pictures reuse it.
  if (split.size() < 2 * static_cast<std::size_t>(columns))
    split.resize(2 * static_cast<std::size_t>(columns));
  std::uint8_t* cb = split.data();
  std::uint8_t* cr = cb + columns;
  const bool crFirst = p.eChroma == TChromaPlanes::InterleavedCrFirst;
  const std::int32_t step = p.nChromaShiftY ? 2 : 1;
  planes.pCb = cb;
  planes.pCr = cr;
  // Each strip sees a one-row chroma plane, so every luma row in the strip takes the same chroma
  // row.
  planes.nChromaRows = 1;
  for (std::int32_t r = 0; r < rows; r += step) {
    // The clamp keeps j inside the plane. For 4:2:0 with height 5, r = 4 gives j = 2, which is the
    // last of the 3 chroma rows.
    const std::int32_t j = std::min(r / step, ChromaRows(p) - 1);
    SplitPairs(p.pCb + j * p.nCbStride, crFirst, columns, cb, cr);
    planes.pY = p.pY + r * p.nYStride;
    // An odd row count leaves a last strip of one row: rows = 5 and r = 4 give min(2, 1) = 1. The
    // offset r x nOutStride also follows a negative stride.
    if (!ConvertPlanarPicture(planes, p.nWidth, std::min(step, rows - r), pOut + r * nOutStride, nOutStride,
                              nBytesPerPixel, choice))
      return false;
  }
  // Also true when rows is 0, because the loop never runs and nothing is written.
  return true;
}

}  // namespace ImageColorConversion
