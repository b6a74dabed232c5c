#include "io/dshow/recording/capture_record_gst.h"

#include <gst/gst.h>

#include "io/dshow/recording/capture_record_avi.h"
#include "io/dshow/recording/cut_asf.h"

#include <vector>

namespace DVGraph {

namespace {

// A stretch joins the running graph as it is: the reconfiguration its link
// asks of the source is not passed upstream. A PipeWire source answers it
// by connecting its stream anew, which takes back every buffer it lent, also
// those the preview's owner and the other stretches still read.
GstPadProbeReturn KeepSourceAsItIs(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  return event && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// What a stretch answers the tee that feeds it: its own failure (its file
// could not take a frame, and the stretch's queue then refuses the next)
// stays in the stretch. Passed on, it would stop the tee and the device
// with it, preview and all; the failure is told on the bus and the stretch
// closed from there.
GstFlowReturn KeptFromTheTee(GstFlowReturn result, GstPad* pad) {
  if (result == GST_FLOW_OK || result == GST_FLOW_FLUSHING) return result;
  if (auto* failed = static_cast<std::atomic<bool>*>(pad->chaindata); failed && result < GST_FLOW_EOS)
    failed->store(true);
  return GST_FLOW_OK;
}

GstFlowReturn ChainIntoStretch(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  return KeptFromTheTee(gst_proxy_pad_chain_default(pad, parent, buffer), pad);
}

GstFlowReturn ChainListIntoStretch(GstPad* pad, GstObject* parent, GstBufferList* list) {
  return KeptFromTheTee(gst_proxy_pad_chain_list_default(pad, parent, list), pad);
}

}  // namespace

CRecordBranchGst::CRecordBranchGst(GstElement* pPipeline, GstElement* pTee, ERecordContainer eContainer)
    : CRecordBranchGst(
          pPipeline,
          {TRecordInput{pTee, eContainer == ERecordContainer::WindowsMedia ? ERecordStream::WmvVideo
                                                                           : ERecordStream::RawVideo}},
          eContainer) {}

CRecordBranchGst::CRecordBranchGst(GstElement* pPipeline, const std::vector<TRecordInput>& inputs,
                                   ERecordContainer eContainer)
    : m_pPipeline(pPipeline ? GST_ELEMENT(gst_object_ref(pPipeline)) : nullptr), m_eContainer(eContainer) {
  for (const TRecordInput& input : inputs)
    m_Inputs.push_back({input.pTee ? GST_ELEMENT(gst_object_ref(input.pTee)) : nullptr, input.eStream});
}

CRecordBranchGst::~CRecordBranchGst() {
  std::uint64_t nFrames = 0;
  if (m_pBin) StopStretch(&nFrames);
  for (TRecordInput& input : m_Inputs)
    if (input.pTee) gst_object_unref(input.pTee);
  if (m_pPipeline) gst_object_unref(m_pPipeline);
}

unsigned CRecordBranchGst::OnInputBuffer(GstPad*, void*, void* pInput) {
  auto* input = static_cast<TInputStart*>(pInput);
  std::lock_guard lock(input->pOwner->m_EosLock);
  if (!input->bStarted) {
    input->bStarted = true;
    input->pOwner->m_EosSeen.notify_all();
  }
  // Only the first buffer matters.
  return GST_PAD_PROBE_REMOVE;
}

unsigned CRecordBranchGst::OnBuffer(GstPad*, void* pInfo, void* pSelf) {
  auto* self = static_cast<CRecordBranchGst*>(pSelf);
  auto* info = static_cast<GstPadProbeInfo*>(pInfo);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    self->m_nFrames.fetch_add(1);
    if (self->m_pTally) self->m_pTally->fetch_add(1);
  }
  return GST_PAD_PROBE_OK;
}

unsigned CRecordBranchGst::OnEncodedBuffer(GstPad*, void* pInfo, void* pSelf) {
  auto* self = static_cast<CRecordBranchGst*>(pSelf);
  auto* info = static_cast<GstPadProbeInfo*>(pInfo);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  // The times are running times of the whole graph (one segment from 0):
  // the stretch's first buffer, of whichever stream, is its time 0.
  const GstClockTime first =
      GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DTS(buffer)) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(first)) return GST_PAD_PROBE_OK;
  std::uint64_t origin = UINT64_MAX;
  self->m_nOrigin.compare_exchange_strong(origin, first);
  origin = self->m_nOrigin.load();
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  const auto shift = [origin](GstClockTime t) {
    return GST_CLOCK_TIME_IS_VALID(t) ? (t > origin ? t - origin : 0) : t;
  };
  GST_BUFFER_PTS(buffer) = shift(GST_BUFFER_PTS(buffer));
  GST_BUFFER_DTS(buffer) = shift(GST_BUFFER_DTS(buffer));
  return GST_PAD_PROBE_OK;
}

