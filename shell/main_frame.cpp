// The main frame itself: its making (menu bar, status bar and the commands'
// actions), the context menus, the frame's own commands, the clipboard test
// behind Paste and the private messages it serves. The tables, toolbars,
// document windows and workspace are in main_frame_*.cpp beside it.

#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDockWidget>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/byte_order.h"
#include "shell/command_ids.h"
#include "shell/icons.h"
#include "shell/main_frame_tables.h"
#include "shell/opts_toolbar.h"
#include "shell/visual_manager.h"

namespace MainFrame {

using namespace shell;
using platform::qt::TCmdUI;

namespace {

// The clipboard's change count: it moves on every time the clipboard's
// contents change, in this program or another.
std::atomic<std::uint32_t> g_clipboardSequence{1};
std::uint32_t ClipboardSequenceNumber() {
  static const bool connected = [] {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
      QObject::connect(clipboard, &QClipboard::dataChanged, [] { ++g_clipboardSequence; });
    return true;
  }();
  (void)connected;
  return g_clipboardSequence.load();
}

// Whether the clipboard holds a picture the panes can paste.
bool ClipboardHoldsPicture() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  return data && (data->hasImage() || data->hasFormat(QStringLiteral("image/svg+xml")));
}

// "Ctrl+Enter" and the like as Qt key sequences.
QKeySequence KeyOf(QString text) {
  text.replace("Enter", "Return").replace("PgDn", "PgDown");
  return QKeySequence::fromString(text, QKeySequence::PortableText);
}

}  // namespace

