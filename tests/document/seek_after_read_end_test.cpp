// Seeks of a playing media channel made at once after Play (before the
// channel's reader has started its session), while the reader streams and
// after it has read its file to the end, for every container the program
// reads through the media graph, running and paused. The reader reads ahead
// of the picture: at a tenth of the play speed, with a cache that holds the
// whole file, it has read the file to its end while the picture is still at
// its first frames. Whatever the reader's state, a seek answered true lands:
// the picture shows the frame nearest the share of the file asked for, the
// counter names it, and, playing, the frame after it follows.

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "tests/document/seek_fixture.h"

using namespace ZarnTypes;
using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace seek_after_end_test {

constexpr int kChannel = 0;
// The share of the file sought, and the frames before it a picture shown
// before the seek may be at: where the reader took long to read the file
// (a busy machine), the picture has gone further meanwhile, and the seek
// goes further ahead of it.
constexpr int kPercent = 40;
constexpr int kBefore = 20;
constexpr int kFarPercent = 80;
constexpr int kFarBefore = 50;
constexpr int kSlowSpeed = 10;

enum class TReader { NotStarted, Streaming, ReadToEnd };
enum class TPlay { Running, Paused };

using TCase = std::tuple<TCounterFormat, TReader, TPlay>;

class SeekAfterReadEndTest : public seek_test::TSeekDocumentTest,
                             public ::testing::WithParamInterface<TCase> {
 protected:
  SeekAfterReadEndTest() {
    // The cache holds every frame of the file: the reader is never held
    // back by the picture.
    doc.m_Engine.m_Dpb.m_nFrameCapacity = kCounterFrames + 30;
  }
  int Shown() { return TSeekDocumentTest::Shown(kChannel); }
  int Counter() { return TSeekDocumentTest::Counter(kChannel); }
};

TEST_P(SeekAfterReadEndTest, ASeekAnsweredTrueShowsTheFrameAskedForAndTheCounterNamesIt) {
  const auto [format, reader, play] = GetParam();
  const TCounterFile file = CounterFile(format);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CounterFormatName(format) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown() == 0; })) << Shown();

  doc.SetPlaySpeed(kSlowSpeed);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  // The frame nearest the share asked for, of the frames the file holds or
  // of the duration the session tells (an FLV's times are whole ms).
  const double frames = file.nFrames;
  double told = frames;
  int percent = kPercent;
  int beforeBound = kBefore;
  const auto nearest = [&](int index) {
    return std::fabs(index - percent / 100.0 * frames) <= 0.5 + 1e-6 ||
           std::fabs(index - percent / 100.0 * told) <= 0.5 + 1e-6;
  };

  DShowMgr::TMediaProgress progress;
  // True once the session tells a duration (taken as the frames it holds).
  const auto tellDuration = [&] {
    if (!doc.ChannelReader(kChannel).GetPositionAndDuration(&progress) || progress.nDuration <= 0)
      return false;
    told = static_cast<double>(progress.nDuration) / 1e7 * kCounterFrameRate;
    return true;
  };
  if (reader == TReader::NotStarted) {
    // At once after Play (and Pause): the session thread has yet to start
    // the channel's reader, or its graph is being built.
    if (play == TPlay::Paused) {
      PlayOrPause();
      ASSERT_TRUE(doc.m_Engine.IsPaused());
    }
  } else {
    // The reader streams once its session has opened the file.
    ASSERT_TRUE(RunUntil([&] { return doc.ChannelStreaming(kChannel); }));
    ASSERT_TRUE(RunUntil(tellDuration));
    if (reader == TReader::ReadToEnd) {
      // The reader has read the whole file while the picture is early in it.
      ASSERT_TRUE(RunUntil([&] { return !doc.ChannelStreaming(kChannel); }, 4000));
      ASSERT_TRUE(doc.m_Engine.IsRunning());
    }
    const int before = Shown();
    if (before >= beforeBound) {
      percent = kFarPercent;
      beforeBound = kFarBefore;
    }
    ASSERT_LT(before, beforeBound) << "the picture is too far on to tell a seek from playing on";
    if (play == TPlay::Paused) {
      PlayOrPause();
      ASSERT_TRUE(doc.m_Engine.IsPaused());
      ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
    }
  }

  seek_test::TShownPictures pictures(doc, {kChannel});
  const std::size_t from = pictures.Count();
  ASSERT_TRUE(doc.SeekChannel(kChannel, percent, 100));
  // The picture moves to the frame asked for, and the counter names it.
  // Running, the picture moves on from there, maybe after a moment only (the
  // engine catches up with the time the seek took): the pictures the port
  // showed tell the landing, where a look now and then on a busy machine
  // may miss it.
  int landed = -1;
  RunUntil(
      [&] {
        tellDuration();
        for (int index : pictures.Of(kChannel, from))
          if (nearest(index)) {
            landed = index;
            break;
          }
        return landed >= 0;
      },
      3000);
  ASSERT_GE(landed, 0) << "shows " << Shown() << ", counter " << Counter() << ", after "
                       << ::testing::PrintToString(pictures.Of(kChannel, from));
  if (play == TPlay::Paused) {
    EXPECT_TRUE(RunUntil([&] { return Shown() == landed && Counter() == landed; }))
        << "shows " << Shown() << ", counter " << Counter() << ", landed " << landed;
  } else {
    // The counter has left the frames before the seek.
    EXPECT_TRUE(RunUntil([&] { return Counter() >= landed; }))
        << "counter " << Counter() << ", landed " << landed;
  }
  // Nothing from before the seek but the one picture on its way when it
  // was asked for (from the frames before the bound), and no frame between
  // that and the one asked for.
  const std::vector<int> shown = pictures.Of(kChannel, from);
  std::size_t landedAt = 0;
  while (landedAt < shown.size() && shown[landedAt] != landed) ++landedAt;
  EXPECT_LE(landedAt, 1u) << ::testing::PrintToString(shown);
  for (std::size_t k = 0; k < shown.size(); ++k)
    if (k > 0 || shown[k] >= beforeBound) {
      EXPECT_GE(shown[k], landed) << ::testing::PrintToString(shown);
    }

  if (play == TPlay::Paused) {
    // Paused, it stays there; playing on, the next frame follows.
    EXPECT_EQ(Shown(), landed);
    PlayOrPause();
  }
  doc.SetPlaySpeed(100);
  ASSERT_TRUE(RunUntil([&] { return Shown() > landed; })) << Shown();
  const std::vector<int> after = pictures.Of(kChannel, from);
  std::size_t i = 0;
  while (i < after.size() && after[i] != landed) ++i;
  ASSERT_LT(i + 1, after.size()) << ::testing::PrintToString(after);
  std::size_t next = i;
  while (next < after.size() && after[next] == landed) ++next;
  ASSERT_LT(next, after.size()) << ::testing::PrintToString(after);
  EXPECT_EQ(after[next], landed + 1) << ::testing::PrintToString(after);
  if (reader == TReader::NotStarted) {
    // The seek was the session's start: the file plays on to its end from
    // there once, and the session ends (it never plays it again from the
    // target).
    ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }, 6000))
        << ::testing::PrintToString(pictures.Of(kChannel, from));
    const std::vector<int> all = pictures.Of(kChannel, from);
    for (std::size_t k = i + 1; k < all.size(); ++k)
      EXPECT_GE(all[k], all[k - 1]) << ::testing::PrintToString(all);
  }
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

