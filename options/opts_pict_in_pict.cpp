/*
 * Builds the "Picture In Picture" options page as two identical panes, primary and assistant, side
 * by side. BuildPane makes each pane from a table of 17 control ids. OnInitDialog reads the
 * exchange block into m_Block and copies each pane record into the controls, and EnablePane then
 * decides which controls can be edited. OnKillActive has each pane's port and numbers taken by
 * CRangeEdit before the page may be left. OnOK takes them again, copies the controls back into the
 * records, writes m_Block and, when the write succeeds and an owner is set, sends the owner a
 * repaint message.
 */
#include "options/opts_pict_in_pict.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "options/edit_numeric.h"

namespace OptsPictInPict {

using namespace ZarnTypes;

namespace {

// Messages handed to ReadBlock and WriteBlock for a failed read or write of this page's block.
constexpr const char* kReadFailed = "Configuration data for 'Picture In Picture' operation are not available";
constexpr const char* kWriteFailed = "Configuration data for 'Picture In Picture' operation can not be set";

// Control ids of a pane: group, check box, port, rectangle group, its two
// radio buttons, x, y, width, height, source group, its two radio buttons,
// crop x, y, width, height.
constexpr std::array<int, 17> kPrimaryIds = {1406, 1323, 1385, 1408, 1390, 1391, 1386, 1387, 1389,
                                             1388, 1413, 1392, 1393, 1397, 1398, 1400, 1399};
// Same slot order as kPrimaryIds, for the assistant pane; BuildPane reads each entry by its
// position, so an id must stay in its slot.
constexpr std::array<int, 17> kAssistantIds = {1431, 1327, 1419, 1420, 1421, 1422, 1424, 1427, 1430,
                                               1434, 1436, 1437, 1438, 1440, 1443, 1446, 1449};

// Object name from a control id, e.g. 1406 gives "IDC_1406"; every control built on this page is
// named this way.
QString IdName(int id) { return QStringLiteral("IDC_%1").arg(id); }

// A CRangeEdit named after its control id and limited to minimum..maximum, owned by parent like
// any Qt child widget.
CRangeEdit* MakeSpin(int id, int minimum, int maximum, QWidget* parent) {
  auto* box = new CRangeEdit(parent);
  box->setObjectName(IdName(id));
  box->SetRange(minimum, maximum);
  return box;
}

}  // namespace

// BuildPane creates each pane's group box, so both calls must come before the addWidget calls; the
// two panes get equal stretch and sit at the top.
COptsPictInPict::COptsPictInPict(QWidget* parent) : COptsPage("Picture In Picture", parent) {
  auto* layout = new QHBoxLayout(this);
  BuildPane(0, "Primary video pane", kPrimaryIds);
  BuildPane(1, "Assistant video pane", kAssistantIds);
  layout->addWidget(m_panes[0].group, 1, Qt::AlignTop);
  layout->addWidget(m_panes[1].group, 1, Qt::AlignTop);
}

COptsPictInPict::~COptsPictInPict() = default;

// ids are read by slot: 0 group, 1 check box, 2 port, 3 to 5 rectangle group and its radios, 6 to
// 9 its numbers, 10 to 12 source group and its radios, 13 to 16 crop numbers. pane must be 0 or 1,
// the index into m_panes.
void COptsPictInPict::BuildPane(int pane, const char* title, const std::array<int, 17>& ids) {
  TPipPaneControls& c = m_panes[static_cast<std::size_t>(pane)];
  c.group = new QGroupBox(title, this);
  c.group->setObjectName(IdName(ids[0]));
  auto* v = new QVBoxLayout(c.group);
  c.enabled = new QCheckBox("Enable \"Picture In Picture\"", c.group);
  c.enabled->setObjectName(IdName(ids[1]));
  v->addWidget(c.enabled);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(new QLabel("Insert picture from the video port", c.group));
  // The port is shown as 1 to 4; OnInitDialog adds 1 to the record's port and OnOK subtracts it
  // again.
  c.port = MakeSpin(ids[2], 1, 4, c.group);
  portRow->addWidget(c.port);
  portRow->addStretch(1);
  v->addLayout(portRow);

  static const char* const kLabels[4] = {"X Pos", "Y Pos", "Width", "Height"};
  // Builds one group: two radios made one choice by a QButtonGroup, then four labelled numbers
  // stored at c.numbers[numberIndex..numberIndex+3] with ids from ids[numberId..numberId+3]. Only
  // the first two numbers (the origin) take minimum as their lower bound; the sizes start at 0.
  // E.g. the rectangle group gives X, from ids[6], a range of -5000 to 5000 and Width, from
  // ids[8], 0 to 5000.
  auto makeGroup = [&](const char* groupTitle, int groupId, const char* first, int firstId,
                       const char* second, int secondId, int numberIndex, int numberId, int minimum,
                       QRadioButton*& a, QRadioButton*& b) {
    auto* group = new QGroupBox(groupTitle, c.group);
    group->setObjectName(IdName(groupId));
    auto* grid = new QGridLayout(group);
    a = new QRadioButton(first, group);
    a->setObjectName(IdName(firstId));
    b = new QRadioButton(second, group);
    b->setObjectName(IdName(secondId));
    auto* radios = new QButtonGroup(group);
    radios->addButton(a);
    radios->addButton(b);
    grid->addWidget(a, 0, 0, 1, 4);
    grid->addWidget(b, 1, 0, 1, 4);
    for (int i = 0; i < 4; ++i) {
      const auto n = static_cast<std::size_t>(numberIndex + i);
      c.labels[n] = new QLabel(kLabels[i], group);
      c.numbers[n] =
          MakeSpin(ids[static_cast<std::size_t>(numberId + i)], i < 2 ? minimum : 0, kSizeMax, group);
      // Two rows of label and number pairs: X at row 2 in columns 0 and 1, Y at row 2 in columns 2
      // and 3, Width and Height likewise on row 3.
      grid->addWidget(c.labels[n], 2 + i / 2, (i % 2) * 2);
      grid->addWidget(c.numbers[n], 2 + i / 2, (i % 2) * 2 + 1);
    }
    // Only the number columns stretch, so the labels keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    v->addWidget(group);
  };
  // Rectangle numbers land in slots PIP_X to PIP_HEIGHT; their origin may go down to kPosMin.
  makeGroup("PIP rectangle: origin and size, pixels", ids[3], "Position relative to the video pane", ids[4],
            "Position relative to the base picture", ids[5], PIP_X, 6, kPosMin, c.fromPane, c.fromPicture);
  // Crop numbers land in slots PIP_CROP_X to PIP_CROP_HEIGHT; a minimum of 0 keeps every crop
  // value within 0 to kSizeMax.
  makeGroup("Source picture rectangle (inserted picture)", ids[10], "Entire picture", ids[11],
            "Crop rectangle: origin and size, pixels", ids[12], PIP_CROP_X, 13, 0, c.entire, c.crop);

  // Recomputes the pane's enabling from its check box; it captures the pane index and looks the
  // controls up in m_panes rather than keeping the reference c.
  auto follow = [this, pane] {
    EnablePane(pane, m_panes[static_cast<std::size_t>(pane)].enabled->isChecked());
  };
  connect(c.enabled, &QCheckBox::toggled, this, follow);
  // Both source radios are connected, so a switch between them may run follow twice; EnablePane
  // sets each state outright, so a repeated run changes nothing.
  connect(c.entire, &QRadioButton::toggled, this, follow);
  connect(c.crop, &QRadioButton::toggled, this, follow);
}

// The check box and the group boxes stay enabled; the port and all four radios follow enabled. The
// rectangle numbers follow enabled, while the crop numbers also need the crop radio checked:
// enabled with "Entire picture" leaves numbers 0 to 3 on and 4 to 7 off.
void COptsPictInPict::EnablePane(int pane, bool enabled) {
  TPipPaneControls& c = m_panes[static_cast<std::size_t>(pane)];
  c.port->setEnabled(enabled);
  for (QRadioButton* b : {c.fromPane, c.fromPicture, c.entire, c.crop}) b->setEnabled(enabled);
  for (int i = 0; i < kPipNumberCount; ++i) {
    const bool on = enabled && (i < PIP_CROP_X || c.crop->isChecked());
    c.numbers[static_cast<std::size_t>(i)]->setEnabled(on);
  }
}

// m_Block is reset first so that a failed read leaves a default block; on failure the controls
// keep their built state and false is returned.
bool COptsPictInPict::OnInitDialog() {
  m_Block = TPictInPictExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_PIP, 0, m_Block, kReadFailed)) return false;
  for (int pane = 0; pane < 2; ++pane) {
    TPipPaneControls& c = m_panes[static_cast<std::size_t>(pane)];
    const TPipPaneRecord& r = m_Block.panes[pane];
    c.enabled->setChecked(r.enabled != 0);
    // Record ports count from 0: a stored 0 shows as 1.
    c.port->SetValue(r.port + 1);
    (r.placement != 0 ? c.fromPicture : c.fromPane)->setChecked(true);
    (r.sourceMode != 0 ? c.crop : c.entire)->setChecked(true);
    // Listed in TPipNumber order, so values[i] goes to c.numbers[i].
    const std::int32_t values[kPipNumberCount] = {r.x,     r.y,     r.width,     r.height,
                                                  r.cropX, r.cropY, r.cropWidth, r.cropHeight};
    for (int i = 0; i < kPipNumberCount; ++i) c.numbers[static_cast<std::size_t>(i)]->SetValue(values[i]);
    // Needed because setChecked emits toggled only on a change: for a record that is not enabled
    // the check box keeps its built state, so follow never runs.
    EnablePane(pane, c.enabled->isChecked());
  }
  return true;
}