unsigned CRecordBranchGst::OnSinkEvent(GstPad*, void* pInfo, void* pSelf) {
  auto* self = static_cast<CRecordBranchGst*>(pSelf);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(static_cast<GstPadProbeInfo*>(pInfo));
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    std::lock_guard lock(self->m_EosLock);
    self->m_bEos = true;
    self->m_EosSeen.notify_all();
  }
  return GST_PAD_PROBE_OK;
}

void CRecordBranchGst::Discard() {
  for (std::size_t i = 0; i < m_TeePads.size(); ++i) {
    GstPad* pad = m_TeePads[i];
    if (!pad) continue;
    if (GstPad* peer = gst_pad_get_peer(pad)) {
      gst_pad_unlink(pad, peer);
      gst_object_unref(peer);
    }
    gst_element_release_request_pad(m_Inputs[i].pTee, pad);
    gst_object_unref(pad);
  }
  m_TeePads.clear();
  if (m_pBin) {
    // The bin's state is its own from here on: a state change of the graph
    // under way on another thread (a file source prerolling) must not take
    // it back to playing once it is stopped.
    gst_element_set_locked_state(m_pBin, TRUE);
    gst_element_set_state(m_pBin, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pPipeline), m_pBin);
    gst_object_unref(m_pBin);
    m_pBin = nullptr;
  }
}

