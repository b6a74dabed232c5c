// Full screen on the offscreen main window: what entering hides and leaving
// brings back, the floating bar, the document's panes, zoom and pointer
// through its frame's messages, the workspace stored on close, the "Full
// screen" dialog and its exchange with the frame, and Ctrl+F11's flow.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/opts_full_screen.h"
#include "shell/pane_records.h"
#include "tests/support/test_support.h"

using namespace shell;
using FullScreenIdle::TSwitches;
using MainFrame::CMainFrame;
using OptsFullScreen::COptsFullScreen;
using OptsFullScreen::TFullScreenExchange;
namespace pq = platform::qt;

namespace {

// A document whose frame answers the pane layout, pane commands (toggles and
// the streaming query) and zoom messages as the media document's does.
class TPaneDocument : public QLabel, public IChildFrame, public IMediaDocument {
 public:
  // Registers three handlers on the label's message map. Each one reads the record the sender
  // passed through LPARAM and reports its reply twice: through the record's answered byte and
  // through the return value. The pane flags start at 1 (shown), so a hide switch that takes
  // effect leaves a flag at 0.
  TPaneDocument() {
    setWindowTitle("clip");
    m_messages = new pq::TMessageMap(this);
    m_messages->On(pq::WM_APP_PANE_LAYOUT, [this](pq::WPARAM, pq::LPARAM l) -> pq::LRESULT {
      auto* s = pq::RecordOf<ZarnTypes::TPaneLayoutState>(l);
      // Only the GET operation gets a reply. With answers false the record is left as it was sent
      // and 0 is returned, which is how a test models a document that does not take part.
      if (!answers || s->operation != ZarnTypes::PANE_LAYOUT_GET) return 0;
      s->controllerShown = controller;
      s->bottomRowShown = bottomRow;
      s->rightColumnShown = rightColumn;
      s->answered = 1;
      return 1;
    });
    m_messages->On(pq::WM_APP_PANE_COMMAND, [this](pq::WPARAM w, pq::LPARAM l) -> pq::LRESULT {
      // Every pane command is logged before the switch runs, including the streaming query and
      // unknown ids, so a test can count how many times a particular toggle was sent.
      commands.push_back(static_cast<int>(w));
      switch (static_cast<int>(w)) {
        // Each toggle flips its flag with XOR, so the same toggle sent twice restores the flag,
        // e.g. rightColumn 1 -> 0 -> 1; restoring on leave therefore means sending the same toggle
        // again.
        case ZarnTypes::PANE_CMD_TOGGLE_RIGHT_COLUMN: rightColumn ^= 1; return 1;
        case ZarnTypes::PANE_CMD_TOGGLE_BOTTOM_ROW: bottomRow ^= 1; return 1;
        case ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER: controller ^= 1; return 1;
        case ZarnTypes::PANE_CMD_QUERY_STREAMING: {
          auto* q = pq::RecordOf<ZarnTypes::TStreamingQuery>(l);
          // The query has already been logged at this point, so an unanswered query still shows up
          // in commands.
          if (!answersStreaming) return 0;
          q->streaming = streaming;
          q->answered = 1;
          return 1;
        }
        // Unknown commands count as handled and change no flag.
        default: return 1;
      }
    });
    m_messages->On(pq::WM_APP_ZOOM_SETTINGS, [this](pq::WPARAM, pq::LPARAM l) -> pq::LRESULT {
      auto* z = pq::RecordOf<ZarnTypes::TZoomExchange>(l);
      if (!answers) return 0;
      // Operation 1 reports the current mode with one shared factor of 1.5 in every slot.
      // Operation 2 stores the mode only when setMode is set and counts each store, so a test can
      // see whether a write happened at all. Any other operation is still marked answered.
      if (z->operation == 1) {
        z->zoomMode = zoomMode;
        z->sameFactor = 1;
        for (float& f : z->factor) f = 1.5f;
      } else if (z->operation == 2 && z->setMode) {
        zoomMode = z->zoomMode;
        ++zoomWrites;
      }
      z->answered = 1;
      return 1;
    });
  }
  QWidget* Widget() override { return this; }
  IMediaDocument* Document() override { return this; }
  pq::ICommandTarget* FrameTarget() override { return &target; }
  std::vector<pq::ICommandTarget*> ViewTargets() override { return {}; }
  int Number() const override { return 1; }
  std::string Title() const override { return "clip"; }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return true; }
  void StartPlaying() override {}
  // Playing follows the streaming byte directly, so the value the pointer test sets also decides
  // IsPlaying.
  bool IsPlaying() const override { return streaming != 0; }
  bool OnCmdMsg(UINT, pq::TCmdCode, pq::TCmdUI*) override { return false; }

