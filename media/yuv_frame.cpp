// YCbCr frame buffers and raw YUV files.

#include "media/yuv_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace ZarnTypes {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr bool IsPowerOfTwo(std::int64_t x) { return x > 0 && (x & (x - 1)) == 0; }

// Round-up of x to a multiple of m, m a power of two.
constexpr std::int64_t RoundUp(std::int64_t x, std::int64_t m) { return (x + m - 1) & -m; }

// The layout code of a planar YCbCr pixel format taken apart; false for the
// formats outside PF_YCBCR_FIRST..PF_YCBCR_LAST.
bool DecomposeYuvPixelFormat(TPixelFormat ePixelFormat, TYuvLayout& layout) {
  if (ePixelFormat < PF_YCBCR_FIRST || ePixelFormat > PF_YCBCR_LAST) {
    return false;
  }
  return DecomposeYuvFileFormat(ePixelFormat - PF_YCBCR_FIRST + FF_YCBCR_FIRST, layout);
}

std::int32_t DivisorOfSamplingCode(std::int32_t samplingCode) {
  switch (samplingCode) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

// The sizes of a frame's layout.
struct TYuvSizes {
  std::int32_t nDivisor = 0;
  std::int32_t nAlignedWidth = 0;
  std::int32_t nAlignedHeight = 0;
  std::int32_t nYSize = 0;
  std::int32_t nChromaSize = 0;
  std::int32_t nTotalSize = 0;
};

bool ComputeYuvSizes(const TYuvFrameBuffer* pFrame, TYuvSizes& sizes) {
  if (pFrame == nullptr) {
    return false;
  }
  const std::int32_t divisor = GetYuvChromaDivisor(pFrame->ePixelFormat);
  if (divisor == 0 || pFrame->nWidth <= 0 || pFrame->nHeight <= 0) {
    return false;
  }
  if (!IsPowerOfTwo(pFrame->nWidthAlignment) || pFrame->nWidthAlignment > kMaxFrameBufferBytes ||
      !IsPowerOfTwo(pFrame->nHeightAlignment) || pFrame->nHeightAlignment > kMaxFrameBufferBytes) {
    return false;
  }
  const std::int64_t alignedWidth = RoundUp(pFrame->nWidth, pFrame->nWidthAlignment);
  const std::int64_t alignedHeight = RoundUp(pFrame->nHeight, pFrame->nHeightAlignment);
  if (alignedWidth > kInt32Max || alignedHeight > kInt32Max) {
    return false;
  }
  const std::int64_t ySize = alignedWidth * alignedHeight;  // both < 2^31: no overflow
  // The luma plane alone may already be too large; checked before the sum,
  // which could otherwise pass the 64-bit range (4:4:4 doubles it twice).
  if (ySize > kMaxFrameBufferBytes) {
    return false;
  }
  const std::int64_t chromaSize = ySize / divisor;
  const std::int64_t totalSize = ySize + 2 * chromaSize;
  if (totalSize > kMaxFrameBufferBytes) {
    return false;
  }
  sizes.nDivisor = divisor;
  sizes.nAlignedWidth = static_cast<std::int32_t>(alignedWidth);
  sizes.nAlignedHeight = static_cast<std::int32_t>(alignedHeight);
  sizes.nYSize = static_cast<std::int32_t>(ySize);
  sizes.nChromaSize = static_cast<std::int32_t>(chromaSize);
  sizes.nTotalSize = static_cast<std::int32_t>(totalSize);
  return true;
}

// The fields both layout functions store.
void StoreCommonLayout(TYuvFrameBuffer* pFrame, const TYuvSizes& sizes) {
  const bool packed = pFrame->ePixelFormat == PF_YUY2;
  pFrame->nAlignedWidth = sizes.nAlignedWidth;
  pFrame->nAlignedHeight = sizes.nAlignedHeight;
  pFrame->nTotalSize = sizes.nTotalSize;
  pFrame->nYSize = sizes.nYSize;
  pFrame->nCbSize = sizes.nChromaSize;
  pFrame->nCrSize = sizes.nChromaSize;
  pFrame->nPlane4Size = 0;
  pFrame->nPlane4Flag = 0;
  pFrame->nPlaneCount = packed ? 1 : 3;
  for (std::int32_t& bits : pFrame->nBitsPerSample) {
    bits = 8;
  }
  pFrame->bFlag2 = 0;
}

// Sizes of a raw YUV file's planes as picture rows: the luma plane
// width x height, each chroma plane its columns x rows (halves rounded up).
struct TPictureRows {
  std::int64_t lumaColumns = 0, lumaRows = 0;
  std::int64_t chromaColumns = 0, chromaRows = 0;
};

TPictureRows PictureRows(std::int32_t width, std::int32_t height, std::int32_t divisor) {
  TPictureRows p;
  p.lumaColumns = width;
  p.lumaRows = height;
  p.chromaColumns = divisor == 1 ? width : (std::int64_t{width} + 1) / 2;
  p.chromaRows = divisor == 4 ? (std::int64_t{height} + 1) / 2 : height;
  return p;
}

// One plane of a frame as a file frame and the frame's memory hold it.
struct TPlaneRows {
  std::int64_t offset = 0;       // of the plane's first byte in the frame
  std::int64_t rowBytes = 0;     // bytes of a row in the file
  std::int64_t rows = 0;         // rows in the file
  std::int64_t stride = 0;       // bytes from row to row in the frame
  std::int64_t frameRows = 0;    // rows the plane has in the frame
  std::int64_t sampleBytes = 1;  // what the padding of a row repeats
};

// The planes of a laid-out frame and the bytes of its file frame.
struct TFileRows {
  TPlaneRows planes[3];
  int count = 0;
  std::int64_t bytes = 0;
};

// The file rows of a laid-out record; false when it is not laid out or its
// rows cannot hold its picture.
bool FileRowsOf(const TYuvFrameBuffer& f, TFileRows& out) {
  const std::int32_t divisor = GetYuvChromaDivisor(f.ePixelFormat);
  if (divisor == 0 || f.nWidth <= 0 || f.nHeight <= 0 || f.nTotalSize <= 0 || f.nAlignedWidth < f.nWidth ||
      f.nAlignedHeight < f.nHeight || f.nYSize != std::int64_t{f.nAlignedWidth} * f.nAlignedHeight) {
    return false;
  }
  const std::int64_t alignedWidth = f.nAlignedWidth;
  const std::int64_t alignedHeight = f.nAlignedHeight;
  TFileRows rows;
  if (f.ePixelFormat == PF_YUY2) {
    // Whole pixel pairs, 2 bytes a pixel in the frame's rows.
    rows.planes[0] = {0, 4 * ((std::int64_t{f.nWidth} + 1) / 2), f.nHeight, 2 * alignedWidth, alignedHeight,
                      4};
    rows.count = 1;
  } else {
    const TPictureRows p = PictureRows(f.nWidth, f.nHeight, divisor);
    const std::int64_t chromaStride = divisor == 1 ? alignedWidth : alignedWidth / 2;
    if (chromaStride <= 0 || f.nCbSize != f.nCrSize) {
      return false;
    }
    const std::int64_t chromaFrameRows = f.nCbSize / chromaStride;
    rows.planes[0] = {0, p.lumaColumns, p.lumaRows, alignedWidth, alignedHeight, 1};
    rows.planes[1] = {f.nYSize, p.chromaColumns, p.chromaRows, chromaStride, chromaFrameRows, 1};
    rows.planes[2] = {
        std::int64_t{f.nYSize} + f.nCbSize, p.chromaColumns, p.chromaRows, chromaStride, chromaFrameRows, 1};
    rows.count = 3;
  }
  for (int i = 0; i < rows.count; ++i) {
    const TPlaneRows& plane = rows.planes[i];
    if (plane.rowBytes > plane.stride || plane.rows > plane.frameRows ||
        plane.offset + plane.stride * plane.frameRows > f.nTotalSize) {
      return false;
    }
    rows.bytes += plane.rowBytes * plane.rows;
  }
  out = rows;
  return true;
}

// Fills the padding of a plane whose picture rows are in place: each row's
// bytes past the picture repeat its last sample, the rows past the picture
// repeat its last row.
void FillPlanePadding(const TPlaneRows& plane, std::uint8_t* frame) {
  if (plane.rowBytes <= 0 || plane.rows <= 0) {
    return;
  }
  std::uint8_t* base = frame + plane.offset;
  const auto rowBytes = static_cast<std::size_t>(plane.rowBytes);
  const auto stride = static_cast<std::size_t>(plane.stride);
  const auto sample = static_cast<std::size_t>(plane.sampleBytes);
  if (stride > rowBytes) {
    for (std::int64_t r = 0; r < plane.rows; ++r) {
      std::uint8_t* row = base + static_cast<std::size_t>(r) * stride;
      const std::uint8_t* last = row + rowBytes - sample;
      for (std::size_t x = rowBytes; x < stride; x += sample) {
        std::memcpy(row + x, last, std::min(sample, stride - x));
      }
    }
  }
  const std::uint8_t* lastRow = base + static_cast<std::size_t>(plane.rows - 1) * stride;
  for (std::int64_t r = plane.rows; r < plane.frameRows; ++r) {
    std::memcpy(base + static_cast<std::size_t>(r) * stride, lastRow, stride);
  }
}

// One plane of a file: `rows` rows of `columns` bytes, put `stride` apart.
struct TFilePlane {
  std::uint8_t* pDest = nullptr;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  std::int64_t stride = 0;
};

// Reads up to `rows` rows of `columns` bytes into rows `stride` apart;
// returns the bytes read. Rows past the end of the file stay as they are.
std::int64_t ReadRows(std::FILE* file, std::uint8_t* dst, std::int64_t columns, std::int64_t rows,
                      std::int64_t stride) {
  std::int64_t total = 0;
  if (columns <= 0) {
    return 0;
  }
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::size_t got = std::fread(dst + r * stride, 1, static_cast<std::size_t>(columns), file);
    total += static_cast<std::int64_t>(got);
    if (got < static_cast<std::size_t>(columns)) break;
  }
  return total;
}

