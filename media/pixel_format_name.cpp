// Names of the pixel formats' kinds of frames.

#include "media/pixel_format_name.h"

#include "media/file_types.h"
#include "media/frame_buffer.h"

namespace ZarnTypes {

namespace {

// The planar layouts of the raw YUV files, by their chroma sampling.
const char* RawYuvName(std::int32_t ePixelFormat) {
  // Adding 2 maps the pixel format to its file format. A value that does not decompose gives null,
  // which PixelFormatKindName turns into the unknown-layout text.
  TYuvLayout layout;
  // Pixel format = file format - 2 for the 42 layouts.
  if (!DecomposeYuvFileFormat(ePixelFormat + 2, layout)) return nullptr;
  // Sampling code 2 is named 4:4:4 and 3 is named 4:2:2; every other code the decomposition yields
  // is named 4:2:0.
  switch (layout.samplingCode) {
    case 2: return "raw YUV 4:4:4 (I444)";
    case 3: return "raw YUV 4:2:2 (I422)";
    default: return "raw YUV 4:2:0 (I420)";
  }
}

const char* KnownName(std::int32_t ePixelFormat) {
  // The YCbCr range is tested before the switch, so a value in it is named only by its layout, and
  // any case below with a value in that range would not be reached.
  if (ePixelFormat >= PF_YCBCR_FIRST && ePixelFormat <= PF_YCBCR_LAST) return RawYuvName(ePixelFormat);
  // The 4:2:0 values that have no layout of their own.
  if (ePixelFormat >= 96 && ePixelFormat <= 101) return "YUV 4:2:0";
  // Each name is a string literal, so the returned pointer stays valid for the whole run.
  switch (ePixelFormat) {
    case PF_PACKED_1: return "1-bit packed pixels";
    case PF_PACKED_2: return "2-bit packed pixels";
    case PF_PACKED_4: return "4-bit packed pixels";
    case PF_PACKED_8: return "8-bit packed pixels";
    case PF_PACKED_16: return "16-bit packed pixels";
    case PF_PACKED_24: return "24-bit packed pixels";
    case PF_PACKED_32: return "32-bit packed pixels";
    case PF_PACKED_48: return "48-bit packed pixels";
    case PF_BMP: return "a bitmap of unknown depth";
    case PF_DIB_1: return "1-bit palette";
    case PF_DIB_2: return "2-bit palette";
    case PF_DIB_4: return "4-bit palette";
    case PF_DIB_8: return "8-bit palette";
    case PF_DIB_16: return "16-bit RGB";
    case PF_RGB24: return "24-bit RGB";
    case PF_RGB32: return "32-bit RGB";
    case PF_DIB_48: return "48-bit RGB";
    case PF_ICO: return "icon file contents";
    case PF_GIF: return "GIF file contents";
    case PF_JPEG: return "JPEG file contents";
    case PF_JPEG_GRAY: return "greyscale JPEG file contents";
    case PF_JP2: return "JPEG 2000 file contents";
    case PF_JPC: return "JPEG 2000 code stream contents";
    case PF_PNG: return "PNG file contents";
    case PF_TIFF: return "TIFF file contents";
    case PF_YUV: return "YUV without a defined layout";
    case PF_YUV444_601: return "planar YUV 4:4:4 (BT.601)";
    case PF_YUV422_601: return "planar YUV 4:2:2 (BT.601)";
    case PF_YUV420_601: return "planar YUV 4:2:0 (BT.601)";
    case PF_YUV444_709: return "planar YUV 4:4:4 (BT.709)";
    case PF_YUV422_709: return "planar YUV 4:2:2 (BT.709)";
    case PF_YUV420_709: return "planar YUV 4:2:0 (BT.709)";
    case PF_YUV444_JPEG: return "JPEG YUV 4:4:4";
    case PF_YUV422_JPEG: return "JPEG YUV 4:2:2";
    case PF_YUV420_JPEG: return "JPEG YUV 4:2:0";
    case PF_AYUV: return "packed YUV 4:4:4 with alpha (AYUV)";
    case PF_YUY2: return "packed YUV 4:2:2 (YUY2)";
    case PF_UYVY: return "packed YUV 4:2:2 (UYVY)";
    case PF_Y411: return "packed YUV 4:1:1 (Y411)";
    case PF_Y41P: return "packed YUV 4:1:1 (Y41P)";
    case PF_Y211: return "packed YUV (Y211)";
    case PF_YVYU: return "packed YUV 4:2:2 (YVYU)";
    case PF_YUYV: return "packed YUV 4:2:2 (YUYV)";
    case 107: return "packed YUV";
    // Null marks a code that has no name here.
    default: return nullptr;
  }
}

}  // namespace

// Builds the string from the known name, or else from the code in decimal: a code of 250 gives "an
// unknown layout (code 250)", and -5 gives "(code -5)".
std::string PixelFormatKindName(std::int32_t ePixelFormat) {
  if (const char* name = KnownName(ePixelFormat)) return name;
  return "an unknown layout (code " + std::to_string(ePixelFormat) + ")";
}

}  // namespace ZarnTypes
