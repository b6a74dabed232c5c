#include "app/dialog_screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <cstdio>
#include <iostream>

#include "app/about_dlg.h"
#include "app/console_window.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "options/opts_general.h"
#include "platform/qt/window_fit.h"
#include "shell/command_ids.h"
#include "shell/icons.h"
#include "shell/main_frame.h"

namespace dialog_screenshots {

namespace {

bool SaveWidget(QWidget& w, const std::string& file) {
  w.show();
  QApplication::processEvents();
  const QImage image = w.grab().toImage();
  return !image.isNull() && image.save(QString::fromStdString(file), "PNG");
}

bool SaveAbout(const std::string& file) {
  // The program's icon, as the main window shows it.
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(shell::CommandIcon(shell::ID_FILE_OPEN_DVD, 32));
  CAboutDlg dlg(nullptr, OptsGeneral::GeneralText(), QUrl::fromLocalFile("/tmp/tovrin-help.html").toString(),
                [](const QUrl&) { return false; });
  return SaveWidget(dlg, file);
}

bool SaveConsole(const std::string& file, const std::function<void(std::ostream&)>& writeXml) {
  ConsoleWindow::CConsoleWindow console;
  std::string why;
  if (!console.Open(why)) {
    std::fprintf(stderr, "Tovrin: the console could not be opened: %s\n", why.c_str());
    return false;
  }
  console.WriteDirect(QString::fromUtf8(ConsoleWindow::kStartLines));
  std::fputs(ConsoleWindow::kStdoutStartLine, stdout);
  std::fputs("iiii|iiii| columns line up\nWWWW|WWWW| columns line up\n", stdout);
  std::fputs("    four leading blanks kept; a line ended by CR LF next\r\n", stdout);
  std::string longLine = "a long line scrolls sideways:";
  while (longLine.size() < 200) longLine += " and on";
  std::fputs((longLine + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::fputs("standard error: a warning a library printed\n", stderr);
  if (writeXml) writeXml(std::cout);
  std::cout << std::endl;
  std::fputs("the newest line\n", stdout);
  std::fflush(stdout);
  // Everything written is in the window once the newest line is.
  QElapsedTimer t;
  t.start();
  console.show();
  while (!console.TextEdit()->toPlainText().contains("the newest line") && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const bool saved = SaveWidget(console, file);
  console.Close();
  return saved;
}

// The Open Media Device dialog with a webcam selected and a microphone
// attached for channel 2.
bool SaveMediaDevice(const std::string& file) {
  class CShownDevices final : public OpenDevice::IDeviceSource {
   public:
    bool Enumerate(bool bVideo, bool bAudio, std::vector<OpenDevice::TDeviceEntry>* pDevices) override {
      pDevices->clear();
      if (bVideo) {
        pDevices->push_back({"USB Video Camera", "UVC camera (046d:0825)", "/dev/video0", -1, 2});
        pDevices->push_back({"DV Camcorder", "IEEE 1394 camcorder", "/dev/video2", -1, 2});
      }
      if (bAudio) {
        pDevices->push_back({"USB Camera Microphone", "Mono input of the camera", "", 0, 1});
        pDevices->push_back({"Built-in Audio Analog Stereo", "Line input", "", 1, 1});
      }
      return true;
    }
    bool Detect(const std::string& path, std::int32_t* pKind) override {
      *pKind = path == "/dev/video0" ? 4 : 3;
      return true;
    }
  } devices;
  OpenDevice::COpenDevice dialog(devices);
  dialog.SetDocumentChoice(1);
  dialog.Initialise();
  dialog.SetPickerRunner([](OpenDevice::COpenDevice& picker) {
    picker.Initialise();
    picker.ChannelList()->setCurrentIndex(0);  // "Media Channel 2, Assistant"
    picker.accept();
    return true;
  });
  dialog.BrowseButton()->click();
  dialog.AttachBox()->click();
  return SaveWidget(dialog, file);
}

}  // namespace

namespace {

TPictureFit& LastFit() {
  static TPictureFit fit;
  return fit;
}

}  // namespace

const TPictureFit& LastPictureFit() { return LastFit(); }

bool FitForPicture(QWidget& window, const char* what) {
  platform::qt::FitToScreen(&window);
  QApplication::processEvents();
  TPictureFit& fit = LastFit();
  fit.frame = window.frameGeometry();
  fit.minimumFrame = window.minimumSize() + (window.frameGeometry().size() - window.geometry().size());
  fit.area = platform::qt::AvailableArea(&window);
  fit.fits = platform::qt::FitsScreen(&window);
  if (fit.fits) return true;
  const QRect& w = fit.frame;
  const QRect& a = fit.area;
  std::fprintf(stderr,
               "Tovrin: %s does not fit the screen: %d x %d at (%d, %d), the screen's work area %d x %d at "
               "(%d, %d)\n",
               what, w.width(), w.height(), w.x(), w.y(), a.width(), a.height(), a.x(), a.y());
  return false;
}

bool SaveMainWindow(MainFrame::CMainFrame& frame, const std::string& file) {
  frame.resize(1280, 800);
  if (!FitForPicture(frame, "the main window")) return false;
  const QImage image = frame.Snapshot();
  if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr, "Tovrin: could not save the picture to %s\n", file.c_str());
    return false;
  }
  std::fprintf(stdout, "Saved %dx%d picture of the main window to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

bool Handles(const std::string& name) {
  return name == "about" || name == "console" || name == "media-device";
}

bool Save(const std::string& name, const std::string& file,
          const std::function<void(std::ostream&)>& writeXml) {
  if (name == "about") return SaveAbout(file);
  if (name == "console") return SaveConsole(file, writeXml);
  if (name == "media-device") return SaveMediaDevice(file);
  return false;
}

}  // namespace dialog_screenshots
