/*
 * Reads a DVD-Video volume's information files with libdvdread into a TDvdVolumeInfo. For each
 * title it records the chapter and angle counts, the stream languages and attributes, the chapter
 * start times, the length, the prohibited operations and the audio substream numbers, and for the
 * volume it records the menus' prohibited operations. ReadDvdVolumeInfo opens the volume and each
 * title set named by a title, then passes the opened tables to ReadDvdTables, which does all the
 * reading and can also take tables opened elsewhere. Times are in 100-ns units (10,000,000 per
 * second), built from the BCD playback times by DvdPlaybackTime.
 */
#include "io/dshow/dvd/dvd_ifo.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <memory>
#include <set>

#include <sys/stat.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

#include "io/dshow/dvd/dvd_ifo_tables.h"
#include "io/dshow/dvd/dvd_read_handles.h"
#include "io/dvd_ifo_attributes.h"

namespace DShowMgr {

namespace {

// Packed BCD to its number: 0x59 gives 5*10+9 = 59; nibbles above 9 are not checked.
int Bcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0f); }

// The user-operation mask in its bit order (bit 0 title or time play ...
// bit 24 video presentation mode change).
std::uint32_t OperationMask(const user_ops_t& ops) {
  // Index i of this array becomes bit i of the mask, so the 25 entries fill bits 0..24 and their
  // order fixes each operation's bit.
  const unsigned bits[] = {ops.title_or_time_play,
                           ops.chapter_search_or_play,
                           ops.title_play,
                           ops.stop,
                           ops.go_up,
                           ops.time_or_chapter_search,
                           ops.prev_or_top_pg_search,
                           ops.next_pg_search,
                           ops.forward_scan,
                           ops.backward_scan,
                           ops.title_menu_call,
                           ops.root_menu_call,
                           ops.subpic_menu_call,
                           ops.audio_menu_call,
                           ops.angle_menu_call,
                           ops.chapter_menu_call,
                           ops.resume,
                           ops.button_select_or_activate,
                           ops.still_off,
                           ops.pause_on,
                           ops.audio_stream_change,
                           ops.subpic_stream_change,
                           ops.angle_change,
                           ops.karaoke_audio_pres_mode_change,
                           ops.video_pres_mode_change};
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < sizeof bits / sizeof bits[0]; ++i)
    if (bits[i]) mask |= 1u << i;
  return mask;
}

// The two letters are stored high byte first; 0, 0xffff or a non-letter byte gives an empty
// string, so each stream still keeps its place in the language list.
std::string LanguageCode(std::uint16_t code) {
  if (code == 0 || code == 0xffff) return {};
  std::string text{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  if (!std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::isalpha(static_cast<unsigned char>(text[1])))
    return {};
  return text;
}

pgc_t* ProgramChain(const ifo_handle_t& vts, int pgcn) {
  // pgcn is 1-based; null when the title set has no chain table or the number is out of range.
  if (!vts.vts_pgcit || pgcn < 1 || pgcn > vts.vts_pgcit->nr_of_pgci_srp) return nullptr;
  return vts.vts_pgcit->pgci_srp[pgcn - 1].pgc;
}

// The time from the chain's start to the start of its program pgn.
std::int64_t ProgramStart(const pgc_t& pgc, int pgn) {
  // 0 when the map or cells are missing or pgn is out of range; program 3 whose first cell is 5
  // sums the playback times of cells 1..4, never going past nr_of_cells.
  if (!pgc.program_map || !pgc.cell_playback || pgn < 1 || pgn > pgc.nr_of_programs) return 0;
  const int firstCell = pgc.program_map[pgn - 1];  // 1-based
  std::int64_t start = 0;
  for (int cell = 1; cell < firstCell && cell <= pgc.nr_of_cells; ++cell) {
    const dvd_time_t& t = pgc.cell_playback[cell - 1].playback_time;
    start += DvdPlaybackTime(t.hour, t.minute, t.second, t.frame_u);
  }
  return start;
}

// Discards every libdvdread message so that opening a volume logs nothing.
void DropMessage(void*, dvd_logger_level_t, const char*, va_list) {}

// The prohibited operations of a menu unit's root menu (entry 3), else of
// its first menu; false when it has none.
bool MenuProhibited(const pgci_ut_t* pMenus, std::uint32_t* pMask) {
  // Only the first language unit's chains are looked at.
  if (!pMenus || !pMenus->lu || pMenus->nr_of_lus < 1) return false;
  const pgcit_t* chains = pMenus->lu[0].pgcit;
  if (!chains || !chains->pgci_srp || chains->nr_of_pgci_srp < 1) return false;
  const pgc_t* chosen = nullptr;
  for (int i = 0; i < chains->nr_of_pgci_srp && !chosen; ++i)
    if ((chains->pgci_srp[i].entry_id & 0x8f) == 0x83) chosen = chains->pgci_srp[i].pgc;
  if (!chosen) chosen = chains->pgci_srp[0].pgc;
  if (!chosen) return false;
  *pMask = OperationMask(chosen->prohibited_ops);
  return true;
}

}  // namespace

