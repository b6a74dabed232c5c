// A media file's graph built the quick way (the process's shared list of
// elements that take a stream, decoders splitting each picture rather than
// decoding several at once) holds the same elements as the decoding bin
// builds on its own, and decodes the same first picture, for every
// container the program reads; its elements come from the shared list and
// its video decoder splits each picture, where the decoder can.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dshow_fixtures.h"
#include "io/dshow/files/file_graph_start.h"
#include "io/dshow/gst_walk.h"

namespace {

struct TBuilt {
  bool bPrerolled = false;
  std::vector<std::string> elements;       // factory names inside the decoding bin, sorted
  std::vector<std::uint8_t> firstPicture;  // the first video buffer, as decoded
  std::string pictureCaps;
  // Each video decoder's "thread-type" (see ThreadType).
  std::vector<std::string> decoderThreadTypes;
  int listAnswers = 0;  // the shared element list's answers while building
};

// "slice" for an element whose "thread-type" has it split each picture,
// "other" for any other setting, "none" for an element without it.
std::string ThreadType(GstElement* element) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "thread-type");
  if (!spec) return "none";
  GValue value = G_VALUE_INIT;
  GValue slice = G_VALUE_INIT;
  g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(spec));
  g_value_init(&slice, G_PARAM_SPEC_VALUE_TYPE(spec));
  g_object_get_property(G_OBJECT(element), "thread-type", &value);
  const bool bSlice =
      gst_value_deserialize(&slice, "slice") && gst_value_compare(&value, &slice) == GST_VALUE_EQUAL;
  g_value_unset(&slice);
  g_value_unset(&value);
  return bSlice ? "slice" : "other";
}

struct TGraph {
  GstElement* pipeline = nullptr;
  bool bVideoTaken = false;
};

// Each decoded stream ends in a sink of its own: the first video stream in
// an appsink that keeps the decoder's picture, any other in a fakesink.
void OnPad(GstElement*, GstPad* pad, gpointer pGraph) {
  auto* graph = static_cast<TGraph*>(pGraph);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  const bool bVideo =
      caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/x-raw");
  if (caps) gst_caps_unref(caps);
  GstElement* sink = nullptr;
  if (bVideo && !graph->bVideoTaken) {
    graph->bVideoTaken = true;
    sink = gst_element_factory_make("appsink", "pictures");
    g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", FALSE, nullptr);
  } else {
    sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
  }
  gst_bin_add(GST_BIN(graph->pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// Builds the graph of a file, the bin's own way or the quick one, and runs
// it to its first picture.
TBuilt Build(const std::filesystem::path& file, bool bQuick) {
  TBuilt built;
  TGraph graph;
  graph.pipeline = gst_pipeline_new(nullptr);
  GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
  gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
  g_object_set(decoder, "uri", uri, nullptr);
  g_free(uri);
  if (bQuick) {
    DShowMgr::UseSharedElementList(decoder);
    DShowMgr::DecodeOnePictureAtATime(graph.pipeline);
  }
  gst_bin_add(GST_BIN(graph.pipeline), decoder);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(&OnPad), &graph);
  const int answersBefore = DShowMgr::SharedElementListAnswers();
  gst_element_set_state(graph.pipeline, GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(graph.pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  built.bPrerolled = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
  if (msg) gst_message_unref(msg);
  built.listAnswers = DShowMgr::SharedElementListAnswers() - answersBefore;
  if (built.bPrerolled) {
    DShowMgr::WalkGstIterator(gst_bin_iterate_recurse(GST_BIN(decoder)), [&](gpointer object) {
      GstElement* element = GST_ELEMENT(object);
      GstElementFactory* factory = gst_element_get_factory(element);
      if (!factory) return true;
      built.elements.push_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
      if (gst_element_factory_list_is_type(
              factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO))
        built.decoderThreadTypes.push_back(ThreadType(element));
      return true;
    });
    std::sort(built.elements.begin(), built.elements.end());
    GstElement* pictures = gst_bin_get_by_name(GST_BIN(graph.pipeline), "pictures");
    if (pictures) {
      GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(pictures), 5 * GST_SECOND);
      if (sample) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          built.firstPicture.assign(map.data, map.data + map.size);
          gst_buffer_unmap(buffer, &map);
        }
        if (GstCaps* caps = gst_sample_get_caps(sample)) {
          gchar* text = gst_caps_to_string(caps);
          built.pictureCaps = text;
          g_free(text);
        }
        gst_sample_unref(sample);
      }
      gst_object_unref(pictures);
    }
  }
  gst_element_set_state(graph.pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(graph.pipeline);
  return built;
}

// A container, and whether its video decoder has the "thread-type"
// setting (the one of test.wmv cannot decode on several threads).
struct TContainer {
  const char* pFile;
  bool bThreadType;
};

void PrintTo(const TContainer& container, std::ostream* os) { *os << container.pFile; }

class QuickGraph : public ::testing::TestWithParam<TContainer> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(QuickGraph, HoldsTheBinsOwnElementsAndDecodesTheSameFirstPicture) {
  const std::filesystem::path file = dshow_test::Fixture(GetParam().pFile);
  ASSERT_FALSE(file.empty());
  const TBuilt own = Build(file, false);
  const TBuilt quick = Build(file, true);
  ASSERT_TRUE(own.bPrerolled);
  ASSERT_TRUE(quick.bPrerolled);
  EXPECT_EQ(quick.elements, own.elements);
  // The quick graph took its elements from the shared list (the bin asks
  // for every stream it plugs, the container's first), the bin's own did not.
  EXPECT_GT(quick.listAnswers, 0);
  EXPECT_EQ(own.listAnswers, 0);
  // Its video decoder splits each picture; the bin's own keeps its choice.
  const std::vector<std::string> quickThreads{GetParam().bThreadType ? "slice" : "none"};
  const std::vector<std::string> ownThreads{GetParam().bThreadType ? "other" : "none"};
  EXPECT_EQ(quick.decoderThreadTypes, quickThreads);
  EXPECT_EQ(own.decoderThreadTypes, ownThreads);
  ASSERT_FALSE(own.firstPicture.empty());
  EXPECT_EQ(quick.pictureCaps, own.pictureCaps);
  EXPECT_TRUE(quick.firstPicture == own.firstPicture);
}

INSTANTIATE_TEST_SUITE_P(Containers, QuickGraph,
                         ::testing::Values(TContainer{"test.avi", true}, TContainer{"test.mp4", true},
                                           TContainer{"mpeg2.mpg", true}, TContainer{"test.wmv", false},
                                           TContainer{"test.dv", true}, TContainer{"test.flv", true}),
                         [](const ::testing::TestParamInfo<TContainer>& info) {
                           std::string name = info.param.pFile;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
