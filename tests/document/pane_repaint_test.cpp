// Which panes of a document window repaint: a picture-in-picture inset
// follows its channel and its switch, and a change of the panes' channels
// redraws only the panes whose channel changed; the image a pane paints
// from reuses its memory.

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/doc_settings.h"
#include "document/picture_image.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "document_fixture.h"
#include "media/dib.h"
#include "open_fixture.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
namespace pq = platform::qt;

namespace {

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  // The filter goes on at construction, so a counter sees only paints delivered after it exists;
  // this is why each test builds its counters after Settle().
  explicit TPaintCounter(QWidget* widget) : m_Widget(widget) { widget->installEventFilter(this); }
  ~TPaintCounter() override {
    // m_Widget is a QPointer, which reads null once the widget is destroyed, so the filter is
    // never removed from a widget that no longer exists.
    if (m_Widget) m_Widget->removeEventFilter(this);
  }
  TPaintCounter(const TPaintCounter&) = delete;
  TPaintCounter& operator=(const TPaintCounter&) = delete;
  int count = 0;

 protected:
  // Returning false passes every event on to the widget unchanged; the counter only watches and
  // never swallows a paint.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }

 private:
  QPointer<QWidget> m_Widget;
};

// Delivers every pending event, paints included.
void Settle() {
  // Handling one round of events can post more, for example an update() that schedules a repaint.
  // Five rounds of processing plus posted-event delivery let those follow-on events arrive before
  // a test reads its counters.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
  }
}

class PaneRepaintTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  PaneRepaintTest() {
    // All four panes on screen.
    TPaneLayoutState state;
    state.operation = PANE_LAYOUT_SET;
    state.controllerShown = 1;
    state.bottomRowShown = 1;
    state.rightColumnShown = 1;
    // The layout record is sent straight to the frame. Settling afterwards lets the new layout and
    // its paints finish, so counters made later start from a quiet window.
    pq::SendAppRecord(w.frame.data(), pq::WM_APP_PANE_LAYOUT, 0, state);
    Settle();
  }
  // Saves a test pattern `width` pixels wide and 6 high as a PNG under the test's folder and
  // returns its path; a failed save is recorded as a non-fatal failure.
  std::string Picture(const std::string& name, int width) {
    const std::string file = Path(name);
    EXPECT_TRUE(open_test::ToImage(open_test::Pattern(width, 6)).save(QString::fromStdString(file), "PNG"));
    return file;
  }
  bool OpenInto(int channel, const std::string& file) {
    TOpenSourceArgs args;
    args.path = file;
    args.channel = channel;
    // True when the document opened the file into the given channel.
    return doc.OpenSourceInChannel(args);
  }
  QWidget* Viewport(int pane) { return w.Pane(pane).viewport(); }

  doc_test::TDocumentWindow w;
  // This is bound in the member initialiser after w, which is declared first and so already
  // constructed.
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

TEST_F(PaneRepaintTest, AnInsetRepaintsWhenItsChannelGetsANewPicture) {
  ASSERT_FALSE(Viewport(0)->isHidden());
  // Preconditions for the cases: pane 0 shows channel 0 and, at the start, its inset follows
  // channel 2.
  ASSERT_EQ(doc.m_nPaneChannel[0], 0);
  ASSERT_EQ(doc.Settings().m_Pip[0].nInsetChannel, 2);
  struct TCase {
    const char* what;
    bool enabled;
    int inset;
    bool repaints;
  };
  const TCase cases[] = {
      {"inset of the opened channel", true, 2, true},
      {"inset switched off", false, 2, false},
      {"inset of another channel", true, 3, false},
  };
  // n numbers the files p0.png, p1.png and p2.png, so every case opens a different file.
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    doc.Settings().m_Pip[0].bEnabled = c.enabled;
    doc.Settings().m_Pip[0].nInsetChannel = c.inset;
    Settle();
    // The counter is made after the settings change has settled, so only paints caused by the open
    // are counted.
    TPaintCounter paints(Viewport(0));
    ASSERT_TRUE(OpenInto(2, Picture("p" + std::to_string(n++) + ".png", 9)));
    Settle();
    // Only whether any paint happened is compared; the count is printed to help diagnose a
    // failure.
    EXPECT_EQ(paints.count > 0, c.repaints) << paints.count << " paints";
  }
}

TEST_F(PaneRepaintTest, SwitchingAnInsetRepaintsItsPaneOnly) {
  // Each command toggles one pane's inset: the primary command belongs to pane 0 and the assistant
  // command to pane 1.
  for (UINT id : {shell::ID_VIEW_PIP_PRIMARY, shell::ID_VIEW_PIP_ASSISTANT}) {
    const int pane = id == shell::ID_VIEW_PIP_PRIMARY ? 0 : 1;
    SCOPED_TRACE(pane);
    for (int turn = 0; turn < 2; ++turn) {  // on, then off again
      Settle();
      TPaintCounter own(Viewport(pane));
      // With panes 0 and 1, 1 - pane is always the other pane.
      TPaintCounter other(Viewport(1 - pane));
      // The command goes to the document directly; the test expects it to report the command as
      // handled.
      ASSERT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Command, nullptr));
      Settle();
      EXPECT_GT(own.count, 0) << "turn " << turn;
      EXPECT_EQ(other.count, 0) << "turn " << turn;
    }
  }
}

