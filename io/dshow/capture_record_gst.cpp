/*
 * Records the video leaving a tee to a file in stretches, while the pipeline keeps running.
 * StartStretch builds a bin (queue, videoconvert, then either a WMV2 encoder with ASF muxer or an
 * AVI muxer, then filesink), adds it to the pipeline and links a new tee pad to it. A probe behind
 * the queue counts buffers into m_nFrames and the optional shared tally, and a probe at the file
 * sink flags end of stream. StopStretch cuts the tee off, sends end of stream and waits up to
 * m_CloseTimeout for the file to close before Discard takes the bin away. Only one stretch exists
 * at a time.
 */
#include "io/dshow/capture_record_gst.h"

#include <gst/gst.h>

#include <vector>

namespace DVGraph {

// Holds its own references to the pipeline and tee, released in the destructor, so both outlive
// every stretch.
CRecordBranchGst::CRecordBranchGst(GstElement* pPipeline, GstElement* pTee, ERecordContainer eContainer)
    : m_pPipeline(pPipeline ? GST_ELEMENT(gst_object_ref(pPipeline)) : nullptr),
      m_pTee(pTee ? GST_ELEMENT(gst_object_ref(pTee)) : nullptr),
      m_eContainer(eContainer) {}

CRecordBranchGst::~CRecordBranchGst() {
  std::uint64_t nFrames = 0;
  // A stretch still open is closed first, so its file gets its end of stream before the tee
  // reference goes.
  if (m_pBin) StopStretch(&nFrames);
  if (m_pTee) gst_object_unref(m_pTee);
  if (m_pPipeline) gst_object_unref(m_pPipeline);
}

// Runs on the streaming thread, so the counts are atomic.
unsigned CRecordBranchGst::OnBuffer(GstPad*, void* pInfo, void* pSelf) {
  auto* self = static_cast<CRecordBranchGst*>(pSelf);
  auto* info = static_cast<GstPadProbeInfo*>(pInfo);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    self->m_nFrames.fetch_add(1);
    if (self->m_pTally) self->m_pTally->fetch_add(1);
  }
  return GST_PAD_PROBE_OK;
}

unsigned CRecordBranchGst::OnSinkEvent(GstPad*, void* pInfo, void* pSelf) {
  auto* self = static_cast<CRecordBranchGst*>(pSelf);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(static_cast<GstPadProbeInfo*>(pInfo));
  // The flag is set under the lock that StopStretch waits on, so the notice cannot be missed
  // between its check and its wait.
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    std::lock_guard lock(self->m_EosLock);
    self->m_bEos = true;
    self->m_EosSeen.notify_all();
  }
  return GST_PAD_PROBE_OK;
}

void CRecordBranchGst::Discard() {
  // The tee pad goes first, so no buffer is pushed into the branch while it is shut down.
  if (m_pTeePad) {
    if (GstPad* peer = gst_pad_get_peer(m_pTeePad)) {
      gst_pad_unlink(m_pTeePad, peer);
      gst_object_unref(peer);
    }
    gst_element_release_request_pad(m_pTee, m_pTeePad);
    gst_object_unref(m_pTeePad);
    m_pTeePad = nullptr;
  }
  if (m_pBin) {
    gst_element_set_state(m_pBin, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pPipeline), m_pBin);
    gst_object_unref(m_pBin);
    m_pBin = nullptr;
  }
}

