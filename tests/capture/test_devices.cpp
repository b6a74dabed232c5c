/*
 * Registers, once per process, a static GStreamer plugin with two device providers and a sink that
 * measures sound, and keeps the state tests steer them with. Install*, StallProbes and
 * ClearDevices write the device lists and flags under g_Lock; each provider probe copies them and
 * builds GstDevice objects whose create_element parses the device's pipeline description into a
 * bin. Pad probes added to each new bin feed counters (atomics, or g_SensorLock fields) that the
 * accessor functions read and reset. The file also builds reference pictures and a DV file with
 * pipelines of their own, and a fake V4L2 device that answers only for kTunerPath.
 */
#include "test_devices.h"

#include "tests/support/media/raw_picture.h"

#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/dshow_mgr.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace TestDevices {

namespace {

// Guards both providers' device lists and flags, the stall flag and the probe count; probes run on
// the monitor's threads and read them under it.
std::mutex g_Lock;
std::vector<TTestDevice> g_Devices;
bool g_bReversed = false;
// Probes of the provider wait while stalled (as a provider waits for a
// service that does not answer), at most kStallBound.
bool g_bStalled = false;
// Raised before the stall wait begins, so a test can see that a probe is already waiting.
int g_nProbesBegun = 0;
// Notified both when a probe begins and when StallProbes changes the flag.
std::condition_variable g_StallChanged;
constexpr std::chrono::seconds kStallBound{60};

// ---- a device of the list ----

struct TTestDeviceObject {
  // The GStreamer parent must be the first member, because TestDeviceCreateElement and
  // TestDeviceFinalize cast the object pointer straight to this struct.
  GstDevice parent;
  // The device's pipeline description, owned by the object: set by g_strdup in MakeDeviceList and
  // freed in TestDeviceFinalize.
  gchar* pElement;
};
struct TTestDeviceObjectClass {
  GstDeviceClass parent_class;
};

GType test_device_get_type();
// Defines test_device_get_type and test_device_parent_class, and needs the class_init and init
// functions below.
G_DEFINE_TYPE(TTestDeviceObject, test_device, GST_TYPE_DEVICE)

std::atomic<int> g_nSourceReconfigures{0};

// Counts reconfigure events going upstream into a device bin's src pad; the counter is atomic
// because this runs on streaming threads.
GstPadProbeReturn CountReconfigure(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE) ++g_nSourceReconfigures;
  return GST_PAD_PROBE_OK;
}

// The frames a device's element named "sensor" made.
std::mutex g_SensorLock;
// Signals WaitSensorFrames each time a sensor frame is counted or the stream ends.
std::condition_variable g_SensorMade;
std::uint64_t g_nSensorFrames = 0;
std::int64_t g_nFirstFrameOut = -1;  // the number of the first frame out of its device
bool g_bSensorEndAsked = false;      // EndSensorStream was called
bool g_bSensorEnded = false;         // a sensor ended its stream for it

// Counts a frame the sensor made; once its end is asked, the frame is not
// made and the stream ends instead.
GstPadProbeReturn CountSensorFrame(GstPad* pad, GstPadProbeInfo*, gpointer) {
  // The end flag is read and acted on in one locked step, so each buffer is either counted or ends
  // the stream, never both.
  bool bEnd = false;
  {
    std::lock_guard lock(g_SensorLock);
    bEnd = g_bSensorEndAsked;
    if (bEnd)
      g_bSensorEnded = true;
    else
      ++g_nSensorFrames;
  }
  // Notified after the lock is released, so the woken waiter does not block at once on
  // g_SensorLock.
  g_SensorMade.notify_all();
  if (!bEnd) return GST_PAD_PROBE_OK;
  // The frames the device holds still go out before the end.
  gst_pad_push_event(pad, gst_event_new_eos());
  // The buffer that arrived after the end was asked is discarded, not counted.
  return GST_PAD_PROBE_DROP;
}

// Keeps the offset of the first buffer leaving the bin as its frame number; buffers with no valid
// offset are skipped, and later buffers are ignored until ResetSensorFrames sets -1 again.
GstPadProbeReturn NoteFirstFrameOut(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::lock_guard lock(g_SensorLock);
  if (g_nFirstFrameOut < 0 && buffer && GST_BUFFER_OFFSET_IS_VALID(buffer))
    g_nFirstFrameOut = static_cast<std::int64_t>(GST_BUFFER_OFFSET(buffer));
  return GST_PAD_PROBE_OK;
}

