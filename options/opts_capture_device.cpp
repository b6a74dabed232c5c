/*
 * One page class serves three device kinds. The family table holds each kind's message, control
 * ids, texts and two flags, and FamilyOf picks a row. OnInitDialog reads the work mode for the
 * page's channel (0 primary, 1 assistant) and maps it onto one of three radios, checking and
 * enabling only that radio. OnOK maps the checked radio back to a mode and writes the block.
 * CreateDevicePage builds the subclass for each kind.
 */
#include "options/opts_capture_device.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/app_messages.h"

namespace OptsCaptureDevice {

using namespace ZarnTypes;

namespace {

constexpr const char* kPreview = "Previiew";
constexpr const char* kType2 = "Previiew and save to Type 2 AVI file";

// The DV camcorder row shows the third radio and maps mode 6 onto it; the webcam and TV tuner rows
// hide the third radio and map mode 6 onto the second.
const TDeviceFamily kFamilies[] = {
    {OptsTree::DEVICE_PAGE_DVCAM,
     platform::qt::WM_APP_OPTS_DVCAM,
     1608,
     {1605, 1606, 1607},
     {kPreview, "Previeiw and save to Type 1 AVI file", kType2},
     true,
     true,
     OptsPage::kDVCamReadFailed,
     OptsPage::kDVCamWriteFailed},
    {OptsTree::DEVICE_PAGE_WEBCAM,
     platform::qt::WM_APP_OPTS_WEBCAM,
     1611,
     {1612, 1613, 1614},
     {kPreview, "Previeiw and save to AVI file", kType2},
     false,
     false,
     OptsPage::kWebCamReadFailed,
     OptsPage::kWebCamWriteFailed},
    {OptsTree::DEVICE_PAGE_TVTUNER,
     platform::qt::WM_APP_OPTS_TVTUNER,
     1615,
     {1616, 1617, 1618},
     {kPreview, "Previeiw and save to AVI file", kType2},
     false,
     false,
     OptsPage::kTVTunerReadFailed,
     OptsPage::kTVTunerWriteFailed},
};

// The work modes of the three choices.
constexpr std::int32_t kModePreview = 1;
constexpr std::int32_t kModeAvi = 2;
constexpr std::int32_t kModeAviType2 = 6;

}  // namespace

const TDeviceFamily& FamilyOf(OptsTree::TDevicePageKind kind) {
  for (const TDeviceFamily& f : kFamilies)
    if (f.kind == kind) return f;
  // An unknown kind falls back to the first row. The result refers into this static table, so the
  // m_family reference held by each page stays valid.
  return kFamilies[0];
}

COptsCaptureDevice::COptsCaptureDevice(const TDeviceFamily& family, bool primary, QWidget* parent)
    : COptsPage(OptsTree::DevicePageCaption(family.kind, primary), parent),
      m_family(family),
      m_nChannel(primary ? 0 : 1),
      m_channelText(primary ? "Primary channel" : "Assistant channel") {
  auto* layout = new QVBoxLayout(this);
  m_pChannel = new QLabel(this);
  m_pChannel->setObjectName(QString("IDC_%1").arg(family.channelStaticId));
  layout->addWidget(m_pChannel);
  m_pGroup = new QGroupBox("Work mode", this);
  auto* group = new QVBoxLayout(m_pGroup);
  for (std::size_t i = 0; i < m_radios.size(); ++i) {
    m_radios[i] = new QRadioButton(family.radioTexts[i], m_pGroup);
    m_radios[i]->setObjectName(QString("IDC_%1").arg(family.radioIds[i]));
    group->addWidget(m_radios[i]);
  }
  // The third radio is always created, so m_radios always holds three buttons; it is only hidden
  // for families without it.
  m_radios[2]->setVisible(family.thirdShown);
  layout->addWidget(m_pGroup);
  layout->addStretch(1);
}

COptsCaptureDevice::~COptsCaptureDevice() = default;

bool COptsCaptureDevice::OnInitDialog() {
  // The channel is set before the read so the request names the page's channel.
  m_Block = TDeviceModeExchange{};
  m_Block.channel = m_nChannel;
  if (!ReadBlock(m_family.message, 0, m_Block, m_family.readFailed)) return false;
  // Any mode other than 2 or 6 shows as preview; for example, a mode of 0 or 5 checks the first
  // radio.
  m_state = {1, 0, 0};
  if (m_Block.workMode == kModeAvi) {
    m_state = {0, 1, 0};
  } else if (m_Block.workMode == kModeAviType2) {
    m_state =
        m_family.sixOnThird ? std::array<std::uint8_t, 3>{0, 0, 1} : std::array<std::uint8_t, 3>{0, 1, 0};
  }
  for (std::size_t i = 0; i < m_radios.size(); ++i) {
    m_radios[i]->setChecked(m_state[i] != 0);
    // Only the checked radio is enabled, so the user cannot pick another mode here.
    m_radios[i]->setEnabled(m_state[i] != 0);
  }
  // A read-only sheet disables the whole page, the label included.
  if (ReadOnly()) setEnabled(false);
  m_pChannel->setText(m_channelText);
  return true;
}

void COptsCaptureDevice::OnOK() {
  // Keeps the mode read so the second radio can send mode 6 back unchanged.
  const std::int32_t shown = m_Block.workMode;
  // If no radio is checked, workMode stays as read. For a webcam, a mode of 6 read shows the
  // second radio and is written back as 6, while a mode of 2 is written back as 2.
  if (m_radios[0]->isChecked()) {
    m_Block.workMode = kModePreview;
  } else if (m_radios[1]->isChecked()) {
    // The second choice also shows type 2 AVI where the page offers no
    // third: the mode goes back as it was read.
    m_Block.workMode = shown == kModeAviType2 && !m_family.sixOnThird ? kModeAviType2 : kModeAvi;
  } else if (m_radios[2]->isChecked()) {
    m_Block.workMode = kModeAviType2;
  }
  m_Block.channel = m_nChannel;
  WriteBlock(m_family.message, 0, m_Block, m_family.writeFailed);
}

COptsDVCam::COptsDVCam(bool primary, QWidget* parent)
    : COptsCaptureDevice(FamilyOf(OptsTree::DEVICE_PAGE_DVCAM), primary, parent) {}

COptsWebCam::COptsWebCam(bool primary, QWidget* parent)
    : COptsCaptureDevice(FamilyOf(OptsTree::DEVICE_PAGE_WEBCAM), primary, parent) {}

COptsTVTuner::COptsTVTuner(bool primary, QWidget* parent)
    : COptsCaptureDevice(FamilyOf(OptsTree::DEVICE_PAGE_TVTUNER), primary, parent) {}

// Kinds other than the three listed give nullptr, which callers must check.
OptsPage::COptsPage* CreateDevicePage(OptsTree::TDevicePageKind kind, bool primary) {
  switch (kind) {
    case OptsTree::DEVICE_PAGE_DVCAM: return new COptsDVCam(primary);
    case OptsTree::DEVICE_PAGE_WEBCAM: return new COptsWebCam(primary);
    case OptsTree::DEVICE_PAGE_TVTUNER: return new COptsTVTuner(primary);
    default: return nullptr;
  }
}

}  // namespace OptsCaptureDevice
