/*
 * Each media document is built here: at construction it gets its number from the installed
 * application, or from a process-wide counter, names itself "DM<n>" and registers its command
 * handlers. SetUpViews later attaches the child frame, the controller pane and the picture panes,
 * and commands fall through to those views via RouteCmdToViews. The window title is rebuilt from
 * the channels' display names on every open, close or change of shown file. While a session plays,
 * RefreshChannelPanes records the picture and frame number of each repaint, and the panes paint
 * that picture instead of the port's live one. Zoom modes, picture turns, explorer requests and
 * notices to the main frame also go through this document.
 */
#include "document/zarn_doc.h"
#include "document/doc_devices.h"
#include "document/doc_dvd.h"
#include "document/doc_open.h"
#include "document/doc_recording.h"
#include "document/doc_settings.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_view.h"
#include "document/zoom_mode_dialog.h"
#include "io/oov/oov_stream.h"
#include "media/address_text.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "platform/qt/commands.h"
#include "shell/application.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnCommands;
using namespace ZarnTypes;

// The result is TRUE_ only for a == 1, b == 1 and a nonzero c; any other combination gives FALSE_.
BOOL CCallbackZarnDoc::Callback1(std::int32_t a, std::int32_t b, std::int32_t c) {
  return (a == 1 && b == 1 && c != 0) ? TRUE_ : FALSE_;
}

namespace {
// Numbers of documents made while no application object is installed.
std::atomic<std::int32_t> g_localDocumentCounter{0};
}  // namespace

// The members are built in the order listed. With an application installed, it assigns number and
// serial and the document is marked registered so the destructor unregisters it; without one, both
// come from the local counter.
CZarnDoc::CZarnDoc(TDialogRunners dialogs)
    : m_pSettings(std::make_unique<TDocSettings>()),
      m_pRecording(MakeRecording()),
      m_pDvd(MakeDvd()),
      m_pOpen(MakeOpen()),
      m_StreamBuffer(std::make_unique<OOVStreamBuffer::COOVStreamBuffer>()),
      m_FileBuilder(std::make_unique<OOVFileBuilder::COOVFileBuilder>()),
      m_pDevices(std::make_unique<TDocDevices>()),
      m_Dialogs(std::move(dialogs)) {
  if (shell::IApplication* app = shell::TheApplication()) {
    app->RegisterDocument(this, m_nDocNumber, m_nDocSerial);
    m_bRegistered = true;
  } else {
    // Prefix increment: the first document made without an application is number 1, and number and
    // serial are equal.
    m_nDocNumber = m_nDocSerial = ++g_localDocumentCounter;
  }
  char name[32];
  // "DM" plus any int32 (at most eleven characters with a sign) fits the 32-byte buffer, e.g.
  // number 3 gives "DM3".
  std::snprintf(name, sizeof name, "%s%d", "DM", m_nDocNumber);
  m_strDocName = name;
  m_strDocTitle = m_strDocName;
  m_strTitle = m_strDocTitle;
  // RegisterCommands also registers the play and view commands at its end.
  RegisterCommands();
  RegisterOpenCommands();
  RegisterLifeCommands();
  RegisterToolCommands();
  RegisterOptionsCommands();
  RegisterDvdCommands();
}

// Defaults are stored only after SetUpViews finished, and only when the document was not closed
// through the normal path first.
CZarnDoc::~CZarnDoc() {
  // A document that goes without being closed (the program ends) still
  // leaves its settings as the next run's defaults.
  if (m_bSetUpDone && !m_bClosed)
    if (shell::IApplication* app = shell::TheApplication())
      StoreSavedDefaults(app->ProgCfg(), app->SequenceNaming(), app->ImageNaming());
  // Only a document the application registered is unregistered; one numbered by the local counter
  // is not.
  if (m_bRegistered)
    if (shell::IApplication* app = shell::TheApplication()) app->UnregisterDocument(m_nDocNumber);
}