// Reads the planes one after the other from the file's current position,
// until the end of the file; returns the bytes read. A read error shows in
// the file's error flag.
std::int64_t ReadPlanes(std::FILE* file, const TFilePlane* planes, int count) {
  std::int64_t got = 0;
  for (int i = 0; i < count; ++i) {
    const TFilePlane& plane = planes[i];
    const std::int64_t read = ReadRows(file, plane.pDest, plane.columns, plane.rows, plane.stride);
    got += read;
    if (read < plane.columns * plane.rows) {
      break;  // the end of the file (or an error)
    }
  }
  return got;
}

// A plane of `count` bytes in one run.
TFilePlane WholePlane(std::uint8_t* pDest, std::int64_t count) { return {pDest, count, 1, count}; }

}  // namespace

std::int32_t GetYuvChromaDivisor(TPixelFormat ePixelFormat) {
  switch (ePixelFormat) {
    case PF_YUV444_601:
    case PF_YUV444_JPEG: return 1;
    case PF_YUV422_601:
    case PF_YUV422_JPEG:
    case PF_YUY2: return 2;
    case PF_YUV420_601:
    case PF_YUV420_JPEG: return 4;
    default: break;
  }
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return DivisorOfSamplingCode(layout.samplingCode);
  }
  return 0;
}

