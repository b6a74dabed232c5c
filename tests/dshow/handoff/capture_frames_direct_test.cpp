// Capture frames handed to an owner that keeps up by the streaming thread
// itself: no other thread is woken for them, the rows are those the owner
// would get from the notification thread, a slow owner's next frames go
// through the hand-off in order and come back to the streaming thread once
// it has caught up, the owner never gets two calls at once, and Stop waits
// for a call under way and refuses every frame after it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/capture/capture_rules.h"

using namespace DVGraph;
using namespace ZarnTypes;
using namespace std::chrono_literals;

namespace {

// One call of the owner as it saw it.
struct TCall {
  std::thread::id thread;
  std::int64_t nFrameNumber = -1;
  const std::uint8_t* pData = nullptr;  // pRgbData or pY
  std::int32_t nTopDownStride = 0;
  std::uint8_t firstByte = 0;  // of the frame as the notice lays it out: its top row's first pixel
  bool bOverlapped = false;    // another call was under way
};

// The owner: records its calls; `slowFrames` frames (by the order of the
// calls) take `slowFor` each.
class COwner {
 public:
  CCaptureFrames::TDeliver Deliver(TPixelFormat eFormat, std::int32_t nHeight) {
    return [this, eFormat, nHeight](const TMediaFrameNotice& notice) {
      const bool bOverlapped = m_nInCall.fetch_add(1) > 0;
      TCall call;
      call.thread = std::this_thread::get_id();
      call.nFrameNumber = notice.nFrameNumber;
      call.pData = IsRgbCode(eFormat) ? notice.pRgbData : notice.pY;
      call.nTopDownStride = notice.nTopDownStride;
      if (IsRgbCode(eFormat) && notice.nTopDownStride == 0) {
        // DIB rows, bottom-up: the top row is the last one.
        const std::size_t stride = notice.pHeader->biSizeImage / static_cast<std::uint32_t>(nHeight);
        call.firstByte = notice.pRgbData[stride * static_cast<std::size_t>(nHeight - 1)];
      } else {
        call.firstByte = call.pData[0];
      }
      call.bOverlapped = bOverlapped;
      std::size_t index;
      {
        std::lock_guard lock(m_Lock);
        index = m_Calls.size();
        m_Calls.push_back(call);
      }
      if (index < slowFrames) std::this_thread::sleep_for(slowFor);  // the owner's own work
      m_nInCall.fetch_sub(1);
      {
        std::lock_guard lock(m_Lock);
        ++m_nReturned;
      }
      m_Changed.notify_all();
    };
  }
  // Waits (bounded) until n calls have returned.
  bool WaitReturned(std::size_t n) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, 10s, [&] { return m_nReturned >= n; });
  }
  std::vector<TCall> Calls() {
    std::lock_guard lock(m_Lock);
    return m_Calls;
  }

  std::size_t slowFrames = 0;
  std::chrono::milliseconds slowFor{0};

 private:
  std::atomic<int> m_nInCall{0};
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<TCall> m_Calls;
  std::size_t m_nReturned = 0;
};

// A leased copy of a frame's bytes, released by the hand-off.
DShowMgr::TFrameLease LeaseOf(const std::vector<std::uint8_t>& bytes, std::atomic<int>* pReleases) {
  DShowMgr::TFrameLease lease;
  lease.pData = bytes.data();
  lease.nBytes = bytes.size();
  lease.pHandle = pReleases;
  lease.pRelease = [](void* pHandle) { static_cast<std::atomic<int>*>(pHandle)->fetch_add(1); };
  return lease;
}

