#include "io/dshow/dvd/dvd_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video-event.h>

#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_audio_hold.h"
#include "io/dshow/dvd/dvd_ifo_check.h"
#include "io/dshow/dvd/dvd_text.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/elements/video_renderer.h"
#include "io/dshow/files/frame_stream.h"
#include "io/dshow/gst_walk.h"
#include "platform/message_sink.h"

using namespace ZarnTypes;
using namespace SampleGrabberFilter;

namespace DShowMgr {

namespace {

constexpr std::chrono::milliseconds kNavigatorWait{40};  // between two looks at the navigator's position
// How long sinks are seen left behind by a flush before they are mended.
// Neither state passes by itself; the wait keeps a single look, or a
// pipeline slow on a busy machine in setting its sinks one by one, from
// being taken for one (mending that does no harm either).
constexpr std::chrono::milliseconds kSinksBehindWait{200};
constexpr int kBusWaitMs = 20;
// Sound that has not come for this long while pictures go on has stopped.
constexpr std::chrono::milliseconds kSoundStallWait{500};
constexpr std::size_t kSoundKept = 9600;  // samples of the first channel kept for RecentSound

std::atomic<std::int64_t> g_nCommandTimeoutMs{3000};

// Sessions given up while a command was stuck in the DVD element: their
// graph and navigator thread stay alive, for nothing may free what the
// stuck thread uses.
std::mutex g_AbandonedLock;
std::vector<std::shared_ptr<TDvdCore>>* g_pAbandoned = nullptr;

// The DVD element makes its parts when it is readied, and registers the
// type of one of them (its demultiplexer) on first use without a guard:
// two graphs readied at once by two channels can both register it, and the
// loser gets no demultiplexer and fails as if a plug-in were missing. The
// graphs of the process are readied one at a time until one has made its
// demultiplexer (the type is registered then); later graphs are readied
// side by side.
std::mutex g_ReadyLock;
std::atomic<bool> g_bDemultiplexerMade{false};

}  // namespace

std::chrono::milliseconds DvdCommandTimeout() {
  return std::chrono::milliseconds(g_nCommandTimeoutMs.load());
}

void SetDvdCommandTimeout(std::chrono::milliseconds timeout) { g_nCommandTimeoutMs = timeout.count(); }

// Everything the media framework's threads and the navigator thread touch.
// Shared by the session and the navigator thread, so a session that gives
// a stuck graph up can leave it behind whole.
struct TDvdCore final : public CGrabberSampleCB {
  GstElement* pPipeline = nullptr;
  GstElement* pSource = nullptr;
  GstElement* pOverlay = nullptr;
  GstElement* pVolume = nullptr;
  GstBus* pBus = nullptr;
  CSampleGrabber* pGrabber = nullptr;
  CNullRenderer* pRenderer = nullptr;
  bool bStreamMode = false;
  bool bRgb32 = false;
  std::string audioSinkName;

  CDvdCommandQueue queue;
  CDvdStateCell state;
  std::thread navigator;
  std::atomic<bool> bDetached{false};

  // The volume's information (read once before the navigator starts). The
  // core's own copy: a navigator left behind with a stuck graph outlives
  // the session.
  TDvdVolumeInfo info;
  const TDvdVolumeInfo* pInfo = nullptr;
  // The logical audio stream chosen, -1 the disc's own: set by the
  // navigator thread, read by the attribute texts.
  std::atomic<std::int32_t> nAudioStream{-1};
  // Navigator thread only.
  std::int32_t nLastTitle = -1;
  // When sinks left behind by a flush were first seen (none: not now), and
  // how they were left (a TLeftBehind).
  std::optional<std::chrono::steady_clock::time_point> sinksBehindSince;
  int eSinksBehind = 0;
  // The DVD element's own formats (registered at run time, so beyond the
  // enumeration's named values: kept as numbers).
  std::int32_t nTitleFormat = GST_FORMAT_UNDEFINED;
  std::int32_t nChapterFormat = GST_FORMAT_UNDEFINED;

  // Pictures: handed to the owner on the frame stream's thread once their
  // size is known (streaming only).
  CFrameStream frames;
  CFrameStream::TDeliver deliver;
  std::atomic<std::uint64_t> nFrames{0};
  std::atomic<bool> bLayoutSet{false};
  // Stopped: the picture shown holds; a picture still on its way from
  // before the stop is not handed on (the next Play starts the disc anew).
  // Set under holdLock, which a picture keeps from the look at bHeld until
  // it is counted: once Stop has set it, every picture of before the stop
  // has been handed on or counted.
  std::atomic<bool> bHeld{false};
  std::mutex holdLock;
  // The DVD element holds a still picture (its still-frame event reached the
  // overlay, in line with the pictures); a flush ends it.
  std::atomic<bool> bInStill{false};
  mutable std::mutex pictureLock;
  // The last picture as the grabber gave it (top-down rows, a copy taken
  // at the frame's pace); made into a DIB only when asked for.
  std::vector<std::uint8_t> lastSample;
  std::size_t nLastStride = 0;
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;

  // Sound.
  std::atomic<std::int32_t> nMillibel{kVolumeFull};
  std::atomic<bool> bMuted{false};
  mutable std::mutex soundLock;
  std::vector<std::int16_t> sound;
  std::int32_t nSoundRate = 0;
  std::uint64_t nSoundCarried = 0;  // samples kept so far, under soundLock
  // Holds the DVD element's audio selector on the chosen stream.
  CDvdAudioHold audioHold;
  // Shows the chosen subpicture stream, or hides subpictures.
  CDvdSubpictureHold subpictureHold;
  // The sound branch (audioconvert .. sink), kept to mend it; and the
  // running time of its newest buffer (-1 none yet), for the log.
  std::vector<GstElement*> soundBranch;
  std::atomic<std::int64_t> nLastSoundRunningTime{-1};
  // Navigator thread: the watch for sound that stops while pictures go on.
  std::uint64_t nWatchSamples = 0;
  std::uint64_t nWatchFrames = 0;
  std::chrono::steady_clock::time_point soundSeen{};
  std::chrono::steady_clock::time_point lastSoundRestart{};
  std::uint32_t nSoundRestarts = 0;

  ~TDvdCore() override {
    frames.Stop();
    if (pVolume) gst_object_unref(pVolume);
    for (GstElement* e : soundBranch) gst_object_unref(e);
    if (pBus) gst_object_unref(pBus);
    if (pPipeline) gst_object_unref(pPipeline);
    if (pGrabber) pGrabber->SetCallback(nullptr);
    delete pGrabber;
    delete pRenderer;
  }

  // Every branch, seek and menu call of the DVD element flushes the graph:
  // pictures of before it that wait for the owner are dropped, and so is
  // one being written while it lasts, so the first picture the owner gets
  // after a command is one of the command's place.
  void FlushStarted() override {
    frames.BeginStreamFlush();
    bInStill = false;
  }
  void Flushed() override { frames.EndStreamFlush(); }

  TGrabAnswer SampleCB(const TGrabSample& sample, bool) override {
    std::lock_guard hold(holdLock);
    if (bDetached.load() || !sample.pData || bHeld.load()) return GRAB_PASS;
    TConnectedMediaType type;
    if (!bLayoutSet.load()) {
      if (pGrabber->GetConnectedMediaType(&type) != GRAB_TYPE_OK || type.nWidth <= 0 || type.nHeight <= 0)
        return GRAB_PASS;
      {
        std::lock_guard lock(pictureLock);
        nWidth = type.nWidth;
        nHeight = type.nHeight;
      }
      frames.SetLayout(
          MakeFrameLayout(type.nWidth, type.nHeight, bRgb32 ? 32 : 24, type.nStride, bRgb32 ? 4 : 3));
      if (bStreamMode && deliver) frames.Start(bRgb32 ? PF_RGB32 : PF_RGB24, false, deliver);
      bLayoutSet = true;
    }
    const std::uint64_t n = nFrames.load() + 1;
    // The kept copy first, the owner after: the owner may show the picture
    // at once, and a saved picture (command 10) asked for on seeing it must
    // not be the one before.
    KeepPicture(sample);
    if (bStreamMode && frames.Running()) {
      TFrameStamp stamp;
      stamp.nIndex = static_cast<std::int64_t>(n - 1);
      stamp.dTime = static_cast<double>(n - 1) / 25.0;
      frames.Write(sample.pData, sample.nSize, stamp);
    }
    nFrames.fetch_add(1);
    state.Update([n](TDvdSnapshot& s) { s.nFrames = n; });
    return GRAB_PASS;
  }

