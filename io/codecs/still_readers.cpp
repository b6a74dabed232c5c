// The still readers behind one call.

#include "io/codecs/still_readers.h"

#include <memory>

namespace StillReaders {

using namespace ZarnTypes;

bool CStillReaders::Read(TStillCodec codec, TMediaRequest& request) {
  switch (codec) {
    case STILL_CODEC_GIF: return m_GifMgr.ReadGif(request);
    case STILL_CODEC_JPEG: return m_JpegMgr.ReadJpeg(request);
    case STILL_CODEC_JPEG2000: return m_Jpeg2000Mgr.ReadJpeg2000(request);
    case STILL_CODEC_PNG: return m_PngMgr.ReadPng(request);
    case STILL_CODEC_TIFF: return m_TiffMgr.ReadTiff(request);
    default: return false;
  }
}

bool ReadStill(TMediaRequest& request) {
  const TStillCodec codec = StillCodecOfFormat(request.eSourceFormat);
  if (codec == STILL_CODEC_NONE || codec == STILL_CODEC_BMP) return false;
  // Made for this call only (on the heap: the managers are not small).
  const auto readers = std::make_unique<CStillReaders>();
  return readers->Read(codec, request);
}

}  // namespace StillReaders
