// Saving and capturing pictures from a media document: Save and Save As
// through the save prompt, Capture Image by the capture switches, the
// controller pane's "Get" and "Save" buttons and their numbers (stopped and
// while a generated raw YUV clip is paused), the capture writers' saved
// settings, the picture-in-picture composite of a pane, and the BMP files of
// decoded frames and of the primary picture.

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/doc_settings.h"
#include "media/dib.h"
#include "media/file_types.h"
#include "media/pip_composite.h"
#include "shell/command_ids.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog_ex.h"
#include "tests/document/document_fixture.h"
#include "tests/document/open_fixture.h"
#include "tests/support/message_fixture.h"

namespace {

using namespace ZarnTypes;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;
namespace fs = std::filesystem;

// Channel c's picture: 6 x 4, a colour of its own with a bright top row, so
// that both the channel and the orientation can be told from a file.
std::uint32_t ChannelColour(int channel, int x, int y) {
  if (y == 0) return 0xF0F0F0u - static_cast<std::uint32_t>(x);
  return static_cast<std::uint32_t>(0x200000 * (channel + 1) + 0x000800 * x + 0x10 * y);
}

// A picture read back from a BMP file as 0xRRGGBB values, or empty.
std::vector<std::uint32_t> ReadBmpPixels(const fs::path& path, int& width, int& height) {
  Dib::TDibSection s;
  if (!Dib::ReadBmpFile(path, s) || (s.BitCount() != 24 && s.BitCount() != 32)) return {};
  width = s.Width();
  height = s.Height();
  std::vector<std::uint32_t> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = s.RowFromTop(y) + x * (s.BitCount() / 8);
      out.push_back(static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
    }
  return out;
}

constexpr const char* kCaptureSwitchedOff =
    "Capture Image is set to neither save nor copy: see Capture Image Options";

std::vector<std::uint32_t> ExpectedPixels(int channel) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) out.push_back(ChannelColour(channel, x, y));
  return out;
}

class SaveTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  SaveTest() { DocManagerEx::SetTheDocManager(&manager); }
  ~SaveTest() override { DocManagerEx::SetTheDocManager(nullptr); }

  // Gives channel c its picture and an open source.
  void Load(int channel) {
    pictures[channel] =
        doc_test::MakePicture(6, 4, [channel](int x, int y) { return ChannelColour(channel, x, y); });
    doc_test::LoadPicture(doc, channel, pictures[channel]);
    doc.m_Source[channel].bOpen = TRUE_;
    doc.m_Source[channel].sPath = "/media/channel" + std::to_string(channel) + ".bmp";
    // The controller pane hears of it as after an open.
    pq::SendAppMessage(doc.ControllerView(), pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  }
  // Capture writer c writes into a folder of its own, BMP 24 bits.
  fs::path CaptureInto(int channel, const std::string& folder) {
    SaveImage::CSaveImage& saver = doc.ImageSaver(static_cast<std::size_t>(channel));
    saver.m_sOutputFolder = (dir / folder).string();
    saver.m_sPrefix = "Image";
    saver.m_nDigitCount = 3;
    saver.m_eCaptureFormat = ST_BMP_24BIT;
    return dir / folder;
  }
  bool Enabled(UINT id) {
    pq::TCmdUI ui(id);
    EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui)) << id;
    return ui.Enabled();
  }
  void Run(UINT id) { EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Command, nullptr)) << id; }

  // A prompt that answers with a channel, a format and a path; counts its runs.
  void Answer(const fs::path& path, int channel, std::int32_t format) {
    manager.SetDialogRunner([=, this](FileDialogEx::CFileDialogEx& dialog) {
      ++prompts;
      seen = dialog.Settings();
      const int index = dialog.ChannelList()->findData(channel);
      EXPECT_GE(index, 0) << "channel " << channel << " not offered";
      dialog.ChannelList()->setCurrentIndex(index);
      dialog.OnChannelChosen(index);
      // The prompt starts on the document's format; another is picked.
      if (format != dialog.Settings().format) {
        EXPECT_TRUE(dialog.SelectFilterByFormat(format));
      }
      dialog.selectFile(QString::fromStdString(path.string()));
      dialog.accept();
      return dialog.result();
    });
  }
  void Cancel() {
    manager.SetDialogRunner([this](FileDialogEx::CFileDialogEx& dialog) {
      ++prompts;
      seen = dialog.Settings();
      dialog.reject();
      return dialog.result();
    });
  }

  open_test::TSettingsApplication app;
  DocManagerEx::CDocManagerEx manager;
  TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc_test::TPicture pictures[4];
  TFileDialogSettings seen;
  int prompts = 0;
};

