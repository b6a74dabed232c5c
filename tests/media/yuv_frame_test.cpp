/*
 * Unit tests for YUV frame records and raw YUV files. The allocation and layout tests check how a
 * pixel format code and the two alignments become aligned sizes, plane sizes, plane pointers and
 * sampling fields, and that refused requests leave the record unchanged. The property tests check
 * the lookup functions for each format code. The file tests check that reads and writes convert
 * between a file's unpadded rows and the frame's padded rows. Records filled by AllocYuvFrame are
 * released with FreeYuvFrame, while blocks from LoadRawYuvFile are released with std::free on the
 * luma pointer. Tests that check user messages install a recording sink for their scope.
 */
#include "media/yuv_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/file_types.h"
#include "platform/message_sink.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;

namespace {

// Casts a raw integer to the pixel format type, so tables can list numeric codes, including codes
// outside the accepted ones, without naming each enumerator.
TPixelFormat Pf(std::int32_t v) { return static_cast<TPixelFormat>(v); }

// Sets only the format, the size and the two alignments. Every other field keeps whatever the
// record's own declaration gives it, and the alignments default to 2 by 2.
TYuvFrameBuffer MakeYuv(std::int32_t pf, std::int32_t width, std::int32_t height, std::int32_t widthAlign = 2,
                        std::int32_t heightAlign = 2) {
  TYuvFrameBuffer f;
  f.ePixelFormat = Pf(pf);
  f.nWidth = width;
  f.nHeight = height;
  f.nWidthAlignment = widthAlign;
  f.nHeightAlignment = heightAlign;
  return f;
}

// Compares every field, plane pointers included, so a refused call that rewrites even one sampling
// field or pointer fails the test. It compares pointers, not the bytes they point to.
void ExpectSameYuv(const TYuvFrameBuffer& a, const TYuvFrameBuffer& b) {
  EXPECT_EQ(a.ePixelFormat, b.ePixelFormat);
  EXPECT_EQ(a.nWidth, b.nWidth);
  EXPECT_EQ(a.nHeight, b.nHeight);
  EXPECT_EQ(a.nAlignedWidth, b.nAlignedWidth);
  EXPECT_EQ(a.nAlignedHeight, b.nAlignedHeight);
  EXPECT_EQ(a.nTotalSize, b.nTotalSize);
  EXPECT_EQ(a.nYSize, b.nYSize);
  EXPECT_EQ(a.nCbSize, b.nCbSize);
  EXPECT_EQ(a.nCrSize, b.nCrSize);
  EXPECT_EQ(a.nPlane4Size, b.nPlane4Size);
  EXPECT_EQ(a.nWidthAlignment, b.nWidthAlignment);
  EXPECT_EQ(a.nHeightAlignment, b.nHeightAlignment);
  EXPECT_EQ(a.bFlag1, b.bFlag1);
  EXPECT_EQ(a.bFlag2, b.bFlag2);
  EXPECT_EQ(a.nPlaneCount, b.nPlaneCount);
  EXPECT_EQ(a.nChromaDivisor, b.nChromaDivisor);
  EXPECT_EQ(a.nBitsPerPixel, b.nBitsPerPixel);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.nBitsPerSample[i], b.nBitsPerSample[i]);
  EXPECT_EQ(a.nPlane4Flag, b.nPlane4Flag);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.nReserved[i], b.nReserved[i]);
  EXPECT_EQ(a.pBuffer, b.pBuffer);
  EXPECT_EQ(a.pCb, b.pCb);
  EXPECT_EQ(a.pCr, b.pCr);
  EXPECT_EQ(a.pPlane4, b.pPlane4);
}

// Byte i is seed + 7i, truncated to 8 bits. Because 7 is odd, any 256 consecutive bytes are all
// different, so a byte copied from the wrong offset shows up as a mismatch instead of matching by
// chance.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

}  // namespace

TEST(YuvFrameAlloc, Odd420FrameIsPaddedToTheAlignments) {
  // Both sides are odd, so both are padded. 101 x 51 aligned to 2 becomes 102 x 52, and Y is 102 *
  // 52 = 5304. With a divisor of 4 each chroma plane is 5304 / 4 = 1326, and the total is 5304 + 2
  // * 1326 = 7956.
  TYuvFrameBuffer f = MakeYuv(PF_YCBCR_FIRST + 14, 101, 51);
  // Set beforehand so the test can show that allocation resets this flag to 0.
  f.bFlag2 = 1;
  ASSERT_TRUE(AllocYuvFrame(&f));
  EXPECT_EQ(f.nAlignedWidth, 102);
  EXPECT_EQ(f.nAlignedHeight, 52);
  EXPECT_EQ(f.nYSize, 5304);
  EXPECT_EQ(f.nCbSize, 1326);
  EXPECT_EQ(f.nCrSize, 1326);
  EXPECT_EQ(f.nTotalSize, 7956);
  EXPECT_EQ(f.nBitsPerPixel, 12);
  EXPECT_EQ(f.nChromaDivisor, 4);
  EXPECT_EQ(f.nPlaneCount, 3);
  EXPECT_EQ(f.nPlane4Size, 0);
  EXPECT_EQ(f.bFlag2, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.nBitsPerSample[i], 8);
  ASSERT_NE(f.pBuffer, nullptr);
  EXPECT_EQ(f.pCb, f.pBuffer + 5304);
  EXPECT_EQ(f.pCr, f.pCb + 1326);
  EXPECT_EQ(f.pPlane4, nullptr);
  // Writing every byte of the reported total shows the block really holds nTotalSize bytes.
  std::memset(f.pBuffer, 0, static_cast<std::size_t>(f.nTotalSize));
  FreeYuvFrame(&f);
}

TEST(YuvFrameAlloc, Yuy2IsOnePlaneWithBothChromaPointersAtTheBuffer) {
  // Packed 4:2:2 at 4 x 2 stores two bytes per pixel, so 4 * 2 * 2 = 16 bytes in one plane. After
  // allocation both chroma pointers equal the buffer.
  TYuvFrameBuffer f = MakeYuv(PF_YUY2, 4, 2, 4, 2);
  ASSERT_TRUE(AllocYuvFrame(&f));
  EXPECT_EQ(f.nTotalSize, 16);
  EXPECT_EQ(f.nPlaneCount, 1);
  EXPECT_EQ(f.nChromaDivisor, 2);
  EXPECT_EQ(f.nBitsPerPixel, 16);
  EXPECT_EQ(f.pCb, f.pBuffer);
  EXPECT_EQ(f.pCr, f.pBuffer);
  std::memset(f.pBuffer, 0, 16);
  FreeYuvFrame(&f);
}

