// Tovrin: inspecting and comparing video side by side.

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/device_page_screenshots.h"
#include "app/dialog_screenshots.h"
#include "app/dvd_screenshot.h"
#include "app/full_screen_screenshots.h"
#include "app/panes_screenshot.h"
#include "app/play_screenshots.h"
#include "app/screenshot_options.h"
#include "app/sheet_screenshots.h"
#include "app/tovrin_app.h"
#include "app/unattended_start.h"
#include "io/codecs/mng_mgr.h"
#include "platform/files.h"
#include "platform/qt/app_messages.h"
#include "platform/qt/qt_message_sink.h"
#include "platform/qt/window_fit.h"
#include "shell/file_dialog_ex.h"
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
#include "io/dshow/dshow_mgr.h"
#endif
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/start_params.h"

#include "document/child_frame.h"
#include "document/zarn_doc.h"

namespace {

// Decides whether Qt can open a window before any QApplication exists. A non-empty
// QT_QPA_PLATFORM, such as offscreen, is enough on its own; otherwise an X11 DISPLAY or a
// WAYLAND_DISPLAY must be set. An empty variable counts as unset, so DISPLAY set to nothing still
// gives false.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Saves the main window's picture once it stands and quits.
void TakeScreenshot(CTovrinApp& app, const std::string& file) {
  // A zero-delay single shot runs on the first pass of the event loop that main starts with
  // QApplication::exec, after InitInstance has built the main window. The file name is captured by
  // value. The exit code is 0 only when a frame exists and SaveMainWindow succeeds.
  QTimer::singleShot(0, [&app, file] {
    MainFrame::CMainFrame* frame = app.MainFrameWindow();
    QCoreApplication::exit(frame && dialog_screenshots::SaveMainWindow(*frame, file) ? 0 : 1);
  });
}

// Saves the main window with the Open drop-down open and quits.
void TakeOpenMenuScreenshot(CTovrinApp& app, const std::string& file) {
  QTimer::singleShot(0, [&app, file] {
    MainFrame::CMainFrame* frame = app.MainFrameWindow();
    bool saved = false;
    if (frame) {
      // The fixed 1280 x 800 size makes the pictures of different runs the same size. When
      // FitForPicture reports false, nothing is saved and the exit code is 1.
      frame->resize(1280, 800);
      if (dialog_screenshots::FitForPicture(*frame, "the main window")) {
        // The picture is taken with the Standard toolbar's Open drop-down shown. A null image and
        // a failed PNG write both leave saved false.
        const QImage image =
            frame->SnapshotWithDropDown(shell::ID_VIEW_TOOLBAR_STANDARD, shell::ID_FILE_OPEN);
        saved = !image.isNull() && image.save(QString::fromStdString(file), "PNG");
      }
    }
    if (saved)
      std::fprintf(stdout, "Saved a picture of the main window with the Open menu to %s\n", file.c_str());
    else
      std::fprintf(stderr, "Tovrin: no picture of the Open menu saved to %s\n", file.c_str());
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

// The file dialog's preview of an MNG animation, a video or an audio file:
// the first frame, from an MNG reader or a media-graph session of its own.
void GrabPreviewFrame(ZarnTypes::TMediaRequest& request) {
  // MNG previews always go to the MNG reader and end here. Other tags do nothing unless
  // TOVRIN_HAVE_MEDIA_GRAPH is defined.
  if (request.eTag == ZarnTypes::MEDIA_REQ_MNG) {
    MngMgr::RunPreviewRequest(request);
    return;
  }
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
  if (request.eTag != ZarnTypes::MEDIA_REQ_DSHOW_SOURCE) return;
  // The stop and end flags live on this stack frame and params points at them, so the grab session
  // has to finish inside manager.Run.
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  ZarnTypes::TSourceParams params;
  params.eSenderKind = ZarnTypes::MEDIA_SENDER_DSHOW;
  params.ePurpose = ZarnTypes::SRC_GRAB_FRAME;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.eGrabPixelFormat = ZarnTypes::PF_RGB32;
  // The request is turned into a one-frame grab: its purpose matches params, and its stream type
  // is derived from the file's format.
  request.ePurpose = ZarnTypes::SRC_GRAB_FRAME;
  request.eStreamType = ZarnTypes::TStreamType{ZarnTypes::FileFormatToStreamType(request.eSourceFormat)};
  request.pParams = &params;
  DShowMgr::CDShowMgr manager;
  request.bSuccess = manager.Run(&request);
  // Clears the pointer so the caller's request never keeps the address of params, which lives on
  // this stack frame.
  request.pParams = nullptr;
#endif
}

}  // namespace

// The steps run in this order. First the picture options are taken out of the arguments and the
// rest is parsed. Help and version are answered next, then the display is checked. Only after that
// is QApplication built, so plain dialog pictures can be taken without the app. Finally the app
// starts and the event loop runs.
int main(int argc, char** argv) {
  // Standard output into a pipe (the console window's, a log's) is read
  // line by line: set before anything is written, after which it no longer
  // takes effect.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::KeepRunningPastFileSizeLimit();
  // A copy of the arguments, so the picture options can be erased before the command line is
  // parsed.
  std::vector<std::string> args(argv, argv + argc);
  // --screenshot-dialog <name> <file>: a picture of a file prompt, the about
  // box, the console window or an input source's dialog.
  std::string dialogShot, dialogShotFile;
  // Only the first --screenshot-dialog that is followed by two arguments is taken, and all three
  // entries are erased. A trailing one with fewer followers stays in args and reaches the parser.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--screenshot-dialog" && i + 2 < args.size()) {
      dialogShot = args[i + 1];
      dialogShotFile = args[i + 2];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 3));
      break;
    }
  }
  // --screenshot-open-menu <file>: the main window with the Standard
  // toolbar's Open drop-down open.
  std::string openMenuShot;
  // Each Take call removes its options and their files before ParseCommandLine, so those file
  // names are not opened as documents.
  screenshot_options::TakeFileOptions(args, {{"--screenshot-open-menu", &openMenuShot}});
  const sheet_screenshots::TRequest sheetShot = sheet_screenshots::TakeOptions(args);
  const play_screenshots::TRequest playShots = play_screenshots::TakeOptions(args);
  const full_screen_screenshots::TRequest fullScreenShots = full_screen_screenshots::TakeOptions(args);
  const std::string panesShot = panes_screenshot::TakeOption(args);
  shell::CCommandLineInfoEx cmd;
  cmd.ParseCommandLine(args);
  // --help, --version and options nobody knows are answered here, before
  // any window.
  const std::string usage = app_command_line::Usage(
      std::string("  --screenshot-dialog NAME <file>\n"
                  "                         save a picture of a dialog and quit; NAME is\n"
                  "                         open-to (the open dialog, \"Open to\", a still\n"
                  "                         selected), yuv (the YUV format page), about,\n"
                  "                         console (start lines, a long line, standard\n"
                  "                         error, the project XML), open-url (five\n"
                  "                         addresses), url-opening (the box of an address\n"
                  "                         being opened), media-device (a webcam with an\n"
                  "                         audio input), scanner, scanner-devices,\n"
                  "                         scanner-settings or scanner-progress (SANE's test\n"
                  "                         backend), dvd-menu (the menu of the DVD in\n"
                  "                         $TOVRIN_DVD_FOLDER in a pane), dvd-navigate (its\n"
                  "                         Navigate DVD sheet), dvd-toolbar (the DVD toolbar\n"
                  "                         with channel 3 navigating), capture-format,\n"
                  "                         graph-page or element-settings (the first\n"
                  "                         camera's format dialog, the Graph page on its\n"
                  "                         channel, its element's settings), dv-decoder\n"
                  "  --screenshot-open-menu <file>\n"
                  "                         save a picture of the main window with the\n"
                  "                         Standard toolbar's Open drop-down menu open and\n"
                  "                         quit\n") +
      play_screenshots::Usage() + full_screen_screenshots::Usage() + panes_screenshot::Usage() +
      sheet_screenshots::Usage());
  // When there is an answer, its texts are printed and its status is returned before any Qt object
  // exists.
  if (const auto answer = app_command_line::AnswerWithoutStarting(args, cmd, usage, TOVRIN_VERSION)) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->err.c_str(), stderr);
    return answer->status;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Tovrin needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                 "Start it from a desktop session (or set QT_QPA_PLATFORM=offscreen for a headless run).\n");
    // Exit code 2 keeps a missing display apart from the 1 of a failed picture.
    return 2;
  }

  QApplication qapp(argc, argv);
  QApplication::setOrganizationName("Halvane");
  QApplication::setApplicationName("Tovrin");
  QApplication::setApplicationVersion(TOVRIN_VERSION);
  QApplication::setDesktopFileName("tovrin");
  platform::qt::RegisterAppMessages();
  // Every window and dialog opens on the screen, whatever its scale.
  platform::qt::InstallWindowFitting();
  // Dialog pictures other than the DVD and device-page ones are saved without creating CTovrinApp.
  // dialog_screenshots takes the names it knows, with WriteProjectXml passed in; every other name
  // goes to FileDialogEx. In both cases main returns at once, with 1 when nothing was saved.
  if (!dialogShot.empty() && !dvd_screenshot::Handles(dialogShot) &&
      !device_page_screenshots::Handles(dialogShot)) {
    const bool saved =
        dialog_screenshots::Handles(dialogShot)
            ? dialog_screenshots::Save(dialogShot, dialogShotFile, &ZarnDoc::CZarnDoc::WriteProjectXml)
            : FileDialogEx::SaveDialogScreenshot(dialogShot, dialogShotFile);
    if (!saved) {
      std::fprintf(stderr,
                   "Tovrin: no picture of the \"%s\" dialog (open-to, yuv, about or console) saved to %s\n",
                   dialogShot.c_str(), dialogShotFile.c_str());
      return 1;
    }
    std::fprintf(stdout, "Saved a picture of the %s dialog to %s\n", dialogShot.c_str(),
                 dialogShotFile.c_str());
    return 0;
  }

  // A picture command never waits for a person: its messages go to standard
  // error and nothing it starts with asks a question.
  const bool pictureCommand = sheetShot.Any() || !openMenuShot.empty() || !cmd.m_strScreenshot.empty() ||
                              playShots.Any() || fullScreenShots.Any() || !panesShot.empty() ||
                              device_page_screenshots::Handles(dialogShot) ||
                              dvd_screenshot::Handles(dialogShot);

  // The app is held in a unique_ptr that the sink captures by reference. After app.reset() the
  // sink gets nullptr instead of the widget of a destroyed app.
  auto app = std::make_unique<CTovrinApp>();
  platform::qt::TQtMessageSink sink([&app] { return app ? app->MainWindowWidget() : nullptr; });
  // For picture commands no sink is installed. scopedSink is destroyed before sink and app when
  // main returns.
  platform::TScopedMessageSink scopedSink(pictureCommand ? nullptr : &sink);

  // The command line, the document factory and the preview runner are all set before InitInstance.
  app->SetCommandLine(args);
  app->SetDocumentFactory(&ChildFrameSplitter::CreateMediaDocumentFrame);
  app->SetMediaPreviewRunner(&GrabPreviewFrame);

  int rc = 1;
  bool started = false;
  if (pictureCommand) {
    // unattended lives only for this block, covering InitInstance and the opening of the start
    // files, and is gone before the event loop.
    unattended_start::CUnattendedStart unattended;
    started = app->InitInstance();
    // When the start files cannot be opened, the app is shut down and destroyed here, and the
    // event loop never runs.
    if (started && !unattended_start::StartFilesOpened(*app, cmd)) {
      std::fprintf(stderr, "Tovrin: no picture taken: %s could not be opened as it is\n",
                   cmd.m_strFileName.c_str());
      app->ExitInstance();
      app.reset();
      return 1;
    }
  } else {
    started = app->InitInstance();
  }
  if (started) {
    // The program's icon, as the main window shows it (the General page
    // shows it too).
    if (QWidget* main = app->MainWindowWidget()) QApplication::setWindowIcon(main->windowIcon());
    // At most one of these six pictures is scheduled, in this order of precedence. For example,
    // with both --screenshot-sheet and --screenshot-panes only the sheet is taken. The device-page
    // and DVD pictures below are scheduled independently of them.
    if (sheetShot.Any())
      sheet_screenshots::Schedule(*app, sheetShot);
    else if (!openMenuShot.empty())
      TakeOpenMenuScreenshot(*app, openMenuShot);
    else if (!cmd.m_strScreenshot.empty())
      TakeScreenshot(*app, cmd.m_strScreenshot);
    else if (playShots.Any())
      play_screenshots::Schedule(*app, playShots);
    else if (fullScreenShots.Any())
      full_screen_screenshots::Schedule(*app, fullScreenShots);
    else if (!panesShot.empty())
      panes_screenshot::Schedule(*app, panesShot);
    if (device_page_screenshots::Handles(dialogShot))
      device_page_screenshots::Schedule(*app, dialogShot, dialogShotFile);
    if (dvd_screenshot::Handles(dialogShot)) dvd_screenshot::Schedule(*app, dialogShot, dialogShotFile);
    // rc becomes the code passed to QCoreApplication::exit by whichever picture ran, or the normal
    // exit code of the loop.
    rc = QApplication::exec();
  }
  // ExitInstance also runs when InitInstance failed, in which case rc is still 1.
  const int exitRc = app->ExitInstance();
  app.reset();
  // A non-zero rc wins; otherwise exitRc is returned. For example, rc 0 with exitRc 5 gives 5,
  // while rc 1 gives 1 whatever ExitInstance returned.
  return rc != 0 ? rc : exitRc;
}
