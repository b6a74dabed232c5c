#pragma once
// The block of the DVD pages (WM_APP_OPTS_CATEGORY, topics 10 to 13). Op 1
// reads a list of the playing DVD, op 4 carries out a DVD command; `code`
// is the DVD command, `request` its parameter record (io/dvd_records.h).
// With a channel outside 0..3 the owner picks the DVD channel (the one
// chosen for DVD navigation, else the first playing a DVD), marks in
// `present` which channels play a DVD and writes the chosen channel back.

#include <cstddef>
#include <cstdint>

#include "io/dvd_records.h"
#include "media/media_source.h"
#include "options/opts_exchange.h"

namespace ZarnTypes {

inline constexpr std::int32_t OPTS_DVD_READ = OPTS_XCHG_READ;
inline constexpr std::int32_t OPTS_DVD_COMMAND = OPTS_XCHG_APPLY;
// The channel value that asks the owner to pick the DVD channel.
inline constexpr std::int32_t DVD_CHANNEL_ANY = -1;

struct TDvdExchange {
  TOptsExchangeHeader header;
  std::int32_t code = 0;
  const TMediaSource* sources[4] = {};
  std::uint8_t present[4] = {};
  std::int32_t reserved[5] = {};
  std::int32_t channel = DVD_CHANNEL_ANY;
  void* request = nullptr;
};
static_assert(offsetof(TDvdExchange, code) == 8);
static_assert(offsetof(TDvdExchange, sources) < offsetof(TDvdExchange, present));
static_assert(offsetof(TDvdExchange, channel) < offsetof(TDvdExchange, request));

}  // namespace ZarnTypes
