// Controlling the DVDs that play in a media document: the Navigate > DVD
// commands and their update handlers with two DVDs playing in channels 2
// and 3 (one in its menu, one in title 1), the attribute texts and where
// they are shown, Capture Image of a playing DVD, and the DVD pages run by
// their commands.

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)  // DVD volumes play on the media graph

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/doc_dvd.h"
#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "dvd_document_fixture.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "media/dib.h"
#include "open_fixture.h"
#include "options/opts_direct_show.h"
#include "options/opts_dvd.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "shell/command_ids.h"
#include "shell/pane_records.h"
#include "tests/support/dvd_fixture.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;

namespace {

const bool kSilentDvdSound = [] {
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 1);
  return true;
}();

// The channels (0-based) the two DVDs play in: the window's 2 and 3.
constexpr int kMenuChannel = 1;
constexpr int kTitleChannel = 2;

using dvd_test::TColour;

TColour PortColour(ZarnDoc::CZarnDoc& doc, int channel, int x, int y) {
  const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(channel).FrontBitmap();
  if (!picture || picture->BitCount() != 32 || x >= picture->Width() || y >= picture->Height())
    return dvd_test::COLOUR_OTHER;
  const std::uint8_t* p = picture->RowFromTop(y) + x * 4;
  return dvd_test::ClassifyColour(p[2], p[1], p[0]);
}

std::shared_ptr<DShowMgr::CDvdGraph> GraphOf(ZarnDoc::CZarnDoc& doc, int channel) {
  auto* mgr = dynamic_cast<DShowMgr::CDShowMgr*>(&doc.ChannelReader(channel).MediaSession());
  return mgr ? mgr->DvdGraph() : nullptr;
}

// What the channel shows where the menu's buttons and the title's colour
// are, in its pane and in the session's own newest picture, and where the
// session says it is: for a wait that did not end.
std::string SeenIn(ZarnDoc::CZarnDoc& doc, int channel) {
  static const char* const names[] = {"other", "red", "green", "blue", "yellow", "white", "grey"};
  const int points[][2] = {{200, 140}, {200, 340}, {360, 200}};
  std::string text = "pane:";
  for (const auto& p : points) text += std::string(" ") + names[PortColour(doc, channel, p[0], p[1])];
  const auto graph = GraphOf(doc, channel);
  if (!graph) return text + "; no session";
  Dib::TBitmapInfoHeader header{};
  std::vector<std::uint8_t> bits;
  text += "; session's picture:";
  if (graph->CurrentImage(&header, &bits) && header.biWidth > 360 && header.biHeight > 340) {
    const int stride = (header.biWidth * 24 + 31) / 32 * 4;
    for (const auto& p : points) {
      const std::uint8_t* px =
          bits.data() + static_cast<std::size_t>(header.biHeight - 1 - p[1]) * stride + p[0] * 3;
      text += std::string(" ") + names[dvd_test::ClassifyColour(px[2], px[1], px[0])];
    }
  } else {
    text += " none";
  }
  const DShowMgr::TDvdSnapshot s = graph->Snapshot();
  return text + "; session: title " + std::to_string(s.nTitle) + (s.bInMenu ? " (menu)" : "") +
         (s.bStill ? ", still" : "") + ", " + std::to_string(s.nFrames) + " pictures";
}

// SeenIn with the session's own account (its subpictures' events among
// it).
std::string StandOf(ZarnDoc::CZarnDoc& doc, int channel) {
  const auto graph = GraphOf(doc, channel);
  return SeenIn(doc, channel) + "\n" + (graph ? graph->Describe() : std::string("no session"));
}

// The colour at a point of the channel's session's own newest picture (x
// right, y down); other when it has none.
TColour SessionColour(ZarnDoc::CZarnDoc& doc, int channel, int x, int y) {
  const auto graph = GraphOf(doc, channel);
  Dib::TBitmapInfoHeader header{};
  std::vector<std::uint8_t> bits;
  if (!graph || !graph->CurrentImage(&header, &bits) || header.biWidth <= x || header.biHeight <= y)
    return dvd_test::COLOUR_OTHER;
  const int stride = (header.biWidth * 24 + 31) / 32 * 4;
  const std::uint8_t* px = bits.data() + static_cast<std::size_t>(header.biHeight - 1 - y) * stride + x * 3;
  return dvd_test::ClassifyColour(px[2], px[1], px[0]);
}

bool Enabled(ZarnDoc::CZarnDoc& doc, UINT id) {
  pq::TCmdUI ui(id);
  doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui);
  return ui.Enabled();
}

// The frequency of the sound the DVD plays now (zero crossings).
double MeasuredFrequency(const DShowMgr::CDvdGraph& graph) {
  std::vector<std::int16_t> samples;
  std::int32_t rate = 0;
  if (!graph.RecentSound(&samples, &rate) || rate <= 0 || samples.size() < 2000) return 0.0;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(samples.size()) / rate);
}

