// The main window's menus, prompts and keys as the user sees them, the
// Paste rule, the notices that change toolbar buttons and the window title.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

// What the key-press path of the toolkit does with a key before the focus
// widget sees it: true when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

using namespace shell;
using MainFrame::CMainFrame;
using platform::qt::TCmdCode;
using platform::qt::TCmdUI;

namespace {

// A minimal document window: the label is its own child frame and its own document, so the frame
// sees a single widget. Commands reach `target` by both routes, FrameTarget and the document's
// OnCmdMsg, so a handler registered there answers either way. SaveModified agrees every time, so
// closing it never waits.
class TDocWindow : public QLabel, public IChildFrame, public IMediaDocument {
 public:
  // The title is set before the window is handed to the frame, so the frame has a name to show as
  // soon as AddChildFrame runs.
  explicit TDocWindow(const QString& title) { setWindowTitle(title); }
  QWidget* Widget() override { return this; }
  IMediaDocument* Document() override { return this; }
  platform::qt::ICommandTarget* FrameTarget() override { return &target; }
  std::vector<platform::qt::ICommandTarget*> ViewTargets() override { return {}; }
  int Number() const override { return 1; }
  // Reads the widget's current title on each call, so a later setWindowTitle is what the frame
  // reports, with no notice from the document.
  std::string Title() const override { return windowTitle().toStdString(); }
  bool SaveModified() override { return true; }
  bool OnOpenDocument(const std::string&) override { return true; }
  void StartPlaying() override {}
  bool IsPlaying() const override { return false; }
  // Document command messages go to the same CCmdTarget that FrameTarget returns.
  bool OnCmdMsg(UINT id, TCmdCode code, TCmdUI* ui) override { return target.OnCmdMsg(id, code, ui); }
  platform::qt::CCmdTarget target;
};

// Holds the shell state, program config and application command target that the frame is built
// over, next to the frame itself.
struct TFrame {
  // The frame is made in the body, after state, cfg and app exist; being declared last, `frame` is
  // also destroyed first, before the objects it was given.
  TFrame() { frame = std::make_unique<CMainFrame>(state, cfg, &app); }
  // Loading is kept apart from construction so a test can use a frame that was never loaded, as
  // the Paste test does.
  bool Load() {
    // The window is shown and pending events processed whatever LoadFrame answers; the result is
    // only handed back for the caller to assert.
    const bool ok = frame->LoadFrame();
    frame->show();
    QApplication::processEvents();
    return ok;
  }
  TShellState state;
  TProgCfg cfg;
  platform::qt::CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
};

// A menu as lines: "text=id" for a command, "-" for a separator and
// "[name]" before the lines of a submenu, which carry "name/" in front.
std::vector<std::string> Lines(QMenu* menu, const std::string& prefix = {}) {
  // Lines are built in the menu's own action order, so comparing whole vectors also checks the
  // order.
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.push_back(prefix + "-");
    } else if (QMenu* sub = a->menu()) {
      const std::string name = a->text().toStdString();
      out.push_back(prefix + "[" + name + "]");
      // The prefix grows on each level, so an item two submenus deep reads "Outer/Inner/text=id".
      for (const std::string& line : Lines(sub, prefix + name + "/")) out.push_back(line);
    } else {
      // The id comes from CMainFrame::ContextMenuCommand, so the line shows whatever command the
      // frame attached to the action. The text is QAction::text unchanged, so mnemonics ('&') and
      // tab-separated shortcut text appear as written.
      out.push_back(prefix + a->text().toStdString() + "=" +
                    std::to_string(CMainFrame::ContextMenuCommand(a)));
    }
  }
  return out;
}

// Keeps command lines only. Separators end in '-' (also when prefixed, as "Zoom/-") and headers
// end in ']', while a command line always ends in its id's digits after '=', so no command is
// dropped. Lines never yields an empty string, so back() always has a character to read.
std::vector<std::string> CommandsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.back() != '-' && l.back() != ']') out.push_back(l);
  return out;
}