// ---------------------------------------------------------------------------
// Save and Save As

TEST_F(SaveTest, SaveAndSaveAsWriteTheChosenChannelInTheChosenFormatAndChangeNothingElse) {
  Load(0);
  Load(2);
  const std::string title = doc.Title();
  for (UINT id : {shell::ID_FILE_SAVE, shell::ID_FILE_SAVE_AS}) {
    SCOPED_TRACE(id);
    const fs::path path = dir / ("copy" + std::to_string(id) + ".bmp");
    Answer(path, 2, FF_BMP_24BIT);
    const int before = prompts;
    Run(id);
    EXPECT_EQ(prompts, before + 1);
    // The prompt was in its save-copy mode, offering the channels with a
    // source and proposing the document's format and channel 0's size.
    EXPECT_EQ(seen.mode, FDM_SAVE_IMAGE_AS);
    EXPECT_TRUE(seen.channelAllowed[0] && seen.channelAllowed[2]);
    EXPECT_FALSE(seen.channelAllowed[1] || seen.channelAllowed[3]);
    EXPECT_EQ(seen.channelPaths[2], "/media/channel2.bmp");
    EXPECT_EQ(seen.width, 6);
    EXPECT_EQ(seen.height, 4);
    int width = 0, height = 0;
    EXPECT_EQ(ReadBmpPixels(path, width, height), ExpectedPixels(2));
    EXPECT_FALSE(manager.Settings().extended);
  }
  EXPECT_EQ(doc.Settings().m_Encoders.nValue, FF_BMP_24BIT);
  EXPECT_EQ(doc.Title(), title);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(SaveTest, TheChosenFormatAndEncoderSettingsBecomeTheDocuments) {
  Load(0);
  doc.Settings().m_Encoders.nJpegQuality = 80;
  const fs::path path = dir / "copy.png";
  Answer(path, 0, FF_PNG);
  Run(shell::ID_FILE_SAVE_AS);
  EXPECT_EQ(doc.Settings().m_Encoders.nValue, FF_PNG);
  ASSERT_TRUE(fs::exists(path));
  const auto bytes = tovrin_test::ReadAll(path);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');
  // The next prompt proposes what was chosen.
  Cancel();
  Run(shell::ID_FILE_SAVE);
  EXPECT_EQ(seen.format, FF_PNG);
}

TEST_F(SaveTest, CancelWritesNothingAndChangesNothing) {
  Load(0);
  doc.Settings().m_Encoders.nValue = FF_TIFF;
  doc.Settings().m_Encoders.nJpegQuality = 33;
  const ZarnTypes::TEncoderSettings before = doc.Settings().m_Encoders;
  Cancel();
  Run(shell::ID_FILE_SAVE_AS);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(seen.format, FF_TIFF);
  EXPECT_EQ(seen.jpegQuality, 33);
  EXPECT_EQ(std::memcmp(&doc.Settings().m_Encoders.nValue, &before.nValue, sizeof before.nValue), 0);
  EXPECT_EQ(doc.Settings().m_Encoders.nJpegQuality, 33);
  EXPECT_EQ(tovrin_test::EntryCount(dir.Path()), 0u);
  EXPECT_FALSE(manager.Settings().extended);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(SaveTest, AFailedSaveSaysSoAndLeavesNoFile) {
  Load(0);
  tovrin_test::WriteAll(dir / "plain", std::string("a file, not a folder"));
  const fs::path path = dir / "plain" / "copy.bmp";
  ASSERT_FALSE(doc.OnSaveDocument(path.string()));
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Can not save image to file\n" + path.string());
}

TEST_F(SaveTest, SaveCommandsNeedAChannelWithASource) {
  EXPECT_FALSE(Enabled(shell::ID_FILE_SAVE));
  EXPECT_FALSE(Enabled(shell::ID_FILE_SAVE_AS));
  Load(3);
  EXPECT_TRUE(Enabled(shell::ID_FILE_SAVE));
  EXPECT_TRUE(Enabled(shell::ID_FILE_SAVE_AS));
  // Capture Image goes with the primary channel's source.
  EXPECT_FALSE(Enabled(shell::ID_CAPTURE_IMAGE));
  Load(0);
  EXPECT_TRUE(Enabled(shell::ID_CAPTURE_IMAGE));
}

// ---------------------------------------------------------------------------
// Capture Image

TEST_F(SaveTest, CaptureImageStopsAtTheFirstChannelThatFails) {
  for (int ch = 0; ch < 4; ++ch) {
    Load(ch);
    doc.ImageSaver(static_cast<std::size_t>(ch)).m_bSaveToFile = 1;
  }
  const fs::path first = CaptureInto(0, "one");
  // Channel 2's folder cannot be made: a plain file stands in its place.
  tovrin_test::WriteAll(dir / "two", std::string("not a folder"));
  CaptureInto(1, "two");
  CaptureInto(2, "three");
  CaptureInto(3, "four");
  Run(shell::ID_CAPTURE_IMAGE);
  int width = 0, height = 0;
  EXPECT_EQ(ReadBmpPixels(first / "Image001.bmp", width, height), ExpectedPixels(0));
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Can not capture image from the channel 2");
  // The failed capture used its number; channels 3 and 4 were not touched.
  EXPECT_EQ(doc.ImageSaver(1).m_nFileCounter, 1);
  EXPECT_EQ(doc.ImageSaver(2).m_nFileCounter, 0);
  EXPECT_EQ(doc.ImageSaver(3).m_nFileCounter, 0);
  EXPECT_FALSE(fs::exists(dir / "three"));
  EXPECT_FALSE(fs::exists(dir / "four"));
}

TEST_F(SaveTest, TheCaptureSwitchesChooseClipboardAndFile) {
  Load(0);
  const fs::path folder = CaptureInto(0, "shots");
  SaveImage::CSaveImage& saver = doc.ImageSaver(0);
  QClipboard* clipboard = QGuiApplication::clipboard();
  const struct { std::uint8_t clipboard, file; } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  int files = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clipboard) + std::to_string(c.file));
    clipboard->setImage(QImage(2, 2, QImage::Format_RGB32));
    saver.m_bSendToClipboard = c.clipboard;
    saver.m_bSaveToFile = c.file;
    Run(shell::ID_CAPTURE_IMAGE);
    files += c.file;
    EXPECT_EQ(fs::exists(folder) ? tovrin_test::EntryCount(folder) : 0u, static_cast<std::size_t>(files));
    const QImage held = clipboard->image();
    EXPECT_EQ(held.width(), c.clipboard ? 6 : 2);
    if (c.clipboard) {
      EXPECT_EQ(held.pixel(3, 2) & 0xFFFFFFu, ChannelColour(0, 3, 2));
    }
  }
  EXPECT_EQ(saver.m_nFileCounter, 2);
  // Neither switch set: the command said why it did nothing.
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kCaptureSwitchedOff});
}

