// Frame reception and the owner callback without a session: the routing by
// sender kind and notice code, the frame range, scene opening, the
// coalesced update notice, and frame delivery of each cached format into
// the port.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/message_sink.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/decoded_picture_fixture.h"

namespace engine_test {
namespace {

using namespace ZarnTypes;

class FrameReceptionTest : public EngineTest {
 protected:
  // Lays channel 0 out for the format and size and allocates the buffer.
  void Prepare(std::int32_t format, std::int32_t width, std::int32_t height, std::int32_t capacity = 30) {
    engine.m_Dpb.m_bChannelEnabled[0] = true;
    engine.m_Dpb.m_ePixelFormat[0] = TPixelFormat{format};
    engine.m_Dpb.m_nWidth[0] = width;
    engine.m_Dpb.m_nHeight[0] = height;
    engine.m_Dpb.m_nFrameCapacity = capacity;
    ASSERT_TRUE(engine.m_Dpb.SetChannelFormats());
    ASSERT_TRUE(engine.m_Dpb.AllocateBuffers());
    std::int32_t index = 0;
    ASSERT_TRUE(engine.m_Dpb.OpenChannelScene(0, 41, 0, std::min(30, capacity), &index));
    engine.m_nFramesPerScene.store(std::min(30, capacity));
  }

  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
};

TEST_F(FrameReceptionTest, OwnerNoticesAreRoutedByCodeAndSenderKind) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  TMediaSender dshow{41, MEDIA_SENDER_DSHOW, SRC_STREAM, &engine};
  TMediaSender jpeg{41, MEDIA_SENDER_JPEG, SRC_STREAM, &engine};
  const std::vector<std::uint8_t> frame = CodedFrame(3);
  TMediaFrameNotice notice = CodedNotice(frame.data());
  void* ctx = &engine;
  // A frame notice without a header is accepted and stores nothing.
  EXPECT_TRUE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_FRAME, &dshow, &notice));
  EXPECT_EQ(engine.m_nFramesTotal.load(), 0);
  // With a header it is stored; from a still reader through this road it is refused.
  Dib::TBitmapInfoHeader header{};
  notice.pHeader = &header;
  EXPECT_TRUE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_FRAME, &dshow, &notice));
  EXPECT_EQ(engine.m_nFramesTotal.load(), 1);
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_FRAME, &jpeg, &notice));
  EXPECT_EQ(engine.m_nFramesTotal.load(), 1);

  // The thread table takes ProcIDs 0..48 only.
  std::thread marker;
  TMediaSender worker{48, MEDIA_SENDER_RECORDER, SRC_WRITE_STREAM, &engine};
  EXPECT_TRUE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_THREAD_STARTED, &worker, &marker));
  EXPECT_EQ(engine.m_ThreadTable[48].load(), &marker);
  worker.nSenderId = 49;
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_THREAD_STARTED, &worker, nullptr));

  // The job count moves by the signed value the notice carries.
  TJobCountChange up{2};
  TJobCountChange down{-1};
  EXPECT_TRUE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_JOB_COUNT, &worker, &up));
  EXPECT_TRUE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_JOB_COUNT, &worker, &down));
  EXPECT_EQ(engine.m_nJobCount.load(), 1);

  // Notices the engine has no use for, and those whose handler is absent, answer false.
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_VIDEO_WINDOW, &dshow, nullptr));
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_STREAM_INFO, &dshow, nullptr));
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_DEVICE_KIND, &jpeg, nullptr));
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, TMediaNotify{12345}, &dshow, nullptr));
  EXPECT_FALSE(Zarn::CZarn::EngineOwnerCallback(ctx, MEDIA_NOTIFY_FRAME, nullptr, &notice));
}

