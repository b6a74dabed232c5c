// "From Scanner or Camera...": a page from a scanner into the primary or
// the assistant channel of the document. The acquisition runs behind the
// "Open Camera of Scanner" dialog; the channel changes only when a page came
// and its picture is in the port.

#include <QApplication>

#include <cstdio>
#include <memory>
#include <vector>

#include "document/child_frame.h"
#include "document/zarn_doc.h"
#include "io/dialogs/scanner_dialogs.h"
#include "io/scanner_acquirer.h"
#include "platform/message_sink.h"
#include "shell/application.h"
#include "shell/command_ids.h"
#include "shell/document_template.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

constexpr const char* kStopBeforeScanning = "Stop currently played stream(s) before opening a new stream.";

// Scans made while no application object is installed.
std::int32_t g_localScanNumber = 0;

}  // namespace

Scanner::CWiaAcquirer& CZarnDoc::ScannerAcquirer() {
  static Scanner::CWiaAcquirer acquirer;
  return acquirer;
}

void CZarnDoc::RegisterScannerCommands() {
  m_Commands.OnCommand(shell::ID_FILE_OPEN_SCANNER, [this] { AcquireFromScanner(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_SCANNER, [](pq::TCmdUI& ui) { ui.Enable(true); });
}

void CZarnDoc::AcquireFromScanner() {
  // A document that plays keeps its sources: refused before any dialog.
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeScanning);
    return;
  }
  Scanner::TScanPicture image;
  Scanner::TWiaBlock block;
  block.ePurpose = SRC_ACQUIRE;
  block.pContext = this;
  block.pImage = &image;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_ACQUIRE;
  request.ePixelFormat = PF_RGB32;
  request.eTag = MEDIA_REQ_WIA;
  request.pParams = &block;

  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
  std::unique_ptr<Scanner::IScannerUi> ui;
  if (m_Dialogs.scannerUi) ui = m_Dialogs.scannerUi(parent);
  if (!ui) ui = std::make_unique<ScannerDialogs::CScannerUiQt>(parent);
  OpenDeviceWia::COpenDeviceWia dialog(parent);
  dialog.m_nChannel = m_Source[0].bOpen ? 1 : 0;
  dialog.m_pRequest = &request;
  dialog.m_pAcquirer = &ScannerAcquirer();
  dialog.m_pUi = ui.get();
  const int answer = m_Dialogs.scannerDialog ? m_Dialogs.scannerDialog(dialog) : dialog.exec();
  if (answer != QDialog::Accepted || !request.bSuccess) return;
  // The engine may have been started while the dialogs showed.
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeScanning);
    return;
  }
  const int channel = dialog.m_nChannel;
  if (channel < 0 || channel >= kChannelCount || image.nWidth <= 0 || image.nHeight <= 0) return;
  std::vector<std::uint8_t> bytes;
  TFrameBuffer frame;
  if (!Scanner::ScanPictureToFrame(image, bytes, frame)) {
    platform::ShowMessage(Scanner::kAcquireFailedText);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TNewPicture picture;
  picture.eType = ST_WIA_DEVICE;
  picture.eCategory = SOURCE_CAT_ACQUIRE;
  picture.eFormat = FF_WIA_DEVICE;
  picture.eFramePixelFormat = image.PixelFormat();
  picture.name = [] {
    std::int32_t number = 0;
    if (shell::IApplication* app = shell::TheApplication())
      number = app->NextScanNumber();
    else
      number = ++g_localScanNumber;
    char name[32];
    std::snprintf(name, sizeof name, "ScanImage%d", number);
    return std::string(name);
  };
  const bool shown = ShowNewPicture(channel, frame, picture);
  QApplication::restoreOverrideCursor();
  if (shown) NotifyOpenButton(shell::ID_FILE_OPEN_SCANNER);
}

}  // namespace ZarnDoc
