#pragma once
// The encoder records, the video-pane and the picture-in-picture records in
// the byte layout the saved settings and the save prompt keep them in
// (little-endian fields; a byte field is followed by three bytes of
// padding, which writing leaves as they were). Each layout is one field
// list, run both ways by the record codec (platform/record_codec.h).

#include <cstddef>
#include <cstdint>

#include "io/codecs/save_picture.h"
#include "platform/record_codec.h"
#include "shell/prog_cfg.h"

namespace ZarnTypes {
struct TVideoPaneSettings;
struct TPictInPict;
}  // namespace ZarnTypes

namespace ZarnDoc::Blocks {

// A channel's video-pane record (28 bytes): fast-stretch byte, "View" and
// "Play" stretch modes, three values and a flag of the document's own.
template <class TCodec, class TRecord>
void CodeVideoPane(TCodec& c, TRecord& s) {
  c.Flag(0, s.bFastStretch);
  c.I32(4, s.nViewMode);
  c.I32(8, s.nPlayMode);
  for (std::size_t i = 0; i < 3; ++i) c.I32(12 + 4 * i, s.nValue[i]);
  c.Flag(24, s.bFlag);
}

// A pane's picture-in-picture record (56 bytes): the enabled byte, then 13
// 32-bit values.
template <class TCodec, class TRecord>
void CodePip(TCodec& c, TRecord& p) {
  c.Flag(0, p.bEnabled);
  c.I32(4, p.nOptionsValue);
  c.I32(8, p.nInsetChannel);
  c.I32(12, p.nPlacement);
  c.I32(16, p.nX);
  c.I32(20, p.nY);
  c.I32(24, p.nWidth);
  c.I32(28, p.nHeight);
  c.I32(32, p.nSourceRect);
  c.I32(36, p.nSourceX);
  c.I32(40, p.nSourceY);
  c.I32(44, p.nSourceWidth);
  c.I32(48, p.nSourceHeight);
  c.I32(52, p.nLast);
}

// The layout the JPEG 2000 and TIFF records share (36 bytes): a value, a
// byte, colour space, bit depth, a byte, palette kind, significant colour
// bits, compression and quality.
template <class TCodec, class TInt, class TByte>
void CodeCodecRecord36(TCodec& c, TInt& first, TByte& reserved1, TInt& colorSpace, TInt& bitDepth,
                       TByte& reserved2, TInt& paletteKind, TInt& colorBits, TInt& compression,
                       TInt& quality) {
  c.I32(0, first);
  c.U8(4, reserved1);
  c.I32(8, colorSpace);
  c.I32(12, bitDepth);
  c.U8(16, reserved2);
  c.I32(20, paletteKind);
  c.I32(24, colorBits);
  c.I32(28, compression);
  c.I32(32, quality);
}

template <class TCodec, class TRecord>
void CodeJpeg2000(TCodec& c, TRecord& s) {
  CodeCodecRecord36(c, s.nFileFormat, s.bReserved1, s.nColorSpace, s.nBitDepth, s.bReserved2, s.nPaletteKind,
                    s.nColorBits, s.nCompressionMode, s.nQuality);
}

template <class TCodec, class TRecord>
void CodeTiff(TCodec& c, TRecord& s) {
  CodeCodecRecord36(c, s.nReserved, s.bReserved1, s.nColorSpace, s.nBitDepth, s.bReserved2, s.nPaletteKind,
                    s.nColorBits, s.nCompression, s.nQuality);
}

// The PNG record (28 bytes).
template <class TCodec, class TRecord>
void CodePng(TCodec& c, TRecord& s) {
  c.I32(0, s.nFileFormat);
  c.I32(4, s.nColorType);
  c.I32(8, s.nBitDepth);
  c.U8(12, s.bInterlaced);
  c.I32(16, s.nCompressionLevel);
  c.I32(20, s.nPaletteKind);
  c.I32(24, s.nSignificantBits);
}

// The GIF record (32 bytes).
template <class TCodec, class TRecord>
void CodeGif(TCodec& c, TRecord& s) {
  c.I32(0, s.nFirst);
  c.I32(4, s.nReserved1);
  c.I32(8, s.nReserved2);
  c.I32(12, s.nColorSpace);
  c.I32(16, s.nBitDepth);
  c.U8(20, s.bReserved);
  c.I32(24, s.nPaletteKind);
  c.I32(28, s.nSignificantBits);
}

// Each record's block: its size and its field list.
template <class TRecord>
struct TBlockLayout;

template <>
struct TBlockLayout<ZarnTypes::TVideoPaneSettings> {
  static constexpr std::size_t kSize = 28;
  static void Code(auto& c, auto& r) { CodeVideoPane(c, r); }
};

template <>
struct TBlockLayout<ZarnTypes::TPictInPict> {
  static constexpr std::size_t kSize = 56;
  static void Code(auto& c, auto& r) { CodePip(c, r); }
};

template <>
struct TBlockLayout<ZarnTypes::TJpeg2000Settings> {
  static constexpr std::size_t kSize = 36;
  static void Code(auto& c, auto& r) { CodeJpeg2000(c, r); }
};

template <>
struct TBlockLayout<PngMgr::TPngSettings> {
  static constexpr std::size_t kSize = 28;
  static void Code(auto& c, auto& r) { CodePng(c, r); }
};

template <>
struct TBlockLayout<ZarnTypes::TGifSettings> {
  static constexpr std::size_t kSize = 32;
  static void Code(auto& c, auto& r) { CodeGif(c, r); }
};

template <>
struct TBlockLayout<ZarnTypes::TTiffSettings> {
  static constexpr std::size_t kSize = 36;
  static void Code(auto& c, auto& r) { CodeTiff(c, r); }
};

template <class TRecord>
using TRecordBlock = shell::TBlock<TBlockLayout<TRecord>::kSize>;

// Encoding writes a record's fields into its block, leaving the padding;
// decoding reads them from one.
template <class TRecord>
void Encode(const TRecord& r, TRecordBlock<TRecord>& b) {
  platform::TRecordEncoder c(b);
  TBlockLayout<TRecord>::Code(c, r);
}

template <class TRecord>
void Decode(const TRecordBlock<TRecord>& b, TRecord& r) {
  platform::TRecordDecoder c(b);
  TBlockLayout<TRecord>::Code(c, r);
}

}  // namespace ZarnDoc::Blocks
