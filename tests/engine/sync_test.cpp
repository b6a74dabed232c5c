// Channels held in step: the session's synchronisation modes over channels
// whose frames carry a file's stream times (as a media file's do) and raw
// YUV channels beside them; what every round shows, the pace of a file's
// frames, and replay steps while paused.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;
using ZarnTypes::TMediaFrameNotice;

// A file's frame k: numbered by its index, stamped with k x period.
TMediaFrameNotice StampedNotice(const std::vector<std::uint8_t>& frame, int k, double period) {
  TMediaFrameNotice notice = CodedNotice(frame.data());
  notice.dTime = k * period;
  notice.nFrameNumber = k;
  notice.bFileIndex = true;
  return notice;
}

// A media file as the engine sees it: frames numbered by their index in the
// file and stamped with their stream time (index x period), delivered as
// fast as the buffer takes them, as a media graph does once it has
// prerolled. The pictures are the engine tests' coded frames.
class TStampedReader final : public TDeliveringReader {
 public:
  TStampedReader(int frames, double periodSeconds, bool holdAtEnd = false)
      : m_nFrames(frames), m_dPeriod(periodSeconds), m_bHoldAtEnd(holdAtEnd) {}
  bool Run() override {
    for (int k = 0; k < m_nFrames && !StopAsked(); ++k) {
      const std::vector<std::uint8_t> frame = CodedFrame(k);
      TMediaFrameNotice notice = StampedNotice(frame, k, m_dPeriod);
      Deliver(notice);
    }
    MarkEnded();
    if (m_bHoldAtEnd) HoldUntilStop();
    return true;
  }

 private:
  int m_nFrames;
  double m_dPeriod;
  bool m_bHoldAtEnd;
};

// A stamped file whose frames come only as far as the test lets them (up
// to, not including, frame UpTo): the test decides how far each channel's
// buffer is filled, also while paused.
class TMeteredReader final : public TDeliveringReader {
 public:
  // frames: the file's length (-1: endless); the reader ends after them.
  TMeteredReader(double periodSeconds, int frames) : m_dPeriod(periodSeconds), m_nFrames(frames) {}
  bool Run() override {
    for (int k = 0; k != m_nFrames; ++k) {
      while (k >= m_nUpTo.load() && !StopAsked()) std::this_thread::sleep_for(1ms);
      if (StopAsked()) break;
      const std::vector<std::uint8_t> frame = CodedFrame(k);
      TMediaFrameNotice notice = StampedNotice(frame, k, m_dPeriod);
      Deliver(notice);
    }
    if (!StopAsked()) MarkEnded();
    return true;
  }

  std::atomic<int> m_nUpTo{0};

 private:
  double m_dPeriod;
  int m_nFrames;
};

// One channel of a case: a stamped file (period in ms) or raw YUV (0).
struct TChannelSpec {
  double periodMs;
  int frames;
};

class SyncTest : public EngineTest {
 protected:
  SyncTest() {
    // Room for several scenes: a channel's next frame is always cached.
    engine.m_Dpb.m_nFrameCapacity = 120;
    owner.m_Config.nVideoOutPeriod = 20;
    engine.m_nSpeed.store(100);
    engine.m_nSpeedMax.store(100);
  }

  void Open(int channel, const TChannelSpec& spec, bool holdAtEnd = false) {
    if (spec.periodMs <= 0.0) {
      OpenYuv(channel, spec.frames, holdAtEnd);
    } else {
      m_Stamped.push_back(std::make_unique<TStampedReader>(spec.frames, spec.periodMs / 1000.0, holdAtEnd));
      ZarnTypes::TMediaSource source = YuvSource(File("stamped" + std::to_string(channel)));
      source.eFileFormat = ZarnTypes::TFileFormat{ZarnTypes::FF_MPEG4};
      source.eStreamType = ZarnTypes::TStreamType{ZarnTypes::ST_MPEG4};
      owner.m_Config.source[channel] = source;
      owner.m_pReader[channel] = m_Stamped.back().get();
    }
    m_Period[channel] = spec.periodMs > 0.0 ? spec.periodMs : owner.m_Config.nVideoOutPeriod;
  }
  void PlayAll(int channels) {
    bool enable[4] = {};
    for (int ch = 0; ch < channels; ++ch) enable[ch] = true;
    engine.SetPlayChannels(enable);
  }
  // Plays until the session ended by itself; every channel then showed its
  // last frame, and frames in order (by time, frames due in one round with a
  // later one are passed over unshown).
  void PlayToTheEnd(const std::vector<TChannelSpec>& specs) {
    ASSERT_TRUE(engine.StartPlaying());
    ASSERT_TRUE(WaitFor([&] { return !engine.IsRunning(); }, 60s));
    engine.Shutdown();
    for (std::size_t ch = 0; ch < specs.size(); ++ch) {
      const std::vector<int> shown = owner.ShownFrames(static_cast<int>(ch));
      ASSERT_FALSE(shown.empty()) << ch;
      EXPECT_EQ(shown.back(), specs[ch].frames - 1) << ch;
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
                  std::adjacent_find(shown.begin(), shown.end()) == shown.end())
          << ch;
    }
  }

  double m_Period[4] = {};
  std::vector<std::unique_ptr<TStampedReader>> m_Stamped;
};

