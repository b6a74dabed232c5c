#pragma once
// The DVD command codes and the parameter records of the commands that
// list and choose: the title list and the jump of a navigation (commands 8
// and 9), the stream lists and choices of audio, sub-picture and angle (11
// to 16). The sender (the DVD option pages) owns them; the DVD session fills
// or reads them on the sender's call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZarnTypes {

// DVD command codes (TDvdRequest::nCommand).
enum TDvdCommand : std::int32_t {
  DVD_CMD_VIDEO_WINDOW = 1,
  DVD_CMD_VIDEO_RECT = 2,
  DVD_CMD_TITLE_MENU = 3,
  DVD_CMD_ROOT_MENU = 4,
  DVD_CMD_RESUME = 5,
  DVD_CMD_NEXT_CHAPTER = 6,
  DVD_CMD_PREV_CHAPTER = 7,
  DVD_CMD_TITLE_LIST = 8,
  DVD_CMD_NAVIGATE = 9,
  DVD_CMD_SAVE_PICTURE = 10,
  DVD_CMD_AUDIO_LIST = 11,
  DVD_CMD_SUBPICTURE_LIST = 12,
  DVD_CMD_ANGLE_LIST = 13,
  DVD_CMD_SELECT_AUDIO = 14,
  DVD_CMD_SUBPICTURE = 15,
  DVD_CMD_SELECT_ANGLE = 16,
  DVD_CMD_BUTTON_UP = 17,
  DVD_CMD_BUTTON_DOWN = 18,
  DVD_CMD_BUTTON_LEFT = 19,
  DVD_CMD_BUTTON_RIGHT = 20,
  DVD_CMD_ACTIVATE = 21,
  DVD_CMD_AUDIO_TEXT = 22,  // std::string* receives the text (22..26)
  DVD_CMD_VIDEO_TEXT = 23,
  DVD_CMD_SUBPICTURE_TEXT = 24,
  DVD_CMD_DVD_TEXT = 25,
  DVD_CMD_ALL_TEXTS = 26,
};

// One entry of a stream list: the stream's (or angle's) value and its name.
// Closed captions are listed with the value -1.
struct TDvdStreamItem {
  std::int32_t value = 0;
  std::string text;
};

// Commands 11 to 16. The lists append to `items`; the choices read
// `current` (and, for 15, the two bytes). The audio and subpicture lists
// are those of the title on screen and name it in `title` (0: a menu); a
// choice of 14 or 15 that names the title its list was read in is refused
// once another title, or a menu, is on screen (0: taken in whatever plays).
struct TDvdStreamList {
  std::int32_t count = 0;
  std::int32_t current = 0;     // -1: closed captions
  std::uint8_t shown = 0;       // sub-picture display on
  std::uint8_t captionsOn = 0;  // closed captions on
  std::int16_t title = 0;       // the title the list is of (in the padding)
  std::vector<TDvdStreamItem>* items = nullptr;
};
static_assert(offsetof(TDvdStreamList, title) == 10 && offsetof(TDvdStreamList, items) == 16,
              "the title sits in the padding before the list");

// One title of the volume (command 8): its number from 1, its chapter
// count and its length.
struct TDvdTitleInfo {
  std::int32_t title = 0;
  std::int32_t chapters = 0;
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;
};

// Where a navigation (command 9) goes.
enum TDvdPlayKind : std::int32_t {
  DVD_PLAY_TITLE_MENU = 1,
  DVD_PLAY_ROOT_MENU = 2,
  DVD_PLAY_TITLE = 3,
  DVD_PLAY_CHAPTER = 4,
};

struct TDvdPlayRequest {
  std::int32_t kind = 0;  // TDvdPlayKind
  std::int32_t title = 0;
  std::int32_t chapter = 0;
};

// Commands 8 and 9: the volume's counts (out for 8), then the title list
// the graph appends to (8) or the jump to make (9).
struct TDvdVolumeInfo {
  std::int32_t volumes = 0;
  std::int32_t volume = 0;
  std::int32_t side = 0;
  std::int32_t titleCount = 0;
  union {
    std::vector<TDvdTitleInfo>* titles;  // command 8
    TDvdPlayRequest* play;               // command 9
  };
  TDvdVolumeInfo() : titles(nullptr) {}
};

}  // namespace ZarnTypes
