// Virtual cameras served to the private PipeWire from a process of their
// own, until SIGTERM (or the end of the process that started it).
// Each argument is one camera: name|node|format|width|height|rate|pattern.
// With "--say-ready" first, the line "ready" goes to descriptor 3 once each
// camera's sink has set its format: PipeWire's sink does that only once
// PipeWire has made the camera's node and configured it (the test picture
// asks for its buffers after that, and gets them only while a client
// takes pictures), so from then on every listing holds the camera.

#include <gst/gst.h>
#include <signal.h>
#include <sys/prctl.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pipewire_fixture.h"

namespace {

volatile sig_atomic_t g_bEnd = 0;
std::atomic<int> g_nReady{0};  // cameras whose sink has set its format

// The picture's request for buffers follows the sink's format, which the
// sink sets once PipeWire has the node.
GstPadProbeReturn FormatSet(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (!query || GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
  ++g_nReady;
  return GST_PAD_PROBE_REMOVE;
}

// Counts the camera ready once its sink has set its format.
bool WatchFormatSet(GstElement* pipeline) {
  GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  bool watched = false;
  if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
    GstElement* sink = GST_ELEMENT(g_value_get_object(&item));
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &FormatSet, nullptr, nullptr);
      gst_object_unref(pad);
      watched = true;
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(sinks);
  return watched;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, [](int) { g_bEnd = 1; });
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  gst_init(nullptr, nullptr);
  std::vector<GstElement*> pipelines;
  int first = 1;
  int readyFd = -1;
  if (argc > 1 && std::strcmp(argv[1], TestPipeWire::kReadyArgument) == 0) {
    readyFd = TestPipeWire::kReadyFd;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    TestPipeWire::TCameraSpec spec;
    if (!TestPipeWire::ParseCameraArgument(argv[i], &spec)) {
      std::fprintf(stderr, "bad camera: %s\n", argv[i]);
      return 2;
    }
    GstElement* pipeline = TestPipeWire::MakeCameraPipeline(spec);
    if (!pipeline || !WatchFormatSet(pipeline) ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      std::fprintf(stderr, "camera not started: %s\n", argv[i]);
      return 2;
    }
    pipelines.push_back(pipeline);
  }
  const int cameras = static_cast<int>(pipelines.size());
  while (!g_bEnd) {
    if (readyFd >= 0 && g_nReady.load() >= cameras) {
      const std::size_t length = std::strlen(TestPipeWire::kReadyLine);
      if (write(readyFd, TestPipeWire::kReadyLine, length) != static_cast<ssize_t>(length))
        std::fprintf(stderr, "the ready line could not be written\n");
      close(readyFd);
      readyFd = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (GstElement* pipeline : pipelines) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  return 0;
}
