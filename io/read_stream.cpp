// The channel reader: construction, binding to a channel's source, the
// choice of how a source is played, and the pause, resume and stop of the
// embedded players. The frame loop and folder navigation are in
// image_sequence.cpp.

#include "io/read_stream.h"

#include <algorithm>
#include <cstring>

#include "media/device_kinds.h"
#include "platform/message_sink.h"

namespace ReadStream {

using namespace ZarnTypes;

const char* const CReadStream::kSequenceExtensions[kSequenceExtensionCount] = {
    ".bmp", ".yuv", ".jpg", ".jp2", ".jpc", ".png", ".gif", ".tif"};

// MPEG-1, H.264, the DVD file types, stills, PGM, YUV and every unknown
// type go to the frame loop, which finds a reader or refuses.
TReadPath GetReadPath(std::int32_t eStreamType) { return ReadPathOfStreamType(eStreamType); }

namespace {

// Where a session block keeps the sender id, which the media-graph and the
// MNG blocks name differently.
template <class TBlock>
struct TSenderIdField;
template <>
struct TSenderIdField<TSourceParams> {
  static constexpr auto kSenderId = &TSourceParams::nSenderId;
};
template <>
struct TSenderIdField<MngMgr::TMngParams> {
  static constexpr auto kSenderId = &MngMgr::TMngParams::nProcId;
};

}  // namespace

CReadStream::CReadStream(int nChannel)
    : m_nChannel(nChannel), m_nBoundChannel(nChannel), m_DShow(DShowMgr::MakeMediaSession()) {
  m_pBitmap = Dib::CreateDibSectionEx(1, 1, 24);
  m_ColourTable.assign(4 + 4 * 256, 0);
}

CReadStream::~CReadStream() {
  FreeFrameBuffers();
  if (m_pRawYuvFile != nullptr) {
    std::fclose(m_pRawYuvFile);
    m_pRawYuvFile = nullptr;
  }
  m_Finder.Close();
}

bool CReadStream::SetSource(int nChannel, const TMediaSource& source) {
  if (nChannel < 0 || nChannel >= 4) {
    return false;
  }
  m_nBoundChannel = nChannel;
  m_Source.eStreamType = source.eStreamType;
  m_Source.nSourceCategory = source.eSourceCategory;
  m_Source.eFileFormat = source.eFileFormat;
  m_Source.ePixelFormat = source.eFramePixelFormat;
  m_Source.nWidth = source.nWidth;
  m_Source.nHeight = source.nHeight;
  m_Source.bSequence = source.bRead != FALSE_;
  m_Source.sPath = source.sPath;
  ForgetFrameFiles();
  PublishControlType();
  return true;
}

bool CReadStream::Run() {
  switch (GetReadPath(m_Source.eStreamType)) {
    case READ_PATH_MNG: return PlayMng();
    case READ_PATH_MEDIA_GRAPH: return PlayDirectShow();
    case READ_PATH_FRAME_LOOP:
    default: return RunReadSequence();
  }
}

// A read request for the channel's source on a player of its own: the
// channel's format, stream type, size and frame buffer; 32-bit rows when the
// channel's frames are RGB32, else 24-bit.
void CReadStream::FillReadRequest(TMediaRequest& request, const std::string& path, TMediaRequestTag tag,
                                  TRequestBlock params) {
  request.eOp = MEDIA_OP_READ;
  request.bSuccess = false;
  request.ePurpose = m_Delivery.ePurpose;
  request.eSourceFormat = m_Source.eFileFormat;
  request.eStreamType = m_Source.eStreamType;
  request.ePixelFormat = m_Source.ePixelFormat == PF_RGB32 ? PF_RGB32 : PF_RGB24;
  request.pPath = &path;
  request.nDeviceCategory = m_Source.nDeviceCategory;
  request.nWidth = m_Source.nWidth;
  request.nHeight = m_Source.nHeight;
  request.pFrameBuffer = &m_FrameBuffer;
  request.eTag = tag;
  request.pParams = params;
}

template <class TBlock>
void CReadStream::FillLiveControls(TBlock& block) {
  block.*TSenderIdField<TBlock>::kSenderId = m_Delivery.nProcId;
  block.eSenderKind = m_Delivery.eSenderKind;
  block.ePurpose = m_Delivery.ePurpose;
  block.pContext = m_Delivery.pContext;
  block.pCallback = m_Delivery.pOwnerCallback;
  ZarnTypes::TSessionControls& controls = block;
  controls.pStopFlag = m_Delivery.pStopFlag;
  controls.pEndFlag = m_Delivery.pEndFlag;
  controls.pPauseFlag = m_Delivery.pPauseFlag;
  m_bSeekRequest.store(true);
  controls.pSeekFlag = &m_bSeekRequest;
  controls.pSeekNumerator = &m_nSeekNumerator;
  controls.pSeekDenominator = &m_nSeekDenominator;
  controls.pRecordFlag = m_Delivery.pRecordingFlag;
}

void CReadStream::ResetSeekFraction() {
  m_nSeekNumerator.store(0);
  m_nSeekDenominator.store(1);
}

// A media-graph session on the reader's own session manager. The request
// and its parameter block live on this stack for the session; the session
// reads the owner's live values (stop, end, seek, sound, volume, recording)
// through the block's pointers while it plays.
bool CReadStream::PlayDirectShow() {
  const std::string path = m_Source.sPath;
  TMediaRequest request;
  TSourceParams params;

  // The session delivers DIB rows of 32 bits when the channel's frames are
  // RGB32, else of 24 bits.
  FillReadRequest(request, path, MEDIA_REQ_DSHOW_SOURCE, &params);
  request.nDeviceKind = m_Source.nDeviceKind;

  // Every session resumes from the fraction last asked for (0 of 1 after a
  // session: from the start, which a fresh session is not sought to).
  FillLiveControls(params);
  params.pSoundFlag = &m_bSoundOn;
  params.pVolumeLevel = &m_nVolumeLevel;
  params.pVolumeMaximum = &m_nVolumeScale;
  params.bTopDownRows = m_Delivery.bTopDownRows;
  params.eNativePixelFormat = m_Source.eNativePixelFormat;
  params.eGrabPixelFormat = m_Source.eGrabPixelFormat;
  // Recording inside a capture graph needs the channel's save-stream
  // settings, which capture sessions ask for; files play in preview.
  params.nWorkMode = m_DeviceSettings.nCaptureWorkMode;
  const std::string output = m_DeviceSettings.sCaptureOutputFile;
  params.pOutputFile = &output;
  // A capture session records from its start when the document records
  // this channel; later switches come through ToggleCaptureRecording. It
  // learns the channel (messages name it) and its Windows Media profile.
  if (m_Source.nDeviceCategory == 1 || m_Source.nDeviceCategory == 2) {
    const bool bRecording = m_Delivery.pRecordingFlag && m_Delivery.pRecordingFlag->load();
    {
      // A switch pressed since the run was announced is the one the
      // session starts with, for a channel that records in its graph and
      // whose file was not refused at the start.
      std::lock_guard lock(m_CaptureSwitchLock);
      const bool bSwitch = m_bCaptureSwitchHeld ? m_bCaptureRecord.load() : bRecording;
      m_bCaptureRecord.store(bSwitch && m_DeviceSettings.bCaptureRecordChannel);
    }
    params.pRecordFlag = &m_bCaptureRecord;
    m_CaptureRecording.wmProfileId = m_DeviceSettings.captureWmProfile;
    m_CaptureRecording.pChannelSwitch = m_DeviceSettings.pCaptureRecordSwitch;
    params.pRecordingBlock = &m_CaptureRecording;
    params.nChannelIndex = m_nChannel;
    params.bLogEnabled = m_DeviceSettings.pCaptureLog != nullptr;
    params.pLog = m_DeviceSettings.pCaptureLog;
    // A webcam starts in the format its channel saved.
    params.pVideoFormatRecord = &m_DeviceSettings.videoFormatRecord;
    params.pAudioFormatRecord = &m_DeviceSettings.audioFormatRecord;
    // While a frame range is set the engine may hold a frame call for long:
    // the device's own thread must never wait for it.
    params.pOwnerMayBlockFlag = &m_bFrameRangeSet;
  }
  // A video device takes the sound of the audio device another channel
  // opened along with it.
  const std::string companion = m_DeviceSettings.sAudioDevicePath;
  params.bAudioCompanion = m_Source.nDeviceCategory == 2 && m_DeviceSettings.bAudioFromChannel &&
                           m_DeviceSettings.nAudioChannel >= 0 && m_DeviceSettings.nAudioChannel < 4 &&
                           !companion.empty();
  params.pCompanionDevice = &companion;

  const bool bOk = m_DShow->Run(&request);
  ResetSeekFraction();
  EndCaptureSwitchHold();
  return bOk;
}

// An MNG animation on the reader's own player. The request and its block
// live on this stack for the session; the player reads the owner's stop
// flag and the seek request through the block while it plays.
bool CReadStream::PlayMng() {
  const std::string path = m_Source.sPath;
  TMediaRequest request;
  MngMgr::TMngParams params;

  // The player draws 24- or 32-bit canvases; the channel's frames are 24-bit
  // unless it asks for 32.
  FillReadRequest(request, path, MEDIA_REQ_MNG, &params);

  // Every session starts from the fraction last asked for.
  FillLiveControls(params);
  params.bFlag = true;

  const bool bOk = m_Mng.Run(&request);
  ResetSeekFraction();
  return bOk;
}

// Pause, resume and stop reach the media-graph session and the MNG player;
// the frame loop is paused by the engine's frame callback and ends on the
// stop flag.
void CReadStream::Pause() {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG)
    m_Mng.Pause();
  else if (IsMediaGraphType(eType))
    m_DShow->Pause();
}

