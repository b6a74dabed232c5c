// The start-file key table: each name once, found by name at its place, and
// the numbered groups one after the other.

#include "platform/start_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace platform;

TEST(StartKeys, EachNameOnceAndFoundAtItsPlace) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < kStartKeys.size(); ++i) {
    const std::string name = kStartKeys[i].name;
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    // FindStartKey returns the table index, and since every name is unique each name maps back to
    // its own position.
    EXPECT_EQ(FindStartKey(name), static_cast<int>(i)) << name;
  }
  // Matching is exact and case-sensitive, so "Id" does not find "ID"; a group stem without its
  // numeric suffix is not a key, and an empty name also gives -1.
  EXPECT_EQ(FindStartKey("ch_nDecoderId"), -1) << "names are matched exactly";
  EXPECT_EQ(FindStartKey("ch_sNetworkID_Client"), -1);
  EXPECT_EQ(FindStartKey(""), -1);
  // StartKey works in constant expressions, and these two checks pin the first and last table
  // entries.
  static_assert(StartKey("ch_nDecoderID") == 0);
  static_assert(StartKey("ch_nDelayFtpBuffer") == kStartKeyCount - 1);
}

TEST(StartKeys, GroupsNumberTheirKeysInOrder) {
  struct TCase {
    TStartKeyGroup group;
    const char* stem;
    int count;
  };
  const TCase cases[] = {
      {StartKeyGroup("ch_sNetworkID_Client"), "ch_sNetworkID_Client", 8},
      {StartKeyGroup("ch_sServer_ClientDir"), "ch_sServer_ClientDir", 8},
      {StartKeyGroup("ch_bEnableProcess"), "ch_bEnableProcess", 4},
      {StartKeyGroup("ch_bEnableClientProcess"), "ch_bEnableClientProcess", 4},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.group.count, c.count) << c.stem;
    for (int i = 0; i < c.count; ++i) {
      // Member names are the stem plus "_0" plus the digit, so i = 3 of "ch_bEnableProcess" is
      // "ch_bEnableProcess_03", and At(i) must give that key's table index.
      const std::string name = std::string(c.stem) + "_0" + std::to_string(i);
      EXPECT_EQ(c.group.At(static_cast<std::size_t>(i)), FindStartKey(name)) << name;
    }
    // One past the last member is not a member, so At returns -1 rather than a neighbouring key.
    EXPECT_EQ(c.group.At(static_cast<std::size_t>(c.count)), -1) << c.stem;
  }
}