TEST_F(SaveTest, CaptureImageWithTheSettingsAsTheyComeSaysWhyItDoesNothing) {
  Load(0);
  Load(1);
  const fs::path folder = CaptureInto(0, "shots");
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setImage(QImage(2, 2, QImage::Format_RGB32));
  ASSERT_TRUE(Enabled(shell::ID_CAPTURE_IMAGE));
  Run(shell::ID_CAPTURE_IMAGE);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kCaptureSwitchedOff});
  EXPECT_FALSE(fs::exists(folder) && tovrin_test::EntryCount(folder) > 0);
  EXPECT_EQ(clipboard->image().width(), 2);
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, 0);
  // A channel that has a switch set but no source does not count.
  doc.ImageSaver(2).m_bSaveToFile = 1;
  sink.Clear();
  Run(shell::ID_CAPTURE_IMAGE);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{kCaptureSwitchedOff});
}

TEST_F(SaveTest, StoppedCapturesCountUpAndWriteTheWritersFormat) {
  Load(0);
  const fs::path folder = CaptureInto(0, "shots");
  SaveImage::CSaveImage& saver = doc.ImageSaver(0);
  saver.m_nFileCounter = 41;
  saver.m_eCaptureFormat = static_cast<TStreamType>(FileFormatToStreamType(FF_PNG));
  saver.m_sExtension = ".png";
  ASSERT_TRUE(doc.CaptureChannelImage(0));
  ASSERT_TRUE(doc.CaptureChannelImage(0));
  EXPECT_EQ(saver.m_nFileCounter, 43);
  for (const char* name : {"Image042.png", "Image043.png"}) {
    const auto bytes = tovrin_test::ReadAll(folder / name);
    ASSERT_GE(bytes.size(), 4u) << name;
    EXPECT_EQ(bytes[1], 'P') << name;
  }
}

