// "Start / Stop recording" on a channel whose capture device records inside
// its own graph: each stretch between on and off is its own file beside the
// channel's output name, and a start the session cannot make takes the
// channel out of the recording with a message naming the channel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <any>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "document/doc_recording.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "open_fixture.h"
#include "options/opts_save_stream.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "shell/toolbars.h"
#include "tests/capture/record_read_back.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
namespace fs = std::filesystem;

namespace {

// The test webcam opened in channel 1, its sound going to the level sink.
void OpenTestWebCam(ZarnDoc::CZarnDoc& doc) {
  TestDevices::InstallDevices({TestDevices::WebCam()});
  setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  ASSERT_TRUE(doc.OpenDeviceSource(device_test::WebCamRecord(), 0));
}

class CaptureRecordDocTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    open_test::PreparePorts(doc);
    OpenTestWebCam(doc);
  }
  void TearDown() override {
    Stop();
    TestDevices::ClearDevices();
  }
  // Channel 0 records raw AVI inside the webcam's graph into the folder.
  void RecordAviInto(const fs::path& folder) {
    SaveStream::CSaveStream& r = doc.Recording().Recorder(0);
    r.SetOutputFileFormat(FF_AVI);
    r.m_sOutputFolder = folder.string();
    r.m_sPrefix = "cam";
    r.m_sTitle = "";
    r.m_sExtension = ".avi";
    doc.ChannelReader(0).DeviceSettings().nCaptureWorkMode = 2;
    doc.EngineChannel(0).bRecordChannel = true;
    doc.ch_bEnableProcess[0] = doc.EngineChannel(0).bPlayEnable = true;
    doc.ch_nDecoderVideoOutPeriod = 40;
  }
  bool Play() {
    if (!doc.m_Engine.StartPlaying()) return false;
    return doc_test::RunUntil([this] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= 3; });
  }
  void Stop() {
    if (!doc.m_Engine.IsRunning()) return;
    doc.m_Engine.StopPlaying();
    doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
  }
  static std::uintmax_t Size(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
  }
  ZarnDoc::CZarnDoc doc;
};

TEST_F(CaptureRecordDocTest, EachStretchOfTheCommandIsItsOwnFile) {
  RecordAviInto(dir.Path());
  ASSERT_TRUE(Play());
  const fs::path output = doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile;
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.parent_path(), dir.Path());
  std::string numbered = output.stem().string() + "_000" + output.extension().string();
  const fs::path second = output.parent_path() / numbered;
  for (const fs::path& file : {output, second}) {
    doc.OnCaptureRecord();
    ASSERT_TRUE(doc.RecordingSwitch());
    // The stretch grows while the preview goes on.
    const std::int64_t frames = doc.m_Engine.m_Channel[0].nFrameCount.load();
    EXPECT_TRUE(doc_test::RunUntil([&] { return Size(file) > 200000; })) << file;
    EXPECT_TRUE(
        doc_test::RunUntil([&] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= frames + 3; }));
    doc.OnCaptureRecord();
    EXPECT_FALSE(doc.RecordingSwitch());
  }
  Stop();
  EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
  EXPECT_GT(Size(output), 200000u);
  EXPECT_GT(Size(second), 200000u);
}

TEST_F(CaptureRecordDocTest, AStartTheSessionCannotMakeTakesTheChannelOutWithAMessage) {
  // The recorder's folder does not exist: the stretch cannot open its file.
  RecordAviInto(dir / "missing");
  ASSERT_TRUE(Play());
  doc.OnCaptureRecord();
  EXPECT_FALSE(doc.EngineChannel(0).bRecordChannel);
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0].rfind("Recording channel 1 could not start: ", 0), 0u) << sink.Texts()[0];
  EXPECT_NE(sink.Texts()[0].find(doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile), std::string::npos)
      << sink.Texts()[0];
  // The system's reason comes with it.
  EXPECT_NE(sink.Texts()[0].find(std::strerror(ENOENT)), std::string::npos) << sink.Texts()[0];
  // The preview goes on.
  const std::int64_t frames = doc.m_Engine.m_Channel[0].nFrameCount.load();
  EXPECT_TRUE(doc_test::RunUntil([&] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= frames + 3; }));
}

