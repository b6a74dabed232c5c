// The main window's drop-down menus on the toolbars, the rules popups follow
// before they show, the document tabs' menus (right-click and a tab dragged
// out of its row), the closable menu bar, the zoom button's saved values and
// the close that waits for a busy document.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/app_messages.h"
#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

using namespace shell;
using MainFrame::CMainFrame;
using platform::qt::TCmdCode;
using platform::qt::TCmdUI;

namespace {

// A document window whose document counts the commands it runs and the
// questions whether it may close.
class TDoc : public QWidget, public IChildFrame, public IMediaDocument {
 public:
  // Save and Close are counted per id in `ran`. The lambdas capture `this`, and `doc` is a member,
  // so the handlers never outlive the window they count for.
  explicit TDoc(const QString& title) {
    setWindowTitle(title);
    for (UINT id : {ID_FILE_SAVE, ID_FILE_CLOSE}) doc.OnCommand(id, [this, id] { ++ran[id]; });
  }
  QWidget* Widget() override { return this; }
  IMediaDocument* Document() override { return this; }
  // The frame target is a separate, empty CCmdTarget, so only commands that reach the document
  // through OnCmdMsg are counted.
  platform::qt::ICommandTarget* FrameTarget() override { return &frame; }
  std::vector<platform::qt::ICommandTarget*> ViewTargets() override { return {}; }
  int Number() const override { return 1; }
  std::string Title() const override { return windowTitle().toStdString(); }
  // Every question is counted in `asked`. Only an agreeing answer is logged, and only when a log
  // is set, so `agreedLog` counts the answers that let the window close.
  bool SaveModified() override {
    ++asked;
    if (mayClose && agreedLog) ++*agreedLog;
    return mayClose;
  }
  bool OnOpenDocument(const std::string&) override { return true; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  bool OnCmdMsg(UINT id, TCmdCode code, TCmdUI* ui) override { return doc.OnCmdMsg(id, code, ui); }

  // `doc` carries the counting handlers, while `frame` stays without any.
  platform::qt::CCmdTarget doc, frame;
  std::map<UINT, int> ran;
  // True by default, so a document closes at once unless a test makes it refuse.
  bool mayClose = true;
  int asked = 0;
  // Null by default, so documents that log nothing skip the count.
  int* agreedLog = nullptr;
};

// The tab mode is written before LoadFrame so the frame loads with it. By the test names, 2 is
// tabbed groups, 1 one row of tabs and 0 no tabs.
struct TFrame {
  explicit TFrame(platform::qt::CRegistryAccess* profile = nullptr, int tabMode = 2) {
    frame = std::make_unique<CMainFrame>(state, cfg, &app);
    frame->MdiTabSettings()[0] = tabMode;
    // The profile is set before loading. A test that passes one reads and writes the same settings
    // file across frames.
    frame->SetProfile(profile);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
  }
  // The window is made with new and handed to the frame. The pointer is kept for reading the
  // counters.
  TDoc* AddDoc(const QString& title) {
    auto* d = new TDoc(title);
    frame->AddChildFrame(d);
    return d;
  }
  CCustomToolBar* Bar(UINT id) { return frame->ToolBar(id); }
  TShellState state;
  TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
};

// The items a menu shows, as the user reads them; a submenu as "[name]"
// followed by its items with "name/" in front.
std::vector<std::string> Shown(QMenu* menu, const std::string& prefix = {}) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    // Hidden actions are skipped, hidden submenus and separators as well, so the lines are what
    // the user would read.
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      out.push_back(prefix + "-");
    } else if (QMenu* sub = a->menu()) {
      const std::string name = a->text().toStdString();
      out.push_back(prefix + "[" + name + "]");
      for (const std::string& l : Shown(sub, prefix + name + "/")) out.push_back(l);
    } else {
      // Unlike a command line in the other helper, this is the text alone, mnemonics and
      // tab-separated shortcuts included.
      out.push_back(prefix + a->text().toStdString());
    }
  }
  return out;
}

// Removes only lines that are exactly "-". A separator inside a submenu reads "name/-" and stays.
std::vector<std::string> WithoutSeparators(std::vector<std::string> lines) {
  std::erase(lines, std::string("-"));
  return lines;
}