// After a failed read the page may be left at once. Otherwise each pane hands its port and all
// eight numbers, in record order, to CRangeEdit::TakeValues, and a false for either pane keeps the
// page shown.
bool COptsPictInPict::OnKillActive() {
  if (ReadFailed()) return true;
  for (const TPipPaneControls& c : m_panes) {
    const auto& n = c.numbers;
    if (!CRangeEdit::TakeValues({c.port, n[PIP_X], n[PIP_Y], n[PIP_WIDTH], n[PIP_HEIGHT], n[PIP_CROP_X],
                                 n[PIP_CROP_Y], n[PIP_CROP_WIDTH], n[PIP_CROP_HEIGHT]}))
      return false;
  }
  return true;
}

// The controls go into m_Block only after a successful read. The write happens either way, and the
// repaint is asked for only when WriteBlock succeeds and Owner() is set.
void COptsPictInPict::OnOK() {
  if (!ReadFailed()) {
    for (int pane = 0; pane < 2; ++pane) {
      const TPipPaneControls& c = m_panes[static_cast<std::size_t>(pane)];
      TPipPaneRecord& r = m_Block.panes[pane];
      // The sheet has had the shown numbers taken (OnKillActive); a disabled
      // number whose text cannot be taken keeps the value it had.
      c.port->TakeValue();
      for (CRangeEdit* number : c.numbers) number->TakeValue();
      r.enabled = c.enabled->isChecked() ? 1 : 0;
      // Back to a zero-based port: a shown 3 is stored as 2.
      r.port = c.port->Value() - 1;
      // 0 means relative to the video pane or the entire picture; 1 means the base picture or the
      // crop rectangle.
      r.placement = c.fromPane->isChecked() ? 0 : 1;
      r.sourceMode = c.entire->isChecked() ? 0 : 1;
      // Pointers in the same TPipNumber order as in OnInitDialog.
      std::int32_t* values[kPipNumberCount] = {&r.x,     &r.y,     &r.width,     &r.height,
                                               &r.cropX, &r.cropY, &r.cropWidth, &r.cropHeight};
      for (int i = 0; i < kPipNumberCount; ++i) *values[i] = c.numbers[static_cast<std::size_t>(i)]->Value();
    }
  }
  if (WriteBlock(platform::qt::WM_APP_OPTS_PIP, 0, m_Block, kWriteFailed) && Owner())
    platform::qt::SendAppMessage(Owner(), platform::qt::WM_APP_REPAINT_PANES, 0, 0);
}

}  // namespace OptsPictInPict
