#include "io/dshow/dvd/dvd_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video-event.h>

#include "io/codecs/codec_common.h"
#include "io/dshow/dshow_mgr.h"
#include "io/dshow/dvd/dvd_core.h"
#include "io/dshow/dvd/dvd_ifo_check.h"
#include "io/dshow/dvd/dvd_text.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/elements/video_renderer.h"
#include "io/dshow/files/decoded_picture.h"
#include "io/dshow/files/frame_stream.h"
#include "io/dshow/gst_walk.h"
#include "io/dshow/sound_output.h"
#include "media/device_kinds.h"
#include "platform/message_sink.h"

using namespace ZarnTypes;
using namespace SampleGrabberFilter;

namespace DShowMgr {
namespace {

constexpr int kBusWaitMs = 20;

// The pictures of a DVD (MPEG-2, 4:2:0, BT.601 video range) in the forms
// the session converts: as they are, or spread to 4:4:4 where interlaced.
constexpr const char* kDvdPictureTypes =
    "video/x-raw,format=I420,colorimetry=bt601,interlace-mode=progressive; "
    "video/x-raw,format=Y444,colorimetry=bt601";

std::atomic<std::int64_t> g_nCommandTimeoutMs{3000};

// Sessions given up while a command was stuck in the DVD element: their
// graph and navigator thread stay alive, for nothing may free what the
// stuck thread uses.
std::mutex g_AbandonedLock;
std::vector<std::shared_ptr<TDvdCore>>* g_pAbandoned = nullptr;

}  // namespace

std::size_t AbandonedDvdGraphs() {
  std::lock_guard lock(g_AbandonedLock);
  return g_pAbandoned ? g_pAbandoned->size() : 0;
}

std::chrono::milliseconds DvdCommandTimeout() {
  return std::chrono::milliseconds(g_nCommandTimeoutMs.load());
}

void SetDvdCommandTimeout(std::chrono::milliseconds timeout) { g_nCommandTimeoutMs = timeout.count(); }

// ---------------------------------------------------------------------------

namespace {

// Whether a decoder the DVD element's own decoding bin may pick (rank
// marginal or above) takes the media type.
bool DecoderTakes(GstElementFactoryListType eKind, const char* pCaps) {
  GList* decoders =
      gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER | eKind, GST_RANK_MARGINAL);
  GstCaps* caps = gst_caps_from_string(pCaps);
  GList* taking = caps ? gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE) : nullptr;
  const bool bFound = taking != nullptr;
  gst_plugin_feature_list_free(taking);
  gst_plugin_feature_list_free(decoders);
  if (caps) gst_caps_unref(caps);
  return bFound;
}

// Whether the sound of a DVD audio format can be decoded: the type the DVD
// element's demultiplexer gives it, or the plain type a parser makes of it.
bool AudioDecoderPresent(int nFormat) {
  switch (nFormat) {
    case DvdAttributes::AUDIO_FORMAT_AC3:
      return DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-private1-ac3") ||
             DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-ac3");
    case DvdAttributes::AUDIO_FORMAT_MPEG1:
    case DvdAttributes::AUDIO_FORMAT_MPEG1_DRC:
    case DvdAttributes::AUDIO_FORMAT_MPEG2:
    case DvdAttributes::AUDIO_FORMAT_MPEG2_DRC:
      return DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/mpeg,mpegversion=(int)1");
    case DvdAttributes::AUDIO_FORMAT_LPCM:
      return DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-private1-lpcm") ||
             DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-lpcm");
    case DvdAttributes::AUDIO_FORMAT_DTS:
      return DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-private1-dts") ||
             DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-dts");
    default: return true;  // the DVD element tells of others itself
  }
}

