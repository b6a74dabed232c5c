// The "Save stream" page, its path dialog and the "Capture image" page on a
// test owner: the format lists per source, what choosing a format does,
// the composed paths, the path dialog's entries, and the page as the owner
// of the format sheets and the sampling sheet.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "media/file_types.h"
#include "options/channel_radios.h"
#include "options/edit_numeric.h"
#include "options/opts_capture_image.h"
#include "options/opts_file_format.h"
#include "options/opts_jpeg.h"
#include "options/opts_sampling.h"
#include "options/opts_save_stream.h"
#include "options/opts_save_stream_path.h"
#include "options/zarn_options.h"
#include "tests/options/layout_check.h"
#include "tests/options/options_test_support.h"
#include "tests/options/save_stream_channel_diff.h"

using namespace ZarnTypes;
using OptsCaptureImage::CZarnOptsSaveImage;
using OptsSaveStream::CZarnOptsSaveStream;
using OptsSaveStreamPath::COptsSaveStreamPath;

namespace {

// A picture of a window into $TOVRIN_SHOT_DIR when it is set.
void Shoot(QWidget* w, const char* name) {
  // Nothing is written unless the variable is set, so an ordinary run leaves no files behind; when
  // it is set, a picture that cannot be saved fails the test instead of being skipped without
  // notice.
  if (const char* folder = std::getenv("TOVRIN_SHOT_DIR")) {
    EXPECT_TRUE(w->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name), "PNG"));
  }
}

}  // namespace

namespace {

// Both ends are included: Range(53, 94) gives the 42 codes 53, 54, ..., 94, and a first greater
// than last gives an empty vector.
std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Appends the parts in the order given and keeps duplicates, so the expected lists compare element
// by element with the order the page builds; Join({{1}, {15, 28}}) is {1, 15, 28}.
std::vector<std::int32_t> Join(std::vector<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// A source as an open leaves it: a raw YUV layout's frames in that layout,
// a device's as 24-bit RGB, every other source's as 32-bit RGB.
TMediaSource Source(std::int32_t streamType, std::int32_t category = 0, bool open = true) {
  // Only the open flag, the stream type, the device category and, for an open source, the frame
  // pixel format are set here; the lists under test read nothing else.
  TMediaSource s;
  s.bOpen = open ? TRUE_ : FALSE_;
  s.eStreamType = static_cast<TStreamType>(streamType);
  s.nDeviceCategory = category;
  // The pixel format is set only for an open source. Source(94) takes FileFormatToPixelFormat(94),
  // Source(ST_SYSTEM_DEVICE, 4) takes PF_RGB24 and Source(ST_PNG) takes PF_RGB32, which are the
  // pixel formats the webcam and PNG rows below pass by hand.
  if (open)
    s.eFramePixelFormat = IsYuvFileFormat(streamType)      ? FileFormatToPixelFormat(streamType)
                          : streamType == ST_SYSTEM_DEVICE ? PF_RGB24
                                                           : PF_RGB32;
  return s;
}

}  // namespace

// What a channel can record by its kind: an MNG file takes the channel's
// frames as they come, so only a channel whose frames are 24- or 32-bit RGB
// offers it (not raw YUV, not a palette bitmap, not a device's YUY2); every
// other format is written from the picture the pane shows.
TEST(SaveStreamLists, EachSourceOffersWhatItCanRecord) {
  // The picture formats every picture-giving source offers: thirteen listed codes plus 53 through
  // 94, 55 codes in all.
  const std::vector<std::int32_t> pictures =
      Join({{28, 30, 31, 32, 33, 34, 37, 38, 39, 41, 42, 43, 44}, Range(53, 94)});
  // MNG (15) goes ahead of the pictures, and only for channels whose frames are 24- or 32-bit RGB.
  const std::vector<std::int32_t> withMng = Join({{15}, pictures});
  // A video device puts 1, 9 and 10 in front. The work-mode test ties 9 to .avi and 10 to .wmv,
  // and the path-mismatch test shows 1 as "Null stream".
  const std::vector<std::int32_t> device = Join({{1, 9, 10}, withMng});
  // A webcam that gives YUY2 frames keeps the device's 1, 9 and 10 but loses MNG.
  const std::vector<std::int32_t> deviceYuy2 = Join({{1, 9, 10}, pictures});
  // A file source offers Null stream and MNG but not the device's AVI and WMV recording.
  const std::vector<std::int32_t> files = Join({{1}, withMng});
  const std::vector<std::int32_t> filesNoMng = Join({{1}, pictures});
  // The capture page's list for any picture source. It is not in ascending order, and EXPECT_EQ on
  // vectors makes that order part of what is checked.
  const std::vector<std::int32_t> bitmaps = {1, 33, 32, 31, 30, 29, 27};
  const std::int32_t rawYuv = 94;  // a YCbCr layout, and the frames' pixel format with it
  // Each row pairs a source with the list the "Save stream" page must offer for it and the list
  // the "Capture image" page must offer.
  struct Case {
    const char* name;
    std::int32_t t, c, pixels;
    std::vector<std::int32_t> stream, capture;
  };
  // Only some rows offer more than Null stream for recording: an audio input adds 9 and 20, and
  // picture-giving sources add their lists. A DVD device, a DVD file, an audio file and the
  // clipboard record nothing but Null stream. The capture list is {1} for every source that gives
  // no picture.
  const Case cases[] = {
      {"closed", ST_NULL_STREAM, 0, 0, {1}, {1}},
      {"audio input", ST_SYSTEM_DEVICE, 1, 0, {1, 9, 20}, {1}},
      {"webcam, RGB", ST_SYSTEM_DEVICE, 4, PF_RGB24, device, bitmaps},
      {"webcam, YUY2", ST_SYSTEM_DEVICE, 4, PF_YUY2, deviceYuy2, bitmaps},
      {"TV tuner", ST_SYSTEM_DEVICE, 5, PF_RGB32, device, bitmaps},
      {"DVD device", ST_SYSTEM_DEVICE, 6, PF_RGB32, {1}, bitmaps},
      {"DVD file", ST_VOB, 0, PF_RGB32, {1}, {1}},
      {"audio file", ST_WAV, 0, 0, {1}, {1}},
      {"PNG still", ST_PNG, 0, PF_RGB32, files, bitmaps},
      {"24-bit BMP still", ST_BMP_24BIT, 0, PF_RGB24, files, bitmaps},
      {"8-bit BMP still", ST_BMP_8BIT, 0, PF_DIB_8, filesNoMng, bitmaps},
      {"raw YUV", rawYuv, 0, FileFormatToPixelFormat(rawYuv), filesNoMng, bitmaps},
      {"video file", ST_AVI, 0, PF_RGB24, files, bitmaps},
      {"MNG", ST_MNG, 0, PF_RGB24, files, bitmaps},
      {"clipboard", ST_CLIPBOARD, 0, PF_RGB32, {1}, bitmaps},
  };
  // OfferedCaptureFormats takes no pixel format. So the RGB and YUY2 webcam rows expect the same
  // capture list, while their stream lists differ only by MNG.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OptsSaveStream::OfferedFormats(c.t, c.c, c.pixels), c.stream);
    EXPECT_EQ(OptsCaptureImage::OfferedCaptureFormats(c.t, c.c), c.capture);
  }
}

// Each row gives the folder, prefix, title base, extension, suffix flag, single-file flag, clip
// digits, next index and frame digits, and expects the exact string of the recording's first file.
TEST(SaveStreamPaths, ComposedAsTheFirstFileOfARecording) {
  struct Case {
    std::string folder, prefix, title, ext;
    bool suffix, single;
    std::int32_t clip, next, frame;
    std::string path;
  };
  // The first row traces as /clips + CLIP + empty title + "_" + 7 padded to three digits + .yuv =
  // /clips/CLIP_007.yuv. The second, in numbered files, adds "_" and frame 0 padded to four
  // digits. With the suffix off and an empty name, only folder and extension remain.
  const Case cases[] = {
      {"/clips", "CLIP", "", ".yuv", true, true, 3, 7, 4, "/clips/CLIP_007.yuv"},
      {"/clips", "CLIP", "", ".yuv", true, false, 3, 7, 4, "/clips/CLIP_007_0000.yuv"},
      {"/out", "", "", ".bmp", false, false, 3, 7, 4, "/out/.bmp"},
      // no leading "_" before the index of an empty name
      {"/out", "", "", ".bmp", true, true, 2, 5, 1, "/out/05.bmp"},
      {"/out", "", "", ".bmp", true, false, 2, 5, 1, "/out/05_0.bmp"},
      // no index at all with the suffix off, whatever the digits
      {"/out", "a", "b", ".png", false, false, 9, 5, 9, "/out/ab.png"},
  };
  // The trace names the row by its expected path, so a failing row is easy to find.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TSaveStreamChannel r;
    // Comma expressions set several fields on one line; addSuffix and singleFile take the bools as
    // 1 or 0.
    r.folder = c.folder, r.prefix = c.prefix, r.titleBase = c.title, r.extension = c.ext;
    r.addSuffix = c.suffix, r.singleFile = c.single, r.clipDigits = c.clip, r.nextClipIndex = c.next;
    r.frameDigits = c.frame;
    EXPECT_EQ(OptsSaveStreamPath::ComposeRecordingPath(r), c.path);
  }
}

