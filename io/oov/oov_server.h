#pragma once
// The server decoder's side of the OOV control connections: 64 connection
// records, the two listening sockets (message port and second port), the
// first accepted socket of each (the message socket is the one of the
// message port), and the locks of the role. The server's queued messages are
// consumed by the peer processes of the decoding set-up; the role only
// queues them.
//
// Threads: ReceiveMessages runs on the engine's tick thread; any thread may
// push or pop the message rings (message-ring lock) and send (send lock).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "io/oov/oov_messages.h"
#include "io/oov/oov_records.h"
#include "io/oov/oov_socket.h"
#include "platform/sync.h"

namespace OOVServer {

inline constexpr std::uint16_t kDefaultMessagePort = 50021;
inline constexpr std::uint16_t kDefaultSecondPort = 50020;

class COOVServer {
 public:
  // Port 0 takes a free port (see ListenPort).
  explicit COOVServer(std::uint16_t nMessagePort = kDefaultMessagePort,
                      std::uint16_t nSecondPort = kDefaultSecondPort);
  virtual ~COOVServer() = default;
  COOVServer(const COOVServer&) = delete;
  COOVServer& operator=(const COOVServer&) = delete;

  bool ResetConnection(std::int32_t nIndex);
  void ResetAllConnections();

  // Both listening sockets on the address (dotted IPv4); false (the
  // listening sockets closed) when either fails, with its message shown.
  bool StartListening(const char* address);
  // The port a listening socket is bound to (0 while closed).
  std::uint16_t ListenPort(int nSocket) const;
  // One non-blocking accept for each port that has no peer yet; true when
  // both have one. A port whose peer left or was refused takes the next
  // connection waiting in its queue.
  bool AcceptPeers();
  void CloseSockets();
  // The second port's connection, once a tick: its peer's end is noticed,
  // logged and the socket closed (what it sends there is let go). A peer
  // whose bytes there form no message past the message port's bound is
  // refused as on the message port, and the next peer waiting on the second
  // port takes its place at the next AcceptPeers. True when it ended now.
  bool WatchSecondConnection();
  // The end of the session's connections: both peers read what was sent and
  // the end; what they send meanwhile is still received (the message
  // connection's messages queued) until they close too or the goodbye bound
  // passed; then every socket, the listening ones too, is closed.
  void Goodbye();

  // Takes what waits on the message socket (bounded per call) and queues
  // every whole message into the ring of its ProcId; a message that finds its
  // ring full is dropped and logged. Never blocks. True when at least one
  // message was queued.
  bool ReceiveMessages();

  bool PushMessage(std::int32_t nIndex, const OOVMessages::TOovMessageSlot& message);
  bool PopMessage(std::int32_t nIndex);
  bool PeekMessage(std::int32_t nIndex, OOVMessages::TOovMessageSlot& message);
  std::int32_t MessageCount(std::int32_t nIndex);

  // The 28-byte STOP message for record nIndex, under the send lock. True
  // when the whole message went out.
  bool SendStop(std::int32_t nIndex);

  OOVRecords::TOovServerRecord& Record(std::int32_t nIndex) { return m_Records[nIndex]; }
  OOVSocketServer::COOVSocketServer& ListenSocket(int nSocket) { return m_Listen[nSocket]; }
  OOVSocket::COOVSocket& PeerSocket(int nSocket) { return m_Peer[nSocket]; }

  platform::TCriticalSection& SendLock() { return m_Locks[1]; }
  platform::TCriticalSection& MessageLock() { return m_Locks[3]; }

  std::size_t KeptBytes() const { return m_Reader.Kept(); }
  // Received messages dropped because their ring was full.
  std::uint64_t FullRingDrops() const { return m_nFullRingDrops.load(); }

 private:
  static bool ValidIndex(std::int32_t nIndex) { return nIndex >= 0 && nIndex < OOVRecords::kConnectionCount; }

  OOVRecords::TOovServerRecord m_Records[OOVRecords::kConnectionCount];
  OOVSocketServer::COOVSocketServer m_Listen[2];
  OOVSocket::COOVSocket m_Peer[2];
  platform::TCriticalSection m_Locks[4];
  std::uint16_t m_nPorts[2];
  OOVMessages::COOVMessageReader m_Reader;
  OOVMessages::COOVMessageReader m_SecondReader;  // the second connection's bytes
  std::atomic<std::uint64_t> m_nFullRingDrops{0};
};

}  // namespace OOVServer
