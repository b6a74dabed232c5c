// The "Graph" page's items and requests for a capture channel's settings
// dialogs, on the devices the test program provides: the items each kind of
// device offers (each one opening its dialog), an element's dialog of a
// playing channel whose changed value reaches the element, the capture
// format of a stopped channel chosen by re-opening it, and the refusal while
// playing.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTableWidget>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "device_fixture.h"
#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/capture_format_dialog.h"
#include "io/dialogs/element_settings_dialog.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/media_type.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "options/opts_direct_show.h"
#include "options/opts_direct_show_exchange.h"
#include "options/opts_exchange.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;

namespace {

class GraphPagesTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    open_test::PreparePorts(doc);
    devices.emplace(std::vector<TestDevices::TTestDevice>{TestDevices::WebCam(),
                                                          TestDevices::AudioInput("Test Microphone A")},
                    false);
    host.SetRunner([this](QDialog& dialog) {
      ++dialogs;
      // Widgets belong to the UI thread, whichever thread asked for them.
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offUiThread;
      return run ? run(dialog) : int(QDialog::Rejected);
    });
    doc.Dialogs().propertyPages = &host;
    ASSERT_TRUE(doc.OpenDeviceSource(device_test::WebCamRecord(), 0));
  }
  void TearDown() override {
    EXPECT_EQ(offUiThread, 0);
    StopPlaying();
    devices.reset();
  }
  void StartPlaying() {
    ASSERT_TRUE(doc.m_Engine.StartPlaying());
    // The channel's session runs once its frames come.
    ASSERT_TRUE(doc_test::RunUntil([this] { return doc.m_Engine.m_Channel[0].nFrameCount.load() >= 2; }));
  }
  void StopPlaying() {
    if (!doc.m_Engine.IsRunning()) return;
    doc.m_Engine.StopPlaying();
    EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  }
  // An item request of the page: whether the document answered it.
  bool Request(std::int32_t code, int channel = 0) {
    TDirectShowExchange block;
    block.header.op = OPTS_XCHG_APPLY;
    block.channel = channel;
    block.itemCode = code;
    doc.ExchangeDirectShowSettings(block);
    return block.header.answered != 0;
  }
  // The video element's pattern as its dialog shows it (the dialog is
  // built from the element's values), the dialog cancelled.
  QString ShownPattern() {
    QString shown;
    run = [&](QDialog& dialog) {
      auto& settings = dynamic_cast<ElementSettings::CElementSettingsDialog&>(dialog);
      if (auto* pattern = qobject_cast<QComboBox*>(settings.Editor("pattern")))
        shown = pattern->currentText();
      return int(QDialog::Rejected);
    };
    EXPECT_TRUE(Request(GRAPH_ITEM_VIDEO_CAPTURE));
    run = nullptr;
    return shown;
  }

  ElementSettings::CPropertyPageHostQt host;
  std::function<int(QDialog&)> run;
  int dialogs = 0;
  int offUiThread = 0;
  std::optional<device_test::TTestDeviceSet> devices;
  ZarnDoc::CZarnDoc doc;
};