  // Keeps the picture as it came, for the grab and command 10.
  void KeepPicture(const TGrabSample& sample) {
    std::lock_guard lock(pictureLock);
    if (nWidth <= 0 || nHeight <= 0) return;
    const std::size_t nRow = static_cast<std::size_t>(nWidth) * (bRgb32 ? 4 : 3);
    const std::size_t nStride = sample.nSize / static_cast<std::size_t>(nHeight);
    if (nStride < nRow) return;
    lastSample.assign(sample.pData, sample.pData + nStride * static_cast<std::size_t>(nHeight));
    nLastStride = nStride;
  }

  // The kept picture as bottom-up 24-bit DIB rows; false before the first.
  bool PictureDib(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const {
    std::lock_guard lock(pictureLock);
    if (lastSample.empty() || nWidth <= 0 || nHeight <= 0) return false;
    const std::size_t nPixel = bRgb32 ? 4 : 3;
    const std::int32_t nDibStride = DibStride(nWidth, 24);
    pBits->assign(static_cast<std::size_t>(nDibStride) * nHeight, 0);
    for (std::int32_t y = 0; y < nHeight; ++y) {
      const std::uint8_t* s = lastSample.data() + static_cast<std::size_t>(y) * nLastStride;
      std::uint8_t* d = pBits->data() + static_cast<std::size_t>(nHeight - 1 - y) * nDibStride;
      for (std::int32_t x = 0; x < nWidth; ++x, s += nPixel, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
    *pHeader = Dib::TBitmapInfoHeader{};
    pHeader->biSize = 40;
    pHeader->biWidth = nWidth;
    pHeader->biHeight = nHeight;
    pHeader->biPlanes = 1;
    pHeader->biBitCount = 24;
    pHeader->biSizeImage = static_cast<std::uint32_t>(pBits->size());
    return true;
  }

  void KeepSound(GstBuffer* buffer, GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint rate = 0;
    gint channels = 0;
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    const char* format = gst_structure_get_string(s, "format");
    const bool bS16 = format && std::strcmp(format, "S16LE") == 0;
    gst_caps_unref(caps);
    if (!bS16 || channels <= 0 || rate <= 0) return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    const std::size_t nFrames16 = map.size / (2u * static_cast<std::size_t>(channels));
    std::lock_guard lock(soundLock);
    nSoundRate = rate;
    nSoundCarried += nFrames16;
    for (std::size_t i = 0; i < nFrames16; ++i) {
      std::int16_t v;
      std::memcpy(&v, map.data + i * 2u * static_cast<std::size_t>(channels), 2);
      sound.push_back(v);
    }
    if (sound.size() > kSoundKept) sound.erase(sound.begin(), sound.end() - kSoundKept);
    gst_buffer_unmap(buffer, &map);
  }

  static GstPadProbeReturn SoundProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    auto* core = static_cast<TDvdCore*>(self);
    if (!core->bDetached.load() && (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)) {
      GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
      core->KeepSound(buffer, pad);
      if (GstEvent* segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment* pSegment = nullptr;
        gst_event_parse_segment(segment, &pSegment);
        if (pSegment && pSegment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer)) {
          const guint64 nRunning =
              gst_segment_to_running_time(pSegment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
          if (nRunning != GST_CLOCK_TIME_NONE)
            core->nLastSoundRunningTime = static_cast<std::int64_t>(nRunning);
        }
        gst_event_unref(segment);
      }
    }
    return GST_PAD_PROBE_OK;
  }

  // The DVD element's still-frame events on their way to the overlay.
  static GstPadProbeReturn StillProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    gboolean bStill = FALSE;
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM &&
        gst_video_event_parse_still_frame(event, &bStill))
      static_cast<TDvdCore*>(self)->bInStill = bStill != FALSE;
    return GST_PAD_PROBE_OK;
  }

  void ApplyVolume() {
    if (!pVolume) return;
    const double gain = bMuted.load() ? 0.0 : MillibelToGain(nMillibel.load());
    g_object_set(pVolume, "volume", gain, nullptr);
  }

  // ---- pads of the DVD element ----
  static void PadAdded(GstElement*, GstPad* pad, gpointer self) {
    static_cast<TDvdCore*>(self)->LinkPad(pad);
  }

  void LinkPad(GstPad* pad) {
    gchar* name = gst_pad_get_name(pad);
    const std::string padName = name ? name : "";
    g_free(name);
    GstBin* bin = GST_BIN(pPipeline);
    GstPad* target = nullptr;
    if (padName.rfind("video", 0) == 0) {
      target = gst_element_get_static_pad(pOverlay, "video");
    } else if (padName.rfind("subpicture", 0) == 0) {
      target = gst_element_get_static_pad(pOverlay, "subpicture");
    } else if (padName.rfind("audio", 0) == 0) {
      std::vector<GstElement*> chain;
      if (bStreamMode) {
        chain.push_back(gst_element_factory_make("audioconvert", nullptr));
        chain.push_back(gst_element_factory_make("audioresample", nullptr));
        GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
        if (caps) {
          GstCaps* c = gst_caps_from_string("audio/x-raw,format=S16LE");
          g_object_set(caps, "caps", c, nullptr);
          gst_caps_unref(c);
        }
        chain.push_back(caps);
        GstElement* volume = gst_element_factory_make("volume", "Volume");
        chain.push_back(volume);
        GstElement* sink =
            audioSinkName.empty() ? nullptr : gst_element_factory_make(audioSinkName.c_str(), nullptr);
        if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
        if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
          g_object_set(sink, "sync", TRUE, nullptr);
        chain.push_back(sink);
        if (volume) {
          pVolume = GST_ELEMENT(gst_object_ref(volume));
          GstPad* in = gst_element_get_static_pad(volume, "sink");
          gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &TDvdCore::SoundProbe, this, nullptr);
          gst_object_unref(in);
        }
      } else {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        chain.push_back(sink);
      }
      for (GstElement* e : chain)
        if (!e) {
          for (GstElement* other : chain)
            if (other) gst_object_unref(gst_object_ref_sink(other));
          return;
        }
      for (GstElement* e : chain) gst_bin_add(bin, e);
      if (bStreamMode)
        for (GstElement* e : chain) soundBranch.push_back(GST_ELEMENT(gst_object_ref(e)));
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
      ApplyVolume();
      target = gst_element_get_static_pad(chain.front(), "sink");
    } else {
      // Streams nobody sees or hears.
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (!sink) return;
      g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
      gst_bin_add(bin, sink);
      gst_element_sync_state_with_parent(sink);
      target = gst_element_get_static_pad(sink, "sink");
    }
    if (!target) return;
    if (!gst_pad_is_linked(target)) gst_pad_link(pad, target);
    gst_object_unref(target);
  }

  // ---- navigator thread ----
  bool SendUpstream(GstEvent* event) {
    if (!pRenderer || !pRenderer->Element()) {
      gst_event_unref(event);
      return false;
    }
    GstPad* pad = gst_element_get_static_pad(pRenderer->Element(), "sink");
    if (!pad) {
      gst_event_unref(event);
      return false;
    }
    const bool bOk = gst_pad_push_event(pad, event);
    gst_object_unref(pad);
    return bOk;
  }

  bool SendToSource(GstEvent* event) {
    GstPad* in = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr;
    GstPad* out = in ? gst_pad_get_peer(in) : nullptr;
    if (in) gst_object_unref(in);
    if (!out) {
      gst_event_unref(event);
      return false;
    }
    const bool bOk = gst_pad_send_event(out, event);
    gst_object_unref(out);
    return bOk;
  }

  bool SendCommand(GstNavigationCommand command) {
    return SendUpstream(gst_navigation_event_new_command(command));
  }

  bool SendKey(const char* key) {
    return SendUpstream(gst_navigation_event_new_key_press(key, GST_NAVIGATION_MODIFIER_NONE));
  }

  bool SeekTo(std::int32_t nFormat, std::int64_t value) {
    if (nFormat == GST_FORMAT_UNDEFINED) return false;
    // Straight into the DVD element's picture pad: it answers a seek once.
    return SendToSource(gst_event_new_seek(1.0, static_cast<GstFormat>(nFormat), GST_SEEK_FLAG_FLUSH,
                                           GST_SEEK_TYPE_SET, value, GST_SEEK_TYPE_NONE,
                                           static_cast<gint64>(GST_CLOCK_TIME_NONE)));
  }

  std::int64_t Query(std::int32_t nFormat, bool bDuration) {
    gint64 value = -1;
    if (nFormat == GST_FORMAT_UNDEFINED) return -1;
    const GstFormat format = static_cast<GstFormat>(nFormat);
    const gboolean ok = bDuration ? gst_element_query_duration(pPipeline, format, &value)
                                  : gst_element_query_position(pPipeline, format, &value);
    return ok ? value : -1;
  }

