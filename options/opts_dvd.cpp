/*
 * Implements two DVD pages and the channel button they share. The choice page handles audio track,
 * captions or angle, picked by its category through kChoices. It reads a channel's stream list
 * and, when left or confirmed, sends the choice, rereading the list if the DVD refuses it. The
 * navigate page reads titles and chapter counts into a sortable, colored list and sends a play
 * request for the selected row, or a menu button command. Every request goes through SendDvdBlock
 * under a wait cursor.
 */
#include "options/opts_dvd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/qt/app_messages.h"

namespace OptsDvd {

using namespace ZarnTypes;

namespace {

// The wait cursor while the owner asks the DVD graph.
class TWaitCursor {
 public:
  // The override cursor stays for the object's lifetime. Copying is deleted, so each set is
  // restored exactly once.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// One entry per page category: the caption shown after "Select ", the read and write command
// codes, the topic the list is read on, and whether the Enable box shows. Only the captions entry
// shows it.
constexpr TDvdChoice kChoices[] = {
    {OPTCAT_DVD_AUDIO, "audio track", DVD_CMD_AUDIO_LIST, DVD_CMD_SELECT_AUDIO, OPTTOPIC_DVD_AUDIO, false},
    {OPTCAT_DVD_CAPTION, "captions / subpicture stream", DVD_CMD_SUBPICTURE_LIST, DVD_CMD_SUBPICTURE,
     OPTTOPIC_DVD_CAPTION, true},
    {OPTCAT_DVD_ANGLE, "camera angle", DVD_CMD_ANGLE_LIST, DVD_CMD_SELECT_ANGLE, OPTTOPIC_DVD_ANGLE, false},
};

// A channel of a menu command, or -1.
int ChannelOfCommand(int id) {
  // Menu commands are ID_DVD_CHANNEL_FIRST plus 0..3. ID_DVD_CHANNEL_FIRST + 2 gives channel 2;
  // any other id gives -1.
  const int channel = id - ID_DVD_CHANNEL_FIRST;
  return channel >= 0 && channel < 4 ? channel : -1;
}

// The channel the owner wrote back; one outside 0..3 shows channel 1.
int ChosenChannel(std::int32_t channel) { return channel >= 0 && channel < 4 ? channel : 0; }

// The most chapters a title of a DVD has; a list that claims more is cut
// there rather than flooding the page.
constexpr std::int32_t kMaxChapters = 999;

bool SendDvdBlock(QObject* owner, std::int32_t topic, TDvdExchange& block, std::int32_t op) {
  // The cursor is a wait cursor for the whole duration of the send call.
  TWaitCursor wait;
  return SendOptsBlock(owner, platform::qt::WM_APP_OPTS_CATEGORY, static_cast<platform::qt::WPARAM>(topic),
                       block, op);
}

}  // namespace

const TDvdChoice* DvdChoiceOf(std::int32_t category) {
  // A category without an entry gives nullptr, which the choice page treats as not its own.
  for (const TDvdChoice& c : kChoices)
    if (c.category == category) return &c;
  return nullptr;
}

// --- the "Channel" button ---------------------------------------------------

CDvdChannelButton::CDvdChannelButton(QWidget* parent) : QPushButton(parent) {
  // Each action emits its command id, the same ids ChannelOfCommand decodes. The actions are kept
  // so that SetPresent can disable channels.
  m_pMenu = new QMenu(this);
  for (int ch = 0; ch < 4; ++ch) {
    QAction* action = m_pMenu->addAction(QString::asprintf("Channel %d", ch + 1));
    const int id = ID_DVD_CHANNEL_FIRST + ch;
    connect(action, &QAction::triggered, this, [this, id] { emit ChannelCommand(id); });
    m_actions[static_cast<std::size_t>(ch)] = action;
  }
  setMenu(m_pMenu);
  setText("Channel");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CDvdChannelButton::ShowChannel(int channel) {
  setText(QString::asprintf("Channel %d", channel + 1));
  // The caption changes length while the size policy is fixed, so the button resizes itself and
  // tells its layout.
  adjustSize();
  updateGeometry();
}

void CDvdChannelButton::SetPresent(const std::uint8_t present[4]) {
  // present holds one byte per channel; a nonzero byte enables that channel's menu item.
  for (int ch = 0; ch < 4; ++ch) m_actions[static_cast<std::size_t>(ch)]->setEnabled(present[ch] != 0);
}

// --- "DVD" --------------------------------------------------------------------

COptsDvd::COptsDvd(QWidget* parent) : COptsPage("DVD", parent) {
  auto* layout = new QVBoxLayout(this);
  m_pChannel = new CDvdChannelButton(this);
  m_pChannel->setObjectName(QString("IDC_%1").arg(IDC_DVD_CHANNEL));
  m_pPrompt = new QLabel("Prompt", this);
  m_pPrompt->setObjectName(QString("IDC_%1").arg(IDC_DVD_PROMPT));
  m_pStreams = new QComboBox(this);
  m_pStreams->setObjectName(QString("IDC_%1").arg(IDC_DVD_STREAMS));
  m_pStreams->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_pStreams->setMinimumContentsLength(24);
  m_pEnable = new QCheckBox("Enable", this);
  m_pEnable->setObjectName(QString("IDC_%1").arg(IDC_DVD_ENABLE));
  layout->addWidget(m_pChannel);
  layout->addSpacing(6);
  layout->addWidget(m_pPrompt);
  layout->addWidget(m_pStreams);
  layout->addWidget(m_pEnable);
  layout->addStretch(1);
  connect(m_pChannel, &CDvdChannelButton::ChannelCommand, this, &COptsDvd::OnChannelCommand);
}

COptsDvd::~COptsDvd() = default;

void COptsDvd::SetCategory(std::int32_t category) {
  OptsPage::COptsPage::SetCategory(category);
  const TDvdChoice* pChoice = DvdChoiceOf(category);
  // An unknown category hides the box.
  m_pEnable->setVisible(pChoice && pChoice->showsEnable);
}

void COptsDvd::ClearBlock(std::int32_t op, std::int32_t code, std::int32_t channel) {
  // Every send starts from an empty block and stream list. m_Streams.items and m_Block.request are
  // therefore null after this, and callers set them again before sending.
  m_Block = TDvdExchange{};
  m_Block.header.op = op;
  m_Block.code = code;
  m_Block.channel = channel;
  m_Streams = TDvdStreamList{};
}

bool COptsDvd::Send(std::int32_t topic, std::int32_t op) { return SendDvdBlock(Owner(), topic, m_Block, op); }

bool COptsDvd::OnInitDialog() {
  m_pChoice = DvdChoiceOf(Category());
  if (!m_pChoice) {
    EndSheetWithCancel();
    return false;
  }
  m_pPrompt->setText(QString("Select ") + m_pChoice->name);
  m_pEnable->setVisible(m_pChoice->showsEnable);
  // DVD_CHANNEL_ANY leaves the channel to the owner, which writes the channel it answered for back
  // into the block.
  ClearBlock(OPTS_DVD_READ, m_pChoice->readCode, DVD_CHANNEL_ANY);
  m_Items.clear();
  m_Streams.items = &m_Items;
  m_Block.request = &m_Streams;
  bool answered = false;
  {
    // The enclosing braces end the wait cursor as soon as the read returns.
    TWaitCursor wait;
    answered = ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY,
                         static_cast<platform::qt::WPARAM>(m_pChoice->topic), m_Block, kDvdNotAvailable);
  }
  if (!answered) {
    EndSheetWithCancel();
    return false;
  }
  m_nChannel = ChosenChannel(m_Block.channel);
  // The title the list belongs to; SendChoice compares against it to see whether the DVD has moved
  // to another title.
  m_nListTitle = m_Streams.title;
  m_pChannel->SetPresent(m_Block.present);
  Fill();
  return true;
}

void COptsDvd::Fill() {
  m_pChannel->ShowChannel(m_nChannel);
  m_pStreams->clear();
  for (const TDvdStreamItem& item : m_Items)
    m_pStreams->addItem(QString::fromStdString(item.text), QVariant(static_cast<int>(item.value)));
  // The entry whose value is the current stream is selected. Without one, the first entry is
  // selected, and -1 on an empty list.
  const int at = m_pStreams->findData(QVariant(static_cast<int>(m_Streams.current)));
  m_pStreams->setCurrentIndex(at >= 0 ? at : (m_pStreams->count() > 0 ? 0 : -1));
  // With current -1 the box shows captionsOn; otherwise it shows the shown flag of the current
  // stream.
  if (m_pChoice && m_pChoice->showsEnable)
    m_pEnable->setChecked(m_Streams.current == -1 ? m_Streams.captionsOn != 0 : m_Streams.shown != 0);
}

void COptsDvd::OnChannelCommand(int id) {
  const int channel = ChannelOfCommand(id);
  // Ids outside the four channel commands are ignored, and so is everything on a page whose
  // category had no entry.
  if (channel < 0 || !m_pChoice) return;
  // The old list goes first, so a failed read leaves an empty list under the new channel rather
  // than the old channel's streams.
  m_pStreams->clear();
  m_Items.clear();
  m_nChannel = channel;
  m_pChannel->ShowChannel(channel);
  ClearBlock(OPTS_DVD_READ, m_pChoice->readCode, channel);
  m_Streams.items = &m_Items;
  m_Block.request = &m_Streams;
  if (Send(m_pChoice->topic, OPTS_DVD_READ)) {
    m_nListTitle = m_Streams.title;
    Fill();
  }
}

COptsDvd::TChoiceResult COptsDvd::SendChoice() {
  ClearBlock(OPTS_DVD_COMMAND, m_pChoice->writeCode, m_nChannel);
  const int at = m_pStreams->currentIndex();
  // The value sent is the selected entry's item data; no selection sends -1.
  m_Streams.current = at >= 0 ? m_pStreams->itemData(at).toInt() : -1;
  if (m_pChoice->showsEnable) {
    const std::uint8_t on = m_pEnable->isChecked() ? 1 : 0;
    if (m_Streams.current == -1)
      m_Streams.captionsOn = on;
    else
      m_Streams.shown = on;
  }
  // The title the choice was made in: the DVD refuses it in another.
  m_Streams.title = static_cast<std::int16_t>(m_nListTitle);
  m_Block.request = &m_Streams;
  if (Send(OPTTOPIC_DVD_NAVIGATE, OPTS_DVD_COMMAND)) return CHOICE_TAKEN;
  // Refused: the list again, as the DVD offers it now.
  std::vector<TDvdStreamItem> items;
  // The list is read into a local vector, so m_Items survives a failed read.
  ClearBlock(OPTS_DVD_READ, m_pChoice->readCode, m_nChannel);
  m_Streams.items = &items;
  m_Block.request = &m_Streams;
  // A failed read, or a title equal to the list's, means the choice itself was refused, and it is
  // reported as failed.
  if (!Send(m_pChoice->topic, OPTS_DVD_READ) || m_Streams.title == m_nListTitle) {
    ShowPageMessage(kOperationFailed);
    return CHOICE_FAILED;
  }
  // The list now belongs to another title. A list read in title 2 reports that the title ended;
  // one read in title 0 reports that a title began.
  const bool bEnded = m_nListTitle > 0;
  m_Items = std::move(items);
  m_Streams.items = &m_Items;
  m_nListTitle = m_Streams.title;
  Fill();
  ShowPageMessage(bEnded ? kTitleEnded : kTitleBegun);
  return CHOICE_LIST_CHANGED;
}

bool COptsDvd::OnKillActive() {
  // Nothing was read (the sheet closes as cancelled), or there is nothing
  // to choose from.
  if (!m_pChoice || !InitResult() || m_bChoiceSent || m_pStreams->count() == 0) return true;
  // A changed list keeps the page open so the new entries can be chosen. A taken or failed choice
  // lets the page go and marks the choice as sent.
  if (SendChoice() == CHOICE_LIST_CHANGED) return false;
  m_bChoiceSent = true;
  return true;
}

void COptsDvd::OnOK() {
  // A choice OnKillActive already sent is not sent again, and the flag is cleared for the next
  // time.
  if (m_bChoiceSent) {
    m_bChoiceSent = false;
    return;
  }
  if (!m_pChoice || !InitResult() || m_pStreams->count() == 0) return;
  SendChoice();
}

// --- the navigation list ------------------------------------------------------

namespace {

// Sorts column 0 by its number, other columns as text without regard to
// case.
class TDvdNavigateItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    // Column 0 compares as numbers, so row 10 sorts after row 9 rather than after row 1.
    if (column == 0) return text(0).toInt() < other.text(0).toInt();
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

CListCtrl_DvdNavigate::CListCtrl_DvdNavigate(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setColumnCount(2);
}

void CListCtrl_DvdNavigate::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // The default drawing comes first so the lines lie over the row.
  QTreeWidget::drawRow(painter, option, index);
  // Grid lines between the cells.
  painter->save();
  painter->setPen(palette().color(QPalette::Mid));
  const QRect r = option.rect;
  painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  // x starts at the negative horizontal scroll offset so the lines follow scrolled columns. Each
  // line is drawn one pixel inside a column's right edge, and the last column gets none.
  for (int column = 0, x = -header()->offset(); column + 1 < columnCount(); ++column) {
    x += columnWidth(column);
    painter->drawLine(x - 1, r.top(), x - 1, r.bottom());
  }
  painter->restore();
}

const TDvdListRow* CListCtrl_DvdNavigate::RowOf(const QTreeWidgetItem* item) const {
  if (!item || !m_pRows) return nullptr;
  bool ok = false;
  // Column 0 carries the row's index in m_pRows, which stays right when sorting reorders the
  // items.
  const int row = item->data(0, Qt::UserRole).toInt(&ok);
  if (!ok || row < 0 || static_cast<std::size_t>(row) >= m_pRows->size()) return nullptr;
  return &(*m_pRows)[static_cast<std::size_t>(row)];
}

void CListCtrl_DvdNavigate::ApplyLook() {
  const QColor menuText(128, 37, 0), blue(196, 240, 254), titleBack(233, 221, 229), pink(253, 241, 249);
  QFont bold = font();
  bold.setBold(true);
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    const TDvdListRow* row = RowOf(item);
    if (!row) continue;
    QColor text, back;
    // Everything that is not a chapter, that is the menus and the titles, counts as a heading for
    // bold text.
    const bool heading = row->kind != DVD_PLAY_CHAPTER;
    switch (row->kind) {
      case DVD_PLAY_TITLE_MENU:
      case DVD_PLAY_ROOT_MENU:
        text = menuText;
        back = blue;
        break;
      case DVD_PLAY_TITLE:
        text = Qt::black;
        back = titleBack;
        break;
      default:
        // Chapters alternate: odd ones are black on blue, even ones are in the menu color on pink.
        text = row->chapter % 2 != 0 ? QColor(Qt::black) : menuText;
        back = row->chapter % 2 != 0 ? blue : pink;
        break;
    }
    for (int column = 0; column < columnCount(); ++column) {
      if (m_bColoring) {
        item->setForeground(column, text);
        item->setBackground(column, back);
      } else {
        // With coloring off the roles are cleared, so the view's default colors return.
        item->setData(column, Qt::ForegroundRole, QVariant());
        item->setData(column, Qt::BackgroundRole, QVariant());
      }
      item->setFont(column, m_bBold && heading ? bold : font());
    }
  }
}

// --- "Navigate DVD" -----------------------------------------------------------

COptsDvdNavigate::COptsDvdNavigate(QWidget* parent) : COptsPage("Navigate DVD", parent) {
  auto* layout = new QVBoxLayout(this);
  m_pList = new CListCtrl_DvdNavigate(this);
  m_pList->setObjectName(QString("IDC_%1").arg(IDC_DVD_NAVIGATE_LIST));
  m_pList->SetRows(&m_Rows);
  m_pList->setMinimumSize(300, 260);
  layout->addWidget(m_pList, 1);

  auto* bottom = new QHBoxLayout;
  auto* cross = new QGridLayout;
  auto makeButton = [this](const char* text, int id) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString("IDC_%1").arg(id));
    b->setAutoDefault(false);
    // All five buttons get the same width, measured from "OK", so the cross lines up.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance("OK") + 28);
    connect(b, &QPushButton::clicked, this, [this, id] { OnMenuButton(id); });
    return b;
  };
  m_pUp = makeButton("^", IDC_DVD_MENU_UP);
  m_pLeft = makeButton("<", IDC_DVD_MENU_LEFT);
  m_pActivate = makeButton("OK", IDC_DVD_MENU_ACTIVATE);
  m_pRight = makeButton(">", IDC_DVD_MENU_RIGHT);
  m_pDown = makeButton("v", IDC_DVD_MENU_DOWN);
  cross->addWidget(m_pUp, 0, 1);
  cross->addWidget(m_pLeft, 1, 0);
  cross->addWidget(m_pActivate, 1, 1);
  cross->addWidget(m_pRight, 1, 2);
  cross->addWidget(m_pDown, 2, 1);
  bottom->addLayout(cross);
  bottom->addStretch(1);
  m_pChannel = new CDvdChannelButton(this);
  m_pChannel->setObjectName(QString("IDC_%1").arg(IDC_DVD_NAVIGATE_CHANNEL));
  bottom->addWidget(m_pChannel, 0, Qt::AlignBottom);
  layout->addLayout(bottom);

  connect(m_pChannel, &CDvdChannelButton::ChannelCommand, this, &COptsDvdNavigate::OnChannelCommand);
  // Activating a row sends it as OnOK does.
  connect(m_pList, &QTreeWidget::itemActivated, this, [this] { OnOK(); });
}