// The table pins the chroma divisor and plane count of each accepted code. The size expectations
// then follow from the divisor d alone: bits per pixel 8 + 16 / d, Cb is 24 / d bytes, and the
// total is 24 + 2 * (24 / d).
TEST(YuvFrameAlloc, EveryAcceptedFormatHasItsSampling) {
  // 6 x 4 pixels, nothing to pad: Y is 24 bytes.
  const struct {
    std::int32_t pf, divisor, planes;
  } cases[] = {
      {42, 1, 3}, {43, 2, 3}, {44, 4, 3}, {48, 1, 3}, {49, 2, 3}, {50, 4, 3}, {51, 1, 3},
      {53, 1, 3}, {54, 2, 3}, {62, 2, 3}, {63, 4, 3}, {71, 4, 3}, {72, 1, 3}, {74, 1, 3},
      {75, 2, 3}, {83, 2, 3}, {84, 4, 3}, {92, 4, 3}, {94, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel format " << c.pf);
    TYuvFrameBuffer f = MakeYuv(c.pf, 6, 4);
    ASSERT_TRUE(AllocYuvFrame(&f));
    EXPECT_EQ(f.nChromaDivisor, c.divisor);
    EXPECT_EQ(f.nPlaneCount, c.planes);
    // For example, d = 2 gives 8 + 8 = 16 bits per pixel and a total of 24 + 2 * 12 = 48 bytes.
    EXPECT_EQ(f.nBitsPerPixel, 16 / c.divisor + 8);
    EXPECT_EQ(f.nCbSize, 24 / c.divisor);
    EXPECT_EQ(f.nTotalSize, 24 + 2 * (24 / c.divisor));
    // The standalone divisor lookup must agree with what allocation stores in the record.
    EXPECT_EQ(GetYuvChromaDivisor(Pf(c.pf)), c.divisor);
    std::memset(f.pBuffer, 0, static_cast<std::size_t>(f.nTotalSize));
    FreeYuvFrame(&f);
  }
}

TEST(YuvFrameAlloc, LayoutsAgreeWithTheirFileFormats) {
  // A pixel format code is its file format code minus 2, so each file format is checked against
  // the layout of its pixel format.
  for (std::int32_t ff = FF_YCBCR_FIRST; ff <= FF_YCBCR_LAST; ++ff) {
    SCOPED_TRACE(testing::Message() << "file format " << ff);
    TYuvFrameBuffer f = MakeYuv(ff - 2, 8, 8);
    ASSERT_TRUE(LayoutYuvFrame(&f));
    const std::int32_t divisor = GetYuvChromaDivisor(f.ePixelFormat);
    EXPECT_EQ(16 / divisor + 8, GetYuvBitsPerPixel(ff));
    // An 8 x 8 frame has 64 pixels, so the layout's total in bits must equal 64 times the file
    // format's bits per pixel.
    EXPECT_EQ(f.nTotalSize * 8, 64 * GetYuvBitsPerPixel(ff));
  }
}

// Covers codes the layout does not accept, a zero width, a negative height, and alignments of 0, 3
// and -2. Both entry points must return false without touching the record.
TEST(YuvFrameAlloc, RefusedRequestsChangeNothing) {
  const struct {
    std::int32_t pf, width, height, widthAlign, heightAlign;
  } cases[] = {
      {45, 8, 8, 2, 2}, {46, 8, 8, 2, 2},  {47, 8, 8, 2, 2}, {93, 8, 8, 2, 2}, {41, 8, 8, 2, 2},
      {95, 8, 8, 2, 2}, {107, 8, 8, 2, 2}, {40, 8, 8, 2, 2}, {0, 8, 8, 2, 2},  {27, 8, 8, 2, 2},
      {63, 0, 8, 2, 2}, {63, 8, -1, 2, 2}, {63, 8, 8, 0, 2}, {63, 8, 8, 2, 3}, {63, 8, 8, -2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pf " << c.pf << " " << c.width << "x" << c.height << " align "
                                    << c.widthAlign << "/" << c.heightAlign);
    TYuvFrameBuffer f = MakeYuv(c.pf, c.width, c.height, c.widthAlign, c.heightAlign);
    // A nonzero reserved value catches a refused call that clears the record instead of leaving it
    // alone.
    f.nReserved[2] = 55;
    // The snapshot is compared field by field after each call.
    const TYuvFrameBuffer before = f;
    EXPECT_FALSE(AllocYuvFrame(&f));
    ExpectSameYuv(f, before);
    EXPECT_FALSE(LayoutYuvFrame(&f));
    ExpectSameYuv(f, before);
  }
  // A null record is refused by both entry points.
  EXPECT_FALSE(AllocYuvFrame(nullptr));
  EXPECT_FALSE(LayoutYuvFrame(nullptr));
}

TEST(YuvFrameAlloc, SizesThatOverflowOrExceedTheCapAreRefused) {
  // A valid 16 x 16 4:2:0 frame of 256 + 64 + 64 = 384 bytes is held while each oversized request
  // is tried against the same record.
  TYuvFrameBuffer f = MakeYuv(PF_YUV420_601, 16, 16);
  ASSERT_TRUE(AllocYuvFrame(&f));
  // A fill pattern, checked later, shows that no refused request freed or reused the block.
  std::memset(f.pBuffer, 0x3C, static_cast<std::size_t>(f.nTotalSize));
  const TYuvFrameBuffer before = f;

  const struct {
    std::int32_t pf, width, height, widthAlign, heightAlign;
  } cases[] = {
      {PF_YUV444_601, 65535, 65535, 2, 2},  // 12.9 GB
      {PF_YUY2, 0x7FFFFFFF, 0x7FFFFFFF, 4, 2},
      {PF_YUV420_601, 0x7FFFFFFF, 1, 16, 2},          // the aligned width leaves 32 bits
      {PF_YUV420_601, 1, 0x7FFFFFF0, 2, 16},          // so does the aligned height
      {PF_YUV444_601, 32768, 16384, 1, 1},            // 1.5 GiB
      {PF_YUV420_601, 8, 8, 1 << 30, 2},              // a huge alignment
      {PF_YUV444_601, 0x5E000008, 0x7A000001, 1, 1},  // the three planes' sum passes 2^63
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pf " << c.pf << " " << c.width << "x" << c.height);
    f.ePixelFormat = Pf(c.pf);
    f.nWidth = c.width;
    f.nHeight = c.height;
    f.nWidthAlignment = c.widthAlign;
    f.nHeightAlignment = c.heightAlign;
    EXPECT_FALSE(LayoutYuvFrame(&f));
    EXPECT_FALSE(AllocYuvFrame(&f));
    // A refused request must keep the old buffer, size and plane pointers, so the record still
    // describes memory it owns.
    EXPECT_EQ(f.pBuffer, before.pBuffer);
    EXPECT_EQ(f.nTotalSize, before.nTotalSize);
    EXPECT_EQ(f.pCb, before.pCb);
    EXPECT_EQ(f.pCr, before.pCr);
  }
  // The last byte still holds the fill, so the old block was neither freed nor rewritten.
  EXPECT_EQ(f.pBuffer[before.nTotalSize - 1], 0x3C);
  FreeYuvFrame(&f);

  // Just under the cap the layout stands: 16384 x 16384 at 4:2:0 is 384 MiB.
  TYuvFrameBuffer big = MakeYuv(PF_YUV420_601, 16384, 16384);
  ASSERT_TRUE(LayoutYuvFrame(&big));
  // 16384 * 16384 is 268,435,456 luma bytes, and adding half that again for the chroma gives
  // 402,653,184 bytes, or 384 MiB. So the size cap lies above this and below the 1.5 GiB case that
  // was refused.
  EXPECT_EQ(big.nTotalSize, 16384 * 16384 / 2 * 3);
}

TEST(YuvFrameAlloc, SameSizeKeepsTheBufferOtherSizesReplaceIt) {
  TYuvFrameBuffer f = MakeYuv(PF_YUV420_601, 8, 8);
  ASSERT_TRUE(AllocYuvFrame(&f));
  // Kept so the test can show that an allocation of equal total size reuses the same block.
  std::uint8_t* const first = f.pBuffer;
  const auto pattern = Pattern(static_cast<std::size_t>(f.nTotalSize), 1);
  std::memcpy(f.pBuffer, pattern.data(), pattern.size());

  // Same total size again (4:2:0 8x8 = 96 bytes = 4:2:2 8x6).
  ASSERT_TRUE(AllocYuvFrame(&f));
  // 4:2:2 at 8 x 6 is 48 + 24 + 24 = 96 bytes, the same total as 4:2:0 at 8 x 8, so the block and
  // its contents must survive the change of format.
  f.ePixelFormat = PF_YUV422_601;
  f.nHeight = 6;
  ASSERT_TRUE(AllocYuvFrame(&f));
  EXPECT_EQ(f.pBuffer, first);
  EXPECT_EQ(f.nTotalSize, 96);
  EXPECT_EQ(f.nChromaDivisor, 2);
  // Cb now starts after 8 * 6 = 48 luma bytes, not after the 64 of the old layout.
  EXPECT_EQ(f.pCb, f.pBuffer + 48);
  EXPECT_EQ(std::memcmp(f.pBuffer, pattern.data(), pattern.size()), 0);

  // 4:2:2 at 8 x 40 is 320 + 160 + 160 = 640 bytes, more than the old 96, so a larger block must
  // be in place. The memset below touches all 640 bytes.
  f.nHeight = 40;  // grows: the whole new frame must be writable
  ASSERT_TRUE(AllocYuvFrame(&f));
  EXPECT_EQ(f.nTotalSize, 8 * 40 * 2);
  EXPECT_EQ(f.pCr, f.pCb + 160);
  std::memset(f.pBuffer, 0, static_cast<std::size_t>(f.nTotalSize));
  FreeYuvFrame(&f);
}

TEST(YuvFrameLayout, CallerBufferIsLaidOutWithoutDivisorOrDepth) {
  std::vector<std::uint8_t> slot(200);
  // At 6 x 4 aligned to 2, Y is 24 bytes and each 4:2:0 chroma plane is 6, giving a total of 36
  // with Cb at 24 and Cr at 30.
  TYuvFrameBuffer planar = MakeYuv(PF_YUV420_709 + 17, 6, 4);  // 64, a 4:2:0 layout
  planar.pBuffer = slot.data();
  planar.bFlag2 = 1;
  // Layout only computes sizes and plane pointers over the caller's buffer. The test expects it to
  // keep the buffer, reset bFlag2, and leave the divisor and bits per pixel at 0.
  ASSERT_TRUE(LayoutYuvFrame(&planar));
  EXPECT_EQ(planar.pBuffer, slot.data());
  EXPECT_EQ(planar.nTotalSize, 36);
  EXPECT_EQ(planar.pCb, slot.data() + 24);
  EXPECT_EQ(planar.pCr, slot.data() + 30);
  EXPECT_EQ(planar.nPlaneCount, 3);
  EXPECT_EQ(planar.nBitsPerSample[2], 8);
  EXPECT_EQ(planar.bFlag2, 0);
  EXPECT_EQ(planar.nChromaDivisor, 0);
  EXPECT_EQ(planar.nBitsPerPixel, 0);

  // Width 6 aligned to 4 becomes 8, so the packed plane is 8 * 4 * 2 = 64 bytes. Unlike
  // allocation, layout leaves both chroma pointers null for a packed format.
  TYuvFrameBuffer packed = MakeYuv(PF_YUY2, 6, 4, 4, 2);
  packed.pBuffer = slot.data();
  ASSERT_TRUE(LayoutYuvFrame(&packed));
  EXPECT_EQ(packed.nTotalSize, 64);
  EXPECT_EQ(packed.nPlaneCount, 1);
  EXPECT_EQ(packed.pCb, nullptr);
  EXPECT_EQ(packed.pCr, nullptr);

  // Without a buffer the layout still reports 3 * 24 = 72 bytes, but it sets no plane pointers.
  TYuvFrameBuffer noBuffer = MakeYuv(PF_YUV444_601, 6, 4);
  ASSERT_TRUE(LayoutYuvFrame(&noBuffer));
  EXPECT_EQ(noBuffer.nTotalSize, 72);
  EXPECT_EQ(noBuffer.pCb, nullptr);
}

TEST(YuvFrameFree, ClearsTheWholeRecord) {
  TYuvFrameBuffer f = MakeYuv(PF_YUV444_601, 10, 10);
  // Fields set before allocation must also be cleared by the free.
  f.bFlag1 = 1;
  f.nReserved[4] = 8;
  ASSERT_TRUE(AllocYuvFrame(&f));
  FreeYuvFrame(&f);
  // After a free the whole record equals a value-initialized one, so a later allocation starts
  // from an empty record.
  ExpectSameYuv(f, TYuvFrameBuffer{});
  // A second free on the cleared record, and a free of null, must both be harmless.
  FreeYuvFrame(&f);
  FreeYuvFrame(nullptr);
}

// Each row fixes the six property codes for one format code. Codes outside the accepted range,
// such as 0, 40, 108 and -5, give standard 1 and 0 for every other property.
TEST(YuvPixelFormatProperties, CodesByFormat) {
  const struct {
    std::int32_t pf, standard, range, matrix, subsampling, sampling, siting;
  } cases[] = {
      {0, 1, 0, 0, 0, 0, 0},   {40, 1, 0, 0, 0, 0, 0},  {41, 1, 1, 0, 0, 1, 1},
      {42, 2, 1, 0, 0, 2, 1},  {43, 2, 1, 0, 0, 3, 1},  {44, 2, 1, 0, 0, 4, 1},
      {45, 3, 1, 0, 0, 2, 1},  {46, 3, 1, 0, 0, 3, 1},  {47, 3, 1, 0, 0, 4, 1},
      {48, 2, 1, 0, 0, 2, 1},  {50, 2, 1, 0, 0, 4, 1},  {51, 2, 2, 1, 1, 2, 2},  // 601 4:4:4 0-255
      {58, 2, 3, 2, 3, 3, 4},  // 601 4:2:2 cosited odd 16-255
      {62, 2, 4, 3, 4, 3, 5},  // 601 4:2:2 centred 16-235/240
      {65, 2, 4, 3, 5, 4, 3},  // 601 4:2:0 cosited even 16-235/240
      {71, 2, 4, 3, 7, 4, 5},  // 601 4:2:0 centred 16-235/240
      {72, 3, 2, 4, 1, 2, 2},  // 709 4:4:4 0-255
      {76, 3, 3, 5, 2, 3, 3},  // 709 4:2:2 cosited even 16-255
      {92, 3, 4, 6, 7, 4, 5},  // 709 4:2:0 centred 16-235/240
      {93, 1, 1, 0, 0, 2, 1},  {94, 1, 1, 3, 0, 3, 1},  {95, 1, 1, 0, 2, 3, 1},
      {96, 1, 1, 0, 0, 4, 1},  {101, 1, 1, 0, 0, 4, 1}, {102, 1, 1, 0, 0, 0, 1},
      {105, 1, 1, 0, 0, 0, 1}, {107, 1, 1, 0, 0, 0, 1}, {108, 1, 0, 0, 0, 0, 0},
      {-5, 1, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel format " << c.pf);
    const TPixelFormat pf = Pf(c.pf);
    EXPECT_EQ(GetYuvColorStandard(pf), c.standard);
    EXPECT_EQ(GetYuvRangeCode(pf), c.range);
    EXPECT_EQ(GetYuvMatrixRangeCode(pf), c.matrix);
    EXPECT_EQ(GetYuvSubsamplingSiting(pf), c.subsampling);
    EXPECT_EQ(GetYuvSamplingCode(pf), c.sampling);
    EXPECT_EQ(GetYuvSitingCode(pf), c.siting);
  }
}

TEST(YuvPixelFormatProperties, LayoutCodesAgreeWithEachOther) {
  // Checks rules that tie the property functions together across the whole YCbCr range, so a table
  // edit that breaks one relation fails here.
  for (std::int32_t v = PF_YCBCR_FIRST; v <= PF_YCBCR_LAST; ++v) {
    SCOPED_TRACE(testing::Message() << "pixel format " << v);
    const TPixelFormat pf = Pf(v);
    const std::int32_t sampling = GetYuvSamplingCode(pf);
    const std::int32_t divisor = GetYuvChromaDivisor(pf);
    // Sampling code 2 gives divisor 1, code 3 gives 2, and any other gives 4.
    EXPECT_EQ(divisor, sampling == 2 ? 1 : sampling == 3 ? 2 : 4);
    // Codes up to 71 report standard 2, and those above report standard 3.
    EXPECT_EQ(GetYuvColorStandard(pf), v <= 71 ? 2 : 3);
    // Matrix code = standard block of three + range.
    EXPECT_EQ(GetYuvMatrixRangeCode(pf), 3 * (GetYuvColorStandard(pf) - 2) + GetYuvRangeCode(pf) - 1);
    // The siting of 4:4:4 is "all sites"; the others repeat the combined code's siting.
    const std::int32_t combined = GetYuvSubsamplingSiting(pf);
    // For example, code 58 has combined code 3, giving 3 + 1 % 3 = 4, and code 71 has combined
    // code 7, giving 3 + 5 % 3 = 5.
    EXPECT_EQ(GetYuvSitingCode(pf), combined == 1 ? 2 : 3 + (combined - 2) % 3);
  }
}

TEST(RawYuvFile, WrittenFrameReadsBackByteForByte) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "clip.yuv";
  // Format PF_YCBCR_FIRST + 14 at 10 x 6 needs no padding, so the file frame equals the 60 + 15 +
  // 15 = 90-byte frame.
  TYuvFrameBuffer out = MakeYuv(PF_YCBCR_FIRST + 14, 10, 6);
  ASSERT_TRUE(AllocYuvFrame(&out));
  const auto pattern = Pattern(static_cast<std::size_t>(out.nTotalSize), 3);
  std::memcpy(out.pBuffer, pattern.data(), pattern.size());

  // A longer file already there is truncated to the frame.
  tovrin_test::WriteAll(path, std::vector<std::uint8_t>(1000, 0xFF));
  // Writing over a 1000-byte file must truncate it, so reading the file back gives exactly the 90
  // written bytes.
  ASSERT_TRUE(WriteYuvFrameFile(path, &out));
  EXPECT_EQ(tovrin_test::ReadAll(path), pattern);

  TYuvFrameBuffer in = MakeYuv(PF_YCBCR_FIRST + 14, 10, 6);
  ASSERT_TRUE(AllocYuvFrame(&in));
  ASSERT_TRUE(ReadYuvFrameFile(path, &in));
  EXPECT_EQ(std::memcmp(in.pBuffer, pattern.data(), pattern.size()), 0);
  FreeYuvFrame(&in);
  FreeYuvFrame(&out);
}

TEST(RawYuvFile, ReadTakesTheFirstFrameOfALongerFile) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "two.yuv";
  TYuvFrameBuffer f = MakeYuv(PF_YUV422_601, 4, 4);
  ASSERT_TRUE(AllocYuvFrame(&f));
  // The file holds two 32-byte 4:2:2 4 x 4 frames. The read must fill the frame from the first 32
  // bytes only and still succeed.
  const auto bytes = Pattern(2 * static_cast<std::size_t>(f.nTotalSize), 9);
  tovrin_test::WriteAll(path, bytes);
  ASSERT_TRUE(ReadYuvFrameFile(path, &f));
  EXPECT_EQ(std::memcmp(f.pBuffer, bytes.data(), static_cast<std::size_t>(f.nTotalSize)), 0);
  FreeYuvFrame(&f);
}

