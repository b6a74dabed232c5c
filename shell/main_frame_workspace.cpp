// The main frame's workspace: the docking panes and the auto-hide tab of
// the explorer, the look and the document tabs, the commands left out of
// menus and toolbars, and the saved window placement and bar layout.

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include "platform/qt/settings_store.h"
#include "platform/qt/window_fit.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/visual_manager.h"

namespace MainFrame {

using namespace shell;

namespace {

// The framework's profile key of the frame's window and bar layout.
constexpr const char* kWorkspaceKey = "Software\\Halvane\\Tovrin\\Workspace";

// A vertical tab on the border for a pane in auto-hide mode.
class CAutoHideButton : public QToolButton {
 public:
  explicit CAutoHideButton(const QString& text, QWidget* parent = nullptr) : QToolButton(parent) {
    setText(text);
    setAutoRaise(true);
    setCheckable(true);
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return QSize(fm.height() + 10, fm.horizontalAdvance(text()) + 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect().adjusted(2, 1, -2, -1);
    QColor bg = palette().color(QPalette::Button);
    if (underMouse() || isChecked()) bg = palette().color(QPalette::Highlight).lighter(170);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(bg);
    p.drawRoundedRect(r, 3, 3);
    if (!icon().isNull()) icon().paint(&p, QRect(r.center().x() - 7, r.top() + 5, 14, 14));
    p.translate(r.center().x(), r.bottom() - 6);
    p.rotate(-90);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, -r.width() / 2, r.height() - 30, r.width()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
  }
};

QIcon PaneIcon(bool explorer, bool highColor) {
  const int size = 16;
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, highColor);
  if (explorer) {
    p.setPen(QColor(60, 70, 90));
    p.setBrush(QColor(236, 190, 80));
    p.drawRect(1, 3, 6, 4);
    p.setBrush(QColor(120, 170, 230));
    p.drawRect(7, 9, 7, 4);
    p.drawLine(3, 7, 3, 11);
    p.drawLine(3, 11, 7, 11);
  } else {
    p.setPen(QColor(60, 70, 90));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(1, 1, 13, 13);
    for (int y = 4; y <= 11; y += 3) {
      p.drawLine(3, y, 6, y);
      p.drawLine(8, y, 12, y);
    }
  }
  return QIcon(pm);
}

}  // namespace

bool CMainFrame::CreateDockingWindows() {
  m_explorer = new QDockWidget(tr("Tovrin Explorer"), this);
  m_explorer->setObjectName("Pane122");
  m_explorer->setAllowedAreas(Qt::AllDockWidgetAreas);
  addDockWidget(Qt::LeftDockWidgetArea, m_explorer);

  m_properties = new QDockWidget(tr("Properties"), this);
  m_properties->setObjectName("Pane141");
  m_properties->setAllowedAreas(Qt::AllDockWidgetAreas);
  addDockWidget(Qt::RightDockWidgetArea, m_properties);
  CreatePaneBodies();
  resizeDocks({m_explorer, m_properties}, {220, 240}, Qt::Horizontal);

  // The explorer starts collapsed to a tab on the left border.
  m_autoHideBar = new QToolBar(tr("Auto-hide panes"), this);
  m_autoHideBar->setObjectName("AutoHideLeft");
  m_autoHideBar->setMovable(false);
  m_autoHideBar->setFloatable(false);
  m_autoHideBar->toggleViewAction()->setVisible(false);
  auto* tab = new CAutoHideButton(m_explorer->windowTitle(), m_autoHideBar);
  tab->setObjectName("ExplorerTab");
  m_autoHideBar->addWidget(tab);
  addToolBar(Qt::LeftToolBarArea, m_autoHideBar);
  connect(tab, &QToolButton::clicked, this, [this] { m_router->Execute(ID_VIEW_EXPLORER); });
  // The pane itself is asked: the frame may be half destroyed when the pane
  // hides on the way out.
  connect(m_explorer, &QDockWidget::visibilityChanged, tab,
          [explorer = m_explorer, tab](bool) { tab->setChecked(explorer->isVisible()); });
  m_explorer->hide();
  return true;
}

void CMainFrame::SetDockingWindowIcons(bool highColor) {
  m_explorer->setWindowIcon(PaneIcon(true, highColor));
  m_properties->setWindowIcon(PaneIcon(false, highColor));
  if (auto* tab = findChild<QToolButton*>("ExplorerTab")) tab->setIcon(m_explorer->windowIcon());
}

// --- looks and tabs -------------------------------------------------------

void CMainFrame::ApplyAppLook(int lookId) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  shell::ApplyLook(lookId);
  if (m_mdiClient) m_mdiClient->update();
  update();
  QApplication::restoreOverrideCursor();
}

