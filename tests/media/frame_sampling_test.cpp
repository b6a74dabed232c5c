// The recordings' frame sampling: which frames each mode, range and step
// keeps.

#include "media/frame_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using ZarnTypes::TSamplingFilter;

// One frame's position as Accept takes it: its time in seconds and its frame number.
struct TFramePos {
  double time;
  std::int64_t number;
};

// n frames of a 30 frames/s clip: frame i at i / 30 s.
std::vector<TFramePos> Clip(int n, int first = 0) {
  std::vector<TFramePos> frames;
  // Frame numbers start at `first` and each time is the number over 30, so Clip(10, 100) gives
  // numbers 100 to 109 at about 3.33 to 3.63 s.
  for (int i = first; i < first + n; ++i) frames.push_back({i / 30.0, i});
  return frames;
}

// Both ends are included, so Range(0, 59, 3) gives 0, 3, ..., 57, which is 20 values.
std::vector<int> Range(int first, int last, int step = 1) {
  std::vector<int> out;
  for (int i = first; i <= last; i += step) out.push_back(i);
  return out;
}

// The fields are in the order Setup takes them; the cases show mode 2 reads only the time fields
// and mode 3 only the frame fields.
struct TSettings {
  std::int32_t mode;
  double startTime, endTime, stepTime;
  std::int64_t startFrame, endFrame, stepFrames;
};

// The indexes (into `frames`) of the frames the filter keeps.
std::vector<int> Kept(TSamplingFilter& filter, const std::vector<TFramePos>& frames) {
  // The result holds indexes into `frames`, not frame numbers. For Clip(10, 100) with begin 5 and
  // step 4, the kept indexes 0, 4, 8 are numbers 100, 104, 108.
  std::vector<int> kept;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (filter.Accept(frames[i].time, frames[i].number)) kept.push_back(static_cast<int>(i));
  return kept;
}

