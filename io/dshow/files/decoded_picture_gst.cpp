#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <iterator>

#include "io/dshow/files/decoded_picture.h"

using ImageColorConversion::TChromaPlanes;
using ImageColorConversion::TChromaSiting;
using ImageColorConversion::TDecodedPicture;
using SampleGrabberFilter::TGrabSample;

namespace DShowMgr {

namespace {

std::int32_t MatrixRangeCode(const GstVideoColorimetry& c) {
  std::int32_t base = 0;
  if (c.matrix == GST_VIDEO_COLOR_MATRIX_BT601)
    base = 0;
  else if (c.matrix == GST_VIDEO_COLOR_MATRIX_BT709)
    base = 3;
  else
    return 0;
  if (c.range == GST_VIDEO_COLOR_RANGE_0_255) return base + 1;
  if (c.range == GST_VIDEO_COLOR_RANGE_16_235) return base + 3;
  return 0;  // an unknown range: the graph decides as it always did
}

// The 8-bit forms the kernels have layouts for: planar and semi-planar
// 4:2:0, 4:2:2 and 4:4:4, chroma in two planes or in one of pairs, and
// packed 4:2:2 as YUY2 (what most capture devices give).
constexpr GstVideoFormat kTakenFormats[] = {
    GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_Y42B, GST_VIDEO_FORMAT_Y444,
    GST_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_NV21, GST_VIDEO_FORMAT_NV16, GST_VIDEO_FORMAT_NV61,
    GST_VIDEO_FORMAT_NV24, GST_VIDEO_FORMAT_YUY2,
};

bool TakenFormat(GstVideoFormat format) {
  return std::find(std::begin(kTakenFormats), std::end(kTakenFormats), format) != std::end(kTakenFormats);
}

// Where the chroma of a picture lies across a row. A stream that names no
// siting is taken as H.264 and MPEG-2 video have it: cosited with the even
// luma columns (what the raw layouts call "CosEven").
TChromaSiting SitingOf(GstVideoChromaSite site) {
  if (site == GST_VIDEO_CHROMA_SITE_UNKNOWN || (site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0)
    return TChromaSiting::CositedEven;
  return TChromaSiting::Centred;
}

bool TakenInfo(const GstVideoInfo& info) {
  // Interlaced pictures with subsampled chroma are the graph's: it
  // interpolates their chroma within each field. 4:4:4 has nothing to
  // interpolate.
  const bool bWholeChroma =
      GST_VIDEO_FORMAT_INFO_W_SUB(info.finfo, 1) == 0 && GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, 1) == 0;
  return TakenFormat(GST_VIDEO_INFO_FORMAT(&info)) && MatrixRangeCode(info.colorimetry) != 0 &&
         (GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_PROGRESSIVE || bWholeChroma) &&
         GST_VIDEO_INFO_WIDTH(&info) > 0 && GST_VIDEO_INFO_HEIGHT(&info) > 0;
}

// Whether caps describe one picture type in system memory that the
// kernels take; `info` receives it.
bool TakenCaps(const GstCaps* pCaps, GstVideoInfo* info) {
  if (!pCaps || gst_caps_get_size(pCaps) != 1) return false;
  const GstCapsFeatures* features = gst_caps_get_features(pCaps, 0);
  if (features && !gst_caps_features_is_any(features) &&
      !gst_caps_features_contains(features, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY))
    return false;
  if (!gst_caps_is_fixed(pCaps)) return false;
  return gst_video_info_from_caps(info, pCaps) && TakenInfo(*info);
}

struct TPictureLease {
  void* pSample = nullptr;  // LeaseSample's handle
  TDecodedPicture picture;
};

void ReleasePictureLease(void* pHandle) {
  auto* lease = static_cast<TPictureLease*>(pHandle);
  if (!lease) return;
  SampleGrabberFilter::ReleaseSampleLease(lease->pSample);
  delete lease;
}

}  // namespace

bool IsDecodedPictureFormat(const std::string& format) {
  return TakenFormat(gst_video_format_from_string(format.c_str()));
}

bool IsDecodedPictureSample(const TGrabSample& sample) {
  const auto* pInfo = static_cast<const GstVideoInfo*>(sample.pVideoInfo);
  return pInfo && TakenFormat(GST_VIDEO_INFO_FORMAT(pInfo));
}

ImageColorConversion::TChromaSiting ChromaSitingOfName(const std::string& chromaSite) {
  return SitingOf(chromaSite.empty() ? GST_VIDEO_CHROMA_SITE_UNKNOWN
                                     : gst_video_chroma_site_from_string(chromaSite.c_str()));
}

std::int32_t MatrixRangeCodeOfColorimetry(const std::string& colorimetry) {
  GstVideoColorimetry c;
  if (!gst_video_colorimetry_from_string(&c, colorimetry.c_str())) return 0;
  return MatrixRangeCode(c);
}

std::string DecodedPictureAcceptedCaps(const GstCaps* pCaps) {
  GstVideoInfo info;
  if (!TakenCaps(pCaps, &info)) return {};
  gchar* pColorimetry = gst_video_colorimetry_to_string(&info.colorimetry);
  if (!pColorimetry) return {};
  const std::string colorimetry = pColorimetry;
  g_free(pColorimetry);
  const std::string format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
  const std::string whole = "video/x-raw,format=Y444,colorimetry=" + colorimetry;
  if (format == "Y444") return whole;
  return "video/x-raw,format=" + format + ",colorimetry=" + colorimetry + ",interlace-mode=progressive; " +
         whole;
}

namespace {

GstPadProbeReturn FollowPictureType(GstPad*, GstPadProbeInfo* pInfo, gpointer pGrabber) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(pInfo);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  const std::string accepted = DecodedPictureAcceptedCaps(caps);
  if (!accepted.empty())
    static_cast<SampleGrabberFilter::CSampleGrabber*>(pGrabber)->SetAcceptedMediaType(accepted);
  return GST_PAD_PROBE_OK;
}

}  // namespace

