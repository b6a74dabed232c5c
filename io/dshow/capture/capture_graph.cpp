#include "io/dshow/capture/capture_graph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include "io/codecs/codec_common.h"
#include "io/dshow/capture/capture_v4l2.h"
#include "io/dshow/device_probe.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dshow_util.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/files/decoded_picture.h"
#include "io/dshow/gst_walk.h"
#include "io/dshow/sound_output.h"
#include "media/color_conversion_planes.h"
#include "media/device_kinds.h"
#include "media/yuv_frame.h"
#include "platform/log.h"
#include "platform/message_sink.h"

using namespace ZarnTypes;
using namespace SampleGrabberFilter;

namespace DVGraph {

namespace {

constexpr int kWaitStepMs = 20;  // a grab's or a recording session's run loop sees the owner this soon
// A streaming preview's run loop waits on its bus this long: the streaming
// thread wakes it as soon as a frame finds the owner stopped (see OnSample),
// so the step bounds only a stop while no frame comes.
constexpr int kStreamWaitStepMs = 100;
std::atomic<std::int64_t> g_nGrabTimeoutMs{10'000};

std::string PropertyString(const GstStructure* props, const char* key) {
  if (!props) return {};
  const gchar* value = gst_structure_get_string(props, key);
  return value ? value : "";
}

// What makes a listed device the same one another provider lists: a
// video input's node path; a sound input's PipeWire node (its name and
// serial number), which PipeWire's own provider and its PulseAudio server's
// both carry. Empty: nothing to know it by.
std::string DeviceIdentity(std::int32_t nCategory, const GstStructure* props, const std::string& path) {
  if (nCategory == SDC_VIDEO_INPUT) return path;
  const std::string node = PropertyString(props, "node.name");
  if (node.empty()) return {};
  return node + '#' + PropertyString(props, "object.serial");
}

std::string DeviceName(GstDevice* device) {
  gchar* name = gst_device_get_display_name(device);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

// Whether a device's own formats include one that matches the caps text.
bool DeviceOffers(GstDevice* device, const char* caps) {
  GstCaps* own = gst_device_get_caps(device);
  if (!own) return false;
  GstCaps* wanted = gst_caps_from_string(caps);
  const bool bOffers = wanted && gst_caps_can_intersect(own, wanted);
  if (wanted) gst_caps_unref(wanted);
  gst_caps_unref(own);
  return bOffers;
}

// The program's code of the device's first raw format (0: none it knows).
TPixelFormat NativeFormat(GstDevice* device) {
  GstCaps* own = gst_device_get_caps(device);
  TPixelFormat eCode{0};
  if (own) {
    for (guint i = 0; i < gst_caps_get_size(own) && eCode == 0; ++i) {
      const GstStructure* s = gst_caps_get_structure(own, i);
      if (!gst_structure_has_name(s, "video/x-raw")) continue;
      const gchar* format = gst_structure_get_string(s, "format");
      if (format) eCode = PixelFormatOfRaw(format);
    }
    gst_caps_unref(own);
  }
  return eCode;
}

GstElement* MakeAudioSink() {
  return DShowMgr::MakeSoundSink(DShowMgr::ChooseSoundSink(DShowMgr::SOUND_SEEKS_RUNNING), "AudioRenderer");
}

// The device's element is "DevFilter" in its graph; a second device beside
// it (a webcam's sound input) keeps a name of its own, as names in a graph
// are unique.
constexpr const char* kDeviceElementName = "DevFilter";
constexpr const char* kCompanionElementName = "AudioDevFilter";

// The bytes of a row of RGB pixels as the graph's converter lays them out:
// rounded up to four.
std::int32_t RgbRowBytes(std::int32_t nWidth, std::int32_t nBytesPerPixel) {
  return (nWidth * nBytesPerPixel + 3) & ~3;
}

}  // namespace

const char* CDVGraph::DeviceElementName(bool bSound) const {
  if (!bSound) return m_Findings.nKind == SDC_AUDIO_INPUT ? nullptr : kDeviceElementName;
  if (m_Findings.nKind == SDC_AUDIO_INPUT) return kDeviceElementName;
  return m_Findings.nKind == SDC_WEBCAM ? kCompanionElementName : nullptr;
}

namespace {

GstElement* MakeDeviceElement(GstDevice* device, const char* pElementName = kDeviceElementName) {
  GstElement* element = gst_device_create_element(device, pElementName);
  if (!element) return nullptr;
  GstElementFactory* factory = gst_element_get_factory(element);
  const gchar* pName = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
  // A PipeWire camera stamps its frames only when asked to.
  if (pName && std::strcmp(pName, "pipewiresrc") == 0) g_object_set(element, "do-timestamp", TRUE, nullptr);
  // Sound inputs deliver in 30 ms buffers where they can.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "latency-time"))
    g_object_set(element, "latency-time", static_cast<gint64>(30000), nullptr);
  return element;
}

// Whether the element, or a source inside it, is a live source: one that
// paces its own frames.
bool IsLiveSource(GstElement* element) {
  if (GST_IS_BASE_SRC(element)) return gst_base_src_is_live(GST_BASE_SRC(element));
  if (!GST_IS_BIN(element)) return false;
  bool bLive = false;
  DShowMgr::WalkGstIterator(gst_bin_iterate_sources(GST_BIN(element)), [&](gpointer source) {
    bLive = IsLiveSource(GST_ELEMENT(source));
    return !bLive;
  });
  return bLive;
}

bool AddChain(GstElement* pipeline, const std::vector<GstElement*>& chain) {
  for (GstElement* e : chain)
    if (!e) {
      for (GstElement* other : chain)
        if (other && !GST_OBJECT_PARENT(other)) gst_object_unref(gst_object_ref_sink(other));
      return false;
    }
  for (GstElement* e : chain)
    if (!GST_OBJECT_PARENT(e)) gst_bin_add(GST_BIN(pipeline), e);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    if (!gst_element_link(chain[i], chain[i + 1])) return false;
  return true;
}

// Where a DV camcorder's streams go: the demultiplexer adds them once it
// has read the stream's head.
struct TDvLinks {
  GstElement* pVideo;
  GstElement* pAudio;
};

void FreeDvLinks(gpointer pData, GClosure*) {
  auto* links = static_cast<TDvLinks*>(pData);
  if (links->pVideo) gst_object_unref(links->pVideo);
  if (links->pAudio) gst_object_unref(links->pAudio);
  delete links;
}

void DvPadAdded(GstElement*, GstPad* pPad, gpointer pData) {
  const auto* links = static_cast<const TDvLinks*>(pData);
  gchar* name = gst_pad_get_name(pPad);
  GstElement* target = g_str_has_prefix(name, "video")   ? links->pVideo
                       : g_str_has_prefix(name, "audio") ? links->pAudio
                                                         : nullptr;
  g_free(name);
  if (!target) return;
  GstPad* sink = gst_element_get_static_pad(target, "sink");
  if (sink && !gst_pad_is_linked(sink)) gst_pad_link(pPad, sink);
  if (sink) gst_object_unref(sink);
}

}  // namespace

void SetGrabTimeout(std::chrono::milliseconds timeout) { g_nGrabTimeoutMs = timeout.count(); }
std::chrono::milliseconds GrabTimeout() { return std::chrono::milliseconds(g_nGrabTimeoutMs.load()); }

void SetDeviceProbeTimeout(std::chrono::milliseconds timeout) { DShowMgr::SetDeviceProbeBound(timeout); }
std::chrono::milliseconds DeviceProbeTimeout() { return DShowMgr::DeviceProbeBound(); }

int DeviceSearchesWaiting() { return DShowMgr::ProviderSearchesWaiting(); }

std::vector<TListedDevice> CollectDevices(bool bVideo, bool bAudio) {
  std::vector<TListedDevice> result;
  if (!gst_init_check(nullptr, nullptr, nullptr)) return result;
  const struct {
    bool bWanted;
    const char* pClass;
    std::int32_t nCategory;
  } passes[] = {{bVideo, "Video/Source", SDC_VIDEO_INPUT}, {bAudio, "Audio/Source", SDC_AUDIO_INPUT}};
  for (const auto& pass : passes) {
    if (!pass.bWanted) continue;
    std::vector<GstDevice*> devices = DShowMgr::ProbeProviders(pass.pClass);
    std::vector<TListedDevice> found;
    std::vector<TAudioInputKey> keys;
    // A device that two providers list (neither standing in for the other)
    // is listed once, by the first of them.
    std::set<std::string> identities;
    for (GstDevice* device : devices) {
      TListedDevice listed;
      listed.nCategory = pass.nCategory;
      listed.name = DeviceName(device);
      GstStructure* props = gst_device_get_properties(device);
      listed.description = PropertyString(props, "device.description");
      if (listed.description.empty()) listed.description = PropertyString(props, "node.description");
      std::string id;
      // The path that opens the device again: a node's path, else its name.
      for (const char* key : {"api.v4l2.path", "device.path", "object.path", "node.name"}) {
        id = PropertyString(props, key);
        if (!id.empty()) break;
      }
      const std::string identity = DeviceIdentity(pass.nCategory, props, id);
      if (props) gst_structure_free(props);
      if (pass.nCategory == SDC_VIDEO_INPUT) {
        if (id.empty() || listed.name.empty()) continue;
        listed.path = id;
      } else if (listed.name.empty()) {
        continue;
      }
      if (!identity.empty() && !identities.insert(identity).second) continue;
      if (pass.nCategory == SDC_AUDIO_INPUT) keys.push_back({G_OBJECT_TYPE_NAME(device), listed.name, id});
      listed.pDevice = GST_DEVICE(gst_object_ref(device));
      found.push_back(std::move(listed));
    }
    for (GstDevice* device : devices) gst_object_unref(device);
    if (pass.nCategory == SDC_AUDIO_INPUT) {
      const std::vector<std::int32_t> numbers = NumberAudioInputs(keys);
      for (std::size_t i = 0; i < found.size(); ++i) {
        found[i].nWaveInId = numbers[i];
        found[i].path = WaveInPath(numbers[i]);
      }
      std::sort(found.begin(), found.end(),
                [](const TListedDevice& a, const TListedDevice& b) { return a.nWaveInId < b.nWaveInId; });
    }
    for (TListedDevice& device : found) result.push_back(std::move(device));
  }
  return result;
}

void ReleaseDevices(std::vector<TListedDevice>& devices) {
  for (TListedDevice& device : devices)
    if (device.pDevice) gst_object_unref(device.pDevice);
  devices.clear();
}

// ---------------------------------------------------------------------------

class CGraphSampleCB final : public CGrabberSampleCB {
 public:
  explicit CGraphSampleCB(CDVGraph* pOwner) : m_pOwner(pOwner) {}
  TGrabAnswer SampleCB(const TGrabSample& sample, bool) override {
    m_pOwner->OnSample(sample);
    return GRAB_PASS;
  }

 private:
  CDVGraph* m_pOwner;
};

CDVGraph::CDVGraph() = default;

CDVGraph::~CDVGraph() {
  TearDown();
  if (m_pVideoDevice) gst_object_unref(m_pVideoDevice);
  if (m_pAudioDevice) gst_object_unref(m_pAudioDevice);
}

bool CDVGraph::OwnerStopped() const { return m_Params.pStopFlag && m_Params.pStopFlag->load(); }

void CDVGraph::SetState(std::int32_t nState) {
  m_nState = nState;
  if (m_pStateWord) m_pStateWord->store(nState);
}

std::int32_t CDVGraph::Run(TMediaRequest* pRequest, std::atomic<std::int32_t>* pStateWord) {
  if (!pRequest) return kCaptureFail;
  m_pRequest = pRequest;
  m_pStateWord = pStateWord;
  std::int32_t result = Prepare();
  if (result >= 0 && pRequest->ePurpose != SRC_DETECT_DEVICE) result = RunLoop();
  TearDown();
  // A streaming session that never ran cannot make the recording it was
  // to make.
  if (result < 0 && pRequest->ePurpose == SRC_STREAM && m_nFramesDelivered.load() == 0)
    LeaveRecordingNeverStarted();
  if (result >= 0 && pRequest->ePurpose == SRC_GRAB_FRAME_CONFIG) StoreChosenFormats();
  if (result >= 0 && m_bGrabMode && m_bGrabReady.load()) DeliverGrab();
  if (result >= 0 && (pRequest->ePurpose == SRC_GRAB_FRAME || pRequest->ePurpose == SRC_GRAB_FRAME_CONFIG) &&
      pRequest->pResults && m_nFrameDuration.load() > 0) {
    // The grab's frame period: seconds per frame.
    DShowMgr::TGrabResults results = GrabResultsOf(*pRequest->pResults);
    results.dFramePeriod = static_cast<double>(m_nFrameDuration.load()) / 1e7;
    pRequest->pResults->Store(results);
  }
  m_pRequest = nullptr;
  return result;
}

std::int32_t CDVGraph::Prepare() {
  TSourceParams* pParams = SourceParamsOf(*m_pRequest);
  if (!pParams) return kCaptureUnexpected;
  m_Params = *pParams;
  m_Sender = MakeSender(m_Params);
  const TSourcePurpose ePurpose = m_pRequest->ePurpose;
  switch (ePurpose) {
    case SRC_GRAB_FRAME:
    case SRC_GRAB_FRAME_RGB24:
    case SRC_GRAB_FRAME_CONFIG:
      m_Params.nWorkMode = kWorkModePreview;
      m_bGrabMode = true;
      m_bSoundOn = m_pRequest->nDeviceCategory == SDC_AUDIO_INPUT;
      break;
    case SRC_STREAM:
      m_bGrabMode = false;
      m_bSoundOn = true;
      break;
    case SRC_DETECT_DEVICE:
      if (m_pRequest->nDeviceCategory == SDC_AUDIO_INPUT) return kCaptureUnexpected;
      return DetectVideoKind();
    default: return kCaptureUnexpected;
  }
  if (!RegisterElements()) return kCaptureFail;
  std::int32_t result = DetectDevice();
  if (result < 0) return result;
  if ((ePurpose == SRC_GRAB_FRAME || ePurpose == SRC_GRAB_FRAME_RGB24) &&
      m_Findings.nKind != m_pRequest->nDeviceCategory)
    m_pRequest->nDeviceKind = m_Findings.nKind;
  return BuildGraph();
}

std::int32_t CDVGraph::FindDevice(std::int32_t nCategory, const std::string& path, GstDevice** ppDevice) {
  if (*ppDevice) return kCaptureFail;  // one device of each category
  std::vector<TListedDevice> devices =
      CollectDevices(nCategory == SDC_VIDEO_INPUT, nCategory == SDC_AUDIO_INPUT);
  for (TListedDevice& device : devices) {
    if (device.nCategory != nCategory || device.path != path) continue;
    *ppDevice = GST_DEVICE(gst_object_ref(device.pDevice));
    if (nCategory == SDC_VIDEO_INPUT) m_DevicePath = path;
    break;
  }
  ReleaseDevices(devices);
  return *ppDevice ? kCaptureOk : kCaptureFail;
}

std::int32_t CDVGraph::DetectVideoKind() {
  if (!m_pRequest->pPath || FindDevice(SDC_VIDEO_INPUT, *m_pRequest->pPath, &m_pVideoDevice) < 0)
    return kCaptureFail;
  TV4l2Facts facts;
  const bool bTuner = V4l2Device().Query(m_DevicePath, &facts) && HasTuner(facts);
  const std::int32_t nKind = VideoDeviceKind(DeviceOffers(m_pVideoDevice, "video/x-dv"), bTuner);
  m_Findings.nKind = nKind;
  if (nKind != m_pRequest->nDeviceCategory) m_pRequest->nDeviceKind = nKind;
  return kCaptureOk;
}

std::int32_t CDVGraph::DetectDevice() {
  if (!m_pRequest->pPath) return kCaptureFail;
  m_Findings = TDeviceFindings{};
  if (m_pRequest->nDeviceCategory == SDC_AUDIO_INPUT) {
    if (FindDevice(SDC_AUDIO_INPUT, *m_pRequest->pPath, &m_pAudioDevice) < 0) {
      SetStartFailure("The device " + *m_pRequest->pPath + " is not available.");
      return kCaptureFail;
    }
    m_Findings.bAudioFound = true;
    m_Findings.nKind = SDC_AUDIO_INPUT;
  } else {
    if (FindDevice(SDC_VIDEO_INPUT, *m_pRequest->pPath, &m_pVideoDevice) < 0) {
      SetStartFailure("The device " + *m_pRequest->pPath + " is not available.");
      return kCaptureFail;
    }
    m_Findings.bVideoFound = true;
    TV4l2Facts facts;
    const bool bFacts = V4l2Device().Query(m_DevicePath, &facts);
    const bool bDv = DeviceOffers(m_pVideoDevice, "video/x-dv");
    m_Findings.nKind = VideoDeviceKind(bDv, bFacts && HasTuner(facts));
    m_Findings.bTunerFound = !bDv && bFacts && HasTuner(facts);
    // A device that selects between inputs has settings for that choice.
    m_Findings.bFirstCrossbarPages = bFacts && facts.nInputs > 1;
    if (m_Findings.nKind == SDC_WEBCAM && m_Params.bAudioCompanion) {
      if (!m_Params.pCompanionDevice ||
          FindDevice(SDC_AUDIO_INPUT, *m_Params.pCompanionDevice, &m_pAudioDevice) < 0) {
        SetStartFailure("The audio input " + (m_Params.pCompanionDevice ? *m_Params.pCompanionDevice : "") +
                        " whose sound the channel takes is not available.");
        return kCaptureFail;
      }
      m_Findings.bAudioFound = true;
    }
  }
  if (m_Params.pCallback) {
    TDeviceFindings findings = m_Findings;
    m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_DEVICE_KIND, &m_Sender, &findings);
  }
  return kCaptureOk;
}

bool CDVGraph::ChooseDvResolution(std::int32_t nWidth, std::int32_t nHeight) {
  return DVGraph::ChooseDvResolution(nWidth, nHeight, &m_nDvResolution, &m_nDvVideoSystem);
}

bool CDVGraph::ApplyDvResolution() {
  std::lock_guard lock(m_Lock);
  const std::int32_t nLowres = DvLowres(m_nDvResolution);
  if (!m_pDvDecoder || nLowres < 0) return false;
  g_object_set(m_pDvDecoder, "lowres", nLowres, nullptr);
  return true;
}

bool CDVGraph::GetDvFrameSize(std::int32_t* pWidth, std::int32_t* pHeight) const {
  if (!pWidth || !pHeight) return false;
  return DvFrameSize(m_nDvResolution, m_nDvVideoSystem, pWidth, pHeight);
}

bool CDVGraph::SetCaptureFrameSize(const TMediaRequest& request) {
  if (!m_pVideoDevice) return false;
  if (request.nWidth <= 0 || request.nHeight <= 0) return true;
  char caps[96];
  std::snprintf(caps, sizeof caps, "video/x-raw,width=(int)%d,height=(int)%d", request.nWidth,
                request.nHeight);
  if (!DeviceOffers(m_pVideoDevice, caps)) return false;
  m_nCaptureWidth = request.nWidth;
  m_nCaptureHeight = request.nHeight;
  return true;
}

bool CDVGraph::AddSoundBranch(GstElement* pSource) {
  GstElement* volume = gst_element_factory_make("volume", "Volume");
  std::vector<GstElement*> chain = {pSource, gst_element_factory_make("audioconvert", nullptr),
                                    gst_element_factory_make("audioresample", nullptr), volume,
                                    MakeAudioSink()};
  if (!AddChain(m_pPipeline, chain)) return false;
  m_pVolume = GST_ELEMENT(gst_object_ref(volume));
  return true;
}

std::int32_t CDVGraph::BuildGraph() {
  const TSourcePurpose ePurpose = m_pRequest->ePurpose;
  const std::int32_t nKind = m_Findings.nKind;
  // What the session records inside its graph (a kind and work mode that
  // cannot go together fail the build), and the media-format log.
  if (PlanRecording() < 0) {
    SetStartFailure("The device cannot capture in the channel's capture work mode.");
    return kCaptureFail;
  }
  LogSessionStart();
  if (ePurpose == SRC_STREAM) {
    const std::string size = std::to_string(m_pRequest->nWidth) + " x " + std::to_string(m_pRequest->nHeight);
    if (nKind == SDC_DVCAM && !ChooseDvResolution(m_pRequest->nWidth, m_pRequest->nHeight)) {
      SetStartFailure("The DV decoder cannot give the picture size " + size + ".");
      return kCaptureFail;
    }
    if ((nKind == SDC_WEBCAM || nKind == SDC_TV_TUNER) && !SetCaptureFrameSize(*m_pRequest)) {
      SetStartFailure("The device does not offer the picture size " + size + ".");
      return kCaptureFail;
    }
  }
  if (ePurpose == SRC_GRAB_FRAME_CONFIG && !ShowConfigPage()) return kCaptureFail;

  GstElement* pipeline = gst_pipeline_new(nullptr);
  if (!pipeline) return kCaptureFail;
  gst_object_set_name(GST_OBJECT(pipeline), DShowMgr::GraphName(pipeline).c_str());
  {
    std::lock_guard lock(m_Lock);
    m_pPipeline = pipeline;
    m_pBus = gst_element_get_bus(pipeline);
  }
  std::lock_guard lock(m_Lock);
  if (nKind == SDC_AUDIO_INPUT) {
    GstElement* source = MakeDeviceElement(m_pAudioDevice);
    if (!source || !AddSoundWithRecording(source)) return kCaptureFail;
  } else if (nKind == SDC_DVCAM || nKind == SDC_WEBCAM || nKind == SDC_TV_TUNER) {
    GstElement* source = MakeDeviceElement(m_pVideoDevice);
    if (!source) return kCaptureFail;
    gst_bin_add(GST_BIN(pipeline), source);
    GstElement* upstream = source;
    if (nKind == SDC_DVCAM) {
      // The camcorder's interleaved stream: its video decoded at the
      // resolution chosen (the DC size is the quarter picture scaled), its
      // sound heard while streaming. The demultiplexer's streams appear
      // once it has read the stream's head.
      const std::int32_t nLowres = DvLowres(m_nDvResolution);
      GstElement* demux = gst_element_factory_make("dvdemux", "DV Splitter");
      GstElement* queue = gst_element_factory_make("queue", nullptr);
      GstElement* decoder = gst_element_factory_make("avdec_dvvideo", "DV Decode");
      if (nLowres < 0 || !AddChain(pipeline, {source, demux}) || !AddChain(pipeline, {queue, decoder}))
        return kCaptureFail;
      m_pDvDecoder = GST_ELEMENT(gst_object_ref(decoder));
      g_object_set(decoder, "lowres", nLowres, nullptr);
      upstream = decoder;
      if (m_nDvResolution == DV_RES_DC) {
        std::int32_t w = 0, h = 0;
        DvFrameSize(m_nDvResolution, m_nDvVideoSystem, &w, &h);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        if (!filter) return kCaptureFail;
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (!AddChain(pipeline, {decoder, gst_element_factory_make("videoscale", nullptr), filter}))
          return kCaptureFail;
        upstream = filter;
      }
      // The streams go to their branches by the demultiplexer's own
      // reference to them, whatever thread adds them and whenever.
      // A recording of the camcorder's own video and sound takes them from
      // tees in front of the preview's branches.
      GstElement* videoTarget = queue;
      if (m_RecordPlan.bDvVideo && !(videoTarget = AddRecordTeeBefore(queue, "DvRecordSplit")))
        return kCaptureFail;
      m_pRecordVideoTee = m_RecordPlan.bDvVideo ? videoTarget : nullptr;
      auto* links = new TDvLinks{GST_ELEMENT(gst_object_ref(videoTarget)), nullptr};
      if (m_bSoundOn && !m_bGrabMode) {
        GstElement* audioQueue = gst_element_factory_make("queue", nullptr);
        if (!audioQueue || !AddSoundBranch(audioQueue)) {
          FreeDvLinks(links, nullptr);
          return kCaptureFail;
        }
        GstElement* audioTarget = audioQueue;
        if (m_RecordPlan.bAudio && !(audioTarget = AddRecordTeeBefore(audioQueue, "SoundRecordSplit"))) {
          FreeDvLinks(links, nullptr);
          return kCaptureFail;
        }
        m_pRecordAudioTee = m_RecordPlan.bAudio ? audioTarget : nullptr;
        links->pAudio = GST_ELEMENT(gst_object_ref(audioTarget));
      }
      g_signal_connect_data(demux, "pad-added", G_CALLBACK(&DvPadAdded), links, &FreeDvLinks,
                            GConnectFlags(0));
    } else if (m_nCaptureWidth > 0 && m_nCaptureHeight > 0) {
      GstElement* filter = gst_element_factory_make("capsfilter", "CaptureSize");
      if (!filter) return kCaptureFail;
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_nCaptureWidth, "height",
                                          G_TYPE_INT, m_nCaptureHeight, nullptr);
      AddChosenFormat(caps);
      g_object_set(filter, "caps", caps, nullptr);
      gst_caps_unref(caps);
      gst_bin_add(GST_BIN(pipeline), filter);
      if (!gst_element_link(source, filter)) return kCaptureFail;
      upstream = filter;
    }
    // A webcam starts in the format its channel saved; the recorded video
    // comes from a tee after the device.
    ApplySavedFormat(source, &upstream);
    if (m_RecordPlan.bVideo && !AddRecordSplit(&upstream)) return kCaptureFail;
    if (!InsertGrabber(upstream)) return kCaptureFail;
    if (nKind == SDC_WEBCAM && m_pAudioDevice && m_bSoundOn && !m_bGrabMode) {
      GstElement* sound = MakeDeviceElement(m_pAudioDevice, kCompanionElementName);
      if (!sound || !AddSoundWithRecording(sound)) return kCaptureFail;
    }
    if (nKind == SDC_TV_TUNER) SetUpTuner(V4l2Device(), m_DevicePath);  // as far as the device lets it
  } else {
    return kCaptureFail;
  }
  if (!MakeRecordBranch()) return kCaptureFail;
  if (m_pVolume) {
    if (m_bSoundOn) {
      const std::int32_t nLevel = m_Params.pVolumeLevel ? m_Params.pVolumeLevel->load() : 1;
      const std::int32_t nMaximum = m_Params.pVolumeMaximum ? m_Params.pVolumeMaximum->load() : 1;
      m_nVolume = DShowMgr::VolumeToMillibel(nLevel, nMaximum);
      m_bMuted = m_Params.pSoundFlag && !m_Params.pSoundFlag->load();
      if (m_bMuted) m_nRememberedVolume = m_nVolume;
    } else {
      m_nVolume = DShowMgr::kVolumeSilence;
    }
    g_object_set(m_pVolume, "volume", DShowMgr::MillibelToGain(m_nVolume), "mute", m_bMuted ? TRUE : FALSE,
                 nullptr);
  }
  return kCaptureOk;
}

bool CDVGraph::InsertGrabber(GstElement* pUpstream) {
  m_eNative = NativeFormat(m_pVideoDevice);
  const TSourcePurpose ePurpose = m_pRequest->ePurpose;
  m_eGrab = ChooseGrabFormat(ePurpose, m_Params.eGrabPixelFormat, m_eNative);
  const std::string format = RawFormatOf(m_eGrab);
  if (format.empty()) return false;
  if (ePurpose != SRC_STREAM) {
    // The owner learns the device's own format and the one it was grabbed in.
    if (TSourceParams* pCaller = SourceParamsOf(*m_pRequest)) {
      pCaller->eNativePixelFormat = m_eNative;
      pCaller->eGrabPixelFormat = m_eGrab;
    }
  }
  m_pGrabber = new CSampleGrabber("SGvid");
  m_pNullRenderer = new CNullRenderer("NullRenderer");
  m_pCallback = new CGraphSampleCB(this);
  if (!m_pGrabber->Valid() || !m_pNullRenderer->Valid()) return false;
  if (!m_pGrabber->SetAcceptedMediaType("video/x-raw,format=" + format)) return false;
  m_pGrabber->SetCallback(m_pCallback);
  // A live device paces itself, and a grab takes its frame as soon as it
  // comes. A source that is not live is played at its own pace: each frame
  // waits for its time before the grabber hands it on (behind a renderer
  // that waited, the grabber would take each frame while the one before
  // waited: a period before its time).
  m_pNullRenderer->SetSync(false);
  GstElement* convert = gst_element_factory_make("videoconvert", "VideoConvert");
  if (!convert) return false;
  // A device's YUV pictures of a form the program's kernels take reach the
  // grabber as they are, and are converted as a file's decoded pictures
  // are: the converter passes them through. Others (RGB, another matrix)
  // the converter turns into the grab format as before.
  m_bOwnConversion = m_eGrab == PF_RGB24 || m_eGrab == PF_RGB32;
  if (m_bOwnConversion) {
    GstPad* pConverterSink = gst_element_get_static_pad(convert, "sink");
    DShowMgr::FollowDecodedPictures(pConverterSink, m_pGrabber);
    if (pConverterSink) gst_object_unref(pConverterSink);
  }
  if (m_bGrabMode || IsLiveSource(m_pPipeline))
    return AddChain(m_pPipeline, {pUpstream, convert, m_pGrabber->Element(), m_pNullRenderer->Element()});
  // The first frame is shown as it comes (the device's stream starts
  // before its decoder has made a picture), each next one at its time
  // after it.
  GstElement* pace = gst_element_factory_make("clocksync", "FramePace");
  if (!pace) return false;
  g_object_set(pace, "sync-to-first", TRUE, nullptr);
  m_pPace = GST_ELEMENT(gst_object_ref(pace));
  return AddChain(m_pPipeline, {pUpstream, convert, pace, m_pGrabber->Element(), m_pNullRenderer->Element()});
}

void CDVGraph::PaceFromNow(std::int64_t nRunningTime) {
  if (!m_pPace || nRunningTime < 0) return;
  GstClock* clock = gst_element_get_clock(m_pPace);
  if (!clock) return;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(m_pPace);
  if (!GST_CLOCK_TIME_IS_VALID(now) || !GST_CLOCK_TIME_IS_VALID(base) || now < base) return;
  // The next frames wait for their time counted from now, not from when
  // the first one reached the clock sync: its way to the owner (the hand-on
  // set up, the owner's call) is not taken from the next frame's period.
  const gint64 nOffset = static_cast<gint64>(now - base) - nRunningTime;
  g_object_set(m_pPace, "ts-offset", std::max<gint64>(nOffset, 0), nullptr);
}

bool CDVGraph::GrabbedType(TConnectedMediaType& type) const {
  if (!m_pGrabber || m_pGrabber->GetConnectedMediaType(&type) != GRAB_TYPE_OK) return false;
  if (m_bOwnConversion && DShowMgr::IsDecodedPictureFormat(type.format)) {
    type.format = RawFormatOf(m_eGrab);
    type.nStride = RgbRowBytes(type.nWidth, m_eGrab == PF_RGB32 ? 4 : 3);
  }
  return true;
}

bool CDVGraph::ConvertDevicePicture(const TGrabSample& sample) {
  DShowMgr::TFrameLease lease;
  if (!DShowMgr::LeaseDecodedPicture(sample, &lease) || !lease.pPicture) return false;
  ImageColorConversion::TDecodedPicture picture = *lease.pPicture;
  // A device's packed 4:2:2 pictures reach a playing channel as they are,
  // which converts them as the raw YUY2 layout (BT.601, video range): the
  // pictures it shows before it plays are the same.
  if (picture.eChroma == ImageColorConversion::TChromaPlanes::PackedYuy2)
    picture.nMatrixRangeCode = GetYuvMatrixRangeCode(PF_YUY2);
  const std::int32_t nBytesPerPixel = m_eGrab == PF_RGB32 ? 4 : 3;
  const std::size_t nStride = static_cast<std::size_t>(RgbRowBytes(picture.nWidth, nBytesPerPixel));
  m_PictureRows.resize(nStride * static_cast<std::size_t>(picture.nHeight));
  const bool bConverted = ImageColorConversion::ConvertDecodedPicture(
      picture, m_PictureRows.data(), static_cast<std::ptrdiff_t>(nStride), nBytesPerPixel, picture.nHeight);
  if (lease.pRelease) lease.pRelease(lease.pHandle);
  return bConverted;
}

void CDVGraph::OnSample(const TGrabSample& original) {
  if (!original.pData) return;
  // A device's own YUV picture: the owner gets it converted, in rows of the
  // grab format; the sample keeps its buffer (its sequence number). A
  // picture that cannot be read is not handed on (a device's frame lost:
  // the next one's sequence counts it).
  TGrabSample sample = original;
  bool bConverted = false;
  const auto takePicture = [&] {
    if (!m_bOwnConversion || !DShowMgr::IsDecodedPictureSample(original)) return true;
    if (!ConvertDevicePicture(original)) return false;
    sample.pData = m_PictureRows.data();
    sample.nSize = m_PictureRows.size();
    bConverted = true;
    return true;
  };
  if (OwnerStopped()) {
    WakeRunLoop();
    return;
  }
  const std::int64_t nTime = sample.nRunningTime >= 0 ? sample.nRunningTime : sample.nTimestamp;
  std::int64_t nFirst = m_nFirstTime.load();
  if (nFirst < 0 && nTime >= 0) {
    m_nFirstTime.compare_exchange_strong(nFirst, nTime);
    nFirst = m_nFirstTime.load();
  }
  const double dTime = (nTime >= 0 && nFirst >= 0) ? static_cast<double>(nTime - nFirst) / 1e9 : 0.0;
  if (m_bGrabMode) {
    if (m_bGrabTaken.exchange(true)) return;
    TConnectedMediaType type;
    if (!takePicture()) {
      m_bGrabTaken = false;
      return;
    }
    if (!GrabbedType(type) || PixelFormatOfRaw(type.format) != m_eGrab || type.nWidth <= 0 ||
        type.nHeight <= 0) {
      m_bGrabTaken = false;
      return;
    }
    const std::size_t nRow = static_cast<std::size_t>(type.nWidth) * (m_eGrab == PF_RGB32 ? 4 : 3);
    const std::size_t nStride = type.nStride > 0 ? static_cast<std::size_t>(type.nStride) : nRow;
    if (nStride < nRow || sample.nSize < nStride * static_cast<std::size_t>(type.nHeight - 1) + nRow) {
      m_bGrabTaken = false;
      return;
    }
    m_GrabRows.resize(nRow * static_cast<std::size_t>(type.nHeight));
    for (std::int32_t y = 0; y < type.nHeight; ++y)
      std::memcpy(m_GrabRows.data() + nRow * static_cast<std::size_t>(y),
                  sample.pData + nStride * static_cast<std::size_t>(y), nRow);
    m_nGrabWidth = type.nWidth;
    m_nGrabHeight = type.nHeight;
    m_eGrabbed = m_eGrab;
    if (type.nFpsNumerator > 0)
      m_nFrameDuration = static_cast<std::int64_t>(1e7 * type.nFpsDenominator / type.nFpsNumerator + 0.5);
    m_nFramesDelivered.fetch_add(1);
    m_bGrabReady.store(true);
    return;
  }
  if (!takePicture()) return;
  if (!m_Frames.Running()) {
    std::lock_guard lock(m_FramesLock);
    if (!m_Frames.Running()) {
      if (m_bSizeMismatch.load()) return;
      TConnectedMediaType type;
      if (!GrabbedType(type)) return;
      // A stream that does not come in the size asked for is not the one
      // the owner laid its channel out for.
      if ((m_pRequest->nWidth > 0 && type.nWidth != m_pRequest->nWidth) ||
          (m_pRequest->nHeight > 0 && type.nHeight != m_pRequest->nHeight) ||
          PixelFormatOfRaw(type.format) != m_eGrab) {
        m_bSizeMismatch = true;
        WakeRunLoop();
        return;
      }
      if (type.nFpsNumerator > 0)
        m_nFrameDuration = static_cast<std::int64_t>(1e7 * type.nFpsDenominator / type.nFpsNumerator + 0.5);
      const TMediaOwnerCallback pCallback = m_Params.pCallback;
      void* pContext = m_Sender.pContext;
      const TMediaSender* pSender = &m_Sender;
      // A graph that records beside the preview never waits for the owner
      // on its streaming thread: the recording's frames pass there too.
      m_Frames.AllowStreamingThreadCalls(!Records());
      m_Frames.WatchOwnerMayBlock(m_Params.pOwnerMayBlockFlag);
      m_Frames.SetFramePeriod(
          type.nFpsNumerator > 0 ? static_cast<double>(type.nFpsDenominator) / type.nFpsNumerator : 0.0);
      const bool bStarted = m_Frames.Start(m_eGrab, type.nWidth, type.nHeight, type.nStride,
                                           [pCallback, pContext, pSender](const TMediaFrameNotice& notice) {
                                             if (!pCallback) return;
                                             TMediaFrameNotice copy = notice;
                                             pCallback(pContext, MEDIA_NOTIFY_FRAME, pSender, &copy);
                                           });
      if (!bStarted) {
        m_bSizeMismatch = true;
        WakeRunLoop();
        return;
      }
    }
  }
  // A paced stream's next frames keep their pace from the moment the first
  // one has been handed on (whichever way it goes on below).
  struct TPaceAfterFirst {
    CDVGraph* pGraph;
    std::int64_t nRunningTime;
    ~TPaceAfterFirst() {
      if (pGraph) pGraph->PaceFromNow(nRunningTime);
    }
  } paceAfterFirst{m_pPace && !m_bPaceSet.exchange(true) ? this : nullptr, sample.nRunningTime};
  // The device numbers its buffers (v4l2's and PipeWire's sequence): the
  // frames it lost while this thread was held count as dropped.
  const auto* pBuffer = static_cast<const GstBuffer*>(sample.pBuffer);
  const guint64 nOffset = pBuffer ? GST_BUFFER_OFFSET(pBuffer) : GST_BUFFER_OFFSET_NONE;
  m_Frames.CountDeviceSequence(
      nOffset < static_cast<guint64>(INT64_MAX) ? static_cast<std::int64_t>(nOffset) : -1, dTime);
  // An owner that takes top-down rows reads them from the graph's buffer:
  // no copy on the way. While it keeps up it is called from here, with the
  // buffer as it lies; else the buffer is kept for the notification thread.
  if (m_Params.bTopDownRows) {
    if (m_Frames.WriteInPlace(sample.pData, sample.nSize, dTime)) {
      m_nFramesDelivered.fetch_add(1);
      return;
    }
    // A converted picture is the graph's own copy: it is not lent.
    DShowMgr::TFrameLease lease;
    lease.pRelease = &ReleaseSampleLease;
    if (!bConverted && LeaseSample(sample, &lease.pData, &lease.nBytes, &lease.pHandle) &&
        m_Frames.WriteLease(lease, dTime)) {
      m_nFramesDelivered.fetch_add(1);
      return;
    }
  }
  if (m_Frames.Write(sample.pData, sample.nSize, dTime)) m_nFramesDelivered.fetch_add(1);
}

std::int32_t CDVGraph::RunLoop() {
  GstElement* pipeline;
  GstBus* bus;
  // A session that records from its start has its first stretch in place
  // before the first frame; a switch held while the graph was built is
  // taken here.
  if (!m_bGrabMode) {
    {
      std::lock_guard lock(m_SwitchLock);
      m_bLoopStarted = true;
    }
    FollowRecordFlag();
  }
  {
    std::lock_guard lock(m_Lock);
    pipeline = m_pPipeline;
    bus = m_pBus;
    if (!pipeline || !bus) return kCaptureFail;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      SetStartFailure("The device did not start.");
      return kCaptureFail;
    }
    SetState(DShowMgr::GRAPH_RUNNING);
  }
  // A grab of a device without video has nothing to wait for.
  if (m_bGrabMode && !m_pGrabber) return kCaptureOk;
  const auto deadline = std::chrono::steady_clock::now() + GrabTimeout();
  // A grab waits for its first frame, a recording session follows the
  // owner's record flag: both look often. A streaming preview sleeps on its
  // bus until a message, the streaming thread's wake-up or the step.
  const int nStepMs = (m_bGrabMode || Records()) ? kWaitStepMs : kStreamWaitStepMs;
  for (;;) {
    bool bEnd = false;
    bool bError = false;
    GstMessage* msg = gst_bus_timed_pop(bus, static_cast<GstClockTime>(nStepMs) * GST_MSECOND);
    while (msg) {
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) bEnd = true;
      // A sound output that gave the clock and lost it: a new one is chosen.
      DShowMgr::AnswerClockLost(pipeline, msg);
      // A recording stretch's failure ends the stretch, not the preview.
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR && !TakeRecordingError(msg)) {
        bError = true;
        GError* error = nullptr;
        gst_message_parse_error(msg, &error, nullptr);
        std::string reason =
            std::string("The device failed: ") + (error ? error->message : "an error of its graph");
        if (reason.back() != '.') reason += '.';
        SetStartFailure(reason);
        g_clear_error(&error);
      }
      gst_message_unref(msg);
      msg = gst_bus_pop(bus);
    }
    if (m_bSizeMismatch.load()) {
      SetStartFailure("The device sends pictures of another size than the channel's.");
      return kCaptureFail;
    }
    if (m_bGrabMode) {
      if (m_bGrabReady.load()) return kCaptureOk;
      // A grab that gets no frame fails: there is no picture to show.
      if (bEnd || bError || OwnerStopped() || std::chrono::steady_clock::now() > deadline)
        return kCaptureFail;
      continue;
    }
    FollowRecordFlag();
    NoteStretchEnd();
    LogNegotiatedFormat();
    if (bError) return m_nFramesDelivered.load() > 0 ? kCaptureOk : kCaptureFail;
    if (bEnd || OwnerStopped()) return kCaptureOk;
  }
}

