// Control of a running session from other threads, and the one-shot
// sessions that list devices and Windows Media profiles.

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/sound_output.h"

using namespace ZarnTypes;

namespace DShowMgr {

namespace {
constexpr int kSeekWaitStepMs = 20;  // a seek looks at the session's end and newer requests this often
constexpr int kSeekWaitMs = 5000;    // one landing of a seek, at most
// A graph that has taken no seek yet is given this long to take one.
constexpr int kSeekReadyWaitMs = 2000;

std::atomic<CDShowMgr::TTestHook> g_pSeekHook{nullptr};
}  // namespace

void CDShowMgr::SetSeekHook(TTestHook pHook) { g_pSeekHook.store(pHook); }

GstElement* CDShowMgr::RefPipeline() const {
  std::lock_guard lock(m_GraphLock);
  return m_pPipeline ? GST_ELEMENT(gst_object_ref(m_pPipeline)) : nullptr;
}

GstElement* CDShowMgr::RefSoundSink() const {
  std::lock_guard lock(m_GraphLock);
  return m_pSoundSink ? GST_ELEMENT(gst_object_ref(m_pSoundSink)) : nullptr;
}

template <class TNote>
bool CDShowMgr::LockControlOrNote(std::unique_lock<std::mutex>& control, TNote note) {
  control = std::unique_lock(m_ControlLock, std::try_to_lock);
  if (control.owns_lock()) return true;
  {
    // A seek under way holds the lock for as long as it takes: the state
    // asked for is noted, and the seek leaves the graph in it.
    std::lock_guard seek(m_SeekLock);
    if (m_bSeekActive.load()) {
      note();
      return false;
    }
  }
  // Anyone else holds it for a moment only.
  control.lock();
  return true;
}

int CDShowMgr::Play() {
  if (const auto dvd = DvdGraph()) return dvd->Play();
  if (m_DeviceControl.Attached()) return m_DeviceControl.Play();
  std::unique_lock<std::mutex> control;
  const auto note = [this] {
    const std::int32_t state = m_nState.load();
    if (state == GRAPH_STOPPED || state == GRAPH_PAUSED) m_nState = GRAPH_RUNNING;
  };
  if (!LockControlOrNote(control, note)) return 0;
  const std::int32_t state = m_nState.load();
  if (state != GRAPH_STOPPED && state != GRAPH_PAUSED) return 0;
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return 0;
  const bool bOk = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  gst_object_unref(pipeline);
  if (!bOk) return -1;
  m_nState = GRAPH_RUNNING;
  m_Gate.Open();
  return 0;
}

// A stopped graph keeps its position and shows its last frame: it is held
// paused, so that playing resumes where it stopped.
int CDShowMgr::Stop() {
  if (const auto dvd = DvdGraph()) return dvd->Stop();
  if (m_DeviceControl.Attached()) return m_DeviceControl.Stop();
  std::unique_lock<std::mutex> control;
  const auto note = [this] {
    const std::int32_t state = m_nState.load();
    if (state != GRAPH_RUNNING && state != GRAPH_PAUSED) return;
    m_Gate.Close();
    m_nState = GRAPH_STOPPED;
  };
  if (!LockControlOrNote(control, note)) return 0;
  const std::int32_t state = m_nState.load();
  if (state == GRAPH_STOPPED || state == GRAPH_NONE) return 0;
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return 0;
  // The gate first: from now on no frame passes the grabber, whatever the
  // sinks do with the pause.
  m_Gate.Close();
  const bool bOk = gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  gst_object_unref(pipeline);
  if (!bOk) {
    if (state == GRAPH_RUNNING) m_Gate.Open();
    return -1;
  }
  m_nState = GRAPH_STOPPED;
  return 0;
}

int CDShowMgr::Pause() {
  if (const auto dvd = DvdGraph()) return dvd->Pause();
  if (m_DeviceControl.Attached()) return m_DeviceControl.Pause();
  std::unique_lock<std::mutex> control;
  const auto note = [this] {
    if (m_nState.load() != GRAPH_RUNNING) return;
    m_Gate.Close();
    m_nState = GRAPH_PAUSED;
  };
  if (!LockControlOrNote(control, note)) return 0;
  if (m_nState.load() != GRAPH_RUNNING) return 0;
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return 0;
  m_Gate.Close();
  const bool bOk = gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  gst_object_unref(pipeline);
  if (!bOk) {
    m_Gate.Open();
    return -1;
  }
  m_nState = GRAPH_PAUSED;
  return 0;
}

std::int64_t CDShowMgr::QueryDuration() {
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return 0;
  gint64 duration = 0;
  const bool bOk = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration);
  gst_object_unref(pipeline);
  if (!bOk || duration <= 0) return 0;
  return duration / 100;
}

