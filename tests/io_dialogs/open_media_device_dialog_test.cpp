// The Open Media Device dialog on device lists the tests make.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "io/dialogs/open_media_device_dialog.h"
#include "platform/message_sink.h"

using OpenDevice::COpenDevice;
using OpenDevice::TDeviceEntry;

namespace {

// A device source with a fixed list and kinds; counts what it was asked.
class TListSource final : public OpenDevice::IDeviceSource {
 public:
  // Every device the source can list, with its kind by path. The counters record each call, so
  // tests can tell a cached answer from one asked again.
  std::vector<TDeviceEntry> devices;
  std::map<std::string, std::int32_t> kinds;  // by path; missing: detection fails
  std::map<std::string, int> detections;
  int enumerations = 0;
  // Category 2 marks video and 1 marks audio, as the Video and Audio helpers set them. The output
  // is cleared first, so a refresh never keeps old entries.
  bool Enumerate(bool bVideo, bool bAudio, std::vector<TDeviceEntry>* pDevices) override {
    ++enumerations;
    pDevices->clear();
    for (const TDeviceEntry& d : devices)
      if ((d.nCategory == 2 && bVideo) || (d.nCategory == 1 && bAudio)) pDevices->push_back(d);
    return true;
  }
  // Every call is counted, failures included, so the caching tests can see a failed detection
  // being retried.
  bool Detect(const std::string& path, std::int32_t* pKind) override {
    ++detections[path];
    const auto it = kinds.find(path);
    if (it == kinds.end()) return false;
    *pKind = it->second;
    return true;
  }
};

// A video entry has a path, an id of -1 and category 2. An audio entry has an empty path, its
// wave-in id and category 1, and the dialog shows it as "WaveInID:<id>".
TDeviceEntry Video(const std::string& name, const std::string& path) {
  return {name, name + " description", path, -1, 2};
}
TDeviceEntry Audio(const std::string& name, std::int32_t id) {
  return {name, name + " description", "", id, 1};
}

// The guard installs a recording sink for one test and puts the previous sink back when it goes
// out of scope, so the test can read exactly the messages it caused.
class MessageGuard {
 public:
  MessageGuard() : m_pPrevious(platform::SetMessageSink(&sink)) {}
  ~MessageGuard() { platform::SetMessageSink(m_pPrevious); }
  platform::TRecordingMessageSink sink;

 private:
  platform::IMessageSink* m_pPrevious;
};

// QComboBox emits activated only on user interaction, not on setCurrentIndex, so the signal is
// emitted by hand to make the dialog react as if the row were picked.
void Select(COpenDevice& dlg, int index) {
  dlg.DeviceList()->setCurrentIndex(index);
  emit dlg.DeviceList()->activated(index);
}

// Twenty-one devices check that the list has no fixed limit. Each item is numbered by its row, as
// in "20: Camera 20".
TEST(OpenMediaDeviceDialog, ListsEveryDeviceHoweverMany) {
  TListSource source;
  for (int i = 0; i < 21; ++i)
    source.devices.push_back(Video("Camera " + std::to_string(i), "cam:" + std::to_string(i)));
  COpenDevice dlg(source);
  dlg.Initialise();
  ASSERT_EQ(dlg.DeviceList()->count(), 21);
  EXPECT_EQ(dlg.DeviceList()->itemText(0), "0: Camera 0");
  EXPECT_EQ(dlg.DeviceList()->itemText(20), "20: Camera 20");
  EXPECT_EQ(dlg.windowTitle(), "Open Media Device");
}

// Kinds 3, 4 and 5 show as DVCam, WebCam and TV tuner. A path the source cannot detect shows as a
// generic video input. Only the webcam brings up the attachment controls.
TEST(OpenMediaDeviceDialog, AVideoDeviceIsDetectedOncePerListAndShowsItsKind) {
  TListSource source;
  source.devices = {Video("DV", "dv:0"), Video("Cam", "cam:0"), Video("TV", "tv:0"), Video("Odd", "odd:0"),
                    Audio("Mic", 3)};
  source.kinds = {{"dv:0", 3}, {"cam:0", 4}, {"tv:0", 5}};
  COpenDevice dlg(source);
  dlg.Initialise();  // selects the first device
  const struct {
    int index;
    const char* type;
    const char* path;
    bool bAttach;
  } cases[] = {{0, "DVCam", "dv:0", false},
               {1, "WebCam", "cam:0", true},
               {2, "TV tuner", "tv:0", false},
               {3, "Video input device", "odd:0", false},
               {4, "Audio input device", "WaveInID:3", false}};
  // Going through the list twice shows that a kind that was found is kept: successful paths are
  // asked once, while odd:0, which fails, is asked on each round.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      Select(dlg, c.index);
      EXPECT_EQ(dlg.TypeEdit()->text(), c.type);
      EXPECT_EQ(dlg.PathEdit()->text(), c.path);
      EXPECT_EQ(dlg.DescriptionEdit()->text().toStdString(), source.devices[c.index].name + " description");
      EXPECT_EQ(!dlg.AttachGroup()->isHidden(), c.bAttach);
    }
  }
  EXPECT_EQ(source.detections["dv:0"], 1);
  EXPECT_EQ(source.detections["cam:0"], 1);
  EXPECT_EQ(source.detections["tv:0"], 1);
  EXPECT_EQ(source.detections["odd:0"], 2);    // a failed detection is tried again
  EXPECT_EQ(source.detections.count(""), 0u);  // audio inputs are not detected
  // A fresh list forgets the kinds.
  dlg.RefreshButton()->click();
  Select(dlg, 1);
  EXPECT_EQ(source.detections["cam:0"], 2);
}

