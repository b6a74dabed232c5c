#include "io/dshow/dvd/dvd_audio_hold.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <gst/gst.h>

#include "io/dshow/gst_walk.h"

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
  GstPad* pInput = nullptr;
  WalkGstIterator(gst_pad_iterate_internal_links(pOutput), [&](gpointer object) {
    pInput = GST_PAD(gst_object_ref(object));  // kept past the walk
    return false;
  });
  return pInput;
}

// A custom event of the DVD element by its name ("select-pad",
// "dvd-lang-codes").
const GstStructure* DvdEvent(GstEvent* event, const char* pName) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM) return nullptr;
  const GstStructure* s = gst_event_get_structure(event);
  if (!s || !gst_structure_has_name(s, "application/x-gst-dvd")) return nullptr;
  const char* type = gst_structure_get_string(s, "event");
  return (type && std::strcmp(type, pName) == 0) ? s : nullptr;
}

constexpr int kMostStreams = 8;  // audio streams of a DVD

}  // namespace

struct CDvdAudioHold::TState {
  GstElement* pDemultiplexer = nullptr;
  GstElement* pSelector = nullptr;
  gulong nPadAddedId = 0;
  std::atomic<std::int32_t> nHeld{-1};
  std::atomic<std::uint32_t> nRewritten{0};
  // The held stream's selection, to hand to the demultiplexer before its
  // next data.
  std::atomic<bool> bPending{false};
  // The substream of each logical stream in the part of the disc being
  // read, -1 where it has none; from the DVD element's stream layout.
  std::atomic<std::int32_t> substreams[kMostStreams];

  TState() {
    for (auto& n : substreams) n = -1;
  }
  ~TState() {
    if (pSelector) {
      if (nPadAddedId) g_signal_handler_disconnect(pSelector, nPadAddedId);
      gst_object_unref(pSelector);
    }
    if (pDemultiplexer) gst_object_unref(pDemultiplexer);
  }

  std::int32_t HeldSubstream() const {
    const std::int32_t nStream = nHeld.load();
    return (nStream >= 0 && nStream < kMostStreams) ? substreams[nStream].load() : -1;
  }

  // The pads and the selector's signal hold the state weakly: it holds the
  // elements.
  static std::shared_ptr<TState> Of(gpointer data) {
    return static_cast<std::weak_ptr<TState>*>(data)->lock();
  }
  static gpointer Ref(const std::weak_ptr<TState>& state) { return new std::weak_ptr<TState>(state); }
  static void Unref(gpointer p) { delete static_cast<std::weak_ptr<TState>*>(p); }

