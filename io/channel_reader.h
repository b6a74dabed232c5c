#pragma once
// What the channel reader (CReadStream, io/read_stream.h) shares with the
// path readers it plays its sources through, and the interface of those
// readers.
//
// A channel reader keeps the channel's state - the source description, the
// delivery fields, the frame range, the sort mode, the seek request, the
// sound settings and the current file - in one TChannelState, and plays
// each source through one of three path readers, each bound to that state:
//
//   - CFrameLoopReader (io/frame_loop_reader.h): still images, folders of
//     stills read as a sequence and raw YUV files;
//   - CMediaGraphReader (io/media_graph_reader.h): video and audio files,
//     addresses, capture devices and DVD volumes, through a media-graph
//     session;
//   - CMngChannelReader (io/mng_channel_reader.h): MNG animations, through
//     an MNG player.
//
// The channel reader picks the path reader once, when it is given a source
// (SetDescription, SetSource), from the row of the source's kind; every
// control then goes to that reader. A control a path does not serve keeps
// the answer of IPathReader's default (nothing done, false, -1).

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "io/dshow/media_session.h"
#include "io/dshow/media_type.h"
#include "io/media_request.h"
#include "media/file_types.h"
#include "media/file_utils.h"
#include "media/frame_buffer.h"
#include "media/media_source.h"
#include "media/yuv_frame.h"

namespace ReadStream {

// The engine's direct frame callback of the frame loop: (sender kind,
// purpose, ProcID, owner context, frame). Called on the reader thread; the
// notice is valid only during the call. False means the frame was refused.
using TFrameCallback = bool (*)(ZarnTypes::TMediaSenderKind eSenderKind, ZarnTypes::TSourcePurpose ePurpose,
                                std::int32_t nProcId, void* pContext, ZarnTypes::TMediaFrameNotice* pFrame);

// Where the frame loop may read a raw YUV frame straight into the memory
// that keeps it: (owner context, ProcID, the frame's planar layout). Answers
// the memory, laid out as `layout` (luma, then Cb and Cr right behind it),
// or null when the owner cannot take the frame there; then the frame is
// read into the reader's own frame and copied by the owner as before.
using TSlotCallback = std::uint8_t* (*)(void* pContext, std::int32_t nProcId,
                                        const ZarnTypes::TYuvFrameBuffer& layout);

// The channel's "File sorting" setting.
enum TSortMode : std::int32_t {
  SORT_NONE = 0,     // the folder's listing order (by name, letters regardless of case)
  SORT_BY_TEXT = 1,  // CompareNamesByText
  SORT_NATURAL = 2,  // CompareNamesNatural
};

// Error the sequence walk keeps once it has reached its last file.
inline constexpr int kErrorNoMoreFiles = 18;

// One entry of a folder listing.
struct TFindData {
  std::string sName;  // file name with extension, no folder
  bool bDirectory = false;
  std::int64_t nLength = 0;
};

// Strict orderings of two listing entries by their names (true: a before b).
// By text: letters compared regardless of case first, then lower case
// before upper case, then byte order. Natural: lower-cased names read as
// symbols, each run of digits one symbol ranked by its value (of any length)
// and placed where the digits sit among the characters, every other
// character by its code unit; so "img2" < "img10" and "x.png" < "x1.png".
// Names equal symbol by symbol ("a01", "a1") are equivalent, so a stable
// sort keeps their listing order.
bool CompareNamesByText(const TFindData& a, const TFindData& b);
bool CompareNamesNatural(const TFindData& a, const TFindData& b);

// What the document's loaders tell the reader about the channel's source.
struct TReaderSource {
  bool bSequence = false;  // read the start file's folder as a sequence; false: the path alone
  std::string sPath;       // the start file, device path or URL
  ZarnTypes::TStreamType eStreamType = ZarnTypes::ST_NULL_STREAM;
  std::int32_t nSourceCategory = 0;  // copied from the source record; not used by the reader
  ZarnTypes::TFileFormat eFileFormat = ZarnTypes::TFileFormat{0};
  ZarnTypes::TPixelFormat ePixelFormat = ZarnTypes::TPixelFormat{0};        // the frame layout to deliver
  ZarnTypes::TPixelFormat eNativePixelFormat = ZarnTypes::TPixelFormat{0};  // for media-graph sessions
  ZarnTypes::TPixelFormat eGrabPixelFormat = ZarnTypes::TPixelFormat{0};
  std::int32_t nWidth = 0;  // every frame of a sequence must have this size
  std::int32_t nHeight = 0;
  std::int32_t nDeviceCategory = 0;  // TSysDevCtgr the device was opened with; 0 for files
  std::int32_t nDeviceKind = 0;      // TSysDevCtgr detected
};

// Channel settings the document keeps in its reader for media-graph and
// capture sessions. Written by the document's settings exchange on the UI
// thread, never while the channel plays.
struct TReaderDeviceSettings {
  std::int32_t nCaptureWorkMode = 1;  // TCaptureWorkMode: 1 preview
  bool bAudioFromChannel = false;     // record another channel's audio device with this video device
  std::int32_t nAudioChannel = -1;    // that channel (0..3); any other value (-1) names none
  std::string sAudioDevicePath;       // the path that channel's audio device opens by
  std::int32_t nDeviceValue1 = 1;     // the "Master stream" value of the read-stream settings
  std::int32_t nDeviceValue2 = 0;
  std::int32_t nAudioSetting = -1;
  std::int32_t nDeviceValue3 = 0xFFFF;
  std::int32_t nDeviceValue4 = 0xFFFF;
  // Recording inside the capture graph: the file the first stretch writes
  // (later stretches take the numbered names beside it); empty: none.
  std::string sCaptureOutputFile;
  // The sound switch and the volume live in the reader itself (SetVolume,
  // EnableSound): a playing session reads them on other threads.

