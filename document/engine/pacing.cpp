// The pacing thread: cached frames into the panes while playing, at the
// pace of the session's synchronisation mode, and replay while paused.
//
// Playing, each round looks at the frame each channel would show next:
//   - on its own (no synchronisation, a live source, a channel without
//     pictures), a media file's frame waits until its stream time is due on
//     the channel's own clock, which starts at its first frame shown; other
//     sources are shown once per video-out period;
//   - by frames, a round shows the next frame index on every channel in
//     step, and only once each of them has it (a channel whose source ended
//     or that waits at its frame limit holds back nobody); rounds come at the
//     primary channel's frame period;
//   - by time, each channel in step shows its latest frame whose stream time
//     is not after the play clock, which starts once every channel has its
//     first frame, stands while paused, runs slower with the speed slider
//     and waits for a channel whose next frame is late.
// A session without a media-graph or MNG source runs a round per video-out
// period instead of every 5 ms; each of its channels then shows a frame per
// round, by frames only when all of them have one.

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "document/engine/zarn.h"
#include "io/read_stream.h"

namespace Zarn {

using namespace ZarnTypes;

namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A frame period when nothing better is known: 25 frames per second.
constexpr std::int64_t kDefaultPeriod = 400'000;
// A media file's frame whose stream time leaps by more than this from the
// last one starts the channel's clock again.
constexpr std::int64_t kStreamLeap = 50'000'000;
// The speed slider's period multiple: 1 at full speed, 10 at the slowest.
std::int32_t SpeedSteps(std::int32_t speed, std::int32_t speedMax) {
  const std::int32_t steps = (speedMax - speed + 10) / 10;
  return steps > 0 ? steps : 1;
}

}  // namespace

std::int32_t CZarn::PacingDelay(std::int32_t speed, std::int32_t speedMax, std::int32_t period,
                                bool streaming, bool paused, bool stopping) {
  if (stopping || (streaming && !paused)) return 5;
  const std::int32_t steps = (speedMax - speed + 10) / 10;
  return steps > 0 ? steps * period : period;
}

void CZarn::InitPacer(TPacer& pacer, const TSessionStart& start) {
  const TSessionConfig& config = start.config;
  pacer.mode =
      config.nSyncMode == SYNC_BY_FRAMES || config.nSyncMode == SYNC_BY_TIME ? config.nSyncMode : SYNC_NONE;
  pacer.streaming = m_bStreaming.load();
  pacer.videoOutPeriod = config.nVideoOutPeriod > 0 ? std::int64_t{config.nVideoOutPeriod} * 10'000 : 0;
  pacer.steps = SpeedSteps(m_nSpeed.load(), m_nSpeedMax.load());
  int inStep = 0;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    TPaceChannel& pc = pacer.ch[ch];
    const TMediaSource& source = config.source[ch];
    pc = TPaceChannel{};
    pc.playing = start.playing[ch];
    pc.live = source.eStreamType == ST_SYSTEM_DEVICE;
    pc.timed = ReadStream::IsMediaGraphType(source.eStreamType) && !pc.live;
    // A media file without pictures (sound alone) has a one-pixel frame.
    const bool pictures = m_Dpb.m_bChannelEnabled[ch] && (source.nWidth > 1 || source.nHeight > 1);
    pc.inStep = pacer.mode != SYNC_NONE && pc.playing && pictures && !pc.live;
    pc.flushes = m_Dpb.FlushCount(ch);
    if (pc.inStep) ++inStep;
  }
  // One channel alone keeps to its own pace.
  if (inStep < 2)
    for (TPaceChannel& pc : pacer.ch) pc.inStep = false;
  for (int ch = 0; ch < kEngineChannels && pacer.leader < 0; ++ch)
    if (pacer.ch[ch].inStep) pacer.leader = ch;
}

std::int64_t CZarn::ChannelPeriod(const TPacer& pacer, const TSessionStart& start, int channel) const {
  std::int64_t period = 0;
  if (pacer.ch[channel].timed) {
    period = start.config.nFramePeriod[channel];
    if (period <= 0) period = m_Channel[channel].nFilePeriod.load();
  }
  if (period <= 0) period = pacer.videoOutPeriod;
  return period > 0 ? period : kDefaultPeriod;
}