std::int64_t CDShowMgr::QueryPosition() {
  // A seek asked for or under way: where it goes.
  const std::int64_t target = m_nSeekTarget.load();
  if (target >= 0) return target;
  // With video, the position is the time of the frame shown last.
  const std::int64_t landed = m_nLandedTime.load();
  if (m_nVideoCount.load() > 0 && landed >= 0)
    return std::max<std::int64_t>(0, landed - std::max<std::int64_t>(0, m_Clock.BaseTime())) / 100;
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return -1;
  gint64 position = 0;
  const bool bOk = gst_element_query_position(pipeline, GST_FORMAT_TIME, &position);
  gst_object_unref(pipeline);
  if (!bOk || position < 0) return -1;
  const std::int64_t base = std::max<std::int64_t>(0, m_Clock.BaseTime());
  return std::max<std::int64_t>(0, position - base) / 100;
}

bool CDShowMgr::GetPosition(TMediaPosition* pPosition) {
  if (const auto dvd = DvdGraph()) return dvd->GetPosition(pPosition);
  if (!pPosition || m_eSourceFormat == FF_SYSTEM_DEVICE) return false;
  const std::int64_t position = QueryPosition();
  if (position < 0) return false;
  *pPosition = TMediaPosition{};
  pPosition->eKind = MEDIA_POS_STREAM_TIME;
  pPosition->nPosition = position;
  return true;
}

bool CDShowMgr::GetPositionAndDuration(TMediaProgress* pProgress) {
  if (const auto dvd = DvdGraph()) return dvd->GetProgress(pProgress);
  if (!pProgress || m_eSourceFormat == FF_SYSTEM_DEVICE) return false;
  std::int64_t duration = m_nDuration;
  if (duration == 0) duration = QueryDuration();  // some streams learn it only while playing
  if (duration == 0) return false;
  const std::int64_t position = QueryPosition();
  if (position < 0) return false;
  pProgress->nPosition = std::min(position, duration);
  pProgress->nDuration = duration;
  return true;
}

// The time (100-ns units from the first frame) of the frame a / b of the
// duration asks for, and its index: the frame whose time is nearest, never
// one after the file's last frame.
std::int64_t CDShowMgr::TargetTime(std::int32_t nNumerator, std::int32_t nDenominator, std::int64_t nDuration,
                                   std::int64_t* pIndex) const {
  double fraction = static_cast<double>(nNumerator) / static_cast<double>(nDenominator);
  if (!std::isfinite(fraction)) fraction = 0.0;
  const std::int64_t target = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(nDuration)), 0,
      nDuration);
  const std::int64_t interval = m_Clock.FrameInterval() > 0 ? m_Clock.FrameInterval() : 400'000;
  const std::int64_t nFrames = std::max<std::int64_t>(1, (nDuration + interval / 2) / interval);
  const std::int64_t index = std::min<std::int64_t>(
      std::llround(static_cast<double>(target) / static_cast<double>(interval)), nFrames - 1);
  if (pIndex) *pIndex = index;
  return index * interval;
}

