// The capture graph's settings pages: the values of its elements and of the
// device node, and the pages a purpose-10 session shows before its grab.
#include <gst/gst.h>

#include <cstring>

#include "io/dshow/capture/capture_graph.h"
#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/gst_walk.h"
#include "io/dshow/media_type.h"
#include "media/device_kinds.h"

namespace DVGraph {

using namespace ZarnTypes;

namespace {

// The first element inside the bin (at any depth) whose class names all of
// the words; a new reference.
GstElement* FindByClass(GstBin* pBin, std::initializer_list<const char*> words) {
  GstElement* pFound = nullptr;
  DShowMgr::WalkGstIterator(gst_bin_iterate_recurse(pBin), [&](gpointer object) {
    GstElement* pElement = GST_ELEMENT(object);
    GstElementFactory* pFactory = gst_element_get_factory(pElement);
    const char* pClass =
        pFactory ? gst_element_factory_get_metadata(pFactory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    bool bAll = pClass != nullptr && !GST_IS_BIN(pElement);
    for (const char* pWord : words) bAll = bAll && std::strstr(pClass, pWord) != nullptr;
    if (bAll) pFound = GST_ELEMENT(gst_object_ref(pElement));
    return pFound == nullptr;
  });
  return pFound;
}

// The video page's element inside a device's bin: its video source, else
// (a camcorder's element gives its interleaved stream) its first source
// that is not a sound source.
GstElement* FindElementOfVideoPage(GstBin* pBin) {
  if (GstElement* pVideo = FindByClass(pBin, {"Source", "Video"})) return pVideo;
  GstElement* pSource = FindByClass(pBin, {"Source"});
  if (pSource) {
    GstElementFactory* pFactory = gst_element_get_factory(pSource);
    const char* pClass = gst_element_factory_get_metadata(pFactory, GST_ELEMENT_METADATA_KLASS);
    if (std::strstr(pClass, "Audio") == nullptr) return pSource;
    gst_object_unref(pSource);
  }
  return nullptr;
}

}  // namespace

GstElement* CDVGraph::PageElement(std::int32_t nPage) const {
  if (!m_pPipeline) return nullptr;
  if (nPage != PAGE_AUDIO_SOURCE && nPage != PAGE_VIDEO_SOURCE) return nullptr;
  // The page belongs to the element its device made, whatever other
  // sources the graph holds (a PipeWire source names itself both a sound
  // and a video source).
  const char* pName = DeviceElementName(nPage == PAGE_AUDIO_SOURCE);
  GstElement* pDevice = pName ? gst_bin_get_by_name(GST_BIN(m_pPipeline), pName) : nullptr;
  if (!pDevice) return nullptr;
  if (!GST_IS_BIN(pDevice)) return pDevice;
  GstBin* pBin = GST_BIN(pDevice);
  GstElement* pFound = nullptr;
  if (nPage == PAGE_AUDIO_SOURCE) {
    pFound = FindByClass(pBin, {"Source", "Audio"});
    if (!pFound) pFound = FindByClass(pBin, {"Source"});
    gst_object_unref(pDevice);
    return pFound;
  }
  pFound = FindElementOfVideoPage(pBin);
  gst_object_unref(pDevice);
  return pFound;
}

bool CDVGraph::ReadPageSettings(std::int32_t nPage, TElementSettings* pSettings) {
  if (!pSettings) return false;
  std::lock_guard lock(m_Lock);
  if (!m_pPipeline) return false;
  pSettings->nPage = nPage;
  switch (nPage) {
    case PAGE_AUDIO_SOURCE:
    case PAGE_VIDEO_SOURCE: {
      GstElement* pElement = PageElement(nPage);
      if (!pElement) return false;
      const bool bOk = ReadElementProperties(pElement, pSettings);
      gst_object_unref(pElement);
      // A video device node adds its controls.
      if (bOk && nPage == PAGE_VIDEO_SOURCE)
        ReadNodeControls(V4l2Device(), m_DevicePath, &pSettings->settings);
      return bOk;
    }
    case PAGE_VIDEO_INPUTS:
      if (m_Findings.nKind == SDC_AUDIO_INPUT) return false;
      pSettings->caption = m_DevicePath;
      return ReadNodeInputs(V4l2Device(), m_DevicePath, pSettings);
    case PAGE_TV_TUNER:
      if (m_Findings.nKind != SDC_TV_TUNER) return false;
      pSettings->caption = m_DevicePath;
      return ReadNodeTuner(V4l2Device(), m_DevicePath, pSettings);
    default: return false;
  }
}

bool CDVGraph::ApplyPageSetting(std::int32_t nPage, const TElementSetting& setting) {
  std::lock_guard lock(m_Lock);
  if (!m_pPipeline) return false;
  switch (nPage) {
    case PAGE_AUDIO_SOURCE:
    case PAGE_VIDEO_SOURCE: {
      if (setting.eTarget == TARGET_CONTROL)
        return nPage == PAGE_VIDEO_SOURCE && ApplyNodeSetting(V4l2Device(), m_DevicePath, setting);
      GstElement* pElement = PageElement(nPage);
      if (!pElement) return false;
      const bool bOk = ApplyElementProperty(pElement, setting);
      gst_object_unref(pElement);
      return bOk;
    }
    case PAGE_VIDEO_INPUTS:
      return setting.eTarget == TARGET_INPUT && m_Findings.nKind != SDC_AUDIO_INPUT &&
             ApplyNodeSetting(V4l2Device(), m_DevicePath, setting);
    case PAGE_TV_TUNER:
      return (setting.eTarget == TARGET_INPUT || setting.eTarget == TARGET_FREQUENCY) &&
             m_Findings.nKind == SDC_TV_TUNER && ApplyNodeSetting(V4l2Device(), m_DevicePath, setting);
    default: return false;
  }
}

bool CDVGraph::ShowConfigPage() {
  const TDeviceConfigRecord* pRecord = m_Params.eExtensionTag == MEDIA_REQ_DEVICE_CONFIG
                                           ? m_Params.pExtension.Get<TDeviceConfigRecord>()
                                           : nullptr;
  const std::int32_t nKind = m_Findings.nKind;
  // A camcorder's page is its decoder's resolution; a sound input has none.
  if (nKind == SDC_DVCAM)
    return QueryDvDecoder(pRecord ? pRecord->pHost : nullptr, pRecord ? pRecord->pWindow : nullptr);
  if (nKind != SDC_WEBCAM && nKind != SDC_TV_TUNER) return true;
  if (!pRecord) return false;
  // Before the graph exists only the format page can show: the element
  // pages belong to a running session.
  if (pRecord->nPage != PAGE_CAPTURE_FORMAT) return false;
  return ChangeCaptureFormat(pRecord->pHost, pRecord->pWindow);
}

bool CDVGraph::ChangeCaptureFormat(IPropertyPageHost* pHost, void* pWindow) {
  if (!pHost || !m_pVideoDevice) return false;
  const std::vector<TCaptureFormat> formats = DeviceCaptureFormats(m_pVideoDevice);
  if (formats.empty()) return false;
  std::int32_t nChosen = -1;
  for (std::size_t i = 0; i < formats.size(); ++i)
    if (m_bFormatChosen ? formats[i] == m_AppliedFormat
                        : formats[i].nWidth == m_nCaptureWidth && formats[i].nHeight == m_nCaptureHeight)
      nChosen = static_cast<std::int32_t>(i);
  gchar* pName = gst_device_get_display_name(m_pVideoDevice);
  const std::string name = pName ? pName : "";
  g_free(pName);
  // Cancel keeps the device's format; the grab goes on in it.
  const bool bChosen = pHost->ChooseCaptureFormat(name, formats, &nChosen, pWindow) && nChosen >= 0 &&
                       static_cast<std::size_t>(nChosen) < formats.size();
  if (bChosen) {
    m_AppliedFormat = formats[static_cast<std::size_t>(nChosen)];
    m_bFormatChosen = true;
    m_nCaptureWidth = m_AppliedFormat.nWidth;
    m_nCaptureHeight = m_AppliedFormat.nHeight;
  }
  LogAfterFormatPage(bChosen);
  return true;
}

void CDVGraph::AddChosenFormat(GstCaps* pCaps) const {
  if (!m_bFormatChosen || !pCaps) return;
  gst_caps_set_simple(pCaps, "format", G_TYPE_STRING, m_AppliedFormat.format.c_str(), nullptr);
  if (m_AppliedFormat.nFpsNumerator > 0 && m_AppliedFormat.nFpsDenominator > 0)
    gst_caps_set_simple(pCaps, "framerate", GST_TYPE_FRACTION, m_AppliedFormat.nFpsNumerator,
                        m_AppliedFormat.nFpsDenominator, nullptr);
}

bool CDVGraph::QueryDvDecoder(IPropertyPageHost* pHost, void* pWindow) {
  if (!pHost) return false;
  std::int32_t nResolution = m_nDvResolution;
  if (pHost->ChooseDvResolution(&nResolution, m_nDvVideoSystem, pWindow) && DvLowres(nResolution) >= 0)
    m_nDvResolution = nResolution;
  return true;
}

bool CDVGraph::StoreChosenFormats() {
  // A webcam's chosen format becomes the one its channel starts in; the
  // sound's saved format stays as it was.
  if (m_Findings.nKind != SDC_WEBCAM || !m_bFormatChosen || !m_Params.pVideoFormatRecord) return false;
  return CaptureFormatToRecord(m_AppliedFormat, m_Params.pVideoFormatRecord);
}

}  // namespace DVGraph