// The stalling cameras' shutter: their pictures are dropped while it is
// closed.
std::atomic<bool> g_bShutterClosed{false};

// Installed on the shutter's src pad; the stream stays up while its buffers are dropped, so only
// the pictures stop.
GstPadProbeReturn DropWhileShut(GstPad*, GstPadProbeInfo*, gpointer) {
  return g_bShutterClosed.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The description is parsed with ghost pads enabled, so the bin's unlinked output shows up as a
// "src" pad; a bin that fails to parse gets no probes and is returned as null.
GstElement* TestDeviceCreateElement(GstDevice* device, const gchar* name) {
  auto* self = reinterpret_cast<TTestDeviceObject*>(device);
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(self->pElement, TRUE, &error);
  if (error) g_error_free(error);
  if (bin && name) gst_element_set_name(bin, name);
  // The requests to set the source up again that reach it.
  if (GstPad* pad = bin ? gst_element_get_static_pad(bin, "src") : nullptr) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &CountReconfigure, nullptr, nullptr);
    gst_object_unref(pad);
  }
  // Only a description with an element named "shutter" (StallingCam) gets the dropping probe.
  if (GstElement* shutter = bin ? gst_bin_get_by_name(GST_BIN(bin), "shutter") : nullptr) {
    if (GstPad* pad = gst_element_get_static_pad(shutter, "src")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &DropWhileShut, nullptr, nullptr);
      gst_object_unref(pad);
    }
    gst_object_unref(shutter);
  }
  // Descriptions naming an element "sensor" (WebCam, RingCam) get the frame counter on the
  // sensor's own output.
  if (GstElement* sensor = bin ? gst_bin_get_by_name(GST_BIN(bin), "sensor") : nullptr) {
    if (GstPad* pad = gst_element_get_static_pad(sensor, "src")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountSensorFrame, nullptr, nullptr);
      gst_object_unref(pad);
    }
    gst_object_unref(sensor);
    // This probe is on the bin's ghost pad, after any queue inside, so it sees what left the
    // device rather than what the sensor made.
    if (GstPad* pad = gst_element_get_static_pad(bin, "src")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &NoteFirstFrameOut, nullptr, nullptr);
      gst_object_unref(pad);
    }
  }
  return bin;
}

// Frees the description, then chains to the parent's finalize.
void TestDeviceFinalize(GObject* object) {
  g_free(reinterpret_cast<TTestDeviceObject*>(object)->pElement);
  G_OBJECT_CLASS(test_device_parent_class)->finalize(object);
}

void test_device_class_init(TTestDeviceObjectClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = TestDeviceCreateElement;
  G_OBJECT_CLASS(klass)->finalize = TestDeviceFinalize;
}
void test_device_init(TTestDeviceObject* self) { self->pElement = nullptr; }

// ---- the provider ----

struct TTestProvider {
  GstDeviceProvider parent;
};
struct TTestProviderClass {
  GstDeviceProviderClass parent_class;
};

GType test_provider_get_type();
G_DEFINE_TYPE(TTestProvider, test_provider, GST_TYPE_DEVICE_PROVIDER)

GList* MakeDeviceList(const std::vector<TTestDevice>& devices) {
  GList* list = nullptr;
  for (const TTestDevice& d : devices) {
    GstCaps* caps = gst_caps_from_string(d.caps.c_str());
    GstStructure* props =
        gst_structure_new("properties", "device.description", G_TYPE_STRING, d.description.c_str(), nullptr);
    if (!d.pathKey.empty())
      gst_structure_set(props, d.pathKey.c_str(), G_TYPE_STRING, d.path.c_str(), nullptr);
    if (!d.serial.empty())
      gst_structure_set(props, "object.serial", G_TYPE_STRING, d.serial.c_str(), nullptr);
    auto* device = static_cast<TTestDeviceObject*>(
        g_object_new(test_device_get_type(), "display-name", d.name.c_str(), "caps", caps, "device-class",
                     d.klass.c_str(), "properties", props, nullptr));
    device->pElement = g_strdup(d.element.c_str());
    gst_caps_unref(caps);
    gst_structure_free(props);
    list = g_list_append(list, gst_object_ref_sink(device));
  }
  return list;
}