// Empties the shared system clipboard, which outlives each test.
void ClearClipboard() { QGuiApplication::clipboard()->clear(); }
// Any small picture will do here: the Paste checks only ask whether the clipboard holds a picture.
void PutPicture() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(image);
}

}  // namespace

// Separators and submenu headers are dropped before the comparison, so this checks the command
// items, their texts, ids and order, but not where the separators fall.
TEST(MainFrameMenus, ThePaneMenuHasTheItemsOfThePaneInTheirOrderAndTexts) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  // The caller receives the new menu, and the unique_ptr deletes it at the end of the test.
  std::unique_ptr<QMenu> menu(f.frame->CreateContextMenu(MainFrame::kPaneContextMenu, nullptr));
  ASSERT_NE(menu, nullptr);
  // "\xC2\xB0" is the UTF-8 degree sign in the rotate items' texts.
  const std::vector<std::string> expected = {
      "Start / Pause - Replay=32871",
      "Stop=32823",
      "Start / Stop recording=32837",
      "Capture image=32838",
      "&Copy\tCtrl+C=57634",
      "&Paste\tCtrl+V=57637",
      "Open File...=57601",
      "Open Media Device...=32865",
      "Save &As...=57604",
      "&Print...=57607",
      "Primary Video Pane / All Panes=32772",
      "Right Column Video Panes=32774",
      "Bottom Row Video Panes=32775",
      "Controller Pane=32773",
      "Video Pane / Channel Layout=32776",
      "Full screen\tF11=32778",
      "Full screen options\tCtrl+F11=32780",
      "Zoom/Zoom in=32781",
      "Zoom/Zoom out=32782",
      "Zoom/1000%=32783",
      "Zoom/500%=32784",
      "Zoom/200%=32785",
      "Zoom/175%=32786",
      "Zoom/150%=32787",
      "Zoom/125%=32788",
      "Zoom/100%  : Actual Size=32789",
      "Zoom/50%=32790",
      "Zoom/25%=32791",
      "Zoom/10%=32792",
      "Zoom/Keep in view=32798",
      "Zoom/Fit view=32794",
      "Zoom/Fit width=32795",
      "Zoom/Fit height=32796",
      "Zoom/Fill view=32797",
      "Zoom/Custom...=32799",
      "Rotate and Reflect/Rotate right 90\xC2\xB0=32925",
      "Rotate and Reflect/Rotate left 90\xC2\xB0=32926",
      "Rotate and Reflect/Rotate 180\xC2\xB0=32927",
      "Rotate and Reflect/Reflect vertical=32928",
      "Rotate and Reflect/Reflect horizontal=32929",
      "Rotate and Reflect/Reflect in diagonal y = x=32930",
      "Rotate and Reflect/Reflect in diagonal y = -x=32931",
      "Rotate and Reflect/Custom...=32934",
      "Rotate and Reflect/Reset=32924",
      "Options...=32831",
      "Status...=32779",
  };
  EXPECT_EQ(CommandsOf(Lines(menu.get())), expected);
  // The two submenus by name, in this order.
  std::vector<QString> subs;
  // Only the top-level actions are looked at, so this lists the direct submenus in their order.
  for (QAction* a : menu->actions())
    if (a->menu()) subs.push_back(a->text());
  EXPECT_EQ(subs, (std::vector<QString>{"Zoom", "Rotate and Reflect"}));
}