constexpr UINT kDvdCommands[] = {shell::ID_DVD_ROOT_MENU,    shell::ID_DVD_TITLE_MENU,
                                 shell::ID_DVD_NEXT_CHAPTER, shell::ID_DVD_PREV_CHAPTER,
                                 shell::ID_DVD_RESUME,       shell::ID_DVD_AUDIO,
                                 shell::ID_DVD_CAPTION,      shell::ID_DVD_ANGLE,
                                 shell::ID_DVD_NAVIGATE,     shell::ID_DVD_ENABLE_NAVIGATION};

// The session code each command's update asks for (0: any playing DVD).
std::int32_t AllowCodeOf(UINT id) {
  switch (id) {
    case shell::ID_DVD_ROOT_MENU: return 38;
    case shell::ID_DVD_TITLE_MENU: return 37;
    case shell::ID_DVD_NEXT_CHAPTER: return 34;
    case shell::ID_DVD_PREV_CHAPTER: return 33;
    case shell::ID_DVD_RESUME: return 43;
    case shell::ID_DVD_AUDIO: return 47;
    case shell::ID_DVD_CAPTION: return 48;
    case shell::ID_DVD_ANGLE: return 49;
    default: return 0;
  }
}

class DvdControlTest : public dvd_doc_test::TDvdDocumentFixture {
 protected:
  void OpenInto(int channel) { ASSERT_TRUE(doc.OpenDvdSource(disc.string(), 1, channel)); }
  // Channels 2 and 3 play the disc in its menu; `opened` runs once both
  // are open, before they play.
  void StartTwo(const std::function<void()>& opened = {}) {
    OpenInto(kMenuChannel);
    OpenInto(kTitleChannel);
    if (opened) opened();
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const bool dvd = ch == kMenuChannel || ch == kTitleChannel;
      doc.m_bNavigate[ch] = dvd;
      doc.EngineChannel(ch).bPlayEnable = dvd;
    }
    ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
    ASSERT_TRUE(RunUntil([this] {
      return doc.Dvd().IsPlayingDvdChannel(kMenuChannel) && doc.Dvd().IsPlayingDvdChannel(kTitleChannel);
    }));
    ASSERT_TRUE(WaitMenu(kMenuChannel)) << StandOf(doc, kMenuChannel);
    ASSERT_TRUE(WaitMenu(kTitleChannel)) << StandOf(doc, kTitleChannel);
  }
  // Channels 2 and 3 play the disc: 2 stays in its menu, 3 plays title 1.
  void PlayTwo() {
    StartTwo();
    if (HasFatalFailure()) return;
    TDvdPlayRequest play{DVD_PLAY_TITLE, 1, 1};
    TDvdVolumeInfo record;
    record.play = &play;
    TDvdRequest request;
    request.nCommand = DVD_CMD_NAVIGATE;
    request.pParameters = &record;
    doc.OnDvdRequest(kTitleChannel, request);
    ASSERT_TRUE(request.bOk);
    ASSERT_TRUE(WaitColour(kTitleChannel, dvd_test::COLOUR_RED));
    // The session publishes its place with the pictures: the title, once
    // its picture shows.
    ASSERT_TRUE(WaitChapter(kTitleChannel, 1));
  }
  // Until the channel's session says it plays the chapter of title 1.
  bool WaitChapter(int channel, std::int32_t chapter) {
    const auto graph = GraphOf(doc, channel);
    return graph && RunUntil([&] {
             const DShowMgr::TDvdSnapshot s = graph->Snapshot();
             return !s.bInMenu && s.nTitle == 1 && s.nChapter == chapter;
           });
  }
  // The menu with its first button highlighted, in the pane and in the
  // session's own newest picture: the pane shows the picture the open
  // grabbed (the highlighted menu too) until the session's pictures come.
  bool WaitMenu(int channel) {
    return RunUntil([this, channel] {
      return PortColour(doc, channel, 200, 140) == dvd_test::COLOUR_YELLOW &&
             PortColour(doc, channel, 200, 340) == dvd_test::COLOUR_WHITE &&
             SessionColour(doc, channel, 200, 140) == dvd_test::COLOUR_YELLOW &&
             SessionColour(doc, channel, 200, 340) == dvd_test::COLOUR_WHITE;
    });
  }
  bool WaitColour(int channel, TColour colour) {
    return RunUntil([&] { return PortColour(doc, channel, 360, 200) == colour; });
  }
  void SetNavigation(bool first, bool second, bool third, bool fourth) {
    doc.Dvd().m_bDvdNavigate[0] = first;
    doc.Dvd().m_bDvdNavigate[1] = second;
    doc.Dvd().m_bDvdNavigate[2] = third;
    doc.Dvd().m_bDvdNavigate[3] = fourth;
  }
};

