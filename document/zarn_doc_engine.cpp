#include "document/zarn_doc_engine.h"
#include "document/doc_recording.h"

#include <cmath>

#include <QCoreApplication>
#include <QEvent>

#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "platform/qt/app_messages.h"

namespace ZarnDoc {

namespace pq = platform::qt;
using Zarn::kEngineChannels;

namespace {

// One posted notice of the engine: its kind and, for the slider, the channel.
class TEngineNotice : public QEvent {
 public:
  TEngineNotice(int kind, int channel)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + kind)), m_nChannel(channel) {}
  int Channel() const { return m_nChannel; }

 private:
  int m_nChannel;
};

}  // namespace

CZarnDocEngineLink::CZarnDocEngineLink(CZarnDoc* document) : m_pDocument(document) {
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    m_pReadStream[ch] = std::make_unique<ReadStream::CReadStream>(ch);
    m_pReader[ch] = std::make_unique<Zarn::CReadStreamChannel>(m_pReadStream[ch].get());
  }
  document->m_Engine.SetOwner(this, &document->m_VideoPortHub);
  document->m_StreamBuffer->m_pSysDir = &document->ch_sSysDirOOV;
  document->m_Engine.SetStreamBuffer(document->m_StreamBuffer.get());
  m_pFtpInput = std::make_unique<Zarn::CFtpInput>(document->m_Engine, *document->m_StreamBuffer);
  m_pNetworkRole = std::make_unique<Zarn::CNetworkRole>(&document->m_Engine);
}

CZarnDocEngineLink::~CZarnDocEngineLink() {
  m_pDocument->m_Engine.Shutdown();
  m_pFtpInput.reset();
  m_pDocument->m_Engine.SetStreamBuffer(nullptr);
  m_pDocument->m_Engine.SetOwner(nullptr, nullptr);
}

void CZarnDocEngineLink::SetChannelReader(int channel, std::unique_ptr<Zarn::IChannelReader> reader) {
  if (channel < 0 || channel >= kEngineChannels || m_pDocument->m_Engine.IsRunning()) return;
  m_pReader[channel] = std::move(reader);
}

void CZarnDocEngineLink::GetSessionConfig(Zarn::TSessionConfig& config) {
  const CZarnDoc& doc = *m_pDocument;
  for (int ch = 0; ch < kEngineChannels; ++ch) config.source[ch] = doc.m_Source[ch];
  config.nCtrlPeriod = doc.ch_nDecoderCtrlPeriod;
  config.nVideoOutPeriod = doc.ch_nDecoderVideoOutPeriod;
  config.nVideoOutDelay = doc.ch_nDecoderVideoOutDelay;
  config.nRequestToStopPeriod = doc.ch_nDecoderRequestToStopPeriod;
  config.bDecoderMpeg2 = doc.ch_bEnableDecoderMpeg2;
  config.bDecoderH264 = doc.ch_bEnableDecoderH264;
  config.bSocketServClient = doc.ch_bEnableSocketServClient;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    config.bProcess[ch] = doc.ch_bEnableProcess[ch];
    config.bClientProcess[ch] = doc.ch_bEnableClientProcess[ch];
  }
  config.bIsServerDecoder = doc.ch_bIsServerDecoder;
  config.bIsClientDecoder = doc.ch_bIsClientDecoder;
  config.bFtpSource = doc.ch_bEnableFtpSource;
  config.nDelayFtpBuffer = doc.ch_nDelayFtpBuffer;
  config.sFtpSite = doc.m_strFtpSite;
  config.sFtpUser = doc.m_strFtpUser;
  config.sFtpPassword = doc.m_strFtpPassword;
  config.sRemoteFile = doc.m_strFtpFile;
  config.sLocalFile = doc.ch_sLocalFile;
  config.sSysDirOOV = doc.ch_sSysDirOOV;
  config.sIPAddressServer = doc.ch_sIPAddressServer;
  for (int pane = 0; pane < kEngineChannels; ++pane) config.nPaneChannel[pane] = doc.m_nPaneChannel[pane];
  config.bFrameInfo = doc.m_bVideoInfo[0] != 0;  // the video page's "Enable frame index and time info"
  config.nSyncMode = doc.m_nSyncMode;            // the video page's "Channel synchronisation"
  for (int ch = 0; ch < kEngineChannels; ++ch) config.nFramePeriod[ch] = doc.ChannelFramePeriod(ch);
  // The recorders' numbers and settings for the session, handed to the
  // session thread by value.
  RecordWriter::TRecordStart recording;
  m_pDocument->Recording().MakeRecordStart(recording);
  m_pDocument->Recording().Writer().SetSessionStart(recording);
  // The writer threads never ask the UI for their settings: each recorder
  // takes a copy now, with whether its channel is live (a capture device
  // drops frames the writer cannot take rather than hold up its graph), and
  // the channel's frame period.
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    const bool live = doc.m_Source[ch].eStreamType == ZarnTypes::ST_SYSTEM_DEVICE;
    m_pDocument->Recording().Recorder(ch).HandOverSessionSettings(live,
                                                                  doc.Recording().RecordingFramePeriod(ch));
  }
  m_pFtpInput->Configure(config);
}

