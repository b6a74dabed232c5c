// A webcam session whose owner's call now and then blocks for several frame
// periods: the device goes on making frames meanwhile into its own ring of
// buffers and loses those it has no room for. Every frame the device made
// must either reach the owner or be counted as dropped, whichever way the
// owner takes its frames; an owner that says its calls may block is never
// called on the device's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "capture_owner.h"
#include "io/dshow/capture/capture_graph.h"
#include "media/device_kinds.h"
#include "test_devices.h"

using namespace ZarnTypes;
using namespace capture_test;

namespace {

// The owner's frame callback: counts the frames and, on its first call (on
// the streaming thread: the owner is ready) and every sixth, waits until the
// camera's sensor has made six more frames (bounded). The camera goes on
// until the owner has had a call after the first one and the sensor has
// made nFrames frames since the first one that left its ring: then the
// owner ends the camera's stream.
class CBlockingOwner {
 public:
  explicit CBlockingOwner(std::uint64_t nFrames) : m_nFrames(nFrames) {}
  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    auto* self = static_cast<CBlockingOwner*>(pContext);
    if (eCode != MEDIA_NOTIFY_FRAME) return true;
    const auto& notice = *pData.Get<TMediaFrameNotice>();
    if (self->m_nInCall.fetch_add(1) > 0) self->m_bOverlapped = true;
    std::size_t nCalls;
    {
      std::lock_guard lock(self->m_Lock);
      self->m_Numbers.push_back(notice.nFrameNumber);
      self->m_Callers.insert(std::this_thread::get_id());
      nCalls = self->m_Numbers.size();
    }
    if (nCalls == 1 || nCalls % 6 == 4) {
      if (!TestDevices::WaitSensorFrames(TestDevices::SensorFrames() + 6)) self->m_bHeldInTime = false;
    } else if (TestDevices::FirstFrameOut() >= 0 &&
               TestDevices::SensorFrames() >=
                   static_cast<std::uint64_t>(TestDevices::FirstFrameOut()) + self->m_nFrames) {
      TestDevices::EndSensorStream();
    }
    self->m_nInCall.fetch_sub(1);
    return true;
  }
  std::vector<std::int64_t> Numbers() {
    std::lock_guard lock(m_Lock);
    return m_Numbers;
  }
  // How many threads the owner was called on.
  std::size_t Callers() {
    std::lock_guard lock(m_Lock);
    return m_Callers.size();
  }
  bool Overlapped() const { return m_bOverlapped.load(); }
  bool HeldInTime() const { return m_bHeldInTime.load(); }

 private:
  const std::uint64_t m_nFrames;  // the frames the camera makes at least, from its first one out
  std::mutex m_Lock;
  std::vector<std::int64_t> m_Numbers;
  std::set<std::thread::id> m_Callers;
  std::atomic<int> m_nInCall{0};
  std::atomic<bool> m_bOverlapped{false};
  std::atomic<bool> m_bHeldInTime{true};
};

TEST(CaptureDeviceDrops, EveryFrameTheCameraMadeReachesTheOwnerOrIsCountedAsDropped) {
  constexpr int kFrames = 36;
  TestDevices::InstallDevices({TestDevices::RingCam()});
  // The camera's end asked by the last case does not end later sessions'
  // cameras.
  struct TReset {
    ~TReset() {
      TestDevices::ResetSensorFrames();
      TestDevices::ClearDevices();
    }
  } reset;
  const struct {
    const char* what;
    TPixelFormat eWanted;
    bool bTopDownRows;
    bool bMayBlock;  // the owner says its calls may block
  } cases[] = {
      {"YUY2 copied", PF_YUY2, false, false},
      {"YUY2 in the graph's buffers", PF_YUY2, true, false},
      {"converted to RGB32", PF_RGB32, false, false},
      {"the owner says it may block", PF_YUY2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevices::ResetSensorFrames();
    TOwner owner;
    owner.Build("test:ringcam", SDC_VIDEO_INPUT, SRC_STREAM, true, c.eWanted);
    owner.request.nWidth = 320;
    owner.request.nHeight = 240;
    CBlockingOwner blocking(kFrames);
    owner.params.pContext = &blocking;
    owner.params.pCallback = &CBlockingOwner::Callback;
    owner.params.bTopDownRows = c.bTopDownRows;
    const std::atomic<bool> mayBlock{c.bMayBlock};
    owner.params.pOwnerMayBlockFlag = &mayBlock;
    DVGraph::CDVGraph graph;
    // The session ends by itself at the end of the camera's stream.
    EXPECT_EQ(graph.Run(&owner.request), DVGraph::kCaptureOk);
    EXPECT_TRUE(blocking.HeldInTime());
    EXPECT_TRUE(TestDevices::SensorStreamEnded()) << "the owner did not see the frames to end the camera";
    // Frames the camera lost before its first one reached the session (its
    // thread late on a busy machine) are none of the session's.
    const std::int64_t nFirst = TestDevices::FirstFrameOut();
    ASSERT_GE(nFirst, 0);
    const std::uint64_t nMadeSinceFirst = TestDevices::SensorFrames() - static_cast<std::uint64_t>(nFirst);
    EXPECT_GE(nMadeSinceFirst, static_cast<std::uint64_t>(kFrames));
    const std::vector<std::int64_t> numbers = blocking.Numbers();
    EXPECT_EQ(numbers.size(), graph.FramesHandedOver());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i));
    EXPECT_FALSE(blocking.Overlapped());
    if (c.bMayBlock) {
      // Every call came from the session's notification thread: the held
      // ones never held the camera's thread.
      EXPECT_EQ(blocking.Callers(), 1u);
    } else {
      // The first call, held, was the streaming thread's (the next ones
      // came from the notification thread) and made the camera lose
      // frames: they are counted with the rest.
      EXPECT_GE(blocking.Callers(), 2u);
      EXPECT_GE(graph.FramesLostByDevice(), 4u);
    }
    EXPECT_EQ(graph.FramesHandedOver() + graph.FramesDropped(), nMadeSinceFirst)
        << "handed over " << graph.FramesHandedOver() << ", dropped " << graph.FramesDropped()
        << ", of which the camera lost " << graph.FramesLostByDevice();
  }
}

}  // namespace
