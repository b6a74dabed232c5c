/*
 * Holds document windows in one of two containers: a QMdiArea of maximised subwindows (mode 0), or
 * tab groups of QTabWidgets side by side in a QSplitter (modes 1 and 2), with a QStackedLayout
 * showing whichever is in use. SetTabMode moves every window between the two containers. Windows
 * are tracked through QPointer entries in m_windows and watched by an event filter that keeps tab
 * texts current; each tab bar is filtered too, for its context menu and for dragging a tab out.
 * Only mode 2 allows splitting into more groups and moving windows between them. Every change of
 * the active window or group ends in EmitActive, which signals only real changes.
 */
#include "shell/mdi_client.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace shell {

// The splitter is added first, so it is the layout's current page until SetTabMode chooses one.
// One empty group always exists in the splitter.
CMdiClient::CMdiClient(QWidget* parent) : QWidget(parent) {
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->setHandleWidth(5);
  m_area = new QMdiArea(this);
  m_area->setBackground(palette().brush(QPalette::Dark));
  m_stack->addWidget(m_splitter);
  m_stack->addWidget(m_area);
  SetActiveGroup(NewGroup(0));
  // Activation inside the MDI area is reported through the same deduplicating path as tab changes.
  connect(m_area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { EmitActive(); });
  // Walks up from the newly focused widget to the first QTabWidget whose parent is the splitter;
  // focus inside a document thus makes its group active.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The group that holds the focus is the active group.
    for (QWidget* w = now; w; w = w->parentWidget()) {
      if (auto* tw = qobject_cast<QTabWidget*>(w); tw && tw->parentWidget() == m_splitter) {
        SetActiveGroup(tw);
        break;
      }
    }
  });
}

// qApp's focusChanged and the windows' destroyed signals could otherwise still call into this
// object while its children are torn down.
CMdiClient::~CMdiClient() {
  // Nothing reaches the members while the child widgets go.
  disconnect(qApp, nullptr, this, nullptr);
  // Windows that are already gone show up as null QPointers and are skipped.
  for (auto& w : m_windows) {
    if (!w) continue;
    w->removeEventFilter(this);
    disconnect(w, nullptr, this, nullptr);
  }
  for (QTabWidget* tw : Groups()) disconnect(tw, nullptr, this, nullptr);
  disconnect(m_area, nullptr, this, nullptr);
}

// Creates a group styled from the current m_info and inserts it at `index` in the splitter; each
// handler captures the group itself, not an index.
QTabWidget* CMdiClient::NewGroup(int index) {
  auto* tw = new QTabWidget;
  tw->setObjectName("MdiTabGroup");
  StyleGroup(tw);
  m_splitter->insertWidget(index, tw);
  // Closing is only requested through a signal; the window is not closed here.
  connect(tw, &QTabWidget::tabCloseRequested, this, [this, tw](int i) {
    if (QWidget* w = tw->widget(i)) emit WindowCloseRequested(w);
  });
  // The close buttons follow the current tab; only a change in the active group can change the
  // active window.
  connect(tw, &QTabWidget::currentChanged, this, [this, tw](int) {
    UpdateCloseButtons(tw);
    if (tw == ActiveGroup()) EmitActive();
  });
  connect(tw, &QTabWidget::tabBarClicked, this, [this, tw](int) { SetActiveGroup(tw); });
  // The tabs' own menu and dragging a tab out of its row.
  tw->tabBar()->installEventFilter(this);
  return tw;
}