bool AllocYuvFrame(TYuvFrameBuffer* pFrame) {
  TYuvSizes sizes;
  if (!ComputeYuvSizes(pFrame, sizes)) {
    return false;
  }
  if (pFrame->pBuffer == nullptr || pFrame->nTotalSize != sizes.nTotalSize) {
    std::free(pFrame->pBuffer);
    pFrame->pBuffer = nullptr;
    pFrame->pCb = nullptr;
    pFrame->pCr = nullptr;
    pFrame->nTotalSize = 0;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(sizes.nTotalSize)));
    if (buffer == nullptr) {
      return false;
    }
    pFrame->pBuffer = buffer;
  }
  StoreCommonLayout(pFrame, sizes);
  if (pFrame->ePixelFormat == PF_YUY2) {
    pFrame->pCb = pFrame->pBuffer;
    pFrame->pCr = pFrame->pBuffer;
  } else {
    pFrame->pCb = pFrame->pBuffer + sizes.nYSize;
    pFrame->pCr = pFrame->pCb + sizes.nChromaSize;
  }
  pFrame->nChromaDivisor = sizes.nDivisor;
  pFrame->nBitsPerPixel = 16 / sizes.nDivisor + 8;
  return true;
}

bool LayoutYuvFrame(TYuvFrameBuffer* pFrame) {
  TYuvSizes sizes;
  if (!ComputeYuvSizes(pFrame, sizes)) {
    return false;
  }
  StoreCommonLayout(pFrame, sizes);
  if (pFrame->ePixelFormat != PF_YUY2) {
    if (pFrame->pBuffer != nullptr) {
      pFrame->pCb = pFrame->pBuffer + sizes.nYSize;
      pFrame->pCr = pFrame->pCb + sizes.nChromaSize;
    } else {
      pFrame->pCb = nullptr;
      pFrame->pCr = nullptr;
    }
  }
  return true;
}