// Whether the Capture toolbar's record button shows the channel armed.
bool CaptureButtonArmed(ZarnDoc::CZarnDoc& doc, int channel) {
  platform::qt::TCmdUI ui(shell::ID_CAPTURE_RECORD);
  EXPECT_TRUE(doc.OnCmdMsg(shell::ID_CAPTURE_RECORD, platform::qt::TCmdCode::Update, &ui));
  const auto* state = std::any_cast<shell::TCaptureButtonState>(&ui.State());
  EXPECT_NE(state, nullptr);
  return state && state->channel[channel][0] != 0;
}

// A recording that its file cannot take any more (a file-size limit here;
// a full disk alike) is told as it happens, not at Stop: the message names
// the file and the system's reason, the channel leaves the recording (the
// button no longer shows it armed), the preview goes on, and the file holds
// whole frames that read back. It once went on with no word and the button
// red until Stop.
TEST_F(CaptureRecordDocTest, ARecordingItsFileCannotTakeIsToldAtOnceAndTheButtonGoesOff) {
  RecordAviInto(dir.Path());
  ASSERT_TRUE(Play());
  const std::string output = doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile;
  ASSERT_FALSE(output.empty());
  // Room for the header and a few of the webcam's pictures (320 x 240 YUY2).
  constexpr std::uint64_t kLimit = 320 * 240 * 2 * 7 / 2;
  {
    tovrin_test::TFileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.Ok());
    doc.OnCaptureRecord();
    ASSERT_TRUE(doc.RecordingSwitch());
    EXPECT_TRUE(doc_test::RunUntil([&] { return !sink.Texts().empty() || !doc.m_Engine.IsRunning(); }));
    EXPECT_TRUE(doc.m_Engine.IsRunning()) << "nothing was said before the session ended";
    EXPECT_FALSE(doc.EngineChannel(0).bRecordChannel);
    EXPECT_FALSE(CaptureButtonArmed(doc, 0)) << "the button still shows the channel armed";
    const std::int64_t frames = doc.m_Engine.m_Channel[0].nFrameCount.load();
    EXPECT_TRUE(
        doc_test::RunUntil([&] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= frames + 3; }));
    Stop();
  }
  const std::vector<std::string> texts = sink.Texts();
  ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? std::string("nothing said") : texts.back());
  std::smatch match;
  const std::regex pattern(
      "Channel 1: The recording into \"" + output +
      "\" stopped: File too large\\. The file keeps the ([0-9]+) frames recorded before\\.");
  ASSERT_TRUE(std::regex_match(texts[0], match, pattern)) << texts[0];
  const int written = std::stoi(match[1].str());
  EXPECT_GE(written, 1);
  EXPECT_LE(Size(output), kLimit);
  const capture_test::TReadBack back = capture_test::ReadBackFile(output);
  EXPECT_TRUE(back.bEnded);
  EXPECT_EQ(back.nFrames, written);
  EXPECT_EQ(capture_test::FfmpegVideoFrames(output), written);
}

