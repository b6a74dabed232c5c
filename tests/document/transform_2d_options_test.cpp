// The Transform 2D page and View / Rotate and Reflect "Custom..." over a real
// document, and the Video Pane page's fast stretch while the engine plays.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "document_fixture.h"
#include "media/file_types.h"
#include "open_fixture.h"
#include "options/edit_numeric.h"
#include "options/opts_pict_in_pict.h"
#include "options/opts_transform_2d.h"
#include "options/opts_video_pane.h"
#include "options/zarn_options.h"
#include "tests/options/layout_check.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using doc_test::LoadPicture;
using doc_test::MakePicture;
using doc_test::RunUntil;
using doc_test::TDocumentWindow;
using OptsTransform2D::kAllColumn;
using OptsTransform2D::kApplyRow;
namespace pq = platform::qt;

namespace {

// Grid rows passed first to OnClick: from upright, row kRight gave channel 0 code 6 and row k180
// gave code 4, as the checks after OK show. Column 1 is channel 0's column in these tests.
constexpr int kRight = 0, k180 = 2;

// Source pattern: x + 1 sits from bit 20 and y + 1 from bit 8, with 0x33 in the low byte. Every
// pixel of the 5 x 3, 4 x 2 and 3 x 2 pictures differs and fits in 24 bits; (0, 0) gives 0x100133
// and (4, 2) gives 0x500333.
std::uint32_t Colour(int x, int y) {
  return static_cast<std::uint32_t>(0x100000 * (x + 1) + 0x000100 * (y + 1) + 0x33);
}

// The colour at (x, y) from the top of a port's picture.
std::uint32_t PixelOf(const Dib::TDibSection& picture, int x, int y) {
  std::uint32_t c = 0;
  // Reads the four bytes at column x of the row counted from the top; the mask drops the fourth
  // byte so the value compares with Colour.
  std::memcpy(&c, picture.RowFromTop(y) + 4 * x, 4);
  return c & 0xFFFFFFu;
}

// Where a picture turned by an orientation takes pixel (x, y) of the turned
// picture from, in the upright W x H source, as seen on screen (y down):
// 6 turns clockwise, 2 counter-clockwise, 4 half round.
std::pair<int, int> SourceOf(std::int32_t code, int x, int y, int W, int H) {
  // Example for code 6 with W = 5, H = 3: the turned picture is 3 wide, and its pixel (0, 0) comes
  // from source (0, 2), the source's bottom-left corner.
  switch (code) {
    case 6: return {y, H - 1 - x};
    case 2: return {W - 1 - y, x};
    case 4: return {W - 1 - x, H - 1 - y};
    default: return {x, y};
  }
}

// Counts the pixels of a channel's port that are not the source's pixel
// turned by `code`.
int WrongPixels(ZarnDoc::CZarnDoc& doc, int channel, std::int32_t code, int W, int H) {
  const VideoPort::TPicture picture = doc.m_VideoPortHub.Port(channel).FrontBitmap();
  // Codes 2 and 6 are quarter turns, so the port's picture must be H wide and W high.
  const bool swaps = code == 2 || code == 6;
  EXPECT_TRUE(picture);
  if (!picture) return -1;
  EXPECT_EQ(picture->Width(), swaps ? H : W);
  EXPECT_EQ(picture->Height(), swaps ? W : H);
  // A missing picture or a wrong size returns -1, which fails the caller's check against 0 and
  // keeps the loop from reading outside the picture.
  if (picture->Width() != (swaps ? H : W) || picture->Height() != (swaps ? W : H)) return -1;
  int wrong = 0;
  for (int y = 0; y < picture->Height(); ++y)
    for (int x = 0; x < picture->Width(); ++x) {
      const auto [sx, sy] = SourceOf(code, x, y, W, H);
      if (PixelOf(*picture, x, y) != Colour(sx, sy)) ++wrong;
    }
  return wrong;
}

// Reads the code the channel's port holds, not what the page shows.
std::int32_t OrientationOf(ZarnDoc::CZarnDoc& doc, int channel) {
  return doc.m_VideoPortHub.Port(channel).Orientation();
}

class Transform2DOptions : public tovrin_test::TRecordedMessagesTest {};

}  // namespace

