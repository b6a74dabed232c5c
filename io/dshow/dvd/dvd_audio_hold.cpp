#include "io/dshow/dvd/dvd_audio_hold.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <gst/gst.h>
#include <gst/video/video-event.h>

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

// The substream whose demultiplexer pad feeds an input pad (through any
// queues between), by the pad's name; -1 when none does.
std::int32_t SubstreamBehind(GstPad* pInput, std::int32_t (*ofName)(const char*)) {
  if (!pInput) return -1;
  GstPad* pPeer = gst_pad_get_peer(pInput);
  std::int32_t nSubstream = -1;
  for (int nHop = 0; pPeer && nHop < kMostHops; ++nHop) {
    gchar* pName = gst_pad_get_name(pPeer);
    nSubstream = ofName(pName);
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

// A custom event of the DVD element by its name ("select-pad",
// "dvd-lang-codes").
// The structure of a DVD element's event of that name, whatever way it came.
const GstStructure* DvdStructure(GstEvent* event, const char* pName) {
  const GstStructure* s = gst_event_get_structure(event);
  if (!s || !gst_structure_has_name(s, "application/x-gst-dvd")) return nullptr;
  const char* type = gst_structure_get_string(s, "event");
  return (type && std::strcmp(type, pName) == 0) ? s : nullptr;
}

const GstStructure* DvdEvent(GstEvent* event, const char* pName) {
  return GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM ? DvdStructure(event, pName) : nullptr;
}

// The same, also sent out of band (the highlights).
const GstStructure* DvdEventAnyWay(GstEvent* event, const char* pName) {
  const GstEventType eType = GST_EVENT_TYPE(event);
  return eType == GST_EVENT_CUSTOM_DOWNSTREAM || eType == GST_EVENT_CUSTOM_DOWNSTREAM_OOB
             ? DvdStructure(event, pName)
             : nullptr;
}

// What the logs' probes watch: a pad's events (flushes too) and buffers.
constexpr GstPadProbeType kTracedData = static_cast<GstPadProbeType>(
    GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH | GST_PAD_PROBE_TYPE_BUFFER);

constexpr int kMostStreams = 8;  // audio streams of a DVD

// The running time of a buffer at a pad (its segment is the pad's own);
// -1 when it has none.
std::int64_t RunningTimeAt(GstPad* pad, GstBuffer* buffer) {
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return -1;
  GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (!event) return -1;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  std::int64_t nRunning = -1;
  if (segment && segment->format == GST_FORMAT_TIME) {
    const guint64 n = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (n != GST_CLOCK_TIME_NONE) nRunning = static_cast<std::int64_t>(n);
  }
  gst_event_unref(event);
  return nRunning;
}

std::string Seconds(std::int64_t nTime) {
  if (nTime < 0) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(nTime) / 1e9);
  return text;
}

// The last things that happened, with their times (for a log).
template <std::size_t kLines>
struct TEventLog {
  const std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  mutable std::mutex lock;
  std::deque<std::string> lines;

  void Note(const std::string& what) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count();
    std::string line(1, '+');
    line.append(std::to_string(ms)).append(" ms ").append(what);
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
    if (lines.size() > kLines) lines.pop_front();
  }
  std::string Text() const {
    std::string text;
    std::lock_guard guard(lock);
    for (const std::string& line : lines) text.append(" [").append(line).append(1, ']');
    return text;
  }
};

// Where the held stream's data went last, for the log of the sound's watch:
// the buffers of each audio substream leaving the demultiplexer and
// reaching the selector, those the selector let through, and the last
// selections, layouts and flushes with their times.
struct TSoundTrace : TEventLog<24> {
  struct TStage {
    std::atomic<std::uint64_t> nBuffers{0};
    std::atomic<std::uint64_t> nMarked{0};  // the count when the sound last came
    std::atomic<std::int64_t> nRunning{-1};
    void Count(GstPad* pad, GstBuffer* buffer) {
      nBuffers.fetch_add(1);
      const std::int64_t n = RunningTimeAt(pad, buffer);
      if (n >= 0) nRunning = n;
    }
    std::string Text() const {
      const std::uint64_t n = nBuffers.load();
      return std::to_string(n) + " (" + std::to_string(n - nMarked.load()) +
             " since the sound last came, newest at " + Seconds(nRunning.load()) + ")";
    }
  };
  TStage demultiplexed[kMostStreams];
  TStage selectorIn[kMostStreams];
  TStage selectorOut;