// Matches the whole text, '&' and shortcut text included, and returns the first such action or
// nullptr.
QAction* Item(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QTabBar* TabBarOf(CMainFrame& frame, QWidget* window) {
  // Searches each tab group of the MDI client. A window in no group, as with no tabs, gives
  // nullptr.
  for (QTabWidget* g : frame.MdiClient()->Groups())
    if (g->indexOf(window) >= 0) return g->tabBar();
  return nullptr;
}

// Drags a window's tab from its middle to `to` (in the bar's coordinates)
// and lets it go.
void DragTab(CMainFrame& frame, QWidget* window, QPoint to) {
  QTabBar* bar = TabBarOf(frame, window);
  ASSERT_NE(bar, nullptr);
  // The tab bar's parent is taken to be the group that holds the window, which gives the tab's
  // index.
  auto* group = qobject_cast<QTabWidget*>(bar->parentWidget());
  const QPoint from = bar->tabRect(group->indexOf(window)).center();
  // Every event names the left button as the one that acted. The held-buttons state has it during
  // the press and the moves and is empty at the release.
  auto send = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  // Moves first halfway and then to the target, so the bar sees the drag pass between the two
  // points before the release.
  send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Waits (bounded) until the frame shows a tab menu.
QMenu* WaitForTabMenu(CMainFrame& frame) {
  // At most 200 rounds of event processing, each up to 10 ms, because the menu appears only once
  // the event has been handled. Returns nullptr if it never comes.
  for (int i = 0; i < 200 && !frame.ActiveTabMenu(); ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  return frame.ActiveTabMenu();
}

}  // namespace

// --- popups -----------------------------------------------------------------

TEST(PopupMenus, ToolsShowsNoSeparatorAfterThePsnrItem) {
  TFrame f;
  QMenu* tools = f.frame->PopupMenu("Tools");
  ASSERT_NE(tools, nullptr);
  // The menu is updated as for showing, so the popup rules have run before the visible items are
  // read.
  emit tools->aboutToShow();
  const std::vector<std::string> shown = Shown(tools);
  const auto psnr = std::find(shown.begin(), shown.end(), "PSNR(P1,A1), dB ...");
  ASSERT_NE(psnr, shown.end());
  // No separator may be shown anywhere after the PSNR item, not only right after it.
  EXPECT_EQ(std::find(psnr, shown.end(), "-"), shown.end()) << "a separator after PSNR";
  // The items after it stay, and the separators before it too.
  EXPECT_NE(std::find(psnr, shown.end(), "Customize..."), shown.end());
  // A separator must still be shown somewhere before the PSNR item, so the rule does not strip
  // separators in general.
  EXPECT_NE(std::find(shown.begin(), psnr, "-"), psnr);
}

TEST(PopupMenus, APopupWithNothingToOfferGoes) {
  using MainFrame::TrimPopup;
  // Items: a command id per entry, 0 a separator; a submenu "Sub" with the
  // ids after the bar.
  struct TCase {
    const char* name;
    std::vector<UINT> sub;
    bool subShown;
  };
  const std::vector<TCase> cases = {
      {"no items", {}, false},
      {"only separators", {0, 0}, false},
      {"only commands not permitted", {ID_EDIT_CUT, 0, ID_EDIT_UNDO}, false},
      {"one permitted command", {ID_EDIT_CUT, ID_EDIT_COPY}, true},
  };
  // Cut and Undo are refused and everything else is allowed. commandOf reads the id stored in each
  // action's data.
  const auto permitted = [](UINT id) { return id != ID_EDIT_CUT && id != ID_EDIT_UNDO; };
  const auto commandOf = [](const QAction* a) { return a->data().toUInt(); };
  for (const TCase& c : cases) {
    QMenu menu;
    // A permitted item outside the submenu keeps the outer menu non-empty, so only the submenu's
    // fate is checked.
    menu.addAction("Before")->setData(ID_EDIT_COPY);
    QMenu* sub = menu.addMenu("Sub");
    for (UINT id : c.sub) {
      if (id == 0)
        sub->addSeparator();
      else
        sub->addAction(QString::number(id))->setData(id);
    }
    // In the third case the submenu holds Cut, a separator and Undo: both commands are refused and
    // the separator alone offers nothing, so the submenu hides. In the fourth, Copy stays and so
    // does the submenu.
    TrimPopup(&menu, commandOf, permitted);
    EXPECT_EQ(sub->menuAction()->isVisible(), c.subShown) << c.name;
  }
  // A submenu that holds only an empty submenu is empty too.
  QMenu outer;
  outer.addAction("Copy")->setData(ID_EDIT_COPY);
  QMenu* middle = outer.addMenu("Middle");
  // Inner holds only the refused Cut, so Inner is empty, and Middle, holding only Inner, is empty
  // too and hides.
  middle->addMenu("Inner")->addAction("Cut")->setData(ID_EDIT_CUT);
  TrimPopup(&outer, commandOf, permitted);
  EXPECT_FALSE(middle->menuAction()->isVisible());
}

TEST(PopupMenus, EmptySubmenusLeaveContextMenusAndDropDowns) {
  TFrame f;
  // The DVD drop-down's "Special features": shown while its commands are
  // permitted.
  QMenu* dvd = f.Bar(ID_VIEW_TOOLBAR_DVD)->DropDownMenu(ID_DVD_ENABLE_NAVIGATION);
  ASSERT_NE(dvd, nullptr);
  emit dvd->aboutToShow();
  const auto shown = Shown(dvd);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "[Special features]"), shown.end());
  // With its three commands barred it goes, from the drop-down as from a
  // context menu built the same way.
  const auto barred = [](UINT id) { return id < ID_DVD_AUDIO || id > ID_DVD_ANGLE; };
  // A context menu built like the drop-down, to show that trimming acts the same on both.
  std::unique_ptr<QMenu> context(f.frame->CreateContextMenu(MainFrame::kDvdMenu, nullptr));
  for (QMenu* m : {dvd, context.get()}) {
    MainFrame::TrimPopup(m, &CMainFrame::ContextMenuCommand, barred);
    const auto after = Shown(m);
    EXPECT_EQ(std::find(after.begin(), after.end(), "[Special features]"), after.end());
    // Items outside the refused range remain after the submenu goes.
    EXPECT_NE(std::find(after.begin(), after.end(), "Root menu"), after.end());
  }
}

