// The settings pages' GStreamer side: an element's writable properties, and
// the raw video formats a capture device offers.
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/media_type.h"

namespace DVGraph {

namespace {

// Properties a page leaves alone: the element's identity and place.
bool Hidden(const GParamSpec* pSpec) {
  // Checked both on reading and on applying, so a setting named "name" or "parent" sent back is
  // refused although the element has that property.
  return std::strcmp(pSpec->name, "name") == 0 || std::strcmp(pSpec->name, "parent") == 0;
}

// Whether the property may be changed in the element's state now.
bool MutableNow(GstElement* pElement, const GParamSpec* pSpec) {
  // The property has to be readable as well as writable, because applying re-reads the current
  // value through SettingOf to check kind and range. Construct-only and deprecated properties are
  // never shown.
  if ((pSpec->flags & G_PARAM_WRITABLE) == 0 || (pSpec->flags & G_PARAM_READABLE) == 0 ||
      (pSpec->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED)) != 0)
    return false;
  // Mutable in PLAYING means mutable in every state; the READY and PAUSED flags are checked
  // against the element's present state.
  if ((pSpec->flags & GST_PARAM_MUTABLE_PLAYING) != 0) return true;
  GstState state = GST_STATE_VOID_PENDING;
  // A timeout of 0 returns at once with the state the element is in now, without waiting for a
  // pending change.
  gst_element_get_state(pElement, &state, nullptr, 0);
  // Example: a READY-only property of an element in PLAYING is left out, since PLAYING is above
  // READY.
  if ((pSpec->flags & GST_PARAM_MUTABLE_READY) != 0) return state <= GST_STATE_READY;
  if ((pSpec->flags & GST_PARAM_MUTABLE_PAUSED) != 0) return state <= GST_STATE_PAUSED;
  // A property with none of the three mutability flags counts as changeable in any state.
  return true;
}

// Folds an unsigned bound or value into int64: anything above INT64_MAX, such as a maximum of
// UINT64_MAX, becomes INT64_MAX, so the page shows a capped range instead of a negative one.
std::int64_t Clamp64(std::uint64_t nValue) {
  return nValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(nValue);
}

// The setting of one property; false for a type a page does not show.
bool SettingOf(GObject* pObject, GParamSpec* pSpec, TElementSetting* pSetting) {
  const GType type = G_PARAM_SPEC_VALUE_TYPE(pSpec);
  TElementSetting& s = *pSetting;
  // The name is the key ApplyElementProperty looks the property up by; the label falls back to it
  // when the property has no nick.
  s.name = pSpec->name;
  s.label = g_param_spec_get_nick(pSpec) ? g_param_spec_get_nick(pSpec) : pSpec->name;
  s.tip = g_param_spec_get_blurb(pSpec) ? g_param_spec_get_blurb(pSpec) : "";
  s.eTarget = TARGET_PROPERTY;
  GValue value = G_VALUE_INIT;
  // The GValue takes the spec's own value type so the read needs no conversion; it is unset at the
  // end whatever branch runs.
  g_value_init(&value, type);
  g_object_get_property(pObject, pSpec->name, &value);
  bool bShown = true;
  // All four integer kinds land in nValue as SETTING_INT, and double and float land in dValue as
  // SETTING_DOUBLE, so the page sees just five kinds.
  if (G_IS_PARAM_SPEC_INT(pSpec)) {
    s.eKind = SETTING_INT;
    s.nMinimum = G_PARAM_SPEC_INT(pSpec)->minimum;
    s.nMaximum = G_PARAM_SPEC_INT(pSpec)->maximum;
    s.nValue = g_value_get_int(&value);
  } else if (G_IS_PARAM_SPEC_UINT(pSpec)) {
    s.eKind = SETTING_INT;
    s.nMinimum = G_PARAM_SPEC_UINT(pSpec)->minimum;
    s.nMaximum = G_PARAM_SPEC_UINT(pSpec)->maximum;
    s.nValue = g_value_get_uint(&value);
  } else if (G_IS_PARAM_SPEC_INT64(pSpec)) {
    s.eKind = SETTING_INT;
    s.nMinimum = G_PARAM_SPEC_INT64(pSpec)->minimum;
    s.nMaximum = G_PARAM_SPEC_INT64(pSpec)->maximum;
    s.nValue = g_value_get_int64(&value);
  } else if (G_IS_PARAM_SPEC_UINT64(pSpec)) {
    s.eKind = SETTING_INT;
    s.nMinimum = Clamp64(G_PARAM_SPEC_UINT64(pSpec)->minimum);
    s.nMaximum = Clamp64(G_PARAM_SPEC_UINT64(pSpec)->maximum);
    s.nValue = Clamp64(g_value_get_uint64(&value));
  } else if (G_IS_PARAM_SPEC_DOUBLE(pSpec)) {
    s.eKind = SETTING_DOUBLE;
    s.dMinimum = G_PARAM_SPEC_DOUBLE(pSpec)->minimum;
    s.dMaximum = G_PARAM_SPEC_DOUBLE(pSpec)->maximum;
    s.dValue = g_value_get_double(&value);
  } else if (G_IS_PARAM_SPEC_FLOAT(pSpec)) {
    s.eKind = SETTING_DOUBLE;
    s.dMinimum = G_PARAM_SPEC_FLOAT(pSpec)->minimum;
    s.dMaximum = G_PARAM_SPEC_FLOAT(pSpec)->maximum;
    s.dValue = g_value_get_float(&value);
  } else if (G_IS_PARAM_SPEC_BOOLEAN(pSpec)) {
    s.eKind = SETTING_BOOL;
    s.nMinimum = 0;
    s.nMaximum = 1;
    s.nValue = g_value_get_boolean(&value) ? 1 : 0;
  } else if (G_IS_PARAM_SPEC_ENUM(pSpec)) {
    s.eKind = SETTING_ENUM;
    GEnumClass* pClass = G_PARAM_SPEC_ENUM(pSpec)->enum_class;
    // Every value of the enum class becomes a choice, labelled by its nick, else by its full name.
    for (guint i = 0; i < pClass->n_values; ++i)
      s.choices.push_back({pClass->values[i].value, pClass->values[i].value_nick
                                                        ? pClass->values[i].value_nick
                                                        : pClass->values[i].value_name});
    s.nValue = g_value_get_enum(&value);
  } else if (G_IS_PARAM_SPEC_STRING(pSpec)) {
    s.eKind = SETTING_STRING;
    const char* pText = g_value_get_string(&value);
    s.text = pText ? pText : "";
  } else {
    // Flags, objects, boxed values and other types are not shown; the caller drops the setting.
    bShown = false;
  }
  g_value_unset(&value);
  return bShown;
}

}  // namespace

