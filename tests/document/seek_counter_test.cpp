// The controller's frame counter and a channel's picture after a seek, as
// the user sees them: every time the channel's pane paints, what it paints
// and what the counter reads then are written down. The first picture the
// seek lands on is painted with the counter naming it, running and paused,
// for a small H.264 file and an MPEG-4 AVI, and paused for a 1366 x 768
// H.264 file (large frames, slow to land); a paused seek lands without a
// Play. A seek made while the session ends lands once it has ended.

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "document/zarn_controller_view.h"
#include "shell/command_ids.h"
#include "tests/document/seek_fixture.h"

using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace {

constexpr int kChannel = 0;

// What a pane paints and what the channel's counter reads at that moment,
// for every paint of the pane.
class TPaintedWithCounter : public QObject {
 public:
  struct TPaint {
    int index;            // the picture painted
    std::string counter;  // the counter's text then
    int engine;           // the frame the engine had shown last then
  };
  TPaintedWithCounter(ZarnDoc::CZarnDoc& doc, ZarnView::CZarnView& pane) : m_Doc(doc), m_Pane(pane) {
    m_Pane.viewport()->installEventFilter(this);
  }
  ~TPaintedWithCounter() override { m_Pane.viewport()->removeEventFilter(this); }
  const std::vector<TPaint>& Paints() const { return m_Paints; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The paint that follows draws the picture the pane paints now.
    if (watched == m_Pane.viewport() && event->type() == QEvent::Paint)
      m_Paints.push_back({seek_test::IndexShown(m_Pane.PaintedPicture(m_nGeneration)),
                          m_Doc.ControllerView()->FrameReadout(kChannel)->text().toStdString(),
                          m_Doc.m_Engine.m_Channel[kChannel].nShownFrame.load()});
    return false;
  }

 private:
  ZarnDoc::CZarnDoc& m_Doc;
  ZarnView::CZarnView& m_Pane;
  std::vector<TPaint> m_Paints;
  std::uint64_t m_nGeneration = 0;
};

std::string Listed(const std::vector<TPaintedWithCounter::TPaint>& paints, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < paints.size(); ++i)
    text += std::to_string(paints[i].index) + "[" + paints[i].counter + "/" +
            std::to_string(paints[i].engine) + "] ";
  return text;
}

struct TCounterCase {
  const char* name;
  TCounterFormat format;
  int width;
  int height;
  int percent;
  bool paused;
};

class SeekCounterTest : public seek_test::TSeekDocumentTest,
                        public ::testing::WithParamInterface<TCounterCase> {
 protected:
  // Whether an index is the frame nearest `percent` of the duration the
  // session tells (or either of two equally near).
  bool Nearest(int index, int percent) const {
    return std::fabs(index - percent / 100.0 * m_dDuration * kCounterFrameRate) <= 0.5 + 1e-6;
  }
  // Whether an index is after the frames nearest `percent` of the duration.
  bool AfterTarget(int index, int percent) const {
    return index - percent / 100.0 * m_dDuration * kCounterFrameRate > 0.5 + 1e-6;
  }
  double m_dDuration = 0.0;
};