  // The stream layout of each part of the disc (title or menu), announced
  // before its data.
  static GstPadProbeReturn LayoutProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    if (const GstStructure* track = DvdEvent(event, "dvd-set-audio-track")) {
      // The DVD element's own choice of a stream (at every seek, branch
      // and cell it changes to) becomes the held one, so the one selection
      // the demultiplexer sends down travels in line with the data.
      // The demultiplexer takes the event's stream as an index into the
      // stream layout (the logical stream), not as the substream.
      const std::shared_ptr<TState> self = Of(data);
      const std::int32_t nHeld = self && self->HeldSubstream() >= 0 ? self->nHeld.load() : -1;
      gint nPhysical = -1;
      if (nHeld < 0 || (gst_structure_get_int(track, "physical-id", &nPhysical) && nPhysical == nHeld))
        return GST_PAD_PROBE_OK;
      GstStructure* rewritten = gst_structure_copy(track);
      gst_structure_set(rewritten, "physical-id", G_TYPE_INT, static_cast<gint>(nHeld), nullptr);
      GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, rewritten);
      gst_event_unref(event);
      self->nRewritten.fetch_add(1);
      return GST_PAD_PROBE_OK;
    }
    const GstStructure* s = DvdEvent(event, "dvd-lang-codes");
    const std::shared_ptr<TState> self = s ? Of(data) : nullptr;
    if (!self) return GST_PAD_PROBE_OK;
    for (int i = 0; i < kMostStreams; ++i) {
      const std::string field = "audio-" + std::to_string(i) + "-stream";
      gint nSubstream = -1;
      if (!gst_structure_get_int(s, field.c_str(), &nSubstream) || nSubstream < 0 ||
          nSubstream >= kMostStreams)
        nSubstream = -1;
      self->substreams[i] = nSubstream;
    }
    return GST_PAD_PROBE_OK;
  }

  // The demultiplexer's data: a selection applied since the data before
  // goes in front of it, on the streaming thread. (Sent from another
  // thread it would wait for the streaming thread to let go of the pad,
  // which under load can take seconds.)
  static GstPadProbeReturn DataProbe(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    const std::shared_ptr<TState> self = Of(data);
    if (!self || !self->bPending.exchange(false)) return GST_PAD_PROBE_OK;
    const std::int32_t nHeld = self->nHeld.load();
    if (self->HeldSubstream() < 0) return GST_PAD_PROBE_OK;
    GstStructure* s = gst_structure_new(
        "application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-set-audio-track", "logical-id", G_TYPE_INT,
        static_cast<gint>(nHeld), "physical-id", G_TYPE_INT, static_cast<gint>(nHeld), nullptr);
    gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
    return GST_PAD_PROBE_OK;
  }

  // Every selection the DVD element sends down a stream's branch, as it
  // reaches the selector.
  static GstPadProbeReturn SelectionProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !DvdEvent(event, "select-pad")) return GST_PAD_PROBE_OK;
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    const std::int32_t nHeld = self->HeldSubstream();
    if (nHeld < 0) return GST_PAD_PROBE_OK;
    // Only a stream told apart from the held one is dropped.
    const std::int32_t nSubstream = SubstreamOfInput(pad);
    return (nSubstream >= 0 && nSubstream != nHeld) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }

  static void WatchInput(GstPad* pad, const std::weak_ptr<TState>& state) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TState::SelectionProbe, Ref(state), &Unref);
  }

  static void InputAdded(GstElement*, GstPad* pad, gpointer data) {
    WatchInput(pad, *static_cast<std::weak_ptr<TState>*>(data));
  }
};

CDvdAudioHold::CDvdAudioHold() : m_pState(std::make_shared<TState>()) {}

CDvdAudioHold::~CDvdAudioHold() = default;

bool CDvdAudioHold::Attach(GstElement* pDemultiplexer, GstElement* pSelector) {
  TState& state = *m_pState;
  if (!pDemultiplexer || !pSelector || state.pSelector ||
      !g_object_class_find_property(G_OBJECT_GET_CLASS(pSelector), "active-pad"))
    return false;
  GstPad* in = gst_element_get_static_pad(pDemultiplexer, "sink");
  if (!in) return false;
  gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TState::LayoutProbe, TState::Ref(m_pState),
                    &TState::Unref);
  gst_pad_add_probe(in,
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &TState::DataProbe, TState::Ref(m_pState), &TState::Unref);
  gst_object_unref(in);
  state.pDemultiplexer = GST_ELEMENT(gst_object_ref(pDemultiplexer));
  state.pSelector = GST_ELEMENT(gst_object_ref(pSelector));
  state.nPadAddedId = g_signal_connect_data(
      pSelector, "pad-added", G_CALLBACK(&TState::InputAdded), TState::Ref(m_pState),
      [](gpointer p, GClosure*) { TState::Unref(p); }, GConnectFlags(0));
  WalkGstIterator(gst_element_iterate_sink_pads(pSelector), [&](gpointer pad) {
    TState::WatchInput(GST_PAD(pad), m_pState);
    return true;
  });
  return true;
}

bool CDvdAudioHold::Attached() const { return m_pState->pSelector != nullptr; }

void CDvdAudioHold::Hold(std::int32_t nStream) {
  m_pState->nHeld = (nStream >= 0 && nStream < kMostStreams) ? nStream : -1;
}

std::int32_t CDvdAudioHold::Held() const { return m_pState->nHeld.load(); }

