/*
 * Tests how start files are read at InitInstance: the file beside the program (bin/tovrin.ini for
 * a program at bin/tovrin) first, then the one named with -i, whose values win where both set a
 * field. Each test builds an app with MakeApp on a command line whose first word is a path under
 * the test folder, calls InitInstance, drives OnIdle by hand where a session start matters, and
 * ends with ExitInstance. Messages meant for the user are read from sink: an unreadable or
 * eight-bit file gives exactly one, and the other cases give none.
 */
#include <QApplication>

#include "platform/text.h"
#include "shell/main_frame.h"
#include "tests/app/app_test_support.h"

using namespace shell;

namespace {

// Start files are written as UTF-16 little-endian text through platform::EncodeUtf16Le; the
// eight-bit test writes raw bytes instead.
void WriteStartFile(const std::filesystem::path& path, const std::string& text) {
  tovrin_test::WriteAll(path, platform::EncodeUtf16Le(text, true));
}

// Gives null when there are no child frames or the first one is not a placeholder document, so
// callers assert non-null before using it.
CPlaceholderDocument* FirstDocument(CTovrinApp& app) {
  auto frames = app.MainFrameWindow()->ChildFrames();
  return frames.empty() ? nullptr : dynamic_cast<CPlaceholderDocument*>(frames.front());
}

}  // namespace

// The program's file sets client on, decoder 1 and user ann; cmd.ini sets only decoder 2. The
// result is decoder 2 with ann kept, which shows the -i file is applied on top of the program's
// file.
TEST_F(TAppTest, TheProgramsStartFileThenTheCommandLinesAndAClientSessionOnce) {
  std::filesystem::create_directories(dir / "bin");
  WriteStartFile(dir / "bin/tovrin.ini",
                 "ch_bIsClientDecoder = 1\r\nch_nDecoderID = 1\r\nch_sFtpUserName = ann\r\n");
  WriteStartFile(dir / "cmd.ini", "ch_nDecoderID = 2\r\n");
  auto app = MakeApp({(dir / "bin/tovrin").string(), "-i" + (dir / "cmd.ini").string()});
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(app->ExeStartFilePath(), (dir / "bin/tovrin.ini").string());
  EXPECT_EQ(app->CmdStartFilePath(), (dir / "cmd.ini").string());
  EXPECT_TRUE(app->StartFileLoaded());
  EXPECT_EQ(app->Params().channel.ch_nDecoderID, 2);
  EXPECT_EQ(app->Params().channel.ch_sFtpUserName, "ann");
  EXPECT_TRUE(app->ParamsSet().IsSet(kIsClientDecoderIndex));

  CPlaceholderDocument* doc = FirstDocument(*app);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->StartCount(), 0);
  // A pass with count 0 must not start the session; only the pass with count 1 does, and only once
  // per run.
  app->OnIdle(0);
  EXPECT_EQ(doc->StartCount(), 0) << "the first pass with count 1 starts it";
  app->OnIdle(1);
  EXPECT_EQ(doc->StartCount(), 1);
  app->OnIdle(0);
  app->OnIdle(1);
  EXPECT_EQ(doc->StartCount(), 1) << "never again in this run";
  EXPECT_TRUE(app->FirstIdleDone());
  app->ExitInstance();
}

TEST_F(TAppTest, StartFilesThatStartNoSession) {
  struct TCase {
    const char* name;
    std::string exeFile;  // "" none
    std::string cmdArg;   // "" none
    bool loaded;
  };
  // None of these cases starts a session: client switched off; an unrecognised word in each of two
  // files; no files at all; -I with nothing after it. loaded says whether any file was read.
  const TCase cases[] = {
      {"client off", "ch_bIsClientDecoder = 0\r\n", "", true},
      {"client word unknown in the second file", "ch_bIsClientDecoder = TRUE\r\n", "bad", true},
      {"no files", "", "", false},
      {"empty -I", "", "-I", false},
  };
  for (const TCase& c : cases) {
    // The bin folder is remade for each case so that a start file left by an earlier case is not
    // read.
    std::filesystem::remove_all(dir / "bin");
    std::filesystem::create_directories(dir / "bin");
    if (!c.exeFile.empty()) WriteStartFile(dir / "bin/tovrin.ini", c.exeFile);
    std::vector<std::string> args = {(dir / "bin/tovrin").string()};
    // "bad" marks that second.ini is written and passed with -i; it is never passed as an argument
    // itself.
    if (c.cmdArg == "bad") {
      WriteStartFile(dir / "second.ini", "ch_bIsClientDecoder = sometimes\r\n");
      args.push_back("-i" + (dir / "second.ini").string());
    } else if (!c.cmdArg.empty()) {
      args.push_back(c.cmdArg);
    }
    auto app = MakeApp(args);
    ASSERT_TRUE(app->InitInstance()) << c.name;
    EXPECT_EQ(app->StartFileLoaded(), c.loaded) << c.name;
    app->OnIdle(0);
    app->OnIdle(1);
    ASSERT_NE(FirstDocument(*app), nullptr);
    EXPECT_EQ(FirstDocument(*app)->StartCount(), 0) << c.name;
    EXPECT_TRUE(sink.Texts().empty()) << c.name;
    app->ExitInstance();
  }
}

// A start file named with -i that cannot be read is reported with the
// system's reason, and the program starts without it, the settings of the
// file beside the program kept. It once said nothing anywhere.
TEST_F(TAppTest, ANamedStartFileThatCannotBeReadIsReportedAndTheProgramStarts) {
  std::filesystem::create_directories(dir / "bin");
  // A folder named like a start file, and a plain file used as a parent, give the "Is a directory"
  // and "Not a directory" reasons.
  std::filesystem::create_directories(dir / "a folder.ini");
  tovrin_test::WriteAll(dir / "plain", std::string("x"));
  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", (dir / "nowhere.ini").string(), "No such file or directory"},
      {"a folder", (dir / "a folder.ini").string(), "Is a directory"},
      {"under a file", (dir / "plain/start.ini").string(), "Not a directory"},
  };
  WriteStartFile(dir / "bin/tovrin.ini", "ch_nDecoderID = 7\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the sink for each case makes the single expected message this path's own.
    sink.Clear();
    auto app = MakeApp({(dir / "bin/tovrin").string(), "-i" + c.path});
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(app->CmdStartFilePath(), c.path);
    EXPECT_EQ(app->Params().channel.ch_nDecoderID, 7) << "the program's own start file is read";
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "The start parameter file\n" + c.path + "\ncannot be read: " + c.reason +
                                   ".\nThe program starts without it.");
    ASSERT_NE(FirstDocument(*app), nullptr) << "the program starts";
    app->ExitInstance();
  }
}

TEST_F(TAppTest, AnEightBitStartFileIsReportedAndNotRead) {
  std::filesystem::create_directories(dir / "bin");
  // Written as raw bytes, not UTF-16, so the client flag stays 0, StartFileLoaded is false, and
  // the one message names this file.
  tovrin_test::WriteAll(dir / "bin/tovrin.ini", std::string("ch_bIsClientDecoder = 1\r\n"));
  auto app = MakeApp({(dir / "bin/tovrin").string()});
  ASSERT_TRUE(app->InitInstance());
  EXPECT_FALSE(app->StartFileLoaded());
  EXPECT_EQ(app->Params().channel.ch_bIsClientDecoder, 0);
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_NE(sink.Texts()[0].find((dir / "bin/tovrin.ini").string()), std::string::npos);
  app->ExitInstance();
}
