// Recording a capture device inside its graph while the preview runs: a
// 1280 x 720, 30 frames per second virtual camera (a PipeWire node this
// program provides, on a PipeWire and session bus of its own) played by a
// capture session in raw AVI mode with 20 recording switches, beside the
// bare pipeline
//   pipewiresrc do-timestamp=true ! tee ! queue ! fakesink sync=true
//                                   tee. ! queue ! videoconvert ! avimux ! filesink
// recording all the while, on the same camera for the same time.
// Run with TOVRIN_CAPTURE_RECORD_BENCH=1 (it is skipped otherwise).
// Counters: preview_lost (frames the preview missed of those the camera's
// rate gives for the time it ran), peer_preview_lost, writer_fps (frames
// written per second of recording) beside camera_fps, switches and the
// load average of the machine when the run ended.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/capture_graph.h"
#include "io/media_request.h"
#include "media/device_kinds.h"

extern char** environ;

using namespace ZarnTypes;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 30;
constexpr int kSwitches = 20;
constexpr const char* kCameraName = "Tovrin bench camera";

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double value = -1;
  in >> value;
  return value;
}

// The processes this benchmark starts, ended by their ids.
struct TServices {
  fs::path folder;
  std::vector<pid_t> pids;

  pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    pids.push_back(pid);
    return pid;
  }
  static bool WaitFor(const fs::path& path) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(path))
      if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(20ms);
    return true;
  }
  bool Start() {
    char name[] = "/tmp/tovrin_pw_XXXXXX";
    if (!mkdtemp(name)) return false;
    folder = name;
    setenv("XDG_RUNTIME_DIR", name, 1);
    const std::string bus = (folder / "bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    if (Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}) < 0 ||
        !WaitFor(bus))
      return false;
    if (Spawn({"pipewire"}) < 0 || !WaitFor(folder / "pipewire-0")) return false;
    return Spawn({"wireplumber"}) >= 0;
  }
  // A fresh camera node (a camera used before may deliver nothing): this
  // program again in a child process (a node provided and read in one
  // process delivers nothing).
  pid_t nCamera = -1;
  bool StartCamera() {
    StopCamera();
    nCamera = Spawn({"/proc/self/exe", "--camera"});
    return nCamera > 0;
  }
  void StopCamera() {
    if (nCamera <= 0) return;
    kill(nCamera, SIGTERM);
    waitpid(nCamera, nullptr, 0);
    pids.erase(std::remove(pids.begin(), pids.end(), nCamera), pids.end());
    nCamera = -1;
  }
  ~TServices() {
    StopCamera();
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    std::error_code error;
    if (!folder.empty()) fs::remove_all(folder, error);
  }
};

// The camera as the platform lists it (bounded wait for it to appear).
bool FindCamera(std::string* pPath, GstDevice** ppDevice) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(true, false);
    for (DVGraph::TListedDevice& device : devices)
      if (device.name == kCameraName || device.description == kCameraName) {
        *pPath = device.path;
        *ppDevice = GST_DEVICE(gst_object_ref(device.pDevice));
        DVGraph::ReleaseDevices(devices);
        return true;
      }
    DVGraph::ReleaseDevices(devices);
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct TOwner {
  std::atomic<std::uint64_t> nFrames{0};
  std::atomic<std::int64_t> nFirstNs{-1};
  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*, void*) {
    auto* self = static_cast<TOwner*>(pContext);
    if (eCode == MEDIA_NOTIFY_FRAME) {
      if (self->nFrames.fetch_add(1) == 0)
        self->nFirstNs = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    return true;
  }
};

struct TRunResult {
  double dSeconds = 0;
  std::uint64_t nPreview = 0;
  std::uint64_t nWritten = 0;
  double dRecordingSeconds = 0;
  bool bOk = false;
};