// These edge values feed settings and frame times; the cases expect NaN and negative settings to
// count as 0, and frames with a NaN or infinite time to be dropped in time mode.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(FrameSampling, KeepsTheFramesOfEachModeRangeAndStep) {
  struct TCase {
    const char* name;
    TSettings settings;
    std::vector<TFramePos> frames;
    std::vector<int> kept;
  };
  // 60 frames span 0 to 59/30 s (about 1.967 s), so a 0.1 s step keeps every third frame.
  const std::vector<TFramePos> clip = Clip(60);
  // Worked case "each step counts from the frame last kept": begin 0.5 keeps frame 15; the next
  // must reach 0.75 s, which is frame 23 (0.767 s); then 1.017 s is frame 31; then 1.283 s is
  // frame 39 (1.3 s); then 1.55 s is frame 47, past the 1.5 s end.
  const TCase cases[] = {
      // Every frame.
      {"mode 1", {1, 1, 2, 0.5, 10, 20, 3}, clip, Range(0, 59)},
      {"mode 1 with frames without a time",
       {1, 0, 0, 0, 0, 0, 0},
       {{kNaN, 0}, {-1, -5}, {kInf, 3}},
       {0, 1, 2}},
      {"an unknown mode is mode 1", {0, 1, 2, 0.5, 10, 20, 3}, clip, Range(0, 59)},
      {"mode 4 is mode 1", {4, 1, 2, 0.5, 10, 20, 3}, clip, Range(0, 59)},
      {"mode -2 is mode 1", {-2, 1, 2, 0.5, 10, 20, 3}, clip, Range(0, 59)},

      // By time.
      {"time: a range without a step keeps all of it, ends included",
       {2, 1, 1.5, 0, 0, 0, 0},
       clip,
       Range(30, 45)},
      {"time: one frame each 0.1 s of a 30 frames/s clip", {2, 0, 0, 0.1, 0, 0, 0}, clip, Range(0, 59, 3)},
      {"time: each step counts from the frame last kept",
       {2, 0.5, 1.5, 0.25, 0, 0, 0},
       clip,
       {15, 23, 31, 39}},
      {"time: an end not after the begin is no end", {2, 1, 0.5, 0, 0, 0, 0}, clip, Range(30, 59)},
      {"time: an end equal to the begin is no end", {2, 1, 1, 0, 0, 0, 0}, clip, Range(30, 59)},
      {"time: a begin between frames starts at the next", {2, 0.51, 0, 0, 0, 0, 0}, clip, Range(16, 59)},
      {"time: negative settings count as 0", {2, -3, -1, -0.5, 0, 0, 0}, clip, Range(0, 59)},
      {"time: settings that are not numbers count as 0", {2, kNaN, kNaN, kNaN, 0, 0, 0}, clip, Range(0, 59)},
      {"time: a step of one frame period keeps every frame",
       {2, 0, 0, 1 / 30.0, 0, 0, 0},
       clip,
       Range(0, 59)},
      {"time: a step longer than the clip keeps its first frame", {2, 0.2, 0, 10, 0, 0, 0}, clip, {6}},
      {"time: an endless step keeps one frame", {2, 0, 0, kInf, 0, 0, 0}, clip, {0}},
      {"time: a range after the clip keeps nothing", {2, 5, 6, 0, 0, 0, 0}, clip, {}},
      {"time: frames without a time are not kept",
       {2, 0, 0, 0.1, 0, 0, 0},
       {{kNaN, 0}, {0, 1}, {kInf, 2}, {0.1, 3}, {-kInf, 4}, {0.15, 5}, {0.2, 6}},
       {1, 3, 6}},
      {"time: a time going back is not kept before the next step",
       {2, 0, 0, 0.5, 0, 0, 0},
       {{1.0, 0}, {0.2, 1}, {1.4, 2}, {1.5, 3}},
       {0, 3}},

      // By frame number.
      {"frames: a range without a step keeps all of it, ends included",
       {3, 0, 0, 0, 10, 20, 0},
       clip,
       Range(10, 20)},
      {"frames: a step of 1 keeps every frame in range", {3, 0, 0, 0, 10, 20, 1}, clip, Range(10, 20)},
      {"frames: one frame in five", {3, 0, 0, 0, 0, 0, 5}, clip, Range(0, 59, 5)},
      {"frames: a step from the begin, up to the end", {3, 0, 0, 0, 7, 30, 10}, clip, {7, 17, 27}},
      {"frames: an end equal to the begin keeps that one frame", {3, 0, 0, 0, 20, 20, 0}, clip, {20}},
      {"frames: an end equal to the begin keeps that one frame, with a step",
       {3, 0, 0, 0, 20, 20, 4},
       clip,
       {20}},
      {"frames: an end of 0 is to the end", {3, 0, 0, 0, 55, 0, 0}, clip, Range(55, 59)},
      {"frames: begin and end 0 keep every frame", {3, 0, 0, 0, 0, 0, 0}, clip, Range(0, 59)},
      {"frames: an end before the begin is no end", {3, 0, 0, 0, 20, 10, 0}, clip, Range(20, 59)},
      {"frames: negative settings count as 0", {3, 0, 0, 0, -4, -1, -3}, clip, Range(0, 59)},
      {"frames: numbers with gaps count from the frame last kept",
       {3, 0, 0, 0, 0, 0, 3},
       {{0, 0}, {0, 1}, {0, 2}, {0, 4}, {0, 5}, {0, 8}, {0, 9}, {0, 13}, {0, 14}},
       {0, 3, 5, 7}},
      {"frames: the largest step keeps one frame", {3, 0, 0, 0, 3, 0, kMax64}, clip, {3}},
      {"frames: a clip starting past the begin keeps its first frame",
       {3, 0, 0, 0, 5, 0, 4},
       Clip(10, 100),
       {0, 4, 8}},
  };
  // Each case gets a fresh filter, so no state carries over between cases.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSettings& s = c.settings;
    TSamplingFilter filter;
    // The arguments are mode, then begin, end and step time, then begin, end and step frame.
    filter.Setup(s.mode, s.startTime, s.endTime, s.stepTime, s.startFrame, s.endFrame, s.stepFrames);
    // In the gaps case, numbers 0, 1, 2, 4, 5, 8, 9, 13, 14 with step 3 keep the first number at
    // least 3 past the last kept one. That gives numbers 0, 4, 8, 13, which are indexes 0, 3, 5,
    // 7.
    EXPECT_EQ(Kept(filter, c.frames), c.kept);
    // Set up again, the filter starts over.
    filter.Setup(s.mode, s.startTime, s.endTime, s.stepTime, s.startFrame, s.endFrame, s.stepFrames);
    EXPECT_EQ(Kept(filter, c.frames), c.kept);
  }
}