TEST(RawYuvFile, ShortFileFillsTheFrontAndLeavesTheRest) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "half.yuv";
  TYuvFrameBuffer f = MakeYuv(PF_YUV420_601, 8, 8);
  ASSERT_TRUE(AllocYuvFrame(&f));
  const std::size_t total = static_cast<std::size_t>(f.nTotalSize);
  // Filled with 0xAB so the bytes a short read never reaches can be told apart.
  std::memset(f.pBuffer, 0xAB, total);
  const auto half = Pattern(total / 2, 5);
  tovrin_test::WriteAll(path, half);

  // A 48-byte file for a 96-byte frame still counts as a success. Only the first 48 bytes change.
  ASSERT_TRUE(ReadYuvFrameFile(path, &f));
  EXPECT_EQ(std::memcmp(f.pBuffer, half.data(), half.size()), 0);
  for (std::size_t i = half.size(); i < total; ++i) ASSERT_EQ(f.pBuffer[i], 0xAB) << "byte " << i;

  tovrin_test::WriteAll(path, std::vector<std::uint8_t>{});
  // An empty file also counts as a successful read and changes nothing, so the first byte keeps
  // the earlier read's value.
  EXPECT_TRUE(ReadYuvFrameFile(path, &f));
  EXPECT_EQ(f.pBuffer[0], half[0]);
  FreeYuvFrame(&f);
}

