#pragma once
// What a DVD-Video volume tells of itself in its information files, read
// with libdvdread: the volume's place in its set, its titles with their
// chapters, angles, lengths and chapter start times, the operations each
// title's program chain prohibits, and the languages of the audio and
// subpicture streams of each title's title set.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/dvd_attributes.h"

struct dvd_reader_s;

namespace DShowMgr {

struct TDvdTitleInfo {
  std::int32_t nChapters = 0;
  std::int32_t nAngles = 0;
  std::int64_t nLength = 0;                      // 100-ns units
  std::int32_t nFramesPerSecond = 25;            // of the length's frame count
  std::int32_t nLengthFrames = 0;                // the frames of the length's time code
  std::vector<std::int64_t> chapterStarts;       // 100-ns units from the title's start
  std::uint32_t nProhibited = 0;                 // user operations the title's program chain prohibits
  std::vector<std::string> audioLanguages;       // ISO 639-1 codes, empty where none is given
  std::vector<std::int32_t> audioSubstreams;     // the substream of each logical audio stream
  std::vector<std::string> subpictureLanguages;  // ISO 639-1 codes, empty where none is given
  // The attributes of the title set's streams (the attribute texts).
  DvdAttributes::TVideoAttributes video;
  std::vector<DvdAttributes::TAudioAttributes> audioAttributes;
  std::vector<DvdAttributes::TKaraokeAttributes> karaokeAttributes;
  std::vector<DvdAttributes::TSubpictureAttributes> subpictureAttributes;
};

struct TDvdVolumeInfo {
  std::int32_t nVolumes = 0;
  std::int32_t nVolume = 0;
  std::int32_t nSide = 0;
  std::vector<TDvdTitleInfo> titles;
  // The user operations the menus prohibit (the root menu's program chain
  // of the first title set that has menus, else the volume's own menus).
  std::uint32_t nMenuProhibited = 0;
  // The DVD text of the volume's first text language (type, string); empty
  // when the volume has none.
  std::vector<std::pair<int, std::string>> texts;
};

// Reads the volume's information files. False (with the reason) when the
// path is no DVD-Video volume.
bool ReadDvdVolumeInfo(const std::string& folder, TDvdVolumeInfo* pInfo, std::string* pError = nullptr);

// libdvdread's reader of a volume, its messages dropped (the callers say
// why a volume cannot be read); null when none opens. Close with DVDClose.
::dvd_reader_s* DVDOpenQuiet(const std::string& folder);

// A playback time of the information files (BCD hours, minutes, seconds,
// frames with the rate in the two high bits) in 100-ns units; the frame
// rate goes to *pFramesPerSecond, the frames to *pFrames.
std::int64_t DvdPlaybackTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint8_t frames,
                             std::int32_t* pFramesPerSecond = nullptr, std::int32_t* pFrames = nullptr);

}  // namespace DShowMgr