// Channels 0 and 2 get pictures, 1 and 3 none. The page runs twice: first committed with OK, then
// applied from the apply row and cancelled.
TEST_F(Transform2DOptions, GridOperationsTurnThePortsPicturesOnOkAndFromTheApplyRow) {
  TDocumentWindow w(QSize(600, 400));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  constexpr int W = 5, H = 3;
  auto first = MakePicture(W, H, Colour);
  auto third = MakePicture(W, H, Colour);
  LoadPicture(doc, 0, first);
  LoadPicture(doc, 2, third);

  {
    ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_TRANSFORM_2D);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsTransform2D::COptsTransform2D*>(sheet.Page(OptsPage::PAGE_TRANSFORM_2D));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->InitResult());
    // Only channels with a picture are available on the page: 0 and 2 here.
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(page->Items().Available(ch), ch % 2 == 0) << ch;
    // Queues a right turn for channel 0 on the page only; the port changes at OK.
    page->Grid()->OnClick(kRight, 1);
    EXPECT_EQ(OrientationOf(doc, 0), 0) << "nothing sent before OK";
    sheet.AcceptSheet();
  }
  // Only channel 0 turned, to code 6, and its pixels really are the turned picture, 3 wide and 5
  // high.
  EXPECT_EQ(OrientationOf(doc, 0), 6);
  EXPECT_EQ(WrongPixels(doc, 0, 6, W, H), 0);
  EXPECT_EQ(OrientationOf(doc, 2), 0);
  EXPECT_EQ(WrongPixels(doc, 2, 0, W, H), 0);

  {
    ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_TRANSFORM_2D);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsTransform2D::COptsTransform2D*>(sheet.Page(OptsPage::PAGE_TRANSFORM_2D));
    ASSERT_TRUE(page->InitResult());
    EXPECT_EQ(page->Items().Pending(0), 6) << "the grid starts from the port's orientation";
    // "All": only the channels with a picture turn, sent from the apply row.
    page->Grid()->OnClick(k180, kAllColumn);
    page->Grid()->OnClick(kApplyRow, kAllColumn);
    // The half turn composes with what each port holds: channel 0 goes from 6 to 2 and channel 2
    // from 0 to 4, the composition table's 6 then 4 and 0 then 4.
    EXPECT_EQ(OrientationOf(doc, 0), 2);
    EXPECT_EQ(OrientationOf(doc, 2), 4);
    sheet.reject();  // what was applied stays
  }
  EXPECT_EQ(WrongPixels(doc, 0, 2, W, H), 0);
  EXPECT_EQ(WrongPixels(doc, 2, 4, W, H), 0);
  // Channels 1 and 3 have no picture, so the "All" column left them upright.
  EXPECT_EQ(OrientationOf(doc, 1), 0);
  EXPECT_EQ(OrientationOf(doc, 3), 0);
  // The fixture's sink recorded no message text during the test.
  EXPECT_TRUE(sink.Texts().empty());
}

