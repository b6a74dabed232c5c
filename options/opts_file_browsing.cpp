/*
 * Builds a page that holds one value per channel for channels 0..3, shows a prompt, the channel
 * radios and one group of radio choices, and gives one setting in two pages: "Files of Type" and
 * "File sorting". OnInitDialog reads all four values through the subclass's ReadValues and shows
 * channel 0. Switching channels stores the buttons into the array and loads the next channel. OnOK
 * stores the shown channel and hands all four values to WriteValues. Each subclass supplies only
 * its exchange block and topic.
 */
#include "options/opts_file_browsing.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>
#include <utility>

#include "options/channel_radios.h"

namespace OptsFileBrowsing {

using namespace ZarnTypes;

COptsChannelChoice::COptsChannelChoice(const QString& label, const QString& prompt, int promptId, int groupId,
                                       std::vector<TChoice> choices, std::int32_t fallback, QWidget* parent)
    : COptsPage(label, parent), m_Choices(std::move(choices)), m_nFallback(fallback) {
  auto* layout = new QVBoxLayout(this);
  m_pPrompt = new QLabel(prompt, this);
  m_pPrompt->setObjectName(QStringLiteral("IDC_%1").arg(promptId));
  m_pPrompt->setWordWrap(true);
  layout->addWidget(m_pPrompt);
  m_pChannels = new OptsPage::CChannelRadios(this);
  // The radios call onStore for the channel being left and onLoad for the new one; onLoad also
  // updates m_nChannel, so OnOK later stores the channel on screen.
  m_pChannels->onStore = [this](int channel) { StoreChannel(channel); };
  m_pChannels->onLoad = [this](int channel) {
    m_nChannel = channel;
    LoadChannel(channel);
  };
  layout->addWidget(m_pChannels);
  auto* box = new QGroupBox(this);
  box->setObjectName(QStringLiteral("IDC_%1").arg(groupId));
  auto* column = new QVBoxLayout(box);
  for (const TChoice& choice : m_Choices) {
    auto* button = new QRadioButton(QString::fromUtf8(choice.text), box);
    button->setObjectName(QStringLiteral("IDC_%1").arg(choice.id));
    column->addWidget(button);
    // m_Buttons is filled in the same order as m_Choices, so index i pairs a button with its
    // choice; Choice, LoadChannel and StoreChannel all rely on that pairing.
    m_Buttons.push_back(button);
  }
  layout->addWidget(box);
  layout->addStretch(1);
}

QRadioButton* COptsChannelChoice::Choice(int id) const {
  for (std::size_t i = 0; i < m_Choices.size(); ++i)
    if (m_Choices[i].id == id) return m_Buttons[i];
  return nullptr;
}

bool COptsChannelChoice::OnInitDialog() {
  std::memset(m_values, 0, sizeof m_values);
  // A failed read returns before the radios are reset or any channel is loaded.
  if (!ReadValues(m_values)) return false;
  m_nChannel = 0;
  m_pChannels->Reset();
  LoadChannel(m_nChannel);
  // Disabling the page keeps the buttons from changing, so OnOK sends back the values as they were
  // read.
  if (ReadOnly()) setEnabled(false);
  return true;
}

// Exactly one button set: the channel's value, or the first choice for a
// value the page does not know.
void COptsChannelChoice::LoadChannel(int channel) {
  if (channel < 0 || channel >= 4 || ReadFailed()) return;
  // m_Buttons.front() needs at least one choice. A value no choice has, such as 0 on "Files of
  // Type", leaves the first button, "All files".
  QRadioButton* which = m_Buttons.front();
  for (std::size_t i = 0; i < m_Choices.size(); ++i)
    if (m_Choices[i].value == m_values[channel]) which = m_Buttons[i];
  for (QRadioButton* button : m_Buttons) {
    // Auto-exclusive buttons cannot be cleared otherwise.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(button == which);
    // The button's own auto-exclusive setting is restored after it is set or cleared.
    button->setAutoExclusive(exclusive);
  }
}

// The first set button in the choices' order gives the value; with none
// set, the page's fallback.
void COptsChannelChoice::StoreChannel(int channel) {
  if (channel < 0 || channel >= 4 || ReadFailed()) return;
  // With no button set, "File sorting" stores FILE_SORTING_NONE (0) and "Files of Type" stores
  // FILES_OF_TYPE_LAST_SELECTED (5).
  std::int32_t value = m_nFallback;
  for (std::size_t i = 0; i < m_Choices.size(); ++i) {
    if (m_Buttons[i]->isChecked()) {
      value = m_Choices[i].value;
      break;
    }
  }
  m_values[channel] = value;
}

void COptsChannelChoice::OnOK() {
  // The shown channel's buttons go into m_values before all four values are sent.
  StoreChannel(m_nChannel);
  WriteValues(m_values);
}

// --- Files of Type --------------------------------------------------------

COptsFilesOfType::COptsFilesOfType(QWidget* parent)
    : COptsChannelChoice(
          QStringLiteral("Files of Type"),
          QStringLiteral("Select types of files which can be open to the media document during "
                         "browsing in the \"View\" mode"),
          1470, 1471,
          {{IDC_FILES_ALL, "All files", FILES_OF_TYPE_ALL},
           {IDC_FILES_VIDEO, "All video files", FILES_OF_TYPE_VIDEO},
           {IDC_FILES_GRAPHICS, "All graphics files", FILES_OF_TYPE_GRAPHICS},
           {IDC_FILES_AUDIO, "All audio files", FILES_OF_TYPE_AUDIO},
           {IDC_FILES_LAST_SELECTED, "Files of the last selected type only", FILES_OF_TYPE_LAST_SELECTED}},
          FILES_OF_TYPE_LAST_SELECTED, parent) {}

COptsFilesOfType::~COptsFilesOfType() = default;

bool COptsFilesOfType::ReadValues(std::int32_t (&values)[4]) {
  // The block starts from its defaults, with every mode zero, before the owner fills it.
  m_Block = TFilesOfTypeExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILES_OF_TYPE, m_Block, kReadFailed))
    return false;
  // `sizeof values` is the size of the referenced array, four int32 or 16 bytes, the same as
  // `mode`.
  std::memcpy(values, m_Block.mode, sizeof values);
  return true;
}

