// The Video Pane page over a real document: what the page sets is what the
// panes stretch with.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <set>

#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "document_fixture.h"
#include "options/edit_numeric.h"
#include "options/opts_pict_in_pict.h"
#include "options/opts_video_pane.h"
#include "options/zarn_options.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using doc_test::LoadPicture;
using doc_test::MakePicture;
using doc_test::TDocumentWindow;

namespace {

// The grey levels inside the pane's picture (its black border left out).
std::set<QRgb> PictureColours(ZarnView::CZarnView& view) {
  // Repaints first, so the grab reflects the mode just set; one pixel is skipped at each side of
  // the placed rectangle to leave the border out.
  view.viewport()->repaint();
  const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Zoom::TRect placed;
  EXPECT_TRUE(view.PictureRect(placed));
  std::set<QRgb> colours;
  for (int y = placed.top + 1; y < placed.bottom - 1; ++y)
    for (int x = placed.left + 1; x < placed.right - 1; ++x) colours.insert(shot.pixel(x, y));
  return colours;
}

// Runs the page in its own sheet over the document: `edit`, then OK.
template <class TEdit>
void RunPage(ZarnDoc::CZarnDoc& doc, bool readOnly, TEdit edit) {
  // Each run builds its own sheet, so every call reads the current settings afresh; AcceptSheet
  // commits as OK does, even for a read-only sheet.
  ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_VIDEO_PANE);
  // Read-only is set before OnInitDialog, and the page then comes up disabled, as the read-only
  // test checks.
  sheet.SetReadOnly(readOnly);
  sheet.OnInitDialog();
  auto* page = dynamic_cast<OptsVideoPane::COptsVideoPane*>(sheet.Page(OptsPage::PAGE_VIDEO_PANE));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->InitResult());
  edit(*page);
  sheet.AcceptSheet();
}

class VideoPaneOptions : public tovrin_test::TRecordedMessagesTest {};

}  // namespace

// A 2 x 2 black and white checker at ZOOM_1000 makes the stretch visible: nearest pixels keep only
// the two colours, while smooth stretching adds greys.
TEST_F(VideoPaneOptions, TheViewModeChosenOnThePageIsHowThePaneStretches) {
  TDocumentWindow w(QSize(600, 400));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  auto checker = MakePicture(2, 2, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0x000000u; });
  LoadPicture(doc, 0, checker);
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_1000));

  RunPage(doc, false, [](OptsVideoPane::COptsVideoPane& page) { page.ViewSlider()->setValue(0); });
  // Slider value 0 stores view mode 3, nearest pixels.
  EXPECT_EQ(doc.Settings().m_VideoPane[0].nViewMode, 3);
  EXPECT_EQ(PictureColours(w.Pane(0)).size(), 2u) << "nearest pixels: black and white only";

  RunPage(doc, false, [](OptsVideoPane::COptsVideoPane& page) { page.ViewSlider()->setValue(1); });
  // Slider value 1 stores view mode 4, the smooth one.
  EXPECT_EQ(doc.Settings().m_VideoPane[0].nViewMode, 4);
  EXPECT_GT(PictureColours(w.Pane(0)).size(), 2u) << "smooth stretching blends the squares";
  EXPECT_TRUE(sink.Texts().empty());
}