TEST_F(CaptureRecordDocTest, ARecordingFromTheStartWhoseFileIsRefusedIsToldAndLeavesTheChannelOut) {
  const struct {
    const char* what;
    bool bFolderExists;
    bool bFileExists;
    std::string reason;  // a part of the message besides the file's name
  } cases[] = {
      {"a file of someone else's", true, true, "exists already"},
      {"a folder that does not exist", false, false, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    const fs::path folder = dir / (c.bFolderExists ? "kept" : "missing");
    if (c.bFolderExists) fs::create_directories(folder);
    RecordAviInto(folder);
    // One name for every session: no clip number that would step aside.
    doc.Recording().Recorder(0).m_bFirstNumber = false;
    const fs::path taken = folder / "cam.avi";
    if (c.bFileExists) {
      std::FILE* f = std::fopen(taken.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("mine", f);
      std::fclose(f);
    }
    // Recording is on when the session starts.
    if (!doc.RecordingSwitch()) doc.OnCaptureRecord();
    ASSERT_TRUE(doc.RecordingSwitch());
    ASSERT_TRUE(Play());
    EXPECT_FALSE(doc.EngineChannel(0).bRecordChannel);
    ASSERT_EQ(sink.Texts().size(), 1u);
    const std::string text = sink.Texts()[0];
    EXPECT_EQ(text.rfind("Recording channel 1 could not start: ", 0), 0u) << text;
    EXPECT_NE(text.find(taken.string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // The preview goes on, and the file that was there is as it was.
    const std::int64_t frames = doc.m_Engine.m_Channel[0].nFrameCount.load();
    EXPECT_TRUE(
        doc_test::RunUntil([&] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= frames + 3; }));
    Stop();
    if (c.bFileExists) {
      EXPECT_EQ(Size(taken), 4u);
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
  }
}

// Recording from a camera as a person does it in the window: "Capture
// Stream Options" while stopped, a format chosen on the page, OK, play,
// "Start / Stop recording", two seconds of pictures, "Start / Stop
// recording" again, stop.
class CaptureRecordWindowTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    OpenTestWebCam(doc);
    if (HasFatalFailure()) return;
    doc.ch_bEnableProcess[0] = doc.EngineChannel(0).bPlayEnable = true;
    // Where the channel's recordings go (set earlier on the page's target
    // path settings).
    SaveStream::CSaveStream& r = doc.Recording().Recorder(0);
    r.m_sOutputFolder = dir.Path().string();
    r.m_sPrefix = "cam";
    r.m_sTitle = "";
  }
  void TearDown() override {
    Stop();
    TestDevices::ClearDevices();
  }
  // The page of "Capture Stream Options": channel 1 records in the format,
  // chosen as the list's own choice; OK. False when no sheet came up or the
  // page does not offer the format.
  bool ChooseOnThePage(std::int32_t format) {
    bool shown = false, offered = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* sheet = qobject_cast<ZarnOptions::CZarnOptions*>(QApplication::activeModalWidget());
      if (!sheet || !sheet->isVisible() || shown) return;
      shown = true;
      auto* page = dynamic_cast<OptsSaveStream::CZarnOptsSaveStream*>(sheet->ActivePage());
      if (page) {
        page->SelectFormat(format);
        offered = page->SelectedFormat() == format;
        if (offered) emit page->m_pFormat->activated(page->m_pFormat->currentIndex());
        page->m_pEnable->setChecked(true);
      }
      sheet->OkButton()->click();
    });
    timer.start(5);
    doc.RunDocumentSheet(shell::ID_CAPTURE_STREAM_OPTIONS);
    timer.stop();
    return shown && offered;
  }
  // Plays until the new session's third frame: the count a session before
  // it left goes back to 0 first.
  bool Play() {
    const std::int64_t before = Frames();
    if (!doc.m_Engine.StartPlaying()) return false;
    if (before > 0 && !doc_test::RunUntil([&] { return Frames() < before; })) return false;
    return doc_test::RunUntil([this] { return Frames() >= 3; });
  }
  void Stop() {
    if (!doc.m_Engine.IsRunning()) return;
    doc.m_Engine.StopPlaying();
    EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  }
  std::int64_t Frames() { return doc.m_Engine.m_Channel[0].nFrameCount.load(); }
  std::size_t FileCount() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) ++n;
    return n;
  }

  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

TEST_F(CaptureRecordWindowTest, TwoSecondsRecordedInEachCaptureContainerReadBackWithTheirFrames) {
  const struct {
    std::int32_t format;
    const char* extension;
    std::int32_t workMode;  // where the graph records
  } cases[] = {{FF_AVI, ".avi", 2}, {FF_WMV, ".wmv", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    sink.Clear();
    ASSERT_TRUE(ChooseOnThePage(c.format)) << "the page does not offer the format";
    EXPECT_EQ(doc.ChannelReader(0).DeviceSettings().nCaptureWorkMode, c.workMode);
    EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel);
    TestDevices::ResetSensorFrames();
    ASSERT_TRUE(Play());
    const fs::path file = doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile;
    EXPECT_EQ(file.parent_path(), dir.Path());
    EXPECT_EQ(file.extension(), c.extension);
    const std::int64_t shownBeforePress = Frames();
    doc.OnCaptureRecord();
    ASSERT_TRUE(doc.RecordingSwitch());
    // Two seconds of pictures.
    const std::int64_t from = Frames();
    ASSERT_TRUE(doc_test::RunUntil([&] { return Frames() >= from + 50; }));
    doc.OnCaptureRecord();
    const std::int64_t shown = Frames() - from;
    Stop();
    // The frames the camera made in the session; those the preview showed
    // before the press were past the recording's branch before it joined.
    const auto made = static_cast<std::int64_t>(TestDevices::SensorFrames());
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
    ASSERT_TRUE(fs::exists(file)) << file;
    const capture_test::TReadBack back = capture_test::ReadBackFile(file.string());
    EXPECT_TRUE(back.bEnded) << file;
    EXPECT_TRUE(back.bIncreasing) << file;
    // At least the frames the preview showed meanwhile (the switch falls a
    // few frames either side), at most what the camera made from the press
    // on (a loaded machine's preview shows fewer than it records).
    EXPECT_GE(back.nFrames, shown - 10) << file;
    EXPECT_LE(back.nFrames, made - shownBeforePress) << file << ": the camera made " << made;
    // The next recording is a file of its own.
    doc.Recording().Recorder(0).m_bFirstNumber = true;
  }
}