TEST_F(GraphPagesTest, TheCamerasDialogOfAPlayingChannelSetsItsElement) {
  // Stopped, the channel has no session: nothing shows, nothing is answered.
  EXPECT_FALSE(Request(GRAPH_ITEM_VIDEO_CAPTURE));
  EXPECT_EQ(dialogs, 0);

  StartPlaying();
  EXPECT_EQ(ShownPattern(), "colors");  // the test camera's pattern
  run = [&](QDialog& dialog) {
    auto& settings = dynamic_cast<ElementSettings::CElementSettingsDialog&>(dialog);
    auto* pattern = qobject_cast<QComboBox*>(settings.Editor("pattern"));
    EXPECT_NE(pattern, nullptr);
    if (pattern) pattern->setCurrentIndex(pattern->findText("black"));
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(Request(GRAPH_ITEM_VIDEO_CAPTURE));
  EXPECT_EQ(ShownPattern(), "black");
  EXPECT_EQ(dialogs, 3);
  EXPECT_TRUE(sink.Texts().empty());

  // Items the camera's session has nothing for are not answered, and no
  // dialog shows: no sound input, page 4, no tuner, no renderer page.
  run = [](QDialog&) { return int(QDialog::Accepted); };
  for (std::int32_t code : {GRAPH_ITEM_AUDIO_CAPTURE, GRAPH_ITEM_CROSSBAR_1, GRAPH_ITEM_CROSSBAR_0,
                            GRAPH_ITEM_TV_TUNER, GRAPH_ITEM_VIDEO_RENDERER, GRAPH_ITEM_DVD_CONTROL}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(Request(code));
  }
  // Nor is a channel without a source.
  EXPECT_FALSE(Request(GRAPH_ITEM_VIDEO_CAPTURE, 2));
  EXPECT_EQ(dialogs, 3);
}

TEST_F(GraphPagesTest, TheCaptureFormatIsRefusedWhilePlayingAndChosenByReopeningWhenStopped) {
  StartPlaying();
  EXPECT_TRUE(Request(GRAPH_ITEM_CAPTURE_PIN));
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{
                              "Stop currently played stream(s) before reconfiguring media stream format."});
  EXPECT_EQ(dialogs, 0);
  StopPlaying();
  sink.Clear();

  // Stopped: the device is re-opened with its format page first; the
  // format chosen is the channel's picture and its saved video format. The
  // sound device attached to the channel stays attached.
  ASSERT_EQ(doc.m_Source[0].nWidth, 320);
  ReadStream::TReaderDeviceSettings& settings = doc.ChannelReader(0).DeviceSettings();
  settings.bAudioFromChannel = true;
  settings.nAudioChannel = 1;
  settings.sAudioDevicePath = "WaveInID:0";
  settings.nDeviceValue1 = 1;
  QStringList listed;
  run = [&](QDialog& dialog) {
    auto& formats = dynamic_cast<ElementSettings::CCaptureFormatDialog&>(dialog);
    for (int row = 0; row < formats.Table()->rowCount(); ++row)
      listed << formats.Table()->item(row, 0)->text() + "x" + formats.Table()->item(row, 1)->text();
    formats.Choose(1);
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(Request(GRAPH_ITEM_CAPTURE_PIN));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(listed, (QStringList{"320x240", "640x480"}));
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_TRUE(doc.m_Source[0].bOpen);
  EXPECT_EQ(doc.m_Source[0].nWidth, 640);
  EXPECT_EQ(doc.m_Source[0].nHeight, 480);
  EXPECT_EQ(doc.m_Source[0].sDisplayName, "Test WebCam");
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_DEVICE);
  const TMediaFormatRecord& saved = doc.ChannelReader(0).DeviceSettings().videoFormatRecord;
  EXPECT_TRUE(saved.subtype == DShowMgr::MEDIASUBTYPE_YUY2);
  EXPECT_EQ(saved.vih.bmi.biWidth, 640);
  EXPECT_EQ(saved.vih.bmi.biHeight, 480);
  EXPECT_TRUE(settings.bAudioFromChannel);
  EXPECT_EQ(settings.nAudioChannel, 1);
  EXPECT_EQ(settings.sAudioDevicePath, "WaveInID:0");
  EXPECT_EQ(settings.nDeviceValue1, 1);

  // A channel without a capture device, or with a sound input, has no
  // format to choose: nothing is re-opened or answered.
  EXPECT_FALSE(Request(GRAPH_ITEM_CAPTURE_PIN, 2));
  ZarnDoc::CZarnDoc::TDeviceOpenRecord microphone;
  microphone.deviceCategory = SDC_AUDIO_INPUT;
  microphone.deviceKind = SDC_AUDIO_INPUT;
  microphone.name = "Test Microphone A";
  microphone.waveInId = 0;
  ASSERT_TRUE(doc.OpenDeviceSource(microphone, 1));
  EXPECT_FALSE(Request(GRAPH_ITEM_CAPTURE_PIN, 1));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(sink.Texts().empty());
}

