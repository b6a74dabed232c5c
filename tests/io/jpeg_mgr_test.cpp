/*
 * Checks the JPEG manager by writing synthetic pictures to files in a temporary folder and reading
 * them back from files and from memory. The decoded pixels are compared with the formula that made
 * them, and with what Qt reads from the same file. Damaged files are made by editing the bytes of
 * a good file. For damaged files and failed writes, the tests check the success flag, the error
 * code, whether a frame buffer was allocated, and the message boxes recorded by the fixture's
 * sink. Frames are bottom-up, with bytes stored blue, green, red; every helper that writes or
 * reads pixels follows that layout. Helpers that make a file clear the sink afterwards, so each
 * test sees only the messages of the call it checks.
 */
#include "io/codecs/jpeg_mgr.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/frame_buffer.h"
#include "platform/message_sink.h"
#include "tests/support/codecs/picture_support.h"
#include "tests/support/codecs/qt_image.h"
#include "tests/support/message_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace ZarnTypes;
using JpegMgr::CJpegMgr;
using tovrin_test::ReadAll;
using tovrin_test::TTempDir;
using tovrin_test::WriteAll;

// The caption on every box the library's messages produce; tests compare boxes against it to tell
// them from the application's own boxes.
constexpr char kCaption[] = "JPEG Library Error";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A smooth picture (JPEG keeps it well): red across, green down, blue
// diagonal, so that flipped or mirrored rows show as large errors.
Rgb SmoothPixel(int x, int y, int w, int h) {
  // Each channel runs from 0 to 255 across its range, and std::max(1, ...) keeps a one-pixel side
  // from dividing by zero. For w = 37, x = 36 gives 36 * 255 / 36 = 255 red, and the bottom-right
  // pixel gives blue (w + h - 2) * 255 / (w + h - 2) = 255.
  return {x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x + y) * 255 / std::max(1, w + h - 2)};
}

// A grey picture (no colour, so the chroma of its file is the same
// everywhere): brighter across than down, so that flipped or mirrored rows
// show.
Rgb GreyPixel(int x, int y, int w, int h) {
  // Across counts twice as much as down. The top-left pixel is 0; the bottom-right is (510 + 255)
  // / 3 = 255; the top-right is 510 / 3 = 170.
  const int v = (2 * x * 255 / std::max(1, w - 1) + y * 255 / std::max(1, h - 1)) / 3;
  return {v, v, v};
}

using Frame = tovrin_test::TOwnedFrame;

// A bottom-up 24- or 32-bit frame holding the smooth picture (or the grey one).
void MakeSmoothFrame(Frame& frame, TPixelFormat format, int w, int h, bool grey = false) {
  // FrameRecord only describes the frame; AllocFrameBuffer must succeed before pBuffer can be
  // written, and the ASSERT returns from this helper on failure.
  frame.fb = tovrin_test::FrameRecord(format, w, h);
  ASSERT_TRUE(AllocFrameBuffer(&frame.fb));
  // Fills the whole buffer, stride padding included, with a fixed byte before any pixel is
  // written, so the padding never holds leftover memory.
  std::memset(frame.fb.pBuffer, 0xCD, static_cast<std::size_t>(frame.fb.nSize));
  const int bpp = format == PF_RGB24 ? 3 : 4;
  for (int y = 0; y < h; ++y) {
    // Bottom-up: the top picture row y is stored at row h - 1 - y. With h = 23, y = 0 lands in row
    // 22.
    std::uint8_t* row = frame.fb.pBuffer + static_cast<std::ptrdiff_t>(h - 1 - y) * frame.fb.nStride;
    for (int x = 0; x < w; ++x) {
      const Rgb c = grey ? GreyPixel(x, y, w, h) : SmoothPixel(x, y, w, h);
      row[x * bpp + 0] = static_cast<std::uint8_t>(c.b);
      row[x * bpp + 1] = static_cast<std::uint8_t>(c.g);
      row[x * bpp + 2] = static_cast<std::uint8_t>(c.r);
      // The fourth byte of a 32-bit pixel is written as 0; the round trip later checks that the
      // reader also leaves 0 there.
      if (bpp == 4) row[x * bpp + 3] = 0;
    }
  }
}

// Pixel (x, y from the top) of a bottom-up decoded frame.
Rgb PixelAt(const TMediaRequest& request, int x, int y) {
  const int bpp = request.ePixelFormat == PF_RGB24 ? 3 : 4;
  // Inverse of the row mapping in MakeSmoothFrame. The request must already hold decoded pixels, a
  // height and a stride.
  const std::uint8_t* p =
      request.pPixels + static_cast<std::ptrdiff_t>(request.nHeight - 1 - y) * request.nStride + x * bpp;
  // Stored order is blue, green, red, so red comes from p[2].
  return {p[2], p[1], p[0]};
}

