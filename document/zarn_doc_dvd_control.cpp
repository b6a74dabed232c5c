// Controlling the DVDs that play in a media document: the Navigate > DVD
// commands and the DVD toolbar with their update handlers, the settings
// exchange of the DVD pages, the DVD attribute texts, the capture of the
// DVD picture, and the panes that go; the work is the DVD control part's
// (document/doc_dvd.h).

#include <QString>
#include <QTimer>

#include <filesystem>
#include <string>

#include "document/doc_dvd.h"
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
    m_Commands.OnUpdate(c.id, [this, code](pq::TCmdUI& ui) { ui.Enable(m_pDvd->IsDvdCommandAllowed(code)); });
  }
  for (const TDvdSheetCommand& c : kSheetCommands) {
    const std::int32_t category = c.category;
    const std::int32_t code = c.allowCode;
    m_Commands.OnCommand(c.id, [this, category] {
      TModalScope modal(this);
      ZarnOptions::RunOptionsSheet(m_pControllerView.data(), category);
    });
    m_Commands.OnUpdate(c.id, [this, code](pq::TCmdUI& ui) { ui.Enable(m_pDvd->IsDvdCommandAllowed(code)); });
  }
  m_Commands.OnCommand(shell::ID_DVD_NAVIGATE, [this] {
    QWidget* owner = m_pControllerView.data();
    ZarnOptions::CZarnOptions sheet(QString::fromLatin1(kNavigateDvdCaption), owner, OPTCAT_DVD_NAVIGATE,
                                    owner);
    TModalScope modal(this);
    sheet.DoModal();
  });
  m_Commands.OnUpdate(shell::ID_DVD_NAVIGATE,
                      [this](pq::TCmdUI& ui) { ui.Enable(m_pDvd->HasPlayingDvdChannel()); });
}

// ---------------------------------------------------------------------------
// The DVD pages

void CZarnDoc::ExchangeDvdSettings(TDvdExchange& block) { m_pDvd->ExchangeDvdSettings(block); }

// ---------------------------------------------------------------------------
// Attribute texts

bool CZarnDoc::GetDvdAttributesText(std::int32_t nChannel, std::int32_t nKind, std::string* pText) {
  std::string text;
  if (!m_pDvd->AttributesText(nChannel, nKind, text)) return false;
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
  if (!m_pDvd->IsPlayingDvdChannel(channel)) return false;
  SaveImage::CSaveImage& saver = ImageSaver(static_cast<std::size_t>(channel));
  std::string path = saver.BuildFileName(++saver.m_nFileCounter);
  if (path.empty()) return false;
  // The DVD session writes its picture as a BMP file, whatever the capture
  // format: the name says so.
  path = std::filesystem::path(path).replace_extension(".bmp").string();
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return m_pDvd->SavePicture(channel, path);
}

// ---------------------------------------------------------------------------
// The pane places of the DVD sessions

void CZarnDoc::DropDvdPane(const QObject* view) {
  m_pDvd->DropDvdPane(view);
  // Another pane may show the channel too: published once the pane is gone.
  QTimer::singleShot(0, this, [this] { m_pDvd->PublishDvdPanes(); });
}

}  // namespace ZarnDoc
