// The "Message Boxes" page of the Customize sheet on the application's
// option flag word and reset mask, and what forgetting the remembered
// answers does to a media document's question about unreadable files.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "options/opts_app_look.h"
#include "options/opts_msg_box.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "shell/message_box_dlg.h"
#include "tests/options/options_test_support.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
namespace fs = std::filesystem;

namespace {

// Answers the media-source-list questions from a queue, recording their
// texts; with `remember` the "Don't display this message again" box is
// ticked first.
class TListQuestionAnswers {
 public:
  struct TAnswer {
    int button;
    bool remember = false;
  };
  // Polls every 5 ms for the active modal widget, because the question runs modally inside Run()
  // and can only be answered from the event loop; the timer stops when the object leaves scope.
  explicit TListQuestionAnswers(std::initializer_list<TAnswer> answers) : m_answers(answers) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<MessageBoxDlg::CMessageBoxDlg*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->Message().toStdString());
      // With the queue empty the box is cancelled, so an unexpected question still closes and its
      // text is still recorded for the test to see.
      const TAnswer answer = m_answers.empty() ? TAnswer{MessageBoxDlg::IDCANCEL} : m_answers.front();
      if (!m_answers.empty()) m_answers.pop_front();
      // The box is ticked only when the dialog has a check box.
      if (answer.remember && box->CheckBox()) box->CheckBox()->setChecked(true);
      box->Button(answer.button)->click();
    });
    m_timer.start(5);
  }
  // Message texts in the order the questions were asked.
  std::vector<std::string> texts;

 private:
  std::deque<TAnswer> m_answers;
  QTimer m_timer;
};

class MsgBoxPage : public clip_test::TClipDocumentTest<open_test::TSettingsApplication> {
 protected:
  MsgBoxPage() { lookOwner.values.lookCode = 13; }

  // The Customize sheet on its "Message Boxes" page: checks how the page
  // opened, makes the edits and accepts the sheet.
  void Accept(bool readOnly, const std::function<void(OptsMsgBox::COptsMsgBox&)>& edit) {
    ZarnOptions::CZarnOptions sheet("Options: Customize", &lookOwner, OPTCAT_CUSTOMIZE);
    sheet.SetReadOnly(readOnly);
    sheet.OnInitDialog();
    auto* page = static_cast<OptsMsgBox::COptsMsgBox*>(sheet.Page(OptsPage::PAGE_MSG_BOX));
    ASSERT_NE(page, nullptr);
    // Makes the page the active one by finding its index; the assertion after it expects the page
    // to be initialized by then.
    for (std::size_t i = 0; i < sheet.Pages().size(); ++i)
      if (sheet.Pages()[i] == page) sheet.SetActivePage(static_cast<int>(i));
    ASSERT_TRUE(page->Initialized());
    EXPECT_EQ(page->isEnabled(), !readOnly);
    // "Now" always opens unchecked, while "At application start" opens checked exactly when the
    // reset mask is non-zero.
    EXPECT_FALSE(page->NowBox()->isChecked());
    EXPECT_EQ(page->AtStartBox()->isChecked(), app.cfg.optionResetMask != 0);
    edit(*page);
    sheet.AcceptSheet();
  }

  // A folder of two clips with an unreadable picture between them.
  fs::path ListFolder() {
    const fs::path folder = dir / "list";
    fs::create_directories(folder);
    clip_test::WriteClip(folder / "a.yuv", 2);
    // Text in a .png that cannot be read as a picture; its name sorts between a.yuv and c.yuv, so
    // navigating between them passes over it.
    std::ofstream(folder / "b.png") << "not a picture";
    clip_test::WriteClip(folder / "c.yuv", 2);
    return folder;
  }
  // File name of what channel 1 (index 0) holds.
  std::string Channel() { return fs::path(doc.m_Source[0].sPath).filename().string(); }

  tovrin_test::TTestOwner<TAppLookExchange> lookOwner{platform::qt::WM_APP_OPTS_APP_LOOK};
};

}  // namespace

