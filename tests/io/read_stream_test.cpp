// The channel reader: binding to a source record, the choice of player by
// stream type, raw YUV files and single stills through the frame loop, and
// what the loop does when the engine refuses a frame or stops the channel.

#include "io/read_stream.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/codecs/gif_mgr.h"
#include "io/codecs/jpeg2000_mgr.h"
#include "io/codecs/tiff_mgr.h"
#include "media/device_kinds.h"
#include "media/dib.h"
#include "platform/message_sink.h"
#include "tests/support/message_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace ZarnTypes;
using ReadStream::CReadStream;
using ReadStream::TReaderDelivery;
using ReadStream::TReaderSource;

// What the frame callback saw of one frame (copied: the notice is valid only
// during the call).
struct TSeenFrame {
  TMediaSenderKind eKind{};
  TSourcePurpose ePurpose{};
  std::int32_t nProcId = 0;
  void* pContext = nullptr;
  TPixelFormat ePixelFormat{};
  int nWidth = 0, nHeight = 0, nChromaWidth = 0, nChromaHeight = 0;
  // Each buffer is copied with the length the notice gives for it. A vector stays empty when the
  // notice's pointer was null, so an empty vector tells a missing plane from a present one.
  std::vector<std::uint8_t> y, cb, cr, rgb, table;
  // Only whether a header pointer was present is kept; the header's contents are not copied.
  bool bHasHeader = false;
};

// Stands in for the engine's frame reception.
struct TFrameSink {
  std::vector<TSeenFrame> frames;
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  // A value of -1 in either of the next two counters turns that behaviour off. stopAfter is tested
  // for being non-negative, and a frame index, counted from 0, never equals -1.
  int stopAfter = -1;             // raise the stop flag once this many frames arrived
  int refuseFrame = -1;           // answer false for the frame of this index
  bool stopWhenRefusing = false;  // raise the stop flag before refusing

  // Has the shape of the reader's frame callback. It records a copy of the notice, then chooses
  // its answer. The refusal test runs before the stopAfter test, so a refused frame raises the
  // stop flag only when stopWhenRefusing is set. Example: with refuseFrame 1, frames 0 and 1 are
  // both stored and the second call returns false.
  static bool Callback(TMediaSenderKind kind, TSourcePurpose purpose, std::int32_t procId, void* context,
                       TMediaFrameNotice* f) {
    // The context is this sink's address, as Delivery puts it in the record.
    auto* self = static_cast<TFrameSink*>(context);
    TSeenFrame s;
    s.eKind = kind;
    s.ePurpose = purpose;
    s.nProcId = procId;
    s.pContext = context;
    s.ePixelFormat = f->ePixelFormat;
    s.nWidth = f->nWidth;
    s.nHeight = f->nHeight;
    s.nChromaWidth = f->nChromaWidth;
    s.nChromaHeight = f->nChromaHeight;
    if (f->pY != nullptr) s.y.assign(f->pY, f->pY + f->nYSize);
    if (f->pCb != nullptr) s.cb.assign(f->pCb, f->pCb + f->nCbSize);
    if (f->pCr != nullptr) s.cr.assign(f->pCr, f->pCr + f->nCrSize);
    if (f->pRgbData != nullptr) s.rgb.assign(f->pRgbData, f->pRgbData + f->nRgbSize);
    if (f->pColourTable != nullptr) s.table.assign(f->pColourTable, f->pColourTable + f->nColourTableSize);
    s.bHasHeader = f->pHeader != nullptr;
    self->frames.push_back(std::move(s));
    // The refused frame is stored before the answer is chosen, which is why the refusal tests
    // count it among the delivered frames.
    const int index = static_cast<int>(self->frames.size()) - 1;
    if (index == self->refuseFrame) {
      if (self->stopWhenRefusing) self->stop = true;
      return false;
    }
    // Counts every frame stored so far. With stopAfter 3, the flag goes up during the third call,
    // and the reader must end after that frame.
    if (self->stopAfter >= 0 && static_cast<int>(self->frames.size()) >= self->stopAfter) self->stop = true;
    return true;
  }

  // Builds the record that binds a reader to this sink. The callback, the context and both flags
  // point into this object, so the sink must outlive the reader's Run. The defaults give process
  // ID 41 and the stills sender. The purpose is always SRC_STREAM, which the raw YUV test checks
  // on every frame.
  TReaderDelivery Delivery(std::int32_t procId = 41, TMediaSenderKind kind = MEDIA_SENDER_STILLS) {
    TReaderDelivery d;
    d.nProcId = procId;
    d.eSenderKind = kind;
    d.ePurpose = SRC_STREAM;
    d.pContext = this;
    d.pFrameCallback = &TFrameSink::Callback;
    d.pStopFlag = &stop;
    d.pEndFlag = &end;
    return d;
  }
};

