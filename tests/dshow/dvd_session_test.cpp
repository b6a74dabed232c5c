// DVD sessions of the media-graph session manager on discs authored at test
// time: the pictures the owner receives (menu, highlight, titles, chapters),
// the commands, the lists read from the volume, the sound of the chosen
// audio stream, failures and the end of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <pthread.h>

#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video-event.h>
#include <gst/video/video.h>

#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_audio_hold.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/elements/video_renderer.h"
#include "io/dshow/gst_walk.h"
#include "media/dib.h"
#include "media/file_types.h"
#include "platform/message_sink.h"
#include "tests/dshow/session_helpers.h"
#include "tests/dshow/tracer_hook.h"
#include "tests/support/dvd_fixture.h"
#include "tests/support/dvd_text_block.h"
#include "tests/support/media/raw_picture.h"
#include "tests/support/media_requests.h"
#include "tests/support/progress_bound.h"
#include "tests/support/sound/failing_output.h"
#include "tests/support/sound/sound_server.h"

using namespace ZarnTypes;
using namespace DShowMgr;
using namespace std::chrono_literals;

namespace {

// The longest a picture (or the sound) may take to come after what asks for
// it: the DVD element, its decoders and the overlay start slowly on a busy
// machine (about a tenth of this when idle).
constexpr std::chrono::milliseconds kPictureWait{10000};

// The colours of the fixture, told apart by their largest channel.
using namespace dvd_test;  // the discs' colours

const char* DvdColourName(TColour c) {
  const char* names[] = {"other", "red", "green", "blue", "yellow", "white", "grey"};
  return names[c];
}

// The owner of a streaming DVD session: keeps the newest picture it was
// handed (bottom-up DIB rows, as the engine gets them).
class CDvdOwner {
 public:
  static bool Callback(void* pContext, TMediaNotify eCode, const TMediaSender*,
                       ZarnTypes::TMediaNotice pData) {
    auto* self = static_cast<CDvdOwner*>(pContext);
    if (eCode == MEDIA_NOTIFY_VIDEO_WINDOW) {
      self->m_nWindowRequests.fetch_add(1);
      // The pane that shows the channel (any window of the owner's), unless
      // the owner has none for it.
      auto* request = pData.Get<TDvdRequest>();
      if (request && self->m_bPane.load()) {
        request->pWindow = ZarnTypes::WindowHandleOf(self);
        request->rect = TDvdRect{0, 0, 720, 576};
        request->bOk = true;
      }
      return false;
    }
    if (eCode != MEDIA_NOTIFY_FRAME || !pData) return false;
    const auto* notice = pData.Get<TMediaFrameNotice>();
    if (!notice->pHeader || !notice->pRgbData) return false;
    const auto begun = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(self->m_Lock);
      self->m_Header = *notice->pHeader;
      self->m_Bits.assign(notice->pRgbData, notice->pRgbData + notice->nRgbSize);
      ++self->m_nFrames;
      self->m_Arrivals.push_back({begun, self->ColourLocked(360, 200), self->ColourLocked(360, 500)});
      self->m_Changed.notify_all();
    }
    // An owner slower than the pictures come: they wait in the hand-off.
    if (const int delay = self->m_nDelayMs.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return true;
  }

  // The colours at the middle and at the bottom middle of the first
  // picture whose hand-over began after `since`; false when none came.
  bool FirstColoursSince(std::chrono::steady_clock::time_point since, std::chrono::milliseconds timeout,
                         TColour* pMiddle, TColour* pBottom) const {
    std::unique_lock lock(m_Lock);
    const auto first = [&] {
      return std::find_if(m_Arrivals.begin(), m_Arrivals.end(),
                          [since](const TArrival& a) { return a.begun > since; });
    };
    if (!m_Changed.wait_for(lock, timeout, [&] { return first() != m_Arrivals.end(); })) return false;
    *pMiddle = first()->middle;
    *pBottom = first()->bottom;
    return true;
  }

  // The colour at a point of the frame (x right, y down, in frame pixels).
  TColour ColourAt(int x, int y) const {
    std::lock_guard lock(m_Lock);
    return ColourLocked(x, y);
  }

  // Waits until the newest picture shows the colours at the points.
  bool WaitFor(const std::vector<std::tuple<int, int, TColour>>& points, std::chrono::milliseconds timeout,
               std::string* pSeen = nullptr) const {
    std::unique_lock lock(m_Lock);
    const bool bMet = m_Changed.wait_for(lock, timeout, [&] {
      for (const auto& [x, y, c] : points)
        if (ColourLocked(x, y) != c) return false;
      return true;
    });
    if (pSeen) {
      pSeen->clear();
      for (const auto& [x, y, c] : points) *pSeen += std::string(DvdColourName(ColourLocked(x, y))) + " ";
    }
    return bMet;
  }

  // Waits until the newest picture shows the colours at the points, for as
  // long as the process makes progress (see CProgressBound).
  bool WaitFor(const std::vector<std::tuple<int, int, TColour>>& points, test_support::CProgressBound& bound,
               std::string* pSeen = nullptr) const {
    std::unique_lock lock(m_Lock);
    const auto shows = [&] {
      for (const auto& [x, y, c] : points)
        if (ColourLocked(x, y) != c) return false;
      return true;
    };
    bool bMet = false;
    while (!(bMet = m_Changed.wait_for(lock, 50ms, shows)) && !bound.Expired()) {
    }
    if (pSeen) {
      pSeen->clear();
      for (const auto& [x, y, c] : points) *pSeen += std::string(DvdColourName(ColourLocked(x, y))) + " ";
    }
    return bMet;
  }

  std::uint64_t Frames() const {
    std::lock_guard lock(m_Lock);
    return m_nFrames;
  }
  bool Picture(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const {
    std::lock_guard lock(m_Lock);
    *pHeader = m_Header;
    *pBits = m_Bits;
    return !m_Bits.empty();
  }
  int WindowRequests() const { return m_nWindowRequests.load(); }
  // Whether a pane shows the channel (the owner answers the video window).
  std::atomic<bool> m_bPane{true};
  // How long the owner takes over each picture.
  std::atomic<int> m_nDelayMs{0};

 private:
  struct TArrival {
    std::chrono::steady_clock::time_point begun;
    TColour middle;
    TColour bottom;
  };
  TColour ColourLocked(int x, int y) const {
    if (m_Bits.empty() || m_Header.biWidth <= 0 || m_Header.biHeight <= 0) return COLOUR_OTHER;
    const int bytes = m_Header.biBitCount / 8;
    const int stride = (m_Header.biWidth * m_Header.biBitCount + 31) / 32 * 4;
    const std::size_t at =
        static_cast<std::size_t>(m_Header.biHeight - 1 - y) * stride + std::size_t(x) * bytes;
    if (at + 3 > m_Bits.size()) return COLOUR_OTHER;
    return ClassifyColour(m_Bits[at + 2], m_Bits[at + 1], m_Bits[at]);
  }

  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Changed;
  Dib::TBitmapInfoHeader m_Header{};
  std::vector<std::uint8_t> m_Bits;
  std::uint64_t m_nFrames = 0;
  std::vector<TArrival> m_Arrivals;
  std::atomic<int> m_nWindowRequests{0};
};

// A streaming session on its own thread, as a channel reader runs one.
class CDvdPlayer {
 public:
  explicit CDvdPlayer(const std::string& folder, bool bPane = true) : m_Folder(folder) {
    m_Owner.m_bPane = bPane;
    m_Params.nSenderId = 41;
    m_Params.eSenderKind = MEDIA_SENDER_DSHOW;
    m_Params.ePurpose = SRC_STREAM;
    m_Params.pContext = &m_Owner;
    m_Params.pStopFlag = &m_bStop;
    m_Params.pEndFlag = &m_bEnd;
    m_Params.pSoundFlag = &m_bSound;
    m_Params.pVolumeLevel = &m_nLevel;
    m_Params.pVolumeMaximum = &m_nMaximum;
    m_Params.pCallback = &CDvdOwner::Callback;
    m_Request = test_requests::ReadRequest(m_Params, m_Folder, SRC_STREAM, PF_RGB24);
    m_Request.eSourceFormat = FF_SYSTEM_DEVICE;
    m_Request.eStreamType = ST_SYSTEM_DEVICE;
    m_Request.nDeviceCategory = 6;
    m_Request.nDeviceKind = 6;
    m_Thread = std::thread([this] {
      m_bResult = m_Mgr.Run(&m_Request);
      std::lock_guard lock(m_EndLock);
      m_bEnded = true;
      m_Ended.notify_all();
    });
  }
  ~CDvdPlayer() {
    m_bStop = true;
    // A session that does not end on its stop would hold the test for
    // ever: end the test program instead.
    if (!WaitEnded(10s)) {
      std::fprintf(stderr, "the DVD session did not end within 10 s of its stop\n");
      std::abort();
    }
    m_Thread.join();
  }

  // Waits for the session's DVD graph. It comes after GStreamer's start in
  // the process (the first session's) and the volume's check: seconds of
  // wall time on a loaded machine for a fraction of a second of processor
  // time, so the wait lasts as long as the process makes progress.
  std::shared_ptr<CDvdGraph> Graph() {
    test_support::CProgressBound bound(20s, 60s, 120s);
    return Graph(bound);
  }
  // Waits for the session's DVD graph for as long as the process makes
  // progress.
  std::shared_ptr<CDvdGraph> Graph(test_support::CProgressBound& bound) {
    for (;;) {
      for (int i = 0; i < 10; ++i) {
        if (auto graph = m_Mgr.DvdGraph()) return graph;
        if (Ended()) return nullptr;
        std::this_thread::sleep_for(5ms);
      }
      if (bound.Expired()) return nullptr;
    }
  }
  bool Command(std::int32_t nCommand, ZarnTypes::TDvdParameters pParameters = nullptr) {
    TDvdRequest request;
    request.nCommand = nCommand;
    request.pParameters = pParameters;
    m_Mgr.DvdRequest(request);
    return request.bOk;
  }
  bool PlayTitle(std::int32_t nTitle, std::int32_t nChapter = 1) {
    TDvdPlayRequest choice{DVD_PLAY_CHAPTER, nTitle, nChapter};
    ZarnTypes::TDvdVolumeInfo record;
    record.play = &choice;
    return Command(DVD_CMD_NAVIGATE, &record);
  }
  bool WaitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_EndLock);
    return m_Ended.wait_for(lock, timeout, [this] { return m_bEnded; });
  }
  bool Ended() {
    std::lock_guard lock(m_EndLock);
    return m_bEnded;
  }
  // The menu as it opens: both buttons, the first highlighted.
  bool WaitMenu(std::string* pSeen = nullptr) {
    return m_Owner.WaitFor({{200, 140, COLOUR_YELLOW}, {200, 340, COLOUR_WHITE}}, kPictureWait, pSeen);
  }
  bool WaitMenu(test_support::CProgressBound& bound, std::string* pSeen = nullptr) {
    return m_Owner.WaitFor({{200, 140, COLOUR_YELLOW}, {200, 340, COLOUR_WHITE}}, bound, pSeen);
  }
  // The same wait; a failure tells what the owner saw and where the graph
  // stood (the subpictures' events among it).
  ::testing::AssertionResult MenuShown() {
    std::string seen;
    if (WaitMenu(&seen)) return ::testing::AssertionSuccess();
    const auto graph = Graph();
    return ::testing::AssertionFailure()
           << "the menu's button points show " << seen << "after " << m_Owner.Frames() << " pictures; "
           << (graph ? graph->Describe() : std::string("no graph"));
  }

  CDvdOwner m_Owner;
  CDShowMgr m_Mgr;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnd{false};
  std::atomic<bool> m_bSound{true};
  std::atomic<std::int32_t> m_nLevel{100};
  std::atomic<std::int32_t> m_nMaximum{100};
  std::atomic<bool> m_bResult{false};

 private:
  std::string m_Folder;
  TSourceParams m_Params;
  TMediaRequest m_Request;
  std::mutex m_EndLock;
  std::condition_variable m_Ended;
  bool m_bEnded = false;
  std::thread m_Thread;
};

// The frequency of the newest sound of the audio branch, from its zero
// crossings.
double MeasuredFrequency(const CDvdGraph& graph) {
  std::vector<std::int16_t> samples;
  std::int32_t rate = 0;
  if (!graph.RecentSound(&samples, &rate) || rate <= 0 || samples.size() < 2000) return 0.0;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(samples.size()) / rate);
}

// Waits until the sound's frequency is near the one wanted.
bool WaitFrequency(const CDvdGraph& graph, double wanted, std::chrono::milliseconds timeout, double* pSeen) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    *pSeen = MeasuredFrequency(graph);
    if (std::abs(*pSeen - wanted) < wanted * 0.06) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The largest magnitude of the newest sound of the audio branch; -1 before