TEST_P(SeekCounterTest, TheLandedPictureIsPaintedWithTheCounterNamingIt) {
  const TCounterCase& c = GetParam();
  const TCounterFile file = CounterFile(c.format, c.width, c.height);
  ASSERT_FALSE(file.path.empty()) << "could not make the " << CounterFormatName(c.format) << " file";
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  ASSERT_EQ(doc.m_nPaneChannel[0], kChannel);
  TPaintedWithCounter painted(doc, w.Pane(0));

  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsRunning());
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) >= 1; })) << Shown(kChannel);
  DShowMgr::TMediaProgress progress;
  ASSERT_TRUE(RunUntil([&] {
    return doc.ChannelReader(kChannel).GetPositionAndDuration(&progress) && progress.nDuration > 0;
  }));
  m_dDuration = static_cast<double>(progress.nDuration) / 1e7;
  if (c.paused) {
    PlayOrPause();
    ASSERT_TRUE(doc.m_Engine.IsPaused());
    ASSERT_TRUE(RunUntil([&] { return doc.m_Engine.ReplayRequestsDone(); }));
  }

  const std::size_t from = painted.Paints().size();
  seek_test::TShownPictures shown(doc, {kChannel});
  const std::size_t swapsFrom = shown.Count();
  ASSERT_TRUE(doc.SeekChannel(kChannel, c.percent, 100));
  // The first paint from the frame the seek lands on (paused: without a
  // Play). Playing on a busy machine, the picture may be replaced by the
  // next before the pane paints it: the first paint of it or a later one.
  std::size_t landed = 0;
  const auto findLanded = [&] {
    for (std::size_t i = from; i < painted.Paints().size(); ++i)
      if (Nearest(painted.Paints()[i].index, c.percent) ||
          AfterTarget(painted.Paints()[i].index, c.percent)) {
        landed = i;
        return true;
      }
    return false;
  };
  ASSERT_TRUE(RunUntil(findLanded)) << "painted after the seek: " << Listed(painted.Paints(), from);
  const TPaintedWithCounter::TPaint first = painted.Paints()[landed];
  EXPECT_EQ(first.counter, std::to_string(first.index) + " ")
      << "painted after the seek: " << Listed(painted.Paints(), from);
  // The frame the seek went to was on show (at most one picture on its way
  // before it), whether or not the pane painted it.
  const std::vector<int> swapped = shown.Of(kChannel, swapsFrom, true);
  std::size_t before = 0;
  while (before < swapped.size() && !Nearest(swapped[before], c.percent)) ++before;
  EXPECT_LE(before, 1u) << "shown after the seek: " << ::testing::PrintToString(swapped);
  EXPECT_LT(before, swapped.size()) << "shown after the seek: " << ::testing::PrintToString(swapped);
  if (c.paused) {
    // Paused, it stays: the counter keeps naming it.
    EXPECT_TRUE(doc.m_Engine.IsPaused());
    EXPECT_EQ(doc.ControllerView()->FrameReadout(kChannel)->text().toStdString(),
              std::to_string(Shown(kChannel)) + " ");
    EXPECT_EQ(Shown(kChannel), first.index);
  }
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

INSTANTIATE_TEST_SUITE_P(
    FilesPlacesStates, SeekCounterTest,
    ::testing::Values(
        TCounterCase{"mp4_running_at_50", TCounterFormat::MP4_H264, 320, 240, 50, false},
        TCounterCase{"mp4_paused_at_50", TCounterFormat::MP4_H264, 320, 240, 50, true},
        TCounterCase{"mp4_1366x768_paused_at_50", TCounterFormat::MP4_H264, 1366, 768, 50, true},
        TCounterCase{"mp4_1366x768_paused_at_90", TCounterFormat::MP4_H264, 1366, 768, 90, true},
        TCounterCase{"avi_mpeg4_running_at_10", TCounterFormat::AVI_MPEG4, 320, 240, 10, false},
        TCounterCase{"avi_mpeg4_paused_at_90", TCounterFormat::AVI_MPEG4, 320, 240, 90, true}),
    [](const ::testing::TestParamInfo<TCounterCase>& info) { return std::string(info.param.name); });

// The engine swaps a new picture into the port before the panes are asked
// to paint it, and a pane may paint in between (a resize, an expose, a
// repaint of its own): it paints the picture of the last repaint asked
// for, which the counter names, not the one swapped in since; the next
// repaint brings the new picture and its number together.
class SeekPaintTest : public seek_test::TSeekDocumentTest {};

