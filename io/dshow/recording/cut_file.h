#pragma once
// What the repairs of cut recordings (AVI, ASF) share: a file opened for the
// repair only as a regular file of its own (never through a link), and
// whole reads and writes at an offset.
//
// Framework-free: plain system calls.

#include <cstddef>
#include <cstdint>
#include <string>

namespace DVGraph::CutFile {

// A recording opened for reading and writing, closed with the object.
class CRepairFile {
 public:
  // Opens the file at the path; a link or anything but a regular file is
  // refused (Error() says why).
  explicit CRepairFile(const std::string& path);
  ~CRepairFile();
  CRepairFile(const CRepairFile&) = delete;
  CRepairFile& operator=(const CRepairFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Error() const { return m_Error; }
  int Fd() const { return m_fd; }
  std::uint64_t Size() const { return m_nSize; }  // when it was opened

 private:
  int m_fd = -1;
  std::uint64_t m_nSize = 0;
  std::string m_Error;
};

// The whole range read, or false.
bool ReadAt(int fd, std::uint64_t offset, void* pData, std::size_t nSize);
// The whole range written, or false with errno telling why.
bool WriteAt(int fd, std::uint64_t offset, const void* pData, std::size_t nSize);

std::uint32_t Le32(const std::uint8_t* p);
std::uint64_t Le64(const std::uint8_t* p);
void PutLe32(std::uint8_t* p, std::uint32_t value);
bool WriteLe32(int fd, std::uint64_t offset, std::uint32_t value);
bool WriteLe64(int fd, std::uint64_t offset, std::uint64_t value);

// "what: the system's reason", from errno.
std::string SystemReason(const char* what);

}  // namespace DVGraph::CutFile
