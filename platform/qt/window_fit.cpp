#include "platform/qt/window_fit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace platform::qt {

namespace {

// One axis of FitRect: [lo, hi) into [areaLo, areaHi).
void FitAxis(int& lo, int& hi, int areaLo, int areaHi) {
  if (lo < areaLo) {
    const int d = areaLo - lo;
    lo = areaLo;
    hi = std::min(hi + d, areaHi);
  }
  if (hi > areaHi) {
    const int d = areaHi - hi;
    hi = areaHi;
    lo = std::max(lo + d, areaLo);
  }
}

// Windows the fitting looks after: ordinary windows, dialogs and tool
// windows; menus, tooltips and the like place themselves.
bool IsFittedKind(const QWidget* w) {
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool: return true;
    default: return false;
  }
}

class TWindowFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Resize) || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || !IsFittedKind(w)) return false;
    if (type == QEvent::Show) {
      // A window coming back from the task bar keeps the place it had.
      if (event->spontaneous()) return false;
      FitToScreen(w);
      FitLater(w);
    } else if (w->isVisible()) {
      const auto* resize = static_cast<const QResizeEvent*>(event);
      if (resize->size().width() > resize->oldSize().width() ||
          resize->size().height() > resize->oldSize().height())
        FitLater(w);
    }
    return false;
  }

 private:
  // After the window's own handling of the event (a dialog sizing itself in
  // its show handler, a sheet growing to a page).
  static void FitLater(QWidget* w) {
    QTimer::singleShot(0, w, [w] {
      if (w->isVisible()) FitToScreen(w);
    });
  }
};

}  // namespace

QRect FitRect(const QRect& r, const QRect& area) {
  int left = r.x(), right = r.x() + r.width();
  int top = r.y(), bottom = r.y() + r.height();
  FitAxis(left, right, area.x(), area.x() + area.width());
  FitAxis(top, bottom, area.y(), area.y() + area.height());
  return QRect(left, top, right - left, bottom - top);
}

QRect AvailableArea(const QWidget* window) {
  QScreen* screen = nullptr;
  if (window) {
    screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen) screen = window->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

bool FitsScreen(const QWidget* window) {
  const QRect area = AvailableArea(window);
  return !area.isEmpty() && area.contains(window->frameGeometry());
}

bool FitToScreen(QWidget* window) {
  if (!window || !window->isWindow()) return false;
  if (window->isMaximized() || window->isFullScreen()) return false;
  const QRect area = AvailableArea(window);
  if (area.isEmpty()) return false;
  const QRect before = window->frameGeometry();
  const QRect wanted = FitRect(before, area);
  if (wanted == before) return false;
  // The frame around the window's own area, as far as it is known yet.
  const QRect inner = window->geometry();
  const QMargins frame(inner.left() - before.left(), inner.top() - before.top(),
                       before.right() - inner.right(), before.bottom() - inner.bottom());
  const QSize size = wanted.size().shrunkBy(frame);
  if (size != inner.size()) window->resize(size);
  // The size it took: no less than its minimum, which may be more than the
  // area has room for; then it starts at the area's top left.
  const QRect placed = FitRect(QRect(wanted.topLeft(), window->frameGeometry().size()), area);
  if (placed.topLeft() != window->frameGeometry().topLeft()) window->move(placed.topLeft());
  return window->frameGeometry() != before;
}

void InstallWindowFitting() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // The fitter goes with the application object it watches.
  static QPointer<TWindowFitter> fitter;
  if (fitter) return;
  fitter = new TWindowFitter(app);
  app->installEventFilter(fitter);
}

}  // namespace platform::qt
