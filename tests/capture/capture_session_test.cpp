// Capture-device sessions on the test program's own devices: detection, the
// grab and the stream of every kind, sizes, sound and control.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/media_results.h"
#include "media/device_kinds.h"
#include "test_devices.h"

using namespace ZarnTypes;
using namespace capture_test;
using namespace std::chrono_literals;

namespace {

class CaptureSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Folder = std::filesystem::temp_directory_path() / ("tovrin_capture_" + std::to_string(getpid()));
    std::filesystem::create_directories(s_Folder);
    s_DvFile = TestDevices::MakeDvFile(s_Folder.string());
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(s_Folder, ec);
  }
  void SetUp() override {
    ASSERT_FALSE(s_DvFile.empty()) << "the DV fixture could not be made";
    TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::SilentCam(),
                                 TestDevices::DvCam(s_DvFile), TestDevices::Tuner(),
                                 TestDevices::AudioInput("Test Microphone A", 440),
                                 TestDevices::AudioInput("Test Microphone B", 660)});
    DVGraph::SetV4l2Device(&m_V4l2);
    TestDevices::ResetLevel();
  }
  void TearDown() override {
    DVGraph::SetV4l2Device(nullptr);
    DVGraph::SetGrabTimeout(10s);
    TestDevices::ClearDevices();
  }
  TestDevices::CFakeV4l2 m_V4l2;
  static inline std::filesystem::path s_Folder;
  static inline std::string s_DvFile;
};

// The frame a grab left in the request (32-bit, bottom-up) as top-down
// 24-bit rows.
std::vector<std::uint8_t> TopDownBgr(const TFrameBuffer& frame) {
  std::vector<std::uint8_t> rows;
  for (std::int32_t y = frame.nHeight - 1; y >= 0; --y) {
    const std::uint8_t* p = frame.pBuffer + static_cast<std::size_t>(y) * frame.nStride;
    for (std::int32_t x = 0; x < frame.nWidth; ++x) rows.insert(rows.end(), p + 4 * x, p + 4 * x + 3);
  }
  return rows;
}

// Where two frames first differ, for the failure message.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " and " + std::to_string(b[i]);
  return "none";
}