// Planar layouts by sampling: pixel format = file format - 2.
struct TLayout {
  const char* name;
  TFileFormat eFileFormat;
  int chromaDivX;
  int chromaDivY;
};
// chromaDivX and chromaDivY divide the width and the height to give each chroma plane's size. The
// tests take the pixel format as the file format's code minus 2, as the comment above states.
constexpr TLayout kLayout444{"444", TFileFormat{53}, 1, 1};
constexpr TLayout kLayout422{"422", TFileFormat{56}, 2, 1};
constexpr TLayout kLayout420{"420", TFileFormat{65}, 2, 2};

// Frame k of a generated raw YUV file: its luma counts up from 16 k, its
// chroma planes hold k + 1 and 200 - k, so every frame is recognisable.
std::uint8_t LumaOf(int k, std::size_t i) { return static_cast<std::uint8_t>((16 * k + i) & 0xFF); }
// One value fills a whole chroma plane per frame. The tests keep k at 9 or below, so neither value
// wraps: k from 0 to 9 gives Cb 1 to 10 and Cr 200 to 191.
std::uint8_t CbOf(int k) { return static_cast<std::uint8_t>(k + 1); }
std::uint8_t CrOf(int k) { return static_cast<std::uint8_t>(200 - k); }

// Writes the frames back to back, each as luma, then Cb, then Cr, with no padding. Example: 8x4 in
// 4:2:0 gives 32 luma bytes and two 4x2 chroma planes of 8 bytes, 48 bytes per frame. Luma wraps
// at 256 through the mask in LumaOf, so frame 2 at index 250 holds (32 + 250) & 0xFF = 26.
std::vector<std::uint8_t> MakeYuvFrames(const TLayout& layout, int w, int h, int frames) {
  const std::size_t ySize = static_cast<std::size_t>(w) * h;
  // Integer division: the sizes used here are even, so the chroma planes divide exactly.
  const std::size_t cSize = static_cast<std::size_t>(w / layout.chromaDivX) * (h / layout.chromaDivY);
  std::vector<std::uint8_t> bytes;
  for (int k = 0; k < frames; ++k) {
    for (std::size_t i = 0; i < ySize; ++i) bytes.push_back(LumaOf(k, i));
    bytes.insert(bytes.end(), cSize, CbOf(k));
    bytes.insert(bytes.end(), cSize, CrOf(k));
  }
  return bytes;
}

// The stream type reuses the file format's code, and the pixel format is that code minus 2, so
// kLayout420's 65 becomes 63. ExpectYuvFrame checks the delivered pixel format the same way.
TReaderSource YuvSource(const std::string& path, const TLayout& layout, int w, int h, bool sequence = false) {
  TReaderSource s;
  s.bSequence = sequence;
  s.sPath = path;
  s.eStreamType = TStreamType{static_cast<std::int32_t>(layout.eFileFormat)};
  s.eFileFormat = layout.eFileFormat;
  s.ePixelFormat = TPixelFormat{static_cast<std::int32_t>(layout.eFileFormat) - 2};
  s.nWidth = w;
  s.nHeight = h;
  return s;
}

// A single still of the given kind, not read as a sequence.
TReaderSource StillSource(const std::string& path, TStreamType eStreamType, TFileFormat eFileFormat,
                          TPixelFormat ePixelFormat, int w, int h) {
  TReaderSource s;
  // With bSequence cleared, the path is read as a single still; the sequence test sets it to read
  // a folder of files.
  s.bSequence = false;
  s.sPath = path;
  s.eStreamType = eStreamType;
  s.eFileFormat = eFileFormat;
  s.ePixelFormat = ePixelFormat;
  s.nWidth = w;
  s.nHeight = h;
  return s;
}

// Checks that a seen frame is frame k of the generated file.
void ExpectYuvFrame(const TSeenFrame& f, const TLayout& layout, int w, int h, int k) {
  // The chroma dimensions are worked out here from the layout and not taken from the frame, so a
  // reader that misreports them fails the check.
  const int cw = w / layout.chromaDivX;
  const int ch = h / layout.chromaDivY;
  EXPECT_EQ(f.ePixelFormat, static_cast<std::int32_t>(layout.eFileFormat) - 2);
  EXPECT_EQ(f.nWidth, w);
  EXPECT_EQ(f.nHeight, h);
  EXPECT_EQ(f.nChromaWidth, cw);
  EXPECT_EQ(f.nChromaHeight, ch);
  ASSERT_EQ(f.y.size(), static_cast<std::size_t>(w) * h);
  ASSERT_EQ(f.cb.size(), static_cast<std::size_t>(cw) * ch);
  ASSERT_EQ(f.cr.size(), static_cast<std::size_t>(cw) * ch);
  // Every luma byte is compared, but chroma only at its first and last byte, since each chroma
  // plane holds one value. ASSERT returns from this function at the first mismatch, so a shifted
  // frame reports one line, not hundreds.
  for (std::size_t i = 0; i < f.y.size(); ++i) {
    ASSERT_EQ(f.y[i], LumaOf(k, i)) << "frame " << k << " luma " << i;
  }
  EXPECT_EQ(f.cb.front(), CbOf(k));
  EXPECT_EQ(f.cb.back(), CbOf(k));
  EXPECT_EQ(f.cr.front(), CrOf(k));
  EXPECT_EQ(f.cr.back(), CrOf(k));
}

