// The folder listing behind the document's first / last / previous / next
// navigation of a channel reader, and the orderings of listed names that
// the navigation and the frame loop's sequences share.

#include <algorithm>
#include <string>

#include "io/read_stream.h"
#include "media/source_kinds.h"
#include "platform/paths.h"

namespace ReadStream {

using namespace ZarnTypes;

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number of UTF-16 code units the UTF-8 text takes.
std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) {  // a lead byte or ASCII
      units += (c >= 0xF0) ? 2 : 1;
    }
  }
  return units;
}

// Compares two runs of decimal digits by value, whatever their length.
int CompareDigitRuns(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == '0') {
      ++i;
    }
    return s.substr(i);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Cuts the token at the front of `rest`: a run of digits or a run of other characters.
std::string_view CutToken(std::string_view& rest) {
  if (rest.empty()) {
    return {};
  }
  const bool digits = IsDigit(rest.front());
  std::size_t n = 1;
  while (n < rest.size() && IsDigit(rest[n]) == digits) {
    ++n;
  }
  const std::string_view token = rest.substr(0, n);
  rest.remove_prefix(n);
  return token;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = FoldAscii(c);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Orderings

bool CompareNamesByText(const TFindData& a, const TFindData& b) {
  const std::string& x = a.sName;
  const std::string& y = b.sName;
  // Letters regardless of case first.
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char fx = static_cast<unsigned char>(FoldAscii(x[i]));
    const unsigned char fy = static_cast<unsigned char>(FoldAscii(y[i]));
    if (fx != fy) {
      return fx < fy;
    }
  }
  if (x.size() != y.size()) {
    return x.size() < y.size();
  }
  // Equal but for case: at the first difference the lower-case letter comes first.
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) {
      const bool xLower = x[i] >= 'a' && x[i] <= 'z';
      const bool yLower = y[i] >= 'a' && y[i] <= 'z';
      if (xLower != yLower) {
        return xLower;
      }
      return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    }
  }
  return false;
}

// The names are lower-cased and read as a sequence of symbols: every run of
// digits is one symbol ranked by its value, every other character a symbol of
// its own. Symbols compare as the characters they stand for, a digit run
// sitting where the digits sit among the characters, so "x.png" comes before
// "x1.png" ('.' is below the digits) and "img2" before "img10". A name that
// is a prefix of the other comes first.
bool CompareNamesNatural(const TFindData& a, const TFindData& b) {
  const std::string x = LowerAscii(a.sName);
  const std::string y = LowerAscii(b.sName);
  std::string_view restX(x);
  std::string_view restY(y);
  while (!restX.empty() && !restY.empty()) {
    const bool dx = IsDigit(restX.front());
    const bool dy = IsDigit(restY.front());
    if (dx && dy) {
      const std::string_view tx = CutToken(restX);
      const std::string_view ty = CutToken(restY);
      const int c = CompareDigitRuns(tx, ty);
      if (c != 0) {
        return c < 0;
      }
      continue;
    }
    const auto cx = static_cast<unsigned char>(restX.front());
    const auto cy = static_cast<unsigned char>(restY.front());
    if (cx != cy) {
      return cx < cy;  // a digit against another character: any digit ranks the same
    }
    restX.remove_prefix(1);
    restY.remove_prefix(1);
  }
  return restX.empty() && !restY.empty();
}

// ---------------------------------------------------------------------------
// Folder listing and navigation

bool CReadStream::FileTypeModeKeeps(std::int32_t nMode, std::int32_t nExtCode, std::int32_t nSiblingExtCode) {
  const TSourceKind* kind = SourceKindOfExtension(nExtCode);
  if (kind == nullptr) {
    return false;
  }
  switch (nMode) {
    case FILE_TYPES_SUPPORTED: return IsSupportedFileExt(nExtCode);
    case FILE_TYPES_STREAMS: return kind->IsListedIn(SOURCE_FOLDER_STREAMS);
    case FILE_TYPES_STILLS: return kind->IsListedIn(SOURCE_FOLDER_STILLS);
    case FILE_TYPES_AUDIO: return kind->IsListedIn(SOURCE_FOLDER_AUDIO);
    case FILE_TYPES_SAME: return nExtCode == nSiblingExtCode;
    default: return false;
  }
}

bool CReadStream::ListSequenceFiles(const std::string& pattern, std::int32_t nExtCode) {
  m_FolderList.clear();
  m_nListError = 0;
  if (pattern.empty()) {
    return false;
  }
  if (Utf16Length(pattern) > kMaxPatternLength) {
    m_nListError = kErrorBadArguments;
    return false;
  }
  FindFileEx::CFileFindEx finder;
  bool more = finder.FindFile(pattern);
  if (!more) {
    return false;
  }
  const std::int32_t nMode = m_nFileTypeMode.load();
  while (more) {
    more = finder.FindNextFile();
    if (finder.IsDirectory()) {
      continue;
    }
    TFindData entry;
    entry.sName = finder.GetFileName();
    entry.nLength = finder.GetLength();
    const std::int32_t code = GetFileExtCode(platform::SplitPath(entry.sName).extension);
    if (FileTypeModeKeeps(nMode, code, nExtCode)) {
      m_FolderList.push_back(std::move(entry));
    }
  }
  finder.Close();
  if (!m_FolderList.empty()) {
    switch (m_State.nSortMode.load()) {
      case SORT_BY_TEXT:
        std::stable_sort(m_FolderList.begin(), m_FolderList.end(), CompareNamesByText);
        break;
      case SORT_NATURAL:
        std::stable_sort(m_FolderList.begin(), m_FolderList.end(), CompareNamesNatural);
        break;
      default: break;
    }
  }
  return true;
}

bool CReadStream::FindSiblingFile(int nWhich, const std::string& path, std::string* pFound) {
  const platform::TSplitPath parts = platform::SplitPath(path);
  std::int32_t nSiblingExtCode = 0;
  std::string pattern;
  if (m_nFileTypeMode.load() == FILE_TYPES_SAME) {
    nSiblingExtCode = GetFileExtCode(parts.extension);
    pattern = parts.folder + "*" + parts.extension;
  } else {
    pattern = parts.folder + "*" + ".*";
  }
  const bool listed = ListSequenceFiles(pattern, nSiblingExtCode);
  if (!listed || m_FolderList.empty() || nWhich < SIBLING_FIRST || nWhich > SIBLING_NEXT) {
    m_FolderList.clear();
    return false;
  }
  const std::size_t count = m_FolderList.size();
  std::size_t index = 0;
  if (nWhich == SIBLING_LAST) {
    index = count - 1;
  } else if (nWhich == SIBLING_PREVIOUS || nWhich == SIBLING_NEXT) {
    const std::string own = parts.name + parts.extension;
    for (std::size_t i = 0; i < count; ++i) {
      if (m_FolderList[i].sName == own) {
        if (nWhich == SIBLING_PREVIOUS) {
          index = i == 0 ? count - 1 : i - 1;
        } else {
          index = i + 1 == count ? 0 : i + 1;
        }
        break;
      }
    }
  }
  std::string found = parts.folder + m_FolderList[index].sName;
  if (pFound != nullptr) {
    *pFound = found;
  }
  m_State.currentFiles.SetCurrent(std::move(found));
  m_FolderList.clear();
  return true;
}

}  // namespace ReadStream
