/*
 * Shows a media document's description and one channel's details in two read-only text edits, with
 * radio buttons choosing among four channels. OnInitDialog reads a TMediaDocumentExchange under
 * OPTTOPIC_MEDIA_DOCUMENT, sizes both edits for the longest text any channel yields, and shows
 * channel 0. Both texts come from the free function ShowChannelInfo, fed from the block and from
 * m_moreInfo. OnMoreInfo fills m_moreInfo by sending a request through the same block. After the
 * page is shown, GrowToShowAll runs on a zero-delay timer and enlarges any edit that still
 * scrolls.
 */
#include "options/opts_media_document.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "options/channel_radios.h"
#include "options/media_document_text.h"
#include "options/opts_page.h"

namespace OptsMediaDocument {

using namespace ZarnTypes;

namespace {

QPlainTextEdit* MakeTextEdit(QWidget* parent, int id) {
  auto* edit = new QPlainTextEdit(parent);
  // The object name is "IDC_" followed by the id, for example "IDC_1045". NoWrap makes long lines
  // widen the text instead of breaking it.
  edit->setObjectName(QStringLiteral("IDC_%1").arg(id));
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return edit;
}

// The text a record shows for a channel the block leaves without one.
const TMediaSource& ClosedSource() {
  // It is default-constructed once, and because it is static the returned reference stays valid.
  static const TMediaSource source;
  return source;
}

}  // namespace

COptsMediaDocument::COptsMediaDocument(QWidget* parent)
    : COptsPage(QStringLiteral("Media document"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_pDocument = MakeTextEdit(this, 1045);
  layout->addWidget(m_pDocument);
  auto* row = new QHBoxLayout;
  m_pSelector = new OptsPage::CChannelRadios(this);
  m_pOptions = new QPushButton(QStringLiteral("Options..."), this);
  m_pOptions->setObjectName("IDC_2529");
  // This button is never enabled, and ShowChannelInfo keeps it disabled.
  m_pOptions->setEnabled(false);
  m_pMoreInfo = new QPushButton(QStringLiteral("More info..."), this);
  m_pMoreInfo->setObjectName("IDC_2531");
  m_pMoreInfo->setEnabled(false);
  row->addWidget(m_pSelector, 1);
  row->addWidget(m_pOptions);
  row->addWidget(m_pMoreInfo);
  layout->addLayout(row);
  m_pChannel = MakeTextEdit(this, 1046);
  layout->addWidget(m_pChannel, 1);
  // A page without per-channel values only redraws.
  m_pSelector->onLoad = [this](int channel) { ShowChannelInfo(channel); };
  connect(m_pMoreInfo, &QPushButton::clicked, this, &COptsMediaDocument::OnMoreInfo);
}

COptsMediaDocument::~COptsMediaDocument() = default;

int COptsMediaDocument::CurrentChannel() const { return m_pSelector->Current(); }

const std::string& COptsMediaDocument::MoreInfoText(int channel) const {
  static const std::string none;
  // A channel outside 0..3 gets a shared empty string.
  return channel >= 0 && channel < 4 ? m_moreInfo[static_cast<std::size_t>(channel)] : none;
}

bool COptsMediaDocument::OnInitDialog() {
  m_Block = TMediaDocumentExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, m_Block, kReadFailed))
    return false;
  m_pSelector->Reset();
  FitChannelText();
  ShowChannelInfo(0);
  if (ReadOnly()) setEnabled(false);
  return true;
}

void COptsMediaDocument::ShowChannelInfo(int channel) {
  // Calls that come before a successful read, for example from the radios, do nothing.
  if (channel < 0 || channel >= 4 || ReadFailed() || !Initialized()) return;
  const auto ch = static_cast<std::size_t>(channel);
  // A channel whose source pointer is null is described as ClosedSource.
  const TMediaSource& source = m_Block.sources[ch] ? *m_Block.sources[ch] : ClosedSource();
  const TChannelInfo info = OptsMediaDocument::ShowChannelInfo(
      m_Block.identifier ? *m_Block.identifier : std::string(),
      m_Block.title ? *m_Block.title : std::string(), source, m_Block.formats[ch], m_moreInfo[ch]);
  m_pDocument->setPlainText(QString::fromStdString(info.documentText));
  m_pChannel->setPlainText(QString::fromStdString(info.channelText));
  m_pOptions->setEnabled(false);
  m_pMoreInfo->setEnabled(info.moreInfoEnabled);
  // The timer defers the growth until the new text has been laid out and the scroll bar ranges are
  // up to date. A hidden page is grown by showEvent instead.
  if (isVisible()) QTimer::singleShot(0, this, &COptsMediaDocument::GrowToShowAll);
}

