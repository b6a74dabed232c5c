#pragma once
// The network role of a decoder set-up, run by the engine's session: the
// server decoder listens on its two ports and waits for one peer on each;
// the client decoder connects to both, one round a second, until the server
// listens. Every tick the role takes what the message socket holds and
// handles what the set-up's processes sent; at the end of a session the
// server tells its connected peers to stop, the client notes which of its
// records asked for a new session, and both close their sockets.
//
// Threads: Start and Stop run on the session thread, Poll on the tick
// thread; they never overlap within a session. Every wait of the role ends
// on the session's stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "document/engine/engine_owner.h"
#include "io/oov/oov_client.h"
#include "io/oov/oov_master.h"
#include "io/oov/oov_owner.h"
#include "io/oov/oov_server.h"

namespace Zarn {

class CZarn;

// The two ports of the session's decoders (message port first): the
// set-up's, unless the environment names others (TOVRIN_DECODER_PORTS,
// "message,second"; a test's ports that the system chose).
void SessionPorts(const TSessionConfig& config, std::uint16_t ports[2]);

class CNetworkRole : public OOVOwner::IOOVOwner {
 public:
  explicit CNetworkRole(CZarn* engine);
  ~CNetworkRole() override;
  CNetworkRole(const CNetworkRole&) = delete;
  CNetworkRole& operator=(const CNetworkRole&) = delete;

  // The session's network step: listens and accepts (server) or connects
  // (client). False, with every socket of the role closed, when the sockets
  // cannot be opened or the session was stopped meanwhile.
  bool Start(const TSessionConfig& config);
  // Tick thread, after each sleep: the helper pulses and the messages.
  void Poll(bool stopping);
  // The network tear-down, after every thread of the session was joined.
  void Stop();

  // Both sockets of the running role are connected (set once Start has
  // succeeded, cleared by Stop).
  bool Connected() const { return m_bConnected.load(std::memory_order_acquire); }
  // Connect rounds the client made in the last Start.
  int ConnectRounds() const { return m_nRounds.load(); }
  // The role's objects once the first Start made them (other threads see
  // them through the published pointers); null before.
  OOVServer::COOVServer* Server() { return m_pServerShown.load(std::memory_order_acquire); }
  OOVClient::COOVClient* Client() { return m_pClientShown.load(std::memory_order_acquire); }
  OOVMaster::COOVMaster& Master() { return m_Master; }

  // ---- OOVOwner::IOOVOwner (tick thread)
  bool DeleteClientTempFiles(std::int32_t nIndex, const std::string& sFirstFolder,
                             const std::string& sSecondFolder) override;
  // A peer's STOP takes the Stop command's path.
  void RequestSessionStop() override;

  // The peer records a session serves (indexes 2..5).
  static constexpr std::int32_t kFirstPeer = 2;
  static constexpr std::int32_t kLastPeer = 5;

 private:
  bool OpenServerSockets(const TSessionConfig& config);
  bool ConnectClientSockets(const TSessionConfig& config);
  void PulseHelpers();
  // The client's server closed a connection (or it failed).
  void ServerLeft();

  CZarn* m_pEngine;
  OOVMaster::COOVMaster m_Master;
  std::unique_ptr<OOVServer::COOVServer> m_pServer;
  std::atomic<OOVServer::COOVServer*> m_pServerShown{nullptr};
  std::uint16_t m_nServerPort[2] = {0, 0};
  std::unique_ptr<OOVClient::COOVClient> m_pClient;
  std::atomic<OOVClient::COOVClient*> m_pClientShown{nullptr};
  // Set by Start for the session (session thread; read by the tick thread
  // only while the session's threads run).
  bool m_bServer = false;
  bool m_bClient = false;
  bool m_bDecoderH264 = false;
  std::atomic<bool> m_bConnected{false};
  std::atomic<int> m_nRounds{0};
  // A session that runs again to wait for the next server reached one that
  // went before it served any record (the old server closing while this
  // session connected): it waits once more.
  std::atomic<bool> m_bNotYetServed{false};
};

}  // namespace Zarn
