/*
 * Builds and runs "Open URL". DoModal fills the lists through OnInitDialog and then shows the
 * dialog. OK runs OnOK, which parses the typed address and checks its length; when the address
 * passes, OnOK copies its parts and the document and channel choices into the public output fields
 * and accepts. The document and channel lists hold their choice numbers as item data, and
 * FillChannelList rebuilds the channel list whenever the document choice changes. The caller's
 * history is read into the address list at the start and written back after OK when the address
 * came from that list. "Browse..." goes through the owner's prompt and puts the picked path and
 * destination back into the lists.
 */
#include "io/dialogs/open_url_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "io/url_address.h"
#include "media/address_text.h"
#include "platform/message_sink.h"

namespace OpenURL {

namespace {

// Both tables are indexed by choice number and channel number, the same values the lists carry as
// item data.
const char* const kDocumentNames[2] = {"New document", "Active document"};
const char* const kChannelNames[4] = {"Media channel 1, Primary", "Media Channel 2, Assistant",
                                      "Media Channel 3", "Media Channel 4"};

// Selects the entry of a list whose item data is `value`; false when none has it.
bool SelectByData(QComboBox* list, int value) {
  const int index = list->findData(value);
  if (index < 0) return false;
  list->setCurrentIndex(index);
  return true;
}

}  // namespace

COpenURL::COpenURL(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Open URL");
  setObjectName("OpenURL545");
  m_pInstruction = new QLabel(
      "Enter the URL or path to a multimedia resource on the Internet, your computer, or your network that "
      "you "
      "want to play, stream, view or edit",
      this);
  m_pInstruction->setWordWrap(true);
  m_pInstruction->setObjectName("1593");
  m_pAddress = new QComboBox(this);
  m_pAddress->setEditable(true);
  // NoInsert means a typed address is never added to the list, so the only entries in the list are
  // those from the history.
  m_pAddress->setInsertPolicy(QComboBox::NoInsert);
  m_pAddress->setObjectName("1275");
  m_pAddress->setMinimumWidth(420);
  m_pDocument = new QComboBox(this);
  m_pDocument->setObjectName("1368");
  m_pChannel = new QComboBox(this);
  m_pChannel->setObjectName("1278");
  m_pOk = new QPushButton("OK", this);
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton("Cancel", this);
  m_pBrowse = new QPushButton("Browse...", this);
  m_pBrowse->setObjectName("1594");

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Address", this), 0, 0);
  grid->addWidget(m_pAddress, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Open To", this), 1, 0);
  grid->addWidget(m_pDocument, 1, 1);
  grid->addWidget(m_pChannel, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pCancel);
  buttons->addWidget(m_pBrowse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pInstruction);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_pDocument, qOverload<int>(&QComboBox::activated), this, [this](int) { OnCloseupDocument(); });
  connect(m_pAddress, qOverload<int>(&QComboBox::activated), this, [this](int) { OnCloseupAddress(); });
}

bool COpenURL::OnInitDialog() {
  // The lists are cleared before they are filled, so calling OnInitDialog again does not duplicate
  // entries.
  m_pAddress->clear();
  // The box takes a longer address whole (cut, it would name another
  // file): OK refuses it as too long.
  m_pAddress->lineEdit()->setMaxLength(32767);
  // Empty history slots are skipped. Without a history the list is empty, and OK never writes a
  // history.
  if (m_pHistory)
    for (const std::string& entry : *m_pHistory)
      if (!entry.empty()) m_pAddress->addItem(QString::fromStdString(entry));
  if (m_pAddress->count() > 0) m_pAddress->setCurrentIndex(0);

  m_pDocument->clear();
  for (int choice = 0; choice < 2; ++choice)
    if (m_bDocAvailable[static_cast<std::size_t>(choice)])
      m_pDocument->addItem(kDocumentNames[choice], choice);
  // When the preset choice is not listed, nothing is selected by data and m_nDocChoice keeps the
  // preset, which FillChannelList then reads.
  SelectByData(m_pDocument, m_nDocChoice);
  FillChannelList();
  return true;
}

void COpenURL::FillChannelList() {
  m_pChannel->clear();
  // Only the active document has channels besides the first to open into.
  const int last = m_nDocChoice == 1 ? 3 : 0;
  for (int channel = 0; channel <= last; ++channel)
    if (m_bChannelAvailable[static_cast<std::size_t>(channel)])
      m_pChannel->addItem(kChannelNames[channel], channel);
  // The first listed channel becomes the selection; an empty list leaves m_nChannel as it was when
  // OK runs.
  if (m_pChannel->count() > 0) m_pChannel->setCurrentIndex(0);
}

void COpenURL::OnCloseupDocument() {
  if (m_pDocument->currentIndex() >= 0) m_nDocChoice = m_pDocument->currentData().toInt();
  FillChannelList();
}

void COpenURL::OnOK() {
  // The edit text is the address, whether it was typed or picked. When it is empty, OK does
  // nothing and shows no message.
  const std::string address = m_pAddress->currentText().toStdString();
  if (address.empty()) return;
  UrlAddress::TParsedUrl parsed;
  if (!UrlAddress::ParseUrl(address, parsed)) {
    platform::ShowMessage("Address does not contain a known Internet service type");
    return;
  }
  // Lengths count characters as typed, not their bytes.
  const auto length = static_cast<std::size_t>(m_pAddress->currentText().size());
  // Only the four Internet services and FILE are accepted, each with its own length limit from
  // UrlAddress. Every other service that parses is refused, and the message shows the address with
  // its password removed.
  switch (parsed.serviceType) {
    case UrlAddress::INET_SERVICE_FTP:
    case UrlAddress::INET_SERVICE_GOPHER:
    case UrlAddress::INET_SERVICE_HTTP:
    case UrlAddress::INET_SERVICE_HTTPS:
      if (length > UrlAddress::kMaxUrlLength) {
        platform::ShowMessage("Internet address is is too long.");
        return;
      }
      break;
    case UrlAddress::INET_SERVICE_FILE:
      if (length > UrlAddress::kMaxFilePathLength) {
        platform::ShowMessage("File path is too long.");
        return;
      }
      break;
    default: {
      // Named as typed, but for a password.
      const std::string shown = AddressText::WithoutPassword(address);
      // The 80 extra bytes hold the fixed text around the address and the terminating null, so the
      // address is written whole.
      std::vector<char> text(shown.size() + 80);
      std::snprintf(text.data(), text.size(),
                    "Address\n %s\n does not contain a supported Internet service type", shown.c_str());
      platform::ShowMessage(text.data());
      return;
    }
  }
  // The outputs are written only after every check has passed; a refused address leaves them as
  // they were.
  m_strAddress = address;
  m_nServiceType = parsed.serviceType;
  m_strServer = parsed.server;
  m_strObject = parsed.object;
  m_nPort = parsed.port;
  if (m_pDocument->currentIndex() >= 0) m_nDocChoice = m_pDocument->currentData().toInt();
  if (m_pChannel->currentIndex() >= 0) m_nChannel = m_pChannel->currentData().toInt();

  // An address taken from the list: the history becomes the list's last five.
  const int found =
      m_pAddress->findText(m_pAddress->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0 && m_pHistory) {
    const int count = m_pAddress->count();
    // The last five entries are kept in list order; for example, with 7 entries, items 2 to 6 fill
    // slots 0 to 4.
    const int first = count > 5 ? count - 5 : 0;
    std::array<std::string, 5> history;
    for (int i = first, slot = 0; i < count && slot < 5; ++i, ++slot) {
      const std::string entry = m_pAddress->itemText(i).toStdString();
      // The first empty entry ends the copy, and every later slot stays empty in the history
      // written back.
      if (entry.empty()) break;
      history[static_cast<std::size_t>(slot)] = entry;
    }
    *m_pHistory = history;
    m_bHistoryUpdated = true;
  }
  accept();
}

// Without a prompt, the click does nothing.
void COpenURL::OnBrowse() {
  if (!m_OpenToPrompt) return;
  TOpenToChoice choice;
  choice.nYuvFormat = m_nYuvFormat;
  choice.bYuvSingleImage = m_bYuvFlag;
  choice.nYuvWidth = m_nYuvWidth;
  choice.nYuvHeight = m_nYuvHeight;
  choice.bDocAvailable = m_bDocAvailable;
  choice.bChannelAvailable = m_bChannelAvailable;
  choice.nDestination = m_nDocChoice;
  // The offered channel always starts at 0; the prompt may change it.
  choice.nChannel = 0;
  if (!m_OpenToPrompt(this, choice)) return;
  // The picked path becomes the edit text; it is not added as a list entry.
  m_pAddress->setEditText(QString::fromStdString(choice.path));
  const int destination = choice.nDestination;
  // The prompt's destination is used only when it is 0 or 1, available and listed. Otherwise the
  // new-document entry is selected, if it is listed.
  if (!(destination >= 0 && destination < 2 && m_bDocAvailable[static_cast<std::size_t>(destination)] &&
        SelectByData(m_pDocument, destination)))
    SelectByData(m_pDocument, 0);
  if (m_pDocument->currentIndex() >= 0) m_nDocChoice = m_pDocument->currentData().toInt();
  // The channel list is rebuilt for the resulting document, then the prompt's channel is selected,
  // or channel 0 when that channel is not listed.
  FillChannelList();
  if (!SelectByData(m_pChannel, choice.nChannel)) SelectByData(m_pChannel, 0);
}

// The lists are always filled before the dialog shows. A runner replaces exec() and its answer is
// returned as it stands.
int COpenURL::DoModal(const TRunner& runner) {
  OnInitDialog();
  if (runner) return runner(*this);
  return exec();
}

}  // namespace OpenURL
