#pragma once
// The document's recording: per channel, the frames the engine shows while
// the document records go into the channel's recorder (SaveStream::
// CSaveStream): as numbered picture files in any still format, or appended
// to one raw YUV file.
//
// No Qt here: the writer runs on the engine's pacing thread, the session
// set-up on its session thread, so the whole recording is tested on plain
// threads under ThreadSanitizer.
//
// Threads and hand-over:
//   - What the writer reads of a recorder (TRecordSettings) is copied on the
//     UI thread when a session starts or when the recording command opens a
//     recorder, and handed over by value under the channel's lock; the
//     pacing thread never reads the document's records.
//   - The session's numbers (session, takes) are made on the UI thread too
//     (TRecordStart) and handed to the session thread by value.
//   - Every use of a channel's recorder (open, pause, resume, append, close)
//     runs under that channel's lock, so a pause from the UI thread never
//     meets an append half-way, and a write never finds a recorder that is
//     being opened.
//   - The recording switch (the engine's m_bRecording) and the channel's
//     record flag are the engine's atomics. A channel whose frame cannot be
//     written is reported once ("Can not save image to file\n%s" with the
//     path, then the channel as the window numbers it and the system's
//     reason, posted) and its record flag is cleared at once: it leaves the
//     recording and the other channels go on. A recorder with a writer of
//     its own (MNG, Windows Media) does the same from its writer thread as
//     soon as its file cannot take a frame (the recorder's message, the
//     record flag cleared), not when the session ends.
//
// Separate picture files are encoded on a pool of writer threads. The
// pacing thread takes each frame in order (a copy of the picture the pane
// shows, or of its picture-in-picture composite) and hands it to the pool;
// the writers encode and write the frames concurrently, each with encoders
// of its own. At most TPoolConfig::nMaxInFlight frames are queued or being
// written (their pictures are the pool's memory); the pacing thread waits
// only when that bound is reached, so a file source never loses a frame.
// While it waits the engine's status text (the controller pane's info
// line) says so (kSlowingPlayback); the text goes once the writers are down
// to half the bound. A pause of the channel's recording and the session's
// end wait for the frames in flight, each wait bounded (a hung write is
// given up after TPoolConfig::flushLimit, reported, and its writer left to
// end on its own).
//
// Files appear whole: a writer encodes into a private file beside the
// output and moves it to its name only when it is complete, and never over
// a file that this recording did not make (the frame is then reported as
// "File exists").

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "document/engine/zarn.h"
#include "document/video_port.h"
#include "io/codecs/save_picture.h"
#include "io/codecs/save_stream.h"
#include "media/dib.h"
#include "media/pip_composite.h"

