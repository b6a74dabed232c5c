#include "io/dshow/dshow_mgr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "io/codecs/codec_common.h"
#include "io/dshow/dvd/dvd_graph.h"
#include "io/dshow/elements/sample_grabber.h"
#include "io/dshow/files/decoded_picture.h"
#include "io/dshow/files/file_graph_start.h"
#include "io/dshow/files/program_stream.h"
#include "io/dshow/files/url_source.h"
#include "io/dshow/recording/wm_sink_gst.h"
#include "io/dshow/sound_output.h"
#include "io/url_address.h"
#include "media/dib.h"
#include "media/source_kinds.h"

using namespace ZarnTypes;
using namespace SampleGrabberFilter;

namespace DShowMgr {

namespace {

constexpr int kWaitStepMs = 100;          // one pop of the bus
constexpr int kPrerollTimeoutMs = 15000;  // opening a file: damaged files fail long before
constexpr int kGrabTimeouts = 20;         // about 2.1 s of a running graph without a frame

std::atomic<CDShowMgr::TTestHook> g_pEndReadHook{nullptr};

// Runs on the thread that posts: notes how many seeks the graph had taken
// when its end of stream was posted.
GstBusSyncReply NoteEndPosted(GstBus*, GstMessage* pMessage, gpointer pData) {
  if (GST_MESSAGE_TYPE(pMessage) == GST_MESSAGE_EOS) {
    auto* pSeeks = static_cast<TSeeksAndEnd*>(pData);
    pSeeks->nAtEnd.store(pSeeks->nTaken.load());
  }
  return GST_BUS_PASS;
}

}  // namespace

void CDShowMgr::SetEndReadHook(TTestHook pHook) { g_pEndReadHook.store(pHook); }

// ---------------------------------------------------------------------------

class CAdaptorSGCB final : public CGrabberSampleCB {
 public:
  explicit CAdaptorSGCB(CDShowMgr* pOwner) : m_pOwner(pOwner) {}
  TGrabAnswer SampleCB(const TGrabSample& sample, bool) override {
    CDShowMgr& owner = *m_pOwner;
    if (sample.nStreamTime >= 0 && owner.m_Clock.BaseTime() >= 0) {
      // After a seek, frames before the target are decoded but not shown
      // (nor held at the gate: the frame a paused graph lets pass after a
      // seek is the one it lands on).
      const std::int64_t nFloor = owner.m_nSeekFloor.load();
      if (nFloor >= 0 && sample.nStreamTime < nFloor) {
        if (sample.nStreamTime > owner.m_nFloorDropped.load()) owner.m_nFloorDropped = sample.nStreamTime;
        return GRAB_DROP;
      }
    }
    // Paused or stopped: the frame waits here until Play, a seek or the end.
    if (!owner.m_Gate.Pass([&owner] { return owner.OwnerStopped(); })) return GRAB_DROP;
    const TFrameStamp stamp = owner.m_Clock.Stamp(sample.nStreamTime, sample.nDuration);
    owner.m_nLandedTime = sample.nStreamTime;
    owner.m_nLandedRunning = sample.nRunningTime;
    owner.m_nSamplesSeen.fetch_add(1);
    if (!sample.pData) return GRAB_PASS;
    owner.HoldSample(sample, stamp);
    return GRAB_PASS;
  }
  // A flush frees the streaming thread wherever it waits for the owner (the
  // gate, the hand-off): the graph's elements wait for that thread while
  // they flush.
  void FlushStarted() override {
    m_pOwner->m_Gate.BeginStreamFlush();
    m_pOwner->m_Frames.BeginStreamFlush();
  }
  void Flushed() override {
    m_pOwner->m_Frames.EndStreamFlush();
    m_pOwner->m_Gate.EndStreamFlush();
    m_pOwner->OnGraphFlushed();
  }
  void Ended() override { m_pOwner->m_bGraphEnded = true; }

 private:
  CDShowMgr* m_pOwner;
};

std::string GraphName(const void* pGraph) {
  char name[64];
  std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pGraph) & 0xffffffffu),
                static_cast<unsigned>(getpid()));
  return name;
}

namespace {
std::unique_ptr<IMediaSession> MakeGraphSession() { return std::make_unique<CDShowMgr>(); }
// A program that links the session manager plays media files with it.
[[maybe_unused]] const bool g_bInstalled = (SetMediaSessionFactory(&MakeGraphSession), true);
}  // namespace

void UseMediaGraph() {
  SetMediaSessionFactory(&MakeGraphSession);
  WmWriter::UseGstWmSink();  // the recorders' Windows Media files
}

CDShowMgr::CDShowMgr() { Reset(); }

CDShowMgr::~CDShowMgr() {
  StopSeekWorker();
  StopFrameThread();
  DropHeldPicture();
  ReleaseGraph();
}

void CDShowMgr::OnGraphFlushed() {
  // A frame held from before the flush is not the one the graph shows next.
  DropHeldPicture();
  std::lock_guard lock(m_HoldLock);
  m_bHeld = false;
  m_nLandedTime = -1;
  m_nLandedRunning = -1;
  m_nFloorDropped = -1;
  m_bGraphEnded = false;
  m_nGraphFlushes.fetch_add(1);
}

void CDShowMgr::Reset() {
  m_pRequest = nullptr;
  m_OpenFailure.clear();
  m_Params = TSourceParams{};
  m_Notice = TMediaFrameNotice{};
  m_Sender = TMediaSender{};
  m_eSourceFormat = TFileFormat{0};
  m_ePixelFormat = TPixelFormat{0};
  m_nVideoCount = 0;
  m_nState = GRAPH_NONE;
  m_Frames.SetLayout(TFrameLayout{});
  m_Clock.Reset();
  m_GrabHeader = Dib::TBitmapInfoHeader{};
  m_nDuration = 0;
  m_nFramesReceived = 0;
  m_bFirstFrameTaken = false;
  m_bStreamMode = false;
  m_bGrabMode = true;
  m_bNoClock = false;
  m_bPictures = false;
  DropHeldPicture();
  {
    std::lock_guard lock(m_HoldLock);
    m_bHeld = false;
    m_bArmed = false;
  }
  m_nSamplesSeen = 0;
  m_nSoundBuffers = 0;
  m_bSoundArrived = false;
  m_bSoundEnded = false;
  m_bClockLost = false;
  m_SoundFailure.Reset();
  m_SoundWatch = CPlaybackWatch{};
  m_bSoundStalled = false;
  m_nSeekFloor = -1;
  m_nFloorDropped = -1;
  m_nLandedTime = -1;
  m_nLandedRunning = -1;
  m_nGrabbedIndex = -1;
  m_nGraphFlushes = 0;
  m_SeeksAndEnd.nTaken = 0;
  m_SeeksAndEnd.nAtEnd = 0;
  m_bGraphEnded = false;
  m_bLateLanding = false;
  m_bSeekReady = false;
  {
    // A seek taken while the owner expected this session stays for it.
    std::lock_guard seek(m_SeekLock);
    m_bSeekQueue = false;
    if (!m_bStreamDue) m_bSeekPending = false;
    m_bSeekActive = false;
  }
  m_bSeekQuit = false;
  m_nSeekTarget = -1;
  m_Gate.Reset();
  m_nVolume = kVolumeFull;
  m_bMuted = false;
}

bool CDShowMgr::OwnerStopped() const { return m_Params.pStopFlag && m_Params.pStopFlag->load(); }

// ---------------------------------------------------------------------------
// Run

