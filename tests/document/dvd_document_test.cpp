// DVD volumes in a media document: opening one (File > Open > DVD, a file
// of its VIDEO_TS folder, volumes that cannot be played), the menu and the
// titles in the pane, the pane's keys and mouse in a zoomed and turned pane,
// the controller pane's title, chapter and time readouts, and a button that
// never comes back from the DVD element.

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)  // DVD volumes play on the media graph

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "document/doc_dvd.h"
#include "document/doc_open.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "dvd_document_fixture.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "io/dshow/media_session.h"
#include "io/read_stream.h"
#include "media/dib.h"
#include "open_fixture.h"
#include "platform/message_sink.h"
#include "shell/command_ids.h"
#include "tests/support/dvd_fixture.h"

using namespace ZarnTypes;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;
using namespace std::chrono_literals;

namespace {

const bool kSilentDvdSound = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

using TDvdColour = dvd_test::TColour;

// The colour of the channel's picture at a pixel of the DVD frame (x right,
// y down), as the port holds it upright.
TDvdColour PortColour(ZarnDoc::CZarnDoc& doc, int channel, int x, int y) {
  const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(channel).FrontBitmap();
  if (!picture || picture->BitCount() != 32 || x >= picture->Width() || y >= picture->Height())
    return dvd_test::COLOUR_OTHER;
  const std::uint8_t* p = picture->RowFromTop(y) + x * 4;
  return dvd_test::ClassifyColour(p[2], p[1], p[0]);
}

class DvdDocumentTest : public dvd_doc_test::TDvdDocumentFixture {
 protected:
  void TearDown() override {
    doc.Dialogs().dvdFolder = nullptr;
    TDvdDocumentFixture::TearDown();
  }
  // Open DVD with the folder the prompt answers.
  void OpenDvd(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    doc.Dialogs().dvdFolder = [path](QWidget*) { return path; };
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_DVD, pq::TCmdCode::Command, nullptr));
  }
  void Play() {
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
    ASSERT_TRUE(RunUntil([this] { return doc.Dvd().IsPlayingDvdChannel(0); }));
  }
  // The menu with its highlight, in the pane and in the playing session's
  // own newest picture: the pane shows the picture the open grabbed until
  // the session's pictures come, and a key sent before the session is at
  // its menu finds no button.
  bool WaitMenu() {
    return RunUntil([this] {
      return PortColour(doc, 0, 200, 140) == dvd_test::COLOUR_YELLOW &&
             PortColour(doc, 0, 200, 340) == dvd_test::COLOUR_WHITE && SessionShowsMenu();
    });
  }
  bool SessionShowsMenu() {
    auto* mgr = dynamic_cast<DShowMgr::CDShowMgr*>(&doc.ChannelReader(0).MediaSession());
    const auto graph = mgr ? mgr->DvdGraph() : nullptr;
    Dib::TBitmapInfoHeader header{};
    std::vector<std::uint8_t> bits;
    if (!graph || !graph->CurrentImage(&header, &bits) || header.biWidth <= 200 || header.biHeight <= 340)
      return false;
    const int stride = (header.biWidth * 24 + 31) / 32 * 4;
    const auto at = [&](int x, int y) {
      const std::uint8_t* px =
          bits.data() + static_cast<std::size_t>(header.biHeight - 1 - y) * stride + x * 3;
      return dvd_test::ClassifyColour(px[2], px[1], px[0]);
    };
    return at(200, 140) == dvd_test::COLOUR_YELLOW && at(200, 340) == dvd_test::COLOUR_WHITE;
  }
  bool WaitColour(TDvdColour colour) {
    return RunUntil([&] { return PortColour(doc, 0, 360, 200) == colour; });
  }
};

