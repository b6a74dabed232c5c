// A DVD volume's information files as the program reads them: the input is
// the volume's VIDEO_TS.IFO and one title set's VTS_01_0.IFO (two bytes,
// big-endian, give the length of the first in units of 16 bytes; the rest
// is the second). The files are turned into the tables libdvdread hands
// over (the same layout, every list exactly as long as its count says,
// a table that lies outside its file missing), here in this process; the
// program's own check of the tables, and its reading of the tables it
// passed, then run on them. libdvdread's own reading of the files is not
// fuzzed here: the program keeps it in a process of its own.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <dvdread/ifo_types.h>
}

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_check.h"
#include "io/dshow/dvd/dvd_ifo_tables.h"

using namespace DShowMgr;

namespace {

constexpr std::size_t kSector = 2048;

// One information file's bytes.
class TFile {
 public:
  TFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  const std::uint8_t* Data() const { return m_data; }
  bool Has(std::size_t at, std::size_t count) const { return at <= m_size && count <= m_size - at; }
  // How many entries of `size` bytes from `at` the file holds of the
  // `count` a table claims (halved until they fit, as a reader that finds
  // the table cut short would read fewer).
  template <class TCount>
  TCount Fitting(std::size_t at, TCount count, std::size_t size) const {
    while (count > 0 && !Has(at, count * size)) count = static_cast<TCount>(count / 2);
    return count;
  }
  std::uint8_t U8(std::size_t at) const { return Has(at, 1) ? m_data[at] : 0; }
  std::uint16_t U16(std::size_t at) const {
    return Has(at, 2) ? static_cast<std::uint16_t>(m_data[at] << 8 | m_data[at + 1]) : 0;
  }
  std::uint32_t U32(std::size_t at) const {
    return Has(at, 4) ? std::uint32_t{U16(at)} << 16 | U16(at + 2) : 0;
  }
  // The bytes as they lie in the file (layouts that mirror the file).
  bool Copy(std::size_t at, void* to, std::size_t count) const {
    if (!Has(at, count)) return false;
    std::memcpy(to, m_data + at, count);
    return true;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
};

// The memory of one input's tables, taken from one block that is kept for
// the whole run (no allocation per input): what is handed out is exactly as
// long as asked, and everything else, the gaps between, stays poisoned, so
// that a read past a list is caught as a read past a block would be.
class TArena {
 public:
  static constexpr std::size_t kRedZone = 32;

  TArena() { ASAN_POISON_MEMORY_REGION(Block(), kSize); }
  ~TArena() { ASAN_POISON_MEMORY_REGION(Block(), kSize); }
  TArena(const TArena&) = delete;
  TArena& operator=(const TArena&) = delete;

  void* Take(std::size_t bytes) {
    const std::size_t at = (m_used + kRedZone + 15) / 16 * 16;
    if (at > kSize || bytes > kSize - at) return nullptr;
    m_used = at + bytes;
    std::uint8_t* p = Block() + at;
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
    return p;
  }

 private:
  // The budgets of TTables (lists, chains, tables) fit in it.
  static constexpr std::size_t kSize = 512 * 1024;
  static std::uint8_t* Block() {
    static std::uint8_t* const block = new std::uint8_t[kSize];
    return block;
  }
  std::size_t m_used = 0;
};

// The tables of one input; every list exactly as long as its count.
class TTables {
 public:
  ifo_handle_t* Volume(const TFile& file) {
    ifo_handle_t& ifo = New<ifo_handle_t>();
    char id[12];
    if (!file.Copy(0, id, sizeof id) || std::memcmp(id, "DVDVIDEO-VMG", 12) != 0) return nullptr;
    vmgi_mat_t& mat = New<vmgi_mat_t>();
    if (!file.Copy(0, &mat, sizeof mat)) return nullptr;
    mat.vmg_nr_of_volumes = file.U16(offsetof(vmgi_mat_t, vmg_nr_of_volumes));
    mat.vmg_this_volume_nr = file.U16(offsetof(vmgi_mat_t, vmg_this_volume_nr));
    mat.vmg_nr_of_title_sets = file.U16(offsetof(vmgi_mat_t, vmg_nr_of_title_sets));
    mat.first_play_pgc = file.U32(offsetof(vmgi_mat_t, first_play_pgc));
    mat.tt_srpt = file.U32(offsetof(vmgi_mat_t, tt_srpt));
    mat.vmgm_pgci_ut = file.U32(offsetof(vmgi_mat_t, vmgm_pgci_ut));
    ifo.vmgi_mat = &mat;
    if (mat.first_play_pgc != 0) ifo.first_play_pgc = Chain(file, mat.first_play_pgc);
    if (mat.tt_srpt != 0) ifo.tt_srpt = Titles(file, mat.tt_srpt * kSector);
    if (mat.vmgm_pgci_ut != 0) ifo.pgci_ut = Menus(file, mat.vmgm_pgci_ut * kSector);
    return &ifo;
  }