struct TSyncCase {
  const char* name;
  std::vector<TChannelSpec> channels;
};
void PrintTo(const TSyncCase& c, std::ostream* os) { *os << c.name; }

class SyncModes : public SyncTest, public ::testing::WithParamInterface<TSyncCase> {};

// By frames: after every round every channel shows the same index, each
// channel shows every frame once in order, and the pictures are the frames.
TEST_P(SyncModes, ByFramesShowsOneIndexOnEveryChannelAfterEveryRound) {
  const TSyncCase& c = GetParam();
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  for (std::size_t ch = 0; ch < c.channels.size(); ++ch) Open(static_cast<int>(ch), c.channels[ch]);
  PlayAll(static_cast<int>(c.channels.size()));
  PlayToTheEnd(c.channels);
  for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
    std::vector<int> expected(static_cast<std::size_t>(c.channels[ch].frames));
    for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<int>(k);
    EXPECT_EQ(owner.ShownFrames(static_cast<int>(ch)), expected) << ch;
  }
  for (const TShown& s : owner.Shown()) EXPECT_EQ(s.picture, s.frameNumber);
  const std::vector<std::map<int, int>> states = StateAfterEachRound(owner);
  ASSERT_FALSE(states.empty());
  for (std::size_t r = 0; r < states.size(); ++r) {
    const std::map<int, int>& state = states[r];
    ASSERT_EQ(state.size(), c.channels.size()) << "round " << r;
    // A channel whose file ended stays on its last frame.
    int index = 0;
    for (const auto& entry : state) index = std::max(index, entry.second);
    for (const auto& [channel, number] : state)
      EXPECT_EQ(number, std::min(index, c.channels[static_cast<std::size_t>(channel)].frames - 1))
          << "round " << r << ", channel " << channel;
  }
}