// --- the document tabs' menus -------------------------------------------------

TEST(TabMenus, ItemsFollowTheAllowedItemsAndTheTabMode) {
  // Save and Close lead every tab menu, and the tab-group items follow them.
  const std::vector<std::string> always = {"&Save", "&Close"};
  struct TCase {
    const char* name;
    int mode;
    int docs;
    // Tab-group command run on the last document before the menu opens.
    UINT split;
    // The document whose tab is clicked (index of creation).
    int clicked;
    std::vector<std::string> groupItems;
  };
  // For "vertical groups, tab in the second", two documents are made and the vertical split puts
  // the last into a second group. The clicked Doc2 is alone there, so it gets no new-group item
  // and only the move back.
  const std::vector<TCase> cases = {
      {"tabbed groups, one document", 2, 1, 0, 0, {}},
      {"tabbed groups, two in one group",
       2,
       2,
       0,
       0,
       {"New &Horizontal Tab Group", "New &Vertical Tab Group"}},
      {"vertical groups, tab in the first (alone)",
       2,
       2,
       ID_WINDOW_NEW_VERT_TAB_GROUP,
       0,
       {"Move to Ne&xt Tab Group"}},
      {"vertical groups, tab in the second",
       2,
       2,
       ID_WINDOW_NEW_VERT_TAB_GROUP,
       1,
       {"Move to P&revious Tab Group"}},
      {"vertical groups, two in the first",
       2,
       3,
       ID_WINDOW_NEW_VERT_TAB_GROUP,
       0,
       {"New &Vertical Tab Group", "Move to Ne&xt Tab Group"}},
      {"horizontal groups, two in the first",
       2,
       3,
       ID_WINDOW_NEW_HORZ_TAB_GROUP,
       0,
       {"New &Horizontal Tab Group", "Move to Ne&xt Tab Group"}},
      {"one row of tabs", 1, 3, 0, 0, {}},
      {"no tabs", 0, 3, 0, 0, {}},
  };
  for (const TCase& c : cases) {
    TFrame f(nullptr, c.mode);
    std::vector<TDoc*> docs;
    for (int i = 0; i < c.docs; ++i) docs.push_back(f.AddDoc(QString("Doc%1").arg(i + 1)));
    // The split runs through the router on the active document, which is the last one added.
    if (c.split) f.frame->Router()->Execute(c.split);
    std::unique_ptr<QMenu> menu(
        f.frame->CreateTabContextMenu(docs[static_cast<std::size_t>(c.clicked)], false));
    ASSERT_NE(menu, nullptr) << c.name;
    std::vector<std::string> expected = always;
    expected.insert(expected.end(), c.groupItems.begin(), c.groupItems.end());
    // Separators are dropped, so only the items and their order are compared.
    EXPECT_EQ(WithoutSeparators(Shown(menu.get())), expected) << c.name;
  }
}

