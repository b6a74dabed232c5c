#pragma once
// The blocks of the "Files of Type" and "File sorting" pages (topics
// OPTTOPIC_FILES_OF_TYPE and OPTTOPIC_FILE_SORTING of WM_APP_OPTS_CATEGORY):
// one value per channel reader, channel 1 first. The owner answers both
// operations at any time.

#include <cstddef>
#include <cstdint>

#include "options/opts_exchange.h"

namespace ZarnTypes {

// Which files of a folder the media-source list walk takes (the readers'
// file-type mode).
enum TFilesOfType : std::int32_t {
  FILES_OF_TYPE_ALL = 1,
  FILES_OF_TYPE_VIDEO = 2,
  FILES_OF_TYPE_GRAPHICS = 3,
  FILES_OF_TYPE_AUDIO = 4,
  FILES_OF_TYPE_LAST_SELECTED = 5,
};

// In which order the walk takes them (the readers' sort mode).
enum TFileSorting : std::int32_t {
  FILE_SORTING_NONE = 0,
  FILE_SORTING_TEXT = 1,
  FILE_SORTING_NATURAL = 2,
};

struct TFilesOfTypeExchange {
  TOptsExchangeHeader header;
  std::int32_t mode[4] = {};  // TFilesOfType
};
static_assert(sizeof(TFilesOfTypeExchange) == 24);
static_assert(offsetof(TFilesOfTypeExchange, mode) == 8);

struct TFileSortingExchange {
  TOptsExchangeHeader header;
  std::int32_t mode[4] = {};  // TFileSorting
};
static_assert(sizeof(TFileSortingExchange) == 24);
static_assert(offsetof(TFileSortingExchange, mode) == 8);

}  // namespace ZarnTypes
