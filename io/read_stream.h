#pragma once
// The channel reader: the source reader of one channel of a media document.
//
// Every media document embeds four readers, one per channel. When a session
// plays, the engine's channel-process thread binds the channel's reader to
// the channel's source record (SetSource), hands it its delivery fields by
// value (SetDelivery) and calls Run() in that thread; Run returns when the
// source is finished, stopped or failed.
//
// The reader keeps the channel's state (TChannelState, io/channel_reader.h)
// and plays a source through one of its three path readers, picked once
// when the source is set (SetDescription, SetSource) by the read path of
// the source's kind (media/source_kinds.h):
//
//   - MNG animations through CMngChannelReader, its MNG player;
//   - video and audio files and capture devices through CMediaGraphReader,
//     its media-graph session;
//   - still images, folders of stills read as a sequence and raw YUV files
//     through CFrameLoopReader, its own frame loop, which hands each frame
//     to the engine's frame callback.
//
// Run and every control (pause, resume, stop, position, seek, volume, sound,
// the capture recording switch) go to the path reader picked; a control the
// path does not serve answers false, -1 or nothing.
//
// The reader also answers the document's navigation requests for the first,
// last, previous and next file of a file's folder (FindSiblingFile), in the
// channel's file-type and sort modes.
//
// Threads and ownership of the fields:
//   - the source description (SetDescription / Description) belongs to the
//     UI thread while the channel does not play and to the reader thread
//     while it does: the document's loaders write it only while no session
//     runs, and the session's thread start and join order the hand-over;
//   - the delivery fields are copied into the reader by SetDelivery on the
//     reader thread before Run and used only there;
//   - the frame range, the file-type and sort modes, the seek request, the
//     sound switch and the volume are atomics: the engine reads the frame
//     range on the reader thread and a playing session reads the seek
//     request and the sound settings, while the UI thread writes them;
//   - the path reader picked is an atomic pointer to one of the three path
//     readers, which all live as long as this reader: a control from
//     another thread while the reader thread binds a new source reaches one
//     of them, and each takes its own locks;
//   - the current file is shared by the loop (reader thread) and the
//     navigation (UI thread) under its lock; the navigation's folder list
//     belongs to the UI thread.
//
// The reader is Qt-free; its messages go through platform::ShowMessage,
// which never blocks a worker thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "io/channel_reader.h"
#include "io/codecs/mng_mgr.h"
#include "io/dshow/media_session.h"
#include "io/frame_loop_reader.h"
#include "io/media_graph_reader.h"
#include "io/mng_channel_reader.h"
#include "media/source_kinds.h"

namespace ReadStream {

// The path a stream type is played by: the read path of its kind of source
// (media/source_kinds.h).
using ZarnTypes::READ_PATH_FRAME_LOOP;
using ZarnTypes::READ_PATH_MEDIA_GRAPH;
using ZarnTypes::READ_PATH_MNG;
using ZarnTypes::TReadPath;
TReadPath GetReadPath(std::int32_t eStreamType);
// Stream types a media-graph session plays: devices (2), OOV, MPEG-2, MPEG-4,
// DV..MOV and the sound files. MPEG-1, H.264 and the DVD file types are not.
inline bool IsMediaGraphType(std::int32_t eStreamType) {
  return GetReadPath(eStreamType) == READ_PATH_MEDIA_GRAPH;
}

// The channel's "Files of type" setting: which listed names navigation keeps.
enum TFileTypeMode : std::int32_t {
  FILE_TYPES_SUPPORTED = 1,  // every extension a sequence reader accepts
  FILE_TYPES_STREAMS = 2,    // stream and video files
  FILE_TYPES_STILLS = 3,     // raw YUV and still images
  FILE_TYPES_AUDIO = 4,      // audio files
  FILE_TYPES_SAME = 5,       // exactly the extension of the file navigated from
};

// A file-type / sort mode as a reader takes it: a value outside the lists
// (a settings block that never held one gives 0) becomes the reader's
// default, under which navigation still finds the folder's files.
inline std::int32_t FileTypeModeOrDefault(std::int32_t nMode) {
  return nMode >= FILE_TYPES_SUPPORTED && nMode <= FILE_TYPES_SAME ? nMode : FILE_TYPES_SUPPORTED;
}
inline std::int32_t SortModeOrDefault(std::int32_t nMode) {
  return nMode >= SORT_NONE && nMode <= SORT_NATURAL ? nMode : SORT_NONE;
}

// Which sibling FindSiblingFile picks.
enum TSiblingFile : std::int32_t {
  SIBLING_FIRST = 1,
  SIBLING_LAST = 2,
  SIBLING_PREVIOUS = 3,  // the one before; from the first, the last
  SIBLING_NEXT = 4,      // the one after; from the last, the first
};

// Error left by ListSequenceFiles for a pattern that is too long.
inline constexpr int kErrorBadArguments = 160;
// Longest search pattern, in UTF-16 code units.
inline constexpr std::size_t kMaxPatternLength = 259;

class CReadStream {
 public:
  static constexpr int kSequenceExtensionCount = 8;
  // The file kinds a sequence may consist of, in this order.
  static const char* const kSequenceExtensions[kSequenceExtensionCount];

