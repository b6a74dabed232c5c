// The document's DVD control part (document/doc_dvd.h): the requests of the
// DVD sessions and of the document's DVD commands, the commands the discs
// allow, the pane input, the block of the DVD pages, the attribute texts,
// the picture of a DVD, and the pane places of the DVD sessions.

#include "document/doc_dvd.h"

#include "io/dshow/media_session.h"
#include "io/media_request.h"
#include "media/media_source.h"
#include "options/opts_dvd_exchange.h"

namespace ZarnDoc {

using namespace ZarnTypes;

// ---------------------------------------------------------------------------
// Requests

bool CDocDvd::IsPlayingDvdChannel(int channel) const {
  if (channel < 0 || channel >= kChannelCount) return false;
  const TMediaSource& source = m_Context.Source(channel);
  if (!source.bOpen || source.nDeviceCategory != 6 || !m_Context.EngineRunning()) return false;
  return m_Context.DvdSession(channel) != nullptr;
}

bool CDocDvd::HasPlayingDvdChannel() const {
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (IsPlayingDvdChannel(ch)) return true;
  return false;
}

void CDocDvd::OnDvdRequest(int channel, TDvdRequest& request) {
  if (channel < 0 || channel >= kChannelCount) return;
  if (request.nCommand == DVD_CMD_VIDEO_WINDOW) {
    // The pane that shows the channel, and its client rectangle.
    AnswerVideoWindow(channel, request);
    return;
  }
  if (request.nCommand < DVD_CMD_VIDEO_RECT || request.nCommand > DVD_CMD_ALL_TEXTS) return;
  if (!IsPlayingDvdChannel(channel)) return;
  // The session may have ended since: its facet then refuses.
  if (DShowMgr::IDvdControl* dvd = m_Context.DvdSession(channel)) dvd->DvdRequest(request);
}

bool CDocDvd::SendDvdCommand(std::int32_t command) {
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

bool CDocDvd::IsDvdCommandAllowed(std::int32_t code) const {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    if (!IsPlayingDvdChannel(ch)) continue;
    const DShowMgr::IDvdControl* dvd = m_Context.DvdSession(ch);
    if (dvd && dvd->IsDvdCommandAllowed(code)) return true;
  }
  return false;
}

bool CDocDvd::DvdPaneKey(int channel, std::int32_t key) {
  if (!IsPlayingDvdChannel(channel)) return false;
  DShowMgr::IDvdControl* dvd = m_Context.DvdSession(channel);
  return dvd && dvd->DvdKey(key);
}

bool CDocDvd::DvdPaneMouse(int channel, bool activate, double x, double y) {
  if (!IsPlayingDvdChannel(channel)) return false;
  DShowMgr::IDvdControl* dvd = m_Context.DvdSession(channel);
  return dvd && dvd->DvdMouse(activate, x, y);
}

// ---------------------------------------------------------------------------
// The DVD pages

void CDocDvd::ExchangeDvdSettings(TDvdExchange& block) {
  const std::int32_t op = block.header.op;
  if (op != OPTS_DVD_READ && op != OPTS_DVD_COMMAND) return;
  if (op == OPTS_DVD_READ && (block.channel < 0 || block.channel >= kChannelCount)) {
    // The page leaves the channel to the document: the first DVD channel
    // that takes DVD navigation, else the first DVD channel.
    int first = -1;
    int navigating = -1;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      block.sources[ch] = &m_Context.Source(ch);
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
      block.sources[ch] = &m_Context.Source(ch);
      block.present[ch] = IsPlayingDvdChannel(ch) ? 1 : 0;
    }
  }
  if (block.channel < 0 || block.channel >= kChannelCount) return;
  TDvdRequest request;
  request.nCommand = block.code;
  request.pParameters = DvdParametersOf(block.code, block.request);
  OnDvdRequest(block.channel, request);
  if (request.bOk) block.header.answered = 1;
}

// ---------------------------------------------------------------------------
// Attribute texts and the picture

bool CDocDvd::AttributesText(int channel, std::int32_t kind, std::string& text) {
  if (kind < 9 || kind > 13 || !IsPlayingDvdChannel(channel)) return false;
  TDvdRequest request;
  request.nCommand = DVD_CMD_AUDIO_TEXT + (kind - 9);
  request.pParameters = &text;
  OnDvdRequest(channel, request);
  return request.bOk;
}

bool CDocDvd::SavePicture(int channel, const std::string& path) {
  if (!IsPlayingDvdChannel(channel)) return false;
  TDvdRequest request;
  request.nCommand = DVD_CMD_SAVE_PICTURE;
  request.pParameters = &path;
  OnDvdRequest(channel, request);
  return request.bOk;
}

// ---------------------------------------------------------------------------
// The pane places of the DVD sessions

void CDocDvd::PublishDvdPanes() {
  TDvdPanePlaces places;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    for (int pane = 0; pane < kPaneCount; ++pane) {
      void* window = nullptr;
      std::int32_t width = 0;
      std::int32_t height = 0;
      if (m_Context.PaneChannel(pane) != ch || !m_Context.PaneClient(pane, &window, &width, &height))
        continue;
      places.window[ch] = window;
      places.width[ch] = width;
      places.height[ch] = height;
      break;
    }
  }
  std::lock_guard lock(m_DvdPaneLock);
  m_DvdPanes = places;
}

void CDocDvd::DropDvdPane(const void* view) {
  std::lock_guard lock(m_DvdPaneLock);
  for (int ch = 0; ch < kChannelCount; ++ch)
    if (m_DvdPanes.window[ch] == view) m_DvdPanes.window[ch] = nullptr;
}

bool CDocDvd::AnswerVideoWindow(int channel, TDvdRequest& request) {
  if (channel < 0 || channel >= kChannelCount) return false;
  // On the UI thread the panes are read as they are now; a reader thread
  // gets what the UI thread published last and never touches a widget.
  if (m_Context.OnUiThread()) PublishDvdPanes();
  std::lock_guard lock(m_DvdPaneLock);
  void* window = m_DvdPanes.window[channel];
  if (!window) return false;
  request.pWindow = WindowHandleOf(window);
  request.rect = TDvdRect{0, 0, m_DvdPanes.width[channel], m_DvdPanes.height[channel]};
  request.bOk = true;
  return true;
}

}  // namespace ZarnDoc