// ---------------------------------------------------------------------------

class SaveStreamPage : public tovrin_test::TPageSheetTest<TSaveStreamExchange, CZarnOptsSaveStream> {
 protected:
  // The page is reached through the category message and the save-stream category, and the fixture
  // looks it up as PAGE_SAVE_STREAM.
  SaveStreamPage()
      : TPageSheetTest(platform::qt::WM_APP_OPTS_CATEGORY, OPTCAT_SAVE_STREAM, OptsPage::PAGE_SAVE_STREAM) {}
  // The owner hands out a pointer to this member, so it must outlive every sheet the test opens;
  // the page shows it as "Media document: doc.yuv".
  std::string name = "doc.yuv";
  // Channel 0 is a raw YCbCr source (94), channels 1 and 3 are PNG stills and channel 2 is an AVI
  // file, all open. The owner hands out pointers to these entries, so a test may replace one
  // before Open() and the page reads the new source.
  TMediaSource sources[4] = {Source(94), Source(ST_PNG), Source(ST_AVI), Source(ST_PNG)};
  // Channel 0 records format 60 into one .yuv file; channels 1 to 3 record format 33 into numbered
  // .bmp files. Each channel gets its own jpegQuality, tiff byte and next index, so later checks
  // can tell whether a write touched a channel it should have left alone.
  void SetUp() override {
    owner.values.identifier = &name;
    for (int ch = 0; ch < 4; ++ch) {
      owner.values.sources[ch] = &sources[ch];
      TSaveStreamChannel& r = owner.values.channels[ch];
      r.format = ch == 0 ? 60 : 33;
      r.singleFile = ch == 0;
      r.folder = "/rec" + std::to_string(ch);
      r.prefix = "P" + std::to_string(ch);
      r.titleBase = "T";
      r.extension = ch == 0 ? ".yuv" : ".bmp";
      r.clipDigits = 3;
      r.frameDigits = 5;
      r.addSuffix = 1;
      r.nextClipIndex = 10 + ch;
      r.samplingMethod = 1;
      r.jpegQuality = 40 + ch;
      // singlePath is composed from the fields just set, so it matches what the page composes. For
      // channel 0 it is /rec0/P0T_010.yuv, the target ReadsShowsAndWritesEveryChannel expects to
      // see.
      r.singlePath = OptsSaveStreamPath::ComposeRecordingPath(r);
      // These bytes are not shown by the page; every write must carry them back as they were read.
      r.tiff[5] = static_cast<std::uint8_t>(ch + 1);
      r.reserved120[1] = 77;
    }
    owner.values.recordingOn = 1;
  }
  // Chooses a format in the shown channel's list as the user does.
  void Choose(CZarnOptsSaveStream* page, std::int32_t format) {
    const auto& codes = page->Codes(page->CurrentChannel());
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == format) {
        // Setting the index alone does not apply a format, as
        // ExtensionAndPathChangeOnlyWhenTheListCloses shows; emitting activated runs what a user's
        // choice runs.
        page->m_pFormat->setCurrentIndex(static_cast<int>(i));
        page->m_pFormat->activated(static_cast<int>(i));
        return;
      }
    // Reached only when the code is not in the list. A test that asks for a format the source
    // cannot give then fails here instead of going on with the old format.
    FAIL() << "format " << format << " not offered";
  }
};

TEST_F(SaveStreamPage, ReadsShowsAndWritesEveryChannel) {
  CZarnOptsSaveStream* page = Open();
  ASSERT_NE(page, nullptr);
  // The read goes out once, with the save-stream topic as its parameter.
  EXPECT_EQ(owner.wParams, std::vector<platform::qt::WPARAM>{OPTTOPIC_SAVE_STREAM});
  EXPECT_TRUE(page->m_pRecordingOn->isChecked());
  // Channel 0 is shown first. Its single-file target is /rec0 + P0 + T + "_" + 10 in three digits
  // + .yuv.
  EXPECT_EQ(page->m_pTarget->text().toStdString(), "/rec0/P0T_010.yuv");
  EXPECT_EQ(page->SelectedFormat(), 60);
  EXPECT_EQ(page->m_pDocument->text().toStdString(), "Media document: doc.yuv");
  // Only channel 0's enable box and the global recording switch change. The loop below checks that
  // channels 1 to 3 come back with the fields they were read with.
  page->m_pEnable->setChecked(true);
  page->m_pRecordingOn->setChecked(false);
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  const TSaveStreamExchange& w = owner.written[0];
  EXPECT_EQ(w.recordingOn, 0);
  EXPECT_EQ(w.channels[0].enabled, 1);
  for (int ch = 1; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(w.channels[ch].jpegQuality, 40 + ch);
    EXPECT_EQ(w.channels[ch].tiff[5], ch + 1);
    EXPECT_EQ(w.channels[ch].reserved120[1], 77);
    EXPECT_EQ(w.channels[ch].nextClipIndex, 10 + ch);
  }
}

TEST_F(SaveStreamPage, SwitchingChannelsKeepsEditsAndCancelSendsNothing) {
  CZarnOptsSaveStream* page = Open();
  page->m_pEnable->setChecked(true);
  // 94 is on channel 0's list because its source is raw YCbCr, not a device. The choice must
  // survive leaving the channel and coming back.
  Choose(page, 94);
  page->m_pChannels->Select(2);
  EXPECT_EQ(page->SelectedFormat(), 33);
  page->m_pChannels->Select(0);
  EXPECT_TRUE(page->m_pEnable->isChecked());
  EXPECT_EQ(page->SelectedFormat(), 94);
  // Cancel ends the sheet after the read only, so the edits held for channel 0 never reach the
  // owner.
  sheet->reject();
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
  EXPECT_TRUE(owner.written.empty());
}

TEST_F(SaveStreamPage, AFormatTheSourceCannotGiveComesBackAsNullStream) {
  // The stored format 60 and the enabled flag belong to a source that is about to be closed, so
  // the page cannot keep either.
  owner.values.channels[2].format = 60;
  // A closed null source offers only Null stream (1).
  sources[2] = Source(ST_NULL_STREAM, 0, false);
  owner.values.channels[2].enabled = 1;
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(2);
  EXPECT_EQ(page->Codes(2), std::vector<std::int32_t>{1});
  EXPECT_EQ(page->m_pFormat->currentText().toStdString(), "Null stream");
  EXPECT_FALSE(page->m_pEnable->isChecked());
  EXPECT_FALSE(page->m_pEnable->isEnabled());
  // OK writes what the page put in place of the stored values: format 1 and enabled 0.
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].channels[2].format, 1);
  EXPECT_EQ(owner.written[0].channels[2].enabled, 0);
}