// A request to write the frame to the file at `path` (kept by the caller).
TMediaRequest WriteRequest(const std::string& path, const TFrameBuffer& fb, TFileFormat format) {
  TMediaRequest request{};
  request.eOp = MEDIA_OP_WRITE_STILL;
  request.eSourceFormat = format;
  request.ePixelFormat = fb.ePixelFormat;
  // Only the address of the string is stored, so `path` must outlive the request.
  request.pPath = &path;
  request.nWidth = fb.nWidth;
  request.nHeight = fb.nHeight;
  // The request field is non-const; the frame is only read by a write.
  request.pFrameBuffer = const_cast<TFrameBuffer*>(&fb);
  return request;
}

// A request to read JPEG bytes from memory into `fb`.
TMediaRequest MemoryRequest(TPixelFormat target, TFrameBuffer& fb) {
  // No path, operation or size: a memory read takes its bytes as separate arguments and fills the
  // size from the data.
  TMediaRequest request{};
  request.ePixelFormat = target;
  request.pFrameBuffer = &fb;
  return request;
}

// A fresh manager per call, so nothing carries over between calls. The request is copied out even
// on failure, so callers can check eError. The return value must agree with bSuccess.
bool WriteJpeg(const std::string& path, const TFrameBuffer& fb, TFileFormat format, int quality,
               TMediaRequest* out = nullptr) {
  TMediaRequest request = WriteRequest(path, fb, format);
  CJpegMgr manager;
  const bool ok = manager.WriteJpeg(request, quality);
  EXPECT_EQ(ok, request.bSuccess);
  if (out) *out = request;
  return ok;
}

TMediaRequest ReadJpeg(const std::string& path, TPixelFormat target, TFrameBuffer& fb,
                       TMediaResults* results = nullptr) {
  // The request comes from test support; `results`, when given, receives the result block the read
  // reports.
  TMediaRequest request = tovrin_test::ReadRequest(path, target, fb, results);
  CJpegMgr manager;
  const bool ok = manager.ReadJpeg(request);
  EXPECT_EQ(ok, request.bSuccess);
  return request;
}

// Largest and mean absolute difference between the decoded picture and the
// smooth one, over red, green and blue.
struct Error {
  int max = 0;
  double mean = 0;
};
// Needs a successfully decoded request, since it dereferences pPixels. The mean divides the summed
// absolute differences by 3 * w * h samples; for 37 x 23 that is 2553.
Error CompareToSmooth(const TMediaRequest& request) {
  Error e;
  double sum = 0;
  for (int y = 0; y < request.nHeight; ++y)
    for (int x = 0; x < request.nWidth; ++x) {
      const Rgb want = SmoothPixel(x, y, request.nWidth, request.nHeight);
      const Rgb got = PixelAt(request, x, y);
      for (int d : {got.r - want.r, got.g - want.g, got.b - want.b}) {
        e.max = std::max(e.max, std::abs(d));
        sum += std::abs(d);
      }
    }
  e.mean = sum / (3.0 * request.nWidth * request.nHeight);
  return e;
}

// The decoded picture of Qt's size, every pixel within 2 of what Qt read in
// red, green and blue; stops at the first one that is not.
void ExpectCloseToQt(const TMediaRequest& r, const QImage& qt) {
  // The ASSERTs return from this helper only, and the calling test then goes on. The tolerance is
  // 2 per channel.
  ASSERT_EQ(r.nWidth, qt.width());
  ASSERT_EQ(r.nHeight, qt.height());
  for (int y = 0; y < r.nHeight; ++y)
    for (int x = 0; x < r.nWidth; ++x) {
      const QRgb q = qt.pixel(x, y);
      const Rgb got = PixelAt(r, x, y);
      ASSERT_NEAR(got.r, qRed(q), 2) << x << "," << y;
      ASSERT_NEAR(got.g, qGreen(q), 2) << x << "," << y;
      ASSERT_NEAR(got.b, qBlue(q), 2) << x << "," << y;
    }
}

std::size_t FindMarker(const std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
  // Looks for a 0xFF byte followed by the marker byte, and returns the offset of the 0xFF. The
  // bound i + 1 < size keeps the pair inside the vector; std::string::npos means not found.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
  return std::string::npos;
}

