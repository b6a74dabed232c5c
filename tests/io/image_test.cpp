/*
 * Checks that CImage reads BMP files and keeps copies of planar YUV frames. MakeBmp builds BMP
 * files in memory whose pixel bytes PatternByte can recompute for any stored row. The tests write
 * these files to a temporary folder, load them through ReadBmp or LoadBmp, and compare the result
 * byte for byte. On success both the request and the frame buffer it points at must be filled; on
 * failure both stay untouched and the picture loaded earlier is still held. SetYuvFrame must keep
 * a private Y, U, V copy in one buffer, and refuse any frame it cannot hold without disturbing the
 * current one.
 */
#include "io/codecs/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace ZarnTypes;
using Image::CImage;

// Writes the low 16 bits of x least significant byte first, the byte order of BMP header fields;
// any higher bits are dropped.
void PutU16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
// Little-endian 32-bit write as two 16-bit halves, low half first.
void PutU32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  PutU16(v, x & 0xFFFF);
  PutU16(v, x >> 16);
}

// Bytes per stored row, rounded up to a multiple of 4: at width 13, 1 bit gives (13 + 31) / 32 * 4
// = 4, and 24 bits gives (312 + 31) / 32 * 4 = 40.
std::size_t Stride(int width, int bits) { return static_cast<std::size_t>((width * bits + 31) / 32 * 4); }

// Byte `i` of stored row `row` of a test picture: a pattern that differs per row.
std::uint8_t PatternByte(int row, std::size_t i) { return static_cast<std::uint8_t>(row * 37 + i * 11 + 5); }

// A .bmp file with rows filled by PatternByte in file order; 16- and 32-bit
// pictures use plain (non bit-field) layouts.
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, bool topDown = false) {
  const std::size_t stride = Stride(width, bits);
  // Depths up to 8 bits carry a full colour table of 2^bits entries, so 8 bits gives 256; deeper
  // pictures have no table.
  const std::uint32_t tableEntries = bits <= 8 ? (1u << bits) : 0;
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per table
  // entry: 8 bits gives 14 + 40 + 1024 = 1078.
  const std::uint32_t offset = 14 + 40 + 4 * tableEntries;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height);
  std::vector<std::uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  // File header fields: total size, a zero reserved word, then the offset of the pixel data.
  PutU32(f, offset + imageSize);
  PutU32(f, 0);
  PutU32(f, offset);
  // Info header, starting with its own size of 40.
  PutU32(f, 40);
  PutU32(f, static_cast<std::uint32_t>(width));
  // A negative height marks the rows as stored top row first.
  PutU32(f, static_cast<std::uint32_t>(topDown ? -height : height));
  PutU16(f, 1);
  PutU16(f, static_cast<std::uint32_t>(bits));
  PutU32(f, 0);  // BI_RGB
  PutU32(f, imageSize);
  PutU32(f, 2835);
  PutU32(f, 2835);
  PutU32(f, tableEntries);
  PutU32(f, 0);
  // Entry i has blue i*3, green 255-i and red i*7+1, so entry 1 is red 8, green 254, blue 3, the
  // values the depth test checks.
  for (std::uint32_t i = 0; i < tableEntries; ++i) {
    f.push_back(static_cast<std::uint8_t>(i * 3));      // blue
    f.push_back(static_cast<std::uint8_t>(255 - i));    // green
    f.push_back(static_cast<std::uint8_t>(i * 7 + 1));  // red
    f.push_back(0);
  }
  // Rows go out in file order with their padding, so PatternByte(row, i) predicts every stored
  // byte, the padding included.
  for (int row = 0; row < height; ++row)
    for (std::size_t i = 0; i < stride; ++i) f.push_back(PatternByte(row, i));
  return f;
}

