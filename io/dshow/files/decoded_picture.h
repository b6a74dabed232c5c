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

#include "io/dshow/elements/frame_handoff.h"
#include "io/dshow/elements/sample_grabber.h"
#include "media/color_conversion_planes.h"

struct _GstCaps;
struct _GstPad;

namespace DShowMgr {

// Whether a raw video format name is one whose pictures the program
// converts: the 8-bit planar and semi-planar 4:2:0, 4:2:2 and 4:4:4 forms
// ("I420", "YV12", "Y42B", "Y444", "NV12", "NV21", "NV16", "NV61", "NV24")
// and packed 4:2:2 ("YUY2").
bool IsDecodedPictureFormat(const std::string& format);
// Whether a grabbed sample's negotiated type is of such a format.
bool IsDecodedPictureSample(const SampleGrabberFilter::TGrabSample& sample);

// The siting of a picture's chroma named by caps' "chroma-site" ("mpeg2",
// "jpeg", ...): cosited with the even columns where the name says cosited
// horizontally, or names nothing ("" or unknown: taken as H.264 and MPEG-2
// have it); centred otherwise.
ImageColorConversion::TChromaSiting ChromaSitingOfName(const std::string& chromaSite);

// The types the grabber accepts for caps whose pictures the program
// converts (raw video of a format IsDecodedPictureFormat takes: 8-bit samples, the BT.601
// or BT.709 matrix, full or limited range, system memory, progressive
// unless 4:4:4): their format with their colorimetry, progressive, and
// 4:4:4 of that colorimetry in any interlace mode. Empty for any other caps.
std::string DecodedPictureAcceptedCaps(const _GstCaps* pCaps);

// Keeps a grabber of the decoder's pictures taking them as they come, in
// mid-play too, behind the graph's converter (whose sink pad is given):
// while the decoder's type is one the kernels take, the grabber accepts
// that type (the converter passes the pictures through); a type they do not
// take (another matrix, an unknown range, interlaced 4:2:0) leaves the
// grabber accepting the last one taken, so the converter takes the new
// pictures into that form (into 4:4:4 where they are interlaced, their
// chroma spread within each field) and none reaches the grabber in a form
// the kernels refuse. The grabber must outlive the graph's streaming.
void FollowDecodedPictures(_GstPad* pConverterSink, SampleGrabberFilter::CSampleGrabber* pGrabber);

// The matrix-range code (1..6) of a colorimetry ("bt601", "bt709",
// "1:4:0:0", ...); 0 for one the kernels do not take.
std::int32_t MatrixRangeCodeOfColorimetry(const std::string& colorimetry);

// Keeps a grabbed picture (its buffer, mapped once) and describes its planes
// from the buffer's own layout (its video meta) or the negotiated one. The
// lease's pPicture is valid until its release. False, with nothing kept,
// when the sample is no picture of a type the program converts (those
// DecodedPictureAcceptedCaps accepts), or its planes do not lie within the
// buffer.
bool LeaseDecodedPicture(const SampleGrabberFilter::TGrabSample& sample, TFrameLease* pLease);

}  // namespace DShowMgr
