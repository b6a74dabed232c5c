#pragma once
// The decoder's own pictures that a streamed file hands to an owner that
// takes the graph's own memory: which negotiated video types the program
// converts itself (with its colour kernels, straight into the owner's
// rows), and a grabbed picture's planes, kept without a copy.
//
// Types the kernels do not take (other formats, other matrices, an unknown
// range, pictures outside system memory) are converted by the graph as
// before.

#include <string>

#include "io/dshow/frame_handoff.h"
#include "io/dshow/sample_grabber.h"
#include "media/color_conversion_planes.h"

struct _GstCaps;

namespace DShowMgr {

// The raw video format name of caps whose pictures the program converts
// ("I420", "YV12" or "Y444": 8-bit samples, the BT.601 or BT.709 matrix,
// full or limited range, system memory); empty for any other caps.
std::string DecodedPictureFormat(const _GstCaps* pCaps);

// The matrix-range code (1..6) of a colorimetry ("bt601", "bt709",
// "1:4:0:0", ...); 0 for one the kernels do not take.
std::int32_t MatrixRangeCodeOfColorimetry(const std::string& colorimetry);

// Keeps a grabbed picture (its buffer, mapped once) and describes its planes
// from the buffer's own layout (its video meta) or the negotiated one. The
// lease's pPicture is valid until its release. False, with nothing kept,
// when the sample is no picture of a type DecodedPictureFormat takes, or its
// planes do not lie within the buffer.
bool LeaseDecodedPicture(const SampleGrabberFilter::TGrabSample& sample, TFrameLease* pLease);

}  // namespace DShowMgr
