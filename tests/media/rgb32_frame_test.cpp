#include "media/rgb32_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace ZarnTypes;

namespace {

// A bottom-up section of `width` x `height` at `bits`, rows zeroed.
Dib::TDibSection Section(int width, int height, int bits) {
  Dib::TDibSection s;
  s.header.biWidth = width;
  s.header.biHeight = height;
  s.header.biBitCount = static_cast<std::uint16_t>(bits);
  s.bits.assign(s.Stride() * static_cast<std::size_t>(height), 0);
  return s;
}

// Blue, green, red of pixel (x, y from the top) of 32-bit bottom-up rows.
std::uint32_t Bgr(const std::vector<std::uint8_t>& rows, int width, int height, int x, int y) {
  const std::uint8_t* p = rows.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  EXPECT_EQ(p[3], 0) << x << "," << y;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

}  // namespace

TEST(SectionToRgb32, BitFieldsScaleEachSampleToTheFullRange) {
  // 16 bits with 5-6-5 masks: full red, full green, full blue, a mid grey.
  Dib::TDibSection s16 = Section(4, 1, 16);
  s16.header.biCompression = 3;
  s16.masks = {0xF800, 0x07E0, 0x001F};
  const std::uint16_t words[4] = {0xF800, 0x07E0, 0x001F, (16u << 11) | (32u << 5) | 16u};
  std::memcpy(s16.RowFromTop(0), words, sizeof words);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(SectionToRgb32(s16, out));
  EXPECT_EQ(Bgr(out, 4, 1, 0, 0), 0xFF0000u);
  EXPECT_EQ(Bgr(out, 4, 1, 1, 0), 0x00FF00u);
  EXPECT_EQ(Bgr(out, 4, 1, 2, 0), 0x0000FFu);
  EXPECT_EQ(Bgr(out, 4, 1, 3, 0), 0x848284u);  // 16/31, 32/63, 16/31 of 255, rounded

  // 16 bits without masks are 5-5-5.
  s16.header.biCompression = 0;
  const std::uint16_t red555 = 0x7C00;
  std::memcpy(s16.RowFromTop(0), &red555, 2);
  ASSERT_TRUE(SectionToRgb32(s16, out));
  EXPECT_EQ(Bgr(out, 4, 1, 0, 0), 0xFF0000u);

  // 32 bits with bit fields take the masks; without, the bytes as they lie.
  Dib::TDibSection s32 = Section(1, 2, 32);
  s32.header.biCompression = 3;
  s32.masks = {0x000003FF, 0x000FFC00, 0x3FF00000};  // 10-10-10, red lowest
  const std::uint32_t top = 0x3FF;                   // full red
  const std::uint32_t bottom = 0x3FFu << 20;         // full blue
  std::memcpy(s32.RowFromTop(0), &top, 4);
  std::memcpy(s32.RowFromTop(1), &bottom, 4);
  ASSERT_TRUE(SectionToRgb32(s32, out));
  EXPECT_EQ(Bgr(out, 1, 2, 0, 0), 0xFF0000u);
  EXPECT_EQ(Bgr(out, 1, 2, 0, 1), 0x0000FFu);
  s32.header.biCompression = 0;
  ASSERT_TRUE(SectionToRgb32(s32, out));
  EXPECT_EQ(Bgr(out, 1, 2, 0, 0), 0x0003FFu & 0xFFFFFFu);
}

TEST(SectionToRgb32, PalettesDeepSamplesAndBrokenSections) {
  // 4 bits: two pixels a byte, high nibble first; an index past the table is black.
  Dib::TDibSection s4 = Section(3, 1, 4);
  s4.colorTable = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  s4.RowFromTop(0)[0] = 0x10;  // entries 1, 0
  s4.RowFromTop(0)[1] = 0x70;  // entry 7: none
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(SectionToRgb32(s4, out));
  EXPECT_EQ(Bgr(out, 3, 1, 0, 0), 0x3C3228u);
  EXPECT_EQ(Bgr(out, 3, 1, 1, 0), 0x1E140Au);
  EXPECT_EQ(Bgr(out, 3, 1, 2, 0), 0u);

  // 48 bits: the high byte of each 16-bit sample, blue first.
  Dib::TDibSection s48 = Section(1, 1, 48);
  const std::uint8_t pixel[6] = {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC};
  std::memcpy(s48.RowFromTop(0), pixel, 6);
  ASSERT_TRUE(SectionToRgb32(s48, out));
  EXPECT_EQ(Bgr(out, 1, 1, 0, 0), 0xCCBBAAu);

  // A top-down section gives the same bottom-up rows.
  Dib::TDibSection down = Section(1, 2, 24);
  down.header.biHeight = -2;
  down.RowFromTop(0)[2] = 0xFF;  // red on top
  ASSERT_TRUE(SectionToRgb32(down, out));
  EXPECT_EQ(Bgr(out, 1, 2, 0, 0), 0xFF0000u);
  EXPECT_EQ(Bgr(out, 1, 2, 0, 1), 0u);

  Dib::TDibSection missingRows = Section(4, 4, 24);
  missingRows.bits.resize(missingRows.bits.size() - 1);
  EXPECT_FALSE(SectionToRgb32(missingRows, out));
  EXPECT_FALSE(SectionToRgb32(Section(2, 2, 2), out));
  EXPECT_FALSE(SectionToRgb32(Section(0, 2, 24), out));

  for (int bits : {1, 4, 8, 16, 24, 32, 48}) EXPECT_NE(BmpFramePixelFormat(bits), 0) << bits;
  EXPECT_EQ(BmpFramePixelFormat(24), PF_RGB24);
  EXPECT_EQ(BmpFramePixelFormat(32), PF_RGB32);
  for (int bits : {0, 2, 12, 64}) EXPECT_EQ(BmpFramePixelFormat(bits), 0) << bits;
}

TEST(Rgb32Frame, TheRecordDescribesTheCallersRowsWithoutOwningThem) {
  std::vector<std::uint8_t> rows(2 * 3 * 4);
  const TFrameBuffer over = Rgb32Frame(rows, 2, 3);
  EXPECT_EQ(over.pBuffer, rows.data());
  EXPECT_EQ(over.nStride, 8);
  EXPECT_EQ(over.nSize, 24);
  EXPECT_EQ(over.nBitsPerPixel, 32);
}
