// File > Exit ends the program whatever else is open: the console, a sheet
// shown without a modal loop, a window of no parent.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "app/console_window.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/prog_cfg.h"
#include "tests/app/app_test_support.h"

TEST_F(TAppTest, ExitWithTheConsoleAndOtherWindowsOpenEndsTheEventLoopAndWritesTheSettings) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance());
  ASSERT_TRUE(StoredProgCfg(*Store()).empty()) << "a first run has nothing stored yet";
  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_TOOLS_OPEN_CONSOLE));
  ASSERT_NE(app->Console(), nullptr);
  ASSERT_TRUE(app->Console()->isVisible());
  // A window of no parent that would keep the program running by itself (a
  // sheet shown without a modal loop, a print preview).
  QDialog sheet;
  sheet.setWindowTitle("Options");
  sheet.show();

  // Exit once the loop runs; the guard ends a loop that Exit did not end.
  constexpr int kNotEnded = 99;
  QTimer exitSoon;
  exitSoon.setSingleShot(true);
  QObject::connect(&exitSoon, &QTimer::timeout,
                   [&] { app->MainFrameWindow()->Router()->Execute(shell::ID_APP_EXIT); });
  exitSoon.start(0);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kNotEnded); });
  guard.start(60000);
  const int rc = QApplication::exec();
  guard.stop();
  EXPECT_EQ(rc, 0) << "Exit left the event loop running";
  EXPECT_FALSE(app->MainFrameWindow()->isVisible());

  app->ExitInstance();
  EXPECT_EQ(app->Console(), nullptr) << "the console goes with the program";
  const std::vector<std::uint8_t> block = StoredProgCfg(*Store());
  ASSERT_EQ(block.size(), shell::kProgCfgSize);
  EXPECT_EQ(block[0], 1) << "the saved marker";
}

TEST_F(TAppTest, AMainWindowClosedWithoutARunningLoopLeavesNoLoopEndingBehind) {
  // A caller that drives the window itself (no loop runs): closing it must
  // not end a loop started later (a modal dialog's).
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance());
  app->MainFrameWindow()->close();
  ASSERT_FALSE(app->MainFrameWindow()->isVisible());
  QDialog later;
  QTimer accept;
  accept.setSingleShot(true);
  QObject::connect(&accept, &QTimer::timeout, &later, &QDialog::accept);
  accept.start(0);
  EXPECT_EQ(later.exec(), QDialog::Accepted) << "the dialog's loop ran and was accepted";
  app->ExitInstance();
}
