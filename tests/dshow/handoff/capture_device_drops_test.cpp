// Frames a capture device loses while the owner's call holds the streaming
// thread: the device goes on making frames into its few buffers and loses
// those it has no room for before they reach the stream. Counted from the
// gaps in the device's frame numbers, every frame it made is either handed
// to the owner or counted as dropped, whichever way the frames are written;
// numbers that are not a frame count are never taken for losses.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_frames.h"

using namespace DVGraph;
using namespace ZarnTypes;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kWidth = 8, kHeight = 2;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * 4 * kHeight;

// A device of its own thread: makes `total` frames, one each period once
// its first `lockstep` ones are taken (each of those only once the one
// before was), into a ring of `ring` buffers; a frame with no room pushes
// out the oldest one not yet taken (lost inside the device). Each frame's
// bytes all carry its number.
class CDevice {
 public:
  CDevice(int total, std::size_t ring, std::chrono::microseconds period, int lockstep = 1)
      : m_nTotal(total), m_nRing(ring), m_Period(period), m_nLockstep(lockstep) {}
  ~CDevice() { Join(); }

  void Start() {
    m_Thread = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      for (int n = 0; n < m_nTotal; ++n) {
        // The device's own clock: it makes a frame each period, whatever
        // its receiver does (a thread of its that woke late makes the next
        // frame a period later, not a burst of them).
        std::this_thread::sleep_until(next);
        next = std::max(next, std::chrono::steady_clock::now()) + m_Period;
        {
          std::lock_guard lock(m_Lock);
          if (m_Ring.size() == m_nRing) {
            m_Lost.push_back(m_Ring.front());
            m_Ring.pop_front();
          }
          m_Ring.push_back(n);
          ++m_nMade;
        }
        m_Changed.notify_all();
        if (n < m_nLockstep) {
          // The stream begins with the first frames taken (bounded): from
          // then on the device keeps its own time.
          std::unique_lock lock(m_Lock);
          m_Changed.wait_for(lock, 10s, [&] { return m_Ring.empty(); });
          next = std::chrono::steady_clock::now() + m_Period;
        }
      }
      {
        std::lock_guard lock(m_Lock);
        m_bEnded = true;
      }
      m_Changed.notify_all();
    });
  }
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  // The streaming thread: the next frame's number (bounded wait), -1 once
  // the device has ended and every frame is taken.
  int Take() {
    std::unique_lock lock(m_Lock);
    if (!m_Changed.wait_for(lock, 10s, [&] { return !m_Ring.empty() || m_bEnded; }) || m_Ring.empty())
      return -1;
    const int n = m_Ring.front();
    m_Ring.pop_front();
    lock.unlock();
    m_Changed.notify_all();
    return n;
  }
  // The owner's slow call: held until the device has made `more` frames
  // since it began (bounded).
  bool WaitMade(int nAtLeast) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, 10s, [&] { return m_nMade >= nAtLeast || m_bEnded; });
  }
  int Made() {
    std::lock_guard lock(m_Lock);
    return m_nMade;
  }
  // The frames lost inside the device that it made after frame n.
  int LostAfter(int n) {
    std::lock_guard lock(m_Lock);
    return static_cast<int>(std::count_if(m_Lost.begin(), m_Lost.end(), [n](int lost) { return lost > n; }));
  }
  double Period() const { return std::chrono::duration<double>(m_Period).count(); }

 private:
  const int m_nTotal;
  const std::size_t m_nRing;
  const std::chrono::microseconds m_Period;
  const int m_nLockstep;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<int> m_Ring;
  int m_nMade = 0;
  std::vector<int> m_Lost;
  bool m_bEnded = false;
  std::thread m_Thread;
};

