// "From Scanner or Camera...": a page from SANE's test backend into the
// primary or the assistant channel, and what a cancel, a failing device and
// a playing document leave behind.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "document/picture_image.h"
#include "document_fixture.h"
#include "io/dialogs/scanner_dialogs.h"
#include "platform/message_sink.h"
#include "scanner_doc_fixture.h"
#include "shell/command_ids.h"

using namespace ZarnTypes;
namespace pq = platform::qt;
using OpenDeviceWia::COpenDeviceWia;
using tovrin_test::TScanSettings;

namespace {

// Each test drives the document's "From Scanner or Camera" path without a user by replacing two
// hooks in doc.Dialogs(): one builds the scanner interface, the other plays the dialog. The
// counters below record what the dialog hook saw on its last run.
class ScanIntoDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tovrin_test::SaneTestConfig(); }
  void SetUp() override {
    // The suite setup has already made the first call; each test asks again and skips itself when
    // the result is empty.
    if (tovrin_test::SaneTestConfig().empty()) GTEST_SKIP() << "SANE's test backend is not installed";
  }
  // The scanner's interface for the next acquisitions; the last one made
  // stays reachable while it lives.
  void UseScanner(ZarnDoc::CZarnDoc& doc, const TScanSettings& settings,
                  std::function<void(scanner_test::TScannerUi&)> prepare = {}) {
    // The hook captures settings and prepare by value, so it stays valid after UseScanner returns.
    // Each acquisition builds a fresh TScannerUi for device "test:0" and runs prepare on it before
    // handing it over as the base interface.
    doc.Dialogs().scannerUi = [settings, prepare](QWidget* parent) {
      auto ui = std::make_unique<scanner_test::TScannerUi>(parent, "test:0", settings);
      if (prepare) prepare(*ui);
      return std::unique_ptr<Scanner::IScannerUi>(std::move(ui));
    };
  }
  // The dialog as the user leaves it: the open-to entry proposed, then
  // (when given) another one chosen, then "Acquire".
  void PressAcquire(ZarnDoc::CZarnDoc& doc, int choose = -1) {
    // The hook calls OnInitDialog itself before reading the open-to list, so proposed and entries
    // describe the initialised dialog. A choose of -1 keeps the proposal.
    doc.Dialogs().scannerDialog = [this, choose](QDialog& d) {
      auto& dialog = dynamic_cast<COpenDeviceWia&>(d);
      dialog.OnInitDialog();
      ++dialogs;
      proposed = dialog.OpenToList()->currentIndex();
      entries = dialog.OpenToList()->count();
      if (choose >= 0) {
        // The index is set and the close-up handler called as well, so the list and the dialog's
        // own handling of the choice match a user's pick.
        dialog.OpenToList()->setCurrentIndex(choose);
        dialog.OnOpenToCloseUp(choose);
      }
      // Acquire is clicked inside the hook, and the dialog's result is what the document sees as
      // the dialog's outcome.
      dialog.AcquireButton()->click();
      return dialog.result();
    };
  }
  int dialogs = 0;
  // Stays -1 until a dialog has run, so a test can tell "never shown" from "proposed entry 0".
  int proposed = -1;
  int entries = 0;
  platform::TRecordingMessageSink sink;
  // Declared after sink, so sink is built first and outlives the scope that routes messages to it.
  platform::TScopedMessageSink scope{&sink};
};

// Goes through OnCmdMsg as a menu command would. The return value says the command was handled,
// not that a page arrived.
bool RunScanCommand(doc_test::TDocumentWindow& w) {
  return w.Doc().OnCmdMsg(shell::ID_FILE_OPEN_SCANNER, pq::TCmdCode::Command, nullptr);
}

}  // namespace

