// The frame loop of a channel reader: stills, sequences of stills and raw
// YUV files, frame by frame to the engine's frame callback.

#include "io/frame_loop_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "media/source_kinds.h"
#include "platform/files.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ReadStream {

using namespace ZarnTypes;

namespace {

// printf-style text of any length.
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// Whether a file can be read as a picture: it opens as a regular file (a
// FIFO, a device or a folder carrying a picture's name is refused at once,
// never waited on). errno tells why not.
bool CanReadRegularFile(const std::string& path) {
  const int fd = platform::OpenRegularFileForRead(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The formats the loop decodes one picture per file of: the stills.
bool IsStillFileFormat(std::int32_t format) { return IsStillFormat(format); }

// The stills a codec library reads (all but the bitmaps).
bool IsLibraryStillFormat(std::int32_t format) { return StillReaders::IsCodecStillFormat(format); }

// The reason a file could not be read, for the user.
std::string UnreadableReason(int error) {
  if (error == EINVAL) return "it is not a regular file";
  const char* text = error != 0 ? std::strerror(error) : nullptr;
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("an unknown error occurred");
}

}  // namespace

CFrameLoopReader::CFrameLoopReader(TChannelState& state) : m_State(state) {
  m_pBitmap = Dib::CreateDibSectionEx(1, 1, 24);
  m_ColourTable.assign(4 + 4 * 256, 0);
}

CFrameLoopReader::~CFrameLoopReader() {
  FreeFrameBuffers();
  if (m_pRawYuvFile != nullptr) {
    std::fclose(m_pRawYuvFile);
    m_pRawYuvFile = nullptr;
  }
  m_Finder.Close();
}

bool CFrameLoopReader::Run() {
  m_bRunning = true;
  m_bHaveFile = false;
  m_bFirstPass = true;
  m_bStillLoaded = false;
  m_bBitmapLoaded = false;
  m_nFindError = 0;
  const bool bSequence = m_State.source.bSequence;
  bool result = true;

  if (!bSequence) {
    SetLoopFile(m_State.source.sPath);
    // A still that is gone or is no regular file any more is said so; a
    // raw YUV file says so when it is opened.
    if (IsStillFileFormat(m_State.source.eFileFormat) && !CheckSequenceFile()) {
      m_bRunning = false;
      return false;
    }
    if (!OpenInputFile(m_State.source.sPath)) {
      m_bRunning = false;
      return false;
    }
  } else {
    // A new session numbers its frames from the start file again.
    m_State.currentFiles.ForgetFrameFiles();
    BuildSearchPattern();
    if (!ListSequence()) {
      result = false;
    } else {
      m_bHaveFile = true;
      m_nFindError = 0;
    }
  }

  if (result && (!PrepareFrameBuffers() || !FillFrameNotice() || !StartRawYuvAtFirstFrame())) {
    result = false;
  }

  while (result && m_bRunning) {
    // A stop that came before this frame ends the loop without reading it.
    if (StopRaised()) {
      break;
    }
    if (!bSequence) {
      if (!ReadFrame()) {
        // The source has ended, read to its end or not (the file gone, a
        // decode that failed, another size, a read error): the session must
        // not wait for more frames of it.
        RaiseEnd();
        break;
      }
    } else {
      if (!m_bHaveFile) {
        RaiseEnd();
        break;
      }
      if (m_bFirstPass) {
        m_bFirstPass = false;
        if (!SkipToStartFile()) {
          RaiseEnd();
          break;
        }
      } else if (!NextSequenceFile()) {
        RaiseEnd();
        if (!m_bHaveFile) {
          break;
        }
      }
      if (!CheckSequenceFile() || !OpenInputFile(m_sLoopFile) || !ReadFrame()) {
        RaiseEnd();
        break;
      }
    }

    const bool bFilled = FillFrameNotice();
    if (bFilled && m_pFrameSlot != nullptr) {
      // Read straight into the owner's memory, laid out as m_YuvFrame.
      m_FrameNotice.pY = m_pFrameSlot;
      m_FrameNotice.pCb = m_pFrameSlot + (m_YuvFrame.pCb - m_YuvFrame.pBuffer);
      m_FrameNotice.pCr = m_pFrameSlot + (m_YuvFrame.pCr - m_YuvFrame.pBuffer);
    }
    if (bFilled && m_pRawYuvFile != nullptr) {
      // A raw YUV file's frames carry their index in the file.
      m_FrameNotice.bFileIndex = true;
      m_FrameNotice.nFrameNumber = m_nRawYuvFrame;
    }
    if (bFilled && m_State.delivery.pFrameCallback != nullptr) {
      if (bSequence) {
        // Known before the frame is delivered, so before it can be shown.
        m_State.currentFiles.AddFrameFile(m_sLoopFile);
      }
      const bool bStoppingBefore = StopRaised();
      if (!m_State.delivery.pFrameCallback(m_State.delivery.eSenderKind, m_State.delivery.ePurpose,
                                           m_State.delivery.nProcId, m_State.delivery.pContext,
                                           &m_FrameNotice)) {
        // A frame refused because the channel is being stopped is no failure.
        if (!bStoppingBefore && !StopRaised()) {
          platform::ShowMessage(
              FormatText("Can not send video data to DPB: process ID %d", m_State.delivery.nProcId));
        }
        RaiseStop();
      }
    }

    if (m_nFindError != 0) {
      m_bRunning = false;
      RaiseEnd();
    }
    if (StopRaised() || EndRaised()) {
      break;
    }
  }

  FreeFrameBuffers();
  CloseInputFile();
  if (bSequence) {
    m_SequenceFiles.clear();
    m_nSequenceNext = 0;
  }
  m_bRunning = false;
  return result;
}

void CFrameLoopReader::BuildSearchPattern() {
  const platform::TSplitPath parts = platform::SplitPath(m_State.source.sPath);
  m_sSearchPattern = parts.folder + "*" + parts.extension;
}

// The files of the sequence's folder that match the pattern, in the folder's
// listing order (by name, letters regardless of case) or in the channel's
// sort order when one is chosen. Folders are never part of a sequence.
bool CFrameLoopReader::ListSequence() {
  m_SequenceFiles.clear();
  m_nSequenceNext = 0;
  std::vector<TFindData> entries;
  bool more = m_Finder.FindFile(m_sSearchPattern);
  const std::string root = m_Finder.GetRoot();
  while (more) {
    more = m_Finder.FindNextFile();
    // Only regular files are frames: a FIFO or a device carrying a
    // picture's name is never opened (it could block the reader).
    if (!m_Finder.IsDirectory() && platform::IsRegularFile(root + m_Finder.GetFileName())) {
      entries.push_back(TFindData{m_Finder.GetFileName(), false, m_Finder.GetLength()});
    }
  }
  const std::string folder = root;
  m_Finder.Close();
  if (entries.empty()) {
    return false;
  }
  switch (m_State.nSortMode.load()) {
    case SORT_BY_TEXT: std::stable_sort(entries.begin(), entries.end(), CompareNamesByText); break;
    case SORT_NATURAL: std::stable_sort(entries.begin(), entries.end(), CompareNamesNatural); break;
    default: break;
  }
  m_SequenceFiles.reserve(entries.size());
  for (const TFindData& entry : entries) {
    m_SequenceFiles.push_back(folder + entry.sName);
  }
  return true;
}

// Moves to the next file of the sequence. False when the sequence had no
// file left (have-file is then cleared) or when the file moved to is the
// last one (the find error is then set); the current file is the one moved
// to in both cases.
bool CFrameLoopReader::NextSequenceFile() {
  if (m_nFindError != 0 || m_nSequenceNext >= m_SequenceFiles.size()) {
    m_bHaveFile = false;
    return false;
  }
  SetLoopFile(m_SequenceFiles[m_nSequenceNext]);
  ++m_nSequenceNext;
  if (m_nSequenceNext == m_SequenceFiles.size()) {
    m_nFindError = kErrorNoMoreFiles;
    return false;
  }
  return true;
}

// The file the loop moves to (a still, or the next file of a sequence)
// must still be there and readable as a regular file before a decoder opens
// it; otherwise the user is told why, once, and the source ends.
bool CFrameLoopReader::CheckSequenceFile() {
  errno = 0;
  if (CanReadRegularFile(m_sLoopFile)) {
    return true;
  }
  const int error = errno;
  platform::ShowMessage(
      FormatText("Read sequence: Can not read %s: %s", m_sLoopFile.c_str(), UnreadableReason(error).c_str()));
  return false;
}

bool CFrameLoopReader::SkipToStartFile() {
  while (m_bHaveFile) {
    if (!NextSequenceFile()) {
      break;
    }
    if (m_sLoopFile == m_State.source.sPath) {
      break;
    }
  }
  return m_bHaveFile;
}

bool CFrameLoopReader::OpenInputFile(const std::string& path) {
  const std::int32_t format = m_State.source.eFileFormat;
  TSourceWayCalls ways;
  // A bitmap is read whole by name, frame by frame.
  ways.bitmap = [](const TSourceKind&) { return true; };
  ways.still = [this](const TSourceKind&) {
    m_CodecRequest.Clear();
    m_CodecRequest.eOp = MEDIA_OP_READ;
    m_CodecRequest.bSuccess = false;
    m_CodecRequest.ePixelFormat = m_State.source.ePixelFormat;
    m_CodecRequest.pPath = &m_sLoopFile;  // the loop file is the path
    m_CodecRequest.pFrameBuffer = &m_FrameBuffer;
    return true;
  };
  ways.rawYuv = [this, format, &path](const TSourceKind&) {
    if (!IsYuvFileFormat(format)) {
      return false;
    }
    if (m_State.source.bSequence) {
      return true;  // each file is read whole by name
    }
    if (m_pRawYuvFile != nullptr) {
      std::fclose(m_pRawYuvFile);
    }
    m_pRawYuvFile = nullptr;
    // Only a regular file can be read as frames; a folder, a FIFO or a
    // device of that name is refused at once (never waited on).
    m_pRawYuvFile = platform::OpenRegularFileStream(path);
    if (m_pRawYuvFile == nullptr) {
      platform::ShowMessage(FormatText(
          "Open \"Read Sequence\" channel %d \n Can not open input file %s \n Reading from channel "
          "has been disabled",
          m_State.nChannel, path.c_str()));
      return false;
    }
    // Frames are read whole and in order, each in one read straight into
    // the place it is kept (no stdio buffer in between, which would split
    // every frame into a long read, a short one and a copy); the system
    // reads ahead further for a file read from start to end.
    std::setvbuf(m_pRawYuvFile, nullptr, _IONBF, 0);
    ::posix_fadvise(::fileno(m_pRawYuvFile), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
  };
  const TSourceKind* kind = SourceKindOfFormat(format);
  return kind != nullptr && kind->DecodePicture(ways);
}

bool CFrameLoopReader::PrepareFrameBuffers() {
  const std::int32_t pf = m_State.source.ePixelFormat;
  const auto prepareRgb = [this, pf](std::int32_t rowAlignment) {
    FreeFrameBuffer(&m_FrameBuffer);
    m_FrameBuffer.ePixelFormat = TPixelFormat{pf};
    m_FrameBuffer.nWidth = m_State.source.nWidth;
    m_FrameBuffer.nHeight = m_State.source.nHeight;
    m_FrameBuffer.nRowAlignment = rowAlignment;
    m_FrameBuffer.nHeightAlignment = 1;
    m_FrameBuffer.nFlag = 1;
    return AllocFrameBuffer(&m_FrameBuffer) && m_FrameBuffer.pBuffer != nullptr;
  };
  const auto prepareYuv = [this, pf](std::int32_t widthAlignment, std::int32_t heightAlignment) {
    FreeYuvFrame(&m_YuvFrame);
    m_YuvFrame.ePixelFormat = TPixelFormat{pf};
    m_YuvFrame.nWidth = m_State.source.nWidth;
    m_YuvFrame.nHeight = m_State.source.nHeight;
    m_YuvFrame.nWidthAlignment = widthAlignment;
    m_YuvFrame.nHeightAlignment = heightAlignment;
    return AllocYuvFrame(&m_YuvFrame) && m_YuvFrame.pBuffer != nullptr;
  };
  if (pf >= 18 && pf <= 20) {
    return prepareRgb(1);
  }
  if (pf == 22 || (pf >= 24 && pf <= 29)) {
    if (ReadsAsBitmap(m_State.source.eFileFormat)) {
      // A bitmap's rows are handed over from the bitmap itself; the frame
      // record only describes them (FillFrameNotice).
      FreeFrameBuffer(&m_FrameBuffer);
      return m_State.source.nWidth > 0 && m_State.source.nHeight > 0;
    }
    return prepareRgb(4);
  }
  if (pf == 42 || pf == 45 || (pf >= 51 && pf <= 53) || (pf >= 72 && pf <= 74)) {
    return prepareYuv(1, 1);
  }
  if (pf == 43 || pf == 46 || (pf >= 54 && pf <= 62) || (pf >= 75 && pf <= 83)) {
    return prepareYuv(2, 1);
  }
  if (pf == 44 || pf == 47 || (pf >= 63 && pf <= 71) || (pf >= 84 && pf <= 92)) {
    return prepareYuv(2, 2);
  }
  return false;
}

bool CFrameLoopReader::FillFrameNotice() {
  const std::int32_t pf = m_State.source.ePixelFormat;
  const std::int32_t format = m_State.source.eFileFormat;
  TMediaFrameNotice& notice = m_FrameNotice;
  notice = TMediaFrameNotice{};
  notice.ePixelFormat = TPixelFormat{pf};
  notice.nWidth = m_State.source.nWidth;
  notice.nHeight = m_State.source.nHeight;

  const auto describeRgb = [this, &notice](const TFrameBuffer& frame) {
    m_FrameHeader = Dib::TBitmapInfoHeader{};
    m_FrameHeader.biWidth = frame.nWidth;
    m_FrameHeader.biHeight = frame.nHeight;
    m_FrameHeader.biBitCount = static_cast<std::uint16_t>(frame.nBitsPerPixel);
    m_FrameHeader.biSizeImage = static_cast<std::uint32_t>(frame.nSize);
    notice.pRgbData = frame.pBuffer;
    notice.nRgbSize = frame.nSize;
    notice.pFrameRecord = const_cast<TFrameBuffer*>(&frame);
    notice.pHeader = &m_FrameHeader;
  };

  if (pf >= 18 && pf <= 20) {
    describeRgb(m_FrameBuffer);
    return true;
  }
  if (pf == 22 || (pf >= 24 && pf <= 29)) {
    if (IsLibraryStillFormat(format)) {
      describeRgb(m_FrameBuffer);
      return true;
    }
    if (!m_bBitmapLoaded || !m_pBitmap) {
      return true;  // nothing loaded yet
    }
    // The bitmap's rows, described by a frame record that does not own them.
    m_BitmapFrame = TFrameBuffer{};
    m_BitmapFrame.ePixelFormat = TPixelFormat{pf};
    m_BitmapFrame.nWidth = m_pBitmap->Width();
    m_BitmapFrame.nHeight = m_pBitmap->Height();
    m_BitmapFrame.nRowAlignment = 4;
    m_BitmapFrame.nHeightAlignment = 1;
    if (!LayoutFrameBuffer(&m_BitmapFrame)) {
      return false;
    }
    if (static_cast<std::size_t>(m_BitmapFrame.nSize) > m_pBitmap->bits.size()) {
      return false;
    }
    m_BitmapFrame.pBuffer = m_pBitmap->bits.data();
    notice.pRgbData = m_BitmapFrame.pBuffer;
    notice.nRgbSize = m_BitmapFrame.nSize;
    notice.pFrameRecord = &m_BitmapFrame;
    m_FrameHeader = m_pBitmap->header;
    m_FrameHeader.biSizeImage = static_cast<std::uint32_t>(m_BitmapFrame.nSize);
    notice.pHeader = &m_FrameHeader;
    if (pf == 22 || pf == 24 || pf == 25) {
      notice.pColourTable = m_nColourTableSize > 0 ? m_ColourTable.data() : nullptr;
      notice.nColourTableSize = m_nColourTableSize;
    }
    return true;
  }
  if ((pf >= 42 && pf <= 47) || (pf >= 51 && pf <= 92)) {
    const TYuvFrameBuffer& yuv = m_YuvFrame;
    // Chroma planes as the frame lays them out: 4:4:4 keeps the full size,
    // 4:2:2 halves the width, 4:2:0 both.
    std::int32_t chromaWidth = yuv.nAlignedWidth;
    std::int32_t chromaHeight = yuv.nAlignedHeight;
    if (yuv.nChromaDivisor >= 2) {
      chromaWidth /= 2;
    }
    if (yuv.nChromaDivisor >= 4) {
      chromaHeight /= 2;
    }
    notice.nChromaWidth = chromaWidth;
    notice.nChromaHeight = chromaHeight;
    notice.pY = yuv.pBuffer;
    notice.pCb = yuv.pCb;
    notice.pCr = yuv.pCr;
    notice.nYSize = yuv.nYSize;
    notice.nCbSize = yuv.nCbSize;
    notice.nCrSize = yuv.nCrSize;
    notice.pPlanarRecord = const_cast<TYuvFrameBuffer*>(&m_YuvFrame);
    return true;
  }
  return true;
}

bool CFrameLoopReader::ReadFrame() {
  TSourceWayCalls ways;
  ways.bitmap = [this](const TSourceKind&) { return ReadBmpFrame(); };
  ways.still = [this](const TSourceKind&) { return ReadCodecFrame(); };
  // Raw YUV: the file was opened (OpenInputFile) only for a planar layout.
  ways.rawYuv = [this](const TSourceKind&) {
    return m_State.source.bSequence ? ReadYuvSequenceFrame() : ReadRawYuvFrame();
  };
  const TSourceKind* kind = SourceKindOfFormat(m_State.source.eFileFormat);
  return kind != nullptr && kind->DecodePicture(ways);
}

bool CFrameLoopReader::ReadCodecFrame() {
  if (!m_State.source.bSequence && m_bStillLoaded) {
    return true;  // a single still is delivered again from its buffer
  }
  const bool ok = m_StillReaders.Read(StillCodecOfFormat(m_State.source.eFileFormat), m_CodecRequest);
  if (!ok) {
    return false;
  }
  if (m_CodecRequest.nWidth != m_State.source.nWidth || m_CodecRequest.nHeight != m_State.source.nHeight) {
    platform::ShowMessage(FormatText("Read sequence: Size of %s is different from the start image %s",
                                     m_sLoopFile.c_str(), m_State.source.sPath.c_str()));
    return false;
  }
  // The buffer must hold the layout the channel was opened with; a decoder
  // that produced another one ends the source rather than hand over rows
  // the engine would misread.
  if (m_FrameBuffer.ePixelFormat != m_State.source.ePixelFormat || m_FrameBuffer.pBuffer == nullptr) {
    return false;
  }
  m_bStillLoaded = true;
  return true;
}

bool CFrameLoopReader::ReadBmpFrame() {
  if (!m_State.source.bSequence && m_bStillLoaded) {
    return true;
  }
  const std::string& path = m_State.source.bSequence ? m_sLoopFile : m_State.source.sPath;
  auto section = std::make_unique<Dib::TDibSection>();
  if (!Dib::ReadBmpFile(platform::PathFromUtf8(path), *section)) {
    return false;
  }
  m_pBitmap = std::move(section);
  m_bBitmapLoaded = true;
  if (m_pBitmap->Width() != m_State.source.nWidth || m_pBitmap->Height() != m_State.source.nHeight) {
    platform::ShowMessage(FormatText("Read sequence: Size of %s is different from the start bitmap %s",
                                     path.c_str(), m_State.source.sPath.c_str()));
    return false;
  }
  const std::int32_t pf = m_State.source.ePixelFormat;
  bool fits = false;
  switch (m_pBitmap->BitCount()) {
    case 1: fits = pf == PF_DIB_1; break;
    case 4: fits = pf == PF_DIB_4; break;
    case 8: fits = pf == PF_DIB_8; break;
    case 16: fits = pf == PF_DIB_16; break;
    case 24: fits = pf == PF_PACKED_24 || pf == PF_RGB24; break;
    case 32: fits = pf == PF_PACKED_32 || pf == PF_RGB32; break;
    default:
      platform::ShowMessage(FormatText("Read sequence: unsupported bitmap format %s", path.c_str()));
      return false;
  }
  if (!fits) {
    return false;
  }
  m_nColourTableSize = 0;
  const int bits = m_pBitmap->BitCount();
  if (bits <= 8) {
    std::size_t entries =
        m_pBitmap->header.biClrUsed != 0 ? m_pBitmap->header.biClrUsed : (std::size_t{1} << bits);
    entries = std::min({entries, m_pBitmap->colorTable.size(), std::size_t{256}});
    if (entries == 0) {
      return false;
    }
    // A logical palette: version 0x300, entry count, then red, green, blue, flags.
    m_ColourTable[0] = 0x00;
    m_ColourTable[1] = 0x03;
    m_ColourTable[2] = static_cast<std::uint8_t>(entries & 0xFF);
    m_ColourTable[3] = static_cast<std::uint8_t>(entries >> 8);
    for (std::size_t i = 0; i < entries; ++i) {
      const Dib::TRgbQuad& q = m_pBitmap->colorTable[i];
      m_ColourTable[4 + 4 * i] = q.rgbRed;
      m_ColourTable[4 + 4 * i + 1] = q.rgbGreen;
      m_ColourTable[4 + 4 * i + 2] = q.rgbBlue;
      m_ColourTable[4 + 4 * i + 3] = 0;
    }
    m_nColourTableSize = static_cast<std::int32_t>(4 + 4 * entries);
  }
  m_bStillLoaded = true;
  return true;
}

bool CFrameLoopReader::ReadRawYuvFrame() {
  if (m_pRawYuvFile == nullptr || m_YuvFrame.pBuffer == nullptr || m_YuvFrame.nTotalSize <= 0) {
    return false;
  }
  // The file holds the picture's rows without the frame's padding.
  const std::int64_t fileBytes = YuvFileFrameBytes(m_YuvFrame);
  if (fileBytes <= 0 || fileBytes > m_YuvFrame.nTotalSize) {
    return false;
  }
  const auto want = static_cast<std::size_t>(fileBytes);
  // The owner's slot when it takes the frame there: the frame crosses memory
  // once. Its planes must lie one behind the other, as the owner keeps them.
  m_pFrameSlot = nullptr;
  if (m_State.delivery.pSlotCallback != nullptr && m_YuvFrame.pCb != nullptr && m_YuvFrame.pCr != nullptr &&
      m_YuvFrame.pCb == m_YuvFrame.pBuffer + m_YuvFrame.nYSize &&
      m_YuvFrame.pCr == m_YuvFrame.pCb + m_YuvFrame.nCbSize &&
      static_cast<std::int64_t>(m_YuvFrame.nYSize) + m_YuvFrame.nCbSize + m_YuvFrame.nCrSize ==
          m_YuvFrame.nTotalSize) {
    m_pFrameSlot =
        m_State.delivery.pSlotCallback(m_State.delivery.pContext, m_State.delivery.nProcId, m_YuvFrame);
  }
  std::uint8_t* const target = m_pFrameSlot != nullptr ? m_pFrameSlot : m_YuvFrame.pBuffer;
  errno = 0;
  const std::size_t got = std::fread(target, 1, want, m_pRawYuvFile);
  if (got == want) {
    // An odd width or height: the rows move apart to the frame's padded
    // rows, in place.
    SpreadYuvFileFrame(m_YuvFrame, target);
    m_nRawYuvFrame = m_nRawYuvNext++;
    return true;
  }
  if (std::ferror(m_pRawYuvFile) != 0) {
    ReportFileError(errno);
    return false;
  }
  // The end of the file, or a last frame that is not whole: not delivered.
  RaiseEnd();
  return false;
}

// A raw YUV file whose channel starts at a later frame is read from there:
// frame k lies k file frames from the start.
bool CFrameLoopReader::StartRawYuvAtFirstFrame() {
  m_nRawYuvNext = 0;
  m_nRawYuvFrame = 0;
  if (m_pRawYuvFile == nullptr) {
    return true;
  }
  const std::int32_t first = m_State.nFirstFrame.load();
  if (first <= 0 || first == m_State.nFrameLimit.load()) {
    return true;
  }
  const std::int64_t fileBytes = YuvFileFrameBytes(m_YuvFrame);
  if (fileBytes <= 0) {
    return false;
  }
  errno = 0;
  if (::fseeko(m_pRawYuvFile, static_cast<off_t>(fileBytes * first), SEEK_SET) != 0) {
    ReportFileError(errno);
    return false;
  }
  m_nRawYuvNext = first;
  return true;
}

bool CFrameLoopReader::ReadYuvSequenceFrame() {
  if (m_YuvFrame.pBuffer == nullptr || m_YuvFrame.nTotalSize <= 0) {
    return false;
  }
  // A file shorter than one frame would leave the previous frame's bytes
  // behind the ones it has: such a file ends the sequence instead.
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(m_sLoopFile), ec);
  const std::int64_t fileBytes = YuvFileFrameBytes(m_YuvFrame);
  if (ec || fileBytes <= 0 || size < static_cast<std::uintmax_t>(fileBytes)) {
    return false;
  }
  return ReadYuvFrameFile(platform::PathFromUtf8(m_sLoopFile), &m_YuvFrame);
}

void CFrameLoopReader::FreeFrameBuffers() {
  m_pFrameSlot = nullptr;
  FreeFrameBuffer(&m_FrameBuffer);
  FreeYuvFrame(&m_YuvFrame);
  m_BitmapFrame = TFrameBuffer{};
  m_FrameNotice = TMediaFrameNotice{};
  m_bStillLoaded = false;
}

bool CFrameLoopReader::CloseInputFile() {
  if (m_pRawYuvFile == nullptr) {
    return true;
  }
  errno = 0;
  const int rc = std::fclose(m_pRawYuvFile);
  m_pRawYuvFile = nullptr;
  if (rc != 0) {
    ReportFileError(errno);
    return false;
  }
  return true;
}

void CFrameLoopReader::SetLoopFile(const std::string& path) {
  m_sLoopFile = path;
  m_State.currentFiles.SetCurrent(path);
}

void CFrameLoopReader::RaiseEnd() {
  if (m_State.delivery.pEndFlag != nullptr) {
    m_State.delivery.pEndFlag->store(true);
  }
}

void CFrameLoopReader::RaiseStop() {
  if (m_State.delivery.pStopFlag != nullptr) {
    m_State.delivery.pStopFlag->store(true);
  }
}

bool CFrameLoopReader::StopRaised() const {
  return m_State.delivery.pStopFlag != nullptr && m_State.delivery.pStopFlag->load();
}

bool CFrameLoopReader::EndRaised() const {
  return m_State.delivery.pEndFlag != nullptr && m_State.delivery.pEndFlag->load();
}

void CFrameLoopReader::ReportFileError(int nErrno) {
  const char* text = nErrno != 0 ? std::strerror(nErrno) : nullptr;
  platform::ShowMessage(text != nullptr && *text != '\0' ? std::string(text)
                                                         : std::string("An unknown error occurred."));
}

}  // namespace ReadStream