  pq::CCmdTarget target;
  pq::TMessageMap* m_messages;
  // answers controls the layout and zoom replies; answersStreaming controls only the streaming
  // query, so each can be silenced on its own.
  bool answers = true;
  bool answersStreaming = true;
  std::uint8_t streaming = 0;
  std::uint8_t controller = 1, bottomRow = 1, rightColumn = 1;
  std::int32_t zoomMode = ZarnTypes::ZOOM_100;
  int zoomWrites = 0;
  std::vector<int> commands;
};

// Builds a shown main frame whose profile is an ini file in a temporary directory, optionally adds
// one media document, and records the normal geometry that leaving full screen must restore.
struct TFullScreenFrame {
  explicit TFullScreenFrame(bool withDocument = true) {
    // The members this uses (dir, profile, state, cfg, app) are declared before frame, so they are
    // fully constructed by the time the constructor body runs.
    frame = std::make_unique<CMainFrame>(state, cfg, &app);
    frame->SetProfile(&profile);
    EXPECT_TRUE(frame->LoadFrame());
    frame->setGeometry(40, 60, 700, 500);
    frame->show();
    QApplication::processEvents();
    if (withDocument) {
      doc = new TPaneDocument;
      frame->AddChildFrame(doc);
      // The view-created message with LPARAM 1 tells the frame that a media view exists; the
      // command-enabling test shows the full-screen command depends on it.
      pq::SendAppMessage(frame.get(), pq::WM_APP_VIEW_CREATED, 0, 1);
    }
    QApplication::processEvents();
    // Taken after the second processEvents so the geometry includes any layout change from adding
    // the document.
    normal = frame->geometry();
  }
  ~TFullScreenFrame() {
    // The frame is destroyed before the global main-window pointer is cleared, so the next test
    // starts with no frame and no main window.
    frame.reset();
    shell::SetMainWindow(nullptr);
  }
  // Goes through the command router, the same path the menu item and shortcut use; returns whether
  // the router ran the id.
  bool F11() { return frame->Router()->Execute(ID_VIEW_FULL_SCREEN); }
  TSwitches Read() {
    TFullScreenExchange block;
    // Operation 1 reads the twelve switches; the frame must both return 1 and mark the block
    // answered.
    block.op = 1;
    EXPECT_EQ(pq::SendAppRecord(frame.get(), pq::WM_APP_OPTS_FULLSCREEN, 0, block), 1);
    EXPECT_EQ(block.answered, 1);
    TSwitches s{};
    std::copy(std::begin(block.switches), std::end(block.switches), s.begin());
    return s;
  }
  void Write(const TSwitches& s) {
    TFullScreenExchange block;
    // Operation 2 writes the switches. The ASSERT at the end only leaves this void helper, not the
    // calling test.
    block.op = 2;
    std::copy(s.begin(), s.end(), std::begin(block.switches));
    EXPECT_EQ(pq::SendAppRecord(frame.get(), pq::WM_APP_OPTS_FULLSCREEN, 0, block), 1);
    ASSERT_EQ(block.answered, 1);
  }
  // Read-modify-write, so only the one switch changes, e.g. Set(SW_HIDE_BAR, false) writes the
  // other eleven back as they were read.
  void Set(int index, bool on) {
    TSwitches s = Read();
    s[static_cast<std::size_t>(index)] = on;
    Write(s);
  }
  // Only direct children of the frame are collected; widgets nested deeper are not counted as
  // bars.
  std::vector<QWidget*> Bars() const {
    std::vector<QWidget*> out;
    for (QToolBar* tb : frame->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
      out.push_back(tb);
    for (QDockWidget* d : frame->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
      out.push_back(d);
    return out;
  }
  // Visibility of each toolbar and dock in Bars order, then the status bar, then the menu widget.
  // Comparing the whole vector checks that each widget returned to its own previous state, not
  // just that the same number are visible.
  std::vector<bool> Shown() const {
    std::vector<bool> out;
    for (QWidget* w : Bars()) out.push_back(w->isVisible());
    out.push_back(frame->statusBar()->isVisible());
    out.push_back(frame->menuWidget()->isVisible());
    return out;
  }

  tovrin_test::TTempDir dir;
  pq::CRegistryAccess profile{QString::fromStdString((dir / "settings.ini").string())};
  TShellState state;
  TProgCfg cfg;
  pq::CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
  TPaneDocument* doc = nullptr;
  QRect normal;
};

// Full screen is expected to cover the primary screen; the pointer test also uses this rectangle's
// bottom edge.
QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// A key press and release as the window system delivers them.
void KeyClick(QWidget* w, Qt::Key key) {
  // Both events go to the QWindow rather than the widget, so they follow the route real input
  // takes, including shortcut matching.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w->windowHandle(), &press);
  QApplication::sendEvent(w->windowHandle(), &release);
}

void MouseMove(QWidget* w, QPoint local) {
  // The global position is derived from the local one, so the frame sees a consistent point
  // whichever of the two it reads.
  QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w->windowHandle(), &move);
}

// Runs the event loop until the condition holds, at most `ms`.
template <class F>
bool WaitFor(F condition, int ms) {
  // The condition is checked before the deadline, so a condition that already holds returns true
  // at once without processing any events.
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    // Each pass processes up to 20 ms of events, which lets timers such as the idle tick and
    // posted notices fire while waiting.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

// Entering hides every tracked bar, the status bar and the menu, and the window fills the screen;
// both Escape and F11 leave and restore the exact previous visibility.
TEST(FullScreen, F11EntersWithEverythingHiddenAndEscapeBringsItAllBack) {
  TFullScreenFrame f;
  const std::vector<bool> before = f.Shown();
  // At least four tracked widgets must be visible to begin with; otherwise the all-hidden check
  // after entering would prove little.
  ASSERT_TRUE(std::count(before.begin(), before.end(), true) >= 4);
  ASSERT_TRUE(f.F11());
  EXPECT_TRUE(f.frame->IsFullScreenMode());
  EXPECT_TRUE(f.frame->isFullScreen());
  // The geometry can change only after the window system applies full screen, so the check waits;
  // the width is printed to diagnose a timeout.
  EXPECT_TRUE(WaitFor([&] { return f.frame->geometry() == ScreenRect(); }, 5000))
      << f.frame->geometry().width();
  for (bool shown : f.Shown()) EXPECT_FALSE(shown);
  EXPECT_EQ(f.frame->FullScreenBar(), nullptr);  // switch 5 on: no floating bar
  KeyClick(f.frame.get(), Qt::Key_Escape);
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  EXPECT_FALSE(f.frame->isFullScreen());
  EXPECT_TRUE(WaitFor([&] { return f.frame->geometry() == f.normal; }, 5000)) << f.frame->geometry().width();
  EXPECT_EQ(f.Shown(), before);
  // Outside full screen Escape goes on and changes nothing.
  KeyClick(f.frame.get(), Qt::Key_Escape);
  EXPECT_FALSE(f.frame->isFullScreen());
  // F11 leaves too, with the menu that carries its shortcut hidden.
  ASSERT_TRUE(f.F11());
  // The menu is hidden here, yet the F11 key at the next step still leaves full screen, so the
  // shortcut must not depend on the menu being visible.
  ASSERT_FALSE(f.frame->menuWidget()->isVisible());
  KeyClick(f.frame.get(), Qt::Key_F11);
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  EXPECT_EQ(f.Shown(), before);
}

TEST(FullScreen, TheMenuStaysWhenTheDialogTurnsHideMenuOff) {
  TFullScreenFrame f;
  // The dialog's Run writes the hide-menu switch through the frame's exchange and reports a
  // change, as an accepted dialog would.
  f.frame->SetFullScreenOptionsFactory([&f](CMainFrame*) {
    struct TDialog : CMainFrame::IFullScreenOptionsDialog {
      TFullScreenFrame* f;
      bool Run() override {
        f->Set(FullScreenIdle::SW_HIDE_MENU, false);
        return true;
      }
      bool Changed() const override { return true; }
    };
    auto d = std::make_unique<TDialog>();
    d->f = &f;
    return d;
  });
  // The options command must update FullScreenShowsMenu before any entry, so the next F11 keeps
  // the menu while the status bar is still hidden.
  ASSERT_TRUE(f.frame->Router()->Execute(ID_VIEW_FULL_SCREEN_OPTIONS));
  EXPECT_TRUE(f.frame->FullScreenShowsMenu());
  ASSERT_TRUE(f.F11());
  EXPECT_TRUE(f.frame->menuWidget()->isVisible());
  EXPECT_FALSE(f.frame->statusBar()->isVisible());
  f.F11();
  EXPECT_TRUE(f.frame->menuWidget()->isVisible());
}

TEST(FullScreen, HideMdiTabsCoversTheTabsAndLeavingGivesThemBack) {
  // Both values of the switch are tried, each on a fresh frame.
  for (const bool cover : {true, false}) {
    SCOPED_TRACE(cover);
    TFullScreenFrame f;
    f.Set(FullScreenIdle::SW_HIDE_MDI_TABS, cover);
    std::vector<QTabBar*> bars;
    // With the fixture's one document there is at least one tab group, which the assert below
    // requires before indexing.
    for (QTabWidget* g : f.frame->MdiClient()->Groups()) bars.push_back(g->tabBar());
    ASSERT_FALSE(bars.empty());
    ASSERT_TRUE(bars[0]->isVisible());
    f.F11();
    // The tab bar is hidden only when the switch is on.
    EXPECT_EQ(bars[0]->isVisible(), !cover);
    f.F11();
    EXPECT_TRUE(bars[0]->isVisible());
  }
}

// Turning switch 5 off makes a floating bar at the screen's top-left plus (100, 100), with one
// visible button that leaves full screen.
TEST(FullScreen, TheFloatingBarEndsFullScreenAndGoesWithIt) {
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_HIDE_BAR, false);
  f.F11();
  // A QPointer becomes null once the bar is deleted, which is how the later check confirms
  // deletion.
  QPointer<QWidget> bar = f.frame->FullScreenBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->windowTitle(), "Full Screen");
  EXPECT_EQ(bar->pos(), ScreenRect().topLeft() + QPoint(100, 100));
  QList<QToolButton*> buttons;
  for (QToolButton* b : bar->findChildren<QToolButton*>())
    if (b->isVisible()) buttons << b;
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "Close Full Screen");
  // Not among the toolbars the frame lists, and the user cannot close it.
  for (QAction* a : std::unique_ptr<QMenu>(f.frame->createPopupMenu())->actions())
    EXPECT_NE(a->text(), "Full Screen");
  // A close request is refused: the bar stays visible.
  bar->close();
  EXPECT_TRUE(bar->isVisible());
  // The button leaves full screen and hides the bar, but the deletion is deferred; the pointer
  // clears only after the DeferredDelete events are sent.
  buttons[0]->click();
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  EXPECT_FALSE(bar->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(bar);
  // Escape with the bar in front leaves full screen too.
  f.F11();
  bar = f.frame->FullScreenBar();
  ASSERT_TRUE(bar);
  // Escape sent to the bar's own window still leaves full screen.
  KeyClick(bar, Qt::Key_Escape);
  EXPECT_FALSE(f.frame->IsFullScreenMode());
}