// The channel is cast and used as an index as is: callers must pass a valid channel.
SaveImage::CSaveImage& CZarnDoc::ImageSaver(int channel) {
  return m_pSettings->m_ImageSaver[static_cast<std::size_t>(channel)];
}
const SaveImage::CSaveImage& CZarnDoc::ImageSaver(int channel) const {
  return m_pSettings->m_ImageSaver[static_cast<std::size_t>(channel)];
}
DVGraph::TDeviceFindings& CZarnDoc::DeviceFindings(int channel) {
  return m_pDevices->m_DeviceFindings[channel];
}
const DVGraph::TDeviceFindings& CZarnDoc::DeviceFindings(int channel) const {
  return m_pDevices->m_DeviceFindings[channel];
}

// ---------------------------------------------------------------------------
// Shell interface

bool CZarnDoc::SaveModified() {
  // While the engine runs, a stop is requested at most once and false is returned, so the caller
  // does not go on; only an idle engine yields true.
  if (m_Engine.IsRunning()) {
    if (!m_Engine.StopRequested()) m_Engine.StopPlaying();
    return false;
  }
  return true;
}

// Snapshots are taken only when no session runs yet, so a call during a session keeps the pictures
// already recorded.
void CZarnDoc::StartPlaying() {
  // A session starting: until the first repaint it asks for, the panes
  // paint the pictures on show now, which the counters name, not the
  // pictures the session puts on show meanwhile.
  if (!m_Engine.IsRunning())
    for (int ch = 0; ch < kChannelCount; ++ch) {
      TPanePicture& painted = m_PanePicture[ch];
      painted.picture = m_VideoPortHub.Port(ch).FrontBitmap(painted.generation);
      // With no picture in the port, frame number -1 makes CurrentPanePicture ignore this
      // snapshot.
      painted.frameNumber = painted.picture ? m_Engine.m_Channel[ch].nShownFrame.load() : -1;
    }
  m_Engine.StartPlaying();
  // The flag and the live watch are set only when the engine really started; a failed start leaves
  // the panes on the live port pictures.
  if (m_Engine.IsRunning()) {
    m_bPanesFollowSession = true;
    StartLiveWatch();  // sources that stall while they play are told on the info line
  }
}

bool CZarnDoc::OnCmdMsg(UINT id, pq::TCmdCode code, pq::TCmdUI* ui) {
  return m_Commands.OnCmdMsg(id, code, ui);
}

// ---------------------------------------------------------------------------
// Title

void CZarnDoc::SetTitle(const std::string& title) {
  // A pending title makes this one call ignore the argument and show the built document title,
  // then clears the flag.
  if (m_bTitlePending) {
    m_bTitlePending = false;
    m_strTitle = m_strDocTitle;
  } else {
    m_strTitle = title;
  }
  // Before SetUpViews there is no frame; the title is kept in m_strTitle and shown later.
  if (m_pChildFrame) m_pChildFrame->setWindowTitle(QString::fromStdString(m_strTitle));
}

// Only the first open channel is named; a second open one adds "| ..." and stops. Example: "DM2",
// channel 0 closed, channel 1 "a.avi", channel 2 open gives "DM2 | | a.avi | ...".
void CZarnDoc::BuildTitle() {
  std::string title = m_strDocName;
  bool named = false;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    if (m_Source[ch].bOpen) {
      if (named) {
        title += "| ...";
        break;
      }
      title += " | " + m_Source[ch].sDisplayPath + " ";
      named = true;
    } else {
      title += ch == 0 ? " |" : "|";
    }
  }
  m_strDocTitle = title;
}

// The path is cut to 260 characters before its file name is taken; host, "..." and file name over
// 40 characters become the first 37 plus "...", exactly 40.
std::string CZarnDoc::ShortenUrlForDisplay(const std::string& url) {
  // Lengths count characters, never bytes: a name is never cut inside one.
  const QUrl parsed(QString::fromStdString(url));
  const QString object = parsed.path().left(260);
  const QString file =
      QString::fromStdString(std::filesystem::path(object.toStdString()).filename().string());
  QString shown = parsed.host() + "..." + file;
  if (shown.size() > 40) shown = shown.left(37) + "...";
  return shown.toStdString();
}

