#pragma once
// Helpers of the document tests that open the test program's capture
// devices: the devices installed for one test and taken away after it, and
// the device dialog's lists picked as the user picks them.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "tests/capture/test_devices.h"

namespace device_test {

// The devices the media graph lists for one test, with fake V4L2 controls
// behind them when asked, and their sound into the level meter; all taken
// away again at its end.
class TTestDeviceSet {
 public:
  explicit TTestDeviceSet(const std::vector<TestDevices::TTestDevice>& devices, bool v4l2Controls = true) {
    TestDevices::InstallDevices(devices);
    if (v4l2Controls) DVGraph::SetV4l2Device(&m_V4l2);
    setenv(DShowMgr::kAudioSinkVariable, TestDevices::kLevelSinkName, 1);
  }
  ~TTestDeviceSet() {
    DVGraph::SetV4l2Device(nullptr);
    TestDevices::ClearDevices();
  }
  TTestDeviceSet(const TTestDeviceSet&) = delete;
  TTestDeviceSet& operator=(const TTestDeviceSet&) = delete;

 private:
  TestDevices::CFakeV4l2 m_V4l2;
};

// What the device dialog hands the document for the test program's webcam.
inline ZarnDoc::CZarnDoc::TDeviceOpenRecord WebCamRecord() {
  ZarnDoc::CZarnDoc::TDeviceOpenRecord record;
  record.deviceCategory = ZarnTypes::SDC_VIDEO_INPUT;
  record.deviceKind = ZarnTypes::SDC_WEBCAM;
  record.name = "Test WebCam";
  record.path = "test:webcam";
  return record;
}

// The entry of the list whose text ends with `ending`; -1 when none.
inline int IndexOf(QComboBox* list, const QString& ending) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).endsWith(ending)) return i;
  return -1;
}

// Picks the entry as the user does (the list hears of it).
inline void Choose(QComboBox* list, int index) {
  list->setCurrentIndex(index);
  emit list->activated(index);
}

// Picks the entry whose text ends with `ending`; a failure when none does.
inline void Choose(QComboBox* list, const QString& ending) {
  const int index = IndexOf(list, ending);
  if (index < 0) {
    ADD_FAILURE() << "not listed: " << ending.toStdString();
    return;
  }
  Choose(list, index);
}

// Attaches the audio input whose name ends with `microphone` to the
// dialog's device, into `channel`, as the user does: the picker (Browse),
// then the attach box.
inline void AttachAudioInput(OpenDevice::COpenDevice& dialog, const QString& microphone, int channel) {
  dialog.SetPickerRunner([microphone, channel](OpenDevice::COpenDevice& picker) {
    picker.Initialise();
    Choose(picker.DeviceList(), IndexOf(picker.DeviceList(), microphone));
    picker.ChannelList()->setCurrentIndex(picker.ChannelList()->findData(channel));
    picker.accept();
    return true;
  });
  dialog.BrowseButton()->click();
  dialog.AttachBox()->click();
}

// A test device's first picture (videotestsrc colours, 320 x 240, sent in
// the raw `format`) as the channel shows it.
inline open_test::TRgbPicture DevicePattern(const char* format) {
  const std::int32_t w = 320, h = 240;
  const std::vector<std::uint8_t> rows = TestDevices::DevicePicture(format, w, h);
  if (rows.size() != static_cast<std::size_t>(w) * h * 3) return {};
  return open_test::MakeRgbPicture(w, h, [&](int x, int y) {
    const std::uint8_t* p = rows.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  });
}

}  // namespace device_test
