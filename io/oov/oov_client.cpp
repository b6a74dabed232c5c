/*
 * Client side of the OOV control connection, keeping one record per peer ProcId. Each record holds
 * a message ring and a VSDPB ring. ConnectSockets opens the message and second sockets. On the
 * tick thread, ReceiveMessages moves whole messages from the message socket into the ring of their
 * ProcId, and HandleMessage then takes the oldest one and acts on its type. A START_SESSION may be
 * answered with SendSessionStarted, and a VSDPB push goes into the record's VSDPB ring. Each ring
 * kind has its own lock, and sends go under the send lock.
 */
#include "io/oov/oov_client.h"

#include "io/oov/oov_connection.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace OOVClient {

using OOVMessages::TOovMessageSlot;

COOVClient::COOVClient(OOVOwner::IOOVOwner* pOwner, std::uint16_t nMessagePort, std::uint16_t nSecondPort)
    : m_pOwner(pOwner), m_nPorts{nMessagePort, nSecondPort} {
  // Every record is reset here, so the rings can be used before any socket connects.
  ResetAllConnections();
}

bool COOVClient::ResetConnection(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return false;
  bool ok;
  {
    // Both ring locks are held, so no push or pop of either kind overlaps the reset. Nowhere else
    // in this class is one taken while the other is held.
    platform::TLockGuard vsdpb(VsdpbLock());
    platform::TLockGuard messages(MessageLock());
    ok = m_Records[nIndex].Reset();
  }
  // The message box comes only from setting up a record, never from anything a peer sends, and it
  // is shown after the locks are released.
  if (!ok) platform::ShowMessage("Size of socket message buffer is too small");
  return ok;
}

void COOVClient::ResetAllConnections() {
  for (std::int32_t i = 0; i < OOVRecords::kConnectionCount; ++i) ResetConnection(i);
}

bool COOVClient::ConnectSockets(const std::string& host, std::chrono::milliseconds timeout) {
  // Index i selects the socket, its port in m_nPorts[i], and its reader (0: message, 1: second).
  OOVSocketClient::COOVSocketClient* sockets[2] = {&m_MessageSocket, &m_SecondSocket};
  bool all = true;
  for (int i = 0; i < 2; ++i) {
    OOVSocketClient::COOVSocketClient& s = *sockets[i];
    // An open socket is skipped, so calling again retries only the ones that failed.
    if (s.IsOpen()) continue;
    if (!s.Socket(SOCK_STREAM)) {
      all = false;
      continue;
    }
    // Non-blocking before the connect, so that a server that never answers
    // costs at most `timeout`.
    if (!s.SetNonBlocking(true)) {
      s.Close();
      platform::ShowMessage("Can not set server message socket to the non-blocking state");
      all = false;
      continue;
    }
    // On a failed connect the socket is closed, so the next call creates it afresh.
    if (!s.ConnectToHost(host, m_nPorts[i], timeout)) {
      s.Close();
      all = false;
      continue;
    }
    (i == 0 ? m_Reader : m_SecondReader).Reset();  // a new connection starts a new stream
  }
  // False if any socket failed this time. True when both were already open.
  return all;
}

void COOVClient::CloseSockets() {
  m_MessageSocket.Close();
  m_SecondSocket.Close();
  // Resetting both readers drops any partial message, so the next connection does not continue a
  // stale stream.
  m_Reader.Reset();
  m_SecondReader.Reset();
}

bool COOVClient::WatchSecondConnection() {
  return OOVConnection::WatchSecondConnection(m_SecondSocket, m_SecondReader, "client");
}

void COOVClient::Goodbye() {
  // ReceiveMessages is passed as a callback, so messages the server sends during the goodbye are
  // still queued before both sockets close.
  OOVConnection::Goodbye(m_MessageSocket, m_SecondSocket, [this] { ReceiveMessages(); });
  CloseSockets();
}

bool COOVClient::ReceiveMessages() {
  // The lambda picks the ring by the ProcId of each message. Messages dropped because their ring
  // is full are counted in m_nFullRingDrops.
  return OOVConnection::ReceiveIntoRings(
      m_MessageSocket, m_Reader, "client", MessageLock(), m_nFullRingDrops,
      [&](std::int32_t procId) -> OOVRecords::TMessageRing& { return m_Records[procId].messages; });
}

bool COOVClient::PushMessage(std::int32_t nIndex, const TOovMessageSlot& message) {
  // An out-of-range index returns false without taking the lock.
  return ValidIndex(nIndex) && OOVRecords::PushLocked(MessageLock(), m_Records[nIndex].messages, message);
}

