// Seeks of a media channel through the document, for every container the
// program reads, from files whose every picture shows its own index: at 0,
// 10, 50 and 90 % of the file, with the document running, paused and
// stopped (after a play). The picture lands on the frame nearest that share
// of the file's duration, the counter names the frame on show, and when the
// channel plays (on) the next frame follows the landed one, once it is in
// store, within three frame periods.
//
// The periods are counted on a second channel playing the same file, not
// sought, at its own pace beside it: the frames it shows from the moment
// the sought channel has its next frame in store until that frame is shown
// are the pacing rounds that passed, as the channels' own clocks saw them.
// Both are shown by the same rounds, so a busy machine slows both alike.
// The time the sought channel's graph takes to bring that frame after a
// seek is not counted: after the play the channel beside it shows on from
// the frames it had in store before, while the seek emptied the sought
// channel's store, and on a busy machine its graph starts again late.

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
namespace pq = platform::qt;

namespace {

constexpr int kSought = 0;     // the channel that seeks
constexpr int kReference = 1;  // the same file beside it, played on
// Frames the reference channel may show while the sought one has its next
// frame in store and does not show it: three periods, and the one a round
// can start with.
constexpr int kMostReferenceFrames = 4;

enum class TState { Running, Paused, Stopped };

std::string StateName(TState state) {
  switch (state) {
    case TState::Running: return "running";
    case TState::Paused: return "paused";
    case TState::Stopped: return "stopped";
  }
  return "?";
}

using seek_test::TShownPictures;

// The pictures from event `from` to event `to` as "channel:index" words.
std::string Sequence(const std::vector<TShownPictures::TShown>& all, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i <= to && i < all.size(); ++i)
    text += std::to_string(all[i].channel) + ":" + std::to_string(all[i].index) + " ";
  return text;
}

using TSeekCase = std::tuple<TCounterFormat, int, TState>;

class SeekContainersTest : public seek_test::TSeekDocumentTest,
                           public ::testing::WithParamInterface<TSeekCase> {
 protected:
  SeekContainersTest() {
    // Each channel at its own pace: the reference channel is the clock.
    doc.m_nSyncMode = 0;
  }

  // The index on the sought channel's screen.
  int Shown() { return TSeekDocumentTest::Shown(kSought); }
  int Counter() { return TSeekDocumentTest::Counter(kSought); }
  void PauseAndSettle() {
    PlayOrPause();
    ASSERT_TRUE(doc.m_Engine.IsPaused());
    ASSERT_TRUE(RunUntil([this] { return doc.m_Engine.ReplayRequestsDone(); }));
  }
  // Whether an index is the frame nearest `percent` of the duration the
  // session tells (or either of two equally near).
  bool Nearest(int index, int percent) const {
    return std::fabs(index - percent / 100.0 * m_dDuration * kCounterFrameRate) <= 0.5 + 1e-6;
  }

  double m_dDuration = 0.0;
};

