// The chapter a DVD picture belongs to, from its time in the title: the
// first picture of a chapter can be timed a little before the chapter's
// start (measured: 3.965 s for the picture that opens a chapter at 4.0 s).

#include <gtest/gtest.h>

#include <vector>

#include "io/dshow/dvd/dvd_state.h"

using namespace DShowMgr;

namespace {

TEST(DvdChapterOfPicture, APictureUpToAFrameBeforeAChapterStartOpensThatChapter) {
  const std::vector<std::int64_t> starts = {0, 40000000, 80000000};  // 0, 4 and 8 s
  const struct {
    std::int64_t time;  // 100-ns units
    std::int32_t fps;
    std::int32_t chapter;
  } cases[] = {
      {0, 25, 1},        {39000000, 25, 1},   // 3.9 s: more than a frame (40 ms) before chapter 2
      {39599999, 25, 1}, {39600000, 25, 2},   // one frame before 4 s
      {39650315, 25, 2},                      // as measured
      {40000000, 25, 2}, {79700000, 30, 3},   // a 30-frame title: 33 ms before 8 s
      {79600000, 30, 2}, {130000000, 25, 3},  // past the last start
  };
  for (const auto& c : cases)
    EXPECT_EQ(DvdChapterOfPicture(c.time, starts, c.fps), c.chapter) << c.time << " at " << c.fps << " fps";
  EXPECT_EQ(DvdChapterOfPicture(39650315, {}, 25), 0);  // no chapters known
}

}  // namespace