// any.
int RecentPeak(const CDvdGraph& graph) {
  std::vector<std::int16_t> samples;
  if (!graph.RecentSound(&samples, nullptr)) return -1;
  int peak = 0;
  for (const std::int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

// Forces the order of a flush and the graph's return to PLAYING after the
// flush before that leaves the sinks behind: the pipeline is held between
// its children's change to PLAYING and its own, so a flush then is not
// taken for a lost state, and the sinks' report of their new first buffers
// (which takes decoding) comes once the pipeline is PLAYING. Watches every
// element of the process through tracer hooks.
class CLostFlushHold {
 public:
  // GStreamer must be set up (a graph made) before the first call.
  static CLostFlushHold& Instance() {
    static CLostFlushHold* pHold = new CLostFlushHold;
    return *pHold;
  }
  void Arm() {
    std::lock_guard lock(m_Lock);
    m_eStage = STAGE_ARMED;
  }
  // Waits until a DVD graph's pipeline is on its way to PLAYING: true when
  // it is held there, false when it went on (a sink the pipeline waits for
  // again: nothing to force this time; or the session restarting its sinks)
  // or did not come.
  bool WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Lock);
    const std::uint32_t nPassed = m_nPassed;
    m_Changed.wait_for(lock, timeout,
                       [&] { return m_eStage == STAGE_PIPELINE_HELD || m_nPassed != nPassed; });
    return m_eStage == STAGE_PIPELINE_HELD;
  }
  // Lets the pipeline become PLAYING and ends the forcing (also at the
  // test's end, after a failure).
  void Release() {
    std::lock_guard lock(m_Lock);
    m_eStage = STAGE_IDLE;
    m_Changed.notify_all();
  }

 private:
  enum TStage { STAGE_IDLE, STAGE_ARMED, STAGE_PIPELINE_HELD };

  CLostFlushHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestLostFlushHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  static bool IsDvdPipeline(GstElement* element) {
    if (!GST_IS_PIPELINE(element)) return false;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(element), "NullRenderer");
    if (sink) gst_object_unref(sink);
    return sink != nullptr;
  }

  // Whether the pipeline's change to PLAYING reached all its sinks.
  static bool AllSinksPlaying(GstElement* pipeline) {
    bool bAll = true;
    DShowMgr::WalkGstIterator(gst_bin_iterate_sinks(GST_BIN(pipeline)), [&](gpointer object) {
      GstElement* sink = GST_ELEMENT(object);
      GST_OBJECT_LOCK(sink);
      if (GST_STATE(sink) != GST_STATE_PLAYING) bAll = false;
      GST_OBJECT_UNLOCK(sink);
      return bAll;
    });
    return bAll;
  }

  static bool OnNavigatorThread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, DShowMgr::kDvdNavigatorThreadName) == 0;
  }

  // The pipeline's children are PLAYING, the pipeline not yet. Only the
  // pipeline's own return to PLAYING after a flush is held: the session's
  // navigator thread, which restarts sinks left behind, also carries the
  // commands, and holding it would hold the seek this hold waits for.
  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn result) {
    if (transition != GST_STATE_CHANGE_PAUSED_TO_PLAYING || result != GST_STATE_CHANGE_SUCCESS ||
        !IsDvdPipeline(element))
      return;
    const bool bAllPlaying = AllSinksPlaying(element);
    const bool bNavigator = OnNavigatorThread();
    CLostFlushHold& self = Instance();
    std::unique_lock lock(self.m_Lock);
    if (self.m_eStage != STAGE_ARMED) return;
    if (!bAllPlaying || bNavigator) {
      ++self.m_nPassed;
      self.m_Changed.notify_all();
      return;
    }
    self.m_eStage = STAGE_PIPELINE_HELD;
    self.m_Changed.notify_all();
    // Bounded: a test that fails before its release lets the graph go on.
    self.m_Changed.wait_for(lock, kPictureWait, [&self] { return self.m_eStage != STAGE_PIPELINE_HELD; });
  }

  GstTracer* m_pTracer = nullptr;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  TStage m_eStage = STAGE_IDLE;
  std::uint32_t m_nPassed = 0;  // returns to PLAYING passed over while armed
};

// Holds the start of a DVD graph (the thread that sets the pipeline going,
// once its change from READY to PAUSED is made) until the first picture
// has passed the grabber: the order a busy machine can give the start and
// the streaming threads. Watches every element of the process through
// tracer hooks; Held() counts the starts held until a picture had passed.
class CFirstPictureHold : public dshow_test::TArmedHold<CFirstPictureHold> {
 private:
  friend class dshow_test::TArmedHold<CFirstPictureHold>;
  CFirstPictureHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestFirstPictureHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  struct TPassed {
    std::mutex lock;
    std::condition_variable changed;
    bool bPassed = false;
  };

  static GstPadProbeReturn Passed(GstPad*, GstPadProbeInfo*, gpointer data) {
    TPassed* passed = static_cast<std::shared_ptr<TPassed>*>(data)->get();
    std::lock_guard lock(passed->lock);
    passed->bPassed = true;
    passed->changed.notify_all();
    return GST_PAD_PROBE_REMOVE;
  }

  // The grabber's way out is watched from before the streaming starts
  // (READY); the start is held once the pipeline is on its way to PAUSED.
  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    CFirstPictureHold& self = Instance();
    if (!self.m_bArmed || !GST_IS_PIPELINE(element)) return;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
      GstElement* grabber = gst_bin_get_by_name(GST_BIN(element), "SGvid");
      if (!grabber) return;
      GstPad* out = gst_element_get_static_pad(grabber, "src");
      gst_object_unref(grabber);
      if (!out) return;
      auto passed = std::make_shared<TPassed>();
      {
        std::lock_guard lock(self.m_Lock);
        self.m_pPassed = passed;
      }
      gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Passed, new std::shared_ptr<TPassed>(passed),
                        [](gpointer data) { delete static_cast<std::shared_ptr<TPassed>*>(data); });
      gst_object_unref(out);
      return;
    }
    if (transition != GST_STATE_CHANGE_READY_TO_PAUSED) return;
    std::shared_ptr<TPassed> passed;
    {
      std::lock_guard lock(self.m_Lock);
      passed = std::move(self.m_pPassed);
    }
    if (!passed) return;
    std::unique_lock lock(passed->lock);
    // Bounded: a graph that never shows a picture goes on.
    if (passed->changed.wait_for(lock, kPictureWait, [&] { return passed->bPassed; })) ++self.m_nHeld;
  }

  std::mutex m_Lock;
  std::shared_ptr<TPassed> m_pPassed;
  GstTracer* m_pTracer = nullptr;
};

// Keeps a copy of the newest picture that leaves the DVD overlay (the
// decoder's bytes with the subpictures drawn in) of each graph built while
// armed, with the type it had there. Watches every element of the process
// through a tracer hook.
class COverlayPictureKeeper : public dshow_test::TArmedHold<COverlayPictureKeeper> {
 public:
  struct TPicture {
    std::string type;  // the caps, as text
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    // The Y, Cb and Cr samples one plane after the other, rows without
    // padding, as a raw 4:2:0 file holds them; empty for a type not I420.
    std::vector<std::uint8_t> planes;
    std::uint64_t nSerial = 0;
  };
  TPicture Newest() const {
    std::lock_guard lock(m_Lock);
    return m_Newest;
  }

 private:
  friend class dshow_test::TArmedHold<COverlayPictureKeeper>;
  COverlayPictureKeeper()
      : m_pTracer(dshow_test::TracerHook("TovrinTestOverlayPictureKeeper", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  static GstPadProbeReturn Keep(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    COverlayPictureKeeper& self = Instance();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!buffer || !caps) {
      if (caps) gst_caps_unref(caps);
      return GST_PAD_PROBE_OK;
    }
    TPicture picture;
    gchar* text = gst_caps_to_string(caps);
    picture.type = text;
    g_free(text);
    GstVideoInfo videoInfo;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&videoInfo, caps) &&
        GST_VIDEO_INFO_FORMAT(&videoInfo) == GST_VIDEO_FORMAT_I420 &&
        gst_video_frame_map(&frame, &videoInfo, buffer, GST_MAP_READ)) {
      picture.nWidth = GST_VIDEO_INFO_WIDTH(&videoInfo);
      picture.nHeight = GST_VIDEO_INFO_HEIGHT(&videoInfo);
      for (int plane = 0; plane < 3; ++plane) {
        const int columns = plane == 0 ? picture.nWidth : (picture.nWidth + 1) / 2;
        const int rows = plane == 0 ? picture.nHeight : (picture.nHeight + 1) / 2;
        const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int y = 0; y < rows; ++y)
          picture.planes.insert(picture.planes.end(), data + y * stride, data + y * stride + columns);
      }
      gst_video_frame_unmap(&frame);
    }
    gst_caps_unref(caps);
    std::lock_guard lock(self.m_Lock);
    picture.nSerial = self.m_Newest.nSerial + 1;
    self.m_Newest = std::move(picture);
    return GST_PAD_PROBE_OK;
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    if (!Instance().m_bArmed) return;
    if (GstPad* out = dshow_test::PadOfANewGraph(element, transition, "SubpictureOverlay", "src")) {
      gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Keep, nullptr, nullptr);
      gst_object_unref(out);
    }
  }

  mutable std::mutex m_Lock;
  TPicture m_Newest;
  GstTracer* m_pTracer = nullptr;
};

// Holds the subpicture data of a DVD graph at the overlay until the
// menu's still began there and its picture was drawn: the order a busy
// machine can give the subpicture's and the pictures' threads. Watches
// every element of the process through tracer hooks; Held() counts the
// subpicture buffers held until a still began.
class CSubpictureHold : public dshow_test::TArmedHold<CSubpictureHold> {
 private:
  friend class dshow_test::TArmedHold<CSubpictureHold>;
  CSubpictureHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestSubpictureHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  struct TStill {
    std::mutex lock;
    std::condition_variable changed;
    bool bStill = false;  // the still's word reached the overlay
    bool bDrawn = false;  // and the still's picture left it
  };
  using TShare = dshow_test::TProbeShare<TStill>;

  static GstPadProbeReturn StillSeen(GstPad*, GstPadProbeInfo* info, gpointer data) {
    gboolean bStill = FALSE;
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_parse_still_frame(event, &bStill) && bStill) {
      TStill* still = TShare::Of(data);
      std::lock_guard lock(still->lock);
      still->bStill = true;
      still->changed.notify_all();
    }
    return GST_PAD_PROBE_OK;
  }

  static GstPadProbeReturn StillDrawn(GstPad*, GstPadProbeInfo*, gpointer data) {
    TStill* still = TShare::Of(data);
    std::lock_guard lock(still->lock);
    if (!still->bStill) return GST_PAD_PROBE_OK;
    still->bDrawn = true;
    still->changed.notify_all();
    return GST_PAD_PROBE_REMOVE;
  }

  static GstPadProbeReturn HoldData(GstPad*, GstPadProbeInfo*, gpointer data) {
    TStill* still = TShare::Of(data);
    std::unique_lock lock(still->lock);
    // Bounded: a graph without a still goes on.
    if (still->changed.wait_for(lock, kPictureWait, [still] { return still->bDrawn; })) ++Instance().m_nHeld;
    return GST_PAD_PROBE_REMOVE;
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    if (!Instance().m_bArmed) return;
    GstElement* overlay = dshow_test::ElementOfANewGraph(element, transition, "SubpictureOverlay");
    if (!overlay) return;
    GstPad* video = gst_element_get_static_pad(overlay, "video");
    GstPad* subpicture = gst_element_get_static_pad(overlay, "subpicture");
    GstPad* out = gst_element_get_static_pad(overlay, "src");
    gst_object_unref(overlay);
    const auto still = std::make_shared<TStill>();
    if (video && subpicture && out) {
      gst_pad_add_probe(video, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &StillSeen, TShare::New(still),
                        &TShare::Free);
      gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &StillDrawn, TShare::New(still), &TShare::Free);
      gst_pad_add_probe(subpicture, GST_PAD_PROBE_TYPE_BUFFER, &HoldData, TShare::New(still), &TShare::Free);
    }
    for (GstPad* pad : {video, subpicture, out})
      if (pad) gst_object_unref(pad);
  }

  GstTracer* m_pTracer = nullptr;
};

// Keeps the DVD element's source from playing until it has begun its
// menu's still, and holds the still's word at the source's way out until
// the source has made the menu's highlight (it offers to activate a
// button): the source makes the highlight while its still starts and keeps
// it back while it waits in the still (the order a busy machine can give
// the source's streaming thread, the start and the clock's thread that
// makes the highlight). Watches every element of the process through
// tracer hooks; Held() counts the stills held until the highlight was made.
class CHighlightKeeper : public dshow_test::TArmedHold<CHighlightKeeper> {
 private:
  friend class dshow_test::TArmedHold<CHighlightKeeper>;
  CHighlightKeeper()
      : m_pReady(dshow_test::TracerHook("TovrinTestHighlightKeeperReady", "element-change-state-post",
                                        G_CALLBACK(&ChangeStatePost))),
        m_pPlay(dshow_test::TracerHook("TovrinTestHighlightKeeperPlay", "element-change-state-pre",
                                       G_CALLBACK(&ChangeStatePre))) {}

  static bool IsSource(GstElement* element) {
    gchar* name = gst_element_get_name(element);
    const bool bSource = name && std::strcmp(name, "dvdsrc") == 0;
    g_free(name);
    return bSource;
  }

  static bool ActivationOffered(GstElement* source) {
    GstQuery* query = gst_navigation_query_new_commands();
    bool bOffered = false;
    guint nCount = 0;
    if (gst_element_query(source, query) && gst_navigation_query_parse_commands_length(query, &nCount))
      for (guint i = 0; i < nCount; ++i) {
        GstNavigationCommand command = GST_NAVIGATION_COMMAND_INVALID;
        bOffered |= gst_navigation_query_parse_commands_nth(query, i, &command) &&
                    command == GST_NAVIGATION_COMMAND_ACTIVATE;
      }
    gst_query_unref(query);
    return bOffered;
  }