// Counts and announces the probe, waits while stalled, then copies the list under the lock. The
// devices are built only after the lock is released.
GList* TestProviderProbe(GstDeviceProvider*) {
  std::vector<TTestDevice> devices;
  {
    std::unique_lock lock(g_Lock);
    ++g_nProbesBegun;
    g_StallChanged.notify_all();
    // The predicate makes this return at once when not stalled; a stall that outlasts kStallBound
    // lets the probe go on with the current list.
    g_StallChanged.wait_for(lock, kStallBound, [] { return !g_bStalled; });
    devices = g_Devices;
    if (g_bReversed) std::reverse(devices.begin(), devices.end());
  }
  return MakeDeviceList(devices);
}

void test_provider_class_init(TTestProviderClass* klass) {
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = TestProviderProbe;
  gst_device_provider_class_set_static_metadata(provider, "Tovrin test devices", "Source/Video/Audio",
                                                "Capture devices of the test program", "Tovrin");
}
void test_provider_init(TTestProvider*) {}

// ---- the second provider ----

std::vector<TTestDevice> g_SecondDevices;
bool g_bSecondHidesFirst = false;

struct TSecondProvider {
  GstDeviceProvider parent;
};
struct TSecondProviderClass {
  GstDeviceProviderClass parent_class;
};

GType second_provider_get_type();
G_DEFINE_TYPE(TSecondProvider, second_provider, GST_TYPE_DEVICE_PROVIDER)

GList* SecondProviderProbe(GstDeviceProvider* provider) {
  std::vector<TTestDevice> devices;
  bool bHides = false;
  {
    std::lock_guard lock(g_Lock);
    devices = g_SecondDevices;
    bHides = g_bSecondHidesFirst;
  }
  // The provider is one for the process: it stands in for the first one
  // only while the test asks it to.
  if (bHides)
    gst_device_provider_hide_provider(provider, kProviderName);
  else
    gst_device_provider_unhide_provider(provider, kProviderName);
  return MakeDeviceList(devices);
}

void second_provider_class_init(TSecondProviderClass* klass) {
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = SecondProviderProbe;
  gst_device_provider_class_set_static_metadata(provider, "Tovrin second test devices", "Source/Video/Audio",
                                                "More capture devices of the test program", "Tovrin");
}
void second_provider_init(TSecondProvider*) {}

// ---- the level sink ----

std::atomic<double> g_dPeak{-1.0};
std::atomic<std::uint64_t> g_nBuffers{0};

struct TLevelSink {
  GstBaseSink parent;
};
struct TLevelSinkClass {
  GstBaseSinkClass parent_class;
};

GType level_sink_get_type();
G_DEFINE_TYPE(TLevelSink, level_sink, GST_TYPE_BASE_SINK)

GstFlowReturn LevelSinkRender(GstBaseSink*, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
  const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
  int peak = 0;
  for (std::size_t i = 0; i < map.size / 2; ++i)
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  gst_buffer_unmap(buffer, &map);
  g_dPeak = peak / 32768.0;
  g_nBuffers.fetch_add(1);
  return GST_FLOW_OK;
}

// The template limits the sink to interleaved S16LE, the layout the render function assumes.
GstStaticPadTemplate g_LevelSinkPad = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw,format=S16LE,layout=interleaved"));

void level_sink_class_init(TLevelSinkClass* klass) {
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &g_LevelSinkPad);
  gst_element_class_set_static_metadata(element, "Level sink", "Sink/Audio", "Measures the sound it gets",
                                        "Tovrin");
  GST_BASE_SINK_CLASS(klass)->render = LevelSinkRender;
}
// With sync on, buffers are rendered at the pipeline clock's pace instead of as fast as they
// arrive.
void level_sink_init(TLevelSink* self) { gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE); }

// The first provider is registered at primary rank and the second at secondary rank, which puts
// the first ahead of the second. The && stops at the first registration that fails.
gboolean PluginInit(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, kProviderName, GST_RANK_PRIMARY, test_provider_get_type()) &&
         gst_device_provider_register(plugin, kSecondProviderName, GST_RANK_SECONDARY,
                                      second_provider_get_type()) &&
         gst_element_register(plugin, kLevelSinkName, GST_RANK_NONE, level_sink_get_type());
}

