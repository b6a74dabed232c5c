// A decoder's picture into RGB rows in one pass: the same bits as the
// whole-frame converter (ConvertYuvToRgb) for every matrix-range code, with
// the planes at their own strides, interleaved chroma, rows turned over on
// the way, part of the rows, and nothing touched outside the picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "media/color_conversion.h"
#include "media/color_conversion_planes.h"
#include "media/color_kernels.h"

using namespace ZarnTypes;
using ImageColorConversion::ConvertDecodedPicture;
using ImageColorConversion::IsConvertibleDecodedPicture;
using ImageColorConversion::TChromaPlanes;
using ImageColorConversion::TDecodedPicture;

namespace {

constexpr std::uint8_t kGuard = 0xA5;  // bytes nobody may read into a pixel or write

// The planar layout of a matrix-range code and a sampling-siting code.
TPixelFormat FormatOf(std::int32_t code, std::int32_t siting) {
  for (std::int32_t f = 51; f <= 92; ++f)
    if (GetYuvMatrixRangeCode(TPixelFormat{f}) == code && GetYuvSubsamplingSiting(TPixelFormat{f}) == siting)
      return TPixelFormat{f};
  return TPixelFormat{0};
}

// One plane with rows of its own stride, the bytes beyond each row guards.
struct TPlane {
  std::vector<std::uint8_t> bytes;
  std::ptrdiff_t stride = 0;
  TPlane(const std::uint8_t* rows, std::int32_t sourceStride, std::int32_t rowBytes, std::int32_t count,
         std::int32_t padding)
      : bytes(static_cast<std::size_t>(rowBytes + padding) * count, kGuard), stride(rowBytes + padding) {
    for (std::int32_t r = 0; r < count; ++r) {
      const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(r) * sourceStride;
      std::copy(row, row + rowBytes, bytes.begin() + r * stride);
    }
  }
};

// A random YCbCr frame of the layout, and the whole-frame converter's bottom-up
// rows of it.
struct TReference {
  TYuvFrameBuffer yuv;
  TFrameBuffer rgb;
  std::int32_t chromaWidth = 0, chromaHeight = 0;  // the planes' (aligned) rows
  std::int32_t chromaColumns = 0, chromaRows = 0;  // the picture's samples
  TReference(TPixelFormat format, std::int32_t width, std::int32_t height, TPixelFormat rgbFormat,
             std::uint32_t seed, ImageColorConversion::TKernelChoice choice = {}) {
    yuv.ePixelFormat = format;
    yuv.nWidth = width;
    yuv.nHeight = height;
    // Even alignments: a chroma sample for every pixel pair and row pair.
    yuv.nWidthAlignment = 2;
    yuv.nHeightAlignment = 2;
    EXPECT_TRUE(AllocYuvFrame(&yuv));
    std::mt19937 random(seed);
    for (std::int32_t i = 0; i < yuv.nTotalSize; ++i) yuv.pBuffer[i] = static_cast<std::uint8_t>(random());
    const bool full = GetYuvSubsamplingSiting(format) == 1;
    chromaWidth = full ? yuv.nAlignedWidth : yuv.nAlignedWidth / 2;
    chromaHeight = GetYuvSubsamplingSiting(format) >= 5 ? yuv.nAlignedHeight / 2 : yuv.nAlignedHeight;
    chromaColumns = full ? width : (width + 1) / 2;
    chromaRows = GetYuvSubsamplingSiting(format) >= 5 ? (height + 1) / 2 : height;
    rgb.ePixelFormat = rgbFormat;
    rgb.nWidth = width;
    rgb.nHeight = height;
    rgb.nRowAlignment = 4;
    rgb.nHeightAlignment = 1;
    EXPECT_TRUE(AllocFrameBuffer(&rgb));
    EXPECT_TRUE(ConvertYuvToRgb(yuv, rgb, choice));
  }
  ~TReference() {
    FreeYuvFrame(&yuv);
    FreeFrameBuffer(&rgb);
  }
  TReference(const TReference&) = delete;
  TReference& operator=(const TReference&) = delete;
};

// Output rows of a stride of their own, guarded around and between them.
struct TOutput {
  std::vector<std::uint8_t> bytes;
  std::ptrdiff_t stride;
  std::int32_t rowBytes;
  std::int32_t rows;
  TOutput(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel, std::int32_t padding)
      : bytes(static_cast<std::size_t>(width * bytesPerPixel + padding) * height, kGuard),
        stride(width * bytesPerPixel + padding),
        rowBytes(width * bytesPerPixel),
        rows(height) {}
  // Bottom-up: picture row 0 is the last row in memory.
  std::uint8_t* Last() { return bytes.data() + (rows - 1) * stride; }
  const std::uint8_t* RowInMemory(std::int32_t r) const { return bytes.data() + r * stride; }
};

// The siting of a picture whose chroma lies as the sampling-siting code says.
ImageColorConversion::TChromaSiting SitingOf(std::int32_t code) {
  using ImageColorConversion::TChromaSiting;
  if (code == 3 || code == 6) return TChromaSiting::CositedOdd;
  if (code == 4 || code == 7) return TChromaSiting::Centred;
  return TChromaSiting::CositedEven;  // 2 and 5 (and 1, where it is not read)
}

struct TCase {
  // 5, 6, 7: 4:2:0 cosited even, odd, centred; 2, 3, 4: 4:2:2 likewise; 1: 4:4:4
  std::int32_t siting;
  std::int32_t width, height;
  std::int32_t padding;  // bytes beyond each plane row and output row
  std::int32_t bytesPerPixel;
};

const TCase kCases[] = {
    {7, 64, 32, 0, 3},
    {7, 37, 23, 13, 3},
    {7, 37, 23, 5, 4},
    {7, 2051, 3, 64, 3},  // past one segment
    {4, 38, 17, 7, 3},
    {4, 21, 9, 3, 4},
    {1, 33, 19, 11, 3},
    {1, 2050, 2, 1, 4},
    // Cosited chroma: the pixel between two samples takes their mean, the
    // last sample standing in beyond the row (odd widths, a row past one
    // segment).
    {5, 64, 32, 0, 3},
    {5, 37, 23, 13, 4},
    {5, 2051, 3, 64, 3},
    {6, 64, 32, 0, 3},
    {6, 37, 23, 5, 4},
    {6, 2051, 3, 1, 4},
    {2, 38, 17, 7, 3},
    {2, 21, 9, 3, 4},
    {3, 38, 17, 7, 3},
    {3, 2049, 2, 3, 4},
};

TEST(ConvertDecodedPicture, SameBitsAsTheWholeFrameConverterForEveryCode) {
  for (const ImageColorConversion::detail::TColorKernel kernel :
       {ImageColorConversion::detail::TColorKernel::Scalar, ImageColorConversion::detail::GetColorKernel()}) {
    const auto choice = ImageColorConversion::TKernelChoice::Family(kernel);
    for (const TCase& c : kCases) {
      for (std::int32_t code = 1; code <= 6; ++code) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", siting " +
                     std::to_string(c.siting) + ", " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", code " + std::to_string(code) + ", " +
                     std::to_string(c.bytesPerPixel) + " bytes");
        const TPixelFormat format = FormatOf(code, c.siting);
        ASSERT_NE(format, 0);
        TReference ref(format, c.width, c.height, c.bytesPerPixel == 4 ? PF_RGB32 : PF_RGB24,
                       static_cast<std::uint32_t>(code * 100 + c.width), choice);
        const TPlane y(ref.yuv.pBuffer, ref.yuv.nAlignedWidth, c.width, c.height, c.padding);
        const TPlane cb(ref.yuv.pCb, ref.chromaWidth, ref.chromaColumns, ref.chromaRows, c.padding + 1);
        const TPlane cr(ref.yuv.pCr, ref.chromaWidth, ref.chromaColumns, ref.chromaRows, c.padding + 2);
        TDecodedPicture picture;
        picture.nWidth = c.width;
        picture.nHeight = c.height;
        picture.nChromaShiftX = c.siting == 1 ? 0 : 1;
        picture.nChromaShiftY = c.siting >= 5 ? 1 : 0;
        picture.pY = y.bytes.data();
        picture.pCb = cb.bytes.data();
        picture.pCr = cr.bytes.data();
        picture.nYStride = y.stride;
        picture.nCbStride = cb.stride;
        picture.nCrStride = cr.stride;
        picture.nMatrixRangeCode = code;
        picture.eSiting = SitingOf(c.siting);
        EXPECT_EQ(ImageColorConversion::DecodedPictureSitingCode(picture), c.siting);
        TOutput out(c.width, c.height, c.bytesPerPixel, c.padding);
        ASSERT_TRUE(
            ConvertDecodedPicture(picture, out.Last(), -out.stride, c.bytesPerPixel, c.height, choice));
        for (std::int32_t r = 0; r < c.height; ++r) {
          const std::uint8_t* mine = out.RowInMemory(r);
          const std::uint8_t* theirs = ref.rgb.pBuffer + static_cast<std::ptrdiff_t>(r) * ref.rgb.nStride;
          ASSERT_TRUE(std::equal(mine, mine + out.rowBytes, theirs)) << "row " << r << " in memory";
          for (std::int32_t x = out.rowBytes; x < out.stride; ++x) ASSERT_EQ(mine[x], kGuard) << "row " << r;
        }
      }
    }
  }
}