// Relies on the base for Path(), the temporary folder `dir` and the recorded message `sink`.
class JpegMgrTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // A colour JPEG of the smooth picture.
  std::string MakeJpeg(const std::string& name, int w, int h, TFileFormat format = FF_JPEG, int quality = 90,
                       bool grey = false) {
    Frame frame;
    // The source is always 24-bit; the format argument picks a colour or a greyscale file.
    MakeSmoothFrame(frame, PF_RGB24, w, h, grey);
    const std::string path = Path(name);
    // EXPECT rather than ASSERT, so the path is returned even when the write fails.
    EXPECT_TRUE(WriteJpeg(path, frame.fb, format, quality));
    return path;
  }
  // The colour JPEG of a w x h smooth picture, changed by `damage`, as the
  // file `name`; the messages of making it are cleared.
  std::string MakeDamagedJpeg(
      const std::string& name, int w, int h,
      const std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>& damage) {
    // The good file is written beside the damaged one and stays in the folder.
    const std::string good = MakeJpeg("good.jpg", w, h);
    const std::string path = Path(name);
    WriteAll(path, damage(ReadAll(good)));
    // Clears the messages of making the good file, so tests count only those of the damaged read.
    sink.Clear();
    return path;
  }
};

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
  // The layout written to the file, then the layout the file is read into.
  TPixelFormat source;
  TPixelFormat target;
};

class JpegRoundTrip : public JpegMgrTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(JpegRoundTrip, ColourPictureSurvivesWithinTolerance) {
  const RoundTripCase c = GetParam();
  constexpr int w = 37, h = 23;  // not multiples of the 8 x 8 blocks
  Frame source;
  MakeSmoothFrame(source, c.source, w, h);
  const std::string path = Path("smooth.jpg");
  ASSERT_TRUE(WriteJpeg(path, source.fb, FF_JPEG, 95));

  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, c.target, decoded.fb);
  ASSERT_TRUE(r.bSuccess);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);
  EXPECT_EQ(r.nWidth, w);
  EXPECT_EQ(r.nHeight, h);
  const int bpp = c.target == PF_RGB24 ? 3 : 4;
  // Rows are padded to a multiple of 4 bytes: 37 * 3 = 111 rounds up to 112, and 37 * 4 = 148 is
  // already a multiple of 4.
  EXPECT_EQ(r.nStride, (w * bpp + 3) / 4 * 4);
  EXPECT_EQ(r.nSize, r.nStride * h);
  EXPECT_EQ(r.pPixels, decoded.fb.pBuffer);
  EXPECT_EQ(decoded.fb.ePixelFormat, c.target);

  const Error e = CompareToSmooth(r);
  // Quality 95 still loses some detail, so the test bounds the largest error and the mean error
  // rather than asking for exact pixels.
  EXPECT_LE(e.max, 24);
  EXPECT_LE(e.mean, 3.0);
  if (bpp == 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(r.pPixels[y * r.nStride + x * 4 + 3], 0) << x << "," << y;
  }
  // A clean read shows no box at all.
  EXPECT_TRUE(sink.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegRoundTrip,
                         ::testing::Values(RoundTripCase{PF_RGB24, PF_RGB24},
                                           RoundTripCase{PF_RGB24, PF_RGB32},
                                           RoundTripCase{PF_RGB32, PF_RGB24},
                                           RoundTripCase{PF_RGB32, PF_RGB32}));

TEST_F(JpegMgrTest, GreyscaleFormatWritesOneComponentOfTheLuma) {
  constexpr int w = 40, h = 24;
  // The colour smooth picture (grey is false) is written as a greyscale file, so the file holds
  // only its luma.
  const std::string path = MakeJpeg("grey.jpg", w, h, FF_JPEG_GRAY, 95);

  const QImage qt(QString::fromStdString(path));
  ASSERT_FALSE(qt.isNull());
  // Qt seeing an 8-bit grey image confirms the file has one component.
  EXPECT_EQ(qt.format(), QImage::Format_Grayscale8);

  TMediaResults info;
  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb, &info);
  ASSERT_TRUE(r.bSuccess);
  const TMediaResultBlock block = ResultBlock(info);
  // Result field 0 is the colour space and field 1 the sample precision in bits.
  EXPECT_EQ(ResultBlockField(block, 0), JpegMgr::JPEG_CS_GRAYSCALE);
  EXPECT_EQ(ResultBlockField(block, 1), 8);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb got = PixelAt(r, x, y);
      ASSERT_EQ(got.r, got.g);
      ASSERT_EQ(got.g, got.b);
      const Rgb c = SmoothPixel(x, y, w, h);
      // Luma by the usual 0.299 / 0.587 / 0.114 weights; a decoded grey value within 8 of it
      // passes.
      const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
      worst = std::max(worst, static_cast<int>(std::lround(std::abs(got.r - luma))));
    }
  EXPECT_LE(worst, 8);
}

