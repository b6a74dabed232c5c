// Capture frames left in the graph's buffer for an owner that takes top-down
// rows: handed on without a copy, described as they lie, and each lease
// given back exactly once, whether the owner saw it, the stream dropped it,
// stopped with it queued, or refused it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/capture/capture_rules.h"

using namespace DVGraph;
using namespace ZarnTypes;
using namespace std::chrono_literals;

namespace {

// Buffers of a graph stand-in: each lease counts its releases.
class CLeasedBuffers {
 public:
  DShowMgr::TFrameLease Lease(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_Lock);
    const int id = m_nNext++;
    m_Released[id] = 0;
    m_Handles.push_back(std::make_unique<THandle>(THandle{this, id}));
    DShowMgr::TFrameLease lease;
    lease.pData = bytes.data();
    lease.nBytes = bytes.size();
    lease.pRelease = &CLeasedBuffers::Release;
    lease.pHandle = m_Handles.back().get();
    return lease;
  }
  int Releases(int id) const {
    std::lock_guard lock(m_Lock);
    return m_Released.at(id);
  }
  int Count() const {
    std::lock_guard lock(m_Lock);
    return m_nNext;
  }

 private:
  struct THandle {
    CLeasedBuffers* pOwner;
    int id;
  };
  static void Release(void* pHandle) {
    auto* handle = static_cast<THandle*>(pHandle);
    std::lock_guard lock(handle->pOwner->m_Lock);
    ++handle->pOwner->m_Released[handle->id];
  }
  mutable std::mutex m_Lock;
  int m_nNext = 0;
  std::map<int, int> m_Released;
  std::vector<std::unique_ptr<THandle>> m_Handles;
};

struct TSeen {
  const std::uint8_t* pRgb = nullptr;
  const std::uint8_t* pY = nullptr;
  std::int32_t nStride = 0;
  std::int32_t nPixelBytes = 0;
  std::int32_t nSize = 0;
  int releasesDuringCall = -1;
};

TEST(CaptureFramesLeased, FramesGoOnInTheGraphsBufferDescribedAsTheyLieAndAreGivenBackAfterTheOwner) {
  struct TCase {
    const char* what;
    TPixelFormat eFormat;
    std::int32_t nStride;  // bytes from one grabbed row to the next
    std::int32_t nPixelBytes;
  } const cases[] = {
      {"RGB32, packed rows", PF_RGB32, 16 * 4, 4},
      {"RGB24, rows padded to 52 bytes", PF_RGB24, 52, 3},
      {"YUY2, packed rows", PF_YUY2, 16 * 2, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t w = 16, h = 6;
    CLeasedBuffers buffers;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<TSeen> seen;
    CCaptureFrames frames;
    ASSERT_TRUE(frames.Start(c.eFormat, w, h, c.nStride, [&](const TMediaFrameNotice& notice) {
      TSeen s;
      s.pRgb = notice.pRgbData;
      s.pY = notice.pY;
      s.nStride = notice.nTopDownStride;
      s.nPixelBytes = notice.nTopDownPixelBytes;
      s.nSize = IsRgbCode(c.eFormat) ? notice.nRgbSize : notice.nYuy2Size;
      s.releasesDuringCall = buffers.Releases(0);
      std::lock_guard guard(lock);
      seen.push_back(s);
      changed.notify_all();
    }));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.nStride) * h);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(frames.WriteLease(buffers.Lease(bytes), 0.0));
    {
      std::unique_lock guard(lock);
      ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return !seen.empty(); }));
    }
    frames.Stop();
    ASSERT_EQ(seen.size(), 1u);
    const TSeen& s = seen[0];
    // The owner read the graph's own bytes, not a copy of them.
    if (IsRgbCode(c.eFormat)) {
      EXPECT_EQ(s.pRgb, bytes.data());
      EXPECT_EQ(s.nStride, c.nStride);
      EXPECT_EQ(s.nPixelBytes, c.nPixelBytes);
      EXPECT_GE(s.nSize, c.nStride * (h - 1) + w * c.nPixelBytes);
    } else {
      EXPECT_EQ(s.pY, bytes.data());
      EXPECT_EQ(s.nStride, 0);  // packed YUV rows as every YUV notice has them
      EXPECT_EQ(s.nSize, w * 2 * h);
    }
    // Held while the owner read it, given back once afterwards.
    EXPECT_EQ(s.releasesDuringCall, 0);
    EXPECT_EQ(buffers.Releases(0), 1);
    EXPECT_EQ(frames.HandedOver(), 1u);
  }
}

TEST(CaptureFramesLeased, AFrameThatCannotGoOnAsItLiesIsRefusedAndGivenBackAtOnce) {
  struct TCase {
    const char* what;
    TPixelFormat eFormat;
    std::int32_t nStride;
    std::size_t nBytes;
    bool bStop;
  } const cases[] = {
      // YUV rows go on packed: padded ones are copied instead.
      {"YUY2 with padded rows", PF_YUY2, 40, 40 * 6, false},
      {"a buffer short of the last row", PF_RGB32, 64, 64 * 5 + 10, false},
      {"a stopped stream", PF_RGB32, 64, 64 * 6, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CLeasedBuffers buffers;
    std::atomic<int> calls{0};
    CCaptureFrames frames;
    ASSERT_TRUE(frames.Start(c.eFormat, 16, 6, c.nStride, [&](const TMediaFrameNotice&) { ++calls; }));
    if (c.bStop) frames.Stop();
    std::vector<std::uint8_t> bytes(c.nBytes);
    EXPECT_FALSE(frames.WriteLease(buffers.Lease(bytes), 0.0));
    EXPECT_EQ(buffers.Releases(0), 1);
    frames.Stop();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(buffers.Releases(0), 1);
  }
}

TEST(CaptureFramesLeased, EveryLeaseIsGivenBackOnceWhenASlowOwnerFallsBehindAndTheStreamStops) {
  CLeasedBuffers buffers;
  std::atomic<int> calls{0};
  std::mutex lock;
  std::condition_variable called;
  CCaptureFrames frames;
  const std::int32_t w = 8, h = 4;
  ASSERT_TRUE(frames.Start(PF_RGB32, w, h, 0, [&](const TMediaFrameNotice&) {
    {
      std::lock_guard guard(lock);
      ++calls;
    }
    called.notify_all();
    std::this_thread::sleep_for(2ms);
  }));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 4 * h, 9);
  std::thread writer([&] {
    // The owner is under way with the first frame before the rest come
    // faster than it takes them.
    frames.WriteLease(buffers.Lease(bytes), 0.0);
    {
      std::unique_lock guard(lock);
      called.wait_for(guard, 5s, [&] { return calls.load() > 0; });
    }
    for (int i = 1; i < 200; ++i) frames.WriteLease(buffers.Lease(bytes), i / 30.0);
  });
  writer.join();
  frames.Stop();
  ASSERT_EQ(buffers.Count(), 200);
  // Handed on, dropped for newer ones or still queued at the stop: each
  // buffer went back to the graph exactly once.
  for (int id = 0; id < 200; ++id) EXPECT_EQ(buffers.Releases(id), 1) << "buffer " << id;
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(frames.HandedOver(), static_cast<std::uint64_t>(calls.load()));
}

}  // namespace
