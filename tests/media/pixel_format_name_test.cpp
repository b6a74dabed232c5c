// The kinds of frames the pixel formats stand for, as the messages name
// them.

#include "media/pixel_format_name.h"

#include <gtest/gtest.h>

#include <string>

#include "media/frame_buffer.h"

namespace {

using namespace ZarnTypes;

TEST(PixelFormatName, NamesTheFramesKindInWords) {
  struct TCase {
    std::int32_t format;
    const char* name;
  } const cases[] = {
      {PF_PACKED_1, "1-bit packed pixels"},
      {PF_PACKED_48, "48-bit packed pixels"},
      {PF_BMP, "a bitmap of unknown depth"},
      {PF_DIB_1, "1-bit palette"},
      {PF_DIB_8, "8-bit palette"},
      {PF_DIB_16, "16-bit RGB"},
      {PF_RGB24, "24-bit RGB"},
      {PF_RGB32, "32-bit RGB"},
      {PF_DIB_48, "48-bit RGB"},
      {PF_JPEG, "JPEG file contents"},
      {PF_TIFF, "TIFF file contents"},
      {PF_YUV, "YUV without a defined layout"},
      {PF_YUV420_601, "planar YUV 4:2:0 (BT.601)"},
      {PF_YUV422_709, "planar YUV 4:2:2 (BT.709)"},
      {PF_YUV444_JPEG, "JPEG YUV 4:4:4"},
      // The raw YUV layouts by their sampling: the first of each standard's
      // three samplings and the last layout.
      {PF_YCBCR_FIRST, "raw YUV 4:4:4 (I444)"},
      {PF_YCBCR_FIRST + 3, "raw YUV 4:2:2 (I422)"},
      {PF_YCBCR_FIRST + 11, "raw YUV 4:2:2 (I422)"},
      {PF_YCBCR_FIRST + 12, "raw YUV 4:2:0 (I420)"},
      {71, "raw YUV 4:2:0 (I420)"},
      {PF_YCBCR_FIRST + 21, "raw YUV 4:4:4 (I444)"},
      {PF_YCBCR_LAST, "raw YUV 4:2:0 (I420)"},
      {PF_AYUV, "packed YUV 4:4:4 with alpha (AYUV)"},
      {PF_YUY2, "packed YUV 4:2:2 (YUY2)"},
      {PF_UYVY, "packed YUV 4:2:2 (UYVY)"},
      {98, "YUV 4:2:0"},
      {PF_Y411, "packed YUV 4:1:1 (Y411)"},
      {PF_YVYU, "packed YUV 4:2:2 (YVYU)"},
      {PF_YUYV, "packed YUV 4:2:2 (YUYV)"},
      {107, "packed YUV"},
      // Codes without a layout still say what they are.
      {0, "an unknown layout (code 0)"},
      {12, "an unknown layout (code 12)"},
      {30, "an unknown layout (code 30)"},
      {108, "an unknown layout (code 108)"},
      {-1, "an unknown layout (code -1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(PixelFormatKindName(c.format), c.name);
  }
}

// Every code from the first packed layout to the last packed YUV one has a
// name in words; only the three codes between them without a layout are
// unknown.
TEST(PixelFormatName, EveryLayoutIsNamedWithoutItsNumber) {
  for (std::int32_t format = 13; format <= 107; ++format) {
    const bool hasNoLayout = format == 30 || format == 31 || format == 32;
    const std::string name = PixelFormatKindName(format);
    SCOPED_TRACE(format);
    EXPECT_FALSE(name.empty());
    if (hasNoLayout)
      EXPECT_EQ(name, "an unknown layout (code " + std::to_string(format) + ")");
    else
      EXPECT_EQ(name.find("unknown layout"), std::string::npos) << name;
    EXPECT_EQ(name.find("pixel format"), std::string::npos) << name;
  }
}

}  // namespace