// ---------------------------------------------------------------------------
// "Get" and "Save"

TEST_F(SaveTest, GetAndSaveButtonsAreConnectedAndNumberTheirFiles) {
  for (int ch = 0; ch < 4; ++ch) Load(ch);
  const fs::path first = CaptureInto(0, "first");
  const fs::path second = CaptureInto(1, "second");
  auto* controller = doc.ControllerView();
  auto button = [&](int id) { return qobject_cast<QPushButton*>(controller->Control(id)); };
  for (int id : {1031, 1041, 1023, 1042}) {
    ASSERT_NE(button(id), nullptr) << id;
    EXPECT_TRUE(button(id)->isEnabled()) << id;
  }
  // The switches do not matter to the buttons: they always write.
  button(1031)->click();  // "Get" of channel 1
  button(1041)->click();  // "Get" of channel 2
  button(1023)->click();  // "Save" of channel 3: capture writer 1's names
  button(1042)->click();  // "Save" of channel 4: capture writer 2's names
  button(1023)->click();
  int width = 0, height = 0;
  EXPECT_EQ(ReadBmpPixels(first / "Image001.bmp", width, height), ExpectedPixels(0));
  EXPECT_EQ(ReadBmpPixels(second / "Image001.bmp", width, height), ExpectedPixels(1));
  EXPECT_EQ(ReadBmpPixels(first / "Image002.bmp", width, height), ExpectedPixels(2));
  EXPECT_EQ(ReadBmpPixels(second / "Image002.bmp", width, height), ExpectedPixels(3));
  EXPECT_EQ(ReadBmpPixels(first / "Image003.bmp", width, height), ExpectedPixels(2));
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, 3);
  EXPECT_EQ(doc.ImageSaver(1).m_nFileCounter, 2);
  EXPECT_TRUE(sink.Texts().empty());
}

// A channel without a picture has nothing to capture: its "Get" or "Save"
// is not offered, and should one come all the same, no file is written, no
// number is used and a "Save" says so, naming the channel as the window does.
TEST_F(SaveTest, GetAndSaveOfAChannelWithoutAPictureWriteNothing) {
  Load(0);
  const fs::path first = CaptureInto(0, "first");
  const fs::path second = CaptureInto(1, "second");
  auto* controller = doc.ControllerView();
  auto button = [&](int id) { return qobject_cast<QPushButton*>(controller->Control(id)); };
  EXPECT_TRUE(button(1031)->isEnabled());
  for (int id : {1041, 1023, 1042}) EXPECT_FALSE(button(id)->isEnabled()) << id;
  const std::int32_t counters[2] = {doc.ImageSaver(0).m_nFileCounter, doc.ImageSaver(1).m_nFileCounter};

  EXPECT_FALSE(doc.OnSaveReference(2));
  EXPECT_FALSE(doc.OnSaveReference(3));
  EXPECT_FALSE(doc.CaptureChannelImage(1));
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Nothing to save: channel 3 shows no picture.",
                                                    "Nothing to save: channel 4 shows no picture."}));
  for (const fs::path& folder : {first, second})
    EXPECT_EQ(fs::exists(folder) ? tovrin_test::EntryCount(folder) : 0u, 0u) << folder;
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, counters[0]);
  EXPECT_EQ(doc.ImageSaver(1).m_nFileCounter, counters[1]);

  // With a picture in channel 3 its "Save" is offered and writes it.
  Load(2);
  ASSERT_TRUE(button(1023)->isEnabled());
  EXPECT_FALSE(button(1042)->isEnabled());
  button(1023)->click();
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, counters[0] + 1);
  int width = 0, height = 0;
  char name[32];
  std::snprintf(name, sizeof name, "Image%03d.bmp", counters[0] + 1);
  EXPECT_EQ(ReadBmpPixels(first / name, width, height), ExpectedPixels(2));
  EXPECT_EQ(sink.Texts().size(), 2u);
}