// One input's elements inside the stretch's bin, from its ghost pad
// "sink_<n>" to a request pad of the muxer.
bool CRecordBranchGst::AddInput(GstElement* pMux, const TRecordInput& input, std::size_t nIndex) {
  const bool bVideo = input.eStream == ERecordStream::RawVideo || input.eStream == ERecordStream::DvVideo ||
                      input.eStream == ERecordStream::WmvVideo;
  std::vector<GstElement*> chain = {gst_element_factory_make("queue", nullptr)};
  switch (input.eStream) {
    case ERecordStream::RawVideo: chain.push_back(gst_element_factory_make("videoconvert", nullptr)); break;
    case ERecordStream::DvVideo: break;  // the camcorder's own frames
    case ERecordStream::PcmAudio: chain.push_back(gst_element_factory_make("audioconvert", nullptr)); break;
    case ERecordStream::WmvVideo:
      // The encoder takes whole pictures only: a camcorder's interlaced
      // ones are deinterlaced first (whole pictures pass as they are).
      chain.push_back(gst_element_factory_make("deinterlace", nullptr));
      chain.push_back(gst_element_factory_make("videoconvert", nullptr));
      chain.push_back(gst_element_factory_make("avenc_wmv2", nullptr));
      break;
    case ERecordStream::WmaAudio:
      chain.push_back(gst_element_factory_make("audioconvert", nullptr));
      chain.push_back(gst_element_factory_make("audioresample", nullptr));
      chain.push_back(gst_element_factory_make("avenc_wmav2", nullptr));
      if (chain.back() && m_nAudioBitRate > 0)
        g_object_set(chain.back(), "bitrate", static_cast<gint>(m_nAudioBitRate), nullptr);
      break;
  }
  if (input.eStream == ERecordStream::WmvVideo || input.eStream == ERecordStream::WmaAudio) {
    // Without a single segment the encoder's stamps start far from zero and
    // the file reads back without video.
    GstElement* identity = gst_element_factory_make("identity", nullptr);
    if (identity) g_object_set(identity, "single-segment", TRUE, nullptr);
    chain.push_back(identity);
  }
  bool bMade = true;
  for (GstElement* element : chain) bMade = bMade && element;
  if (!bMade) {
    for (GstElement* element : chain)
      if (element) gst_object_unref(gst_object_ref_sink(element));
    return false;
  }
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const std::string name =
        std::string(GST_OBJECT_NAME(m_pBin)) + "_" + std::to_string(nIndex) + "_" + std::to_string(k);
    gst_object_set_name(GST_OBJECT(chain[k]), name.c_str());
    gst_bin_add(GST_BIN(m_pBin), chain[k]);
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    if (!gst_element_link(chain[i], chain[i + 1])) return false;
  if (m_eContainer == ERecordContainer::WindowsMedia) {
    GstPad* encoded = gst_element_get_static_pad(chain.back(), "src");
    gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, GstPadProbeCallback(&OnEncodedBuffer), this,
                      nullptr);
    gst_object_unref(encoded);
  }
  GstPad* muxPad = gst_element_request_pad_simple(pMux, bVideo ? "video_%u" : "audio_%u");
  if (!muxPad) return false;
  GstPad* lastSrc = gst_element_get_static_pad(chain.back(), "src");
  const bool bLinked = gst_pad_link(lastSrc, muxPad) == GST_PAD_LINK_OK;
  gst_object_unref(lastSrc);
  gst_object_unref(muxPad);
  if (!bLinked) return false;
  GstPad* queueSink = gst_element_get_static_pad(chain.front(), "sink");
  const std::string name = "sink_" + std::to_string(nIndex);
  GstPad* ghost = gst_ghost_pad_new(name.c_str(), queueSink);
  gst_object_unref(queueSink);
  gst_pad_set_chain_function_full(ghost, &ChainIntoStretch, &m_bFailed, nullptr);
  gst_pad_set_chain_list_function_full(ghost, &ChainListIntoStretch, &m_bFailed, nullptr);
  gst_element_add_pad(m_pBin, ghost);
  {
    GstPad* queueSrc = gst_element_get_static_pad(chain.front(), "src");
    gst_pad_add_probe(queueSrc, GST_PAD_PROBE_TYPE_BUFFER, GstPadProbeCallback(&OnInputBuffer),
                      m_InputStarts[nIndex].get(), nullptr);
    gst_object_unref(queueSrc);
  }
  if (nIndex == 0) {
    // The first stream's buffers are the stretch's frames.
    GstPad* queueSrc = gst_element_get_static_pad(chain.front(), "src");
    gst_pad_add_probe(queueSrc, GST_PAD_PROBE_TYPE_BUFFER, GstPadProbeCallback(&OnBuffer), this, nullptr);
    gst_object_unref(queueSrc);
  }
  return true;
}

