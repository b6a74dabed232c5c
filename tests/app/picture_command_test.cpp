// A picture command of the built program is never left waiting for a person:
// a raw YUV file on its command line opens with the layout remembered (a
// fresh start's default) and gives a picture, or ends the command with a
// message and a non-zero status, within a bound.

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

#if defined(TOVRIN_PROGRAM_PATH)

namespace {

// The program started as a user would, in a home of its own.
struct TPictureRun {
  bool ended = false;
  int status = -1;
  std::string errors;
  qint64 ms = 0;
};

TPictureRun RunPictureCommand(const tovrin_test::TTempDir& home, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home.Path().string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess child;
  child.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  child.start(TOVRIN_PROGRAM_PATH, args);
  TPictureRun run;
  if (!child.waitForStarted(30000)) return run;
  // Far beyond what a start takes on a loaded machine under the sanitizer;
  // a command that waits for an answer would reach it.
  run.ended = child.waitForFinished(120000);
  if (!run.ended) {
    child.kill();
    child.waitForFinished(10000);
  }
  run.ms = clock.elapsed();
  run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.errors = child.readAllStandardError().toStdString();
  return run;
}

}  // namespace

TEST(PictureCommand, ARawYuvFileGivesAPictureOrAMessageAndStatusWithoutWaiting) {
  struct TCase {
    const char* name;
    int width, height;  // the file's frames, 4:2:0
    bool picture;       // the default 640 x 480 layout fits it
  };
  const TCase cases[] = {
      {"clip_1920x1080_25.yuv", 1920, 1080, false},
      {"clip_640x480.yuv", 640, 480, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tovrin_test::TTempDir home;
    const std::string clip = (home / c.name).string();
    tovrin_test::WriteAll(clip,
                          std::string(static_cast<std::size_t>(c.width * c.height * 3 / 2 * 2), '\x80'));
    const std::string picture = (home / "out.png").string();
    const TPictureRun run = RunPictureCommand(
        home, {"--screenshot", QString::fromStdString(picture), QString::fromStdString(clip)});
    ASSERT_TRUE(run.ended) << "the picture command waited for an answer:\n" << run.errors;
    EXPECT_LT(run.ms, 60000) << "ended on its own, well before the bound";
    if (c.picture) {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull()) << run.errors;
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_FALSE(std::filesystem::exists(picture));
      EXPECT_NE(run.errors.find("Can not open file"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(c.name), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("no picture taken"), std::string::npos) << run.errors;
    }
  }
}

#endif
