// Addresses as sources: the "URL Media Source..." command with its Open
// URL dialog, the wait on a server while the windows are served (the open
// of an address itself and the five last addresses are the opening part's,
// document/doc_open.h), and the drawing a paste takes from the clipboard.

#include "document/zarn_doc_url.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QSvgRenderer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_open.h"
#include "document/doc_settings.h"
#include "document/open_to_prompt.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "io/dialogs/open_url_dlg.h"
#include "io/url_address.h"
#include "media/address_text.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/doc_manager.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

constexpr const char* kStopBeforeOpening = "Stop currently played stream(s) before opening a new stream.";

// An open that takes longer than this shows its box (a quick one none).
constexpr int kOpenBoxDelayMs = 400;
// How often an open looks whether its document was asked to close.
constexpr int kCloseWatchMs = 50;

}  // namespace

std::unique_ptr<QProgressDialog> MakeUrlOpenBox(const std::string& url, QWidget* parent) {
  auto box = std::make_unique<QProgressDialog>(parent);
  box->setWindowTitle(QObject::tr("URL Media Source"));
  const QFontMetrics metrics(box->font());
  const QString shown = QString::fromStdString(AddressText::WithoutPassword(url));
  box->setLabelText(QObject::tr("Opening %1 ...").arg(metrics.elidedText(shown, Qt::ElideMiddle, 420)));
  box->setCancelButtonText(QObject::tr("Cancel"));
  box->setRange(0, 0);
  box->setMinimumDuration(0);
  box->setAutoClose(false);
  box->setAutoReset(false);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

bool CZarnDoc::RunUrlOpen(const std::string& url, std::atomic<bool>& stop, const std::function<bool()>& open,
                          const std::function<void()>& onCancel) {
  m_pOpen->SetAddressOpenEnded(false);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return open();

  QEventLoop loop;
  std::atomic<bool> done{false};
  bool result = false;
  // What the worker's readers say belongs to the open this thread runs.
  TOpenWorker worker([&] {
    result = open();
    done.store(true);
    // Only ever posted while the loop lives: it goes after the worker.
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  // A close of the document asked meanwhile waits for the open's end, and
  // ends the open.
  TModalScope modal(this);
  bool cancelled = false;
  const auto cancel = [&] {
    if (cancelled) return;
    cancelled = true;
    stop.store(true);
    if (onCancel) onCancel();
    loop.quit();  // waits on without the box
  };
  QTimer closeWatch;
  closeWatch.setInterval(kCloseWatchMs);
  QObject::connect(&closeWatch, &QTimer::timeout, [&] {
    if (m_bCloseAfterSheet) cancel();
  });
  closeWatch.start();

  // A while with the windows painting but no user input (a quick open shows
  // no box), then the box, modal: input goes to it alone.
  QTimer boxDelay;
  boxDelay.setSingleShot(true);
  QObject::connect(&boxDelay, &QTimer::timeout, &loop, &QEventLoop::quit);
  boxDelay.start(kOpenBoxDelayMs);
  if (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  boxDelay.stop();
  std::unique_ptr<QProgressDialog> box;
  if (!done.load() && !cancelled && qobject_cast<QApplication*>(app)) {
    QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
    box = MakeUrlOpenBox(url, parent);
    QObject::connect(box.get(), &QProgressDialog::canceled, [&] { cancel(); });
    QObject::connect(box.get(), &QDialog::rejected, [&] { cancel(); });
    box->show();
    if (!done.load() && !cancelled) loop.exec();
    box->hide();
  }
  // Cancelled: the open ends promptly; the windows paint until it has.
  while (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.Join();
  closeWatch.stop();
  box.reset();
  m_pOpen->SetAddressOpenEnded(cancelled);
  return result && !cancelled;
}

void CZarnDoc::OnFileOpenUrl() {
  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
  OpenURL::COpenURL dialog(parent);
  dialog.m_pHistory = &m_pOpen->UrlHistory();
  dialog.m_OpenToPrompt = DocManagerOpenToPrompt();
  dialog.m_nYuvFormat = Settings().m_YuvOpen.nFormat;
  dialog.m_bYuvFlag = Settings().m_YuvOpen.bSingleImage;
  dialog.m_nYuvWidth = Settings().m_YuvOpen.nWidth;
  dialog.m_nYuvHeight = Settings().m_YuvOpen.nHeight;
  dialog.m_nDocChoice = 1;
  dialog.m_bDocAvailable = {true, true};
  const bool more = m_Source[0].bOpen != FALSE_;
  dialog.m_bChannelAvailable = {true, more, more, more};
  int answer = 0;
  {
    TModalScope scope(this);
    answer = dialog.DoModal(m_Dialogs.openUrl);
  }
  if (answer != QDialog::Accepted) return;

  const std::string url = dialog.m_strAddress;
  const std::int32_t service = dialog.m_nServiceType;
  const bool network = service == UrlAddress::INET_SERVICE_FTP ||
                       service == UrlAddress::INET_SERVICE_GOPHER ||
                       service == UrlAddress::INET_SERVICE_HTTP || service == UrlAddress::INET_SERVICE_HTTPS;
  if (!network && service != UrlAddress::INET_SERVICE_FILE) return;
  // A FILE address opens as the path it names.
  const std::string path = network ? url : dialog.m_strObject;
  const int channel = std::clamp(dialog.m_nChannel, 0, kChannelCount - 1);

  if (dialog.m_nDocChoice == 0) {
    // A new document of the template opens the address into the channel;
    // it reports a failure itself and goes again with its window.
    DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager();
    if (!manager) return;
    ZarnTypes::TFileDialogSettings& s = manager->Settings();
    const ZarnTypes::TFileDialogSettings saved = s;
    s.extended = true;
    s.mode = ZarnTypes::FDM_OPEN_TO;
    s.destination = 0;
    s.channel = channel;
    const bool opened = manager->OpenDocumentFile(path);
    s = saved;
    s.extended = false;
    if (opened) m_pOpen->AddUrlToHistory(url);
    NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN_URL));
    return;
  }

  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }
  const TOpenResult result = network ? OpenUrl(url, channel) : m_pOpen->OpenSource(path, channel);
  if (result.Done() && !network) {
    NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
    CDocOpen::StartPlayingIfAsked(m_Source[channel], false);
  }
  if (result.Done()) {
    m_pOpen->AddUrlToHistory(url);
    NotifyTabGroups();
  } else {
    ShowOpenFailure(result, url);
  }
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN_URL));
}

