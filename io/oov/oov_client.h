#pragma once
// The client decoder's side of the OOV control connection: 64 connection
// records (index = the peer's ProcId), the message socket (first port) and
// a second socket (second port), and the locks of the role.
//
// Threads: ReceiveMessages and HandleMessage run on the engine's tick thread;
// any thread may push or pop the rings (each ring kind has its lock) and
// send (under the send lock). Nothing a peer sends opens a message box: full
// rings, cut-off messages and failed requests go to the rate-limited log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "io/oov/oov_messages.h"
#include "io/oov/oov_owner.h"
#include "io/oov/oov_records.h"
#include "io/oov/oov_socket.h"
#include "platform/sync.h"

namespace OOVClient {

inline constexpr std::uint16_t kDefaultMessagePort = 50021;
inline constexpr std::uint16_t kDefaultSecondPort = 50020;

class COOVClient {
 public:
  explicit COOVClient(OOVOwner::IOOVOwner* pOwner = nullptr, std::uint16_t nMessagePort = kDefaultMessagePort,
                      std::uint16_t nSecondPort = kDefaultSecondPort);
  virtual ~COOVClient() = default;
  COOVClient(const COOVClient&) = delete;
  COOVClient& operator=(const COOVClient&) = delete;

  void SetOwner(OOVOwner::IOOVOwner* pOwner) { m_pOwner = pOwner; }

  // Resets record `nIndex` (0..63); false for another index or when its
  // message ring cannot be set up.
  bool ResetConnection(std::int32_t nIndex);
  void ResetAllConnections();

  // One attempt at each socket not yet connected: create, connect to the
  // host on the role's port (waiting at most `timeout`), switch to
  // non-blocking. True when both are connected.
  bool ConnectSockets(const std::string& host,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
  void CloseSockets();
  // The second socket's connection, once a tick: the server's end is
  // noticed, logged and the socket closed (what it sends there is let go;
  // bytes that form no message past the message port's bound close it as on
  // the message socket). True when it ended now.
  bool WatchSecondConnection();
  // Ends both connections: the server reads what was sent and the end; what
  // it sends meanwhile is still received until it closes too or the goodbye
  // bound passed; then both sockets are closed.
  void Goodbye();

  // Takes what waits on the message socket (a bounded amount per call) and
  // queues every whole message into the ring of its ProcId; a message that
  // finds its ring full is dropped and logged. Never blocks. True when at
  // least one message was queued.
  bool ReceiveMessages();

  // The message ring of record nIndex, under the message-ring lock.
  bool PushMessage(std::int32_t nIndex, const OOVMessages::TOovMessageSlot& message);
  bool PopMessage(std::int32_t nIndex);
  // Copies the oldest message; false when the ring is empty.
  bool PeekMessage(std::int32_t nIndex, OOVMessages::TOovMessageSlot& message);
  std::int32_t MessageCount(std::int32_t nIndex);

  // The VSDPB ring of record nIndex, under the VSDPB lock.
  bool PushVsdpb(std::int32_t nIndex, std::uint64_t nValue, std::int32_t nTag);
  bool PopVsdpb(std::int32_t nIndex, OOVRecords::TVsdpbEntry& entry);
  std::int32_t VsdpbCount(std::int32_t nIndex);

  // Handles the oldest message of record nIndex by its type and removes it
  // from the ring (also a message of a type it does not know, which is
  // logged). False when the ring was empty.
  bool HandleMessage(std::int32_t nIndex);

  // Sends {magic, 28, SESSION_STARTED, nIndex, 0, 0, 0} under the send lock.
  // True when the whole message went out.
  bool SendSessionStarted(std::int32_t nIndex);

  OOVRecords::TOovClientRecord& Record(std::int32_t nIndex) { return m_Records[nIndex]; }
  OOVSocketClient::COOVSocketClient& MessageSocket() { return m_MessageSocket; }
  OOVSocketClient::COOVSocketClient& SecondSocket() { return m_SecondSocket; }
  std::uint16_t MessagePort() const { return m_nPorts[0]; }
  std::uint16_t SecondPort() const { return m_nPorts[1]; }

  platform::TCriticalSection& SendLock() { return m_Locks[4]; }
  platform::TCriticalSection& VsdpbLock() { return m_Locks[5]; }
  platform::TCriticalSection& MessageLock() { return m_Locks[6]; }

  // Bytes of an unfinished message kept by the receive step.
  std::size_t KeptBytes() const { return m_Reader.Kept(); }
  // Received messages dropped because their ring was full.
  std::uint64_t FullRingDrops() const { return m_nFullRingDrops.load(); }

 private:
  static bool ValidIndex(std::int32_t nIndex) { return nIndex >= 0 && nIndex < OOVRecords::kConnectionCount; }

  OOVOwner::IOOVOwner* m_pOwner;
  OOVRecords::TOovClientRecord m_Records[OOVRecords::kConnectionCount];
  OOVSocketClient::COOVSocketClient m_MessageSocket;
  OOVSocketClient::COOVSocketClient m_SecondSocket;
  platform::TCriticalSection m_Locks[8];
  std::uint16_t m_nPorts[2];
  // Used by the receive step only (tick thread).
  OOVMessages::COOVMessageReader m_Reader;
  OOVMessages::COOVMessageReader m_SecondReader;  // the second connection's bytes
  std::atomic<std::uint64_t> m_nFullRingDrops{0};
};

}  // namespace OOVClient
