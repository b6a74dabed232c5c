#pragma once
// The media-graph session manager: one session for one request tagged
// MEDIA_REQ_DSHOW_SOURCE. It grabs the first frame of a media file, streams a
// file's frames to its owner, or lists capture devices and Windows Media
// profiles. Run is synchronous: it returns when the session has ended. While
// it runs, other threads steer the session (play, pause, stop, seek, volume,
// sound, position).
//
// A streaming session seeks on a worker of its own: SeekToFraction only
// hands the request over and returns, and the picture follows when the
// graph has landed. A request that comes while a seek is under way replaces
// any that waits, and the seek in progress goes on to it without showing
// its own frame. Play, Pause and Stop never wait for a seek: while one is
// under way they note the state asked for, and the seek leaves the graph in
// it. A seek looks every 20 ms, while the graph settles, whether the
// session ends or a newer request came, and gives up its landing then.
//
// Files play on a GStreamer pipeline: uridecodebin on a local file's URI, the
// program's network source into a decodebin for a file on a server; the
// video branch converts to 24-bit (or 32-bit) BGR and ends in the program's
// sample grabber and null renderer; the audio branch ends in a volume and the
// system's audio output while streaming, in a null renderer otherwise.
// Frames reach the owner bottom-up, as DIB rows, with times in seconds from
// the stream's first frame; an owner that asks for them (bTopDownRows) gets
// a streamed file's frames in the graph's own buffers instead, top-down,
// with no copy on the way.
//
// Errors are codes in the request (36 while a session runs in this object,
// 15 for any failure); nothing is shown to the user from here.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/dshow_util.h"
#include "io/dshow/elements/frame_handoff.h"
#include "io/dshow/files/frame_stream.h"
#include "io/dshow/media_session.h"
#include "io/dshow/sound_output.h"
#include "io/media_request.h"
#include "media/source_kinds.h"

struct _GstElement;
struct _GstBus;

namespace SampleGrabberFilter {
class CSampleGrabber;
class CNullRenderer;
struct TGrabSample;
}  // namespace SampleGrabberFilter

namespace DShowMgr {

// Flushing seeks a graph took, and how many it had taken when its last end
// of stream was posted (on the posting thread, by the bus's sync handler):
// an end posted before the latest seek is that of the place the seek left,
// and is not the session's end, however late the session reads it.
struct TSeeksAndEnd {
  std::atomic<std::uint64_t> nTaken{0};
  std::atomic<std::uint64_t> nAtEnd{0};
  bool EndIsStale() const { return nAtEnd.load() < nTaken.load(); }
};

class CDShowMgr;
class CDvdGraph;

// The grabber's callback object: hands every sample to its owner's OnSample.
class CAdaptorSGCB;

// Environment variable naming the audio output of streaming sessions
// ("fakesink" plays silently at the stream's pace); unset: the system's
// default output, or a silent one when there is none.
inline constexpr const char* kAudioSinkVariable = "TOVRIN_AUDIO_SINK";

class CDShowMgr final : public IMediaSession, public IDvdControl, public ICaptureRecording {
 public:
  CDShowMgr();
  ~CDShowMgr() override;
  CDShowMgr(const CDShowMgr&) = delete;
  CDShowMgr& operator=(const CDShowMgr&) = delete;

  // Runs one session; see the class comment.
  bool Run(ZarnTypes::TMediaRequest* pRequest) override;
  bool IsBusy() const override { return m_bBusy.load(); }
  // Why the last session could not open its file (the system's or the
  // media framework's reason: no such file, not a media file, damaged, no
  // decoder for its stream); empty when it opened. Read after Run.
  const std::string& OpenFailure() const { return m_OpenFailure; }

