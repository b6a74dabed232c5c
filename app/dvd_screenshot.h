#pragma once
// A picture of a DVD menu in a pane, for documentation and visual checks:
//
//   TOVRIN_DVD_FOLDER=<disc folder> tovrin --screenshot-dialog dvd-menu <file>
//       opens the DVD folder (the drive /dev/dvd when the variable is not
//       set) into channel 1 of the first document, plays it until its menu
//       shows its highlighted button, saves a PNG picture of the main window
//       and quits (exit code 0, or 1 when it could not be made).
//
//   TOVRIN_DVD_FOLDER=<disc folder> tovrin --screenshot-dialog dvd-navigate <file>
//       plays the DVD in channels 1 and 3 and saves a picture of the
//       "Navigate DVD" sheet with the disc's menus, titles and chapters.
//   TOVRIN_DVD_FOLDER=<disc folder> tovrin --screenshot-dialog dvd-toolbar <file>
//       plays the DVD in channels 1 and 3 with DVD navigation enabled for
//       channel 3 only and saves a picture of the main window with the DVD
//       toolbar's "Enable DVD navigation" button (its badge names channel 3)
//       and its pop-up menu open.
//
// Run it without a display with QT_QPA_PLATFORM=offscreen. Only main.cpp
// includes this file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/tovrin_app.h"
#include "document/doc_dvd.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "options/zarn_options.h"
#include "shell/application.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace dvd_screenshot {

inline constexpr const char* kName = "dvd-menu";
inline constexpr const char* kNavigateName = "dvd-navigate";
inline constexpr const char* kToolbarName = "dvd-toolbar";

inline bool Handles(const std::string& name) {
  return name == kName || name == kNavigateName || name == kToolbarName;
}

namespace detail {

inline bool SaveMenu(CTovrinApp& app, const std::string& file) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  auto* doc = frame ? dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument()) : nullptr;
  if (!doc) return false;
  const char* folder = std::getenv("TOVRIN_DVD_FOLDER");
  const std::string path = folder && *folder ? folder : "/dev/dvd";
  doc->Dialogs().dvdFolder = [path](QWidget*) { return path; };
  frame->resize(1280, 800);
  const bool opened = doc->OnCmdMsg(shell::ID_FILE_OPEN_DVD, platform::qt::TCmdCode::Command, nullptr) &&
                      doc->m_Source[0].bOpen;
  doc->Dialogs().dvdFolder = nullptr;
  if (!opened) return false;
  std::uint64_t start = 0;
  doc->m_VideoPortHub.Port(0).FrontBitmap(start);
  // A DVD starts playing by itself when the start-playing option for DVDs
  // is on (the command is posted); otherwise it is started here.
  QCoreApplication::processEvents();
  if (!doc->m_Engine.IsRunning() &&
      !doc->OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr))
    return false;
  // The menu's first picture comes without its highlight; the highlighted
  // one follows it.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    std::uint64_t now = 0;
    doc->m_VideoPortHub.Port(0).FrontBitmap(now);
    if (now >= start + 2 || waited.elapsed() > 5000) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The highlight comes 170-250 ms after the first picture (longer on a
  // busy machine).
  waited.restart();
  while (waited.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  const QImage image = frame->Snapshot();
  doc->m_Engine.StopPlaying();
  if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) return false;
  std::fprintf(stdout, "Saved %dx%d picture of the DVD menu to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

// Plays the DVD in channels 1 and 3 until both sessions run.
inline ZarnDoc::CZarnDoc* PlayTwo(CTovrinApp& app) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  auto* doc = frame ? dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument()) : nullptr;
  if (!doc) return nullptr;
  const char* folder = std::getenv("TOVRIN_DVD_FOLDER");
  const std::string path = folder && *folder ? folder : "/dev/dvd";
  frame->resize(1280, 800);
  // All four panes: a DVD plays only in a channel a pane shows.
  frame->Router()->Execute(shell::ID_VIEW_PRIMARY_PANE);
  // Started here once both are open, not by each open.
  if (shell::IApplication* shellApp = shell::TheApplication()) shellApp->ShellState().startPlaying[6] = 0;
  if (!doc->OpenDvdSource(path, 1, 0) || !doc->OpenDvdSource(path, 1, 2)) return nullptr;
  for (int ch = 0; ch < ZarnTypes::kChannelCount; ++ch) {
    doc->EngineChannel(ch).bPlayEnable = ch == 0 || ch == 2;
    doc->m_bNavigate[ch] = ch == 0 || ch == 2;
  }
  QCoreApplication::processEvents();
  if (!doc->m_Engine.IsRunning() &&
      !doc->OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr))
    return nullptr;
  QElapsedTimer waited;
  waited.start();
  while (!(doc->Dvd().IsPlayingDvdChannel(0) && doc->Dvd().IsPlayingDvdChannel(2)) &&
         waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return doc->Dvd().IsPlayingDvdChannel(0) && doc->Dvd().IsPlayingDvdChannel(2) ? doc : nullptr;
}

inline bool SaveNavigate(CTovrinApp& app, const std::string& file) {
  ZarnDoc::CZarnDoc* doc = PlayTwo(app);
  if (!doc) return false;
  ZarnOptions::CZarnOptions sheet("Navigate DVD", doc->ControllerView(), ZarnTypes::OPTCAT_DVD_NAVIGATE,
                                  doc->ControllerView());
  sheet.OnInitDialog();
  sheet.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QImage image = sheet.grab().toImage();
  sheet.hide();
  doc->m_Engine.StopPlaying();
  if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) return false;
  std::fprintf(stdout, "Saved %dx%d picture of the Navigate DVD sheet to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

inline bool SaveToolbar(CTovrinApp& app, const std::string& file) {
  ZarnDoc::CZarnDoc* doc = PlayTwo(app);
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  if (!doc || !frame) return false;
  for (int ch = 0; ch < ZarnTypes::kChannelCount; ++ch) doc->Dvd().m_bDvdNavigate[ch] = ch == 2;
  // Until the menus show, the DVDs take no menu commands.
  QElapsedTimer waited;
  waited.start();
  while (!doc->Dvd().IsDvdCommandAllowed(38) && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (shell::CCustomToolBar* bar = frame->ToolBar(shell::ID_VIEW_TOOLBAR_DVD)) bar->show();
  // The toolbar's buttons as the idle update leaves them.
  frame->Router()->UpdateActions();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QImage image =
      frame->SnapshotWithDropDown(shell::ID_VIEW_TOOLBAR_DVD, shell::ID_DVD_ENABLE_NAVIGATION);
  doc->m_Engine.StopPlaying();
  if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) return false;
  std::fprintf(stdout, "Saved %dx%d picture of the DVD toolbar to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

}  // namespace detail

inline void Schedule(CTovrinApp& app, const std::string& name, const std::string& file) {
  QTimer::singleShot(0, [&app, name, file] {
    const bool saved = name == kNavigateName  ? detail::SaveNavigate(app, file)
                       : name == kToolbarName ? detail::SaveToolbar(app, file)
                                              : detail::SaveMenu(app, file);
    if (!saved)
      std::fprintf(stderr, "Tovrin: could not save the picture %s to %s\n", name.c_str(), file.c_str());
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace dvd_screenshot
