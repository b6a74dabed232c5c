// The main frame's tables: the items of the menu bar and of the context
// menus, and the buttons of each toolbar.

#include "shell/main_frame_tables.h"

#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace MainFrame {

using namespace shell;

namespace {

// A command; `text` is the item's own text where the menu shows the command
// under another name than the menu bar does.
TMenuItem Cmd(UINT id, const char* text = nullptr) { return {TMenuItem::Command, id, text}; }
// A separator carries only its kind; the tables never give it an id or a text.
TMenuItem Sep() { return {TMenuItem::Separator}; }
// Opens a submenu named by its text and with id 0. In these tables each Pop is closed by a later
// End(), and the pairs nest: View's "Toolbars and Docking Windows" opens and closes inside View.
TMenuItem Pop(const char* text) { return {TMenuItem::Popup, 0, text}; }
// Closes the innermost Pop still open, so the End() count must match the Pop count or the items
// after it land in the wrong submenu.
TMenuItem End() { return {TMenuItem::End}; }
// An item with only its kind. MainMenu places it once, in File, after the print items and before
// Exit.
TMenuItem Recent() { return {TMenuItem::Recent}; }

// The items of the Zoom submenu, which the View menu and the video pane's
// context menu share.
std::vector<TMenuItem> ZoomItems() {
  // A new vector is built on each call, so kZoomMenu can change the text of its own copy without
  // touching the View menu or the video pane's menu. The list has no Pop or End; each caller wraps
  // it in its own Pop("Zoom")…End(). It holds 20 items: 2 steps, a separator, 10 presets, a
  // separator and 6 fit and custom commands.
  return {
      Cmd(ID_ZOOM_IN),
      Cmd(ID_ZOOM_OUT),
      Sep(),
      Cmd(ID_ZOOM_1000),
      Cmd(ID_ZOOM_500),
      Cmd(ID_ZOOM_200),
      Cmd(ID_ZOOM_175),
      Cmd(ID_ZOOM_150),
      Cmd(ID_ZOOM_125),
      Cmd(ID_ZOOM_100),
      Cmd(ID_ZOOM_50),
      Cmd(ID_ZOOM_25),
      Cmd(ID_ZOOM_10),
      Sep(),
      Cmd(ID_ZOOM_KEEP_IN_VIEW),
      Cmd(ID_ZOOM_FIT_VIEW),
      Cmd(ID_ZOOM_FIT_WIDTH),
      Cmd(ID_ZOOM_FIT_HEIGHT),
      Cmd(ID_ZOOM_FILL_VIEW),
      Cmd(ID_ZOOM_CUSTOM),
  };
}

// Concatenates the parts in the order given; an empty part adds nothing. MainMenu and the pane
// menu use it to splice ZoomItems() between a head that ends with Pop("Zoom") and a tail that
// starts with the End() closing it.
std::vector<TMenuItem> Join(std::initializer_list<std::vector<TMenuItem>> parts) {
  std::vector<TMenuItem> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// Top-level Pops are the menu bar's menus, and each is closed by an End() before the next starts.
// Navigate holds Replay and DVD, and DVD holds "Special features". So Navigate ends with two End()
// calls: the first closes DVD and the second closes Navigate.
std::vector<TMenuItem> MainMenu() {
  // Three parts: the first ends with the Zoom submenu's Pop, the second is the 20 shared zoom
  // items, and the third starts with the End() for Zoom. View's final End() comes after Refresh,
  // so Rotate and Reflect and the PIP items stay inside View.
  return Join({{
                   Pop("&File"),
                   Cmd(ID_FILE_NEW),
                   Pop("&Open"),
                   Cmd(ID_FILE_OPEN),
                   Cmd(ID_FILE_OPEN_TO),
                   Cmd(ID_FILE_OPEN_DEVICE),
                   Cmd(ID_FILE_OPEN_URL),
                   Cmd(ID_FILE_OPEN_SCANNER),
                   Cmd(ID_FILE_OPEN_DVD),
                   Cmd(ID_FILE_OPEN_PROJECT),
                   End(),
                   Cmd(ID_FILE_CLOSE),
                   Cmd(ID_FILE_CLOSE_FROM),
                   Sep(),
                   Cmd(ID_FILE_SAVE),
                   Cmd(ID_FILE_SAVE_AS),
                   Cmd(ID_FILE_SAVE_PROJECT),
                   Sep(),
                   Cmd(ID_FILE_FILES_OF_TYPE),
                   Cmd(ID_FILE_SORT_BY),
                   Cmd(ID_FILE_PROPERTIES),
                   Sep(),
                   Cmd(ID_FILE_PRINT),
                   Cmd(ID_FILE_PRINT_PREVIEW),
                   Cmd(ID_FILE_PRINT_SETUP),
                   Sep(),
                   Recent(),
                   Cmd(ID_APP_EXIT),
                   End(),
                   Pop("&Edit"),
                   Cmd(ID_EDIT_UNDO),
                   Sep(),
                   Cmd(ID_EDIT_CUT),
                   Cmd(ID_EDIT_COPY),
                   Cmd(ID_EDIT_PASTE),
                   End(),
                   Pop("&View"),
                   Pop("&Toolbars and Docking Windows"),
                   Cmd(ID_VIEW_TOOLBAR_STANDARD),
                   Cmd(ID_VIEW_TOOLBAR_NAVIGATE),
                   Cmd(ID_VIEW_TOOLBAR_PLAY),
                   Cmd(ID_VIEW_TOOLBAR_REPLAY),
                   Cmd(ID_VIEW_TOOLBAR_CAPTURE),
                   Cmd(ID_VIEW_TOOLBAR_VIEW),
                   Cmd(ID_VIEW_TOOLBAR_ZOOM),
                   Cmd(ID_VIEW_TOOLBAR_DVD),
                   Sep(),
                   Cmd(ID_VIEW_EXPLORER),
                   Cmd(ID_VIEW_PROPERTIES),
                   Sep(),
                   Cmd(ID_APP_OPTIONS),
                   End(),
                   Cmd(ID_VIEW_STATUS_BAR),
                   Sep(),
                   Cmd(ID_VIEW_PRIMARY_PANE),
                   Cmd(ID_VIEW_CONTROLLER_PANE),
                   Cmd(ID_VIEW_RIGHT_COLUMN_PANES),
                   Cmd(ID_VIEW_BOTTOM_ROW_PANES),
                   Cmd(ID_VIEW_PANE_LAYOUT),
                   Sep(),
                   Cmd(ID_VIEW_FULL_SCREEN),
                   Cmd(ID_VIEW_FULL_SCREEN_OPTIONS),
                   Sep(),
                   Pop("&Zoom"),
               },
               ZoomItems(),
               {
                   End(),
                   Pop("Rotate and Reflect"),
                   Cmd(ID_TRANSFORM_ROTATE_RIGHT_90),
                   Cmd(ID_TRANSFORM_ROTATE_LEFT_90),
                   Cmd(ID_TRANSFORM_ROTATE_180),
                   Sep(),
                   Cmd(ID_TRANSFORM_REFLECT_VERTICAL),
                   Cmd(ID_TRANSFORM_REFLECT_HORIZONTAL),
                   Cmd(ID_TRANSFORM_REFLECT_DIAG_MAIN),
                   Cmd(ID_TRANSFORM_REFLECT_DIAG_ANTI),
                   Sep(),
                   Cmd(ID_TRANSFORM_RESET),
                   Cmd(ID_TRANSFORM_CUSTOM),
                   End(),
                   Sep(),
                   Cmd(ID_VIEW_PIP_PRIMARY),
                   Cmd(ID_VIEW_PIP_ASSISTANT),
                   Cmd(ID_VIEW_PIP_OPTIONS),
                   Sep(),
                   Cmd(ID_VIEW_REFRESH),
                   End(),
                   Pop("&Navigate"),
                   Cmd(ID_NAVIGATE_FIRST),
                   Cmd(ID_NAVIGATE_PREVIOUS),
                   Cmd(ID_NAVIGATE_NEXT),
                   Cmd(ID_NAVIGATE_LAST),
                   Sep(),
                   Cmd(ID_NAVIGATE_SOURCE_LIST),
                   Sep(),
                   Cmd(ID_NAVIGATE_START_PAUSE),
                   Cmd(ID_NAVIGATE_STOP),
                   Cmd(ID_NAVIGATE_ENABLE_PLAYING),
                   Sep(),
                   Pop("&Replay"),
                   Cmd(ID_REPLAY_FIRST),
                   Cmd(ID_REPLAY_BACK),
                   Cmd(ID_REPLAY_PREVIOUS),
                   Cmd(ID_REPLAY_PAUSE),
                   Cmd(ID_REPLAY_NEXT),
                   Cmd(ID_REPLAY_FORTH),
                   Cmd(ID_REPLAY_LAST),
                   Sep(),
                   Cmd(ID_REPLAY_REVERSE),
                   Cmd(ID_REPLAY_ENABLE),
                   End(),
                   // The DVD commands are navigation too.
                   Pop("&DVD"),
                   Cmd(ID_DVD_ROOT_MENU),
                   Cmd(ID_DVD_TITLE_MENU),
                   Cmd(ID_DVD_RESUME),
                   Sep(),
                   Cmd(ID_DVD_PREV_CHAPTER),
                   Cmd(ID_DVD_NEXT_CHAPTER),
                   Sep(),
                   Cmd(ID_DVD_NAVIGATE),
                   Pop("Special features"),
                   Cmd(ID_DVD_AUDIO),
                   Cmd(ID_DVD_CAPTION),
                   Cmd(ID_DVD_ANGLE),
                   End(),
                   Sep(),
                   Cmd(ID_DVD_ENABLE_NAVIGATION),
                   End(),
                   End(),
                   Pop("&Capture"),
                   Cmd(ID_CAPTURE_RECORD),
                   Cmd(ID_CAPTURE_IMAGE),
                   Sep(),
                   Cmd(ID_CAPTURE_STREAM_OPTIONS),
                   Cmd(ID_CAPTURE_IMAGE_OPTIONS),
                   End(),
                   Pop("Tools"),
                   Cmd(ID_TOOLS_OPTIONS),
                   Cmd(ID_TOOLS_MORE_OPTIONS),
                   Cmd(ID_TOOLS_STATUS),
                   Sep(),
                   Cmd(ID_TOOLS_PSNR),
                   Sep(),
                   Cmd(ID_TOOLS_OPEN_CONSOLE),
                   Cmd(ID_TOOLS_CLOSE_CONSOLE),
                   Sep(),
                   Cmd(ID_TOOLS_CUSTOMIZE),
                   End(),
                   Pop("&Window"),
                   Cmd(ID_WINDOW_NEW),
                   Sep(),
                   Cmd(ID_WINDOW_CASCADE),
                   Cmd(ID_WINDOW_TILE_HORZ),
                   Cmd(ID_WINDOW_TILE_VERT),
                   Cmd(ID_WINDOW_ARRANGE),
                   Cmd(ID_WINDOW_NEW_HORZ_TAB_GROUP),
                   Cmd(ID_WINDOW_NEW_VERT_TAB_GROUP),
                   Cmd(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP),
                   Cmd(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP),
                   Sep(),
                   Cmd(ID_WINDOW_CLOSE_ALL),
                   Sep(),
                   Cmd(ID_WINDOW_MANAGER),
                   End(),
                   Pop("&Help"),
                   Cmd(ID_HELP),
                   Sep(),
                   Cmd(ID_APP_ABOUT),
                   End(),
               }});
}

// The context menus the program registers, by menu id. Where the menu gives
// an item a text of its own, the item carries it; otherwise it shows the
// command's menu text.
std::vector<TMenuItem> ContextMenu(int menuId) {
  // Any menu id not listed falls to the default and yields an empty list.
  switch (menuId) {
    case kEditContextMenu:  // "Edit"
      return {Cmd(ID_EDIT_CUT), Cmd(ID_EDIT_COPY), Cmd(ID_EDIT_PASTE)};
    // Every item here carries its own text. Three items use kExplorer… ids rather than ID_
    // constants. The text after a tab is shown in the menu's shortcut column.
    case kExplorerContextMenu:  // "Explorer": the explorer pane's document menu
      return {
          Cmd(ID_FILE_OPEN, "&Open"),
          Cmd(ID_FILE_OPEN_TO, "Open &To..."),
          Sep(),
          Cmd(ID_FILE_CLOSE, "&Close"),
          Cmd(ID_FILE_CLOSE_FROM, "Close From"),
          Sep(),
          Cmd(ID_EDIT_COPY, "&Copy\tCtrl+C"),
          Cmd(ID_EDIT_PASTE, "&Paste\tCtrl+V"),
          Cmd(kExplorerCopyFrom, "Copy From..."),
          Cmd(kExplorerPasteTo, "&Paste To..."),
          Sep(),
          Cmd(kExplorerProperties, "&Properties..."),
      };
    // Uses the same Join splice as MainMenu. Its Rotate and Reflect submenu puts Custom before the
    // separator and Reset after it, and its pane items put the controller pane fourth. Both orders
    // differ from the View menu, so an edit to one table does not carry over to the other.
    case kPaneContextMenu:  // "Zarn View"
      return Join({{
                       Cmd(ID_NAVIGATE_START_PAUSE, "Start / Pause - Replay"),
                       Cmd(ID_NAVIGATE_STOP, "Stop"),
                       Sep(),
                       Cmd(ID_CAPTURE_RECORD, "Start / Stop recording"),
                       Cmd(ID_CAPTURE_IMAGE, "Capture image"),
                       Sep(),
                       Cmd(ID_EDIT_COPY),
                       Cmd(ID_EDIT_PASTE),
                       Sep(),
                       Cmd(ID_FILE_OPEN, "Open File..."),
                       Cmd(ID_FILE_OPEN_DEVICE, "Open Media Device..."),
                       Cmd(ID_FILE_SAVE_AS, "Save &As..."),
                       Cmd(ID_FILE_PRINT, "&Print..."),
                       Sep(),
                       Cmd(ID_VIEW_PRIMARY_PANE),
                       Cmd(ID_VIEW_RIGHT_COLUMN_PANES),
                       Cmd(ID_VIEW_BOTTOM_ROW_PANES),
                       Cmd(ID_VIEW_CONTROLLER_PANE),
                       Cmd(ID_VIEW_PANE_LAYOUT),
                       Sep(),
                       Cmd(ID_VIEW_FULL_SCREEN),
                       Cmd(ID_VIEW_FULL_SCREEN_OPTIONS),
                       Sep(),
                       Pop("Zoom"),
                   },
                   ZoomItems(),
                   {
                       End(),
                       Pop("Rotate and Reflect"),
                       Cmd(ID_TRANSFORM_ROTATE_RIGHT_90),
                       Cmd(ID_TRANSFORM_ROTATE_LEFT_90),
                       Cmd(ID_TRANSFORM_ROTATE_180),
                       Sep(),
                       Cmd(ID_TRANSFORM_REFLECT_VERTICAL),
                       Cmd(ID_TRANSFORM_REFLECT_HORIZONTAL),
                       Cmd(ID_TRANSFORM_REFLECT_DIAG_MAIN),
                       Cmd(ID_TRANSFORM_REFLECT_DIAG_ANTI),
                       Cmd(ID_TRANSFORM_CUSTOM),
                       Sep(),
                       Cmd(ID_TRANSFORM_RESET),
                       End(),
                       Sep(),
                       Cmd(ID_TOOLS_OPTIONS, "Options..."),
                       Cmd(ID_TOOLS_STATUS, "Status..."),
                   }});
    // The four commands are written as bare numbers rather than named ids, with one separator
    // between the two pairs.
    case kControllerContextMenu:  // "Zarn Controller View"
      return {Cmd(1026), Cmd(1027), Sep(), Cmd(1112), Cmd(1113)};
    // CreateTabContextMenu reconnects each item so it runs on the tab's own window through
    // RunTabCommand. UpdateTabMenu then hides each of the five group items whose bit in
    // kTabItemBits is missing from TabMenuAllowedItems. Save and Close have no bit and are never
    // hidden there.
    case kTabContextMenu:  // a document's tab
      return {
          Cmd(ID_FILE_SAVE, "&Save"),
          Cmd(ID_FILE_CLOSE, "&Close"),
          Cmd(ID_WINDOW_TABBED_DOCUMENT, "&Tabbed Document"),
          Cmd(ID_WINDOW_NEW_HORZ_TAB_GROUP, "New &Horizontal Tab Group"),
          Cmd(ID_WINDOW_NEW_VERT_TAB_GROUP, "New &Vertical Tab Group"),
          Cmd(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, "Move to Ne&xt Tab Group"),
          Cmd(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, "Move to P&revious Tab Group"),
      };
    // The same four group items as the tab menu, plus Cancel. UpdateTabMenu always enables Cancel,
    // and RunTabCommand returns at once for kCancelItem. So when none of the four items is
    // allowed, Cancel is the only visible item.
    case kTabDropMenu:  // a tab dropped outside its row of tabs
      return {
          Cmd(ID_WINDOW_NEW_HORZ_TAB_GROUP, "New &Horizontal Tab Group"),
          Cmd(ID_WINDOW_NEW_VERT_TAB_GROUP, "New &Vertical Tab Group"),
          Cmd(ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, "Move to Ne&xt Tab Group"),
          Cmd(ID_WINDOW_MOVE_TO_PREV_TAB_GROUP, "Move to P&revious Tab Group"),
          Cmd(kCancelItem, "&Cancel"),
      };
    // The five pane items in the same order as the View menu.
    case kPaneLayoutMenu:  // the View toolbar's layout button
      return {Cmd(ID_VIEW_PRIMARY_PANE), Cmd(ID_VIEW_CONTROLLER_PANE), Cmd(ID_VIEW_RIGHT_COLUMN_PANES),
              Cmd(ID_VIEW_BOTTOM_ROW_PANES), Cmd(ID_VIEW_PANE_LAYOUT)};
    // Own texts put the key names after a tab, so they show in the shortcut column whatever the
    // command's menu text is.
    case kFullScreenMenu:
      return {Cmd(ID_VIEW_FULL_SCREEN, "Full screen\tF11"),
              Cmd(ID_VIEW_FULL_SCREEN_OPTIONS, "Full screen options\tCtrl+F11")};
    case kPipMenu:
      return {Cmd(ID_VIEW_PIP_PRIMARY, "PIP: Primary Video Pane"),
              Cmd(ID_VIEW_PIP_ASSISTANT, "PIP: Assistant Video Pane"),
              Cmd(ID_VIEW_PIP_OPTIONS, "PIP (Picture In Picture) Options...")};
    // Only the ID_ZOOM_100 item gets its own text, "100%"; the other presets and commands keep the
    // command's menu text. The braces scope `items` to this case. The loop edits a fresh copy from
    // ZoomItems(), so the shared lists keep their text.
    case kZoomMenu: {  // the Zoom toolbar's "100%" button: the presets by their numbers
      std::vector<TMenuItem> items = ZoomItems();
      for (TMenuItem& item : items)
        if (item.kind == TMenuItem::Command && item.id == ID_ZOOM_100) item.text = "100%";
      return items;
    }
    case kCaptureMenu:
      return {Cmd(ID_CAPTURE_STREAM_OPTIONS, "Capture Stream Options..."),
              Cmd(ID_CAPTURE_IMAGE_OPTIONS, "Capture Image Options...")};
    // The same open commands, in the same order, as File > Open, except ID_FILE_OPEN_TO.
    case kOpenMenu:  // the Standard toolbar's Open button
      return {
          Cmd(ID_FILE_OPEN, "File..."),
          Cmd(ID_FILE_OPEN_DEVICE, "Media De&vice..."),
          Cmd(ID_FILE_OPEN_URL, "&URL Media Source..."),
          Cmd(ID_FILE_OPEN_SCANNER, "From Scanner or Camera..."),
          Cmd(ID_FILE_OPEN_DVD, "&DVD..."),
          Cmd(ID_FILE_OPEN_PROJECT, "Project..."),
      };
    // "Special features" is closed by End() before the separator, so "Enable DVD Navigation" stays
    // at the top level of this menu.
    case kDvdMenu:
      return {
          Cmd(ID_DVD_ROOT_MENU, "Root menu"),
          Cmd(ID_DVD_TITLE_MENU, "Title menu"),
          Cmd(ID_DVD_RESUME, "Resume"),
          Cmd(ID_DVD_NAVIGATE, "Navigate..."),
          Pop("Special features"),
          Cmd(ID_DVD_AUDIO, "Audio..."),
          Cmd(ID_DVD_CAPTION, "Caption..."),
          Cmd(ID_DVD_ANGLE, "Angle..."),
          End(),
          Sep(),
          Cmd(ID_DVD_ENABLE_NAVIGATION, "Enable DVD Navigation..."),
      };
    // Each item carries its own text, which replaces the command's menu text.
    case kStatusMenu:  // the Standard toolbar's Status button
      return {
          Cmd(ID_TOOLS_STATUS, "Media Document Status..."),
          Cmd(ID_NAVIGATE_SOURCE_LIST, "Media Source List..."),
          Cmd(ID_NAVIGATE_ENABLE_PLAYING, "Enable Playing..."),
          Cmd(ID_REPLAY_ENABLE, "Enable Replay..."),
          Cmd(ID_DVD_ENABLE_NAVIGATION, "Enable DVD Navigation..."),
      };
    default: return {};
  }
}

// Toolbar buttons; 0 is a separator.
std::vector<UINT> ToolbarButtons(UINT toolbar, int imageStyle) {
  // An unknown toolbar id yields an empty list.
  switch (toolbar) {
    case ID_VIEW_TOOLBAR_STANDARD:
      // Any image style other than 2 or 3 gets 14 entries, including ID_FILE_OPEN_TO and its
      // trailing separator. Styles 2 and 3 get the 12 entries below without that pair.
      if (imageStyle != 2 && imageStyle != 3)
        return {ID_FILE_NEW,      ID_FILE_OPEN,
                ID_FILE_SAVE,     0,
                ID_EDIT_CUT,      ID_EDIT_COPY,
                ID_EDIT_PASTE,    0,
                ID_FILE_PRINT,    0,
                ID_FILE_OPEN_TO,  0,
                ID_TOOLS_OPTIONS, ID_TOOLS_STATUS};
      return {ID_FILE_NEW,      ID_FILE_OPEN,
              ID_FILE_SAVE,     0,
              ID_EDIT_CUT,      ID_EDIT_COPY,
              ID_EDIT_PASTE,    0,
              ID_FILE_PRINT,    0,
              ID_TOOLS_OPTIONS, ID_TOOLS_STATUS};
    case ID_VIEW_TOOLBAR_NAVIGATE:
      return {ID_NAVIGATE_FIRST, ID_NAVIGATE_PREVIOUS, ID_NAVIGATE_NEXT, ID_NAVIGATE_LAST,
              ID_NAVIGATE_SOURCE_LIST};
    // Three buttons with no separators, like every toolbar below except Standard.
    case ID_VIEW_TOOLBAR_PLAY: return {ID_NAVIGATE_START_PAUSE, ID_NAVIGATE_STOP, ID_NAVIGATE_ENABLE_PLAYING};
    case ID_VIEW_TOOLBAR_REPLAY:
      // Nine buttons in the same order as the Replay submenu, with no separator before Reverse.
      return {ID_REPLAY_FIRST, ID_REPLAY_BACK, ID_REPLAY_PREVIOUS, ID_REPLAY_PAUSE, ID_REPLAY_NEXT,
              ID_REPLAY_FORTH, ID_REPLAY_LAST, ID_REPLAY_REVERSE,  ID_REPLAY_ENABLE};
    case ID_VIEW_TOOLBAR_CAPTURE: return {ID_CAPTURE_RECORD, ID_CAPTURE_IMAGE};
    case ID_VIEW_TOOLBAR_VIEW: return {ID_VIEW_PRIMARY_PANE, ID_VIEW_FULL_SCREEN, ID_VIEW_PIP_PRIMARY};
    // Zoom Out comes before Zoom In here, the reverse of the menus' order.
    case ID_VIEW_TOOLBAR_ZOOM: return {ID_ZOOM_OUT, ID_ZOOM_IN, ID_ZOOM_100};
    case ID_VIEW_TOOLBAR_DVD:
      return {ID_DVD_PREV_CHAPTER, ID_DVD_NEXT_CHAPTER, ID_DVD_ROOT_MENU, ID_DVD_ENABLE_NAVIGATION};
    default: return {};
  }
}

// Built once, on the first call, and returned by reference. InstallMenuButtons walks this list to
// reset the drop-down buttons of each toolbar. Replay and DVD are listed last, after Zoom, though
// ToolbarButtons and the View menu place Replay after Play. Only those two have false as their
// third value.
const std::vector<TToolbarInfo>& Toolbars() {
  // The creation order.
  static const std::vector<TToolbarInfo> bars = {
      {ID_VIEW_TOOLBAR_STANDARD, "Standard", true}, {ID_VIEW_TOOLBAR_NAVIGATE, "Navigate", true},
      {ID_VIEW_TOOLBAR_PLAY, "Play", true},         {ID_VIEW_TOOLBAR_CAPTURE, "Capture", true},
      {ID_VIEW_TOOLBAR_VIEW, "View", true},         {ID_VIEW_TOOLBAR_ZOOM, "Zoom", true},
      {ID_VIEW_TOOLBAR_REPLAY, "Replay", false},    {ID_VIEW_TOOLBAR_DVD, "DVD", false},
  };
  // A function-local static: its one-time initialization is thread-safe, and the reference stays
  // valid for the whole run.
  return bars;
}

}  // namespace MainFrame
