/*
 * Unit tests for the DIB module: building sections with their fixed colour tables or masks, sizing
 * tables and images from headers, packing sections into packed DIBs and reading them back,
 * converting pixel rows between 3 and 4 bytes, and computing PSNR between two sections. Small
 * helpers build colours, random fills, pixel reads, headers and frame buffers, and each test makes
 * its own sections, so tests share no state. Random fills use fixed seeds, so every run sees the
 * same pictures. The failure test installs a recording message sink for its scope, so error boxes
 * are counted instead of shown.
 */
#include "media/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "media/frame_buffer.h"
#include "platform/byte_order.h"
#include "platform/message_sink.h"

namespace {

using namespace Dib;

// Builds a colour-table entry from red, green and blue given in that order. The brace order shows
// that TRgbQuad stores blue first, then green, red and a zero fourth byte.
TRgbQuad Rgb(int r, int g, int b) {
  return TRgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                  0};
}

// Fills every byte of bits, row padding included, from a Mersenne Twister seeded with seed, so one
// seed always gives the same picture.
void FillRandom(TDibSection& s, unsigned seed) {
  std::mt19937 rng(seed);
  for (auto& b : s.bits) b = static_cast<std::uint8_t>(rng());
}

// Colour of picture pixel (x, y from the top) of a 32-bit or 24-bit section.
std::array<int, 3> PixelRgb(const TDibSection& s, int x, int y) {
  // The byte step is BitCount()/8, so only 3- or 4-byte pixels read correctly. Storage order is
  // blue, green, red, and the return reverses it into red, green, blue.
  const std::uint8_t* p = s.RowFromTop(y) + x * (s.BitCount() / 8);
  return {p[2], p[1], p[0]};
}

// ---------------------------------------------------------------------------
// Sections and palettes.

TEST(DibSectionTest, CreateDibSectionExGivesTheFixedTableOrMasksOfEachDepth) {
  struct Case {
    int bits;
    std::uint32_t compression;
    std::uint32_t clrUsed;
    std::size_t entries;
  };
  // Only 4 and 8 bits set biClrUsed. 1 and 2 bits carry tables of 2 and 4 entries with biClrUsed
  // left at 0, 16 bits uses BI_BITFIELDS with no table, and 24 and 32 bits have neither.
  for (const Case& c :
       {Case{1, BI_RGB, 0, 2}, Case{2, BI_RGB, 0, 4}, Case{4, BI_RGB, 16, 16}, Case{8, BI_RGB, 256, 256},
        Case{16, BI_BITFIELDS, 0, 0}, Case{24, BI_RGB, 0, 0}, Case{32, BI_RGB, 0, 0}}) {
    SCOPED_TRACE(c.bits);
    TDibPtr s = CreateDibSectionEx(7, 3, c.bits);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->header.biSize, 40u);
    EXPECT_EQ(s->header.biPlanes, 1);
    EXPECT_EQ(s->header.biCompression, c.compression);
    EXPECT_EQ(s->header.biClrUsed, c.clrUsed);
    EXPECT_EQ(s->colorTable.size(), c.entries);
    // A positive height gives bottom-up rows, and bits holds exactly 3 strides of a 7-pixel row,
    // all zero.
    EXPECT_FALSE(s->TopDown());
    EXPECT_EQ(s->bits.size(), DibStride(7, c.bits) * 3);
    EXPECT_EQ(std::count(s->bits.begin(), s->bits.end(), 0), static_cast<long>(s->bits.size()));
  }
  // The 1-bit table is black, then white.
  TDibPtr mono = CreateDibSectionEx(1, 1, 1);
  EXPECT_EQ(mono->colorTable[0], Rgb(0, 0, 0));
  EXPECT_EQ(mono->colorTable[1], Rgb(255, 255, 255));
  TDibPtr vga = CreateDibSectionEx(1, 1, 4);
  EXPECT_EQ(vga->colorTable[3], Rgb(0, 128, 128));
  EXPECT_EQ(vga->colorTable[7], Rgb(192, 192, 192));
  EXPECT_EQ(vga->colorTable[12], Rgb(255, 0, 0));
  // The 2-bit table has its four entries, but all of them are zero.
  TDibPtr two = CreateDibSectionEx(1, 1, 2);
  for (const TRgbQuad& q : two->colorTable) EXPECT_EQ(q, TRgbQuad{});

  // The 16-bit masks are 5-5-5: red 0x7C00, green 0x03E0, blue 0x001F, with the top bit unused.
  TDibPtr s16 = CreateDibSectionEx(2, 2, 16);
  EXPECT_EQ(s16->masks, (std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}));

  // A negative height asks for top-down rows, and Height() reports its magnitude, 3.
  TDibPtr topDown = CreateDibSectionEx(4, -3, 24);
  ASSERT_TRUE(topDown);
  EXPECT_TRUE(topDown->TopDown());
  EXPECT_EQ(topDown->Height(), 3);
}

TEST(DibSectionTest, CreateDibSectionExFailureShowsTheErrorBox) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  // Four failures, each of which must add exactly one box: zero width, unsupported depth 12,
  // 100000 × 100000 × 4 bytes, and zero height through the palette function.
  EXPECT_FALSE(CreateDibSectionEx(0, 5, 24));
  EXPECT_FALSE(CreateDibSectionEx(5, 5, 12));
  EXPECT_FALSE(CreateDibSectionEx(100000, 100000, 32));  // 40 GB
  EXPECT_FALSE(CreateDibSectionPal(5, 0, 8, nullptr));
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 4u);
  for (const auto& box : boxes) {
    // The text must start with "Error " and go on with a positive number, which atoi reads from
    // offset 6, just past that prefix.
    ASSERT_EQ(box.text.rfind("Error ", 0), 0u) << box.text;
    EXPECT_GT(std::atoi(box.text.c_str() + 6), 0) << box.text;
    EXPECT_EQ(box.caption, "Error");
  }
}