// With a bar factory that returns null, the entry is undone: no full screen, painting enabled
// again, bars as before, and the bottom-row toggle sent back to the document.
TEST(FullScreen, ABarThatCannotBeMadeUndoesTheEntry) {
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_HIDE_BAR, false);
  f.Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, true);
  f.frame->SetFullScreenBarFactory([](CMainFrame*) -> QWidget* { return nullptr; });
  const std::vector<bool> before = f.Shown();
  f.F11();
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  EXPECT_FALSE(f.frame->isFullScreen());
  EXPECT_TRUE(f.frame->updatesEnabled());
  EXPECT_EQ(f.Shown(), before);
  EXPECT_EQ(f.doc->bottomRow, 1);  // the document's layout back too
}

TEST(FullScreen, PanesAndZoomGoThroughTheDocumentAndOnlyWhatDiffersIsRestored) {
  struct TCase {
    const char* name;
    bool right, bottom, controller, fit;
  };
  // Each case sets four switches. Entering must hide exactly the panes whose switch is on and
  // switch to fit view only when asked; leaving must restore all of it.
  const TCase cases[] = {
      {"nothing", false, false, false, false},   {"right column and fit view", true, false, false, true},
      {"bottom row", false, true, false, false}, {"controller and fit view", false, false, true, true},
      {"all", true, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFullScreenFrame f;
    f.Set(FullScreenIdle::SW_HIDE_RIGHT_COLUMN, c.right);
    f.Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, c.bottom);
    f.Set(FullScreenIdle::SW_HIDE_CONTROLLER, c.controller);
    f.Set(FullScreenIdle::SW_FIT_VIEW, c.fit);
    f.F11();
    // Flags start at 1, so a hide switch that is on gives 0 and one that is off leaves 1; e.g. the
    // "bottom row" case gives right 1, bottom 0, controller 1.
    EXPECT_EQ(f.doc->rightColumn, !c.right);
    EXPECT_EQ(f.doc->bottomRow, !c.bottom);
    EXPECT_EQ(f.doc->controller, !c.controller);
    EXPECT_EQ(f.doc->zoomMode, c.fit ? ZarnTypes::ZOOM_FIT_VIEW : ZarnTypes::ZOOM_100);
    f.F11();
    EXPECT_EQ(f.doc->rightColumn, 1);
    EXPECT_EQ(f.doc->bottomRow, 1);
    EXPECT_EQ(f.doc->controller, 1);
    EXPECT_EQ(f.doc->zoomMode, ZarnTypes::ZOOM_100);
  }
  // A row shown again in full screen stays shown; the zoom already at fit
  // view is no change.
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, true);
  // The zoom is already fit view, so entering must not write the zoom: zoomWrites stays 0.
  f.doc->zoomMode = ZarnTypes::ZOOM_FIT_VIEW;
  f.F11();
  EXPECT_EQ(f.doc->zoomWrites, 0);
  // The row is shown again while in full screen; on leaving, the frame must not toggle it back to
  // hidden, and the cleared log must show no bottom-row toggle.
  f.doc->bottomRow = 1;
  f.doc->commands.clear();
  f.F11();
  EXPECT_EQ(f.doc->bottomRow, 1);
  EXPECT_TRUE(
      std::count(f.doc->commands.begin(), f.doc->commands.end(), ZarnTypes::PANE_CMD_TOGGLE_BOTTOM_ROW) == 0);
  // A document that does not answer is left alone.
  TFullScreenFrame silent;
  // With no reply to the layout GET, the frame sends no toggle and the row stays shown.
  silent.doc->answers = false;
  silent.Set(FullScreenIdle::SW_HIDE_BOTTOM_ROW, true);
  silent.F11();
  EXPECT_EQ(silent.doc->bottomRow, 1);
}

