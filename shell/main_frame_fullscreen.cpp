// The main frame's full-screen mode: F11 shows the active document over the
// whole screen without bars, panes and (by the switches) menu and tabs;
// Escape or F11 bring everything back. The switches come from the "Full
// screen" dialog (Ctrl+F11); an automatic mode enters after a time without
// input and leaves at the next input.

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include "platform/byte_order.h"
#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/opts_full_screen.h"
#include "shell/pane_records.h"

namespace MainFrame {

using namespace shell;
using FullScreenIdle::TSwitch;
namespace pq = platform::qt;

namespace {

constexpr const char* kFullScreenKey = "Software\\Halvane\\Tovrin\\FullScreeenState";

// The floating bar of full screen: one button that ends it. The user cannot
// close it; it goes when full screen ends.
class CFullScreenToolbar : public QWidget {
 public:
  CFullScreenToolbar(QWidget* owner, std::function<void()> close)
      : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FullScreenToolbar");
    setWindowTitle("Full Screen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar("Full Screen", this);
    bar->setObjectName("FullScreenBar");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* action = bar->addAction("Close Full Screen");
    // The given callback becomes the slot of the bar's one action; the frame passes one that runs
    // FullScreenCommand, so the button goes the same way as F11.
    connect(action, &QAction::triggered, this, std::move(close));
    layout->addWidget(bar);
  }

 protected:
  // Every close request is ignored, so the bar stays; RestoreStateExtd removes it with hide and
  // deleteLater.
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The screen of a window's top-left corner; the primary screen when none.
QScreen* ScreenOf(const QWidget* w) {
  // frameGeometry includes the title bar, so this is the outer corner; screenAt returns null when
  // that point lies on no screen, as for a window pushed partly off every monitor.
  QScreen* screen = QGuiApplication::screenAt(w->frameGeometry().topLeft());
  return screen ? screen : QGuiApplication::primaryScreen();
}

// The dialog OnFullScreenOptions uses when m_fullScreenOptions holds no factory; it runs the
// options dialog modally and reports its change mark.
class COptionsDialogAdapter : public CMainFrame::IFullScreenOptionsDialog {
 public:
  explicit COptionsDialogAdapter(QWidget* owner) : m_dialog(owner) {}
  bool Run() override { return m_dialog.exec() == QDialog::Accepted; }
  bool Changed() const override { return m_dialog.Changed(); }

 private:
  OptsFullScreen::COptsFullScreen m_dialog;
};

}  // namespace

// Gives the idle machine the frame's full-screen flag, timer and queries; InstallFullScreen
// creates it before the machine that is built on it.
class CMainFrame::CFullScreenHost : public FullScreenIdle::IHost {
 public:
  explicit CFullScreenHost(CMainFrame& frame) : m_frame(frame) {}
  bool IsFullScreen() const override { return m_frame.m_bFullScreen; }
  void ToggleFullScreen() override { m_frame.ToggleFullScreen(); }
  bool StartTimer(int periodMs) override {
    m_frame.m_fullScreenTimer->start(periodMs);
    // Reports whether the timer really runs after the start.
    return m_frame.m_fullScreenTimer->isActive();
  }
  void StopTimer() override { m_frame.m_fullScreenTimer->stop(); }
  bool IsStreaming() override { return m_frame.IsStreaming(); }
  // An open context or drop-down menu is a popup widget, so nothing toggles while one is open.
  bool IsPopupMenuOpen() override { return QApplication::activePopupWidget() != nullptr; }
  // The toolbar customisation is a modal sheet; while any modal window is
  // open nothing enters full screen.
  bool IsCustomizing() override { return QApplication::activeModalWidget() != nullptr; }
  // Only stores the switch; ShowFullScreenExtd reads it after showFullScreen to show the menu bar
  // again.
  void SetShowMenu(bool show) override { m_frame.m_bFullScreenShowMenu = show; }

