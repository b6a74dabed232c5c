#pragma once
// The texts that describe a media document and its channels: what the
// "Media document" page shows for the channel chosen with its selector, and
// the short channel description the per-channel pages (read stream,
// DirectShow, capture image, save stream) show above their own controls.
//
// These are pure functions of the document's identifier and title and the
// channel's source and format records; the pages only put their results into
// their controls. Line breaks are "\r\n" and columns are tabs, as the
// read-only edits show them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/media_source.h"
#include "media/stream_format_text.h"

namespace OptsMediaDocument {

// The format record a raw YUV channel keeps (media/stream_format_text.h).
using ZarnTypes::TYuvStreamParams;

// "\r\nFrame rate:\t... frames/second\r\nDuration:\t\t... seconds", with a
// D:H:M:S or H:M:S form appended for a duration above a minute. A period of
// 0 or less (or not a number) shows the rate 0.000; a duration that is not
// finite or beyond the 64-bit range gets no D:H:M:S form.
using ZarnTypes::FormatPlayTime;  // media/stream_format_text.h

// The channel's type text: the stream type's name, with the device category
// line (and the device kind for a video input device); "Channel is closed"
// for a nameless type with the open flag clear. `moreInfo`, when given,
// tells whether the DVD "More info..." request makes sense for the channel.
std::string ChannelTypeText(const ZarnTypes::TMediaSource& source, bool* moreInfo = nullptr);

// The format details of a channel by stream type ("" when the record is
// missing, of another stream type, or its type has no details).
std::string StreamFormatText(const ZarnTypes::TMediaSource& source, const ZarnTypes::TStreamFormat* format);

// What the "Media document" page shows for one channel.
struct TChannelInfo {
  std::string documentText;  // type, identifier and title of the document
  std::string channelText;   // the channel's source and format
  bool moreInfoEnabled = false;
};
TChannelInfo ShowChannelInfo(const std::string& identifier, const std::string& title,
                             const ZarnTypes::TMediaSource& source, const ZarnTypes::TStreamFormat* format,
                             const std::string& moreInfoText);

// The short description of the per-channel pages: the header line and the
// channel text (paths beyond 40 characters cut to 37 and "...").
struct TChannelDescription {
  std::string headerText;
  std::string channelText;
};
TChannelDescription DescribeChannel(const std::string& identifier, const ZarnTypes::TMediaSource& source);

// The title a channel's source shows (its file name, or the device's name).
std::string SourceTitle(const ZarnTypes::TMediaSource& source);

}  // namespace OptsMediaDocument