std::int64_t CZarn::StreamTimeOf(const TPacer& pacer, const TSessionStart& start, int channel,
                                 const TVideoFrame& frame) const {
  if (pacer.ch[channel].timed && frame.nStreamTime >= 0) return frame.nStreamTime;
  return std::int64_t{frame.nFrameNumber} * ChannelPeriod(pacer, start, channel);
}

bool CZarn::ChannelEnded(int channel) {
  // A producer held at its frame limit brings nothing until a resume.
  return m_Channel[channel].bSourceEnded.load() || m_Channel[channel].gate.Waiters() > 0;
}

int CZarn::PeekChannelFrame(int channel, int k, TVideoFrame* frame) {
  const bool next = k == 0;
  auto& scenes = m_Dpb.SceneQueue(channel);
  auto& frames = m_Dpb.FrameQueue(channel);
  std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
  if (!scenes.HasStorage() || !frames.HasStorage()) return -1;
  // The frames not taken yet: the rest of the oldest scene, then the next
  // scenes in turn (a scene is only followed by another once it is full).
  for (std::int32_t s = 0; s < scenes.GetCount(); ++s) {
    const TVideoSceneBuffer* scene = scenes.Peek(s);
    if (!scene) break;
    const std::int32_t left = std::min(scene->nStored, scene->nFrames) - scene->nTaken;
    if (k < left) {
      if (frame) *frame = *frames.SlotAt(frames.Step(scene->nFirstSlot, scene->nTaken + k));
      m_Channel[channel].bChannelIdle.store(false);
      return 1;
    }
    k -= std::max(0, left);
    if (scene->nStored < scene->nFrames) break;
  }
  if (next) m_Channel[channel].bChannelIdle.store(true);
  return 0;
}