dvd_reader_t* DVDOpenQuiet(const std::string& folder) {
  // Static so the callback record outlives every reader opened with it; one record serves all
  // calls.
  static dvd_logger_cb quiet{&DropMessage};
  return DVDOpen2(nullptr, &quiet, folder.c_str());
}

std::int64_t DvdPlaybackTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint8_t frames,
                             std::int32_t* pFramesPerSecond, std::int32_t* pFrames) {
  // The top two bits pick the rate, with 3 giving 30 and any other value 25, and the low six bits
  // are BCD frames. 01:02:03 with frame byte 0xd5 gives rate 30 and 15 frames: 3723*10^7 +
  // 15*10^7/30 = 37,235,000,000.
  const int rate = (frames >> 6) == 3 ? 30 : 25;
  const int nFrames = Bcd(frames & 0x3f);
  if (pFramesPerSecond) *pFramesPerSecond = rate;
  if (pFrames) *pFrames = nFrames;
  const std::int64_t seconds = (std::int64_t{Bcd(hour)} * 60 + Bcd(minute)) * 60 + Bcd(second);
  return seconds * 10000000 + std::int64_t{nFrames} * 10000000 / rate;
}

bool ReadDvdVolumeInfo(const std::string& folder, TDvdVolumeInfo* pInfo, std::string* pError) {
  if (!pInfo) {
    if (pError) *pError = "no record";
    return false;
  }
  *pInfo = TDvdVolumeInfo{};
  auto fail = [pError](const char* text) {
    if (pError) *pError = text;
    return false;
  };
  struct stat st {};
  // A path that does not exist fails here, before libdvdread is asked to open it.
  if (folder.empty() || stat(folder.c_str(), &st) != 0) return fail("Could not open the DVD volume.");
  TReader reader(DVDOpenQuiet(folder));
  if (!reader) return fail("Could not open the DVD volume.");
  TIfo vmg(ifoOpen(reader.get(), 0));
  if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt) return fail("Could not read title information for DVD.");
  // The title sets the titles name, each opened once.
  TDvdTables tables;
  tables.pVolume = vmg.get();
  // One slot per title-set number, with slot 0 unused; sets no title names, or that ifoOpen could
  // not read, stay null. The handles live until ReadDvdTables has returned.
  std::vector<TIfo> sets(vmg->vmgi_mat->vmg_nr_of_title_sets + 1u);
  tables.sets.assign(sets.size(), nullptr);
  for (int i = 0; i < vmg->tt_srpt->nr_of_srpts && vmg->tt_srpt->title; ++i) {
    const int set = vmg->tt_srpt->title[i].title_set_nr;
    // Out-of-range set numbers are ignored, and a set shared by several titles is opened only
    // once.
    if (set >= 1 && set < static_cast<int>(sets.size()) && !sets[set]) {
      sets[set].reset(ifoOpen(reader.get(), set));
      tables.sets[set] = sets[set].get();
    }
  }
  return ReadDvdTables(tables, pInfo, pError);
}

