/*
 * Builds the JPEG page and its number edit. OnInitDialog reads a TJpegExchange from the owner,
 * replaces its quality limits with the page's own 1..100, and shows the quality on the slider and
 * the CDigitSpin and the format on two radio buttons. OnOK folds the edit's number and the checked
 * button back into the block and hands it to WriteBlock. CDigitSpin does not hold typed text to
 * its range; it clamps only when stepping, so the page clamps again at OnOK. The OptsImage helpers
 * wire the slider to the edit and share the current quality through m_quality.
 */
#include "options/opts_jpeg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "options/opts_image_common.h"

using namespace ZarnTypes;

namespace OptsJpeg {

// The lower bound wins when lo > hi: ClampValue(5, 10, 1) gives max(10, min(5, 1)) = 10.
std::int32_t ClampValue(std::int32_t value, std::int32_t lo, std::int32_t hi) {
  return std::max(lo, std::min(value, hi));
}

// Auto-exclusivity is turned off around setChecked because an auto-exclusive button will not
// uncheck itself. With it off, nullptr can clear the whole group. Each button's own setting is
// restored afterwards.
void CheckOnly(std::initializer_list<QAbstractButton*> group, QAbstractButton* which) {
  for (QAbstractButton* b : group) {
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(b == which);
    b->setAutoExclusive(exclusive);
  }
}

// --- the number edit with arrows -------------------------------------------

CDigitSpin::CDigitSpin(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_edit = new QLineEdit(this);
  // Typing accepts only the digits 0-9 and allows empty text, so no sign can be typed.
  m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
  row->addWidget(m_edit);
  auto* arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  m_up = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_down = new QToolButton(this);
  m_down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {m_up, m_down}) {
    // NoFocus keeps the keyboard focus in the edit when an arrow is clicked. Each arrow is half
    // the edit's hinted height, at least 8 pixels, so the two stack beside it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(std::max(8, m_edit->sizeHint().height() / 2));
    arrows->addWidget(b);
  }
  row->addLayout(arrows);
  // The stretch keeps the fixed-size edit and arrows at the left of the row.
  row->addStretch(1);
  connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
  // The arrow keys in the edit step as the arrows do.
  m_edit->installEventFilter(this);
}

bool CDigitSpin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // The key is consumed so the line edit does not also act on Up or Down.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

CDigitSpin::~CDigitSpin() = default;

void CDigitSpin::SetRange(std::int32_t lo, std::int32_t hi) {
  // Swapped bounds are accepted: SetRange(100, 1) stores 1..100.
  m_lo = std::min(lo, hi);
  m_hi = std::max(lo, hi);
  // Wide enough for the largest number and one more digit.
  const QFontMetrics fm = m_edit->fontMetrics();
  // For a maximum of 100: "100" has 3 characters, plus 1 gives 4. The width is that of "0000",
  // plus the text margins, plus 12 pixels.
  const int digits = static_cast<int>(QString::number(m_hi).size()) + 1;
  m_edit->setFixedWidth(fm.horizontalAdvance(QString(digits, QLatin1Char('0'))) +
                        m_edit->textMargins().left() + m_edit->textMargins().right() + 12);
}

void CDigitSpin::SetValue(std::int32_t value) { m_edit->setText(QString::number(value)); }

std::int32_t CDigitSpin::Value(std::int32_t fallback) const {
  const QString text = m_edit->text().trimmed();
  if (text.isEmpty()) return fallback;
  // The sum is kept in 64 bits so that the digit which passes the 32-bit maximum is caught:
  // "3000000000" returns 2147483647. Blank text or any non-digit returns the fallback.
  std::int64_t v = 0;
  for (const QChar c : text) {
    if (!c.isDigit()) return fallback;
    v = v * 10 + c.digitValue();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

void CDigitSpin::Step(int delta) {
  // Text that is blank or not a number steps from m_lo. Text out of range is clamped first: "250"
  // in 1..100 with Up gives 100, then 101, then 100 again.
  const std::int32_t from = ClampValue(Value(m_lo), m_lo, m_hi);
  // The 64-bit sum cannot overflow even when m_hi is the 32-bit maximum.
  const std::int64_t to = static_cast<std::int64_t>(from) + delta;
  const std::int32_t value =
      static_cast<std::int32_t>(std::max<std::int64_t>(m_lo, std::min<std::int64_t>(to, m_hi)));
  SetValue(value);
  emit Stepped(value);
}

// --- the page ----------------------------------------------------------------

COptsJpeg::COptsJpeg(QWidget* parent) : COptsPage(QStringLiteral("JPEG"), parent) {
  auto* outer = new QVBoxLayout(this);

  OptsImage::MakeQualityRow(this, outer, m_slider, m_spin);

  auto* space = new QGroupBox(QStringLiteral("Color space"), this);
  auto* spaceRow = new QHBoxLayout(space);
  m_color = new QRadioButton(QStringLiteral("Color"), space);
  m_gray = new QRadioButton(QStringLiteral("Grayscale"), space);
  spaceRow->addWidget(m_color);
  spaceRow->addWidget(m_gray);
  spaceRow->addStretch(1);
  outer->addWidget(space);
  outer->addStretch(1);

  // Only the user's moves of the slider (steps, pages, drags) carry a value
  // to the edit; positions set by the page itself carry nothing.
  OptsImage::ConnectQuality(this, m_slider, m_spin, &m_quality);
}

COptsJpeg::~COptsJpeg() = default;

bool COptsJpeg::OnInitDialog() {
  m_block = {};
  // The block is zeroed first so that a failed read leaves no old values. Returning false reports
  // that the page was not initialized.
  if (!ReadBlock(platform::qt::WM_APP_OPTS_JPEG, 0, m_block, kReadFailed)) return false;

  // The page's limits are its own, whatever the owner sent.
  m_block.qualityMin = kQualityMin;
  m_block.qualityMax = kQualityMax;
  // m_quality is the value the constructor's wiring updates through its pointer, so it must be set
  // before the quality is shown.
  m_quality = m_block.quality;

  m_spin->SetRange(kQualityMin, kQualityMax);
  OptsImage::ShowQuality(m_slider, m_spin, m_quality, kQualityMin, kQualityMax, kQualityTicks);

  // A format the page does not know checks neither button and goes back as
  // it came unless the user picks one.
  CheckOnly({m_color, m_gray}, m_block.format == kFormatColor  ? m_color
                               : m_block.format == kFormatGray ? m_gray
                                                               : nullptr);

  // Disabling the page disables every control on it.
  if (ReadOnly()) setEnabled(false);
  return true;
}

void COptsJpeg::OnOK() {
  if (InitResult()) {
    // This runs only after a successful init. An empty edit keeps the last quality; otherwise the
    // number is clamped, so "0" becomes 1 and "150" becomes 100.
    m_quality = ClampValue(m_spin->Value(m_quality), kQualityMin, kQualityMax);
    m_block.quality = m_quality;
    // With neither button checked, the format goes back as it was read.
    if (m_color->isChecked())
      m_block.format = kFormatColor;
    else if (m_gray->isChecked())
      m_block.format = kFormatGray;
  }
  // WriteBlock is reached on both paths; after a failed init the block is passed without the
  // edits.
  WriteBlock(platform::qt::WM_APP_OPTS_JPEG, 0, m_block, kWriteFailed);
}

}  // namespace OptsJpeg
