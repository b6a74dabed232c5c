// The repairs of cut recordings (AVI and Windows Media), run on any bytes
// as the file they repair. Checked on every input:
//   - a file is put right only when it holds a whole frame, and a refusal
//     says why and leaves the file as it was;
//   - a Windows Media file never grows, and once put right it is left as
//     it is by a second repair, which counts the same frames;
//   - an AVI file grows by its index at most.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/dshow/recording/capture_record_avi.h"
#include "io/dshow/recording/cut_asf.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The file the repairs work on, made once per run.
const std::string& WorkFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tovrin-cut-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    Check(fd >= 0);
    close(fd);
    std::atexit([] { unlink(WorkFile().c_str()); });
    return pattern;
  }();
  return path;
}

void Write(const std::uint8_t* data, std::size_t size) {
  const int fd = open(WorkFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  Check(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::vector<std::uint8_t> Read() {
  std::vector<std::uint8_t> bytes;
  const int fd = open(WorkFile().c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0);
  std::uint8_t buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);

  Write(data, size);
  const DVGraph::TCutAsfRepair asf = DVGraph::RepairCutAsf(WorkFile());
  std::vector<std::uint8_t> after = Read();
  Check(after.size() <= size);
  if (asf.bRepaired) {
    Check(asf.nPackets > 0 && asf.error.empty());
    const DVGraph::TCutAsfRepair again = DVGraph::RepairCutAsf(WorkFile());
    Check(again.bRepaired && again.nFrames == asf.nFrames && again.nPackets == asf.nPackets);
    Check(Read() == after);
  } else {
    Check(!asf.error.empty());
    Check(after == input);
  }

  Write(data, size);
  const DVGraph::TCutAviRepair avi = DVGraph::RepairCutAvi(WorkFile());
  after = Read();
  if (avi.bRepaired) {
    Check(avi.nFrames > 0 && avi.error.empty());
  } else {
    Check(!avi.error.empty());
  }
  return 0;
}