// NV12 (Cb, Cr pairs) and NV21 (Cr, Cb pairs) give the pixels of the same
// samples in two planes.
TEST(ConvertDecodedPicture, InterleavedChromaAsSeparatePlanes) {
  using ImageColorConversion::TChromaSiting;
  for (const TChromaPlanes order : {TChromaPlanes::Interleaved, TChromaPlanes::InterleavedCrFirst}) {
    for (const auto& [shiftX, siting] :
         {std::pair{1, TChromaSiting::CositedEven}, std::pair{1, TChromaSiting::Centred},
          std::pair{1, TChromaSiting::CositedOdd}, std::pair{0, TChromaSiting::CositedEven}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(order)) + ", shift " + std::to_string(shiftX) +
                   ", siting " + std::to_string(static_cast<int>(siting)));
      const std::int32_t width = 41, height = 15, shiftY = shiftX;
      const std::int32_t cw = shiftX ? (width + 1) / 2 : width, ch = shiftY ? (height + 1) / 2 : height;
      std::mt19937 random(7);
      std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), cb(cw * ch), cr(cw * ch);
      for (auto& v : y) v = static_cast<std::uint8_t>(random());
      for (auto& v : cb) v = static_cast<std::uint8_t>(random());
      for (auto& v : cr) v = static_cast<std::uint8_t>(random());
      const std::int32_t pairStride = 2 * cw + 6;
      std::vector<std::uint8_t> pairs(static_cast<std::size_t>(pairStride) * ch, kGuard);
      for (std::int32_t j = 0; j < ch; ++j)
        for (std::int32_t i = 0; i < cw; ++i) {
          const bool crFirst = order == TChromaPlanes::InterleavedCrFirst;
          pairs[j * pairStride + 2 * i] = crFirst ? cr[j * cw + i] : cb[j * cw + i];
          pairs[j * pairStride + 2 * i + 1] = crFirst ? cb[j * cw + i] : cr[j * cw + i];
        }
      TDecodedPicture separate;
      separate.nWidth = width;
      separate.nHeight = height;
      separate.nChromaShiftX = shiftX;
      separate.nChromaShiftY = shiftY;
      separate.pY = y.data();
      separate.nYStride = width;
      separate.pCb = cb.data();
      separate.pCr = cr.data();
      separate.nCbStride = separate.nCrStride = cw;
      separate.nMatrixRangeCode = 6;
      separate.eSiting = siting;
      TDecodedPicture interleaved = separate;
      interleaved.eChroma = order;
      interleaved.pCb = pairs.data();
      interleaved.pCr = nullptr;
      interleaved.nCbStride = pairStride;
      interleaved.nCrStride = 0;
      TOutput a(width, height, 3, 0), b(width, height, 3, 0);
      ASSERT_TRUE(ConvertDecodedPicture(separate, a.bytes.data(), a.stride, 3, height));
      ASSERT_TRUE(ConvertDecodedPicture(interleaved, b.bytes.data(), b.stride, 3, height));
      EXPECT_EQ(a.bytes, b.bytes);
    }
  }
}

