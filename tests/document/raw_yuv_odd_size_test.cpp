// A raw YUV file of an odd size in a media document: the picture the open
// shows and every frame the channel then plays are the frames the file
// holds (the picture's rows, no padding), not only the first.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "tests/support/test_support.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using doc_test::RunUntil;

namespace {

// Frame k is 61 x 13: stripes of 8 columns (the last one 5), stripe i
// white when bit i of k is set; neutral chroma, 4:2:0 in rows of 31 x 7.
constexpr int kOddWidth = 61;
constexpr int kOddHeight = 13;
constexpr int kFrames = 10;

std::vector<std::uint8_t> OddFrame(int k) {
  std::vector<std::uint8_t> frame;
  for (int y = 0; y < kOddHeight; ++y)
    for (int x = 0; x < kOddWidth; ++x) frame.push_back((k >> (x / 8)) & 1 ? 235 : 16);
  frame.resize(frame.size() + 2 * ((kOddWidth + 1) / 2) * ((kOddHeight + 1) / 2), 128);
  return frame;
}

// The frame number a picture shows, read in every row, or -1 for a picture
// that shows none (another size, a level between black and white, rows
// that disagree).
int FrameShown(const VideoPort::TPicture& picture) {
  if (!picture || picture->Width() != kOddWidth || picture->Height() != kOddHeight ||
      picture->BitCount() != 32)
    return -1;
  int k = -1;
  for (int y = 0; y < kOddHeight; ++y) {
    int row = 0;
    for (int stripe = 0; stripe * 8 < kOddWidth; ++stripe) {
      const int level = picture->RowFromTop(y)[4 * (stripe * 8 + 2) + 1];
      if (level > 200)
        row |= 1 << stripe;
      else if (level > 40)
        return -1;
    }
    if (k >= 0 && row != k) return -1;
    k = row;
  }
  return k;
}

class RawYuvOddSizeTest : public clip_test::TClipDocumentTest<open_test::TSettingsApplication> {
 protected:
  RawYuvOddSizeTest() {
    doc.Settings().m_YuvOpen.nWidth = kOddWidth;
    doc.Settings().m_YuvOpen.nHeight = kOddHeight;
    doc.ch_nDecoderVideoOutPeriod = 5;
  }
};

// Opened, the channel shows frame 0; played, it shows frames of the file in
// order (a busy machine may pass some over) up to the last one, each exact:
// no picture that is none of the file's frames.
TEST_F(RawYuvOddSizeTest, EveryFramePlayedShowsAsTheFileHoldsIt) {
  std::vector<std::uint8_t> file;
  for (int k = 0; k < kFrames; ++k) {
    const std::vector<std::uint8_t> frame = OddFrame(k);
    file.insert(file.end(), frame.begin(), frame.end());
  }
  const std::filesystem::path path = dir / "odd_61x13.yuv";
  tovrin_test::WriteAll(path, file);

  VideoPort::CVideoPort& port = doc.m_VideoPortHub.Port(0);
  ASSERT_TRUE(Open(0, path));
  EXPECT_EQ(FrameShown(port.FrontBitmap()), 0);
  std::mutex mutex;
  std::vector<int> shown;
  port.SetSwapObserver([&](const VideoPort::TPicture& front) {
    const int k = FrameShown(front);
    std::lock_guard<std::mutex> lock(mutex);
    if (shown.empty() || shown.back() != k) shown.push_back(k);
  });
  Run(shell::ID_NAVIGATE_START_PAUSE);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  port.SetSwapObserver(nullptr);

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(shown.empty());
  EXPECT_GE(shown.front(), 0) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.back(), kFrames - 1) << ::testing::PrintToString(shown);
  for (std::size_t i = 1; i < shown.size(); ++i)
    EXPECT_GT(shown[i], shown[i - 1]) << ::testing::PrintToString(shown);
  EXPECT_EQ(FrameShown(port.FrontBitmap()), kFrames - 1);
}

}  // namespace