TEST_F(JpegMgrTest, ColourFileReportsYCbCrAndPrecision) {
  const std::string path = MakeJpeg("colour.jpg", 16, 16);
  TMediaResults info;
  Frame decoded;
  ASSERT_TRUE(ReadJpeg(path, PF_RGB24, decoded.fb, &info).bSuccess);
  // The read attaches a JPEG read-info result when asked for results.
  ASSERT_NE(info.Get<JpegMgr::TJpegReadInfo>(), nullptr);
  const TMediaResultBlock block = ResultBlock(info);
  EXPECT_EQ(ResultBlockField(block, 0), JpegMgr::JPEG_CS_YCBCR);
  EXPECT_EQ(ResultBlockField(block, 1), 8);
  EXPECT_EQ(ResultBlockField(block, 2), 0);  // nothing beyond the two fields
}

TEST_F(JpegMgrTest, QualityReachesTheLibrary) {
  Frame frame;
  MakeSmoothFrame(frame, PF_RGB32, 64, 48);
  ASSERT_TRUE(WriteJpeg(Path("q1.jpg"), frame.fb, FF_JPEG, 1));
  ASSERT_TRUE(WriteJpeg(Path("q100.jpg"), frame.fb, FF_JPEG, 100));
  // Quality 1 must give a file less than half the size of quality 100, which shows the quality
  // setting is passed on.
  EXPECT_LT(ReadAll(Path("q1.jpg")).size() * 2, ReadAll(Path("q100.jpg")).size());

  Frame d1, d100;
  const Error e1 = CompareToSmooth(ReadJpeg(Path("q1.jpg"), PF_RGB24, d1.fb));
  const Error e100 = CompareToSmooth(ReadJpeg(Path("q100.jpg"), PF_RGB24, d100.fb));
  EXPECT_LE(e100.max, 6);
  // The mean error at quality 1 must exceed four times that at quality 100.
  EXPECT_GT(e1.mean, 4 * e100.mean);
}

TEST_F(JpegMgrTest, SecondReadOfTheSameSizeReusesTheFrame) {
  const std::string a = MakeJpeg("a.jpg", 30, 20);
  const std::string b = MakeJpeg("b.jpg", 31, 20);
  Frame decoded;
  ASSERT_TRUE(ReadJpeg(a, PF_RGB32, decoded.fb).bSuccess);
  std::uint8_t* const first = decoded.fb.pBuffer;
  ASSERT_TRUE(ReadJpeg(a, PF_RGB32, decoded.fb).bSuccess);
  // Same size and layout: the second read keeps the same buffer.
  EXPECT_EQ(decoded.fb.pBuffer, first);

  const TMediaRequest r = ReadJpeg(b, PF_RGB32, decoded.fb);
  ASSERT_TRUE(r.bSuccess);
  EXPECT_EQ(decoded.fb.nWidth, 31);
  // 31 * 4 = 124, already a multiple of 4, so no padding.
  EXPECT_EQ(r.nStride, 31 * 4);
  // The picture of b, as a frame of its own gets it.
  Frame fresh;
  const TMediaRequest own = ReadJpeg(b, PF_RGB32, fresh.fb);
  ASSERT_TRUE(own.bSuccess);
  ASSERT_EQ(own.nStride, r.nStride);
  // Compares the reused frame with a fresh frame byte for byte, padding included, so nothing of
  // the first picture is left behind.
  EXPECT_EQ(std::memcmp(r.pPixels, own.pPixels, static_cast<std::size_t>(r.nStride) * 20), 0);
  EXPECT_LE(CompareToSmooth(r).mean, 4.0);
}

// ---------------------------------------------------------------------------
// Cross-checks with Qt's reader and writer

// Qt's reader interpolates between the chroma samples of a file, where the
// reader shares each sample among the pixels it covers (as the raw YUV
// layouts of centred chroma do): the cross-checks with Qt are made on grey
// pictures, whose chroma is the same everywhere.
TEST_F(JpegMgrTest, QtReadsOurFileAsWeDo) {
  constexpr int w = 45, h = 29;
  const std::string path = MakeJpeg("ours.jpg", w, h, FF_JPEG, 90, true);
  // Qt's reader converts to 32-bit RGB for a pixel-by-pixel comparison.
  const QImage qt = tovrin_test::QtReadFile(path, QImage::Format_RGB32);
  ASSERT_FALSE(qt.isNull());
  ASSERT_EQ(qt.width(), w);
  ASSERT_EQ(qt.height(), h);
  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB24, decoded.fb);
  ASSERT_TRUE(r.bSuccess);
  ExpectCloseToQt(r, qt);
}