void FreeYuvFrame(TYuvFrameBuffer* pFrame) {
  if (pFrame == nullptr) {
    return;
  }
  std::free(pFrame->pBuffer);
  *pFrame = TYuvFrameBuffer{};
}

bool ReadYuvFrame(const std::filesystem::path& path, std::int64_t nYCount, std::int64_t nChromaCount,
                  std::uint8_t* pY, std::uint8_t* pCb, std::uint8_t* pCr) {
  if (nYCount < 0 || nChromaCount < 0 || (nYCount > 0 && pY == nullptr) ||
      (nChromaCount > 0 && (pCb == nullptr || pCr == nullptr))) {
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    platform::ShowMessage("Can not open YUV input file " + platform::PathToUtf8(path) + " ");
    return false;
  }
  const TFilePlane planes[3] = {WholePlane(pY, nYCount), WholePlane(pCb, nChromaCount),
                                WholePlane(pCr, nChromaCount)};
  ReadPlanes(file, planes, 3);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool LoadRawYuvFile(const std::filesystem::path& path, std::int32_t nWidth, std::int32_t nHeight,
                    std::int32_t eFileFormat, std::uint8_t** ppY, std::uint8_t** ppCb, std::uint8_t** ppCr) {
  if (ppY == nullptr || ppCb == nullptr || ppCr == nullptr) {
    return false;
  }
  *ppY = *ppCb = *ppCr = nullptr;
  std::int32_t divisor = 0;
  switch (eFileFormat) {
    case 47:
    case 50: divisor = 1; break;
    case 48:
    case 51: divisor = 2; break;
    case 49:
    case 52: divisor = 4; break;
    default: {
      TYuvLayout layout;
      if (DecomposeYuvFileFormat(eFileFormat, layout)) {
        divisor = DivisorOfSamplingCode(layout.samplingCode);
      }
      break;
    }
  }
  if (divisor == 0 || nWidth <= 0 || nHeight <= 0) {
    return false;
  }
  // The planes as the file holds them.
  const TPictureRows p = PictureRows(nWidth, nHeight, divisor);
  const std::int64_t yCount = p.lumaColumns * p.lumaRows;
  const std::int64_t chromaCount = p.chromaColumns * p.chromaRows;
  const std::int64_t total = yCount + 2 * chromaCount;
  if (total > kMaxFrameBufferBytes) {
    return false;
  }
  auto* block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(total), 1));
  if (block == nullptr) {
    return false;
  }
  *ppY = block;
  *ppCb = block + yCount;
  *ppCr = block + yCount + chromaCount;
  return ReadYuvFrame(path, yCount, chromaCount, *ppY, *ppCb, *ppCr);
}

