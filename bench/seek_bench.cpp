// Seeks of a playing channel, beside plain GStreamer pipelines seeking the
// same files:
//
//  * The position slider dragged over a playing 1920 x 1080 H.264 file
//    (25 frames per second, with sound): 20 moves, each what the document
//    does for a running seek on the UI thread (the engine's flush of the
//    channel, then the channel reader's seek), 50 ms apart as a drag sends
//    them. Counters: max_wait_ms and mean_wait_ms (the UI thread's time in
//    one move; of it at most max_flush_ms in the flush and max_seek_ms in
//    the reader's seek), settle_ms (from the last move until a frame of its target
//    reached the port), and the peer's figures: a pipeline
//      filesrc ! decodebin ! videoconvert ! fakesink sync=true (+ sound)
//    seeking flushing and accurately, and waiting for its preroll, as a
//    caller that needs the landed frame at once waits (gst_max_wait_ms,
//    gst_mean_wait_ms, vs_gst = max_wait_ms / gst_max_wait_ms).
//  * The gap after a running seek: a session playing an MPEG-2 program
//    stream (and an MP4 beside it) sought to 0, 10, 50 and 90 % of its
//    duration; the wall time from the target frame reaching the owner to
//    the next one. Counters: max_gap_ms (the longest of the four), and the
//    peer's: the plain pipeline sought flushing and accurately, the time
//    between its first two frames at an appsink that syncs to the clock
//    (gst_max_gap_ms, vs_gst; a seek of the plain pipeline that shows no
//    frame is left out).

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/engine/zarn.h"
#include "document/video_port.h"
#include "io/dshow/dshow_mgr.h"
#include "io/media_request.h"
#include "io/read_stream.h"
#include "platform/message_sink.h"
#include "tests/support/media_requests.h"

using namespace ZarnTypes;
using TClock = std::chrono::steady_clock;

