/*
 * Tests a video port that draws incoming frames into its pictures and turns them by eight
 * orientation codes. They also cover the table that composes those codes, a hub of four ports, and
 * readers working while another thread writes. Each test fills a TVideoPortUpdate and passes it to
 * UpdateVideoPort, then reads the result through FrontBitmap, Orientation and the bSizeChanged
 * field written back into the update. Frames are built to own exactly the bytes they claim and
 * carry a pattern in which each small test pixel differs. Mapped gives where each source pixel
 * must land for a code, and ExpectTurned compares the front picture against it.
 */
#include "document/video_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_sink.h"

using namespace ZarnTypes;
using VideoPort::ComposeOrientation;
using VideoPort::CVideoPort;

namespace {

// A frame that owns its pixels in a vector of exactly the bytes it claims,
// so that AddressSanitizer catches any read past them.
struct TTestFrame {
  // frame.pBuffer points into these bytes: a move keeps that pointer valid, but a copy would leave
  // it pointing at the original's bytes.
  std::vector<std::uint8_t> bytes;
  TFrameBuffer frame;
};

// The pixel value of (x, y) of the test pictures: every pixel differs.
std::uint32_t Pattern(int x, int y) {
  // Red is 200 + y, green 100 + x and blue x * 16 + y, with the top byte zero; for the 3 x 2
  // pictures, (1, 0) gives 0xC86510.
  return 0x00000000u | (static_cast<std::uint32_t>(200 + y) << 16) |
         (static_cast<std::uint32_t>(100 + x) << 8) | static_cast<std::uint32_t>(x * 16 + y);
}

// Bytes the pattern leaves uncovered, such as row padding, hold 0xEE. Depths other than 24 and 32
// are labelled PF_DIB_16. nSize is stride times height, so the buffer holds exactly the claimed
// rows.
TTestFrame MakeFrame(int bits, int width, int height, int stride) {
  TTestFrame t;
  t.frame.ePixelFormat = bits == 24 ? PF_RGB24 : bits == 32 ? PF_RGB32 : PF_DIB_16;
  t.frame.nBitsPerPixel = bits;
  t.frame.nWidth = width;
  t.frame.nHeight = height;
  t.frame.nStride = stride;
  t.frame.nRowAlignment = 4;
  t.frame.nSize = stride * height;
  t.bytes.assign(static_cast<std::size_t>(t.frame.nSize), 0xEE);
  t.frame.pBuffer = t.bytes.data();
  const int bpp = bits / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = Pattern(x, y);
      // Copies the first bits / 8 bytes of the value, so 24-bit pixels leave out the top byte.
      std::memcpy(t.bytes.data() + y * stride + x * bpp, &v, static_cast<std::size_t>(bpp));
    }
  return t;
}

TTestFrame MakeSolidFrame32(int width, int height, std::uint32_t value) {
  TTestFrame t = MakeFrame(32, width, height, width * 4);
  for (int i = 0; i < width * height; ++i) std::memcpy(t.bytes.data() + i * 4, &value, 4);
  return t;
}

std::uint32_t PixelAt(const Dib::TDibSection& dib, int x, int y) {
  std::uint32_t v = 0;
  // Rows are read in stored order, not through RowFromTop, and the whole 32-bit value is returned.
  std::memcpy(&v, dib.bits.data() + static_cast<std::size_t>(y) * dib.Stride() + x * 4, 4);
  return v;
}

// Where source pixel (x, y) of a W x H picture lands, by the written-out
// definition of each code.
std::pair<int, int> Mapped(int code, int x, int y, int w, int h) {
  // Example for code 6 on the 3 x 2 pattern: source (0, 0) lands at (0, 2) and source (2, 1) at
  // (1, 0) of the 2 x 3 result.
  switch (code) {
    case 1: return {y, x};
    case 2: return {h - 1 - y, x};
    case 3: return {w - 1 - x, y};
    case 4: return {w - 1 - x, h - 1 - y};
    case 5: return {h - 1 - y, w - 1 - x};
    case 6: return {y, w - 1 - x};
    case 7: return {x, h - 1 - y};
    default: return {x, y};
  }
}

// Copy updates set bSwap, and the tests read the copied frame through FrontBitmap right after.
TVideoPortUpdate CopyUpdate(TFrameBuffer* frame) {
  TVideoPortUpdate u;
  u.nCommand = VPU_COPY_FRAME;
  u.pSourceFrame = frame;
  u.bSwap = 1;
  return u;
}