// A slot with fewer rows than the picture: the top rows of the picture fill
// it, the rows beyond are neither read nor written.
TEST(ConvertDecodedPicture, OnlyTheRowsAskedFor) {
  TReference ref(FormatOf(3, 7), 30, 12, PF_RGB24, 11);
  ASSERT_EQ(ref.yuv.nAlignedWidth, 30);
  TDecodedPicture picture;
  picture.nWidth = 30;
  picture.nHeight = 12;
  picture.pY = ref.yuv.pBuffer;
  picture.pCb = ref.yuv.pCb;
  picture.pCr = ref.yuv.pCr;
  picture.nYStride = 30;
  picture.nCbStride = picture.nCrStride = 15;
  picture.nMatrixRangeCode = 3;
  picture.eSiting = ImageColorConversion::TChromaSiting::Centred;  // the reference's layout
  for (const std::int32_t rows : {0, 1, 5, 12, 40}) {
    SCOPED_TRACE(rows);
    const std::int32_t written = std::min(rows, 12);
    TOutput out(30, 12, 3, 2);
    ASSERT_TRUE(ConvertDecodedPicture(picture, out.Last(), -out.stride, 3, rows));
    for (std::int32_t r = 0; r < 12; ++r) {
      const std::uint8_t* mine = out.RowInMemory(r);
      const bool wanted = r >= 12 - written;  // bottom-up: the top rows are last in memory
      if (wanted) {
        const std::uint8_t* theirs = ref.rgb.pBuffer + static_cast<std::ptrdiff_t>(r) * ref.rgb.nStride;
        EXPECT_TRUE(std::equal(mine, mine + out.rowBytes, theirs)) << "row " << r;
      } else {
        EXPECT_TRUE(std::all_of(mine, mine + out.stride, [](std::uint8_t v) { return v == kGuard; }))
            << "row " << r;
      }
    }
  }
}