// Handlers are registered on the application target before the menu is made, so the menu's update
// finds them.
TEST(MainFrameMenus, ContextMenuItemsRunTheirCommandsAndAreOffWhileNobodyHandlesThem) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  std::vector<UINT> ran;
  // Status has a handler and so shows enabled. Start / Pause has none anywhere, because the frame
  // has no document here.
  f.app.OnCommand(ID_TOOLS_STATUS, [&] { ran.push_back(ID_TOOLS_STATUS); });
  // The update handler sets the check mark, which the controller item shows once the menu has been
  // updated.
  f.app.OnUpdate(ID_VIEW_CONTROLLER_PANE, [](TCmdUI& ui) { ui.SetCheck(1); });
  f.app.OnCommand(ID_VIEW_CONTROLLER_PANE, [&] { ran.push_back(ID_VIEW_CONTROLLER_PANE); });
  std::unique_ptr<QMenu> menu(f.frame->CreateContextMenu(MainFrame::kPaneContextMenu, nullptr));
  ASSERT_NE(menu, nullptr);
  // The signal a menu gives before it shows is emitted by hand, so the states are refreshed
  // without opening a modal popup.
  emit menu->aboutToShow();
  QAction* status = nullptr;
  QAction* start = nullptr;
  QAction* controller = nullptr;
  for (QAction* a : menu->actions()) {
    const UINT id = CMainFrame::ContextMenuCommand(a);
    if (id == ID_TOOLS_STATUS) status = a;
    if (id == ID_NAVIGATE_START_PAUSE) start = a;
    if (id == ID_VIEW_CONTROLLER_PANE) controller = a;
  }
  ASSERT_TRUE(status && start && controller);
  EXPECT_TRUE(status->isEnabled());
  EXPECT_FALSE(start->isEnabled()) << "no document plays anything here";
  EXPECT_TRUE(controller->isChecked());
  // Both commands are triggered in turn, and `ran` records their order as well as the fact that
  // they ran.
  status->trigger();
  controller->trigger();
  EXPECT_EQ(ran, (std::vector<UINT>{ID_TOOLS_STATUS, ID_VIEW_CONTROLLER_PANE}));

  // The Edit menu keeps three actions, with the first one hidden rather than removed, so indices
  // still count it.
  std::unique_ptr<QMenu> edit(f.frame->CreateContextMenu(MainFrame::kEditContextMenu, nullptr));
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(edit->actions().size(), 3);
  EXPECT_FALSE(edit->actions()[0]->isVisible()) << "Cut is never offered";
  EXPECT_EQ(CMainFrame::ContextMenuCommand(edit->actions()[2]), static_cast<UINT>(ID_EDIT_PASTE));

  std::unique_ptr<QMenu> controllerMenu(
      f.frame->CreateContextMenu(MainFrame::kControllerContextMenu, nullptr));
  ASSERT_NE(controllerMenu, nullptr);
  EXPECT_EQ(CommandsOf(Lines(controllerMenu.get())),
            (std::vector<std::string>{"Minimize / Restore Pane=1026", "Close Controller=1027",
                                      "Group by Function=1112", "Group by Channel=1113"}));
  // An id with no registered menu gives no menu at all.
  EXPECT_EQ(f.frame->CreateContextMenu(999, nullptr), nullptr);
}

TEST(MainFrameMenus, EachContextMenuCarriesTheNameItIsRegisteredUnder) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  // Each id must give a menu whose title is the name paired with it.
  const std::pair<int, const char*> names[] = {
      {109, "Edit"}, {172, "Explorer"}, {230, "Zarn View"}, {231, "Zarn Controller View"}};
  for (const auto& [id, name] : names) {
    std::unique_ptr<QMenu> menu(f.frame->CreateContextMenu(id, nullptr));
    ASSERT_NE(menu, nullptr) << id;
    EXPECT_EQ(menu->title().toStdString(), name) << id;
  }
  // An unregistered id has an empty name.
  EXPECT_TRUE(CMainFrame::ContextMenuName(999).isEmpty());
}