void CDVGraph::NoteStretchEnd() {
  const bool bOpen = m_bRecordingNow.load();
  if (bOpen == m_bStretchOpen) return;
  m_bStretchOpen = bOpen;
  if (bOpen || !m_pRecordSwitch) return;
  // The stretch just closed is the last file made; a file with frames is
  // kept.
  const std::vector<std::string> created = m_pRecordSwitch->CreatedFiles();
  if (created.empty()) return;
  const std::vector<std::string> kept = m_pRecordSwitch->KeptFiles();
  if (std::find(kept.begin(), kept.end(), created.back()) != kept.end()) return;
  std::string text = "The recording into \"" + created.back() +
                     "\" got no picture from the device: the file is empty and is not kept.";
  if (m_Params.pRecordingBlock) {
    const std::int32_t nChannel = m_Params.nChannelIndex;
    if (nChannel >= 0 && nChannel < 4) text = "Channel " + std::to_string(nChannel + 1) + ": " + text;
  }
  SetRecordError(text);
  platform::ShowMessage(text);
}

void CDVGraph::WakeRunLoop() {
  // Once per session: the run loop then finds what changed.
  if (m_bRunLoopWoken.exchange(true) || !m_pGrabber) return;
  GstElement* element = m_pGrabber->Element();
  gst_element_post_message(
      element, gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty("WakeRunLoop")));
}

