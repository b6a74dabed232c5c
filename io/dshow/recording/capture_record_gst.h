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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/dshow/recording/capture_record_files.h"

struct _GstElement;
struct _GstPad;

namespace DVGraph {

// What a stretch writes.
enum class ERecordContainer {
  RawAvi,       // raw video into AVI
  WindowsMedia  // Windows Media video into ASF
};

// One stream a stretch takes from a tee of the graph, and what it becomes
// in the file.
enum class ERecordStream {
  RawVideo,  // raw video, as it comes (AVI)
  DvVideo,   // DV video as the camcorder recorded it (AVI type 2)
  PcmAudio,  // sound as PCM (AVI)
  WmvVideo,  // Windows Media video (ASF)
  WmaAudio   // Windows Media audio (ASF)
};
struct TRecordInput {
  _GstElement* pTee = nullptr;
  ERecordStream eStream = ERecordStream::RawVideo;
};

// The name every stretch's bin starts with.
inline constexpr const char* kStretchBinPrefix = "RecordStretch";

class CRecordBranchGst final : public IRecordBranch {
 public:
  // pPipeline holds pTee; both are referenced while the branch lives.
  CRecordBranchGst(_GstElement* pPipeline, _GstElement* pTee, ERecordContainer eContainer);
  // Several streams into one file (the first one's buffers are the frames
  // counted); every tee is referenced while the branch lives.
  CRecordBranchGst(_GstElement* pPipeline, const std::vector<TRecordInput>& inputs,
                   ERecordContainer eContainer);
  ~CRecordBranchGst() override;
  CRecordBranchGst(const CRecordBranchGst&) = delete;
  CRecordBranchGst& operator=(const CRecordBranchGst&) = delete;

  bool StartStretch(const std::string& path) override;
  // A stretch whose file failed (StretchFailed) is closed at once; an AVI
  // file is then put right with the whole frames it holds, which are the
  // frames it reports.
  bool StopStretch(std::uint64_t* pFrames) override;
  void StretchFailed() override { m_bFailed = true; }
  std::string OpenStretchName() const override;
  // Frames the open stretch has written so far.
  std::uint64_t FramesWritten() const { return m_nFrames.load(); }
  // A count every stretch's frames are added to as they are written.
  void SetFrameTally(std::atomic<std::uint64_t>* pTally) { m_pTally = pTally; }
  // The Windows Media audio encoder's rate, bits per second (0: its own).
  void SetAudioBitRate(std::int32_t nBitRate) { m_nAudioBitRate = nBitRate; }
  // How long a stop waits for the file writer's end of stream.
  void SetCloseTimeout(std::chrono::milliseconds timeout) { m_CloseTimeout = timeout; }

 private:
  void Discard();
  static unsigned OnBuffer(_GstPad* pPad, void* pInfo, void* pSelf);
  static unsigned OnInputBuffer(_GstPad* pPad, void* pInfo, void* pInput);
  static unsigned OnSinkEvent(_GstPad* pPad, void* pInfo, void* pSelf);
  static unsigned OnEncodedBuffer(_GstPad* pPad, void* pInfo, void* pSelf);

  bool AddInput(_GstElement* pMux, const TRecordInput& input, std::size_t nIndex);

  _GstElement* m_pPipeline = nullptr;
  std::vector<TRecordInput> m_Inputs;
  ERecordContainer m_eContainer;
  _GstElement* m_pBin = nullptr;
  std::string m_Path;  // the open stretch's file
  // The open stretch's file failed: its stop does not wait for an end of
  // stream.
  std::atomic<bool> m_bFailed{false};
  std::vector<_GstPad*> m_TeePads;  // one per input while a stretch runs
  std::atomic<std::uint64_t> m_nFrames{0};
  std::atomic<std::uint64_t>* m_pTally = nullptr;
  // The running time of the open stretch's first encoded buffer (any
  // stream): a Windows Media stretch's times start from it, so that its
  // file starts at 0 and its header's duration is the stretch's own.
  std::atomic<std::uint64_t> m_nOrigin{UINT64_MAX};
  std::chrono::milliseconds m_CloseTimeout{5000};
  std::int32_t m_nAudioBitRate = 0;
  std::uint64_t m_nStretches = 0;
  std::mutex m_EosLock;
  std::condition_variable m_EosSeen;
  bool m_bEos = false;
  // Whether each input of the open stretch has had its first buffer: a
  // file is closed only once every stream in it has begun (bounded).
  struct TInputStart {
    CRecordBranchGst* pOwner = nullptr;
    bool bStarted = false;  // under m_EosLock
  };
  std::vector<std::unique_ptr<TInputStart>> m_InputStarts;
};

}  // namespace DVGraph
