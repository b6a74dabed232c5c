// The capture session's recording inside its graph: the tee after the
// device that the preview and the recording stretches share, and the
// stretches switched by the owner's record flag. The preview never stops
// for a switch: only a stretch's own branch is added and removed.

#include <gst/gst.h>

#include "io/dshow/capture_graph.h"
#include "io/dshow/capture_record_gst.h"

namespace DVGraph {

bool CDVGraph::AddRecordSplit(GstElement** ppUpstream) {
  GstElement* tee = gst_element_factory_make("tee", "RecordSplit");
  GstElement* queue = gst_element_factory_make("queue", "PreviewQueue");
  if (!tee || !queue) {
    if (tee) gst_object_unref(gst_object_ref_sink(tee));
    if (queue) gst_object_unref(gst_object_ref_sink(queue));
    return false;
  }
  gst_bin_add_many(GST_BIN(m_pPipeline), tee, queue, nullptr);
  if (!gst_element_link(*ppUpstream, tee) || !gst_element_link(tee, queue)) return false;
  *ppUpstream = queue;
  const ERecordContainer eContainer =
      m_Params.nWorkMode == kWorkModeWmv ? ERecordContainer::WindowsMedia : ERecordContainer::RawAvi;
  auto branch = std::make_unique<CRecordBranchGst>(m_pPipeline, tee, eContainer);
  branch->SetFrameTally(&m_nRecordedFrames);
  m_pRecordBranch = std::move(branch);
  m_pRecordSwitch = std::make_unique<CRecordSwitch>(*m_pRecordBranch);
  // An output file that exists is refused: recording stays off, the
  // preview runs.
  std::string error;
  const std::string output = m_Params.pOutputFile ? *m_Params.pOutputFile : std::string();
  m_bOutputAccepted = m_pRecordSwitch->SetOutputFile(output, &error);
  if (!m_bOutputAccepted) {
    std::lock_guard lock(m_RecordErrorLock);
    m_RecordError = error;
  }
  return true;
}

void CDVGraph::FollowRecordFlag() {
  // A refused output file keeps recording off for the whole session.
  if (!m_pRecordSwitch || !m_bOutputAccepted) return;
  const bool bWanted = m_Params.pRecordFlag && m_Params.pRecordFlag->load();
  if (bWanted == m_bRecordAsked) return;
  // Each change of the flag is one switch; a refused or failed one is
  // not retried until the flag changes again.
  m_bRecordAsked = bWanted;
  std::string error;
  if (!m_pRecordSwitch->SetRecording(bWanted, &error)) {
    std::lock_guard lock(m_RecordErrorLock);
    m_RecordError = error;
  }
  m_bRecordingNow = m_pRecordSwitch->Recording();
}

void CDVGraph::FinishRecording() {
  if (!m_pRecordSwitch) return;
  m_pRecordSwitch->Finish();
  m_bRecordingNow = false;
  m_RecordedFiles = m_pRecordSwitch->KeptFiles();
}

std::string CDVGraph::RecordError() const {
  std::lock_guard lock(m_RecordErrorLock);
  return m_RecordError;
}

}  // namespace DVGraph