// With no DVD every command is disabled and does nothing; with DVDs the
// update follows the first playing channel that allows the command,
// whatever the navigation bytes, and Resume only a menu on screen.
TEST_F(DvdControlTest, UpdateRulesFollowThePlayingChannels) {
  for (UINT id : kDvdCommands) EXPECT_FALSE(Enabled(doc, id)) << "no DVD, command " << id;
  EXPECT_FALSE(doc.SendDvdCommand(DVD_CMD_ROOT_MENU));
  OpenInto(kMenuChannel);
  for (UINT id : kDvdCommands) EXPECT_FALSE(Enabled(doc, id)) << "open, not playing, command " << id;

  PlayTwo();
  if (HasFatalFailure()) return;
  const auto menu = GraphOf(doc, kMenuChannel);
  const auto title = GraphOf(doc, kTitleChannel);
  ASSERT_TRUE(menu && title);
  ASSERT_TRUE(menu->Snapshot().bInMenu);
  ASSERT_FALSE(title->Snapshot().bInMenu);
  // The rules the two sessions give: a menu allows Resume, a title does not.
  EXPECT_TRUE(menu->IsCommandAllowed(43));
  EXPECT_FALSE(title->IsCommandAllowed(43));

  struct TBytes {
    bool b[4];
  };
  const TBytes combinations[] = {{{false, false, false, false}},
                                 {{false, true, false, false}},
                                 {{false, false, true, false}},
                                 {{false, true, true, false}},
                                 {{true, false, false, true}}};
  for (const TBytes& c : combinations) {
    SetNavigation(c.b[0], c.b[1], c.b[2], c.b[3]);
    for (UINT id : kDvdCommands) {
      const std::int32_t code = AllowCodeOf(id);
      const bool expected = code == 0 || menu->IsCommandAllowed(code) || title->IsCommandAllowed(code);
      EXPECT_EQ(Enabled(doc, id), expected)
          << "command " << id << ", bytes " << c.b[0] << c.b[1] << c.b[2] << c.b[3];
    }
    EXPECT_TRUE(Enabled(doc, shell::ID_DVD_RESUME)) << "the menu channel allows Resume";
  }

  // Only the title playing: Resume has nothing to resume to.
  doc.ChannelReader(kMenuChannel).Stop();
  doc.m_Source[kMenuChannel].bOpen = false;
  ASSERT_FALSE(doc.Dvd().IsPlayingDvdChannel(kMenuChannel));
  EXPECT_FALSE(Enabled(doc, shell::ID_DVD_RESUME));
  EXPECT_TRUE(Enabled(doc, shell::ID_DVD_NAVIGATE));
  EXPECT_TRUE(Enabled(doc, shell::ID_DVD_ENABLE_NAVIGATION));
}

// The chapter commands go to the navigation channel only: channel 3 goes
// back from its second chapter to the first (red, which playing on never
// shows again) and on to the second (green); channel 2's menu stays as it
// was, and the commands' enabling still follows channel 2, the first
// playing DVD. Without a navigation byte the command goes to channel 1,
// which plays nothing: nothing moves.
TEST_F(DvdControlTest, ChapterCommandsGoToTheNavigationChannelOnly) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  const auto menu = GraphOf(doc, kMenuChannel);
  const auto title = GraphOf(doc, kTitleChannel);
  ASSERT_TRUE(menu && title);
  EXPECT_EQ(Enabled(doc, shell::ID_DVD_NEXT_CHAPTER),
            menu->IsCommandAllowed(34) || title->IsCommandAllowed(34));
  EXPECT_EQ(Enabled(doc, shell::ID_DVD_PREV_CHAPTER),
            menu->IsCommandAllowed(33) || title->IsCommandAllowed(33));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_NEXT_CHAPTER, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(WaitColour(kTitleChannel, dvd_test::COLOUR_GREEN));
  // Previous chapter goes back from the chapter the session knows it plays.
  ASSERT_TRUE(WaitChapter(kTitleChannel, 2));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_PREV_CHAPTER, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(WaitColour(kTitleChannel, dvd_test::COLOUR_RED));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_NEXT_CHAPTER, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(WaitColour(kTitleChannel, dvd_test::COLOUR_GREEN));
  // Channel 2 still shows its menu with the first button lit.
  EXPECT_EQ(PortColour(doc, kMenuChannel, 200, 140), dvd_test::COLOUR_YELLOW);
  EXPECT_EQ(PortColour(doc, kMenuChannel, 200, 340), dvd_test::COLOUR_WHITE);
  EXPECT_EQ(PortColour(doc, kMenuChannel, 360, 500), dvd_test::COLOUR_GREY);

  SetNavigation(false, false, false, false);
  EXPECT_FALSE(doc.SendDvdCommand(DVD_CMD_PREV_CHAPTER));
  EXPECT_FALSE(doc.SendDvdCommand(DVD_CMD_NEXT_CHAPTER));
}

// Root menu, Title menu and Resume move channel 3's pane between its menu
// and the title.
TEST_F(DvdControlTest, MenusAndResumeMoveThePane) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  const auto graph = GraphOf(doc, kTitleChannel);
  ASSERT_TRUE(graph);
  // The picture changes, and the session says where it is, before the next
  // command: one given while the DVD element still branches may be lost.
  auto inMenu = [&](bool menu) { return RunUntil([&] { return graph->Snapshot().bInMenu == menu; }); };
  auto inTitle = [&] {
    return RunUntil([&] {
      const TColour c = PortColour(doc, kTitleChannel, 360, 200);
      return c == dvd_test::COLOUR_RED || c == dvd_test::COLOUR_GREEN || c == dvd_test::COLOUR_YELLOW;
    });
  };
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_ROOT_MENU, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(WaitMenu(kTitleChannel)) << StandOf(doc, kTitleChannel);
  ASSERT_TRUE(inMenu(true));
  EXPECT_TRUE(Enabled(doc, shell::ID_DVD_RESUME));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_RESUME, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(inTitle()) << SeenIn(doc, kTitleChannel);
  ASSERT_TRUE(inMenu(false));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_TITLE_MENU, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(WaitMenu(kTitleChannel)) << StandOf(doc, kTitleChannel);
  ASSERT_TRUE(inMenu(true));
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_DVD_RESUME, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(inTitle()) << SeenIn(doc, kTitleChannel);
}

