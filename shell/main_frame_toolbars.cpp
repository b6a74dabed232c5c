// The main frame's toolbars: the eight built-in bars and the user's own,
// their customisation menus, the row they draw along the top, the buttons
// that repeat the last open or view command, and the toolbars' part of the
// saved layout.

#include <QInputDialog>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/main_frame_tables.h"
#include "shell/visual_manager.h"

namespace MainFrame {

using namespace shell;

namespace {

// Beneath the workspace key of the frame: the user's toolbars and the buttons hidden on each toolbar.
constexpr const char* kUserToolbarsKey = "Software\\Halvane\\Tovrin\\Workspace\\UserToolbars";
// Values under this key are named by a toolbar's id, each a comma list of hidden command ids as
// IdList writes them; ParseIdList reads them back.
constexpr const char* kHiddenButtonsKey = "Software\\Halvane\\Tovrin\\Workspace\\HiddenButtons";

// Text of the Customize button that SetUpToolbar passes, as UTF-8, to every bar.
const char* const kCustomize = "Customize...";

}  // namespace

// Builds one bar per entry of Toolbars(), in that order, keeping typed pointers for seven ids and
// using a plain CCustomToolBar for any other. m_toolbars is keyed by id, so the result is true
// only when eight distinct toolbar ids were built.
bool CMainFrame::CreateToolbars() {
  // One icon size, read once, so every built-in bar gets the same square icons.
  const int size = IconSize();
  // Actions the router already holds are prepared before any bar asks for buttons; the pass after
  // the loop repeats this for ids that appeared meanwhile.
  for (UINT id : m_router->Ids()) PrepareAction(id);

  for (const auto& info : Toolbars()) {
    const QString caption = QString::fromUtf8(info.caption);
    CCustomToolBar* tb = nullptr;
    switch (info.id) {
      case ID_VIEW_TOOLBAR_STANDARD:
        tb = m_wndToolBarStandard = new ToolBarStandard::CToolBarStandard(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_NAVIGATE:
        tb = m_wndToolBarNavigate = new ToolBarNavigate::CToolBarNavigate(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_PLAY:
        tb = m_wndToolBarGo = new ToolBarGo::CToolBarGo(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_REPLAY:
        tb = m_wndToolBarReplay = new ToolBarReplay::CToolBarReplay(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_CAPTURE:
        tb = m_wndToolBarCapture = new ToolBarCapture::CToolBarCapture(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_ZOOM:
        tb = m_wndToolBarZoom = new ToolBarZoom::CToolBarZoom(info.id, caption, this);
        break;
      case ID_VIEW_TOOLBAR_DVD:
        tb = m_wndToolBarDvd = new ToolBarDvd::CToolBarDvd(info.id, caption, this);
        break;
      default: tb = new CCustomToolBar(info.id, caption, this); break;  // the View toolbar
    }
    // SetUpToolbar installs the action source and the permission hook before SetButtons runs, so
    // the buttons are built with both in place.
    tb->setIconSize(QSize(size, size));
    SetUpToolbar(tb);
    // Non-permitted commands stay off the toolbars too.
    tb->SetButtons(ToolbarButtons(info.id, m_state.toolbarImageStyle));
    // One row under the menu bar, in the creation order.
    addToolBar(Qt::TopToolBarArea, tb);
    // ToolBar() looks here first, so a built-in id always resolves to its built-in bar.
    m_toolbars[info.id] = tb;
    // The router's action for the toolbar's own id, which shows or hides the bar, takes the
    // caption as its text.
    QAction* toggle = m_router->Action(info.id);
    toggle->setText(caption);
  }
  // Remaining commands (menus only) get their texts too.
  for (UINT id : m_router->Ids()) PrepareAction(id);
  return m_toolbars.size() == 8;
}

// Wires a bar to the frame; built-in, new and restored user toolbars all go through here, so they
// share the same hooks.
void CMainFrame::SetUpToolbar(CCustomToolBar* bar) {
  // FindAction is asked before Action(id), which may create the action. Only an action that did
  // not exist yet is prepared, so an existing action keeps its text. Swapping the two calls would
  // make every id look known.
  bar->SetActionSource([this](UINT id) -> QAction* {
    const bool known = m_router->FindAction(id) != nullptr;
    QAction* a = m_router->Action(id);
    if (!known) PrepareAction(id);
    return a;
  });
  // Buttons are filtered through IsPermitted, which reads m_nonPermitted; that list changes with
  // the tab mode.
  bar->SetPermission([this](UINT id) { return IsPermitted(id); });
  // Adds the user-toolbar entries (Add Command, New Toolbar, Delete Toolbar) to this bar's
  // customisation menu.
  bar->SetMenuExtender([this](CCustomToolBar* b, QMenu* menu) { ExtendCustomizeMenu(b, menu); });
  // A bar asking for its buttons to be reset is answered by the frame, keyed by the bar's id.
  connect(bar, &CCustomToolBar::ButtonsReset, this, [this](UINT id) { OnResetToolbar(id); });
  // "Customize..." opens the Customize sheet (off until the frame can run it).
  bar->EnableCustomizeButton(true, m_router->Action(ID_APP_OPTIONS), QString::fromUtf8(kCustomize), true);
}

// --- the user's toolbars ----------------------------------------------------

void CMainFrame::InitUserToolbars(UINT firstId, UINT lastId) {
  // A first id of 0 turns user toolbars off; CreateUserToolbar, IsToolbarCommand,
  // ExtendCustomizeMenu and RestoreToolbars all test it.
  m_firstUserToolbar = firstId;
  // A last id below the first collapses the range to one id; for example (500, 400) gives
  // 500..500.
  m_lastUserToolbar = lastId >= firstId ? lastId : firstId;
}

std::vector<CCustomToolBar*> CMainFrame::UserToolbars() const {
  std::vector<CCustomToolBar*> out;
  for (const auto& [id, tb] : m_userToolbars) out.push_back(tb);
  return out;
}

// Built-in bars in Toolbars() order, skipping ids that have no bar, then the user's bars.
std::vector<CCustomToolBar*> CMainFrame::AllToolbars() const {
  std::vector<CCustomToolBar*> out;
  for (const auto& info : Toolbars())
    if (CCustomToolBar* tb = ToolBar(info.id)) out.push_back(tb);
  for (const auto& [id, tb] : m_userToolbars) out.push_back(tb);
  return out;
}

// Takes the lowest free id in the user range. It returns nullptr for a blank name, when there is
// no range, or when every id is taken.
CCustomToolBar* CMainFrame::CreateUserToolbar(const QString& name) {
  const QString caption = name.trimmed();
  if (caption.isEmpty() || m_firstUserToolbar == 0) return nullptr;
  // For a range 100..102 with 100 and 102 in use, the scan stops at 101; with all three in use it
  // reaches 103 and gives up.
  UINT id = m_firstUserToolbar;
  while (id <= m_lastUserToolbar && m_userToolbars.count(id)) ++id;
  if (id > m_lastUserToolbar) return nullptr;
  auto* tb = new CCustomToolBar(id, caption, this);
  tb->SetUserToolbar(true);
  tb->setIconSize(QSize(IconSize(), IconSize()));
  SetUpToolbar(tb);
  addToolBar(Qt::TopToolBarArea, tb);
  tb->show();
  m_userToolbars[id] = tb;
  // The bar's toggle action carries its name, which UpdateToolbarsMenu shows in the View menu.
  m_router->Action(id)->setText(caption);
  m_router->UpdateActions();
  return tb;
}

// The entry is erased before the bar is removed, so ToolBar() and AllToolbars() no longer return
// it. Deletion is deferred, so the pointer stays valid until the event loop runs.
bool CMainFrame::DeleteUserToolbar(UINT id) {
  auto it = m_userToolbars.find(id);
  if (it == m_userToolbars.end()) return false;
  CCustomToolBar* tb = it->second;
  m_userToolbars.erase(it);
  removeToolBar(tb);
  tb->hide();
  // Its own menu may be what asked for this.
  tb->deleteLater();
  // Refreshes action states now that the id's bar is gone.
  m_router->UpdateActions();
  return true;
}

bool CMainFrame::IsToolbarCommand(UINT id) const {
  // A command with texts of its own that is allowed here; the toolbars'
  // own show/hide commands and the user's toolbars are none.
  if (id == 0 || id == static_cast<UINT>(-1) || !FindCommandText(id) || !IsPermitted(id)) return false;
  // A non-null ToolBar(id) means the id is a bar's own show/hide command, built-in or user.
  if (ToolBar(id)) return false;
  return !(m_firstUserToolbar != 0 && id >= m_firstUserToolbar && id <= m_lastUserToolbar);
}

// Commands go only to user toolbars and only if IsToolbarCommand allows them. The bar's AddButton
// result is passed back unchanged.
bool CMainFrame::AddUserToolbarCommand(UINT toolbarId, UINT command) {
  auto it = m_userToolbars.find(toolbarId);
  if (it == m_userToolbars.end() || !IsToolbarCommand(command)) return false;
  return it->second->AddButton(command);
}

// The suggested name counts the existing user bars: with two of them it is "Custom 3". An empty
// optional means the user cancelled, and nothing happens.
void CMainFrame::AskNewToolbar() {
  const QString suggested = QString("Custom %1").arg(m_userToolbars.size() + 1);
  std::optional<QString> name;
  // A prompt hook, when set, replaces the input dialog.
  if (m_prompts.toolbarName) {
    name = m_prompts.toolbarName(suggested);
  } else {
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("New Toolbar"), tr("Toolbar name:"),
                                               QLineEdit::Normal, suggested, &ok);
    if (ok) name = text;
  }
  if (!name) return;
  if (name->trimmed().isEmpty()) {
    QMessageBox::warning(this, tr("New Toolbar"), tr("The toolbar name can not be empty."));
    return;
  }
  // CreateUserToolbar returns nullptr when the id range is full; no message is shown for that
  // case.
  CreateUserToolbar(*name);
}

// User bars get an Add Command submenu that mirrors the menu bar. Every bar gets New Toolbar, and
// user bars also get Delete Toolbar.
void CMainFrame::ExtendCustomizeMenu(CCustomToolBar* bar, QMenu* menu) {
  if (bar->IsUserToolbar()) {
    QMenu* add = menu->addMenu(tr("Add Command"));
    add->setObjectName("AddCommand");
    // Only visible top-level popups are mirrored; a mirrored submenu left empty is deleted again.
    for (QAction* top : menuBar()->actions())
      if (QMenu* source = top->menu(); source && top->isVisible()) {
        QMenu* sub = add->addMenu(top->text().remove('&'));
        FillAddCommandMenu(bar, sub, source);
        if (sub->isEmpty()) delete sub;
      }
  }
  menu->addSeparator();
  QAction* create = menu->addAction(tr("New Toolbar..."));
  create->setObjectName("NewToolbar");
  // Enabled while a free id remains: a range of 100..104 has five slots, so five user bars disable
  // it.
  create->setEnabled(m_firstUserToolbar != 0 &&
                     m_userToolbars.size() < m_lastUserToolbar - m_firstUserToolbar + 1);
  connect(create, &QAction::triggered, this, [this] { AskNewToolbar(); });
  if (bar->IsUserToolbar()) {
    QAction* remove = menu->addAction(tr("Delete Toolbar"));
    remove->setObjectName("DeleteToolbar");
    // The id and title are copied into the handler, so triggering it never reads `bar`, which
    // DeleteUserToolbar schedules for deletion.
    const UINT id = bar->Id();
    const QString name = bar->windowTitle();
    connect(remove, &QAction::triggered, this, [this, id, name] {
      const bool sure =
          m_prompts.confirmDelete
              ? m_prompts.confirmDelete(name)
              : QMessageBox::question(this, tr("Delete Toolbar"),
                                      tr("Delete the toolbar \"%1\"?").arg(name)) == QMessageBox::Yes;
      if (sure) DeleteUserToolbar(id);
    });
  }
}

// The commands of a menu of the menu bar, as entries that add them to `bar`.
void CMainFrame::FillAddCommandMenu(CCustomToolBar* bar, QMenu* target, QMenu* source) {
  // Walks one menu recursively. Separators and hidden items are skipped, and nested popups become
  // nested submenus that are dropped when empty.
  for (QAction* a : source->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (QMenu* sub = a->menu()) {
      QMenu* inner = target->addMenu(a->text().remove('&'));
      FillAddCommandMenu(bar, inner, sub);
      if (inner->isEmpty()) delete inner;
      continue;
    }
    // The menu action is mapped back to its command id; anything IsToolbarCommand rejects,
    // including 0, is left out.
    const UINT id = m_router->IdOf(a);
    if (!IsToolbarCommand(id)) continue;
    QAction* item = target->addAction(a->icon(), a->text().remove('&'));
    item->setData(id);
    const auto buttons = bar->Buttons();
    // A command the bar already shows is listed but disabled, so the same button can't be added
    // twice from here.
    item->setEnabled(std::find(buttons.begin(), buttons.end(), id) == buttons.end());
    const UINT barId = bar->Id();
    // The handler captures the bar's id, not its pointer; AddUserToolbarCommand looks the bar up
    // again and does nothing once it is gone.
    connect(item, &QAction::triggered, this, [this, barId, id] { AddUserToolbarCommand(barId, id); });
  }
}

// The View menu's list of toolbars and panes, the user's toolbars included.
void CMainFrame::UpdateToolbarsMenu(QMenu* menu) {
  // The menu-bar toggle goes first in the menu; if it is already present, it is not inserted
  // again.
  if (QAction* menuBarToggle = m_router->Action(kMenuBarId); !menu->actions().contains(menuBarToggle))
    menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().front(), menuBarToggle);
  // Entries tagged by an earlier call are removed, so calling this repeatedly never lists a user
  // bar twice. actions() returns a copy, so removing entries during the loop does not change what
  // the loop walks.
  for (QAction* a : menu->actions())
    if (a->property("userToolbar").toBool()) menu->removeAction(a);
  // The fallback position is before the explorer toggle; a null `before` makes insertAction append
  // at the end.
  QAction* before = m_router->FindAction(ID_VIEW_EXPLORER);
  // Just after the frame's own toolbars.
  const auto items = menu->actions();
  // If the DVD toggle is in the menu and not last, the user bars go before the item that follows
  // it.
  for (int i = 0; i < items.size(); ++i)
    if (items[i] == m_router->FindAction(ID_VIEW_TOOLBAR_DVD) && i + 1 < items.size()) before = items[i + 1];
  for (const auto& [id, tb] : m_userToolbars) {
    QAction* a = m_router->Action(id);
    a->setText(tb->windowTitle());
    a->setCheckable(true);
    a->setProperty("userToolbar", true);
    menu->insertAction(before, a);
  }
}

// A document's update handler reported what a button of its command shows:
// every toolbar takes what concerns it.
void CMainFrame::ShowCommandState(const platform::qt::TCmdUI& ui) {
  // While the frame is being torn down, the toolbars may be going too, so the report is dropped.
  if (m_bDestroying) return;
  // Each bar, user bars included, decides whether the id concerns one of its buttons.
  for (CCustomToolBar* tb : AllToolbars()) tb->ShowCommandState(ui.Id(), ui.State());
}

// Built-in bars first, then user bars; an id in neither gives nullptr.
CCustomToolBar* CMainFrame::ToolBar(UINT id) const {
  if (auto it = m_toolbars.find(id); it != m_toolbars.end()) return it->second;
  if (auto it = m_userToolbars.find(id); it != m_userToolbars.end()) return it->second;
  return nullptr;
}

// Slot 1 of the Standard bar repeats the last way of opening. For example, a notice of
// ID_FILE_OPEN_URL while the slot holds ID_FILE_OPEN switches the slot to the URL command.
void CMainFrame::UpdateOpenButton(const platform::qt::TFrameNotice& notice) {
  const UINT code = static_cast<UINT>(notice.code);
  const UINT ways[] = {ID_FILE_OPEN,         ID_FILE_OPEN_URL, ID_FILE_OPEN_DEVICE,
                       ID_FILE_OPEN_SCANNER, ID_FILE_OPEN_DVD, ID_FILE_OPEN_PROJECT};
  // Codes other than the six open commands are ignored, and so are all notices when the Standard
  // bar was never created.
  if (std::find(std::begin(ways), std::end(ways), code) == std::end(ways) || !m_wndToolBarStandard) return;
  const UINT current = m_wndToolBarStandard->CommandAt(1);
  // A 0 in the slot is a separator and is left alone; the same command needs no change.
  if (current == 0 || current == code) return;
  m_wndToolBarStandard->SetCommandAt(1, code);
}

// Range tests on the ids: codes from the primary pane up to the pane layout go to slot 0 of the
// View bar, codes in the picture-in-picture range go to slot 2, and anything else is ignored.
void CMainFrame::UpdateViewButton(const platform::qt::TFrameNotice& notice) {
  const UINT code = static_cast<UINT>(notice.code);
  int position = -1;
  if (code >= ID_VIEW_PRIMARY_PANE && code <= ID_VIEW_PANE_LAYOUT)
    position = 0;
  else if (code >= ID_VIEW_PIP_OPTIONS && code <= ID_VIEW_PIP_ASSISTANT)
    position = 2;
  CCustomToolBar* view = ToolBar(ID_VIEW_TOOLBAR_VIEW);
  if (position < 0 || !view) return;
  const UINT current = view->CommandAt(position);
  if (current == 0 || current == code) return;
  view->SetCommandAt(position, code);
}

// The rows of toolbars: the space beside the bars takes the bar colour of
// the look, so that a row reads as one bar.
void CMainFrame::paintEvent(QPaintEvent* event) {
  // The base class paints first. The fill below then covers the window behind the toolbars, which
  // as child widgets paint over it, so it shows only in the gaps between and beside them.
  QMainWindow::paintEvent(event);
  // The fill happens only under a CLookStyle, since the colours come from its TLook.
  auto* look = qobject_cast<const CLookStyle*>(style());
  if (!look || !centralWidget()) return;
  // The band starts just below the menu bar when it is visible, otherwise at the window's top.
  const int top = menuBar() && menuBar()->isVisible() ? menuBar()->geometry().bottom() + 1 : 0;
  int bottom = top;
  const std::vector<CCustomToolBar*> bars = AllToolbars();
  // Only visible bars docked at the top and not floating count; if none count, bottom stays at top
  // and nothing is painted.
  for (CCustomToolBar* tb : bars)
    if (tb->isVisible() && toolBarArea(tb) == Qt::TopToolBarArea && !tb->isFloating())
      bottom = std::max(bottom, tb->geometry().bottom() + 1);
  if (bottom <= top) return;
  QPainter p(this);
  const TLook& l = look->Look();
  for (CCustomToolBar* tb : bars) {
    if (!tb->isVisible() || toolBarArea(tb) != Qt::TopToolBarArea || tb->isFloating()) continue;
    // Every row, from its first bar's top to its last bar's bottom.
    const QRect g = tb->geometry();
    // The band spans the whole window width at this bar's height; bars that share a row paint the
    // same band again.
    QRect row(0, g.top(), width(), g.height());
    QLinearGradient grad(row.topLeft(), row.bottomLeft());
    // With gradientBars off, both stops are barStart, which gives a flat fill.
    grad.setColorAt(0, l.gradientBars ? l.barEnd : l.barStart);
    grad.setColorAt(1, l.barStart);
    p.fillRect(row, grad);
  }
}

// --- the saved toolbars -----------------------------------------------------

namespace {

// Joins ids with commas and no spaces: {3, 5, 9} becomes "3,5,9".
QString IdList(const std::vector<UINT>& ids) {
  QStringList parts;
  for (UINT id : ids) parts << QString::number(id);
  return parts.join(',');
}

// Ids of a stored list; what is no id is left out.
std::vector<UINT> ParseIdList(const std::string& text) {
  std::vector<UINT> out;
  // Empty parts are skipped, parts are trimmed, and anything that is not a number, or is 0, is
  // dropped: " 12, x,,0,7" gives {12, 7}.
  for (const QString& part : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const uint id = part.trimmed().toUInt(&ok);
    if (ok && id != 0) out.push_back(id);
  }
  return out;
}

}  // namespace

// The user's toolbars (name and commands) and every toolbar's hidden buttons.
void CMainFrame::SaveToolbars() {
  // The whole key is cleared first, so a deleted user bar leaves no stale Name or Commands value
  // behind.
  m_profile->DeleteKey(kUserToolbarsKey);
  for (const auto& [id, tb] : m_userToolbars) {
    const std::string n = std::to_string(id);
    // Values are named by the bar's id, for example "Name101" and "Commands101", and
    // RestoreToolbars reads these same names.
    m_profile->WriteStringValue(kUserToolbarsKey, "Name" + n, tb->windowTitle().toStdString());
    m_profile->WriteStringValue(kUserToolbarsKey, "Commands" + n, IdList(tb->Buttons()).toStdString());
  }
  // Cleared the same way, so a bar whose buttons are all shown again loses its entry; only bars
  // with hidden buttons are written.
  m_profile->DeleteKey(kHiddenButtonsKey);
  for (CCustomToolBar* tb : AllToolbars())
    if (const auto hidden = tb->HiddenButtons(); !hidden.empty())
      m_profile->WriteStringValue(kHiddenButtonsKey, std::to_string(tb->Id()), IdList(hidden).toStdString());
  SaveMenuButtons();
}

// User bars come back under their saved ids, which keeps the layout data matching them; then
// hidden buttons are applied to every bar, the restored ones included.
void CMainFrame::RestoreToolbars() {
  // With no user range (first id 0), the loop does not run at all.
  for (UINT id = m_firstUserToolbar; m_firstUserToolbar != 0 && id <= m_lastUserToolbar; ++id) {
    const std::string n = std::to_string(id);
    std::string name, commands;
    // Ids without a saved name, or with a bar that already exists, are skipped, so restoring twice
    // creates no duplicates.
    if (!m_profile->ReadStringValue(kUserToolbarsKey, "Name" + n, name) || m_userToolbars.count(id)) continue;
    const QString caption = QString::fromStdString(name).trimmed();
    if (caption.isEmpty()) continue;
    // The saved id, so that the saved layout finds the toolbar.
    auto* tb = new CCustomToolBar(id, caption, this);
    tb->SetUserToolbar(true);
    tb->setIconSize(QSize(IconSize(), IconSize()));
    SetUpToolbar(tb);
    addToolBar(Qt::TopToolBarArea, tb);
    tb->show();
    m_userToolbars[id] = tb;
    m_router->Action(id)->setText(caption);
    // A missing Commands value leaves `commands` empty, so the bar comes back with no buttons.
    m_profile->ReadStringValue(kUserToolbarsKey, "Commands" + n, commands);
    // Saved commands that are no longer allowed, or no longer have texts, are dropped quietly.
    for (UINT command : ParseIdList(commands))
      if (IsToolbarCommand(command)) tb->AddButton(command);
  }
  for (CCustomToolBar* tb : AllToolbars()) {
    std::string hidden;
    if (m_profile->ReadStringValue(kHiddenButtonsKey, std::to_string(tb->Id()), hidden))
      tb->SetHiddenButtons(ParseIdList(hidden));
  }
  RestoreMenuButtons();
  m_router->UpdateActions();
}

}  // namespace MainFrame