// By time: after every round every channel shows the latest frame whose
// stream time is not after the play clock, so it is within one of its
// frame periods of the clock.
TEST_P(SyncModes, ByTimeKeepsEveryChannelWithinAFramePeriodOfTheClock) {
  const TSyncCase& c = GetParam();
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_TIME;
  for (std::size_t ch = 0; ch < c.channels.size(); ++ch) Open(static_cast<int>(ch), c.channels[ch]);
  PlayAll(static_cast<int>(c.channels.size()));
  PlayToTheEnd(c.channels);
  const std::vector<TRound> rounds = owner.Rounds();
  const std::vector<std::map<int, int>> states = StateAfterEachRound(owner);
  ASSERT_FALSE(states.empty());
  int checked = 0;
  for (std::size_t r = 0; r < states.size(); ++r) {
    const double clockMs = static_cast<double>(rounds[r].playClock) / 10'000.0;
    ASSERT_GE(clockMs, 0.0) << "round " << r;
    for (const auto& [channel, number] : states[r]) {
      const double period = m_Period[channel];
      const double time = number * period;
      const bool last = number == c.channels[static_cast<std::size_t>(channel)].frames - 1;
      EXPECT_LE(time, clockMs + 1e-3) << "round " << r << ", channel " << channel;
      if (!last) {
        EXPECT_LT(clockMs - time, period) << "round " << r << ", channel " << channel;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// No synchronisation: each channel on its own, every frame once in order,
// a file's frames no faster than their stream times.
TEST_P(SyncModes, NoneShowsEachChannelAtItsOwnPace) {
  const TSyncCase& c = GetParam();
  owner.m_Config.nSyncMode = Zarn::SYNC_NONE;
  for (std::size_t ch = 0; ch < c.channels.size(); ++ch) Open(static_cast<int>(ch), c.channels[ch]);
  PlayAll(static_cast<int>(c.channels.size()));
  PlayToTheEnd(c.channels);
  for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
    std::vector<TShown> mine;
    for (const TShown& s : owner.Shown())
      if (s.channel == static_cast<int>(ch)) mine.push_back(s);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(c.channels[ch].frames));
    for (std::size_t k = 0; k < mine.size(); ++k) EXPECT_EQ(mine[k].frameNumber, static_cast<int>(k));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(mine.back().when - mine.front().when).count();
    EXPECT_GE(elapsedMs, 0.95 * (static_cast<double>(mine.size()) - 1) * m_Period[ch]) << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SyncModes,
    ::testing::Values(TSyncCase{"TwoChannelsOfOneFile", {{40.0, 30}, {40.0, 30}}},
                      TSyncCase{"RawYuvBesideAFile", {{0.0, 30}, {40.0, 30}}},
                      TSyncCase{"FourChannelsOfOneFile", {{20.0, 40}, {20.0, 40}, {20.0, 40}, {20.0, 40}}},
                      TSyncCase{"TwoFrameRates", {{40.0, 25}, {1001.0 / 30.0, 30}}}),
    [](const ::testing::TestParamInfo<TSyncCase>& info) { return std::string(info.param.name); });

// A file's frames reach the pane at their own period from the first one on,
// in every mode, even when the cache filled while the first frame was
// awaited (the video-out delay).
TEST_F(SyncTest, AFilesFramesAreShownAtTheirOwnPeriodFromTheFirstOn) {
  for (std::int32_t mode : {Zarn::SYNC_NONE, Zarn::SYNC_BY_FRAMES, Zarn::SYNC_BY_TIME}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    owner.ClearShown();
    m_Stamped.clear();
    owner.m_Config.nSyncMode = mode;
    owner.m_Config.nVideoOutDelay = 300;
    Open(0, {20.0, 25});
    Open(1, {20.0, 25});
    PlayAll(2);
    PlayToTheEnd({{20.0, 25}, {20.0, 25}});
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<TShown> mine;
      for (const TShown& s : owner.Shown())
        if (s.channel == ch) mine.push_back(s);
      ASSERT_FALSE(mine.empty());
      EXPECT_EQ(mine.front().frameNumber, 0);
      EXPECT_EQ(mine.back().frameNumber, 24);
      const double elapsedMs =
          std::chrono::duration<double, std::milli>(mine.back().when - mine.front().when).count();
      EXPECT_GE(elapsedMs, 0.95 * 24 * 20.0) << "channel " << ch;
    }
  }
}

// A channel the program paces itself (raw YUV, a still shown again and
// again) beside a streaming file, each at its own pace: the rounds come
// every few ms for the file, and the paced channel shows a frame every
// period, not fewer. The median gap between its shown frames (a busy
// machine's odd late round does not move it) stays within 1.5 periods, and
// is not below half a period.
struct TPacedCase {
  const char* name;
  bool still;
};

class PacedBesideStreamingTest : public SyncTest, public ::testing::WithParamInterface<TPacedCase> {};

TEST_P(PacedBesideStreamingTest, ThePacedChannelsGapStaysWithinOneAndAHalfPeriods) {
  const TPacedCase c = GetParam();
  constexpr double kPeriodMs = 40.0;
  constexpr int kFrames = 30;
  owner.m_Config.nSyncMode = Zarn::SYNC_NONE;
  owner.m_Config.nVideoOutPeriod = static_cast<std::int32_t>(kPeriodMs);
  if (c.still) {
    const std::filesystem::path path = File("still.yuv");
    WriteRawYuv(path, 1);
    owner.m_Config.source[0] = YuvSource(path);
    m_Readers.push_back(std::make_unique<TFileReader>(path, true));
    owner.m_pReader[0] = m_Readers.back().get();
  } else {
    OpenYuv(0, kFrames);
  }
  Open(1, {kPeriodMs / 4, 4 * kFrames}, true);  // streams all along
  PlayAll(2);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() >= static_cast<std::size_t>(kFrames); }, 30s))
      << owner.ShownFrames(0).size();
  engine.StopPlaying();
  ASSERT_TRUE(WaitForSessionEnd());
  std::vector<double> gaps;
  std::chrono::steady_clock::time_point last{};
  bool any = false;
  int shown = 0;
  for (const TShown& s : owner.Shown()) {
    if (s.channel != 0 || shown >= kFrames) continue;
    if (any) gaps.push_back(std::chrono::duration<double, std::milli>(s.when - last).count());
    last = s.when;
    any = true;
    ++shown;
  }
  ASSERT_GE(gaps.size(), static_cast<std::size_t>(kFrames - 1));
  std::sort(gaps.begin(), gaps.end());
  const double median = gaps[gaps.size() / 2];
  EXPECT_LE(median, 1.5 * kPeriodMs) << "gaps (ms, sorted): " << ::testing::PrintToString(gaps);
  EXPECT_GE(median, 0.5 * kPeriodMs) << "gaps (ms, sorted): " << ::testing::PrintToString(gaps);
}

