// The media document's DVD volumes: File > Open > DVD (its folder prompt;
// the opening part opens the volume, document/doc_open.h, as it does for an
// .ifo, .bup or .vob file), what the DVD control part (document/doc_dvd.h)
// reads of the document, and the document's DVD request entries, which that
// part carries out.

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

constexpr const char* kStopBeforeOpeningDvd = "Stop currently played stream(s) before opening a new stream.";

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
  if (!m_pOpen->OpenDvdFolder(folder).Done()) return;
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
  return m_pOpen->OpenDvd(path, extCode, channel).Done();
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

bool CZarnDocEngineLink::VideoWindowRequest(int channel, TDvdRequest& request) {
  m_pDocument->OnDvdRequest(channel, request);
  return false;
}

}  // namespace ZarnDoc
