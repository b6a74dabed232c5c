/*
 * Tests the main frame window against a fake document window and a settings block built in each
 * test. TFrame builds a frame over a shell state, a program settings block and an application
 * command target. Each test loads the frame, shows it and pumps the event loop before checking
 * toolbars, panes, menus, command routing, settings round trips, private messages and closing.
 * TTestDocument stands in for an open document: it counts how often it is asked to close and
 * answers with mayClose, so a test can make a document refuse and later agree. Tests that wait for
 * a retried close poll the event loop with a time limit.
 */
#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/byte_order.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/visual_manager.h"

using namespace shell;
using MainFrame::CMainFrame;
using platform::qt::TCmdCode;
using platform::qt::TCmdUI;

namespace {

// A document window that records the commands offered to it.
class TTestDocument : public QLabel, public IChildFrame, public IMediaDocument {
 public:
  // The title becomes both the window title, which Title() and the frame's caption read, and the
  // visible label text.
  explicit TTestDocument(const QString& title, std::vector<std::string>* log) : m_log(log) {
    setWindowTitle(title);
    setText(title);
  }
  QWidget* Widget() override { return this; }
  IMediaDocument* Document() override { return this; }
  platform::qt::ICommandTarget* FrameTarget() override { return &frame; }
  std::vector<platform::qt::ICommandTarget*> ViewTargets() override { return {&view}; }
  int Number() const override { return 1; }
  std::string Title() const override { return windowTitle().toStdString(); }
  // Counts each close request, so tests can see that every document was asked and that a refusing
  // one was asked again on a retry. The answer is whatever mayClose holds at that moment.
  bool SaveModified() override {
    ++asked;
    return mayClose;
  }
  bool OnOpenDocument(const std::string&) override { return true; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  // Commands sent to the document itself go to the doc target, so handlers registered on doc act
  // as the document's own.
  bool OnCmdMsg(UINT id, TCmdCode code, TCmdUI* ui) override { return doc.OnCmdMsg(id, code, ui); }

  // Three separate targets let a test register a handler at the document, window or view level and
  // see which one the router reaches first.
  platform::qt::CCmdTarget doc, frame, view;
  // False makes SaveModified refuse, which the closing tests use as a document still busy.
  bool mayClose = true;
  int asked = 0;
  std::vector<std::string>* m_log;
};

// Members are declared before frame, so they are built before it and destroyed after it. This lets
// the frame's destructor write back into cfg, which a test then reads.
struct TFrame {
  // saved sets the marker that makes the frame take its settings group from cfg. setUp runs before
  // the frame is built because the constructor reads cfg at once: the state already holds the
  // saved look before Load.
  explicit TFrame(bool saved = false, const std::function<void(TProgCfg&)>& setUp = {}) {
    if (saved) cfg.savedMarker = 1;
    if (setUp) setUp(cfg);
    frame = std::make_unique<CMainFrame>(state, cfg, &app);
  }
  // Showing the window and pumping events lets the layout settle, so geometry and visibility
  // checks see final values; LoadFrame's result is returned even though show runs anyway.
  bool Load() {
    const bool ok = frame->LoadFrame();
    frame->show();
    QApplication::processEvents();
    return ok;
  }
  // The test keeps the raw pointer to drive the document after handing it to the frame.
  TTestDocument* AddDoc(const QString& title) {
    auto* d = new TTestDocument(title, &log);
    frame->AddChildFrame(d);
    return d;
  }
  TShellState state;
  TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::vector<std::string> log;
  std::unique_ptr<CMainFrame> frame;
};

// Only visible top-level actions count, so menus the frame hides do not appear in the list.
std::vector<QString> MenuTitles(QMenuBar* bar) {
  std::vector<QString> out;
  for (QAction* a : bar->actions())
    if (a->isVisible()) out.push_back(a->text());
  return out;
}

}  // namespace

TEST(MainFrame, BarsPanesAndMenusOfAFirstStart) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  CMainFrame& w = *f.frame;