TEST_F(FrameReceptionTest, TheFrameCallbackAcceptsReaderKindsOfChannelProcessesOnly) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  const std::vector<std::uint8_t> frame = CodedFrame(1);
  TMediaFrameNotice notice = CodedNotice(frame.data());
  void* ctx = &engine;
  EXPECT_TRUE(Zarn::CZarn::EngineFrameCallback(MEDIA_SENDER_STILLS, SRC_STREAM, 41, ctx, &notice));
  EXPECT_FALSE(Zarn::CZarn::EngineFrameCallback(MEDIA_SENDER_RECORDER, SRC_STREAM, 41, ctx, &notice));
  EXPECT_FALSE(Zarn::CZarn::EngineFrameCallback(MEDIA_SENDER_STILLS, SRC_STREAM, 45, ctx, &notice));
  EXPECT_FALSE(Zarn::CZarn::EngineFrameCallback(TMediaSenderKind{13}, SRC_ENUM_DEVICES, 37, ctx, &notice));
  EXPECT_FALSE(Zarn::CZarn::EngineFrameCallback(MEDIA_SENDER_STILLS, SRC_STREAM, 41, ctx, nullptr));
  EXPECT_EQ(engine.m_nFramesTotal.load(), 1);
  EXPECT_EQ(engine.m_Channel[0].nFrameCount.load(), 1);
}

TEST_F(FrameReceptionTest, SkippedFramesAreCountedAndTheCounterNoticeIsCoalesced) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  TFileReader reader(File("unused.yuv"));
  reader.SetFrameRange(5, 8);
  engine.m_Channel[0].pReader.store(&reader);
  const std::vector<std::uint8_t> frame = CodedFrame(0);
  const TMediaFrameNotice notice = CodedNotice(frame.data());
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  EXPECT_EQ(engine.m_Channel[0].nFrameCount.load(), 5);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), 4);
  EXPECT_EQ(engine.m_nFramesTotal.load(), 0);
  // Five counter changes, one posted notice until the UI thread takes it.
  EXPECT_EQ(owner.m_nUpdatePosts.load(), 1);
  EXPECT_EQ(engine.TakePendingUpdates(), static_cast<std::uint32_t>(Zarn::ENGINE_UPDATE_COUNTERS));
  EXPECT_EQ(engine.TakePendingUpdates(), 0u);
  // Frames 5..7 are stored.
  for (int k = 5; k < 8; ++k) ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  EXPECT_EQ(engine.m_nFramesTotal.load(), 3);
  EXPECT_EQ(engine.m_Dpb.FrameQueue(0).SlotAt(0)->nFrameNumber, 5);
  EXPECT_EQ(engine.m_Dpb.FrameQueue(0).SlotAt(2)->nFrameNumber, 7);
  engine.m_Channel[0].pReader.store(nullptr);
}

// A file frame is numbered by its index in the file, whatever came before
// it (a dropped live frame, a seek); other frames by the frames delivered.
// The frame range is judged by that number.
TEST_F(FrameReceptionTest, FileFramesAreNumberedByTheirIndexInTheFile) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  TFileReader reader(File("unused.yuv"));
  reader.SetFrameRange(3, 100);
  engine.m_Channel[0].pReader.store(&reader);
  struct TArrival {
    int index;
    bool fileIndex;
  };
  // 0 and 2 come before the first frame; 4 and 7 follow gaps; the last two
  // carry no index and count on from the last one.
  const TArrival arrivals[] = {{0, true}, {2, true}, {4, true}, {7, true}, {8, true}, {0, false}, {0, false}};
  for (const TArrival& a : arrivals) {
    const std::vector<std::uint8_t> frame = CodedFrame(a.fileIndex ? a.index : 99);
    TMediaFrameNotice notice = CodedNotice(frame.data());
    notice.bFileIndex = a.fileIndex;
    notice.nFrameNumber = a.index;
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  }
  EXPECT_EQ(engine.m_Channel[0].nFrameCount.load(), 11);
  std::vector<int> shown;
  std::int32_t counter = 0;
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &counter, false));
    shown.push_back(engine.m_Channel[0].nShownFrame.load());
  }
  EXPECT_EQ(shown, (std::vector<int>{4, 7, 8, 9, 10}));
  EXPECT_EQ(DecodePort(owner.m_Ports, 0), 99);
  engine.m_Channel[0].pReader.store(nullptr);
}