bool CDShowMgr::SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) {
  if (const auto dvd = DvdGraph()) return dvd->SeekToFraction(nNumerator, nDenominator);
  if (m_eSourceFormat == FF_SYSTEM_DEVICE) return false;
  const bool bValid = nDenominator != 0 && nNumerator != nDenominator;
  std::unique_lock seek(m_SeekLock);
  if (!m_bSeekQueue && m_bStreamDue) {
    // The session the owner expects has not started: it starts there.
    if (!bValid) return false;
    m_nPendingNumerator = nNumerator;
    m_nPendingDenominator = nDenominator;
    m_bSeekPending = true;
    return true;
  }
  if (!m_bSeekQueue) {
    // A streaming session that is ending has nothing left to seek; any
    // other seeks here and now.
    if (m_bSeekQuit.load()) return false;
    seek.unlock();
    return SeekNow(nNumerator, nDenominator);
  }
  // A duration the graph does not know (yet) is asked for again by the
  // worker when it seeks.
  const std::int64_t duration = m_nDuration.load();
  if (!bValid) {
    // The owner drops the frames of the channel after asking for a seek
    // until one marked as the first after a seek comes: a seek that is not
    // done marks the next frame all the same (a seek under way or waiting
    // marks its own).
    if (!m_bSeekActive.load() && !m_bSeekPending.load()) m_Frames.Flush();
    return false;
  }
  m_nPendingNumerator = nNumerator;
  m_nPendingDenominator = nDenominator;
  m_bSeekPending = true;
  m_nSeekTarget = duration > 0 ? TargetTime(nNumerator, nDenominator, duration, nullptr) : -1;
  seek.unlock();
  m_SeekWake.notify_one();
  return true;
}

void CDShowMgr::ExpectStream() {
  std::lock_guard seek(m_SeekLock);
  m_bStreamDue = true;
  m_bSeekPending = false;
}

void CDShowMgr::CancelStream() {
  std::lock_guard seek(m_SeekLock);
  if (!m_bStreamDue) return;
  m_bStreamDue = false;
  m_bSeekPending = false;
}

bool CDShowMgr::SeekNow(std::int32_t nNumerator, std::int32_t nDenominator) {
  if (nDenominator == 0 || nNumerator == nDenominator) {
    m_Frames.Flush();  // marks the next frame (see SeekToFraction)
    return false;
  }
  {
    // Play, Pause and Stop note their state for this seek rather than wait.
    std::lock_guard seek(m_SeekLock);
    m_bSeekActive = true;
  }
  std::lock_guard control(m_ControlLock);
  return SeekLocked(nNumerator, nDenominator);
}

bool CDShowMgr::SeekAbandoned() const { return m_bSeekQuit.load() || OwnerStopped(); }

bool CDShowMgr::TakeSeekRequest(std::int32_t* pNumerator, std::int32_t* pDenominator) {
  std::lock_guard seek(m_SeekLock);
  if (!m_bSeekPending.load()) return false;
  m_bSeekPending = false;
  *pNumerator = m_nPendingNumerator;
  *pDenominator = m_nPendingDenominator;
  return true;
}

// The seek is over: from now on Play, Pause and Stop act themselves again.
// Answers the state the graph is to be left in.
std::int32_t CDShowMgr::EndSeek() {
  std::lock_guard seek(m_SeekLock);
  m_bSeekActive = false;
  if (!m_bSeekPending.load()) m_nSeekTarget = -1;
  return m_nState.load();
}