void FollowDecodedPictures(GstPad* pConverterSink, SampleGrabberFilter::CSampleGrabber* pGrabber) {
  if (!pConverterSink || !pGrabber) return;
  gst_pad_add_probe(pConverterSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &FollowPictureType, pGrabber,
                    nullptr);
}

bool LeaseDecodedPicture(const TGrabSample& sample, TFrameLease* pLease) {
  const auto* pInfo = static_cast<const GstVideoInfo*>(sample.pVideoInfo);
  if (!pLease || !pInfo || !sample.pBuffer || !TakenInfo(*pInfo)) return false;
  const GstVideoInfo& info = *pInfo;
  const GstVideoFormatInfo* finfo = info.finfo;
  auto* buffer = static_cast<GstBuffer*>(sample.pBuffer);
  // The planes as the buffer lays them out (a decoder's padded rows), or as
  // the negotiated type does.
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  const guint planes = GST_VIDEO_INFO_N_PLANES(&info);
  const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
  for (guint p = 0; p < planes; ++p) {
    offsets[p] = meta ? meta->offset[p] : GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
    strides[p] = meta ? meta->stride[p] : GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
  }
  if (meta && (meta->n_planes != planes || static_cast<gint>(meta->width) != GST_VIDEO_INFO_WIDTH(&info) ||
               static_cast<gint>(meta->height) != GST_VIDEO_INFO_HEIGHT(&info)))
    return false;

  auto* lease = new TPictureLease;
  const std::uint8_t* pData = nullptr;
  std::size_t nSize = 0;
  if (!SampleGrabberFilter::LeaseSample(sample, &pData, &nSize, &lease->pSample)) {
    delete lease;
    return false;
  }
  // Every row of every plane must lie in the mapped bytes.
  const gint width = GST_VIDEO_INFO_WIDTH(&info);
  const gint height = GST_VIDEO_INFO_HEIGHT(&info);
  bool fits = true;
  for (guint p = 0; p < planes && fits; ++p) {
    // A plane's row: its components' samples side by side (Cb, Cr pairs in
    // a semi-planar plane).
    gint rowBytes = 0;
    gint rows = 0;
    for (gint comp = 0; comp < 3; ++comp) {
      if (GST_VIDEO_FORMAT_INFO_PLANE(finfo, comp) != p) continue;
      rowBytes = std::max(rowBytes, GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(finfo, comp, width) *
                                        GST_VIDEO_FORMAT_INFO_PSTRIDE(finfo, comp));
      rows = std::max(rows, GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(finfo, comp, height));
    }
    const gint stride = strides[p];
    fits = stride >= rowBytes && rows > 0 &&
           offsets[p] + static_cast<gsize>(stride) * static_cast<gsize>(rows - 1) + rowBytes <= nSize;
  }
  TDecodedPicture& picture = lease->picture;
  if (fits) {
    const guint cbPlane = GST_VIDEO_FORMAT_INFO_PLANE(finfo, 1);
    const guint crPlane = GST_VIDEO_FORMAT_INFO_PLANE(finfo, 2);
    picture.nWidth = width;
    picture.nHeight = height;
    picture.nChromaShiftX = GST_VIDEO_FORMAT_INFO_W_SUB(finfo, 1);
    picture.nChromaShiftY = GST_VIDEO_FORMAT_INFO_H_SUB(finfo, 1);
    picture.pY = pData + offsets[GST_VIDEO_FORMAT_INFO_PLANE(finfo, 0)];
    picture.nYStride = strides[GST_VIDEO_FORMAT_INFO_PLANE(finfo, 0)];
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_YUY2) {
      // Y0 Cb Y1 Cr groups in the one plane.
      picture.eChroma = TChromaPlanes::PackedYuy2;
      picture.pCb = picture.pCr = nullptr;
      picture.nCbStride = picture.nCrStride = 0;
    } else if (cbPlane == crPlane) {
      // One plane of pairs: NV12, NV16, NV24 lead with Cb, NV21 and NV61 with Cr.
      const bool crFirst = GST_VIDEO_FORMAT_INFO_POFFSET(finfo, 2) < GST_VIDEO_FORMAT_INFO_POFFSET(finfo, 1);
      picture.eChroma = crFirst ? TChromaPlanes::InterleavedCrFirst : TChromaPlanes::Interleaved;
      picture.pCb = pData + offsets[cbPlane];
      picture.nCbStride = strides[cbPlane];
      picture.pCr = nullptr;
      picture.nCrStride = 0;
    } else {
      picture.eChroma = TChromaPlanes::Separate;
      picture.pCb = pData + offsets[cbPlane];
      picture.pCr = pData + offsets[crPlane];
      picture.nCbStride = strides[cbPlane];
      picture.nCrStride = strides[crPlane];
    }
    picture.nMatrixRangeCode = MatrixRangeCode(info.colorimetry);
    picture.eSiting = SitingOf(info.chroma_site);
    fits = ImageColorConversion::IsConvertibleDecodedPicture(picture);
  }
  if (!fits) {
    ReleasePictureLease(lease);
    return false;
  }
  pLease->pData = pData;
  pLease->nBytes = nSize;
  pLease->pRelease = &ReleasePictureLease;
  pLease->pHandle = lease;
  pLease->pPicture = &lease->picture;
  return true;
}

}  // namespace DShowMgr