TEST_F(FrameReceptionTest, AFullSceneOpensTheNextOrReportsAFullSceneQueue) {
  Prepare(kYuvFormat - 2, kWidth, kHeight, 3000);
  engine.m_Dpb.m_nSceneCapacity = 2;
  ASSERT_TRUE(engine.m_Dpb.AllocateBuffers());
  std::int32_t index = 0;
  ASSERT_TRUE(engine.m_Dpb.OpenChannelScene(0, 41, 0, 30, &index));
  const std::vector<std::uint8_t> frame = CodedFrame(0);
  const TMediaFrameNotice notice = CodedNotice(frame.data());
  for (int k = 0; k < 29; ++k) ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  EXPECT_EQ(engine.m_Channel[0].nSceneCount.load(), 0);
  ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));  // the 30th opens scene 1
  EXPECT_EQ(engine.m_Channel[0].nSceneCount.load(), 1);
  EXPECT_EQ(engine.m_Channel[0].nSceneFrames.load(), 0);
  EXPECT_EQ(engine.m_Channel[0].nSceneIndex.load(), 1);
  for (int k = 0; k < 29; ++k) ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  // The scene queue (two scenes) is full: the 60th frame cannot open a third.
  EXPECT_FALSE(engine.DeliverFrameToDpb(0, 41, notice));
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Video scene buffer for channel = 0 is full",
                                      "Error: can not set video data to the DPB : Process ProcID=41"}));
  EXPECT_EQ(engine.m_Channel[0].nSceneCount.load(), 2);
}

TEST_F(FrameReceptionTest, DeliveryConvertsEachCachedFormatIntoThePort) {
  struct TCase {
    std::int32_t format;
    const char* name;
  } cases[] = {
      {PF_RGB32, "32-bit"},  {PF_RGB24, "24-bit"},     {PF_PACKED_24, "packed 24-bit"}, {PF_DIB_8, "8-bit"},
      {PF_DIB_16, "16-bit"}, {PF_YUV420_601, "4:2:0"}, {kYuvFormat - 2, "YUV layout"},  {PF_YUY2, "YUY2"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine.m_Dpb.FreeBuffers();
    Prepare(c.format, kWidth, kHeight);
    // A picture whose top-left pixel is white and every other pixel black,
    // so that a flipped or shifted copy shows.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(engine.m_Dpb.m_nFrameSize[0]), 0);
    std::uint8_t table[4 + 8] = {0, 3, 2, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    TMediaFrameNotice notice;
    notice.nWidth = kWidth;
    notice.nHeight = kHeight;
    notice.nChromaWidth = kWidth / 2;
    notice.nChromaHeight = kHeight / 2;
    const TFrameBuffer& layout = engine.m_Dpb.m_FrameRecord[0];
    if (c.format == PF_YUV420_601 || c.format == kYuvFormat - 2) {
      std::fill(data.begin(), data.begin() + kYSize, 16);
      std::fill(data.begin() + kYSize, data.end(), 128);
      data[0] = 235;
      notice.pY = data.data();
      notice.pCb = data.data() + kYSize;
      notice.pCr = data.data() + kYSize + kChromaSize;
    } else if (c.format == PF_YUY2) {
      // Y0 Cb Y1 Cr, top row first.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 2 == 0 ? 16 : 128;
      data[0] = 235;
      notice.pY = data.data();
      notice.nYuy2Size = static_cast<std::int32_t>(data.size());
    } else {
      // DIB rows are bottom-up: the top-left pixel is in the last row; the
      // packed rows are top-down.
      const int row = c.format == PF_PACKED_24 ? 0 : kHeight - 1;
      std::uint8_t* px = data.data() + static_cast<std::size_t>(row) * layout.nStride;
      if (c.format == PF_DIB_8)
        px[0] = 1;
      else
        std::memset(px, 255, static_cast<std::size_t>(layout.nBitsPerPixel / 8));
      notice.pRgbData = data.data();
      notice.nRgbSize = layout.nSize;
      notice.pColourTable = table;
      notice.nColourTableSize = sizeof table;
    }
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
    std::int32_t shown = 0;
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
    EXPECT_EQ(shown, 1);
    VideoPort::TPicture picture = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), kWidth);
    EXPECT_GT(picture->RowFromTop(0)[1], 200);           // top left: white
    EXPECT_LT(picture->RowFromTop(0)[4 + 1], 40);        // its right neighbour: black
    EXPECT_LT(picture->RowFromTop(kHeight - 1)[1], 40);  // bottom left: black
  }
}