TEST(DibSectionTest, CreateDibSectionPalTakesThePaletteFor4And8Bits) {
  TPalette palette;
  // Twenty entries whose red is the index, green is 100 + index and blue is 200 + index. Flags 7
  // must not reach the table.
  for (int i = 0; i < 20; ++i)
    palette.entries.push_back(TPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                                            static_cast<std::uint8_t>(200 + i), 7});
  // A 4-bit section takes only the first 16 palette entries.
  TDibPtr s4 = CreateDibSectionPal(3, 3, 4, &palette);
  ASSERT_TRUE(s4);
  ASSERT_EQ(s4->colorTable.size(), 16u);
  EXPECT_EQ(s4->colorTable[15], Rgb(15, 115, 215));  // flags dropped

  // An 8-bit section copies all 20 entries and leaves the other 236 zero.
  TDibPtr s8 = CreateDibSectionPal(3, 3, 8, &palette);
  ASSERT_EQ(s8->colorTable.size(), 256u);
  EXPECT_EQ(s8->colorTable[19], Rgb(19, 119, 219));
  EXPECT_EQ(s8->colorTable[20], TRgbQuad{});  // beyond the palette

  // A 1-bit section ignores the palette and keeps black and white.
  TDibPtr s1 = CreateDibSectionPal(3, 3, 1, &palette);
  EXPECT_EQ(s1->colorTable[1], Rgb(255, 255, 255));

  // With no palette, the 8-bit table equals the one from CreateDibSectionEx, which is the 3-3-2
  // system table (entry 9 is (32, 32, 0)).
  TDibPtr plain = CreateDibSectionPal(3, 3, 8, nullptr);
  TDibPtr ex = CreateDibSectionEx(3, 3, 8);
  EXPECT_EQ(plain->colorTable, ex->colorTable);
  EXPECT_EQ(plain->colorTable[9], Rgb(32, 32, 0));
}

TEST(DibSectionTest, SystemPalette332) {
  // The expected entries follow a 3-3-2 split of the index: red in the low 3 bits in steps of 32,
  // green in the next 3 bits in steps of 32, blue in the top 2 bits in steps of 64. For example, 9
  // = 0b00001001 gives (32, 32, 0), 0x47 = 0b01000111 gives (224, 0, 64), and 255 gives (224, 224,
  // 192).
  std::unique_ptr<TPalette> p = CreateSystemPalette332();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->version, 0x300);
  ASSERT_EQ(p->entries.size(), 256u);
  EXPECT_EQ(p->entries[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(p->entries[9], (TPaletteEntry{32, 32, 0, 0}));
  EXPECT_EQ(p->entries[255], (TPaletteEntry{224, 224, 192, 0}));
  EXPECT_EQ(p->entries[0x47], (TPaletteEntry{224, 0, 64, 0}));
}

TEST(DibSectionTest, CreateDibSectionFromBitmapMakesABottomUpCopy) {
  // A top-down 5×4 8-bit source with random pixels and a colour table cut to 10 entries.
  TDibPtr source = CreateDibSectionEx(5, -4, 8);
  FillRandom(*source, 3);
  source->colorTable.resize(10);  // a short table is padded
  TDibPtr copy;
  // The copy comes back bottom-up with a full 256-entry table, and entries past the source's 10
  // are zero.
  ASSERT_TRUE(CreateDibSectionFromBitmap(*source, copy));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->TopDown());
  EXPECT_EQ(copy->header.biClrUsed, 256u);
  EXPECT_EQ(copy->header.biClrImportant, 256u);
  ASSERT_EQ(copy->colorTable.size(), 256u);
  EXPECT_EQ(copy->colorTable[9], source->colorTable[9]);
  EXPECT_EQ(copy->colorTable[10], TRgbQuad{});
  // Rows are compared by picture row, so the differing row orders don't matter. The 5 bytes
  // compared are the width at 8 bits, which leaves the padding out.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(copy->RowFromTop(y), source->RowFromTop(y), 5), 0);

  // The header claims 4×4 pixels at 32 bits, but bits is empty. The copy fails and leaves the
  // output pointer null.
  TDibSection broken;  // no bits for its rows
  broken.header.biWidth = 4;
  broken.header.biHeight = 4;
  broken.header.biBitCount = 32;
  TDibPtr untouched;
  EXPECT_FALSE(CreateDibSectionFromBitmap(broken, untouched));
  EXPECT_FALSE(untouched);
}

TEST(DibSectionTest, PlaceholderAndCopyCapability) {
  TDibPtr bitmap = CreateDibSectionEx(2, 2, 8);
  // CreatePlaceholderBitmap replaces the 2×2 8-bit section with a 300×100 32-bit one.
  ASSERT_TRUE(CreatePlaceholderBitmap(bitmap));
  EXPECT_EQ(bitmap->Width(), 300);
  EXPECT_EQ(bitmap->Height(), 100);
  EXPECT_EQ(bitmap->BitCount(), 32);

  TBitmapInfoHeader src;
  TDibPtr s24 = CreateDibSectionEx(1, 1, 24);
  TDibPtr s32 = CreateDibSectionEx(1, 1, 32);
  TDibPtr s8 = CreateDibSectionEx(1, 1, 8);
  // A 32-bit target accepts every depth listed, and an 8-bit target accepts none.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    src.biBitCount = static_cast<std::uint16_t>(bits);
    EXPECT_TRUE(CanCopyDibToSection(*s32, src)) << bits;
    EXPECT_FALSE(CanCopyDibToSection(*s8, src)) << bits;
  }
  // A 2-bit source is refused for a 32-bit target but accepted for a 24-bit one.
  src.biBitCount = 2;
  EXPECT_FALSE(CanCopyDibToSection(*s32, src));
  EXPECT_TRUE(CanCopyDibToSection(*s24, src));
}

