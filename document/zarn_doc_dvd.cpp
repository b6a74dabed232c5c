// The media document's DVD volumes: opening a volume into a channel (File >
// Open > DVD, or an .ifo, .bup or .vob file), what the DVD control part
// (document/doc_dvd.h) reads of the document, and the document's DVD
// request entries, which that part carries out.

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/doc_open.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_engine.h"
#include "document/zarn_view.h"
#include "io/dshow/dvd/dvd_state.h"
#include "io/dshow/media_session.h"
#include "io/read_stream.h"
#include "media/source_kinds.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/command_ids.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

constexpr const char* kCannotOpenDvd = "Cannot open DVD media source";
constexpr const char* kStopBeforeOpeningDvd = "Stop currently played stream(s) before opening a new stream.";
// The start-playing switch of DVD volumes among the application's seven.
constexpr std::size_t kStartPlayingDvd = 6;
// The extension code Open DVD passes (it names a folder, not a file).
constexpr std::int32_t kOpenDvdCode = 1;

}  // namespace

void CZarnDoc::RegisterDvdCommands() {
  m_Commands.OnCommand(shell::ID_FILE_OPEN_DVD, [this] { OnFileOpenDvd(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_DVD, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterDvdControlCommands();
}

void CZarnDoc::OnFileOpenDvd() {
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpeningDvd);
    return;
  }
  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : nullptr;
  std::string folder;
  if (m_Dialogs.dvdFolder) {
    folder = m_Dialogs.dvdFolder(parent);
  } else {
    folder = QFileDialog::getExistingDirectory(parent, QObject::tr("Open DVD"), QString("/media"),
                                               QFileDialog::ShowDirsOnly)
                 .toStdString();
  }
  if (folder.empty()) return;
  // The DVD always goes to channel 0.
  if (!OpenDvdSource(folder, kOpenDvdCode, 0)) return;
  SetSourceDisplayName(m_Source[0].sPath, 0);
  m_Engine.m_Channel[0].nShownFrame.store(0);
  if (m_pControllerView) m_pControllerView->ForgetChannelPlace(0);
  if (m_pChildFrame)
    pq::SendAppMessage(m_pChildFrame.data(), pq::WM_APP_PANE_COMMAND, PANE_CMD_SHOW_CHANNEL, 0);
  if (m_pControllerView) pq::SendAppMessage(m_pControllerView.data(), pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN_DVD));
  // The menu's arrows and Enter go to the pane that shows the DVD from now
  // on, without a click into it first.
  for (int pane = 0; pane < kPaneCount; ++pane) {
    ZarnView::CZarnView* view = m_pPaneView[static_cast<std::size_t>(pane)].data();
    if (m_nPaneChannel[pane] == 0 && view && view->isVisible()) {
      view->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

bool CZarnDoc::OpenDvdSource(const std::string& path, std::int32_t extCode, int channel) {
  if (channel < 0 || channel >= kChannelCount) return false;
  // A file of the volume opens the folder it lies in; Open DVD names the
  // folder itself; no path is the drive.
  const TSourceKind* kind = SourceKindOfExtension(extCode);
  const bool fileCode = kind && kind->eOpen == SOURCE_OPEN_DVD;
  if (!path.empty() && !fileCode && extCode != kOpenDvdCode) return false;
  const std::string folder = DShowMgr::DvdVolumeFolder(path);
  // A channel that no pane shows gets no DVD graph.
  TDvdRequest window;
  window.nCommand = DVD_CMD_VIDEO_WINDOW;
  if (!m_pDvd->AnswerVideoWindow(channel, window)) {
    platform::ShowMessage(kCannotOpenDvd);
    return false;
  }

  char directory[4096] = {};
  TDvdDirectoryRecord record;
  record.pBuffer = directory;
  record.nBufferSize = static_cast<std::int32_t>(sizeof directory);
  TOpenSourceArgs args;
  args.path = folder;
  args.channel = channel;
  args.format = FF_SYSTEM_DEVICE;
  TDShowOpenOptions options;
  options.deviceCategory = 6;
  options.deviceKind = 6;
  options.extensionTag = MEDIA_REQ_DVD;
  options.extension = &record;
  bool opened = false;
  {
    TOpenWaitCursor wait;
    opened = LoadDShowSource(args, options);
  }
  if (!opened) {
    platform::ShowMessage(kCannotOpenDvd);
    return false;
  }
  TMediaSource& source = m_Source[channel];
  source.eSourceCategory = SOURCE_CAT_DEVICE;
  if (record.nLength > 0) source.sPath.assign(directory, static_cast<std::size_t>(record.nLength));
  ReadStream::CReadStream& reader = m_pEngineLink->Reader(channel);
  ReadStream::TReaderSource description = reader.Description();
  description.sPath = source.sPath;
  description.nDeviceCategory = 6;
  description.nDeviceKind = 6;
  reader.SetDescription(description);
  CountOpenChannels();
  shell::IApplication* app = shell::TheApplication();
  if (app && app->ShellState().startPlaying[kStartPlayingDvd] != 0) CDocOpen::PostStartPause();
  return true;
}

// ---------------------------------------------------------------------------
// What the DVD control part reads of the document

namespace {

class CDvdContext : public IDvdContext {
 public:
  explicit CDvdContext(CZarnDoc& doc) : m_Doc(doc) {}
  const TMediaSource& Source(int channel) const override { return m_Doc.m_Source[channel]; }
  bool EngineRunning() const override { return m_Doc.m_Engine.IsRunning(); }
  DShowMgr::IDvdControl* DvdSession(int channel) const override {
    return m_Doc.ChannelReader(channel).MediaSession().Dvd();
  }
  std::int32_t PaneChannel(int pane) const override { return m_Doc.m_nPaneChannel[pane]; }
  bool PaneClient(int pane, void** window, std::int32_t* width, std::int32_t* height) const override {
    ZarnView::CZarnView* view = m_Doc.PaneView(pane);
    if (!view) return false;
    const QSize client = view->ClientSize();
    *window = view;
    *width = client.width();
    *height = client.height();
    return true;
  }
  bool OnUiThread() const override { return QThread::currentThread() == m_Doc.thread(); }

 private:
  CZarnDoc& m_Doc;
};

}  // namespace

std::unique_ptr<CDocDvd> CZarnDoc::MakeDvd() {
  m_pDvdContext = std::make_unique<CDvdContext>(*this);
  return std::make_unique<CDocDvd>(*m_pDvdContext);
}

// ---------------------------------------------------------------------------
// Requests

void CZarnDoc::OnDvdRequest(int channel, TDvdRequest& request) { m_pDvd->OnDvdRequest(channel, request); }

bool CZarnDoc::SendDvdCommand(std::int32_t command) { return m_pDvd->SendDvdCommand(command); }

bool CZarnDocEngineLink::VideoWindowRequest(int channel, void* data) {
  if (data) m_pDocument->OnDvdRequest(channel, *static_cast<TDvdRequest*>(data));
  return false;
}

}  // namespace ZarnDoc
