#pragma once
// The main frame's tables: the menu bar, the context menus and the toolbars'
// buttons as lists of commands, and the toolbars in their creation order.

#include <vector>

#include "platform/types.h"

namespace MainFrame {

// A menu described as a list: a command, a separator, or a popup with its
// items up to the matching end.
struct TMenuItem {
  enum Kind { Command, Separator, Popup, End, Recent } kind;
  UINT id = 0;
  const char* text = nullptr;
};

// The menu bar, from "&File" to "&Help".
std::vector<TMenuItem> MainMenu();
// The context menus the program registers, by menu id; empty for others.
std::vector<TMenuItem> ContextMenu(int menuId);
// Toolbar buttons; 0 is a separator.
std::vector<UINT> ToolbarButtons(UINT toolbar, int imageStyle);

}  // namespace MainFrame