// The runner of each kind of session, by its purpose and the graph its
// source takes; a purpose whose work does not depend on the source has one
// row for every graph. A session without a row fails (writing streams,
// configuring a file, unknown purposes, devices no graph serves).
const CDShowMgr::TSessionRunner* CDShowMgr::FindSessionRunner(TSourcePurpose ePurpose, TSessionGraph eGraph) {
  const auto file = [](CDShowMgr& self, TMediaRequest& request) {
    return request.pPath && self.RunFileGraph(*request.pPath);
  };
  const auto capture = [](CDShowMgr& self, TMediaRequest& request) { return self.RunDVGraph(&request); };
  const auto dvd = [](CDShowMgr& self, TMediaRequest&) { return self.RunDvdGraph(); };
  const auto devices = [](CDShowMgr& self, TMediaRequest&) {
    return ListMediaDevices(self.m_Params.pExtension.Get<TMediaDeviceList>());
  };
  const auto profiles = [](CDShowMgr& self, TMediaRequest&) {
    TWmProfileList* pList = self.m_Params.pExtension.Get<TWmProfileList>();
    if (pList) ListWmProfiles(*pList);
    return pList != nullptr;
  };
  constexpr TSessionGraph kFile = SESSION_GRAPH_FILE;
  constexpr TSessionGraph kCapture = SESSION_GRAPH_CAPTURE;
  constexpr TSessionGraph kDvd = SESSION_GRAPH_DVD;
  constexpr TSessionGraph kNone = SESSION_GRAPH_NONE;
  constexpr TSessionMode kGrab = SESSION_MODE_GRAB;
  constexpr TSessionMode kStream = SESSION_MODE_STREAM;
  constexpr TSessionMode kAsSet = SESSION_MODE_AS_SET;
  static constexpr TSessionRunner kRunners[] = {
      {SRC_GRAB_FRAME, kFile, kGrab, file},
      {SRC_GRAB_FRAME, kCapture, kGrab, capture},
      {SRC_GRAB_FRAME, kDvd, kGrab, dvd},
      {SRC_GRAB_FRAME_RGB24, kFile, kGrab, file},
      {SRC_GRAB_FRAME_RGB24, kCapture, kGrab, capture},
      {SRC_GRAB_FRAME_RGB24, kDvd, kGrab, dvd},
      // Configuring is for devices; a file has nothing to configure.
      {SRC_GRAB_FRAME_CONFIG, kCapture, kAsSet, capture},
      {SRC_GRAB_FRAME_CONFIG, kDvd, kAsSet, dvd},
      {SRC_STREAM, kFile, kStream, file},
      {SRC_STREAM, kCapture, kStream, capture},
      {SRC_STREAM, kDvd, kStream, dvd},
      // Detection is the capture graph's whatever the path names.
      {SRC_DETECT_DEVICE, kFile, kAsSet, capture},
      {SRC_DETECT_DEVICE, kCapture, kAsSet, capture},
      {SRC_DETECT_DEVICE, kDvd, kAsSet, capture},
      {SRC_DETECT_DEVICE, kNone, kAsSet, capture},
      {SRC_ENUM_DEVICES, kFile, kAsSet, devices},
      {SRC_ENUM_DEVICES, kCapture, kAsSet, devices},
      {SRC_ENUM_DEVICES, kDvd, kAsSet, devices},
      {SRC_ENUM_DEVICES, kNone, kAsSet, devices},
      {SRC_ENUM_WM_PROFILES, kFile, kAsSet, profiles},
      {SRC_ENUM_WM_PROFILES, kCapture, kAsSet, profiles},
      {SRC_ENUM_WM_PROFILES, kDvd, kAsSet, profiles},
      {SRC_ENUM_WM_PROFILES, kNone, kAsSet, profiles},
  };
  for (const TSessionRunner& runner : kRunners)
    if (runner.ePurpose == ePurpose && runner.eGraph == eGraph) return &runner;
  return nullptr;
}

bool CDShowMgr::Run(TMediaRequest* pRequest) {
  if (m_bBusy.exchange(true)) {
    if (pRequest) pRequest->eError = MEDIA_ERR_DSHOW_BUSY;
    return false;
  }
  if (!pRequest) {
    m_bBusy = false;
    return false;
  }
  Reset();
  {
    // Seeks asked for from now on are the seek worker's (started once the
    // graph plays) when a file streams; any other session ends what
    // ExpectStream began.
    const bool bStreamFile = pRequest->ePurpose == SRC_STREAM &&
                             pRequest->eSourceFormat != FF_SYSTEM_DEVICE && pRequest->pPath &&
                             SourceParamsOf(*pRequest);
    std::lock_guard seek(m_SeekLock);
    m_bStreamDue = false;
    m_bSeekQueue = bStreamFile;
    if (!bStreamFile) m_bSeekPending = false;
  }
  TSourceParams* pParams = SourceParamsOf(*pRequest);
  if (!pParams) {
    FailRequest(*pRequest, MEDIA_ERR_DSHOW_SESSION);
    m_bBusy = false;
    return false;
  }
  m_pRequest = pRequest;
  m_eSourceFormat = pRequest->eSourceFormat;
  m_ePixelFormat = pRequest->ePixelFormat;
  m_Params = *pParams;
  m_Sender = MakeSender(m_Params);

  const TSourcePurpose ePurpose = pRequest->ePurpose;
  // Capture devices and DVD volumes run in graphs of their own; the kind of
  // source tells which.
  const TSessionGraph eGraph = SessionGraphOf(m_eSourceFormat, pRequest->nDeviceCategory);
  bool bOk = false;
  if (const TSessionRunner* pRunner = FindSessionRunner(ePurpose, eGraph)) {
    if (pRunner->eMode == SESSION_MODE_GRAB) {
      m_bGrabMode = true;
      m_bNoClock = true;
      m_bStreamMode = false;
    } else if (pRunner->eMode == SESSION_MODE_STREAM) {
      m_bGrabMode = false;
      m_bStreamMode = true;
    }
    bOk = pRunner->pRun(*this, *pRequest);
  }

  if (ePurpose != SRC_ENUM_DEVICES && ePurpose != SRC_ENUM_WM_PROFILES) {
    if (pParams->pStopFlag) pParams->pStopFlag->store(true);
    if (pParams->pEndFlag) pParams->pEndFlag->store(true);
  }
  StopSeekWorker();
  StopFrameThread();
  DropHeldPicture();
  ReleaseGraph();
  if (ePurpose == SRC_GRAB_FRAME) FillGrabResult();
  m_pRequest = nullptr;
  if (bOk)
    SucceedRequest(*pRequest);
  else
    FailRequest(*pRequest, MEDIA_ERR_DSHOW_SESSION);
  m_bBusy = false;
  return bOk;
}

void CDShowMgr::BeginSessionForTest(TMediaRequest* pRequest, std::int32_t nWidth, std::int32_t nHeight,
                                    std::int32_t nBitsPerPixel, std::int32_t nSourceStride) {
  Reset();
  SetFrameLayout(nWidth, nHeight, nBitsPerPixel, nSourceStride);
  m_pRequest = pRequest;
  m_ePixelFormat = pRequest->ePixelFormat;
  if (TSourceParams* p = SourceParamsOf(*pRequest)) m_Params = *p;
  m_Sender = MakeSender(m_Params);
  m_bStreamMode = pRequest->ePurpose == SRC_STREAM;
  m_bGrabMode = !m_bStreamMode;
  m_bArmed = true;
  if (m_bStreamMode) StartFrameThread();
}

void CDShowMgr::EndSessionForTest() {
  StopFrameThread();
  m_pRequest = nullptr;
}