  ifo_handle_t* TitleSet(const TFile& file) {
    ifo_handle_t& ifo = New<ifo_handle_t>();
    char id[12];
    if (!file.Copy(0, id, sizeof id) || std::memcmp(id, "DVDVIDEO-VTS", 12) != 0) return nullptr;
    vtsi_mat_t& mat = New<vtsi_mat_t>();
    if (!file.Copy(0, &mat, sizeof mat)) return nullptr;
    mat.vts_ptt_srpt = file.U32(offsetof(vtsi_mat_t, vts_ptt_srpt));
    mat.vts_pgcit = file.U32(offsetof(vtsi_mat_t, vts_pgcit));
    mat.vtsm_pgci_ut = file.U32(offsetof(vtsi_mat_t, vtsm_pgci_ut));
    ifo.vtsi_mat = &mat;
    if (mat.vts_ptt_srpt != 0) ifo.vts_ptt_srpt = Parts(file, mat.vts_ptt_srpt * kSector);
    if (mat.vts_pgcit != 0) ifo.vts_pgcit = ChainTable(file, mat.vts_pgcit * kSector);
    if (mat.vtsm_pgci_ut != 0) ifo.pgci_ut = Menus(file, mat.vtsm_pgci_ut * kSector);
    return &ifo;
  }

  template <typename T>
  T& New() {
    void* p = m_arena.Take(sizeof(T));
    if (!p) std::abort();  // cannot be: the budgets leave room for every record
    return *new (p) T{};
  }
  // True when the input's lists took more than the budget (lists that
  // overlap each other over and over): such an input is not run.
  bool Over() const { return m_bOver; }

 private:
  template <typename T>
  T* List(std::size_t count) {
    if (count == 0 || m_bOver) return nullptr;
    const std::size_t bytes = count * sizeof(T) + TArena::kRedZone;
    if (count > kListBytes / sizeof(T) || bytes > m_nListBytesLeft) {
      m_bOver = true;
      return nullptr;
    }
    m_nListBytesLeft -= bytes;
    void* p = m_arena.Take(count * sizeof(T));
    if (!p) std::abort();
    T* list = static_cast<T*>(p);
    for (std::size_t i = 0; i < count; ++i) new (list + i) T{};
    return list;
  }

  pgc_t* Chain(const TFile& file, std::size_t at) {
    // Tables that name the same chains over and over are cut short (the
    // chains past the budget are missing, which the check refuses).
    // Entries that name the same chain share it, as in libdvdread.
    const auto key = std::make_pair(file.Data(), at);
    if (const auto known = m_chains.find(key); known != m_chains.end()) return known->second;
    if (m_nChainsLeft == 0) return nullptr;
    --m_nChainsLeft;
    pgc_t& pgc = New<pgc_t>();
    m_chains[key] = &pgc;
    if (!file.Copy(at, &pgc, PGC_SIZE)) return m_chains[key] = nullptr;
    for (int a = 0; a < 8; ++a) pgc.audio_control[a] = file.U16(at + offsetof(pgc_t, audio_control) + 2 * a);
    pgc.program_map_offset = file.U16(at + offsetof(pgc_t, program_map_offset));
    pgc.cell_playback_offset = file.U16(at + offsetof(pgc_t, cell_playback_offset));
    pgc.cell_position_offset = file.U16(at + offsetof(pgc_t, cell_position_offset));
    pgc.command_tbl = nullptr;
    pgc.program_map = nullptr;
    pgc.cell_playback = nullptr;
    pgc.cell_position = nullptr;
    if (pgc.nr_of_programs > 0 && pgc.program_map_offset != 0) {
      const std::size_t from = at + pgc.program_map_offset;
      if (file.Has(from, pgc.nr_of_programs)) {
        pgc.program_map = List<pgc_program_map_t>(pgc.nr_of_programs);
        if (pgc.program_map) file.Copy(from, pgc.program_map, pgc.nr_of_programs);
      }
    }
    if (pgc.nr_of_cells > 0 && pgc.cell_playback_offset != 0) {
      const std::size_t from = at + pgc.cell_playback_offset;
      if (file.Has(from, std::size_t{pgc.nr_of_cells} * sizeof(cell_playback_t))) {
        pgc.cell_playback = List<cell_playback_t>(pgc.nr_of_cells);
        for (int c = 0; pgc.cell_playback && c < pgc.nr_of_cells; ++c) {
          cell_playback_t& cell = pgc.cell_playback[c];
          const std::size_t entry = from + sizeof(cell_playback_t) * static_cast<std::size_t>(c);
          file.Copy(entry, &cell, sizeof cell);
          cell.first_sector = file.U32(entry + offsetof(cell_playback_t, first_sector));
          cell.first_ilvu_end_sector = file.U32(entry + offsetof(cell_playback_t, first_ilvu_end_sector));
          cell.last_vobu_start_sector = file.U32(entry + offsetof(cell_playback_t, last_vobu_start_sector));
          cell.last_sector = file.U32(entry + offsetof(cell_playback_t, last_sector));
        }
      }
    }
    if (pgc.nr_of_cells > 0 && pgc.cell_position_offset != 0) {
      const std::size_t from = at + pgc.cell_position_offset;
      if (file.Has(from, std::size_t{pgc.nr_of_cells} * 4)) {
        pgc.cell_position = List<cell_position_t>(pgc.nr_of_cells);
        for (int c = 0; pgc.cell_position && c < pgc.nr_of_cells; ++c) {
          pgc.cell_position[c].vob_id_nr = file.U16(from + 4 * static_cast<std::size_t>(c));
          pgc.cell_position[c].cell_nr = file.U8(from + 4 * static_cast<std::size_t>(c) + 3);
        }
      }
    }
    return &pgc;
  }

