// Capture sessions on PipeWire virtual cameras, a fresh camera for each
// test on the test program's private PipeWire: the camera's picture at the
// size it offers, a size it lacks, and recording stretches read back.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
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

// A client that holds every buffer the camera lent it for a while and then
// gives them all back at once (a graph does so while it sets up a branch,
// or when the machine is busy) gets the camera's frames again at its rate:
// the test camera makes its frames as a camera does, whatever its client
// still holds, and does not wait for ever for buffers that only come back
// with frames it sends.
TEST_F(PipeWireCamera, ItsFramesComeAgainAfterItsClientHeldEveryBuffer) {
  // The camera's element as its listed device makes it.
  GstElement* source = nullptr;
  std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(true, false);
  for (const DVGraph::TListedDevice& device : devices)
    if (device.path == m_Path && !source) source = gst_device_create_element(device.pDevice, nullptr);
  DVGraph::ReleaseDevices(devices);
  ASSERT_TRUE(source) << "the camera is not listed";
  GstElement* pipeline = gst_pipeline_new(nullptr);
  ASSERT_TRUE(pipeline);
  gst_bin_add(GST_BIN(pipeline), source);
  struct THold {
    std::mutex lock;
    std::condition_variable changed;
    bool bHeld = false;
    std::size_t nFrames = 0;  // frames that went past the hold
  } hold;
  struct TStop {
    GstElement* pipeline;
    THold& hold;
    ~TStop() {
      {
        std::lock_guard lock(hold.lock);
        hold.bHeld = false;
        hold.changed.notify_all();
      }
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
  } stop{pipeline, hold};
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  ASSERT_TRUE(filter && queue && sink);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, kCameraWidth, "height", G_TYPE_INT,
                                      kCameraHeight, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(source, "do-timestamp", TRUE, nullptr);
  // Everything the camera sends waits here while the client holds it.
  g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), filter, queue, sink, nullptr);
  ASSERT_TRUE(gst_element_link_many(source, filter, queue, sink, nullptr));
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer pData) {
        auto* h = static_cast<THold*>(pData);
        std::unique_lock lock(h->lock);
        // Bounded: a test that ends early lets go.
        h->changed.wait_for(lock, 20s, [h] { return !h->bHeld; });
        ++h->nFrames;
        h->changed.notify_all();
        return GST_PAD_PROBE_OK;
      },
      &hold, nullptr);
  gst_object_unref(pad);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const auto waitFrames = [&](std::size_t n) {
    std::unique_lock lock(hold.lock);
    return hold.changed.wait_for(lock, 10s, [&] { return hold.nFrames >= n; });
  };
  ASSERT_TRUE(waitFrames(3)) << "the camera sent nothing";
  std::size_t nBefore = 0;
  {
    std::lock_guard lock(hold.lock);
    hold.bHeld = true;
    nBefore = hold.nFrames;
  }
  // The client holds every buffer the camera lent it once no more come:
  // one in the hold, the others queued (the camera has no buffer left).
  const auto period = std::chrono::milliseconds(1000 / kCameraRate);
  const auto end = std::chrono::steady_clock::now() + 10s;
  auto since = std::chrono::steady_clock::now();
  guint nQueued = 0;
  for (;;) {
    std::this_thread::sleep_for(5ms);
    const auto now = std::chrono::steady_clock::now();
    guint nLevel = 0;
    g_object_get(queue, "current-level-buffers", &nLevel, nullptr);
    if (nLevel != nQueued) {
      nQueued = nLevel;
      since = now;
    } else if (nQueued >= 4 && now - since >= 5 * period) {
      break;
    }
    ASSERT_LT(now, end) << "the client never held every buffer (" << nQueued << " queued)";
  }
  {
    std::lock_guard lock(hold.lock);
    hold.bHeld = false;
    hold.changed.notify_all();
  }
  // The held frames go by at once; then the camera's next ones come.
  EXPECT_TRUE(waitFrames(nBefore + 1 + nQueued + 2 * kCameraRate))
      << "the camera stopped after its buffers came back: " << hold.nFrames - nBefore << " frames";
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