TEST_F(ScanIntoDocumentTest, ThePageBecomesThePrimaryChannelsSourceAsTheScannersPicture) {
  doc_test::TRecordingMainWindow main;
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  const TScanSettings settings = {{"resolution", "30"}, {"test-picture", "Color pattern"}};
  const auto reference = tovrin_test::ScanimageReference("test:0", settings, 1, 8);
  ASSERT_TRUE(reference);
  UseScanner(doc, settings);
  PressAcquire(doc);
  // Notices from setting up the window are dropped, so the later searches only find those sent by
  // the scan.
  main.notices.clear();
  ASSERT_TRUE(RunScanCommand(w));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(proposed, 0);  // an empty document: the primary channel
  EXPECT_EQ(entries, 2);
  EXPECT_TRUE(sink.Texts().empty());

  const TMediaSource& source = doc.m_Source[0];
  ASSERT_TRUE(source.bOpen);
  EXPECT_EQ(source.eState, SOURCE_STATE_LOADED);
  EXPECT_EQ(source.eStreamType, 96);
  EXPECT_EQ(source.eFileFormat, 96);
  EXPECT_EQ(source.eSourceCategory, 8);
  EXPECT_EQ(source.nPictureCount, 1);
  EXPECT_EQ(source.eFramePixelFormat, PF_DIB_8);
  EXPECT_EQ(source.nWidth, reference->width);
  EXPECT_EQ(source.nHeight, reference->height);
  EXPECT_TRUE(std::regex_match(source.sPath, std::regex("ScanImage[1-9][0-9]*"))) << source.sPath;
  EXPECT_EQ(source.sDisplayPath, source.sPath);
  EXPECT_TRUE(doc.m_bHasPicture[0]);
  EXPECT_FALSE(doc.m_Source[1].bOpen);
  // The picture in the channel, pixel for pixel.
  const VideoPort::TPicture front = doc.m_VideoPortHub.Port(0).FrontBitmap();
  ASSERT_TRUE(front);
  const QImage shown = ZarnView::PictureToImage(*front);
  ASSERT_EQ(shown.size(), QSize(reference->width, reference->height));
  int wrong = 0;
  // The scan stops after five wrong pixels, so a broken picture gives a short report.
  for (int y = 0; y < reference->height && wrong < 5; ++y)
    for (int x = 0; x < reference->width && wrong < 5; ++x) {
      const std::uint32_t v = reference->At(x, y, 0);
      // The page is grey, so the reference's single sample is expected in all three colour bytes.
      // For example, v = 0x80 gives 0x808080.
      if ((shown.pixel(x, y) & 0xFFFFFFu) != ((v << 16) | (v << 8) | v)) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        ++wrong;
      }
    }
  // The explorer hears of it and the Open button takes the command.
  EXPECT_NE(std::find(main.notices.begin(), main.notices.end(),
                      std::pair<int, int>{10, int(pq::FRAME_REQ_EXPLORER_UPDATE_DOC)}),
            main.notices.end());
  EXPECT_NE(std::find(main.notices.begin(), main.notices.end(), std::pair<int, int>{2, 32866}),
            main.notices.end());

  // The next scan takes the next number and replaces the picture: the
  // picture's kind decides the pixel format the source is known by.
  const int first = std::stoi(source.sPath.substr(9));
  struct TCase {
    TScanSettings settings;
    TPixelFormat format;
  } cases[] = {
      {{{"depth", "1"}}, PF_DIB_1},
      {{{"depth", "16"}}, PF_DIB_8},
      {{{"mode", "Color"}}, PF_RGB24},
      {{{"mode", "Color"}, {"depth", "16"}}, PF_DIB_48},
  };
  int n = 1;
  // Set once before the loop because the hook persists. Without the explicit 0, the dialog would
  // propose the assistant channel, since the primary now has a source.
  PressAcquire(doc, 0);  // the primary channel again (the assistant is proposed now)
  for (const TCase& c : cases) {
    // A copy is made so each case's own settings can get a low resolution appended without
    // changing the table.
    TScanSettings s = c.settings;
    s.push_back({"resolution", "20"});
    UseScanner(doc, s);
    ASSERT_TRUE(RunScanCommand(w));
    EXPECT_EQ(source.eFramePixelFormat, c.format);
    // Each scan takes the next number, first + 1, first + 2 and so on, and reuses channel 0's
    // source record.
    EXPECT_EQ(source.sPath, "ScanImage" + std::to_string(first + n++));
  }
}