  static GstPadProbeReturn HoldStill(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    gboolean bStill = FALSE;
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !gst_video_event_parse_still_frame(event, &bStill) || !bStill) return GST_PAD_PROBE_OK;
    CHighlightKeeper& self = Instance();
    {
      std::lock_guard lock(self.m_Lock);
      self.m_bStillBegun = true;
    }
    self.m_Changed.notify_all();
    GstElement* source = gst_pad_get_parent_element(pad);
    // Bounded: a menu without buttons goes on.
    const auto end = std::chrono::steady_clock::now() + kPictureWait;
    bool bMade = false;
    while (source && !(bMade = ActivationOffered(source)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    if (source) gst_object_unref(source);
    if (bMade) ++self.m_nHeld;
    return GST_PAD_PROBE_REMOVE;
  }

  static void ChangeStatePre(GObject*, GstClockTime, GstElement* element, GstStateChange transition) {
    CHighlightKeeper& self = Instance();
    if (!self.m_bArmed || transition != GST_STATE_CHANGE_PAUSED_TO_PLAYING || !IsSource(element)) return;
    std::unique_lock lock(self.m_Lock);
    self.m_Changed.wait_for(lock, kPictureWait, [&self] { return self.m_bStillBegun; });
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    CHighlightKeeper& self = Instance();
    if (!self.m_bArmed) return;
    GstPad* out = dshow_test::PadOfANewGraph(element, transition, "dvdsrc", "src");
    if (!out) return;
    {
      std::lock_guard lock(self.m_Lock);
      self.m_bStillBegun = false;
    }
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &HoldStill, nullptr, nullptr);
    gst_object_unref(out);
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_bStillBegun = false;
  GstTracer* m_pReady = nullptr;
  GstTracer* m_pPlay = nullptr;
};

// Holds the subpicture stream's format at the overlay (the first thing of
// that stream, which the streaming thread brings with its first data) until
// the menu's highlight, sent out of band, has reached the overlay: the order
// a busy machine can give the DVD element's threads at a graph's first
// menu. Watches every element of the process through tracer hooks; Held()
// counts the formats held until a highlight had passed.
class CSubpictureFormatHold : public dshow_test::TArmedHold<CSubpictureFormatHold> {
 private:
  friend class dshow_test::TArmedHold<CSubpictureFormatHold>;
  CSubpictureFormatHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestSubpictureFormatHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  struct TSeen {
    std::mutex lock;
    std::condition_variable changed;
    bool bHighlight = false;
  };
  using TShare = dshow_test::TProbeShare<TSeen>;

  static GstPadProbeReturn Watch(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event) return GST_PAD_PROBE_OK;
    TSeen* seen = TShare::Of(data);
    const GstStructure* s = gst_event_get_structure(event);
    const char* what = s && gst_structure_has_name(s, "application/x-gst-dvd")
                           ? gst_structure_get_string(s, "event")
                           : nullptr;
    if (what && std::strcmp(what, "dvd-spu-highlight") == 0) {
      std::lock_guard lock(seen->lock);
      seen->bHighlight = true;
      seen->changed.notify_all();
      return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    std::unique_lock lock(seen->lock);
    // Bounded: a menu without a highlight goes on.
    if (seen->changed.wait_for(lock, kPictureWait, [seen] { return seen->bHighlight; })) ++Instance().m_nHeld;
    return GST_PAD_PROBE_REMOVE;
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    if (!Instance().m_bArmed) return;
    if (GstPad* subpicture =
            dshow_test::PadOfANewGraph(element, transition, "SubpictureOverlay", "subpicture")) {
      gst_pad_add_probe(subpicture, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Watch,
                        TShare::New(std::make_shared<TSeen>()), &TShare::Free);
      gst_object_unref(subpicture);
    }
  }

  GstTracer* m_pTracer = nullptr;
};

// Takes the DVD element's own selection of the first subpicture stream out
// where it reaches the subpicture selector, once armed, and hands it to the
// selector again once the selector has switched to the second stream: the
// order a busy machine can give the two streams' queues when a stream is
// chosen just as the DVD element chose its own. Watches every element of
// the process through tracer hooks; Held() counts the selections handed
// over late.
class CStaleSelectionHold : public dshow_test::TArmedHold<CStaleSelectionHold> {
 public:
  // Hands the selection taken out to the selector once its active input is
  // the second stream's; false when none was taken or it did not switch.
  bool HandOverLate(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    GstPad* pad = nullptr;
    GstEvent* event = nullptr;
    for (;;) {
      {
        std::lock_guard lock(m_Lock);
        if (m_pStale && m_pSelector && ActiveSubstream(m_pSelector) == 1) {
          pad = m_pStalePad;
          event = m_pStale;
          m_pStalePad = nullptr;
          m_pStale = nullptr;
          break;
        }
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    gst_pad_send_event(pad, event);
    gst_object_unref(pad);
    ++m_nHeld;
    return true;
  }

 private:
  friend class dshow_test::TArmedHold<CStaleSelectionHold>;
  CStaleSelectionHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestStaleSelectionHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  static std::int32_t ActiveSubstream(GstElement* selector) {
    GstPad* active = nullptr;
    g_object_get(selector, "active-pad", &active, nullptr);
    const std::int32_t n = active ? CDvdSubpictureHold::SubstreamOfInput(active) : -1;
    if (active) gst_object_unref(active);
    return n;
  }

  static bool IsSelection(GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM) return false;
    const GstStructure* s = gst_event_get_structure(event);
    const char* what = s && gst_structure_has_name(s, "application/x-gst-dvd")
                           ? gst_structure_get_string(s, "event")
                           : nullptr;
    return what && std::strcmp(what, "select-pad") == 0;
  }

  static GstPadProbeReturn Selection(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !IsSelection(event)) return GST_PAD_PROBE_OK;
    CStaleSelectionHold& self = Instance();
    if (CDvdSubpictureHold::SubstreamOfInput(pad) != 0 || !self.m_bArmed.exchange(false))
      return GST_PAD_PROBE_OK;
    std::lock_guard lock(self.m_Lock);
    if (self.m_pStale) gst_event_unref(self.m_pStale);
    if (self.m_pStalePad) gst_object_unref(self.m_pStalePad);
    self.m_pStale = gst_event_copy(event);
    self.m_pStalePad = GST_PAD(gst_object_ref(pad));
    return GST_PAD_PROBE_DROP;
  }

  static void WatchInput(GstElement*, GstPad* pad, gpointer) {
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Selection, nullptr, nullptr);
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    GstElement* selector = dshow_test::ElementOfANewGraph(element, transition, "subpselect");
    if (!selector) return;
    g_signal_connect(selector, "pad-added", G_CALLBACK(&WatchInput), nullptr);
    DShowMgr::WalkGstIterator(gst_element_iterate_sink_pads(selector), [selector](gpointer pad) {
      WatchInput(selector, GST_PAD(pad), nullptr);
      return true;
    });
    CStaleSelectionHold& self = Instance();
    std::lock_guard lock(self.m_Lock);
    if (self.m_pSelector) gst_object_unref(self.m_pSelector);
    self.m_pSelector = selector;  // the newest graph's
  }

  std::mutex m_Lock;
  GstElement* m_pSelector = nullptr;
  GstEvent* m_pStale = nullptr;
  GstPad* m_pStalePad = nullptr;
  GstTracer* m_pTracer = nullptr;
};

// Holds the first flush that reaches the overlay's pictures once armed (a
// command of the navigator thread, such as a title chosen, waits in it)
// until the condition the test gives holds, and a little longer: the order
// a busy machine can give a command and the end of its session. Watches
// every element of the process through tracer hooks; Held() counts the
// flushes held.
class CFlushHold : public dshow_test::TArmedHold<CFlushHold> {
 public:
  // Arms the hold until `release` holds (at most kPictureWait).
  void HoldUntil(std::function<bool()> release) {
    std::lock_guard lock(m_Lock);
    m_Release = std::move(release);
    m_bHolding = false;
  }
  // Waits until a flush is being held.
  bool WaitHolding(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [this] { return m_bHolding; });
  }

 private:
  friend class dshow_test::TArmedHold<CFlushHold>;
  CFlushHold()
      : m_pTracer(dshow_test::TracerHook("TovrinTestFlushHold", "element-change-state-post",
                                         G_CALLBACK(&ChangeStatePost))) {}

  static GstPadProbeReturn HoldFlush(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    CFlushHold& self = Instance();
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_FLUSH_STOP || !self.m_bArmed.exchange(false))
      return GST_PAD_PROBE_OK;
    std::function<bool()> release;
    {
      std::lock_guard lock(self.m_Lock);
      self.m_bHolding = true;
      release = self.m_Release;
    }
    self.m_Changed.notify_all();
    const auto end = std::chrono::steady_clock::now() + kPictureWait;
    while (release && !release() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(200ms);
    ++self.m_nHeld;
    return GST_PAD_PROBE_OK;
  }

  static void ChangeStatePost(GObject*, GstClockTime, GstElement* element, GstStateChange transition,
                              GstStateChangeReturn) {
    if (GstPad* video = dshow_test::PadOfANewGraph(element, transition, "SubpictureOverlay", "video")) {
      gst_pad_add_probe(video, GST_PAD_PROBE_TYPE_EVENT_FLUSH, &HoldFlush, nullptr, nullptr);
      gst_object_unref(video);
    }
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_bHolding = false;
  std::function<bool()> m_Release;
  GstTracer* m_pTracer = nullptr;
};

// A fixture disc's menu, then the title on show: its picture's colour at
// the middle (red for title 1, blue for title 2).
// A failure tells where the graph stood.
void ShowTitle(CDvdPlayer& player, int title) {
  const auto graph = player.Graph();
  ASSERT_TRUE(graph);
  std::string seen;
  ASSERT_TRUE(player.WaitMenu(&seen)) << "the menu's button points show " << seen << "after "
                                      << player.m_Owner.Frames() << " pictures; " << graph->Describe();
  ASSERT_TRUE(player.PlayTitle(title));
  ASSERT_TRUE(
      player.m_Owner.WaitFor({{360, 200, title == 1 ? COLOUR_RED : COLOUR_BLUE}}, kPictureWait, &seen))
      << seen << graph->Describe();
}

class DvdSessionTest : public ::testing::Test {
 protected:
  // The tests' plain sound sink unless the run names one (the program's
  // own is "autoaudiosink").
  static void SetUpTestSuite() { setenv("TOVRIN_AUDIO_SINK", "fakesink", 0); }
  void SetUp() override {
    disc = dvd_test::Disc();
    ASSERT_FALSE(disc.empty()) << "the test disc could not be authored";
  }
  std::filesystem::path disc;
};

TEST_F(DvdSessionTest, MenuShowsHighlightThatFollowsTheArrowsAndEnterPlaysTheTitle) {
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  std::string seen;
  ASSERT_TRUE(player.WaitMenu(&seen)) << seen;
  EXPECT_EQ(player.m_Owner.ColourAt(360, 500), COLOUR_GREY);
  EXPECT_TRUE(player.Command(DVD_CMD_BUTTON_DOWN));
  EXPECT_TRUE(player.m_Owner.WaitFor({{200, 140, COLOUR_WHITE}, {200, 340, COLOUR_YELLOW}}, 3s, &seen))
      << seen;
  EXPECT_TRUE(player.Command(DVD_CMD_BUTTON_UP));
  EXPECT_TRUE(player.m_Owner.WaitFor({{200, 140, COLOUR_YELLOW}, {200, 340, COLOUR_WHITE}}, 3s, &seen))
      << seen;
  EXPECT_TRUE(player.Command(DVD_CMD_ACTIVATE));
  EXPECT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait, &seen)) << seen;
  EXPECT_GE(player.m_Owner.WindowRequests(), 1);
}

// Opens the disc with the hold armed: the menu shows, highlighted, and the
// hold held (exactly once when bOnce) while the graph opened.
template <class THold>
void ExpectTheMenuThroughTheHold(const std::filesystem::path& disc, bool bOnce) {
  gst_init(nullptr, nullptr);
  THold& hold = THold::Instance();
  const int nHeldBefore = hold.Held();
  {
    typename dshow_test::TArmedHold<THold>::TScope armed(hold);
    CDvdPlayer player(disc.string());
    const auto graph = player.Graph();
    ASSERT_TRUE(graph);
    std::string seen;
    EXPECT_TRUE(player.WaitMenu(&seen))
        << seen << "after " << player.m_Owner.Frames() << " pictures of " << graph->Snapshot().nFrames;
    std::this_thread::sleep_for(2s), std::fprintf(stderr, "DEBUG %s %s\n", seen.c_str(),
                                                  player.Graph()->Describe().substr(0, 3000).c_str());
  }
  if (bOnce)
    EXPECT_EQ(hold.Held(), nHeldBefore + 1);
  else
    EXPECT_GE(hold.Held(), nHeldBefore + 1);
}

// A graph whose first picture passes the grabber before its start has
// returned (a busy machine): the picture and the ones after it reach the
// owner.
TEST_F(DvdSessionTest, PicturesThatComeBeforeTheStartReturnsReachTheOwner) {
  ExpectTheMenuThroughTheHold<CFirstPictureHold>(disc, true);
}

// A menu whose buttons' subpicture reaches the overlay only after the
// menu's still began (and after its highlight): the still is drawn again
// with the buttons and the highlight.
TEST_F(DvdSessionTest, ButtonsThatComeAfterTheMenusStillBeganAreShown) {
  ExpectTheMenuThroughTheHold<CSubpictureHold>(disc, false);
}

// A menu whose highlight the DVD element made just as its still began, and
// then kept back while it waits in the still: the highlight is shown.
TEST_F(DvdSessionTest, AHighlightKeptBackInTheStillIsShown) {
  ExpectTheMenuThroughTheHold<CHighlightKeeper>(disc, true);
}

// A graph's first menu whose highlight reaches the overlay before the
// subpicture stream's format (the overlay does not keep a highlight before
// it knows the stream's format): the highlight is shown.
TEST_F(DvdSessionTest, AHighlightBeforeTheSubpicturesFormatIsShown) {
  ExpectTheMenuThroughTheHold<CSubpictureFormatHold>(disc, true);
}