int CZarn::NewestChannelFrame(int channel, TVideoFrame* frame) {
  auto& scenes = m_Dpb.SceneQueue(channel);
  auto& frames = m_Dpb.FrameQueue(channel);
  std::lock_guard<std::mutex> lock(m_Dpb.HandOffLock(channel));
  if (!scenes.HasStorage() || !frames.HasStorage()) return -1;
  int found = 0;
  for (std::int32_t s = 0; s < scenes.GetCount(); ++s) {
    const TVideoSceneBuffer* scene = scenes.Peek(s);
    if (!scene) break;
    const std::int32_t end = std::min(scene->nStored, scene->nFrames);
    if (end > scene->nTaken) {
      if (frame) *frame = *frames.SlotAt(frames.Step(scene->nFirstSlot, end - 1));
      found = 1;
    }
    if (scene->nStored < scene->nFrames) break;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Playing

bool CZarn::PlayRound(TPacer& pacer, const TSessionStart& start, std::int32_t* shown) {
  const std::int64_t now = SteadyNs();
  // A seek gave the channel frames from elsewhere in its stream: its clock
  // starts again with the first of them.
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    TPaceChannel& pc = pacer.ch[ch];
    if (!pc.playing) continue;
    const std::uint64_t flushes = m_Dpb.FlushCount(ch);
    if (flushes != pc.flushes) {
      pc.flushes = flushes;
      pc.anchored = false;
      pc.offsetSet = false;
      pc.timeShown = false;
      pc.nextDue = 0;
    }
  }
  bool ok = true;
  for (int ch = 0; ch < kEngineChannels; ++ch)
    if (pacer.ch[ch].playing && !pacer.ch[ch].inStep && !DeliverOwnPace(pacer, start, ch, now, shown))
      ok = false;
  if (pacer.leader >= 0) {
    std::uint64_t showsBefore[kEngineChannels] = {};
    for (int ch = 0; ch < kEngineChannels; ++ch) showsBefore[ch] = pacer.ch[ch].shows;
    if (pacer.mode == SYNC_BY_FRAMES && !DeliverFramesRound(pacer, start, now, shown)) ok = false;
    if (pacer.mode == SYNC_BY_TIME && !DeliverTimeRound(pacer, start, now, shown)) ok = false;
    if (pacer.restore) RestoreAfterReplay(pacer, start, showsBefore, shown);
  }
  return ok;
}

bool CZarn::ShowNext(TPacer& pacer, int channel, std::int32_t* shown) {
  std::int32_t count = 0;
  const bool ok = DeliverChannelFrame(channel, &count, false);
  if (count > 0) {
    ++pacer.ch[channel].shows;
    pacer.ch[channel].shownAny = true;
    pacer.ch[channel].lastNumber = m_Channel[channel].nShownFrame.load();
  }
  if (shown) *shown += count;
  return ok;
}

bool CZarn::DeliverOwnPace(TPacer& pacer, const TSessionStart& start, int channel, std::int64_t now,
                           std::int32_t* shown) {
  TPaceChannel& pc = pacer.ch[channel];
  // Without 5 ms rounds, each round is one period; unpaced, and for a live
  // source, frames are shown as they come.
  if (!pacer.streaming || pacer.videoOutPeriod == 0 || pc.live) return ShowNext(pacer, channel, shown);
  TVideoFrame next;
  const int peeked = PeekChannelFrame(channel, 0, &next);
  if (peeked <= 0) return peeked == 0;
  if (pc.timed) {
    // A media file's frame waits for its stream time on the channel's clock.
    const std::int64_t stream = StreamTimeOf(pacer, start, channel, next);
    const bool onClock = pc.anchored && stream >= pc.lastStream && stream - pc.lastStream <= kStreamLeap;
    const std::int64_t due = onClock ? pc.anchorWall + (stream - pc.anchorStream) * 100 * pacer.steps : now;
    if (now < due) return true;
    pc.lastStream = stream;
    const bool ok = ShowNext(pacer, channel, shown);
    // The clock runs from the moment a frame is in the pane, not from when
    // it was picked: a frame whose showing was held up (a busy machine, a
    // slow conversion) or that came more than half a period late starts the
    // clock again at itself, so the next one follows a period later instead
    // of at once. The channel falls behind rather than rushing to catch up.
    const std::int64_t shownAt = SteadyNs();
    if (!onClock || shownAt - due > ChannelPeriod(pacer, start, channel) * 100 * pacer.steps / 2) {
      pc.anchored = true;
      pc.anchorWall = shownAt;
      pc.anchorStream = stream;
    }
    return ok;
  }
  if (now < pc.nextDue) return true;
  const bool ok = ShowNext(pacer, channel, shown);
  const std::int64_t shownAt = SteadyNs();
  const std::int64_t period = pacer.videoOutPeriod * 100 * pacer.steps;
  pc.nextDue = shownAt - pc.nextDue > period / 2 ? shownAt + period : pc.nextDue + period;
  return ok;
}

bool CZarn::DeliverFramesRound(TPacer& pacer, const TSessionStart& start, std::int64_t now,
                               std::int32_t* shown) {
  const bool timedRounds = pacer.streaming && pacer.videoOutPeriod > 0;
  if (timedRounds && now < pacer.nextRound) return true;
  bool has[kEngineChannels] = {};
  std::int32_t number[kEngineChannels] = {};
  std::int32_t index = INT32_MAX;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    if (!pacer.ch[ch].inStep) continue;
    TVideoFrame next;
    const int peeked = PeekChannelFrame(ch, 0, &next);
    if (peeked < 0) return false;
    has[ch] = peeked > 0;
    number[ch] = next.nFrameNumber;
    if (has[ch]) index = std::min(index, next.nFrameNumber);
  }
  if (index == INT32_MAX) return true;
  // A channel that may still bring this index holds the round back.
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    const TPaceChannel& pc = pacer.ch[ch];
    if (pc.inStep && !has[ch] && (!pc.shownAny || pc.lastNumber < index) && !ChannelEnded(ch)) return true;
  }
  bool ok = true;
  for (int ch = 0; ch < kEngineChannels; ++ch)
    if (pacer.ch[ch].inStep && has[ch] && number[ch] == index && !ShowNext(pacer, ch, shown)) ok = false;
  if (timedRounds) {
    // As a channel's own clock: rounds are timed from when the round's
    // frames were in the panes, and a round that ended more than half a
    // period late is followed a whole period later, not at once.
    const std::int64_t round = ChannelPeriod(pacer, start, pacer.leader) * 100 * pacer.steps;
    const std::int64_t shownAt = SteadyNs();
    pacer.nextRound = shownAt - pacer.nextRound > round / 2 ? shownAt + round : pacer.nextRound + round;
  }
  return ok;
}