CMainFrame::CMainFrame(TShellState& state, TProgCfg& cfg, platform::qt::ICommandTarget* app, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_cfg(cfg), m_app(app) {
  setObjectName("MainFrame");
  // Saved settings in the block: take the frame's group.
  if (m_cfg.savedMarker != 0) {
    m_nMDITabSettings = m_cfg.mdiTabs;
    m_bResetChildWindows = m_cfg.resetChildWindows;
    m_bMDITabSettingsChanged = m_cfg.mdiTabsChanged;
    m_state.lookId = m_cfg.lookId;
    m_state.lookChanged = m_cfg.lookChanged;
    m_state.toolbarImageStyle = m_cfg.toolbarImageStyle;
    m_state.startPlaying = m_cfg.startPlaying;
  }
  ClipboardSequenceNumber();
  m_router = new platform::qt::TCommandRouter(this);
  m_router->SetChain([this] { return CommandChain(); });
  m_router->SetStateObserver([this](const TCmdUI& ui) { ShowCommandState(ui); });
  m_messages = new platform::qt::TMessageMap(nullptr);
  m_messages->setParent(this);
  InstallMessages();
  InstallCommands();
  InstallFullScreen();
}

CMainFrame::~CMainFrame() {
  m_bDestroying = true;
  StopFullScreen();
  // The frame's group goes back into the block, saved or not.
  m_cfg.mdiTabs = m_nMDITabSettings;
  m_cfg.resetChildWindows = m_bResetChildWindows;
  m_cfg.mdiTabsChanged = m_bMDITabSettingsChanged;
  m_cfg.lookId = m_state.lookId;
  m_cfg.lookChanged = m_state.lookChanged;
  m_cfg.toolbarImageStyle = m_state.toolbarImageStyle;
  m_cfg.startPlaying = m_state.startPlaying;
  if (shell::MainWindow() == this) shell::SetMainWindow(nullptr);
  // The document windows go before the members their signals reach.
  for (auto& [w, f] : m_frames) disconnect(w, nullptr, this, nullptr);
  m_frames.clear();
  if (m_mdiClient) disconnect(m_mdiClient, nullptr, this, nullptr);
  delete m_mdiClient;
  m_mdiClient = nullptr;
}

// The media document's File menu says "Save As..."; without a document the
// item reads "Save &As...".
void CMainFrame::UpdateSaveAsText() {
  if (QAction* action = m_router ? m_router->FindAction(ID_FILE_SAVE_AS) : nullptr)
    action->setText(ActiveDocument() ? "Save As..." : "Save &As...");
}

int CMainFrame::IconSize() const { return m_state.toolbarImageStyle == 3 ? 24 : 16; }

bool CMainFrame::LoadFrame() {
  setWindowTitle("Tovrin");
  setWindowIcon(CommandIcon(ID_FILE_OPEN_DVD, 32));
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
  m_mdiClient = new CMdiClient(this);
  setCentralWidget(m_mdiClient);
  connect(m_mdiClient, &CMdiClient::ActiveWindowChanged, this, [this] {
    UpdateTitle();
    ShowActiveDocumentProperties();
    emit ActiveDocumentChanged();
  });
  // A tab's close button: the window's own close decides.
  connect(m_mdiClient, &CMdiClient::WindowCloseRequested, this, [this](QWidget* w) { CloseWindow(w); });

  ApplyAppLook(m_state.lookId);
  ApplyTabs(false);
  m_mdiClient->SetTabMaxWidth(300);

  InitUserToolbars(ID_USER_TOOLBAR_FIRST, ID_USER_TOOLBAR_LAST);
  if (!CreateMenuBar() || !CreateToolbars() || !CreateStatusBar() || !CreateDockingWindows()) return false;
  SetDockingWindowIcons(m_state.toolbarImageStyle == 2 || m_state.toolbarImageStyle == 3);
  for (const auto& t : Toolbars())
    if (!t.shownAtFirst) m_toolbars[t.id]->hide();
  m_properties->hide();

  // Accelerators work whichever bar shows the command.
  for (UINT id : m_router->Ids()) addAction(m_router->Action(id));
  InstallMenuButtons();
  m_router->UpdateActions();
  m_router->EnableIdleUpdates();
  resize(1180, 760);
  shell::SetMainWindow(this);
  // The Customize sheet's "Toolbars" page lists the main window's toolbars.
  OptsToolbar::RegisterToolbarPage();
  return true;
}

bool CMainFrame::CreateMenuBar() {
  setMenuBar(new MainMenuBar::CMainMenuBar(this));
  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuBar");
  const std::vector<TMenuItem> items = MainMenu();
  std::vector<QMenu*> stack;
  for (const TMenuItem& item : items) {
    switch (item.kind) {
      case TMenuItem::Popup: {
        QMenu* m = stack.empty() ? bar->addMenu(item.text) : stack.back()->addMenu(item.text);
        m->setObjectName(QString(item.text).remove('&'));
        // Opening a menu of the frame tests the clipboard again.
        if (stack.empty()) connect(m, &QMenu::aboutToShow, this, [this] { TestClipboard(); });
        connect(m, &QMenu::aboutToShow, this, [this, m] { OnShowPopupMenu(m); });
        m->setToolTipsVisible(false);
        InstallMenuToolTips(m);
        m_router->WatchMenu(m);
        stack.push_back(m);
        break;
      }
      case TMenuItem::End:
        if (stack.empty()) return false;
        stack.pop_back();
        break;
      case TMenuItem::Separator:
        if (!stack.empty()) stack.back()->addSeparator();
        break;
      case TMenuItem::Recent:
        if (!stack.empty()) {
          m_recentMenuAnchor = stack.back();
          QAction* s = stack.back()->addSeparator();
          s->setObjectName("RecentFilesEnd");
        }
        break;
      case TMenuItem::Command:
        if (!stack.empty()) stack.back()->addAction(m_router->Action(item.id));
        break;
    }
  }
  if (!stack.empty()) return false;
  if (QMenu* window = PopupMenu("Window"))
    connect(window, &QMenu::aboutToShow, this, [this, window] { UpdateWindowMenu(window); });
  if (QMenu* bars = menuBar()->findChild<QMenu*>("Toolbars and Docking Windows"))
    connect(bars, &QMenu::aboutToShow, this, [this, bars] { UpdateToolbarsMenu(bars); });
  if (m_recentMenuAnchor)
    connect(m_recentMenuAnchor, &QMenu::aboutToShow, this, [this] { UpdateRecentFiles(m_recentMenuAnchor); });
  UpdateNonPermittedCommands();
  return true;
}

QMenu* CMainFrame::CreateContextMenu(int menuId, QWidget* parent) {
  const std::vector<TMenuItem> items = ContextMenu(menuId);
  if (items.empty()) return nullptr;
  // The explorer's menu shows as it was loaded and hands the chosen command
  // back to the pane; the others send their commands to the main window,
  // which routes them to the active document and view.
  const bool routed = menuId != kExplorerContextMenu;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString("ContextMenu%1").arg(menuId));
  menu->setTitle(ContextMenuName(menuId));
  std::vector<QMenu*> stack{menu};
  for (const TMenuItem& item : items) {
    switch (item.kind) {
      case TMenuItem::Popup: {
        QMenu* sub = stack.back()->addMenu(QString::fromUtf8(item.text));
        sub->setObjectName(QString::fromUtf8(item.text).remove('&'));
        stack.push_back(sub);
        break;
      }
      case TMenuItem::End: stack.pop_back(); break;
      case TMenuItem::Separator: stack.back()->addSeparator(); break;
      case TMenuItem::Command: {
        const TCommandText* t = FindCommandText(item.id);
        // A key after the tab is shown beside the text; the item owns no
        // shortcut (the menu bar's commands do).
        const QString text = QString::fromUtf8(item.text ? item.text : (t ? t->menu : ""));
        auto* a = new QAction(text, stack.back());
        a->setData(static_cast<uint>(item.id));
        if (t) a->setStatusTip(QString::fromUtf8(t->prompt));
        if (HasCommandIcon(item.id)) a->setIcon(CommandIcon(item.id, 16));
        stack.back()->addAction(a);
        if (routed) {
          const UINT id = item.id;
          connect(a, &QAction::triggered, this, [this, id] { m_router->Execute(id); });
        }
        break;
      }
      case TMenuItem::Recent: break;
    }
  }
  // Opening a menu of the main window tests the clipboard again.
  TestClipboard();
  if (routed) {
    UpdateContextMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateContextMenu(menu); });
    for (QMenu* sub : menu->findChildren<QMenu*>())
      connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateContextMenu(sub); });
  }
  InstallMenuToolTips(menu);
  for (QMenu* sub : menu->findChildren<QMenu*>()) InstallMenuToolTips(sub);
  return menu;
}