// Each channel gets its own mix of values, so a write that swapped or reset channels would show.
TEST_F(VideoPaneOptions, ReadOnlySheetWritesBackWhatThePageRead) {
  TDocumentWindow w(QSize(300, 200));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  for (int ch = 0; ch < kChannelCount; ++ch) {
    doc.Settings().m_VideoPane[ch].bFastStretch = ch == 1;
    doc.Settings().m_VideoPane[ch].nViewMode = ch % 2 ? 3 : 4;
    doc.Settings().m_VideoPane[ch].nPlayMode = ch == 2 ? 4 : 3;
    doc.Settings().m_VideoPane[ch].nValue[1] = 7 + ch;
  }
  // Channel 1's "Play" mode is neither fast nor smooth: the write that a
  // read-only sheet still makes stores it as the mode its slider shows.
  doc.Settings().m_VideoPane[0].nPlayMode = 7;
  // The edit only checks that the page is disabled; AcceptSheet still writes back what the page
  // read.
  RunPage(doc, true, [](OptsVideoPane::COptsVideoPane& page) { EXPECT_FALSE(page.isEnabled()); });
  for (int ch = 0; ch < kChannelCount; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(doc.Settings().m_VideoPane[ch].bFastStretch, ch == 1);
    EXPECT_EQ(doc.Settings().m_VideoPane[ch].nViewMode, ch % 2 ? 3 : 4);
    // Index 0's play mode of 7 comes back as 4, index 2 keeps 4, and the others keep 3.
    EXPECT_EQ(doc.Settings().m_VideoPane[ch].nPlayMode, ch == 2 || ch == 0 ? 4 : 3);
    EXPECT_EQ(doc.Settings().m_VideoPane[ch].nValue[1], 7 + ch);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

namespace {

// Red is x * 7 + 16, green y * 9 + 8 and blue 0x40. Over the 32 x 24 source every pixel differs
// and each channel stays below 256 (x = 31 gives 233, y = 23 gives 215).
std::uint32_t InsetColour(int x, int y) {
  return (static_cast<std::uint32_t>(x * 7 + 16) << 16) | (static_cast<std::uint32_t>(y * 9 + 8) << 8) |
         0x40u;
}

// Turns a 0xRRGGBB value into the QRgb the grabbed image reports.
QRgb AsRgb(std::uint32_t c) { return qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace

// Channel 2's 32 x 24 picture is inset over channel 0's solid 40 x 30 base, first whole and then
// cropped. Every inset pixel must match the nearest-pixel scaling computed here.
TEST_F(VideoPaneOptions, TheInsetSetOnThePageIsDrawnAtOnceAsTheTestScalesIt) {
  TDocumentWindow w(QSize(600, 400));
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc.Settings().m_VideoPane[0].nViewMode = 3;  // nearest pixels, so the scaling is exact
  auto base = doc_test::MakeSolid(40, 30, 0x102030);
  auto source = MakePicture(32, 24, InsetColour);
  LoadPicture(doc, 0, base);
  LoadPicture(doc, 2, source);
  // At ZOOM_100 the inset's placement can be read straight off the viewport, at (20, 10).
  ASSERT_TRUE(doc.SetZoomMode(ZOOM_100));

  struct Case {
    bool crop;
    int cropX, cropY, cropW, cropH;
  };
  // The uncropped case uses the whole source as its crop rectangle, so one formula serves both
  // cases.
  for (const Case& k : {Case{false, 0, 0, 32, 24}, Case{true, 8, 6, 16, 12}}) {
    SCOPED_TRACE(k.crop ? "crop" : "entire");
    ZarnOptions::CZarnOptions sheet("PIP", doc.ControllerView(), OPTCAT_PIP);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsPictInPict::COptsPictInPict*>(sheet.Page(OptsPage::PAGE_PIP));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->InitResult());
    const OptsPictInPict::TPipPaneControls& c = page->Pane(0);
    c.enabled->setChecked(true);
    // Port 3 selects channel 2, as nInsetChannel shows below.
    c.port->SetValue(3);
    c.fromPane->setChecked(true);
    (k.crop ? c.crop : c.entire)->setChecked(true);
    // The inset is placed at (20, 10) with size 64 x 48, followed by the crop rectangle.
    const int numbers[OptsPictInPict::kPipNumberCount] = {20, 10, 64, 48, k.cropX, k.cropY, k.cropW, k.cropH};
    for (int i = 0; i < OptsPictInPict::kPipNumberCount; ++i)
      c.numbers[static_cast<std::size_t>(i)]->SetValue(numbers[i]);
    sheet.AcceptSheet();
    EXPECT_TRUE(doc.Settings().m_Pip[0].bEnabled);
    EXPECT_EQ(doc.Settings().m_Pip[0].nInsetChannel, 2);

    ZarnView::CZarnView& pane = w.Pane(0);
    pane.viewport()->repaint();
    const QImage shot = pane.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // Expected source pixel by integer scaling: inset x = 63 maps to 0 + 63 * 32 / 64 = 31
        // uncropped, and to 8 + 63 * 16 / 64 = 23 cropped.
        const QRgb want = AsRgb(InsetColour(k.cropX + x * k.cropW / 64, k.cropY + y * k.cropH / 48));
        if (shot.pixel(20 + x, 10 + y) != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    // The column just right of the inset does not show the source's last column, so the inset is
    // no wider than 64.
    EXPECT_NE(shot.pixel(20 + 64, 10), AsRgb(InsetColour(31, 0))) << "nothing right of the inset";
  }
  EXPECT_TRUE(sink.Texts().empty());
}