  // A source newly opened into the channel attaches no audio, names no
  // channel and is not the master stream.
  void ResetAttachSettings() {
    bAudioFromChannel = false;
    nAudioChannel = -1;
    sAudioDevicePath.clear();
    nDeviceValue1 = 0;
  }

  // Capture-format memory: the formats the channel's capture sessions start
  // in (a webcam's format chosen on its format page), cleared at first.
  ZarnTypes::TMediaFormatRecord videoFormatRecord{};
  ZarnTypes::TMediaFormatRecord audioFormatRecord{};

  // Recording inside the capture graph, set by the document at each
  // session start: whether the channel takes part in the recording, and
  // its Windows Media profile (all zero: none chosen); the media-format log
  // of its capture sessions (null: none).
  bool bCaptureRecordChannel = false;
  // The document's recording switch of the channel (the engine's; null:
  // none), which a start of the session's recording that fails clears.
  std::atomic<bool>* pCaptureRecordSwitch = nullptr;
  std::array<std::uint8_t, 16> captureWmProfile{};
  ZarnTypes::TLogTextFile* pCaptureLog = nullptr;
};

// The fields the engine hands a reader before each Run.
struct TReaderDelivery {
  std::int32_t nProcId = 0;  // channel + 41
  ZarnTypes::TMediaSenderKind eSenderKind = ZarnTypes::MEDIA_SENDER_NONE;
  ZarnTypes::TSourcePurpose ePurpose = ZarnTypes::SRC_STREAM;
  void* pContext = nullptr;                                 // the engine; first argument of both callbacks
  ZarnTypes::TMediaOwnerCallback pOwnerCallback = nullptr;  // media-graph and MNG sources
  TFrameCallback pFrameCallback = nullptr;                  // the frame loop
  TSlotCallback pSlotCallback = nullptr;                    // the frame loop's raw YUV files; may be null
  bool bTopDownRows = false;  // media-graph files: frames in the graph's memory, top-down (TSourceParams)
  std::atomic<bool>* pStopFlag =
      nullptr;  // stop requested; the loop raises it when the engine refuses a frame
  std::atomic<bool>* pEndFlag = nullptr;  // source ended; raised by the reader
  const std::atomic<bool>* pPauseFlag = nullptr;
  const std::atomic<bool>* pRecordingFlag = nullptr;
};

// The seek request of media-graph and MNG sessions: raised before each
// session, which starts at the fraction; the fraction reads 0 of 100 at
// first and 0 of 1 after every session.
struct TSeekRequest {
  std::atomic<bool> bRequest{false};
  std::atomic<std::int32_t> nNumerator{0};
  std::atomic<std::int32_t> nDenominator{100};
  // After a session: the fraction reads 0 of 1 (from the start).
  void ResetFraction() {
    nNumerator.store(0);
    nDenominator.store(1);
  }
};

// The file the frame loop reads now (or the last navigation's result), and
// the files of a sequence's frames in the order the loop read them. The loop
// (reader thread) and the navigation (UI thread) share them under the lock;
// any thread may ask.
class CCurrentFiles {
 public:
  std::string Current() const;
  void SetCurrent(std::string path);
  // The file of frame nFrame ("" for a frame not read yet).
  std::string FileOfFrame(std::int32_t nFrame) const;
  void AddFrameFile(const std::string& path);
  void ForgetFrameFiles();

