// Virtual cameras served to the private PipeWire from a process of their
// own, until SIGTERM (or the end of the process that started it).
// Each argument is one camera: name|node|format|width|height|rate|pattern.

#include <gst/gst.h>
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pipewire_fixture.h"

namespace {

volatile sig_atomic_t g_bEnd = 0;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, [](int) { g_bEnd = 1; });
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  gst_init(nullptr, nullptr);
  std::vector<GstElement*> pipelines;
  for (int i = 1; i < argc; ++i) {
    TestPipeWire::TCameraSpec spec;
    if (!TestPipeWire::ParseCameraArgument(argv[i], &spec)) {
      std::fprintf(stderr, "bad camera: %s\n", argv[i]);
      return 2;
    }
    GstElement* pipeline = TestPipeWire::MakeCameraPipeline(spec);
    if (!pipeline || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      std::fprintf(stderr, "camera not started: %s\n", argv[i]);
      return 2;
    }
    pipelines.push_back(pipeline);
  }
  while (!g_bEnd) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (GstElement* pipeline : pipelines) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  return 0;
}