// The attribute texts of a playing DVD: each kind's labels and values, the
// DVD text that dvdauthor never writes, the box, "More info..." and the
// Graph page's DVD items.
TEST_F(DvdControlTest, AttributeTextsReachTheBoxAndThePages) {
  PlayTwo();
  if (HasFatalFailure()) return;
  std::string audio, video, subpicture, dvdText, all;
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 9, &audio));
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 10, &video));
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 11, &subpicture));
  EXPECT_FALSE(doc.GetDvdAttributesText(kTitleChannel, 12, &dvdText));
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 13, &all));
  EXPECT_NE(audio.find("Audio Attributes :\r\n"), std::string::npos) << audio;
  EXPECT_NE(audio.find("Audio Format:\t\tDVD_AudioFormat_AC3\r\n"), std::string::npos) << audio;
  EXPECT_NE(audio.find("Language Code LCID:\ten\r\n"), std::string::npos) << audio;
  EXPECT_NE(video.find("Video Attributes:\r\n"), std::string::npos) << video;
  EXPECT_NE(video.find("Source Resolution:\t\t720 x 576\r\n"), std::string::npos) << video;
  EXPECT_NE(video.find("Frame Height:\t\t625\r\n"), std::string::npos) << video;
  EXPECT_NE(subpicture.find("SubPicture Attributes:\r\n"), std::string::npos) << subpicture;
  EXPECT_NE(subpicture.find("Language Code:\t\tGerman\r\n"), std::string::npos) << subpicture;
  EXPECT_EQ(all, "\r\n" + video + "\r\n" + audio + "\r\n" + subpicture);
  // Kinds outside 9..13 and channels without a DVD give nothing.
  std::string none;
  EXPECT_FALSE(doc.GetDvdAttributesText(kTitleChannel, 8, &none));
  EXPECT_FALSE(doc.GetDvdAttributesText(kTitleChannel, 14, &none));
  EXPECT_FALSE(doc.GetDvdAttributesText(0, 13, &none));
  EXPECT_TRUE(none.empty());

  // Without an out string: the "DVD attributes" box, its lines as shown.
  auto shown = [](std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
  };
  sink.Clear();
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 13, nullptr));
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].caption, "DVD attributes");
  EXPECT_EQ(sink.Messages()[0].text, shown(all));

  // "More info..." of the media document page.
  std::string more = "stale";
  TMediaInfoRequest info;
  info.channel = kTitleChannel;
  info.streamType = doc.m_Source[kTitleChannel].eStreamType;
  info.deviceCategory = doc.m_Source[kTitleChannel].nDeviceCategory;
  info.deviceKind = doc.m_Source[kTitleChannel].nDeviceKind;
  info.text = &more;
  TMediaDocumentExchange page;
  page.header.op = OPTS_XCHG_APPLY;
  page.requestKind = MEDIA_INFO_REQUEST_MORE;
  page.request = &info;
  doc.OnOptsCategory(OPTTOPIC_MEDIA_DOCUMENT, reinterpret_cast<pq::LPARAM>(&page));
  EXPECT_EQ(page.header.answered, 1);
  EXPECT_EQ(more, all);

  // The Graph page: its DVD items on the playing channel, and code 9 with
  // no string shows the box with exactly the audio text.
  TDirectShowExchange graph;
  graph.header.op = OPTS_XCHG_READ;
  doc.OnOptsCategory(OPTTOPIC_DIRECTSHOW, reinterpret_cast<pq::LPARAM>(&graph));
  for (int b = GRAPH_HAS_VIDEO_RENDERER; b <= GRAPH_HAS_DVD_TEXT; ++b)
    EXPECT_EQ(graph.available[kTitleChannel][b], 1) << b;
  std::string graphText;
  graph = TDirectShowExchange{};
  graph.header.op = OPTS_XCHG_APPLY;
  graph.itemCode = GRAPH_ITEM_DVD_VIDEO_ATTRIBUTES;
  graph.channel = kTitleChannel;
  graph.text = &graphText;
  doc.OnOptsCategory(OPTTOPIC_DIRECTSHOW, reinterpret_cast<pq::LPARAM>(&graph));
  EXPECT_EQ(graph.header.answered, 1);
  EXPECT_EQ(graphText, video);
  sink.Clear();
  graph = TDirectShowExchange{};
  graph.header.op = OPTS_XCHG_APPLY;
  graph.itemCode = GRAPH_ITEM_DVD_AUDIO_ATTRIBUTES;
  graph.channel = kTitleChannel;
  doc.OnOptsCategory(OPTTOPIC_DIRECTSHOW, reinterpret_cast<pq::LPARAM>(&graph));
  EXPECT_EQ(graph.header.answered, 1);
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].caption, "DVD attributes");
  EXPECT_EQ(sink.Messages()[0].text, shown(audio));
}

