#pragma once
// The frame path and the control of a capture-device session, without the
// media framework, so that both can be tested on plain threads.
//
// CCaptureFrames takes the frames the device's streaming thread grabs, in
// the one format the session chose, and hands each to the owner with a
// notice that names the format the data is in: RGB frames as bottom-up DIB
// rows, packed YUV frames (YUY2, UYVY, YVYU, AYUV) as their top-down rows in
// the notice's luma pointer. Frame counts are atomics.
//
// While the owner keeps up, the streaming thread calls it itself, as soon
// as the frame is there: no other thread is woken for a frame. The owner is
// ready when nothing is queued for it and no call is under way; a call that
// takes longer than a fraction of a frame's time (kDirectBudget) sends the
// frames after it through a hand-off (live: the oldest queued frame is
// dropped when the owner falls behind) to a notification thread of its own,
// which sleeps until a frame is queued or the stream stops; after a quick
// call there the streaming thread calls the owner again, once nothing is
// queued for it. Either way the owner gets one call at a time, in the
// frames' order, and none once Stop has returned.
//
// A call that takes long holds the streaming thread: the device goes on
// filling its own few buffers meanwhile and loses the frames it has no room
// for, before they reach the stream. The device numbers its frames (the
// buffers' sequence), so the frames missing between two it delivered are
// counted as dropped beside those the hand-off drops: every frame the
// device made is either handed over or counted.
//
// CCaptureControl forwards play, stop, pause, volume and sound from any
// thread to the session's graph while one is attached, under a lock that
// detaching takes too: once Detach has returned no call reaches the graph,
// so the session may delete it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/elements/frame_handoff.h"
#include "io/media_request.h"

namespace DVGraph {

class CCaptureFrames {
 public:
  using TDeliver = std::function<void(const ZarnTypes::TMediaFrameNotice& notice)>;

  CCaptureFrames() = default;
  ~CCaptureFrames() { Stop(); }
  CCaptureFrames(const CCaptureFrames&) = delete;
  CCaptureFrames& operator=(const CCaptureFrames&) = delete;

  // The frames' format (27, 28, 93, 94, 95 or 105), size and the bytes from
  // one grabbed row to the next (0: packed rows), then the notification
  // thread. False for a format or size it cannot carry, or when the memory
  // or the thread cannot be had.
  bool Start(ZarnTypes::TPixelFormat eFormat, std::int32_t nWidth, std::int32_t nHeight,
             std::int32_t nSourceStride, TDeliver deliver);
  // Whether the streaming thread may call the owner itself (by default it
  // may). A session whose graph records beside the preview refuses it: a
  // slow owner call there would hold back the recording's frames too.
  // Before Start.
  void AllowStreamingThreadCalls(bool bAllowed) { m_bDirectAllowed = bAllowed; }
  // The owner's flag that says its calls may block for long (null: none):
  // while it is set the streaming thread never calls the owner, so that a
  // blocked call cannot hold the device (which loses its frames, or stalls,
  // meanwhile); the hand-off drops and counts them instead. Before Start.
  void WatchOwnerMayBlock(const std::atomic<bool>* pFlag) { m_pOwnerMayBlock = pFlag; }
  // Ends the notification thread (at once, or when an owner's call under
  // way returns) and drops the frames not handed on. Any thread; idempotent.
  void Stop();
  bool Running() const { return m_bRunning.load(); }

  // Streaming thread: one grabbed frame of top-down rows. False when the
  // buffer does not hold the frame or the stream has stopped.
  bool Write(const std::uint8_t* pData, std::size_t nSize, double dTime);

  // For an owner that takes top-down rows (TSourceParams::bTopDownRows):
  // when the owner is ready, it is called at once with the grabbed bytes as
  // they lie (valid during the call), as WriteLease would hand them on.
  // False, with nothing done, when the owner is not ready or the frame
  // cannot go on as it lies: the caller then leases or writes it.
  bool WriteInPlace(const std::uint8_t* pData, std::size_t nSize, double dTime);

  // Frames left in the graph's buffer, for an owner that takes top-down rows
  // (TSourceParams::bTopDownRows): the frame is queued without a copy and
  // handed on as the graph's top-down rows (RGB: the notice's top-down
  // stride and pixel bytes; packed YUV: its luma pointer, whose rows the
  // lease must hold packed); the lease is released exactly once, after the
  // owner's call or at once when refused. False when refused (a YUV frame
  // with padded rows, a buffer too small, a stopped stream): the caller then
  // writes a copy.
  bool WriteLease(const DShowMgr::TFrameLease& lease, double dTime);

  // Streaming thread, before each frame is written: the device's own number
  // of the frame (-1: it numbers none) and its time. The frames the device
  // numbered between the last one seen and this one were lost before they
  // reached the stream and count as dropped. A number that goes back, or
  // leaps further ahead than the time since the first frame allows at the
  // frame period (for numbers that are not the device's frame count), starts
  // the count afresh instead.
  void CountDeviceSequence(std::int64_t nSequence, double dTime);
  // The device's time between frames, for the check above (0: unknown; then
  // only numbers seen to step by one are trusted). Before Start.
  void SetFramePeriod(double dSeconds) { m_dFramePeriod = dSeconds > 0.0 ? dSeconds : 0.0; }

