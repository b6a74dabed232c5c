// "Open File To" through the document manager's extended dialog.
#include <QComboBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "document/doc_settings.h"
#include "options/opts_file_format.h"
#include "platform/qt/app_messages.h"
#include "shell/command_ids.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog_ex.h"
#include "tests/document/document_fixture.h"
#include "tests/document/open_fixture.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using open_test::TRgbPicture;

namespace {

// Each test gets a document manager whose dialog runs are scripted through Answer, so OnFileOpenTo
// never shows a real modal dialog; the application object holds the recent-file list the tests
// read.
class OpenToDialogTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // OnFileOpenTo reaches the manager through this global, so it is set before any test body runs
  // and cleared at the end, so it never points at a destroyed manager.
  OpenToDialogTest() { DocManagerEx::SetTheDocManager(&manager); }
  ~OpenToDialogTest() override { DocManagerEx::SetTheDocManager(nullptr); }

  // A runner that picks a file and the channel entry with the given data.
  void Answer(const std::string& path, int channel,
              std::function<void(FileDialogEx::CFileDialogEx&)> before = {}) {
    // The runner replaces the modal run: the optional hook goes first, so its exchange block or
    // destination choice is in place before the file and channel are set, and the returned result
    // tells the manager whether OK or Cancel ended the dialog.
    manager.SetDialogRunner([=](FileDialogEx::CFileDialogEx& dialog) {
      if (before) before(dialog);
      dialog.UpdateFileInfo(QString::fromStdString(path));
      // The channel entry is found by its item data, not its row; when it is not offered, findData
      // gives -1 and the failure is recorded, but the run still goes on and accepts.
      const int index = dialog.ChannelList()->findData(channel);
      EXPECT_GE(index, 0) << "channel " << channel << " not offered";
      dialog.ChannelList()->setCurrentIndex(index);
      // The handler is called directly, as the user's pick would call it, so the dialog's own
      // record of the channel follows the list.
      dialog.OnChannelChosen(index);
      dialog.selectFile(QString::fromStdString(path));
      dialog.accept();
      return dialog.result();
    });
  }

  open_test::TSettingsApplication app;
  DocManagerEx::CDocManagerEx manager;
};

// The frame notices the main window receives: (wParam, code, document).
class TNoticeLog {
 public:
  // A hidden widget set as the main window, whose message map records every frame notice that
  // carries a TFrameNotice record and answers 1; notices without a record are answered but not
  // logged.
  TNoticeLog() {
    auto* map = new platform::qt::TMessageMap(&m_Window);
    map->On(platform::qt::WM_APP_FRAME_NOTIFY, [this](platform::qt::WPARAM w, platform::qt::LPARAM l) {
      if (auto* notice = platform::qt::RecordOf<platform::qt::TFrameNotice>(l))
        notices.push_back({static_cast<int>(w), notice->code, notice->document});
      return platform::qt::LRESULT{1};
    });
    shell::SetMainWindow(&m_Window);
  }
  // Unsets the main window so later code never posts to the destroyed widget.
  ~TNoticeLog() { shell::SetMainWindow(nullptr); }
  // A negative document matches notices of any document; for example, Count(explorer, update)
  // counts updates of every document.
  int Count(int wParam, int code, int document = -1) const {
    int n = 0;
    for (const auto& [w, c, d] : notices)
      if (w == wParam && c == code && (document < 0 || d == document)) ++n;
    return n;
  }
  std::vector<std::tuple<int, int, int>> notices;

 private:
  QWidget m_Window;
};

// Full-range BT.601, written out here independently.
std::uint32_t Bt601Full(int y, int cb, int cr) {
  // Rounds to the nearest integer first, then clamps to 0..255, so out-of-range results from
  // strong chroma saturate instead of wrapping.
  auto c = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  return c(y + 1.402 * (cr - 128)) << 16 | c(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)) << 8 |
         c(y + 1.772 * (cb - 128));
}

}  // namespace