TEST(RawYuvFile, FrameFileFailuresAreReportedQuietly) {
  // The recording sink, installed for this scope, collects every message, so the test can show
  // that these failures stay silent.
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scoped(&sink);
  tovrin_test::TTempDir dir;
  TYuvFrameBuffer f = MakeYuv(PF_YUV444_601, 4, 4);
  ASSERT_TRUE(AllocYuvFrame(&f));

  EXPECT_FALSE(ReadYuvFrameFile(dir / "missing.yuv", &f));
  // Opening a directory may succeed, but reading from it fails, and that failure must also return
  // false.
  EXPECT_FALSE(ReadYuvFrameFile(dir.Path(), &f));  // a folder: the read itself fails
  EXPECT_FALSE(WriteYuvFrameFile(dir / "no-such-folder" / "out.yuv", &f));
  EXPECT_FALSE(WriteYuvFrameFile(dir.Path(), &f));

  // A record with no layout has no buffer or size, so both read and write refuse it. The write
  // must not even create the file.
  TYuvFrameBuffer empty;  // never laid out
  tovrin_test::WriteAll(dir / "some.yuv", std::vector<std::uint8_t>(48, 1));
  EXPECT_FALSE(ReadYuvFrameFile(dir / "some.yuv", &empty));
  EXPECT_FALSE(WriteYuvFrameFile(dir / "out.yuv", &empty));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.yuv"));
  EXPECT_FALSE(ReadYuvFrameFile(dir / "some.yuv", nullptr));
  EXPECT_FALSE(WriteYuvFrameFile(dir / "out.yuv", nullptr));

  // None of the failures above may reach the user.
  EXPECT_TRUE(sink.Texts().empty());
  FreeYuvFrame(&f);
}

