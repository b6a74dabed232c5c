#include "io/dshow/dvd/dvd_ifo_check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_tables.h"
#include "io/dshow/dvd/dvd_read_handles.h"

extern char** environ;

namespace DShowMgr {

namespace {

constexpr int kMostTitleSets = 99;
constexpr int kMostAngles = 9;
constexpr const char* kDamaged = "Damaged DVD information files: ";

template <typename... T>
std::string Format(const char* pFormat, T... values) {
  char text[160];
  std::snprintf(text, sizeof text, pFormat, values...);
  return text;
}

// The size in sectors of a set's video objects (title set 0: the volume's
// menus); -1 when there are none.
long VideoSectors(dvd_reader_t* pReader, int nSet, dvd_read_domain_t eDomain) {
  dvd_file_t* pFile = DVDOpenFile(pReader, nSet, eDomain);
  if (!pFile) return -1;
  const long nSize = static_cast<long>(DVDFileSize(pFile));
  DVDCloseFile(pFile);
  return nSize;
}

// One program chain: its programs start at cells it has, and its cells lie
// inside the video they play.
bool CheckChain(const pgc_t* pPgc, const std::string& name, long nSectors, std::string* pReason) {
  if (!pPgc) {
    *pReason = name + " is missing";
    return false;
  }
  const pgc_t& pgc = *pPgc;
  if (pgc.nr_of_programs > pgc.nr_of_cells) {
    *pReason = Format("%s has %d programs and %d cells", name.c_str(), pgc.nr_of_programs, pgc.nr_of_cells);
    return false;
  }
  if (pgc.nr_of_programs > 0 && !pgc.program_map) {
    *pReason = name + " has no program map";
    return false;
  }
  if (pgc.nr_of_cells > 0 && (!pgc.cell_playback || !pgc.cell_position)) {
    *pReason = name + " has no cell table";
    return false;
  }
  for (int p = 0; p < pgc.nr_of_programs; ++p) {
    const int nCell = pgc.program_map[p];
    if (nCell < 1 || nCell > pgc.nr_of_cells) {
      *pReason =
          Format("program %d of %s starts at cell %d of %d", p + 1, name.c_str(), nCell, pgc.nr_of_cells);
      return false;
    }
  }
  if (pgc.nr_of_cells > 0 && nSectors <= 0) {
    *pReason = name + " plays video the volume does not have";
    return false;
  }
  for (int c = 0; c < pgc.nr_of_cells; ++c) {
    const cell_playback_t& cell = pgc.cell_playback[c];
    if (cell.first_sector > cell.last_sector || cell.last_sector >= static_cast<unsigned long>(nSectors) ||
        cell.last_vobu_start_sector > cell.last_sector || cell.last_vobu_start_sector < cell.first_sector) {
      *pReason =
          Format("cell %d of %s lies outside its video (sectors %u-%u of %ld)", c + 1, name.c_str(),
                 static_cast<unsigned>(cell.first_sector), static_cast<unsigned>(cell.last_sector), nSectors);
      return false;
    }
  }
  return true;
}

bool CheckChainTable(const pgcit_t* pTable, const std::string& owner, long nSectors, std::string* pReason) {
  if (!pTable) return true;
  if (pTable->nr_of_pgci_srp > 0 && !pTable->pgci_srp) {
    *pReason = owner + " has no program chains";
    return false;
  }
  for (int i = 0; i < pTable->nr_of_pgci_srp; ++i)
    if (!CheckChain(pTable->pgci_srp[i].pgc, Format("chain %d of %s", i + 1, owner.c_str()), nSectors,
                    pReason))
      return false;
  return true;
}

bool CheckMenus(const pgci_ut_t* pMenus, const std::string& owner, long nSectors, std::string* pReason) {
  if (!pMenus) return true;
  if (pMenus->nr_of_lus > 0 && !pMenus->lu) {
    *pReason = "the menus of " + owner + " are missing";
    return false;
  }
  for (int i = 0; i < pMenus->nr_of_lus; ++i)
    if (!CheckChainTable(pMenus->lu[i].pgcit, "the menus of " + owner, nSectors, pReason)) return false;
  return true;
}

TDvdVolumeCheck Damaged(std::string* pReason, const std::string& reason) {
  if (pReason) *pReason = kDamaged + reason;
  return DVD_VOLUME_DAMAGED;
}

// The information files of a folder, with their sizes and times: what the
// kept answers are compared with.
std::string FilesSignature(const std::string& folder) {
  std::string signature;
  for (const std::string& dir : {folder, folder + "/VIDEO_TS", folder + "/video_ts"}) {
    DIR* pDir = opendir(dir.c_str());
    if (!pDir) continue;
    std::vector<std::string> names;
    while (const dirent* pEntry = readdir(pDir)) names.emplace_back(pEntry->d_name);
    closedir(pDir);
    for (const std::string& name : names) {
      struct stat st {};
      if (name.size() < 4 || stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      signature += dir + "/" + name + ":" + std::to_string(st.st_size) + ":" +
                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ";";
    }
  }
  return signature;
}

struct TKept {
  std::string signature;
  TDvdVolumeCheck eCheck = DVD_VOLUME_NONE;
  std::string reason;
};
std::mutex g_KeptLock;
std::condition_variable g_KeptChanged;
std::map<std::string, TKept>* g_pKept = nullptr;
// Folders whose reading apart is under way: a second caller (another
// channel opening the same volume) waits for that answer instead of
// starting a reading of its own.
std::set<std::string>* g_pReading = nullptr;
std::atomic<std::uint32_t> g_nReadingsStarted{0};

// The answer of a child started with its answer pipe's reading end fd.
bool CollectAnswer(pid_t pid, int fd, std::chrono::milliseconds bound, TDvdVolumeCheck* pCheck,
                   std::string* pReason) {
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool bEnded = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int nReady = poll(&p, 1, static_cast<int>(left.count()));
    if (nReady < 0 && errno == EINTR) continue;
    if (nReady <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bEnded = true;  // the child closed its end: it has ended
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!bEnded) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!bEnded) return false;
  if (WIFSIGNALED(status)) {
    *pCheck = Damaged(pReason, Format("reading them ended with signal %d", WTERMSIG(status)));
    return true;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty() || answer[0] < '0' ||
      answer[0] > '0' + DVD_VOLUME_DAMAGED) {
    *pCheck = Damaged(pReason, "reading them ended without an answer");
    return true;
  }
  *pCheck = static_cast<TDvdVolumeCheck>(answer[0] - '0');
  if (pReason) *pReason = answer.substr(1);
  return true;
}

// One child: its answer, or DAMAGED with why it gave none; false when it
// did not end in time.
bool ReadApart(const TDvdVolumeReading& read, std::chrono::milliseconds bound, TDvdVolumeCheck* pCheck,
               std::string* pReason) {
  int fds[2];
  if (pipe(fds) != 0) {
    *pCheck = Damaged(pReason, "they could not be read apart");
    return true;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    *pCheck = Damaged(pReason, "they could not be read apart");
    return true;
  }
  if (pid == 0) {
    // The child: reads, answers and ends without running anything of the
    // parent's (no exit handlers, no flushing of its buffers).
    close(fds[0]);
    std::string reason;
    const TDvdVolumeCheck eCheck = read(&reason);
    const std::string answer = std::string(1, static_cast<char>('0' + eCheck)) + reason;
    std::size_t nDone = 0;
    while (nDone < answer.size()) {
      const ssize_t n = write(fds[1], answer.data() + nDone, answer.size() - nDone);
      if (n <= 0) break;
      nDone += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  return CollectAnswer(pid, fds[0], bound, pCheck, pReason);
}

// The checking program: named by TOVRIN_DVD_CHECK_PROGRAM, else the one
// built with this one, else the one beside the running program; empty when
// none is there.
std::string CheckProgram() {
  if (const char* named = std::getenv("TOVRIN_DVD_CHECK_PROGRAM"))
    if (*named && access(named, X_OK) == 0) return named;
#ifdef TOVRIN_DVD_CHECK_PATH
  if (access(TOVRIN_DVD_CHECK_PATH, X_OK) == 0) return TOVRIN_DVD_CHECK_PATH;
#endif
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.find_last_of('/') + 1) + "tovrin-dvd-check";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return {};
}

// The volume read by the checking program (a new process: nothing of this
// one's threads and locks goes with it); false when it did not end in
// time. No program or no start: *pStarted false.
bool SpawnCheck(const std::string& program, const std::string& folder, std::chrono::milliseconds bound,
                TDvdVolumeCheck* pCheck, std::string* pReason, bool* pStarted) {
  *pStarted = false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program;
  std::string arg1 = folder;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const int nSpawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (nSpawned != 0) {
    close(fds[0]);
    return true;
  }
  *pStarted = true;
  return CollectAnswer(pid, fds[0], bound, pCheck, pReason);
}

}  // namespace

TDvdVolumeCheck CheckDvdTables(const TDvdTables& tables, std::string* pReason) {
  std::string reason;
  if (pReason) pReason->clear();
  const ifo_handle_t* vmg = tables.pVolume;
  if (!vmg || !vmg->vmgi_mat) return DVD_VOLUME_NONE;
  const tt_srpt_t* titles = vmg->tt_srpt;
  if (!titles || titles->nr_of_srpts < 1 || !titles->title)
    return Damaged(pReason, "the volume has no titles");
  const int nSets = vmg->vmgi_mat->vmg_nr_of_title_sets;
  if (nSets < 1 || nSets > kMostTitleSets)
    return Damaged(pReason, Format("the volume names %d title sets", nSets));
  if (vmg->first_play_pgc &&
      !CheckChain(vmg->first_play_pgc, "the first-play chain", tables.nMenuSectors, &reason))
    return Damaged(pReason, reason);
  if (!CheckMenus(vmg->pgci_ut, "the volume", tables.nMenuSectors, &reason)) return Damaged(pReason, reason);
  // Every title set, as the DVD element opens them.
  const auto sectors = [](const std::vector<long>& of, int set) {
    return set < static_cast<int>(of.size()) ? of[static_cast<std::size_t>(set)] : -1L;
  };
  for (int set = 1; set <= nSets; ++set) {
    const ifo_handle_t* vts = set < static_cast<int>(tables.sets.size()) ? tables.sets[set] : nullptr;
    if (!vts || !vts->vtsi_mat || !vts->vts_ptt_srpt || !vts->vts_pgcit || !vts->vts_ptt_srpt->title)
      return Damaged(pReason, Format("title set %d cannot be read", set));
    const std::string name = Format("title set %d", set);
    if (!CheckChainTable(vts->vts_pgcit, name, sectors(tables.titleSectors, set), &reason) ||
        !CheckMenus(vts->pgci_ut, name, sectors(tables.menuSectors, set), &reason))
      return Damaged(pReason, reason);
  }
  for (int t = 0; t < titles->nr_of_srpts; ++t) {
    const title_info_t& title = titles->title[t];
    const int set = title.title_set_nr;
    if (set < 1 || set > nSets)
      return Damaged(pReason, Format("title %d names title set %d of %d", t + 1, set, nSets));
    if (title.nr_of_angles < 1 || title.nr_of_angles > kMostAngles)
      return Damaged(pReason, Format("title %d has %d angles", t + 1, title.nr_of_angles));
    const ifo_handle_t& vts = *tables.sets[set];
    const int ttn = title.vts_ttn;
    if (ttn < 1 || ttn > vts.vts_ptt_srpt->nr_of_srpts)
      return Damaged(pReason, Format("title %d is title %d of title set %d, which has %d", t + 1, ttn, set,
                                     vts.vts_ptt_srpt->nr_of_srpts));
    const ttu_t& parts = vts.vts_ptt_srpt->title[ttn - 1];
    if (title.nr_of_ptts < 1 || title.nr_of_ptts > parts.nr_of_ptts || !parts.ptt)
      return Damaged(pReason, Format("title %d has %d chapters, its title set %d", t + 1, title.nr_of_ptts,
                                     static_cast<int>(parts.nr_of_ptts)));
    const pgcit_t& chains = *vts.vts_pgcit;
    for (int p = 0; p < parts.nr_of_ptts; ++p) {
      const int pgcn = parts.ptt[p].pgcn;
      const int pgn = parts.ptt[p].pgn;
      if (pgcn < 1 || pgcn > chains.nr_of_pgci_srp)
        return Damaged(pReason, Format("chapter %d of title %d lies in chain %d of %d", p + 1, t + 1, pgcn,
                                       static_cast<int>(chains.nr_of_pgci_srp)));
      const pgc_t* pgc = chains.pgci_srp[pgcn - 1].pgc;
      if (pgn < 1 || pgn > pgc->nr_of_programs)
        return Damaged(pReason, Format("chapter %d of title %d starts at program %d of %d", p + 1, t + 1, pgn,
                                       pgc->nr_of_programs));
    }
  }
  return DVD_VOLUME_GOOD;
}

TDvdVolumeCheck CheckDvdVolume(const std::string& folder, std::string* pReason) {
  if (pReason) pReason->clear();
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) != 0) return DVD_VOLUME_NONE;
  TReader reader(DVDOpenQuiet(folder));
  if (!reader) return DVD_VOLUME_NONE;
  TIfo vmg(ifoOpen(reader.get(), 0));
  if (!vmg || !vmg->vmgi_mat) return DVD_VOLUME_NONE;
  TDvdTables tables;
  tables.pVolume = vmg.get();
  tables.nMenuSectors = VideoSectors(reader.get(), 0, DVD_READ_MENU_VOBS);
  // Every title set the volume names (at most as many as a volume has: more
  // is refused by the check).
  const int nSets = std::min<int>(vmg->vmgi_mat->vmg_nr_of_title_sets, kMostTitleSets);
  std::vector<TIfo> sets(static_cast<std::size_t>(std::max(nSets, 0)) + 1);
  tables.sets.assign(sets.size(), nullptr);
  tables.titleSectors.assign(sets.size(), -1);
  tables.menuSectors.assign(sets.size(), -1);
  const bool bCountKnown = vmg->tt_srpt && vmg->tt_srpt->nr_of_srpts >= 1 && vmg->tt_srpt->title &&
                           vmg->vmgi_mat->vmg_nr_of_title_sets >= 1 &&
                           vmg->vmgi_mat->vmg_nr_of_title_sets <= kMostTitleSets;
  for (int set = 1; bCountKnown && set <= nSets; ++set) {
    sets[set].reset(ifoOpen(reader.get(), set));
    tables.sets[set] = sets[set].get();
    if (!sets[set]) break;  // refused as unreadable: the later sets are not needed
    tables.titleSectors[set] = VideoSectors(reader.get(), set, DVD_READ_TITLE_VOBS);
    tables.menuSectors[set] = VideoSectors(reader.get(), set, DVD_READ_MENU_VOBS);
  }
  return CheckDvdTables(tables, pReason);
}