TEST_F(SaveStreamPage, ChoosingAFormatSetsFileModeExtensionPipAndWorkMode) {
  // A capture device on channel 0 puts the device formats 9, 10 and 15 on the list.
  sources[0] = Source(ST_SYSTEM_DEVICE, 4);
  CZarnOptsSaveStream* page = Open();
  struct Case {
    std::int32_t format;
    std::uint8_t singleBefore, singleAfter;
    const char* ext;
    bool pipEnabled;
    std::int32_t aviType, workMode;
  };
  // Each row sets singleFile and avi[8] before choosing a format. The picture formats 38 and 43
  // clear single-file mode, the one-file formats 9, 10 and 15 set it, and 60 keeps whatever was
  // there. For AVI the work mode follows avi[8]: 2 gives 6, while 0, 1 and 3 give 2. WMV gives 10,
  // and every other row gives 1.
  const Case cases[] = {
      {38, 1, 0, ".jpg", true, 0, 1},  {9, 0, 1, ".avi", false, 1, 2}, {9, 0, 1, ".avi", false, 2, 6},
      {9, 0, 1, ".avi", false, 0, 2},  {9, 0, 1, ".avi", false, 3, 2}, {10, 0, 1, ".wmv", false, 0, 10},
      {15, 0, 1, ".mng", false, 0, 1}, {43, 1, 0, ".png", true, 0, 1}, {60, 1, 1, ".yuv", true, 0, 1},
      {60, 0, 0, ".yuv", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // r refers into the page's own block, so what Choose does to the channel is visible here
    // before any write.
    TSaveStreamChannel& r = page->Block().channels[0];
    r.singleFile = c.singleBefore;
    r.avi[8] = static_cast<std::uint8_t>(c.aviType);
    // PiP is checked again before each choice, so a one-file format can be seen clearing it as
    // well as disabling it.
    page->m_pPip->setChecked(true);
    Choose(page, c.format);
    EXPECT_EQ(r.singleFile, c.singleAfter);
    EXPECT_EQ(r.extension, c.ext);
    EXPECT_EQ(page->m_pPip->isEnabled(), c.pipEnabled);
    EXPECT_EQ(page->m_pPipPort->isEnabled(), c.pipEnabled);
    if (!c.pipEnabled) {
      EXPECT_FALSE(page->m_pPip->isChecked());
    }
    // The shown target must follow the new extension at once, and for a single-file format it is
    // also stored as singlePath.
    EXPECT_EQ(page->m_pTarget->text().toStdString(), page->TargetPath());
    if (r.singleFile) {
      EXPECT_EQ(r.singlePath, page->TargetPath());
    }
    // The work mode is derived only when the channel is stored, not when a format is chosen, so
    // the expectation is checked after StoreChannel.
    page->StoreChannel(0);
    EXPECT_EQ(r.captureWorkMode, c.workMode);
  }
  // WMA from an audio input.
  sources[1] = Source(ST_SYSTEM_DEVICE, 1);
  page->m_pChannels->Select(1);
  Choose(page, 20);
  page->StoreChannel(1);
  EXPECT_EQ(page->Block().channels[1].captureWorkMode, 11);
  EXPECT_EQ(page->Block().channels[1].singleFile, 1);
}

TEST_F(SaveStreamPage, ExtensionAndPathChangeOnlyWhenTheListCloses) {
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(1);
  const std::string before = page->m_pTarget->text().toStdString();
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex. So the index
  // moves while the extension and the target stay as they were.
  page->m_pFormat->setCurrentIndex(page->m_pFormat->findText("PNG - Portable Network Graphics (.png)"));
  // A change the program makes is no close-up: nothing follows it.
  EXPECT_EQ(page->Block().channels[1].extension, ".bmp");
  EXPECT_EQ(page->m_pTarget->text().toStdString(), before);
}

TEST_F(SaveStreamPage, AnEnabledChannelWithoutTargetIsDisabledWithItsMessage) {
  struct Case {
    std::uint8_t single;
    const char* text;
  };
  // The message names the empty part by file mode: the output file in single-file mode, the output
  // directory for numbered files. "channel 1" is the channel at index 0.
  const Case cases[] = {
      {1,
       "Save sequence, channel 1 \n Name of output file for saving images is empty \n Saving disabled \n "
       "see: "
       "<Options>"},
      {0,
       "Save sequence, channel 1 \n Name of output directory for saving images is empty \n Saving disabled "
       "\n "
       "see: <Options>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.single);
    sink.Clear();
    CZarnOptsSaveStream* page = Open();
    // The target is cleared in the page's block after the read. The check therefore runs when the
    // channel is stored on leaving it, not when it is read.
    TSaveStreamChannel& r = page->Block().channels[0];
    r.singleFile = c.single;
    r.singlePath.clear();
    r.folder.clear();
    // Checking enable and then moving to channel 2 stores channel 0. The store finds no target,
    // turns enabled back off and reports exactly one message.
    page->m_pEnable->setChecked(true);
    page->m_pChannels->Select(2);
    EXPECT_EQ(r.enabled, 0);
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{c.text});
  }
}

TEST_F(SaveStreamPage, TimeIntervalSamplingFallsBackToAllSamplesOffWmv) {
  sources[0] = Source(ST_SYSTEM_DEVICE, 4);
  // Method 2 shows as " Time interval" and method 1 as " All samples", both with a leading space.
  owner.values.channels[0].samplingMethod = 2;
  owner.values.channels[0].format = 10;
  CZarnOptsSaveStream* page = Open();
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " Time interval");
  // Choosing 33 moves away from WMV. The time interval falls back to all samples both in the label
  // and in the block's samplingMethod.
  Choose(page, 33);
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " All samples");
  EXPECT_EQ(page->Block().channels[0].samplingMethod, 1);
}

TEST_F(SaveStreamPage, SilentOwnerAndReadOnlySheet) {
  ExpectSilentOwnerReported("Configuration data for \"Save Stream\" operation are not available",
                            "Configuration data for Save Stream operation cannot be set");
  // Enabled for its radios (ALockedOwnersPageCanBeLookedAtButNotChanged).
  ExpectReadOnlySendsNothing(true);
}

// While the document plays it takes no write: its read says so, and the
// sheet opens read-only. Every channel can be looked at, nothing changed,
// and nothing is sent or reported on Close, not even for a channel whose
// stored target is missing.
TEST_F(SaveStreamPage, ALockedOwnersPageCanBeLookedAtButNotChanged) {
  // locked makes the owner's read report the document as playing. Channel 1 is enabled with no
  // folder, which in an editable sheet would be reported when the channel is stored.
  owner.values.locked = 1;
  owner.values.channels[1].enabled = 1;
  owner.values.channels[1].folder.clear();
  CZarnOptsSaveStream* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->ReadOnly());
  tovrin_test::ExpectReadOnlySheet(*sheet);
  EXPECT_TRUE(page->isEnabled());
  // Channel 1 comes first, so leaving it would report its missing folder if the sheet were
  // editable. Ending on 0 checks the return to the first channel too.
  for (int ch : {1, 2, 3, 0}) {
    SCOPED_TRACE(ch);
    // ASSERT, because a disabled radio ignores click() and the rest of the pass would check the
    // wrong channel.
    ASSERT_TRUE(page->m_pChannels->Radio(ch)->isEnabled());
    page->m_pChannels->Radio(ch)->click();
    EXPECT_EQ(page->CurrentChannel(), ch);
    EXPECT_EQ(page->SelectedFormat(), ch == 0 ? 60 : 33);
    for (QWidget* w : std::initializer_list<QWidget*>{page->m_pEnable, page->m_pRecordingOn, page->m_pFormat,
                                                      page->m_pTargetSettings, page->m_pPip, page->m_pPipPort,
                                                      page->m_pPipPrimary})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // What can be looked at stays: the sampling and a format's options
    // (their sheets open read-only).
    EXPECT_TRUE(page->m_pSamplingSettings->isEnabled());
    EXPECT_EQ(page->m_pFormatOptions->isEnabled(), ch == 0);  // a YCbCr layout's page
  }
  EXPECT_TRUE(sink.Texts().empty());
  // On a read-only sheet AcceptSheet acts as Close: only the read reaches the owner, and no
  // message is raised.
  sheet->AcceptSheet();
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
  EXPECT_TRUE(sink.Texts().empty());
}

// The document started playing while the sheet was open: the write is
// refused, and the user hears that nothing was stored and why.
TEST_F(SaveStreamPage, AWriteRefusedAsLockedIsToldWithTheReason) {
  CZarnOptsSaveStream* page = Open();
  // The sheet must start editable, so the refusal below comes only from the write.
  tovrin_test::ExpectEditableSheet(*sheet);
  Choose(page, 94);
  // Set after the read, as when playback starts while the sheet is open.
  owner.refuseWritesAsLocked = true;
  sheet->AcceptSheet();
  // The write is tried and refused. Nothing is recorded as written, and the message adds the
  // reason to the plain write failure.
  EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ, OPTS_XCHG_WRITE}));
  EXPECT_TRUE(owner.written.empty());
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for Save Stream operation cannot be set\n\n"
                                     "Stop currently played stream(s) to change these settings."});
}

