// The main frame's menus beyond the menu bar itself: the drop-down menus of
// the toolbar buttons, what every popup loses before it shows, the menus of
// the document tabs (right-click, and a tab dragged out of its row and
// dropped), and the menu bar that can be closed and brought back like a
// toolbar.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

using namespace shell;
using platform::qt::TCmdUI;

namespace MainFrame {

namespace {

// Beside the frame's saved bar layout: the zoom button's two values and
// whether the menu bar shows.
constexpr const char* kMenusWorkspaceKey = "Software\\Halvane\\Tovrin\\Workspace";
constexpr const char* kZoomButtonValue = "ZoomButton";
constexpr const char* kMenuBarValue = "MenuBar";

// The tab-group items of the tab menus and the allowed bit of each.
constexpr std::pair<UINT, unsigned> kTabItemBits[] = {
    {ID_WINDOW_NEW_HORZ_TAB_GROUP, CMdiClient::MDI_CREATE_HORZ_GROUP},
    {ID_WINDOW_NEW_VERT_TAB_GROUP, CMdiClient::MDI_CREATE_VERT_GROUP},
    {ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, CMdiClient::MDI_CAN_MOVE_NEXT},
    {ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, CMdiClient::MDI_CAN_MOVE_PREV},
    {ID_WINDOW_TABBED_DOCUMENT, CMdiClient::MDI_CAN_BE_DOCKED},
};

}  // namespace

void CMainFrame::InstallMenuButtons() {
  QAction* menuBarToggle = m_router->Action(kMenuBarId);
  menuBarToggle->setText(tr("Menu Bar"));
  menuBarToggle->setCheckable(true);
  OnCommand(kMenuBarId, [this] { ShowMenuBar(!IsMenuBarShown()); });
  OnUpdate(kMenuBarId, [this](TCmdUI& ui) { ui.SetCheck(IsMenuBarShown() ? 1 : 0); });

  connect(m_mdiClient, &CMdiClient::TabContextMenuRequested, this,
          [this](QWidget* w, const QPoint& at) { ShowTabContextMenu(w, at, false); });
  connect(m_mdiClient, &CMdiClient::TabDroppedOut, this,
          [this](QWidget* w, const QPoint& at) { ShowTabContextMenu(w, at, true); });
  for (const auto& info : Toolbars()) OnResetToolbar(info.id);
}

// --- drop-down buttons --------------------------------------------------------

void CMainFrame::OnResetToolbar(UINT toolbarId) {
  CCustomToolBar* bar = ToolBar(toolbarId);
  if (!bar || bar->IsUserToolbar()) return;
  bool previous = false;
  for (const TDropDownButton& d : DropDownButtons()) {
    if (d.toolbar != toolbarId) continue;
    // A later button of the same reset waits for the one before it.
    if (d.afterPrevious && !previous) continue;
    QMenu* menu = CreateContextMenu(d.menuId, bar);
    previous = menu && bar->ReplaceButton(d.command, menu);
    if (menu && !previous) delete menu;
  }
  // A new zoom button: its values are those of a saved layout, if any.
  if (toolbarId == ID_VIEW_TOOLBAR_ZOOM && m_wndToolBarZoom) {
    m_wndToolBarZoom->ZoomButton().SetValues(0, 0);
    m_wndToolBarZoom->ApplyZoomButtonSize();
  }
}

void CMainFrame::SaveMenuButtons() {
  if (!m_profile) return;
  if (m_wndToolBarZoom) {
    const std::vector<std::uint8_t> zoom = m_wndToolBarZoom->ZoomButton().Serialize();
    m_profile->WriteBinaryValue(kMenusWorkspaceKey, kZoomButtonValue, zoom.data(), zoom.size());
  }
  const std::uint8_t shown = m_bMenuBarShown ? 1 : 0;
  m_profile->WriteBinaryValue(kMenusWorkspaceKey, kMenuBarValue, &shown, 1);
}

void CMainFrame::RestoreMenuButtons() {
  if (!m_profile) return;
  std::vector<std::uint8_t> bytes;
  if (m_wndToolBarZoom && m_profile->ReadBinaryValue(kMenusWorkspaceKey, kZoomButtonValue, bytes)) {
    // Too short to hold both values: none (the rest of the layout loads).
    m_wndToolBarZoom->ZoomButton().Load(bytes);
    m_wndToolBarZoom->ApplyZoomButtonSize();
  }
  bytes.clear();
  if (m_profile->ReadBinaryValue(kMenusWorkspaceKey, kMenuBarValue, bytes) && !bytes.empty())
    ShowMenuBar(bytes[0] != 0);
}

// --- popup menus --------------------------------------------------------------

void CMainFrame::OnShowPopupMenu(QMenu* popup) {
  if (!popup) return;
  TrimPopup(
      popup, [this](const QAction* a) { return m_router->IdOf(a); },
      [this](UINT id) { return IsPermitted(id); });
}

// --- the document tabs' menus -------------------------------------------------

unsigned CMainFrame::TabMenuAllowedItems() const {
  unsigned allowed = m_mdiClient ? m_mdiClient->AllowedGroupItems() : 0;
  if (!m_mdiClient || !m_mdiClient->IsTabbedGroups())
    allowed &= ~static_cast<unsigned>(CMdiClient::MDI_CREATE_VERT_GROUP | CMdiClient::MDI_CREATE_HORZ_GROUP |
                                      CMdiClient::MDI_CAN_MOVE_PREV | CMdiClient::MDI_CAN_MOVE_NEXT);
  return allowed;
}

QMenu* CMainFrame::CreateTabContextMenu(QWidget* window, bool dropped) {
  if (!window || !FrameOf(window)) return nullptr;
  QMenu* menu = CreateContextMenu(dropped ? kTabDropMenu : kTabContextMenu, this);
  if (!menu) return nullptr;
  // The items act on this tab's document, whichever is active meanwhile.
  disconnect(menu, &QMenu::aboutToShow, this, nullptr);
  QPointer<QWidget> target(window);
  for (QAction* a : menu->actions()) {
    const UINT id = ContextMenuCommand(a);
    if (id == 0) continue;
    disconnect(a, &QAction::triggered, this, nullptr);
    connect(a, &QAction::triggered, this, [this, target, id] { RunTabCommand(target, id); });
  }
  connect(menu, &QMenu::aboutToShow, this, [this, menu, target] { UpdateTabMenu(menu, target); });
  UpdateTabMenu(menu, window);
  return menu;
}

void CMainFrame::UpdateTabMenu(QMenu* menu, QWidget* window) {
  // The routing answers for the tab's document: it is made the active one,
  // as a click on its tab does.
  if (window && FrameOf(window)) m_mdiClient->ActivateWindow(window);
  UpdateContextMenu(menu);
  const unsigned allowed = TabMenuAllowedItems();
  for (QAction* a : menu->actions()) {
    const UINT id = ContextMenuCommand(a);
    if (id == kCancelItem) {
      a->setEnabled(true);
      continue;
    }
    for (const auto& [item, bit] : kTabItemBits)
      if (id == item && (allowed & bit) == 0) a->setVisible(false);
  }
}

void CMainFrame::ShowTabContextMenu(QWidget* window, const QPoint& globalPos, bool dropped) {
  if (m_tabMenu) m_tabMenu->close();
  QMenu* menu = CreateTabContextMenu(window, dropped);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  m_tabMenu = menu;
  menu->popup(globalPos);
}

void CMainFrame::RunTabCommand(QWidget* window, UINT id) {
  if (id == kCancelItem || !window || !FrameOf(window)) return;
  m_mdiClient->ActivateWindow(window);
  m_router->Execute(id);
}

void CMainFrame::RunTabGroupCommand() {
  // The commands and notice 13 share one path.
  platform::qt::TFrameNotice notice;
  notice.code = platform::qt::FRAME_REQ_TAB_GROUPS_CHANGED;
  OnTabGroupsChanged(notice);
}

void CMainFrame::OnTabGroupsChanged(platform::qt::TFrameNotice& notice) {
  if (notice.code != platform::qt::FRAME_REQ_TAB_GROUPS_CHANGED) return;
  // Every tab group keeps tabs at most 300 pixels wide; outside tabbed
  // groups the notice is answered.
  if (m_mdiClient->IsTabbedGroups())
    m_mdiClient->SetTabMaxWidth(300);
  else
    notice.answered = 1;
}

// --- the menu bar -------------------------------------------------------------

MainMenuBar::CMainMenuBar* CMainFrame::MainMenuBar() const {
  return qobject_cast<MainMenuBar::CMainMenuBar*>(menuWidget());
}

bool CMainFrame::IsMenuBarShown() const { return m_bMenuBarShown; }

void CMainFrame::ShowMenuBar(bool show) {
  MainMenuBar::CMainMenuBar* bar = MainMenuBar();
  if (!show && (!bar || !bar->CanBeClosed())) return;
  m_bMenuBarShown = show;
  if (bar) bar->setVisible(show);
  m_router->UpdateActions();
}

QImage CMainFrame::SnapshotWithDropDown(UINT toolbarId, UINT command) {
  CCustomToolBar* bar = ToolBar(toolbarId);
  QToolButton* button = bar ? bar->ButtonOf(command) : nullptr;
  QMenu* menu = button ? button->menu() : nullptr;
  if (!menu) return {};
  QImage image = Snapshot();
  // Where the button's arrow opens it: under the button.
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QImage popup = menu->grab().toImage();
  const QPoint at = mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
  menu->hide();
  {
    // The button as it looks while its menu is open.
    QPainter p(&image);
    p.drawImage(at, popup);
  }
  return image;
}

}  // namespace MainFrame
