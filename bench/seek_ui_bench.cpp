// The UI thread while the position slider is moved over a playing
// 1920 x 1080 H.264 file (25 frames per second, with sound), in a whole
// media document on the offscreen platform, beside the media graph's own
// seek of the same file.
//
// 20 slider moves, 150 ms apart, each the document's running seek
// (CZarnDoc::SeekChannel, as the controller pane calls it when the slider
// is released), while the UI thread serves its event loop in between, as
// it does for the user. A timer on the UI thread looks every millisecond
// how late it comes: the longest gap is the longest time the UI thread was
// kept from its events by anything (the seek itself, the engine's updates,
// the time ticks). Counters: max_ui_wait_ms (the longest gap over the 20
// moves), max_seek_call_ms (the longest SeekChannel call), and the peer's
// figure: the graph's own seek, a pipeline
//   filesrc ! decodebin ! videoconvert ! fakesink sync=true (+ sound)
// sought flushing and accurately and waited for until it shows the landed
// frame (gst_seek_ms, the mean of 20 such seeks), with vs_gst =
// max_ui_wait_ms / gst_seek_ms. Goal: max_ui_wait_ms at most 40.
//
// The same moves run twice: quiet (busy_loops:0) and beside six busy loops
// that spin on threads of their own all along (busy_loops:6), as on a
// machine that is doing other work; both print max_ui_wait_ms.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/child_frame.h"
#include "document/zarn_doc.h"
#include "io/dshow/media_session.h"
#include "shell/command_ids.h"
#include "tests/document/settings_application.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Made once per machine with gst-launch-1.0 (kept between runs, shared with
// the seek benchmark); empty when the encoders are missing.
std::string Hd264() {
  const auto folder = std::filesystem::temp_directory_path() / "tovrin-seek-bench";
  std::filesystem::create_directories(folder);
  const std::string out = (folder / "hd_h264.mp4").string();
  if (!std::filesystem::exists(out)) {
    const std::string partial = out + ".ui-partial";
    const std::string cmd =
        "gst-launch-1.0 -q -e videotestsrc num-buffers=300 pattern=smpte horizontal-speed=8 ! "
        "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1 ! "
        "x264enc speed-preset=ultrafast key-int-max=25 bframes=2 ! h264parse ! mp4mux name=m "
        "audiotestsrc num-buffers=282 ! audio/x-raw,rate=48000,channels=2 ! avenc_aac ! m. m. ! "
        "filesink location='" +
        partial + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::rename(partial, out);
  }
  return out;
}

constexpr int kMoves = 20;
constexpr int kMoveApartMs = 150;
int SliderPlace(int move) { return 5 + (move * 37) % 88; }

// The graph's own seek: flushing and accurate, waited for until the
// pipeline shows the landed frame (mean over the slider's places, ms).
double GraphSeekMs(const std::string& file) {
  GstElement* pipeline =
      gst_parse_launch(("filesrc location=\"" + file +
                        "\" ! decodebin name=d d. ! queue ! videoconvert ! "
                        "fakesink sync=true d. ! queue ! audioconvert ! fakesink sync=true")
                           .c_str(),
                       nullptr);
  if (!pipeline) return -1;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  gint64 duration = 0;
  gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration);
  double total = 0;
  for (int move = 0; move < kMoves; ++move) {
    const auto start = TClock::now();
    gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            duration / 100 * SliderPlace(move));
    gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
    total += MsSince(start);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return total / kMoves;
}

// Serves the UI thread's events for `ms` milliseconds.
void Serve(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Threads that spin until the object goes: a busy machine's other work.
class TBusyLoops {
 public:
  explicit TBusyLoops(int count) {
    for (int i = 0; i < count; ++i)
      m_Threads.emplace_back([this] {
        std::uint64_t spin = 0;
        while (!m_bQuit.load(std::memory_order_relaxed)) spin = spin * 6364136223846793005ULL + 1;
        m_nSink.fetch_add(spin, std::memory_order_relaxed);
      });
  }
  ~TBusyLoops() {
    m_bQuit.store(true);
    for (std::thread& t : m_Threads) t.join();
  }
  TBusyLoops(const TBusyLoops&) = delete;
  TBusyLoops& operator=(const TBusyLoops&) = delete;

 private:
  std::atomic<bool> m_bQuit{false};
  std::atomic<std::uint64_t> m_nSink{0};
  std::vector<std::thread> m_Threads;
};

// state.range(0): busy loops beside the document (0: quiet).
void BM_UiThreadOverSliderMovesOn1080pH264(benchmark::State& state) {
  const int busyLoops = static_cast<int>(state.range(0));
  const std::string file = Hd264();
  if (file.empty()) {
    state.SkipWithError("the 1080p file could not be made");
    return;
  }
  open_test::TSettingsApplication app;
  app.state.startPlaying = {0, 0, 0, 0, 0, 0, 0};
  double maxWait = 0, maxCall = 0;
  const TBusyLoops busy(busyLoops);
  for (auto _ : state) {
    auto* frame = static_cast<ChildFrameSplitter::CChildFrameSplitter*>(
        ChildFrameSplitter::CreateMediaDocumentFrame(nullptr));
    frame->resize(1200, 800);
    frame->show();
    QApplication::processEvents();
    frame->OnInitialUpdate();
    QApplication::processEvents();
    ZarnDoc::CZarnDoc& doc = *frame->MediaDocument();
    doc.ch_nDecoderVideoOutDelay = 0;
    if (!doc.OpenSource(file, 0)) {
      delete frame;
      state.SkipWithError("the 1080p file did not open");
      return;
    }
    doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, platform::qt::TCmdCode::Command, nullptr);
    Serve(1000);

    // The heartbeat: how late each 1 ms tick of the UI thread comes.
    double longest = 0;
    QElapsedTimer beat;
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heart, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<double>(beat.nsecsElapsed()) / 1e6);
      beat.restart();
    });
    beat.start();
    heart.start(1);
    for (int move = 0; move < kMoves && doc.m_Engine.IsRunning(); ++move) {
      const auto start = TClock::now();
      doc.SeekChannel(0, SliderPlace(move), 100);
      maxCall = std::max(maxCall, MsSince(start));
      Serve(kMoveApartMs);
    }
    heart.stop();
    maxWait = std::max(maxWait, longest);
    doc.m_Engine.StopPlaying();
    for (int i = 0; i < 500 && doc.m_Engine.IsRunning(); ++i) Serve(10);
    delete frame;
    QApplication::processEvents();
  }
  const double gst = GraphSeekMs(file);
  state.counters["max_ui_wait_ms"] = maxWait;
  state.counters["max_seek_call_ms"] = maxCall;
  state.counters["gst_seek_ms"] = gst;
  state.counters["vs_gst"] = gst > 0 ? maxWait / gst : 0.0;
  state.counters["busy_loops"] = busyLoops;
}
// Quiet, then beside six busy loops.
BENCHMARK(BM_UiThreadOverSliderMovesOn1080pH264)
    ->ArgName("busy_loops")
    ->Arg(0)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TOVRIN_AUDIO_SINK", "fakesink", 0);
  QApplication qapp(argc, argv);
  gst_init(nullptr, nullptr);
  DShowMgr::UseMediaGraph();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