// A replay step converts a large picture in bands over several threads:
// the port shows exactly what the single pass of play showed, for bands of
// row pairs (4:2:0, an odd last row) and of single rows (4:2:2, YUY2, 24-bit
// rows).
TEST_F(FrameReceptionTest, AReplayStepInBandsShowsWhatPlayShowed) {
  if (Zarn::CSliceWorkers::HelpersForThisMachine() < 1)
    GTEST_SKIP() << "one core: a replay step converts on its own";
  constexpr std::int32_t kBandWidth = 642;
  // 642 x 411 x 4 bytes of rows: just over twice the least bytes of a band
  // (512 KiB), so two bands at least; an odd last row.
  constexpr std::int32_t kBandHeight = 411;
  const std::int32_t layout422 =
      ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_0_255) - 2;
  struct TCase {
    std::int32_t format;
    const char* name;
  } cases[] = {{PF_YUV420_601, "4:2:0"},
               {kYuvFormat - 2, "4:2:0 layout"},
               {layout422, "4:2:2 layout"},
               {PF_YUY2, "YUY2"},
               {PF_RGB24, "24-bit"}};
  std::uint32_t seed = 12345;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine.m_Dpb.FreeBuffers();
    Prepare(c.format, kBandWidth, kBandHeight);
    // Values that differ from pixel to pixel and row to row, chroma too: a
    // band that took another band's chroma row or rows shows.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(engine.m_Dpb.m_nFrameSize[0]));
    for (std::uint8_t& b : data) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
    TMediaFrameNotice notice;
    notice.nWidth = kBandWidth;
    notice.nHeight = kBandHeight;
    if (c.format == PF_YUV420_601) {
      notice.nChromaWidth = (kBandWidth + 1) / 2;
      notice.nChromaHeight = (kBandHeight + 1) / 2;
      notice.pY = data.data();
      notice.pCb = data.data() + engine.m_Dpb.m_nPlaneSize[0];
      notice.pCr = notice.pCb + engine.m_Dpb.m_nQuarterPlane[0];
    } else if (c.format == PF_YUY2) {
      notice.pY = data.data();
      notice.nYuy2Size = static_cast<std::int32_t>(data.size());
    } else if (c.format == PF_RGB24) {
      notice.pRgbData = data.data();
      notice.nRgbSize = static_cast<std::int32_t>(data.size());
    } else {
      const TYuvFrameBuffer& layout = engine.m_Dpb.m_YuvFrameRecord[0];
      notice.pY = data.data();
      notice.pCb = data.data() + layout.nYSize;
      notice.pCr = notice.pCb + layout.nCbSize;
    }
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
    std::int32_t shown = 0;
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
    VideoPort::TPicture played = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_TRUE(played);
    const std::vector<std::uint8_t> playedBits = played->bits;
    ASSERT_TRUE(engine.ReplayChannelFrame(0, 0));  // the same slot, into the other picture
    VideoPort::TPicture replayed = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_TRUE(replayed);
    ASSERT_NE(replayed.get(), played.get());
    ASSERT_EQ(replayed->Height(), kBandHeight);
    int differing = 0, firstRow = -1;
    for (std::int32_t row = 0; row < kBandHeight; ++row) {
      const std::uint8_t* a = played->RowFromTop(row);
      const std::uint8_t* b = replayed->RowFromTop(row);
      const std::ptrdiff_t offset = a - played->bits.data();
      if (std::memcmp(playedBits.data() + offset, b, std::size_t{4} * kBandWidth) != 0) {
        ++differing;
        if (firstRow < 0) firstRow = row;
      }
    }
    EXPECT_EQ(differing, 0) << "rows differ from the played picture, the first at row " << firstRow;
  }
}