// The static local runs the lambda once, even with several threads calling; gst_init comes first
// because registration needs an initialized GStreamer.
void Register() {
  static const bool registered = [] {
    gst_init(nullptr, nullptr);
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tovrintestdevices",
                                      "Capture devices of the test program", PluginInit, "1.0", "LGPL",
                                      "tovrin", "tovrin", "https://example.invalid") != FALSE;
  }();
  (void)registered;
}

}  // namespace

// Registration happens before the list is stored, so a later monitor probe always finds the
// provider.
void InstallDevices(const std::vector<TTestDevice>& devices, bool bReversed) {
  Register();
  std::lock_guard lock(g_Lock);
  g_Devices = devices;
  g_bReversed = bReversed;
}

void InstallSecondProvider(const std::vector<TTestDevice>& devices, bool bHidesFirst) {
  Register();
  std::lock_guard lock(g_Lock);
  g_SecondDevices = devices;
  g_bSecondHidesFirst = bHidesFirst;
}

// Wakes waiting probes so they see the new flag at once, instead of at kStallBound.
void StallProbes(bool bStalled) {
  std::lock_guard lock(g_Lock);
  g_bStalled = bStalled;
  g_StallChanged.notify_all();
}

int ProbesBegun() {
  std::lock_guard lock(g_Lock);
  return g_nProbesBegun;
}

// Empties both lists and ends the hiding, but leaves the reversal and stall flags as they were.
void ClearDevices() {
  std::lock_guard lock(g_Lock);
  g_Devices.clear();
  g_SecondDevices.clear();
  g_bSecondHidesFirst = false;
}

int SourceReconfigures() { return g_nSourceReconfigures.load(); }
void ResetSourceReconfigures() { g_nSourceReconfigures = 0; }

double LastPeak() { return g_dPeak.load(); }
std::uint64_t SoundBuffers() { return g_nBuffers.load(); }
void ResetLevel() {
  g_dPeak = -1.0;
  g_nBuffers = 0;
}

// The offered caps list two sizes, while the description fixes only format and rate, so the size
// the consumer asks for is the size negotiated.
TTestDevice WebCam(const std::string& name, const std::string& path) {
  return {name,
          "Camera of the test program",
          "Video/Source",
          "device.path",
          path,
          "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
          "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
          "videotestsrc name=sensor is-live=true pattern=colors ! capsfilter "
          "caps=video/x-raw,format=YUY2,framerate=30/1"};
}

// num-buffers caps the sensor at kRingCamMostFrames. The leaky downstream queue keeps at most two
// buffers and drops the oldest when full; the zero byte and time limits switch those bounds off.
TTestDevice RingCam() {
  return {"Test Ring WebCam",
          "Camera of the test program with a ring of two buffers",
          "Video/Source",
          "device.path",
          "test:ringcam",
          "video/x-raw,format=YUY2,width=320,height=240,framerate=60/1",
          "videotestsrc name=sensor is-live=true pattern=colors num-buffers=" +
              std::to_string(kRingCamMostFrames) +
              " ! capsfilter caps=video/x-raw,format=YUY2,width=320,height=240,framerate=60/1 ! queue "
              "leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0"};
}

std::uint64_t SensorFrames() {
  std::lock_guard lock(g_SensorLock);
  return g_nSensorFrames;
}

std::int64_t FirstFrameOut() {
  std::lock_guard lock(g_SensorLock);
  return g_nFirstFrameOut;
}

void ResetSensorFrames() {
  std::lock_guard lock(g_SensorLock);
  g_nSensorFrames = 0;
  g_nFirstFrameOut = -1;
  g_bSensorEndAsked = false;
  g_bSensorEnded = false;
}

// Returns false when 10 s pass without n frames; it also returns true when the stream ended before
// n were made.
bool WaitSensorFrames(std::uint64_t n) {
  std::unique_lock lock(g_SensorLock);
  return g_SensorMade.wait_for(lock, std::chrono::seconds(10),
                               [&] { return g_nSensorFrames >= n || g_bSensorEnded; });
}

// Only sets the flag: the sensor's next buffer is what pushes the end (see CountSensorFrame).
void EndSensorStream() {
  std::lock_guard lock(g_SensorLock);
  g_bSensorEndAsked = true;
}

bool SensorStreamEnded() {
  std::lock_guard lock(g_SensorLock);
  return g_bSensorEnded;
}

