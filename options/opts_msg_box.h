#pragma once
// The "Message Boxes" page of the Customize sheet: forgets the answers the
// user asked the program to remember ("Don't display this message again"),
// now or at every start. It works on the application's option flag word
// and its reset mask directly, not through an owner; a read-only sheet
// disables it and it stores nothing there.
//
// The page finds the two words through a source the shell installs when the
// application installs itself (SetMessageFlagSource); without one, or while
// the source has no application, the page is disabled and stores nothing.

#include <cstdint>
#include <functional>

#include "options/opts_page.h"

class QCheckBox;
class QLabel;

namespace OptsMsgBox {

// Bit 0 of the reset mask: the flag word's bits in the mask are cleared at
// every start.
inline constexpr std::uint32_t kResetAtStartBit = 1;

// Where the application keeps the words the page works on; both null when
// there is no application.
struct TMessageFlagWords {
  std::uint32_t* flags = nullptr;
  std::uint32_t* resetMask = nullptr;
};

// Asked each time the page opens and when it is accepted. UI thread only; an
// empty source (the default) stands for no application.
using TMessageFlagSource = std::function<TMessageFlagWords()>;
void SetMessageFlagSource(TMessageFlagSource source);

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