QString CMainFrame::ContextMenuName(int menuId) {
  switch (menuId) {
    case kEditContextMenu: return QStringLiteral("Edit");
    case kExplorerContextMenu: return QStringLiteral("Explorer");
    case kPaneContextMenu: return QStringLiteral("Zarn View");
    case kControllerContextMenu: return QStringLiteral("Zarn Controller View");
    default: return {};
  }
}

UINT CMainFrame::ContextMenuCommand(const QAction* action) {
  return action && !action->isSeparator() && !action->menu() ? action->data().toUInt() : 0;
}

// A context menu's items take the state of their commands: shown when
// permitted, enabled and checked as the routing says.
void CMainFrame::UpdateContextMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    const UINT id = ContextMenuCommand(a);
    if (id == 0) continue;
    const TCmdUI ui = m_router->Update(id);
    a->setVisible(IsPermitted(id));
    a->setEnabled(ui.Enabled());
    a->setCheckable(ui.Check().has_value());
    if (ui.Check()) a->setChecked(*ui.Check() != 0);
  }
  for (QAction* a : menu->actions())
    if (QMenu* sub = a->menu()) UpdateContextMenu(sub);
  TrimPopup(menu, &CMainFrame::ContextMenuCommand, [this](UINT id) { return IsPermitted(id); });
}

QMenu* CMainFrame::PopupMenu(const QString& title) const { return menuBar()->findChild<QMenu*>(title); }

// A command's texts, accelerator and image.
void CMainFrame::PrepareAction(UINT id) {
  QAction* a = m_router->Action(id);
  if (const TCommandText* t = FindCommandText(id)) {
    const QString menu = QString::fromUtf8(t->menu);
    const int tab = menu.indexOf('\t');
    a->setText(tab < 0 ? menu : menu.left(tab));
    if (tab >= 0) a->setShortcut(KeyOf(menu.mid(tab + 1)));
    a->setStatusTip(QString::fromUtf8(t->prompt));
    a->setToolTip(QString::fromUtf8(t->tooltip));
  }
  // Zoom in and out: Ctrl with the numeric keypad's plus and minus. The X11
  // keyboard hands shortcuts its keys without the keypad flag (a keypad
  // plus comes as Ctrl and plus), other window systems with it: both are
  // the accelerator, the keypad's first, as the menus show it.
  if (id == ID_ZOOM_IN || id == ID_ZOOM_OUT) {
    const Qt::Key key = id == ID_ZOOM_IN ? Qt::Key_Plus : Qt::Key_Minus;
    a->setShortcuts({QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, key)),
                     QKeySequence(QKeyCombination(Qt::ControlModifier, key))});
  }
  if (HasCommandIcon(id)) a->setIcon(CommandIcon(id, IconSize()));
  a->setVisible(IsPermitted(id));
}

// --- menu tooltips ----------------------------------------------------------

bool CMainFrame::OnMenuButtonToolHitTest(UINT id, const QString& text, QString* toolTip) {
  if (id == 0 || id == static_cast<UINT>(-1)) return false;
  QString plain = text;
  plain.remove('&');
  if (plain.isEmpty()) return false;
  if (toolTip) *toolTip = plain;
  return true;
}