// Brings `sink`, whose Texts() lists the messages reported during a test, and Path(), which names
// the test's files.
class ReadStreamTest : public tovrin_test::TRecordedMessagesTest {};

// ---------------------------------------------------------------------------

TEST(ReadStreamSource, SetSourceCopiesTheRecordAndRefusesChannelsOutsideZeroToThree) {
  // The reader starts bound to channel 1 with a description already set. A refused SetSource can
  // then be seen leaving both of them unchanged.
  CReadStream reader(1);
  TReaderSource before;
  before.sPath = "/keep/me.bmp";
  before.nWidth = 7;
  reader.SetDescription(before);

  TMediaSource src;
  src.eStreamType = ST_PNG;
  src.eSourceCategory = SOURCE_CAT_FILE;
  src.eFileFormat = FF_PNG;
  src.eFramePixelFormat = PF_RGB32;
  src.nWidth = 320;
  src.nHeight = 240;
  src.bRead = TRUE_;
  src.sPath = "/pics/a.png";

  // Channels 4, 5 and -1 lie outside 0 to 3. Each one must fail and change nothing.
  for (int bad : {4, 5, -1}) {
    EXPECT_FALSE(reader.SetSource(bad, src)) << bad;
    EXPECT_EQ(reader.Description().sPath, "/keep/me.bmp");
    EXPECT_EQ(reader.Description().nWidth, 7);
    EXPECT_EQ(reader.GetBoundChannel(), 1);
  }

  // A valid channel rebinds the reader and turns the engine's record into the description. The
  // expected numbers are the codes of the record's enumerators. A record marked bRead becomes a
  // sequence.
  ASSERT_TRUE(reader.SetSource(3, src));
  const TReaderSource& d = reader.Description();
  EXPECT_EQ(reader.GetBoundChannel(), 3);
  EXPECT_EQ(d.eStreamType, 43);
  EXPECT_EQ(d.nSourceCategory, 1);
  EXPECT_EQ(d.eFileFormat, 43);
  EXPECT_EQ(d.ePixelFormat, 28);
  EXPECT_EQ(d.nWidth, 320);
  EXPECT_EQ(d.nHeight, 240);
  EXPECT_TRUE(d.bSequence);
  EXPECT_EQ(d.sPath, "/pics/a.png");

  // Clearing bRead on a later SetSource clears bSequence, so the flag follows the latest record.
  src.bRead = FALSE_;
  ASSERT_TRUE(reader.SetSource(0, src));
  EXPECT_FALSE(reader.Description().bSequence);
}

TEST(ReadStreamSource, ConstructionDefaults) {
  // Checks what a freshly built reader reports before any source is set. The seek fraction starts
  // at 0/100, not at the 0/1 that a failed start leaves.
  CReadStream reader(2);
  EXPECT_EQ(reader.GetChannel(), 2);
  EXPECT_EQ(reader.Description().eStreamType, 1);
  EXPECT_EQ(reader.GetFirstFrame(), 0);
  EXPECT_EQ(reader.GetFrameLimit(), 0);
  EXPECT_EQ(reader.GetFileTypeMode(), 1);
  EXPECT_EQ(reader.GetSortMode(), 0);
  EXPECT_EQ(reader.m_nSeekNumerator.load(), 0);
  EXPECT_EQ(reader.m_nSeekDenominator.load(), 100);
  const ReadStream::TReaderDeviceSettings& device = reader.DeviceSettings();
  EXPECT_EQ(device.nCaptureWorkMode, 1);
  EXPECT_FALSE(device.bAudioFromChannel);
  EXPECT_EQ(device.nDeviceValue1, 1);
  EXPECT_EQ(device.nDeviceValue2, 0);
  EXPECT_TRUE(reader.IsSoundOn());
  EXPECT_EQ(device.nAudioSetting, -1);
  EXPECT_EQ(device.nDeviceValue3, 0xFFFF);
  EXPECT_EQ(device.nDeviceValue4, 0xFFFF);
  EXPECT_EQ(reader.GetVolumeLevel(), 100);
  EXPECT_EQ(reader.GetVolumeScale(), 100);
  // The order matters: index i of the extension table must hold the i-th extension listed here.
  const std::vector<std::string> expected{".bmp", ".yuv", ".jpg", ".jp2", ".jpc", ".png", ".gif", ".tif"};
  for (int i = 0; i < CReadStream::kSequenceExtensionCount; ++i) {
    EXPECT_EQ(CReadStream::kSequenceExtensions[i], expected[i]);
  }
}

// Only type 15 goes to the MNG player. The listed types go to the media graph. Every other code,
// including unknown large and negative ones, falls back to the frame loop.
TEST(ReadStreamSource, StreamTypeChoosesThePlayer) {
  using ReadStream::GetReadPath;
  EXPECT_EQ(GetReadPath(15), ReadStream::READ_PATH_MNG);
  for (int t : {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 19, 20, 21}) {
    EXPECT_EQ(GetReadPath(t), ReadStream::READ_PATH_MEDIA_GRAPH) << t;
  }
  for (int t : {0, 1, 4, 7, 16, 17, 18, 22, 26, 36, 37, 44, 53, 94, 95, 200, -3}) {
    EXPECT_EQ(GetReadPath(t), ReadStream::READ_PATH_FRAME_LOOP) << t;
  }
}