INSTANTIATE_TEST_SUITE_P(Sources, PacedBesideStreamingTest,
                         ::testing::Values(TPacedCase{"raw_yuv", false}, TPacedCase{"still", true}),
                         [](const ::testing::TestParamInfo<TPacedCase>& info) { return info.param.name; });

// By frames through Pause, replay steps and Play again: the primary steps
// alone while no other channel replays; a channel that joins the replay
// moves to the primary's index with the next step; a channel not replaying
// keeps its picture; once playing again every channel goes on from one
// index.
TEST_F(SyncTest, ByFramesReplayStepsMoveTheReplayingChannelsToThePrimarysIndex) {
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  Open(0, {20.0, 60}, /*holdAtEnd=*/true);
  Open(1, {0.0, 60}, /*holdAtEnd=*/true);
  Open(2, {20.0, 60}, /*holdAtEnd=*/true);
  PlayAll(3);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.ShownFrames(0).size() >= 20; }));
  engine.PausePlaying();
  // The round in progress ends with every channel on one index.
  ASSERT_TRUE(WaitFor([&] {
    const int shown = engine.m_Channel[0].nShownFrame.load();
    return engine.m_Channel[1].nShownFrame.load() == shown && engine.m_Channel[2].nShownFrame.load() == shown;
  }));
  const int paused = engine.m_Channel[0].nShownFrame.load();
  auto step = [&](std::atomic<bool>& request) {
    request.store(true);
    EXPECT_TRUE(WaitFor([&] { return engine.ReplayRequestsDone(); }));
  };
  for (int k = 1; k <= 3; ++k) step(engine.m_bStepPrevious);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), paused - 3);
  EXPECT_EQ(engine.m_Channel[1].nShownFrame.load(), paused);
  engine.m_Channel[1].bReplayEnable.store(true);
  step(engine.m_bStepPrevious);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), paused - 4);
  EXPECT_EQ(engine.m_Channel[1].nShownFrame.load(), paused - 4);
  EXPECT_EQ(DecodePort(owner.m_Ports, 1), paused - 4);
  step(engine.m_bStepNext);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), paused - 3);
  EXPECT_EQ(engine.m_Channel[1].nShownFrame.load(), paused - 3);
  step(engine.m_bGoFirst);
  EXPECT_EQ(engine.m_Channel[1].nShownFrame.load(), engine.m_Channel[0].nShownFrame.load());
  EXPECT_EQ(engine.m_Channel[2].nShownFrame.load(), paused);  // not replaying

  // Play again: the rounds go on from the index where playing paused.
  const std::size_t before = owner.Rounds().size();
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] {
    for (int ch = 0; ch < 3; ++ch)
      if (owner.ShownFrames(ch).size() < 60) return false;
    return true;
  }));
  const std::vector<std::map<int, int>> states = StateAfterEachRound(owner);
  for (std::size_t r = before; r < states.size(); ++r) {
    const std::map<int, int>& state = states[r];
    for (const auto& [channel, number] : state) EXPECT_EQ(number, state.begin()->second) << "round " << r;
  }
  EXPECT_EQ(owner.ShownFrames(1).back(), 59);
  BoundedShutdown();
}

