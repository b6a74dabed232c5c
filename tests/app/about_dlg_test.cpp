// The about box: opened by Help "About Tovrin...", the General page's text,
// a link and "<<  Visit" that open the help page, and its layout.
#include "app/about_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "options/opts_general.h"
#include "platform/qt/beep.h"
#include "platform/qt/desktop_open.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "tests/app/app_test_support.h"

namespace {

// Scans every pixel and stops at the first exact colour match, so an image with no pixels, or one
// holding only shades near the colour, gives false.
bool HasPixel(const QImage& img, const QColor& c) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == c) return true;
  return false;
}

// Runs `check` on the modal about box once it shows and closes it; closes
// any modal window still open after 10 s.
class TWhenAboutShows {
 public:
  // The elapsed clock starts with the object, so the 10 s limit counts from construction. The 10
  // ms timer fires from whatever event loop runs next, which lets Poll see the about box while
  // Execute waits in the box's modal loop.
  explicit TWhenAboutShows(std::function<void(CAboutDlg&)> check) : m_check(std::move(check)) {
    m_elapsed.start();
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
  }
  bool Seen() const { return m_seen; }

 private:
  // The timer is stopped before `m_check` runs, so a check that processes events cannot start a
  // second round on the same box.
  void Poll() {
    if (auto* dlg = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
      m_timer.stop();
      m_seen = true;
      m_check(*dlg);
      // Clicking OK ends the modal loop, so the Execute call that opened the box can return.
      dlg->OkButton()->click();
    } else if (m_elapsed.elapsed() > 10000) {
      m_timer.stop();
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    }
  }
  std::function<void(CAboutDlg&)> m_check;
  QTimer m_timer;
  QElapsedTimer m_elapsed;
  bool m_seen = false;
};

QPixmap TestIcon() {
  QPixmap pix(64, 64);
  pix.fill(QColor(200, 40, 40));
  return pix;
}

}  // namespace

TEST_F(TAppTest, AboutShowsTheAboutBoxWhoseLinkAndVisitOpenTheHelpPage) {
  QApplication::setWindowIcon(QIcon(TestIcon()));
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance());
  TWhenAboutShows about([&](CAboutDlg& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "About Tovrin");
    EXPECT_EQ(dlg.parentWidget(), app->MainFrameWindow());
    EXPECT_EQ(dlg.TextLabel()->text(), OptsGeneral::GeneralText()) << "one text for both";
    EXPECT_EQ(dlg.LinkLabel()->text(), "Tovrin help");
    EXPECT_EQ(dlg.VisitButton()->text(), "<<  Visit");
    EXPECT_EQ(dlg.OkButton()->text(), "OK");
    EXPECT_TRUE(dlg.OkButton()->isDefault());
    // The object names let other code find the text, link and Visit controls by name. These checks
    // tie each name to its accessor.
    EXPECT_EQ(dlg.findChild<QLabel*>("IDC_1207"), dlg.TextLabel());
    EXPECT_EQ(dlg.findChild<QLabel*>("IDC_1208"), dlg.LinkLabel());
    EXPECT_EQ(dlg.findChild<QPushButton*>("IDC_1209"), dlg.VisitButton());
    ASSERT_FALSE(dlg.IconLabel()->pixmap().isNull());
    EXPECT_EQ(dlg.IconLabel()->pixmap().size(), QSize(32, 32));

    const QImage before = dlg.LinkLabel()->grab().toImage();
    EXPECT_TRUE(HasPixel(before, QColor(0, 0, 255)));
    // The press lands at local (2,2), inside the link's text. Its global position is mapped from
    // the same point so both coordinates agree.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), dlg.LinkLabel()->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.LinkLabel(), &press);
    // `openedUrls` is the fixture's record of what the app asked to open. One press must add
    // exactly one entry.
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_TRUE(HasPixel(dlg.LinkLabel()->grab().toImage(), QColor(128, 0, 128)));
    dlg.VisitButton()->click();
    ASSERT_EQ(openedUrls.size(), 2u);
    // The link and Visit hand on the same address.
    EXPECT_EQ(openedUrls[0], openedUrls[1]);
  });
  // Execute returns only after the box is closed, so `Seen()` and the URL count can be checked
  // right after it.
  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_APP_ABOUT));
  EXPECT_TRUE(about.Seen());
  ASSERT_EQ(openedUrls.size(), 2u);
  // The page handed on is the help page, as Help opens it.
  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_HELP));
  ASSERT_EQ(openedUrls.size(), 3u);
  EXPECT_EQ(openedUrls[0], openedUrls[2]);
  EXPECT_TRUE(openedUrls[0].isLocalFile());
  app->ExitInstance();
  QApplication::setWindowIcon(QIcon());
}

