// Every container the program reads, played from files whose frames show
// their own index: a play hands on every frame of the file, in order, with
// its index in the file as its number, to a fast owner and to one that holds
// frames far longer than the stream's pace; the pictures are those of an
// independent decoder (ffmpeg); seeks stopped, paused and running land on
// the frame whose time is nearest the target.
//
// Colour: both decoders turn the same YCbCr samples into BGR with the BT.601
// matrix (pictures below 720 lines) at the file's range (full for Motion
// JPEG, limited for the others), GStreamer through videoconvert, ffmpeg
// through swscale; they differ in how they round and how they place the
// half-resolution chroma samples, hence the tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "io/dshow/media_session.h"
#include "session_helpers.h"
#include "tests/support/media/counter_fixtures.h"

using namespace ZarnTypes;
using namespace dshow_test;
using namespace tovrin_test_media;
using DShowMgr::CDShowMgr;
using namespace std::chrono_literals;

namespace {

// Sessions of these tests play sound into a silent sink at the stream's pace.
const bool kAudioSinkSet = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

constexpr double kPeriod = 1.0 / kCounterFrameRate;
constexpr double kDuration = kCounterFrames * kPeriod;
// Mean and largest difference of one colour byte from ffmpeg's picture
// (measured: mean 0.9-1.4, largest 3-5). A neighbouring frame differs by a
// mean of more than 20: the pattern moves 4 pixels a frame.
struct TTolerance {
  double dMean;
  int nMax;
};
TTolerance ToleranceOf(TCounterFormat eFormat) {
  // PAL DV's chroma samples are sited differently by the two converters:
  // large differences along the picture's sharp colour edges (measured:
  // largest 79), small on average (1.7).
  if (eFormat == TCounterFormat::DV) return {2.0, 90};
  return {1.5, 8};
}

struct TSession {
  TOwner owner;
  CDShowMgr session;
  std::future<bool> result;

  void Start(const std::string& file) {
    owner.Build(file, SRC_STREAM, PF_RGB24, true);
    result = std::async(std::launch::async, [this] { return session.Run(&owner.request); });
  }
  ~TSession() {
    owner.stop = true;
    if (result.valid()) result.wait();
  }
};

bool WaitState(CDShowMgr& session, DShowMgr::TGraphState state) {
  for (int i = 0; i < 300 && session.GetState() != state; ++i) std::this_thread::sleep_for(10ms);
  return session.GetState() == state;
}

int Counter(const TSeenFrame& f) {
  return ReadCounter(f.rgb.data(), f.nWidth, f.nHeight, f.nBits, f.nStride);
}

// The frame a seek to a / b of a file of that duration should show: the
// one whose time is nearest, never one after the last.
int NearestFrame(int a, int b, double dDuration) {
  const double t = dDuration * a / b;
  return std::min<int>(kCounterFrames - 1, static_cast<int>(std::floor(t / kPeriod + 0.5)));
}

// Waits until no frame has come for 150 ms (frames on their way when a
// pause came may still arrive).
void WaitQuietOwner(TOwner& owner) {
  std::size_t before = owner.FrameCount();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(150ms);
    const std::size_t now = owner.FrameCount();
    if (now == before) return;
    before = now;
  }
}