// Waits until the frame a seek of a graph with video lands on has reached
// the grabber (nFlushes: the count of flushes before the seek). The graph's
// own state is no sign of it: a pipeline whose preroll was under way when
// the seek came (a pause just before it) may tell it settled before the
// seek's preroll has begun, and on a busy machine the frame comes later.
// Only the end of the stream reaching the grabber, or the graph settling
// for the whole time a landing may take, tells that no frame comes.
CDShowMgr::TLanding CDShowMgr::WaitLanded(GstElement* pipeline, std::uint64_t nFlushes) {
  for (int waited = 0; waited < kSeekWaitMs; waited += kSeekWaitStepMs) {
    if (SeekAbandoned() || m_bSeekPending.load()) return LANDING_FAILED;
    if (m_nGraphFlushes.load() > nFlushes) {
      if (m_nLandedTime.load() >= 0) return LANDING_SHOWN;
      if (m_bGraphEnded.load()) return LANDING_NONE;
    }
    const GstStateChangeReturn result =
        gst_element_get_state(pipeline, nullptr, nullptr, kSeekWaitStepMs * GST_MSECOND);
    if (result == GST_STATE_CHANGE_FAILURE) return LANDING_FAILED;
    if (result != GST_STATE_CHANGE_ASYNC)
      std::this_thread::sleep_for(std::chrono::milliseconds(kSeekWaitStepMs));
  }
  if (m_nGraphFlushes.load() > nFlushes && m_nLandedTime.load() >= 0) return LANDING_SHOWN;
  return gst_element_get_state(pipeline, nullptr, nullptr, 0) == GST_STATE_CHANGE_ASYNC ? LANDING_SLOW
                                                                                        : LANDING_NONE;
}

// Waits until the graph has settled after a seek (its sinks hold the
// landed frame): false when the graph failed, the session ends or a newer
// request makes the landing moot (its own flushing seek ends this one's
// preroll); a graph that takes longer than a seek may is taken as settled.
bool CDShowMgr::WaitSettled(GstElement* pipeline) {
  for (int waited = 0; waited < kSeekWaitMs; waited += kSeekWaitStepMs) {
    if (SeekAbandoned() || m_bSeekPending.load()) return false;
    const GstStateChangeReturn result =
        gst_element_get_state(pipeline, nullptr, nullptr, kSeekWaitStepMs * GST_MSECOND);
    if (result == GST_STATE_CHANGE_FAILURE) return false;
    if (result != GST_STATE_CHANGE_ASYNC) return true;
  }
  return true;
}

