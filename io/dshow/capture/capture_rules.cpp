/*
 * Decision rules for capture that call no framework. They cover a video device's kind, the DV
 * decoder's resolutions and their PAL and NTSC frame sizes (one table read in both directions),
 * pixel-format codes against raw format names, and the grab format for each purpose. They also
 * give sound inputs stable numbers, look them up and build their WaveInID paths. CStallWatch is
 * the only piece with state; it must be fed its polls in time order, and StalledChannelsText words
 * its result.
 */
#include "io/dshow/capture/capture_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>

#include "media/device_kinds.h"

using namespace ZarnTypes;

namespace DVGraph {

std::int32_t VideoDeviceKind(bool bOffersDv, bool bHasTuner) {
  // DV wins over a tuner: a device that offers DV and also has a tuner counts as a camcorder.
  if (bOffersDv) return SDC_DVCAM;
  return bHasTuner ? SDC_TV_TUNER : SDC_WEBCAM;
}

namespace {
struct TDvSize {
  std::int32_t nResolution;
  std::int32_t nWidth;
  std::int32_t nPalHeight;
  std::int32_t nNtscHeight;
};
// Each row holds one resolution's width and its PAL and NTSC heights; ChooseDvResolution searches
// the rows by size, DvFrameSize by resolution.
constexpr TDvSize kDvSizes[] = {
    {DV_RES_FULL, 720, 576, 480},
    {DV_RES_HALF, 360, 288, 240},
    {DV_RES_QUARTER, 180, 144, 120},
    {DV_RES_DC, 88, 72, 60},
};
}  // namespace

bool ChooseDvResolution(std::int32_t nWidth, std::int32_t nHeight, std::int32_t* pResolution,
                        std::int32_t* pVideoSystem) {
  for (const TDvSize& size : kDvSizes) {
    // Example: 360 x 240 matches the half row's NTSC height, giving DV_RES_HALF and
    // DV_SYSTEM_NTSC; 360 x 250 matches no row and returns false with both outputs untouched.
    if (nWidth != size.nWidth || (nHeight != size.nPalHeight && nHeight != size.nNtscHeight)) continue;
    if (pResolution) *pResolution = size.nResolution;
    if (pVideoSystem) *pVideoSystem = nHeight == size.nPalHeight ? DV_SYSTEM_PAL : DV_SYSTEM_NTSC;
    return true;
  }
  return false;
}

bool DvFrameSize(std::int32_t nResolution, std::int32_t nVideoSystem, std::int32_t* pWidth,
                 std::int32_t* pHeight) {
  // Any other system is refused before the table is read, so it cannot fall through to the NTSC
  // height.
  if (nVideoSystem != DV_SYSTEM_PAL && nVideoSystem != DV_SYSTEM_NTSC) return false;
  for (const TDvSize& size : kDvSizes) {
    if (size.nResolution != nResolution) continue;
    if (pWidth) *pWidth = size.nWidth;
    if (pHeight) *pHeight = nVideoSystem == DV_SYSTEM_PAL ? size.nPalHeight : size.nNtscHeight;
    return true;
  }
  return false;
}

std::int32_t DvLowres(std::int32_t nResolution) {
  switch (nResolution) {
    // Quarter and DC share level 2; -1 marks an unknown resolution, which is how QueryDvDecoder
    // rejects a host's answer.
    case DV_RES_FULL: return 0;
    case DV_RES_HALF: return 1;
    case DV_RES_QUARTER:
    case DV_RES_DC: return 2;
    default: return -1;
  }
}

std::int32_t DvVideoSystemOfHeight(std::int32_t nFullHeight) {
  // Any height other than 576 counts as NTSC, including 0.
  return nFullHeight == 576 ? DV_SYSTEM_PAL : DV_SYSTEM_NTSC;
}

namespace {
struct TRawFormat {
  TPixelFormat eCode;
  const char* pName;
};
constexpr TRawFormat kRawFormats[] = {
    {PF_RGB24, "BGR"}, {PF_RGB32, "BGRx"}, {PF_AYUV, "AYUV"},
    {PF_YUY2, "YUY2"}, {PF_UYVY, "UYVY"},  {PF_YVYU, "YVYU"},
};
}  // namespace

TPixelFormat PixelFormatOfRaw(const std::string& format) {
  for (const TRawFormat& raw : kRawFormats)
    if (format == raw.pName) return raw.eCode;
  // A name not in the table gives code 0; RawFormatOf likewise gives an empty name for a code not
  // in it.
  return TPixelFormat{0};
}

std::string RawFormatOf(TPixelFormat eFormat) {
  for (const TRawFormat& raw : kRawFormats)
    if (eFormat == raw.eCode) return raw.pName;
  return {};
}

bool IsRgbCode(TPixelFormat eFormat) { return eFormat == PF_RGB24 || eFormat == PF_RGB32; }

TPixelFormat ChooseGrabFormat(std::int32_t nPurpose, TPixelFormat eWanted, TPixelFormat eNative) {
  switch (nPurpose) {
    case 3:
    // Keeps 32-bit RGB only when the device delivers it natively; a native PF_YUY2, for example,
    // gives PF_RGB24.
    case 10: return eNative == PF_RGB32 ? PF_RGB32 : PF_RGB24;
    case 4: return PF_RGB24;
    case 6:
      if (eWanted == 0) return PF_RGB24;
      // YUYV lies in memory as YUY2 does (Y0 U Y1 V): it is streamed, and
      // named, as YUY2.
      if (eWanted == PF_YUYV) return PF_YUY2;
      // A wanted code with no raw name gives 0 instead of a format that cannot be streamed.
      return RawFormatOf(eWanted).empty() ? TPixelFormat{0} : eWanted;
    default: return TPixelFormat{0};
  }
}

std::vector<std::int32_t> NumberAudioInputs(const std::vector<TAudioInputKey>& inputs) {
  std::vector<std::size_t> order(inputs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Orders by provider, then name, then id; the stable sort keeps fully equal keys in input order.
  // Example: inputs (B,x), (A,y), (A,x) by provider and name get numbers 2, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&inputs](std::size_t a, std::size_t b) {
    const TAudioInputKey& x = inputs[a];
    const TAudioInputKey& y = inputs[b];
    if (x.provider != y.provider) return x.provider < y.provider;
    if (x.name != y.name) return x.name < y.name;
    return x.id < y.id;
  });
  std::vector<std::int32_t> numbers(inputs.size(), -1);
  // The order is a permutation, so every -1 is overwritten by that input's rank.
  for (std::size_t n = 0; n < order.size(); ++n) numbers[order[n]] = static_cast<std::int32_t>(n);
  return numbers;
}