TEST(ImageTest, ReadsEveryBmpDepthIntoBottomUpRows) {
  struct Case {
    int bits;
    TPixelFormat format;
  };
  // Each depth is paired with the pixel format ReadBmp must report for it.
  const Case cases[] = {{1, PF_DIB_1},  {4, PF_DIB_4},  {8, PF_DIB_8},  {16, PF_DIB_16},
                        {24, PF_RGB24}, {32, PF_RGB32}, {48, PF_DIB_48}};
  tovrin_test::TTempDir dir;
  for (const Case c : cases) {
    for (bool topDown : {false, true}) {
      // A width of 13 forces row padding at every depth; for example, 13 pixels at 24 bits are 39
      // bytes, stored as 40.
      const int width = 13, height = 5;
      const std::string path =
          (dir / ("p" + std::to_string(c.bits) + (topDown ? "t" : "b") + ".bmp")).string();
      tovrin_test::WriteAll(path, MakeBmp(width, height, c.bits, topDown));

      CImage image;
      TFrameBuffer frame;
      // The read must overwrite this stale stride rather than keep it.
      frame.nStride = 999;  // stale values from an earlier use
      TMediaRequest request;
      request.eOp = MEDIA_OP_READ;
      request.pPath = &path;
      request.pFrameBuffer = &frame;
      // On failure, the depth and error text show which case broke.
      ASSERT_TRUE(image.ReadBmp(request)) << c.bits << " " << image.GetErrorText();
      const std::size_t stride = Stride(width, c.bits);
      EXPECT_TRUE(request.bSuccess);
      EXPECT_EQ(request.ePixelFormat, c.format);
      EXPECT_EQ(request.nWidth, width);
      EXPECT_EQ(request.nHeight, height);
      EXPECT_EQ(request.nStride, static_cast<std::int32_t>(stride));
      EXPECT_EQ(request.nSize, static_cast<std::int32_t>(stride * height));
      // Request and frame both point at the image's own bits.
      EXPECT_EQ(request.pPixels, image.GetBits());
      EXPECT_EQ(frame.ePixelFormat, c.format);
      EXPECT_EQ(frame.nBitsPerPixel, c.bits);
      EXPECT_EQ(frame.nWidth, width);
      EXPECT_EQ(frame.nHeight, height);
      EXPECT_EQ(frame.nStride, static_cast<std::int32_t>(stride));
      EXPECT_EQ(frame.nSize, request.nSize);
      EXPECT_EQ(frame.pBuffer, image.GetBits());
      ASSERT_NE(image.GetBitmap(), nullptr);
      EXPECT_EQ(image.GetBitmap()->BitCount(), c.bits);

      // Memory row 0 is the bottom picture row: file row 0 when the file is
      // bottom-up, its last row when top-down.
      for (int memRow = 0; memRow < height; ++memRow) {
        // For a top-down file of height 5, memory row 0 holds file row 4 and memory row 4 holds
        // file row 0.
        const int fileRow = topDown ? height - 1 - memRow : memRow;
        for (std::size_t i = 0; i < stride; ++i) {
          // 32-bit rows come back as blue, green, red, 0.
          if (c.bits == 32 && i % 4 == 3) continue;
          ASSERT_EQ(image.GetBits()[memRow * stride + i], PatternByte(fileRow, i))
              << c.bits << " bits, row " << memRow << " byte " << i;
        }
      }
      // Only paletted depths carry a palette, with 2^bits entries.
      if (c.bits <= 8) {
        ASSERT_NE(image.GetPalette(), nullptr);
        ASSERT_EQ(image.GetPalette()->entries.size(), 1u << c.bits);
        const auto& e = image.GetPalette()->entries[1];
        EXPECT_EQ(e.peRed, 8);
        EXPECT_EQ(e.peGreen, 254);
        EXPECT_EQ(e.peBlue, 3);
      } else {
        EXPECT_EQ(image.GetPalette(), nullptr);
      }
    }
  }
}

TEST(ImageTest, FailedLoadsLeaveRequestAndHeldPictureAlone) {
  tovrin_test::TTempDir dir;
  const std::string good = (dir / "good.bmp").string();
  tovrin_test::WriteAll(good, MakeBmp(6, 4, 24));
  std::vector<std::uint8_t> twoBit = MakeBmp(6, 4, 8);
  // Offset 28 is the low byte of the bit count, after 14 bytes of file header and 14 of info
  // header, so the file now declares 2 bits per pixel.
  twoBit[28] = 2;  // bits per pixel
  std::vector<std::uint8_t> truncated = MakeBmp(6, 4, 24);
  // Dropping the last 10 bytes leaves the pixel area shorter than the header declares.
  truncated.erase(truncated.end() - 10, truncated.end());
  const std::string twoBitPath = (dir / "two.bmp").string();
  const std::string truncatedPath = (dir / "short.bmp").string();
  const std::string missingPath = (dir / "missing.bmp").string();
  tovrin_test::WriteAll(twoBitPath, twoBit);
  tovrin_test::WriteAll(truncatedPath, truncated);

  CImage image;
  // The 6 x 4, 24-bit picture loaded here is what each failed read must leave in place.
  ASSERT_TRUE(image.LoadBmp(good));
  const std::vector<std::uint8_t> before(image.GetBits(), image.GetBits() + image.GetBitsSize());
  const Dib::TDibSection* section = image.GetBitmap();

  for (const std::string* path : {&twoBitPath, &truncatedPath, &missingPath}) {
    TFrameBuffer frame;
    // Marker values in the frame and the request that a failed read must not touch.
    frame.nWidth = 77;
    TMediaRequest request;
    request.pPath = path;
    request.pFrameBuffer = &frame;
    request.ePixelFormat = PF_RGB32;
    EXPECT_FALSE(image.ReadBmp(request)) << *path;
    EXPECT_FALSE(request.bSuccess);
    EXPECT_EQ(request.ePixelFormat, PF_RGB32);
    EXPECT_EQ(request.pPixels, nullptr);
    EXPECT_EQ(frame.nWidth, 77);
    EXPECT_FALSE(image.GetErrorText().empty());
    // The earlier picture is still held, whole.
    EXPECT_EQ(image.GetBitmap(), section);
    EXPECT_EQ(image.GetFormat(), PF_RGB24);
    EXPECT_EQ(image.GetWidth(), 6);
    // Size and bytes of the held picture must match the copy taken before the failed reads.
    ASSERT_EQ(image.GetBitsSize(), static_cast<std::int32_t>(before.size()));
    EXPECT_EQ(std::memcmp(image.GetBits(), before.data(), before.size()), 0);
  }
  TMediaRequest noPath;
  // A request with no path at all is refused too.
  EXPECT_FALSE(image.ReadBmp(noPath));
}

