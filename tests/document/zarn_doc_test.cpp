/*
 * Exercises the document class from outside: how the application numbers and unregisters
 * documents, how titles and shortened source names are composed, and how explorer requests, dialog
 * hooks, clipboard copy and paste, zoom commands and the zoom settings exchange behave. It also
 * covers how engine settings and channel switches reach the engine. Most tests build a
 * TDocumentWindow so the document has panes, a controller view and a frame. Tests that need only
 * the document's own state construct a bare CZarnDoc. Tests that watch frame notices install a
 * message map on a temporary main window through shell::SetMainWindow and unset it afterwards.
 * Clipboard tests clear the clipboard before and after, so no picture passes between tests.
 */
#include "document/zarn_doc.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/zoom_mode_dialog.h"
#include "document_fixture.h"
#include "platform/message_sink.h"
#include "settings_application.h"
#include "shell/application.h"

using namespace ZarnTypes;
using namespace ZarnCommands;
using doc_test::LoadPicture;
using doc_test::MakePicture;
using doc_test::TDocumentWindow;
namespace pq = platform::qt;

namespace {

// An application object with just the counters and the registry: a
// document leaving it is marked gone in its entry.
class TTestApplication : public open_test::TSettingsApplication {
 public:
  // Turned on so that the registry is kept, since the numbering test reads its entries.
  TTestApplication() { keepRegistry = true; }
  // Finds the first entry of kind 1 holding the number and marks it gone by setting kind 0 and
  // number -1. It returns false when no live entry matches, so a second unregister of the same
  // number finds nothing.
  bool UnregisterDocument(std::int32_t number) override {
    for (auto& e : registry)
      if (e.kind == 1 && e.number == number) {
        e.kind = 0;
        e.number = -1;
        return true;
      }
    return false;
  }
};

// Dispatches a command the way a menu would, with the Command code and no UI object; the result
// tells whether any handler took it.
bool RunCommand(ZarnDoc::CZarnDoc& doc, UINT id) { return doc.OnCmdMsg(id, pq::TCmdCode::Command, nullptr); }

// Runs the update handler for an id and returns its check state: 1 for checked, 0 for unchecked,
// or -1 when the handler left the check unset, as zoom in and the preset button do.
int Check(ZarnDoc::CZarnDoc& doc, UINT id) {
  pq::TCmdUI ui(id);
  EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui)) << id;
  return ui.Check().value_or(-1);
}

// A picture whose quadrants have four colours (top left red, top right
// green, bottom left blue, bottom right white).
doc_test::TPicture Quadrants(int w, int h) {
  // The split falls at integer half size: for an 8 by 6 picture, columns 4 to 7 are the right half
  // and rows 3 to 5 are the bottom half.
  return MakePicture(w, h, [w, h](int x, int y) -> std::uint32_t {
    const bool right = x >= w / 2;
    const bool bottom = y >= h / 2;
    return bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
  });
}

std::uint32_t TopLeftColour(const ZarnDoc::CZarnDoc& doc, int channel) {
  auto pic = doc.m_VideoPortHub.Port(channel).FrontBitmap();
  std::uint32_t v = 0;
  // Reads the first pixel of the channel's front bitmap as four raw bytes; the mask drops the top
  // byte so that only the colour is compared.
  std::memcpy(&v, pic->RowFromTop(0), 4);
  return v & 0x00FFFFFF;
}

}  // namespace

TEST(ZarnDocument, DocumentsAreNumberedByTheApplicationAndLeaveItsRegistry) {
  // Outlives both documents, so their destruction at the end of the inner block runs while it
  // still exists.
  TTestApplication app;
  {
    ZarnDoc::CZarnDoc first;
    ZarnDoc::CZarnDoc second;
    EXPECT_EQ(first.DocName(), "DM1");
    EXPECT_EQ(second.DocName(), "DM2");
    EXPECT_EQ(second.Number(), 2);
    ASSERT_EQ(app.DocumentRegistry().size(), 2u);
    EXPECT_EQ(app.DocumentRegistry()[1].document, &second);
  }
  // Both documents are destroyed by now, and each destruction has left its entry with kind 0
  // through the override above.
  for (const auto& e : app.DocumentRegistry()) EXPECT_EQ(e.kind, 0);
}

TEST(ZarnDocument, TitleNamesTheFirstOpenSourceAndEmptyChannelsAsBars) {
  ZarnDoc::CZarnDoc doc;
  // The name is taken before any title is built; with every channel closed, the title is the name
  // followed by four bars, one per channel.
  const std::string name = doc.DocName();
  doc.BuildTitle();
  EXPECT_EQ(doc.m_strDocTitle, name + " ||||");

  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].eSourceCategory = SOURCE_CAT_FILE;
  // For a file source only the last path component is kept, spaces included, and Title() already
  // carries it in channel 0's place.
  ASSERT_TRUE(doc.SetSourceDisplayName("/media/clips/first take.png", 0));
  EXPECT_EQ(doc.m_Source[0].sDisplayPath, "first take.png");
  EXPECT_EQ(doc.Title(), name + " | first take.png |||");

  doc.m_Source[2].bOpen = TRUE_;
  doc.m_Source[2].eSourceCategory = SOURCE_CAT_HTTP;
  // A web address is shortened to 40 characters: the host comes first, and two dots of the
  // ellipsis fall within the first 20 characters.
  ASSERT_TRUE(doc.SetSourceDisplayName("https://videos.example.org/archive/2024/a-rather-long-name.mp4", 2));
  EXPECT_EQ(doc.m_Source[2].sDisplayPath.size(), 40u);
  EXPECT_EQ(doc.m_Source[2].sDisplayPath.substr(0, 20), "videos.example.org..");
  // Channel 2's segment follows an empty channel 1, and the expected title ends in an ellipsis
  // instead of the full 40-character name.
  EXPECT_EQ(doc.Title(), name + " | first take.png || ...");

  // Closing channel 0 empties its segment again while channel 2's name stays, so the segments
  // follow the open flags and not only the stored names.
  doc.m_Source[0].bOpen = FALSE_;
  doc.BuildTitle();
  EXPECT_EQ(doc.m_strDocTitle, name + " || | " + doc.m_Source[2].sDisplayPath + " |");
}

