// The main frame's toolbars: the customisation drop-down, the user's own
// toolbars, menu-item tooltips and the buttons documents set.

#include "shell/toolbars.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>

#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/icons.h"
#include "shell/main_frame.h"

using namespace shell;
using MainFrame::CMainFrame;

namespace {

// Builds a complete main frame over its own shell state, program settings and command target,
// optionally backed by a settings profile; a null profile leaves the frame without one. The frame
// is declared last, so it is destroyed first, before the state, settings and command target it was
// built with.
struct TFrame {
  // The profile is handed over before LoadFrame runs; the frame is then shown and pending events
  // are processed, so later checks on visibility and on item geometry see a laid-out window.
  explicit TFrame(platform::qt::CRegistryAccess* profile = nullptr) {
    frame = std::make_unique<CMainFrame>(state, cfg, &app);
    frame->SetProfile(profile);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
  }
  // Returns the QAction the frame's command router keeps for a command id; the same object is what
  // menus, toolbar buttons and the customisation lists refer to.
  QAction* Action(UINT id) { return frame->Router()->Action(id); }
  TShellState state;
  TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
};

// Renders an icon at 24 pixels into an image, so the tests compare what is drawn rather than QIcon
// objects, which can differ while showing the same picture.
QImage Picture(const QIcon& icon) { return icon.pixmap(24).toImage(); }
// The reference picture of a command's own icon at the same size; equality with Picture of a
// button means the button shows that command's image.
QImage ImageOf(UINT command) { return Picture(CommandIcon(command, 24)); }
// What a toolbar's button shows: its tool button's image, or the image it
// will show while it is hidden.
QImage Shown(CCustomToolBar* bar, UINT id) {
  // ButtonOf yields null when the toolbar has no tool button for the command, and the image kept
  // for it is read instead; both paths go through Picture, so a comparison holds whether or not
  // the button is on screen.
  if (QToolButton* b = bar->ButtonOf(id)) return Picture(b->icon());
  return Picture(bar->ButtonIcon(id));
}
// Puts another image on a shown button, to see whether an update sets it.
void Smudge(CCustomToolBar* bar, UINT id) {
  // ASSERT_NE returns from this helper on failure, so a missing button stops the smudge rather
  // than crashing. The New command's picture is the marker: a later ImageOf(ID_FILE_NEW) means no
  // update touched the button.
  QToolButton* b = bar->ButtonOf(id);
  ASSERT_NE(b, nullptr);
  b->setIcon(CommandIcon(ID_FILE_NEW, 24));
}

// The customisation menu of a toolbar as its drop-down button shows it.
std::unique_ptr<QMenu> CustomizeMenu(CCustomToolBar* bar) {
  // The menu has no parent and is owned by the returned pointer; FillCustomizeMenu fills it the
  // way the drop-down does, so each call gives a fresh copy whose entries reflect the toolbar's
  // current state.
  auto menu = std::make_unique<QMenu>();
  bar->FillCustomizeMenu(menu.get());
  return menu;
}

// Depth-first search by exact text, ampersands included; an entry with a submenu is compared by
// its own text before its submenu is searched, and the first match wins. Returns null when nothing
// matches.
QAction* Find(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = Find(a->menu(), text)) return inner;
  }
  return nullptr;
}

// The entry of a command in a customisation menu.
QAction* ByCommand(QMenu* menu, UINT id) {
  // Entries that own a submenu are only descended into, never matched themselves, and separators
  // are skipped; every other entry matches when its data, read as an unsigned number, equals the
  // command id.
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* inner = ByCommand(a->menu(), id)) return inner;
    } else if (!a->isSeparator() && a->data().toUInt() == id) {
      return a;
    }
  }
  return nullptr;
}

// findChild searches all descendants by object name, so the submenu must be a child of the menu
// and carry that object name for it to be found; null otherwise.
QMenu* SubMenu(QMenu* menu, const char* name) { return menu->findChild<QMenu*>(name); }

}  // namespace

// For every toolbar in the frame's table, the customise button must exist, carry its tooltip and
// be the widget of the last action, so nothing is placed after it.
TEST(Toolbars, EveryToolbarEndsWithTheCustomizeDropDown) {
  TFrame f;
  for (const auto& info : MainFrame::Toolbars()) {
    CCustomToolBar* tb = f.frame->ToolBar(info.id);
    ASSERT_NE(tb, nullptr);
    QToolButton* button = tb->CustomizeButton();
    ASSERT_NE(button, nullptr) << info.caption;
    EXPECT_EQ(button->toolTip(), "Customize...");
    EXPECT_EQ(tb->widgetForAction(tb->actions().back()), button) << "at the end";
    auto menu = CustomizeMenu(tb);
    // The options command is the very same QAction the router holds, not a copy, and it is the
    // last entry of each customise menu.
    EXPECT_EQ(menu->actions().back(), f.Action(ID_APP_OPTIONS)) << "the options command ends the menu";
    EXPECT_NE(SubMenu(menu.get(), "AddOrRemoveButtons"), nullptr);
  }
  // "Customize..." opens the Customize sheet: off while the frame has no way
  // to run it, on once the application gave it one.
  f.frame->Router()->UpdateActions();
  // With no options sheet runner set yet, the update pass leaves the options command disabled.
  EXPECT_FALSE(f.Action(ID_APP_OPTIONS)->isEnabled());
  int opened = 0;
  // The runner counts only calls made with category 29, so opened reaching 1 shows that triggering
  // the command ran it exactly once with that category; its false return is not checked here.
  f.frame->SetOptionsSheetRunner([&opened](QObject*, std::int32_t category) {
    opened += category == 29;
    return false;
  });
  // The enabled state is read only after another update pass, which must see the runner and enable
  // the command.
  f.frame->Router()->UpdateActions();
  EXPECT_TRUE(f.Action(ID_APP_OPTIONS)->isEnabled());
  f.Action(ID_APP_OPTIONS)->trigger();
  EXPECT_EQ(opened, 1);
}

