// GValueArray is the type of the decoding bin's own signal.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include "io/dshow/file_graph_start.h"

#include <gst/gst.h>

#include <mutex>

namespace DShowMgr {

namespace {

// Parsers before everything else, then by rank and name.
gint CompareFactories(gconstpointer p1, gconstpointer p2) {
  const bool parser1 = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(const_cast<gpointer>(p1)),
                                                        GST_ELEMENT_FACTORY_TYPE_PARSER);
  const bool parser2 = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(const_cast<gpointer>(p2)),
                                                        GST_ELEMENT_FACTORY_TYPE_PARSER);
  // For a parser and a decoder, the parser sorts first (-1) whatever their ranks are.
  if (parser1 != parser2) return parser1 ? -1 : 1;
  // Otherwise higher rank comes first, and equal ranks go by name.
  return gst_plugin_feature_rank_compare_func(p1, p2);
}

// Guards the cached list and cookie, which streaming threads share through the signal handler.
std::mutex g_ListLock;
GList* g_pElements = nullptr;  // under g_ListLock
guint32 g_nCookie = 0;         // the registry's when g_pElements was made

GValueArray* ElementsForStream(GstElement*, GstPad*, GstCaps* caps, gpointer) {
  // Returning null leaves the bin with its default factory list.
  if (!caps) return nullptr;  // the bin's own answer
  GList* list = nullptr;
  {
    std::lock_guard lock(g_ListLock);
    const guint32 cookie = gst_registry_get_feature_list_cookie(gst_registry_get());
    // The registry cookie changes when features are added or removed, so the sorted list is
    // rebuilt then; the first call builds it.
    if (!g_pElements || g_nCookie != cookie) {
      gst_plugin_feature_list_free(g_pElements);
      g_pElements = g_list_sort(
          gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL),
          &CompareFactories);
      g_nCookie = cookie;
    }
    // The filter runs under the lock because another thread's rebuild could free g_pElements.
    list = gst_element_factory_list_filter(g_pElements, caps, GST_PAD_SINK, gst_caps_is_fixed(caps));
  }
  GValueArray* result = g_value_array_new(g_list_length(list));
  for (GList* item = list; item; item = item->next) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_OBJECT);
    g_value_set_object(&value, item->data);
    g_value_array_append(result, &value);
    // The array keeps its own reference to each factory, so freeing the filtered list afterwards
    // is fine.
    g_value_unset(&value);
  }
  gst_plugin_feature_list_free(list);
  return result;
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  // Elements without a factory, or whose factory is not a video decoder, are left as they are.
  if (!factory || !gst_element_factory_list_is_type(
                      factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO))
    return;
  // The property is set only where the element's class has it.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type"))
    gst_util_set_object_arg(G_OBJECT(element), "thread-type", "slice");
}

}  // namespace

void UseSharedElementList(GstElement* pUriDecodeBin) {
  // The handler is connected only when the element's type defines the signal.
  if (pUriDecodeBin && g_signal_lookup("autoplug-factories", G_OBJECT_TYPE(pUriDecodeBin)) != 0)
    g_signal_connect(pUriDecodeBin, "autoplug-factories", G_CALLBACK(&ElementsForStream), nullptr);
}

void DecodeOnePictureAtATime(GstElement* pPipeline) {
  // deep-element-added fires for elements added at any depth below the bin, including those
  // created later by decoding bins.
  if (pPipeline && GST_IS_BIN(pPipeline))
    g_signal_connect(pPipeline, "deep-element-added", G_CALLBACK(&OnElementAdded), nullptr);
}

bool LinkRawChain(const std::vector<GstElement*>& chain) {
  const auto checks =
      static_cast<GstPadLinkCheck>(GST_PAD_LINK_CHECK_HIERARCHY | GST_PAD_LINK_CHECK_TEMPLATE_CAPS);
  bool linked = true;
  // Each element's "src" links to the next one's "sink", checking only hierarchy and template
  // caps. The link runs before "&& linked", so every pair is still tried after a failure. The
  // result is false if any link failed, and true for fewer than two elements.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    linked = gst_element_link_pads_full(chain[i], "src", chain[i + 1], "sink", checks) && linked;
  return linked;
}

}  // namespace DShowMgr