  void Mark() {
    for (TStage& stage : demultiplexed) stage.nMarked = stage.nBuffers.load();
    for (TStage& stage : selectorIn) stage.nMarked = stage.nBuffers.load();
    selectorOut.nMarked = selectorOut.nBuffers.load();
  }
  std::string Text() const {
    std::string text = "buffers of each audio substream out of the demultiplexer:";
    const auto stages = [&text](const TStage* pStages) {
      for (int i = 0; i < kMostStreams; ++i)
        if (pStages[i].nBuffers.load() != 0)
          text.append(1, ' ').append(std::to_string(i)).append(": ").append(pStages[i].Text()).append(1, ';');
    };
    stages(demultiplexed);
    text.append(" into the selector:");
    stages(selectorIn);
    text.append(" out of the selector: ").append(selectorOut.Text()).append("; last events:");
    return text + TEventLog::Text();
  }
};

// A pad's audio substream, kept on the pad once known (-1: not known).
GQuark SubstreamQuark() {
  static const GQuark quark = g_quark_from_static_string("tovrin-dvd-audio-substream");
  return quark;
}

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
  gulong nOutputAddedId = 0;
  TSoundTrace trace;

  TState() {
    for (auto& n : substreams) n = -1;
  }
  ~TState() {
    if (pSelector) {
      if (nPadAddedId) g_signal_handler_disconnect(pSelector, nPadAddedId);
      gst_object_unref(pSelector);
    }
    if (pDemultiplexer) {
      if (nOutputAddedId) g_signal_handler_disconnect(pDemultiplexer, nOutputAddedId);
      gst_object_unref(pDemultiplexer);
    }
  }

  // The substream of the selector's input (through the queues between),
  // looked up once per pad.
  static std::int32_t InputSubstream(GstPad* pad) {
    const auto n = static_cast<std::int32_t>(
        reinterpret_cast<std::intptr_t>(g_object_get_qdata(G_OBJECT(pad), SubstreamQuark())));
    if (n > 0) return n - 1;
    const std::int32_t nSubstream = SubstreamOfInput(pad);
    if (nSubstream >= 0)
      g_object_set_qdata(G_OBJECT(pad), SubstreamQuark(),
                         reinterpret_cast<gpointer>(std::intptr_t{nSubstream + 1}));
    return nSubstream;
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
      const bool bHasPhysical = gst_structure_get_int(track, "physical-id", &nPhysical);
      if (self)
        self->trace.Note(
            "the DVD element chose stream " + std::to_string(nPhysical) +
            (nHeld < 0 || nPhysical == nHeld ? std::string() : ", made " + std::to_string(nHeld)));
      if (nHeld < 0 || (bHasPhysical && nPhysical == nHeld)) return GST_PAD_PROBE_OK;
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
    self->trace.Note("stream layout: held substream " + std::to_string(self->HeldSubstream()));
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
    self->trace.Note("held stream " + std::to_string(nHeld) + " handed to the demultiplexer");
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
    const std::int32_t nSubstream = InputSubstream(pad);
    // Only a stream told apart from the held one is dropped.
    const bool bDrop = nHeld >= 0 && nSubstream >= 0 && nSubstream != nHeld;
    self->trace.Note("selection of substream " + std::to_string(nSubstream) +
                     (bDrop ? " dropped" : " taken"));
    return bDrop ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }

  // The data and flushes reaching each input of the selector.
  static GstPadProbeReturn InputTraceProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    const std::int32_t nSubstream = InputSubstream(pad);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      if (nSubstream >= 0) self->trace.selectorIn[nSubstream].Count(pad, GST_PAD_PROBE_INFO_BUFFER(info));
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    const GstEventType eType = GST_EVENT_TYPE(event);
    if (eType == GST_EVENT_FLUSH_START || eType == GST_EVENT_FLUSH_STOP || eType == GST_EVENT_SEGMENT)
      self->trace.Note(std::string(GST_EVENT_TYPE_NAME(event)) + " into the selector, substream " +
                       std::to_string(nSubstream));
    return GST_PAD_PROBE_OK;
  }

  // What the selector lets through.
  static GstPadProbeReturn OutputTraceProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const std::shared_ptr<TState> self = Of(data);
    if (self && (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
      self->trace.selectorOut.Count(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }

  // What the demultiplexer sends down each audio substream.
  static GstPadProbeReturn DemultiplexedProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    gchar* pName = gst_pad_get_name(pad);
    const std::int32_t nSubstream = SubstreamOfPadName(pName);
    g_free(pName);
    if (nSubstream >= 0) self->trace.demultiplexed[nSubstream].Count(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }

  static void WatchOutput(GstPad* pad, const std::weak_ptr<TState>& state) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    gchar* pName = gst_pad_get_name(pad);
    const bool bAudio = SubstreamOfPadName(pName) >= 0;
    g_free(pName);
    if (bAudio)
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &TState::DemultiplexedProbe, Ref(state), &Unref);
  }

  static void OutputAdded(GstElement*, GstPad* pad, gpointer data) {
    WatchOutput(pad, *static_cast<std::weak_ptr<TState>*>(data));
  }

  static void WatchInput(GstPad* pad, const std::weak_ptr<TState>& state) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TState::SelectionProbe, Ref(state), &Unref);
    gst_pad_add_probe(pad, kTracedData, &TState::InputTraceProbe, Ref(state), &Unref);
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
  state.nOutputAddedId = g_signal_connect_data(
      pDemultiplexer, "pad-added", G_CALLBACK(&TState::OutputAdded), TState::Ref(m_pState),
      [](gpointer p, GClosure*) { TState::Unref(p); }, GConnectFlags(0));
  WalkGstIterator(gst_element_iterate_src_pads(pDemultiplexer), [&](gpointer pad) {
    TState::WatchOutput(GST_PAD(pad), m_pState);
    return true;
  });
  if (GstPad* out = gst_element_get_static_pad(pSelector, "src")) {
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &TState::OutputTraceProbe, TState::Ref(m_pState),
                      &TState::Unref);
    gst_object_unref(out);
  }
  return true;
}

