#pragma once
// The document's side of the engine: the owner interface the Qt-free engine
// calls from its worker threads, implemented with posted events that the UI
// thread turns into the controller pane's and the panes' messages. No engine
// thread ever waits for the UI thread.

#include <QObject>

#include <memory>

#include "document/engine/engine_owner.h"
#include "document/engine/ftp_input.h"
#include "document/engine/network_role.h"
#include "io/read_stream.h"

namespace ZarnDoc {

class CZarnDoc;

class CZarnDocEngineLink : public QObject, public Zarn::IEngineOwner {
 public:
  // Links the document's engine to this owner and the document's ports.
  explicit CZarnDocEngineLink(CZarnDoc* document);
  // Stops the engine's session and joins it: nothing of the engine calls
  // the document once the link is gone.
  ~CZarnDocEngineLink() override;

  // The channel's reader (channel 0..3). The document's loaders describe
  // the source to it; the engine binds and runs it while a session plays.
  ReadStream::CReadStream& Reader(int channel) { return *m_pReadStream[Clamp(channel)]; }
  // Replaces how the engine reaches a channel's reader (null: the channel
  // has none); refused while a session runs.
  void SetChannelReader(int channel, std::unique_ptr<Zarn::IChannelReader> reader);

  // ---- Zarn::IEngineOwner
  void GetSessionConfig(Zarn::TSessionConfig& config) override;
  Zarn::IChannelReader* ChannelReader(int channel) override;
  void PostEngineUpdate() override;
  void PostTimeTick() override;
  void PostChannelSlider(int channel) override;
  void PostSessionEnded() override;
  void DecodedFrameShown(std::int32_t frameNumber, const std::uint8_t* yuv420, std::int32_t width,
                         std::int32_t height) override;
  void FrameShown(int channel, std::int32_t frameNumber) override;
  void PrepareRecorders() override;
  void CloseRecorders() override;
  // The recorders' frame pipeline: a channel's stored frames go into its
  // recorder (producer thread), and its writer job takes them out (writer
  // thread).
  void PushRecordedFrame(int channel, int procId, const ZarnTypes::TMediaFrameNotice& frame) override;
  bool PullRecordFrame(int channel, const ZarnTypes::TMediaSender* sender,
                       ZarnTypes::TDataFrame* request) override;
  // A capture session's findings, handed to the document on the UI thread
  // (zarn_doc_device.cpp).
  bool DeviceKindDetected(int channel, const DVGraph::TDeviceFindings& findings) override;

  // ---- OOV stream input
  // The session's FTP input (session thread) and its temporary files at the
  // end of every session.
  bool StartFtpInput(const Zarn::TSessionConfig& config) override;
  void SessionTornDown() override;
  // A client decoder's temporary files, when its server starts a new
  // session on record `nIndex` (the OOV client's owner request): "*.tm*" in
  // the record's first folder, "*.yu*" in its second; an empty folder
  // deletes nothing. Texts go to the diagnostic log.
  bool DeleteClientTempFiles(std::int32_t nIndex, const std::string& sFirstFolder,
                             const std::string& sSecondFolder);
  Zarn::CFtpInput& FtpInput() { return *m_pFtpInput; }
  // A DVD session asks for the pane that shows its channel (the document's
  // DVD request entry answers in the record; the result is always false).
  bool VideoWindowRequest(int channel, ZarnTypes::TDvdRequest& request) override;

  // The events the engine's notices become (QEvent::User + n).
  enum TEngineEvent : int { EV_UPDATE = 1, EV_TIME_TICK = 2, EV_CHANNEL_SLIDER = 3, EV_SESSION_ENDED = 4 };

 protected:
  void customEvent(QEvent* event) override;

 private:
  void Post(TEngineEvent kind, int channel);
  static int Clamp(int channel) {
    return channel < 0 ? 0 : channel >= Zarn::kEngineChannels ? Zarn::kEngineChannels - 1 : channel;
  }

  CZarnDoc* m_pDocument;
  std::unique_ptr<ReadStream::CReadStream> m_pReadStream[Zarn::kEngineChannels];
  std::unique_ptr<Zarn::IChannelReader> m_pReader[Zarn::kEngineChannels];

  // ---- OOV stream input
  std::unique_ptr<Zarn::CFtpInput> m_pFtpInput;

  // ---- server and client decoders
 public:
  // The session's network role (session thread: start and tear-down; tick
  // thread: the messages). A peer's STOP takes the Stop command's path.
  bool StartNetworkRole(const Zarn::TSessionConfig& config) override;
  void PollNetworkRole(bool stopping) override;
  void StopNetworkRole() override;
  Zarn::CNetworkRole& NetworkRole() { return *m_pNetworkRole; }

 private:
  std::unique_ptr<Zarn::CNetworkRole> m_pNetworkRole;
};

}  // namespace ZarnDoc
