// Capture sessions on PipeWire virtual cameras, a fresh camera for each
// test on the test program's private PipeWire: the camera's picture at the
// size it offers, a size it lacks, and recording stretches read back.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "media/device_kinds.h"
#include "record_read_back.h"
#include "test_devices.h"
#include "tests/support/pipewire/pipewire_fixture.h"

using namespace ZarnTypes;
using namespace std::chrono_literals;
using capture_test::TOwner;
using capture_test::TRunning;
using capture_test::TSeenFrame;

namespace {

namespace fs = std::filesystem;

constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;
constexpr int kCameraRate = 25;

class PipeWireCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestPipeWire::CPrivatePipeWire& pipewire = TestPipeWire::Shared();
    ASSERT_TRUE(pipewire.Error().empty()) << pipewire.Error();
    TestPipeWire::TCameraSpec spec;
    spec.name = TestPipeWire::FreshName("PipeWire Test Camera");
    spec.nWidth = kCameraWidth;
    spec.nHeight = kCameraHeight;
    spec.nRate = kCameraRate;
    spec.pattern = "colors";
    m_pCamera = std::make_unique<TestPipeWire::CCamera>(spec);
    ASSERT_TRUE(m_pCamera->Started()) << "the camera's pipeline did not start";
    m_Path = m_pCamera->WaitListed();
    ASSERT_FALSE(m_Path.empty()) << "the camera was not listed";
  }
  void TearDown() override { m_pCamera.reset(); }

  std::unique_ptr<TestPipeWire::CCamera> m_pCamera;
  std::string m_Path;
};

// The camera's picture as 24-bit rows from the top.
std::vector<std::uint8_t> CameraPicture() {
  std::int32_t w = 0, h = 0;
  std::vector<std::uint8_t> rows = TestDevices::ReferenceFrame(
      "videotestsrc num-buffers=1 pattern=colors ! video/x-raw,format=I420,width=320,height=240 ! "
      "videoconvert ! video/x-raw,format=BGR",
      &w, &h);
  if (w != kCameraWidth || h != kCameraHeight) rows.clear();
  return rows;
}

// The largest difference between a grabbed bottom-up 24-bit DIB and
// top-down 24-bit rows of the same size (256 when they do not match up).
int MaxDifferenceBottomUp(const std::vector<std::uint8_t>& dib, const std::vector<std::uint8_t>& topDown,
                          int w, int h) {
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (dib.size() < stride * h || topDown.size() != static_cast<std::size_t>(w) * h * 3) return 256;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      const int a = dib[(h - 1 - y) * stride + x];
      const int b = topDown[static_cast<std::size_t>(y) * w * 3 + x];
      worst = std::max(worst, std::abs(a - b));
    }
  return worst;
}

TEST_F(PipeWireCamera, TheSizeItOffersStreamsItsPictureAndTheSessionKnowsAWebcam) {
  const std::vector<std::uint8_t> expected = CameraPicture();
  ASSERT_FALSE(expected.empty());
  TOwner owner;
  owner.Build(m_Path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = kCameraWidth;
  owner.request.nHeight = kCameraHeight;
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(5)) << "frames " << owner.FrameCount();
  owner.stop = true;
  EXPECT_TRUE(running.Join());
  const std::vector<TSeenFrame> frames = owner.Frames();
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const TSeenFrame& frame = frames[i];
    ASSERT_EQ(frame.nWidth, kCameraWidth) << i;
    ASSERT_EQ(frame.nHeight, kCameraHeight) << i;
    EXPECT_EQ(frame.ePixelFormat, PF_RGB24) << i;
    EXPECT_LE(MaxDifferenceBottomUp(frame.bytes, expected, kCameraWidth, kCameraHeight), 8) << "frame " << i;
    if (i > 0) {
      EXPECT_GT(frame.nFrameNumber, frames[i - 1].nFrameNumber) << i;
    }
  }
  const std::vector<DVGraph::TDeviceFindings> kinds = owner.KindNotices();
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0].nKind, SDC_WEBCAM);
  EXPECT_TRUE(kinds[0].bVideoFound);
  EXPECT_FALSE(kinds[0].bTunerFound);
  EXPECT_FALSE(kinds[0].bAudioFound);
}