TEST_F(JpegMgrTest, WeReadQtsFileAsQtDoes) {
  constexpr int w = 33, h = 18;
  QImage source(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = GreyPixel(x, y, w, h);
      source.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  const std::string path = Path("qt.jpg");
  // Qt writes the file itself at quality 92, so the reader is tested on a file it did not write.
  ASSERT_TRUE(source.save(QString::fromStdString(path), "JPG", 92));
  const QImage qt = tovrin_test::QtReadFile(path, QImage::Format_RGB32);

  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb);
  ASSERT_TRUE(r.bSuccess);
  ASSERT_EQ(r.nWidth, w);
  ASSERT_EQ(r.nHeight, h);
  ExpectCloseToQt(r, qt);
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

struct HostileCase {
  // Used by the suite to name each instantiated test.
  const char* name;
  // Turns a good file into the damaged one.
  std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
  const char* message;  // a part of the library's message
};

// No bytes at all.
std::vector<std::uint8_t> Empty(std::vector<std::uint8_t>) { return {}; }
std::vector<std::uint8_t> NotJpeg(std::vector<std::uint8_t>) {
  // Bytes that do not start with a JPEG start-of-image marker.
  const std::string text = "\x89PNG\r\n\x1a\n not a JPEG at all";
  return {text.begin(), text.end()};
}
std::vector<std::uint8_t> HeaderOnly(std::vector<std::uint8_t> b) {
  // Keeps the marker, the two length bytes, the precision and the high byte of the height, so the
  // frame header ends short of its stated length.
  b.resize(FindMarker(b, 0xC0) + 6);  // cut inside the frame header
  return b;
}
std::vector<std::uint8_t> SetFrameSize(std::vector<std::uint8_t> b, int w, int h) {
  const std::size_t sof = FindMarker(b, 0xC0);
  // The frame header stores height then width, each big-endian at offsets 5 to 8 from the marker.
  // 65500 is 0xFFDC, so the high byte is 0xFF and the low byte 0xDC.
  b[sof + 5] = static_cast<std::uint8_t>(h >> 8);
  b[sof + 6] = static_cast<std::uint8_t>(h);
  b[sof + 7] = static_cast<std::uint8_t>(w >> 8);
  b[sof + 8] = static_cast<std::uint8_t>(w);
  return b;
}
std::vector<std::uint8_t> HugeFrame(std::vector<std::uint8_t> b) {
  // The header passes, and the size must then be refused before any pixels are allocated.
  return SetFrameSize(std::move(b), 65500, 65500);
}
// Width 0 and height 16.
std::vector<std::uint8_t> ZeroWidth(std::vector<std::uint8_t> b) { return SetFrameSize(std::move(b), 0, 16); }
std::vector<std::uint8_t> NoComponents(std::vector<std::uint8_t> b) {
  // Offset 9 of the frame header is the component count.
  b[FindMarker(b, 0xC0) + 9] = 0;
  return b;
}
std::vector<std::uint8_t> BadPrecision(std::vector<std::uint8_t> b) {
  // Offset 4 is the sample precision; 12 replaces the 8 the writer uses.
  b[FindMarker(b, 0xC0) + 4] = 12;
  return b;
}
std::vector<std::uint8_t> NoQuantTables(std::vector<std::uint8_t> b) {
  // Every DQT segment becomes a comment, so the frame names tables that do
  // not exist.
  for (std::size_t i = 2; i + 3 < b.size(); i += 2 + static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3])) {
    // Stops at the start-of-scan marker, since entropy-coded data follows it, or at any byte that
    // does not begin a marker.
    if (b[i] != 0xFF || b[i + 1] == 0xDA) break;
    // Only the marker byte changes; the length stays valid, so the reader skips the segment as a
    // comment.
    if (b[i + 1] == 0xDB) b[i + 1] = 0xFE;
  }
  return b;
}

class JpegHostile : public JpegMgrTest, public ::testing::WithParamInterface<HostileCase> {};

