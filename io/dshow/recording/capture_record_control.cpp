// The recording switch of a capture device's session, from the document's
// command (the UI thread) to the graph the session runs: through the
// session's control while the graph is attached, refused otherwise.

#include "io/dshow/capture/capture_frames.h"
#include "io/dshow/dshow_mgr.h"

namespace DVGraph {

bool CCaptureControl::ToggleRecording(bool bOn, std::string* pError) {
  std::lock_guard lock(m_Lock);
  if (!m_pControls) {
    if (pError) *pError = "No capture session is running.";
    return false;
  }
  const bool bDone = m_pControls->ToggleRecording(bOn);
  if (!bDone && pError) *pError = m_pControls->RecordError();
  return bDone;
}

}  // namespace DVGraph

namespace DShowMgr {

bool CDShowMgr::ToggleCaptureRecording(bool bOn, std::string* pError) {
  return m_DeviceControl.ToggleRecording(bOn, pError);
}

}  // namespace DShowMgr
