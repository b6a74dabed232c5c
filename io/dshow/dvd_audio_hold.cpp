#include "io/dshow/dvd_audio_hold.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <gst/gst.h>

namespace DShowMgr {

namespace {

// Pads from the selector's input back to the demultiplexer: a queue's
// input and output, at most a few of them.
constexpr int kMostHops = 4;

// The DVD element's demultiplexer names its audio pads by stream id:
// audio_80..87 (AC3), 88..8f (DTS), a0..a7 (LPCM), c0..c7 (MPEG); the low
// three bits are the substream.
std::int32_t SubstreamOfPadName(const char* pName) {
  if (!pName || std::strncmp(pName, "audio_", 6) != 0) return -1;
  char* pEnd = nullptr;
  const long nId = std::strtol(pName + 6, &pEnd, 16);
  if (pEnd == pName + 6 || *pEnd != '\0' || nId < 0x80 || nId > 0xff) return -1;
  return static_cast<std::int32_t>(nId & 0x07);
}

// The pad inside an element that feeds the given output (a queue's input).
GstPad* InputBehind(GstPad* pOutput) {
  GstIterator* it = gst_pad_iterate_internal_links(pOutput);
  if (!it) return nullptr;
  GstPad* pInput = nullptr;
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    pInput = GST_PAD(g_value_dup_object(&item));
    g_value_unset(&item);
  }
  gst_iterator_free(it);
  return pInput;
}

bool IsSelectPad(GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM) return false;
  const GstStructure* s = gst_event_get_structure(event);
  if (!s || !gst_structure_has_name(s, "application/x-gst-dvd")) return false;
  const char* type = gst_structure_get_string(s, "event");
  return type && std::strcmp(type, "select-pad") == 0;
}

}  // namespace

struct CDvdAudioHold::TState {
  GstElement* pSelector = nullptr;
  std::atomic<std::int32_t> nHeld{-1};
  std::atomic<std::int32_t> nRequested{-1};
  gulong nPadAddedId = 0;

  ~TState() {
    if (pSelector) {
      if (nPadAddedId) g_signal_handler_disconnect(pSelector, nPadAddedId);
      gst_object_unref(pSelector);
    }
  }

  // The selector's input fed by the substream; null when none is.
  GstPad* InputOf(std::int32_t nSubstream) const {
    GstPad* pFound = nullptr;
    GstIterator* it = gst_element_iterate_sink_pads(pSelector);
    GValue item = G_VALUE_INIT;
    bool bDone = false;
    while (!bDone && !pFound) {
      switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
          auto* pad = GST_PAD(g_value_get_object(&item));
          if (SubstreamOfInput(pad) == nSubstream) pFound = GST_PAD(gst_object_ref(pad));
          g_value_reset(&item);
          break;
        }
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: bDone = true; break;
      }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return pFound;
  }

  void Activate(std::int32_t nSubstream) const {
    if (nSubstream < 0) return;
    GstPad* pad = InputOf(nSubstream);
    if (!pad) return;
    GstPad* pActive = nullptr;
    g_object_get(pSelector, "active-pad", &pActive, nullptr);
    if (pActive != pad) g_object_set(pSelector, "active-pad", pad, nullptr);
    if (pActive) gst_object_unref(pActive);
    gst_object_unref(pad);
  }

  // Sees every selection the DVD element sends down a stream's branch. The
  // pads and the selector's signal hold the state weakly: it holds the
  // selector.
  static GstPadProbeReturn SelectionProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !IsSelectPad(event)) return GST_PAD_PROBE_OK;
    const std::shared_ptr<TState> self = static_cast<std::weak_ptr<TState>*>(data)->lock();
    if (!self) return GST_PAD_PROBE_OK;
    const std::int32_t nSubstream = SubstreamOfInput(pad);
    if (nSubstream >= 0) self->nRequested = nSubstream;
    const std::int32_t nHeld = self->nHeld.load();
    // Only a stream the hold knows can be told apart from the held one.
    return (nHeld >= 0 && nSubstream >= 0 && nSubstream != nHeld) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }

  static void Watch(GstPad* pad, const std::weak_ptr<TState>& state) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TState::SelectionProbe,
                      new std::weak_ptr<TState>(state),
                      [](gpointer p) { delete static_cast<std::weak_ptr<TState>*>(p); });
  }

  static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    Watch(pad, *static_cast<std::weak_ptr<TState>*>(data));
  }
};

CDvdAudioHold::CDvdAudioHold() : m_pState(std::make_shared<TState>()) {}

CDvdAudioHold::~CDvdAudioHold() = default;

bool CDvdAudioHold::Attach(GstElement* pSelector) {
  if (!pSelector || m_pState->pSelector ||
      !g_object_class_find_property(G_OBJECT_GET_CLASS(pSelector), "active-pad"))
    return false;
  TState& state = *m_pState;
  state.pSelector = GST_ELEMENT(gst_object_ref(pSelector));
  state.nPadAddedId = g_signal_connect_data(
      pSelector, "pad-added", G_CALLBACK(&TState::PadAdded), new std::weak_ptr<TState>(m_pState),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<TState>*>(p); }, GConnectFlags(0));
  GstIterator* it = gst_element_iterate_sink_pads(pSelector);
  GValue item = G_VALUE_INIT;
  bool bDone = false;
  while (!bDone) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK:
        TState::Watch(GST_PAD(g_value_get_object(&item)), m_pState);
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
      default: bDone = true; break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return true;
}

bool CDvdAudioHold::Attached() const { return m_pState->pSelector != nullptr; }

void CDvdAudioHold::Hold(std::int32_t nSubstream) {
  TState& state = *m_pState;
  if (!state.pSelector) return;
  if (nSubstream < 0) {
    // What the DVD element asked for while the hold dropped it comes back.
    if (state.nHeld.exchange(-1) >= 0) state.Activate(state.nRequested.load());
    return;
  }
  state.nHeld = nSubstream;
  state.Activate(nSubstream);
}

std::int32_t CDvdAudioHold::Held() const { return m_pState->nHeld.load(); }

std::int32_t CDvdAudioHold::Requested() const { return m_pState->nRequested.load(); }

std::int32_t CDvdAudioHold::SubstreamOfInput(GstPad* pInput) {
  if (!pInput) return -1;
  GstPad* pPeer = gst_pad_get_peer(pInput);
  std::int32_t nSubstream = -1;
  for (int nHop = 0; pPeer && nHop < kMostHops; ++nHop) {
    gchar* pName = gst_pad_get_name(pPeer);
    nSubstream = SubstreamOfPadName(pName);
    g_free(pName);
    if (nSubstream >= 0) break;
    // Through a queue: from its output to its input and on to what feeds it.
    GstPad* pBehind = InputBehind(pPeer);
    gst_object_unref(pPeer);
    pPeer = pBehind ? gst_pad_get_peer(pBehind) : nullptr;
    if (pBehind) gst_object_unref(pBehind);
  }
  if (pPeer) gst_object_unref(pPeer);
  return nSubstream;
}

}  // namespace DShowMgr