TEST(FullScreen, ThePointerIsParkedOnlyWhileTheDocumentStreamsAndComesBack) {
  struct TCase {
    const char* name;
    bool hideCursor, answers;
    std::uint8_t streaming;
    bool parked;
  };
  // The pointer is parked only when the switch is on, the document answers the query, and the
  // streaming byte is non-zero; leaving puts it back where it was.
  const TCase cases[] = {
      {"streaming", true, true, 1, true},
      {"not streaming", true, true, 0, false},
      {"no answer", true, false, 1, false},
      {"switch off", false, true, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFullScreenFrame f;
    f.Set(FullScreenIdle::SW_HIDE_CURSOR, c.hideCursor);
    f.doc->answersStreaming = c.answers;
    f.doc->streaming = c.streaming;
    const QPoint start(123, 45);
    QCursor::setPos(start);
    ASSERT_EQ(QCursor::pos(), start);
    f.F11();
    // E.g. in the streaming case (123, 45) moves to (123, bottom of the screen); in every other
    // case it stays at (123, 45).
    EXPECT_EQ(QCursor::pos(), c.parked ? QPoint(123, ScreenRect().bottom()) : start);
    f.F11();
    EXPECT_EQ(QCursor::pos(), start);
  }
}

TEST(FullScreen, ClosingInFullScreenLeavesItFirstAndStoresTheNormalWorkspace) {
  TFullScreenFrame f;
  f.F11();
  ASSERT_TRUE(f.frame->isFullScreen());
  // A workspace write while full screen lasts goes to its own group.
  f.frame->SaveWorkspace();
  // A workspace saved during full screen goes under its own key. Closing then leaves full screen
  // first and stores the normal placement under the normal Workspace key.
  EXPECT_TRUE(f.profile.ValueExists(CMainFrame::FullScreenWorkspaceKey(), "WindowPlacement"));
  EXPECT_TRUE(f.frame->close());
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  // The stored placement brings back the normal window, bars included.
  std::vector<std::uint8_t> geometry;
  ASSERT_TRUE(f.profile.ReadBinaryValue("Software\\Halvane\\Tovrin\\Workspace", "WindowPlacement", geometry));
  TShellState state;
  TProgCfg cfg;
  pq::CCmdTarget app;
  // A second frame on the same profile, with its own state, config and app target, restores that
  // placement.
  CMainFrame again(state, cfg, &app);
  again.SetProfile(&f.profile);
  ASSERT_TRUE(again.LoadFrame());
  ASSERT_TRUE(again.RestoreWorkspace());
  again.show();
  QApplication::processEvents();
  EXPECT_FALSE(again.isFullScreen());
  EXPECT_EQ(again.geometry().size(), f.normal.size());
  EXPECT_TRUE(again.ToolBar(ID_VIEW_TOOLBAR_STANDARD)->isVisible());
  // Cleared here as the fixture's destructor does for its own frame, because this frame is not
  // owned by a fixture.
  shell::SetMainWindow(nullptr);
}

// Full screen entered while the automatic mode is on but not armed: the
// close's F11 only arms the mode, so the close leaves full screen by itself.
TEST(FullScreen, ClosingAnAutomaticModeNotYetArmedStillLeavesFullScreen) {
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_AUTOMATIC, true);
  // ToggleFullScreen is called directly rather than through the F11 command, so it enters without
  // arming the idle timer, as the assert below checks.
  f.frame->ToggleFullScreen();
  ASSERT_TRUE(f.frame->IsFullScreenMode());
  ASSERT_FALSE(f.frame->FullScreenIdleState().TimerRunning());
  EXPECT_TRUE(f.frame->close());
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  EXPECT_FALSE(f.frame->isFullScreen());
  // The normal key must hold the placement, showing the close left full screen before storing.
  EXPECT_TRUE(f.profile.ValueExists("Software\\Halvane\\Tovrin\\Workspace", "WindowPlacement"))
      << "the normal workspace is the one stored";
}