// A decoder's own picture kept in a 24-bit channel's slot is converted once,
// straight into the port: play shows exactly the picture's conversion into
// bottom-up 32-bit rows, and a replay step (bands of row pairs for 4:2:0,
// an odd last row) shows the same.
TEST_F(FrameReceptionTest, ADecodersPictureIsShownInItsOneConversionByPlayAndReplay) {
  using ImageColorConversion::TChromaPlanes;
  using ImageColorConversion::TDecodedPicture;
  constexpr std::int32_t kW = 642, kH = 411;  // bands as in the replay test above
  struct TCase {
    const char* name;
    std::int32_t shiftX, shiftY;
    TChromaPlanes chroma;
    std::int32_t code;
  } cases[] = {{"I420", 1, 1, TChromaPlanes::Separate, 1},
               {"NV12", 1, 1, TChromaPlanes::Interleaved, 4},
               {"4:2:2", 1, 0, TChromaPlanes::Separate, 5},
               {"4:4:4", 0, 0, TChromaPlanes::Separate, 2}};
  std::uint32_t seed = 99;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine.m_Dpb.FreeBuffers();
    Prepare(PF_RGB24, kW, kH);
    tovrin_test::TDecodedPictureFixture made =
        tovrin_test::MakeDecodedPicture(kW, kH, c.shiftX, c.shiftY, c.chroma, c.code, 6, seed);
    const TDecodedPicture& picture = made.picture;
    // What the port must show: the picture's rows turned over, 4 bytes a pixel.
    std::vector<std::uint8_t> expected(std::size_t{4} * kW * kH);
    ASSERT_TRUE(ImageColorConversion::ConvertDecodedPicture(
        picture, expected.data() + std::size_t{4} * kW * (kH - 1), -std::ptrdiff_t{4} * kW, 4, kH));
    TMediaFrameNotice notice;
    notice.nWidth = kW;
    notice.nHeight = kH;
    notice.pDecodedPicture = &picture;
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
    made.Clear();  // the decoder's memory is gone once the frame is stored
    std::int32_t shown = 0;
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
    const auto showsExpected = [&](const VideoPort::TPicture& port, const char* how) {
      ASSERT_TRUE(port);
      ASSERT_EQ(port->Width(), kW);
      ASSERT_EQ(port->Height(), kH);
      int differing = 0, firstRow = -1;
      for (std::int32_t row = 0; row < kH; ++row) {
        // Bottom-up like the port: picture row `row` is memory row kH - 1 - row.
        const std::uint8_t* want = expected.data() + std::size_t{4} * kW * (kH - 1 - row);
        if (std::memcmp(port->RowFromTop(row), want, std::size_t{4} * kW) != 0) {
          ++differing;
          if (firstRow < 0) firstRow = row;
        }
      }
      EXPECT_EQ(differing, 0) << how << ": rows differ from the conversion, the first at row " << firstRow;
    };
    const VideoPort::TPicture played = owner.m_Ports.Port(0).FrontBitmap();
    showsExpected(played, "play");
    ASSERT_TRUE(engine.ReplayChannelFrame(0, 0));  // the same slot, into the other picture
    const VideoPort::TPicture replayed = owner.m_Ports.Port(0).FrontBitmap();
    ASSERT_NE(replayed.get(), played.get());
    showsExpected(replayed, "replay");
  }
}

