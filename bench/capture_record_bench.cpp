// Recording a capture device inside its graph while the preview runs: a
// 1280 x 720, 30 frames per second PipeWire virtual camera played by a
// capture session in raw AVI mode (work mode 2) with 20 recording stretches
// switched on and off, beside the bare pipeline
//   pipewiresrc target-object=<node> do-timestamp=true ! tee name=t
//     t. ! queue ! fakesink                        (the preview)
//     t. ! queue ! videoconvert ! avimux ! filesink  (recording all the while)
// on a camera of its own, over about as many of the camera's frames; the
// two sides run in turn, each first in every other run.
//
// Everything runs on the tests' private PipeWire (tests/support/pipewire/:
// a session bus, pipewire and wireplumber in a folder of their own, each
// ended by its id and by a parent-death signal). The camera is this program
// again in a child process ("--camera=<name>|<node>", ended the same way),
// which writes each frame's sequence number into its top rows as black and
// white blocks; each side reads the numbers where its preview frames arrive,
// so a frame lost anywhere on the way is counted. Each side gets a fresh
// camera under a fresh name (a PipeWire camera that served a client may give
// nothing to the next, and a name seen before may still be listed for the
// node that has gone).
//
// Counters: "preview_lost" / "bare_preview_lost" (frames missing from the
// preview's sequence while the stretches were switched, and over 160
// frames of the bare pipeline), the spans they were counted over ("frames"
// / "bare_frames"), and as shares of those spans ("preview_lost_share" /
// "bare_preview_lost_share", "vs_bare_lost_share" their ratio: 1 when
// neither lost any, absent when only ours did); "writer_fps" (frames each
// stretch wrote per second from its first frame to its last) beside
// "camera_fps" (the preview's sequence numbers per second) and
// "bare_writer_fps", "vs_bare_writer_fps" their ratio;
// "switch_on_ms" (from asking a stretch to its first written frame, mean);
// "stretches"; "load" the load average when the run ended. Every wait is
// bounded, and a watchdog ends the run (and with it every process it
// started) if it ever stops making progress. Both file sinks write each
// buffer as it comes (see capture_record_gst.cpp). A run takes about 13 s;
// --benchmark_repetitions=N gives medians.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench/frame_stamp.h"
#include "bench/run_beside.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/media_request.h"
#include "media/device_kinds.h"
#include "tests/support/media_requests.h"
#include "tests/support/pipewire/pipewire_fixture.h"

using namespace ZarnTypes;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 30;
constexpr int kStretches = 20;
constexpr int kStretchFrames = 5;  // frames each stretch records
constexpr int kGapFrames = 2;      // preview frames between two stretches
constexpr int kBareFrames = 160;   // about as many as the stretches and gaps span
constexpr auto kWait = 10s;        // the longest any one step may take

// ---------------------------------------------------------------------------
// The camera (child process)

constexpr FrameStamp::TLayout kStamp{24, 16, 8};  // the sequence number's bits

void WriteSequence(std::uint8_t* yuy2, std::uint32_t sequence) {
  FrameStamp::Write(yuy2, static_cast<std::size_t>(kWidth) * 2, true, kStamp, {sequence, 0});
}

GstPadProbeReturn StampFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* sequence = static_cast<std::uint32_t*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!buffer || !gst_buffer_is_writable(buffer) || !gst_buffer_map(buffer, &map, GST_MAP_WRITE))
    return GST_PAD_PROBE_OK;
  if (map.size >= static_cast<std::size_t>(kWidth) * kHeight * 2) WriteSequence(map.data, (*sequence)++);
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

volatile sig_atomic_t g_bCameraEnd = 0;

int RunCamera(const std::string& argument) {
  signal(SIGTERM, [](int) { g_bCameraEnd = 1; });
  const std::size_t bar = argument.find('|');
  if (bar == std::string::npos) return 2;
  TestPipeWire::TCameraSpec spec;
  spec.name = argument.substr(0, bar);
  spec.node = argument.substr(bar + 1);
  spec.format = "YUY2";
  spec.nWidth = kWidth;
  spec.nHeight = kHeight;
  spec.nRate = kRate;
  spec.pattern = "smpte";
  GstElement* source = nullptr;
  GstElement* pipeline = TestPipeWire::MakeCameraPipeline(spec, &source);
  if (!pipeline) return 2;
  std::uint32_t sequence = 0;
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StampFrame, &sequence, nullptr);
  gst_object_unref(pad);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return 2;
  while (!g_bCameraEnd) std::this_thread::sleep_for(20ms);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return 0;
}