TEST_F(SaveTest, TheReferenceSaveTakesItsWritersFormatAndReportsFailure) {
  Load(2);
  Load(3);
  const fs::path folder = CaptureInto(1, "refs");
  doc.ImageSaver(1).m_eCaptureFormat = static_cast<TStreamType>(FileFormatToStreamType(FF_BMP_8BIT));
  ASSERT_TRUE(doc.SaveReferenceImage(1, 7, false));
  Dib::TDibSection s;
  ASSERT_TRUE(Dib::ReadBmpFile(folder / "Image007.bmp", s));
  EXPECT_EQ(s.BitCount(), 8);
  // Writers other than 0 and 1, and formats without a writer, give false.
  EXPECT_FALSE(doc.SaveReferenceImage(2, 1, false));
  doc.ImageSaver(0).m_eCaptureFormat = static_cast<TStreamType>(FileFormatToStreamType(FF_BMP_2BIT));
  ASSERT_EQ(StreamTypeToFileFormat(doc.ImageSaver(0).m_eCaptureFormat), FF_BMP_2BIT);
  EXPECT_FALSE(doc.SaveReferenceImage(0, 1, false));
  EXPECT_TRUE(sink.Texts().empty());
  // A folder that cannot be written is reported with the path.
  tovrin_test::WriteAll(dir / "blocked", std::string("x"));
  CaptureInto(0, "blocked");
  EXPECT_FALSE(doc.SaveReferenceImage(0, 5, false));
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "Can not save image to file\n" + (dir / "blocked" / "Image005.bmp").string());
}

// While a clip plays, numbers follow the shown frame and are not stored.
class SavePlayingTest : public SaveTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 16;
  // Frame k: eight stripes, stripe i white when bit i of k is set.
  fs::path Clip(const std::string& name, int frames) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < frames; ++k) {
      std::vector<char> frame(kWidth * kHeight * 3 / 2, static_cast<char>(128));
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          frame[static_cast<std::size_t>(y * kWidth + x)] = static_cast<char>((k >> (x / 8)) & 1 ? 235 : 16);
      out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    }
    return path;
  }
  int PortFrame(int channel) {
    const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(channel).FrontBitmap();
    if (!picture || picture->Width() != kWidth) return -1;
    int k = 0;
    for (int stripe = 0; stripe < 8; ++stripe)
      if (picture->RowFromTop(kHeight / 2)[4 * (stripe * 8 + 3) + 1] > 128) k |= 1 << stripe;
    return k;
  }
  ~SavePlayingTest() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  }
};

