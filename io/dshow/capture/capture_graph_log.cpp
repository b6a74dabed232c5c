// The capture session's media-format log and capture-format memory: the
// session's header and the device's formats written to the owner's log, the
// format the device delivers once it runs, and a webcam started in the
// format the channel's saved record holds.

#include <gst/gst.h>

#include <cmath>
#include <ctime>

#include "io/dshow/capture/capture_format_log.h"
#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/media_format_log.h"
#include "media/device_kinds.h"
#include "media/file_utils.h"

namespace DVGraph {

using namespace ZarnTypes;

namespace {

// The device's formats, one media type for each caps structure it offers
// with a format the log can describe.
std::vector<DShowMgr::TMediaType> DeviceFormats(GstDevice* pDevice) {
  std::vector<DShowMgr::TMediaType> formats;
  GstCaps* caps = pDevice ? gst_device_get_caps(pDevice) : nullptr;
  if (!caps) return formats;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    DShowMgr::TMediaType type;
    if (DShowMgr::CapsStructureToMediaType(gst_caps_get_structure(caps, i), &type)) formats.push_back(type);
  }
  gst_caps_unref(caps);
  return formats;
}

}  // namespace

void CDVGraph::LogSessionStart() {
  m_pLog = nullptr;
  ZarnTypes::TLogTextFile* log = m_Params.bLogEnabled ? m_Params.pLog : nullptr;
  if (!log) return;
  // The owner keeps the log open across sessions; one that cannot be
  // opened is dropped for this session.
  if (!log->IsOpen() && !log->Open()) return;
  m_pLog = log;
  DShowMgr::LogText(m_pLog, DShowMgr::LogSessionHeader(std::time(nullptr)));
  if (m_pLog->bDetail && m_pVideoDevice) LogDeviceFormats();
}

void CDVGraph::LogDeviceFormats(const DShowMgr::TMediaType* pCurrent) {
  const std::vector<DShowMgr::TMediaType> formats = DeviceFormats(m_pVideoDevice);
  DShowMgr::LogText(m_pLog, kDetailedFormatsHeader);
  const DShowMgr::TMediaType current =
      pCurrent ? *pCurrent : (formats.empty() ? DShowMgr::TMediaType{} : formats.front());
  LogStreamCapabilities(m_pLog, current, formats);
}

void CDVGraph::LogAfterFormatPage(bool bChosen) {
  if (!m_pLog) return;
  // The format the page chose (none when it was cancelled), then the
  // page's header and, in a detailed log, the device's formats again with
  // the chosen one as the current.
  DShowMgr::TMediaType chosen;
  if (bChosen) {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_AppliedFormat.nWidth, "height",
                                        G_TYPE_INT, m_AppliedFormat.nHeight, nullptr);
    AddChosenFormat(caps);
    if (DShowMgr::CapsToMediaType(caps, &chosen)) DShowMgr::LogMediaType(m_pLog, chosen);
    gst_caps_unref(caps);
  }
  DShowMgr::LogText(m_pLog, kAfterPropertyPagesHeader);
  if (m_pLog->bDetail && m_pVideoDevice) LogDeviceFormats(bChosen ? &chosen : nullptr);
}

void CDVGraph::LogNegotiatedFormat() {
  if (m_bNegotiatedLogged || !m_pLog || !m_pFormatSource || m_nFramesDelivered.load() == 0) return;
  m_bNegotiatedLogged = true;
  GstPad* pad = gst_element_get_static_pad(m_pFormatSource, "src");
  GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
  DShowMgr::TMediaType type;
  if (caps && DShowMgr::CapsToMediaType(caps, &type)) DShowMgr::LogCaptureFormat(m_pLog, type);
  if (caps) gst_caps_unref(caps);
  if (pad) gst_object_unref(pad);
}

void CDVGraph::ApplySavedFormat(GstElement* pSource, GstElement** ppUpstream) {
  m_pFormatSource = pSource;
  // Only a webcam remembers its format, and only a video record that
  // converts and that the device still offers is applied.
  const ZarnTypes::TMediaFormatRecord* pRecord = m_Params.pVideoFormatRecord;
  if (m_Findings.nKind != SDC_WEBCAM || !pRecord || !m_pVideoDevice) return;
  if (pRecord->majortype != DShowMgr::MEDIATYPE_Video) return;
  DShowMgr::TMediaType type;
  type.format.resize(sizeof(DShowMgr::TVideoInfoHeader));
  if (!DShowMgr::RecordToMediaType(*pRecord, &type)) return;
  GstCaps* saved = DShowMgr::MediaTypeToCaps(type);
  if (!saved) return;
  GstCaps* own = gst_device_get_caps(m_pVideoDevice);
  // The record keeps the frame rate as a time per frame (30 frames per
  // second as 333333 units): the rate is the device's own nearest one.
  GstStructure* wanted = gst_caps_get_structure(saved, 0);
  gint nNum = 0, nDen = 1;
  const double dWanted =
      gst_structure_get_fraction(wanted, "framerate", &nNum, &nDen) && nDen > 0 ? double(nNum) / nDen : 0.0;
  gst_structure_remove_field(wanted, "framerate");
  bool bApply = own && gst_caps_can_intersect(own, saved);
  if (bApply && dWanted > 0.0) {
    GstCaps* common = gst_caps_intersect(own, saved);
    const GValue* best = nullptr;
    double dBest = 0.0;
    auto consider = [&](const GValue* value) {
      if (!value || !GST_VALUE_HOLDS_FRACTION(value)) return;
      const int num = gst_value_get_fraction_numerator(value),
                den = gst_value_get_fraction_denominator(value);
      const double dRate = den > 0 ? double(num) / den : 0.0;
      if (!best || std::abs(dRate - dWanted) < std::abs(dBest - dWanted)) best = value, dBest = dRate;
    };
    for (guint i = 0; i < gst_caps_get_size(common); ++i) {
      const GValue* rate = gst_structure_get_value(gst_caps_get_structure(common, i), "framerate");
      if (rate && GST_VALUE_HOLDS_LIST(rate)) {
        for (guint k = 0; k < gst_value_list_get_size(rate); ++k) consider(gst_value_list_get_value(rate, k));
      } else {
        consider(rate);
      }
    }
    if (best && std::abs(dBest - dWanted) <= dWanted * 0.01)
      gst_structure_set_value(wanted, "framerate", best);
    else
      bApply = false;  // the device no longer gives that rate
    gst_caps_unref(common);
  }
  // A stream's own size comes first.
  if (bApply && m_nCaptureWidth > 0 && m_nCaptureHeight > 0) {
    const GstStructure* s = gst_caps_get_structure(saved, 0);
    gint w = 0, h = 0;
    bApply = gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h) &&
             w == m_nCaptureWidth && h == m_nCaptureHeight;
  }
  if (own) gst_caps_unref(own);
  GstElement* filter = bApply ? gst_element_factory_make("capsfilter", "SavedFormat") : nullptr;
  if (filter) {
    g_object_set(filter, "caps", saved, nullptr);
    gst_bin_add(GST_BIN(m_pPipeline), filter);
    if (gst_element_link(*ppUpstream, filter)) {
      *ppUpstream = filter;
      gchar* text = gst_caps_to_string(saved);
      m_SavedFormatText = text ? text : "";
      g_free(text);
      DShowMgr::LogCaptureFormat(m_pLog, type);
    }
  }
  gst_caps_unref(saved);
}

std::string CDVGraph::AppliedCaptureFormat() const {
  std::lock_guard lock(m_Lock);
  return m_SavedFormatText;
}

}  // namespace DVGraph