TEST(TabMenus, ItemsActOnTheClickedTabsDocumentNotTheActiveOne) {
  TFrame f;
  TDoc* a = f.AddDoc("A");
  TDoc* b = f.AddDoc("B");
  // The last document added is the active one.
  ASSERT_EQ(f.frame->MdiClient()->ActiveWindow(), b);
  // A right click on A's tab.
  QTabBar* bar = TabBarOf(*f.frame, a);
  ASSERT_NE(bar, nullptr);
  const QPoint at = bar->tabRect(0).center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
  // A real right click on A's tab, delivered to the bar. The frame opens the menu after handling
  // it, hence the wait.
  QApplication::sendEvent(bar, &click);
  QMenu* menu = WaitForTabMenu(*f.frame);
  ASSERT_NE(menu, nullptr);
  // B becomes active again before the choice: the menu still means A.
  f.frame->MdiClient()->ActivateWindow(b);
  Item(menu, "&Save")->trigger();
  EXPECT_EQ(a->ran[ID_FILE_SAVE], 1);
  EXPECT_EQ(b->ran[ID_FILE_SAVE], 0);
  // Closed so it does not stay open while the second half of the test runs.
  menu->close();
  // The same through a menu made for B while A is active.
  f.frame->MdiClient()->ActivateWindow(a);
  // Menu built for B while A is active. A is activated again after creation, so only the menu's
  // own target can point at B.
  std::unique_ptr<QMenu> forB(f.frame->CreateTabContextMenu(b, false));
  f.frame->MdiClient()->ActivateWindow(a);
  Item(forB.get(), "&Close")->trigger();
  EXPECT_EQ(b->ran[ID_FILE_CLOSE], 1);
  EXPECT_EQ(a->ran[ID_FILE_CLOSE], 0);
}

TEST(TabMenus, ATabDroppedOutsideItsRowOffersTheGroupChoicesAndMovesThatDocument) {
  struct TCase {
    const char* name;
    UINT before;  // a tab-group command first, on the last document
    int dragged;  // the document whose tab is dragged
    const char* choice;
    int groups;      // groups after the choice
    int groupOfDoc;  // the dragged document's group after the choice
  };
  const std::vector<TCase> cases = {
      {"new horizontal group", 0, 0, "New &Horizontal Tab Group", 2, 1},
      {"new vertical group", 0, 0, "New &Vertical Tab Group", 2, 1},
      {"to the next group", ID_WINDOW_NEW_VERT_TAB_GROUP, 0, "Move to Ne&xt Tab Group", 2, 1},
      {"to the previous group", ID_WINDOW_NEW_VERT_TAB_GROUP, 2, "Move to P&revious Tab Group", 1, 0},
      {"cancel", 0, 0, "&Cancel", 1, 0},
  };
  for (const TCase& c : cases) {
    TFrame f;
    std::vector<TDoc*> docs{f.AddDoc("D1"), f.AddDoc("D2"), f.AddDoc("D3")};
    // The optional split runs on the active, last document, D3, which moves it into a second
    // group.
    if (c.before) f.frame->Router()->Execute(c.before);
    ASSERT_EQ(f.frame->MdiClient()->GroupCount(), c.before ? 2 : 1) << c.name;
    // Another document is the active one when the drag starts elsewhere.
    TDoc* dragged = docs[static_cast<std::size_t>(c.dragged)];
    QTabBar* bar = TabBarOf(*f.frame, dragged);
    ASSERT_NE(bar, nullptr) << c.name;
    // Dropped 120 pixels below the bar, well outside its row.
    DragTab(*f.frame, dragged, QPoint(bar->width() / 2, bar->height() + 120));
    QMenu* menu = WaitForTabMenu(*f.frame);
    ASSERT_NE(menu, nullptr) << c.name;
    const auto items = WithoutSeparators(Shown(menu));
    // A dragged tab's menu ends in Cancel and offers none of the document items such as Save.
    EXPECT_EQ(items.back(), "&Cancel") << c.name;
    EXPECT_EQ(std::find(items.begin(), items.end(), "&Save"), items.end()) << c.name;
    QAction* choice = Item(menu, c.choice);
    ASSERT_NE(choice, nullptr) << c.name;
    ASSERT_TRUE(choice->isVisible()) << c.name;
    // The choice comes while another document is active.
    for (TDoc* d : docs)
      if (d != dragged) f.frame->MdiClient()->ActivateWindow(d);
    choice->trigger();
    // The menu is closed and events processed, so the move has finished before the groups are
    // counted.
    menu->close();
    QApplication::processEvents();
    // For example, "to the previous group": the split put D3 alone in group 1, and moving it back
    // leaves one group with D3 in group 0.
    EXPECT_EQ(f.frame->MdiClient()->GroupCount(), c.groups) << c.name;
    EXPECT_EQ(f.frame->MdiClient()->GroupOf(dragged), c.groupOfDoc) << c.name;
  }
}

