#pragma once
// Capture devices made by the test program itself: a device provider
// registered in the process (listed by the platform's device monitor beside
// the system's providers), whose devices create their elements from a
// pipeline description; a sound output that measures the level it receives;
// stand-in video device nodes for the tuner queries; and reference frames of
// the test patterns, made by a pipeline of their own.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_v4l2.h"

namespace TestDevices {

struct TTestDevice {
  std::string name;
  std::string description;
  std::string klass;    // "Video/Source" or "Audio/Source"
  std::string pathKey;  // the property that carries the path ("device.path", "api.v4l2.path")
  std::string path;
  std::string caps;     // the formats the device offers
  std::string element;  // the element it creates, as a pipeline description
  std::string serial;   // its "object.serial" property, when not empty
};

// The factory names of the two device providers.
inline constexpr const char* kProviderName = "tovrintestdevices";
inline constexpr const char* kSecondProviderName = "tovrintestdevices2";

// Registers the provider and the level sink once; then the provider lists
// exactly these devices (in reverse order when bReversed).
void InstallDevices(const std::vector<TTestDevice>& devices, bool bReversed = false);
// A second provider, asked after the first (it ranks below it), lists
// these devices; when bHidesFirst it stands in for the first provider, as
// the platform's PipeWire provider may for another. ClearDevices empties
// both and ends the standing in.
void InstallSecondProvider(const std::vector<TTestDevice>& devices, bool bHidesFirst);
void ClearDevices();
// While stalled, the provider's probes wait (for a minute at most) instead
// of answering, as a provider whose service does not answer; how many
// probes have begun so far.
void StallProbes(bool bStalled);
int ProbesBegun();

// How many requests to set a device's source up again (reconfigure events)
// reached the elements the devices created.
int SourceReconfigures();
void ResetSourceReconfigures();

// Factory name of the sound output that measures its level; the peak of
// the last buffer it received, 0..1 (-1 before any), and the buffers.
inline constexpr const char* kLevelSinkName = "tovrintestlevelsink";
double LastPeak();
std::uint64_t SoundBuffers();
void ResetLevel();

// The devices the tests use.
TTestDevice WebCam(const std::string& name = "Test WebCam", const std::string& path = "test:webcam");
TTestDevice SilentCam();
TTestDevice DvCam(const std::string& dvFile);
TTestDevice Tuner();
// A webcam whose pictures stop while its shutter is closed (the stream goes
// on without them, as a camera that stops delivering does) and come again
// when it opens. The shutter is one for every such camera, open at first.
TTestDevice StallingCam();
void CloseShutter(bool bClosed);
TTestDevice AudioInput(const std::string& name, double dFrequency = 440.0);
// The "WaveInID:%d" path of the listed sound input of that name (empty when
// none is listed).
std::string AudioInputPath(const std::string& name);

// A webcam that makes frames (YUY2, 320 x 240, 60 per second) on a thread
// of its own, into a ring of two buffers that loses the oldest frame not yet
// taken when it is full, as a device does while its receiver is held, until
// EndSensorStream is called (or kRingCamMostFrames are made); then the
// frames in the ring go out and the stream ends. SensorFrames counts the
// frames a device's sensor made since ResetSensorFrames; WaitSensorFrames
// waits (bounded) for n of them, or for the stream's end; FirstFrameOut is
// the number of the first frame that left the ring (-1: none yet).
inline constexpr int kRingCamMostFrames = 600;
TTestDevice RingCam();
std::uint64_t SensorFrames();
std::int64_t FirstFrameOut();
void ResetSensorFrames();
bool WaitSensorFrames(std::uint64_t n);
// The sensor makes no frame after this call: its stream ends instead.
void EndSensorStream();
bool SensorStreamEnded();

// The tuner's node path, and a stand-in for the device nodes that answers
// for it as a tuner with two inputs and records the set-up.
inline constexpr const char* kTunerPath = "/dev/tovrin-test-tuner0";
class CFakeV4l2 final : public DVGraph::IV4l2Device {
 public:
  bool Query(const std::string& path, DVGraph::TV4l2Facts* pFacts) override;
  bool SelectInput(const std::string& path, std::int32_t nInput) override;
  bool SetTvMode(const std::string& path, std::int32_t nTuner) override;
  bool SelectAudio(const std::string& path, std::int32_t nAudio) override;
  // Its two inputs (the second the tuner's) and the tuner's frequency, as
  // the settings pages read them.
  bool ListInputs(const std::string& path, std::vector<TInput>* pInputs, std::int32_t* pCurrent) override;
  bool GetFrequency(const std::string& path, std::int32_t nTuner, TFrequency* pFrequency) override;
  std::vector<std::string> Calls() const;

 private:
  mutable std::mutex m_Lock;
  std::vector<std::string> m_Calls;
};

// A DV file of 1 s (PAL, 720 x 576, 25 frames, with sound) made once.
std::string MakeDvFile(const std::string& folder);

// The first frame of a pipeline description ending in raw video, as the
// bytes of its rows, top-down and packed.
std::vector<std::uint8_t> ReferenceFrame(const std::string& description, std::int32_t* pWidth,
                                         std::int32_t* pHeight);

// A test device's first picture (videotestsrc colours at width x height,
// sent in the raw `format`) as a channel gets it, in 24-bit BGR rows from
// the top: YUY2 converted as the program converts a raw YUY2 frame (its
// own conversion of a device's pictures), another format by the graph's
// converter.
std::vector<std::uint8_t> DevicePicture(const std::string& format, std::int32_t nWidth, std::int32_t nHeight);

}  // namespace TestDevices