TEST_F(SeekPaintTest, APictureSwappedInIsPaintedOnlyWithTheRepaintThatNamesIt) {
  const TCounterFile file = CounterFile(TCounterFormat::MP4_H264);
  ASSERT_FALSE(file.path.empty());
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  ZarnView::CZarnView& pane = w.Pane(0);
  TPaintedWithCounter painted(doc, pane);
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) >= 8; })) << Shown(kChannel);
  PlayOrPause();
  ASSERT_TRUE(doc.m_Engine.IsPaused());
  ASSERT_TRUE(RunUntil([&] { return doc.m_Engine.ReplayRequestsDone(); }));
  const auto counterText = [&] { return doc.ControllerView()->FrameReadout(kChannel)->text().toStdString(); };
  // Settled: the pane paints the picture on show, and the counter names it.
  int before = -1;
  ASSERT_TRUE(RunUntil([&] {
    std::uint64_t generation = 0;
    before = seek_test::IndexShown(pane.PaintedPicture(generation));
    return before == Shown(kChannel) && counterText() == std::to_string(before) + " ";
  })) << counterText()
      << " / " << before;
  ASSERT_GT(before, 0);

  // A step back, carried out by the engine while this thread takes no
  // event: the picture is swapped in, its repaint waits.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_PREVIOUS, platform::qt::TCmdCode::Command, nullptr));
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!doc.m_Engine.ReplayRequestsDone() && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(doc.m_Engine.ReplayRequestsDone());
  const int stepped = Shown(kChannel);
  ASSERT_EQ(stepped, before - 1);
  const std::size_t from = painted.Paints().size();
  pane.viewport()->repaint();
  ASSERT_EQ(painted.Paints().size(), from + 1);
  EXPECT_EQ(painted.Paints()[from].index, before) << Listed(painted.Paints(), from);
  EXPECT_EQ(painted.Paints()[from].counter, std::to_string(before) + " ") << Listed(painted.Paints(), from);

  // The repaint asked for: the stepped picture, with the counter naming it.
  ASSERT_TRUE(RunUntil([&] {
    const auto& all = painted.Paints();
    return all.size() > from + 1 && all.back().index == stepped;
  })) << Listed(painted.Paints(), from);
  EXPECT_EQ(painted.Paints().back().counter, std::to_string(stepped) + " ") << Listed(painted.Paints(), from);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

// A seek made while the session ends (after Stop, before the session has
// ended; a session whose readings are over and that shows its last cached
// frames ends the same way): answered true, it lands once the session has
// ended, on the frame a seek with nothing playing shows, with the counter
// naming it.
class SeekAtSessionEndTest : public seek_test::TSeekDocumentTest {};

TEST_F(SeekAtSessionEndTest, ASeekWhileTheSessionEndsLandsWhenItHasEnded) {
  const TCounterFile file = CounterFile(TCounterFormat::AVI_MPEG4);
  ASSERT_FALSE(file.path.empty());
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) >= 3; })) << Shown(kChannel);
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, platform::qt::TCmdCode::Command, nullptr));
  ASSERT_TRUE(doc.m_Engine.IsRunning()) << "the session ended before the seek could be made while it ends";
  const int before = Shown(kChannel);
  ASSERT_TRUE(doc.SeekChannel(kChannel, 50, 100));
  const auto counterText = [&] { return doc.ControllerView()->FrameReadout(kChannel)->text().toStdString(); };
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning() && Shown(kChannel) > before + 10; }))
      << "running " << doc.m_Engine.IsRunning() << ", shows " << Shown(kChannel) << " (" << before
      << " before the seek)";
  const int landed = Shown(kChannel);
  EXPECT_TRUE(RunUntil([&] { return counterText() == std::to_string(landed) + " "; })) << counterText();
  // The frame a seek with nothing playing shows.
  ASSERT_TRUE(doc.SeekChannel(kChannel, 50, 100));
  EXPECT_EQ(Shown(kChannel), landed);
  EXPECT_TRUE(sink.Texts().empty()) << ::testing::PrintToString(sink.Texts());
}

}  // namespace