namespace {

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "tovrin-seek-bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Made once per machine with gst-launch-1.0 (kept between runs); empty when
// the encoders are missing.
std::string MakeFile(const std::string& name, const std::string& recipe) {
  const std::string out = (Folder() / name).string();
  if (!std::filesystem::exists(out)) {
    const std::string partial = out + ".partial";
    const std::string cmd =
        "gst-launch-1.0 -q -e " + recipe + " filesink location='" + partial + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::rename(partial, out);
  }
  return out;
}

// 12 s of 1080p H.264 with AAC sound, a key frame each second.
const std::string& Hd264() {
  static const std::string file =
      MakeFile("hd_h264.mp4",
               "videotestsrc num-buffers=300 pattern=smpte horizontal-speed=8 ! "
               "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1 ! "
               "x264enc speed-preset=ultrafast key-int-max=25 bframes=2 ! h264parse ! mp4mux name=m "
               "audiotestsrc num-buffers=282 ! audio/x-raw,rate=48000,channels=2 ! avenc_aac ! m. m. !");
  return file;
}

// 3 s of 320 x 240 video with MP2 sound, as an MPEG-2 program stream and as
// an MP4.
const std::string& SmallPs() {
  static const std::string file =
      MakeFile("small.mpg",
               "videotestsrc num-buffers=75 pattern=smpte horizontal-speed=4 ! "
               "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! mpeg2enc format=3 aspect=2 ! "
               "mplex name=m format=3 audiotestsrc num-buffers=141 ! audio/x-raw,rate=48000,channels=2 ! "
               "avenc_mp2 ! m. m. !");
  return file;
}
const std::string& SmallMp4() {
  static const std::string file =
      MakeFile("small.mp4",
               "videotestsrc num-buffers=75 pattern=smpte horizontal-speed=4 ! "
               "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
               "x264enc speed-preset=superfast bframes=2 key-int-max=25 ! h264parse ! mp4mux name=m "
               "audiotestsrc num-buffers=141 ! audio/x-raw,rate=48000,channels=2 ! avenc_aac ! m. m. !");
  return file;
}

// ---------------------------------------------------------------------------
// The peer: a plain pipeline that plays the file with its sound and seeks
// flushing and accurately.

class TPeer {
 public:
  // bSample: the video ends in an appsink (frames counted with their times).
  TPeer(const std::string& file, bool bSample) {
    const std::string video = bSample
                                  ? "appsink name=out sync=true max-buffers=2 drop=false emit-signals=false"
                                  : "fakesink sync=true";
    m_pPipeline =
        gst_parse_launch(("filesrc location=\"" + file +
                          "\" ! decodebin name=d d. ! queue ! videoconvert ! video/x-raw,format=BGRx ! " +
                          video + " d. ! queue ! audioconvert ! fakesink sync=true")
                             .c_str(),
                         nullptr);
    if (m_pPipeline) m_pSink = gst_bin_get_by_name(GST_BIN(m_pPipeline), "out");
  }
  ~TPeer() {
    if (m_pPipeline) gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    if (m_pSink) gst_object_unref(m_pSink);
    if (m_pPipeline) gst_object_unref(m_pPipeline);
  }
  bool Play() {
    if (!m_pPipeline) return false;
    gst_element_set_state(m_pPipeline, GST_STATE_PLAYING);
    return gst_element_get_state(m_pPipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  }
  std::int64_t Duration() {
    gint64 duration = 0;
    return gst_element_query_duration(m_pPipeline, GST_FORMAT_TIME, &duration) ? duration : 0;
  }
  // A seek that returns once the pipeline shows its frame: the time taken.
  double SeekAndWait(std::int64_t position) {
    const auto start = TClock::now();
    gst_element_seek_simple(m_pPipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            position);
    gst_element_get_state(m_pPipeline, nullptr, nullptr, 5 * GST_SECOND);
    return MsSince(start);
  }
  // After a seek: the wall time between the first two frames at the sink
  // (-1 when they did not come).
  double GapAfterSeek(std::int64_t position) {
    if (!m_pSink) return -1;
    gst_element_seek_simple(m_pPipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            position);
    GstSample* first = gst_app_sink_try_pull_sample(GST_APP_SINK(m_pSink), 5 * GST_SECOND);
    if (!first) return -1;
    gst_sample_unref(first);
    const auto start = TClock::now();
    GstSample* second = gst_app_sink_try_pull_sample(GST_APP_SINK(m_pSink), 5 * GST_SECOND);
    if (!second) return -1;
    gst_sample_unref(second);
    return MsSince(start);
  }

 private:
  GstElement* m_pPipeline = nullptr;
  GstElement* m_pSink = nullptr;
};

// ---------------------------------------------------------------------------
// The slider over a playing channel

// An owner with one reader and its ports and no UI; it notes when a frame at
// or after a time reached the port.
class TSliderOwner : public Zarn::IEngineOwner {
 public:
  TSliderOwner() : m_Adapter(&m_Reader) {
    m_Ports.ResetAll();
    m_Config.nVideoOutDelay = 0;
  }
  void GetSessionConfig(Zarn::TSessionConfig& config) override { config = m_Config; }
  Zarn::IChannelReader* ChannelReader(int channel) override { return channel == 0 ? &m_Adapter : nullptr; }
  void PostEngineUpdate() override {}
  void PostTimeTick() override {}
  void PostChannelSlider(int) override {}
  void PostSessionEnded() override {}
  void FrameShown(int channel, std::int32_t frameNumber) override {
    if (channel == 0) m_nShown.store(frameNumber);
  }