void CZarnDocEngineLink::PushRecordedFrame(int channel, int procId,
                                           const ZarnTypes::TMediaFrameNotice& frame) {
  if (channel < 0 || channel >= kEngineChannels) return;
  m_pDocument->Recording().Recorder(channel).PushFrame(procId, &frame);
}

bool CZarnDocEngineLink::PullRecordFrame(int channel, const ZarnTypes::TMediaSender* sender,
                                         ZarnTypes::TDataFrame* request) {
  if (channel < 0 || channel >= kEngineChannels) return false;
  return m_pDocument->Recording().Recorder(channel).PullFrame(sender, request);
}

Zarn::IChannelReader* CZarnDocEngineLink::ChannelReader(int channel) {
  return channel >= 0 && channel < kEngineChannels ? m_pReader[channel].get() : nullptr;
}

void CZarnDocEngineLink::Post(TEngineEvent kind, int channel) {
  QCoreApplication::postEvent(this, new TEngineNotice(kind, channel));
}

void CZarnDocEngineLink::PostEngineUpdate() { Post(EV_UPDATE, 0); }
void CZarnDocEngineLink::PostTimeTick() { Post(EV_TIME_TICK, 0); }
void CZarnDocEngineLink::PostChannelSlider(int channel) { Post(EV_CHANNEL_SLIDER, channel); }
void CZarnDocEngineLink::PostSessionEnded() { Post(EV_SESSION_ENDED, 0); }

void CZarnDocEngineLink::customEvent(QEvent* event) {
  const int kind = event->type() - QEvent::User;
  const int channel = static_cast<TEngineNotice*>(event)->Channel();
  CZarnDoc& doc = *m_pDocument;
  QObject* controller = doc.ControllerView();
  switch (kind) {
    case EV_UPDATE: {
      const std::uint32_t bits = doc.m_Engine.TakePendingUpdates();
      bool shown = false;
      for (int ch = 0; ch < kEngineChannels; ++ch) {
        if (bits & (Zarn::ENGINE_UPDATE_RESCALE_0 << ch))
          doc.RefreshChannelPanes(ch, true);
        else if (bits & (Zarn::ENGINE_UPDATE_REPAINT_0 << ch))
          doc.RefreshChannelPanes(ch, false);
        else {
          // The counter moved without a picture (frames skipped up to a
          // range's start): it names the engine's count again.
          if (bits & Zarn::ENGINE_UPDATE_COUNTERS) doc.m_PanePicture[ch].frameNumber = -1;
          continue;
        }
        shown = true;
        // A sequence's tab names the file now shown.
        doc.NameShownFile(ch);
      }
      // A new picture in a channel moves the controller's counter, time and
      // position with it.
      if (controller && (bits & Zarn::ENGINE_UPDATE_EVERYTHING))
        pq::SendAppMessage(controller, pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
      else if (controller && (shown || (bits & Zarn::ENGINE_UPDATE_COUNTERS)))
        pq::SendAppMessage(controller, pq::WM_APP_CONTROLLER_UPDATE, 1, 0);
      break;
    }
    case EV_TIME_TICK:
      if (controller) pq::SendAppMessage(controller, pq::WM_APP_TIME_TICK, 0, 0);
      break;
    case EV_CHANNEL_SLIDER:
      if (controller)
        pq::SendAppMessage(controller, pq::WM_APP_CHANNEL_SLIDER, static_cast<pq::WPARAM>(channel), 3);
      break;
    case EV_SESSION_ENDED:
      // Nothing plays: the panes paint the pictures on show.
      for (auto& painted : doc.m_PanePicture) painted = CZarnDoc::TPanePicture{};
      doc.m_bPanesFollowSession = false;
      // A seek made while the session ended lands now.
      doc.CarryOutHeldSeeks();
      if (controller) pq::SendAppMessage(controller, pq::WM_APP_CONTROLLER_UPDATE, 3, 0);
      break;
    default: QObject::customEvent(event);
  }
}

}  // namespace ZarnDoc