std::vector<TCounterFormat> MediaGraphFormats() {
  std::vector<TCounterFormat> formats;
  for (TCounterFormat f : AllCounterFormats())
    if (f != TCounterFormat::RAW_YUV) formats.push_back(f);
  return formats;
}

INSTANTIATE_TEST_SUITE_P(ContainersReaderPlay, SeekAfterReadEndTest,
                         ::testing::Combine(::testing::ValuesIn(MediaGraphFormats()),
                                            ::testing::Values(TReader::NotStarted, TReader::Streaming,
                                                              TReader::ReadToEnd),
                                            ::testing::Values(TPlay::Running, TPlay::Paused)),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           return CounterFormatName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == TReader::NotStarted  ? "_at_play"
                                   : std::get<1>(info.param) == TReader::Streaming ? "_streaming"
                                                                                   : "_read_to_end") +
                                  (std::get<2>(info.param) == TPlay::Running ? "_running" : "_paused");
                         });

// A seek made while the session ends (Stop was pressed and the session is
// still winding down, playing or paused): the session can no longer take
// it, yet the file is still there. The seek is answered true and lands once
// the session has ended, as a seek with nothing playing does: the picture
// shows the frame asked for and the counter names it.
using TEndingCase = std::tuple<TCounterFormat, TPlay>;

class SeekWhileSessionEndsTest : public seek_test::TSeekDocumentTest,
                                 public ::testing::WithParamInterface<TEndingCase> {};

TEST_P(SeekWhileSessionEndsTest, ASeekMadeAfterStopLandsOnceTheSessionHasEnded) {
  const auto [format, play] = GetParam();
  const TCounterFile file = CounterFile(format);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CounterFormatName(format) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  doc.SetPlaySpeed(kSlowSpeed);
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return doc.ChannelStreaming(kChannel) && Shown(kChannel) >= 1; }));
  if (play == TPlay::Paused) {
    PlayOrPause();
    ASSERT_TRUE(doc.m_Engine.IsPaused());
  }
  const int before = Shown(kChannel);
  ASSERT_LT(before, 20) << "the picture is too far on to tell a seek from playing on";
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, platform::qt::TCmdCode::Command, nullptr));
  // The stop is asked for; the session ends on its own threads.
  ASSERT_TRUE(doc.m_Engine.IsRunning()) << "the session ended before the seek could be made while it ends";
  ASSERT_TRUE(doc.SeekChannel(kChannel, kPercent, 100));
  const int target = static_cast<int>(std::lround(kPercent / 100.0 * file.nFrames));
  EXPECT_TRUE(RunUntil([&] {
    return !doc.m_Engine.IsRunning() && Shown(kChannel) == target && Counter(kChannel) == target;
  })) << "running "
      << doc.m_Engine.IsRunning() << ", shows " << Shown(kChannel) << ", counter " << Counter(kChannel);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

INSTANTIATE_TEST_SUITE_P(ContainersPlay, SeekWhileSessionEndsTest,
                         ::testing::Combine(::testing::Values(TCounterFormat::MP4_H264,
                                                              TCounterFormat::AVI_MPEG4, TCounterFormat::DV),
                                            ::testing::Values(TPlay::Running, TPlay::Paused)),
                         [](const ::testing::TestParamInfo<TEndingCase>& info) {
                           return CounterFormatName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == TPlay::Running ? "_running" : "_paused");
                         });

}  // namespace seek_after_end_test