  // Hands the chosen audio stream to the DVD element once, in line with
  // its data. From then on the hold rewrites the DVD element's own choices
  // (made again at every seek, branch and cell) to the chosen stream, so
  // nothing is sent again. Before the demultiplexer knows the title's
  // streams, the navigator is asked for the stream by its key.
  void SelectChosenAudio(std::int32_t nTitle) {
    if (audioHold.Apply()) return;
    if (nAudioStream < 0 || nTitle <= 0 || !pInfo || nTitle > static_cast<std::int32_t>(pInfo->titles.size()))
      return;
    const TDvdTitleInfo& title = pInfo->titles[nTitle - 1];
    const std::int32_t nStream = nAudioStream.load();
    if (nStream >= static_cast<std::int32_t>(title.audioSubstreams.size())) return;
    const char key[2] = {static_cast<char>('1' + title.audioSubstreams[static_cast<std::size_t>(nStream)]),
                         0};
    SendKey(key);
  }

  // The current angle and the angle count, as the DVD element tells them.
  bool QueryAngles(std::uint32_t* pCurrent, std::uint32_t* pCount) {
    GstPad* in = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr;
    GstPad* out = in ? gst_pad_get_peer(in) : nullptr;
    if (in) gst_object_unref(in);
    if (!out) return false;
    GstQuery* query = gst_navigation_query_new_angles();
    guint nCurrent = 0;
    guint nCount = 0;
    const bool bOk =
        gst_pad_query(out, query) && gst_navigation_query_parse_angles(query, &nCurrent, &nCount);
    gst_query_unref(query);
    gst_object_unref(out);
    if (!bOk || nCount < 1 || nCurrent < 1 || nCurrent > nCount) return false;
    *pCurrent = nCurrent;
    *pCount = nCount;
    return true;
  }

  // Steps through the angles to the one asked for (1-based). The DVD
  // element switches without a flush, so the pictures of the old angle
  // already on their way would still be shown: a changed angle is sought
  // again at the picture's own time, whose flush drops them (as every other
  // move of the disc does), and the new angle plays on from there.
  bool SelectAngle(std::uint32_t nAngle) {
    std::uint32_t nCurrent = 0;
    std::uint32_t nCount = 0;
    if (!QueryAngles(&nCurrent, &nCount) || nAngle < 1 || nAngle > nCount) return false;
    const std::uint32_t nBefore = nCurrent;
    for (std::uint32_t i = 0; i < nCount && nCurrent != nAngle; ++i) {
      if (!SendCommand(GST_NAVIGATION_COMMAND_NEXT_ANGLE) || !QueryAngles(&nCurrent, &nCount)) return false;
    }
    if (nCurrent != nAngle) return false;
    if (nCurrent != nBefore) {
      const std::int64_t nAt = Query(GST_FORMAT_TIME, false);
      if (nAt >= 0) SeekTo(GST_FORMAT_TIME, nAt);
    }
    return true;
  }

  const TDvdTitleInfo* TitleInfo(std::int32_t nTitle) const {
    if (!pInfo || nTitle < 1 || nTitle > static_cast<std::int32_t>(pInfo->titles.size())) return nullptr;
    return &pInfo->titles[nTitle - 1];
  }

  // Reads where the navigator and the picture are and publishes it.
  void Refresh() {
    // The DVD element registers its formats when its source is made.
    if (nTitleFormat == GST_FORMAT_UNDEFINED)
      nTitleFormat = static_cast<std::int32_t>(gst_format_get_by_nick("title"));
    if (nChapterFormat == GST_FORMAT_UNDEFINED)
      nChapterFormat = static_cast<std::int32_t>(gst_format_get_by_nick("chapter"));
    const std::int64_t nTitlePos = Query(nTitleFormat, false);
    const std::int64_t nNavChapter = Query(nChapterFormat, false);
    const std::int64_t nTime = Query(static_cast<std::int32_t>(GST_FORMAT_TIME), false);
    const std::int64_t nDuration = Query(static_cast<std::int32_t>(GST_FORMAT_TIME), true);
    // A flushing seek or a branch of the navigator takes the pipeline back
    // to PAUSED until its picture is there again; it still plays then (a
    // chapter command in that time must not be taken for one given while
    // paused): what counts is the state it was last set to.
    GST_OBJECT_LOCK(pPipeline);
    const bool bPaused = GST_STATE_TARGET(pPipeline) == GST_STATE_PAUSED;
    GST_OBJECT_UNLOCK(pPipeline);
    const std::int32_t nTitle = nTitlePos > 0 ? static_cast<std::int32_t>(nTitlePos) : 0;
    const TDvdTitleInfo* title =
        (pInfo && nTitle > 0 && nTitle <= static_cast<std::int32_t>(pInfo->titles.size()))
            ? &pInfo->titles[nTitle - 1]
            : nullptr;
    if (nTitlePos >= 0) nLastTitle = nTitle;
    state.Update([&](TDvdSnapshot& s) {
      if (nTitlePos < 0) return;  // the navigator is not ready yet
      s.nTitle = nTitle;
      s.bInMenu = nTitle == 0;
      s.nDomain = nTitle == 0 ? DVD_DOMAIN_TITLE_SET_MENU : DVD_DOMAIN_TITLE;
      s.nTime = nTime >= 0 && nTitle > 0 ? nTime / 100 : 0;
      s.nTitleLength = title ? title->nLength : (nTitle > 0 && nDuration > 0 ? nDuration / 100 : 0);
      s.nChapter = title && !title->chapterStarts.empty()
                       ? DvdChapterOfPicture(s.nTime, title->chapterStarts, title->nFramesPerSecond)
                       : (nTitle > 0 ? static_cast<std::int32_t>(std::max<std::int64_t>(nNavChapter, 0)) : 0);
      s.nProhibited = title ? title->nProhibited : (nTitle == 0 && pInfo ? pInfo->nMenuProhibited : 0);
      if (s.nState != DVD_STATE_BUILT) s.nState = bPaused ? DVD_STATE_PAUSED : DVD_STATE_PLAYING;
      s.bStill = nTitle == 0 || bInStill.load();
    });
  }

  // ---- sinks left behind by a flush ----
  // (DvdSinksLeftBehind, below the session's parts.)
  using TLeftBehind = TDvdSinksLeft;

  // Does what the pipeline missed: back to PAUSED and on to PLAYING, the
  // running time starting anew as the flush meant (its first buffers are
  // at running time 0).
  void RestartSinks() {
    gst_element_set_state(pPipeline, GST_STATE_PAUSED);
    gst_element_set_start_time(pPipeline, 0);
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
  }

  // Mends sinks seen left behind the same way over kSinksBehindWait: a
  // PLAYING pipeline is restarted; a sink passed over is set PLAYING itself
  // (the pipeline gave it the new base time on its way), and the pipeline
  // takes it up again at the next flush.
  void MendSinksLeftBehind() {
    std::vector<GstElement*> left;
    const TLeftBehind eLeft = DvdSinksLeftBehind(pPipeline, &left);
    const auto now = std::chrono::steady_clock::now();
    if (eLeft == DVD_SINKS_NONE_LEFT) {
      sinksBehindSince.reset();
    } else if (!sinksBehindSince || eLeft != eSinksBehind) {
      sinksBehindSince = now;
      eSinksBehind = eLeft;
    } else if (now - *sinksBehindSince >= kSinksBehindWait) {
      sinksBehindSince.reset();
      if (eLeft == DVD_SINKS_LEFT_BY_PLAYING_PIPELINE || eLeft == DVD_SINKS_PREROLLED_UNSEEN) RestartSinks();
      if (eLeft == DVD_SINKS_PASSED_OVER)
        for (GstElement* sink : left) gst_element_set_state(sink, GST_STATE_PLAYING);
    }
    for (GstElement* sink : left) gst_object_unref(sink);
  }

