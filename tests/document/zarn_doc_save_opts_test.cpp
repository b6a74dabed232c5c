// The document's "Save stream" and "Capture image" settings: what the two
// exchanges carry, that a running session refuses a write, and the files
// the next recording and capture write after the pages were accepted.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/tovrin_app.h"
#include "document/command_ids.h"
#include "document/doc_recording.h"
#include "document/doc_settings.h"
#include "document_fixture.h"
#include "io/dshow/dshow_util.h"
#include "media/file_types.h"
#include "open_fixture.h"
#include "options/channel_radios.h"
#include "options/edit_numeric.h"
#include "options/opts_avi.h"
#include "options/opts_capture_image.h"
#include "options/opts_sampling.h"
#include "options/opts_save_stream.h"
#include "options/opts_wmf.h"
#include "options/zarn_options.h"
#include "platform/qt/commands.h"
#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/prog_cfg.h"
#include "tests/support/message_fixture.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using doc_test::RunUntil;
namespace fs = std::filesystem;
namespace pq = platform::qt;

namespace {

using clip_test::kFrameBytes;
using clip_test::kHeight;
using clip_test::kWidth;
using clip_test::kYuvFormat;

// Test application whose NextRecordingNumber counts up from 1, one step per call, so each new
// recording gets a known number.
class TTakesApplication : public open_test::TSettingsApplication {
 public:
  // Pre-increment, so the first call returns 1, the second 2, and so on.
  std::int32_t NextRecordingNumber() override { return ++takes; }
  // Calls made so far; the count starts at 0.
  std::int32_t takes = 0;
};

// The frame number a picture of the clips shows (stripe i white: bit i).
int FrameOfPicture(const QImage& image) {
  // Samples one pixel in the middle of each 8-pixel stripe (x = 4, 12, …, 60) on the middle row
  // and sets bit `stripe` when it is lighter than mid gray. For example, white stripes 0 and 2
  // give k = 1 | 4 = 5. Only eight stripes are read, so the result is 0 to 255.
  int k = 0;
  for (int stripe = 0; stripe < 8; ++stripe)
    if (qGray(image.pixel(stripe * 8 + 4, kHeight / 2)) > 128) k |= 1 << stripe;
  return k;
}

// A picture passes only if every pixel is near black (gray 40 or less) or near white (215 or
// more). The first pixel in between makes it return false.
bool PictureIsClean(const QImage& image) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int g = qGray(image.pixel(x, y));
      if (g > 40 && g < 215) return false;
    }
  return true;
}

// Clip-document fixture built on TTakesApplication. Its helpers drive the engine, the options
// exchanges and the options sheets the way the application does.
class SaveOptsDocTest : public clip_test::TClipDocumentTest<TTakesApplication> {
 protected:
  // The engine's own running state, which the play helpers poll.
  bool Playing() const { return doc.m_Engine.IsRunning(); }
  // Starts playback through the same start/pause command the UI sends, then waits for the engine
  // to stop at the clip's end. A run therefore records or captures the whole clip before the test
  // looks at files.
  void PlayToTheEnd() {
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
  }
  template <class TBlock>
  bool Send(std::int32_t topic, TBlock& block, std::int32_t op) {
    // The caller's op picks read or write; `answered` is cleared first, so a nonzero value from an
    // earlier call cannot count as this call's answer.
    block.header.op = op;
    block.header.answered = 0;
    // The topic travels as the WPARAM and the block's address as the LPARAM. The document reads
    // and fills the block in place, so the block must live through the call.
    doc.OnOptsCategory(static_cast<pq::WPARAM>(topic), reinterpret_cast<pq::LPARAM>(&block));
    return block.header.answered != 0;
  }
  // A sheet of one category over the controller pane, as the Capture menu
  // opens it; `edit` changes the page before OK.
  template <class TPage>
  void AcceptPage(std::int32_t category, OptsPage::TOptsPageKind kind,
                  const std::function<void(TPage&)>& edit) {
    // The sheet opens on `category` over the controller view, and its pages exist only after
    // OnInitDialog. The page is checked to have read the document's settings before `edit` touches
    // it. AcceptSheet then writes the page back, as OK would.
    ZarnOptions::CZarnOptions sheet(QStringLiteral("Options"), doc.ControllerView(), category);
    sheet.OnInitDialog();
    // The cast trusts that `kind` names a page of type TPage; the caller must pass a matching
    // pair.
    auto* page = static_cast<TPage*>(sheet.Page(kind));
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->ReadFailed());
    edit(*page);
    sheet.AcceptSheet();
  }
};

}  // namespace

// With no source both menu items are disabled; opening a clip in channel 1 (index 0) enables them.
TEST_F(SaveOptsDocTest, BothCommandsNeedASourceInChannelOne) {
  EXPECT_FALSE(Enabled(shell::ID_CAPTURE_STREAM_OPTIONS));
  EXPECT_FALSE(Enabled(shell::ID_CAPTURE_IMAGE_OPTIONS));
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 3)));
  EXPECT_TRUE(Enabled(shell::ID_CAPTURE_STREAM_OPTIONS));
  EXPECT_TRUE(Enabled(shell::ID_CAPTURE_IMAGE_OPTIONS));
}

