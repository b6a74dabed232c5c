#pragma once
// The processing engine of a media document.
//
// CZarn drives the document's channel readers, its decoded-picture buffer
// and its video ports from worker threads. StartPlaying starts a session
// thread, which starts one process thread per playing channel (running the
// channel's reader), the tick thread and the pacing thread; the readers'
// frames come in through EngineFrameCallback / EngineOwnerCallback into the
// buffer, and the pacing thread takes them out into the ports at the pacing
// period, or replays cached frames while paused.
//
// Lifetime and threads:
//   - StartPlaying, PausePlaying, StopPlaying and the replay commands run on
//     the UI thread and never wait for a worker (StartPlaying joins only a
//     session thread that has already finished).
//   - The session thread joins the tick, pacing and process threads before
//     it frees anything; Shutdown (and the destructor) stops the session and
//     joins it, so nothing of the engine runs once it returns.
//   - The stop request is sticky for the whole session: every wait of every
//     engine thread ends on it, also a wait that begins after the request.
//     It is cleared only after every thread of the session has been joined.
//   - Every thread gets its start parameters by value.
//
// Shared state, grouped per channel in TEngineChannel; the owner rule of
// each field is written beside it (UI: the UI thread writes; P: the
// channel's producer, i.e. its process thread; D: the pacing thread's frame
// delivery; S: the session thread). Every field read by another thread is an
// atomic; the decoded-picture buffer's queues are shared under its hand-off
// lock.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/engine/engine_owner.h"
#include "document/engine/engine_sync.h"
#include "document/engine/slice_workers.h"
#include "document/video_port.h"
#include "io/oov/oov_stream.h"
#include "media/color_conversion.h"
#include "media/decoded_picture_buffer.h"
#include "media/frame_buffer.h"

