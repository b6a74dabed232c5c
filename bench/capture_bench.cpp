// The capture session beside a bare pipeline on the same PipeWire virtual
// camera (1280 x 720, 30 frames per second): the processor time per frame
// of this process, the time from the camera's frame to where its receiver
// sees it, and the frames lost on the way.
//
// Everything runs on a private PipeWire made for the run (a session bus,
// pipewire and wireplumber in a folder of their own, each ended by its
// process id). The camera is this program again in a child process
// ("--camera=<format>"), which writes into each frame, as black and white
// blocks along its top, its sequence number and the monotonic clock's time
// when it sent the frame; each side reads them back where its frames
// arrive. A fresh camera serves each side's run (a PipeWire camera that
// served a client may give nothing to the next).
//
// The session is opened as a channel's reader opens a webcam: streaming, a
// 32-bit channel, the device's own format grabbed when it is YUY2 or RGB,
// else RGB32. The bare pipeline: pipewiresrc target-object=<node>
// do-timestamp=true ! videoconvert ! video/x-raw,format=BGRx ! fakesink.
//
// Counters, each the median of the iterations (each runs both sides once,
// in alternating order): "cpu_ms_per_frame" and "bare_cpu_ms_per_frame",
// "vs_bare" their ratio; "switches_per_frame" / "bare_switches_per_frame"
// the process's context switches per frame (every thread that wakes up for
// a frame costs one); "latency_ms" / "bare_latency_ms" (mean of all frames)
// and their 95th percentiles; "lost" / "bare_lost" frames missing from the
// sequence (sums); "load" the load average.
//
// Profiling one side alone: --profile=session|bare [--format=BGRx|YUY2]
// [--seconds=20] [--pid-file=F] runs it on a fresh camera for that long and
// writes this process's id to F once frames come, for perf record -p or
// strace -c -f -p.

#include <benchmark/benchmark.h>

#include <gst/gst.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/frame_stamp.h"
#include "bench/run_beside.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dshow_util.h"
#include "io/media_request.h"
#include "tests/support/media_requests.h"
#include "tests/support/pipewire/pipewire_fixture.h"

using namespace ZarnTypes;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 30;
constexpr int kMeasuredFrames = 150;  // five seconds of frames per run
constexpr const char* kCameraName = "Tovrin Bench Camera";
constexpr const char* kCameraNode = "tovrin-bench-camera";

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count());
}

// ---------------------------------------------------------------------------
// The camera (child process)

using FrameStamp::TLumaAt;

// 32 bits of sequence number, then 64 of send time.
constexpr FrameStamp::TLayout kStamp{96, 12, 8};

void ReadStamp(const TLumaAt& luma, std::uint32_t* pSequence, std::uint64_t* pSent) {
  const FrameStamp::TValue value = FrameStamp::Read(luma, kStamp);
  *pSequence = static_cast<std::uint32_t>(value.low);
  *pSent = (value.low >> 32) | (value.high << 32);
}

void WriteStamp(std::uint8_t* frame, bool bYuy2, std::uint32_t sequence, std::uint64_t sent) {
  FrameStamp::Write(frame, static_cast<std::size_t>(kWidth) * (bYuy2 ? 2 : 4), bYuy2, kStamp,
                    {sequence | (sent << 32), sent >> 32});
}

volatile sig_atomic_t g_bCameraEnd = 0;

struct TCameraStamp {
  bool bYuy2 = false;
  std::uint32_t nSequence = 0;
};

// Stamps each frame as the test source hands it on (the buffer comes from
// the PipeWire sink's own pool, where the sink wants its frames).
GstPadProbeReturn StampFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* stamp = static_cast<TCameraStamp*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !gst_buffer_is_writable(buffer)) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  if (map.size >= static_cast<std::size_t>(kWidth) * kHeight * (stamp->bYuy2 ? 2 : 4))
    WriteStamp(map.data, stamp->bYuy2, stamp->nSequence++, NowNs());
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

