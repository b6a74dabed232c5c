/*
 * Shows the frame's thirteen MDI-tab settings in a property grid and writes them back.
 * OnInitDialog reads a TMDITabsExchange and remembers the tab mode and changed mark as they were
 * read. It creates the grid once, then refills it from kProperties, choosing a list, integer or
 * boolean row by data id. Grid edits arrive in OnPropertyChanged, which stores them in
 * m_Block.settings and re-enables rows when the mode changes. OnOK works out tabModeChanged from
 * the mode read and writes the block.
 */
#include "options/opts_mdi_tabs.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/property_grid.h"

namespace OptsMDITabs {

using namespace ZarnTypes;

namespace {

struct TPropertyText {
  const char* name;
  const char* description;
};

// Indexed by data id, in the same order as the block's settings. The rows at kTabMode (0),
// kTabStyle (3) and kBorderSize (9) must keep those places.
const TPropertyText kProperties[kPropertyCount] = {
    {"Enable MDI Tabs",
     "Enable or disable either the standard MDI Tabs feature, or MDI Tabbed Groups feature"},
    {"Tabs on top", "Show MDI tabs on top"},
    {"Active tab \"Close\" button", "Show \"Close\" button on the active tab right side"},
    {"MDI Tabs style", "One of: VS.NET, OneNote or VS-2005"},
    {"Tabs auto-color", "Set MDI tabs automatic color"},
    {"Tab icons", "Show document icons on MDI tabs"},
    {"Tabs document menu", "Show menu with a list of opened documents"},
    {"Drag tabs", "Enable MDI tabs order changing"},
    {"Context Menu", "Enable MDI tabs context menu"},
    {"Border Size", "Set MDI border"},
    {"No optimize MDI child redraw", "Disable MDI Child redraw optimization"},
    {"Flat Frame", "Enable or disable 3D frame around MDI client area"},
    {"Custom Tooltips", "Enable MDI tabs custom tooltips"},
};

// A style is stored as its list position plus 3: "OneNote" at position 1 is stored as 4.
constexpr std::int32_t kFirstStyle = 3;

}  // namespace

QStringList TabModeTexts() {
  return {QStringLiteral("None"), QStringLiteral("MDI Tabs (Standard)"), QStringLiteral("MDI Tabbed Groups")};
}

QStringList TabStyleTexts() {
  return {QStringLiteral("VS.NET"), QStringLiteral("OneNote"), QStringLiteral("VS-2005")};
}

const char* PropertyName(int dataId) {
  // An id outside 0..12 gives an empty string instead of indexing past the table.
  return dataId >= 0 && dataId < kPropertyCount ? kProperties[dataId].name : "";
}

const char* PropertyDescription(int dataId) {
  return dataId >= 0 && dataId < kPropertyCount ? kProperties[dataId].description : "";
}

COptsMDITabs::COptsMDITabs(QWidget* parent) : COptsPage(QStringLiteral("MDI Tabs"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_pCaption = new QLabel(QStringLiteral("Set parameters for MDI Tabs"), this);
  m_pCaption->setObjectName("IDC_1632");
  layout->addWidget(m_pCaption);
}

COptsMDITabs::~COptsMDITabs() = default;

bool COptsMDITabs::OnInitDialog() {
  m_Block = TMDITabsExchange{};
  // The mark is cleared before the read and again after it, so the owner's answer cannot set it.
  m_Block.settingsChanged = 0;
  if (!ReadBlock(platform::qt::WM_APP_OPTS_MDI_TABS, 0, m_Block,
                 OptsPage::ReadFailedText(OptsPage::PAGE_MDI_TABS)))
    return false;
  // The changed mark is the page's own: only edits set it.
  m_Block.settingsChanged = 0;
  m_nTabModeRead = m_Block.settings[kTabMode];
  m_nTabModeChangedRead = m_Block.tabModeChanged;

  // The grid is made on the first successful read only. Later reads reuse it and its single
  // connection, and RemoveAll drops the old rows.
  if (!m_pGrid) {
    m_pGrid = new platform::qt::CPropertyGrid(this);
    m_pGrid->setObjectName("MDITabsGrid");
    layout()->addWidget(m_pGrid);
    m_pGrid->show();
    connect(m_pGrid, &platform::qt::CPropertyGrid::PropertyChanged, this,
            [this](int dataId, const QVariant& value) { OnPropertyChanged(dataId, value); });
  }
  m_pGrid->RemoveAll();
  const QStringList modes = TabModeTexts();
  const QStringList styles = TabStyleTexts();
  for (int id = 0; id < kPropertyCount; ++id) {
    const QString name = QString::fromUtf8(kProperties[id].name);
    const QString description = QString::fromUtf8(kProperties[id].description);
    const std::int32_t value = m_Block.settings[id];
    if (id == kTabMode) {
      // A stored mode outside 0..2 shows "MDI Tabs (Standard)", but the setting keeps its raw
      // value until it is edited.
      m_pGrid->AddList(id, name, modes, value >= 0 && value <= 2 ? modes[value] : modes[1], description);
    } else if (id == kTabStyle) {
      const std::int32_t at = value - kFirstStyle;
      // A stored 5 gives position 2, "VS-2005". A stored 2 gives -1, which selects no text.
      m_pGrid->AddList(id, name, styles, at >= 0 && at < styles.size() ? styles[at] : QString(), description);
    } else if (id == kBorderSize) {
      m_pGrid->AddInteger(id, name, value, 0, kBorderMaximum, description);
    } else {
      // Every remaining setting is a switch that shows as on only when it is exactly 1; a stored 2
      // shows as off.
      m_pGrid->AddBoolean(id, name, value == 1, description);
    }
  }
  EnableByTabMode();
  // The first property is selected: the description area tells what it is.
  m_pGrid->Select(kTabMode);
  // The page asks for the room of the filled grid: every row in view.
  m_pGrid->setMinimumHeight(m_pGrid->sizeHint().height());
  layout()->invalidate();
  updateGeometry();
  return true;
}

void COptsMDITabs::EnableByTabMode() {
  // Any nonzero mode, including 2 (tabbed groups), counts as tabs on.
  const bool tabsOn = m_Block.settings[kTabMode] != 0;
  for (int id = 0; id < kPropertyCount; ++id)
    if (id != kTabMode) m_pGrid->EnableProperty(id, tabsOn);
  m_pGrid->update();
}

void COptsMDITabs::OnPropertyChanged(int dataId, const QVariant& value) {
  if (dataId < 0 || dataId >= kPropertyCount) return;
  // Any edit sets the mark, even one that puts back the value that was read.
  m_Block.settingsChanged = 1;
  std::int32_t& field = m_Block.settings[dataId];
  if (dataId == kTabMode) {
    const auto at = TabModeTexts().indexOf(value.toString());
    // Text not in the list leaves the field as it was, but the rows are re-enabled either way.
    if (at >= 0) field = static_cast<std::int32_t>(at);
    EnableByTabMode();
  } else if (dataId == kTabStyle) {
    const auto at = TabStyleTexts().indexOf(value.toString());
    if (at >= 0) field = kFirstStyle + static_cast<std::int32_t>(at);
  } else if (dataId == kBorderSize) {
    field = std::clamp(value.toInt(), 0, kBorderMaximum);
  } else {
    field = value.toBool() ? 1 : 0;
  }
}

// For example, a mode read as 1, set to 0 and then back to 1 equals the read value. The mark
// therefore goes back exactly as the frame sent it.
void COptsMDITabs::OnOK() {
  // The document windows are restyled when the tab mode the frame applies
  // differs from the one it has, however many edits followed the change;
  // a mark the frame still holds is handed back.
  if (m_Block.settings[kTabMode] != m_nTabModeRead)
    m_Block.tabModeChanged = 1;
  else
    m_Block.tabModeChanged = m_nTabModeChangedRead;
  WriteBlock(platform::qt::WM_APP_OPTS_MDI_TABS, 0, m_Block,
             OptsPage::WriteFailedText(OptsPage::PAGE_MDI_TABS));
}

}  // namespace OptsMDITabs