TEST_F(DvdDocumentTest, OpenDvdFillsChannelOneWithTheMenu) {
  OpenDvd(disc);
  ASSERT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
  const TMediaSource& source = doc.m_Source[0];
  EXPECT_TRUE(source.bOpen);
  EXPECT_EQ(source.nDeviceCategory, 6);
  EXPECT_EQ(source.nDeviceKind, 6);
  EXPECT_EQ(source.eSourceCategory, SOURCE_CAT_DEVICE);
  EXPECT_EQ(source.eStreamType, ST_SYSTEM_DEVICE);
  EXPECT_EQ(source.sPath, disc.string());
  EXPECT_EQ(source.nWidth, 720);
  EXPECT_EQ(source.nHeight, 576);
  // The first picture of the volume: its grey menu.
  EXPECT_EQ(PortColour(doc, 0, 360, 500), dvd_test::COLOUR_GREY);
  Play();
  EXPECT_TRUE(WaitMenu());
}

// Open DVD always fills channel 1, also when it holds another source, and
// is refused while the document plays, before any folder is asked for.
TEST_F(DvdDocumentTest, OpenDvdTakesChannelOneAndIsRefusedWhilePlaying) {
  auto first = doc_test::MakeSolid(16, 8, 0x336699);
  auto second = doc_test::MakeSolid(16, 8, 0x996633);
  doc_test::LoadPicture(doc, 0, first);
  doc_test::LoadPicture(doc, 1, second);
  OpenDvd(disc);
  ASSERT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
  EXPECT_EQ(doc.m_Source[0].nDeviceCategory, 6);
  EXPECT_EQ(doc.m_Source[0].sPath, disc.string());
  EXPECT_NE(doc.m_Source[1].nDeviceCategory, 6);
  Play();
  int asked = 0;
  doc.Dialogs().dvdFolder = [&asked, this](QWidget*) {
    ++asked;
    return disc.string();
  };
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_OPEN_DVD, pq::TCmdCode::Command, nullptr));
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].text, "Stop currently played stream(s) before opening a new stream.");
  EXPECT_TRUE(doc.Dvd().IsPlayingDvdChannel(0));
}

// A channel's media session offers its DVD control only while its DVD
// session runs: not before playing, not on a channel without a DVD, and a
// control taken while the disc played refuses every call once the session
// has ended. A DVD session records no capture graph.
TEST_F(DvdDocumentTest, SessionOffersDvdControlOnlyWhileTheDiscPlays) {
  OpenDvd(disc);
  ASSERT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
  DShowMgr::IMediaSession& session = doc.ChannelReader(0).MediaSession();
  EXPECT_EQ(session.Dvd(), nullptr);
  Play();
  ASSERT_TRUE(WaitMenu());
  DShowMgr::IDvdControl* dvd = session.Dvd();
  ASSERT_NE(dvd, nullptr);
  EXPECT_EQ(doc.ChannelReader(1).MediaSession().Dvd(), nullptr);
  EXPECT_EQ(session.CaptureRecording(), nullptr);
  std::string error;
  EXPECT_FALSE(doc.ChannelReader(0).ToggleCaptureRecording(true, &error));
  EXPECT_EQ(error, "No capture session is running.");
  // The menu allows the root menu (38), not code 35. The session offers a
  // command once its navigator has read where the disc is, which it does
  // apart from the pictures (at its next look, or after a command): the
  // menu's picture may come first.
  EXPECT_TRUE(RunUntil([dvd] { return dvd->IsDvdCommandAllowed(38); }));
  EXPECT_FALSE(dvd->IsDvdCommandAllowed(35));

  doc.m_Engine.StopPlaying();
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_EQ(session.Dvd(), nullptr);
  EXPECT_FALSE(doc.Dvd().IsPlayingDvdChannel(0));
  EXPECT_FALSE(dvd->IsDvdCommandAllowed(38));
  EXPECT_FALSE(dvd->DvdKey(13));
  EXPECT_FALSE(dvd->DvdMouse(true, 200, 140));
  std::string text;
  TDvdRequest request;
  request.nCommand = DVD_CMD_VIDEO_TEXT;
  request.pParameters = &text;
  EXPECT_FALSE(dvd->DvdRequest(request));
  EXPECT_FALSE(request.bOk);
}