TEST(CaptureFramesDirect, AnOwnerThatKeepsUpIsCalledOnTheStreamingThreadWithTheRowsItWouldGetQueued) {
  struct TCase {
    const char* what;
    TPixelFormat eFormat;
    std::int32_t nPixelBytes;
    bool bInPlace;  // WriteInPlace (the graph's rows) or Write (a copy in the notice's layout)
  } const cases[] = {
      {"RGB32 in place", PF_RGB32, 4, true},
      {"YUY2 in place", PF_YUY2, 2, true},
      {"RGB24 copied into bottom-up rows", PF_RGB24, 3, false},
      {"UYVY copied", PF_UYVY, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t w = 8, h = 4;
    const std::size_t stride = static_cast<std::size_t>(w) * c.nPixelBytes;
    COwner owner;
    CCaptureFrames frames;
    ASSERT_TRUE(frames.Start(c.eFormat, w, h, 0, owner.Deliver(c.eFormat, h)));
    std::vector<std::vector<std::uint8_t>> sent;
    std::thread streaming([&] {
      for (int i = 0; i < 5; ++i) {
        // Each frame's top row starts with its number, the rest is 0xEE.
        std::vector<std::uint8_t> bytes(stride * h, 0xEE);
        bytes[0] = static_cast<std::uint8_t>(10 + i);
        sent.push_back(bytes);
        EXPECT_TRUE(c.bInPlace ? frames.WriteInPlace(sent.back().data(), bytes.size(), i / 30.0)
                               : frames.Write(sent.back().data(), bytes.size(), i / 30.0));
      }
    });
    const std::thread::id streamingId = streaming.get_id();
    streaming.join();
    ASSERT_TRUE(owner.WaitReturned(5));
    frames.Stop();
    const std::vector<TCall> calls = owner.Calls();
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calls[i].thread, streamingId);
      EXPECT_EQ(calls[i].nFrameNumber, i);
      EXPECT_EQ(calls[i].firstByte, 10 + i);
      EXPECT_FALSE(calls[i].bOverlapped);
      if (c.bInPlace) {
        // The graph's own bytes, described as they lie.
        EXPECT_EQ(calls[i].pData, sent[i].data());
        EXPECT_EQ(calls[i].nTopDownStride, IsRgbCode(c.eFormat) ? static_cast<std::int32_t>(stride) : 0);
      } else {
        EXPECT_NE(calls[i].pData, sent[i].data());
        EXPECT_EQ(calls[i].nTopDownStride, 0);
      }
    }
    EXPECT_EQ(frames.HandedOverDirectly(), 5u);
    EXPECT_EQ(frames.HandedOver(), 5u);
    EXPECT_EQ(frames.Dropped(), 0u);
  }
}

TEST(CaptureFramesDirect, ASlowOwnersNextFramesGoThroughTheNotificationThreadUntilItCatchesUp) {
  const std::int32_t w = 8, h = 2;
  // A budget far above what a quick call takes, even preempted on a busy
  // machine, and a first call that sleeps well past it.
  const auto budget = 200ms;
  COwner owner;
  owner.slowFrames = 1;  // the first call takes longer than a direct call may
  owner.slowFor = budget * 3;
  CCaptureFrames frames;
  frames.SetDirectBudget(budget);
  ASSERT_TRUE(frames.Start(PF_RGB32, w, h, 0, owner.Deliver(PF_RGB32, h)));
  const std::size_t nBytes = static_cast<std::size_t>(w) * 4 * h;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::atomic<int> releases{0};
  int leased = 0;
  std::thread::id streamingId;
  std::thread streaming([&] {
    streamingId = std::this_thread::get_id();
    // As the session does: in place while the owner is ready, else leased.
    // Each frame is written once the owner has returned from the one
    // before (and, after a queued one, once the notification thread is
    // done with it), until the streaming thread calls the owner again.
    for (int i = 0; i < 20; ++i) {
      kept.push_back(std::make_unique<std::vector<std::uint8_t>>(nBytes, static_cast<std::uint8_t>(i)));
      const std::vector<std::uint8_t>& bytes = *kept.back();
      const bool bDirect = frames.WriteInPlace(bytes.data(), bytes.size(), i / 30.0);
      if (!bDirect) {
        ++leased;
        EXPECT_TRUE(frames.WriteLease(LeaseOf(bytes, &releases), i / 30.0));
      }
      if (!owner.WaitReturned(static_cast<std::size_t>(i) + 1)) break;
      if (bDirect && i > 0) break;
      if (!bDirect) {
        // The notification thread has no event for its end of a call: its
        // state is looked at (bounded; a call it found slow leaves the
        // owner not ready, and the next frame is queued again).
        const auto limit = std::chrono::steady_clock::now() + 200ms;
        while (!frames.OwnerReady() && std::chrono::steady_clock::now() < limit)
          std::this_thread::sleep_for(1ms);
      }
    }
  });
  streaming.join();
  frames.Stop();
  const std::vector<TCall> calls = owner.Calls();
  ASSERT_GE(calls.size(), 3u);
  // The slow first call on the streaming thread, the next one queued to
  // the notification thread, and at last the streaming thread's again.
  EXPECT_EQ(calls.front().thread, streamingId);
  EXPECT_NE(calls[1].thread, streamingId);
  EXPECT_EQ(calls.back().thread, streamingId);
  EXPECT_EQ(leased, static_cast<int>(calls.size()) - 2);
  EXPECT_EQ(releases.load(), leased);  // every queued lease given back once
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].nFrameNumber, static_cast<std::int64_t>(i));
    EXPECT_EQ(calls[i].firstByte, static_cast<std::uint8_t>(i));  // in the frames' order, none lost
    EXPECT_FALSE(calls[i].bOverlapped);
  }
  EXPECT_EQ(frames.HandedOverDirectly(), 2u);
  EXPECT_EQ(frames.Dropped(), 0u);
}