TEST(ZarnDocument, DisplayNamesRefuseWhatCannotBeShown) {
  ZarnDoc::CZarnDoc doc;
  doc.m_Source[1].bOpen = TRUE_;
  doc.m_Source[1].eSourceCategory = SOURCE_CAT_FTP;
  // The refused cases are an address not served over a network protocol, an empty name, 300
  // characters, and channel 4, which lies beyond channels 0 to 3.
  EXPECT_FALSE(doc.SetSourceDisplayName("mailto:someone@example.org", 1));  // not a served URL
  doc.m_Source[1].eSourceCategory = SOURCE_CAT_FILE;
  EXPECT_FALSE(doc.SetSourceDisplayName("", 1));
  EXPECT_FALSE(doc.SetSourceDisplayName(std::string(300, 'a'), 1));
  EXPECT_FALSE(doc.SetSourceDisplayName("/a.png", 4));
  // The limit of 256 counts characters: a path of 253 characters passes
  // although 244 of them are accented letters of two bytes each; one of 256
  // characters does not.
  std::string accented;
  // Each letter takes two bytes in UTF-8 but counts as one character: 5 + 244 + 4 = 253 passes,
  // while adding "x" and "12" makes 256, which is refused.
  for (int i = 0; i < 244; ++i) accented += "\u00e9";
  ASSERT_TRUE(doc.SetSourceDisplayName("/tmp/" + accented + ".png", 1));
  EXPECT_EQ(doc.m_Source[1].sDisplayPath, accented + ".png");
  EXPECT_FALSE(doc.SetSourceDisplayName("/tmp/" + accented + "x.png12", 1));
  EXPECT_EQ(ZarnDoc::CZarnDoc::ShortenUrlForDisplay("http://host.example/dir/clip.mpg"),
            "host.example...clip.mpg");
}

TEST(ZarnDocument, ShortenedUrlsCountCharactersNotBytes) {
  // 5 + 3 + 32 characters: shown whole, though its UTF-8 form is longer
  // than 40 bytes.
  const std::string accented =
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.mpg";
  EXPECT_EQ(ZarnDoc::CZarnDoc::ShortenUrlForDisplay("http://a.com/dir/" + accented), "a.com..." + accented);
  // 42 characters: the first 37 and "...", the cut falling after the last
  // accented letter (a count of bytes would cut after the fourteenth).
  const std::string longer = accented.substr(0, 2 * 28) + "x.mpg";  // 28 letters, 33 characters
  const std::string shown = ZarnDoc::CZarnDoc::ShortenUrlForDisplay("ftp://host.x/" + longer);
  EXPECT_EQ(shown, "host.x..." + accented.substr(0, 2 * 28) + "...");
  // QString decodes the UTF-8 into one unit per accented letter here, so the length of 40 is a
  // character count.
  EXPECT_EQ(QString::fromStdString(shown).size(), 40);
}

// ---------------------------------------------------------------------------
// The explorer pane's requests

namespace {

// Points the request at the shared info record and writes the action into that record, so reusing
// one info for several requests changes the action every earlier request sees.
ZarnTypes::TExplorerRequest ExplorerAction(ZarnTypes::TExplorerDocInfo& info, std::int32_t action) {
  ZarnTypes::TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_ACTION;
  request.pInfo = &info;
  info.nAction = action;
  return request;
}

}  // namespace

TEST(ZarnDocumentExplorer, DescriptionNamesDevicesByTheirNameAndFilesByTheirPath) {
  ZarnDoc::CZarnDoc doc;
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].eSourceCategory = SOURCE_CAT_FILE;
  // Channel 0 is a file, so its description uses the path and not the display name set beside it.
  doc.m_Source[0].sPath = "/clips/first.png";
  doc.m_Source[0].sDisplayName = "not shown";
  doc.m_Source[2].bOpen = TRUE_;
  doc.m_Source[2].eSourceCategory = SOURCE_CAT_DEVICE;
  doc.m_Source[2].sPath = "pipewire:42";
  // Channel 2 is a device, so its description uses the display name and not the path.
  doc.m_Source[2].sDisplayName = "Studio camera";
  doc.m_strDocTitle = "DM7 | first.png |||";

  ZarnTypes::TExplorerDocInfo info;
  // A stale entry for the closed channel 3, which describing must overwrite with an empty string.
  info.sChannelPath[3] = "left from before";
  ZarnTypes::TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_DESCRIBE;
  request.pInfo = &info;
  ASSERT_TRUE(doc.OnExplorerRequest(request));
  EXPECT_TRUE(request.bAnswered);
  EXPECT_EQ(info.sTitle, "DM7 | first.png |||");
  // The closed channels 1 and 3 describe as empty, yet every slot still points at its own source
  // record.
  const std::array<std::string, 4> paths = {"/clips/first.png", "", "Studio camera", ""};
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(info.sChannelPath[ch], paths[ch]) << ch;
    EXPECT_EQ(info.pSource[ch], &doc.m_Source[ch]) << ch;
  }
}