  // Sound that stops while pictures go on (no new samples for
  // kSoundStallWait while the pictures advance, in a title that plays): the
  // sound branch is taken up again and the held stream selected again, and
  // the stand of the branch is logged.
  void WatchSound() {
    if (!bStreamMode || soundBranch.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t nSamples = 0;
    {
      std::lock_guard lock(soundLock);
      nSamples = nSoundCarried;
    }
    const std::uint64_t nPictures = nFrames.load();
    const TDvdSnapshot s = state.Read();
    GST_OBJECT_LOCK(pPipeline);
    const bool bPlaying =
        GST_STATE(pPipeline) == GST_STATE_PLAYING && GST_STATE_PENDING(pPipeline) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(pPipeline);
    if (nSamples != nWatchSamples || nWatchSamples == 0 || !bPlaying || s.nTitle <= 0 ||
        s.nState != DVD_STATE_PLAYING) {
      // Sound comes (or none is due): the watch starts again from here.
      nWatchSamples = nSamples;
      nWatchFrames = nPictures;
      soundSeen = now;
      return;
    }
    if (now - soundSeen < kSoundStallWait || nPictures < nWatchFrames + 5) return;
    if (now - lastSoundRestart < 4 * kSoundStallWait) return;
    lastSoundRestart = now;
    ++nSoundRestarts;
    GstElement* sink = soundBranch.back();
    GST_OBJECT_LOCK(sink);
    const GstState eSink = GST_STATE(sink);
    const GstState eSinkPending = GST_STATE_PENDING(sink);
    GST_OBJECT_UNLOCK(sink);
    std::int64_t nClockRunning = -1;
    if (GstClock* clock = gst_element_get_clock(pPipeline)) {
      nClockRunning =
          static_cast<std::int64_t>(gst_clock_get_time(clock) - gst_element_get_base_time(pPipeline));
      gst_object_unref(clock);
    }
    std::fprintf(stderr,
                 "tovrin: DVD sound stopped while pictures go on (title %d, %llu pictures in %lld ms, sound "
                 "sink %s/%s, newest sound at %.3f s, clock at %.3f s, held substream %d): the sound branch "
                 "is taken up again\n",
                 s.nTitle, static_cast<unsigned long long>(nPictures - nWatchFrames),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(now - soundSeen).count()),
                 gst_element_state_get_name(eSink), gst_element_state_get_name(eSinkPending),
                 static_cast<double>(nLastSoundRunningTime.load()) / 1e9,
                 static_cast<double>(nClockRunning) / 1e9, audioHold.HeldSubstream());
    for (auto it = soundBranch.rbegin(); it != soundBranch.rend(); ++it)
      gst_element_sync_state_with_parent(*it);
    audioHold.Apply();
    nWatchFrames = nPictures;
    soundSeen = now;
  }

  void NavigatorLoop() {
    while (queue.RunOne(kNavigatorWait)) {
      if (queue.Closed()) continue;
      Refresh();
      MendSinksLeftBehind();
      WatchSound();
    }
  }
};

// ---------------------------------------------------------------------------
// Sinks left behind by a flush

namespace {

// Walks the pipeline's sinks and, inside a sink that is a bin (the audio
// output the platform picks is one), the sinks it holds: a sink settled
// PAUSED goes to pLeft (the outermost one: setting it sets what it holds);
// whether any settled PLAYING and whether all are settled PAUSED.
void WalkSinks(GstBin* pBin, std::vector<GstElement*>* pLeft, bool* pAnyPlaying, bool* pAllPaused,
               int nDepth) {
  WalkGstIterator(gst_bin_iterate_sinks(pBin), [&](gpointer object) {
    GstElement* sink = GST_ELEMENT(object);
    GST_OBJECT_LOCK(sink);
    const bool bSettled = GST_STATE_PENDING(sink) == GST_STATE_VOID_PENDING;
    const GstState eSink = GST_STATE(sink);
    GST_OBJECT_UNLOCK(sink);
    if (!bSettled || eSink != GST_STATE_PAUSED) *pAllPaused = false;
    if (bSettled && eSink == GST_STATE_PLAYING) *pAnyPlaying = true;
    if (bSettled && eSink == GST_STATE_PAUSED) {
      pLeft->push_back(GST_ELEMENT(gst_object_ref(sink)));
    } else if (GST_IS_BIN(sink) && nDepth < 4) {
      // A bin that plays may still hold a sink left behind.
      WalkSinks(GST_BIN(sink), pLeft, pAnyPlaying, pAllPaused, nDepth + 1);
    }
    return true;
  });
}

}  // namespace

TDvdSinksLeft DvdSinksLeftBehind(GstElement* pPipeline, std::vector<GstElement*>* pLeft) {
  GST_OBJECT_LOCK(pPipeline);
  const GstState eState = GST_STATE(pPipeline);
  const GstState ePending = GST_STATE_PENDING(pPipeline);
  const bool bMeantToPlay = GST_STATE_TARGET(pPipeline) == GST_STATE_PLAYING;
  GST_OBJECT_UNLOCK(pPipeline);
  if (!bMeantToPlay) return DVD_SINKS_NONE_LEFT;
  bool bAnyPlaying = false;
  bool bAllPaused = true;
  WalkSinks(GST_BIN(pPipeline), pLeft, &bAnyPlaying, &bAllPaused, 0);
  TDvdSinksLeft eLeft = DVD_SINKS_NONE_LEFT;
  if (pLeft->empty()) {
    eLeft = DVD_SINKS_NONE_LEFT;
  } else if (eState == GST_STATE_PLAYING && ePending == GST_STATE_VOID_PENDING) {
    eLeft = DVD_SINKS_LEFT_BY_PLAYING_PIPELINE;
  } else if (eState == GST_STATE_PAUSED && ePending == GST_STATE_PLAYING) {
    // On the way to PLAYING: some sinks already PLAYING and one passed
    // over, or every sink done with its first buffer and the pipeline
    // still waiting for word of it. While a sink still waits for its first
    // buffer, that is the normal way.
    if (bAnyPlaying)
      eLeft = DVD_SINKS_PASSED_OVER;
    else if (bAllPaused)
      eLeft = DVD_SINKS_PREROLLED_UNSEEN;
  }
  if (eLeft == DVD_SINKS_NONE_LEFT) {
    for (GstElement* sink : *pLeft) gst_object_unref(sink);
    pLeft->clear();
  }
  return eLeft;
}

// ---------------------------------------------------------------------------

CDvdGraph::CDvdGraph() = default;

CDvdGraph::~CDvdGraph() { Close(); }

void CDvdGraph::Close() {
  if (!m_pCore || m_bClosed.exchange(true)) return;
  TDvdCore& core = *m_pCore;
  core.queue.Close();
  core.bDetached = true;
  core.frames.Stop();
  if (core.queue.Stuck(std::chrono::milliseconds(0)) || core.state.Read().bFailed) {
    // The navigator thread is inside the DVD element and may never come
    // back; neither may a state change of the graph. Leave both behind.
    if (core.navigator.joinable()) core.navigator.detach();
    std::lock_guard lock(g_AbandonedLock);
    if (!g_pAbandoned) g_pAbandoned = new std::vector<std::shared_ptr<TDvdCore>>;
    g_pAbandoned->push_back(m_pCore);
    return;
  }
  if (core.navigator.joinable()) core.navigator.join();
  if (core.pPipeline) gst_element_set_state(core.pPipeline, GST_STATE_NULL);
}

bool CDvdGraph::Open(TMediaRequest* pRequest) {
  if (!pRequest) return false;
  TSourceParams* pParams = SourceParamsOf(*pRequest);
  if (!pParams) return false;
  m_pRequest = pRequest;
  m_Params = *pParams;
  m_Sender = MakeSender(m_Params);
  switch (pRequest->ePurpose) {
    case SRC_GRAB_FRAME:
    case SRC_GRAB_FRAME_RGB24:
    case SRC_GRAB_FRAME_CONFIG: m_bGrabMode = true; break;
    case SRC_STREAM: m_bGrabMode = false; break;
    default: return false;
  }
  // The pane that shows the channel. A channel that no pane shows gets no
  // graph: its owner does not answer. A one-shot grab without an owner
  // (its picture goes to the request's frame buffer) has no pane to ask.
  if (m_Params.pCallback) {
    TDvdRequest window;
    window.nOp = 1;
    window.nCommand = DVD_CMD_VIDEO_WINDOW;
    m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_VIDEO_WINDOW, &m_Sender, &window);
    if (!window.bOk || !window.pWindow) return false;
    m_pVideoWindow = window.pWindow;
    m_VideoRect = window.rect;
  } else if (!m_bGrabMode) {
    return false;
  }
  m_Folder = (pRequest->pPath && !pRequest->pPath->empty()) ? *pRequest->pPath : std::string("/dev/dvd");
  // Tables that would end the process inside the DVD element are read in
  // a child first; a volume that is no volume at all is left to the DVD
  // element, which says so in its own words.
  std::string damage;
  if (CheckDvdVolumeApart(m_Folder, &damage) == DVD_VOLUME_DAMAGED) {
    std::fprintf(stderr, "tovrin: DVD volume %s refused: %s\n", m_Folder.c_str(), damage.c_str());
    platform::ShowMessage(damage, kDvdRenderFailedCaption);
    return false;
  }
  if (!BuildGraph() || !StartGraph()) return false;
  if (pRequest->nDeviceCategory != 6) pRequest->nDeviceKind = 6;
  return true;
}

