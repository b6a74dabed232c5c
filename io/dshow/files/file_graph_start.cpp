// GValueArray is the type of the decoding bin's own signal.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include "io/dshow/files/file_graph_start.h"

#include <gst/gst.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace DShowMgr {

namespace {

// Parsers before everything else, then by rank and name.
gint CompareFactories(gconstpointer p1, gconstpointer p2) {
  const bool parser1 = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(const_cast<gpointer>(p1)),
                                                        GST_ELEMENT_FACTORY_TYPE_PARSER);
  const bool parser2 = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(const_cast<gpointer>(p2)),
                                                        GST_ELEMENT_FACTORY_TYPE_PARSER);
  if (parser1 != parser2) return parser1 ? -1 : 1;
  return gst_plugin_feature_rank_compare_func(p1, p2);
}

std::mutex g_ListLock;
GList* g_pElements = nullptr;  // under g_ListLock
guint32 g_nCookie = 0;         // the registry's when g_pElements was made

std::atomic<int> g_nListAnswers{0};

// The first handler's answer is the bin's: its own list is not asked after
// it, and a null answer has the bin expose the pad as it is. The bin asks
// only with a type (it gives up on a stream without one before asking).
GValueArray* ElementsForStream(GstElement*, GstPad*, GstCaps* caps, gpointer) {
  if (!caps) return nullptr;
  g_nListAnswers.fetch_add(1);
  GList* list = nullptr;
  {
    std::lock_guard lock(g_ListLock);
    const guint32 cookie = gst_registry_get_feature_list_cookie(gst_registry_get());
    if (!g_pElements || g_nCookie != cookie) {
      gst_plugin_feature_list_free(g_pElements);
      g_pElements = g_list_sort(
          gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL),
          &CompareFactories);
      g_nCookie = cookie;
    }
    list = gst_element_factory_list_filter(g_pElements, caps, GST_PAD_SINK, gst_caps_is_fixed(caps));
  }
  GValueArray* result = g_value_array_new(g_list_length(list));
  for (GList* item = list; item; item = item->next) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_OBJECT);
    g_value_set_object(&value, item->data);
    g_value_array_append(result, &value);
    g_value_unset(&value);
  }
  gst_plugin_feature_list_free(list);
  return result;
}

bool IsVideoDecoder(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && gst_element_factory_list_is_type(
                        factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  if (!IsVideoDecoder(element)) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type"))
    gst_util_set_object_arg(G_OBJECT(element), "thread-type", "slice");
}

std::atomic<int> g_nFilesPlaying{0};

void ForgetPlayingFile(gpointer) { g_nFilesPlaying.fetch_sub(1); }

GQuark PlayingFileQuark() {
  static const GQuark quark = g_quark_from_static_string("tovrin-playing-file");
  return quark;
}

}  // namespace

int ProcessorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(g_get_num_processors());
}

namespace {

// The decoder opens its codec with the stream's type: the threads are set
// just before, when every file started with it is counted, and kept for the
// rest of the stream (the probe leaves the pad, which then passes every
// picture's data unwatched).
GstPadProbeReturn OnDecoderEvent(GstPad*, GstPadProbeInfo* info, gpointer pDecoder) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  g_object_set(pDecoder, "max-threads", DecoderThreadsFor(ProcessorsToRunOn(), FilesPlaying()), nullptr);
  return GST_PAD_PROBE_REMOVE;
}

void OnSharingElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  if (!IsVideoDecoder(element)) return;
  GParamSpec* threads = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
  if (!threads || G_PARAM_SPEC_VALUE_TYPE(threads) != G_TYPE_INT) return;
  GstPad* sink = gst_element_get_static_pad(element, "sink");
  if (!sink) return;
  // The element outlives its own pad's probe.
  gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnDecoderEvent, element, nullptr);
  gst_object_unref(sink);
}

}  // namespace

int DecoderThreadsFor(int processors, int files) {
  if (files <= 1) return 0;
  return std::max(1, processors / files);
}

int FilesPlaying() { return g_nFilesPlaying.load(); }

int SharedElementListAnswers() { return g_nListAnswers.load(); }

void ShareProcessorsWithOtherFiles(GstElement* pPipeline) {
  if (!pPipeline || !GST_IS_BIN(pPipeline) || g_object_get_qdata(G_OBJECT(pPipeline), PlayingFileQuark()))
    return;
  g_nFilesPlaying.fetch_add(1);
  g_object_set_qdata_full(G_OBJECT(pPipeline), PlayingFileQuark(), GINT_TO_POINTER(1), &ForgetPlayingFile);
  g_signal_connect(pPipeline, "deep-element-added", G_CALLBACK(&OnSharingElementAdded), nullptr);
}

void UseSharedElementList(GstElement* pDecodeBin) {
  if (pDecodeBin && g_signal_lookup("autoplug-factories", G_OBJECT_TYPE(pDecodeBin)) != 0)
    g_signal_connect(pDecodeBin, "autoplug-factories", G_CALLBACK(&ElementsForStream), nullptr);
}

void DecodeOnePictureAtATime(GstElement* pPipeline) {
  if (pPipeline && GST_IS_BIN(pPipeline))
    g_signal_connect(pPipeline, "deep-element-added", G_CALLBACK(&OnElementAdded), nullptr);
}

bool LinkRawChain(const std::vector<GstElement*>& chain) {
  const auto checks =
      static_cast<GstPadLinkCheck>(GST_PAD_LINK_CHECK_HIERARCHY | GST_PAD_LINK_CHECK_TEMPLATE_CAPS);
  bool linked = true;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    linked = gst_element_link_pads_full(chain[i], "src", chain[i + 1], "sink", checks) && linked;
  return linked;
}

}  // namespace DShowMgr
