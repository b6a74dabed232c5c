// The texts of the stream format records' parameter blocks.

#include "media/stream_format_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ZarnTypes {

// Measures the output first with a null buffer and size zero, then formats into a buffer of that
// length plus one for the terminating NUL, keeping just the counted characters; a zero or negative
// length (an encoding error) gives an empty string.
std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf consumes args, so the second pass needs its own copy; reusing args after
  // that call would be undefined.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

namespace {

// A field of the format record's parameter block.
template <class T>
T Param(const TStreamFormat& format, std::size_t offset) {
  // Zero-initialised, so a field that would run past the parameter block reads as 0 instead of
  // failing; memcpy also lifts fields at offsets that are not aligned for T.
  T value{};
  static_assert(sizeof(T) <= TStreamFormat::kParamsSize);
  if (offset + sizeof(T) <= TStreamFormat::kParamsSize)
    std::memcpy(&value, format.params + offset, sizeof(T));
  return value;
}

std::string WithoutLeadingBlanks(const std::string& text) {
  // Strips only leading spaces and keeps trailing ones; a string of nothing but spaces gives an
  // empty string.
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Samples per pixel for a colour type code; an unknown code gives 0, which makes the PNG bits per
// colour 0.
std::int32_t PngSamples(std::int32_t colorType) {
  switch (colorType) {
    case 2: return 1;  // Gray
    case 3: return 2;  // Gray+A
    case 4: return 1;  // Palette
    case 5: return 3;  // RGB
    case 6: return 4;  // RGB+A
    default: return 0;
  }
}

}  // namespace

std::string SystemDeviceText(const TStreamFormat& format) {
  // Only the default sub kind carries a frame period at offset 0; other sub kinds and negative
  // periods give no text.
  if (format.nSubKind != TStreamFormat::kDefaultSubKind) return {};
  const double period = Param<double>(format, 0);
  if (period < 0.0) return {};
  // A period of zero has no rate: it shows 0.000, not "inf".
  const double rate = period > 0.0 ? 1.0 / period : 0.0;
  // For example a period of 0.04 seconds gives 1 / 0.04 = 25, shown as "25.000".
  return FormatText("\r\nFrame rate:\t%.3f frames/second", rate);
}

std::string MngText(const TStreamFormat& format) {
  // Five 32-bit fields, from offset 8 through 24; bytes 0 to 7 of the block are not shown.
  return FormatText(
      "\r\nTicks per second:\t%d\r\nLayers:\t\t%d\r\nFrames:\t\t%d\r\nPlay time:\t%d\r\nSimplicity "
      "profile:\t%d",
      Param<std::int32_t>(format, 8), Param<std::int32_t>(format, 12), Param<std::int32_t>(format, 16),
      Param<std::int32_t>(format, 20), Param<std::int32_t>(format, 24));
}

std::string BmpText(const TStreamFormat& format) {
  return FormatText("\r\nPlanes:\t\t%d\r\nBits per pixel:\t%d", Param<std::int32_t>(format, 12),
                    Param<std::int32_t>(format, 16));
}

std::string GifText(const TStreamFormat& format) {
  // The colour space and plane count are fixed; a nonzero byte at offset 16 shows "Yes".
  return FormatText("\r\nColor space:\t%s\r\nBits per color:\t%d\r\nPlanes:\t\t%d\r\nInterlacing:\t%s",
                    "Color palette", Param<std::int32_t>(format, 12), 1,
                    Param<std::uint8_t>(format, 16) ? "Yes" : "No");
}

std::string JpegText(const TStreamFormat& format) {
  std::string text;
  std::string name;
  // The colour space line is added only for a known code, and its trailing line break opens the
  // bits line; with an unknown code the text starts directly with "Bits per color".
  if (GetJpegColorSpaceName(Param<std::int32_t>(format, 0), name))
    text += FormatText("\r\nColor space:\t%s\r\n", name.c_str());
  text += FormatText("Bits per color:\t%d", Param<std::int32_t>(format, 4));
  return text;
}

std::string Jpeg2000Text(const TStreamFormat& format) {
  const std::int32_t bits = Param<std::int32_t>(format, 0);
  const std::int32_t components = Param<std::int32_t>(format, 4);
  // The product is taken in 64 bits and then narrowed to 32, so 3 components of 8 bits each show
  // 24.
  return FormatText("\r\nColor space components:\t%d\r\nBits per pixel:\t%d\r\nPlanes:\t\t%d", components,
                    static_cast<std::int32_t>(static_cast<std::int64_t>(components) * bits), 1);
}

std::string PngText(const TStreamFormat& format) {
  const std::int32_t colorType = Param<std::int32_t>(format, 0);
  std::string name;
  GetPngColorTypeName(colorType, name);
  // Samples times the bit depth at offset 4; colour type 6 (RGB+A) at 8 bits gives 4 × 8 = 32.
  const std::int64_t bits = static_cast<std::int64_t>(PngSamples(colorType)) * Param<std::int32_t>(format, 4);
  return FormatText("\r\nColor space:\t%s\r\nBits per color:\t%d\r\nPlanes:\t\t%d\r\nInterlacing:\t%s",
                    name.c_str(), static_cast<std::int32_t>(bits), 1,
                    Param<std::int32_t>(format, 8) == 1 ? "Adam7" : "None, progressive image");
}

std::string TiffText(const TStreamFormat& format) {
  std::string photometric;
  std::string compression;
  GetTiffPhotometricName(Param<std::int32_t>(format, 4), photometric);
  GetTiffCompressionName(Param<std::int32_t>(format, 20), compression);
  // Product of the fields at offsets 12 and 8, taken in 64 bits, then narrowed to 32 for printing.
  const std::int64_t bits =
      static_cast<std::int64_t>(Param<std::int32_t>(format, 12)) * Param<std::int32_t>(format, 8);
  return FormatText("\r\nColor space:\t%s\r\nBits per pixel:\t%d\r\nPlanes:\t\t%d\r\nCompression:\t%s",
                    photometric.c_str(), static_cast<std::int32_t>(bits), 1, compression.c_str());
}

std::string YuvText(std::int32_t streamType, const TStreamFormat& format) {
  TYuvStreamParams p{};
  // Copies the whole record; the header asserts it fits within kParamsSize.
  std::memcpy(&p, format.params, sizeof p);
  // Every layout is planar with 8-bit samples; the bits per pixel follow
  // from its sampling.
  const std::int32_t planes = 3;
  const std::int32_t lumaBits = 8;
  const std::int32_t chromaBits = 8;
  TYuvLayout layout;
  std::int32_t bitsPerPixel = 0;
  // A stream type that decomposes supplies the bits per pixel; otherwise the sampling code picks
  // them: 2 gives 24, 3 gives 16, 4 gives 12, and any other code gives 0.
  if (DecomposeYuvFileFormat(streamType, layout))
    bitsPerPixel = layout.bitsPerPixel;
  else
    bitsPerPixel = p.samplingCode == 2 ? 24 : p.samplingCode == 3 ? 16 : p.samplingCode == 4 ? 12 : 0;

  std::string text = "\r\n";
  // The conversion base line appears only for standard codes 2 and 3; other codes leave it out.
  if (p.standardCode == 2 || p.standardCode == 3) {
    const char* base = p.standardCode == 2 ? " ITU-R BT.601-5, 1982-1995 " : " ITU-R BT.709-5, 1990-2002 ";
    text += FormatText("RGB-YUV conversion base:\t%s\r\n", WithoutLeadingBlanks(base).c_str());
  }
  text += "YUV color components:\tYCbCr\r\n";
  std::string name;
  if (GetYuvSamplingName(p.samplingCode, name))
    text += FormatText("Sub sampling ratio:\t%s\r\n", WithoutLeadingBlanks(name).c_str());
  // planes is the constant 3, so this line always shows "Planar".
  text += FormatText("Color componets placement:\t%s\r\n", planes == 1 ? "Interleaved" : "Planar");
  text += FormatText(
      "Planes:\t\t\t%d\r\nBits per pixel:\t\t%d\r\nBits per luma:\t\t%d\r\nBits per chromas:\t\t%d\r\nBit "
      "ratio "
      "Luma/Chroma:\t%d\r\n",
      planes, bitsPerPixel, lumaBits, chromaBits, lumaBits / chromaBits);
  name.clear();
  if (GetYuvRangeName(p.rangeCode, name))
    text += FormatText("Data range:\t\t%s\r\n", WithoutLeadingBlanks(name).c_str());
  name.clear();
  if (GetYuvSitingName(p.sitingCode, name))
    text += FormatText("Sub samplting pattern:\t%s\r\n", WithoutLeadingBlanks(name).c_str());
  text += FormatText("Scan line pattern:\t\t%s\r\n",
                     WithoutLeadingBlanks(p.interlaced ? " Interlaced " : " Progressive ").c_str());
  // A nonzero stillPicture byte shows "No".
  text += FormatText("\r\nVideo stream:\t\t%s\r\n", p.stillPicture ? "No" : "Yes");
  return text;
}

std::string PlayTimeText(const TStreamFormat& format) {
  // The period is read as a double at offset 0 and the duration as a double at offset 8.
  return FormatPlayTime(Param<double>(format, 0), Param<double>(format, 8));
}

std::string FormatPlayTime(double period, double duration) {
  // A zero or negative period yields a rate of 0 instead of a division by zero.
  const double rate = period > 0.0 ? 1.0 / period : 0.0;
  std::string text =
      FormatText("\r\nFrame rate:\t%.3f frames/second\r\nDuration:\t\t%.3f seconds", rate, duration);
  // 2^63: the first duration that no longer fits a signed 64-bit count.
  constexpr double kLimit = 9223372036854775808.0;
  // The cast below is defined only for finite values under 2^63; NaN and infinity fail isfinite,
  // and anything up to a minute keeps just the seconds line.
  if (duration > 60.0 && std::isfinite(duration) && duration < kLimit) {
    const auto t = static_cast<std::int64_t>(duration);
    // For 90061.5 seconds: t = 90061, days = 1, hours = 25 − 24 = 1, minutes = 1501 − 1500 = 1,
    // seconds = 90061 − 90060 = 1, which shows " = 001:01:01:01 D:H:M:S".
    const std::int64_t days = t / 86400;
    const std::int64_t hours = t / 3600 - 24 * days;
    const std::int64_t minutes = t / 60 - 60 * (t / 3600);
    const std::int64_t seconds = t - 60 * (t / 60);
    if (days > 0)
      text += FormatText(" = %03lld:%02lld:%02lld:%02lld D:H:M:S", static_cast<long long>(days),
                         static_cast<long long>(hours), static_cast<long long>(minutes),
                         static_cast<long long>(seconds));
    else
      text += FormatText(" = %02lld:%02lld:%02lld H:M:S", static_cast<long long>(hours),
                         static_cast<long long>(minutes), static_cast<long long>(seconds));
  }
  return text;
}

}  // namespace ZarnTypes