namespace Zarn {

// ProcIDs: indices of the thread table and of the process slots.
enum TProcId : int {
  PROC_SESSION = 1,
  PROC_TICK = 14,
  PROC_PACE = 35,
  PROC_FTP = 36,
  PROC_LAYER_5 = 37,
  PROC_LAYER_6 = 38,
  PROC_CHANNEL_FIRST = 41,   // channel + 41
  PROC_RECORDER_FIRST = 45,  // channel + 45
  kProcIdCount = 49,
};

inline constexpr std::int32_t kFramesPerScene = 30;

struct TEngineChannel {
  // Selection and live settings (UI).
  std::atomic<bool> bPlayEnable{false};     // plays in the next session (default: channel 1 only)
  std::atomic<bool> bReplayEnable{false};   // takes part in replay
  std::atomic<bool> bReverseReplay{false};  // replays in the opposite direction
  std::atomic<bool> bChannelGo{true};       // set by the pacing thread when stopping
  std::atomic<bool> bRecordChannel{false};  // frames go to the channel's recorder
  // Frame reception counters (P; reset by S before the process starts).
  std::atomic<std::int32_t> nFrameCount{0};   // frames delivered, skipped ones included
  std::atomic<std::int32_t> nSceneCount{0};   // scenes opened
  std::atomic<std::int32_t> nSceneFrames{0};  // frames stored in the current scene
  std::atomic<std::int32_t> nSceneIndex{0};   // index of the current scene in the scene queue
  // What the controller pane shows (P while frames are skipped, D otherwise).
  std::atomic<std::int32_t> nShownFrame{0};
  std::atomic<std::int32_t> nShownSeconds{0};  // the pane's own (UI)
  // Frame delivery (D; reset by S).
  std::atomic<bool> bChannelIdle{false};
  std::atomic<std::int32_t> nFirstCached{0};
  std::atomic<std::int32_t> nLastCached{0};
  std::atomic<std::int32_t> nReplayTarget{0};
  // Process slot of the channel's reader (P, S, tick thread).
  std::atomic<bool> bSlotActive{false};
  std::atomic<bool> bSlotRunning{false};
  std::atomic<bool> bSlotStop{false};
  std::atomic<bool> bSlotEnd{false};
  // Process slot of the channel's recorder (tick thread, recorder).
  std::atomic<bool> bRecorderStop{false};
  std::atomic<bool> bRecorderEnd{false};
  // Streaming from a media graph or MNG source (P).
  std::atomic<bool> bChannelStreaming{false};
  // The frame period (100-ns units) of a file played by the media graph,
  // learnt from its frames' times and file indices; 0 until known. Kept
  // after the session for the readouts (P; cleared by the owner when the
  // channel opens another source).
  std::atomic<std::int64_t> nFilePeriod{0};
  // TMediaSourceState of the channel during and after a session (S).
  std::atomic<std::int32_t> nState{0};
  // Releases a producer waiting at its frame limit (resume, stop, seek).
  TChannelGate gate;
  // A frame marked as the first after a seek is stored while paused: the
  // pacing thread shows it at once (P raises it before storing the frame;
  // the frame's show, the flush or a put that did not store lowers it).
  std::atomic<bool> bShowOnArrival{false};
  // Held by the pacing thread for each delivery or replay step of the
  // channel, so that a seek's flush (UI thread) never interleaves with one.
  std::mutex stepMutex;
  // Seeks of the channel: nSeekAsked counts the seeks asked for (raised
  // under showMutex by the asking thread before it returns), nSeekFlushed
  // is the count the channel's last flush covered (under stepMutex). A step
  // takes the count as it begins; its picture goes into the port only
  // while no seek waits for its flush and none came since the step began,
  // looked at under showMutex, which the step holds from that look until
  // the picture is the port's front. So once a seek's call has returned,
  // no picture cached before it is shown, even when a step was converting
  // one meanwhile. showMutex is held only for that look and a swap: the
  // seek's thread never waits for a conversion.
  std::mutex showMutex;
  std::atomic<std::uint64_t> nSeekAsked{0};
  std::atomic<std::uint64_t> nSeekFlushed{0};
  // The frame the last delivery step showed, with the seek count it was
  // shown under (D; reset by S): a frame of the same number that follows it
  // in the same stretch (a graph that hands its seek's target on twice) is
  // taken unshown.
  bool bDeliveredAny = false;
  std::int32_t nLastDelivered = 0;
  std::uint64_t nLastDeliveredSeek = 0;
  // The channel's reader for the session (S before the process starts).
  std::atomic<IChannelReader*> pReader{nullptr};
  // The channel's process has ended: every frame of its source is in the
  // buffer (P sets; S clears).
  std::atomic<bool> bSourceEnded{false};
  // A file's reader that has read its file to the end waits, while the
  // session shows what it cached, for a seek that starts it again
  // (SeekPlayingChannel). Under reopenMutex: bReopenable while the process may
  // still run its reader again (P sets at its start, clears when it ends
  // for good); bReopen when a seek asked for it (UI sets, P takes).
  std::mutex reopenMutex;
  std::condition_variable reopenWake;
  bool bReopenable = false;
  bool bReopen = false;
  // A seek is on its way to the seek worker, which was told it would land:
  // the process keeps waiting for it (UI sets, the worker clears).
  bool bSeekQueued = false;
  // Seeks between their flush and their answer on the UI thread: the flush
  // empties the cache, yet the session is not over, as the seek is about to
  // read the file again (UI counts up before the flush and down after).
  int nSeeksFlushing = 0;
  std::function<void()> reopenRequest;  // stores the seek in the reader
  // The next frame the channel delivers counts as the first after a seek,
  // whatever its own mark (P sets when it plays its file again, and takes
  // it with the next frame it delivers).
  std::atomic<bool> bMarkNextFrame{false};
};

class CZarn {
 public:
  // Channel 1 plays and replays by default.
  CZarn() { SelectPrimaryChannel(); }
  CZarn(IEngineOwner* owner, VideoPortHub::CVideoPortHub* ports) : m_pOwner(owner), m_pPorts(ports) {
    SelectPrimaryChannel();
  }
  ~CZarn();
  // A channel's shared state (0..3).
  TEngineChannel& Channel(int channel) { return m_Channel[channel]; }
  const TEngineChannel& Channel(int channel) const { return m_Channel[channel]; }
  CZarn(const CZarn&) = delete;
  CZarn& operator=(const CZarn&) = delete;