// ---------------------------------------------------------------------------
// Tables and sizes.

TBitmapInfoHeader Header(int width, int height, int bits, std::uint32_t compression = BI_RGB,
                         std::uint32_t clrUsed = 0, std::uint32_t size = 40, std::uint32_t sizeImage = 0) {
  // Sets only the listed fields; the rest keep TBitmapInfoHeader's defaults. A size of 12 gives
  // the short header with 3-byte table entries.
  TBitmapInfoHeader h;
  h.biSize = size;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  h.biCompression = compression;
  h.biClrUsed = clrUsed;
  h.biSizeImage = sizeImage;
  return h;
}

TEST(DibSizeTest, TableAndImageSizes) {
  // With a 12-byte header, entries take 3 bytes: 256 × 3 = 768 and 2 × 3 = 6. A 24-bit image has
  // no table.
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 8, BI_RGB, 0, 12)), 768u);
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 1, BI_RGB, 0, 12)), 6u);
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 24, BI_RGB, 0, 12)), 0u);
  // With a 40-byte header, entries take 4 bytes: 16 × 4 = 64, and biClrUsed 5 gives 20. Here 2
  // bits yields 0, and a 24-bit header with biClrUsed 256 still counts 1024.
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 4)), 64u);
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 4, BI_RGB, 5)), 20u);
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 2)), 0u);
  EXPECT_EQ(DibColorTableSize(Header(1, 1, 24, BI_RGB, 256)), 1024u);

  // GetDibColorTableBytes differs from DibColorTableSize: 2 bits counts its 4 entries (16 bytes),
  // and bitfields count their three 4-byte masks (12).
  EXPECT_EQ(GetDibColorTableBytes(Header(1, 1, 8)), 1024u);
  EXPECT_EQ(GetDibColorTableBytes(Header(1, 1, 2)), 16u);
  EXPECT_EQ(GetDibColorTableBytes(Header(1, 1, 16, BI_BITFIELDS)), 12u);
  EXPECT_EQ(GetDibColorTableBytes(Header(1, 1, 24)), 0u);
  EXPECT_EQ(GetDibColorTableBytes(Header(1, 1, 32, BI_RGB, 256)), 1024u);

  // Each row rounds up to 4 bytes: 5 × 3 = 15 becomes 16, times 3 rows gives 48; 33 bits fill 5
  // bytes, which become 8, times 2 gives 16; 3 × 2 = 6 becomes 8, times 2 gives 16.
  EXPECT_EQ(GetDibImageBytes(Header(5, 3, 24)), 48u);   // rows of 16 bytes
  EXPECT_EQ(GetDibImageBytes(Header(5, -3, 24)), 48u);  // top-down counts the same
  EXPECT_EQ(GetDibImageBytes(Header(33, 2, 1)), 16u);
  EXPECT_EQ(GetDibImageBytes(Header(3, 2, 16, BI_BITFIELDS)), 16u);
  // RLE8 takes the stored biSizeImage of 77, and the unlisted compression 4 gives 0.
  EXPECT_EQ(GetDibImageBytes(Header(9, 9, 8, BI_RLE8, 0, 40, 77)), 77u);
  EXPECT_EQ(GetDibImageBytes(Header(9, 9, 8, 4)), 0u);
  // The stride INT32_MAX × 4 = 0x1FFFFFFFC times INT32_MAX rows is 2^64 − 2^34 + 4. It fits only
  // if the product is formed in 64 bits throughout.
  EXPECT_EQ(GetDibImageBytes(Header(INT32_MAX, INT32_MAX, 32)), std::uint64_t{0x1FFFFFFFC} * INT32_MAX);

  // A packed size is image bytes, plus table or masks, plus the 40-byte header: 2 pixels × 2 bytes
  // × 2 rows = 8 with 12 mask bytes; a 4-byte image with 256 × 4 table bytes; and biClrUsed 3 cuts
  // the table to 12.
  EXPECT_EQ(GetPackedDibSize(Header(2, 2, 16, BI_BITFIELDS)), 8u + 12 + 40);
  EXPECT_EQ(GetPackedDibSize(Header(4, 1, 8)), 4u + 1024 + 40);
  EXPECT_EQ(GetPackedDibSize(Header(4, 1, 8, BI_RGB, 3)), 4u + 12 + 40);
}