// Enter with no button to press (a title plays) is not carried out: the
// DVD element takes the key as handled and does nothing with it.
TEST_F(DvdSessionTest, EnterWithNoButtonIsNotCarriedOut) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  EXPECT_FALSE(player.Command(DVD_CMD_ACTIVATE));
  // The title plays on.
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 1 && s.nTime >= 10000000; },
                                  kPictureWait))
      << graph->Snapshot().nTitle << " " << graph->Snapshot().nTime;
  EXPECT_FALSE(graph->Failed());
}

TEST_F(DvdSessionTest, ChapterTitleAndTimeCommandsShowTheirTargets) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  struct TStep {
    const char* what;
    std::function<bool()> act;
    TColour colour;
    std::int32_t title;
    std::int32_t chapter;
  };
  const TStep steps[] = {
      {"title 1", [&] { return player.PlayTitle(1); }, COLOUR_RED, 1, 1},
      {"next chapter", [&] { return player.Command(DVD_CMD_NEXT_CHAPTER); }, COLOUR_GREEN, 1, 2},
      {"previous chapter", [&] { return player.Command(DVD_CMD_PREV_CHAPTER); }, COLOUR_RED, 1, 1},
      {"half of title 1", [&] { return player.m_Mgr.SeekToFraction(1, 2); }, COLOUR_GREEN, 1, 2},
      {"title 1, chapter 3", [&] { return player.PlayTitle(1, 3); }, COLOUR_YELLOW, 1, 3},
      {"title 2", [&] { return player.PlayTitle(2); }, COLOUR_BLUE, 2, 1},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    // The title length must be known before a fraction can be sought.
    ASSERT_TRUE(graph->Snapshot().nTitle == 0 || graph->Snapshot().nTitleLength > 0);
    EXPECT_TRUE(step.act());
    std::string seen;
    EXPECT_TRUE(player.m_Owner.WaitFor({{360, 200, step.colour}}, kPictureWait, &seen)) << seen;
    const std::int32_t title = step.title;
    EXPECT_TRUE(graph->WaitForState([title](const TDvdSnapshot& s) { return s.nTitle == title; }, 2s));
    TMediaPosition position;
    // The chapter follows the time of the picture shown.
    const bool bChapter = [&] {
      for (int i = 0; i < 100; ++i) {
        if (player.m_Mgr.GetPosition(&position) && position.nChapter == step.chapter) return true;
        std::this_thread::sleep_for(10ms);
      }
      return false;
    }();
    EXPECT_TRUE(bChapter) << "chapter " << position.nChapter;
    EXPECT_EQ(position.eKind, MEDIA_POS_DVD_LOCATION);
    EXPECT_EQ(position.nTitle, step.title);
  }
  // Half of title 1 is near 6 s.
  ASSERT_TRUE(player.PlayTitle(1));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait));
  ASSERT_TRUE(player.m_Mgr.SeekToFraction(1, 2));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_GREEN}}, kPictureWait));
  // The time of the picture shown follows it: between 5 and 7 s.
  EXPECT_TRUE(graph->WaitForState(
      [](const TDvdSnapshot& s) { return s.nTitle == 1 && s.nTime >= 50000000 && s.nTime < 70000000; }, 2s))
      << graph->Snapshot().nTime;
  TMediaProgress progress;
  ASSERT_TRUE(player.m_Mgr.GetPositionAndDuration(&progress));
  EXPECT_EQ(progress.nDuration, 120000000);
  EXPECT_GE(progress.nPosition, 50000000);
  EXPECT_LT(progress.nPosition, 80000000);
}

TEST_F(DvdSessionTest, ChapterCommandsGivenAsSoonAsThePictureChangedMoveFromThatPicture) {
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  ASSERT_TRUE(player.Command(DVD_CMD_ACTIVATE));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait));
  // Each command comes the moment the picture of the one before is there,
  // while the pipeline may still be on its way back from the last branch,
  // and the first picture of a chapter may be timed just before its start.
  const struct {
    const char* what;
    std::int32_t nCommand;
    TColour colour;
  } steps[] = {
      {"next chapter", DVD_CMD_NEXT_CHAPTER, COLOUR_GREEN},
      {"previous chapter", DVD_CMD_PREV_CHAPTER, COLOUR_RED},
      {"next chapter again", DVD_CMD_NEXT_CHAPTER, COLOUR_GREEN},
      {"next chapter from chapter 2", DVD_CMD_NEXT_CHAPTER, COLOUR_YELLOW},
      {"previous chapter from chapter 3", DVD_CMD_PREV_CHAPTER, COLOUR_GREEN},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_TRUE(player.Command(step.nCommand));
    std::string seen;
    ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, step.colour}}, kPictureWait, &seen)) << seen;
  }
}

TEST_F(DvdSessionTest, RootMenuThenResumeReturnsToTheTitle) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  // Resume has nowhere to go from a title.
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 2));
  ASSERT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 2; }, 2s));
  EXPECT_FALSE(player.Command(DVD_CMD_RESUME));
  EXPECT_TRUE(player.Command(DVD_CMD_ROOT_MENU));
  std::string seen;
  ASSERT_TRUE(
      player.m_Owner.WaitFor({{200, 140, COLOUR_YELLOW}, {200, 340, COLOUR_WHITE}}, kPictureWait, &seen))
      << seen;
  ASSERT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.bInMenu; }, 2s));
  EXPECT_TRUE(player.Command(DVD_CMD_RESUME));
  EXPECT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_BLUE}}, kPictureWait, &seen)) << seen;
}

// The sound output fails while a title plays (as a sound server's output
// does when the server drops its stream): the title plays on, with sound.
TEST_F(DvdSessionTest, AFailedSoundOutputIsTakenUpAgainAndTheTitlePlaysOn) {
  TestSound::CFailingOutput output;
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  ASSERT_TRUE(output.FailNext());
  for (int i = 0; i < 500 && !output.Failed(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(output.Failed()) << "the output was not given sound; " << graph->Describe();
  const std::uint64_t nSound = graph->SoundSamplesCarried();
  // The title's time passes 3 s (the output failed before 1 s), with sound.
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 1 && s.nTime >= 30000000; },
                                  kPictureWait))
      << graph->Describe();
  EXPECT_GT(graph->SoundSamplesCarried(), nSound);
  EXPECT_FALSE(graph->Failed());
}

// The sound output the sessions of a test use (""; the program's own
// choice), and the one of the tests around it again afterwards.
class TScopedSoundSink {
 public:
  explicit TScopedSoundSink(const std::string& sink) {
    if (const char* before = std::getenv(kAudioSinkVariable)) m_Before = before;
    if (sink.empty())
      unsetenv(kAudioSinkVariable);
    else
      setenv(kAudioSinkVariable, sink.c_str(), 1);
  }
  ~TScopedSoundSink() {
    if (m_Before)
      setenv(kAudioSinkVariable, m_Before->c_str(), 1);
    else
      unsetenv(kAudioSinkVariable);
  }
  TScopedSoundSink(const TScopedSoundSink&) = delete;
  TScopedSoundSink& operator=(const TScopedSoundSink&) = delete;

 private:
  std::optional<std::string> m_Before;
};

// A title played through a real sound server's output, as the program
// chooses it (a private PipeWire with a null output, its monitor
// recorded), in the disc's first and in its second sound stream.
class DvdSoundServerTest : public DvdSessionTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DvdSessionTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string error = TestSound::StartServer();
    if (!error.empty()) GTEST_SKIP() << "no sound server: " << error;
    m_Sink.emplace("");  // the program's own choice
    std::string why;
    ASSERT_TRUE(m_Recorder.Start(&why)) << why;
  }
  std::optional<TScopedSoundSink> m_Sink;
  TestSound::CMonitorRecorder m_Recorder;
};

INSTANTIATE_TEST_SUITE_P(Streams, DvdSoundServerTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? "English440Hz" : "French880Hz";
                         });

// Twelve chapter commands, back and forth: after each the sound of the
// chosen stream is heard within 1 s, and the chapter's picture shows and
// the title's time moves on; then, with no command, the title plays on
// into its next chapter with sound. Its checks are timed against the
// sound server's real output, which the sanitizers' builds, whose picture
// branch runs several times slower, cannot keep up with (the title's time
// fell behind the clock there): those builds run the title's sound and
// commands in the tests above.
TEST_P(DvdSoundServerTest, EveryChapterCommandHasSoundAndTheTitlePlaysOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "timed against a real sound output, which a sanitizer's build is too slow to keep up with";
#endif
  using TTime = std::chrono::steady_clock;
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  const double dTone = GetParam() == 0 ? 440.0 : 880.0;
  double seen = 0.0;
  if (GetParam() == 1) {
    TDvdStreamList record;
    record.current = 1;
    ASSERT_TRUE(player.Command(DVD_CMD_SELECT_AUDIO, &record));
  }
  ASSERT_TRUE(WaitFrequency(*graph, dTone, kPictureWait, &seen)) << seen;
  ASSERT_TRUE(m_Recorder.WaitSound(TTime::now(), TTime::now() + 2s)) << "no sound from the title";
  for (int i = 0; i < 12; ++i) {
    const bool bNext = i % 2 == 0;
    SCOPED_TRACE(std::string(bNext ? "next" : "previous") + " chapter, command " + std::to_string(i + 1));
    const auto asked = TTime::now();
    ASSERT_TRUE(player.Command(bNext ? DVD_CMD_NEXT_CHAPTER : DVD_CMD_PREV_CHAPTER));
    // Sound from before the command has left the output by then.
    EXPECT_TRUE(m_Recorder.WaitSound(asked + 300ms, asked + 1s)) << "no sound within 1 s";
    std::string shown;
    ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, bNext ? COLOUR_GREEN : COLOUR_RED}}, kPictureWait, &shown))
        << shown << graph->Describe();
    const std::int64_t nAt = graph->Snapshot().nTime;
    EXPECT_TRUE(graph->WaitForState([nAt](const TDvdSnapshot& s) { return s.nTime >= nAt + 5000000; }, 2s))
        << "the title's time stands at " << nAt << "; " << graph->Describe();
    EXPECT_TRUE(WaitFrequency(*graph, dTone, 1s, &seen)) << seen;
  }
  // In chapter 1 (red, 0-4 s): on into chapter 2, with sound.
  std::string shown;
  EXPECT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_GREEN}}, kPictureWait, &shown)) << shown;
  const auto now = TTime::now();
  EXPECT_TRUE(m_Recorder.WaitSound(now, now + 1s)) << "no sound in the next chapter";
  EXPECT_FALSE(graph->SoundStalled());
  EXPECT_FALSE(graph->Failed());
}

// A seek that comes while the graph is on its way back to PLAYING after
// the seek before (a command given the moment a picture is there) and is
// lost on the pipeline: the sinks are started again and the title plays on.
class DvdLostFlushTest : public DvdSessionTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DvdSessionTest::SetUp();
    m_Sink.emplace(GetParam());
  }
  std::optional<TScopedSoundSink> m_Sink;
};

// With the tests' plain sound sink and with the output the program chooses
// itself: PipeWire's where a sound server of this test program runs (the
// sound server tests start one), else a bin that picks the platform's
// output (with no sound server it holds a fakesink).
INSTANTIATE_TEST_SUITE_P(AudioSinks, DvdLostFlushTest, ::testing::Values("fakesink", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param ? std::string(info.param) : std::string("ProgramsChoice");
                         });

TEST_P(DvdLostFlushTest, SeekLostOnTheGraphsReturnToPlayingIsFollowed) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 2));
  CLostFlushHold& hold = CLostFlushHold::Instance();
  struct TRelease {
    CLostFlushHold& hold;
    ~TRelease() { hold.Release(); }
  } release{hold};
  hold.Arm();
  // The first seek's return to PLAYING is held (another seek when the
  // pipeline waited for a sink again).
  bool bHeld = false;
  for (int i = 0; i < 5 && !bHeld; ++i) {
    ASSERT_TRUE(player.PlayTitle(i % 2 == 0 ? 1 : 2));
    bHeld = hold.WaitHeld(kPictureWait);
  }
  ASSERT_TRUE(bHeld) << "the graph did not return to PLAYING after a seek; " << graph->Describe();
  EXPECT_TRUE(player.PlayTitle(2));
  hold.Release();
  // Title 2 plays on: its time passes a second.
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 2 && s.nTime >= 10000000; },
                                  kPictureWait))
      << graph->Describe();
}

namespace {

// A pipeline that loses one word of a sink that it has prerolled (the
// g_nWordToLose-th, counting from 1), as the DVD graph's pipeline can when
// a flush crosses its way to PLAYING.
struct TWordLosingPipeline {
  GstPipeline parent;
};
struct TWordLosingPipelineClass {
  GstPipelineClass parent;
};
std::atomic<int> g_nWordsHeard{0};
std::atomic<int> g_nWordToLose{1};

void LoseAWord(GstBin* bin, GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && ++g_nWordsHeard == g_nWordToLose.load()) {
    gst_message_unref(message);
    return;
  }
  GST_BIN_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(bin)))->handle_message(bin, message);
}