// By frames: a channel whose source ended stays on its last picture and
// holds back nobody.
TEST_F(SyncTest, ByFramesAChannelThatEndedHoldsBackNobody) {
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  Open(0, {20.0, 10});
  Open(1, {0.0, 40});
  PlayAll(2);
  PlayToTheEnd({{20.0, 10}, {0.0, 40}});
  EXPECT_EQ(owner.ShownFrames(0).size(), 10u);
  EXPECT_EQ(owner.ShownFrames(1).size(), 40u);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), 9);
  EXPECT_EQ(engine.m_Channel[1].nShownFrame.load(), 39);
}

// A frame shown before its time after a stall is a pacing fault: a showing
// held up (the first frame's, or one on the way) never makes the frames
// after it come early. The clip takes no less than its own length from its
// first frame on; played on its own or by frames, no frame follows the one
// before by less than half a period (frames catch up by being passed over,
// not by being shown early).
class SyncStalls : public SyncTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SyncStalls, AHeldUpFrameMakesNoFrameAfterItComeEarly) {
  owner.m_Config.nSyncMode = GetParam();
  owner.m_Config.nVideoOutDelay = 100;
  Open(0, {20.0, 25});
  Open(1, {20.0, 25});
  PlayAll(2);
  owner.m_OnShown = [](int channel, int frame) {
    if (channel == 0 && (frame == 0 || frame == 10)) std::this_thread::sleep_for(30ms);
  };
  PlayToTheEnd({{20.0, 25}, {20.0, 25}});
  owner.m_OnShown = nullptr;
  for (int ch = 0; ch < 2; ++ch) {
    std::vector<TShown> mine;
    for (const TShown& s : owner.Shown())
      if (s.channel == ch) mine.push_back(s);
    ASSERT_FALSE(mine.empty());
    ASSERT_EQ(mine.front().frameNumber, 0);
    ASSERT_EQ(mine.back().frameNumber, 24);
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    EXPECT_GE(ms(mine.back().when - mine.front().when), 24 * 20.0) << "channel " << ch;
    if (GetParam() == Zarn::SYNC_BY_TIME) continue;  // by time, the clock decides
    for (std::size_t k = 1; k < mine.size(); ++k)
      EXPECT_GE(ms(mine[k].when - mine[k - 1].when), 10.0)
          << "channel " << ch << ", frame " << mine[k].frameNumber;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SyncStalls,
                         ::testing::Values(Zarn::SYNC_NONE, Zarn::SYNC_BY_FRAMES, Zarn::SYNC_BY_TIME),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                           return std::string(info.param == Zarn::SYNC_NONE        ? "None"
                                              : info.param == Zarn::SYNC_BY_FRAMES ? "ByFrames"
                                                                                   : "ByTime");
                         });

// Four channels in step whose buffers hold different ranges: each buffer
// has room for two scenes of 30 frames (and one slot), and while paused the
// test fills some channels' buffers further than others', so that their
// newest frames push out their oldest.
class ReplayInStepTest : public SyncTest {
 protected:
  ReplayInStepTest() {
    engine.m_Dpb.m_nFrameCapacity = 60;
    for (int ch = 0; ch < 4; ++ch) engine.m_Channel[ch].bReplayEnable.store(true);
  }
  // The session ends before the readers and the hooks' state go.
  ~ReplayInStepTest() override { BoundedShutdown(); }
  void OpenMetered(const double (&periodMs)[4], const int (&frames)[4] = {-1, -1, -1, -1}) {
    for (int ch = 0; ch < 4; ++ch) {
      m_Metered[ch] = std::make_unique<TMeteredReader>(periodMs[ch] / 1000.0, frames[ch]);
      ZarnTypes::TMediaSource source = YuvSource(File("metered" + std::to_string(ch)));
      source.eFileFormat = ZarnTypes::TFileFormat{ZarnTypes::FF_MPEG4};
      source.eStreamType = ZarnTypes::TStreamType{ZarnTypes::ST_MPEG4};
      owner.m_Config.source[ch] = source;
      owner.m_pReader[ch] = m_Metered[ch].get();
      m_Period[ch] = periodMs[ch];
    }
    PlayAll(4);
  }
  // Lets the channel's reader store frames up to (not including) upTo and
  // waits until they are in its buffer (the last one's producer may then
  // wait for room for its next scene).
  void Fill(int channel, int upTo) {
    m_Metered[channel]->m_nUpTo.store(upTo);
    ASSERT_TRUE(WaitFor([&] { return engine.m_Channel[channel].nFrameCount.load() == upTo; })) << channel;
  }
  void Replay(std::atomic<bool>& request) {
    request.store(true);
    ASSERT_TRUE(WaitFor([&] { return engine.ReplayRequestsDone(); }));
  }
  int Shown(int channel) { return engine.m_Channel[channel].nShownFrame.load(); }

