// The pane's input for a DVD playing in its channel: Enter and the arrow keys
// move through and activate the menu's buttons, the mouse highlights the
// button under it and a left click activates it. A point of the pane goes
// back through the scroll position, the zoom and the picture's orientation
// to the pixel of the DVD's frame, in which the DVD's buttons are placed.

#include <QKeyEvent>
#include <QMouseEvent>

#include "document/doc_dvd.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "media/orientation.h"

namespace ZarnView {

namespace {

// The DVD's keys: Enter 13, Left 37, Up 38, Right 39, Down 40.
int DvdKeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
  }
}

}  // namespace

bool CZarnView::FramePointAt(const QPoint& viewportPoint, double* pX, double* pY) const {
  const int channel = Channel();
  const VideoPort::TPicture picture = m_pDocument->m_VideoPortHub.Port(channel).FrontBitmap();
  Zoom::TRect placed;
  if (!picture || !PictureRect(placed) || placed.Width() <= 0 || placed.Height() <= 0) return false;
  const QPoint p = viewportPoint + ScrollPosition();
  if (p.x() < placed.left || p.x() >= placed.right || p.y() < placed.top || p.y() >= placed.bottom)
    return false;
  // The picture as shown (turned as the port turned it), top row first.
  const int tw = picture->Width();
  const int th = picture->Height();
  const int dx = static_cast<int>(static_cast<long long>(p.x() - placed.left) * tw / placed.Width());
  const int dy = static_cast<int>(static_cast<long long>(p.y() - placed.top) * th / placed.Height());
  // Its memory row, then back through the orientation to the frame's
  // memory (bottom-up rows), then the frame's row from the top.
  const int tx = dx;
  const int ty = picture->TopDown() ? dy : th - 1 - dy;
  std::int32_t code = m_pDocument->m_VideoPortHub.Port(channel).Orientation();
  if (code < 0 || code > 7) code = 0;
  const bool swaps = Orientation::OrientationSwapsSize(code);
  const int width = swaps ? th : tw;  // the frame's own size
  const int height = swaps ? tw : th;
  const auto& m = Orientation::kOrientationMatrix[static_cast<std::size_t>(code)];
  const int x0 = (m[0] < 0 ? width - 1 : 0) + (m[1] < 0 ? height - 1 : 0);
  const int y0 = (m[2] < 0 ? width - 1 : 0) + (m[3] < 0 ? height - 1 : 0);
  // The matrices turn and mirror: the inverse is the transpose.
  const int ux = tx - x0;
  const int uy = ty - y0;
  const int sx = m[0] * ux + m[2] * uy;
  const int sy = m[1] * ux + m[3] * uy;
  if (sx < 0 || sx >= width || sy < 0 || sy >= height) return false;
  *pX = sx;
  *pY = height - 1 - sy;
  return true;
}

void CZarnView::keyPressEvent(QKeyEvent* event) {
  const int key = DvdKeyOf(event->key());
  if (key != 0 && !(event->modifiers() & Qt::ControlModifier) &&
      m_pDocument->Dvd().IsPlayingDvdChannel(Channel())) {
    m_pDocument->Dvd().DvdPaneKey(Channel(), key);
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void CZarnView::mouseMoveEvent(QMouseEvent* event) {
  double x = 0.0;
  double y = 0.0;
  if (m_pDocument->Dvd().IsPlayingDvdChannel(Channel()) && FramePointAt(event->position().toPoint(), &x, &y))
    m_pDocument->Dvd().DvdPaneMouse(Channel(), false, x, y);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CZarnView::mouseReleaseEvent(QMouseEvent* event) {
  double x = 0.0;
  double y = 0.0;
  if (event->button() == Qt::LeftButton && m_pDocument->Dvd().IsPlayingDvdChannel(Channel()) &&
      FramePointAt(event->position().toPoint(), &x, &y)) {
    m_pDocument->Dvd().DvdPaneMouse(Channel(), true, x, y);
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

}  // namespace ZarnView