// Waits until the word to lose is lost, then until the pipeline is found
// left behind; its sinks left to pLeft. (Before the word reaches the
// pipeline, a sink that has just prerolled looks the same for a moment.)
TDvdSinksLeft WaitSinksLeft(GstElement* pipeline, std::vector<GstElement*>* pLeft) {
  TDvdSinksLeft eLeft = DVD_SINKS_NONE_LEFT;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (g_nWordsHeard.load() < g_nWordToLose.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  while (eLeft == DVD_SINKS_NONE_LEFT && std::chrono::steady_clock::now() < deadline) {
    eLeft = DvdSinksLeftBehind(pipeline, pLeft);
    if (eLeft == DVD_SINKS_NONE_LEFT) std::this_thread::sleep_for(10ms);
  }
  return eLeft;
}

GType WordLosingPipelineType() {
  static GType type = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    GTypeInfo info{};
    info.class_size = sizeof(TWordLosingPipelineClass);
    info.class_init = [](gpointer klass, gpointer) { GST_BIN_CLASS(klass)->handle_message = &LoseAWord; };
    info.instance_size = sizeof(TWordLosingPipeline);
    type = g_type_register_static(GST_TYPE_PIPELINE, "TovrinTestWordLosingPipeline", &info, GTypeFlags(0));
  });
  return type;
}

}  // namespace

// A graph whose first preroll was not heard of (its sinks hold their first
// buffers, the pipeline still READY on its way to PLAYING) is found and,
// started again, plays.
TEST(DvdSinksLeftTest, AFirstPrerollNotHeardOfIsFoundAndStartedAgain) {
  gst_init(nullptr, nullptr);
  g_nWordsHeard = 0;
  g_nWordToLose = 1;
  GstElement* pipeline = GST_ELEMENT(g_object_new(WordLosingPipelineType(), nullptr));
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", "sink");
  ASSERT_TRUE(pipeline && source && sink);
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  ASSERT_TRUE(gst_element_link(source, sink));
  ASSERT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_ASYNC);
  std::vector<GstElement*> left;
  const TDvdSinksLeft eLeft = WaitSinksLeft(pipeline, &left);
  EXPECT_EQ(g_nWordsHeard.load(), 1);
  EXPECT_EQ(eLeft, DVD_SINKS_PREROLLED_UNSEEN);
  MendDvdSinks(pipeline, eLeft, left);
  for (GstElement* e : left) gst_object_unref(e);
  GstState state = GST_STATE_NULL;
  EXPECT_EQ(gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, GST_STATE_PLAYING);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// A playing pipeline whose sink's word after a flushing seek is lost: back
// in PAUSED on its way to PLAYING again, its sink prerolled. Found and
// mended it plays, also when it was told to play again in the meantime
// (which a pipeline busy on its way takes only as its goal).
TEST(DvdSinksLeftTest, AWordLostAfterAFlushIsFoundAndTheGraphPlaysOn) {
  gst_init(nullptr, nullptr);
  for (const bool bToldToPlay : {false, true}) {
    SCOPED_TRACE(bToldToPlay ? "told to play again" : "left as it was");
    g_nWordsHeard = 0;
    g_nWordToLose = 2;
    GstElement* pipeline = GST_ELEMENT(g_object_new(WordLosingPipelineType(), nullptr));
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    ASSERT_TRUE(pipeline && source && sink);
    g_object_set(sink, "sync", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    if (bToldToPlay) {
      // Once the pipeline has lost its state to the flush.
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < deadline) {
        GST_OBJECT_LOCK(pipeline);
        const bool bLost = GST_STATE_PENDING(pipeline) != GST_STATE_VOID_PENDING;
        GST_OBJECT_UNLOCK(pipeline);
        if (bLost) break;
        std::this_thread::sleep_for(1ms);
      }
      gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    std::vector<GstElement*> left;
    const TDvdSinksLeft eLeft = WaitSinksLeft(pipeline, &left);
    EXPECT_EQ(g_nWordsHeard.load(), 2);
    EXPECT_EQ(eLeft, DVD_SINKS_PREROLLED_UNSEEN);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], sink);
    MendDvdSinks(pipeline, eLeft, left);
    for (GstElement* e : left) gst_object_unref(e);
    GstState state = GST_STATE_NULL;
    EXPECT_EQ(gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    GstState eSink = GST_STATE_NULL;
    gst_element_get_state(sink, &eSink, nullptr, 0);
    EXPECT_EQ(eSink, GST_STATE_PLAYING);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
}

// How sinks left behind by a flush are told apart, on a pipeline of a
// plain sink and a bin holding one (as the platform's audio output is),
// their states set as a lost flush leaves them.
TEST(DvdSinksLeftTest, SinksLeftBehindAreFoundAlsoInsideBins) {
  gst_init(nullptr, nullptr);
  struct TStates {
    GstState state;
    GstState pending;
    GstState target = GST_STATE_VOID_PENDING;  // the pending state, else the state
  };
  const TStates kPlaying{GST_STATE_PLAYING, GST_STATE_VOID_PENDING};
  const TStates kPaused{GST_STATE_PAUSED, GST_STATE_VOID_PENDING};
  const TStates kPrerolling{GST_STATE_PAUSED, GST_STATE_PAUSED};
  const TStates kOnTheWay{GST_STATE_PAUSED, GST_STATE_PLAYING};
  // A pipeline started from nothing stays READY until its sinks have
  // prerolled.
  const TStates kFirstPreroll{GST_STATE_READY, GST_STATE_PLAYING};
  // A playing pipeline that a flush took back to PAUSED, to play on once
  // its sinks have prerolled again.
  const TStates kBackAfterAFlush{GST_STATE_PAUSED, GST_STATE_PAUSED, GST_STATE_PLAYING};
  struct TCase {
    const char* name;
    TStates pipeline, plain, bin, inner;
    TDvdSinksLeft expected;
    std::vector<std::string> left;
  };
  const TCase cases[] = {
      {"all playing", kPlaying, kPlaying, kPlaying, kPlaying, DVD_SINKS_NONE_LEFT, {}},
      {"bin left by a playing pipeline",
       kPlaying,
       kPlaying,
       kPaused,
       kPaused,
       DVD_SINKS_LEFT_BY_PLAYING_PIPELINE,
       {"bin"}},
      {"sink inside a playing bin left",
       kPlaying,
       kPlaying,
       kPlaying,
       kPaused,
       DVD_SINKS_LEFT_BY_PLAYING_PIPELINE,
       {"inner"}},
      {"bin passed over", kOnTheWay, kPlaying, kPaused, kPaused, DVD_SINKS_PASSED_OVER, {"bin"}},
      {"every sink prerolled, word lost",
       kOnTheWay,
       kPaused,
       kPaused,
       kPaused,
       DVD_SINKS_PREROLLED_UNSEEN,
       {"plain", "bin"}},
      {"every sink prerolled at the first preroll, word lost",
       kFirstPreroll,
       kPaused,
       kPaused,
       kPaused,
       DVD_SINKS_PREROLLED_UNSEEN,
       {"plain", "bin"}},
      {"every sink prerolled after a flush, word lost",
       kBackAfterAFlush,
       kPaused,
       kPaused,
       kPaused,
       DVD_SINKS_PREROLLED_UNSEEN,
       {"plain", "bin"}},
      {"a sink still prerolling after a flush",
       kBackAfterAFlush,
       kPaused,
       kPrerolling,
       kPrerolling,
       DVD_SINKS_NONE_LEFT,
       {}},
      {"a pipeline paused", kPaused, kPaused, kPaused, kPaused, DVD_SINKS_NONE_LEFT, {}},
      {"a sink still prerolling", kOnTheWay, kPaused, kPrerolling, kPrerolling, DVD_SINKS_NONE_LEFT, {}},
      {"a sink still at its first preroll",
       kFirstPreroll,
       kPaused,
       kPrerolling,
       kPrerolling,
       DVD_SINKS_NONE_LEFT,
       {}},
      {"a sink inside the bin still prerolling",
       kOnTheWay,
       kPaused,
       kPrerolling,
       kPaused,
       DVD_SINKS_NONE_LEFT,
       {}},
  };
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* plain = gst_element_factory_make("fakesink", "plain");
  GstElement* bin = gst_bin_new("bin");
  GstElement* inner = gst_element_factory_make("fakesink", "inner");
  ASSERT_TRUE(pipeline && plain && bin && inner);
  g_object_set(plain, "async", FALSE, nullptr);
  g_object_set(inner, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(bin), inner);
  gst_bin_add_many(GST_BIN(pipeline), plain, bin, nullptr);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  auto put = [](GstElement* e, TStates s) {
    GST_OBJECT_LOCK(e);
    GST_STATE(e) = s.state;
    GST_STATE_PENDING(e) = s.pending;
    GST_STATE_TARGET(e) = s.target != GST_STATE_VOID_PENDING    ? s.target
                          : s.pending == GST_STATE_VOID_PENDING ? s.state
                                                                : s.pending;
    GST_OBJECT_UNLOCK(e);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    put(pipeline, c.pipeline);
    put(plain, c.plain);
    put(bin, c.bin);
    put(inner, c.inner);
    std::vector<GstElement*> left;
    EXPECT_EQ(DvdSinksLeftBehind(pipeline, &left), c.expected);
    std::vector<std::string> names;
    for (GstElement* e : left) {
      names.push_back(GST_OBJECT_NAME(e));
      gst_object_unref(e);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  for (GstElement* e : {pipeline, plain, bin, inner}) put(e, kPlaying);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

TEST_F(DvdSessionTest, ChosenAudioStreamIsHeardAndStaysAfterAChapterSeek) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  double seen = 0.0;
  EXPECT_TRUE(WaitFrequency(*graph, 440.0, kPictureWait, &seen)) << seen;
  TDvdStreamList record;
  record.current = 1;
  EXPECT_TRUE(player.Command(DVD_CMD_SELECT_AUDIO, &record));
  EXPECT_TRUE(WaitFrequency(*graph, 880.0, kPictureWait, &seen)) << seen;
  EXPECT_TRUE(player.Command(DVD_CMD_NEXT_CHAPTER));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_GREEN}}, kPictureWait));
  // The sound of before the seek is gone once as much of the new chapter's
  // has come as the measure holds.
  const std::uint64_t measured = CDvdGraph::SoundKept();  // as many as the graph keeps
  const std::uint64_t carried = graph->SoundSamplesCarried();
  const auto end = std::chrono::steady_clock::now() + kPictureWait;
  while (graph->SoundSamplesCarried() < carried + measured && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(graph->SoundSamplesCarried(), carried + measured) << "no sound after the chapter seek";
  EXPECT_TRUE(WaitFrequency(*graph, 880.0, kPictureWait, &seen)) << seen;
  // Mute silences the output without losing the level.
  EXPECT_TRUE(player.m_Mgr.EnableSound(false));
  EXPECT_EQ(player.m_Mgr.AppliedGain(), 0.0);
  EXPECT_TRUE(player.m_Mgr.EnableSound(true));
  EXPECT_GT(player.m_Mgr.AppliedGain(), 0.9);
}

// The chosen stream is held only in the titles: a menu has the disc's own
// sound (the menu's silence, where a held title stream would leave the tone
// of before standing).
TEST_F(DvdSessionTest, ChosenAudioStreamGivesWayToTheMenusSound) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  TDvdStreamList record;
  record.current = 1;
  ASSERT_TRUE(player.Command(DVD_CMD_SELECT_AUDIO, &record));
  double seen = 0.0;
  ASSERT_TRUE(WaitFrequency(*graph, 880.0, kPictureWait, &seen)) << seen;
  const int tone = RecentPeak(*graph);
  ASSERT_GT(tone, 1000);
  EXPECT_TRUE(player.Command(DVD_CMD_ROOT_MENU));
  ASSERT_TRUE(player.MenuShown());
  const auto end = std::chrono::steady_clock::now() + kPictureWait;
  while (RecentPeak(*graph) >= tone / 4 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_LT(RecentPeak(*graph), tone / 4) << "the menu's sound did not replace the title's";
}

// The lists of the volume, by command.
struct TListCase {
  dvd_test::TDisc disc;
  std::int32_t command;
  std::vector<std::string> names;
  bool ok;
};

void PrintTo(const TListCase& c, std::ostream* os) {
  *os << "disc " << c.disc << ", command " << c.command << ", " << c.names.size() << " names";
}

class DvdListTest : public DvdSessionTest, public ::testing::WithParamInterface<TListCase> {};

