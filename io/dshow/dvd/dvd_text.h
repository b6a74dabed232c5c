#pragma once
// The DVD text of a volume: the text block of its VIDEO_TS.IFO, which the
// DVD reading library reads only the header of. Outside input: every count,
// offset and length is checked against the bytes there are, and a block
// that does not hold together gives no text at all.
//
// The layout read (all numbers big-endian):
// - VIDEO_TS.IFO byte 0xD4: the block's first sector (2,048 bytes each); 0
//   when the volume has no text.
// - The block: a 12-byte identifier, 2 reserved bytes, the number of text
//   languages (2 bytes), the block's last byte (4, from its start), then
//   one 8-byte entry per language: language code (2), reserved (1),
//   character set (1), the start of its language unit (4, from the block's
//   start).
// - A language unit: its last byte (4, from the unit's start), then the
//   starts of its parts (2 bytes each, from the unit's start; the table
//   ends where the first part begins): the volume first, then each title.
// - A part: the number of its items (2), 2 reserved bytes, then 8 bytes per
//   item: structure code (1: volume, 2: title, 4: chapter, ...), 3 reserved
//   bytes, item code (0x30 name, 0x31 comments, 0x38.. titles), 1 reserved
//   byte, the start of its text (2, from the part's start); a text ends at a
//   tab or a zero byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace DShowMgr {

// The strings of the volume's first text language, each with its type (the
// structure code of its part, with an empty string, then the item code of
// each item with its text), in the order they stand. False, with nothing
// in *pStrings, when the volume has no text or its text block does not hold
// together; *pError then says why.
bool ParseDvdText(const std::uint8_t* pData, std::size_t nSize,
                  std::vector<std::pair<int, std::string>>* pStrings, std::string* pError = nullptr);

// The same for the VIDEO_TS.IFO file of a volume folder (or its VIDEO_TS
// folder); the file is read up to a bound, never followed past it.
bool ReadDvdText(const std::string& folder, std::vector<std::pair<int, std::string>>* pStrings);

}  // namespace DShowMgr
