// The DVD command queue's hand-offs end on their event, not on their bound:
// a caller is answered when its job is done, a waiting navigator thread
// takes a job when it is queued, and a close ends the navigator's wait. Each
// wait here has a bound of seconds and must end well before it; a lost
// wake-up would only make it end late, which a test that looks at the
// answer alone never sees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "io/dshow/dvd/dvd_state.h"

using namespace DShowMgr;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 8s;   // of every wait below
constexpr auto kPrompt = 3s;  // a wait that ends on its event ends before this

std::chrono::steady_clock::duration Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start;
}

// A caller waits for its job's answer; the navigator thread looks for jobs
// often, so only the answer's hand-off is measured.
TEST(DvdCommandQueueWakeTest, ACallerIsAnsweredWhenItsJobEndsNotAtItsBound) {
  CDvdCommandQueue queue;
  std::thread navigator([&] {
    while (queue.RunOne(10ms)) {
    }
  });
  for (const bool ok : {true, false, true}) {
    SCOPED_TRACE(ok ? "a job that succeeds" : "a job that fails");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Call([ok] { return ok; }, kBound),
              ok ? CDvdCommandQueue::JOB_DONE : CDvdCommandQueue::JOB_FAILED);
    EXPECT_LT(Since(start), kPrompt) << "the answer came at the bound, not when the job ended";
  }
  queue.Close();
  navigator.join();
}

// The navigator thread waits for a job with a long bound: a queued job
// wakes it. Each round lets the thread fall asleep before the job comes.
TEST(DvdCommandQueueWakeTest, AQueuedJobWakesTheWaitingNavigatorThread) {
  CDvdCommandQueue queue;
  std::atomic<int> runs{0};
  std::atomic<bool> waiting{false};
  std::thread navigator([&] {
    for (;;) {
      waiting = true;
      if (!queue.RunOne(kBound)) return;
    }
  });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    while (!waiting.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // asleep in its wait by now
    waiting = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Call(
                  [&] {
                    ++runs;
                    return true;
                  },
                  kBound),
              CDvdCommandQueue::JOB_DONE);
    EXPECT_LT(Since(start), kPrompt) << "the job waited for the navigator's bound";
  }
  EXPECT_EQ(runs.load(), 3);
  queue.Close();
  navigator.join();
}

// Closing the queue ends a navigator thread's wait at once.
TEST(DvdCommandQueueWakeTest, ClosingEndsTheNavigatorsWait) {
  CDvdCommandQueue queue;
  std::atomic<bool> waiting{false};
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::duration waited{};
  std::thread navigator([&] {
    waiting = true;
    const auto start = std::chrono::steady_clock::now();
    while (queue.RunOne(kBound)) {
    }
    waited = Since(start);
    ended = true;
  });
  while (!waiting.load()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // asleep in its wait by now
  queue.Close();
  navigator.join();
  EXPECT_TRUE(ended.load());
  EXPECT_LT(waited, kPrompt) << "the navigator's wait ended at its bound, not on the close";
}

}  // namespace