// With bAbsolute the code is set outright; otherwise it is composed with the port's current code,
// as the composition test shows. bStoreOnly records the code without redrawing until the next
// frame.
TVideoPortUpdate OrientUpdate(int code, bool absolute, bool storeOnly = false) {
  TVideoPortUpdate u;
  u.nCommand = VPU_ORIENT;
  u.nOrientation = code;
  u.bAbsolute = absolute ? 1 : 0;
  u.bStoreOnly = storeOnly ? 1 : 0;
  u.bSwap = 1;
  return u;
}

class VideoPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(port.ResetBitmaps(32)); }

  // Copies a fresh 3 x 2 pattern into the port.
  void Load(int bits = 32) {
    // A 12-byte stride fits both depths: 3 pixels take 9 bytes at 24 bits, padded to 12, and
    // exactly 12 at 32 bits.
    TTestFrame t = MakeFrame(bits, 3, 2, bits == 24 ? 12 : 12);
    TVideoPortUpdate u = CopyUpdate(&t.frame);
    ASSERT_TRUE(port.UpdateVideoPort(u));
  }

  // Checks that the front picture is the 3 x 2 pattern turned by `code`.
  void ExpectTurned(int code) {
    auto front = port.FrontBitmap();
    ASSERT_TRUE(front);
    // Codes 1, 2, 5 and 6 exchange the axes in Mapped, so the 3 x 2 pattern becomes 2 wide and 3
    // high.
    const bool swaps = code == 1 || code == 2 || code == 5 || code == 6;
    ASSERT_EQ(front->Width(), swaps ? 2 : 3) << "code " << code;
    ASSERT_EQ(front->Height(), swaps ? 3 : 2) << "code " << code;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const auto [tx, ty] = Mapped(code, x, y, 3, 2);
        EXPECT_EQ(PixelAt(*front, tx, ty), Pattern(x, y) & 0x00FFFFFFu)
            << "code " << code << " source (" << x << ", " << y << ")";
      }
  }

  CVideoPort port;
};

}  // namespace

// Sample entries: 2 then 2 gives 4, and 2 then 6 gives 0, so 2 and 6 undo each other. Codes 1, 3,
// 4, 5 and 7 each undo themselves, which gives the zeros on the diagonal.
TEST(ComposeOrientationTable, EveryPairGivesTheCodeOfTheMatrixProduct) {
  // Row: the code applied first; column: the code applied second.
  const int expected[8][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 3, 2, 5, 4, 7, 6}, {2, 7, 4, 1, 6, 3, 0, 5}, {3, 6, 5, 0, 7, 2, 1, 4},
      {4, 5, 6, 7, 0, 1, 2, 3}, {5, 4, 7, 6, 1, 0, 3, 2}, {6, 3, 0, 5, 2, 7, 4, 1}, {7, 2, 1, 4, 3, 6, 5, 0},
  };
  for (int first = 0; first < 8; ++first)
    for (int second = 0; second < 8; ++second) {
      std::int32_t out = -1;
      EXPECT_TRUE(ComposeOrientation(first, second, out));
      EXPECT_EQ(out, expected[first][second]) << first << " then " << second;
    }
}

// A bad code in either position fails, and out is overwritten with ORIENT_INVALID even though it
// starts at 0.
TEST(ComposeOrientationTable, CodesOutsideTheGroupFailWithCode8) {
  const std::pair<int, int> cases[] = {{8, 0}, {0, 8}, {-1, 2}, {3, -5}, {100, 100}};
  for (auto [a, b] : cases) {
    std::int32_t out = 0;
    EXPECT_FALSE(ComposeOrientation(a, b, out)) << a << ", " << b;
    EXPECT_EQ(out, ORIENT_INVALID);
  }
}

// Composing each code with its inverse, in that order, gives 0; a code out of range has
// ORIENT_INVALID as its inverse.
TEST(ComposeOrientationTable, InverseUndoesEveryCode) {
  for (int code = 0; code < 8; ++code) {
    std::int32_t out = -1;
    ASSERT_TRUE(ComposeOrientation(code, VideoPort::InverseOrientation(code), out));
    EXPECT_EQ(out, 0) << code;
  }
  EXPECT_EQ(VideoPort::InverseOrientation(8), ORIENT_INVALID);
}

