#pragma once
// A DVD-Video volume's information files as libdvdread hands them over, and
// the program's own reading of them: the check of CheckDvdVolume and the
// reading of ReadDvdVolumeInfo, over tables already read. Neither reads a
// file, so they run on any tables in this process; libdvdread's own
// reading of the files stays where it may end the process (a child, the
// checking program).

#include <string>
#include <vector>

extern "C" {
#include <dvdread/ifo_types.h>
}

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_check.h"

namespace DShowMgr {

struct TDvdTables {
  // The volume's table (VIDEO_TS.IFO).
  const ifo_handle_t* pVolume = nullptr;
  // The title sets by number (entry 0 unused); null for one that could not
  // be read. As many entries as the volume names title sets, plus one.
  std::vector<const ifo_handle_t*> sets;
  // The size in sectors of the video each chain plays: the volume's menus,
  // and per title set (same numbering) its titles and its menus; -1 where
  // there is none.
  long nMenuSectors = -1;
  std::vector<long> titleSectors;
  std::vector<long> menuSectors;
};

// Whether the tables are whole and agree with each other; the reason of a
// refusal goes to *pReason. The volume's table must be there with its
// management table (the caller answers DVD_VOLUME_NONE otherwise).
TDvdVolumeCheck CheckDvdTables(const TDvdTables& tables, std::string* pReason);

// What the tables tell of the volume (only for tables CheckDvdTables
// passed). False (with the reason) when they name no title.
bool ReadDvdTables(const TDvdTables& tables, TDvdVolumeInfo* pInfo, std::string* pError = nullptr);

}  // namespace DShowMgr
