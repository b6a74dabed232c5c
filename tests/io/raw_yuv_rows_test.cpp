// Raw YUV files at odd and even sizes, in the one row layout every reader
// and writer of the program uses (the picture's rows, no padding): the
// channel reader plays a file frame by frame, every frame exact; it starts
// a channel at a later frame by its index; and what the picture saver and
// the stream recorder write reads back through the reader and the
// document's picture read byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/codecs/save_picture.h"
#include "io/codecs/save_stream.h"
#include "io/read_stream.h"
#include "media/color_conversion.h"
#include "media/dib.h"
#include "media/file_types.h"
#include "media/frame_buffer.h"
#include "media/yuv_frame.h"
#include "tests/io/recorder_fixture.h"
#include "tests/io/yuv_file_rows.h"
#include "tests/support/reader_slots.h"
#include "tests/support/test_support.h"

namespace {

using namespace ZarnTypes;
using ReadStream::CReadStream;
using ReadStream::TReaderDelivery;
using ReadStream::TReaderSource;

struct TSize {
  int width, height;
};
constexpr TSize kSizes[] = {{9, 5}, {8, 6}, {1, 1}, {3, 7}};

struct TLayoutCase {
  const char* name;
  std::int32_t format;  // TFileFormat of the layout
};
const TLayoutCase kLayouts[] = {
    {"4:2:0", ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240)},
    {"4:2:2", ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_0_255)},
    {"4:4:4", ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_444, YUV_RANGE_16_255)},
};

// The three planes of a picture as a raw YUV file holds them: columns x
// rows each, chroma halves rounded up.
struct TPlaneSize {
  int columns, rows;
};
std::array<TPlaneSize, 3> FilePlanes(std::int32_t format, int w, int h) {
  TYuvLayout layout;
  EXPECT_TRUE(DecomposeYuvFileFormat(format, layout));
  const int sampling = layout.samplingCode;  // 2 4:4:4, 3 4:2:2, 4 4:2:0
  const TPlaneSize chroma{sampling == 2 ? w : (w + 1) / 2, sampling == 4 ? (h + 1) / 2 : h};
  return {TPlaneSize{w, h}, chroma, chroma};
}

// Sample (x, y) of plane p of frame k: another value for every frame,
// plane, row and column nearby.
std::uint8_t Sample(int k, int p, int x, int y) {
  return static_cast<std::uint8_t>(k * 37 + p * 71 + y * 13 + x * 5 + 1);
}

// Frame k's picture rows, plane after plane: what a file holds of it.
std::vector<std::uint8_t> FileFrame(std::int32_t format, int w, int h, int k) {
  std::vector<std::uint8_t> bytes;
  const auto planes = FilePlanes(format, w, h);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < planes[p].rows; ++y)
      for (int x = 0; x < planes[p].columns; ++x) bytes.push_back(Sample(k, p, x, y));
  return bytes;
}

// The picture rows of a frame the reader hands over: the notice's planes
// with the strides of its layout.
std::vector<std::uint8_t> PictureRows(const TMediaFrameNotice& notice, std::int32_t format) {
  std::vector<std::uint8_t> bytes;
  const TYuvFrameBuffer* layout = notice.pPlanarRecord;
  if (layout == nullptr || notice.pY == nullptr || notice.pCb == nullptr || notice.pCr == nullptr)
    return bytes;
  const auto planes = FilePlanes(format, notice.nWidth, notice.nHeight);
  const std::uint8_t* base[3] = {notice.pY, notice.pCb, notice.pCr};
  const int stride[3] = {layout->nAlignedWidth, notice.nChromaWidth, notice.nChromaWidth};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < planes[p].rows; ++y)
      bytes.insert(bytes.end(), base[p] + y * stride[p], base[p] + y * stride[p] + planes[p].columns);
  return bytes;
}

