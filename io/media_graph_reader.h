#pragma once
// The media-graph path of a channel reader: video and audio files,
// addresses, capture devices and DVD volumes, each played by a session of
// the reader's own media-graph session object (made by the installed
// session factory, io/dshow/media_session.h), which delivers the frames
// through the engine's owner callback.
//
// Which controls a source has depends on the graph its session builds
// (SessionGraphOf, media/source_kinds.h), taken when the source is set:
//   - a file (or an address) has them all: position, seek, volume, sound,
//     pause, resume and stop; a seek announced by ExpectRun before its
//     session starts is where the session starts;
//   - a DVD volume seeks, but tells no stream position in milliseconds;
//   - a capture device neither seeks nor tells a position; its recording
//     switch (ToggleCaptureRecording) is held from ExpectRun until its
//     session has made its graph, and then goes to the session.
//
// Threads and ownership of the fields:
//   - Run, on the channel's reader thread, builds the session's request on
//     its own stack and runs the session there; the session reads the
//     channel's live values (stop, end, pause, seek, sound, volume, frame
//     range set) through pointers into the channel's state while it plays;
//   - SourceSet is called on the thread that sets the source (UI thread,
//     or the reader thread before Run): the graph kind is an atomic, read
//     by the controls on any thread;
//   - the controls (UI thread, the engine's session thread) go to the
//     session object, which takes its own locks;
//   - the capture recording switch and its hold are shared by the UI
//     thread (ToggleCaptureRecording, ExpectRun, CancelRun) and the reader
//     thread (Run) under m_CaptureSwitchLock; the flag the session records
//     by is an atomic the session reads; the recording block belongs to
//     the reader thread while Run plays.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "io/channel_reader.h"
#include "io/dshow/media_session.h"
#include "io/dshow/recording/capture_record_plan.h"
#include "media/source_kinds.h"

namespace ReadStream {

class CMediaGraphReader final : public IPathReader {
 public:
  // Makes the reader's session with the installed factory.
  explicit CMediaGraphReader(TChannelState& state);
  ~CMediaGraphReader() override;
  CMediaGraphReader(const CMediaGraphReader&) = delete;
  CMediaGraphReader& operator=(const CMediaGraphReader&) = delete;

  // The reader's media-graph session (state, gain, and its DVD facet while
  // it plays a DVD), for the document's controls and for tests. It lives as
  // long as the reader, whichever path the channel takes.
  DShowMgr::IMediaSession& Session() { return *m_pSession; }

  void SourceSet() override;

  // Reader thread: one session on the source; the seek fraction reads 0 of
  // 1 afterwards.
  bool Run() override;

  // Pause, resume and stop of the session; its position (100-ns units) and
  // the stream position in milliseconds of a file (0 when the session
  // cannot tell; -1 for a device).
  void Pause() override;
  void Resume() override;
  void Stop() override;
  bool GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) override;
  std::int64_t GetPositionMs() override;
  bool GetPosition(DShowMgr::TMediaPosition* pPosition) override;
  // Files and DVD volumes; the session seeks on a worker of its own.
  bool Seek(std::int32_t nNumerator, std::int32_t nDenominator) override;
  void ExpectRun() override;
  void CancelRun() override;
  // The level / switch to an active session; true for every source of the
  // path, with or without a session.
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum) override;
  void EnableSound(bool bOn) override;
  bool ToggleCaptureRecording(bool bOn, std::string* pError) override;

 private:
  void EndCaptureSwitchHold();

  TChannelState& m_State;

  // Made at construction; controlled from any thread, run on the reader
  // thread.
  std::unique_ptr<DShowMgr::IMediaSession> m_pSession;

  // The graph the source's session builds (TSessionGraph), set by
  // SourceSet; read by the controls on any thread.
  std::atomic<std::int32_t> m_eGraph{ZarnTypes::SESSION_GRAPH_FILE};

  // Reader thread: the frame buffer of the session's request.
  ZarnTypes::TFrameBuffer m_FrameBuffer{};

  // Recording inside a capture device's graph. Before the session has made
  // its graph (from ExpectRun until its Run ends) the switch is held as the
  // flag the session starts with.
  std::atomic<bool> m_bCaptureRecord{false};
  std::mutex m_CaptureSwitchLock;
  bool m_bCaptureSessionDue = false;  // ExpectRun of a capture device: Run follows
  bool m_bCaptureSwitchHeld = false;  // switched since then: the session starts so
  DVGraph::TCaptureRecordingBlock m_CaptureRecording;
};

}  // namespace ReadStream