TEST_F(VideoPortTest, EveryOrientationTurnsAnAsymmetricPictureFrom24And32Bits) {
  for (int bits : {24, 32}) {
    for (int code = 0; code < 8; ++code) {
      // The orientation is stored first, then the frame is drawn in it.
      TVideoPortUpdate reset;
      reset.nCommand = VPU_RESET;
      // Resetting the orientation before each store keeps one code's result from carrying into the
      // next.
      reset.bResetOrientation = 1;
      ASSERT_TRUE(port.UpdateVideoPort(reset));
      TVideoPortUpdate orient = OrientUpdate(code, true, true);
      ASSERT_TRUE(port.UpdateVideoPort(orient));
      // 24-bit rows of 9 bytes padded to 12; 32-bit rows of 12 bytes.
      TTestFrame t = MakeFrame(bits, 3, 2, 12);
      TVideoPortUpdate u = CopyUpdate(&t.frame);
      ASSERT_TRUE(port.UpdateVideoPort(u)) << bits << " bits, code " << code;
      EXPECT_EQ(port.Orientation(), code);
      ExpectTurned(code);
    }
  }
}

// All 64 pairs: two relative turns on a freshly loaded upright picture must end at the table's
// code and show the picture turned by it.
TEST_F(VideoPortTest, TurningThePictureOnShowAgreesWithTheCompositionTable) {
  for (int first = 0; first < 8; ++first)
    for (int second = 0; second < 8; ++second) {
      TVideoPortUpdate reset;
      reset.nCommand = VPU_RESET;
      reset.bResetOrientation = 1;
      ASSERT_TRUE(port.UpdateVideoPort(reset));
      Load();
      TVideoPortUpdate a = OrientUpdate(first, false);
      ASSERT_TRUE(port.UpdateVideoPort(a));
      TVideoPortUpdate b = OrientUpdate(second, false);
      ASSERT_TRUE(port.UpdateVideoPort(b));
      std::int32_t composed = -1;
      ASSERT_TRUE(ComposeOrientation(first, second, composed));
      EXPECT_EQ(port.Orientation(), composed);
      ExpectTurned(composed);
    }
}

// The first right turn of a 640 x 480 frame needs a 480 x 640 picture and reports a size change.
// The second lands back at 640 x 480, the size the other picture already has, so it reports none.
TEST_F(VideoPortTest, RotatingRightTwiceTurnsByHalfAndReusesTheOtherPicture) {
  TTestFrame t = MakeFrame(32, 640, 480, 640 * 4);
  TVideoPortUpdate load = CopyUpdate(&t.frame);
  ASSERT_TRUE(port.UpdateVideoPort(load));

  TVideoPortUpdate first = OrientUpdate(ORIENT_ROTATE_RIGHT_90, false);
  ASSERT_TRUE(port.UpdateVideoPort(first));
  EXPECT_EQ(first.bSizeChanged, 1);
  EXPECT_EQ(port.FrontBitmap()->Width(), 480);
  EXPECT_EQ(port.FrontBitmap()->Height(), 640);

  TVideoPortUpdate second = OrientUpdate(ORIENT_ROTATE_RIGHT_90, false);
  ASSERT_TRUE(port.UpdateVideoPort(second));
  EXPECT_EQ(second.bSizeChanged, 0);
  EXPECT_EQ(port.Orientation(), ORIENT_ROTATE_180);
  auto front = port.FrontBitmap();
  ASSERT_EQ(front->Width(), 640);
  ASSERT_EQ(front->Height(), 480);
  // A half turn sends (x, y) to (639 - x, 479 - y); corners and an inner point are sampled instead
  // of every pixel.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{5, 477}, std::pair{321, 240}})
    EXPECT_EQ(PixelAt(*front, 639 - x, 479 - y), Pattern(x, y)) << x << ", " << y;
}

