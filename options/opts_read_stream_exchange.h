#pragma once
// The block of the "Read stream" page (topic OPTTOPIC_READ_STREAM of
// WM_APP_OPTS_CATEGORY). A read fills pointers to the document's identifier
// and title and to its four channels' source records (for display, while
// the sheet is open), a document flag the page hands back as it came, per
// channel the reader settings below, and the document's frame cache size.
// The owner takes a write only while the document does not play.

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/media_source.h"
#include "options/opts_exchange.h"

namespace ZarnTypes {

// The frame cache never holds fewer frames than this.
inline constexpr std::int32_t kMinFrameCacheSize = 30;

struct TReadStreamChannel {
  std::string configFile;          // the channel source's configuration file
  std::int32_t startFrame = 0;     // the reader's first frame
  std::int32_t stopFrame = 0;      // the reader's frame limit
  std::uint8_t attachAudio = 0;    // record the audio of another channel's audio input device
  std::int32_t attachChannel = 0;  // that channel, 0..3 (-1 after a source opened: none)
  std::int32_t masterStream = 0;   // 0 or 1
};

struct TReadStreamExchange {
  TOptsExchangeHeader header;
  const std::string* identifier = nullptr;
  const std::string* title = nullptr;
  const TMediaSource* sources[4] = {};
  std::uint8_t documentFlag = 0;  // carried back unchanged
  TReadStreamChannel channels[4];
  std::int32_t frameCacheSize = 0;  // frames, whole document
};
static_assert(offsetof(TReadStreamExchange, identifier) == 8);

}  // namespace ZarnTypes