TEST(ImageTest, TaggedRequestsAreRefusedWithoutLoading) {
  tovrin_test::TTempDir dir;
  const std::string good = (dir / "good.bmp").string();
  tovrin_test::WriteAll(good, MakeBmp(6, 4, 24));
  CImage image;
  // pParams points at a block of another kind; with any of these tags, ReadBmp returns false
  // without reading the file.
  TSourceParams block;  // another callee's block
  for (TMediaRequestTag tag : {MEDIA_REQ_PNG, MEDIA_REQ_DSHOW_SOURCE, MEDIA_REQ_WIA}) {
    TFrameBuffer frame;
    TMediaRequest request;
    request.pPath = &good;
    request.pFrameBuffer = &frame;
    request.ePixelFormat = PF_RGB32;
    request.eTag = tag;
    request.pParams = &block;
    EXPECT_FALSE(image.ReadBmp(request)) << tag;
    EXPECT_FALSE(request.bSuccess) << tag;
    EXPECT_EQ(request.ePixelFormat, PF_RGB32) << tag;
    EXPECT_EQ(request.pPixels, nullptr) << tag;
    EXPECT_EQ(frame.pBuffer, nullptr) << tag;
    // Nothing was loaded, so the image still holds no bitmap.
    EXPECT_EQ(image.GetBitmap(), nullptr) << tag;
  }
  // Untagged, the same file loads.
  TFrameBuffer frame;
  TMediaRequest request;
  request.pPath = &good;
  request.pFrameBuffer = &frame;
  // With the default tag, the same request reads the file and fills the frame.
  EXPECT_TRUE(image.ReadBmp(request));
  EXPECT_EQ(frame.nWidth, 6);
}

TEST(ImageTest, SameSizeReloadKeepsTheBitsBuffer) {
  tovrin_test::TTempDir dir;
  const std::string a = (dir / "a.bmp").string();
  const std::string b = (dir / "b.bmp").string();
  tovrin_test::WriteAll(a, MakeBmp(8, 8, 24));
  tovrin_test::WriteAll(b, MakeBmp(8, 8, 24, /*topDown=*/true));
  CImage image;
  ASSERT_TRUE(image.LoadBmp(a));
  // Both files are 8 x 8 at 24 bits, 192 bytes of bits each, so the second load can reuse this
  // buffer.
  const std::uint8_t* first = image.GetBits();
  ASSERT_TRUE(image.LoadBmp(b));
  EXPECT_EQ(image.GetBits(), first);
  // The content is the new picture's: its bottom row is file row 7.
  EXPECT_EQ(image.GetBits()[0], PatternByte(7, 0));
}