// Waits until `done` holds (false after 5 s).
bool WaitCondition(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Waits for the first frame after index `from` of the owner's list that is
// marked as the first after a seek; -1 when none came in time.
int WaitMarkedFrame(TOwner& owner, std::size_t from, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const auto frames = owner.Frames();
    for (std::size_t i = from; i < frames.size(); ++i)
      if (frames[i].bDiscontinuity) return static_cast<int>(i);
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

// Holds each seek under way (from when Play, Pause and Stop are noted for
// it, before it lands) until Release, at most 5 s: a request made meanwhile
// is surely one made during the seek, however busy the machine.
class CHeldSeek {
 public:
  CHeldSeek() {
    {
      std::lock_guard lock(s_Lock);
      s_bUnderWay = false;
      s_bReleased = false;
    }
    CDShowMgr::SetSeekHook(&CHeldSeek::OnSeek);
  }
  ~CHeldSeek() {
    Release();
    CDShowMgr::SetSeekHook(nullptr);
  }
  CHeldSeek(const CHeldSeek&) = delete;
  CHeldSeek& operator=(const CHeldSeek&) = delete;
  // False when no seek started within 5 s.
  bool WaitUnderWay() {
    std::unique_lock lock(s_Lock);
    return s_Changed.wait_for(lock, 5s, [] { return s_bUnderWay; });
  }
  void Release() {
    {
      std::lock_guard lock(s_Lock);
      s_bReleased = true;
    }
    s_Changed.notify_all();
  }

 private:
  static void OnSeek(CDShowMgr*) {
    std::unique_lock lock(s_Lock);
    s_bUnderWay = true;
    s_Changed.notify_all();
    s_Changed.wait_for(lock, 5s, [] { return s_bReleased; });
  }
  static inline std::mutex s_Lock;
  static inline std::condition_variable s_Changed;
  static inline bool s_bUnderWay = false;
  static inline bool s_bReleased = false;
};

class CounterPlay : public ::testing::TestWithParam<TCounterFormat> {
 protected:
  void SetUp() override {
    m_File = CounterFile(GetParam());
    ASSERT_FALSE(m_File.path.empty()) << "could not make the " << CounterFormatName(GetParam()) << " file";
  }
  // Plays the file to its end and checks every frame handed on.
  void PlayAndCheckEveryFrame(int nSlowFirst, int nSlowLast, const TReferenceFrames* pReference) {
    TSession run;
    run.owner.callbackDelayMs = 200;
    run.owner.slowFrom = nSlowFirst;
    run.owner.slowFrames = nSlowLast + 1;
    run.Start(m_File.path.string());
    ASSERT_EQ(run.result.wait_for(30s), std::future_status::ready) << "the play did not end";
    EXPECT_TRUE(run.result.get());
    const auto frames = run.owner.Frames();
    EXPECT_EQ(run.session.FramesDropped(), 0u);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kCounterFrames));
    double worstMean = 0.0;
    int worstMax = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const TSeenFrame& f = frames[i];
      ASSERT_EQ(f.nWidth, m_File.nWidth);
      ASSERT_EQ(f.nHeight, m_File.nHeight);
      EXPECT_TRUE(f.bFileIndex);
      EXPECT_EQ(f.nFrameNumber, static_cast<std::int64_t>(i)) << "frame " << i;
      EXPECT_EQ(Counter(f), static_cast<int>(i)) << "frame " << i;
      EXPECT_NEAR(f.dTime, i * kPeriod, 0.002) << "frame " << i;
      if (pReference) {
        const TPictureDifference d = ComparePictures(f.rgb.data(), f.nBits, f.nStride, *pReference, i);
        worstMean = std::max(worstMean, d.dMean);
        worstMax = std::max(worstMax, d.nMax);
      }
    }
    if (pReference) {
      EXPECT_LE(worstMean, ToleranceOf(GetParam()).dMean);
      EXPECT_LE(worstMax, ToleranceOf(GetParam()).nMax);
      RecordProperty("worst_mean_difference", std::to_string(worstMean));
      RecordProperty("worst_max_difference", std::to_string(worstMax));
    }
  }
  TCounterFile m_File;
};

// Two plain plays and one with an owner that holds frames 20 to 27 for
// 200 ms each, as the engine holds a scene's last frame until it is shown:
// the hand-off fills up, and the stream waits instead of dropping.
TEST_P(CounterPlay, EveryFrameInOrderWithItsFileIndexAndTheIndependentPicture) {
  const TReferenceFrames reference = DecodeWithFfmpeg(m_File);
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(kCounterFrames));
  {
    SCOPED_TRACE("first play");
    PlayAndCheckEveryFrame(-1, -1, &reference);
  }
  {
    SCOPED_TRACE("second play");
    PlayAndCheckEveryFrame(-1, -1, nullptr);
  }
  {
    SCOPED_TRACE("slow owner");
    PlayAndCheckEveryFrame(20, 27, nullptr);
  }
}