// Sends the page's exchange record to the controller pane. A read reports each channel's flag and
// orientation; then write, apply and unknown operations are tried in turn, with channel 1's
// picture starting at code 3.
TEST_F(Transform2DOptions, TheDocumentAnswersReadsAndAppliesThroughTheControllerPane) {
  TDocumentWindow w(QSize(400, 300));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  auto picture = MakePicture(4, 2, Colour);
  LoadPicture(doc, 1, picture);
  // Puts channel 1 at code 3, so the read has a non-zero orientation to report.
  doc.TransformPane(1, 3, true);

  TTransform2DExchange block;
  block.header.op = OPTS_XCHG_READ;
  EXPECT_EQ(pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_TRANSFORM_2D, block),
            1);
  EXPECT_EQ(block.header.answered, 1);
  for (int ch = 0; ch < 4; ++ch) {
    // The flag is 1 only for channel 1, the one channel with a picture.
    EXPECT_EQ(block.channels[ch].flag, ch == 1 ? 1 : 0) << ch;
    EXPECT_EQ(block.channels[ch].orientation, ch == 1 ? 3 : 0) << ch;
  }

  // One exchange to send: the operation, each channel's flag and code, whether the document should
  // mark it answered, and every port's orientation afterwards.
  struct Case {
    std::int32_t op;
    std::uint8_t flags[4];
    std::int32_t codes[4];
    bool answered;
    std::int32_t after[4];
  };
  // The cases run in order, each starting from the orientations the previous one left. Apply sets
  // codes outright rather than composing them: channel 1 goes from 3 to 6. In the last case
  // channel 0 takes 7 though it has no picture, and channel 1 returns to 0.
  const Case cases[] = {
      {OPTS_XCHG_WRITE, {1, 1, 1, 1}, {5, 5, 5, 5}, true, {0, 3, 0, 0}},  // nothing kept
      {3, {0, 1, 0, 0}, {8, 5, 8, 8}, false, {0, 3, 0, 0}},               // not an operation of the page
      {OPTS_XCHG_APPLY, {0, 1, 0, 0}, {8, 6, 4, 8}, true, {0, 6, 0, 0}},  // only flagged channels
      {OPTS_XCHG_APPLY, {0, 1, 0, 0}, {8, 9, 8, 8}, true, {0, 6, 0, 0}},  // no such code
      {OPTS_XCHG_APPLY, {1, 1, 0, 0}, {7, 0, 8, 8}, true, {7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    TTransform2DExchange apply;
    apply.header.op = c.op;
    for (int ch = 0; ch < 4; ++ch) {
      apply.channels[ch].flag = c.flags[ch];
      apply.channels[ch].orientation = c.codes[ch];
    }
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_TRANSFORM_2D, apply);
    // answered is compared as a flag, so any non-zero value counts.
    EXPECT_EQ(apply.header.answered != 0, c.answered);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(OrientationOf(doc, ch), c.after[ch]) << ch;
  }
  // After the last case channel 1 is at code 0, and its 4 x 2 picture shows the source unturned.
  EXPECT_EQ(WrongPixels(doc, 1, 0, 4, 2), 0);
}

// The Custom command opens a one-page sheet owned by the controller pane; the callback clicks a
// half turn for channel 0 and presses OK.
TEST_F(Transform2DOptions, CustomOpensTheTransformSheetOverTheControllerPane) {
  TDocumentWindow w(QSize(400, 300));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  auto picture = MakePicture(3, 2, Colour);
  LoadPicture(doc, 0, picture);

  pq::TCmdUI ui(shell::ID_TRANSFORM_CUSTOM);
  // The update handler must answer the command and enable it while channel 0 has a picture.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_TRANSFORM_CUSTOM, pq::TCmdCode::Update, &ui));
  EXPECT_TRUE(ui.Enabled());

  const doc_test::TSheetCommandResult run =
      doc_test::RunSheetCommand(doc, shell::ID_TRANSFORM_CUSTOM, [&](ZarnOptions::CZarnOptions& sheet) {
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Options");
        EXPECT_EQ(sheet.OwnerWindow(), doc.ControllerView());
        EXPECT_EQ(sheet.Pages().size(), 1u);
        auto* page =
            dynamic_cast<OptsTransform2D::COptsTransform2D*>(sheet.Page(OptsPage::PAGE_TRANSFORM_2D));
        // The click only happens when the page exists and initialised, so a missing page shows up
        // as a failed orientation check rather than a crash.
        if (page && page->InitResult()) page->Grid()->OnClick(k180, 1);
        sheet.OkButton()->click();
      });
  // bAnswered says the document handled the command, and nSheets counts the sheets it opened:
  // exactly one.
  ASSERT_TRUE(run.bAnswered);
  EXPECT_EQ(run.nSheets, 1);
  // Code 4 is the half turn applied to an upright port.
  EXPECT_EQ(OrientationOf(doc, 0), 4);
  EXPECT_TRUE(sink.Texts().empty());
}

// ---------------------------------------------------------------------------
// Fast stretch while the engine plays