TEST(OpenMediaDeviceDialog, TheChannelListFollowsTheDocumentChoice) {
  TListSource source;
  source.devices = {Video("Cam", "cam:0")};
  COpenDevice dlg(source);
  // Channels are numbered from zero while their texts count from one. Making channel 2 unavailable
  // before Initialise removes "Media Channel 3", so the third row is channel 3, shown as "Media
  // Channel 4".
  dlg.SetChannelAvailable(2, false);
  dlg.Initialise();
  ASSERT_EQ(dlg.DocumentList()->count(), 2);
  EXPECT_EQ(dlg.DocumentList()->itemText(0), "New document");
  EXPECT_EQ(dlg.DocumentList()->itemText(1), "Active document");
  ASSERT_EQ(dlg.ChannelList()->count(), 1);
  EXPECT_EQ(dlg.ChannelList()->itemText(0), "Media channel 1, Primary");
  // A new document offers only the primary channel. Switching to the active document lists every
  // available channel.
  dlg.DocumentList()->setCurrentIndex(1);
  emit dlg.DocumentList()->activated(1);
  ASSERT_EQ(dlg.ChannelList()->count(), 3);
  EXPECT_EQ(dlg.ChannelList()->itemText(1), "Media Channel 2, Assistant");
  EXPECT_EQ(dlg.ChannelList()->itemText(2), "Media Channel 4");
  dlg.ChannelList()->setCurrentIndex(2);
  dlg.accept();
  EXPECT_TRUE(dlg.Accepted());
  EXPECT_EQ(dlg.DocumentChoice(), 1);
  EXPECT_EQ(dlg.Channel(), 3);
}

// Browse opens a second dialog as a picker through the runner. The picker is limited to audio
// inputs in the active document and leaves out the camera's channel 0. Its first row is therefore
// channel 1, shown as "Open to channel 2".
TEST(OpenMediaDeviceDialog, BrowsePicksAnAudioInputForAnotherChannel) {
  TListSource source;
  source.devices = {Video("Cam", "cam:0"), Audio("Mic A", 0), Audio("Mic B", 1)};
  source.kinds = {{"cam:0", 4}};
  COpenDevice dlg(source);
  dlg.SetDocumentChoice(1);
  dlg.Initialise();
  dlg.ChannelList()->setCurrentIndex(0);  // channel 1 for the camera
  // "Attach" does not stay checked before a device was picked.
  dlg.AttachBox()->click();
  EXPECT_FALSE(dlg.AttachBox()->isChecked());
  bool ran = false;
  dlg.SetPickerRunner([&](COpenDevice& picker) {
    ran = true;
    picker.Initialise();
    EXPECT_FALSE(picker.VideoBox()->isChecked());
    EXPECT_FALSE(picker.VideoBox()->isEnabled());
    EXPECT_FALSE(picker.AudioBox()->isEnabled());
    EXPECT_EQ(picker.DeviceList()->count(), 2);  // audio inputs only
    EXPECT_EQ(picker.DocumentList()->count(), 1);
    EXPECT_EQ(picker.DocumentList()->itemText(0), "Active document");
    EXPECT_EQ(picker.ChannelList()->count(), 3);  // every channel but the camera's
    EXPECT_EQ(picker.ChannelList()->findData(0), -1);
    Select(picker, 1);
    picker.ChannelList()->setCurrentIndex(0);  // channel index 1
    picker.accept();
    return true;
  });
  dlg.BrowseButton()->click();
  ASSERT_TRUE(ran);
  EXPECT_EQ(dlg.AttachedNameEdit()->text(), "Mic B");
  EXPECT_EQ(dlg.AttachedIdEdit()->text(), "WaveInID:1");
  EXPECT_EQ(dlg.AttachedChannelLabel()->text(), "Open to channel 2");
  dlg.AttachBox()->click();
  EXPECT_TRUE(dlg.AttachBox()->isChecked());
  dlg.accept();
  EXPECT_TRUE(dlg.Attach());
  EXPECT_EQ(dlg.AttachedChannel(), 1);
  EXPECT_EQ(dlg.AttachedWaveInId(), 1);
  EXPECT_EQ(dlg.AttachedIndex(), 1);
  EXPECT_EQ(dlg.AttachedName(), "Mic B");
}