COptsDvdNavigate::~COptsDvdNavigate() = default;

void COptsDvdNavigate::ReadTitles(std::int32_t channel) {
  // Prepares the title-list read without sending it; the owner fills m_Volume's title count and
  // the titles vector.
  m_Block = TDvdExchange{};
  m_Volume = TDvdVolumeInfo{};
  m_Titles.clear();
  m_Volume.titles = &m_Titles;
  m_Block.code = DVD_CMD_TITLE_LIST;
  m_Block.channel = channel;
  m_Block.request = &m_Volume;
}

bool COptsDvdNavigate::Send(std::int32_t op) {
  return SendDvdBlock(Owner(), OPTTOPIC_DVD_NAVIGATE, m_Block, op);
}

bool COptsDvdNavigate::OnInitDialog() {
  ReadTitles(DVD_CHANNEL_ANY);
  bool answered = false;
  {
    TWaitCursor wait;
    answered =
        ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_DVD_NAVIGATE, m_Block, kDvdNotAvailable);
  }
  if (!answered) {
    EndSheetWithCancel();
    return false;
  }
  m_nChannel = ChosenChannel(m_Block.channel);
  BuildList();
  m_pChannel->SetPresent(m_Block.present);
  m_pChannel->ShowChannel(m_nChannel);
  return true;
}