int RunCamera(const std::string& format) {
  signal(SIGTERM, [](int) { g_bCameraEnd = 1; });
  TCameraStamp stamp;
  stamp.bYuy2 = format == "YUY2";
  TestPipeWire::TCameraSpec spec;
  spec.name = kCameraName;
  spec.node = kCameraNode;
  spec.format = format;
  spec.nWidth = kWidth;
  spec.nHeight = kHeight;
  spec.nRate = kRate;
  spec.pattern = "smpte";
  GstElement* source = nullptr;
  GstElement* pipeline = TestPipeWire::MakeCameraPipeline(spec, &source);
  if (!pipeline) return 2;
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StampFrame, &stamp, nullptr);
  gst_object_unref(pad);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return 2;
  while (!g_bCameraEnd) std::this_thread::sleep_for(20ms);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return 0;
}

// ---------------------------------------------------------------------------
// The camera process: this program again, on the private PipeWire.

class CCamera : public TestPipeWire::CCameraProcess {
 public:
  explicit CCamera(const std::string& format)
      : CCameraProcess({"/proc/self/exe", "--camera=" + format}, kCameraName) {}
};

// ---------------------------------------------------------------------------
// Frames as a receiver sees them

struct TRunFigures {
  double cpuMsPerFrame = 0;
  double switchesPerFrame = 0;  // the process's context switches, voluntary or not
  std::vector<double> latencies;
  std::int64_t lost = 0;
};

class CReceived {
 public:
  void Offer(const TLumaAt& luma) {
    std::uint32_t sequence = 0;
    std::uint64_t sent = 0;
    ReadStamp(luma, &sequence, &sent);
    const std::uint64_t now = NowNs();
    std::lock_guard lock(m_Lock);
    ++m_nSeen;
    if (m_bMeasuring) {
      if (m_nFirst < 0) m_nFirst = sequence;
      m_nLast = sequence;
      ++m_nCounted;
      if (sent <= now) m_Latencies.push_back(static_cast<double>(now - sent) / 1e6);
    }
    // The waiting thread is woken once, when the count it waits for is
    // reached: a wake-up per frame would cost both sides a context switch
    // per frame inside the measured window.
    if ((m_nSeenWanted >= 0 && m_nSeen >= m_nSeenWanted) ||
        (m_nCountedWanted >= 0 && m_nCounted >= m_nCountedWanted)) {
      m_nSeenWanted = -1;
      m_nCountedWanted = -1;
      m_Changed.notify_all();
    }
  }
  // Waits until n frames came in all (bounded).
  bool WaitSeen(std::int64_t n) {
    std::unique_lock lock(m_Lock);
    m_nSeenWanted = n;
    const bool ok = m_Changed.wait_for(lock, 10s, [&] { return m_nSeen >= n; });
    m_nSeenWanted = -1;
    return ok;
  }
  void BeginMeasure() {
    std::lock_guard lock(m_Lock);
    m_bMeasuring = true;
  }
  bool WaitCounted(std::int64_t n) {
    std::unique_lock lock(m_Lock);
    const auto limit = 10s + std::chrono::seconds(2 * n / kRate);  // twice the frames' time, and some
    m_nCountedWanted = n;
    const bool ok = m_Changed.wait_for(lock, limit, [&] { return m_nCounted >= n; });
    m_nCountedWanted = -1;
    return ok;
  }
  void EndMeasure(TRunFigures* pFigures) {
    std::lock_guard lock(m_Lock);
    m_bMeasuring = false;
    pFigures->latencies = m_Latencies;
    pFigures->lost = m_nFirst < 0 ? 0 : (m_nLast - m_nFirst + 1) - m_nCounted;
  }
  std::int64_t Counted() {
    std::lock_guard lock(m_Lock);
    return m_nCounted;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::int64_t m_nSeen = 0;
  std::int64_t m_nSeenWanted = -1;     // the count WaitSeen waits for; -1 none
  std::int64_t m_nCountedWanted = -1;  // the count WaitCounted waits for; -1 none
  bool m_bMeasuring = false;
  std::int64_t m_nFirst = -1;
  std::int64_t m_nLast = -1;
  std::int64_t m_nCounted = 0;
  std::vector<double> m_Latencies;
};

// The processor time of every thread of this process, and their context
// switches.
struct TUsage {
  double cpuMs = 0;
  double switches = 0;
};

TUsage ProcessUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

// Frames one run measures, and where a profiling run writes this process's
// id once the side delivers (see main).
std::int64_t g_nMeasuredFrames = kMeasuredFrames;
std::string g_PidFile;
bool g_bPidFileFailed = false;  // reported on stderr

// Writes this process's id to g_PidFile, which must not exist yet (a file
// there is someone else's); false, with the reason on stderr, when it could
// not.
bool WritePidFile() {
  const int fd = ::open(g_PidFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create the pid file %s: %s\n", g_PidFile.c_str(), std::strerror(errno));
    return false;
  }
  const std::string text = std::to_string(getpid()) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    std::fprintf(stderr, "cannot write the pid file %s: %s\n", g_PidFile.c_str(),
                 std::strerror(written ? errno : writeError));
    return false;
  }
  return true;
}

