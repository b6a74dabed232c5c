// What the command line gets without a window: the usage, the version, and
// status 2 for options the program does not know; documented options start
// the program.
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "shell/start_params.h"

namespace {

constexpr const char* kExtra = "  --screenshot-sheet ... (the picture options)\n";

std::optional<app_command_line::TAnswer> AnswerFor(const std::vector<std::string>& args) {
  shell::CCommandLineInfoEx cmd;
  cmd.ParseCommandLine(args);
  return app_command_line::AnswerWithoutStarting(args, cmd, app_command_line::Usage(kExtra), "0.1.0");
}

}  // namespace

TEST(ProgramOptions, UnknownOptionsPrintTheUsageOnStandardErrorAndEndWithStatus2) {
  const std::string usage = app_command_line::Usage(kExtra);
  struct TCase {
    std::vector<std::string> args;
    std::vector<std::string> named;  // what the error lines name
  };
  const TCase cases[] = {
      {{"tovrin", "--nonsense"}, {"unknown option --nonsense"}},
      {{"tovrin", "-x", "clip.avi"}, {"unknown option -x"}},
      {{"tovrin", "clip.avi", "--fullscreen", "--version"}, {"unknown option --fullscreen"}},
      {{"tovrin", "-i/home/me/start.ini", "--nonsense", "-q"},
       {"unknown option --nonsense", "unknown option -q"}},
      {{"tovrin", "--screenshot"}, {"the option --screenshot needs a file"}},
      {{"tovrin", "--screenshot-dialog", "about"}, {"unknown option --screenshot-dialog"}},
  };
  for (const TCase& c : cases) {
    const auto answer = AnswerFor(c.args);
    ASSERT_TRUE(answer.has_value()) << c.args[1] << ": the program would start";
    EXPECT_EQ(answer->status, 2) << c.args[1];
    EXPECT_TRUE(answer->out.empty()) << c.args[1];
    for (const std::string& n : c.named)
      EXPECT_NE(answer->err.find("tovrin: " + n + "\n"), std::string::npos) << answer->err;
    // The whole usage follows, the documented options in it.
    ASSERT_GE(answer->err.size(), usage.size());
    EXPECT_EQ(answer->err.substr(answer->err.size() - usage.size()), usage);
  }
  EXPECT_NE(usage.find("--version"), std::string::npos);
  EXPECT_NE(usage.find("-i<path>"), std::string::npos);
  EXPECT_NE(usage.find(kExtra), std::string::npos);
}

#if defined(TOVRIN_PROGRAM_PATH)

namespace {

// The built program's --help (as a user sees it), or "" when it did not
// answer with status 0 in time.
std::string ProgramHelp() {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(TOVRIN_PROGRAM_PATH, {"--help"});
  // --help answers before any window: well within the bound.
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished(10000);
    return {};
  }
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return {};
  return child.readAllStandardOutput().toStdString();
}

}  // namespace

// --help first says what a user passes; the picture commands, which are for
// documentation and tests, follow under a heading of their own, none of them
// before it; every line fits an 80-column terminal.
TEST(ProgramOptions, TheUsageListsWhatAUserPassesBeforeThePictureCommands) {
  const std::string usage = ProgramHelp();
  ASSERT_FALSE(usage.empty());
  const std::size_t heading = usage.find(app_command_line::kPictureHeading);
  ASSERT_NE(heading, std::string::npos) << usage;
  const std::string user = usage.substr(0, heading);
  const std::string pictures = usage.substr(heading);
  for (const char* mine : {"Usage: tovrin [options] [file...]", "-i<path>", "--help", "--version", "raw YUV",
                           "http://", "Examples:"})
    EXPECT_NE(user.find(mine), std::string::npos) << mine;
  EXPECT_EQ(user.find("--screenshot"), std::string::npos) << user;
  for (const char* picture :
       {"  --screenshot <file>", "  --screenshot-dialog NAME <file>", "  --screenshot-open-menu <file>",
        "  --screenshot-playing <file>", "  --screenshot-full-screen <file>", "  --screenshot-panes <file>",
        "  --screenshot-sheet SHEET <file>"})
    EXPECT_NE(pictures.find(picture), std::string::npos) << picture;
  std::size_t from = 0;
  for (std::size_t end = usage.find('\n'); end != std::string::npos;
       from = end + 1, end = usage.find('\n', from))
    EXPECT_LE(end - from, 80u) << usage.substr(from, end - from);
}

#endif

TEST(ProgramOptions, HelpAndVersionAnswerOnStandardOutputWithStatus0) {
  const auto help = AnswerFor({"tovrin", "--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->status, 0);
  EXPECT_EQ(help->out, app_command_line::Usage(kExtra));
  EXPECT_TRUE(help->err.empty());
  const auto shortHelp = AnswerFor({"tovrin", "-h"});
  ASSERT_TRUE(shortHelp.has_value());
  EXPECT_EQ(shortHelp->out, help->out);

  const auto version = AnswerFor({"tovrin", "--version"});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->status, 0);
  EXPECT_EQ(version->out, "Tovrin 0.1.0\n");
  EXPECT_TRUE(version->err.empty());
}

TEST(ProgramOptions, DocumentedOptionsAndFilesStartTheProgram) {
  const std::vector<std::vector<std::string>> starts = {
      {"tovrin"},
      {"tovrin", "-i/home/me/start.ini"},
      {"tovrin", "-I"},
      {"tovrin", "--screenshot", "out.png"},
      {"tovrin", "--screenshot=out.png"},
      {"tovrin", "--screenshot", "-starts-with-a-dash.png"},
      {"tovrin", "clip.avi", "/index.ini", "second.png"},
  };
  for (const auto& args : starts) EXPECT_FALSE(AnswerFor(args).has_value()) << args.back();
}
