// The sound output of the graphs that play sound, and the repairs of it.
#include "io/dshow/sound_output.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "io/dshow/device_probe.h"
#include "io/dshow/dshow_mgr.h"

namespace DShowMgr {

namespace {

std::atomic<TSoundSinkObserver> g_pSinkObserver{nullptr};

bool FactoryExists(const char* pName) {
  GstElementFactory* factory = gst_element_factory_find(pName);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

namespace {

// The place of the PipeWire server's socket for this user ("" when none
// is named or set up).
std::string PipeWireSocketPath() {
  const char* pRemote = std::getenv("PIPEWIRE_REMOTE");
  const std::string remote = pRemote && *pRemote ? pRemote : "pipewire-0";
  if (remote.front() == '/') return remote;
  for (const char* pVariable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
    if (const char* pFolder = std::getenv(pVariable); pFolder && *pFolder)
      return std::string(pFolder) + "/" + remote;
  return {};
}

// One server: the socket's file, which a server that starts again makes
// anew.
struct TServerIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t nChanged = 0;  // ns
  bool operator==(const TServerIdentity&) const = default;
};

std::mutex g_OutputLock;
std::optional<TServerIdentity> g_ServerWithOutput;  // the server last found to have one
constexpr const char* kPipeWireProvider = "pipewiredeviceprovider";

}  // namespace

// Asking PipeWire's device provider connects to the server and lists its
// nodes; the plugin (PipeWire 0.3.65) crashes now and then as such a
// listing ends. A server once found to have a sound output is therefore
// not asked again while it runs; one without is asked each time (its
// output may come). The question is asked as the capture devices' searches
// ask it (one probe of the provider at a time, shared by the sessions that
// ask together) and waited for no longer than a search waits: a server that
// does not answer is taken for one without an output.
bool PipeWireSoundOutput() {
  const std::string socket = PipeWireSocketPath();
  struct stat info {};
  if (socket.empty() || stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  const TServerIdentity server{
      info.st_dev, info.st_ino,
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
  {
    std::lock_guard lock(g_OutputLock);
    if (g_ServerWithOutput == server) return true;
  }
  std::vector<GstDevice*> outputs = ProbeProviders("Audio/Sink", kPipeWireProvider);
  const bool bSink = !outputs.empty();
  for (GstDevice* device : outputs) gst_object_unref(device);
  if (bSink) {
    std::lock_guard lock(g_OutputLock);
    g_ServerWithOutput = server;
  }
  return bSink;
}

std::string ChooseSoundSink(TSoundSeeks eSeeks) {
  const char* pSink = std::getenv(kAudioSinkVariable);
  if (pSink && *pSink) return pSink;
  // PipeWire's own sink where its server plays sound and the graph seeks
  // while it plays; it refuses to start where the server has no sound
  // output, so only then.
  if (eSeeks == SOUND_SEEKS_RUNNING && FactoryExists("pipewiresink") && PipeWireSoundOutput())
    return "pipewiresink";
  return "autoaudiosink";
}

namespace {

// The answer to an allocation query leaves out the output's own buffer
// pools: PipeWire's sink hands out buffers from a pool that runs dry after
// a few seeks (a buffer it gives then cannot be written, and the sound
// branch stops with "The stream is in the wrong format").
GstPadProbeReturn DropOutputPools(GstPad*, GstPadProbeInfo* pInfo, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(pInfo);
  if ((GST_PAD_PROBE_INFO_TYPE(pInfo) & GST_PAD_PROBE_TYPE_PULL) && query &&
      GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION)
    while (gst_query_get_n_allocation_pools(query) > 0) gst_query_remove_nth_allocation_pool(query, 0);
  return GST_PAD_PROBE_OK;
}

}  // namespace

GstElement* MakeSoundSink(const std::string& name, const char* pName) {
  GstElement* sink = name.empty() ? nullptr : gst_element_factory_make(name.c_str(), pName);
  if (sink && name == "pipewiresink") {
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &DropOutputPools, nullptr, nullptr);
      gst_object_unref(pad);
    }
    // Sound for the user to hear, by the program's name.
    GstStructure* props = gst_structure_new("props", "media.role", G_TYPE_STRING, "Movie", "application.name",
                                            G_TYPE_STRING, "Tovrin", nullptr);
    g_object_set(sink, "stream-properties", props, nullptr);
    gst_structure_free(props);
  }
  if (!sink) sink = gst_element_factory_make("fakesink", pName);
  if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
    g_object_set(sink, "sync", TRUE, nullptr);
  if (sink)
    if (const TSoundSinkObserver pObserver = g_pSinkObserver.load()) pObserver(sink);
  return sink;
}

void SetSoundSinkObserver(TSoundSinkObserver pObserver) { g_pSinkObserver.store(pObserver); }

void ReplayPipelineMeantToPlay(GstElement* pPipeline) {
  GST_OBJECT_LOCK(pPipeline);
  const bool bMeantToPlay = GST_STATE_TARGET(pPipeline) == GST_STATE_PLAYING;
  GST_OBJECT_UNLOCK(pPipeline);
  if (bMeantToPlay) {
    gst_element_set_state(pPipeline, GST_STATE_PAUSED);
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
  }
}

bool AnswerClockLost(GstElement* pPipeline, GstMessage* pMessage) {
  if (!pMessage || GST_MESSAGE_TYPE(pMessage) != GST_MESSAGE_CLOCK_LOST) return false;
  ReplayPipelineMeantToPlay(pPipeline);
  return true;
}

void RestartSoundSink(GstElement* pPipeline, GstElement* pSink) {
  if (!pSink) return;
  gst_element_set_state(pSink, GST_STATE_READY);
  gst_element_sync_state_with_parent(pSink);
  if (!pPipeline) return;
  // The output that gave the pipeline its clock took it away: a new one is
  // chosen on the way to PLAYING (the bus tells of it too; once is enough).
  ReplayPipelineMeantToPlay(pPipeline);
}

bool CSoundOutputFailure::TakeError(GstMessage* pMessage, const std::vector<GstElement*>& branch) {
  if (!pMessage || GST_MESSAGE_TYPE(pMessage) != GST_MESSAGE_ERROR || branch.empty()) return false;
  GstObject* source = GST_MESSAGE_SRC(pMessage);
  const auto now = std::chrono::steady_clock::now();
  const auto inBranch = [source](GstElement* e) {
    return e && (source == GST_OBJECT(e) || gst_object_has_as_ancestor(source, GST_OBJECT(e)));
  };
  if (source && std::any_of(branch.begin(), branch.end(), inBranch)) {
    m_FailedAt = now;
    m_bPending = true;
    return true;
  }
  // Read after the output was taken up again, perhaps, but posted at once.
  GError* error = nullptr;
  gst_message_parse_error(pMessage, &error, nullptr);
  const bool bFollows = m_FailedAt && now - *m_FailedAt < kEcho && error &&
                        g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED);
  if (error) g_error_free(error);
  return bFollows;
}

void CSoundOutputFailure::Reset() {
  m_bPending = false;
  m_FailedAt.reset();
}

bool SoundOutputBusy(GstElement* pSink) {
  GstPad* pad = pSink ? gst_element_get_static_pad(pSink, "sink") : nullptr;
  if (!pad) return false;
  GRecMutex* lock = GST_PAD_GET_STREAM_LOCK(pad);
  const bool bBusy = !g_rec_mutex_trylock(lock);
  if (!bBusy) g_rec_mutex_unlock(lock);
  gst_object_unref(pad);
  return bBusy;
}

std::int64_t PipelineClockTime(GstElement* pPipeline) {
  GstClock* clock = pPipeline ? gst_element_get_clock(pPipeline) : nullptr;
  if (!clock) return -1;
  const GstClockTime t = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return GST_CLOCK_TIME_IS_VALID(t) && t <= static_cast<GstClockTime>(INT64_MAX)
             ? static_cast<std::int64_t>(t)
             : -1;
}

}  // namespace DShowMgr
