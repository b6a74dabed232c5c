#include "io/dshow/capture/capture_v4l2.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace DVGraph {

namespace {

// Owns one descriptor of a device node; an empty path or a failed open leaves it at -1, and every
// Control on it then answers false without a system call.
class CNode {
 public:
  explicit CNode(const std::string& path)
      : m_nFd(path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~CNode() {
    if (m_nFd >= 0) ::close(m_nFd);
  }
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  bool Open() const { return m_nFd >= 0; }
  // Repeats an ioctl that a signal interrupted (EINTR), so a signal arriving mid-call is not taken
  // as the device refusing.
  bool Control(unsigned long request, void* pArgument) const {
    if (m_nFd < 0) return false;
    int result;
    do {
      result = ::ioctl(m_nFd, request, pArgument);
    } while (result < 0 && errno == EINTR);
    return result == 0;
  }

 private:
  int m_nFd;
};

class CSystemV4l2 final : public IV4l2Device {
 public:
  bool Query(const std::string& path, TV4l2Facts* pFacts) override {
    CNode node(path);
    v4l2_capability caps{};
    if (!pFacts || !node.Control(VIDIOC_QUERYCAP, &caps)) return false;
    *pFacts = TV4l2Facts{};
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole physical device and
    // device_caps this node, so the node's own set decides the tuner flag.
    const std::uint32_t nCaps =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    pFacts->bTunerCapability = (nCaps & V4L2_CAP_TUNER) != 0;
    // Inputs are listed until the driver refuses an index, at most 64; only the first input of the
    // tuner type gives the tuner input, its sound set and its tuner.
    for (std::uint32_t i = 0; i < 64; ++i) {
      v4l2_input input{};
      input.index = i;
      if (!node.Control(VIDIOC_ENUMINPUT, &input)) break;
      ++pFacts->nInputs;
      if (input.type == V4L2_INPUT_TYPE_TUNER && pFacts->nTunerInput < 0) {
        pFacts->nTunerInput = static_cast<std::int32_t>(i);
        pFacts->nTunerAudioSet = input.audioset;
        pFacts->nTuner = static_cast<std::int32_t>(input.tuner);
      }
    }
    return true;
  }
  bool SelectInput(const std::string& path, std::int32_t nInput) override {
    int index = nInput;
    return CNode(path).Control(VIDIOC_S_INPUT, &index);
  }
  bool SetTvMode(const std::string& path, std::int32_t nTuner) override {
    CNode node(path);
    v4l2_tuner tuner{};
    tuner.index = static_cast<std::uint32_t>(nTuner);
    if (!node.Control(VIDIOC_G_TUNER, &tuner)) return false;
    // Stereo when the tuner reports it can receive it, mono otherwise; the rest of the tuner
    // record stays as the driver returned it.
    tuner.audmode =
        (tuner.capability & V4L2_TUNER_CAP_STEREO) ? V4L2_TUNER_MODE_STEREO : V4L2_TUNER_MODE_MONO;
    return node.Control(VIDIOC_S_TUNER, &tuner);
  }
  bool SelectAudio(const std::string& path, std::int32_t nAudio) override {
    v4l2_audio audio{};
    audio.index = static_cast<std::uint32_t>(nAudio);
    return CNode(path).Control(VIDIOC_S_AUDIO, &audio);
  }

