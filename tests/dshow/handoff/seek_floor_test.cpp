// The frame a seek went to, at the hand-off between a media graph's
// streaming thread and the session's notification thread: no frame before
// it is handed on, whatever the graph lets through on its way there (a
// fallback seek from an earlier point decodes the frames before the
// target), and the first frame from it on is the one marked as the first
// after the seek.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "io/dshow/elements/frame_handoff.h"

using DShowMgr::CFrameHandoff;
using DShowMgr::THandoffFrame;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kFrameBytes = 64;

using TSeen = std::vector<std::pair<std::int64_t, bool>>;  // number, marked

// A frame in memory of its own that counts its releases.
struct TLeased {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kFrameBytes);
  std::atomic<int> releases{0};
  DShowMgr::TFrameLease Lease() {
    DShowMgr::TFrameLease lease;
    lease.pData = bytes.data();
    lease.nBytes = bytes.size();
    lease.pRelease = [](void* p) { static_cast<TLeased*>(p)->releases.fetch_add(1); };
    lease.pHandle = this;
    return lease;
  }
};

void Write(CFrameHandoff& handoff, std::int64_t n) {
  std::uint8_t* p = handoff.BeginWrite();
  ASSERT_NE(p, nullptr);
  std::memset(p, static_cast<int>(n & 0xff), kFrameBytes);
  handoff.CommitWrite(kFrameBytes, static_cast<double>(n) * 0.04, n);
}

TSeen Drain(CFrameHandoff& handoff) {
  TSeen seen;
  while (handoff.WaitAndConsume(1ms, [&](const THandoffFrame& f) {
    seen.emplace_back(f.nFrameNumber, f.bDiscontinuity);
  }) == CFrameHandoff::WAIT_FRAME) {
  }
  return seen;
}

struct TFloorCase {
  const char* name;
  std::int64_t floor;                    // what the seek's EndFlush names
  std::initializer_list<int> committed;  // frame numbers, in order
  TSeen expected;
};

}  // namespace

// After a seek that names its frame, frames before it are dropped and the
// first one from it on is marked, however the graph comes to it: from a
// fallback point before it, straight on it, past it (the file has no
// frame exactly there), or from a seek that names none.
TEST(SeekFloor, NoFrameBeforeTheOneASeekWentToIsHandedOnAndTheFirstFromItIsMarked) {
  const TFloorCase cases[] = {
      {"fallback_from_before", 40, {36, 37, 38, 39, 40, 41, 42}, {{40, true}, {41, false}, {42, false}}},
      {"straight_on", 40, {40, 41}, {{40, true}, {41, false}}},
      {"past_it", 40, {38, 43, 44}, {{43, true}, {44, false}}},
      {"at_the_start", 0, {0, 1}, {{0, true}, {1, false}}},
      {"none_named", -1, {12, 13}, {{12, true}, {13, false}}},
      // Once a frame from the target on passed, later frames are not held
      // to it (a stream whose numbers start again after a loop).
      {"only_until_the_first", 40, {39, 40, 5, 6}, {{40, true}, {5, false}, {6, false}}},
  };
  for (const TFloorCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameHandoff handoff(8);
    ASSERT_TRUE(handoff.Configure(kFrameBytes));
    handoff.SetWriterPolicy(CFrameHandoff::WRITER_WAITS);
    Write(handoff, 3);  // a frame from before the seek, still queued
    handoff.BeginFlush();
    handoff.EndFlush(c.floor);
    TSeen seen;
    for (const int n : c.committed) {
      Write(handoff, n);
      // One at a time, as the consumer keeps up.
      for (const auto& s : Drain(handoff)) seen.push_back(s);
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(handoff.Published(), c.committed.size() + 1);
    EXPECT_EQ(handoff.Dropped(), c.committed.size() + 1 - c.expected.size());
  }
}

// A newer seek ends the last one's floor: its own (or none) holds from its
// end on; and a leased frame dropped for being before the floor goes back
// to its maker exactly once, never reaching the consumer.
TEST(SeekFloor, ANewerSeekReplacesTheFloorAndADroppedLeaseIsReleasedOnce) {
  CFrameHandoff handoff(4);
  ASSERT_TRUE(handoff.Configure(kFrameBytes));
  handoff.SetWriterPolicy(CFrameHandoff::WRITER_WAITS);
  handoff.BeginFlush();
  handoff.EndFlush(50);
  TLeased early;
  EXPECT_FALSE(handoff.CommitLease(early.Lease(), 1.96, 49));
  EXPECT_EQ(early.releases.load(), 1);
  EXPECT_TRUE(Drain(handoff).empty());
  // A seek back to 10 while 50 never came.
  handoff.BeginFlush();
  handoff.EndFlush(10);
  Write(handoff, 9);
  TLeased target;
  EXPECT_TRUE(handoff.CommitLease(target.Lease(), 0.4, 10));
  EXPECT_EQ(Drain(handoff), (TSeen{{10, true}}));
  EXPECT_EQ(target.releases.load(), 1);
  // A seek that names no frame takes whatever comes first.
  handoff.BeginFlush();
  handoff.EndFlush();
  Write(handoff, 2);
  EXPECT_EQ(Drain(handoff), (TSeen{{2, true}}));
}

// The floor on two threads: a writer streaming from a fallback point while
// the consumer takes frames; the consumer's first frame is the target.
TEST(SeekFloor, AStreamingWriterFromBeforeTheTargetReachesTheConsumerAtTheTarget) {
  CFrameHandoff handoff(4);
  ASSERT_TRUE(handoff.Configure(kFrameBytes));
  handoff.SetWriterPolicy(CFrameHandoff::WRITER_WAITS);
  handoff.BeginFlush();
  handoff.EndFlush(100);
  std::thread writer([&] {
    for (int n = 60; n < 130; ++n) {
      std::uint8_t* p = handoff.BeginWrite();
      if (!p) return;  // stopped
      std::memset(p, n & 0xff, kFrameBytes);
      handoff.CommitWrite(kFrameBytes, n * 0.04, n);
    }
  });
  TSeen seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (seen.size() < 30 && std::chrono::steady_clock::now() < deadline)
    handoff.WaitAndConsume(
        10ms, [&](const THandoffFrame& f) { seen.emplace_back(f.nFrameNumber, f.bDiscontinuity); });
  // The writer may still wait for room: the stop ends its wait.
  handoff.Stop();
  writer.join();
  ASSERT_EQ(seen.size(), 30u);
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], std::make_pair(static_cast<std::int64_t>(100 + i), i == 0));
}