// Applies m_info to one group. Tabs are closable if either close option is set; UpdateCloseButtons
// then decides which buttons show.
void CMdiClient::StyleGroup(QTabWidget* tw) {
  tw->setTabPosition(m_info.tabsOnTop ? QTabWidget::North : QTabWidget::South);
  tw->setTabsClosable(m_info.tabCloseButton || m_info.activeTabCloseButton);
  tw->setMovable(m_info.tabSwap);
  tw->setDocumentMode(m_info.flatFrame);
  tw->setUsesScrollButtons(true);
  tw->tabBar()->setElideMode(Qt::ElideRight);
  tw->tabBar()->setExpanding(false);
  // ApplyTabs clamps borderSize to 0..20 before it arrives here.
  tw->setContentsMargins(m_info.borderSize, m_info.borderSize, m_info.borderSize, m_info.borderSize);
  // The list of open documents at the right end of the row of tabs.
  auto* corner = qobject_cast<QToolButton*>(tw->cornerWidget(Qt::TopRightCorner));
  // The document-list button is created once per group and afterwards only shown or hidden.
  if (m_info.documentMenu) {
    if (!corner) {
      corner = new QToolButton(tw);
      corner->setObjectName("MdiDocumentMenu");
      corner->setAutoRaise(true);
      corner->setArrowType(Qt::DownArrow);
      corner->setToolTip(tr("Open documents"));
      corner->setPopupMode(QToolButton::InstantPopup);
      corner->setMenu(new QMenu(corner));
      // The list is rebuilt each time it opens, so it always matches the group's tabs.
      connect(corner->menu(), &QMenu::aboutToShow, this, [this, tw] { UpdateDocumentMenu(tw); });
      tw->setCornerWidget(corner, Qt::TopRightCorner);
    }
    corner->show();
  } else if (corner) {
    corner->hide();
  }
  // Restyling also refreshes the texts, tooltips, icons and colours of the existing tabs.
  for (int i = 0; i < tw->count(); ++i) UpdateTab(tw->widget(i));
  UpdateCloseButtons(tw);
}

// Adds one checkable entry per tab, with the current tab checked; choosing an entry activates that
// window.
void CMdiClient::UpdateDocumentMenu(QTabWidget* tw) {
  auto* corner = qobject_cast<QToolButton*>(tw->cornerWidget(Qt::TopRightCorner));
  if (!corner || !corner->menu()) return;
  QMenu* menu = corner->menu();
  menu->clear();
  for (int i = 0; i < tw->count(); ++i) {
    QWidget* w = tw->widget(i);
    QAction* a = menu->addAction(w->windowTitle());
    a->setCheckable(true);
    a->setChecked(i == tw->currentIndex());
    // A QPointer is captured, so a window closed while the menu is open is ignored.
    connect(a, &QAction::triggered, this, [this, p = QPointer<QWidget>(w)] {
      if (p) ActivateWindow(p);
    });
  }
}

// Depending on the style, a tab's close button may be on either side, so both sides are checked.
void CMdiClient::UpdateCloseButtons(QTabWidget* tw) {
  if (!tw) return;
  // Close buttons on every tab, or only on the active one.
  QTabBar* bar = tw->tabBar();
  for (int i = 0; i < bar->count(); ++i) {
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide}) {
      if (QWidget* b = bar->tabButton(i, side)) {
        // For example, with only activeTabCloseButton set, a bar of three tabs with index 1
        // current shows just tab 1's button.
        const bool show = m_info.tabCloseButton || (m_info.activeTabCloseButton && i == bar->currentIndex());
        b->setVisible(show);
      }
    }
  }
}

// The title is elided on the right to m_tabMaxWidth pixels, measured with this widget's font.
QString CMdiClient::TabText(const QWidget* w) const {
  const QString title = w->windowTitle();
  const QFontMetrics fm(font());
  return fm.elidedText(title, Qt::ElideRight, m_tabMaxWidth);
}

// Searches every group. In mode 0 no group holds the window, so nothing changes.
void CMdiClient::UpdateTab(QWidget* w) {
  if (!w) return;
  for (QTabWidget* tw : Groups()) {
    const int i = tw->indexOf(w);
    if (i < 0) continue;
    tw->setTabText(i, TabText(w));
    tw->setTabToolTip(i, m_info.customTooltips ? w->windowTitle() : QString());
    tw->setTabIcon(i, m_info.tabIcons ? w->windowIcon() : QIcon());
    if (m_info.autoColor) {
      // Colours go by tab position, modulo six: tab 7 gets the second colour. A tab that moves can
      // therefore change colour.
      static const QColor kColors[] = {QColor(40, 100, 180), QColor(40, 140, 70), QColor(190, 110, 30),
                                       QColor(130, 60, 160), QColor(170, 50, 60), QColor(30, 130, 140)};
      tw->tabBar()->setTabTextColor(i, kColors[i % 6]);
    } else {
      // An invalid QColor returns the tab to the style's default text colour.
      tw->tabBar()->setTabTextColor(i, QColor());
    }
  }
}

