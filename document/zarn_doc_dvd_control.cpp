// Controlling the DVDs that play in a media document: the Navigate > DVD
// commands and the DVD toolbar with their update handlers, the settings
// exchange of the DVD pages, the DVD attribute texts, the capture of the
// DVD picture, and the pane places the DVD sessions ask for from their
// reader threads.

#include <QString>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <string>

#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "io/codecs/save_image.h"
#include "io/read_stream.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "shell/command_ids.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

// The update codes of the DVD commands (those the DVD session allows).
constexpr std::int32_t kAllowPrevChapter = 33;
constexpr std::int32_t kAllowNextChapter = 34;
constexpr std::int32_t kAllowTitleMenu = 37;
constexpr std::int32_t kAllowRootMenu = 38;
constexpr std::int32_t kAllowResume = 43;
constexpr std::int32_t kAllowAudio = 47;
constexpr std::int32_t kAllowCaption = 48;
constexpr std::int32_t kAllowAngle = 49;

constexpr const char* kDvdAttributesCaption = "DVD attributes";
constexpr const char* kNavigateDvdCaption = "Navigate DVD";

// The commands that go to the DVD of the navigation channel.
struct TDvdSendCommand {
  UINT id;
  std::int32_t command;
  std::int32_t allowCode;
};
constexpr TDvdSendCommand kSendCommands[] = {
    {shell::ID_DVD_ROOT_MENU, DVD_CMD_ROOT_MENU, kAllowRootMenu},
    {shell::ID_DVD_TITLE_MENU, DVD_CMD_TITLE_MENU, kAllowTitleMenu},
    {shell::ID_DVD_NEXT_CHAPTER, DVD_CMD_NEXT_CHAPTER, kAllowNextChapter},
    {shell::ID_DVD_PREV_CHAPTER, DVD_CMD_PREV_CHAPTER, kAllowPrevChapter},
    {shell::ID_DVD_RESUME, DVD_CMD_RESUME, kAllowResume},
};

// The commands that open the "DVD" sheet for one choice.
struct TDvdSheetCommand {
  UINT id;
  std::int32_t category;
  std::int32_t allowCode;
};
constexpr TDvdSheetCommand kSheetCommands[] = {
    {shell::ID_DVD_AUDIO, OPTCAT_DVD_AUDIO, kAllowAudio},
    {shell::ID_DVD_CAPTION, OPTCAT_DVD_CAPTION, kAllowCaption},
    {shell::ID_DVD_ANGLE, OPTCAT_DVD_ANGLE, kAllowAngle},
};

// A text of "\r\n" lines as a box shows it.
std::string DisplayText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

void CZarnDoc::RegisterDvdControlCommands() {
  for (const TDvdSendCommand& c : kSendCommands) {
    const std::int32_t command = c.command;
    const std::int32_t code = c.allowCode;
    m_Commands.OnCommand(c.id, [this, command] { SendDvdCommand(command); });
    m_Commands.OnUpdate(c.id, [this, code](pq::TCmdUI& ui) { ui.Enable(IsDvdCommandAllowed(code)); });
  }
  for (const TDvdSheetCommand& c : kSheetCommands) {
    const std::int32_t category = c.category;
    const std::int32_t code = c.allowCode;
    m_Commands.OnCommand(c.id, [this, category] {
      TModalScope modal(this);
      ZarnOptions::RunOptionsSheet(m_pControllerView.data(), category);
    });
    m_Commands.OnUpdate(c.id, [this, code](pq::TCmdUI& ui) { ui.Enable(IsDvdCommandAllowed(code)); });
  }
  m_Commands.OnCommand(shell::ID_DVD_NAVIGATE, [this] {
    QWidget* owner = m_pControllerView.data();
    ZarnOptions::CZarnOptions sheet(QString::fromLatin1(kNavigateDvdCaption), owner, OPTCAT_DVD_NAVIGATE,
                                    owner);
    TModalScope modal(this);
    sheet.DoModal();
  });
  m_Commands.OnUpdate(shell::ID_DVD_NAVIGATE, [this](pq::TCmdUI& ui) { ui.Enable(HasPlayingDvdChannel()); });
}

