#pragma once
// The block of the capture-device pages' work-mode exchange
// (WM_APP_OPTS_DVCAM, WM_APP_OPTS_WEBCAM, WM_APP_OPTS_TVTUNER, wParam 0),
// which the document's controller pane answers itself: a read gives the
// channel's device category and its reader's capture work mode; a write is
// acknowledged.

#include <cstdint>

namespace ZarnTypes {

struct TDeviceModeExchange {
  std::int32_t op = 0;
  std::uint8_t answered = 0;
  std::int32_t channel = 0;         // 0 primary, 1 assistant
  std::int32_t deviceCategory = 0;  // TSysDevCtgr
  std::int32_t workMode = 0;        // TCaptureWorkMode: 1 preview, 2 and AVI (type 1), 6 and type 2 AVI
};
static_assert(sizeof(TDeviceModeExchange) == 20);

}  // namespace ZarnTypes