// False returns come for a bad channel, a category outside 0..8, a URL with another scheme, or an
// open source with an empty, too long or unresolvable path; the display name is then left as it
// was.
bool CZarnDoc::SetSourceDisplayName(const std::string& path, int channel) {
  // Every open and close of a channel re-titles the document: the count of
  // open channels follows here too.
  CountOpenChannels();
  // CountOpenChannels has already run, so the count is refreshed even when the name is refused.
  if (channel < 0 || channel >= kChannelCount) return false;
  TMediaSource& source = m_Source[channel];
  const std::int32_t category = source.eSourceCategory;
  if (category < 0 || category > 8) return false;
  const bool isUrl =
      category == SOURCE_CAT_FTP || category == SOURCE_CAT_HTTP || category == SOURCE_CAT_GOPHER;
  std::size_t limit = 256;
  if (isUrl) {
    const QString scheme = QUrl(QString::fromStdString(path)).scheme().toLower();
    // The scheme is compared in lower case; "https" is accepted for any of the three URL
    // categories.
    if (scheme != "ftp" && scheme != "gopher" && scheme != "http" && scheme != "https") return false;
    limit = 2048;
  }
  std::string display;
  // A closed channel gets an empty display name, which BuildTitle shows as a bare separator.
  if (source.bOpen) {
    // The limit counts characters, as the path is shown, not its bytes.
    const auto length = static_cast<std::size_t>(QString::fromStdString(path).size());
    // A length equal to the limit is refused: at most 255 characters for a file path, 2047 for an
    // address.
    if (path.empty() || length >= limit) return false;
    if (isUrl) {
      display = ShortenUrlForDisplay(path);
    } else {
      std::error_code ec;
      // The error_code overload reports a failure through ec instead of throwing.
      const std::filesystem::path full = std::filesystem::absolute(path, ec);
      if (ec) return false;
      display = full.filename().string();
    }
  }
  source.sDisplayPath = display;
  BuildTitle();
  SetTitle(m_strDocTitle);
  return true;
}

// For an open file channel, the title follows the file the channel's reader gives for the frame
// now shown; nothing is re-titled when the name is unchanged.
void CZarnDoc::NameShownFile(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  TMediaSource& source = m_Source[channel];
  if (!source.bOpen || source.eSourceCategory != SOURCE_CAT_FILE) return;
  const std::string file = ChannelReader(channel).FileOfFrame(m_Engine.m_Channel[channel].nShownFrame.load());
  if (file.empty()) return;
  const std::string shown = std::filesystem::path(file).filename().string();
  if (shown == source.sDisplayPath) return;
  source.sDisplayPath = shown;
  BuildTitle();
  SetTitle(m_strDocTitle);
}

// ---------------------------------------------------------------------------
// Windows

ChildFrameSplitter::CChildFrameSplitter* CZarnDoc::ChildFrame() const { return m_pChildFrame; }

ZarnControllerView::CZarnControllerView* CZarnDoc::ControllerView() const { return m_pControllerView; }

// Out-of-range pane indexes give null, as do panes that were never set or have been destroyed.
ZarnView::CZarnView* CZarnDoc::PaneView(int pane) const {
  if (pane < 0 || pane >= kPaneCount) return nullptr;
  return m_pPaneView[static_cast<std::size_t>(pane)];
}

// The controller comes first, then the panes in index order; null entries are skipped.
std::vector<pq::ICommandTarget*> CZarnDoc::Views() const {
  std::vector<pq::ICommandTarget*> views;
  if (m_pControllerView) views.push_back(m_pControllerView.data());
  for (const auto& pane : m_pPaneView)
    if (pane) views.push_back(pane.data());
  return views;
}

// The sender is skipped so that a view forwarding an unhandled command here is not asked again;
// the first view that handles it ends the search.
bool CZarnDoc::RouteCmdToViews(pq::ICommandTarget* sender, UINT id, pq::TCmdCode code, pq::TCmdUI* ui) {
  for (pq::ICommandTarget* view : Views())
    if (view != sender && view->OnCmdMsg(id, code, ui)) return true;
  return false;
}

