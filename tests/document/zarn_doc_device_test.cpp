// Capture devices opened into a document's channels (File > Open > Media
// Device...) and played by the engine, on devices the test program provides.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "device_fixture.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "options/opts_frame_exchange.h"
#include "platform/qt/commands.h"
#include "shell/command_ids.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;

namespace {

// Fixture for each test here: a document with prepared ports, a DV file written into the test's
// directory, and five test devices installed (webcam, DV camcorder, tuner and two audio inputs).
// The tests open these devices into channels and play them. TearDown stops the engine before it
// removes the devices.
class DeviceTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // The DV file is made before the device set because TestDevices::DvCam takes its path. If the
  // path is empty, the ASSERT ends SetUp before any device is installed.
  void SetUp() override {
    open_test::PreparePorts(doc);
    dvFile = TestDevices::MakeDvFile(dir.Path().string());
    ASSERT_FALSE(dvFile.empty());
    devices.emplace(std::vector<TestDevices::TTestDevice>{TestDevices::WebCam(), TestDevices::DvCam(dvFile),
                                                          TestDevices::Tuner(),
                                                          TestDevices::AudioInput("Test Microphone A", 440),
                                                          TestDevices::AudioInput("Test Microphone B", 660)});
  }
  // The engine is stopped, and the fixture waits until it no longer runs, before the devices are
  // reset. This way no playing session is left reading a device that has been removed.
  void TearDown() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
    devices.reset();
  }

  // Opens a device straight through OpenDeviceSource and skips the dialog. waveInId stays -1
  // unless an audio input's list number is given.
  bool OpenDevice(const std::string& path, std::int32_t category, std::int32_t kind, const std::string& name,
                  int channel, std::int32_t waveInId = -1) {
    ZarnDoc::CZarnDoc::TDeviceOpenRecord record;
    record.deviceCategory = category;
    record.deviceKind = kind;
    record.name = name;
    record.path = path;
    record.waveInId = waveInId;
    return doc.OpenDeviceSource(record, channel);
  }

  std::string dvFile;
  // Held in an optional so SetUp can build the set after the DV file exists and TearDown can
  // remove it at a chosen point.
  std::optional<device_test::TTestDeviceSet> devices;
  ZarnDoc::CZarnDoc doc;
};

// The dialog choices put the webcam in channel 0 and attach microphone B in channel 1. The
// webcam's reader then refers to channel 1 both by its number and by the microphone's device path.
TEST_F(DeviceTest, AWebcamWithAnAttachedMicrophoneFillsTwoChannels) {
  bool shown = false;
  // Stands in for running the modal dialog. It calls the dialog's own Initialise and makes its
  // choices on the dialog's lists before accept, so the document's handling of the result is what
  // gets tested.
  doc.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
    shown = true;
    dialog.Initialise();
    device_test::Choose(dialog.DeviceList(), device_test::IndexOf(dialog.DeviceList(), "Test WebCam"));
    EXPECT_EQ(dialog.TypeEdit()->text(), "WebCam");
    device_test::Choose(dialog.DocumentList(), dialog.DocumentList()->findData(1));
    dialog.ChannelList()->setCurrentIndex(dialog.ChannelList()->findData(0));
    device_test::AttachAudioInput(dialog, "Test Microphone B", 1);
    dialog.accept();
    return true;
  };
  // File > Open > Media Device... (enabled always).
  platform::qt::TCmdUI ui(shell::ID_FILE_OPEN_DEVICE);
  // The Update pass fills ui. The Command pass runs the dialog callback before it returns, which
  // is why shown can be checked right after.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_DEVICE, platform::qt::TCmdCode::Update, &ui));
  EXPECT_TRUE(ui.Enabled());
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_DEVICE, platform::qt::TCmdCode::Command, nullptr));
  ASSERT_TRUE(shown);
  // The streamed text is only evaluated when the expectation fails, that is, when Texts() is not
  // empty, so indexing [0] there has an element to read.
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
  ASSERT_TRUE(doc.m_Source[0].bOpen);
  ASSERT_TRUE(doc.m_Source[1].bOpen);
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_DEVICE);
  EXPECT_EQ(doc.m_Source[0].sDisplayName, "Test WebCam");
  EXPECT_EQ(doc.m_Source[0].nDeviceKind, SDC_WEBCAM);
  EXPECT_EQ(doc.m_Source[1].sDisplayName, "Test Microphone B");
  EXPECT_EQ(doc.m_Source[1].nDeviceKind, SDC_AUDIO_INPUT);
  const ReadStream::TReaderDeviceSettings& video = doc.ChannelReader(0).DeviceSettings();
  EXPECT_TRUE(video.bAudioFromChannel);
  EXPECT_EQ(video.nAudioChannel, 1);
  EXPECT_EQ(video.sAudioDevicePath, doc.m_Source[1].sPath);
  // The webcam's first picture is in its port.
  EXPECT_LE(open_test::MaxDifference(open_test::PortPicture(doc, 0), device_test::DevicePattern("YUY2")), 0);

  // Played, the webcam's session takes the microphone along: it reports
  // the audio device found, and the sound reaches the output.
  TestDevices::ResetLevel();
  // ResetLevel runs just before playing so that SoundBuffers counts only what this play produces.
  // Findings and frame counts arrive while the engine runs, so they are polled with RunUntil.
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  EXPECT_TRUE(doc_test::RunUntil([this] { return doc.DeviceFindings(0).bAudioFound; }));
  EXPECT_TRUE(doc.DeviceFindings(0).bVideoFound);
  EXPECT_TRUE(doc_test::RunUntil([this] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= 3; }));
  EXPECT_TRUE(doc_test::RunUntil([] { return TestDevices::SoundBuffers() >= 3; }));
  doc.m_Engine.StopPlaying();
  EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
}

