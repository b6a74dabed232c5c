#pragma once
// The block of the "Graph" page (WM_APP_OPTS_CATEGORY, topic
// OPTTOPIC_DIRECTSHOW). A read fills the document's identifier and title,
// the four channels' source records and, per channel, which parts of its
// media graph have a settings dialog or an information text. Op 4 opens
// one of them (`itemCode` of `channel`) modal over `parent`, or fills
// `text` with a DVD attribute text; the owner answers only when it did.
// A write is answered and changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/media_source.h"
#include "options/opts_exchange.h"

class QWidget;

namespace ZarnTypes {

// The parts of a channel's graph, in list order.
enum TGraphItem : std::int32_t {
  GRAPH_ITEM_AUDIO_CAPTURE = 1,
  GRAPH_ITEM_VIDEO_CAPTURE = 2,
  GRAPH_ITEM_CAPTURE_PIN = 3,
  GRAPH_ITEM_CROSSBAR_1 = 4,
  GRAPH_ITEM_CROSSBAR_0 = 5,
  GRAPH_ITEM_TV_TUNER = 6,
  GRAPH_ITEM_VIDEO_RENDERER = 7,
  GRAPH_ITEM_DVD_CONTROL = 8,
  GRAPH_ITEM_DVD_AUDIO_ATTRIBUTES = 9,
  GRAPH_ITEM_DVD_VIDEO_ATTRIBUTES = 10,
  GRAPH_ITEM_DVD_SUBPICTURE_ATTRIBUTES = 11,
  GRAPH_ITEM_DVD_TEXT = 12,
};
inline constexpr std::int32_t kGraphItemCount = 12;

// The availability bytes of a channel, by index.
enum TGraphAvailability : int {
  GRAPH_HAS_VIDEO_CAPTURE = 0,
  GRAPH_HAS_CAPTURE_PIN = 1,
  GRAPH_HAS_CROSSBAR_0 = 2,
  GRAPH_HAS_CROSSBAR_1 = 3,
  GRAPH_HAS_TV_TUNER = 4,
  GRAPH_HAS_AUDIO_CAPTURE = 5,
  GRAPH_HAS_VIDEO_RENDERER = 6,
  GRAPH_HAS_DVD_CONTROL = 7,
  GRAPH_HAS_DVD_AUDIO_ATTRIBUTES = 8,
  GRAPH_HAS_DVD_VIDEO_ATTRIBUTES = 9,
  GRAPH_HAS_DVD_SUBPICTURE_ATTRIBUTES = 10,
  GRAPH_HAS_DVD_TEXT = 11,
};

struct TDirectShowExchange {
  TOptsExchangeHeader header;
  const std::string* identifier = nullptr;
  const std::string* title = nullptr;
  const TMediaSource* sources[4] = {};
  std::uint8_t available[4][12] = {};
  std::int32_t itemCode = 0;    // op 4: 1..12
  std::int32_t channel = 0;     // op 4: 0..3
  QWidget* parent = nullptr;    // op 4: the window a settings dialog is shown over
  std::string* text = nullptr;  // op 4: receives a DVD attribute text
};
static_assert(offsetof(TDirectShowExchange, identifier) == 8);
static_assert(offsetof(TDirectShowExchange, sources) < offsetof(TDirectShowExchange, available));
static_assert(offsetof(TDirectShowExchange, itemCode) < offsetof(TDirectShowExchange, text));

}  // namespace ZarnTypes
