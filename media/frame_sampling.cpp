// Frame sampling of recordings.

#include "media/frame_sampling.h"

#include <cmath>
#include <limits>

namespace ZarnTypes {

namespace {

// A time setting: negative or not a number counts as 0.
double TimeSetting(double value) { return std::isnan(value) || value < 0 ? 0.0 : value; }
// Negative frame settings become 0, which for an end frame means the range runs to the end of the
// recording.
std::int64_t FrameSetting(std::int64_t value) { return value < 0 ? 0 : value; }

// Caps the sum at the largest int64 instead of overflowing, so a step added to a kept frame near
// that limit still gives a usable next position. Only a positive b is checked; Accept passes the
// step, which FrameSetting keeps at 0 or more.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
    return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

}  // namespace

void TSamplingFilter::Reset() {
  m_nMode = SAMPLING_ALL;
  m_dStartTime = m_dEndTime = m_dStepTime = 0;
  m_nStartFrame = m_nEndFrame = m_nStepFrames = 0;
  m_dCurrentTime = 0;
  m_nCurrentFrame = 0;
  m_dNextTime = 0;
  m_nNextFrame = 0;
  m_bKept = false;
  m_bRange = false;
  m_bStep = false;
}

void TSamplingFilter::Setup(std::int32_t nMode, double dStartTime, double dEndTime, double dStepTime,
                            std::int64_t nStartFrame, std::int64_t nEndFrame, std::int64_t nStepFrames) {
  // Reset runs first and clears the kept flag and the next positions, so a new setup starts over
  // even after frames were kept.
  Reset();
  m_dStartTime = TimeSetting(dStartTime);
  m_dEndTime = TimeSetting(dEndTime);
  m_dStepTime = TimeSetting(dStepTime);
  m_nStartFrame = FrameSetting(nStartFrame);
  m_nEndFrame = FrameSetting(nEndFrame);
  m_nStepFrames = FrameSetting(nStepFrames);
  switch (nMode) {
    case SAMPLING_BY_TIME:
      m_nMode = SAMPLING_BY_TIME;
      m_bRange = m_dEndTime > m_dStartTime;
      m_bStep = m_dStepTime > 0;
      break;
    case SAMPLING_BY_FRAME:
      m_nMode = SAMPLING_BY_FRAME;
      m_bRange = SampleIntervalHasEnd(m_nStartFrame, m_nEndFrame);
      // A step of 1 already keeps every frame, so only a larger step thins the range out.
      m_bStep = m_nStepFrames > 1;
      break;
    default: m_nMode = SAMPLING_ALL; break;
  }
}

bool TSamplingFilter::Accept() {
  if (m_nMode == SAMPLING_BY_TIME) {
    const double t = m_dCurrentTime;
    // A time that is not finite is never kept, even when there is no range and no step.
    if (!std::isfinite(t)) return false;
    if (t < m_dStartTime - kTimeTolerance) return false;
    if (m_bRange && t > m_dEndTime + kTimeTolerance) return false;
    // The first frame in range is kept whatever the step; each later one needs t of at least the
    // last kept time plus the step, less the tolerance.
    if (m_bStep && m_bKept && t < m_dNextTime - kTimeTolerance) return false;
    m_bKept = true;
    // The next position counts from this frame's own time, so with a step of 0.1 and a kept time
    // of 0.0999999 the next is 0.1999999, not 0.2.
    m_dNextTime = t + m_dStepTime;
    return true;
  }
  if (m_nMode == SAMPLING_BY_FRAME) {
    const std::int64_t n = m_nCurrentFrame;
    if (!InSampleInterval(m_nStartFrame, m_nEndFrame, n)) return false;
    if (m_bStep && m_bKept && n < m_nNextFrame) return false;
    m_bKept = true;
    m_nNextFrame = SaturatingAdd(n, m_nStepFrames);
    return true;
  }
  return true;
}

}  // namespace ZarnTypes