// Loads the plug-ins a DVD graph is made of: the DVD element, the overlay,
// the conversions, and for the DVD's pictures and sound the parser and
// decoder its decoding bin picks first. A plug-in is loaded once per
// process, under GStreamer's loading lock, and the library behind a decoder
// can take seconds to load on a busy machine; meanwhile no thread of the
// process can be started. Done beside the volume's check, the graphs built
// after it find them loaded.
//
// The DVD element makes its parts when it is readied, and registers the type
// of one of them (its demultiplexer) on first use without a guard: two
// graphs readied at once by two channels could both register it, and the
// loser would get no demultiplexer and fail as if a plug-in were missing.
// One DVD element of no volume is readied here, once per process, before
// any graph is: its parts' types are registered then, and every graph is
// readied beside the others. (Readying opens no volume.)
void LoadDvdPlugins() {
  for (const char* name : {"rsndvdbin", "dvdspu", "videoconvert", "capsfilter", "audioconvert",
                           "audioresample", "volume", "fakesink"})
    if (GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name)) {
      if (GstPluginFeature* loaded = gst_plugin_feature_load(feature)) gst_object_unref(loaded);
      gst_object_unref(feature);
    }
  const std::pair<GstElementFactoryListType, const char*> types[] = {
      {GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, "video/mpeg,mpegversion=(int)2,systemstream=(boolean)false"},
      {GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-private1-ac3"},
      {GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, "audio/x-ac3"}};
  for (const auto& [eKind, pCaps] : types) {
    GstCaps* caps = gst_caps_from_string(pCaps);
    if (!caps) continue;
    for (const GstElementFactoryListType eRole :
         {GST_ELEMENT_FACTORY_TYPE_PARSER, GST_ELEMENT_FACTORY_TYPE_DECODER}) {
      GList* all = gst_element_factory_list_get_elements(eRole | eKind, GST_RANK_MARGINAL);
      GList* taking = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
      taking = g_list_sort(taking, gst_plugin_feature_rank_compare_func);
      if (taking)
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(taking->data)))
          gst_object_unref(loaded);
      gst_plugin_feature_list_free(taking);
      gst_plugin_feature_list_free(all);
    }
    gst_caps_unref(caps);
  }
  if (GstElement* source = gst_element_factory_make("rsndvdbin", nullptr)) {
    gst_object_ref_sink(source);
    g_object_set(source, "device", "", nullptr);
    gst_element_set_state(source, GST_STATE_READY);
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
  }
}

}  // namespace

bool PrepareDvdElements() {
  if (!RegisterElements()) return false;
  static std::once_flag loaded;
  std::call_once(loaded, LoadDvdPlugins);
  return true;
}

