#pragma once
// A picture of a DVD menu in a pane, for documentation and visual checks:
//
//   TOVRIN_DVD_FOLDER=<disc folder> tovrin --screenshot-dialog dvd-menu <file>
//       opens the DVD folder (the drive /dev/dvd when the variable is not
//       set) into channel 1 of the first document, plays it until its menu
//       shows its highlighted button, saves a PNG picture of the main window
//       and quits (exit code 0, or 1 when it could not be made).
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
#include "document/zarn_doc.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

namespace dvd_screenshot {

inline constexpr const char* kName = "dvd-menu";

namespace detail {

inline bool SaveMenu(CTovrinApp& app, const std::string& file) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  auto* doc = frame ? dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument()) : nullptr;
  if (!doc) return false;
  const char* folder = std::getenv("TOVRIN_DVD_FOLDER");
  const std::string path = folder && *folder ? folder : "/dev/dvd";
  ZarnDoc::CZarnDoc::SetDvdFolderPrompt([path](QWidget*) { return path; });
  frame->resize(1280, 800);
  const bool opened = doc->OnCmdMsg(shell::ID_FILE_OPEN_DVD, platform::qt::TCmdCode::Command, nullptr) &&
                      doc->m_Source[0].bOpen;
  ZarnDoc::CZarnDoc::SetDvdFolderPrompt(nullptr);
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

}  // namespace detail

inline void Schedule(CTovrinApp& app, const std::string& file) {
  QTimer::singleShot(0, [&app, file] {
    const bool saved = detail::SaveMenu(app, file);
    if (!saved)
      std::fprintf(stderr, "Tovrin: could not save the picture of the DVD menu to %s\n", file.c_str());
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace dvd_screenshot
