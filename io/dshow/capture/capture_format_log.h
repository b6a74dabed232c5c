#pragma once
// The capture session's part of the media-format log: the listing of the
// formats a capture device offers, which stops after every ten formats with
// a box the user answers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/dshow/media_type.h"

namespace ZarnTypes {
struct TLogTextFile;
}

namespace DVGraph {

inline constexpr const char* kTenFormatsShown = " 10 formats shown. Click Ok to continue.";
inline constexpr const char* kDetailedFormatsHeader =
    "\n\n===== Get Detailed information about media formats available ====  \n";
// Written after the capture format page, below the format it chose.
inline constexpr const char* kAfterPropertyPagesHeader =
    "\n===== DisplayCurrentOrPreferredOutputFormat : After Property Pages ====  \n\n";

// The listing: its head with the count, the current (or preferred) format,
// then each format under its number. pPause is called after every tenth
// format (the box that waits for the user); null: the message box service.
// False without an open log.
bool LogStreamCapabilities(ZarnTypes::TLogTextFile* log, const DShowMgr::TMediaType& current,
                           const std::vector<DShowMgr::TMediaType>& formats,
                           const std::function<void()>& pPause = {});

}  // namespace DVGraph
