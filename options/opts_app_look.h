#pragma once
// The "Application Look" page of the Customize sheet: one of thirteen looks
// by name, and whether the saved window and toolbar layout is dropped when
// the program exits. The main frame answers the exchange; a changed look is
// applied after the sheet ends with OK. The page writes also from a
// read-only sheet.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "options/opts_page.h"

class QCheckBox;
class QComboBox;

namespace ZarnTypes {

// WM_APP_OPTS_APP_LOOK, wParam 0.
struct TAppLookExchange {
  TOptsExchangeHeader header;
  std::int32_t lookCode = 0;           // 1..13
  std::uint8_t lookChanged = 0;        // written: the look differs from the one read
  std::uint32_t reserved = 0;          // used by neither side
  std::uint8_t resetLayoutAtExit = 0;  // the saved layout goes at exit
};
static_assert(offsetof(TAppLookExchange, lookCode) == 8);
static_assert(offsetof(TAppLookExchange, lookChanged) == 12);
static_assert(offsetof(TAppLookExchange, reserved) == 16);
static_assert(offsetof(TAppLookExchange, resetLayoutAtExit) == 20);

}  // namespace ZarnTypes

namespace OptsAppLook {

inline constexpr int kLookCount = 13;

// The combo box's entries in order: the text and the look code.
struct TLookEntry {
  const char* text;
  std::int32_t code;
};
extern const TLookEntry kLooks[kLookCount];

// The entry of a look code; 0 for a code no entry has.
int EntryOfCode(std::int32_t code);
// The look code of an entry; 3 for no entry (-1) or one out of range.
std::int32_t CodeOfEntry(int entry);

class COptsAppLook : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsAppLook(QWidget* parent = nullptr);
  ~COptsAppLook() override;

  void OnOK() override;

  QComboBox* LookCombo() const { return m_pLook; }
  QCheckBox* ResetBox() const { return m_pReset; }
  std::int32_t CodeRead() const { return m_nCodeRead; }
  const ZarnTypes::TAppLookExchange& Block() const { return m_Block; }

 protected:
  bool OnInitDialog() override;
  bool WritesWhenReadOnly() const override { return true; }

 private:
  ZarnTypes::TAppLookExchange m_Block;
  std::int32_t m_nCodeRead = 0;
  QComboBox* m_pLook = nullptr;
  QCheckBox* m_pReset = nullptr;
};

}  // namespace OptsAppLook
