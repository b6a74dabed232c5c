#pragma once
// A picture of the explorer and properties panes, for documentation and
// visual checks:
//
//   tovrin --screenshot-panes <file>
//       opens two documents with generated stills (the second with two
//       channels), shows the "Tovrin Explorer" and "Properties" panes, shows
//       the second document's properties, saves a PNG picture of the main
//       window and quits (exit code 0, or 1 when it could not be made).
//
// Run it without a display with QT_QPA_PLATFORM=offscreen. Only main.cpp
// includes this file.

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "app/screenshot_options.h"
#include "app/tovrin_app.h"
#include "document/zarn_doc.h"
#include "platform/qt/property_grid.h"
#include "shell/explorer_pane.h"
#include "shell/main_frame.h"
#include "shell/properties_pane.h"

namespace panes_screenshot {

inline const char* Usage() {
  return "  --screenshot-panes <file>\n"
         "                         open two documents, show the explorer and\n"
         "                         properties panes, save a PNG picture and quit\n";
}

// Takes the option and its file out of the argument list; "" when absent.
inline std::string TakeOption(std::vector<std::string>& args) {
  std::string file;
  screenshot_options::TakeFileOptions(args, {{"--screenshot-panes", &file}});
  return file;
}

namespace detail {

inline std::string WriteStill(const QTemporaryDir& dir, const char* name, int width, int height, QColor a,
                              QColor b) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, ((x / 40 + y / 40) % 2 ? a : b).rgb());
  const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
  return image.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

inline bool SavePanes(CTovrinApp& app, const std::string& file) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  QTemporaryDir dir(QDir::tempPath() + "/tv-XXXXXX");
  if (!frame || !dir.isValid()) return false;
  const std::string first = WriteStill(dir, "a.png", 720, 576, QColor(40, 90, 160), QColor(220, 200, 120));
  const std::string second = WriteStill(dir, "b.png", 640, 480, QColor(160, 40, 60), QColor(230, 230, 230));
  const std::string third = WriteStill(dir, "c.png", 320, 240, QColor(30, 130, 60), QColor(250, 250, 250));
  if (first.empty() || second.empty() || third.empty()) return false;
  auto* one = dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument());
  if (!one || !one->OpenInChannel(first, 0)) return false;
  if (!app.OnFileNew()) return false;
  auto* two = dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument());
  if (!two || two == one || !two->OpenInChannel(second, 0) || !two->OpenInChannel(third, 2)) return false;
  frame->resize(1270, 790);
  frame->ExplorerPane()->show();
  frame->PropertiesPane()->show();
  frame->resizeDocks({frame->ExplorerPane(), frame->PropertiesPane()}, {250, 380}, Qt::Horizontal);
  QCoreApplication::processEvents();
  shell::CSolutionExplorer* explorer = frame->Explorer();
  QTreeWidgetItem* item = explorer ? explorer->DocumentItem(two->Number()) : nullptr;
  if (!item) return false;
  explorer->Tree()->setCurrentItem(item);
  explorer->RunExplorerAction(ZarnTypes::EXPLORER_ACT_PROPERTIES);
  // The path of the third channel selected, so that the description names it.
  if (shell::CPropertiesWnd* properties = frame->Properties())
    properties->Grid()->Select(shell::CPropertiesWnd::kChannelData[2][3]);
  const QImage image = frame->Snapshot();
  if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) return false;
  std::fprintf(stdout, "Saved %dx%d picture of the panes to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

}  // namespace detail

inline void Schedule(CTovrinApp& app, const std::string& file) {
  QTimer::singleShot(0, [&app, file] {
    const bool saved = detail::SavePanes(app, file);
    if (!saved) std::fprintf(stderr, "Tovrin: could not save the picture of the panes to %s\n", file.c_str());
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace panes_screenshot