TEST(FullScreen, TheCommandIsEnabledOnceAMediaViewExistsAndNeverChecked) {
  // Built without a document, so no view-created message has been sent yet.
  TFullScreenFrame f(false);
  EXPECT_FALSE(f.frame->Router()->Update(ID_VIEW_FULL_SCREEN).Enabled());
  EXPECT_TRUE(f.frame->Router()->Update(ID_VIEW_FULL_SCREEN_OPTIONS).Enabled());
  pq::SendAppMessage(f.frame.get(), pq::WM_APP_VIEW_CREATED, 0, 1);
  EXPECT_TRUE(f.frame->Router()->Update(ID_VIEW_FULL_SCREEN).Enabled());
  f.F11();
  // The command stays unchecked even while full screen is on.
  EXPECT_EQ(f.frame->Router()->Update(ID_VIEW_FULL_SCREEN).Check(), 0);
  // Leaves again so the fixture is torn down outside full screen.
  f.F11();
}

TEST(FullScreen, TheExchangeReadsAndWritesTheTwelveSwitches) {
  TFullScreenFrame f(false);
  // Switches 2, 10 and 11 start at 0 with the others' initial values.
  EXPECT_EQ(f.Read(), (TSwitches{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}));
  // This pattern differs from the defaults in most positions, so reading it back shows each byte
  // was stored.
  const TSwitches written{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1};
  f.Write(written);
  EXPECT_EQ(f.Read(), written);
  // Operations other than 1 and 2 still return 1, but the block stays unanswered and the stored
  // switches are unchanged.
  for (const std::int32_t op : {0, 3, 4, -1}) {
    SCOPED_TRACE(op);
    TFullScreenExchange block;
    block.op = op;
    EXPECT_EQ(pq::SendAppRecord(f.frame.get(), pq::WM_APP_OPTS_FULLSCREEN, 0, block), 1);
    EXPECT_EQ(block.answered, 0);
    EXPECT_EQ(f.Read(), written);
  }
}