bool CZarn::DeliverTimeRound(TPacer& pacer, const TSessionStart& start, std::int64_t now,
                             std::int32_t* shown) {
  bool ok = true;
  bool starting = false;
  if (!pacer.streaming || pacer.videoOutPeriod == 0) {
    // Rounds of one period (or unpaced): every channel moves on a frame.
    for (int ch = 0; ch < kEngineChannels; ++ch)
      if (pacer.ch[ch].inStep && !ShowNext(pacer, ch, shown)) ok = false;
    return ok;
  }
  if (!pacer.clockStarted) {
    // The clock starts once every channel has its first frame.
    for (int ch = 0; ch < kEngineChannels; ++ch) {
      if (!pacer.ch[ch].inStep) continue;
      const int peeked = PeekChannelFrame(ch, 0, nullptr);
      if (peeked < 0) return false;
      if (peeked == 0 && !ChannelEnded(ch)) return true;
    }
    pacer.clockStarted = true;
    pacer.clockNs = 0;
    starting = true;
  } else {
    // The clock never runs more than a frame period past a channel whose
    // next frame has not come yet (a decoder that falls behind, a graph
    // that started late): the channels stay within a period of each other.
    std::int64_t clockNs = pacer.clockNs + (now - pacer.lastTick) / pacer.steps;
    for (int ch = 0; ch < kEngineChannels; ++ch) {
      const TPaceChannel& pc = pacer.ch[ch];
      if (!pc.inStep || !pc.offsetSet || !pc.timeShown || ChannelEnded(ch)) continue;
      TVideoFrame newest;
      const std::int64_t latest = NewestChannelFrame(ch, &newest) > 0
                                      ? StreamTimeOf(pacer, start, ch, newest) + pc.offset
                                      : pc.shownAligned;
      clockNs = std::min(clockNs, (latest + ChannelPeriod(pacer, start, ch) - 1) * 100);
    }
    pacer.clockNs = std::max(pacer.clockNs, clockNs);
  }
  pacer.lastTick = now;
  const std::int64_t clock = pacer.clockNs / 100;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    TPaceChannel& pc = pacer.ch[ch];
    if (!pc.inStep) continue;
    const bool recorded = m_bRecording.load() && m_Channel[ch].bRecordChannel.load();
    for (std::int32_t guard = 0; guard <= m_Dpb.m_nFrameCapacity; ++guard) {
      TVideoFrame next;
      const int peeked = PeekChannelFrame(ch, 0, &next);
      if (peeked < 0) ok = false;
      if (peeked <= 0) break;
      const std::int64_t stream = StreamTimeOf(pacer, start, ch, next);
      // The channel's first frame (also the first after a seek) is due now.
      if (!pc.offsetSet) {
        pc.offset = clock - stream;
        pc.offsetSet = true;
      }
      if (stream + pc.offset > clock) break;
      // A due frame whose successor is due as well is passed over unshown,
      // unless the frames the channel shows are being recorded.
      TVideoFrame after;
      if (!recorded && PeekChannelFrame(ch, 1, &after) > 0 &&
          StreamTimeOf(pacer, start, ch, after) + pc.offset <= clock) {
        if (!DeliverChannelFrame(ch, nullptr, true)) ok = false;
        continue;
      }
      if (!ShowNext(pacer, ch, shown)) ok = false;
      pc.shownAligned = stream + pc.offset;
      pc.timeShown = true;
      break;
    }
  }
  // The clock's first frames are in the panes now: it runs from here, not
  // from before they were converted.
  if (starting) pacer.lastTick = SteadyNs();
  return ok;
}

// ---------------------------------------------------------------------------
// Replay

bool CZarn::ReplayRound(TPacer& pacer, const TSessionStart& start, int step, TReplayGoal goal) {
  if (!start.config.bDecoderMpeg2) return true;
  // In step, the first replay-enabled channel in step leads, and the others
  // that replay in the same direction follow to its frame.
  int leader = -1;
  for (int ch = 0; ch < kEngineChannels && leader < 0; ++ch)
    if (pacer.ch[ch].inStep && m_Channel[ch].bReplayEnable.load() && !m_Channel[ch].bReverseReplay.load())
      leader = ch;
  auto replaying = [&](int ch) { return start.playing[ch] && m_Channel[ch].bReplayEnable.load(); };
  auto follows = [&](int ch) {
    return leader >= 0 && ch != leader && replaying(ch) && pacer.ch[ch].inStep &&
           !m_Channel[ch].bReverseReplay.load();
  };
  bool grouped = false;
  for (int ch = 0; ch < kEngineChannels; ++ch)
    if (follows(ch)) grouped = true;
  bool ok = true;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    TEngineChannel& channel = m_Channel[ch];
    if (!replaying(ch) || follows(ch) || (grouped && ch == leader)) continue;
    const int channelStep = channel.bReverseReplay.load() ? -step : step;
    bool shown = false;
    if (!ReplayTo(ch, goal == REPLAY_STEP ? channelStep : 0, goal, &shown)) ok = false;
    if (shown) pacer.replayed = true;
  }
  if (grouped && !ReplayInStep(pacer, start, leader, step, goal)) ok = false;
  return ok;
}