bool CDvdGraph::BuildGraph() {
  if (!RegisterElements()) return false;
  auto core = std::make_shared<TDvdCore>();
  core->bStreamMode = !m_bGrabMode;
  core->bRgb32 = m_pRequest->ePixelFormat == PF_RGB32;
  if (core->bStreamMode) {
    const char* pSink = std::getenv(kAudioSinkVariable);
    core->audioSinkName = (pSink && *pSink) ? pSink : "autoaudiosink";
  }
  core->pPipeline = gst_pipeline_new(GraphName(core.get()).c_str());
  core->pSource = gst_element_factory_make("rsndvdbin", "DvdSource");
  core->pOverlay = gst_element_factory_make("dvdspu", "SubpictureOverlay");
  GstElement* convert = gst_element_factory_make("videoconvert", "VideoConvert");
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  core->pGrabber = new CSampleGrabber("SGvid");
  core->pRenderer = new CNullRenderer("NullRenderer");
  if (!core->pPipeline || !core->pSource || !core->pOverlay || !convert || !filter ||
      !core->pGrabber->Valid() || !core->pRenderer->Valid()) {
    // A build without the DVD elements: no renderer can be added.
    for (GstElement* e : {core->pSource, core->pOverlay, convert, filter})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    core->pSource = core->pOverlay = nullptr;
    return false;
  }
  GstCaps* caps = gst_caps_from_string(core->bRgb32 ? "video/x-raw,format=BGRx" : "video/x-raw,format=BGR");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(core->pSource, "device", m_Folder.c_str(), nullptr);
  core->pRenderer->SetSync(core->bStreamMode);
  core->pGrabber->SetCallback(core.get());
  GstBin* bin = GST_BIN(core->pPipeline);
  gst_bin_add_many(bin, core->pSource, core->pOverlay, convert, filter, core->pGrabber->Element(),
                   core->pRenderer->Element(), nullptr);
  if (!gst_element_link_many(core->pOverlay, convert, filter, core->pGrabber->Element(),
                             core->pRenderer->Element(), nullptr)) {
    m_pCore = core;
    return false;
  }
  g_signal_connect(core->pSource, "pad-added", G_CALLBACK(&TDvdCore::PadAdded), core.get());
  if (GstPad* video = gst_element_get_static_pad(core->pOverlay, "video")) {
    gst_pad_add_probe(video, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TDvdCore::StillProbe, core.get(), nullptr);
    gst_object_unref(video);
  }
  core->pBus = gst_element_get_bus(core->pPipeline);
  core->nTitleFormat = static_cast<std::int32_t>(gst_format_get_by_nick("title"));
  core->nChapterFormat = static_cast<std::int32_t>(gst_format_get_by_nick("chapter"));
  if (m_Params.pVolumeLevel && m_Params.pVolumeMaximum)
    core->nMillibel = VolumeToMillibel(m_Params.pVolumeLevel->load(), m_Params.pVolumeMaximum->load());
  if (m_Params.pSoundFlag) core->bMuted = !m_Params.pSoundFlag->load();
  m_pCore = core;
  // The renderer, tried in the platform's order on the graph as built (the
  // grabber's null renderer is in it): none that can be added fails the
  // build without a box; so does a refused destination rectangle.
  DShowVideoRenderer::TVideoWindow window;
  window.pHandle = m_pVideoWindow;
  window.client = m_VideoRect;
  std::weak_ptr<TDvdCore> weak = core;
  m_pVideoRenderer = DShowVideoRenderer::AddFirstRenderer(
      bin, window, false,
      DShowVideoRenderer::RendererSearchOrder(
          [weak](Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) {
            const std::shared_ptr<TDvdCore> locked = weak.lock();
            return locked && locked->PictureDib(pHeader, pBits);
          }));
  if (!m_pVideoRenderer || m_pVideoRenderer->SetVideoPosition(&m_VideoRect) != DShowVideoRenderer::kOk)
    return false;
  return true;
}

bool CDvdGraph::StartGraph() {
  TDvdCore& core = *m_pCore;
  GstStateChangeReturn eReady;
  GstElement* pDemultiplexer = nullptr;
  if (g_bDemultiplexerMade.load(std::memory_order_acquire)) {
    eReady = gst_element_set_state(core.pPipeline, GST_STATE_READY);
  } else {
    std::lock_guard lock(g_ReadyLock);
    eReady = gst_element_set_state(core.pPipeline, GST_STATE_READY);
    pDemultiplexer = gst_bin_get_by_name(GST_BIN(core.pSource), "dvddemux");
    if (pDemultiplexer) g_bDemultiplexerMade.store(true, std::memory_order_release);
  }
  // The DVD element makes its demultiplexer and audio selector when readied.
  if (!pDemultiplexer) pDemultiplexer = gst_bin_get_by_name(GST_BIN(core.pSource), "dvddemux");
  GstElement* pSelector = gst_bin_get_by_name(GST_BIN(core.pSource), "audioselect");
  if (pDemultiplexer && pSelector) core.audioHold.Attach(pDemultiplexer, pSelector);
  if (pDemultiplexer) core.subpictureHold.Attach(pDemultiplexer);
  if (pDemultiplexer) gst_object_unref(pDemultiplexer);
  if (pSelector) gst_object_unref(pSelector);
  if (eReady == GST_STATE_CHANGE_FAILURE ||
      gst_element_set_state(core.pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The DVD element says why on the bus (a missing drive, a file, a folder
    // that holds no volume): shown once, as the reason the graph failed.
    std::string reason;
    GstMessage* msg = gst_bus_timed_pop_filtered(core.pBus, 500 * GST_MSECOND, GST_MESSAGE_ERROR);
    if (msg) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      if (error && error->message) reason = error->message;
      if (error) g_error_free(error);
      gst_message_unref(msg);
    }
    if (reason.empty()) reason = "The DVD volume cannot be played.";
    if (reason.size() > 100) reason.resize(100);
    platform::ShowMessage(reason, kDvdRenderFailedCaption);
    gst_element_set_state(core.pPipeline, GST_STATE_NULL);
    return false;
  }
  ReadDvdVolumeInfo(m_Folder, &m_Info);
  ReadDvdText(m_Folder, &m_Info.texts);
  core.info = m_Info;
  core.pInfo = &core.info;
  core.state.Update([](TDvdSnapshot& s) {
    s.nState = DVD_STATE_PLAYING;
    s.nProhibited = 0xffffffffu;
  });
  if (core.bStreamMode && m_Params.pCallback) {
    // Values, not the session: the frame stream ends before the session does.
    const TMediaOwnerCallback pCallback = m_Params.pCallback;
    const TMediaSender sender = m_Sender;
    core.deliver = [pCallback, sender](const TMediaFrameNotice& notice) {
      TMediaFrameNotice copy = notice;
      pCallback(sender.pContext, MEDIA_NOTIFY_FRAME, &sender, &copy);
    };
  }
  std::shared_ptr<TDvdCore> shared = m_pCore;
  core.navigator = std::thread([shared] { shared->NavigatorLoop(); });
  return true;
}

bool CDvdGraph::RunLoop() {
  if (!m_pCore) return false;
  TDvdCore& core = *m_pCore;
  const auto start = std::chrono::steady_clock::now();
  bool bOk = true;
  for (;;) {
    GstMessage* msg = gst_bus_timed_pop(core.pBus, kBusWaitMs * GST_MSECOND);
    if (msg) {
      const GstMessageType type = GST_MESSAGE_TYPE(msg);
      gst_message_unref(msg);
      if (type == GST_MESSAGE_ERROR) {
        bOk = false;
        break;
      }
      if (type == GST_MESSAGE_EOS) break;
    }
    if (m_Params.pStopFlag && m_Params.pStopFlag->load()) break;
    if (core.queue.Stuck(DvdCommandTimeout()) || core.state.Read().bFailed) {
      core.state.Update([](TDvdSnapshot& s) { s.bFailed = true; });
      bOk = false;
      break;
    }
    if (m_bGrabMode) {
      if (core.nFrames.load() > 0) break;
      if (std::chrono::steady_clock::now() - start > kDvdGrabTimeout) {
        bOk = false;
        break;
      }
    }
  }
  if (m_bGrabMode) FinishGrab(bOk && core.nFrames.load() > 0);
  return bOk && (!m_bGrabMode || core.nFrames.load() > 0);
}

void CDvdGraph::FinishGrab(bool bPicture) {
  if (!bPicture || !m_pRequest) return;
  Dib::TBitmapInfoHeader header;
  std::vector<std::uint8_t> bits;
  if (!CurrentImage(&header, &bits)) return;
  const std::int32_t nWidth = header.biWidth;
  const std::int32_t nHeight = header.biHeight;
  m_pRequest->nWidth = nWidth;
  m_pRequest->nHeight = nHeight;
  TFrameBuffer* pFrame = m_pRequest->pFrameBuffer;
  if (pFrame && m_pRequest->ePixelFormat == PF_RGB32) {
    FreeFrameBuffer(pFrame);
    pFrame->ePixelFormat = PF_RGB32;
    pFrame->nWidth = nWidth;
    pFrame->nHeight = nHeight;
    pFrame->nRowAlignment = 4;
    pFrame->nHeightAlignment = 1;
    if (AllocFrameBuffer(pFrame)) {
      const std::int32_t nStride = DibStride(nWidth, 24);
      for (std::int32_t y = 0; y < nHeight; ++y) {
        const std::uint8_t* s = bits.data() + static_cast<std::size_t>(y) * nStride;
        std::uint8_t* d = pFrame->pBuffer + static_cast<std::size_t>(y) * pFrame->nStride;
        for (std::int32_t x = 0; x < nWidth; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 0;
        }
      }
    }
  }
  if (m_pRequest->ePurpose == SRC_GRAB_FRAME && m_Params.eExtensionTag == MEDIA_REQ_DVD)
    if (TDvdDirectoryRecord* pRecord = m_Params.pExtension.Get<TDvdDirectoryRecord>())
      StoreDvdDirectory(*pRecord, m_Folder);
}

// ---------------------------------------------------------------------------
// Control

bool CDvdGraph::Navigate(std::function<bool(TDvdCore&)> job) {
  if (!m_pCore) return false;
  std::shared_ptr<TDvdCore> core = m_pCore;
  if (core->state.Read().bFailed) return false;
  const auto result = core->queue.Call(
      [core, job = std::move(job)] {
        const bool bOk = job(*core);
        core->Refresh();
        return bOk;
      },
      DvdCommandTimeout());
  if (result == CDvdCommandQueue::JOB_TIMED_OUT) {
    core->state.Update([](TDvdSnapshot& s) { s.bFailed = true; });
    return false;
  }
  return result == CDvdCommandQueue::JOB_DONE;
}

int CDvdGraph::Play() {
  const bool bOk = Navigate([](TDvdCore& core) {
    const TDvdSnapshot now = core.state.Read();
    if (now.nState == DVD_STATE_NONE) return false;
    if (now.nState == DVD_STATE_PLAYING) {
      // Playing already: only a still of a title has anything to end. The
      // DVD element ends a still only when its time is up or the disc
      // branches: the step to the next program (the title's next chapter,
      // or what follows the title's last one) ends it and goes on from
      // there. A menu's still waits for a button.
      core.Refresh();
      if (core.state.Read().nTitle <= 0 || !core.bInStill.load()) return false;
      return core.SendKey("period");
    }
    if (now.nState == DVD_STATE_BUILT) {
      // Stopped: the navigator was reset, and the disc starts again as the
      // DVD element starts a disc (its title menu, else its root menu,
      // else its first title), with the disc's own streams.
      core.audioHold.Hold(-1);
      core.subpictureHold.Release();
      core.nAudioStream = -1;
      if (!core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU) &&
          !core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU) && !core.SeekTo(core.nTitleFormat, 1))
        return false;
      // Each of those flushed the pipeline before it returned: what comes
      // now is the disc's start.
      core.bHeld = false;
    }
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_PLAYING; });
    return gst_element_set_state(core.pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  });
  return bOk ? 0 : -1;
}