// With no devices, a message is shown and OK rejects the dialog instead of accepting an empty
// choice.
TEST(OpenMediaDeviceDialog, NoDeviceIsToldAndOkThenCancels) {
  MessageGuard messages;
  TListSource source;
  COpenDevice dlg(source);
  dlg.Initialise();
  EXPECT_EQ(messages.sink.Texts(),
            std::vector<std::string>{"There are no media devices of the selected type(s) available"});
  EXPECT_EQ(dlg.DeviceList()->count(), 0);
  dlg.accept();
  EXPECT_FALSE(dlg.Accepted());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Neither box checked: the same text, without asking the source.
  source.devices = {Video("Cam", "cam:0")};
  messages.sink.Clear();
  const int asked = source.enumerations;
  dlg.VideoBox()->setChecked(false);
  // With both boxes cleared, the dialog shows the same message without asking the source, so the
  // enumeration count stays unchanged.
  dlg.AudioBox()->click();  // unchecks Audio and lists again
  EXPECT_EQ(source.enumerations, asked);
  EXPECT_EQ(messages.sink.Texts().size(), 1u);
}

TEST(OpenMediaDeviceDialog, TheAttachedAudioDeviceCannotTakeTheDevicesChannel) {
  MessageGuard messages;
  TListSource source;
  source.devices = {Video("Cam", "cam:0"), Audio("Mic A", 0)};
  source.kinds = {{"cam:0", 4}};
  COpenDevice dlg(source);
  dlg.SetDocumentChoice(1);
  dlg.Initialise();
  // Channels are found by their data, not their row, because rows skip unavailable channels.
  const auto chooseChannel = [&dlg](int channel) {
    dlg.ChannelList()->setCurrentIndex(dlg.ChannelList()->findData(channel));
  };
  chooseChannel(1);  // the camera to channel 2
  dlg.SetPickerRunner([](COpenDevice& picker) {
    picker.Initialise();
    picker.ChannelList()->setCurrentIndex(picker.ChannelList()->findData(2));  // channel 3
    picker.accept();
    return true;
  });
  dlg.BrowseButton()->click();
  dlg.AttachBox()->click();
  ASSERT_EQ(dlg.AttachedChannelLabel()->text(), "Open to channel 3");
  // The camera's channel chosen again, now the audio device's: OK refuses
  // the pair and the dialog stays open.
  chooseChannel(2);
  dlg.accept();
  EXPECT_FALSE(dlg.Accepted());
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_EQ(
      messages.sink.Texts(),
      std::vector<std::string>{"The attached audio device opens to channel 3, the channel chosen for the "
                               "device: choose another channel for one of them."});
  // Another channel for the camera: the pair opens.
  chooseChannel(3);
  dlg.accept();
  EXPECT_TRUE(dlg.Accepted());
  EXPECT_TRUE(dlg.Attach());
  EXPECT_EQ(dlg.Channel(), 3);
  EXPECT_EQ(dlg.AttachedChannel(), 2);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace

// Shown, the dialog takes the height of what it shows: without the
// attachment controls (a DV camcorder, an audio input) it is shorter by
// them, with no empty band in their place, and a webcam brings them back.
TEST(OpenMediaDeviceDialog, TheDialogTakesTheHeightOfWhatItShows) {
  TListSource source;
  source.devices = {Video("Cam", "/dev/video0"), Video("DV", "/dev/video2"), Audio("Mic", 0)};
  source.kinds = {{"/dev/video0", 4}, {"/dev/video2", 3}};
  COpenDevice dlg(source);
  dlg.SetDocumentChoice(1);
  // The dialog is shown and events are processed so that sizes are real. The first device is the
  // webcam, so the dialog starts with the attachment group visible.
  dlg.show();
  QApplication::processEvents();
  ASSERT_TRUE(dlg.AttachGroup()->isVisible());
  const int withAttachment = dlg.height();
  const int attachment = dlg.AttachGroup()->height();
  // Row 1 is the DV camera and row 2 the audio input. Neither shows the attachment group, so the
  // height must drop by at least that group's height and match the size hint.
  for (int index : {1, 2}) {
    SCOPED_TRACE(index);
    Select(dlg, index);
    QApplication::processEvents();
    EXPECT_FALSE(dlg.AttachGroup()->isVisible());
    EXPECT_LE(dlg.height(), withAttachment - attachment);
    EXPECT_EQ(dlg.height(), dlg.sizeHint().height());
  }
  Select(dlg, 0);
  QApplication::processEvents();
  EXPECT_TRUE(dlg.AttachGroup()->isVisible());
  EXPECT_EQ(dlg.height(), withAttachment);
}
