// The end every picture that enters a channel without a file shares (the
// clipboard's, a scanner's): the picture goes into the channel's port, and
// only once it is in does the channel get its new source records, name and
// panes.

#include <QApplication>

#include "document/child_frame.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "platform/qt/app_messages.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using namespace ZarnTypes;

bool CZarnDoc::ShowNewPicture(int channel, TFrameBuffer& frame, const TNewPicture& picture) {
  if (channel < 0 || channel >= kChannelCount) return false;
  // The new picture starts upright. The port is changed only when the
  // picture is in: a picture that fails leaves the channel as it was.
  VideoPort::CVideoPort& port = m_VideoPortHub.Port(channel);
  const std::int32_t orientation = port.Orientation();
  VideoPortUpdate::CVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.nPortIndex = channel;
  reset.bResetOrientation = 1;
  m_VideoPortHub.UpdatePort(reset);
  VideoPortUpdate::CVideoPortUpdate copy;
  copy.nCommand = VPU_COPY_FRAME;
  copy.nPortIndex = channel;
  copy.pSourceFrame = &frame;
  copy.bSwap = 1;
  if (!m_VideoPortHub.UpdatePort(copy)) {
    VideoPortUpdate::CVideoPortUpdate back;
    back.nCommand = VPU_ORIENT;
    back.nPortIndex = channel;
    back.nOrientation = orientation;
    back.bAbsolute = 1;
    back.bStoreOnly = 1;
    m_VideoPortHub.UpdatePort(back);
    return false;
  }

  const std::string name = picture.name ? picture.name() : std::string();
  m_bHasPicture[channel] = true;
  TMediaSource& source = m_Source[channel];
  source.Reset();
  source.eState = SOURCE_STATE_LOADED;
  source.bLoaded = TRUE_;
  source.bOpen = TRUE_;
  source.eStreamType = picture.eType;
  source.eSourceCategory = picture.eCategory;
  source.eFileFormat = picture.eFormat;
  source.sPath = name;
  source.sDisplayName = name;
  source.nWidth = frame.nWidth;
  source.nHeight = frame.nHeight;
  source.bRead = TRUE_;
  source.eFramePixelFormat = picture.eFramePixelFormat;
  source.nPictureCount = 1;
  m_Format[channel].Reset();
  m_Format[channel].eStreamType = picture.eType;
  // A new source: no audio attached from another channel.
  m_pEngineLink->Reader(channel).DeviceSettings().ResetAttachSettings();
  RefreshChannelPanes(channel, true);
  SetSourceDisplayName(name, channel);

  if (m_pChildFrame)
    pq::SendAppMessage(m_pChildFrame.data(), pq::WM_APP_PANE_COMMAND, PANE_CMD_SHOW_CHANNEL,
                       static_cast<pq::LPARAM>(channel));
  if (m_pControllerView) pq::SendAppMessage(m_pControllerView.data(), pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
  NotifyExplorer(pq::FRAME_REQ_EXPLORER_UPDATE_DOC);
  return true;
}

}  // namespace ZarnDoc