  std::unique_ptr<TMeteredReader> m_Metered[4];
  std::atomic<int> m_nPrimarySteps{0};
};

// By frames: every replay step and go-to shows one index on every channel,
// within the frames all of them hold (First: the newest of their oldest
// frames, Last: the oldest of their newest, a step past either end wraps to
// the other), also through a continuous replay. A channel that holds no
// frame of the others (a shorter file) is named on the info line (channels
// 1..4) while the others follow the primary; the line clears once the
// replaying channels are together again. Play after the replay puts every
// channel back on the frame the rounds stand at.
TEST_F(ReplayInStepTest, ByFramesEveryStepShowsOneIndexOrTheInfoLineNamesTheChannelThatCannotFollow) {
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  OpenMetered({20.0, 20.0, 20.0, 20.0}, {-1, -1, -1, 6});
  engine.m_Channel[3].bReplayEnable.store(false);
  for (int ch = 0; ch < 4; ++ch) m_Metered[ch]->m_nUpTo.store(30);
  ASSERT_TRUE(engine.StartPlaying());
  // Frames 0..29 shown (channel 4's file ends at 5): the first scene of
  // each buffer is free.
  ASSERT_TRUE(WaitFor([&] {
    for (int ch = 0; ch < 3; ++ch)
      if (Shown(ch) != 29 || owner.ShownFrames(ch).size() != 30u) return false;
    return Shown(3) == 5;
  }));
  engine.PausePlaying();
  // Channels 2 and 3 store 30..69, pushing frames 0..8 out: they hold 9..69,
  // channel 1 holds 0..29.
  Fill(1, 70);
  Fill(2, 70);
  const auto together = [&](int index) {
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(Shown(ch), index) << "channel " << ch;
      EXPECT_EQ(DecodePort(owner.m_Ports, ch), index) << "channel " << ch;
    }
    EXPECT_EQ(Shown(3), 5);  // not replaying
  };
  Replay(engine.m_bGoFirst);
  together(9);
  Replay(engine.m_bStepPrevious);
  together(29);
  Replay(engine.m_bStepNext);
  together(9);
  Replay(engine.m_bStepNext);
  together(10);
  Replay(engine.m_bGoLast);
  together(29);
  Replay(engine.m_bStepPrevious);
  together(28);
  EXPECT_EQ(engine.StatusText(), "");

  // A continuous replay: after each step of the primary every other
  // replaying channel shows its index, and it wraps within 9..29.
  owner.m_OnReplayed = [this] {
    if (owner.Replayed().back().channel == 0) m_nPrimarySteps.fetch_add(1);
  };
  const std::size_t before = owner.Replayed().size();
  engine.SetReplayForth(true);
  ASSERT_TRUE(WaitFor([&] { return m_nPrimarySteps.load() >= 30; }));
  engine.SetReplayForth(false);
  ASSERT_TRUE(WaitFor([&] { return Shown(1) == Shown(0) && Shown(2) == Shown(0); }));
  const std::vector<TShown> replayed = owner.Replayed();
  int index = -1;
  for (std::size_t k = before; k < replayed.size(); ++k) {
    const TShown& r = replayed[k];
    EXPECT_EQ(r.picture, r.frameNumber);
    if (r.channel == 0) {
      if (index >= 0) {
        EXPECT_EQ(r.frameNumber, index == 29 ? 9 : index + 1);
      }
      index = r.frameNumber;
    } else {
      EXPECT_EQ(r.frameNumber, index) << "channel " << r.channel;
    }
  }

  // Channel 4 (frames 0..5) replays too: no frame is held by all, the
  // primary steps on with the channels that hold its frame, and the info
  // line names channel 4.
  Replay(engine.m_bGoLast);
  engine.m_Channel[3].bReplayEnable.store(true);
  Replay(engine.m_bStepPrevious);
  EXPECT_EQ(Shown(0), 28);
  EXPECT_EQ(Shown(1), 28);
  EXPECT_EQ(Shown(2), 28);
  EXPECT_EQ(Shown(3), 5);
  const std::string status = engine.StatusText();
  EXPECT_NE(status.find("Channel 4"), std::string::npos) << status;
  for (const char* other : {"Channel 1", "Channel 2", "Channel 3"})
    EXPECT_EQ(status.find(other), std::string::npos) << status;
  engine.m_Channel[3].bReplayEnable.store(false);
  Replay(engine.m_bStepPrevious);
  together(27);
  EXPECT_EQ(engine.StatusText(), "");

  // Play: nothing new is due yet (the primary has no frame 30), and the
  // pictures go back to the frames the rounds stand at.
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] {
    for (int ch = 0; ch < 3; ++ch)
      if (DecodePort(owner.m_Ports, ch) != 29) return false;
    return DecodePort(owner.m_Ports, 3) == 5;
  }));
  BoundedShutdown();
}

