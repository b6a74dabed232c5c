// The watch of the DVD session's navigator thread over its sinks (left
// behind by a lost flush) and its sound (stopped while pictures go on).
#include <cstdio>

#include "io/dshow/dvd/dvd_core.h"
#include "io/dshow/gst_walk.h"

namespace DShowMgr {

void RestartDvdSinks(GstElement* pPipeline) {
  GST_OBJECT_LOCK(pPipeline);
  const bool bFirstPreroll = GST_STATE(pPipeline) <= GST_STATE_READY;
  GST_OBJECT_UNLOCK(pPipeline);
  gst_element_set_state(pPipeline, bFirstPreroll ? GST_STATE_READY : GST_STATE_PAUSED);
  gst_element_set_start_time(pPipeline, 0);
  gst_element_set_state(pPipeline, GST_STATE_PLAYING);
}

void TDvdCore::RestartSinks() { RestartDvdSinks(pPipeline); }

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
    if (eLeft == DVD_SINKS_LEFT_BY_PLAYING_PIPELINE || eLeft == DVD_SINKS_PREROLLED_UNSEEN) RestartSinks();
    if (eLeft == DVD_SINKS_PASSED_OVER)
      for (GstElement* sink : left) gst_element_set_state(sink, GST_STATE_PLAYING);
  }
  for (GstElement* sink : left) gst_object_unref(sink);
}

void TDvdCore::WatchSound() {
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
    audioHold.MarkSoundCame();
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
  std::fprintf(
      stderr,
      "tovrin: DVD sound stopped while pictures go on (title %d, %llu pictures in %lld ms, sound "
      "sink %s/%s, newest sound at %.3f s, clock at %.3f s, held substream %d; %s): the sound branch "
      "is taken up again\n",
      s.nTitle, static_cast<unsigned long long>(nPictures - nWatchFrames),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - soundSeen).count()),
      gst_element_state_get_name(eSink), gst_element_state_get_name(eSinkPending),
      static_cast<double>(nLastSoundRunningTime.load()) / 1e9, static_cast<double>(nClockRunning) / 1e9,
      audioHold.HeldSubstream(), audioHold.Describe().c_str());
  for (auto it = soundBranch.rbegin(); it != soundBranch.rend(); ++it)
    gst_element_sync_state_with_parent(*it);
  audioHold.Apply();
  nWatchFrames = nPictures;
  soundSeen = now;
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
  }
  if (eLeft == DVD_SINKS_NONE_LEFT) {
    for (GstElement* sink : *pLeft) gst_object_unref(sink);
    pLeft->clear();
  }
  return eLeft;
}

}  // namespace DShowMgr
