// Every window and dialog opens inside the work area of its screen: the
// fitting itself on this test's screen, and the main window, the Open
// dialog and every documented picture at the scale factors 1, 1.5 and 2 on
// a 1280 x 800 screen (in programs of their own: the scale is fixed when the
// application starts).
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>

#include "app/about_dlg.h"
#include "app/console_window.h"
#include "app/dialog_screenshots.h"
#include "app/sheet_screenshots.h"
#include "options/opts_general.h"
#include "platform/qt/window_fit.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "tests/app/app_test_support.h"

#include "document/child_frame.h"

using platform::qt::AvailableArea;
using platform::qt::FitsScreen;

namespace {

std::string Describe(const QWidget& w) {
  const QRect f = w.frameGeometry();
  const QRect a = AvailableArea(&w);
  return QStringLiteral("%1 x %2 at (%3, %4) in %5 x %6 at (%7, %8)")
      .arg(f.width())
      .arg(f.height())
      .arg(f.x())
      .arg(f.y())
      .arg(a.width())
      .arg(a.height())
      .arg(a.x())
      .arg(a.y())
      .toStdString();
}

// Lets events run until `done` or 10 s have passed; `done`'s last answer.
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Whether a sheet's page area shows its page whole: no scroll bar, and room
// for the page's least size (which a page area not yet laid out lacks).
bool ShowsPageWhole(const OptsPage::CPageScrollArea* area) {
  const QSize room = area->viewport()->size();
  const QSize least = area->PageMinimum();
  return !area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible() &&
         room.width() >= least.width() && room.height() >= least.height();
}

// Whether it scrolls its page instead.
bool ScrollsPage(const OptsPage::CPageScrollArea* area) {
  return area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible();
}

// A dialog that makes itself taller than the screen when it shows, as a
// file dialog growing its list does.
class TGrowingDialog : public QDialog {
 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    resize(width(), AvailableArea(this).height() + 300);
  }
};

}  // namespace

TEST(WindowFit, WindowsOpenedLargerOrPartlyOutsideOpenInsideTheWorkArea) {
  platform::qt::InstallWindowFitting();
  const QRect area = AvailableArea(nullptr);
  ASSERT_FALSE(area.isEmpty());
  // Rectangles of the frame (the window with what the window manager adds).
  struct TCase {
    const char* what;
    QRect asked;
    QRect expected;
  };
  const TCase cases[] = {
      {"larger both ways", QRect(area.x() + 50, area.y() + 40, area.width() + 400, area.height() + 300),
       area},
      {"too far right and down", QRect(area.right() - 100, area.bottom() - 80, 300, 200),
       QRect(area.x() + area.width() - 300, area.y() + area.height() - 200, 300, 200)},
      {"left of and above the area", QRect(area.x() - 70, area.y() - 30, 300, 200),
       QRect(area.x(), area.y(), 300, 200)},
      {"inside already", QRect(area.x() + 10, area.y() + 10, 200, 100),
       QRect(area.x() + 10, area.y() + 10, 200, 100)},
  };
  for (const TCase& c : cases) {
    QDialog dialog;
    dialog.show();
    dialog.hide();
    // The frame as the window system draws it.
    const QMargins frame(dialog.geometry().left() - dialog.frameGeometry().left(),
                         dialog.geometry().top() - dialog.frameGeometry().top(),
                         dialog.frameGeometry().right() - dialog.geometry().right(),
                         dialog.frameGeometry().bottom() - dialog.geometry().bottom());
    dialog.setGeometry(c.asked.marginsRemoved(frame));
    dialog.show();
    EXPECT_EQ(dialog.frameGeometry(), c.expected) << c.what << ": " << Describe(dialog);
  }
  QMainWindow main;
  main.resize(area.size() * 2);
  main.show();
  EXPECT_TRUE(FitsScreen(&main)) << Describe(main);
}

TEST(WindowFit, ADialogGrowingItselfAfterItShowedIsBroughtBackInside) {
  platform::qt::InstallWindowFitting();
  TGrowingDialog dialog;
  dialog.resize(300, 200);
  dialog.show();
  EXPECT_TRUE(WaitUntil([&] { return FitsScreen(&dialog); })) << Describe(dialog);
  // And a window growing while shown, as a sheet growing to a page does.
  dialog.resize(AvailableArea(&dialog).width() + 500, 200);
  EXPECT_TRUE(WaitUntil([&] { return FitsScreen(&dialog); })) << Describe(dialog);
}

TEST(WindowFit, AWindowThatCannotShrinkEnoughStartsAtTheWorkAreasTopLeft) {
  platform::qt::InstallWindowFitting();
  const QRect area = AvailableArea(nullptr);
  QDialog dialog;
  dialog.setMinimumSize(area.width() + 40, 100);
  dialog.setGeometry(area.x() + 100, area.y() + 100, area.width() + 200, area.height() + 200);
  dialog.show();
  EXPECT_EQ(dialog.frameGeometry().topLeft(), area.topLeft()) << Describe(dialog);
  EXPECT_EQ(dialog.width(), area.width() + 40) << "as narrow as it goes";
  EXPECT_EQ(dialog.frameGeometry().height(), area.height());
}