void CReadStream::Resume() {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG)
    m_Mng.Resume();
  else if (IsMediaGraphType(eType))
    m_DShow->Play();
}

void CReadStream::Stop() {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG) {
    if (m_Mng.GetState() != MngMgr::MNG_STATE_STOPPED) m_Mng.Stop();
  } else if (IsMediaGraphType(eType)) {
    m_DShow->Stop();
  }
}

// ---------------------------------------------------------------------------
// Position, volume and sound

bool CReadStream::GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG) {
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
  if (!IsMediaGraphType(eType) || pProgress == nullptr) return false;
  return m_DShow->GetPositionAndDuration(pProgress);
}

std::int64_t CReadStream::GetPositionMs() {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG) return m_Mng.GetPositionMs();
  if (eType == ST_SYSTEM_DEVICE || !IsMediaGraphType(eType)) return -1;
  DShowMgr::TMediaPosition position;
  if (!m_DShow->GetPosition(&position)) return 0;
  return position.nPosition / 10000;
}

bool CReadStream::GetPosition(DShowMgr::TMediaPosition* pPosition) {
  const std::int32_t eType = m_nControlStreamType.load();
  if (pPosition == nullptr) return false;
  if (eType == ST_MNG) {
    *pPosition = DShowMgr::TMediaPosition{};
    pPosition->eKind = DShowMgr::MEDIA_POS_STREAM_TIME;
    pPosition->nPosition = 0;
    return true;
  }
  if (!IsMediaGraphType(eType)) return false;
  return m_DShow->GetPosition(pPosition);
}