bool CDvdAudioHold::Attached() const { return m_pState->pSelector != nullptr; }

void CDvdAudioHold::Hold(std::int32_t nStream) {
  m_pState->nHeld = (nStream >= 0 && nStream < kMostStreams) ? nStream : -1;
  m_pState->trace.Note("stream " + std::to_string(m_pState->nHeld.load()) + " held");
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

void CDvdAudioHold::MarkSoundCame() { m_pState->trace.Mark(); }

std::string CDvdAudioHold::Describe() const {
  const TState& state = *m_pState;
  std::string text = "selector's active input: ";
  GstPad* pActive = nullptr;
  if (state.pSelector) g_object_get(state.pSelector, "active-pad", &pActive, nullptr);
  if (pActive) {
    gchar* pName = gst_pad_get_name(pActive);
    text += std::string(pName ? pName : "?") + " (substream " +
            std::to_string(TState::InputSubstream(pActive)) + ")";
    g_free(pName);
    gst_object_unref(pActive);
  } else {
    text += "none";
  }
  return text + "; " + state.trace.Text();
}

std::int32_t CDvdAudioHold::SubstreamOfInput(GstPad* pInput) {
  return SubstreamBehind(pInput, &SubstreamOfPadName);
}

// ---------------------------------------------------------------------------
// Subpictures

namespace {
constexpr int kMostSubpictureStreams = 32;  // subpicture streams of a DVD

// The demultiplexer names its subpicture pads by stream id: subpicture_20..3f.
std::int32_t SubpictureOfPadName(const char* pName) {
  if (!pName || std::strncmp(pName, "subpicture_", 11) != 0) return -1;
  char* pEnd = nullptr;
  const long nId = std::strtol(pName + 11, &pEnd, 16);
  if (pEnd == pName + 11 || *pEnd != '\0' || nId < 0x20 || nId >= 0x20 + kMostSubpictureStreams) return -1;
  return static_cast<std::int32_t>(nId - 0x20);
}

// The stream and flag of a "dvd-set-subpicture-track" event, for the log.
std::string TrackText(const GstStructure* s) {
  gint nLogical = -1;
  gint nPhysical = -1;
  gboolean bForced = TRUE;
  gst_structure_get_int(s, "logical-id", &nLogical);
  gst_structure_get_int(s, "physical-id", &nPhysical);
  gst_structure_get_boolean(s, "forced-only", &bForced);
  return "stream " + std::to_string(nLogical) + " (substream " + std::to_string(nPhysical) + ")" +
         (bForced ? " forced only" : " shown");
}
}  // namespace

struct CDvdSubpictureHold::TState {
  GstElement* pDemultiplexer = nullptr;
  GstElement* pSelector = nullptr;
  gulong nPadAddedId = 0;
  TEventLog<40> log;
  // Subpicture buffers that reached the overlay.
  std::atomic<std::uint64_t> nOverlayBuffers{0};
  // Subpicture buffers that reached the selector, of any substream.
  std::atomic<std::uint64_t> nSelectorBuffers{0};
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
    if (pSelector) {
      if (nPadAddedId) g_signal_handler_disconnect(pSelector, nPadAddedId);
      gst_object_unref(pSelector);
    }
  }

  static std::shared_ptr<TState> Of(gpointer data) {
    return static_cast<std::weak_ptr<TState>*>(data)->lock();
  }
  static gpointer Ref(const std::weak_ptr<TState>& state) { return new std::weak_ptr<TState>(state); }
  static void Unref(gpointer p) { delete static_cast<std::weak_ptr<TState>*>(p); }

  // What reaches the selector's inputs and the overlay, for the log.
  static GstPadProbeReturn TraceProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data, bool bSelector) {
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      (bSelector ? self->nSelectorBuffers : self->nOverlayBuffers).fetch_add(1);
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    std::string what;
    const GstEventType eType = GST_EVENT_TYPE(event);
    if (eType == GST_EVENT_FLUSH_STOP || eType == GST_EVENT_SEGMENT) {
      what = GST_EVENT_TYPE_NAME(event);
    } else if (const GstStructure* track = DvdEvent(event, "dvd-set-subpicture-track")) {
      what = "choice of " + TrackText(track);
    } else if (DvdEvent(event, "select-pad")) {
      what = "selection";
    } else if (DvdEventAnyWay(event, "dvd-spu-highlight")) {
      what = "highlight";
    } else if (DvdEventAnyWay(event, "dvd-spu-reset-highlight")) {
      what = "highlight off";
    } else {
      return GST_PAD_PROBE_OK;
    }
    self->log.Note(what + (bSelector
                               ? " into the selector, substream " + std::to_string(SubstreamOfInput(pad))
                               : " into the overlay after " + std::to_string(self->nOverlayBuffers.load()) +
                                     " buffers (" + std::to_string(self->nSelectorBuffers.load()) +
                                     " into the selector)"));
    return GST_PAD_PROBE_OK;
  }
  // The selections reaching the selector's inputs: while a choice is held,
  // one of another substream than the one in force is an earlier choice of
  // the DVD element that its stream's queue brought late (the streams reach
  // the selector through queues of their own): taken, it would switch back
  // to that stream after the chosen one. It is dropped.
  static GstPadProbeReturn SelectorInputProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !DvdEvent(event, "select-pad")) return TraceProbe(pad, info, data, true);
    const std::shared_ptr<TState> self = Of(data);
    if (!self) return GST_PAD_PROBE_OK;
    const std::int32_t nSubstream = SubstreamOfInput(pad);
    bool bDrop = false;
    {
      std::lock_guard guard(self->lock);
      bDrop = self->bHeld && self->nPhysical >= 0 && nSubstream >= 0 && nSubstream != self->nPhysical;
    }
    self->log.Note("selection into the selector, substream " + std::to_string(nSubstream) +
                   (bDrop ? ", dropped" : ""));
    return bDrop ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  static GstPadProbeReturn OverlayInputProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    return TraceProbe(pad, info, data, false);
  }
  // The stills and flushes of the pictures into the overlay.
  static GstPadProbeReturn OverlayVideoProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    gboolean bStill = FALSE;
    const char* pWhat = nullptr;
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
      pWhat = "flush of the pictures into the overlay";
    else if (gst_video_event_parse_still_frame(event, &bStill))
      pWhat = bStill ? "still began at the overlay" : "still ended at the overlay";
    if (pWhat)
      if (const std::shared_ptr<TState> self = Of(data)) self->log.Note(pWhat);
    return GST_PAD_PROBE_OK;
  }
  static void WatchSelectorInput(GstPad* pad, const std::weak_ptr<TState>& state) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) return;
    gst_pad_add_probe(pad, kTracedData, &TState::SelectorInputProbe, Ref(state), &Unref);
  }
  static void SelectorInputAdded(GstElement*, GstPad* pad, gpointer data) {
    WatchSelectorInput(pad, *static_cast<std::weak_ptr<TState>*>(data));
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
      bool bWasPending = false;
      if (self) {
        std::lock_guard guard(self->lock);
        bWasPending = self->bPending;
        if (self->bPending && self->bHeld) s = self->HeldChoiceLocked(nullptr);
        self->bPending = false;
      }
      if (bWasPending)
        self->log.Note(s ? "applied choice of " + TrackText(s) + " sent to the demultiplexer"
                         : std::string("applied choice had no stream: not sent"));
      if (s) {
        const gboolean bTaken = gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
        if (!bTaken) self->log.Note("the demultiplexer refused the applied choice");
      }
      return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
      if (const std::shared_ptr<TState> self = Of(data)) self->log.Note("flush into the demultiplexer");
      return GST_PAD_PROBE_OK;
    }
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
      std::string text = "stream layout:";
      for (int i = 0; i < kMostSubpictureStreams; ++i)
        if (self->substreams[i] >= 0)
          text.append(1, ' ')
              .append(std::to_string(i))
              .append("=")
              .append(std::to_string(self->substreams[i]));
      self->log.Note(text);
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
    if (!self->bHeld) {
      self->log.Note("the DVD element chose " + TrackText(track));
      return GST_PAD_PROBE_OK;
    }
    GstStructure* rewritten = self->HeldChoiceLocked(track);
    self->log.Note("the DVD element chose " + TrackText(track) +
                   (rewritten ? ", made " + TrackText(rewritten) : std::string(", kept")));
    if (!rewritten) return GST_PAD_PROBE_OK;
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, rewritten);
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
  }
};