namespace {

// A stand-in for the dialog: it writes its switches and ends as told.
struct TStandInDialog : CMainFrame::IFullScreenOptionsDialog {
  TFullScreenFrame* f = nullptr;
  bool ok = true;
  bool changed = false;
  TSwitches switches{};
  // Writes the switches through the frame only when ok is set; on cancel nothing is sent and Run
  // returns false.
  bool Run() override {
    if (ok) f->Write(switches);
    return ok;
  }
  bool Changed() const override { return changed; }
};

}  // namespace

TEST(FullScreenOptionsCommand, TheFourCasesByStateEnableAndTheChangedByte) {
  struct TCase {
    const char* name;
    bool startFull;
    std::uint8_t enable, hideMenu;
    bool changed;
    bool full;
    bool menuShownInFull;
  };
  // Switch 0 is enable and switch 3 is hide menu. When already in full screen with enable on, only
  // a reported change re-enters and applies the new menu switch; without a change the menu stays
  // hidden from the first entry.
  const TCase cases[] = {
      {"out, enable: enters", false, 1, 1, false, true, false},
      {"out, disable: stays out", false, 0, 1, true, false, false},
      {"in, disable: leaves", true, 0, 1, false, false, false},
      {"in, enable, changed: enters again with the menu", true, 1, 0, true, true, true},
      {"in, enable, unchanged: stays as it is", true, 1, 0, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFullScreenFrame f;
    if (c.startFull) f.F11();
    TSwitches seen{};
    f.frame->SetFullScreenOptionsFactory([&](CMainFrame*) {
      auto d = std::make_unique<TStandInDialog>();
      d->f = &f;
      // The current switches are read when the dialog is created, so only switches 0 and 3 differ
      // from what the frame holds.
      seen = f.Read();
      d->switches = seen;
      d->switches[0] = c.enable;
      d->switches[3] = c.hideMenu;
      d->changed = c.changed;
      return d;
    });
    f.frame->OnFullScreenOptions();
    EXPECT_EQ(f.frame->IsFullScreenMode(), c.full);
    EXPECT_EQ(f.frame->isFullScreen(), c.full);
    // FullScreenShowsMenu follows switch 3 in every case, including those that end outside full
    // screen.
    EXPECT_EQ(f.frame->FullScreenShowsMenu(), c.hideMenu == 0);
    if (c.full) {
      EXPECT_EQ(f.frame->menuWidget()->isVisible(), c.menuShownInFull);
    }
    // Leaves full screen before the fixture is destroyed.
    if (f.frame->IsFullScreenMode()) f.F11();
  }
}

TEST(FullScreenOptionsCommand, CancelWhileArmedLeavesAndReArmsFromNine) {
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_AUTOMATIC, true);
  // With the automatic switch on, F11 arms the idle timer; the direct toggle then enters full
  // screen as a timer tick does.
  f.F11();
  ASSERT_TRUE(f.frame->FullScreenIdleState().TimerRunning());
  f.frame->ToggleFullScreen();  // as the tick would
  bool ran = false;
  f.frame->SetFullScreenOptionsFactory([&](CMainFrame*) {
    auto d = std::make_unique<TStandInDialog>();
    d->f = &f;
    d->ok = false;
    ran = true;
    // Inside the factory the stored enable switch is still 1.
    EXPECT_EQ(f.Read()[0], 1);  // the mode is on
    return d;
  });
  f.frame->OnFullScreenOptions();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(f.frame->IsFullScreenMode());
  // After a cancel while armed, the frame leaves full screen, keeps the timer running and resets
  // the idle count to kArmedCount.
  EXPECT_TRUE(f.frame->FullScreenIdleState().TimerRunning());
  EXPECT_EQ(f.frame->FullScreenIdleState().IdleCount(), FullScreenIdle::kArmedCount);
}

