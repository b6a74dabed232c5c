// The DVD half of the media-graph session manager: a request of device
// category 6 runs a DVD session (CDvdGraph) in the caller's thread; while
// it runs, the control operations reach it, and the document's DVD requests
// and the pane's input through the session's DVD facet (IDvdControl).
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"

using namespace ZarnTypes;

namespace DShowMgr {

std::shared_ptr<CDvdGraph> CDShowMgr::DvdGraph() const {
  std::lock_guard lock(m_DvdLock);
  return m_pDvdGraph;
}

bool CDShowMgr::RunDvdGraph() {
  if (!m_pRequest || DvdGraph()) return false;
  auto graph = std::make_shared<CDvdGraph>();
  if (!graph->Open(m_pRequest)) {
    graph->Close();
    return false;
  }
  {
    std::lock_guard lock(m_DvdLock);
    m_pDvdGraph = graph;
  }
  m_nState = GRAPH_RUNNING;
  const bool bOk = graph->RunLoop();
  {
    std::lock_guard lock(m_DvdLock);
    m_pDvdGraph.reset();
  }
  // No picture reaches the owner after this; a caller still holding the
  // graph finds it closed.
  graph->Close();
  m_nState = GRAPH_NONE;
  return bOk;
}

bool CDShowMgr::DvdRequest(TDvdRequest& request) {
  const auto dvd = DvdGraph();
  if (!dvd) return false;
  if (request.nCommand == DVD_CMD_VIDEO_RECT) return dvd->SetVideoRect(request);
  return dvd->Command(request);
}

bool CDShowMgr::IsDvdCommandAllowed(std::int32_t nCode) const {
  const auto dvd = DvdGraph();
  return dvd && dvd->IsCommandAllowed(nCode);
}

bool CDShowMgr::DvdKey(std::int32_t nKey) {
  const auto dvd = DvdGraph();
  return dvd && dvd->HandleKey(nKey);
}

bool CDShowMgr::DvdMouse(bool bActivate, double x, double y) {
  const auto dvd = DvdGraph();
  if (!dvd) return false;
  return bActivate ? dvd->ActivateAtPosition(x, y) : dvd->SelectAtPosition(x, y);
}

}  // namespace DShowMgr