bool ReadElementProperties(GstElement* pElement, TElementSettings* pSettings) {
  // Appends to the settings without clearing them, and returns true even when no property
  // qualifies.
  if (!pElement || !pSettings) return false;
  gchar* pName = gst_object_get_name(GST_OBJECT(pElement));
  GstElementFactory* pFactory = gst_element_get_factory(pElement);
  // The caption is the factory's name when the element has a factory, else the instance's name.
  pSettings->caption = pFactory ? GST_OBJECT_NAME(pFactory) : (pName ? pName : "");
  g_free(pName);
  guint nCount = 0;
  GParamSpec** pSpecs = g_object_class_list_properties(G_OBJECT_GET_CLASS(pElement), &nCount);
  for (guint i = 0; i < nCount; ++i) {
    // Mutability is judged against the element's state at this moment, so a page read while
    // PLAYING can list fewer properties than one read in READY.
    if (Hidden(pSpecs[i]) || !MutableNow(pElement, pSpecs[i])) continue;
    TElementSetting setting;
    if (SettingOf(G_OBJECT(pElement), pSpecs[i], &setting)) pSettings->settings.push_back(std::move(setting));
  }
  g_free(pSpecs);
  return true;
}

bool ApplyElementProperty(GstElement* pElement, const TElementSetting& setting) {
  // Control, input and frequency settings belong to the device node and are refused here.
  if (!pElement || setting.eTarget != TARGET_PROPERTY) return false;
  GParamSpec* pSpec = g_object_class_find_property(G_OBJECT_GET_CLASS(pElement), setting.name.c_str());
  // The property goes through the same filters as on reading. A setting is therefore refused when
  // the element's state has changed since the page was read or when its kind no longer matches.
  // current also supplies the range for the 32-bit checks.
  TElementSetting current;
  if (!pSpec || Hidden(pSpec) || !MutableNow(pElement, pSpec) ||
      !SettingOf(G_OBJECT(pElement), pSpec, &current) || current.eKind != setting.eKind)
    return false;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pSpec));
  if (G_IS_PARAM_SPEC_INT(pSpec)) {
    // Checking before the cast keeps a 64-bit value from wrapping: 4294967296 for an int property
    // whose maximum is 2147483647 is refused, not written as 0.
    if (setting.nValue < current.nMinimum || setting.nValue > current.nMaximum) return false;
    g_value_set_int(&value, static_cast<gint>(setting.nValue));
  } else if (G_IS_PARAM_SPEC_UINT(pSpec)) {
    if (setting.nValue < current.nMinimum || setting.nValue > current.nMaximum) return false;
    g_value_set_uint(&value, static_cast<guint>(setting.nValue));
  } else if (G_IS_PARAM_SPEC_INT64(pSpec)) {
    // No pre-check is needed here; g_param_value_validate below rejects a value outside the spec's
    // range.
    g_value_set_int64(&value, setting.nValue);
  } else if (G_IS_PARAM_SPEC_UINT64(pSpec)) {
    // A negative value would wrap to a huge unsigned one. A value capped to INT64_MAX on reading
    // goes back as INT64_MAX.
    if (setting.nValue < 0) return false;
    g_value_set_uint64(&value, static_cast<guint64>(setting.nValue));
  } else if (G_IS_PARAM_SPEC_DOUBLE(pSpec)) {
    g_value_set_double(&value, setting.dValue);
  } else if (G_IS_PARAM_SPEC_FLOAT(pSpec)) {
    g_value_set_float(&value, static_cast<float>(setting.dValue));
  } else if (G_IS_PARAM_SPEC_BOOLEAN(pSpec)) {
    g_value_set_boolean(&value, setting.nValue != 0);
  } else if (G_IS_PARAM_SPEC_ENUM(pSpec)) {
    // Only a value the enum class defines is written; a number between defined values fails.
    if (!g_enum_get_value(G_PARAM_SPEC_ENUM(pSpec)->enum_class, static_cast<gint>(setting.nValue)))
      return false;
    g_value_set_enum(&value, static_cast<gint>(setting.nValue));
  } else if (G_IS_PARAM_SPEC_STRING(pSpec)) {
    g_value_set_string(&value, setting.text.c_str());
  }
  // A value outside the property's range is refused, not bent into it.
  const bool bValid = !g_param_value_validate(pSpec, &value);
  if (bValid) g_object_set_property(G_OBJECT(pElement), pSpec->name, &value);
  g_value_unset(&value);
  return bValid;
}

namespace {

// The values of a field: one, or each of a list; a range gives its ends.
std::vector<const GValue*> Values(const GValue* pValue) {
  // An absent field gives an empty vector, so it adds no values.
  std::vector<const GValue*> values;
  if (!pValue) return values;
  // Only lists are expanded; a range comes back as one value for Ints and Rates to take its ends.
  if (GST_VALUE_HOLDS_LIST(pValue)) {
    for (guint i = 0; i < gst_value_list_get_size(pValue); ++i)
      values.push_back(gst_value_list_get_value(pValue, i));
  } else {
    values.push_back(pValue);
  }
  return values;
}

std::vector<std::int32_t> Ints(const GValue* pValue) {
  std::vector<std::int32_t> ints;
  for (const GValue* v : Values(pValue)) {
    if (G_VALUE_HOLDS_INT(v)) {
      ints.push_back(g_value_get_int(v));
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
      // Only a range's ends are offered, maximum first: [160, 1280] yields 1280 then 160, and
      // [640, 640] yields just 640.
      ints.push_back(gst_value_get_int_range_max(v));
      if (gst_value_get_int_range_min(v) != gst_value_get_int_range_max(v))
        ints.push_back(gst_value_get_int_range_min(v));
    }
  }
  return ints;
}

std::vector<std::pair<std::int32_t, std::int32_t>> Rates(const GValue* pValue) {
  std::vector<std::pair<std::int32_t, std::int32_t>> rates;
  for (const GValue* v : Values(pValue)) {
    if (GST_VALUE_HOLDS_FRACTION(v)) {
      rates.emplace_back(gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
      const GValue* pMax = gst_value_get_fraction_range_max(v);
      rates.emplace_back(gst_value_get_fraction_numerator(pMax), gst_value_get_fraction_denominator(pMax));
    }
  }
  // A structure without a usable framerate still yields formats. 0/1 stands for the unknown rate,
  // and AddChosenFormat and CaptureFormatToRecord leave it out because the numerator is not
  // positive.
  if (rates.empty()) rates.emplace_back(0, 1);
  return rates;
}

}  // namespace

std::vector<TCaptureFormat> DeviceCaptureFormats(GstDevice* pDevice) {
  std::vector<TCaptureFormat> formats;
  if (!pDevice) return formats;
  GstCaps* pCaps = gst_device_get_caps(pDevice);
  if (!pCaps) return formats;
  for (guint i = 0; i < gst_caps_get_size(pCaps); ++i) {
    const GstStructure* s = gst_caps_get_structure(pCaps, i);
    // Compressed structures are skipped, and so is a structure whose format field is absent or
    // holds no strings, since then names stays empty.
    if (!gst_structure_has_name(s, "video/x-raw")) continue;
    std::vector<std::string> names;
    for (const GValue* v : Values(gst_structure_get_value(s, "format")))
      if (G_VALUE_HOLDS_STRING(v)) names.emplace_back(g_value_get_string(v));
    for (const std::string& name : names)
      for (std::int32_t nWidth : Ints(gst_structure_get_value(s, "width")))
        for (std::int32_t nHeight : Ints(gst_structure_get_value(s, "height")))
          for (const auto& [nNum, nDen] : Rates(gst_structure_get_value(s, "framerate"))) {
            // The loops run format, then width, then height, then rate, so each structure's
            // formats come out in that order.
            TCaptureFormat format{nWidth, nHeight, name, nNum, nDen};
            // Sizes of 0 or less are dropped. A repeat, whether within or across structures, is
            // found by a linear search and skipped, so the first occurrence keeps its place.
            if (nWidth > 0 && nHeight > 0 &&
                std::find(formats.begin(), formats.end(), format) == formats.end())
              formats.push_back(std::move(format));
          }
  }
  gst_caps_unref(pCaps);
  return formats;
}

bool CaptureFormatToRecord(const TCaptureFormat& format, ZarnTypes::TMediaFormatRecord* pRecord) {
  // Without a positive size or a format name nothing is built and the record stays untouched.
  if (!pRecord || format.nWidth <= 0 || format.nHeight <= 0 || format.format.empty()) return false;
  GstStructure* s =
      gst_structure_new("video/x-raw", "format", G_TYPE_STRING, format.format.c_str(), "width", G_TYPE_INT,
                        format.nWidth, "height", G_TYPE_INT, format.nHeight, nullptr);
  // The unknown rate 0/1 is left out of the structure.
  if (format.nFpsNumerator > 0 && format.nFpsDenominator > 0)
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, format.nFpsNumerator, format.nFpsDenominator,
                      nullptr);
  DShowMgr::TMediaType type;
  const bool bOk = DShowMgr::CapsStructureToMediaType(s, &type);
  gst_structure_free(s);
  // The conversion writes into a copy, so a failure in MediaTypeToRecord leaves *pRecord as it
  // was.
  ZarnTypes::TMediaFormatRecord record = *pRecord;
  if (!bOk || !DShowMgr::MediaTypeToRecord(type, &record)) return false;
  *pRecord = record;
  return true;
}

}  // namespace DVGraph
