/*
 * Runs the server side of the two OOV connections: it listens on two ports, accepts one peer on
 * each, queues messages from the first into the per-ProcId records' rings and sends STOP on it.
 * The receive step and the Push/Pop/Peek/Count calls all reach the rings under MessageLock, and
 * sends go under SendLock. Goodbye drains both peers before CloseSockets drops the listeners and
 * resets the readers.
 */
#include "io/oov/oov_server.h"

#include "io/oov/oov_connection.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace OOVServer {

using OOVMessages::TOovMessageSlot;

COOVServer::COOVServer(std::uint16_t nMessagePort, std::uint16_t nSecondPort)
    : m_nPorts{nMessagePort, nSecondPort} {
  ResetAllConnections();
}

bool COOVServer::ResetConnection(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return false;
  bool ok;
  {
    // The reset runs under the message lock because the receive step may be queuing into this same
    // ring.
    platform::TLockGuard lock(MessageLock());
    ok = m_Records[nIndex].Reset();
  }
  if (!ok) platform::ShowMessage("Size of socket message buffer is too small");
  return ok;
}

void COOVServer::ResetAllConnections() {
  for (std::int32_t i = 0; i < OOVRecords::kConnectionCount; ++i) ResetConnection(i);
}

bool COOVServer::StartListening(const char* address) {
  for (int i = 0; i < 2; ++i) {
    // Both ports listen or neither: if port 1 fails after port 0 succeeded, port 0 is closed too
    // and false is returned.
    if (!m_Listen[i].StartListening(address, m_nPorts[i])) {
      m_Listen[0].Close();
      m_Listen[1].Close();
      return false;
    }
  }
  return true;
}

std::uint16_t COOVServer::ListenPort(int nSocket) const {
  return m_Listen[nSocket].IsOpen() ? m_Listen[nSocket].LocalPort() : 0;
}

bool COOVServer::AcceptPeers() {
  for (int i = 0; i < 2; ++i) {
    if (m_Peer[i].IsOpen() || !m_Listen[i].IsOpen()) continue;
    // A newly accepted peer gets a reset reader, so no kept bytes or refusal from an earlier
    // connection carry into its stream; the call returns true only once both peers are connected.
    if (m_Listen[i].Accept(m_Peer[i])) (i == 0 ? m_Reader : m_SecondReader).Reset();
  }
  return m_Peer[0].IsOpen() && m_Peer[1].IsOpen();
}

void COOVServer::CloseSockets() {
  for (int i = 0; i < 2; ++i) {
    m_Listen[i].Close();
    m_Peer[i].Close();
  }
  m_Reader.Reset();
  m_SecondReader.Reset();
}

bool COOVServer::WatchSecondConnection() {
  return OOVConnection::WatchSecondConnection(m_Peer[1], m_SecondReader, "server");
}

void COOVServer::Goodbye() {
  OOVConnection::Goodbye(m_Peer[0], m_Peer[1], [this] { ReceiveMessages(); });
  CloseSockets();
}

bool COOVServer::ReceiveMessages() {
  // Every ProcId the reader delivers is below 64, and kConnectionCount is 64, so it always indexes
  // m_Records.
  return OOVConnection::ReceiveIntoRings(
      m_Peer[0], m_Reader, "server", MessageLock(), m_nFullRingDrops,
      [&](std::int32_t procId) -> OOVRecords::TMessageRing& { return m_Records[procId].messages; });
}

bool COOVServer::PushMessage(std::int32_t nIndex, const TOovMessageSlot& message) {
  return ValidIndex(nIndex) && OOVRecords::PushLocked(MessageLock(), m_Records[nIndex].messages, message);
}

bool COOVServer::PopMessage(std::int32_t nIndex) {
  return ValidIndex(nIndex) && OOVRecords::PopLocked(MessageLock(), m_Records[nIndex].messages);
}

bool COOVServer::PeekMessage(std::int32_t nIndex, TOovMessageSlot& message) {
  return ValidIndex(nIndex) && OOVRecords::PeekLocked(MessageLock(), m_Records[nIndex].messages, message);
}

std::int32_t COOVServer::MessageCount(std::int32_t nIndex) {
  return ValidIndex(nIndex) ? OOVRecords::CountLocked(MessageLock(), m_Records[nIndex].messages) : 0;
}

bool COOVServer::SendStop(std::int32_t nIndex) {
  const auto m = OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_STOP, static_cast<std::uint32_t>(nIndex));
  // The send lock keeps two sends from interleaving their bytes on the message connection.
  platform::TLockGuard lock(SendLock());
  return OOVConnection::SendWhole(m_Peer[0], m.data(), m.size(), "server");
}

}  // namespace OOVServer
