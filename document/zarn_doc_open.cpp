// Opening files into a media document's channels: the "Open File To"
// command, the document's open entry points and loaders, which forward to
// the opening part (document/doc_open.h), and what that part reads of the
// document (its contexts).

#include <QApplication>
#include <QFileDialog>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/doc_open.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "io/url_address.h"
#include "media/color_conversion.h"
#include "media/device_kinds.h"
#include "media/source_kinds.h"
#include "media/yuv_frame.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/doc_manager.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

constexpr const char* kStopBeforeOpening = "Stop currently played stream(s) before opening a new stream.";

// The prompt's filter: every file the document opens, or any file.
QString OpenFilter() {
  return QString::fromStdString("Media files (" + OpenedFilePatterns() + ");;All files (*)");
}

}  // namespace

void CZarnDoc::ShowOpenFailure(const std::string& path, const std::string& url) {
  ShowOpenFailure(TOpenResult::Failed(path, {}), url);
}

void CZarnDoc::ShowOpenFailure(const TOpenResult& result, const std::string& url) {
  CDocOpen::ShowFailure(result, url);
}

int CZarnDoc::CountOpenChannels() {
  int count = 0;
  for (const TMediaSource& source : m_Source)
    if (source.bOpen) ++count;
  m_nOpenCount = count;
  return count;
}