// Seeks while stopped and paused show the frame asked for at once (marked
// as the first after the seek) and leave the state as it was; a running
// seek's first marked frame is the target and the frames after it follow
// in order; the duration is the file's.
TEST_P(CounterPlay, SeeksLandOnTheNearestFrameStoppedPausedAndRunning) {
  TSession run;
  run.Start(m_File.path.string());
  ASSERT_TRUE(run.owner.WaitFrames(1));
  ASSERT_TRUE(WaitState(run.session, DShowMgr::GRAPH_RUNNING));
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(run.session.GetPositionAndDuration(&progress));
  // The duration covers every frame (and no more than the sound that may
  // outlast the pictures by a little).
  const double duration = progress.nDuration / 1e7;
  EXPECT_GE(duration, kDuration - 0.001);
  EXPECT_LE(duration, kDuration + 0.1);

  struct Step {
    DShowMgr::TGraphState state;
    int a, b;
  } steps[] = {{DShowMgr::GRAPH_PAUSED, 11, 100},  {DShowMgr::GRAPH_PAUSED, 91, 100},
               {DShowMgr::GRAPH_PAUSED, 1, 3},     {DShowMgr::GRAPH_STOPPED, 37, 100},
               {DShowMgr::GRAPH_STOPPED, 99, 100}, {DShowMgr::GRAPH_STOPPED, 0, 100},
               {DShowMgr::GRAPH_RUNNING, 52, 100}, {DShowMgr::GRAPH_RUNNING, 13, 100}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "state " << step.state << ", seek to " << step.a << "/" << step.b);
    if (step.state == DShowMgr::GRAPH_PAUSED) {
      if (run.session.GetState() != DShowMgr::GRAPH_RUNNING) {
        ASSERT_EQ(run.session.Play(), 0);
      }
      ASSERT_EQ(run.session.Pause(), 0);
    } else if (step.state == DShowMgr::GRAPH_STOPPED) {
      ASSERT_EQ(run.session.Stop(), 0);
    } else {
      ASSERT_EQ(run.session.Play(), 0);
    }
    ASSERT_EQ(run.session.GetState(), step.state);
    const std::size_t before = run.owner.FrameCount();
    ASSERT_TRUE(run.session.SeekToFraction(step.a, step.b));
    EXPECT_EQ(run.session.GetState(), step.state);
    const int marked = WaitMarkedFrame(run.owner, before, 5s);
    ASSERT_GE(marked, 0) << "no frame marked as the first after the seek";
    const int expected = NearestFrame(step.a, step.b, duration);
    const auto frames = run.owner.Frames();
    const TSeenFrame& f = frames[marked];
    EXPECT_EQ(Counter(f), expected);
    EXPECT_EQ(f.nFrameNumber, expected);
    EXPECT_NEAR(f.dTime, expected * kPeriod, 0.002);
    if (step.state != DShowMgr::GRAPH_RUNNING) {
      // Nothing more while stopped or paused; the position is the frame's.
      std::this_thread::sleep_for(150ms);
      EXPECT_EQ(run.owner.FrameCount(), static_cast<std::size_t>(marked) + 1);
      DShowMgr::TMediaPosition position;
      ASSERT_TRUE(run.session.GetPosition(&position));
      EXPECT_NEAR(position.nPosition / 1e7, expected * kPeriod, 0.002);
    } else {
      // The frames after the target follow it, each with its own index.
      ASSERT_TRUE(run.owner.WaitFrames(static_cast<std::size_t>(marked) + 4, 5000));
      const auto later = run.owner.Frames();
      for (std::size_t i = marked; i < static_cast<std::size_t>(marked) + 4; ++i) {
        EXPECT_EQ(later[i].nFrameNumber, expected + static_cast<int>(i - marked));
        EXPECT_EQ(Counter(later[i]), later[i].nFrameNumber);
        EXPECT_FALSE(i > static_cast<std::size_t>(marked) && later[i].bDiscontinuity);
      }
      // The clip waits for the next step: a busy machine would otherwise
      // play its last second out before the next seek is asked.
      ASSERT_EQ(run.session.Pause(), 0);
    }
  }
  // A paused seek, then Play: the target first, then the frames after it.
  ASSERT_EQ(run.session.Pause(), 0);
  const std::size_t before = run.owner.FrameCount();
  ASSERT_TRUE(run.session.SeekToFraction(3, 5));
  const int marked = WaitMarkedFrame(run.owner, before, 5s);
  ASSERT_GE(marked, 0);
  ASSERT_EQ(run.session.Play(), 0);
  ASSERT_TRUE(run.owner.WaitFrames(static_cast<std::size_t>(marked) + 3, 5000));
  const auto frames = run.owner.Frames();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Counter(frames[marked + k]), NearestFrame(3, 5, duration) + k);
  // A seek that is not done (to the very end) still marks the next frame:
  // the owner, which drops frames after asking for a seek until a marked
  // one comes, never waits for ever. The clip is paused for the request: on
  // a busy machine its last second could otherwise play out before it, and
  // no frame would follow.
  ASSERT_EQ(run.session.Pause(), 0);
  const std::size_t refusedAt = run.owner.FrameCount();
  EXPECT_FALSE(run.session.SeekToFraction(1, 1));
  ASSERT_EQ(run.session.Play(), 0);
  EXPECT_GE(WaitMarkedFrame(run.owner, refusedAt, 5s), 0) << "no marked frame after a refused seek";
}

