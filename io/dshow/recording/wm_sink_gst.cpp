#include "io/dshow/recording/wm_sink_gst.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include "io/dshow/recording/cut_asf.h"

using namespace ZarnTypes;

namespace WmWriter {

namespace {

using TClock = std::chrono::steady_clock;

// Frames the source queues ahead of the encoder.
constexpr std::size_t kQueuedFrames = 3;
// One step of a wait (a pipeline error or the stop is seen within it).
constexpr auto kWaitStep = std::chrono::milliseconds(20);
// Longest wait for the end of the stream to reach the file.
constexpr auto kFinishTimeout = std::chrono::seconds(60);

class CGstWmSink final : public IWmSink {
 public:
  CGstWmSink() = default;
  ~CGstWmSink() override { Release(); }
  CGstWmSink(const CGstWmSink&) = delete;
  CGstWmSink& operator=(const CGstWmSink&) = delete;

  bool Open(const TWmSinkFormat& format) override;
  bool Write(const std::uint8_t* pData, std::size_t nSize, std::int64_t nTime,
             std::int64_t nDuration) override;
  bool Finish() override;
  std::string LastError() const override {
    std::lock_guard guard(m_Lock);
    return m_Error;
  }
  std::int64_t FramesInFile() const override { return m_nFramesInFile; }

 private:
  static GstBusSyncReply OnBusMessage(GstBus* pBus, GstMessage* pMessage, gpointer pThis);
  static GstPadProbeReturn OnBufferTaken(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pThis);
  bool SetError(const std::string& text);
  void Release();

  TWmSinkFormat m_Format;
  std::size_t m_nFrameBytes = 0;
  GstElement* m_pPipeline = nullptr;
  GstElement* m_pSource = nullptr;  // owned by the pipeline
  GstElement* m_pFile = nullptr;    // owned by the pipeline
  std::int64_t m_nFramesInFile = -1;
  bool m_bFailed = false;       // writing thread only: a write or the pipeline failed
  bool m_bEnded = false;        // the end of the stream was sent
  std::uint64_t m_nPushed = 0;  // frames handed to the source