// The whole menu is compared, separators included, since Lines keeps them.
TEST(MainFrameMenus, TheExplorerMenuShowsAsLoadedAndRunsNothingItself) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  std::vector<UINT> ran;
  // A handler on the application target, so that a trigger routed through the frame's targets
  // would show up in `ran`.
  f.app.OnCommand(ID_FILE_OPEN, [&] { ran.push_back(ID_FILE_OPEN); });
  std::unique_ptr<QMenu> menu(f.frame->CreateContextMenu(MainFrame::kExplorerContextMenu, nullptr));
  ASSERT_NE(menu, nullptr);
  // The menu is updated as for showing, so any enabling rule of the frame would already have acted
  // on the items checked below.
  emit menu->aboutToShow();
  EXPECT_EQ(Lines(menu.get()),
            (std::vector<std::string>{"&Open=57601", "Open &To...=32770", "-", "&Close=57602",
                                      "Close From=32849", "-", "&Copy\tCtrl+C=57634", "&Paste\tCtrl+V=57637",
                                      "Copy From...=127", "&Paste To...=128", "-", "&Properties...=124"}));
  // Every item as loaded, though no document handles any of them here.
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) {
      EXPECT_TRUE(a->isEnabled() && a->isVisible()) << a->text().toStdString();
    }
  }
  // The pane that shows the menu runs the chosen command itself.
  menu->actions().front()->trigger();
  // The first item is Open (57601), yet the app handler never ran: the menu does not send the
  // command through the frame.
  EXPECT_TRUE(ran.empty());
}

TEST(MainFrameMenus, PaneLayoutPromptsAndTheRotateAndReflectMenu) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  // The router holds the command actions whose status tips are the prompts shown in the status
  // bar.
  auto* r = f.frame->Router();
  const std::pair<UINT, const char*> prompts[] = {
      {ID_VIEW_PRIMARY_PANE, "Maximize primary video pane / Show all panes"},
      {ID_VIEW_CONTROLLER_PANE, "Show or hide controller pane"},
      {ID_VIEW_RIGHT_COLUMN_PANES, "Show or hide video panes in the right column"},
      {ID_VIEW_BOTTOM_ROW_PANES, "Show or hide video panes in the bottom row"},
      {ID_VIEW_PANE_LAYOUT, "Modify video pane /channel layout"},
  };
  // The status tip is read straight from each command's action, and the id is printed when it
  // fails.
  for (const auto& [id, prompt] : prompts) EXPECT_EQ(r->Action(id)->statusTip().toStdString(), prompt) << id;

  // PopupMenu looks the menu up by its text in the menu bar.
  QMenu* view = f.frame->PopupMenu("View");
  ASSERT_NE(view, nullptr);
  // findChild matches the object name. The title is checked apart, because the two could differ.
  QMenu* turn = view->findChild<QMenu*>("Rotate and Reflect");
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->title(), "Rotate and Reflect");
  bool custom = false;
  // `custom` becomes true only if the router's own Transform-custom action sits in this submenu
  // with the text "Custom...".
  for (QAction* a : turn->actions())
    if (a == r->Action(ID_TRANSFORM_CUSTOM)) custom = a->text() == "Custom...";
  EXPECT_TRUE(custom);
}

TEST(MainFrameMenus, CtrlWithTheKeypadsPlusAndMinusZooms) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  std::vector<UINT> ran;
  f.app.OnCommand(ID_ZOOM_IN, [&] { ran.push_back(ID_ZOOM_IN); });
  f.app.OnCommand(ID_ZOOM_OUT, [&] { ran.push_back(ID_ZOOM_OUT); });
  // The frame is made the active window so its shortcuts, as the key path sees them, are live.
  f.frame->activateWindow();
  QApplication::setActiveWindow(f.frame.get());
  QApplication::processEvents();
  // Actions take their enabled state from handlers only when updated. A disabled action's shortcut
  // does not fire, so without this update the keys would not zoom.
  f.frame->Router()->UpdateActions();  // the commands have handlers now
  // The keypad's keys as the window systems hand them to shortcuts: with the
  // keypad flag (offscreen, Wayland) or without it (X11 drops it).
  struct TCase {
    const char* what;
    Qt::KeyboardModifiers modifiers;
  };
  // Both modifier sets must map to the same zoom commands.
  const TCase cases[] = {
      {"with the keypad flag", Qt::ControlModifier | Qt::KeypadModifier},
      {"as X11 hands a keypad key to shortcuts", Qt::ControlModifier},
  };
  for (const TCase& c : cases) {
    ran.clear();
    // True means a shortcut consumed the key before any widget saw it. The text argument is the
    // character the key types.
    EXPECT_TRUE(qt_sendShortcutOverrideEvent(f.frame.get(), 0, Qt::Key_Plus, c.modifiers, "+", false, 1))
        << c.what;
    EXPECT_TRUE(qt_sendShortcutOverrideEvent(f.frame.get(), 0, Qt::Key_Minus, c.modifiers, "-", false, 1))
        << c.what;
    // Each key must run exactly its command, Plus before Minus, in the same round.
    EXPECT_EQ(ran, (std::vector<UINT>{ID_ZOOM_IN, ID_ZOOM_OUT})) << c.what;
  }
}