TEST_P(DvdListTest, ListsComeFromTheVolume) {
  const TListCase& c = GetParam();
  const std::filesystem::path folder = dvd_test::Disc(c.disc);
  ASSERT_FALSE(folder.empty());
  CDvdPlayer player(folder.string());
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  std::vector<TDvdStreamItem> entries;
  TDvdStreamList record;
  record.items = &entries;
  record.current = -1;
  EXPECT_EQ(player.Command(c.command, &record), c.ok);
  std::vector<std::string> names;
  for (const TDvdStreamItem& e : entries) names.push_back(e.text);
  EXPECT_EQ(names, c.names);
  if (c.ok) {
    EXPECT_EQ(record.count, static_cast<std::int32_t>(c.names.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DvdListTest,
    ::testing::Values(
        TListCase{dvd_test::DISC_NORMAL, DVD_CMD_AUDIO_LIST, {"English", "French"}, true},
        TListCase{dvd_test::DISC_NO_LANGUAGES, DVD_CMD_AUDIO_LIST, {"Audio track 1", "Audio track 2"}, true},
        TListCase{dvd_test::DISC_NORMAL, DVD_CMD_SUBPICTURE_LIST, {"German", "Italian"}, true},
        TListCase{dvd_test::DISC_NO_LANGUAGES,
                  DVD_CMD_SUBPICTURE_LIST,
                  {"Subpicture track 1", "Subpicture track 2"},
                  true},
        TListCase{dvd_test::DISC_NORMAL, DVD_CMD_ANGLE_LIST, {"Angle 1"}, true}));

// The title's subtitles: hidden as the disc has them, shown in the stream
// chosen with command 15, and hidden again; the list tells the stream and
// display state in force.
TEST_F(DvdSessionTest, SubpictureCommandShowsTheChosenStreamAndHidesIt) {
  CDvdPlayer player(disc.string());
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  const int x = (dvd_test::kSubtitleBox.x0 + dvd_test::kSubtitleBox.x1) / 2;
  const int y = (dvd_test::kSubtitleBox.y0 + dvd_test::kSubtitleBox.y1) / 2;
  // The disc's own state: no subtitle (the title's colour shows there).
  ASSERT_TRUE(player.m_Owner.WaitFor({{x, y, COLOUR_RED}}, kPictureWait));
  const auto listed = [&player](std::int32_t* pCurrent, bool* pShown) {
    TDvdStreamList list;
    const bool bOk = player.Command(DVD_CMD_SUBPICTURE_LIST, &list);
    *pCurrent = list.current;
    *pShown = list.shown != 0;
    return bOk;
  };
  std::int32_t current = -2;
  bool shown = true;
  ASSERT_TRUE(listed(&current, &shown));
  EXPECT_EQ(current, 0);
  EXPECT_FALSE(shown);
  struct TStep {
    std::int32_t stream;  // -1 keeps the stream
    bool show;
    TColour seen;  // at the subtitle's place
    std::int32_t listedStream;
  };
  const TStep steps[] = {{0, true, COLOUR_WHITE, 0},
                         {1, true, COLOUR_BLUE, 1},
                         {-1, false, COLOUR_OTHER, 1},
                         {-1, true, COLOUR_BLUE, 1},
                         {0, false, COLOUR_OTHER, 0}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "stream " << step.stream << (step.show ? " shown" : " hidden"));
    TDvdStreamList record;
    record.current = step.stream;
    record.shown = step.show ? 1 : 0;
    ASSERT_TRUE(player.Command(DVD_CMD_SUBPICTURE, &record));
    std::string seen;
    if (step.seen != COLOUR_OTHER) {
      EXPECT_TRUE(player.m_Owner.WaitFor({{x, y, step.seen}}, kPictureWait, &seen)) << seen;
    } else {
      // Hidden: the title's own colour there again, whichever chapter plays.
      const auto end = std::chrono::steady_clock::now() + kPictureWait;
      TColour c = player.m_Owner.ColourAt(x, y);
      while ((c == COLOUR_WHITE || c == COLOUR_BLUE) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        c = player.m_Owner.ColourAt(x, y);
      }
      EXPECT_TRUE(c == COLOUR_RED || c == COLOUR_GREEN || c == COLOUR_YELLOW) << DvdColourName(c);
    }
    ASSERT_TRUE(listed(&current, &shown));
    EXPECT_EQ(current, step.listedStream);
    EXPECT_EQ(shown, step.show);
  }
  // A stream the title does not have, and a menu, are refused.
  TDvdStreamList missing;
  missing.current = 2;
  missing.shown = 1;
  EXPECT_FALSE(player.Command(DVD_CMD_SUBPICTURE, &missing));
  ASSERT_TRUE(player.Command(DVD_CMD_ROOT_MENU));
  ASSERT_TRUE(player.MenuShown());
  TDvdStreamList inMenu;
  inMenu.current = 0;
  inMenu.shown = 1;
  EXPECT_FALSE(player.Command(DVD_CMD_SUBPICTURE, &inMenu));
}

// The second subpicture stream chosen as the title begins, while the DVD
// element's own selection of the first is still on its way to the
// subpicture selector (it comes after the chosen one's): the chosen stream
// is shown, not the stream the DVD element chose before.
TEST_F(DvdSessionTest, ASubpictureChoiceThatOvertakesTheDiscsOwnIsShown) {
  gst_init(nullptr, nullptr);
  CStaleSelectionHold& hold = CStaleSelectionHold::Instance();
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  const int nHeld = hold.Held();
  const int x = (dvd_test::kSubtitleBox.x0 + dvd_test::kSubtitleBox.x1) / 2;
  const int y = (dvd_test::kSubtitleBox.y0 + dvd_test::kSubtitleBox.y1) / 2;
  {
    dshow_test::TArmedHold<CStaleSelectionHold>::TScope armed(hold);
    ASSERT_TRUE(player.PlayTitle(1));
    // Taken once the session knows the title and its streams.
    TDvdStreamList record;
    record.current = 1;
    record.shown = 1;
    const auto end = std::chrono::steady_clock::now() + kPictureWait;
    bool bTaken = false;
    while (!(bTaken = player.Command(DVD_CMD_SUBPICTURE, &record)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(bTaken);
    ASSERT_TRUE(hold.HandOverLate(kPictureWait));
    // Shown, and still shown some subtitles later (a subtitle of the
    // chosen stream that passed before the late selection shows briefly).
    std::string seen;
    EXPECT_TRUE(player.m_Owner.WaitFor({{x, y, COLOUR_BLUE}}, kPictureWait, &seen))
        << seen << player.Graph()->Describe();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(player.m_Owner.WaitFor({{x, y, COLOUR_BLUE}}, kPictureWait, &seen))
        << seen << player.Graph()->Describe();
  }
  EXPECT_EQ(hold.Held(), nHeld + 1);
}

// The fixture's discs have one angle (dvdauthor cannot author more): the
// DVD element's count and current angle, in a menu and in a title; the
// angle there is accepted, any other refused.
TEST_F(DvdSessionTest, AnglesComeFromTheDvdElementAndOnlyExistingOnesAreSelected) {
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  for (const bool bInTitle : {false, true}) {
    SCOPED_TRACE(bInTitle ? "in a title" : "in the menu");
    if (bInTitle) {
      ASSERT_TRUE(player.PlayTitle(2));
      ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_BLUE}}, kPictureWait));
    }
    std::vector<TDvdStreamItem> entries;
    TDvdStreamList list;
    list.items = &entries;
    ASSERT_TRUE(player.Command(DVD_CMD_ANGLE_LIST, &list));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.current, 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 1);
    EXPECT_EQ(entries[0].text, "Angle 1");
    for (const std::int32_t angle : {1, 2, 0, -1}) {
      TDvdStreamList select;
      select.current = angle;
      EXPECT_EQ(player.Command(DVD_CMD_SELECT_ANGLE, &select), angle == 1) << "angle " << angle;
    }
  }
}

// Stop holds the picture; Play then starts the disc again from its start
// (the navigator is reset on a stop): the menu, not the chapter stopped in.
// Play while playing has nothing to do.
TEST_F(DvdSessionTest, PlayAfterStopStartsTheDiscAgain) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  EXPECT_NE(player.m_Mgr.Play(), 0) << "Play while a title plays";
  ASSERT_TRUE(player.Command(DVD_CMD_NEXT_CHAPTER));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_GREEN}}, kPictureWait));
  ASSERT_EQ(player.m_Mgr.Stop(), 0);
  EXPECT_EQ(graph->Snapshot().nState, DVD_STATE_BUILT);
  // Every picture of before the stop handed to the owner (or dropped).
  ASSERT_TRUE(graph->WaitPicturesHandedOn(kPictureWait));
  const std::uint64_t before = player.m_Owner.Frames();
  ASSERT_EQ(player.m_Mgr.Play(), 0);
  // The first picture after Play is the disc's start (the title 1 playing
  // on would show green, then yellow, and only at its end the menu).
  const auto end = std::chrono::steady_clock::now() + kPictureWait;
  while (player.m_Owner.Frames() <= before && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(2ms);
  ASSERT_GT(player.m_Owner.Frames(), before) << "no picture after Play";
  EXPECT_EQ(player.m_Owner.ColourAt(360, 200), COLOUR_GREY)
      << DvdColourName(player.m_Owner.ColourAt(360, 200));
  std::string seen;
  EXPECT_TRUE(player.WaitMenu(&seen)) << seen;
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nState == DVD_STATE_PLAYING; }, 2s));
  // Pause and Play resume where the disc was.
  ASSERT_TRUE(player.PlayTitle(2));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_BLUE}}, kPictureWait));
  ASSERT_EQ(player.m_Mgr.Pause(), 0);
  ASSERT_EQ(player.m_Mgr.Play(), 0);
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 2; }, 2s));
  EXPECT_EQ(player.m_Owner.ColourAt(360, 200), COLOUR_BLUE);
}

// A still of a title holds its picture until Play ends it; the disc then
// goes on. In the menu's still, which waits for a button, Play has nothing
// to end.
TEST_F(DvdSessionTest, PlayEndsAStillOfATitle) {
  const std::filesystem::path withStill = dvd_test::Disc(dvd_test::DISC_TITLE_STILL);
  ASSERT_FALSE(withStill.empty()) << "the disc with a still could not be authored";
  CDvdPlayer player(withStill.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  EXPECT_NE(player.m_Mgr.Play(), 0) << "Play in the menu";
  ASSERT_TRUE(player.PlayTitle(1));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_BLUE}}, kPictureWait));
  // The second of blue ends in the still, which holds.
  ASSERT_TRUE(
      graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 1 && s.bStill; }, kPictureWait));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(player.m_Owner.ColourAt(360, 200), COLOUR_BLUE);
  EXPECT_TRUE(graph->Snapshot().bStill);
  ASSERT_EQ(player.m_Mgr.Play(), 0);
  std::string seen;
  EXPECT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait, &seen)) << seen;
  EXPECT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nTitle == 1 && !s.bStill; }, 2s));
  EXPECT_NE(player.m_Mgr.Play(), 0) << "Play while the title plays on";
}

// Every command that takes the disc elsewhere flushes its graph: a picture
// of before it that still waits for a slow owner is not handed on after
// it, so the first picture the owner gets after the command is of the new
// place.
TEST_F(DvdSessionTest, FirstPictureAfterAMoveIsOfTheNewPlaceForASlowOwner) {
  CDvdPlayer player(disc.string());
  ASSERT_NO_FATAL_FAILURE(ShowTitle(player, 1));
  player.m_Owner.m_nDelayMs = 120;
  struct TMove {
    const char* what;
    std::function<bool()> act;
    TColour middle;  // of the picture at (360, 200)
    TColour bottom;  // at (360, 500): the menu's grey band
  };
  const TMove moves[] = {
      {"next chapter", [&] { return player.Command(DVD_CMD_NEXT_CHAPTER); }, COLOUR_GREEN, COLOUR_GREEN},
      {"title 2", [&] { return player.PlayTitle(2); }, COLOUR_BLUE, COLOUR_BLUE},
      {"root menu", [&] { return player.Command(DVD_CMD_ROOT_MENU); }, COLOUR_GREY, COLOUR_GREY},
      {"title 1, chapter 3", [&] { return player.PlayTitle(1, 3); }, COLOUR_YELLOW, COLOUR_YELLOW},
  };
  for (const TMove& move : moves) {
    SCOPED_TRACE(move.what);
    // Pictures of the place before wait for the owner.
    const std::uint64_t frames = player.m_Owner.Frames();
    const auto end = std::chrono::steady_clock::now() + kPictureWait;
    while (player.m_Owner.Frames() < frames + 3 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(move.act());
    const auto since = std::chrono::steady_clock::now();
    TColour middle = COLOUR_OTHER;
    TColour bottom = COLOUR_OTHER;
    ASSERT_TRUE(player.m_Owner.FirstColoursSince(since, kPictureWait, &middle, &bottom));
    EXPECT_EQ(middle, move.middle) << DvdColourName(middle);
    EXPECT_EQ(bottom, move.bottom) << DvdColourName(bottom);
  }
}

// The DVD text (command 25) of a disc whose VIDEO_TS.IFO carries a text
// block; the fixture's own discs have none, and command 25 is not carried
// out there.
TEST_F(DvdSessionTest, DvdTextOfTheVolumeComesFromItsTextBlock) {
  const std::filesystem::path withText = dvd_test::WorkFolder() / "disc_text";
  std::error_code ec;
  std::filesystem::remove_all(withText, ec);
  std::filesystem::copy(disc, withText, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string block = dvd_test::TextBlock({{1, {{0x30, "Tovrin Test Disc"}}},
                                                 {2, {{0x30, "Colours"}, {0x31, "Red, green, yellow"}}},
                                                 {2, {{0x30, "Blue"}}}});
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    const std::filesystem::path path = withText / "VIDEO_TS" / name;
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << dvd_test::WithTextBlock(bytes, block);
  }
  const std::string expected =
      "Struct_Volume \r\nGeneral_name Tovrin Test Disc\r\nStruct_Title \r\nGeneral_name Colours\r\n"
      "General_comments Red, green, yellow\r\nStruct_Title \r\nGeneral_name Blue\r\n";
  for (const bool bText : {true, false}) {
    SCOPED_TRACE(bText ? "with a text block" : "without");
    CDvdPlayer player(bText ? withText.string() : disc.string());
    ASSERT_TRUE(player.Graph());
    ASSERT_TRUE(player.MenuShown());
    std::string text;
    EXPECT_EQ(player.Command(DVD_CMD_DVD_TEXT, &text), bText);
    EXPECT_EQ(text, bText ? expected : std::string());
  }
}

// A channel that no pane shows gets no graph: the owner is asked for the
// pane once and the session ends at once, without a picture.
TEST_F(DvdSessionTest, NoGraphForAChannelThatNoPaneShows) {
  auto player = std::make_unique<CDvdPlayer>(disc.string(), false);
  EXPECT_TRUE(player->WaitEnded(kPictureWait));
  EXPECT_FALSE(player->m_bResult.load());
  EXPECT_FALSE(player->m_Mgr.DvdGraph());
  EXPECT_EQ(player->m_Owner.WindowRequests(), 1);
  EXPECT_EQ(player->m_Owner.Frames(), 0u);
}

TEST_F(DvdSessionTest, TitleListGivesChaptersAndLengths) {
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  std::vector<ZarnTypes::TDvdTitleInfo> titles;
  ZarnTypes::TDvdVolumeInfo record;
  record.titles = &titles;
  ASSERT_TRUE(player.Command(DVD_CMD_TITLE_LIST, &record));
  EXPECT_EQ(record.titleCount, 2);
  EXPECT_EQ(record.volumes, 1);
  EXPECT_EQ(record.volume, 1);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].title, 1);
  EXPECT_EQ(titles[0].chapters, 3);
  EXPECT_EQ(titles[0].hours * 3600 + titles[0].minutes * 60 + titles[0].seconds, 12);
  EXPECT_EQ(titles[1].title, 2);
  EXPECT_EQ(titles[1].chapters, 1);
  EXPECT_EQ(titles[1].hours * 3600 + titles[1].minutes * 60 + titles[1].seconds, 6);
}