// ---------------------------------------------------------------------------
// The file graph

void CDShowMgr::PadAddedThunk(GstElement* pDecoder, void* pPad, void* pLink) {
  auto* link = static_cast<TPadAddedLink*>(pLink);
  std::lock_guard lock(link->lock);
  if (link->pOwner) link->pOwner->OnPadAdded(pDecoder, pPad);
}

void CDShowMgr::CutPadAddedLink() {
  TPadAddedLink* link = nullptr;
  {
    std::lock_guard lock(m_GraphLock);
    link = std::exchange(m_pPadAddedLink, nullptr);
  }
  if (!link) return;
  // Waits for a stream being linked right now; the link itself goes with
  // the decoding bin.
  std::lock_guard lock(link->lock);
  link->pOwner = nullptr;
}

// The sound output's pad: what reached it. The graph (and its probes) is
// gone before the session ends.
static GstPadProbeReturn SoundOutputProbe(GstPad*, GstPadProbeInfo* pInfo, gpointer pSelf) {
  CDShowMgr* self = static_cast<CDShowMgr*>(pSelf);
  if (GST_PAD_PROBE_INFO_TYPE(pInfo) & GST_PAD_PROBE_TYPE_BUFFER) {
    self->SoundPassed(CDShowMgr::SOUND_BUFFER);
  } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(pInfo)) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) self->SoundPassed(CDShowMgr::SOUND_END);
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) self->SoundPassed(CDShowMgr::SOUND_FLUSHED);
  }
  return GST_PAD_PROBE_OK;
}

// A buffer counts as taken once the next one comes: an output that takes
// one and never returns from it has taken nothing.
void CDShowMgr::SoundPassed(TSoundPassage ePassage) {
  switch (ePassage) {
    case SOUND_BUFFER:
      if (m_bSoundArrived.exchange(true)) ++m_nSoundBuffers;
      break;
    case SOUND_END: m_bSoundEnded = true; break;
    case SOUND_FLUSHED:
      m_bSoundEnded = false;
      m_bSoundArrived = false;
      break;
  }
}

// Links each stream the decoder exposes: the first video stream into the
// grabber, the first audio stream into the sound output when streaming, any
// other stream (sound included, when nothing is to be heard) into a null
// renderer.
void CDShowMgr::OnPadAdded(GstElement*, void* pPadPointer) {
  GstPad* pPad = static_cast<GstPad*>(pPadPointer);
  GstCaps* caps = gst_pad_get_current_caps(pPad);
  if (!caps) caps = gst_pad_query_caps(pPad, nullptr);
  const char* pName =
      (caps && gst_caps_get_size(caps) > 0) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  const bool bVideo = g_str_has_prefix(pName, "video/x-raw");
  const bool bAudio = g_str_has_prefix(pName, "audio/x-raw");
  // The decoder's own pictures, where the owner can take them and the
  // program's kernels convert them: the graph's converter then passes them
  // through untouched (it stays for a stream that changes its form later,
  // and takes the new form into one the kernels take).
  const std::string native =
      bVideo && (TakesPictures() || GrabsPictures()) ? DecodedPictureAcceptedCaps(caps) : std::string();
  if (caps) gst_caps_unref(caps);

  std::lock_guard lock(m_GraphLock);
  if (!m_pPipeline) return;
  GstBin* bin = GST_BIN(m_pPipeline);
  std::vector<GstElement*> chain;
  if (bVideo && m_nVideoCount == 0 && m_pGrabber && m_pNullRenderer) {
    if (!native.empty() && m_pGrabber->SetAcceptedMediaType(native)) {
      m_pGrabber->SetVideoMetaAccepted(true);  // pictures are read by their video meta
      m_bPictures = true;
    }
    GstElement* convert = gst_element_factory_make("videoconvert", "VideoConvert");
    if (convert && m_bPictures) {
      // Pictures that change their form in mid-play still come in one the
      // kernels take.
      GstPad* pConverterSink = gst_element_get_static_pad(convert, "sink");
      FollowDecodedPictures(pConverterSink, m_pGrabber);
      if (pConverterSink) gst_object_unref(pConverterSink);
    }
    chain.push_back(convert);
    chain.push_back(m_pGrabber->Element());
    chain.push_back(m_pNullRenderer->Element());
    m_nVideoCount = 1;
  } else if (bAudio && !m_pVolume && m_bStreamMode) {
    chain.push_back(gst_element_factory_make("audioconvert", nullptr));
    chain.push_back(gst_element_factory_make("audioresample", nullptr));
    GstElement* volume = gst_element_factory_make("volume", "Volume");
    chain.push_back(volume);
    GstElement* sink = MakeSoundSink(m_AudioSinkName, "AudioRenderer");
    chain.push_back(sink);
    if (sink) {
      // What the output takes, for the watch of the sound.
      if (GstPad* in = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(
            in,
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                         GST_PAD_PROBE_TYPE_EVENT_FLUSH),
            &SoundOutputProbe, this, nullptr);
        gst_object_unref(in);
      }
      m_pSoundSink = GST_ELEMENT(gst_object_ref(sink));
    }
    if (volume) m_pVolume = GST_ELEMENT(gst_object_ref(volume));
    for (GstElement* e : chain)
      if (e) m_SoundBranch.push_back(GST_ELEMENT(gst_object_ref(e)));
  } else {
    // Streams nobody hears or sees end in a null renderer of the program's.
    GstElement* sink = gst_element_factory_make(kNullRendererFactoryName, nullptr);
    if (sink) g_object_set(sink, "sync", m_bNoClock ? FALSE : TRUE, "async", FALSE, nullptr);
    chain.push_back(sink);
  }
  for (GstElement* e : chain) {
    if (!e) {
      GST_ELEMENT_ERROR(m_pPipeline, CORE, MISSING_PLUGIN, (nullptr), ("a conversion element is missing"));
      for (GstElement* other : chain)
        if (other && !GST_OBJECT_PARENT(other) && other != (m_pGrabber ? m_pGrabber->Element() : nullptr) &&
            other != (m_pNullRenderer ? m_pNullRenderer->Element() : nullptr))
          gst_object_unref(gst_object_ref_sink(other));
      return;
    }
  }
  for (GstElement* e : chain) gst_bin_add(bin, e);
  LinkRawChain(chain);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  GstPad* pSink = gst_element_get_static_pad(chain.front(), "sink");
  if (pSink) {
    if (gst_pad_link(pPad, pSink) != GST_PAD_LINK_OK)
      GST_ELEMENT_WARNING(m_pPipeline, CORE, NEGOTIATION, (nullptr), ("a stream could not be linked"));
    gst_object_unref(pSink);
  }
}