// A file of the VIDEO_TS folder opens the folder it lies in.
TEST_F(DvdDocumentTest, InformationFileOpensItsFolder) {
  const std::filesystem::path folder = disc / "VIDEO_TS";
  ASSERT_TRUE(doc.OpenSource((folder / "VIDEO_TS.IFO").string(), 0));
  EXPECT_EQ(doc.m_Source[0].sPath, folder.string());
  EXPECT_EQ(doc.m_Source[0].nDeviceCategory, 6);
  EXPECT_TRUE(sink.Messages().empty());
}

// Volumes that cannot be played: Open DVD shows the DVD element's reason
// and then the document's own box; the channel stays as it was.
TEST_F(DvdDocumentTest, UnplayableVolumeIsReportedByOpenDvd) {
  const std::filesystem::path empty = dvd_test::WorkFolder() / "empty-volume";
  std::filesystem::create_directories(empty);
  for (const std::filesystem::path& folder : {empty, dvd_test::WorkFolder() / "no-such-drive"}) {
    SCOPED_TRACE(folder.string());
    sink.Clear();
    OpenDvd(folder);
    const auto boxes = sink.Messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, DShowMgr::kDvdRenderFailedCaption);
    EXPECT_EQ(boxes[0].text, "Could not read title information for DVD.");
    EXPECT_EQ(boxes[1].text, "Cannot open DVD media source");
    EXPECT_FALSE(doc.m_Source[0].bOpen);
  }
}

// A file of a folder that holds no volume: one box, as for any file that
// cannot be opened, with the DVD element's reason in it.
TEST_F(DvdDocumentTest, UnplayableInformationFileIsReportedOnce) {
  const std::filesystem::path folder = dvd_test::WorkFolder() / "no-volume" / "VIDEO_TS";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "VIDEO_TS.IFO") << "not a DVD"; }
  const std::string path = (folder / "VIDEO_TS.IFO").string();
  const ZarnDoc::TOpenResult result = doc.Open().OpenSource(path, 0);
  EXPECT_FALSE(result.Done());
  ZarnDoc::CZarnDoc::ShowOpenFailure(result);
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Could not read title information for DVD."), std::string::npos)
      << boxes[0].text;
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

// Down and Enter on the pane play title 1; the controller pane reads its
// title, chapter and time.
TEST_F(DvdDocumentTest, PaneKeysPlayATitleAndTheControllerReadsItsPlace) {
  OpenDvd(disc);
  Play();
  ASSERT_TRUE(WaitMenu());
  ZarnView::CZarnView& pane = w.Pane(0);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&pane, &down);
  ASSERT_TRUE(RunUntil([this] {
    return PortColour(doc, 0, 200, 140) == dvd_test::COLOUR_WHITE &&
           PortColour(doc, 0, 200, 340) == dvd_test::COLOUR_YELLOW;
  }));
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(&pane, &up);
  ASSERT_TRUE(WaitMenu());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&pane, &enter);
  ASSERT_TRUE(WaitColour(dvd_test::COLOUR_RED));
  // Next chapter through the document's command entry.
  EXPECT_TRUE(doc.SendDvdCommand(DVD_CMD_NEXT_CHAPTER));
  ASSERT_TRUE(WaitColour(dvd_test::COLOUR_GREEN));
  QLabel* frames = doc.ControllerView()->FrameReadout(0);
  QLabel* time = doc.ControllerView()->TimeReadout(0);
  EXPECT_TRUE(RunUntil([&] { return frames->text() == "T01-C02 "; })) << frames->text().toStdString();
  EXPECT_TRUE(RunUntil([&] {
    const std::string t = time->text().toStdString();
    return t == "00:00:04 " || t == "00:00:05 " || t == "00:00:06 ";
  })) << time->text().toStdString();
  // The slider seeks the title: half of it is green, near 6 s.
  EXPECT_TRUE(doc.ChannelReader(0).Seek(1, 2));
  EXPECT_TRUE(WaitColour(dvd_test::COLOUR_GREEN));
  // Other titles and chapters, chosen as the Navigate page does.
  struct TPlace {
    std::int32_t title;
    std::int32_t chapter;
    TDvdColour colour;
    const char* readout;
  };
  const TPlace places[] = {{1, 3, dvd_test::COLOUR_YELLOW, "T01-C03 "},
                           {2, 1, dvd_test::COLOUR_BLUE, "T02-C01 "}};
  for (const TPlace& place : places) {
    SCOPED_TRACE(place.readout);
    TDvdPlayRequest choice{DVD_PLAY_CHAPTER, place.title, place.chapter};
    ZarnTypes::TDvdVolumeInfo record;
    record.play = &choice;
    TDvdRequest request;
    request.nCommand = DVD_CMD_NAVIGATE;
    request.pParameters = &record;
    doc.OnDvdRequest(0, request);
    ASSERT_TRUE(request.bOk);
    ASSERT_TRUE(WaitColour(place.colour));
    EXPECT_TRUE(RunUntil([&] { return frames->text() == place.readout; })) << frames->text().toStdString();
    EXPECT_TRUE(RunUntil([&] { return time->text().startsWith("00:00:"); })) << time->text().toStdString();
  }
}