TEST_F(DvdSessionTest, SavedPictureEqualsThePictureShown) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  ASSERT_TRUE(player.Command(DVD_CMD_BUTTON_DOWN));
  ASSERT_TRUE(player.m_Owner.WaitFor({{200, 140, COLOUR_WHITE}, {200, 340, COLOUR_YELLOW}}, 3s));
  const std::filesystem::path path = dvd_test::WorkFolder() / "picture.bmp";
  std::filesystem::remove(path);
  const std::string text = path.string();
  ASSERT_TRUE(player.Command(DVD_CMD_SAVE_PICTURE, &text));
  Dib::TBitmapInfoHeader header;
  std::vector<std::uint8_t> shown;
  ASSERT_TRUE(player.m_Owner.Picture(&header, &shown));
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  const std::uint32_t offset = file[10] | file[11] << 8 | file[12] << 16 | std::uint32_t(file[13]) << 24;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::memcpy(&width, &file[18], 4);
  std::memcpy(&height, &file[22], 4);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);  // bottom-up rows
  ASSERT_EQ(file.size() - offset, shown.size());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), file.begin() + offset));
  // Without a path nothing is written.
  EXPECT_FALSE(player.Command(DVD_CMD_SAVE_PICTURE, nullptr));
}

// The pictures of a DVD are the decoder's bytes (the overlay's subpictures
// drawn in) converted as a raw file of the same bytes is: 4:2:0, BT.601
// video range, chroma cosited with the even columns. A comparison of a disc
// and a file of its frames compares their content.
TEST_F(DvdSessionTest, APictureIsItsBytesConvertedAsARawFileOfThemIs) {
  gst_init(nullptr, nullptr);
  COverlayPictureKeeper& keeper = COverlayPictureKeeper::Instance();
  COverlayPictureKeeper::TScope armed(keeper);
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  // The yellow highlight on the white button: colour edges.
  ASSERT_TRUE(player.Command(DVD_CMD_BUTTON_DOWN));
  ASSERT_TRUE(player.m_Owner.WaitFor({{200, 140, COLOUR_WHITE}, {200, 340, COLOUR_YELLOW}}, kPictureWait));
  // The owner's newest picture is the newest one the overlay gave once the
  // still's pictures have all come through.
  std::uint64_t nCompared = 0;
  std::size_t nDiffering = 0;
  int nLargest = 0;
  std::string type;
  const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
  do {
    const COverlayPictureKeeper::TPicture newest = keeper.Newest();
    type = newest.type;
    ASSERT_EQ(newest.nWidth, 720) << type;
    ASSERT_EQ(newest.nHeight, 576) << type;
    const tovrin_test_media::TRawPicture raw = tovrin_test_media::RawFilePicture(
        newest.planes,
        TPixelFormat{ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240) -
                     2},
        720, 576, PF_RGB24);
    ASSERT_FALSE(raw.rows.empty());
    Dib::TBitmapInfoHeader header;
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(player.m_Owner.Picture(&header, &shown));
    ASSERT_EQ(header.biBitCount, 24);
    ASSERT_EQ(shown.size(), raw.rows.size());
    nDiffering = 0;
    nLargest = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i] != raw.rows[i]) {
        ++nDiffering;
        nLargest = std::max(nLargest, std::abs(int{shown[i]} - int{raw.rows[i]}));
      }
    ++nCompared;
    if (nDiffering == 0) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(nDiffering, 0u) << "bytes differ, by up to " << nLargest << ", after " << nCompared
                            << " comparisons; the overlay's type " << type;
}

// The session shows through the renderer it got; command 2 hands the pane's
// new rectangle to it.
TEST_F(DvdSessionTest, TheRendererTakesTheRectangleOfCommandTwo) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  DShowVideoRenderer::CDShowVideoRenderer* renderer = graph->VideoRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->Kind(), DShowVideoRenderer::RENDERER_EVR);
  EXPECT_TRUE(renderer->HasDisplayControl());
  EXPECT_NE(renderer->GetFilter(), nullptr);
  TDvdRequest request;
  request.nCommand = DVD_CMD_VIDEO_RECT;
  request.rect = ZarnTypes::TDvdRect{5, 6, 325, 246};
  player.m_Mgr.DvdRequest(request);
  EXPECT_TRUE(request.bOk);
  ZarnTypes::TDvdRect rect;
  ASSERT_EQ(renderer->GetVideoPosition(&rect), DShowVideoRenderer::kOk);
  EXPECT_EQ(rect.nLeft, 5);
  EXPECT_EQ(rect.nTop, 6);
  EXPECT_EQ(rect.nRight, 325);
  EXPECT_EQ(rect.nBottom, 246);
  // The picture on screen comes through it.
  Dib::TBitmapInfoHeader header;
  std::vector<std::uint8_t> bits;
  ASSERT_EQ(renderer->GetCurrentImage(&header, &bits), DShowVideoRenderer::kOk);
  EXPECT_EQ(header.biWidth, 720);
}

// Which of the document's DVD commands the disc allows, in a menu and in a
// title.
// A disc whose root menu forbids the root menu call and a change of audio
// stream: while the menu shows, those commands are not offered and the
// others are; the title has its own operations, which forbid none.
TEST_F(DvdSessionTest, AMenusProhibitedOperationsAreNotOffered) {
  const std::filesystem::path prohibiting = dvd_test::MenuProhibitingDisc(0x00100800);
  ASSERT_FALSE(prohibiting.empty());
  CDvdPlayer player(prohibiting.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  ASSERT_TRUE(graph->WaitForState(
      [](const TDvdSnapshot& s) { return s.bInMenu && s.nDomain != DVD_DOMAIN_FIRST_PLAY; }, 2s));
  const std::int32_t forbidden[] = {38, 44, 45, 46, 47};
  const std::int32_t allowed[] = {33, 34, 37, 39, 40, 41, 42, 43, 48, 49};
  for (std::int32_t code : forbidden) EXPECT_FALSE(player.m_Mgr.IsDvdCommandAllowed(code)) << code;
  for (std::int32_t code : allowed) EXPECT_TRUE(player.m_Mgr.IsDvdCommandAllowed(code)) << code;
  ASSERT_TRUE(player.PlayTitle(1));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait));
  ASSERT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nDomain == DVD_DOMAIN_TITLE; }, 2s));
  for (std::int32_t code : forbidden) EXPECT_TRUE(player.m_Mgr.IsDvdCommandAllowed(code)) << code;
}

TEST_F(DvdSessionTest, AllowedCommandsFollowTheDomain) {
  CDvdPlayer player(disc.string());
  auto graph = player.Graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(player.MenuShown());
  struct TAllowed {
    std::int32_t code;
    bool inMenu;
    bool inTitle;
  };
  const TAllowed table[] = {{33, true, true}, {34, true, true}, {35, false, false}, {36, false, false},
                            {37, true, true}, {38, true, true}, {43, true, false},  {47, true, true},
                            {48, true, true}, {49, true, true}, {50, false, false}, {32, false, false}};
  ASSERT_TRUE(graph->WaitForState(
      [](const TDvdSnapshot& s) { return s.bInMenu && s.nDomain != DVD_DOMAIN_FIRST_PLAY; }, 2s));
  for (const TAllowed& a : table) EXPECT_EQ(player.m_Mgr.IsDvdCommandAllowed(a.code), a.inMenu) << a.code;
  ASSERT_TRUE(player.PlayTitle(1));
  ASSERT_TRUE(player.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait));
  ASSERT_TRUE(graph->WaitForState([](const TDvdSnapshot& s) { return s.nDomain == DVD_DOMAIN_TITLE; }, 2s));
  for (const TAllowed& a : table) EXPECT_EQ(player.m_Mgr.IsDvdCommandAllowed(a.code), a.inTitle) << a.code;
}

// Volumes that cannot be played: the DVD element's reason in one box.
TEST_F(DvdSessionTest, UnplayableVolumesFailAtOnceWithTheReason) {
  const std::filesystem::path empty = dvd_test::WorkFolder() / "empty";
  std::filesystem::create_directories(empty);
  const std::string cases[] = {(dvd_test::WorkFolder() / "missing").string(),
                               (disc / "VIDEO_TS" / "VIDEO_TS.IFO").string(), empty.string()};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scope(&sink);
    CDvdPlayer player(path);
    ASSERT_TRUE(player.WaitEnded(5s));
    EXPECT_FALSE(player.m_bResult.load());
    EXPECT_EQ(player.m_Owner.Frames(), 0u);
    const auto boxes = sink.Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kDvdRenderFailedCaption);
    EXPECT_EQ(boxes[0].text, "Could not read title information for DVD.");
    EXPECT_LE(boxes[0].text.size(), 100u);
  }
}

