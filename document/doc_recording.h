#pragma once
// The document's recording part: the four recorders (one per channel), the
// writer that records the frames the engine shows into them, each
// channel's next clip number, the numbers and settings a session starts
// with, the saved recorder settings, and a capture device's recording
// inside its own graph. It reaches its document only through
// IRecordingContext; the recording switches it reads are the engine's.
//
// Recording a capture device inside its own graph (AVI, ASF, WMA, and WMV
// without "Enable custom sampling in writer") belongs to the capture
// device's session: the recording switches it there, and a start the
// session refuses or fails takes the channel out of the recording with a
// message naming the channel and the reason.
//
// Threads: everything here runs on the UI thread except where a method
// says otherwise. The engine's threads reach the recorders through
// Recorder() (a recorder guards its own frame queue) and the writer through
// Writer() (see document/record_writer.h for its threads and locks).

#include <array>
#include <cstdint>

#include "document/doc_channels.h"
#include "document/record_writer.h"
#include "io/codecs/save_stream.h"
#include "media/media_source.h"
#include "shell/app_params.h"
#include "shell/prog_cfg.h"

namespace ReadStream {
class CReadStream;
}
namespace Zarn {
class CZarn;
}
namespace VideoPortHub {
class CVideoPortHub;
}
namespace ZarnTypes {
struct TPictInPict;
struct TVideoPaneSettings;
}  // namespace ZarnTypes

namespace ZarnDoc {

// What the recording part needs of its document (UI thread; channel and
// pane 0..3, checked by the caller).
class IRecordingContext {
 public:
  virtual ~IRecordingContext() = default;
  // The channel's source record: whether it is open, and its stream type.
  virtual const ZarnTypes::TMediaSource& Source(int channel) const = 0;
  // The channel's reader: a capture device's settings (its work mode and
  // what its graph records into) and its graph's recording switch.
  virtual ReadStream::CReadStream& Reader(int channel) = 0;
  // A media-graph file's frame period as its open found it (100-ns units;
  // 0 while it is not known).
  virtual std::int64_t MediaFramePeriod(int channel) const = 0;
  // The video page's frame period in milliseconds: what raw YUV files,
  // sequences and MNG play at.
  virtual std::int32_t VideoOutPeriodMs() const = 0;
  // The picture-in-picture record and the video-pane record of a pane or
  // channel, and the channel a pane shows: what a recorder's composite is
  // made from.
  virtual const ZarnTypes::TPictInPict& Pip(int pane) const = 0;
  virtual const ZarnTypes::TVideoPaneSettings& VideoPane(int channel) const = 0;
  virtual std::int32_t PaneChannel(int pane) const = 0;
};

class CDocRecording {
 public:
  // `engine` holds the recording switches and runs the sessions; `ports`
  // hold the pictures the writer records; `context` outlives the part.
  CDocRecording(Zarn::CZarn& engine, VideoPortHub::CVideoPortHub& ports, IRecordingContext& context);
  CDocRecording(const CDocRecording&) = delete;
  CDocRecording& operator=(const CDocRecording&) = delete;

  // The recorder of a channel 0..3 (any thread: the engine's producer and
  // writer threads push and pull its frames).
  SaveStream::CSaveStream& Recorder(int channel) { return m_Recorder[Index(channel)]; }
  const SaveStream::CSaveStream& Recorder(int channel) const { return m_Recorder[Index(channel)]; }
  // The writer of the shown frames (its own threads and locks).
  RecordWriter::CRecordWriter& Writer() { return m_RecordWriter; }

  // One channel's part of "Start / Stop recording", while the engine plays
  // and the channel is selected and has a source: opens, resumes or pauses
  // its recorder (or switches its capture graph's recording); a recorder
  // that cannot open takes the channel out of the recording. Every call
  // makes the next session a new recording.
  void SetChannelRecording(bool on, int channel);
  // The shown picture of the channel as frame `frameNumber` of its
  // recording (pacing thread).
  bool WriteRecordedFrame(int channel, std::int32_t frameNumber);
  // The frame period a channel's recorder writes (100-ns units; 0: the
  // writer takes it from the frames' times, or the frames come as they come).
  std::int64_t RecordingFramePeriod(int channel) const;
  // What the per-frame writer reads of a channel's recorder, the
  // picture-in-picture composite it asks for included.
  RecordWriter::TRecordSettings RecordSettings(int channel);
  // Numbers the session's recording, copies the recorders' settings and
  // prepares each capture graph's recording for the session about to start.
  void MakeRecordStart(RecordWriter::TRecordStart& start);
  // Set-up: each recorder takes the session number and the next take number
  // and builds its first output name.
  void NumberRecorders();

  // Each channel numbers its recordings on its own: a recording takes the
  // first clip number from the channel's m_nNextClip on whose files do not
  // exist yet (every frame file of a picture-file recording, the one file of
  // a single-file recording), so it never takes over the files of an
  // earlier take, of another document or of an earlier run; a session that
  // recorded nothing leaves no file, so its number is still the next. The
  // number a session takes becomes m_nNextClip; it is kept with the saved
  // recorder settings (LoadRecorders, StoreRecorders).
  //
  // The number the channel's next recording takes (its files do not exist
  // now), and setting where the search starts (the recordings after it
  // count on from there).
  std::int32_t NextClipNumber(int channel) const;
  void SetNextClipNumber(int channel, std::int32_t number);
  // Where the channel's search for its next clip number starts.
  std::int32_t NextClipStart(int channel) const { return m_nNextClip[Index(channel)]; }

  // The recorders from saved settings, and their values back into records
  // of that form; bytes that carry no setting keep what the records held.
  void LoadRecorders(const std::array<shell::TRecorderCfg, 4>& recorders,
                     const std::array<shell::TChannelNaming, 4>& sequence);
  void StoreRecorders(std::array<shell::TRecorderCfg, 4>& recorders,
                      std::array<shell::TChannelNaming, 4>& sequence) const;

 private:
  static std::size_t Index(int channel) {
    return static_cast<std::size_t>(channel < 0 ? 0 : channel >= ZarnTypes::kChannelCount ? 3 : channel);
  }
  // Recording a capture device inside its graph: the channel reader's
  // output file (of this clip number), whether the channel records and its
  // Windows Media profile, for the session about to start.
  void PrepareCaptureRecording(int channel, std::int32_t clipNumber);
  // A capture channel recording from the start whose output file is refused
  // (told, and out of the recording): true when it was.
  bool RefuseCaptureOutputAtStart(int channel);

  Zarn::CZarn& m_Engine;
  IRecordingContext& m_Context;
  std::array<std::int32_t, ZarnTypes::kChannelCount> m_nNextClip{};
  // The four recorders, one per channel, and the writer that records the
  // frames the engine shows into them.
  std::array<SaveStream::CSaveStream, ZarnTypes::kChannelCount> m_Recorder{
      SaveStream::CSaveStream(0), SaveStream::CSaveStream(1), SaveStream::CSaveStream(2),
      SaveStream::CSaveStream(3)};
  RecordWriter::CRecordWriter m_RecordWriter;
};

}  // namespace ZarnDoc
