#pragma once
// Pictures of full-screen mode, for checking it by eye:
//
//   tovrin --screenshot-full-screen <file>
//       opens four generated raw YUV clips into the first document, shows
//       all its panes, enters full screen with the floating "Full Screen"
//       bar and saves a PNG picture of the screen (window and bar);
//   tovrin --screenshot-full-screen-options <file>
//       saves a PNG picture of the "Full screen" dialog with "Automatic
//       full screen" on.
//
// Both quit when the picture is saved (exit code 0, or 1 when it could not
// be made). Run them without a display with QT_QPA_PLATFORM=offscreen.
// Only main.cpp includes this file.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "app/play_screenshots.h"
#include "app/screenshot_options.h"
#include "app/tovrin_app.h"
#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "platform/qt/app_messages.h"
#include "shell/main_frame.h"
#include "shell/opts_full_screen.h"

namespace full_screen_screenshots {

struct TRequest {
  std::string fullScreen;  // --screenshot-full-screen <file>
  std::string options;     // --screenshot-full-screen-options <file>
  bool Any() const { return !fullScreen.empty() || !options.empty(); }
};

inline const char* Usage() {
  return "  --screenshot-full-screen <file>\n"
         "                         show four generated clips full screen with the\n"
         "                         floating bar, save a PNG picture and quit\n"
         "  --screenshot-full-screen-options <file>\n"
         "                         save a PNG picture of the \"Full screen\" dialog\n"
         "                         with \"Automatic full screen\" on and quit\n";
}

// Takes the options and their file arguments out of the argument list.
inline TRequest TakeOptions(std::vector<std::string>& args) {
  TRequest request;
  screenshot_options::TakeFileOptions(args, {{"--screenshot-full-screen", &request.fullScreen},
                                             {"--screenshot-full-screen-options", &request.options}});
  return request;
}

namespace detail {

// Sets one switch of the frame through its exchange.
inline bool SetSwitch(MainFrame::CMainFrame& frame, int index, bool on) {
  OptsFullScreen::TFullScreenExchange block;
  block.op = platform::qt::APP_OP_READ;
  platform::qt::SendAppRecord(&frame, platform::qt::WM_APP_OPTS_FULLSCREEN, 0, block);
  block.switches[index] = on ? 1 : 0;
  block.op = platform::qt::APP_OP_WRITE;
  block.answered = 0;
  platform::qt::SendAppRecord(&frame, platform::qt::WM_APP_OPTS_FULLSCREEN, 0, block);
  return block.answered != 0;
}

inline void SaveFullScreen(CTovrinApp& app, const std::string& file) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  ZarnDoc::CZarnDoc* doc = play_screenshots::detail::FirstDocument(app);
  QTemporaryDir folder;
  if (!frame || !doc || !folder.isValid()) {
    QCoreApplication::exit(1);
    return;
  }
  doc->Settings().m_YuvOpen.nFormat = ZarnTypes::ComposeYuvFileFormat(
      ZarnTypes::YUV_STD_BT601, ZarnTypes::YUV_LAYOUT_420_CENTRED, ZarnTypes::YUV_RANGE_16_235_240);
  doc->Settings().m_YuvOpen.nWidth = play_screenshots::detail::kWidth;
  doc->Settings().m_YuvOpen.nHeight = play_screenshots::detail::kHeight;
  doc->Settings().m_YuvOpen.bSingleImage = false;
  for (int ch = 0; ch < 4; ++ch) {
    const std::string path = QDir(folder.path()).filePath(QString("channel%1.yuv").arg(ch + 1)).toStdString();
    if (!play_screenshots::detail::WriteClip(path, ch) || !doc->OpenSource(path, ch)) {
      std::fprintf(stderr, "Tovrin: could not open the generated clip %s\n", path.c_str());
      QCoreApplication::exit(1);
      return;
    }
  }
  if (ChildFrameSplitter::CChildFrameSplitter* child = doc->ChildFrame()) {
    ZarnTypes::TPaneLayoutState layout;
    layout.operation = ZarnTypes::PANE_LAYOUT_SET;
    layout.controllerShown = layout.bottomRowShown = layout.rightColumnShown = 1;
    platform::qt::SendAppRecord(child, platform::qt::WM_APP_PANE_LAYOUT, 0, layout);
  }
  SetSwitch(*frame, FullScreenIdle::SW_HIDE_BAR, false);
  frame->FullScreenCommand();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  QImage picture = frame->Snapshot();
  // The floating bar is a window of its own: drawn where it stands.
  if (QWidget* bar = frame->FullScreenBar(); bar && !picture.isNull()) {
    QPainter p(&picture);
    p.drawImage(bar->frameGeometry().topLeft() - frame->geometry().topLeft(), bar->grab().toImage());
  }
  const bool ok = frame->IsFullScreenMode() && play_screenshots::detail::Save(picture, file, "full screen");
  frame->FullScreenCommand();
  QCoreApplication::exit(ok ? 0 : 1);
}

inline void SaveOptions(CTovrinApp& app, const std::string& file) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  bool ok = false;
  if (frame && SetSwitch(*frame, FullScreenIdle::SW_AUTOMATIC, true)) {
    OptsFullScreen::COptsFullScreen dialog(frame);
    if (dialog.OnInitDialog()) {
      dialog.show();
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      ok = play_screenshots::detail::Save(dialog.grab().toImage(), file, "the \"Full screen\" dialog");
    }
  }
  QCoreApplication::exit(ok ? 0 : 1);
}

}  // namespace detail

// Runs the requested picture once the main window stands.
inline void Schedule(CTovrinApp& app, const TRequest& request) {
  QTimer::singleShot(0, [&app, request] {
    if (!request.fullScreen.empty())
      detail::SaveFullScreen(app, request.fullScreen);
    else
      detail::SaveOptions(app, request.options);
  });
}

}  // namespace full_screen_screenshots