// A fresh camera: this program again, under a name never used before.
class CCamera {
 public:
  CCamera()
      : m_Name(TestPipeWire::FreshName("Tovrin Record Bench Camera")),
        m_Node("tovrin-record-bench-" + std::to_string(getpid()) + "-" + std::to_string(++s_nCameras)),
        m_Process({"/proc/self/exe", "--camera=" + m_Name + "|" + m_Node}, m_Name) {}
  std::string WaitListed() const { return m_Process.WaitListed(); }
  const std::string& Node() const { return m_Node; }

 private:
  static inline int s_nCameras = 0;
  std::string m_Name;
  std::string m_Node;
  TestPipeWire::CCameraProcess m_Process;
};

// ---------------------------------------------------------------------------
// Preview frames as a side sees them

std::uint32_t ReadSequence(const std::uint8_t* rows, std::size_t stride, int pixelBytes) {
  const FrameStamp::TValue value = FrameStamp::Read(
      [&](int x, int y) {
        return static_cast<int>(
            rows[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * pixelBytes]);
      },
      kStamp);
  return static_cast<std::uint32_t>(value.low);
}

class CPreview {
 public:
  void Offer(std::uint32_t sequence) {
    std::lock_guard lock(m_Lock);
    ++m_nSeen;
    if (m_bMeasuring) {
      if (m_nFirst < 0) m_nFirst = sequence, m_FirstAt = TClock::now();
      m_nLast = sequence;
      m_LastAt = TClock::now();
      ++m_nCounted;
    }
    m_Changed.notify_all();
  }
  // Waits (bounded) until `condition` holds, looked at again with every
  // preview frame and every Poke.
  template <typename F>
  bool WaitUntil(F condition, std::chrono::milliseconds limit = kWait) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, limit, condition);
  }
  // Wakes the waiters: what they wait for can have changed.
  void Poke() {
    std::lock_guard lock(m_Lock);
    m_Changed.notify_all();
  }
  // Waits (bounded) until n frames came in all.
  bool WaitSeen(std::int64_t n) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, kWait, [&] { return m_nSeen >= n; });
  }
  // Waits (bounded) until the measured span holds n of the camera's frames.
  bool WaitSpan(std::int64_t n) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, kWait * 3, [&] { return m_nFirst >= 0 && m_nLast - m_nFirst + 1 >= n; });
  }
  std::int64_t Seen() {
    std::lock_guard lock(m_Lock);
    return m_nSeen;
  }
  void Begin() {
    std::lock_guard lock(m_Lock);
    m_bMeasuring = true;
  }
  struct TFigures {
    std::int64_t span = 0;  // the camera's frames from the first measured to the last
    std::int64_t lost = 0;
    double seconds = 0;
  };
  TFigures End() {
    std::lock_guard lock(m_Lock);
    m_bMeasuring = false;
    TFigures f;
    if (m_nFirst < 0) return f;
    f.span = m_nLast - m_nFirst + 1;
    f.lost = f.span - m_nCounted;
    f.seconds = std::chrono::duration<double>(m_LastAt - m_FirstAt).count();
    return f;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::int64_t m_nSeen = 0;
  bool m_bMeasuring = false;
  std::int64_t m_nFirst = -1;
  std::int64_t m_nLast = -1;
  std::int64_t m_nCounted = 0;
  TClock::time_point m_FirstAt{};
  TClock::time_point m_LastAt{};
};

struct TRunFigures {
  CPreview::TFigures preview;
  double writerFps = 0;
  double switchOnMs = 0;
  std::string failure;
};

// Pokes a preview whenever a file in a folder is written to: the session's
// writer counts a recorded frame just before the frame goes to its file, so
// the count can have changed then.
class CFolderWatch {
 public:
  CFolderWatch(const fs::path& folder, CPreview& preview)
      : m_Preview(preview),
        m_nNotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        m_nStop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_nNotify >= 0 && m_nStop >= 0 && inotify_add_watch(m_nNotify, folder.c_str(), IN_MODIFY) >= 0)
      m_Thread = std::thread([this] { Watch(); });
  }
  ~CFolderWatch() {
    if (m_Thread.joinable()) {
      const std::uint64_t one = 1;
      if (::write(m_nStop, &one, sizeof one) != sizeof one) std::_Exit(3);  // it could never end
      m_Thread.join();
    }
    if (m_nNotify >= 0) ::close(m_nNotify);
    if (m_nStop >= 0) ::close(m_nStop);
  }
  CFolderWatch(const CFolderWatch&) = delete;
  CFolderWatch& operator=(const CFolderWatch&) = delete;
  bool Watching() const { return m_Thread.joinable(); }

 private:
  void Watch() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      pollfd fds[2] = {{m_nNotify, POLLIN, 0}, {m_nStop, POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      while (::read(m_nNotify, events, sizeof events) > 0) {
      }
      m_Preview.Poke();
    }
  }

  CPreview& m_Preview;
  int m_nNotify;
  int m_nStop;
  std::thread m_Thread;
};

