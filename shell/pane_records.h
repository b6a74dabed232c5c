#pragma once
// The records of the child frame's private messages (WM_APP_PANE_LAYOUT,
// WM_APP_PANE_COMMAND, WM_APP_ZOOM_SETTINGS) and the zoom modes they carry,
// shared by the media document's frame, its panes and the main frame. Each is
// built on the sender's stack and sent synchronously on the UI thread; only
// the receiver sets `answered`.

#include <cstdint>

namespace ZarnTypes {

// WM_APP_PANE_LAYOUT operations.
enum TPaneLayoutOp : std::int32_t {
  PANE_LAYOUT_GET = 1,
  PANE_LAYOUT_SET = 2,
  PANE_LAYOUT_PRIMARY_ONLY = 4,  // acts only when `value` is 1
};

// WM_APP_PANE_LAYOUT record (28 bytes).
struct TPaneLayoutState {
  std::int32_t operation = 0;
  std::uint8_t answered = 0;
  std::int32_t value = 0;
  std::int32_t controllerWidth = 0;  // get: the sizes given at creation
  std::int32_t paneHeightLeft = 0;
  std::int32_t paneHeightRight = 0;
  std::uint8_t controllerShown = 0;
  std::uint8_t primaryOnly = 0;  // get only; ignored by set
  std::uint8_t bottomRowShown = 0;
  std::uint8_t rightColumnShown = 0;
};
static_assert(sizeof(TPaneLayoutState) == 28);

// WM_APP_PANE_COMMAND commands (wParam).
enum TPaneCommand : std::int32_t {
  PANE_CMD_SHOW_CHANNEL = 1,  // lParam: channel 0..3
  PANE_CMD_TOGGLE_RIGHT_COLUMN = 2,
  PANE_CMD_TOGGLE_BOTTOM_ROW = 3,
  PANE_CMD_TOGGLE_CONTROLLER = 4,
  PANE_CMD_COLLAPSE_CONTROLLER = 5,
  PANE_CMD_PANE_CHANNELS = 6,    // lParam: TPaneLayoutExchange*
  PANE_CMD_QUERY_STREAMING = 7,  // lParam: TStreamingQuery*
};

// The channel each video pane shows (24 bytes): 1 read, 2 write.
struct TPaneLayoutExchange {
  std::int32_t operation = 0;
  std::uint8_t answered = 0;
  std::int32_t paneChannel[4] = {};
};
static_assert(sizeof(TPaneLayoutExchange) == 24);

// Whether the document's engine is streaming (8 bytes): 1 read.
struct TStreamingQuery {
  std::int32_t operation = 0;
  std::uint8_t answered = 0;
  std::uint8_t streaming = 0;
};
static_assert(sizeof(TStreamingQuery) == 8);

enum TZoomMode : std::int32_t {
  ZOOM_10 = 1,
  ZOOM_25 = 2,
  ZOOM_50 = 3,
  ZOOM_100 = 4,  // drawn 1:1 without stretching
  ZOOM_125 = 5,
  ZOOM_150 = 6,
  ZOOM_175 = 7,
  ZOOM_200 = 8,
  ZOOM_500 = 9,
  ZOOM_1000 = 10,
  ZOOM_FIT_VIEW = 11,      // the smaller of the width and height ratios
  ZOOM_FIT_WIDTH = 12,     // client width / picture width
  ZOOM_FIT_HEIGHT = 13,    // client height / picture height
  ZOOM_FILL_VIEW = 14,     // stretched to the client area
  ZOOM_KEEP_IN_VIEW = 15,  // 1:1 when the picture fits, else as fit view
  ZOOM_CUSTOM = 16,        // the pane's own factor (or pane 0's for all)
};

inline constexpr std::int32_t kZoomModeFirst = ZOOM_10;
inline constexpr std::int32_t kZoomModeLast = ZOOM_CUSTOM;
inline constexpr std::int32_t kDefaultZoomMode = ZOOM_KEEP_IN_VIEW;

// The block of WM_APP_ZOOM_SETTINGS (32 bytes).
struct TZoomExchange {
  std::int32_t operation = 0;  // 1 read, 2 write
  std::uint8_t answered = 0;   // set by the document
  std::uint8_t setMode = 0;    // write: also take the zoom mode
  std::int32_t zoomMode = 0;   // 1..16
  float factor[4] = {};        // panes 0..3
  std::uint8_t sameFactor = 0;
};
static_assert(sizeof(TZoomExchange) == 32);

}  // namespace ZarnTypes
