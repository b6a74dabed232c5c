/*
 * Builds the text sections that describe a DVD's current audio, video and sub-picture streams and
 * its DVD text strings. Each section opens with a heading line and a blank line, then one labelled
 * line per attribute, and every line ends in CR LF. Coded values become names through fixed tables
 * indexed by the value, with "UNKNOWN" for anything outside a table or on an empty slot. The
 * karaoke part is appended to the audio section only in karaoke mode and only when its attributes
 * are passed.
 */
#include "io/dvd_attributes.h"

#include "io/dshow/dvd/dvd_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace DvdAttributes {

namespace {

// Every line, blank ones included, ends in CR LF, so the sections read the same wherever they are
// shown.
constexpr const char* kEnd = "\r\n";

const char* Bool(bool value) { return value ? "true" : "false"; }

template <std::size_t N>
const char* NameOf(const char* const (&names)[N], int value) {
  // Negative values, values past the table's end and null slots all give "UNKNOWN"; for example a
  // sub-picture extension of 4 hits a null slot, and 16 falls past the end.
  return value >= 0 && static_cast<std::size_t>(value) < N && names[value] ? names[value] : "UNKNOWN";
}

// The label is written first, then the value, then the line end; callers pass an empty value to
// write a heading or a line they built whole.
void Line(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  out.append(value);
  out.append(kEnd);
}

// Numbers are written in decimal, so a frequency of 48000 prints as "48000".
void Line(std::string& out, std::string_view label, int value) { Line(out, label, std::to_string(value)); }

}  // namespace

std::string LanguageName(const std::string& code) { return DShowMgr::DvdLanguageName(code); }

std::string AudioAttributesText(const TAudioAttributes& audio, const TKaraokeAttributes* karaoke) {
  static const char* const modes[] = {"DVD_AudioMode_None", "DVD_AudioMode_Karaoke", "DVD_AudioMode_Surround",
                                      "DVD_AudioMode_Other"};
  static const char* const formats[] = {
      "DVD_AudioFormat_AC3",   "DVD_AudioFormat_MPEG1",     "DVD_AudioFormat_MPEG1_DRC",
      "DVD_AudioFormat_MPEG2", "DVD_AudioFormat_MPEG2_DRC", "DVD_AudioFormat_LPCM",
      "DVD_AudioFormat_DTS",   "DVD_AudioFormat_SDDS",      "DVD_AudioFormat_Other"};
  static const char* const extensions[] = {"DVD_AUD_EXT_NotSpecified", "DVD_AUD_EXT_Captions",
                                           "DVD_AUD_EXT_VisuallyImpaired", "DVD_AUD_EXT_DirectorComments1",
                                           "DVD_AUD_EXT_DirectorComments2"};
  std::string out;
  Line(out, "Audio Attributes :", "");
  // The extra line end leaves a blank line under the heading; the other sections keep the same
  // layout.
  out.append(kEnd);
  Line(out, "Audio Application Mode:\t", NameOf(modes, audio.mode));
  Line(out, "Audio Format:\t\t", NameOf(formats, audio.format));
  Line(out, "Multichannel Extension:\t", Bool(audio.multichannel));
  Line(out, "Number of Audio Channels:\t", audio.channels);
  Line(out, "Sampling Frequency:\t", audio.frequency);
  Line(out, "Sampling Quantization:\t", audio.quantization);
  // The audio language is written as the code itself, not through LanguageName, so an empty code
  // leaves the value empty.
  Line(out, "Language Code LCID:\t", audio.language);
  Line(out, "Language Code Extension:\t", NameOf(extensions, audio.languageExtension));
  // Both conditions are needed: in karaoke mode with a null pointer, the audio section simply ends
  // here.
  if (audio.mode == AUDIO_MODE_KARAOKE && karaoke) {
    static const char* const assignments[] = {"DVD_Assignment_reserved0", "DVD_Assignment_reserved1",
                                              "DVD_Assignment_LR",        "DVD_Assignment_LRM",
                                              "DVD_Assignment_LR1",       "DVD_Assignment_LRM1",
                                              "DVD_Assignment_LR12",      "DVD_Assignment_LRM12"};
    static const char* const contents[] = {" GuideVocal1",  " GuideVocal2",  " GuideMelody1",
                                           " GuideMelody2", " GuideMelodyA", " GuideMelodyB",
                                           " SoundEffectA", " SoundEffectB"};
    out.append(kEnd);
    Line(out, "Karaoke Attributes :", "");
    out.append(kEnd);
    Line(out, "Version = ", karaoke->version);
    Line(out, "MasterOfCeremoniesInGuideVocal1 = ", Bool(karaoke->masterOfCeremonies));
    Line(out, "Duet = ", Bool(karaoke->duet));
    Line(out, "ChannelAssignment = ", NameOf(assignments, karaoke->channelAssignment));
    if (karaoke->channelContents) {
      out.append(kEnd);
      Line(out, "Channel contents:", "");
      out.append(kEnd);
      int channel = 0;
      // Channels are numbered from 0, and only bits 0 to 7 are looked at. Each content name starts
      // with a blank so the names follow the colon directly; for example bits 0x5 on the first
      // channel give "Channel 0: GuideVocal1 GuideMelody1".
      for (std::uint16_t bits : *karaoke->channelContents) {
        std::string line = "Channel " + std::to_string(channel++) + ":";
        for (int b = 0; b < 8; ++b)
          if (bits & (1u << b)) line += contents[b];
        Line(out, line, "");
      }
    }
  }
  return out;
}