bool DvdDecoderPresent() {
  if (!RegisterElements()) return false;
  for (const char* name : {"rsndvdbin", "dvdspu"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return DecoderTakes(GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO,
                      "video/mpeg,mpegversion=(int)2,systemstream=(boolean)false");
}

std::string DvdRenderStatus(const TDvdVolumeInfo& info) {
  if (!RegisterElements()) return {};
  bool bAudioFails = false;
  for (const TDvdTitleInfo& title : info.titles)
    for (const DvdAttributes::TAudioAttributes& audio : title.audioAttributes)
      if (!AudioDecoderPresent(audio.format)) bAudioFails = true;
  if (!bAudioFails) return {};
  // The graph's streams: the pictures, the sound and the subpictures.
  char text[1000];
  std::snprintf(text, sizeof text, "* %d out of %d DVD-Video streams failed to render properly\n", 1, 3);
  return std::string(text) + "    - audio stream\n";
}

// ---------------------------------------------------------------------------

CDvdGraph::CDvdGraph() = default;

CDvdGraph::~CDvdGraph() { Close(); }

void CDvdGraph::Close() {
  if (!m_pCore || m_bClosed.exchange(true)) return;
  TDvdCore& core = *m_pCore;
  core.queue.Close();
  core.bDetached = true;
  core.frames.Stop();
  // A command running now (the closed queue takes no new one) normally
  // comes back at once; one that has not come back within the commands'
  // time-out is stuck in the DVD element.
  if (core.state.Read().bFailed || !core.queue.WaitIdle(DvdCommandTimeout())) {
    // The navigator thread is inside the DVD element and may never come
    // back; neither may a state change of the graph. Leave both behind.
    if (core.navigator.joinable()) core.navigator.detach();
    std::lock_guard lock(g_AbandonedLock);
    if (!g_pAbandoned) g_pAbandoned = new std::vector<std::shared_ptr<TDvdCore>>;
    g_pAbandoned->push_back(m_pCore);
    return;
  }
  if (core.navigator.joinable()) core.navigator.join();
  if (core.pPipeline) gst_element_set_state(core.pPipeline, GST_STATE_NULL);
}

bool CDvdGraph::Open(TMediaRequest* pRequest) {
  if (!pRequest) return false;
  TSourceParams* pParams = SourceParamsOf(*pRequest);
  if (!pParams) return false;
  m_pRequest = pRequest;
  m_Params = *pParams;
  m_Sender = MakeSender(m_Params);
  switch (pRequest->ePurpose) {
    case SRC_GRAB_FRAME:
    case SRC_GRAB_FRAME_RGB24:
    case SRC_GRAB_FRAME_CONFIG: m_bGrabMode = true; break;
    case SRC_STREAM: m_bGrabMode = false; break;
    default: return false;
  }
  // The pane that shows the channel. A channel that no pane shows gets no
  // graph: its owner does not answer. A one-shot grab without an owner
  // (its picture goes to the request's frame buffer) has no pane to ask.
  if (m_Params.pCallback) {
    TDvdRequest window;
    window.nOp = 1;
    window.nCommand = DVD_CMD_VIDEO_WINDOW;
    m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_VIDEO_WINDOW, &m_Sender, &window);
    if (!window.bOk || !window.pWindow) return false;
    m_pVideoWindow = window.pWindow;
    m_VideoRect = window.rect;
  } else if (!m_bGrabMode) {
    return false;
  }
  m_Folder = (pRequest->pPath && !pRequest->pPath->empty()) ? *pRequest->pPath : std::string("/dev/dvd");
  // GStreamer's start in this process (its plug-in registry read, the
  // program's own elements registered, the graph's plug-ins loaded: seconds
  // on a busy machine) goes on beside the volume's check, which runs in a
  // process of its own.
  std::future<bool> elements = std::async(std::launch::async, &PrepareDvdElements);
  // Tables that would end the process inside the DVD element are read in
  // a child first; a volume that is no volume at all is left to the DVD
  // element, which says so in its own words.
  std::string damage;
  const TDvdVolumeCheck eCheck = CheckDvdVolumeApart(m_Folder, &damage);
  if (eCheck == DVD_VOLUME_DAMAGED) {
    std::fprintf(stderr, "tovrin: DVD volume %s refused: %s\n", m_Folder.c_str(), damage.c_str());
    platform::ShowMessage(damage, kDvdRenderFailedCaption);
    return false;
  }
  if (!elements.get()) return false;
  // The volume's titles and streams, and what of them this platform cannot
  // play: the user may go on without it (a disc without sound).
  if (eCheck == DVD_VOLUME_GOOD) {
    ReadDvdVolumeInfo(m_Folder, &m_Info);
    ReadDvdText(m_Folder, &m_Info.texts);
    const std::string status = DvdRenderStatus(m_Info);
    if (!status.empty() &&
        platform::ShowMessage(status + kDvdRenderQuestion, kDvdRenderWarningCaption,
                              platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
      return false;
  }
  if (!BuildGraph()) return false;
  if (!StartGraph()) return false;
  if (pRequest->nDeviceCategory != ZarnTypes::SDC_DVD) pRequest->nDeviceKind = ZarnTypes::SDC_DVD;
  return true;
}

bool CDvdGraph::BuildGraph() {
  if (!RegisterElements()) return false;
  if (!DvdDecoderPresent()) {
    platform::ShowMessage(kNoDvdDecoder);
    return false;
  }
  auto core = std::make_shared<TDvdCore>();
  core->bStreamMode = !m_bGrabMode;
  core->bRgb32 = m_pRequest->ePixelFormat == PF_RGB32;
  if (core->bStreamMode) {
    core->audioSinkName = ChooseSoundSink(SOUND_SEEKS_RUNNING);
  }
  core->pPipeline = gst_pipeline_new(GraphName(core.get()).c_str());
  core->pSource = gst_element_factory_make("rsndvdbin", "DvdSource");
  core->pOverlay = gst_element_factory_make("dvdspu", "SubpictureOverlay");
  GstElement* convert = gst_element_factory_make("videoconvert", "VideoConvert");
  core->pGrabber = new CSampleGrabber("SGvid");
  core->pRenderer = new CNullRenderer("NullRenderer");
  if (!core->pPipeline || !core->pSource || !core->pOverlay || !convert || !core->pGrabber->Valid() ||
      !core->pRenderer->Valid()) {
    // A build without the DVD elements: no renderer can be added.
    for (GstElement* e : {core->pSource, core->pOverlay, convert})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    core->pSource = core->pOverlay = nullptr;
    return false;
  }
  // The overlay's pictures reach the grabber as the decoder gives them and
  // are converted by the session (SampleCB). The converter passes them
  // through, and takes a form the kernels do not (interlaced 4:2:0,
  // another matrix) into the last one taken, or at first into that of a
  // DVD's own pictures.
  core->pGrabber->SetAcceptedMediaType(kDvdPictureTypes);
  core->pGrabber->SetVideoMetaAccepted(true);
  if (GstPad* pConverterSink = gst_element_get_static_pad(convert, "sink")) {
    FollowDecodedPictures(pConverterSink, core->pGrabber);
    gst_object_unref(pConverterSink);
  }
  g_object_set(core->pSource, "device", m_Folder.c_str(), nullptr);
  core->pRenderer->SetSync(core->bStreamMode);
  core->pGrabber->SetCallback(core.get());
  GstBin* bin = GST_BIN(core->pPipeline);
  gst_bin_add_many(bin, core->pSource, core->pOverlay, convert, core->pGrabber->Element(),
                   core->pRenderer->Element(), nullptr);
  if (!gst_element_link_many(core->pOverlay, convert, core->pGrabber->Element(), core->pRenderer->Element(),
                             nullptr)) {
    m_pCore = core;
    return false;
  }
  g_signal_connect(core->pSource, "pad-added", G_CALLBACK(&TDvdCore::PadAdded), core.get());
  if (GstPad* video = gst_element_get_static_pad(core->pOverlay, "video")) {
    gst_pad_add_probe(video, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TDvdCore::StillProbe, core.get(), nullptr);
    gst_object_unref(video);
  }
  core->pBus = gst_element_get_bus(core->pPipeline);
  core->nTitleFormat = static_cast<std::int32_t>(gst_format_get_by_nick("title"));
  core->nChapterFormat = static_cast<std::int32_t>(gst_format_get_by_nick("chapter"));
  if (m_Params.pVolumeLevel && m_Params.pVolumeMaximum)
    core->nMillibel = VolumeToMillibel(m_Params.pVolumeLevel->load(), m_Params.pVolumeMaximum->load());
  if (m_Params.pSoundFlag) core->bMuted = !m_Params.pSoundFlag->load();
  m_pCore = core;
  // The renderer, tried in the platform's order on the graph as built (the
  // grabber's null renderer is in it): none that can be added fails the
  // build without a box; so does a refused destination rectangle.
  DShowVideoRenderer::TVideoWindow window;
  window.pHandle = m_pVideoWindow;
  window.client = m_VideoRect;
  std::weak_ptr<TDvdCore> weak = core;
  m_pVideoRenderer = DShowVideoRenderer::AddFirstRenderer(
      bin, window, false,
      DShowVideoRenderer::RendererSearchOrder(
          [weak](Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) {
            const std::shared_ptr<TDvdCore> locked = weak.lock();
            return locked && locked->PictureDib(pHeader, pBits);
          }));
  if (!m_pVideoRenderer || m_pVideoRenderer->SetVideoPosition(&m_VideoRect) != DShowVideoRenderer::kOk)
    return false;
  return true;
}

bool CDvdGraph::StartGraph() {
  TDvdCore& core = *m_pCore;
  // The way to the owner is set before the pipeline starts: its first
  // picture may reach the grabber before the start returns, and the
  // pictures' hand-off starts with the first.
  if (core.bStreamMode && m_Params.pCallback) {
    // Values, not the session: the frame stream ends before the session does.
    const TMediaOwnerCallback pCallback = m_Params.pCallback;
    const TMediaSender sender = m_Sender;
    core.deliver = [pCallback, sender](const TMediaFrameNotice& notice) {
      TMediaFrameNotice copy = notice;
      pCallback(sender.pContext, MEDIA_NOTIFY_FRAME, &sender, &copy);
    };
  }
  const GstStateChangeReturn eReady = gst_element_set_state(core.pPipeline, GST_STATE_READY);
  // The DVD element makes its demultiplexer and audio selector when readied.
  GstElement* pDemultiplexer = gst_bin_get_by_name(GST_BIN(core.pSource), "dvddemux");
  GstElement* pSelector = gst_bin_get_by_name(GST_BIN(core.pSource), "audioselect");
  if (pDemultiplexer && pSelector) core.audioHold.Attach(pDemultiplexer, pSelector);
  GstElement* pSubpictureSelector = gst_bin_get_by_name(GST_BIN(core.pSource), "subpselect");
  if (pDemultiplexer) core.subpictureHold.Attach(pDemultiplexer, pSubpictureSelector, core.pOverlay);
  if (pSubpictureSelector) gst_object_unref(pSubpictureSelector);
  if (pDemultiplexer) gst_object_unref(pDemultiplexer);
  if (pSelector) gst_object_unref(pSelector);
  if (eReady == GST_STATE_CHANGE_FAILURE ||
      gst_element_set_state(core.pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The DVD element says why on the bus (a missing drive, a file, a folder
    // that holds no volume): shown once, as the reason the graph failed.
    std::string reason;
    GstMessage* msg = gst_bus_timed_pop_filtered(core.pBus, 500 * GST_MSECOND, GST_MESSAGE_ERROR);
    if (msg) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      if (error && error->message) reason = error->message;
      if (error) g_error_free(error);
      gst_message_unref(msg);
    }
    if (reason.empty()) reason = "The DVD volume cannot be played.";
    if (reason.size() > 100) reason.resize(100);
    platform::ShowMessage(reason, kDvdRenderFailedCaption);
    gst_element_set_state(core.pPipeline, GST_STATE_NULL);
    return false;
  }
  core.info = m_Info;
  core.pInfo = &core.info;
  core.state.Update([](TDvdSnapshot& s) {
    s.nState = DVD_STATE_PLAYING;
    s.nProhibited = 0xffffffffu;
  });
  std::shared_ptr<TDvdCore> shared = m_pCore;
  core.navigator = std::thread([shared] {
    pthread_setname_np(pthread_self(), kDvdNavigatorThreadName);
    shared->NavigatorLoop();
  });
  return true;
}

bool CDvdGraph::GrabHasItsPicture(std::chrono::steady_clock::time_point now) {
  TDvdCore& core = *m_pCore;
  const std::uint64_t nPictures = core.nFrames.load();
  if (nPictures == 0) return false;
  if (!m_FirstPicture) m_FirstPicture = now;
  if (!core.bInStill.load()) {
    // A menu shows its still once its pictures have passed (slowly on a
    // busy machine); a title may show none.
    return core.state.Read().nTitle > 0 && now - *m_FirstPicture >= kDvdGrabStillWait;
  }
  if (!m_StillPicture) m_StillPicture = now;
  const std::uint64_t nTaken = core.nSubpictureTaken.load();
  const std::uint64_t nHighlights = core.nHighlightsTaken.load();
  const bool bComposed = nTaken > 0 && nTaken == core.nSubpictureSent.load() && nHighlights > 0 &&
                         nHighlights == core.nHighlightsSent.load();
  // The overlay draws the still's picture just after the still's word has
  // passed it: the picture is taken once no new one came between two looks.
  const bool bSettled = bComposed && m_nComposedPictures == nPictures;
  m_nComposedPictures = bComposed ? nPictures : 0;
  return bSettled || now - *m_StillPicture >= kDvdGrabSubpictureWait;
}

bool CDvdGraph::RunLoop() {
  if (!m_pCore) return false;
  TDvdCore& core = *m_pCore;
  const auto start = std::chrono::steady_clock::now();
  bool bOk = true;
  for (;;) {
    GstMessage* msg = gst_bus_timed_pop(core.pBus, kBusWaitMs * GST_MSECOND);
    if (msg) {
      const GstMessageType type = GST_MESSAGE_TYPE(msg);
      // A failed sound output is taken up again; the title plays on.
      const bool bSoundError =
          core.bSoundBranchMade.load() && core.soundFailure.TakeError(msg, core.soundBranchMade);
      gst_message_unref(msg);
      // Answered on the navigator thread, which makes every other call
      // into the DVD element.
      if (type == GST_MESSAGE_CLOCK_LOST) core.bClockLost = true;
      if (type == GST_MESSAGE_ERROR && !bSoundError) {
        bOk = false;
        break;
      }
      if (type == GST_MESSAGE_EOS) break;
    }
    if (m_Params.pStopFlag && m_Params.pStopFlag->load()) break;
    if (core.queue.Stuck(DvdCommandTimeout()) || core.state.Read().bFailed) {
      core.state.Update([](TDvdSnapshot& s) { s.bFailed = true; });
      bOk = false;
      break;
    }
    if (m_bGrabMode) {
      const auto now = std::chrono::steady_clock::now();
      if (GrabHasItsPicture(now)) {
        core.bGrabClosed = true;
        break;
      }
      if (now - start > kDvdGrabTimeout) {
        // A picture that came is still the volume's picture.
        core.bGrabClosed = true;
        bOk = core.nFrames.load() > 0;
        break;
      }
    }
  }
  if (m_bGrabMode) FinishGrab(bOk && core.nFrames.load() > 0);
  return bOk && (!m_bGrabMode || core.nFrames.load() > 0);
}

void CDvdGraph::FinishGrab(bool bPicture) {
  if (!bPicture || !m_pRequest || !m_pCore) return;
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  if (!m_pCore->PictureSize(&nWidth, &nHeight)) return;
  m_pRequest->nWidth = nWidth;
  m_pRequest->nHeight = nHeight;
  if (m_pRequest->pFrameBuffer && m_pRequest->ePixelFormat == PF_RGB32)
    m_pCore->PictureToFrame(m_pRequest->pFrameBuffer);
  if (m_pRequest->ePurpose == SRC_GRAB_FRAME && m_Params.eExtensionTag == MEDIA_REQ_DVD)
    if (TDvdDirectoryRecord* pRecord = m_Params.pExtension.Get<TDvdDirectoryRecord>())
      StoreDvdDirectory(*pRecord, m_Folder);
}

// ---------------------------------------------------------------------------
// Control

bool CDvdGraph::Navigate(std::function<bool(TDvdCore&)> job) {
  if (!m_pCore) return false;
  std::shared_ptr<TDvdCore> core = m_pCore;
  if (core->state.Read().bFailed) return false;
  const auto result = core->queue.Call(
      [core, job = std::move(job)] {
        const bool bOk = job(*core);
        core->Refresh();
        return bOk;
      },
      DvdCommandTimeout());
  if (result == CDvdCommandQueue::JOB_TIMED_OUT) {
    core->state.Update([](TDvdSnapshot& s) { s.bFailed = true; });
    return false;
  }
  return result == CDvdCommandQueue::JOB_DONE;
}

int CDvdGraph::Play() {
  const bool bOk = Navigate([](TDvdCore& core) {
    const TDvdSnapshot now = core.state.Read();
    if (now.nState == DVD_STATE_NONE) return false;
    if (now.nState == DVD_STATE_PLAYING) {
      // Playing already: only a still of a title has anything to end. The
      // DVD element ends a still only when its time is up or the disc
      // branches: the step to the next program (the title's next chapter,
      // or what follows the title's last one) ends it and goes on from
      // there. A menu's still waits for a button.
      core.Refresh();
      if (core.state.Read().nTitle <= 0 || !core.bInStill.load()) return false;
      return core.SendKey("period");
    }
    if (now.nState == DVD_STATE_BUILT) {
      // Stopped: the navigator was reset, and the disc starts again as the
      // DVD element starts a disc (its title menu, else its root menu,
      // else its first title), with the disc's own streams.
      core.audioHold.Hold(-1);
      core.subpictureHold.Release();
      core.nAudioStream = -1;
      if (!core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU) &&
          !core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU) && !core.SeekTo(core.nTitleFormat, 1))
        return false;
      // Each of those flushed the pipeline before it returned: what comes
      // now is the disc's start.
      core.bHeld = false;
    }
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_PLAYING; });
    return gst_element_set_state(core.pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  });
  return bOk ? 0 : -1;
}

int CDvdGraph::Pause() {
  const bool bOk = Navigate([](TDvdCore& core) {
    const bool bDone = gst_element_set_state(core.pPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_PAUSED; });
    return bDone;
  });
  return bOk ? 0 : -1;
}