  pgcit_t* ChainTable(const TFile& file, std::size_t at) {
    if (!file.Has(at, PGCIT_SIZE)) return nullptr;
    pgcit_t& table = New<pgcit_t>();
    table.nr_of_pgci_srp = file.U16(at);
    table.last_byte = file.U32(at + 4);
    // As many entries as the file holds.
    table.nr_of_pgci_srp = file.Fitting(at + PGCIT_SIZE, table.nr_of_pgci_srp, PGCI_SRP_SIZE);
    table.pgci_srp = List<pgci_srp_t>(table.nr_of_pgci_srp);
    for (int i = 0; table.pgci_srp && i < table.nr_of_pgci_srp; ++i) {
      const std::size_t entry = at + PGCIT_SIZE + PGCI_SRP_SIZE * static_cast<std::size_t>(i);
      pgci_srp_t& srp = table.pgci_srp[i];
      srp.entry_id = file.U8(entry);
      srp.ptl_id_mask = file.U16(entry + 2);
      srp.pgc_start_byte = file.U32(entry + 4);
      srp.pgc = Chain(file, at + srp.pgc_start_byte);
    }
    return &table;
  }

  pgci_ut_t* Menus(const TFile& file, std::size_t at) {
    if (!file.Has(at, PGCI_UT_SIZE)) return nullptr;
    pgci_ut_t& menus = New<pgci_ut_t>();
    menus.nr_of_lus = file.U16(at);
    menus.last_byte = file.U32(at + 4);
    // libdvdread takes at most 100 languages' menus.
    if (menus.nr_of_lus > 100) return nullptr;
    menus.nr_of_lus = file.Fitting(at + PGCI_UT_SIZE, menus.nr_of_lus, PGCI_LU_SIZE);
    menus.lu = List<pgci_lu_t>(menus.nr_of_lus);
    for (int i = 0; menus.lu && i < menus.nr_of_lus; ++i) {
      const std::size_t entry = at + PGCI_UT_SIZE + PGCI_LU_SIZE * static_cast<std::size_t>(i);
      pgci_lu_t& lu = menus.lu[i];
      lu.lang_code = file.U16(entry);
      lu.lang_extension = file.U8(entry + 2);
      lu.exists = file.U8(entry + 3);
      lu.lang_start_byte = file.U32(entry + 4);
      lu.pgcit = ChainTable(file, at + lu.lang_start_byte);
    }
    return &menus;
  }

  tt_srpt_t* Titles(const TFile& file, std::size_t at) {
    if (!file.Has(at, TT_SRPT_SIZE)) return nullptr;
    tt_srpt_t& titles = New<tt_srpt_t>();
    titles.nr_of_srpts = file.U16(at);
    titles.last_byte = file.U32(at + 4);
    titles.nr_of_srpts = file.Fitting(at + TT_SRPT_SIZE, titles.nr_of_srpts, 12);
    titles.title = List<title_info_t>(titles.nr_of_srpts);
    for (int i = 0; titles.title && i < titles.nr_of_srpts; ++i) {
      const std::size_t entry = at + TT_SRPT_SIZE + 12 * static_cast<std::size_t>(i);
      title_info_t& title = titles.title[i];
      file.Copy(entry, &title, sizeof title);
      title.nr_of_ptts = file.U16(entry + 2);
      title.parental_id = file.U16(entry + 4);
      title.title_set_sector = file.U32(entry + 8);
    }
    return &titles;
  }

