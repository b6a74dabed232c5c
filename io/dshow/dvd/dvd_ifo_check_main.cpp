// tovrin-dvd-check <folder>: reads and checks a DVD volume's information
// files (CheckDvdVolume, then the program's own reading) and answers on its
// standard output with the check's code and the reason. The program starts
// it for every volume before the DVD element gets it: a volume whose tables
// make libdvdread fail ends this process, not the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovrin-dvd-check <DVD folder>\n");
    return 2;
  }
  std::string reason;
  const DShowMgr::TDvdVolumeCheck eCheck = DShowMgr::CheckDvdVolume(argv[1], &reason);
  if (eCheck == DShowMgr::DVD_VOLUME_GOOD) {
    DShowMgr::TDvdVolumeInfo info;
    DShowMgr::ReadDvdVolumeInfo(argv[1], &info);
  }
  std::printf("%c%s", static_cast<char>('0' + eCheck), reason.c_str());
  // Ended at once: what libdvdread keeps of tables it refused is no leak
  // of this program's to report.
  std::_Exit(std::fflush(stdout) == 0 ? 0 : 1);
}