TDvdVolumeCheck ReadVolumeApart(const TDvdVolumeReading& read, std::string* pReason,
                                std::chrono::milliseconds bound) {
  TDvdVolumeCheck eCheck = DVD_VOLUME_DAMAGED;
  std::string reason;
  // A child that does not end may have been caught in a lock another
  // thread held when it was made: once more before the volume is refused.
  bool bAnswered = false;
  for (int nTry = 0; nTry < 2 && !bAnswered; ++nTry) bAnswered = ReadApart(read, bound, &eCheck, &reason);
  if (!bAnswered) {
    eCheck = Damaged(&reason, Format("reading them did not end within %d s",
                                     static_cast<int>((bound.count() + 999) / 1000)));
  }
  if (pReason) *pReason = reason;
  return eCheck;
}

TDvdVolumeCheck CheckDvdVolumeApart(const std::string& folder, std::string* pReason,
                                    std::chrono::milliseconds bound) {
  const std::string signature = FilesSignature(folder);
  {
    std::unique_lock lock(g_KeptLock);
    if (!g_pReading) g_pReading = new std::set<std::string>;
    // A reading of the folder under way answers this caller too (its own
    // bound, and one more, at most).
    g_KeptChanged.wait_for(lock, 2 * bound + std::chrono::seconds(1),
                           [&folder] { return g_pReading->count(folder) == 0; });
    if (g_pKept) {
      const auto it = g_pKept->find(folder);
      if (it != g_pKept->end() && it->second.signature == signature) {
        if (pReason) *pReason = it->second.reason;
        return it->second.eCheck;
      }
    }
    g_pReading->insert(folder);
  }
  g_nReadingsStarted.fetch_add(1);
  std::string reason;
  TDvdVolumeCheck eCheck = DVD_VOLUME_DAMAGED;
  bool bStarted = false;
  const std::string program = CheckProgram();
  if (!program.empty()) {
    // A process of its own shares no lock with this one: one try.
    const bool bAnswered = SpawnCheck(program, folder, bound, &eCheck, &reason, &bStarted);
    if (bStarted && !bAnswered)
      eCheck = Damaged(&reason, Format("reading them did not end within %d s",
                                       static_cast<int>((bound.count() + 999) / 1000)));
  }
  // Without the checking program: a child of this process (which may meet
  // a lock another thread held when it was made: that ends as "did not
  // end", refusing the volume).
  if (!bStarted)
    eCheck = ReadVolumeApart(
        [&folder](std::string* pWhy) {
          const TDvdVolumeCheck eRead = CheckDvdVolume(folder, pWhy);
          if (eRead == DVD_VOLUME_GOOD) {
            // The program's own reading of the same tables.
            TDvdVolumeInfo info;
            ReadDvdVolumeInfo(folder, &info);
          }
          return eRead;
        },
        &reason, bound);
  {
    std::lock_guard lock(g_KeptLock);
    if (!g_pKept) g_pKept = new std::map<std::string, TKept>;
    (*g_pKept)[folder] = TKept{signature, eCheck, reason};
    g_pReading->erase(folder);
  }
  g_KeptChanged.notify_all();
  if (pReason) *pReason = reason;
  return eCheck;
}

std::uint32_t DvdVolumeReadingsStarted() { return g_nReadingsStarted.load(); }

}  // namespace DShowMgr