TEST(DibSizeTest, CreateBitmapInfoHeaderChoosesTheStoredDepth) {
  struct Case {
    int bits;
    int depth;
    std::size_t entries;
  };
  // A 2-bit section is described as 4 bits with 16 entries; every other depth keeps its own.
  for (const Case& c : {Case{1, 1, 2}, Case{2, 4, 16}, Case{4, 4, 16}, Case{8, 8, 256}, Case{16, 16, 0},
                        Case{24, 24, 0}, Case{32, 32, 0}}) {
    SCOPED_TRACE(c.bits);
    TDibPtr s = CreateDibSectionEx(10, -3, c.bits);
    TBitmapInfo info;
    ASSERT_TRUE(CreateBitmapInfoHeader(*s, info));
    EXPECT_EQ(info.header.biSize, 40u);
    EXPECT_EQ(info.header.biWidth, 10);
    // The height is a positive 3 even though the section is top-down (−3), so the header describes
    // bottom-up rows.
    EXPECT_EQ(info.header.biHeight, 3);
    EXPECT_EQ(info.header.biBitCount, c.depth);
    EXPECT_EQ(info.header.biCompression, BI_RGB);
    EXPECT_EQ(info.header.biClrUsed, c.entries);
    EXPECT_EQ(info.header.biClrImportant, 0u);
    EXPECT_EQ(info.colorTable.size(), c.entries);
    // For example, 10 pixels at 24 bits is 30 bytes, padded to 32, times 3 rows gives 96.
    EXPECT_EQ(info.header.biSizeImage, DibStride(10, c.depth) * 3);
  }
  // Header dimensions with no bits behind them make the call fail.
  TDibSection broken;
  broken.header.biWidth = 2;
  broken.header.biHeight = 2;
  broken.header.biBitCount = 24;
  TBitmapInfo info;
  EXPECT_FALSE(CreateBitmapInfoHeader(broken, info));
}

TEST(DibSizeTest, GetDibSectionInfoCarriesTableMasksOrTheDisplayHint) {
  // The 4-bit info copies the table, including the changed entry 5, and reports 16 entries used.
  TDibPtr s4 = CreateDibSectionEx(3, 3, 4);
  s4->colorTable[5] = Rgb(1, 2, 3);
  TBitmapInfo i4 = GetDibSectionInfo(*s4);
  EXPECT_EQ(i4.header.biClrUsed, 16u);
  EXPECT_EQ(i4.colorTable, s4->colorTable);

  // A 16-bit section gives bitfields with its masks and also a 256-entry table equal to the 3-3-2
  // system table.
  TDibPtr s16 = CreateDibSectionEx(3, 3, 16);
  TBitmapInfo i16 = GetDibSectionInfo(*s16);
  EXPECT_EQ(i16.header.biCompression, BI_BITFIELDS);
  EXPECT_EQ(i16.masks, s16->masks);
  EXPECT_EQ(i16.header.biClrUsed, 256u);
  ASSERT_EQ(i16.colorTable.size(), 256u);
  EXPECT_EQ(i16.colorTable[9], Rgb(32, 32, 0));

  TDibPtr s24 = CreateDibSectionEx(3, 3, 24);
  // A 24-bit section also reports 256 entries; its image size is 9 bytes per row, padded to 12,
  // times 3 rows, giving 36.
  EXPECT_EQ(GetDibSectionInfo(*s24).header.biClrUsed, 256u);
  EXPECT_EQ(GetDibSectionInfo(*s24).header.biSizeImage, 36u);

  TBitmapInfo screen;
  // The screen format must be reported (a nonzero return) as 32-bit BI_RGB.
  EXPECT_NE(GetScreenDibFormat(screen), 0);
  EXPECT_EQ(screen.header.biBitCount, 32);
  EXPECT_EQ(screen.header.biCompression, BI_RGB);
}

// ---------------------------------------------------------------------------
// Packed DIBs of a section.

TEST(PackedDibTest, CreateDibFromBitmapConvertsToTheRequestedDepth) {
  // A 3×2 top-down 32-bit source; set writes blue, green, red at byte 4·x of picture row y.
  TDibPtr s = CreateDibSectionEx(3, -2, 32);  // top-down source
  auto set = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = s->RowFromTop(y) + 4 * x;
    p[0] = static_cast<std::uint8_t>(b);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
  };
  set(0, 0, 255, 255, 255);
  set(1, 0, 250, 10, 10);
  set(2, 0, 0, 0, 0);
  set(0, 1, 10, 10, 240);
  set(1, 1, 200, 200, 200);
  set(2, 1, 20, 20, 20);

  // Depth 0 keeps the source's 32 bits; every other value asks for that depth.
  for (int bits : {0, 24, 16, 8, 4, 1}) {
    SCOPED_TRACE(bits);
    const std::vector<std::uint8_t> packed = CreateDibFromBitmap(*s, bits);
    ASSERT_FALSE(packed.empty());
    const int depth = bits ? bits : 32;
    // Header fields are read little-endian at their offsets: biSize at 0, biHeight at 8 (a
    // positive 2, so the output is bottom-up although the source was top-down) and biBitCount at
    // 14.
    EXPECT_EQ(platform::LoadLE32(packed.data()), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(platform::LoadLE32(packed.data() + 8)), 2);  // bottom-up
    EXPECT_EQ(platform::LoadLE16(packed.data() + 14), depth);
    // The whole buffer must match the packed size of a BI_RGB header of that depth.
    EXPECT_EQ(packed.size(), GetPackedDibSize(Header(3, 2, depth)));
    TDibSection back;
    std::string error;
    // Reading the buffer back checks that it parses; on failure, error holds the reason shown by
    // the assertion.
    ASSERT_TRUE(ReadPackedDib(packed.data(), packed.size(), back, &error)) << error;
    // Compare what each depth can hold.
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const auto want = PixelRgb(*s, x, y);
        // 24 and 32 bits keep every channel exactly.
        if (depth >= 24) {
          EXPECT_EQ(PixelRgb(back, x, y), want);
        } else if (depth == 16) {
          // The 5-5-5 layout puts red in bits 14..10, green in 9..5 and blue in 4..0, each the top
          // five bits of its 8-bit channel.
          const std::uint16_t p = platform::LoadLE16(back.RowFromTop(y) + 2 * x);
          EXPECT_EQ(p >> 10, want[0] >> 3);
          EXPECT_EQ((p >> 5) & 31, want[1] >> 3);
          EXPECT_EQ(p & 31, want[2] >> 3);
        } else {
          const int b = depth;
          const std::uint8_t byte = back.RowFromTop(y)[x * b / 8];
          // Pixels pack from the most significant bit, with pixel x starting at bit x·b of the
          // row. At b = 4, x = 1 this is byte 0 with shift 8 − 4 − 4 = 0, the low nibble; at b =
          // 1, x = 2 the shift is 5.
          const int index = (byte >> (8 - b - (x * b) % 8)) & ((1 << b) - 1);
          if (depth == 8) {  // nearest of the 3-3-2 table
            const TRgbQuad q = back.colorTable[index];
            // Red and green steps of 32 end at 224, so 255 lies 31 from its nearest entry. Blue
            // steps of 64 end at 192, which is 63 away.
            EXPECT_NEAR(q.rgbRed, want[0], 31);  // the table's steps end at 224
            EXPECT_NEAR(q.rgbGreen, want[1], 31);
            EXPECT_NEAR(q.rgbBlue, want[2], 63);
          } else {
            // Nearest entries of the 16-colour and the black-and-white tables.
            const int vga[2][3] = {{15, 12, 0}, {9, 7, 0}};
            const int mono[2][3] = {{1, 0, 0}, {0, 1, 0}};
            EXPECT_EQ(index, depth == 4 ? vga[y][x] : mono[y][x]) << x << "," << y;
          }
        }
      }
    }
  }
  // Depth 12 is refused, and so is a 2-bit section asked to keep its own depth.
  EXPECT_TRUE(CreateDibFromBitmap(*s, 12).empty());
  EXPECT_TRUE(CreateDibFromBitmap(*CreateDibSectionEx(2, 2, 2), 0).empty());
}