namespace RecordWriter {

inline constexpr int kRecordChannels = 4;

// The info line while the pacing thread waits for the picture writers.
inline constexpr const char* kSlowingPlayback = "Recording is slowing playback: the writers cannot keep up";

// The writer pool of separate picture files.
struct TPoolConfig {
  int nThreads = 0;      // writer threads; 0: one per processor but one, 2..8
  int nMaxInFlight = 0;  // frames queued or being written; 0: twice the threads
  // The longest a pause, a session's end or the writer's destruction waits
  // for the frames in flight.
  std::chrono::milliseconds flushLimit{10000};
};

// What an instrumented writer is told before it writes a frame (tests).
struct TWriteNotice {
  int channel = 0;
  std::int32_t frameNumber = 0;
  std::string path;
};

// The picture-in-picture composite a channel records instead of its own
// picture: its recorder asks for it and the channel's picture-in-picture
// record is enabled.
struct TRecordPip {
  bool bEnabled = false;
  // The picture the inset is drawn on: the channel itself (channels 0 and 1
  // only) or, with the recorder's pane-layout switch, the channel its pane
  // shows; -1 when there is none (the channel's own picture is recorded).
  std::int32_t nMainChannel = -1;
  std::int32_t nInsetChannel = 0;
  PipComposite::TPipRect insetRect;
  bool bSourceRect = false;
  PipComposite::TPipRect sourceRect;
  std::int32_t nStretchCode = 3;  // the pane's stretch mode while playing
};

// What the writer reads of one channel's recorder.
struct TRecordSettings {
  // Frame range: mode 3 records the interval first..last as every writer
  // samples it (ZarnTypes::InSampleInterval: a last of 0 is "to the end", a
  // last equal to first records that one frame); every other mode records
  // every frame.
  std::int32_t nRangeMode = 1;
  std::int64_t nFirstFrame = 0;
  std::int64_t nLastFrame = 0;
  std::int32_t nFormat = ZarnTypes::FF_BMP_24BIT;  // TFileFormat of the output
  bool bSingleFile = false;                        // one output file (the recorder's IsSingleFile)
  ZarnTypes::TEncoderSettings encoders;            // the recorder's own
  // A capture device that records inside its own graph: nothing to write.
  bool bGraphRecording = false;
  TRecordPip pip;
};

// The recorder's own values as the writer reads them (the document adds the
// device and picture-in-picture parts).
TRecordSettings SettingsOfRecorder(const SaveStream::CSaveStream& recorder);

// Whether a range mode and its bounds take a frame.
bool FrameInRange(const TRecordSettings& settings, std::int64_t frameNumber);

// What a session starts the recorders with, made on the UI thread.
struct TRecordStart {
  bool bPrepare[kRecordChannels] = {};  // the channel's source is open and it is selected
  std::int32_t nSession = 0;
  // Added to the session number per channel: each channel numbers its
  // recordings from its own next clip index.
  std::int32_t nSessionShift[kRecordChannels] = {};
  std::int32_t nTake[kRecordChannels] = {};
  TRecordSettings settings[kRecordChannels];
};

class CRecordWriter {
 public:
  CRecordWriter(Zarn::CZarn& engine, VideoPortHub::CVideoPortHub& ports,
                const std::array<SaveStream::CSaveStream*, kRecordChannels>& recorders,
                const TPoolConfig& pool = {});
  // Waits (bounded) for the frames in flight and ends the writers.
  ~CRecordWriter();
  CRecordWriter(const CRecordWriter&) = delete;
  CRecordWriter& operator=(const CRecordWriter&) = delete;

  // Any thread: the settings the writer reads for the channel.
  void SetSettings(int channel, const TRecordSettings& settings);
  TRecordSettings Settings(int channel) const;

  // UI thread, when a session starts (before its thread does): the
  // writer takes the settings, and each selected recorder the session and
  // take numbers and its output name.
  void SetSessionStart(const TRecordStart& start);
  // Session thread, before the channels' processes start: each selected
  // recorder takes the session's record (the channel's frame layout) and,
  // when the document records or the recording command asked for it before
  // this, opens, provided its channel is still selected. A recorder that
  // cannot open takes its channel out of the recording.
  void PrepareRecorders();
  // Session thread, once every other thread of the session is joined:
  // waits for the frames in flight (bounded), ends the writer threads and
  // closes every recorder; false when one could not be closed or a
  // recording of the session lost a frame it should have written.
  bool CloseRecorders();
  // Whether the channel's recorder has taken this session's record, so
  // that the recording command opens it at once (any thread).
  bool IsPrepared(int channel) const;

  // UI thread, "Start / Stop recording" for one channel's recorder (a
  // recorder, not a capture graph): on opens a recorder that is not open
  // with the given settings, or resumes an open one; off pauses an open one
  // (its file stays open until the session ends) and waits (bounded) until
  // the channel's frames in flight are written. False when it could not be
  // opened. Before the session thread has prepared the recorders, the
  // recorder cannot open yet (it has no frame layout): on only leaves the
  // request, and the preparation opens the recorder before the first frame;
  // off takes the request back. Nothing here waits for the session thread.
  bool SetRecorderRecording(bool on, int channel, const TRecordSettings& settings);
  // UI thread, the recording switched off: a request left for the
  // preparation is taken back, whatever the channel's state now.
  void WithdrawOpenRequest(int channel);
  // Tests: called on the session thread as the preparation begins, before
  // any of the writer's locks is taken (set it while no session runs).
  void SetPrepareHook(std::function<void()> hook);