// The damaged file is 32 x 16; each case must fail with no error code and must show the library's
// message in an error box.
TEST_P(JpegHostile, FailsWithoutACodeAndShowsTheLibrarysMessage) {
  const HostileCase c = GetParam();
  const std::string path = MakeDamagedJpeg("bad.jpg", 32, 16, c.damage);

  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb);
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);     // a library error leaves no code
  // The failure must come before the frame is allocated.
  EXPECT_EQ(decoded.fb.pBuffer, nullptr);  // nothing was allocated for it
  const auto boxes = sink.Messages();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, kCaption);
  EXPECT_EQ(boxes.back().style, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_NE(boxes.back().text.find(c.message), std::string::npos) << boxes.back().text;

  // The same bytes from memory fail the same way.
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  // Reuses `decoded`, whose buffer is still null after the failed file read.
  TMediaRequest m = MemoryRequest(PF_RGB32, decoded.fb);
  CJpegMgr manager;
  // Set to true first, so the check below shows that the call itself clears the flag.
  m.bSuccess = true;
  EXPECT_FALSE(manager.ReadJpegMemory(bytes.data(), bytes.size(), m));
  EXPECT_FALSE(m.bSuccess);
  EXPECT_EQ(m.eError, MEDIA_ERR_NONE);
}

// The lambda names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegHostile,
    ::testing::Values(HostileCase{"empty", Empty, "Empty input file"},
                      HostileCase{"not_jpeg", NotJpeg, "Not a JPEG file"},
                      HostileCase{"header_only", HeaderOnly, "Bogus marker length"},
                      HostileCase{"huge", HugeFrame, "Picture of 65500 x 65500 pixels is too large"},
                      HostileCase{"zero_width", ZeroWidth, "Empty JPEG image"},
                      HostileCase{"no_components", NoComponents, "Empty JPEG image"},
                      HostileCase{"precision_12", BadPrecision, "Unsupported JPEG data precision 12"},
                      HostileCase{"no_quant_tables", NoQuantTables,
                                  "Quantization table 0x00 was not defined"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegMgrTest, MissingFileSaysSoInTheApplicationsBox) {
  const std::string path = Path("absent.jpg");
  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb);
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // no code for a file that cannot be opened
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 1u);
  // The open failure comes from the application, not the library: the text names the path and the
  // caption is empty.
  EXPECT_EQ(boxes[0].text, "Can't open " + path + "\n");
  EXPECT_EQ(boxes[0].caption, "");
}

TEST_F(JpegMgrTest, TaggedRequestsFailQuietlyWithTheirCodes) {
  const std::string good = MakeJpeg("good.jpg", 8, 8);
  const std::vector<std::uint8_t> bytes = ReadAll(good);
  Frame source;
  MakeSmoothFrame(source, PF_RGB24, 8, 8);
  // Clears the messages from making the good file and frame.
  sink.Clear();
  // A parameter block of a different kind, attached to requests that carry tags other than JPEG.
  TSourceParams block;  // another callee's block
  for (TMediaRequestTag tag : {MEDIA_REQ_PNG, MEDIA_REQ_JPEG2000, MEDIA_REQ_DSHOW_SOURCE}) {
    CJpegMgr manager;
    Frame decoded;
    TMediaRequest read = tovrin_test::ReadRequest(good, PF_RGB32, decoded.fb);
    read.eTag = tag;
    read.pParams = &block;
    EXPECT_FALSE(manager.ReadJpeg(read)) << tag;
    // Reads refused for their tag report MEDIA_ERR_READ_JPEG and allocate nothing.
    EXPECT_EQ(read.eError, MEDIA_ERR_READ_JPEG) << tag;
    EXPECT_EQ(decoded.fb.pBuffer, nullptr) << tag;

    TMediaRequest memory = tovrin_test::ReadRequest(good, PF_RGB32, decoded.fb);
    memory.eTag = tag;
    // The memory request gets only the tag, not the parameter block.
    EXPECT_FALSE(manager.ReadJpegMemory(bytes.data(), bytes.size(), memory)) << tag;
    EXPECT_EQ(memory.eError, MEDIA_ERR_READ_JPEG) << tag;
    EXPECT_EQ(decoded.fb.pBuffer, nullptr) << tag;

    const std::string out = Path("tagged.jpg");
    TMediaRequest write = WriteRequest(out, source.fb, FF_JPEG);
    write.eTag = tag;
    write.pParams = &block;
    EXPECT_FALSE(manager.WriteJpeg(write, 80)) << tag;
    EXPECT_FALSE(write.bSuccess) << tag;
    EXPECT_EQ(write.eError, MEDIA_ERR_NONE) << tag;  // a JPEG write has no error code
    // The refused write creates no file.
    EXPECT_FALSE(std::filesystem::exists(out)) << tag;
  }
  // Refusals for a tag show no message at all.
  EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(JpegMgrTest, TruncatedScanDecodesWithOneWarning) {
  const std::string path = MakeDamagedJpeg("cut.jpg", 64, 64, [](std::vector<std::uint8_t> bytes) {
    const std::size_t sos = FindMarker(bytes, 0xDA);
    // Keeps the scan marker and a third of the bytes after it, so the scan ends early.
    bytes.resize(sos + (bytes.size() - sos) / 3);
    return bytes;
  });

  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB24, decoded.fb);
  EXPECT_TRUE(r.bSuccess);
  const auto boxes = sink.Messages();
  // The read goes on after the warning and succeeds.
  ASSERT_EQ(boxes.size(), 1u);  // only the first warning of the call
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_NE(boxes[0].text.find("Premature end of JPEG file"), std::string::npos);
  // The rows that were in the file are there.
  for (int x = 0; x < 64; ++x) {
    const Rgb want = SmoothPixel(x, 0, 64, 64);
    const Rgb got = PixelAt(r, x, 0);
    ASSERT_NEAR(got.r, want.r, 24);
    ASSERT_NEAR(got.g, want.g, 24);
  }
}

