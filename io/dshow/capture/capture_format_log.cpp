/*
 * Writes to an open log the listing of a capture device's formats: a head with the count and the
 * fixed capability record size, then the current or preferred format, then each offered format
 * under its zero-based number.
 */
#include "io/dshow/capture/capture_format_log.h"

#include "io/dshow/capture/media_format_log.h"
#include "media/file_utils.h"
#include "platform/message_sink.h"

namespace DVGraph {

bool LogStreamCapabilities(ZarnTypes::TLogTextFile* log, const DShowMgr::TMediaType& current,
                           const std::vector<DShowMgr::TMediaType>& formats,
                           const std::function<void()>& pPause) {
  if (!log || !log->IsOpen()) return false;
  // The size the platform gives a video stream's capability record.
  constexpr int kCapabilitySize = 128;
  DShowMgr::LogText(log, "\n\n=== nNumberOfCapabilities= " + std::to_string(formats.size()) +
                             "   nSizeVideoStreamConfigCap= " + std::to_string(kCapabilitySize) + "\n");
  DShowMgr::LogText(log, "\n\n ------- The current or preferred output format--------- \n");
  DShowMgr::LogMediaType(log, current);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    DShowMgr::LogText(log, "\n--- Format No. " + std::to_string(i) + "  ----\n");
    DShowMgr::LogMediaType(log, formats[i]);
    // (i + 1) counts the formats written, so the pause comes after formats 9, 19 and so on; with
    // 25 formats it comes twice and not after the last one.
    if ((i + 1) % 10 == 0) {
      if (pPause)
        pPause();
      else
        platform::ShowMessage(kTenFormatsShown, {}, platform::MB_OK);
    }
  }
  return true;
}

}  // namespace DVGraph