  // Eight toolbars in one row, in this order, with their captions.
  const std::vector<std::pair<UINT, QString>> bars = {
      {ID_VIEW_TOOLBAR_STANDARD, "Standard"}, {ID_VIEW_TOOLBAR_NAVIGATE, "Navigate"},
      {ID_VIEW_TOOLBAR_PLAY, "Play"},         {ID_VIEW_TOOLBAR_CAPTURE, "Capture"},
      {ID_VIEW_TOOLBAR_VIEW, "View"},         {ID_VIEW_TOOLBAR_ZOOM, "Zoom"},
      {ID_VIEW_TOOLBAR_REPLAY, "Replay"},     {ID_VIEW_TOOLBAR_DVD, "DVD"}};
  // Starting below any x lets the first shown bar pass the left-to-right check.
  int lastX = -1;
  for (const auto& [id, caption] : bars) {
    QToolBar* tb = w.ToolBar(id);
    ASSERT_NE(tb, nullptr) << caption.toStdString();
    EXPECT_EQ(tb->windowTitle(), caption);
    EXPECT_EQ(w.toolBarArea(tb), Qt::TopToolBarArea);
    EXPECT_EQ(tb->iconSize(), QSize(24, 24)) << "image set 3 by default";
    // Replay and DVD start hidden, so only the shown bars are checked for position and row.
    const bool shown = id != ID_VIEW_TOOLBAR_REPLAY && id != ID_VIEW_TOOLBAR_DVD;
    EXPECT_EQ(tb->isVisible(), shown) << caption.toStdString();
    if (shown) {
      EXPECT_GT(tb->geometry().x(), lastX) << "left to right in creation order";
      EXPECT_EQ(tb->geometry().y(), w.ToolBar(ID_VIEW_TOOLBAR_STANDARD)->geometry().y()) << "one row";
      lastX = tb->geometry().x();
    }
  }
  // Buttons of the Play toolbar.
  std::vector<UINT> play;
  // The condition skips actions whose id is 0, keeping only command buttons in order.
  for (QAction* a : w.ToolBar(ID_VIEW_TOOLBAR_PLAY)->actions())
    if (UINT id = w.Router()->IdOf(a)) play.push_back(id);
  EXPECT_EQ(play, (std::vector<UINT>{ID_NAVIGATE_START_PAUSE, ID_NAVIGATE_STOP, ID_NAVIGATE_ENABLE_PLAYING}));
  EXPECT_EQ(w.Router()->Action(ID_NAVIGATE_START_PAUSE)->toolTip(), "Start / Pause - Replay");
  EXPECT_EQ(w.Router()->Action(ID_REPLAY_FIRST)->toolTip(), "Frst cached frame");

  // The panes: the explorer collapsed on the left border, the properties hidden.
  ASSERT_NE(w.ExplorerPane(), nullptr);
  ASSERT_NE(w.PropertiesPane(), nullptr);
  EXPECT_EQ(w.ExplorerPane()->windowTitle(), "Tovrin Explorer");
  EXPECT_EQ(w.PropertiesPane()->windowTitle(), "Properties");
  EXPECT_EQ(w.dockWidgetArea(w.ExplorerPane()), Qt::LeftDockWidgetArea);
  EXPECT_EQ(w.dockWidgetArea(w.PropertiesPane()), Qt::RightDockWidgetArea);
  EXPECT_FALSE(w.PropertiesPane()->isVisible());
  EXPECT_FALSE(w.ExplorerPane()->isVisible());
  // The collapsed explorer shows as a tab on the left border, found by object name, while its dock
  // stays hidden.
  auto* tab = w.findChild<QWidget*>("ExplorerTab");
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->isVisible());

  // Status bar: the message pane and the three lock indicators.
  EXPECT_TRUE(w.statusBar()->isVisible());
  for (const char* name : {"IndicatorCAP", "IndicatorNUM", "IndicatorSCRL"})
    EXPECT_NE(w.statusBar()->findChild<QLabel*>(name), nullptr) << name;

  // Menus.
  EXPECT_EQ(MenuTitles(w.menuBar()), (std::vector<QString>{"&File", "&Edit", "&View", "&Navigate", "&Capture",
                                                           "Tools", "&Window", "&Help"}));
  // The DVD commands are a submenu of Navigate.
  QMenu* navigate = w.PopupMenu("Navigate");
  QMenu* dvd = w.PopupMenu("DVD");
  ASSERT_NE(navigate, nullptr);
  ASSERT_NE(dvd, nullptr);
  // A submenu belongs to its parent through its menuAction, so this checks the nesting, not just
  // that both menus exist.
  EXPECT_TRUE(navigate->actions().contains(dvd->menuAction()));
  for (UINT id : {ID_DVD_ROOT_MENU, ID_DVD_NAVIGATE, ID_DVD_ENABLE_NAVIGATION})
    EXPECT_TRUE(dvd->actions().contains(w.Router()->Action(id))) << id;
  EXPECT_EQ(w.windowTitle(), "Tovrin");
}