TEST_F(JpegMgrTest, ExtraneousBytesBeforeMarkersAreNeverShown) {
  const std::string path = MakeDamagedJpeg("junk.jpg", 24, 24, [](std::vector<std::uint8_t> bytes) {
    const std::uint8_t junk[] = {0x12, 0x34, 0x56};
    // Before the end-of-image marker and before the scan header.
    bytes.insert(bytes.end() - 2, std::begin(junk), std::end(junk));
    // FindMarker runs again on the changed vector, so the insertion above does not throw off the
    // offset.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(FindMarker(bytes, 0xDA)), std::begin(junk),
                 std::end(junk));
    return bytes;
  });

  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb);
  EXPECT_TRUE(r.bSuccess);
  // These warnings are never shown, and the picture still decodes closely.
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_LE(CompareToSmooth(r).mean, 3.0);
}

TEST_F(JpegMgrTest, UnsupportedTargetEndsThroughTheLibrary) {
  const std::string path = MakeJpeg("good.jpg", 16, 8);
  sink.Clear();
  Frame decoded;
  // PF_DIB_8 is a target the reader does not support.
  const TMediaRequest r = ReadJpeg(path, PF_DIB_8, decoded.fb);
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // ended by the library's error exit
  EXPECT_EQ(decoded.fb.pBuffer, nullptr);
  ASSERT_EQ(sink.Texts().size(), 1u);
  // The only message is the library's, with the text given exactly.
  EXPECT_EQ(sink.Texts()[0], "Application transferred too few scanlines");
}

TEST_F(JpegMgrTest, MemoryReadHonoursItsPixelLimit) {
  const std::vector<std::uint8_t> bytes = ReadAll(MakeJpeg("good.jpg", 40, 30));
  Frame decoded;
  TMediaRequest r = MemoryRequest(PF_RGB24, decoded.fb);
  CJpegMgr manager;
  // The limit counts pixels: 40 * 30 - 1 refuses the 40 x 30 picture, and exactly 40 * 30 accepts
  // it.
  EXPECT_FALSE(manager.ReadJpegMemory(bytes.data(), bytes.size(), r, 40 * 30 - 1));
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // refused through the library's error exit
  // The same request is reused after the refusal.
  EXPECT_TRUE(manager.ReadJpegMemory(bytes.data(), bytes.size(), r, 40 * 30));
  EXPECT_LE(CompareToSmooth(r).mean, 3.0);
}

// ---------------------------------------------------------------------------
// Failed writes

struct WriteFailCase {
  const char* name;
  TFileFormat format;
  TPixelFormat layout;
  // The stated buffer size is one stride short of what the frame needs.
  bool shrinkFrame;  // the frame holds one row too few
  const char* message;
};

class JpegWriteFailure : public JpegMgrTest, public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(JpegWriteFailure, LeavesTheOldFileAndReports) {
  const WriteFailCase c = GetParam();
  Frame frame;
  // Always built as 32-bit; the case's layout is then written over the frame's pixel format only.
  MakeSmoothFrame(frame, PF_RGB32, 20, 10);
  // nSize is put back after the write.
  if (c.shrinkFrame) frame.fb.nSize -= frame.fb.nStride;
  frame.fb.ePixelFormat = c.layout;
  const std::string path = Path("out.jpg");
  // An existing file whose contents must survive the failed write.
  WriteAll(path, std::string("old contents"));