  // ---- settings pages ----
  bool ListControls(const std::string& path, std::vector<TControl>* pControls) override {
    CNode node(path);
    if (!pControls || !node.Open()) return false;
    pControls->clear();
    v4l2_queryctrl query{};
    // V4L2_CTRL_FLAG_NEXT_CTRL asks for the first control; each pass then asks for the one after
    // the last id, and the walk stops at the first refusal or after 256 controls.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    for (int n = 0; n < 256 && node.Control(VIDIOC_QUERYCTRL, &query); ++n) {
      const std::uint32_t nId = query.id;
      // Disabled, read-only and inactive controls cannot be set from a settings page, so they are
      // left out.
      const bool bWritable =
          (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)) == 0;
      std::int32_t nType = 0;
      if (query.type == V4L2_CTRL_TYPE_INTEGER) nType = 1;
      if (query.type == V4L2_CTRL_TYPE_BOOLEAN) nType = 2;
      if (query.type == V4L2_CTRL_TYPE_MENU) nType = 3;
      v4l2_control value{};
      value.id = nId;
      // Only integer, boolean and menu controls whose current value can be read are listed; every
      // other type keeps nType 0 and is skipped.
      if (bWritable && nType != 0 && node.Control(VIDIOC_G_CTRL, &value)) {
        TControl control;
        control.nId = nId;
        control.nType = nType;
        control.name.assign(reinterpret_cast<const char*>(query.name),
                            strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
        control.nMinimum = query.minimum;
        control.nMaximum = query.maximum;
        control.nValue = value.value;
        // Menu items are asked for each value from minimum to maximum, at most 64 of them; an
        // index the driver refuses is skipped, so the menu can have gaps.
        for (std::int32_t i = query.minimum; nType == 3 && i <= query.maximum && i - query.minimum < 64;
             ++i) {
          v4l2_querymenu item{};
          item.id = nId;
          item.index = static_cast<std::uint32_t>(i);
          if (node.Control(VIDIOC_QUERYMENU, &item))
            control.menu.emplace_back(
                i, std::string(reinterpret_cast<const char*>(item.name),
                               strnlen(reinterpret_cast<const char*>(item.name), sizeof item.name)));
        }
        pControls->push_back(std::move(control));
      }
      // The record is cleared because the driver filled it in, and only the id with the next flag
      // must go into the next query.
      query = v4l2_queryctrl{};
      query.id = nId | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return !pControls->empty();
  }
  bool SetControl(const std::string& path, std::uint32_t nId, std::int32_t nValue) override {
    v4l2_control control{};
    control.id = nId;
    control.value = nValue;
    return CNode(path).Control(VIDIOC_S_CTRL, &control);
  }
  bool ListInputs(const std::string& path, std::vector<TInput>* pInputs, std::int32_t* pCurrent) override {
    CNode node(path);
    if (!pInputs || !pCurrent || !node.Open()) return false;
    pInputs->clear();
    for (std::uint32_t i = 0; i < 64; ++i) {
      v4l2_input input{};
      input.index = i;
      if (!node.Control(VIDIOC_ENUMINPUT, &input)) break;
      TInput entry;
      entry.name.assign(reinterpret_cast<const char*>(input.name),
                        strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
      entry.bTuner = input.type == V4L2_INPUT_TYPE_TUNER;
      entry.nTuner = static_cast<std::int32_t>(input.tuner);
      pInputs->push_back(std::move(entry));
    }
    int current = 0;
    // A node with no inputs, or one that does not say which is selected, gives false even though
    // the list was filled.
    if (pInputs->empty() || !node.Control(VIDIOC_G_INPUT, &current)) return false;
    *pCurrent = current;
    return true;
  }
  bool GetFrequency(const std::string& path, std::int32_t nTuner, TFrequency* pFrequency) override {
    CNode node(path);
    v4l2_tuner tuner{};
    tuner.index = static_cast<std::uint32_t>(nTuner);
    v4l2_frequency frequency{};
    frequency.tuner = static_cast<std::uint32_t>(nTuner);
    // The tuner's range and the current frequency are both needed; both come in the tuner's own
    // units.
    if (!pFrequency || !node.Control(VIDIOC_G_TUNER, &tuner) || !node.Control(VIDIOC_G_FREQUENCY, &frequency))
      return false;
    pFrequency->nValue = frequency.frequency;
    pFrequency->nLow = tuner.rangelow;
    pFrequency->nHigh = tuner.rangehigh;
    return true;
  }
  bool SetFrequency(const std::string& path, std::int32_t nTuner, std::uint32_t nValue) override {
    CNode node(path);
    v4l2_tuner tuner{};
    tuner.index = static_cast<std::uint32_t>(nTuner);
    if (!node.Control(VIDIOC_G_TUNER, &tuner)) return false;
    v4l2_frequency frequency{};
    frequency.tuner = static_cast<std::uint32_t>(nTuner);
    // The frequency request must carry the tuner's type, so the tuner is read first.
    frequency.type = tuner.type;
    frequency.frequency = nValue;
    return node.Control(VIDIOC_S_FREQUENCY, &frequency);
  }
};

CSystemV4l2 g_System;
std::atomic<IV4l2Device*> g_pDevice{nullptr};

}  // namespace

IV4l2Device& V4l2Device() {
  // An installed device wins; storing null through SetV4l2Device puts the system one back.
  IV4l2Device* pDevice = g_pDevice.load();
  return pDevice ? *pDevice : g_System;
}

void SetV4l2Device(IV4l2Device* pDevice) { g_pDevice.store(pDevice); }

bool HasTuner(const TV4l2Facts& facts) { return facts.bTunerCapability || facts.nTunerInput >= 0; }

bool RouteTunerAudio(IV4l2Device& device, const std::string& path) {
  TV4l2Facts facts;
  if (!device.Query(path, &facts) || facts.nTunerInput < 0 || facts.nTunerAudioSet == 0) return false;
  std::int32_t nAudio = 0;
  while (((facts.nTunerAudioSet >> nAudio) & 1u) == 0) ++nAudio;
  return device.SelectAudio(path, nAudio);
}

bool SetUpTuner(IV4l2Device& device, const std::string& path) {
  TV4l2Facts facts;
  if (!device.Query(path, &facts) || facts.nTunerInput < 0) return false;
  // Each step is called even when an earlier one failed, because the call comes before the && with
  // the result so far.
  bool bOk = device.SelectInput(path, facts.nTunerInput);
  bOk = device.SetTvMode(path, facts.nTuner) && bOk;
  bOk = RouteTunerAudio(device, path) && bOk;
  return bOk;
}

}  // namespace DVGraph