TEST(MainFrame, NonPermittedCommandsLeaveMenusAndToolbars) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  CMainFrame& w = *f.frame;
  // In the tabbed layout these commands are withheld: IsPermitted says no and their actions are
  // hidden, so they drop out of menus too.
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_UNDO, ID_TOOLS_MORE_OPTIONS, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ,
                  ID_WINDOW_TILE_VERT, ID_WINDOW_ARRANGE}) {
    EXPECT_FALSE(w.IsPermitted(id)) << id;
    EXPECT_FALSE(w.Router()->Action(id)->isVisible()) << id;
  }
  for (QAction* a : w.ToolBar(ID_VIEW_TOOLBAR_STANDARD)->actions())
    EXPECT_NE(w.Router()->IdOf(a), static_cast<UINT>(ID_EDIT_CUT));
  EXPECT_TRUE(w.IsPermitted(ID_WINDOW_NEW_VERT_TAB_GROUP));

  // Without tabs it is the other way round.
  w.MdiTabSettings()[0] = 0;
  w.ApplyMDITabSettings(false);
  EXPECT_TRUE(w.IsPermitted(ID_WINDOW_CASCADE));
  EXPECT_FALSE(w.IsPermitted(ID_WINDOW_NEW_VERT_TAB_GROUP));
  EXPECT_FALSE(w.IsPermitted(ID_EDIT_CUT));
  EXPECT_EQ(w.MdiClient()->TabMode(), 0);
}

TEST(MainFrame, TabGroupCommandsThroughTheWindowMenu) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  CMainFrame& w = *f.frame;
  f.AddDoc("DM1");
  auto* d2 = f.AddDoc("DM2");
  QMenu* window = w.PopupMenu("Window");
  ASSERT_NE(window, nullptr);
  // The update pass runs when the menu is about to show, so the test emits the signal before
  // reading visibility.
  emit window->aboutToShow();
  auto* router = w.Router();
  EXPECT_TRUE(router->Action(ID_WINDOW_NEW_VERT_TAB_GROUP)->isVisible());
  EXPECT_TRUE(router->Action(ID_WINDOW_NEW_VERT_TAB_GROUP)->isEnabled());
  EXPECT_FALSE(router->Action(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP)->isVisible());

  // With both documents in one group, a new vertical group takes the active document, DM2, into
  // group 1.
  router->Action(ID_WINDOW_NEW_VERT_TAB_GROUP)->trigger();
  EXPECT_EQ(w.MdiClient()->GroupCount(), 2);
  EXPECT_EQ(w.MdiClient()->GroupOf(d2), 1);
  emit window->aboutToShow();
  EXPECT_TRUE(router->Action(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP)->isVisible());
  EXPECT_FALSE(router->Action(ID_WINDOW_NEW_HORZ_TAB_GROUP)->isVisible());
  // Moving it back leaves one group; processing events lets the merge and the activation settle.
  router->Action(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(w.MdiClient()->GroupCount(), 1);
  EXPECT_EQ(w.ActiveChildFrame(), d2);
  // A document window in a tab group fills the document area: maximised.
  EXPECT_EQ(w.windowTitle(), "Tovrin - [DM2]");
}

