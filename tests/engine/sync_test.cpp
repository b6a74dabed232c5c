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

// A media file as the engine sees it: frames numbered by their index in the
// file and stamped with their stream time (index x period), delivered as
// fast as the buffer takes them, as a media graph does once it has
// prerolled. The pictures are the engine tests' coded frames.
class TStampedReader final : public Zarn::IChannelReader {
 public:
  TStampedReader(int frames, double periodSeconds, bool holdAtEnd = false)
      : m_nFrames(frames), m_dPeriod(periodSeconds), m_bHoldAtEnd(holdAtEnd) {}
  bool SetSource(int, const ZarnTypes::TMediaSource&) override { return true; }
  void SetDelivery(const ReadStream::TReaderDelivery& delivery) override { m_Delivery = delivery; }
  bool Run() override {
    for (int k = 0; k < m_nFrames && !m_Delivery.pStopFlag->load(); ++k) {
      const std::vector<std::uint8_t> frame = CodedFrame(k);
      TMediaFrameNotice notice = CodedNotice(frame.data());
      notice.dTime = k * m_dPeriod;
      notice.nFrameNumber = k;
      notice.bFileIndex = true;
      m_Delivery.pFrameCallback(m_Delivery.eSenderKind, m_Delivery.ePurpose, m_Delivery.nProcId,
                                m_Delivery.pContext, &notice);
    }
    m_Delivery.pEndFlag->store(true);
    if (m_bHoldAtEnd)
      while (!m_Delivery.pStopFlag->load()) std::this_thread::sleep_for(1ms);
    return true;
  }
  void Pause() override {}
  void Resume() override {}
  void Stop() override {}
  std::int32_t GetFirstFrame() const override { return 0; }
  std::int32_t GetFrameLimit() const override { return 0; }

 private:
  int m_nFrames;
  double m_dPeriod;
  bool m_bHoldAtEnd;
  ReadStream::TReaderDelivery m_Delivery;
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

}  // namespace
}  // namespace engine_test