// Requests that come while a seek is under way: of a burst only the last is
// shown (the seek goes on to it, and the ones in between are replaced
// before they are carried out), and of a drag never an earlier request's
// frame after a later one's; a pause asked for during a running seek
// holds the frames after the landed one, a play asked for during a paused
// seek lets them flow from it.
TEST_P(CounterPlay, TheLastOfABurstOfSeeksIsShownAndStateChangesDuringASeekAreKept) {
  TSession run;
  run.Start(m_File.path.string());
  ASSERT_TRUE(run.owner.WaitFrames(1));
  ASSERT_TRUE(WaitState(run.session, DShowMgr::GRAPH_RUNNING));
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(run.session.GetPositionAndDuration(&progress));
  const double duration = progress.nDuration / 1e7;

  // Paused, eight requests at once: only landed frames pass while paused.
  ASSERT_EQ(run.session.Pause(), 0);
  WaitQuietOwner(run.owner);
  const std::size_t burst = run.owner.FrameCount();
  constexpr int kBurst = 8;
  for (int k = 1; k <= kBurst; ++k) ASSERT_TRUE(run.session.SeekToFraction(10 * k, 100)) << k;
  const int last = NearestFrame(10 * kBurst, 100, duration);
  DShowMgr::TMediaPosition position;
  ASSERT_TRUE(run.session.GetPosition(&position));
  EXPECT_NEAR(position.nPosition / 1e7, last * kPeriod, 0.002) << "the position is where the seek goes";
  ASSERT_TRUE(WaitCondition([&] {
    const auto frames = run.owner.Frames();
    return frames.size() > burst && Counter(frames.back()) == last;
  }));
  std::this_thread::sleep_for(150ms);
  std::vector<TSeenFrame> frames = run.owner.Frames();
  EXPECT_LT(frames.size() - burst, static_cast<std::size_t>(kBurst))
      << "every request of the burst was shown";
  for (std::size_t i = burst; i < frames.size(); ++i) EXPECT_TRUE(frames[i].bDiscontinuity) << i;
  EXPECT_EQ(frames.back().nFrameNumber, last);
  EXPECT_EQ(Counter(frames.back()), last);
  EXPECT_EQ(run.session.GetState(), DShowMgr::GRAPH_PAUSED);

  // Paused, a drag: requests a few milliseconds apart, some while a seek is
  // under way. Each frame shown is the landing of one of them, a later one
  // than the frame before it, and the last is the last request's.
  const std::size_t drag = run.owner.FrameCount();
  std::vector<int> targets;
  for (int percent = 75; percent > 0; percent -= 10) {
    ASSERT_TRUE(run.session.SeekToFraction(percent, 100));
    targets.push_back(NearestFrame(percent, 100, duration));
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_TRUE(WaitCondition([&] {
    const auto seen = run.owner.Frames();
    return seen.size() > drag && Counter(seen.back()) == targets.back();
  })) << "the last request was not shown";
  std::this_thread::sleep_for(150ms);
  frames = run.owner.Frames();
  auto request = targets.begin();
  for (std::size_t i = drag; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].bDiscontinuity) << i;
    request = std::find(request, targets.end(), Counter(frames[i]));
    ASSERT_NE(request, targets.end()) << "frame " << Counter(frames[i]) << " is no later request's";
    ++request;
  }
  EXPECT_EQ(Counter(frames.back()), targets.back());

  // Running, a pause asked for while a seek is under way: the landed frame,
  // then nothing.
  ASSERT_EQ(run.session.Play(), 0);
  ASSERT_TRUE(run.owner.WaitFrames(run.owner.FrameCount() + 2, 5000));
  const std::size_t running = run.owner.FrameCount();
  {
    CHeldSeek held;
    ASSERT_TRUE(run.session.SeekToFraction(30, 100));
    ASSERT_TRUE(held.WaitUnderWay()) << "the seek did not start";
    ASSERT_EQ(run.session.Pause(), 0);
    EXPECT_EQ(run.session.GetState(), DShowMgr::GRAPH_PAUSED);
  }
  const int marked = WaitMarkedFrame(run.owner, running, 5s);
  ASSERT_GE(marked, 0) << "no frame marked as the first after the seek";
  std::this_thread::sleep_for(150ms);
  frames = run.owner.Frames();
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(marked) + 1) << "frames went on after the pause";
  EXPECT_EQ(Counter(frames[marked]), NearestFrame(30, 100, duration));
  EXPECT_EQ(run.session.GetState(), DShowMgr::GRAPH_PAUSED);

  // Paused, a play asked for while a seek is under way: the landed frame and
  // those after it.
  const std::size_t paused = run.owner.FrameCount();
  {
    CHeldSeek held;
    ASSERT_TRUE(run.session.SeekToFraction(60, 100));
    ASSERT_TRUE(held.WaitUnderWay()) << "the seek did not start";
    ASSERT_EQ(run.session.Play(), 0);
    EXPECT_EQ(run.session.GetState(), DShowMgr::GRAPH_RUNNING);
  }
  const int played = WaitMarkedFrame(run.owner, paused, 5s);
  ASSERT_GE(played, 0) << "no frame marked as the first after the seek";
  ASSERT_TRUE(run.owner.WaitFrames(static_cast<std::size_t>(played) + 3, 5000));
  frames = run.owner.Frames();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Counter(frames[played + k]), NearestFrame(60, 100, duration) + k);
}

