// Pasting a vector drawing (SVG) from the clipboard into a pane's channel:
// rendered on white at its own size, scaled down to fit 5,000 pixels, with
// the clipboard's source record; refused while the channel plays; a broken
// or empty drawing leaves the channel as it was.

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/picture_image.h"
#include "document/zarn_doc.h"
#include "tests/document/document_fixture.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;

namespace {

// A drawing of the size whose left half is red and whose right half is
// left undrawn.
QByteArray HalfRedDrawing(int width, int height) {
  // The width and height attributes give the drawing its own size; the rectangle covers x from 0
  // up to width / 2, so for 40 by 20 columns 0 to 19 are red and columns 20 to 39 are left
  // undrawn.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                          "\" height=\"" + std::to_string(height) + "\"><rect x=\"0\" y=\"0\" width=\"" +
                          std::to_string(width / 2) + "\" height=\"" + std::to_string(height) +
                          "\" fill=\"#ff0000\"/></svg>";
  return QByteArray::fromStdString(svg);
}

// Replaces the clipboard's contents with the bytes under the SVG type only; the clipboard takes
// ownership of the QMimeData, so it is not deleted here.
void PutDrawing(const QByteArray& svg) {
  auto* data = new QMimeData;
  data->setData("image/svg+xml", svg);
  QGuiApplication::clipboard()->setMimeData(data);
}

class DrawingPasteTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // The clipboard outlives each test, so it is emptied before and after one to keep a drawing from
  // reaching the next test.
  DrawingPasteTest() { QGuiApplication::clipboard()->clear(); }
  ~DrawingPasteTest() override { QGuiApplication::clipboard()->clear(); }
  doc_test::TDocumentWindow w;
  // Bound after w, which is declared first and so is built first.
  ZarnDoc::CZarnDoc& doc = w.Doc();
};

// The expected sizes bring the larger side down to 5,000 and keep the ratio; nothing is enlarged.
struct TSizeCase {
  int width, height;            // of the drawing
  int shownWidth, shownHeight;  // of the picture pasted
};

class DrawingSizeTest : public DrawingPasteTest, public ::testing::WithParamInterface<TSizeCase> {};

TEST_P(DrawingSizeTest, TheDrawingIsRenderedOnWhiteScaledToFitAndBecomesTheChannelsSource) {
  const TSizeCase c = GetParam();
  PutDrawing(HalfRedDrawing(c.width, c.height));
  ASSERT_TRUE(doc.PasteFromClipboard(1));  // pane 1 shows channel 2

  const VideoPort::TPicture front = doc.m_VideoPortHub.Port(1).FrontBitmap();
  ASSERT_TRUE(front);
  const QImage shown = ZarnView::PictureToImage(*front);
  ASSERT_EQ(shown.size(), QSize(c.shownWidth, c.shownHeight));
  // Left half red, right half the white the drawing was rendered on; the
  // whole height, both edges included.
  const int w = c.shownWidth, h = c.shownHeight;
  // Pixels are probed two columns away from the middle, so the edge that scaling blurs is never
  // tested; the mask drops the alpha byte and compares only the colour. For a width of 40 the
  // probes are 0, 10 and 18, then 22, 30 and 39.
  for (int y : {0, h / 2, h - 1}) {
    for (int x : {0, w / 4, w / 2 - 2}) EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFFu, 0xFF0000u) << x << "," << y;
    for (int x : {w / 2 + 2, 3 * w / 4, w - 1})
      EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y;
  }

  const TMediaSource& source = doc.m_Source[1];
  EXPECT_TRUE(source.bOpen);
  EXPECT_EQ(source.eState, SOURCE_STATE_LOADED);
  EXPECT_TRUE(source.bLoaded);
  EXPECT_EQ(source.eStreamType, 95);
  EXPECT_EQ(source.eSourceCategory, 7);
  EXPECT_EQ(source.eFileFormat, 95);
  EXPECT_EQ(source.nWidth, c.shownWidth);
  EXPECT_EQ(source.nHeight, c.shownHeight);
  EXPECT_TRUE(source.bRead);
  EXPECT_EQ(source.eFramePixelFormat, 28);
  EXPECT_EQ(source.nPictureCount, 1);
  // rfind from position 0 is a starts-with check: the path must begin with "Clipboard".
  EXPECT_EQ(source.sPath.rfind("Clipboard", 0), 0u);
  EXPECT_EQ(source.sDisplayName, source.sPath);
  EXPECT_TRUE(doc.m_bHasPicture[1]);
  // A successful paste shows no message.
  EXPECT_TRUE(sink.Texts().empty());
}