TEST(PackedDibTest, CreateDibFromBitmapKeepsAPaletteSectionExact) {
  // A 9×5 4-bit section with random pixels and one changed entry, packed at its own depth.
  TDibPtr s = CreateDibSectionEx(9, 5, 4);
  FillRandom(*s, 11);
  s->colorTable[3] = Rgb(9, 8, 7);
  const std::vector<std::uint8_t> packed = CreateDibFromBitmap(*s, 0);
  TDibSection back;
  ASSERT_TRUE(ReadPackedDib(packed.data(), packed.size(), back));
  // Nine pixels at 4 bits fill 4.5 bytes, so the 5 bytes compared per row include the nibble after
  // the last pixel.
  EXPECT_EQ(back.colorTable, s->colorTable);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(back.RowFromTop(y), s->RowFromTop(y), 5), 0) << y;
}

// ---------------------------------------------------------------------------
// Row converters.

ZarnTypes::TFrameBuffer Frame(int bits, int width, int height, int stride, std::vector<std::uint8_t>& store) {
  // The frame's pBuffer points into store, so store must outlive it. The 0xAA fill marks bytes
  // that a converter never writes.
  ZarnTypes::TFrameBuffer f;
  f.ePixelFormat = bits == 24 ? ZarnTypes::PF_RGB24 : ZarnTypes::PF_RGB32;
  f.nBitsPerPixel = bits;
  f.nWidth = width;
  f.nHeight = height;
  f.nStride = stride;
  f.nSize = stride * height;
  store.assign(static_cast<std::size_t>(f.nSize), 0xAA);
  f.pBuffer = store.data();
  return f;
}

TEST(RowConverterTest, ConvertRgb24ToRgb32ConvertsExactlyTheWidthOfEveryRow) {
  for (int width : {1, 3, 4, 5, 7, 8, 11}) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> in, out;
    const int height = 3;
    // The source uses DIB row strides, rounded up to 4 bytes; for example, width 5 gives 16.
    ZarnTypes::TFrameBuffer src = Frame(24, width, height, static_cast<int>(DibStride(width, 24)), in);
    const int outStride = 4 * width + 8;  // room after every row that must stay untouched
    ZarnTypes::TFrameBuffer dst = Frame(32, width, height, outStride, out);
    std::mt19937 rng(static_cast<unsigned>(width));
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    ASSERT_TRUE(ConvertRgb24ToRgb32(src, dst));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = in.data() + y * src.nStride + 3 * x;
        const std::uint8_t* d = out.data() + y * outStride + 4 * x;
        EXPECT_EQ(d[0], s[0]);
        EXPECT_EQ(d[1], s[1]);
        EXPECT_EQ(d[2], s[2]);
        // The fourth byte is written as 0, overwriting the 0xAA fill.
        EXPECT_EQ(d[3], 0);
      }
      // The 8 bytes after each row's 4·width pixel bytes must keep their 0xAA fill.
      for (int k = 4 * width; k < outStride; ++k) EXPECT_EQ(out[y * outStride + k], 0xAA) << y << "," << k;
    }
  }
}