  mutable std::mutex m_Lock;  // guards the members below
  std::condition_variable m_Changed;
  std::string m_Error;
  bool m_bPipelineError = false;
  bool m_bEos = false;
  std::uint64_t m_nTaken = 0;  // buffers the encoder side took from the source
  TClock::time_point m_LastTaken = TClock::now();
};

// The last line of a text, without surrounding blanks.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  const std::size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Bound of the read-back of a cut file.
constexpr auto kCountTimeout = std::chrono::seconds(60);

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer pCount) {
  ++*static_cast<std::int64_t*>(pCount);
  return GST_PAD_PROBE_OK;
}

// The pictures a file that was cut decodes to, read as a player reads it;
// -1 when it cannot be read at all.
std::int64_t CountDecodedFrames(const std::string& path) {
  GError* pError = nullptr;
  GstElement* pPipeline =
      gst_parse_launch("filesrc name=file ! asfdemux ! avdec_wmv2 ! fakesink name=out sync=false", &pError);
  if (pError) g_error_free(pError);
  if (!pPipeline) return -1;
  GstElement* pFile = gst_bin_get_by_name(GST_BIN(pPipeline), "file");
  GstElement* pOut = gst_bin_get_by_name(GST_BIN(pPipeline), "out");
  std::int64_t nCount = 0;
  bool bRead = false;
  if (pFile && pOut) {
    g_object_set(pFile, "location", path.c_str(), nullptr);
    GstPad* pPad = gst_element_get_static_pad(pOut, "sink");
    gst_pad_add_probe(pPad, GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, &nCount, nullptr);
    gst_object_unref(pPad);
    if (gst_element_set_state(pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
      GstBus* pBus = gst_element_get_bus(pPipeline);
      // The end of what the file holds, or the error where it was cut.
      GstMessage* pMessage = gst_bus_timed_pop_filtered(
          pBus, static_cast<GstClockTime>(std::chrono::nanoseconds(kCountTimeout).count()),
          static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      bRead = pMessage != nullptr;
      if (pMessage) gst_message_unref(pMessage);
      gst_object_unref(pBus);
    }
    gst_element_set_state(pPipeline, GST_STATE_NULL);
  }
  if (pFile) gst_object_unref(pFile);
  if (pOut) gst_object_unref(pOut);
  gst_object_unref(pPipeline);
  return bRead ? nCount : -1;
}

GstElement* Make(const char* pFactory, std::string* pMissing) {
  GstElement* pElement = gst_element_factory_make(pFactory, nullptr);
  if (!pElement && pMissing->empty()) *pMissing = pFactory;
  return pElement;
}

bool CGstWmSink::SetError(const std::string& text) {
  std::lock_guard guard(m_Lock);
  if (m_Error.empty()) m_Error = text;
  return false;
}

GstBusSyncReply CGstWmSink::OnBusMessage(GstBus*, GstMessage* pMessage, gpointer pThis) {
  auto* self = static_cast<CGstWmSink*>(pThis);
  switch (GST_MESSAGE_TYPE(pMessage)) {
    case GST_MESSAGE_ERROR: {
      GError* pError = nullptr;
      gchar* pDebug = nullptr;
      gst_message_parse_error(pMessage, &pError, &pDebug);
      std::string text = pError && pError->message ? pError->message : "the encoder pipeline failed";
      // The file's own failure is told by the system's reason, which the
      // element leaves as the last line of its details; no element's name
      // is shown.
      if (self->m_pFile && GST_MESSAGE_SRC(pMessage) == GST_OBJECT(self->m_pFile) && pError &&
          pError->domain == GST_RESOURCE_ERROR) {
        const std::string reason = LastLine(pDebug ? pDebug : "");
        text = "the file could not be written: " + (reason.empty() ? text : reason);
      }
      if (pError) g_error_free(pError);
      g_free(pDebug);
      {
        std::lock_guard guard(self->m_Lock);
        self->m_bPipelineError = true;
        if (self->m_Error.empty()) self->m_Error = text;
      }
      self->m_Changed.notify_all();
      break;
    }
    case GST_MESSAGE_EOS: {
      {
        std::lock_guard guard(self->m_Lock);
        self->m_bEos = true;
      }
      self->m_Changed.notify_all();
      break;
    }
    default: break;
  }
  // Nothing reads the bus: messages are not kept.
  return GST_BUS_DROP;
}

GstPadProbeReturn CGstWmSink::OnBufferTaken(GstPad*, GstPadProbeInfo*, gpointer pThis) {
  auto* self = static_cast<CGstWmSink*>(pThis);
  {
    std::lock_guard guard(self->m_Lock);
    ++self->m_nTaken;
    self->m_LastTaken = TClock::now();
  }
  self->m_Changed.notify_all();
  return GST_PAD_PROBE_OK;
}

bool CGstWmSink::Open(const TWmSinkFormat& format) {
  Release();
  m_Format = format;
  m_bFailed = true;  // until the pipeline runs
  m_bEnded = false;
  m_nPushed = 0;
  m_nFramesInFile = -1;
  {
    std::lock_guard guard(m_Lock);
    m_Error.clear();
    m_bPipelineError = false;
    m_bEos = false;
    m_nTaken = 0;
  }
  if (format.ePixelFormat != PF_RGB24 && format.ePixelFormat != PF_RGB32)
    return SetError("the encoder takes 24- or 32-bit RGB frames only");
  if (format.nWidth <= 0 || format.nHeight <= 0 || format.nFrameRate <= 0)
    return SetError("no frame size or frame rate");
  const int nBits = format.ePixelFormat == PF_RGB24 ? 24 : 32;
  const std::int32_t nStride = ((format.nWidth * nBits + 31) / 32) * 4;
  if (format.nStride != nStride) return SetError("rows are not padded to 4 bytes");
  m_nFrameBytes = static_cast<std::size_t>(nStride) * static_cast<std::size_t>(format.nHeight);
  // Only a regular file is replaced; a folder, FIFO or device is refused
  // before anything opens it.
  struct stat st {};
  if (::stat(format.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return SetError(format.path + " is not a regular file");
  GError* pInitError = nullptr;
  if (!gst_init_check(nullptr, nullptr, &pInitError)) {
    std::string text = pInitError && pInitError->message ? pInitError->message : "GStreamer cannot start";
    if (pInitError) g_error_free(pInitError);
    return SetError(text);
  }

  std::string missing;
  GstElement* pSource = Make("appsrc", &missing);
  GstElement* pFlip = Make("videoflip", &missing);
  GstElement* pConvert = Make("videoconvert", &missing);
  GstElement* pBox = format.nWidth % 2 != 0 ? Make("videobox", &missing) : nullptr;
  GstElement* pEncoder = Make("avenc_wmv2", &missing);
  GstElement* pIdentity = Make("identity", &missing);
  GstElement* pMuxer = Make("avmux_asf", &missing);
  GstElement* pFile = Make("filesink", &missing);
  GstElement* pElements[] = {pSource, pFlip, pConvert, pBox, pEncoder, pIdentity, pMuxer, pFile};
  if (!missing.empty()) {
    for (GstElement* pElement : pElements)
      if (pElement) gst_object_unref(gst_object_ref_sink(pElement));
    return SetError("the GStreamer element " + missing + " is not installed");
  }

  GstCaps* pCaps = gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, format.ePixelFormat == PF_RGB24 ? "BGR" : "BGRx", "width",
      G_TYPE_INT, format.nWidth, "height", G_TYPE_INT, format.nHeight, "framerate", GST_TYPE_FRACTION,
      format.nFrameRate, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(pSource, "caps", pCaps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
               "max-bytes", static_cast<guint64>(m_nFrameBytes * kQueuedFrames), "stream-type",
               GST_APP_STREAM_TYPE_STREAM, nullptr);
  gst_caps_unref(pCaps);
  gst_util_set_object_arg(G_OBJECT(pFlip), "video-direction", "vert");
  if (pBox) g_object_set(pBox, "right", -1, nullptr);
  g_object_set(pEncoder, "qmin", format.nQuantizerMin, "qmax", format.nQuantizerMax, "gop-size",
               format.nKeyFrameSpacing, nullptr);
  if (format.nVideoBitRate > 0)
    g_object_set(pEncoder, "bitrate", static_cast<glong>(format.nVideoBitRate), nullptr);
  g_object_set(pIdentity, "single-segment", TRUE, nullptr);
  g_object_set(pFile, "location", format.path.c_str(), "sync", FALSE, nullptr);

  m_pPipeline = gst_pipeline_new("wm-writer");
  bool bLinked = true;
  GstElement* pPrevious = nullptr;
  for (GstElement* pElement : pElements) {
    if (!pElement) continue;
    gst_bin_add(GST_BIN(m_pPipeline), pElement);
    if (pPrevious && !gst_element_link(pPrevious, pElement)) bLinked = false;
    pPrevious = pElement;
  }
  m_pSource = pSource;
  m_pFile = pFile;
  if (!bLinked) {
    Release();
    return SetError("the encoder pipeline cannot be built");
  }
  GstBus* pBus = gst_element_get_bus(m_pPipeline);
  gst_bus_set_sync_handler(pBus, &CGstWmSink::OnBusMessage, this, nullptr);
  gst_object_unref(pBus);
  GstPad* pPad = gst_element_get_static_pad(pSource, "src");
  gst_pad_add_probe(pPad, GST_PAD_PROBE_TYPE_BUFFER, &CGstWmSink::OnBufferTaken, this, nullptr);
  gst_object_unref(pPad);

  if (gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    SetError("the file " + format.path + " cannot be created");
    Release();
    return false;
  }
  {
    std::lock_guard guard(m_Lock);
    if (m_bPipelineError) {
      m_bFailed = true;
    } else {
      m_bFailed = false;
      m_LastTaken = TClock::now();
    }
  }
  if (m_bFailed) {
    Release();
    return false;
  }
  return true;
}

bool CGstWmSink::Write(const std::uint8_t* pData, std::size_t nSize, std::int64_t nTime,
                       std::int64_t nDuration) {
  if (!m_pPipeline || m_bFailed || m_bEnded) return SetError("the encoder is not running");
  if (!pData || nSize < m_nFrameBytes) return SetError("a frame is smaller than the recording's frames");
  const std::uint64_t nRoom = static_cast<std::uint64_t>(m_nFrameBytes) * kQueuedFrames;
  // The encoder is idle while the recorder has no frame for it: its last
  // take may be long past when a frame comes. The stall is counted from the
  // later of that take and the start of this wait, so a recording whose
  // input paused before its stop does not give up its last frames the
  // moment the queue is full.
  const TClock::time_point waitStart = TClock::now();
  // Wait for room in the source's queue.
  for (;;) {
    std::uint64_t nTaken = 0;
    {
      std::lock_guard guard(m_Lock);
      if (m_bPipelineError) {
        m_bFailed = true;
        return false;
      }
      nTaken = m_nTaken;
    }
    if (gst_app_src_get_current_level_bytes(GST_APP_SRC(m_pSource)) + m_nFrameBytes <= nRoom) break;
    std::unique_lock lock(m_Lock);
    m_Changed.wait_for(lock, kWaitStep, [&] { return m_bPipelineError || m_nTaken != nTaken; });
    if (!m_bPipelineError && m_nTaken == nTaken && m_Format.pStopFlag &&
        m_Format.pStopFlag->load(std::memory_order_acquire) &&
        TClock::now() - std::max(m_LastTaken, waitStart) > kStallAfterStop) {
      if (m_Error.empty()) m_Error = "the encoder stopped taking frames";
      m_bFailed = true;
      return false;
    }
  }
  GstBuffer* pBuffer = gst_buffer_new_allocate(nullptr, m_nFrameBytes, nullptr);
  if (!pBuffer) {
    m_bFailed = true;
    return SetError("no memory for a frame");
  }
  gst_buffer_fill(pBuffer, 0, pData, m_nFrameBytes);
  GST_BUFFER_PTS(pBuffer) = static_cast<GstClockTime>(nTime) * 100;
  GST_BUFFER_DTS(pBuffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(pBuffer) =
      nDuration > 0 ? static_cast<GstClockTime>(nDuration) * 100 : GST_CLOCK_TIME_NONE;
  if (gst_app_src_push_buffer(GST_APP_SRC(m_pSource), pBuffer) != GST_FLOW_OK) {
    m_bFailed = true;
    return SetError("the encoder refused a frame");
  }
  ++m_nPushed;
  return true;
}

bool CGstWmSink::Finish() {
  if (!m_pPipeline) return false;
  bool bComplete = false;
  // After a failed write the file stays incomplete: the pipeline may be
  // stuck, so the end of the stream is not waited for.
  if (!m_bEnded && !m_bFailed && m_nPushed == 0) {
    // The muxer cannot write a stream whose format it never learnt (it
    // would fail on a negotiation error): say why instead.
    m_bEnded = true;
    SetError("no frame reached the encoder, so the file holds no video");
  } else if (!m_bEnded && !m_bFailed) {
    m_bEnded = true;
    if (gst_app_src_end_of_stream(GST_APP_SRC(m_pSource)) == GST_FLOW_OK) {
      std::unique_lock lock(m_Lock);
      const bool bDone =
          m_Changed.wait_for(lock, kFinishTimeout, [this] { return m_bEos || m_bPipelineError; });
      bComplete = bDone && m_bEos && !m_bPipelineError;
      if (!bDone && m_Error.empty()) m_Error = "the end of the file was not written in time";
    } else {
      SetError("the end of the stream could not be sent");
    }
  }
  Release();
  {
    std::lock_guard guard(m_Lock);
    if (m_bPipelineError) bComplete = false;
  }
  bComplete = bComplete && !m_bFailed;
  // A cut file (a full disk, the file-size limit) is put right with its
  // whole pictures; the count is how much of it a player gets.
  if (!bComplete && m_nPushed > 0) {
    const DVGraph::TCutAsfRepair repair = DVGraph::RepairCutAsf(m_Format.path);
    m_nFramesInFile =
        repair.bRepaired ? static_cast<std::int64_t>(repair.nFrames) : CountDecodedFrames(m_Format.path);
  }
  return bComplete;
}

void CGstWmSink::Release() {
  if (!m_pPipeline) return;
  gst_element_set_state(m_pPipeline, GST_STATE_NULL);
  GstBus* pBus = gst_element_get_bus(m_pPipeline);
  gst_bus_set_sync_handler(pBus, nullptr, nullptr, nullptr);
  gst_object_unref(pBus);
  gst_object_unref(m_pPipeline);
  m_pPipeline = nullptr;
  m_pSource = nullptr;
  m_pFile = nullptr;
}

[[maybe_unused]] const bool g_bInstalled = (SetWmSinkFactory(&MakeGstWmSink), true);

}  // namespace

std::unique_ptr<IWmSink> MakeGstWmSink() { return std::make_unique<CGstWmSink>(); }

void UseGstWmSink() { SetWmSinkFactory(&MakeGstWmSink); }

}  // namespace WmWriter