  Zarn::TSessionConfig m_Config;
  VideoPortHub::CVideoPortHub m_Ports;
  ReadStream::CReadStream m_Reader{0};
  Zarn::CReadStreamChannel m_Adapter;
  std::atomic<std::int32_t> m_nShown{-1};
};

TMediaSource Hd264Source() {
  TMediaSource source;
  source.bOpen = TRUE_;
  source.bLoaded = TRUE_;
  source.eFileFormat = TFileFormat{FF_MPEG4};
  source.eStreamType = TStreamType{ST_MPEG4};
  source.eFramePixelFormat = PF_RGB24;
  source.nWidth = 1920;
  source.nHeight = 1080;
  source.sPath = Hd264();
  return source;
}

// The slider's 20 places, in hundredths, spread over the file both ways.
constexpr int kMoves = 20;
int SliderPlace(int move) { return 5 + (move * 37) % 88; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = TClock::now() + limit;
  while (!done()) {
    if (TClock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void BM_SliderOverPlaying1080pH264(benchmark::State& state) {
  if (Hd264().empty()) return state.SkipWithError("no H.264 encoder to make the file");
  DShowMgr::UseMediaGraph();
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  double worst = 0, total = 0, settle = 0, peerWorst = 0, peerTotal = 0, worstFlush = 0, worstSeek = 0;
  std::int64_t moves = 0, runs = 0, peerMoves = 0;
  for (auto _ : state) {
    {
      TSliderOwner owner;
      Zarn::CZarn engine(&owner, &owner.m_Ports);
      owner.m_Config.source[0] = Hd264Source();
      const bool play[4] = {true, false, false, false};
      engine.SetPlayChannels(play);
      if (!engine.StartPlaying()) return state.SkipWithError("no session");
      DShowMgr::TMediaProgress progress;
      if (!WaitUntil(
              [&] {
                return owner.m_nShown.load() >= 3 && owner.m_Reader.GetPositionAndDuration(&progress) &&
                       progress.nDuration > 0;
              },
              std::chrono::seconds(20)))
        return state.SkipWithError("the file did not play");
      int last = 0;
      for (int move = 0; move < kMoves; ++move) {
        last = SliderPlace(move);
        const auto start = TClock::now();
        // What the document does on the UI thread for a running seek.
        engine.FlushChannel(0);
        const double flushed = MsSince(start);
        owner.m_Reader.Seek(last, 100);
        const double waited = MsSince(start);
        worstFlush = std::max(worstFlush, flushed);
        worstSeek = std::max(worstSeek, waited - flushed);
        worst = std::max(worst, waited);
        total += waited;
        ++moves;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      const auto settleStart = TClock::now();
      const std::int32_t target = static_cast<std::int32_t>(progress.nDuration * last / 100 / 400'000);
      if (!WaitUntil([&] { return std::abs(owner.m_nShown.load() - target) <= 1; }, std::chrono::seconds(10)))
        return state.SkipWithError("the last move's frame never came");
      settle += MsSince(settleStart);
      engine.StopPlaying();
      WaitUntil([&] { return !engine.IsRunning(); }, std::chrono::seconds(10));
      engine.Shutdown();
    }
    {
      TPeer peer(Hd264(), false);
      if (!peer.Play()) return state.SkipWithError("the peer did not play");
      const std::int64_t duration = peer.Duration();
      for (int move = 0; move < kMoves; ++move) {
        const double waited = peer.SeekAndWait(duration * SliderPlace(move) / 100);
        peerWorst = std::max(peerWorst, waited);
        peerTotal += waited;
        ++peerMoves;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ++runs;
  }
  if (moves == 0 || peerMoves == 0) return;
  state.counters["max_wait_ms"] = worst;
  state.counters["mean_wait_ms"] = total / static_cast<double>(moves);
  state.counters["max_flush_ms"] = worstFlush;
  state.counters["max_seek_ms"] = worstSeek;
  state.counters["settle_ms"] = settle / static_cast<double>(runs);
  state.counters["gst_max_wait_ms"] = peerWorst;
  state.counters["gst_mean_wait_ms"] = peerTotal / static_cast<double>(peerMoves);
  state.counters["vs_gst"] = worst / peerWorst;
}
BENCHMARK(BM_SliderOverPlaying1080pH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---------------------------------------------------------------------------
// The gap after a running seek

// An owner that keeps the arrival time of every frame and whether it is the
// first after a seek.
struct TArrivals {
  struct TArrival {
    TClock::time_point when;
    bool bFirst;
  };
  std::mutex lock;
  std::vector<TArrival> frames;
  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    if (eCode != MEDIA_NOTIFY_FRAME || !pData) return false;
    auto* self = static_cast<TArrivals*>(pContext);
    const auto* notice = pData.Get<TMediaFrameNotice>();
    std::lock_guard guard(self->lock);
    self->frames.push_back({TClock::now(), notice->bDiscontinuity});
    return true;
  }
  std::size_t Count() {
    std::lock_guard guard(lock);
    return frames.size();
  }
  // The gap from the first frame marked after `from` to the one after it
  // (-1 while they have not come).
  double GapAfter(std::size_t from) {
    std::lock_guard guard(lock);
    for (std::size_t i = from; i + 1 < frames.size(); ++i)
      if (frames[i].bFirst)
        return std::chrono::duration<double, std::milli>(frames[i + 1].when - frames[i].when).count();
    return -1;
  }
};

// The longest gap of a session's running seeks to 0, 10, 50 and 90 %.
double SessionGap(const std::string& file) {
  std::atomic<bool> stop{false}, end{false};
  TArrivals arrivals;
  TSourceParams params;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_STREAM;
  params.pContext = &arrivals;
  params.pStopFlag = &stop;
  params.pEndFlag = &end;
  params.pCallback = &TArrivals::Callback;
  TMediaRequest request = test_requests::ReadRequest(params, file, SRC_STREAM, PF_RGB24);
  DShowMgr::CDShowMgr session;
  std::thread run([&] { session.Run(&request); });
  double worst = -1;
  if (WaitUntil([&] { return arrivals.Count() >= 3 && session.GetState() == DShowMgr::GRAPH_RUNNING; },
                std::chrono::seconds(20))) {
    worst = 0;
    for (int place : {0, 10, 50, 90}) {
      const std::size_t from = arrivals.Count();
      session.SeekToFraction(place, 100);
      double gap = -1;
      WaitUntil([&] { return (gap = arrivals.GapAfter(from)) >= 0; }, std::chrono::seconds(10));
      if (gap < 0) {
        worst = -1;
        break;
      }
      worst = std::max(worst, gap);
    }
  }
  stop = true;
  run.join();
  return worst;
}

double PeerGap(const std::string& file) {
  TPeer peer(file, true);
  if (!peer.Play()) return -1;
  const std::int64_t duration = peer.Duration();
  // (An accurate seek of a program stream's demuxer lands up to 1.5 s late,
  // past the last frame near the end: such a seek shows nothing and counts
  // for nothing.)
  double worst = -1;
  for (int place : {0, 10, 50, 90}) worst = std::max(worst, peer.GapAfterSeek(duration * place / 100));
  return worst;
}

void RunGap(benchmark::State& state, const std::string& file) {
  if (file.empty()) return state.SkipWithError("no encoder to make the file");
  setenv(DShowMgr::kAudioSinkVariable, "fakesink", 1);
  double worst = 0, peerWorst = 0;
  for (auto _ : state) {
    const double ours = SessionGap(file);
    const double peer = PeerGap(file);
    if (ours < 0 || peer < 0) return state.SkipWithError("a seek showed no frame");
    worst = std::max(worst, ours);
    peerWorst = std::max(peerWorst, peer);
  }
  state.counters["max_gap_ms"] = worst;
  state.counters["gst_max_gap_ms"] = peerWorst;
  state.counters["vs_gst"] = worst / peerWorst;
}

void BM_GapAfterRunningSeekMpeg2Ps(benchmark::State& state) { RunGap(state, SmallPs()); }
BENCHMARK(BM_GapAfterRunningSeekMpeg2Ps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GapAfterRunningSeekMp4(benchmark::State& state) { RunGap(state, SmallMp4()); }
BENCHMARK(BM_GapAfterRunningSeekMp4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const int kSetUp = [] {
  gst_init(nullptr, nullptr);
  setenv(DShowMgr::kAudioSinkVariable, "fakesink", 0);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