TEST_F(SaveOptsDocTest, TheSaveStreamExchangeCarriesEveryFieldAndAWriteWaitsForTheEngine) {
  // A 200-frame clip keeps the engine running long enough for the refused writes later in this
  // test.
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 200)));
  TSaveStreamExchange block;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_STREAM, block, OPTS_XCHG_READ));
  // A read hands out the addresses of the document's own name and first source, not copies; the
  // pointer comparison shows this.
  EXPECT_EQ(block.identifier, &doc.m_strDocName);
  EXPECT_EQ(block.sources[0], &doc.m_Source[0]);
  // Every field a distinct value, channel by channel.
  for (int ch = 0; ch < 4; ++ch) {
    TSaveStreamChannel& c = block.channels[ch];
    const std::string n = std::to_string(ch);
    // Values alternate per channel so a field swapped between channels would fail. `enabled` is 0,
    // 1, 0, 1; format is 33, 34, 9, 36; only channel 3 (index 2) is single-file.
    c.enabled = ch % 2;
    c.format = ch == 2 ? 9 : 33 + ch;
    c.singleFile = ch == 2;
    c.singlePath = "/s" + n;
    c.folder = "/f" + n;
    c.spare = "sp" + n;
    c.titleBase = "t" + n;
    c.prefix = "p" + n;
    c.suffix = "x" + n;
    c.extension = ".e" + n;
    c.clipDigits = 2 + ch;
    c.frameDigits = 6 + ch;
    c.samplingMethod = 3;
    // Comma expressions: each line sets three fields.
    c.timeBegin = 1.5 + ch, c.timeEnd = 9.25, c.timeStep = 0.5;
    c.sampleBegin = 11 + ch, c.sampleEnd = 99, c.sampleStep = 3;
    c.addSuffix = 1;
    c.nextClipIndex = 100 + ch;
    c.jpegQuality = 55 + ch;
    // The TIFF settings, their reserved bytes after each flag byte left 0.
    for (std::size_t i = 0; i < c.tiff.size(); ++i)
      if (i % 12 < 5 || i % 12 > 7) c.tiff[i] = static_cast<std::uint8_t>(i + ch);
    // The AVI image is zeroed and only byte 8 is set. That byte sits at the type's offset in the
    // saved block (216 + 8 = 224).
    for (std::size_t i = 0; i < c.avi.size(); ++i) c.avi[i] = 0;
    c.avi[8] = 2;
    // Only byte 12 of the Windows Media image is set, and it is the only byte compared after the
    // read-back.
    c.windowsMedia[12] = static_cast<std::uint8_t>(0xA0 + ch);
    c.pipEnabled = 1;
    c.primaryAsIs = static_cast<std::uint8_t>(ch & 1);
    c.captureWorkMode = 6;
  }
  // Switches recording on through the same write; the document's recording switch follows.
  block.recordingOn = 1;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_STREAM, block, OPTS_XCHG_WRITE));
  EXPECT_TRUE(doc.RecordingSwitch());
  // Channel 3 was given format 9, and its recorder's output stream type is derived from that
  // format on write.
  EXPECT_EQ(doc.Recording().Recorder(2).m_eOutputStreamType, ST_AVI) << "the stream type follows the format";
  EXPECT_EQ(doc.Recording().Recorder(1).m_sTitle, "t1");
  // First width follows clipDigits: channel 2 (index 1) was given 2 + 1 = 3.
  EXPECT_EQ(doc.Recording().Recorder(1).m_nFirstWidth, 3);

  // A fresh block read back shows what the write stored, not what the test still holds.
  // `streamType` was never set by the test and is expected to be derived from the format.
  TSaveStreamExchange again;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_STREAM, again, OPTS_XCHG_READ));
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    const TSaveStreamChannel& a = block.channels[ch];
    const TSaveStreamChannel& b = again.channels[ch];
    EXPECT_EQ(b.enabled, a.enabled);
    EXPECT_EQ(b.format, a.format);
    EXPECT_EQ(b.streamType, FileFormatToStreamType(a.format));
    EXPECT_EQ(b.singleFile, a.singleFile);
    EXPECT_EQ(b.singlePath, a.singlePath);
    EXPECT_EQ(b.folder, a.folder);
    EXPECT_EQ(b.spare, a.spare);
    EXPECT_EQ(b.titleBase, a.titleBase);
    EXPECT_EQ(b.prefix, a.prefix);
    EXPECT_EQ(b.suffix, a.suffix);
    EXPECT_EQ(b.extension, a.extension);
    EXPECT_EQ(b.clipDigits, a.clipDigits);
    EXPECT_EQ(b.frameDigits, a.frameDigits);
    EXPECT_EQ(b.samplingMethod, a.samplingMethod);
    EXPECT_EQ(b.timeBegin, a.timeBegin);
    EXPECT_EQ(b.timeEnd, a.timeEnd);
    EXPECT_EQ(b.timeStep, a.timeStep);
    EXPECT_EQ(b.sampleBegin, a.sampleBegin);
    EXPECT_EQ(b.sampleEnd, a.sampleEnd);
    EXPECT_EQ(b.sampleStep, a.sampleStep);
    EXPECT_EQ(b.addSuffix, a.addSuffix);
    EXPECT_EQ(b.nextClipIndex, a.nextClipIndex);
    EXPECT_EQ(b.jpegQuality, a.jpegQuality);
    EXPECT_EQ(b.tiff, a.tiff);
    EXPECT_EQ(b.avi, a.avi);
    // Only the one byte set above is compared; the rest of the image keeps its read value.
    EXPECT_EQ(b.windowsMedia[12], a.windowsMedia[12]);
    EXPECT_EQ(b.pipEnabled, a.pipEnabled);
    EXPECT_EQ(b.primaryAsIs, a.primaryAsIs);
    EXPECT_EQ(b.captureWorkMode, a.captureWorkMode);
  }
  EXPECT_EQ(again.recordingOn, 1);

  // While the engine plays a write is refused and nothing changes.
  doc.RecordingSwitch().store(false);
  doc.ch_nDecoderVideoOutPeriod = 5;
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(Playing());
  // Starts from the accepted state and changes two fields. A refused write returns false and
  // leaves the recorder's prefix at the earlier "p1".
  TSaveStreamExchange late = again;
  late.channels[1].prefix = "late";
  late.channels[1].nextClipIndex = 5;
  EXPECT_FALSE(Send(OPTTOPIC_SAVE_STREAM, late, OPTS_XCHG_WRITE));
  EXPECT_EQ(doc.Recording().Recorder(1).m_sPrefix, "p1");
  // A read is still answered while playing; only the write that follows is refused.
  TSaveImageExchange image;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, image, OPTS_XCHG_READ));
  image.channels[0].prefix = "late";
  EXPECT_FALSE(Send(OPTTOPIC_SAVE_IMAGE, image, OPTS_XCHG_WRITE));
  EXPECT_NE(doc.ImageSaver(0).m_sPrefix, "late");
  // Stops the engine and waits, so the test ends with playback finished.
  doc.m_Engine.StopPlaying();
  ASSERT_TRUE(RunUntil([this] { return !Playing(); }));
}