// Channel data 2 is the third channel: m_Source is indexed from 0.
TEST_F(OpenToDialogTest, OpeningIntoChannelThreeOfTheSecondDocumentTouchesNothingElse) {
  ZarnDoc::CZarnDoc first, second;
  open_test::PreparePorts(first);
  open_test::PreparePorts(second);
  const std::string base = Path("base.png"), picture = Path("picture.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(5, 3)).save(QString::fromStdString(base), "PNG"));
  const TRgbPicture pattern = open_test::Pattern(7, 4);
  ASSERT_TRUE(open_test::ToImage(pattern).save(QString::fromStdString(picture), "PNG"));
  ASSERT_TRUE(second.OpenSource(base, 0));  // channels 2..4 are offered once channel 1 has a source

  Answer(picture, 2);
  second.OnFileOpenTo();

  EXPECT_TRUE(second.m_Source[2].bOpen);
  EXPECT_EQ(second.m_Source[2].sPath, picture);
  EXPECT_EQ(open_test::MaxDifference(open_test::PortPicture(second, 2), pattern), 0);
  EXPECT_EQ(second.m_Source[0].sPath, base);
  EXPECT_FALSE(second.m_Source[1].bOpen);
  EXPECT_FALSE(second.m_Source[3].bOpen);
  // The other document must be left alone: the dialog opens only into the document whose
  // OnFileOpenTo ran.
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(first.m_Source[c].bOpen) << c;
  EXPECT_FALSE(manager.Settings().extended);  // cleared after the request
  EXPECT_EQ(manager.Settings().channel, 2);
  // Only the file picked in the dialog is remembered; the base opened through OpenSource is not
  // added to the list.
  EXPECT_EQ(app.recent, (std::vector<std::string>{picture}));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenToDialogTest, RawYuvLayoutAndSizeFromTheYuvPageShowTheRightPixels) {
  ZarnDoc::CZarnDoc document;
  open_test::PreparePorts(document);
  // 4 x 2, 4:4:4 BT.601 full range (layout 53): Y, Cb, Cr planes.
  const int ys[8] = {0, 40, 80, 120, 160, 200, 240, 255};
  const int cbs[8] = {128, 90, 200, 30, 128, 250, 10, 128};
  const int crs[8] = {128, 220, 60, 140, 20, 128, 240, 128};
  // Planar layout: all eight Y bytes, then eight Cb, then eight Cr, giving 24 bytes, one sample
  // per pixel per plane.
  std::string bytes;
  for (const int* plane : {ys, cbs, crs})
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(plane[i]));
  const std::string path = Path("frame.yuv");
  tovrin_test::WriteAll(path, bytes);

  Answer(path, 0, [&](FileDialogEx::CFileDialogEx& dialog) {
    // What OK on the YUV page hands the dialog.
    TYuvFormatExchange block{};
    block.format = 53;
    block.width = 4;
    block.height = 2;
    block.singleImage = 1;
    // Writing the block is what the YUV page's OK does; selecting the filter afterwards ties the
    // file to format 53.
    EXPECT_TRUE(SendOptsBlock(&dialog, platform::qt::WM_APP_OPTS_YUV, 0, block, OPTS_XCHG_WRITE));
    EXPECT_TRUE(dialog.SelectFilterByFormat(53));
  });
  document.OnFileOpenTo();

  ASSERT_TRUE(document.m_Source[0].bOpen) << (sink.Texts().empty() ? "" : sink.Texts().front());
  const TRgbPicture shown = open_test::PortPicture(document, 0);
  ASSERT_EQ(shown.width, 4);
  ASSERT_EQ(shown.height, 2);
  // Sample i is pixel (i % 4, i / 4) from the top, for example i = 5 at (1, 1); each colour sample
  // may differ by 2 for rounding in the conversion.
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t want = Bt601Full(ys[i], cbs[i], crs[i]);
    const std::uint32_t got = shown.At(i % 4, i / 4);
    for (int shift : {0, 8, 16})
      EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)),
                2)
          << i << std::hex << " got " << got << " want " << want;
  }
  // The document remembers the layout for its next prompt.
  EXPECT_EQ(document.Settings().m_YuvOpen.nFormat, 53);
  EXPECT_EQ(document.Settings().m_YuvOpen.nWidth, 4);
  EXPECT_EQ(document.Settings().m_YuvOpen.nHeight, 2);
  EXPECT_EQ(document.Settings().m_YuvOpen.nMode, 53 - 16);  // the filter chosen
}