// One plane of a frame as the test lays it out: the picture's rows as the
// file holds them and where the padded frame keeps them.
struct TTestPlane {
  std::size_t offset;  // of the plane in the frame
  int columns, rows;   // bytes of a row and rows, in the file
  // Bytes in a row of the padded frame, and rows of the plane in the padded frame.
  int stride, frameRows;
  // 1 for a planar plane. For YUY2 it is 4, so the padding repeats the last whole pixel pair
  // rather than a single byte.
  int sample;  // bytes the padding of a row repeats
};

// Derives each plane's geometry from the record, without the library's own layout code, so the
// test checks the library against independent arithmetic.
std::vector<TTestPlane> TestPlanes(const TYuvFrameBuffer& f) {
  const int w = f.nWidth, h = f.nHeight, aw = f.nAlignedWidth, ah = f.nAlignedHeight;
  // A YUY2 file row holds whole pixel pairs of 4 bytes each. Width 9 gives 4 * 5 = 20 bytes per
  // file row, and an aligned width of 12 gives a frame stride of 24.
  if (f.ePixelFormat == PF_YUY2) return {{0, 4 * ((w + 1) / 2), h, 2 * aw, ah, 4}};
  const int sampling = GetYuvSamplingCode(f.ePixelFormat);  // 2 4:4:4, 3 4:2:2, 4 4:2:0
  // Horizontally subsampled chroma rounds the width up, so width 9 gives 5 chroma columns.
  const int columns = sampling == 2 ? w : (w + 1) / 2;
  // Only 4:2:0 halves the rows, again rounded up, so height 5 gives 3 chroma rows.
  const int rows = sampling == 4 ? (h + 1) / 2 : h;
  // Frame chroma rows are half the aligned width. For 9 x 5 aligned to 2 that is 10 / 2 = 5, so Cb
  // starts at 10 * 6 = 60 and Cr at 60 + 5 * 3 = 75.
  const int stride = sampling == 2 ? aw : aw / 2;
  const int frameRows = sampling == 4 ? ah / 2 : ah;
  const auto y = static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah);
  const auto chroma = static_cast<std::size_t>(stride) * static_cast<std::size_t>(frameRows);
  return {{0, w, h, aw, ah, 1},
          {y, columns, rows, stride, frameRows, 1},
          {y + chroma, columns, rows, stride, frameRows, 1}};
}