bool CDShowMgr::BuildPipeline(const std::string& uri) {
  if (!RegisterElements()) return false;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  if (!pipeline) return false;
  gst_object_set_name(GST_OBJECT(pipeline), GraphName(pipeline).c_str());
  // A file on an FTP or web server is read by the program's own source
  // right into a decoding bin: the demuxer reads the byte ranges it wants
  // itself, and carries out every seek itself (no queue sits between them,
  // and a seek's flush ends a read that waits on the network at once).
  // (Pushed through the address decoding bin's buffer instead, a demuxer
  // seeks upstream from the buffer's streaming thread as well: to fetch its
  // index, and to carry out a seek asked for before it had the index. A
  // seek of the program's that flushes the graph meanwhile can then find
  // the buffer's task gone back to waiting for data, and wait for it
  // forever.) A gopher server sends the whole file in order and never
  // seeks: such a file, and a local file, go through the address decoding
  // bin.
  const std::string scheme = UrlAddress::SchemeOf(uri);
  const bool bNetwork =
      UrlAddress::IsNetworkUrl(uri) && (scheme == "http" || scheme == "https" || scheme == "ftp");
  GstElement* source = nullptr;
  if (bNetwork) {
    source = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), "NetSource", nullptr);
    if (!source) {
      gst_object_unref(pipeline);
      return false;
    }
  }
  GstElement* decoder = gst_element_factory_make(bNetwork ? "decodebin" : "uridecodebin", "Source");
  if (!decoder) {
    if (source) gst_object_unref(gst_object_ref_sink(source));
    gst_object_unref(pipeline);
    return false;
  }
  if (!bNetwork) g_object_set(decoder, "uri", uri.c_str(), nullptr);
  UseSharedElementList(decoder);
  if (m_bGrabMode) DecodeOnePictureAtATime(pipeline);
  if (m_bStreamMode) ShareProcessorsWithOtherFiles(pipeline);
  if (source) gst_bin_add(GST_BIN(pipeline), source);
  gst_bin_add(GST_BIN(pipeline), decoder);
  if (source && !gst_element_link(source, decoder)) {
    gst_object_unref(pipeline);
    return false;
  }

  auto* pGrabber = new CSampleGrabber("SGvid");
  auto* pRenderer = new CNullRenderer("NullRenderer");
  auto* pCallback = new CAdaptorSGCB(this);
  // 32-bit streams are asked for as BGRx, every other request as DIB-like
  // BGR; a 24-bit stream for an owner that reads the graph's own rows comes
  // as BGRx too (the same pixels, converted by the graph in about two
  // thirds of the time), narrowed in the copy the owner makes.
  pGrabber->SetAcceptedMediaType(m_bStreamMode && (m_ePixelFormat == PF_RGB32 || NarrowsInOwner())
                                     ? "video/x-raw,format=BGRx"
                                     : "video/x-raw,format=BGR");
  pGrabber->SetCallback(pCallback);
  pRenderer->SetSync(!m_bNoClock);
  {
    std::lock_guard lock(m_GraphLock);
    m_pPipeline = pipeline;
    m_pBus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(m_pBus, &NoteEndPosted, &m_SeeksAndEnd, nullptr);
    m_pGrabber = pGrabber;
    m_pNullRenderer = pRenderer;
    m_pGrabberCallback = pCallback;
  }
  if (!pGrabber->Valid() || !pRenderer->Valid()) return false;
  auto* link = new TPadAddedLink;
  link->pOwner = this;
  {
    std::lock_guard lock(m_GraphLock);
    m_pPadAddedLink = link;
  }
  g_signal_connect_data(
      decoder, "pad-added", G_CALLBACK(&CDShowMgr::PadAddedThunk), link,
      [](gpointer data, GClosure*) { delete static_cast<TPadAddedLink*>(data); },
      static_cast<GConnectFlags>(0));
  return true;
}

// Why a file could not be opened, from the media framework's error: what
// kind of fault it is, then the framework's own words.
static std::string OpenErrorReason(GstMessage* pError) {
  GError* pGError = nullptr;
  gst_message_parse_error(pError, &pGError, nullptr);
  const std::string text = pGError && pGError->message ? pGError->message : "";
  const auto with = [&text](const char* pHead) {
    return text.empty() ? std::string(pHead) + "." : std::string(pHead) + ": " + text;
  };
  std::string reason;
  if (pGError && pGError->domain == GST_STREAM_ERROR) {
    switch (pGError->code) {
      case GST_STREAM_ERROR_TYPE_NOT_FOUND:
      case GST_STREAM_ERROR_WRONG_TYPE: reason = with("It is not a media file"); break;
      case GST_STREAM_ERROR_CODEC_NOT_FOUND: reason = with("No decoder is installed for its stream"); break;
      case GST_STREAM_ERROR_DEMUX:
      case GST_STREAM_ERROR_DECODE:
      case GST_STREAM_ERROR_FORMAT:
      case GST_STREAM_ERROR_FAILED: reason = with("It is damaged or incomplete"); break;
      default: break;
    }
  } else if (pGError && pGError->domain == GST_CORE_ERROR && pGError->code == GST_CORE_ERROR_MISSING_PLUGIN) {
    reason = with("No decoder is installed for its stream");
  }
  if (reason.empty()) reason = text.empty() ? "The media framework could not read it." : text;
  if (pGError) g_error_free(pGError);
  return reason;
}

// The first error waiting on the bus, as the reason of a failed open; empty
// when there is none.
static std::string TakeBusError(GstBus* bus) {
  GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  if (!msg) return {};
  std::string reason = OpenErrorReason(msg);
  gst_message_unref(msg);
  return reason;
}

// Whether an element that reads the file itself (its input pulled by a task
// of its own: a demuxer) stopped reading without giving a single stream.
// The decoding bin keeps back the errors of an element it is still setting
// up: a demuxer that fails at once on a damaged file may end so without
// a word on the bus, and the graph then never prerolls.
static bool ADemuxerGaveUp(GstElement* pipeline) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  bool bGaveUp = false;
  while (!bGaveUp && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GST_OBJECT_LOCK(element);
    const bool bNoStreams = element->numsrcpads == 0 && element->numsinkpads == 1;
    GstPad* pad =
        bNoStreams && element->sinkpads ? GST_PAD(gst_object_ref(element->sinkpads->data)) : nullptr;
    GST_OBJECT_UNLOCK(element);
    if (pad) {
      bGaveUp = GST_PAD_MODE(pad) == GST_PAD_MODE_PULL && gst_pad_get_task_state(pad) == GST_TASK_PAUSED;
      gst_object_unref(pad);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return bGaveUp;
}

// Waits until the graph has prerolled (its first frame is held by the
// renderer). 1 prerolled, 0 failed (with the reason), -1 the owner stopped
// the session.
static int WaitForPreroll(GstBus* bus, GstElement* pipeline, const std::atomic<bool>* pStop, int nTimeoutMs,
                          std::string* pReason) {
  // The limit is time, not messages: a graph reading from a network server
  // posts a message for every step of its buffering.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pStop && pStop->load()) return -1;
    GstMessage* msg = gst_bus_timed_pop(bus, kWaitStepMs * GST_MSECOND);
    if (!msg) {
      if (ADemuxerGaveUp(pipeline)) {
        *pReason = "It is damaged or incomplete: no stream of it could be read.";
        return 0;
      }
      continue;
    }
    int result = 2;
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) result = 1;
        break;
      case GST_MESSAGE_ERROR:
        result = 0;
        *pReason = OpenErrorReason(msg);
        break;
      default: break;
    }
    gst_message_unref(msg);
    if (result != 2) return result;
  }
  *pReason = "It did not open within " + std::to_string(nTimeoutMs / 1000) + " s.";
  return 0;
}

// Whether an element made by the factory is anywhere in the bin.
static bool ContainsElement(GstElement* bin, const char* pFactory) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  bool bFound = false;
  while (!bFound && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    bFound = factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), pFactory) == 0;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return bFound;
}