TEST_F(SavePlayingTest, GetAndSaveWhilePausedAtFrameSeventeenWriteNumberSeventeen) {
  doc.ch_nDecoderVideoOutDelay = 0;
  doc.ch_nDecoderVideoOutPeriod = 5;
  doc.Settings().m_YuvOpen.nFormat =
      ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240);
  doc.Settings().m_YuvOpen.nWidth = kWidth;
  doc.Settings().m_YuvOpen.nHeight = kHeight;
  // The frame cache holds the whole clip: "First" then shows frame 0 however
  // far the reader has read ahead when the pause takes hold (with a cache
  // of fewer frames than the clip, a busy machine that pauses late finds
  // frame 0 already replaced by a later one).
  constexpr int kClipFrames = 60;
  doc.m_Engine.m_Dpb.m_nFrameCapacity = kClipFrames + 4;
  ASSERT_TRUE(doc.OpenSource(Clip("c.yuv", kClipFrames).string(), 0));
  const fs::path folder = CaptureInto(0, "playing");
  doc.ImageSaver(0).m_nFileCounter = 5;
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return PortFrame(0) >= 20; }));
  Run(shell::ID_NAVIGATE_START_PAUSE);  // pause
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.IsPaused(); }));
  Run(shell::ID_REPLAY_FIRST);
  ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone() && PortFrame(0) == 0; }));
  for (int k = 1; k <= 17; ++k) {
    Run(shell::ID_REPLAY_NEXT);
    ASSERT_TRUE(RunUntil([&] { return doc.m_Engine.ReplayRequestsDone() && PortFrame(0) == k; })) << k;
  }
  ASSERT_EQ(doc.ShownFrame(0), 17);
  qobject_cast<QPushButton*>(doc.ControllerView()->Control(1031))->click();
  EXPECT_TRUE(fs::exists(folder / "Image017.bmp"));
  // The shown frame's number is not stored.
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, 5);
  // "Save" of channel 3 takes channel 3's shown frame through writer 1's names.
  Load(2);
  doc.m_Engine.m_Channel[2].nShownFrame.store(23);
  qobject_cast<QPushButton*>(doc.ControllerView()->Control(1023))->click();
  EXPECT_TRUE(fs::exists(folder / "Image023.bmp"));
  EXPECT_EQ(doc.ImageSaver(0).m_nFileCounter, 5);
  EXPECT_TRUE(sink.Texts().empty());
}

// ---------------------------------------------------------------------------
// The capture writers' saved settings

TEST(SaveSettingsTest, WritersComeFromTheSavedSettingsAndGoBackWithTheirCounter) {
  tovrin_test::TTempDir dir;
  open_test::TSettingsApplication app;
  app.settingsRead = true;
  app.cfg.capture[1].saveToFile = 1;
  app.cfg.capture[1].nextClipIndex = 41;
  app.cfg.capture[1].clipDigits = 4;
  app.cfg.capture[1].format = FileFormatToStreamType(FF_BMP_8BIT);
  app.images[1].dirOut = (dir / "saved").string();
  app.images[1].prefix = "Shot";
  app.images[1].extension = ".dib";
  {
    TDocumentWindow w;
    ZarnDoc::CZarnDoc& doc = w.Doc();
    const SaveImage::CSaveImage& saver = doc.ImageSaver(1);
    EXPECT_EQ(saver.m_bSaveToFile, 1);
    EXPECT_EQ(saver.m_bSendToClipboard, 0);
    EXPECT_EQ(saver.m_nFileCounter, 41);
    EXPECT_EQ(saver.m_sPrefix, "Shot");
    auto picture = doc_test::MakeSolid(5, 3, 0x336699);
    doc_test::LoadPicture(doc, 1, picture);
    ASSERT_TRUE(doc.CaptureChannelImage(1));
    Dib::TDibSection saved;
    ASSERT_TRUE(Dib::ReadBmpFile(dir / "saved" / "Shot0042.dib", saved));
    EXPECT_EQ(saved.BitCount(), 8);
    w.frame->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(app.cfg.capture[1].nextClipIndex, 42);
  EXPECT_EQ(app.cfg.capture[1].saveToFile, 1);
  EXPECT_EQ(app.cfg.capture[1].format, FileFormatToStreamType(FF_BMP_8BIT));
  EXPECT_EQ(app.images[1].prefix, "Shot");
  // A fresh profile sets no switch.
  open_test::TSettingsApplication fresh;
  shell::SetTheApplication(&fresh);
  TDocumentWindow w;
  for (const SaveImage::CSaveImage& saver : w.Doc().Settings().m_ImageSaver) {
    EXPECT_EQ(saver.m_bSaveToFile, 0);
    EXPECT_EQ(saver.m_bSendToClipboard, 0);
  }
  shell::SetTheApplication(&app);
}

// ---------------------------------------------------------------------------
// Picture in picture

TEST_F(SaveTest, ThePaneCompositeUsesThePanesRecordAndChannels) {
  Load(0);
  Load(1);
  Load(3);
  TPictInPict& pip = doc.Settings().m_Pip[2];
  pip.nInsetChannel = 3;
  pip.nPlacement = 1;
  pip.nX = 2;
  pip.nY = 1;
  pip.nWidth = 3;
  pip.nHeight = 2;
  pip.nSourceRect = 1;
  pip.nSourceX = 0;
  pip.nSourceY = 0;  // the inset's top rows
  pip.nSourceWidth = 3;
  pip.nSourceHeight = 2;
  doc.m_nPaneChannel[2] = 1;
  Dib::TDibSection composite;
  ASSERT_TRUE(doc.BuildPipComposite(2, false, composite));
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = composite.RowFromTop(y) + 4 * x;
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inset = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(pixel(x, y), inset ? ChannelColour(3, x - 2, y - 1) : ChannelColour(1, x, y))
          << x << "," << y;
    }
  // Without the placement flag the inset goes to the top left; the
  // own-channel form takes channel `index` (0 or 1 only) as the main picture.
  pip.nPlacement = 0;
  doc.Settings().m_Pip[1] = pip;
  ASSERT_TRUE(doc.BuildPipComposite(1, true, composite));
  EXPECT_EQ(pixel(0, 0), ChannelColour(3, 0, 0));
  EXPECT_EQ(pixel(5, 3), ChannelColour(1, 5, 3));
  EXPECT_FALSE(doc.BuildPipComposite(2, true, composite));
  EXPECT_FALSE(doc.BuildPipComposite(4, false, composite));
}