bool CZarnDoc::HasPlayingDvdChannel() const {
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (IsPlayingDvdChannel(ch)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The DVD pages

void CZarnDoc::ExchangeDvdSettings(TDvdExchange& block) {
  const std::int32_t op = block.header.op;
  if (op != OPTS_DVD_READ && op != OPTS_DVD_COMMAND) return;
  if (op == OPTS_DVD_READ && (block.channel < 0 || block.channel >= kChannelCount)) {
    // The page leaves the channel to the document: the first DVD channel
    // that takes DVD navigation, else the first DVD channel.
    int first = -1;
    int navigating = -1;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      block.sources[ch] = &m_Source[ch];
      const bool dvd = IsPlayingDvdChannel(ch);
      block.present[ch] = dvd ? 1 : 0;
      if (!dvd) continue;
      if (first < 0) first = ch;
      if (navigating < 0 && m_bDvdNavigate[ch]) navigating = ch;
    }
    if (first < 0) return;
    block.channel = navigating >= 0 ? navigating : first;
  } else {
    // A channel the page chose itself: the menu it offers still needs to
    // know which channels play a DVD.
    for (int ch = 0; ch < kChannelCount; ++ch) {
      block.sources[ch] = &m_Source[ch];
      block.present[ch] = IsPlayingDvdChannel(ch) ? 1 : 0;
    }
  }
  if (block.channel < 0 || block.channel >= kChannelCount) return;
  TDvdRequest request;
  request.nCommand = block.code;
  request.pParameters = block.request;
  OnDvdRequest(block.channel, request);
  if (request.bOk) block.header.answered = 1;
}

// ---------------------------------------------------------------------------
// Attribute texts

bool CZarnDoc::GetDvdAttributesText(std::int32_t nChannel, std::int32_t nKind, std::string* pText) {
  if (nKind < 9 || nKind > 13 || !IsPlayingDvdChannel(nChannel)) return false;
  std::string text;
  TDvdRequest request;
  request.nCommand = DVD_CMD_AUDIO_TEXT + (nKind - 9);
  request.pParameters = &text;
  OnDvdRequest(nChannel, request);
  if (!request.bOk) return false;
  if (pText) {
    *pText = std::move(text);
  } else {
    TModalScope modal(this);
    platform::ShowMessage(DisplayText(text), kDvdAttributesCaption,
                          platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Capture Image

bool CZarnDoc::CaptureDvdPicture(int channel) {
  if (!IsPlayingDvdChannel(channel)) return false;
  SaveImage::CSaveImage& saver = m_ImageSaver[static_cast<std::size_t>(channel)];
  std::string path = saver.BuildFileName(++saver.m_nFileCounter);
  if (path.empty()) return false;
  // The DVD session writes its picture as a BMP file, whatever the capture
  // format: the name says so.
  path = std::filesystem::path(path).replace_extension(".bmp").string();
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  TDvdRequest request;
  request.nCommand = DVD_CMD_SAVE_PICTURE;
  request.pParameters = const_cast<char*>(path.c_str());
  OnDvdRequest(channel, request);
  return request.bOk;
}

// ---------------------------------------------------------------------------
// The pane places of the DVD sessions

void CZarnDoc::PublishDvdPanes() {
  TDvdPanePlaces places;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    for (int pane = 0; pane < kPaneCount; ++pane) {
      const ZarnView::CZarnView* view = m_pPaneView[static_cast<std::size_t>(pane)].data();
      if (m_nPaneChannel[pane] != ch || !view) continue;
      const QSize client = view->ClientSize();
      places.window[ch] = const_cast<ZarnView::CZarnView*>(view);
      places.width[ch] = client.width();
      places.height[ch] = client.height();
      break;
    }
  }
  std::lock_guard lock(m_DvdPaneLock);
  m_DvdPanes = places;
}

void CZarnDoc::DropDvdPane(const QObject* view) {
  {
    std::lock_guard lock(m_DvdPaneLock);
    for (int ch = 0; ch < kChannelCount; ++ch)
      if (m_DvdPanes.window[ch] == static_cast<const void*>(view)) m_DvdPanes.window[ch] = nullptr;
  }
  // Another pane may show the channel too: published once the pane is gone.
  QTimer::singleShot(0, this, [this] { PublishDvdPanes(); });
}

bool CZarnDoc::AnswerVideoWindow(int channel, TDvdRequest& request) {
  // On the UI thread the panes are read as they are now; a reader thread
  // gets what the UI thread published last and never touches a widget.
  if (QThread::currentThread() == thread()) PublishDvdPanes();
  std::lock_guard lock(m_DvdPaneLock);
  void* window = m_DvdPanes.window[channel];
  if (!window) return false;
  request.pWindow = window;
  request.rect = TDvdRect{0, 0, m_DvdPanes.width[channel], m_DvdPanes.height[channel]};
  request.bOk = true;
  return true;
}

}  // namespace ZarnDoc