bool CDShowMgr::RunFileGraph(const std::string& path) {
  // A file on a network server is read by the graph's source of its service.
  const bool bNetwork = UrlAddress::IsNetworkUrl(path);
  if (bNetwork && (path.find('\0') != std::string::npos || path.size() > UrlAddress::kMaxUrlLength)) {
    m_OpenFailure = "The address cannot be read.";
    return false;
  }
  // A path the platform cannot name is an error, never a shortened path.
  if (!bNetwork && (path.empty() || path.find('\0') != std::string::npos || path.size() >= PATH_MAX)) {
    m_OpenFailure = "The path cannot be named on this system.";
    return false;
  }
  // Only a regular file is a media file: a FIFO, device or folder under a
  // media name would block the graph's preroll with no writer to end it.
  struct stat st {};
  if (!bNetwork && ::stat(path.c_str(), &st) != 0) {
    m_OpenFailure = std::strerror(errno);
    return false;
  }
  if (!bNetwork && !S_ISREG(st.st_mode)) {
    m_OpenFailure = S_ISDIR(st.st_mode) ? "It is a folder, not a file." : "It is not a regular file.";
    return false;
  }
  if (!RegisterElements()) {
    m_OpenFailure = "The media framework cannot start.";
    return false;
  }
  std::string fileUri = path;
  if (!bNetwork) {
    GError* err = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &err);
    if (!uri) {
      m_OpenFailure = err && err->message ? err->message : "The path cannot be named on this system.";
      if (err) g_error_free(err);
      return false;
    }
    fileUri = uri;
    g_free(uri);
  }

  if (m_bStreamMode) {
    m_AudioSinkName = ChooseSoundSink(SOUND_SEEKS_PAUSED);
  }
  if (!BuildPipeline(fileUri)) {
    m_OpenFailure = "The media framework lacks an element it needs to read files.";
    return false;
  }

  // A network source connects while the graph starts, in this thread: a
  // stop asked for meanwhile (a server that does not answer) ends its wait.
  UrlSource::TStartWatch watch(m_pPipeline, bNetwork ? m_Params.pStopFlag : nullptr);
  const GstStateChangeReturn started = gst_element_set_state(m_pPipeline, GST_STATE_PAUSED);
  watch.Finish();
  if (started == GST_STATE_CHANGE_FAILURE) {
    m_OpenFailure = TakeBusError(m_pBus);
    if (m_OpenFailure.empty()) m_OpenFailure = "The media framework could not read it.";
    return false;
  }
  const int preroll =
      WaitForPreroll(m_pBus, m_pPipeline, m_Params.pStopFlag, kPrerollTimeoutMs, &m_OpenFailure);
  if (preroll == 0) return false;
  if (preroll < 0) return true;  // stopped by the owner while opening

  m_bLateLanding = ContainsElement(m_pPipeline, "mpegpsdemux");
  if (m_nVideoCount > 0) {
    if (!ReadConnectedType()) {
      m_OpenFailure = "The format of its video stream cannot be read.";
      return false;
    }
    if (m_bStreamMode && !StartFrameThread()) return false;
  }
  // Sound: the owner's level and switch while streaming; other sessions
  // have no sound output at all.
  if (m_bStreamMode) {
    if (m_Params.pVolumeLevel && m_Params.pVolumeMaximum)
      m_nVolume = VolumeToMillibel(m_Params.pVolumeLevel->load(), m_Params.pVolumeMaximum->load());
    m_bMuted = m_Params.pSoundFlag && !m_Params.pSoundFlag->load();
    ApplyVolume();
  }
  m_nDuration = QueryDuration();  // unknown (0) is no error
  if (m_bLateLanding.load() && m_nVideoCount > 0) {
    // A program stream's demuxer reckons the duration by its pack clock,
    // short of the pictures: the span of the video's own time stamps
    // covers every frame.
    const std::int64_t interval = m_Clock.FrameInterval();
    const std::int64_t video =
        bNetwork ? 0 : VideoSpanDuration(ReadVideoTimeSpan(path, interval * 9 / 1000), interval);
    if (video > m_nDuration.load()) m_nDuration = video;
  }

  // A session asked to resume somewhere seeks once, here and now; position
  // 0 is where a fresh graph already stands (a seek there would lose the
  // first frame of some streams). A seek asked for since the owner expected
  // this session, or while its graph was being built, is that position:
  // taking it here, under the seek lock, is the hand-over, and a request
  // that comes later goes on to the seek worker (or to the landing under
  // way).
  std::int32_t a = 0;
  std::int32_t b = 0;
  const bool bAsked = m_bStreamMode && TakeSeekRequest(&a, &b);
  bool bResume = bAsked;
  if (bAsked) {
    if (m_Params.pSeekFlag) m_Params.pSeekFlag->store(false);
  } else if (m_Params.pSeekFlag && m_Params.pSeekFlag->load() && m_Params.pSeekDenominator &&
             m_Params.pSeekDenominator->load() != 0) {
    m_Params.pSeekFlag->store(false);
    a = m_Params.pSeekNumerator ? m_Params.pSeekNumerator->load() : 0;
    b = m_Params.pSeekDenominator->load();
    bResume = true;
  }
  if (bResume && b != 0 && a != 0 && m_eSourceFormat != FF_SYSTEM_DEVICE) {
    // A grab that shows a frame at that place (a stopped seek) fails when
    // the seek could land on none: the picture must not be some other
    // frame. A landing the graph still works on passes its frame later.
    if (!SeekNow(a, b) && m_bGrabMode && m_nVideoCount > 0 && !m_bLastSeekSlow.load()) return false;
  } else if (bAsked) {
    // A seek to the start: the graph stands there; the owner, which drops
    // what comes until the first frame after its seek, gets this one.
    m_Frames.Flush();
  }

  ArmGrabber();
  if (m_bGrabMode && m_nVideoCount == 0) return true;  // a file without video: nothing to grab
  if (m_bGrabMode && m_nFramesReceived > 0) return true;

  {
    // Under the control lock, so that a pause asked for at this moment is
    // either seen here or finds the graph running.
    std::lock_guard control(m_ControlLock);
    const bool bPaused = m_bStreamMode && m_Params.pPauseFlag && m_Params.pPauseFlag->load();
    // The frame on show is the start of the clock's time: it shows at once
    // and the frames after it at their pace, wherever the stream's time
    // begins (an MPEG program stream's first frame is at 0.5 s or later).
    const std::int64_t running = m_nLandedRunning.load();
    if (running > 0) gst_element_set_start_time(m_pPipeline, static_cast<GstClockTime>(running));
    if (gst_element_set_state(m_pPipeline, bPaused ? GST_STATE_PAUSED : GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE)
      return false;
    m_nState = bPaused ? GRAPH_PAUSED : GRAPH_RUNNING;
    // A seek to the position the session resumes at (above) closed the gate
    // of the graph it found paused: a running graph opens it again.
    if (bPaused)
      m_Gate.Close();
    else
      m_Gate.Open();
  }
  if (m_bStreamMode) StartSeekWorker();
  return WaitLoop();
}

bool CDShowMgr::NarrowsInOwner() const {
  return m_bStreamMode && m_ePixelFormat == PF_RGB24 && m_Params.bTopDownRows && m_Params.pCallback;
}

bool CDShowMgr::TakesPictures() const {
  return m_bOneConversion && m_bStreamMode && (m_ePixelFormat == PF_RGB24 || m_ePixelFormat == PF_RGB32) &&
         m_Params.bTopDownRows && m_Params.pCallback;
}

bool CDShowMgr::GrabsPictures() const {
  if (!m_bOneConversion || !m_bGrabMode || m_bStreamMode || !m_pRequest) return false;
  // The frame handed to the owner (the file dialog's preview) is the
  // picture the file shows in a channel, converted the same way.
  if (m_Params.pCallback) return true;
  return m_pRequest->ePurpose == SRC_GRAB_FRAME && m_pRequest->ePixelFormat == PF_RGB32 &&
         m_pRequest->pFrameBuffer;
}