bool COOVClient::PopMessage(std::int32_t nIndex) {
  return ValidIndex(nIndex) && OOVRecords::PopLocked(MessageLock(), m_Records[nIndex].messages);
}

bool COOVClient::PeekMessage(std::int32_t nIndex, TOovMessageSlot& message) {
  return ValidIndex(nIndex) && OOVRecords::PeekLocked(MessageLock(), m_Records[nIndex].messages, message);
}

std::int32_t COOVClient::MessageCount(std::int32_t nIndex) {
  // An invalid index reads as 0, the same as an empty ring.
  return ValidIndex(nIndex) ? OOVRecords::CountLocked(MessageLock(), m_Records[nIndex].messages) : 0;
}

bool COOVClient::PushVsdpb(std::int32_t nIndex, std::uint64_t nValue, std::int32_t nTag) {
  if (!ValidIndex(nIndex)) return false;
  platform::TLockGuard lock(VsdpbLock());
  auto& ring = m_Records[nIndex].vsdpb;
  // A full ring refuses the entry before Push. HandleMessage then logs it.
  if (ring.IsFull()) return false;
  return ring.Push(OOVRecords::TVsdpbEntry{nValue, nTag});
}

bool COOVClient::PopVsdpb(std::int32_t nIndex, OOVRecords::TVsdpbEntry& entry) {
  if (!ValidIndex(nIndex)) return false;
  platform::TLockGuard lock(VsdpbLock());
  auto& ring = m_Records[nIndex].vsdpb;
  // The peek and the release happen under one lock, so the entry that is copied is the one
  // removed.
  const OOVRecords::TVsdpbEntry* head = ring.Peek(0);
  if (!head) return false;
  entry = *head;
  ring.Release(1);
  return true;
}

std::int32_t COOVClient::VsdpbCount(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return 0;
  platform::TLockGuard lock(VsdpbLock());
  return m_Records[nIndex].vsdpb.GetCount();
}

bool COOVClient::HandleMessage(std::int32_t nIndex) {
  if (!ValidIndex(nIndex)) return false;
  // The message is copied out and removed under the message lock and handled after it is released.
  // This way PushVsdpb and the send lock are never taken inside it.
  TOovMessageSlot message;
  {
    platform::TLockGuard lock(MessageLock());
    auto& ring = m_Records[nIndex].messages;
    const TOovMessageSlot* head = ring.Peek(0);
    if (!head) return false;
    message = *head;
    ring.Release(1);
  }
  OOVRecords::TOovClientRecord& record = m_Records[nIndex];
  switch (message.Type()) {
    case OOVMessages::OOV_MSG_START_SESSION: {
      // With no owner, the files count as deleted. The owner gets the record's names 1 and 2.
      const bool deleted =
          !m_pOwner || m_pOwner->DeleteClientTempFiles(nIndex, record.sNames[1], record.sNames[2]);
      // SESSION_STARTED goes out only when the deletion succeeded and the record is not in the
      // stopped state.
      if (!deleted)
        platform::LogLine("Can not start new session");
      else if (record.nState.load() != OOVRecords::kStateStopped)
        SendSessionStarted(nIndex);
      break;
    }
    case OOVMessages::OOV_MSG_CONSUME: break;
    case OOVMessages::OOV_MSG_VSDPB_PUSH:
      // The payload holds the 64-bit value at byte 16 and the 32-bit tag at byte 24.
      if (!PushVsdpb(nIndex, message.U64At(16), static_cast<std::int32_t>(message.U32At(24))))
        platform::LogLine("VSDPB buffer of Client ProcId = %d is full", nIndex);
      break;
    case OOVMessages::OOV_MSG_STOP:
      if (m_pOwner) m_pOwner->RequestSessionStop();
      // bRestart is set even when there is no owner to ask for the stop.
      record.bRestart = true;
      break;
    default:
      platform::LogLine("OOV client: message of unknown type %u for ProcId = %d dropped", message.Type(),
                        nIndex);
      break;
  }
  return true;
}

bool COOVClient::SendSessionStarted(std::int32_t nIndex) {
  // The message is built before the lock. The send lock covers only the send, so concurrent
  // senders cannot interleave their bytes on the socket.
  const auto m =
      OOVMessages::MakeShortMessage(OOVMessages::OOV_MSG_SESSION_STARTED, static_cast<std::uint32_t>(nIndex));
  platform::TLockGuard lock(SendLock());
  return OOVConnection::SendWhole(m_MessageSocket, m.data(), m.size(), "client");
}

}  // namespace OOVClient