namespace {

// The colours inside the pane's picture (its black border left out).
std::set<QRgb> PictureColours(ZarnView::CZarnView& view) {
  // Repaints at once, so the grab shows the stretch mode just set rather than an older paint.
  view.viewport()->repaint();
  const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Zoom::TRect placed;
  EXPECT_TRUE(view.PictureRect(placed));
  std::set<QRgb> colours;
  // Skips one pixel on each side of the placed rectangle, which is the pane's black border.
  for (int y = placed.top + 1; y < placed.bottom - 1; ++y)
    for (int x = placed.left + 1; x < placed.right - 1; ++x) colours.insert(shot.pixel(x, y));
  return colours;
}

// A raw YUV clip of 2 x 2 frames, each a black and white checker.
void WriteCheckerClip(const std::filesystem::path& path, int frames) {
  // Each frame is six bytes of 4:2:0 at 2 x 2. Four luma samples come first, 235 and 16 in checker
  // order (white and black in the 16 to 235 range), then one U and one V sample at the neutral
  // 128.
  std::ofstream out(path, std::ios::binary);
  const char frame[6] = {static_cast<char>(235), 16, 16, static_cast<char>(235), static_cast<char>(128),
                         static_cast<char>(128)};
  for (int k = 0; k < frames; ++k) out.write(frame, sizeof frame);
}

// Sets channel 1's stretch on the Video Pane page: the fast switch, and
// both sliders at "Quality".
void SetStretch(ZarnDoc::CZarnDoc& doc, bool fast) {
  // Each call opens its own sheet on the Video Pane category and commits with AcceptSheet, so the
  // change reaches the document as OK would.
  ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_VIDEO_PANE);
  sheet.OnInitDialog();
  auto* page = dynamic_cast<OptsVideoPane::COptsVideoPane*>(sheet.Page(OptsPage::PAGE_VIDEO_PANE));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->InitResult());
  page->FastStretchBox()->setChecked(fast);
  // Slider value 1 gives view mode 4 and play mode 4, as the checks in both test files show.
  page->ViewSlider()->setValue(1);
  page->PlaySlider()->setValue(1);
  sheet.AcceptSheet();
}

}  // namespace

// A 2 x 2 checker clip is shown at ZOOM_1000, so the stretch mode decides the colours: two colours
// mean nearest pixels, more mean smooth blending.
TEST_F(Transform2DOptions, AlwaysFastDuringPlaybackStretchesFastWhilePlayingAndSmoothAfter) {
  open_test::TSettingsApplication app;
  TDocumentWindow w(QSize(600, 400));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  // Stops the engine however the test ends, before the window goes.
  struct TStopAtEnd {
    ZarnDoc::CZarnDoc& doc;
    ~TStopAtEnd() {
      if (!doc.m_Engine.IsRunning()) return;
      doc.m_Engine.StopPlaying();
      RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  } stopAtEnd{doc};
  doc.ch_nDecoderVideoOutDelay = 0;
  doc.ch_nDecoderVideoOutPeriod = 40;
  // The raw clip has no header, so its format and 2 x 2 size come from these open settings, which
  // must match what WriteCheckerClip writes.
  doc.Settings().m_YuvOpen.nFormat =
      ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240);
  doc.Settings().m_YuvOpen.nWidth = 2;
  doc.Settings().m_YuvOpen.nHeight = 2;
  const std::filesystem::path clip = dir / "checker.yuv";
  WriteCheckerClip(clip, 3000);  // two minutes: stopped long before its end
  ASSERT_TRUE(doc.OpenSource(clip.string(), 0));
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_1000));
  SetStretch(doc, true);
  ASSERT_TRUE(doc.Settings().m_VideoPane[0].bFastStretch);
  // The play mode is the smooth one, so only the fast switch can make playback use nearest pixels.
  ASSERT_EQ(doc.Settings().m_VideoPane[0].nPlayMode, 4);
  EXPECT_GT(PictureColours(w.Pane(0)).size(), 2u) << "stopped: smooth";

  // Start/pause is sent as a command and playback starts asynchronously, hence RunUntil.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(RunUntil([&] { return doc.m_Engine.IsRunning(); }));
  EXPECT_EQ(PictureColours(w.Pane(0)).size(), 2u) << "playing with the fast switch: nearest pixels";
  // Checked after the grab, so the two-colour picture is known to come from playback and not from
  // a stop in between.
  ASSERT_TRUE(doc.m_Engine.IsRunning()) << "the picture was taken while playing";

  // The switch off (taken while playing): the smooth "Play" mode is used.
  SetStretch(doc, false);
  EXPECT_GT(PictureColours(w.Pane(0)).size(), 2u) << "playing without the fast switch: smooth";
  SetStretch(doc, true);
  EXPECT_EQ(PictureColours(w.Pane(0)).size(), 2u);
  ASSERT_TRUE(doc.m_Engine.IsRunning());

  // Stopping is also asynchronous; once stopped, the smooth view mode applies again.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_STOP, pq::TCmdCode::Command, nullptr));
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); }));
  EXPECT_GT(PictureColours(w.Pane(0)).size(), 2u) << "stopped again: smooth";
  EXPECT_TRUE(sink.Texts().empty());
}