// A pause just before a seek, as a person pauses and then drags the
// slider: the graph's preroll of the pause is still under way when the seek
// comes (the frame it would show waits at the paused gate). The seek still
// shows its own frame, marked as the first after it, and nothing after it
// while paused; a seek to the start and one near the end, each at once and
// a few milliseconds after the pause.
TEST_P(CounterPlay, APauseJustBeforeASeekShowsTheLandedFrameAndNothingMore) {
  struct Round {
    int percent;
    std::chrono::milliseconds delay;
  } rounds[] = {{90, 0ms}, {0, 0ms}, {90, 7ms}, {0, 14ms}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(testing::Message() << "seek to " << round.percent << " %, " << round.delay.count()
                                    << " ms after the pause");
    TSession run;
    run.owner.Build(m_File.path.string(), SRC_STREAM, PF_RGB24, true, TStreamType{0}, true);
    run.result = std::async(std::launch::async, [&run] { return run.session.Run(&run.owner.request); });
    ASSERT_TRUE(run.owner.WaitFrames(2));
    DShowMgr::TMediaProgress progress;
    ASSERT_TRUE(run.session.GetPositionAndDuration(&progress));
    ASSERT_EQ(run.session.Pause(), 0);
    const std::size_t before = run.owner.FrameCount();
    std::this_thread::sleep_for(round.delay);
    ASSERT_TRUE(run.session.SeekToFraction(round.percent, 100));
    const int marked = WaitMarkedFrame(run.owner, before, 10s);
    ASSERT_GE(marked, 0) << "no frame marked as the first after the seek";
    const int expected = NearestFrame(round.percent, 100, progress.nDuration / 1e7);
    EXPECT_EQ(Counter(run.owner.Frames()[marked]), expected);
    EXPECT_EQ(run.session.GetState(), DShowMgr::GRAPH_PAUSED);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(run.owner.FrameCount(), static_cast<std::size_t>(marked) + 1) << "frames went on while paused";
  }
}