bool CZarn::ReplayInStep(TPacer& pacer, const TSessionStart& start, int leader, int step, TReplayGoal goal) {
  const bool byFrames = pacer.mode == SYNC_BY_FRAMES;
  // What holds the channels together: the frame index, or the frame's time
  // on the play clock.
  const auto keyOf = [&](int ch) {
    return [this, &pacer, &start, byFrames, ch](const TVideoFrame& frame) -> std::int64_t {
      return byFrames ? std::int64_t{frame.nFrameNumber}
                      : StreamTimeOf(pacer, start, ch, frame) + pacer.ch[ch].offset;
    };
  };
  bool member[kEngineChannels] = {};
  THeldSpan span[kEngineChannels];
  // The frames every channel of the group holds: from the newest of their
  // oldest frames to the oldest of their newest.
  std::int64_t low = INT64_MIN, high = INT64_MAX;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    const bool follower = ch != leader && start.playing[ch] && m_Channel[ch].bReplayEnable.load() &&
                          pacer.ch[ch].inStep && !m_Channel[ch].bReverseReplay.load();
    if (ch != leader && !follower) continue;
    member[ch] = true;
    if (!HeldSpan(ch, keyOf(ch), span[ch])) continue;
    low = std::max(low, span[ch].firstKey);
    high = std::min(high, span[ch].lastKey);
  }
  if (!span[leader].any) return true;  // nothing cached yet

  bool ok = true;
  bool moved = false;
  if (low <= high) {
    std::int64_t current = 0;
    const bool known = ShownKey(leader, keyOf(leader), current);
    const auto key = keyOf(leader);
    const auto within = [&](std::int64_t k) { return k >= low && k <= high; };
    const auto firstHeld = [&](const TVideoFrame& f) {
      const std::int64_t k = key(f);
      return within(k) ? -k : kNotEligible;
    };
    const auto lastHeld = [&](const TVideoFrame& f) {
      const std::int64_t k = key(f);
      return within(k) ? k : kNotEligible;
    };
    if (goal == REPLAY_FIRST) {
      ok = ReplayToBest(leader, firstHeld, &moved);
    } else if (goal == REPLAY_LAST) {
      ok = ReplayToBest(leader, lastHeld, &moved);
    } else if (step > 0) {
      // The next frame held by all; after the last of them, the first.
      ok = ReplayToBest(
          leader,
          [&](const TVideoFrame& f) {
            const std::int64_t k = key(f);
            return known && within(k) && k > current ? -k : kNotEligible;
          },
          &moved);
      if (ok && !moved) ok = ReplayToBest(leader, firstHeld, &moved);
    } else {
      ok = ReplayToBest(
          leader,
          [&](const TVideoFrame& f) {
            const std::int64_t k = key(f);
            return known && within(k) && k < current ? k : kNotEligible;
          },
          &moved);
      if (ok && !moved) ok = ReplayToBest(leader, lastHeld, &moved);
    }
  } else {
    // No frame is held by all: the leader steps through its own buffer and
    // the channels that cannot follow are named below.
    ok = ReplayTo(leader, goal == REPLAY_STEP ? step : 0, goal, &moved);
  }
  if (!ok) return false;
  if (!moved) return true;
  pacer.replayed = true;

  std::int64_t led = 0;
  if (!ShownKey(leader, keyOf(leader), led)) return true;
  const std::int32_t ledNumber = m_Channel[leader].nShownFrame.load();
  std::string apart;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    if (!member[ch] || ch == leader) continue;
    const auto key = keyOf(ch);
    bool followed = false;
    const bool replayed =
        byFrames
            ? ReplayToBest(
                  ch, [&](const TVideoFrame& f) { return key(f) == led ? std::int64_t{0} : kNotEligible; },
                  &followed)
            : ReplayToBest(
                  ch,
                  [&](const TVideoFrame& f) {
                    // The latest frame not after the leader's time.
                    const std::int64_t k = key(f);
                    return k <= led ? k : kNotEligible;
                  },
                  &followed);
    if (!replayed) ok = false;
    if (followed) continue;
    std::string why =
        "Channel " + std::to_string(ch + 1) + " cannot follow the replay: " +
        (byFrames ? "frame " + std::to_string(ledNumber) + " is not in its buffer"
                  : std::string("no frame at the time of channel ") + std::to_string(leader + 1) +
                        "'s frame " + std::to_string(ledNumber) + " is in its buffer");
    why += span[ch].any
               ? " (it holds " + std::to_string(span[ch].first) + ".." + std::to_string(span[ch].last) + ")"
               : " (it holds none)";
    apart += (apart.empty() ? "" : "; ") + why;
  }
  // The info line says which channels are apart, and no more once they are
  // together again.
  if (!apart.empty()) {
    SetStatusText(apart);
    pacer.apartText = apart;
  } else if (!pacer.apartText.empty()) {
    ClearStatusText(pacer.apartText);
    pacer.apartText.clear();
  }
  return ok;
}