namespace {

// Shows a menu item's text as its tooltip.
class CMenuToolTips : public QObject {
 public:
  CMenuToolTips(platform::qt::TCommandRouter* router, QObject* parent) : QObject(parent), m_router(router) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QAction* a = menu->actionAt(help->pos());
    QString tip;
    if (a && !a->isSeparator() && CMainFrame::OnMenuButtonToolHitTest(m_router->IdOf(a), a->text(), &tip))
      QToolTip::showText(help->globalPos(), tip, menu, menu->actionGeometry(a));
    else
      QToolTip::hideText();
    return true;
  }

 private:
  platform::qt::TCommandRouter* m_router;
};

}  // namespace

void CMainFrame::InstallMenuToolTips(QMenu* menu) {
  if (!m_menuToolTips) m_menuToolTips = new CMenuToolTips(m_router, this);
  menu->installEventFilter(m_menuToolTips);
}

bool CMainFrame::CreateStatusBar() {
  QStatusBar* sb = statusBar();
  sb->setObjectName("StatusBar");
  const char* const names[3] = {"CAP", "NUM", "SCRL"};
  for (int i = 0; i < 3; ++i) {
    auto* l = new QLabel(names[i], sb);
    l->setObjectName(QString("Indicator%1").arg(names[i]));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance("SCRL") + 14);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    // The lock keys' states are not known to the program: shown dimmed.
    l->setEnabled(false);
    sb->addPermanentWidget(l);
    m_indicators[static_cast<std::size_t>(i)] = l;
  }
  // The idle text comes back whenever a prompt is gone.
  sb->showMessage(tr("Ready"));
  connect(sb, &QStatusBar::messageChanged, sb, [sb](const QString& text) {
    if (text.isEmpty()) sb->showMessage(QObject::tr("Ready"));
  });
  return true;
}

QMenu* CMainFrame::createPopupMenu() {
  QMenu* menu = QMainWindow::createPopupMenu();
  if (!menu) menu = new QMenu(this);
  // The menu bar, the panes and toolbars (the user's too), then the
  // customisation.
  menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().front(),
                     m_router->Action(kMenuBarId));
  menu->addSeparator();
  menu->addAction(m_router->Action(ID_APP_OPTIONS));
  m_router->UpdateMenu(menu);
  InstallMenuToolTips(menu);
  return menu;
}

void CMainFrame::UpdateRecentFiles(QMenu* menu) {
  for (QAction* a : menu->actions())
    if (a->property("recentFile").toBool()) {
      menu->removeAction(a);
      a->deleteLater();
    }
  if (!m_recentFiles) return;
  QAction* before = nullptr;
  for (QAction* a : menu->actions())
    if (a->objectName() == "RecentFilesEnd") before = a;
  const std::vector<std::string> files = m_recentFiles();
  for (std::size_t i = 0; i < files.size() && i < 16; ++i) {
    auto* a = new QAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(files[i])), menu);
    a->setProperty("recentFile", true);
    const UINT id = ID_FILE_MRU_FILE1 + static_cast<UINT>(i);
    connect(a, &QAction::triggered, this, [this, id] { m_router->Execute(id); });
    menu->insertAction(before, a);
  }
}

// --- commands -------------------------------------------------------------

void CMainFrame::ToggleToolbar(UINT id) {
  if (QToolBar* tb = ToolBar(id)) tb->setVisible(!tb->isVisible());
}