// The Graph page of a channel playing a DVD: the six DVD items follow the
// capture items, and its audio attributes show in the "DVD attributes" box
// with exactly the document's text.
TEST_F(DvdControlTest, GraphPageOffersTheDvdItemsAndShowsTheirTexts) {
  PlayTwo();
  if (HasFatalFailure()) return;
  std::string audio;
  ASSERT_TRUE(doc.GetDvdAttributesText(kTitleChannel, 9, &audio));
  ZarnOptions::CZarnOptions sheet("Graph", doc.ControllerView(), OPTCAT_GRAPH);
  sheet.OnInitDialog();
  auto* page = dynamic_cast<OptsDirectShow::COptsDirectShow*>(sheet.Page(OptsPage::PAGE_DIRECTSHOW));
  ASSERT_TRUE(page);
  page->ShowChannel(kTitleChannel);
  std::vector<std::string> items;
  for (int i = 0; i < page->m_pItems->count(); ++i)
    items.push_back(page->m_pItems->itemText(i).toStdString());
  const std::vector<std::string> dvdItems = {"Video renderer filter",      "DVD Control",
                                             "DVD audio attributes",       "DVD video attributes",
                                             "DVD sub-picture attributes", "DVD text info"};
  ASSERT_GE(items.size(), dvdItems.size());
  EXPECT_EQ(std::vector<std::string>(items.end() - static_cast<std::ptrdiff_t>(dvdItems.size()), items.end()),
            dvdItems);
  sink.Clear();
  page->m_pItems->setCurrentIndex(page->m_pItems->findText("DVD audio attributes"));
  page->OnOptions();
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].caption, "DVD attributes");
  EXPECT_EQ(sink.Messages()[0].text, audio);
}

// Capture Image on the DVD in its still menu writes its picture as a BMP
// under the next capture name; read back with Qt's reader it equals the
// pane's picture.
TEST_F(DvdControlTest, CaptureImageWritesTheDvdPictureAsBmp) {
  PlayTwo();
  if (HasFatalFailure()) return;
  tovrin_test::TTempDir temp;
  const std::filesystem::path folder = temp.Path();
  for (int ch = 0; ch < kChannelCount; ++ch) {
    SaveImage::CSaveImage& saver = doc.ImageSaver(static_cast<std::size_t>(ch));
    saver.m_bSaveToFile = ch == kMenuChannel;
    saver.m_bSendToClipboard = 0;
  }
  SaveImage::CSaveImage& saver = doc.ImageSaver(kMenuChannel);
  saver.m_sOutputFolder = folder.string();
  saver.m_sPrefix = "Image";
  saver.m_eCaptureFormat = ST_JPEG;  // the DVD writes a BMP all the same
  saver.m_sExtension = ".jpg";
  const std::int32_t before = saver.m_nFileCounter;
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_CAPTURE_IMAGE, pq::TCmdCode::Command, nullptr));
  EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
  EXPECT_EQ(saver.m_nFileCounter, before + 1);
  std::filesystem::path written;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) written = entry.path();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.extension(), ".bmp");
  EXPECT_NE(written.filename().string().find(std::to_string(before + 1)), std::string::npos) << written;
  QImage image(QString::fromStdString(written.string()), "BMP");
  ASSERT_FALSE(image.isNull());
  const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(kMenuChannel).FrontBitmap();
  ASSERT_TRUE(picture);
  ASSERT_EQ(image.width(), picture->Width());
  ASSERT_EQ(image.height(), picture->Height());
  int different = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      const QRgb q = image.pixel(x, y);
      const std::uint8_t* p = picture->RowFromTop(y) + x * 4;
      if (std::abs(qRed(q) - p[2]) > 2 || std::abs(qGreen(q) - p[1]) > 2 || std::abs(qBlue(q) - p[0]) > 2)
        ++different;
    }
  const auto colourIn = [&](int x, int y) {
    const QRgb q = image.pixel(x, y);
    return dvd_test::ColourName(dvd_test::ClassifyColour(qRed(q), qGreen(q), qBlue(q)));
  };
  EXPECT_EQ(different, 0) << "buttons in the file " << colourIn(200, 140) << " " << colourIn(200, 340)
                          << ", in the pane " << dvd_test::ColourName(PortColour(doc, kMenuChannel, 200, 140))
                          << " " << dvd_test::ColourName(PortColour(doc, kMenuChannel, 200, 340)) << "\n"
                          << StandOf(doc, kMenuChannel);
}