void CMdiClient::SetTabMode(int mode) {
  // Unknown modes are treated as 0, the MDI area.
  if (mode != 0 && mode != 1 && mode != 2) mode = 0;
  // Nothing happens only when both the mode and the visible page already match; the first call
  // after construction therefore always runs, because the splitter page is showing at that point.
  if (mode == m_mode && m_stack->currentWidget() == (mode == 0 ? static_cast<QWidget*>(m_area) : m_splitter))
    return;
  QWidget* active = ActiveWindow();
  const std::vector<QWidget*> windows = Windows();
  // Take every window out of where it is.
  for (QWidget* w : windows) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
      // The document is detached before the subwindow is deleted; otherwise deleting the subwindow
      // would delete the document with it.
      sub->setWidget(nullptr);
      w->setParent(nullptr);
      delete sub;
    } else {
      w->setParent(nullptr);
    }
  }
  m_mode = mode;
  // Groups collapse into one.
  while (m_splitter->count() > 1) delete m_splitter->widget(m_splitter->count() - 1);
  m_alignment = TGroupAlignment::None;
  // The first group becomes the active one; all windows in tab modes are placed into it below.
  SetActiveGroup(qobject_cast<QTabWidget*>(m_splitter->widget(0)));
  m_stack->setCurrentWidget(mode == 0 ? static_cast<QWidget*>(m_area) : m_splitter);
  for (QWidget* w : windows) {
    if (mode == 0) {
      QMdiSubWindow* sub = m_area->addSubWindow(w);
      w->show();
      sub->showMaximized();
    } else {
      // Every window lands in the single remaining group, in tracking order.
      ActiveGroup()->addTab(w, TabText(w));
      UpdateTab(w);
    }
  }
  // The window that was active before the switch is made active again in the new container.
  if (active) ActivateWindow(active);
}

void CMdiClient::ApplyTabInfo(const TMdiTabInfo& info) {
  m_info = info;
  for (QTabWidget* tw : Groups()) StyleGroup(tw);
}

void CMdiClient::SetTabMaxWidth(int pixels) {
  // Non-positive widths fall back to 300 pixels; for example, SetTabMaxWidth(0) gives 300. Every
  // tracked tab is re-elided.
  m_tabMaxWidth = pixels > 0 ? pixels : 300;
  for (auto& w : m_windows) UpdateTab(w);
}

void CMdiClient::Track(QWidget* w) {
  m_windows.emplace_back(w);
  w->installEventFilter(this);
  connect(w, &QObject::destroyed, this, [this](QObject* o) {
    // Dead pointers are purged at the same time as the destroyed window.
    std::erase_if(m_windows, [o](const QPointer<QWidget>& p) { return !p || p == o; });
    // The tab widget drops the page itself; an emptied group goes.
    QMetaObject::invokeMethod(
        this,
        [this] {
          RemoveEmptyGroups();
          EmitActive();
        },
        Qt::QueuedConnection);
  });
}

// In mode 0 the window opens maximised and active; in tab modes it becomes the current tab of the
// active group.
void CMdiClient::AddWindow(QWidget* w) {
  if (!w) return;
  Track(w);
  if (m_mode == 0) {
    QMdiSubWindow* sub = m_area->addSubWindow(w);
    w->show();
    sub->showMaximized();
    m_area->setActiveSubWindow(sub);
  } else {
    QTabWidget* tw = ActiveGroup();
    const int i = tw->addTab(w, TabText(w));
    UpdateTab(w);
    tw->setCurrentIndex(i);
    UpdateCloseButtons(tw);
  }
  EmitActive();
}

// Tracked windows in the order they were added; entries whose widgets are gone are skipped.
std::vector<QWidget*> CMdiClient::Windows() const {
  std::vector<QWidget*> out;
  for (const auto& w : m_windows)
    if (w) out.push_back(w);
  return out;
}

// In mode 0 with no active subwindow, the last subwindow in the list stands in; in tab modes it is
// the current tab of the active group.
QWidget* CMdiClient::ActiveWindow() const {
  if (m_mode == 0) {
    QMdiSubWindow* sub = m_area->activeSubWindow();
    if (!sub && !m_area->subWindowList().isEmpty()) sub = m_area->subWindowList().last();
    return sub ? sub->widget() : nullptr;
  }
  QTabWidget* tw = ActiveGroup();
  return tw ? tw->currentWidget() : nullptr;
}

