#include "document/engine/network_role.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "document/engine/ftp_input.h"
#include "document/engine/zarn.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace Zarn {

namespace {
// One connect round of the client a second; a connect waits at most that.
constexpr std::int32_t kRoundMs = 1000;

// The variable that names other ports than the set-up's ("message,second",
// each 1..65535), so that a test can give the decoders ports the system
// chose and run beside another run of itself.
constexpr const char* kPortsVariable = "TOVRIN_DECODER_PORTS";

bool ParsePort(std::string_view text, std::uint16_t* port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}
}  // namespace

void SessionPorts(const TSessionConfig& config, std::uint16_t ports[2]) {
  ports[0] = config.nServerPort[0];
  ports[1] = config.nServerPort[1];
  const char* named = std::getenv(kPortsVariable);
  if (!named) return;
  const std::string_view text(named);
  const std::size_t comma = text.find(',');
  std::uint16_t message = 0;
  std::uint16_t second = 0;
  if (comma == std::string_view::npos || !ParsePort(text.substr(0, comma), &message) ||
      !ParsePort(text.substr(comma + 1), &second)) {
    platform::LogLine("%s is not two ports (\"message,second\"): the set-up's ports are used",
                      kPortsVariable);
    return;
  }
  ports[0] = message;
  ports[1] = second;
}

CNetworkRole::CNetworkRole(CZarn* engine) : m_pEngine(engine) {}

CNetworkRole::~CNetworkRole() {
  if (m_pServer) m_pServer->CloseSockets();
  if (m_pClient) m_pClient->CloseSockets();
}

bool CNetworkRole::Start(const TSessionConfig& config) {
  m_bConnected.store(false);
  m_bNotYetServed.store(false);
  m_nRounds.store(0);
  m_bServer = config.bIsServerDecoder;
  m_bClient = !m_bServer && config.bIsClientDecoder;
  m_bDecoderH264 = config.bDecoderH264;
  m_Master.ResetAllConnections();
  std::uint16_t ports[2] = {};
  SessionPorts(config, ports);
  if (m_bServer) {
    if (!m_pServer || m_nServerPort[0] != ports[0] || m_nServerPort[1] != ports[1]) {
      m_pServerShown.store(nullptr, std::memory_order_release);
      m_pServer = std::make_unique<OOVServer::COOVServer>(ports[0], ports[1]);
      m_pServerShown.store(m_pServer.get(), std::memory_order_release);
      m_nServerPort[0] = ports[0];
      m_nServerPort[1] = ports[1];
    }
    m_pServer->ResetAllConnections();
    if (!OpenServerSockets(config)) {
      // A stop ends the wait without a message; a socket that cannot be
      // opened is shown.
      m_pServer->CloseSockets();
      return false;
    }
  } else if (m_bClient) {
    // The client object lives as long as its ports: other threads may hold
    // the published one while the next session of the same set-up starts.
    if (!m_pClient || m_pClient->MessagePort() != ports[0] || m_pClient->SecondPort() != ports[1]) {
      m_pClientShown.store(nullptr, std::memory_order_release);
      m_pClient = std::make_unique<OOVClient::COOVClient>(this, ports[0], ports[1]);
      m_pClientShown.store(m_pClient.get(), std::memory_order_release);
    }
    m_pClient->ResetAllConnections();
    if (!ConnectClientSockets(config)) {
      m_pClient->CloseSockets();
      return false;
    }
  } else {
    return true;  // neither role: nothing on the network
  }
  m_bConnected.store(true, std::memory_order_release);
  return true;
}

bool CNetworkRole::OpenServerSockets(const TSessionConfig& config) {
  // Only the configured address: an empty one is no address, and the
  // listening fails with its message rather than opening every interface.
  if (!m_pServer->StartListening(config.sIPAddressServer.c_str())) {
    platform::ShowMessage("Can not open OOV Socket for Server...");
    return false;
  }
  if (m_pEngine->StopRequested()) return false;
  // A period of 0 polls every millisecond; each wait ends on the stop.
  const std::int32_t period = config.nCtrlPeriod > 0 ? config.nCtrlPeriod : 1;
  for (;;) {
    if (m_pServer->AcceptPeers()) return true;
    if (!m_pEngine->SleepUnlessStopped(period)) return false;
  }
}

