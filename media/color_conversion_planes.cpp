#include "media/color_conversion_planes.h"

#include <algorithm>
#include <cstdlib>

#include "media/color_kernels.h"

namespace ImageColorConversion {

namespace {

// Pixels of a row converted at a time when interleaved chroma is split
// first; even, so that no pixel pair is split.
constexpr std::int32_t kSegment = 2048;

bool ShiftOk(std::int32_t shift) { return shift == 0 || shift == 1; }

std::int32_t ChromaColumns(const TDecodedPicture& p) {
  return p.nChromaShiftX ? (p.nWidth + 1) / 2 : p.nWidth;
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

// Gives every pixel of a 4:4:4 row its own sample: the even and the odd
// pixels' samples apart, as the kernels take them.
void SplitEvenOdd(const std::uint8_t* row, std::int32_t pixels, std::uint8_t* even, std::uint8_t* odd) {
  const std::int32_t whole = pixels / 2;
  for (std::int32_t i = 0; i < whole; ++i) {
    even[i] = row[2 * i];
    odd[i] = row[2 * i + 1];
  }
  if (whole * 2 < pixels) even[whole] = odd[whole] = row[2 * whole];
}

}  // namespace

bool IsConvertibleDecodedPicture(const TDecodedPicture& p) {
  if (p.nWidth <= 0 || p.nHeight <= 0 || !p.pY || !p.pCb) return false;
  if (!ShiftOk(p.nChromaShiftX) || !ShiftOk(p.nChromaShiftY)) return false;
  if (p.nChromaShiftY > p.nChromaShiftX) return false;
  if (p.nMatrixRangeCode < 1 || p.nMatrixRangeCode > 6) return false;
  const bool interleaved = p.eChroma != TChromaPlanes::Separate;
  if (p.eChroma != TChromaPlanes::Separate && p.eChroma != TChromaPlanes::Interleaved &&
      p.eChroma != TChromaPlanes::InterleavedCrFirst)
    return false;
  if (!interleaved && !p.pCr) return false;
  const std::int64_t columns = ChromaColumns(p);
  if (p.nYStride < p.nWidth) return false;
  if (interleaved) return p.nCbStride >= 2 * columns;
  return p.nCbStride >= columns && p.nCrStride >= columns;
}

bool ConvertDecodedPicture(const TDecodedPicture& p, std::uint8_t* pOut, std::ptrdiff_t nOutStride,
                           std::int32_t nBytesPerPixel, std::int32_t nRows) {
  if (!IsConvertibleDecodedPicture(p) || !pOut || nRows < 0) return false;
  if (nBytesPerPixel != 3 && nBytesPerPixel != 4) return false;
  if (std::abs(nOutStride) < std::ptrdiff_t{p.nWidth} * nBytesPerPixel && nRows > 1) return false;
  const std::int32_t rows = std::min(nRows, p.nHeight);
  const detail::TInverseSet& set = detail::InverseSetForCode(p.nMatrixRangeCode);
  const detail::TPairRowsFn pairRows = detail::InverseKernels().pairRows;
  const bool interleaved = p.eChroma != TChromaPlanes::Separate;
  const bool crFirst = p.eChroma == TChromaPlanes::InterleavedCrFirst;
  const bool full = p.nChromaShiftX == 0;
  // Scratch for chroma that is not in place: split pairs, or the even and
  // odd samples of a 4:4:4 row.
  alignas(64) std::uint8_t cb[2][kSegment / 2];
  alignas(64) std::uint8_t cr[2][kSegment / 2];
  const std::int32_t chromaRows = p.nChromaShiftY ? (p.nHeight + 1) / 2 : p.nHeight;
  // Converts picture rows ra and rb (rb < 0: ra alone) that take chroma row j.
  const auto convertRows = [&](std::int32_t ra, std::int32_t rb, std::int32_t j) {
    j = std::min(j, chromaRows - 1);
    const std::int32_t rowCount = rb >= 0 ? 2 : 1;
    const std::uint8_t* cbRow = p.pCb + j * p.nCbStride;
    const std::uint8_t* crRow = interleaved ? nullptr : p.pCr + j * p.nCrStride;
    for (std::int32_t x0 = 0; x0 < p.nWidth; x0 += kSegment) {
      const std::int32_t length = std::min(kSegment, p.nWidth - x0);
      const std::int32_t pairs = (length + 1) / 2;
      detail::TPairValues values;
      if (full) {
        if (interleaved) {
          // A 4:4:4 interleaved row (NV24) has one pair per pixel.
          alignas(64) std::uint8_t cbFull[kSegment];
          alignas(64) std::uint8_t crFull[kSegment];
          SplitPairs(cbRow + std::ptrdiff_t{x0} * 2, crFirst, length, cbFull, crFull);
          SplitEvenOdd(cbFull, length, cb[0], cb[1]);
          SplitEvenOdd(crFull, length, cr[0], cr[1]);
        } else {
          SplitEvenOdd(cbRow + x0, length, cb[0], cb[1]);
          SplitEvenOdd(crRow + x0, length, cr[0], cr[1]);
        }
        values = {cb[0], cr[0], cb[1], cr[1]};
      } else if (interleaved) {
        SplitPairs(cbRow + x0, crFirst, pairs, cb[0], cr[0]);
        values = {cb[0], cr[0], cb[0], cr[0]};
      } else {
        const std::int32_t k0 = x0 / 2;
        values = {cbRow + k0, crRow + k0, cbRow + k0, crRow + k0};
      }
      const std::uint8_t* y[2] = {p.pY + ra * p.nYStride + x0,
                                  rb >= 0 ? p.pY + rb * p.nYStride + x0 : nullptr};
      std::uint8_t* out[2] = {
          pOut + ra * nOutStride + std::ptrdiff_t{x0} * nBytesPerPixel,
          rb >= 0 ? pOut + rb * nOutStride + std::ptrdiff_t{x0} * nBytesPerPixel : nullptr};
      pairRows(set, values, y, out, rowCount, length, nBytesPerPixel);
    }
  };
  if (p.nChromaShiftY == 0) {
    for (std::int32_t r = 0; r < rows; ++r) convertRows(r, -1, r);
  } else {
    for (std::int32_t r = 0; r < rows; r += 2) convertRows(r, r + 1 < rows ? r + 1 : -1, r / 2);
  }
  return true;
}

}  // namespace ImageColorConversion
