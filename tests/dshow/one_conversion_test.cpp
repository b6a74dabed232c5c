// A streamed file's frames for an owner that takes the graph's own memory:
// the decoder's pictures converted once by the program's kernels, beside
// the graph's own conversion of the same files, over every format,
// colorimetry and range the containers the program reads give.
//
// Where the pictures go the new way the two paths differ only in rounding.
// The platform's converter (videoconvert, GStreamer 1.22) computes with
// coefficients of 8 fractional bits and 16-bit intermediate sums; measured
// on every code value it lands up to 6 code values from the exact
// conversion of a sample at limited range (BT.601 and BT.709) and up to 3
// at full range, while the program's kernels give the exact value rounded
// (within one code value). So the two paths differ by at most
// kRoundingLimit per byte, and by much less on average. Everything the
// kernels do not take (4:1:1 and 10-bit pictures, other matrices) keeps
// the graph's conversion: the same bytes either way.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/color_conversion.h"
#include "media/dib.h"
#include "media/yuv_frame.h"
#include "session_helpers.h"
#include "tests/support/media/raw_picture.h"

using namespace ZarnTypes;
using namespace dshow_test;
using DShowMgr::CDShowMgr;
using namespace std::chrono_literals;

namespace {

constexpr int kRoundingLimit = 7;   // per colour byte, see above
constexpr double kMeanLimit = 2.0;  // per colour byte, over a frame (measured: up to 1.56)
constexpr int kFramesInFile = 8;

// The folder of this process's fixtures, removed at the end.
class TFolder {
 public:
  TFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-one-conversion-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

struct TPathCase {
  const char* name;
  const char* file;
  // How the file is made: gst-launch-1.0 or ffmpeg command lines with
  // "{OUT}" for the file.
  const char* recipe;
  TPixelFormat ePixel;
  bool bPictures;      // the decoder's pictures reach the owner unconverted
  std::int32_t nCode;  // their matrix-range code
  // Their sampling-siting code, as a raw layout's (GetYuvSubsamplingSiting):
  // 5 4:2:0 cosited with the even columns (the decoder says "mpeg2" or
  // names none), 7 centred ("jpeg"), 2 4:2:2 cosited even, 1 4:4:4.
  std::int32_t nSiting = 0;
};

#define GST_V(format, w, h, extra)                                                      \
  "gst-launch-1.0 -q -e videotestsrc num-buffers=8 pattern=smpte horizontal-speed=6 ! " \
  "video/x-raw,format=" format ",width=" #w ",height=" #h ",framerate=25/1" extra
#define FF_H264(pix, range, space)                                                                  \
  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 8 -c:v libx264 " \
  "-preset ultrafast -pix_fmt " pix " -color_range " range " -colorspace " space " {OUT}"

const TPathCase kCases[] = {
    // H.264 in MP4 (and MOV, FLV: the same decoder), the colorimetry the
    // encoder writes.
    {"h264_i420_bt601", "a.mp4",
     GST_V("I420", 320, 240, ",colorimetry=bt601") " ! x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! "
                                                   "filesink location={OUT}",
     PF_RGB24, true, 3, 5},
    {"h264_i420_bt709", "b.mp4",
     GST_V("I420", 320, 240, ",colorimetry=bt709") " ! x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! "
                                                   "filesink location={OUT}",
     PF_RGB24, true, 6, 5},
    {"h264_i420_bt709_32bit", "b32.mp4",
     GST_V("I420", 320, 240, ",colorimetry=bt709") " ! x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! "
                                                   "filesink location={OUT}",
     PF_RGB32, true, 6, 5},
    {"h264_i420_odd_rows", "c.flv",
     GST_V("I420", 322, 182,
           "") " ! x264enc speed-preset=ultrafast ! h264parse ! flvmux ! filesink location={OUT}",
     PF_RGB24, true, 3, 7},
    {"h264_y444_bt601", "d.mov",
     GST_V("Y444", 320, 240,
           "") " ! x264enc speed-preset=ultrafast ! h264parse ! qtmux ! filesink location={OUT}",
     PF_RGB24, true, 3, 1},
    {"h264_full_bt709", "e.mp4", FF_H264("yuv420p", "pc", "bt709"), PF_RGB24, true, 4, 5},
    {"h264_full_bt601", "f.mp4", FF_H264("yuv420p", "pc", "bt470bg"), PF_RGB24, true, 1, 5},
    // Other containers and decoders.
    {"mjpeg_avi_full", "g.avi", GST_V("I420", 320, 240, "") " ! jpegenc ! avimux ! filesink location={OUT}",
     PF_RGB24, true, 1, 7},
    {"mpeg2_ps", "h.mpg",
     GST_V("I420", 320, 240, "") " ! mpeg2enc format=3 aspect=2 ! mplex format=3 ! filesink location={OUT}",
     PF_RGB24, true, 3, 5},
    {"mpeg4_avi", "i.avi",
     GST_V("I420", 320, 240, "") " ! avenc_mpeg4 ! mpeg4videoparse ! avimux ! filesink location={OUT}",
     PF_RGB24, true, 3, 5},
    {"wmv2_asf", "j.wmv",
     GST_V("I420", 320, 240,
           "") " ! avenc_wmv2 ! identity single-segment=true ! asfmux ! filesink location={OUT}",
     PF_RGB24, true, 3, 5},
    // Pictures the kernels do not take: the graph converts them as before
    // (it interpolates the chroma of interlaced pictures, such as PAL DV's,
    // within each field).
    {"dv_pal_interlaced", "k.dv",
     GST_V("I420", 720, 576,
           ",pixel-aspect-ratio=16/15") " ! avenc_dvvideo ! avmux_dv ! filesink location={OUT}",
     PF_RGB24, false, 0},
    // 4:2:2 is the kernels' too.
    {"h264_y42b", "l.mp4",
     GST_V("Y42B", 320, 240,
           "") " ! x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! filesink location={OUT}",
     PF_RGB24, true, 3, 2},
    {"h264_10bit", "m.mp4",
     GST_V("I420_10LE", 320, 240,
           "") " ! x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! filesink location={OUT}",
     PF_RGB24, false, 0},
    {"dv_ntsc_411", "n.dv",
     "gst-launch-1.0 -q -e videotestsrc num-buffers=8 pattern=smpte horizontal-speed=6 ! "
     "video/x-raw,format=Y41B,width=720,height=480,framerate=30000/1001 ! avenc_dvvideo ! avmux_dv ! "
     "filesink location={OUT}",
     PF_RGB24, false, 0},
    {"h264_bt2020", "o.mp4", FF_H264("yuv420p", "tv", "bt2020nc"), PF_RGB24, false, 0},
    {"h264_smpte240m", "p.mp4", FF_H264("yuv420p", "tv", "smpte240m"), PF_RGB24, false, 0},
};

// The first element a recipe's gst-launch-1.0 lines use that is not
// installed, or "ffmpeg" for an ffmpeg line without the program; empty when
// every one is there.
std::string MissingElement(const std::string& recipe) {
  gst_init(nullptr, nullptr);
  if (recipe.find("ffmpeg ") != std::string::npos) {
    gchar* program = g_find_program_in_path("ffmpeg");
    const bool bFound = program != nullptr;
    g_free(program);
    if (!bFound) return "ffmpeg";
  }
  // An element's name opens each part of a pipeline ("gst-launch-1.0 -q -e
  // NAME ! NAME ..."); a part with '/' in its first word is a type.
  for (const std::string mark : {"-e ", "! "}) {
    for (std::size_t at = recipe.find(mark); at != std::string::npos; at = recipe.find(mark, at + 1)) {
      const std::size_t begin = at + mark.size();
      const std::string word = recipe.substr(begin, recipe.find(' ', begin) - begin);
      if (word.empty() || word.find_first_of("/={}") != std::string::npos) continue;
      GstElementFactory* factory = gst_element_factory_find(word.c_str());
      if (!factory) return word;
      gst_object_unref(factory);
    }
  }
  return {};
}

struct TMade {
  std::string file;     // empty when it could not be made
  std::string missing;  // an element the recipe needs that is not installed
  std::string output;   // the recipe's output, when it failed
};

// Makes a case's file.
TMade MakeFile(const TPathCase& c) {
  TMade made;
  const std::string out = (Folder().Path() / c.file).string();
  if (std::filesystem::exists(out)) {
    made.file = out;
    return made;
  }
  made.missing = MissingElement(c.recipe);
  if (!made.missing.empty()) return made;
  // "{OUT}" is the file; "{OUT.x}" a part of it made on the way ("out.x").
  std::string command = c.recipe;
  for (std::size_t at = command.find("{OUT"); at != std::string::npos; at = command.find("{OUT", at)) {
    const std::size_t end = command.find('}', at);
    if (end == std::string::npos) break;
    const std::string quoted = "'" + out + command.substr(at + 4, end - at - 4) + "'";
    command.replace(at, end + 1 - at, quoted);
    at += quoted.size();
  }
  // Every command of the recipe writes into the log.
  const std::string log = out + ".log";
  command = "{ " + command + "; } >'" + log + "' 2>&1";
  if (std::system(command.c_str()) == 0 && std::filesystem::exists(out)) {
    made.file = out;
    return made;
  }
  std::ifstream in(log);
  made.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return made;
}

struct TPlay {
  bool bFinished = false;
  bool bPictures = false;
  std::vector<TSeenFrame> frames;
};

// Plays the file to its end for a fast owner that takes the graph's own
// memory, through the one conversion or the graph's.
TPlay Play(const std::string& file, TPixelFormat ePixel, bool bOneConversion) {
  TOwner owner;
  owner.Build(file, SRC_STREAM, ePixel, true, TStreamType{0}, true);
  CDShowMgr session;
  session.SetOneConversion(bOneConversion);
  auto result = std::async(std::launch::async, [&] { return session.Run(&owner.request); });
  TPlay play;
  play.bFinished = result.wait_for(30s) == std::future_status::ready && result.get();
  owner.stop = true;
  if (result.valid()) result.wait();
  play.bPictures = session.DeliversPictures();
  play.frames = owner.Frames();
  return play;
}

struct TDifference {
  int nMax = 0;
  double dMean = 0.0;
};

// Over the picture bytes of every row (not the rows' padding).
TDifference Compare(const TSeenFrame& a, const TSeenFrame& b) {
  TDifference d;
  const int bytes = a.nWidth * (a.nBits / 8);
  std::int64_t sum = 0, count = 0;
  for (int y = 0; y < a.nHeight; ++y) {
    const std::uint8_t* p = a.rgb.data() + static_cast<std::size_t>(y) * a.nStride;
    const std::uint8_t* q = b.rgb.data() + static_cast<std::size_t>(y) * b.nStride;
    for (int x = 0; x < bytes; ++x) {
      if (a.nBits == 32 && x % 4 == 3) continue;  // the unused fourth byte
      const int diff = std::abs(p[x] - q[x]);
      d.nMax = std::max(d.nMax, diff);
      sum += diff;
      ++count;
    }
  }
  d.dMean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
  return d;
}

class OneConversion : public ::testing::TestWithParam<TPathCase> {};

TEST_P(OneConversion, ColoursAreThoseOfTheGraphsConversion) {
  const TPathCase& c = GetParam();
  ASSERT_FALSE(Folder().Path().empty());
  const TMade made = MakeFile(c);
  if (!made.missing.empty()) GTEST_SKIP() << made.missing << ", which makes " << c.name << ", is missing";
  ASSERT_FALSE(made.file.empty()) << "the file of " << c.name << " was not made:\n" << made.output;
  const std::string& file = made.file;
  const TPlay once = Play(file, c.ePixel, true);
  const TPlay graph = Play(file, c.ePixel, false);
  ASSERT_TRUE(once.bFinished);
  ASSERT_TRUE(graph.bFinished);
  EXPECT_EQ(once.bPictures, c.bPictures);
  EXPECT_FALSE(graph.bPictures);
  ASSERT_EQ(once.frames.size(), graph.frames.size());
  ASSERT_GE(once.frames.size(), static_cast<std::size_t>(kFramesInFile) - 1);
  for (std::size_t i = 0; i < once.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TSeenFrame& a = once.frames[i];
    const TSeenFrame& b = graph.frames[i];
    EXPECT_EQ(a.bDecodedPicture, c.bPictures);
    EXPECT_FALSE(b.bDecodedPicture);
    if (c.bPictures) {
      EXPECT_EQ(a.nMatrixRangeCode, c.nCode);
      EXPECT_EQ(a.nSitingCode, c.nSiting);
    }
    ASSERT_EQ(a.nFrameNumber, b.nFrameNumber);
    ASSERT_EQ(a.nWidth, b.nWidth);
    ASSERT_EQ(a.nHeight, b.nHeight);
    ASSERT_EQ(a.nBits, b.nBits);
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    ASSERT_FALSE(a.rgb.empty());
    const TDifference d = Compare(a, b);
    if (c.bPictures) {
      // The graph's converter gives both pixels of a pair one chroma sample
      // of a 4:2:0 picture whatever its siting (its fast path does), which
      // is the program's rule only for centred chroma: 4:2:0 chroma cosited
      // with the even columns is held to the raw layout of the same bytes
      // (SameBytesSamePicture below) instead.
      if (c.nSiting != 5 && c.nSiting != 6) {
        EXPECT_LE(d.nMax, kRoundingLimit);
        EXPECT_LE(d.dMean, kMeanLimit);
      }
    } else {
      EXPECT_EQ(d.nMax, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OneConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TPathCase>& info) { return info.param.name; });

// Streams whose pictures change their form in mid-play: two H.264 runs of
// eight frames each, the second encoded from pictures of another
// colorimetry or interlaced, joined into one MPEG transport stream (the
// decoder's type changes at the join). Whatever the second run's form,
// every frame reaches the owner as a picture the kernels convert, in the
// colours of the graph's own conversion (both runs' chroma is centred, where
// the graph's rule is the program's): the first picture's form is kept
// (the graph's converter takes any other into it; interlaced pictures into
// 4:4:4, their chroma spread within each field).
struct TChangeCase {
  const char* name;
  const char* file;
  const char* second;  // the second run's command
};

#define H264_RUN(caps, encoder, offset, part)                                         \
  "gst-launch-1.0 -q -e videotestsrc num-buffers=8 pattern=smpte horizontal-speed=6 " \
  "timestamp-offset=" offset                                                          \
  " ! video/x-raw,format=I420,width=320,height=240,framerate=25/1,"                   \
  "chroma-site=jpeg" caps " ! x264enc speed-preset=ultrafast " encoder                \
  " ! video/x-h264,stream-format=byte-stream ! filesink location=" part

const TChangeCase kChangeCases[] = {
    {"matrix_bt709_to_bt601", "q.ts", H264_RUN(",colorimetry=bt601", "", "320000000", "{OUT.2}")},
    {"range_limited_to_full", "r.ts", H264_RUN(",colorimetry=1:3:5:1", "", "320000000", "{OUT.2}")},
    {"matrix_bt709_to_bt2020", "t.ts", H264_RUN(",colorimetry=bt2020", "", "320000000", "{OUT.2}")},
    {"matrix_bt709_to_smpte240m", "u.ts", H264_RUN(",colorimetry=smpte240m", "", "320000000", "{OUT.2}")},
    {"progressive_to_interlaced", "s.ts",
     H264_RUN(",colorimetry=bt709,interlace-mode=interleaved", "interlaced=true", "320000000", "{OUT.2}")},
};

std::string ChangeRecipe(const TChangeCase& c) {
  return std::string(H264_RUN(",colorimetry=bt709", "", "0", "{OUT.1}")) + " && " + c.second +
         " && cat {OUT.1} {OUT.2} > {OUT.12} && gst-launch-1.0 -q -e filesrc location={OUT.12} ! h264parse ! "
         "mpegtsmux ! filesink location={OUT}";
}

class OneConversionChange : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(OneConversionChange, EveryFrameKeepsItsColours) {
  const TChangeCase& c = GetParam();
  ASSERT_FALSE(Folder().Path().empty());
  const std::string recipe = ChangeRecipe(c);
  const TMade made = MakeFile(TPathCase{c.name, c.file, recipe.c_str(), PF_RGB24, true, 0});
  if (!made.missing.empty()) GTEST_SKIP() << made.missing << ", which makes " << c.name << ", is missing";
  ASSERT_FALSE(made.file.empty()) << "the file of " << c.name << " was not made:\n" << made.output;
  const std::string& file = made.file;
  const TPlay once = Play(file, PF_RGB24, true);
  const TPlay graph = Play(file, PF_RGB24, false);
  ASSERT_TRUE(once.bFinished);
  ASSERT_TRUE(graph.bFinished);
  EXPECT_TRUE(once.bPictures);
  // No frame lost at the change, nor after it.
  ASSERT_EQ(graph.frames.size(), static_cast<std::size_t>(2 * kFramesInFile));
  ASSERT_EQ(once.frames.size(), graph.frames.size());
  for (std::size_t i = 0; i < once.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TSeenFrame& a = once.frames[i];
    const TSeenFrame& b = graph.frames[i];
    EXPECT_TRUE(a.bDecodedPicture);
    ASSERT_EQ(a.nFrameNumber, b.nFrameNumber);
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    ASSERT_FALSE(a.rgb.empty());
    const TDifference d = Compare(a, b);
    EXPECT_LE(d.nMax, kRoundingLimit);
    EXPECT_LE(d.dMean, kMeanLimit);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, OneConversionChange, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The same Y'CbCr bytes give the same picture whatever their source: a raw
// layout read as the raw channel reads it (ConvertYuvToRgb of its frames),
// and the same bytes in a video file, played for an owner that takes the
// decoder's own pictures. A lossless encode against its source gives "Images
// 1 and 2 are identical" (the PSNR command's function over the two
// pictures); any encode gives exactly the picture of its decoded bytes
// (decoded by ffmpeg, or by GStreamer where only it decodes the same bytes)
// in the layout that matches the stream, so a lossy pair's PSNR is the one
// of the decoded bytes.

namespace same_bytes {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 13;
constexpr int kCheckedFrames[] = {0, 11, kFrames - 1};

#define FF_RAW(pix) "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt " pix " -s 64x48 -r 25 -i {SRC} "
#define BT709_TV "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv "

struct TPairCase {
  const char* name;
  const char* file;
  const char* pixFmt;  // the source's planes, as ffmpeg names them
  // Makes the encode from the source ({SRC}) into {OUT}.
  const char* encode;
  std::int32_t nLayout;  // the raw layout that matches the stream
  bool bLossless;
  // How the reference planes are decoded: ffmpeg (the decoder GStreamer's
  // libav elements share), or GStreamer itself (its JPEG decoder's IDCT is
  // none of ffmpeg's).
  bool bGstReference;
};

const TPairCase kPairs[] = {
    // H.264 names BT.709 video range and chroma sited as MPEG-2 has it.
    {"h264_lossless_mp4", "s1.mp4", "yuv420p",
     FF_RAW("yuv420p") "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), true, false},
    // FFV1 names no siting (the rule: cosited with the even columns); in
    // Matroska the container names the matrix and range, in AVI nothing
    // does (GStreamer then takes BT.601 video range below HD sizes).
    {"ffv1_lossless_mkv", "s2.mkv", "yuv420p", FF_RAW("yuv420p") "-c:v ffv1 " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), true, false},
    {"ffv1_lossless_avi", "s3.avi", "yuv420p", FF_RAW("yuv420p") "-c:v ffv1 {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), true, false},
    {"vp9_lossless_webm", "s4.webm", "yuv420p",
     FF_RAW("yuv420p") "-c:v libvpx-vp9 -lossless 1 -deadline realtime " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), true, false},
    // 4:2:2 and 4:4:4 reach the program's conversion too.
    {"h264_lossless_422", "s5.mp4", "yuv422p",
     FF_RAW("yuv422p") "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv422p " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_422_COSITED_EVEN, YUV_RANGE_16_235_240), true, false},
    {"h264_lossless_444", "s6.mp4", "yuv444p",
     FF_RAW("yuv444p") "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv444p " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_444, YUV_RANGE_16_235_240), true, false},
    // MJPEG: BT.601 full range, centred chroma.
    {"mjpeg_avi", "s7.avi", "yuvj420p", FF_RAW("yuvj420p") "-c:v mjpeg -q:v 3 {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_0_255), false, true},
    // Lossy encodes: their PSNR is that of their decoded bytes. Full range
    // H.264, and the other decoders in AVI (which names no matrix: BT.601
    // below HD sizes).
    {"h264_lossy_mp4", "s8.mp4", "yuv420p",
     FF_RAW("yuv420p") "-c:v libx264 -preset ultrafast -crf 35 -pix_fmt yuv420p " BT709_TV "{OUT}",
     ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), false, false},
    {"h264_lossy_full_bt601", "s9.mp4", "yuv420p",
     FF_RAW("yuv420p") "-c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -colorspace bt470bg "
                       "-color_range pc {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_0_255), false, false},
    {"mpeg2_lossy_avi", "s10.avi", "yuv420p", FF_RAW("yuv420p") "-c:v mpeg2video -q:v 8 {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), false, false},
    {"mpeg4_lossy_avi", "s11.avi", "yuv420p", FF_RAW("yuv420p") "-c:v mpeg4 -q:v 8 {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), false, false},
    {"wmv2_lossy_avi", "s12.avi", "yuv420p", FF_RAW("yuv420p") "-c:v wmv2 -q:v 8 {OUT}",
     ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240), false, false},
};

// Runs a command line with {SRC}, {OUT} and {REF} put in; true when it ended
// with status 0. Its output goes into `log`.
bool RunCommand(std::string command, const std::string& src, const std::string& out, const std::string& ref,
                std::string& log) {
  for (const auto& [mark, path] : {std::pair{std::string("{SRC}"), src}, std::pair{std::string("{OUT}"), out},
                                   std::pair{std::string("{REF}"), ref}})
    for (std::size_t at = command.find(mark); at != std::string::npos; at = command.find(mark, at)) {
      command.replace(at, mark.size(), "'" + path + "'");
      at += path.size() + 2;
    }
  const std::string logFile = out + ".log";
  const int status = std::system(("{ " + command + "; } >'" + logFile + "' 2>&1").c_str());
  std::ifstream in(logFile);
  log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return status == 0;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frame `index` of a raw file of the layout as the raw channel shows it: its
// bytes spread over the layout's frame and converted into bottom-up 32-bit
// rows (a DIB of the pixels, as the ports hold them).
Dib::TDibSection RawPicture(const std::vector<std::uint8_t>& file, std::int32_t layout, int index) {
  Dib::TDibSection dib;
  const std::int64_t bytes = YuvPictureFileFrameBytes(layout, kWidth, kHeight);
  if (bytes <= 0 || static_cast<std::int64_t>(file.size()) < bytes * (index + 1)) return dib;
  const std::vector<std::uint8_t> frame(file.begin() + bytes * index, file.begin() + bytes * (index + 1));
  tovrin_test_media::TRawPicture raw =
      tovrin_test_media::RawFilePicture(frame, TPixelFormat{layout - 2}, kWidth, kHeight, PF_RGB32);
  if (raw.rows.empty()) return dib;
  dib.header.biWidth = kWidth;
  dib.header.biHeight = kHeight;
  dib.header.biBitCount = 32;
  dib.bits = std::move(raw.rows);
  return dib;
}

// A played frame's bottom-up 32-bit rows as a DIB.
Dib::TDibSection PlayedPicture(const TSeenFrame& frame) {
  Dib::TDibSection dib;
  dib.header.biWidth = frame.nWidth;
  dib.header.biHeight = frame.nHeight;
  dib.header.biBitCount = static_cast<std::uint16_t>(frame.nBits);
  dib.bits = frame.rgb;
  return dib;
}

class SameBytesSamePicture : public ::testing::TestWithParam<TPairCase> {};

TEST_P(SameBytesSamePicture, AsTheRawLayoutThatMatchesTheStream) {
  const TPairCase& c = GetParam();
  ASSERT_FALSE(Folder().Path().empty());
  const std::string base = (Folder().Path() / c.name).string();
  const std::string src = base + ".src.yuv";
  const std::string out = (Folder().Path() / c.file).string();
  const std::string ref = base + ".ref.yuv";
  std::string log;
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 13 "
                 "-pix_fmt " +
                     std::string(c.pixFmt) + " -f rawvideo {SRC}",
                 src, src, ref, log))
      << log;
  if (!RunCommand(c.encode, src, out, ref, log)) {
    if (log.find("Unknown encoder") != std::string::npos) GTEST_SKIP() << log;
    FAIL() << "the encode of " << c.name << " was not made:\n" << log;
  }
  // The decoded bytes of the encode, as planes of the source's layout.
  const std::string decode =
      c.bGstReference
          ? std::string("gst-launch-1.0 -q filesrc location={OUT} ! decodebin ! filesink location={REF}")
          : std::string("ffmpeg -v error -nostdin -y -i {OUT} -f rawvideo {REF}");  // as decoded
  ASSERT_TRUE(RunCommand(decode, src, out, ref, log)) << log;
  const std::vector<std::uint8_t> source = ReadFileBytes(src);
  const std::vector<std::uint8_t> decoded = ReadFileBytes(ref);
  const std::int64_t frameBytes = YuvPictureFileFrameBytes(c.nLayout, kWidth, kHeight);
  ASSERT_EQ(static_cast<std::int64_t>(source.size()), frameBytes * kFrames);
  ASSERT_EQ(static_cast<std::int64_t>(decoded.size()), frameBytes * kFrames);
  if (c.bLossless) {
    ASSERT_EQ(source, decoded) << "the encode is not lossless";
  }

  const TPlay play = Play(out, PF_RGB32, true);
  ASSERT_TRUE(play.bFinished);
  EXPECT_TRUE(play.bPictures) << "the decoder's pictures did not reach the program's conversion";
  ASSERT_EQ(play.frames.size(), static_cast<std::size_t>(kFrames));
  for (const int index : kCheckedFrames) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const TSeenFrame& frame = play.frames[static_cast<std::size_t>(index)];
    ASSERT_EQ(frame.nFrameNumber, index);
    ASSERT_EQ(frame.nWidth, kWidth);
    ASSERT_EQ(frame.nHeight, kHeight);
    ASSERT_EQ(frame.nBits, 32);
    EXPECT_TRUE(frame.bDecodedPicture);
    const Dib::TDibSection played = PlayedPicture(frame);
    const Dib::TDibSection raw = RawPicture(source, c.nLayout, index);
    const Dib::TDibSection bytes = RawPicture(decoded, c.nLayout, index);
    ASSERT_FALSE(raw.bits.empty());
    ASSERT_FALSE(bytes.bits.empty());
    double psnr = 0.0;
    // The played picture is the layout's picture of the decoded bytes.
    EXPECT_EQ(Dib::ComputeBitmapPsnr(bytes, played, psnr), Dib::PSNR_IDENTICAL) << "PSNR = " << psnr;
    if (c.bLossless) {
      EXPECT_EQ(Dib::ComputeBitmapPsnr(raw, played, psnr), Dib::PSNR_IDENTICAL) << "PSNR = " << psnr;
    } else {
      // Against the source: the PSNR of the decoded bytes.
      double expected = 0.0;
      ASSERT_EQ(Dib::ComputeBitmapPsnr(raw, bytes, expected), Dib::PSNR_OK);
      ASSERT_EQ(Dib::ComputeBitmapPsnr(raw, played, psnr), Dib::PSNR_OK);
      EXPECT_NEAR(psnr, expected, 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, SameBytesSamePicture, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<TPairCase>& info) { return info.param.name; });

// The file dialog's preview of a file: the one frame a grab with an owner's
// callback hands over, as the preview asks for it, through the one
// conversion or the graph's.
struct TPreview {
  bool bFinished = false;
  bool bPictures = false;
  std::vector<TSeenFrame> frames;
};

TPreview PreviewGrab(const std::string& file, bool bOneConversion) {
  TOwner owner;
  owner.Build(file, SRC_GRAB_FRAME_RGB24, PF_RGB32, true);
  CDShowMgr session;
  session.SetOneConversion(bOneConversion);
  auto result = std::async(std::launch::async, [&] { return session.Run(&owner.request); });
  TPreview preview;
  preview.bFinished = result.wait_for(30s) == std::future_status::ready && result.get();
  owner.stop = true;
  if (result.valid()) result.wait();
  preview.bPictures = session.DeliversPictures();
  preview.frames = owner.Frames();
  return preview;
}

// The colour bytes of the pixels (not the rows' padding) in which two
// bottom-up pictures of the same size differ.
int DifferingBytes(const std::vector<std::uint8_t>& a, std::int32_t nStrideA,
                   const std::vector<std::uint8_t>& b, std::int32_t nStrideB, std::int32_t nRowBytes,
                   std::int32_t nRows) {
  int nDiffering = 0;
  for (std::int32_t y = 0; y < nRows; ++y)
    for (std::int32_t x = 0; x < nRowBytes; ++x)
      nDiffering +=
          a[static_cast<std::size_t>(y) * nStrideA + x] != b[static_cast<std::size_t>(y) * nStrideB + x];
  return nDiffering;
}

// The preview of a YUV file is the picture the same bytes give in a
// channel: a lossless 4:2:0 encode whose colour edges fall between the two
// pixels of a chroma pair, and between rows of a pair, previewed as exactly
// the raw layout's picture of its source. The graph's own converter gives
// another picture of the same file (rounding, and chroma at the edges).
TEST(SameBytesSamePicturePreview, ThePreviewOfAYuvFileIsTheRawLayoutsPicture) {
  ASSERT_FALSE(Folder().Path().empty());
  const std::string base = (Folder().Path() / "preview").string();
  const std::string src = base + ".src.yuv";
  const std::string out = base + ".mp4";
  const std::string ref = base + ".ref.yuv";
  const std::int32_t layout =
      ComposeYuvFileFormat(YUV_STD_BT709, YUV_LAYOUT_420_COSITED_EVEN, YUV_RANGE_16_235_240);
  std::string log;
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i "
                 "testsrc2=size=64x48:rate=25,drawbox=x=0:y=0:w=33:h=27:color=red:t=fill,"
                 "drawbox=x=41:y=13:w=7:h=21:color=blue:t=fill -frames:v 3 -pix_fmt yuv420p "
                 "-f rawvideo {SRC}",
                 src, src, ref, log))
      << log;
  if (!RunCommand(FF_RAW("yuv420p") "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p " BT709_TV "{OUT}",
                  src, out, ref, log)) {
    if (log.find("Unknown encoder") != std::string::npos) GTEST_SKIP() << log;
    FAIL() << "the encode was not made:\n" << log;
  }
  ASSERT_TRUE(RunCommand("ffmpeg -v error -nostdin -y -i {OUT} -f rawvideo {REF}", src, out, ref, log))
      << log;
  const std::vector<std::uint8_t> source = ReadFileBytes(src);
  ASSERT_EQ(source, ReadFileBytes(ref)) << "the encode is not lossless";
  const std::int64_t frameBytes = YuvPictureFileFrameBytes(layout, kWidth, kHeight);
  ASSERT_GE(static_cast<std::int64_t>(source.size()), frameBytes);
  const std::vector<std::uint8_t> first(source.begin(), source.begin() + frameBytes);
  const tovrin_test_media::TRawPicture raw =
      tovrin_test_media::RawFilePicture(first, TPixelFormat{layout - 2}, kWidth, kHeight, PF_RGB24);
  ASSERT_FALSE(raw.rows.empty());
  constexpr std::int32_t kRowBytes = kWidth * 3;

  const TPreview preview = PreviewGrab(out, true);
  ASSERT_TRUE(preview.bFinished);
  EXPECT_TRUE(preview.bPictures) << "the decoder's picture did not reach the program's conversion";
  ASSERT_EQ(preview.frames.size(), 1u);
  const TSeenFrame& frame = preview.frames[0];
  EXPECT_EQ(frame.ePixelFormat, PF_RGB24);
  EXPECT_EQ(frame.nFrameNumber, 0);
  ASSERT_EQ(frame.nWidth, kWidth);
  ASSERT_EQ(frame.nHeight, kHeight);
  ASSERT_EQ(frame.nBits, 24);
  EXPECT_TRUE(frame.bHeaderBottomUp);
  EXPECT_EQ(static_cast<std::uint32_t>(frame.nRgbSize), frame.nHeaderImageSize);
  ASSERT_EQ(frame.rgb.size(), static_cast<std::size_t>(frame.nStride) * kHeight);
  ASSERT_GE(raw.rows.size(), static_cast<std::size_t>(raw.nStride) * kHeight);
  EXPECT_EQ(DifferingBytes(frame.rgb, frame.nStride, raw.rows, raw.nStride, kRowBytes, kHeight), 0);

  // The fixture tells the two conversions apart.
  const TPreview graph = PreviewGrab(out, false);
  ASSERT_TRUE(graph.bFinished);
  EXPECT_FALSE(graph.bPictures);
  ASSERT_EQ(graph.frames.size(), 1u);
  ASSERT_EQ(graph.frames[0].rgb.size(), frame.rgb.size());
  EXPECT_GT(DifferingBytes(graph.frames[0].rgb, frame.nStride, raw.rows, raw.nStride, kRowBytes, kHeight), 0);
}

}  // namespace same_bytes

}  // namespace