TEST(ZarnDocumentExplorer, RequestsWithoutInfoUnknownOperationsAndOtherActionsAreRefused) {
  ZarnDoc::CZarnDoc doc;
  ZarnTypes::TExplorerRequest noInfo;
  noInfo.nOperation = ZarnTypes::EXPLORER_OP_DESCRIBE;
  // With no info pointer the request is refused and not marked answered.
  EXPECT_FALSE(doc.OnExplorerRequest(noInfo));
  EXPECT_FALSE(noInfo.bAnswered);

  ZarnTypes::TExplorerDocInfo info;
  // These operation numbers are refused; the title staying empty shows that nothing was written
  // into info.
  for (std::int32_t op : {0, 3, 4, -1}) {
    ZarnTypes::TExplorerRequest request;
    request.nOperation = op;
    request.pInfo = &info;
    EXPECT_FALSE(doc.OnExplorerRequest(request)) << op;
    EXPECT_FALSE(request.bAnswered) << op;
    EXPECT_TRUE(info.sTitle.empty()) << op;
  }
  // None of these action numbers is answered.
  for (std::int32_t action : {0, 2, 9, 10, 11, 13, -5}) {
    ZarnTypes::TExplorerRequest request = ExplorerAction(info, action);
    EXPECT_FALSE(doc.OnExplorerRequest(request)) << action;
    EXPECT_FALSE(request.bAnswered) << action;
  }
}

TEST(ZarnDocumentExplorer, OpenToAndCloseFromActionsAskTheirPrompts) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  // Close From asks only when more than one channel is open.
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[1].bOpen = TRUE_;
  int openAsked = 0, closeAsked = 0;
  // The hooks stand in for the real prompts: opening returns an empty path and Close From
  // declines, so nothing changes except the counters.
  doc.Dialogs().openFile = [&](QWidget*) {
    ++openAsked;
    return std::string();
  };
  doc.Dialogs().closeFrom = [&](const std::array<std::uint8_t, 4>&, std::array<std::uint8_t, 4>&) {
    ++closeAsked;
    return false;
  };
  ZarnTypes::TExplorerDocInfo info;
  ZarnTypes::TExplorerRequest openTo = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_OPEN_TO);
  const bool openAnswered = doc.OnExplorerRequest(openTo);
  ZarnTypes::TExplorerRequest closeFrom = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_CLOSE_FROM);
  const bool closeAnswered = doc.OnExplorerRequest(closeFrom);
  // Cleared before the assertions and before the counters they capture are destroyed, since w was
  // declared first and outlives them.
  doc.Dialogs().openFile = nullptr;
  doc.Dialogs().closeFrom = nullptr;
  EXPECT_TRUE(openAnswered);
  EXPECT_TRUE(openTo.bAnswered);
  EXPECT_EQ(openAsked, 1);
  EXPECT_TRUE(closeAnswered);
  EXPECT_TRUE(closeFrom.bAnswered);
  EXPECT_EQ(closeAsked, 1);
}

// Each document runs the dialogs of the record it was made with; a document
// made without one has none of another's.
TEST(ZarnDocumentDialogs, EachDocumentRunsTheDialogsItWasMadeWith) {
  std::vector<std::string> asked;
  // Makes a set of hooks that log the given name and decline, so the log order shows which
  // document ran which hook.
  const auto record = [&asked](const std::string& name) {
    ZarnDoc::TDialogRunners dialogs;
    dialogs.openFile = [&asked, name](QWidget*) {
      asked.push_back(name + " open");
      return std::string();
    };
    dialogs.closeFrom = [&asked, name](const std::array<std::uint8_t, 4>&, std::array<std::uint8_t, 4>&) {
      asked.push_back(name + " close");
      return false;
    };
    return dialogs;
  };
  // plain is built between the two recorded documents and must still end up with no hooks from
  // either.
  ZarnDoc::CZarnDoc first(record("first"));
  ZarnDoc::CZarnDoc plain;
  ZarnDoc::CZarnDoc second(record("second"));
  // Kept as given (without them the program's own dialogs would wait for
  // an answer).
  for (ZarnDoc::CZarnDoc* doc : {&first, &second})
    ASSERT_TRUE(doc->Dialogs().openFile && doc->Dialogs().closeFrom) << doc->DocName();
  for (ZarnDoc::CZarnDoc* doc : {&first, &second}) {
    doc->m_Source[0].bOpen = TRUE_;
    doc->m_Source[1].bOpen = TRUE_;
  }
  // The calls alternate between the two documents, so a shared or swapped hook would show in the
  // log order.
  second.OnFileOpenTo();
  first.OnFileCloseFrom();
  first.OnFileOpenTo();
  second.OnFileCloseFrom();
  EXPECT_EQ(asked, (std::vector<std::string>{"second open", "first close", "first open", "second close"}));
  // A document made with the default constructor leaves every hook empty.
  const ZarnDoc::TDialogRunners& none = plain.Dialogs();
  EXPECT_FALSE(none.openFile || none.closeFrom || none.scannerDialog || none.scannerUi || none.deviceDialog ||
               none.dvdFolder || none.openUrl || none.paneLayout);
}

TEST(ZarnDocumentExplorer, CloseActionClosesTheWindowOnceTheRequestIsAnswered) {
  TDocumentWindow w;
  ZarnTypes::TExplorerDocInfo info;
  // Close is answered at once, while the window goes away only later, through the event loop.
  ZarnTypes::TExplorerRequest request = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_CLOSE);
  ASSERT_TRUE(w.Doc().OnExplorerRequest(request));
  EXPECT_TRUE(request.bAnswered);
  ASSERT_FALSE(w.frame.isNull());
  EXPECT_TRUE(w.frame->isVisible());  // still there while the explorer holds the request
  // Up to five rounds of event processing give the deferred close time to run; the window may end
  // up deleted, which leaves frame null, or only hidden.
  for (int i = 0; i < 5 && !w.frame.isNull() && w.frame->isVisible(); ++i) QApplication::processEvents();
  EXPECT_TRUE(w.frame.isNull() || !w.frame->isVisible());
}