TEST(TabMenus, ATabLetGoInsideItsRowOrOutsideTabbedGroupsOffersNothing) {
  for (int mode : {2, 1}) {
    TFrame f(nullptr, mode);
    TDoc* d = f.AddDoc("D1");
    f.AddDoc("D2");
    QTabBar* bar = TabBarOf(*f.frame, d);
    ASSERT_NE(bar, nullptr);
    // Moved along the row only.
    DragTab(*f.frame, d, QPoint(bar->tabRect(1).center()));
    // In the one-row mode, a drop outside the row is also tried and must offer nothing.
    if (mode == 1) DragTab(*f.frame, d, QPoint(bar->width() / 2, bar->height() + 120));
    // A few rounds of events, so a menu that was going to open would have opened.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(f.frame->ActiveTabMenu(), nullptr) << "mode " << mode;
  }
}

// --- drop-down buttons --------------------------------------------------------

TEST(DropDowns, EachCarriesItsMenuItemsInOrderAndTheButtonRunsItsCommand) {
  struct TCase {
    UINT toolbar;
    UINT command;
    std::vector<std::string> items;
  };
  const std::vector<TCase> cases = {
      {ID_VIEW_TOOLBAR_STANDARD,
       ID_FILE_OPEN,
       {"File...", "Media De&vice...", "&URL Media Source...", "From Scanner or Camera...", "&DVD...",
        "Project..."}},
      {ID_VIEW_TOOLBAR_STANDARD,
       ID_TOOLS_STATUS,
       {"Media Document Status...", "Media Source List...", "Enable Playing...", "Enable Replay...",
        "Enable DVD Navigation..."}},
      {ID_VIEW_TOOLBAR_CAPTURE, ID_CAPTURE_IMAGE, {"Capture Stream Options...", "Capture Image Options..."}},
      {ID_VIEW_TOOLBAR_VIEW,
       ID_VIEW_PRIMARY_PANE,
       {"Primary Video Pane / All Panes", "Controller Pane", "Right Column Video Panes",
        "Bottom Row Video Panes", "Video Pane / Channel Layout"}},
      {ID_VIEW_TOOLBAR_VIEW, ID_VIEW_FULL_SCREEN, {"Full screen\tF11", "Full screen options\tCtrl+F11"}},
      {ID_VIEW_TOOLBAR_VIEW,
       ID_VIEW_PIP_PRIMARY,
       {"PIP: Primary Video Pane", "PIP: Assistant Video Pane", "PIP (Picture In Picture) Options..."}},
      {ID_VIEW_TOOLBAR_ZOOM,
       ID_ZOOM_100,
       {"Zoom in", "Zoom out", "1000%", "500%", "200%", "175%", "150%", "125%", "100%", "50%", "25%", "10%",
        "Keep in view", "Fit view", "Fit width", "Fit height", "Fill view", "Custom..."}},
      {ID_VIEW_TOOLBAR_DVD,
       ID_DVD_ENABLE_NAVIGATION,
       {"Root menu", "Title menu", "Resume", "Navigate...", "[Special features]", "Special features/Audio...",
        "Special features/Caption...", "Special features/Angle...", "Enable DVD Navigation..."}},
  };
  TFrame f;
  // The drop-downs' commands show enabled once somebody handles them.
  std::map<UINT, int> ran;
  // One counting handler per drop-down command, with the id captured by value, since `c` changes
  // each loop.
  for (const TCase& c : cases) f.app.OnCommand(c.command, [&ran, id = c.command] { ++ran[id]; });
  // Updated after the handlers exist, so the commands show enabled.
  f.frame->Router()->UpdateActions();
  for (const TCase& c : cases) {
    CCustomToolBar* bar = f.Bar(c.toolbar);
    QMenu* menu = bar->DropDownMenu(c.command);
    ASSERT_NE(menu, nullptr) << c.command;
    emit menu->aboutToShow();
    EXPECT_EQ(WithoutSeparators(Shown(menu)), c.items) << c.command;
    QToolButton* button = bar->ButtonOf(c.command);
    ASSERT_NE(button, nullptr) << c.command;
    EXPECT_EQ(button->menu(), menu) << c.command;
    // In this Qt popup mode, the button's main part runs its default action and its arrow opens
    // the menu.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup) << c.command;
    // The button keeps the command's image and runs it.
    QAction* action = f.frame->Router()->Action(c.command);
    EXPECT_EQ(button->defaultAction(), action) << c.command;
    // Full screen is disabled here, so a click would run nothing and the click check is skipped.
    if (c.command == ID_VIEW_FULL_SCREEN) {
      // Full screen is the frame's own command, off without a media view.
      EXPECT_FALSE(action->isEnabled());
    } else {
      button->click();
      EXPECT_EQ(ran[c.command], 1) << c.command;
    }
    // The command's entry in the menu bar is a plain item still.
    EXPECT_EQ(action->menu(), nullptr) << c.command;
  }
  // The menu bar's Open submenu, found by object name, still holds the plain Open action.
  QMenu* open = f.frame->menuBar()->findChild<QMenu*>("Open");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->actions().contains(f.frame->Router()->Action(ID_FILE_OPEN)));
  // Navigate, Play and Replay get none.
  for (UINT bar : {ID_VIEW_TOOLBAR_NAVIGATE, ID_VIEW_TOOLBAR_PLAY, ID_VIEW_TOOLBAR_REPLAY})
    for (UINT id : f.Bar(bar)->Buttons()) EXPECT_EQ(f.Bar(bar)->DropDownMenu(id), nullptr) << bar;
}