// ---------------------------------------------------------------------------
// BMP files of decoded frames and of the primary picture

TEST_F(SaveTest, DecodedFramesAreNumberedInTheDecoderFolderWithOrWithoutASeparator) {
  // A 3 x 2 frame: white top row, black bottom row, neutral chroma.
  const std::uint8_t yuv[] = {235, 235, 235, 16, 16, 16, 128, 128, 128, 128};
  doc.ch_bEnableSaveDecodedFramesBmp = true;
  fs::create_directories(dir / "out");
  for (const std::string& folder : {(dir / "out").string(), (dir / "out").string() + "/"}) {
    SCOPED_TRACE(folder);
    doc.ch_sSysDirH264 = folder;
    fs::remove(dir / "out" / "000042.bmp");
    // As the engine hands a shown layer frame to its owner.
    doc.EngineOwner().DecodedFrameShown(42, yuv, 3, 2);
    const fs::path file = dir / "out" / "000042.bmp";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir / "out000042.bmp"));
    // 54 bytes of headers, then two rows of 3 pixels padded to 12 bytes.
    EXPECT_EQ(fs::file_size(file), 54u + 2 * 12);
    int width = 0, height = 0;
    const auto pixels = ReadBmpPixels(file, width, height);
    ASSERT_EQ(pixels.size(), 6u);
    // Studio-range white and black: the top row white, the bottom black.
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(pixels[static_cast<std::size_t>(i)] & 0xFF, 250u) << i;
      EXPECT_LE(pixels[static_cast<std::size_t>(3 + i)] & 0xFF, 5u) << i;
    }
  }
  // Switched off, nothing is written.
  doc.ch_bEnableSaveDecodedFramesBmp = false;
  doc.EngineOwner().DecodedFrameShown(43, yuv, 3, 2);
  EXPECT_FALSE(fs::exists(dir / "out" / "000043.bmp"));
}

