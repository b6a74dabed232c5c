// The DVD text of a volume read from its VIDEO_TS.IFO: a hand-made text
// block read back whole, and blocks that do not hold together refused
// whole, each for the fault it has.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "io/dshow/dvd/dvd_text.h"
#include "tests/support/dvd_text_block.h"

using namespace DShowMgr;

namespace {

using TStrings = std::vector<std::pair<int, std::string>>;

const std::vector<dvd_test::TTextPart> kParts = {
    {1, {{0x30, "Tovrin Test Disc"}}},
    {2, {{0x30, "Colours"}, {0x31, "Red, green, yellow"}}},
    {2, {{0x30, "Blue"}}},
};
const TStrings kStrings = {{1, ""},           {0x30, "Tovrin Test Disc"},   {2, ""},
                           {0x30, "Colours"}, {0x31, "Red, green, yellow"}, {2, ""},
                           {0x30, "Blue"}};

// An information file of two sectors before its text block.
std::string File(const std::string& block) { return dvd_test::WithTextBlock(std::string(4096, '\0'), block); }

// Parse seeds the output with a stray entry, so the tests show that ParseDvdText replaces the list
// instead of appending to it. A good block must come back as exactly kStrings, and a refused one
// must leave the list empty.
TStrings Parse(const std::string& bytes, bool* pOk, std::string* pWhy = nullptr) {
  TStrings strings = {{99, "left over"}};
  *pOk = ParseDvdText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &strings, pWhy);
  return strings;
}

// Writes v as a big-endian number of `bytes` bytes at `at`, filling from the last byte backwards.
// For example, bytes 2 with v 0x1234 stores 0x12 then 0x34. at() throws if the field would run
// past the string.
void PutBe(std::string& b, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8)
    b.at(at + static_cast<std::size_t>(i)) = static_cast<char>(v & 0xff);
}

}  // namespace

TEST(DvdTextTest, AHandMadeTextBlockIsReadBackWhole) {
  bool ok = false;
  std::string why;
  // Each part comes back as an entry of its number with an empty text, followed by its items in
  // order.
  EXPECT_EQ(Parse(File(dvd_test::TextBlock(kParts)), &ok, &why), kStrings);
  EXPECT_TRUE(ok) << why;
  // A text ends at a zero byte as at a tab.
  std::string zero = File(dvd_test::TextBlock({{1, {{0x30, "Name"}}}}));
  // Replaces the tab that ends "Name" (4 bytes past the match) with a zero byte.
  zero[zero.find("Name\t") + 4] = '\0';
  EXPECT_EQ(Parse(zero, &ok), (TStrings{{1, ""}, {0x30, "Name"}}));
  EXPECT_TRUE(ok);
  // And from a volume folder's file.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tovrin-dvd-text-test";
  std::filesystem::create_directories(folder / "VIDEO_TS");
  {
    // The inner scope closes the stream, so the bytes are written before ReadDvdText opens the
    // file.
    std::ofstream out(folder / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary | std::ios::trunc);
    out << File(dvd_test::TextBlock(kParts));
  }
  TStrings read;
  // ReadDvdText is given the volume folder and finds VIDEO_TS/VIDEO_TS.IFO inside it.
  EXPECT_TRUE(ReadDvdText(folder.string(), &read));
  EXPECT_EQ(read, kStrings);
  std::filesystem::remove_all(folder);
}

// Each damage of a good block, at the field it names.
struct TDamage {
  const char* name;
  // Gets a copy of the good file and the offset of its text block, and damages one field in place.
  std::function<void(std::string& file, std::size_t block)> apply;
};

TEST(DvdTextTest, BlocksThatDoNotHoldTogetherAreRefusedWhole) {
  const std::string good = File(dvd_test::TextBlock(kParts));
  // File puts 4096 zero bytes before the block, so the block starts at 4096. The assert below
  // checks its tag is there, which keeps every offset in this test valid.
  const std::size_t block = 2 * 2048;  // after the file's two sectors
  ASSERT_EQ(good.compare(block, 11, "TOVRIN-TEXT"), 0);
  // The unit's offsets are relative to its first byte, 28 bytes into the block.
  const std::size_t unit = block + 28;
  // Skips the unit's 4-byte field and its table of three 2-byte part offsets, one for each part in
  // kParts.
  const std::size_t firstPart = unit + 4 + 2 * 3;
  const TDamage damages[] = {
      {"no text block", [](std::string& f, std::size_t) { PutBe(f, 0xD4, 4, 0); }},
      {"the file cut before the block's sector", [](std::string& f, std::size_t) { PutBe(f, 0xD4, 4, 40); }},
      {"the file cut inside the header", [](std::string& f, std::size_t b) { f.resize(b + 12); }},
      {"the file cut short of the sector number", [](std::string& f, std::size_t) { f.resize(0xD6); }},
      {"no language", [](std::string& f, std::size_t b) { PutBe(f, b + 0x0E, 2, 0); }},
      {"too many languages", [](std::string& f, std::size_t b) { PutBe(f, b + 0x0E, 2, 0xffff); }},
      {"languages past the block's end", [](std::string& f, std::size_t b) { PutBe(f, b + 0x0E, 2, 40); }},
      {"the block ending past the file",
       [](std::string& f, std::size_t b) { PutBe(f, b + 0x10, 4, 0x7fffffff); }},
      {"the block ending inside its header",
       [](std::string& f, std::size_t b) { PutBe(f, b + 0x10, 4, 10); }},
      {"the unit starting inside the language table",
       [](std::string& f, std::size_t b) { PutBe(f, b + 0x18, 4, 20); }},
      {"the unit starting past the block",
       [](std::string& f, std::size_t b) { PutBe(f, b + 0x18, 4, 0xfffff); }},
      {"the unit ending past the block", [=](std::string& f, std::size_t) { PutBe(f, unit, 4, 0xffff); }},
      {"the first part inside the part table",
       [=](std::string& f, std::size_t) { PutBe(f, unit + 4, 2, 4); }},
      {"the first part at an odd place", [=](std::string& f, std::size_t) { PutBe(f, unit + 4, 2, 11); }},
      {"a part past the unit", [=](std::string& f, std::size_t) { PutBe(f, unit + 6, 2, 0xfff0); }},
      {"a part naming more items than it holds",
       [=](std::string& f, std::size_t) { PutBe(f, firstPart, 2, 500); }},
      {"a text inside the item table", [=](std::string& f, std::size_t) { PutBe(f, firstPart + 10, 2, 2); }},
      {"a text past its part", [=](std::string& f, std::size_t) { PutBe(f, firstPart + 10, 2, 0x4000); }},
  };
  // Each damage starts from a fresh copy of the good file. ok starts true and Parse seeds a stray
  // entry, so a refusal has to clear both and also give a reason.
  for (const TDamage& d : damages) {
    std::string file = good;
    d.apply(file, block);
    bool ok = true;
    std::string why;
    const TStrings strings = Parse(file, &ok, &why);
    EXPECT_FALSE(ok) << d.name;
    EXPECT_TRUE(strings.empty()) << d.name;
    EXPECT_FALSE(why.empty()) << d.name;
  }
}