// One reader given one source after another, by the document
// (SetDescription) or the engine (SetSource): the controls answer as the
// path of the source set last, and a capture device's recording switch is
// held only while its run is announced.
TEST(ReadStreamSource, EachSourceSetPicksThePathItsControlsGoTo) {
  struct Step {
    bool bEngine;  // SetSource (the category stays the description's), else SetDescription
    std::int32_t eType;
    std::int32_t nDeviceCategory;
    std::int64_t nMs;  // GetPositionMs
    bool bPosition;    // GetPosition
    bool bVolume;      // SetVolume
    bool bHeldSwitch;  // ToggleCaptureRecording after ExpectRun
  };
  // One reader receives every row in turn, so each row also checks that the previous source's
  // state does not leak. The fifth row uses the engine's setter with a device type. It relies on
  // the device category that the third row's SetDescription left behind, which the fourth row's
  // SetSource does not change.
  const Step steps[] = {
      {false, ST_MNG, 0, 0, true, false, false},
      {true, ST_AVI, 0, 0, false, true, false},
      {false, ST_SYSTEM_DEVICE, SDC_VIDEO_INPUT, -1, false, true, true},
      {true, ST_PNG, 0, -1, false, false, false},
      {true, ST_SYSTEM_DEVICE, 0, -1, false, true, true},  // still the video device's category
      {true, ST_MNG, 0, 0, true, false, false},
      {false, ST_SYSTEM_DEVICE, SDC_DVD, -1, false, true, false},
      {false, ST_H264, 0, -1, false, false, false},
      {true, ST_WAV, 0, 0, false, true, false},
  };
  CReadStream reader(0);
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "type " << step.eType << (step.bEngine ? " by the engine" : ""));
    if (step.bEngine) {
      TMediaSource source;
      source.eStreamType = TStreamType{step.eType};
      source.sPath = "/media/x";
      ASSERT_TRUE(reader.SetSource(0, source));
    } else {
      TReaderSource source;
      source.eStreamType = TStreamType{step.eType};
      source.nDeviceCategory = step.nDeviceCategory;
      reader.SetDescription(source);
    }
    // Each expected answer comes from the row: the controls must answer as the path of the source
    // set last.
    EXPECT_EQ(reader.GetPositionMs(), step.nMs);
    DShowMgr::TMediaPosition position;
    EXPECT_EQ(reader.GetPosition(&position), step.bPosition);
    EXPECT_EQ(reader.SetVolume(10, 20), step.bVolume);
    // ExpectRun announces a run, and only then may a capture device hold the recording switch.
    // CancelRun withdraws the announcement.
    reader.ExpectRun();
    std::string error;
    EXPECT_EQ(reader.ToggleCaptureRecording(true, &error), step.bHeldSwitch);
    // A refused toggle reports this fixed message; a held switch leaves the error string empty.
    EXPECT_EQ(error, step.bHeldSwitch ? "" : "No capture session is running.");
    reader.CancelRun();
    // Once the run is called off nothing holds the switch.
    error.clear();
    EXPECT_FALSE(reader.ToggleCaptureRecording(true, &error));
    EXPECT_EQ(error, "No capture session is running.");
  }
}

// AVI, MNG and WAV go to players that cannot start on this path. Run returns false and delivers
// nothing, yet the end flag is raised, a seek request is set, and the fraction is left at 0/1
// instead of the constructor's 0/100.
TEST_F(ReadStreamTest, MediaSourcesThatCannotStartEndCleanlyAndKeepTheSeekFractionReset) {
  for (TStreamType type : {ST_AVI, ST_MNG, ST_WAV}) {
    CReadStream reader(0);
    TReaderSource s;
    s.eStreamType = type;
    s.eFileFormat = TFileFormat{static_cast<std::int32_t>(type)};
    s.sPath = Path("clip");
    reader.SetDescription(s);
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_FALSE(reader.Run()) << type;
    EXPECT_TRUE(fs.end.load()) << type;
    EXPECT_TRUE(fs.frames.empty());
    EXPECT_TRUE(reader.m_bSeekRequest.load());
    EXPECT_EQ(reader.m_nSeekNumerator.load(), 0);
    EXPECT_EQ(reader.m_nSeekDenominator.load(), 1);
  }
}