TEST(DropDowns, TheOpenMenuStaysWithItsButtonThroughEveryNewLayout) {
  TFrame f;
  CCustomToolBar* standard = f.Bar(ID_VIEW_TOOLBAR_STANDARD);
  // True only while the Open place has a button with a menu in split-button mode, holding both the
  // first item (File...) and the last (Project...).
  const auto openMenuShown = [&] {
    QToolButton* b = standard->ButtonOf(ID_FILE_OPEN);
    return b && b->menu() && b->popupMode() == QToolButton::MenuButtonPopup &&
           Item(b->menu(), "File...") != nullptr && Item(b->menu(), "Project...") != nullptr;
  };
  ASSERT_TRUE(openMenuShown());
  struct TStep {
    const char* name;
    std::function<void()> run;
    UINT carried;  // the command the Open button carries after the step
  };
  const std::vector<TStep> steps = {
      {"permitted commands change", [&] { f.frame->UpdateNonPermittedCommands(); }, ID_FILE_OPEN},
      {"hidden and shown again",
       [&] {
         standard->ShowButton(ID_FILE_OPEN, false);
         standard->ShowButton(ID_FILE_OPEN, true);
       },
       ID_FILE_OPEN},
      {"Reset Toolbar",
       [&] {
         standard->ShowButton(ID_FILE_OPEN, false);
         standard->ResetButtons();
       },
       ID_FILE_OPEN},
      {"a DVD was opened",
       [&] {
         platform::qt::TFrameNotice n;
         n.code = static_cast<std::int32_t>(ID_FILE_OPEN_DVD);
         // A DVD notice puts its command in the Open place. The menu must stay with that place.
         f.frame->UpdateOpenButton(n);
       },
       ID_FILE_OPEN_DVD},
      {"tab settings applied", [&] { f.frame->ApplyMDITabSettings(false); }, ID_FILE_OPEN_DVD},
      // The toolbar's own buttons come back, Open with its own command.
      {"Reset Toolbar after the DVD", [&] { standard->ResetButtons(); }, ID_FILE_OPEN},
  };
  // After each step the command in place 1 and both drop-downs are checked again.
  for (const TStep& s : steps) {
    s.run();
    EXPECT_EQ(standard->CommandAt(1), s.carried) << s.name;
    EXPECT_TRUE(openMenuShown()) << s.name;
    EXPECT_NE(standard->DropDownMenu(ID_TOOLS_STATUS), nullptr) << s.name;
  }
  // Hidden, the button has no menu to show; the place keeps it.
  standard->ShowButton(ID_FILE_OPEN, false);
  EXPECT_EQ(standard->ButtonOf(ID_FILE_OPEN), nullptr);
  EXPECT_NE(standard->DropDownMenu(ID_FILE_OPEN), nullptr);
}

