// The media document's DVD volumes: opening a volume into a channel (File >
// Open > DVD, or an .ifo, .bup or .vob file), the requests of the DVD
// sessions and of the document's DVD commands, and the pane input that goes
// to the DVD on show.

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <string>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_engine.h"
#include "document/zarn_view.h"
#include "io/dshow/dvd/dvd_state.h"
#include "io/dshow/media_session.h"
#include "io/read_stream.h"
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
// Extension codes of the DVD files (.ifo, .bup, .vob) and of Open DVD.
constexpr std::int32_t kOpenDvdCode = 1;

// The wait cursor for the length of an open (only where there is a screen).
class TDvdWaitCursor {
 public:
  TDvdWaitCursor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      m_bSet = true;
    }
  }
  ~TDvdWaitCursor() {
    if (m_bSet) QApplication::restoreOverrideCursor();
  }
  TDvdWaitCursor(const TDvdWaitCursor&) = delete;
  TDvdWaitCursor& operator=(const TDvdWaitCursor&) = delete;

 private:
  bool m_bSet = false;
};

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
  const bool fileCode = extCode == FEXT_IFO || extCode == FEXT_BUP || extCode == FEXT_VOB;
  if (!path.empty() && !fileCode && extCode != kOpenDvdCode) return false;
  const std::string folder = DShowMgr::DvdVolumeFolder(path);
  // A channel that no pane shows gets no DVD graph.
  TDvdRequest window;
  window.nCommand = DVD_CMD_VIDEO_WINDOW;
  if (!AnswerVideoWindow(channel, window)) {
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
    TDvdWaitCursor wait;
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
  if (app && app->ShellState().startPlaying[kStartPlayingDvd] != 0) {
    // Start / Pause once the current command is done.
    if (QWidget* main = shell::MainWindow()) {
      QPointer<QWidget> target(main);
      QTimer::singleShot(0, main, [target] {
        if (!target) return;
        if (auto* router = target->findChild<pq::TCommandRouter*>())
          router->Execute(shell::ID_NAVIGATE_START_PAUSE);
      });
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Requests

bool CZarnDoc::IsPlayingDvdChannel(int channel) const {
  if (channel < 0 || channel >= kChannelCount) return false;
  const TMediaSource& source = m_Source[channel];
  if (!source.bOpen || source.nDeviceCategory != 6 || !m_Engine.IsRunning()) return false;
  return m_pEngineLink->Reader(channel).MediaSession().HasDvdGraph();
}

void CZarnDoc::OnDvdRequest(int channel, TDvdRequest& request) {
  if (channel < 0 || channel >= kChannelCount) return;
  if (request.nCommand == DVD_CMD_VIDEO_WINDOW) {
    // The pane that shows the channel, and its client rectangle.
    AnswerVideoWindow(channel, request);
    return;
  }
  if (request.nCommand < DVD_CMD_VIDEO_RECT || request.nCommand > DVD_CMD_ALL_TEXTS) return;
  if (!IsPlayingDvdChannel(channel)) return;
  m_pEngineLink->Reader(channel).MediaSession().DvdRequest(request);
}

bool CZarnDoc::SendDvdCommand(std::int32_t command) {
  int channel = 0;
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (m_bDvdNavigate[ch]) {
      channel = ch;
      break;
    }
  if (!IsPlayingDvdChannel(channel)) return false;
  TDvdRequest request;
  request.nCommand = command;
  OnDvdRequest(channel, request);
  return request.bOk;
}

bool CZarnDoc::IsDvdCommandAllowed(std::int32_t code) const {
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (IsPlayingDvdChannel(ch) && m_pEngineLink->Reader(ch).MediaSession().IsDvdCommandAllowed(code))
      return true;
  return false;
}

bool CZarnDoc::DvdPaneKey(int channel, std::int32_t key) {
  if (!IsPlayingDvdChannel(channel)) return false;
  return m_pEngineLink->Reader(channel).MediaSession().DvdKey(key);
}

bool CZarnDoc::DvdPaneMouse(int channel, bool activate, double x, double y) {
  if (!IsPlayingDvdChannel(channel)) return false;
  return m_pEngineLink->Reader(channel).MediaSession().DvdMouse(activate, x, y);
}

bool CZarnDocEngineLink::VideoWindowRequest(int channel, void* data) {
  if (data) m_pDocument->OnDvdRequest(channel, *static_cast<TDvdRequest*>(data));
  return false;
}

}  // namespace ZarnDoc