// The opener stands in for the application's new-document path, so no document is made; it records
// what it was given and the destination in force at the call.
TEST_F(OpenToDialogTest, NewDocumentDestinationGoesToTheOpenerAndCancelOpensNothing) {
  ZarnDoc::CZarnDoc document;
  open_test::PreparePorts(document);
  const std::string picture = Path("p.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(3, 3)).save(QString::fromStdString(picture), "PNG"));
  std::vector<std::string> opened;
  std::int32_t destinationSeen = -1;
  manager.SetOpener([&](const std::string& p) {
    opened.push_back(p);
    destinationSeen = manager.Settings().destination;
    return true;
  });
  Answer(picture, 0, [](FileDialogEx::CFileDialogEx& dialog) {
    dialog.DestinationList()->setCurrentIndex(0);
    dialog.OnDestinationChosen(0);  // "New document"
  });
  document.OnFileOpenTo();
  EXPECT_EQ(opened, (std::vector<std::string>{picture}));
  EXPECT_EQ(destinationSeen, 0);
  EXPECT_FALSE(document.m_Source[0].bOpen);

  // A rejected dialog must not reach the opener or the active document, and must show no message.
  manager.SetDialogRunner([](FileDialogEx::CFileDialogEx& dialog) {
    dialog.reject();
    return dialog.result();
  });
  document.OnFileOpenTo();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(document.m_Source[0].bOpen);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenToDialogTest, ANewDocumentTakesTheRawYuvLayoutFromThePromptAndTheActiveOneKeepsItsOwn) {
  ZarnDoc::CZarnDoc document, target;
  open_test::PreparePorts(document);
  open_test::PreparePorts(target);
  // A copy taken before the prompt, so any change the new-document open made to the active
  // document would show.
  const ZarnTypes::TYuvOpenSettings before = document.Settings().m_YuvOpen;
  const std::string picture = Path("n.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(3, 2)).save(QString::fromStdString(picture), "PNG"));
  // The target document stands in for the new one, so its settings can be checked after the open.
  manager.SetOpener([&](const std::string& p) { return target.OnOpenDocument(p); });
  Answer(picture, 0, [](FileDialogEx::CFileDialogEx& dialog) {
    TYuvFormatExchange block{};
    block.format = 53;
    block.width = 4;
    block.height = 2;
    EXPECT_TRUE(SendOptsBlock(&dialog, platform::qt::WM_APP_OPTS_YUV, 0, block, OPTS_XCHG_WRITE));
    dialog.DestinationList()->setCurrentIndex(0);
    dialog.OnDestinationChosen(0);  // "New document"
  });
  document.OnFileOpenTo();

  ASSERT_TRUE(target.m_Source[0].bOpen);
  EXPECT_EQ(target.Settings().m_YuvOpen.nFormat, 53);
  EXPECT_EQ(target.Settings().m_YuvOpen.nWidth, 4);
  EXPECT_EQ(target.Settings().m_YuvOpen.nHeight, 2);
  EXPECT_FALSE(document.m_Source[0].bOpen);
  EXPECT_EQ(document.Settings().m_YuvOpen.nFormat, before.nFormat);
  EXPECT_EQ(document.Settings().m_YuvOpen.nWidth, before.nWidth);
  EXPECT_EQ(document.Settings().m_YuvOpen.nHeight, before.nHeight);
  EXPECT_EQ(document.Settings().m_YuvOpen.nMode, before.nMode);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(OpenToDialogTest, ANewDocumentShowsItsSourceAndTheOpenButtonAndOneThatFailsGoesAgain) {
  ZarnDoc::CZarnDoc document;
  open_test::PreparePorts(document);
  const std::string picture = Path("new.png"), bad = Path("bad.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(5, 4)).save(QString::fromStdString(picture), "PNG"));
  tovrin_test::WriteAll(bad, std::string("not a picture"));
  // As the application opens a file in a new document: a document that
  // cannot open its file is dropped again.
  std::unique_ptr<ZarnDoc::CZarnDoc> opened;
  // Counts documents made, so a failed open that drops its document still shows it was tried.
  int made = 0;
  // Mirrors the application: a new document with reset ports, remembered and kept only when its
  // open succeeds; on failure it is destroyed as the lambda returns.
  manager.SetOpener([&](const std::string& p) {
    auto target = std::make_unique<ZarnDoc::CZarnDoc>();
    ++made;
    EXPECT_TRUE(target->m_VideoPortHub.ResetAll());
    if (!target->OnOpenDocument(p)) return false;
    app.AddToRecentFileList(p);
    opened = std::move(target);
    return true;
  });
  auto newDocument = [](FileDialogEx::CFileDialogEx& dialog) {
    dialog.DestinationList()->setCurrentIndex(0);
    dialog.OnDestinationChosen(0);
  };
  const int explorer = platform::qt::FRAME_NOTIFY_EXPLORER;
  const int update = platform::qt::FRAME_REQ_EXPLORER_UPDATE_DOC;
  const int openButton = platform::qt::FRAME_NOTIFY_OPEN_BUTTON;
  const int fileOpen = static_cast<int>(shell::ID_FILE_OPEN);

  // Made before the first open, so the notices that open sends are recorded.
  TNoticeLog log;
  Answer(picture, 0, newDocument);
  document.OnFileOpenTo();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->m_Source[0].bOpen);
  // The explorer update names the new document by its number; the active document gets none.
  EXPECT_EQ(log.Count(explorer, update, opened->Number()), 1);
  EXPECT_EQ(log.Count(explorer, update, document.Number()), 0);  // this document did not change
  EXPECT_EQ(log.Count(openButton, fileOpen), 1);
  EXPECT_EQ(app.recent, (std::vector<std::string>{picture}));
  EXPECT_TRUE(sink.Texts().empty());

  // A file the new document cannot open: one message, no notice of an
  // open, nothing remembered, and no document left behind.
  opened.reset();
  log.notices.clear();
  Answer(bad, 0, newDocument);
  document.OnFileOpenTo();
  // Two documents were made, the second of them for the bad file and then dropped.
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(opened);
  ASSERT_EQ(sink.Texts().size(), 1u);
  // The message starts with the failing file's path on its own line.
  EXPECT_EQ(sink.Texts()[0].rfind("Can not open file\n " + bad, 0), 0u);
  EXPECT_EQ(log.Count(explorer, update), 0);
  EXPECT_EQ(log.Count(openButton, fileOpen), 0);
  EXPECT_EQ(app.recent, (std::vector<std::string>{picture}));
  EXPECT_FALSE(document.m_Source[0].bOpen);
}

TEST_F(OpenToDialogTest, OnlyAnOpenThatSucceedsKeepsThePromptsRawYuvLayout) {
  const std::string good = Path("good.png"), bad = Path("bad.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(3, 3)).save(QString::fromStdString(good), "PNG"));
  tovrin_test::WriteAll(bad, std::string("not a picture"));
  // Each pass has its own document and an emptied sink, so the message count is per case.
  for (const bool opens : {false, true}) {
    SCOPED_TRACE(opens ? "a file that opens" : "a file that fails");
    sink.Clear();
    ZarnDoc::CZarnDoc document;
    open_test::PreparePorts(document);
    const TYuvOpenSettings before = document.Settings().m_YuvOpen;
    Answer(opens ? good : bad, 0, [](FileDialogEx::CFileDialogEx& dialog) {
      TYuvFormatExchange block{};
      block.format = 53;
      block.width = 4;
      block.height = 2;
      block.singleImage = 1;
      EXPECT_TRUE(SendOptsBlock(&dialog, platform::qt::WM_APP_OPTS_YUV, 0, block, OPTS_XCHG_WRITE));
      EXPECT_TRUE(dialog.SelectFilterByFormat(53));
    });
    document.OnFileOpenTo();
    EXPECT_EQ(static_cast<bool>(document.m_Source[0].bOpen), opens);
    const TYuvOpenSettings& after = document.Settings().m_YuvOpen;
    // A successful open keeps the prompt's layout, as the YUV test reads it field by field; a
    // failed one leaves the copy taken before the prompt.
    const TYuvOpenSettings want = opens ? TYuvOpenSettings{53 - 16, 53, true, 4, 2} : before;
    EXPECT_EQ(after.nMode, want.nMode);
    EXPECT_EQ(after.nFormat, want.nFormat);
    EXPECT_EQ(after.bSingleImage, want.bSingleImage);
    EXPECT_EQ(after.nWidth, want.nWidth);
    EXPECT_EQ(after.nHeight, want.nHeight);
    EXPECT_EQ(sink.Texts().size(), opens ? 0u : 1u);
  }
}