TRunResult RunSession(const std::string& path, const fs::path& folder) {
  TRunResult r;
  TOwner owner;
  std::atomic<bool> stop{false}, end{false}, record{false}, sound{true};
  std::atomic<std::int32_t> level{1}, maximum{1};
  const std::string output = (folder / "session.avi").string();
  std::string devicePath = path;
  TSourceParams params;
  params.nSenderId = 42;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_STREAM;
  params.pContext = &owner;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.pSoundFlag = &sound;
  params.pVolumeLevel = &level;
  params.pVolumeMaximum = &maximum;
  params.pCallback = &TOwner::Callback;
  params.eGrabPixelFormat = PF_RGB24;
  params.nWorkMode = 2;
  params.pRecordFlag = &record;
  params.pOutputFile = &output;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = SRC_STREAM;
  request.eSourceFormat = FF_SYSTEM_DEVICE;
  request.ePixelFormat = PF_RGB32;
  request.pPath = &devicePath;
  request.nDeviceCategory = SDC_VIDEO_INPUT;
  request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  request.pParams = &params;
  DVGraph::CDVGraph graph;
  std::int32_t nResult = -1;
  std::thread session([&] { nResult = graph.Run(&request); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (owner.nFrames.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  bool bSwitched = owner.nFrames.load() > 0;
  if (!bSwitched) std::fprintf(stderr, "the session delivered no frame: %s\n", graph.RecordError().c_str());
  for (int n = 0; n < kSwitches && bSwitched; ++n) {
    const auto on = std::chrono::steady_clock::now();
    bSwitched = graph.ToggleRecording(true);
    std::this_thread::sleep_for(200ms);
    bSwitched = graph.ToggleRecording(false) && bSwitched;
    r.dRecordingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - on).count();
    std::this_thread::sleep_for(100ms);
  }
  const std::int64_t nEndNs = std::chrono::steady_clock::now().time_since_epoch().count();
  r.nPreview = owner.nFrames.load();
  stop = true;
  session.join();
  r.dSeconds = owner.nFirstNs.load() > 0 ? (nEndNs - owner.nFirstNs.load()) * 1e-9 : 0.0;
  r.nWritten = graph.RecordedFrames();
  r.bOk = nResult >= 0 && bSwitched && graph.RecordedFiles().size() == kSwitches;
  return r;
}

GstPadProbeReturn CountFrame(GstPad*, GstPadProbeInfo*, gpointer pCount) {
  static_cast<std::atomic<std::uint64_t>*>(pCount)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

TRunResult RunPeer(GstDevice* pDevice, const fs::path& folder, double dSeconds) {
  TRunResult r;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_device_create_element(pDevice, nullptr);
  g_object_set(source, "do-timestamp", TRUE, nullptr);
  GError* error = nullptr;
  GstElement* rest = gst_parse_bin_from_description(
      ("tee name=t ! queue ! fakesink name=preview sync=true t. ! queue ! videoconvert ! avimux ! filesink "
       "location=\"" +
       (folder / "peer.avi").string() + "\"")
          .c_str(),
      TRUE, &error);
  if (!source || !rest) {
    g_clear_error(&error);
    gst_object_unref(pipeline);
    return r;
  }
  gst_bin_add_many(GST_BIN(pipeline), source, rest, nullptr);
  gst_element_link(source, rest);
  std::atomic<std::uint64_t> nPreview{0};
  GstElement* preview = gst_bin_get_by_name(GST_BIN(rest), "preview");
  GstPad* pad = gst_element_get_static_pad(preview, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountFrame, &nPreview, nullptr);
  gst_object_unref(pad);
  gst_object_unref(preview);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (nPreview.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const auto first = std::chrono::steady_clock::now();
  const std::uint64_t nAtFirst = nPreview.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
  r.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  r.nPreview = nPreview.load() - nAtFirst + 1;
  gst_element_send_event(pipeline, gst_event_new_eos());
  GstBus* bus = gst_element_get_bus(pipeline);
  if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
    gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  r.bOk = nAtFirst > 0;
  return r;
}

void BM_RecordSwitchesBesideBarePipeline(benchmark::State& state) {
  // Not yet dependable: a run was seen to hang after the camera was listed
  // (the session got no frame), so it runs only when asked for.
  if (!std::getenv("TOVRIN_CAPTURE_RECORD_BENCH")) {
    state.SkipWithError("set TOVRIN_CAPTURE_RECORD_BENCH=1 to run it (it may hang on this machine)");
    return;
  }
  TServices services;
  if (!services.Start()) {
    state.SkipWithError("no PipeWire of our own (dbus-daemon, pipewire, wireplumber)");
    return;
  }
  gst_init(nullptr, nullptr);
  for (auto _ : state) {
    if (!services.StartCamera()) {
      state.SkipWithError("the virtual camera did not start");
      return;
    }
    std::string path;
    GstDevice* device = nullptr;
    if (!FindCamera(&path, &device)) {
      state.SkipWithError("the virtual camera is not listed");
      return;
    }
    std::fprintf(stderr, "camera listed as %s\n", path.c_str());
    const TRunResult ours = RunSession(path, services.folder);
    std::fprintf(stderr, "session: %.2f s, %llu preview frames, %llu written\n", ours.dSeconds,
                 static_cast<unsigned long long>(ours.nPreview),
                 static_cast<unsigned long long>(ours.nWritten));
    services.StartCamera();  // a fresh node for the peer
    GstDevice* again = nullptr;
    std::string pathAgain;
    const bool bFound = FindCamera(&pathAgain, &again);
    const TRunResult peer = bFound ? RunPeer(again, services.folder, ours.dSeconds) : TRunResult{};
    gst_object_unref(device);
    if (again) gst_object_unref(again);
    if (!ours.bOk || !peer.bOk) {
      state.SkipWithError(!ours.bOk ? "the capture session did not record its switches" : "the peer failed");
      return;
    }
    state.SetIterationTime(ours.dSeconds);
    const double dExpected = ours.dSeconds * kRate;
    const double dPeerExpected = peer.dSeconds * kRate;
    state.counters["seconds"] = ours.dSeconds;
    state.counters["preview_lost"] = dExpected - static_cast<double>(ours.nPreview);
    state.counters["peer_preview_lost"] = dPeerExpected - static_cast<double>(peer.nPreview);
    state.counters["writer_fps"] = ours.dRecordingSeconds > 0 ? ours.nWritten / ours.dRecordingSeconds : 0.0;
    state.counters["camera_fps"] = kRate;
    state.counters["switches"] = kSwitches;
    state.counters["loadavg"] = LoadAverage();
  }
}
BENCHMARK(BM_RecordSwitchesBesideBarePipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

volatile sig_atomic_t g_bCameraEnd = 0;

// The camera process: 1280 x 720 YUY2 at 30 frames per second into a
// PipeWire node until it is ended.
int RunCamera() {
  signal(SIGTERM, [](int) { g_bCameraEnd = 1; });
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* camera = gst_parse_launch(
      "videotestsrc is-live=true pattern=ball ! "
      "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1 ! pipewiresink name=out",
      &error);
  if (!camera) return 2;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(camera), "out");
  GstStructure* props =
      gst_structure_new("props", "media.class", G_TYPE_STRING, "Video/Source", "node.name", G_TYPE_STRING,
                        "tovrinbenchcam", "node.description", G_TYPE_STRING, kCameraName, nullptr);
  gst_util_set_object_arg(G_OBJECT(sink), "mode", "provide");
  g_object_set(sink, "stream-properties", props, nullptr);
  gst_structure_free(props);
  gst_object_unref(sink);
  if (gst_element_set_state(camera, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return 2;
  while (!g_bCameraEnd) std::this_thread::sleep_for(20ms);
  gst_element_set_state(camera, GST_STATE_NULL);
  gst_object_unref(camera);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--camera") return RunCamera();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