// Absolute codes reach the target from whatever the port holds. Left 90 on top of left 90 changes
// nothing, and identity after left 90 and then 180 turns the picture back upright.
TEST_F(VideoPortTest, AbsoluteOrientationRedrawsThroughTheDifference) {
  Load();
  TVideoPortUpdate turn = OrientUpdate(ORIENT_ROTATE_LEFT_90, false);
  ASSERT_TRUE(port.UpdateVideoPort(turn));
  TVideoPortUpdate again = OrientUpdate(ORIENT_ROTATE_LEFT_90, true);
  ASSERT_TRUE(port.UpdateVideoPort(again));
  EXPECT_EQ(port.Orientation(), ORIENT_ROTATE_LEFT_90);
  ExpectTurned(ORIENT_ROTATE_LEFT_90);

  TVideoPortUpdate more = OrientUpdate(ORIENT_ROTATE_180, false);
  ASSERT_TRUE(port.UpdateVideoPort(more));
  TVideoPortUpdate upright = OrientUpdate(ORIENT_IDENTITY, true);
  ASSERT_TRUE(port.UpdateVideoPort(upright));
  EXPECT_EQ(port.Orientation(), ORIENT_IDENTITY);
  ExpectTurned(ORIENT_IDENTITY);
}

TEST_F(VideoPortTest, StoreOnlyChangesTheOrientationButNotThePictureUntilTheNextFrame) {
  Load();
  auto before = port.FrontBitmap();
  TVideoPortUpdate store = OrientUpdate(ORIENT_REFLECT_HORIZONTAL, false, true);
  ASSERT_TRUE(port.UpdateVideoPort(store));
  // The front picture object stays the same and still shows the upright pattern; only the next
  // loaded frame is drawn reflected.
  EXPECT_EQ(port.Orientation(), ORIENT_REFLECT_HORIZONTAL);
  EXPECT_EQ(port.FrontBitmap(), before);
  ExpectTurned(ORIENT_IDENTITY);
  Load();
  ExpectTurned(ORIENT_REFLECT_HORIZONTAL);
}

// With stride 0 the port derives the layout and writes it back into the frame. A 9-byte row
// rounded up to 4 gives stride 12 and size 24 for two rows, and row alignment 4 replaces the 1
// given.
TEST_F(VideoPortTest, A24BitFrameWithoutStrideIsLaidOutWithPaddedRows) {
  TTestFrame t = MakeFrame(24, 3, 2, 12);
  t.frame.nStride = 0;
  t.frame.nRowAlignment = 1;
  TVideoPortUpdate u = CopyUpdate(&t.frame);
  ASSERT_TRUE(port.UpdateVideoPort(u));
  EXPECT_EQ(t.frame.nStride, 12);
  EXPECT_EQ(t.frame.nSize, 24);
  EXPECT_EQ(t.frame.nRowAlignment, 4);
  ExpectTurned(ORIENT_IDENTITY);
}

// Bytes needed per case: a 24-bit row without stride is padded to 12, so two rows need 24 but only
// 18 are held. Stride 6 or 8 is below a row of 9 or 12 bytes, and 20 bytes end before the second
// 12-byte row does. Each frame is refused and the front picture stays.
TEST_F(VideoPortTest, FramesThatDoNotHoldTheirRowsAreRefusedWithoutReadingPastThem) {
  Load();
  auto before = port.FrontBitmap();
  struct Case {
    const char* what;
    int bits;
    int stride;
    int size;  // bytes the frame claims (and owns)
  } cases[] = {
      {"24-bit without stride, rows unpadded", 24, 0, 18},
      {"24-bit stride below a row", 24, 6, 12},
      {"32-bit size short of the last row", 32, 12, 20},
      {"32-bit stride below a row", 32, 8, 16},
  };
  for (const Case& c : cases) {
    TTestFrame t;
    t.bytes.assign(static_cast<std::size_t>(c.size), 1);
    t.frame.ePixelFormat = c.bits == 24 ? PF_PACKED_24 : PF_RGB32;
    t.frame.nBitsPerPixel = c.bits;
    t.frame.nWidth = 3;
    t.frame.nHeight = 2;
    t.frame.nStride = c.stride;
    t.frame.nSize = c.size;
    t.frame.nRowAlignment = 1;
    t.frame.pBuffer = t.bytes.data();
    TVideoPortUpdate u = CopyUpdate(&t.frame);
    EXPECT_FALSE(port.UpdateVideoPort(u)) << c.what;
    EXPECT_EQ(port.FrontBitmap(), before) << c.what;
  }
}

