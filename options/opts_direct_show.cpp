/*
 * Shows, for one of four channels at a time, the parts of its media graph the owner reports as
 * available, and opens the one chosen. OnInitDialog reads the whole block once, and ShowChannel
 * then works only from that block's sources and availability bytes. OnOptions sends the same block
 * back with op OPTS_XCHG_APPLY, with the item, channel, parent window and a text buffer filled in.
 * kItems ties each item code to its caption and to its byte in the availability table; the two
 * follow different orders.
 */
#include "options/opts_direct_show.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "options/channel_radios.h"
#include "options/media_document_text.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"

namespace OptsDirectShow {

using namespace ZarnTypes;

namespace {

// code is the TGraphItem sent to the owner; byte is the index into a channel's row of
// TDirectShowExchange::available.
struct TItem {
  std::int32_t code;
  const char* text;
  int byte;
};

// The table is kept in code order 1..12, so ItemOf can index it by code - 1. The bytes follow
// their own order: code 4 (Cross bar 1) reads byte 3, and code 1 (audio capture) reads byte 5.
constexpr TItem kItems[] = {
    {GRAPH_ITEM_AUDIO_CAPTURE, "Audio device capture filter", GRAPH_HAS_AUDIO_CAPTURE},
    {GRAPH_ITEM_VIDEO_CAPTURE, "Video device capture filter", GRAPH_HAS_VIDEO_CAPTURE},
    {GRAPH_ITEM_CAPTURE_PIN, "Capture pin of video device filter", GRAPH_HAS_CAPTURE_PIN},
    {GRAPH_ITEM_CROSSBAR_1, "Cross bar 1", GRAPH_HAS_CROSSBAR_1},
    {GRAPH_ITEM_CROSSBAR_0, "Cross bar 0", GRAPH_HAS_CROSSBAR_0},
    {GRAPH_ITEM_TV_TUNER, "TV Tuner settings", GRAPH_HAS_TV_TUNER},
    {GRAPH_ITEM_VIDEO_RENDERER, "Video renderer filter", GRAPH_HAS_VIDEO_RENDERER},
    {GRAPH_ITEM_DVD_CONTROL, "DVD Control", GRAPH_HAS_DVD_CONTROL},
    {GRAPH_ITEM_DVD_AUDIO_ATTRIBUTES, "DVD audio attributes", GRAPH_HAS_DVD_AUDIO_ATTRIBUTES},
    {GRAPH_ITEM_DVD_VIDEO_ATTRIBUTES, "DVD video attributes", GRAPH_HAS_DVD_VIDEO_ATTRIBUTES},
    {GRAPH_ITEM_DVD_SUBPICTURE_ATTRIBUTES, "DVD sub-picture attributes", GRAPH_HAS_DVD_SUBPICTURE_ATTRIBUTES},
    {GRAPH_ITEM_DVD_TEXT, "DVD text info", GRAPH_HAS_DVD_TEXT},
};

// Codes outside 1..kGraphItemCount give nullptr instead of reading past the table.
const TItem* ItemOf(std::int32_t code) {
  return code >= 1 && code <= kGraphItemCount ? &kItems[code - 1] : nullptr;
}

const TMediaSource& SourceOrClosed(const TMediaSource* source) {
  static const TMediaSource kClosed;
  return source ? *source : kClosed;
}

}  // namespace

const char* GraphItemText(std::int32_t code) {
  const TItem* item = ItemOf(code);
  return item ? item->text : nullptr;
}

int GraphItemByte(std::int32_t code) {
  const TItem* item = ItemOf(code);
  return item ? item->byte : -1;
}

COptsDirectShow::COptsDirectShow(QWidget* parent) : COptsPage("Graph", parent) {
  auto* layout = new QVBoxLayout(this);
  m_pDocument = new QLabel("AppObject", this);
  m_pDocument->setObjectName("IDC_1045");
  layout->addWidget(m_pDocument);
  m_pChannels = new OptsPage::CChannelRadios(this);
  m_pChannels->onLoad = [this](int channel) { ShowChannel(channel); };
  layout->addWidget(m_pChannels);
  m_pChannelText = new QPlainTextEdit(this);
  m_pChannelText->setObjectName("IDC_1046");
  m_pChannelText->setReadOnly(true);
  m_pChannelText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tall enough for the longest description: a device's type, category,
  // title and path.
  m_pChannelText->setFixedHeight(OptsPage::TextEditSize(m_pChannelText, "\n\n\n").height());
  // The fixed height already holds every line, so no scroll bar is needed.
  m_pChannelText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(m_pChannelText);
  layout->addSpacing(6);
  layout->addWidget(new QLabel("Select the options group and open a dialog", this));
  auto* row = new QHBoxLayout;
  m_pItems = new QComboBox(this);
  m_pItems->setObjectName(QString("IDC_%1").arg(IDC_GRAPH_ITEMS));
  int widest = 0;
  for (const TItem& item : kItems)
    widest = std::max(widest, m_pItems->fontMetrics().horizontalAdvance(item.text));
  // The list is wide enough for the longest item of any channel, so switching channels does not
  // change its width.
  m_pItems->setMinimumWidth(widest + 48);
  row->addWidget(m_pItems, 1);
  m_pOptions = new QPushButton("Options...", this);
  m_pOptions->setObjectName(QString("IDC_%1").arg(IDC_GRAPH_OPTIONS));
  // The button does not become the default button when it takes focus.
  m_pOptions->setAutoDefault(false);
  row->addWidget(m_pOptions);
  layout->addLayout(row);
  layout->addStretch(1);
  connect(m_pOptions, &QPushButton::clicked, this, &COptsDirectShow::OnOptions);
}

COptsDirectShow::~COptsDirectShow() = default;

void COptsDirectShow::SetStartIndex(std::int32_t channel) {
  // A start index outside 0..3 falls back to channel 0; OnInitDialog then checks that channel's
  // radio.
  m_nChannel = channel >= 0 && channel < 4 ? channel : 0;
}

bool COptsDirectShow::OnInitDialog() {
  // A fresh block before each read, so the fields the owner does not fill stay empty.
  m_Block = TDirectShowExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, m_Block,
                 "Configuration data are not available"))
    return false;
  m_pChannels->Reset();
  // Reset leaves the radios on channel 0, so only another start channel needs its radio checked.
  if (m_nChannel != 0) m_pChannels->Radio(m_nChannel)->setChecked(true);
  ShowChannel(m_nChannel);
  // Unlike the channel-format pages, a read-only Graph page disables everything, the radios
  // included.
  if (ReadOnly()) setEnabled(false);
  return true;
}

