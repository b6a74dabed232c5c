// A document whose media file's sound output is held for good while it
// plays: the controller's info line names the channel, and Stop and Play
// still work (the line goes with the stop).

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/media_session.h"
#include "io/dshow/sound_output.h"
#include "shell/command_ids.h"
#include "tests/document/document_fixture.h"
#include "tests/document/settings_application.h"
#include "tests/support/message_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHeld =
    "Channel 1: the sound output stopped and could not be started again; Stop and Play start it afresh.";

// A file with a moving picture and sound (2 s), made once.
std::string SoundFile() {
  static const std::string file = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "tovrin-sound-doc-XXXXXX").string();
    if (!mkdtemp(folder.data())) return std::string();
    // Gone when the test program ends.
    static const struct TRemove {
      std::string path;
      ~TRemove() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
      }
    } remove{folder};
    const std::string path = folder + "/tone.mp4";
    const std::string command =
        "gst-launch-1.0 -q -e videotestsrc pattern=ball num-buffers=50 ! "
        "video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! x264enc speed-preset=ultrafast ! "
        "h264parse ! mp4mux name=m ! filesink location=" +
        path +
        " audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! avenc_aac "
        "! m. "
        ">/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path) ? path : std::string();
  }();
  return file;
}

std::atomic<GstElement*> g_pSink{nullptr};
void KeepSink(GstElement* pSink) {
  if (GstElement* old = g_pSink.exchange(GST_ELEMENT(gst_object_ref(pSink)))) gst_object_unref(old);
}

std::atomic<bool> g_bRelease{false};
// Holds every buffer at the output's pad until released (a flush lets the
// one held go, and holds the next).
GstPadProbeReturn HoldForGood(GstPad* pPad, GstPadProbeInfo*, gpointer) {
  while (!g_bRelease.load()) {
    GST_OBJECT_LOCK(pPad);
    const bool bFlushing = GST_PAD_IS_FLUSHING(pPad);
    GST_OBJECT_UNLOCK(pPad);
    if (bFlushing) break;
    std::this_thread::sleep_for(2ms);
  }
  return GST_PAD_PROBE_OK;
}

class SoundStallDocumentTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  SoundStallDocumentTest() {
    // A silent output at the stream's pace: no server is needed to hold one.
    setenv(DShowMgr::kAudioSinkVariable, "fakesink", 1);
    DShowMgr::UseMediaGraph();
    DShowMgr::SetSoundSinkObserver(&KeepSink);
    g_bRelease = false;
  }
  ~SoundStallDocumentTest() override {
    g_bRelease = true;
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
    DShowMgr::SetSoundSinkObserver(nullptr);
    if (GstElement* sink = g_pSink.exchange(nullptr)) gst_object_unref(sink);
  }
  void PlayOrPause() {
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr));
  }
  std::string InfoLine() { return doc.ControllerView()->InfoLine()->text().toStdString(); }
  std::int32_t Frames() { return doc.m_Engine.m_Channel[0].nFrameCount.load(); }

  open_test::TSettingsApplication app;
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

TEST_F(SoundStallDocumentTest, AHeldSoundOutputIsToldWithItsChannelAndStopAndPlayStillWork) {
  const std::string file = SoundFile();
  ASSERT_FALSE(file.empty()) << "the sound file could not be made";
  ASSERT_TRUE(doc.OpenSource(file, 0));
  PlayOrPause();
  ASSERT_TRUE(doc_test::RunUntil([this] { return doc.m_Engine.IsRunning() && Frames() >= 3; }));
  GstElement* sink = g_pSink.load();
  ASSERT_NE(sink, nullptr);
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  ASSERT_NE(pad, nullptr);
  const gulong probe = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &HoldForGood, nullptr, nullptr);
  const auto held = std::chrono::steady_clock::now();
  EXPECT_TRUE(doc_test::RunUntil([this] { return InfoLine() == kHeld; })) << InfoLine();
  EXPECT_GE(std::chrono::steady_clock::now() - held, 1900ms);

  // Stop works, and takes the line back.
  doc.m_Engine.StopPlaying();
  EXPECT_TRUE(doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_TRUE(doc_test::RunUntil([this] { return InfoLine() != kHeld; })) << InfoLine();
  g_bRelease = true;
  gst_pad_remove_probe(pad, probe);
  gst_object_unref(pad);

  // Play works: the picture moves again.
  PlayOrPause();
  ASSERT_TRUE(doc_test::RunUntil([this] { return doc.m_Engine.IsRunning(); }));
  const std::int32_t before = Frames();
  EXPECT_TRUE(doc_test::RunUntil([&] { return Frames() > before + 2; }));
  EXPECT_NE(InfoLine(), kHeld);
}

}  // namespace