std::string VideoAttributesText(const TVideoAttributes& video) {
  static const char* const compressions[] = {"DVD_VideoCompression_Other", "DVD_VideoCompression_MPEG1",
                                             "DVD_VideoCompression_MPEG2"};
  std::string out;
  Line(out, "Video Attributes:", "");
  out.append(kEnd);
  Line(out, "Pan-Scan permitted:\t", Bool(video.panScanPermitted));
  Line(out, "Letterbox permitted:\t", Bool(video.letterboxPermitted));
  // With 16 and 9 this line reads "Aspect:" followed by tabs and "16 x 9".
  Line(out, "Aspect:\t\t\t", std::to_string(video.aspectX) + " x " + std::to_string(video.aspectY));
  Line(out, "Frame Rate:\t\t", video.frameRate);
  Line(out, "Frame Height:\t\t", video.frameHeight);
  Line(out, "Compression Mode:\t", NameOf(compressions, video.compression));
  Line(out, "Line21 Field 1:\t\t", Bool(video.line21Field1));
  Line(out, "Line21 Field 2:\t\t", Bool(video.line21Field2));
  // For example a width of 720 and a height of 480 print as "720 x 480".
  Line(out, "Source Resolution:\t\t",
       std::to_string(video.sourceWidth) + " x " + std::to_string(video.sourceHeight));
  Line(out, "Is Source Letterboxed? :\t", Bool(video.sourceLetterboxed));
  Line(out, "Is Film Mode? :\t\t", Bool(video.filmMode));
  return out;
}

std::string SubpictureAttributesText(const TSubpictureAttributes& subpicture) {
  static const char* const types[] = {"DVD_SPType_NotSpecified", "DVD_SPType_Language", "DVD_SPType_Other"};
  static const char* const codings[] = {"DVD_SPCoding_RunLength", "DVD_SPCoding_Extended",
                                        "DVD_SPCoding_Other"};
  static const char* const extensions[] = {"DVD_SP_EXT_NotSpecified",
                                           "DVD_SP_EXT_Caption_Normal",
                                           "DVD_SP_EXT_Caption_Big",
                                           "DVD_SP_EXT_Caption_Children",
                                           nullptr,
                                           "DVD_SP_EXT_CC_Normal",
                                           "DVD_SP_EXT_CC_Big",
                                           "DVD_SP_EXT_CC_Children",
                                           nullptr,
                                           "DVD_SP_EXT_Forced",
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           "DVD_SP_EXT_DirectorComments_Normal",
                                           "DVD_SP_EXT_DirectorComments_Big",
                                           "DVD_SP_EXT_DirectorComments_Children"};
  std::string out;
  Line(out, "SubPicture Attributes:", "");
  out.append(kEnd);
  Line(out, "Subpicture Type:\t\t", NameOf(types, subpicture.type));
  Line(out, "Subpicture Coding Mode:\t", NameOf(codings, subpicture.coding));
  // An empty name means the code is not in the table, or there is no code at all; a fixed failure
  // line then takes the place of the language line.
  const std::string name = LanguageName(subpicture.language);
  if (name.empty())
    Line(out, "GetLocaleInfo Failed !!!", "");
  else
    Line(out, "Language Code:\t\t", name);
  Line(out, "Language Code Extension:\t", NameOf(extensions, subpicture.languageExtension));
  return out;
}

std::optional<std::string> DvdTextInfoText(const std::vector<std::pair<int, std::string>>& strings) {
  // Nothing at all, rather than an empty text, tells the caller the volume has no strings.
  if (strings.empty()) return std::nullopt;
  struct TType {
    int type;
    const char* name;
  };
  static constexpr TType types[] = {
      {1, "Struct_Volume"},       {2, "Struct_Title"},      {3, "Struct_ParentalID"},
      {4, "Struct_Chapter"},      {5, "Struct_Cell"},       {16, "Stream_Audio"},
      {17, "Stream_Sub-picture"}, {18, "Stream_Angle"},     {32, "Audio Channel"},
      {48, "General_name"},       {49, "General_comments"}, {56, "Title_Series"},
      {57, "Title_Movie"},        {58, "Title_Video"},      {59, "Title_Album"},
      {60, "Title_Song"},         {63, "Title_Other"},      {64, "Title_Sub_Series"},
      {65, "Title_Sub_Movie"},    {66, "Title_Sub_Video"},  {67, "Title_Sub_Album"},
      {68, "Title_Sub_Song"},     {71, "Title_Sub_Other"},  {72, "Title_Orig_Series"},
      {73, "Title_Orig_Movie"},   {74, "Title_Orig_Video"}, {75, "Title_Orig_Album"},
      {76, "Title_Orig_Song"},    {79, "Title_Orig_Other"},
  };
  std::string out;
  for (const auto& [type, text] : strings) {
    const char* name = "Unknown";
    // Each type is looked up in the table by a linear search; a type not in the table is named
    // "Unknown".
    for (const TType& t : types)
      if (t.type == type) name = t.name;
    std::string line = std::string(name) + " ";
    // Below type 33 only the name and a trailing blank are written and the string is dropped; for
    // example (2, "x") gives "Struct_Title " while (48, "Name") gives "General_name Name".
    if (type >= 33) line += text;
    Line(out, line, "");
  }
  return out;
}

}  // namespace DvdAttributes