// A read-only page's sub-sheets open read-only: the sampling sheet and the
// sheets of a format's options (a YCbCr layout's; a capture device's AVI
// and Windows Media) show their values, change nothing and say why.
TEST_F(SaveStreamPage, ALockedPagesSubSheetsAreReadOnlyToo) {
  // Channel 0 samples by number (method 3) from 5 to 9. Channel 1 is an AVI capture with avi[8] =
  // 2 and channel 2 a WMV capture, so every case has a sheet to open.
  owner.values.locked = 1;
  sources[1] = Source(ST_SYSTEM_DEVICE, 4);
  owner.values.channels[1].format = 9;
  owner.values.channels[1].avi[8] = 2;
  sources[2] = Source(ST_SYSTEM_DEVICE, 4);
  owner.values.channels[2].format = 10;
  owner.values.channels[0].samplingMethod = 3;
  owner.values.channels[0].sampleBegin = 5;
  owner.values.channels[0].sampleEnd = 9;
  struct Case {
    const char* name;
    int channel;
    bool sampling;  // else the format's "Options..."
    OptsPage::TOptsPageKind kind;
  };
  const Case cases[] = {
      {"sampling", 0, true, OptsPage::PAGE_SAMPLING},
      {"YCbCr layout", 0, false, OptsPage::PAGE_YUV},
      {"AVI", 1, false, OptsPage::PAGE_AVI},
      {"Windows Media", 2, false, OptsPage::PAGE_WMF},
  };
  CZarnOptsSaveStream* page = Open();
  ASSERT_TRUE(page->ReadOnly());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->m_pChannels->Radio(c.channel)->click();
    // The block is copied before each sheet, so any field that sheet changed shows up in
    // ChannelDiffs afterward.
    const TSaveStreamExchange before = page->Block();
    QPushButton* button = c.sampling ? page->m_pSamplingSettings : page->m_pFormatOptions;
    ASSERT_TRUE(button->isEnabled());
    bool seen = false;
    // The sheet runs modally inside button->click(), which returns only when the sheet ends. A
    // timer on the event loop therefore inspects it. It skips the page's own sheet, and seen stops
    // it acting twice.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* sub = qobject_cast<ZarnOptions::CZarnOptions*>(QApplication::activeModalWidget());
      if (!sub || sub == sheet.get() || seen) return;
      seen = true;
      tovrin_test::ExpectReadOnlySheet(*sub);
      OptsPage::COptsPage* shown = sub->Page(c.kind);
      ASSERT_NE(shown, nullptr);
      EXPECT_FALSE(shown->ReadFailed());
      EXPECT_FALSE(shown->isEnabled());
      // OK on the read-only sheet ends it. The diffs afterward show it sent nothing into the
      // page's block.
      sub->OkButton()->click();
    });
    timer.start(5);
    const tovrin_test::TModalGuard guard;
    button->click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(guard.ranOut());
    // All four channels are compared, not only the one shown, so a sheet that wrote into the wrong
    // record is caught too.
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(tovrin_test::ChannelDiffs(before.channels[ch], page->Block().channels[ch]),
                std::vector<std::string>{})
          << ch;
  }
  EXPECT_TRUE(sink.Texts().empty());
  // Close on the read-only page sends nothing after the sub-sheets.
  sheet->AcceptSheet();
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
}

// A format that is written into one file only (MNG, AVI, WMV, WMA) never
// stays in separate-files mode, where it would record nothing: a saved
// configuration's MNG in numbered files is shown, and kept, as one file.
TEST_F(SaveStreamPage, AOneFileFormatStoredAsSeparateFilesIsShownAsOneFile) {
  // A reference into the owner's values, edited before Open, so the read delivers MNG in
  // separate-files mode with no single path.
  TSaveStreamChannel& stored = owner.values.channels[1];
  stored.format = 15;
  stored.extension = ".mng";
  stored.singleFile = 0;
  stored.singlePath.clear();
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(1);
  EXPECT_EQ(page->SelectedFormat(), 15);
  // The page composes the one-file target itself: /rec1 + P1 + T + "_" + 11 in three digits +
  // .mng.
  EXPECT_EQ(page->m_pTarget->text().toStdString(), "/rec1/P1T_011.mng");
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  // The write keeps single-file mode and stores the composed path, so the owner gets a channel
  // that can record.
  EXPECT_EQ(owner.written[0].channels[1].singleFile, 1);
  EXPECT_EQ(owner.written[0].channels[1].singlePath, "/rec1/P1T_011.mng");
}

TEST_F(SaveStreamPage, OwnerOfTheFormatSheetsForItsChannel) {
  sources[3] = Source(ST_PNG);
  owner.values.channels[3].format = 39;
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(3);
  ASSERT_EQ(page->SelectedFormat(), 39);
  const TSaveStreamExchange before = page->Block();
  // Selects whose record the format-sheet exchanges use. It is set directly here because no sheet
  // is run.
  page->m_nSheetChannel = 3;
  // JPEG: the list's format and the channel's quality.
  struct {
    TOptsExchangeHeader header;
    std::int32_t format = 0, quality = 0;
  } jpeg;
  // The read gives the list's format 39 and channel 3's quality, 40 + 3.
  jpeg.header.op = OPTS_XCHG_READ;
  ASSERT_TRUE(page->ExchangeFormatBlock(platform::qt::WM_APP_OPTS_JPEG, jpeg.header));
  EXPECT_EQ(jpeg.format, 39);
  EXPECT_EQ(jpeg.quality, 43);
  // The write stores both into channel 3: the list's format becomes 38 and the quality 91.
  jpeg.header.op = OPTS_XCHG_WRITE;
  jpeg.format = 38;
  jpeg.quality = 91;
  ASSERT_TRUE(page->ExchangeFormatBlock(platform::qt::WM_APP_OPTS_JPEG, jpeg.header));
  EXPECT_EQ(page->Block().channels[3].format, 38);
  EXPECT_EQ(page->Block().channels[3].jpegQuality, 91);
  // TIFF, GIF, PNG and JPEG 2000 images: out with the list's format, back whole.
  struct {
    TOptsExchangeHeader header;
    std::uint8_t bytes[48] = {};
  } image;
  const UINT messages[] = {platform::qt::WM_APP_OPTS_TIFF, platform::qt::WM_APP_OPTS_GIF,
                           platform::qt::WM_APP_OPTS_PNG,  platform::qt::WM_APP_OPTS_JPEG2000,
                           platform::qt::WM_APP_OPTS_AVI,  platform::qt::WM_APP_OPTS_WMF};
  for (UINT m : messages) {
    // Reset for each message, so a read that fills nothing cannot pass on the previous message's
    // bytes.
    image = {};
    image.header.op = OPTS_XCHG_READ;
    ASSERT_TRUE(page->ExchangeFormatBlock(m, image.header));
    std::int32_t format = 0;
    // memcpy reads the format from raw bytes, which are not an int32 object and need not be
    // aligned as one.
    std::memcpy(&format, image.bytes, 4);
    EXPECT_EQ(format, 39);
    // Bytes 4 to 27 get values that depend on the message. Afterward tiff[5], png[5] and avi[5]
    // each show that their own message wrote them, truncated to a byte.
    for (int i = 4; i < 28; ++i) image.bytes[i] = static_cast<std::uint8_t>(m + i);
    image.header.op = OPTS_XCHG_WRITE;
    std::memcpy(image.bytes, &format, 4);
    ASSERT_TRUE(page->ExchangeFormatBlock(m, image.header));
  }
  EXPECT_EQ(page->Block().channels[3].tiff[5], static_cast<std::uint8_t>(platform::qt::WM_APP_OPTS_TIFF + 5));
  EXPECT_EQ(page->Block().channels[3].png[5], static_cast<std::uint8_t>(platform::qt::WM_APP_OPTS_PNG + 5));
  EXPECT_EQ(page->Block().channels[3].avi[5], static_cast<std::uint8_t>(platform::qt::WM_APP_OPTS_AVI + 5));
  // Only channel 3 changed; op 3 goes unanswered.
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(page->Block().channels[ch].tiff, before.channels[ch].tiff);
  // The YUV page: the list's format and the file mode, no size to edit.
  TYuvFormatExchange yuv;
  // width is preset to 7 to show that the read sets it to 0.
  yuv.header.op = OPTS_XCHG_READ;
  yuv.width = 7;
  ASSERT_TRUE(page->ExchangeFormatBlock(platform::qt::WM_APP_OPTS_YUV, yuv.header));
  EXPECT_EQ(yuv.format, 39);
  EXPECT_EQ(yuv.width, 0);
  // singleImage is the inverse of singleFile. Channel 3 stores numbered files (0), so the read
  // gives 1; writing 0 below stores single-file mode 1.
  EXPECT_EQ(yuv.singleImage, 1);
  EXPECT_EQ(yuv.sizeEditable, 0);
  EXPECT_EQ(yuv.checkSize, 0);
  yuv.header.op = OPTS_XCHG_WRITE;
  yuv.format = 70;
  yuv.singleImage = 0;
  ASSERT_TRUE(page->ExchangeFormatBlock(platform::qt::WM_APP_OPTS_YUV, yuv.header));
  EXPECT_EQ(page->Block().channels[3].format, 70);
  EXPECT_EQ(page->Block().channels[3].singleFile, 1);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(page->Block().channels[ch].format, before.channels[ch].format);
    EXPECT_EQ(page->Block().channels[ch].singleFile, before.channels[ch].singleFile);
  }
  // An op that is neither read nor write is refused and leaves answered at 0.
  image.header.op = 3;
  image.header.answered = 0;
  EXPECT_FALSE(page->ExchangeFormatBlock(platform::qt::WM_APP_OPTS_TIFF, image.header));
  EXPECT_EQ(image.header.answered, 0);
}

