// The controller's frame counter and a channel's picture after a seek, as
// the user sees them: every time the channel's pane paints, what it paints
// and what the counter reads then are written down. The first picture the
// seek lands on is painted with the counter naming it, running and paused,
// for a small H.264 file and an MPEG-4 AVI, and paused for a 1366 x 768
// H.264 file (large frames, slow to land); a paused seek lands without a
// Play. Playing, every paint draws the picture the counter names.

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
#include "tests/document/seek_fixture.h"

using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace {

constexpr int kChannel = 0;

// What a pane paints and what the channel's counter reads at that moment,
// for every paint of the pane. With `awaitNextPicture`, each paint of a
// playing session first waits (a little while at most) until the engine
// has shown another picture: the paint then comes after the engine has
// moved on from the picture of the update that asked for it, as on a busy
// machine.
class TPaintedWithCounter : public QObject {
 public:
  struct TPaint {
    int index;            // the picture painted
    std::string counter;  // the counter's text then
    int engine;           // the frame the engine had shown last then
  };
  TPaintedWithCounter(ZarnDoc::CZarnDoc& doc, ZarnView::CZarnView& pane, bool awaitNextPicture = false)
      : m_Doc(doc), m_Pane(pane), m_bAwaitNextPicture(awaitNextPicture) {
    m_Pane.viewport()->installEventFilter(this);
  }
  ~TPaintedWithCounter() override { m_Pane.viewport()->removeEventFilter(this); }
  const std::vector<TPaint>& Paints() const { return m_Paints; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_Pane.viewport() || event->type() != QEvent::Paint) return false;
    if (m_bAwaitNextPicture && m_Doc.m_Engine.IsRunning() && !m_Doc.m_Engine.IsPaused()) {
      VideoPort::CVideoPort& port = m_Doc.m_VideoPortHub.Port(kChannel);
      std::uint64_t before = 0, now = 0;
      port.FrontBitmap(before);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        port.FrontBitmap(now);
      } while (now == before && std::chrono::steady_clock::now() < giveUp);
    }
    // The paint that follows draws the channel's pane picture as it is now.
    std::uint64_t generation = 0;
    m_Paints.push_back({seek_test::IndexShown(m_Doc.PanePicture(kChannel, generation)),
                        m_Doc.ControllerView()->FrameReadout(kChannel)->text().toStdString(),
                        m_Doc.m_Engine.m_Channel[kChannel].nShownFrame.load()});
    return false;
  }

 private:
  ZarnDoc::CZarnDoc& m_Doc;
  ZarnView::CZarnView& m_Pane;
  bool m_bAwaitNextPicture;
  std::vector<TPaint> m_Paints;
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

class SeekPaintCounterTest : public seek_test::TSeekDocumentTest {};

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

// Playing, every paint of the pane draws the picture the counter names,
// also when the engine has shown the next picture between the update that
// asked for the paint and the paint (a busy machine).
TEST_F(SeekPaintCounterTest, EveryPaintWhilePlayingDrawsThePictureTheCounterNames) {
  const TCounterFile file = CounterFile(TCounterFormat::AVI_MPEG4, 320, 240);
  ASSERT_FALSE(file.path.empty());
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  TPaintedWithCounter painted(doc, w.Pane(0), true);
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == kCounterFrames - 1; }, 20000)) << Shown(kChannel);
  int differ = 0;
  std::string text;
  for (const auto& paint : painted.Paints())
    if (paint.counter != std::to_string(paint.index) + " ") {
      ++differ;
      text += std::to_string(paint.index) + "[" + paint.counter + "] ";
    }
  EXPECT_GT(painted.Paints().size(), 10u);
  EXPECT_EQ(differ, 0) << painted.Paints().size() << " paints, these with another counter: " << text;
}

// The window hears of a session's pictures and of its end after the engine
// has moved on: until it does, a paint draws the picture the counter names,
// from the session's start (the picture on show then) to its end.
TEST_F(SeekPaintCounterTest, UntilTheWindowHearsOfTheSessionsEndAPaintDrawsThePictureTheCounterNames) {
  const TCounterFile file = CounterFile(TCounterFormat::AVI_MPEG4, 320, 240);
  ASSERT_FALSE(file.path.empty());
  ASSERT_TRUE(doc.OpenSource(file.path.string(), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == 0; })) << Shown(kChannel);
  TPaintedWithCounter painted(doc, w.Pane(0));
  PlayOrPause();
  // The clip plays to its end while the window handles nothing.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (doc.m_Engine.IsRunning() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(doc.m_Engine.IsRunning());
  ASSERT_EQ(Shown(kChannel), kCounterFrames - 1);
  w.Pane(0).viewport()->repaint();
  ASSERT_FALSE(painted.Paints().empty());
  const TPaintedWithCounter::TPaint before = painted.Paints().back();
  EXPECT_EQ(before.counter, std::to_string(before.index) + " ");
  // Once it has heard, both name the last frame.
  ASSERT_TRUE(RunUntil([&] {
    return doc.ControllerView()->FrameReadout(kChannel)->text().toStdString() ==
           std::to_string(kCounterFrames - 1) + " ";
  }));
  w.Pane(0).viewport()->repaint();
  EXPECT_EQ(painted.Paints().back().index, kCounterFrames - 1);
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

}  // namespace
