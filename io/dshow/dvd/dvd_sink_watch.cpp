// The watch of the DVD session's navigator thread over its sinks (left
// behind by a lost flush) and its sound (stopped while pictures go on).
#include <cstdio>
#include <string>

#include <gst/base/gstbasesink.h>

#include "io/dshow/dvd/dvd_core.h"
#include "io/dshow/gst_walk.h"

namespace DShowMgr {

void RestartDvdSinks(GstElement* pPipeline) {
  gst_element_set_state(pPipeline, GST_STATE_PAUSED);
  gst_element_set_start_time(pPipeline, 0);
  gst_element_set_state(pPipeline, GST_STATE_PLAYING);
}

void MendDvdSinks(GstElement* pPipeline, TDvdSinksLeft eLeft, const std::vector<GstElement*>& left) {
  switch (eLeft) {
    case DVD_SINKS_LEFT_BY_PLAYING_PIPELINE: RestartDvdSinks(pPipeline); break;
    case DVD_SINKS_PASSED_OVER:
      for (GstElement* sink : left) gst_element_set_state(sink, GST_STATE_PLAYING);
      break;
    case DVD_SINKS_PREROLLED_UNSEEN:
      // The pipeline counts the word of each sink that it waits for; one
      // given twice does no harm (a pipeline that heard it already goes on
      // from where it is).
      for (GstElement* sink : left)
        gst_element_post_message(sink, gst_message_new_async_done(GST_OBJECT(sink), 0));
      break;
    case DVD_SINKS_NONE_LEFT: break;
  }
}

void TDvdCore::MendSinksLeftBehind() {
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
    MendDvdSinks(pPipeline, eLeft, left);
  }
  for (GstElement* sink : left) gst_object_unref(sink);
}