TEST_F(SaveStreamPage, TheJpegSheetsGreyChoiceReselectsItInTheList) {
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(3);
  // 38 is a JPEG entry. Checking grey in its sheet must move the list to 39, shown as "JPEG -
  // JPEG/JFIF Grayscale".
  Choose(page, 38);
  bool ran = false;
  // Takes the place of the modal run. The sheet is built with the page as its owner, so its read
  // and write go through the page's exchange, and the return value stands for OK or Cancel.
  page->m_RunFormatSheet = [&](std::int32_t category) {
    ran = true;
    EXPECT_EQ(category, OPTCAT_JPEG);
    ZarnOptions::CZarnOptions jpegSheet(QStringLiteral("Options"), page, category);
    jpegSheet.OnInitDialog();
    auto* jpeg = static_cast<OptsJpeg::COptsJpeg*>(jpegSheet.Page(OptsPage::PAGE_JPEG));
    if (!jpeg) return false;
    jpeg->GrayButton()->setChecked(true);
    jpegSheet.AcceptSheet();
    return true;
  };
  page->OnFormatOptions();
  ASSERT_TRUE(ran);
  // A sheet ended with Cancel sends nothing back: the record stays.
  const TSaveStreamChannel kept = page->Block().channels[3];
  page->m_RunFormatSheet = [&](std::int32_t category) {
    ZarnOptions::CZarnOptions jpegSheet(QStringLiteral("Options"), page, category);
    jpegSheet.OnInitDialog();
    // Grey is cleared, but the lambda returns false without AcceptSheet, so the page must not take
    // anything back.
    static_cast<OptsJpeg::COptsJpeg*>(jpegSheet.Page(OptsPage::PAGE_JPEG))->GrayButton()->setChecked(false);
    return false;
  };
  page->OnFormatOptions();
  EXPECT_EQ(page->Block().channels[3].format, kept.format);
  EXPECT_EQ(page->Block().channels[3].jpegQuality, kept.jpegQuality);
  EXPECT_EQ(page->Block().channels[3].format, 39);
  EXPECT_EQ(page->SelectedFormat(), 39);
  EXPECT_EQ(page->m_pFormat->currentText().toStdString(), "JPEG - JPEG/JFIF Grayscale");
}

// The sampling sheet reads the shown channel and all four records from the
// page and gives all four back; only that channel's sampling changes, and
// the page shows its method. A sheet ended with Cancel changes nothing.
TEST_F(SaveStreamPage, OwnerOfTheSamplingSheetForTheShownChannel) {
  // Channel 2 becomes a capture device, so WMV (10) is offered and, with it, the time interval
  // method.
  sources[2] = Source(ST_SYSTEM_DEVICE, 4);
  for (int ch = 0; ch < 4; ++ch) {
    TSaveStreamChannel& r = owner.values.channels[ch];
    // Fields outside the sampling sheet's concern get known values, so a round trip that overwrote
    // them would show up in the diffs.
    r.reserved52 = 11;
    r.reserved60 = 12;
    r.timeBegin = 1.0 + ch;
    r.timeEnd = 8.0;
    r.timeStep = 0.5;
    // Sample bounds above 2^32 would expose a round trip through a narrower type: channel 1's end
    // must come back as 6,000,000,001.
    r.sampleBegin = 5'000'000'000LL;
    r.sampleEnd = 6'000'000'000LL + ch;
    r.sampleStep = 3;
  }
  owner.values.channels[2].format = 10;
  owner.values.channels[2].extension = ".wmv";
  CZarnOptsSaveStream* page = Open();
  page->m_pChannels->Select(2);
  ASSERT_EQ(page->SelectedFormat(), 10);
  EXPECT_TRUE(page->m_pSamplingSettings->isEnabled());
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " All samples");
  const TSaveStreamExchange before = page->Block();

  // Finds the entry by its item data, the method number, and emits activated, which
  // setCurrentIndex does not do.
  auto chooseMethod = [](OptsSaveStreamSampling::COptsSaveStreamSampling* sampling, int method) {
    const int at = sampling->m_pMethod->findData(method);
    ASSERT_GE(at, 0);
    sampling->m_pMethod->setCurrentIndex(at);
    emit sampling->m_pMethod->activated(at);
  };
  int runs = 0;
  bool accept = false;
  // Takes the place of the modal run. It builds the sampling sheet on the page, checks that it
  // read channel 2 (shown as "Channel: 3"), picks method 2 with an interval, then rejects or
  // accepts as accept says.
  page->m_RunSamplingSheet = [&] {
    ++runs;
    ZarnOptions::CZarnOptions sheet(ZarnOptions::RunOptionsSheetCaption(OPTCAT_SAMPLING), page,
                                    OPTCAT_SAMPLING);
    sheet.OnInitDialog();
    auto* sampling =
        static_cast<OptsSaveStreamSampling::COptsSaveStreamSampling*>(sheet.Page(OptsPage::PAGE_SAMPLING));
    EXPECT_NE(sampling, nullptr);
    if (!sampling) return false;
    EXPECT_FALSE(sampling->ReadFailed());
    EXPECT_EQ(sampling->CurrentChannel(), 2);
    EXPECT_EQ(sampling->m_pChannel->text().toStdString(), "Channel: 3");
    EXPECT_EQ(sampling->m_pMethod->count(), 3) << "WMV offers the time interval";
    chooseMethod(sampling, 2);
    // The interval 0.21 from 0.41 to 1.19 comes back in timeStep, timeBegin and timeEnd.
    sampling->m_pInterval->setText("0.21");
    sampling->m_pBegin->setText("0.41");
    sampling->m_pEnd->setText("1.19");
    // Returning false stands for Cancel, so the page keeps its block as it was.
    if (!accept) {
      sheet.reject();
      return false;
    }
    sheet.AcceptSheet();
    return true;
  };

  // The first run is cancelled: no channel may differ, and the label keeps " All samples".
  page->m_pSamplingSettings->click();
  EXPECT_EQ(runs, 1);
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_EQ(tovrin_test::ChannelDiffs(page->Block().channels[ch], before.channels[ch]),
              std::vector<std::string>{})
        << ch;
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " All samples");

  accept = true;
  page->m_pSamplingSettings->click();
  EXPECT_EQ(runs, 2);
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    std::vector<std::string> want;
    // Only the four fields the time interval sets may differ, and only on the shown channel.
    if (ch == 2) want = {"samplingMethod", "timeBegin", "timeEnd", "timeStep"};
    EXPECT_EQ(tovrin_test::ChannelDiffs(page->Block().channels[ch], before.channels[ch]), want);
    // The reserved words stay the page's own.
    EXPECT_EQ(page->Block().channels[ch].reserved52, 11);
  }
  // Exact equality holds because the typed texts parse to the same doubles as these literals.
  EXPECT_EQ(page->Block().channels[2].timeBegin, 0.41);
  EXPECT_EQ(page->Block().channels[2].timeEnd, 1.19);
  EXPECT_EQ(page->Block().channels[2].timeStep, 0.21);
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " Time interval");

  // Nothing reached the owner before the page's own OK, which sends it.
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
  // The page's own OK writes the block the sheet changed, and channel 1's large sample end goes
  // along unchanged.
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].channels[2].samplingMethod, 2);
  EXPECT_EQ(owner.written[0].channels[2].timeBegin, 0.41);
  EXPECT_EQ(owner.written[0].channels[1].sampleEnd, 6'000'000'001LL);
  EXPECT_TRUE(sink.Texts().empty());
}

// The button runs the sheet modally with the caption "Settings" and the
// page as its owner; a topic other than the sampling's is not answered.
TEST_F(SaveStreamPage, TheSamplingButtonRunsTheSettingsSheet) {
  owner.values.channels[0].samplingMethod = 1;
  CZarnOptsSaveStream* page = Open();
  std::string caption;
  QObject* sheetOwner = nullptr;
  // A zero-delay timer fires once the sampling sheet's modal loop is running, since click() does
  // not return until the sheet ends.
  QTimer::singleShot(0, page, [&] {
    auto* modal = qobject_cast<ZarnOptions::CZarnOptions*>(QApplication::activeModalWidget());
    // Without a modal sheet the lambda does nothing, and the caption and owner checks below fail.
    if (!modal) return;
    caption = modal->windowTitle().toStdString();
    sheetOwner = modal->OwnerWindow();
    auto* sampling =
        static_cast<OptsSaveStreamSampling::COptsSaveStreamSampling*>(modal->Page(OptsPage::PAGE_SAMPLING));
    if (sampling) {
      // Method 3 is the sample number interval; the begin field's 7 ends up in sampleBegin.
      const int at = sampling->m_pMethod->findData(3);
      sampling->m_pMethod->setCurrentIndex(at);
      emit sampling->m_pMethod->activated(at);
      sampling->m_pBegin->setText("7");
    }
    modal->AcceptSheet();
  });
  const tovrin_test::TModalGuard guard;
  page->m_pSamplingSettings->click();
  EXPECT_FALSE(guard.ranOut());
  EXPECT_EQ(caption, "Settings");
  EXPECT_EQ(sheetOwner, page);
  EXPECT_EQ(page->Block().channels[0].samplingMethod, 3);
  EXPECT_EQ(page->Block().channels[0].sampleBegin, 7);
  EXPECT_EQ(page->m_pSampling->text().toStdString(), " Sample number interval");

  // A sampling record sent to the page under the category message with the save-stream topic is
  // not a request the page answers, so answered stays 0.
  TSamplingExchange other;
  other.header.op = OPTS_XCHG_READ;
  platform::qt::SendAppMessageWithRecord(page, platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_SAVE_STREAM,
                                         platform::qt::RecordParam(&other.header));
  EXPECT_EQ(other.header.answered, 0);
  // The direct exchange also refuses an op other than read and write.
  other.header.op = 3;
  EXPECT_FALSE(page->ExchangeSamplingBlock(other));
  EXPECT_EQ(other.header.answered, 0);
}

