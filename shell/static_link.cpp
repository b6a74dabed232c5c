/*
 * Turns a QLabel into a clickable link. A left click calls Open, which tries the stored link, then
 * the label's text, then the string looked up by the control's id. Each candidate goes through
 * ToUrl to the control's opener, or to the desktop's when no opener is set. Success paints the
 * text in the visited colour and total failure beeps. Painting replaces only the text colour, and
 * only while the label shows plain text with no picture or frame.
 */
#include "shell/static_link.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <utility>

#include "platform/qt/beep.h"
#include "platform/qt/desktop_open.h"

namespace StatLink {

CStaticLink::CStaticLink(const QString& text, int id, QWidget* parent) : QLabel(text, parent), m_nId(id) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  // As large as its text: the whole of it is the link, nothing beside it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The underline is part of the font, so the size follows it.
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
}

CStaticLink::~CStaticLink() = default;

void CStaticLink::SetColour(const QColor& colour) {
  m_colour = colour;
  update();
}

bool CStaticLink::OpenWithDesktop(const QUrl& url) { return platform::qt::OpenOnDesktop(url); }

QUrl CStaticLink::ToUrl(const QString& link) {
  const QString t = link.trimmed();
  // A leading slash is a local path. A valid strict URL keeps its scheme unless that scheme is a
  // single letter. Everything else is left to QUrl::fromUserInput.
  if (t.startsWith(u'/')) return QUrl::fromLocalFile(t);
  const QUrl url(t, QUrl::StrictMode);
  if (url.isValid() && url.scheme().size() > 1) return url;
  return QUrl::fromUserInput(t);
}

bool CStaticLink::TryOpen(const QString& link) {
  // A blank link fails without asking the opener, so Open moves straight on to the next candidate.
  if (link.trimmed().isEmpty()) return false;
  const QUrl url = ToUrl(link);
  if (m_opener) return m_opener(url);
  return OpenWithDesktop(url);
}

bool CStaticLink::Open() {
  bool opened = TryOpen(m_link);
  // Each fallback is stored in m_link before it is tried, so after a click Link() holds the last
  // candidate tried.
  if (!opened) {
    m_link = text();
    opened = TryOpen(m_link);
  }
  if (!opened) {
    const TStringLookup& lookup = m_stringLookup;
    const QString s = lookup ? lookup(m_nId) : QString();
    if (!s.isEmpty()) {
      m_link = s;
      opened = TryOpen(m_link);
    }
  }
  if (!opened) {
    platform::qt::Beep();
    return false;
  }
  SetColour(VisitedColor());
  return true;
}

bool CStaticLink::IsTextStatic() const {
  return pixmap().isNull() && picture().isNull() && !movie() && frameShape() == QFrame::NoFrame;
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(event);
    return;
  }
  event->accept();
  Open();
}

void CStaticLink::paintEvent(QPaintEvent* event) {
  if (!IsTextStatic()) {
    QLabel::paintEvent(event);
    return;
  }
  // The link's own colour whatever the look's palette says.
  QPainter p(this);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, m_colour);
  p.setFont(font());
  const int flags =
      QStyle::visualAlignment(layoutDirection(), alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
  style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), flags, pal,
                        true, text(), QPalette::WindowText);
}

}  // namespace StatLink
