#include "io/oov/oov_stream_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/file_utils.h"
#include "platform/message_sink.h"

namespace OOVStream {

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
      const std::string text = kTextCannotRemove + path;
      if (report)
        report(text);
      else
        platform::ShowMessage(text);
      return false;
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

}  // namespace OOVStream