TEST_F(SaveStreamPage, PathDialogOkTakesItsFieldsAndCancelNone) {
  CZarnOptsSaveStream* page = Open();
  const TSaveStreamChannel before = page->Block().channels[0];
  // Takes the place of the path dialog's modal run; its return value decides whether the page
  // takes the dialog's fields.
  page->m_RunPathDialog = [](COptsSaveStreamPath& d) {
    d.OnInitDialog();
    d.m_pFolder->setText("/elsewhere");
    // Rejected after an edit, so the folder must stay as it was.
    return int(QDialog::Rejected);
  };
  page->OnTargetPathSettings();
  EXPECT_EQ(page->Block().channels[0].folder, before.folder);
  page->m_RunPathDialog = [](COptsSaveStreamPath& d) {
    d.OnInitDialog();
    d.m_pFolder->setText("/elsewhere");
    // The next index edit is unlocked before typing, so OK can store 7.
    d.m_pNextIndexLock->setChecked(false);
    d.m_pNextIndex->setText("7");
    // OnOK returns whether it accepted; a refused input would leave the dialog open and return
    // Rejected here.
    return d.OnOK() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  };
  page->OnTargetPathSettings();
  EXPECT_EQ(page->Block().channels[0].folder, "/elsewhere");
  EXPECT_EQ(page->Block().channels[0].nextClipIndex, 7);
  // /elsewhere + P0 + T + "_" + 7 in three digits + .yuv. Channel 0 is single-file, so it is
  // stored as singlePath as well.
  EXPECT_EQ(page->m_pTarget->text().toStdString(), "/elsewhere/P0T_007.yuv");
  EXPECT_EQ(page->Block().channels[0].singlePath, "/elsewhere/P0T_007.yuv");
}

// ---------------------------------------------------------------------------

class PathDialog : public tovrin_test::TRecordedMessagesTest {
 protected:
  COptsSaveStreamPath dialog;
  // Channel 1 of the dialog's own copy of the records holds BMP (33) in numbered files, so the
  // frame row is shown. OnInitDialog must succeed for a channel within the four.
  void SetUp() override {
    dialog.m_nChannel = 1;
    TSaveStreamChannel& r = dialog.m_Channels[1];
    r.format = 33;
    r.singleFile = 0;
    r.folder = "/clips";
    r.prefix = "p";
    r.titleBase = "t";
    r.extension = ".x";
    r.addSuffix = 1;
    r.clipDigits = 3;
    r.frameDigits = 4;
    r.nextClipIndex = 7;
    ASSERT_TRUE(dialog.OnInitDialog());
  }
};

TEST_F(PathDialog, NumbersAreClampedOnOkAndNonNumbersRefused) {
  struct Case {
    const char* clip;
    const char* next;
    bool ok;
    std::int32_t clipStored, nextStored;
    const char* path;  // shown by Update path and stored by OK
  };
  // A negative next index is refused as a non-number is (it would be
  // composed and stored as 0); the digits and a next index past the largest
  // are brought into their range, in the path shown as in the one stored.
  const Case cases[] = {
      {"25", "7", true, 10, 7, "/clips/pt_0000000007_0000.x"},
      {"0", "7", true, 1, 7, "/clips/pt_7_0000.x"},
      {"3", "1073741824", true, 3, 1073741823, "/clips/pt_1073741823_0000.x"},
      {"3", "0", true, 3, 0, "/clips/pt_000_0000.x"},
      {"3", "-4", false, 0, 0, ""},
      {"3", "-1", false, 0, 0, ""},
      {"3", "x", false, 0, 0, ""},
      {"3", "99999999999", false, 0, 0, ""},
      {"3", "", false, 0, 0, ""},
  };
  // Traced: 25 clip digits are brought down to 10 and 0 up to 1. 1073741824 becomes 1073741823.
  // Index 0 is padded to 000 with the default three digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " " + c.next);
    // Each input is tried with Update path and with OK, which must agree on what they refuse and
    // on the path they compose.
    for (bool update : {true, false}) {
      SCOPED_TRACE(update ? "Update path" : "OK");
      sink.Clear();
      // A cleared result and the stored index reset to 7 make each pass start as an open dialog
      // with nothing stored.
      dialog.setResult(0);
      dialog.m_Channels[1].nextClipIndex = 7;
      dialog.m_pClipDigits->SetText(c.clip);
      dialog.m_pNextIndex->setText(c.next);
      // Taken before the call, so a refused input can be shown not to recompose the path.
      const std::string shown = dialog.FullPath();
      EXPECT_EQ(update ? dialog.OnUpdatePath() : dialog.OnOK(), c.ok);
      if (c.ok) {
        EXPECT_TRUE(sink.Texts().empty());
        if (update) {
          EXPECT_EQ(dialog.FullPath(), c.path);
          // Update path neither stores nor closes, so nothing more is checked for it.
          continue;
        }
        EXPECT_EQ(dialog.m_Channels[1].singlePath, c.path);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_Channels[1].clipDigits, c.clipStored);
        EXPECT_EQ(dialog.m_Channels[1].nextClipIndex, c.nextStored);
      } else {
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Please enter an integer."});
        EXPECT_EQ(dialog.m_Channels[1].nextClipIndex, 7) << "nothing is stored";
        EXPECT_EQ(dialog.FullPath(), shown) << "the path is not composed with it";
      }
    }
  }
  // The digits edit takes digits only, and keeps a whole "25".
  QString typed = "2x5";
  int pos = 0;
  // A letter is refused outright, not kept as unfinished input.
  EXPECT_EQ(dialog.m_pClipDigits->validate(typed, pos), QValidator::Invalid);
  typed = "25";
  EXPECT_EQ(dialog.m_pClipDigits->validate(typed, pos), QValidator::Acceptable);
  dialog.m_pClipDigits->SetText("25");
  EXPECT_EQ(dialog.m_pClipDigits->text().toStdString(), "25");
}

TEST_F(PathDialog, FrameRowFollowsTheFileModeAndPathCarriesFrameZero) {
  // /clips + p + t + "_" + 007 + "_" + 0000 + .x: numbered files show frame zero in four digits.
  EXPECT_EQ(dialog.FullPath(), "/clips/pt_007_0000.x");
  EXPECT_FALSE(dialog.m_pFrameDigits->isHidden());
  // A second dialog on channel 0 holds the same record in single-file mode, so the two modes can
  // be compared side by side.
  COptsSaveStreamPath single;
  single.m_nChannel = 0;
  single.m_Channels[0] = dialog.m_Channels[1];
  single.m_Channels[0].singleFile = 1;
  ASSERT_TRUE(single.OnInitDialog());
  EXPECT_TRUE(single.m_pFrameDigits->isHidden());
  EXPECT_TRUE(single.m_pFrameLabel->isHidden());
  EXPECT_EQ(single.FullPath(), "/clips/pt_007.x");
  EXPECT_EQ(single.m_pFormatName->text().toStdString(), "BMP - 24-bit Bitmap");
  // In numbered-files mode the format label adds a second line, "Single image in file";
  // single-file mode shows the name alone.
  EXPECT_EQ(dialog.m_pFormatName->text().toStdString(), "BMP - 24-bit Bitmap\nSingle image in file");
  // Channel index 1 is shown as "Channel: 2".
  EXPECT_EQ(dialog.m_pChannelText->text().toStdString(), "Channel: 2");
}