TEST(CaptureDeviceDrops, FramesTheDeviceLosesWhileTheOwnerBlocksAreCountedSoNoneGoesMissing) {
  struct TCase {
    const char* what;
    bool bInPlace;           // WriteInPlace, else a lease (as a session for top-down rows); or Write
    bool bPeriodKnown;       // the session knows the device's frame rate
    bool bStreamingAllowed;  // a recording session never calls the owner on the streaming thread
    bool bMayBlock;          // the owner says its calls may block
    // Frames the device hands over one by one before it keeps its own time
    // (and before the streaming thread's call is held): without the frame
    // rate only numbers first seen to step by one are trusted.
    int nLockstep;
  } const cases[] = {
      {"copied, frame rate known", false, true, true, false, 1},
      {"in place or leased, frame rate known", true, true, true, false, 1},
      {"in place or leased, frame rate unknown", true, false, true, false, 2},
      {"through the notification thread only", true, true, false, false, 1},
      {"the owner says it may block", true, true, true, true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr int kTotal = 48;
    CDevice device(kTotal, 2, 4ms, c.nLockstep);
    std::atomic<int> inCall{0};
    std::atomic<bool> overlapped{false};
    std::atomic<std::thread::id> streamingId{};
    bool bHeldStreaming = false;  // a held call was the streaming thread's
    std::mutex lock;
    std::vector<int> seen;  // the frames' numbers, as the owner got them
    CCaptureFrames frames;
    frames.AllowStreamingThreadCalls(c.bStreamingAllowed);
    const std::atomic<bool> mayBlock{c.bMayBlock};
    frames.WatchOwnerMayBlock(&mayBlock);
    const bool bDirect = c.bStreamingAllowed && !c.bMayBlock;
    frames.SetFramePeriod(c.bPeriodKnown ? device.Period() : 0.0);
    ASSERT_TRUE(frames.Start(PF_RGB32, kWidth, kHeight, 0, [&](const TMediaFrameNotice& notice) {
      if (inCall.fetch_add(1) > 0) overlapped = true;
      const bool bStreaming = std::this_thread::get_id() == streamingId.load();
      bool bHold;
      {
        std::lock_guard guard(lock);
        seen.push_back(notice.pRgbData[0]);
        // The streaming thread's first call after the device's lockstep,
        // and every eighth call, is held until the device has made six more
        // frames: far longer than a direct call may take.
        bHold = seen.size() % 8 == 4 ||
                (bStreaming && !bHeldStreaming && seen.size() >= static_cast<std::size_t>(c.nLockstep));
        if (bHold && bStreaming) bHeldStreaming = true;
      }
      if (bHold) {
        EXPECT_TRUE(device.WaitMade(device.Made() + 6));
      }
      inCall.fetch_sub(1);
    }));
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;  // leased bytes live to the end
    std::atomic<int> releases{0};
    int leased = 0;
    int firstTaken = -1;
    std::thread streaming([&] {
      streamingId = std::this_thread::get_id();
      for (int n = device.Take(); n >= 0; n = device.Take()) {
        if (firstTaken < 0) firstTaken = n;
        kept.push_back(
            std::make_unique<std::vector<std::uint8_t>>(kFrameBytes, static_cast<std::uint8_t>(n)));
        const std::vector<std::uint8_t>& bytes = *kept.back();
        const double dTime = n * device.Period();
        frames.CountDeviceSequence(n, dTime);
        if (!c.bInPlace) {
          EXPECT_TRUE(frames.Write(bytes.data(), bytes.size(), dTime));
        } else if (!frames.WriteInPlace(bytes.data(), bytes.size(), dTime)) {
          DShowMgr::TFrameLease lease;
          lease.pData = bytes.data();
          lease.nBytes = bytes.size();
          lease.pHandle = &releases;
          lease.pRelease = [](void* pHandle) { static_cast<std::atomic<int>*>(pHandle)->fetch_add(1); };
          ++leased;
          EXPECT_TRUE(frames.WriteLease(lease, dTime));
        }
      }
    });
    device.Start();
    streaming.join();
    device.Join();
    frames.Stop();
    ASSERT_EQ(device.Made(), kTotal);
    // Frames the device lost before the stream took its first one are no
    // gap in what the stream saw (and not the owner's doing).
    ASSERT_GE(firstTaken, 0);
    const int nAfterFirst = kTotal - firstTaken;
    // The device lost frames while a call held the streaming thread, and
    // each of them is counted.
    {
      std::lock_guard guard(lock);
      EXPECT_EQ(bHeldStreaming, bDirect);
    }
    EXPECT_EQ(frames.HandedOverDirectly() > 0, bDirect);
    if (bDirect) {
      EXPECT_GE(frames.DeviceLost(), 4u);
    }
    EXPECT_EQ(frames.DeviceLost(), static_cast<std::uint64_t>(device.LostAfter(firstTaken)));
    EXPECT_EQ(frames.HandedOver() + frames.Dropped(), static_cast<std::uint64_t>(nAfterFirst))
        << "handed over " << frames.HandedOver() << ", dropped " << frames.Dropped() << " (the device lost "
        << device.LostAfter(firstTaken) << " after frame " << firstTaken << ")";
    EXPECT_EQ(releases.load(), leased);
    std::lock_guard guard(lock);
    EXPECT_EQ(seen.size(), frames.HandedOver());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << "call " << i;
    EXPECT_FALSE(overlapped.load());
  }
}

TEST(CaptureDeviceDrops, OnlyAGapInAFrameCountIsTakenForLostFrames) {
  // Frame numbers as a device gives them, each at its time in frame
  // periods (of 40 ms); -1: a buffer without a number.
  struct TFrame {
    std::int64_t nSequence;
    double dPeriods;
  };
  struct TCase {
    const char* what;
    bool bPeriodKnown;
    std::vector<TFrame> frames;
    std::uint64_t nLost;
  } const cases[] = {
      {"a gap after steady frames", true, {{0, 0}, {1, 1}, {2, 2}, {6, 6}, {7, 7}}, 3},
      {"the same, the frame rate unknown", false, {{0, 0}, {1, 1}, {2, 2}, {6, 6}, {7, 7}}, 3},
      {"a gap right after the first frame", true, {{10, 0}, {15, 5}, {16, 6}}, 4},
      {"a gap after the first frame, rate unknown: nothing yet says the numbers count frames",
       false,
       {{10, 0}, {15, 5}, {16, 6}, {18, 8}},
       1},
      {"a gap after a slow call: the frames kept by the device come at once",
       true,
       {{0, 0}, {1, 1}, {2, 9}, {3, 9.1}, {9, 9.2}, {10, 10}},
       5},
      {"byte offsets", true, {{0, 0}, {460800, 1}, {921600, 2}, {1382400, 3}}, 0},
      {"byte offsets, rate unknown", false, {{0, 0}, {460800, 1}, {921600, 2}, {1382400, 3}}, 0},
      {"numbers that start again", true, {{0, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {4, 7}}, 2},
      {"a number given twice", true, {{0, 0}, {1, 1}, {1, 1.5}, {2, 2}, {4, 4}}, 1},
      {"a leap far beyond the time", true, {{0, 0}, {1, 1}, {5000, 2}, {5001, 3}, {5003, 5}}, 1},
      {"buffers without numbers", true, {{-1, 0}, {-1, 1}, {-1, 5}, {-1, 6}}, 0},
      {"numbers lost for a while", true, {{0, 0}, {1, 1}, {-1, 2}, {7, 7}, {8, 8}, {10, 10}}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CCaptureFrames frames;
    frames.SetFramePeriod(c.bPeriodKnown ? 0.04 : 0.0);
    ASSERT_TRUE(frames.Start(PF_RGB32, kWidth, kHeight, 0, [](const TMediaFrameNotice&) {}));
    for (const TFrame& f : c.frames) frames.CountDeviceSequence(f.nSequence, f.dPeriods * 0.04);
    EXPECT_EQ(frames.DeviceLost(), c.nLost);
    EXPECT_EQ(frames.Dropped(), c.nLost);
    // A new stream counts afresh.
    ASSERT_TRUE(frames.Start(PF_RGB32, kWidth, kHeight, 0, [](const TMediaFrameNotice&) {}));
    EXPECT_EQ(frames.DeviceLost(), 0u);
    frames.CountDeviceSequence(c.frames.back().nSequence + 3, 100.0);
    EXPECT_EQ(frames.DeviceLost(), 0u);
  }
}

TEST(CaptureDeviceDrops, WhileTheOwnerSaysItMayBlockTheStreamingThreadNeverCallsIt) {
  std::atomic<bool> mayBlock{true};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::thread::id> callers;
  CCaptureFrames frames;
  frames.WatchOwnerMayBlock(&mayBlock);
  ASSERT_TRUE(frames.Start(PF_RGB32, kWidth, kHeight, 0, [&](const TMediaFrameNotice&) {
    {
      std::lock_guard guard(lock);
      callers.push_back(std::this_thread::get_id());
    }
    changed.notify_all();
  }));
  const auto waitCalls = [&](std::size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return callers.size() >= n; });
  };
  const std::vector<std::uint8_t> bytes(kFrameBytes, 5);
  // Set: the owner, idle as it is, is not called from here; the frame goes
  // to the notification thread.
  EXPECT_FALSE(frames.OwnerReady());
  EXPECT_FALSE(frames.WriteInPlace(bytes.data(), bytes.size(), 0.0));
  EXPECT_TRUE(frames.Write(bytes.data(), bytes.size(), 0.0));
  ASSERT_TRUE(waitCalls(1));
  // Cleared: once the notification thread is done, the streaming thread
  // calls the owner itself again (its state is looked at, bounded: it has
  // no event for the end of its call).
  mayBlock = false;
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!frames.OwnerReady() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(frames.WriteInPlace(bytes.data(), bytes.size(), 0.04));
  ASSERT_TRUE(waitCalls(2));
  frames.Stop();
  std::lock_guard guard(lock);
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_NE(callers[0], std::this_thread::get_id());
  EXPECT_EQ(callers[1], std::this_thread::get_id());
  EXPECT_EQ(frames.HandedOverDirectly(), 1u);
}

}  // namespace