  // Links the owner and the ports (before the first session).
  void SetOwner(IEngineOwner* owner, VideoPortHub::CVideoPortHub* ports) {
    m_pOwner = owner;
    m_pPorts = ports;
  }

  // ---- commands (UI thread)

  // Idle: starts a session and answers true. Paused: resumes (every channel
  // waiting at its frame limit is released, the readers resumed) and answers
  // true. Otherwise nothing and false.
  bool StartPlaying();
  // Asks a running session to stop and returns at once. The session ends
  // for good: a repeat a peer asked for does not follow.
  void StopPlaying();
  // Stops a running session on a peer's word: the session may repeat when
  // the network role asks for it at its end.
  void StopForPeer();
  void PausePlaying();
  // Stops the session and joins it. Nothing of the engine runs afterwards.
  void Shutdown();

  // Replay while paused; consumed by the pacing thread.
  void StepNext() { m_bStepNext.store(true); }
  void StepPrevious() { m_bStepPrevious.store(true); }
  // A one-frame step command (UI thread): the other requests are cleared
  // and the step flag of the direction set. Steps asked for before the
  // pacing thread took the one before are counted, each way, so quick
  // presses of a step key each move the picture.
  void AskStep(bool next);
  // Any other replay command forgets the steps still asked for.
  void ForgetSteps();
  // The pacing thread takes one step asked for: false when none is; `next`
  // says which way. The flag of a direction stays set while more steps
  // that way are asked for.
  bool TakeStep(bool* next);
  void GoFirst() { m_bGoFirst.store(true); }
  void GoLast() { m_bGoLast.store(true); }
  void SetReplayForth(bool on) { m_bReplayForth.store(on); }
  void SetReplayBack(bool on) { m_bReplayBack.store(on); }

  // A seek of a playing channel (UI thread), called before the reader is
  // sought: frames of the channel cached and not shown yet are dropped, a
  // producer of the channel that waits for room or at its frame limit is
  // released (its frame is dropped), the replay window starts again at the
  // next frame stored, and every frame that arrives is dropped until one
  // marked as the first after the seek (bDiscontinuity). That one is shown
  // next; while paused it is shown as soon as it is stored. Returns after
  // any delivery step of the channel in progress has ended, so nothing
  // cached before the call is shown after it.
  void FlushChannel(int channel);
  // A seek of a playing channel (UI thread): the channel is flushed, then
  // `seek` (null: none) asks its reader's session to seek (true: taken; a
  // reader whose session has yet to start takes it as its start); when
  // there is no session to take it (the reader has read its file to the
  // end, or its session is ending) the reader plays its file again from the
  // seek `request` stores in it (called by the channel's process just
  // before), and the first frame it delivers is the one shown next. A file
  // whose reading broke off on the way is read again in the same way. False,
  // with nothing done, when the channel's process can no longer run its
  // reader (it is not a file, or the session ends: SessionEnding). The
  // calling thread never waits long for a delivery step of the channel:
  // when the step does not let the flush in at once, the engine's seek
  // worker carries the seek out, and the answer is true only when the
  // channel's process is there to take it (it waits for the worker).
  bool SeekPlayingChannel(int channel, std::function<bool()> seek, std::function<void()> request);

  // Which channels play in the next session (the Channel Selector).
  void SetPlayChannels(const bool enable[kEngineChannels]);

  // The engine's status text, which the controller pane's info line shows:
  // the last fault the engine reported, cleared when a session starts. Any
  // thread may write it (a change asks for a full controller update); the
  // UI thread reads it.
  std::string StatusText() const;
  void SetStatusText(const std::string& text);
  // Clears the status text only while it is `text` (a fault reported since
  // stays).
  void ClearStatusText(const std::string& text);