TEST_F(PathDialog, ResetFieldsAndUpdatePath) {
  dialog.m_pPrefix->setText("q");
  dialog.m_pExtensionLock->setChecked(false);
  dialog.m_pNextIndexLock->setChecked(false);
  const std::string shown = dialog.FullPath();
  // Reset brings back prefix CLIP, the format's extension .bmp and both locks, which disables both
  // edits. The shown path stays until Update path recomposes it.
  dialog.OnResetFields();
  EXPECT_EQ(dialog.m_pPrefix->text().toStdString(), "CLIP");
  EXPECT_EQ(dialog.m_pExtension->text().toStdString(), ".bmp");
  EXPECT_TRUE(dialog.m_pExtensionLock->isChecked());
  EXPECT_FALSE(dialog.m_pExtension->isEnabled());
  EXPECT_FALSE(dialog.m_pNextIndex->isEnabled());
  EXPECT_EQ(dialog.FullPath(), shown) << "the path is not recomposed";
  EXPECT_TRUE(dialog.OnUpdatePath());
  // Composed from the reset prefix and extension, with the title t untouched.
  EXPECT_EQ(dialog.FullPath(), "/clips/CLIPt_007_0000.bmp");
}

TEST_F(PathDialog, ABrowsedFileGivesFolderAndTitleAndThePathIsComposed) {
  // The browsed file's directory becomes the folder and its name without the extension becomes the
  // title. The prefix, index and frame part stay as they were.
  dialog.TakeSingleFile("/other/place/movie.avi");
  EXPECT_EQ(dialog.m_pFolder->text().toStdString(), "/other/place");
  EXPECT_EQ(dialog.m_pTitleBase->text().toStdString(), "movie");
  EXPECT_EQ(dialog.FullPath(), "/other/place/pmovie_007_0000.x");
}

TEST(PathDialogChannel, AChannelOutsideTheFourEndsItUnseen) {
  COptsSaveStreamPath dialog;
  // 4 is past the four channels, so DoModal returns Rejected without showing anything.
  dialog.m_nChannel = 4;
  EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

// ---------------------------------------------------------------------------

class CaptureImagePage : public tovrin_test::TPageSheetTest<TSaveImageExchange, CZarnOptsSaveImage> {
 protected:
  CaptureImagePage()
      : TPageSheetTest(platform::qt::WM_APP_OPTS_CATEGORY, OPTCAT_SAVE_IMAGE, OptsPage::PAGE_SAVE_IMAGE) {}
  std::string name = "doc";
  // Channel 2 is a closed null source and channel 3 a DVD file; neither gives a picture format to
  // capture.
  TMediaSource sources[4] = {Source(94), Source(ST_PNG), Source(ST_NULL_STREAM, 0, false), Source(ST_VOB)};
  // Every channel saves format 32 under /shots with prefix Image, five clip digits and next index
  // 8. Only channel 1 copies to the clipboard.
  void SetUp() override {
    owner.values.identifier = &name;
    for (int ch = 0; ch < 4; ++ch) {
      owner.values.sources[ch] = &sources[ch];
      TSaveImageChannel& r = owner.values.channels[ch];
      r.saveToFile = 1;
      r.copyToClipboard = ch == 1;
      r.format = 32;
      r.folder = "/shots";
      r.prefix = "Image";
      r.titleBase = "base" + std::to_string(ch);
      r.extension = ".bmp";
      r.clipDigits = 5;
      r.nextClipIndex = 8;
    }
  }
};

TEST_F(CaptureImagePage, ShowsTheNextCapturesFileAndTheClipboardSwitch) {
  CZarnOptsSaveImage* page = Open();
  EXPECT_TRUE(page->m_pClipboard->isVisibleTo(page));
  // The title base does not appear in a capture's name, so base0 is missing; the number 8 is
  // padded to five digits.
  EXPECT_EQ(page->m_pTarget->text().toStdString(), "/shots/Image00008.bmp");
  page->m_pChannels->Select(1);
  EXPECT_TRUE(page->m_pClipboard->isChecked());
  page->m_pClipboard->setChecked(false);
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  EXPECT_EQ(owner.written[0].channels[1].copyToClipboard, 0);
  EXPECT_EQ(owner.written[0].channels[0].saveToFile, 1);
}

TEST_F(CaptureImagePage, AClosedChannelClearsSaveAndTurnsABitmapIntoNullStream) {
  CZarnOptsSaveImage* page = Open();
  page->m_pChannels->Select(2);
  // Selecting the closed channel clears and disables save-to-file. It also rewrites the block with
  // format 1 and an empty extension.
  EXPECT_FALSE(page->m_pSaveToFile->isChecked());
  EXPECT_FALSE(page->m_pSaveToFile->isEnabled());
  EXPECT_EQ(page->Codes(2), std::vector<std::int32_t>{1});
  EXPECT_EQ(page->Block().channels[2].format, 1);
  EXPECT_EQ(page->Block().channels[2].extension, "");
  page->m_pChannels->Select(3);  // a DVD file offers nothing either
  EXPECT_EQ(page->Codes(3), std::vector<std::int32_t>{1});
}

// The capture writer names its files folder / prefix, capture number,
// suffix, extension: the dialog shows that file, offers only the controls
// that change it (each of them does), and hands back the parts it does not
// offer as they came.
TEST_F(CaptureImagePage, ThePathDialogOffersOnlyWhatChangesTheCaptureName) {
  owner.values.channels[0].clipDigits = 0;  // a new writer's: the number as it is
  owner.values.channels[0].addSuffix = 0;
  owner.values.channels[0].frameDigits = 0;
  CZarnOptsSaveImage* page = Open();
  struct Case {
    const char* control;
    std::function<void(COptsSaveStreamPath&)> edit;
    const char* path;
  };
  // Each row edits one control. With clipDigits 0 and no suffix the number stays unpadded, and
  // four clip digits make it 0008.
  const Case cases[] = {
      {"nothing", [](COptsSaveStreamPath&) {}, "/shots/Image8.bmp"},
      {"Prefix", [](COptsSaveStreamPath& d) { d.m_pPrefix->setText("Shot"); }, "/shots/Shot8.bmp"},
      {"Directory", [](COptsSaveStreamPath& d) { d.m_pFolder->setText("/pics"); }, "/pics/Image8.bmp"},
      {"File name extension",
       [](COptsSaveStreamPath& d) {
         d.m_pExtensionLock->setChecked(false);
         d.m_pExtension->setText(".dib");
       },
       "/shots/Image8.dib"},
      {"Clip digits", [](COptsSaveStreamPath& d) { d.m_pClipDigits->SetText("4"); }, "/shots/Image0008.bmp"},
      {"Next index",
       [](COptsSaveStreamPath& d) {
         d.m_pNextIndexLock->setChecked(false);
         d.m_pNextIndex->setText("41");
       },
       "/shots/Image41.bmp"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.control);
    // Filled inside the dialog run and checked once the page's handler returns.
    std::string shown, updated, clip, frame;
    bool titleOffered = true, suffixOffered = true, suffixChecked = false, frameShown = true;
    QString titleText, titleTip, suffixTip;
    page->m_RunPathDialog = [&](COptsSaveStreamPath& d) {
      d.OnInitDialog();
      d.show();
      // Sized to its hint, so the layout checks below see the size the dialog would open at.
      d.resize(d.sizeHint());
      QApplication::processEvents();
      shown = d.FullPath();
      clip = d.m_pClipDigits->text().toStdString();
      titleOffered = d.m_pTitleBase->isEnabled();
      titleText = d.m_pTitleBase->text();
      titleTip = d.m_pTitleBase->toolTip();
      suffixOffered = d.m_pAddSuffix->isEnabled();
      suffixChecked = d.m_pAddSuffix->isChecked();
      suffixTip = d.m_pAddSuffix->toolTip();
      // The frame row counts as shown if either its edit or its label is visible.
      frameShown = d.m_pFrameDigits->isVisible() || d.m_pFrameLabel->isVisible();
      k.edit(d);
      EXPECT_TRUE(d.OnUpdatePath());
      updated = d.FullPath();
      // The layout is checked once, on the unedited dialog.
      if (std::string(k.control) == "nothing") {
        QApplication::processEvents();
        EXPECT_EQ(tovrin_test::TextsThatDoNotFit(&d), std::vector<std::string>{});
        EXPECT_FALSE(d.m_pFullPath->horizontalScrollBar()->isVisible());
        EXPECT_LE(d.frameGeometry().width(), 1280);
        EXPECT_LE(d.frameGeometry().height(), 800);
        Shoot(&d, "capture_image_path_dialog.png");
      }
      return d.OnOK() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    page->OnTargetPathOptions();
    EXPECT_EQ(shown, "/shots/Image8.bmp") << "the dialog shows the file the capture writes";
    EXPECT_EQ(clip, "1") << "the box shows the digits OK stores, not 0";
    EXPECT_FALSE(titleOffered);
    EXPECT_TRUE(titleText.isEmpty());
    EXPECT_TRUE(titleTip.contains("title base is not used")) << titleTip.toStdString();
    EXPECT_FALSE(suffixOffered);
    EXPECT_TRUE(suffixChecked) << "the number is always written";
    EXPECT_TRUE(suffixTip.contains("capture number")) << suffixTip.toStdString();
    EXPECT_FALSE(frameShown) << "captures have no frame index";
    EXPECT_EQ(updated, k.path) << "Update path shows what the control changed";
    EXPECT_EQ(page->m_pTarget->text().toStdString(), k.path) << "the page shows the same file";
    const TSaveImageChannel& r = page->Block().channels[0];
    EXPECT_EQ(r.titleBase, "base0");
    // The stored addSuffix stays 0 even though the dialog shows the box checked.
    EXPECT_EQ(r.addSuffix, 0);
    // What the document's capture writer builds from the stored fields.
    TSaveStreamChannel stored;
    stored.folder = r.folder;
    stored.prefix = r.prefix;
    stored.suffix = r.suffix;
    stored.extension = r.extension;
    stored.clipDigits = r.clipDigits;
    stored.nextClipIndex = r.nextClipIndex;
    EXPECT_EQ(OptsCaptureImage::ComposeCapturePath(stored, 0), k.path);
    page = Open();  // the owner's fields again for the next control
  }
}

TEST_F(CaptureImagePage, SilentOwnerAndReadOnlySheet) {
  ExpectSilentOwnerReported("Configuration data for \"Capture Image\" operation are not available",
                            "Configuration data for \"Capture Image\" operations can not be set");
  // Enabled for its radios (ALockedOwnersPageCanBeLookedAtButNotChanged).
  ExpectReadOnlySendsNothing(true);
}

// While the document plays the capture settings can be looked at on every
// channel but not changed; Close sends nothing.
TEST_F(CaptureImagePage, ALockedOwnersPageCanBeLookedAtButNotChanged) {
  owner.values.locked = 1;
  CZarnOptsSaveImage* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->ReadOnly());
  tovrin_test::ExpectReadOnlySheet(*sheet);
  // Channel 1 first and then 0, so the clipboard check sees each channel's own value: checked only
  // on 1.
  for (int ch : {1, 0}) {
    SCOPED_TRACE(ch);
    page->m_pChannels->Radio(ch)->click();
    EXPECT_EQ(page->CurrentChannel(), ch);
    EXPECT_EQ(page->m_pClipboard->isChecked(), ch == 1);
    for (QWidget* w :
         std::initializer_list<QWidget*>{page->m_pClipboard, page->m_pSaveToFile, page->m_pFormat,
                                         page->m_pFormatOptions, page->m_pTargetOptions})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  // Close on the locked page sends only the read and reports nothing.
  sheet->AcceptSheet();
  EXPECT_EQ(owner.ops, std::vector<std::int32_t>{OPTS_XCHG_READ});
  EXPECT_TRUE(sink.Texts().empty());

  // Not locked at the read but at the write: told once, with the reason.
  owner.values.locked = 0;
  page = Open();
  tovrin_test::ExpectEditableSheet(*sheet);
  page->m_pClipboard->setChecked(true);
  // Set after the read, so the lock is met only at the write.
  owner.refuseWritesAsLocked = true;
  sheet->AcceptSheet();
  EXPECT_TRUE(owner.written.empty());
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for \"Capture Image\" operations can not be set\n\n"
                                     "Stop currently played stream(s) to change these settings."});
}

