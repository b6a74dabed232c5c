/*
 * Turns a capture pin's media type into the lines of the session log and writes them there, along
 * with the session header and its time. MediaTypeText builds the text: the major type, the subtype
 * and format names from the two lookup tables, then the video-info header field by field. Only a
 * video or interleaved type with a complete video-info header counts as complete, and the writers
 * put only complete descriptions into the log. Every writer goes through LogText, which writes
 * nothing without an open log.
 */
#include "io/dshow/capture/media_format_log.h"

#include <cstring>

#include "media/file_utils.h"

namespace DShowMgr {

namespace {

struct TSubtypeName {
  TGuid guid;
  const char* name;
};

// Subtype names looked up by GUID in order; the first entry that matches gives the name, and a
// GUID not listed gives "".
constexpr TSubtypeName kSubtypes[] = {
    {RgbGuid(0xe436eb78), "MEDIASUBTYPE_RGB1"},
    {RgbGuid(0xe436eb79), "MEDIASUBTYPE_RGB4"},
    {RgbGuid(0xe436eb7a), "MEDIASUBTYPE_RGB8"},
    {MEDIASUBTYPE_RGB555, "MEDIASUBTYPE_RGB555"},
    {MEDIASUBTYPE_RGB565, "MEDIASUBTYPE_RGB565"},
    {MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
    {MEDIASUBTYPE_RGB32, "MEDIASUBTYPE_RGB32"},
    {MEDIASUBTYPE_ARGB1555, "MEDIASUBTYPE_ARGB1555"},
    {MEDIASUBTYPE_ARGB32, "MEDIASUBTYPE_ARGB32"},
    {MEDIASUBTYPE_ARGB4444, "MEDIASUBTYPE_ARGB4444"},
    {MEDIASUBTYPE_A2R10G10B10, "MEDIASUBTYPE_A2R10G10B10"},
    {MEDIASUBTYPE_A2B10G10R10, "MEDIASUBTYPE_A2B10G10R10"},
    {MEDIASUBTYPE_AYUV, "MEDIASUBTYPE_AYUV"},
    {MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2"},
    {MEDIASUBTYPE_UYVY, "MEDIASUBTYPE_UYVY"},
    {FourccGuid(MakeFourcc('I', 'M', 'C', '1')), "MEDIASUBTYPE_IMC1"},
    {FourccGuid(MakeFourcc('I', 'M', 'C', '2')), "MEDIASUBTYPE_IMC2"},
    {FourccGuid(MakeFourcc('I', 'M', 'C', '3')), "MEDIASUBTYPE_IMC3"},
    {FourccGuid(MakeFourcc('I', 'M', 'C', '4')), "MEDIASUBTYPE_IMC4"},
    {MEDIASUBTYPE_YV12, "MEDIASUBTYPE_YV12"},
    {MEDIASUBTYPE_NV12, "MEDIASUBTYPE_NV12"},
    {MEDIASUBTYPE_I420, "MEDIASUBTYPE_I420"},
    {FourccGuid(MakeFourcc('I', 'F', '0', '9')), "MEDIASUBTYPE_IF09"},
    {FourccGuid(MakeFourcc('I', 'Y', 'U', 'V')), "MEDIASUBTYPE_IYUV"},
    {MEDIASUBTYPE_Y211, "MEDIASUBTYPE_Y211"},
    {MEDIASUBTYPE_Y411, "MEDIASUBTYPE_Y411"},
    {MEDIASUBTYPE_Y41P, "MEDIASUBTYPE_Y41P"},
    {FourccGuid(MakeFourcc('Y', 'V', 'U', '9')), "MEDIASUBTYPE_YVU9"},
    {MEDIASUBTYPE_YVYU, "MEDIASUBTYPE_YVYU"},
    {FourccGuid(MakeFourcc('Y', '8', '0', '0')), "MEDIASUBTYPE_Y800"},
    {FourccGuid(MakeFourcc('B', 'Y', '8', ' ')), "MEDIASUBTYPE_BY8"},
    {FourccGuid(MakeFourcc('Y', '1', '6', ' ')), "MEDIASUBTYPE_Y16"},
};

struct TFormatName {
  TGuid guid;
  const char* name;
};

// Format-type names; MediaTypeText adds the name of each matching entry, so an unlisted format
// type leaves its line empty after the label.
constexpr TFormatName kFormats[] = {
    {FORMAT_DvInfo, "FORMAT_DvInfo"},
    {FORMAT_MPEG2Video, "FORMAT_MPEG2Video"},
    {FORMAT_MPEGStreams, "FORMAT_MPEGStreams"},
    {FORMAT_MPEGVideo, "FORMAT_MPEGVideo"},
    {FORMAT_None, "FORMAT_None"},
    {FORMAT_VideoInfo, "FORMAT_VideoInfo"},
    {FORMAT_VideoInfo2, "FORMAT_VideoInfo2"},
    {FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"},
    {GUID_NULL, "GUID_NULL"},
};

// One "label value" line with the value in decimal.
template <class T>
void Add(std::string& out, const char* label, T value) {
  out += label;
  out += std::to_string(value);
  out += '\n';
}

std::string RectText(const TRect& r) {
  return std::to_string(r.left) + " , " + std::to_string(r.top) + " , " + std::to_string(r.right) + " , " +
         std::to_string(r.bottom);
}

// 0 and 3 are the bitmap header's uncompressed and bit-field codes; any other value is a
// four-character code read low byte first, so a code packed from 'Y','U','Y','2' prints "FOURCC
// Code: YUY2".
std::string CompressionText(std::uint32_t compression) {
  if (compression == 0) return "BI_RGB";
  if (compression == 3) return "BI_BITFIELDS";
  std::string code = "FOURCC Code: ";
  for (int i = 0; i < 4; ++i) code += static_cast<char>((compression >> (8 * i)) & 0xFF);
  return code;
}

}  // namespace

std::string FormatLogTime(std::time_t time) {
  // A time with no local form is written as UTC, one with no calendar
  // form at all as "unknown": a log header never ends the session.
  std::tm parts{};
  const char* suffix = "";
  if (!localtime_r(&time, &parts)) {
    if (!gmtime_r(&time, &parts)) return "unknown";
    suffix = " UTC";
  }
  char text[128];
  // strftime gives 0 when the text did not fit or came out empty; that case is logged as "unknown"
  // too.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d   %H:%M:%S", &parts);
  if (n == 0) return "unknown";
  return std::string(text, n) + suffix;
}

std::string LogSessionHeader(std::time_t time) {
  return "\n\n === Log session : Start " + FormatLogTime(time) +
         " === \n =================================================\n";
}

const char* SubtypeLogName(const TGuid& subtype) {
  for (const TSubtypeName& s : kSubtypes)
    if (s.guid == subtype) return s.name;
  return "";
}

TMediaTypeText MediaTypeText(const TMediaType& type) {
  TMediaTypeText result;
  const bool interleaved = type.majortype == MEDIATYPE_Interleaved;
  // Any other major type gives empty, incomplete text.
  if (!interleaved && type.majortype != MEDIATYPE_Video) return result;
  std::string& out = result.text;
  out += "MajorType= ";
  out += interleaved ? "MEDIATYPE_Interleaved" : "MEDIATYPE_Video";
  out += "\nSubType= ";
  out += SubtypeLogName(type.subtype);
  out += "\nformattype= ";
  for (const TFormatName& f : kFormats)
    if (f.guid == type.formattype) out += f.name;
  out += "\n";
  // The header is copied out only when the format block holds a whole TVideoInfoHeader; a shorter
  // block ends the text after the format line and leaves it incomplete.
  if (type.formattype != FORMAT_VideoInfo || type.format.size() < sizeof(TVideoInfoHeader)) return result;
  TVideoInfoHeader vih;
  // Copied into a local value so that fields are read from an aligned object rather than straight
  // from the byte buffer.
  std::memcpy(&vih, type.format.data(), sizeof vih);
  const TBitmapHeaderFields& bmi = vih.bmiHeader.fields;
  out += "rcSource: l,t,r,b: " + RectText(vih.rcSource) + "\n";
  out += "rcTarget: l,t,r,b: " + RectText(vih.rcTarget) + "\n";
  Add(out, "dwBitRate, bits per second: ", vih.dwBitRate);
  Add(out, "dwBitErrorRate, bits per second: ", vih.dwBitErrorRate);
  Add(out, "AvgTimePerFrame, 100-nanosecond units: ", vih.AvgTimePerFrame);
  Add(out, "Size of bmiHeader structure: ", bmi.biSize);
  Add(out, "Width, pixels: ", bmi.biWidth);
  Add(out, "Height, pixels: ", bmi.biHeight);
  Add(out, "biPlanes: ", bmi.biPlanes);
  Add(out, "biBitCount, bits per pixel: ", bmi.biBitCount);
  out += "biCompression : " + CompressionText(bmi.biCompression) + "\n";
  Add(out, "biSizeImage, bytes: ", bmi.biSizeImage);
  Add(out, "biXPelsPerMeter, pixels per meter: ", bmi.biXPelsPerMeter);
  Add(out, "biYPelsPerMeter, pixels per meter: ", bmi.biYPelsPerMeter);
  Add(out, "biClrUsed, number of color indices : ", bmi.biClrUsed);
  Add(out, "biClrImportant, number of color indices : ", vih.bmiHeader.biClrImportant);
  // Only reached once every field line is written.
  result.complete = true;
  return result;
}

void LogText(ZarnTypes::TLogTextFile* log, const std::string& text) {
  if (log && log->IsOpen()) log->WriteString(text);
}

bool LogMediaType(ZarnTypes::TLogTextFile* log, const TMediaType& type) {
  const TMediaTypeText t = MediaTypeText(type);
  // Incomplete text is dropped, not written in part.
  if (t.complete) LogText(log, t.text);
  return t.complete;
}

void LogMediaFormat(ZarnTypes::TLogTextFile* log, const TMediaType& type, const std::string& title) {
  // The title is written even when the type then turns out incomplete and adds nothing.
  LogText(log, "\n === " + title + " === \n\n");
  LogMediaType(log, type);
}

void LogCaptureFormat(ZarnTypes::TLogTextFile* log, const TMediaType& type) {
  LogMediaFormat(log, type, "Media Format : Device Filter : Video Capture Pin");
}

}  // namespace DShowMgr
