// The DVD session beside a bare pipeline (rsndvdbin ! dvdspu ! videoconvert
// ! appsink) on the same small disc, authored once when the benchmark
// starts: the time from the open to the first picture of the menu with its
// first button highlighted, and from each command to the first picture of
// its target (a highlight move, Enter, next and previous chapter, the root
// menu, a title). The session is driven as a channel's reader runs it: the
// manager's Run on a thread of its own, commands from another thread, the
// pictures counted where the owner receives them.
//
// Counters: "<step>_ms" the session's median over the runs,
// "<step>_bare_ms" the bare pipeline's, "<step>_vs" their ratio; "call_max_ms" the longest a command
// call kept its caller; "load" the load average at the end.

#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "media/dib.h"
#include "tests/support/dvd_fixture.h"
#include "tests/support/media_requests.h"

using namespace ZarnTypes;
using namespace DShowMgr;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStepWait = 10s;  // a step that shows nothing in this time fails the run
constexpr auto kSettle = 200ms;  // untimed, between two steps

using namespace dvd_test;  // the discs' colours

using TPoints = std::vector<std::tuple<int, int, TColour>>;
// Answers the colour at a point of a picture (x right, y down).
using TColourAt = std::function<TColour(int, int)>;

// Waits for the first picture that shows the points in their colours.
class CPictureWatch {
 public:
  void Arm(TPoints points) {
    std::lock_guard lock(m_Lock);
    m_Points = std::move(points);
    m_bSeen = false;
  }
  void Offer(const TColourAt& at) {
    std::lock_guard lock(m_Lock);
    if (m_bSeen || m_Points.empty()) return;
    for (const auto& [x, y, c] : m_Points)
      if (at(x, y) != c) return;
    m_bSeen = true;
    m_At = TClock::now();
    m_Changed.notify_all();
  }
  // The arrival time of the awaited picture; false when none came in time.
  bool Wait(TClock::time_point* pAt) {
    std::unique_lock lock(m_Lock);
    if (!m_Changed.wait_for(lock, kStepWait, [this] { return m_bSeen; })) return false;
    *pAt = m_At;
    m_Points.clear();
    return true;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  TPoints m_Points;
  bool m_bSeen = false;
  TClock::time_point m_At;
};

// What each step waits for.
const TPoints kMenuFirst = {{200, 140, COLOUR_YELLOW}, {200, 340, COLOUR_WHITE}};
const TPoints kMenuSecond = {{200, 140, COLOUR_WHITE}, {200, 340, COLOUR_YELLOW}};
const TPoints kMenuAny = {{360, 500, COLOUR_GREY}, {600, 140, COLOUR_GREY}};
const TPoints kRed = {{360, 200, COLOUR_RED}};
const TPoints kGreen = {{360, 200, COLOUR_GREEN}};
const TPoints kBlue = {{360, 200, COLOUR_BLUE}};

enum TStep {
  STEP_OPEN,
  STEP_DOWN,
  STEP_UP,
  STEP_ACTIVATE,
  STEP_NEXT,
  STEP_PREV,
  STEP_ROOT,
  STEP_TITLE,
  STEP_COUNT
};
const char* const kStepNames[STEP_COUNT] = {"open", "down", "up",   "activate",
                                            "next", "prev", "root", "title"};
const TPoints* const kStepTargets[STEP_COUNT] = {&kMenuFirst, &kMenuSecond, &kMenuFirst, &kRed,
                                                 &kGreen,     &kRed,        &kMenuAny,   &kBlue};

// One side of the comparison: opens the disc, carries out a step, ends.
class IDvdPlayer {
 public:
  virtual ~IDvdPlayer() = default;
  virtual bool Start(const std::string& folder) = 0;
  virtual bool Do(TStep step) = 0;
  virtual void End() = 0;
  CPictureWatch watch;
};

// ---------------------------------------------------------------------------
// The session, as a channel's reader runs it.

class CSessionPlayer final : public IDvdPlayer {
 public:
  ~CSessionPlayer() override { End(); }