// A grab at a position tells the index in its file of the frame it took:
// the index its picture shows.
TEST_P(CounterPlay, AGrabAtAPositionTellsTheIndexOfItsPicture) {
  for (int percent : {0, 10, 50, 90}) {
    SCOPED_TRACE(testing::Message() << percent << " %");
    TOwner owner;
    owner.Build(m_File.path.string(), SRC_GRAB_FRAME, PF_RGB32, false);
    owner.seek = true;
    owner.seekNumerator = percent;
    owner.seekDenominator = 100;
    owner.results = {};
    CDShowMgr session;
    ASSERT_TRUE(session.Run(&owner.request));
    ASSERT_NE(owner.frame.pBuffer, nullptr);
    const int shown =
        ReadCounter(owner.frame.pBuffer, owner.frame.nWidth, owner.frame.nHeight, 32, owner.frame.nStride);
    ASSERT_GE(shown, 0);
    EXPECT_EQ(DShowMgr::GrabResultFrameIndex(&owner.results), shown);
    EXPECT_EQ(session.GrabbedFrameIndex(), shown);
  }
}

std::vector<TCounterFormat> GraphFormats() {
  std::vector<TCounterFormat> formats;
  for (TCounterFormat f : AllCounterFormats())
    if (f != TCounterFormat::RAW_YUV) formats.push_back(f);  // raw YUV is the engine's own reader's
  return formats;
}

INSTANTIATE_TEST_SUITE_P(Containers, CounterPlay, ::testing::ValuesIn(GraphFormats()),
                         [](const auto& info) { return CounterFormatName(info.param); });

// Seeks asked for once the owner expects a stream and before its session
// has started (the user's seek at once after Play, or while the graph is
// still being built) are where the session starts: the first frame handed
// on is the one the last seek asked for, marked as the first after a seek,
// and the frames after it follow in order; a seek to the start marks the
// file's first frame (the owner drops what comes until a marked frame).
// A stream that does not come after all takes no seek.
struct TStartCase {
  TCounterFormat format;
  std::vector<std::pair<int, int>> seeks;
};

TEST(CounterStart, SeeksAskedForBeforeTheStreamStartsAreWhereItStarts) {
  const TStartCase cases[] = {
      {TCounterFormat::MP4_H264, {{40, 75}}},
      {TCounterFormat::AVI_MPEG4, {{10, 75}, {50, 75}}},
      {TCounterFormat::MP4_H264, {{30, 75}, {0, 75}}},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << CounterFormatName(c.format) << ", " << c.seeks.size()
                                    << " seeks, last to " << c.seeks.back().first << "/"
                                    << c.seeks.back().second);
    const TCounterFile file = CounterFile(c.format);
    ASSERT_FALSE(file.path.empty());
    TSession run;
    run.session.ExpectStream();
    for (const auto& [a, b] : c.seeks) ASSERT_TRUE(run.session.SeekToFraction(a, b)) << a << "/" << b;
    run.Start(file.path.string());
    ASSERT_TRUE(run.owner.WaitFrames(4));
    const auto frames = run.owner.Frames();
    const int expected = NearestFrame(c.seeks.back().first, c.seeks.back().second, kDuration);
    EXPECT_TRUE(frames[0].bDiscontinuity);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(frames[i].nFrameNumber, expected + static_cast<int>(i)) << "frame " << i;
      EXPECT_EQ(Counter(frames[i]), expected + static_cast<int>(i)) << "frame " << i;
      EXPECT_FALSE(i > 0 && frames[i].bDiscontinuity) << "frame " << i;
    }
  }
  CDShowMgr idle;
  idle.ExpectStream();
  idle.CancelStream();
  EXPECT_FALSE(idle.SeekToFraction(1, 2));
}

// A 1920 x 1080 H.264 file with B-frames: large frames, decoded slower than
// small ones, reach an owner that holds some of them long, every one.
TEST(CounterPlayLarge, FullHdFramesAreNeverLost) {
  const TCounterFile file = CounterFile(TCounterFormat::MP4_H264, 1920, 1080);
  ASSERT_FALSE(file.path.empty());
  TSession run;
  run.owner.callbackDelayMs = 200;
  run.owner.slowFrom = 30;
  run.owner.slowFrames = 36;
  run.Start(file.path.string());
  ASSERT_EQ(run.result.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(run.result.get());
  const auto frames = run.owner.Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kCounterFrames));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].nFrameNumber, static_cast<std::int64_t>(i));
    EXPECT_EQ(Counter(frames[i]), static_cast<int>(i));
  }
  EXPECT_EQ(run.session.FramesDropped(), 0u);
}

}  // namespace