// The start-playing switch for webcams is on and the command toggles. Opening a webcam together
// with its microphone must ask for a start exactly once: a second request would pause the play
// again.
TEST_F(DeviceTest, AWebcamAndItsAttachedMicrophoneStartPlayingOnce) {
  // The webcam's start-playing switch is on; the main window counts
  // "Start / Pause - Replay", which toggles.
  open_test::TSettingsApplication app;
  app.state.startPlaying[START_WEBCAM] = 1;
  doc_test::TRecordingMainWindow main;
  int starts = 0;
  platform::qt::CCmdTarget target;
  target.OnCommand(shell::ID_NAVIGATE_START_PAUSE, [&starts] { ++starts; });
  target.OnUpdate(shell::ID_NAVIGATE_START_PAUSE, [](platform::qt::TCmdUI& ui) { ui.Enable(true); });
  // The router is parented to the main window. Its chain hands every command to target, so
  // ID_NAVIGATE_START_PAUSE reaches the starts counter.
  auto* router = new platform::qt::TCommandRouter(&main.window);
  router->SetChain([&target] { return std::vector<platform::qt::ICommandTarget*>{&target}; });
  doc.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
    dialog.Initialise();
    device_test::Choose(dialog.DeviceList(), device_test::IndexOf(dialog.DeviceList(), "Test WebCam"));
    device_test::Choose(dialog.DocumentList(), dialog.DocumentList()->findData(1));
    dialog.ChannelList()->setCurrentIndex(dialog.ChannelList()->findData(0));
    device_test::AttachAudioInput(dialog, "Test Microphone A", 1);
    dialog.accept();
    return true;
  };
  doc.OnFileOpenDevice();
  ASSERT_TRUE(doc.m_Source[1].bOpen);
  ASSERT_TRUE(doc.ChannelReader(0).DeviceSettings().bAudioFromChannel);
  EXPECT_TRUE(doc_test::RunUntil([&starts] { return starts >= 1; }));
  // Every start the opens asked for has been carried out by now.
  QApplication::processEvents();
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

