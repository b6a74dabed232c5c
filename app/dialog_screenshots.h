#pragma once
// Pictures of the about box, of the console window and of the scanner's
// windows, for checking their layout by eye (tovrin --screenshot-dialog
// about|console|scanner|scanner-devices|scanner-settings|scanner-progress
// <file>; the scanner's device list and settings show SANE's test backend,
// the settings of test:0 with its test options on).

#include <functional>
#include <iosfwd>
#include <string>

#include <QRect>
#include <QSize>

class QWidget;
namespace MainFrame {
class CMainFrame;
}

namespace dialog_screenshots {

// Keeps a window that is about to be pictured inside the available area of
// its screen; false, with the window's and the area's geometry on standard
// error, when it does not fit even so (its minimum size is larger): no
// picture is taken of it. `what` names the window in the message.
bool FitForPicture(QWidget& window, const char* what);

// Where the last window FitForPicture laid out ended: its frame, its
// minimum size with the frame, and the area of its screen.
struct TPictureFit {
  bool fits = false;
  QRect frame;
  QSize minimumFrame;
  QRect area;
};
const TPictureFit& LastPictureFit();

// The main window's picture (tovrin --screenshot <file>): laid out at
// 1280 x 800, or as much of that as the screen's available area holds.
// False, with the reason on standard error, when no picture was saved.
bool SaveMainWindow(MainFrame::CMainFrame& frame, const std::string& file);

// Whether `name` is one of the pictures taken here ("about", "console",
// "scanner", "scanner-devices", "scanner-settings", "scanner-progress").
bool Handles(const std::string& name);

// Saves the picture as PNG; false when it could not be saved. `writeXml`
// writes what "Save Project..." writes (the console shows it).
bool Save(const std::string& name, const std::string& file,
          const std::function<void(std::ostream&)>& writeXml);

}  // namespace dialog_screenshots
