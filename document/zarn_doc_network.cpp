// The document's engine link: the network role of a server or client
// decoder, run by the engine's session.

#include "document/zarn_doc_engine.h"

namespace ZarnDoc {

bool CZarnDocEngineLink::StartNetworkRole(const Zarn::TSessionConfig& config) {
  return m_pNetworkRole->Start(config);
}

void CZarnDocEngineLink::PollNetworkRole(bool stopping) { m_pNetworkRole->Poll(stopping); }

void CZarnDocEngineLink::StopNetworkRole() { m_pNetworkRole->Stop(); }

}  // namespace ZarnDoc