TEST_F(TAppTest, ASavedPlacementLargerThanTheScreenIsCutToItsWorkArea) {
  const QRect area = AvailableArea(nullptr);
  {
    // The placement of a main window on a larger screen.
    QMainWindow big;
    big.setGeometry(area.x() - 200, area.y() - 100, area.width() * 2, area.height() * 2);
    const QByteArray placement = big.saveGeometry();
    Store()->WriteBinaryValue("Software\\Halvane\\Tovrin\\Workspace", "WindowPlacement",
                              placement.constData(), static_cast<std::size_t>(placement.size()));
  }
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance());
  QWidget* frame = app->MainFrameWindow();
  EXPECT_TRUE(FitsScreen(frame)) << Describe(*frame);
  EXPECT_EQ(frame->frameGeometry().width(), area.width()) << Describe(*frame);
  app->ExitInstance();
}

TEST_F(TAppTest, TheMainWindowOpensInsideTheWorkArea) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance());
  EXPECT_TRUE(FitsScreen(app->MainFrameWindow())) << Describe(*app->MainFrameWindow());
  app->ExitInstance();
}

// --- at other scales, in a program of their own ----------------------------

namespace {

constexpr const char* kChildVariable = "TOVRIN_FIT_SCALE";

// The documented pictures of the options sheets (tools/tovrin.sh
// sheet-shots): sheet, page.
struct TSheetShot {
  const char* sheet;
  int page;
};
constexpr TSheetShot kSheetShots[] = {
    {"properties", 0},       {"options", 0},          {"options", 1},       {"options", 2},
    {"options-readonly", 1}, {"options-readonly", 0}, {"tree", 1},          {"tree", 0},
    {"tree-devices", 2},     {"save-jpeg", 0},        {"save-jpeg2000", 0}, {"save-png", 0},
    {"save-gif", 0},         {"save-tiff", 0},        {"options", 9},       {"tree-devices", 6},
};

}  // namespace

TEST(WindowFitScales, EveryWindowAndPictureFitsA1280x800ScreenAtScales1To2) {
  tovrin_test::TTempDir dir;
  const std::string config = (dir / "screen.json").string();
  tovrin_test::WriteAll(config, std::string(R"({"screens": [{"name": "fit", "x": 0, "y": 0, "width": 1280,
    "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
  for (const char* scale : {"1", "1.5", "2"}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "GTEST_FILTER"})
      env.remove(name);
    env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert(kChildVariable, scale);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowFitAtScale.*"});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Bounded by what a loaded machine needs for a sanitizer build.
    const bool ended = child.waitForFinished(900000);
    if (!ended) child.kill();
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << "scale " << scale << ":\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "scale " << scale << ":\n" << output;
    EXPECT_EQ(child.exitCode(), 0) << "scale " << scale << ":\n" << output;
    EXPECT_NE(output.find("[       OK ] WindowFitAtScale."), std::string::npos)
        << "scale " << scale << ": the checks did not run:\n"
        << output;
  }
}