int CDvdGraph::Pause() {
  const bool bOk = Navigate([](TDvdCore& core) {
    const bool bDone = gst_element_set_state(core.pPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_PAUSED; });
    return bDone;
  });
  return bOk ? 0 : -1;
}

int CDvdGraph::Stop() {
  // The graph holds still where it is; the next Play starts the disc anew
  // (the navigator is reset on a stop).
  const bool bOk = Navigate([](TDvdCore& core) {
    if (core.state.Read().nState == DVD_STATE_NONE) return false;
    {
      std::lock_guard hold(core.holdLock);
      core.bHeld = true;
    }
    const bool bDone = gst_element_set_state(core.pPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_BUILT; });
    return bDone;
  });
  return bOk ? 0 : -1;
}

TDvdSnapshot CDvdGraph::Snapshot() const { return m_pCore ? m_pCore->state.Read() : TDvdSnapshot{}; }

bool CDvdGraph::Failed() const { return m_pCore && m_pCore->state.Read().bFailed; }

bool CDvdGraph::GetPosition(TMediaPosition* pPosition) const {
  if (!pPosition || !m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nTitle <= 0) return false;  // a menu has no place in a title
  const TDvdTitleInfo* title = (s.nTitle > 0 && s.nTitle <= static_cast<std::int32_t>(m_Info.titles.size()))
                                   ? &m_Info.titles[s.nTitle - 1]
                                   : nullptr;
  const TDvdTimeCode code = DvdTimeCodeOf(s.nTime, title ? title->nFramesPerSecond : 25);
  *pPosition = TMediaPosition{};
  pPosition->eKind = MEDIA_POS_DVD_LOCATION;
  pPosition->nPosition = s.nTime;
  pPosition->nHours = static_cast<std::uint8_t>(code.nHours);
  pPosition->nMinutes = static_cast<std::uint8_t>(code.nMinutes);
  pPosition->nSeconds = static_cast<std::uint8_t>(code.nSeconds);
  pPosition->nFrames = static_cast<std::uint8_t>(code.nFrames);
  pPosition->nTitle = s.nTitle;
  pPosition->nChapter = s.nChapter;
  return true;
}

bool CDvdGraph::GetProgress(TMediaProgress* pProgress) const {
  if (!pProgress) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nTitleLength <= 0) return false;
  pProgress->nPosition = s.nTime / 10000000 * 10000000;
  pProgress->nDuration = s.nTitleLength;
  return true;
}

bool CDvdGraph::SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) {
  if (nDenominator == 0 || nNumerator == nDenominator) return false;
  return Navigate([nNumerator, nDenominator](TDvdCore& core) {
    // A fraction of the title on screen now.
    core.Refresh();
    const TDvdSnapshot now = core.state.Read();
    if (now.nTitle <= 0 || now.nTitleLength <= 0) return false;
    std::int64_t nPosition =
        static_cast<std::int64_t>(static_cast<float>(nNumerator) / static_cast<float>(nDenominator) *
                                  static_cast<float>(now.nTitleLength));
    nPosition = std::clamp<std::int64_t>(nPosition, 0, now.nTitleLength);
    // Whole seconds, as a time code of the title.
    const std::int64_t nTarget = nPosition / 10000000 * 10000000;
    return core.SeekTo(static_cast<std::int32_t>(GST_FORMAT_TIME), nTarget * 100);
  });
}

bool CDvdGraph::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  return SetAudioVolume(VolumeToMillibel(nLevel, nMaximum));
}

bool CDvdGraph::SetAudioVolume(std::int32_t nMillibel) {
  if (!m_pCore) return false;
  m_pCore->nMillibel = std::clamp(nMillibel, kVolumeSilence, kVolumeFull);
  m_pCore->ApplyVolume();
  return m_pCore->pVolume != nullptr;
}

bool CDvdGraph::EnableSound(bool bOn) {
  if (!m_pCore) return false;
  m_pCore->bMuted = !bOn;
  m_pCore->ApplyVolume();
  return m_pCore->pVolume != nullptr;
}

double CDvdGraph::AppliedGain() const {
  if (!m_pCore || !m_pCore->pVolume) return -1.0;
  gdouble gain = 0.0;
  g_object_get(m_pCore->pVolume, "volume", &gain, nullptr);
  return gain;
}

bool CDvdGraph::SetVideoRect(TDvdRequest& request) {
  m_VideoRect = request.rect;
  request.bOk =
      m_pVideoRenderer && m_pVideoRenderer->SetVideoPosition(&request.rect) == DShowVideoRenderer::kOk;
  return request.bOk;
}

const TDvdTitleInfo* CDvdGraph::CurrentTitleInfo() const {
  const TDvdSnapshot s = Snapshot();
  if (s.nTitle <= 0 || s.nTitle > static_cast<std::int32_t>(m_Info.titles.size())) return nullptr;
  return &m_Info.titles[s.nTitle - 1];
}

bool CDvdGraph::IsCommandAllowed(std::int32_t nCode) const {
  if (!m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.bFailed) return false;
  return IsDvdCommandAllowed(nCode, s.nDomain, s.nProhibited);
}