bool CRecordBranchGst::StartStretch(const std::string& path) {
  if (!m_pPipeline || m_Inputs.empty() || m_pBin || path.empty()) return false;
  for (const TRecordInput& input : m_Inputs)
    if (!input.pTee) return false;
  m_nFrames = 0;
  m_nOrigin = UINT64_MAX;
  m_bFailed = false;
  m_Path = path;
  {
    std::lock_guard lock(m_EosLock);
    m_bEos = false;
    m_InputStarts.clear();
    for (std::size_t i = 0; i < m_Inputs.size(); ++i)
      m_InputStarts.push_back(std::make_unique<TInputStart>(TInputStart{this, false}));
  }
  GstElement* bin = gst_bin_new(nullptr);
  if (bin)
    gst_object_set_name(GST_OBJECT(bin),
                        (std::string(kStretchBinPrefix) + std::to_string(++m_nStretches)).c_str());
  GstElement* mux = gst_element_factory_make(
      m_eContainer == ERecordContainer::WindowsMedia ? "avmux_asf" : "avimux", nullptr);
  GstElement* sink = gst_element_factory_make("filesink", nullptr);
  if (!bin || !mux || !sink) {
    for (GstElement* element : {bin, mux, sink})
      if (element) gst_object_unref(gst_object_ref_sink(element));
    return false;
  }
  m_pBin = GST_ELEMENT(gst_object_ref(bin));
  gst_object_set_name(GST_OBJECT(mux), (std::string(GST_OBJECT_NAME(bin)) + "_mux").c_str());
  gst_object_set_name(GST_OBJECT(sink), (std::string(GST_OBJECT_NAME(bin)) + "_file").c_str());
  g_object_set(sink, "location", path.c_str(), "async", FALSE, nullptr);
  // Each buffer written as it comes: the file sink's own buffering writes
  // its queued buffers in one vector, and after a short write it wrote the
  // first of them again and again, the file growing by gigabytes.
  gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
  gst_bin_add_many(GST_BIN(bin), mux, sink, nullptr);
  bool bMade = gst_element_link(mux, sink);
  for (std::size_t i = 0; i < m_Inputs.size() && bMade; ++i) bMade = AddInput(mux, m_Inputs[i], i);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, GstPadProbeCallback(&OnSinkEvent), this,
                    nullptr);
  gst_object_unref(sinkPad);

  gst_bin_add(GST_BIN(m_pPipeline), bin);
  if (!bMade || !gst_element_sync_state_with_parent(bin)) {
    Discard();
    return false;
  }
  for (std::size_t i = 0; i < m_Inputs.size(); ++i) {
    GstPad* teePad = gst_element_request_pad_simple(m_Inputs[i].pTee, "src_%u");
    if (teePad)
      gst_pad_add_probe(teePad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &KeepSourceAsItIs, nullptr, nullptr);
    m_TeePads.push_back(teePad);
    const std::string name = "sink_" + std::to_string(i);
    GstPad* ghost = gst_element_get_static_pad(bin, name.c_str());
    const bool bLinked = teePad && ghost && gst_pad_link(teePad, ghost) == GST_PAD_LINK_OK;
    if (ghost) gst_object_unref(ghost);
    if (!bLinked) {
      Discard();
      return false;
    }
  }
  return true;
}

std::string CRecordBranchGst::OpenStretchName() const {
  return m_pBin ? std::string(GST_OBJECT_NAME(m_pBin)) : std::string();
}

bool CRecordBranchGst::StopStretch(std::uint64_t* pFrames) {
  if (!m_pBin) return false;
  if (m_bFailed.load()) {
    // Its file took what it could: the stretch goes at once, and the file
    // is put right with the whole frames it holds (its muxer could not
    // finish it).
    Discard();
    if (m_eContainer == ERecordContainer::RawAvi) {
      const TCutAviRepair repair = RepairCutAvi(m_Path);
      if (pFrames) *pFrames = repair.nFrames;
      return repair.bRepaired;
    }
    // A Windows Media file that cannot be put right is kept as written.
    const TCutAsfRepair repair = RepairCutAsf(m_Path);
    if (pFrames) *pFrames = repair.bRepaired ? repair.nFrames : m_nFrames.load();
    return repair.bRepaired;
  }
  {
    // A stream that has not begun yet (sound starts a little after the
    // picture) would leave the file without it, or unreadable.
    std::unique_lock lock(m_EosLock);
    m_EosSeen.wait_for(lock, m_CloseTimeout / 5, [this] {
      for (const auto& input : m_InputStarts)
        if (!input->bStarted) return false;
      return true;
    });
  }
  // The tees stop feeding the stretch; the end of stream on every input
  // then closes its file once everything queued is written.
  for (std::size_t i = 0; i < m_TeePads.size(); ++i) {
    const std::string name = "sink_" + std::to_string(i);
    GstPad* ghost = gst_element_get_static_pad(m_pBin, name.c_str());
    if (GstPad* pad = m_TeePads[i]) {
      if (ghost) gst_pad_unlink(pad, ghost);
      gst_element_release_request_pad(m_Inputs[i].pTee, pad);
      gst_object_unref(pad);
      m_TeePads[i] = nullptr;
    }
    if (ghost) {
      gst_pad_send_event(ghost, gst_event_new_eos());
      gst_object_unref(ghost);
    }
  }
  bool bClosed = false;
  {
    std::unique_lock lock(m_EosLock);
    bClosed = m_EosSeen.wait_for(lock, m_CloseTimeout, [this] { return m_bEos; });
  }
  Discard();
  if (pFrames) *pFrames = m_nFrames.load();
  return bClosed;
}

}  // namespace DVGraph
