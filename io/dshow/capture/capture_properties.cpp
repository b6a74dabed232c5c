/*
 * Turns a capture device's adjustable values into generic page settings and applies changed values
 * back. It can compare two settings, describe a capture format as text, and show one settings page
 * through a host whose every change goes back through the page source. For a device node it lists
 * the controls, the video inputs and the tuner frequency as TElementSetting entries. It applies
 * one such entry by its target, after checking it against the limits the read stored in it.
 */
#include "io/dshow/capture/capture_properties.h"

#include <cmath>
#include <cstdio>

#include "io/dshow/capture/capture_v4l2.h"

namespace DVGraph {

namespace {

constexpr const char* kInputName = "input";
constexpr const char* kFrequencyName = "frequency";

}  // namespace

// Settings of different kinds never match; doubles compare dValue, strings compare text, and every
// other kind compares nValue.
bool SameValue(const TElementSetting& a, const TElementSetting& b) {
  if (a.eKind != b.eKind) return false;
  switch (a.eKind) {
    case SETTING_DOUBLE: return a.dValue == b.dValue;
    case SETTING_STRING: return a.text == b.text;
    default: return a.nValue == b.nValue;
  }
}

std::string DescribeCaptureFormat(const TCaptureFormat& format) {
  std::string text =
      std::to_string(format.nWidth) + " x " + std::to_string(format.nHeight) + ", " + format.format;
  // The rate appears only when both parts are positive: 30/1 gives ", 30 frames/s", and 30000/1001
  // does not divide evenly, so it gives ", 29.97 frames/s".
  if (format.nFpsNumerator > 0 && format.nFpsDenominator > 0) {
    char rate[32];
    if (format.nFpsNumerator % format.nFpsDenominator == 0)
      std::snprintf(rate, sizeof rate, "%d", format.nFpsNumerator / format.nFpsDenominator);
    else
      std::snprintf(rate, sizeof rate, "%.2f",
                    static_cast<double>(format.nFpsNumerator) / format.nFpsDenominator);
    text += std::string(", ") + rate + " frames/s";
  }
  return text;
}

bool ShowSessionPage(IPageSettingsSource& source, std::int32_t nPage, void* pWindow,
                     IPropertyPageHost* pHost) {
  // Refuses a missing host, a page outside the PAGE_AUDIO_SOURCE to PAGE_DVD_ELEMENT range,
  // PAGE_NONE and the capture format page.
  if (!pHost || nPage < PAGE_AUDIO_SOURCE || nPage > PAGE_DVD_ELEMENT || nPage == PAGE_NONE ||
      nPage == PAGE_CAPTURE_FORMAT)
    return false;
  TElementSettings settings;
  if (!source.ReadPageSettings(nPage, &settings)) return false;
  settings.nPage = nPage;
  // The session may end while the dialog shows: every value goes back
  // through the source, which refuses it once the graph has gone.
  return pHost->ShowElementSettings(settings, pWindow, [&source, nPage](const TElementSetting& setting) {
    return source.ApplyPageSetting(nPage, setting);
  });
}

// ---------------------------------------------------------------------------
// Device nodes

bool ReadNodeControls(IV4l2Device& device, const std::string& path, std::vector<TElementSetting>* pSettings) {
  std::vector<IV4l2Device::TControl> controls;
  // Controls are appended to what pSettings already holds; a null output, an empty path or a
  // failed listing returns false with nothing added.
  if (!pSettings || path.empty() || !device.ListControls(path, &controls)) return false;
  for (const IV4l2Device::TControl& control : controls) {
    TElementSetting setting;
    // The control id in the name keeps each control's setting distinct from the others and from
    // the input and frequency settings.
    setting.name = "control:" + std::to_string(control.nId);
    setting.label = control.name;
    setting.eTarget = TARGET_CONTROL;
    setting.nControlId = control.nId;
    setting.nValue = control.nValue;
    setting.nMinimum = control.nMinimum;
    setting.nMaximum = control.nMaximum;
    if (control.nType == 2) {
      setting.eKind = SETTING_BOOL;
    } else if (control.nType == 3) {
      setting.eKind = SETTING_ENUM;
      for (const auto& [nValue, name] : control.menu) setting.choices.push_back({nValue, name});
      // A menu control that offers no entries is left out entirely rather than shown as an empty
      // choice.
      if (setting.choices.empty()) continue;
    } else {
      setting.eKind = SETTING_INT;
    }
    pSettings->push_back(std::move(setting));
  }
  return true;
}

bool ReadNodeInputs(IV4l2Device& device, const std::string& path, TElementSettings* pSettings) {
  std::vector<IV4l2Device::TInput> inputs;
  std::int32_t nCurrent = 0;
  if (!pSettings || path.empty() || !device.ListInputs(path, &inputs, &nCurrent) || inputs.empty())
    return false;
  TElementSetting setting;
  setting.name = kInputName;
  setting.label = "Video input";
  setting.eKind = SETTING_ENUM;
  setting.eTarget = TARGET_INPUT;
  // Each choice's value is the input's position in the listed order, and nValue is the current
  // position the device reported.
  for (std::size_t i = 0; i < inputs.size(); ++i)
    setting.choices.push_back({static_cast<std::int64_t>(i), inputs[i].name});
  setting.nValue = nCurrent;
  pSettings->settings.push_back(std::move(setting));
  return true;
}

bool ReadNodeTuner(IV4l2Device& device, const std::string& path, TElementSettings* pSettings) {
  std::vector<IV4l2Device::TInput> inputs;
  std::int32_t nCurrent = 0;
  if (!pSettings || path.empty() || !device.ListInputs(path, &inputs, &nCurrent)) return false;
  std::int32_t nTuner = -1;
  // Only the first input with a tuner is used; with no tuner input the read fails and nothing is
  // added.
  for (const IV4l2Device::TInput& input : inputs)
    if (input.bTuner) {
      nTuner = input.nTuner;
      break;
    }
  IV4l2Device::TFrequency frequency;
  if (nTuner < 0 || !device.GetFrequency(path, nTuner, &frequency)) return false;
  TElementSetting channel;
  channel.name = kFrequencyName;
  channel.label = "Frequency";
  channel.eKind = SETTING_INT;
  channel.eTarget = TARGET_FREQUENCY;
  // The tuner number travels in nControlId so that ApplyNodeSetting can address the same tuner
  // later.
  channel.nControlId = static_cast<std::uint32_t>(nTuner);
  channel.nMinimum = frequency.nLow;
  channel.nMaximum = frequency.nHigh;
  channel.nValue = frequency.nValue;
  pSettings->settings.push_back(std::move(channel));
  // The frequency is already added when the input list is read, so a failed input read returns
  // false with the frequency setting left in place.
  return ReadNodeInputs(device, path, pSettings);
}

bool ApplyNodeSetting(IV4l2Device& device, const std::string& path, const TElementSetting& setting) {
  switch (setting.eTarget) {
    case TARGET_CONTROL:
      // The limits checked here are the ones the read stored in the setting itself.
      if (setting.nValue < setting.nMinimum || setting.nValue > setting.nMaximum) return false;
      return device.SetControl(path, setting.nControlId, static_cast<std::int32_t>(setting.nValue));
    case TARGET_INPUT:
      if (setting.nValue < 0 || setting.nValue > 63) return false;
      return device.SelectInput(path, static_cast<std::int32_t>(setting.nValue));
    case TARGET_FREQUENCY:
      if (setting.nValue < setting.nMinimum || setting.nValue > setting.nMaximum) return false;
      return device.SetFrequency(path, static_cast<std::int32_t>(setting.nControlId),
                                 static_cast<std::uint32_t>(setting.nValue));
    default: return false;
  }
}

}  // namespace DVGraph
