// Full screen with a media document of raw YUV clips in the main window: the
// document's rows, column, controller and zoom follow the switches through
// its frame, leaving gives back only what differs, and the pointer is parked
// while the document plays.

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_settings.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/opts_full_screen.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using ChildFrameSplitter::CChildFrameSplitter;
namespace pq = platform::qt;

namespace {

// A main frame holding one media document frame whose four channels are opened on 400-frame YUV
// clips, with every pane shown and zoom at 200%, so each full-screen switch has something to
// change and give back.
class FullScreenDocument : public tovrin_test::TRecordedMessagesTest {
 protected:
  FullScreenDocument() {
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &app);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
    // The document frame is created without a parent and handed to the main frame; the QPointer
    // turns null if that frame gets deleted elsewhere.
    child = static_cast<CChildFrameSplitter*>(ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
    frame->AddChildFrame(child);
    QApplication::processEvents();
    ZarnDoc::CZarnDoc& doc = Doc();
    doc.ch_nDecoderVideoOutDelay = 0;
    doc.Settings().m_YuvOpen.nFormat = clip_test::kYuvFormat;
    doc.Settings().m_YuvOpen.nWidth = clip_test::kWidth;
    doc.Settings().m_YuvOpen.nHeight = clip_test::kHeight;
    // Each channel gets its own clip file, c0.yuv to c3.yuv, and a failed open reports the channel
    // index.
    for (int ch = 0; ch < 4; ++ch) {
      const auto path = dir / ("c" + std::to_string(ch) + ".yuv");
      clip_test::WriteClip(path, 400);
      EXPECT_TRUE(doc.OpenSource(path.string(), ch)) << ch;
    }
    // All panes shown.
    TPaneLayoutState layout;
    layout.operation = PANE_LAYOUT_SET;
    layout.controllerShown = layout.bottomRowShown = layout.rightColumnShown = 1;
    // The layout record is applied synchronously, so the check on the next line can confirm all
    // three panes before any test starts.
    pq::SendAppRecord(child.data(), pq::WM_APP_PANE_LAYOUT, 0, layout);
    EXPECT_TRUE(child->ControllerShown() && child->BottomRowShown() && child->RightColumnShown());
    // Zoom starts at 200% so the fit-view switch has a distinct value to move away from and return
    // to.
    EXPECT_TRUE(Doc().SetZoomMode(ZOOM_200));
  }
  // Playback is stopped and waited for before the document frame is deleted; the document frame
  // goes before the main frame, and then the main window is cleared.
  ~FullScreenDocument() override {
    ZarnDoc::CZarnDoc& doc = Doc();
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([&] { return !doc.m_Engine.IsRunning(); });
    }
    delete child.data();
    frame.reset();
    shell::SetMainWindow(nullptr);
  }
  ZarnDoc::CZarnDoc& Doc() { return *child->MediaDocument(); }
  // The switch block is first read with op 1, so writing it back with op 2 changes only the one
  // switch; the frame's handler must set answered to 1, or the assertion fails.
  void Set(int index, bool on) {
    OptsFullScreen::TFullScreenExchange block;
    block.op = 1;
    pq::SendAppRecord(frame.get(), pq::WM_APP_OPTS_FULLSCREEN, 0, block);
    block.switches[index] = on;
    block.op = 2;
    block.answered = 0;
    pq::SendAppRecord(frame.get(), pq::WM_APP_OPTS_FULLSCREEN, 0, block);
    ASSERT_EQ(block.answered, 1);
  }
  // Each call toggles full screen, so the tests call it in pairs to enter and leave.
  void F11() { frame->FullScreenCommand(); }

  shell::TShellState state;
  shell::TProgCfg cfg;
  pq::CCmdTarget app;
  std::unique_ptr<MainFrame::CMainFrame> frame;
  QPointer<CChildFrameSplitter> child;
};

}  // namespace

TEST_F(FullScreenDocument, RowsColumnControllerAndZoomFollowTheSwitchesAndComeBack) {
  struct TCase {
    const char* name;
    bool right, bottom, controller, fit;
  };
  // Each row's flags are hide switches; "right column" hides only that column and keeps zoom at
  // 200%.
  const TCase cases[] = {
      {"defaults: fit view only", false, false, false, true},
      {"right column", true, false, false, false},
      {"bottom row and controller", false, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(FullScreenIdle::SW_HIDE_RIGHT_COLUMN, c.right);
    Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, c.bottom);
    Set(FullScreenIdle::SW_HIDE_CONTROLLER, c.controller);
    Set(FullScreenIdle::SW_FIT_VIEW, c.fit);
    F11();
    ASSERT_TRUE(frame->isFullScreen());
    // A pane is shown exactly when its hide switch is off.
    EXPECT_EQ(child->RightColumnShown(), !c.right);
    EXPECT_EQ(child->BottomRowShown(), !c.bottom);
    EXPECT_EQ(child->ControllerShown(), !c.controller);
    EXPECT_EQ(Doc().m_nZoomMode, c.fit ? ZOOM_FIT_VIEW : ZOOM_200);
    F11();
    EXPECT_FALSE(frame->isFullScreen());
    // Leaving restores every pane and the 200% zoom, whatever the case hid or changed.
    EXPECT_TRUE(child->RightColumnShown());
    EXPECT_TRUE(child->BottomRowShown());
    EXPECT_TRUE(child->ControllerShown());
    EXPECT_EQ(Doc().m_nZoomMode, ZOOM_200);
  }
}

// The bottom row, shown again by hand in full screen, is left as it is on leaving; only the right
// column, still hidden, is given back.
TEST_F(FullScreenDocument, ARowShownAgainInFullScreenStaysShown) {
  Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, true);
  Set(FullScreenIdle::SW_HIDE_RIGHT_COLUMN, true);
  F11();
  ASSERT_FALSE(child->BottomRowShown());
  pq::SendAppMessage(child.data(), pq::WM_APP_PANE_COMMAND, PANE_CMD_TOGGLE_BOTTOM_ROW, 0);
  ASSERT_TRUE(child->BottomRowShown());
  F11();
  EXPECT_TRUE(child->BottomRowShown());
  EXPECT_TRUE(child->RightColumnShown());
}

TEST_F(FullScreenDocument, ThePointerIsParkedWhileTheDocumentPlaysAndComesBack) {
  Set(FullScreenIdle::SW_HIDE_CURSOR, true);
  const QPoint start(77, 55);
  QCursor::setPos(start);
  // Stopped: the pointer stays.
  F11();
  EXPECT_EQ(QCursor::pos(), start);
  F11();
  // Playback starts through the main window's router, as a menu command would.
  frame->Router()->Execute(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(Doc().m_Engine.IsRunning());
  ASSERT_TRUE(Doc().IsPlaying());
  F11();
  // Parked at the same x on the primary screen's last row: a 1920x1080 screen at the origin gives
  // (77, 1079).
  EXPECT_EQ(QCursor::pos(), QPoint(77, QGuiApplication::primaryScreen()->geometry().bottom()));
  F11();
  // Leaving full screen puts the pointer back where it started.
  EXPECT_EQ(QCursor::pos(), start);
}