  bool IsRunning() const { return m_bRunning.load(); }
  bool StopRequested() const { return m_bStopRequested.load(); }
  // Whether the session under way runs again after one that asked for that
  // (false for the one StartPlaying began).
  bool RunsAgain() const { return m_bRunsAgain.load(); }
  // The running session ends without anything more to show: it was asked to
  // stop, or every reading of it is over and every frame cached is shown. A
  // seek it refuses now can be carried out once it has ended.
  bool SessionEnding() const { return m_bStopRequested.load() || m_bReadingsOver.load(); }
  bool IsPaused() const { return m_bPaused.load(); }

  // The update bits pending since the last call (UI thread, on the owner's
  // PostEngineUpdate).
  std::uint32_t TakePendingUpdates() { return m_nPendingUpdates.exchange(0); }

  // The pacing thread's delay in ms: 5 while stopping or while a media graph
  // or MNG source plays unpaused; otherwise ((max - speed + 10) / 10)
  // periods, at least one.
  static std::int32_t PacingDelay(std::int32_t speed, std::int32_t speedMax, std::int32_t period,
                                  bool streaming, bool paused, bool stopping);

  // True when some channel is open, loaded and of a playable file format.
  static bool HasPlayableChannel(const ZarnTypes::TMediaSource* sources, const bool* loaded);

  // ---- frame reception (producer threads)

  static bool EngineOwnerCallback(void* context, ZarnTypes::TMediaNotify code,
                                  const ZarnTypes::TMediaSender* sender, ZarnTypes::TMediaNotice notice);
  static bool EngineFrameCallback(ZarnTypes::TMediaSenderKind kind, ZarnTypes::TSourcePurpose purpose,
                                  std::int32_t procId, void* context, ZarnTypes::TMediaFrameNotice* frame);
  // The buffer slot a channel's raw YUV frame is read straight into (null:
  // the reader keeps it and the buffer copies it).
  static std::uint8_t* EngineSlotCallback(void* context, std::int32_t procId,
                                          const ZarnTypes::TYuvFrameBuffer& layout);
  bool OnMediaNotify(ZarnTypes::TMediaNotify code, const ZarnTypes::TMediaSender* sender,
                     ZarnTypes::TMediaNotice notice);
  bool DeliverFrame(std::int32_t kind, std::int32_t purpose, std::int32_t procId,
                    const ZarnTypes::TMediaFrameNotice* frame);
  bool DeliverFrameToDpb(int channel, int procId, const ZarnTypes::TMediaFrameNotice& frame);
  bool DeliverDecoderFrame(int procId, const ZarnTypes::TMediaFrameNotice& frame);
  // Hands a stored frame to the owner's recorder of the channel, as
  // bottom-up rows (producer thread).
  void PushRecordedFrame(int channel, int procId, const ZarnTypes::TMediaFrameNotice& frame);

  // ---- frame delivery (pacing thread)

  // One pacing step of a channel: the next cached frame into the channel's
  // port; while stopping, frames are consumed without drawing. False when
  // the channel has no scene storage or the conversion failed.
  bool DeliverChannelFrame(int channel, std::int32_t* shownCounter, bool stopping);
  // Moves the channel's replay target by step (-1, 0, +1) over the slots
  // that hold whole frames and shows that frame.
  bool ReplayChannelFrame(int channel, int step);
  // First: the oldest frame the channel's buffer holds now; last: the frame
  // shown last while playing. Shown as a replay step of 0.
  bool GoToChannelFrame(int channel, bool first);
  // The decoder layer: its next cached frame into channel 1's port, and one
  // step of replay into the port of the channel pane 1 shows. Delivery gives
  // false without a message when the layer has no frame storage, and false
  // with "Video data were not processed" when its frame cannot be shown; a
  // replay step shows that message in both cases.
  bool DeliverLayerFrame();
  bool StepLayerFrame(bool forwards, int channel);

