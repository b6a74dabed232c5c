// A DVD in a document whose title ends while the Audio... box is open: the
// box says why the choice is refused and shows the list of what plays now.

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)  // DVD volumes play on the media graph

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_dvd.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "dvd_document_fixture.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "media/dib.h"
#include "open_fixture.h"
#include "options/opts_dvd.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "shell/command_ids.h"
#include "tests/support/dvd_fixture.h"

namespace dvd_menu_boxes_test {

using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;
using namespace ZarnTypes;

const bool kSilentDvdSound = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

dvd_test::TColour ColourOf(const VideoPort::TPicture& picture, int x, int y) {
  if (!picture || picture->BitCount() != 32 || x >= picture->Width() || y >= picture->Height())
    return dvd_test::COLOUR_OTHER;
  const std::uint8_t* p = picture->RowFromTop(y) + x * 4;
  return dvd_test::ClassifyColour(p[2], p[1], p[0]);
}

// The two buttons' colours of a picture, as "yellow/white".
std::string ButtonsOf(const VideoPort::TPicture& picture) {
  return std::string(dvd_test::ColourName(ColourOf(picture, 200, 140))) + "/" +
         dvd_test::ColourName(ColourOf(picture, 200, 340));
}

class DvdMenuBoxesTest : public dvd_doc_test::TDvdDocumentFixture {
 protected:
  void PlayDisc() {
    ASSERT_TRUE(doc.OpenDvdSource(disc.string(), 1, 0));
    doc.EngineChannel(0).bPlayEnable = true;
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
    ASSERT_TRUE(RunUntil([this] { return doc.Dvd().IsPlayingDvdChannel(0); }));
    // The menu in the pane and in the session's own newest picture (the
    // pane shows the picture the open grabbed until the session's come).
    ASSERT_TRUE(RunUntil([this] {
      return ButtonsOf(Shown()) == "yellow/white" && SessionButtons() == "yellow/white";
    })) << ButtonsOf(Shown())
        << ", the session's " << SessionButtons();
  }
  // The two buttons' colours in the session's own newest picture.
  std::string SessionButtons() {
    const auto graph = Graph();
    Dib::TBitmapInfoHeader header{};
    std::vector<std::uint8_t> bits;
    if (!graph || !graph->CurrentImage(&header, &bits) || header.biWidth <= 200 || header.biHeight <= 340)
      return "none";
    const int stride = (header.biWidth * 24 + 31) / 32 * 4;
    const auto at = [&](int x, int y) {
      const std::uint8_t* px =
          bits.data() + static_cast<std::size_t>(header.biHeight - 1 - y) * stride + x * 3;
      return dvd_test::ColourName(dvd_test::ClassifyColour(px[2], px[1], px[0]));
    };
    return std::string(at(200, 140)) + "/" + at(200, 340);
  }
  std::shared_ptr<DShowMgr::CDvdGraph> Graph() {
    auto* mgr = dynamic_cast<DShowMgr::CDShowMgr*>(&doc.ChannelReader(0).MediaSession());
    return mgr ? mgr->DvdGraph() : nullptr;
  }
  // What the channel's pane paints now.
  VideoPort::TPicture Shown() const {
    std::uint64_t generation = 0;
    return doc.PanePicture(0, generation);
  }
};

// The Audio... box opened in the last chapter of title 1, which ends in the
// disc's menu while the box is open: French chosen then is refused, and the
// box says the title ended, shows the list as the DVD offers it now and
// stays open.
TEST_F(DvdMenuBoxesTest, TheTitleEndingWhileTheAudioBoxIsOpenIsToldAndTheListRead) {
  ASSERT_NO_FATAL_FAILURE(PlayDisc());
  const auto graph = Graph();
  ASSERT_TRUE(graph);
  TDvdPlayRequest play{DVD_PLAY_CHAPTER, 1, 3};
  TDvdVolumeInfo record;
  record.play = &play;
  TDvdRequest request;
  request.nCommand = DVD_CMD_NAVIGATE;
  request.pParameters = &record;
  doc.OnDvdRequest(0, request);
  ASSERT_TRUE(request.bOk);
  ASSERT_TRUE(RunUntil([&] {
    const DShowMgr::TDvdSnapshot s = graph->Snapshot();
    return s.nTitle == 1 && s.nChapter == 3;
  }));
  bool stayed = false;
  std::vector<std::string> before, after;
  const int sheets =
      doc_test::RunSheetCommand(doc, shell::ID_DVD_AUDIO, [&](ZarnOptions::CZarnOptions& sheet) {
        auto* page = dynamic_cast<OptsDvd::COptsDvd*>(sheet.Page(OptsPage::PAGE_DVD));
        if (!page) return;
        for (int i = 0; i < page->m_pStreams->count(); ++i)
          before.push_back(page->m_pStreams->itemText(i).toStdString());
        page->m_pStreams->setCurrentIndex(page->m_pStreams->findText("French"));
        // The title ends: the disc calls its menu.
        if (!RunUntil([&] { return graph->Snapshot().bInMenu; })) return;
        sink.Clear();
        sheet.AcceptSheet();
        stayed = sheet.isVisible();
        for (int i = 0; i < page->m_pStreams->count(); ++i)
          after.push_back(page->m_pStreams->itemText(i).toStdString());
      }).nSheets;
  ASSERT_EQ(sheets, 1) << "no box came";
  EXPECT_EQ(before, (std::vector<std::string>{"English", "French"}));
  ASSERT_TRUE(graph->Snapshot().bInMenu) << "title 1 did not end";
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{OptsDvd::kTitleEnded});
  EXPECT_TRUE(stayed) << "the box closed";
  // In a menu the list is of the disc's first title.
  EXPECT_EQ(after, (std::vector<std::string>{"English", "French"}));
}

}  // namespace dvd_menu_boxes_test

#endif
