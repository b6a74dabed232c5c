#pragma once
// Deleting the temporary files of the decoding set-up by folder and mask.
//
// Only regular files and links directly inside the folder that match the
// mask go; a link is removed itself, never what it points to, and a folder
// that matches is left alone. An empty folder names nothing: nothing is
// deleted (never the current folder's files).

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace OOVStream {

inline constexpr const char* kTextCannotRemove = "Can not remove file \n";

// Removes one path; 0 on success, else an errno value (unlink's by default).
using TRemoveFile = std::function<int(const std::string& path)>;
// Where a failure's text goes (null: a message box).
using TReportText = std::function<void(const std::string& text)>;

// Deletes every match of the mask ("<folder>/<pattern>"). At the first file
// that cannot be removed it reports "Can not remove file \n" with the path
// and answers false; true when every match went (also when none matched).
bool DeleteFilesByMask(const std::string& mask, const TReportText& report = {},
                       const TRemoveFile& remove = {});

// The mask of a folder's files: the folder, a separator unless it ends in
// one, and the pattern. Empty for an empty folder.
std::string FolderMask(const std::string& folder, const std::string& pattern);

// DeleteFilesByMask of FolderMask(folder, pattern); true for an empty folder.
bool DeleteFolderFiles(const std::string& folder, const std::string& pattern, const TReportText& report = {},
                       const TRemoveFile& remove = {});

// The temporary files a session made in its working folder, by the names
// it gave them as it made them, so that its end deletes those and nothing
// else: a file it did not make is never deleted, whatever its name (the
// folder may be shared, or mistyped for the user's own). A file is made new
// (never replacing one, never through a link) and remembered with its
// identity: should another file have taken its name meanwhile, that file
// stays too.
//
// Threads: any thread may make files while another deletes them.
class CSessionTempFiles {
 public:
  // Makes a new, empty regular file "<folder>/<stem>-XXXXXX.tmp" (the X a
  // unique part) and remembers it. Returns its descriptor (the caller's to
  // close), its path in `path`; -1 (errno set, nothing remembered) when the
  // folder is empty or the file cannot be made.
  int Make(const std::string& folder, const std::string& stem, std::string* path = nullptr);

  // Deletes every file made since the last call that is still the one made.
  // At the first that cannot be removed it reports "Can not remove file \n"
  // with the path and answers false (the rest stay remembered for the next
  // call); true otherwise.
  bool DeleteMade(const TReportText& report = {}, const TRemoveFile& remove = {});

  // The paths still remembered, in the order they were made.
  std::vector<std::string> Made() const;

 private:
  struct TMade {
    std::string path;
    dev_t device;
    ino_t inode;
  };
  mutable std::mutex m_Mutex;
  std::vector<TMade> m_Made;
};

}  // namespace OOVStream