TEST(FullScreenInput, EscapeLeavesAndInputInFullScreenEndsTheAutomaticOne) {
  TFullScreenFrame f;
  f.Set(FullScreenIdle::SW_AUTOMATIC, true);
  f.F11();
  // Entered through the direct toggle, as an idle tick does, with the timer already running from
  // the F11 before.
  f.frame->ToggleFullScreen();
  ASSERT_TRUE(f.frame->IsFullScreenMode());
  // A move to a new place: the notice is posted, seen once delivered.
  MouseMove(f.frame.get(), QPoint(300, 200));
  ASSERT_TRUE(WaitFor([&] { return f.frame->FullScreenIdleState().ActivitySeen(); }, 5000));
  // Ticks come every 700 ms: the next one leaves.
  ASSERT_TRUE(WaitFor([&] { return !f.frame->IsFullScreenMode(); }, 10000));
  // After input ends full screen, the count restarts from 0 and the timer keeps running.
  EXPECT_EQ(f.frame->FullScreenIdleState().IdleCount(), 0);
  EXPECT_TRUE(f.frame->FullScreenIdleState().TimerRunning());
}

TEST(FullScreenDialog, FillsFromTheFrameAndFollowsTheEnablingRule) {
  TFullScreenFrame f(false);
  f.Set(FullScreenIdle::SW_AUTOMATIC, true);
  f.Set(FullScreenIdle::SW_HIDE_BAR, false);
  COptsFullScreen dlg(f.frame.get());
  EXPECT_EQ(dlg.windowTitle(), "Full screen");
  ASSERT_TRUE(dlg.OnInitDialog());
  QCheckBox* automatic = dlg.BoxById(1634);
  QCheckBox* playing = dlg.BoxById(1642);
  QCheckBox* bar = dlg.BoxById(1637);
  EXPECT_EQ(bar->text(), "Hide \"Full screen bar\"");
  EXPECT_EQ(dlg.BoxById(1638)->text(), "Hide right column video panes ");
  EXPECT_EQ(dlg.BoxById(1641)->text(), "Switch to \"Fit View\" zoom");
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_TRUE(bar->isChecked());  // shown on with the automatic mode
  // While the automatic box is checked the bar box is disabled and the playing box is enabled;
  // each click on automatic swaps both, and a second click swaps them back.
  EXPECT_FALSE(bar->isEnabled());
  EXPECT_TRUE(playing->isEnabled());
  automatic->click();
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_FALSE(playing->isEnabled());
  automatic->click();
  EXPECT_FALSE(bar->isEnabled());
  EXPECT_TRUE(playing->isEnabled());
}

// A click on "Automatic full screen" changes what is enabled, never what box
// 1637 shows: unchecked it stays unchecked through both clicks, checked it
// stays checked.
TEST(FullScreenDialog, TheAutomaticClickLeavesTheBarBoxAsItWas) {
  for (const bool barChecked : {false, true}) {
    SCOPED_TRACE(barChecked);
    TFullScreenFrame f(false);
    f.Set(FullScreenIdle::SW_AUTOMATIC, false);
    f.Set(FullScreenIdle::SW_HIDE_BAR, barChecked);
    COptsFullScreen dlg(f.frame.get());
    ASSERT_TRUE(dlg.OnInitDialog());
    QCheckBox* automatic = dlg.BoxById(1634);
    QCheckBox* bar = dlg.BoxById(1637);
    // Both starting states of the bar box are tried, each with a fresh frame and dialog.
    ASSERT_EQ(bar->isChecked(), barChecked);
    automatic->click();
    ASSERT_TRUE(automatic->isChecked());
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->isChecked(), barChecked);
    automatic->click();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->isChecked(), barChecked);
  }
}

