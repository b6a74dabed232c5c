// A DVD volume's information files as the program reads them: the input is
// the volume's VIDEO_TS.IFO and one title set's VTS_01_0.IFO (two bytes,
// big-endian, give the length of the first; the rest is the second), each
// written with its backup beside the video of a small disc. libdvdread
// opens the tables first in a child process, as the program does before a
// volume is played; what it survives is then checked and read here, in
// this process, by the program's own code.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_check.h"

using namespace DShowMgr;

namespace {

// The disc folder, made once per process; its video files are sparse, of
// the sizes the kept inputs' cells lie in.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-dvd-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path videoTs = std::filesystem::path(pattern) / "VIDEO_TS";
    std::filesystem::create_directories(videoTs);
    const std::pair<const char*, off_t> videos[] = {{"VTS_01_0.VOB", 27 * 2048},
                                                    {"VTS_01_1.VOB", 694 * 2048}};
    for (const auto& [name, size] : videos) {
      const int fd = open((videoTs / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
      if (fd < 0 || ftruncate(fd, size) != 0) std::abort();
      close(fd);
    }
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return folder;
}

void Write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  for (const char* ext : {".IFO", ".BUP"}) {
    std::ofstream out(Folder() + "/VIDEO_TS/" + name + ext, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
}

// libdvdread alone: the volume's table and every title set it names.
TDvdVolumeCheck OpenTables(std::string*) {
  // A fault of libdvdread ends the child, not the run: the fuzzer's own
  // handlers (which would report the parent's input as the crash) are
  // taken away first. Its messages and the child's own go nowhere.
  __sanitizer_set_death_callback(nullptr);
  for (const int signal :
       {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGALRM, SIGINT, SIGTERM, SIGXFSZ, SIGUSR1})
    std::signal(signal, SIG_DFL);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  dvd_reader_t* reader = DVDOpenQuiet(Folder());
  if (!reader) return DVD_VOLUME_NONE;
  ifo_handle_t* vmg = ifoOpen(reader, 0);
  if (vmg && vmg->vmgi_mat)
    for (int set = 1; set <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++set)
      if (ifo_handle_t* vts = ifoOpen(reader, set)) ifoClose(vts);
  if (vmg) ifoClose(vmg);
  DVDClose(reader);
  return DVD_VOLUME_GOOD;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 256 * 1024) return 0;
  std::size_t first = (std::size_t{data[0]} << 8 | data[1]) * 16;
  data += 2;
  size -= 2;
  if (first > size) first = size;
  Write("VIDEO_TS", data, first);
  Write("VTS_01_0", data + first, size - first);
  std::string reason;
  if (ReadVolumeApart(&OpenTables, &reason, std::chrono::milliseconds(2000)) != DVD_VOLUME_GOOD) return 0;
  // libdvdread survived these tables: the program's own code must too.
  // (libdvdread leaks some tables it refuses, e.g. in ifoRead_VTS_ATRT:
  // those allocations are not this target's.)
  __lsan::ScopedDisabler libraryLeaks;
  if (CheckDvdVolume(Folder(), &reason) != DVD_VOLUME_GOOD) return 0;
  TDvdVolumeInfo info;
  if (ReadDvdVolumeInfo(Folder(), &info)) {
    volatile std::int64_t sum = 0;
    for (const TDvdTitleInfo& title : info.titles) {
      sum = sum + title.nLength + title.nChapters;
      for (const std::int64_t start : title.chapterStarts) sum = sum + start;
    }
  }
  return 0;
}
