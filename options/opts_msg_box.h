#pragma once
// The "Message Boxes" page of the Customize sheet: forgets the answers the
// user asked the program to remember ("Don't display this message again"),
// now or at every start. It works on the application's option flag word
// and its reset mask directly, not through an owner; a read-only sheet
// disables it and it stores nothing there.

#include <cstdint>

#include "options/opts_page.h"

class QCheckBox;
class QLabel;

namespace OptsMsgBox {

// Bit 0 of the reset mask: the flag word's bits in the mask are cleared at
// every start.
inline constexpr std::uint32_t kResetAtStartBit = 1;

class COptsMsgBox : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsMsgBox(QWidget* parent = nullptr);
  ~COptsMsgBox() override;

  void OnOK() override;

  QCheckBox* NowBox() const { return m_pNow; }
  QCheckBox* AtStartBox() const { return m_pAtStart; }
  std::uint32_t Flags() const { return m_nFlags; }
  std::uint32_t ResetMask() const { return m_nResetMask; }

 protected:
  bool OnInitDialog() override;

 private:
  std::uint32_t m_nFlags = 0;
  std::uint32_t m_nResetMask = 0;
  QCheckBox* m_pNow = nullptr;
  QCheckBox* m_pAtStart = nullptr;
};

}  // namespace OptsMsgBox
