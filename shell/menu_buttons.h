#pragma once
// The drop-down menus of the toolbars, the rules every popup menu of the
// main window follows before it shows, and the menu bar that can be closed
// like a toolbar.

#include <QMenuBar>

#include <functional>
#include <vector>

#include "platform/types.h"

class QMenu;

namespace MainFrame {

// Menus by id: the document tab's menu, the menu of a tab dropped outside
// its row of tabs, and the toolbars' drop-down menus.
inline constexpr int kTabContextMenu = 176;
inline constexpr int kTabDropMenu = 178;
inline constexpr int kPaneLayoutMenu = 235;
inline constexpr int kFullScreenMenu = 236;
inline constexpr int kPipMenu = 237;
inline constexpr int kZoomMenu = 238;
inline constexpr int kCaptureMenu = 239;
inline constexpr int kOpenMenu = 240;
inline constexpr int kDvdMenu = 565;
inline constexpr int kStatusMenu = 587;
// "&Cancel" of the dropped tab's menu: closes the menu, nothing else.
inline constexpr UINT kCancelItem = 2;
// The menu bar's window id, also the command that shows or hides it.
inline constexpr UINT kMenuBarId = 59398;

// One drop-down button: the toolbar, the command whose button gets the
// menu, the menu, and whether it is made only when the one before it (on
// the same toolbar) was.
struct TDropDownButton {
  UINT toolbar;
  UINT command;
  int menuId;
  bool afterPrevious;
};
// The drop-down buttons in the order a toolbar reset makes them.
const std::vector<TDropDownButton>& DropDownButtons();

// The command of a menu item (0 for separators and submenus).
using TItemCommand = std::function<UINT(const QAction*)>;
using TPermitted = std::function<bool(UINT)>;

// Whether a submenu has nothing to offer: no items, or only commands that
// are not permitted (separators and empty submenus count as nothing).
bool IsEmptyPopup(const QMenu* menu, const TItemCommand& commandOf, const TPermitted& permitted);
// What every popup of the main window loses before it shows: submenus with
// nothing to offer, and in "Tools" every separator after the PSNR item.
// Items are hidden, not removed, so the menu can be shown again later.
void TrimPopup(QMenu* menu, const TItemCommand& commandOf, const TPermitted& permitted);

}  // namespace MainFrame

namespace MainMenuBar {

// The main window's menu bar. It can be closed as a toolbar can (from the
// list of toolbars and the docking area's menu, which bring it back too).
class CMainMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit CMainMenuBar(QWidget* parent = nullptr) : QMenuBar(parent) {}
  // As an ordinary toolbar answers: the bar is not permanent.
  bool CanBeClosed() const { return true; }
  // Hides the top-level menus that have nothing to offer; true when one was
  // hidden.
  bool HideEmptyPopups(const MainFrame::TItemCommand& commandOf, const MainFrame::TPermitted& permitted);
};

}  // namespace MainMenuBar
