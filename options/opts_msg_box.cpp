/*
 * Resets the application's "Don't display this message again" flags. Words asks the installed
 * source for the two word pointers each time, and treats an empty source or a null pointer as no
 * application. OnInitDialog copies the words and sets the boxes. OnOK changes the copies and
 * stores them back only when the sheet is writable and the application is present.
 */
#include "options/opts_msg_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace OptsMsgBox {

namespace {

TMessageFlagSource& Source() {
  // It is a function-local static, so every page shares one source.
  static TMessageFlagSource source;
  return source;
}

// The application's words, or nulls without an application.
TMessageFlagWords Words() {
  const TMessageFlagSource& source = Source();
  if (!source) return {};
  TMessageFlagWords words = source();
  // Both pointers are needed; if either one is null, the page acts as if there were no
  // application.
  if (!words.flags || !words.resetMask) return {};
  return words;
}

}  // namespace

void SetMessageFlagSource(TMessageFlagSource source) { Source() = std::move(source); }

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
  const TMessageFlagWords words = Words();
  m_nFlags = words.flags ? *words.flags : 0;
  m_nResetMask = words.resetMask ? *words.resetMask : 0;
  m_pNow->setChecked(false);
  // Any nonzero mask checks the box, but OnOK sets or clears only bit 0.
  m_pAtStart->setChecked(m_nResetMask != 0);
  // Without the application there is nothing to change.
  if (ReadOnly() || !words.flags) setEnabled(false);
  return true;
}

void COptsMsgBox::OnOK() {
  // "Now" clears the whole flag word, not only the bits in the mask.
  if (m_pNow->isChecked()) m_nFlags = 0;
  if (m_pAtStart->isChecked())
    m_nResetMask |= kResetAtStartBit;
  else
    m_nResetMask &= ~kResetAtStartBit;
  // The source is asked again at OK, so an application that has gone since the page opened is not
  // written to.
  const TMessageFlagWords words = Words();
  if (ReadOnly() || !words.flags) return;
  *words.flags = m_nFlags;
  *words.resetMask = m_nResetMask;
}

}  // namespace OptsMsgBox
