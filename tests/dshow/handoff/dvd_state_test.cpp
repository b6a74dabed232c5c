// The framework-free parts of a DVD session: the command queue with its
// time-out, the published state, the rules of the allowed commands, the
// stream names and the chapter of a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "io/dshow/dvd/dvd_state.h"

using namespace DShowMgr;
using namespace std::chrono_literals;

namespace {

TEST(DvdCommandQueueTest, JobsRunOnTheWorkerInOrderAndAnswer) {
  CDvdCommandQueue queue;
  std::thread worker([&] {
    while (queue.RunOne(10ms)) {
    }
  });
  std::vector<int> order;  // touched by the worker only, read after join
  std::thread::id ran;
  EXPECT_EQ(queue.Call(
                [&] {
                  order.push_back(1);
                  ran = std::this_thread::get_id();
                  return true;
                },
                2s),
            CDvdCommandQueue::JOB_DONE);
  EXPECT_EQ(queue.Call(
                [&] {
                  order.push_back(2);
                  return false;
                },
                2s),
            CDvdCommandQueue::JOB_FAILED);
  const std::thread::id workerId = worker.get_id();
  queue.Close();
  worker.join();
  EXPECT_EQ(ran, workerId);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.Call([] { return true; }, 1s), CDvdCommandQueue::JOB_REFUSED);
}

// A job that never comes back: its caller is answered in time, the queue
// says it is stuck, and closing the queue does not wait for it.
TEST(DvdCommandQueueTest, StuckJobTimesOutAndIsReported) {
  CDvdCommandQueue queue;
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    while (queue.RunOne(10ms)) {
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.Call(
                [&] {
                  started = true;
                  while (!release.load()) std::this_thread::sleep_for(1ms);
                  return true;
                },
                100ms),
            CDvdCommandQueue::JOB_TIMED_OUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Stuck once the job has run longer than the limit (a busy machine may
  // start it after its caller has given up).
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!started.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(started.load());
  EXPECT_FALSE(queue.Stuck(10s));
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(queue.Stuck(50ms));
  // A job queued behind the stuck one is refused when the queue closes.
  std::atomic<int> answer{-1};
  std::thread late([&] { answer = queue.Call([] { return true; }, 5s); });
  std::this_thread::sleep_for(20ms);
  queue.Close();
  late.join();
  EXPECT_EQ(answer.load(), CDvdCommandQueue::JOB_REFUSED);
  release = true;
  worker.join();
  EXPECT_FALSE(queue.Stuck(0ms));
}

// Waiting for the queue to be idle: true at once with no job running, true
// as soon as a running job comes back (not only at the limit), false at the
// limit while one is still running.
TEST(DvdCommandQueueTest, WaitIdleEndsWhenTheRunningJobComesBack) {
  CDvdCommandQueue queue;
  EXPECT_TRUE(queue.WaitIdle(0ms));
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    while (queue.RunOne(10ms)) {
    }
  });
  std::thread caller([&] {
    queue.Call(
        [&] {
          started = true;
          while (!release.load()) std::this_thread::sleep_for(1ms);
          return true;
        },
        10s);
  });
  while (!started.load()) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(queue.WaitIdle(50ms));
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(queue.WaitIdle(20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  releaser.join();
  caller.join();
  queue.Close();
  worker.join();
}

// Readers on other threads always see a whole snapshot, never a mix of two.
TEST(DvdStateCellTest, ReadersSeeWholeSnapshots) {
  CDvdStateCell cell;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::int32_t i = 1; i <= 2000; ++i)
      cell.Update([i](TDvdSnapshot& s) {
        s.nTitle = i;
        s.nChapter = i;
        s.nTime = std::int64_t{i} * 10;
      });
    stop = true;
  });
  int mixed = 0;
  while (!stop.load()) {
    const TDvdSnapshot s = cell.Read();
    if (s.nTitle != s.nChapter || s.nTime != std::int64_t{s.nTitle} * 10) ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_TRUE(cell.WaitFor([](const TDvdSnapshot& s) { return s.nTitle == 2000; }, 1s));
  EXPECT_FALSE(cell.WaitFor([](const TDvdSnapshot& s) { return s.nTitle == 1; }, 10ms));
}

// A waiter wakes when the state it waits for is published, not when its
// bound runs out.
TEST(DvdStateCellTest, AWaiterWakesOnThePublication) {
  CDvdStateCell cell;
  std::atomic<bool> bWaiting{false};
  bool bMet = false;
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    const auto start = std::chrono::steady_clock::now();
    bWaiting = true;
    bMet = cell.WaitFor([](const TDvdSnapshot& s) { return s.nTitle == 5; }, 8s);
    waited = std::chrono::steady_clock::now() - start;
  });
  while (!bWaiting.load()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // the waiter is asleep on the cell by now
  cell.Update([](TDvdSnapshot& s) { s.nTitle = 5; });
  waiter.join();
  EXPECT_TRUE(bMet);
  EXPECT_LT(waited, 3s);
}

