#pragma once
// The video-device queries and settings of a capture session that go to the
// device node itself: whether a TV tuner feeds it, how many inputs it
// selects between, and the tuner set-up (tuner input, TV mode, sound routed
// from the tuner). Behind an interface, so that tests stand in for devices
// that are not there.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

  // Settings pages: the node's controls, inputs and tuner (a node that has
  // none answers false).
  struct TControl {
    std::uint32_t nId = 0;
    std::int32_t nType = 0;  // 1 integer, 2 boolean, 3 menu
    std::string name;
    std::int32_t nMinimum = 0;
    std::int32_t nMaximum = 0;
    std::int32_t nValue = 0;
    std::vector<std::pair<std::int32_t, std::string>> menu;  // menu controls: value, name
  };
  struct TInput {
    std::string name;
    bool bTuner = false;
    std::int32_t nTuner = 0;
  };
  struct TFrequency {
    std::uint32_t nValue = 0;  // in the tuner's units
    std::uint32_t nLow = 0;
    std::uint32_t nHigh = 0;
  };
  virtual bool ListControls(const std::string& /*path*/, std::vector<TControl>* /*pControls*/) {
    return false;
  }
  virtual bool SetControl(const std::string& /*path*/, std::uint32_t /*nId*/, std::int32_t /*nValue*/) {
    return false;
  }
  virtual bool ListInputs(const std::string& /*path*/, std::vector<TInput>* /*pInputs*/,
                          std::int32_t* /*pCurrent*/) {
    return false;
  }
  virtual bool GetFrequency(const std::string& /*path*/, std::int32_t /*nTuner*/,
                            TFrequency* /*pFrequency*/) {
    return false;
  }
  virtual bool SetFrequency(const std::string& /*path*/, std::int32_t /*nTuner*/, std::uint32_t /*nValue*/) {
    return false;
  }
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