// The first frame of a 24-bit stream of the device at nWidth x nHeight,
// rows from the top; empty when the stream gave no frame of that size and
// format.
std::vector<std::uint8_t> FirstStreamedPicture(const char* path, std::int32_t nWidth, std::int32_t nHeight) {
  TOwner owner;
  owner.Build(path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = nWidth;
  owner.request.nHeight = nHeight;
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  const bool bFramed = owner.WaitFrames(1);
  owner.stop = true;
  EXPECT_TRUE(running.Join());
  std::vector<std::uint8_t> topDown;
  if (!bFramed) return topDown;
  const TSeenFrame frame = owner.Frames().front();
  if (frame.nWidth != nWidth || frame.nHeight != nHeight || frame.ePixelFormat != PF_RGB24) return topDown;
  const std::size_t nRow = static_cast<std::size_t>(nWidth) * 3;
  const std::size_t nStride = (nRow + 3) / 4 * 4;
  for (std::int32_t y = nHeight - 1; y >= 0; --y) {
    const auto row = frame.bytes.begin() + static_cast<std::ptrdiff_t>(nStride * static_cast<std::size_t>(y));
    topDown.insert(topDown.end(), row, row + static_cast<std::ptrdiff_t>(nRow));
  }
  return topDown;
}

TEST_F(CaptureSession, DetectionTellsEachKindByItsFormatsAndTuner) {
  const struct {
    const char* path;
    std::int32_t nKind;
  } cases[] = {{"test:webcam", SDC_WEBCAM}, {"test:dv", SDC_DVCAM}, {TestDevices::kTunerPath, SDC_TV_TUNER}};
  for (const auto& c : cases) {
    std::int32_t kind = SDC_VIDEO_INPUT;
    EXPECT_TRUE(DShowMgr::DetectMediaDeviceKind(this, c.path, SDC_VIDEO_INPUT, &kind)) << c.path;
    EXPECT_EQ(kind, c.nKind) << c.path;
  }
  // A path that names no device fails, and leaves the kind as it was.
  std::int32_t kind = SDC_VIDEO_INPUT;
  EXPECT_FALSE(DShowMgr::DetectMediaDeviceKind(this, "test:nothing-here", SDC_VIDEO_INPUT, &kind));
  EXPECT_EQ(kind, SDC_VIDEO_INPUT);
}

TEST_F(CaptureSession, DetectionOfAnAudioDeviceIsUnexpectedAndAnUnknownPathReportsNothing) {
  TOwner owner;
  owner.Build(TestDevices::AudioInputPath("Test Microphone A"), SDC_AUDIO_INPUT, SRC_DETECT_DEVICE, true);
  DVGraph::CDVGraph graph;
  EXPECT_EQ(graph.Run(&owner.request), DVGraph::kCaptureUnexpected);

  // A grab of a device that is not there fails before any notice.
  TOwner missing;
  missing.Build("test:nothing-here", SDC_VIDEO_INPUT, SRC_GRAB_FRAME, true);
  DShowMgr::CDShowMgr session;
  EXPECT_FALSE(session.Run(&missing.request));
  EXPECT_EQ(missing.request.eError, MEDIA_ERR_DSHOW_SESSION);
  EXPECT_TRUE(missing.KindNotices().empty());
}

TEST_F(CaptureSession, GrabOfEachVideoKindShowsTheDevicesPicture) {
  // A webcam's YUY2 pictures go through the program's own conversion, a
  // tuner's UYVY ones through the graph's converter.
  const struct {
    const char* path;
    const char* format;  // the device's own
    std::int32_t nKind;
    TPixelFormat eNative;
  } cases[] = {
      {"test:webcam", "YUY2", SDC_WEBCAM, PF_YUY2},
      {TestDevices::kTunerPath, "UYVY", SDC_TV_TUNER, PF_UYVY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::int32_t w = 320, h = 240;
    const std::vector<std::uint8_t> expected = TestDevices::DevicePicture(c.format, w, h);
    ASSERT_FALSE(expected.empty());
    TOwner owner;
    owner.Build(c.path, SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
    DShowMgr::CDShowMgr session;
    ASSERT_TRUE(session.Run(&owner.request));
    EXPECT_EQ(owner.request.nDeviceKind, c.nKind);
    EXPECT_EQ(owner.params.eNativePixelFormat, c.eNative);
    EXPECT_EQ(owner.params.eGrabPixelFormat, PF_RGB24);
    ASSERT_NE(owner.frame.pBuffer, nullptr);
    ASSERT_EQ(owner.frame.nWidth, w);
    ASSERT_EQ(owner.frame.nHeight, h);
    EXPECT_TRUE(TopDownBgr(owner.frame) == expected) << "the picture differs from the device's";
  }
}

// A camera's YUY2 bytes give the picture the raw YUY2 layout gives them,
// whatever matrix and range the camera names: a playing channel takes its
// pictures as they are, so a grab and a stream show the same.
TEST_F(CaptureSession, Yuy2PicturesAreTheRawLayoutsWhateverMatrixTheCameraNames) {
  TestDevices::TTestDevice named = TestDevices::WebCam("Test HD WebCam", "test:webcam-hd");
  // The same bytes, named BT.709 full range.
  named.caps = "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1,colorimetry=1:3:5:1";
  named.element =
      "videotestsrc is-live=true pattern=colors ! video/x-raw,format=YUY2,framerate=30/1 "
      "! capssetter caps=video/x-raw,colorimetry=1:3:5:1";
  TestDevices::InstallDevices({TestDevices::WebCam(), named});
  const std::vector<std::uint8_t> expected = TestDevices::DevicePicture("YUY2", 320, 240);
  ASSERT_FALSE(expected.empty());
  for (const char* path : {"test:webcam", "test:webcam-hd"}) {
    SCOPED_TRACE(path);
    TOwner grab;
    grab.Build(path, SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
    DShowMgr::CDShowMgr session;
    ASSERT_TRUE(session.Run(&grab.request));
    ASSERT_NE(grab.frame.pBuffer, nullptr);
    EXPECT_TRUE(TopDownBgr(grab.frame) == expected)
        << "the grab is not the device's bytes: " << FirstDifference(TopDownBgr(grab.frame), expected);
    const std::vector<std::uint8_t> streamed = FirstStreamedPicture(path, 320, 240);
    ASSERT_FALSE(streamed.empty()) << "no 320 x 240 24-bit frame";
    EXPECT_TRUE(streamed == expected)
        << "the stream is not the device's bytes: " << FirstDifference(streamed, expected);
  }
}

// A grab tells the camera's frame period: seconds per frame of the rate the
// camera runs at, whole or fractional.
TEST_F(CaptureSession, AGrabTellsTheSecondsPerFrameOfTheCamerasRate) {
  const struct {
    const char* rate;
    double dSeconds;
  } cases[] = {{"25/1", 1.0 / 25}, {"30000/1001", 1001.0 / 30000}, {"15/2", 2.0 / 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string caps = std::string("video/x-raw,format=YUY2,width=320,height=240,framerate=") + c.rate;
    TestDevices::TTestDevice camera = TestDevices::WebCam("Test Rate WebCam", "test:ratecam");
    camera.caps = caps;
    camera.element = "videotestsrc is-live=true pattern=colors ! capsfilter caps=" + caps;
    TestDevices::InstallDevices({camera});
    TOwner owner;
    owner.Build("test:ratecam", SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
    DShowMgr::CDShowMgr session;
    ASSERT_TRUE(session.Run(&owner.request));
    ASSERT_NE(owner.frame.pBuffer, nullptr);
    const double dPeriod = GrabResultsOf(owner.results).dFramePeriod;
    EXPECT_NEAR(dPeriod, c.dSeconds, c.dSeconds * 0.01);
  }
}

// An audio input has no picture to give: its grab succeeds without waiting
// for one, and the request's frame stays as it was.
TEST_F(CaptureSession, GrabOfAnAudioInputSucceedsWithoutAFrame) {
  TOwner owner;
  owner.Build(TestDevices::AudioInputPath("Test Microphone A"), SDC_AUDIO_INPUT, SRC_GRAB_FRAME, false);
  DShowMgr::CDShowMgr session;
  EXPECT_TRUE(session.Run(&owner.request));
  EXPECT_EQ(owner.frame.pBuffer, nullptr);
}

TEST_F(CaptureSession, GrabOfTheCamcorderDecodesItsDvFrame) {
  TOwner owner;
  owner.Build("test:dv", SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
  DShowMgr::CDShowMgr session;
  ASSERT_TRUE(session.Run(&owner.request));
  EXPECT_EQ(owner.request.nDeviceKind, SDC_DVCAM);
  // The decoder's default resolution is half the PAL picture.
  ASSERT_EQ(owner.frame.nWidth, 360);
  ASSERT_EQ(owner.frame.nHeight, 288);
  // The SMPTE bars survive DV coding: the first bar is light grey, the
  // second yellow (no blue), the seventh blue (no red, no green), top rows
  // first in the bottom-up buffer's last row.
  const std::uint8_t* top = owner.frame.pBuffer + static_cast<std::size_t>(287 - 20) * owner.frame.nStride;
  const auto pixel = [&](int x, int ch) { return static_cast<int>(top[4 * x + ch]); };
  EXPECT_GT(pixel(20, 0), 150);
  EXPECT_GT(pixel(20, 1), 150);
  EXPECT_GT(pixel(20, 2), 150);
  EXPECT_LT(pixel(75, 0), 60);
  EXPECT_GT(pixel(75, 2), 150);
  EXPECT_GT(pixel(340, 0), 150);
  EXPECT_LT(pixel(340, 2), 60);
}

TEST_F(CaptureSession, AGrabThatGetsNoFrameFailsAndLeavesTheBufferAlone) {
  DVGraph::SetGrabTimeout(400ms);
  TOwner owner;
  owner.Build("test:silent", SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
  DShowMgr::CDShowMgr session;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.Run(&owner.request));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(owner.request.eError, MEDIA_ERR_DSHOW_SESSION);
  EXPECT_EQ(owner.frame.pBuffer, nullptr);
  EXPECT_GE(elapsed, 400ms);  // it waited for the frame
  EXPECT_LT(elapsed, 5s);
}

TEST_F(CaptureSession, YuvStreamsComeInTheFormatTheirNoticeNames) {
  const struct {
    const char* path;
    const char* source;
    TPixelFormat eWanted, eDelivered;
    std::uint32_t nFourCC;
  } cases[] = {
      {"test:webcam", "YUY2", PF_YUY2, PF_YUY2, 0x32595559u},
      {TestDevices::kTunerPath, "UYVY", PF_UYVY, PF_UYVY, 0x59565955u},
      // YUYV lies in memory as YUY2 does: asked for, it comes as YUY2.
      {"test:webcam", "YUY2", PF_YUYV, PF_YUY2, 0x32595559u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " wanted " + std::to_string(c.eWanted));
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint8_t> expected = TestDevices::ReferenceFrame(
        std::string("videotestsrc num-buffers=1 pattern=colors ! video/x-raw,format=") + c.source +
            ",width=320,height=240",
        &w, &h);
    TOwner owner;
    owner.Build(c.path, SDC_VIDEO_INPUT, SRC_STREAM, true, c.eWanted);
    owner.request.nWidth = 320;
    owner.request.nHeight = 240;
    DShowMgr::CDShowMgr session;
    TRunning running(session, owner);
    ASSERT_TRUE(owner.WaitFrames(3));
    owner.stop = true;
    EXPECT_TRUE(running.Join());
    const auto frames = owner.Frames();
    ASSERT_GE(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].ePixelFormat, c.eDelivered);
      EXPECT_EQ(frames[i].nCompression, c.nFourCC);
      // Numbered in the camera's order (a live camera on a busy machine
      // loses frames, whose numbers are passed over).
      if (i == 0)
        EXPECT_GE(frames[i].nFrameNumber, 0);
      else
        EXPECT_GT(frames[i].nFrameNumber, frames[i - 1].nFrameNumber);
      EXPECT_TRUE(frames[i].bytes == expected)
          << "frame " << i << " is not the device's: " << FirstDifference(frames[i].bytes, expected);
    }
  }
}

TEST_F(CaptureSession, RgbStreamsComeAsBottomUpRowsOfTheRequestedSize) {
  const std::vector<std::uint8_t> expected = TestDevices::DevicePicture("YUY2", 640, 480);
  ASSERT_FALSE(expected.empty());
  const std::vector<std::uint8_t> streamed = FirstStreamedPicture("test:webcam", 640, 480);
  ASSERT_FALSE(streamed.empty()) << "no 640 x 480 24-bit frame";
  EXPECT_TRUE(streamed == expected) << FirstDifference(streamed, expected);
}

TEST_F(CaptureSession, ASizeTheDeviceLacksFailsAtOnce) {
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = 800;
  owner.request.nHeight = 600;
  DShowMgr::CDShowMgr session;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.Run(&owner.request));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(owner.FrameCount(), 0u);
}

TEST_F(CaptureSession, DvStreamSizesChooseTheDecodersResolution) {
  const struct {
    std::int32_t w, h;
    bool bOk;
  } cases[] = {
      {720, 576, true}, {360, 288, true},  {180, 144, true},
      {88, 72, true},   {360, 240, false},  // an NTSC size of a PAL camcorder: not the size it delivers
      {640, 480, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TOwner owner;
    owner.Build("test:dv", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    owner.request.nWidth = c.w;
    owner.request.nHeight = c.h;
    DShowMgr::CDShowMgr session;
    TRunning running(session, owner);
    if (c.bOk) {
      ASSERT_TRUE(owner.WaitFrames(1));
      owner.stop = true;
      EXPECT_TRUE(running.Join());
      const TSeenFrame frame = owner.Frames().front();
      EXPECT_EQ(frame.nWidth, c.w);
      EXPECT_EQ(frame.nHeight, c.h);
    } else {
      EXPECT_FALSE(running.Join());
      EXPECT_EQ(owner.FrameCount(), 0u);
    }
  }
}

TEST_F(CaptureSession, StopEndsTheSessionPromptly) {
  // A stream's frames carry the stop to the session at once; one that
  // delivers nothing has it seen by the session's own wait.
  const struct {
    const char* path;
    bool bDelivers;
  } cases[] = {{"test:webcam", true}, {"test:silent", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TOwner owner;
    owner.Build(c.path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
    DShowMgr::CDShowMgr session;
    TRunning running(session, owner);
    if (c.bDelivers) {
      ASSERT_TRUE(owner.WaitFrames(1));
    } else {
      // Running: the graph plays (the state word has no event to wait on).
      const auto limit = std::chrono::steady_clock::now() + 10s;
      while (session.GetState() != DShowMgr::GRAPH_RUNNING && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
      ASSERT_EQ(session.GetState(), DShowMgr::GRAPH_RUNNING);
    }
    const auto start = std::chrono::steady_clock::now();
    owner.stop = true;
    EXPECT_TRUE(running.Join());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(session.IsBusy());
    EXPECT_EQ(owner.FrameCount() > 0, c.bDelivers);
  }
}

// Play, Stop, Play as the channel's reader does it: one media session,
// run again for each play, delivers frames again each time.
TEST_F(CaptureSession, PlayedAgainAfterAStopTheDeviceSendsFramesAgain) {
  const struct {
    const char* path;
    std::int32_t w, h;  // the size asked for (0: the device's own)
  } cases[] = {{"test:webcam", 0, 0}, {"test:dv", 360, 288}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DShowMgr::CDShowMgr session;
    for (int round = 1; round <= 3; ++round) {
      TOwner owner;
      owner.Build(c.path, SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
      owner.request.nWidth = c.w;
      owner.request.nHeight = c.h;
      const auto start = std::chrono::steady_clock::now();
      TRunning running(session, owner);
      ASSERT_TRUE(owner.WaitFrames(1)) << "no frame in play " << round;
      // The wait ends on the first frame, well before its bound.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << round;
      owner.stop = true;
      EXPECT_TRUE(running.Join()) << round;
      EXPECT_FALSE(session.IsBusy()) << round;
    }
  }
}

// How far a frame reached the owner before its time, counted from the
// first frame (each one's time in the stream against its arrival).
std::chrono::milliseconds MostAheadOfTime(const std::vector<TOwner::TArrival>& arrivals, std::size_t n) {
  std::chrono::milliseconds worst{0};
  for (std::size_t i = 1; i < n && i < arrivals.size(); ++i) {
    const auto due = std::chrono::duration<double>(arrivals[i].dTime - arrivals[0].dTime);
    const auto ahead =
        std::chrono::duration_cast<std::chrono::milliseconds>(due - (arrivals[i].when - arrivals[0].when));
    worst = std::max(worst, ahead);
  }
  return worst;
}

TEST_F(CaptureSession, AStreamThatIsNotLiveIsPlayedAtItsFramesPace) {
  // The camcorder stand-in reads a file of 25 frames per second: its frames
  // must not come faster than that (a live camera paces itself; a file
  // would race through to its end). Each frame is timed as it reaches the
  // owner, not when this thread hears of it.
  TOwner owner;
  owner.Build("test:dv", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.request.nWidth = 180;
  owner.request.nHeight = 144;
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(13));
  owner.stop = true;
  EXPECT_TRUE(running.Join());
  const std::vector<TOwner::TArrival> arrivals = owner.Arrivals();
  ASSERT_GE(arrivals.size(), 13u);
  // Thirteen frames in the stream's order, a period apart in it ...
  for (std::size_t i = 1; i < 13; ++i)
    EXPECT_GE(arrivals[i].dTime - arrivals[i - 1].dTime, 0.039) << "frame " << i;
  // ... none of them given to the owner before its time, counted from the
  // first one (a millisecond or two for the rounding).
  EXPECT_LE(MostAheadOfTime(arrivals, 13), 2ms);
}

TEST_F(CaptureSession, TheKindNoticeCarriesWhatDetectionFound) {
  const struct {
    const char* path;
    std::int32_t nKind;
    bool bTuner, bFirstCrossbar;
  } cases[] = {{"test:webcam", SDC_WEBCAM, false, false},
               {"test:dv", SDC_DVCAM, false, false},
               {TestDevices::kTunerPath, SDC_TV_TUNER, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TOwner owner;
    owner.Build(c.path, SDC_VIDEO_INPUT, SRC_GRAB_FRAME_RGB24, true);
    DShowMgr::CDShowMgr session;
    ASSERT_TRUE(session.Run(&owner.request));
    const auto kinds = owner.KindNotices();
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0].nKind, c.nKind);
    EXPECT_TRUE(kinds[0].bVideoFound);
    EXPECT_FALSE(kinds[0].bAudioFound);
    EXPECT_EQ(kinds[0].bTunerFound, c.bTuner);
    EXPECT_EQ(kinds[0].bFirstCrossbarPages, c.bFirstCrossbar);
    EXPECT_EQ(owner.FrameCount(), 1u);
  }
}

TEST_F(CaptureSession, ATunerIsSetUpForTvWithItsSoundRouted) {
  TOwner owner;
  owner.Build(TestDevices::kTunerPath, SDC_VIDEO_INPUT, SRC_GRAB_FRAME, false);
  DShowMgr::CDShowMgr session;
  ASSERT_TRUE(session.Run(&owner.request));
  const std::vector<std::string> expected = {std::string("input 1 ") + TestDevices::kTunerPath,
                                             std::string("tv 0 ") + TestDevices::kTunerPath,
                                             std::string("audio 2 ") + TestDevices::kTunerPath};
  EXPECT_EQ(m_V4l2.Calls(), expected);
}

// Waits (bounded) until the sound output has received fresh buffers whose
// level satisfies the test.
template <class TTest>
bool WaitLevel(TTest test) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t before = TestDevices::SoundBuffers();
    // Two buffers after the change: the one under way may predate it.
    while (TestDevices::SoundBuffers() < before + 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    if (test(TestDevices::LastPeak())) return true;
  }
  return false;
}

TEST_F(CaptureSession, VolumeAndMuteActOnTheSoundOfAnAudioDevice) {
  TOwner owner;
  owner.Build(TestDevices::AudioInputPath("Test Microphone A"), SDC_AUDIO_INPUT, SRC_STREAM, true);
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  // The session's sound output is there (its gain is known) ...
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (session.AppliedGain() < 0.0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(session.AppliedGain(), 1.0);
  // ... at full volume: the device's own level (a sine of amplitude 0.8).
  ASSERT_TRUE(WaitLevel([](double peak) { return peak > 0.75; }));
  const double full = TestDevices::LastPeak();
  ASSERT_TRUE(session.SetVolume(50, 100));
  const double gain = DShowMgr::MillibelToGain(DShowMgr::VolumeToMillibel(50, 100));
  EXPECT_TRUE(
      WaitLevel([&](double peak) { return std::abs(peak - full * gain) < 0.01 + full * gain * 0.1; }));
  EXPECT_NEAR(session.AppliedGain(), gain, 1e-6);
  ASSERT_TRUE(session.EnableSound(false));
  EXPECT_TRUE(WaitLevel([](double peak) { return peak == 0.0; }));
  EXPECT_EQ(session.AppliedGain(), 0.0);
  ASSERT_TRUE(session.EnableSound(true));
  EXPECT_TRUE(
      WaitLevel([&](double peak) { return std::abs(peak - full * gain) < 0.01 + full * gain * 0.1; }));
  owner.stop = true;
  EXPECT_TRUE(running.Join());
}

TEST_F(CaptureSession, AWebcamWithAnAttachedAudioDeviceCarriesBoth) {
  TOwner owner;
  owner.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  owner.AttachAudio(TestDevices::AudioInputPath("Test Microphone B"));
  DShowMgr::CDShowMgr session;
  TRunning running(session, owner);
  ASSERT_TRUE(owner.WaitFrames(3));
  EXPECT_TRUE(WaitLevel([](double peak) { return peak > 0.75; }));
  owner.stop = true;
  EXPECT_TRUE(running.Join());
  const auto kinds = owner.KindNotices();
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_TRUE(kinds[0].bAudioFound);

  // An attached device that is not there fails the session.
  TOwner missing;
  missing.Build("test:webcam", SDC_VIDEO_INPUT, SRC_STREAM, true, PF_RGB24);
  missing.AttachAudio("WaveInID:99");
  DShowMgr::CDShowMgr other;
  EXPECT_FALSE(other.Run(&missing.request));
}

TEST_F(CaptureSession, ControlCallsDuringTeardownReachNoDeletedGraph) {
  DShowMgr::CDShowMgr session;
  std::atomic<bool> quit{false};
  std::thread controller([&] {
    int i = 0;
    while (!quit.load()) {
      session.SetVolume(i % 100, 100);
      session.EnableSound((i & 1) != 0);
      session.Pause();
      session.Play();
      (void)session.AppliedGain();
      ++i;
    }
  });
  for (int round = 0; round < 4; ++round) {
    TOwner owner;
    owner.Build(TestDevices::AudioInputPath("Test Microphone A"), SDC_AUDIO_INPUT, SRC_STREAM, true);
    TRunning running(session, owner);
    EXPECT_TRUE(WaitLevel([](double peak) { return peak >= 0.0; }));
    owner.stop = true;
    running.Join();
  }
  quit = true;
  controller.join();
}

TEST_F(CaptureSession, TheDeviceListHoldsEveryCameraHoweverMany) {
  std::vector<TestDevices::TTestDevice> cameras;
  for (int i = 0; i < 21; ++i)
    cameras.push_back(TestDevices::WebCam("Camera " + std::to_string(i), "test:camera" + std::to_string(i)));
  TestDevices::InstallDevices(cameras);
  std::vector<std::string> names, descriptions, paths;
  std::vector<std::int32_t> ids, categories, again;
  DShowMgr::TMediaDeviceList list{0, &names, &descriptions, &paths, &ids, &categories, &again, true, false};
  ASSERT_TRUE(DShowMgr::EnumMediaDevices(this, &list));
  std::vector<std::string> ours;
  for (const std::string& path : paths)
    if (path.rfind("test:camera", 0) == 0) ours.push_back(path);
  EXPECT_EQ(ours.size(), 21u);
  EXPECT_EQ(list.nCount, static_cast<std::int32_t>(names.size()));
}

TEST_F(CaptureSession, SoundInputsKeepTheirNumbersInWhateverOrderTheyAreListed) {
  const std::string a = TestDevices::AudioInputPath("Test Microphone A");
  const std::string b = TestDevices::AudioInputPath("Test Microphone B");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  TestDevices::InstallDevices({TestDevices::WebCam(), TestDevices::AudioInput("Test Microphone A", 440),
                               TestDevices::AudioInput("Test Microphone B", 660)},
                              true);
  EXPECT_EQ(TestDevices::AudioInputPath("Test Microphone A"), a);
  EXPECT_EQ(TestDevices::AudioInputPath("Test Microphone B"), b);
}

}  // namespace