TEST(MainFrame, CommandsGoToTheActiveViewItsDocumentItsWindowTheFrameAndTheApplicationInThatOrder) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  auto* d = f.AddDoc("DM1");
  std::vector<std::string> ran;
  // Handlers overlap so that each command shows which level wins: save at doc and frame, pane
  // layout at frame and view, copy at view and app.
  d->doc.OnCommand(ID_FILE_SAVE, [&] { ran.push_back("doc"); });
  d->frame.OnCommand(ID_FILE_SAVE, [&] { ran.push_back("frame"); });
  d->frame.OnCommand(ID_VIEW_PANE_LAYOUT, [&] { ran.push_back("frame"); });
  d->view.OnCommand(ID_VIEW_PANE_LAYOUT, [&] { ran.push_back("view"); });
  d->view.OnCommand(ID_EDIT_COPY, [&] { ran.push_back("view"); });
  f.app.OnCommand(ID_EDIT_COPY, [&] { ran.push_back("app"); });
  f.app.OnCommand(ID_APP_ABOUT, [&] { ran.push_back("app"); });
  f.app.OnCommand(ID_VIEW_TOOLBAR_DVD, [&] { ran.push_back("app"); });
  auto* r = f.frame->Router();
  // Each command must find a handler, and the first handler found ends the search. Save reaches
  // doc, not frame; layout and copy reach view; about reaches app.
  for (UINT id : {ID_FILE_SAVE, ID_VIEW_PANE_LAYOUT, ID_EDIT_COPY, ID_APP_ABOUT}) EXPECT_TRUE(r->Execute(id));
  // The active view before the document window, the document before it.
  EXPECT_EQ(ran, (std::vector<std::string>{"doc", "view", "view", "app"}));
  // The frame's own toolbar toggle comes before the application.
  EXPECT_TRUE(f.frame->ToolBar(ID_VIEW_TOOLBAR_DVD)->isHidden());
  // The frame handles the DVD toggle itself, so the app handler for it never runs and ran stays at
  // four entries.
  r->Execute(ID_VIEW_TOOLBAR_DVD);
  EXPECT_TRUE(f.frame->ToolBar(ID_VIEW_TOOLBAR_DVD)->isVisible());
  EXPECT_EQ(ran.size(), 4u);
  // Once the bar is shown, the update reports it checked with the value 1.
  EXPECT_TRUE(r->Update(ID_VIEW_TOOLBAR_DVD).Check() == 1);
  // Without a document its commands are off.
  delete d;
  QApplication::processEvents();
  EXPECT_FALSE(r->Update(ID_FILE_SAVE).Enabled());
  EXPECT_TRUE(r->Update(ID_APP_ABOUT).Enabled());
}