TEST(RowConverterTest, ConvertRgb24ToRgb32RefusesRecordsThatDoNotFit) {
  std::vector<std::uint8_t> in, out;
  // A 5×2 source with 16-byte rows (15 needed) and a destination with exactly 4 × 5 = 20-byte
  // rows, 40 bytes in all.
  const ZarnTypes::TFrameBuffer src = Frame(24, 5, 2, 16, in);
  ZarnTypes::TFrameBuffer dst = Frame(32, 5, 2, 20, out);
  ZarnTypes::TFrameBuffer bad = dst;
  // Each bad copy changes one field: stride 16 < 20, height 1 < 2, nSize 30 < 40, 24 bits, or no
  // buffer.
  bad.nStride = 16;
  EXPECT_FALSE(ConvertRgb24ToRgb32(src, bad));
  bad = dst;
  bad.nHeight = 1;
  EXPECT_FALSE(ConvertRgb24ToRgb32(src, bad));
  bad = dst;
  bad.nSize = 30;
  EXPECT_FALSE(ConvertRgb24ToRgb32(src, bad));
  bad = dst;
  bad.nBitsPerPixel = 24;
  EXPECT_FALSE(ConvertRgb24ToRgb32(src, bad));
  bad = dst;
  bad.pBuffer = nullptr;
  EXPECT_FALSE(ConvertRgb24ToRgb32(src, bad));
  ZarnTypes::TFrameBuffer shortSource = src;
  // A source stride of 14 is shorter than the 15 bytes of a 5-pixel row.
  shortSource.nStride = 14;
  EXPECT_FALSE(ConvertRgb24ToRgb32(shortSource, dst));
  // None of the refused calls wrote a byte.
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xAA), static_cast<long>(out.size()));
}

TEST(RowConverterTest, FlippedCopiesReverseTheRowOrder) {
  const int width = 3, height = 2;
  // Rows are tightly packed, 9 bytes per rgb24 row and 12 per rgb32 row, holding the values 1..18.
  std::vector<std::uint8_t> rgb24(width * height * 3);
  for (std::size_t i = 0; i < rgb24.size(); ++i) rgb24[i] = static_cast<std::uint8_t>(i + 1);
  // The 4 bytes past the 24 filled must keep their 0xEE fill.
  std::vector<std::uint8_t> rgb32(width * height * 4 + 4, 0xEE);
  CopyRgb24ToRgb32Flipped(rgb24.data(), rgb32.data(), width, height);
  // Source row 0 is the last destination row.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb32.begin() + 12, rgb32.begin() + 16),
            (std::vector<std::uint8_t>{1, 2, 3, 0}));
  // Source row 1 starts at byte 9, whose values are 10, 11, 12, and it becomes destination row 0.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb32.begin(), rgb32.begin() + 4),
            (std::vector<std::uint8_t>{10, 11, 12, 0}));
  EXPECT_EQ(rgb32[24], 0xEE);

  std::vector<std::uint8_t> back(rgb24.size() + 3, 0xEE);
  // The destination comes first here. Flipping back restores the original row order, and byte 18,
  // past the 18 written, stays 0xEE.
  CopyRgb32ToRgb24Flipped(back.data(), rgb32.data(), width, height);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 18), rgb24);
  EXPECT_EQ(back[18], 0xEE);
}

TEST(RowConverterTest, FlippedCopiesOfWideRowsWidenEveryPixel) {
  // Nine pixels: whole groups of four and a remainder.
  const int width = 9, height = 3;
  std::vector<std::uint8_t> rgb24(width * height * 3);
  for (std::size_t i = 0; i < rgb24.size(); ++i) rgb24[i] = static_cast<std::uint8_t>(i * 5 + 7);
  std::vector<std::uint8_t> rgb32(width * height * 4, 0xEE);
  CopyRgb24ToRgb32Flipped(rgb24.data(), rgb32.data(), width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* in = rgb24.data() + (y * width + x) * 3;
      // Source row y lands in destination row height − 1 − y.
      const std::uint8_t* out = rgb32.data() + ((height - 1 - y) * width + x) * 4;
      EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{in[0], in[1], in[2], 0}))
          << x << "," << y;
    }
}

