#pragma once
// The records of the child frame's private messages. Those the main frame
// also sends (pane layout, pane commands, zoom) are in shell/pane_records.h.

#include <cstdint>

#include "shell/pane_records.h"

namespace ZarnTypes {

// The record of WM_APP_IDENTIFY_VIEW: the document asks each view its role
// and tells it its pane index.
struct TIdentifyView {
  std::int32_t answered = 0;
  std::int32_t role = 0;       // 1 controller pane, 2 video pane
  std::int32_t paneIndex = 0;  // in: the video pane's index 0..3
};

inline constexpr std::int32_t VIEW_ROLE_CONTROLLER = 1;
inline constexpr std::int32_t VIEW_ROLE_VIDEO_PANE = 2;

}  // namespace ZarnTypes