// ---------------------------------------------------------------------------
// The capture session, as a channel's reader streams a webcam that records
// raw AVI inside its graph.

class CSessionSide {
 public:
  static TRunFigures Run(const std::string& path, const fs::path& folder) {
    CSessionSide side(path, folder);
    TRunFigures figures;
    std::int32_t nResult = -1;
    std::thread session([&] { nResult = side.m_Graph.Run(&side.m_Request); });
    figures.failure = side.Switch(&figures);
    side.m_bStop = true;
    session.join();
    if (figures.failure.empty() && nResult < 0) figures.failure = "the capture session failed";
    if (figures.failure.empty() && side.m_Graph.RecordedFiles().size() != kStretches)
      figures.failure = "the capture session kept " + std::to_string(side.m_Graph.RecordedFiles().size()) +
                        " files of " + std::to_string(kStretches) + " stretches";
    return figures;
  }

 private:
  CSessionSide(const std::string& path, const fs::path& folder)
      : m_Path(path), m_Output((folder / "session.avi").string()) {
    m_Params.nSenderId = 47;
    m_Params.eSenderKind = MEDIA_SENDER_DSHOW;
    m_Params.ePurpose = SRC_STREAM;
    m_Params.pContext = this;
    m_Params.pStopFlag = &m_bStop;
    m_Params.pEndFlag = &m_bEnd;
    m_Params.pSoundFlag = &m_bSound;
    m_Params.pVolumeLevel = &m_nLevel;
    m_Params.pVolumeMaximum = &m_nMaximum;
    m_Params.pCallback = &CSessionSide::Callback;
    // The channel takes the device's YUY2 as it comes, as the document
    // opens a webcam, in the graph's own rows.
    m_Params.eNativePixelFormat = PF_YUY2;
    m_Params.eGrabPixelFormat = PF_YUY2;
    m_Params.bTopDownRows = true;
    m_Params.nWorkMode = DVGraph::kWorkModeAviType1;
    m_Params.pRecordFlag = &m_bRecord;
    m_Params.pOutputFile = &m_Output;
    m_Request = test_requests::ReadRequest(m_Params, m_Path, SRC_STREAM, PF_RGB32);
    m_Request.eSourceFormat = FF_SYSTEM_DEVICE;
    m_Request.eStreamType = ST_SYSTEM_DEVICE;
    m_Request.nDeviceCategory = SDC_VIDEO_INPUT;
    m_Request.nDeviceKind = SDC_WEBCAM;
    m_Request.nWidth = kWidth;
    m_Request.nHeight = kHeight;
  }

