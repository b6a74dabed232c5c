// The media-graph path of a channel reader: its session's request, and the
// controls of the running session.

#include "io/media_graph_reader.h"

#include "media/device_kinds.h"
#include "media/file_types.h"

namespace ReadStream {

using namespace ZarnTypes;

CMediaGraphReader::CMediaGraphReader(TChannelState& state)
    : m_State(state), m_pSession(DShowMgr::MakeMediaSession()) {}

CMediaGraphReader::~CMediaGraphReader() { FreeFrameBuffer(&m_FrameBuffer); }

void CMediaGraphReader::SourceSet() {
  const TReaderSource& source = m_State.source;
  m_eGraph.store(SessionGraphOf(StreamTypeToFileFormat(source.eStreamType), source.nDeviceCategory));
}

// The request and its parameter block live on this stack for the session;
// the session reads the channel's live values (stop, end, seek, sound,
// volume, recording) through the block's pointers while it plays.
bool CMediaGraphReader::Run() {
  const TReaderSource& source = m_State.source;
  const TReaderDelivery& delivery = m_State.delivery;
  const TReaderDeviceSettings& settings = m_State.deviceSettings;
  const std::string path = source.sPath;
  TMediaRequest request;
  TSourceParams params;

  // The session delivers DIB rows of 32 bits when the channel's frames are
  // RGB32, else of 24 bits.
  FillSessionRequest(m_State, request, path, MEDIA_REQ_DSHOW_SOURCE, &params, &m_FrameBuffer);
  request.nDeviceKind = source.nDeviceKind;

  // Every session resumes from the fraction last asked for (0 of 1 after a
  // session: from the start, which a fresh session is not sought to).
  ShareDelivery(m_State, params, &ZarnTypes::TSourceParams::nSenderId);
  params.pSoundFlag = &m_State.bSoundOn;
  params.pVolumeLevel = &m_State.nVolumeLevel;
  params.pVolumeMaximum = &m_State.nVolumeScale;
  params.bTopDownRows = delivery.bTopDownRows;
  params.eNativePixelFormat = source.eNativePixelFormat;
  params.eGrabPixelFormat = source.eGrabPixelFormat;
  // Recording inside a capture graph needs the channel's save-stream
  // settings, which capture sessions ask for; files play in preview.
  params.nWorkMode = settings.nCaptureWorkMode;
  const std::string output = settings.sCaptureOutputFile;
  params.pOutputFile = &output;
  // A capture session records from its start when the document records
  // this channel; later switches come through ToggleCaptureRecording. It
  // learns the channel (messages name it) and its Windows Media profile.
  if (source.nDeviceCategory == SDC_AUDIO_INPUT || source.nDeviceCategory == SDC_VIDEO_INPUT) {
    const bool bRecording = delivery.pRecordingFlag && delivery.pRecordingFlag->load();
    {
      // A switch pressed since the run was announced is the one the
      // session starts with, for a channel that records in its graph and
      // whose file was not refused at the start.
      std::lock_guard lock(m_CaptureSwitchLock);
      const bool bSwitch = m_bCaptureSwitchHeld ? m_bCaptureRecord.load() : bRecording;
      m_bCaptureRecord.store(bSwitch && settings.bCaptureRecordChannel);
    }
    params.pRecordFlag = &m_bCaptureRecord;
    m_CaptureRecording.wmProfileId = settings.captureWmProfile;
    m_CaptureRecording.pChannelSwitch = settings.pCaptureRecordSwitch;
    params.pRecordingBlock = &m_CaptureRecording;
    params.nChannelIndex = m_State.nChannel;
    params.bLogEnabled = settings.pCaptureLog != nullptr;
    params.pLog = settings.pCaptureLog;
    // A webcam starts in the format its channel saved.
    params.pVideoFormatRecord = &m_State.deviceSettings.videoFormatRecord;
    params.pAudioFormatRecord = &m_State.deviceSettings.audioFormatRecord;
    // While a frame range is set the engine may hold a frame call for long:
    // the device's own thread must never wait for it.
    params.pOwnerMayBlockFlag = &m_State.bFrameRangeSet;
  }
  // A video device takes the sound of the audio device another channel
  // opened along with it.
  const std::string companion = settings.sAudioDevicePath;
  params.bAudioCompanion = source.nDeviceCategory == SDC_VIDEO_INPUT && settings.bAudioFromChannel &&
                           settings.nAudioChannel >= 0 && settings.nAudioChannel < 4 && !companion.empty();
  params.pCompanionDevice = &companion;

  const bool bOk = m_pSession->Run(&request);
  m_State.seek.ResetFraction();
  EndCaptureSwitchHold();
  return bOk;
}

void CMediaGraphReader::Pause() { m_pSession->Pause(); }

void CMediaGraphReader::Resume() { m_pSession->Play(); }

void CMediaGraphReader::Stop() { m_pSession->Stop(); }

bool CMediaGraphReader::GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) {
  if (pProgress == nullptr) return false;
  return m_pSession->GetPositionAndDuration(pProgress);
}

