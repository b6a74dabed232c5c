// The layouts the capture frames take: a width, height and row length that
// the frames can carry, and no other.

#include <gtest/gtest.h>

#include <cstdint>

#include "io/dshow/capture_frames.h"

namespace {

using namespace ZarnTypes;

TEST(CaptureFramesLayout, StartTakesOnlyALayoutItsFramesCanCarry) {
  struct TCase {
    const char* name;
    TPixelFormat format;
    std::int32_t width, height, stride;
    bool taken;
  };
  const TCase cases[] = {
      {"RGB32", PF_RGB32, 321, 240, 0, true},
      {"RGB24 of an odd width", PF_RGB24, 321, 3, 0, true},
      {"YUY2 of an even width", PF_YUY2, 320, 240, 0, true},
      // Two pixels share their chroma in the packed 4:2:2 layouts.
      {"YUY2 of an odd width", PF_YUY2, 321, 240, 0, false},
      {"UYVY of an odd width", PF_UYVY, 1, 2, 0, false},
      {"YVYU of an odd width", PF_YVYU, 641, 480, 0, false},
      {"the widest", PF_RGB32, 16384, 2, 0, true},
      {"past the widest", PF_RGB32, 16385, 2, 0, false},
      {"past the highest", PF_RGB32, 2, 16385, 0, false},
      {"width 0", PF_RGB32, 0, 2, 0, false},
      {"a row longer than its stride", PF_RGB32, 100, 2, 399, false},
      {"a stride with padding", PF_RGB32, 100, 2, 416, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    DVGraph::CCaptureFrames frames;
    EXPECT_EQ(frames.Start(c.format, c.width, c.height, c.stride, [](const TMediaFrameNotice&) {}), c.taken);
    frames.Stop();
  }
}

}  // namespace
