// PipeWire virtual cameras (on the test program's private PipeWire, a fresh
// camera for each test) listed by the Open Media Device dialog and opened
// into a document's channels, played by the engine.

#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <memory>
#include <set>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"
#include "tests/support/pipewire/pipewire_fixture.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;

namespace {

class PipeWireDeviceTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    const TestPipeWire::CPrivatePipeWire& pipewire = TestPipeWire::Shared();
    ASSERT_TRUE(pipewire.Error().empty()) << pipewire.Error();
    open_test::PreparePorts(doc);
  }
  void TearDown() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
    ZarnDoc::CZarnDoc::SetDeviceDialogRunner(nullptr);
  }
  // Fresh cameras of 320 x 240 at 25 frames per second, served by one
  // process; their names (none when they could not be started).
  std::vector<std::string> StartCameras(int n) {
    std::vector<TestPipeWire::TCameraSpec> specs(static_cast<std::size_t>(n));
    for (TestPipeWire::TCameraSpec& spec : specs) spec.name = TestPipeWire::FreshName("PipeWire Doc Camera");
    camera = std::make_unique<TestPipeWire::CCamera>(specs);
    return camera->Started() ? camera->Names() : std::vector<std::string>();
  }

  // The cameras outlive the document's sessions on them.
  std::unique_ptr<TestPipeWire::CCamera> camera;
  ZarnDoc::CZarnDoc doc;
};

TEST_F(PipeWireDeviceTest, TheDialogListsEveryOneOfTwentyOneCameras) {
  const std::vector<std::string> names = StartCameras(21);
  ASSERT_EQ(names.size(), 21u) << "a camera's pipeline did not start";
  ASSERT_FALSE(TestPipeWire::WaitAllListed(names).empty()) << "the platform never listed all 21";
  std::vector<QString> listed;
  bool shown = false;
  ZarnDoc::CZarnDoc::SetDeviceDialogRunner([&](OpenDevice::COpenDevice& dialog) {
    shown = true;
    dialog.Initialise();
    for (int i = 0; i < dialog.DeviceList()->count(); ++i) listed.push_back(dialog.DeviceList()->itemText(i));
    dialog.reject();
    return false;
  });
  doc.OnFileOpenDevice();
  ASSERT_TRUE(shown);
  // Each camera once, under its own name.
  for (const std::string& name : names) {
    const QString wanted = QString::fromStdString(name);
    const auto n = std::count_if(listed.begin(), listed.end(), [&](const QString& item) {
      return item == wanted || item.endsWith(" " + wanted) || item.endsWith("\t" + wanted);
    });
    EXPECT_EQ(n, 1) << name;
  }
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

TEST_F(PipeWireDeviceTest, ACameraPlaysBesideARawYuvChannel) {
  const std::vector<std::string> names = StartCameras(1);
  ASSERT_EQ(names.size(), 1u);
  const std::string path = camera->WaitListed();
  ASSERT_FALSE(path.empty()) << "the camera was not listed";
  ZarnDoc::CZarnDoc::TDeviceOpenRecord record;
  record.deviceCategory = SDC_VIDEO_INPUT;
  record.deviceKind = SDC_WEBCAM;
  record.name = names[0];
  record.path = path;
  ASSERT_TRUE(doc.OpenDeviceSource(record, 0)) << (sink.Texts().empty() ? "" : sink.Texts()[0]);
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_DEVICE);
  EXPECT_EQ(doc.m_Source[0].sDisplayName, names[0]);
  EXPECT_EQ(doc.m_Source[0].nDeviceKind, SDC_WEBCAM);
  const std::string clip = Path("clip.yuv");
  tovrin_test::WriteAll(clip, std::vector<std::uint8_t>(640 * 480 * 3 / 2 * 30, 90));
  TOpenSourceArgs args;
  args.path = clip;
  args.channel = 1;
  ASSERT_TRUE(doc.OpenSourceInChannel(args));
  doc.ch_nDecoderVideoOutPeriod = 40;
  for (int ch = 0; ch < 2; ++ch) doc.ch_bEnableProcess[ch] = doc.m_bPlayEnable[ch] = true;
  // The camera's colour pattern.
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint8_t> rows = TestDevices::ReferenceFrame(
      "videotestsrc num-buffers=1 pattern=colors ! video/x-raw,format=I420,width=320,height=240 ! "
      "videoconvert ! video/x-raw,format=BGR",
      &w, &h);
  ASSERT_EQ(w, 320);
  const open_test::TRgbPicture expected = open_test::MakeRgbPicture(w, h, [&](int x, int y) {
    const std::uint8_t* p = rows.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  });
  std::uint64_t nOpened = 0;
  doc.m_VideoPortHub.Port(0).FrontBitmap(nOpened);
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  const auto counted = [this](int ch) { return doc.m_Engine.m_Channel[ch].nFrameCount.load(); };
  ASSERT_TRUE(doc_test::RunUntil([&] { return counted(0) >= 3 && counted(1) >= 3; }))
      << "frames " << counted(0) << ", " << counted(1);
  // The camera keeps counting (the raw clip holds 30 frames).
  const auto camera = counted(0);
  EXPECT_TRUE(doc_test::RunUntil([&] { return counted(0) >= camera + 5; })) << "frames " << counted(0);
  // The engine shows the played frames in the port: the camera's pattern.
  open_test::TRgbPicture port;
  EXPECT_TRUE(doc_test::RunUntil([&] {
    std::uint64_t nNow = 0;
    doc.m_VideoPortHub.Port(0).FrontBitmap(nNow);
    if (nNow <= nOpened + 2) return false;
    port = open_test::PortPicture(doc, 0);
    return true;
  })) << "no played picture reached the port";
  // The session's notice of what the device is arrived: a webcam, video
  // found, no sound, no selectors, no tuner.
  EXPECT_TRUE(doc_test::RunUntil([this] { return doc.m_DeviceCaps[0][0] == 1; }));
  const std::uint8_t webcam[5] = {1, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(doc.m_DeviceCaps[0][i], webcam[i]) << i;
  doc.m_Engine.StopPlaying();
  EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  ASSERT_EQ(port.width, 320);
  ASSERT_EQ(port.height, 240);
  const int difference = open_test::MaxDifference(port, expected);
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 10);
}

}  // namespace