void COptsMediaDocument::showEvent(QShowEvent* event) {
  // The style and font are final now: fit the texts to them.
  if (Initialized() && !ReadFailed()) FitChannelText();
  COptsPage::showEvent(event);
  QTimer::singleShot(0, this, &COptsMediaDocument::GrowToShowAll);
}

void COptsMediaDocument::GrowToShowAll() {
  // What the edits still scroll, as laid out in the sheet's style: grow by
  // it (never shrink), so that every line shows whole.
  for (QPlainTextEdit* edit : {m_pDocument, m_pChannel}) {
    if (!edit->isVisible()) continue;
    QScrollBar* across = edit->horizontalScrollBar();
    QScrollBar* down = edit->verticalScrollBar();
    // The horizontal maximum is in pixels, but a QPlainTextEdit scrolls vertically by lines. A
    // vertical maximum of 3 with a line spacing of 16 therefore asks for 48 pixels, plus the
    // horizontal bar's height when that bar shows.
    const int wider = across->maximum() > 0 ? across->maximum() + (down->isVisible() ? down->width() : 0) : 0;
    const int taller = down->maximum() > 0 ? down->maximum() * edit->fontMetrics().lineSpacing() +
                                                 (across->isVisible() ? across->height() : 0)
                                           : 0;
    if (wider > 0) edit->setMinimumWidth(edit->width() + wider);
    if (taller > 0) {
      edit->setMinimumHeight(edit->height() + taller);
      // FitChannelText capped the document edit's height, so the cap is raised to the new minimum
      // to keep the minimum from exceeding the maximum.
      if (edit->maximumHeight() < edit->minimumHeight()) edit->setMaximumHeight(edit->minimumHeight());
    }
  }
}

void COptsMediaDocument::FitChannelText() {
  // Wide and tall enough for the longest text of any channel, so that every
  // line shows unwrapped and no scroll bar appears.
  QSize channel(0, 0);
  QSize document(0, 0);
  // Every channel is measured, so switching channels never resizes the edits.
  for (std::size_t ch = 0; ch < 4; ++ch) {
    const TMediaSource& source = m_Block.sources[ch] ? *m_Block.sources[ch] : ClosedSource();
    const TChannelInfo info = OptsMediaDocument::ShowChannelInfo(
        m_Block.identifier ? *m_Block.identifier : std::string(),
        m_Block.title ? *m_Block.title : std::string(), source, m_Block.formats[ch], m_moreInfo[ch]);
    channel =
        channel.expandedTo(OptsPage::TextEditSize(m_pChannel, QString::fromStdString(info.channelText)));
    document =
        document.expandedTo(OptsPage::TextEditSize(m_pDocument, QString::fromStdString(info.documentText)));
  }
  m_pChannel->setMinimumSize(channel);
  m_pDocument->setMinimumSize(document);
  // The document edit is held to its text's height, leaving the extra room to the channel edit,
  // which was added with stretch 1.
  m_pDocument->setMaximumHeight(document.height());
  // The channel edit is as wide as the wider of the two texts, so both edits line up.
  m_pChannel->setMinimumWidth(std::max(channel.width(), document.width()));
}

void COptsMediaDocument::OnMoreInfo() {
  const int channel = CurrentChannel();
  if (channel < 0 || channel >= 4 || ReadFailed() || !Initialized()) return;
  const auto ch = static_cast<std::size_t>(channel);
  const TMediaSource& source = m_Block.sources[ch] ? *m_Block.sources[ch] : ClosedSource();
  std::string text;
  TMediaInfoRequest request;
  request.channel = channel;
  request.streamType = source.eStreamType;
  request.deviceCategory = source.nDeviceCategory;
  request.deviceKind = source.nDeviceKind;
  request.text = &text;
  // The request points at locals of this call. It is cleared right after the send so the block
  // never keeps a pointer to them.
  m_Block.requestKind = MEDIA_INFO_REQUEST_MORE;
  m_Block.reserved[0] = 0;
  m_Block.reserved[1] = 0;
  m_Block.request = &request;
  const bool answered = SendOptsBlock(Owner(), platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT,
                                      m_Block, OPTS_XCHG_APPLY);
  m_Block.request = nullptr;
  m_Block.requestKind = 0;
  // If the owner does not answer, a message is shown and the old text stays.
  if (!answered) {
    ShowPageMessage(kMoreInfoFailed);
    return;
  }
  m_moreInfo[ch] = std::move(text);
  // The new text may be longer than any before, so the sizes are refitted before it is shown.
  FitChannelText();
  ShowChannelInfo(channel);
}

}  // namespace OptsMediaDocument
