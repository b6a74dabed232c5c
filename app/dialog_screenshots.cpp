/*
 * Renders the program's dialogs and windows to PNG files for checking by eye. Save dispatches each
 * picture name to its own helper, which builds the dialog with fixed sample data, shows it and
 * grabs it. FitForPicture fits a window to its screen's available area before the grab and records
 * the outcome in one process-wide record that LastPictureFit exposes. The scanner pictures run a
 * real acquisition against SANE's test backend, through a UI subclass that grabs the wanted window
 * and then cancels.
 */
#include "app/dialog_screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/about_dlg.h"
#include "app/console_window.h"
#include "document/zarn_doc_url.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "io/dialogs/open_url_dlg.h"
#include "io/dialogs/scanner_dialogs.h"
#include "io/scanner_acquirer.h"
#include "options/opts_general.h"
#include "platform/qt/window_fit.h"
#include "shell/command_ids.h"
#include "shell/icons.h"
#include "shell/main_frame.h"

namespace dialog_screenshots {

namespace {

// Showing the widget and running pending events once lets it be laid out and painted before the
// grab. The function fails when the grab is empty or the PNG write fails.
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
  // The console captures what is written to the standard streams after Open succeeds. The sample
  // lines check column alignment, leading blanks, a CR LF ending, an overlong line and a
  // standard-error line.
  console.WriteDirect(QString::fromUtf8(ConsoleWindow::kStartLines));
  std::fputs(ConsoleWindow::kStdoutStartLine, stdout);
  std::fputs("iiii|iiii| columns line up\nWWWW|WWWW| columns line up\n", stdout);
  std::fputs("    four leading blanks kept; a line ended by CR LF next\r\n", stdout);
  std::string longLine = "a long line scrolls sideways:";
  while (longLine.size() < 200) longLine += " and on";
  std::fputs((longLine + "\n").c_str(), stdout);
  // Standard output is flushed before the standard-error line so that the two streams reach the
  // console in the order they were written.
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
  // Polls for the last sample line, processing events for up to 20 ms each round, for at most 5 s.
  // On timeout it pictures whatever has arrived so far.
  while (!console.TextEdit()->toPlainText().contains("the newest line") && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const bool saved = SaveWidget(console, file);
  // The console is closed only after the grab, so the captured text is still shown when the
  // picture is taken.
  console.Close();
  return saved;
}

// The scanner's windows show SANE's test backend (test:0 and test:1): a
// configuration of its own in a temporary folder, so that the pictures do
// not depend on the scanners of the machine.
bool UseTestScanners() {
  // The folder is made once per process, and a later call returns true at once. The process id in
  // its name keeps two runs apart.
  static std::filesystem::path folder;
  if (!folder.empty()) return true;
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(ec) /
      ("tovrin-scanner-shots-" + std::to_string(QApplication::applicationPid()));
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy_file("/etc/sane.d/test.conf", dir / "test.conf",
                             std::filesystem::copy_options::overwrite_existing, ec);
  // A missing test configuration stops here, before SANE's environment is changed.
  if (ec) {
    std::fprintf(stderr, "Tovrin: SANE's test backend is not installed (/etc/sane.d/test.conf)\n");
    return false;
  }
  // A dll.conf naming only test keeps SANE from loading any other backend.
  std::ofstream(dir / "dll.conf") << "test\n";
  ::setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
  folder = dir;
  return true;
}

// Fitting runs first, so a window that does not fit the screen is never grabbed.
bool SaveFitted(QWidget& w, const std::string& file, const char* what) {
  return FitForPicture(w, what) && SaveWidget(w, file);
}

// Goes through an acquisition as far as the window to picture, takes it and
// cancels.
class CScannerShotUi : public ScannerDialogs::CScannerUiQt {
 public:
  CScannerShotUi(std::string which, std::string file) : m_which(std::move(which)), m_file(std::move(file)) {}
  // Refresh runs only after the device search is done, so the list shows the test devices. For
  // scanner-devices the list is grabbed and false ends the acquisition; for the other names test:0
  // is chosen so the acquisition goes on.
  bool ChooseDevice(Scanner::CWiaAcquirer& acquirer, std::string& device) override {
    ScannerDialogs::CScannerDeviceDlg dialog(acquirer);
    acquirer.StartDeviceSearch();
    WaitUntil([&] { return acquirer.DeviceSearchDone(); });
    dialog.Refresh();
    if (m_which == "scanner-devices") {
      saved = SaveFitted(dialog, m_file, "the scanner list");
      return false;
    }
    device = "test:0";
    return true;
  }
  // Test options are on only while the settings dialog is built and grabbed. Returning false then
  // cancels the acquisition before any scan.
  bool EditSettings(Scanner::CWiaAcquirer& acquirer) override {
    acquirer.SetOptionByName("enable-test-options", "yes");
    ScannerDialogs::CScannerSettingsDlg dialog(acquirer, "test:0");
    saved = SaveFitted(dialog, m_file, "the scanner settings");
    acquirer.SetOptionByName("enable-test-options", "no");
    return false;
  }
  // SaveScanner reads this after the acquisition returns. It stays false when neither override
  // grabbed a picture.
  bool saved = false;