void CDShowMgr::GrabPicture(const TFrameLease& picture, const TFrameStamp& stamp) {
  const ImageColorConversion::TDecodedPicture* p = picture.pPicture;
  if (p && m_pRequest && !OwnerStopped() && !m_bFirstFrameTaken.exchange(true)) {
    if (m_Params.pCallback) {
      HandOverPicture(*p, stamp);
    } else {
      m_pRequest->nWidth = p->nWidth;
      m_pRequest->nHeight = p->nHeight;
      TFrameBuffer* pFrame = m_pRequest->pFrameBuffer;
      if (Codecs::PrepareFrame(pFrame, PF_RGB32, p->nWidth, p->nHeight, 0)) {
        // Bottom-up rows, as the BGR path writes them.
        const auto stride = static_cast<std::ptrdiff_t>(pFrame->nStride);
        if (ImageColorConversion::ConvertDecodedPicture(*p, pFrame->pBuffer + (p->nHeight - 1) * stride,
                                                        -stride, 4, p->nHeight)) {
          m_nGrabbedIndex = stamp.nIndex;
          ++m_nFramesReceived;
        }
      }
    }
  }
  if (picture.pRelease) picture.pRelease(picture.pHandle);
}

void CDShowMgr::HandOverPicture(const ImageColorConversion::TDecodedPicture& picture,
                                const TFrameStamp& stamp) {
  const Dib::TBitmapInfoHeader header =
      LayoutHeader(MakeFrameLayout(picture.nWidth, picture.nHeight, 24, 0, 0));
  const auto nStride = static_cast<std::ptrdiff_t>(DibStride(picture.nWidth, 24));
  if (header.biSizeImage == 0 || picture.nHeight <= 0) return;
  m_FlipBuffer.assign(header.biSizeImage, 0);
  // Bottom-up rows, as the BGR path turns them over.
  if (!ImageColorConversion::ConvertDecodedPicture(
          picture, m_FlipBuffer.data() + (picture.nHeight - 1) * nStride, -nStride, 3, picture.nHeight))
    return;
  m_nGrabbedIndex = stamp.nIndex;
  HandOverGrab(header, stamp);
}

void CDShowMgr::HandOverGrab(const Dib::TBitmapInfoHeader& header, const TFrameStamp& stamp) {
  m_GrabHeader = header;
  m_Notice = TMediaFrameNotice{};
  m_Notice.pHeader = &m_GrabHeader;
  m_Notice.nWidth = header.biWidth;
  m_Notice.nHeight = header.biHeight;
  m_Notice.pRgbData = m_FlipBuffer.data();
  m_Notice.nRgbSize = static_cast<std::int32_t>(header.biSizeImage);
  m_Notice.ePixelFormat = PF_RGB24;
  m_Notice.dTime = stamp.dTime;
  m_Notice.nFrameNumber = stamp.nIndex;
  m_Notice.bFileIndex = true;
  m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_FRAME, &m_Sender, &m_Notice);
  ++m_nFramesReceived;
}

bool CDShowMgr::ReadConnectedType() {
  TConnectedMediaType type;
  if (m_pGrabber->GetConnectedMediaType(&type) != GRAB_TYPE_OK) return false;
  if (m_bPictures) {
    // The decoder's pictures, converted into rows of the owner's depth (a
    // grab handed to its owner: 24-bit rows, whatever the request's depth).
    if (!IsDecodedPictureFormat(type.format)) return false;
    if (type.nWidth <= 0 || type.nHeight <= 0) return false;
    const bool b32 = m_ePixelFormat == PF_RGB32 && !(m_bGrabMode && m_Params.pCallback);
    TFrameLayout layout = MakeFrameLayout(type.nWidth, type.nHeight, b32 ? 32 : 24, 0, 0);
    layout.bPictures = true;
    m_Frames.SetLayout(layout);
    if (type.nFpsNumerator > 0)
      m_Clock.SetFrameInterval(
          static_cast<std::int64_t>(10'000'000.0 * type.nFpsDenominator / type.nFpsNumerator + 0.5));
    return true;
  }
  const std::int32_t nBytes = type.format == "BGR" ? 3 : type.format == "BGRx" ? 4 : 0;
  if (nBytes == 0 || type.nWidth <= 0 || type.nHeight <= 0) return false;
  const std::int32_t nBits = nBytes == 4 && NarrowsInOwner() ? 24 : 8 * nBytes;
  SetFrameLayout(type.nWidth, type.nHeight, nBits, type.nStride, nBytes);
  if (type.nFpsNumerator > 0)
    m_Clock.SetFrameInterval(
        static_cast<std::int64_t>(10'000'000.0 * type.nFpsDenominator / type.nFpsNumerator + 0.5));
  return true;
}

void CDShowMgr::SetFrameLayout(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nBitsPerPixel,
                               std::int32_t nSourceStride, std::int32_t nSourcePixelBytes) {
  m_Frames.SetLayout(MakeFrameLayout(nWidth, nHeight, nBitsPerPixel, nSourceStride, nSourcePixelBytes));
}

