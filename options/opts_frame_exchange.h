#pragma once
// The blocks of the two pages whose settings the main frame keeps
// (WM_APP_OPTS_FRAME): the open-media-source page (topic
// OPTTOPIC_OPEN_MEDIA_SOURCE) and the toolbar page (topic OPTTOPIC_TOOLBAR).
// Both begin with their own operation and answered byte, so that their
// switches start at offset 5.

#include <cstddef>
#include <cstdint>

namespace ZarnTypes {

// The seven start-playing switches, one per kind of source, in this order.
enum TStartPlayingSource : int {
  START_LOCAL_FILE = 0,
  START_INTERNET_FILE = 1,
  START_WEBCAM = 2,
  START_CAMCORDER = 3,
  START_TV_TUNER = 4,
  START_AUDIO_DEVICE = 5,
  START_DVD = 6,
  START_SOURCE_COUNT = 7,
};

struct TOpenMediaSourceExchange {
  std::int32_t op = 0;
  std::uint8_t answered = 0;
  // Playing starts by itself when such a source opens into a new document.
  std::uint8_t startPlaying[START_SOURCE_COUNT] = {};
};
static_assert(offsetof(TOpenMediaSourceExchange, startPlaying) == 5);
static_assert(sizeof(TOpenMediaSourceExchange) == 12);

// The channel-set buttons of the toolbars, in this order.
enum TChannelSetButton : int {
  CSB_NAVIGATION = 0,  // "Media source list" of the Navigate toolbar
  CSB_PLAY = 1,        // "Enable Playing" of the Play toolbar
  CSB_REPLAY = 2,      // "Enable replaying" of the Replay toolbar
  CSB_COUNT = 3,
};

struct TToolbarExchange {
  std::int32_t op = 0;  // read, write, or OPTS_XCHG_APPLY: arrange the toolbars now
  std::uint8_t answered = 0;
  std::uint8_t show[CSB_COUNT] = {};  // the button is shown
  std::uint8_t changed = 0;           // any of them differs from the value read
};
static_assert(offsetof(TToolbarExchange, show) == 5);
static_assert(offsetof(TToolbarExchange, changed) == 8);

}  // namespace ZarnTypes
