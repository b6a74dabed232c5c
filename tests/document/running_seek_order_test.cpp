// Running seeks through a whole document, per container of the counter
// files (every picture draws its own index), and on a 1920 x 1080 H.264
// file, where a delivery step converts a large picture for a good part of
// each frame period, so that most seeks come while one is under way: once
// SeekChannel has answered true, the next picture on the channel's port is
// the seek's target, then the frames after it in order, each once; no
// picture from before the call follows it.
//
// The seeks go back and forth between two places early in the file, each
// one back from every picture shown before it (1080p: back from all of them
// or forward past all of them), so a picture from before a seek is told
// from the target and its followers by its index.

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/document/seek_fixture.h"

using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace {

struct TRunningSeekCase {
  TCounterFormat format;
  int width;
  int height;
  int seeks;
};

std::string CaseName(const TRunningSeekCase& c) {
  return CounterFormatName(c.format) + "_" + std::to_string(c.height) + "p";
}

class RunningSeekOrderTest : public seek_test::TSeekDocumentTest,
                             public ::testing::WithParamInterface<TRunningSeekCase> {
 protected:
  int Shown() { return TSeekDocumentTest::Shown(0); }
};

TEST_P(RunningSeekOrderTest, AfterTheCallTheTargetComesNextThenItsFollowersEachOnce) {
  const TRunningSeekCase c = GetParam();
  const TCounterFile file = CounterFile(c.format, c.width, c.height);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CaseName(c) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), 0));
  ASSERT_TRUE(RunUntil([&] { return Shown() == 0; })) << Shown();
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr));
  ASSERT_TRUE(RunUntil([&] { return Shown() >= 1; })) << Shown();
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(RunUntil(
      [&] { return doc.ChannelReader(0).GetPositionAndDuration(&progress) && progress.nDuration > 0; }));
  const double duration = static_cast<double>(progress.nDuration) / 1e7;
  const auto frameAt = [&](int percent) {
    return static_cast<int>(std::lround(duration * percent / 100.0 * kCounterFrameRate));
  };
  // Two places, sought in turn. A 1080p picture is sought again as soon as
  // the last seek's target and two frames after it were shown (back from
  // every picture before the seek, or forward past all of them): under the
  // sanitizers its session can end before the test's thread sees it at a
  // place further on.
  const int places[2] = {4, 16};
  const int near = frameAt(places[1]) + 3;

  seek_test::TShownPictures shown(doc, {0});
  int landedOn = -1;
  for (int i = 0; i < c.seeks; ++i) {
    SCOPED_TRACE("seek " + std::to_string(i + 1));
    const int place = places[i % 2];
    const int target = frameAt(place);
    if (c.height < 720) {
      // A small picture plays on past both places first: every seek goes
      // back.
      ASSERT_TRUE(RunUntil([&] { return Shown() >= near || !doc.m_Engine.IsRunning(); }))
          << "the channel shows " << Shown();
    }
    ASSERT_TRUE(doc.m_Engine.IsRunning()) << "the session ended at " << Shown();
    ASSERT_TRUE(doc.SeekChannel(0, place, 100));
    const std::size_t mark = shown.Count();
    // The target and two frames after it.
    ASSERT_TRUE(RunUntil([&] {
      const std::vector<int> after = shown.Of(0, mark);
      return !after.empty() && after.back() >= target + 2;
    })) << ::testing::PrintToString(shown.Of(0, mark));
    const std::vector<int> after = shown.Of(0, mark);
    EXPECT_EQ(after.front(), target) << "after the seek to " << target << ": "
                                     << ::testing::PrintToString(after);
    for (std::size_t k = 1; k < after.size(); ++k)
      EXPECT_GT(after[k], after[k - 1])
          << "after the seek to " << target << ": " << ::testing::PrintToString(after);
    if (::testing::Test::HasFailure()) break;
    landedOn = target;
  }
  EXPECT_GE(landedOn, 0);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

// Every container the media graph reads at 320 x 240, four seeks each, and
// 1080p H.264, where a seek meets a step
// converting its picture most often, six. (A seek cycle costs one to five
// seconds under the sanitizers: forty per container would take minutes.)
std::vector<TRunningSeekCase> Cases() {
  std::vector<TRunningSeekCase> cases;
  for (TCounterFormat f : AllCounterFormats())
    if (f != TCounterFormat::RAW_YUV) cases.push_back({f, 320, 240, 4});
  cases.push_back({TCounterFormat::MP4_H264, 1920, 1080, 6});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, RunningSeekOrderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