// No source is opened here; both exchanges are answered without one.
TEST_F(SaveOptsDocTest, TheCaptureExchangeCarriesEveryField) {
  TSaveImageExchange block;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, block, OPTS_XCHG_READ));
  for (int ch = 0; ch < 4; ++ch) {
    TSaveImageChannel& c = block.channels[ch];
    const std::string n = std::to_string(ch);
    c.copyToClipboard = ch & 1;
    c.saveToFile = 1;
    c.format = 30;
    c.singleFile = 1;
    c.singlePath = "/one" + n;
    c.folder = "/f" + n;
    c.prefix = "p" + n;
    c.titleBase = "t" + n;
    c.suffix = "s" + n;
    c.extension = ".e" + n;
    c.clipDigits = 3 + ch;
    c.frameDigits = 7;
    c.addSuffix = 1;
    c.nextClipIndex = 20 + ch;
    c.documentFlag = 1;
  }
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, block, OPTS_XCHG_WRITE));
  // Channel 3's name from its fields: folder "/f2", prefix "p2", counter + 1 = 22 printed in
  // clipDigits 5 as "00022", suffix "s2" and extension ".e2" give "/f2/p200022s2.e2". Counter + 1
  // equals the written nextClipIndex, so the counter holds 21.
  EXPECT_EQ(doc.ImageSaver(2).BuildFileName(doc.ImageSaver(2).m_nFileCounter + 1), "/f2/p200022s2.e2");
  TSaveImageExchange again;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, again, OPTS_XCHG_READ));
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    const TSaveImageChannel& a = block.channels[ch];
    const TSaveImageChannel& b = again.channels[ch];
    EXPECT_EQ(b.copyToClipboard, a.copyToClipboard);
    EXPECT_EQ(b.saveToFile, a.saveToFile);
    EXPECT_EQ(b.format, a.format);
    EXPECT_EQ(b.singleFile, a.singleFile);
    EXPECT_EQ(b.singlePath, a.singlePath);
    EXPECT_EQ(b.folder, a.folder);
    EXPECT_EQ(b.prefix, a.prefix);
    EXPECT_EQ(b.titleBase, a.titleBase);
    EXPECT_EQ(b.suffix, a.suffix);
    EXPECT_EQ(b.extension, a.extension);
    EXPECT_EQ(b.clipDigits, a.clipDigits);
    EXPECT_EQ(b.frameDigits, a.frameDigits);
    EXPECT_EQ(b.addSuffix, a.addSuffix);
    EXPECT_EQ(b.nextClipIndex, a.nextClipIndex);
    EXPECT_EQ(b.documentFlag, a.documentFlag);
  }
}

// Channel 1 recorded as 24-bit BMP frames: the first file is the one the
// page showed, the others differ only in the frame number, and each holds
// its frame.
TEST_F(SaveOptsDocTest, BmpFramesAreWrittenWhereThePageShowed) {
  // Ten frames, so the folder must end up with exactly ten files.
  constexpr int kFrames = 10;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", kFrames)));
  const fs::path folder = dir / "frames";
  std::string shown;
  AcceptPage<OptsSaveStream::CZarnOptsSaveStream>(
      OPTCAT_SAVE_STREAM, OptsPage::PAGE_SAVE_STREAM, [&](OptsSaveStream::CZarnOptsSaveStream& page) {
        // The page's exchange block is edited directly. The format combo and ApplyFormat are then
        // set as a user's choice would set them.
        TSaveStreamChannel& r = page.Block().channels[0];
        r.folder = folder.string();
        r.prefix = "rec";
        r.titleBase = "_base";
        r.addSuffix = 1;
        r.clipDigits = 3;
        r.frameDigits = 5;
        // Codes(0) maps combo positions to format codes for channel 1, so the position of 33 is
        // what setCurrentIndex needs.
        const auto& codes = page.Codes(0);
        const auto at = std::find(codes.begin(), codes.end(), 33);
        ASSERT_NE(at, codes.end());
        page.m_pFormat->setCurrentIndex(static_cast<int>(at - codes.begin()));
        page.ApplyFormat(33, 0);
        page.m_pEnable->setChecked(true);
        page.m_pRecordingOn->setChecked(true);
        // The target label shows the first file name, read before OK. The test then checks that
        // the recording really writes there.
        shown = page.m_pTarget->text().toStdString();
      });
  ASSERT_FALSE(shown.empty());
  // Accepting the page with recording on sets channel 1's engine record flag.
  EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel);
  doc.ch_nDecoderVideoOutPeriod = 5;
  PlayToTheEnd();
  // `sink` collects shown message texts. The first text is printed only when one exists.
  EXPECT_TRUE(sink.Texts().empty()) << (sink.Texts().empty() ? "" : sink.Texts()[0]);
  ASSERT_TRUE(fs::exists(shown)) << shown;
  // The shown name ends in a 5-digit frame number (frameDigits 5) plus ".bmp". Dropping those 9
  // characters leaves the stem each frame's file shares.
  const std::string stem = shown.substr(0, shown.size() - std::string("00000.bmp").size());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
  // Zero-padded frame numbers make lexical order equal frame order, so sorted index k is frame k's
  // file.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE(k);
    char number[8];
    // "%05d" matches frameDigits 5. The 8-byte buffer holds the five digits and the terminator for
    // k below 10.
    std::snprintf(number, sizeof number, "%05d", k);
    const std::string path = stem + number + ".bmp";
    EXPECT_EQ(files[static_cast<std::size_t>(k)], path);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path), "BMP"));
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_TRUE(PictureIsClean(image));
    // Each file holds only black and white, and its stripes decode to its own index. Frames were
    // therefore written in order, with none dropped or repeated.
    EXPECT_EQ(FrameOfPicture(image), k);
  }
}

// A typed next clip index is what the next recording carries, the one
// after counts on; the other channel keeps its own numbers.
TEST_F(SaveOptsDocTest, ANextClipIndexNumbersTheChannelsRecordings) {
  // Both channels hold clips. Channel 2 is play-enabled so one run records both.
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 4)));
  ASSERT_TRUE(Open(1, Clip("c1.yuv", 4)));
  doc.EngineChannel(1).bPlayEnable = true;
  std::int32_t otherFirst = 0;
  AcceptPage<OptsSaveStream::CZarnOptsSaveStream>(
      OPTCAT_SAVE_STREAM, OptsPage::PAGE_SAVE_STREAM, [&](OptsSaveStream::CZarnOptsSaveStream& page) {
        // Both channels get the same naming except their output folder, one folder per channel.
        for (int ch = 0; ch < 2; ++ch) {
          TSaveStreamChannel& r = page.Block().channels[ch];
          r.format = kYuvFormat;
          r.singleFile = 1;
          r.folder = (dir / ("out" + std::to_string(ch))).string();
          r.prefix = "take";
          r.titleBase.clear();
          r.extension = ".yuv";
          r.addSuffix = 1;
          r.clipDigits = 3;
          r.singlePath = "set";
          r.enabled = 1;
        }
        // Only channel 1's index is typed. Channel 2 keeps the index the page read, kept in
        // otherFirst for the expected names.
        page.Block().channels[0].nextClipIndex = 7;
        otherFirst = page.Block().channels[1].nextClipIndex;
        // The enable and recording boxes are set with channel 1 shown.
        page.ShowChannel(0);
        page.m_pEnable->setChecked(true);
        page.m_pRecordingOn->setChecked(true);
      });
  ASSERT_TRUE(doc.EngineChannel(0).bRecordChannel);
  ASSERT_TRUE(doc.EngineChannel(1).bRecordChannel);
  doc.ch_nDecoderVideoOutPeriod = 5;
  // Two full runs make two recordings per channel. The typed 7 numbers channel 1's first
  // recording, and the second counts on to 8.
  PlayToTheEnd();
  PlayToTheEnd();
  EXPECT_TRUE(fs::exists(dir / "out0" / "take_007.yuv"));
  EXPECT_TRUE(fs::exists(dir / "out0" / "take_008.yuv"));
  char name[32];
  std::snprintf(name, sizeof name, "take_%03d.yuv", otherFirst);
  EXPECT_TRUE(fs::exists(dir / "out1" / name)) << name;
  std::snprintf(name, sizeof name, "take_%03d.yuv", otherFirst + 1);
  EXPECT_TRUE(fs::exists(dir / "out1" / name)) << name;
  // One file holds the whole 4-frame clip: 4 frames of kFrameBytes each.
  EXPECT_EQ(fs::file_size(dir / "out0" / "take_007.yuv"), 4 * kFrameBytes);
  EXPECT_TRUE(sink.Texts().empty());
}