// Right after Open DVD the pane that shows it has the keyboard: the arrow
// keys move the menu's highlight without a click into the pane first.
TEST_F(DvdDocumentTest, ArrowKeysActOnTheMenuRightAfterTheOpen) {
  w.frame->activateWindow();
  w.Pane(0).clearFocus();
  OpenDvd(disc);
  Play();
  ASSERT_TRUE(WaitMenu());
  QWidget* focus = QApplication::focusWidget();
  ASSERT_EQ(focus, static_cast<QWidget*>(&w.Pane(0)));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(focus, &down);
  EXPECT_TRUE(RunUntil([this] {
    return PortColour(doc, 0, 200, 140) == dvd_test::COLOUR_WHITE &&
           PortColour(doc, 0, 200, 340) == dvd_test::COLOUR_YELLOW;
  }));
}

// A channel that no pane shows gets no DVD graph: Open DVD says it cannot
// open the volume and leaves the channel as it was.
TEST_F(DvdDocumentTest, OpenDvdIsRefusedWhenNoPaneShowsTheChannel) {
  for (int pane = 0; pane < kPaneCount; ++pane) doc.m_nPaneChannel[pane] = 1;
  doc.Dvd().PublishDvdPanes();
  OpenDvd(disc);
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open DVD media source");
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

// A click on the second button of a menu shown at 150 % and turned right
// plays title 2. The button is found on the screen by its colour.
TEST_F(DvdDocumentTest, ClickInAZoomedTurnedPanePlaysTheButtonUnderThePointer) {
  OpenDvd(disc);
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_TRANSFORM_ROTATE_RIGHT_90, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_ZOOM_150, pq::TCmdCode::Command, nullptr));
  Play();
  ZarnView::CZarnView& pane = w.Pane(0);
  // The white box on screen is the second button (the first is yellow),
  // once the session is at its menu (the pane shows the open's picture, the
  // menu too, until the session's pictures come).
  QPoint centre;
  ASSERT_TRUE(RunUntil([&] {
    if (!SessionShowsMenu()) return false;
    const QImage shot = pane.viewport()->grab().toImage();
    long sx = 0, sy = 0, n = 0;
    bool yellow = false;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        const QRgb c = shot.pixel(x, y);
        const TDvdColour k = dvd_test::ClassifyColour(qRed(c), qGreen(c), qBlue(c));
        if (k == dvd_test::COLOUR_WHITE) {
          sx += x;
          sy += y;
          ++n;
        }
        yellow = yellow || k == dvd_test::COLOUR_YELLOW;
      }
    if (n < 50 || !yellow) return false;
    centre = QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
    return true;
  }));
  // The pane's picture is turned: the button boxes stand upright on screen.
  double fx = 0.0, fy = 0.0;
  ASSERT_TRUE(pane.FramePointAt(centre, &fx, &fy));
  EXPECT_NEAR(fx, 200.0, 8.0);
  EXPECT_NEAR(fy, 340.0, 8.0);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre),
                      QPointF(pane.viewport()->mapToGlobal(centre)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(pane.viewport(), &release);
  // Title 2 is blue everywhere.
  EXPECT_TRUE(RunUntil([&] {
    const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(0).FrontBitmap();
    if (!picture || picture->BitCount() != 32) return false;
    const std::uint8_t* p = picture->RowFromTop(picture->Height() / 2) + picture->Width() / 2 * 4;
    return dvd_test::ClassifyColour(p[2], p[1], p[0]) == dvd_test::COLOUR_BLUE;
  }));
}

