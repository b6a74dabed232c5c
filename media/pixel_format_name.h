#pragma once
// The kind of frames a pixel format stands for, in words, for the texts the
// user reads ("its frames are raw YUV 4:2:0 (I420), not 24- or 32-bit RGB").

#include <cstdint>
#include <string>

namespace ZarnTypes {

// A short name of the frames' kind: "24-bit RGB", "8-bit palette",
// "raw YUV 4:2:0 (I420)", "packed YUV 4:2:2 (YUY2)", ... A code without a
// layout in this program gives "an unknown layout (code N)".
std::string PixelFormatKindName(std::int32_t ePixelFormat);

}  // namespace ZarnTypes
