// A flushing seek must never wait on a streaming thread that waits in the
// grabber's callback (a paused session's gate, a file's writer waiting for
// a slow owner): the grabber tells the callback when a flush starts, before
// the queue upstream pauses its task (which waits for its streaming thread),
// and the callback's wait ends there.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "io/dshow/elements/sample_grabber.h"

using namespace SampleGrabberFilter;
using Clock = std::chrono::steady_clock;

namespace {

// Holds the first frame until a flush starts (as the gate of a paused
// session holds its frame), then lets every frame through. A last-resort
// release after kRelease keeps a grabber that never tells of the flush from
// hanging the test: the seek then takes that long, and the test fails.
class THoldingCallback : public CGrabberSampleCB {
 public:
  static constexpr auto kRelease = std::chrono::seconds(20);

  TGrabAnswer SampleCB(const TGrabSample&, bool) override {
    std::unique_lock lock(m_Mutex);
    if (!m_bHeldOne) {
      m_bHeldOne = true;
      m_bHolding = true;
      m_Changed.notify_all();
      m_Changed.wait_for(lock, kRelease, [this] { return m_bFlushing; });
      m_bHolding = false;
      return GRAB_DROP;
    }
    if (m_bFlushing) return GRAB_DROP;
    ++m_nAfterFlush;
    m_Changed.notify_all();
    return GRAB_PASS;
  }
  void FlushStarted() override {
    std::lock_guard lock(m_Mutex);
    m_bFlushing = true;
    ++m_nFlushStarts;
    m_Changed.notify_all();
  }
  void Flushed() override {
    std::lock_guard lock(m_Mutex);
    m_bFlushing = false;
    ++m_nFlushStops;
  }
  // Bounded waits of the test thread.
  bool WaitHolding(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, bound, [this] { return m_bHolding; });
  }
  bool WaitFramesAfterFlush(int n, std::chrono::milliseconds bound) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, bound, [&] { return m_nAfterFlush >= n; });
  }
  int FlushStarts() {
    std::lock_guard lock(m_Mutex);
    return m_nFlushStarts;
  }
  int FlushStops() {
    std::lock_guard lock(m_Mutex);
    return m_nFlushStops;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_bHeldOne = false;
  bool m_bHolding = false;
  bool m_bFlushing = false;
  int m_nAfterFlush = 0;
  int m_nFlushStarts = 0;
  int m_nFlushStops = 0;
};

// videotestsrc ! queue ! grabber ! null renderer: the queue's own streaming
// thread carries the frames through the grabber, as the demuxer's queues do
// in a decoding graph.
struct TQueuedGraph {
  GstElement* pipeline = nullptr;
  CSampleGrabber grabber;
  CNullRenderer renderer;

  bool Build() {
    pipeline = gst_pipeline_new("flush-test");
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (!pipeline || !source || !filter || !queue || !grabber.Valid() || !renderer.Valid()) return false;
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGR,width=32,height=16,framerate=25/1");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    renderer.SetSync(false);
    gst_bin_add_many(GST_BIN(pipeline), source, filter, queue, grabber.Element(), renderer.Element(),
                     nullptr);
    return gst_element_link_many(source, filter, queue, grabber.Element(), renderer.Element(), nullptr);
  }
  ~TQueuedGraph() {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

}  // namespace

TEST(GrabberFlush, AFlushingSeekEndsTheCallbacksWaitAtOnceAndFramesFollowTheSeek) {
  TQueuedGraph graph;
  ASSERT_TRUE(graph.Build());
  THoldingCallback callback;
  graph.grabber.SetCallback(&callback);
  ASSERT_NE(gst_element_set_state(graph.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(callback.WaitHolding(std::chrono::seconds(10))) << "no frame reached the grabber";

  // The seek runs on a thread of its own, so that a seek that waits on the
  // held streaming thread shows as a time, not as a hung test.
  std::atomic<bool> bSought{false};
  const auto t0 = Clock::now();
  std::thread seeker([&] {
    bSought = gst_element_seek_simple(graph.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0) != FALSE;
  });
  seeker.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  EXPECT_TRUE(bSought.load());
  EXPECT_LT(took.count(), 3000) << "the seek waited for the callback's last-resort release";
  EXPECT_EQ(callback.FlushStarts(), 1);
  EXPECT_EQ(callback.FlushStops(), 1);
  // The stream goes on from the seek.
  EXPECT_TRUE(callback.WaitFramesAfterFlush(3, std::chrono::seconds(10)));
  graph.grabber.SetCallback(nullptr);
}

// Without a callback, a flush reaches no one and the graph flushes as usual;
// a callback removed while the graph runs is told of no later flush.
TEST(GrabberFlush, ARemovedCallbackIsToldOfNoFlush) {
  TQueuedGraph graph;
  ASSERT_TRUE(graph.Build());
  THoldingCallback callback;
  graph.grabber.SetCallback(&callback);
  graph.grabber.SetCallback(nullptr);
  ASSERT_NE(gst_element_set_state(graph.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_NE(gst_element_get_state(graph.pipeline, nullptr, nullptr, 10 * GST_SECOND),
            GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(gst_element_seek_simple(graph.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
  EXPECT_EQ(callback.FlushStarts(), 0);
  EXPECT_EQ(callback.FlushStops(), 0);
}
