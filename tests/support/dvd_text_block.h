#pragma once
// DVD text blocks made by hand (no authoring tool writes them): the bytes of
// a VIDEO_TS.IFO's text block, and a copy of a disc whose VIDEO_TS.IFO (and
// its backup) carries one after its last sector.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dvd_test {

// One part of a language unit: its structure code and its items (item
// code, text).
struct TTextPart {
  int structure;
  std::vector<std::pair<int, std::string>> items;
};

inline void PutBe16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>((v >> 8) & 0xff));
  b.push_back(static_cast<char>(v & 0xff));
}
inline void PutBe32(std::string& b, std::uint32_t v) {
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xffff);
}

// The block: one language ("en"), one unit of the parts.
inline std::string TextBlock(const std::vector<TTextPart>& parts) {
  std::vector<std::string> partBytes;
  for (const TTextPart& part : parts) {
    std::string p;
    PutBe16(p, static_cast<std::uint32_t>(part.items.size()));
    PutBe16(p, 0);
    std::size_t textAt = 4 + 8 * part.items.size();
    std::string texts;
    for (const auto& [code, text] : part.items) {
      p.push_back(static_cast<char>(part.structure));
      p.append(3, '\0');
      p.push_back(static_cast<char>(code));
      p.push_back('\0');
      PutBe16(p, static_cast<std::uint32_t>(textAt + texts.size()));
      texts += text + "\t";
    }
    partBytes.push_back(p + texts);
  }
  std::string unit;
  std::size_t at = 4 + 2 * partBytes.size();
  std::string table;
  for (const std::string& p : partBytes) {
    PutBe16(table, static_cast<std::uint32_t>(at));
    at += p.size();
  }
  PutBe32(unit, static_cast<std::uint32_t>(at - 1));
  unit += table;
  for (const std::string& p : partBytes) unit += p;
  std::string block = std::string("TOVRIN-TEXT\0", 12);
  PutBe16(block, 0);
  PutBe16(block, 1);
  const std::size_t unitAt = 20 + 8;
  PutBe32(block, static_cast<std::uint32_t>(unitAt + unit.size() - 1));
  block += "en";
  block.push_back('\0');
  block.push_back('\x11');
  PutBe32(block, static_cast<std::uint32_t>(unitAt));
  return block + unit;
}

// The information file's bytes with the block appended in a sector of its
// own and named at byte 0xD4.
inline std::string WithTextBlock(std::string ifo, const std::string& block) {
  const std::size_t sector = (ifo.size() + 2047) / 2048;
  ifo.resize(sector * 2048, '\0');
  ifo += block;
  ifo.resize((ifo.size() + 2047) / 2048 * 2048, '\0');
  for (int i = 0; i < 4; ++i) ifo[0xD4 + i] = static_cast<char>((sector >> (8 * (3 - i))) & 0xff);
  return ifo;
}

}  // namespace dvd_test