TEST(ZarnDocumentExplorer, PasteGoesIntoChannelZeroWhicheverPaneShowsIt) {
  // Emptied first so that no picture left by another test is pasted.
  QGuiApplication::clipboard()->clear();
  TDocumentWindow w;
  auto& doc = w.Doc();
  // Pane 0 shows channel 1; channel 0 is shown by pane 2 only.
  doc.m_nPaneChannel[0] = 1;
  doc.m_nPaneChannel[2] = 0;
  // A 6 by 4 picture of one colour: RGB 10, 200, 30 is 0x0A, 0xC8, 0x1E, the value checked at
  // channel 0's top left.
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  QGuiApplication::clipboard()->setImage(picture);

  ZarnTypes::TExplorerDocInfo info;
  ZarnTypes::TExplorerRequest request = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_PASTE);
  ASSERT_TRUE(doc.OnExplorerRequest(request));
  EXPECT_TRUE(request.bAnswered);
  // The pasted picture opens channel 0, while channel 1, which pane 0 shows, stays closed.
  EXPECT_TRUE(doc.m_Source[0].bOpen);
  EXPECT_FALSE(doc.m_Source[1].bOpen);
  EXPECT_EQ(doc.m_Source[0].nWidth, 6);
  EXPECT_EQ(doc.m_Source[0].nHeight, 4);
  EXPECT_EQ(TopLeftColour(doc, 0), 0x0AC81Eu);
  QGuiApplication::clipboard()->clear();
}

TEST(ZarnDocumentExplorer, CopyPutsTheFirstPanesPictureOnTheClipboard) {
  QGuiApplication::clipboard()->clear();
  TDocumentWindow w;
  auto& doc = w.Doc();
  // In the 8 by 6 quadrants, pixel 0,0 lies in the red quadrant and pixel 7,5 in the white one.
  auto picture = Quadrants(8, 6);
  LoadPicture(doc, 0, picture);
  // The source is marked open with one picture and the pane's picture flag is set, so the copy
  // action has a picture to take.
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].nPictureCount = 1;
  doc.m_bHasPicture[0] = true;
  ZarnTypes::TExplorerDocInfo info;
  ZarnTypes::TExplorerRequest request = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_COPY);
  ASSERT_TRUE(doc.OnExplorerRequest(request));
  EXPECT_TRUE(request.bAnswered);
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  EXPECT_EQ(copied.size(), QSize(8, 6));
  // QImage::pixel returns ARGB, so the alpha byte is masked off before comparing.
  EXPECT_EQ(copied.pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);  // top left red
  EXPECT_EQ(copied.pixel(7, 5) & 0xFFFFFFu, 0xFFFFFFu);  // bottom right white
  QGuiApplication::clipboard()->clear();
}

TEST(ZarnDocumentExplorer, PropertiesDescribeThenAskTheMainFrameToShowTheDocument) {
  QWidget mainWindow;
  std::vector<std::int32_t> blocks;
  std::vector<const void*> payloads;
  std::vector<pq::WPARAM> wParams;
  std::vector<std::int32_t> codes;
  bool answer = true;
  // The handler records every frame notice and checks that each one asks with operation 2 and
  // arrives unanswered. It marks a notice answered only while answer is true.
  auto* map = new pq::TMessageMap(&mainWindow);
  map->On(pq::WM_APP_FRAME_NOTIFY, [&](pq::WPARAM wParam, pq::LPARAM l) {
    auto* notice = pq::RecordOf<pq::TFrameNotice>(l);
    if (!notice) return pq::LRESULT{0};
    wParams.push_back(wParam);
    codes.push_back(notice->code);
    EXPECT_EQ(notice->operation, 2);
    EXPECT_EQ(notice->answered, 0);
    const auto* block = reinterpret_cast<const std::int32_t*>(notice->document);
    // When present, the notice's document field is read as a block of four 32-bit integers.
    if (block) blocks.assign(block, block + 4);
    payloads.push_back(notice->payload);
    if (answer) notice->answered = 1;
    return pq::LRESULT{1};
  });
  // Registered as the main window so that the document's notices reach this handler; it is unset
  // only after the document's block ends.
  shell::SetMainWindow(&mainWindow);
  {
    ZarnDoc::CZarnDoc doc;
    doc.m_strDocTitle = "DM3 ||||";
    ZarnTypes::TExplorerDocInfo info;
    ZarnTypes::TExplorerRequest request = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_PROPERTIES);
    // The identity needs no separate check, because the payload is the request itself and carries
    // it.
    request.identity = {1, 3, 9};
    EXPECT_TRUE(doc.OnExplorerRequest(request));
    EXPECT_EQ(info.sTitle, "DM3 ||||");
    EXPECT_EQ(info.pSource[3], &doc.m_Source[3]);
    ASSERT_EQ(wParams.size(), 1u);
    // One Properties action sends exactly one notice, and its wParam, code and block are compared
    // against the values given.
    EXPECT_EQ(wParams[0], 12u);
    EXPECT_EQ(codes[0], 36930);
    EXPECT_EQ(blocks, (std::vector<std::int32_t>{1, 256, 1, 1}));
    EXPECT_EQ(payloads[0], &request);  // the whole request, typed

    // A main frame that does not answer: the request reports it.
    answer = false;
    // Once the handler stops answering, the request reports failure, even though a notice was
    // still sent.
    ZarnTypes::TExplorerRequest unanswered = ExplorerAction(info, ZarnTypes::EXPLORER_ACT_PROPERTIES);
    EXPECT_FALSE(doc.OnExplorerRequest(unanswered));
    EXPECT_EQ(wParams.size(), 2u);
  }
  shell::SetMainWindow(nullptr);
}