TEST(CaptureFramesDirect, WhenTheStreamingThreadMayNotCallTheOwnerEveryFrameGoesThroughTheHandoff) {
  // As in a session that records beside its preview.
  const std::int32_t w = 8, h = 2;
  COwner owner;
  CCaptureFrames frames;
  frames.AllowStreamingThreadCalls(false);
  ASSERT_TRUE(frames.Start(PF_RGB32, w, h, 0, owner.Deliver(PF_RGB32, h)));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 4 * h, 7);
  std::thread::id streamingId;
  std::thread streaming([&] {
    streamingId = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(frames.WriteInPlace(bytes.data(), bytes.size(), i / 30.0));
      EXPECT_TRUE(frames.Write(bytes.data(), bytes.size(), i / 30.0));
      EXPECT_TRUE(owner.WaitReturned(static_cast<std::size_t>(i) + 1));
    }
  });
  streaming.join();
  frames.Stop();
  const std::vector<TCall> calls = owner.Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const TCall& call : calls) EXPECT_NE(call.thread, streamingId);
  EXPECT_EQ(frames.HandedOverDirectly(), 0u);
}

TEST(CaptureFramesDirect, StopWaitsForTheStreamingThreadsCallAndRefusesEveryFrameAfterIt) {
  const std::int32_t w = 8, h = 2;
  std::mutex lock;
  std::condition_variable changed;
  bool bInCall = false;
  bool bRelease = false;
  std::atomic<bool> bStopReturned{false};
  std::atomic<bool> bStopReturnedDuringCall{false};
  std::atomic<int> calls{0};
  CCaptureFrames frames;
  ASSERT_TRUE(frames.Start(PF_RGB32, w, h, 0, [&](const TMediaFrameNotice&) {
    ++calls;
    std::unique_lock guard(lock);
    bInCall = true;
    changed.notify_all();
    changed.wait_for(guard, 10s, [&] { return bRelease; });
    if (bStopReturned.load()) bStopReturnedDuringCall = true;
  }));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 4 * h, 1);
  std::thread streaming([&] { EXPECT_TRUE(frames.WriteInPlace(bytes.data(), bytes.size(), 0.0)); });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return bInCall; }));
  }
  std::thread stopping([&] {
    frames.Stop();
    bStopReturned = true;
    changed.notify_all();
  });
  {
    // Stop is held by the call under way: it has not returned after a while.
    std::unique_lock guard(lock);
    EXPECT_FALSE(changed.wait_for(guard, 200ms, [&] { return bStopReturned.load(); }));
    bRelease = true;
  }
  changed.notify_all();
  streaming.join();
  stopping.join();
  EXPECT_TRUE(bStopReturned.load());
  EXPECT_FALSE(bStopReturnedDuringCall.load());
  // Nothing reaches the owner after the stop, whichever way it is written.
  std::atomic<int> releases{0};
  EXPECT_FALSE(frames.WriteInPlace(bytes.data(), bytes.size(), 1.0));
  EXPECT_FALSE(frames.Write(bytes.data(), bytes.size(), 1.0));
  EXPECT_FALSE(frames.WriteLease(LeaseOf(bytes, &releases), 1.0));
  EXPECT_EQ(releases.load(), 1);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