// The page's items of each capture channel while the devices play, as the
// page lists them from the document's answer: a webcam, a TV tuner and an
// audio input each in a channel of their own, then the webcam again with
// an audio input attached. Each item offered opens its dialog.
class GraphItemsTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    // Only the test's own devices are listed: the machine's PipeWire
    // devices do not belong to it, and listing them waits on PipeWire
    // daemons that other test programs start and stop meanwhile.
    if (GstPluginFeature* pipeWire = gst_registry_lookup_feature(gst_registry_get(), kPipeWireProvider)) {
      m_nPipeWireRank = gst_plugin_feature_get_rank(pipeWire);
      gst_plugin_feature_set_rank(pipeWire, GST_RANK_NONE);
      gst_object_unref(pipeWire);
    }
    devices.emplace(std::vector<TestDevices::TTestDevice>{TestDevices::WebCam(), TestDevices::Tuner(),
                                                          TestDevices::AudioInput("Test Microphone A", 440),
                                                          TestDevices::AudioInput("Test Microphone B", 660)});
    host.SetRunner([this](QDialog&) {
      ++dialogs;
      return int(QDialog::Rejected);
    });
    doc.Dialogs().propertyPages = &host;
    for (int ch = 0; ch < 4; ++ch) doc.ch_bEnableProcess[ch] = doc.EngineChannel(ch).bPlayEnable = true;
  }
  void TearDown() override {
    StopPlaying();
    doc.Dialogs().propertyPages = nullptr;  // the host goes before the document's window
    devices.reset();
    if (GstPluginFeature* pipeWire = gst_registry_lookup_feature(gst_registry_get(), kPipeWireProvider)) {
      gst_plugin_feature_set_rank(pipeWire, m_nPipeWireRank);
      gst_object_unref(pipeWire);
    }
  }
  static constexpr const char* kPipeWireProvider = "pipewiredeviceprovider";
  guint m_nPipeWireRank = GST_RANK_NONE;
  void StopPlaying() {
    if (!doc.m_Engine.IsRunning()) return;
    doc.m_Engine.StopPlaying();
    EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  }
  // File > Open > Media Device... into this document: the device into the
  // channel, and the audio input into its own channel attached to it when
  // one is named.
  void OpenFromDialog(const QString& device, int channel, const QString& attached = {},
                      int attachedChannel = -1) {
    doc.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
      dialog.Initialise();
      device_test::Choose(dialog.DeviceList(), device);
      dialog.DocumentList()->setCurrentIndex(dialog.DocumentList()->findData(1));
      emit dialog.DocumentList()->activated(dialog.DocumentList()->currentIndex());
      dialog.ChannelList()->setCurrentIndex(dialog.ChannelList()->findData(channel));
      if (!attached.isEmpty()) {
        dialog.SetPickerRunner([&](OpenDevice::COpenDevice& picker) {
          picker.Initialise();
          device_test::Choose(picker.DeviceList(), attached);
          picker.ChannelList()->setCurrentIndex(picker.ChannelList()->findData(attachedChannel));
          picker.accept();
          return true;
        });
        dialog.BrowseButton()->click();
        dialog.AttachBox()->click();
      }
      dialog.accept();
      return true;
    };
    doc.OnFileOpenDevice();
    doc.Dialogs().deviceDialog = nullptr;
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  }
  // The channels' sessions tell their kind before their graphs are built:
  // an item opens once the graph runs.
  bool GraphsRun(std::initializer_list<int> channels) {
    return doc_test::RunUntil([&] {
      for (int ch : channels)
        if (doc.ChannelReader(ch).MediaSession().GetState() != DShowMgr::GRAPH_RUNNING) return false;
      return true;
    });
  }
  // The items the page lists for the channel; with bOpenEach each one is
  // opened with "Options...", which must show its dialog.
  std::vector<std::string> ItemsListed(int channel, bool bOpenEach = false) {
    OptsDirectShow::COptsDirectShow page;
    page.SetOwner(doc.ControllerView());
    page.Initialize();
    EXPECT_TRUE(page.InitResult());
    page.ShowChannel(channel);
    std::vector<std::string> items;
    for (int i = 0; i < page.m_pItems->count(); ++i) {
      items.push_back(page.m_pItems->itemText(i).toStdString());
      if (!bOpenEach) continue;
      page.m_pItems->setCurrentIndex(i);
      const int before = dialogs;
      page.OnOptions();
      EXPECT_EQ(dialogs, before + 1) << items.back() << " showed no dialog";
    }
    if (bOpenEach) {
      EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
    }
    return items;
  }
  std::vector<std::string> ItemsOpened(int channel) { return ItemsListed(channel, true); }

  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  std::optional<device_test::TTestDeviceSet> devices;
  ElementSettings::CPropertyPageHostQt host;
  int dialogs = 0;
};