  // The header of the frames handed on (bottom-up for RGB).
  const Dib::TBitmapInfoHeader& Header() const { return m_Header; }
  std::size_t FrameBytes() const { return m_nFrameBytes; }
  std::uint64_t Written() const { return m_nWritten.load(); }
  std::uint64_t HandedOver() const { return m_nHandedOver.load(); }
  // Frames lost: dropped by the hand-off, and those the device lost while
  // the streaming thread was held (DeviceLost).
  std::uint64_t Dropped() const { return m_Handoff.Dropped() + m_nDeviceLost.load(); }
  std::uint64_t DeviceLost() const { return m_nDeviceLost.load(); }
  // Of the frames handed over, those the streaming thread handed on itself.
  std::uint64_t HandedOverDirectly() const { return m_nDirect.load(); }
  // Whether the streaming thread would hand the next frame on itself now.
  bool OwnerReady() const;

  // A call of the owner longer than this sends the next frames through the
  // notification thread (half the time of a frame at 30 per second).
  static constexpr std::chrono::milliseconds kDirectBudget{15};
  // This instance's budget for a call (kDirectBudget unless set). Before
  // Start.
  void SetDirectBudget(std::chrono::steady_clock::duration budget) { m_DirectBudget = budget; }

 private:
  void ThreadLoop();
  // The owner's call for one frame: top-down rows as the graph laid them
  // out (a lease, or bytes in place), else the layout Start chose.
  void Notify(const std::uint8_t* pData, std::size_t nBytes, bool bGraphRows, double dTime);
  // Whether a buffer of this many bytes holds the frame's rows at the
  // source's stride.
  bool Holds(std::size_t nBytes) const;
  // Whether a frame of this many bytes can go on as the graph laid it out.
  bool GoesOnAsItLies(std::size_t nBytes) const;
  // The streaming thread's own call of the owner: BeginDirect answers
  // whether the owner is ready (and marks the call under way), EndDirect
  // ends the call that took `took`.
  bool BeginDirect();
  void EndDirect(std::chrono::steady_clock::duration took);

  ZarnTypes::TPixelFormat m_eFormat{};
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::size_t m_nRowBytes = 0;
  std::size_t m_nSourceStride = 0;
  std::size_t m_nDestStride = 0;
  std::size_t m_nFrameBytes = 0;
  Dib::TBitmapInfoHeader m_Header{};
  TDeliver m_Deliver;
  DShowMgr::CFrameHandoff m_Handoff{4};
  std::thread m_Thread;
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bQuit{false};
  std::atomic<std::uint64_t> m_nWritten{0};
  std::atomic<std::uint64_t> m_nHandedOver{0};
  std::atomic<std::uint64_t> m_nDirect{0};
  std::atomic<bool> m_bDirectAllowed{true};
  std::atomic<bool> m_bOwnerKeepsUp{true};  // the last call was quick: the streaming thread may call
  std::chrono::steady_clock::duration m_DirectBudget{kDirectBudget};
  std::mutex m_DirectLock;
  std::condition_variable m_DirectDone;
  bool m_bDirectCall = false;  // the streaming thread is in the owner's call
  bool m_bStopping = false;    // Stop began: no call of the streaming thread from now on
  std::thread::id m_DirectThread;

  // Frames the device lost, from the gaps in its numbers (streaming thread).
  std::atomic<std::uint64_t> m_nDeviceLost{0};
  double m_dFramePeriod = 0.0;
  bool m_bSequenceSeen = false;     // a frame number since Start or the last fresh start
  bool m_bSequenceTrusted = false;  // the numbers were seen to step by one
  std::int64_t m_nFirstSequence = 0;
  std::int64_t m_nLastSequence = 0;
  double m_dFirstSequenceTime = 0.0;

  // The owner's may-block flag (WatchOwnerMayBlock).
  const std::atomic<bool>* m_pOwnerMayBlock = nullptr;
  bool OwnerMayBlock() const { return m_pOwnerMayBlock && m_pOwnerMayBlock->load(); }
};

// What a capture session's graph answers to its controllers.
class ICaptureControls {
 public:
  virtual ~ICaptureControls() = default;
  virtual int Play() = 0;
  virtual int Stop() = 0;
  virtual int Pause() = 0;
  virtual std::int32_t State() const = 0;
  virtual bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) = 0;
  virtual bool EnableSound(bool bOn) = 0;
  virtual double AppliedGain() const = 0;

  // Settings pages (capture_properties.h); a graph without them answers
  // false.
  virtual bool ReadPageSettings(std::int32_t /*nPage*/, TElementSettings* /*pSettings*/) { return false; }
  virtual bool ApplyPageSetting(std::int32_t /*nPage*/, const TElementSetting& /*setting*/) { return false; }

  // Recording inside the graph: on or off, and why the last switch failed.
  virtual bool ToggleRecording(bool /*bOn*/) { return false; }
  virtual std::string RecordError() const { return {}; }
};

class CCaptureControl {
 public:
  // The graph the calls go to from now on (null: none).
  void Attach(ICaptureControls* pControls);
  // No call reaches the graph after this returns; a call under way ends first.
  void Detach() { Attach(nullptr); }
  bool Attached() const;

  // Each answers as the graph does; without a graph: -1, 0 (state none),
  // false or -1.0.
  int Play();
  int Stop();
  int Pause();
  std::int32_t State() const;
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum);
  bool EnableSound(bool bOn);
  double AppliedGain() const;
  // Recording inside the graph; without a graph: false, with a reason.
  bool ToggleRecording(bool bOn, std::string* pError);

  // Settings pages of the attached graph: false without one.
  bool ReadPageSettings(std::int32_t nPage, TElementSettings* pSettings);
  bool ApplyPageSetting(std::int32_t nPage, const TElementSetting& setting);

 private:
  mutable std::mutex m_Lock;
  ICaptureControls* m_pControls = nullptr;
};

}  // namespace DVGraph