  bool Start(const std::string& folder) override {
    m_Folder = folder;
    m_bStop = false;
    m_Params = TSourceParams{};
    m_Params.nSenderId = 41;
    m_Params.eSenderKind = MEDIA_SENDER_DSHOW;
    m_Params.ePurpose = SRC_STREAM;
    m_Params.pContext = this;
    m_Params.pStopFlag = &m_bStop;
    m_Params.pEndFlag = &m_bEnd;
    m_Params.pSoundFlag = &m_bSound;
    m_Params.pVolumeLevel = &m_nLevel;
    m_Params.pVolumeMaximum = &m_nMaximum;
    m_Params.pCallback = &CSessionPlayer::Callback;
    m_Request = test_requests::ReadRequest(m_Params, m_Folder, SRC_STREAM, PF_RGB24);
    m_Request.eSourceFormat = FF_SYSTEM_DEVICE;
    m_Request.eStreamType = ST_SYSTEM_DEVICE;
    m_Request.nDeviceCategory = 6;
    m_Request.nDeviceKind = 6;
    m_Thread = std::thread([this] { m_Mgr.Run(&m_Request); });
    return true;
  }

  bool Do(TStep step) override {
    TDvdRequest request;
    TDvdPlayRequest choice{DVD_PLAY_CHAPTER, 2, 1};
    ZarnTypes::TDvdVolumeInfo record;
    switch (step) {
      case STEP_DOWN: request.nCommand = DVD_CMD_BUTTON_DOWN; break;
      case STEP_UP: request.nCommand = DVD_CMD_BUTTON_UP; break;
      case STEP_ACTIVATE: request.nCommand = DVD_CMD_ACTIVATE; break;
      case STEP_NEXT: request.nCommand = DVD_CMD_NEXT_CHAPTER; break;
      case STEP_PREV: request.nCommand = DVD_CMD_PREV_CHAPTER; break;
      case STEP_ROOT: request.nCommand = DVD_CMD_ROOT_MENU; break;
      case STEP_TITLE:
        record.play = &choice;
        request.nCommand = DVD_CMD_NAVIGATE;
        request.pParameters = &record;
        break;
      default: return false;
    }
    const auto start = TClock::now();
    m_Mgr.DvdRequest(request);
    m_dCallMaxMs =
        std::max(m_dCallMaxMs, std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    return request.bOk;
  }

  void End() override {
    if (!m_Thread.joinable()) return;
    m_bStop = true;
    m_Thread.join();
  }

  double CallMaxMs() const { return m_dCallMaxMs; }

 private:
  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    auto* self = static_cast<CSessionPlayer*>(pContext);
    if (eCode == MEDIA_NOTIFY_VIDEO_WINDOW && pData) {
      // The pane that shows the channel: the session gets no graph without one.
      auto* request = pData.Get<TDvdRequest>();
      request->pWindow = ZarnTypes::WindowHandleOf(self);
      request->rect = TDvdRect{0, 0, 720, 576};
      request->bOk = true;
      return false;
    }
    if (eCode != MEDIA_NOTIFY_FRAME || !pData) return false;
    const auto* notice = pData.Get<TMediaFrameNotice>();
    const Dib::TBitmapInfoHeader* h = notice->pHeader;
    if (!h || !notice->pRgbData || h->biWidth <= 0 || h->biHeight <= 0) return false;
    const int bytes = h->biBitCount / 8;
    const int stride = (h->biWidth * h->biBitCount + 31) / 32 * 4;
    const std::uint8_t* bits = notice->pRgbData;
    const std::size_t size = static_cast<std::size_t>(notice->nRgbSize);
    self->watch.Offer([&](int x, int y) {
      const std::size_t at = static_cast<std::size_t>(h->biHeight - 1 - y) * stride + std::size_t(x) * bytes;
      if (at + 3 > size) return COLOUR_OTHER;
      return ClassifyColour(bits[at + 2], bits[at + 1], bits[at]);
    });
    return true;
  }

