/*
 * Builds the parts the channel pages share and the helpers their ShowChannel implementations use.
 * The header holds the document's name, four channel radios and the channel's description. The
 * properties box holds two check boxes, a format list and a read-only target path. Each channel's
 * format codes are kept in m_Codes, so the list's index maps back to a code. The radios call
 * StoreChannel on the channel left and ShowChannel on the one chosen, both implemented by the
 * derived page. FillList and ShowTargetPath refresh the list and the path.
 */
#include "options/opts_channel_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "options/channel_radios.h"
#include "options/media_document_text.h"

namespace OptsPage {

// The name lets a control be found by its dialog id; id 1045, for example, gives "IDC_1045".
QWidget* NameControl(QWidget* widget, int id) {
  widget->setObjectName(QStringLiteral("IDC_%1").arg(id));
  return widget;
}

// The list's index is looked up in the shown channel's codes. An index of -1 (nothing selected, or
// an empty list), or one past the end of the codes, gives 0.
std::int32_t CChannelFormatPage::SelectedFormat() const {
  const int i = m_pFormat->currentIndex();
  const auto& codes = m_Codes[static_cast<std::size_t>(m_nChannel)];
  return i >= 0 && static_cast<std::size_t>(i) < codes.size() ? codes[static_cast<std::size_t>(i)] : 0;
}

void CChannelFormatPage::AddChannelHeader(QVBoxLayout* layout) {
  m_pDocument = Named(new QLabel("AppObject", this), 1045);
  layout->addWidget(m_pDocument);
  m_pChannels = new CChannelRadios(this);
  // Leaving a channel keeps its controls in the block, except on a read-only page, which stores
  // nothing.
  m_pChannels->onStore = [this](int channel) {
    if (!ReadOnly()) StoreChannel(channel);
  };
  // m_nChannel is updated first, so the page's methods called from ShowChannel see the channel
  // being shown. A read-only page disables its controls only after they have been shown.
  m_pChannels->onLoad = [this](int channel) {
    m_nChannel = channel;
    ShowChannel(channel);
    if (ReadOnly()) DisableEditing();
  };
  layout->addWidget(m_pChannels);
  m_pChannelText = Named(new QPlainTextEdit(this), 1046);
  m_pChannelText->setReadOnly(true);
  m_pChannelText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Three text lines, plus the frame on both sides, plus 10 pixels of room.
  m_pChannelText->setFixedHeight(m_pChannelText->fontMetrics().lineSpacing() * 3 +
                                 2 * m_pChannelText->frameWidth() + 10);
  layout->addWidget(m_pChannelText);
}

QGridLayout* CChannelFormatPage::AddPropertiesBox(QVBoxLayout* layout, int boxId, const TCheck& first,
                                                  const TCheck& second,
                                                  const std::vector<std::int32_t>& candidates,
                                                  bool (*nameOf)(std::int32_t, std::string&),
                                                  const TRowIds& ids, const char* targetButton,
                                                  QPushButton** target) {
  auto* box = Named(new QGroupBox("\"Save stream\" properties", this), boxId);
  auto* grid = new QGridLayout(box);
  *first.control = Named(new QCheckBox(first.text, box), first.id);
  grid->addWidget(*first.control, 0, 0, 1, 3);
  *second.control = Named(new QCheckBox(second.text, box), second.id);
  grid->addWidget(*second.control, 1, 0, 1, 3);
  grid->addWidget(Named(new QLabel("Save stream file format", box), ids.formatLabel), 2, 0);
  m_pFormat = Named(new QComboBox(box), ids.format);
  // Every candidate name is measured here, so the list is as wide as the widest of them; a code
  // nameOf cannot name is skipped. With a widest name of 200 pixels the list is at least 248 wide,
  // 48 pixels being the margin.
  int widest = 0;
  std::string name;
  for (std::int32_t code : candidates)
    if (nameOf(code, name))
      widest = std::max(widest, m_pFormat->fontMetrics().horizontalAdvance(QString::fromStdString(name)));
  m_pFormat->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pFormat->setMinimumContentsLength(1);
  m_pFormat->setMinimumWidth(widest + 48);
  grid->addWidget(m_pFormat, 2, 1);
  m_pFormatOptions = Named(new QPushButton("Options...", box), ids.formatOptions);
  grid->addWidget(m_pFormatOptions, 2, 2);
  grid->addWidget(Named(new QLabel("Save stream target path", box), ids.targetLabel), 3, 0);
  m_pTarget = Named(new QLineEdit(box), ids.target);
  m_pTarget->setReadOnly(true);
  grid->addWidget(m_pTarget, 3, 1);
  *target = Named(new QPushButton(targetButton, box), ids.targetButton);
  grid->addWidget(*target, 3, 2);
  // Only the middle column, which holds the list and the path, takes extra width.
  grid->setColumnStretch(1, 1);
  layout->addWidget(box);
  return grid;
}

void CChannelFormatPage::ResetChannels() {
  m_pChannels->Reset();
  ShowChannel(0);
  if (ReadOnly()) DisableEditing();
}

void CChannelFormatPage::ShowTargetPath() {
  const QString path = QString::fromStdString(m_sTargetPath);
  m_pTarget->setText(path);
  // The cursor at 0 keeps the path's start in view when the box is narrower than the path.
  m_pTarget->setCursorPosition(0);
  QStyleOptionFrame option;
  option.initFrom(m_pTarget);
  option.rect = m_pTarget->rect();
  option.lineWidth = m_pTarget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_pTarget);
  const QMargins m = m_pTarget->textMargins();
  // The edit keeps 2 pixels on each side of its text, and one for the cursor.
  const QSize inner(m_pTarget->fontMetrics().horizontalAdvance(path) + 2 * 2 + 1 + m.left() + m.right(),
                    m_pTarget->sizeHint().height());
  const int wanted =
      m_pTarget->style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, m_pTarget).width();
  // Nothing is done when the path already fits or the box has already reached kWidestTarget.
  // Otherwise a path needing 900 pixels gets a 720-pixel box, and one needing 500 gets 500.
  if (wanted <= m_pTarget->minimumWidth() || m_pTarget->minimumWidth() >= kWidestTarget) return;
  m_pTarget->setMinimumWidth(std::min(wanted, kWidestTarget));
  // The layouts up to the window learn of it now, so that the window grows
  // before it is drawn again.
  for (QWidget* w = m_pTarget->parentWidget(); w; w = w->parentWidget()) {
    if (w->layout()) w->layout()->invalidate();
    if (w->isWindow()) {
      if (w->layout()) w->layout()->activate();
      break;
    }
    w->updateGeometry();
  }
}