 private:
  mutable std::mutex m_Lock;
  std::string m_sCurrent;
  std::vector<std::string> m_FrameFiles;
};

// The channel's state, kept by its CReadStream and read by the path readers.
struct TChannelState {
  // UI thread while the channel does not play, reader thread while it does:
  // the document's loaders and settings exchange write them only while no
  // session runs, and the session's thread start and join order the
  // hand-over.
  int nChannel = 0;
  TReaderSource source;
  TReaderDeviceSettings deviceSettings;

  // Reader thread: copied by SetDelivery before Run and used only there.
  TReaderDelivery delivery;

  // Written on the UI thread, read by the reader thread (frame range, sort
  // mode) and by a playing session's own threads (the seek request, the
  // sound switch and the volume, whether a frame range is set).
  std::atomic<std::int32_t> nFirstFrame{0};
  std::atomic<std::int32_t> nFrameLimit{0};
  std::atomic<bool> bFrameRangeSet{false};
  std::atomic<std::int32_t> nSortMode{SORT_NONE};
  TSeekRequest seek;
  std::atomic<bool> bSoundOn{true};
  std::atomic<std::int32_t> nVolumeLevel{100};
  std::atomic<std::int32_t> nVolumeScale{100};

  // Shared by the frame loop and the navigation under its own lock.
  CCurrentFiles currentFiles;
};

// One way of playing a channel's source. Run is called on the channel's
// reader thread; the controls may be called from any thread (the UI thread,
// the engine's session thread) while Run plays, and before or after it.
// The defaults are the answers of a path that has no such control.
class IPathReader {
 public:
  virtual ~IPathReader() = default;

  // The channel reader has chosen this path for the source now in the
  // channel's state (UI thread in SetDescription, reader thread in
  // SetSource): it takes what its controls need to know of the source.
  virtual void SourceSet() {}

  // Plays the source in the calling thread until it ends, is stopped or
  // fails. True when the source was read to its end or stopped; false when
  // it could not be started.
  virtual bool Run() = 0;

  virtual void Pause() {}
  virtual void Resume() {}
  virtual void Stop() {}
  virtual bool GetPositionAndDuration(DShowMgr::TMediaProgress* /*pProgress*/) { return false; }
  virtual std::int64_t GetPositionMs() { return -1; }
  virtual bool GetPosition(DShowMgr::TMediaPosition* /*pPosition*/) { return false; }
  virtual bool Seek(std::int32_t /*nNumerator*/, std::int32_t /*nDenominator*/) { return false; }
  virtual void ExpectRun() {}
  virtual void CancelRun() {}
  // The level is already stored in the channel's state; true when the path
  // plays sound.
  virtual bool SetVolume(std::int32_t /*nLevel*/, std::int32_t /*nMaximum*/) { return false; }
  // The switch is already stored in the channel's state.
  virtual void EnableSound(bool /*bOn*/) {}
  // Recording inside a capture device's graph; only a capture session
  // records there.
  virtual bool ToggleCaptureRecording(bool bOn, std::string* pError);
};

// A read request for the channel's source on a session player of the path
// reader's own: the channel's format, stream type, size and the reader's
// frame buffer; 32-bit rows when the channel's frames are RGB32, else
// 24-bit.
void FillSessionRequest(const TChannelState& state, ZarnTypes::TMediaRequest& request,
                        const std::string& path, ZarnTypes::TMediaRequestTag tag,
                        ZarnTypes::TRequestBlock params, ZarnTypes::TFrameBuffer* pFrame);

// The live controls a session reads through its block while it plays (stop,
// end, pause, seek request and fraction, recording switch), and the seek
// request raised: every session starts from the fraction last asked for.
void ShareLiveControls(TChannelState& state, ZarnTypes::TSessionControls& controls);

// A session's parameter block as the delivery fields fill it: the sender
// (its ProcID in the block's field `senderId`), the purpose, the owner and
// its callback; then the live controls (ShareLiveControls).
template <class TBlock, class TOwner>
void ShareDelivery(TChannelState& state, TBlock& block, std::int32_t TOwner::*senderId) {
  const TReaderDelivery& delivery = state.delivery;
  block.*senderId = delivery.nProcId;
  block.eSenderKind = delivery.eSenderKind;
  block.ePurpose = delivery.ePurpose;
  block.pContext = delivery.pContext;
  block.pCallback = delivery.pOwnerCallback;
  ShareLiveControls(state, block);
}

}  // namespace ReadStream
