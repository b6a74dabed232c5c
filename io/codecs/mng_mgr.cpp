// The MNG façade: one request at a time, handed to the reader or the writer.

#include "io/codecs/mng_mgr.h"

#include <cstdio>

using namespace ZarnTypes;

namespace MngMgr {

// The session is declared before the reader and the writer, so it already exists when both take it
// in their constructors; Reset then brings all three to their starting values.
CMngMgr::CMngMgr() : m_Reader(m_Session), m_Writer(m_Session) { Reset(); }

CMngMgr::~CMngMgr() {
  Close();
  m_Session.bBusy.store(false);
}

void CMngMgr::Reset() {
  m_Session.Reset();
  m_Reader.Reset();
  m_Writer.Reset();
}

void CMngMgr::Close() {
  m_Reader.Close();
  m_Writer.Close();
}

bool CMngMgr::Run(TMediaRequest* pRequest) { return RunRequest(pRequest, nullptr, true); }

bool CMngMgr::RunMemory(TMediaRequest* pRequest, const std::uint8_t* pData, std::size_t nSize) {
  // With no bytes the reader gets no stream, so the request fails with the open-input error and
  // "The MNG data cannot be read."
  if (!pData || nSize == 0) return RunRequest(pRequest, nullptr, false);
  // The stream is opened read-only on the caller's bytes; when fmemopen fails the null stream ends
  // the request in the same way.
  std::FILE* pFile = ::fmemopen(const_cast<std::uint8_t*>(pData), nSize, "rb");
  return RunRequest(pRequest, pFile, false);
}

bool CMngMgr::RunRequest(TMediaRequest* pRequest, std::FILE* pFile, bool bPathNeeded) {
  // exchange returns the flag's previous value: true means another request runs, so this one gets
  // the busy error and the stream it brought is closed here, as the reader never sees it.
  if (m_Session.bBusy.exchange(true)) {
    if (pRequest) FailRequest(*pRequest, MEDIA_ERR_MNG_BUSY);
    if (pFile) std::fclose(pFile);
    return false;
  }
  // What a previous request left is freed and every counter is cleared before the reader starts.
  Close();
  Reset();
  const bool bResult = m_Reader.Read(pRequest, pFile, bPathNeeded);
  m_Session.bBusy.store(false);
  return bResult;
}

bool CMngMgr::Write(TMediaRequest* pRequest) {
  if (m_Session.bBusy.exchange(true)) {
    if (pRequest) FailRequest(*pRequest, MEDIA_ERR_MNG_BUSY);
    return false;  // the running request owns what it was given; this one's descriptor stays the caller's
  }
  Close();
  Reset();
  const bool bResult = m_Writer.Write(pRequest);
  m_Session.bBusy.store(false);
  return bResult;
}

int CMngMgr::Pause() {
  // Only a running display is frozen; the loop then stops calling libmng.
  std::int32_t expected = MNG_STATE_RUNNING;
  // Only the move from running to paused succeeds, so paused, stopped and seeking displays are
  // left as they are.
  return m_Session.nState.compare_exchange_strong(expected, MNG_STATE_PAUSED) ? 0 : 1;
}

bool CMngMgr::Resume() {
  std::int32_t expected = MNG_STATE_PAUSED;
  return m_Session.nState.compare_exchange_strong(expected, MNG_STATE_RUNNING);
}

void CMngMgr::Stop() {
  // Outside a request nothing changes; the stop flag is raised before the state so the display
  // loop's checks see one or the other.
  if (!m_Session.bBusy.load()) return;
  m_Session.bStopAsked.store(true);
  m_Session.nState.store(MNG_STATE_STOPPED);
}

bool CMngMgr::SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) {
  return m_Reader.SeekToFraction(nNumerator, nDenominator);
}

void RunPreviewRequest(TMediaRequest& request) {
  // The reader lives only for this call; Run's result becomes the request's success.
  CMngMgr reader;
  request.bSuccess = reader.Run(&request);
  reader.Close();
}

}  // namespace MngMgr