int CDvdGraph::Stop() {
  // The graph holds still where it is; the next Play starts the disc anew
  // (the navigator is reset on a stop).
  const bool bOk = Navigate([](TDvdCore& core) {
    if (core.state.Read().nState == DVD_STATE_NONE) return false;
    {
      std::lock_guard hold(core.holdLock);
      core.bHeld = true;
    }
    const bool bDone = gst_element_set_state(core.pPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    core.state.Update([](TDvdSnapshot& s) { s.nState = DVD_STATE_BUILT; });
    return bDone;
  });
  return bOk ? 0 : -1;
}

TDvdSnapshot CDvdGraph::Snapshot() const { return m_pCore ? m_pCore->state.Read() : TDvdSnapshot{}; }

std::string CDvdGraph::Describe() const {
  if (!m_pCore) return "no graph\n";
  const TDvdSnapshot s = Snapshot();
  char head[260];
  std::snprintf(
      head, sizeof head,
      "title %d chapter %d time %.3f s state %d%s%s; %llu pictures (%llu opening ones held back%s), "
      "%llu sound samples\n",
      s.nTitle, s.nChapter, static_cast<double>(s.nTime) / 1e7, s.nState, s.bStill ? " still" : "",
      s.bFailed ? " failed" : "", static_cast<unsigned long long>(m_pCore->nFrames.load()),
      static_cast<unsigned long long>(m_pCore->nOpeningHeld.load()),
      m_pCore->bOpening.load() ? ", still holding" : "",
      static_cast<unsigned long long>(SoundSamplesCarried()));
  return std::string(head) + "subpictures: " + m_pCore->subpictureHold.Describe() + "\n" +
         DescribeDvdPipeline(m_pCore->pPipeline);
}

bool CDvdGraph::Failed() const { return m_pCore && m_pCore->state.Read().bFailed; }

bool CDvdGraph::GetPosition(TMediaPosition* pPosition) const {
  if (!pPosition || !m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nTitle <= 0) return false;  // a menu has no place in a title
  const TDvdTitleInfo* title = (s.nTitle > 0 && s.nTitle <= static_cast<std::int32_t>(m_Info.titles.size()))
                                   ? &m_Info.titles[s.nTitle - 1]
                                   : nullptr;
  const TDvdTimeCode code = DvdTimeCodeOf(s.nTime, title ? title->nFramesPerSecond : 25);
  *pPosition = TMediaPosition{};
  pPosition->eKind = MEDIA_POS_DVD_LOCATION;
  pPosition->nPosition = s.nTime;
  pPosition->nHours = static_cast<std::uint8_t>(code.nHours);
  pPosition->nMinutes = static_cast<std::uint8_t>(code.nMinutes);
  pPosition->nSeconds = static_cast<std::uint8_t>(code.nSeconds);
  pPosition->nFrames = static_cast<std::uint8_t>(code.nFrames);
  pPosition->nTitle = s.nTitle;
  pPosition->nChapter = s.nChapter;
  return true;
}

bool CDvdGraph::SoundStalled() const { return m_pCore && m_pCore->bSoundStalled.load(); }

bool CDvdGraph::GetProgress(TMediaProgress* pProgress) const {
  if (!pProgress) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nTitleLength <= 0) return false;
  pProgress->nPosition = s.nTime / 10000000 * 10000000;
  pProgress->nDuration = s.nTitleLength;
  return true;
}