// Measures one side whose frames reach `received`, once it delivers.
bool Measure(CReceived& received, TRunFigures* pFigures) {
  if (!received.WaitSeen(5)) return false;  // started, caps settled
  if (!g_PidFile.empty() && !WritePidFile()) {
    g_bPidFileFailed = true;
    return false;
  }
  const TUsage before = ProcessUsage();
  received.BeginMeasure();
  const bool ok = received.WaitCounted(g_nMeasuredFrames);
  const TUsage after = ProcessUsage();
  const std::int64_t counted = received.Counted();
  received.EndMeasure(pFigures);
  if (counted > 0) {
    const double frames = static_cast<double>(counted);
    pFigures->cpuMsPerFrame = (after.cpuMs - before.cpuMs) / frames;
    pFigures->switchesPerFrame = (after.switches - before.switches) / frames;
  }
  return ok;
}

// The session, as a channel's reader streams a webcam.
class CSessionSide {
 public:
  static bool Run(const std::string& path, TPixelFormat eNative, TRunFigures* pFigures) {
    CSessionSide side(path, eNative);
    side.m_Thread = std::thread([&side] { side.m_Mgr.Run(&side.m_Request); });
    const bool ok = Measure(side.m_Received, pFigures);
    side.m_bStop = true;
    side.m_Thread.join();
    return ok;
  }

 private:
  CSessionSide(const std::string& path, TPixelFormat eNative) : m_Path(path) {
    m_Params.nSenderId = 41;
    m_Params.eSenderKind = MEDIA_SENDER_DSHOW;
    m_Params.ePurpose = SRC_STREAM;
    m_Params.pContext = this;
    m_Params.pStopFlag = &m_bStop;
    m_Params.pEndFlag = &m_bEnd;
    m_Params.pSoundFlag = &m_bSound;
    m_Params.pVolumeLevel = &m_nLevel;
    m_Params.pVolumeMaximum = &m_nMaximum;
    m_Params.pCallback = &CSessionSide::Callback;
    // The channel's frames: the device's own format when it is YUY2 or
    // RGB, else RGB32 (as the document opens a device).
    m_Params.eNativePixelFormat = eNative;
    m_Params.eGrabPixelFormat =
        (eNative == PF_RGB24 || eNative == PF_RGB32 || eNative == PF_YUY2) ? eNative : PF_RGB32;
    m_Params.nWorkMode = 1;
    // The engine reads a media graph's frames from the graph's own rows.
    m_Params.bTopDownRows = true;
    m_Request = test_requests::ReadRequest(m_Params, m_Path, SRC_STREAM, PF_RGB32);
    m_Request.eSourceFormat = FF_SYSTEM_DEVICE;
    m_Request.eStreamType = ST_SYSTEM_DEVICE;
    m_Request.nDeviceCategory = 2;
    m_Request.nDeviceKind = 4;
    m_Request.nWidth = kWidth;
    m_Request.nHeight = kHeight;
  }

  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    if (eCode != MEDIA_NOTIFY_FRAME || !pData) return false;
    auto* self = static_cast<CSessionSide*>(pContext);
    const auto& notice = *pData.Get<TMediaFrameNotice>();
    if (notice.nWidth != kWidth || notice.nHeight != kHeight) return false;
    if (notice.pRgbData && notice.nTopDownStride > 0) {
      // The graph's own rows, top-down.
      const int bytes = notice.nTopDownPixelBytes > 0 ? notice.nTopDownPixelBytes : 4;
      const std::size_t stride = static_cast<std::size_t>(notice.nTopDownStride);
      const std::uint8_t* rows = notice.pRgbData;
      self->m_Received.Offer([&](int x, int y) {
        return static_cast<int>(rows[static_cast<std::size_t>(y) * stride + std::size_t(x) * bytes]);
      });
    } else if (notice.pRgbData && notice.pHeader) {
      // DIB rows, bottom-up.
      const int bytes = notice.pHeader->biBitCount / 8;
      const std::size_t stride = (static_cast<std::size_t>(kWidth) * bytes + 3) / 4 * 4;
      const std::uint8_t* rows = notice.pRgbData;
      self->m_Received.Offer([&](int x, int y) {
        return static_cast<int>(
            rows[static_cast<std::size_t>(kHeight - 1 - y) * stride + std::size_t(x) * bytes]);
      });
    } else if (notice.pY) {
      // Packed YUY2 rows, top-down.
      const std::uint8_t* rows = notice.pY;
      self->m_Received.Offer([&](int x, int y) {
        return static_cast<int>(rows[static_cast<std::size_t>(y) * kWidth * 2 + std::size_t(x) * 2]);
      });
    }
    return true;
  }

  std::string m_Path;
  TSourceParams m_Params{};
  TMediaRequest m_Request{};
  DShowMgr::CDShowMgr m_Mgr;
  CReceived m_Received;
  std::thread m_Thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnd{false};
  std::atomic<bool> m_bSound{true};
  std::atomic<std::int32_t> m_nLevel{100};
  std::atomic<std::int32_t> m_nMaximum{100};
};