std::int32_t CDvdAudioHold::HeldSubstream() const { return m_pState->HeldSubstream(); }

bool CDvdAudioHold::Apply() {
  if (m_pState->HeldSubstream() < 0 || !m_pState->pDemultiplexer) return false;
  // Handed over on the streaming thread, in line with the data: between
  // the data the demultiplexer has and the data to come.
  m_pState->bPending = true;
  return true;
}

std::uint32_t CDvdAudioHold::Rewritten() const { return m_pState->nRewritten.load(); }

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

// ---------------------------------------------------------------------------
// Subpictures

namespace {
constexpr int kMostSubpictureStreams = 32;  // subpicture streams of a DVD
}  // namespace

struct CDvdSubpictureHold::TState {
  GstElement* pDemultiplexer = nullptr;
  mutable std::mutex lock;
  // The held choice.
  bool bHeld = false;
  std::int32_t nHeldStream = -1;
  bool bHeldShown = false;
  // The substream of each logical stream in the part of the disc being
  // read (-1 where it has none), from the DVD element's stream layout.
  std::int32_t substreams[kMostSubpictureStreams];
  // The choice in force: the DVD element's last one as it went on.
  bool bSeen = false;
  // A held choice to hand to the demultiplexer before its next data.
  bool bPending = false;
  std::int32_t nLogical = -1;
  std::int32_t nPhysical = -1;
  bool bForcedOnly = true;

  TState() {
    for (auto& n : substreams) n = -1;
  }
  ~TState() {
    if (pDemultiplexer) gst_object_unref(pDemultiplexer);
  }

  static std::shared_ptr<TState> Of(gpointer data) {
    return static_cast<std::weak_ptr<TState>*>(data)->lock();
  }

  // The event that carries the choice in force with the held one laid
  // over it; under the lock.
  GstStructure* HeldChoiceLocked(const GstStructure* pFrom) {
    std::int32_t nLogicalOut = nLogical;
    std::int32_t nPhysicalOut = nPhysical;
    if (nHeldStream >= 0 && nHeldStream < kMostSubpictureStreams && substreams[nHeldStream] >= 0) {
      nLogicalOut = nHeldStream;
      nPhysicalOut = substreams[nHeldStream];
    }
    if (nPhysicalOut < 0) return nullptr;
    GstStructure* s = pFrom ? gst_structure_copy(pFrom)
                            : gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING,
                                                "dvd-set-subpicture-track", nullptr);
    gst_structure_set(s, "logical-id", G_TYPE_INT, static_cast<gint>(nLogicalOut), "physical-id", G_TYPE_INT,
                      static_cast<gint>(nPhysicalOut), "forced-only", G_TYPE_BOOLEAN,
                      bHeldShown ? FALSE : TRUE, nullptr);
    nLogical = nLogicalOut;
    nPhysical = nPhysicalOut;
    bForcedOnly = !bHeldShown;
    return s;
  }

  static GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
      // A choice applied since the last data goes in front of this data,
      // on the streaming thread (which holds the pad: a sender from
      // elsewhere would wait for it, maybe for long).
      const std::shared_ptr<TState> self = Of(data);
      GstStructure* s = nullptr;
      if (self) {
        std::lock_guard guard(self->lock);
        if (self->bPending && self->bHeld) s = self->HeldChoiceLocked(nullptr);
        self->bPending = false;
      }
      if (s) gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    const GstStructure* layout = DvdEvent(event, "dvd-lang-codes");
    const GstStructure* track = layout ? nullptr : DvdEvent(event, "dvd-set-subpicture-track");
    if (!layout && !track) return GST_PAD_PROBE_OK;
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    std::lock_guard guard(self->lock);
    if (layout) {
      for (int i = 0; i < kMostSubpictureStreams; ++i) {
        const std::string field = "subpicture-" + std::to_string(i) + "-stream";
        gint nSubstream = -1;
        if (!gst_structure_get_int(layout, field.c_str(), &nSubstream) || nSubstream < 0 ||
            nSubstream >= kMostSubpictureStreams)
          nSubstream = -1;
        self->substreams[i] = nSubstream;
      }
      return GST_PAD_PROBE_OK;
    }
    // The DVD element's own choice.
    gint nLogical = -1;
    gint nPhysical = -1;
    gboolean bForced = TRUE;
    gst_structure_get_int(track, "logical-id", &nLogical);
    gst_structure_get_int(track, "physical-id", &nPhysical);
    gst_structure_get_boolean(track, "forced-only", &bForced);
    self->bSeen = true;
    self->nLogical = nLogical;
    self->nPhysical = nPhysical;
    self->bForcedOnly = bForced != FALSE;
    if (!self->bHeld) return GST_PAD_PROBE_OK;
    GstStructure* rewritten = self->HeldChoiceLocked(track);
    if (!rewritten) return GST_PAD_PROBE_OK;
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, rewritten);
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
  }
};

