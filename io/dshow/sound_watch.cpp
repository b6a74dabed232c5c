// The watch of a playing graph's sound, and what the info line says of it.
#include "io/dshow/sound_output.h"

namespace DShowMgr {

CPlaybackWatch::TStep CPlaybackWatch::Look(const TLook& look, TClock::time_point now) {
  if (!look.bPlaying) {
    // Paused, stopped or ended by its owner: the watch begins again at play.
    m_bWatching = false;
    m_bSettling = false;
    m_bRepairing = false;
    m_bStalled = false;
    return WATCH_NOTHING;
  }
  // A stall under repair that lasts is told, whatever the graph does
  // meanwhile (a seek that never lands on a held sound output included).
  if (m_bRepairing && now - m_StallSince >= kReportAfter) m_bStalled = true;
  if (look.bSettling) {
    // Only an output that holds a buffer while the graph waits holds it up.
    if (!m_bSettling || !look.bOutputBusy) {
      m_bSettling = true;
      m_SettlingSince = now;
    }
    // A graph that never gets back to PLAYING (an output that never
    // prerolls again) has stalled as well.
    if (now - m_SettlingSince >= kSettleLimit) {
      if (!m_bRepairing) {
        m_bRepairing = true;
        m_StallSince = m_SettlingSince;
      }
      if (m_nRepairs == 0 || now - m_LastRepair >= kSettleLimit) {
        m_LastRepair = now;
        m_SettlingSince = now;  // the repair is given its time
        ++m_nRepairs;
        return WATCH_REPAIR;
      }
    }
  } else {
    m_bSettling = false;
  }
  if (look.bSettling || !m_bWatching) {
    // A seek under way, or the first look: the sound is given its time
    // from the moment the graph plays again.
    m_bWatching = !look.bSettling;
    m_nSound = look.nSound;
    m_nClock = look.nClock;
    m_LastLook = now;
    m_SoundSeen = now;
    return WATCH_NOTHING;
  }
  bool bJumped = false;
  if (look.nClock >= 0 && m_nClock >= 0) {
    const std::int64_t nRan = look.nClock - m_nClock;
    const std::int64_t nPassed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_LastLook).count();
    bJumped = nRan > nPassed + kClockJumpNs || nRan < -kClockJumpNs;
  }
  m_nClock = look.nClock;
  m_LastLook = now;
  if (look.nSound != m_nSound && !bJumped) {
    m_nSound = look.nSound;
    m_SoundSeen = now;
    m_bRepairing = false;
    m_bStalled = false;
    return WATCH_NOTHING;
  }
  if (!bJumped && !look.bOutputBusy) {
    // No sound reaches the output (the graph is held back before it): it
    // has not stalled; its time starts again.
    m_SoundSeen = now;
    return WATCH_NOTHING;
  }
  if (!bJumped && now - m_SoundSeen < kStallTime) return WATCH_NOTHING;
  if (!m_bRepairing) {
    m_bRepairing = true;
    m_StallSince = m_SoundSeen;
  }
  if (m_nRepairs > 0 && now - m_LastRepair < kRepairGap) return WATCH_NOTHING;
  m_LastRepair = now;
  ++m_nRepairs;
  m_SoundSeen = now;  // the repair is given its time
  return WATCH_REPAIR;
}

std::string SoundStallText(const std::vector<int>& channels) {
  if (channels.empty()) return {};
  std::string numbers;
  for (const int channel : channels) {
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(channel + 1);
  }
  if (channels.size() == 1)
    return "Channel " + numbers +
           ": the sound output stopped and could not be started again; Stop and Play start it afresh.";
  return "Channels " + numbers +
         ": the sound output stopped and could not be started again; Stop and Play start it afresh.";
}

}  // namespace DShowMgr