// Every pairing of pixel sizes the row copier takes, at widths around the
// vector kernels' blocks, with rows padded on both sides and either stride
// sign on either side: each destination pixel is the source pixel of the
// same row and column (its first three bytes, and a 0 fourth byte where it
// is widened), and no byte outside the pixels is written.
TEST(RowConverterTest, CopyPixelRowsCopiesEveryPixelOfEveryRowAndNothingElse) {
  constexpr int kRows = 3;
  constexpr int kPad = 5;  // bytes after each row in both records
  constexpr std::uint8_t kUntouched = 0xE7;
  const std::pair<int, int> pairings[] = {{3, 3}, {4, 4}, {3, 4}, {4, 3}};
  for (const auto& [inBytes, outBytes] : pairings)
    for (const int width : {1, 15, 16, 17, 33})
      for (const bool sourceUp : {false, true})
        for (const bool destinationUp : {false, true}) {
          SCOPED_TRACE(::testing::Message() << inBytes << " -> " << outBytes << " bytes, width " << width
                                            << (sourceUp ? ", source from its last row" : "")
                                            << (destinationUp ? ", destination from its last row" : ""));
          // Each record row is its pixels plus kPad bytes. The fill i·37 + 11 gives neighbouring
          // bytes different values, so a byte taken from the wrong place shows.
          const std::ptrdiff_t inRow = width * inBytes + kPad;
          const std::ptrdiff_t outRow = width * outBytes + kPad;
          std::vector<std::uint8_t> in(static_cast<std::size_t>(inRow * kRows));
          for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
          std::vector<std::uint8_t> out(static_cast<std::size_t>(outRow * kRows), kUntouched);
          // Row y of the copy starts at row y of a record walked downwards,
          // or at row kRows - 1 - y of one walked upwards.
          const std::uint8_t* first = in.data() + (sourceUp ? (kRows - 1) * inRow : 0);
          std::uint8_t* firstOut = out.data() + (destinationUp ? (kRows - 1) * outRow : 0);
          // A negative stride walks upwards from the last row of its record.
          ASSERT_TRUE(CopyPixelRows(first, sourceUp ? -inRow : inRow, inBytes, firstOut,
                                    destinationUp ? -outRow : outRow, outBytes,
                                    static_cast<std::size_t>(width), kRows));
          int wrong = 0;
          for (int y = 0; y < kRows; ++y) {
            const std::uint8_t* source = in.data() + (sourceUp ? kRows - 1 - y : y) * inRow;
            const std::uint8_t* target = out.data() + (destinationUp ? kRows - 1 - y : y) * outRow;
            for (int x = 0; x < width; ++x) {
              const std::uint8_t* p = source + x * inBytes;
              const std::uint8_t* q = target + x * outBytes;
              for (int c = 0; c < outBytes; ++c) {
                // The first three bytes are copied. The fourth comes from the source when 4 bytes
                // go to 4, and is 0 when 3 are widened to 4; going from 4 to 3 compares only
                // three.
                const int want = c < 3 ? p[c] : inBytes == 4 ? p[3] : 0;
                // Every mismatch counts in wrong, but only the first five are reported per case.
                if (q[c] != want && ++wrong <= 5)
                  ADD_FAILURE() << "row " << y << " pixel " << x << " byte " << c << ": " << int{q[c]}
                                << " in place of " << want;
              }
            }
            // The kPad bytes after each destination row's pixels must keep the kUntouched fill.
            for (int i = width * outBytes; i < outRow; ++i)
              if (target[i] != kUntouched && ++wrong <= 5)
                ADD_FAILURE() << "row " << y << ": padding byte " << i << " written";
          }
          EXPECT_EQ(wrong, 0);
        }
  // Any other pairing copies nothing.
  std::vector<std::uint8_t> in(64, 1), out(64, kUntouched);
  // Pairings other than 3 and 4 bytes, including zero and negative sizes, must return false
  // without writing.
  const std::pair<int, int> refused[] = {{3, 2}, {2, 4}, {4, 1}, {0, 0}, {-3, -3}};
  for (const auto& [inBytes, outBytes] : refused) {
    EXPECT_FALSE(CopyPixelRows(in.data(), 16, inBytes, out.data(), 16, outBytes, 4, 2))
        << inBytes << " -> " << outBytes;
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), kUntouched), 64);
}

TEST(RowConverterTest, PackPlanesToRgb32TakesTheLowBytesInReverseOrder) {
  // Only each sample's low byte is kept: 0x01 and 0x02 from the first two planes, and 0x01 and
  // 0xFF from the third.
  const std::uint16_t p1[] = {0x1101, 0x1102};
  const std::uint16_t p2[] = {0x2201, 0x2202};
  const std::uint16_t p3[] = {0x3301, 0x33FF};
  TPlanarPicture16 picture;
  picture.width = 2;
  picture.height = 1;
  picture.planes[0] = p1;
  picture.planes[1] = p2;
  picture.planes[2] = p3;
  std::uint8_t out[9];
  std::memset(out, 0xEE, sizeof out);
  // Two pixels fill out[0..7], leaving the 0xEE in out[8]. Each pixel takes plane 2, plane 1, then
  // plane 0, then a 0, so pixel 1 becomes 0xFF, 0x02, 0x02, 0.
  PackPlanesToRgb32(picture, out);
  const std::uint8_t want[9] = {0x01, 0x01, 0x01, 0, 0xFF, 0x02, 0x02, 0, 0xEE};
  EXPECT_EQ(std::memcmp(out, want, 9), 0);
}

// ---------------------------------------------------------------------------
// PSNR.

// The formula of the comparison, written out plainly over two sections of
// 24 or 32 bits. The channels are read in storage order: g++ 12.2 at -O3
// vectorises a loop that gathers them in reverse order with a step known
// only at run time (PixelRgb's {p[2], p[1], p[0]}) into wrong code, which
// made this reference, not the comparison, give another value.
double ReferencePsnr(const TDibSection& a, const TDibSection& b) {
  // Squared differences of the first three bytes add up in 64 bits, and the mean divides by width
  // × height × 3. It is used only on sections that differ.
  const int stepA = a.BitCount() / 8;
  const int stepB = b.BitCount() / 8;
  std::int64_t sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const std::uint8_t* pa = a.RowFromTop(y) + x * stepA;
      const std::uint8_t* pb = b.RowFromTop(y) + x * stepB;
      for (int c = 0; c < 3; ++c) {
        const int d = int{pa[c]} - int{pb[c]};
        sum += d * d;
      }
    }
  const double mse = static_cast<double>(sum) / (double(a.Width()) * a.Height() * 3);
  return 20 * std::log10(255 / std::sqrt(mse));
}

TEST(PsnrTest, OnePixelOfFullRed) {
  // Two black 2×1 pixels, except that byte 2 (red) of pixel 1 in b is 255. The sum is 65025, so
  // MSE = 65025 / 6 = 10837.5 and 255 / √10837.5 = √6, giving PSNR = 10·log10 6 ≈ 7.7815.
  TDibPtr a = CreateDibSectionEx(2, 1, 32);
  TDibPtr b = CreateDibSectionEx(2, 1, 32);
  b->RowFromTop(0)[4 + 2] = 255;
  double psnr = 0;
  ASSERT_EQ(ComputeBitmapPsnr(*a, *b, psnr), PSNR_OK);
  EXPECT_NEAR(psnr, 7.7815, 5e-5);
  EXPECT_DOUBLE_EQ(psnr, 20 * std::log10(255 / std::sqrt(10837.5)));
}

