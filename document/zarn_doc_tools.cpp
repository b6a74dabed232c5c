// The media document's tools: PSNR of the primary against the assistant
// channel, the picture-in-picture switches, Refresh, "Save Project..." and
// "Close From...".

#include <QWidget>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include <pugixml.hpp>

#include "document/close_channels_dialog.h"
#include "document/command_ids.h"
#include "document/doc_dvd.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "options/opts_exchange.h"
#include "options/opts_page.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "platform/qt/app_messages.h"
#include "shell/document_template.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

namespace {

// Shows the Close From dialog over the main window, seeded with which of the four channels are
// open. On acceptance it copies the dialog's close flags into `close` and returns true; on any
// other answer `close` is left as it was and the result is false.
bool RunCloseFromDialog(const std::array<std::uint8_t, 4>& open, std::array<std::uint8_t, 4>& close) {
  CloseStreamFrom::CCloseStreamFrom dialog(shell::MainWindow());
  dialog.m_Open = open;
  if (dialog.DoModal() != QDialog::Accepted) return false;
  close = dialog.m_Close;
  return true;
}

// True as soon as one page kind of the category has an options page. A category with none gives
// false, which greys the command and makes RunDocumentSheet return without a sheet.
bool SheetHasPages(std::int32_t category) {
  for (OptsPage::TOptsPageKind kind : ZarnOptions::CategoryPages(category).pages)
    if (OptsPage::HasOptionsPage(kind)) return true;
  return false;
}

// The document's option sheets: command, caption and category.
struct TDocumentSheet {
  // The command that opens the sheet; RunDocumentSheet finds its entry by this id.
  UINT id;
  // Read as Latin-1 when the sheet is built; several sheets share the caption "Options".
  const char* caption;
  std::int32_t category;
  bool needsFirstChannel;  // enabled only while channel 1 holds a source
};
// Each id appears once here, so the lookup in RunDocumentSheet, which keeps the last match, finds
// one entry per command.
const TDocumentSheet kDocumentSheets[6] = {
    {shell::ID_VIEW_PIP_OPTIONS, "Options", OPTCAT_PIP, false},
    {shell::ID_FILE_PROPERTIES, "Document properties", OPTCAT_MEDIA_DOCUMENT, false},
    {shell::ID_FILE_FILES_OF_TYPE, "Files of type", OPTCAT_FILES_OF_TYPE, false},
    {shell::ID_FILE_SORT_BY, "SortBy", OPTCAT_FILE_SORTING, false},
    {shell::ID_CAPTURE_STREAM_OPTIONS, "Options", OPTCAT_SAVE_STREAM, true},
    {shell::ID_CAPTURE_IMAGE_OPTIONS, "Options", OPTCAT_SAVE_IMAGE, true},
};

}  // namespace

// Finds the command's entry and returns silently for an unknown id or a category without pages.
// Otherwise it runs the category's sheet modally, owned by the controller pane or, without one,
// parented to the main window.
void CZarnDoc::RunDocumentSheet(UINT id) {
  const TDocumentSheet* found = nullptr;
  for (const TDocumentSheet& entry : kDocumentSheets)
    if (entry.id == id) found = &entry;
  if (!found || !SheetHasPages(found->category)) return;
  const TDocumentSheet& sheet = *found;
  // The pages exchange their settings with the document through its
  // controller pane; the sheet's answer changes nothing here.
  QWidget* owner = m_pControllerView.data();
  ZarnOptions::CZarnOptions options(QString::fromLatin1(sheet.caption), owner, sheet.category,
                                    owner ? owner : shell::MainWindow());
  {
    // Holds the document's modal state only while the sheet is open; it ends before the toolbar
    // notice is sent.
    TModalScope modal(this);
    options.DoModal();
  }
  // Only the PIP sheet has toolbar buttons that show its settings, so only it notifies the frame.
  if (sheet.id != shell::ID_VIEW_PIP_OPTIONS) return;
  // The View toolbar's PIP buttons show what the pages left.
  pq::TFrameNotice notice;
  notice.operation = pq::APP_OP_WRITE;
  notice.code = static_cast<std::int32_t>(shell::ID_VIEW_PIP_OPTIONS);
  // A write notice carrying the PIP options command makes the main window refresh the View
  // toolbar's PIP buttons.
  pq::SendAppRecord(shell::MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_VIEW_BUTTON, notice);
}

