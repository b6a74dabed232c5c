// The document's stored blocks (video pane, picture in picture and the four
// encoder records) byte for byte: each is encoded with distinctive values
// into a block whose every byte was 0xCC (padding keeps what it held) and
// compared with the bytes the program has always stored, and those bytes
// decode back to the same values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_blocks.h"

using namespace ZarnTypes;
using namespace ZarnDoc::Blocks;

namespace {

// Spaces are dropped and each following pair of hex digits becomes one byte, in order: "0a ff"
// gives 0x0a, 0xff. A literal of the wrong length fails the test but still returns a block; bytes
// past the last digit stay zero and extra digits are ignored.
template <std::size_t N>
shell::TBlock<N> FromHex(const char* hex) {
  shell::TBlock<N> b{};
  std::string digits;
  for (const char* p = hex; *p; ++p)
    if (*p != ' ') digits.push_back(*p);
  EXPECT_EQ(digits.size(), 2 * N) << "golden literal of the wrong length";
  // Checking the digit count as well as N keeps a short literal from reading past the end of
  // `digits`.
  for (std::size_t i = 0; i < N && 2 * i + 1 < digits.size(); ++i)
    b[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  return b;
}

// Writes every byte as two lower-case hex digits with no spaces, so a failed comparison prints
// both blocks as readable text.
template <std::size_t N>
std::string ToHex(const shell::TBlock<N>& b) {
  std::string s;
  // Two digits plus the terminating null that snprintf writes.
  char two[3];
  for (std::uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02x", v);
    s += two;
  }
  return s;
}

// Used to give the encoder a known background, so any byte it does not write keeps the value `v`.
template <std::size_t N>
shell::TBlock<N> Filled(std::uint8_t v) {
  shell::TBlock<N> b;
  b.fill(v);
  return b;
}

// The fields of each record, for comparing two of them whole.
auto Fields(const TVideoPaneSettings& s) {
  return std::tuple(s.bFastStretch, s.nViewMode, s.nPlayMode, s.nValue[0], s.nValue[1], s.nValue[2], s.bFlag);
}
auto Fields(const TPictInPict& p) {
  return std::tuple(p.bEnabled, p.nOptionsValue, p.nInsetChannel, p.nPlacement, p.nX, p.nY, p.nWidth,
                    p.nHeight, p.nSourceRect, p.nSourceX, p.nSourceY, p.nSourceWidth, p.nSourceHeight,
                    p.nLast);
}
auto Fields(const TJpeg2000Settings& s) {
  return std::tuple(s.nFileFormat, s.bReserved1, s.nColorSpace, s.nBitDepth, s.bReserved2, s.nPaletteKind,
                    s.nColorBits, s.nCompressionMode, s.nQuality);
}
auto Fields(const PngMgr::TPngSettings& s) {
  return std::tuple(s.nFileFormat, s.nColorType, s.nBitDepth, s.bInterlaced, s.nCompressionLevel,
                    s.nPaletteKind, s.nSignificantBits);
}
auto Fields(const TGifSettings& s) {
  return std::tuple(s.nFirst, s.nReserved1, s.nReserved2, s.nColorSpace, s.nBitDepth, s.bReserved,
                    s.nPaletteKind, s.nSignificantBits);
}
auto Fields(const TTiffSettings& s) {
  return std::tuple(s.nReserved, s.bReserved1, s.nColorSpace, s.nBitDepth, s.bReserved2, s.nPaletteKind,
                    s.nColorBits, s.nCompression, s.nQuality);
}

// Each multi-byte field gets different bytes, and some fields are negative. A swapped, shortened
// or misplaced field then changes the encoded bytes.
TVideoPaneSettings VideoPane() {
  TVideoPaneSettings s;
  s.bFastStretch = true;
  s.nViewMode = 0x01020304;
  s.nPlayMode = -2;
  s.nValue[0] = 0x11121314;
  s.nValue[1] = 0x21222324;
  s.nValue[2] = -0x31323334;
  s.bFlag = true;
  return s;
}

TPictInPict Pip() {
  TPictInPict p;
  p.bEnabled = true;
  p.nOptionsValue = 0x0A0B0C0D;
  p.nInsetChannel = 3;
  p.nPlacement = 0x100;
  p.nX = -17;
  p.nY = 0x2345;
  p.nWidth = 0x3456;
  p.nHeight = 0x4567;
  p.nSourceRect = 0x5678;
  p.nSourceX = -0x6789;
  p.nSourceY = 0x789A;
  p.nSourceWidth = 0x89AB;
  p.nSourceHeight = 0x9ABC;
  p.nLast = 0x7FFFFFFF;
  return p;
}

TJpeg2000Settings Jpeg2000() {
  TJpeg2000Settings s;
  s.nFileFormat = 0x10203040;
  s.bReserved1 = 0xA1;
  s.nColorSpace = 0x11;
  s.nBitDepth = 0x1234;
  s.bReserved2 = 0xA2;
  s.nPaletteKind = -5;
  s.nColorBits = 0x66;
  s.nCompressionMode = 0x770000;
  s.nQuality = 0x12345678;
  return s;
}

PngMgr::TPngSettings Png() {
  PngMgr::TPngSettings s;
  s.nFileFormat = 0x01000002;
  s.nColorType = 0x0300;
  s.nBitDepth = 0x040000;
  s.bInterlaced = 0xB5;
  s.nCompressionLevel = -9;
  s.nPaletteKind = 0x5A5A;
  s.nSignificantBits = 0x66000000;
  return s;
}

TGifSettings Gif() {
  TGifSettings s;
  s.nFirst = 0x00C0FFEE;
  s.nReserved1 = 0x2B;
  s.nReserved2 = -0x2C;
  s.nColorSpace = 0x3D00;
  s.nBitDepth = 0x4E0000;
  s.bReserved = 0xC6;
  s.nPaletteKind = 0x5F;
  s.nSignificantBits = 0x60616263;
  return s;
}

TTiffSettings Tiff() {
  TTiffSettings s;
  s.nReserved = 0x70717273;
  s.bReserved1 = 0xD1;
  s.nColorSpace = 0x74;
  s.nBitDepth = 0x7500;
  s.bReserved2 = 0xD2;
  s.nPaletteKind = 0x760000;
  s.nColorBits = -0x77;
  s.nCompression = 0x78797A7B;
  s.nQuality = 0x7C;
  return s;
}

// One block's check: encoding over 0xCC gives the golden bytes, decoding
// them gives the values back, and encoding over zeros differs from the
// golden bytes only in the padding.
template <std::size_t N, class TRecord>
void CheckBlock(const TRecord& values, const char* golden) {
  // The golden literal must hold exactly 2 * N hex digits, or FromHex fails the test.
  const shell::TBlock<N> expected = FromHex<N>(golden);
  // Because every byte starts as 0xCC, the golden bytes show which bytes Encode writes and which
  // it leaves alone.
  shell::TBlock<N> b = Filled<N>(0xCC);
  Encode(values, b);
  EXPECT_EQ(ToHex(b), ToHex(expected));

  // Value-initialised, so a field that Decode does not set compares as zero instead of an
  // indeterminate value.
  TRecord back{};
  // Decodes the golden bytes rather than `b`, so this check does not depend on the encode above.
  Decode(expected, back);
  EXPECT_EQ(Fields(back), Fields(values));

  // Encodes a second time over zeros. A byte that Encode writes comes out the same as over 0xCC. A
  // byte that differs must therefore be one it left alone, and the golden block must hold 0xCC
  // there; otherwise Encode's output depended on the block's old contents.
  shell::TBlock<N> zeros{};
  Encode(values, zeros);
  for (std::size_t i = 0; i < N; ++i) {
    if (zeros[i] != expected[i]) {
      EXPECT_EQ(expected[i], 0xCC) << "byte " << i << " is a field's";
    }
  }
}

}  // namespace

// N is the block size in bytes. It picks the Encode and Decode overloads for that record and must
// match the golden literal.
TEST(StoredBlocks, VideoPaneRecordKeepsItsBytes) {
  CheckBlock<28>(VideoPane(), "01cccccc 04030201 feffffff 14131211 24232221 cccccdce 01cccccc");
}

TEST(StoredBlocks, PictureInPictureRecordKeepsItsBytes) {
  CheckBlock<56>(Pip(),
                 "01cccccc 0d0c0b0a 03000000 00010000 efffffff 45230000 56340000 67450000"
                 " 78560000 7798ffff 9a780000 ab890000 bc9a0000 ffffff7f");
}

TEST(StoredBlocks, Jpeg2000RecordKeepsItsBytes) {
  CheckBlock<36>(Jpeg2000(),
                 "40302010 a1cccccc 11000000 34120000 a2cccccc fbffffff 66000000 00007700 78563412");
}

TEST(StoredBlocks, PngRecordKeepsItsBytes) {
  CheckBlock<28>(Png(), "02000001 00030000 00000400 b5cccccc f7ffffff 5a5a0000 00000066");
}

TEST(StoredBlocks, GifRecordKeepsItsBytes) {
  CheckBlock<32>(Gif(), "eeffc000 2b000000 d4ffffff 003d0000 00004e00 c6cccccc 5f000000 63626160");
}

TEST(StoredBlocks, TiffRecordKeepsItsBytes) {
  CheckBlock<36>(Tiff(), "73727170 d1cccccc 74000000 00750000 d2cccccc 00007600 89ffffff 7b7a7978 7c000000");
}

// A stored flag byte of any non-zero value reads as set; a set flag is
// stored as 1.
TEST(StoredBlocks, FlagBytesReadAnyNonZeroAsSetAndStoreOne) {
  // Zeroed block with the flag bytes at offsets 0 and 24 set to values other than 1.
  shell::TBlock<28> pane{};
  pane[0] = 0x80;
  pane[24] = 0x02;
  // Both flags start false, so reading them as true shows that Decode set them from the bytes.
  TVideoPaneSettings s;
  s.bFastStretch = false;
  s.bFlag = false;
  Decode(pane, s);
  EXPECT_TRUE(s.bFastStretch);
  EXPECT_TRUE(s.bFlag);
  // Encoding into the same block overwrites both flag bytes with 1, and this is what the two
  // checks below look for.
  Encode(s, pane);
  EXPECT_EQ(pane[0], 1);
  EXPECT_EQ(pane[24], 1);

  // The picture-in-picture flag sits at offset 0; 0x40 is another non-zero value that is not 1.
  shell::TBlock<56> pip{};
  pip[0] = 0x40;
  TPictInPict p;
  Decode(pip, p);
  EXPECT_TRUE(p.bEnabled);
  Encode(p, pip);
  EXPECT_EQ(pip[0], 1);
}