void TDvdCore::WatchSound() {
  if (bClockLost.exchange(false)) ReplayPipelineMeantToPlay(pPipeline);
  if (!bStreamMode || soundBranch.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  std::uint64_t nSamples = 0;
  {
    std::lock_guard lock(soundLock);
    nSamples = nSoundCarried;
  }
  const TDvdSnapshot s = state.Read();
  GST_OBJECT_LOCK(pPipeline);
  const bool bSettled =
      GST_STATE(pPipeline) == GST_STATE_PLAYING && GST_STATE_PENDING(pPipeline) == GST_STATE_VOID_PENDING;
  const bool bMeantToPlay = GST_STATE_TARGET(pPipeline) == GST_STATE_PLAYING;
  GST_OBJECT_UNLOCK(pPipeline);
  CPlaybackWatch::TLook look;
  // A title that plays has sound; a menu or a still may have none.
  look.bPlaying =
      bMeantToPlay && s.nTitle > 0 && s.nState == DVD_STATE_PLAYING && !bInStill.load() && !bHeld.load();
  look.bSettling = !bSettled;
  look.nSound = nSamples;
  look.nClock = PipelineClockTime(pPipeline);
  look.bOutputBusy = SoundOutputBusy(soundBranch.back());
  const CPlaybackWatch::TStep step = soundWatch.Look(look, now);
  bSoundStalled = soundWatch.Stalled();
  if (step != CPlaybackWatch::WATCH_REPAIR && !soundFailure.Pending()) {
    if (look.bPlaying && !look.bSettling) audioHold.MarkSoundCame();
    return;
  }
  ++nSoundRestarts;
  GstElement* sink = soundBranch.back();
  GST_OBJECT_LOCK(sink);
  const GstState eSink = GST_STATE(sink);
  const GstState eSinkPending = GST_STATE_PENDING(sink);
  GST_OBJECT_UNLOCK(sink);
  std::fprintf(
      stderr,
      "tovrin: DVD sound stopped (title %d, %llu pictures, sound sink %s/%s, newest sound at %.3f s, "
      "clock at %.3f s, held substream %d; %s): the sound output is taken up again (%u)\n",
      s.nTitle, static_cast<unsigned long long>(nFrames.load()), gst_element_state_get_name(eSink),
      gst_element_state_get_name(eSinkPending), static_cast<double>(nLastSoundRunningTime.load()) / 1e9,
      static_cast<double>(look.nClock) / 1e9, audioHold.HeldSubstream(), audioHold.Describe().c_str(),
      nSoundRestarts);
  soundFailure.Repaired();
  RestartSoundSink(pPipeline, sink);
  for (auto it = soundBranch.rbegin(); it != soundBranch.rend(); ++it)
    gst_element_sync_state_with_parent(*it);
  audioHold.Apply();
  // A flushing seek to where the title stands starts sound and pictures
  // again on the new clock.
  const std::int64_t nAt = Query(GST_FORMAT_TIME, false);
  if (nAt >= 0) SeekTo(GST_FORMAT_TIME, nAt);
}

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

namespace {

std::string Seconds(GstClockTime t) {
  if (!GST_CLOCK_TIME_IS_VALID(t)) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / 1e9);
  return text;
}

void DescribeElement(GstElement* element, int nDepth, std::string* pOut) {
  GST_OBJECT_LOCK(element);
  const GstState eState = GST_STATE(element);
  const GstState ePending = GST_STATE_PENDING(element);
  const GstState eTarget = GST_STATE_TARGET(element);
  const GstStateChangeReturn eLast = GST_STATE_RETURN(element);
  GST_OBJECT_UNLOCK(element);
  gchar* name = gst_object_get_name(GST_OBJECT(element));
  *pOut += std::string(static_cast<std::size_t>(nDepth) * 2, ' ') + (name ? name : "?") + " " +
           gst_element_state_get_name(eState) + "/" + gst_element_state_get_name(ePending) + " target " +
           gst_element_state_get_name(eTarget) + " last " + gst_element_state_change_return_get_name(eLast);
  g_free(name);
  if (GST_IS_BASE_SINK(element)) {
    // The newest buffer the sink had, as running time of its segment.
    if (GstSample* sample = gst_base_sink_get_last_sample(GST_BASE_SINK(element))) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      const GstSegment* segment = gst_sample_get_segment(sample);
      if (buffer && segment && segment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer))
        *pOut += " newest at " +
                 Seconds(gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
      gst_sample_unref(sample);
    }
  }
  WalkGstIterator(gst_element_iterate_pads(element), [&](gpointer object) {
    GstPad* pad = GST_PAD(object);
    const bool bBlocked = gst_pad_is_blocked(pad) != FALSE;
    const bool bBlocking = gst_pad_is_blocking(pad) != FALSE;
    GST_OBJECT_LOCK(pad);
    const bool bFlushing = GST_PAD_IS_FLUSHING(pad);
    const bool bEos = GST_PAD_IS_EOS(pad);
    GST_OBJECT_UNLOCK(pad);
    if (!bBlocked && !bBlocking && !bFlushing && !bEos) return true;
    *pOut += std::string(" [") + GST_OBJECT_NAME(pad) + (bBlocked ? " blocked" : "") +
             (bBlocking ? " blocking" : "") + (bFlushing ? " flushing" : "") + (bEos ? " eos" : "") + "]";
    return true;
  });
  *pOut += "\n";
  if (GST_IS_BIN(element) && nDepth < 6)
    WalkGstIterator(gst_bin_iterate_elements(GST_BIN(element)), [&](gpointer object) {
      DescribeElement(GST_ELEMENT(object), nDepth + 1, pOut);
      return true;
    });
}

}  // namespace

std::string DescribeDvdPipeline(GstElement* pPipeline) {
  if (!pPipeline) return "no pipeline\n";
  std::string out;
  if (GstClock* clock = gst_element_get_clock(pPipeline)) {
    out += "clock at " + Seconds(gst_clock_get_time(clock) - gst_element_get_base_time(pPipeline)) +
           " of running time\n";
    gst_object_unref(clock);
  }
  DescribeElement(pPipeline, 0, &out);
  return out;
}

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
  } else if ((eState == GST_STATE_PAUSED || eState == GST_STATE_READY) && ePending == GST_STATE_PLAYING) {
    // On the way to PLAYING (from READY at the first preroll, which the
    // graph's start makes from nothing): some sinks already PLAYING and one
    // passed over, or every sink done with its first buffer and the
    // pipeline still waiting for word of it. While a sink still waits for
    // its first buffer, that is the normal way.
    if (bAnyPlaying)
      eLeft = DVD_SINKS_PASSED_OVER;
    else if (bAllPaused)
      eLeft = DVD_SINKS_PREROLLED_UNSEEN;
  } else if (eState == GST_STATE_PAUSED && ePending == GST_STATE_PAUSED && bAllPaused) {
    // Back in PAUSED after a flush, meant to play on: every sink holds its
    // first buffer again and the pipeline still waits for word of one.
    eLeft = DVD_SINKS_PREROLLED_UNSEEN;
  }
  if (eLeft == DVD_SINKS_NONE_LEFT) {
    for (GstElement* sink : *pLeft) gst_object_unref(sink);
    pLeft->clear();
  }
  return eLeft;
}

}  // namespace DShowMgr
