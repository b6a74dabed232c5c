// The Open URL dialog: what OK makes of each kind of address (service,
// parts, message, whether the dialog stays open), the address history, the
// document and channel lists, and "Browse..." through the document
// manager's "Open to" prompt.

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/open_to_prompt.h"
#include "document/zarn_doc.h"
#include "io/dialogs/open_url_dlg.h"
#include "io/url_address.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog_ex.h"
#include "tests/document/document_fixture.h"
#include "tests/document/open_fixture.h"
#include "tests/support/message_fixture.h"

using OpenURL::COpenURL;

namespace {

// The message expected when an address names no scheme the dialog knows, as for a relative path or
// a file: address that names another host.
const char* const kUnknown = "Address does not contain a known Internet service type";

struct TAddressCase {
  const char* name;
  std::string address;
  bool accepted;
  std::int32_t service;
  std::string server;
  std::string object;
  int port;
  std::string message;  // "" none
};

// The refusal for an address whose service is recognised but not opened; the address sits on its
// own line between the two parts of the text.
std::string Unsupported(const std::string& address) {
  return "Address\n " + address + "\n does not contain a supported Internet service type";
}

std::vector<TAddressCase> AddressCases() {
  const std::string http2048 = "http://h/" + std::string(2048 - 13, 'a') + ".avi";
  const std::string http2049 = "http://h/" + std::string(2049 - 13, 'a') + ".avi";
  // One slash, 255 characters and ".avi" make a path of 260 characters; the next path is 261, one
  // over the largest path accepted.
  const std::string file260 = "/" + std::string(255, 'f') + ".avi";
  const std::string file261 = "/" + std::string(256, 'f') + ".avi";
  return {
      {"FtpWithUserAndPort", "ftp://user:pw@127.0.0.1:2121/dir/clip.avi", true, 1, "127.0.0.1",
       "/dir/clip.avi", 2121, ""},
      {"HttpDecodesThePath", "http://example.com/a%20b.avi", true, 3, "example.com", "/a b.avi", 80, ""},
      {"HttpsWithAQuery", "https://host/x.mp4?x=1#f", true, 4107, "host", "/x.mp4", 443, ""},
      {"Gopher", "gopher://127.0.0.1:7070/9/clip.avi", true, 2, "127.0.0.1", "/9/clip.avi", 7070, ""},
      {"FileThreeSlashes", "file:///home/me/a.avi", true, 4097, "", "/home/me/a.avi", 0, ""},
      {"FileLocalhost", "file://localhost/home/me/a.avi", true, 4097, "", "/home/me/a.avi", 0, ""},
      {"FileOtherHost", "file://otherhost/home/me/a.avi", false, 0, "", "", 0, kUnknown},
      {"PlainAbsolutePath", "/home/me/a.avi", true, 4097, "", "/home/me/a.avi", 0, ""},
      {"RelativeText", "clips/a.avi", false, 0, "", "", 0, kUnknown},
      {"MailAddress", "mailto:me@example.com", false, 0, "", "", 0, Unsupported("mailto:me@example.com")},
      {"Rtsp", "rtsp://h/a.avi", false, 0, "", "", 0, Unsupported("rtsp://h/a.avi")},
      {"Http2048", http2048, true, 3, "h", http2048.substr(8), 80, ""},
      {"Http2049", http2049, false, 0, "", "", 0, "Internet address is is too long."},
      {"File260", file260, true, 4097, "", file260, 0, ""},
      {"File261", file261, false, 0, "", "", 0, "File path is too long."},
      {"Empty", "", false, 0, "", "", 0, ""},
  };
}

class AddressTest : public tovrin_test::TRecordedMessagesTest,
                    public ::testing::WithParamInterface<TAddressCase> {};

TEST_P(AddressTest, OkAcceptsOrRefusesTheAddress) {
  const TAddressCase& c = GetParam();
  COpenURL dialog;
  // Both document choices and all four channels are offered, so only the address decides whether
  // OK accepts.
  dialog.m_bDocAvailable = {true, true};
  dialog.m_nDocChoice = 1;
  dialog.m_bChannelAvailable = {true, true, true, true};
  dialog.OnInitDialog();
  dialog.AddressList()->setEditText(QString::fromStdString(c.address));
  // Guards the long cases: if the edit box capped the length, the limits would be tested on a
  // shorter address than the case names.
  ASSERT_EQ(dialog.AddressList()->currentText().toStdString(), c.address) << "the box cut the address";
  dialog.OnOK();

  EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
  // The streamed front() is evaluated only when the check fails, that is, only when the list is
  // not empty.
  if (c.message.empty())
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
  else
    EXPECT_EQ(sink.Texts(), std::vector<std::string>{c.message});
  if (c.accepted) {
    EXPECT_EQ(dialog.m_strAddress, c.address);
    EXPECT_EQ(dialog.m_nServiceType, c.service);
    EXPECT_EQ(dialog.m_strServer, c.server);
    EXPECT_EQ(dialog.m_strObject, c.object);
    EXPECT_EQ(dialog.m_nPort, c.port);
  } else {
    // Refused: nothing is handed out, and the typed address stays to be mended.
    EXPECT_EQ(dialog.m_strAddress, "");
    EXPECT_EQ(dialog.m_nServiceType, 0);
    EXPECT_EQ(dialog.AddressList()->currentText().toStdString(), c.address);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressTest, ::testing::ValuesIn(AddressCases()),
                         [](const ::testing::TestParamInfo<TAddressCase>& info) { return info.param.name; });

class OpenUrlDialogTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  COpenURL dialog;
};

TEST_F(OpenUrlDialogTest, AnAddressChosenFromTheListRewritesTheHistoryATypedOneDoesNot) {
  // Five slots with two blanks; the dialog's list is built from the three filled ones.
  std::array<std::string, 5> history{"ftp://a/1.avi", "", "http://b/2.avi", "http://c/3.avi", ""};
  dialog.m_pHistory = &history;
  dialog.m_bDocAvailable = {true, true};
  dialog.m_bChannelAvailable = {true, false, false, false};
  dialog.OnInitDialog();
  // The list skips the empty entries and starts on the first address.
  ASSERT_EQ(dialog.AddressList()->count(), 3);
  EXPECT_EQ(dialog.AddressList()->currentText().toStdString(), "ftp://a/1.avi");

  // Typed: the history stays as it was.
  dialog.AddressList()->setEditText("http://new/4.avi");
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // A typed address leaves the history untouched, blank slot included.
  EXPECT_FALSE(dialog.m_bHistoryUpdated);
  EXPECT_EQ(history[1], "");

  // Chosen from the list: the history becomes the list.
  COpenURL again;
  again.m_pHistory = &history;
  again.m_bDocAvailable = {true, true};
  again.m_bChannelAvailable = {true, false, false, false};
  again.OnInitDialog();
  again.AddressList()->setCurrentIndex(2);
  again.OnOK();
  ASSERT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(again.m_strAddress, "http://c/3.avi");
  EXPECT_TRUE(again.m_bHistoryUpdated);
  // Rewritten from the list, the filled entries keep their order and the blanks move to the end.
  EXPECT_EQ(history,
            (std::array<std::string, 5>{"ftp://a/1.avi", "http://b/2.avi", "http://c/3.avi", "", ""}));
}

TEST(UrlHistoryTest, AnOpenedAddressGoesFirstARepeatedOneMovesUpTheOldestDrops) {
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  using H = std::array<std::string, 5>;
  struct TStep {
    std::string added;
    H after;
  };
  // Each step gives the history after an address is added. A repeat such as the second "a" moves
  // to the front instead of being stored twice. The sixth distinct address, "f", pushes out the
  // oldest one, "b". Adding "c" again takes it from fourth place to first. An empty address leaves
  // the history as it was.
  const std::vector<TStep> steps = {
      {"a", {"a", "", "", "", ""}},     {"b", {"b", "a", "", "", ""}},    {"a", {"a", "b", "", "", ""}},
      {"c", {"c", "a", "b", "", ""}},   {"d", {"d", "c", "a", "b", ""}},  {"e", {"e", "d", "c", "a", "b"}},
      {"f", {"f", "e", "d", "c", "a"}}, {"c", {"c", "f", "e", "d", "a"}}, {"", {"c", "f", "e", "d", "a"}},
  };
  for (const TStep& step : steps) {
    doc.Open().AddUrlToHistory(step.added);
    EXPECT_EQ(doc.Open().UrlHistory(), step.after) << "after adding \"" << step.added << "\"";
  }
}

TEST_F(OpenUrlDialogTest, TheChannelListFollowsTheDocumentChoice) {
  dialog.m_bDocAvailable = {true, true};
  // Channels 1, 2 and 4 are offered, so the list for the active document has three entries, and
  // the last one carries its channel index 3.
  dialog.m_bChannelAvailable = {true, true, false, true};
  dialog.m_nDocChoice = 1;
  dialog.OnInitDialog();
  ASSERT_EQ(dialog.DocumentList()->count(), 2);
  EXPECT_EQ(dialog.DocumentList()->currentText(), "Active document");
  ASSERT_EQ(dialog.ChannelList()->count(), 3);
  EXPECT_EQ(dialog.ChannelList()->itemText(0), "Media channel 1, Primary");
  EXPECT_EQ(dialog.ChannelList()->itemText(1), "Media Channel 2, Assistant");
  EXPECT_EQ(dialog.ChannelList()->itemData(2).toInt(), 3);

  // A new document: only its first channel.
  dialog.DocumentList()->setCurrentIndex(0);
  dialog.OnCloseupDocument();
  EXPECT_EQ(dialog.m_nDocChoice, 0);
  ASSERT_EQ(dialog.ChannelList()->count(), 1);
  EXPECT_EQ(dialog.ChannelList()->itemData(0).toInt(), 0);

  // Only the offered document choices are listed.
  COpenURL one;
  // With the new-document choice not offered, the list holds one entry, whose data is the choice
  // number 1.
  one.m_bDocAvailable = {false, true};
  one.m_bChannelAvailable = {true, true, true, true};
  one.m_nDocChoice = 1;
  one.OnInitDialog();
  ASSERT_EQ(one.DocumentList()->count(), 1);
  EXPECT_EQ(one.DocumentList()->itemData(0).toInt(), 1);
  EXPECT_EQ(one.ChannelList()->count(), 4);
  // OK hands out the chosen channel.
  one.ChannelList()->setCurrentIndex(2);
  one.AddressList()->setEditText("http://h/x.avi");
  one.OnOK();
  EXPECT_EQ(one.m_nChannel, 2);
  EXPECT_EQ(one.m_nDocChoice, 1);
}

class BrowseTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  BrowseTest() {
    // Installs this manager as the process-wide one; the destructor removes it before the manager
    // member is destroyed, so no later test reaches a freed object.
    DocManagerEx::SetTheDocManager(&manager);
    // Browse goes through the document manager's "Open to" prompt rather than through a plain file
    // dialog.
    dialog.m_OpenToPrompt = ZarnDoc::DocManagerOpenToPrompt();
  }
  ~BrowseTest() override { DocManagerEx::SetTheDocManager(nullptr); }