TEST_F(ScanIntoDocumentTest, WithThePrimaryChannelTakenTheAssistantIsProposedAndFilled) {
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc_test::TPicture old = doc_test::MakeSolid(6, 2, 0x123456);
  doc_test::LoadPicture(doc, 0, old);
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].sPath = "old.bmp";
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  UseScanner(doc, {{"resolution", "20"}});
  PressAcquire(doc);
  // Called directly, bypassing the command handler, so only the dialog and the acquisition are
  // exercised.
  doc.AcquireFromScanner();
  EXPECT_EQ(proposed, 1);
  ASSERT_TRUE(doc.m_Source[1].bOpen);
  EXPECT_EQ(doc.m_Source[1].eSourceCategory, 8);
  EXPECT_EQ(doc.m_Source[0].sPath, "old.bmp");
  // The picture handle is compared, so an unchanged primary channel means the same front bitmap
  // object.
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);

  // The user may still choose the primary channel.
  PressAcquire(doc, 0);
  doc.AcquireFromScanner();
  EXPECT_EQ(doc.m_Source[0].eSourceCategory, 8);
  EXPECT_NE(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);
}

TEST_F(ScanIntoDocumentTest, CancelInTheProgressWindowLeavesTheChannelAsItWas) {
  doc_test::TRecordingMainWindow main;
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc_test::TPicture old = doc_test::MakeSolid(6, 2, 0x123456);
  doc_test::LoadPicture(doc, 0, old);
  doc.m_Source[0].bOpen = TRUE_;
  doc.m_Source[0].sPath = "old.bmp";
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(0).FrontBitmap();
  QString textAfterCancel;
  bool shownWhileReading = false;
  // 278,480 bytes that come 64 KiB at a time, 100 ms apart.
  UseScanner(
      doc,
      {{"resolution", "150"}, {"read-delay", "yes"}, {"read-delay-duration", "100000"}, {"select-fd", "yes"}},
      [&](scanner_test::TScannerUi& ui) {
        // The callback returns early when there is no progress dialog, when it has already
        // cancelled, or when the bar has not moved yet. So it cancels exactly once, after data has
        // started to arrive.
        ui.m_OnProgress = [&ui, &textAfterCancel, &shownWhileReading] {
          ProgressDlgWia::CProgressDlg* progress = ui.ProgressDialog();
          if (!progress || !textAfterCancel.isEmpty() || progress->Bar()->value() <= 0) return;
          shownWhileReading = progress->isVisible() &&
                              progress->Status()->text().startsWith("Reading data from the device (");
          progress->CancelButton()->click();
          // The button text is read right after the click, while the acquisition is still winding
          // down.
          textAfterCancel = progress->CancelButton()->text();
        };
      });
  PressAcquire(doc, 0);
  main.notices.clear();
  doc.AcquireFromScanner();
  EXPECT_TRUE(shownWhileReading);
  EXPECT_EQ(textAfterCancel, "Wait...");
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_EQ(doc.m_Source[0].sPath, "old.bmp");
  EXPECT_EQ(doc.m_VideoPortHub.Port(0).FrontBitmap(), before);
  // No notice at all shows that a cancelled scan tells neither the explorer nor the Open button.
  EXPECT_TRUE(main.notices.empty());
}

TEST_F(ScanIntoDocumentTest, AJammedDeviceSaysSoOnceAndChangesNothing) {
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  doc_test::TPicture old = doc_test::MakeSolid(6, 2, 0x123456);
  doc_test::LoadPicture(doc, 1, old);
  doc.m_Source[1].bOpen = TRUE_;
  doc.m_Source[1].sPath = "old.bmp";
  const VideoPort::TPicture before = doc.m_VideoPortHub.Port(1).FrontBitmap();
  UseScanner(doc, {{"resolution", "100"}, {"select-fd", "yes"}, {"read-return-value", "SANE_STATUS_JAMMED"}});
  PressAcquire(doc, 1);
  doc.AcquireFromScanner();
  // The device reports a jam on read, and the document shows exactly one message for it.
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{Scanner::kAcquireFailedText});
  EXPECT_EQ(doc.m_Source[1].sPath, "old.bmp");
  EXPECT_EQ(doc.m_VideoPortHub.Port(1).FrontBitmap(), before);
  // The failure in channel 1 leaves the empty primary channel unopened.
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

TEST_F(ScanIntoDocumentTest, APlayingDocumentRefusesBeforeAnyDialog) {
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  UseScanner(doc, {});
  PressAcquire(doc);
  // The running flag is set directly, so the refusal is tested without playing a stream. It is
  // cleared right after the command.
  doc.m_Engine.m_bRunning = true;
  ASSERT_TRUE(RunScanCommand(w));
  doc.m_Engine.m_bRunning = false;
  // A dialog count of zero proves the refusal comes before the scanner dialog is shown.
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Stop currently played stream(s) before opening a new stream."});
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}
