#pragma once
// The capture-device pages of the options tree: the work mode the primary
// or the assistant channel's reader uses for a DV camcorder, a webcam or a
// TV tuner ("Previiew", or preview and save to AVI of type 1 or 2). The
// mode is chosen with the save-stream settings; these pages show it (only
// its radio button is enabled) and send it back unchanged.

#include <array>
#include <cstdint>

#include "options/opts_device_mode_exchange.h"
#include "options/opts_page.h"
#include "options/opts_tree.h"

class QGroupBox;
class QLabel;
class QRadioButton;

namespace OptsCaptureDevice {

// What distinguishes the three pages.
struct TDeviceFamily {
  OptsTree::TDevicePageKind kind;
  UINT message;
  int channelStaticId;
  std::array<int, 3> radioIds;
  std::array<const char*, 3> radioTexts;
  bool thirdShown;  // the type 2 AVI choice
  bool sixOnThird;  // work mode 6 shows the third choice, else the second
  const char* readFailed;
  const char* writeFailed;
};
const TDeviceFamily& FamilyOf(OptsTree::TDevicePageKind kind);

class COptsCaptureDevice : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  COptsCaptureDevice(const TDeviceFamily& family, bool primary, QWidget* parent = nullptr);
  ~COptsCaptureDevice() override;

  void OnOK() override;

  int ChannelIndex() const { return m_nChannel; }
  const ZarnTypes::TDeviceModeExchange& Block() const { return m_Block; }

  QLabel* m_pChannel = nullptr;
  QGroupBox* m_pGroup = nullptr;
  std::array<QRadioButton*, 3> m_radios{};

 protected:
  bool OnInitDialog() override;

 private:
  const TDeviceFamily& m_family;
  int m_nChannel = 0;
  QString m_channelText;
  ZarnTypes::TDeviceModeExchange m_Block;
  std::array<std::uint8_t, 3> m_state{};
};

class COptsDVCam : public COptsCaptureDevice {
  Q_OBJECT
 public:
  explicit COptsDVCam(bool primary, QWidget* parent = nullptr);
};

class COptsWebCam : public COptsCaptureDevice {
  Q_OBJECT
 public:
  explicit COptsWebCam(bool primary, QWidget* parent = nullptr);
};

class COptsTVTuner : public COptsCaptureDevice {
  Q_OBJECT
 public:
  explicit COptsTVTuner(bool primary, QWidget* parent = nullptr);
};

// The tree's device page of a kind, for the primary channel or not.
OptsPage::COptsPage* CreateDevicePage(OptsTree::TDevicePageKind kind, bool primary);

}  // namespace OptsCaptureDevice