void CMainFrame::InstallCommands() {
  OnCommandRange(ID_VIEW_TOOLBAR_STANDARD, ID_VIEW_TOOLBAR_DVD, [this](UINT id) { ToggleToolbar(id); });
  OnUpdateRange(ID_VIEW_TOOLBAR_STANDARD, ID_VIEW_TOOLBAR_DVD, [this](TCmdUI& ui) {
    QToolBar* tb = ToolBar(ui.Id());
    ui.SetCheck(tb && tb->isVisible() ? 1 : 0);
  });
  // The user's toolbars: shown or hidden by their window ids; off for an id
  // without a toolbar.
  OnCommandRange(ID_USER_TOOLBAR_FIRST, ID_USER_TOOLBAR_LAST, [this](UINT id) { ToggleToolbar(id); });
  OnUpdateRange(ID_USER_TOOLBAR_FIRST, ID_USER_TOOLBAR_LAST, [this](TCmdUI& ui) {
    QToolBar* tb = ToolBar(ui.Id());
    ui.Enable(tb != nullptr);
    ui.SetCheck(tb && tb->isVisible() ? 1 : 0);
  });
  OnCommand(ID_VIEW_EXPLORER, [this] {
    m_explorer->setVisible(!m_explorer->isVisible());
    if (m_explorer->isVisible()) m_explorer->raise();
  });
  OnUpdate(ID_VIEW_EXPLORER, [this](TCmdUI& ui) { ui.SetCheck(m_explorer && m_explorer->isVisible()); });
  OnCommand(ID_VIEW_PROPERTIES, [this] { m_properties->setVisible(!m_properties->isVisible()); });
  OnUpdate(ID_VIEW_PROPERTIES,
           [this](TCmdUI& ui) { ui.SetCheck(m_properties && m_properties->isVisible()); });
  OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  OnUpdate(ID_VIEW_STATUS_BAR, [this](TCmdUI& ui) { ui.SetCheck(statusBar()->isVisible()); });
  OnCommand(ID_VIEW_CAPTION_BAR, [] {});
  OnUpdate(ID_VIEW_CAPTION_BAR, [](TCmdUI& ui) { ui.Enable(false); });

  // Window arrangement without tabs.
  OnCommand(ID_WINDOW_CASCADE, [this] { m_mdiClient->Cascade(); });
  OnCommand(ID_WINDOW_TILE_HORZ, [this] { m_mdiClient->TileHorizontally(); });
  OnCommand(ID_WINDOW_TILE_VERT, [this] { m_mdiClient->TileVertically(); });
  OnCommand(ID_WINDOW_ARRANGE, [this] { m_mdiClient->ArrangeIcons(); });
  OnUpdateRange(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT,
                [this](TCmdUI& ui) { ui.Enable(!m_mdiClient->IsTabbedGroups()); });

  // Tab groups.
  OnCommand(ID_WINDOW_NEW_VERT_TAB_GROUP, [this] {
    m_mdiClient->NewVerticalGroup();
    RunTabGroupCommand();
  });
  OnCommand(ID_WINDOW_NEW_HORZ_TAB_GROUP, [this] {
    m_mdiClient->NewHorizontalGroup();
    RunTabGroupCommand();
  });
  OnCommand(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, [this] {
    m_mdiClient->MoveToNextGroup();
    RunTabGroupCommand();
  });
  OnCommand(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, [this] {
    m_mdiClient->MoveToPrevGroup();
    RunTabGroupCommand();
  });
  auto groupRule = [this](unsigned bit) {
    return [this, bit](TCmdUI& ui) { ui.Enable((m_mdiClient->AllowedGroupItems() & bit) != 0); };
  };
  OnUpdate(ID_WINDOW_NEW_VERT_TAB_GROUP, groupRule(CMdiClient::MDI_CREATE_VERT_GROUP));
  OnUpdate(ID_WINDOW_NEW_HORZ_TAB_GROUP, groupRule(CMdiClient::MDI_CREATE_HORZ_GROUP));
  OnUpdate(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, groupRule(CMdiClient::MDI_CAN_MOVE_NEXT));
  OnUpdate(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, groupRule(CMdiClient::MDI_CAN_MOVE_PREV));
  // Docking panes never become tabbed documents in this program, so there is
  // nothing to turn back into a pane: the command leaves documents alone.
  OnCommand(ID_WINDOW_TABBED_DOCUMENT, [] {});
  OnUpdate(ID_WINDOW_TABBED_DOCUMENT, [](TCmdUI& ui) { ui.SetCheck(1); });

  // Paste itself belongs to the active video pane; the frame says when it
  // can run.
  OnUpdate(ID_EDIT_PASTE, [this](TCmdUI& ui) { OnUpdatePaste(ui); });

  OnCommand(ID_APP_EXIT, [this] { close(); });
  // "Customize...": on once the application gave the frame its sheet.
  for (UINT id : {ID_TOOLS_CUSTOMIZE, ID_APP_OPTIONS}) {
    OnCommand(id, [this] { OnCustomize(); });
    OnUpdate(id, [this](TCmdUI& ui) { ui.Enable(static_cast<bool>(m_sheetRunner)); });
  }
  OnCommand(ID_WINDOW_MANAGER, [this] {
    std::unique_ptr<QDialog> dlg(CreateWindowsDialog());
    dlg->exec();
  });
  OnUpdate(ID_WINDOW_MANAGER, [this](TCmdUI& ui) { ui.Enable(!ChildFrames().empty()); });
}

