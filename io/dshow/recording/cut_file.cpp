/*
 * Opens a recording for its repair, reads and writes whole byte ranges at file offsets, and reads
 * and writes little-endian numbers. A CRepairFile holds the descriptor and the size seen when it
 * was opened; the other functions work on that descriptor, which the object closes when destroyed.
 */
#include "io/dshow/recording/cut_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace DVGraph::CutFile {

CRepairFile::CRepairFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link; on any failure
  // m_fd stays -1, so IsOpen is false and Error says why.
  m_fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (m_fd < 0) {
    m_Error = SystemReason("the file cannot be opened");
    return;
  }
  struct stat info {};
  // The type is checked on the opened descriptor, so a folder, FIFO or device is closed and
  // refused.
  if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    m_Error = "it is not a regular file";
    close(m_fd);
    m_fd = -1;
    return;
  }
  m_nSize = static_cast<std::uint64_t>(info.st_size);
}

CRepairFile::~CRepairFile() {
  if (m_fd >= 0) close(m_fd);
}

bool ReadAt(int fd, std::uint64_t offset, void* pData, std::size_t nSize) {
  auto* p = static_cast<std::uint8_t*>(pData);
  while (nSize > 0) {
    // A short transfer resumes at the advanced offset and an interrupted call is retried; end of
    // file (0) or an error fails the whole read.
    const ssize_t n = pread(fd, p, nSize, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    nSize -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, std::uint64_t offset, const void* pData, std::size_t nSize) {
  const auto* p = static_cast<const std::uint8_t*>(pData);
  while (nSize > 0) {
    const ssize_t n = pwrite(fd, p, nSize, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves nothing sets ENOSPC, so SystemReason still has a reason to give.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    nSize -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t Le32(const std::uint8_t* p) {
  // Bytes 01 02 03 04 give 0x04030201.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

void PutLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteLe32(int fd, std::uint64_t offset, std::uint32_t value) {
  std::uint8_t bytes[4];
  PutLe32(bytes, value);
  return WriteAt(fd, offset, bytes, sizeof bytes);
}

bool WriteLe64(int fd, std::uint64_t offset, std::uint64_t value) {
  std::uint8_t bytes[8];
  PutLe32(bytes, static_cast<std::uint32_t>(value));
  PutLe32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
  return WriteAt(fd, offset, bytes, sizeof bytes);
}

std::string SystemReason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace DVGraph::CutFile
