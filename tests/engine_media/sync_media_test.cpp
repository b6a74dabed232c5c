// Channels of media files held in step: pairs of files whose every picture
// shows its own index, played through the channel readers' media-graph
// sessions in each synchronisation mode; what every round shows, what the
// counters say through a pause, and the pace of a file's frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/dshow/media_session.h"
#include "media/file_types.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine_media/media_engine_fixture.h"
#include "tests/support/media/counter_fixtures.h"

namespace {

using namespace ZarnTypes;
using namespace std::chrono_literals;
using engine_test::WaitFor;
using media_engine_test::TRecordingReader;
using tovrin_test_media::TCounterFormat;

// An owner whose channels show counter pictures (or the engine tests' coded
// ones): every shown frame is kept with the index its picture shows.
class TSyncOwner : public engine_test::TTestOwner {
 public:
  bool counter[4] = {};  // the channel shows counter pictures
  int PictureOf(int channel) override {
    if (!counter[channel]) return engine_test::TTestOwner::PictureOf(channel);
    const VideoPort::TPicture picture = m_Ports.Port(channel).FrontBitmap();
    if (!picture || picture->BitCount() != 32) return -1;
    return tovrin_test_media::ReadCounter(picture->bits.data(), picture->Width(), picture->Height(), 32);
  }
};

struct TSyncPair {
  const char* name;
  std::vector<TCounterFormat> channels;  // RAW_YUV: a raw YUV channel of coded frames
  int width;
  int height;
};

void PrintTo(const TSyncPair& pair, std::ostream* os) { *os << pair.name; }

const TSyncPair kPairs[] = {
    {"TwoChannelsOfOneMp4", {TCounterFormat::MP4_H264, TCounterFormat::MP4_H264}, 320, 240},
    {"RawYuvBesideAnMp4", {TCounterFormat::RAW_YUV, TCounterFormat::MP4_H264}, 320, 240},
    {"FourChannelsOfOne1080pH264",
     {TCounterFormat::MP4_H264, TCounterFormat::MP4_H264, TCounterFormat::MP4_H264, TCounterFormat::MP4_H264},
     1920,
     1080},
    {"MjpegAviBesideMpeg2", {TCounterFormat::AVI_MJPEG, TCounterFormat::MPEG2_PS}, 320, 240},
};

constexpr int kFrames = tovrin_test_media::kCounterFrames;
constexpr double kPeriodMs = 1000.0 / tovrin_test_media::kCounterFrameRate;

std::int32_t FileFormatOf(TCounterFormat format) {
  switch (format) {
    case TCounterFormat::MP4_H264: return FF_MPEG4;
    case TCounterFormat::AVI_MJPEG: return FF_AVI;
    case TCounterFormat::MPEG2_PS: return FF_MPEG2;
    default: return 0;
  }
}

class SyncMediaTest : public engine_test::EngineTest {
 protected:
  SyncMediaTest() {
    DShowMgr::UseMediaGraph();
    engine.SetOwner(&sync, &sync.m_Ports);
    sync.m_Config = owner.m_Config;
    // A raw YUV channel plays at the files' rate.
    sync.m_Config.nVideoOutPeriod = static_cast<std::int32_t>(kPeriodMs);
    engine.m_nSpeed.store(100);
    engine.m_nSpeedMax.store(100);
  }
  ~SyncMediaTest() override { BoundedShutdown(); }

  // Opens the pair's channels; false when a file cannot be made here.
  bool OpenPair(const TSyncPair& pair) {
    for (std::size_t i = 0; i < pair.channels.size(); ++i) {
      const int ch = static_cast<int>(i);
      if (pair.channels[i] == TCounterFormat::RAW_YUV) {
        OpenYuv(ch, kFrames);
        sync.m_Config.source[ch] = owner.m_Config.source[ch];
        sync.m_pReader[ch] = owner.m_pReader[ch];
        continue;
      }
      const tovrin_test_media::TCounterFile file =
          tovrin_test_media::CounterFile(pair.channels[i], pair.width, pair.height);
      if (file.path.empty()) return false;
      sync.m_Config.source[ch] = media_engine_test::OpenedMediaFile(
          file.path, TFileFormat{FileFormatOf(pair.channels[i])}, file.nWidth, file.nHeight);
      m_Media[ch] = std::make_unique<TRecordingReader>(ch);
      sync.m_pReader[ch] = m_Media[ch].get();
      sync.counter[ch] = true;
    }
    bool enable[4] = {};
    for (std::size_t i = 0; i < pair.channels.size(); ++i) enable[i] = true;
    engine.SetPlayChannels(enable);
    m_nChannels = static_cast<int>(pair.channels.size());
    return true;
  }
  int Channels() const { return m_nChannels; }
  bool AllShown(int frames) const {
    for (int ch = 0; ch < Channels(); ++ch)
      if (sync.ShownFrames(ch).size() < static_cast<std::size_t>(frames)) return false;
    return true;
  }
  // Every shown picture is the frame the engine numbered it.
  void ExpectPicturesAreTheirFrames() const {
    for (const engine_test::TShown& s : sync.Shown())
      EXPECT_EQ(s.picture, s.frameNumber) << "channel " << s.channel;
  }