void CDVGraph::TearDown() {
  GstElement* pipeline;
  {
    std::lock_guard lock(m_Lock);
    pipeline = m_pPipeline;
  }
  // An open stretch is closed while the graph still runs, so its file ends
  // complete.
  FinishRecording();
  NoteStretchEnd();
  // Out of the lock: stopping the graph waits for its streaming threads,
  // which may be in a control call's way.
  if (pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  }
  {
    std::lock_guard frames(m_FramesLock);
    m_Frames.Stop();
  }
  std::lock_guard lock(m_Lock);
  if (m_pGrabber) m_pGrabber->SetCallback(nullptr);
  if (m_pVolume) gst_object_unref(m_pVolume);
  if (m_pDvDecoder) gst_object_unref(m_pDvDecoder);
  if (m_pPace) gst_object_unref(m_pPace);
  m_pPace = nullptr;
  m_bPaceSet = false;  // a graph built again counts its pace from its own first frame
  if (m_pBus) gst_object_unref(m_pBus);
  m_pVolume = nullptr;
  m_pDvDecoder = nullptr;
  m_pBus = nullptr;
  delete m_pGrabber;
  delete m_pNullRenderer;
  delete m_pCallback;
  m_pGrabber = nullptr;
  m_pNullRenderer = nullptr;
  m_pCallback = nullptr;
  m_pRecordSwitch.reset();
  m_pRecordBranch.reset();
  if (m_pPipeline) gst_object_unref(m_pPipeline);
  m_pPipeline = nullptr;
  if (m_nState.load() != 0) SetState(DShowMgr::GRAPH_NONE);
}

