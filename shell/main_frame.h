#pragma once
// The application's main window: menu bar, eight toolbars, status bar, the
// document area with its tab groups, and the explorer and properties panes.

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/app_messages.h"
#include "platform/qt/commands.h"
#include "shell/application.h"
#include "shell/document_template.h"
#include "shell/full_screen_idle.h"
#include "shell/mdi_client.h"
#include "shell/menu_buttons.h"
#include "shell/toolbars.h"

class QDialog;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class QTimer;

namespace platform::qt {
class CRegistryAccess;
}
namespace shell {
class CSolutionExplorer;
class CPropertiesWnd;
}  // namespace shell

namespace MainFrame {

// The toolbars in their creation order, with their window ids.
struct TToolbarInfo {
  UINT id;
  const char* caption;
  bool shownAtFirst;
};
const std::vector<TToolbarInfo>& Toolbars();

// The context menus by menu id.
inline constexpr int kEditContextMenu = 109;
inline constexpr int kExplorerContextMenu = 172;
inline constexpr int kPaneContextMenu = 230;
inline constexpr int kControllerContextMenu = 231;
// Commands of the explorer's menu that only the explorer pane knows.
inline constexpr UINT kExplorerProperties = 124;
inline constexpr UINT kExplorerCopyFrom = 127;
inline constexpr UINT kExplorerPasteTo = 128;

// Default MDI tab settings (mode, on top, active close button, style, auto
// colour, icons, document menu, swap, context menu, border, no redraw, flat
// frame, custom tooltips).
inline constexpr std::array<std::int32_t, 13> kDefaultMdiTabSettings{2, 1, 1, 5, 0, 0, 1, 1, 1, 0, 1, 1, 1};

class CMainFrame : public QMainWindow, public platform::qt::CCmdTarget {
  Q_OBJECT
 public:
  // `state` and `cfg` are the application's; `app` receives the commands
  // nobody before it handles. The frame takes its group of `cfg` when the
  // block holds saved settings and writes it back when it is destroyed.
  CMainFrame(shell::TShellState& state, shell::TProgCfg& cfg, platform::qt::ICommandTarget* app,
             QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Builds the bars, panes and the document area. False when something
  // could not be made (start-up then ends).
  bool LoadFrame();

  // The profile where the frame keeps its window placement and bar layout
  // (the framework's state); nullptr: not kept.
  void SetProfile(platform::qt::CRegistryAccess* profile) { m_profile = profile; }
  // Restores the saved placement and layout; false when nothing was saved.
  bool RestoreWorkspace();
  void SaveWorkspace();

  // The recent-file list shown in the File menu.
  void SetRecentFileSource(std::function<std::vector<std::string>()> source) {
    m_recentFiles = std::move(source);
  }

  // Runs the options sheet of a category for an owner window and says
  // whether it ended with OK. The frame cannot build the sheets itself (they
  // live above it); the application installs the runner at start-up.
  using TOptionsSheetRunner = std::function<bool(QObject* owner, std::int32_t category)>;
  void SetOptionsSheetRunner(TOptionsSheetRunner runner) { m_sheetRunner = std::move(runner); }

  // Tools "Customize..." (and every toolbar's customize entry): the
  // customisation sheet, whose pages only store what they change in the
  // frame; after OK, and only then, the changes marked take effect here:
  // the MDI tab settings, the look, and the channel-set buttons of the
  // Navigate, Play and Replay toolbars. Nothing without a runner.
  void OnCustomize();
  // Every visible built-in toolbar back into the top area, in creation order.
  void RelayoutToolbarRows();

  // Documents.
  void AddChildFrame(shell::IChildFrame* frame);
  std::vector<shell::IChildFrame*> ChildFrames() const;
  shell::IChildFrame* ActiveChildFrame() const;
  shell::IMediaDocument* ActiveDocument() const;
  // Asks every document whether it may close and closes those that agree;
  // true when all closed.
  bool CloseAllDocuments();
  // Asks every document whether it may close, closing none; true when all
  // agree (what closing the main window asks before it closes anything).
  bool AllDocumentsMayClose();
  // Closes one document window after its document agreed; false when it
  // refused (its session was asked to end: the window then closes once the
  // document agrees, asked every 100 ms for about 25 s).
  bool CloseChildFrame(shell::IChildFrame* frame);
  // Closes a document window by its own close (which may refuse).
  bool CloseWindow(QWidget* window);

  shell::CMdiClient* MdiClient() const { return m_mdiClient; }
  platform::qt::TCommandRouter* Router() const { return m_router; }
  // A toolbar by its window id: the eight of the frame and the user's.
  shell::CCustomToolBar* ToolBar(UINT id) const;
  // The toolbars that show a document's state on their buttons (what its
  // update handlers report); null before LoadFrame.
  ToolBarStandard::CToolBarStandard* StandardToolBar() const { return m_wndToolBarStandard; }
  ToolBarNavigate::CToolBarNavigate* NavigateToolBar() const { return m_wndToolBarNavigate; }
  ToolBarGo::CToolBarGo* GoToolBar() const { return m_wndToolBarGo; }
  ToolBarReplay::CToolBarReplay* ReplayToolBar() const { return m_wndToolBarReplay; }
  ToolBarCapture::CToolBarCapture* CaptureToolBar() const { return m_wndToolBarCapture; }
  ToolBarZoom::CToolBarZoom* ZoomToolBar() const { return m_wndToolBarZoom; }
  ToolBarDvd::CToolBarDvd* DvdToolBar() const { return m_wndToolBarDvd; }

  // Toolbars of the user's own, with the window ids first..last (at most
  // that many). A new one gets the first free id; nullptr when all are
  // taken or the name is empty.
  void InitUserToolbars(UINT firstId, UINT lastId);
  shell::CCustomToolBar* CreateUserToolbar(const QString& name);
  bool DeleteUserToolbar(UINT id);
  std::vector<shell::CCustomToolBar*> UserToolbars() const;
  // Adds a command to a user toolbar; false for a command that cannot go on
  // a toolbar (no such command, not permitted, already there).
  bool AddUserToolbarCommand(UINT toolbarId, UINT command);

  // The questions of the customisation menus; tests answer them.
  struct TCustomizePrompts {
    // The name of a new toolbar (the suggestion given); nothing: cancelled.
    std::function<std::optional<QString>(const QString& suggested)> toolbarName;
    // Whether the toolbar of this name may be deleted.
    std::function<bool(const QString& name)> confirmDelete;
  };
  void SetCustomizePrompts(TCustomizePrompts prompts) { m_prompts = std::move(prompts); }

  // The tooltip of a menu item: its text without "&". False (no tooltip)
  // for an item without a command (0 or -1) or without text.
  static bool OnMenuButtonToolHitTest(UINT id, const QString& text, QString* toolTip);
  QDockWidget* ExplorerPane() const { return m_explorer; }
  QDockWidget* PropertiesPane() const { return m_properties; }
  QMenu* PopupMenu(const QString& title) const;
  // The program's context menus ("Edit" 109, "Explorer" 172, "Zarn View"
  // 230, "Zarn Controller View" 231), each built here and nowhere else; a
  // new menu, nullptr for other ids. The caller owns it. Each item carries
  // its command (ContextMenuCommand). The items of 109, 230 and 231 run their
  // commands through the frame's routing and take their state from it
  // whenever the menu shows (commands nobody handles yet are disabled); the
  // explorer's menu shows as it was loaded, every item enabled, and its
  // owner runs the chosen command itself.
  QMenu* CreateContextMenu(int menuId, QWidget* parent);
  // The name a context menu is registered under (its menu's title); "" for
  // other ids.
  static QString ContextMenuName(int menuId);
  // The command of a context menu item; 0 for a separator or submenu.
  static UINT ContextMenuCommand(const QAction* action);

  // The look and the tab settings.
  void ApplyAppLook(int lookId);
  void ApplyMDITabSettings(bool resetChildWindows);
  const std::array<std::int32_t, 13>& MdiTabSettings() const { return m_nMDITabSettings; }
  std::array<std::int32_t, 13>& MdiTabSettings() { return m_nMDITabSettings; }

  // The commands left out of menus and toolbars.
  void UpdateNonPermittedCommands();
  const std::vector<UINT>& NonPermittedCommands() const { return m_nonPermitted; }
  bool IsPermitted(UINT id) const;

  bool MediaViewCreated() const { return m_bMediaViewCreated != 0; }

  // What the customisation pages stored and OnCustomize applies.
  bool ResetChildWindows() const { return m_bResetChildWindows != 0; }
  bool MdiTabSettingsChanged() const { return m_bMDITabSettingsChanged != 0; }
  // Show the "Media source list" (Navigate), "Enable Playing" (Play) and
  // "Enable replaying" (Replay) buttons.
  const std::array<std::uint8_t, 3>& ChannelButtonSwitches() const { return m_channelButtons; }
  bool ToolbarSettingsChanged() const { return m_bToolbarSettingsChanged != 0; }
  // The channel-set buttons in their order: the toolbar and its button.
  static const std::array<std::pair<UINT, UINT>, 3>& ChannelSetButtons();

  // The frame's toolbars in creation order, then the user's.
  std::vector<shell::CCustomToolBar*> AllToolbars() const;

  // The window title: "Tovrin", with the active document's window title
  // after " - " when that window is not maximised, or in brackets when it is
  // (as the desktop shows a maximised document window in its frame).
  QString FrameTitle() const;

  // Paste is enabled while the clipboard holds a picture. The clipboard is
  // looked at whenever a menu of the frame opens and, between openings, at
  // every seventh update of Paste when it changed since it was last looked
  // at (the first time at the eighth update).
  bool ClipboardHasPicture() const { return m_bClipboardHasPicture != 0; }
  // Looks at the clipboard now (what opening a menu does).
  void TestClipboard();

  // The notices of WM_APP_FRAME_NOTIFY 2 and 7: the Standard toolbar's Open
  // button (position 1) repeats the last way of opening a document reported;
  // the View toolbar's layout button (position 0) and picture-in-picture
  // button (position 2) show the last command of their group.
  void UpdateOpenButton(const platform::qt::TFrameNotice& notice);
  void UpdateViewButton(const platform::qt::TFrameNotice& notice);

  // The "Windows" dialog: the open document windows, to activate or close.
  // The caller owns it.
  QDialog* CreateWindowsDialog();

  // The docking area's context menu: the panes and toolbars to show or hide,
  // then "Customize...". The caller owns it.
  QMenu* createPopupMenu() override;

  // The whole window as a picture, after the pending layout is done.
  QImage Snapshot();

 signals:
  void ActiveDocumentChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool CreateMenuBar();
  bool CreateToolbars();
  // The frame's part of a toolbar: its actions, the permitted commands and
  // the customisation menu.
  void SetUpToolbar(shell::CCustomToolBar* bar);
  // Hands a command's reported button state to the toolbars.
  void ShowCommandState(const platform::qt::TCmdUI& ui);
  void ExtendCustomizeMenu(shell::CCustomToolBar* bar, QMenu* menu);
  void FillAddCommandMenu(shell::CCustomToolBar* bar, QMenu* target, QMenu* source);
  void AskNewToolbar();
  void UpdateToolbarsMenu(QMenu* menu);
  void InstallMenuToolTips(QMenu* menu);
  bool IsToolbarCommand(UINT id) const;
  void SaveToolbars();
  void RestoreToolbars();
  bool CreateStatusBar();
  bool CreateDockingWindows();
  void SetDockingWindowIcons(bool highColor);
  void InstallMessages();
  // The exchange of the open-media-source and toolbar pages
  // (WM_APP_OPTS_FRAME).
  platform::qt::LRESULT OnOptsFrame(platform::qt::WPARAM wParam, platform::qt::LPARAM lParam);
  // The channel-set buttons take their switches (after the Customize sheet).
  void ApplyChannelButtons();
  // Lays the frame out again and repaints it whole (WM_APP_APPLOOK_CHANGED).
  void OnAppLookChanged();
  void InstallCommands();
  void UpdateWindowMenu(QMenu* menu);
  void UpdateRecentFiles(QMenu* menu);
  void ToggleToolbar(UINT id);
  // Puts the tab settings into effect (start-up and every apply).
  void ApplyTabs(bool bCustomized);
  int IconSize() const;
  void PrepareAction(UINT id);
  void UpdateSaveAsText();
  std::vector<platform::qt::ICommandTarget*> CommandChain() const;
  shell::IChildFrame* FrameOf(QWidget* widget) const;
  void UpdateTitle();
  void UpdateContextMenu(QMenu* menu);
  void OnUpdatePaste(platform::qt::TCmdUI& ui);

  shell::TShellState& m_state;
  shell::TProgCfg& m_cfg;
  platform::qt::ICommandTarget* m_app;
  platform::qt::CRegistryAccess* m_profile = nullptr;

  std::uint8_t m_bMediaViewCreated = 0;
  std::uint8_t m_bTabsOnBarred = 1;
  std::uint8_t m_bTabsOffBarred = 1;
  std::array<std::int32_t, 13> m_nMDITabSettings = kDefaultMdiTabSettings;
  std::uint8_t m_bResetChildWindows = 0;
  std::uint8_t m_bMDITabSettingsChanged = 0;
  std::array<std::uint8_t, 3> m_channelButtons{};
  std::uint8_t m_bToolbarSettingsChanged = 0;
  // The clipboard test behind Paste: the last result, the clipboard's
  // change count when it was taken, and the Paste updates since.
  std::uint8_t m_bClipboardHasPicture = 0;
  std::uint32_t m_nClipboardSequence = 0;
  std::int32_t m_nPasteTestCounter = 0;

  platform::qt::TCommandRouter* m_router = nullptr;
  platform::qt::TMessageMap* m_messages = nullptr;
  shell::CMdiClient* m_mdiClient = nullptr;
  std::map<UINT, shell::CCustomToolBar*> m_toolbars;
  std::map<UINT, shell::CCustomToolBar*> m_userToolbars;
  UINT m_firstUserToolbar = 0;
  UINT m_lastUserToolbar = 0;
  TCustomizePrompts m_prompts;
  QObject* m_menuToolTips = nullptr;
  ToolBarStandard::CToolBarStandard* m_wndToolBarStandard = nullptr;
  ToolBarNavigate::CToolBarNavigate* m_wndToolBarNavigate = nullptr;
  ToolBarGo::CToolBarGo* m_wndToolBarGo = nullptr;
  ToolBarReplay::CToolBarReplay* m_wndToolBarReplay = nullptr;
  ToolBarCapture::CToolBarCapture* m_wndToolBarCapture = nullptr;
  ToolBarZoom::CToolBarZoom* m_wndToolBarZoom = nullptr;
  ToolBarDvd::CToolBarDvd* m_wndToolBarDvd = nullptr;
  QToolBar* m_autoHideBar = nullptr;
  QDockWidget* m_explorer = nullptr;
  QDockWidget* m_properties = nullptr;
  std::array<QLabel*, 3> m_indicators{};
  std::vector<UINT> m_nonPermitted;
  std::map<QWidget*, shell::IChildFrame*> m_frames;
  std::function<std::vector<std::string>()> m_recentFiles;
  TOptionsSheetRunner m_sheetRunner;
  QMenu* m_recentMenuAnchor = nullptr;
  int m_closeTries = 0;
  bool m_closing = false;
  // Document windows asked to close while their document was busy: each is
  // closed once its document agrees, as the main window's own close does.
  std::vector<QPointer<QWidget>> m_pendingCloses;
  void ClosePendingWhenReady(QWidget* window);
  bool m_bDestroying = false;

  // Toolbar drop-down menus, popup-menu rules, document tab menus and the
  // closable menu bar (main_frame_menus.cpp).
 public:
  // A toolbar's buttons were put back (at creation and by "Reset Toolbar"):
  // its drop-down buttons get their menus again.
  void OnResetToolbar(UINT toolbarId);
  // What a popup of the frame loses before it shows (empty submenus, the
  // separators after the PSNR item in "Tools").
  void OnShowPopupMenu(QMenu* popup);
  // The menu of a document's tab (176) or of a tab dropped outside its row
  // of tabs (178); its commands act on that tab's document. The caller owns
  // it.
  QMenu* CreateTabContextMenu(QWidget* window, bool dropped);
  // Shows that menu at a point without waiting for the choice; it deletes
  // itself when it closes.
  void ShowTabContextMenu(QWidget* window, const QPoint& globalPos, bool dropped);
  // The tab menu showing now, if any.
  QMenu* ActiveTabMenu() const { return m_tabMenu; }
  // The tab-group items a tab's menu may offer: the group's allowed items,
  // with the group items cleared when tabbed groups are off.
  unsigned TabMenuAllowedItems() const;
  // After a change of the tab groups (the tab-group commands and notice 13).
  void OnTabGroupsChanged(platform::qt::TFrameNotice& notice);
  MainMenuBar::CMainMenuBar* MainMenuBar() const;
  // The menu bar closed or shown as a toolbar is.
  void ShowMenuBar(bool show);
  bool IsMenuBarShown() const;
  // The window's picture with a toolbar button's drop-down menu open over
  // it; a null image when the button shows no drop-down.
  QImage SnapshotWithDropDown(UINT toolbarId, UINT command);

 private:
  void InstallMenuButtons();
  void RunTabCommand(QWidget* window, UINT id);
  void UpdateTabMenu(QMenu* menu, QWidget* window);
  void RunTabGroupCommand();
  void SaveMenuButtons();
  void RestoreMenuButtons();
  QPointer<QMenu> m_tabMenu;
  bool m_bMenuBarShown = true;

  // Full-screen mode (main_frame_fullscreen.cpp).
 public:
  // F11 (command 32778): arms or disarms the automatic mode, or enters or
  // leaves full screen.
  void FullScreenCommand();
  // Enters full screen when out of it, else leaves it.
  void ToggleFullScreen();
  bool IsFullScreenMode() const { return m_bFullScreen; }
  // Ctrl+F11 (command 32780): the options dialog and what follows from it.
  void OnFullScreenOptions();
  // The dialog as the options command sees it; tests hand in a stand-in.
  class IFullScreenOptionsDialog {
   public:
    virtual ~IFullScreenOptionsDialog() = default;
    virtual bool Run() = 0;  // true: ended with OK
    virtual bool Changed() const = 0;
  };
  using TFullScreenOptionsFactory = std::function<std::unique_ptr<IFullScreenOptionsDialog>(CMainFrame*)>;
  void SetFullScreenOptionsFactory(TFullScreenOptionsFactory factory) {
    m_fullScreenOptions = std::move(factory);
  }
  // The floating "Full Screen" bar; nullptr when it could not be made.
  using TFullScreenBarFactory = std::function<QWidget*(CMainFrame*)>;
  void SetFullScreenBarFactory(TFullScreenBarFactory factory) { m_fullScreenBarFactory = std::move(factory); }
  QWidget* FullScreenBar() const { return m_fullScreenBar; }
  const FullScreenIdle::CIdleMachine& FullScreenIdleState() const { return *m_fullScreenIdle; }
  bool FullScreenShowsMenu() const { return m_bFullScreenShowMenu; }
  // Where the frame's workspace goes while full screen lasts.
  static const char* FullScreenWorkspaceKey();

 private:
  class CFullScreenHost;
  class CFullScreenInput;
  void InstallFullScreen();
  void StopFullScreen();
  // The close path: out of full screen first.
  void LeaveFullScreen();
  platform::qt::LRESULT OnOptsFullScreen(platform::qt::LPARAM lParam);
  bool ShowFullScreenExtd(bool showToolbar);
  void RestoreStateExtd();
  void PrepareFullScreen();
  void RestoreAfterFullScreen();
  void StretchActiveChild(bool stretch);
  bool IsStreaming();
  // Input seen by the application-wide filter; true: swallowed.
  bool OnFullScreenInput(QObject* watched, QEvent* event);
  bool IsOwnWindow(QObject* object) const;

  std::shared_ptr<CFullScreenHost> m_fullScreenHost;  // defined with the mode
  std::unique_ptr<FullScreenIdle::CIdleMachine> m_fullScreenIdle;
  QTimer* m_fullScreenTimer = nullptr;
  CFullScreenInput* m_fullScreenInput = nullptr;
  TFullScreenOptionsFactory m_fullScreenOptions;
  TFullScreenBarFactory m_fullScreenBarFactory;
  QPointer<QWidget> m_fullScreenBar;
  bool m_bFullScreen = false;
  bool m_bFullScreenShowMenu = false;
  // The normal window and bars while full screen lasts.
  QByteArray m_fullScreenGeometry;
  QByteArray m_fullScreenBarState;
  bool m_bFullScreenStatusBar = false;
  bool m_bFullScreenMenuBar = false;
  std::vector<QPointer<QWidget>> m_coveredTabBars;
  // The document's layout, zoom and cursor before full screen.
  struct TFullScreenSaved {
    std::uint8_t layoutChanged = 0;
    std::int32_t controllerWidth = 0;
    std::int32_t paneHeights[2] = {0, 0};
    std::uint8_t controllerShown = 0;
    std::uint8_t primaryOnly = 0;
    std::uint8_t bottomRowShown = 0;
    std::uint8_t rightColumnShown = 0;
    std::int32_t zoomMode = 11;
    float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint8_t sameFactor = 1;
    QPoint cursor;
    std::uint8_t cursorParked = 0;
    QPoint lastMouse;
  } m_fullScreenSaved;

  // Explorer and properties panes: their bodies and the notices they serve.
 public:
  shell::CSolutionExplorer* Explorer() const { return m_pExplorerBody; }
  shell::CPropertiesWnd* Properties() const { return m_pPropertiesBody; }

 private:
  void CreatePaneBodies();
  void OnExplorerFrameNotice(platform::qt::TFrameNotice& notice);
  void OnPropertiesFrameNotice(platform::qt::TFrameNotice& notice);
  // The properties pane follows the active document: it is filled with what
  // the document now active says of itself (it is not brought into view).
  // With no document active it keeps what it shows.
  void ShowActiveDocumentProperties();
  shell::CSolutionExplorer* m_pExplorerBody = nullptr;
  shell::CPropertiesWnd* m_pPropertiesBody = nullptr;
};

}  // namespace MainFrame