  TMediaRequest r{};
  EXPECT_FALSE(WriteJpeg(path, frame.fb, c.format, 80, &r));
  if (c.shrinkFrame) frame.fb.nSize += frame.fb.nStride;
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // a JPEG write has no error code
  const std::vector<std::uint8_t> left = ReadAll(path);
  EXPECT_EQ(std::string(left.begin(), left.end()), "old contents");
  // Exactly one entry is left, so the failed write leaves no second file behind.
  EXPECT_EQ(tovrin_test::EntryCount(dir.Path()), 1u);
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kCaption);
  // The whole box text must match the library's message.
  EXPECT_EQ(boxes[0].text, c.message);
}

INSTANTIATE_TEST_SUITE_P(Requests, JpegWriteFailure,
                         ::testing::Values(WriteFailCase{"png_format", FF_PNG, PF_RGB32, false,
                                                         "Improper call to JPEG library in state 100"},
                                           WriteFailCase{"palette_layout", FF_JPEG, PF_DIB_8, false,
                                                         "Application transferred too few scanlines"},
                                           WriteFailCase{"short_frame", FF_JPEG_GRAY, PF_RGB32, true,
                                                         "Application transferred too few scanlines"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegMgrTest, WriteIntoMissingFolderLeavesNothing) {
  Frame frame;
  MakeSmoothFrame(frame, PF_RGB24, 8, 8);
  const std::string path = Path("no-such-folder/out.jpg");
  TMediaRequest r{};
  // The folder does not exist, so the file cannot be opened.
  EXPECT_FALSE(WriteJpeg(path, frame.fb, FF_JPEG, 80, &r));
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // a JPEG write has no error code
  EXPECT_FALSE(std::filesystem::exists(path));
  // Nothing is created in the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  ASSERT_EQ(sink.Texts().size(), 1u);
  // The text names the path.
  EXPECT_EQ(sink.Texts()[0], "Can't open " + path + "\n");
}

TEST_F(JpegMgrTest, OversizedPictureIsRefusedByTheLibrary) {
  // A frame wider than JPEG allows: the library refuses before any row.
  TFrameBuffer fb = tovrin_test::FrameRecord(PF_RGB24, 70000, 1);
  // One row of 70000 pixels.
  ASSERT_TRUE(AllocFrameBuffer(&fb));
  std::memset(fb.pBuffer, 0, static_cast<std::size_t>(fb.nSize));
  const std::string path = Path("wide.jpg");
  TMediaRequest r{};
  EXPECT_FALSE(WriteJpeg(path, fb, FF_JPEG, 80, &r));
  // Freed by hand, since this frame is a bare record and not a Frame.
  FreeFrameBuffer(&fb);
  EXPECT_EQ(r.eError, MEDIA_ERR_NONE);  // a JPEG write has no error code
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(sink.Texts().size(), 1u);
  // Only a part of the text is checked, the part that names the dimension limit.
  EXPECT_NE(sink.Texts()[0].find("Maximum supported image dimension"), std::string::npos);
}

}  // namespace

// A cut file brings a warning and then an error: they showed as two message
// boxes. One call shows one box with both.
TEST_F(JpegMgrTest, ACutFileShowsItsWarningAndItsErrorInOneBox) {
  const std::string path = MakeDamagedJpeg("cut_header.jpg", 32, 16, [](std::vector<std::uint8_t> bytes) {
    // The file ends before its first quantisation table, so it holds no image.
    bytes.resize(FindMarker(bytes, 0xDB));  // before the first table
    return bytes;
  });
  Frame decoded;
  const TMediaRequest r = ReadJpeg(path, PF_RGB32, decoded.fb);
  EXPECT_FALSE(r.bSuccess);
  const auto boxes = sink.Messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_NE(boxes[0].text.find("Premature end of JPEG file"), std::string::npos) << boxes[0].text;
  // Both the warning and the error must be in the same box.
  EXPECT_NE(boxes[0].text.find("JPEG datastream contains no image"), std::string::npos) << boxes[0].text;
}

// Every damaged file from the hostile cases shows exactly one box.
TEST_P(JpegHostile, EachDamagedFileShowsOneBox) {
  const HostileCase c = GetParam();
  const std::string path = MakeDamagedJpeg("bad.jpg", 32, 16, c.damage);
  Frame decoded;
  ReadJpeg(path, PF_RGB32, decoded.fb);
  EXPECT_EQ(sink.Messages().size(), 1u);
}