void CReadStream::ExpectRun() {
  const std::int32_t eType = m_nControlStreamType.load();
  if (IsMediaGraphType(eType) && eType != ST_SYSTEM_DEVICE) m_DShow->ExpectStream();
  // A capture session is due: its recording switch is held for its start.
  const std::int32_t nCategory = m_nControlDeviceCategory.load();
  if (eType == ST_SYSTEM_DEVICE && (nCategory == SDC_AUDIO_INPUT || nCategory == SDC_VIDEO_INPUT)) {
    std::lock_guard lock(m_CaptureSwitchLock);
    m_bCaptureSessionDue = true;
    m_bCaptureSwitchHeld = false;
  }
}

void CReadStream::CancelRun() {
  m_DShow->CancelStream();
  EndCaptureSwitchHold();
}

void CReadStream::EndCaptureSwitchHold() {
  std::lock_guard lock(m_CaptureSwitchLock);
  m_bCaptureSessionDue = false;
  m_bCaptureSwitchHeld = false;
}

bool CReadStream::Seek(std::int32_t nNumerator, std::int32_t nDenominator) {
  const std::int32_t eType = m_nControlStreamType.load();
  if (eType == ST_MNG) return m_Mng.SeekToFraction(nNumerator, nDenominator);
  if (!IsMediaGraphType(eType)) return false;
  if (eType == ST_SYSTEM_DEVICE && m_nControlDeviceCategory.load() != SDC_DVD) return false;
  return m_DShow->SeekToFraction(nNumerator, nDenominator);
}