  // ---- control of a running session (any thread) ----
  // Each returns 0 when done or when there was nothing to do, -1 on failure.
  int Play() override;   // from stopped or paused
  int Stop() override;   // from running or paused; the position is kept
  int Pause() override;  // only from running
  TGraphState GetState() const override { return static_cast<TGraphState>(m_nState.load()); }
  // Stream time of the shown position, from the first frame; while a seek
  // is asked for or under way, the time of the frame it goes to.
  bool GetPosition(TMediaPosition* pPosition) override;
  // Position and duration; false while the duration is unknown.
  bool GetPositionAndDuration(TMediaProgress* pProgress) override;
  // Seeks to a / b of the duration and keeps the running or paused state.
  // Nothing for b = 0, a = b or an unknown duration (the next frame is
  // marked as the first after a seek all the same). A position inside the
  // file always shows a frame: a landing past the last frame is retried
  // earlier. A streaming session carries the seek out on its seek worker:
  // true when the request was taken (b = 0 and a = b are refused at once);
  // a session without a worker (a one-shot grab, or none at all) seeks here
  // and now: true when a frame was landed on.
  bool SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) override;
  // The owner is about to stream a file on this object (Run follows): from
  // now until the session starts, a seek is taken as the position the
  // session starts at (its one seek before it plays), so a seek asked for
  // at any time after Play lands. CancelStream: the run does not come after
  // all; seeks are refused again.
  void ExpectStream() override;
  void CancelStream() override;
  // Volume a / b (VolumeToMillibel). While the sound is off the level is
  // only remembered; EnableSound(true) restores the level last set.
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) override;
  bool SetAudioVolume(std::int32_t nMillibel);
  bool EnableSound(bool bOn) override;
  // A settings page of a running capture session (capture_properties.h):
  // true when its dialog ran; false for other sessions.
  bool ShowPropertyPages(std::int32_t nPageCode, void* pWindow, DVGraph::IPropertyPageHost* pHost) override;
  // The linear gain the audio output applies now (0 while muted; -1
  // without an audio output).
  double AppliedGain() const override;
  // The sound of the playing session stopped, and taking its output up
  // again did not bring it back (see CPlaybackWatch).
  bool PlaybackStalled() const override;
  // Tests: called on the session thread with each end of stream it reads
  // from the graph's bus, before the end is weighed (null: none).
  using TTestHook = void (*)(CDShowMgr* pSession);
  static void SetEndReadHook(TTestHook pHook);
  // Tests: called on the thread that carries out a seek once the seek is
  // under way (Play, Pause and Stop are noted for it), before it lands.
  static void SetSeekHook(TTestHook pHook);
  // How often the session took its sound output up again.
  std::uint32_t SoundRepairs() const { return m_nSoundRepairs.load(); }

  // ---- the frame sink (streaming thread, or the session thread for the
  // frame shown before playing starts) ----
  // Rows arrive top-down, nStride bytes apart; nSize is the buffer's real
  // length. nIndex: the frame's index in its file (-1: from dTime and the
  // frame period). Public so that the bounds can be tested with hand-made
  // buffers.
  void OnSample(const std::uint8_t* pData, std::size_t nSize, double dTime, std::int64_t nIndex = -1);
  // The layout OnSample expects (set by the session from the negotiated
  // type; tests may set it to drive OnSample directly): the frame's size and
  // depth, the bytes from one grabbed row to the next (0: DIB rows) and of
  // one grabbed pixel (0: as the depth says; 4 for a 24-bit frame grabbed
  // as 32-bit pixels).
  void SetFrameLayout(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nBitsPerPixel,
                      std::int32_t nSourceStride = 0, std::int32_t nSourcePixelBytes = 0);
  Dib::TBitmapInfoHeader FrameHeader() const { return LayoutHeader(m_Frames.Layout()); }
  // The frame period of the grabbed video in 100-ns units (0: unknown).
  std::int64_t FrameInterval() const { return m_Clock.FrameInterval(); }
  void SetFrameInterval(std::int64_t nInterval) { m_Clock.SetFrameInterval(nInterval); }
  std::uint64_t FramesReceived() const { return m_nFramesReceived.load(); }
  // The index in its file of the frame a one-shot grab took (-1: none).
  std::int64_t GrabbedFrameIndex() const { return m_nGrabbedIndex.load(); }
  // Frames decoded but never handed to the owner: only those a seek or a
  // stop made stale (a file's frames wait for a slow owner).
  std::uint64_t FramesDropped() const { return m_Frames.Dropped(); }

  // Whether a streamed file's pictures reach an owner that takes the
  // graph's own memory (bTopDownRows) as the decoder made them, converted
  // once by the owner with the program's kernels (true, the default), or
  // always converted to RGB by the graph first (false: the path every type
  // the kernels do not take keeps). For the session that Run starts next.
  void SetOneConversion(bool bOn) { m_bOneConversion = bOn; }
  // Whether the last session handed its video on as the decoder's pictures.
  bool DeliversPictures() const { return m_bPictures.load(); }

  // Prepares the object for driving OnSample without a graph (tests):
  // request, params copy, frame layout and mode as Run would set them.
  void BeginSessionForTest(ZarnTypes::TMediaRequest* pRequest, std::int32_t nWidth, std::int32_t nHeight,
                           std::int32_t nBitsPerPixel, std::int32_t nSourceStride = 0);
  void EndSessionForTest();

 private:
  friend class CAdaptorSGCB;
  struct TPadContext;

  void Reset();
  bool RunFileGraph(const std::string& path);
  // How a session runs: the flags its runner starts with, and the runner.
  enum TSessionMode : std::int32_t {
    SESSION_MODE_AS_SET = 0,  // the flags as the session's reset left them
    SESSION_MODE_GRAB = 1,    // one frame, as fast as the graph runs
    SESSION_MODE_STREAM = 2,  // frames with the reference clock until stopped
  };
  struct TSessionRunner {
    ZarnTypes::TSourcePurpose ePurpose;
    ZarnTypes::TSessionGraph eGraph;
    TSessionMode eMode;
    bool (*pRun)(CDShowMgr& self, ZarnTypes::TMediaRequest& request);
  };
  static const TSessionRunner* FindSessionRunner(ZarnTypes::TSourcePurpose ePurpose,
                                                 ZarnTypes::TSessionGraph eGraph);
  bool BuildPipeline(const std::string& uri);
  void OnPadAdded(_GstElement* pDecoder, void* pPad);
  // The decoding bin's word of a new stream reaches the session only while
  // the graph is the session's: a streaming thread of the bin may still
  // expose a stream after the graph was released (and the session gone).
  struct TPadAddedLink {
    std::mutex lock;
    CDShowMgr* pOwner = nullptr;
  };
  static void PadAddedThunk(_GstElement* pDecoder, void* pPad, void* pLink);
  void CutPadAddedLink();
  bool WaitLoop();
  bool TakeEndOfStream();
  // An error of the sound output, or one of the elements that fed it when
  // it failed (see CSoundOutputFailure): the session goes on. False for
  // any other error.
  bool TakeSoundOutputError(_GstMessage* pMessage);
  bool ReadConnectedType();
  // A 24-bit stream whose owner reads the graph's own rows: grabbed as
  // 32-bit pixels, narrowed in the owner's copy.
  bool NarrowsInOwner() const;
  // A streamed file whose owner may take the decoder's own pictures.
  bool TakesPictures() const;
  // A one-shot grab whose decoder's picture goes through the same
  // conversion as a streamed file's: one 32-bit frame into the request's
  // own frame, or a frame handed to the owner's callback (the file dialog's
  // preview) as 24-bit rows.
  bool GrabsPictures() const;
  // Converts a grabbed decoder's picture into the request's frame, or into
  // the rows handed to the owner (the first one only), and gives the
  // picture back.
  void GrabPicture(const TFrameLease& picture, const TFrameStamp& stamp);
  // A grab's picture converted into bottom-up 24-bit DIB rows and handed
  // to the owner.
  void HandOverPicture(const ImageColorConversion::TDecodedPicture& picture, const TFrameStamp& stamp);
  // Hands the grab's rows (m_FlipBuffer, of the header's layout) to the
  // owner's callback.
  void HandOverGrab(const Dib::TBitmapInfoHeader& header, const TFrameStamp& stamp);
  // Gives back the picture held before the grabber was armed, if any.
  void DropHeldPicture();
  void ArmGrabber();
  void DisarmGrabber();
  bool StartFrameThread();
  void StopFrameThread();
  void ReleaseGraph();
  bool CopyToRequestFrame(const std::uint8_t* pData, std::size_t nSize);
  void FillGrabResult();
  void HoldSample(const SampleGrabberFilter::TGrabSample& sample, const TFrameStamp& stamp);
  bool LeaseSampleToOwner(const SampleGrabberFilter::TGrabSample& sample, const TFrameStamp& stamp);
  void OnGraphFlushed();
  void DeliverNotice(const ZarnTypes::TMediaFrameNotice& notice);
  bool OwnerStopped() const;
  void ApplyVolume();
  // The watch of the sound while the session plays (session thread, each
  // pass of the wait loop): a lost clock is answered, a stalled sound
  // output taken up again.
  void WatchSound();

 public:
  // What reached the sound output (its pad's probe, streaming thread): a
  // buffer, its end of stream, or the end of a flush.
  enum TSoundPassage { SOUND_BUFFER, SOUND_END, SOUND_FLUSHED };
  void SoundPassed(TSoundPassage ePassage);

 private:
  // Seeks: SeekLocked under the control lock (the worker's, or the
  // caller's for a session without one); a seek goes on to the requests
  // that come while it is under way (TakeSeekRequest) and ends in the state
  // asked for last (EndSeek).
  bool SeekNow(std::int32_t nNumerator, std::int32_t nDenominator);
  bool SeekLocked(std::int32_t nNumerator, std::int32_t nDenominator);
  // *pIndex: the frame asked for; *pFirst: the first frame the owner may
  // get after the landing (the one asked for, or, where the file has no
  // frame there, the one the landing found before it).
  bool LandOn(_GstElement* pPipeline, std::int32_t nNumerator, std::int32_t nDenominator,
              std::int64_t nDuration, std::int64_t* pIndex, std::int64_t* pFirst, bool* pSlow);
  // How the wait for one landing of a seek of a graph with video ended.
  enum TLanding {
    LANDING_SHOWN,   // a frame from after the seek's flush reached the grabber
    LANDING_NONE,    // the stream ended there, or the graph settled, without a frame
    LANDING_SLOW,    // neither within the time a landing may take: the graph still works on it
    LANDING_FAILED,  // the graph failed, the session ends or a newer request came
  };
  TLanding WaitLanded(_GstElement* pPipeline, std::uint64_t nFlushes);
  bool WaitSettled(_GstElement* pPipeline);
  bool SeekAbandoned() const;
  bool TakeSeekRequest(std::int32_t* pNumerator, std::int32_t* pDenominator);
  std::int32_t EndSeek();
  std::int64_t TargetTime(std::int32_t nNumerator, std::int32_t nDenominator, std::int64_t nDuration,
                          std::int64_t* pIndex) const;
  // Play, Pause and Stop: the control lock, or (false) the state noted by
  // `note` for the seek under way to leave the graph in.
  template <class TNote>
  bool LockControlOrNote(std::unique_lock<std::mutex>& control, TNote note);
  void StartSeekWorker();
  void StopSeekWorker();
  void SeekWorkerLoop();
  std::int64_t QueryDuration();
  std::int64_t QueryPosition();
  _GstElement* RefPipeline() const;
  _GstElement* RefSoundSink() const;  // null without a sound output

  std::atomic<bool> m_bBusy{false};
  ZarnTypes::TMediaRequest* m_pRequest = nullptr;
  ZarnTypes::TSourceParams m_Params{};
  ZarnTypes::TMediaFrameNotice m_Notice{};
  ZarnTypes::TMediaSender m_Sender{};
  // Read by the control operations on other threads.
  std::atomic<ZarnTypes::TFileFormat> m_eSourceFormat{ZarnTypes::TFileFormat{0}};
  ZarnTypes::TPixelFormat m_ePixelFormat = ZarnTypes::TPixelFormat{0};
  std::atomic<std::int32_t> m_nVideoCount{0};
  std::atomic<std::int32_t> m_nState{GRAPH_NONE};

  // The graph, guarded by m_GraphLock for the control operations.
  mutable std::mutex m_GraphLock;
  _GstElement* m_pPipeline = nullptr;
  TPadAddedLink* m_pPadAddedLink = nullptr;  // owned by the decoding bin's handler
  _GstElement* m_pVolume = nullptr;
  _GstElement* m_pSoundSink = nullptr;
  std::vector<_GstElement*> m_SoundBranch;  // audioconvert .. the output, each referenced
  _GstBus* m_pBus = nullptr;
  SampleGrabberFilter::CSampleGrabber* m_pGrabber = nullptr;
  SampleGrabberFilter::CNullRenderer* m_pNullRenderer = nullptr;
  CAdaptorSGCB* m_pGrabberCallback = nullptr;
  std::string m_AudioSinkName;
  std::string m_OpenFailure;  // see OpenFailure
  std::mutex m_ControlLock;   // one seek or state change at a time

  // The seek worker of a streaming session and its one waiting request.
  std::mutex m_SeekLock;
  std::condition_variable m_SeekWake;
  std::thread m_SeekThread;
  bool m_bSeekQueue = false;             // requests go to the worker (a streaming session)
  bool m_bStreamDue = false;             // ExpectStream: the request waits for the session's start
  std::atomic<bool> m_bSeekQuit{false};  // the session ends: the worker stops
  std::atomic<bool> m_bSeekPending{false};
  std::atomic<bool> m_bSeekActive{false};  // a seek is under way: state changes are noted for it
  std::int32_t m_nPendingNumerator = 0;
  std::int32_t m_nPendingDenominator = 1;
  std::atomic<std::int64_t> m_nSeekTarget{-1};  // 100-ns units from the first frame; -1 no seek

  // Frames: the layout, the frame clock (period, first frame's time) and
  // the hand-off to the notification thread, all safe to touch from the
  // streaming thread, the session's thread and the controlling threads.
  CFrameStream m_Frames;
  CFrameClock m_Clock;
  CStreamGate m_Gate;                        // holds the streaming thread while paused or stopped
  Dib::TBitmapInfoHeader m_GrabHeader{};     // the header of a grab's notice
  std::atomic<std::int64_t> m_nDuration{0};  // 100-ns units; 0 unknown
  std::atomic<std::uint64_t> m_nFramesReceived{0};
  std::atomic<bool> m_bFirstFrameTaken{false};
  bool m_bStreamMode = false;
  bool m_bGrabMode = true;
  bool m_bNoClock = false;
  bool m_bOneConversion = true;          // see SetOneConversion
  std::atomic<bool> m_bPictures{false};  // the video branch delivers the decoder's pictures

  // Before the grabber is armed, the last frame that reached it (the
  // prerolled one) is held here; arming hands it on.
  std::mutex m_HoldLock;
  std::vector<std::uint8_t> m_Held;
  TFrameLease m_HeldPicture;  // in place of m_Held while the video comes as pictures
  TFrameStamp m_HeldStamp;
  bool m_bHeld = false;
  std::atomic<bool> m_bArmed{false};
  std::atomic<std::uint64_t> m_nSamplesSeen{0};  // by the grabber, armed or not
  std::atomic<std::int64_t> m_nSeekFloor{-1};    // stream time (ns) below which frames are not shown
  // The newest frame (stream time, ns) the floor kept back since the last
  // flush: after the end of the stream, the file's last frame.
  std::atomic<std::int64_t> m_nFloorDropped{-1};
  std::atomic<std::int64_t> m_nLandedTime{-1};     // stream time (ns) of the last frame shown
  std::atomic<std::int64_t> m_nLandedRunning{-1};  // its running time (ns): the clock's
  std::atomic<std::int64_t> m_nGrabbedIndex{-1};   // a grab's frame: its index in the file
  std::atomic<std::uint64_t> m_nGraphFlushes{0};   // flushes that reached the grabber
  std::atomic<bool> m_bGraphEnded{false};          // the end of the stream reached it since the last flush
  std::atomic<bool> m_bLateLanding{false};         // seeks of this graph land late: seek from earlier points
  std::atomic<bool> m_bLastSeekSlow{false};        // the graph was still at the last seek's landing
  std::atomic<bool> m_bSeekReady{false};           // the graph took a seek, or refused one all along
  TSeeksAndEnd m_SeeksAndEnd;

  std::vector<std::uint8_t> m_FlipBuffer;  // bottom-up copy for one-shot callbacks

  // Sound.
  std::atomic<std::int32_t> m_nVolume{kVolumeFull};  // the level last set
  std::atomic<bool> m_bMuted{false};
  std::atomic<std::uint64_t> m_nSoundBuffers{0};  // taken by the sound output
  std::atomic<bool> m_bSoundArrived{false};       // a buffer reached it since the last flush
  std::atomic<bool> m_bSoundEnded{false};         // its end of stream came since the last flush
  std::atomic<bool> m_bClockLost{false};          // a lost clock waits for its answer
  CSoundOutputFailure m_SoundFailure;             // errors weighed on the session thread
  CPlaybackWatch m_SoundWatch;                    // session thread
  std::atomic<bool> m_bSoundStalled{false};
  std::atomic<std::uint32_t> m_nSoundRepairs{0};

  // Capture devices: a device session runs in a capture graph of its own;
  // the control calls reach it only while it is attached.
  bool RunDVGraph(ZarnTypes::TMediaRequest* pRequest);
  DVGraph::CCaptureControl m_DeviceControl;
  // DVD volumes: the DVD session while one runs (device category 6); the
  // control operations reach it through a reference taken under the lock,
  // so the reader thread's end of the session never frees it under them.
 public:
  // The DVD facet: this session while a DVD session runs in it.
  IDvdControl* Dvd() override { return HasDvdGraph() ? this : nullptr; }
  const IDvdControl* Dvd() const override { return HasDvdGraph() ? this : nullptr; }
  bool HasDvdGraph() const { return DvdGraph() != nullptr; }
  bool DvdRequest(ZarnTypes::TDvdRequest& request) override;
  bool IsDvdCommandAllowed(std::int32_t nCode) const override;
  bool DvdKey(std::int32_t nKey) override;
  bool DvdMouse(bool bActivate, double x, double y) override;
  std::shared_ptr<CDvdGraph> DvdGraph() const;

 private:
  bool RunDvdGraph();
  mutable std::mutex m_DvdLock;
  std::shared_ptr<CDvdGraph> m_pDvdGraph;

  // Recording inside a capture device's graph.
 public:
  // The capture-recording facet: this session while a capture device's
  // graph is attached to it.
  ICaptureRecording* CaptureRecording() override { return m_DeviceControl.Attached() ? this : nullptr; }
  bool ToggleCaptureRecording(bool bOn, std::string* pError) override;
};

// One-shot sessions on a CDShowMgr made for the call.
bool EnumMediaDevices(void* pCaller, TMediaDeviceList* pList);
bool EnumWindowsMediaProfiles(void* pCaller, TWmProfileList* pList);
bool DetectMediaDeviceKind(void* pCaller, const std::string& path, std::int32_t nDeviceCategory,
                           std::int32_t* pDeviceKind);

// The capture devices the platform lists (the work of a device
// enumeration session). False without a list or without a kind to list.
bool ListMediaDevices(TMediaDeviceList* pList);

// The name of a session's pipeline: "FilterGraph %08x pid %08x".
std::string GraphName(const void* pGraph);

}  // namespace DShowMgr
