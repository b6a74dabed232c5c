/*
 * Decides which parts of the main window's menus are shown. IsEmptyPopup walks a menu tree and
 * asks two callbacks, one for each item's command and one for whether that command is permitted.
 * TrimPopup hides what that walk finds empty inside a popup, and CMainMenuBar::HideEmptyPopups
 * does the same for the bar's top-level menus. Items are only hidden, never removed, so a later
 * pass with other permissions can show them again. The file also holds the fixed list of toolbar
 * drop-down buttons.
 */
#include "shell/menu_buttons.h"

#include <QAction>
#include <QMenu>

#include "shell/command_ids.h"

namespace MainFrame {

using namespace shell;

const std::vector<TDropDownButton>& DropDownButtons() {
  // Built once, on the first call. The order is the order a toolbar reset makes the buttons, and
  // afterPrevious relies on it.
  static const std::vector<TDropDownButton> buttons = {
      {ID_VIEW_TOOLBAR_STANDARD, ID_FILE_OPEN, kOpenMenu, false},
      {ID_VIEW_TOOLBAR_STANDARD, ID_TOOLS_STATUS, kStatusMenu, true},
      {ID_VIEW_TOOLBAR_CAPTURE, ID_CAPTURE_IMAGE, kCaptureMenu, false},
      {ID_VIEW_TOOLBAR_VIEW, ID_VIEW_PRIMARY_PANE, kPaneLayoutMenu, false},
      {ID_VIEW_TOOLBAR_VIEW, ID_VIEW_FULL_SCREEN, kFullScreenMenu, true},
      {ID_VIEW_TOOLBAR_VIEW, ID_VIEW_PIP_PRIMARY, kPipMenu, true},
      {ID_VIEW_TOOLBAR_ZOOM, ID_ZOOM_100, kZoomMenu, false},
      {ID_VIEW_TOOLBAR_DVD, ID_DVD_ENABLE_NAVIGATION, kDvdMenu, false},
  };
  return buttons;
}

bool IsEmptyPopup(const QMenu* menu, const TItemCommand& commandOf, const TPermitted& permitted) {
  if (!menu) return true;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (const QMenu* sub = a->menu()) {
      // One non-empty submenu makes the parent non-empty; empty submenus are skipped like
      // separators.
      if (!IsEmptyPopup(sub, commandOf, permitted)) return false;
      continue;
    }
    const UINT id = commandOf(a);
    // An item without a command of its own (a recent file) offers something.
    if (id == 0 || permitted(id)) return false;
  }
  return true;
}

void TrimPopup(QMenu* menu, const TItemCommand& commandOf, const TPermitted& permitted) {
  if (!menu) return;
  const bool tools = menu->title() == QLatin1String("Tools");
  // Set on the PSNR item itself, so only separators below it are hidden and a separator above it
  // stays.
  bool afterPsnr = false;
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) {
      const bool empty = IsEmptyPopup(sub, commandOf, permitted);
      a->setVisible(!empty);
      // Only a shown submenu is trimmed further; a hidden one is left as it is.
      if (!empty) TrimPopup(sub, commandOf, permitted);
      continue;
    }
    if (a->isSeparator()) {
      if (tools && afterPsnr) a->setVisible(false);
      continue;
    }
    if (commandOf(a) == ID_TOOLS_PSNR) afterPsnr = true;
  }
}

}  // namespace MainFrame

namespace MainMenuBar {

bool CMainMenuBar::HideEmptyPopups(const MainFrame::TItemCommand& commandOf,
                                   const MainFrame::TPermitted& permitted) {
  bool hidden = false;
  for (QAction* a : actions()) {
    QMenu* m = a->menu();
    if (!m) continue;
    const bool empty = MainFrame::IsEmptyPopup(m, commandOf, permitted);
    // Only a menu that was visible and now goes makes the result true. A menu that becomes
    // non-empty is shown again but does not count.
    hidden = hidden || (empty && a->isVisible());
    a->setVisible(!empty);
  }
  // The bar is resized only when it lost a menu.
  if (hidden) adjustSize();
  return hidden;
}

}  // namespace MainMenuBar
