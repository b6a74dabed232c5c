#pragma once
// The frame loop of a channel reader: still images, folders of stills read
// as a sequence and raw YUV files, read here frame by frame and handed to
// the engine's frame callback.
//
// The loop has no pause of its own: the engine's frame callback holds the
// reader thread while the channel is paused, waits at its frame limit or
// the decoded-picture buffer is full, and every such wait ends on the stop.
// The loop polls the stop and end flags (atomics owned by the engine)
// between frames; it never blocks anywhere else. So a single still is
// delivered again and again until the engine stops the channel, a raw YUV
// file frame by frame until its end, a sequence once per file. It has none
// of the position, seek, sound or pause controls (IPathReader's defaults).
//
// Threads:
//   - Run, on the channel's reader thread, is the only caller; every field
//     below belongs to that thread. Run reads the channel's source and
//     delivery fields (which the reader thread owns while it plays), the
//     frame range and the sort mode (atomics, read at the start of Run);
//   - the current file and the files of a sequence's frames go to the
//     channel's CCurrentFiles, which the UI thread's navigation shares
//     under its lock.
//
// Messages go through platform::ShowMessage, which never blocks a worker
// thread.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/channel_reader.h"
#include "io/codecs/still_readers.h"
#include "media/dib.h"

namespace ReadStream {

class CFrameLoopReader final : public IPathReader {
 public:
  explicit CFrameLoopReader(TChannelState& state);
  ~CFrameLoopReader() override;
  CFrameLoopReader(const CFrameLoopReader&) = delete;
  CFrameLoopReader& operator=(const CFrameLoopReader&) = delete;

  // Reader thread: reads the source (a file, or the start file's folder as
  // a sequence) until it ends or the engine stops the channel.
  bool Run() override;

 private:
  bool OpenInputFile(const std::string& path);
  bool PrepareFrameBuffers();
  bool FillFrameNotice();
  bool ReadFrame();
  void BuildSearchPattern();
  bool ListSequence();
  bool NextSequenceFile();
  bool CheckSequenceFile();
  bool SkipToStartFile();
  void FreeFrameBuffers();
  bool CloseInputFile();
  bool ReadBmpFrame();
  bool ReadRawYuvFrame();
  bool ReadYuvSequenceFrame();
  bool StartRawYuvAtFirstFrame();
  bool ReadCodecFrame();
  void SetLoopFile(const std::string& path);
  void RaiseEnd();
  void RaiseStop();
  bool StopRaised() const;
  bool EndRaised() const;
  static void ReportFileError(int nErrno);

  TChannelState& m_State;

  // --- Reader thread only ------------------------------------------------
  bool m_bRunning = false;
  bool m_bHaveFile = false;
  bool m_bFirstPass = true;
  bool m_bStillLoaded = false;  // a single still decoded once is delivered again from its buffer
  int m_nFindError = 0;
  std::string m_sSearchPattern;
  std::string m_sLoopFile;  // the file the loop reads now
  FindFileEx::CFileFindEx m_Finder;
  std::vector<std::string> m_SequenceFiles;  // the sequence's files in reading order
  std::size_t m_nSequenceNext = 0;           // index of the file the next step moves to
  std::FILE* m_pRawYuvFile = nullptr;
  std::int64_t m_nRawYuvNext = 0;   // index in the raw YUV file of the frame read next
  std::int64_t m_nRawYuvFrame = 0;  // index of the frame read last
  ZarnTypes::TFrameBuffer m_FrameBuffer{};
  ZarnTypes::TYuvFrameBuffer m_YuvFrame{};
  // The owner's memory the current raw YUV frame was read into (null: the
  // frame is in m_YuvFrame).
  std::uint8_t* m_pFrameSlot = nullptr;
  Dib::TDibPtr m_pBitmap;                   // the last loaded bitmap
  bool m_bBitmapLoaded = false;             // m_pBitmap holds a picture read by this loop
  ZarnTypes::TFrameBuffer m_BitmapFrame{};  // layout of the bitmap's rows; does not own them
  Dib::TBitmapInfoHeader m_FrameHeader{};   // describes the RGB frame handed over
  std::vector<std::uint8_t> m_ColourTable;  // version, count, entries (red, green, blue, flags)
  std::int32_t m_nColourTableSize = 0;      // bytes as delivered: 4 + 4 per entry, 0 when none
  ZarnTypes::TMediaFrameNotice m_FrameNotice{};
  ZarnTypes::TMediaRequest m_CodecRequest{};
  StillReaders::CStillReaders m_StillReaders;  // the codecs of the stills
};

}  // namespace ReadStream
