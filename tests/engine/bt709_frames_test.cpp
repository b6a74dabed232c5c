// Planar 4:2:0 frames of the BT.709 format against the raw YUV layout that
// holds the same bytes (BT.709, 16-235 / 16-240, chroma centred on its 2 x 2
// block): the port shows the same picture for both, by play and by a replay
// step that converts in bands.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/message_sink.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using namespace ZarnTypes;

class Bt709FramesTest : public EngineTest {
 protected:
  // Lays channel 0 out for frames of the format. The frame layouts have no
  // entry of their own for the BT.709 planar format: its planes lie as those
  // of the BT.601 one (the same sizes, one after the other), so the channel
  // is laid out as that and then given the BT.709 format.
  void Prepare(std::int32_t format, std::int32_t width, std::int32_t height) {
    engine.m_Dpb.FreeBuffers();
    engine.m_Dpb.m_bChannelEnabled[0] = true;
    engine.m_Dpb.m_ePixelFormat[0] = TPixelFormat{format == PF_YUV420_709 ? PF_YUV420_601 : format};
    engine.m_Dpb.m_nWidth[0] = width;
    engine.m_Dpb.m_nHeight[0] = height;
    engine.m_Dpb.m_nFrameCapacity = 30;
    ASSERT_TRUE(engine.m_Dpb.SetChannelFormats());
    ASSERT_TRUE(engine.m_Dpb.AllocateBuffers());
    std::int32_t index = 0;
    ASSERT_TRUE(engine.m_Dpb.OpenChannelScene(0, 41, 0, 30, &index));
    engine.m_nFramesPerScene.store(30);
    engine.m_Dpb.m_ePixelFormat[0] = TPixelFormat{format};
  }

  // Shows `planes` (Y rows of `width` bytes, then the Cb and the Cr plane of
  // (width + 1) / 2 x (height + 1) / 2 samples) as a frame of the format by
  // play and then by a replay step; the two pictures' bits.
  void Show(std::int32_t format, std::int32_t width, std::int32_t height,
            const std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>* played,
            std::vector<std::uint8_t>* replayed) {
    Prepare(format, width, height);
    const std::int32_t chromaWidth = (width + 1) / 2;
    const std::int32_t chromaHeight = (height + 1) / 2;
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    // The bytes where the channel's frames keep them.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(engine.m_Dpb.m_nFrameSize[0]), 0);
    std::size_t cb = 0, cr = 0;
    if (format == PF_YUV420_709) {
      cb = static_cast<std::size_t>(engine.m_Dpb.m_nPlaneSize[0]);
      cr = cb + static_cast<std::size_t>(engine.m_Dpb.m_nQuarterPlane[0]);
    } else {
      const TYuvFrameBuffer& layout = engine.m_Dpb.m_YuvFrameRecord[0];
      ASSERT_EQ(layout.nCbSize, static_cast<std::int32_t>(chroma));
      cb = static_cast<std::size_t>(layout.nYSize);
      cr = cb + static_cast<std::size_t>(layout.nCbSize);
    }
    ASSERT_LE(cr + chroma, frame.size());
    std::memcpy(frame.data(), planes.data(), luma);
    std::memcpy(frame.data() + cb, planes.data() + luma, chroma);
    std::memcpy(frame.data() + cr, planes.data() + luma + chroma, chroma);
    TMediaFrameNotice notice;
    notice.nWidth = width;
    notice.nHeight = height;
    notice.nChromaWidth = chromaWidth;
    notice.nChromaHeight = chromaHeight;
    notice.pY = frame.data();
    notice.pCb = frame.data() + cb;
    notice.pCr = frame.data() + cr;
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
    std::int32_t shown = 0;
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
    VideoPort::TPicture picture = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), width);
    ASSERT_EQ(picture->Height(), height);
    *played = picture->bits;
    ASSERT_TRUE(engine.ReplayChannelFrame(0, 0));
    VideoPort::TPicture again = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_TRUE(again);
    ASSERT_NE(again.get(), picture.get());
    *replayed = again->bits;
  }

  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
};

// Rows of the two pictures (same size, same row layout) that differ.
int DifferingRows(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::int32_t width,
                  std::int32_t height) {
  if (a.size() != b.size() || a.size() < static_cast<std::size_t>(4) * width * height) return height;
  const std::size_t stride = a.size() / static_cast<std::size_t>(height);
  int differing = 0;
  for (std::int32_t row = 0; row < height; ++row)
    if (std::memcmp(a.data() + row * stride, b.data() + row * stride, static_cast<std::size_t>(4) * width) !=
        0)
      ++differing;
  return differing;
}

TEST_F(Bt709FramesTest, TheSameBytesGiveThePictureOfTheirRawLayout) {
  const std::int32_t rawLayout =
      ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240) - 2;
  struct TCase {
    const char* name;
    std::int32_t width, height;
  } cases[] = {
      {"small, converted in one pass", 64, 16},
      // 642 x 411 x 4 bytes of rows: a replay step converts it in bands of
      // row pairs where the machine has helpers; an odd last row.
      {"large, an odd last row", 642, 411},
  };
  std::uint32_t seed = 2024;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Values that differ from pixel to pixel, chroma far from neutral too:
    // the matrices give colours apart by dozens of levels.
    const std::size_t chroma = static_cast<std::size_t>((c.width + 1) / 2) * ((c.height + 1) / 2);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.width) * c.height + 2 * chroma);
    for (std::uint8_t& b : planes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> played709, replayed709, playedRaw, replayedRaw;
    ASSERT_NO_FATAL_FAILURE(Show(PF_YUV420_709, c.width, c.height, planes, &played709, &replayed709));
    ASSERT_NO_FATAL_FAILURE(Show(rawLayout, c.width, c.height, planes, &playedRaw, &replayedRaw));
    EXPECT_EQ(DifferingRows(played709, playedRaw, c.width, c.height), 0) << "played";
    EXPECT_EQ(DifferingRows(replayed709, playedRaw, c.width, c.height), 0) << "replayed";
    EXPECT_EQ(DifferingRows(replayedRaw, playedRaw, c.width, c.height), 0) << "the raw layout replayed";
  }
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace
}  // namespace engine_test