// The order matters: views are stored and DVD panes published before SetUpDocument, views are
// identified before the controller's initial update, and m_bSetUpDone is set only after that
// update.
void CZarnDoc::SetUpViews(ChildFrameSplitter::CChildFrameSplitter* frame,
                          ZarnControllerView::CZarnControllerView* controller,
                          const std::array<ZarnView::CZarnView*, kPaneCount>& panes) {
  m_pChildFrame = frame;
  m_pControllerView = controller;
  for (int pane = 0; pane < kPaneCount; ++pane)
    m_pPaneView[static_cast<std::size_t>(pane)] = panes[static_cast<std::size_t>(pane)];
  for (ZarnView::CZarnView* view : panes)
    if (view) connect(view, &QObject::destroyed, this, [this](QObject* gone) { DropDvdPane(gone); });
  m_pDvd->PublishDvdPanes();
  SetUpDocument();

  // Every view learns its role; the panes learn their index.
  if (controller) {
    TIdentifyView identify;
    // The controller's record keeps the default pane index; only panes get theirs set.
    pq::SendAppRecord(controller, pq::WM_APP_IDENTIFY_VIEW, 0, identify);
  }
  for (int pane = 0; pane < kPaneCount; ++pane) {
    if (!panes[static_cast<std::size_t>(pane)]) continue;
    TIdentifyView identify;
    identify.paneIndex = pane;
    pq::SendAppRecord(panes[static_cast<std::size_t>(pane)], pq::WM_APP_IDENTIFY_VIEW, 0, identify);
  }
  m_VideoPortHub.ResetAll();
  if (controller) controller->OnInitialUpdate();
  m_bSetUpDone = true;
  BuildTitle();
  SetTitle(m_strDocTitle);
  // The explorer shows the title the document has once its panes exist.
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  // Every pane is rescaled once, now that views, ports and the title are in place.
  RescaleAllPanes();

  // A new window shows the primary pane alone.
  if (frame) {
    TPaneLayoutState state;
    state.operation = PANE_LAYOUT_PRIMARY_ONLY;
    state.value = 1;
    pq::SendAppRecord(frame, pq::WM_APP_PANE_LAYOUT, 0, state);
  }
}

// Entries that are out of range or equal to the current channel are skipped, so only panes that
// really change channel are rescaled; DVD panes are republished in every case.
void CZarnDoc::SetPaneChannels(const TPaneLayoutExchange& block) {
  for (int pane = 0; pane < kPaneCount; ++pane) {
    const std::int32_t channel = block.paneChannel[pane];
    if (channel < 0 || channel >= kChannelCount || channel == m_nPaneChannel[pane]) continue;
    m_nPaneChannel[pane] = channel;
    if (ZarnView::CZarnView* view = PaneView(pane)) view->RescalePane();
  }
  m_pDvd->PublishDvdPanes();
}

// While a session runs, the repainted picture is recorded with its generation and frame number;
// when stopped, the record is cleared and panes paint the port's picture.
void CZarnDoc::RefreshChannelPanes(int channel, bool sizeChanged) {
  if (channel >= 0 && channel < kChannelCount) {
    // The picture of this repaint, taken with the number of its frame.
    TPanePicture& painted = m_PanePicture[channel];
    if (m_Engine.IsRunning())
      painted.picture = m_VideoPortHub.Port(channel).FrontBitmap(painted.generation, painted.frameNumber);
    else
      painted = TPanePicture{};
  }
  for (int pane = 0; pane < kPaneCount; ++pane) {
    ZarnView::CZarnView* view = PaneView(pane);
    if (!view) continue;
    // Panes showing the channel rescale when its size changed, otherwise they only repaint; a pane
    // whose picture-in-picture inset shows it is only repainted.
    if (m_nPaneChannel[pane] == channel) {
      if (sizeChanged)
        view->RescalePane();
      else
        view->viewport()->update();
    } else if (Settings().m_Pip[pane].bEnabled && Settings().m_Pip[pane].nInsetChannel == channel) {
      view->viewport()->update();
    }
  }
}

// The recorded picture is used only while panes follow the session, it has a frame number, and the
// port's current front picture also carries a frame number (not negative).
const CZarnDoc::TPanePicture* CZarnDoc::CurrentPanePicture(int channel) const {
  if (channel < 0 || channel >= kChannelCount || !m_bPanesFollowSession) return nullptr;
  const TPanePicture& painted = m_PanePicture[channel];
  if (!painted.picture || painted.frameNumber < 0) return nullptr;
  // A picture put on show since that is of no numbered frame (a channel
  // opened again, a turn of the picture) is painted as it is.
  std::uint64_t generation = 0;
  std::int32_t number = -1;
  const VideoPort::TPicture front = m_VideoPortHub.Port(channel).FrontBitmap(generation, number);
  if (!front || number < 0) return nullptr;
  return &painted;
}

