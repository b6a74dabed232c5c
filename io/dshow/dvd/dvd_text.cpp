/*
 * Finds the DVD text block of a VIDEO_TS.IFO and turns the first language's unit into a flat list
 * of (code, text) pairs. CBytes is a non-owning view whose every read and sub-view is bounded by
 * its size, so each layer (file, block, language unit, part) is cut out of the one before it and
 * checked only against itself. ParseDvdText walks the header, the language table and the part
 * table, then hands each part to ParsePart, which appends to one shared list. ReadDvdText only
 * loads the file within a size bound and parses the bytes it got.
 */
#include "io/dshow/dvd/dvd_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/byte_order.h"

namespace DShowMgr {

namespace {

constexpr std::size_t kSector = 2048;
// Byte offset in the information file of the block's 4-byte sector number.
constexpr std::size_t kTextSectorAt = 0xD4;
// 12-byte identifier, 2 reserved bytes, 2-byte language count, 4-byte last byte: 20 bytes.
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kLanguageEntrySize = 8;
constexpr std::size_t kItemSize = 8;
constexpr std::size_t kMostLanguages = 99;
// A VIDEO_TS.IFO is small: a file larger than this is not read.
constexpr std::size_t kMostFileSize = 16u << 20;

// A bounded view of bytes; every read says whether it fitted.
class CBytes {
 public:
  // Borrows the bytes; the view must not outlive them.
  CBytes(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
  std::size_t Size() const { return m_n; }
  bool U8(std::size_t at, std::uint32_t* pValue) const {
    if (at >= m_n) return false;
    *pValue = m_p[at];
    return true;
  }
  bool U16(std::size_t at, std::uint32_t* pValue) const {
    // Written as a subtraction so that at + 2 cannot wrap for an at near SIZE_MAX.
    if (at > m_n || m_n - at < 2) return false;
    *pValue = platform::LoadBE16(m_p + at);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t* pValue) const {
    if (at > m_n || m_n - at < 4) return false;
    *pValue = platform::LoadBE32(m_p + at);
    return true;
  }
  // The part [at, at + n) (n = the rest when it would pass the end).
  CBytes Sub(std::size_t at, std::size_t n) const {
    // An empty view, never one that points past the bytes.
    if (at >= m_n) return CBytes(m_p, 0);
    return CBytes(m_p + at, std::min(n, m_n - at));
  }
  // A text from at to a tab, a zero byte or the end; false when at is out.
  bool Text(std::size_t at, std::string* pText) const {
    if (at >= m_n) return false;
    std::size_t end = at;
    while (end < m_n && m_p[end] != 0x09 && m_p[end] != 0x00) ++end;
    pText->assign(reinterpret_cast<const char*>(m_p + at), end - at);
    return true;
  }

 private:
  const std::uint8_t* m_p;
  std::size_t m_n;
};

// Always false, so a caller can return it directly; pError may be null.
bool Fail(std::string* pError, const char* pWhy) {
  if (pError) *pError = pWhy;
  return false;
}

// One part of a language unit: its structure code, then its items.
bool ParsePart(const CBytes& part, std::vector<std::pair<int, std::string>>* pOut, std::string* pError) {
  std::uint32_t nItems = 0;
  // The 4 bytes checked are the item count and the 2 reserved bytes after it.
  if (part.Size() < 4 || !part.U16(0, &nItems)) return Fail(pError, "a part of the text is cut short");
  // A part without items adds no entry, not even its structure code.
  if (nItems == 0) return true;
  // Every item's entry must fit, before any is read.
  if ((part.Size() - 4) / kItemSize < nItems) return Fail(pError, "a part names more items than it holds");
  std::uint32_t nStructure = 0;
  // Cannot fail: the part holds at least one 8-byte item after byte 4.
  part.U8(4, &nStructure);
  // The structure code is pushed as its own entry with an empty text, ahead of the part's items.
  pOut->emplace_back(static_cast<int>(nStructure), std::string());
  for (std::uint32_t i = 0; i < nItems; ++i) {
    const std::size_t at = 4 + i * kItemSize;
    std::uint32_t nCode = 0;
    std::uint32_t nTextAt = 0;
    // Within an item's 8 bytes the item code is at +4 and the text's start at +6.
    if (!part.U8(at + 4, &nCode) || !part.U16(at + 6, &nTextAt))
      return Fail(pError, "an item of the text is cut short");
    // A text stands behind the item table, inside the part.
    if (nTextAt < 4 + nItems * kItemSize) return Fail(pError, "an item's text lies inside the item table");
    std::string text;
    if (!part.Text(nTextAt, &text)) return Fail(pError, "an item's text lies past its part");
    pOut->emplace_back(static_cast<int>(nCode), std::move(text));
  }
  return true;
}

}  // namespace

bool ParseDvdText(const std::uint8_t* pData, std::size_t nSize,
                  std::vector<std::pair<int, std::string>>* pStrings, std::string* pError) {
  // Nothing can be cleared without a list, so this is the only failure that leaves a list as it
  // was.
  if (!pStrings) return Fail(pError, "no list");
  // Cleared first, so every later failure leaves the list empty.
  pStrings->clear();
  if (!pData) return Fail(pError, "no data");
  const CBytes file(pData, nSize);
  std::uint32_t nSector = 0;
  // The file must hold at least bytes 0xD4..0xD7.
  if (!file.U32(kTextSectorAt, &nSector)) return Fail(pError, "the information file is cut short");
  if (nSector == 0) return Fail(pError, "the volume has no text");
  // Compared by division so nSector * 2048 is formed only once it is known to fit; for a
  // 10,240-byte file sectors 1..5 pass, and 5 leaves an empty rest whose header read fails below.
  if (nSector > nSize / kSector) return Fail(pError, "the text block lies past the information file");
  const std::size_t nBlockAt = static_cast<std::size_t>(nSector) * kSector;
  const CBytes rest = file.Sub(nBlockAt, nSize - nBlockAt);
  std::uint32_t nLanguages = 0;
  std::uint32_t nLastByte = 0;
  if (!rest.U16(0x0E, &nLanguages) || !rest.U32(0x10, &nLastByte))
    return Fail(pError, "the text block's header is cut short");
  // nLastByte is inclusive, so the block is nLastByte + 1 bytes long.
  if (nLastByte >= rest.Size()) return Fail(pError, "the text block ends past the information file");
  // The + 1 is done in size_t so that 0xFFFFFFFF cannot wrap to 0.
  if (nLastByte + std::size_t{1} < kHeaderSize) return Fail(pError, "the text block ends inside its header");
  const CBytes block = rest.Sub(0, std::size_t{nLastByte} + 1);
  if (nLanguages == 0) return Fail(pError, "the text block has no language");
  if (nLanguages > kMostLanguages) return Fail(pError, "the text block names too many languages");
  // Same overflow-free fit check as for a part's items.
  if ((block.Size() - kHeaderSize) / kLanguageEntrySize < nLanguages)
    return Fail(pError, "the text block's languages pass its end");
  // The first language.
  std::uint32_t nUnitAt = 0;
  // Cannot fail: the check above proves the first entry fits in the block.
  block.U32(kHeaderSize + 4, &nUnitAt);
  const std::size_t nTableEnd = kHeaderSize + nLanguages * kLanguageEntrySize;
  // A unit must start past the whole language table, not just past the first entry.
  if (nUnitAt < nTableEnd || nUnitAt >= block.Size())
    return Fail(pError, "a language unit lies outside the block");
  const CBytes unitRest = block.Sub(nUnitAt, block.Size() - nUnitAt);
  std::uint32_t nUnitLast = 0;
  if (!unitRest.U32(0, &nUnitLast)) return Fail(pError, "a language unit is cut short");
  if (nUnitLast >= unitRest.Size()) return Fail(pError, "a language unit ends past the block");
  const CBytes unit = unitRest.Sub(0, std::size_t{nUnitLast} + 1);
  // The table of parts ends where the first part begins.
  std::uint32_t nFirstPart = 0;
  if (!unit.U16(4, &nFirstPart)) return Fail(pError, "a language unit has no parts");
  // At least 6 gives one 2-byte part start; e.g. 8 means (8 - 4) / 2 = 2 parts read from bytes 4
  // and 6.
  if (nFirstPart < 6 || nFirstPart >= unit.Size() || (nFirstPart - 4) % 2 != 0)
    return Fail(pError, "a language unit's first part lies outside it");
  const std::size_t nParts = (nFirstPart - 4) / 2;
  std::vector<std::uint32_t> starts;
  for (std::size_t i = 0; i < nParts; ++i) {
    std::uint32_t nAt = 0;
    // Cannot fail: each entry ends at or before nFirstPart, which lies inside the unit.
    unit.U16(4 + 2 * i, &nAt);
    if (nAt < nFirstPart || nAt >= unit.Size()) return Fail(pError, "a part lies outside its language unit");
    starts.push_back(nAt);
  }
  std::vector<std::pair<int, std::string>> strings;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A part reaches to the next part that starts after it, or the unit's end.
    std::size_t nEnd = unit.Size();
    for (const std::uint32_t other : starts)
      if (other > starts[i] && other < nEnd) nEnd = other;
    // Parts append in table order; the first bad part fails the whole block.
    if (!ParsePart(unit.Sub(starts[i], nEnd - starts[i]), &strings, pError)) return false;
  }
  if (strings.empty()) return Fail(pError, "the text block holds no text");
  *pStrings = std::move(strings);
  return true;
}

// No error text is asked for, so the reason for a failure is not kept.
bool ReadDvdText(const std::string& folder, std::vector<std::pair<int, std::string>>* pStrings) {
  if (!pStrings) return false;
  pStrings->clear();
  std::filesystem::path path = std::filesystem::path(folder) / "VIDEO_TS" / "VIDEO_TS.IFO";
  std::error_code error;
  // Falls back to VIDEO_TS.IFO directly in the folder, for a folder that is the VIDEO_TS folder
  // itself.
  if (!std::filesystem::is_regular_file(path, error)) path = std::filesystem::path(folder) / "VIDEO_TS.IFO";
  // O_NOFOLLOW refuses a symbolic link as the file itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // fstat on the opened descriptor checks the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::size_t>(st.st_size) > kMostFileSize) {
    ::close(fd);
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t nRead = 0;
  while (nRead < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + nRead, bytes.size() - nRead);
    // Stops at end of file or on a read error; what was read so far is still parsed.
    if (n <= 0) break;
    nRead += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A short read shrinks the buffer, so the parser's bounds checks see only real bytes.
  bytes.resize(nRead);
  return ParseDvdText(bytes.data(), bytes.size(), pStrings);
}

}  // namespace DShowMgr
