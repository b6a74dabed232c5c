#pragma once
// The texts of a channel's stream format record: what the parameter block
// of each kind of source says (its frame rate, play time, colour space,
// planes, ...), for the channel's information. Each kind's row names the
// text of its block (media/source_kinds.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/media_source.h"

namespace ZarnTypes {

// printf's format and arguments as a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The format record a raw YUV channel keeps: what the document's raw YUV
// loader stores, field by field. The plane count and the bits per sample are
// not in it; they follow from the layout code (every layout is planar with
// 8-bit samples).
struct TYuvStreamParams {
  std::int32_t pixelFormat;  // TPixelFormat of the frames
  std::int32_t width;        // picture size, pixels
  std::int32_t height;
  std::int32_t alignedWidth;  // rounded up to the plane alignment
  std::int32_t alignedHeight;
  std::int32_t lumaSize;        // bytes of the Y plane
  std::int32_t chromaSize;      // bytes of each chroma plane
  std::int32_t standardCode;    // conversion base: 2 BT.601, 3 BT.709
  std::int32_t rangeCode;       // GetYuvRangeName code
  std::int32_t samplingSiting;  // 1 4:4:4; 2..4 4:2:2; 5..7 4:2:0
  std::int32_t samplingCode;    // GetYuvSamplingName code
  std::int32_t sitingCode;      // GetYuvSitingName code
  std::uint8_t interlaced;      // frames are interlaced
  std::uint8_t stillPicture;    // a single picture, not a video stream
};
static_assert(offsetof(TYuvStreamParams, standardCode) == 28);
static_assert(offsetof(TYuvStreamParams, sitingCode) == 44);
static_assert(offsetof(TYuvStreamParams, interlaced) == 48);
static_assert(offsetof(TYuvStreamParams, stillPicture) == 49);
static_assert(sizeof(TYuvStreamParams) <= TStreamFormat::kParamsSize);

// "\r\nFrame rate:\t... frames/second\r\nDuration:\t\t... seconds", with
// " = H:M:S" (or " = D:H:M:S" past a day) for more than a minute.
std::string FormatPlayTime(double period, double duration);

// The texts of the parameter blocks.
std::string SystemDeviceText(const TStreamFormat& format);
std::string PlayTimeText(const TStreamFormat& format);  // the period and duration of a timed file
std::string MngText(const TStreamFormat& format);
std::string BmpText(const TStreamFormat& format);
std::string GifText(const TStreamFormat& format);
std::string JpegText(const TStreamFormat& format);
std::string Jpeg2000Text(const TStreamFormat& format);
std::string PngText(const TStreamFormat& format);
std::string TiffText(const TStreamFormat& format);
std::string YuvText(std::int32_t streamType, const TStreamFormat& format);

}  // namespace ZarnTypes