TEST_F(MsgBoxPage, ResetsTheFlagWordAndTheMaskBitAsAsked) {
  struct TCase {
    const char* name;
    std::uint32_t flags, mask;
    bool readOnly;
    std::function<void(OptsMsgBox::COptsMsgBox&)> edit;
    std::uint32_t flagsAfter, maskAfter;
  };
  // click() toggles, so atStart clears a box that opened checked and sets one that opened
  // unchecked.
  const auto now = [](OptsMsgBox::COptsMsgBox& p) { p.NowBox()->click(); };
  const auto atStart = [](OptsMsgBox::COptsMsgBox& p) { p.AtStartBox()->click(); };
  const auto nothing = [](OptsMsgBox::COptsMsgBox&) {};
  // Traced: mask 0b1001 opens checked and the click leaves 0b1000, so only bit 0 is dropped; mask
  // 0 opens unchecked and the click gives 0b0001; in "both", flags go to 0 and mask 0b0100 stays,
  // since its bit 0 was already clear.
  const TCase cases[] = {
      {"\"Now\" forgets every answer", 0b1011, 0, false, now, 0, 0},
      {"\"At application start\" cleared keeps the other bits", 0b1011, 0b1001, false, atStart, 0b1011,
       0b1000},
      {"\"At application start\" set", 0b0001, 0, false, atStart, 0b0001, 0b0001},
      {"both", 0b0111, 0b0100, false,
       [](OptsMsgBox::COptsMsgBox& p) {
         p.NowBox()->click();
         p.AtStartBox()->click();  // opened checked: the mask is not 0
       },
       0, 0b0100},
      {"nothing changed", 0b0011, 0b0001, false, nothing, 0b0011, 0b0001},
      {"a read-only page changes nothing", 0b0011, 0b0001, true,
       [](OptsMsgBox::COptsMsgBox& p) {
         // setChecked() is used because the disabled page takes no clicks; accepting must still
         // leave both words unchanged.
         p.NowBox()->setChecked(true);
         p.AtStartBox()->setChecked(false);
       },
       0b0011, 0b0001},
  };
  // The fixture's config is shared across cases, so each case sets both words before opening the
  // sheet.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    app.cfg.optionFlags = c.flags;
    app.cfg.optionResetMask = c.mask;
    Accept(c.readOnly, c.edit);
    EXPECT_EQ(app.cfg.optionFlags, c.flagsAfter);
    EXPECT_EQ(app.cfg.optionResetMask, c.maskAfter);
  }
  // A page made outside any sheet, used only to check the label's text.
  OptsMsgBox::COptsMsgBox page;
  EXPECT_EQ(page.findChild<QLabel*>("IDC_1630")->text().toStdString(),
            "Reset message box flags \"Don't display this message again\"");
  // No error message was reported during any case.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(MsgBoxPage, NowMakesTheMediaSourceListAskAgainAboutAnUnreadableFile) {
  const fs::path folder = ListFolder();
  ASSERT_TRUE(Open(0, folder / "a.yuv"));
  {
    // Skipping with the box ticked stores the answer in the flag word and moves on to c.yuv.
    TListQuestionAnswers answers({{MessageBoxDlg::IDSKIP, true}});
    Run(shell::ID_NAVIGATE_NEXT);
    ASSERT_EQ(answers.texts.size(), 1u);
  }
  ASSERT_EQ(Channel(), "c.yuv");
  ASSERT_NE(app.cfg.optionFlags, 0u) << "the answer is remembered";
  {
    TListQuestionAnswers answers{};
    // Going back over b.png uses the remembered answer, so no question may appear.
    Run(shell::ID_NAVIGATE_PREVIOUS);
    EXPECT_TRUE(answers.texts.empty()) << "a remembered answer is not asked for";
  }
  ASSERT_EQ(Channel(), "a.yuv");

  // A read-only sheet forgets nothing.
  Accept(true, [](OptsMsgBox::COptsMsgBox& p) { p.NowBox()->setChecked(true); });
  {
    TListQuestionAnswers answers{};
    // After the read-only sheet the answer is still remembered, so moving forward asks nothing.
    Run(shell::ID_NAVIGATE_NEXT);
    EXPECT_TRUE(answers.texts.empty());
  }
  ASSERT_EQ(Channel(), "c.yuv");

  // Accepting "Now" on an editable sheet clears the whole flag word.
  Accept(false, [](OptsMsgBox::COptsMsgBox& p) { p.NowBox()->click(); });
  EXPECT_EQ(app.cfg.optionFlags, 0u);
  {
    // Skipping without ticking the box remembers nothing; the question must name the unreadable
    // file's path.
    TListQuestionAnswers answers({{MessageBoxDlg::IDSKIP}});
    Run(shell::ID_NAVIGATE_PREVIOUS);
    ASSERT_EQ(answers.texts.size(), 1u) << "asked again";
    EXPECT_NE(answers.texts[0].find((folder / "b.png").string()), std::string::npos) << answers.texts[0];
  }
  EXPECT_EQ(Channel(), "a.yuv");
  EXPECT_TRUE(sink.Texts().empty());
}
