#pragma once
// The MNG reader: plays MNG and JNG animations through libmng's display
// callbacks into a bottom-up 24- or 32-bit canvas, with seeks, a memory
// budget for libmng and the bounded reading of recorded files. CMngMgr
// runs it for read requests (purposes 3, 4 and 6); see io/codecs/mng_mgr.h
// for what a request does.
//
// Threads: Read blocks the calling thread, which alone calls libmng.
// SeekToFraction comes from other threads while Read plays; it only changes
// the atomics of the seek group, which the display loop acts on between
// libmng calls. The session's state word and stop request are the other
// values changed from outside (io/codecs/mng_session.h).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "io/codecs/mng_session.h"
#include "media/dib.h"
#include "media/frame_buffer.h"

namespace MngMgr {

// How a seek finds its target.
enum TMngSeekMode : std::int32_t {
  MNG_SEEK_NONE = 0,      // no header yet
  MNG_SEEK_BY_FRAME = 1,  // the header counts the frames
  MNG_SEEK_BY_BYTE = 3,   // it does not: a share of the file's bytes
};

// libmng's error for a header larger than the canvas limit.
inline constexpr std::int32_t kMngErrorImageTooLarge = 4097;

class CMngReader {
 public:
  explicit CMngReader(TMngSession& session);
  ~CMngReader();
  CMngReader(const CMngReader&) = delete;
  CMngReader& operator=(const CMngReader&) = delete;

  // Serves a read request whose busy flag the caller has set: from pFile
  // when given (taken over), else from the request's path when bPathNeeded.
  // True when the display ran without a libmng error and brought at least
  // one frame (or was stopped before); the reason of a failure is shown
  // once and kept in the session's error. Raises the owner's flags and
  // closes at the end, once the request got past its tag and path.
  bool Read(ZarnTypes::TMediaRequest* pRequest, std::FILE* pFile, bool bPathNeeded);

  // Asks the running display to seek to n / d (CMngMgr::SeekToFraction).
  bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator);

  // Frees the file, the canvas and libmng's handle.
  void Close();
  // Back to the state after construction (not while a request runs).
  void Reset();

  std::int32_t GetSeekMode() const { return m_nSeekMode.load(); }
  std::int64_t GetFrameNumber() const { return m_nRefreshCount.load(); }
  std::int64_t GetFrameCount() const { return m_nFrameCount.load(); }
  std::int64_t GetPositionMs() const { return m_nPositionMs.load(); }
  std::int64_t GetBytesRead() const { return m_nBytesRead.load(); }
  std::int64_t GetFileSize() const { return m_nFileSize.load(); }
  std::int64_t FramesDelivered() const { return m_nFramesDelivered.load(); }
  bool ReadAsRecorderLayout() const { return m_bRecorderLayout; }
  bool ReadWithoutPlaybackCache() const { return m_bPlaybackCacheOff; }
  std::uint64_t PeakLibraryMemory() const;

  void SetMemoryBudget(std::uint64_t nBytes) { m_nBudgetLimit = nBytes; }
  void SetPaced(bool bPaced) { m_bPaced = bPaced; }
  void SetStartDelay(std::chrono::milliseconds delay) { m_StartDelay = delay; }

  // --- Used by libmng's callbacks (not for callers) ----------------------
  struct TBudget;
  struct TChunkReader;
  bool OnReadData(void* pBuffer, std::uint32_t nLength, std::uint32_t* pRead);
  bool OnProcessHeader(std::uint32_t nWidth, std::uint32_t nHeight);
  void* OnGetCanvasLine(std::uint32_t nLine);
  bool OnRefresh();
  bool OnSetTimer(std::uint32_t nMilliseconds);
  bool OnError(std::int32_t nCode, std::int32_t nSeverity, std::uint32_t nChunk, std::int32_t nExtra1,
               std::int32_t nExtra2, const char* pText);

 private:
  bool StartRead();
  bool ApplyReadSettings();
  bool InstallCallbacks();
  int DisplayLoop();
  int BeginSeek();
  void EndSeek();
  bool DeliverFrame();
  bool PrepareCanvas(std::int32_t nWidth, std::int32_t nHeight);
  bool ScanChunks();
  void ShowOwnJngPicture();
  void Fail(std::int32_t nCode, std::string text);
  bool SleepFor(int nMilliseconds);

  TMngSession& m_Session;

  // --- Settings: set before Read, read by the running thread ----------------
  std::uint64_t m_nBudgetLimit = 0;  // 0: the frame-size cap
  bool m_bPaced = true;
  std::chrono::milliseconds m_StartDelay{500};

  // --- Read by other threads while Read plays (atomics) ---------------------
  // Position and progress: written by the running thread.
  std::atomic<std::int64_t> m_nRefreshCount{-1};
  std::atomic<std::int64_t> m_nFrameCount{0};
  std::atomic<std::int64_t> m_nPositionMs{0};
  std::atomic<std::int64_t> m_nFramesDelivered{0};
  std::atomic<std::int64_t> m_nFileSize{0};
  std::atomic<std::int64_t> m_nBytesRead{0};
  // The seek group: SeekToFraction (any thread) sets a target and the
  // pending flag; the display loop takes it and runs the seek.
  std::atomic<std::int32_t> m_nSeekMode{MNG_SEEK_NONE};
  std::atomic<std::int64_t> m_nSeekTargetFrame{-1};
  std::atomic<std::int64_t> m_nSeekTargetByte{-1};
  std::atomic<bool> m_bSeekPending{false};
  std::atomic<bool> m_bSeeking{false};
  std::atomic<bool> m_bMarkNextFrame{false};
  std::atomic<std::int32_t> m_nSavedState{MNG_STATE_IDLE};

  // --- The running thread's (libmng's callbacks run in it) ------------------
  // The stream record.
  std::FILE* m_pFile = nullptr;
  bool m_bOwnFile = false;
  std::uint32_t m_nTimer = 0;
  std::int32_t m_nCanvasWidth = 0;
  std::int32_t m_nCanvasHeight = 0;
  std::int32_t m_nCanvasStride = 0;
  std::int32_t m_nCanvasBits = 0;
  std::int64_t m_nRefreshTotal = 0;  // every refresh of the request, seeks included
  bool m_bDeliveryFailed = false;

  void* m_hMng = nullptr;  // mng_handle
  bool m_bHeaderSeen = false;
  Dib::TBitmapInfoHeader m_CanvasHeader;
  ZarnTypes::TFrameBuffer m_Canvas;
  bool m_bSingleFrame = true;
  bool m_bInfoSent = false;
  bool m_bDeliver = true;
  bool m_bLibraryError = false;  // the session's error holds the first reason

  // A JNG file: its colour picture, decoded once by the JPEG reader (the
  // program's own conversion of its samples), takes the place of libmng's.
  bool m_bJng = false;
  bool m_bJngTried = false;
  ZarnTypes::TFrameBuffer m_JngPicture;

  // Bounded reading.
  bool m_bRecorderLayout = false;
  bool m_bPlaybackCacheOff = false;
  std::unique_ptr<TChunkReader> m_pChunks;
  std::unique_ptr<TBudget> m_pBudget;
};

}  // namespace MngMgr
