// A damaged DVD volume opened in one document while another document plays
// a capture device: the volume is refused with its reason, the document
// that asked for it stays empty, and the playing document's frames keep
// coming.

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)  // DVD volumes play on the media graph

#include <QApplication>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "device_fixture.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "platform/message_sink.h"
#include "platform/qt/commands.h"
#include "shell/command_ids.h"
#include "tests/support/dvd_fixture.h"

using doc_test::RunUntil;

namespace {

class DamagedDvdBesidePlayingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    opening.Doc().Dialogs().dvdFolder = nullptr;
    for (ZarnDoc::CZarnDoc* doc : {&playing.Doc(), &opening.Doc()})
      if (doc->m_Engine.IsRunning()) {
        doc->m_Engine.StopPlaying();
        RunUntil([doc] { return !doc->m_Engine.IsRunning(); });
      }
  }
  // Frames the playing document's channel 1 has had.
  std::int32_t Frames() { return playing.Doc().m_Engine.m_Channel[0].nFrameCount.load(); }

  open_test::TSettingsApplication app;
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
  device_test::TTestDeviceSet devices{{TestDevices::WebCam()}};
  doc_test::TDocumentWindow playing;
  doc_test::TDocumentWindow opening;
};

TEST_F(DamagedDvdBesidePlayingTest, TheVolumeIsRefusedWithItsReasonAndTheOtherDocumentPlaysOn) {
  struct TCase {
    dvd_test::TDamage damage;
    std::vector<const char*> reasons;  // how the first box may begin
  };
  const TCase cases[] = {
      // Every information file: its first 2,048 bytes kept, the rest random
      // (the reading library refuses the tables itself, or, on a busy
      // machine, the check of the tables ends at its time limit).
      {dvd_test::DAMAGE_RANDOM_TABLES,
       {"Could not read title information for DVD.",
        "Damaged DVD information files: reading them did not end"}},
      // Tables that read but do not agree: refused before the DVD element.
      {dvd_test::DAMAGE_TITLE_SET_PAST_COUNT, {"Damaged DVD information files: "}},
  };
  ZarnDoc::CZarnDoc& first = playing.Doc();
  ASSERT_TRUE(first.OpenDeviceSource(device_test::WebCamRecord(), 0));
  ASSERT_TRUE(first.m_Engine.StartPlaying());
  ASSERT_TRUE(RunUntil([this] { return Frames() >= 2; })) << "the webcam's frames never came";
  ASSERT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;

  for (const TCase& c : cases) {
    SCOPED_TRACE(dvd_test::DamageName(c.damage));
    const std::filesystem::path damaged = dvd_test::DamagedDisc(c.damage);
    ASSERT_FALSE(damaged.empty()) << "the test disc could not be authored";
    sink.Clear();
    // File > Open > DVD in the other document, the damaged volume's folder
    // chosen.
    const std::string folder = damaged.string();
    opening.Doc().Dialogs().dvdFolder = [folder](QWidget*) { return folder; };
    ZarnDoc::CZarnDoc& second = opening.Doc();
    ASSERT_TRUE(second.OnCmdMsg(shell::ID_FILE_OPEN_DVD, platform::qt::TCmdCode::Command, nullptr));
    const auto boxes = sink.Messages();
    ASSERT_FALSE(boxes.empty()) << "the damaged volume was not refused";
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const char* reason) {
      return boxes[0].text.rfind(reason, 0) == 0;
    })) << boxes[0].text;
    EXPECT_FALSE(second.m_Source[0].bOpen);
    EXPECT_FALSE(second.m_Engine.IsRunning());

    // The first document plays on: its frames keep coming after the refusal.
    const std::int32_t atRefusal = Frames();
    EXPECT_TRUE(RunUntil([&] { return Frames() >= atRefusal + 5; }))
        << "no frames after the refusal: " << Frames() - atRefusal;
    EXPECT_TRUE(first.m_Engine.IsRunning());
    EXPECT_TRUE(first.m_Source[0].bOpen);
  }
}

}  // namespace

#endif  // TOVRIN_HAVE_MEDIA_GRAPH