bool CDShowMgr::SeekLocked(std::int32_t nNumerator, std::int32_t nDenominator) {
  GstElement* pipeline = RefPipeline();
  if (!pipeline) {
    EndSeek();
    m_Frames.Flush();
    return false;
  }
  bool bOk = gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  // The sound output starts a new stream for the sound of the new place
  // (it goes to READY and back before the seek's flush restarts the
  // stream): a sound server's stream that was paused, flushed and taken
  // up again may stop taking sound, or its clock may jump, which holds
  // the pictures or runs them off to the end.
  if (GstElement* sink = RefSoundSink()) {
    RestartSoundSink(nullptr, sink);
    m_bSoundArrived = false;
    m_SoundFailure.Repaired();
    gst_object_unref(sink);
  }
  // Frames queued, being written or waiting for room before the seek are
  // stale, and a writer waiting for the owner must not hold up the flush.
  m_Frames.BeginFlush();
  m_Gate.BeginFlush();
  // While the seek settles the grabber only keeps the newest frame; the
  // owner sees the one the graph finally shows.
  DisarmGrabber();
  if (const TTestHook pHook = g_pSeekHook.load()) pHook(this);
  // The request asked for last wins: a request that comes while a landing
  // is under way ends that landing, and the seek goes on to it; only its
  // frame is shown.
  std::int64_t index = 0;
  std::int64_t first = -1;
  bool bLanded = false;
  bool bSlow = false;
  do {
    std::int64_t duration = m_nDuration;
    if (duration == 0) duration = m_nDuration = QueryDuration();
    if (duration > 0) m_nSeekTarget = TargetTime(nNumerator, nDenominator, duration, nullptr);
    bSlow = false;
    first = -1;
    bLanded =
        bOk && duration > 0 && LandOn(pipeline, nNumerator, nDenominator, duration, &index, &first, &bSlow);
  } while (!SeekAbandoned() && TakeSeekRequest(&nNumerator, &nDenominator));
  // A landing the graph is still working on, or one not seen to land,
  // keeps its floor: the first frame from the target on that comes is the
  // one it lands on, and, paused, it passes when it comes.
  const bool bAwaits = bSlow || !bLanded;
  m_bLastSeekSlow = bSlow;
  if (!bAwaits) m_nSeekFloor = -1;
  // Frames without a time count on from the frame asked for.
  m_Clock.Restart(index);
  // The clock's time starts at the landed frame: it shows at once, and the
  // frames after it follow at their pace (a seek that started earlier than
  // its target, or a stream whose time starts late, would otherwise hold
  // the landed frame, and every frame after it, until the clock reached
  // its time).
  const std::int64_t running = m_nLandedRunning.load();
  if (bLanded && running >= 0) gst_element_set_start_time(pipeline, static_cast<GstClockTime>(running));
  // No frame before the one the seek went to reaches the owner, whatever
  // the graph lets through on its way there.
  m_Frames.EndFlush(m_nVideoCount.load() > 0 ? first : -1);
  // The state asked for last: the one at the start, or one that Play, Pause
  // or Stop noted meanwhile.
  const std::int32_t state = EndSeek();
  // Stopped or paused, the frame the seek landed on is the last to pass;
  // one that reaches the grabber only now passes all the same, and is the
  // first the owner gets after the seek.
  if (state == GRAPH_RUNNING) {
    m_Gate.Open();
  } else {
    m_Gate.Close();
    if (bAwaits) m_Gate.PassNext();
  }
  m_Gate.EndFlush();
  ArmGrabber();
  if (state == GRAPH_RUNNING && !SeekAbandoned() &&
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    bLanded = false;
  gst_object_unref(pipeline);
  return bLanded;
}

// One landing: a flushing, accurate seek of the paused graph to the frame
// a / b of the duration asks for. Demuxers that land late (MPEG program
// streams land up to 1.5 s after the target, past the last frame near the
// end) are sought again from earlier points (2 s, 8 s before, then the
// start) while frames before the target are decoded but not shown. When
// even the start does not reach a frame at the target (a target after the
// last frame), the frame before it is shown instead.
//
// A target after the last frame is common: the duration of a file whose
// sound outlasts its pictures (an MP4's AAC runs about 20 ms longer) counts
// one frame more than there is. A seek that decoded frames short of its
// floor up to the end of the stream has found the file's last frame, which
// is then landed on at once (at its own time, else again from that seek's
// place with the floor lowered to it) instead of decoding the file again
// from the fallbacks further back.
// True when a frame was shown (or the file has no video and the seek was
// done).
bool CDShowMgr::LandOn(GstElement* pipeline, std::int32_t nNumerator, std::int32_t nDenominator,
                       std::int64_t duration, std::int64_t* pIndex, std::int64_t* pFirst, bool* pSlow) {
  const bool bVideo = m_nVideoCount.load() > 0;
  const std::int64_t interval = m_Clock.FrameInterval() > 0 ? m_Clock.FrameInterval() : 400'000;
  const std::int64_t frameTime = TargetTime(nNumerator, nDenominator, duration, pIndex);
  *pFirst = *pIndex;
  const std::int64_t base = std::max<std::int64_t>(0, m_Clock.BaseTime());
  // Where each seek goes, and the first frame it may show (frames more
  // than half a period before that are not shown). Up to the start the
  // floor is the target; a later fallback's frame is never one before its
  // own place (the key frame before it would otherwise pass).
  struct TPlace {
    std::int64_t position;
    std::int64_t floor;
    bool bTargetFloor;
  };
  std::vector<TPlace> schedule;
  // The first seek goes to the frame before the target, which is decoded
  // but not shown: the target follows it, and when the target is after
  // the last frame, that frame is seen to be the last (see below). Not to
  // the first frame, though: a seek to 0 is one to the file's start.
  if (!m_bLateLanding.load())
    schedule.push_back({frameTime > interval ? frameTime - interval : frameTime, frameTime, true});
  for (std::int64_t back : {std::int64_t{20'000'000}, std::int64_t{80'000'000}})
    if (frameTime > back) schedule.push_back({frameTime - back, frameTime, true});
  if (schedule.empty() || schedule.back().position != 0) schedule.push_back({0, frameTime, true});
  const std::size_t nFloored = schedule.size();
  for (std::int64_t back = interval; back < frameTime && schedule.size() < nFloored + 12; back *= 2)
    schedule.push_back({frameTime - back, frameTime - back, false});
  bool bShownAny = !bVideo;
  bool bOk = true;
  bool bRetried = false;
  bool bLastFound = false;
  for (std::size_t attempt = 0; attempt < schedule.size(); ++attempt) {
    // The session ends, or a newer request makes this landing moot.
    if (SeekAbandoned() || m_bSeekPending.load()) return false;
    const TPlace place = schedule[attempt];
    const bool bFloor = place.bTargetFloor;
    const std::int64_t position = place.position;
    m_nSeekFloor = bVideo ? base + std::max<std::int64_t>(0, place.floor - interval / 2) * 100 : -1;
    // The start is the file's start, wherever its stream time begins (an
    // MPEG program stream's first frame is at 0.68 s, and a seek there
    // lands a key frame later).
    const std::int64_t absolute = position == 0 ? 0 : base + position * 100;
    std::uint64_t flushes = 0;
    bool bSought = false;
    for (int waited = 0;; waited += kSeekWaitStepMs) {
      // Counted afresh before each try: a flush of the graph's own before
      // the seek is taken is not its landing.
      flushes = m_nGraphFlushes.load();
      bSought = gst_element_seek_simple(
          pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
          absolute);
      // A graph that has just opened may refuse seeks for a moment: a
      // demuxer reading a file of a server fetches the file's index from
      // its end first and takes no seek until it has it. The seek is made
      // again until the graph takes it; a graph that refuses for the whole
      // wait is taken at its word from then on.
      if (bSought) {
        // The flush is done: an end of stream posted before now is stale.
        m_SeeksAndEnd.nTaken.fetch_add(1);
        m_bSeekReady = true;
        break;
      }
      if (m_bSeekReady.load()) break;
      if (waited >= kSeekReadyWaitMs) {
        m_bSeekReady = true;
        break;
      }
      if (SeekAbandoned() || m_bSeekPending.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSeekWaitStepMs));
    }
    if (!bVideo) {
      bOk = bSought && WaitSettled(pipeline);
      break;
    }
    // Only a fallback the graph took, once no frame came from the target
    // on, lowers the first frame the owner may get to its own place; a
    // seek the graph refused moves nothing.
    if (!bFloor && bSought) *pFirst = std::min(*pIndex, m_Clock.IndexOf(place.floor));
    const TLanding landing = bSought ? WaitLanded(pipeline, flushes) : LANDING_NONE;
    const std::int64_t dropped = m_nFloorDropped.load();
    if (landing == LANDING_NONE && !bLastFound && bSought && m_nGraphFlushes.load() > flushes &&
        m_bGraphEnded.load() && dropped >= 0) {
      // The stream ended after frames that were all short of the floor:
      // the newest of them is the file's last frame, and the nearest to a
      // target after it.
      bLastFound = true;
      const std::int64_t last = std::max<std::int64_t>(0, dropped - base) / 100;
      const auto next = schedule.begin() + static_cast<std::ptrdiff_t>(attempt) + 1;
      schedule.insert(next, {TPlace{last, last, false}, TPlace{position, last, false}});
      continue;
    }
    if (landing == LANDING_NONE && !bRetried) {
      // No sign of a landing (the graph refused the seek, or the stream
      // ended at once after its flush: a network source may end early
      // while its new transfer starts): the first such seek is made once
      // more before its place is taken for one past the last frame.
      bRetried = true;
      --attempt;
      continue;
    }
    if (landing == LANDING_FAILED) {
      bOk = false;
      break;
    }
    if (landing == LANDING_SLOW) {
      // Seeking again would only start the decoding over: the frame comes
      // when the graph is done, and is shown then.
      *pSlow = true;
      return false;
    }
    // Shown: a frame reached the grabber after this seek's flush.
    const std::int64_t landed = m_nLandedTime.load();
    const bool bShown = bSought && m_nGraphFlushes.load() > flushes && landed >= 0;
    const bool bLate = bShown && (landed - base) / 100 > frameTime + interval / 2;
    bShownAny |= bShown;
    if (bShown && !bFloor)
      *pFirst = std::min(*pIndex, m_Clock.IndexOf(std::max<std::int64_t>(0, landed - base) / 100));
    // A demuxer that landed this late once is sought from earlier points
    // from now on: a late landing near the end finds no frame, and some
    // demuxers refuse further seeks after that.
    if (bShown && (landed - base) / 100 > position + 5'000'000) m_bLateLanding = true;
    if (bShown && (!bLate || position == 0)) break;
  }
  if (bVideo && !(bOk && bShownAny)) {
    // No landing was seen: the frame that passes once the graph gets there
    // is the first the owner may take, never one it drops (the floor of
    // the last fallback tried may lie well before that frame).
    m_nSeekFloor = base + std::max<std::int64_t>(0, *pFirst * interval - interval / 2) * 100;
  }
  return bOk && bShownAny;
}