  CDShowMgr m_Mgr;
  std::string m_Folder;
  TSourceParams m_Params{};
  TMediaRequest m_Request{};
  std::thread m_Thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnd{false};
  std::atomic<bool> m_bSound{true};
  std::atomic<std::int32_t> m_nLevel{100};
  std::atomic<std::int32_t> m_nMaximum{100};
  double m_dCallMaxMs = 0;
};

// ---------------------------------------------------------------------------
// The bare pipeline: the same elements without the session around them;
// commands are navigation events sent upstream from the sink and seeks
// into the DVD element's picture pad, from the caller's thread.

class CBarePlayer final : public IDvdPlayer {
 public:
  ~CBarePlayer() override { End(); }

  bool Start(const std::string& folder) override {
    m_pPipeline = gst_pipeline_new("bare-dvd");
    GstElement* source = gst_element_factory_make("rsndvdbin", nullptr);
    m_pOverlay = gst_element_factory_make("dvdspu", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    m_pSink = gst_element_factory_make("appsink", nullptr);
    if (!m_pPipeline || !source || !m_pOverlay || !convert || !m_pSink) return false;
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGR");
    g_object_set(m_pSink, "caps", caps, "sync", TRUE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CBarePlayer::NewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(m_pSink), &callbacks, this, nullptr);
    g_object_set(source, "device", folder.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(m_pPipeline), source, m_pOverlay, convert, m_pSink, nullptr);
    gst_element_link_many(m_pOverlay, convert, m_pSink, nullptr);
    g_signal_connect(source, "pad-added", G_CALLBACK(&CBarePlayer::PadAdded), this);
    return gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }

  bool Do(TStep step) override {
    switch (step) {
      case STEP_DOWN: return Command(GST_NAVIGATION_COMMAND_DOWN);
      case STEP_UP: return Command(GST_NAVIGATION_COMMAND_UP);
      case STEP_ACTIVATE: return Command(GST_NAVIGATION_COMMAND_ACTIVATE);
      case STEP_NEXT: return Seek("chapter", 2);
      case STEP_PREV: return Seek("chapter", 1);
      case STEP_ROOT: return Command(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU);
      case STEP_TITLE:
        // A still menu lets no seek land: a menu call ends the still first.
        return Command(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU) && Seek("title", 2);
      default: return false;
    }
  }

  void End() override {
    if (!m_pPipeline) return;
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    gst_object_unref(m_pPipeline);
    m_pPipeline = nullptr;
  }

 private:
  static GstFlowReturn NewSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    GstMapInfo map;
    if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
      static_cast<CBarePlayer*>(self)->watch.Offer([&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride + std::size_t(x) * 3;
        if (at + 3 > map.size) return COLOUR_OTHER;
        return ClassifyColour(map.data[at + 2], map.data[at + 1], map.data[at]);
      });
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<CBarePlayer*>(data);
    gchar* name = gst_pad_get_name(pad);
    const std::string padName = name ? name : "";
    g_free(name);
    GstPad* target = nullptr;
    if (padName.rfind("video", 0) == 0) {
      target = gst_element_get_static_pad(self->m_pOverlay, "video");
    } else if (padName.rfind("subpicture", 0) == 0) {
      target = gst_element_get_static_pad(self->m_pOverlay, "subpicture");
    } else {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", padName.rfind("audio", 0) == 0, "async", FALSE, nullptr);
      gst_bin_add(GST_BIN(self->m_pPipeline), sink);
      gst_element_sync_state_with_parent(sink);
      target = gst_element_get_static_pad(sink, "sink");
    }
    if (target && !gst_pad_is_linked(target)) gst_pad_link(pad, target);
    if (target) gst_object_unref(target);
  }

  bool Command(GstNavigationCommand command) {
    GstPad* pad = gst_element_get_static_pad(m_pSink, "sink");
    const bool ok = gst_pad_push_event(pad, gst_navigation_event_new_command(command));
    gst_object_unref(pad);
    return ok;
  }