// Raw YUV files hold the picture's rows without the frame's padding (a
// 9 x 5 4:2:0 frame is 45 + 15 + 15 bytes, as other tools write it); a
// YUY2 row holds whole pixel pairs, so an odd width takes its last pair
// whole. Over odd and even sizes and the alignments the program lays frames
// out with (the reader's, the savers' and the preview's, the frame
// queue's): the file frame's size; every sample of a file read lands at its
// place in the padded frame, whose padding repeats the last sample of its
// row and the last row of its plane; spreading a file frame in place gives
// the same frame; and packing or writing it gives the file back byte for
// byte.
TEST(RawYuvFile, FileRowsMapToThePaddedFrameAndBackForEveryLayoutAndSize) {
  tovrin_test::TTempDir dir;
  // p420 and p444 are built from their layout and range constants, so the table follows those
  // constants.
  const std::int32_t p420 = PF_YCBCR_FIRST + 3 * YUV_LAYOUT_420_CENTRED + YUV_RANGE_16_235_240;
  const std::int32_t p422 = PF_YCBCR_FIRST + 21 + 3 * YUV_LAYOUT_422_COSITED_EVEN;  // BT.709
  const std::int32_t p444 = PF_YCBCR_FIRST + 3 * YUV_LAYOUT_444 + YUV_RANGE_16_255;
  struct {
    std::int32_t pf;
    std::int32_t width, height, widthAlign, heightAlign;
    std::int64_t fileBytes;
  } const cases[] = {
      {p420, 9, 5, 2, 2, 45 + 2 * 15}, {p420, 8, 6, 2, 2, 48 + 2 * 12},    {p420, 1, 1, 2, 2, 1 + 2 * 1},
      {p420, 3, 7, 2, 2, 21 + 2 * 8},  {PF_YUV420_601, 9, 5, 16, 2, 75},   {p422, 9, 5, 2, 1, 45 + 2 * 25},
      {p422, 3, 7, 2, 2, 21 + 2 * 14}, {PF_YUV422_601, 1, 1, 2, 1, 1 + 2}, {p444, 9, 5, 1, 1, 3 * 45},
      {p444, 3, 7, 2, 2, 3 * 21},      {PF_YUY2, 9, 5, 4, 2, 5 * 20},      {PF_YUY2, 1, 1, 4, 2, 4},
      {PF_YUY2, 8, 6, 4, 2, 6 * 16},   {PF_YUY2, 3, 7, 2, 1, 7 * 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel format " << c.pf << ", " << c.width << "x" << c.height
                                    << " aligned " << c.widthAlign << "/" << c.heightAlign);
    TYuvFrameBuffer f = MakeYuv(c.pf, c.width, c.height, c.widthAlign, c.heightAlign);
    ASSERT_TRUE(AllocYuvFrame(&f));
    // The file frame counts only picture bytes. For example, 9 x 5 4:2:0 is 45 + 2 * (5 * 3) = 75
    // bytes, while the padded frame is 60 + 2 * 15 = 90.
    ASSERT_EQ(YuvFileFrameBytes(f), c.fileBytes);
    // File rows coincide with frame rows exactly when there is no padding, that is, when both
    // sizes agree.
    EXPECT_EQ(YuvFileRowsAreFrameRows(f), c.fileBytes == f.nTotalSize);
    const auto total = static_cast<std::size_t>(f.nTotalSize);
    // Seeding with the width gives each case different bytes, so data left over from an earlier
    // case cannot pass.
    const auto file = Pattern(static_cast<std::size_t>(c.fileBytes), static_cast<std::uint8_t>(c.width));
    const auto path = dir / "frame.yuv";
    tovrin_test::WriteAll(path, file);

    // Filled with 0xEE so any frame byte the read leaves unwritten fails the comparison below.
    std::memset(f.pBuffer, 0xEE, total);
    std::int64_t got = -1;
    // The optional last argument receives the number of bytes the read took from the file.
    ASSERT_TRUE(ReadYuvFrameFile(path, &f, &got));
    EXPECT_EQ(got, c.fileBytes);
    std::size_t at = 0;  // the plane's first byte in the file
    for (const TTestPlane& plane : TestPlanes(f)) {
      const std::uint8_t* base = f.pBuffer + plane.offset;
      for (int r = 0; r < plane.frameRows; ++r) {
        // Walks every byte of the padded plane, padding included, not just the picture area.
        const std::uint8_t* row = base + static_cast<std::size_t>(r * plane.stride);
        // Rows past the picture repeat its last row. For 9 x 5 4:2:0 the chroma has 3 picture rows
        // in 3 frame rows, while luma row 5 repeats row 4.
        const int fileRow = std::min(r, plane.rows - 1);  // rows past the picture repeat its last
        for (int x = 0; x < plane.stride; ++x) {
          // Bytes past the row's picture repeat its last sample.
          const int fileColumn =
              x < plane.columns ? x : plane.columns - plane.sample + (x - plane.columns) % plane.sample;
          ASSERT_EQ(row[x], file[at + static_cast<std::size_t>(fileRow * plane.columns + fileColumn)])
              << "plane at " << plane.offset << ", byte " << x << " of row " << r;
        }
      }
      // File planes follow each other with no gaps, so the next plane starts after columns * rows
      // bytes.
      at += static_cast<std::size_t>(plane.columns) * static_cast<std::size_t>(plane.rows);
    }
    // The planes together must account for every byte of the file.
    EXPECT_EQ(at, file.size());

    // In place: the file frame at the start of memory laid out as the frame.
    std::vector<std::uint8_t> spread(total, 0x55);
    std::copy(file.begin(), file.end(), spread.begin());
    ASSERT_TRUE(SpreadYuvFileFrame(f, spread.data()));
    EXPECT_EQ(spread, std::vector<std::uint8_t>(f.pBuffer, f.pBuffer + total));

    std::vector<std::uint8_t> packed(file.size(), 0x55);
    // Packing drops the padding again, so the result must be the original file bytes.
    ASSERT_TRUE(PackYuvFileFrame(f, f.pBuffer, packed.data()));
    EXPECT_EQ(packed, file);
    const auto written = dir / "written.yuv";
    ASSERT_TRUE(WriteYuvFrameFile(written, &f));
    EXPECT_EQ(tovrin_test::ReadAll(written), file);
    FreeYuvFrame(&f);
  }
}