  explicit CReadStream(int nChannel = 0);
  ~CReadStream();
  CReadStream(const CReadStream&) = delete;
  CReadStream& operator=(const CReadStream&) = delete;

  // --- Document side (UI thread, while the channel does not play) ---------

  int GetChannel() const { return m_State.nChannel; }
  void SetChannel(int nChannel) { m_State.nChannel = nChannel; }

  // The source description the loaders fill after a successful open; the
  // loaders also clear the frame range. Picks the path reader.
  void SetDescription(const TReaderSource& source);
  const TReaderSource& Description() const { return m_State.source; }

  TReaderDeviceSettings& DeviceSettings() { return m_State.deviceSettings; }
  const TReaderDeviceSettings& DeviceSettings() const { return m_State.deviceSettings; }

  // First frame and frame limit of the channel (0 and 0: every frame is
  // taken). Read by the engine's frame reception on the reader thread.
  void SetFrameRange(std::int32_t nFirstFrame, std::int32_t nFrameLimit);
  std::int32_t GetFirstFrame() const { return m_State.nFirstFrame.load(); }
  std::int32_t GetFrameLimit() const { return m_State.nFrameLimit.load(); }

  // Navigation settings (TFileTypeMode 1..5, TSortMode 0..2); any value is
  // stored, and values outside the lists keep no file / keep the listing
  // order. The sort mode also orders the files of a sequence (read at the
  // start of each Run).
  void SetFileTypeMode(std::int32_t nMode) { m_nFileTypeMode.store(nMode); }
  std::int32_t GetFileTypeMode() const { return m_nFileTypeMode.load(); }
  void SetSortMode(std::int32_t nMode) { m_State.nSortMode.store(nMode); }
  std::int32_t GetSortMode() const { return m_State.nSortMode.load(); }

 private:
  // The channel's state, shared with the path readers; declared before the
  // names of its seek request below.
  TChannelState m_State;

 public:
  // Seek request and fraction of media-graph and MNG sessions: the request
  // is raised before each session; the fraction reads 0 of 100 after
  // construction and 0 of 1 after every session.
  std::atomic<bool>& m_bSeekRequest = m_State.seek.bRequest;
  std::atomic<std::int32_t>& m_nSeekNumerator = m_State.seek.nNumerator;
  std::atomic<std::int32_t>& m_nSeekDenominator = m_State.seek.nDenominator;
  // Stores a seek request: flag raised, fraction n / d.
  void SetSeekRequest(std::int32_t nNumerator, std::int32_t nDenominator) {
    m_nSeekNumerator.store(nNumerator);
    m_nSeekDenominator.store(nDenominator);
    m_bSeekRequest.store(true);
  }

  // --- Position, volume and sound (UI thread, also while Run plays) -------
  //
  // By path: the media-graph types (2, 3, 5, 6, 8..14, 19..21) have the
  // media-graph reader's controls, MNG (15) the MNG reader's; the frame
  // loop's types (4, 7, 16..18 and every other value) have none of these
  // controls.

  // Position and duration (100-ns units for media-graph sessions, frames or
  // bytes for MNG; an MNG player without a header leaves the record as it
  // is). False for the frame loop's types, and while a session cannot tell
  // (none running, duration not known yet).
  bool GetPositionAndDuration(DShowMgr::TMediaProgress* pProgress) {
    return Path().GetPositionAndDuration(pProgress);
  }
  // The stream position in milliseconds: media-graph types but 2: the
  // session's position (0 when it cannot tell); MNG: the animation's time
  // of the frame shown (0 before one); type 2 and the frame loop's types -1.
  std::int64_t GetPositionMs() { return Path().GetPositionMs(); }
  // The shown position: media-graph types through the session; MNG kind 1
  // at 0; others false.
  bool GetPosition(DShowMgr::TMediaPosition* pPosition) { return Path().GetPosition(pPosition); }
  // Seeks the playing session to n / d of the duration: media-graph types
  // but 2 (type 2 only for a DVD volume), and MNG. False for the rest. A
  // media-graph session seeks on a worker of its own: this returns once the
  // request is taken (the position then reads the frame it goes to), and
  // the picture follows when the graph has landed.
  bool Seek(std::int32_t nNumerator, std::int32_t nDenominator) {
    return Path().Seek(nNumerator, nDenominator);
  }
  // The engine is about to run this reader on a file of the media graph
  // (Run follows on the channel's thread): a seek from now until its
  // session starts is the position it starts at. CancelRun: Run does not
  // come after all.
  void ExpectRun() { Path().ExpectRun(); }
  void CancelRun() { Path().CancelRun(); }
  // Remembers the volume level / maximum and applies it to an active
  // session. True for media-graph types (with or without a session), false
  // for the rest. Moving the volume while the sound is off keeps it off.
  bool SetVolume(std::int32_t nLevel, std::int32_t nMaximum);
  // Remembers the sound switch and applies it to an active session;
  // turning the sound on restores the volume last set.
  void EnableSound(bool bOn);
  bool IsSoundOn() const { return m_State.bSoundOn.load(); }
  std::int32_t GetVolumeLevel() const { return m_State.nVolumeLevel.load(); }
  std::int32_t GetVolumeScale() const { return m_State.nVolumeScale.load(); }