TEST_F(FrameReceptionTest, ASizeChangeAsksForARescaleAndOtherwiseARepaint) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  const std::vector<std::uint8_t> frame = CodedFrame(9);
  const TMediaFrameNotice notice = CodedNotice(frame.data());
  std::int32_t shown = 0;
  // Both pictures of the port start at 1 x 1: each is made to the frame's size once.
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
    ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
    EXPECT_EQ(engine.TakePendingUpdates(), static_cast<std::uint32_t>(Zarn::ENGINE_UPDATE_RESCALE_0));
  }
  ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
  EXPECT_EQ(engine.TakePendingUpdates(), static_cast<std::uint32_t>(Zarn::ENGINE_UPDATE_REPAINT_0));
  EXPECT_EQ(DecodePort(owner.m_Ports, 0), 9);
  // While stopping, frames are taken out without drawing; the counter stays
  // on the frame the port shows.
  const std::vector<std::uint8_t> other = CodedFrame(10);
  ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, CodedNotice(other.data())));
  ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, true));
  EXPECT_EQ(DecodePort(owner.m_Ports, 0), 9);
  EXPECT_EQ(engine.m_Channel[0].nShownFrame.load(), 2);
  EXPECT_EQ(shown, 4);
  // Nothing waiting: the channel is idle and nothing changes.
  ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
  EXPECT_TRUE(engine.m_Channel[0].bChannelIdle.load());
  EXPECT_EQ(shown, 4);
}

TEST_F(FrameReceptionTest, ATurnedPortGetsTheFrameInItsOrientation) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  TVideoPortUpdate turn{};
  turn.nCommand = VPU_ORIENT;
  turn.nOrientation = ORIENT_ROTATE_180;
  turn.bAbsolute = 1;
  turn.bStoreOnly = 1;
  ASSERT_TRUE(owner.m_Ports.Port(0).UpdateVideoPort(turn));
  std::vector<std::uint8_t> data(kFrameBytes, 128);
  std::fill(data.begin(), data.begin() + kYSize, 16);
  data[0] = 235;  // the top-left pixel
  TMediaFrameNotice notice = CodedNotice(data.data());
  ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, notice));
  std::int32_t shown = 0;
  ASSERT_TRUE(engine.DeliverChannelFrame(0, &shown, false));
  VideoPort::TPicture picture = owner.m_Ports.Port(0).FrontBitmap();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->Width(), kWidth);
  EXPECT_LT(picture->RowFromTop(0)[1], 40);
  EXPECT_GT(picture->RowFromTop(kHeight - 1)[4 * (kWidth - 1) + 1], 200);  // now at the bottom right
}

// The owner's replay hook and the replay's failure message come after the
// hand-off lock is given back: a hook (a recorder) may use the buffer.
TEST_F(FrameReceptionTest, TheReplayHookAndMessageComeWithoutTheHandOffLock) {
  Prepare(kYuvFormat - 2, kWidth, kHeight);
  const std::vector<std::uint8_t> frame = CodedFrame(6);
  ASSERT_TRUE(engine.DeliverFrameToDpb(0, 41, CodedNotice(frame.data())));
  auto lockIsFree = [&] {
    std::unique_lock<std::mutex> lock(engine.m_Dpb.HandOffLock(0), std::try_to_lock);
    return lock.owns_lock();
  };
  std::vector<bool> hookFree;
  owner.m_OnReplayed = [&] { hookFree.push_back(lockIsFree()); };
  ASSERT_TRUE(engine.ReplayChannelFrame(0, 0));
  ASSERT_TRUE(engine.GoToChannelFrame(0, true));
  EXPECT_EQ(hookFree, (std::vector<bool>{true, true}));
  owner.m_OnReplayed = nullptr;

  // A frame that cannot be converted: the message is shown unlocked.
  struct TLockCheckingSink : platform::IMessageSink {
    std::function<bool()> free;
    std::vector<std::pair<std::string, bool>> shown;
    int Show(const platform::TMessageBox& box) override {
      shown.emplace_back(box.text, free());
      return 0;
    }
  } checking;
  checking.free = lockIsFree;
  platform::TScopedMessageSink checkingScope(&checking);
  engine.m_Dpb.m_ePixelFormat[0] = TPixelFormat{23};  // no conversion for it
  EXPECT_FALSE(engine.ReplayChannelFrame(0, 0));
  ASSERT_EQ(checking.shown.size(), 1u);
  EXPECT_EQ(checking.shown[0], (std::pair<std::string, bool>{"Video data can not be processed", true}));
}

TEST_F(FrameReceptionTest, DeliveryWithoutStorageFails) {
  std::int32_t shown = 0;
  EXPECT_FALSE(engine.DeliverChannelFrame(0, &shown, false));
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace engine_test