  open_test::TSettingsApplication app;
  DocManagerEx::CDocManagerEx manager;
  COpenURL dialog;
};

TEST_F(BrowseTest, APickedFileFillsThePathDocumentAndChannelAndTheOpenToModeEnds) {
  // (Not a media file: the prompt's preview would start the media graph.)
  const std::string path = Path("picture.png");
  tovrin_test::WriteAll(path, std::string("not a picture"));
  dialog.m_bDocAvailable = {true, true};
  dialog.m_bChannelAvailable = {true, true, true, true};
  // Starting on the new document, only one channel is listed; the prompt's answer must switch to
  // the active document to widen the list.
  dialog.m_nDocChoice = 0;
  dialog.m_nYuvWidth = 352;
  dialog.OnInitDialog();
  ASSERT_EQ(dialog.ChannelList()->count(), 1);

  ZarnTypes::TFileDialogSettings during;
  // Runs in place of the modal file dialog: it records the manager's settings while the prompt is
  // up, picks the active document and the entry carrying channel 2, selects the file and accepts.
  manager.SetDialogRunner([&](FileDialogEx::CFileDialogEx& file) {
    during = manager.Settings();
    file.OnDestinationChosen(1);  // "Active document"
    const int index = file.ChannelList()->findData(2);
    EXPECT_GE(index, 0);
    file.ChannelList()->setCurrentIndex(index);
    file.OnChannelChosen(index);
    file.UpdateFileInfo(QString::fromStdString(path));
    file.selectFile(QString::fromStdString(path));
    file.accept();
    return file.result();
  });
  dialog.OnBrowse();
  // The prompt ran in "Open to" mode with the dialog's offers.
  EXPECT_TRUE(during.extended);
  EXPECT_EQ(during.mode, ZarnTypes::FDM_OPEN_TO);
  EXPECT_EQ(during.yuvWidth, 352);
  EXPECT_TRUE(during.newDocAllowed);
  EXPECT_TRUE(during.activeDocAllowed);

  // The dialog takes over every choice made in the prompt: the path, the active document, that
  // document's four channels and channel 2.
  EXPECT_EQ(dialog.AddressList()->currentText().toStdString(), path);
  EXPECT_EQ(dialog.DocumentList()->currentData().toInt(), 1);
  EXPECT_EQ(dialog.m_nDocChoice, 1);
  EXPECT_EQ(dialog.ChannelList()->count(), 4);
  EXPECT_EQ(dialog.ChannelList()->currentData().toInt(), 2);
  // The extended settings hold only while the prompt runs.
  EXPECT_FALSE(manager.Settings().extended);

  // OK takes the picked path as a FILE address.
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // The same service value that the address cases expect for file paths.
  EXPECT_EQ(dialog.m_nServiceType, 4097);
  EXPECT_EQ(dialog.m_strObject, path);
  EXPECT_EQ(dialog.m_nChannel, 2);
}

TEST_F(BrowseTest, ACancelledPromptChangesNothingAndTheOpenToModeEnds) {
  dialog.m_bDocAvailable = {true, true};
  dialog.m_bChannelAvailable = {true, true, false, false};
  dialog.m_nDocChoice = 1;
  dialog.OnInitDialog();
  dialog.AddressList()->setEditText("http://h/typed.avi");
  manager.SetDialogRunner([](FileDialogEx::CFileDialogEx& file) {
    // Rejecting returns without a path, so the dialog keeps the typed address, the document choice
    // and its two channels.
    file.reject();
    return file.result();
  });
  dialog.OnBrowse();
  // The "Open to" mode ends on a cancel too.
  EXPECT_FALSE(manager.Settings().extended);
  EXPECT_EQ(dialog.AddressList()->currentText(), "http://h/typed.avi");
  EXPECT_EQ(dialog.m_nDocChoice, 1);
  EXPECT_EQ(dialog.ChannelList()->count(), 2);
}

}  // namespace