// Play, then at once "Start / Stop recording" (once, or on and off again)
// before the camera's first frame: the switch is held for the session's
// start, as it would be for a session already running; no refusal.
TEST_F(CaptureRecordWindowTest, TheSwitchPressedWhileTheSessionStartsHoldsForItsStart) {
  const struct {
    const char* what;
    int presses;  // 1: recording on; 2: on and off again
  } cases[] = {{"switched on", 1}, {"switched on and off", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    ASSERT_TRUE(ChooseOnThePage(FF_AVI));
    const std::size_t filesBefore = FileCount();
    // The count the session before left (a new session counts from 0).
    doc.m_Engine.m_Channel[0].nFrameCount.store(0);
    ASSERT_TRUE(doc.m_Engine.StartPlaying());
    for (int i = 0; i < c.presses; ++i) doc.OnCaptureRecord();
    // Pressed while the session was still on its way.
    ASSERT_EQ(Frames(), 0);
    EXPECT_EQ(doc.RecordingSwitch(), c.presses == 1);
    EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel);
    ASSERT_TRUE(doc_test::RunUntil([this] { return Frames() >= 3; }));
    const fs::path file = doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile;
    ASSERT_FALSE(file.empty());
    if (c.presses == 1) {
      // The recording grows from the session's start.
      EXPECT_TRUE(doc_test::RunUntil([&] { return fs::exists(file) && fs::file_size(file) > 200000; }))
          << file;
      doc.OnCaptureRecord();
    } else {
      // The session has run a while without a stretch.
      const std::int64_t from = Frames();
      EXPECT_TRUE(doc_test::RunUntil([&] { return Frames() >= from + 10; }));
    }
    const std::int64_t shown = Frames();
    Stop();
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
    EXPECT_TRUE(doc.EngineChannel(0).bRecordChannel);
    if (c.presses == 2) {
      EXPECT_FALSE(fs::exists(file)) << file;
      EXPECT_EQ(FileCount(), filesBefore);
      continue;
    }
    ASSERT_TRUE(fs::exists(file)) << file;
    const capture_test::TReadBack back = capture_test::ReadBackFile(file.string());
    EXPECT_TRUE(back.bEnded) << file;
    // About every frame the preview showed, the first ones too.
    EXPECT_GE(back.nFrames, shown - 10) << file;
    doc.Recording().Recorder(0).m_bFirstNumber = true;
  }
}