TEST(Toolbars, QuickCustomizationShowsAndHidesButtonsAndTheSetIsSavedWithTheLayout) {
  // The temporary directory removes its files at the end of the test; the profile is declared
  // before both frames, so it outlives both.
  QTemporaryDir dir;
  platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
  {
    // The first frame changes the layout and is closed; the second, built over the same profile,
    // must find those changes once RestoreWorkspace runs.
    TFrame f(&profile);
    CCustomToolBar* nav = f.frame->ToolBar(ID_VIEW_TOOLBAR_NAVIGATE);
    auto menu = CustomizeMenu(nav);
    QMenu* buttons = SubMenu(menu.get(), "AddOrRemoveButtons");
    ASSERT_NE(buttons, nullptr);
    std::vector<UINT> listed;
    // Only checkable entries stand for buttons; each starts ticked, and their order must equal the
    // toolbar's visible commands.
    for (QAction* a : buttons->actions())
      if (a->isCheckable()) {
        EXPECT_TRUE(a->isChecked());
        listed.push_back(a->data().toUInt());
      }
    EXPECT_EQ(listed, nav->VisibleCommands());
    // Unticking a button takes it off the toolbar only; the menu keeps it.
    ByCommand(buttons, ID_NAVIGATE_PREVIOUS)->setChecked(false);
    ByCommand(buttons, ID_NAVIGATE_LAST)->setChecked(false);
    // Unticking Previous and Last leaves the other three of the five Navigate buttons in their
    // original order.
    EXPECT_EQ(nav->VisibleCommands(),
              (std::vector<UINT>{ID_NAVIGATE_FIRST, ID_NAVIGATE_NEXT, ID_NAVIGATE_SOURCE_LIST}));
    // The command itself stays visible; only its button on this toolbar is taken away, and the
    // menu entry remains.
    EXPECT_TRUE(f.Action(ID_NAVIGATE_PREVIOUS)->isVisible());
    // The Standard toolbar's separators close up around a hidden group.
    CCustomToolBar* standard = f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD);
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_PASTE}) standard->ShowButton(id, false);
    // Counts the longest run of consecutive separator actions. The loop ignores visibility, so the
    // toolbar must drop the surplus separator from its action list, not just hide it; a longest
    // run of 1 means no two separators meet after Copy and Paste are hidden.
    int separatorsInARow = 0, most = 0;
    for (QAction* a : standard->actions()) {
      separatorsInARow = a->isSeparator() ? separatorsInARow + 1 : 0;
      most = std::max(most, separatorsInARow);
    }
    EXPECT_EQ(most, 1);
    // The frame is closed before it is destroyed, while the profile is still alive.
    f.frame->close();
  }
  {
    TFrame f(&profile);
    // The saved layout comes back only through RestoreWorkspace, which must report success.
    EXPECT_TRUE(f.frame->RestoreWorkspace());
    CCustomToolBar* nav = f.frame->ToolBar(ID_VIEW_TOOLBAR_NAVIGATE);
    EXPECT_EQ(nav->VisibleCommands(),
              (std::vector<UINT>{ID_NAVIGATE_FIRST, ID_NAVIGATE_NEXT, ID_NAVIGATE_SOURCE_LIST}));
    EXPECT_FALSE(f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD)->IsButtonShown(ID_EDIT_COPY));
    // "Reset Toolbar" brings every button back.
    auto menu = CustomizeMenu(nav);
    // Reset Toolbar is triggered from a freshly filled menu and puts all five Navigate buttons
    // back in their original order.
    Find(menu.get(), "Reset Toolbar")->trigger();
    EXPECT_EQ(nav->VisibleCommands(),
              (std::vector<UINT>{ID_NAVIGATE_FIRST, ID_NAVIGATE_PREVIOUS, ID_NAVIGATE_NEXT, ID_NAVIGATE_LAST,
                                 ID_NAVIGATE_SOURCE_LIST}));
  }
}

// Cut must appear neither in the Standard toolbar's customise menu nor among its visible buttons,
// while Copy appears in both.
TEST(Toolbars, NonPermittedCommandsAreNotOfferedForCustomization) {
  TFrame f;
  auto menu = CustomizeMenu(f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD));
  EXPECT_EQ(ByCommand(menu.get(), ID_EDIT_CUT), nullptr);
  EXPECT_NE(ByCommand(menu.get(), ID_EDIT_COPY), nullptr);
  const auto shown = f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD)->VisibleCommands();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), ID_EDIT_CUT), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), ID_EDIT_COPY), shown.end());
}