// The engine as far as the reader sees it: memory for the first `slots`
// frames (laid out as the reader asks, its bytes marked), then none; every
// frame's picture rows, number and whether it carries its file index.
struct TChannelOwner {
  std::int32_t format = 0;
  int slots = 0;
  std::vector<std::vector<std::uint8_t>> given;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::int64_t> numbers;
  std::vector<bool> fileIndex;
  std::atomic<bool> stop{false}, end{false};

  static std::uint8_t* Slot(void* context, std::int32_t, const TYuvFrameBuffer& layout) {
    auto* self = static_cast<TChannelOwner*>(context);
    if (static_cast<int>(self->given.size()) >= self->slots) return nullptr;
    self->given.emplace_back(static_cast<std::size_t>(layout.nTotalSize), std::uint8_t{0xEE});
    return self->given.back().data();
  }
  static bool Frame(TMediaSenderKind, TSourcePurpose, std::int32_t, void* context, TMediaFrameNotice* f) {
    auto* self = static_cast<TChannelOwner*>(context);
    self->frames.push_back(PictureRows(*f, self->format));
    self->numbers.push_back(f->nFrameNumber);
    self->fileIndex.push_back(f->bFileIndex);
    return true;
  }
};

// A raw YUV file of `format` at w x h as a channel's source.
TReaderSource RawYuvSource(const std::string& path, std::int32_t format, int w, int h) {
  TReaderSource s;
  s.sPath = path;
  s.eStreamType = TStreamType{format};
  s.eFileFormat = TFileFormat{format};
  s.ePixelFormat = FileFormatToPixelFormat(format);
  s.nWidth = w;
  s.nHeight = h;
  return s;
}

// Plays a raw YUV file through a channel reader, starting at frame `first`
// (0: the file's start).
bool Play(const std::string& path, std::int32_t format, int w, int h, TChannelOwner& owner, int first = 0) {
  owner.format = format;
  return tovrin_test::PlayWithSlots(RawYuvSource(path, format, w, h), owner, first);
}

class RawYuvRowsTest : public recorder_test::TRecorderTest {
 protected:
  // A file of frames 0 .. frames - 1 and `extra` bytes of a frame cut short.
  std::string WriteFile(std::int32_t format, int w, int h, int frames, std::size_t extra = 0) {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < frames; ++k) {
      const auto frame = FileFrame(format, w, h, k);
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    const auto cut = FileFrame(format, w, h, frames);
    bytes.insert(bytes.end(), cut.begin(),
                 cut.begin() + static_cast<std::ptrdiff_t>(std::min(extra, cut.size())));
    const std::string path = Path("clip.yuv");
    tovrin_test::WriteAll(path, bytes);
    return path;
  }
};