// Channel 2's capture as an 8-bit BMP goes to exactly the path the page
// showed; reopened, the page shows the next number.
TEST_F(SaveOptsDocTest, ACaptureWritesThePathThePageShowed) {
  ASSERT_TRUE(Open(0, Clip("c0.yuv", 2)));
  // A 40×30 solid-colour still, saved as PNG and opened as channel 2's source.
  QImage still(40, 30, QImage::Format_RGB32);
  still.fill(qRgb(200, 40, 10));
  const fs::path png = dir / "still.png";
  ASSERT_TRUE(still.save(QString::fromStdString(png.string()), "PNG"));
  ASSERT_TRUE(Open(1, png));
  std::string shown;
  AcceptPage<OptsCaptureImage::CZarnOptsSaveImage>(
      OPTCAT_SAVE_IMAGE, OptsPage::PAGE_SAVE_IMAGE, [&](OptsCaptureImage::CZarnOptsSaveImage& page) {
        // Shows channel 2 on the page, so the format and save-to-file controls act on index 1.
        page.m_pChannels->Select(1);
        TSaveImageChannel& r = page.Block().channels[1];
        r.folder = (dir / "shots").string();
        r.prefix = "cap";
        r.clipDigits = 4;
        // Position of format 30 in channel 2's list; the file's comment names it an 8-bit BMP, and
        // the written file's depth is checked below.
        const auto& codes = page.Codes(1);
        const auto at = std::find(codes.begin(), codes.end(), 30);
        ASSERT_NE(at, codes.end());
        page.m_pFormat->setCurrentIndex(static_cast<int>(at - codes.begin()));
        page.ApplyFormat(30, 1);
        page.m_pSaveToFile->setChecked(true);
        shown = page.m_pTarget->text().toStdString();
      });
  ASSERT_FALSE(shown.empty());
  // Captures channel 2 once. The file must appear at the path the page showed.
  ASSERT_TRUE(doc.CaptureChannelImage(1));
  ASSERT_TRUE(fs::exists(shown)) << shown;
  QImage written;
  ASSERT_TRUE(written.load(QString::fromStdString(shown), "BMP"));
  EXPECT_EQ(written.depth(), 8);
  std::string next;
  // Reopens the page without changes and accepts it. The target now shows the next capture's name,
  // which must differ and be the file the second capture writes.
  AcceptPage<OptsCaptureImage::CZarnOptsSaveImage>(OPTCAT_SAVE_IMAGE, OptsPage::PAGE_SAVE_IMAGE,
                                                   [&](OptsCaptureImage::CZarnOptsSaveImage& page) {
                                                     page.m_pChannels->Select(1);
                                                     next = page.m_pTarget->text().toStdString();
                                                   });
  EXPECT_NE(next, shown);
  ASSERT_TRUE(doc.CaptureChannelImage(1));
  EXPECT_TRUE(fs::exists(next)) << next;
}

// What the pages set reaches the saved settings block at its offsets and
// the naming strings when the document stores its defaults; the clip
// index of recordings and the capture's single path are not kept.
TEST_F(SaveOptsDocTest, PageValuesReachTheSavedBlockAndNames) {
  // Both blocks are read first, so fields the test does not set keep the document's values through
  // the writes.
  TSaveStreamExchange stream;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_STREAM, stream, OPTS_XCHG_READ));
  TSaveImageExchange image;
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, image, OPTS_XCHG_READ));
  stream.recordingOn = 1;
  for (int ch = 0; ch < 4; ++ch) {
    TSaveStreamChannel& c = stream.channels[ch];
    c.enabled = 1;
    c.format = 43;
    c.singleFile = 0;
    c.folder = "/rec" + std::to_string(ch);
    c.titleBase = "title" + std::to_string(ch);
    c.prefix = "pre";
    c.extension = ".png";
    c.clipDigits = 4 + ch;
    c.frameDigits = 2;
    c.addSuffix = 1;
    c.jpegQuality = 60 + ch;
    c.pipEnabled = 1;
    TSaveImageChannel& i = image.channels[ch];
    i.copyToClipboard = 1;
    i.saveToFile = 1;
    i.format = 30;
    i.folder = "/img" + std::to_string(ch);
    i.prefix = "shot";
    i.titleBase = "ib" + std::to_string(ch);
    i.clipDigits = 6;
    i.nextClipIndex = 12 + ch;
  }
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_STREAM, stream, OPTS_XCHG_WRITE));
  ASSERT_TRUE(Send(OPTTOPIC_SAVE_IMAGE, image, OPTS_XCHG_WRITE));
  shell::TProgCfg cfg;
  std::array<shell::TChannelNaming, 4> sequence, images;
  // Fills the program configuration and both naming tables from the document. EncodeProgCfg then
  // gives the byte image whose offsets are checked.
  doc.StoreSavedDefaults(cfg, sequence, images);
  const std::vector<std::uint8_t> bytes = shell::EncodeProgCfg(cfg);
  // Copies 4 bytes at `at` with memcpy, so offsets need no alignment.
  auto int32At = [&](std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // Byte 328 carries the recording switch set by `recordingOn`.
  EXPECT_EQ(bytes[328], 1);
  for (std::size_t ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    // Recorder records are 288 bytes from 336, and capture records are 28 bytes from 1488. The
    // four recorder records end exactly there (336 + 4 × 288 = 1488). For channel 4: r = 1200, w =
    // 1572.
    const std::size_t r = 336 + 288 * ch, w = 1488 + 28 * ch;
    EXPECT_EQ(bytes[r], 1) << "record flag";
    // clipDigits 4 + ch and frameDigits 2 land at +8 and +12 of the record.
    EXPECT_EQ(int32At(r + 8), static_cast<std::int32_t>(4 + ch));
    EXPECT_EQ(int32At(r + 12), 2);
    EXPECT_EQ(bytes[r + 72], 1);
    EXPECT_EQ(int32At(r + 76), 43);
    // Format 43 at +76 and jpegQuality 60 + ch at +80.
    EXPECT_EQ(int32At(r + 80), static_cast<std::int32_t>(60 + ch));
    EXPECT_EQ(bytes[r + 280], 1);
    // Folder, title base and extension are kept in the naming table, not in the byte block.
    EXPECT_EQ(sequence[ch].dirOut, "/rec" + std::to_string(ch));
    EXPECT_EQ(sequence[ch].titleBase, "title" + std::to_string(ch));
    EXPECT_EQ(sequence[ch].extension, ".png");
    EXPECT_EQ(bytes[w], 1);
    EXPECT_EQ(bytes[w + 1], 1);
    // The saved counter is one below the typed index. For channel 1 the typed 12 is stored as 11,
    // and the next capture takes 12.
    EXPECT_EQ(int32At(w + 4), static_cast<std::int32_t>(11 + ch))
        << "the counter: the next capture takes 12 + ch";
    EXPECT_EQ(int32At(w + 8), 6);
    EXPECT_EQ(int32At(w + 20), 30);
    EXPECT_EQ(images[ch].dirOut, "/img" + std::to_string(ch));
    EXPECT_EQ(images[ch].prefix, "shot");
    EXPECT_EQ(images[ch].titleBase, "ib" + std::to_string(ch));
  }
}