TEST_P(SeekContainersTest, LandsOnTheFrameTheCounterNamesItAndTheNextFollowsWithinThreePeriods) {
  // Plain variables, not a structured binding: the lambdas below capture
  // them, which clang refuses for a binding before its version 16.
  const TCounterFormat format = std::get<0>(GetParam());
  const int percent = std::get<1>(GetParam());
  const auto state = std::get<2>(GetParam());
  const TCounterFile file = CounterFile(format);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CounterFormatName(format) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kSought));
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kReference));
  doc.EngineChannel(kReference).bPlayEnable = true;
  ASSERT_TRUE(RunUntil([&] { return Shown() == 0; })) << Shown();
  TShownPictures shown(doc, {kSought, kReference}, kSought);

  // Early in the file, while the reader still streams (it reads no further
  // ahead of the picture than the graph's pace allows): the duration the
  // session tells.
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_TRUE(RunUntil([&] { return Shown() >= 1; })) << Shown();
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(RunUntil([&] {
    return doc.ChannelReader(kSought).GetPositionAndDuration(&progress) && progress.nDuration > 0;
  }));
  m_dDuration = static_cast<double>(progress.nDuration) / 1e7;

  // The seek, in its state; `from` is the first event after it from which
  // the next frame is awaited.
  std::size_t from = 0;
  int landed = -1;
  switch (state) {
    case TState::Running:
      from = shown.Count();
      ASSERT_TRUE(doc.SeekChannel(kSought, percent, 100));
      break;
    case TState::Paused:
      PauseAndSettle();
      ASSERT_TRUE(doc.SeekChannel(kSought, percent, 100));
      // The landed frame shows at once, and the counter names it.
      ASSERT_TRUE(RunUntil([&] { return Nearest(Shown(), percent) && Counter() == Shown(); }))
          << "shows " << Shown() << ", counter " << Counter();
      landed = Shown();
      from = shown.Count();
      PlayOrPause();
      break;
    case TState::Stopped:
      ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, pq::TCmdCode::Command, nullptr));
      ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); }));
      // Nothing plays: the picture at that share of the file, and the
      // counter names it at once.
      ASSERT_TRUE(doc.SeekChannel(kSought, percent, 100));
      landed = Shown();
      EXPECT_TRUE(Nearest(landed, percent)) << landed;
      EXPECT_EQ(Counter(), landed);
      from = shown.Count();
      PlayOrPause();
      break;
  }

  // The sought channel's pictures from the seek on: for a running seek at
  // most the one already on its way, then the landed frame (again, when the
  // session that plays on shows it once more) and the one after it.
  const auto landedAndNext = [&](const std::vector<TShownPictures::TShown>& all, std::size_t* pLanded,
                                 std::size_t* pNext) {
    int frame = landed;
    int before = 0;  // pictures of a running seek before the landed one
    *pLanded = all.size();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].channel != kSought) continue;
      if (frame < 0) {
        if (!Nearest(all[i].index, percent) && before++ == 0) continue;
        frame = all[i].index;
      }
      if (all[i].index == frame) {
        *pLanded = i;
        continue;
      }
      *pNext = i;
      return frame;
    }
    return -1;
  };
  std::size_t landedAt = 0, next = 0;
  ASSERT_TRUE(RunUntil([&] { return landedAndNext(shown.All(), &landedAt, &next) >= 0; }))
      << "the sought channel showed " << ::testing::PrintToString(shown.Of(kSought, from));
  const std::vector<TShownPictures::TShown> all = shown.All();
  const int frame = landedAndNext(all, &landedAt, &next);
  EXPECT_TRUE(Nearest(frame, percent)) << ::testing::PrintToString(shown.Of(kSought, from));
  if (landed >= 0) {
    EXPECT_EQ(frame, landed);
  }
  EXPECT_EQ(all[next].index, frame + 1) << ::testing::PrintToString(shown.Of(kSought, from));

  // The time the next frame waited in store: from the first picture after
  // it came (not before the landed frame was shown, or, when the channel
  // shows that from before, before the play) to its own, in the reference
  // channel's frames; the reference had frames left to show all along.
  std::size_t ready = landedAt < next ? landedAt : from;
  while (ready < next && all[ready].arrived < frame + 2) ++ready;
  int reference = -1;  // the reference's picture then
  for (std::size_t i = 0; i < ready; ++i)
    if (all[i].channel == kReference) reference = all[i].index;
  int periods = 0;
  for (std::size_t i = ready; i < next; ++i)
    if (all[i].channel == kReference && all[i].index != reference) {
      ++periods;
      reference = all[i].index;
    }
  EXPECT_LE(periods, kMostReferenceFrames)
      << "frames of the channel beside it before " << frame + 1 << " (in store from event " << ready - from
      << " on): " << Sequence(all, from, next);
  EXPECT_LT(reference, kCounterFrames - 1) << "the channel beside it ended: the time is not known";
  landed = frame;

  // Paused once more: the counter names the frame on show.
  PauseAndSettle();
  ASSERT_TRUE(RunUntil([&] { return Counter() == Shown(); }))
      << "shows " << Shown() << ", counter " << Counter();
  EXPECT_GT(Shown(), landed);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

std::vector<TCounterFormat> MediaGraphFormats() {
  std::vector<TCounterFormat> formats;
  for (TCounterFormat f : AllCounterFormats())
    if (f != TCounterFormat::RAW_YUV) formats.push_back(f);  // raw YUV is read by the frame loop
  return formats;
}

INSTANTIATE_TEST_SUITE_P(
    ContainersPlacesStates, SeekContainersTest,
    ::testing::Combine(::testing::ValuesIn(MediaGraphFormats()), ::testing::Values(0, 10, 50, 90),
                       ::testing::Values(TState::Running, TState::Paused, TState::Stopped)),
    [](const ::testing::TestParamInfo<TSeekCase>& info) {
      return CounterFormatName(std::get<0>(info.param)) + "_at_" + std::to_string(std::get<1>(info.param)) +
             "_" + StateName(std::get<2>(info.param));
    });

}  // namespace