// The menu's pane, from the picture the open grabbed (the menu with its
// first button highlighted) through the session's pictures until it shows
// the session's newest: once the highlight has shown, no picture of the
// menu without it follows (the session starts the menu again, and its
// first pictures come before the highlight).
TEST_F(DvdControlTest, TheMenuPaneNeverFallsBackToTheMenuWithoutItsHighlight) {
  // The first button's colour at each change; shared with the observer,
  // which the port may still call while the test ends.
  struct TSeen {
    std::mutex lock;
    std::vector<TColour> colours;
  };
  const auto seen = std::make_shared<TSeen>();
  StartTwo([&] {
    doc.m_VideoPortHub.Port(kMenuChannel).SetSwapObserver([seen](const VideoPort::TPicture& picture) {
      if (!picture || picture->BitCount() != 32 || picture->Width() <= 200 || picture->Height() <= 140)
        return;
      const std::uint8_t* p = picture->RowFromTop(140) + 200 * 4;
      const TColour colour = dvd_test::ClassifyColour(p[2], p[1], p[0]);
      std::lock_guard guard(seen->lock);
      if (seen->colours.empty() || seen->colours.back() != colour) seen->colours.push_back(colour);
    });
  });
  if (HasFatalFailure()) return;
  // Until the pane shows the session's newest picture of its still.
  const auto graph = GraphOf(doc, kMenuChannel);
  ASSERT_TRUE(graph);
  const bool caughtUp = RunUntil([&] {
    Dib::TBitmapInfoHeader header{};
    std::vector<std::uint8_t> bits;
    const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(kMenuChannel).FrontBitmap();
    if (!graph->Snapshot().bStill || !picture || picture->BitCount() != 32 ||
        !graph->CurrentImage(&header, &bits) || header.biWidth != picture->Width() ||
        header.biHeight != picture->Height())
      return false;
    const int stride = (header.biWidth * 24 + 31) / 32 * 4;
    for (int y = 0; y < header.biHeight; y += 8)
      for (int x = 0; x < header.biWidth; x += 8) {
        const std::uint8_t* s =
            bits.data() + static_cast<std::size_t>(header.biHeight - 1 - y) * stride + x * 3;
        const std::uint8_t* p = picture->RowFromTop(y) + x * 4;
        if (std::abs(s[0] - p[0]) > 2 || std::abs(s[1] - p[1]) > 2 || std::abs(s[2] - p[2]) > 2) return false;
      }
    return true;
  });
  doc.m_VideoPortHub.Port(kMenuChannel).SetSwapObserver(nullptr);
  EXPECT_TRUE(caughtUp) << StandOf(doc, kMenuChannel);
  std::lock_guard guard(seen->lock);
  const std::vector<TColour>& shown = seen->colours;
  std::string text;
  for (const TColour c : shown) text += std::string(" ") + dvd_test::ColourName(c);
  const auto highlighted = std::find(shown.begin(), shown.end(), dvd_test::COLOUR_YELLOW);
  ASSERT_NE(highlighted, shown.end()) << "the first button in the pane:" << text;
  EXPECT_EQ(std::find(highlighted, shown.end(), dvd_test::COLOUR_WHITE), shown.end())
      << "the first button in the pane:" << text << "\n"
      << StandOf(doc, kMenuChannel);
}

// The Navigate DVD sheet of a playing DVD: the disc's rows, a chapter
// played from its row, the channel menu; without a DVD the sheet tells why
// and closes.
TEST_F(DvdControlTest, NavigateSheetListsTheDiscAndPlaysAChapter) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  std::vector<std::string> texts;
  bool played = false;
  const auto onSheet = [&](ZarnOptions::CZarnOptions& sheet) {
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Navigate DVD");
    auto* page = dynamic_cast<OptsDvd::COptsDvdNavigate*>(sheet.Page(OptsPage::PAGE_DVD_NAVIGATE));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->CurrentChannel(), kTitleChannel);
    QTreeWidget* list = page->m_pList;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      texts.push_back(list->topLevelItem(i)->text(1).toStdString());
    // "    Chapter 2" of title 1.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const OptsDvd::TDvdListRow* row = page->m_pList->RowOf(list->topLevelItem(i));
      if (row && row->kind == DVD_PLAY_CHAPTER && row->title == 1 && row->chapter == 2) {
        list->setCurrentItem(list->topLevelItem(i));
        page->OnOK();
        played = true;
      }
    }
  };
  ASSERT_EQ(doc_test::RunSheetCommand(doc, shell::ID_DVD_NAVIGATE, onSheet).nSheets, 1);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "Title menu");
  EXPECT_EQ(texts[1], "Root menu");
  EXPECT_EQ(texts[2], "Title 1    Chapters 3");
  EXPECT_EQ(texts[3], "    Chapter 1");
  EXPECT_EQ(texts[4], "    Chapter 2");
  EXPECT_EQ(texts[6], "Title 2    Chapters 1");
  ASSERT_TRUE(played);
  EXPECT_TRUE(WaitColour(kTitleChannel, dvd_test::COLOUR_GREEN));

  // No DVD playing: the page says so and the sheet closes as cancelled.
  doc.m_Engine.StopPlaying();
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  sink.Clear();
  TDvdExchange block;
  block.header.op = OPTS_DVD_READ;
  block.code = DVD_CMD_TITLE_LIST;
  doc.OnOptsCategory(OPTTOPIC_DVD_NAVIGATE, reinterpret_cast<pq::LPARAM>(&block));
  EXPECT_EQ(block.header.answered, 0);
}