// Channel 1 recorded into one raw YUV file, of the clip's own layout and
// of layout 94: a frame's size per frame shown, each frame the clip's
// frame (black and white luma stripes by the frame number, neutral
// chroma; black and white are the range's ends in every standard).
TEST_F(SaveOptsDocTest, OneRawYuvFileHoldsEveryFrame) {
  // Six frames, written once per layout in the loop.
  constexpr int kFrames = 6;
  ASSERT_TRUE(Open(0, Clip("c0.yuv", kFrames)));
  for (const std::int32_t layout : {kYuvFormat, 94}) {
    SCOPED_TRACE(layout);
    const std::string name = "all" + std::to_string(layout);
    std::string shown;
    AcceptPage<OptsSaveStream::CZarnOptsSaveStream>(
        OPTCAT_SAVE_STREAM, OptsPage::PAGE_SAVE_STREAM, [&](OptsSaveStream::CZarnOptsSaveStream& page) {
          TSaveStreamChannel& r = page.Block().channels[0];
          r.folder = (dir / "one").string();
          r.prefix = name;
          r.titleBase.clear();
          // With no title base and no suffix, the single file's name is just the prefix plus
          // ".yuv", as the next check requires.
          r.addSuffix = 0;
          r.singleFile = 1;
          const auto& codes = page.Codes(0);
          const auto at = std::find(codes.begin(), codes.end(), layout);
          ASSERT_NE(at, codes.end());
          page.m_pFormat->setCurrentIndex(static_cast<int>(at - codes.begin()));
          page.ApplyFormat(layout, 0);
          page.m_pEnable->setChecked(true);
          page.m_pRecordingOn->setChecked(true);
          shown = page.m_pTarget->text().toStdString();
        });
    EXPECT_EQ(shown, (dir / "one" / (name + ".yuv")).string());
    doc.ch_nDecoderVideoOutPeriod = 5;
    PlayToTheEnd();
    EXPECT_TRUE(sink.Texts().empty());
    TYuvLayout parts;
    // The layout must decompose, or the frame size below would be meaningless.
    ASSERT_TRUE(DecomposeYuvFileFormat(layout, parts));
    const std::size_t lumaBytes = static_cast<std::size_t>(kWidth * kHeight);
    // Frame size is luma bytes times the layout's bits per pixel over 8. For example, 16 bits per
    // pixel gives twice the luma bytes.
    const std::size_t frameBytes = lumaBytes * static_cast<std::size_t>(GetYuvBitsPerPixel(layout)) / 8;
    std::ifstream in(shown, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), kFrames * frameBytes);
    // The range's black and white (the first frame's first stripe is
    // black, the second frame's white).
    const int black = file[0];
    const int white = file[frameBytes];
    EXPECT_TRUE((black == 16 && white == 235) || (black == 0 && white == 255)) << black << " " << white;
    for (int k = 0; k < kFrames; ++k) {
      SCOPED_TRACE(k);
      const std::uint8_t* frame = file.data() + static_cast<std::size_t>(k) * frameBytes;
      int worst = 0;
      for (std::size_t i = 0; i < frameBytes; ++i) {
        const int x = static_cast<int>(i % kWidth);
        // The first lumaBytes bytes are compared with luma stripes and the rest with neutral 128.
        // The stripe is x / 8 and its bit is taken from k. For example, k = 5 and x = 17 give
        // stripe 2, and (5 >> 2) & 1 = 1 means white.
        const int want = i < lumaBytes ? ((k >> (x / 8)) & 1 ? white : black) : 128;
        worst = std::max(worst, std::abs(frame[i] - want));
      }
      // A deviation of up to 2 levels is allowed anywhere in the frame.
      EXPECT_LE(worst, 2);
    }
  }
}

// ---------------------------------------------------------------------------
// The sampling sheet between the "Save stream" page and the document: a
// sample-number interval on channel 1 (a raw YUV clip, step fixed at 1)
// and a time interval on channel 2 (Windows Media video from a webcam's
// source record) reach the recorders, the settings block when the
// document closes, a new start through the settings file, and the sheets
// opened again.

namespace {

// A new start: the block the document closed with, marked as saved, goes
// into the settings file and is read back into the next application's
// settings as its start reads them.
void StartAgainFrom(const std::vector<std::uint8_t>& closed, const QString& ini,
                    open_test::TSettingsApplication& next) {
  // The closed block is decoded and marked as saved. It is written under the "ProgCfg" value and
  // flushed, then read back through a second store into the next application's configuration. Its
  // marker sets settingsRead.
  shell::TProgCfg cfg;
  ASSERT_TRUE(shell::DecodeProgCfg(closed.data(), closed.size(), cfg));
  cfg.savedMarker = 1;
  {
    const std::vector<std::uint8_t> bytes = shell::EncodeProgCfg(cfg);
    // The writing store lives in this inner scope, so it is gone before a second store reads the
    // same file.
    platform::qt::CRegistryAccess store(ini);
    ASSERT_TRUE(store.WriteBinaryValue(kProgCfgKey, "ProgCfg", bytes.data(), bytes.size()));
    ASSERT_TRUE(store.Flush());
  }
  platform::qt::CRegistryAccess store(ini);
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(store.ReadBinaryValue(kProgCfgKey, "ProgCfg", read));
  ASSERT_TRUE(shell::DecodeProgCfg(read.data(), read.size(), next.cfg));
  // A block without the saved marker would leave settingsRead false.
  next.settingsRead = next.cfg.savedMarker != 0;
}

// Builds a document window inside an application object per phase. The sampling and save-stream
// sheets are driven through their page hooks instead of modal dialogs.
class SamplingThroughTheDocument : public tovrin_test::TRecordedMessagesTest {
 protected:
  using CSamplingPage = OptsSaveStreamSampling::COptsSaveStreamSampling;