bool CDvdGraph::SeekToFraction(std::int32_t nNumerator, std::int32_t nDenominator) {
  if (nDenominator == 0 || nNumerator == nDenominator) return false;
  return Navigate([nNumerator, nDenominator](TDvdCore& core) {
    // A fraction of the title on screen now.
    core.Refresh();
    const TDvdSnapshot now = core.state.Read();
    if (now.nTitle <= 0 || now.nTitleLength <= 0) return false;
    std::int64_t nPosition =
        static_cast<std::int64_t>(static_cast<float>(nNumerator) / static_cast<float>(nDenominator) *
                                  static_cast<float>(now.nTitleLength));
    nPosition = std::clamp<std::int64_t>(nPosition, 0, now.nTitleLength);
    // Whole seconds, as a time code of the title.
    const std::int64_t nTarget = nPosition / 10000000 * 10000000;
    return core.SeekTo(static_cast<std::int32_t>(GST_FORMAT_TIME), nTarget * 100);
  });
}

bool CDvdGraph::SetVolume(std::int32_t nLevel, std::int32_t nMaximum) {
  return SetAudioVolume(VolumeToMillibel(nLevel, nMaximum));
}

bool CDvdGraph::SetAudioVolume(std::int32_t nMillibel) {
  if (!m_pCore) return false;
  m_pCore->nMillibel = std::clamp(nMillibel, kVolumeSilence, kVolumeFull);
  m_pCore->ApplyVolume();
  return m_pCore->pVolume != nullptr;
}