void CDShowMgr::WatchSound() {
  GstElement* pipeline = RefPipeline();
  if (!pipeline) return;
  GstElement* sink = RefSoundSink();
  if (m_bClockLost.load()) {
    // The element that gave the clock took it away: PAUSED and PLAYING
    // again choose a new one. A seek or state change under way goes
    // through PAUSED itself; the answer waits for it.
    std::unique_lock control(m_ControlLock, std::try_to_lock);
    if (control.owns_lock()) {
      m_bClockLost = false;
      if (m_nState.load() == GRAPH_RUNNING) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
      }
    }
  }
  GST_OBJECT_LOCK(pipeline);
  const bool bSettled =
      GST_STATE(pipeline) == GST_STATE_PLAYING && GST_STATE_PENDING(pipeline) == GST_STATE_VOID_PENDING;
  GST_OBJECT_UNLOCK(pipeline);
  CPlaybackWatch::TLook look;
  look.bPlaying = sink && m_nState.load() == GRAPH_RUNNING && !m_bSoundEnded.load();
  look.bSettling = !bSettled || m_bSeekActive.load() || m_bSeekPending.load();
  look.nSound = m_nSoundBuffers.load();
  look.nClock = PipelineClockTime(pipeline);
  look.bOutputBusy = sink && SoundOutputBusy(sink);
  const CPlaybackWatch::TStep step = m_SoundWatch.Look(look, CPlaybackWatch::TClock::now());
  m_bSoundStalled = m_SoundWatch.Stalled();
  if (step == CPlaybackWatch::WATCH_REPAIR || m_SoundFailure.Pending()) {
    TMediaProgress progress{};
    const bool bWhere = GetPositionAndDuration(&progress);
    bool bRestarted = false;
    {
      std::unique_lock control(m_ControlLock, std::try_to_lock);
      if (control.owns_lock() && m_nState.load() == GRAPH_RUNNING) {
        m_SoundFailure.Repaired();
        RestartSoundSink(pipeline, sink);
        m_bSoundArrived = false;  // the buffer it held was dropped
        ++m_nSoundRepairs;
        bRestarted = true;
      }
    }
    // A flushing seek to where the graph stands starts the sound and the
    // pictures again on the new clock.
    if (bRestarted && bWhere && progress.nDuration > 0) {
      const std::int64_t nDenominator = std::min<std::int64_t>(progress.nDuration / 10'000, INT32_MAX);
      const std::int64_t nNumerator = std::min(progress.nPosition / 10'000, nDenominator);
      if (nDenominator > 0 && nNumerator < nDenominator)
        SeekToFraction(static_cast<std::int32_t>(nNumerator), static_cast<std::int32_t>(nDenominator));
    }
  }
  if (sink) gst_object_unref(sink);
  gst_object_unref(pipeline);
}

bool CDShowMgr::TakeSoundOutputError(GstMessage* pMessage) {
  if (!m_bStreamMode) return false;
  // Called on the session thread, which alone releases the graph.
  std::vector<GstElement*> branch;
  {
    std::lock_guard lock(m_GraphLock);
    branch = m_SoundBranch;
  }
  return m_SoundFailure.TakeError(pMessage, branch);
}

bool CDShowMgr::PlaybackStalled() const {
  if (const auto dvd = DvdGraph()) return dvd->SoundStalled();
  return m_bSoundStalled.load();
}

// The end of the stream ends a streaming session only when no seek is
// asked for or under way, and when it was posted after the latest seek: a
// seek's flush starts the stream again from its target, and the end it
// finds there comes later (an end posted just before a seek may be read
// only after the seek landed). From an end taken on, a seek is refused
// (its owner reads the file again instead).
bool CDShowMgr::TakeEndOfStream() {
  if (!m_bStreamMode) return true;
  std::lock_guard seek(m_SeekLock);
  if (m_bSeekPending.load() || m_bSeekActive.load() || m_SeeksAndEnd.EndIsStale()) return false;
  m_bSeekQueue = false;
  m_bSeekQuit = true;
  return true;
}

bool CDShowMgr::WaitLoop() {
  int nTimeouts = 0;
  for (;;) {
    bool bEnd = false;
    bool bEndOfStream = false;
    GstMessage* msg = gst_bus_timed_pop(m_pBus, kWaitStepMs * GST_MSECOND);
    if (msg) {
      // Read every pending message; end of stream and errors end the session.
      do {
        const GstMessageType type = GST_MESSAGE_TYPE(msg);
        if (type == GST_MESSAGE_ERROR && !TakeSoundOutputError(msg)) bEnd = true;
        if (type == GST_MESSAGE_EOS) {
          if (const TTestHook pHook = g_pEndReadHook.load()) pHook(this);
          if (TakeEndOfStream()) bEnd = bEndOfStream = true;
        }
        if (type == GST_MESSAGE_CLOCK_LOST) m_bClockLost = true;
        gst_message_unref(msg);
      } while ((msg = gst_bus_pop(m_pBus)) != nullptr);
    } else {
      ++nTimeouts;
    }
    if (m_bStreamMode && !bEnd) WatchSound();
    // At the end of the file the frames still queued for a slower owner
    // are handed over first, so that the owner sees the file's last frame;
    // the owner's stop ends the wait.
    if (bEndOfStream && m_bStreamMode && m_Frames.Running())
      while (!OwnerStopped() && !m_Frames.WaitDrained(std::chrono::milliseconds(kWaitStepMs))) {
      }
    if (bEnd || OwnerStopped()) return true;
    if (m_bGrabMode) {
      if (m_nFramesReceived > 0) return true;
      if (nTimeouts > kGrabTimeouts) return false;
    }
  }
}

void CDShowMgr::HoldSample(const TGrabSample& sample, const TFrameStamp& stamp) {
  if (m_bPictures.load()) {
    std::unique_lock lock(m_HoldLock);
    if (m_bArmed && m_bGrabMode) {
      lock.unlock();
      TFrameLease picture;
      if (LeaseDecodedPicture(sample, &picture)) GrabPicture(picture, stamp);
      return;
    }
    if (!m_bArmed) {
      // Not yet handed on: keep the newest picture in the graph's buffer.
      TFrameLease picture;
      if (!LeaseDecodedPicture(sample, &picture)) return;
      const TFrameLease old = m_HeldPicture;
      m_HeldPicture = picture;
      m_HeldStamp = stamp;
      m_bHeld = true;
      lock.unlock();
      if (old.pRelease) old.pRelease(old.pHandle);
      return;
    }
  }
  {
    std::lock_guard lock(m_HoldLock);
    if (!m_bArmed) {
      // Not yet handed on: keep the newest frame (the one the graph shows).
      m_Held.assign(sample.pData, sample.pData + sample.nSize);
      m_HeldStamp = stamp;
      m_bHeld = true;
      return;
    }
  }
  if (LeaseSampleToOwner(sample, stamp)) return;
  OnSample(sample.pData, sample.nSize, stamp.dTime, stamp.nIndex);
}

// A streamed file's frame for an owner that takes top-down rows: queued in
// the graph's own buffer, which the owner reads once, into its store.
bool CDShowMgr::LeaseSampleToOwner(const TGrabSample& sample, const TFrameStamp& stamp) {
  if (!m_bStreamMode || !m_Params.bTopDownRows || !m_Params.pCallback) return false;
  if (OwnerStopped()) return true;
  TFrameLease lease;
  if (m_bPictures.load()) {
    // A picture that cannot be described is no frame (nothing to copy either).
    if (!LeaseDecodedPicture(sample, &lease)) return true;
  } else {
    lease.pRelease = &ReleaseSampleLease;
    if (!LeaseSample(sample, &lease.pData, &lease.nBytes, &lease.pHandle)) return false;
  }
  TFrameStamp leased = stamp;
  if (leased.nIndex < 0) leased.nIndex = m_Clock.IndexOf(std::llround(stamp.dTime * 1e7));
  if (m_Frames.WriteLease(lease, leased)) ++m_nFramesReceived;
  return true;
}

void CDShowMgr::DropHeldPicture() {
  TFrameLease old;
  {
    std::lock_guard lock(m_HoldLock);
    old = m_HeldPicture;
    m_HeldPicture = TFrameLease{};
  }
  if (old.pRelease) old.pRelease(old.pHandle);
}

void CDShowMgr::DisarmGrabber() {
  DropHeldPicture();
  std::lock_guard lock(m_HoldLock);
  m_bArmed = false;
  m_bHeld = false;
}

void CDShowMgr::ArmGrabber() {
  std::vector<std::uint8_t> held;
  TFrameLease picture;
  TFrameStamp stamp;
  bool bHeld;
  {
    std::lock_guard lock(m_HoldLock);
    m_bArmed = true;
    bHeld = m_bHeld;
    m_bHeld = false;
    held.swap(m_Held);
    picture = m_HeldPicture;
    m_HeldPicture = TFrameLease{};
    stamp = m_HeldStamp;
  }
  if (picture.pRelease) {
    // The picture the graph prerolled, handed on as it is (or given back).
    if (bHeld && m_bGrabMode)
      GrabPicture(picture, stamp);
    else if (!bHeld || OwnerStopped())
      picture.pRelease(picture.pHandle);
    else if (m_Frames.WriteLease(picture, stamp))  // releases it when refused
      ++m_nFramesReceived;
    return;
  }
  if (bHeld) OnSample(held.data(), held.size(), stamp.dTime, stamp.nIndex);
}

// ---------------------------------------------------------------------------
// Frames

// Copies top-down rows of nSourceStride bytes into bottom-up rows of
// nDestStride bytes, nRowBytes of each.
static void FlipRows(std::uint8_t* pDest, std::int32_t nDestStride, const std::uint8_t* pSource,
                     std::int32_t nSourceStride, std::size_t nRowBytes, std::int32_t nRows) {
  for (std::int32_t y = 0; y < nRows; ++y)
    std::memcpy(pDest + static_cast<std::size_t>(nRows - 1 - y) * nDestStride,
                pSource + static_cast<std::size_t>(y) * nSourceStride, nRowBytes);
}

void CDShowMgr::OnSample(const std::uint8_t* pData, std::size_t nSize, double dTime, std::int64_t nIndex) {
  if (OwnerStopped() || !pData) return;
  TFrameStamp stamp;
  stamp.dTime = dTime;
  stamp.nIndex = nIndex >= 0 ? nIndex : m_Clock.IndexOf(std::llround(dTime * 1e7));
  if (!m_Params.pCallback) {
    if (m_bGrabMode && m_bFirstFrameTaken.exchange(true)) return;
    if (CopyToRequestFrame(pData, nSize) && m_bGrabMode) m_nGrabbedIndex = stamp.nIndex;
    ++m_nFramesReceived;
    return;
  }
  if (m_bGrabMode && m_bFirstFrameTaken.load()) return;
  if (!m_bGrabMode) {
    if (m_Frames.Write(pData, nSize, stamp)) ++m_nFramesReceived;
    return;
  }
  // One frame for a grab, handed over on this thread. The rows are read at
  // the grabbed stride and written at the DIB stride; a buffer that does
  // not hold every row of the frame is not a frame.
  const TFrameLayout layout = m_Frames.Layout();
  const Dib::TBitmapInfoHeader header = LayoutHeader(layout);
  const std::size_t nImage = header.biSizeImage;
  const std::int32_t nHeight = layout.nHeight;
  const std::size_t nRowBytes = static_cast<std::size_t>(layout.nWidth) * (layout.nBitsPerPixel / 8);
  if (SourcePixelBytes(layout) != layout.nBitsPerPixel / 8) return;  // only streams narrow pixels
  if (nImage == 0 || nHeight <= 0 || nRowBytes == 0 || layout.nSourceStride <= 0 ||
      static_cast<std::size_t>(layout.nSourceStride) < nRowBytes)
    return;
  if (nSize <
      static_cast<std::size_t>(layout.nSourceStride) * static_cast<std::size_t>(nHeight - 1) + nRowBytes)
    return;
  if (m_bFirstFrameTaken.exchange(true)) return;
  m_nGrabbedIndex = stamp.nIndex;
  m_FlipBuffer.assign(nImage, 0);
  FlipRows(m_FlipBuffer.data(), DibStride(layout.nWidth, layout.nBitsPerPixel), pData, layout.nSourceStride,
           nRowBytes, nHeight);
  HandOverGrab(header, stamp);
}

bool CDShowMgr::CopyToRequestFrame(const std::uint8_t* pData, std::size_t nSize) {
  if (!m_pRequest) return false;
  const TFrameLayout layout = m_Frames.Layout();
  const std::int32_t nWidth = layout.nWidth;
  const std::int32_t nHeight = layout.nHeight;
  const std::int32_t nSourceStride = layout.nSourceStride;
  m_pRequest->nWidth = nWidth;
  m_pRequest->nHeight = nHeight;
  if (m_pRequest->ePurpose != SRC_GRAB_FRAME) return true;
  if (m_pRequest->ePixelFormat != PF_RGB32 || !m_pRequest->pFrameBuffer) return false;
  if (layout.nBitsPerPixel != 24 || SourcePixelBytes(layout) != 3 || nSourceStride <= 0) return false;
  TFrameBuffer* pFrame = m_pRequest->pFrameBuffer;
  if (!Codecs::PrepareFrame(pFrame, PF_RGB32, nWidth, nHeight, 0)) return false;
  // Only the rows the buffer really holds are converted; missing rows
  // stay black.
  // A row counts when its pixels are all there (its padding need not be).
  const std::size_t nRowBytes = static_cast<std::size_t>(nWidth) * 3;
  if (static_cast<std::size_t>(nSourceStride) < nRowBytes) return false;
  const std::size_t nWhole = nSize < nRowBytes ? 0 : (nSize - nRowBytes) / nSourceStride + 1;
  const std::int32_t nRows =
      static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(nHeight), nWhole));
  // Source row 0 into the last row, upwards; the missing rows are the top
  // ones.
  const auto nDestStride = static_cast<std::ptrdiff_t>(pFrame->nStride);
  if (nRows > 0)
    Dib::CopyPixelRows(pData, nSourceStride, 3, pFrame->pBuffer + (nHeight - 1) * nDestStride, -nDestStride,
                       4, static_cast<std::size_t>(nWidth), static_cast<std::size_t>(nRows));
  const std::int32_t nMissing = nHeight - nRows;
  if (nMissing > 0)
    std::memset(pFrame->pBuffer, 0,
                static_cast<std::size_t>(nMissing - 1) * static_cast<std::size_t>(nDestStride) +
                    static_cast<std::size_t>(nWidth) * 4);
  return true;
}