VideoPort::TPicture CZarnDoc::PanePicture(int channel, std::uint64_t& generation) const {
  if (const TPanePicture* painted = CurrentPanePicture(channel)) {
    generation = painted->generation;
    return painted->picture;
  }
  // An out-of-range channel falls back to port 0.
  const int port = channel >= 0 && channel < kChannelCount ? channel : 0;
  return m_VideoPortHub.Port(port).FrontBitmap(generation);
}

void CZarnDoc::RescaleAllPanes() {
  for (int pane = 0; pane < kPaneCount; ++pane)
    if (ZarnView::CZarnView* view = PaneView(pane)) view->RescalePane();
}

// ---------------------------------------------------------------------------
// Zoom and orientation

void CZarnDoc::RegisterCommands() {
  // The preset commands sit below ID_ZOOM_PRESET, one per mode; ID_ZOOM_PRESET itself selects
  // ZOOM_100 and is always enabled.
  for (std::int32_t mode = ZOOM_10; mode <= ZOOM_1000; ++mode) {
    const UINT id =
        ID_ZOOM_PRESET - static_cast<UINT>(mode);  // ID_ZOOM_10 is mode 1 ... ID_ZOOM_1000 mode 10
    m_Commands.OnCommand(id, [this, mode] { SetZoomMode(mode); });
    m_Commands.OnUpdate(id, [this, mode](pq::TCmdUI& ui) { ui.SetCheck(m_nZoomMode == mode ? 1 : 0); });
  }
  m_Commands.OnCommand(ID_ZOOM_PRESET, [this] { SetZoomMode(ZOOM_100); });
  m_Commands.OnUpdate(ID_ZOOM_PRESET, [](pq::TCmdUI& ui) { ui.Enable(true); });
  const std::pair<UINT, std::int32_t> fitting[] = {
      {ID_ZOOM_FIT_VIEW, ZOOM_FIT_VIEW},         {ID_ZOOM_FIT_WIDTH, ZOOM_FIT_WIDTH},
      {ID_ZOOM_FIT_HEIGHT, ZOOM_FIT_HEIGHT},     {ID_ZOOM_FILL_VIEW, ZOOM_FILL_VIEW},
      {ID_ZOOM_KEEP_IN_VIEW, ZOOM_KEEP_IN_VIEW}, {ID_ZOOM_CUSTOM, ZOOM_CUSTOM},
  };
  for (const auto& [id, mode] : fitting) {
    // The structured bindings are copied into named captures because C++17 lambdas cannot capture
    // them directly.
    m_Commands.OnCommand(id, [this, mode = mode] { SetZoomMode(mode); });
    m_Commands.OnUpdate(id,
                        [this, mode = mode](pq::TCmdUI& ui) { ui.SetCheck(m_nZoomMode == mode ? 1 : 0); });
  }
  m_Commands.OnCommand(ID_ZOOM_IN, [this] { ZoomStep(true); });
  m_Commands.OnUpdate(ID_ZOOM_IN, [](pq::TCmdUI& ui) { ui.Enable(true); });
  m_Commands.OnCommand(ID_ZOOM_OUT, [this] { ZoomStep(false); });
  m_Commands.OnUpdate(ID_ZOOM_OUT, [](pq::TCmdUI& ui) { ui.Enable(true); });

  const std::pair<UINT, std::int32_t> turns[] = {
      {ID_TRANSFORM_ROTATE_RIGHT_90, ORIENT_ROTATE_RIGHT_90},
      {ID_TRANSFORM_ROTATE_LEFT_90, ORIENT_ROTATE_LEFT_90},
      {ID_TRANSFORM_ROTATE_180, ORIENT_ROTATE_180},
      {ID_TRANSFORM_REFLECT_VERTICAL, ORIENT_REFLECT_VERTICAL},
      {ID_TRANSFORM_REFLECT_HORIZONTAL, ORIENT_REFLECT_HORIZONTAL},
      {ID_TRANSFORM_REFLECT_DIAG_MAIN, ORIENT_REFLECT_DIAG_MAIN},
      {ID_TRANSFORM_REFLECT_DIAG_ANTI, ORIENT_REFLECT_DIAG_ANTI},
  };
  for (const auto& [id, code] : turns) {
    // Menu turns are relative to the current orientation; only the reset applies ORIENT_IDENTITY
    // as an absolute orientation.
    m_Commands.OnCommand(id, [this, code = code] { OnTransform(code, false); });
    m_Commands.OnUpdate(id, [](pq::TCmdUI& ui) { ui.Enable(true); });
  }
  m_Commands.OnCommand(ID_TRANSFORM_RESET, [this] { OnTransform(ORIENT_IDENTITY, true); });
  m_Commands.OnUpdate(ID_TRANSFORM_RESET, [](pq::TCmdUI& ui) { ui.Enable(true); });
  RegisterPlayCommands();
  RegisterViewCommands();
}