TEST(DvdRulesTest, AllowedCommandsByDomainAndProhibitedOperations) {
  struct TCase {
    std::int32_t code;
    std::int32_t domain;
    std::uint32_t prohibited;
    bool allowed;
  };
  const TCase cases[] = {
      {33, DVD_DOMAIN_TITLE, 0, true},
      {33, DVD_DOMAIN_TITLE, DVD_UOP_PREV_CHAPTER, false},
      {33, DVD_DOMAIN_FIRST_PLAY, 0, false},
      {34, DVD_DOMAIN_TITLE_SET_MENU, 0, true},
      {34, DVD_DOMAIN_STOP, 0, false},
      {34, DVD_DOMAIN_TITLE, DVD_UOP_NEXT_CHAPTER, false},
      {35, DVD_DOMAIN_TITLE, 0, false},
      {36, DVD_DOMAIN_TITLE, 0, false},
      {37, DVD_DOMAIN_TITLE, 0, true},
      {37, DVD_DOMAIN_FIRST_PLAY, 0, false},
      {37, DVD_DOMAIN_TITLE, DVD_UOP_TITLE_MENU, false},
      {38, DVD_DOMAIN_STOP, 0, true},
      {38, DVD_DOMAIN_TITLE, DVD_UOP_ROOT_MENU, false},
      {39, DVD_DOMAIN_TITLE, DVD_UOP_SUBPICTURE_MENU, false},
      {40, DVD_DOMAIN_TITLE, DVD_UOP_AUDIO_MENU, false},
      {41, DVD_DOMAIN_TITLE, DVD_UOP_ANGLE_MENU, false},
      {42, DVD_DOMAIN_TITLE, DVD_UOP_CHAPTER_MENU, false},
      {43, DVD_DOMAIN_TITLE_SET_MENU, 0, true},
      {43, DVD_DOMAIN_STOP, 0, true},
      {43, DVD_DOMAIN_TITLE, 0, false},
      {43, DVD_DOMAIN_VIDEO_MANAGER_MENU, DVD_UOP_RESUME, false},
      {44, DVD_DOMAIN_TITLE, 0, true},
      {47, DVD_DOMAIN_TITLE, DVD_UOP_SELECT_AUDIO, false},
      {48, DVD_DOMAIN_TITLE, DVD_UOP_SELECT_SUBPICTURE, false},
      {49, DVD_DOMAIN_TITLE, DVD_UOP_SELECT_ANGLE, false},
      {49, DVD_DOMAIN_TITLE, DVD_UOP_SELECT_AUDIO, true},
      {50, DVD_DOMAIN_TITLE, 0, false},
      {32, DVD_DOMAIN_TITLE, 0, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsDvdCommandAllowed(c.code, c.domain, c.prohibited), c.allowed)
        << "code " << c.code << " domain " << c.domain << " mask " << c.prohibited;
}

TEST(DvdRulesTest, StreamNamesAndChapterOfATime) {
  EXPECT_EQ(DvdStreamName("en", 0, "Audio track %d"), "English");
  EXPECT_EQ(DvdStreamName("FR", 1, "Audio track %d"), "French");
  EXPECT_EQ(DvdStreamName("", 0, "Audio track %d"), "Audio track 1");
  EXPECT_EQ(DvdStreamName("qq", 2, "Subpicture track %d"), "Subpicture track 3");
  const std::vector<std::int64_t> starts = {0, 40000000, 80000000};
  EXPECT_EQ(DvdChapterAt(0, starts), 1);
  EXPECT_EQ(DvdChapterAt(39999999, starts), 1);
  EXPECT_EQ(DvdChapterAt(40000000, starts), 2);
  EXPECT_EQ(DvdChapterAt(90000000, starts), 3);
  EXPECT_EQ(DvdChapterAt(10, {}), 0);
  const TDvdTimeCode code = DvdTimeCodeOf(37230000000 + 4000000, 25);  // 1:02:03 and 0.4 s
  EXPECT_EQ(code.nHours, 1);
  EXPECT_EQ(code.nMinutes, 2);
  EXPECT_EQ(code.nSeconds, 3);
  EXPECT_EQ(code.nFrames, 10);
}

TEST(DvdRulesTest, VolumeFolderOfFilesAndDrive) {
  EXPECT_EQ(DvdVolumeFolder(""), "/dev/dvd");
  EXPECT_EQ(DvdVolumeFolder("/d/VIDEO_TS/VIDEO_TS.IFO"), "/d/VIDEO_TS");
  EXPECT_EQ(DvdVolumeFolder("/d/VIDEO_TS/vts_01_0.bup"), "/d/VIDEO_TS");
  EXPECT_EQ(DvdVolumeFolder("/d/VIDEO_TS/VTS_01_1.VOB"), "/d/VIDEO_TS");
  EXPECT_EQ(DvdVolumeFolder("/d/disc"), "/d/disc");
  EXPECT_EQ(DvdVolumeFolder("/media/cdrom.x/disc"), "/media/cdrom.x/disc");
  EXPECT_EQ(DvdVolumeFolder("/VIDEO_TS.IFO"), "/");
}

}  // namespace
