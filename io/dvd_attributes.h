#pragma once
// The attribute texts of a DVD's current streams (the "DVD attributes" box
// and the media document page's "More info..."): audio, video and
// sub-picture attributes as the volume's information files give them, each
// a section of labelled lines ending in "\r\n", and the DVD text strings.
// The attributes come from the IFO records (io/dvd_ifo_attributes.h).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace DvdAttributes {

enum TAudioMode : int { AUDIO_MODE_NONE, AUDIO_MODE_KARAOKE, AUDIO_MODE_SURROUND, AUDIO_MODE_OTHER };
enum TAudioFormat : int {
  AUDIO_FORMAT_AC3,
  AUDIO_FORMAT_MPEG1,
  AUDIO_FORMAT_MPEG1_DRC,
  AUDIO_FORMAT_MPEG2,
  AUDIO_FORMAT_MPEG2_DRC,
  AUDIO_FORMAT_LPCM,
  AUDIO_FORMAT_DTS,
  AUDIO_FORMAT_SDDS,
  AUDIO_FORMAT_OTHER,
};
enum TVideoCompression : int { VIDEO_COMPRESSION_OTHER, VIDEO_COMPRESSION_MPEG1, VIDEO_COMPRESSION_MPEG2 };
enum TSubpictureType : int { SP_TYPE_NOT_SPECIFIED, SP_TYPE_LANGUAGE, SP_TYPE_OTHER };
enum TSubpictureCoding : int { SP_CODING_RUN_LENGTH, SP_CODING_EXTENDED, SP_CODING_OTHER };

struct TAudioAttributes {
  int mode = AUDIO_MODE_NONE;
  int format = AUDIO_FORMAT_OTHER;
  bool multichannel = false;
  int channels = 0;
  int frequency = 0;          // Hz
  int quantization = 0;       // bits; 0 when not given
  std::string language;       // ISO 639 code, "" when none
  int languageExtension = 0;  // 0 not specified, 1 captions, 2 visually impaired, 3 and 4 director's comments
};

struct TKaraokeAttributes {
  int version = 0;
  bool masterOfCeremonies = false;
  bool duet = false;
  int channelAssignment = 0;  // 0..7
  // Per channel the content bits (0x1 guide vocal 1 .. 0x80 sound effect B);
  // nothing when the volume does not say.
  std::optional<std::vector<std::uint16_t>> channelContents;
};

struct TVideoAttributes {
  bool panScanPermitted = false;
  bool letterboxPermitted = false;
  int aspectX = 4, aspectY = 3;
  int frameRate = 0;    // 50 or 60 (fields per second)
  int frameHeight = 0;  // 525 or 625 lines
  int compression = VIDEO_COMPRESSION_OTHER;
  bool line21Field1 = false;
  bool line21Field2 = false;
  int sourceWidth = 0, sourceHeight = 0;
  bool sourceLetterboxed = false;
  bool filmMode = false;
};

struct TSubpictureAttributes {
  int type = SP_TYPE_NOT_SPECIFIED;
  int coding = SP_CODING_RUN_LENGTH;
  std::string language;  // ISO 639 code
  int languageExtension =
      0;  // as the volume gives it (1..3 captions, 5..7 closed captions, 9 forced, 13..15 comments)
};

// The sections. The karaoke part follows the audio section in karaoke mode
// when its attributes are known.
std::string AudioAttributesText(const TAudioAttributes& audio, const TKaraokeAttributes* karaoke);
std::string VideoAttributesText(const TVideoAttributes& video);
std::string SubpictureAttributesText(const TSubpictureAttributes& subpicture);

// The DVD text of a volume: one line per string, its type's name, a blank
// and, for types 33 and above, the string. Nothing when there is none.
std::optional<std::string> DvdTextInfoText(const std::vector<std::pair<int, std::string>>& strings);

// The English name of an ISO 639 language code ("en" -> "English"); ""
// for a code it does not know. The DVD session names its streams from the
// same table (DShowMgr::DvdLanguageName).
std::string LanguageName(const std::string& code);

}  // namespace DvdAttributes