 private:
  std::string m_which;
  std::string m_file;
};

bool SaveScanner(const std::string& name, const std::string& file) {
  // The names scanner and scanner-progress need no SANE device and return before the test backend
  // is set up.
  if (name == "scanner") {
    OpenDeviceWia::COpenDeviceWia dialog;
    dialog.m_nChannel = 1;
    dialog.OnInitDialog();
    return SaveFitted(dialog, file, "Open Camera of Scanner");
  }
  if (name == "scanner-progress") {
    ProgressDlgWia::CProgressDlg dialog;
    dialog.SetProgress({Scanner::PROGRESS_READING, 42});
    return SaveFitted(dialog, file, "the scanner's progress window");
  }
  if (!UseTestScanners()) return false;
  Scanner::CWiaAcquirer acquirer;
  CScannerShotUi ui(name, file);
  Scanner::TScanPicture picture;
  Scanner::TWiaBlock block;
  block.ePurpose = ZarnTypes::SRC_ACQUIRE;
  block.pImage = &picture;
  ZarnTypes::TMediaRequest request;
  request.eTag = ZarnTypes::MEDIA_REQ_WIA;
  request.pParams = &block;
  // The acquisition drives the overrides of ui, and ui.saved carries the result back out.
  acquirer.AcquireFromWiaDevice(request, ui);
  return ui.saved;
}

bool SaveOpenUrl(const std::string& file) {
  // With a history of five addresses, into the active document (its four
  // channels offered), the newest address in the box.
  std::array<std::string, 5> history{"http://media.example.com/clips/harbour-at-dawn.mp4",
                                     "ftp://user@ftp.example.org:2121/pub/video/test-card.avi",
                                     "https://video.example.net/lectures/week-3/colour-spaces.mov?session=42",
                                     "gopher://gopher.example.org/9/archive/interview.mpg",
                                     "file:///home/me/Videos/holiday.avi"};
  OpenURL::COpenURL dlg;
  dlg.m_pHistory = &history;
  dlg.m_bDocAvailable = {true, true};
  dlg.m_nDocChoice = 1;
  dlg.m_bChannelAvailable = {true, true, true, true};
  dlg.OnInitDialog();
  if (!FitForPicture(dlg, "the Open URL dialog")) return false;
  return SaveWidget(dlg, file);
}

// The box of an open that waits on a server.
bool SaveUrlOpening(const std::string& file) {
  const auto box = ZarnDoc::MakeUrlOpenBox("ftp://ftp.example.org:2121/pub/video/test-card.avi", nullptr);
  return SaveWidget(*box, file);
}

// The Open Media Device dialog with a webcam selected and a microphone
// attached for channel 2.
bool SaveMediaDevice(const std::string& file) {
  // Answers the dialog's device queries from a fixed list of two video and two audio devices, so
  // the picture does not depend on the machine's hardware.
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
  // The runner handles the channel picker that Browse opens: it selects the first entry and
  // accepts it, so the click returns without waiting for a user.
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

// A function-local static: one record for the process, overwritten by each FitForPicture call.
TPictureFit& LastFit() {
  static TPictureFit fit;
  return fit;
}

}  // namespace

const TPictureFit& LastPictureFit() { return LastFit(); }

bool FitForPicture(QWidget& window, const char* what) {
  platform::qt::FitToScreen(&window);
  // Pending events run after FitToScreen so that the frame geometry read below reflects the new
  // layout.
  QApplication::processEvents();
  TPictureFit& fit = LastFit();
  fit.frame = window.frameGeometry();
  // The minimum size plus the frame's border. For example, a 400 x 300 minimum in a frame 10 wider
  // and 30 taller than the client area gives 410 x 330.
  fit.minimumFrame = window.minimumSize() + (window.frameGeometry().size() - window.geometry().size());
  fit.area = platform::qt::AvailableArea(&window);
  fit.fits = platform::qt::FitsScreen(&window);
  // The record is filled even when the window does not fit, so callers can read why no picture was
  // taken.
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
  // The confirmation goes to standard output and every failure to standard error.
  std::fprintf(stdout, "Saved %dx%d picture of the main window to %s\n", image.width(), image.height(),
               file.c_str());
  return true;
}

// Lists the names Save dispatches; a name Save does not recognise makes it return false.
bool Handles(const std::string& name) {
  return name == "about" || name == "console" || name == "open-url" || name == "url-opening" ||
         name == "media-device" || name == "scanner" || name == "scanner-devices" ||
         name == "scanner-settings" || name == "scanner-progress";
}

bool Save(const std::string& name, const std::string& file,
          const std::function<void(std::ostream&)>& writeXml) {
  if (name == "about") return SaveAbout(file);
  if (name == "console") return SaveConsole(file, writeXml);
  // Every name that begins with "scanner" goes to SaveScanner. Any of those other than scanner and
  // scanner-progress runs an acquisition; for example, scanner-settings reaches EditSettings.
  if (name.rfind("scanner", 0) == 0) return SaveScanner(name, file);
  if (name == "open-url") return SaveOpenUrl(file);
  if (name == "url-opening") return SaveUrlOpening(file);
  if (name == "media-device") return SaveMediaDevice(file);
  // An unknown name saves nothing.
  return false;
}

}  // namespace dialog_screenshots