TEST(DropDowns, StatusGetsNoDropDownOnAStandardToolbarWithoutOpen) {
  TFrame f;
  CCustomToolBar* standard = f.Bar(ID_VIEW_TOOLBAR_STANDARD);
  // A layout without Open. Status then gets no drop-down, though its button is there.
  standard->SetButtons({ID_FILE_NEW, ID_FILE_SAVE, 0, ID_TOOLS_OPTIONS, ID_TOOLS_STATUS});
  standard->ResetButtons();
  EXPECT_EQ(standard->DropDownMenu(ID_TOOLS_STATUS), nullptr);
  ASSERT_NE(standard->ButtonOf(ID_TOOLS_STATUS), nullptr);
  EXPECT_EQ(standard->ButtonOf(ID_TOOLS_STATUS)->menu(), nullptr);
  // The View toolbar likewise: without the layout button, neither Full
  // screen nor PIP gets a menu; Capture and Zoom stand alone.
  CCustomToolBar* view = f.Bar(ID_VIEW_TOOLBAR_VIEW);
  // Without the layout button, Full screen and PIP stand alone as well.
  view->SetButtons({ID_VIEW_FULL_SCREEN, ID_VIEW_PIP_PRIMARY});
  view->ResetButtons();
  EXPECT_EQ(view->DropDownMenu(ID_VIEW_FULL_SCREEN), nullptr);
  EXPECT_EQ(view->DropDownMenu(ID_VIEW_PIP_PRIMARY), nullptr);
  // With Open back, both come again.
  standard->SetButtons({ID_FILE_NEW, ID_FILE_OPEN, ID_TOOLS_STATUS});
  standard->ResetButtons();
  EXPECT_NE(standard->DropDownMenu(ID_FILE_OPEN), nullptr);
  EXPECT_NE(standard->DropDownMenu(ID_TOOLS_STATUS), nullptr);
}

// --- the zoom button and the menu bar across a restart --------------------------

TEST(ZoomButton, ItsTwoValuesSurviveARestartAndTheMinimumWidthAppliesWhenHorizontal) {
  QTemporaryDir dir;
  // The profile outlives both frames, so the second frame reads what the first one saved.
  platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
  {
    TFrame f(&profile);
    auto& zoom = f.frame->ZoomToolBar()->ZoomButton();
    // The two values come back as MinWidth 140 and Extra -7.
    zoom.SetValues(140, -7);
    f.frame->ZoomToolBar()->ApplyZoomButtonSize();
    // The first frame is closed and destroyed at the end of its block, before the second is made.
    f.frame->close();
  }
  TFrame f(&profile);
  f.frame->RestoreWorkspace();
  ToolBarZoom::CToolBarZoom* bar = f.frame->ZoomToolBar();
  EXPECT_EQ(bar->ZoomButton().MinWidth(), 140);
  EXPECT_EQ(bar->ZoomButton().Extra(), -7);
  ASSERT_NE(bar->ButtonOf(ID_ZOOM_100), nullptr);
  EXPECT_EQ(bar->ButtonOf(ID_ZOOM_100)->minimumWidth(), 140);
  bar->setOrientation(Qt::Vertical);
  // Vertical, the button drops its minimum width to 0.
  EXPECT_EQ(bar->ButtonOf(ID_ZOOM_100)->minimumWidth(), 0);
  // Horizontal, a calculated size of 30×20 is widened to the minimum width, 140×20. Vertical, it
  // stays 30×20.
  EXPECT_EQ(bar->ZoomButton().OnCalculateSize(QSize(30, 20), true), QSize(140, 20));
  EXPECT_EQ(bar->ZoomButton().OnCalculateSize(QSize(30, 20), false), QSize(30, 20));
}

TEST(ZoomButton, ASavedValueShorterThanEightBytesIsIgnoredAndTheRestOfTheLayoutLoads) {
  // Every size tried is shorter than the eight bytes the value needs, from empty up to one byte
  // short.
  for (std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{7}}) {
    QTemporaryDir dir;
    platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
    {
      TFrame f(&profile);
      // Real values and other layout changes are saved first, so the check below can tell
      // "ignored" apart from "nothing was saved".
      f.frame->ZoomToolBar()->ZoomButton().SetValues(90, 3);
      f.Bar(ID_VIEW_TOOLBAR_NAVIGATE)->ShowButton(ID_NAVIGATE_LAST, false);
      f.frame->ShowMenuBar(false);
      f.frame->close();
    }
    // The saved value cut short.
    const std::uint8_t bytes[8] = {0x5a, 0, 0, 0, 3, 0, 0, 0};
    // Only the first `size` bytes are written over the saved zoom value.
    ASSERT_TRUE(profile.WriteBinaryValue("Software\\Halvane\\Tovrin\\Workspace", "ZoomButton", bytes, size));
    TFrame f(&profile);
    f.frame->RestoreWorkspace();
    // The short value is dropped, so both values fall back to 0.
    EXPECT_EQ(f.frame->ZoomToolBar()->ZoomButton().MinWidth(), 0) << size;
    EXPECT_EQ(f.frame->ZoomToolBar()->ZoomButton().Extra(), 0) << size;
    // The rest of the workspace still loads: the hidden Last button, the hidden menu bar and the
    // zoom drop-down.
    EXPECT_FALSE(f.Bar(ID_VIEW_TOOLBAR_NAVIGATE)->IsButtonShown(ID_NAVIGATE_LAST)) << size;
    EXPECT_FALSE(f.frame->IsMenuBarShown()) << size;
    EXPECT_NE(f.Bar(ID_VIEW_TOOLBAR_ZOOM)->DropDownMenu(ID_ZOOM_100), nullptr) << size;
  }
}