void CMainFrame::ApplyMDITabSettings(bool resetChildWindows) {
  // A tab mode the frame does not know changes nothing.
  const std::int32_t mode = m_nMDITabSettings[0];
  if (mode != 0 && mode != 1 && mode != 2) return;
  ApplyTabs(true);
  if (resetChildWindows)
    for (QWidget* w : m_mdiClient->Windows()) w->updateGeometry();
  PostAppMessage(this, platform::qt::WM_APP_APPLOOK_CHANGED);
}

void CMainFrame::ApplyTabs(bool bCustomized) {
  const auto& s = m_nMDITabSettings;
  TMdiTabInfo info;
  info.tabsOnTop = s[1] != 0;
  info.activeTabCloseButton = s[2] != 0;
  info.style = s[3];
  info.autoColor = s[4] != 0;
  info.tabIcons = s[5] != 0;
  info.documentMenu = s[6] != 0;
  info.tabSwap = s[7] != 0;
  info.borderSize = std::clamp(s[9], 0, 20);
  info.flatFrame = s[11] != 0;
  info.customTooltips = s[12] != 0;
  // The close button on every tab goes with tabbed groups; one row of tabs
  // has it on the active tab. Tab groups set up in Customize have it on
  // every tab only while the active tab has none of its own.
  info.tabCloseButton = s[0] == 2 && (!bCustomized || s[2] == 0);
  const int mode = (s[0] == 1 || s[0] == 2) ? s[0] : 0;
  m_mdiClient->SetTabMode(mode);
  m_mdiClient->ApplyTabInfo(info);
  m_bTabsOnBarred = mode != 0;
  m_bTabsOffBarred = mode == 0;
  UpdateNonPermittedCommands();
}

void CMainFrame::UpdateNonPermittedCommands() {
  m_nonPermitted.clear();
  if (m_bTabsOnBarred)
    m_nonPermitted.insert(m_nonPermitted.end(),
                          {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT, ID_WINDOW_ARRANGE});
  if (m_bTabsOffBarred)
    m_nonPermitted.insert(m_nonPermitted.end(),
                          {ID_WINDOW_NEW_HORZ_TAB_GROUP, ID_WINDOW_NEW_VERT_TAB_GROUP,
                           ID_WINDOW_MOVE_TO_NEXT_TAB_GROUP, ID_WINDOW_MOVE_TO_PREV_TAB_GROUP});
  m_nonPermitted.insert(m_nonPermitted.end(), {ID_EDIT_CUT, ID_EDIT_UNDO, ID_TOOLS_MORE_OPTIONS});
  // Non-permitted items leave the menus; a popup left with nothing to offer
  // leaves the menu bar.
  for (UINT id : m_router->Ids()) m_router->Action(id)->setVisible(IsPermitted(id));
  std::function<bool(QMenu*)> hasItems = [&](QMenu* m) {
    bool any = false;
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      if (QMenu* sub = a->menu()) {
        const bool subAny = hasItems(sub);
        a->setVisible(subAny);
        any = any || subAny;
      } else if (a->isVisible()) {
        any = true;
      }
    }
    return any;
  };
  if (menuBar())
    for (QAction* a : menuBar()->actions())
      if (QMenu* m = a->menu()) a->setVisible(hasItems(m));
  for (CCustomToolBar* tb : AllToolbars()) tb->RebuildButtons();
}

bool CMainFrame::IsPermitted(UINT id) const {
  return std::find(m_nonPermitted.begin(), m_nonPermitted.end(), id) == m_nonPermitted.end();
}

// --- the saved layout -----------------------------------------------------

void CMainFrame::SaveWorkspace() {
  if (!m_profile) return;
  const QByteArray geometry = saveGeometry();
  const QByteArray state = saveState();
  const char* key = IsFullScreenMode() ? FullScreenWorkspaceKey() : kWorkspaceKey;
  m_profile->WriteBinaryValue(key, "WindowPlacement", geometry.constData(),
                              static_cast<std::size_t>(geometry.size()));
  m_profile->WriteBinaryValue(key, "BarState", state.constData(), static_cast<std::size_t>(state.size()));
  SaveToolbars();
}

bool CMainFrame::RestoreWorkspace() {
  if (!m_profile) return false;
  std::vector<std::uint8_t> geometry, state;
  // The toolbars first, so that the saved layout finds them.
  RestoreToolbars();
  const bool hasGeometry = m_profile->ReadBinaryValue(kWorkspaceKey, "WindowPlacement", geometry);
  if (m_profile->ReadBinaryValue(kWorkspaceKey, "BarState", state))
    restoreState(
        QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
  if (!hasGeometry) return false;
  if (!restoreGeometry(QByteArray(reinterpret_cast<const char*>(geometry.data()),
                                  static_cast<qsizetype>(geometry.size()))))
    return false;
  // Saved on a larger screen, or at another scale: inside this screen's
  // work area, a size larger than it cut to it.
  platform::qt::FitToScreen(this);
  return true;
}

QImage CMainFrame::Snapshot() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  return grab().toImage();
}

}  // namespace MainFrame