  // The stretches, each recording kStretchFrames frames, with kGapFrames
  // preview frames between them; a failure's text, empty when all went.
  std::string Switch(TRunFigures* pFigures) {
    const CFolderWatch watch(fs::path(m_Output).parent_path(), m_Preview);
    if (!watch.Watching())
      return std::string("the recording folder cannot be watched: ") + std::strerror(errno);
    if (!m_Preview.WaitSeen(5)) return "the capture session delivered no frame";
    m_Preview.Begin();
    double writing = 0;
    double switchingOn = 0;
    std::int64_t written = 0;
    for (int n = 0; n < kStretches; ++n) {
      const std::uint64_t before = m_Graph.RecordedFrames();
      const auto asked = TClock::now();
      if (!m_Graph.ToggleRecording(true)) return "a stretch did not start: " + m_Graph.RecordError();
      if (!m_Preview.WaitUntil([&] { return m_Graph.RecordedFrames() > before; }))
        return "a stretch wrote nothing";
      const auto first = TClock::now();
      const std::uint64_t atFirst = m_Graph.RecordedFrames();
      if (!m_Preview.WaitUntil([&] { return m_Graph.RecordedFrames() >= before + kStretchFrames; }))
        return "a stretch stopped writing";
      const auto last = TClock::now();
      const std::uint64_t atLast = m_Graph.RecordedFrames();
      if (!m_Graph.ToggleRecording(false)) return "a stretch did not end: " + m_Graph.RecordError();
      switchingOn += std::chrono::duration<double, std::milli>(first - asked).count();
      writing += std::chrono::duration<double>(last - first).count();
      written += static_cast<std::int64_t>(atLast - atFirst);
      if (!m_Preview.WaitSeen(m_Preview.Seen() + kGapFrames)) return "the preview stopped after a switch";
    }
    pFigures->preview = m_Preview.End();
    pFigures->writerFps = writing > 0 ? static_cast<double>(written) / writing : 0.0;
    pFigures->switchOnMs = switchingOn / kStretches;
    return {};
  }

  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    if (eCode != MEDIA_NOTIFY_FRAME || !pData) return eCode != MEDIA_NOTIFY_FRAME;
    auto* self = static_cast<CSessionSide*>(pContext);
    const auto& notice = *pData.Get<TMediaFrameNotice>();
    if (notice.nWidth != kWidth || notice.nHeight != kHeight) return false;
    if (notice.pY) {
      self->m_Preview.Offer(ReadSequence(notice.pY, static_cast<std::size_t>(kWidth) * 2, 2));
    } else if (notice.pRgbData && notice.nTopDownStride > 0) {
      const int bytes = notice.nTopDownPixelBytes > 0 ? notice.nTopDownPixelBytes : 4;
      self->m_Preview.Offer(
          ReadSequence(notice.pRgbData, static_cast<std::size_t>(notice.nTopDownStride), bytes));
    }
    return true;
  }

  std::string m_Path;
  std::string m_Output;
  TSourceParams m_Params{};
  TMediaRequest m_Request{};
  DVGraph::CDVGraph m_Graph;
  CPreview m_Preview;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnd{false};
  std::atomic<bool> m_bSound{true};
  std::atomic<bool> m_bRecord{false};
  std::atomic<std::int32_t> m_nLevel{100};
  std::atomic<std::int32_t> m_nMaximum{100};
};

// ---------------------------------------------------------------------------
// The bare pipeline

class CBareSide {
 public:
  // Over nSpan of the camera's frames.
  static TRunFigures Run(const std::string& node, const fs::path& folder, std::int64_t nSpan) {
    CBareSide side;
    TRunFigures figures;
    const std::string description =
        "pipewiresrc target-object=" + node +
        " do-timestamp=true ! tee name=t "
        "t. ! queue ! fakesink name=preview sync=false signal-handoffs=true "
        "t. ! queue ! videoconvert ! avimux name=mux ! filesink buffer-mode=unbuffered location=\"" +
        (folder / "bare.avi").string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) {
      figures.failure = "the bare pipeline could not be made";
      return figures;
    }
    GstElement* preview = gst_bin_get_by_name(GST_BIN(pipeline), "preview");
    g_signal_connect(preview, "handoff", G_CALLBACK(&CBareSide::Handoff), &side);
    gst_object_unref(preview);
    // The frames the writer takes, counted where they enter the muxer.
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    GstPad* muxInput = mux ? gst_element_get_static_pad(mux, "video_0") : nullptr;
    if (muxInput) {
      gst_pad_add_probe(muxInput, GST_PAD_PROBE_TYPE_BUFFER, &CBareSide::Written, &side, nullptr);
      gst_object_unref(muxInput);
    }
    if (mux) gst_object_unref(mux);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      figures.failure = "the bare pipeline did not start";
    } else if (!side.m_Preview.WaitSeen(5)) {
      figures.failure = "the bare pipeline got no frame";
    } else {
      const std::uint64_t writtenBefore = side.m_nWritten.load();
      const auto from = TClock::now();
      side.m_Preview.Begin();
      if (!side.m_Preview.WaitSpan(nSpan)) figures.failure = "the bare pipeline stopped";
      const double seconds = std::chrono::duration<double>(TClock::now() - from).count();
      figures.preview = side.m_Preview.End();
      figures.writerFps = static_cast<double>(side.m_nWritten.load() - writtenBefore) / seconds;
    }
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
      gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return figures;
  }

 private:
  static void Handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* self = static_cast<CBareSide*>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    if (map.size >= static_cast<std::size_t>(kWidth) * kHeight * 2)
      self->m_Preview.Offer(ReadSequence(map.data, static_cast<std::size_t>(kWidth) * 2, 2));
    gst_buffer_unmap(buffer, &map);
  }

  static GstPadProbeReturn Written(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++static_cast<CBareSide*>(data)->m_nWritten;
    return GST_PAD_PROBE_OK;
  }

  CPreview m_Preview;
  std::atomic<std::uint64_t> m_nWritten{0};
};