// A frame too large for the memory is reported and not written; the
// next frame is written as before. (The sanitizers stop the program at such
// a request instead of failing it.)
TEST_F(SaveTest, ADecodedFrameTooLargeForTheMemoryIsReportedAndNotWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers end the program at a request this large";
#else
  const std::uint8_t yuv[] = {235, 235, 235, 16, 16, 16, 128, 128, 128, 128};
  doc.ch_bEnableSaveDecodedFramesBmp = true;
  fs::create_directories(dir / "big");
  doc.ch_sSysDirH264 = (dir / "big").string();
  // 2^31 - 1 x 2^20 pixels: petabytes of rows, never touched.
  doc.EngineOwner().DecodedFrameShown(7, yuv, 0x7FFFFFFF, 1 << 20);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Can not resize RGB 24-bit buffer"});
  EXPECT_TRUE(fs::is_empty(dir / "big"));
  sink.Clear();
  doc.EngineOwner().DecodedFrameShown(8, yuv, 3, 2);
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_TRUE(fs::exists(dir / "big" / "000008.bmp"));
#endif
}

// Studio-range red and blue frames, and one of red and blue halves: each
// pixel of the file is red or blue as its chroma says (Cb and Cr taken the
// wrong way round turn red into blue and blue into red).
TEST_F(SaveTest, DecodedFramesKeepTheirColours) {
  struct TCase {
    const char* name;
    int width;
    std::vector<std::uint8_t> yuv;  // Y plane, Cb plane, Cr plane
    const char* colours;            // per pixel of a row, 'r' or 'b'
  };
  const TCase cases[] = {
      {"red", 2, {81, 81, 81, 81, 90, 240}, "rr"},
      {"blue", 2, {41, 41, 41, 41, 240, 110}, "bb"},
      {"red and blue", 4, {81, 81, 41, 41, 81, 81, 41, 41, 90, 240, 240, 110}, "rrbb"},
  };
  doc.ch_bEnableSaveDecodedFramesBmp = true;
  doc.ch_sSysDirH264 = dir.Path().string();
  std::int32_t number = 100;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    doc.EngineOwner().DecodedFrameShown(number, c.yuv.data(), c.width, 2);
    char name[16];
    std::snprintf(name, sizeof name, "%06d.bmp", number++);
    int width = 0, height = 0;
    const auto pixels = ReadBmpPixels(dir / name, width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, 2);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(2 * c.width));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.width; ++x) {
        SCOPED_TRACE(::testing::Message() << "pixel (" << x << ", " << y << ")");
        const std::uint32_t p = pixels[static_cast<std::size_t>(y * c.width + x)];
        const int red = static_cast<int>(p >> 16 & 0xFF), green = static_cast<int>(p >> 8 & 0xFF),
                  blue = static_cast<int>(p & 0xFF);
        const bool isRed = c.colours[x] == 'r';
        EXPECT_GE(isRed ? red : blue, 240);
        EXPECT_LE(isRed ? blue : red, 15);
        EXPECT_LE(green, 15);
      }
  }
}

TEST_F(SaveTest, TwentyFourBitRowsArePaddedToFourBytes) {
  const std::uint8_t bits[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  // bottom row
                               10, 11, 12, 13, 14, 15, 16, 17, 18};
  const fs::path path = dir / "rows.bmp";
  ASSERT_TRUE(doc.WriteRgb24AsBmp(bits, 3, 2, path.string()));
  const auto file = tovrin_test::ReadAll(path);
  ASSERT_EQ(file.size(), 54u + 24);
  EXPECT_EQ(file[28], 24);                  // bits per pixel
  EXPECT_EQ(file[34] | file[35] << 8, 24);  // image size: 2 rows of 12
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 63),
            std::vector<std::uint8_t>(bits, bits + 9));  // first row as given
  EXPECT_EQ(file[63] | file[64] | file[65], 0);          // padding
  EXPECT_EQ(file[66], 10);                               // second row at 12 bytes
}

TEST_F(SaveTest, ThePrimaryPictureIsSavedUpright) {
  Load(0);
  const fs::path path = dir / "primary.bmp";
  ASSERT_TRUE(doc.SavePrimaryPictureAsBmp(path.string()));
  int width = 0, height = 0;
  EXPECT_EQ(ReadBmpPixels(path, width, height), ExpectedPixels(0));
  EXPECT_FALSE(doc.SavePrimaryPictureAsBmp(""));
}

}  // namespace