CDvdSubpictureHold::CDvdSubpictureHold() : m_pState(std::make_shared<TState>()) {}

CDvdSubpictureHold::~CDvdSubpictureHold() = default;

bool CDvdSubpictureHold::Attach(GstElement* pDemultiplexer, GstElement* pSelector, GstElement* pOverlay) {
  TState& state = *m_pState;
  if (!pDemultiplexer || state.pDemultiplexer) return false;
  GstPad* in = gst_element_get_static_pad(pDemultiplexer, "sink");
  if (!in) return false;
  gst_pad_add_probe(in, static_cast<GstPadProbeType>(kTracedData | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &TState::Probe, TState::Ref(m_pState), &TState::Unref);
  gst_object_unref(in);
  state.pDemultiplexer = GST_ELEMENT(gst_object_ref(pDemultiplexer));
  if (pSelector) {
    state.pSelector = GST_ELEMENT(gst_object_ref(pSelector));
    state.nPadAddedId = g_signal_connect_data(
        pSelector, "pad-added", G_CALLBACK(&TState::SelectorInputAdded), TState::Ref(m_pState),
        [](gpointer p, GClosure*) { TState::Unref(p); }, GConnectFlags(0));
    WalkGstIterator(gst_element_iterate_sink_pads(pSelector), [&](gpointer pad) {
      TState::WatchSelectorInput(GST_PAD(pad), m_pState);
      return true;
    });
  }
  if (GstPad* pOverlayIn = pOverlay ? gst_element_get_static_pad(pOverlay, "subpicture") : nullptr) {
    gst_pad_add_probe(pOverlayIn, kTracedData, &TState::OverlayInputProbe, TState::Ref(m_pState),
                      &TState::Unref);
    gst_object_unref(pOverlayIn);
  }
  if (GstPad* pVideoIn = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr) {
    gst_pad_add_probe(
        pVideoIn,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        &TState::OverlayVideoProbe, TState::Ref(m_pState), &TState::Unref);
    gst_object_unref(pVideoIn);
  }
  return true;
}

bool CDvdSubpictureHold::Attached() const { return m_pState->pDemultiplexer != nullptr; }

void CDvdSubpictureHold::Hold(std::int32_t nStream, bool bShown) {
  {
    std::lock_guard guard(m_pState->lock);
    m_pState->bHeld = true;
    m_pState->nHeldStream = (nStream >= 0 && nStream < kMostSubpictureStreams) ? nStream : -1;
    m_pState->bHeldShown = bShown;
  }
  m_pState->log.Note("stream " + std::to_string(nStream) + (bShown ? " held shown" : " held hidden"));
}

void CDvdSubpictureHold::Release() {
  {
    std::lock_guard guard(m_pState->lock);
    m_pState->bHeld = false;
    m_pState->nHeldStream = -1;
  }
  m_pState->log.Note("released");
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
  if (!bHeldThere && state.nPhysical < 0) {
    state.log.Note("applied with no stream to show");
    return false;
  }
  // Handed over on the streaming thread, in front of the next data.
  state.bPending = true;
  state.log.Note("applied");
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

std::int32_t CDvdSubpictureHold::SubstreamOfInput(GstPad* pInput) {
  return SubstreamBehind(pInput, &SubpictureOfPadName);
}

std::string CDvdSubpictureHold::Describe() const {
  const TState& state = *m_pState;
  std::string text;
  {
    std::lock_guard guard(state.lock);
    text = state.bHeld ? "held stream " + std::to_string(state.nHeldStream) +
                             (state.bHeldShown ? " shown" : " hidden") +
                             (state.bPending ? ", applied, not sent yet" : "")
                       : std::string("nothing held");
    text += "; in force: stream " + std::to_string(state.nLogical) + " (substream " +
            std::to_string(state.nPhysical) + ")" + (state.bForcedOnly ? " forced only" : " shown") +
            "; layout:";
    for (int i = 0; i < kMostSubpictureStreams; ++i)
      if (state.substreams[i] >= 0)
        text.append(1, ' ').append(std::to_string(i)).append("=").append(std::to_string(state.substreams[i]));
  }
  text += "; selector's active input: ";
  GstPad* pActive = nullptr;
  if (state.pSelector) g_object_get(state.pSelector, "active-pad", &pActive, nullptr);
  if (pActive) {
    text += "substream " + std::to_string(SubstreamOfInput(pActive));
    gst_object_unref(pActive);
  } else {
    text += "none";
  }
  text += "; buffers into the selector " + std::to_string(state.nSelectorBuffers.load()) +
          ", into the overlay " + std::to_string(state.nOverlayBuffers.load()) + "; last events:";
  return text + state.log.Text();
}

}  // namespace DShowMgr
