// A capture device that stops sending pictures while it plays: the
// controller's info line says so after two seconds and takes it back at the
// next picture, and a recording stretch that got no picture says so when it
// ends (its empty file is not kept).

#include <gtest/gtest.h>

#include <QLabel>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/doc_recording.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStalled = "Channel 1: the device has sent no picture for 2 seconds.";

class DeviceStallTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    TestDevices::CloseShutter(false);
    TestDevices::InstallDevices({TestDevices::StallingCam()});
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
    ZarnDoc::CZarnDoc::TDeviceOpenRecord record;
    record.deviceCategory = SDC_VIDEO_INPUT;
    record.deviceKind = SDC_WEBCAM;
    record.name = "Test Stalling WebCam";
    record.path = "test:stalling";
    ASSERT_TRUE(doc.OpenDeviceSource(record, 0));
    doc.ch_bEnableProcess[0] = doc.EngineChannel(0).bPlayEnable = true;
  }
  void TearDown() override {
    Stop();
    TestDevices::CloseShutter(false);
    TestDevices::ClearDevices();
  }
  bool Play() {
    if (!doc.m_Engine.StartPlaying()) return false;
    return doc_test::RunUntil([this] { return Frames() >= 3; });
  }
  void Stop() {
    if (!doc.m_Engine.IsRunning()) return;
    doc.m_Engine.StopPlaying();
    EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  }
  std::int32_t Frames() { return doc.m_Engine.m_Channel[0].nFrameCount.load(); }
  std::string InfoLine() { return doc.ControllerView()->InfoLine()->text().toStdString(); }
  // Channel 1 records raw AVI inside the device's graph into the test's
  // folder.
  void RecordAvi() {
    SaveStream::CSaveStream& r = doc.Recording().Recorder(0);
    r.SetOutputFileFormat(FF_AVI);
    r.m_sOutputFolder = dir.Path().string();
    r.m_sPrefix = "cam";
    r.m_sTitle = "";
    r.m_sExtension = ".avi";
    doc.ChannelReader(0).DeviceSettings().nCaptureWorkMode = 2;
    doc.EngineChannel(0).bRecordChannel = true;
  }
  // The message of a stretch of that file that got no picture.
  static std::string EmptyStretch(const std::string& file) {
    return "Channel 1: The recording into \"" + file +
           "\" got no picture from the device: the file is empty and is not kept.";
  }

  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

TEST_F(DeviceStallTest, TheInfoLineTellsADeviceThatStoppedSendingAndTakesItBack) {
  ASSERT_TRUE(Play());
  EXPECT_NE(InfoLine(), kStalled);
  const auto closed = std::chrono::steady_clock::now();
  TestDevices::CloseShutter(true);
  ASSERT_TRUE(doc_test::RunUntil([this] { return InfoLine() == kStalled; })) << InfoLine();
  // Not before the device has been silent for most of two seconds (its
  // last frames may still have been on their way when the shutter closed).
  EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1500));
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();

  // The next picture takes it back.
  const std::int32_t before = Frames();
  TestDevices::CloseShutter(false);
  EXPECT_TRUE(doc_test::RunUntil([&] { return Frames() > before && InfoLine() != kStalled; })) << InfoLine();

  // Paused, a device sends nothing, and nothing is said; a stop takes the
  // line back too.
  TestDevices::CloseShutter(true);
  ASSERT_TRUE(doc_test::RunUntil([this] { return InfoLine() == kStalled; }));
  doc.m_Engine.PausePlaying();
  EXPECT_TRUE(doc_test::RunUntil([this] { return InfoLine() != kStalled; })) << InfoLine();
  ASSERT_TRUE(doc.m_Engine.StartPlaying());  // resumes
  ASSERT_TRUE(doc_test::RunUntil([this] { return InfoLine() == kStalled; }));
  Stop();
  EXPECT_TRUE(doc_test::RunUntil([this] { return InfoLine() != kStalled; })) << InfoLine();
}

TEST_F(DeviceStallTest, ARecordingStretchThatGotNoPictureSaysSoWhenItEnds) {
  RecordAvi();
  ASSERT_TRUE(Play());
  const fs::path first = doc.ChannelReader(0).DeviceSettings().sCaptureOutputFile;
  ASSERT_FALSE(first.empty());
  const fs::path second = first.parent_path() / (first.stem().string() + "_000" + first.extension().string());
  const fs::path third = first.parent_path() / (first.stem().string() + "_001" + first.extension().string());

  // A stretch with pictures: nothing to say.
  doc.OnCaptureRecord();
  const std::int32_t frames = Frames();
  ASSERT_TRUE(doc_test::RunUntil([&] { return Frames() >= frames + 5; }));
  doc.OnCaptureRecord();
  // The camera stops; a stretch switched on and off meanwhile is told.
  TestDevices::CloseShutter(true);
  doc.OnCaptureRecord();
  doc.OnCaptureRecord();
  EXPECT_TRUE(doc_test::RunUntil([this] { return !sink.Texts().empty(); }));
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{EmptyStretch(second.string())});
  // What the message says is so when it comes: the empty file is gone.
  EXPECT_FALSE(fs::exists(second));
  // So is one the session's end closes.
  sink.Clear();
  doc.OnCaptureRecord();
  Stop();
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{EmptyStretch(third.string())});
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(third));
}

}  // namespace