TEST(Toolbars, UserToolbarsAreCreatedFilledDeletedAndKept) {
  QTemporaryDir dir;
  platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
  {
    TFrame f(&profile);
    // "New Toolbar..." asks for the name; a cancelled or empty name makes none.
    std::optional<QString> answer;
    // Two prompts are set: the first returns whatever answer holds at the time it is asked, and
    // the second returns true for any question, so a confirmation never stops a step.
    f.frame->SetCustomizePrompts(
        {[&answer](const QString&) { return answer; }, [](const QString&) { return true; }});
    auto menu = CustomizeMenu(f.frame->ToolBar(ID_VIEW_TOOLBAR_ZOOM));
    QAction* create = Find(menu.get(), "New Toolbar...");
    ASSERT_NE(create, nullptr);
    // A toolbar built into the frame has no Delete entry in its menu.
    EXPECT_EQ(Find(menu.get(), "Delete Toolbar"), nullptr) << "the frame's toolbars stay";
    // With the prompt cancelled, triggering New Toolbar makes no toolbar.
    create->trigger();
    EXPECT_TRUE(f.frame->UserToolbars().empty());
    answer = QString("My tools");
    create->trigger();
    // A named answer makes exactly one toolbar; it takes the first user id, the given title, is
    // found by that id, and gets its own customise button.
    ASSERT_EQ(f.frame->UserToolbars().size(), 1u);
    CCustomToolBar* mine = f.frame->UserToolbars().front();
    EXPECT_EQ(mine->Id(), static_cast<UINT>(ID_USER_TOOLBAR_FIRST));
    EXPECT_EQ(mine->windowTitle(), "My tools");
    EXPECT_EQ(f.frame->ToolBar(ID_USER_TOOLBAR_FIRST), mine);
    ASSERT_NE(mine->CustomizeButton(), nullptr);

    // Commands come from the customise menu's list of the menu bar's commands.
    auto own = CustomizeMenu(mine);
    // The AddCommand submenu lists commands by their action text with ampersands removed;
    // triggering an entry appends that command, so Zoom In then Full Screen end up in that order.
    QMenu* add = SubMenu(own.get(), "AddCommand");
    ASSERT_NE(add, nullptr);
    QAction* zoomIn = ByCommand(add, ID_ZOOM_IN);
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_EQ(zoomIn->text(), f.Action(ID_ZOOM_IN)->text().remove('&'));
    zoomIn->trigger();
    ByCommand(add, ID_VIEW_FULL_SCREEN)->trigger();
    EXPECT_EQ(mine->VisibleCommands(), (std::vector<UINT>{ID_ZOOM_IN, ID_VIEW_FULL_SCREEN}));
    EXPECT_EQ(ByCommand(add, ID_EDIT_CUT), nullptr) << "non-permitted commands are not offered";
    EXPECT_NE(ByCommand(add, ID_EDIT_COPY), nullptr);
    // AddUserToolbarCommand refuses a command the toolbar already has, an id with no command and a
    // toolbar that is not a user toolbar; for a new command on a user toolbar it succeeds and
    // appends it.
    EXPECT_FALSE(f.frame->AddUserToolbarCommand(mine->Id(), ID_ZOOM_IN)) << "once only";
    EXPECT_FALSE(f.frame->AddUserToolbarCommand(mine->Id(), 12345)) << "no such command";
    EXPECT_FALSE(f.frame->AddUserToolbarCommand(ID_VIEW_TOOLBAR_ZOOM, ID_ZOOM_10)) << "not a user toolbar";
    EXPECT_TRUE(f.frame->AddUserToolbarCommand(mine->Id(), ID_ZOOM_10));

    // At most ten, with the ids 59432..59441; a deleted one frees its id.
    for (int i = 2; i <= 10; ++i)
      ASSERT_NE(f.frame->CreateUserToolbar(QString("Bar %1").arg(i)), nullptr) << i;
    // With the first toolbar and the nine made in the loop there are ten, and the last holds the
    // last user id; an eleventh is refused and New Toolbar is disabled.
    EXPECT_EQ(f.frame->UserToolbars().back()->Id(), static_cast<UINT>(ID_USER_TOOLBAR_LAST));
    EXPECT_EQ(f.frame->CreateUserToolbar("Eleventh"), nullptr);
    EXPECT_FALSE(Find(CustomizeMenu(mine).get(), "New Toolbar...")->isEnabled());
    auto third = CustomizeMenu(f.frame->ToolBar(ID_USER_TOOLBAR_FIRST + 2));
    // Deleting the third toolbar through its menu frees its id, and the next toolbar made takes
    // that id.
    Find(third.get(), "Delete Toolbar")->trigger();
    EXPECT_EQ(f.frame->ToolBar(ID_USER_TOOLBAR_FIRST + 2), nullptr);
    EXPECT_EQ(f.frame->CreateUserToolbar("Again")->Id(), static_cast<UINT>(ID_USER_TOOLBAR_FIRST + 2));
    // The third is deleted again, leaving nine; a frame toolbar cannot be deleted this way.
    EXPECT_TRUE(f.frame->DeleteUserToolbar(ID_USER_TOOLBAR_FIRST + 2));
    EXPECT_FALSE(f.frame->DeleteUserToolbar(ID_VIEW_TOOLBAR_STANDARD));
    // Full Screen stays on the toolbar's button list but hidden, so the reload must keep the list
    // and the hidden set apart.
    mine->ShowButton(ID_VIEW_FULL_SCREEN, false);
    f.frame->close();
  }
  {
    TFrame f(&profile);
    // A new frame makes no user toolbars until the saved layout is restored.
    EXPECT_TRUE(f.frame->UserToolbars().empty()) << "made from the saved layout";
    f.frame->RestoreWorkspace();
    ASSERT_EQ(f.frame->UserToolbars().size(), 9u);
    CCustomToolBar* mine = f.frame->ToolBar(ID_USER_TOOLBAR_FIRST);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->IsUserToolbar());
    EXPECT_EQ(mine->windowTitle(), "My tools");
    // Buttons keeps every command in order, the hidden one included, while VisibleCommands leaves
    // the hidden one out.
    EXPECT_EQ(mine->Buttons(), (std::vector<UINT>{ID_ZOOM_IN, ID_VIEW_FULL_SCREEN, ID_ZOOM_10}));
    EXPECT_EQ(mine->VisibleCommands(), (std::vector<UINT>{ID_ZOOM_IN, ID_ZOOM_10}));
    EXPECT_EQ(f.frame->ToolBar(ID_USER_TOOLBAR_FIRST + 2), nullptr);
    ASSERT_NE(mine->CustomizeButton(), nullptr);
    // Its window id shows and hides it, and the View menu lists it.
    EXPECT_TRUE(mine->isVisible());
    // Executing the toolbar's own id through the router toggles its visibility; here a shown
    // toolbar is hidden.
    f.frame->Router()->Execute(ID_USER_TOOLBAR_FIRST);
    EXPECT_FALSE(mine->isVisible());
    QMenu* bars = f.frame->menuBar()->findChild<QMenu*>("Toolbars and Docking Windows");
    ASSERT_NE(bars, nullptr);
    // The menu is filled only when it is about to show, so the signal is emitted by hand before
    // its entries are searched.
    emit bars->aboutToShow();
    EXPECT_NE(Find(bars, "My tools"), nullptr);
    // An id with no toolbar behind it reports disabled.
    EXPECT_FALSE(f.frame->Router()->Update(ID_USER_TOOLBAR_FIRST + 2).Enabled()) << "no toolbar with that id";
  }
}

TEST(Toolbars, StoredUserToolbarsWithBadEntriesAreTakenAsFarAsTheyMakeSense) {
  QTemporaryDir dir;
  platform::qt::CRegistryAccess profile(dir.filePath("settings.ini"));
  // The settings key is written before any frame exists, so the frame reads these entries as if an
  // earlier run had stored them.
  const char* key = "Software\\Halvane\\Tovrin\\Workspace\\UserToolbars";
  profile.WriteStringValue(key, "Name59433", "Kept");
  // Of this command list, the text entry, the empty entry, unknown ids, a non-permitted id and the
  // repeat are all dropped, leaving two commands in their stored order.
  profile.WriteStringValue(key, "Commands59433", "32781,junk,,99999,57635,32781,32782");
  // A name of spaces only makes no toolbar.
  profile.WriteStringValue(key, "Name59434", "   ");
  // An id outside the ten user ids makes no toolbar even though its name is valid.
  profile.WriteStringValue(key, "Name59500", "Out of range");
  TFrame f(&profile);
  f.frame->RestoreWorkspace();
  // Only the entry with a usable name and an id in range survives, and it keeps the id it was
  // stored under.
  ASSERT_EQ(f.frame->UserToolbars().size(), 1u);
  CCustomToolBar* kept = f.frame->UserToolbars().front();
  EXPECT_EQ(kept->Id(), 59433u);
  // Unknown, non-permitted (Cut) and repeated commands are left out.
  EXPECT_EQ(kept->Buttons(), (std::vector<UINT>{ID_ZOOM_IN, ID_ZOOM_OUT}));
}