// Packed YUY2 rows at a stride of their own: a raw YUY2 frame's pixels
// (whose matrix-range code is the format's), and for every code the pixels
// of planar 4:2:2 of the same samples with both pixels of a pair taking
// them (centred), for both kernel families.
TEST(ConvertDecodedPicture, Yuy2RowsAsARawYuy2FrameAndAsCentredPlanes) {
  using ImageColorConversion::TChromaSiting;
  for (const ImageColorConversion::detail::TColorKernel kernel :
       {ImageColorConversion::detail::TColorKernel::Scalar, ImageColorConversion::detail::GetColorKernel()}) {
    const auto choice = ImageColorConversion::TKernelChoice::Family(kernel);
    for (const auto& [width, height, padding, bytesPerPixel] :
         {std::tuple{64, 8, 0, 4}, std::tuple{37, 5, 6, 3}, std::tuple{2050, 2, 10, 4}}) {
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", " + std::to_string(width) + "x" +
                   std::to_string(height) + ", " + std::to_string(bytesPerPixel) + " bytes");
      TYuvFrameBuffer raw;
      raw.ePixelFormat = PF_YUY2;
      raw.nWidth = width;
      raw.nHeight = height;
      raw.nWidthAlignment = 2;
      raw.nHeightAlignment = 1;
      ASSERT_TRUE(AllocYuvFrame(&raw));
      // The whole-frame converter reads its rows 2 x width bytes apart.
      ASSERT_GE(raw.nTotalSize, 2 * width * height);
      std::mt19937 random(static_cast<std::uint32_t>(width));
      for (std::int32_t i = 0; i < raw.nTotalSize; ++i) raw.pBuffer[i] = static_cast<std::uint8_t>(random());
      const TPlane packed(raw.pBuffer, 2 * width, 2 * width, height, padding);
      TDecodedPicture picture;
      picture.nWidth = width;
      picture.nHeight = height;
      picture.nChromaShiftY = 0;
      picture.eChroma = TChromaPlanes::PackedYuy2;
      picture.pY = packed.bytes.data();
      picture.nYStride = packed.stride;
      picture.nMatrixRangeCode = GetYuvMatrixRangeCode(PF_YUY2);
      ASSERT_TRUE(IsConvertibleDecodedPicture(picture));

      TFrameBuffer rgb;
      rgb.ePixelFormat = bytesPerPixel == 4 ? PF_RGB32 : PF_RGB24;
      rgb.nWidth = width;
      rgb.nHeight = height;
      rgb.nRowAlignment = 4;
      rgb.nHeightAlignment = 1;
      ASSERT_TRUE(AllocFrameBuffer(&rgb));
      ASSERT_TRUE(ConvertYuvToRgb(raw, rgb, choice));
      TOutput out(width, height, bytesPerPixel, padding);
      ASSERT_TRUE(ConvertDecodedPicture(picture, out.Last(), -out.stride, bytesPerPixel, height, choice));
      for (std::int32_t r = 0; r < height; ++r) {
        const std::uint8_t* mine = out.RowInMemory(r);
        const std::uint8_t* theirs = rgb.pBuffer + static_cast<std::ptrdiff_t>(r) * rgb.nStride;
        ASSERT_TRUE(std::equal(mine, mine + out.rowBytes, theirs)) << "row " << r << " in memory";
        for (std::int32_t x = out.rowBytes; x < out.stride; ++x) ASSERT_EQ(mine[x], kGuard) << "row " << r;
      }
      FreeFrameBuffer(&rgb);

      if (width % 2 == 0) {
        // The same samples in three planes.
        const std::int32_t columns = width / 2;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), cb(columns * height),
            cr(columns * height);
        for (std::int32_t r = 0; r < height; ++r)
          for (std::int32_t i = 0; i < columns; ++i) {
            const std::uint8_t* group = raw.pBuffer + r * 2 * width + 4 * i;
            y[r * width + 2 * i] = group[0];
            cb[r * columns + i] = group[1];
            y[r * width + 2 * i + 1] = group[2];
            cr[r * columns + i] = group[3];
          }
        TDecodedPicture planes;
        planes.nWidth = width;
        planes.nHeight = height;
        planes.nChromaShiftY = 0;
        planes.pY = y.data();
        planes.pCb = cb.data();
        planes.pCr = cr.data();
        planes.nYStride = width;
        planes.nCbStride = planes.nCrStride = columns;
        planes.eSiting = TChromaSiting::Centred;
        for (std::int32_t code = 1; code <= 6; ++code) {
          SCOPED_TRACE(code);
          picture.nMatrixRangeCode = planes.nMatrixRangeCode = code;
          TOutput a(width, height, bytesPerPixel, 0), b(width, height, bytesPerPixel, 0);
          ASSERT_TRUE(
              ConvertDecodedPicture(picture, a.bytes.data(), a.stride, bytesPerPixel, height, choice));
          ASSERT_TRUE(ConvertDecodedPicture(planes, b.bytes.data(), b.stride, bytesPerPixel, height, choice));
          EXPECT_EQ(a.bytes, b.bytes);
        }
      }
      FreeYuvFrame(&raw);
    }
  }
}