// valve drop=true discards every buffer, so the device negotiates but never delivers.
TTestDevice SilentCam() {
  return {"Silent WebCam",
          "Camera that never delivers",
          "Video/Source",
          "device.path",
          "test:silent",
          "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
          "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,width=320,height=240 ! valve "
          "drop=true"};
}

TTestDevice StallingCam() {
  return {"Test Stalling WebCam",
          "Camera of the test program that stops delivering",
          "Video/Source",
          "device.path",
          "test:stalling",
          "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
          "videotestsrc is-live=true pattern=colors ! capsfilter "
          "caps=video/x-raw,format=YUY2,width=320,height=240,framerate=30/1 ! identity name=shutter"};
}

void CloseShutter(bool bClosed) { g_bShutterClosed = bClosed; }

TTestDevice DvCam(const std::string& dvFile) {
  return {"Test DV camcorder",
          "DV camcorder of the test program",
          "Video/Source",
          "device.path",
          "test:dv",
          "video/x-dv,systemstream=true",
          "filesrc location=\"" + dvFile + "\" ! capsfilter caps=video/x-dv,systemstream=true"};
}

// The path uses the api.v4l2.path key and kTunerPath, the one path CFakeV4l2 answers for.
TTestDevice Tuner() {
  return {
      "Test TV tuner",
      "TV card of the test program",
      "Video/Source",
      "api.v4l2.path",
      kTunerPath,
      "video/x-raw,format=UYVY,width=320,height=240,framerate=25/1",
      "videotestsrc is-live=true pattern=colors ! capsfilter caps=video/x-raw,format=UYVY,framerate=25/1"};
}

// The frequency is cut to a whole number (440.7 becomes 440). With an empty pathKey the device
// carries no path property.
TTestDevice AudioInput(const std::string& name, double dFrequency) {
  return {
      name,
      "Sound input of the test program",
      "Audio/Source",
      "",
      "",
      "audio/x-raw",
      "audiotestsrc is-live=true wave=sine volume=0.8 freq=" + std::to_string(static_cast<int>(dFrequency)) +
          " ! capsfilter caps=audio/x-raw,format=S16LE,rate=48000,channels=1"};
}

// The facts are reset before filling, so fields not set here keep their defaults. nTunerAudioSet
// is a bit set: 0b100 has only bit 2 set.
bool CFakeV4l2::Query(const std::string& path, DVGraph::TV4l2Facts* pFacts) {
  if (path != kTunerPath || !pFacts) return false;
  *pFacts = DVGraph::TV4l2Facts{};
  pFacts->bTunerCapability = true;
  pFacts->nInputs = 2;
  pFacts->nTunerInput = 1;
  pFacts->nTunerAudioSet = 0b100;  // the tuner's sound is sound input 2
  pFacts->nTuner = 0;
  return true;
}

bool CFakeV4l2::ListInputs(const std::string& path, std::vector<TInput>* pInputs, std::int32_t* pCurrent) {
  if (path != kTunerPath || !pInputs || !pCurrent) return false;
  *pInputs = {{"Composite", false, 0}, {"Television", true, 0}};
  *pCurrent = 1;
  return true;
}

// Answers only tuner 0 of kTunerPath, with fixed values.
bool CFakeV4l2::GetFrequency(const std::string& path, std::int32_t nTuner, TFrequency* pFrequency) {
  if (path != kTunerPath || nTuner != 0 || !pFrequency) return false;
  pFrequency->nValue = 3000;
  pFrequency->nLow = 700;
  pFrequency->nHigh = 14000;
  return true;
}

// The call is recorded for any path, e.g. "input 1 /dev/tovrin-test-tuner0", but succeeds only for
// kTunerPath; the same holds for SetTvMode and SelectAudio.
bool CFakeV4l2::SelectInput(const std::string& path, std::int32_t nInput) {
  std::lock_guard lock(m_Lock);
  m_Calls.push_back("input " + std::to_string(nInput) + " " + path);
  return path == kTunerPath;
}

bool CFakeV4l2::SetTvMode(const std::string& path, std::int32_t nTuner) {
  std::lock_guard lock(m_Lock);
  m_Calls.push_back("tv " + std::to_string(nTuner) + " " + path);
  return path == kTunerPath;
}