// ---------------------------------------------------------------------------
// Pictures of the pages in the document's "Options" sheet

TEST_F(Transform2DOptions, OptionsListsTheVideoPaneAndPipPagesAndShowsACroppedInsetWhole) {
  // The document's full sheet lists both pages. Each one is activated, checked for text that does
  // not fit and, when a folder is given, saved as PNG.
  TDocumentWindow w(QSize(400, 300));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_DOCUMENT);
  // The sheet is shown and sized to its hint before its pages are initialised, so the fit checks
  // and grabs below measure a laid-out sheet.
  sheet.show();
  sheet.resize(sheet.sizeHint());
  QApplication::processEvents();
  sheet.OnInitDialog();
  int pip = -1, pane = -1;
  // SetActivePage takes a position, so each page's position in Pages() is looked up first.
  for (std::size_t i = 0; i < sheet.Pages().size(); ++i) {
    if (sheet.Pages()[i] == sheet.Page(OptsPage::PAGE_PIP)) pip = static_cast<int>(i);
    if (sheet.Pages()[i] == sheet.Page(OptsPage::PAGE_VIDEO_PANE)) pane = static_cast<int>(i);
  }
  ASSERT_GE(pip, 0);
  ASSERT_GE(pane, 0);
  // Screenshots are written only when TOVRIN_SHOT_DIR names a folder; the checks run either way.
  const char* folder = std::getenv("TOVRIN_SHOT_DIR");

  ASSERT_TRUE(sheet.SetActivePage(pane));
  QApplication::processEvents();
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(&sheet), std::vector<std::string>{});
  if (folder) {
    EXPECT_TRUE(
        sheet.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("options_video_pane.png"), "PNG"));
  }

  ASSERT_TRUE(sheet.SetActivePage(pip));
  auto* page = dynamic_cast<OptsPictInPict::COptsPictInPict*>(sheet.Page(OptsPage::PAGE_PIP));
  ASSERT_TRUE(page->InitResult());
  const OptsPictInPict::TPipPaneControls& c = page->Pane(0);
  c.enabled->setChecked(true);
  c.port->SetValue(3);
  c.crop->setChecked(true);
  // The eight numbers are the inset's x, y, width and height, then the crop's x, y, width and
  // height; here the crop is 16 x 12 from (8, 6).
  const int numbers[OptsPictInPict::kPipNumberCount] = {-5000, 10, 5000, 48, 8, 6, 16, 12};
  for (int i = 0; i < OptsPictInPict::kPipNumberCount; ++i)
    c.numbers[static_cast<std::size_t>(i)]->SetValue(numbers[i]);
  QApplication::processEvents();
  // With the crop chosen, every number box is enabled, the crop boxes included.
  for (CRangeEdit* box : c.numbers) EXPECT_TRUE(box->isEnabled());
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(&sheet), std::vector<std::string>{});
  // Even with the crop controls shown, the sheet stays within 1280 pixels wide.
  EXPECT_LE(sheet.frameGeometry().width(), 1280);
  if (folder) {
    EXPECT_TRUE(
        sheet.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("options_pip_crop.png"), "PNG"));
  }
  sheet.reject();
  // reject drops the page's edits, so the inset enabled above never reached the settings.
  EXPECT_FALSE(doc.Settings().m_Pip[0].bEnabled) << "nothing is kept without OK";
}