// Presets set the first factor from their table and keep-in-view sets it to 1.0; a cancelled
// custom dialog returns false with the mode unchanged; other fit modes in range keep the factors.
bool CZarnDoc::SetZoomMode(std::int32_t mode) {
  if (mode >= ZOOM_10 && mode <= ZOOM_1000) {
    m_fZoomFactor[0] = Zoom::PresetFactor(mode);
  } else if (mode == ZOOM_KEEP_IN_VIEW) {
    m_fZoomFactor[0] = 1.0f;
  } else if (mode == ZOOM_CUSTOM) {
    if (!RunCustomZoomDialog()) return false;
  } else if (mode < ZOOM_FIT_VIEW || mode > ZOOM_FILL_VIEW) {
    return false;
  }
  // The previous mode is kept only when the switch goes through.
  m_nPrevZoomMode = m_nZoomMode;
  m_nZoomMode = mode;
  RescaleAllPanes();
  return true;
}

// Presets give the first factor for every pane. Fit modes need a valid channel and a picture in
// its port, and Zoom::PaneZoomFactor computes from picture and client size; a pane without a view
// passes an empty size.
bool CZarnDoc::GetPaneZoomFactor(int pane, float& factor) const {
  if (pane < 0 || pane >= kPaneCount) return false;
  const std::int32_t mode = m_nZoomMode;
  if (mode >= ZOOM_10 && mode <= ZOOM_1000) {
    // The presets are drawn with the first factor in every pane.
    factor = m_fZoomFactor[0];
    return true;
  }
  if (mode < ZOOM_FIT_VIEW || mode > ZOOM_KEEP_IN_VIEW) return false;
  const int channel = m_nPaneChannel[pane];
  if (channel < 0 || channel >= kChannelCount) return false;
  const VideoPort::TPicture picture = m_VideoPortHub.Port(channel).FrontBitmap();
  if (!picture) return false;
  QSize client;
  if (ZarnView::CZarnView* view = PaneView(pane)) client = view->ClientSize();
  return Zoom::PaneZoomFactor(mode, m_fZoomFactor[0], picture->Width(), picture->Height(), client.width(),
                              client.height(), factor);
}

// Presets step one mode, stopping at ZOOM_10 and ZOOM_1000. Any other mode jumps to ZOOM_100, or,
// when the primary pane is shown alone, to the preset nearest its current factor in the step
// direction.
void CZarnDoc::ZoomStep(bool up) {
  const std::int32_t mode = m_nZoomMode;
  if (mode < kZoomModeFirst || mode > kZoomModeLast) return;
  std::int32_t next = mode;
  if (mode <= ZOOM_1000) {
    if ((up && mode == ZOOM_1000) || (!up && mode == ZOOM_10)) return;
    next = up ? mode + 1 : mode - 1;
  } else {
    next = ZOOM_100;
    // With the primary pane alone in view, step from the magnification it
    // shows now.
    if (m_pChildFrame) {
      TPaneLayoutState state;
      state.operation = PANE_LAYOUT_GET;
      pq::SendAppRecord(m_pChildFrame.data(), pq::WM_APP_PANE_LAYOUT, 0, state);
      // If the frame did not answer, or more panes are shown, the step stays at ZOOM_100.
      if (state.answered && !state.bottomRowShown && !state.rightColumnShown) {
        float factor = 1.0f;
        if (GetPaneZoomFactor(0, factor)) next = Zoom::NearestZoomPreset(factor, up);
      }
    }
  }
  SetZoomMode(next);
}