void COptsDvdNavigate::BuildList() {
  // Sorting is off while rows are added and is turned on after, so the items stay in row order
  // until sorted by number.
  m_pList->setSortingEnabled(false);
  m_pList->clear();
  m_Rows.clear();
  m_pList->setHeaderLabels({"#", QString::asprintf("  DVD destination, Channel %d", m_nChannel + 1)});
  std::vector<QString> texts;
  auto add = [this, &texts](QString text, std::int32_t kind, std::int32_t title, std::int32_t chapter) {
    // A row's index equals its place in m_Rows and in texts, which RowOf and the item creation
    // below rely on.
    m_Rows.push_back({static_cast<int>(m_Rows.size()), kind, title, chapter});
    texts.push_back(std::move(text));
  };
  add("Title menu", DVD_PLAY_TITLE_MENU, -1, -1);
  add("Root menu", DVD_PLAY_ROOT_MENU, -1, -1);
  // Only titles that are both counted and returned are listed, and a negative count lists none.
  const std::size_t titleCount =
      std::min(m_Titles.size(), static_cast<std::size_t>(std::max<std::int32_t>(m_Volume.titleCount, 0)));
  // Two titles with 3 and 1 chapters give rows 0 and 1 for the menus, 2 for title 1, 3..5 for its
  // chapters, 6 for title 2 and 7 for its chapter: 8 rows.
  for (std::size_t i = 0; i < titleCount; ++i) {
    const std::int32_t title = static_cast<std::int32_t>(i + 1);
    const std::int32_t chapters = std::clamp<std::int32_t>(m_Titles[i].chapters, 0, kMaxChapters);
    // A title row plays from chapter 1.
    add(QString::asprintf("Title %d    Chapters %d", title, chapters), DVD_PLAY_TITLE, title, 1);
    for (std::int32_t c = 1; c <= chapters; ++c)
      add(QString::asprintf("    Chapter %d", c), DVD_PLAY_CHAPTER, title, c);
  }
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(m_Rows.size()));
  for (const TDvdListRow& row : m_Rows) {
    auto* item =
        new TDvdNavigateItem(QStringList{QString::number(row.row), texts[static_cast<std::size_t>(row.row)]});
    item->setData(0, Qt::UserRole, row.row);
    items.push_back(item);
  }
  m_pList->addTopLevelItems(items);
  m_pList->ApplyLook();
  m_pList->setSortingEnabled(true);
  m_pList->sortByColumn(0, Qt::AscendingOrder);
  // Wide enough for the digits of the row count plus 16 pixels, but at least 30 pixels.
  const int numberWidth =
      std::max(30, m_pList->fontMetrics().horizontalAdvance(QString::number(m_Rows.size())) + 16);
  m_pList->setColumnWidth(0, numberWidth);
  m_pList->header()->setStretchLastSection(true);
}