// Makes the group holding `w` active and selects its tab; in mode 0 it activates the enclosing
// subwindow.
void CMdiClient::ActivateWindow(QWidget* w) {
  if (!w) return;
  if (m_mode == 0) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) m_area->setActiveSubWindow(sub);
  } else {
    for (QTabWidget* tw : Groups()) {
      const int i = tw->indexOf(w);
      if (i >= 0) {
        SetActiveGroup(tw);
        tw->setCurrentIndex(i);
      }
    }
  }
  EmitActive();
}

// Groups in splitter order, which is the order that next and previous moves follow.
std::vector<QTabWidget*> CMdiClient::Groups() const {
  std::vector<QTabWidget*> out;
  for (int i = 0; i < m_splitter->count(); ++i)
    if (auto* tw = qobject_cast<QTabWidget*>(m_splitter->widget(i))) out.push_back(tw);
  return out;
}

// Mode 0 reports no groups even though the hidden splitter still holds one.
int CMdiClient::GroupCount() const { return m_mode == 0 ? 0 : static_cast<int>(Groups().size()); }

int CMdiClient::GroupOf(const QWidget* w) const {
  const auto groups = Groups();
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (groups[g]->indexOf(const_cast<QWidget*>(w)) >= 0) return static_cast<int>(g);
  return -1;
}

std::vector<QWidget*> CMdiClient::WindowsOfGroup(int group) const {
  std::vector<QWidget*> out;
  const auto groups = Groups();
  if (group < 0 || group >= static_cast<int>(groups.size())) return out;
  QTabWidget* tw = groups[static_cast<std::size_t>(group)];
  for (int i = 0; i < tw->count(); ++i) out.push_back(tw->widget(i));
  return out;
}

// A group that RemoveEmptyGroups has already taken off the splitter does not count; the first
// group is used instead.
QTabWidget* CMdiClient::ActiveGroup() const {
  if (m_activeGroup && m_activeGroup->parentWidget() == m_splitter) return m_activeGroup;
  return qobject_cast<QTabWidget*>(m_splitter->widget(0));
}

// Null or an unchanged group is ignored, so EmitActive runs only on a real change.
void CMdiClient::SetActiveGroup(QTabWidget* group) {
  if (!group || group == m_activeGroup) return;
  m_activeGroup = group;
  EmitActive();
}

// Bit set of the tab-group commands that apply now: always empty outside mode 2 and when the
// active group has no tab.
unsigned CMdiClient::AllowedGroupItems() const {
  if (m_mode != 2) return 0;
  QTabWidget* tw = ActiveGroup();
  if (!tw || tw->count() == 0) return 0;
  unsigned allowed = 0;
  // Splitting needs at least two tabs, so the source group keeps one. Once groups are laid out one
  // way, only splits the same way are offered.
  if (tw->count() > 1) {
    if (m_alignment != TGroupAlignment::Horizontal) allowed |= MDI_CREATE_VERT_GROUP;
    if (m_alignment != TGroupAlignment::Vertical) allowed |= MDI_CREATE_HORZ_GROUP;
  }
  const auto groups = Groups();
  const auto it = std::find(groups.begin(), groups.end(), tw);
  // For example, with three groups and the middle one active, both moves are allowed; with the
  // first one active, only the next move is.
  if (groups.size() > 1 && it != groups.begin()) allowed |= MDI_CAN_MOVE_PREV;
  if (groups.size() > 1 && it != groups.end() && it + 1 != groups.end()) allowed |= MDI_CAN_MOVE_NEXT;
  return allowed;
}