TEST(MainFrameMenus, PasteLooksAtTheClipboardFirstAtTheEighthUpdateThenAtEverySeventh) {
  // Emptied before the frame exists, so whatever the frame saw of the clipboard before the test is
  // "no picture".
  ClearClipboard();
  TFrame f;  // not loaded: nothing updates the commands behind the test's back
  auto* r = f.frame->Router();
  // The picture goes in after construction, so the answers below show when the frame actually
  // looks.
  PutPicture();
  // Updates one to seven still give the old "no picture" answer. The eighth is the first to look,
  // finds the picture and enables Paste.
  for (int i = 1; i <= 7; ++i) EXPECT_FALSE(r->Update(ID_EDIT_PASTE).Enabled()) << i;
  EXPECT_TRUE(r->Update(ID_EDIT_PASTE).Enabled()) << "the eighth update looks";
  // After a look the count starts again. With the clipboard now empty, six updates keep the stale
  // "enabled" and the seventh looks and disables.
  ClearClipboard();
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(r->Update(ID_EDIT_PASTE).Enabled()) << i;
  EXPECT_FALSE(r->Update(ID_EDIT_PASTE).Enabled()) << "the seventh update after a look looks again";
  // Opening a menu looks at once.
  PutPicture();
  // An explicit look, as when a menu opens, takes effect on the very next update, whatever the
  // count.
  f.frame->TestClipboard();
  EXPECT_TRUE(r->Update(ID_EDIT_PASTE).Enabled());
  EXPECT_TRUE(f.frame->ClipboardHasPicture());
  // Text is no picture.
  for (int i = 0; i < 7; ++i) r->Update(ID_EDIT_PASTE);
  QGuiApplication::clipboard()->setText("not a picture");
  f.frame->TestClipboard();
  // Text on the clipboard does not count as a picture, so Paste stays off.
  EXPECT_FALSE(r->Update(ID_EDIT_PASTE).Enabled());
  // Leaves the shared clipboard empty for any later test.
  ClearClipboard();
}