std::int64_t YuvFileFrameBytes(const TYuvFrameBuffer& frame) {
  TFileRows rows;
  return FileRowsOf(frame, rows) ? rows.bytes : 0;
}

std::int64_t YuvPictureFileFrameBytes(std::int32_t eFileFormat, std::int32_t nWidth, std::int32_t nHeight) {
  TYuvLayout layout;
  if (!DecomposeYuvFileFormat(eFileFormat, layout) || nWidth <= 0 || nHeight <= 0) {
    return 0;
  }
  const TPictureRows p = PictureRows(nWidth, nHeight, DivisorOfSamplingCode(layout.samplingCode));
  return p.lumaColumns * p.lumaRows + 2 * p.chromaColumns * p.chromaRows;
}

bool YuvFileRowsAreFrameRows(const TYuvFrameBuffer& frame) {
  TFileRows rows;
  return FileRowsOf(frame, rows) && rows.bytes == frame.nTotalSize;
}

bool PackYuvFileFrame(const TYuvFrameBuffer& layout, const std::uint8_t* pFrame, std::uint8_t* pFile) {
  TFileRows rows;
  if (pFrame == nullptr || pFile == nullptr || !FileRowsOf(layout, rows)) {
    return false;
  }
  for (int i = 0; i < rows.count; ++i) {
    const TPlaneRows& plane = rows.planes[i];
    const auto rowBytes = static_cast<std::size_t>(plane.rowBytes);
    for (std::int64_t r = 0; r < plane.rows; ++r) {
      std::memcpy(pFile, pFrame + plane.offset + r * plane.stride, rowBytes);
      pFile += rowBytes;
    }
  }
  return true;
}

bool SpreadYuvFileFrame(const TYuvFrameBuffer& layout, std::uint8_t* pFrame) {
  TFileRows rows;
  if (pFrame == nullptr || !FileRowsOf(layout, rows)) {
    return false;
  }
  if (rows.bytes == layout.nTotalSize) {
    return true;  // no padding: the file frame is the frame
  }
  // Every row goes to a place at or behind the one it holds in the file, so
  // moving the rows from the last one back never overwrites a row that has
  // yet to move.
  std::int64_t fileEnd = rows.bytes;
  for (int i = rows.count - 1; i >= 0; --i) {
    const TPlaneRows& plane = rows.planes[i];
    const std::int64_t fileStart = fileEnd - plane.rowBytes * plane.rows;
    for (std::int64_t r = plane.rows - 1; r >= 0; --r) {
      std::memmove(pFrame + plane.offset + r * plane.stride, pFrame + fileStart + r * plane.rowBytes,
                   static_cast<std::size_t>(plane.rowBytes));
    }
    fileEnd = fileStart;
  }
  for (int i = 0; i < rows.count; ++i) {
    FillPlanePadding(rows.planes[i], pFrame);
  }
  return true;
}