TEST_F(VideoPortTest, AFrameClaimingMoreRowsThanItHoldsLeavesBothPicturesAlone) {
  // Both pictures at 3 x 2.
  Load();
  Load();
  auto before = port.FrontBitmap();
  const struct {
    const char* what;
    int bits;
    int stride;
  } cases[] = {
      {"32-bit with stride", 32, 4000 * 4},
      {"32-bit without stride", 32, 0},
      {"24-bit with stride", 24, 4000 * 3},
      {"24-bit without stride", 24, 0},
  };
  // A refused frame must not report a size change or resize the back picture; the following 3 x 2
  // frame proves the latter by also reporting no size change.
  for (const auto& c : cases) {
    // A 4000 x 3000 frame whose buffer holds 16 bytes.
    TTestFrame t;
    t.bytes.assign(16, 1);
    t.frame.ePixelFormat = c.bits == 24 ? PF_RGB24 : PF_RGB32;
    t.frame.nBitsPerPixel = c.bits;
    t.frame.nWidth = 4000;
    t.frame.nHeight = 3000;
    t.frame.nStride = c.stride;
    t.frame.nSize = 16;
    t.frame.pBuffer = t.bytes.data();
    TVideoPortUpdate u = CopyUpdate(&t.frame);
    EXPECT_FALSE(port.UpdateVideoPort(u)) << c.what;
    EXPECT_EQ(u.bSizeChanged, 0) << c.what;
    EXPECT_EQ(port.FrontBitmap(), before) << c.what;
    // The back picture kept its size: the next 3 x 2 frame needs no new one.
    TTestFrame next = MakeFrame(32, 3, 2, 12);
    TVideoPortUpdate again = CopyUpdate(&next.frame);
    ASSERT_TRUE(port.UpdateVideoPort(again)) << c.what;
    EXPECT_EQ(again.bSizeChanged, 0) << c.what;
    // The good frame put a new picture on show, so the next case compares against it.
    before = port.FrontBitmap();
  }
}

TEST_F(VideoPortTest, A32BitFrameWithWideRowsIsCopiedRowByRow) {
  // Stride 64 is far above the 12 bytes a row needs, so the copy must step by the stride for each
  // row.
  TTestFrame t = MakeFrame(32, 3, 2, 64);
  TVideoPortUpdate u = CopyUpdate(&t.frame);
  ASSERT_TRUE(port.UpdateVideoPort(u));
  ExpectTurned(ORIENT_IDENTITY);
}

TEST_F(VideoPortTest, FramesOfOtherDepthsAreRefusedAndThePictureStays) {
  Load();
  auto before = port.FrontBitmap();
  for (int bits : {8, 16}) {
    // The buffer is built as 16-bit and then relabelled as 8 or 16 bits; both depths are refused.
    TTestFrame t = MakeFrame(16, 3, 2, 8);
    t.frame.nBitsPerPixel = bits;
    TVideoPortUpdate u = CopyUpdate(&t.frame);
    EXPECT_FALSE(port.UpdateVideoPort(u)) << bits;
  }
  EXPECT_EQ(port.FrontBitmap(), before);
  ExpectTurned(ORIENT_IDENTITY);
}

TEST_F(VideoPortTest, KeepAndUnknownCommandsLeaveEverythingAlone) {
  Load();
  auto before = port.FrontBitmap();
  TVideoPortUpdate keep;
  keep.nCommand = VPU_KEEP;
  EXPECT_TRUE(port.UpdateVideoPort(keep));
  // Command values that are not port commands fail, while VPU_KEEP succeeds without changing the
  // picture or reporting a size change.
  for (int command : {0, 6, -1}) {
    TVideoPortUpdate u;
    u.nCommand = command;
    EXPECT_FALSE(port.UpdateVideoPort(u)) << command;
  }
  EXPECT_EQ(port.FrontBitmap(), before);
  EXPECT_EQ(keep.bSizeChanged, 0);
}

// Resetting both orientation and pictures after a half turn leaves the identity code, 1 x 1
// pictures and a reported size change.
TEST_F(VideoPortTest, ResetGivesOneByOnePicturesAndReportsASizeChange) {
  Load();
  TVideoPortUpdate turn = OrientUpdate(ORIENT_ROTATE_180, false);
  ASSERT_TRUE(port.UpdateVideoPort(turn));
  TVideoPortUpdate reset;
  reset.nCommand = VPU_RESET;
  reset.bResetOrientation = 1;
  reset.bResetBitmaps = 1;
  ASSERT_TRUE(port.UpdateVideoPort(reset));
  EXPECT_EQ(reset.bSizeChanged, 1);
  EXPECT_EQ(port.Orientation(), ORIENT_IDENTITY);
  EXPECT_EQ(port.FrontBitmap()->Width(), 1);
  EXPECT_EQ(port.FrontBitmap()->Height(), 1);
}