// Moves the active window into a new group right after the active one.
bool CMdiClient::SplitActive(TGroupAlignment alignment) {
  QTabWidget* from = ActiveGroup();
  QWidget* w = ActiveWindow();
  if (!from || !w) return false;
  m_alignment = alignment;
  // Vertical groups stand side by side; horizontal ones one above the other.
  m_splitter->setOrientation(alignment == TGroupAlignment::Vertical ? Qt::Horizontal : Qt::Vertical);
  // The new group is inserted right after the source group.
  const int at = m_splitter->indexOf(from) + 1;
  QTabWidget* to = NewGroup(at);
  MoveWindow(w, to);
  // Share the room evenly.
  QList<int> sizes;
  const int n = m_splitter->count();
  const int total = m_splitter->orientation() == Qt::Horizontal ? m_splitter->width() : m_splitter->height();
  // Sizes are shared evenly: 900 pixels for three groups gives 300 each. max(1, …) keeps each size
  // positive when the splitter has no size yet.
  for (int i = 0; i < n; ++i) sizes << std::max(1, total / n);
  m_splitter->setSizes(sizes);
  return true;
}

bool CMdiClient::NewVerticalGroup() {
  if (!(AllowedGroupItems() & MDI_CREATE_VERT_GROUP)) return false;
  return SplitActive(TGroupAlignment::Vertical);
}

bool CMdiClient::NewHorizontalGroup() {
  if (!(AllowedGroupItems() & MDI_CREATE_HORZ_GROUP)) return false;
  return SplitActive(TGroupAlignment::Horizontal);
}

// AllowedGroupItems has already ensured that a next group exists, so it + 1 is valid.
bool CMdiClient::MoveToNextGroup() {
  if (!(AllowedGroupItems() & MDI_CAN_MOVE_NEXT)) return false;
  const auto groups = Groups();
  const auto it = std::find(groups.begin(), groups.end(), ActiveGroup());
  MoveWindow(ActiveWindow(), *(it + 1));
  return true;
}

bool CMdiClient::MoveToPrevGroup() {
  if (!(AllowedGroupItems() & MDI_CAN_MOVE_PREV)) return false;
  const auto groups = Groups();
  const auto it = std::find(groups.begin(), groups.end(), ActiveGroup());
  MoveWindow(ActiveWindow(), *(it - 1));
  return true;
}

// Moves one window's tab to another group and makes that group active; any group left empty is
// then removed.
void CMdiClient::MoveWindow(QWidget* w, QTabWidget* to) {
  if (!w || !to) return;
  QTabWidget* from = nullptr;
  for (QTabWidget* tw : Groups())
    if (tw->indexOf(w) >= 0) from = tw;
  // Moving a window into the group that already holds it does nothing.
  if (from == to) return;
  // removeTab only takes the page out of the group; the window itself lives on.
  if (from) from->removeTab(from->indexOf(w));
  const int i = to->addTab(w, TabText(w));
  UpdateTab(w);
  to->setCurrentIndex(i);
  SetActiveGroup(to);
  RemoveEmptyGroups();
  UpdateCloseButtons(to);
  // The focus lands inside the target group, which also keeps the focusChanged handler pointing at
  // it.
  w->setFocus();
  EmitActive();
}

// Removes empty groups but always keeps at least one: with two empty groups, the first goes and
// the second stays.
void CMdiClient::RemoveEmptyGroups() {
  const auto groups = Groups();
  if (groups.size() <= 1) return;
  for (QTabWidget* tw : groups) {
    // Groups() is asked again on each pass, because a detached group no longer counts.
    if (tw->count() == 0 && Groups().size() > 1) {
      if (tw == m_activeGroup) m_activeGroup = nullptr;
      // Hiding and detaching take the group out of the splitter at once, while the deletion itself
      // waits for the event loop.
      tw->hide();
      tw->setParent(nullptr);
      tw->deleteLater();
    }
  }
  // With a single group left, either split direction is offered again.
  if (Groups().size() == 1) m_alignment = TGroupAlignment::None;
  if (!m_activeGroup) SetActiveGroup(Groups().front());
}

// Cascade and the tiling and icon methods act only in mode 0; in tab modes they do nothing.
void CMdiClient::Cascade() {
  if (m_mode == 0) m_area->cascadeSubWindows();
}

// Restores every subwindow and places them side by side in equal columns.
void CMdiClient::TileVertically() {
  if (m_mode != 0) return;
  const auto subs = m_area->subWindowList();
  if (subs.isEmpty()) return;
  // Integer division: 1000 pixels over three subwindows gives 333 each, with one pixel left over
  // on the right.
  const int w = m_area->viewport()->width() / static_cast<int>(subs.size());
  const int h = m_area->viewport()->height();
  int x = 0;
  for (QMdiSubWindow* s : subs) {
    s->showNormal();
    s->setGeometry(x, 0, w, h);
    x += w;
  }
}