void CDShowMgr::FillGrabResult() {
  if (!m_pRequest || !m_pRequest->pResults) return;
  TGrabResults results = GrabResultsOf(*m_pRequest->pResults);
  results.dFrameIndex = static_cast<double>(m_nGrabbedIndex.load());
  const TStreamType eType = m_pRequest->eStreamType;
  if (m_nVideoCount > 0 && (eType == ST_AVI || eType == ST_WMV || eType == ST_ASF)) {
    results.dFramePeriod = m_Clock.FrameInterval() / 1e7;
    results.dDuration = m_nDuration.load() / 1e7;
  }
  m_pRequest->pResults->Store(results);
}

// The file's frames reach the owner on the notification thread; the
// streaming thread waits for the owner rather than drop a frame.
bool CDShowMgr::StartFrameThread() {
  return m_Frames.Start(m_ePixelFormat, true,
                        [this](const TMediaFrameNotice& notice) { DeliverNotice(notice); });
}

void CDShowMgr::DeliverNotice(const TMediaFrameNotice& notice) {
  if (!m_Params.pCallback) return;
  TMediaFrameNotice copy = notice;
  m_Params.pCallback(m_Sender.pContext, MEDIA_NOTIFY_FRAME, &m_Sender, &copy);
}

void CDShowMgr::StopFrameThread() {
  m_Gate.Release();
  m_Frames.Stop();
}

void CDShowMgr::ReleaseGraph() {
  CutPadAddedLink();
  GstElement* pipeline;
  GstElement* volume;
  GstElement* soundSink;
  std::vector<GstElement*> soundBranch;
  GstBus* bus;
  {
    std::lock_guard lock(m_GraphLock);
    pipeline = m_pPipeline;
    volume = m_pVolume;
    soundSink = m_pSoundSink;
    soundBranch.swap(m_SoundBranch);
    bus = m_pBus;
    m_pPipeline = nullptr;
    m_pVolume = nullptr;
    m_pSoundSink = nullptr;
    m_pBus = nullptr;
  }
  if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
  if (volume) gst_object_unref(volume);
  if (soundSink) gst_object_unref(soundSink);
  for (GstElement* e : soundBranch) gst_object_unref(e);
  if (bus) {
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  // The graph holds its own references to the grabber and the renderer.
  std::lock_guard lock(m_GraphLock);
  if (m_pGrabber) m_pGrabber->SetCallback(nullptr);
  delete m_pGrabber;
  delete m_pNullRenderer;
  delete m_pGrabberCallback;
  m_pGrabber = nullptr;
  m_pNullRenderer = nullptr;
  m_pGrabberCallback = nullptr;
  if (pipeline) gst_object_unref(pipeline);
  m_nState = GRAPH_NONE;
}

}  // namespace DShowMgr