// A record laid out over memory of its owner (no divisor stored) has the
// same file frame; one whose rows cannot hold its picture (an odd YUY2
// width aligned to 1, 4:2:0 rows aligned to 1) has none, and is neither
// read nor written.
TEST(RawYuvFile, OnlyALayoutWhoseRowsHoldThePictureHasAFileFrame) {
  tovrin_test::TTempDir dir;
  std::vector<std::uint8_t> memory(200);
  // Laid out over caller memory, the record has no stored divisor, yet its file frame is still 75
  // bytes.
  TYuvFrameBuffer laid = MakeYuv(PF_YUV420_601, 9, 5);
  laid.pBuffer = memory.data();
  ASSERT_TRUE(LayoutYuvFrame(&laid));
  EXPECT_EQ(YuvFileFrameBytes(laid), 75);

  tovrin_test::WriteAll(dir / "any.yuv", Pattern(100, 3));
  // YUY2 3 x 2 aligned to 1 has 6-byte rows but needs 8 for two pixel pairs. 4:2:0 3 x 3 aligned
  // to 1 has 1-byte chroma rows but needs 2. 4:2:0 4 x 3 aligned to 2 and 1 has one chroma row but
  // needs 2.
  for (TYuvFrameBuffer f : {MakeYuv(PF_YUY2, 3, 2, 1, 1), MakeYuv(PF_YUV420_601, 3, 3, 1, 1),
                            MakeYuv(PF_YUV420_601, 4, 3, 2, 1)}) {
    SCOPED_TRACE(testing::Message() << f.ePixelFormat << " " << f.nWidth << "x" << f.nHeight);
    ASSERT_TRUE(AllocYuvFrame(&f));
    EXPECT_EQ(YuvFileFrameBytes(f), 0);
    EXPECT_FALSE(ReadYuvFrameFile(dir / "any.yuv", &f));
    EXPECT_FALSE(WriteYuvFrameFile(dir / "out.yuv", &f));
    // Spreading in place is refused as well, so no conversion runs on a layout that cannot hold
    // its picture.
    EXPECT_FALSE(SpreadYuvFileFrame(f, f.pBuffer));
    FreeYuvFrame(&f);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.yuv"));
  // A default-constructed record has no file frame.
  EXPECT_EQ(YuvFileFrameBytes(TYuvFrameBuffer{}), 0);
}

TEST(RawYuvFile, PictureRowsOfAShortFileFillWhatItHoldsAndCountIt) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "short.yuv";
  const std::int32_t format = ComposeYuvFileFormat(0, YUV_LAYOUT_420_CENTRED, 0);
  // Width 5 and height 3, aligned to 2, give luma rows of 6 bytes and 4 rows.
  TYuvFrameBuffer f = MakeYuv(format - 2, 5, 3);  // aligned 6 x 4
  ASSERT_TRUE(AllocYuvFrame(&f));
  std::memset(f.pBuffer, 0xEE, static_cast<std::size_t>(f.nTotalSize));
  // Two whole luma rows and two bytes of the third.
  tovrin_test::WriteAll(path, Pattern(12, 1));
  std::int64_t got = -1;
  ASSERT_TRUE(ReadYuvFrameFile(path, &f, &got));
  EXPECT_EQ(got, 12);
  // File byte 5 is the first of the second 5-byte picture row, and it lands at offset 6, the frame
  // stride.
  EXPECT_EQ(f.pBuffer[6], Pattern(12, 1)[5]);  // the second row starts at the stride
  // Offset 5 is the padding of the first row. It stays 0xEE because padding is filled only after a
  // whole frame has been read.
  EXPECT_EQ(f.pBuffer[5], 0xEE);               // the padding, filled only after a whole frame
  // Offset 14 is the third byte of the third row, at 12 + 2, and the 12-byte file ends before it.
  EXPECT_EQ(f.pBuffer[14], 0xEE);              // past what the file held
  EXPECT_EQ(f.pCb[0], 0xEE);

  tovrin_test::WriteAll(path, std::vector<std::uint8_t>{});
  // An empty file is a successful read that reports 0 bytes.
  EXPECT_TRUE(ReadYuvFrameFile(path, &f, &got));
  EXPECT_EQ(got, 0);
  FreeYuvFrame(&f);

  // The picture-size helper returns 0 for codes it does not accept and for a zero or negative
  // size.
  for (std::int32_t code : {0, 45, 52, 95}) EXPECT_EQ(YuvPictureFileFrameBytes(code, 4, 4), 0) << code;
  // For 9 x 5 it gives 45 + 15 + 15 = 75, the same as the laid-out record earlier.
  EXPECT_EQ(YuvPictureFileFrameBytes(format, 9, 5), 75);
  EXPECT_EQ(YuvPictureFileFrameBytes(format, 0, 4), 0);
  EXPECT_EQ(YuvPictureFileFrameBytes(format, 4, -1), 0);
}

TEST(RawYuvPlanes, PlanesGoToTheirDestinations) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "planes.yuv";
  const auto bytes = Pattern(16 + 2 * 4, 20);
  tovrin_test::WriteAll(path, bytes);
  std::vector<std::uint8_t> y(16), cb(4), cr(4);
  // The arguments are the luma size and the size of each chroma plane. The file's bytes are split
  // in order: 16 to Y, then 4 to Cb, then 4 to Cr.
  ASSERT_TRUE(ReadYuvFrame(path, 16, 4, y.data(), cb.data(), cr.data()));
  EXPECT_EQ(y, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16));
  EXPECT_EQ(cb, std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 20));
  EXPECT_EQ(cr, std::vector<std::uint8_t>(bytes.begin() + 20, bytes.end()));
}

TEST(RawYuvPlanes, ShortFileLeavesTheUnreadPlanesAsTheyWere) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "short.yuv";
  // 18 bytes cover the 16 luma bytes and 2 of the 4 Cb bytes. The read still succeeds and writes
  // only those bytes.
  const auto bytes = Pattern(18, 40);  // all of Y and half of Cb
  tovrin_test::WriteAll(path, bytes);
  std::vector<std::uint8_t> y(16, 0xEE), cb(4, 0xEE), cr(4, 0xEE);
  ASSERT_TRUE(ReadYuvFrame(path, 16, 4, y.data(), cb.data(), cr.data()));
  EXPECT_EQ(y, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16));
  EXPECT_EQ(cb, (std::vector<std::uint8_t>{bytes[16], bytes[17], 0xEE, 0xEE}));
  EXPECT_EQ(cr, std::vector<std::uint8_t>(4, 0xEE));
}

