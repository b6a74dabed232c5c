// Device sessions of the session manager: the capture graph runs on the
// session's thread; the control calls reach it while it is attached, and
// no longer once the session detaches it, before the graph goes away.

#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/dshow_mgr.h"

namespace DShowMgr {

bool CDShowMgr::RunDVGraph(ZarnTypes::TMediaRequest* pRequest) {
  DVGraph::CDVGraph graph;
  m_DeviceControl.Attach(&graph);
  const std::int32_t result = graph.Run(pRequest, &m_nState);
  m_DeviceControl.Detach();
  return result >= 0;
}

}  // namespace DShowMgr