TEST(ImageTest, KeepsACopyOfAPlanarFrame) {
  struct Case {
    TPixelFormat format;
    int width, height;
    int chroma;
  };
  // Chroma size follows the sampling: 4:4:4 keeps width*height, 4:2:2 halves the width, 4:2:0
  // halves both. So 4 x 4 gives 16, 8 and 4, and 8 x 2 at 4:2:0 gives 4 x 1 = 4.
  const Case cases[] = {{PF_YUV444_601, 4, 4, 16}, {PF_YUV422_601, 4, 4, 8}, {PF_YUV420_601, 4, 4, 4},
                        {PF_YUV444_709, 3, 2, 6},  {PF_YUV422_709, 6, 2, 6}, {PF_YUV420_709, 8, 2, 4}};
  CImage image;
  for (const Case c : cases) {
    const int luma = c.width * c.height;
    std::vector<std::uint8_t> y(luma), u(c.chroma), v(c.chroma);
    for (int i = 0; i < luma; ++i) y[i] = static_cast<std::uint8_t>(i + 1);
    for (int i = 0; i < c.chroma; ++i) {
      u[i] = static_cast<std::uint8_t>(100 + i);
      v[i] = static_cast<std::uint8_t>(200 + i);
    }
    // One image takes every case in turn, so each frame replaces the previous one, even when its
    // size differs.
    ASSERT_TRUE(image.SetYuvFrame(c.format, c.width, c.height, y.data(), u.data(), v.data())) << c.format;
    // The three planes share one buffer: Y, then U, then V.
    ASSERT_EQ(image.GetYuvBufferSize(), luma + 2 * c.chroma);
    EXPECT_EQ(image.GetYuvFormat(), c.format);
    EXPECT_EQ(image.GetYuvWidth(), c.width);
    EXPECT_EQ(image.GetYuvHeight(), c.height);
    EXPECT_EQ(image.GetUPlane(), image.GetYuvBuffer() + luma);
    EXPECT_EQ(image.GetVPlane(), image.GetUPlane() + c.chroma);
    EXPECT_EQ(std::memcmp(image.GetYuvBuffer(), y.data(), luma), 0);
    EXPECT_EQ(std::memcmp(image.GetUPlane(), u.data(), c.chroma), 0);
    EXPECT_EQ(std::memcmp(image.GetVPlane(), v.data(), c.chroma), 0);
    // The copy is private.
    y[0] = 0xEE;
    // Changing the caller's Y plane after the call leaves the held copy at its first value.
    EXPECT_EQ(image.GetYuvBuffer()[0], 1);
  }
}

TEST(ImageTest, RefusesPlanarFramesItCannotHold) {
  CImage image;
  std::vector<std::uint8_t> planes(64, 9);
  // A 4 x 4 4:2:0 frame takes 16 + 2 * 4 = 24 bytes; every refusal below must leave this frame,
  // its buffer and its size as they are.
  ASSERT_TRUE(image.SetYuvFrame(PF_YUV420_601, 4, 4, planes.data(), planes.data(), planes.data()));
  const std::uint8_t* buffer = image.GetYuvBuffer();
  struct Case {
    TPixelFormat format;
    int width, height;
    bool planes;
  };
  // Refused: generic YUV, the JPEG-range 4:4:4 format, RGB32, a zero width, a negative height, a
  // missing U plane, and 65536 x 65536, whose luma plane alone is 2^32 bytes, beyond a 32-bit
  // size.
  const Case cases[] = {{PF_YUV, 4, 4, true},
                        {PF_YUV444_JPEG, 4, 4, true},
                        {PF_RGB32, 4, 4, true},
                        {PF_YUV444_601, 0, 4, true},
                        {PF_YUV444_601, 4, -1, true},
                        {PF_YUV444_601, 4, 4, false},
                        {PF_YUV444_601, 65536, 65536, true}};
  for (const Case c : cases) {
    const std::uint8_t* p = c.planes ? planes.data() : nullptr;
    EXPECT_FALSE(image.SetYuvFrame(c.format, c.width, c.height, planes.data(), p, planes.data())) << c.format;
    EXPECT_EQ(image.GetYuvFormat(), PF_YUV420_601);
    EXPECT_EQ(image.GetYuvWidth(), 4);
    EXPECT_EQ(image.GetYuvHeight(), 4);
    EXPECT_EQ(image.GetYuvBuffer(), buffer);
    EXPECT_EQ(image.GetYuvBufferSize(), 24);
  }
  // Reserving 0 succeeds and keeps the 24-byte size; reserving the current size keeps the same
  // buffer.
  EXPECT_TRUE(image.ReserveYuvBuffer(0));
  EXPECT_EQ(image.GetYuvBufferSize(), 24);
  EXPECT_TRUE(image.ReserveYuvBuffer(24));
  EXPECT_EQ(image.GetYuvBuffer(), buffer);
  // A negative size is refused, while 100 grows the buffer to that size.
  EXPECT_FALSE(image.ReserveYuvBuffer(-1));
  EXPECT_TRUE(image.ReserveYuvBuffer(100));
  EXPECT_EQ(image.GetYuvBufferSize(), 100);
}

}  // namespace