// The record carries wave-in number 0, which is stale. The document has to find microphone B by
// its name and take the path of B's current number.
TEST_F(DeviceTest, AnAudioInputIsFoundAgainByItsNameWhenItsNumberMoved) {
  // The dialog showed microphone B as number 0; the platform's list has
  // changed since, and B is number 1 now.
  ASSERT_TRUE(OpenDevice("", SDC_AUDIO_INPUT, SDC_AUDIO_INPUT, "Test Microphone B", 2, 0));
  EXPECT_EQ(doc.m_Source[2].sDisplayName, "Test Microphone B");
  std::vector<std::string> names, descriptions, paths;
  std::vector<std::int32_t> ids, categories, again;
  // The platform's device list is read here to learn B's present number, which the document's
  // stored path is then compared against.
  DShowMgr::TMediaDeviceList list{0, &names, &descriptions, &paths, &ids, &categories, &again, false, true};
  ASSERT_TRUE(DShowMgr::ListMediaDevices(&list));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == "Test Microphone B") {
      EXPECT_EQ(doc.m_Source[2].sPath, DVGraph::WaveInPath(ids[i]));
    }
  // A name that is not listed any more opens nothing.
  EXPECT_FALSE(OpenDevice("", SDC_AUDIO_INPUT, SDC_AUDIO_INPUT, "Unplugged Microphone", 3, 0));
  EXPECT_FALSE(doc.m_Source[3].bOpen);
}

// The devices are cleared after the webcam is chosen but before accept, so the open that follows
// fails. rfind(prefix, 0) == 0 checks that the single message starts with the text up to the list
// index.
TEST_F(DeviceTest, ADeviceThatCannotOpenIsReportedWithItsListIndex) {
  doc.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
    dialog.Initialise();
    const int index = device_test::IndexOf(dialog.DeviceList(), "Test WebCam");
    device_test::Choose(dialog.DeviceList(), index);
    TestDevices::ClearDevices();  // unplugged while the dialog was open
    dialog.accept();
    return true;
  };
  doc.OnFileOpenDevice();
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0].rfind("Can not open system device\nTest WebCam\nwith list index ", 0), 0u)
      << sink.Texts()[0];
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

// SilentCam never delivers a frame. With the grab timeout lowered to 400 ms the open fails
// quickly, and the 10 ms timer counts ticks during the wait. Ticks above zero show the event loop
// kept running while the open waited.
TEST_F(DeviceTest, ACameraThatGivesNoFrameFailsTheOpenWhileTheWindowsPaint) {
  TestDevices::InstallDevices({TestDevices::SilentCam()});
  DVGraph::SetGrabTimeout(std::chrono::milliseconds(400));
  int ticks = 0;
  QTimer painter;
  QObject::connect(&painter, &QTimer::timeout, [&ticks] { ++ticks; });
  painter.start(10);
  EXPECT_FALSE(OpenDevice("test:silent", SDC_VIDEO_INPUT, SDC_WEBCAM, "Silent WebCam", 0));
  // Puts the grab timeout back to ten seconds before the checks, so a failed expectation cannot
  // leave the short timeout in place.
  DVGraph::SetGrabTimeout(std::chrono::seconds(10));
  EXPECT_FALSE(doc.m_Source[0].bOpen);
  EXPECT_GT(ticks, 0) << "the windows stood still while the device was waited for";
}