// OnMenuButtonToolHitTest reports whether a menu item gets a tooltip and writes the tip only in
// that case; a null tip pointer is accepted and gives the same answer.
TEST(Toolbars, MenuItemTooltipsAreTheItemTextWithoutAmpersands) {
  struct TCase {
    UINT id;
    const char* text;
    bool shown;
    const char* tip;
  };
  // Every ampersand is removed, doubled ones too: "&&Save && Go" loses all four and becomes "Save
  // Go" with two spaces. Id 0, the all-ones id, an empty text and a text made only of ampersands
  // get no tip; other spacing is kept as it is.
  const TCase cases[] = {
      {ID_FILE_OPEN, "&Open...", true, "Open..."},
      {ID_APP_EXIT, "E&xit", true, "Exit"},
      {ID_ZOOM_100, "100%  : Actual Size", true, "100%  : Actual Size"},
      {ID_FILE_NEW, "&&Save && Go", true, "Save  Go"},
      {0, "&File", false, ""},
      {static_cast<UINT>(-1), "Popup", false, ""},
      {ID_FILE_NEW, "", false, ""},
      {ID_FILE_NEW, "&&&", false, ""},
  };
  for (const TCase& c : cases) {
    // The sentinel text shows whether the call wrote to the tip when it should not have.
    QString tip = "untouched";
    EXPECT_EQ(CMainFrame::OnMenuButtonToolHitTest(c.id, c.text, &tip), c.shown) << c.text;
    EXPECT_EQ(tip, c.shown ? QString(c.tip) : QString("untouched")) << c.text;
    EXPECT_EQ(CMainFrame::OnMenuButtonToolHitTest(c.id, c.text, nullptr), c.shown) << c.text;
  }

  // The menus of the menu bar show them.
  TFrame f;
  QMenu* file = f.frame->menuBar()->findChild<QMenu*>("File");
  ASSERT_NE(file, nullptr);
  // The menu is popped up and events are processed so that it is laid out and actionGeometry
  // returns the Exit item's real rectangle.
  file->popup(QPoint(10, 10));
  QApplication::processEvents();
  QAction* exit = f.Action(ID_APP_EXIT);
  const QPoint at = file->actionGeometry(exit).center();
  QHelpEvent help(QEvent::ToolTip, at, file->mapToGlobal(at));
  // The help event is delivered at once to the menu, and the tooltip the menu then shows is read
  // back.
  QApplication::sendEvent(file, &help);
  EXPECT_EQ(QToolTip::text(), "Exit");
  file->hide();
}

TEST(Toolbars, ThePaneMenuListsPanesAndToolbarsAndCustomize) {
  TFrame f;
  f.frame->CreateUserToolbar("Mine");
  // createPopupMenu hands the caller a new menu, which the pointer owns; only visible
  // non-separator entries are compared, so hidden entries do not count.
  std::unique_ptr<QMenu> menu(f.frame->createPopupMenu());
  ASSERT_NE(menu, nullptr);
  std::vector<QString> texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible()) texts.push_back(a->text());
  // The list covers the frame's toolbars, the user toolbar just made and two docking panes, and
  // the customise command closes the menu.
  for (const char* name : {"Standard", "Navigate", "Play", "Replay", "Capture", "View", "Zoom", "DVD", "Mine",
                           "Tovrin Explorer", "Properties"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString(name)), texts.end()) << name;
  EXPECT_EQ(menu->actions().back(), f.Action(ID_APP_OPTIONS));
  EXPECT_EQ(menu->actions().back()->text(), "Customize...");
}

// --- the buttons documents set ---------------------------------------------

TEST(Toolbars, ChannelButtonsShowTheChannelSetOfTheirByte) {
  TFrame f;
  // Each channel button reads one column of the four-channel record, is shown on one toolbar under
  // one command, and has its own update call.
  struct TButton {
    const char* name;
    TChannelButtonByte byte;
    UINT command;
    CCustomToolBar* bar;
    std::function<void(TChannelButtonState*)> update;
  };
  const TButton buttons[] = {
      {"source list", CBS_SOURCE_LIST, ID_NAVIGATE_SOURCE_LIST, f.frame->NavigateToolBar(),
       [&](TChannelButtonState* s) { f.frame->NavigateToolBar()->UpdateSourceListButton(s); }},
      {"playing", CBS_PLAYING, ID_NAVIGATE_ENABLE_PLAYING, f.frame->GoToolBar(),
       [&](TChannelButtonState* s) { f.frame->GoToolBar()->UpdateEnablePlayingButton(s); }},
      {"replay", CBS_REPLAY, ID_REPLAY_ENABLE, f.frame->ReplayToolBar(),
       [&](TChannelButtonState* s) { f.frame->ReplayToolBar()->UpdateEnableReplayButton(s); }},
      {"dvd", CBS_DVD_NAVIGATION, ID_DVD_ENABLE_NAVIGATION, f.frame->DvdToolBar(),
       [&](TChannelButtonState* s) { f.frame->DvdToolBar()->UpdateNavigationButton(s); }},
  };
  // The sixteen sets: channel 1 is the highest bit.
  struct TSet {
    // Index 0 is channel 1; the image id is 32908 plus 8, 4, 2 and 1 for channels 1 to 4. For
    // example {0,1,0,1} gives 32908 + 4 + 1 = 32913.
    bool ch[4];
    UINT image;
  };
  // The pairwise check after the table compares each of the sixteen images with every later one,
  // 120 pairs, so a wrong bit order could not pass by two images being alike.
  const TSet sets[] = {
      {{0, 0, 0, 0}, 32908}, {{0, 0, 0, 1}, 32909}, {{0, 0, 1, 0}, 32910}, {{0, 0, 1, 1}, 32911},
      {{0, 1, 0, 0}, 32912}, {{0, 1, 0, 1}, 32913}, {{0, 1, 1, 0}, 32914}, {{0, 1, 1, 1}, 32915},
      {{1, 0, 0, 0}, 32916}, {{1, 0, 0, 1}, 32917}, {{1, 0, 1, 0}, 32918}, {{1, 0, 1, 1}, 32919},
      {{1, 1, 0, 0}, 32920}, {{1, 1, 0, 1}, 32921}, {{1, 1, 1, 0}, 32922}, {{1, 1, 1, 1}, 32923},
  };
  // No two of the sixteen images look alike.
  for (UINT a = 32908; a <= 32923; ++a)
    for (UINT b = a + 1; b <= 32923; ++b) EXPECT_NE(ImageOf(a), ImageOf(b)) << a << " " << b;

  for (const TButton& button : buttons) {
    for (const TSet& set : sets) {
      TChannelButtonState state;
      // Sets only this button's column for each channel from the set being tried.
      for (int ch = 0; ch < 4; ++ch) state.channel[ch][button.byte] = set.ch[ch] ? 1 : 0;
      // Other bytes of the record do not count.
      for (int ch = 0; ch < 4; ++ch) state.channel[ch][(button.byte + 1) % 5] = 1;
      button.update(&state);
      // The sets are tried in order and each differs from the one before, so each update must
      // answer 1 and show that set's image.
      EXPECT_EQ(state.answered, 1) << button.name << " " << set.image;
      EXPECT_EQ(Shown(button.bar, button.command), ImageOf(set.image)) << button.name << " " << set.image;
    }
    // The same set again leaves the button alone.
    Smudge(button.bar, button.command);
    TChannelButtonState same;
    for (int ch = 0; ch < 4; ++ch) same.channel[ch][button.byte] = 1;
    button.update(&same);
    EXPECT_EQ(same.answered, 0) << button.name;
    EXPECT_EQ(Shown(button.bar, button.command), ImageOf(ID_FILE_NEW)) << button.name;
    // Values other than 1 count as set; a null record does nothing.
    same.channel[0][button.byte] = 0;
    same.channel[3][button.byte] = 7;
    button.update(&same);
    EXPECT_EQ(Shown(button.bar, button.command), ImageOf(32915)) << button.name;
    // A null record must be ignored without touching the button.
    button.update(nullptr);
  }
}