// The bare pipeline.
class CBareSide {
 public:
  static bool Run(TRunFigures* pFigures) {
    CBareSide side;
    GError* error = nullptr;
    const std::string description = std::string("pipewiresrc target-object=") + kCameraNode +
                                    " do-timestamp=true ! videoconvert ! video/x-raw,format=BGRx ! "
                                    "fakesink name=sink signal-handoffs=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return false;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(&CBareSide::Handoff), &side);
    gst_object_unref(sink);
    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    ok = ok && Measure(side.m_Received, pFigures);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
  }

 private:
  static void Handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* self = static_cast<CBareSide*>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    if (map.size >= static_cast<std::size_t>(kWidth) * kHeight * 4) {
      const std::uint8_t* rows = map.data;
      self->m_Received.Offer([&](int x, int y) {
        return static_cast<int>(rows[static_cast<std::size_t>(y) * kWidth * 4 + std::size_t(x) * 4]);
      });
    }
    gst_buffer_unmap(buffer, &map);
  }

  CReceived m_Received;
};

double Mean(const std::vector<double>& v) {
  if (v.empty()) return 0;
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

double Percentile95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

TestPipeWire::CPrivatePipeWire* g_pPipeWire = nullptr;

using bench_support::LoadAverage;
using bench_support::Median;

// One side's run on a fresh camera; empty when it went as planned, else
// what failed.
std::string RunSide(bool bSession, const std::string& format, TRunFigures* pFigures) {
  CCamera camera(format);
  const std::string path = camera.WaitListed();
  if (path.empty()) return "the camera was not listed";
  if (bSession) {
    const TPixelFormat eNative = format == "YUY2" ? PF_YUY2 : PF_RGB32;
    return CSessionSide::Run(path, eNative, pFigures) ? "" : "the session got no frames";
  }
  return CBareSide::Run(pFigures) ? "" : "the bare pipeline got no frames";
}

// Arg: 0 a YUY2 camera, 1 a BGRx camera. Each iteration runs both sides
// once, in alternating order; the counters are the medians of the
// iterations (the ratio that of the medians), the lost frames their sums.
void BM_Capture720p30(benchmark::State& state) {
  if (!g_pPipeWire) {
    state.SkipWithError("no private PipeWire (pipewire, wireplumber, dbus-daemon)");
    return;
  }
  const std::string format = state.range(0) == 0 ? "YUY2" : "BGRx";
  std::vector<double> ourLatency, bareLatency;
  std::vector<double> ourCpu, bareCpu, ourSwitches, bareSwitches, loads;
  std::int64_t ourLost = 0;
  std::int64_t bareLost = 0;
  for (auto _ : state) {
    TRunFigures ours;
    TRunFigures bare;
    static std::string failure;  // kept for the report
    const bool bBareFirst = ourCpu.size() % 2 == 0;
    failure = RunSide(!bBareFirst, format, bBareFirst ? &bare : &ours);
    if (failure.empty()) failure = RunSide(bBareFirst, format, bBareFirst ? &ours : &bare);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    ourCpu.push_back(ours.cpuMsPerFrame);
    bareCpu.push_back(bare.cpuMsPerFrame);
    ourSwitches.push_back(ours.switchesPerFrame);
    bareSwitches.push_back(bare.switchesPerFrame);
    loads.push_back(LoadAverage());
    ourLatency.insert(ourLatency.end(), ours.latencies.begin(), ours.latencies.end());
    bareLatency.insert(bareLatency.end(), bare.latencies.begin(), bare.latencies.end());
    ourLost += ours.lost;
    bareLost += bare.lost;
    state.SetIterationTime(ours.cpuMsPerFrame * 1e-3);
  }
  if (ourCpu.empty()) return;
  state.counters["cpu_ms_per_frame"] = Median(ourCpu);
  state.counters["bare_cpu_ms_per_frame"] = Median(bareCpu);
  state.counters["vs_bare"] = Median(ourCpu) / Median(bareCpu);
  state.counters["switches_per_frame"] = Median(ourSwitches);
  state.counters["bare_switches_per_frame"] = Median(bareSwitches);
  state.counters["latency_ms"] = Mean(ourLatency);
  state.counters["bare_latency_ms"] = Mean(bareLatency);
  state.counters["latency_p95_ms"] = Percentile95(ourLatency);
  state.counters["bare_latency_p95_ms"] = Percentile95(bareLatency);
  state.counters["lost"] = static_cast<double>(ourLost);
  state.counters["bare_lost"] = static_cast<double>(bareLost);
  state.counters["load"] = Median(loads);
}

// A profiling run: one side alone on a fresh camera for the given seconds,
// with this process's id written to a file once it delivers, so that a
// profiler (perf record -p, strace -c -f -p) can follow just this process.
int RunProfile(const std::string& side, const std::string& format, int nSeconds, const std::string& pidFile) {
  if (!g_pPipeWire) return 2;
  g_nMeasuredFrames = static_cast<std::int64_t>(nSeconds) * kRate;
  g_PidFile = pidFile;
  TRunFigures figures;
  const std::string failure = RunSide(side == "session", format, &figures);
  if (!failure.empty()) {
    if (!g_bPidFileFailed) std::fprintf(stderr, "%s\n", failure.c_str());  // else already said
    return 1;
  }
  std::printf("%s %s: %.4f ms cpu per frame, %.2f context switches per frame, %lld lost, load %.2f\n",
              side.c_str(), format.c_str(), figures.cpuMsPerFrame, figures.switchesPerFrame,
              static_cast<long long>(figures.lost), LoadAverage());
  return 0;
}

}  // namespace

BENCHMARK(BM_Capture720p30)
    ->ArgName("bgrx")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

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
  // --profile=session|bare [--format=BGRx|YUY2] [--seconds=20] [--pid-file=path]
  std::string profile, format = "BGRx", pidFile;
  int nSeconds = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--profile=", 0) == 0) profile = arg.substr(10);
    if (arg.rfind("--format=", 0) == 0) format = arg.substr(9);
    if (arg.rfind("--seconds=", 0) == 0) nSeconds = std::max(1, std::atoi(arg.c_str() + 10));
    if (arg.rfind("--pid-file=", 0) == 0) pidFile = arg.substr(11);
  }
  if (!profile.empty()) {
    if ((profile != "session" && profile != "bare") || (format != "BGRx" && format != "YUY2")) {
      std::fprintf(stderr,
                   "usage: --profile=session|bare [--format=BGRx|YUY2] [--seconds=N] [--pid-file=F]\n");
      return 2;
    }
    return RunProfile(profile, format, nSeconds, pidFile);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
