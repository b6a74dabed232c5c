/*
 * Converts libdvdread's IFO attribute records for video, audio and sub-picture streams into the
 * structs the attribute texts print. It maps the records' small coded fields to the enums, counts,
 * rates and sizes of those structs. Language codes packed as two bytes become two-letter strings.
 * Every function is inline and keeps no state.
 */
#pragma once
// The attributes of a DVD's streams as its information files (libdvdread's
// IFO records) give them, in the form the attribute texts take.

#include <dvdread/ifo_types.h>

#include <string>

#include "io/dvd_attributes.h"

namespace DvdAttributes {

// The two letters of an IFO language code ("" when none is set).
inline std::string IfoLanguage(std::uint16_t code) {
  // The high byte is the first letter and the low byte the second; for example 0x656E gives "en".
  const char first = static_cast<char>(code >> 8), second = static_cast<char>(code & 0xFF);
  // A byte outside lowercase a to z, a zero code included, gives "" (no language).
  if (first < 'a' || first > 'z' || second < 'a' || second > 'z') return {};
  return std::string{first, second};
}

inline TVideoAttributes FromIfo(const video_attr_t& v) {
  TVideoAttributes a;
  const bool pal = v.video_format == 1;
  // Display formats: 0 pan-scan and letterbox, 1 pan-scan, 2 letterbox.
  a.panScanPermitted = v.permitted_df == 0 || v.permitted_df == 1;
  a.letterboxPermitted = v.permitted_df == 0 || v.permitted_df == 2;
  // Only ratio code 3 gives 16:9; every other code gives 4:3.
  a.aspectX = v.display_aspect_ratio == 3 ? 16 : 4;
  a.aspectY = v.display_aspect_ratio == 3 ? 9 : 3;
  a.frameRate = pal ? 50 : 60;
  a.frameHeight = pal ? 625 : 525;
  a.compression = v.mpeg_version == 0   ? VIDEO_COMPRESSION_MPEG1
                  : v.mpeg_version == 1 ? VIDEO_COMPRESSION_MPEG2
                                        : VIDEO_COMPRESSION_OTHER;
  a.line21Field1 = v.line21_cc_1 != 0;
  a.line21Field2 = v.line21_cc_2 != 0;
  static const int widths[] = {720, 704, 352, 352};
  // The mask keeps the index inside the four widths. The height is halved only for code 3, so PAL
  // code 3 gives 352 x 288 and NTSC code 2 gives 352 x 480.
  a.sourceWidth = widths[v.picture_size & 3];
  a.sourceHeight = (pal ? 576 : 480) / (v.picture_size == 3 ? 2 : 1);
  a.sourceLetterboxed = v.letterboxed != 0;
  a.filmMode = v.film_mode != 0;
  return a;
}

inline TAudioAttributes FromIfo(const audio_attr_t& v) {
  TAudioAttributes a;
  // The mode is copied raw; a value outside the mode table prints as "UNKNOWN".
  a.mode = v.application_mode;
  // Quantization 3 marks dynamic range control for the MPEG formats; in the bits table below it
  // gives 0 (not given).
  const bool drc = v.quantization == 3;
  switch (v.audio_format) {
    case 0: a.format = AUDIO_FORMAT_AC3; break;
    case 2: a.format = drc ? AUDIO_FORMAT_MPEG1_DRC : AUDIO_FORMAT_MPEG1; break;
    case 3: a.format = drc ? AUDIO_FORMAT_MPEG2_DRC : AUDIO_FORMAT_MPEG2; break;
    case 4: a.format = AUDIO_FORMAT_LPCM; break;
    case 6: a.format = AUDIO_FORMAT_DTS; break;
    case 7: a.format = AUDIO_FORMAT_SDDS; break;
    default: a.format = AUDIO_FORMAT_OTHER; break;
  }
  a.multichannel = v.multichannel_extension != 0;
  // The record stores the count minus one, so 5 means 6 channels.
  a.channels = v.channels + 1;
  a.frequency = v.sample_frequency == 1 ? 96000 : 48000;
  static const int bits[] = {16, 20, 24, 0};
  a.quantization = bits[v.quantization & 3];
  // A code is taken only when lang_type is 1; otherwise the language stays empty.
  a.language = v.lang_type == 1 ? IfoLanguage(v.lang_code) : std::string();
  a.languageExtension = v.code_extension;
  return a;
}

inline TKaraokeAttributes KaraokeFromIfo(const audio_attr_t& v) {
  TKaraokeAttributes k;
  k.version = v.app_info.karaoke.version;
  // The flag is clear when the master of ceremonies is in guide vocal 1.
  k.masterOfCeremonies = v.app_info.karaoke.mc_intro == 0;
  k.duet = v.app_info.karaoke.mode != 0;
  k.channelAssignment = v.app_info.karaoke.channel_assignment;
  return k;
}

inline TSubpictureAttributes FromIfo(const subp_attr_t& v) {
  TSubpictureAttributes a;
  a.type = v.type;
  a.coding = v.code_mode;
  // As with audio, the language is read only for type 1, the language type.
  a.language = v.type == 1 ? IfoLanguage(v.lang_code) : std::string();
  a.languageExtension = v.code_extension;
  return a;
}

}  // namespace DvdAttributes
