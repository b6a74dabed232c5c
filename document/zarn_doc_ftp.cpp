// The document's OOV stream input: the session's FTP steps and the
// temporary files of the decoding set-up.

#include "document/zarn_doc.h"
#include "document/zarn_doc_engine.h"

namespace ZarnDoc {

bool CZarnDocEngineLink::StartFtpInput(const Zarn::TSessionConfig& config) {
  return m_pFtpInput->StartFtpInput(config);
}

void CZarnDocEngineLink::SessionTornDown() { m_pFtpInput->SessionTornDown(); }

bool CZarnDocEngineLink::DeleteClientTempFiles(std::int32_t /*nIndex*/, const std::string& sFirstFolder,
                                               const std::string& sSecondFolder) {
  return Zarn::CFtpInput::DeleteClientTempFilesToLog(sFirstFolder, sSecondFolder);
}

}  // namespace ZarnDoc
