#pragma once
// Deleting the temporary files of the decoding set-up by folder and mask.
//
// Only regular files and links directly inside the folder that match the
// mask go; a link is removed itself, never what it points to, and a folder
// that matches is left alone. An empty folder names nothing: nothing is
// deleted (never the current folder's files).

#include <functional>
#include <string>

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

}  // namespace OOVStream