// ---------------------------------------------------------------------------

TestPipeWire::CPrivatePipeWire* g_pPipeWire = nullptr;
std::atomic<std::int64_t> g_nProgress{0};

using bench_support::LoadAverage;

// The share of a side's preview frames lost over its span.
double LostShare(const CPreview::TFigures& preview) {
  return preview.span > 0 ? static_cast<double>(preview.lost) / static_cast<double>(preview.span) : 0.0;
}

void BM_RecordStretchesBesideBarePipeline(benchmark::State& state) {
  if (!g_pPipeWire) {
    state.SkipWithError("no private PipeWire (pipewire, wireplumber, dbus-daemon)");
    return;
  }
  char pattern[] = "/tmp/tovrin_record_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = pattern;
  struct TCleanup {
    fs::path folder;
    ~TCleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  TRunFigures ours, bare;
  static int s_nRuns = 0;
  for (auto _ : state) {
    std::string failure;
    const auto runOurs = [&] {
      ++g_nProgress;
      CCamera camera;
      const std::string path = camera.WaitListed();
      if (path.empty()) failure = "the camera was not listed";
      if (failure.empty()) ours = CSessionSide::Run(path, folder);
      if (failure.empty()) failure = ours.failure;
    };
    const auto runBare = [&] {
      ++g_nProgress;
      CCamera camera;
      if (camera.WaitListed().empty()) failure = "the bare pipeline's camera was not listed";
      if (failure.empty()) bare = CBareSide::Run(camera.Node(), folder, kBareFrames);
      if (failure.empty()) failure = bare.failure;
    };
    // Each side first in every other run: neither always finds the
    // machine's caches and PipeWire warm.
    if (s_nRuns++ % 2 == 0) {
      runOurs();
      if (failure.empty()) runBare();
    } else {
      runBare();
      if (failure.empty()) runOurs();
    }
    ++g_nProgress;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(ours.preview.seconds);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove(entry.path(), ignored);
  }
  // The two sides' spans differ (the session's is what its stretches and
  // gaps took): the lost frames are compared as shares of each span.
  const double lostShare = LostShare(ours.preview);
  const double bareLostShare = LostShare(bare.preview);
  state.counters["preview_lost"] = static_cast<double>(ours.preview.lost);
  state.counters["bare_preview_lost"] = static_cast<double>(bare.preview.lost);
  state.counters["frames"] = static_cast<double>(ours.preview.span);
  state.counters["bare_frames"] = static_cast<double>(bare.preview.span);
  state.counters["preview_lost_share"] = lostShare;
  state.counters["bare_preview_lost_share"] = bareLostShare;
  if (bareLostShare > 0)
    state.counters["vs_bare_lost_share"] = lostShare / bareLostShare;
  else if (lostShare == 0)
    state.counters["vs_bare_lost_share"] = 1;  // neither lost any; when only ours did, the shares say so
  state.counters["camera_fps"] =
      ours.preview.seconds > 0 ? (ours.preview.span - 1) / ours.preview.seconds : 0;
  state.counters["writer_fps"] = ours.writerFps;
  state.counters["bare_writer_fps"] = bare.writerFps;
  if (bare.writerFps > 0) state.counters["vs_bare_writer_fps"] = ours.writerFps / bare.writerFps;
  state.counters["switch_on_ms"] = ours.switchOnMs;
  state.counters["stretches"] = kStretches;
  state.counters["load"] = LoadAverage();
}

}  // namespace

BENCHMARK(BM_RecordStretchesBesideBarePipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--camera=", 9) == 0) {
      gst_init(nullptr, nullptr);
      return RunCamera(argv[i] + 9);
    }
  gst_init(&argc, &argv);
  TestPipeWire::CPrivatePipeWire pipewire;
  if (pipewire.Start())
    g_pPipeWire = &pipewire;
  else
    std::fprintf(stderr, "%s\n", pipewire.Error().c_str());
  // The watchdog: a step that never ends ends the run (the private PipeWire
  // and the cameras end with this process).
  std::thread([] {
    std::int64_t seen = g_nProgress.load();
    for (;;) {
      std::this_thread::sleep_for(90s);
      const std::int64_t now = g_nProgress.load();
      if (now == seen) {
        std::fprintf(stderr, "capture_record_bench: no progress for 90 s, ended\n");
        std::_Exit(3);
      }
      seen = now;
    }
  }).detach();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