// The state records a command's update handler reports reach the toolbar
// that shows them, whoever asks for the update; a record of another kind, or
// a command whose handler reports none, leaves every button alone.
TEST(Toolbars, TheUpdateStateACommandReportsReachesTheToolbarThatShowsIt) {
  TFrame f;
  std::map<UINT, std::any> reported;
  // Each handler reports the state the map holds for its command; a command missing from the map
  // reports none.
  for (UINT id :
       {ID_NAVIGATE_SOURCE_LIST, ID_NAVIGATE_START_PAUSE, ID_NAVIGATE_ENABLE_PLAYING, ID_REPLAY_REVERSE,
        ID_REPLAY_ENABLE, ID_CAPTURE_RECORD, ID_CAPTURE_IMAGE, ID_DVD_ENABLE_NAVIGATION})
    f.app.OnUpdate(id, [&reported](platform::qt::TCmdUI& ui) {
      if (auto it = reported.find(ui.Id()); it != reported.end()) ui.SetState(it->second);
    });
  // The Replay and DVD toolbars are shown, and events processed, so that every case runs against a
  // shown toolbar.
  f.frame->ReplayToolBar()->show();
  f.frame->DvdToolBar()->show();
  QApplication::processEvents();

  // Builds a record with only the given column set on each of the four channels.
  const auto channels = [](TChannelButtonByte byte, bool c1, bool c2, bool c3, bool c4) {
    TChannelButtonState s;
    const bool on[4] = {c1, c2, c3, c4};
    for (int ch = 0; ch < 4; ++ch) s.channel[ch][byte] = on[ch] ? 1 : 0;
    return s;
  };
  // Recorder on with channel 3 selected but not running, which the capture test maps to the armed
  // image.
  TCaptureButtonState armed;
  armed.recorder = 1;
  armed.channel[2][0] = 1;
  // Channel 2 set in the second column, which the capture test maps to the image for the second
  // channel.
  TCaptureButtonState second;
  second.channel[1][1] = 1;
  struct TCase {
    const char* name;
    UINT command;
    std::any state;
    CCustomToolBar* bar;
    UINT button;  // the button made with this command
    UINT image;   // what it shows afterwards
  };
  // Each case names the command that reports, the state it reports, the toolbar and button that
  // must show it and the image expected; play running with no pause carries the Pause picture, and
  // a record with channel 2 set turns reverse replay on.
  const TCase cases[] = {
      {"source list", ID_NAVIGATE_SOURCE_LIST, channels(CBS_SOURCE_LIST, true, false, false, true),
       f.frame->NavigateToolBar(), ID_NAVIGATE_SOURCE_LIST, ChannelSetImage(true, false, false, true)},
      {"playing", ID_NAVIGATE_ENABLE_PLAYING, channels(CBS_PLAYING, false, true, true, false),
       f.frame->GoToolBar(), ID_NAVIGATE_ENABLE_PLAYING, ChannelSetImage(false, true, true, false)},
      {"play running", ID_NAVIGATE_START_PAUSE, TPlayButtonState{1, 0}, f.frame->GoToolBar(),
       ID_NAVIGATE_START_PAUSE, ID_NAVIGATE_PAUSE},
      {"play paused", ID_NAVIGATE_START_PAUSE, TPlayButtonState{1, 1}, f.frame->GoToolBar(),
       ID_NAVIGATE_START_PAUSE, ID_NAVIGATE_START_PAUSE},
      {"replay", ID_REPLAY_ENABLE, channels(CBS_REPLAY, false, false, true, false), f.frame->ReplayToolBar(),
       ID_REPLAY_ENABLE, ChannelSetImage(false, false, true, false)},
      {"reverse", ID_REPLAY_REVERSE, channels(CBS_REVERSE, false, true, false, false),
       f.frame->ReplayToolBar(), ID_REPLAY_REVERSE, ID_REPLAY_REVERSE_ON_IMAGE},
      {"record", ID_CAPTURE_RECORD, armed, f.frame->CaptureToolBar(), ID_CAPTURE_RECORD,
       ID_CAPTURE_RECORD_ARMED},
      {"capture", ID_CAPTURE_IMAGE, second, f.frame->CaptureToolBar(), ID_CAPTURE_IMAGE,
       ID_CAPTURE_IMAGE_SECOND},
      {"dvd", ID_DVD_ENABLE_NAVIGATION, channels(CBS_DVD_NAVIGATION, false, false, true, false),
       f.frame->DvdToolBar(), ID_DVD_ENABLE_NAVIGATION, ChannelSetImage(false, false, true, false)},
  };
  for (const TCase& c : cases) {
    ASSERT_NE(c.bar, nullptr) << c.name;
    // The map is replaced for each case, so only the command under test reports a state.
    reported = {{c.command, c.state}};
    // Updating one command through the router runs its handler and must hand the reported state on
    // to the toolbar that shows it.
    f.frame->Router()->Update(c.command);
    EXPECT_EQ(Shown(c.bar, c.button), ImageOf(c.image)) << c.name;
  }
  // The update of every action when the program goes idle hands it on too.
  reported = {{ID_DVD_ENABLE_NAVIGATION, channels(CBS_DVD_NAVIGATION, true, true, false, false)}};
  // The update pass over all actions must deliver a reported state the same way.
  f.frame->Router()->UpdateActions();
  EXPECT_EQ(Shown(f.frame->DvdToolBar(), ID_DVD_ENABLE_NAVIGATION),
            ImageOf(ChannelSetImage(true, true, false, false)));

  // A record of the wrong kind, or none at all, changes nothing.
  ToolBarNavigate::CToolBarNavigate* nav = f.frame->NavigateToolBar();
  Smudge(nav, ID_NAVIGATE_SOURCE_LIST);
  // A capture record reported for a channel button is of the wrong kind, and an empty map reports
  // nothing; either way the smudged picture stays.
  reported = {{ID_NAVIGATE_SOURCE_LIST, armed}};
  f.frame->Router()->Update(ID_NAVIGATE_SOURCE_LIST);
  EXPECT_EQ(Shown(nav, ID_NAVIGATE_SOURCE_LIST), ImageOf(ID_FILE_NEW));
  reported = {};
  f.frame->Router()->Update(ID_NAVIGATE_SOURCE_LIST);
  EXPECT_EQ(Shown(nav, ID_NAVIGATE_SOURCE_LIST), ImageOf(ID_FILE_NEW));
  // A state reported for a command whose button shows no state changes
  // nothing either.
  reported = {{ID_NAVIGATE_STOP, channels(CBS_PLAYING, true, true, true, true)}};
  // This handler reads the map with operator[], which inserts an empty value for a missing id;
  // here the entry exists. Stop carries no state image, so its button keeps its own picture.
  f.app.OnUpdate(ID_NAVIGATE_STOP, [&reported](platform::qt::TCmdUI& ui) { ui.SetState(reported[ui.Id()]); });
  f.frame->Router()->Update(ID_NAVIGATE_STOP);
  EXPECT_EQ(Shown(f.frame->GoToolBar(), ID_NAVIGATE_STOP), ImageOf(ID_NAVIGATE_STOP));
}