TEST_F(ReadStreamTest, FrameLoopTypesWithoutAReaderReturnFalseAtOnce) {
  // MPEG-1, H.264 and the DVD file types reach the frame loop, which has no
  // reader for their formats.
  for (std::int32_t type : {4, 7, 16, 17, 18}) {
    CReadStream reader(0);
    TReaderSource s;
    s.eStreamType = TStreamType{type};
    s.eFileFormat = TFileFormat{type};
    s.ePixelFormat = PF_RGB32;
    s.nWidth = 4;
    s.nHeight = 4;
    s.sPath = Path("x.mpg");
    reader.SetDescription(s);
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_FALSE(reader.Run()) << type;
    EXPECT_TRUE(fs.frames.empty());
    // Unlike the media players above, this refusal leaves the end flag down and posts no message.
    EXPECT_FALSE(fs.end.load());
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// ---------------------------------------------------------------------------
// Raw YUV files

class RawYuvLayoutTest : public ReadStreamTest, public ::testing::WithParamInterface<TLayout> {};

// Channel 2 and process ID 43 differ from the defaults. This lets the test see that the delivery's
// values, not the reader's own, reach every frame. After the last whole frame the end flag is up,
// the stop flag is untouched, and GetCurrentFile names the played path.
TEST_P(RawYuvLayoutTest, EveryFrameIsDeliveredInOrderThenTheEndFlagIsRaised) {
  const TLayout layout = GetParam();
  constexpr int w = 16, h = 8, frames = 5;
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(layout, w, h, frames));

  CReadStream reader(2);
  reader.SetDescription(YuvSource(path, layout, w, h));
  TFrameSink fs;
  reader.SetDelivery(fs.Delivery(43, MEDIA_SENDER_STILLS));
  EXPECT_TRUE(reader.Run());

  ASSERT_EQ(fs.frames.size(), static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    SCOPED_TRACE(k);
    ExpectYuvFrame(fs.frames[k], layout, w, h, k);
    EXPECT_EQ(fs.frames[k].eKind, MEDIA_SENDER_STILLS);
    EXPECT_EQ(fs.frames[k].ePurpose, SRC_STREAM);
    EXPECT_EQ(fs.frames[k].nProcId, 43);
    EXPECT_EQ(fs.frames[k].pContext, &fs);
  }
  EXPECT_TRUE(fs.end.load());
  EXPECT_FALSE(fs.stop.load());
  EXPECT_EQ(reader.GetCurrentFile(), path);
  EXPECT_TRUE(sink.Texts().empty());
}

// Each layout's name field becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Layouts, RawYuvLayoutTest, ::testing::Values(kLayout444, kLayout422, kLayout420),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut short: only its whole frames are delivered, and the end is
// raised as after a whole file.
TEST_F(ReadStreamTest, ACutRawYuvFileDeliversOnlyItsWholeFrames) {
  constexpr int w = 8, h = 4;
  // 8x4 in 4:2:0 is 32 luma bytes plus two 4x2 chroma planes of 8 bytes: 48 bytes, three halves of
  // the luma size.
  constexpr std::size_t frameSize = w * h * 3 / 2;
  struct Case {
    const char* name;
    std::size_t size;  // bytes kept of three frames
    std::size_t wholeFrames;
  };
  // Keeping two and a half frames, 120 of 144 bytes, must yield two frames. Keeping 10 bytes, less
  // than one frame, yields none, yet Run still succeeds and raises the end flag.
  const Case cases[] = {
      {"half of the third frame", 2 * frameSize + frameSize / 2, 2},
      {"shorter than one frame", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = MakeYuvFrames(kLayout420, w, h, 3);
    bytes.resize(c.size);
    const std::string path = Path("short.yuv");
    tovrin_test::WriteAll(path, bytes);

    CReadStream reader(0);
    reader.SetDescription(YuvSource(path, kLayout420, w, h));
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_TRUE(reader.Run());
    ASSERT_EQ(fs.frames.size(), c.wholeFrames);
    for (std::size_t k = 0; k < c.wholeFrames; ++k) {
      ExpectYuvFrame(fs.frames[k], kLayout420, w, h, static_cast<int>(k));
    }
    EXPECT_TRUE(fs.end.load());
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// A name that is no readable file is reported once, naming the channel as
// the reader's message does, and the loop does not start.
TEST_F(ReadStreamTest, ARawYuvFileThatCannotBeOpenedIsReportedAndTheLoopDoesNotStart) {
  struct Case {
    const char* name;
    bool folder;  // a folder of that name, else nothing
    int channel;
  };
  const Case cases[] = {
      {"absent.yuv", false, 2},
      {"folder.yuv", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink is shared by the loop's cases, so it is cleared in order to count only this case's
    // message.
    sink.Clear();
    const std::string path = Path(c.name);
    if (c.folder) std::filesystem::create_directory(path);
    CReadStream reader(c.channel);
    reader.SetDescription(YuvSource(path, kLayout420, 8, 4));
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_FALSE(reader.Run());
    EXPECT_TRUE(fs.frames.empty());
    EXPECT_FALSE(fs.end.load());
    ASSERT_EQ(sink.Texts().size(), 1u);
    // The message is matched exactly, spaces and line breaks included. The channel number in it is
    // the reader's own channel.
    EXPECT_EQ(sink.Texts()[0], "Open \"Read Sequence\" channel " + std::to_string(c.channel) +
                                   " \n Can not open input file " + path +
                                   " \n Reading from channel has been disabled");
  }
}

TEST_F(ReadStreamTest, ALayoutWithoutAFrameReaderIsRefused) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 2));
  // The JPEG decoder's planar codes and the packed layouts have no raw file form.
  for (std::int32_t pf : {48, 49, 50, 93, 94}) {
    CReadStream reader(0);
    TReaderSource s = YuvSource(path, kLayout420, 8, 4);
    // Only the pixel format changes from a valid 4:2:0 clip, so the refusal can come only from the
    // layout.
    s.ePixelFormat = TPixelFormat{pf};
    reader.SetDescription(s);
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_FALSE(reader.Run()) << pf;
    EXPECT_TRUE(fs.frames.empty()) << pf;
  }
}

TEST_F(ReadStreamTest, AnImpossibleFrameSizeIsRefusedBeforeAnythingIsRead) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 2));
  struct Size {
    int w, h;
  };
  // The sizes tested are zero, a negative height, a frame far larger than the file (10^10 luma
  // bytes for 100000x100000), and a width of 2147483647, whose doubled size no longer fits in 32
  // bits. Each one must fail for both raw YUV layouts and for a still.
  for (const Size size : {Size{0, 4}, Size{8, -2}, Size{100000, 100000}, Size{2147483647, 2}}) {
    for (const TLayout& layout : {kLayout444, kLayout420}) {
      CReadStream reader(0);
      reader.SetDescription(YuvSource(path, layout, size.w, size.h));
      TFrameSink fs;
      reader.SetDelivery(fs.Delivery());
      EXPECT_FALSE(reader.Run()) << size.w << "x" << size.h;
      EXPECT_TRUE(fs.frames.empty());
    }
    CReadStream still(0);
    still.SetDescription(StillSource(Path("none.png"), ST_PNG, FF_PNG, PF_RGB32, size.w, size.h));
    TFrameSink fs;
    still.SetDelivery(fs.Delivery());
    EXPECT_FALSE(still.Run()) << size.w << "x" << size.h;
    EXPECT_TRUE(fs.frames.empty());
  }
}