// The sample-number interval every recording takes (picture files, raw
// YUV and MNG through InSampleInterval, Windows Media through the filter):
// both answer alike for every frame.
TEST(FrameSampling, TheFilterAndTheIntervalRuleTakeTheSameFrames) {
  // `begin` and `end` go both to the free rule and to the filter's frame range. With step 1
  // counting as no step, only the range decides.
  struct TCase {
    const char* name;
    std::int64_t begin, end;
    std::vector<int> kept;
  };
  const TCase cases[] = {
      {"to the end", 7, 0, Range(7, 11)},
      {"one frame", 3, 3, {3}},
      {"a range", 2, 5, Range(2, 5)},
      {"every frame", 0, 0, Range(0, 11)},
      {"an end before the begin", 9, 4, Range(9, 11)},
      {"negative bounds", -3, -1, Range(0, 11)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSamplingFilter filter;
    // Mode 3 with step 1: the Setup test shows step 1 gives HasStep() false, so only the range is
    // compared.
    filter.Setup(3, 0, 0, 0, c.begin, c.end, 1);
    std::vector<int> byRule;
    // n runs over 0 to 11, the same frame numbers Clip(12) carries, so rule numbers and filter
    // indexes can be compared directly.
    for (int n = 0; n < 12; ++n)
      if (ZarnTypes::InSampleInterval(c.begin, c.end, n)) byRule.push_back(n);
    EXPECT_EQ(byRule, c.kept);
    // The first case traced: begin 7 and end 0 means no end, so both keep 7 through 11.
    EXPECT_EQ(Kept(filter, Clip(12)), c.kept);
  }
}

// Setup keeps only the settings of its chosen mode and folds any unknown mode into mode 1.
TEST(FrameSampling, SetupTakesTheSettingsOfItsMode) {
  struct TCase {
    const char* name;
    TSettings settings;
    std::int32_t mode;
    bool hasEnd, hasStep;
  };
  const TCase cases[] = {
      {"mode 1 has neither", {1, 1, 2, 0.5, 1, 2, 3}, 1, false, false},
      {"time range and step", {2, 1, 2, 0.5, 0, 0, 0}, 2, true, true},
      {"time: step 0 is no step", {2, 1, 2, 0, 0, 0, 0}, 2, true, false},
      {"time: the frame settings do not count", {2, 0, 0, 0, 1, 2, 3}, 2, false, false},
      {"frames range and step", {3, 0, 0, 0, 1, 2, 2}, 3, true, true},
      {"frames: step 1 is no step", {3, 0, 0, 0, 1, 2, 1}, 3, true, false},
      {"frames: an end equal to the begin is an end", {3, 0, 0, 0, 7, 7, 0}, 3, true, false},
      {"frames: an end of 0 is none", {3, 0, 0, 0, 7, 0, 0}, 3, false, false},
      {"frames: an end before the begin is none", {3, 0, 0, 0, 7, 6, 0}, 3, false, false},
      {"frames: the time settings do not count", {3, 1, 2, 0.5, 0, 0, 0}, 3, false, false},
      {"another mode is mode 1", {7, 1, 2, 0.5, 1, 2, 3}, 1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSettings& s = c.settings;
    TSamplingFilter filter;
    filter.Setup(s.mode, s.startTime, s.endTime, s.stepTime, s.startFrame, s.endFrame, s.stepFrames);
    // A mode of 7 reads back as 1, the same fold that Accept showed for modes 0, 4 and -2.
    EXPECT_EQ(filter.GetMode(), c.mode);
    EXPECT_EQ(filter.HasEnd(), c.hasEnd);
    EXPECT_EQ(filter.HasStep(), c.hasStep);
  }
}

TEST(FrameSampling, ResetKeepsEveryFrameAgain) {
  TSamplingFilter filter;
  // A default-constructed filter is already in mode 1 and keeps everything.
  EXPECT_EQ(filter.GetMode(), 1);
  filter.Setup(3, 0, 0, 0, 10, 20, 2);
  // Frame 5 lies before the begin of 10, so it is rejected.
  EXPECT_FALSE(filter.Accept(0, 5));
  // Reset clears the mode and the frame settings back to the defaults checked below.
  filter.Reset();
  EXPECT_EQ(filter.GetMode(), 1);
  EXPECT_EQ(filter.GetStartFrame(), 0);
  EXPECT_EQ(filter.GetStepFrames(), 0);
  EXPECT_FALSE(filter.HasEnd());
  EXPECT_FALSE(filter.HasStep());
  // After Reset, every frame is kept again, as in mode 1.
  EXPECT_EQ(Kept(filter, Clip(5)), Range(0, 4));
  // The caller may also store the position first and ask after.
  filter.Setup(2, 1, 0, 0, 0, 0, 0);
  // In this form SetCurrent stores the position and the argumentless Accept judges it. Here 0.5 s
  // is before the 1 s begin.
  filter.SetCurrent(0.5, 100);
  EXPECT_FALSE(filter.Accept());
  filter.SetCurrent(1.0, 0);
  // 1.0 s meets the begin and is kept even with frame number 0, since time mode ignores the
  // number.
  EXPECT_TRUE(filter.Accept());
}

}  // namespace
