#pragma once
// The recording branch of a capture graph: one bin per stretch on a request
// pad of the tee that follows the device, beside the preview branch.
// Switching on adds and links a bin (queue, the muxer's input, the muxer
// and a file writer); switching off unlinks it, sends the end of stream into
// it, waits (bounded) for that end at its file writer, so the file is
// closed complete, and removes it. The preview keeps running throughout.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "io/dshow/capture_record_files.h"

struct _GstElement;
struct _GstPad;

namespace DVGraph {

// What a stretch writes.
enum class ERecordContainer {
  RawAvi,       // raw video into AVI
  WindowsMedia  // Windows Media video into ASF
};

class CRecordBranchGst final : public IRecordBranch {
 public:
  // pPipeline holds pTee; both are referenced while the branch lives.
  CRecordBranchGst(_GstElement* pPipeline, _GstElement* pTee, ERecordContainer eContainer);
  ~CRecordBranchGst() override;
  CRecordBranchGst(const CRecordBranchGst&) = delete;
  CRecordBranchGst& operator=(const CRecordBranchGst&) = delete;

  bool StartStretch(const std::string& path) override;
  bool StopStretch(std::uint64_t* pFrames) override;
  // Frames the open stretch has written so far.
  std::uint64_t FramesWritten() const { return m_nFrames.load(); }
  // A count every stretch's frames are added to as they are written.
  void SetFrameTally(std::atomic<std::uint64_t>* pTally) { m_pTally = pTally; }
  // How long a stop waits for the file writer's end of stream.
  void SetCloseTimeout(std::chrono::milliseconds timeout) { m_CloseTimeout = timeout; }

 private:
  void Discard();
  static unsigned OnBuffer(_GstPad* pPad, void* pInfo, void* pSelf);
  static unsigned OnSinkEvent(_GstPad* pPad, void* pInfo, void* pSelf);

  _GstElement* m_pPipeline = nullptr;
  _GstElement* m_pTee = nullptr;
  ERecordContainer m_eContainer;
  _GstElement* m_pBin = nullptr;
  _GstPad* m_pTeePad = nullptr;
  std::atomic<std::uint64_t> m_nFrames{0};
  std::atomic<std::uint64_t>* m_pTally = nullptr;
  std::chrono::milliseconds m_CloseTimeout{5000};
  std::mutex m_EosLock;
  std::condition_variable m_EosSeen;
  bool m_bEos = false;
};

}  // namespace DVGraph