TEST(Toolbars, AChannelButtonTheUserHidOrRemovedIsTriedAgain) {
  TFrame f;
  ToolBarNavigate::CToolBarNavigate* nav = f.frame->NavigateToolBar();
  TChannelButtonState state;
  // Only channel 2 on: 32908 + 4 = 32912.
  state.channel[1][CBS_SOURCE_LIST] = 1;
  // Hidden: still kept up to date, so that it is right when it shows again.
  nav->ShowButton(ID_NAVIGATE_SOURCE_LIST, false);
  // A hidden button is still brought up to date and answers, so it is right when shown again.
  nav->UpdateSourceListButton(&state);
  EXPECT_EQ(state.answered, 1);
  EXPECT_EQ(Shown(nav, ID_NAVIGATE_SOURCE_LIST), ImageOf(32912));
  // A toolbar without the button changes nothing and answers nothing.
  nav->SetButtons({ID_NAVIGATE_FIRST});
  TChannelButtonState other;
  other.channel[2][CBS_SOURCE_LIST] = 1;
  nav->UpdateSourceListButton(&other);
  EXPECT_EQ(other.answered, 0);
  EXPECT_EQ(Picture(f.Action(ID_NAVIGATE_SOURCE_LIST)->icon()), ImageOf(ID_NAVIGATE_SOURCE_LIST))
      << "the command keeps its image";
  // Once the button is back the same set is shown.
  nav->SetButtons({ID_NAVIGATE_FIRST, ID_NAVIGATE_SOURCE_LIST});
  // The same record is taken once the button is back, showing {0,0,1,0}: 32908 + 2 = 32910.
  nav->UpdateSourceListButton(&other);
  EXPECT_EQ(other.answered, 1);
  EXPECT_EQ(Shown(nav, ID_NAVIGATE_SOURCE_LIST), ImageOf(32910));
}

TEST(Toolbars, ThePlayButtonCarriesPauseWhileTheEngineRuns) {
  TFrame f;
  ToolBarGo::CToolBarGo* go = f.frame->GoToolBar();
  struct TCase {
    bool running, paused;
    UINT command;
  };
  // Only running and not paused carries Pause; every other pair carries Start/Pause. The last case
  // returns to running from stopped, so the switch back is checked too.
  const TCase cases[] = {
      {true, false, ID_NAVIGATE_PAUSE},        {true, true, ID_NAVIGATE_START_PAUSE},
      {false, false, ID_NAVIGATE_START_PAUSE}, {false, true, ID_NAVIGATE_START_PAUSE},
      {true, false, ID_NAVIGATE_PAUSE},
  };
  for (const TCase& c : cases) {
    go->UpdatePlayButton(c.running, c.paused);
    ASSERT_FALSE(go->VisibleCommands().empty());
    // The carried command is both the first visible command and the action of the first button,
    // while the button is still found under the Start/Pause id.
    EXPECT_EQ(go->VisibleCommands().front(), c.command) << c.running << c.paused;
    EXPECT_EQ(go->actions().front(), f.Action(c.command));
    EXPECT_EQ(Shown(go, ID_NAVIGATE_START_PAUSE), ImageOf(c.command));
  }
  // Unchanged bytes on a shown toolbar: nothing happens.
  Smudge(go, ID_NAVIGATE_START_PAUSE);
  // The same bytes on a shown toolbar must not repaint, so the smudge stays.
  go->UpdatePlayButton(true, false);
  EXPECT_EQ(Shown(go, ID_NAVIGATE_START_PAUSE), ImageOf(ID_FILE_NEW));
  // A hidden toolbar is brought up to date at every call until it shows.
  go->hide();
  // While the toolbar is hidden, every call repaints even with unchanged bytes, so the smudge is
  // undone.
  go->UpdatePlayButton(false, false);
  Smudge(go, ID_NAVIGATE_START_PAUSE);
  go->UpdatePlayButton(false, false);
  EXPECT_EQ(Shown(go, ID_NAVIGATE_START_PAUSE), ImageOf(ID_NAVIGATE_START_PAUSE));
  go->show();
  go->UpdatePlayButton(false, false);  // this one finds it shown
  // Once a call has found the toolbar shown, unchanged bytes again leave the button alone.
  Smudge(go, ID_NAVIGATE_START_PAUSE);
  go->UpdatePlayButton(false, false);
  EXPECT_EQ(Shown(go, ID_NAVIGATE_START_PAUSE), ImageOf(ID_FILE_NEW));
  // The quick-customisation list keeps the button under its own name.
  go->UpdatePlayButton(true, false);
  auto menu = CustomizeMenu(go);
  // While Pause is carried, the customisation entry is still found under the Start/Pause id but
  // shows the Pause action's text; unticking it hides the button under Start/Pause.
  QAction* play = ByCommand(menu.get(), ID_NAVIGATE_START_PAUSE);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->text(), f.Action(ID_NAVIGATE_PAUSE)->text());
  play->setChecked(false);
  EXPECT_FALSE(go->IsButtonShown(ID_NAVIGATE_START_PAUSE));
}