TEST(PsnrTest, ResultCodes) {
  TDibPtr a = CreateDibSectionEx(4, 3, 32);
  TDibPtr b = CreateDibSectionEx(4, 3, 32);
  FillRandom(*a, 1);
  *b = *a;
  // Flipping the fourth byte of pixel 0 in row 1 leaves the result IDENTICAL, and psnr keeps its
  // −1.
  b->RowFromTop(1)[3] ^= 0xFF;  // the fourth byte does not count
  double psnr = -1;
  EXPECT_EQ(ComputeBitmapPsnr(*a, *b, psnr), PSNR_IDENTICAL);
  EXPECT_EQ(psnr, -1);
  // A different height or width gives SIZE_DIFFERS.
  EXPECT_EQ(ComputeBitmapPsnr(*a, *CreateDibSectionEx(4, 4, 32), psnr), PSNR_SIZE_DIFFERS);
  EXPECT_EQ(ComputeBitmapPsnr(*a, *CreateDibSectionEx(5, 3, 32), psnr), PSNR_SIZE_DIFFERS);
  TDibSection noBits = *a;
  // bits one byte short of the rows gives FAILED, in either argument order.
  noBits.bits.resize(noBits.bits.size() - 1);
  EXPECT_EQ(ComputeBitmapPsnr(*a, noBits, psnr), PSNR_FAILED);
  EXPECT_EQ(ComputeBitmapPsnr(noBits, *a, psnr), PSNR_FAILED);
  // Sections with no bits and an unset width compare as IDENTICAL and leave psnr unchanged.
  TDibSection empty1, empty2;
  empty1.header.biBitCount = empty2.header.biBitCount = 32;
  empty1.header.biHeight = empty2.header.biHeight = 5;
  EXPECT_EQ(ComputeBitmapPsnr(empty1, empty2, psnr), PSNR_IDENTICAL);
  EXPECT_EQ(psnr, -1);
}

TEST(PsnrTest, MatchesTheFormulaAcrossDepthsAndRowOrders) {
  TDibPtr a = CreateDibSectionEx(37, 13, 32);
  // Rows are matched by picture row, so the different row orders of a and b compare like for like.
  TDibPtr b = CreateDibSectionEx(37, -13, 32);  // top-down
  FillRandom(*a, 5);
  FillRandom(*b, 6);
  double psnr = 0;
  ASSERT_EQ(ComputeBitmapPsnr(*a, *b, psnr), PSNR_OK);
  EXPECT_NEAR(psnr, ReferencePsnr(*a, *b), 1e-9);

  // The same pictures at 24 bits give the same value.
  TDibPtr a24 = CreateDibSectionEx(37, 13, 24);
  TDibPtr b24 = CreateDibSectionEx(37, 13, 24);
  // The 24-bit copies take each pixel's first three bytes. The dropped fourth byte never counts,
  // so the value stays the same, also when a 24-bit section is compared with a 32-bit one.
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 37; ++x) {
      std::memcpy(a24->RowFromTop(y) + 3 * x, a->RowFromTop(y) + 4 * x, 3);
      std::memcpy(b24->RowFromTop(y) + 3 * x, b->RowFromTop(y) + 4 * x, 3);
    }
  double psnr24 = 0, mixed = 0;
  ASSERT_EQ(ComputeBitmapPsnr(*a24, *b24, psnr24), PSNR_OK);
  EXPECT_DOUBLE_EQ(psnr24, psnr);
  ASSERT_EQ(ComputeBitmapPsnr(*a24, *b, mixed), PSNR_OK);
  EXPECT_DOUBLE_EQ(mixed, psnr);

  // A palette picture compares by its colours.
  TDibPtr p8 = CreateDibSectionEx(2, 1, 8);
  // Pixel 1 of the 8-bit section is index 9, (32, 32, 0) in the 3-3-2 table, and pixel 0 is index
  // 0, black. The 24-bit pixel 1 gets green (+1) and red (+2) set to 32.
  p8->RowFromTop(0)[1] = 9;  // (32, 32, 0)
  TDibPtr rgb = CreateDibSectionEx(2, 1, 24);
  rgb->RowFromTop(0)[3 + 1] = 32;
  rgb->RowFromTop(0)[3 + 2] = 32;
  EXPECT_EQ(ComputeBitmapPsnr(*p8, *rgb, psnr), PSNR_IDENTICAL);
}

TEST(PsnrTest, WideRowsOfMaximalDifferenceDoNotOverflow) {
  // Every channel differs by 255, so one row adds 70001 × 3 × 65025 = 13,655,445,075, which is
  // beyond 32 bits. MSE is then 65025, so PSNR = 20·log10(255 / 255) = 0.
  const int width = 70001;
  TDibPtr a = CreateDibSectionEx(width, 2, 32);
  TDibPtr b = CreateDibSectionEx(width, 2, 32);
  std::fill(b->bits.begin(), b->bits.end(), 0xFF);
  double psnr = 0;
  ASSERT_EQ(ComputeBitmapPsnr(*a, *b, psnr), PSNR_OK);
  EXPECT_NEAR(psnr, 0.0, 1e-12);  // MSE = 255^2
  TDibPtr a24 = CreateDibSectionEx(width, 2, 24);
  TDibPtr b24 = CreateDibSectionEx(width, 2, 24);
  std::fill(b24->bits.begin(), b24->bits.end(), 0xFF);
  ASSERT_EQ(ComputeBitmapPsnr(*a24, *b24, psnr), PSNR_OK);
  EXPECT_NEAR(psnr, 0.0, 1e-12);
}

}  // namespace