bool ReadDvdTables(const TDvdTables& tables, TDvdVolumeInfo* pInfo, std::string* pError) {
  auto fail = [pError](const char* text) {
    if (pError) *pError = text;
    return false;
  };
  if (!pInfo) return fail("no record");
  *pInfo = TDvdVolumeInfo{};
  const ifo_handle_t* vmg = tables.pVolume;
  if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt) return fail("Could not read title information for DVD.");
  pInfo->nVolumes = vmg->vmgi_mat->vmg_nr_of_volumes;
  pInfo->nVolume = vmg->vmgi_mat->vmg_this_volume_nr;
  pInfo->nSide = vmg->vmgi_mat->disc_side;
  // Bounded by both the volume's count and the table's size, so a short table is never indexed
  // past its end.
  const int nSets =
      std::min<int>(vmg->vmgi_mat->vmg_nr_of_title_sets, static_cast<int>(tables.sets.size()) - 1);
  // The title sets the titles name, in number order.
  std::vector<const ifo_handle_t*> named(static_cast<std::size_t>(std::max(nSets, 0)) + 1, nullptr);
  for (int i = 0; i < vmg->tt_srpt->nr_of_srpts && vmg->tt_srpt->title; ++i) {
    const title_info_t& title = vmg->tt_srpt->title[i];
    TDvdTitleInfo info;
    info.nChapters = title.nr_of_ptts;
    info.nAngles = title.nr_of_angles;
    const int set = title.title_set_nr;
    // A title whose set is out of range still gets a record (chapters and angles only), so titles
    // keep their positions.
    if (set >= 1 && set <= nSets) {
      const ifo_handle_t* vts = tables.sets[static_cast<std::size_t>(set)];
      named[static_cast<std::size_t>(set)] = vts;
      if (vts && vts->vtsi_mat) {
        const vtsi_mat_t& mat = *vts->vtsi_mat;
        // At most 8 audio and 32 subpicture streams are read, whatever counts the set claims.
        for (int a = 0; a < mat.nr_of_vts_audio_streams && a < 8; ++a)
          info.audioLanguages.push_back(LanguageCode(mat.vts_audio_attr[a].lang_code));
        for (int s = 0; s < mat.nr_of_vts_subp_streams && s < 32; ++s)
          info.subpictureLanguages.push_back(LanguageCode(mat.vts_subp_attr[s].lang_code));
        info.video = DvdAttributes::FromIfo(mat.vts_video_attr);
        for (int a = 0; a < mat.nr_of_vts_audio_streams && a < 8; ++a) {
          info.audioAttributes.push_back(DvdAttributes::FromIfo(mat.vts_audio_attr[a]));
          info.karaokeAttributes.push_back(DvdAttributes::KaraokeFromIfo(mat.vts_audio_attr[a]));
        }
        for (int s = 0; s < mat.nr_of_vts_subp_streams && s < 32; ++s)
          info.subpictureAttributes.push_back(DvdAttributes::FromIfo(mat.vts_subp_attr[s]));
      }
      // The title's number within its title set, 1-based.
      const int ttn = title.vts_ttn;
      if (vts && vts->vts_ptt_srpt && ttn >= 1 && ttn <= vts->vts_ptt_srpt->nr_of_srpts) {
        const ttu_t& parts = vts->vts_ptt_srpt->title[ttn - 1];
        std::set<int> chains;
        std::int64_t before = 0;  // lengths of the chains before the part's
        int lastChain = 0;
        for (int p = 0; p < parts.nr_of_ptts; ++p) {
          const int pgcn = parts.ptt[p].pgcn;
          // When a part lies in another chain than the part before, that chain's whole length is
          // added to before. Parts 1-2 in a 10-minute chain 1 and part 3 at program 1 of chain 2
          // put part 3 at 10 minutes.
          if (lastChain != 0 && pgcn != lastChain) {
            if (const pgc_t* prev = ProgramChain(*vts, lastChain)) {
              const dvd_time_t& t = prev->playback_time;
              before += DvdPlaybackTime(t.hour, t.minute, t.second, t.frame_u);
            }
          }
          lastChain = pgcn;
          const pgc_t* pgc = ProgramChain(*vts, pgcn);
          if (!pgc) continue;
          info.chapterStarts.push_back(before + ProgramStart(*pgc, parts.ptt[p].pgn));
          // The length sums each distinct chain once; the rate and frames left in the record are
          // those of the last distinct chain added.
          if (chains.insert(pgcn).second) {
            const dvd_time_t& t = pgc->playback_time;
            info.nLength += DvdPlaybackTime(t.hour, t.minute, t.second, t.frame_u, &info.nFramesPerSecond,
                                            &info.nLengthFrames);
            // The prohibited operations and audio substreams come from the title's first chain
            // only.
            if (chains.size() == 1) {
              info.nProhibited = OperationMask(pgc->prohibited_ops);
              for (int a = 0; a < static_cast<int>(info.audioLanguages.size()); ++a) {
                const std::uint16_t control = pgc->audio_control[a];
                // With bit 15 set, the substream number is taken from bits 8..10; otherwise the
                // stream's own index is used.
                info.audioSubstreams.push_back((control & 0x8000) ? (control >> 8) & 0x07 : a);
              }
            }
          }
        }
      }
    }
    // Sorted so the starts ascend whatever order the parts are listed in.
    std::sort(info.chapterStarts.begin(), info.chapterStarts.end());
    pInfo->titles.push_back(std::move(info));
  }
  bool bMenus = false;
  // The lowest-numbered title set named by a title whose menus pass decides the mask; the volume's
  // own menus are read only when none does, and otherwise the mask stays as in a fresh record.
  for (std::size_t set = 1; set < named.size() && !bMenus; ++set)
    if (named[set]) bMenus = MenuProhibited(named[set]->pgci_ut, &pInfo->nMenuProhibited);
  if (!bMenus) MenuProhibited(vmg->pgci_ut, &pInfo->nMenuProhibited);
  // A volume without titles fails only here, after the menus' mask may already have been set.
  if (pInfo->titles.empty()) return fail("Could not read title information for DVD.");
  return true;
}

}  // namespace DShowMgr