void COptsDirectShow::ShowChannel(int channel) {
  m_nChannel = channel & 3;
  const OptsMediaDocument::TChannelDescription d = OptsMediaDocument::DescribeChannel(
      m_Block.identifier ? *m_Block.identifier : std::string(), SourceOrClosed(m_Block.sources[m_nChannel]));
  m_pDocument->setText(QString::fromStdString(d.headerText));
  const QString text = QString::fromStdString(d.channelText);
  m_pChannelText->setPlainText(text);
  // Every line shows whole: the box widens (never narrows) to its text.
  const int wide = OptsPage::TextEditSize(m_pChannelText, text).width();
  if (wide > m_pChannelText->minimumWidth()) m_pChannelText->setMinimumWidth(wide);
  m_pItems->clear();
  // Only items whose availability byte for this channel is nonzero are listed. Each carries its
  // code as item data for OnOptions.
  for (const TItem& item : kItems)
    if (m_Block.available[m_nChannel][item.byte] != 0) m_pItems->addItem(item.text, QVariant(item.code));
  if (m_pItems->count() > 0) m_pItems->setCurrentIndex(0);
  // Nothing to open: the button is not offered.
  m_pOptions->setEnabled(m_pItems->count() > 0);
}

void COptsDirectShow::OnOptions() {
  if (m_pItems->count() == 0) return;
  const std::int32_t code = m_pItems->currentData().toInt();
  if (!ItemOf(code)) return;
  std::string text;
  // The item, channel, parent window and text buffer are filled in only for this send.
  m_Block.itemCode = code;
  m_Block.channel = m_nChannel;
  m_Block.parent = this;
  m_Block.text = &text;
  const bool answered = SendOptsBlock(Owner(), platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW,
                                      m_Block, OPTS_XCHG_APPLY);
  // parent and text point at this call's objects. They are cleared so that the block kept for OnOK
  // holds no pointer to the local text.
  m_Block.text = nullptr;
  m_Block.parent = nullptr;
  if (!answered) {
    ShowPageMessage(kItemFailed);
    return;
  }
  // Codes 9..12 are the DVD attribute and text items, which give a text instead of opening a
  // dialog; that text is shown in a message box.
  if (code >= GRAPH_ITEM_DVD_AUDIO_ATTRIBUTES)
    platform::ShowMessage(text, kDvdAttributesCaption, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void COptsDirectShow::OnOK() {
  WriteBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, m_Block,
             "Configuration data can not be set");
}

}  // namespace OptsDirectShow