TEST_F(VideoPortTest, RenderedSectionsKeepTheirPictureInEitherRowOrder) {
  for (bool topDown : {false, true}) {
    for (int bits : {24, 32}) {
      Dib::TDibSection section;
      section.header.biWidth = 3;
      // A negative biHeight marks a top-down section, as in Windows DIBs; RowFromTop writes the
      // pattern from the top row either way.
      section.header.biHeight = topDown ? -2 : 2;
      section.header.biBitCount = static_cast<std::uint16_t>(bits);
      section.bits.assign(section.Stride() * 2, 0);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const std::uint32_t v = Pattern(x, y);
          std::memcpy(section.RowFromTop(y) + x * (bits / 8), &v, static_cast<std::size_t>(bits / 8));
        }
      TVideoPortUpdate u;
      u.nCommand = VPU_RENDER_BITMAP;
      u.pSourceBitmap = &section;
      u.bSwap = 1;
      ASSERT_TRUE(port.UpdateVideoPort(u)) << bits << (topDown ? " top-down" : " bottom-up");
      auto front = port.FrontBitmap();
      // Whatever the source depth, the front picture has 4-byte pixels, read here from the top.
      ASSERT_EQ(front->Width(), 3);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          std::uint32_t shown = 0;
          std::memcpy(&shown, front->RowFromTop(y) + x * 4, 4);
          EXPECT_EQ(shown & 0xFFFFFFu, Pattern(x, y) & 0xFFFFFFu)
              << bits << (topDown ? " top-down " : " bottom-up ") << x << ", " << y;
        }
    }
  }
  // A section whose rows are missing is refused.
  Dib::TDibSection shortSection;
  shortSection.header.biWidth = 3;
  shortSection.header.biHeight = 2;
  shortSection.header.biBitCount = 32;
  // 12 bytes hold only one 3-pixel row at 32 bits, not the two rows the header claims.
  shortSection.bits.assign(12, 0);
  TVideoPortUpdate bad;
  bad.nCommand = VPU_RENDER_BITMAP;
  bad.pSourceBitmap = &shortSection;
  bad.bSwap = 1;
  EXPECT_FALSE(port.UpdateVideoPort(bad));
}

// ResetAll leaves each port with a 1 x 1 picture. Only port 2 takes the frame, and indices -1 and
// 4, outside the four ports, are refused.
TEST(VideoPortHubTest, UpdatesReachTheNamedPortOnly) {
  VideoPortHub::CVideoPortHub hub;
  ASSERT_TRUE(hub.ResetAll());
  TTestFrame t = MakeFrame(32, 3, 2, 12);
  TVideoPortUpdate u = CopyUpdate(&t.frame);
  u.nPortIndex = 2;
  ASSERT_TRUE(hub.UpdatePort(u));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hub.Port(i).FrontBitmap()->Width(), i == 2 ? 3 : 1) << i;
  for (int index : {-1, 4}) {
    TVideoPortUpdate bad = CopyUpdate(&t.frame);
    bad.nPortIndex = index;
    EXPECT_FALSE(hub.UpdatePort(bad)) << index;
  }
}

