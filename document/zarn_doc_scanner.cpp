// "From Scanner or Camera...": a page from a scanner into the primary or
// the assistant channel of the document. The acquisition runs behind the
// "Open Camera of Scanner" dialog; the opening part (document/doc_open.h)
// takes the page, and the channel changes only when its picture is in the
// port.

#include <QApplication>

#include <memory>
#include <vector>

#include "document/child_frame.h"
#include "document/doc_open.h"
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
  const bool shown = m_pOpen->OpenScannedPage(dialog.m_nChannel, image).Done();
  if (shown) NotifyOpenButton(shell::ID_FILE_OPEN_SCANNER);
}

}  // namespace ZarnDoc