TEST(MainFrameMenus, OpenAndViewNoticesPutTheReportedCommandOnTheirButton) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  using namespace platform::qt;
  // Sends one frame notice: `w` picks the kind of notice and the record's code carries the command
  // it reports. The reply to the message is returned.
  auto notify = [&](WPARAM w, std::int32_t code) {
    TFrameNotice notice;
    notice.code = code;
    return SendAppRecord(f.frame.get(), WM_APP_FRAME_NOTIFY, w, notice);
  };
  CCustomToolBar* standard = f.frame->ToolBar(ID_VIEW_TOOLBAR_STANDARD);
  CCustomToolBar* view = f.frame->ToolBar(ID_VIEW_TOOLBAR_VIEW);
  ASSERT_TRUE(standard && view);
  // The second place on the standard toolbar (index 1) starts with Open.
  ASSERT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN));

  // The reported command takes over the Open place rather than adding a button. The visible
  // commands hold DVD and no longer Open.
  EXPECT_EQ(notify(FRAME_NOTIFY_OPEN_BUTTON, ID_FILE_OPEN_DVD), 1);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN_DVD));
  const auto shown = standard->VisibleCommands();
  EXPECT_NE(std::find(shown.begin(), shown.end(), ID_FILE_OPEN_DVD), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), ID_FILE_OPEN), shown.end());
  // Not a way of opening: the button stays.
  notify(FRAME_NOTIFY_OPEN_BUTTON, ID_TOOLS_OPTIONS);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN_DVD));
  notify(FRAME_NOTIFY_OPEN_BUTTON, ID_FILE_OPEN);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN));
  notify(FRAME_NOTIFY_OPEN_BUTTON, ID_FILE_OPEN_SCANNER);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN_SCANNER));

  // On the View toolbar, place 0 starts with the primary-pane command and place 2 with the primary
  // PIP command.
  ASSERT_EQ(view->CommandAt(0), static_cast<UINT>(ID_VIEW_PRIMARY_PANE));
  ASSERT_EQ(view->CommandAt(2), static_cast<UINT>(ID_VIEW_PIP_PRIMARY));
  // A pane-layout command goes to place 0, a PIP command to place 2, each leaving the other place
  // alone. A zoom command changes neither.
  notify(FRAME_NOTIFY_VIEW_BUTTON, ID_VIEW_PANE_LAYOUT);
  EXPECT_EQ(view->CommandAt(0), static_cast<UINT>(ID_VIEW_PANE_LAYOUT));
  notify(FRAME_NOTIFY_VIEW_BUTTON, ID_VIEW_PIP_OPTIONS);
  EXPECT_EQ(view->CommandAt(2), static_cast<UINT>(ID_VIEW_PIP_OPTIONS));
  EXPECT_EQ(view->CommandAt(0), static_cast<UINT>(ID_VIEW_PANE_LAYOUT));
  notify(FRAME_NOTIFY_VIEW_BUTTON, ID_ZOOM_IN);
  EXPECT_EQ(view->CommandAt(0), static_cast<UINT>(ID_VIEW_PANE_LAYOUT));
  EXPECT_EQ(view->CommandAt(2), static_cast<UINT>(ID_VIEW_PIP_OPTIONS));
  notify(FRAME_NOTIFY_VIEW_BUTTON, ID_VIEW_CONTROLLER_PANE);
  EXPECT_EQ(view->CommandAt(0), static_cast<UINT>(ID_VIEW_CONTROLLER_PANE));

  // Unknown notices and null records are ignored, and answered with 1.
  EXPECT_EQ(notify(99, ID_FILE_OPEN_DVD), 1);
  // A message with a null record, lparam 0, is answered with 1 and changes no button.
  EXPECT_EQ(SendAppMessage(f.frame.get(), WM_APP_FRAME_NOTIFY, FRAME_NOTIFY_OPEN_BUTTON, 0), 1);
  EXPECT_EQ(standard->CommandAt(1), static_cast<UINT>(ID_FILE_OPEN_SCANNER));
}

TEST(MainFrameMenus, TheTitleNamesTheActiveDocumentInBracketsWhileItsWindowIsMaximised) {
  TFrame f;
  ASSERT_TRUE(f.Load());
  // With no document, the title is the bare application title.
  EXPECT_EQ(f.frame->windowTitle(), "Tovrin");
  f.frame->MdiTabSettings()[0] = 0;  // no tabs: document windows of their own
  f.frame->ApplyMDITabSettings(false);
  // Created with new and handed to the frame. The test never deletes it and later closes it
  // through the frame.
  auto* doc = new TDocWindow("DM7 | |||");
  f.frame->AddChildFrame(doc);
  QApplication::processEvents();
  // The new document window first comes up maximised, so its name shows in brackets.
  EXPECT_EQ(f.frame->windowTitle(), "Tovrin - [DM7 | |||]");
  auto* sub = qobject_cast<QMdiSubWindow*>(doc->parentWidget());
  ASSERT_NE(sub, nullptr);
  // Restored to normal size, its name shows without brackets.
  sub->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(f.frame->windowTitle(), "Tovrin - DM7 | |||");
  // The title follows a document's own rename once events are processed, with no call to the
  // frame.
  doc->setWindowTitle("DM7 | clip.bmp |||");
  QApplication::processEvents();
  EXPECT_EQ(f.frame->windowTitle(), "Tovrin - DM7 | clip.bmp |||");
  // With the last document closed, the bare title comes back.
  f.frame->CloseWindow(doc);
  QApplication::processEvents();
  EXPECT_EQ(f.frame->windowTitle(), "Tovrin");
}