// The main thread holds front pictures while a worker keeps delivering frames and half turns, then
// checks that no held picture was written to.
TEST(VideoPortConcurrency, HeldPicturesNeverChangeWhileAWorkerDeliversFrames) {
  CVideoPort port;
  ASSERT_TRUE(port.ResetBitmaps(32));
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread worker([&] {
    std::uint32_t colour = 1;
    while (!stop.load()) {
      // Mostly one size, so the writer reuses its pictures; now and then
      // another size, so pictures are also re-created while held.
      const int w = (colour / 8) % 2 ? 64 : 48;
      TTestFrame t = MakeSolidFrame32(w, 32, colour);
      TVideoPortUpdate u = CopyUpdate(&t.frame);
      if (port.UpdateVideoPort(u)) ++delivered;
      // Every fourth colour adds a relative half turn, a redraw with bSwap set.
      if (colour % 4 == 0) {
        TVideoPortUpdate turn = OrientUpdate(ORIENT_ROTATE_180, false);
        if (port.UpdateVideoPort(turn)) ++delivered;
      }
      ++colour;
    }
  });
  // Each picture is held while the worker swaps at least three more times,
  // so every picture the port owns is drawn again meanwhile: a writer that
  // drew into a held picture would change it.
  // Failures are noted and the worker joined before anything is asserted.
  std::string failure;
  for (int round = 0; round < 100 && failure.empty(); ++round) {
    auto picture = port.FrontBitmap();
    if (!picture) {
      failure = "no front picture in round " + std::to_string(round);
      break;
    }
    // Each frame is solid, so a held picture must keep its first pixel's colour everywhere, and
    // its bytes must equal the copy taken at the start.
    const std::uint32_t first = PixelAt(*picture, 0, 0);
    const std::vector<std::uint8_t> copy(picture->bits);
    const int target = delivered.load() + 3;
    while (delivered.load() < target) std::this_thread::yield();
    for (int y = 0; y < picture->Height() && failure.empty(); ++y)
      for (int x = 0; x < picture->Width() && failure.empty(); ++x)
        if (PixelAt(*picture, x, y) != first)
          failure = "pixel " + std::to_string(x) + "," + std::to_string(y) + " changed in round " +
                    std::to_string(round);
    if (failure.empty() && copy != picture->bits)
      failure = "the held picture changed in round " + std::to_string(round);
  }
  // A std::thread destroyed while still joinable terminates the program, which is why failures are
  // collected in a string and asserted only after the join.
  stop = true;
  worker.join();
  EXPECT_EQ(failure, "");
}

// A frame being drawn must not block readers. The writer pauses inside its draw callback until the
// main thread has taken the front picture, and that picture must be the old 0x111111 one.
TEST(VideoPortConcurrency, ThePictureOnShowIsTakenWithoutWaitingForAFrameBeingDrawn) {
  CVideoPort port;
  ASSERT_TRUE(port.ResetBitmaps(32));
  TTestFrame old = MakeSolidFrame32(16, 8, 0x111111);
  TVideoPortUpdate u = CopyUpdate(&old.frame);
  ASSERT_TRUE(port.UpdateVideoPort(u));
  const VideoPort::TPicture onShow = port.FrontBitmap();
  ASSERT_TRUE(onShow);

  // The writer stops in the middle of its frame until the picture on show
  // was taken (a pane painting), at most 5 s.
  std::promise<void> drawing, taken;
  std::future<void> drawingNow = drawing.get_future();
  std::shared_future<void> takenNow = taken.get_future().share();
  bool tookWhileDrawing = false;
  bool written = false;
  std::thread writer([&] {
    // WriteFrame hands the callback a 16 x 8 target to fill; once it returns true, the drawn frame
    // is on show after the write.
    written = port.WriteFrame(
        16, 8,
        [&](TFrameBuffer& target) {
          for (int y = 0; y < target.nHeight; ++y)
            for (int x = 0; x < target.nWidth; ++x) {
              const std::uint32_t c = 0x222222;
              std::memcpy(target.pBuffer + y * target.nStride + x * 4, &c, 4);
            }
          drawing.set_value();
          // Waits at most 5 s, so a FrontBitmap that blocked until the write ended cannot deadlock
          // the test; it shows up as tookWhileDrawing being false.
          tookWhileDrawing = takenNow.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
          return true;
        },
        nullptr);
  });
  // The 10 s limit keeps the test from hanging if the callback never runs.
  const bool started = drawingNow.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const VideoPort::TPicture during = port.FrontBitmap();
  taken.set_value();
  writer.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(tookWhileDrawing) << "taking the picture on show waited for the frame being drawn";
  // The picture taken meanwhile is the one on show, whole; the drawn frame
  // is on show once the write is over.
  EXPECT_EQ(during, onShow);
  // Pixel (3, 3) of the picture taken meanwhile still has the old colour.
  EXPECT_EQ(PixelAt(*during, 3, 3), 0x111111u);
  ASSERT_TRUE(written);
  EXPECT_EQ(PixelAt(*port.FrontBitmap(), 3, 3), 0x222222u);
}