bool CZarnDoc::OpenUrlSource(const std::string& url, int channel) { return OpenUrl(url, channel).Done(); }

TOpenResult CZarnDoc::OpenUrl(const std::string& url, int channel) {
  return m_pOpen->OpenAddress(url, channel);
}

bool CZarnDoc::UrlSourceSeeks(int channel) const {
  if (channel < 0 || channel >= kChannelCount) return false;
  switch (m_Source[channel].eSourceCategory) {
    case SOURCE_CAT_GOPHER: return false;
    case SOURCE_CAT_FTP:
    case SOURCE_CAT_HTTP: return m_pOpen->AddressSeeks(channel);
    default: return true;
  }
}

bool CZarnDoc::OpenUrlInNewDocument(const std::string& url, int channel) {
  if (const TOpenResult result = OpenUrl(url, std::clamp(channel, 0, kChannelCount - 1)); !result.Done()) {
    ShowOpenFailure(result, url);
    return false;
  }
  NotifyTabGroups();
  // The address would be the title: the composed one is shown instead.
  m_bTitlePending = true;
  SetTitle(ShortenUrlForDisplay(url));
  return true;
}

// ---------------------------------------------------------------------------
// Drawings from the clipboard

bool RenderClipboardDrawing(const QMimeData& data, QImage& picture) {
  const QString type = QStringLiteral("image/svg+xml");
  if (!data.hasFormat(type)) return false;
  QSvgRenderer renderer(data.data(type));
  if (!renderer.isValid()) return false;
  const QSize size = renderer.defaultSize();
  if (size.width() <= 0 || size.height() <= 0) return false;
  double width = size.width();
  double height = size.height();
  if (width > kMaxDrawingSide || height > kMaxDrawingSide) {
    const double scale = std::min(kMaxDrawingSide / width, kMaxDrawingSide / height);
    width = std::floor(width * scale + 0.5);
    height = std::floor(height * scale + 0.5);
  }
  QImage rendered(std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)),
                  QImage::Format_RGB32);
  if (rendered.isNull()) return false;
  rendered.fill(Qt::white);
  QPainter painter(&rendered);
  renderer.render(&painter);
  painter.end();
  picture = rendered;
  return true;
}

}  // namespace ZarnDoc