  vts_ptt_srpt_t* Parts(const TFile& file, std::size_t at) {
    if (!file.Has(at, VTS_PTT_SRPT_SIZE)) return nullptr;
    vts_ptt_srpt_t& parts = New<vts_ptt_srpt_t>();
    parts.nr_of_srpts = file.U16(at);
    parts.last_byte = file.U32(at + 4);
    parts.nr_of_srpts = file.Fitting(at + VTS_PTT_SRPT_SIZE, parts.nr_of_srpts, 4);
    parts.ttu_offset = List<std::uint32_t>(parts.nr_of_srpts);
    parts.title = List<ttu_t>(parts.nr_of_srpts);
    if (parts.nr_of_srpts > 0 && (!parts.ttu_offset || !parts.title)) return nullptr;
    for (int i = 0; i < parts.nr_of_srpts; ++i)
      parts.ttu_offset[i] = file.U32(at + VTS_PTT_SRPT_SIZE + 4 * static_cast<std::size_t>(i));
    for (int i = 0; i < parts.nr_of_srpts; ++i) {
      // A title's parts run to the next title's, the last one's to the
      // table's end.
      const std::size_t from = parts.ttu_offset[i];
      const std::size_t to =
          i + 1 < parts.nr_of_srpts ? parts.ttu_offset[i + 1] : std::size_t{parts.last_byte} + 1;
      std::size_t count = to > from ? (to - from) / 4 : 0;
      if (count > 0xffff) count = 0xffff;
      count = file.Fitting(at + from, count, 4);
      ttu_t& ttu = parts.title[i];
      ttu.nr_of_ptts = static_cast<std::uint16_t>(count);
      ttu.ptt = List<ptt_info_t>(count);
      for (std::size_t p = 0; ttu.ptt && p < count; ++p) {
        ttu.ptt[p].pgcn = file.U16(at + from + 4 * p);
        ttu.ptt[p].pgn = file.U16(at + from + 4 * p + 2);
      }
    }
    return &parts;
  }

  static constexpr std::size_t kListBytes = 64 * 1024;
  TArena m_arena;
  std::map<std::pair<const std::uint8_t*, std::size_t>, pgc_t*> m_chains;
  int m_nChainsLeft = 300;
  std::size_t m_nListBytesLeft = kListBytes;
  bool m_bOver = false;
};

// The run's rate and how many inputs reached the reading, printed as the
// run ends (the last line of its output).
struct TRate {
  std::chrono::steady_clock::time_point start;
  std::uint64_t nInputs = 0;
  std::uint64_t nRead = 0;
};
TRate& Rate() {
  static TRate rate;
  return rate;
}
void PrintRate() {
  const TRate& rate = Rate();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rate.start).count();
  std::fprintf(stderr,
               "dvd_ifo: %llu inputs in %.1f s (%.0f a second), %llu passed the check and were read\n",
               static_cast<unsigned long long>(rate.nInputs), seconds,
               seconds > 0 ? static_cast<double>(rate.nInputs) / seconds : 0.0,
               static_cast<unsigned long long>(rate.nRead));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRate& rate = Rate();
  if (rate.nInputs++ == 0) {
    rate.start = std::chrono::steady_clock::now();
    std::atexit(PrintRate);
  }
  if (size < 2 || size > 256 * 1024) return 0;
  std::size_t first = (std::size_t{data[0]} << 8 | data[1]) * 16;
  data += 2;
  size -= 2;
  if (first > size) first = size;
  const TFile volumeFile(data, first);
  const TFile setFile(data + first, size - first);

  TTables made;
  TDvdTables tables;
  tables.pVolume = made.Volume(volumeFile);
  if (!tables.pVolume || !tables.pVolume->vmgi_mat) return 0;
  // Every title set the volume names has the one set's tables, its title
  // video 694 sectors long, its menus 27; the volume has no menu video.
  const ifo_handle_t* set = made.TitleSet(setFile);
  if (made.Over()) return 0;
  // (A volume of more title sets than a volume may have is refused before
  // any is looked at.)
  const std::size_t nSets = std::min<std::size_t>(tables.pVolume->vmgi_mat->vmg_nr_of_title_sets, 100);
  tables.sets.assign(nSets + 1, set);
  tables.sets[0] = nullptr;
  tables.titleSectors.assign(nSets + 1, 694);
  tables.menuSectors.assign(nSets + 1, 27);
  tables.nMenuSectors = -1;

  std::string reason;
  if (CheckDvdTables(tables, &reason) != DVD_VOLUME_GOOD) return 0;
  TDvdVolumeInfo info;
  ++rate.nRead;
  if (ReadDvdTables(tables, &info)) {
    volatile std::int64_t sum = 0;
    for (const TDvdTitleInfo& title : info.titles) {
      sum = sum + title.nLength + title.nChapters + static_cast<std::int64_t>(title.audioSubstreams.size());
      for (const std::int64_t start : title.chapterStarts) sum = sum + start;
    }
  }
  return 0;
}
