// The threads that share a replay step's conversion: every part runs once,
// the first on the caller, the call returns only when all have, and a
// second caller never waits for the first one's parts.

#include "document/engine/slice_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

using Zarn::CSliceWorkers;

TEST(SliceWorkersTest, EveryPartRunsOnceAndRunReturnsAfterTheLast) {
  CSliceWorkers workers(3);
  ASSERT_EQ(workers.MaxParts(), 4);
  const std::thread::id caller = std::this_thread::get_id();
  // Part counts below, at and above the threads' (the rest on the caller),
  // many times over: a part left out or run twice, or a return before a
  // part's end, shows in the counts read right after the return.
  for (int round = 0; round < 200; ++round) {
    for (const int parts : {0, 1, 2, 4, 7}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
      std::atomic<bool> firstOnCaller{parts == 0};
      workers.Run(parts, [&](int part) {
        if (part == 0) firstOnCaller.store(std::this_thread::get_id() == caller);
        // Some work, so that a part on another thread ends after the caller's.
        volatile std::uint64_t sum = 0;
        for (int i = 0; i < 2000 * (part + 1); ++i) sum = sum + static_cast<std::uint64_t>(i);
        runs[static_cast<std::size_t>(part)].fetch_add(1);
      });
      for (int part = 0; part < parts; ++part)
        ASSERT_EQ(runs[static_cast<std::size_t>(part)].load(), 1)
            << "round " << round << ", part " << part << " of " << parts;
      ASSERT_TRUE(firstOnCaller.load()) << parts << " parts";
    }
  }
}

TEST(SliceWorkersTest, ParallelPartsRunAtOnce) {
  // Two parts that each wait for the other to have begun: they can only
  // both end when they run at the same time (the wait is bounded, so a
  // run of one after the other fails instead of hanging).
  CSliceWorkers workers(1);
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  bool together = true;
  workers.Run(2, [&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    ++begun;
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return begun == 2; })) together = false;
  });
  EXPECT_TRUE(together);
  EXPECT_EQ(begun, 2);
}

TEST(SliceWorkersTest, ASecondCallerRunsItsPartsItselfWhileTheThreadsAreBusy) {
  CSliceWorkers workers(1);
  std::mutex mutex;
  std::condition_variable changed;
  bool secondDone = false;
  bool firstHeld = false;
  bool secondWaited = false;
  std::thread first([&] {
    workers.Run(2, [&](int part) {
      if (part != 1) return;
      // The helper's part holds the threads until the second caller is done.
      std::unique_lock<std::mutex> lock(mutex);
      firstHeld = true;
      changed.notify_all();
      if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondDone; })) secondWaited = true;
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstHeld; }));
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(2);
  workers.Run(2, [&](int part) { ranOn[static_cast<std::size_t>(part)] = std::this_thread::get_id(); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    secondDone = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_FALSE(secondWaited) << "the second caller waited for the first one's parts";
  EXPECT_EQ(ranOn, (std::vector<std::thread::id>{caller, caller}));
}

TEST(SliceWorkersTest, WithoutHelpersEveryPartRunsOnTheCaller) {
  CSliceWorkers workers(0);
  EXPECT_EQ(workers.MaxParts(), 1);
  const std::thread::id caller = std::this_thread::get_id();
  int onCaller = 0;
  workers.Run(3, [&](int) { onCaller += std::this_thread::get_id() == caller ? 1 : 0; });
  EXPECT_EQ(onCaller, 3);
}

}  // namespace
}  // namespace engine_test