// Binds each command and its update handler in m_Commands. The update handlers read the document's
// state every time they run, so the buttons follow it without further notices.
void CZarnDoc::RegisterToolCommands() {
  m_Commands.OnCommand(shell::ID_TOOLS_PSNR, [this] { OnToolsPsnr(); });
  m_Commands.OnUpdate(shell::ID_TOOLS_PSNR, [](pq::TCmdUI& ui) { ui.Enable(true); });

  m_Commands.OnCommand(shell::ID_VIEW_PIP_PRIMARY, [this] { TogglePip(0); });
  m_Commands.OnUpdate(shell::ID_VIEW_PIP_PRIMARY, [this](pq::TCmdUI& ui) {
    ui.Enable(true);
    // The check mark is the first pane's inset flag, the one TogglePip(0) flips.
    ui.SetCheck(Settings().m_Pip[0].bEnabled ? 1 : 0);
  });
  m_Commands.OnCommand(shell::ID_VIEW_PIP_ASSISTANT, [this] { TogglePip(1); });
  m_Commands.OnUpdate(shell::ID_VIEW_PIP_ASSISTANT, [this](pq::TCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(Settings().m_Pip[1].bEnabled ? 1 : 0);
  });

  m_Commands.OnCommand(shell::ID_VIEW_REFRESH, [this] { OnViewRefresh(); });
  m_Commands.OnUpdate(shell::ID_VIEW_REFRESH, [](pq::TCmdUI& ui) { ui.Enable(true); });

  // The document's own option sheets. A command is offered once the program
  // has a page of its category.
  for (const TDocumentSheet& sheet : kDocumentSheets) {
    // Copied so that each lambda captures its own entry's values.
    const UINT id = sheet.id;
    const std::int32_t category = sheet.category;
    const bool needsFirstChannel = sheet.needsFirstChannel;
    m_Commands.OnCommand(id, [this, id] { RunDocumentSheet(id); });
    m_Commands.OnUpdate(id, [this, category, needsFirstChannel](pq::TCmdUI& ui) {
      // For example, the image capture options are offered only when the save-image category has
      // pages and channel 0 holds a source.
      ui.Enable(SheetHasPages(category) && (!needsFirstChannel || m_Source[0].bOpen != 0));
    });
  }

  // View / Rotate and Reflect "Custom...": each channel's orientation.
  m_Commands.OnCommand(shell::ID_TRANSFORM_CUSTOM, [this] { RunTransformSheet(); });
  m_Commands.OnUpdate(shell::ID_TRANSFORM_CUSTOM,
                      [](pq::TCmdUI& ui) { ui.Enable(SheetHasPages(OPTCAT_TRANSFORM_2D)); });

  // Changing or saving what a document holds waits until it stops playing.
  m_Commands.OnCommand(shell::ID_FILE_SAVE_PROJECT, [] { WriteProjectXml(std::cout); });
  // Save Project and Close From are both greyed while the engine runs.
  m_Commands.OnUpdate(shell::ID_FILE_SAVE_PROJECT,
                      [this](pq::TCmdUI& ui) { ui.Enable(!m_Engine.IsRunning()); });
  m_Commands.OnCommand(shell::ID_FILE_CLOSE_FROM, [this] { OnFileCloseFrom(); });
  m_Commands.OnUpdate(shell::ID_FILE_CLOSE_FROM,
                      [this](pq::TCmdUI& ui) { ui.Enable(!m_Engine.IsRunning()); });
}

// Compares the front pictures of ports 0 and 1. If either is missing, the result is PSNR_FAILED
// and nothing is computed. Each known result shows one message, and the code is returned to the
// caller; an unknown code shows nothing.
int CZarnDoc::OnToolsPsnr() {
  // Whatever the ports show, turned as they are shown.
  const VideoPort::TPicture first = m_VideoPortHub.Port(0).FrontBitmap();
  const VideoPort::TPicture second = m_VideoPortHub.Port(1).FrontBitmap();
  // Read only for PSNR_OK; otherwise it stays 0.0.
  double psnr = 0.0;
  const int result = (first && second) ? Dib::ComputeBitmapPsnr(*first, *second, psnr) : Dib::PSNR_FAILED;
  switch (result) {
    case Dib::PSNR_OK: {
      // The value as "%f" writes it in the C locale (six decimals, a
      // decimal point), whatever the user's locale.
      std::string text = "PSNR = %f dB";
      char number[64];
      // Fixed notation with six decimals: 34.5 is written as 34.500000.
      const auto written = std::to_chars(number, number + sizeof number, psnr, std::chars_format::fixed, 6);
      // to_chars writes no terminator, so exactly the written characters replace the two-character
      // placeholder, giving "PSNR = 34.500000 dB".
      text.replace(text.find("%f"), 2, number, static_cast<std::size_t>(written.ptr - number));
      platform::ShowMessage(text);
      break;
    }
    case Dib::PSNR_IDENTICAL: platform::ShowMessage("Images 1 and 2 are identical"); break;
    case Dib::PSNR_SIZE_DIFFERS:
      platform::ShowMessage("PSNR can not be calculated.\nSizes of images are different.");
      break;
    case Dib::PSNR_FAILED: platform::ShowMessage("PSNR can not be calculated."); break;
    default: break;
  }
  return result;
}