// The "DVD" sheet of Audio...: the streams of the navigation channel, and
// French chosen plays the 880 Hz stream.
TEST_F(DvdControlTest, AudioSheetListsTheStreamsAndChoosesOne) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  std::vector<std::string> names;
  const auto onSheet = [&](ZarnOptions::CZarnOptions& sheet) {
    EXPECT_EQ(sheet.windowTitle().toStdString(), "DVD");
    auto* page = dynamic_cast<OptsDvd::COptsDvd*>(sheet.Page(OptsPage::PAGE_DVD));
    ASSERT_TRUE(page);
    for (int i = 0; i < page->m_pStreams->count(); ++i)
      names.push_back(page->m_pStreams->itemText(i).toStdString());
    // The channel menu greys the channels without a DVD.
    EXPECT_FALSE(page->m_pChannel->ChannelAction(0)->isEnabled());
    EXPECT_TRUE(page->m_pChannel->ChannelAction(kMenuChannel)->isEnabled());
    EXPECT_TRUE(page->m_pChannel->ChannelAction(kTitleChannel)->isEnabled());
    EXPECT_FALSE(page->m_pChannel->ChannelAction(3)->isEnabled());
    page->m_pStreams->setCurrentIndex(page->m_pStreams->findText("French"));
    sheet.AcceptSheet();
  };
  ASSERT_EQ(doc_test::RunSheetCommand(doc, shell::ID_DVD_AUDIO, onSheet).nSheets, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"English", "French"}));
  EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
  const auto graph = GraphOf(doc, kTitleChannel);
  ASSERT_TRUE(graph);
  double seen = 0.0;
  EXPECT_TRUE(RunUntil([&] {
    seen = MeasuredFrequency(*graph);
    return std::abs(seen - 880.0) < 880.0 * 0.06;
  })) << seen;
}

// Caption... lists the title's subpicture streams; the second chosen with
// "Enable" ticked is drawn on the title's picture (blue), and the box not
// ticked hides it again. Angle... lists the one angle.
TEST_F(DvdControlTest, CaptionAndAngleSheetsListTheirChoices) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  const int x = (dvd_test::kSubtitleBox.x0 + dvd_test::kSubtitleBox.x1) / 2;
  const int y = (dvd_test::kSubtitleBox.y0 + dvd_test::kSubtitleBox.y1) / 2;
  for (const bool bShow : {true, false}) {
    SCOPED_TRACE(bShow ? "shown" : "hidden");
    std::vector<std::string> captions;
    const auto onSheet = [&](ZarnOptions::CZarnOptions& sheet) {
      auto* page = dynamic_cast<OptsDvd::COptsDvd*>(sheet.Page(OptsPage::PAGE_DVD));
      ASSERT_TRUE(page);
      for (int i = 0; i < page->m_pStreams->count(); ++i)
        captions.push_back(page->m_pStreams->itemText(i).toStdString());
      // The display state in force: off as the disc has it, on once chosen.
      EXPECT_EQ(page->m_pEnable->isChecked(), !bShow);
      page->m_pStreams->setCurrentIndex(page->m_pStreams->findText("Italian"));
      page->m_pEnable->setChecked(bShow);
      sheet.AcceptSheet();
    };
    ASSERT_EQ(doc_test::RunSheetCommand(doc, shell::ID_DVD_CAPTION, onSheet).nSheets, 1);
    EXPECT_EQ(captions, (std::vector<std::string>{"German", "Italian"}));
    EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
    if (bShow) {
      const auto graph = GraphOf(doc, kTitleChannel);
      EXPECT_TRUE(RunUntil([&] { return PortColour(doc, kTitleChannel, x, y) == dvd_test::COLOUR_BLUE; }))
          << SeenIn(doc, kTitleChannel) << "; subtitle's place in the pane "
          << dvd_test::ColourName(PortColour(doc, kTitleChannel, x, y)) << ", in the session's picture "
          << dvd_test::ColourName(SessionColour(doc, kTitleChannel, x, y)) << "\n"
          << (graph ? graph->Describe() : std::string("no session"));
    } else {
      EXPECT_TRUE(RunUntil([&] {
        const TColour c = PortColour(doc, kTitleChannel, x, y);
        return c == dvd_test::COLOUR_RED || c == dvd_test::COLOUR_GREEN || c == dvd_test::COLOUR_YELLOW;
      }));
    }
  }
  sink.Clear();
  std::vector<std::string> angles;
  const auto onSheet = [&](ZarnOptions::CZarnOptions& sheet) {
    auto* page = dynamic_cast<OptsDvd::COptsDvd*>(sheet.Page(OptsPage::PAGE_DVD));
    ASSERT_TRUE(page);
    for (int i = 0; i < page->m_pStreams->count(); ++i)
      angles.push_back(page->m_pStreams->itemText(i).toStdString());
    sheet.AcceptSheet();
  };
  ASSERT_EQ(doc_test::RunSheetCommand(doc, shell::ID_DVD_ANGLE, onSheet).nSheets, 1);
  EXPECT_EQ(angles, (std::vector<std::string>{"Angle 1"}));
  EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
}