bool CFakeV4l2::SelectAudio(const std::string& path, std::int32_t nAudio) {
  std::lock_guard lock(m_Lock);
  m_Calls.push_back("audio " + std::to_string(nAudio) + " " + path);
  return path == kTunerPath;
}

// Returns a copy taken under the lock, so a caller may read it while set-up calls go on.
std::vector<std::string> CFakeV4l2::Calls() const {
  std::lock_guard lock(m_Lock);
  return m_Calls;
}

// A file already in the folder is reused without checks. 25 frames at 25/1 make 1 s; with
// audiotestsrc's default of 1024 samples per buffer, 47 buffers give 48128 samples, just over 1 s
// at 48 kHz. The result is empty if parsing fails, an error is posted, or no EOS comes within 20
// s.
std::string MakeDvFile(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / "camcorder.dv").string();
  if (std::filesystem::exists(path)) return path;
  gst_init(nullptr, nullptr);
  const std::string description =
      "videotestsrc num-buffers=25 pattern=smpte ! "
      "video/x-raw,format=I420,width=720,height=576,framerate=25/1,pixel-aspect-ratio=16/15 ! avenc_dvvideo "
      "! "
      "avmux_dv name=m ! filesink location=\"" +
      path + "\" audiotestsrc num-buffers=47 ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! m.";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) g_error_free(error);
  if (!pipeline) return {};
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool bOk = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return bOk ? path : std::string();
}

// Takes the first sample within 10 s and copies only the visible bytes of each row (the pixel
// stride of component 0 times the width), skipping the stride's padding; only plane 0 is copied.
// The width and height are written only when a frame was copied.
std::vector<std::uint8_t> ReferenceFrame(const std::string& description, std::int32_t* pWidth,
                                         std::int32_t* pHeight) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch((description + " ! appsink name=out").c_str(), &error);
  if (error) g_error_free(error);
  std::vector<std::uint8_t> rows;
  if (!pipeline) return rows;
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND);
  if (sample) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const std::size_t row = static_cast<std::size_t>(GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0)) * info.width;
      const std::size_t stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
      for (int y = 0; y < info.height; ++y)
        rows.insert(rows.end(), map.data + stride * y, map.data + stride * y + row);
      *pWidth = info.width;
      *pHeight = info.height;
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  // The pipeline is set to NULL before the last reference goes, so its streaming threads stop
  // first.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  return rows;
}

// A format other than YUY2 is converted to BGR by videoconvert. YUY2 goes through RawFilePicture,
// whose rows are read from last to first, 3 * w bytes each, without their stride padding. The
// result is empty when no frame could be made.
std::vector<std::uint8_t> DevicePicture(const std::string& format, std::int32_t nWidth,
                                        std::int32_t nHeight) {
  const std::string source = "videotestsrc num-buffers=1 pattern=colors ! video/x-raw,format=" + format +
                             ",width=" + std::to_string(nWidth) + ",height=" + std::to_string(nHeight);
  std::int32_t w = 0, h = 0;
  if (format != "YUY2") return ReferenceFrame(source + " ! videoconvert ! video/x-raw,format=BGR", &w, &h);
  const std::vector<std::uint8_t> bytes = ReferenceFrame(source, &w, &h);
  const tovrin_test_media::TRawPicture picture =
      tovrin_test_media::RawFilePicture(bytes, ZarnTypes::PF_YUY2, w, h, ZarnTypes::PF_RGB24);
  std::vector<std::uint8_t> rows;
  if (picture.rows.empty()) return rows;
  for (std::int32_t y = h - 1; y >= 0; --y) {
    const auto row = picture.rows.begin() + static_cast<std::ptrdiff_t>(y) * picture.nStride;
    rows.insert(rows.end(), row, row + 3 * w);
  }
  return rows;
}

// Lists the media devices and returns the wave-in path of the first one whose name matches
// exactly; it is empty when listing fails or no name matches.
std::string AudioInputPath(const std::string& name) {
  DShowMgr::TDeviceListing found;
  DShowMgr::TMediaDeviceList list = found.Request(false, true);
  if (!DShowMgr::ListMediaDevices(&list)) return {};
  for (std::size_t i = 0; i < found.names.size(); ++i)
    if (found.names[i] == name) return DVGraph::WaveInPath(found.waveInIds[i]);
  return {};
}

}  // namespace TestDevices
