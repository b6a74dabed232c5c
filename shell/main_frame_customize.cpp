// The main frame's side of Tools "Customize...": the sheet, what it applies
// after OK, the exchange of the open-media-source and toolbar pages, and the
// arrangement of the toolbars along the top.
//
// The customisation pages change the frame in two stages. While the sheet is
// open, and only when it is accepted, each page writes its block and the
// frame stores it (the look, the MDI tab settings, the channel-set button
// switches) together with a mark that it changed. OnCustomize then applies
// what is marked, in one place, once the sheet has ended; Cancel writes
// nothing, so nothing is applied. The toolbars a page shows or arranges act
// at once and stay so whatever the sheet ends with.

#include <QApplication>
#include <QLayout>

#include <algorithm>

#include "platform/byte_order.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"

using namespace shell;
using platform::qt::LPARAM;
using platform::qt::LRESULT;
using platform::qt::WPARAM;

namespace MainFrame {

namespace {

// The customisation sheet's category and the topics of WM_APP_OPTS_FRAME.
constexpr std::int32_t kCustomizeCategory = 29;
constexpr WPARAM kTopicOpenMediaSource = 4;
constexpr WPARAM kTopicToolbar = 16;
constexpr std::int32_t kOpRead = 1;
constexpr std::int32_t kOpWrite = 2;
constexpr std::int32_t kOpArrange = 4;

bool HasButton(const CCustomToolBar* bar, UINT id) {
  if (!bar) return false;
  const std::vector<UINT> buttons = bar->Buttons();
  return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

}  // namespace

const std::array<std::pair<UINT, UINT>, 3>& CMainFrame::ChannelSetButtons() {
  static const std::array<std::pair<UINT, UINT>, 3> buttons{{
      {ID_VIEW_TOOLBAR_NAVIGATE, ID_NAVIGATE_SOURCE_LIST},
      {ID_VIEW_TOOLBAR_PLAY, ID_NAVIGATE_ENABLE_PLAYING},
      {ID_VIEW_TOOLBAR_REPLAY, ID_REPLAY_ENABLE},
  }};
  return buttons;
}

void CMainFrame::OnCustomize() {
  if (!m_sheetRunner) return;
  if (!m_sheetRunner(this, kCustomizeCategory)) return;  // Cancel: nothing to apply
  if (m_bMDITabSettingsChanged) {
    ApplyMDITabSettings(m_bResetChildWindows != 0);
    m_bMDITabSettingsChanged = 0;
    m_bResetChildWindows = 0;
  }
  if (m_state.lookChanged) {
    ApplyAppLook(m_state.lookId);
    m_state.lookChanged = 0;
  }
  // Spent once applied, as the other marks: a later sheet whose toolbar page
  // was not even shown must not hide again a button the user showed since.
  if (m_bToolbarSettingsChanged) {
    ApplyChannelButtons();
    m_bToolbarSettingsChanged = 0;
  }
}

void CMainFrame::ApplyChannelButtons() {
  const auto& buttons = ChannelSetButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    CCustomToolBar* bar = ToolBar(buttons[i].first);
    const UINT id = buttons[i].second;
    if (!HasButton(bar, id)) continue;
    const bool show = m_channelButtons[i] != 0;
    if (bar->IsButtonShown(id) == show) continue;
    bar->ShowButton(id, show);
    // The bar takes its new width and its row closes up behind it.
    bar->updateGeometry();
    if (layout()) layout()->invalidate();
  }
}

void CMainFrame::OnAppLookChanged() {
  if (layout()) layout()->activate();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
  repaint();
}

void CMainFrame::RelayoutToolbarRows() {
  // Added again in creation order, each visible bar goes to the end of the
  // top area (QMainWindow::addToolBar moves a bar docked left or at the
  // bottom into the top row, after the bars added before it; measured with
  // the offscreen platform too): the bars line up along the top in creation
  // order, wherever they were docked. Hidden bars, floating bars (where the
  // user put them) and the user's own stay where they are.
  for (UINT id :
       {ID_VIEW_TOOLBAR_STANDARD, ID_VIEW_TOOLBAR_NAVIGATE, ID_VIEW_TOOLBAR_PLAY, ID_VIEW_TOOLBAR_CAPTURE,
        ID_VIEW_TOOLBAR_VIEW, ID_VIEW_TOOLBAR_ZOOM, ID_VIEW_TOOLBAR_REPLAY, ID_VIEW_TOOLBAR_DVD}) {
    CCustomToolBar* bar = ToolBar(id);
    if (!bar || !bar->isVisibleTo(this) || bar->isFloating()) continue;
    removeToolBarBreak(bar);
    addToolBar(Qt::TopToolBarArea, bar);
    bar->show();
  }
  if (layout()) layout()->activate();
}

LRESULT CMainFrame::OnOptsFrame(WPARAM wParam, LPARAM lParam) {
  using platform::LoadLE32;
  if (wParam != kTopicOpenMediaSource && wParam != kTopicToolbar) return 0;
  auto* b = platform::qt::RecordOf<std::uint8_t>(lParam);
  if (!b) return 1;
  const auto op = static_cast<std::int32_t>(LoadLE32(b));
  if (wParam == kTopicOpenMediaSource) {
    // Bytes 5..11: the seven start-playing switches in their order.
    if (op == kOpRead) {
      std::copy(m_state.startPlaying.begin(), m_state.startPlaying.end(), b + 5);
      b[4] = 1;
    } else if (op == kOpWrite) {
      std::copy(b + 5, b + 5 + m_state.startPlaying.size(), m_state.startPlaying.begin());
      b[4] = 1;
    }
    return 1;
  }
  // The toolbar exchange: bytes 5..7 the channel-set buttons shown, 8 changed.
  if (op == kOpRead) {
    m_bToolbarSettingsChanged = 0;
    const auto& buttons = ChannelSetButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const CCustomToolBar* bar = ToolBar(buttons[i].first);
      // A toolbar without its button leaves the rest unread and the block
      // unanswered.
      if (!HasButton(bar, buttons[i].second)) return 1;
      b[5 + i] = bar->IsButtonShown(buttons[i].second) ? 1 : 0;
    }
    b[4] = 1;
  } else if (op == kOpWrite) {
    for (std::size_t i = 0; i < m_channelButtons.size(); ++i) m_channelButtons[i] = b[5 + i];
    m_bToolbarSettingsChanged = b[8];
    b[4] = 1;
  } else if (op == kOpArrange) {
    RelayoutToolbarRows();
    b[4] = 1;
  }
  return 1;
}

}  // namespace MainFrame