// A platform without a decoder for a DVD's pictures, or without the DVD
// element: one box that says so, and no session. Run in a child process,
// whose plug-in registry loses those parts.
TEST_F(DvdSessionTest, WithoutADvdDecoderTheOpenSaysSo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv(dvd_test::kInheritedFolderVariable, dvd_test::WorkFolder().c_str(), 1);
  ASSERT_TRUE(DvdDecoderPresent());
  const auto removeDecoders = [] {
    GList* decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_NONE);
    GstCaps* caps = gst_caps_from_string("video/mpeg,mpegversion=(int)2,systemstream=(boolean)false");
    GList* mpeg2 = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    for (GList* l = mpeg2; l; l = l->next)
      gst_registry_remove_feature(gst_registry_get(), GST_PLUGIN_FEATURE(l->data));
    gst_plugin_feature_list_free(mpeg2);
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(caps);
  };
  const auto removeElement = [] {
    if (GstPluginFeature* dvd = gst_registry_lookup_feature(gst_registry_get(), "rsndvdbin")) {
      gst_registry_remove_feature(gst_registry_get(), dvd);
      gst_object_unref(dvd);
    }
  };
  for (const std::function<void()>& remove :
       std::vector<std::function<void()>>{removeDecoders, removeElement}) {
    EXPECT_EXIT(
        {
          if (!SampleGrabberFilter::RegisterElements()) std::_Exit(2);
          remove();
          if (DvdDecoderPresent()) std::_Exit(3);
          platform::TRecordingMessageSink sink;
          platform::TScopedMessageSink scope(&sink);
          CDvdPlayer player(disc.string());
          if (!player.WaitEnded(20s) || player.m_bResult.load()) std::_Exit(4);
          const auto boxes = sink.Messages();
          if (boxes.size() != 1u || boxes[0].text != kNoDvdDecoder) std::_Exit(5);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A platform that cannot decode the volume's sound: before the volume
// plays, a warning asks whether to go on; No ends the open, Yes plays the
// disc (its menu) without sound. Run in a child process, whose plug-in
// registry loses the decoders of the fixture's sound (AC-3).
TEST_F(DvdSessionTest, WithoutAnAudioDecoderTheUserIsAskedAndMayPlayWithoutSound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv(dvd_test::kInheritedFolderVariable, dvd_test::WorkFolder().c_str(), 1);
  const std::string warning = std::string("* 1 out of 3 DVD-Video streams failed to render properly\n") +
                              "    - audio stream\n" + kDvdRenderQuestion;
  for (const int answer : {platform::IDNO, platform::IDYES}) {
    SCOPED_TRACE(answer);
    EXPECT_EXIT(
        {
          if (!SampleGrabberFilter::RegisterElements()) std::_Exit(2);
          // Loaded first (a plug-in that is loaded registers its parts
          // again), then left for no decoding bin to pick.
          for (const bool bLoad : {true, false})
            for (const char* type : {"audio/x-private1-ac3", "audio/x-ac3"}) {
              GList* decoders =
                  gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
              GstCaps* caps = gst_caps_from_string(type);
              GList* taking = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
              for (GList* l = taking; l; l = l->next) {
                if (!bLoad) {
                  gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(l->data), GST_RANK_NONE);
                } else if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(l->data))) {
                  gst_object_unref(loaded);
                }
              }
              gst_plugin_feature_list_free(taking);
              gst_plugin_feature_list_free(decoders);
              gst_caps_unref(caps);
            }
          platform::TRecordingMessageSink sink(answer);
          platform::TScopedMessageSink scope(&sink);
          CDvdPlayer player(disc.string());
          if (answer == platform::IDNO) {
            if (!player.WaitEnded(20s) || player.m_bResult.load() || player.m_Owner.Frames() != 0) {
              std::fprintf(stderr, "ended %d result %d frames %d\n", player.Ended(), player.m_bResult.load(),
                           (int)player.m_Owner.Frames());
              for (const auto& box : sink.Messages())
                std::fprintf(stderr, "box [%s] %s\n", box.caption.c_str(), box.text.c_str());
              std::_Exit(3);
            }
          } else {
            std::shared_ptr<CDvdGraph> graph = player.Graph();
            if (!graph || !player.WaitMenu()) std::_Exit(4);
            if (graph->SoundSamplesCarried() != 0) std::_Exit(5);
          }
          const auto boxes = sink.Messages();
          for (const auto& box : boxes)
            std::fprintf(stderr, "box [%s] %s\n", box.caption.c_str(), box.text.c_str());
          for (const auto& box : boxes)
            std::fprintf(stderr, "box [%s] %s\n", box.caption.c_str(), box.text.c_str());
          if (boxes.size() != 1u || boxes[0].text != warning || boxes[0].caption != kDvdRenderWarningCaption)
            std::_Exit(6);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Discs whose information files are damaged (headers intact, tables
// wrong): each is refused with one box naming the reason, at once, and the
// process goes on (the tables are read in a child process first).
TEST_F(DvdSessionTest, DamagedVolumesAreRefusedWithTheReason) {
  for (int kind = 0; kind < dvd_test::DAMAGE_COUNT; ++kind) {
    const auto damage = static_cast<dvd_test::TDamage>(kind);
    SCOPED_TRACE(dvd_test::DamageName(damage));
    const std::filesystem::path damaged = dvd_test::DamagedDisc(damage);
    ASSERT_FALSE(damaged.empty());
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scope(&sink);
    CDvdPlayer player(damaged.string());
    ASSERT_TRUE(player.WaitEnded(40s));  // libdvdread may take seconds over random tables
    EXPECT_FALSE(player.m_bResult.load());
    EXPECT_EQ(player.m_Owner.Frames(), 0u);
    const auto boxes = sink.Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kDvdRenderFailedCaption);
    std::printf("%s: %s\n", dvd_test::DamageName(damage), boxes[0].text.c_str());
  }
}

// A stop ends the session from every place it can be in.
TEST_F(DvdSessionTest, StopEndsTheSessionPromptly) {
  const std::function<bool(CDvdPlayer&)> places[] = {
      [](CDvdPlayer&) { return true; },  // the menu, a still
      [](CDvdPlayer& p) {
        return p.PlayTitle(1) && p.m_Owner.WaitFor({{360, 200, COLOUR_RED}}, kPictureWait);
      },
      [](CDvdPlayer& p) {
        return p.PlayTitle(2) && p.m_Owner.WaitFor({{360, 200, COLOUR_BLUE}}, kPictureWait) &&
               p.m_Mgr.Pause() == 0;
      },
  };
  for (const auto& place : places) {
    CDvdPlayer player(disc.string());
    ASSERT_TRUE(player.Graph());
    ASSERT_TRUE(player.MenuShown());
    ASSERT_TRUE(place(player));
    player.m_bStop = true;
    EXPECT_TRUE(player.WaitEnded(2s));
    EXPECT_TRUE(player.m_bResult.load());
    EXPECT_FALSE(player.m_Mgr.HasDvdGraph());
  }
}

// A session stopped while a command of its navigator thread runs (a title
// chosen, whose flush takes a while): the command comes back, and the graph
// is closed and stopped, not left behind with its DVD element.
TEST_F(DvdSessionTest, ASessionStoppedWhileACommandRunsIsNotLeftBehind) {
  gst_init(nullptr, nullptr);
  CFlushHold& hold = CFlushHold::Instance();
  const std::size_t nAbandoned = AbandonedDvdGraphs();
  CDvdPlayer player(disc.string());
  ASSERT_TRUE(player.Graph());
  ASSERT_TRUE(player.MenuShown());
  const int nHeld = hold.Held();
  // Held until the session has let go of its graph (it closes it next).
  hold.HoldUntil([&player] { return !player.m_Mgr.HasDvdGraph(); });
  {
    dshow_test::TArmedHold<CFlushHold>::TScope armed(hold);
    std::thread chooser([&player] { player.PlayTitle(1); });
    const bool bHolding = hold.WaitHolding(kPictureWait);
    player.m_bStop = true;
    chooser.join();
    ASSERT_TRUE(bHolding);
  }
  EXPECT_EQ(hold.Held(), nHeld + 1);
  EXPECT_TRUE(player.WaitEnded(kPictureWait));
  EXPECT_EQ(AbandonedDvdGraphs(), nAbandoned);
}

// A button whose command branches nowhere never comes back from the DVD
// element: the command answers "not carried out" in time, another session
// goes on, and the stuck one ends. Run in a child process, which the stuck
// thread ends with.
TEST_F(DvdSessionTest, StuckButtonIsNotCarriedOutAndOtherSessionsGoOn) {
  const std::filesystem::path faulty = dvd_test::Disc(dvd_test::DISC_FAULTY_BUTTONS);
  ASSERT_FALSE(faulty.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv(dvd_test::kInheritedFolderVariable, dvd_test::WorkFolder().c_str(), 1);
  EXPECT_EXIT(
      {
        SetDvdCommandTimeout(1s);
        CDvdPlayer other(disc.string());
        CDvdPlayer player(faulty.string());
        if (!player.Graph() || !player.WaitMenu() || !other.Graph() || !other.WaitMenu()) std::_Exit(2);
        const auto start = std::chrono::steady_clock::now();
        if (player.Command(DVD_CMD_ACTIVATE)) std::_Exit(3);
        if (std::chrono::steady_clock::now() - start > DvdCommandTimeout() + 5s) std::_Exit(4);
        if (!player.WaitEnded(3s) || player.m_bResult.load()) std::_Exit(5);
        if (!other.Command(DVD_CMD_BUTTON_DOWN) || !other.m_Owner.WaitFor({{200, 340, COLOUR_YELLOW}}, 3s))
          std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The DVD element registers its demultiplexer's type on first use without
// a guard, so graphs readied side by side could race to register it: the
// preparation every session makes first has made the type. Run in a child
// process, where no DVD element has been readied yet.
TEST(DvdPreparationTest, TheDvdElementsPartsExistBeforeAnyGraphIsReadied) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gst_init(nullptr, nullptr);
        if (g_type_from_name("RsnDVDDemux") != 0) std::_Exit(2);  // not a fresh process
        if (!PrepareDvdElements()) std::_Exit(3);
        std::_Exit(g_type_from_name("RsnDVDDemux") != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The four channels of a window opening DVDs at the same moment in a
// process that has not made a DVD element yet: the element makes the parts
// of its first graphs then, and every session reaches its menu. Run in a
// child process, so the element is new to it. GStreamer's start in a fresh
// process takes seconds of wall time on a loaded machine (under the address
// checker 2-6 s at a load of 30-40 for half a second of processor time):
// the wait is bounded by the process's progress, not by the wall clock. A
// session that fails (a graph without its parts) ends at once.
TEST_F(DvdSessionTest, SessionsOpenedTogetherInAFreshProcessAllReachTheirMenus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv(dvd_test::kInheritedFolderVariable, dvd_test::WorkFolder().c_str(), 1);
  EXPECT_EXIT(
      {
        test_support::CProgressBound bound(20s, 120s, 150s);
        std::vector<std::unique_ptr<CDvdPlayer>> players;
        for (int i = 0; i < 4; ++i) players.push_back(std::make_unique<CDvdPlayer>(disc.string()));
        for (std::size_t i = 0; i < players.size(); ++i) {
          std::string seen;
          const bool g = players[i]->Graph(bound) != nullptr;
          if (!g || !players[i]->WaitMenu(bound, &seen)) {
            std::fprintf(stderr, "channel %zu: %s (%s; %s after %lld ms)\n", i + 1,
                         g ? "no menu" : "no graph", seen.c_str(),
                         bound.Why().empty() ? "the session ended" : bound.Why().c_str(),
                         static_cast<long long>(bound.Elapsed().count()));
            std::_Exit(1);
          }
        }
        // (The child's standard output reaches the test's own.)
        std::printf("every menu after %lld ms, %lld ticks of processor time\n",
                    static_cast<long long>(bound.Elapsed().count()), test_support::ProcessTreeTicks());
        std::fflush(stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The picture of an open (a grab with no owner to call): a 32-bit frame of
// the volume's size, bottom row first with the fourth byte 0, the menu's
// picture as a playing session shows it, its buttons drawn (under load the
// buttons' subpicture can reach the overlay after the first pictures of the
// menu), the first highlighted unless its highlight came more than the
// grab waits for it; a second grab into the same frame keeps its storage.
TEST_F(DvdSessionTest, AGrabFillsAThirtyTwoBitFrameWithTheMenusPicture) {
  dshow_test::TOwner owner;
  owner.Build(disc.string(), SRC_GRAB_FRAME, PF_RGB32, false);
  owner.request.eSourceFormat = FF_SYSTEM_DEVICE;
  owner.request.eStreamType = ST_SYSTEM_DEVICE;
  owner.request.nDeviceCategory = 6;
  owner.request.nDeviceKind = 6;
  const std::uint8_t* pStorage = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    owner.stop = false;
    owner.end = false;
    CDShowMgr session;
    ASSERT_TRUE(session.Run(&owner.request));
    const TFrameBuffer& frame = owner.frame;
    EXPECT_EQ(owner.request.nWidth, 720);
    EXPECT_EQ(owner.request.nHeight, 576);
    ASSERT_EQ(frame.ePixelFormat, PF_RGB32);
    ASSERT_EQ(frame.nWidth, 720);
    ASSERT_EQ(frame.nHeight, 576);
    ASSERT_GE(frame.nStride, 720 * 4);
    ASSERT_GE(frame.nSize, frame.nStride * 576);
    if (round == 1) {
      EXPECT_EQ(frame.pBuffer, pStorage);
    }
    pStorage = frame.pBuffer;
    // (x right, y down in the picture) lies in row 575 - y of the frame.
    const auto colour = [&frame](int x, int y) {
      const std::uint8_t* p = frame.pBuffer + static_cast<std::ptrdiff_t>(575 - y) * frame.nStride + x * 4;
      return dvd_test::ClassifyColour(p[2], p[1], p[0]);
    };
    const TColour first = colour(200, 140);
    EXPECT_TRUE(first == COLOUR_YELLOW || first == COLOUR_WHITE) << "200,140 " << DvdColourName(first);
    for (const auto& [x, y, c] : std::vector<std::tuple<int, int, TColour>>{{360, 500, COLOUR_GREY},
                                                                            {360, 30, COLOUR_GREY},
                                                                            {200, 340, COLOUR_WHITE},
                                                                            {200, 435, COLOUR_GREY},
                                                                            {200, 235, COLOUR_GREY}})
      EXPECT_EQ(colour(x, y), c) << x << "," << y << " " << DvdColourName(colour(x, y));
    bool bFourthBytesZero = true;
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x) bFourthBytesZero &= frame.pBuffer[y * frame.nStride + x * 4 + 3] == 0;
    EXPECT_TRUE(bFourthBytesZero);
  }
}

// The settings pages of a playing disc: the video renderer's (7) and the DVD
// element's (8), shown through the session; a changed value is read back
// from the element; the capture pages are not there.
TEST_F(DvdSessionTest, RendererAndDvdElementPagesShowAndSetTheirElements) {
  class CLookingHost final : public DVGraph::IPropertyPageHost {
   public:
    std::vector<DVGraph::TElementSettings> pages;
    std::function<void(const DVGraph::TElementSettings&, const TApply&)> onPage;
    bool ShowElementSettings(const DVGraph::TElementSettings& settings, void*, const TApply& apply) override {
      pages.push_back(settings);
      if (onPage) onPage(settings, apply);
      return true;
    }
    bool ChooseCaptureFormat(const std::string&, const std::vector<DVGraph::TCaptureFormat>&, std::int32_t*,
                             void*) override {
      return false;
    }
    bool ChooseDvResolution(std::int32_t*, std::int32_t, void*) override { return false; }
  } host;
  auto lateness = [](const DVGraph::TElementSettings& page) -> const DVGraph::TElementSetting* {
    for (const DVGraph::TElementSetting& s : page.settings)
      if (s.name == "max-lateness") return &s;
    return nullptr;
  };
  {
    CDvdPlayer player(disc.string());
    ASSERT_TRUE(player.Graph());
    ASSERT_TRUE(player.MenuShown());
    bool applied = false;
    host.onPage = [&](const DVGraph::TElementSettings& page,
                      const DVGraph::IPropertyPageHost::TApply& apply) {
      const DVGraph::TElementSetting* setting = lateness(page);
      ASSERT_NE(setting, nullptr);
      DVGraph::TElementSetting changed = *setting;
      changed.nValue = 40000000;
      applied = apply(changed);
    };
    EXPECT_TRUE(player.m_Mgr.ShowPropertyPages(DVGraph::PAGE_VIDEO_RENDERER, nullptr, &host));
    EXPECT_TRUE(applied);
    host.onPage = nullptr;
    EXPECT_TRUE(player.m_Mgr.ShowPropertyPages(DVGraph::PAGE_VIDEO_RENDERER, nullptr, &host));
    ASSERT_EQ(host.pages.size(), 2u);
    ASSERT_NE(lateness(host.pages[1]), nullptr);
    EXPECT_EQ(lateness(host.pages[1])->nValue, 40000000);
    EXPECT_TRUE(player.m_Mgr.ShowPropertyPages(DVGraph::PAGE_DVD_ELEMENT, nullptr, &host));
    ASSERT_EQ(host.pages.size(), 3u);
    EXPECT_EQ(host.pages[2].caption, "rsndvdbin");
    for (std::int32_t nPage : {1, 2, 3, 4, 5, 6, 9})
      EXPECT_FALSE(player.m_Mgr.ShowPropertyPages(nPage, nullptr, &host)) << nPage;
    EXPECT_EQ(host.pages.size(), 3u);
  }
}

}  // namespace