TEST_F(ReadStreamTest, AStopBeforeTheFirstFrameEndsTheLoopWithoutReading) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 3));
  CReadStream reader(0);
  reader.SetDescription(YuvSource(path, kLayout420, 8, 4));
  TFrameSink fs;
  // The stop flag is up before Run starts, so the loop returns true at once. Nothing is delivered
  // and the end flag stays down, which is how a stop differs from reaching the file's end.
  fs.stop = true;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  EXPECT_TRUE(fs.frames.empty());
  EXPECT_FALSE(fs.end.load());
}

TEST_F(ReadStreamTest, AStopDuringDeliveryEndsTheLoopAfterThatFrame) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 10));
  CReadStream reader(0);
  reader.SetDescription(YuvSource(path, kLayout420, 8, 4));
  TFrameSink fs;
  // The sink raises the stop flag during the third call. Exactly three frames arrive, the last
  // being frame 2, and the end flag stays down because the file was not used up.
  fs.stopAfter = 3;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  ASSERT_EQ(fs.frames.size(), 3u);
  ExpectYuvFrame(fs.frames[2], kLayout420, 8, 4, 2);
  EXPECT_FALSE(fs.end.load());
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ReadStreamTest, ARefusedFrameIsReportedAndStopsTheChannel) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 10));
  CReadStream reader(0);
  reader.SetDescription(YuvSource(path, kLayout420, 8, 4));
  TFrameSink fs;
  // The sink refuses the second frame without touching the stop flag. The stop seen afterwards is
  // therefore raised by the reader, which also reports the delivery's process ID, 44.
  fs.refuseFrame = 1;
  reader.SetDelivery(fs.Delivery(44));
  EXPECT_TRUE(reader.Run());
  EXPECT_EQ(fs.frames.size(), 2u);
  EXPECT_TRUE(fs.stop.load());
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Can not send video data to DPB: process ID 44");
}

TEST_F(ReadStreamTest, AFrameRefusedBecauseOfAStopIsNotReported) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout420, 8, 4, 10));
  CReadStream reader(0);
  reader.SetDescription(YuvSource(path, kLayout420, 8, 4));
  TFrameSink fs;
  // Here the sink raises the stop flag itself before refusing frame 0. The reader then takes the
  // refusal as part of the stop: one frame and no message.
  fs.refuseFrame = 0;
  fs.stopWhenRefusing = true;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  EXPECT_EQ(fs.frames.size(), 1u);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ReadStreamTest, TheReaderRunsAgainAfterASession) {
  const std::string path = Path("clip.yuv");
  tovrin_test::WriteAll(path, MakeYuvFrames(kLayout422, 8, 4, 3));
  CReadStream reader(0);
  reader.SetDescription(YuvSource(path, kLayout422, 8, 4));
  // Each session gets a fresh sink and delivery with the same description. The second Run must
  // start again from frame 0, not where the first one ended.
  for (int session = 0; session < 2; ++session) {
    TFrameSink fs;
    reader.SetDelivery(fs.Delivery());
    EXPECT_TRUE(reader.Run());
    ASSERT_EQ(fs.frames.size(), 3u) << session;
    ExpectYuvFrame(fs.frames[0], kLayout422, 8, 4, 0);
    ExpectYuvFrame(fs.frames[2], kLayout422, 8, 4, 2);
  }
}

