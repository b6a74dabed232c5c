#include "io/oov/oov_stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "media/file_utils.h"
#include "platform/message_sink.h"

namespace OOVStream {
namespace {

// Says that a file could not be removed: to the caller's report, else in a
// box. Always false, for the caller to answer.
bool ReportCannotRemove(const std::string& path, const TReportText& report) {
  const std::string text = kTextCannotRemove + path;
  if (report)
    report(text);
  else
    platform::ShowMessage(text);
  return false;
}

}  // namespace

bool DeleteFilesByMask(const std::string& mask, const TReportText& report, const TRemoveFile& remove) {
  if (mask.empty()) return true;
  FindFileEx::CFileFindEx finder;
  bool more = finder.FindFile(mask);
  while (more) {
    more = finder.FindNextFile();
    const std::string path = finder.GetFilePath();
    // The finder follows links; a link is judged by itself, and only a real
    // folder is skipped.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
    } else if (S_ISDIR(info.st_mode)) {
      continue;
    } else if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      continue;
    }
    const int error = remove ? remove(path) : (::unlink(path.c_str()) == 0 ? 0 : errno);
    if (error != 0 && error != ENOENT) {
      return ReportCannotRemove(path, report);
    }
  }
  return true;
}

std::string FolderMask(const std::string& folder, const std::string& pattern) {
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + pattern : folder + "/" + pattern;
}

bool DeleteFolderFiles(const std::string& folder, const std::string& pattern, const TReportText& report,
                       const TRemoveFile& remove) {
  if (folder.empty()) return true;
  return DeleteFilesByMask(FolderMask(folder, pattern), report, remove);
}

int CSessionTempFiles::Make(const std::string& folder, const std::string& stem, std::string* path) {
  if (folder.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string name = FolderMask(folder, (stem.empty() ? std::string("session") : stem) + "-XXXXXX.tmp");
  // mkostemps makes the file new (O_CREAT | O_EXCL): never an existing
  // name, never through a link.
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    ::close(fd);
    errno = error;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Made.push_back({name, info.st_dev, info.st_ino});
  }
  if (path) *path = name;
  return fd;
}

bool CSessionTempFiles::DeleteMade(const TReportText& report, const TRemoveFile& remove) {
  std::vector<TMade> made;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    made.swap(m_Made);
  }
  for (std::size_t i = 0; i < made.size(); ++i) {
    const TMade& file = made[i];
    struct stat info {};
    // Gone, or no longer the file made (another took its name): left alone.
    if (::lstat(file.path.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_dev != file.device || info.st_ino != file.inode) continue;
    const int error = remove ? remove(file.path) : (::unlink(file.path.c_str()) == 0 ? 0 : errno);
    if (error == 0 || error == ENOENT) continue;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Made.insert(m_Made.begin(), made.begin() + static_cast<std::ptrdiff_t>(i), made.end());
    }
    return ReportCannotRemove(file.path, report);
  }
  return true;
}

std::vector<std::string> CSessionTempFiles::Made() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  std::vector<std::string> paths;
  paths.reserve(m_Made.size());
  for (const TMade& file : m_Made) paths.push_back(file.path);
  return paths;
}

}  // namespace OOVStream