TEST(ZarnDocument, PresetAndFittingZoomCommandsSetModeFactorAndChecks) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  // A new document starts in keep-in-view mode, with that menu item checked.
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_KEEP_IN_VIEW);
  EXPECT_EQ(Check(doc, ID_ZOOM_KEEP_IN_VIEW), 1);
  const struct {
    UINT id;
    int mode;
    float factor0;  // 0: unchanged
  } cases[] = {
      {ID_ZOOM_25, ZOOM_25, 0.25f},
      {ID_ZOOM_1000, ZOOM_1000, 10.0f},
      {ID_ZOOM_FIT_WIDTH, ZOOM_FIT_WIDTH, 0},
      {ID_ZOOM_PRESET, ZOOM_100, 1.0f},
      {ID_ZOOM_175, ZOOM_175, 1.75f},
      {ID_ZOOM_FILL_VIEW, ZOOM_FILL_VIEW, 0},
      {ID_ZOOM_KEEP_IN_VIEW, ZOOM_KEEP_IN_VIEW, 1.0f},
  };
  // Each command must store the mode before it as the previous mode. Fitting modes leave pane 0's
  // factor alone, preset modes set it, and the preset button selects 100%.
  for (const auto& c : cases) {
    const int previous = doc.m_nZoomMode;
    const float before = doc.m_fZoomFactor[0];
    ASSERT_TRUE(RunCommand(doc, c.id));
    EXPECT_EQ(doc.m_nZoomMode, c.mode) << c.id;
    EXPECT_EQ(doc.m_nPrevZoomMode, previous) << c.id;
    EXPECT_FLOAT_EQ(doc.m_fZoomFactor[0], c.factor0 ? c.factor0 : before) << c.id;
  }
  // Exactly the item of the current mode is checked; zoom in, out and the
  // preset button never are.
  ASSERT_TRUE(RunCommand(doc, ID_ZOOM_50));
  // Walks the range of zoom ids from 1000% to custom, relying on their numeric order; the preset
  // button inside that range is skipped because it has no check.
  for (UINT id = ID_ZOOM_1000; id <= ID_ZOOM_CUSTOM; ++id) {
    if (id == ID_ZOOM_PRESET) continue;
    EXPECT_EQ(Check(doc, id), id == ID_ZOOM_50 ? 1 : 0) << id;
  }
  EXPECT_EQ(Check(doc, ID_ZOOM_IN), -1);
  EXPECT_EQ(Check(doc, ID_ZOOM_PRESET), -1);
}

TEST(ZarnDocument, ZoomStepsThroughThePresets) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_200));
  // Each step moves to the next preset: 200% goes to 500%, then to 1000%.
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_500);
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_1000);
  // A step past 1000% changes nothing, and the previous mode stays 500% because no new mode was
  // set.
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_1000);
  EXPECT_EQ(doc.m_nPrevZoomMode, ZOOM_500);
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_10));
  // 10% is the lowest preset, so stepping down stays there.
  doc.ZoomStep(false);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_10);
  // The zoom in and zoom out commands use the same stepping.
  ASSERT_TRUE(RunCommand(doc, ID_ZOOM_IN));
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_25);
  ASSERT_TRUE(RunCommand(doc, ID_ZOOM_OUT));
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_10);
}

TEST(ZarnDocument, ZoomStepFromAFittingModeStartsAtThePrimaryPanesFactor) {
  TDocumentWindow w(QSize(600, 600));
  auto& doc = w.Doc();
  // A picture 0.6 times the primary pane's width shows at 0.6 in fit view.
  const QSize client = w.Pane(0).ClientSize();
  ASSERT_GT(client.width(), 100);
  // The width is ten sixths of the client width, so fit view scales by 0.6; for example, a client
  // 500 wide gives a picture 833 wide, and 500 / 833 is about 0.6. The quarter height keeps the
  // width as the limit.
  auto picture =
      MakePicture(client.width() * 10 / 6, client.height() / 4, [](int, int) { return 0x808080u; });
  LoadPicture(doc, 0, picture);
  float factor = 0;
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_FIT_VIEW));
  ASSERT_TRUE(doc.GetPaneZoomFactor(0, factor));
  ASSERT_NEAR(factor, 0.6f, 0.01f);
  // Stepping from a fitting mode starts at the primary pane's actual factor: stepping up from 0.6
  // reaches 100%, and stepping down reaches 50%.
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_100);
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_FIT_VIEW));
  doc.ZoomStep(false);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_50);

  // With the bottom row shown the step goes to 100%.
  w.frame->ToggleBottomRow();
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_FIT_VIEW));
  doc.ZoomStep(false);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_100);
  w.frame->ToggleBottomRow();

  // In custom mode both directions go to 100%.
  doc.m_nZoomMode = ZOOM_CUSTOM;
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_100);
  doc.m_nZoomMode = ZOOM_CUSTOM;
  doc.ZoomStep(false);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_100);
  // A mode outside the table is left alone.
  doc.m_nZoomMode = 40;
  doc.ZoomStep(true);
  EXPECT_EQ(doc.m_nZoomMode, 40);
  // SetZoomMode rejects 0 and 17 and reports false.
  EXPECT_FALSE(doc.SetZoomMode(0));
  EXPECT_FALSE(doc.SetZoomMode(17));
}

