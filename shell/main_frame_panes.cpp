// The main frame's part of the explorer and properties panes: the bodies
// of the two docking panes and the notices documents send them.

#include <QDockWidget>

#include <array>
#include <cstdint>

#include "shell/document_template.h"
#include "shell/explorer_pane.h"
#include "shell/explorer_request.h"
#include "shell/main_frame.h"
#include "shell/properties_pane.h"

namespace MainFrame {

using platform::qt::TFrameNotice;

void CMainFrame::CreatePaneBodies() {
  m_pExplorerBody = new shell::CSolutionExplorer(
      [this](QWidget* parent) { return CreateContextMenu(kExplorerContextMenu, parent); },
      m_state.toolbarImageStyle);
  m_explorer->setWidget(m_pExplorerBody);
  m_pPropertiesBody = new shell::CPropertiesWnd(m_state.toolbarImageStyle);
  m_properties->setWidget(m_pPropertiesBody);
}

void CMainFrame::OnExplorerFrameNotice(TFrameNotice& notice) {
  if (!m_pExplorerBody) return;
  switch (notice.code) {
    case platform::qt::FRAME_REQ_EXPLORER_REBUILD:
      notice.answered = m_pExplorerBody->RebuildTree() ? 1 : 0;
      break;
    case platform::qt::FRAME_REQ_EXPLORER_ADD_DOC:
    case platform::qt::FRAME_REQ_EXPLORER_REMOVE_DOC:
    case platform::qt::FRAME_REQ_EXPLORER_UPDATE_DOC:
      notice.answered = m_pExplorerBody->OnExplorerNotice(notice) ? 1 : 0;
      break;
    default: break;
  }
  // The active document changed (a channel opened or closed, its title):
  // the properties pane shows it as it is now.
  if (notice.code == platform::qt::FRAME_REQ_EXPLORER_ADD_DOC ||
      notice.code == platform::qt::FRAME_REQ_EXPLORER_UPDATE_DOC) {
    const shell::IMediaDocument* active = ActiveDocument();
    if (active && active->Number() == notice.document) ShowActiveDocumentProperties();
  }
}

void CMainFrame::ShowActiveDocumentProperties() {
  if (!m_pPropertiesBody) return;
  shell::IMediaDocument* document = ActiveDocument();
  if (!document) return;
  ZarnTypes::TExplorerDocInfo info;
  ZarnTypes::TExplorerRequest request;
  request.nOperation = ZarnTypes::EXPLORER_OP_DESCRIBE;
  request.identity.nKind = 1;
  request.identity.nNumber = document->Number();
  request.pInfo = &info;
  if (!document->OnExplorerRequest(request) || !request.bAnswered) return;
  // The notice the document itself sends when asked for its properties.
  const std::array<std::int32_t, 4> block = ZarnTypes::kPropertiesNoticeBlock;
  const TFrameNotice notice = ZarnTypes::MakePropertiesNotice(block, request);
  m_pPropertiesBody->ShowDocumentProperties(notice);
}

void CMainFrame::OnPropertiesFrameNotice(TFrameNotice& notice) {
  // Answered when the pane shows the document, so that the document's
  // Properties action reports whether it was carried out. The pane is
  // hidden at a first start (or closed by the user): what it was asked to
  // show comes into view with it.
  if (!m_pPropertiesBody || !m_pPropertiesBody->ShowDocumentProperties(notice)) return;
  notice.answered = 1;
  if (m_properties) {
    m_properties->show();
    m_properties->raise();
  }
}

}  // namespace MainFrame
