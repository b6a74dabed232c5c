// What the Customize sheet of a running program asks of the next exit and
// start: "Reset the settings of the application look ... when the
// application exits" drops the saved window and toolbar layout and leaves
// the rest of the settings file as a run without it leaves it; "At
// application start" on the message-box page forgets the remembered answers
// at every start.

#include <QApplication>
#include <QCheckBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "options/opts_app_look.h"
#include "options/opts_msg_box.h"
#include "options/zarn_options.h"
#include "shell/main_frame.h"
#include "tests/app/app_test_support.h"

namespace {

constexpr const char* kWorkspace = "Software\\Halvane\\Tovrin\\Workspace";

// Every value of the settings file by key.
std::map<std::string, QVariant> SettingsOf(const QString& ini) {
  QSettings file(ini, QSettings::IniFormat);
  std::map<std::string, QVariant> values;
  for (const QString& key : file.allKeys()) values[key.toStdString()] = file.value(key);
  return values;
}

// The values outside the saved layout.
std::map<std::string, QVariant> WithoutLayout(std::map<std::string, QVariant> values) {
  std::erase_if(values, [](const auto& kv) { return kv.first.find("Workspace") != std::string::npos; });
  return values;
}

class CustomizeAtExit : public TAppTest {
 protected:
  // One run that saves its layout and, on the Customize sheet's look page,
  // ticks the reset box or not.
  void RunWithSheet(bool tickReset) {
    Run([&](CTovrinApp& app) {
      MainFrame::CMainFrame* frame = app.MainFrameWindow();
      ASSERT_NE(frame, nullptr);
      frame->SaveWorkspace();
      ZarnOptions::CZarnOptions sheet("Options: Customize", frame, ZarnTypes::OPTCAT_CUSTOMIZE);
      sheet.OnInitDialog();
      auto* look = dynamic_cast<OptsAppLook::COptsAppLook*>(sheet.ActivePage());
      ASSERT_NE(look, nullptr);
      ASSERT_TRUE(look->InitResult());
      EXPECT_FALSE(look->ResetBox()->isChecked());
      if (tickReset) look->ResetBox()->click();
      sheet.AcceptSheet();
      EXPECT_EQ(app.ShellState().resetLayoutAtExit, tickReset ? 1 : 0);
    });
  }

  // The message-box page of the Customize sheet of a running program.
  template <class F>
  void OnMessageBoxPage(CTovrinApp& app, F edit) {
    ZarnOptions::CZarnOptions sheet("Options: Customize", app.MainFrameWindow(), ZarnTypes::OPTCAT_CUSTOMIZE);
    sheet.OnInitDialog();
    auto* page = dynamic_cast<OptsMsgBox::COptsMsgBox*>(sheet.Page(OptsPage::PAGE_MSG_BOX));
    ASSERT_NE(page, nullptr);
    for (std::size_t i = 0; i < sheet.Pages().size(); ++i)
      if (sheet.Pages()[i] == page) sheet.SetActivePage(static_cast<int>(i));
    ASSERT_TRUE(page->Initialized());
    edit(*page);
    sheet.AcceptSheet();
  }
};

}  // namespace

TEST_F(CustomizeAtExit, TheExitDropsTheSavedLayoutAndKeepsTheRest) {
  RunWithSheet(false);
  EXPECT_TRUE(Store()->KeyExists(kWorkspace));
  const std::map<std::string, QVariant> kept = SettingsOf(Ini());
  ASSERT_NE(WithoutLayout(kept).size(), kept.size()) << "the run saved a layout";

  RunWithSheet(true);
  EXPECT_FALSE(Store()->KeyExists(kWorkspace));
  const std::map<std::string, QVariant> after = SettingsOf(Ini());
  EXPECT_EQ(WithoutLayout(after), after) << "nothing of the layout is left";
  EXPECT_EQ(after, WithoutLayout(kept)) << "the rest of the file as a run without the reset leaves it";

  // The request lasts one run: the next run saves its layout again.
  RunWithSheet(false);
  EXPECT_TRUE(Store()->KeyExists(kWorkspace));
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(CustomizeAtExit, AnswersAreForgottenAtEveryStartWhileAsked) {
  Run([&](CTovrinApp& app) {
    app.ProgCfg().optionFlags = 0b11;  // remembered answers
    OnMessageBoxPage(app, [](OptsMsgBox::COptsMsgBox& p) {
      EXPECT_FALSE(p.AtStartBox()->isChecked());
      p.AtStartBox()->click();
    });
    EXPECT_EQ(app.ProgCfg().optionFlags, 0b11u) << "kept until the next start";
  });
  Run([&](CTovrinApp& app) {
    EXPECT_EQ(app.ProgCfg().optionResetMask, 1u);
    EXPECT_EQ(app.ProgCfg().optionFlags, 0b10u);
    app.ProgCfg().optionFlags |= 1;  // answered again
  });
  Run([&](CTovrinApp& app) {
    EXPECT_EQ(app.ProgCfg().optionFlags, 0b10u) << "at every start";
    app.ProgCfg().optionFlags |= 1;
    OnMessageBoxPage(app, [](OptsMsgBox::COptsMsgBox& p) {
      EXPECT_TRUE(p.AtStartBox()->isChecked());
      p.AtStartBox()->click();
    });
  });
  Run([&](CTovrinApp& app) {
    EXPECT_EQ(app.ProgCfg().optionResetMask, 0u);
    EXPECT_EQ(app.ProgCfg().optionFlags, 0b11u) << "no longer asked";
  });
  EXPECT_TRUE(sink.Texts().empty());
}