TEST(ConvertDecodedPicture, RefusesWhatItCannotConvertAndWritesNothing) {
  std::vector<std::uint8_t> plane(64 * 64, 128);
  TDecodedPicture good;
  good.nWidth = 16;
  good.nHeight = 8;
  good.pY = good.pCb = good.pCr = plane.data();
  good.nYStride = 16;
  good.nCbStride = good.nCrStride = 8;
  good.nMatrixRangeCode = 3;
  ASSERT_TRUE(IsConvertibleDecodedPicture(good));
  struct TBad {
    const char* what;
    void (*spoil)(TDecodedPicture&);
  } bad[] = {
      {"code 0", [](TDecodedPicture& p) { p.nMatrixRangeCode = 0; }},
      {"code 7", [](TDecodedPicture& p) { p.nMatrixRangeCode = 7; }},
      {"no width", [](TDecodedPicture& p) { p.nWidth = 0; }},
      {"no height", [](TDecodedPicture& p) { p.nHeight = -2; }},
      {"no luma", [](TDecodedPicture& p) { p.pY = nullptr; }},
      {"no Cr plane", [](TDecodedPicture& p) { p.pCr = nullptr; }},
      {"luma rows too short", [](TDecodedPicture& p) { p.nYStride = 15; }},
      {"chroma rows too short", [](TDecodedPicture& p) { p.nCrStride = 7; }},
      {"4:4:4 chroma rows of 4:2:0", [](TDecodedPicture& p) { p.nChromaShiftX = 0; }},
      {"a shift of 2", [](TDecodedPicture& p) { p.nChromaShiftX = 2; }},
      {"pairs rows too short",
       [](TDecodedPicture& p) {
         p.eChroma = TChromaPlanes::Interleaved;
         p.nCbStride = 15;
       }},
      {"an unknown chroma order", [](TDecodedPicture& p) { p.eChroma = static_cast<TChromaPlanes>(4); }},
      {"YUY2 rows too short",
       [](TDecodedPicture& p) {
         p.eChroma = TChromaPlanes::PackedYuy2;
         p.nChromaShiftY = 0;
         p.nYStride = 31;
       }},
      {"YUY2 of 4:2:0 rows", [](TDecodedPicture& p) { p.eChroma = TChromaPlanes::PackedYuy2; }},
      {"an unknown siting",
       [](TDecodedPicture& p) { p.eSiting = static_cast<ImageColorConversion::TChromaSiting>(3); }},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.what);
    TDecodedPicture p = good;
    b.spoil(p);
    EXPECT_FALSE(IsConvertibleDecodedPicture(p));
    std::vector<std::uint8_t> out(16 * 4 * 8, kGuard);
    EXPECT_FALSE(ConvertDecodedPicture(p, out.data(), 16 * 4, 4, 8));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == kGuard; }));
  }
  std::vector<std::uint8_t> out(16 * 4 * 8, kGuard);
  EXPECT_FALSE(ConvertDecodedPicture(good, out.data(), 16 * 4, 2, 8));   // pixel size
  EXPECT_FALSE(ConvertDecodedPicture(good, out.data(), 16 * 3, 4, 8));   // stride shorter than a row
  EXPECT_FALSE(ConvertDecodedPicture(good, nullptr, 16 * 4, 4, 8));      // no output
  EXPECT_FALSE(ConvertDecodedPicture(good, out.data(), 16 * 4, 4, -1));  // rows
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == kGuard; }));
}

}  // namespace
