#include "options/opts_msg_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/application.h"

namespace OptsMsgBox {

COptsMsgBox::COptsMsgBox(QWidget* parent) : COptsPage(QStringLiteral("Message Boxes"), parent) {
  auto* layout = new QVBoxLayout(this);
  auto* label =
      new QLabel(QStringLiteral("Reset message box flags \"Don't display this message again\""), this);
  label->setObjectName("IDC_1630");
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  auto* boxes = new QVBoxLayout;
  boxes->setContentsMargins(16, 0, 0, 0);
  m_pNow = new QCheckBox(QStringLiteral("Now"), this);
  m_pNow->setObjectName("IDC_1305");
  m_pAtStart = new QCheckBox(QStringLiteral("At application start"), this);
  m_pAtStart->setObjectName("IDC_1324");
  boxes->addWidget(m_pNow);
  boxes->addWidget(m_pAtStart);
  layout->addLayout(boxes);
  layout->addStretch(1);
}

COptsMsgBox::~COptsMsgBox() = default;

bool COptsMsgBox::OnInitDialog() {
  shell::IApplication* app = shell::TheApplication();
  m_nFlags = app ? app->ProgCfg().optionFlags : 0;
  m_nResetMask = app ? app->ProgCfg().optionResetMask : 0;
  m_pNow->setChecked(false);
  m_pAtStart->setChecked(m_nResetMask != 0);
  // Without the application there is nothing to change.
  if (ReadOnly() || !app) setEnabled(false);
  return true;
}

void COptsMsgBox::OnOK() {
  if (m_pNow->isChecked()) m_nFlags = 0;
  if (m_pAtStart->isChecked())
    m_nResetMask |= kResetAtStartBit;
  else
    m_nResetMask &= ~kResetAtStartBit;
  shell::IApplication* app = shell::TheApplication();
  if (ReadOnly() || !app) return;
  app->ProgCfg().optionFlags = m_nFlags;
  app->ProgCfg().optionResetMask = m_nResetMask;
}

}  // namespace OptsMsgBox