TEST(ZarnDocument, ZoomExchangeReadsWhatThePanesShowAndWritesFactors) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_200));
  doc.m_fZoomFactor[2] = 3.0f;  // left from an earlier custom zoom
  TZoomExchange read;
  read.operation = 1;
  // Through the controller pane and through the frame alike.
  for (QObject* target :
       {static_cast<QObject*>(doc.ControllerView()), static_cast<QObject*>(w.frame.data())}) {
    // Reset on each round, so a set flag proves that this target answered.
    read.answered = 0;
    EXPECT_EQ(pq::SendAppRecord(target, pq::WM_APP_ZOOM_SETTINGS, 0, read), 1);
    EXPECT_EQ(read.answered, 1);
    EXPECT_EQ(read.zoomMode, ZOOM_200);
    EXPECT_EQ(read.sameFactor, 1);
    // In a preset mode every pane reports the preset factor 2.0, not the 3.0 stored for pane 2.
    for (int pane = 0; pane < 4; ++pane) EXPECT_FLOAT_EQ(read.factor[pane], 2.0f) << pane;
  }

  TZoomExchange write;
  write.operation = 2;
  // Operation 2 writes: with setMode 0 the mode field is ignored, while the factors and the
  // same-factor flag are taken.
  write.setMode = 0;
  write.zoomMode = ZOOM_CUSTOM;
  write.sameFactor = 0;
  // Pane 2's -1 is refused and pane 2 keeps its stored 3.0; the other panes replace theirs.
  const float factors[4] = {0.5f, 1.5f, -1.0f, 4.0f};
  std::copy(factors, factors + 4, write.factor);
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_ZOOM_SETTINGS, 0, write);
  EXPECT_EQ(write.answered, 1);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_200);  // the mode only with set-mode
  EXPECT_FALSE(doc.m_bSameZoomFactor);
  EXPECT_FLOAT_EQ(doc.m_fZoomFactor[1], 1.5f);
  EXPECT_FLOAT_EQ(doc.m_fZoomFactor[2], 3.0f);  // a factor no pane can show is not taken
  // With setMode 1, the same record also switches the mode to custom.
  write.setMode = 1;
  write.answered = 0;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_ZOOM_SETTINGS, 0, write);
  EXPECT_EQ(doc.m_nZoomMode, ZOOM_CUSTOM);

  TZoomExchange other;
  // Operation 4 is not one the controller answers, so the flag stays 0.
  other.operation = 4;
  pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_ZOOM_SETTINGS, 0, other);
  EXPECT_EQ(other.answered, 0);
}

TEST(ZarnDocument, CustomZoomDialogClampsItsPercentages) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  ZoomMode::CZoomMode dialog(doc.ControllerView());
  // ReadSettings fills the dialog from the controller; while the same-factor box is ticked, pane
  // 1's box stays disabled until the box is unticked.
  ASSERT_TRUE(dialog.ReadSettings());
  EXPECT_TRUE(dialog.SameFactorBox()->isChecked());
  EXPECT_FALSE(dialog.PercentBox(1)->isEnabled());
  dialog.SameFactorBox()->setChecked(false);
  EXPECT_TRUE(dialog.PercentBox(1)->isEnabled());
  // Accepting maps 5 to the factor 0.1 and 2000 to 10.0, so the kept range is 10% to 1000%, while
  // 250 passes as 2.5.
  dialog.PercentBox(0)->setValue(5);
  dialog.PercentBox(1)->setValue(2000);
  dialog.PercentBox(2)->setValue(250);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(doc.m_fZoomFactor[0], 0.1f);
  EXPECT_FLOAT_EQ(doc.m_fZoomFactor[1], 10.0f);
  EXPECT_FLOAT_EQ(doc.m_fZoomFactor[2], 2.5f);
  EXPECT_FALSE(doc.m_bSameZoomFactor);

  // Ticking "Same magnification" gives every pane pane 1's value. (In
  // custom mode the dialog shows the stored factors.)
  doc.m_nZoomMode = ZOOM_CUSTOM;
  ZoomMode::CZoomMode again(doc.ControllerView());
  ASSERT_TRUE(again.ReadSettings());
  // In custom mode the boxes show the stored factors, so pane 1 reads 1000 from its 10.0.
  EXPECT_EQ(again.PercentBox(1)->value(), 1000);
  again.SameFactorBox()->setChecked(true);
  // Ticking the box puts pane 0's 10% into the other boxes, and accepting then gives all four
  // panes 0.1.
  EXPECT_EQ(again.PercentBox(3)->value(), 10);
  again.accept();
  for (int pane = 0; pane < 4; ++pane) EXPECT_FLOAT_EQ(doc.m_fZoomFactor[pane], 0.1f) << pane;
}

TEST(ZarnDocument, CustomZoomDialogTellsWhenItsOwnerDoesNotAnswer) {
  platform::TRecordingMessageSink sink;
  // While the scope lives, posted messages go to the recording sink instead of being shown.
  platform::TScopedMessageSink scope(&sink);
  QWidget silent;
  // A plain widget does not answer the zoom settings request, so reading fails, and accepting
  // cannot write and leaves the dialog not accepted; each failure posts one message.
  ZoomMode::CZoomMode dialog(&silent);
  EXPECT_FALSE(dialog.ReadSettings());
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Configuration data are not available",
                                                    "Configuration data can not be set"}));
}

TEST(ZarnDocument, RotateAndReflectTurnOnlyThePrimaryChannel) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  // Nothing open in channel 1: nothing happens.
  ASSERT_TRUE(RunCommand(doc, ID_TRANSFORM_ROTATE_RIGHT_90));
  // The command is handled even with no picture, but it leaves the orientation as it was.
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_IDENTITY);

  auto primary = Quadrants(8, 4);
  auto assistant = Quadrants(8, 4);
  LoadPicture(doc, 0, primary);
  LoadPicture(doc, 1, assistant);
  // Pane 1 is made active to show that the command does not follow the active pane.
  w.frame->SetActiveView(&w.Pane(1));
  ASSERT_TRUE(RunCommand(doc, ID_TRANSFORM_ROTATE_RIGHT_90));
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_ROTATE_RIGHT_90);
  EXPECT_EQ(doc.m_VideoPortHub.Port(1).Orientation(), ORIENT_IDENTITY);
  auto turned = doc.m_VideoPortHub.Port(0).FrontBitmap();
  // The 8 by 4 picture, turned a quarter, becomes 4 by 8.
  EXPECT_EQ(turned->Width(), 4);
  EXPECT_EQ(turned->Height(), 8);
  // Turned clockwise on screen: the bottom-left quadrant comes to the top left.
  EXPECT_EQ(TopLeftColour(doc, 0), 0x0000FFu);
  // Channel 1, loaded with the same picture, keeps red at its top left.
  EXPECT_EQ(TopLeftColour(doc, 1), 0xFF0000u);

  // Reflecting a picture already turned right combines into a reflection about the main diagonal.
  ASSERT_TRUE(RunCommand(doc, ID_TRANSFORM_REFLECT_VERTICAL));
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_REFLECT_DIAG_MAIN);
  ASSERT_TRUE(RunCommand(doc, ID_TRANSFORM_RESET));
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_IDENTITY);
  // Reset brings back the unturned bitmap, 8 wide, with red at its top left.
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap()->Width(), 8);
  EXPECT_EQ(TopLeftColour(doc, 0), 0xFF0000u);
}