// Worked: 20000 by 10000 scales by a quarter to 5000 by 2500; 300 by 6000 scales by 5000/6000 to
// 250 by 5000; 40 by 20 stays as it is; 5000 by 5000 shows that a drawing at the limit itself is
// not scaled.
INSTANTIATE_TEST_SUITE_P(Sizes, DrawingSizeTest,
                         ::testing::Values(TSizeCase{20000, 10000, 5000, 2500},
                                           TSizeCase{300, 6000, 250, 5000}, TSizeCase{40, 20, 40, 20},
                                           TSizeCase{5000, 5000, 5000, 5000}));

TEST_F(DrawingPasteTest, ADrawingThatCannotBeShownLeavesTheChannelAsItWas) {
  doc_test::TPicture old = doc_test::MakeSolid(6, 2, 0x123456);
  doc_test::LoadPicture(doc, 0, old);
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].sPath = "old.bmp";
  doc.m_Source[0].eSourceCategory = SOURCE_CAT_FILE;
  doc.m_Source[0].nWidth = 6;
  // Pane 0 is turned first, so the loop can also show that a refused paste keeps the pane's
  // orientation.
  ASSERT_EQ(doc.TransformPane(0, ORIENT_ROTATE_RIGHT_90, false), 0);
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();

  // A cut-off document, a drawing of zero size and text that is no SVG at all, each put under the
  // SVG type.
  const std::vector<std::pair<const char*, QByteArray>> drawings = {
      {"broken", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><rect")},
      {"size 0", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>")},
      {"not a drawing", QByteArray("plain words")},
  };
  for (const auto& [name, svg] : drawings) {
    PutDrawing(svg);
    EXPECT_FALSE(doc.PasteFromClipboard(0)) << name;
    // Comparing against the picture taken before the loop shows that every refusal, not only the
    // first, leaves the front picture alone.
    EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before) << name;
    EXPECT_EQ(doc.m_VideoPortHub.Port(0).Orientation(), ORIENT_ROTATE_RIGHT_90) << name;
    EXPECT_EQ(doc.m_Source[0].sPath, "old.bmp") << name;
    EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_FILE) << name;
    EXPECT_EQ(doc.m_Source[0].nWidth, 6) << name;
  }
}

TEST_F(DrawingPasteTest, AChannelThatPlaysKeepsItsSource) {
  doc_test::TPicture old = doc_test::MakeSolid(6, 2, 0x123456);
  doc_test::LoadPicture(doc, 0, old);
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].sPath = "old.bmp";
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  PutDrawing(HalfRedDrawing(40, 20));
  // The engine's running flag is set directly so that the channel counts as playing; it is cleared
  // again before the checks so that the second paste can go in.
  doc.m_Engine.m_bRunning = true;
  EXPECT_FALSE(doc.PasteFromClipboard(0));
  doc.m_Engine.m_bRunning = false;
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);
  EXPECT_EQ(doc.m_Source[0].sPath, "old.bmp");
  // Stopped, the same drawing goes in.
  EXPECT_TRUE(doc.PasteFromClipboard(0));
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, SOURCE_CAT_CLIPBOARD);
}

}  // namespace