bool CDvdGraph::HandleKey(std::int32_t nKey) {
  TDvdRequest request;
  switch (nKey) {
    case DVD_KEY_ENTER: request.nCommand = DVD_CMD_ACTIVATE; break;
    case DVD_KEY_LEFT: request.nCommand = DVD_CMD_BUTTON_LEFT; break;
    case DVD_KEY_UP: request.nCommand = DVD_CMD_BUTTON_UP; break;
    case DVD_KEY_RIGHT: request.nCommand = DVD_CMD_BUTTON_RIGHT; break;
    case DVD_KEY_DOWN: request.nCommand = DVD_CMD_BUTTON_DOWN; break;
    default: return false;
  }
  return Command(request);
}

bool CDvdGraph::SelectAtPosition(double x, double y) {
  return Navigate([x, y](TDvdCore& core) {
    return core.SendUpstream(gst_navigation_event_new_mouse_move(x, y, GST_NAVIGATION_MODIFIER_NONE));
  });
}

bool CDvdGraph::ActivateAtPosition(double x, double y) {
  return Navigate([x, y](TDvdCore& core) {
    return core.SendUpstream(
        gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
  });
}

bool CDvdGraph::CurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const {
  if (!m_pCore || !pHeader || !pBits) return false;
  return m_pCore->PictureDib(pHeader, pBits);
}

bool CDvdGraph::RecentSound(std::vector<std::int16_t>* pSamples, std::int32_t* pRate) const {
  if (!m_pCore || !pSamples) return false;
  std::lock_guard lock(m_pCore->soundLock);
  *pSamples = m_pCore->sound;
  if (pRate) *pRate = m_pCore->nSoundRate;
  return !m_pCore->sound.empty();
}

std::size_t CDvdGraph::SoundKept() { return kSoundKept; }

std::uint64_t CDvdGraph::SoundSamplesCarried() const {
  if (!m_pCore) return 0;
  std::lock_guard lock(m_pCore->soundLock);
  return m_pCore->nSoundCarried;
}

bool CDvdGraph::WaitForState(const std::function<bool(const TDvdSnapshot&)>& test,
                             std::chrono::milliseconds timeout) const {
  return m_pCore && m_pCore->state.WaitFor(test, timeout);
}

bool CDvdGraph::WaitForFrame(std::uint64_t nAfter, std::chrono::milliseconds timeout) const {
  if (!m_pCore) return false;
  return m_pCore->state.WaitFor([nAfter](const TDvdSnapshot& s) { return s.nFrames > nAfter; }, timeout);
}

bool CDvdGraph::WaitPicturesHandedOn(std::chrono::milliseconds timeout) const {
  return m_pCore && m_pCore->frames.WaitDrained(timeout);
}

// ---------------------------------------------------------------------------
// Commands

bool CDvdGraph::Command(TDvdRequest& request) {
  request.bOk = false;
  if (!m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nState == DVD_STATE_NONE || s.bFailed) return false;
  bool bOk = false;
  switch (request.nCommand) {
    case DVD_CMD_TITLE_MENU:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU); });
      break;
    case DVD_CMD_ROOT_MENU:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU); });
      break;
    case DVD_CMD_RESUME:
      bOk = Navigate([](TDvdCore& core) {
        // Only a menu on screen has somewhere to resume to (as the
        // navigator sees it now, not as last published).
        core.Refresh();
        if (!core.state.Read().bInMenu) return false;
        return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_MENU);
      });
      break;
    case DVD_CMD_NEXT_CHAPTER:
    case DVD_CMD_PREV_CHAPTER: {
      if (s.nState != DVD_STATE_PLAYING) {
        bOk = true;  // paused or stopped: nothing to move
        break;
      }
      const std::int32_t nStep = request.nCommand == DVD_CMD_NEXT_CHAPTER ? 1 : -1;
      bOk = Navigate([nStep](TDvdCore& core) {
        // From the chapter of the picture shown now.
        core.Refresh();
        const TDvdSnapshot now = core.state.Read();
        const TDvdTitleInfo* title = core.TitleInfo(now.nTitle);
        const std::int32_t nTarget = now.nChapter + nStep;
        if (!title || nTarget < 1 || nTarget > title->nChapters) return false;
        return core.SeekTo(core.nChapterFormat, nTarget);
      });
      break;
    }
    case DVD_CMD_TITLE_LIST: bOk = FillTitleList(request); break;
    case DVD_CMD_NAVIGATE: {
      const auto* record = static_cast<const ZarnTypes::TDvdVolumeInfo*>(request.pParameters);
      const TDvdPlayRequest* choice = record ? record->play : nullptr;
      if (!choice) break;
      if (choice->kind == DVD_PLAY_TITLE_MENU) {
        // The platform's DVD element carries the title menu out.
        bOk =
            Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU); });
      } else if (choice->kind == DVD_PLAY_ROOT_MENU) {
        bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU); });
      } else if (choice->kind == DVD_PLAY_TITLE || choice->kind == DVD_PLAY_CHAPTER) {
        const std::int32_t nTitle = choice->title;
        const std::int32_t nChapter = choice->chapter;
        if (nTitle < 1 || nTitle > static_cast<std::int32_t>(m_Info.titles.size())) break;
        if (nChapter < 1 || nChapter > m_Info.titles[nTitle - 1].nChapters) break;
        bOk = Navigate([nTitle, nChapter](TDvdCore& core) {
          // A menu that waits in a still frame never lets a seek land: the
          // DVD element would loop for ever. A menu call ends the still
          // (it branches to the menu's start), and the seek follows at once.
          const std::int64_t nNow = core.Query(core.nTitleFormat, false);
          const bool bFromMenu = nNow <= 0;
          if (bFromMenu && !core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU)) return false;
          bool bSought = core.SeekTo(core.nTitleFormat, nTitle);
          if (bSought && nChapter > 1) bSought = core.SeekTo(core.nChapterFormat, nChapter);
          core.nLastTitle = nTitle;
          return bSought;
        });
      }
      break;
    }
    case DVD_CMD_SAVE_PICTURE: bOk = SavePicture(request); break;
    case DVD_CMD_AUDIO_LIST: bOk = FillStreamList(request, true); break;
    case DVD_CMD_SUBPICTURE_LIST: bOk = FillStreamList(request, false); break;
    case DVD_CMD_ANGLE_LIST: {
      auto* record = static_cast<TDvdStreamList*>(request.pParameters);
      if (!record) break;
      // The job may still run after a caller that gave up: it fills its own.
      auto angles = std::make_shared<std::pair<std::uint32_t, std::uint32_t>>(0, 0);
      bOk = Navigate([angles](TDvdCore& core) { return core.QueryAngles(&angles->first, &angles->second); });
      if (!bOk) break;
      record->count = static_cast<std::int32_t>(angles->second);
      record->current = static_cast<std::int32_t>(angles->first);
      if (record->items)
        for (std::int32_t i = 1; i <= record->count; ++i)
          record->items->push_back(TDvdStreamItem{i, "Angle " + std::to_string(i)});
      break;
    }
    case DVD_CMD_SELECT_AUDIO: {
      const auto* record = static_cast<const TDvdStreamList*>(request.pParameters);
      if (!record || record->current < 0) break;
      const std::int32_t nStream = record->current;
      bOk = Navigate([nStream](TDvdCore& core) {
        // A stream of the title on screen now.
        core.Refresh();
        const TDvdTitleInfo* title = core.TitleInfo(core.state.Read().nTitle);
        if (!title || nStream >= static_cast<std::int32_t>(title->audioSubstreams.size())) return false;
        core.nAudioStream = nStream;
        // Held before the key: the DVD element's selections of other
        // streams still on their way are not taken.
        core.audioHold.Hold(nStream);
        core.SelectChosenAudio(core.nLastTitle);
        return true;
      });
      break;
    }
    case DVD_CMD_SUBPICTURE: {
      // The stream (-1 keeps the one shown) of the title on screen, and
      // whether subpictures are shown; there is no closed-caption decoder.
      const auto* record = static_cast<const TDvdStreamList*>(request.pParameters);
      if (!record || record->current < -1) break;
      const std::int32_t nStream = record->current;
      const bool bShown = record->shown != 0;
      bOk = Navigate([nStream, bShown](TDvdCore& core) {
        core.Refresh();
        const TDvdTitleInfo* title = core.TitleInfo(core.state.Read().nTitle);
        if (!title) return false;  // a menu has no streams to choose from
        if (nStream >= static_cast<std::int32_t>(title->subpictureLanguages.size())) return false;
        if (nStream >= 0 && !core.subpictureHold.HasStream(nStream)) return false;
        core.subpictureHold.Hold(nStream, bShown);
        return core.subpictureHold.Apply();
      });
      break;
    }
    case DVD_CMD_SELECT_ANGLE: {
      const auto* record = static_cast<const TDvdStreamList*>(request.pParameters);
      if (!record || record->current < 1) break;
      const auto nAngle = static_cast<std::uint32_t>(record->current);
      bOk = Navigate([nAngle](TDvdCore& core) { return core.SelectAngle(nAngle); });
      break;
    }
    case DVD_CMD_BUTTON_UP:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_UP); });
      break;
    case DVD_CMD_BUTTON_DOWN:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DOWN); });
      break;
    case DVD_CMD_BUTTON_LEFT:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_LEFT); });
      break;
    case DVD_CMD_BUTTON_RIGHT:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_RIGHT); });
      break;
    case DVD_CMD_ACTIVATE:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_ACTIVATE); });
      break;
    case DVD_CMD_AUDIO_TEXT:
    case DVD_CMD_VIDEO_TEXT:
    case DVD_CMD_SUBPICTURE_TEXT:
    case DVD_CMD_DVD_TEXT:
    case DVD_CMD_ALL_TEXTS: bOk = AttributeText(request); break;
    default: break;
  }
  request.bOk = bOk;
  return bOk;
}