TEST(RawYuvPlanes, MissingFileIsShownToTheUserOtherFailuresAreNot) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scoped(&sink);
  tovrin_test::TTempDir dir;
  const auto missing = dir / "gone.yuv";
  std::vector<std::uint8_t> y(4), cb(1), cr(1);

  EXPECT_FALSE(ReadYuvFrame(missing, 4, 1, y.data(), cb.data(), cr.data()));
  // Only the missing file reaches the user, as exactly one message. Its text includes the path and
  // ends with a space.
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Can not open YUV input file " + missing.string() + " ");

  sink.Clear();
  // Reading a directory, negative sizes and a null plane pointer all return false without a
  // message.
  EXPECT_FALSE(ReadYuvFrame(dir.Path(), 4, 1, y.data(), cb.data(), cr.data()));  // read error
  tovrin_test::WriteAll(dir / "ok.yuv", std::vector<std::uint8_t>(6, 1));
  EXPECT_FALSE(ReadYuvFrame(dir / "ok.yuv", -1, 1, y.data(), cb.data(), cr.data()));
  EXPECT_FALSE(ReadYuvFrame(dir / "ok.yuv", 4, -1, y.data(), cb.data(), cr.data()));
  EXPECT_FALSE(ReadYuvFrame(dir / "ok.yuv", 4, 1, y.data(), nullptr, cr.data()));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST(RawYuvLoad, ChromaDivisorComesFromTheCode) {
  tovrin_test::TTempDir dir;
  const auto path = dir / "load.yuv";
  // 24 bytes cover a 4 x 2 frame at 4:4:4, the largest case, at 8 + 8 + 8.
  const auto bytes = Pattern(8 * 3, 60);  // enough for a 4 x 2 frame of any sampling
  tovrin_test::WriteAll(path, bytes);
  const struct {
    std::int32_t code, divisor;
  } cases[] = {
      {47, 1}, {48, 2}, {49, 4}, {50, 1}, {51, 2}, {52, 4},
      {53, 1}, {56, 2}, {64, 2}, {65, 4}, {76, 1}, {94, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
    // The loader allocates one block holding Y, then Cb, then Cr, and returns the three plane
    // pointers into it. The chroma divisor comes from the file format code.
    ASSERT_TRUE(LoadRawYuvFile(path, 4, 2, c.code, &y, &cb, &cr));
    const std::ptrdiff_t chroma = 8 / c.divisor;
    // Y is always 4 * 2 = 8 bytes, and each chroma plane is 8 / divisor.
    EXPECT_EQ(cb - y, 8);
    EXPECT_EQ(cr - cb, chroma);
    EXPECT_EQ(std::memcmp(y, bytes.data(), static_cast<std::size_t>(8 + 2 * chroma)), 0);
    // The whole block is released through the luma pointer, its start.
    std::free(y);
  }
  // An odd size: the planes as the file holds them, halves rounded up.
  const struct {
    std::int32_t code;
    std::ptrdiff_t chroma;  // of a 3 x 3 frame
  } odd[] = {{47, 9}, {48, 6}, {49, 4}, {65, 4}};
  const auto oddBytes = Pattern(27, 61);  // a 3 x 3 frame of any sampling
  tovrin_test::WriteAll(path, oddBytes);
  for (const auto& c : odd) {
    SCOPED_TRACE(testing::Message() << "3 x 3, code " << c.code);
    std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
    ASSERT_TRUE(LoadRawYuvFile(path, 3, 3, c.code, &y, &cb, &cr));
    // The comparison runs only when the planes sit where expected, so a wrong layout fails the
    // test instead of reading outside the block.
    const bool planesInPlace = cb - y == 9 && cr - cb == c.chroma;
    EXPECT_TRUE(planesInPlace) << cb - y << " and " << cr - cb << " bytes";
    if (planesInPlace) {
      EXPECT_EQ(std::memcmp(y, oddBytes.data(), static_cast<std::size_t>(9 + 2 * c.chroma)), 0);
    }
    std::free(y);
  }
}

TEST(RawYuvLoad, UnknownCodesAndImpossibleSizesAreRefused) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scoped(&sink);
  tovrin_test::TTempDir dir;
  const auto path = dir / "load.yuv";
  tovrin_test::WriteAll(path, std::vector<std::uint8_t>(64, 1));
  const struct {
    std::int32_t code, width, height;
  } cases[] = {
      {45, 4, 2},  {46, 4, 2},         {44, 4, 2},
      {95, 4, 2},  {0, 4, 2},          {47, 0, 2},
      {47, 4, -2}, {47, 65535, 65535}, {52, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.width << "x" << c.height);
    std::uint8_t dummy = 0;
    // The outputs start out pointing at a local byte, so the test can show that a refused load
    // resets all three to null.
    std::uint8_t *y = &dummy, *cb = &dummy, *cr = &dummy;
    EXPECT_FALSE(LoadRawYuvFile(path, c.width, c.height, c.code, &y, &cb, &cr));
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(cr, nullptr);
  }
  // Unknown codes and impossible sizes are refused without a message.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST(RawYuvLoad, ShortOrMissingFileLeavesACallerOwnedClearedBlock) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scoped(&sink);
  tovrin_test::TTempDir dir;
  const auto path = dir / "short.yuv";
  const auto bytes = Pattern(10, 90);
  tovrin_test::WriteAll(path, bytes);

  std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
  // 4:2:0 at 4 x 4 needs 16 + 4 + 4 = 24 bytes. The 10-byte file fills the front, and the loader
  // leaves zeros in the rest.
  ASSERT_TRUE(LoadRawYuvFile(path, 4, 4, FF_YCBCR_FIRST + 12, &y, &cb, &cr));  // 4:2:0: 16 + 4 + 4
  EXPECT_EQ(std::memcmp(y, bytes.data(), bytes.size()), 0);
  for (int i = 10; i < 24; ++i) EXPECT_EQ(y[i], 0) << "byte " << i;
  std::free(y);

  y = cb = cr = nullptr;
  // A missing file fails and produces one message, but the block is already allocated.
  EXPECT_FALSE(LoadRawYuvFile(dir / "gone.yuv", 4, 4, 49, &y, &cb, &cr));
  ASSERT_NE(y, nullptr);  // the caller owns the block even though the read failed
  // Cr starts at 16 + 4 = 20, so all three outputs are set even though the read failed, and the
  // caller must free the block.
  EXPECT_EQ(cr, y + 20);
  std::free(y);
  EXPECT_EQ(sink.Texts().size(), 1u);
}