  // Pacing thread, after a frame of the channel was shown while playing:
  // written while the document records, the channel is selected and its
  // recorder is open and recording (or writes separate files). Separate
  // files go to the writer pool; this waits only while the pool is full
  // (and not beyond the session's stop).
  void FrameShown(int channel, std::int32_t frameNumber);
  // The shown picture of the channel as frame `frameNumber` of its
  // recording (range, composite and writer as the settings say), written
  // on the calling thread; reports and takes the channel out of the
  // recording when the write fails.
  bool WriteRecordedFrame(int channel, std::int32_t frameNumber);

  // Frames written since the recorder was last prepared (tests and
  // benchmarks look at it).
  std::int64_t FramesWritten(int channel) const;
  // Frames of separate files queued or being written now.
  int FramesInFlight() const;
  // The pool's bound on them.
  int MaxFramesInFlight() const { return m_Config.nMaxInFlight; }
  int WriterThreads() const { return m_Config.nThreads; }
  // How often the pacing thread found the pool full and waited.
  std::int64_t PoolWaits() const;
  // Called on a writer thread before each frame of separate files is
  // encoded (set it while nothing records).
  void SetWriteHook(std::function<void(const TWriteNotice&)> hook);

 private:
  struct TPool;
  struct TWriteJob;
  struct TChannel {
    mutable std::mutex lock;
    TRecordSettings settings;
    Dib::TDibSection composite;  // the picture-in-picture composite (inline writes)
    // The recorder has taken the session's record: from the preparation to
    // the close.
    bool bPrepared = false;
    // The recording command asked for the recorder before the preparation.
    bool bOpenRequested = false;
  };
  // What a frame is written with, decided under the channel's lock.
  enum TRoute { ROUTE_NONE, ROUTE_INLINE, ROUTE_POOL };
  TRoute RouteLocked(const TChannel& state, int channel, std::int32_t frameNumber) const;
  bool WriteLocked(TChannel& state, int channel, std::int32_t frameNumber);
  // The picture to record (the pane's, or the composite built into
  // `composite`); null when there is none.
  const Dib::TDibSection* SourcePicture(const TRecordSettings& s, int channel, VideoPort::TPicture& hold,
                                        Dib::TDibSection& composite) const;
  // Waits for the channel's frames in flight (-1: every channel's), bounded.
  bool Flush(int channel);
  // Waits for the pool, ends its threads and starts a fresh one; false
  // when a write was given up.
  bool RetirePool();
  std::shared_ptr<TPool> Pool() const;
  static void WriterThread(std::shared_ptr<TPool> pool);
  static void Report(const std::string& message);
  static bool OpenRecorder(SaveStream::CSaveStream& recorder);
  static bool Valid(int channel) { return channel >= 0 && channel < kRecordChannels; }

  Zarn::CZarn& m_Engine;
  VideoPortHub::CVideoPortHub& m_Ports;
  std::array<SaveStream::CSaveStream*, kRecordChannels> m_pRecorder;
  std::array<TChannel, kRecordChannels> m_Channel;
  TPoolConfig m_Config;
  // The writers' shared state; replaced when a hung write was given up
  // (its threads keep the old one until they end).
  mutable std::mutex m_PoolLock;
  std::shared_ptr<TPool> m_pPool;  // under m_PoolLock
  std::mutex m_StartLock;
  TRecordStart m_Start;                 // under m_StartLock
  std::function<void()> m_PrepareHook;  // under m_StartLock
};

}  // namespace RecordWriter