TEST_F(GraphItemsTest, EachCaptureChannelOffersTheItemsOfItsOwnDevice) {
  using Items = std::vector<std::string>;
  OpenFromDialog("Test WebCam", 0);
  OpenFromDialog("Test TV tuner", 2);
  OpenFromDialog("Test Microphone B", 3);
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  // The devices tell their parts when their sessions start; the items
  // open once the sessions' graphs run.
  ASSERT_TRUE(doc_test::RunUntil([this] {
    return doc.DeviceFindings(0).nKind == SDC_WEBCAM && doc.DeviceFindings(2).nKind == SDC_TV_TUNER &&
           doc.DeviceFindings(3).nKind == SDC_AUDIO_INPUT;
  }));
  ASSERT_TRUE(GraphsRun({0, 2, 3}));
  EXPECT_EQ(ItemsOpened(0), (Items{"Video device capture filter"}));
  // The tuner's own input selector is the first one.
  EXPECT_EQ(ItemsOpened(2), (Items{"Video device capture filter", "Cross bar 0", "TV Tuner settings"}));
  EXPECT_EQ(ItemsOpened(3), (Items{"Audio device capture filter"}));
  StopPlaying();

  // The webcam again, with microphone A attached in channel 2: its session
  // carries both.
  OpenFromDialog("Test WebCam", 0, "Test Microphone A", 1);
  ASSERT_TRUE(doc.ChannelReader(0).DeviceSettings().bAudioFromChannel);
  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  ASSERT_TRUE(doc_test::RunUntil([this] { return doc.DeviceFindings(0).bAudioFound; }));
  ASSERT_TRUE(GraphsRun({0}));
  EXPECT_EQ(ItemsOpened(0), (Items{"Audio device capture filter", "Video device capture filter"}));
}

// A channel's sound input is offered as soon as the channel holds it, before
// any session of the channel ran: an audio input's own channel, the channel
// of a webcam that carries an attached input's sound, and the attached
// input's channel. A webcam opened again without one offers none; once
// played, the sound inputs' items open their dialogs.
TEST_F(GraphItemsTest, ASoundInputIsOfferedAsSoonAsItsChannelHoldsIt) {
  static constexpr const char* kSound = "Audio device capture filter";
  const auto offers = [this](int channel) {
    const std::vector<std::string> items = ItemsListed(channel);
    return std::find(items.begin(), items.end(), kSound) != items.end();
  };
  OpenFromDialog("Test WebCam", 0, "Test Microphone A", 1);
  OpenFromDialog("Test TV tuner", 2);
  OpenFromDialog("Test Microphone B", 3);
  for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(doc.DeviceFindings(ch).nKind, 0) << "channel " << ch + 1 << " ran";
  EXPECT_TRUE(offers(3));
  EXPECT_TRUE(offers(0));
  EXPECT_TRUE(offers(1));
  EXPECT_FALSE(offers(2)) << "a tuner has no sound input of its own";
  // The sound input is the list's first item.
  for (int ch : {0, 3}) {
    const std::vector<std::string> items = ItemsListed(ch);
    ASSERT_FALSE(items.empty()) << "channel " << ch + 1;
    EXPECT_EQ(items.front(), kSound) << "channel " << ch + 1;
  }

  ASSERT_TRUE(doc.m_Engine.StartPlaying());
  ASSERT_TRUE(doc_test::RunUntil([this] { return doc.DeviceFindings(0).bAudioFound; }));
  ASSERT_TRUE(GraphsRun({0, 1, 3}));
  for (int ch : {0, 1, 3}) {
    EXPECT_TRUE(offers(ch)) << "channel " << ch + 1;
    const int before = dialogs;
    TDirectShowExchange block;
    block.header.op = OPTS_XCHG_APPLY;
    block.itemCode = GRAPH_ITEM_AUDIO_CAPTURE;
    block.channel = ch;
    std::string text;
    block.text = &text;
    doc.ExchangeDirectShowSettings(block);
    EXPECT_TRUE(block.header.answered) << "channel " << ch + 1;
    EXPECT_EQ(dialogs, before + 1) << "channel " << ch + 1 << " showed no dialog";
  }
  StopPlaying();

  OpenFromDialog("Test WebCam", 0);
  EXPECT_FALSE(doc.ChannelReader(0).DeviceSettings().bAudioFromChannel);
  EXPECT_FALSE(offers(0)) << "the webcam opened again without a sound input offers one";
  EXPECT_TRUE(offers(3));
}

}  // namespace