  TSyncOwner sync;
  std::unique_ptr<TRecordingReader> m_Media[4];
  int m_nChannels = 0;
};

class SyncMedia : public SyncMediaTest, public ::testing::WithParamInterface<TSyncPair> {};

// By frames: after every round every channel shows one index (a channel
// whose file ended stays on its last frame); paused, the counters all read
// the index the pictures show; played on, every frame of every channel.
TEST_P(SyncMedia, ByFramesShowsOneIndexEverywhereThroughAPause) {
  if (!OpenPair(GetParam())) GTEST_SKIP() << "cannot make the files on this machine";
  sync.m_Config.nSyncMode = Zarn::SYNC_BY_FRAMES;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return AllShown(30); }, 60s));
  engine.PausePlaying();
  // A round under way when the pause came still shows its index on every
  // channel; once the pacing thread has begun another, nothing moves: the
  // counters and the pictures the owner was told of all read one index.
  const std::uint64_t rounds = engine.m_nPaceRounds.load();
  ASSERT_TRUE(WaitFor([&] { return engine.m_nPaceRounds.load() > rounds; }, 10s));
  const int paused = engine.m_Channel[0].nShownFrame.load();
  for (int ch = 0; ch < Channels(); ++ch) {
    EXPECT_EQ(engine.m_Channel[ch].nShownFrame.load(), paused) << ch;
    const std::vector<int> told = sync.ShownFrames(ch);
    ASSERT_FALSE(told.empty()) << ch;
    EXPECT_EQ(told.back(), paused) << ch;
  }
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return !engine.IsRunning(); }, 60s));
  for (int ch = 0; ch < Channels(); ++ch) {
    std::vector<int> expected(kFrames);
    for (int k = 0; k < kFrames; ++k) expected[static_cast<std::size_t>(k)] = k;
    EXPECT_EQ(sync.ShownFrames(ch), expected) << ch;
  }
  ExpectPicturesAreTheirFrames();
  const std::vector<std::map<int, int>> states = engine_test::StateAfterEachRound(sync);
  ASSERT_FALSE(states.empty());
  for (std::size_t r = 0; r < states.size(); ++r) {
    ASSERT_EQ(states[r].size(), static_cast<std::size_t>(Channels())) << "round " << r;
    for (const auto& [channel, number] : states[r])
      EXPECT_EQ(number, states[r].begin()->second) << "round " << r << ", channel " << channel;
  }
}

// By time: after every round each channel shows a frame not after the play
// clock, and within a frame period of it whenever its next frame was already
// in the engine's buffer.
TEST_P(SyncMedia, ByTimeKeepsEveryChannelWithinAFramePeriodOfTheClock) {
  if (!OpenPair(GetParam())) GTEST_SKIP() << "cannot make the files on this machine";
  sync.m_Config.nSyncMode = Zarn::SYNC_BY_TIME;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return !engine.IsRunning(); }, 60s));
  ExpectPicturesAreTheirFrames();
  const std::vector<engine_test::TRound> rounds = sync.Rounds();
  const std::vector<std::map<int, int>> states = engine_test::StateAfterEachRound(sync);
  ASSERT_FALSE(states.empty());
  int close = 0;
  for (std::size_t r = 0; r < states.size(); ++r) {
    const double clockMs = static_cast<double>(rounds[r].playClock) / 10'000.0;
    for (const auto& [channel, number] : states[r]) {
      // The files' frames are stamped 40 ms apart from 0, like the raw
      // channel's frames at the video-out period.
      const double time = number * kPeriodMs;
      EXPECT_LE(time, clockMs + 0.01) << "round " << r << ", channel " << channel;
      if (number + 1 < kFrames) {
        EXPECT_LT(clockMs - time, kPeriodMs + 0.01)
            << "round " << r << " of " << rounds.size() << ", channel " << channel << ", frame " << number;
        ++close;
      }
    }
  }
  EXPECT_GT(close, 0);
  for (int ch = 0; ch < Channels(); ++ch) EXPECT_EQ(sync.ShownFrames(ch).back(), kFrames - 1) << ch;
}

// No synchronisation: each channel plays every frame in order, a file's
// frames no faster than their period.
TEST_P(SyncMedia, NoneShowsEachChannelAtItsOwnPace) {
  if (!OpenPair(GetParam())) GTEST_SKIP() << "cannot make the files on this machine";
  sync.m_Config.nSyncMode = Zarn::SYNC_NONE;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return !engine.IsRunning(); }, 60s));
  ExpectPicturesAreTheirFrames();
  for (int ch = 0; ch < Channels(); ++ch) {
    std::vector<engine_test::TShown> mine;
    for (const engine_test::TShown& s : sync.Shown())
      if (s.channel == ch) mine.push_back(s);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kFrames)) << ch;
    for (int k = 0; k < kFrames; ++k) EXPECT_EQ(mine[static_cast<std::size_t>(k)].frameNumber, k);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(mine.back().when - mine.front().when).count();
    EXPECT_GE(elapsedMs, 0.95 * (kFrames - 1) * kPeriodMs) << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, SyncMedia, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<TSyncPair>& info) {
                           return std::string(info.param.name);
                         });

// A file's first second plays in a second: the frames the graph delivered
// while the first picture was awaited (the video-out delay) are not rushed
// through.
TEST_F(SyncMediaTest, TheFirstSecondOfAFileTakesASecond) {
  if (!OpenPair({"OneMp4", {TCounterFormat::MP4_H264}, 320, 240}))
    GTEST_SKIP() << "cannot make the file on this machine";
  sync.m_Config.nVideoOutDelay = 1000;
  ASSERT_TRUE(engine.StartPlaying());
  ASSERT_TRUE(WaitFor([&] { return sync.ShownFrames(0).size() >= 26; }, 30s));
  const std::vector<engine_test::TShown> seen = sync.Shown();
  ASSERT_EQ(seen[0].frameNumber, 0);
  ASSERT_EQ(seen[25].frameNumber, 25);
  const double elapsedMs = std::chrono::duration<double, std::milli>(seen[25].when - seen[0].when).count();
  EXPECT_GE(elapsedMs, 0.95 * 1000.0);
  ExpectPicturesAreTheirFrames();
}

}  // namespace