 private:
  CMainFrame& m_frame;
};

// Every window's input passes here first.
class CMainFrame::CFullScreenInput : public QObject {
 public:
  // Parented to the frame so it goes with it; StopFullScreen takes it off the application first.
  explicit CFullScreenInput(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Its answer decides whether the event stops here; OnFullScreenInput returns true only for the
    // Escape and F11 it handles.
    return m_frame->OnFullScreenInput(watched, event);
  }

 private:
  CMainFrame* m_frame;
};

// Whether an object is this window or one of its widgets (a dialog over it
// keeps its own Escape).
bool CMainFrame::IsOwnWindow(QObject* object) const {
  // The frame, or the floating full-screen bar in front of it.
  const QWidget* bar = m_fullScreenBar;
  // window() gives the top-level widget, so any child of the frame or of the floating bar counts,
  // while a dialog, being its own top level, does not; events sent to the native windows are
  // matched by their window handles.
  if (auto* widget = qobject_cast<QWidget*>(object))
    return widget->window() == this || (bar && widget->window() == bar);
  return object && (object == windowHandle() || (bar && object == bar->windowHandle()));
}

const char* CMainFrame::FullScreenWorkspaceKey() { return kFullScreenKey; }

void CMainFrame::InstallFullScreen() {
  // The host must exist before the machine built on it, and the timer before any tick can start.
  m_fullScreenHost = std::make_shared<CFullScreenHost>(*this);
  m_fullScreenIdle = std::make_unique<FullScreenIdle::CIdleMachine>(*m_fullScreenHost);
  m_fullScreenTimer = new QTimer(this);
  m_fullScreenTimer->setObjectName(QString("Timer%1").arg(FullScreenIdle::kTimerId));
  // Each timeout drives the idle machine; the timer is started and stopped only through the host.
  connect(m_fullScreenTimer, &QTimer::timeout, this, [this] { m_fullScreenIdle->OnTick(); });
  m_fullScreenInput = new CFullScreenInput(this);
  // As an application-wide filter it sees every object's input, dialogs and the floating bar
  // included; IsOwnWindow narrows which keys it takes.
  qApp->installEventFilter(m_fullScreenInput);

  m_messages->On(pq::WM_APP_OPTS_FULLSCREEN,
                 [this](pq::WPARAM, pq::LPARAM l) { return OnOptsFullScreen(l); });
  // Activity arrives posted from OnFullScreenInput, so the machine handles it after the input
  // event itself.
  m_messages->On(pq::WM_APP_FULLSCREEN_ACTIVITY, [this](pq::WPARAM, pq::LPARAM) -> pq::LRESULT {
    m_fullScreenIdle->OnActivity();
    return 1;
  });
  OnCommand(ID_VIEW_FULL_SCREEN, [this] { FullScreenCommand(); });
  // Enabled only once a media view exists; the item is never shown checked, even in full screen.
  OnUpdate(ID_VIEW_FULL_SCREEN, [this](pq::TCmdUI& ui) {
    ui.Enable(MediaViewCreated());
    ui.SetCheck(0);
  });
  OnCommand(ID_VIEW_FULL_SCREEN_OPTIONS, [this] { OnFullScreenOptions(); });
  OnUpdate(ID_VIEW_FULL_SCREEN_OPTIONS, [](pq::TCmdUI& ui) { ui.Enable(true); });
}

void CMainFrame::StopFullScreen() {
  if (m_fullScreenInput) qApp->removeEventFilter(m_fullScreenInput);
  if (m_fullScreenIdle) m_fullScreenIdle->Stop();
}

// The record: a little-endian 32-bit operation in bytes 0..3, an answered mark in byte 4 and one
// byte per switch from byte 5; an unknown operation leaves byte 4 as it was.
pq::LRESULT CMainFrame::OnOptsFullScreen(pq::LPARAM lParam) {
  auto* b = pq::RecordOf<std::uint8_t>(lParam);
  if (!b) return 1;
  FullScreenIdle::TSwitches& switches = m_fullScreenIdle->Switches();
  const auto op = static_cast<std::int32_t>(platform::LoadLE32(b));
  if (op == pq::APP_OP_READ) {
    for (std::size_t i = 0; i < switches.size(); ++i) b[5 + i] = switches[i];
  } else if (op == pq::APP_OP_WRITE) {
    // Any nonzero byte turns a switch on, so only 0 or 1 are stored.
    for (std::size_t i = 0; i < switches.size(); ++i) switches[i] = b[5 + i] ? 1 : 0;
  } else {
    return 1;
  }
  b[4] = 1;
  return 1;
}

// F11, the menu command and the bar's button all go through the idle machine, which decides what
// to do and reaches ToggleFullScreen through the host.
void CMainFrame::FullScreenCommand() { m_fullScreenIdle->FullScreenCommand(); }

void CMainFrame::LeaveFullScreen() {
  // Called first in closeEvent, so a closing window leaves full screen and gets its saved geometry
  // back before the documents close.
  if (!m_bFullScreen) return;
  FullScreenCommand();
  // Armed without a running tick, F11 would only arm: leave directly.
  if (m_bFullScreen) ToggleFullScreen();
}

void CMainFrame::OnFullScreenOptions() {
  // The idle machine runs the dialog through this callback; a factory in m_fullScreenOptions may
  // supply another dialog, and a null one yields a default result.
  m_fullScreenIdle->OptionsCommand([this] {
    std::unique_ptr<IFullScreenOptionsDialog> dialog =
        m_fullScreenOptions ? m_fullScreenOptions(this) : std::make_unique<COptionsDialogAdapter>(this);
    FullScreenIdle::TDialogResult result;
    if (!dialog) return result;
    result.accepted = dialog->Run();
    // A change counts only when accepted, so a cancelled dialog never reports one.
    result.changed = result.accepted && dialog->Changed();
    return result;
  });
}

// Entering prepares the document's layout first and then changes the window, undoing the layout if
// the window change fails; leaving restores the window first and then the document's panes and
// zoom.
void CMainFrame::ToggleFullScreen() {
  const FullScreenIdle::CIdleMachine& idle = *m_fullScreenIdle;
  if (!m_bFullScreen) {
    PrepareFullScreen();
    // The floating bar is shown unless the hide-bar switch is on.
    if (!ShowFullScreenExtd(!idle.On(FullScreenIdle::SW_HIDE_BAR))) {
      // Nothing changed on the window: the document gets its layout back.
      RestoreAfterFullScreen();
      return;
    }
  } else {
    RestoreStateExtd();
  }
  // After an entry m_bFullScreen is true and the tab bars may be covered; after leaving it is
  // false and the saved document layout goes back.
  if (!m_bFullScreen)
    RestoreAfterFullScreen();
  else if (idle.On(FullScreenIdle::SW_HIDE_MDI_TABS))
    StretchActiveChild(true);
}

bool CMainFrame::ShowFullScreenExtd(bool showToolbar) {
  // Without a document area nothing is saved or hidden, so the caller's restore finds the window
  // untouched.
  if (!m_mdiClient) return false;
  // Taken before anything is hidden; RestoreStateExtd and the failure path below put them back.
  m_fullScreenGeometry = saveGeometry();
  m_fullScreenBarState = saveState();
  m_bFullScreenStatusBar = statusBar()->isVisible();
  m_bFullScreenMenuBar = menuWidget() && menuWidget()->isVisible();
  // The normal workspace is stored as it is; every write from now on goes
  // to the full-screen group, cleaned first.
  SaveWorkspace();
  if (m_profile) m_profile->DeleteKey(kFullScreenKey);
  m_bFullScreen = true;

  // Updates stay off while bars, panes and status bar go, so the window does not repaint at each
  // step.
  setUpdatesEnabled(false);
  // Only the frame's direct toolbars and panes; their visibility comes back with restoreState.
  for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->hide();
  for (QDockWidget* pane : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) pane->hide();
  statusBar()->hide();
  if (menuWidget()) menuWidget()->hide();

  if (showToolbar) {
    // A factory in m_fullScreenBarFactory may replace the default bar; a null result aborts the
    // entry.
    QWidget* bar = m_fullScreenBarFactory ? m_fullScreenBarFactory(this)
                                          : new CFullScreenToolbar(this, [this] { FullScreenCommand(); });
    if (!bar) {
      // Everything back as it was.
      m_bFullScreen = false;
      // The geometry has not changed yet, so bar and pane state, status bar and menu bar are all
      // that need restoring.
      restoreState(m_fullScreenBarState);
      statusBar()->setVisible(m_bFullScreenStatusBar);
      if (menuWidget()) menuWidget()->setVisible(m_bFullScreenMenuBar);
      setUpdatesEnabled(true);
      update();
      return false;
    }
    m_fullScreenBar = bar;
  }

  QScreen* screen = ScreenOf(this);
  // Setting the native window to the screen under its corner makes showFullScreen cover that
  // monitor.
  if (windowHandle() && screen) windowHandle()->setScreen(screen);
  showFullScreen();
  if (m_fullScreenBar) {
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    m_fullScreenBar->adjustSize();
    // 100 pixels right and down from the screen's corner: on a second monitor starting at x = 1920
    // the bar lands at (2020, 100).
    m_fullScreenBar->move(origin + QPoint(100, 100));
    m_fullScreenBar->show();
  }
  // With the menu switch on, the menu bar shows again over the full-screen window.
  if (m_bFullScreenShowMenu && menuWidget()) menuWidget()->show();
  setUpdatesEnabled(true);
  update();
  return true;
}

void CMainFrame::RestoreStateExtd() {
  // Its own button may be what ends full screen: it goes once that is done.
  if (m_fullScreenBar) {
    m_fullScreenBar->hide();
    // deleteLater rather than delete: this can run inside the bar's own triggered signal.
    m_fullScreenBar->deleteLater();
  }
  m_fullScreenBar = nullptr;
  StretchActiveChild(false);
  m_bFullScreen = false;
  setUpdatesEnabled(false);
  // showNormal before restoreGeometry, so the saved geometry applies to a normal window.
  showNormal();
  restoreGeometry(m_fullScreenGeometry);
  restoreState(m_fullScreenBarState);
  statusBar()->setVisible(m_bFullScreenStatusBar);
  if (menuWidget()) menuWidget()->setVisible(m_bFullScreenMenuBar);
  setUpdatesEnabled(true);
  update();
}

// The document window covers the tab bars of the document area; false gives
// them back.
void CMainFrame::StretchActiveChild(bool stretch) {
  // Only the bars this frame hid come back; QPointer skips those deleted since.
  if (!stretch) {
    for (const QPointer<QWidget>& bar : m_coveredTabBars)
      if (bar) bar->show();
    m_coveredTabBars.clear();
    return;
  }
  if (!m_mdiClient || !ActiveChildFrame()) return;
  for (QTabWidget* group : m_mdiClient->Groups()) {
    QTabBar* bar = group ? group->tabBar() : nullptr;
    // Bars already hidden are not recorded, so leaving does not show a bar that was hidden before.
    if (bar && bar->isVisible()) {
      bar->hide();
      m_coveredTabBars.emplace_back(bar);
    }
  }
}

// Queries the active document window's pane for streaming; false when there is no window or no
// answer.
bool CMainFrame::IsStreaming() {
  IChildFrame* child = ActiveChildFrame();
  if (!child || !child->Widget()) return false;
  ZarnTypes::TStreamingQuery query;
  query.operation = 1;
  pq::SendAppRecord(child->Widget(), pq::WM_APP_PANE_COMMAND, ZarnTypes::PANE_CMD_QUERY_STREAMING, query);
  return query.answered && query.streaming;
}

// Saves the active document's pane layout and zoom in m_fullScreenSaved, then applies the
// switches: shown parts hidden, zoom set to fit the view, pointer parked.
void CMainFrame::PrepareFullScreen() {
  TFullScreenSaved& saved = m_fullScreenSaved;
  // Cleared first, so an early return below leaves nothing for RestoreAfterFullScreen to undo.
  saved.layoutChanged = 0;
  IChildFrame* child = ActiveChildFrame();
  if (!child || !child->Widget()) return;
  QWidget* target = child->Widget();
  ZarnTypes::TPaneLayoutState layout;
  layout.operation = ZarnTypes::PANE_LAYOUT_GET;
  pq::SendAppRecord(target, pq::WM_APP_PANE_LAYOUT, 0, layout);
  // If either query goes unanswered, nothing is saved or changed.
  if (!layout.answered) return;
  ZarnTypes::TZoomExchange zoom;
  zoom.operation = 1;
  pq::SendAppRecord(target, pq::WM_APP_ZOOM_SETTINGS, 0, zoom);
  if (!zoom.answered) return;
  saved.controllerWidth = layout.controllerWidth;
  saved.paneHeights[0] = layout.paneHeightLeft;
  saved.paneHeights[1] = layout.paneHeightRight;
  saved.controllerShown = layout.controllerShown;
  saved.primaryOnly = layout.primaryOnly;
  saved.bottomRowShown = layout.bottomRowShown;
  saved.rightColumnShown = layout.rightColumnShown;
  saved.zoomMode = zoom.zoomMode;
  std::copy(std::begin(zoom.factor), std::end(zoom.factor), std::begin(saved.factors));
  saved.sameFactor = zoom.sameFactor;

  const FullScreenIdle::CIdleMachine& idle = *m_fullScreenIdle;
  bool changed = false;
  // Each pane command toggles, so it goes only to a shown part whose switch is on; sent to a
  // hidden part it would show it.
  auto toggle = [&](TSwitch s, std::uint8_t shown, ZarnTypes::TPaneCommand command) {
    if (!idle.On(s) || !shown) return;
    pq::SendAppMessage(target, pq::WM_APP_PANE_COMMAND, static_cast<pq::WPARAM>(command), 0);
    changed = true;
  };
  toggle(FullScreenIdle::SW_HIDE_BOTTOM_ROW, layout.bottomRowShown, ZarnTypes::PANE_CMD_TOGGLE_BOTTOM_ROW);
  toggle(FullScreenIdle::SW_HIDE_RIGHT_COLUMN, layout.rightColumnShown,
         ZarnTypes::PANE_CMD_TOGGLE_RIGHT_COLUMN);
  toggle(FullScreenIdle::SW_HIDE_CONTROLLER, layout.controllerShown, ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER);
  if (idle.On(FullScreenIdle::SW_FIT_VIEW) && zoom.zoomMode != ZarnTypes::ZOOM_FIT_VIEW) {
    // The current factors are copied and only the mode changes; operation 2 sets where 1 reads.
    ZarnTypes::TZoomExchange fit = zoom;
    fit.operation = 2;
    fit.answered = 0;
    fit.setMode = 1;
    fit.zoomMode = ZarnTypes::ZOOM_FIT_VIEW;
    pq::SendAppRecord(target, pq::WM_APP_ZOOM_SETTINGS, 0, fit);
    if (fit.answered) changed = true;
  }
  // The pointer is parked only while the active document streams.
  if (idle.On(FullScreenIdle::SW_HIDE_CURSOR) && IsStreaming()) {
    // The bottom edge of the frame's own screen, not beyond it (a monitor
    // below would catch the pointer).
    QScreen* screen = ScreenOf(this);
    const QPoint old = QCursor::pos();
    if (screen) {
      // Same x, bottom row of the screen: on a 1920x1080 screen at the origin, (500, 300) goes to
      // (500, 1079).
      const QPoint parked(old.x(), screen->geometry().bottom());
      QCursor::setPos(screen, parked);
      // Where the pointer cannot be moved (a Wayland session) it stays.
      if (QCursor::pos() == parked) {
        saved.cursor = old;
        saved.cursorParked = 1;
        // The move this park causes then matches lastMouse and does not count as activity.
        saved.lastMouse = parked;
        changed = true;
      }
    }
  }
  saved.layoutChanged = changed ? 1 : 0;
}

// Undoes only what PrepareFullScreen marked; each part toggles back only where its state now
// differs from the saved one, so a part the user set back already is left alone.
void CMainFrame::RestoreAfterFullScreen() {
  TFullScreenSaved& saved = m_fullScreenSaved;
  if (!saved.layoutChanged) return;
  IChildFrame* child = ActiveChildFrame();
  QWidget* target = child ? child->Widget() : nullptr;
  ZarnTypes::TPaneLayoutState layout;
  ZarnTypes::TZoomExchange zoom;
  if (target) {
    layout.operation = ZarnTypes::PANE_LAYOUT_GET;
    pq::SendAppRecord(target, pq::WM_APP_PANE_LAYOUT, 0, layout);
    zoom.operation = 1;
    if (layout.answered) pq::SendAppRecord(target, pq::WM_APP_ZOOM_SETTINGS, 0, zoom);
  }
  // When the window is gone or does not answer, panes and zoom stay as they are, but the pointer
  // still returns.
  if (target && layout.answered && zoom.answered) {
    auto restore = [&](std::uint8_t was, std::uint8_t now, ZarnTypes::TPaneCommand command) {
      if ((was != 0) != (now != 0))
        pq::SendAppMessage(target, pq::WM_APP_PANE_COMMAND, static_cast<pq::WPARAM>(command), 0);
    };
    restore(saved.bottomRowShown, layout.bottomRowShown, ZarnTypes::PANE_CMD_TOGGLE_BOTTOM_ROW);
    restore(saved.rightColumnShown, layout.rightColumnShown, ZarnTypes::PANE_CMD_TOGGLE_RIGHT_COLUMN);
    restore(saved.controllerShown, layout.controllerShown, ZarnTypes::PANE_CMD_TOGGLE_CONTROLLER);
    // The saved factors go back together with the mode.
    if (saved.zoomMode != zoom.zoomMode) {
      ZarnTypes::TZoomExchange back;
      back.operation = 2;
      back.setMode = 1;
      back.zoomMode = saved.zoomMode;
      std::copy(std::begin(saved.factors), std::end(saved.factors), std::begin(back.factor));
      back.sameFactor = saved.sameFactor;
      pq::SendAppRecord(target, pq::WM_APP_ZOOM_SETTINGS, 0, back);
    }
  }
  // The pointer comes back wherever the document went.
  if (saved.cursorParked) {
    QCursor::setPos(saved.cursor);
    saved.cursorParked = 0;
  }
  // Cleared so a second call does nothing.
  saved.layoutChanged = 0;
}

// Returns true only for Escape and F11 on the frame's own windows; all other input passes on, with
// key presses, left or right clicks and real moves counted as activity.
bool CMainFrame::OnFullScreenInput(QObject* watched, QEvent* event) {
  const bool automatic = m_fullScreenIdle && m_fullScreenIdle->On(FullScreenIdle::SW_AUTOMATIC);
  bool activity = false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && m_bFullScreen && IsOwnWindow(watched)) {
        ToggleFullScreen();
        return true;
      }
      // F11 reaches here only when no shortcut took it: the menu that
      // carries it is hidden in full screen.
      if (key->key() == Qt::Key_F11 && key->modifiers() == Qt::NoModifier && m_bFullScreen &&
          IsOwnWindow(watched)) {
        FullScreenCommand();
        return true;
      }
      activity = true;
      break;
    }
    case QEvent::MouseButtonPress: {
      const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
      // Middle and other buttons do not count as activity.
      activity = button == Qt::LeftButton || button == Qt::RightButton;
      break;
    }
    case QEvent::MouseMove: {
      // The same move reaches the window and then the widget: only a new
      // position counts as a move.
      const QPoint pos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (pos != m_fullScreenSaved.lastMouse) {
        m_fullScreenSaved.lastMouse = pos;
        activity = true;
      }
      break;
    }
    default: break;
  }
  // Posted only in automatic mode; its handler passes it to the idle machine's OnActivity.
  if (activity && automatic) pq::PostAppMessage(this, pq::WM_APP_FULLSCREEN_ACTIVITY);
  return false;
}

}  // namespace MainFrame