  // True when the channel's cache holds no frame that was not shown yet
  // (looked at under the hand-off lock; also sets the channel's idle flag).
  bool ChannelCacheShown(int channel);
  // The k-th frame of the channel's cache that was not shown yet (0: the
  // next one), without taking it: 1 when there is one, 0 when there is none,
  // -1 when the channel has no scene storage.
  int PeekChannelFrame(int channel, int k, ZarnTypes::TVideoFrame* frame);
  // The newest frame of the channel's cache that was not shown yet; the
  // same answers.
  int NewestChannelFrame(int channel, ZarnTypes::TVideoFrame* frame);

  // ---- state shared with the document and the panes

  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bStopRequested{false};
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bStreaming{false};  // m_bAnyStreaming: some channel plays a media graph or MNG
  std::atomic<bool> m_bStepNext{false}, m_bStepPrevious{false};
  std::atomic<bool> m_bReplayForth{false}, m_bReplayBack{false};
  std::atomic<bool> m_bGoFirst{false}, m_bGoLast{false};
  // A step or go-to request is taken (its flag cleared) before it is carried
  // out, so one asked for meanwhile is kept for the next round; this flag is
  // set from before the take until the picture is shown.
  std::atomic<bool> m_bReplayBusy{false};
  // Steps asked for and not taken yet beyond the step flag alone: + next,
  // - previous (under m_StepAskMutex, as are the step flags' writes of
  // AskStep and TakeStep).
  std::mutex m_StepAskMutex;
  int m_nStepsAsked = 0;
  // No step or go-to request is waiting or being carried out.
  bool ReplayRequestsDone() const {
    return !m_bStepNext.load() && !m_bStepPrevious.load() && !m_bGoFirst.load() && !m_bGoLast.load() &&
           !m_bReplayBusy.load();
  }
  std::atomic<bool> m_bPacerRunning{false};
  // Rounds the pacing thread has begun. A round reads the pause once, as it
  // begins: a round under way when the pause came still shows its frames on
  // every channel, and once the count has moved on from where it stood at
  // the pause, nothing more is shown until Play.
  std::atomic<std::uint64_t> m_nPaceRounds{0};
  std::atomic<bool> m_bSourceFinished{false};
  // A channel's process gave up waiting for a seek: every reading of the
  // session is over and every frame cached is shown (P sets; S clears).
  std::atomic<bool> m_bReadingsOver{false};
  std::atomic<bool> m_bRepeatSession{false};
  std::atomic<bool> m_bRunsAgain{false};
  // Set by StopPlaying while a session runs; unlike the stop request, which
  // each tear-down clears, it holds until the next StartPlaying.
  std::atomic<bool> m_bStopForGood{false};
  std::atomic<bool> m_bLayerIdle{false};
  std::atomic<bool> m_bProcessStarted{false};
  std::atomic<bool> m_bRecording{false};  // the document's recording switch (UI)
  std::atomic<std::int32_t> m_nSpeed{0};  // speed slider 10..100 (UI)
  std::atomic<std::int32_t> m_nSpeedMax{0};
  std::atomic<std::int32_t> m_nJobCount{0};  // running channel processes and recorder jobs
  std::atomic<std::int32_t> m_nServerJobCount{0}, m_nClientJobCount{0};
  std::atomic<std::int32_t> m_nLayerSlot{0};
  std::atomic<std::int32_t> m_nFramesPerScene{kFramesPerScene};
  std::atomic<std::int32_t> m_nFramesTotal{0};
  std::atomic<void*> m_ThreadTable[kProcIdCount] = {};
  TEngineChannel m_Channel[kEngineChannels];

  // The replay cache. Formats and capacity are set by the document while
  // no session runs.
  OOVDecodedPictureBuffer::COOVDecodedPictureBuffer m_Dpb;