const ZarnTypes::TMediaSource& CChannelFormatPage::SourceOrClosed(const ZarnTypes::TMediaSource* source) {
  // A default-constructed source stands for a closed channel. It lives for the program's run, so
  // the returned reference stays valid.
  static const ZarnTypes::TMediaSource kClosed;
  return source ? *source : kClosed;
}

const ZarnTypes::TMediaSource& CChannelFormatPage::ShowSource(const std::string* identifier,
                                                              const ZarnTypes::TMediaSource* source) {
  const ZarnTypes::TMediaSource& shown = SourceOrClosed(source);
  const OptsMediaDocument::TChannelDescription d =
      OptsMediaDocument::DescribeChannel(identifier ? *identifier : std::string(), shown);
  m_pDocument->setText(QString::fromStdString(d.headerText));
  m_pChannelText->setPlainText(QString::fromStdString(d.channelText));
  return shown;
}

bool CChannelFormatPage::FillList(int channel, std::int32_t wanted, std::vector<std::int32_t> codes,
                                  bool (*nameOf)(std::int32_t, std::string&)) {
  // With 0, the format selected before the refill is kept; it is read before the codes and the
  // list are replaced.
  if (wanted == 0) wanted = SelectedFormat();
  auto& listed = m_Codes[static_cast<std::size_t>(channel & 3)];
  listed = std::move(codes);
  m_pFormat->clear();
  std::string name;
  for (std::int32_t code : listed) {
    nameOf(code, name);
    m_pFormat->addItem(QString::fromStdString(name));
  }
  // The first entry with the wanted code is selected, so a duplicated code selects its earliest
  // place.
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (listed[i] == wanted) {
      m_pFormat->setCurrentIndex(static_cast<int>(i));
      return true;
    }
  m_pFormat->setCurrentIndex(0);  // "Null stream"
  return false;
}

}  // namespace OptsPage