bool ReadYuvFrameFile(const std::filesystem::path& path, TYuvFrameBuffer* pFrame, std::int64_t* pBytesRead) {
  if (pBytesRead != nullptr) {
    *pBytesRead = 0;
  }
  TFileRows rows;
  if (pFrame == nullptr || pFrame->pBuffer == nullptr || !FileRowsOf(*pFrame, rows)) {
    return false;
  }
  // Each plane's rows straight into their place in the frame.
  TFilePlane planes[3];
  for (int i = 0; i < rows.count; ++i) {
    const TPlaneRows& plane = rows.planes[i];
    planes[i] = {pFrame->pBuffer + plane.offset, plane.rowBytes, plane.rows, plane.stride};
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  const std::int64_t got = ReadPlanes(file, planes, rows.count);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (ok && got == rows.bytes) {
    for (int i = 0; i < rows.count; ++i) {
      FillPlanePadding(rows.planes[i], pFrame->pBuffer);
    }
  }
  if (pBytesRead != nullptr) {
    *pBytesRead = got;
  }
  return ok;
}

bool WriteYuvFrameFile(const std::filesystem::path& path, const TYuvFrameBuffer* pFrame) {
  TFileRows rows;
  if (pFrame == nullptr || pFrame->pBuffer == nullptr || !FileRowsOf(*pFrame, rows)) {
    return false;
  }
  // Through a temporary file: a failed write leaves no partial frame and an
  // existing file as it was.
  if (rows.bytes == pFrame->nTotalSize) {
    return AtomicFile::WriteWholeFile(path, pFrame->pBuffer, static_cast<std::size_t>(rows.bytes));
  }
  std::vector<std::uint8_t> file(static_cast<std::size_t>(rows.bytes));
  return PackYuvFileFrame(*pFrame, pFrame->pBuffer, file.data()) &&
         AtomicFile::WriteWholeFile(path, file.data(), file.size());
}

std::int32_t GetYuvColorStandard(TPixelFormat ePixelFormat) {
  switch (ePixelFormat) {
    case PF_YUV444_601:
    case PF_YUV422_601:
    case PF_YUV420_601:
    case PF_YUV444_JPEG:
    case PF_YUV422_JPEG:
    case PF_YUV420_JPEG: return 2;
    case PF_YUV444_709:
    case PF_YUV422_709:
    case PF_YUV420_709: return 3;
    default: break;
  }
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return layout.standardCode;
  }
  return 1;
}

std::int32_t GetYuvRangeCode(TPixelFormat ePixelFormat) {
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return layout.rangeCode;
  }
  return ePixelFormat >= PF_YUV && ePixelFormat <= 107 ? 1 : 0;
}

std::int32_t GetYuvMatrixRangeCode(TPixelFormat ePixelFormat) {
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return 1 + 3 * layout.standard + layout.range;
  }
  // YUY2 is taken as BT.601 with luma 16-235 and chroma 16-240.
  return ePixelFormat == PF_YUY2 ? 3 : 0;
}

std::int32_t GetYuvSubsamplingSiting(TPixelFormat ePixelFormat) {
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return layout.samplingSitingCode;
  }
  return ePixelFormat == PF_UYVY ? 2 : 0;
}

std::int32_t GetYuvSamplingCode(TPixelFormat ePixelFormat) {
  switch (ePixelFormat) {
    case PF_YUV: return 1;
    case PF_YUV444_601:
    case PF_YUV444_709:
    case PF_YUV444_JPEG:
    case PF_AYUV: return 2;
    case PF_YUV422_601:
    case PF_YUV422_709:
    case PF_YUV422_JPEG:
    case PF_YUY2:
    case PF_UYVY: return 3;
    case PF_YUV420_601:
    case PF_YUV420_709:
    case PF_YUV420_JPEG: return 4;
    default: break;
  }
  if (ePixelFormat >= 96 && ePixelFormat <= 101) {
    return 4;
  }
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return layout.samplingCode;
  }
  return 0;
}

std::int32_t GetYuvSitingCode(TPixelFormat ePixelFormat) {
  TYuvLayout layout;
  if (DecomposeYuvPixelFormat(ePixelFormat, layout)) {
    return layout.sitingCode;
  }
  return ePixelFormat >= PF_YUV && ePixelFormat <= 107 ? 1 : 0;
}

}  // namespace ZarnTypes