  // ---- OOV stream input
  // A sleep of a session step that ends early, answering false, once the
  // session's stop is asked (also a stop asked before it began).
  bool SleepUnlessStopped(std::int32_t ms) { return m_StopClock.SleepFor(ms); }
  // Called (on the asking thread) with every stop request of a session,
  // after the engine's own waits were ended; it must return at once. Set
  // while no session runs.
  void SetStopNotice(std::function<void()> notice) {
    std::lock_guard<std::mutex> lock(m_StopNoticeMutex);
    m_StopNotice = std::move(notice);
  }
  // The document's stream buffer (null: none): the decoder layer's frame
  // size comes from its default header, its counters are reset with the
  // session's, and its file is closed at the end of a session that
  // delivered the decoder layer. Set while no session runs.
  void SetStreamBuffer(OOVStreamBuffer::COOVStreamBuffer* buffer) { m_pStreamBuffer = buffer; }

 private:
  struct TSessionStart {
    TSessionConfig config;
    bool playing[kEngineChannels] = {};
    IChannelReader* reader[kEngineChannels] = {};  // taken on the UI thread at the start
  };
  struct TProcessStart {
    int channel = 0;
    int procId = 0;
    IChannelReader* reader = nullptr;
    ZarnTypes::TMediaSource source;
    ZarnTypes::TMediaSenderKind kind = ZarnTypes::MEDIA_SENDER_NONE;
  };

  void SessionThreadProc(TSessionStart start);
  void RunSession(const TSessionStart& start);
  // The process of a still-image, sequence or raw-YUV channel (below
  // normal priority) and of a media-graph or MNG channel (normal priority;
  // no process and false for any other stream type).
  bool StartDecoder(const TSessionStart& start, int channel, std::vector<std::thread>& threads);
  bool StartMediaDecoder(const TSessionStart& start, int channel, std::vector<std::thread>& threads);
  bool StartChannelProcess(const TSessionStart& start, int channel, bool media,
                           std::vector<std::thread>& threads);
  void ProcessThreadProc(TProcessStart start);
  // FlushChannel with the channel's step lock held by the caller.
  void FlushChannelStepped(int channel);
  // The seek of SeekPlayingChannel once flushed: seek, else reopen.
  bool SeekFlushedChannel(int channel, const std::function<bool()>& seek,
                          const std::function<void()>& request);
  void SeekWorkerLoop();
  void StopSeekWorker();
  // The worker is done with a channel's seek (its process may give up now).
  void ClearSeekQueued(int channel);
  // After the reader of a file has read it to the end: waits until a seek
  // asks for the file again (true) or until nothing is left for the
  // session to show and no other reader runs, or the session stops (false).
  // The seek's request is handed back, to be stored in the reader, which is
  // told that it runs again (a seek from then on goes to its next session).
  bool WaitForReopen(int channel, IChannelReader* reader, std::function<void()>* pRequest);
  void TickThreadProc(TSessionStart start);
  void PaceThreadProc(TSessionStart start);
  void SelectPrimaryChannel() {
    m_Channel[0].bPlayEnable.store(true);
    m_Channel[0].bReplayEnable.store(true);
  }
  void RequestStopAll();
  void ClearStopAll();
  void RequestUpdate(std::uint32_t bits);
  // A fault of the engine: becomes the status text and is shown.
  void ReportFault(const std::string& text);
  // shareRows: a large picture's rows are converted in bands over
  // m_ReplayWorkers (a replay step, which the user waits for). seekAt (when
  // given) is the channel's seek count the step began with: a seek asked
  // for since drops the picture (*dropped set, the port and the counter
  // unchanged, true).
  bool ShowSlot(int channel, const ZarnTypes::TVideoFrame& frame, bool shareRows = false,
                const std::uint64_t* seekAt = nullptr, bool* dropped = nullptr);
  // A seek of the channel is asked for: a step under way shows nothing more
  // of what was cached before it (any thread; quick).
  void MarkSeekAsked(int channel);
  // True when no seek of the channel waits for its flush (under the step
  // lock): what the step then shows may be shown, unless a seek follows.
  bool SeekFlushed(int channel, std::uint64_t* seekAt);
  bool ShowLayerFrame(int channel, const std::uint8_t* data);
  enum TReplayGoal { REPLAY_STEP, REPLAY_FIRST, REPLAY_LAST };
  // `shown` (when given) tells whether a frame was shown.
  bool ReplayTo(int channel, int step, TReplayGoal goal, bool* shown = nullptr);
  // A replay step: shows the slot `choose` picks under the hand-off lock
  // (-1: none, nothing is shown).
  bool ReplaySlot(int channel, const std::function<std::int32_t()>& choose, bool* shown = nullptr);
  // Shows the stored slot of the channel whose frame scores highest
  // (kNotEligible rules a slot out); nothing when no slot qualifies.
  static constexpr std::int64_t kNotEligible = INT64_MIN;
  bool ReplayToBest(int channel, const std::function<std::int64_t(const ZarnTypes::TVideoFrame&)>& score,
                    bool* shown = nullptr);
  // The frames a channel's buffer holds, ordered by `key`: the lowest and
  // highest key and the frame numbers that carry them.
  struct THeldSpan {
    bool any = false;
    std::int64_t firstKey = 0, lastKey = 0;
    std::int32_t first = 0, last = 0;
  };
  bool HeldSpan(int channel, const std::function<std::int64_t(const ZarnTypes::TVideoFrame&)>& key,
                THeldSpan& span);
  // The key of the frame the channel shows now (its replay target); false
  // when that slot no longer holds a whole frame.
  bool ShownKey(int channel, const std::function<std::int64_t(const ZarnTypes::TVideoFrame&)>& key,
                std::int64_t& value);

