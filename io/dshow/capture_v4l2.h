#pragma once
// The video-device queries and settings of a capture session that go to the
// device node itself: whether a TV tuner feeds it, how many inputs it
// selects between, and the tuner set-up (tuner input, TV mode, sound routed
// from the tuner). Behind an interface, so that tests stand in for devices
// that are not there.

#include <cstdint>
#include <string>

namespace DVGraph {

// What a video device node tells about itself.
struct TV4l2Facts {
  bool bTunerCapability = false;     // the node reports a tuner
  std::int32_t nInputs = 0;          // inputs it selects between
  std::int32_t nTunerInput = -1;     // the first input of the tuner type; -1 none
  std::uint32_t nTunerAudioSet = 0;  // that input's sound inputs (bit n: sound input n)
  std::int32_t nTuner = 0;           // the tuner of that input
};

class IV4l2Device {
 public:
  virtual ~IV4l2Device() = default;
  // False when the path is not a device node that answers.
  virtual bool Query(const std::string& path, TV4l2Facts* pFacts) = 0;
  virtual bool SelectInput(const std::string& path, std::int32_t nInput) = 0;
  // The tuner in TV mode with stereo sound where it has it.
  virtual bool SetTvMode(const std::string& path, std::int32_t nTuner) = 0;
  virtual bool SelectAudio(const std::string& path, std::int32_t nAudio) = 0;
};

// The device access in use: the system's, unless a test installed another
// (null puts the system's back).
IV4l2Device& V4l2Device();
void SetV4l2Device(IV4l2Device* pDevice);

// Whether a tuner feeds the device, and whether it selects between more
// than one input (its first selector then has settings).
bool HasTuner(const TV4l2Facts& facts);

// Sets a tuner up for TV: the tuner input, TV mode, and the sound taken
// from the tuner. False when the device has no tuner input or a step fails
// (every step is tried).
bool SetUpTuner(IV4l2Device& device, const std::string& path);
// Routes the tuner's sound to the device's sound output: the first sound
// input of the tuner input. False without one, or when the device refuses.
bool RouteTunerAudio(IV4l2Device& device, const std::string& path);

}  // namespace DVGraph