bool CDvdGraph::EnableSound(bool bOn) {
  if (!m_pCore) return false;
  m_pCore->bMuted = !bOn;
  m_pCore->ApplyVolume();
  return m_pCore->pVolume != nullptr;
}

double CDvdGraph::AppliedGain() const {
  if (!m_pCore || !m_pCore->pVolume) return -1.0;
  gdouble gain = 0.0;
  g_object_get(m_pCore->pVolume, "volume", &gain, nullptr);
  return gain;
}

bool CDvdGraph::SetVideoRect(TDvdRequest& request) {
  m_VideoRect = request.rect;
  request.bOk =
      m_pVideoRenderer && m_pVideoRenderer->SetVideoPosition(&request.rect) == DShowVideoRenderer::kOk;
  return request.bOk;
}

const TDvdTitleInfo* CDvdGraph::CurrentTitleInfo() const {
  const TDvdSnapshot s = Snapshot();
  if (s.nTitle <= 0 || s.nTitle > static_cast<std::int32_t>(m_Info.titles.size())) return nullptr;
  return &m_Info.titles[s.nTitle - 1];
}

bool CDvdGraph::IsCommandAllowed(std::int32_t nCode) const {
  if (!m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.bFailed) return false;
  return IsDvdCommandAllowed(nCode, s.nDomain, s.nProhibited);
}