// ---------------------------------------------------------------------------
// The seek worker

void CDShowMgr::StartSeekWorker() {
  if (m_SeekThread.joinable()) return;
  m_bSeekQuit = false;
  try {
    m_SeekThread = std::thread(&CDShowMgr::SeekWorkerLoop, this);
  } catch (...) {
    // Without a worker every seek is carried out by its caller.
    std::lock_guard seek(m_SeekLock);
    m_bSeekQueue = false;
  }
}

void CDShowMgr::StopSeekWorker() {
  {
    std::lock_guard seek(m_SeekLock);
    m_bSeekQueue = false;
    m_bSeekQuit = true;
    m_bSeekPending = false;
  }
  m_SeekWake.notify_all();
  // A seek under way gives up within one wait step.
  if (m_SeekThread.joinable()) m_SeekThread.join();
  m_nSeekTarget = -1;
}

void CDShowMgr::SeekWorkerLoop() {
  for (;;) {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;
    {
      std::unique_lock seek(m_SeekLock);
      m_SeekWake.wait(seek, [this] { return m_bSeekQuit.load() || m_bSeekPending.load(); });
      if (m_bSeekQuit.load()) return;
      m_bSeekPending = false;
      numerator = m_nPendingNumerator;
      denominator = m_nPendingDenominator;
      // From now on Play, Pause and Stop note their state for this seek.
      m_bSeekActive = true;
    }
    std::lock_guard control(m_ControlLock);
    SeekLocked(numerator, denominator);
  }
}

