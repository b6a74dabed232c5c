// The "Open media source" page: the seven start-playing switches, which the
// main window keeps, whatever the sheet's owner is.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

#include "options/opts_open_media_source.h"
#include "options/zarn_options.h"
#include "shell/main_frame.h"
#include "shell/visual_manager.h"
#include "tests/support/message_fixture.h"

using OptsOpenMediaSource::COptsOpenMediaSource;

namespace {

class OptsOpenMediaSourceTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // A page of a document's options sheet, opened: its owner is the
  // application's main window.
  COptsOpenMediaSource* Open(bool readOnly = false) {
    sheet = std::make_unique<ZarnOptions::CZarnOptions>("Options", &document, ZarnTypes::OPTCAT_DOCUMENT);
    auto* page = static_cast<COptsOpenMediaSource*>(sheet->Page(OptsPage::PAGE_OPEN_MEDIA_SOURCE));
    if (!page) return nullptr;
    page->SetReadOnly(readOnly);
    page->Initialize();
    return page;
  }

  // The document the sheet is opened for: it answers nothing of this page.
  QWidget document;
  std::unique_ptr<ZarnOptions::CZarnOptions> sheet;
};

}  // namespace

TEST_F(OptsOpenMediaSourceTest, TheSwitchesGoBothWaysThroughTheMainFrame) {
  shell::TShellState state;
  shell::TProgCfg cfg;
  platform::qt::CCmdTarget app;
  {
    MainFrame::CMainFrame frame(state, cfg, &app);
    ASSERT_TRUE(frame.LoadFrame());
    state.startPlaying = {1, 0, 0, 1, 1, 0, 1};
    COptsOpenMediaSource* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Owner(), &frame);
    ASSERT_TRUE(page->InitResult());
    EXPECT_EQ(page->Caption()->text(),
              "Start playing immediately when streaming media source is open to the new document");
    const char* texts[] = {"File from the local computer or local  network : video, audio",
                           "File from the Internet : video, audio",
                           "Webcam",
                           "Camcoder",
                           "TV Tuner",
                           "Audio device",
                           "DVD"};
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(page->Box(i)->text(), texts[i]);
      EXPECT_EQ(page->Box(i)->isChecked(), state.startPlaying[static_cast<std::size_t>(i)] != 0) << i;
    }
    // Every box turned over, then OK.
    for (int i = 0; i < 7; ++i) page->Box(i)->click();
    sheet->AcceptSheet();
    EXPECT_EQ(state.startPlaying, (std::array<std::uint8_t, 7>{0, 1, 1, 0, 0, 1, 0}));

    // Marked read-only all the same, the page stays enabled and sends nothing.
    page = Open(true);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(page->Box(1)->isChecked());
    page->Box(1)->click();
    sheet->AcceptSheet();
    EXPECT_EQ(state.startPlaying, (std::array<std::uint8_t, 7>{0, 1, 1, 0, 0, 1, 0}));
    sheet.reset();
  }
  shell::ApplyLook(13);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OptsOpenMediaSourceTest, ASilentMainWindowLeavesTheBoxesUnchecked) {
  QMainWindow silent;
  COptsOpenMediaSource* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Owner(), &silent);
  EXPECT_FALSE(page->InitResult());
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Configuration data are not available"});
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(page->Box(i)->isChecked()) << i;
  sink.Clear();
  page->Box(0)->click();
  sheet->AcceptSheet();
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Configuration data can not be set"});
}