// Three devices in channels 0 to 2 and a raw YUV file in channel 3 all play at once, and each must
// reach five frames.
TEST_F(DeviceTest, EveryKindPlaysBesideARawYuvChannel) {
  ASSERT_TRUE(OpenDevice("test:webcam", SDC_VIDEO_INPUT, SDC_WEBCAM, "Test WebCam", 0));
  ASSERT_TRUE(OpenDevice(TestDevices::kTunerPath, SDC_VIDEO_INPUT, SDC_TV_TUNER, "Test TV tuner", 1));
  ASSERT_TRUE(OpenDevice("test:dv", SDC_VIDEO_INPUT, SDC_DVCAM, "Test DV camcorder", 2));
  const std::string clip = Path("clip.yuv");
  // One 640x480 4:2:0 frame is 640*480*3/2 = 460800 bytes, so the clip holds 30 frames (13,824,000
  // bytes) with every byte set to 90.
  tovrin_test::WriteAll(clip, std::vector<std::uint8_t>(640 * 480 * 3 / 2 * 30, 90));
  TOpenSourceArgs args;
  args.path = clip;
  args.channel = 3;
  ASSERT_TRUE(doc.OpenSourceInChannel(args));
  EXPECT_EQ(doc.m_Source[0].eSourcePixelFormat, PF_YUY2);
  EXPECT_EQ(doc.m_Source[1].eSourcePixelFormat, PF_UYVY);
  doc.ch_nDecoderVideoOutPeriod = 40;
  // The chained assignment sets the document's process flag and the engine channel's play flag to
  // true for all four channels.
  for (int ch = 0; ch < 4; ++ch) doc.ch_bEnableProcess[ch] = doc.EngineChannel(ch).bPlayEnable = true;
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  const auto counted = [this](int ch) { return doc.m_Engine.m_Channel[ch].nFrameCount.load(); };
  EXPECT_TRUE(doc_test::RunUntil([&] {
    return counted(0) >= 5 && counted(1) >= 5 && counted(2) >= 5 && counted(3) >= 5;
  })) << "frames "
      << counted(0) << ", " << counted(1) << ", " << counted(2) << ", " << counted(3);
  // Each device reported what it is.
  EXPECT_TRUE(doc_test::RunUntil([this] {
    // nKind stays 0 until a channel's session reports its findings, so the loop waits for all
    // three devices to report.
    return doc.DeviceFindings(0).nKind != 0 && doc.DeviceFindings(1).nKind != 0 &&
           doc.DeviceFindings(2).nKind != 0;
  }));
  EXPECT_EQ(doc.DeviceFindings(0).nKind, SDC_WEBCAM);
  EXPECT_EQ(doc.DeviceFindings(1).nKind, SDC_TV_TUNER);
  EXPECT_TRUE(doc.DeviceFindings(1).bTunerFound);
  EXPECT_EQ(doc.DeviceFindings(2).nKind, SDC_DVCAM);
  doc.m_Engine.StopPlaying();
  EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  // The ports show the devices' pictures as they played: the camera's YUY2
  // through the program's own conversion, as when it was opened.
  EXPECT_LE(open_test::MaxDifference(open_test::PortPicture(doc, 0), device_test::DevicePattern("YUY2")), 0);
  // The YUY2 port must match its pattern exactly, while the UYVY port may differ by up to 2.
  EXPECT_LE(open_test::MaxDifference(open_test::PortPicture(doc, 1), device_test::DevicePattern("UYVY")), 2);
}

// A notice whose kind matches the stored one is kept as it came, including the crossbar flags. A
// notice of another kind (6 here) is still answered true but leaves the stored findings untouched.
// A null notice returns false.
TEST_F(DeviceTest, TheKindNoticeIsKeptAsItCameForADeviceKind) {
  DVGraph::TDeviceFindings findings;
  findings.nKind = SDC_TV_TUNER;
  findings.bVideoFound = true;
  findings.bFirstCrossbarPages = true;
  findings.bTunerFound = true;
  ASSERT_TRUE(doc.OnDeviceKindNotice(2, &findings));
  EXPECT_EQ(doc.DeviceFindings(2).nKind, SDC_TV_TUNER);
  EXPECT_TRUE(doc.DeviceFindings(2).bFirstCrossbarPages);
  EXPECT_FALSE(doc.DeviceFindings(2).bSecondCrossbarPages);
  // Another kind leaves them; no notice is no answer.
  findings.nKind = 6;
  findings.bVideoFound = false;
  // bVideoFound was set to false in this notice, yet the stored value stays true, which shows that
  // nothing of this notice was copied.
  EXPECT_TRUE(doc.OnDeviceKindNotice(2, &findings));
  EXPECT_EQ(doc.DeviceFindings(2).nKind, SDC_TV_TUNER);
  EXPECT_TRUE(doc.DeviceFindings(2).bVideoFound);
  EXPECT_FALSE(doc.OnDeviceKindNotice(2, nullptr));
}

}  // namespace