void CDShowMgr::ApplyVolume() {
  std::lock_guard lock(m_GraphLock);
  if (!m_pVolume) return;
  g_object_set(m_pVolume, "volume", MillibelToGain(m_nVolume.load()), "mute", m_bMuted.load() ? TRUE : FALSE,
               nullptr);
}

bool CDShowMgr::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  if (!DvdGraph() && m_eSourceFormat == FF_SYSTEM_DEVICE) return m_DeviceControl.SetVolume(nLevel, nMaximum);
  return SetAudioVolume(VolumeToMillibel(nLevel, nMaximum));
}

bool CDShowMgr::SetAudioVolume(std::int32_t nMillibel) {
  if (const auto dvd = DvdGraph()) return dvd->SetAudioVolume(nMillibel);
  if (m_eSourceFormat == FF_SYSTEM_DEVICE)
    return m_DeviceControl.SetVolume(std::clamp(nMillibel, kVolumeSilence, kVolumeFull) - kVolumeSilence,
                                     -kVolumeSilence);
  m_nVolume = std::clamp(nMillibel, kVolumeSilence, kVolumeFull);
  std::lock_guard lock(m_GraphLock);
  if (!m_pVolume) return false;
  // Muted output stays muted: the level is applied, the switch is not touched.
  g_object_set(m_pVolume, "volume", MillibelToGain(m_nVolume.load()), nullptr);
  return true;
}