  // ---- pacing (pacing thread only)

  struct TPaceChannel {
    bool playing = false;
    bool inStep = false;  // held together with the other channels of the mode
    bool timed = false;   // shown by the stream times of a media file
    bool live = false;    // shown as it comes (a capture device)
    std::uint64_t flushes = 0;
    // Own pace: the wall time (steady ns) at which the stream time
    // anchorStream is due, or the wall time the next untimed frame is due.
    bool anchored = false;
    std::int64_t anchorWall = 0;
    std::int64_t anchorStream = 0;
    std::int64_t nextDue = 0;
    std::int64_t lastStream = 0;
    // In step: the last frame shown while playing.
    bool shownAny = false;
    std::int32_t lastNumber = 0;
    // By time: the play clock of the channel's stream time 0, and the
    // clock's time of the frame shown last.
    bool offsetSet = false;
    std::int64_t offset = 0;
    bool timeShown = false;
    std::int64_t shownAligned = 0;
    // Rounds of playing in which the channel showed a frame.
    std::uint64_t shows = 0;
  };
  struct TPacer {
    std::int32_t mode = SYNC_NONE;
    bool streaming = false;           // rounds every 5 ms
    std::int64_t videoOutPeriod = 0;  // 100-ns units; 0: unpaced
    std::int32_t steps = 1;           // the speed slider's period multiple
    int leader = -1;                  // the primary channel in step
    TPaceChannel ch[kEngineChannels];
    std::int64_t nextRound = 0;  // steady ns (by frames)
    bool clockStarted = false;   // by time
    std::int64_t clockNs = 0;
    std::int64_t lastTick = 0;
    // Replay moved pictures during this pause; the first round after Play
    // puts every channel in step back under the play position.
    bool replayed = false;
    bool restore = false;
    // The info line's text while channels in step cannot follow the replay.
    std::string apartText;
  };
  void InitPacer(TPacer& pacer, const TSessionStart& start);
  std::int64_t ChannelPeriod(const TPacer& pacer, const TSessionStart& start, int channel) const;
  std::int64_t StreamTimeOf(const TPacer& pacer, const TSessionStart& start, int channel,
                            const ZarnTypes::TVideoFrame& frame) const;
  bool ChannelEnded(int channel);
  // One round of playing; false when a delivery failed.
  bool PlayRound(TPacer& pacer, const TSessionStart& start, std::int32_t* shown);
  // The channel's next cached frame into its port, noted as shown.
  bool ShowNext(TPacer& pacer, int channel, std::int32_t* shown);
  bool DeliverOwnPace(TPacer& pacer, const TSessionStart& start, int channel, std::int64_t now,
                      std::int32_t* shown);
  bool DeliverFramesRound(TPacer& pacer, const TSessionStart& start, std::int64_t now, std::int32_t* shown);
  bool DeliverTimeRound(TPacer& pacer, const TSessionStart& start, std::int64_t now, std::int32_t* shown);
  // One replay step (or go-to) of the replay-enabled channels; in step, the
  // others follow the primary's frame.
  bool ReplayRound(TPacer& pacer, const TSessionStart& start, int step, TReplayGoal goal);
  // The replay step of the channels in step: the leader moves within the
  // frames every one of them holds and the others follow to its frame.
  bool ReplayInStep(TPacer& pacer, const TSessionStart& start, int leader, int step, TReplayGoal goal);
  // The first round after Play: a channel in step that the round did not
  // move shows again the frame under the play position.
  void RestoreAfterReplay(TPacer& pacer, const TSessionStart& start, const std::uint64_t* showsBefore,
                          std::int32_t* shown);

