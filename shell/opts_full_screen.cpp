/*
 * Shows the twelve full-screen switches as check boxes, reads them from the owner when the dialog
 * opens and writes them back on OK, each time through a TFullScreenExchange record sent to the
 * owner with WM_APP_OPTS_FULLSCREEN. OnInitDialog has to run before the dialog shows, and exec
 * runs it unless a caller already did. Box i always stands for switch i and carries
 * kSwitchControls[i] in its object name, while kOrder only decides where it sits. Whenever switch
 * 1 is on, switch 5 is forced on, both when the boxes are filled and when the record is written.
 */
#include "shell/opts_full_screen.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"

namespace OptsFullScreen {

namespace {

// The boxes' texts in switch order.
constexpr std::array<const char*, 12> kTexts{
    "Enable full screen mode",
    "Automatic full screen",
    "Only when playing",
    "Hide menu",
    "Hide MDI tabs",
    "Hide \"Full screen bar\"",
    "Hide right column video panes ",
    "Hide bottom row video panes",
    "Hide controller pane",
    "Switch to \"Fit View\" zoom",
    "Hide cursor when playing",
    "Only for auto full screen",
};

// What Reset sets, switches 1..11 (switch 0 keeps its state).
constexpr std::array<bool, 12> kResetValues{false, false, true,  true,  true, false,
                                            false, false, false, false, true, true};

// Errors go out as an exclamation box with only OK and no caption.
void ShowError(const char* text) {
  platform::ShowMessage(text, {}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

COptsFullScreen::COptsFullScreen(QWidget* parent) : QDialog(parent), m_owner(parent) {
  setObjectName("OptsFullScreen");
  setWindowTitle("Full screen");
  auto* layout = new QVBoxLayout(this);
  // The order on the dialog: enabling, the automatic mode, then what is hidden.
  constexpr std::array<int, 12> kOrder{0, 1, 2, 11, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 12; ++i) {
    auto* box = new QCheckBox(QString::fromUtf8(kTexts[static_cast<std::size_t>(i)]), this);
    // The object name lets a box be found by its control id in the widget tree; switch 0, for
    // example, becomes "Control1633".
    box->setObjectName(QString("Control%1").arg(kSwitchControls[static_cast<std::size_t>(i)]));
    m_boxes[static_cast<std::size_t>(i)] = box;
  }
  for (int i : kOrder) {
    QCheckBox* box = m_boxes[static_cast<std::size_t>(i)];
    // The automatic mode's own switches are indented under it.
    if (i == 2 || i == 11) {
      auto* row = new QHBoxLayout;
      row->addSpacing(20);
      row->addWidget(box);
      layout->addLayout(row);
    } else {
      layout->addWidget(box);
    }
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QDialogButtonBox::Cancel);
  m_reset = buttons->addButton("Reset", QDialogButtonBox::ResetRole);
  m_reset->setObjectName(QString("Control%1").arg(kResetButton));
  layout->addSpacing(6);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptsFullScreen::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COptsFullScreen::reject);
  connect(m_reset, &QPushButton::clicked, this, &COptsFullScreen::OnReset);
  // clicked fires only on a user's click, not on setChecked, so OnInitDialog and OnReset call
  // UpdateEnabling themselves.
  connect(Box(1), &QCheckBox::clicked, this, [this](bool checked) { UpdateEnabling(checked); });
}

// Returns nullptr for an id not in kSwitchControls; 1644, the Reset button, is not a switch.
QCheckBox* COptsFullScreen::BoxById(int controlId) const {
  for (std::size_t i = 0; i < kSwitchControls.size(); ++i)
    if (kSwitchControls[i] == controlId) return m_boxes[i];
  return nullptr;
}

bool COptsFullScreen::OnInitDialog() {
  // Marked done before the read, so exec does not read again whatever the outcome.
  m_bInitDone = true;
  TFullScreenExchange block;
  block.op = platform::qt::APP_OP_READ;
  platform::qt::SendAppRecord(m_owner, platform::qt::WM_APP_OPTS_FULLSCREEN, 0, block);
  if (!block.answered) {
    ShowError(kNotAvailable);
    return false;
  }
  // m_read keeps the owner's values as sent, before switch 5 is forced on; accept compares against
  // them.
  std::copy(std::begin(block.switches), std::end(block.switches), m_read.begin());
  m_bChanged = false;
  if (block.switches[1]) block.switches[5] = 1;
  for (int i = 0; i < 12; ++i) Box(i)->setChecked(block.switches[i] != 0);
  UpdateEnabling(block.switches[1] != 0);
  return true;
}

int COptsFullScreen::exec() {
  if (!m_bInitDone) OnInitDialog();
  return QDialog::exec();
}

// Only the enabling follows the automatic mode; box 1637 keeps its check
// (opening shows it on with the automatic mode, and OK writes it on then).
void COptsFullScreen::UpdateEnabling(bool automatic) {
  Box(2)->setEnabled(automatic);
  Box(5)->setEnabled(!automatic);
}

void COptsFullScreen::OnReset() {
  // Switch 1 resets to off, so UpdateEnabling(false) then disables box 2 and enables box 5.
  for (int i = 1; i < 12; ++i) Box(i)->setChecked(kResetValues[static_cast<std::size_t>(i)]);
  UpdateEnabling(Box(1)->isChecked());
}

void COptsFullScreen::accept() {
  TFullScreenExchange block;
  for (int i = 0; i < 12; ++i) block.switches[i] = Box(i)->isChecked() ? 1 : 0;
  // The same forcing as on opening. Example: the owner sent switch 1 = 1 and switch 5 = 0 and the
  // user changes nothing; the record then carries switch 5 = 1, and the comparison below sets
  // Changed.
  if (block.switches[1]) block.switches[5] = 1;
  block.op = platform::qt::APP_OP_WRITE;
  platform::qt::SendAppRecord(m_owner, platform::qt::WM_APP_OPTS_FULLSCREEN, 0, block);
  if (!block.answered) {
    ShowError(kCannotSet);
    return;  // stays open: the user can cancel
  }
  m_bChanged = false;
  // Switch 0 is not counted in Changed.
  for (std::size_t i = 1; i < 12; ++i)
    if (block.switches[i] != m_read[i]) m_bChanged = true;
  QDialog::accept();
}

}  // namespace OptsFullScreen
