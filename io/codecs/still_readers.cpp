// The still readers behind one call.

#include "io/codecs/still_readers.h"

#include <memory>

namespace StillReaders {

using namespace ZarnTypes;

// Dispatches a still-image read to a codec manager through a table of rows, each pairing a codec
// with a function that calls one manager of a CStillReaders. FindCodec scans the table in order.
// Reads and IsCodecStillFormat only test whether a row matches. ReadStill tests first, then builds
// a fresh set of managers on the heap for the one read.
const CStillReaders::TCodecRow CStillReaders::kCodecs[] = {
    {STILL_CODEC_GIF, [](CStillReaders& r, TMediaRequest& q) { return r.m_GifMgr.ReadGif(q); }},
    {STILL_CODEC_JPEG, [](CStillReaders& r, TMediaRequest& q) { return r.m_JpegMgr.ReadJpeg(q); }},
    {STILL_CODEC_JPEG2000,
     [](CStillReaders& r, TMediaRequest& q) { return r.m_Jpeg2000Mgr.ReadJpeg2000(q); }},
    {STILL_CODEC_PNG, [](CStillReaders& r, TMediaRequest& q) { return r.m_PngMgr.ReadPng(q); }},
    {STILL_CODEC_TIFF, [](CStillReaders& r, TMediaRequest& q) { return r.m_TiffMgr.ReadTiff(q); }},
};

const CStillReaders::TCodecRow* CStillReaders::FindCodec(TStillCodec codec) {
  for (const TCodecRow& row : kCodecs)
    if (row.codec == codec) return &row;
  // No row matches, as for STILL_CODEC_BMP, so Reads gives false.
  return nullptr;
}

bool CStillReaders::Reads(TStillCodec codec) { return FindCodec(codec) != nullptr; }

bool CStillReaders::Read(TStillCodec codec, TMediaRequest& request) {
  const TCodecRow* row = FindCodec(codec);
  // With no row, false is returned and no manager runs; otherwise the manager's own result is
  // returned.
  return row != nullptr && row->read(*this, request);
}

bool IsCodecStillFormat(std::int32_t format) { return CStillReaders::Reads(StillCodecOfFormat(format)); }

bool ReadStill(TMediaRequest& request) {
  const TStillCodec codec = StillCodecOfFormat(request.eSourceFormat);
  // Tested before allocating, so an unread format builds no managers.
  if (!CStillReaders::Reads(codec)) return false;
  // Made for this call only (on the heap: the managers are not small).
  const auto readers = std::make_unique<CStillReaders>();
  return readers->Read(codec, request);
}

}  // namespace StillReaders