TEST(FullScreenDialog, ResetSetsTheUsualChoicesAndCancelAfterItChangesNothing) {
  TFullScreenFrame f(false);
  // This start pattern differs from the reset result in most positions, so a leaked write would
  // show in the reads below.
  const TSwitches start{1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0};
  f.Write(start);
  COptsFullScreen dlg(f.frame.get());
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.ResetButton()->click();
  const std::array<bool, 12> expected{true,  false, true,  true,  true, false,
                                      false, false, false, false, true, true};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dlg.Box(i)->isChecked(), expected[static_cast<std::size_t>(i)]) << i;
  // With index 1 off after the reset, box 5 is enabled and box 2 is disabled, the same rule the
  // automatic box drives in the earlier dialog tests.
  EXPECT_TRUE(dlg.Box(5)->isEnabled());
  EXPECT_FALSE(dlg.Box(2)->isEnabled());
  EXPECT_EQ(f.Read(), start);  // Reset sends nothing
  // Cancelling after a reset still sends nothing.
  dlg.reject();
  EXPECT_EQ(f.Read(), start);
}

TEST(FullScreenDialog, OkWritesTheBoxesAndSetsTheChangedByteForSwitchesOneToEleven) {
  struct TCase {
    const char* name;
    int toggle;
    bool changed;
  };
  // Toggling switch 0 alone is written but leaves Changed false; toggling 1, 3 or 11 sets Changed;
  // no toggle leaves it false.
  const TCase cases[] = {{"enable only", 0, false},
                         {"automatic", 1, true},
                         {"hide menu", 3, true},
                         {"only for auto", 11, true},
                         {"nothing", -1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFullScreenFrame f(false);
    TSwitches want = f.Read();
    COptsFullScreen dlg(f.frame.get());
    ASSERT_TRUE(dlg.OnInitDialog());
    if (c.toggle >= 0) {
      dlg.Box(c.toggle)->click();
      // want mirrors the click, so the read after OK must match the boxes exactly.
      want[static_cast<std::size_t>(c.toggle)] ^= 1;
    }
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Changed(), c.changed);
    EXPECT_EQ(f.Read(), want);
  }
  // The automatic mode writes switch 5 on whatever its box shows.
  TFullScreenFrame f(false);
  f.Set(FullScreenIdle::SW_HIDE_BAR, false);
  COptsFullScreen dlg(f.frame.get());
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.Box(1)->click();
  // Box 5 is unchecked while automatic is on, yet the stored switch 5 must come out as 1.
  dlg.Box(5)->setChecked(false);
  dlg.accept();
  EXPECT_EQ(f.Read()[5], 1);
  EXPECT_EQ(f.Read()[1], 1);
}

namespace {

// An owner that answers the read only, or nothing.
class TOwner : public QWidget {
 public:
  explicit TOwner(bool answersRead) {
    auto* map = new pq::TMessageMap(this);
    // The handler returns 0 in every case and marks only a read as answered when asked, so writes
    // stay unanswered.
    map->On(pq::WM_APP_OPTS_FULLSCREEN, [answersRead](pq::WPARAM, pq::LPARAM l) -> pq::LRESULT {
      auto* b = pq::RecordOf<TFullScreenExchange>(l);
      if (b->op == 1 && answersRead) b->answered = 1;
      return 0;
    });
  }
};

}  // namespace

TEST(FullScreenDialog, AnOwnerThatDoesNotAnswerGetsItsTextsAndAFailedWriteKeepsTheDialogOpen) {
  // The scoped recording sink captures the dialog's messages for the whole test instead of showing
  // them.
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  {
    TOwner silent(false);
    COptsFullScreen dlg(&silent);
    // With no reply to the read, OnInitDialog fails after reporting one message, and every box
    // stays unchecked.
    EXPECT_FALSE(dlg.OnInitDialog());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Configuration data for a full screen mode are not available.");
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(dlg.Box(i)->isChecked());
  }
  TOwner readOnly(true);
  COptsFullScreen dlg(&readOnly);
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  // An unanswered write adds a second message and keeps the dialog open and not accepted; only the
  // reject below closes it.
  dlg.accept();
  ASSERT_EQ(sink.Messages().size(), 2u);
  EXPECT_EQ(sink.Messages()[1].text, "Configuration data for a full screen mode can not be set");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  dlg.reject();
  EXPECT_FALSE(dlg.isVisible());
}