bool CDvdGraph::FillTitleList(TDvdRequest& request) {
  auto* record = static_cast<ZarnTypes::TDvdVolumeInfo*>(request.pParameters);
  if (!record || m_Info.titles.empty()) return false;
  record->volumes = m_Info.nVolumes;
  record->volume = m_Info.nVolume;
  record->side = m_Info.nSide;
  record->titleCount = static_cast<std::int32_t>(m_Info.titles.size());
  std::vector<ZarnTypes::TDvdTitleInfo>* list = record->titles;
  if (list) {
    for (std::size_t i = 0; i < m_Info.titles.size(); ++i) {
      const TDvdTitleInfo& title = m_Info.titles[i];
      const TDvdTimeCode code = DvdTimeCodeOf(title.nLength, title.nFramesPerSecond);
      list->push_back(ZarnTypes::TDvdTitleInfo{
          static_cast<std::int32_t>(i + 1), title.nChapters, static_cast<std::uint8_t>(code.nHours),
          static_cast<std::uint8_t>(code.nMinutes), static_cast<std::uint8_t>(code.nSeconds),
          static_cast<std::uint8_t>(title.nLengthFrames)});
    }
  }
  return true;
}

bool CDvdGraph::FillStreamList(TDvdRequest& request, bool bAudio) {
  auto* record = static_cast<TDvdStreamList*>(request.pParameters);
  if (!record) return false;
  // Streams of the title on screen, else of the first title (a menu).
  const TDvdTitleInfo* title = CurrentTitleInfo();
  if (!title && !m_Info.titles.empty()) title = &m_Info.titles.front();
  if (!title) return false;
  const std::vector<std::string>& languages = bAudio ? title->audioLanguages : title->subpictureLanguages;
  record->count = static_cast<std::int32_t>(languages.size());
  record->current = 0;
  if (bAudio && m_pCore) {
    // The stream chosen last.
    const std::int32_t nChosen = m_pCore->nAudioStream.load();
    if (nChosen >= 0 && nChosen < record->count) record->current = nChosen;
  }
  if (!bAudio) {
    // The stream and display state in force.
    const std::int32_t nCurrent = m_pCore ? m_pCore->subpictureHold.Current() : -1;
    if (nCurrent >= 0 && nCurrent < record->count) record->current = nCurrent;
    record->shown = (m_pCore && m_pCore->subpictureHold.Shown()) ? 1 : 0;
    record->captionsOn = 0;
  }
  if (record->items)
    for (std::int32_t i = 0; i < record->count; ++i)
      record->items->push_back(
          TDvdStreamItem{i, DvdStreamName(languages[i], i, bAudio ? "Audio track" : "Subpicture track")});
  return true;
}

bool CDvdGraph::AttributeText(TDvdRequest& request) const {
  auto* pText = static_cast<std::string*>(request.pParameters);
  if (!pText) return false;
  // The streams of the title on screen; in a menu those of the first title.
  const TDvdTitleInfo* title = CurrentTitleInfo();
  if (!title && !m_Info.titles.empty()) title = &m_Info.titles.front();
  const auto audio = [&](std::string* pOut) {
    if (!title || title->audioAttributes.empty()) return false;
    std::int32_t nStream = m_pCore ? m_pCore->nAudioStream.load() : -1;
    if (nStream < 0 || nStream >= static_cast<std::int32_t>(title->audioAttributes.size())) nStream = 0;
    const auto i = static_cast<std::size_t>(nStream);
    *pOut = DvdAttributes::AudioAttributesText(title->audioAttributes[i], i < title->karaokeAttributes.size()
                                                                              ? &title->karaokeAttributes[i]
                                                                              : nullptr);
    return true;
  };
  const auto video = [&](std::string* pOut) {
    if (!title) return false;
    *pOut = DvdAttributes::VideoAttributesText(title->video);
    return true;
  };
  // The subpicture stream in force (the first before any was chosen).
  const auto subpicture = [&](std::string* pOut) {
    if (!title || title->subpictureAttributes.empty()) return false;
    std::int32_t nStream = m_pCore ? m_pCore->subpictureHold.Current() : -1;
    if (nStream < 0 || nStream >= static_cast<std::int32_t>(title->subpictureAttributes.size())) nStream = 0;
    *pOut = DvdAttributes::SubpictureAttributesText(
        title->subpictureAttributes[static_cast<std::size_t>(nStream)]);
    return true;
  };
  std::string text;
  bool bOk = false;
  switch (request.nCommand) {
    case DVD_CMD_AUDIO_TEXT: bOk = audio(&text); break;
    case DVD_CMD_VIDEO_TEXT: bOk = video(&text); break;
    case DVD_CMD_SUBPICTURE_TEXT: bOk = subpicture(&text); break;
    case DVD_CMD_DVD_TEXT: {
      const auto strings = DvdAttributes::DvdTextInfoText(m_Info.texts);
      if (strings) text = *strings;
      bOk = strings.has_value();
      break;
    }
    case DVD_CMD_ALL_TEXTS: {
      std::string one;
      if (video(&one)) text += "\r\n" + one;
      if (audio(&one)) text += "\r\n" + one;
      if (subpicture(&one)) text += "\r\n" + one;
      bOk = !text.empty();
      break;
    }
    default: break;
  }
  if (bOk) *pText = std::move(text);
  return bOk;
}

bool CDvdGraph::SavePicture(TDvdRequest& request) {
  const auto* path = static_cast<const char*>(request.pParameters);
  if (!path || !*path) return false;
  // The renderer's picture on screen; this platform's kind hands out a
  // header and separate bits.
  Dib::TBitmapInfoHeader header;
  std::vector<std::uint8_t> bits;
  if (!m_pVideoRenderer || m_pVideoRenderer->GetCurrentImage(&header, &bits) != DShowVideoRenderer::kOk)
    return false;
  return Dib::WriteDibBitsFile(path, &header, bits.data(), bits.size());
}

// ---------------------------------------------------------------------------
// Settings pages

namespace {
GstElement* PageElementOf(TDvdCore& core, std::int32_t nPage) {
  if (nPage == DVGraph::PAGE_VIDEO_RENDERER) return core.pRenderer ? core.pRenderer->Element() : nullptr;
  return nPage == DVGraph::PAGE_DVD_ELEMENT ? core.pSource : nullptr;
}
}  // namespace

bool CDvdGraph::ReadPageSettings(std::int32_t nPage, DVGraph::TElementSettings* pSettings) {
  if (!pSettings || (nPage != DVGraph::PAGE_VIDEO_RENDERER && nPage != DVGraph::PAGE_DVD_ELEMENT))
    return false;
  // The job may still run after a caller that gave up: it fills its own copy.
  auto read = std::make_shared<DVGraph::TElementSettings>();
  const bool bOk = Navigate([read, nPage](TDvdCore& core) {
    GstElement* pElement = PageElementOf(core, nPage);
    return pElement && DVGraph::ReadElementProperties(pElement, read.get());
  });
  if (bOk) *pSettings = *read;
  return bOk;
}

bool CDvdGraph::ApplyPageSetting(std::int32_t nPage, const DVGraph::TElementSetting& setting) {
  return Navigate([setting, nPage](TDvdCore& core) {
    GstElement* pElement = PageElementOf(core, nPage);
    return pElement && DVGraph::ApplyElementProperty(pElement, setting);
  });
}

}  // namespace DShowMgr