std::int32_t FindAudioInput(const std::vector<std::string>& namesByNumber, std::int32_t nNumber,
                            const std::string& name) {
  // A saved number holds when no name was saved or its name still matches; otherwise the first
  // input of that name wins. Example: names {"a","b"}, number 0 and name "b" give 1.
  const bool bListed = nNumber >= 0 && static_cast<std::size_t>(nNumber) < namesByNumber.size();
  if (name.empty()) return bListed ? nNumber : -1;
  if (bListed && namesByNumber[static_cast<std::size_t>(nNumber)] == name) return nNumber;
  const auto it = std::find(namesByNumber.begin(), namesByNumber.end(), name);
  return it == namesByNumber.end() ? -1 : static_cast<std::int32_t>(it - namesByNumber.begin());
}

std::string WaveInPath(std::int32_t nNumber) {
  char text[32];
  std::snprintf(text, sizeof text, "WaveInID:%d", nNumber);
  return text;
}

std::int32_t WaveInNumber(const std::string& path) {
  static constexpr std::string_view kHead = "WaveInID:";
  // The prefix needs at least one character after it, and from_chars must use up the whole rest:
  // "WaveInID:12" gives 12, "WaveInID:3x", "WaveInID:" and "WaveInID:-1" give -1.
  if (path.size() <= kHead.size() || path.compare(0, kHead.size(), kHead) != 0) return -1;
  std::int32_t n = -1;
  const char* first = path.data() + kHead.size();
  const char* last = path.data() + path.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc{} || end != last || n < 0) return -1;
  return n;
}

// Returns true only when the stalled state flips, so a stall and its end are each reported once. A
// stop clears both flags.
bool CStallWatch::Look(bool bPlaying, std::int64_t nFrames, TClock::time_point now) {
  const bool bWasStalled = m_bStalled;
  if (!bPlaying) {
    m_bWatching = false;
    m_bStalled = false;
  } else if (!m_bWatching || nFrames != m_nFrames) {
    // The watch starts, or a frame came: the time runs from here.
    m_bWatching = true;
    m_nFrames = nFrames;
    m_LastChange = now;
    m_bStalled = false;
  } else if (now - m_LastChange >= kStallTime) {
    // The flag stays set until a frame arrives or playing stops.
    m_bStalled = true;
  }
  return m_bStalled != bWasStalled;
}

std::string StalledChannelsText(const std::vector<int>& channels) {
  if (channels.empty()) return {};
  std::string numbers;
  for (const int channel : channels) {
    if (!numbers.empty()) numbers += ", ";
    // Channels are shown counted from 1: channels 0 and 2 give "Channels 1, 3".
    numbers += std::to_string(channel + 1);
  }
  // Dividing the count by 1000 gives whole seconds, truncated.
  const std::string seconds = std::to_string(CStallWatch::kStallTime.count() / 1000);
  if (channels.size() == 1)
    return "Channel " + numbers + ": the device has sent no picture for " + seconds + " seconds.";
  return "Channels " + numbers + ": the devices have sent no picture for " + seconds + " seconds.";
}

}  // namespace DVGraph
