// The media-format log: a video type's lines with its video-info header,
// the types it describes only in part or not at all, what reaches the log
// file, and the session header's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "io/dshow/capture/media_format_log.h"
#include "media/file_utils.h"
#include "tests/support/test_support.h"

using namespace DShowMgr;

namespace {

// Builds a video type whose format bytes are a copy of a TVideoInfoHeader. Source and target cover
// the whole frame, and the bit rate and frame time are fixed values. Header fields not set here
// are expected to log as 0.
TMediaType VideoType(const TGuid& subtype, std::int32_t width, std::int32_t height, std::uint16_t bits,
                     std::uint32_t compression) {
  TVideoInfoHeader vih;
  vih.rcSource = {0, 0, width, height};
  vih.rcTarget = {0, 0, width, height};
  vih.dwBitRate = 147456000;
  vih.AvgTimePerFrame = 333333;
  vih.bmiHeader.fields.biSize = 40;
  vih.bmiHeader.fields.biWidth = width;
  vih.bmiHeader.fields.biHeight = height;
  vih.bmiHeader.fields.biPlanes = 1;
  vih.bmiHeader.fields.biBitCount = bits;
  vih.bmiHeader.fields.biCompression = compression;
  // 640 x 480 pixels at 16 bits is 640 * 480 * 16 / 8 = 614400 bytes, the value the whole-type
  // test expects in its biSizeImage line.
  vih.bmiHeader.fields.biSizeImage = static_cast<std::uint32_t>(width * height * bits / 8);
  TMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = subtype;
  type.formattype = FORMAT_VideoInfo;
  type.format.resize(sizeof vih);
  std::memcpy(type.format.data(), &vih, sizeof vih);
  return type;
}

// The log file's text after its byte-order mark, UTF-16LE read back as
// ASCII.
std::string ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind at offset 0 is a starts-with test for the little-endian byte-order mark FF FE.
  if (bytes.rfind("\xFF\xFE", 0) != 0) return "<no byte-order mark>";
  std::string text;
  // Characters are byte pairs from offset 2. A non-zero high byte means a character outside ASCII,
  // and a lone trailing byte is skipped by i + 1 < size.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    if (bytes[i + 1] != 0) return "<not ASCII>";
    text += bytes[i];
  }
  return text;
}

}  // namespace

// The FOURCC compression is logged as its four characters. Every header field gets a line, even
// the unset ones, and complete reports that the type was described in full.
TEST(MediaFormatLog, AVideoTypeWithItsHeaderIsWrittenWhole) {
  const TMediaTypeText t =
      MediaTypeText(VideoType(MEDIASUBTYPE_YUY2, 640, 480, 16, MakeFourcc('Y', 'U', 'Y', '2')));
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.text,
            "MajorType= MEDIATYPE_Video\n"
            "SubType= MEDIASUBTYPE_YUY2\n"
            "formattype= FORMAT_VideoInfo\n"
            "rcSource: l,t,r,b: 0 , 0 , 640 , 480\n"
            "rcTarget: l,t,r,b: 0 , 0 , 640 , 480\n"
            "dwBitRate, bits per second: 147456000\n"
            "dwBitErrorRate, bits per second: 0\n"
            "AvgTimePerFrame, 100-nanosecond units: 333333\n"
            "Size of bmiHeader structure: 40\n"
            "Width, pixels: 640\n"
            "Height, pixels: 480\n"
            "biPlanes: 1\n"
            "biBitCount, bits per pixel: 16\n"
            "biCompression : FOURCC Code: YUY2\n"
            "biSizeImage, bytes: 614400\n"
            "biXPelsPerMeter, pixels per meter: 0\n"
            "biYPelsPerMeter, pixels per meter: 0\n"
            "biClrUsed, number of color indices : 0\n"
            "biClrImportant, number of color indices : 0\n");
}