void CZarn::RestoreAfterReplay(TPacer& pacer, const TSessionStart& start, const std::uint64_t* showsBefore,
                               std::int32_t* shown) {
  pacer.restore = false;
  if (pacer.leader < 0) return;
  const std::int64_t clock = pacer.clockNs / 100;
  for (int ch = 0; ch < kEngineChannels; ++ch) {
    const TPaceChannel& pc = pacer.ch[ch];
    if (!pc.inStep || pc.shows != showsBefore[ch]) continue;
    bool again = false;
    if (pacer.mode == SYNC_BY_FRAMES) {
      // The index the rounds stand at.
      if (!pc.shownAny) continue;
      ReplayToBest(
          ch,
          [&](const TVideoFrame& f) {
            return f.nFrameNumber == pc.lastNumber ? std::int64_t{0} : kNotEligible;
          },
          &again);
    } else {
      // The latest frame not after the play clock.
      if (!pacer.clockStarted || !pc.offsetSet) continue;
      ReplayToBest(
          ch,
          [&](const TVideoFrame& f) {
            const std::int64_t t = StreamTimeOf(pacer, start, ch, f) + pc.offset;
            return t <= clock ? t : kNotEligible;
          },
          &again);
    }
    if (again && shown) ++*shown;
  }
}

// ---------------------------------------------------------------------------
// The thread