// ---------------------------------------------------------------------------
// Layout: every text whole, the format list as wide on every channel, the
// path box showing a long path whole; pictures into $TOVRIN_SHOT_DIR.

TEST_F(SaveStreamPage, LayoutKeepsEveryTextWholeOnEveryChannel) {
  CZarnOptsSaveStream* page = OpenShown();
  ASSERT_NE(page, nullptr);
  Choose(page, 94);  // the longest names are YCbCr layouts
  QApplication::processEvents();
  // The width with the longest name chosen. Every other channel must keep this list width and the
  // sheet its size, so switching channels never changes the layout.
  const int listWidth = page->m_pFormat->width();
  const QSize sheetSize = sheet->size();
  // The list must be at least as wide as its chosen text in its own font.
  EXPECT_GE(page->m_pFormat->width(),
            page->m_pFormat->fontMetrics().horizontalAdvance(page->m_pFormat->currentText()));
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  EXPECT_LE(sheet->frameGeometry().width(), 1280);
  Shoot(sheet.get(), "save_stream_page.png");
  for (int ch : {1, 2, 3, 0}) {
    page->m_pChannels->Select(ch);
    QApplication::processEvents();
    EXPECT_EQ(page->m_pFormat->width(), listWidth) << ch;
    EXPECT_EQ(sheet->size(), sheetSize) << ch;
    EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{}) << ch;
  }
}

TEST_F(CaptureImagePage, LayoutKeepsEveryTextWhole) {
  CZarnOptsSaveImage* page = OpenShown();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  EXPECT_LE(sheet->frameGeometry().width(), 1280);
  Shoot(sheet.get(), "capture_image_page.png");
}

// The read-only sheets keep every text whole, the line and a long path
// included, and fit the screen.
TEST_F(SaveStreamPage, LockedLayoutKeepsEveryTextWhole) {
  owner.values.locked = 1;
  // A long folder, with singlePath recomposed from it, so the shown target is long too.
  owner.values.channels[0].folder = "/home/someone/Videos/Tovrin/Recordings/channel_1";
  owner.values.channels[0].singlePath = OptsSaveStreamPath::ComposeRecordingPath(owner.values.channels[0]);
  CZarnOptsSaveStream* page = OpenShown();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(sheet->ReadOnly());
  QApplication::processEvents();
  EXPECT_TRUE(sheet->ReadOnlyLine()->isVisible());
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  EXPECT_TRUE(tovrin_test::ShowsWholeText(page->m_pTarget)) << page->m_pTarget->text().toStdString();
  // The target box ends left of its button, so the two do not overlap.
  EXPECT_LT(page->m_pTarget->geometry().right(), page->m_pTargetSettings->geometry().left());
  EXPECT_LE(sheet->frameGeometry().width(), 1280);
  EXPECT_LE(sheet->frameGeometry().height(), 800);
  Shoot(sheet.get(), "save_stream_page_read_only.png");
}

TEST_F(CaptureImagePage, LockedLayoutKeepsEveryTextWhole) {
  owner.values.locked = 1;
  for (TSaveImageChannel& r : owner.values.channels)
    r.folder = "/home/someone/Pictures/Tovrin/CaptureImage_1";
  CZarnOptsSaveImage* page = OpenShown();
  ASSERT_NE(page, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(sheet->ReadOnlyLine()->isVisible());
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  EXPECT_TRUE(tovrin_test::ShowsWholeText(page->m_pTarget)) << page->m_pTarget->text().toStdString();
  EXPECT_LT(page->m_pTarget->geometry().right(), page->m_pTargetOptions->geometry().left());
  EXPECT_LE(sheet->frameGeometry().width(), 1280);
  EXPECT_LE(sheet->frameGeometry().height(), 800);
  Shoot(sheet.get(), "capture_image_page_read_only.png");
}

TEST(PathDialogLayout, BothModesShowEveryTextAndALongPathWhole) {
  for (int single = 0; single < 2; ++single) {
    SCOPED_TRACE(single);
    COptsSaveStreamPath dialog;
    dialog.m_nChannel = 0;
    TSaveStreamChannel& r = dialog.m_Channels[0];
    r.format = 94;
    r.singleFile = static_cast<std::uint8_t>(single);
    // A 151-character folder and a 30-character title give a path of at least 190 characters in
    // either mode.
    r.folder = "/" + std::string(150, 'f');
    r.prefix = "CLIP";
    r.titleBase = std::string(30, 't');
    r.extension = ".yuv";
    r.addSuffix = 1;
    r.clipDigits = 3;
    r.frameDigits = 5;
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_GE(dialog.FullPath().size(), 190u);
    dialog.show();
    dialog.resize(dialog.sizeHint());
    QApplication::processEvents();
    EXPECT_EQ(tovrin_test::TextsThatDoNotFit(&dialog), std::vector<std::string>{});
    // The full path box must hold the long path without a vertical scroll bar.
    EXPECT_FALSE(dialog.m_pFullPath->verticalScrollBar()->isVisible());
    EXPECT_LE(dialog.frameGeometry().width(), 1280);
    EXPECT_FALSE(dialog.m_pTest->isVisible());
    Shoot(&dialog, single ? "save_stream_path_single.png" : "save_stream_path_frames.png");
  }
}