bool CDvdGraph::HandleKey(std::int32_t nKey) {
  TDvdRequest request;
  switch (nKey) {
    case DVD_KEY_ENTER: request.nCommand = DVD_CMD_ACTIVATE; break;
    case DVD_KEY_LEFT: request.nCommand = DVD_CMD_BUTTON_LEFT; break;
    case DVD_KEY_UP: request.nCommand = DVD_CMD_BUTTON_UP; break;
    case DVD_KEY_RIGHT: request.nCommand = DVD_CMD_BUTTON_RIGHT; break;
    case DVD_KEY_DOWN: request.nCommand = DVD_CMD_BUTTON_DOWN; break;
    default: return false;
  }
  return Command(request);
}

bool CDvdGraph::SelectAtPosition(double x, double y) {
  return Navigate([x, y](TDvdCore& core) {
    return core.SendUpstream(gst_navigation_event_new_mouse_move(x, y, GST_NAVIGATION_MODIFIER_NONE));
  });
}

bool CDvdGraph::ActivateAtPosition(double x, double y) {
  return Navigate([x, y](TDvdCore& core) {
    return core.SendUpstream(
        gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
  });
}

bool CDvdGraph::CurrentImage(Dib::TBitmapInfoHeader* pHeader, std::vector<std::uint8_t>* pBits) const {
  if (!m_pCore || !pHeader || !pBits) return false;
  return m_pCore->PictureDib(pHeader, pBits);
}

bool CDvdGraph::RecentSound(std::vector<std::int16_t>* pSamples, std::int32_t* pRate) const {
  if (!m_pCore || !pSamples) return false;
  std::lock_guard lock(m_pCore->soundLock);
  *pSamples = m_pCore->sound;
  if (pRate) *pRate = m_pCore->nSoundRate;
  return !m_pCore->sound.empty();
}

std::size_t CDvdGraph::SoundKept() { return kSoundKept; }

std::uint64_t CDvdGraph::SoundSamplesCarried() const {
  if (!m_pCore) return 0;
  std::lock_guard lock(m_pCore->soundLock);
  return m_pCore->nSoundCarried;
}

bool CDvdGraph::WaitForState(const std::function<bool(const TDvdSnapshot&)>& test,
                             std::chrono::milliseconds timeout) const {
  return m_pCore && m_pCore->state.WaitFor(test, timeout);
}

bool CDvdGraph::WaitForFrame(std::uint64_t nAfter, std::chrono::milliseconds timeout) const {
  if (!m_pCore) return false;
  return m_pCore->state.WaitFor([nAfter](const TDvdSnapshot& s) { return s.nFrames > nAfter; }, timeout);
}

bool CDvdGraph::WaitPicturesHandedOn(std::chrono::milliseconds timeout) const {
  return m_pCore && m_pCore->frames.WaitDrained(timeout);
}

}  // namespace DShowMgr