// By time (channels at 20 and 40 ms a frame): every replay step puts each
// other channel on its frame under the primary's time, within the times all
// of them hold; the first round after Play shows the frames under the play
// clock, not the replayed ones.
TEST_F(ReplayInStepTest, ByTimeReplayShowsTheFramesUnderThePrimarysTimeAndPlayTheFramesUnderTheClock) {
  owner.m_Config.nSyncMode = Zarn::SYNC_BY_TIME;
  owner.m_bRoundPictures = true;
  OpenMetered({20.0, 40.0, 20.0, 40.0});
  // Up to 1180 ms on every channel (frames 59 and 29).
  for (int ch = 0; ch < 4; ++ch) m_Metered[ch]->m_nUpTo.store(ch % 2 ? 30 : 60);
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] {
    for (int ch = 0; ch < 4; ++ch)
      if (Shown(ch) != (ch % 2 ? 29 : 59)) return false;
    return true;
  }));
  engine.PausePlaying();
  // Channel 2 stores up to frame 69 (2760 ms) and holds from frame 9
  // (360 ms) on; the others hold from 0 ms to 1180 ms (channel 4 to 1160).
  Fill(1, 70);
  const auto underThePrimary = [&](int expectedPrimary) {
    const int primary = Shown(0);
    EXPECT_EQ(primary, expectedPrimary);
    const double time = primary * m_Period[0];
    EXPECT_GE(time, 360.0);
    EXPECT_LE(time, 1160.0);
    for (int ch = 1; ch < 4; ++ch) {
      const int frame = Shown(ch);
      EXPECT_EQ(DecodePort(owner.m_Ports, ch), frame) << "channel " << ch;
      EXPECT_LE(frame * m_Period[ch], time) << "channel " << ch;
      EXPECT_GT((frame + 1) * m_Period[ch], time) << "channel " << ch;
    }
  };
  Replay(engine.m_bGoFirst);
  underThePrimary(18);
  Replay(engine.m_bStepPrevious);
  underThePrimary(58);
  Replay(engine.m_bStepPrevious);
  underThePrimary(57);
  Replay(engine.m_bStepNext);
  Replay(engine.m_bStepNext);
  underThePrimary(18);
  Replay(engine.m_bStepNext);
  underThePrimary(19);
  Replay(engine.m_bGoLast);
  underThePrimary(58);
  Replay(engine.m_bGoFirst);
  underThePrimary(18);
  EXPECT_EQ(engine.StatusText(), "");

  // Play: no frame is due yet (the clock stands below 1200 ms, where the
  // primary has nothing further), and the first round shows the frames
  // under the clock.
  const std::size_t before = owner.Rounds().size();
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return owner.Rounds().size() > before; }));
  const TRound first = owner.Rounds()[before];
  const double clockMs = static_cast<double>(first.playClock) / 10'000.0;
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_LE(first.picture[ch] * m_Period[ch], clockMs) << "channel " << ch;
    EXPECT_GT((first.picture[ch] + 1) * m_Period[ch], clockMs) << "channel " << ch;
  }
  BoundedShutdown();
}

}  // namespace
}  // namespace engine_test