  IEngineOwner* m_pOwner = nullptr;
  VideoPortHub::CVideoPortHub* m_pPorts = nullptr;
  std::thread m_SessionThread;
  // Seeks whose flush would keep the UI thread waiting for a delivery step
  // (SeekPlayingChannel), the latest per channel, and the worker that
  // carries them out.
  struct TSeekJob {
    bool pending = false;
    std::function<bool()> seek;
    std::function<void()> request;
  };
  std::mutex m_SeekJobMutex;
  std::condition_variable m_SeekJobWake;
  TSeekJob m_SeekJob[kEngineChannels];
  bool m_bSeekWorkerQuit = false;
  std::thread m_SeekWorker;
  TStopClock m_StopClock;
  std::atomic<std::uint32_t> m_nPendingUpdates{0};
  std::atomic<bool> m_bClientSession{false};
  // The session's network role runs (a decoder set-up): its processes end
  // with the role; otherwise a stop raises the readers' stop flags.
  std::atomic<bool> m_bNetworkRole{false};
  // True when a stop raises the readers' stop flags (not a client decoder
  // whose network role runs).
  bool StopsReaders() const { return !m_bClientSession.load() || !m_bNetworkRole.load(); }
  // Frames stored so far, with a condition the pacing thread waits on when it
  // runs without a period and found nothing to show.
  std::mutex m_ArrivalMutex;
  std::condition_variable m_Arrival;
  std::uint64_t m_nArrivals = 0;
  // The arrival count that wakes the waiting pacing thread (UINT64_MAX
  // while it does not wait: stored frames then wake nobody).
  std::uint64_t m_nWakeAt = UINT64_MAX;
  std::atomic<bool> m_bFrameInfo{false};
  mutable std::mutex m_StatusMutex;
  std::string m_strStatus;  // under m_StatusMutex
  // Pacing thread only: conversion targets, one per channel.
  ZarnTypes::TFrameBuffer m_ChannelFrame[kEngineChannels] = {};
  // Each channel's producer only: a recorded top-down frame, turned over.
  ZarnTypes::TFrameBuffer m_RecordRows[kEngineChannels] = {};
  ImageColorConversion::CImageColorConversion m_ColorConversion;

  // ---- OOV stream input
  std::mutex m_StopNoticeMutex;
  std::function<void()> m_StopNotice;  // under m_StopNoticeMutex
  OOVStreamBuffer::COOVStreamBuffer* m_pStreamBuffer = nullptr;

  // ---- Replay steps: the threads that share a large picture's conversion
  CSliceWorkers m_ReplayWorkers{CSliceWorkers::HelpersForThisMachine()};
};

}  // namespace Zarn