// --- the clipboard and the notices -----------------------------------------

void CMainFrame::TestClipboard() { m_bClipboardHasPicture = ClipboardHoldsPicture() ? 1 : 0; }

void CMainFrame::OnUpdatePaste(TCmdUI& ui) {
  if (m_nPasteTestCounter == 7) {
    const std::uint32_t sequence = ClipboardSequenceNumber();
    if (sequence != m_nClipboardSequence) {
      m_nClipboardSequence = sequence;
      TestClipboard();
    }
    m_nPasteTestCounter = 0;
  }
  ++m_nPasteTestCounter;
  ui.Enable(m_bClipboardHasPicture != 0);
}

// --- private messages -----------------------------------------------------

void CMainFrame::InstallMessages() {
  using namespace platform::qt;
  using platform::LoadLE32;
  using platform::StoreLE32;
  // A media view tells it exists with a non-zero lParam.
  m_messages->On(WM_APP_VIEW_CREATED, [this](WPARAM, LPARAM l) -> LRESULT {
    if (l != 0) m_bMediaViewCreated = 1;
    return 1;
  });
  m_messages->On(WM_APP_FRAME_NOTIFY, [this](WPARAM w, LPARAM l) -> LRESULT {
    auto* notice = RecordOf<TFrameNotice>(l);
    if (!notice) return 1;
    if (w == FRAME_NOTIFY_OPEN_BUTTON) {
      UpdateOpenButton(*notice);
    } else if (w == FRAME_NOTIFY_VIEW_BUTTON) {
      UpdateViewButton(*notice);
    } else if (w == FRAME_NOTIFY_EXPLORER) {
      OnExplorerFrameNotice(*notice);
    } else if (w == FRAME_NOTIFY_PROPERTIES) {
      OnPropertiesFrameNotice(*notice);
    } else if (w == FRAME_NOTIFY_TAB_GROUPS) {
      OnTabGroupsChanged(*notice);
    }
    return 1;
  });
  // The application-look exchange: 8 look id, 12 look changed, 20 reset.
  m_messages->On(WM_APP_OPTS_APP_LOOK, [this](WPARAM, LPARAM l) -> LRESULT {
    auto* b = RecordOf<std::uint8_t>(l);
    if (!b) return 1;  // nothing to answer
    const auto op = static_cast<std::int32_t>(LoadLE32(b));
    if (op == APP_OP_READ) {
      StoreLE32(b + 8, static_cast<std::uint32_t>(m_state.lookId));
      b[20] = m_state.resetLayoutAtExit;
      b[4] = 1;
    } else if (op == APP_OP_WRITE) {
      // Stored only: the look changes when the Customize sheet ended with OK.
      m_state.lookId = static_cast<std::int32_t>(LoadLE32(b + 8));
      m_state.lookChanged = b[12];
      m_state.resetLayoutAtExit = b[20];
      b[4] = 1;
    }
    return 1;
  });
  m_messages->On(WM_APP_APPLOOK_CHANGED, [this](WPARAM, LPARAM) -> LRESULT {
    OnAppLookChanged();
    return 0;
  });
  // The MDI tabs exchange: 8 the 13 settings, 60 reset child windows, 61 changed.
  m_messages->On(WM_APP_OPTS_MDI_TABS, [this](WPARAM, LPARAM l) -> LRESULT {
    auto* b = RecordOf<std::uint8_t>(l);
    if (!b) return 1;  // nothing to answer
    const auto op = static_cast<std::int32_t>(LoadLE32(b));
    if (op == APP_OP_READ) {
      for (std::size_t i = 0; i < 13; ++i)
        StoreLE32(b + 8 + 4 * i, static_cast<std::uint32_t>(m_nMDITabSettings[i]));
      b[60] = m_bResetChildWindows;
      b[4] = 1;
    } else if (op == APP_OP_WRITE) {
      for (std::size_t i = 0; i < 13; ++i)
        m_nMDITabSettings[i] = static_cast<std::int32_t>(LoadLE32(b + 8 + 4 * i));
      m_bResetChildWindows = b[60];
      m_bMDITabSettingsChanged = b[61];
      b[4] = 1;
    }
    return 1;
  });
  m_messages->On(WM_APP_OPTS_FRAME, [this](WPARAM w, LPARAM l) -> LRESULT { return OnOptsFrame(w, l); });
}

bool CMainFrame::event(QEvent* e) {
  if (m_messages && m_messages->Dispatch(e)) return true;
  return QMainWindow::event(e);
}

}  // namespace MainFrame