// Only panes 0 and 1 have toggles; any other index is ignored. The method flips the pane's inset
// flag, repaints that pane if it has a view, and has the main window refresh the matching toolbar
// button.
void CZarnDoc::TogglePip(int pane) {
  if (pane < 0 || pane > 1) return;
  Settings().m_Pip[pane].bEnabled = !Settings().m_Pip[pane].bEnabled;
  if (ZarnView::CZarnView* view = PaneView(pane)) view->viewport()->update();
  pq::TFrameNotice notice;
  notice.operation = pq::APP_OP_WRITE;
  notice.code =
      static_cast<std::int32_t>(pane == 0 ? shell::ID_VIEW_PIP_PRIMARY : shell::ID_VIEW_PIP_ASSISTANT);
  pq::SendAppRecord(shell::MainWindow(), pq::WM_APP_FRAME_NOTIFY, pq::FRAME_NOTIFY_VIEW_BUTTON, notice);
}

// Repaints every pane that has a view; the pictures themselves are not reread.
void CZarnDoc::OnViewRefresh() {
  for (int pane = 0; pane < kPaneCount; ++pane)
    if (ZarnView::CZarnView* view = PaneView(pane)) view->viewport()->update();
}

// Writes an XML declaration (version 1.0, utf-8) to `out` and flushes, so the text reaches the
// stream at once.
void CZarnDoc::WriteProjectXml(std::ostream& out) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  document.save(out);
  out.flush();
}

// Out-of-range channels are ignored. The method clears the source and format, gives the reader an
// empty description and the range 0..0, then resets the port together with its orientation and
// bitmaps.
void CZarnDoc::CloseChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  m_Source[channel].Reset();
  m_Format[channel].Reset();
  m_pEngineLink->Reader(channel).SetDescription(ReadStream::TReaderSource{});
  m_pEngineLink->Reader(channel).SetFrameRange(0, 0);
  TVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.nPortIndex = channel;
  reset.bResetOrientation = 1;
  reset.bResetBitmaps = 1;
  m_VideoPortHub.UpdatePort(reset);
  // The size-changed flag is read from the same record after UpdatePort, so this call must follow
  // the reset.
  RefreshChannelPanes(channel, reset.bSizeChanged != 0);
  // A closed channel takes part in nothing until enabled again; the primary
  // channel always does.
  const bool primary = channel == 0;
  m_bNavigate[channel] = primary;
  EngineChannel(channel).bPlayEnable = primary;
  EngineChannel(channel).bReplayEnable = primary;
  m_pDvd->m_bDvdNavigate[channel] = primary;
  m_bHasPicture[channel] = false;
}

// Does nothing while the engine runs. With more than one channel open, the user picks the channels
// to close; with one or none, every open channel closes without a dialog.
void CZarnDoc::OnFileCloseFrom() {
  if (m_Engine.IsRunning()) return;
  // Counted first so that m_nOpenCount decides whether to ask.
  CountOpenChannels();
  std::array<std::uint8_t, 4> close{};
  if (m_nOpenCount > 1) {
    std::array<std::uint8_t, 4> openFlags{};
    for (std::size_t ch = 0; ch < kChannelCount; ++ch) openFlags[ch] = m_Source[ch].bOpen ? 1 : 0;
    // A prompt set in m_Dialogs takes the dialog's place.
    const TDialogRunners::TCloseFromPrompt& prompt = m_Dialogs.closeFrom;
    bool accepted = false;
    {
      TModalScope modal(this);
      accepted = prompt ? prompt(openFlags, close) : RunCloseFromDialog(openFlags, close);
    }
    // A cancelled prompt closes nothing and sends no notices.
    if (!accepted) return;
  } else {
    for (std::size_t ch = 0; ch < kChannelCount; ++ch) close[ch] = m_Source[ch].bOpen ? 1 : 0;
  }
  bool closed = false;
  // The flags are indexed by channel, so the primary channel can be closed too.
  for (int ch = 0; ch < kChannelCount; ++ch) {
    if (!close[static_cast<std::size_t>(ch)]) continue;
    CloseChannel(ch);
    closed = true;
  }
  // Recounted so that the count matches the channels left open.
  CountOpenChannels();
  const TMediaSource& primary = m_Source[0];
  // The caption name comes from the primary channel: a device source shows its display name,
  // anything else its path, including a source just reset by CloseChannel.
  SetSourceDisplayName(primary.eStreamType == ST_SYSTEM_DEVICE ? primary.sDisplayName : primary.sPath, 0);
  // The controller is updated only when something closed and the pane exists; the explorer is
  // notified either way.
  if (closed && m_pControllerView)
    pq::SendAppMessage(m_pControllerView.data(), pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
}

}  // namespace ZarnDoc
