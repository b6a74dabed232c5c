/*
 * Builds the "Reference frames" page: a start and a stop frame for the primary and the assistant
 * channel, held at index 0 and 1 of the block's arrays. OnInitDialog reads the block and fills the
 * four edits, OnKillActive refuses to leave while one of them does not parse, and OnOK parses all
 * four again and writes them back.
 */
#include "options/opts_reference_frames.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace OptsReferenceFrames {

using namespace ZarnTypes;

namespace {

// Accepts the full int32 range; an empty or partial text can still stand, so the values are parsed
// again on the way out.
QLineEdit* NumberEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString("IDC_%1").arg(id));
  edit->setValidator(new QIntValidator(std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max(), edit));
  return edit;
}

constexpr const char* kNotAnInteger = "Please enter an integer.";

// The edit's whole number; nothing for an empty text or one that is not a
// number (it never silently becomes 0).
std::optional<std::int32_t> EditValue(const QLineEdit* edit) {
  // e.g. " -7 " gives -7, and an empty text gives nothing.
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

COptsReferenceFrames::COptsReferenceFrames(QWidget* parent) : COptsPage("Reference frames", parent) {
  auto* layout = new QVBoxLayout(this);
  auto* primary = new QGroupBox("Primary channel", this);
  auto* primaryForm = new QFormLayout(primary);
  m_pPrimaryStart = NumberEdit(primary, IDC_PRIMARY_START);
  m_pPrimaryStop = NumberEdit(primary, IDC_PRIMARY_STOP);
  primaryForm->addRow("Start frame", m_pPrimaryStart);
  primaryForm->addRow("Stop frame", m_pPrimaryStop);
  auto* assistant = new QGroupBox("Assistant channel", this);
  auto* assistantForm = new QFormLayout(assistant);
  m_pAssistantStart = NumberEdit(assistant, IDC_ASSISTANT_START);
  m_pAssistantStop = NumberEdit(assistant, IDC_ASSISTANT_STOP);
  assistantForm->addRow("Start frame", m_pAssistantStart);
  assistantForm->addRow("Stop frame", m_pAssistantStop);
  layout->addWidget(primary);
  layout->addWidget(assistant);
  layout->addStretch(1);
}

COptsReferenceFrames::~COptsReferenceFrames() = default;

// Looks an edit up by its control id; any other id gives nullptr.
QLineEdit* COptsReferenceFrames::Edit(int id) const {
  switch (id) {
    case IDC_PRIMARY_START: return m_pPrimaryStart;
    case IDC_PRIMARY_STOP: return m_pPrimaryStop;
    case IDC_ASSISTANT_START: return m_pAssistantStart;
    case IDC_ASSISTANT_STOP: return m_pAssistantStop;
    default: return nullptr;
  }
}

// The block is reset first; a failed read returns false and leaves the edits empty.
bool COptsReferenceFrames::OnInitDialog() {
  m_Block = TReferenceFramesExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_REFERENCE_FRAMES, 0, m_Block,
                 "Configuration data for \"Set reference frames\" operation are not available"))
    return false;
  m_pPrimaryStart->setText(QString::number(m_Block.startFrame[0]));
  m_pPrimaryStop->setText(QString::number(m_Block.stopFrame[0]));
  m_pAssistantStart->setText(QString::number(m_Block.startFrame[1]));
  m_pAssistantStop->setText(QString::number(m_Block.stopFrame[1]));
  // A read-only sheet shows the values but disables the page.
  if (ReadOnly()) setEnabled(false);
  return true;
}

// A read-only page may always be left. Otherwise the edits are checked in the order primary start,
// primary stop, assistant start, assistant stop, and the first one that does not parse gets the
// message, the focus and its text selected.
bool COptsReferenceFrames::OnKillActive() {
  if (ReadOnly()) return true;
  for (QLineEdit* edit : {m_pPrimaryStart, m_pPrimaryStop, m_pAssistantStart, m_pAssistantStop}) {
    if (EditValue(edit)) continue;
    ShowPageMessage(kNotAnInteger);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

void COptsReferenceFrames::OnOK() {
  const auto primaryStart = EditValue(m_pPrimaryStart), assistantStart = EditValue(m_pAssistantStart);
  const auto primaryStop = EditValue(m_pPrimaryStop), assistantStop = EditValue(m_pAssistantStop);
  // The sheet refuses to be left with a field that is not a number; should
  // one get here all the same, nothing is written rather than a 0.
  if (InitResult() && (!primaryStart || !assistantStart || !primaryStop || !assistantStop)) {
    // The message is shown only when the page is editable; nothing is written either way.
    if (!ReadOnly()) ShowPageMessage(kNotAnInteger);
    return;
  }
  // Without the owner's values the write is tried all the same, and its
  // refusal is told.
  m_Block.startFrame[0] = primaryStart.value_or(0);
  m_Block.startFrame[1] = assistantStart.value_or(0);
  m_Block.stopFrame[0] = primaryStop.value_or(0);
  m_Block.stopFrame[1] = assistantStop.value_or(0);
  WriteBlock(platform::qt::WM_APP_OPTS_REFERENCE_FRAMES, 0, m_Block,
             "Configuration data for \"Set reference frames\" operation  can not be set");
}

}  // namespace OptsReferenceFrames
