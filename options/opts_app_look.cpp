/*
 * The Application Look page fills a combo box from the look table, with each item's data set to
 * its look code. It reads the exchange block in OnInitDialog and writes it back in OnOK.
 * m_nCodeRead keeps the code read so that OnOK can flag whether the look changed. EntryOfCode and
 * CodeOfEntry map between combo index and code, with fixed fallbacks for values the table lacks.
 */
#include "options/opts_app_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace OptsAppLook {

using namespace ZarnTypes;

// The order here is the combo's order, and an entry's index differs from its code: entry 2,
// "Windows 7", has code 3.
const TLookEntry kLooks[kLookCount] = {
    {"Tovrin 2012 : White Night", 13},
    {"Tovrin 2012 : Silver Blue", 12},
    {"Windows 7", 3},
    {"Windows Vista / XP", 2},
    {"Windows 2000", 1},
    {"MSO 2007 : Blue", 6},
    {"MSO 2007 : Black", 7},
    {"MSO 2007 : Silver", 8},
    {"MSO 2007 : Aqua", 9},
    {"MSO 2003", 5},
    {"MSO XP", 4},
    {"MSVS 2008", 10},
    {"MSVS 2005", 11},
};

int EntryOfCode(std::int32_t code) {
  for (int i = 0; i < kLookCount; ++i)
    if (kLooks[i].code == code) return i;
  // An unknown code shows entry 0. If the page is then confirmed untouched, it writes code 13, and
  // lookChanged becomes 1 because 13 differs from the code read, for example 99.
  return 0;
}

std::int32_t CodeOfEntry(int entry) {
  // With no selection (-1) the code is 3, the code of the "Windows 7" entry.
  if (entry < 0 || entry >= kLookCount) return 3;
  return kLooks[entry].code;
}

COptsAppLook::COptsAppLook(QWidget* parent) : COptsPage(QStringLiteral("Application Look"), parent) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Color scheme:"), this);
  label->setObjectName("IDC_1057");
  m_pLook = new QComboBox(this);
  m_pLook->setObjectName("IDC_1059");
  m_pLook->setEditable(false);
  m_pLook->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  label->setBuddy(m_pLook);
  row->addWidget(label);
  row->addWidget(m_pLook);
  row->addStretch(1);
  layout->addLayout(row);
  m_pReset = new QCheckBox(
      QStringLiteral(
          "Reset the settings of the application look to the default values when the application exits"),
      this);
  m_pReset->setObjectName("IDC_1060");
  layout->addWidget(m_pReset);
  layout->addStretch(1);
}

COptsAppLook::~COptsAppLook() = default;

bool COptsAppLook::OnInitDialog() {
  // The block is reset before the read so that fields the reply leaves alone start at zero.
  m_Block = TAppLookExchange{};
  m_Block.lookChanged = 0;
  // On a failed read the controls stay unfilled and the page reports failure.
  if (!ReadBlock(platform::qt::WM_APP_OPTS_APP_LOOK, 0, m_Block,
                 OptsPage::ReadFailedText(OptsPage::PAGE_APP_LOOK)))
    return false;
  m_nCodeRead = m_Block.lookCode;
  m_pLook->clear();
  for (const TLookEntry& look : kLooks) m_pLook->addItem(QString::fromUtf8(look.text), look.code);
  m_pLook->setCurrentIndex(EntryOfCode(m_nCodeRead));
  m_pReset->setChecked(m_Block.resetLayoutAtExit != 0);
  return true;
}

void COptsAppLook::OnOK() {
  m_Block.lookCode = CodeOfEntry(m_pLook->currentIndex());
  // lookChanged is 1 only when the chosen code differs from the code read, not merely when the
  // combo was touched.
  m_Block.lookChanged = m_Block.lookCode != m_nCodeRead ? 1 : 0;
  m_Block.resetLayoutAtExit = m_pReset->isChecked() ? 1 : 0;
  WriteBlock(platform::qt::WM_APP_OPTS_APP_LOOK, 0, m_Block,
             OptsPage::WriteFailedText(OptsPage::PAGE_APP_LOOK));
}

}  // namespace OptsAppLook