void CZarnDoc::RegisterOpenCommands() {
  m_Commands.OnCommand(shell::ID_FILE_OPEN_TO, [this] { OnFileOpenTo(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_TO, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterScannerCommands();
  m_Commands.OnCommand(shell::ID_FILE_OPEN_URL, [this] { OnFileOpenUrl(); });
  m_Commands.OnUpdate(shell::ID_FILE_OPEN_URL, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterDeviceCommands();
}

// ---------------------------------------------------------------------------
// Commands and entry points

void CZarnDoc::OnFileOpenTo() {
  // The program's prompt: destination document, channel, format and the
  // raw-YUV layout are the user's choice.
  if (DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager(); manager && !m_Dialogs.openFile) {
    OpenFileToThroughManager(*manager);
    return;
  }
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }
  int channel = 0;
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (!m_Source[ch].bOpen) {
      channel = ch;
      break;
    }
  QWidget* parent = m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow();
  std::string path;
  if (m_Dialogs.openFile) {
    path = m_Dialogs.openFile(parent);
  } else {
    path = QFileDialog::getOpenFileName(parent, QObject::tr("Open File To"), QString(), OpenFilter())
               .toStdString();
  }
  if (path.empty()) return;
  if (const TOpenResult result = m_pOpen->OpenSource(path, channel); !result.Done()) {
    ShowOpenFailure(result);
    return;
  }
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  if (shell::IApplication* app = shell::TheApplication()) app->AddToRecentFileList(path);
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
  CDocOpen::StartPlayingIfAsked(m_Source[channel], false);
}

void CZarnDoc::OpenFileToThroughManager(DocManagerEx::CDocManagerEx& manager) {
  const bool playing = m_Engine.IsRunning();
  ZarnTypes::TFileDialogSettings& s = manager.Settings();
  s.extended = true;
  s.mode = ZarnTypes::FDM_OPEN_TO;
  s.filterCode = Settings().m_YuvOpen.nMode;
  s.yuvFormat = Settings().m_YuvOpen.nFormat;
  s.yuvSingleImage = Settings().m_YuvOpen.bSingleImage ? 1 : 0;
  s.yuvWidth = Settings().m_YuvOpen.nWidth;
  s.yuvHeight = Settings().m_YuvOpen.nHeight;
  s.newDocAllowed = true;
  s.activeDocAllowed = !playing;
  s.destination = playing ? 0 : 1;
  s.channelAllowed = {true, m_Source[0].bOpen != 0, m_Source[0].bOpen != 0, m_Source[0].bOpen != 0};
  s.channel = 0;
  manager.SetParentWidget(m_pChildFrame ? static_cast<QWidget*>(m_pChildFrame.data()) : shell::MainWindow());
  std::string path;
  const bool ok = manager.DoPromptFileName(path, DocManagerEx::AFX_IDS_OPENFILE,
                                           DocManagerEx::OFN_HIDEREADONLY | DocManagerEx::OFN_FILEMUSTEXIST,
                                           true, nullptr);
  if (ok && s.destination == 0) {
    // The new document reads the channel and the format answers from the
    // record; this document's settings stay as they were. Its own open
    // updates its explorer entry and the tab groups; the toolbar's Open
    // button shows the command as after an open into this document. A new
    // document whose file cannot be opened is reported by its open and goes
    // again with its window: no empty window is left that nobody asked for.
    if (manager.OpenDocumentFile(path)) {
      NotifyTabGroups();
      NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
    }
  }
  s.extended = false;
  if (!ok || s.destination == 0) return;
  if (m_Engine.IsRunning()) {
    platform::ShowMessage(kStopBeforeOpening);
    return;
  }
  const int channel = std::clamp(s.channel, 0, kChannelCount - 1);
  const ZarnTypes::TYuvOpenSettings previous = Settings().m_YuvOpen;
  Settings().m_YuvOpen = {s.filterCode, s.yuvFormat, s.yuvSingleImage != 0, s.yuvWidth, s.yuvHeight};
  if (const TOpenResult result = m_pOpen->OpenSource(path, channel); !result.Done()) {
    Settings().m_YuvOpen = previous;
    ShowOpenFailure(result);
    return;
  }
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  if (shell::IApplication* app = shell::TheApplication()) app->AddToRecentFileList(path);
  NotifyOpenButton(static_cast<std::int32_t>(shell::ID_FILE_OPEN));
  CDocOpen::StartPlayingIfAsked(m_Source[channel], false);
}

bool CZarnDoc::OnOpenDocument(const std::string& path) {
  // Opened from a prompt of the document manager: its channel and raw-YUV answers.
  int channel = 0;
  if (const DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager();
      manager && manager->Settings().extended) {
    const ZarnTypes::TFileDialogSettings& s = manager->Settings();
    channel = std::clamp(s.channel, 0, kChannelCount - 1);
    if (s.mode == ZarnTypes::FDM_OPEN_TO) {
      // "Open File To" into a new document: the layout edited in the prompt
      // is this document's from now on.
      if (IsYuvFileFormat(s.yuvFormat) && s.yuvWidth > 0 && s.yuvHeight > 0)
        Settings().m_YuvOpen = {s.filterCode, s.yuvFormat, s.yuvSingleImage != 0, s.yuvWidth, s.yuvHeight};
    } else if (ZarnTypes::IsYuvFileFormat(s.format)) {
      Settings().m_YuvOpen = {s.filterCode, s.format, s.singleImage != 0, s.width, s.height};
    }
  }
  // A file of a network server (URL Media Source into a new document, or
  // an address on the command line).
  if (UrlAddress::IsNetworkUrl(path)) return OpenUrlInNewDocument(path, channel);
  if (const TOpenResult result = m_pOpen->OpenSource(path, channel); !result.Done()) {
    ShowOpenFailure(result);
    return false;
  }
  // The document was announced when it was set up: now it has a source.
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  NotifyTabGroups();
  // The file's name would be the title: the composed one is shown instead.
  m_bTitlePending = true;
  SetTitle(std::filesystem::path(path).filename().string());
  CDocOpen::StartPlayingIfAsked(m_Source[channel], false);
  return true;
}

bool CZarnDoc::OpenInChannel(const std::string& path, int channel) {
  const TOpenResult result = m_pOpen->OpenSource(path, channel);
  if (result.Done()) {
    NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
    return true;
  }
  ShowOpenFailure(result);
  return false;
}

bool CZarnDoc::OpenSource(const std::string& path, int channel) {
  return m_pOpen->OpenSource(path, channel).Done();
}

bool CZarnDoc::OpenSourceInChannel(const TOpenSourceArgs& args) { return m_pOpen->OpenFile(args).Done(); }

// ---------------------------------------------------------------------------
// What the opening part reads of the document, and the loader of each kind

class COpenContext final : public IOpenChannelContext,
                           public IOpenShowContext,
                           public IOpenFileContext,
                           public IOpenSessionContext,
                           public IOpenAddressContext,
                           public IOpenDeviceContext {
 public:
  explicit COpenContext(CZarnDoc& doc) : m_Doc(doc) {}
  bool EngineRunning() const override { return m_Doc.m_Engine.IsRunning(); }
  TYuvOpenSettings& RememberedYuvLayout() override { return m_Doc.Settings().m_YuvOpen; }
  QWidget* PromptParent() const override {
    QWidget* frame = m_Doc.ChildFrame();
    return frame ? frame : shell::MainWindow();
  }
  VideoPortHub::CVideoPortHub& Ports() override { return m_Doc.m_VideoPortHub; }
  void RefreshChannelPanes(int channel, bool sizeChanged) override {
    m_Doc.RefreshChannelPanes(channel, sizeChanged);
  }
  TMediaSource& Source(int channel) override { return m_Doc.m_Source[channel]; }
  TStreamFormat& Format(int channel) override { return m_Doc.m_Format[channel]; }
  void SetHasPicture(int channel, bool picture) override { m_Doc.m_bHasPicture[channel] = picture; }
  ReadStream::CReadStream& Reader(int channel) override { return m_Doc.ChannelReader(channel); }
  Zarn::TEngineChannel& EngineChannel(int channel) override { return m_Doc.EngineChannel(channel); }
  void PostChannelSlider(int channel) override {
    if (QWidget* controller = m_Doc.ControllerView())
      pq::PostAppMessage(controller, pq::WM_APP_CHANNEL_SLIDER, static_cast<pq::WPARAM>(channel), 3);
  }
  void SetSessionOwner(TSourceParams& params) override {
    params.pContext = &m_Doc;
    params.pCallbackObject = &m_Doc.m_Callback;
  }
  bool RunAddressOpen(const std::string& url, std::atomic<bool>& stop, const std::function<bool()>& open,
                      const std::function<void()>& onCancel) override {
    return m_Doc.RunUrlOpen(url, stop, open, onCancel);
  }
  bool DvdPaneFor(int channel) override {
    TDvdRequest window;
    window.nCommand = DVD_CMD_VIDEO_WINDOW;
    return m_Doc.Dvd().AnswerVideoWindow(channel, window);
  }
  void CountOpenChannels() override { m_Doc.CountOpenChannels(); }
  void NameChannel(int channel, const std::string& name) override {
    m_Doc.SetSourceDisplayName(name, channel);
  }
  void TakeOpened(int channel, const std::string& name) override {
    m_Doc.CountOpenChannels();
    m_Doc.SetSourceDisplayName(name, channel);
    // The channel shows the first frame of what it opened: its counter, time
    // and position start there (a session counts from there too).
    m_Doc.m_Engine.m_Channel[channel].nShownFrame.store(0);
    if (ZarnControllerView::CZarnControllerView* controller = m_Doc.ControllerView())
      controller->ForgetChannelPlace(channel);
  }
  void ShowChannel(int channel) override {
    if (QWidget* frame = m_Doc.ChildFrame())
      pq::SendAppMessage(frame, pq::WM_APP_PANE_COMMAND, PANE_CMD_SHOW_CHANNEL,
                         static_cast<pq::LPARAM>(channel));
    RefreshController();
  }
  void RefreshController() override {
    if (QWidget* controller = m_Doc.ControllerView())
      pq::SendAppMessage(controller, pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  }
  void UpdateExplorer() override { m_Doc.NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC); }
  void WatchDevices() override { m_Doc.StartLiveWatch(); }

 private:
  CZarnDoc& m_Doc;
};

std::unique_ptr<CDocOpen> CZarnDoc::MakeOpen() {
  auto context = std::make_unique<COpenContext>(*this);
  COpenContext& c = *context;
  m_pOpenContext = std::move(context);
  return std::make_unique<CDocOpen>(TOpenContexts{c, c, c, c, c, c});
}

// ---------------------------------------------------------------------------
// The file loaders and their shared steps (the opening part's)

bool CZarnDoc::PutFrameInPort(int channel, TFrameBuffer& frame) {
  return m_pOpen->PutFrameInPort(channel, frame);
}

void CZarnDoc::FillOpenedSource(const TOpenSourceArgs& args, TStreamType type, std::int32_t width,
                                std::int32_t height, TPixelFormat framePixelFormat, bool read, bool picture) {
  m_pOpen->FillOpenedSource(args, type, width, height, framePixelFormat, read, picture);
}

bool CZarnDoc::LoadJpegSource(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_JPEG), args);
}

bool CZarnDoc::LoadJpeg2000Source(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_JPEG2000), args);
}

bool CZarnDoc::LoadPngSource(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_PNG), args);
}

bool CZarnDoc::LoadGifSource(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_GIF), args);
}

bool CZarnDoc::LoadTiffSource(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_TIFF), args);
}

bool CZarnDoc::LoadBmpSource(const TOpenSourceArgs& args) {
  return m_pOpen->LoadStill(SourceKind(SOURCE_KIND_BMP), args);
}

bool CZarnDoc::LoadYuvSource(const TOpenSourceArgs& args) { return m_pOpen->LoadYuv(args); }

bool CZarnDoc::LoadMngSource(const TOpenSourceArgs& args, bool reopen) {
  return m_pOpen->LoadMng(args, reopen);
}

bool CZarnDoc::LoadDShowSource(const TOpenSourceArgs& args, const TDShowOpenOptions& options) {
  return m_pOpen->LoadMediaGraph(args, options);
}

}  // namespace ZarnDoc