bool CZarnDoc::RunCustomZoomDialog() {
  ZoomMode::CZoomMode dialog(m_pControllerView.data());
  // The modal scope lasts for the whole dialog run.
  TModalScope modal(this);
  return dialog.exec() == QDialog::Accepted;
}

// Operation 1 reads and operation 2 writes; any other operation leaves the block unanswered.
void CZarnDoc::ExchangeZoomSettings(TZoomExchange& block) {
  if (block.operation == 1) {
    for (int pane = 0; pane < kPaneCount; ++pane) {
      float factor = 0.0f;
      // A pane whose factor cannot be computed reports its stored factor instead.
      block.factor[pane] = GetPaneZoomFactor(pane, factor) ? factor : m_fZoomFactor[pane];
    }
    block.sameFactor = m_bSameZoomFactor ? 1 : 0;
    block.zoomMode = m_nZoomMode;
    block.answered = 1;
  } else if (block.operation == 2) {
    for (int pane = 0; pane < kPaneCount; ++pane) {
      // A factor no pane could be drawn with is not taken.
      const float factor = block.factor[pane];
      // For example NaN, 0 or -1.5 is skipped and the pane keeps its factor.
      if (std::isfinite(factor) && factor > 0.0f) m_fZoomFactor[pane] = factor;
    }
    m_bSameZoomFactor = block.sameFactor != 0;
    // Unlike SetZoomMode, this sets the mode without recording the previous one and without the
    // custom dialog.
    if (block.setMode && block.zoomMode >= kZoomModeFirst && block.zoomMode <= kZoomModeLast)
      m_nZoomMode = block.zoomMode;
    RescaleAllPanes();
    block.answered = 1;
  }
}

// The hub swaps in the new orientation; bSizeChanged, read back after UpdatePort, chooses rescale
// over repaint. The result is 0 in every case, a bad port included.
int CZarnDoc::TransformPane(int port, std::int32_t orientation, bool absolute) {
  if (port < 0 || port >= kChannelCount) return 0;
  VideoPortUpdate::CVideoPortUpdate update;
  update.nCommand = VPU_ORIENT;
  update.nPortIndex = port;
  update.bSwap = 1;
  update.nOrientation = orientation;
  update.bAbsolute = absolute ? 1 : 0;
  update.bStoreOnly = 0;
  m_VideoPortHub.UpdatePort(update);
  RefreshChannelPanes(port, update.bSizeChanged != 0);
  return 0;
}

void CZarnDoc::OnTransform(std::int32_t orientation, bool absolute) {
  // Only a picture in the primary channel is turned, whichever pane is active.
  if (m_Source[0].nPictureCount > 0) TransformPane(0, orientation, absolute);
}

// ---------------------------------------------------------------------------
// The explorer pane

namespace {

// Brings a document's window forward inside the main window's MDI area or
// its tab groups, and shows it.
void ActivateDocumentWindow(QWidget* frame) {
  // A frame inside an MDI area is made its active subwindow. In a tab group, the frame's parent is
  // the tab widget's internal stack, so the tab widget is its grandparent.
  if (!frame) return;
  frame->show();
  QWidget* parent = frame->parentWidget();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parent)) {
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    sub->show();
  } else if (qobject_cast<QStackedWidget*>(parent) != nullptr) {
    if (auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget())) tabs->setCurrentWidget(frame);
  }
  frame->activateWindow();
  frame->setFocus();
}

}  // namespace