TEST(ZarnDocument, ClosingWhilePlayingAsksTheEngineToStop) {
  ZarnDoc::CZarnDoc doc;
  // With the engine idle, the document may close.
  EXPECT_TRUE(doc.SaveModified());
  doc.m_Engine.m_bRunning = true;
  // While the engine runs, closing is refused and a stop is requested instead; once the engine has
  // stopped, closing is allowed again.
  EXPECT_FALSE(doc.SaveModified());
  EXPECT_TRUE(doc.m_Engine.StopRequested());
  doc.m_Engine.m_bRunning = false;
  EXPECT_TRUE(doc.SaveModified());
}

TEST(ZarnDocument, CommandsRoutedToViewsSkipTheSender) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  // Only the panes handle Copy: from pane 0 it goes to another pane, from
  // the controller to pane 0.
  pq::TCmdUI ui(ID_EDIT_COPY);
  // Pane 0 sends Copy and another pane takes it, so routing passes over the sender.
  EXPECT_TRUE(doc.RouteCmdToViews(&w.Pane(0), ID_EDIT_COPY, pq::TCmdCode::Query, &ui));
  // An id that no view handles is refused, even when there is no sender to skip.
  EXPECT_FALSE(doc.RouteCmdToViews(nullptr, 12345, pq::TCmdCode::Query, &ui));
  // The controller's own command is never offered back to the controller.
  EXPECT_FALSE(doc.RouteCmdToViews(doc.ControllerView(), ID_CONTROLLER_CLOSE, pq::TCmdCode::Query, &ui));
  // The same command sent from a pane does reach the controller.
  EXPECT_TRUE(doc.RouteCmdToViews(&w.Pane(0), ID_CONTROLLER_CLOSE, pq::TCmdCode::Query, &ui));
}

TEST(ZarnDocument, NoticesReachTheMainFrameWithTheirButtonCodeAndDocument) {
  QWidget mainWindow;
  struct TSeen {
    pq::WPARAM wParam;
    pq::TFrameNotice notice;
  };
  std::vector<TSeen> seen;
  auto* map = new pq::TMessageMap(&mainWindow);
  map->On(pq::WM_APP_FRAME_NOTIFY, [&seen](pq::WPARAM w, pq::LPARAM l) {
    if (auto* notice = pq::RecordOf<pq::TFrameNotice>(l)) seen.push_back({w, *notice});
    return pq::LRESULT{1};
  });
  shell::SetMainWindow(&mainWindow);
  {
    ZarnDoc::CZarnDoc doc;
    // Explorer notices carry this number as their document value; the other notices carry 0.
    const std::int32_t number = doc.Number();
    ASSERT_GT(number, 0);
    const struct {
      std::function<void()> send;
      pq::WPARAM wParam;
      std::int32_t code;
      std::intptr_t document;
    } cases[] = {
        {[&] { doc.NotifyExplorer(36925); }, 10, 36925, number},
        {[&] { doc.NotifyExplorer(36928); }, 10, 36928, number},
        {[&] { doc.NotifyTabGroups(); }, 13, 36929, 0},
        {[&] { doc.NotifyOpenButton(32866); }, 2, 32866, 0},
    };
    // Each sender must produce exactly one notice: asked with operation 2, unanswered, without a
    // payload, and with the listed wParam and code.
    for (const auto& c : cases) {
      seen.clear();
      c.send();
      ASSERT_EQ(seen.size(), 1u) << c.code;
      EXPECT_EQ(seen[0].wParam, c.wParam) << c.code;
      EXPECT_EQ(seen[0].notice.operation, 2) << c.code;
      EXPECT_EQ(seen[0].notice.answered, 0) << c.code;
      EXPECT_EQ(seen[0].notice.code, c.code);
      EXPECT_EQ(seen[0].notice.document, c.document) << c.code;
      EXPECT_EQ(seen[0].notice.payload, nullptr) << c.code;
    }
  }
  shell::SetMainWindow(nullptr);
}

TEST(ZarnDocument, APendingTitleGivesWayToTheComposedOneOnce) {
  TDocumentWindow w;
  auto& doc = w.Doc();
  // The title built from the name when all four channels are closed.
  const std::string composed = doc.DocName() + " ||||";
  // Without the pending flag, a given title is used as is, on the document and on the frame alike.
  doc.SetTitle("given");
  EXPECT_EQ(doc.Title(), "given");
  EXPECT_EQ(w.frame->windowTitle().toStdString(), "given");
  // With the flag set, the next SetTitle ignores its argument, shows the composed title and clears
  // the flag.
  doc.m_bTitlePending = true;
  doc.SetTitle("given again");
  EXPECT_EQ(doc.Title(), composed);
  EXPECT_EQ(w.frame->windowTitle().toStdString(), composed);
  EXPECT_FALSE(doc.m_bTitlePending);
  // Since the flag is now cleared, a given title is taken as is again.
  doc.SetTitle("given again");
  EXPECT_EQ(doc.Title(), "given again");
}