// Every frame of the file arrives in order with each of its samples where
// the file has it (not only the first frame), into the owner's memory and
// into the reader's own alike; the file's whole frames are all there is (a
// last frame cut short is not delivered, the source ends), each carrying
// its index in the file.
TEST_F(RawYuvRowsTest, EveryFrameOfEverySizeAndLayoutArrivesExactAndInOrder) {
  constexpr int kFrames = 5;
  for (const TLayoutCase& layout : kLayouts) {
    for (const TSize size : kSizes) {
      SCOPED_TRACE(testing::Message() << layout.name << " " << size.width << "x" << size.height);
      const std::size_t frameBytes = FileFrame(layout.format, size.width, size.height, 0).size();
      EXPECT_EQ(YuvPictureFileFrameBytes(layout.format, size.width, size.height),
                static_cast<std::int64_t>(frameBytes));
      const std::string path = WriteFile(layout.format, size.width, size.height, kFrames, frameBytes / 2 + 1);
      for (const int slots : {0, 2}) {
        SCOPED_TRACE(testing::Message() << slots << " frames into the owner's memory");
        TChannelOwner owner;
        owner.slots = slots;
        EXPECT_TRUE(Play(path, layout.format, size.width, size.height, owner));
        EXPECT_TRUE(owner.end.load());
        ASSERT_EQ(owner.frames.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(owner.given.size(), static_cast<std::size_t>(slots));
        for (int k = 0; k < kFrames; ++k) {
          SCOPED_TRACE(testing::Message() << "frame " << k);
          EXPECT_EQ(owner.frames[static_cast<std::size_t>(k)],
                    FileFrame(layout.format, size.width, size.height, k));
          EXPECT_EQ(owner.numbers[static_cast<std::size_t>(k)], k);
          EXPECT_TRUE(owner.fileIndex[static_cast<std::size_t>(k)]);
        }
      }
    }
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// A channel whose frame range starts at frame k plays the file from frame k
// on: the first frame it hands over is frame k, numbered k, then the frames
// after it; a start past the file's last frame hands over none and ends.
TEST_F(RawYuvRowsTest, AChannelStartingAtALaterFrameLandsOnThatFrame) {
  constexpr int kFrames = 6;
  for (const TLayoutCase& layout : kLayouts) {
    for (const TSize size : kSizes) {
      SCOPED_TRACE(testing::Message() << layout.name << " " << size.width << "x" << size.height);
      const std::string path = WriteFile(layout.format, size.width, size.height, kFrames);
      for (const int first : {1, 4, kFrames - 1, kFrames, kFrames + 3}) {
        SCOPED_TRACE(testing::Message() << "from frame " << first);
        TChannelOwner owner;
        owner.slots = 1;
        EXPECT_TRUE(Play(path, layout.format, size.width, size.height, owner, first));
        EXPECT_TRUE(owner.end.load());
        const int expected = std::max(kFrames - first, 0);
        ASSERT_EQ(owner.frames.size(), static_cast<std::size_t>(expected));
        for (int n = 0; n < expected; ++n) {
          EXPECT_EQ(owner.frames[static_cast<std::size_t>(n)],
                    FileFrame(layout.format, size.width, size.height, first + n))
              << "frame " << first + n;
          EXPECT_EQ(owner.numbers[static_cast<std::size_t>(n)], first + n);
        }
      }
    }
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// A folder of raw YUV files read as a sequence: each file one frame in the
// same rows, every frame exact; a file shorter than a frame ends the
// sequence before it.
TEST_F(RawYuvRowsTest, ASequenceOfRawYuvFilesDeliversEachFileExact) {
  for (const TLayoutCase& layout : kLayouts) {
    for (const TSize size : kSizes) {
      SCOPED_TRACE(testing::Message() << layout.name << " " << size.width << "x" << size.height);
      const std::filesystem::path folder =
          dir / (std::to_string(layout.format) + "_" + std::to_string(size.width));
      std::filesystem::create_directory(folder);
      for (int k = 0; k < 4; ++k) {
        auto frame = FileFrame(layout.format, size.width, size.height, k);
        if (k == 3) frame.pop_back();
        tovrin_test::WriteAll(folder / ("f" + std::to_string(k) + ".yuv"), frame);
      }
      TChannelOwner owner;
      owner.format = layout.format;
      CReadStream reader(0);
      TReaderSource s = RawYuvSource((folder / "f0.yuv").string(), layout.format, size.width, size.height);
      s.bSequence = true;
      reader.SetDescription(s);
      reader.SetSortMode(ReadStream::SORT_BY_TEXT);
      TReaderDelivery d;
      d.nProcId = 41;
      d.eSenderKind = MEDIA_SENDER_BMP;
      d.pContext = &owner;
      d.pFrameCallback = &TChannelOwner::Frame;
      d.pStopFlag = &owner.stop;
      d.pEndFlag = &owner.end;
      reader.SetDelivery(d);
      EXPECT_TRUE(reader.Run());
      EXPECT_TRUE(owner.end.load());
      ASSERT_EQ(owner.frames.size(), 3u);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(owner.frames[static_cast<std::size_t>(k)],
                  FileFrame(layout.format, size.width, size.height, k))
            << "file " << k;
    }
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// A 32-bit bottom-up picture of its own for every k.
Dib::TDibSection Picture(int k, int w, int h) {
  Dib::TDibSection section;
  section.header.biWidth = w;
  section.header.biHeight = h;
  section.header.biBitCount = 32;
  section.bits.assign(section.Stride() * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* pixel = section.bits.data() + static_cast<std::size_t>(y) * section.Stride() + 4 * x;
      pixel[0] = static_cast<std::uint8_t>(40 * x + 90 * k);
      pixel[1] = static_cast<std::uint8_t>(30 * y + 17 * x);
      pixel[2] = static_cast<std::uint8_t>(200 - 25 * y + 50 * k);
    }
  return section;
}

// The picture rows of picture k converted to a layout: what a file of it
// must hold.
std::vector<std::uint8_t> ConvertedRows(int k, int w, int h, std::int32_t format) {
  Dib::TDibSection picture = Picture(k, w, h);
  return yuv_file_test::YuvFileRows(picture, w, h, format);
}

// What the program saves at an odd size (a picture saved as raw YUV, a
// recording of three pictures) is the pictures' rows and nothing else, and
// reads back byte for byte through the channel reader and through the read
// of the document's first picture.
TEST_F(RawYuvRowsTest, WhatTheProgramSavesReadsBackThroughTheReaderByteForByte) {
  for (const TLayoutCase& layout : kLayouts) {
    for (const TSize size : kSizes) {
      const int w = size.width, h = size.height;
      SCOPED_TRACE(testing::Message() << layout.name << " " << w << "x" << h);
      const std::vector<std::uint8_t> still = ConvertedRows(0, w, h, layout.format);

      const std::string saved = Path("still.yuv");
      ASSERT_TRUE(SavePicture::SaveFrameAsYuv(saved, layout.format, Picture(0, w, h)));
      EXPECT_EQ(tovrin_test::ReadAll(saved), still);
      TChannelOwner owner;
      EXPECT_TRUE(Play(saved, layout.format, w, h, owner));
      ASSERT_EQ(owner.frames.size(), 1u);
      EXPECT_EQ(owner.frames[0], still);

      // The document's first picture: a frame of the savers' layout.
      TYuvFrameBuffer first;
      first.ePixelFormat = FileFormatToPixelFormat(layout.format);
      first.nWidth = w;
      first.nHeight = h;
      first.nWidthAlignment = 2;
      first.nHeightAlignment = 2;
      ASSERT_TRUE(AllocYuvFrame(&first));
      ASSERT_TRUE(ReadYuvFrameFile(saved, &first));
      TMediaFrameNotice notice;
      notice.nWidth = w;
      notice.nHeight = h;
      notice.pY = first.pBuffer;
      notice.pCb = first.pCb;
      notice.pCr = first.pCr;
      notice.nChromaWidth = first.nChromaDivisor == 1 ? first.nAlignedWidth : first.nAlignedWidth / 2;
      notice.pPlanarRecord = &first;
      EXPECT_EQ(PictureRows(notice, layout.format), still);
      FreeYuvFrame(&first);

      SaveStream::CSaveStream recorder(0);
      std::filesystem::remove(Path("take.yuv"));
      SetUpSingleFile(recorder, layout.format);
      ASSERT_TRUE(recorder.Open());
      for (int k = 0; k < 3; ++k) {
        const Dib::TDibSection picture = Picture(k, w, h);
        ASSERT_TRUE(k == 1 ? recorder.WriteBitmapYuv(picture) : recorder.WriteDibSectionYuv(picture));
      }
      ASSERT_TRUE(recorder.Close());
      std::vector<std::uint8_t> recording;
      for (int k = 0; k < 3; ++k) {
        const auto rows = ConvertedRows(k, w, h, layout.format);
        recording.insert(recording.end(), rows.begin(), rows.end());
      }
      EXPECT_EQ(tovrin_test::ReadAll(Path("take.yuv")), recording);
      TChannelOwner played;
      played.slots = 1;
      EXPECT_TRUE(Play(Path("take.yuv"), layout.format, w, h, played));
      ASSERT_EQ(played.frames.size(), 3u);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(played.frames[static_cast<std::size_t>(k)], ConvertedRows(k, w, h, layout.format)) << k;
    }
  }
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace
