#pragma once
// The settings pages of a capture session: what an element of the session's
// graph lets a person change (its writable properties, and for a video
// device node its controls, its inputs and its tuner), the formats a capture
// device offers, and the host that shows them.
//
// The pages by code: 1 the audio source, 2 the video source, 3 the capture
// format, 4 none, 5 the device's video inputs, 6 the TV tuner, 7 the video
// renderer, 8 the DVD element. The session reads a page's settings and
// applies each changed value under its graph's lock (never from the UI
// thread while the session's own thread builds or deletes the graph); the
// dialogs themselves are Qt widgets shown by the host the caller hands over
// (the document's, carried in a call or a request record), on the UI
// thread, between the read and the applying.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _GstElement;
struct _GstDevice;

namespace ZarnTypes {
struct TMediaFormatRecord;
}

namespace DVGraph {

class IV4l2Device;

// Page codes.
enum TSettingsPage : std::int32_t {
  PAGE_AUDIO_SOURCE = 1,
  PAGE_VIDEO_SOURCE = 2,
  PAGE_CAPTURE_FORMAT = 3,
  PAGE_NONE = 4,
  PAGE_VIDEO_INPUTS = 5,
  PAGE_TV_TUNER = 6,
  PAGE_VIDEO_RENDERER = 7,
  PAGE_DVD_ELEMENT = 8
};

enum TSettingKind : std::int32_t { SETTING_INT, SETTING_DOUBLE, SETTING_BOOL, SETTING_ENUM, SETTING_STRING };

// Where a setting's value goes.
enum TSettingTarget : std::int32_t {
  TARGET_PROPERTY,   // a property of the element
  TARGET_CONTROL,    // a control of the device node (nControlId)
  TARGET_INPUT,      // the device node's video input
  TARGET_FREQUENCY,  // the tuner's frequency (nControlId: the tuner)
};

struct TSettingChoice {
  std::int64_t nValue = 0;
  std::string name;
};

// One value of a page, with its range and its current value.
struct TElementSetting {
  std::string name;   // the property's name (the key the value goes back by)
  std::string label;  // shown beside the value
  std::string tip;    // the property's description
  TSettingKind eKind = SETTING_INT;
  TSettingTarget eTarget = TARGET_PROPERTY;
  std::uint32_t nControlId = 0;
  std::int64_t nMinimum = 0;  // SETTING_INT
  std::int64_t nMaximum = 0;
  double dMinimum = 0.0;  // SETTING_DOUBLE
  double dMaximum = 0.0;
  std::vector<TSettingChoice> choices;  // SETTING_ENUM
  std::int64_t nValue = 0;              // SETTING_INT, SETTING_BOOL (0, 1), SETTING_ENUM
  double dValue = 0.0;                  // SETTING_DOUBLE
  std::string text;                     // SETTING_STRING
};

// A page: its caption and values.
struct TElementSettings {
  std::int32_t nPage = 0;
  std::string caption;  // the element's name
  std::vector<TElementSetting> settings;
};

// Whether two settings hold the same value (the kind decides which field).
bool SameValue(const TElementSetting& a, const TElementSetting& b);

// A capture format a device offers.
struct TCaptureFormat {
  std::int32_t nWidth = 0;
  std::int32_t nHeight = 0;
  std::string format;  // the raw format's name ("YUY2", "I420", ...)
  std::int32_t nFpsNumerator = 0;
  std::int32_t nFpsDenominator = 1;
  bool operator==(const TCaptureFormat& other) const = default;
};
// "320 x 240, YUY2, 30 frames/s" (the rate with two decimals when it is not
// whole).
std::string DescribeCaptureFormat(const TCaptureFormat& format);

// The DV decoder's resolutions in the order its page offers them.
inline constexpr std::int32_t kDvResolutionChoices[4] = {1000, 1001, 1002, 1003};

// The dialogs: the program's (ElementSettings::CPropertyPageHostQt) or a
// test's, handed to each call or request that may show a page. Each runs
// modally over the window it is given (a QWidget*; null: the main window)
// and returns whether it ran and was accepted.
class IPropertyPageHost {
 public:
  using TApply = std::function<bool(const TElementSetting& setting)>;
  virtual ~IPropertyPageHost() = default;
  // The page's values; on OK every changed value goes to apply. True when
  // the dialog ran (accepted or not).
  virtual bool ShowElementSettings(const TElementSettings& settings, void* pParent, const TApply& apply) = 0;
  // The device's formats, *pChosen the current one (-1: none) on entry and
  // the chosen one on OK. True when a format was chosen.
  virtual bool ChooseCaptureFormat(const std::string& deviceName, const std::vector<TCaptureFormat>& formats,
                                   std::int32_t* pChosen, void* pParent) = 0;
  // The DV decoder's resolution (1000..1003) in a video system (2000 NTSC,
  // 2001 PAL); *pResolution in and out. True on OK.
  virtual bool ChooseDvResolution(std::int32_t* pResolution, std::int32_t nVideoSystem, void* pParent) = 0;
};

// The record a purpose-10 session's request carries (tag
// MEDIA_REQ_DEVICE_CONFIG): the page to show first, its parent window and
// the host that shows it (not owned; null: no page shows).
struct TDeviceConfigRecord {
  std::int32_t nPage = 0;
  std::int32_t nReserved = 0;
  void* pWindow = nullptr;
  IPropertyPageHost* pHost = nullptr;
};

// What a session answers for its pages (the capture graph; tests stand in).
class IPageSettingsSource {
 public:
  virtual ~IPageSettingsSource() = default;
  virtual bool ReadPageSettings(std::int32_t nPage, TElementSettings* pSettings) = 0;
  virtual bool ApplyPageSetting(std::int32_t nPage, const TElementSetting& setting) = 0;
};

// Shows a page of a running session: reads its values, runs the host's
// dialog (no lock held meanwhile) and applies what changed through the
// source. False for page 4, the capture format (chosen only while the
// device is reopened), a page the session has nothing for, or without a
// host; true when the dialog ran.
bool ShowSessionPage(IPageSettingsSource& source, std::int32_t nPage, void* pWindow,
                     IPropertyPageHost* pHost);

// ---- device-node settings (framework-free; the device access of
// capture_v4l2.h) ----
// The node's controls (integer, boolean and menu controls that may be
// written), its inputs (page 5) and its tuner (page 6: the frequency and
// the input). False when the node has none.
bool ReadNodeControls(IV4l2Device& device, const std::string& path, std::vector<TElementSetting>* pSettings);
bool ReadNodeInputs(IV4l2Device& device, const std::string& path, TElementSettings* pSettings);
bool ReadNodeTuner(IV4l2Device& device, const std::string& path, TElementSettings* pSettings);
// A control, input or frequency setting back into the node.
bool ApplyNodeSetting(IV4l2Device& device, const std::string& path, const TElementSetting& setting);

// ---- GStreamer (capture_properties_gst.cpp) ----
// The writable properties of an element that a page can show (integers,
// doubles, booleans, enums and strings; not those that only construct it)
// with their values now.
bool ReadElementProperties(_GstElement* pElement, TElementSettings* pSettings);
// A value back into the element's property of that name; false when the
// element has no such writable property of that kind.
bool ApplyElementProperty(_GstElement* pElement, const TElementSetting& setting);
// The raw video formats a device offers, lists expanded, in its order,
// without repeats.
std::vector<TCaptureFormat> DeviceCaptureFormats(_GstDevice* pDevice);
// The format as the 208-byte saved format record (subtype from the
// format's FOURCC, frame size, average time per frame). False, the record
// untouched, for a format without a media type.
bool CaptureFormatToRecord(const TCaptureFormat& format, ZarnTypes::TMediaFormatRecord* pRecord);

}  // namespace DVGraph
