// Files played at the same time share the processors: a file alone keeps
// its decoder's own choice of threads, each of several files playing at once
// takes its share of the processors the process may run on, and a file
// counts only while its graph exists.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dshow_fixtures.h"
#include "io/dshow/files/file_graph_start.h"
#include "io/dshow/gst_walk.h"
#include "session_helpers.h"

using namespace ZarnTypes;
using namespace dshow_test;
using namespace std::chrono_literals;

namespace {

// Every stream of the graph ends in a sink that does not wait for a clock.
void OnPad(GstElement* decoder, GstPad* pad, gpointer) {
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(decoder));
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_object_unref(pipeline);
}

// A file's graph, counted as a file playing from its making to its end.
class TFileGraph {
 public:
  explicit TFileGraph(const std::filesystem::path& file) : m_pPipeline(gst_pipeline_new(nullptr)) {
    GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    g_object_set(decoder, "uri", uri, nullptr);
    g_free(uri);
    DShowMgr::ShareProcessorsWithOtherFiles(m_pPipeline);
    gst_bin_add(GST_BIN(m_pPipeline), decoder);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&OnPad), nullptr);
  }
  ~TFileGraph() {
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    gst_object_unref(m_pPipeline);
  }
  TFileGraph(const TFileGraph&) = delete;
  TFileGraph& operator=(const TFileGraph&) = delete;

  // Runs the graph to its first picture: false on an error or after the
  // time-out.
  bool Preroll() {
    gst_element_set_state(m_pPipeline, GST_STATE_PAUSED);
    GstBus* bus = gst_element_get_bus(m_pPipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    const bool done = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    return done;
  }

  // The threads the graph's video decoder was told to take (-1: no
  // decoder with that setting in the graph).
  int DecoderThreads() const {
    int threads = -1;
    DShowMgr::WalkGstIterator(gst_bin_iterate_recurse(GST_BIN(m_pPipeline)), [&](gpointer object) {
      GstElement* element = GST_ELEMENT(object);
      GstElementFactory* factory = gst_element_get_factory(element);
      if (factory &&
          gst_element_factory_list_is_type(
              factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO) &&
          g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        g_object_get(element, "max-threads", &threads, nullptr);
      return true;
    });
    return threads;
  }

 private:
  GstElement* m_pPipeline;
};

int ProcessorsOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return CPU_COUNT(&set);
}

class DecoderThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  void SetUp() override {
    m_File = Fixture("test.mp4");
    ASSERT_FALSE(m_File.empty());
    ASSERT_EQ(DShowMgr::FilesPlaying(), 0) << "a graph of an earlier test still counts";
  }
  std::filesystem::path m_File;
};

// One file, then four at once, then one again after the four ended: the
// lone file's decoder keeps its own choice (0), each of the four takes its
// quarter of the processors (at least one thread), and the four no longer
// count once their graphs are gone. Every graph still decodes its picture.
TEST_F(DecoderThreads, EachOfSeveralFilesTakesItsShareOfTheProcessors) {
  const int processors = ProcessorsOfThisProcess();
  ASSERT_GT(processors, 0);
  {
    TFileGraph alone(m_File);
    EXPECT_EQ(DShowMgr::FilesPlaying(), 1);
    ASSERT_TRUE(alone.Preroll());
    EXPECT_EQ(alone.DecoderThreads(), 0);
  }
  EXPECT_EQ(DShowMgr::FilesPlaying(), 0);
  {
    std::vector<std::unique_ptr<TFileGraph>> four;
    for (int i = 0; i < 4; ++i) four.push_back(std::make_unique<TFileGraph>(m_File));
    EXPECT_EQ(DShowMgr::FilesPlaying(), 4);
    for (std::size_t i = 0; i < four.size(); ++i) {
      SCOPED_TRACE("file " + std::to_string(i + 1));
      ASSERT_TRUE(four[i]->Preroll());
      const int threads = four[i]->DecoderThreads();
      EXPECT_EQ(threads, std::max(1, processors / 4));
    }
  }
  EXPECT_EQ(DShowMgr::FilesPlaying(), 0);
  TFileGraph again(m_File);
  ASSERT_TRUE(again.Preroll());
  EXPECT_EQ(again.DecoderThreads(), 0);
}

// A session running on its own thread, as a channel reader runs it, with
// an owner that takes its time over each frame (the session stays open for
// seconds, until it is stopped).
struct TRunningSession {
  TOwner owner;
  DShowMgr::CDShowMgr session;
  std::future<bool> result;

  void Start(const std::string& file) {
    owner.Build(file, SRC_STREAM, PF_RGB24, true);
    owner.callbackDelayMs = 200;
    result = std::async(std::launch::async, [this] { return session.Run(&owner.request); });
  }
  ~TRunningSession() {
    owner.stop = true;
    if (result.valid() && result.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the session did not end within 20 s of its stop";
      result.wait();  // its thread still uses this owner
    }
  }
};

// Two streaming sessions count as two files playing while they run, and
// neither counts once it has ended.
TEST_F(DecoderThreads, AStreamingSessionCountsWhileItRuns) {
  {
    TRunningSession first, second;
    first.Start(m_File.string());
    second.Start(m_File.string());
    ASSERT_TRUE(first.owner.WaitFrames(1, 20000));
    ASSERT_TRUE(second.owner.WaitFrames(1, 20000));
    EXPECT_EQ(DShowMgr::FilesPlaying(), 2);
    first.owner.stop = true;
    ASSERT_EQ(first.result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(DShowMgr::FilesPlaying(), 1);
  }
  EXPECT_EQ(DShowMgr::FilesPlaying(), 0);
}

}  // namespace