CDvdSubpictureHold::CDvdSubpictureHold() : m_pState(std::make_shared<TState>()) {}

CDvdSubpictureHold::~CDvdSubpictureHold() = default;

bool CDvdSubpictureHold::Attach(GstElement* pDemultiplexer) {
  TState& state = *m_pState;
  if (!pDemultiplexer || state.pDemultiplexer) return false;
  GstPad* in = gst_element_get_static_pad(pDemultiplexer, "sink");
  if (!in) return false;
  gst_pad_add_probe(in,
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                 GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &TState::Probe, new std::weak_ptr<TState>(m_pState),
                    [](gpointer p) { delete static_cast<std::weak_ptr<TState>*>(p); });
  gst_object_unref(in);
  state.pDemultiplexer = GST_ELEMENT(gst_object_ref(pDemultiplexer));
  return true;
}

bool CDvdSubpictureHold::Attached() const { return m_pState->pDemultiplexer != nullptr; }

void CDvdSubpictureHold::Hold(std::int32_t nStream, bool bShown) {
  std::lock_guard guard(m_pState->lock);
  m_pState->bHeld = true;
  m_pState->nHeldStream = (nStream >= 0 && nStream < kMostSubpictureStreams) ? nStream : -1;
  m_pState->bHeldShown = bShown;
}

void CDvdSubpictureHold::Release() {
  std::lock_guard guard(m_pState->lock);
  m_pState->bHeld = false;
  m_pState->nHeldStream = -1;
}

bool CDvdSubpictureHold::Held() const {
  std::lock_guard guard(m_pState->lock);
  return m_pState->bHeld;
}

bool CDvdSubpictureHold::Apply() {
  std::lock_guard guard(m_pState->lock);
  TState& state = *m_pState;
  if (!state.bHeld || !state.pDemultiplexer) return false;
  // A stream to show: the held one where the part of the disc being read
  // has it, else the one in force.
  const bool bHeldThere = state.nHeldStream >= 0 && state.nHeldStream < kMostSubpictureStreams &&
                          state.substreams[state.nHeldStream] >= 0;
  if (!bHeldThere && state.nPhysical < 0) return false;
  // Handed over on the streaming thread, in front of the next data.
  state.bPending = true;
  return true;
}

std::int32_t CDvdSubpictureHold::Current() const {
  std::lock_guard guard(m_pState->lock);
  const TState& state = *m_pState;
  // A held stream counts from when it is held (it goes in with the next
  // data).
  if (state.bHeld && state.nHeldStream >= 0 && state.nHeldStream < kMostSubpictureStreams &&
      state.substreams[state.nHeldStream] >= 0)
    return state.nHeldStream;
  return state.nLogical;
}

bool CDvdSubpictureHold::Shown() const {
  std::lock_guard guard(m_pState->lock);
  if (m_pState->bHeld) return m_pState->bHeldShown;
  return m_pState->bSeen && !m_pState->bForcedOnly;
}

bool CDvdSubpictureHold::HasStream(std::int32_t nStream) const {
  std::lock_guard guard(m_pState->lock);
  return nStream >= 0 && nStream < kMostSubpictureStreams && m_pState->substreams[nStream] >= 0;
}

}  // namespace DShowMgr
