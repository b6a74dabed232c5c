// The media document's side of its panes and toolbars: Paste into a pane's
// channel (the opening part takes the clipboard's picture,
// document/doc_open.h), and the update handlers that show the document's
// state on the record, capture and DVD-navigation buttons.

#include <string>
#include <vector>

#include "document/child_frame.h"
#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/doc_open.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "io/codecs/save_image.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "platform/qt/app_messages.h"
#include "shell/application.h"
#include "shell/toolbars.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

bool CZarnDoc::PasteFromClipboard(int pane) {
  if (pane < 0 || pane >= kPaneCount) return false;
  const int channel = m_nPaneChannel[pane];
  const bool shown = m_pOpen->OpenClipboardPicture(channel).Done();
  // The keys go on to the pane the picture went into, else to one that
  // shows its channel.
  if (shown) {
    ZarnView::CZarnView* view = m_pPaneView[static_cast<std::size_t>(pane)].data();
    for (int other = 0; other < kPaneCount && !(view && view->isVisible()); ++other)
      view = m_nPaneChannel[other] == channel ? m_pPaneView[static_cast<std::size_t>(other)].data() : nullptr;
    if (view && view->isVisible()) view->setFocus(Qt::OtherFocusReason);
  }
  return shown;
}

// ---------------------------------------------------------------------------
// The Capture and DVD toolbar buttons

void CZarnDoc::RegisterViewCommands() {
  using namespace ZarnCommands;
  RegisterSaveCommands();
  // "Start / Stop recording": the command needs a selected channel with a
  // source, and the Capture toolbar shows whether recording is armed on such
  // a channel and whether the engine runs. Both read the same channels: a
  // channel selected without a source records nothing, so a greyed button
  // never shows recording armed or running (after a session ends, a source
  // closed or a channel taken out of the recording alike).
  m_Commands.OnCommand(shell::ID_CAPTURE_RECORD, [this] { OnCaptureRecord(); });
  m_Commands.OnUpdate(shell::ID_CAPTURE_RECORD, [this](pq::TCmdUI& ui) {
    shell::TCaptureButtonState state;
    state.running = m_Engine.IsRunning() ? 1 : 0;
    state.recorder = RecordingSwitch() ? 1 : 0;
    bool any = false;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const bool records = EngineChannel(ch).bRecordChannel && m_Source[ch].bOpen;
      state.channel[ch][0] = records ? 1 : 0;
      any = any || records;
    }
    ui.SetState(state);
    ui.Enable(any);
  });
  // "Capture Image": the Capture toolbar shows which of the first two
  // channels capture (to the clipboard or to a file); the command needs a
  // source in the primary channel.
  m_Commands.OnUpdate(shell::ID_CAPTURE_IMAGE, [this](pq::TCmdUI& ui) {
    shell::TCaptureButtonState state;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const SaveImage::CSaveImage& saver = ImageSaver(static_cast<std::size_t>(ch));
      state.channel[ch][1] = (saver.m_bSendToClipboard || saver.m_bSaveToFile) ? 1 : 0;
    }
    ui.SetState(state);
    ui.Enable(m_Source[0].bOpen != FALSE_);
  });
  // "Enable navigation...": the DVD toolbar shows the channels with DVD
  // navigation; the command needs a DVD that plays.
  m_Commands.OnUpdate(shell::ID_DVD_ENABLE_NAVIGATION, [this](pq::TCmdUI& ui) {
    shell::TChannelButtonState state;
    for (int ch = 0; ch < kChannelCount; ++ch)
      state.channel[ch][shell::CBS_DVD_NAVIGATION] = m_pDvd->m_bDvdNavigate[ch] ? 1 : 0;
    ui.SetState(state);
    ui.Enable(m_pDvd->HasPlayingDvdChannel());
  });
}

}  // namespace ZarnDoc