TEST(Toolbars, ReverseReplayFollowsTheAssistantChannel) {
  TFrame f;
  ToolBarReplay::CToolBarReplay* replay = f.frame->ReplayToolBar();
  struct TCase {
    std::uint8_t first, second;
    UINT image;
    std::uint8_t answered;
  };
  // Only the second channel counts: {1,0} equals the previous state and answers 0, {0,1} switches
  // the image on, {1,1} answers 0, and {0,0} turns it off again.
  const TCase cases[] = {
      {0, 0, ID_REPLAY_REVERSE_OFF_IMAGE, 1},  // the first call always shows
      {1, 0, ID_REPLAY_REVERSE_OFF_IMAGE, 0},  // the primary channel does not count
      {0, 1, ID_REPLAY_REVERSE_ON_IMAGE, 1},  {1, 1, ID_REPLAY_REVERSE_ON_IMAGE, 0},
      {0, 0, ID_REPLAY_REVERSE_OFF_IMAGE, 1},
  };
  for (const TCase& c : cases) {
    TChannelButtonState state;
    state.channel[0][CBS_REVERSE] = c.first;
    state.channel[1][CBS_REVERSE] = c.second;
    replay->UpdateReverseButton(&state);
    EXPECT_EQ(state.answered, c.answered) << int(c.first) << int(c.second);
    EXPECT_EQ(Shown(replay, ID_REPLAY_REVERSE), ImageOf(c.image)) << int(c.first) << int(c.second);
  }
  EXPECT_NE(ImageOf(ID_REPLAY_REVERSE_OFF_IMAGE), ImageOf(ID_REPLAY_REVERSE_ON_IMAGE));
}

TEST(Toolbars, TheCaptureButtonsShowRecordingAndCaptureStates) {
  TFrame f;
  ToolBarCapture::CToolBarCapture* capture = f.frame->CaptureToolBar();
  struct TRecord {
    std::uint8_t running, recorder;
    std::array<std::uint8_t, 4> selected;
    std::int32_t state;
    UINT image;
  };
  // Rows give running, recorder, the selected channels in column 0, the expected state and image.
  // Without the recorder the state is 1 whatever else is set; with the recorder and a selection it
  // is 2 when not running and 7 when running; with the recorder and no selection it stays 1.
  const TRecord records[] = {
      {0, 0, {0, 0, 0, 0}, 1, ID_CAPTURE_RECORD_IDLE},  {0, 1, {0, 0, 0, 0}, 1, ID_CAPTURE_RECORD_IDLE},
      {0, 1, {0, 0, 1, 0}, 2, ID_CAPTURE_RECORD_ARMED}, {1, 1, {0, 0, 1, 0}, 7, ID_CAPTURE_RECORD_RUNNING},
      {1, 0, {1, 1, 1, 1}, 1, ID_CAPTURE_RECORD_IDLE},  {1, 1, {0, 0, 0, 1}, 7, ID_CAPTURE_RECORD_RUNNING},
      {0, 1, {1, 0, 0, 0}, 2, ID_CAPTURE_RECORD_ARMED},
  };
  for (const TRecord& r : records) {
    TCaptureButtonState state;
    state.running = r.running;
    state.recorder = r.recorder;
    for (int ch = 0; ch < 4; ++ch) state.channel[ch][0] = r.selected[static_cast<std::size_t>(ch)];
    capture->UpdateRecordButton(&state);
    // Each row's record differs from the one before, so each answers 1, even the second row, whose
    // state stays 1.
    EXPECT_EQ(state.answered, 1);
    EXPECT_EQ(capture->RecordState(), r.state);
    EXPECT_EQ(Shown(capture, ID_CAPTURE_RECORD), ImageOf(r.image)) << r.state;
  }
  {
    // Matches the last row exactly, so it must answer 0.
    TCaptureButtonState again;
    again.recorder = 1;
    again.channel[0][0] = 1;
    capture->UpdateRecordButton(&again);
    EXPECT_EQ(again.answered, 0) << "unchanged";
  }
  struct TCapture {
    std::uint8_t first, second, third;
    std::int32_t state;
    UINT image;
    std::uint8_t answered;
  };
  // Column 1 of channels 1 and 2 picks among states 3 to 6; channel 3 is set in the last row, yet
  // the state stays 5 and the call answers 0 because that row otherwise repeats the one before.
  const TCapture captures[] = {
      {0, 0, 0, 3, ID_CAPTURE_IMAGE_NONE, 1},   {1, 1, 0, 6, ID_CAPTURE_IMAGE_BOTH, 1},
      {1, 0, 0, 4, ID_CAPTURE_IMAGE_FIRST, 1},  {0, 1, 0, 5, ID_CAPTURE_IMAGE_SECOND, 1},
      {0, 1, 1, 5, ID_CAPTURE_IMAGE_SECOND, 0},  // channels 3 and 4 do not count
  };
  for (const TCapture& c : captures) {
    TCaptureButtonState state;
    state.channel[0][1] = c.first;
    state.channel[1][1] = c.second;
    state.channel[2][1] = c.third;
    capture->UpdateCaptureButton(&state);
    EXPECT_EQ(state.answered, c.answered) << c.state;
    EXPECT_EQ(capture->CaptureState(), c.state);
    EXPECT_EQ(Shown(capture, ID_CAPTURE_IMAGE), ImageOf(c.image)) << c.state;
  }
  // Every state image must exist as a command icon, or ImageOf would compare empty pictures.
  for (UINT a :
       {ID_CAPTURE_IMAGE_NONE, ID_CAPTURE_IMAGE_BOTH, ID_CAPTURE_IMAGE_FIRST, ID_CAPTURE_IMAGE_SECOND,
        ID_CAPTURE_RECORD_IDLE, ID_CAPTURE_RECORD_ARMED, ID_CAPTURE_RECORD_RUNNING})
    EXPECT_TRUE(HasCommandIcon(a)) << a;
  EXPECT_NE(ImageOf(ID_CAPTURE_RECORD_ARMED), ImageOf(ID_CAPTURE_RECORD_RUNNING));
  EXPECT_NE(ImageOf(ID_CAPTURE_IMAGE_FIRST), ImageOf(ID_CAPTURE_IMAGE_SECOND));
}