// The document's video-window answer names the pane that shows the channel.
TEST_F(DvdDocumentTest, VideoWindowRequestAnswersThePaneOfTheChannel) {
  TDvdRequest request;
  request.nCommand = DVD_CMD_VIDEO_WINDOW;
  doc.OnDvdRequest(0, request);
  ASSERT_TRUE(request.bOk);
  EXPECT_EQ(request.pWindow, ZarnTypes::WindowHandleOf(&w.Pane(0)));
  EXPECT_EQ(request.rect.nRight, w.Pane(0).ClientSize().width());
  EXPECT_EQ(request.rect.nBottom, w.Pane(0).ClientSize().height());
  // No pane shows a channel the map does not name: no answer.
  for (int pane = 0; pane < kPaneCount; ++pane) doc.m_nPaneChannel[pane] = 0;
  TDvdRequest none;
  none.nCommand = DVD_CMD_VIDEO_WINDOW;
  doc.OnDvdRequest(2, none);
  EXPECT_FALSE(none.bOk);
  // Commands need a playing DVD.
  TDvdRequest command;
  command.nCommand = DVD_CMD_ROOT_MENU;
  doc.OnDvdRequest(0, command);
  EXPECT_FALSE(command.bOk);
  EXPECT_FALSE(doc.SendDvdCommand(DVD_CMD_ROOT_MENU));
  EXPECT_FALSE(doc.Dvd().IsDvdCommandAllowed(38));
}

// A button whose command branches nowhere: Enter is not carried out within
// the time-out, the engine's session still ends and the document closes.
// In a child process, which the stuck thread ends with.
TEST_F(DvdDocumentTest, StuckButtonLeavesTheDocumentWorking) {
  const std::filesystem::path faulty = dvd_test::Disc(dvd_test::DISC_FAULTY_BUTTONS);
  ASSERT_FALSE(faulty.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv(dvd_test::kInheritedFolderVariable, dvd_test::WorkFolder().c_str(), 1);
  EXPECT_EXIT(
      {
        DShowMgr::SetDvdCommandTimeout(1s);
        OpenDvd(faulty);
        if (!doc.m_Source[0].bOpen) std::_Exit(2);
        Play();
        if (!WaitMenu()) std::_Exit(3);
        const auto start = std::chrono::steady_clock::now();
        if (doc.Dvd().DvdPaneKey(0, 13)) std::_Exit(4);
        const auto taken = std::chrono::steady_clock::now() - start;
        if (taken > DShowMgr::DvdCommandTimeout() + 5s) std::_Exit(5);
        // Not carried out because it never came back, not refused at once.
        if (taken < DShowMgr::DvdCommandTimeout()) std::_Exit(8);
        // The session gives the stuck volume up; the engine's session ends.
        doc.m_Engine.StopPlaying();
        if (!RunUntil([this] { return !doc.m_Engine.IsRunning(); })) std::_Exit(6);
        delete w.frame.data();
        QApplication::processEvents();
        std::_Exit(w.frame ? 7 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#endif  // TOVRIN_HAVE_MEDIA_GRAPH
