// The opening pictures a streaming DVD session holds back (until its menu's
// highlight is drawn) and the flushes of the DVD element: a picture held
// from before a flush is never handed on after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "io/dshow/dvd/dvd_core.h"
#include "media/dib.h"

namespace dvd_opening_flush_test {

using namespace DShowMgr;

constexpr std::int32_t kWidth = 4;
constexpr std::int32_t kHeight = 2;
constexpr std::size_t kSize = static_cast<std::size_t>(kWidth) * 3 * kHeight;

// A session's core as a streaming session sets it up once the picture's
// size is known (no graph: the pictures are handed in as the grabber
// would).
void SetUpStreaming(TDvdCore& core) {
  core.bStreamMode = true;
  core.bRgb32 = false;
  core.bLayoutSet = true;
  std::lock_guard lock(core.pictureLock);
  core.nWidth = kWidth;
  core.nHeight = kHeight;
}

// A picture as the grabber's callback takes it once converted.
void Give(TDvdCore& core, const std::vector<std::uint8_t>& picture) {
  std::lock_guard hold(core.holdLock);
  core.TakePicture(picture.data(), picture.size(), kWidth, kHeight);
}

// The opening has waited as long as it waits for a highlight.
void OpeningWaitIsOver(TDvdCore& core) {
  std::lock_guard hold(core.holdLock);
  ASSERT_TRUE(core.firstPictureAt.has_value());
  *core.firstPictureAt -= kOpeningHighlightWait + std::chrono::seconds(1);
}

// The first byte of the session's own newest picture (bottom-up DIB rows
// of what it handed on); -1 when it has none.
int KeptByte(const TDvdCore& core) {
  Dib::TBitmapInfoHeader header{};
  std::vector<std::uint8_t> bits;
  if (!core.PictureDib(&header, &bits) || bits.empty()) return -1;
  return bits[0];
}

// The opening's newest picture is held back; when the navigator thread ends
// the opening (no highlight came in time) it is handed on, unless a flush
// came between: then nothing from before the flush is handed on, and the
// first picture after it is.
TEST(DvdOpeningFlushTest, AFlushForgetsTheOpeningPictureHeldBack) {
  struct TCase {
    const char* name;
    bool flush;
    std::uint64_t handedOnAtEnd;  // pictures handed on when the opening ends
    int keptAtEnd;                // the first byte of the picture kept then
  };
  const TCase cases[] = {{"no flush", false, 1, 0x11}, {"a flush", true, 0, -1}};
  const std::vector<std::uint8_t> before(kSize, 0x11);
  const std::vector<std::uint8_t> after(kSize, 0x77);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDvdCore core;
    SetUpStreaming(core);
    Give(core, before);
    ASSERT_EQ(core.nOpeningHeld.load(), 1u) << "the opening picture is held back";
    ASSERT_EQ(core.nFrames.load(), 0u);
    if (c.flush) {
      core.FlushStarted();
      core.Flushed();
    }
    ASSERT_NO_FATAL_FAILURE(OpeningWaitIsOver(core));
    core.EndOpening();
    EXPECT_EQ(core.nFrames.load(), c.handedOnAtEnd);
    EXPECT_EQ(KeptByte(core), c.keptAtEnd);
    // The next picture is handed on, and it is the one shown.
    Give(core, after);
    EXPECT_EQ(core.nFrames.load(), c.handedOnAtEnd + 1);
    EXPECT_EQ(KeptByte(core), 0x77);
    EXPECT_FALSE(core.bOpening.load());
  }
}

}  // namespace dvd_opening_flush_test