// Describe fills the title and per channel a pointer into m_Source plus a path; the pointers stay
// valid only while this document lives. Actions are answered except for unknown ones, a failed
// paste, or properties the main window did not answer.
bool CZarnDoc::OnExplorerRequest(TExplorerRequest& request) {
  TExplorerDocInfo* info = request.pInfo;
  if (info == nullptr) return false;
  const auto describe = [this, info] {
    info->sTitle = m_strDocTitle;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const TMediaSource& source = m_Source[ch];
      info->pSource[static_cast<std::size_t>(ch)] = &source;
      // A device or DVD is known by its name; everything else by its path,
      // an address without its password.
      info->sChannelPath[static_cast<std::size_t>(ch)] = source.eSourceCategory == SOURCE_CAT_DEVICE
                                                             ? source.sDisplayName
                                                             : AddressText::WithoutPassword(source.sPath);
    }
  };
  if (request.nOperation == EXPLORER_OP_DESCRIBE) {
    describe();
    request.bAnswered = true;
    return true;
  }
  if (request.nOperation != EXPLORER_OP_ACTION) return false;

  switch (info->nAction) {
    case EXPLORER_ACT_ACTIVATE: ActivateDocumentWindow(m_pChildFrame); break;
    case EXPLORER_ACT_FILE_OPEN:
      if (QWidget* main = shell::MainWindow())
        if (auto* router = main->findChild<pq::TCommandRouter*>()) router->Execute(shell::ID_FILE_OPEN);
      break;
    case EXPLORER_ACT_OPEN_TO: OnFileOpenTo(); break;
    case EXPLORER_ACT_CLOSE:
      // The window closes once this request is answered: closing it ends
      // the document, which the explorer still holds while it asks.
      if (m_pChildFrame) {
        // The QPointer makes the queued call do nothing if the frame is gone by then.
        QPointer<ChildFrameSplitter::CChildFrameSplitter> frame = m_pChildFrame;
        QMetaObject::invokeMethod(
            frame.data(),
            [frame] {
              if (frame) frame->close();
            },
            Qt::QueuedConnection);
      }
      break;
    case EXPLORER_ACT_CLOSE_FROM: OnFileCloseFrom(); break;
    case EXPLORER_ACT_COPY:
      if (ZarnView::CZarnView* pane = PaneView(0)) pane->CopyToClipboard();
      break;
    case EXPLORER_ACT_PASTE: {
      // Into channel 0, through the first pane that shows it; with no such
      // pane, or nothing pasted, the action was not carried out.
      bool bPasted = false;
      // Only the first pane showing channel 0 is tried.
      for (int pane = 0; pane < kPaneCount; ++pane) {
        if (m_nPaneChannel[pane] == 0) {
          bPasted = PasteFromClipboard(pane);
          break;
        }
      }
      if (!bPasted) return false;
      break;
    }
    case EXPLORER_ACT_PROPERTIES: {
      // The request is marked answered before the notice; the return value still depends on the
      // main window's answer.
      describe();
      request.bAnswered = true;
      const std::array<std::int32_t, 4> block = kPropertiesNoticeBlock;
      pq::TFrameNotice notice = MakePropertiesNotice(block, request);
      pq::SendAppRecord(MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_PROPERTIES, notice);
      return notice.answered != 0;
    }
    default: return false;
  }
  request.bAnswered = true;
  return true;
}

// ---------------------------------------------------------------------------
// Notices to the main frame

QObject* CZarnDoc::MainWindow() const { return shell::MainWindow(); }

// Explorer notices carry the document number; tab-group and open-button notices do not.
void CZarnDoc::NotifyExplorer(std::int32_t code) {
  pq::TFrameNotice notice;
  notice.operation = pq::APP_OP_WRITE;
  notice.code = code;
  notice.document = m_nDocNumber;
  pq::SendAppRecord(MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_EXPLORER, notice);
}

void CZarnDoc::NotifyTabGroups() {
  pq::TFrameNotice notice;
  notice.operation = pq::APP_OP_WRITE;
  notice.code = pq::FRAME_REQ_TAB_GROUPS_CHANGED;
  pq::SendAppRecord(MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_TAB_GROUPS, notice);
}

void CZarnDoc::NotifyOpenButton(std::int32_t commandId) {
  pq::TFrameNotice notice;
  notice.operation = pq::APP_OP_WRITE;
  notice.code = commandId;
  pq::SendAppRecord(MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_OPEN_BUTTON, notice);
}

}  // namespace ZarnDoc
