// The channel reader: construction, binding to a channel's source, and the
// pick of the path reader that plays it. The navigation is in
// image_sequence.cpp, the path readers in frame_loop_reader.cpp,
// media_graph_reader.cpp and mng_channel_reader.cpp.

#include "io/read_stream.h"

namespace ReadStream {

using namespace ZarnTypes;

const char* const CReadStream::kSequenceExtensions[kSequenceExtensionCount] = {
    ".bmp", ".yuv", ".jpg", ".jp2", ".jpc", ".png", ".gif", ".tif"};

// MPEG-1, H.264, the DVD file types, stills, PGM, YUV and every unknown
// type go to the frame loop, which finds a reader or refuses.
TReadPath GetReadPath(std::int32_t eStreamType) { return ReadPathOfStreamType(eStreamType); }

CReadStream::CReadStream(int nChannel) : m_nBoundChannel(nChannel) { m_State.nChannel = nChannel; }

CReadStream::~CReadStream() = default;

void CReadStream::SetDescription(const TReaderSource& source) {
  m_State.source = source;
  m_State.currentFiles.ForgetFrameFiles();
  PickPath();
}

bool CReadStream::SetSource(int nChannel, const TMediaSource& source) {
  if (nChannel < 0 || nChannel >= 4) {
    return false;
  }
  m_nBoundChannel = nChannel;
  TReaderSource& own = m_State.source;
  own.eStreamType = source.eStreamType;
  own.nSourceCategory = source.eSourceCategory;
  own.eFileFormat = source.eFileFormat;
  own.ePixelFormat = source.eFramePixelFormat;
  own.nWidth = source.nWidth;
  own.nHeight = source.nHeight;
  own.bSequence = source.bRead != FALSE_;
  own.sPath = source.sPath;
  m_State.currentFiles.ForgetFrameFiles();
  PickPath();
  return true;
}

void CReadStream::PickPath() {
  IPathReader* pPath = &m_FrameLoop;
  switch (ReadPathOfStreamType(m_State.source.eStreamType)) {
    case READ_PATH_MEDIA_GRAPH: pPath = &m_MediaGraph; break;
    case READ_PATH_MNG: pPath = &m_Mng; break;
    case READ_PATH_FRAME_LOOP:
    default: break;
  }
  pPath->SourceSet();
  m_pPath.store(pPath);
}

void CReadStream::SetFrameRange(std::int32_t nFirstFrame, std::int32_t nFrameLimit) {
  // A capture session is told of a range before the engine can hold a
  // frame for it, and of its end only after: a direct call on the device's
  // thread that already began may still meet the new range (its frames
  // lost meanwhile are counted), later ones go through the session's own
  // thread.
  const bool bSet = nFirstFrame != nFrameLimit;
  if (bSet) m_State.bFrameRangeSet.store(true);
  m_State.nFirstFrame.store(nFirstFrame);
  m_State.nFrameLimit.store(nFrameLimit);
  if (!bSet) m_State.bFrameRangeSet.store(false);
}

bool CReadStream::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  m_State.nVolumeLevel.store(nLevel);
  m_State.nVolumeScale.store(nMaximum);
  return Path().SetVolume(nLevel, nMaximum);
}

void CReadStream::EnableSound(bool bOn) {
  m_State.bSoundOn.store(bOn);
  Path().EnableSound(bOn);
}

}  // namespace ReadStream