bool CReadStream::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  m_nVolumeLevel.store(nLevel);
  m_nVolumeScale.store(nMaximum);
  if (!IsMediaGraphType(m_nControlStreamType.load())) return false;
  // A muted session stays muted: the session applies the level and keeps
  // its sound switch.
  if (m_DShow->IsBusy()) m_DShow->SetVolume(nLevel, nMaximum);
  return true;
}

void CReadStream::EnableSound(bool bOn) {
  m_bSoundOn.store(bOn);
  if (!IsMediaGraphType(m_nControlStreamType.load())) return;
  if (m_DShow->IsBusy()) {
    // Sound on restores the level last set, also one set while muted.
    if (bOn) m_DShow->SetVolume(m_nVolumeLevel.load(), m_nVolumeScale.load());
    m_DShow->EnableSound(bOn);
  }
}

std::string CReadStream::GetCurrentFile() const {
  std::lock_guard<std::mutex> lock(m_CurrentFileLock);
  return m_sCurrentFile;
}

std::string CReadStream::FileOfFrame(std::int32_t nFrame) const {
  std::lock_guard<std::mutex> lock(m_CurrentFileLock);
  if (nFrame < 0 || static_cast<std::size_t>(nFrame) >= m_FrameFiles.size()) return {};
  return m_FrameFiles[static_cast<std::size_t>(nFrame)];
}

void CReadStream::ForgetFrameFiles() {
  std::lock_guard<std::mutex> lock(m_CurrentFileLock);
  m_FrameFiles.clear();
}

void CReadStream::SetLoopFile(const std::string& path) {
  m_sLoopFile = path;
  std::lock_guard<std::mutex> lock(m_CurrentFileLock);
  m_sCurrentFile = path;
}

void CReadStream::RaiseEnd() {
  if (m_Delivery.pEndFlag != nullptr) {
    m_Delivery.pEndFlag->store(true);
  }
}

void CReadStream::RaiseStop() {
  if (m_Delivery.pStopFlag != nullptr) {
    m_Delivery.pStopFlag->store(true);
  }
}

bool CReadStream::StopRaised() const {
  return m_Delivery.pStopFlag != nullptr && m_Delivery.pStopFlag->load();
}

bool CReadStream::EndRaised() const { return m_Delivery.pEndFlag != nullptr && m_Delivery.pEndFlag->load(); }

void CReadStream::ReportFileError(int nErrno) {
  const char* text = nErrno != 0 ? std::strerror(nErrno) : nullptr;
  platform::ShowMessage(text != nullptr && *text != '\0' ? std::string(text)
                                                         : std::string("An unknown error occurred."));
}

bool CReadStream::ToggleCaptureRecording(bool bOn, std::string* pError) {
  // Only a capture device's session records inside its graph.
  DShowMgr::ICaptureRecording* pRecording = m_DShow ? m_DShow->CaptureRecording() : nullptr;
  if (pRecording) return pRecording->ToggleCaptureRecording(bOn, pError);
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
  if (pError) *pError = "No capture session is running.";
  return false;
}

}  // namespace ReadStream