TEST(AboutDlg, VisitFailingBeepsAndTheLinkKeepsItsColour) {
  platform::qt::TBeepCounter beeps;
  int calls = 0;
  // The opener always fails. Visit calls it once and the link calls it twice, first with its
  // target and then with its text, giving 3 calls. Each failure beeps once.
  CAboutDlg dlg(nullptr, "Tovrin", "file:///nowhere/tovrin.html", [&](const QUrl&) {
    ++calls;
    return false;
  });
  EXPECT_FALSE(dlg.OnVisit());
  EXPECT_EQ(beeps.Count(), 1);
  EXPECT_FALSE(dlg.LinkLabel()->Open());
  EXPECT_EQ(beeps.Count(), 2);
  // A failed open leaves the link in its unvisited colour.
  EXPECT_EQ(dlg.LinkLabel()->Colour(), StatLink::CStaticLink::UnvisitedColor());
  EXPECT_EQ(calls, 3) << "Visit once; the link by its target, then by its text";
  // Without a target nothing is opened.
  CAboutDlg none(nullptr, "Tovrin", "", [&](const QUrl&) {
    ++calls;
    return true;
  });
  EXPECT_FALSE(none.OnVisit());
  EXPECT_EQ(calls, 3);
}

TEST(AboutDlg, TheLayoutKeepsEveryLineIconLinkAndButtonInPlace) {
  QApplication::setWindowIcon(QIcon(TestIcon()));
  CAboutDlg dlg(nullptr, OptsGeneral::GeneralText(), "file:///tmp/tovrin.html");
  dlg.show();
  // Events are processed so the shown dialog has laid out its children before their geometry is
  // read.
  QApplication::processEvents();
  EXPECT_EQ(dlg.size(), dlg.sizeHint()) << "no empty band";
  const QRect icon = dlg.IconLabel()->geometry();
  const QRect text = dlg.TextLabel()->geometry();
  const QRect link = dlg.LinkLabel()->geometry();
  const QRect visit = dlg.VisitButton()->geometry();
  const QRect ok = dlg.OkButton()->geometry();
  // The icon top left, level with the text.
  EXPECT_LT(icon.right(), text.left());
  EXPECT_EQ(icon.top(), text.top());
  EXPECT_LT(icon.left(), 20);
  // Every line whole, with the blank lines between the groups.
  const int lines = static_cast<int>(OptsGeneral::GeneralText().count('\n')) + 1;
  EXPECT_GE(text.height(), lines * dlg.TextLabel()->fontMetrics().lineSpacing());
  EXPECT_GE(text.width(), dlg.TextLabel()->sizeHint().width());
  // The link under the text, as wide as its words.
  EXPECT_GT(link.top(), text.bottom());
  EXPECT_EQ(link.left(), text.left());
  EXPECT_TRUE(dlg.LinkLabel()->font().underline());
  // The link may be at most 8 px wider than its words, so it cannot stretch across the dialog.
  EXPECT_LE(link.width(), dlg.LinkLabel()->fontMetrics().horizontalAdvance("Tovrin help") + 8);
  // The buttons on one row at the bottom right, under everything else.
  EXPECT_EQ(visit.top(), ok.top());
  EXPECT_LT(visit.right(), ok.left());
  EXPECT_GT(visit.top(), link.bottom());
  // OK must end within 20 px of the dialog's right and bottom edges.
  EXPECT_GT(ok.right(), dlg.width() - 20);
  EXPECT_GT(ok.bottom(), dlg.height() - 20);
  QApplication::setWindowIcon(QIcon());
}

