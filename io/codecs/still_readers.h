#pragma once
// The image codec managers that read still files (GIF, JPEG, JPEG 2000,
// PNG, TIFF), one row per still codec (TSourceKind::eStillCodec,
// media/source_kinds.h): a new codec is its manager and one row here. The
// engine's decode and the file dialog's preview read through managers made
// for one call; a channel reader keeps one set for its whole sequence.
//
// Bitmaps are not read here: the document's image holder and the channel
// reader's frame loop read them with the program's own bitmap reader.

#include "io/codecs/gif_mgr.h"
#include "io/codecs/jpeg2000_mgr.h"
#include "io/codecs/jpeg_mgr.h"
#include "io/codecs/png_mgr.h"
#include "io/codecs/tiff_mgr.h"
#include "io/media_request.h"
#include "media/source_kinds.h"

namespace StillReaders {

class CStillReaders {
 public:
  // Reads the request's file with the manager of `codec` (the manager sets
  // the request's results); false for a codec no row reads
  // (STILL_CODEC_NONE, STILL_CODEC_BMP).
  bool Read(ZarnTypes::TStillCodec codec, ZarnTypes::TMediaRequest& request);
  // Whether a row reads `codec`.
  static bool Reads(ZarnTypes::TStillCodec codec);

 private:
  // A codec's row: its manager's read.
  struct TCodecRow {
    ZarnTypes::TStillCodec codec;
    bool (*read)(CStillReaders& readers, ZarnTypes::TMediaRequest& request);
  };
  static const TCodecRow kCodecs[];
  static const TCodecRow* FindCodec(ZarnTypes::TStillCodec codec);

  GifMgr::CGifMgr m_GifMgr;
  JpegMgr::CJpegMgr m_JpegMgr;
  Jpeg2000Mgr::CJpeg2000Mgr m_Jpeg2000Mgr;
  PngMgr::CPngMgr m_PngMgr;
  TiffMgr::CTiffMgr m_TiffMgr;
};

// Whether a format's stills are read by a codec row (all stills but the
// bitmaps).
bool IsCodecStillFormat(std::int32_t format);

// Reads the request's file with the codec of its source format, through
// managers made for this one call; false when the format has no library
// codec.
bool ReadStill(ZarnTypes::TMediaRequest& request);

}  // namespace StillReaders