void CZarn::PaceThreadProc(TSessionStart start) {
  const TSessionConfig& config = start.config;
  const std::int32_t period = config.nVideoOutPeriod > 0 ? config.nVideoOutPeriod : 0;
  TPacer pacer;
  bool stopping = false;
  bool wasPaused = false;
  std::int32_t shown = 0;
  m_bPacerRunning.store(true);
  m_StopClock.SleepFor(config.nVideoOutDelay);
  // Taken after the delay: every channel's process has set its streaming
  // state by now.
  InitPacer(pacer, start);
  for (;;) {
    m_nPaceRounds.fetch_add(1);
    if (m_bStopRequested.load() && !stopping) {
      stopping = true;
      for (TEngineChannel& channel : m_Channel) {
        channel.bChannelGo.store(true);
        channel.gate.Pulse();
      }
      m_bPaused.store(false);
      RequestUpdate(ENGINE_UPDATE_EVERYTHING);
    }
    const std::int32_t delay =
        PacingDelay(m_nSpeed.load(), m_nSpeedMax.load(), period, pacer.streaming, m_bPaused.load(), stopping);
    std::uint64_t arrivals = 0;
    {
      std::lock_guard<std::mutex> lock(m_ArrivalMutex);
      arrivals = m_nArrivals;
    }
    const std::int32_t shownBefore = shown;
    if (delay > 0) {
      if (stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      else
        m_StopClock.SleepFor(delay);
    }
    // A Stop made while this round slept ends the showing at once: the
    // round takes no frame, and the next one begins the stopping.
    if (!stopping && m_bStopRequested.load()) continue;

    // A new speed starts the channels' own clocks again from where they are.
    const std::int32_t steps = SpeedSteps(m_nSpeed.load(), m_nSpeedMax.load());
    if (steps != pacer.steps) {
      pacer.steps = steps;
      for (TPaceChannel& pc : pacer.ch) pc.anchored = false;
    }

    bool ok = true;
    const int layerChannel = config.nPaneChannel[0];
    const bool paused = m_bPaused.load();
    if (!paused) {
      if (wasPaused) {
        // The clocks stood still while paused.
        wasPaused = false;
        for (TPaceChannel& pc : pacer.ch) {
          pc.anchored = false;
          pc.nextDue = 0;
        }
        pacer.nextRound = 0;
        pacer.lastTick = SteadyNs();
        pacer.restore = pacer.replayed;
        pacer.replayed = false;
      }
      if (config.bDecoderH264 && !DeliverLayerFrame()) ok = false;
      if (config.bDecoderMpeg2) {
        if (stopping) {
          // Frames are taken without being drawn until the caches are empty.
          for (int ch = 0; ch < kEngineChannels; ++ch)
            if (start.playing[ch] && !DeliverChannelFrame(ch, &shown, true)) ok = false;
        } else if (!PlayRound(pacer, start, &shown)) {
          ok = false;
        }
      }
      if (!stopping && shown != shownBefore && m_pOwner)
        m_pOwner->PacingRound(pacer.mode == SYNC_BY_TIME && pacer.clockStarted ? pacer.clockNs / 100 : -1);
    } else {
      wasPaused = true;
      if (config.bDecoderMpeg2) {
        // A seek while paused shows the frame it landed on as soon as it is
        // stored, as a seek with nothing playing does (showing it lowers the
        // flag; raised before the frame is stored, it stays up until then).
        for (int ch = 0; ch < kEngineChannels; ++ch)
          if (start.playing[ch] && m_Channel[ch].bShowOnArrival.load() && !ShowNext(pacer, ch, &shown))
            ok = false;
      }
      if (m_bReplayForth.load() || m_bReplayBack.load()) {
        const bool forth = m_bReplayForth.load();
        if (config.bDecoderH264 && !StepLayerFrame(forth, layerChannel)) ok = false;
        if (!ReplayRound(pacer, start, forth ? 1 : -1, REPLAY_STEP)) ok = false;
      } else if (m_bStepNext.load() || m_bStepPrevious.load()) {
        // Taken before it is carried out: a step asked for while this one is
        // shown is not lost (nor one asked for before it was taken: they
        // are counted). A command in between may have taken it back.
        m_bReplayBusy.store(true);
        bool next = true;
        if (TakeStep(&next)) {
          if (config.bDecoderH264) {
            // The layer's step takes the command; the channels see none.
            if (!StepLayerFrame(next, layerChannel)) ok = false;
          } else {
            ok = ReplayRound(pacer, start, next ? 1 : -1, REPLAY_STEP);
          }
        }
        m_bReplayBusy.store(false);
      } else if (m_bGoFirst.load() || m_bGoLast.load()) {
        m_bReplayBusy.store(true);
        const bool first = m_bGoFirst.load();
        m_bGoFirst.store(false);
        m_bGoLast.store(false);
        if (!ReplayRound(pacer, start, 0, first ? REPLAY_FIRST : REPLAY_LAST)) ok = false;
        m_bReplayBusy.store(false);
      }
    }
    if (!ok && !stopping) StopPlaying();
    // Without a period, a round that found nothing to show waits for the
    // next stored frame instead of spinning (bounded, so commands and the
    // end check still run).
    if (delay == 0 && shown == shownBefore) {
      std::unique_lock<std::mutex> lock(m_ArrivalMutex);
      m_nWakeAt = arrivals + 1;
      m_Arrival.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_nArrivals >= m_nWakeAt; });
      m_nWakeAt = UINT64_MAX;
    }

    const bool jobsDone =
        m_nJobCount.load() == 0 && m_nServerJobCount.load() == 0 && m_nClientJobCount.load() == 0;
    if (stopping) {
      if (jobsDone) return;
    } else if (m_bSourceFinished.load() && jobsDone) {
      bool idle = true;
      if (config.bDecoderH264) {
        idle = m_bLayerIdle.load();
      } else if (config.bDecoderMpeg2) {
        // The job count was read first: every frame of the finished
        // producers is in the buffer, so the caches are looked at now, not
        // through the idle flags of the last delivery.
        for (int ch = 0; ch < kEngineChannels; ++ch)
          if (start.playing[ch] && !ChannelCacheShown(ch)) idle = false;
      } else {
        idle = false;
      }
      if (idle) {
        m_bPacerRunning.store(false);
        return;
      }
    }
  }
}

}  // namespace Zarn