void CDVGraph::DeliverGrab() {
  if (m_nGrabWidth <= 0 || m_nGrabHeight <= 0) return;
  m_pRequest->nWidth = m_nGrabWidth;
  m_pRequest->nHeight = m_nGrabHeight;
  if (!m_Params.pCallback) {
    CopyToRequestFrame();
    return;
  }
  // The owner's callback gets the frame as bottom-up DIB rows of the
  // grabbed depth.
  const std::int32_t nBits = m_eGrabbed == PF_RGB32 ? 32 : 24;
  const std::size_t nRow = static_cast<std::size_t>(m_nGrabWidth) * (nBits / 8);
  const std::size_t nStride = (nRow + 3) / 4 * 4;
  m_GrabDib.assign(nStride * static_cast<std::size_t>(m_nGrabHeight), 0);
  for (std::int32_t y = 0; y < m_nGrabHeight; ++y)
    std::memcpy(m_GrabDib.data() + nStride * static_cast<std::size_t>(m_nGrabHeight - 1 - y),
                m_GrabRows.data() + nRow * static_cast<std::size_t>(y), nRow);
  m_GrabHeader = Dib::TBitmapInfoHeader{};
  m_GrabHeader.biWidth = m_nGrabWidth;
  m_GrabHeader.biHeight = m_nGrabHeight;
  m_GrabHeader.biBitCount = static_cast<std::uint16_t>(nBits);
  m_GrabHeader.biSizeImage = static_cast<std::uint32_t>(m_GrabDib.size());
  TMediaFrameNotice notice;
  notice.ePixelFormat = m_eGrabbed;
  notice.nWidth = m_nGrabWidth;
  notice.nHeight = m_nGrabHeight;
  notice.pRgbData = m_GrabDib.data();
  notice.nRgbSize = static_cast<std::int32_t>(m_GrabDib.size());
  notice.pHeader = &m_GrabHeader;
  m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_FRAME, &m_Sender, &notice);
}