  // The reader's own media-graph session (state, gain, and its DVD facet
  // while it plays a DVD; for the document's controls and for tests).
  DShowMgr::IMediaSession& MediaSession() { return m_MediaGraph.Session(); }
  // The reader's MNG player (state, position; for the document and tests).
  MngMgr::CMngMgr& MngPlayer() { return m_Mng.Player(); }

  // --- Engine side (the channel-process thread) ---------------------------

  // Binds the reader to a channel's source record: false, with nothing
  // changed, for a channel outside 0..3; otherwise stores the channel and
  // copies the stream type, source category, file format, frame pixel
  // format, size, read flag (as the sequence flag) and path, and picks the
  // path reader.
  bool SetSource(int nChannel, const ZarnTypes::TMediaSource& source);
  int GetBoundChannel() const { return m_nBoundChannel; }

  // Copies the engine's delivery fields (by value).
  void SetDelivery(const TReaderDelivery& delivery) { m_State.delivery = delivery; }
  const TReaderDelivery& Delivery() const { return m_State.delivery; }

  // Plays the source in the calling thread through the path reader until it
  // ends, is stopped or fails. True when the source was read to its end or
  // stopped; false when it could not be started.
  bool Run() { return Path().Run(); }

  // Pause, resume and stop of the media-graph session (types 2, 3, 5, 6,
  // 8..14, 19..21) or MNG player (15), from the UI or session thread while
  // Run is in progress: the session pauses, plays on, or stops and keeps
  // its position (Run then ends on the engine's stop flag). The frame loop
  // has none: it ends on the stop flag and is held by the engine's frame
  // callback while paused.
  void Pause() { Path().Pause(); }
  void Resume() { Path().Resume(); }
  void Stop() { Path().Stop(); }

  // Recording inside a capture device's graph, switched by the document
  // while the session runs (UI thread): only a capture device's session
  // records. Before the session has made its graph (from ExpectRun until
  // its Run ends) the switch is held as the flag the session starts with:
  // true, no refusal.
  bool ToggleCaptureRecording(bool bOn, std::string* pError) {
    return Path().ToggleCaptureRecording(bOn, pError);
  }

  // --- Navigation (UI thread) ---------------------------------------------

  // Picks the first, last, previous or next file (TSiblingFile) of the
  // path's folder in the file-type and sort modes. On success the chosen
  // file's full path is the reader's current file (GetCurrentFile) and,
  // when pFound is given, is also stored there (a frame loop running at the
  // same time may replace the current file at once).
  bool FindSiblingFile(int nWhich, const std::string& path, std::string* pFound = nullptr);

  // Fills the folder list with the entries of the pattern ("/dir/*.ext")
  // that the file-type mode keeps (mode 5: those of extension code
  // nExtCode), sorted by the sort mode. False, with the list empty, for an
  // empty pattern, a pattern longer than kMaxPatternLength (GetListError()
  // then answers kErrorBadArguments) or when nothing matches.
  bool ListSequenceFiles(const std::string& pattern, std::int32_t nExtCode);
  const std::vector<TFindData>& FolderList() const { return m_FolderList; }
  int GetListError() const { return m_nListError; }

  // Whether the file-type mode keeps a name of the extension code.
  static bool FileTypeModeKeeps(std::int32_t nMode, std::int32_t nExtCode, std::int32_t nSiblingExtCode);

  // The file the loop reads now, or the result of the last navigation.
  std::string GetCurrentFile() const { return m_State.currentFiles.Current(); }

  // The file a sequence's frame came from: frame 0 is the start file, each
  // later frame the next file read, as the last (or running) session of the
  // loop numbered them. "" for a frame not read yet, for a source that is
  // no sequence, and after a new source was set. Any thread.
  std::string FileOfFrame(std::int32_t nFrame) const { return m_State.currentFiles.FileOfFrame(nFrame); }

 private:
  // The path reader of the source now set: picked by the read path of the
  // source kind's row (the frame loop for a type of no kind), and told.
  void PickPath();
  IPathReader& Path() const { return *m_pPath.load(); }

  // Binding of the engine (reader thread) and the "Files of type" setting.
  int m_nBoundChannel = 0;
  std::atomic<std::int32_t> m_nFileTypeMode{FILE_TYPES_SUPPORTED};

  // The three path readers, bound to m_State, and the one picked.
  CFrameLoopReader m_FrameLoop{m_State};
  CMediaGraphReader m_MediaGraph{m_State};
  CMngChannelReader m_Mng{m_State};
  std::atomic<IPathReader*> m_pPath{&m_FrameLoop};

  // Navigation state (UI thread only).
  std::vector<TFindData> m_FolderList;
  int m_nListError = 0;
};

}  // namespace ReadStream