  bool Seek(const char* nick, std::int64_t value) {
    GstPad* in = gst_element_get_static_pad(m_pOverlay, "video");
    GstPad* out = gst_pad_get_peer(in);
    gst_object_unref(in);
    if (!out) return false;
    const bool ok = gst_pad_send_event(
        out, gst_event_new_seek(1.0, gst_format_get_by_nick(nick), GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                value, GST_SEEK_TYPE_NONE, static_cast<gint64>(GST_CLOCK_TIME_NONE)));
    gst_object_unref(out);
    return ok;
  }

  GstElement* m_pPipeline = nullptr;
  GstElement* m_pOverlay = nullptr;
  GstElement* m_pSink = nullptr;
};

// ---------------------------------------------------------------------------

// Runs every step on one side; the milliseconds of each, false when one
// refused or showed nothing.
bool RunSteps(IDvdPlayer& player, const std::string& folder, double (&ms)[STEP_COUNT], std::string* pMissed) {
  const auto elapsed = [](TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  player.watch.Arm(*kStepTargets[STEP_OPEN]);
  auto start = TClock::now();
  bool ok = player.Start(folder);
  TClock::time_point at;
  ok = ok && player.watch.Wait(&at);
  if (ok) ms[STEP_OPEN] = elapsed(start, at);
  if (!ok) *pMissed = kStepNames[STEP_OPEN];
  for (int step = STEP_DOWN; ok && step < STEP_COUNT; ++step) {
    player.watch.Arm(*kStepTargets[step]);
    start = TClock::now();
    const bool done = player.Do(static_cast<TStep>(step));
    ok = done && player.watch.Wait(&at);
    if (ok) ms[step] = elapsed(start, at);
    if (!ok) *pMissed = std::string(kStepNames[step]) + (done ? " (no picture)" : " (refused)");
    // The next command is given once the picture has settled, as a person
    // would give it (the DVD element can miss a command that comes on the
    // heels of a branch).
    std::this_thread::sleep_for(kSettle);
  }
  player.End();
  return ok;
}

// The middle of the runs' figures: one run slowed by the busy machine does
// not move it.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void BM_DvdSessionSteps(benchmark::State& state) {
  const std::filesystem::path disc = dvd_test::Disc();
  if (disc.empty()) {
    state.SkipWithError("the disc could not be authored (ffmpeg, spumux, dvdauthor)");
    return;
  }
  setenv(kAudioSinkVariable, "fakesink", 1);
  std::vector<double> ours[STEP_COUNT];
  std::vector<double> bare[STEP_COUNT];
  double callMax = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    double mine[STEP_COUNT] = {};
    double peer[STEP_COUNT] = {};
    CSessionPlayer session;
    CBarePlayer plain;
    bool ok = true;
    bool peerOk = true;
    std::string missed;
    // Alternating order, so that neither always finds the caches warm.
    if (n % 2 == 0) {
      peerOk = RunSteps(plain, disc.string(), peer, &missed);
      ok = RunSteps(session, disc.string(), mine, &missed);
    } else {
      ok = RunSteps(session, disc.string(), mine, &missed);
      peerOk = RunSteps(plain, disc.string(), peer, &missed);
    }
    if (!ok || !peerOk) {
      static std::string error;  // kept for the report
      error = std::string(ok ? "the bare pipeline" : "the session") + " missed a step: " + missed;
      state.SkipWithError(error.c_str());
      return;
    }
    double total = 0;
    for (int i = 0; i < STEP_COUNT; ++i) {
      ours[i].push_back(mine[i]);
      bare[i].push_back(peer[i]);
      total += mine[i];
    }
    callMax = std::max(callMax, session.CallMaxMs());
    state.SetIterationTime(total * 1e-3);
    ++n;
  }
  if (n == 0) return;
  for (int i = 0; i < STEP_COUNT; ++i) {
    const std::string name = kStepNames[i];
    const double mine = Median(ours[i]);
    const double peer = Median(bare[i]);
    state.counters[name + "_ms"] = mine;
    state.counters[name + "_bare_ms"] = peer;
    state.counters[name + "_vs"] = mine / peer;
  }
  state.counters["call_max_ms"] = callMax;
  state.counters["load"] = LoadAverage();
}

}  // namespace

BENCHMARK(BM_DvdSessionSteps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