  // Channel 1 holds a clip, channel 2 a webcam's source record.
  void Prepare(ZarnDoc::CZarnDoc& doc) {
    // The raw clip is read with the clip's format and size, since a raw YUV file has no header.
    doc.Settings().m_YuvOpen.nFormat = kYuvFormat;
    doc.Settings().m_YuvOpen.nWidth = kWidth;
    doc.Settings().m_YuvOpen.nHeight = kHeight;
    const fs::path clip = dir / "c0.yuv";
    // The clip is written once and reused when Prepare runs again for the new start.
    if (!fs::exists(clip)) clip_test::WriteClip(clip, 3);
    ASSERT_TRUE(doc.OpenSource(clip.string(), 0));
    // Channel 2 is marked open as a system device of category 4 without opening any device; no
    // reader is started for it.
    TMediaSource& cam = doc.m_Source[1];
    cam.bOpen = TRUE_;
    cam.eStreamType = ST_SYSTEM_DEVICE;
    cam.nDeviceCategory = 4;
  }

  // The "Save stream" sheet over the controller pane; `edit` works on its
  // page, which is accepted or not.
  void OnSaveStreamPage(ZarnDoc::CZarnDoc& doc, bool accept,
                        const std::function<void(OptsSaveStream::CZarnOptsSaveStream&)>& edit) {
    ZarnOptions::CZarnOptions sheet(QStringLiteral("Options"), doc.ControllerView(), OPTCAT_SAVE_STREAM);
    sheet.OnInitDialog();
    auto* page = static_cast<OptsSaveStream::CZarnOptsSaveStream*>(sheet.Page(OptsPage::PAGE_SAVE_STREAM));
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->ReadFailed());
    edit(*page);
    // Accepting writes the page back; reject drops its changes, which the reopen checks use to
    // leave the document as it is.
    if (accept)
      sheet.AcceptSheet();
    else
      sheet.reject();
  }

  // The sampling sheet of the page's shown channel through its button;
  // `edit` works on the sampling page, which is then accepted.
  static void OnSamplingPage(OptsSaveStream::CZarnOptsSaveStream& page, int channel,
                             const std::function<void(CSamplingPage&)>& edit) {
    // Selects the channel, then replaces the page's sampling-sheet hook. The button click builds,
    // edits and accepts the sampling sheet here, synchronously, and `ran` proves the hook was
    // reached.
    page.m_pChannels->Select(channel);
    bool ran = false;
    page.m_RunSamplingSheet = [&] {
      ran = true;
      ZarnOptions::CZarnOptions sheet(ZarnOptions::RunOptionsSheetCaption(OPTCAT_SAMPLING), &page,
                                      OPTCAT_SAMPLING);
      sheet.OnInitDialog();
      auto* sampling = static_cast<CSamplingPage*>(sheet.Page(OptsPage::PAGE_SAMPLING));
      EXPECT_NE(sampling, nullptr);
      if (!sampling) return false;
      // The sampling sheet opens on the channel the save-stream page shows.
      EXPECT_EQ(sampling->CurrentChannel(), channel);
      edit(*sampling);
      sheet.AcceptSheet();
      return true;
    };
    page.m_pSamplingSettings->click();
    EXPECT_TRUE(ran);
  }

  // Picks the method by item data. setCurrentIndex does not emit Qt's activated signal, so it is
  // emitted by hand to run the page's handler as a user's choice would.
  static void Choose(CSamplingPage& page, int method) {
    const int at = page.m_pMethod->findData(method);
    ASSERT_GE(at, 0) << method;
    page.m_pMethod->setCurrentIndex(at);
    emit page.m_pMethod->activated(at);
  }