namespace {

// A stand-in for the desktop's xdg-open, first on the search path while it
// lives: it writes down what it was given and ends with `status`, saying
// what xdg-open says when nothing opens the address.
class TStandInXdgOpen {
 public:
  // `m_dir` is declared before `m_path`, so it is built first and its path already exists when the
  // PATH value is put together here.
  explicit TStandInXdgOpen(int status)
      : m_path("PATH", (m_dir.Path() / "bin").string() + ":" + qEnvironmentVariable("PATH").toStdString()) {
    std::filesystem::create_directories(m_dir / "bin");
    const std::filesystem::path script = m_dir / "bin" / "xdg-open";
    // The script appends its first argument, one per line, to the given file. When the status is
    // non-zero it also prints the no-method message on stderr before exiting with that status.
    tovrin_test::WriteAll(
        script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + tovrin_test::Quote(Given()) + "\n" +
                    (status ? "echo \"xdg-open: no method available for opening '$1'\" >&2\n" : "") +
                    "exit " + std::to_string(status) + "\n");
    // Without the owner's execute bit the script could not be started from the search path.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path Given() const { return m_dir / "given.txt"; }
  // The addresses it was given, one a line.
  std::string GivenText() const {
    std::error_code ec;
    // A missing file means the script never ran, so the result is the empty string.
    if (!std::filesystem::exists(Given(), ec)) return {};
    const auto bytes = tovrin_test::ReadAll(Given());
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  tovrin_test::TTempDir m_dir;
  tovrin_test::TScopedEnv m_path;
};

}  // namespace

TEST(DesktopOpen, TheAnswerIsTheOpenersOwnNotThatItWasStarted) {
  tovrin_test::TTempDir dir;
  const std::filesystem::path page = dir / "page.html";
  tovrin_test::WriteAll(page, std::string("<html></html>"));
  struct TCase {
    int status;
    QUrl url;
    std::string given;
    bool opened;
  };
  const TCase cases[] = {
      {0, QUrl("https://example.org/tovrin"), "https://example.org/tovrin", true},
      {0, QUrl::fromLocalFile(QString::fromStdString(page.string())), page.string(), true},
      {3, QUrl("https://example.org/tovrin"), "https://example.org/tovrin", false},  // no method available
      {4, QUrl::fromLocalFile(QString::fromStdString(page.string())), page.string(), false},  // action failed
  };
  for (const TCase& c : cases) {
    TStandInXdgOpen opener(c.status);
    EXPECT_EQ(platform::qt::OpenOnDesktop(c.url), c.opened) << c.status << " " << c.given;
    // Exactly one line, so `OpenOnDesktop` ran the opener once.
    EXPECT_EQ(opener.GivenText(), c.given + "\n");
    EXPECT_EQ(StatLink::CStaticLink::OpenWithDesktop(c.url), c.opened) << "the links' own opener";
  }
  // Nothing to open: nothing is started.
  TStandInXdgOpen opener(0);
  // A local file that does not exist and an empty URL both give false before anything is started,
  // so no given file is ever written.
  EXPECT_FALSE(
      platform::qt::OpenOnDesktop(QUrl::fromLocalFile(QString::fromStdString((dir / "gone.html").string()))));
  EXPECT_FALSE(platform::qt::OpenOnDesktop(QUrl()));
  EXPECT_EQ(opener.GivenText(), "");
}

TEST_F(TAppTest, WithNoProgramForTheHelpPageTheAboutLinkAndVisitBeepAndHelpSaysWhereTheFileIs) {
  // Status 3 makes every desktop open fail as "no method available".
  TStandInXdgOpen noMethod(3);
  platform::qt::TBeepCounter beeps;
  auto app = MakeApp();
  // The program's own opener, not the test's.
  {
    CTovrinApp fresh;
    app->Services().openUrl = fresh.Services().openUrl;
  }
  ASSERT_TRUE(app->InitInstance());
  TWhenAboutShows about([&](CAboutDlg& dlg) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), dlg.LinkLabel()->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.LinkLabel(), &press);
    // The first beep comes from the link press; the Visit click gives the second.
    EXPECT_EQ(beeps.Count(), 1);
    EXPECT_EQ(dlg.LinkLabel()->Colour(), StatLink::CStaticLink::UnvisitedColor());
    EXPECT_TRUE(HasPixel(dlg.LinkLabel()->grab().toImage(), QColor(0, 0, 255)));
    EXPECT_FALSE(HasPixel(dlg.LinkLabel()->grab().toImage(), QColor(128, 0, 128)));
    dlg.VisitButton()->click();
    EXPECT_EQ(beeps.Count(), 2);
  });
  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_APP_ABOUT));
  EXPECT_TRUE(about.Seen());
  EXPECT_NE(noMethod.GivenText().find(OptsGeneral::HelpPageFile().toStdString()), std::string::npos)
      << "the help page was handed to the desktop";
  // `sink` collects the texts of shown messages. A failed link or Visit only beeps, so it must
  // stay empty here.
  EXPECT_TRUE(sink.Texts().empty()) << "a link only beeps";

  ASSERT_TRUE(app->MainFrameWindow()->Router()->Execute(shell::ID_HELP));
  ASSERT_EQ(sink.Texts().size(), 1u);
  const std::string text = sink.Texts()[0];
  // `rfind` at position 0 checks that the message starts with this sentence.
  EXPECT_EQ(text.rfind("The help page can not be opened.", 0), 0u) << text;
  const std::string page = OptsGeneral::HelpPageFile().toStdString();
  EXPECT_NE(text.find(page), std::string::npos) << "the message says where the page is: " << text;
  EXPECT_TRUE(std::filesystem::exists(page)) << "and it is there to be opened by other means";
  app->ExitInstance();
}
