#pragma once
// The "MDI Tabs" page of the Customize sheet: the main frame's thirteen
// MDI-tab settings in a property grid. "Enable MDI Tabs" chooses between no
// tabs, one row of tabs and tabbed groups; the other twelve properties can
// be edited only while tabs are on. The frame applies the settings after
// the sheet ends with OK when the page marks them changed, and restyles its
// document windows when the page marks the tab mode changed: that mark is
// set when the tab mode at OK differs from the one read, whatever was
// edited after it. The page writes also from a read-only sheet.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "options/opts_page.h"

class QLabel;

namespace platform::qt {
class CPropertyGrid;
}

namespace ZarnTypes {

// WM_APP_OPTS_MDI_TABS, wParam 0.
struct TMDITabsExchange {
  TOptsExchangeHeader header;
  std::int32_t settings[13] = {};    // the frame's MDI tab settings 0..12
  std::uint8_t tabModeChanged = 0;   // restyle the document windows when applying
  std::uint8_t settingsChanged = 0;  // written: apply the settings
};
static_assert(offsetof(TMDITabsExchange, settings) == 8);
static_assert(offsetof(TMDITabsExchange, tabModeChanged) == 60);
static_assert(offsetof(TMDITabsExchange, settingsChanged) == 61);

}  // namespace ZarnTypes

namespace OptsMDITabs {

inline constexpr int kPropertyCount = 13;
// Data ids (also the settings' indexes) of the properties with a meaning
// of their own.
inline constexpr int kTabMode = 0;
inline constexpr int kTabStyle = 3;
inline constexpr int kTabIcons = 5;
inline constexpr int kBorderSize = 9;
inline constexpr int kBorderMaximum = 10;

// The tab mode's and the tab style's texts; a style's value is its
// position + 3.
QStringList TabModeTexts();
QStringList TabStyleTexts();

// The property's name and description by data id.
const char* PropertyName(int dataId);
const char* PropertyDescription(int dataId);

class COptsMDITabs : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  explicit COptsMDITabs(QWidget* parent = nullptr);
  ~COptsMDITabs() override;

  void OnOK() override;

  // nullptr until a read was answered.
  platform::qt::CPropertyGrid* Grid() const { return m_pGrid; }
  const ZarnTypes::TMDITabsExchange& Block() const { return m_Block; }

 protected:
  bool OnInitDialog() override;
  bool WritesWhenReadOnly() const override { return true; }

 private:
  void OnPropertyChanged(int dataId, const QVariant& value);
  // Every property but the tab mode is enabled exactly when tabs are on.
  void EnableByTabMode();

  ZarnTypes::TMDITabsExchange m_Block;
  std::int32_t m_nTabModeRead = 0;
  std::uint8_t m_nTabModeChangedRead = 0;
  QLabel* m_pCaption = nullptr;
  platform::qt::CPropertyGrid* m_pGrid = nullptr;
};

}  // namespace OptsMDITabs