// The menu buttons of the Navigate DVD page move the highlight of the
// channel the page shows; its channel menu switches to the other DVD.
TEST_F(DvdControlTest, NavigatePageButtonsMoveTheMenuHighlight) {
  PlayTwo();
  if (HasFatalFailure()) return;
  SetNavigation(false, false, true, false);
  bool down = false, up = false;
  const auto onSheet = [&](ZarnOptions::CZarnOptions& sheet) {
    auto* page = dynamic_cast<OptsDvd::COptsDvdNavigate*>(sheet.Page(OptsPage::PAGE_DVD_NAVIGATE));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->CurrentChannel(), kTitleChannel);
    page->m_pList->clear();
    page->OnChannelCommand(OptsDvd::ID_DVD_CHANNEL_FIRST + kMenuChannel);
    EXPECT_EQ(page->CurrentChannel(), kMenuChannel);
    EXPECT_EQ(page->m_pList->topLevelItemCount(), 8);
    EXPECT_EQ(page->m_pChannel->text().toStdString(), "Channel 2");
    page->OnMenuButton(OptsDvd::IDC_DVD_MENU_DOWN);
    down = RunUntil([this] {
      return PortColour(doc, kMenuChannel, 200, 340) == dvd_test::COLOUR_YELLOW &&
             PortColour(doc, kMenuChannel, 200, 140) == dvd_test::COLOUR_WHITE;
    });
    page->OnMenuButton(OptsDvd::IDC_DVD_MENU_UP);
    up = WaitMenu(kMenuChannel);
  };
  ASSERT_EQ(doc_test::RunSheetCommand(doc, shell::ID_DVD_NAVIGATE, onSheet).nSheets, 1);
  EXPECT_TRUE(down);
  EXPECT_TRUE(up);
  // Channel 3 played on meanwhile: its picture is no menu.
  EXPECT_NE(PortColour(doc, kTitleChannel, 200, 140), dvd_test::COLOUR_YELLOW);
}

// Without a playing DVD the Navigate DVD sheet tells why and closes as
// cancelled.
TEST_F(DvdControlTest, NavigateSheetWithoutDvdSaysSoAndCloses) {
  ZarnOptions::CZarnOptions sheet("Navigate DVD", doc.ControllerView(), OPTCAT_DVD_NAVIGATE);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &sheet, [&sheet] { sheet.done(1); });
  guard.start(10000);
  EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
  EXPECT_TRUE(guard.isActive()) << "the sheet stayed up";
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].text, OptsDvd::kDvdNotAvailable);
}

// A DVD session asks for its video window from its reader thread: the
// answer is the pane place the UI thread published last, the pane map's
// changes included; a pane that is gone is never handed out.
TEST_F(DvdControlTest, VideoWindowRequestFromAReaderThreadUsesThePublishedPanes) {
  auto askFromThread = [this](int channel) {
    TDvdRequest request;
    request.nCommand = DVD_CMD_VIDEO_WINDOW;
    std::thread reader([&] { doc.OnDvdRequest(channel, request); });
    reader.join();
    return request;
  };
  TDvdRequest first = askFromThread(kMenuChannel);
  ASSERT_TRUE(first.bOk);
  EXPECT_EQ(first.pWindow, ZarnTypes::WindowHandleOf(&w.Pane(kMenuChannel)));
  EXPECT_EQ(first.rect.nRight, w.Pane(kMenuChannel).ClientSize().width());
  EXPECT_EQ(first.rect.nBottom, w.Pane(kMenuChannel).ClientSize().height());
  // Pane 1 shows channel 3 from now on; no pane shows channel 2.
  TPaneLayoutExchange layout;
  for (int pane = 0; pane < kPaneCount; ++pane) layout.paneChannel[pane] = doc.m_nPaneChannel[pane];
  layout.paneChannel[kMenuChannel] = kTitleChannel;
  doc.SetPaneChannels(layout);
  EXPECT_FALSE(askFromThread(kMenuChannel).bOk);
  const TDvdRequest moved = askFromThread(kTitleChannel);
  ASSERT_TRUE(moved.bOk);
  EXPECT_EQ(moved.pWindow, ZarnTypes::WindowHandleOf(&w.Pane(kMenuChannel)));
  // A resized pane is published with its new size.
  w.frame->resize(w.frame->size() + QSize(40, 30));
  ASSERT_TRUE(RunUntil(
      [&] { return askFromThread(kTitleChannel).rect.nRight == w.Pane(kMenuChannel).ClientSize().width(); }));
  // The pane goes away: it is never answered again; the other pane that
  // shows the channel takes its place.
  const ZarnTypes::TWindowHandle gone = ZarnTypes::WindowHandleOf(&w.Pane(kMenuChannel));
  const ZarnTypes::TWindowHandle other = ZarnTypes::WindowHandleOf(&w.Pane(kTitleChannel));
  delete &w.Pane(kMenuChannel);
  EXPECT_NE(askFromThread(kTitleChannel).pWindow, gone);
  EXPECT_TRUE(RunUntil([&] { return askFromThread(kTitleChannel).pWindow == other; }));
}

}  // namespace

#endif