// Every case here is incomplete. An audio major type gets no text at all, even with a full
// video-info header behind it. The others stop after the three lines for major type, subtype and
// format type. The dvsd FOURCC has no log name, so its SubType line is left empty.
TEST(MediaFormatLog, OtherTypesAreDescribedInPartOrNotAtAll) {
  struct Case {
    const char* name;
    TMediaType type;
    std::string start;  // what the text begins with
    bool complete;
  };
  TMediaType audio = VideoType(MEDIASUBTYPE_PCM, 1, 1, 16, 0);
  audio.majortype = MEDIATYPE_Audio;
  TMediaType dv;
  dv.majortype = MEDIATYPE_Interleaved;
  dv.subtype = FourccGuid(MakeFourcc('d', 'v', 's', 'd'));
  dv.formattype = FORMAT_DvInfo;
  dv.format.resize(sizeof(TDvInfo));
  TMediaType shortHeader = VideoType(MEDIASUBTYPE_RGB24, 320, 240, 24, 0);
  // Cut to 87 bytes, so the header lines are not written even though the format type still says
  // FORMAT_VideoInfo.
  shortHeader.format.resize(87);
  TMediaType otherFormat = VideoType(MEDIASUBTYPE_I420, 320, 240, 12, MakeFourcc('I', '4', '2', '0'));
  otherFormat.formattype = FORMAT_VideoInfo2;
  TMediaType nullFormat = otherFormat;
  nullFormat.formattype = GUID_NULL;
  const Case cases[] = {
      {"audio", audio, "", false},
      {"dv", dv, "MajorType= MEDIATYPE_Interleaved\nSubType= \nformattype= FORMAT_DvInfo\n", false},
      {"short header", shortHeader,
       "MajorType= MEDIATYPE_Video\nSubType= MEDIASUBTYPE_RGB24\nformattype= FORMAT_VideoInfo\n", false},
      {"video info 2", otherFormat,
       "MajorType= MEDIATYPE_Video\nSubType= MEDIASUBTYPE_I420\nformattype= FORMAT_VideoInfo2\n", false},
      {"null format", nullFormat,
       "MajorType= MEDIATYPE_Video\nSubType= MEDIASUBTYPE_I420\nformattype= GUID_NULL\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMediaTypeText t = MediaTypeText(c.type);
    EXPECT_EQ(t.complete, c.complete);
    EXPECT_EQ(t.text, c.start);
  }
  // The compression of RGB and bit-field formats.
  EXPECT_NE(MediaTypeText(VideoType(MEDIASUBTYPE_RGB32, 2, 2, 32, 0)).text.find("biCompression : BI_RGB\n"),
            std::string::npos);
  // Compression 0 is written as BI_RGB and 3 as BI_BITFIELDS, while a FOURCC value is written as
  // its four characters.
  EXPECT_NE(
      MediaTypeText(VideoType(MEDIASUBTYPE_RGB32, 2, 2, 32, 3)).text.find("biCompression : BI_BITFIELDS\n"),
      std::string::npos);
  // Y800 has a log name. MJPG has none and gets an empty string rather than a null pointer, which
  // EXPECT_STREQ tells apart.
  EXPECT_STREQ(SubtypeLogName(FourccGuid(MakeFourcc('Y', '8', '0', '0'))), "MEDIASUBTYPE_Y800");
  EXPECT_STREQ(SubtypeLogName(FourccGuid(MakeFourcc('M', 'J', 'P', 'G'))), "");
}

// RgbGuid builds a subtype whose first field is the value given and whose rest is the tail shared
// by the RGB subtypes. GuidToString writes lower-case hex with hyphens and no braces.
TEST(MediaFormatLog, RgbSubtypesKeepTheirGuidsAndNames) {
  struct Case {
    TGuid guid;
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {RgbGuid(0xe436eb78), "e436eb78-524f-11ce-9f53-0020af0ba770", "MEDIASUBTYPE_RGB1"},
      {MEDIASUBTYPE_RGB565, "e436eb7b-524f-11ce-9f53-0020af0ba770", "MEDIASUBTYPE_RGB565"},
      {MEDIASUBTYPE_RGB555, "e436eb7c-524f-11ce-9f53-0020af0ba770", "MEDIASUBTYPE_RGB555"},
      {MEDIASUBTYPE_RGB24, "e436eb7d-524f-11ce-9f53-0020af0ba770", "MEDIASUBTYPE_RGB24"},
      {MEDIASUBTYPE_RGB32, "e436eb7e-524f-11ce-9f53-0020af0ba770", "MEDIASUBTYPE_RGB32"},
      {MEDIASUBTYPE_ARGB1555, "297c55af-e209-4cb3-b757-c76d6b9c88a8", "MEDIASUBTYPE_ARGB1555"},
      {MEDIASUBTYPE_ARGB32, "773c9ac0-3274-11d0-b724-00aa006c1a01", "MEDIASUBTYPE_ARGB32"},
      {MEDIASUBTYPE_ARGB4444, "6e6415e6-5c24-425f-93cd-80102b3d1cca", "MEDIASUBTYPE_ARGB4444"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GuidToString(c.guid), c.text);
    EXPECT_STREQ(SubtypeLogName(c.guid), c.name);
  }
}

// Two calls come before Open, one with no log at all, and neither puts text at the start of the
// file. After Open, LogCaptureFormat writes its title for each type, the DV one included. It
// writes a type's lines only when LogMediaType can describe that type whole, so the file begins
// with two titles and then the RGB24 type.
TEST(MediaFormatLog, OnlyWholeTypesReachTheLogFile) {
  tovrin_test::TTempDir dir;
  ZarnTypes::TLogTextFile log;
  log.sPath = (dir / "formats.log").string();
  // Without an open log nothing is written anywhere.
  LogCaptureFormat(&log, VideoType(MEDIASUBTYPE_YUY2, 2, 2, 16, 0));
  LogCaptureFormat(nullptr, VideoType(MEDIASUBTYPE_YUY2, 2, 2, 16, 0));
  ASSERT_TRUE(log.Open());
  TMediaType dv;
  dv.majortype = MEDIATYPE_Interleaved;
  dv.formattype = FORMAT_DvInfo;
  EXPECT_FALSE(LogMediaType(&log, dv));
  LogCaptureFormat(&log, dv);
  LogCaptureFormat(&log, VideoType(MEDIASUBTYPE_RGB24, 4, 2, 24, 0));
  log.Close();
  const std::string text = ReadLog(log.sPath);
  const std::string title = "\n === Media Format : Device Filter : Video Capture Pin === \n\n";
  // rfind at 0 checks that the log begins with this text; the streamed text prints the whole log
  // when the check fails.
  ASSERT_EQ(text.rfind(title + title + "MajorType= MEDIATYPE_Video\nSubType= MEDIASUBTYPE_RGB24\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Width, pixels: 4\nHeight, pixels: 2\n"), std::string::npos);
  EXPECT_EQ(text.find("Interleaved"), std::string::npos);
}

// TZ is set to UTC and tzset called so that local time is fixed. 86400 + 3661 seconds is one day
// plus 1 h 1 min 1 s, which gives 1970-01-02 01:01:01.
TEST(MediaFormatLog, TheSessionHeaderCarriesTheLocalTime) {
  const char* oldTz = std::getenv("TZ");
  // The value is copied because setenv may change the storage that getenv's pointer refers to.
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatLogTime(0), "1970-01-01   00:00:00");
  EXPECT_EQ(LogSessionHeader(86400 + 3661),
            "\n\n === Log session : Start 1970-01-02   01:01:01 === \n "
            "=================================================\n");
  // The checks above use EXPECT rather than ASSERT, so this restore runs even after a failure;
  // tzset then rereads the restored zone.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