TEST(MenuBar, ClosesAndComesBackFromTheToolbarListAndTheDockingAreasMenuAndARestartKeepsIt) {
  QTemporaryDir dir;
  platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
  // Finds the "Menu Bar" toggle in whichever menu is given.
  const auto toggleIn = [](QMenu* menu) -> QAction* { return Item(menu, "Menu Bar"); };
  {
    TFrame f(&profile);
    ASSERT_NE(f.frame->MainMenuBar(), nullptr);
    // The main menu bar is one that may be closed.
    EXPECT_TRUE(f.frame->MainMenuBar()->CanBeClosed());
    // The toolbar list of the View menu.
    QMenu* list = f.frame->menuBar()->findChild<QMenu*>("Toolbars and Docking Windows");
    ASSERT_NE(list, nullptr);
    // The toolbar list is updated as for showing, so the toggle exists and its check mark is
    // current.
    emit list->aboutToShow();
    ASSERT_NE(toggleIn(list), nullptr);
    EXPECT_TRUE(toggleIn(list)->isChecked());
    toggleIn(list)->trigger();
    EXPECT_FALSE(f.frame->menuBar()->isVisible());
    EXPECT_FALSE(toggleIn(list)->isChecked());
    toggleIn(list)->trigger();
    EXPECT_TRUE(f.frame->menuBar()->isVisible());
    // The docking area's menu.
    std::unique_ptr<QMenu> docking(f.frame->createPopupMenu());
    ASSERT_NE(toggleIn(docking.get()), nullptr);
    toggleIn(docking.get())->trigger();
    EXPECT_FALSE(f.frame->menuBar()->isVisible());
    // A new menu is built, so its check mark reflects the bar now being hidden.
    docking.reset(f.frame->createPopupMenu());
    EXPECT_FALSE(toggleIn(docking.get())->isChecked());
    toggleIn(docking.get())->trigger();
    EXPECT_TRUE(f.frame->menuBar()->isVisible());
    // Closed at exit.
    toggleIn(docking.get())->trigger();
    f.frame->close();
  }
  {
    TFrame f(&profile);
    f.frame->RestoreWorkspace();
    EXPECT_FALSE(f.frame->menuBar()->isVisible());
    // The keys still reach the commands.
    EXPECT_TRUE(f.frame->actions().contains(f.frame->Router()->Action(ID_FILE_OPEN)));
    // Shown again and saved at close, so the third frame restores it visible.
    f.frame->ShowMenuBar(true);
    f.frame->close();
  }
  TFrame f(&profile);
  f.frame->RestoreWorkspace();
  EXPECT_TRUE(f.frame->menuBar()->isVisible());
}

// --- closing ------------------------------------------------------------------

TEST(Closing, ASecondCloseStartsNoSecondWaiterAndTheWindowClosesAtTheFirstTryAfterTheDocumentAgreed) {
  TFrame f;
  TDoc* busy = f.AddDoc("Busy");
  busy->mayClose = false;
  int agreed = 0;
  busy->agreedLog = &agreed;
  // Waiters are counted as QTimer children of the frame.
  const auto timers = [&] { return f.frame->findChildren<QTimer*>().size(); };
  const auto before = timers();
  // The busy document refuses, so the close fails and one new timer starts waiting.
  EXPECT_FALSE(f.frame->close());
  const auto waiting = timers();
  EXPECT_GT(waiting, before);
  // A second close while waiting fails too and adds no timer.
  EXPECT_FALSE(f.frame->close());
  EXPECT_EQ(timers(), waiting) << "a second waiter";
  // The document agrees: the next try closes, asking it once more only.
  busy->mayClose = true;
  // Up to 500 rounds of events, each up to 20 ms with a short sleep, until the waiter retries and
  // the frame hides.
  for (int i = 0; i < 500 && f.frame->isVisible(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (f.frame->isVisible()) QThread::msleep(2);
  }
  EXPECT_FALSE(f.frame->isVisible());
  EXPECT_TRUE(f.frame->ChildFrames().empty());
  // Only one agreeing answer was given, so after agreeing the document was asked only once more,
  // on the try that closed.
  EXPECT_EQ(agreed, 1);
}
