// A volume's information files read apart before the DVD element gets
// them: damaged tables are refused with their reason, a reading that ends
// its process or never ends refuses the volume and the caller goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/dshow/dvd/dvd_ifo.h"
#include "io/dshow/dvd/dvd_ifo_check.h"
#include "io/dshow/dvd/dvd_state.h"
#include "tests/support/dvd_fixture.h"

using namespace DShowMgr;
using namespace std::chrono_literals;

namespace {

// The channels of a window opening one volume at the same moment: the
// volume is read apart once, and every caller gets that answer.
TEST(DvdVolumeCheckTest, CallersAskingTogetherShareOneReading) {
  const std::filesystem::path disc = dvd_test::Disc();
  ASSERT_FALSE(disc.empty());
  const std::filesystem::path copy = dvd_test::WorkFolder() / "disc_asked_together";
  std::error_code ec;
  std::filesystem::remove_all(copy, ec);
  std::filesystem::copy(disc, copy, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::uint32_t started = DvdVolumeReadingsStarted();
  std::vector<TDvdVolumeCheck> answers(4, DVD_VOLUME_DAMAGED);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < answers.size(); ++i)
    callers.emplace_back([&answers, &copy, i] { answers[i] = CheckDvdVolumeApart(copy.string(), nullptr); });
  for (std::thread& t : callers) t.join();
  for (const TDvdVolumeCheck answer : answers) EXPECT_EQ(answer, DVD_VOLUME_GOOD);
  EXPECT_EQ(DvdVolumeReadingsStarted(), started + 1);
}

TEST(DvdVolumeCheckTest, DamagedTablesAreRefusedWithTheirReason) {
  struct TCase {
    dvd_test::TDamage damage;
    TDvdVolumeCheck expected;
    const char* reason;  // a part of the reason given
  };
  // libdvdread refuses one itself (the DVD element then says why); the
  // others it takes, and they would lead the DVD element astray. (Random
  // tables, which libdvdread can take seconds over, are refused in the
  // sessions' test.)
  const TCase cases[] = {
      {dvd_test::DAMAGE_TABLE_PAST_FILE, DVD_VOLUME_NONE, ""},
      {dvd_test::DAMAGE_CUT, DVD_VOLUME_DAMAGED, "title set 1 cannot be read"},
      {dvd_test::DAMAGE_TITLE_SET_PAST_COUNT, DVD_VOLUME_DAMAGED, "title 1 names title set 7 of 1"},
      {dvd_test::DAMAGE_PARTS_PAST_COUNT, DVD_VOLUME_DAMAGED, "title 1 has 40 chapters, its title set 3"},
      {dvd_test::DAMAGE_CHAIN_PAST_COUNT, DVD_VOLUME_DAMAGED, "chapter 2 of title 1 lies in chain 60 of 2"},
      {dvd_test::DAMAGE_PROGRAM_PAST_CELLS, DVD_VOLUME_DAMAGED, "starts at cell 40 of 3"},
      {dvd_test::DAMAGE_CELL_PAST_VOB, DVD_VOLUME_DAMAGED, "cell 1 of chain 2 of title set 1 lies outside"},
  };
  const std::filesystem::path good = dvd_test::Disc();
  ASSERT_FALSE(good.empty());
  std::string reason = "stale";
  EXPECT_EQ(CheckDvdVolumeApart(good.string(), &reason), DVD_VOLUME_GOOD);
  EXPECT_EQ(reason, "");
  for (const TCase& c : cases) {
    SCOPED_TRACE(dvd_test::DamageName(c.damage));
    const std::filesystem::path damaged = dvd_test::DamagedDisc(c.damage);
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(CheckDvdVolumeApart(damaged.string(), &reason), c.expected);
    if (c.expected == DVD_VOLUME_DAMAGED) {
      EXPECT_EQ(reason.rfind("Damaged DVD information files: ", 0), 0u) << reason;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // The same reading in this process gives the same answer.
    std::string here;
    EXPECT_EQ(CheckDvdVolume(damaged.string(), &here), c.expected);
    EXPECT_EQ(here, reason);
  }
}

// A volume whose files change is read again; an unchanged one is not.
TEST(DvdVolumeCheckTest, AChangedVolumeIsReadAgain) {
  const std::filesystem::path damaged = dvd_test::DamagedDisc(dvd_test::DAMAGE_TITLE_SET_PAST_COUNT);
  ASSERT_FALSE(damaged.empty());
  std::string reason;
  ASSERT_EQ(CheckDvdVolumeApart(damaged.string(), &reason), DVD_VOLUME_DAMAGED);
  // Mended in place: the good disc's files over the damaged ones.
  const std::filesystem::path good = dvd_test::Disc();
  std::filesystem::copy(
      good / "VIDEO_TS", damaged / "VIDEO_TS",
      std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  EXPECT_EQ(CheckDvdVolumeApart(damaged.string(), &reason), DVD_VOLUME_GOOD) << reason;
}

// The reading apart itself: a child that dies or hangs refuses the volume,
// and its caller hears of the death at once (not at the bound).
TEST(DvdVolumeCheckTest, AReadingThatEndsItsProcessOrHangsRefusesTheVolume) {
  std::string reason;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadVolumeApart(
                [](std::string*) -> TDvdVolumeCheck {
                  std::signal(SIGABRT, SIG_DFL);
                  std::raise(SIGABRT);
                  return DVD_VOLUME_GOOD;
                },
                &reason, 20s),
            DVD_VOLUME_DAMAGED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(reason, "Damaged DVD information files: reading them ended with signal 6");

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadVolumeApart(
                [](std::string*) -> TDvdVolumeCheck {
                  for (;;) std::this_thread::sleep_for(1s);
                },
                &reason, 300ms),
            DVD_VOLUME_DAMAGED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);  // tried twice
  EXPECT_EQ(reason, "Damaged DVD information files: reading them did not end within 1 s");

  EXPECT_EQ(ReadVolumeApart(
                [](std::string* pWhy) {
                  *pWhy = "why";
                  return DVD_VOLUME_NONE;
                },
                &reason, 20s),
            DVD_VOLUME_NONE);
  EXPECT_EQ(reason, "why");
}

// The menus' prohibited operations come from the root menu's program chain.
TEST(DvdVolumeInfoTest, MenusProhibitWhatTheirChainSays) {
  const std::filesystem::path good = dvd_test::Disc();
  ASSERT_FALSE(good.empty());
  DShowMgr::TDvdVolumeInfo info;
  ASSERT_TRUE(ReadDvdVolumeInfo(good.string(), &info));
  EXPECT_EQ(info.nMenuProhibited, 0u);
  // The same disc with its root menu forbidding the root menu call and a
  // change of audio stream (operations 11 and 20).
  const std::filesystem::path patched = dvd_test::MenuProhibitingDisc(0x00100800);
  ASSERT_FALSE(patched.empty()) << "the disc's first menu is not its root menu";
  ASSERT_TRUE(ReadDvdVolumeInfo(patched.string(), &info));
  EXPECT_EQ(info.nMenuProhibited, 0x00100800u);
  EXPECT_FALSE(IsDvdCommandAllowed(38, DVD_DOMAIN_TITLE_SET_MENU, info.nMenuProhibited));
  EXPECT_FALSE(IsDvdCommandAllowed(47, DVD_DOMAIN_TITLE_SET_MENU, info.nMenuProhibited));
  EXPECT_TRUE(IsDvdCommandAllowed(37, DVD_DOMAIN_TITLE_SET_MENU, info.nMenuProhibited));
  // The titles keep their own.
  for (const DShowMgr::TDvdTitleInfo& title : info.titles) EXPECT_EQ(title.nProhibited, 0u);
}

// The checks' bounds, one step either side: a program may start at the
// chain's last cell but not one past it; a cell may end at the last sector
// of its video but not at the first one past it.
TEST(DvdVolumeCheckTest, EachTableIsCheckedUpToItsLastEntryExactly) {
  const std::filesystem::path good = dvd_test::Disc();
  ASSERT_FALSE(good.empty());
  // Title set 1's video, in sectors.
  std::uintmax_t videoBytes = 0;
  for (int part = 1; part <= 9; ++part) {
    const std::filesystem::path vob = good / "VIDEO_TS" / ("VTS_01_" + std::to_string(part) + ".VOB");
    if (std::filesystem::exists(vob)) videoBytes += std::filesystem::file_size(vob);
  }
  const auto sectors = static_cast<std::uint32_t>(videoBytes / 2048);
  ASSERT_GT(sectors, 0u);
  using dvd_test::detail::Be;
  using dvd_test::detail::PutBe;
  struct TCase {
    const char* name;
    std::function<void(std::string& vts)> patch;
    const char* reason;  // "" for a volume that stays good
  };
  // Chain 1 (title 1) has three programs on three cells; the fields of a
  // cell's entry: first sector at 8, its last video unit at 16, the last
  // sector at 20.
  auto programMap = [](const std::string& vts) {
    const std::size_t chain = dvd_test::detail::ChainAt(vts, 1);
    return chain + Be(vts, chain + 0xE6, 2);
  };
  auto lastCell = [](const std::string& vts) {
    const std::size_t chain = dvd_test::detail::ChainAt(vts, 2);
    return chain + Be(vts, chain + 0xE8, 2) + 24 * (Be(vts, chain + 3, 1) - 1);
  };
  const TCase cases[] = {
      {"a program at the last cell", [&](std::string& v) { PutBe(v, programMap(v) + 1, 1, 3); }, ""},
      {"a program one past the last cell", [&](std::string& v) { PutBe(v, programMap(v) + 2, 1, 4); },
       "program 3 of chain 1 of title set 1 starts at cell 4 of 3"},
      {"a cell ending at the video's last sector",
       [&](std::string& v) { PutBe(v, lastCell(v) + 20, 4, sectors - 1); }, ""},
      {"a cell ending one past the video", [&](std::string& v) { PutBe(v, lastCell(v) + 20, 4, sectors); },
       "lies outside its video"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path patched = dvd_test::WorkFolder() / "bounds";
    std::filesystem::remove_all(patched);
    std::filesystem::copy(good, patched, std::filesystem::copy_options::recursive);
    const std::filesystem::path vtsPath = patched / "VIDEO_TS" / "VTS_01_0.IFO";
    std::string vts = dvd_test::detail::ReadAll(vtsPath);
    c.patch(vts);
    ASSERT_TRUE(dvd_test::detail::WriteInformation(vtsPath, vts));
    std::string reason;
    EXPECT_EQ(CheckDvdVolume(patched.string(), &reason), *c.reason ? DVD_VOLUME_DAMAGED : DVD_VOLUME_GOOD)
        << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// Where each title's chapters start, read from its program chains: title 1
// has chapters at 0, 4 and 8 s of its 12 s.
TEST(DvdVolumeInfoTest, ChaptersStartWhereTheirProgramsStart) {
  const std::filesystem::path good = dvd_test::Disc();
  ASSERT_FALSE(good.empty());
  DShowMgr::TDvdVolumeInfo info;
  ASSERT_TRUE(ReadDvdVolumeInfo(good.string(), &info));
  ASSERT_EQ(info.titles.size(), 2u);
  constexpr std::int64_t kSecond = 10000000;
  EXPECT_EQ(info.titles[0].nChapters, 3);
  EXPECT_EQ(info.titles[0].chapterStarts, (std::vector<std::int64_t>{0, 4 * kSecond, 8 * kSecond}));
  EXPECT_EQ(info.titles[0].nLength, 12 * kSecond);
  EXPECT_EQ(info.titles[1].chapterStarts, std::vector<std::int64_t>{0});
  EXPECT_EQ(info.titles[1].nLength, 6 * kSecond);
}

}  // namespace
