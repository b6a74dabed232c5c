// The channel's state shared by its path readers, and what the session
// paths build their requests from.

#include "io/channel_reader.h"

#include <utility>

namespace ReadStream {

using namespace ZarnTypes;

// The string is copied out under the lock, so the caller keeps a stable value while the loop may
// replace it.
std::string CCurrentFiles::Current() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_sCurrent;
}

void CCurrentFiles::SetCurrent(std::string path) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_sCurrent = std::move(path);
}

std::string CCurrentFiles::FileOfFrame(std::int32_t nFrame) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  // A negative frame number, or one not read yet, answers an empty string; for example, with 3
  // files recorded, frame 3 gives "".
  if (nFrame < 0 || static_cast<std::size_t>(nFrame) >= m_FrameFiles.size()) return {};
  return m_FrameFiles[static_cast<std::size_t>(nFrame)];
}

void CCurrentFiles::AddFrameFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Files are appended in read order, so the index each file gets is the frame number FileOfFrame
  // takes.
  m_FrameFiles.push_back(path);
}

void CCurrentFiles::ForgetFrameFiles() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_FrameFiles.clear();
}

bool IPathReader::ToggleCaptureRecording(bool /*bOn*/, std::string* pError) {
  // pError may be null; either way the answer is false.
  if (pError) *pError = "No capture session is running.";
  return false;
}

void FillSessionRequest(const TChannelState& state, TMediaRequest& request, const std::string& path,
                        TMediaRequestTag tag, TRequestBlock params, TFrameBuffer* pFrame) {
  const TReaderSource& source = state.source;
  request.eOp = MEDIA_OP_READ;
  request.bSuccess = false;
  request.ePurpose = state.delivery.ePurpose;
  request.eSourceFormat = source.eFileFormat;
  request.eStreamType = source.eStreamType;
  // Every pixel format but PF_RGB32 asks for 24-bit rows; a YUV source, for example, gets
  // PF_RGB24.
  request.ePixelFormat = source.ePixelFormat == PF_RGB32 ? PF_RGB32 : PF_RGB24;
  // The request keeps the caller's string by address, so that string must live as long as the
  // request is used.
  request.pPath = &path;
  request.nDeviceCategory = source.nDeviceCategory;
  request.nWidth = source.nWidth;
  request.nHeight = source.nHeight;
  request.pFrameBuffer = pFrame;
  request.eTag = tag;
  request.pParams = params;
}

void ShareLiveControls(TChannelState& state, TSessionControls& controls) {
  const TReaderDelivery& delivery = state.delivery;
  controls.pStopFlag = delivery.pStopFlag;
  controls.pEndFlag = delivery.pEndFlag;
  controls.pPauseFlag = delivery.pPauseFlag;
  // The request is raised before the flag's address is handed over, so the session finds it
  // already set when it first reads the controls.
  state.seek.bRequest.store(true);
  // The controls point into the channel's state, so that state must outlive the session that reads
  // them.
  controls.pSeekFlag = &state.seek.bRequest;
  controls.pSeekNumerator = &state.seek.nNumerator;
  controls.pSeekDenominator = &state.seek.nDenominator;
  controls.pRecordFlag = delivery.pRecordingFlag;
}

}  // namespace ReadStream
