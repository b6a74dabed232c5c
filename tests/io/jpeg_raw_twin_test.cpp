// A JPEG still against its raw YUV twin: the Y, Cb and Cr samples a JPEG
// file holds, written as the raw layout of BT.601, 0-255 with centred
// chroma, give the same picture as the file decoded by the JPEG reader, to
// the bit, for 4:2:0, 4:2:2 and 4:4:4 files of odd and even sizes; and so
// does a JNG around the same JPEG stream, read by the MNG reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "io/codecs/jpeg_mgr.h"
#include "io/codecs/mng_mgr.h"
#include "media/color_conversion.h"
#include "media/file_types.h"
#include "media/frame_buffer.h"
#include "media/yuv_frame.h"
#include "platform/message_sink.h"
#include "tests/io/mng_test_files.h"

namespace {

using namespace ZarnTypes;

// Planes of a picture, each `stride` samples a row; generous padding
// beyond the picture for the encoder's whole blocks.
struct TPlanes {
  int width = 0, height = 0;
  int shiftX = 0, shiftY = 0;  // chroma subsampling: 1 halves the columns / rows
  int stride[3] = {};
  int rows[3] = {};
  std::vector<std::uint8_t> plane[3];
};

// Samples constant over each 8 x 8 block of their plane, block values drawn
// at random: a baseline file at quality 100 (every quantiser 1) keeps such
// blocks exactly, so the file's samples are known. Neighbouring chroma
// blocks differ, so an interpolation of chroma shows.
TPlanes BlockPlanes(int width, int height, int shiftX, int shiftY, std::uint32_t seed) {
  TPlanes p;
  p.width = width;
  p.height = height;
  p.shiftX = shiftX;
  p.shiftY = shiftY;
  for (int c = 0; c < 3; ++c) {
    const int sx = c == 0 ? 0 : shiftX;
    const int sy = c == 0 ? 0 : shiftY;
    p.stride[c] = ((width >> sx) / 32 + 2) * 32;
    p.rows[c] = ((height >> sy) / 32 + 2) * 32;
    p.plane[c].resize(static_cast<std::size_t>(p.stride[c]) * p.rows[c]);
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(p.stride[c] / 8) * (p.rows[c] / 8));
    for (std::uint8_t& b : blocks) {
      seed = seed * 1664525u + 1013904223u;
      // Away from the ends, so that no sample clips in the coding.
      b = static_cast<std::uint8_t>(24 + (seed >> 24) % 208);
    }
    for (int y = 0; y < p.rows[c]; ++y)
      for (int x = 0; x < p.stride[c]; ++x)
        p.plane[c][static_cast<std::size_t>(y) * p.stride[c] + x] =
            blocks[static_cast<std::size_t>(y / 8) * (p.stride[c] / 8) + x / 8];
  }
  return p;
}

