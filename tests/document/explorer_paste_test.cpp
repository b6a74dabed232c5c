// The explorer's paste action answers whether a picture was pasted, and a
// picture or drawing on the clipboard that cannot be read is refused with
// the reason.

#include <gtest/gtest.h>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "tests/support/message_fixture.h"

namespace {

using doc_test::TDocumentWindow;

// Every pane is first set to channel 1, and pane 1 shows channel 0 only in the cases that ask for
// it, so a paste can land only when channel 0 is visible and the clipboard holds a picture. In
// those cases the result, bAnswered and source 0 being open all agree, and source 1 never opens.
TEST(ZarnDocumentExplorer, PasteAnswersFalseWhenNothingWasPasted) {
  struct TCase {
    const char* what;
    bool channelZeroShown;
    bool pictureOnClipboard;
    bool answer;
  };
  const TCase cases[] = {
      {"no pane shows channel 0", false, true, false},
      {"the clipboard holds no picture", true, false, false},
      {"a picture into a pane of channel 0", true, true, true},
  };
  for (const TCase& c : cases) {
    // Clearing the clipboard before each case keeps the picture from the previous case out of the
    // "no picture" case.
    QGuiApplication::clipboard()->clear();
    TDocumentWindow w;
    auto& doc = w.Doc();
    for (int pane = 0; pane < ZarnTypes::kPaneCount; ++pane) doc.m_nPaneChannel[pane] = 1;
    if (c.channelZeroShown) doc.m_nPaneChannel[1] = 0;
    if (c.pictureOnClipboard) {
      QImage picture(6, 4, QImage::Format_RGB32);
      picture.fill(QColor(10, 200, 30));
      QGuiApplication::clipboard()->setImage(picture);
    }
    ZarnTypes::TExplorerDocInfo info;
    ZarnTypes::TExplorerRequest request;
    request.nOperation = ZarnTypes::EXPLORER_OP_ACTION;
    request.pInfo = &info;
    info.nAction = ZarnTypes::EXPLORER_ACT_PASTE;
    EXPECT_EQ(doc.OnExplorerRequest(request), c.answer) << c.what;
    EXPECT_EQ(request.bAnswered, c.answer) << c.what;
    EXPECT_EQ(static_cast<bool>(doc.m_Source[0].bOpen), c.answer) << c.what;
    EXPECT_FALSE(doc.m_Source[1].bOpen) << c.what;
  }
  // The clipboard is cleared at the end so that later tests do not find this test's picture.
  QGuiApplication::clipboard()->clear();
}

// The recorded-message fixture collects what the paste reports in its sink, and the destructor
// empties the clipboard so that a case's data does not outlive the test.
class ClipboardPasteMessages : public tovrin_test::TRecordedMessagesTest {
 protected:
  ~ClipboardPasteMessages() override { QGuiApplication::clipboard()->clear(); }
  // Paste builds the same paste action request as the first test and returns the document's
  // answer.
  bool Paste(ZarnDoc::CZarnDoc& doc) {
    ZarnTypes::TExplorerDocInfo info;
    ZarnTypes::TExplorerRequest request;
    request.nOperation = ZarnTypes::EXPLORER_OP_ACTION;
    request.pInfo = &info;
    info.nAction = ZarnTypes::EXPLORER_ACT_PASTE;
    return doc.OnExplorerRequest(request);
  }
};

TEST_F(ClipboardPasteMessages, ADamagedPictureOrDrawingIsRefusedWithTheReasonAndAGoodOneIsTaken) {
  static const char kNoiseJpeg[] = "\xff\xd8\xff\xe0 not a picture at all";
  QImage green(6, 4, QImage::Format_RGB32);
  green.fill(QColor(10, 200, 30));
  // The 6 by 4 green picture is saved as PNG into memory, so that both the whole file and its
  // first half can be offered.
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, "PNG"));
  }
  struct TCase {
    const char* what;
    const char* type;
    QByteArray bytes;
    bool pasted;
  };
  const TCase cases[] = {
      {"a drawing cut short", "image/svg+xml",
       QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><rect"), false},
      {"a drawing without a size", "image/svg+xml",
       QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>"), false},
      {"words as a drawing", "image/svg+xml", QByteArray("plain words"), false},
      {"a PNG cut short", "image/png", png.left(png.size() / 2), false},
      {"a JPEG of noise", "image/jpeg", QByteArray(kNoiseJpeg, sizeof kNoiseJpeg - 1), false},
      {"a whole PNG", "image/png", png, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The sink is cleared per case so that exactly one message can be demanded from each refused
    // paste.
    sink.Clear();
    doc_test::TDocumentWindow w;
    auto& doc = w.Doc();
    // QClipboard::setMimeData takes ownership of the heap object, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(c.type, c.bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(Paste(doc), c.pasted);
    EXPECT_EQ(static_cast<bool>(doc.m_Source[0].bOpen), c.pasted);
    const std::vector<std::string> texts = sink.Texts();
    if (c.pasted) {
      EXPECT_TRUE(texts.empty());
      // A width of 6 shows the PNG was actually decoded, not merely accepted.
      EXPECT_EQ(doc.m_Source[0].nWidth, 6);
      continue;
    }
    ASSERT_EQ(texts.size(), 1u) << "one message says why";
    // rfind at position 0 checks that the message starts with the fixed prefix, and find checks
    // that it names the refused MIME type.
    EXPECT_EQ(texts[0].rfind("Can not paste from the clipboard\n", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(c.type), std::string::npos) << texts[0];
  }
}

}  // namespace