TEST_F(PaneRepaintTest, NewPaneChannelsRedrawOnlyThePanesWhoseChannelChanged) {
  // Widths 5 to 8 make each channel's picture different from the others.
  for (int ch = 0; ch < 4; ++ch)
    ASSERT_TRUE(OpenInto(ch, Picture("c" + std::to_string(ch) + ".png", 5 + ch)));
  Settle();
  std::vector<std::unique_ptr<TPaintCounter>> paints;
  for (int pane = 0; pane < 4; ++pane) {
    ASSERT_FALSE(Viewport(pane)->isHidden()) << pane;
    paints.push_back(std::make_unique<TPaintCounter>(Viewport(pane)));
  }
  TPaneLayoutExchange write;
  write.operation = 2;
  // Panes 1 and 3 swap channels 1 and 3, so only those two panes should repaint.
  const std::int32_t channels[4] = {0, 3, 2, 1};  // panes 0 and 2 keep theirs
  std::copy(channels, channels + 4, write.paneChannel);
  // The message must answer 1 before its effects are checked.
  ASSERT_EQ(pq::SendAppMessage(w.frame.data(), pq::WM_APP_PANE_COMMAND, PANE_CMD_PANE_CHANNELS,
                               pq::RecordParam(&write)),
            1);
  Settle();
  EXPECT_EQ(paints[0]->count, 0);
  EXPECT_GT(paints[1]->count, 0);
  EXPECT_EQ(paints[2]->count, 0);
  EXPECT_GT(paints[3]->count, 0);
  EXPECT_EQ(doc.m_nPaneChannel[1], 3);
  EXPECT_EQ(doc.m_nPaneChannel[3], 1);
}

}  // namespace

// A pane converts each new picture of a playing channel into the memory of
// its last image (no new allocation per frame), while a copy still being
// painted, printed or on the clipboard keeps its pixels.
TEST(PaneImage, ANewPictureOfTheSameSizeTakesTheLastImagesMemory) {
  // Builds a 32-bit picture in which blue is the shade, green is 10·x and red is 20·y. For
  // example, pixel (2,3) of the first picture has blue 50, green 20 and red 60. Positions differ
  // within a picture, and the shade tells the pictures apart.
  const auto picture = [](int width, int height, std::uint8_t shade) {
    Dib::TDibPtr dib = Dib::CreateDibSectionEx(width, height, 32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* pixel = dib->RowFromTop(y) + 4 * x;
        pixel[0] = shade;                              // blue
        pixel[1] = static_cast<std::uint8_t>(10 * x);  // green
        pixel[2] = static_cast<std::uint8_t>(20 * y);  // red
      }
    return dib;
  };
  // qRgb takes red, green and blue, the reverse of the byte order written above. The size is
  // checked before any pixel is read.
  const auto shows = [](const QImage& image, int width, int height, std::uint8_t shade) {
    if (image.size() != QSize(width, height)) return false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (image.pixel(x, y) != qRgb(20 * y, 10 * x, shade)) return false;
    return true;
  };
  const Dib::TDibPtr first = picture(6, 4, 50), second = picture(6, 4, 90), larger = picture(8, 5, 130);

  QImage pane = ZarnView::PictureToImage(*first);
  ASSERT_TRUE(shows(pane, 6, 4, 50));
  // QImage copies share their pixel data. Because painting still references it, the next
  // conversion must not write into that memory.
  const QImage painting = pane;  // a paint still holds the last image
  pane = ZarnView::PictureToImage(*second, std::move(pane));
  EXPECT_TRUE(shows(pane, 6, 4, 90));
  EXPECT_TRUE(shows(painting, 6, 4, 50));
  // Different addresses show that the conversion left the shared memory to painting and wrote
  // elsewhere.
  EXPECT_NE(pane.constBits(), painting.constBits());

  // Here pane holds its memory alone (painting still refers to the older pixels), so the next
  // conversion of the same 6 x 4 size may write into it.
  const uchar* memory = pane.constBits();  // nothing else holds this one
  pane = ZarnView::PictureToImage(*first, std::move(pane));
  EXPECT_TRUE(shows(pane, 6, 4, 50));
  EXPECT_EQ(pane.constBits(), memory);

  // An 8 x 5 picture cannot fit in the 6 x 4 memory, so only the contents and the size are
  // checked.
  pane = ZarnView::PictureToImage(*larger, std::move(pane));  // a new size: new memory
  EXPECT_TRUE(shows(pane, 8, 5, 130));
}