// ---------------------------------------------------------------------------
// Single stills

TEST_F(ReadStreamTest, ASingleBitmapIsDeliveredAgainUntilTheChannelStops) {
  // 24-bit rows of 5 pixels are 15 bytes of pixel data each. The delivered RGB must equal
  // section.bits byte for byte, in the section's own stride.
  constexpr int w = 5, h = 3;
  Dib::TDibSection section;
  section.header.biWidth = w;
  section.header.biHeight = h;
  section.header.biBitCount = 24;
  section.bits.assign(section.Stride() * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = section.RowFromTop(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(10 * x);       // blue
      p[1] = static_cast<std::uint8_t>(50 + 10 * y);  // green
      p[2] = 200;                                     // red
    }
  }
  const std::string path = Path("still.bmp");
  ASSERT_TRUE(Dib::SaveDibSectionToBmpFile(path, section));

  CReadStream reader(0);
  reader.SetDescription(StillSource(path, ST_BMP, FF_BMP, PF_RGB24, w, h));
  TFrameSink fs;
  // A single still is handed over again on every pass, so only stopAfter ends this run. Four
  // identical frames arrive and the end flag stays down.
  fs.stopAfter = 4;
  reader.SetDelivery(fs.Delivery(41, MEDIA_SENDER_BMP));
  EXPECT_TRUE(reader.Run());
  ASSERT_EQ(fs.frames.size(), 4u);
  for (const TSeenFrame& f : fs.frames) {
    EXPECT_EQ(f.ePixelFormat, PF_RGB24);
    EXPECT_TRUE(f.bHasHeader);
    EXPECT_TRUE(f.table.empty());
    ASSERT_EQ(f.rgb.size(), section.bits.size());
    EXPECT_EQ(f.rgb, section.bits);  // bottom-up rows as the bitmap holds them
  }
  EXPECT_FALSE(fs.end.load());
}

TEST_F(ReadStreamTest, APalettizedBitmapCarriesItsColourTable) {
  constexpr int w = 9, h = 2;
  Dib::TDibSection section;
  section.header.biWidth = w;
  section.header.biHeight = h;
  // At 1 bit, 9 pixels need 2 bytes per row, padded to 4, so the two rows come to the 8 bytes
  // checked below.
  section.header.biBitCount = 1;
  section.colorTable = {Dib::TRgbQuad{10, 20, 30, 0}, Dib::TRgbQuad{40, 50, 60, 0}};
  section.bits.assign(section.Stride() * h, 0);
  // A non-zero pattern in the first stored byte shows that the pixel bits arrive untouched.
  section.bits[0] = 0xA5;
  const std::string path = Path("mono.bmp");
  ASSERT_TRUE(Dib::SaveDibSectionToBmpFile(path, section));

  CReadStream reader(0);
  reader.SetDescription(StillSource(path, ST_BMP, FF_BMP, PF_DIB_1, w, h));
  TFrameSink fs;
  fs.stopAfter = 1;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  ASSERT_EQ(fs.frames.size(), 1u);
  const TSeenFrame& f = fs.frames[0];
  // A logical palette: version 0x300, two entries, red green blue flags.
  const std::vector<std::uint8_t> expected{0x00, 0x03, 2, 0, 30, 20, 10, 0, 60, 50, 40, 0};
  // The first three bytes of each entry come out reversed: {10, 20, 30} becomes 30, 20, 10.
  EXPECT_EQ(f.table, expected);
  ASSERT_EQ(f.rgb.size(), 8u);  // two rows of 4 bytes
  EXPECT_EQ(f.rgb[0], 0xA5);
}

TEST_F(ReadStreamTest, ABitmapWhoseDepthDoesNotFitTheChannelEndsWithoutAMessage) {
  Dib::TDibSection section;
  section.header.biWidth = 4;
  section.header.biHeight = 4;
  section.header.biBitCount = 24;
  section.bits.assign(section.Stride() * 4, 0x33);
  const std::string path = Path("deep.bmp");
  ASSERT_TRUE(Dib::SaveDibSectionToBmpFile(path, section));
  CReadStream reader(0);
  // A 24-bit file is read on a channel set for 32-bit pixels. No frame arrives, yet Run succeeds
  // and nothing is posted.
  reader.SetDescription(StillSource(path, ST_BMP, FF_BMP, PF_RGB32, 4, 4));
  TFrameSink fs;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  EXPECT_TRUE(fs.frames.empty());
  EXPECT_TRUE(sink.Texts().empty());
}