void COptsDvdNavigate::OnOK() {
  // A read-only page, or one whose read failed, sends nothing.
  if (ReadOnly() || !InitResult()) return;
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  const TDvdListRow* row = selected.isEmpty() ? nullptr : m_pList->RowOf(selected.front());
  if (!row) return;
  // The selected row's kind, title and chapter are sent as the play request.
  m_Play = TDvdPlayRequest{row->kind, row->title, row->chapter};
  m_Block = TDvdExchange{};
  m_Volume = TDvdVolumeInfo{};
  m_Volume.play = &m_Play;
  m_Block.code = DVD_CMD_NAVIGATE;
  m_Block.channel = m_nChannel;
  m_Block.request = &m_Volume;
  if (!Send(OPTS_DVD_COMMAND)) ShowPageMessage(kOperationFailed);
}

void COptsDvdNavigate::OnMenuButton(int id) {
  std::int32_t code = 0;
  switch (id) {
    case IDC_DVD_MENU_UP: code = DVD_CMD_BUTTON_UP; break;
    case IDC_DVD_MENU_DOWN: code = DVD_CMD_BUTTON_DOWN; break;
    case IDC_DVD_MENU_LEFT: code = DVD_CMD_BUTTON_LEFT; break;
    case IDC_DVD_MENU_RIGHT: code = DVD_CMD_BUTTON_RIGHT; break;
    case IDC_DVD_MENU_ACTIVATE: code = DVD_CMD_ACTIVATE; break;
    default: return;
  }
  // Menu buttons send only a command code and a channel; no request is attached.
  m_Block = TDvdExchange{};
  m_Block.code = code;
  m_Block.channel = m_nChannel;
  if (!Send(OPTS_DVD_COMMAND)) ShowPageMessage(kOperationFailed);
}

void COptsDvdNavigate::OnChannelCommand(int id) {
  const int channel = ChannelOfCommand(id);
  if (channel < 0) return;
  // The list is cleared first, so a failed read leaves it empty under the new channel.
  m_pList->clear();
  m_Rows.clear();
  m_nChannel = channel;
  m_pChannel->ShowChannel(channel);
  ReadTitles(channel);
  if (Send(OPTS_DVD_READ)) BuildList();
}

}  // namespace OptsDvd