TEST(ZarnDocument, CallbackAnswersYesOnlyToTheOneCombinationOfItsFirstSlot) {
  ZarnDoc::CZarnDoc doc;
  // The callback object is a member of the document and reports that document as its own.
  ZarnDoc::CCallbackZarnDoc& callback = doc.m_Callback;
  EXPECT_EQ(callback.Document(), &doc);
  const struct {
    std::int32_t a, b, c;
    bool yes;
  } cases[] = {
      {1, 1, 1, true},  {1, 1, -7, true}, {1, 1, 0, false},
      {0, 1, 1, false}, {1, 0, 1, false}, {2, 1, 1, false},
  };
  // Callback1 is true only when the first two arguments are both 1 and the third is nonzero, as
  // the -7 and 0 cases show.
  for (const auto& c : cases)
    EXPECT_EQ(callback.Callback1(c.a, c.b, c.c) != FALSE_, c.yes) << c.a << c.b << c.c;
  // Callback2 and Callback3 answer yes for the arguments tried here.
  EXPECT_NE(callback.Callback2(0, 0, 0), FALSE_);
  EXPECT_NE(callback.Callback3(5, 6, 7), FALSE_);
}

TEST(ZarnDocumentEngine, TheSessionTakesTheDocumentsStartSettings) {
  TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc.ch_nDecoderCtrlPeriod = 21;
  doc.ch_nDecoderVideoOutPeriod = 22;
  doc.ch_nDecoderVideoOutDelay = 23;
  doc.ch_nDecoderRequestToStopPeriod = 1234;
  // The two flags get opposite patterns, so a mix-up between them would show.
  const bool process[4] = {false, true, true, false}, client[4] = {true, false, false, true};
  for (int ch = 0; ch < 4; ++ch) {
    doc.ch_bEnableProcess[ch] = process[ch];
    doc.ch_bEnableClientProcess[ch] = client[ch];
  }
  Zarn::TSessionConfig config;
  // Read before the sync mode is changed, which gives the default frame synchronisation.
  doc.EngineOwner().GetSessionConfig(config);
  EXPECT_EQ(config.nSyncMode, Zarn::SYNC_BY_FRAMES);  // the video page's default
  // The video page's synchronisation, and a file's frame period the engine
  // learnt from its frames (100-ns units).
  doc.m_nSyncMode = Zarn::SYNC_BY_TIME;
  doc.m_Engine.m_Channel[2].nFilePeriod.store(333'667);
  doc.EngineOwner().GetSessionConfig(config);
  EXPECT_EQ(config.nSyncMode, Zarn::SYNC_BY_TIME);
  EXPECT_EQ(config.nFramePeriod[2], 333'667);
  // Only channel 2 has a learnt period, so channel 1 reads 0.
  EXPECT_EQ(config.nFramePeriod[1], 0);
  EXPECT_EQ(config.nCtrlPeriod, 21);
  EXPECT_EQ(config.nVideoOutPeriod, 22);
  EXPECT_EQ(config.nVideoOutDelay, 23);
  EXPECT_EQ(config.nRequestToStopPeriod, 1234);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(config.bProcess[ch], process[ch]) << ch;
    EXPECT_EQ(config.bClientProcess[ch], client[ch]) << ch;
  }
}

TEST(ZarnDocumentEngine, ChannelSwitchesAreTheEnginesOwnWithNoCopyToKeepInStep) {
  TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  Zarn::CZarn& engine = doc.m_Engine;
  // The defaults: channel 1 plays and replays, nothing is reversed or recorded.
  for (int ch = 0; ch < 4; ++ch) {
    // Index 0 is the only channel that plays and replays by default.
    EXPECT_EQ(static_cast<bool>(doc.EngineChannel(ch).bPlayEnable), ch == 0) << ch;
    EXPECT_EQ(static_cast<bool>(doc.EngineChannel(ch).bReplayEnable), ch == 0) << ch;
    EXPECT_FALSE(doc.EngineChannel(ch).bReverseReplay) << ch;
    EXPECT_FALSE(doc.EngineChannel(ch).bRecordChannel) << ch;
  }
  EXPECT_FALSE(doc.RecordingSwitch());
  struct TCase {
    const char* name;
    // A pointer to one atomic flag member, which lets the same loop check all five switches.
    std::atomic<bool> Zarn::TEngineChannel::*flag;
  };
  const TCase cases[] = {
      {"play", &Zarn::TEngineChannel::bPlayEnable},
      {"replay", &Zarn::TEngineChannel::bReplayEnable},
      {"reverse", &Zarn::TEngineChannel::bReverseReplay},
      {"record", &Zarn::TEngineChannel::bRecordChannel},
      {"streaming", &Zarn::TEngineChannel::bChannelStreaming},
  };
  // For each flag, the document side sets only channel 2 true, and then the engine side inverts
  // every channel. Each change is seen at once from the other side, so both read the same atomic.
  for (const TCase& c : cases) {
    for (int ch = 0; ch < 4; ++ch) {
      // What the document sets is what the engine's threads read, at once.
      (doc.EngineChannel(ch).*c.flag) = ch == 2;
      EXPECT_EQ((engine.Channel(ch).*c.flag).load(), ch == 2) << c.name << ' ' << ch;
      // What the engine sets is what the document shows.
      (engine.Channel(ch).*c.flag).store(ch != 2);
      EXPECT_EQ((doc.EngineChannel(ch).*c.flag).load(), ch != 2) << c.name << ' ' << ch;
    }
  }
  // The recording switch is shared with the engine's m_bRecording in the same way.
  doc.RecordingSwitch().store(true);
  EXPECT_TRUE(engine.m_bRecording.load());
  engine.m_bRecording.store(false);
  EXPECT_FALSE(doc.RecordingSwitch());
}
