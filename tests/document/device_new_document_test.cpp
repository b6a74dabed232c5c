// File > Open > Media Device... into a new document: the device (and the
// audio input attached to it) goes into the new document's channels, made
// as File > New makes a document, while the document the command came from
// keeps its channels, whether it plays or not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device_fixture.h"
#include "document/child_frame.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "platform/qt/commands.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;
using ChildFrameSplitter::CChildFrameSplitter;

namespace {

// The main window with one media document; File > New adds another, as the
// application does it (a media document window from the template's factory).
struct TMainWindowWithDocument {
  TMainWindowWithDocument() {
    application.OnCommand(shell::ID_FILE_NEW, [this] {
      shell::IChildFrame* made = ChildFrameSplitter::CreateMediaDocumentFrame(frame->MdiClient());
      if (made) frame->AddChildFrame(made);
    });
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &application);
    EXPECT_TRUE(frame->LoadFrame());
    frame->show();
    QApplication::processEvents();
    first = static_cast<CChildFrameSplitter*>(ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
    frame->AddChildFrame(first);
    QApplication::processEvents();
  }
  ~TMainWindowWithDocument() {
    for (shell::IChildFrame* f : frame->ChildFrames())
      if (auto* doc = dynamic_cast<ZarnDoc::CZarnDoc*>(f->Document()); doc && doc->m_Engine.IsRunning()) {
        doc->m_Engine.StopPlaying();
        doc_test::RunUntil([doc] { return !doc->m_Engine.IsRunning(); });
      }
    std::vector<QPointer<QWidget>> windows;
    for (shell::IChildFrame* f : frame->ChildFrames()) windows.push_back(f->Widget());
    for (const QPointer<QWidget>& w : windows) delete w.data();
    frame.reset();
    shell::SetMainWindow(nullptr);
  }
  ZarnDoc::CZarnDoc& First() { return *first->MediaDocument(); }
  // The document of a window other than the first; nullptr when none.
  ZarnDoc::CZarnDoc* Other() {
    for (shell::IChildFrame* f : frame->ChildFrames())
      if (f->Widget() != first.data()) return dynamic_cast<ZarnDoc::CZarnDoc*>(f->Document());
    return nullptr;
  }

  shell::TShellState state;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget application;
  std::unique_ptr<MainFrame::CMainFrame> frame;
  QPointer<CChildFrameSplitter> first;
};

class DeviceIntoNewDocumentTest : public tovrin_test::TRecordedMessagesTest,
                                  public ::testing::WithParamInterface<bool> {
 protected:
  device_test::TTestDeviceSet devices{
      {TestDevices::WebCam(), TestDevices::AudioInput("Test Microphone A", 440)}};
};

// Parameter: the first document plays while the device is opened.
TEST_P(DeviceIntoNewDocumentTest, TheDeviceFillsTheNewDocumentAndTheFirstKeepsItsChannels) {
  const bool playing = GetParam();
  TMainWindowWithDocument main;
  ZarnDoc::CZarnDoc& first = main.First();
  const std::string clip = Path("clip.yuv");
  tovrin_test::WriteAll(clip, std::vector<std::uint8_t>(640 * 480 * 3 / 2 * 30, 90));
  TOpenSourceArgs args;
  args.path = clip;
  args.channel = 0;
  ASSERT_TRUE(first.OpenSourceInChannel(args));
  const open_test::TRgbPicture before = open_test::PortPicture(first, 0);
  const std::string firstName = first.m_Source[0].sDisplayName;
  if (playing) {
    first.ch_nDecoderVideoOutPeriod = 40;
    first.ch_bEnableProcess[0] = first.EngineChannel(0).bPlayEnable = true;
    ASSERT_TRUE(first.m_Engine.StartPlaying());
    // Held paused: the short clip must not end by itself while the device
    // opens on a loaded machine.
    ASSERT_TRUE(doc_test::RunUntil([&] { return first.m_Engine.m_Channel[0].nFrameCount.load() >= 1; }));
    first.m_Engine.PausePlaying();
    ASSERT_TRUE(first.m_Engine.IsPaused());
  }

  int shown = 0;
  first.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
    ++shown;
    dialog.Initialise();
    device_test::Choose(dialog.DeviceList(), device_test::IndexOf(dialog.DeviceList(), "Test WebCam"));
    const int newDocument = dialog.DocumentList()->findData(0);
    EXPECT_GE(newDocument, 0) << "no new document offered";
    device_test::Choose(dialog.DocumentList(), newDocument);
    dialog.ChannelList()->setCurrentIndex(dialog.ChannelList()->findData(0));
    device_test::AttachAudioInput(dialog, "Test Microphone A", 1);
    dialog.accept();
    return true;
  };
  ASSERT_TRUE(first.OnCmdMsg(shell::ID_FILE_OPEN_DEVICE, platform::qt::TCmdCode::Command, nullptr));
  ASSERT_EQ(shown, 1);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();

  // A second window, whose channels 1 and 2 carry the webcam and its sound.
  ASSERT_EQ(main.frame->ChildFrames().size(), 2u);
  ZarnDoc::CZarnDoc* made = main.Other();
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, &first);
  ASSERT_TRUE(made->m_Source[0].bOpen);
  EXPECT_EQ(made->m_Source[0].eSourceCategory, SOURCE_CAT_DEVICE);
  EXPECT_EQ(made->m_Source[0].sDisplayName, "Test WebCam");
  EXPECT_EQ(made->m_Source[0].nDeviceKind, SDC_WEBCAM);
  ASSERT_TRUE(made->m_Source[1].bOpen);
  EXPECT_EQ(made->m_Source[1].sDisplayName, "Test Microphone A");
  EXPECT_FALSE(made->m_Source[2].bOpen);
  const ReadStream::TReaderDeviceSettings& video = made->ChannelReader(0).DeviceSettings();
  EXPECT_TRUE(video.bAudioFromChannel);
  EXPECT_EQ(video.nAudioChannel, 1);
  EXPECT_EQ(video.sAudioDevicePath, made->m_Source[1].sPath);
  EXPECT_LE(open_test::MaxDifference(open_test::PortPicture(*made, 0), device_test::DevicePattern("YUY2")),
            0);

  // The first document: its file in channel 1 as before, nothing in the
  // others, its reader not told of any attached sound.
  EXPECT_TRUE(first.m_Source[0].bOpen);
  EXPECT_EQ(first.m_Source[0].sDisplayName, firstName);
  EXPECT_NE(first.m_Source[0].eSourceCategory, SOURCE_CAT_DEVICE);
  for (int ch = 1; ch < 4; ++ch) EXPECT_FALSE(first.m_Source[ch].bOpen) << "channel " << ch + 1;
  EXPECT_FALSE(first.ChannelReader(0).DeviceSettings().bAudioFromChannel);
  if (playing) {
    // It was not stopped: its engine plays until it is told to stop.
    EXPECT_TRUE(first.m_Engine.IsRunning());
    first.m_Engine.StopPlaying();
    EXPECT_TRUE(doc_test::RunUntil([&] { return !first.m_Engine.IsRunning(); }));
  } else {
    EXPECT_EQ(open_test::MaxDifference(open_test::PortPicture(first, 0), before), 0);
  }
  EXPECT_FALSE(made->m_Engine.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(FirstDocument, DeviceIntoNewDocumentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Playing" : "Idle";
                         });

}  // namespace