std::int64_t CMediaGraphReader::GetPositionMs() {
  // A device's stream has no position of its own.
  if (m_eGraph.load() != SESSION_GRAPH_FILE) return -1;
  DShowMgr::TMediaPosition position;
  if (!m_pSession->GetPosition(&position)) return 0;
  return position.nPosition / 10000;
}

bool CMediaGraphReader::GetPosition(DShowMgr::TMediaPosition* pPosition) {
  if (pPosition == nullptr) return false;
  return m_pSession->GetPosition(pPosition);
}

bool CMediaGraphReader::Seek(std::int32_t nNumerator, std::int32_t nDenominator) {
  const std::int32_t eGraph = m_eGraph.load();
  if (eGraph != SESSION_GRAPH_FILE && eGraph != SESSION_GRAPH_DVD) return false;
  return m_pSession->SeekToFraction(nNumerator, nDenominator);
}

void CMediaGraphReader::ExpectRun() {
  const std::int32_t eGraph = m_eGraph.load();
  if (eGraph == SESSION_GRAPH_FILE) m_pSession->ExpectStream();
  // A capture session is due: its recording switch is held for its start.
  if (eGraph == SESSION_GRAPH_CAPTURE) {
    std::lock_guard lock(m_CaptureSwitchLock);
    m_bCaptureSessionDue = true;
    m_bCaptureSwitchHeld = false;
  }
}

void CMediaGraphReader::CancelRun() {
  m_pSession->CancelStream();
  EndCaptureSwitchHold();
}

void CMediaGraphReader::EndCaptureSwitchHold() {
  std::lock_guard lock(m_CaptureSwitchLock);
  m_bCaptureSessionDue = false;
  m_bCaptureSwitchHeld = false;
}

bool CMediaGraphReader::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  // A muted session stays muted: the session applies the level and keeps
  // its sound switch.
  if (m_pSession->IsBusy()) m_pSession->SetVolume(nLevel, nMaximum);
  return true;
}

void CMediaGraphReader::EnableSound(bool bOn) {
  if (!m_pSession->IsBusy()) return;
  // Sound on restores the level last set, also one set while muted.
  if (bOn) m_pSession->SetVolume(m_State.nVolumeLevel.load(), m_State.nVolumeScale.load());
  m_pSession->EnableSound(bOn);
}

bool CMediaGraphReader::ToggleCaptureRecording(bool bOn, std::string* pError) {
  // Only a capture device's session records inside its graph.
  if (DShowMgr::ICaptureRecording* pRecording = m_pSession->CaptureRecording())
    return pRecording->ToggleCaptureRecording(bOn, pError);
  {
    // A session on its way has not made its graph yet: the switch is the
    // flag it records by from its start (and follows once it runs).
    std::lock_guard lock(m_CaptureSwitchLock);
    if (m_bCaptureSessionDue) {
      m_bCaptureSwitchHeld = true;
      m_bCaptureRecord.store(bOn);
      return true;
    }
  }
  return IPathReader::ToggleCaptureRecording(bOn, pError);
}

}  // namespace ReadStream