void COptsFilesOfType::WriteValues(const std::int32_t (&values)[4]) {
  // m_Block is kept from the read, so the header returned then is sent back with the new modes.
  std::memcpy(m_Block.mode, values, sizeof m_Block.mode);
  WriteBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILES_OF_TYPE, m_Block, kWriteFailed);
}

// --- File sorting ---------------------------------------------------------

COptsFileSorting::COptsFileSorting(QWidget* parent)
    : COptsChannelChoice(
          QStringLiteral("File sorting"),
          QStringLiteral("Select sorting method for files which can be open to the channels in "
                         "the \"View\" mode"),
          1621, 1622,
          {{IDC_SORT_NONE, "No sorting", FILE_SORTING_NONE},
           {IDC_SORT_TEXT, "By file name, textually", FILE_SORTING_TEXT},
           {IDC_SORT_NATURAL, "By file name, alphanumerically", FILE_SORTING_NATURAL}},
          FILE_SORTING_NONE, parent) {}

COptsFileSorting::~COptsFileSorting() = default;

bool COptsFileSorting::ReadValues(std::int32_t (&values)[4]) {
  // Same read as "Files of Type", on the file-sorting topic and block.
  m_Block = TFileSortingExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILE_SORTING, m_Block, kReadFailed))
    return false;
  std::memcpy(values, m_Block.mode, sizeof values);
  return true;
}

void COptsFileSorting::WriteValues(const std::int32_t (&values)[4]) {
  // The block read in ReadValues is reused here, so its header goes back with the new modes.
  std::memcpy(m_Block.mode, values, sizeof m_Block.mode);
  WriteBlock(platform::qt::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILE_SORTING, m_Block, kWriteFailed);
}

}  // namespace OptsFileBrowsing
