#pragma once
// The media-format log of a capture session: which formats a capture
// device's pin offered and which it was set to, appended as text to the
// session's log file (ZarnTypes::TLogTextFile).

#include <cstdint>
#include <ctime>
#include <string>

#include "io/dshow/media_type.h"

namespace ZarnTypes {
struct TLogTextFile;
}

namespace DShowMgr {

inline constexpr TGuid MEDIATYPE_Interleaved = FourccGuid(MakeFourcc('i', 'a', 'v', 's'));

// The local time as "%Y-%m-%d   %H:%M:%S"; a time with no local form as
// UTC (with " UTC" after it), one with no calendar form as "unknown".
std::string FormatLogTime(std::time_t time);

// The line block that opens a session in the log.
std::string LogSessionHeader(std::time_t time);

// The name the log gives a subtype ("MEDIASUBTYPE_YUY2"), or "".
const char* SubtypeLogName(const TGuid& subtype);

// A media type's lines. Only video and interleaved types are described,
// and only one with a video-info header is complete; the writers below put
// nothing else into the log.
struct TMediaTypeText {
  std::string text;
  bool complete = false;
};
TMediaTypeText MediaTypeText(const TMediaType& type);

// Writers into an open log; each writes nothing without one. LogMediaType
// says whether the type was complete.
bool LogMediaType(ZarnTypes::TLogTextFile* log, const TMediaType& type);
void LogMediaFormat(ZarnTypes::TLogTextFile* log, const TMediaType& type, const std::string& title);
void LogCaptureFormat(ZarnTypes::TLogTextFile* log, const TMediaType& type);
void LogText(ZarnTypes::TLogTextFile* log, const std::string& text);

}  // namespace DShowMgr