// A baseline JFIF file of the planes, written from the samples themselves.
std::vector<std::uint8_t> EncodePlanes(const TPlanes& p) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  c.raw_data_in = TRUE;
  c.dct_method = JDCT_ISLOW;
  c.comp_info[0].h_samp_factor = 1 << p.shiftX;
  c.comp_info[0].v_samp_factor = 1 << p.shiftY;
  for (int ci = 1; ci < 3; ++ci) c.comp_info[ci].h_samp_factor = c.comp_info[ci].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  const int band = DCTSIZE << p.shiftY;
  std::vector<JSAMPROW> rows[3];
  JSAMPARRAY planes[3];
  while (c.next_scanline < c.image_height) {
    for (int ci = 0; ci < 3; ++ci) {
      const int sy = ci == 0 ? 0 : p.shiftY;
      const int count = band >> sy;
      const int first = static_cast<int>(c.next_scanline) >> sy;
      rows[ci].resize(static_cast<std::size_t>(count));
      for (int r = 0; r < count; ++r)
        rows[ci][static_cast<std::size_t>(r)] =
            const_cast<JSAMPLE*>(p.plane[ci].data() + static_cast<std::size_t>(first + r) *
                                                          static_cast<std::size_t>(p.stride[ci]));
      planes[ci] = rows[ci].data();
    }
    if (jpeg_write_raw_data(&c, planes, static_cast<JDIMENSION>(band)) == 0) break;
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> file(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return file;
}

// The planes as a frame of the raw layout (BT.601, 0-255, centred chroma)
// converted into bottom-up 32-bit rows.
bool ConvertAsRawLayout(const TPlanes& p, TFrameBuffer& rgb) {
  const std::int32_t layout = p.shiftX == 0   ? YUV_LAYOUT_444
                              : p.shiftY == 0 ? YUV_LAYOUT_422_CENTRED
                                              : YUV_LAYOUT_420_CENTRED;
  TYuvFrameBuffer yuv{};
  yuv.ePixelFormat = TPixelFormat{ComposeYuvFileFormat(YUV_STD_BT601, layout, YUV_RANGE_0_255) - 2};
  yuv.nWidth = p.width;
  yuv.nHeight = p.height;
  yuv.nWidthAlignment = 2;
  yuv.nHeightAlignment = 2;
  if (!AllocYuvFrame(&yuv)) return false;
  // The layout's planes: rows of the aligned width (halved for chroma).
  std::uint8_t* const target[3] = {yuv.pBuffer, yuv.pCb, yuv.pCr};
  for (int c = 0; c < 3; ++c) {
    const int sx = c == 0 ? 0 : p.shiftX;
    const int sy = c == 0 ? 0 : p.shiftY;
    const int columns = yuv.nAlignedWidth >> sx;
    const int rows = yuv.nAlignedHeight >> sy;
    for (int y = 0; y < rows; ++y)
      std::memcpy(target[c] + static_cast<std::size_t>(y) * columns,
                  p.plane[c].data() + static_cast<std::size_t>(y) * p.stride[c],
                  static_cast<std::size_t>(columns));
  }
  rgb.ePixelFormat = PF_RGB32;
  rgb.nWidth = p.width;
  rgb.nHeight = p.height;
  rgb.nRowAlignment = 4;
  rgb.nHeightAlignment = 1;
  const bool ok = AllocFrameBuffer(&rgb) && ConvertYuvToRgb(yuv, rgb);
  FreeYuvFrame(&yuv);
  return ok;
}

TEST(JpegRawTwin, AJpegStillShowsThePictureOfItsRawYuvTwin) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  struct TCase {
    const char* name;
    int width, height, shiftX, shiftY;
  } cases[] = {
      {"4:2:0, odd size", 37, 23, 1, 1},
      {"4:2:0, even size", 64, 48, 1, 1},
      {"4:2:2, odd size", 37, 23, 1, 0},
      {"4:4:4, odd size", 37, 23, 0, 0},
  };
  std::uint32_t seed = 7;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPlanes planes = BlockPlanes(c.width, c.height, c.shiftX, c.shiftY, seed++);
    const std::vector<std::uint8_t> file = EncodePlanes(planes);
    ASSERT_FALSE(file.empty());

    TFrameBuffer twin{};
    ASSERT_TRUE(ConvertAsRawLayout(planes, twin));
    for (TPixelFormat target : {PF_RGB32, PF_RGB24}) {
      SCOPED_TRACE(target == PF_RGB32 ? "32-bit" : "24-bit");
      TFrameBuffer decoded{};
      TMediaRequest request{};
      request.ePixelFormat = target;
      request.pFrameBuffer = &decoded;
      JpegMgr::CJpegMgr manager;
      ASSERT_TRUE(manager.ReadJpegMemory(file.data(), file.size(), request));
      ASSERT_EQ(decoded.nWidth, c.width);
      ASSERT_EQ(decoded.nHeight, c.height);
      const int bytes = target == PF_RGB32 ? 4 : 3;
      // Both bottom-up: row r of one is row r of the other.
      int differing = 0, worst = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          for (int k = 0; k < 3; ++k) {
            const int a = decoded.pBuffer[static_cast<std::size_t>(y) * decoded.nStride + x * bytes + k];
            const int b = twin.pBuffer[static_cast<std::size_t>(y) * twin.nStride + x * 4 + k];
            if (a != b) ++differing;
            worst = std::max(worst, std::abs(a - b));
          }
      EXPECT_EQ(differing, 0) << "largest difference " << worst;
      FreeFrameBuffer(&decoded);
    }
    FreeFrameBuffer(&twin);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace

namespace {

// Largest difference of a colour byte between a delivered 24-bit canvas and
// a bottom-up 32-bit frame; the count of differing bytes.
int DifferingBytes(const mng_test::TDelivered& d, const TFrameBuffer& twin, int* worst) {
  int differing = 0;
  *worst = 0;
  for (int y = 0; y < twin.nHeight; ++y)
    for (int x = 0; x < twin.nWidth; ++x)
      for (int k = 0; k < 3; ++k) {
        const int a = mng_test::CanvasPixel(d, x, y)[k];
        const int b = twin.pBuffer[static_cast<std::size_t>(twin.nHeight - 1 - y) * twin.nStride + x * 4 + k];
        if (a != b) ++differing;
        *worst = std::max(*worst, std::abs(a - b));
      }
  return differing;
}

TEST(JpegRawTwin, AJngShowsThePictureOfItsRawYuvTwin) {
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope(&sink);
  struct TCase {
    const char* name;
    int width, height, shiftX, shiftY;
  } cases[] = {
      {"4:2:0, odd size", 37, 23, 1, 1},
      {"4:2:2, even size", 48, 32, 1, 0},
  };
  std::uint32_t seed = 99;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPlanes planes = BlockPlanes(c.width, c.height, c.shiftX, c.shiftY, seed++);
    const std::vector<std::uint8_t> jpeg = EncodePlanes(planes);
    ASSERT_FALSE(jpeg.empty());
    TFrameBuffer twin{};
    ASSERT_TRUE(ConvertAsRawLayout(planes, twin));
    // JHDR: width, height, colour (10), 8-bit samples, baseline JPEG, no alpha.
    mng_test::TMngBuilder jng(mng_test::kJngSignature);
    std::vector<std::uint8_t> jhdr;
    mng_test::TMngBuilder::Append32(jhdr, static_cast<std::uint32_t>(c.width));
    mng_test::TMngBuilder::Append32(jhdr, static_cast<std::uint32_t>(c.height));
    jhdr.insert(jhdr.end(), {10, 8, 8, 0, 0, 0, 0, 0});
    // The JPEG stream cut over two JDAT chunks, as a writer may.
    const auto half = static_cast<std::ptrdiff_t>(jpeg.size() / 2);
    jng.Chunk("JHDR", jhdr)
        .Chunk("JDAT", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + half))
        .Chunk("JDAT", std::vector<std::uint8_t>(jpeg.begin() + half, jpeg.end()))
        .Chunk("IEND", {});
    for (TSourcePurpose purpose : {SRC_GRAB_FRAME_RGB24, SRC_STREAM}) {
      SCOPED_TRACE(purpose == SRC_STREAM ? "played" : "grabbed");
      mng_test::TReadSink frames;
      mng_test::TReadRequest read("", purpose, PF_RGB24, &frames);
      read.request.pPath = nullptr;
      MngMgr::CMngMgr reader;
      reader.SetPaced(false);
      ASSERT_TRUE(reader.RunMemory(&read.request, jng.bytes.data(), jng.bytes.size()));
      ASSERT_FALSE(frames.frames.empty());
      const mng_test::TDelivered& d = frames.frames.front();
      ASSERT_EQ(d.nWidth, c.width);
      ASSERT_EQ(d.nHeight, c.height);
      int worst = 0;
      EXPECT_EQ(DifferingBytes(d, twin, &worst), 0) << "largest difference " << worst;
    }
    FreeFrameBuffer(&twin);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

}  // namespace