bool CRecordBranchGst::StartStretch(const std::string& path) {
  // Refused while a stretch is open, and without a pipeline, a tee or a path.
  if (!m_pPipeline || !m_pTee || m_pBin || path.empty()) return false;
  m_nFrames = 0;
  {
    std::lock_guard lock(m_EosLock);
    m_bEos = false;
  }
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("filesink", nullptr);
  std::vector<GstElement*> chain = {queue, convert};
  if (m_eContainer == ERecordContainer::WindowsMedia) {
    GstElement* identity = gst_element_factory_make("identity", nullptr);
    // Without a single segment the encoder's stamps start far from zero and
    // the file reads back without video.
    if (identity) g_object_set(identity, "single-segment", TRUE, nullptr);
    chain.push_back(gst_element_factory_make("avenc_wmv2", nullptr));
    chain.push_back(identity);
    chain.push_back(gst_element_factory_make("asfmux", nullptr));
  } else {
    chain.push_back(gst_element_factory_make("avimux", nullptr));
  }
  chain.push_back(sink);
  bool bMade = bin != nullptr;
  for (GstElement* element : chain) bMade = bMade && element;
  if (!bMade) {
    // Elements from the factory are floating; ref_sink then unref frees those that were made but
    // never added to a bin.
    for (GstElement* element : chain)
      if (element) gst_object_unref(gst_object_ref_sink(element));
    if (bin) gst_object_unref(gst_object_ref_sink(bin));
    return false;
  }
  // A non-async sink does not hold the bin's state change waiting for a first buffer.
  g_object_set(sink, "location", path.c_str(), "async", FALSE, nullptr);
  for (GstElement* element : chain) gst_bin_add(GST_BIN(bin), element);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    if (!gst_element_link(chain[i], chain[i + 1])) bMade = false;
  GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
  GstPad* ghost = gst_ghost_pad_new("sink", queueSink);
  gst_object_unref(queueSink);
  gst_element_add_pad(bin, ghost);
  GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
  gst_pad_add_probe(queueSrc, GST_PAD_PROBE_TYPE_BUFFER, GstPadProbeCallback(&OnBuffer), this, nullptr);
  gst_object_unref(queueSrc);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, GstPadProbeCallback(&OnSinkEvent), this,
                    nullptr);
  gst_object_unref(sinkPad);

  // The bin keeps a reference of its own, since the pipeline takes over the floating one on adding
  // it; Discard drops this one.
  m_pBin = GST_ELEMENT(gst_object_ref(bin));
  gst_bin_add(GST_BIN(m_pPipeline), bin);
  // The new bin must reach the pipeline's running state before the tee feeds it; a link failure
  // from above also ends here.
  if (!bMade || !gst_element_sync_state_with_parent(bin)) {
    Discard();
    return false;
  }
  // The tee pad is requested last, so data reaches the branch only once it is complete and
  // running.
  m_pTeePad = gst_element_request_pad_simple(m_pTee, "src_%u");
  if (!m_pTeePad || gst_pad_link(m_pTeePad, ghost) != GST_PAD_LINK_OK) {
    Discard();
    return false;
  }
  return true;
}

bool CRecordBranchGst::StopStretch(std::uint64_t* pFrames) {
  if (!m_pBin) return false;
  // The tee stops feeding the stretch; the end of stream then closes its
  // file once everything queued is written.
  GstPad* ghost = gst_element_get_static_pad(m_pBin, "sink");
  if (m_pTeePad) {
    gst_pad_unlink(m_pTeePad, ghost);
    gst_element_release_request_pad(m_pTee, m_pTeePad);
    gst_object_unref(m_pTeePad);
    m_pTeePad = nullptr;
  }
  // Sent into the bin's sink pad directly; the muxer writes what it holds and the sink probe then
  // sets m_bEos.
  gst_pad_send_event(ghost, gst_event_new_eos());
  gst_object_unref(ghost);
  bool bClosed = false;
  {
    std::unique_lock lock(m_EosLock);
    // False when the end of stream did not reach the sink within m_CloseTimeout; the bin is taken
    // away either way.
    bClosed = m_EosSeen.wait_for(lock, m_CloseTimeout, [this] { return m_bEos; });
  }
  Discard();
  // Read after Discard, when no more buffers can be counted.
  if (pFrames) *pFrames = m_nFrames.load();
  return bClosed;
}

}  // namespace DVGraph