// The record, channel-set and capture images belong to the toolbar button:
// the menu bar's items of the same commands keep their own image, and the
// button keeps its image when the command's state changes, until the
// toolbar is reset.
TEST(Toolbars, StateImagesChangeTheToolbarButtonAndNeverTheMenuItem) {
  TFrame f;
  struct TCase {
    const char* name;
    CCustomToolBar* bar;
    UINT command;
    UINT image;
    std::function<void()> update;
  };
  // Every channel on in the source list and playing columns gives the last of the sixteen images,
  // 32908 + 15 = 32923.
  TChannelButtonState all;
  for (int ch = 0; ch < 4; ++ch) {
    all.channel[ch][CBS_SOURCE_LIST] = 1;
    all.channel[ch][CBS_PLAYING] = 1;
  }
  // Running, with the recorder and channel 1 selected, gives the running record image; channels 1
  // and 2 in column 1 give the capture image for both.
  TCaptureButtonState recording;
  recording.running = 1;
  recording.recorder = 1;
  recording.channel[0][0] = 1;
  TCaptureButtonState both;
  both.channel[0][1] = 1;
  both.channel[1][1] = 1;
  const TCase cases[] = {
      {"Media Source List", f.frame->NavigateToolBar(), ID_NAVIGATE_SOURCE_LIST, 32923,
       [&] { f.frame->NavigateToolBar()->UpdateSourceListButton(&all); }},
      {"Enable Playing", f.frame->GoToolBar(), ID_NAVIGATE_ENABLE_PLAYING, 32923,
       [&] { f.frame->GoToolBar()->UpdateEnablePlayingButton(&all); }},
      {"Start / Stop recording", f.frame->CaptureToolBar(), ID_CAPTURE_RECORD, ID_CAPTURE_RECORD_RUNNING,
       [&] { f.frame->CaptureToolBar()->UpdateRecordButton(&recording); }},
      {"Capture Image", f.frame->CaptureToolBar(), ID_CAPTURE_IMAGE, ID_CAPTURE_IMAGE_BOTH,
       [&] { f.frame->CaptureToolBar()->UpdateCaptureButton(&both); }},
  };
  // Whether a menu of the menu bar holds an action.
  std::function<bool(QMenu*, QAction*)> holds = [&](QMenu* menu, QAction* action) {
    for (QAction* a : menu->actions())
      if (a == action || (a->menu() && holds(a->menu(), action))) return true;
    return false;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QAction* item = f.Action(c.command);
    bool inMenuBar = false;
    for (QAction* top : f.frame->menuBar()->actions())
      if (top->menu() && holds(top->menu(), item)) inMenuBar = true;
    EXPECT_TRUE(inMenuBar) << "the command has an item in the menu bar";
    const QImage own = Picture(item->icon());
    // The state image must differ from the command's own, or the checks below would pass without
    // an update.
    ASSERT_NE(own, ImageOf(c.image));
    c.update();
    EXPECT_EQ(Shown(c.bar, c.command), ImageOf(c.image));
    EXPECT_EQ(Picture(item->icon()), own) << "the menu item keeps its image";
    // The command's state changes (the update handlers do so all the time).
    item->setEnabled(false);
    item->setEnabled(true);
    item->setToolTip(item->toolTip() + " ");
    EXPECT_EQ(Shown(c.bar, c.command), ImageOf(c.image)) << "the button keeps its state image";
    // The button follows the action's enabled state even though it keeps its own image.
    EXPECT_TRUE(c.bar->ButtonOf(c.command)->isEnabled());
  }
  // "Reset Toolbar" gives the buttons their own images back.
  f.frame->CaptureToolBar()->ResetButtons();
  EXPECT_EQ(Shown(f.frame->CaptureToolBar(), ID_CAPTURE_RECORD),
            Picture(f.Action(ID_CAPTURE_RECORD)->icon()));
}

// The Open and layout buttons carry the last command a document reported.
// A command without an image of its own keeps the image the button showed,
// through the command's state changes, so that the button never turns into
// a text button; its tooltip names the command it carries.
TEST(Toolbars, AButtonGivenACommandWithoutAnImageKeepsItsImage) {
  TFrame f;
  CCustomToolBar* view = f.frame->ToolBar(ID_VIEW_TOOLBAR_VIEW);
  CCustomToolBar* standard = f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(standard, nullptr);
  struct TCase {
    CCustomToolBar* bar;
    int position;
    UINT base;  // the command the button is made with
    UINT code;  // the command the document reports
    bool open;  // the Open button (else the layout button)
  };
  // The layout button sits first on the View toolbar and the Open button second on the Standard
  // toolbar; each code is a command without an image of its own.
  const TCase cases[] = {
      {view, 0, ID_VIEW_PRIMARY_PANE, ID_VIEW_CONTROLLER_PANE, false},
      {view, 0, ID_VIEW_PRIMARY_PANE, ID_VIEW_RIGHT_COLUMN_PANES, false},
      {view, 0, ID_VIEW_PRIMARY_PANE, ID_VIEW_BOTTOM_ROW_PANES, false},
      {view, 0, ID_VIEW_PRIMARY_PANE, ID_VIEW_PANE_LAYOUT, false},
      {standard, 1, ID_FILE_OPEN, ID_FILE_OPEN_URL, true},
      {standard, 1, ID_FILE_OPEN, ID_FILE_OPEN_DEVICE, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_FALSE(HasCommandIcon(c.code)) << "a command with an image of its own shows that";
    // Resetting before each case puts the base command back at the position, so cases do not
    // depend on one another.
    c.bar->ResetButtons();
    QApplication::processEvents();
    ASSERT_EQ(c.bar->CommandAt(c.position), c.base);
    const QImage own = Shown(c.bar, c.base);
    // A button falling back to showing its text would be wider, so the width seen here guards
    // against that.
    const int width = c.bar->ButtonOf(c.base)->sizeHint().width();

    platform::qt::TFrameNotice notice;
    notice.code = static_cast<std::int32_t>(c.code);
    if (c.open)
      f.frame->UpdateOpenButton(notice);
    else
      f.frame->UpdateViewButton(notice);
    QApplication::processEvents();
    // The position now holds the reported command, yet the button is still found under the base id
    // and carries the reported command's action, tooltip included.
    ASSERT_EQ(c.bar->CommandAt(c.position), c.code);
    QToolButton* b = c.bar->ButtonOf(c.base);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->defaultAction(), f.Action(c.code));
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(Shown(c.bar, c.base), own);
    EXPECT_EQ(b->sizeHint().width(), width) << "the button shows its image, not its text";
    EXPECT_EQ(b->toolTip(), f.Action(c.code)->toolTip());

    // The command's state changes (checked for a pane that shows, enabled).
    QAction* a = f.Action(c.code);
    a->setEnabled(false);
    a->setEnabled(true);
    // Only checkable commands are toggled; every command gets the enabled change.
    if (a->isCheckable()) a->setChecked(!a->isChecked());
    QApplication::processEvents();
    EXPECT_EQ(Shown(c.bar, c.base), own) << "the button keeps the image";
    EXPECT_EQ(b->sizeHint().width(), width);

    // A command with an image of its own brings that.
    notice.code = static_cast<std::int32_t>(c.base);
    if (c.open)
      f.frame->UpdateOpenButton(notice);
    else
      f.frame->UpdateViewButton(notice);
    EXPECT_EQ(Shown(c.bar, c.base), own);
  }
  // After a command without an image, one with its own (a DVD) shows that.
  platform::qt::TFrameNotice notice;
  notice.code = static_cast<std::int32_t>(ID_FILE_OPEN_URL);
  // The URL code has no image and keeps the Open picture; the DVD code that follows has one, and
  // the button must switch to it.
  f.frame->UpdateOpenButton(notice);
  notice.code = static_cast<std::int32_t>(ID_FILE_OPEN_DVD);
  f.frame->UpdateOpenButton(notice);
  EXPECT_EQ(Shown(standard, ID_FILE_OPEN), ImageOf(ID_FILE_OPEN_DVD));
}