// The same press when the channel's file is someone else's: the session,
// once up, cannot start the recording and says why, once, and the channel
// leaves the recording (the toolbar no longer shows it armed); the file
// stays as it was.
TEST_F(CaptureRecordWindowTest, APressWhileTheSessionStartsWhoseFileIsTakenIsToldOnce) {
  ASSERT_TRUE(ChooseOnThePage(FF_AVI));
  doc.Recording().Recorder(0).m_bFirstNumber = false;
  const fs::path taken = dir.Path() / "cam.avi";
  {
    std::FILE* f = std::fopen(taken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("mine", f);
    std::fclose(f);
  }
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  doc.OnCaptureRecord();
  ASSERT_EQ(Frames(), 0);
  ASSERT_TRUE(doc_test::RunUntil([this] { return !sink.Texts().empty(); }));
  const std::string text = sink.Texts()[0];
  EXPECT_EQ(text.rfind("Recording channel 1 could not start: ", 0), 0u) << text;
  EXPECT_NE(text.find(taken.string()), std::string::npos) << text;
  EXPECT_NE(text.find("exists already"), std::string::npos) << text;
  // Out of the recording by the time it is told: with no other channel
  // armed, "Start / Stop recording" has nothing to switch.
  EXPECT_FALSE(doc.EngineChannel(0).bRecordChannel);
  platform::qt::TCmdUI ui(shell::ID_CAPTURE_RECORD);
  doc.OnCmdMsg(shell::ID_CAPTURE_RECORD, platform::qt::TCmdCode::Update, &ui);
  EXPECT_FALSE(ui.Enabled());
  // The preview goes on, and nothing more is said.
  const std::int64_t from = Frames();
  EXPECT_TRUE(doc_test::RunUntil([&] { return Frames() >= from + 10; }));
  Stop();
  EXPECT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(fs::file_size(taken), 4u);
}

// The same press while a session starts (or recording on before the
// session) when the session then cannot start at all: the device is gone by
// the time the session looks for it, it does not offer the picture size the
// channel asks for, or its graph fails as it starts. The channel leaves the
// recording (the toolbar no longer shows it armed) and the user is told
// why, once; no file is made.
TEST_F(CaptureRecordWindowTest, ARecordingOfASessionThatCannotStartIsToldOnceAndLeavesTheChannelOut) {
  enum TBreak { DEVICE_GONE, SIZE_NOT_OFFERED, GRAPH_FAILS };
  const struct {
    const char* what;
    TBreak eBreak;
    bool fromTheStart;  // recording switched on before the session, else pressed while it starts
    const char* reason;
  } cases[] = {{"the device is gone", DEVICE_GONE, false, "The device test:webcam is not available."},
               {"a size the device does not offer", SIZE_NOT_OFFERED, false,
                "The device does not offer the picture size 800 x 600."},
               {"the device's graph fails as it starts", GRAPH_FAILS, false, "The device did not start."},
               {"the device is gone, recording from the start", DEVICE_GONE, true, "is not available"}};
  // The webcam's place taken by one whose element has nothing to read.
  TestDevices::TTestDevice broken = TestDevices::WebCam();
  broken.element = "filesrc location=\"" + (dir / "no such file").string() +
                   "\" ! capsfilter caps=video/x-raw,format=YUY2,width=320,height=240,framerate=30/1";
  const TMediaSource opened = doc.m_Source[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    TestDevices::InstallDevices({TestDevices::WebCam()});
    doc.m_Source[0] = opened;
    ASSERT_TRUE(ChooseOnThePage(FF_AVI));
    ASSERT_TRUE(doc.EngineChannel(0).bRecordChannel);
    if (c.eBreak == SIZE_NOT_OFFERED) {
      doc.m_Source[0].nWidth = 800;
      doc.m_Source[0].nHeight = 600;
    }
    const std::size_t filesBefore = FileCount();
    if (c.fromTheStart) doc.OnCaptureRecord();
    // The session waits in its device search while the switch is pressed.
    TestDevices::StallProbes(true);
    const int probes = TestDevices::ProbesBegun();
    ASSERT_TRUE(doc.m_Engine.StartPlaying());
    const bool searching = doc_test::RunUntil([&] { return TestDevices::ProbesBegun() > probes; });
    if (searching && !c.fromTheStart) doc.OnCaptureRecord();
    if (c.eBreak == DEVICE_GONE) TestDevices::ClearDevices();
    if (c.eBreak == GRAPH_FAILS) TestDevices::InstallDevices({broken});
    TestDevices::StallProbes(false);
    ASSERT_TRUE(searching);
    EXPECT_TRUE(doc.RecordingSwitch());
    ASSERT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
    // Told by the time the session has ended.
    ASSERT_EQ(sink.Texts().size(), 1u);
    const std::string text = sink.Texts()[0];
    EXPECT_EQ(text.rfind("Recording channel 1 could not start: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_FALSE(doc.EngineChannel(0).bRecordChannel);
    platform::qt::TCmdUI ui(shell::ID_CAPTURE_RECORD);
    doc.OnCmdMsg(shell::ID_CAPTURE_RECORD, platform::qt::TCmdCode::Update, &ui);
    EXPECT_FALSE(ui.Enabled());
    EXPECT_EQ(FileCount(), filesBefore);
    doc.OnCaptureRecord();  // the switch off again for the next case
  }
}

}  // namespace