bool CDVGraph::CopyToRequestFrame() {
  const TSourcePurpose ePurpose = m_pRequest->ePurpose;
  if (ePurpose != SRC_GRAB_FRAME && ePurpose != SRC_GRAB_FRAME_CONFIG) return false;
  if (m_pRequest->ePixelFormat != PF_RGB32 || !m_pRequest->pFrameBuffer) return false;
  if (m_eGrabbed != PF_RGB24 && m_eGrabbed != PF_RGB32) return false;
  TFrameBuffer* pFrame = m_pRequest->pFrameBuffer;
  const std::int32_t nWidth = m_nGrabWidth;
  const std::int32_t nHeight = m_nGrabHeight;
  if (!Codecs::PrepareFrame(pFrame, PF_RGB32, nWidth, nHeight, 0)) return false;
  const std::size_t nPixel = m_eGrabbed == PF_RGB32 ? 4 : 3;
  const std::size_t nRow = static_cast<std::size_t>(nWidth) * nPixel;
  for (std::int32_t y = 0; y < nHeight; ++y) {
    const std::uint8_t* pSrc = m_GrabRows.data() + nRow * static_cast<std::size_t>(y);
    std::uint8_t* pDest = pFrame->pBuffer + static_cast<std::size_t>(nHeight - 1 - y) * pFrame->nStride;
    for (std::int32_t x = 0; x < nWidth; ++x) {
      pDest[4 * x + 0] = pSrc[nPixel * x + 0];
      pDest[4 * x + 1] = pSrc[nPixel * x + 1];
      pDest[4 * x + 2] = pSrc[nPixel * x + 2];
      pDest[4 * x + 3] = 0;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Control

bool CDVGraph::SetStateLocked(int nGstState, std::int32_t nState) {
  if (!m_pPipeline) return false;
  if (gst_element_set_state(m_pPipeline, static_cast<GstState>(nGstState)) == GST_STATE_CHANGE_FAILURE)
    return false;
  SetState(nState);
  return true;
}

int CDVGraph::Play() {
  std::lock_guard lock(m_Lock);
  const std::int32_t nState = m_nState.load();
  if (nState != DShowMgr::GRAPH_STOPPED && nState != DShowMgr::GRAPH_PAUSED) return 0;
  return SetStateLocked(GST_STATE_PLAYING, DShowMgr::GRAPH_RUNNING) ? 0 : -1;
}

int CDVGraph::Stop() {
  std::lock_guard lock(m_Lock);
  const std::int32_t nState = m_nState.load();
  if (nState == DShowMgr::GRAPH_STOPPED || nState == DShowMgr::GRAPH_NONE) return 0;
  return SetStateLocked(GST_STATE_PAUSED, DShowMgr::GRAPH_STOPPED) ? 0 : -1;
}

int CDVGraph::Pause() {
  std::lock_guard lock(m_Lock);
  if (m_nState.load() != DShowMgr::GRAPH_RUNNING) return 0;
  return SetStateLocked(GST_STATE_PAUSED, DShowMgr::GRAPH_PAUSED) ? 0 : -1;
}

bool CDVGraph::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  std::lock_guard lock(m_Lock);
  if (!m_pPipeline || !m_pVolume) return false;
  m_nVolume = DShowMgr::VolumeToMillibel(nLevel, nMaximum);
  if (m_bMuted) {
    m_nRememberedVolume = m_nVolume;  // heard when the sound comes back
    return true;
  }
  g_object_set(m_pVolume, "volume", DShowMgr::MillibelToGain(m_nVolume), nullptr);
  return true;
}

bool CDVGraph::EnableSound(bool bOn) {
  std::lock_guard lock(m_Lock);
  if (!m_pPipeline || !m_pVolume) return false;
  if (bOn) {
    if (m_bMuted) m_nVolume = m_nRememberedVolume;
    m_bMuted = false;
  } else if (!m_bMuted) {
    m_nRememberedVolume = m_nVolume;
    m_bMuted = true;
  }
  g_object_set(m_pVolume, "volume", DShowMgr::MillibelToGain(m_nVolume), "mute", m_bMuted ? TRUE : FALSE,
               nullptr);
  return true;
}

double CDVGraph::AppliedGain() const {
  std::lock_guard lock(m_Lock);
  if (!m_pVolume) return -1.0;
  gdouble gain = 0.0;
  gboolean mute = FALSE;
  g_object_get(m_pVolume, "volume", &gain, "mute", &mute, nullptr);
  return mute ? 0.0 : gain;
}

}  // namespace DVGraph