bool CNetworkRole::ConnectClientSockets(const TSessionConfig& config) {
  for (;;) {
    if (m_pEngine->StopRequested()) return false;
    m_nRounds.fetch_add(1);
    const bool both = m_pClient->ConnectSockets(config.sIPAddressServer, std::chrono::milliseconds(kRoundMs));
    if (!m_pEngine->SleepUnlessStopped(kRoundMs)) return false;
    if (both) return true;
  }
}

void CNetworkRole::PulseHelpers() {
  for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i) {
    OOVRecords::TOovProcessSlot& slot = m_Master.Slot(i);
    if (!slot.bActive.load()) continue;
    if (slot.bStop.load() || !slot.bRunning.load() || (slot.bStarted.load() && !slot.bStartedB.load()))
      m_Master.Event(i + 4).Pulse();
  }
}

void CNetworkRole::Poll(bool stopping) {
  if (!m_bConnected.load(std::memory_order_acquire)) return;
  if (m_pEngine->m_bProcessStarted.load() && m_bDecoderH264) PulseHelpers();
  if (m_bServer) {
    m_pServer->ReceiveMessages();
    m_pServer->WatchSecondConnection();
    // A port whose peer left, or was refused for sending no messages, serves
    // the next peer waiting in its queue.
    m_pServer->AcceptPeers();
    for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i) {
      OOVRecords::TOovServerRecord& record = m_pServer->Record(i);
      if (!record.bConnected.load()) continue;
      const std::int32_t state = record.nState.load();
      if (state == 1 || state == 7 || (state == 5 && m_pServer->MessageCount(i) > 0))
        m_Master.Event(i).Pulse();
    }
  } else if (m_bClient) {
    const bool wasUp = m_pClient->MessageSocket().IsOpen() && m_pClient->SecondSocket().IsOpen();
    m_pClient->ReceiveMessages();
    m_pClient->WatchSecondConnection();
    for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i) {
      OOVRecords::TOovClientRecord& record = m_pClient->Record(i);
      if (!record.bConnected.load()) continue;
      // A stopping session's records stop: a START_SESSION then deletes the
      // files but is no longer answered.
      if (stopping) record.nState.store(OOVRecords::kStateStopped);
      if (m_pClient->MessageCount(i) > 0) m_pClient->HandleMessage(i);
    }
    if (wasUp && !(m_pClient->MessageSocket().IsOpen() && m_pClient->SecondSocket().IsOpen())) ServerLeft();
  }
}

void CNetworkRole::ServerLeft() {
  {
    platform::TLockGuard lock(m_pClient->SendLock());
    m_pClient->CloseSockets();
  }
  platform::LogLine("OOV client: the server left; both connections are closed");
  // As a STOP for every peer record: the session ends, and runs again (to
  // wait for the server) when a connected record asked for that, or when it
  // ran again to wait for the next server and this one never served it.
  bool served = false;
  for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i) {
    OOVRecords::TOovClientRecord& record = m_pClient->Record(i);
    served = served || record.bConnected.load();
    record.bRestart.store(true);
  }
  m_bNotYetServed.store(!served && m_pEngine->RunsAgain());
  RequestSessionStop();
}

void CNetworkRole::Stop() {
  if (!m_bConnected.exchange(false)) return;
  if (m_bServer) {
    for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i)
      if (m_pServer->Record(i).bConnected.load()) m_pServer->SendStop(i);
    // The peers read their STOPs and the end; what they answer is read
    // before the sockets close.
    m_pServer->Goodbye();
  } else if (m_bClient) {
    for (std::int32_t i = kFirstPeer; i <= kLastPeer; ++i) {
      const OOVRecords::TOovClientRecord& record = m_pClient->Record(i);
      if (record.bConnected.load() && record.bRestart.load()) m_pEngine->m_bRepeatSession.store(true);
    }
    if (m_bNotYetServed.load()) m_pEngine->m_bRepeatSession.store(true);
    m_pClient->Goodbye();
  }
}

bool CNetworkRole::DeleteClientTempFiles(std::int32_t /*nIndex*/, const std::string& sFirstFolder,
                                         const std::string& sSecondFolder) {
  return CFtpInput::DeleteClientTempFilesToLog(sFirstFolder, sSecondFolder);
}

void CNetworkRole::RequestSessionStop() { m_pEngine->StopForPeer(); }

}  // namespace Zarn