TEST(MainFrame, TheFramesSettingsGroupComesFromAndGoesBackToTheSettingsBlock) {
  {
    // Saved settings: the frame takes its group, look and switches.
    TFrame f(true, [](TProgCfg& c) {
      // One row of tabs with auto colour and the document menu on.
      c.mdiTabs = {1, 0, 1, 5, 1, 0, 1, 1, 1, 0, 1, 1, 1};
      c.lookId = 4;
      c.toolbarImageStyle = 1;
      c.startPlaying = {0, 1, 0, 1, 0, 1, 0};
    });
    // The constructor copies the saved group into the shell state before Load runs.
    EXPECT_EQ(f.state.lookId, 4);
    EXPECT_EQ(f.state.toolbarImageStyle, 1);
    EXPECT_EQ(f.state.startPlaying, (std::array<std::uint8_t, 7>{0, 1, 0, 1, 0, 1, 0}));
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(f.frame->MdiClient()->TabMode(), 1);
    EXPECT_EQ(f.frame->MdiClient()->TabInfo().tabsOnTop, false);
    // Every saved tab setting holds from the start, not only once the tab
    // settings are applied again.
    EXPECT_TRUE(f.frame->MdiClient()->TabInfo().autoColor);
    EXPECT_TRUE(f.frame->MdiClient()->TabInfo().documentMenu);
    // toolbarImageStyle 1 gives 16-pixel icons, against 24 for the default style 3.
    EXPECT_EQ(f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD)->iconSize(), QSize(16, 16));
    // Image set 1 has "Open File To" on the Standard toolbar.
    bool openTo = false;
    for (QAction* a : f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD)->actions())
      openTo = openTo || f.frame->Router()->IdOf(a) == ID_FILE_OPEN_TO;
    EXPECT_TRUE(openTo);
  }
  {
    // Nothing saved: defaults, and the destructor still writes the group.
    TFrame f(false, [](TProgCfg& c) { c.lookId = 4; });  // ignored without the saved marker
    // Without the marker, the default look 13 wins over the 4 set in cfg.
    EXPECT_EQ(f.state.lookId, 13);
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(f.frame->MdiClient()->TabMode(), 2);
    // Changing the state after load shows that the destructor writes the state's current values,
    // not those read at start.
    f.state.lookId = 9;
    f.frame.reset();
    EXPECT_EQ(f.cfg.lookId, 9);
    EXPECT_EQ(f.cfg.toolbarImageStyle, 3);
    EXPECT_EQ(f.cfg.mdiTabs, MainFrame::kDefaultMdiTabSettings);
    EXPECT_EQ(f.cfg.startPlaying, (std::array<std::uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
  }
}

TEST(MainFrame, PrivateMessages) {
  using namespace platform::qt;
  TFrame f;
  ASSERT_TRUE(f.Load());
  CMainFrame& w = *f.frame;

  EXPECT_FALSE(w.MediaViewCreated());
  // lParam 1 tells the frame that a media view now exists.
  SendAppMessage(&w, WM_APP_VIEW_CREATED, 0, 1);
  EXPECT_TRUE(w.MediaViewCreated());

  // The application-look exchange: read, then write a new look.
  std::array<std::uint8_t, 24> look{};
  // The first 32 bits of the little-endian record choose between read and write.
  platform::StoreLE32(look.data(), APP_OP_READ);
  f.state.resetLayoutAtExit = 1;
  // On read, the handler sets byte 4 to 1 and puts look 13 at offset 8. Byte 20 comes back 1 after
  // resetLayoutAtExit was set to 1.
  SendAppMessageWithRecord(&w, WM_APP_OPTS_APP_LOOK, 0, RecordParam(look.data()));
  EXPECT_EQ(look[4], 1);
  EXPECT_EQ(platform::LoadLE32(look.data() + 8), 13u);
  EXPECT_EQ(look[20], 1);
  // The record is zeroed first, so only the operation, look 12 at offset 8 and byte 12 are set.
  // Afterwards the state holds 12 and resetLayoutAtExit is cleared.
  look = {};
  platform::StoreLE32(look.data(), APP_OP_WRITE);
  platform::StoreLE32(look.data() + 8, 12);
  look[12] = 1;
  SendAppMessageWithRecord(&w, WM_APP_OPTS_APP_LOOK, 0, RecordParam(look.data()));
  EXPECT_EQ(look[4], 1);
  EXPECT_EQ(f.state.lookId, 12);
  EXPECT_EQ(f.state.resetLayoutAtExit, 0);
  // Stored only: the look changes when the Customize sheet ends with OK.
  QApplication::processEvents();
  EXPECT_EQ(f.state.lookChanged, 1);
  EXPECT_EQ(VisualManagerEx::CVisualManagerEx::ColorScheme(), 1);

  // The tab-groups notice is answered only outside tabbed groups.
  TFrameNotice notice;
  notice.code = FRAME_REQ_TAB_GROUPS_CHANGED;
  SendAppRecord(&w, WM_APP_FRAME_NOTIFY, FRAME_NOTIFY_TAB_GROUPS, notice);
  EXPECT_EQ(notice.answered, 0);
  w.MdiTabSettings()[0] = 1;
  w.ApplyMDITabSettings(false);
  TFrameNotice again;
  again.code = FRAME_REQ_TAB_GROUPS_CHANGED;
  SendAppRecord(&w, WM_APP_FRAME_NOTIFY, FRAME_NOTIFY_TAB_GROUPS, again);
  EXPECT_EQ(again.answered, 1);
  // Puts the look back to 13, the default seen above, because the look is applied through free
  // functions rather than through this frame.
  shell::ApplyLook(13);
}

// The view notice takes effect only with its flag; every exchange answers 1,
// also without a record; the window arrangement commands stay on while no
// window is open, and are off only in tabbed groups.
TEST(MainFrame, ViewNoticeNullRecordsAndTheArrangeCommands) {
  using namespace platform::qt;
  TFrame f;
  ASSERT_TRUE(f.Load());
  CMainFrame& w = *f.frame;
  // The message returns 1 whatever lParam says; only lParam decides whether the view counts as
  // created.
  EXPECT_EQ(SendAppMessage(&w, WM_APP_VIEW_CREATED, 0, 0), 1);
  EXPECT_FALSE(w.MediaViewCreated()) << "lParam 0 says no view";
  EXPECT_EQ(SendAppMessage(&w, WM_APP_VIEW_CREATED, 0, 1), 1);
  EXPECT_TRUE(w.MediaViewCreated());

  struct TNull {
    UINT message;
    WPARAM wParam;
  };
  // Each option or notice message is sent with a null record and must still return 1. The frame
  // options message is tried with two wParam values.
  const TNull nulls[] = {
      {WM_APP_OPTS_APP_LOOK, 0},
      {WM_APP_OPTS_MDI_TABS, 0},
      {WM_APP_OPTS_FULLSCREEN, 0},
      {WM_APP_OPTS_FRAME, 4},
      {WM_APP_OPTS_FRAME, 16},
      {WM_APP_FRAME_NOTIFY, FRAME_NOTIFY_EXPLORER},
      {WM_APP_FRAME_NOTIFY, FRAME_NOTIFY_PROPERTIES},
  };
  for (const TNull& n : nulls)
    EXPECT_EQ(SendAppMessage(&w, n.message, n.wParam, 0), 1) << n.message << " " << n.wParam;

  const UINT arrange[] = {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT, ID_WINDOW_ARRANGE};
  // The check needs no open window and the default tabbed groups.
  ASSERT_TRUE(w.ChildFrames().empty());
  ASSERT_TRUE(w.MdiClient()->IsTabbedGroups());
  for (UINT id : arrange) EXPECT_FALSE(w.Router()->Update(id).Enabled()) << id << " in tabbed groups";
  // Modes 0 and 1 leave tabbed groups, and the arrange commands turn on even with no window open.
  for (std::int32_t mode : {0, 1}) {
    w.MdiTabSettings()[0] = mode;
    w.ApplyMDITabSettings(false);
    for (UINT id : arrange) EXPECT_TRUE(w.Router()->Update(id).Enabled()) << id << " mode " << mode;
  }
}

TEST(MainFrame, ClosingWaitsForDocumentsThatAreStillBusy) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  auto* busy = f.AddDoc("DM1");
  busy->mayClose = false;
  // The refusal makes close return false; the window stays shown and keeps its document.
  EXPECT_FALSE(f.frame->close());
  EXPECT_TRUE(f.frame->isVisible());
  EXPECT_EQ(f.frame->ChildFrames().size(), 1u);
  // The document agrees a little later: the waiting close goes through.
  busy->mayClose = true;
  // The frame retries by itself. The loop gives up after 50 rounds of roughly 25 ms and stops
  // early once the window hides.
  for (int i = 0; i < 50 && f.frame->isVisible(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  EXPECT_FALSE(f.frame->isVisible());
  EXPECT_TRUE(f.frame->ChildFrames().empty());
}

// One document playing and two idle: closing the main window asks all three
// and closes none while one says no; once it agrees, all close together.
TEST(MainFrame, ClosingTheWindowClosesNoDocumentBeforeEveryOneAgrees) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  std::vector<TTestDocument*> docs = {f.AddDoc("DM1"), f.AddDoc("DM2"), f.AddDoc("DM3")};
  TTestDocument* playing = docs[1];
  playing->mayClose = false;
  // Closing the main window asks every document before closing any, so the refusal of DM2 keeps
  // all three.
  EXPECT_FALSE(f.frame->close());
  ASSERT_EQ(f.frame->ChildFrames().size(), 3u) << "no document closed while one said no";
  for (TTestDocument* d : docs) EXPECT_GE(d->asked, 1) << d->Title() << ": every document is asked";
  // The window waits, asking again: nothing closes meanwhile. (Its next
  // try comes from a timer, which a busy machine may fire late: the wait
  // ends on the try.)
  QElapsedTimer waited;
  waited.start();
  // Waits up to 10 s for a second ask, because the retry rides a timer that may fire late.
  while (playing->asked < 2 && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_GE(playing->asked, 2) << "asked again while the window waits";
  EXPECT_EQ(f.frame->ChildFrames().size(), 3u) << "the idle documents stay with the playing one";
  EXPECT_TRUE(f.frame->isVisible());

  playing->mayClose = true;  // its session has ended
  waited.restart();
  // Once the document agrees, the loop polls until the window hides, with a cap of 3 s; the check
  // below expects under 1 s.
  while (f.frame->isVisible() && waited.elapsed() < 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_FALSE(f.frame->isVisible());
  EXPECT_TRUE(f.frame->ChildFrames().empty());
  EXPECT_LT(waited.elapsed(), 1000) << "closed within a few tries of 100 ms";
}

TEST(MainFrame, TheWindowsDialogActivatesAndClosesDocuments) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  auto* r = f.frame->Router();
  EXPECT_FALSE(r->Update(ID_WINDOW_MANAGER).Enabled()) << "no windows, no dialog";
  auto* d1 = f.AddDoc("DM1");
  f.AddDoc("DM2");
  auto* d3 = f.AddDoc("DM3");
  d3->mayClose = false;
  EXPECT_TRUE(r->Update(ID_WINDOW_MANAGER).Enabled());
  // The test owns the dialog through unique_ptr; it lists the open windows in order of creation.
  std::unique_ptr<QDialog> dlg(f.frame->CreateWindowsDialog());
  auto* list = dlg->findChild<QListWidget*>("WindowList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "DM1");
  EXPECT_EQ(list->currentItem()->text(), "DM3") << "the active window is selected";

  // Activate works on the selection, so only DM1 is selected first.
  list->clearSelection();
  list->item(0)->setSelected(true);
  dlg->findChild<QPushButton*>("Activate")->click();
  EXPECT_EQ(f.frame->ActiveChildFrame(), d1);

  std::unique_ptr<QDialog> again(f.frame->CreateWindowsDialog());
  list = again->findChild<QListWidget*>("WindowList");
  // Close windows asks every selected document. DM3 refuses and stays, and the list refreshes to
  // hold only it.
  list->selectAll();
  again->findChild<QPushButton*>("CloseWindows")->click();
  // The busy document stays, the others close.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "DM3");
  EXPECT_EQ(f.frame->ChildFrames().size(), 1u);
}

// Window > Close All while a document played stopped it and left its window
// open: the window now closes once the document has ended its session.
TEST(MainFrame, CloseAllClosesABusyDocumentOnceItsSessionHasEnded) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  f.AddDoc("DM1");
  auto* busy = f.AddDoc("DM2");
  busy->mayClose = false;
  // Unlike the main-window close, this closes the idle DM1 at once and returns false while DM2
  // refuses.
  EXPECT_FALSE(f.frame->CloseAllDocuments());
  ASSERT_EQ(f.frame->ChildFrames().size(), 1u) << "the idle document closed at once";
  EXPECT_EQ(f.frame->ChildFrames().front(), busy);
  // Asked again (the menu twice): still one window, one wait.
  EXPECT_FALSE(f.frame->CloseAllDocuments());
  for (int i = 0; i < 30; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  EXPECT_EQ(f.frame->ChildFrames().size(), 1u) << "a document still busy keeps its window";

  busy->mayClose = true;  // the session has ended
  QElapsedTimer waited;
  waited.start();
  // After the document agrees, this polls until no window is left, with a cap of 3 s.
  while (!f.frame->ChildFrames().empty() && waited.elapsed() < 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_TRUE(f.frame->ChildFrames().empty());
  EXPECT_LT(waited.elapsed(), 1000) << "closed within a few tries of 100 ms";
  EXPECT_TRUE(f.frame->isVisible()) << "only the document window closed";
}

TEST(MainFrame, TheFileMenuSaysSaveAsWithoutAnAcceleratorWhileADocumentIsActive) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  QMenu* file = f.frame->PopupMenu("File");
  ASSERT_NE(file, nullptr);
  QAction* saveAs = f.frame->Router()->Action(ID_FILE_SAVE_AS);
  ASSERT_TRUE(file->actions().contains(saveAs));
  EXPECT_EQ(saveAs->text(), "Save &As...");
  TTestDocument* doc = f.AddDoc("DM1");
  QApplication::processEvents();
  // While a document is active, the text loses its ampersand; closing the document puts the
  // ampersand back.
  EXPECT_EQ(saveAs->text(), "Save As...");
  ASSERT_TRUE(f.frame->CloseWindow(doc));
  QApplication::processEvents();
  EXPECT_EQ(saveAs->text(), "Save &As...");
}