  // The edits, what the recorders and the reopened sheets show.
  static void Edit(OptsSaveStream::CZarnOptsSaveStream& page) {
    // Both bounds exceed 2^32 (4294967296), so the sample interval must survive as 64-bit values
    // through the recorder, the block and the new start.
    OnSamplingPage(page, 0, [](CSamplingPage& s) {
      Choose(s, 3);
      s.m_pBegin->setText("6000000000");
      s.m_pEnd->setText("6000000020");
    });
    // After the sampling sheet is accepted, the page's sampling label names the chosen method with
    // a leading space.
    EXPECT_EQ(page.m_pSampling->text().toStdString(), " Sample number interval");
    page.m_pChannels->Select(1);
    const auto& codes = page.Codes(1);
    // Format 10 must be in channel 2's list before the time interval is set for it.
    const auto at = std::find(codes.begin(), codes.end(), 10);
    ASSERT_NE(at, codes.end()) << "a webcam offers WMV";
    page.m_pFormat->setCurrentIndex(static_cast<int>(at - codes.begin()));
    page.ApplyFormat(10, 1);
    OnSamplingPage(page, 1, [](CSamplingPage& s) {
      Choose(s, 2);
      // Time interval: step 0.21 s from 0.41 s to 1.19 s.
      s.m_pInterval->setText("0.21");
      s.m_pBegin->setText("0.41");
      s.m_pEnd->setText("1.19");
    });
    EXPECT_EQ(page.m_pSampling->text().toStdString(), " Time interval");
  }
  static void ExpectRecorders(ZarnDoc::CZarnDoc& doc) {
    const auto& a = doc.Recording().Recorder(0).m_Sampling;
    EXPECT_EQ(a.nMode, 3);
    EXPECT_EQ(a.nStartFrame, 6'000'000'000LL);
    EXPECT_EQ(a.nEndFrame, 6'000'000'020LL);
    // No step was typed for channel 1, and the recorder holds step 1.
    EXPECT_EQ(a.nStepFrame, 1) << "the step is fixed off Windows Media video";
    const auto& b = doc.Recording().Recorder(1).m_Sampling;
    EXPECT_EQ(b.nMode, 2);
    EXPECT_EQ(b.dStartTime, 0.41);
    EXPECT_EQ(b.dEndTime, 1.19);
    EXPECT_EQ(b.dStepTime, 0.21);
  }
  void ExpectSheetsShowTheEdits(ZarnDoc::CZarnDoc& doc) {
    // Reopens with cancel. The sampling sheets are still opened and accepted inside, but the
    // cancelled page writes nothing back.
    OnSaveStreamPage(doc, false, [](OptsSaveStream::CZarnOptsSaveStream& page) {
      OnSamplingPage(page, 0, [](CSamplingPage& s) {
        EXPECT_EQ(s.m_pMethod->currentData().toInt(), 3);
        EXPECT_EQ(s.m_pBegin->text().toStdString(), "6000000000");
        EXPECT_EQ(s.m_pEnd->text().toStdString(), "6000000020");
        // The fixed step shows as "1" on channel 1.
        EXPECT_EQ(s.m_pInterval->text().toStdString(), "1");
      });
      OnSamplingPage(page, 1, [](CSamplingPage& s) {
        EXPECT_EQ(s.m_pMethod->currentData().toInt(), 2);
        // Times show six significant digits with trailing zeros kept: 0.21 shows as "0.210000" and
        // 1.19 as "1.19000".
        EXPECT_EQ(s.m_pInterval->text().toStdString(), "0.210000");
        EXPECT_EQ(s.m_pBegin->text().toStdString(), "0.410000");
        EXPECT_EQ(s.m_pEnd->text().toStdString(), "1.19000");
      });
    });
  }
};

// Reads 8 bytes at `at` in host byte order, with memcpy so the offset needs no alignment.
std::int64_t Le64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::int64_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// Same as Le64, for a double.
double LeF64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  double v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

TEST_F(SamplingThroughTheDocument, ReachesRecordersSettingsBlockAndANewStart) {
  std::vector<std::uint8_t> closed;
  {
    open_test::TSettingsApplication app;
    doc_test::TDocumentWindow w;
    ZarnDoc::CZarnDoc& doc = w.Doc();
    Prepare(doc);
    OnSaveStreamPage(doc, true, Edit);
    ExpectRecorders(doc);
    ExpectSheetsShowTheEdits(doc);
    doc.OnCloseDocument();
    closed = shell::EncodeProgCfg(app.cfg);
  }
  // The encoded block has the configuration's fixed size, so the offsets below fall inside it.
  ASSERT_EQ(closed.size(), shell::kProgCfgSize);
  // The recorder records at 336 + 288 per channel: method, times, samples.
  const std::size_t r0 = 336, r1 = 336 + 288;
  std::int32_t method0 = 0, method1 = 0;
  // Method at +16 in each recorder record; channel 1 reads 3 and channel 2 reads 2.
  std::memcpy(&method0, closed.data() + r0 + 16, 4);
  std::memcpy(&method1, closed.data() + r1 + 16, 4);
  EXPECT_EQ(method0, 3);
  // Sample start, end and step at +48, +56 and +64, each as 64 bits.
  EXPECT_EQ(Le64(closed, r0 + 48), 6'000'000'000LL);
  EXPECT_EQ(Le64(closed, r0 + 56), 6'000'000'020LL);
  EXPECT_EQ(Le64(closed, r0 + 64), 1);
  EXPECT_EQ(method1, 2);
  // Time start, end and step at +24, +32 and +40, each as a double.
  EXPECT_EQ(LeF64(closed, r1 + 24), 0.41);
  EXPECT_EQ(LeF64(closed, r1 + 32), 1.19);
  EXPECT_EQ(LeF64(closed, r1 + 40), 0.21);

  // A new start reads the block from the settings file.
  open_test::TSettingsApplication next;
  ASSERT_NO_FATAL_FAILURE(StartAgainFrom(closed, QString::fromStdString(Path("Tovrin.ini")), next));
  doc_test::TDocumentWindow w;
  // Recorders are checked before Prepare, so their values come from the read block alone. The
  // sheets are checked after Prepare, with sources present again.
  ExpectRecorders(w.Doc());
  Prepare(w.Doc());
  ExpectSheetsShowTheEdits(w.Doc());
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

// ---------------------------------------------------------------------------
// The AVI and Windows Media sheets between the "Save stream" page and the
// document: on two webcam channels (the formats are offered to capture
// devices only), AVI type 2 on channel 1 and a Windows Media profile with
// both flags on channel 2, chosen through "Options...", reach the
// recorders' settings images and the capture work mode, the settings block
// when the document closes, a new start through the settings file, and the
// sheets opened again.

namespace {

// Same two-run shape as the sampling test, for the AVI and Windows Media sheets reached through a
// format's Options button.
class ContainerSheetsThroughTheDocument : public tovrin_test::TRecordedMessagesTest {
 protected:
  using CSaveStreamPage = OptsSaveStream::CZarnOptsSaveStream;

  // Marks channels 1 and 2 as open system devices of category 4 without opening a device.
  static void MakeWebcams(ZarnDoc::CZarnDoc& doc) {
    for (int ch = 0; ch < 2; ++ch) {
      TMediaSource& cam = doc.m_Source[ch];
      cam.bOpen = TRUE_;
      cam.eStreamType = ST_SYSTEM_DEVICE;
      cam.nDeviceCategory = 4;
    }
  }

  // The "Save stream" sheet over the controller pane; `edit` works on its
  // page, which is accepted or not.
  static void OnPage(ZarnDoc::CZarnDoc& doc, bool accept, const std::function<void(CSaveStreamPage&)>& edit) {
    // As in the sampling fixture: the sheet is accepted, or rejected to drop the page's changes.
    ZarnOptions::CZarnOptions sheet(QStringLiteral("Options"), doc.ControllerView(), OPTCAT_SAVE_STREAM);
    sheet.OnInitDialog();
    auto* page = static_cast<CSaveStreamPage*>(sheet.Page(OptsPage::PAGE_SAVE_STREAM));
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->ReadFailed());
    edit(*page);
    if (accept)
      sheet.AcceptSheet();
    else
      sheet.reject();
  }

  // Chooses `format` in the channel's list (when `choose`) and opens its
  // options sheet through "Options..."; `edit` works on the sheet's page of
  // `kind`, then the sheet is accepted.
  template <class TSub>
  static void OnFormatSheet(CSaveStreamPage& page, int channel, std::int32_t format, bool choose,
                            std::int32_t wantedCategory, OptsPage::TOptsPageKind kind,
                            const std::function<void(TSub&)>& edit) {
    // The hook stands in for the format sheet that OnFormatOptions opens. It checks the category
    // asked for, builds the sheet, and skips the edit if the page is missing or failed to
    // initialise. `choose` is false when the saved format should already be selected.
    page.m_pChannels->Select(channel);
    if (choose) {
      const auto& codes = page.Codes(channel);
      const auto at = std::find(codes.begin(), codes.end(), format);
      ASSERT_NE(at, codes.end()) << "a webcam offers " << format;
      page.m_pFormat->setCurrentIndex(static_cast<int>(at - codes.begin()));
      page.ApplyFormat(format, channel);
    }
    bool ran = false;
    page.m_RunFormatSheet = [&](std::int32_t category) {
      ran = true;
      EXPECT_EQ(category, wantedCategory);
      ZarnOptions::CZarnOptions sheet(QStringLiteral("Options"), &page, category);
      sheet.OnInitDialog();
      auto* sub = static_cast<TSub*>(sheet.Page(kind));
      EXPECT_NE(sub, nullptr);
      if (!sub || !sub->InitResult()) return false;
      edit(*sub);
      sheet.AcceptSheet();
      return true;
    };
    page.OnFormatOptions();
    EXPECT_TRUE(ran);
  }

  // The third video-and-audio profile: not the one a null id opens on.
  static const DShowMgr::TWmProfile& Chosen() {
    std::vector<const DShowMgr::TWmProfile*> both;
    for (const auto& p : DShowMgr::WmProfileTable())
      if (p.bVideo && p.bAudio) both.push_back(&p);
    EXPECT_GE(both.size(), 3u);
    return *both.at(2);
  }

  static void Edit(CSaveStreamPage& page) {
    // Channel 1 takes format 9; the AVI sheet opens on type 1 and is switched to type 2.
    OnFormatSheet<OptsAvi::COptsAvi>(page, 0, 9, true, OPTCAT_AVI, OptsPage::PAGE_AVI,
                                     [](OptsAvi::COptsAvi& avi) {
                                       EXPECT_TRUE(avi.Type1Button()->isChecked());
                                       avi.Type2Button()->click();
                                     });
    OnFormatSheet<OptsWmf::COptsWmf>(page, 1, 10, true, OPTCAT_WMV, OptsPage::PAGE_WMF,
                                     [](OptsWmf::COptsWmf& wm) {
                                       // Profile position 2 is chosen and the activated signal
                                       // emitted by hand. The reopen check expects this position
                                       // to show Chosen()'s description.
                                       EXPECT_EQ(wm.Label(), "WMV");
                                       wm.ProfileList()->setCurrentIndex(2);
                                       emit wm.ProfileList()->activated(2);
                                       wm.NewProfileBox()->setChecked(true);
                                       wm.CustomSamplingBox()->setChecked(true);
                                     });
  }

  // The images the recorders hold, as the document hands them out.
  static void ExpectRecorders(ZarnDoc::CZarnDoc& doc) {
    // Reads the block directly rather than through Send, since this helper is static.
    TSaveStreamExchange block;
    block.header.op = OPTS_XCHG_READ;
    doc.OnOptsCategory(OPTTOPIC_SAVE_STREAM, reinterpret_cast<pq::LPARAM>(&block));
    ASSERT_NE(block.header.answered, 0);
    const TSaveStreamChannel& a = block.channels[0];
    EXPECT_EQ(a.format, 9);
    EXPECT_EQ(AviFileTypeOf(a.avi), 2);
    // AVI on channel 1 leads to work mode 6 and Windows Media on channel 2 to mode 10. The channel
    // readers' device settings carry the same modes.
    EXPECT_EQ(a.captureWorkMode, 6);
    const TSaveStreamChannel& w = block.channels[1];
    EXPECT_EQ(w.format, 10);
    // The profile id sits from byte 8 of the Windows Media image, matching block offset 240 − 232
    // = 8. The flags at 24 and 32 match 256 and 264.
    EXPECT_TRUE(std::equal(Chosen().id.begin(), Chosen().id.end(), w.windowsMedia.begin() + 8));
    EXPECT_EQ(w.windowsMedia[24], 1) << "custom sampling";
    EXPECT_EQ(w.windowsMedia[32], 1) << "new profile";
    EXPECT_EQ(w.captureWorkMode, 10);
    EXPECT_EQ(doc.ChannelReader(0).DeviceSettings().nCaptureWorkMode, 6);
    EXPECT_EQ(doc.ChannelReader(1).DeviceSettings().nCaptureWorkMode, 10);
  }

  static void ExpectSheetsShowTheEdits(ZarnDoc::CZarnDoc& doc) {
    OnPage(doc, false, [](CSaveStreamPage& page) {
      OnFormatSheet<OptsAvi::COptsAvi>(
          page, 0, 9, false, OPTCAT_AVI, OptsPage::PAGE_AVI,
          [](OptsAvi::COptsAvi& avi) { EXPECT_TRUE(avi.Type2Button()->isChecked()); });
      OnFormatSheet<OptsWmf::COptsWmf>(
          page, 1, 10, false, OPTCAT_WMV, OptsPage::PAGE_WMF, [](OptsWmf::COptsWmf& wm) {
            EXPECT_EQ(wm.ProfileList()->currentIndex(), 2);
            EXPECT_EQ(wm.Description()->text().toStdString(), Chosen().pDescription);
            EXPECT_TRUE(wm.NewProfileBox()->isChecked());
            EXPECT_TRUE(wm.CustomSamplingBox()->isChecked());
          });
    });
  }
};

}  // namespace

TEST_F(ContainerSheetsThroughTheDocument, ReachRecordersSettingsBlockAndANewStart) {
  std::vector<std::uint8_t> closed;
  {
    open_test::TSettingsApplication app;
    doc_test::TDocumentWindow w;
    ZarnDoc::CZarnDoc& doc = w.Doc();
    MakeWebcams(doc);
    // Cancel on the page drops what its sheets changed.
    OnPage(doc, false, Edit);
    EXPECT_EQ(doc.ChannelReader(0).DeviceSettings().nCaptureWorkMode, 1);
    OnPage(doc, true, Edit);
    ExpectRecorders(doc);
    ExpectSheetsShowTheEdits(doc);
    doc.OnCloseDocument();
    closed = shell::EncodeProgCfg(app.cfg);
  }
  ASSERT_EQ(closed.size(), shell::kProgCfgSize);
  // Per channel at 336 + 288: the AVI image at 216 (its type at 224), the
  // Windows Media image at 232 (profile at 240, flags at 256 and 264).
  const std::size_t r0 = 336, r1 = 336 + 288;
  std::int32_t type = 0;
  // AVI type at record offset 224, from the image at 216 plus its byte 8.
  std::memcpy(&type, closed.data() + r0 + 224, 4);
  EXPECT_EQ(type, 2);
  // Channel 2's profile id at record offset 240, and its two flags at 256 and 264.
  EXPECT_TRUE(std::equal(Chosen().id.begin(), Chosen().id.end(), closed.begin() + r1 + 240));
  EXPECT_EQ(closed[r1 + 256], 1);
  EXPECT_EQ(closed[r1 + 264], 1);

  // A new start reads the block from the settings file.
  open_test::TSettingsApplication next;
  ASSERT_NO_FATAL_FAILURE(StartAgainFrom(closed, QString::fromStdString(Path("Tovrin.ini")), next));
  doc_test::TDocumentWindow w;
  // The new document's readers take the work modes of the saved formats.
  EXPECT_EQ(w.Doc().ChannelReader(0).DeviceSettings().nCaptureWorkMode, 6);
  EXPECT_EQ(w.Doc().ChannelReader(1).DeviceSettings().nCaptureWorkMode, 10);
  MakeWebcams(w.Doc());
  ExpectRecorders(w.Doc());
  ExpectSheetsShowTheEdits(w.Doc());
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}