void CMdiClient::TileHorizontally() {
  if (m_mode != 0) return;
  const auto subs = m_area->subWindowList();
  if (subs.isEmpty()) return;
  const int w = m_area->viewport()->width();
  const int h = m_area->viewport()->height() / static_cast<int>(subs.size());
  int y = 0;
  for (QMdiSubWindow* s : subs) {
    s->showNormal();
    s->setGeometry(0, y, w, h);
    y += h;
  }
}

// Minimised subwindows are placed left to right along the bottom edge, without wrapping to a new
// row.
void CMdiClient::ArrangeIcons() {
  if (m_mode != 0) return;
  // Minimised windows line up along the bottom edge.
  int x = 0;
  for (QMdiSubWindow* s : m_area->subWindowList()) {
    if (!s->isMinimized()) continue;
    s->move(x, m_area->viewport()->height() - s->height());
    x += s->width();
  }
}

// Every case returns false except a context menu on a tab, so the bar keeps its own clicking and
// tab moving.
bool CMdiClient::TabBarEvent(QTabBar* bar, QEvent* event) {
  auto* group = qobject_cast<QTabWidget*>(bar->parentWidget());
  if (!group) return false;
  switch (event->type()) {
    case QEvent::ContextMenu: {
      auto* e = static_cast<QContextMenuEvent*>(event);
      const int i = bar->tabAt(e->pos());
      // A right-click outside any tab is left to the bar.
      if (i < 0) return false;
      emit TabContextMenuRequested(group->widget(i), e->globalPos());
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A left press on a tab records that tab's window as a drag candidate; any other press
      // clears it.
      const int i = e->button() == Qt::LeftButton ? bar->tabAt(e->position().toPoint()) : -1;
      m_dragWindow = i >= 0 ? group->widget(i) : nullptr;
      m_dragStart = e->position().toPoint();
      m_bDraggedOut = false;
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Once the pointer leaves the bar, m_bDraggedOut stays set even if it comes back.
      if (!m_dragWindow || !(e->buttons() & Qt::LeftButton)) return false;
      // Out of the row: beyond the bar by more than the drag distance.
      const int margin = QApplication::startDragDistance();
      if (!bar->rect().adjusted(-margin, -margin, margin, margin).contains(e->position().toPoint()))
        m_bDraggedOut = true;
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      QPointer<QWidget> window = m_dragWindow;
      // The drag state is read and then reset before anything else, so each press starts fresh.
      const bool out = m_bDraggedOut;
      m_dragWindow = nullptr;
      m_bDraggedOut = false;
      const int margin = QApplication::startDragDistance();
      const bool outside =
          !bar->rect().adjusted(-margin, -margin, margin, margin).contains(e->position().toPoint());
      // A drop-out counts only if the pointer left the bar, is still outside it on release, the
      // window still exists, and the client is in mode 2.
      if (window && out && outside && m_mode == 2) {
        const QPoint at = e->globalPosition().toPoint();
        // After the bar has ended its own handling of the release.
        QMetaObject::invokeMethod(
            this,
            [this, window, at] {
              if (window) emit TabDroppedOut(window, at);
            },
            Qt::QueuedConnection);
      }
      return false;
    }
    default: return false;
  }
}

// Tab bars are handled first; every other watched object is a tracked window.
bool CMdiClient::eventFilter(QObject* watched, QEvent* event) {
  if (auto* bar = qobject_cast<QTabBar*>(watched))
    return TabBarEvent(bar, event) || QWidget::eventFilter(watched, event);
  // A changed title or icon refreshes the window's tab wherever it is.
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange) {
    if (auto* w = qobject_cast<QWidget*>(watched)) UpdateTab(w);
  }
  return QWidget::eventFilter(watched, event);
}

// The signal fires only when the active window really changes, and may carry nullptr when no
// window is left.
void CMdiClient::EmitActive() {
  QWidget* now = ActiveWindow();
  if (now == m_lastActive) return;
  m_lastActive = now;
  emit ActiveWindowChanged(now);
}

}  // namespace shell