TEST(WindowFitAtScale, TheMainWindowTheOpenDialogAndEveryDocumentedPicture) {
  const QString scaleText = qEnvironmentVariable(kChildVariable);
  if (scaleText.isEmpty()) GTEST_SKIP() << "run by WindowFitScales at each scale";
  const double scale = scaleText.toDouble();
  // The screen is the configured one, at the scale asked for.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_NEAR(screen->geometry().width() * screen->devicePixelRatio(), 1280, 1);
  ASSERT_NEAR(screen->devicePixelRatio(), scale, 0.01);

  tovrin_test::TTempDir dir;
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scoped(&sink);
  auto app = std::make_unique<CTovrinApp>();
  app->SetSettingsFile(QString::fromStdString((dir / "Tovrin.ini").string()));
  app->SetKnownFolders({(dir / "appdata").string(), (dir / "Pictures").string(), (dir / "Videos").string()});
  app->SetCommandLine({"/opt/tovrin/bin/tovrin"});
  app->SetDocumentFactory(&ChildFrameSplitter::CreateMediaDocumentFrame);
  ASSERT_TRUE(app->InitInstance());
  MainFrame::CMainFrame* frame = app->MainFrameWindow();
  EXPECT_TRUE(FitsScreen(frame)) << "the main window: " << Describe(*frame);

  // File > Open's dialog, once it has sized itself.
  bool openSeen = false;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (waited.elapsed() > 20000)
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    poll.stop();
    openSeen = true;
    EXPECT_TRUE(WaitUntil([&] { return FitsScreen(dialog); })) << "the Open dialog: " << Describe(*dialog);
    dialog->reject();
  });
  poll.start(20);
  frame->Router()->Execute(shell::ID_FILE_OPEN);
  poll.stop();
  EXPECT_TRUE(openSeen) << "File > Open showed no file dialog";

  // The console and the about box.
  ASSERT_TRUE(frame->Router()->Execute(shell::ID_TOOLS_OPEN_CONSOLE));
  ASSERT_NE(app->Console(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return FitsScreen(app->Console()); }))
      << "the console: " << Describe(*app->Console());
  app->CloseConsole();
  {
    CAboutDlg about(frame, OptsGeneral::GeneralText(), "file:///tmp/tovrin-help.html",
                    [](const QUrl&) { return false; });
    about.show();
    EXPECT_TRUE(WaitUntil([&] { return FitsScreen(&about); })) << "the about box: " << Describe(about);
    about.hide();
  }

  // The documented pictures: the main window's, then each sheet's; each
  // sheet fits, scrolling its page where the screen is too small for it.
  const QSize physical(1280, 800);
  const std::string mainPicture = (dir / "main.png").string();
  EXPECT_TRUE(dialog_screenshots::SaveMainWindow(*frame, mainPicture)) << Describe(*frame);
  const QImage mainImage(QString::fromStdString(mainPicture));
  EXPECT_LE(mainImage.width(), physical.width());
  EXPECT_LE(mainImage.height(), physical.height());
  for (const TSheetShot& shot : kSheetShots) {
    sheet_screenshots::TRequest request;
    request.sheet = shot.sheet;
    request.page = shot.page;
    request.file = (dir / (std::string(shot.sheet) + std::to_string(shot.page) + ".png")).string();
    const bool saved = sheet_screenshots::detail::SaveSheet(*app, request);
    const dialog_screenshots::TPictureFit& fit = dialog_screenshots::LastPictureFit();
    const std::string where = std::string(shot.sheet) + " page " + std::to_string(shot.page);
    EXPECT_TRUE(fit.fits) << where << ": " << fit.frame.width() << " x " << fit.frame.height() << " at ("
                          << fit.frame.x() << ", " << fit.frame.y() << "), at its minimum "
                          << fit.minimumFrame.width() << " x " << fit.minimumFrame.height() << ", in "
                          << fit.area.width() << " x " << fit.area.height();
    EXPECT_TRUE(saved) << where;
    EXPECT_TRUE(fit.area.contains(fit.frame)) << where;
    const QImage image(QString::fromStdString(request.file));
    EXPECT_FALSE(image.isNull()) << where;
    EXPECT_LE(image.width(), physical.width()) << where;
    EXPECT_LE(image.height(), physical.height()) << where;
  }

  // The options sheet opened as a command opens it (no picture taken):
  // inside the work area, its list and buttons in view, its page whole at
  // scale 1 and scrolling where the screen is too small for it.
  ZarnDoc::CZarnDoc* doc = sheet_screenshots::detail::FirstDocument(*app);
  ASSERT_NE(doc, nullptr);
  {
    ZarnOptions::CZarnOptions sheet("Options", doc->ControllerView(), ZarnTypes::OPTCAT_DOCUMENT);
    sheet.OnInitDialog();
    ASSERT_TRUE(sheet.SetActivePage(2));  // the widest page
    sheet.show();
    const OptsPage::CPageScrollArea* area = sheet.PageArea();
    // Laid out once it fits, its page whole at scale 1, scrolled above.
    EXPECT_TRUE(WaitUntil([&] {
      return FitsScreen(&sheet) && (scale > 1 ? ScrollsPage(area) : ShowsPageWhole(area));
    })) << "the options sheet: "
        << Describe(sheet) << (ScrollsPage(area) ? ", scrolling" : ", not scrolling");
    const QRect inside = sheet.rect();
    for (const QWidget* w :
         {static_cast<const QWidget*>(sheet.OkButton()), static_cast<const QWidget*>(sheet.CancelButton()),
          static_cast<const QWidget*>(sheet.PageArea())}) {
      EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
      EXPECT_TRUE(inside.contains(QRect(w->mapTo(&sheet, QPoint(0, 0)), w->size())))
          << w->metaObject()->className() << " outside the sheet: " << Describe(sheet);
    }
    sheet.hide();
  }
  // The options tree as a command opens it: up to scale 1.5 it has room
  // and shows its page whole; at scale 2 it scrolls.
  {
    OptsTree::COptsTree tree("Options", doc->ControllerView());
    tree.OnInitDialog();
    tree.show();
    const OptsPage::CPageScrollArea* area = tree.PageArea();
    EXPECT_TRUE(WaitUntil([&] {
      return FitsScreen(&tree) && (scale > 1.5 ? ScrollsPage(area) : ShowsPageWhole(area));
    })) << "the options tree: "
        << Describe(tree) << (ScrollsPage(area) ? ", scrolling" : ", not scrolling");
    tree.hide();
  }
  app->ExitInstance();
}