bool CDShowMgr::EnableSound(bool bOn) {
  if (const auto dvd = DvdGraph()) return dvd->EnableSound(bOn);
  if (m_eSourceFormat == FF_SYSTEM_DEVICE) return m_DeviceControl.EnableSound(bOn);
  m_bMuted = !bOn;
  std::lock_guard lock(m_GraphLock);
  if (!m_pVolume) return false;
  g_object_set(m_pVolume, "volume", MillibelToGain(m_nVolume.load()), "mute", bOn ? FALSE : TRUE, nullptr);
  return true;
}

double CDShowMgr::AppliedGain() const {
  if (const auto dvd = DvdGraph()) return dvd->AppliedGain();
  if (m_DeviceControl.Attached()) return m_DeviceControl.AppliedGain();
  std::lock_guard lock(m_GraphLock);
  if (!m_pVolume) return -1.0;
  gdouble gain = 0.0;
  gboolean mute = FALSE;
  g_object_get(m_pVolume, "volume", &gain, "mute", &mute, nullptr);
  return mute ? 0.0 : gain;
}

namespace {
// The pages of the session's capture graph, reached through its control
// (nothing once the session has detached the graph).
class CDevicePages final : public DVGraph::IPageSettingsSource {
 public:
  explicit CDevicePages(DVGraph::CCaptureControl& control) : m_Control(control) {}
  bool ReadPageSettings(std::int32_t nPage, DVGraph::TElementSettings* pSettings) override {
    return m_Control.ReadPageSettings(nPage, pSettings);
  }
  bool ApplyPageSetting(std::int32_t nPage, const DVGraph::TElementSetting& setting) override {
    return m_Control.ApplyPageSetting(nPage, setting);
  }

 private:
  DVGraph::CCaptureControl& m_Control;
};

// The pages of a playing DVD's graph, kept alive while its dialog shows.
class CDvdPages final : public DVGraph::IPageSettingsSource {
 public:
  explicit CDvdPages(std::shared_ptr<CDvdGraph> graph) : m_Graph(std::move(graph)) {}
  bool ReadPageSettings(std::int32_t nPage, DVGraph::TElementSettings* pSettings) override {
    return m_Graph->ReadPageSettings(nPage, pSettings);
  }
  bool ApplyPageSetting(std::int32_t nPage, const DVGraph::TElementSetting& setting) override {
    return m_Graph->ApplyPageSetting(nPage, setting);
  }

 private:
  std::shared_ptr<CDvdGraph> m_Graph;
};
}  // namespace

bool CDShowMgr::ShowPropertyPages(std::int32_t nPageCode, void* pWindow, DVGraph::IPropertyPageHost* pHost) {
  if (std::shared_ptr<CDvdGraph> dvd = DvdGraph()) {
    CDvdPages pages(std::move(dvd));
    return DVGraph::ShowSessionPage(pages, nPageCode, pWindow, pHost);
  }
  if (m_eSourceFormat != FF_SYSTEM_DEVICE || !m_DeviceControl.Attached()) return false;
  CDevicePages pages(m_DeviceControl);
  return DVGraph::ShowSessionPage(pages, nPageCode, pWindow, pHost);
}

// ---------------------------------------------------------------------------
// Devices and profiles

bool ListMediaDevices(TMediaDeviceList* pList) {
  if (!pList || (!pList->bListVideo && !pList->bListAudio)) return false;
  pList->nCount = 0;
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  // Video inputs by their paths, sound inputs by their numbers in a stable
  // order (the platform lists them in a different order from run to run).
  std::vector<DVGraph::TListedDevice> devices = DVGraph::CollectDevices(pList->bListVideo, pList->bListAudio);
  for (const DVGraph::TListedDevice& device : devices) {
    TFoundDevice found;
    found.friendlyName = device.name;
    found.description = device.description;
    if (device.nCategory == kDeviceCategoryVideoInput)
      found.devicePath = device.path;
    else
      found.nWaveInId = device.nWaveInId;
    if (KeepDevice(device.nCategory, found)) AppendDevice(*pList, device.nCategory, found);
  }
  DVGraph::ReleaseDevices(devices);
  return true;
}

}  // namespace DShowMgr
