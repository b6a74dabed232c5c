#pragma once
// What the MNG reader and writer share: the parameter block of a
// MEDIA_REQ_MNG request, the stream information, the display states and
// the record of the request being served (TMngSession), which the CMngMgr
// façade owns and hands to its reader and writer. One request runs at a
// time, so the two never use the record at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "io/media_request.h"

namespace ZarnTypes {
struct TDataFrame;  // media/frame_processor.h: the writer's frame request
}

namespace MngMgr {

// The stream's header values, as libmng reports them after the header.
struct TMngStreamInfo {
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  std::int32_t nTicksPerSecond = 0;
  std::int32_t nLayerCount = 0;
  std::int32_t nFrameCount = 0;
  std::int32_t nPlayTime = 0;
  std::int32_t nSimplicity = 0;
};
static_assert(sizeof(TMngStreamInfo) == 28, "seven ints: the stream format keeps them as 28 bytes");

// The block of a MEDIA_REQ_MNG request, copied whole when a request starts;
// the owner's live values are read through the controls: the stop flag
// (stop asked; raised when a request ends), the end flag (raised when a
// request ends) and the seek flag (when raised with a non-zero denominator
// at the start of playing, the reader clears it and seeks to numerator /
// denominator); the pause, sound, volume and record controls are not
// consulted.
struct TMngParams : ZarnTypes::TSessionControls {
  std::int32_t nProcId = 0;         // 41..44 channel readers, 45..48 recorders; others their own
  std::int32_t nWriterOrdinal = 0;  // a recorder's writer ordinal; 0 for readers
  ZarnTypes::TMediaSenderKind eSenderKind = ZarnTypes::MEDIA_SENDER_MNG;
  ZarnTypes::TSourcePurpose ePurpose{};  // 3 or 4 one frame, 6 play, 5 write
  void* pContext = nullptr;              // first argument of the callback
  void* pReserved = nullptr;
  bool bFlag = false;                                  // set by the callers, not consulted
  ZarnTypes::TMediaOwnerCallback pCallback = nullptr;  // may be null
  // Writing: how many frames are compressed at once (1..8; 0 counts as 1).
  // Files are byte for byte the same whatever the count.
  std::int32_t nCompressionWorkers = 1;
  // Writing: a descriptor of the file, made new for the recording by the
  // caller (the writer takes it over and closes it, also when the request
  // is refused); -1: the writer makes the file at the output path itself.
  std::int32_t nOutputFile = -1;
  // Writing: the frame period in 100-ns units; 0 when it is not known (the
  // frames' own times give it, else 30 frames per second).
  std::int64_t nFramePeriod = 0;
  std::uint8_t reserved[24] = {};
  ZarnTypes::TMediaRequestTag eInfoTag = ZarnTypes::MEDIA_REQ_NONE;  // MEDIA_REQ_MNG_PARAMS: pInfo is valid
  std::int32_t nReserved = 0;
  std::int32_t* pInfo = nullptr;  // seven ints (TMngStreamInfo) filled when there is no callback
};

// Display states.
enum TMngState : std::int32_t {
  MNG_STATE_IDLE = 0,
  MNG_STATE_STOPPED = 1,
  MNG_STATE_RUNNING = 2,
  MNG_STATE_PAUSED = 3,
  MNG_STATE_SEEKING = 6,
};

// The largest canvas side libmng is allowed (and the reader accepts), and
// the largest side the writer writes.
inline constexpr std::int32_t kMaxCanvasSide = 10000;

// What libmng or the reader last reported.
struct TMngError {
  std::int32_t nCode = 0;  // libmng's code; 0 none
  std::string text;        // a sentence for the user
};

// The request being served, shared by the reader and the writer.
//
// Threads: Pause, Resume and Stop come from other threads while a request
// runs; they change only the atomics of the first group. Everything else
// is written by the thread that runs the request (between Begin and the
// end of the request) and read by others only through the façade's
// getters after the request.
struct TMngSession {
  TMngSession();
  ~TMngSession();
  TMngSession(const TMngSession&) = delete;
  TMngSession& operator=(const TMngSession&) = delete;

  // --- Changed from other threads (atomics) ---------------------------------
  std::atomic<bool> bBusy{false};  // a request runs; a second one is refused
  std::atomic<std::int32_t> nState{MNG_STATE_IDLE};
  std::atomic<bool> bStopAsked{false};  // Stop was called while a request ran

  // --- The running thread's ----------------------------------------------
  ZarnTypes::TMediaRequest* pRequest = nullptr;
  TMngParams params;
  // Filled for each delivered frame, and the record into which the
  // recorder's pipeline puts a frame to write.
  ZarnTypes::TMediaFrameNotice notice;
  // Handed to the owner with MEDIA_NOTIFY_RECORD_FRAME; its frame pointer
  // starts at the notice.
  std::unique_ptr<ZarnTypes::TDataFrame> pFrameRequest;
  ZarnTypes::TMediaSender sender;
  TMngStreamInfo info;
  TMngError error;

  // Back to the state after construction (busy is left as it is).
  void Reset();
  // Keeps the request and a copy of its block, and builds the sender record.
  void Begin(ZarnTypes::TMediaRequest& request, const TMngParams& block);
  // Points the frame request at a cleared notice.
  void ClearFrameRequest();
  // Raises the owner's stop and end flags (the end of every request).
  void RaiseOwnerFlags();
  // Whether the owner's stop flag is raised.
  bool StopRaised() const;
};

}  // namespace MngMgr
