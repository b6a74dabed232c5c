// The MNG path of a channel reader: its player's request, and the controls
// of the running animation.

#include "io/mng_channel_reader.h"

#include <algorithm>
#include <string>

namespace ReadStream {

using namespace ZarnTypes;

CMngChannelReader::CMngChannelReader(TChannelState& state) : m_State(state) {}

CMngChannelReader::~CMngChannelReader() { FreeFrameBuffer(&m_FrameBuffer); }

// The request and its block live on this stack for the session; the player
// reads the channel's stop flag and the seek request through the block while
// it plays.
bool CMngChannelReader::Run() {
  const std::string path = m_State.source.sPath;
  TMediaRequest request;
  MngMgr::TMngParams params;

  // The player draws 24- or 32-bit canvases; the channel's frames are 24-bit
  // unless it asks for 32.
  FillSessionRequest(m_State, request, path, MEDIA_REQ_MNG, &params, &m_FrameBuffer);

  // Every session starts from the fraction last asked for.
  ShareDelivery(m_State, params, &MngMgr::TMngParams::nProcId);
  params.bFlag = true;

  const bool bOk = m_Mng.Run(&request);
  m_State.seek.ResetFraction();
  return bOk;
}

void CMngChannelReader::Pause() { m_Mng.Pause(); }

void CMngChannelReader::Resume() { m_Mng.Resume(); }

void CMngChannelReader::Stop() {
  if (m_Mng.GetState() != MngMgr::MNG_STATE_STOPPED) m_Mng.Stop();
}

bool CMngChannelReader::GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) {
  if (pProgress == nullptr) return false;
  switch (m_Mng.GetSeekMode()) {
    case MngMgr::MNG_SEEK_BY_FRAME:
      pProgress->nPosition = std::max<std::int64_t>(0, m_Mng.GetFrameNumber());
      pProgress->nDuration = m_Mng.GetFrameCount();
      break;
    case MngMgr::MNG_SEEK_BY_BYTE:
      pProgress->nPosition = m_Mng.GetBytesRead();
      pProgress->nDuration = m_Mng.GetFileSize();
      break;
    default: break;  // no header yet: the record stays as it is
  }
  return true;
}

std::int64_t CMngChannelReader::GetPositionMs() { return m_Mng.GetPositionMs(); }

bool CMngChannelReader::GetPosition(DShowMgr::TMediaPosition* pPosition) {
  if (pPosition == nullptr) return false;
  *pPosition = DShowMgr::TMediaPosition{};
  pPosition->eKind = DShowMgr::MEDIA_POS_STREAM_TIME;
  pPosition->nPosition = 0;
  return true;
}

bool CMngChannelReader::Seek(std::int32_t nNumerator, std::int32_t nDenominator) {
  return m_Mng.SeekToFraction(nNumerator, nDenominator);
}

}  // namespace ReadStream