// Every still format the loop decodes, written by the program's own savers
// as a solid picture and played as a single still: the same frame of the
// colour until the channel stops (a JPEG three times).
TEST_F(ReadStreamTest, EachStillFormatIsDecodedByItsOwnReader) {
  constexpr int w = 16, h = 8;
  Dib::TDibSection picture;
  picture.header.biWidth = w;
  picture.header.biHeight = h;
  picture.header.biBitCount = 32;
  picture.bits.assign(picture.Stride() * h, 0);
  // Fills each 4-byte pixel and leaves its fourth byte at 0.
  for (std::size_t i = 0; i + 3 < picture.bits.size(); i += 4) {
    picture.bits[i] = 90;       // blue
    picture.bits[i + 1] = 160;  // green
    picture.bits[i + 2] = 30;   // red
  }
  struct Case {
    const char* name;
    TFileFormat eFormat;
    TStreamType eStreamType;
    TPixelFormat ePixelFormat;
    TMediaSenderKind eKind;
    int nFrames;     // delivered before the sink stops the channel
    int nTolerance;  // of each colour component
  };
  // Only the JPEG case uses 24-bit pixels and three frames; the others stop after one frame of
  // 32-bit pixels.
  const Case cases[] = {
      {"still.gif", FF_GIF, ST_GIF, PF_RGB32, MEDIA_SENDER_GIF, 1, 8},
      {"still.jpg", FF_JPEG, ST_JPEG, PF_RGB24, MEDIA_SENDER_JPEG, 3, 6},
      {"still.jp2", FF_JP2, ST_JPEG2000, PF_RGB32, MEDIA_SENDER_JPEG2000, 1, 8},
      {"still.jpc", FF_JPC, ST_JPEG2000, PF_RGB32, MEDIA_SENDER_JPEG2000, 1, 8},
      {"still.png", FF_PNG, ST_PNG, PF_RGB32, MEDIA_SENDER_PNG, 1, 8},
      {"still.tif", FF_TIFF, ST_TIFF, PF_RGB32, MEDIA_SENDER_TIFF, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    bool saved = false;
    switch (c.eFormat) {
      case FF_GIF: saved = GifMgr::CGifMgr().SaveGif(path, FF_GIF, TGifSettings{}, picture); break;
      case FF_JP2:
      case FF_JPC: {
        TJpeg2000Settings settings;
        settings.nFileFormat = c.eFormat;
        saved = Jpeg2000Mgr::CJpeg2000Mgr().SaveJpeg2000(path, c.eFormat, settings, picture);
        break;
      }
      case FF_TIFF: saved = TiffMgr::CTiffMgr().SaveTiff(path, FF_TIFF, TTiffSettings{}, picture); break;
      // PNG and JPEG are written through QImage. QColor takes red, green, blue, so (30, 160, 90)
      // is the same colour as the section's bytes 90, 160, 30, stored blue first. The last
      // argument, 95, is the save quality.
      default: {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(30, 160, 90));
        saved = image.save(QString::fromStdString(path), c.eFormat == FF_PNG ? "PNG" : "JPG", 95);
        break;
      }
    }
    ASSERT_TRUE(saved);

    CReadStream reader(0);
    reader.SetDescription(StillSource(path, c.eStreamType, c.eFormat, c.ePixelFormat, w, h));
    TFrameSink fs;
    fs.stopAfter = c.nFrames;
    reader.SetDelivery(fs.Delivery(41, c.eKind));
    EXPECT_TRUE(reader.Run());
    ASSERT_EQ(fs.frames.size(), static_cast<std::size_t>(c.nFrames));
    for (const TSeenFrame& f : fs.frames) {
      EXPECT_EQ(f.eKind, c.eKind);
      EXPECT_EQ(f.ePixelFormat, c.ePixelFormat);
      // The bytes per pixel follow the channel's pixel format, not the file's.
      const int bpp = c.ePixelFormat == PF_RGB24 ? 3 : 4;
      // 16 pixels of 3 or 4 bytes: rows need no padding.
      ASSERT_EQ(f.rgb.size(), static_cast<std::size_t>(w * h * bpp));
      // Only the first and the last pixel are sampled. The picture is solid, so both must lie near
      // blue 90, green 160, red 30, within the case's tolerance.
      for (std::size_t at : {std::size_t{0}, f.rgb.size() - bpp}) {
        EXPECT_NEAR(f.rgb[at], 90, c.nTolerance);
        EXPECT_NEAR(f.rgb[at + 1], 160, c.nTolerance);
        EXPECT_NEAR(f.rgb[at + 2], 30, c.nTolerance);
      }
    }
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// A 12x6 PNG is played on a 10x6 channel. Nothing is delivered, Run still returns true, and one
// message names the path twice, as the file read and as the start image.
TEST_F(ReadStreamTest, AStillOfAnotherSizeThanTheChannelIsReported) {
  QImage image(12, 6, QImage::Format_RGB32);
  image.fill(Qt::white);
  const std::string path = Path("other.png");
  ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  CReadStream reader(0);
  reader.SetDescription(StillSource(path, ST_PNG, FF_PNG, PF_RGB32, 10, 6));
  TFrameSink fs;
  reader.SetDelivery(fs.Delivery());
  EXPECT_TRUE(reader.Run());
  EXPECT_TRUE(fs.frames.empty());
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Read sequence: Size of " + path + " is different from the start image " + path);
}

}  // namespace