TEST_F(PipeWireCamera, ASizeItLacksFailsAtOnce) {
  TOwner owner;
  owner.Build(m_Path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = 640;
  owner.request.nHeight = 480;
  DShowMgr::CDShowMgr session;
  const auto start = std::chrono::steady_clock::now();
  TRunning running(session, owner);
  // Bounded: a session that hangs is stopped by the runner when the test
  // ends, after this wait has failed.
  const auto end = start + 5s;
  while (!running.Done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(running.Done()) << "the session still waits for a size the camera does not offer";
  EXPECT_FALSE(running.Join());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(owner.FrameCount(), 0u);
}

// Recording switched by the owner's flag: on at the start, then off, on,
// off, on, off. Each stretch lasts a set number of recorded frames.
TEST_F(PipeWireCamera, RecordingStretchesEachLeaveAFileReadBackWithItsFrames) {
  const fs::path folder = fs::temp_directory_path() / ("tovrin_pipewire_record_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  struct TCleanup {
    fs::path folder;
    ~TCleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  // A file of someone else's beside the recordings stays as it is.
  const fs::path other = folder / "notes.txt";
  std::ofstream(other) << "not a recording";

  const std::string output = (folder / "cap.avi").string();
  constexpr std::uint64_t kStretchFrames = 12;
  TOwner owner;
  owner.Build(m_Path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = kCameraWidth;
  owner.request.nHeight = kCameraHeight;
  std::atomic<bool> record{true};
  owner.params.nWorkMode = 2;
  owner.params.pRecordFlag = &record;
  owner.params.pOutputFile = &output;
  DVGraph::CDVGraph graph;
  std::int32_t nResult = -1;
  std::thread session([&] { nResult = graph.Run(&owner.request); });
  // A check that ends the test early stops and joins the session (a thread
  // left joinable ends the whole program).
  struct TJoin {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~TJoin() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{owner.stop, session};
  // The frames the session recorded in each stretch, from its switch on
  // until the switch off was taken up (every earlier stretch is closed and
  // counted whole when the next one is switched on).
  std::vector<std::uint64_t> stretches;
  std::uint64_t nBeforeStretch = 0;
  for (int n = 0; n < 6; ++n) {
    if (n > 0) record = !record.load();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (graph.RecordingNow() != record.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    ASSERT_EQ(graph.RecordingNow(), record.load()) << "state " << n;
    if (record.load()) {
      while (graph.RecordedFrames() < nBeforeStretch + kStretchFrames &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
      ASSERT_GE(graph.RecordedFrames(), nBeforeStretch + kStretchFrames) << "state " << n;
    } else {
      if (n > 0) stretches.push_back(graph.RecordedFrames() - nBeforeStretch);
      nBeforeStretch = graph.RecordedFrames();
      // The preview goes on while nothing records.
      const std::size_t nWanted = owner.FrameCount() + 3;
      ASSERT_TRUE(owner.WaitFrames(nWanted)) << "the preview stopped in state " << n;
    }
  }
  owner.stop = true;
  session.join();
  EXPECT_GE(nResult, 0);
  EXPECT_TRUE(graph.RecordError().empty()) << graph.RecordError();

  const std::vector<std::string> expected = {output, (folder / "cap_000.avi").string(),
                                             (folder / "cap_001.avi").string()};
  EXPECT_EQ(graph.RecordedFiles(), expected);
  std::vector<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(folder)) onDisk.push_back(entry.path().string());
  std::sort(onDisk.begin(), onDisk.end());
  std::vector<std::string> wanted = expected;
  wanted.push_back(other.string());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(onDisk, wanted) << "a file was lost, or an empty one left";
  ASSERT_EQ(stretches.size(), 3u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const capture_test::TReadBack back = capture_test::ReadBackFile(expected[i]);
    EXPECT_TRUE(back.bEnded) << expected[i];
    EXPECT_TRUE(back.bIncreasing) << expected[i];
    // The stretch's own frames, however long a busy machine kept it open.
    EXPECT_EQ(static_cast<std::uint64_t>(back.nFrames), stretches[i]) << expected[i];
    // ... at the camera's rate.
    ASSERT_GE(back.nFrames, 2) << expected[i];
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(back.first) && GST_CLOCK_TIME_IS_VALID(back.last)) << expected[i];
    const double dPeriod = static_cast<double>(back.last - back.first) / GST_SECOND / (back.nFrames - 1);
    EXPECT_NEAR(dPeriod, 1.0 / kCameraRate, 0.015) << expected[i];
  }
  std::ifstream kept(other);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not a recording");
}

}  // namespace
